/*
 * trigger.h
 *	  Triggers as the relation cache holds them.  Until trigger definition
 *	  exists no relation has triggers: building the description leaves it
 *	  empty.
 */
#ifndef VQ_COMMANDS_TRIGGER_H
#define VQ_COMMANDS_TRIGGER_H

#include "c.h"

struct RelationData;
struct TriggerDesc;

/* Sets the entry's trigger description from vq_trigger (null when it has none). */
extern void RelationBuildTriggers(RelationData *relation);
extern void FreeTriggerDesc(TriggerDesc *trigdesc);
/* Deletes the trigger's row and makes its table's cache entry be rebuilt. */
extern void RemoveTriggerById(Oid trigOid);

/* The trigger of that name on the table; 0 when missing and missing_ok. */
extern Oid	get_trigger_oid(Oid relid, const char *trigname, bool missing_ok);
/* The event trigger of that name; 0 when missing and missing_ok. */
extern Oid	get_event_trigger_oid(const char *trigname, bool missing_ok);

#endif /* VQ_COMMANDS_TRIGGER_H */
