/*
 * event_trigger.h
 *	  Event triggers: their removal, and the collection of dropped objects
 *	  for the sql_drop event that the dependency walk feeds.
 */
#ifndef VQ_COMMANDS_EVENT_TRIGGER_H
#define VQ_COMMANDS_EVENT_TRIGGER_H

#include "c.h"
#include "catalog/dependency.h"

/* Deletes the event trigger's row; a missing row is an internal error. */
extern void RemoveEventTriggerById(Oid trigOid);
/* Whether at least one sql_drop event trigger is defined. */
extern bool trackDroppedObjectsNeeded(void);
/* Whether sql_drop reports objects of the class (all but roles, databases, tablespaces, event triggers). */
extern bool EventTriggerSupportsObjectClass(ObjectClass objclass);
/* Records a dropped object for the sql_drop event of the running command. */
extern void EventTriggerSQLDropAddObject(const ObjectAddress *object);

#endif							/* VQ_COMMANDS_EVENT_TRIGGER_H */
