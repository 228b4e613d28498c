/*
 * trigger.cpp
 *	  Trigger descriptions of relation-cache entries, and the removal of a
 *	  trigger, which the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/trigger.h"
#include "tcop/utility.h"

#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_trigger.h"
#include "commands/vq_remove_rows.h"
#include "utils/rel.h"

/* stand-in [no-triggers] until trigger definition */
void
RelationBuildTriggers(RelationData *relation)
{
	relation->triggers = nullptr;
}

/* stand-in [no-triggers] until trigger definition */
void
FreeTriggerDesc(TriggerDesc *trigdesc)
{
	(void) trigdesc;
}

TriggerDesc *
CopyTriggerDesc(TriggerDesc *trigdesc)
{
	if (trigdesc == nullptr || trigdesc->numtriggers <= 0)
		return nullptr;

	TriggerDesc *copy = palloc_object<TriggerDesc>();

	*copy = *trigdesc;
	copy->triggers = palloc_array<TriggerEntry>(trigdesc->numtriggers);
	for (int i = 0; i < trigdesc->numtriggers; i++)
	{
		const TriggerEntry &from = trigdesc->triggers[i];
		TriggerEntry &to = copy->triggers[i];

		to = from;
		to.name = pstrdup(from.name);
		to.columns = nullptr;
		to.args = nullptr;
		to.when = nullptr;
		if (from.ncolumns > 0)
		{
			to.columns = palloc_array<int16>(from.ncolumns);
			memcpy(to.columns, from.columns, sizeof(int16) * from.ncolumns);
		}
		if (from.nargs > 0)
		{
			to.args = palloc_array<char *>(from.nargs);
			for (int j = 0; j < from.nargs; j++)
				to.args[j] = pstrdup(from.args[j]);
		}
		if (from.when != nullptr)
			to.when = pstrdup(from.when);
	}
	return copy;
}

/*
 * No relation has triggers yet (no trigger can be defined), so no statement
 * trigger can fire and no row trigger exists to change, skip or queue a row:
 * the row forms hand the row back as no trigger changed it.
 */
/* stand-in [truncate-triggers] until trigger firing */
void
ExecBSInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecASInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecBSUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecASUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecBSDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecASDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecBSTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecASTruncateTriggers(ExecutorState *estate, ResultRelInfo *relinfo)
{
	(void) estate;
	(void) relinfo;
}

/* stand-in [truncate-triggers] until trigger firing */
TupleTableSlot *
ExecBRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
	(void) estate;
	(void) relinfo;
	return slot;
}

/* stand-in [truncate-triggers] until trigger firing */
TupleTableSlot *
ExecBRUpdateTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo,
					 ItemPointer tupleid, TupleTableSlot *slot)
{
	(void) estate;
	(void) recheck;
	(void) relinfo;
	(void) tupleid;
	return slot;
}

/* stand-in [truncate-triggers] until trigger firing */
bool
ExecBRDeleteTriggers(ExecutorState *estate, RecheckState *recheck, ResultRelInfo *relinfo,
					 ItemPointer tupleid)
{
	(void) estate;
	(void) recheck;
	(void) relinfo;
	(void) tupleid;
	return true;
}

/* stand-in [truncate-triggers] until trigger firing */
TupleTableSlot *
ExecIRInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, TupleTableSlot *slot)
{
	(void) estate;
	(void) relinfo;
	return slot;
}

/* stand-in [truncate-triggers] until trigger firing */
TupleTableSlot *
ExecIRUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple, TupleTableSlot *slot)
{
	(void) estate;
	(void) relinfo;
	(void) oldtuple;
	return slot;
}

/* stand-in [truncate-triggers] until trigger firing */
bool
ExecIRDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple oldtuple)
{
	(void) estate;
	(void) relinfo;
	(void) oldtuple;
	return true;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecARInsertTriggers(ExecutorState *estate, ResultRelInfo *relinfo, HeapTuple newtuple, List *recheck_indexes)
{
	(void) estate;
	(void) relinfo;
	(void) newtuple;
	(void) recheck_indexes;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecARUpdateTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid, HeapTuple newtuple,
					 List *recheck_indexes)
{
	(void) estate;
	(void) relinfo;
	(void) tupleid;
	(void) newtuple;
	(void) recheck_indexes;
}

/* stand-in [truncate-triggers] until trigger firing */
void
ExecARDeleteTriggers(ExecutorState *estate, ResultRelInfo *relinfo, ItemPointer tupleid)
{
	(void) estate;
	(void) relinfo;
	(void) tupleid;
}

/* Nothing is ever queued yet, so no relation has pending events. */
/* stand-in [pending-trigger-events] until the after-trigger queue */
bool
AfterTriggerPendingOnRel(Oid relid)
{
	(void) relid;
	return false;
}

/* stand-in [after-trigger-queue] until the after-trigger queue */
void
AfterTriggerBeginQuery(void)
{
}

/* stand-in [after-trigger-queue] until the after-trigger queue */
void
AfterTriggerEndQuery(ExecutorState *estate)
{
	(void) estate;
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveTriggerById(Oid trigOid)
{

	vq_remove_relation_part(relation_oid::vq_trigger, index_oid::vq_trigger_oid_index, trigOid,
							"could not find tuple for trigger %u",
							Anum_vq_trigger_tgrelid);
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateTrigger(CreateTriggerDefStmt *, const char *, Oid, Oid, Oid, Oid, bool)
{
	vq_command_not_available("CREATE TRIGGER");
}

void
AfterTriggerSetState(SetConstraintsModeStmt *)
{
	vq_command_not_available("SET CONSTRAINTS");
}
