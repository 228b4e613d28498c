/*
 * trigger.cpp
 *	  Trigger descriptions of relation-cache entries, and the removal of a
 *	  trigger, which the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/trigger.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_trigger.h"
#include "commands/vq_remove_rows.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"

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

void
EnableDisableTrigger(Relation rel, const char *tgname, char fires_when, bool skip_system)
{
	Relation	tgrel = heap_open(relation_oid::vq_trigger, RowExclusiveLock);
	ScanKeyData keys[2];
	int			nkeys = 1;

	ScanKeyInit(&keys[0], Anum_vq_trigger_tgrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(RelationGetRelid(rel)));
	if (tgname != nullptr)
	{
		ScanKeyInit(&keys[1], Anum_vq_trigger_tgname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(tgname));
		nkeys = 2;
	}

	SysScanDescriptor scan = systable_beginscan(tgrel, index_oid::vq_trigger_tgrelid_tgname_index, true,
												SnapshotNow, nkeys, keys);
	bool		found = false;
	bool		changed = false;
	HeapTuple	tuple;

	while ((tuple = systable_getnext(scan)) != nullptr)
	{
		const auto *oldtrig = vq_row_fixed_part<FormData_vq_trigger>(tuple);

		if (oldtrig->tgisinternal)
		{
			// Constraint triggers are left alone by ... TRIGGER USER and need a superuser otherwise.
			if (skip_system)
				continue;
			if (!superuser())
				ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
								errmsg("permission denied: \"%s\" is a system trigger", NameStr(oldtrig->tgname))));
		}
		found = true;

		if (oldtrig->tgenabled != fires_when)
		{
			HeapTuple	newtup = heap_copytuple(tuple);

			const_cast<FormData_vq_trigger *>(vq_row_fixed_part<FormData_vq_trigger>(newtup))->tgenabled =
				fires_when;
			simple_heap_update(tgrel, &newtup->t_self, newtup);
			CatalogUpdateIndexes(tgrel, newtup);
			heap_freetuple(newtup);
			changed = true;
		}
		InvokeObjectPostAlterHook(relation_oid::vq_trigger, HeapTupleGetOid(tuple), 0);
	}
	systable_endscan(scan);
	relation_close(tgrel, RowExclusiveLock);

	if (tgname != nullptr && !found)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("trigger \"%s\" for table \"%s\" does not exist", tgname, RelationGetRelationName(rel))));
	if (changed)
		CacheInvalidateRelcache(rel);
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
