/*
 * event_trigger.h
 *	  Event triggers: their removal, and the collection of dropped objects
 *	  for the sql_drop event that the dependency walk feeds.
 */
#ifndef VQ_COMMANDS_EVENT_TRIGGER_H
#define VQ_COMMANDS_EVENT_TRIGGER_H

#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"

#include "c.h"
#include "catalog/dependency.h"

#include <functional>

/* Deletes the event trigger's row; a missing row is an internal error. */
extern void RemoveEventTriggerById(Oid trigOid);
/* Whether at least one sql_drop event trigger is defined. */
extern bool trackDroppedObjectsNeeded(void);
/* Whether sql_drop reports objects of the class (all but roles, databases, tablespaces, event triggers). */
extern bool EventTriggerSupportsObjectClass(ObjectClass objclass);
/* Records a dropped object for the sql_drop event of the running command. */
extern void EventTriggerSQLDropAddObject(const ObjectAddress *object);

/*
 * What a trigger function finds as its call's context: the event, the
 * statement and its command tag.
 */
struct EventTriggerCallData
{
	NodeTag		type;			/* T_EventTriggerCallData */
	const char *event;			/* "ddl_command_start", "ddl_command_end" or "sql_drop" */
	Node	   *parsetree;
	const char *tag;
};

#define CALLED_AS_EVENT_TRIGGER(fcinfo) \
	((fcinfo)->context != nullptr && IsA((fcinfo)->context, EventTriggerCallData))

/*
 * Observation for the dispatcher's tests: each bracket routine records its
 * call in trace (when set), with the command tag of the statement where it
 * gets one; open_state makes EventTriggerBeginCompleteQuery open a state
 * even without an sql_drop trigger.
 */
struct EventTriggerTestHooks
{
	std::function<void(const char *)> trace;
	bool		open_state = false;
};
extern EventTriggerTestHooks event_trigger_test_hooks;

/* Opens the event-trigger state of a complete query; whether one was opened. */
extern bool EventTriggerBeginCompleteQuery(void);
extern void EventTriggerEndCompleteQuery(void);
/* Fire the ddl_command_start, sql_drop and ddl_command_end triggers of the statement. */
extern void EventTriggerDDLCommandStart(Node *parsetree);
extern void EventTriggerSQLDrop(Node *parsetree);
extern void EventTriggerDDLCommandEnd(Node *parsetree);
/* False for the kinds event triggers do not cover: databases, roles, tablespaces, event triggers. */
extern bool EventTriggerSupportsObjectType(SqlObjectType obtype);

/* Entry points of the utility statements (the dispatcher's calls). */
extern Oid	CreateEventTrigger(CreateEventTriggerDefStmt *stmt);
extern Oid	AlterEventTrigger(AlterEventTriggerStateStmt *stmt);

/* Changes the event trigger's owner, which must be a superuser. */
extern void AlterEventTriggerOwner_oid(Oid trigOid, Oid newOwnerId);

#endif							/* VQ_COMMANDS_EVENT_TRIGGER_H */
