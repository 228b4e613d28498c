/*
 * event_trigger.cpp
 *	  Event triggers: the removal of an event trigger, and what the
 *	  dependency walk asks before it drops objects: whether anything
 *	  listens to sql_drop, and the recording of each dropped object.
 */
#include "vortaq.h"

#include "commands/event_trigger.h"
#include "tcop/utility.h"

#include <cstring>
#include <string>

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"
#include "storage/lock.h"
#include "utils/evtcache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

/* stand-in [removal-routines] until the schema commands */
void
RemoveEventTriggerById(Oid trigOid)
{
	vq_remove_cached_row(relation_oid::vq_event_trigger, EventTriggerByOid, trigOid,
						 "cache lookup failed for event trigger %u");
}

/* Whether any enabled trigger listens to sql_drop, so that dropped objects must be recorded. */
bool
trackDroppedObjectsNeeded(void)
{
	return list_length(EventCacheLookup(EVT_SQLDrop)) > 0;
}

bool
EventTriggerSupportsObjectClass(ObjectClass objclass)
{
	switch (objclass)
	{
		case CLASS_ROLE:
		case CLASS_DATABASE:
		case CLASS_TABLESPACE:
		case CLASS_EVENT_TRIGGER:
			/* Shared objects, and event triggers themselves, are not reported. */
			return false;
		default:
			return true;
	}
}

/*
 * No event trigger can run yet, so no command ever has an event-trigger
 * state to record into.
 * stand-in [event-trigger-drop-tracking] until event triggers
 */
void
EventTriggerSQLDropAddObject(const ObjectAddress *object)
{
	(void) object;
}

bool
EventTriggerSupportsObjectType(SqlObjectType obtype)
{
	switch (obtype)
	{
		case OBJECT_DATABASE:
		case OBJECT_ROLE:
		case OBJECT_TABLESPACE:
		case OBJECT_EVENT_TRIGGER:
			return false;
		default:
			return true;
	}
}

EventTriggerStandIns event_trigger_stand_ins;

namespace
{

void
trace_call(const char *routine, Node *parsetree)
{
	if (!event_trigger_stand_ins.trace)
		return;

	std::string entry = routine;

	if (parsetree != nullptr)
	{
		entry += " ";
		entry += CreateCommandTag(parsetree);
	}
	event_trigger_stand_ins.trace(entry.c_str());
}

}							/* namespace */

/*
 * No event trigger can be defined yet, so there is none to fire and no
 * dropped object to collect for one.
 * stand-in [event-trigger-drop-tracking] until event triggers
 */
bool
EventTriggerBeginCompleteQuery(void)
{
	trace_call("EventTriggerBeginCompleteQuery", nullptr);
	return event_trigger_stand_ins.open_state;
}

void
EventTriggerEndCompleteQuery(void)
{
	trace_call("EventTriggerEndCompleteQuery", nullptr);
}

void
EventTriggerDDLCommandStart(Node *parsetree)
{
	trace_call("EventTriggerDDLCommandStart", parsetree);
}

void
EventTriggerSQLDrop(Node *parsetree)
{
	trace_call("EventTriggerSQLDrop", parsetree);
}

void
EventTriggerDDLCommandEnd(Node *parsetree)
{
	trace_call("EventTriggerDDLCommandEnd", parsetree);
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateEventTrigger(CreateEventTriggerDefStmt *)
{
	vq_command_not_available("CREATE EVENT TRIGGER");
}

void
AlterEventTrigger(AlterEventTriggerStateStmt *)
{
	vq_command_not_available("ALTER EVENT TRIGGER");
}
