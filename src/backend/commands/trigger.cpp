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

/* No relation has triggers yet, so no TRUNCATE statement trigger can fire. */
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
