/*
 * trigger.cpp
 *	  Trigger descriptions of relation-cache entries, and the removal of a
 *	  trigger, which the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/trigger.h"

#include "catalog/vq_relation_oids.h"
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

/* stand-in [removal-routines] until the schema commands */
void
RemoveTriggerById(Oid trigOid)
{
	constexpr Oid kTriggerOidIndex = 2702;
	constexpr AttrNumber kTgrelidColumn = 1;

	vq_remove_relation_part(relation_oid::vq_trigger, kTriggerOidIndex, trigOid, "could not find tuple for trigger %u",
							kTgrelidColumn);
}
