/*
 * trigger.cpp
 *	  Trigger descriptions of relation-cache entries.
 */
#include "vortaq.h"

#include "commands/trigger.h"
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
