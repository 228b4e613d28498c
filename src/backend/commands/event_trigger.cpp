/*
 * event_trigger.cpp
 *	  Event triggers: the removal of an event trigger, and what the
 *	  dependency walk asks before it drops objects: whether anything
 *	  listens to sql_drop, and the recording of each dropped object.
 */
#include "vortaq.h"

#include "commands/event_trigger.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"
#include "storage/lock.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

/* stand-in [removal-routines] until the schema commands */
void
RemoveEventTriggerById(Oid trigOid)
{
	vq_remove_cached_row(relation_oid::vq_event_trigger, EventTriggerByOid, trigOid,
						 "cache lookup failed for event trigger %u");
}

/*
 * Reads the catalog itself: the event-trigger cache does not exist yet.
 * stand-in [event-trigger-drop-tracking] until event triggers
 */
bool
trackDroppedObjectsNeeded(void)
{
	Relation	rel = heap_open(relation_oid::vq_event_trigger, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 0, nullptr);
	bool		found = false;

	for (HeapTuple tup = systable_getnext(scan); tup != nullptr && !found; tup = systable_getnext(scan))
		found = strcmp(NameStr(vq_row_fixed_part<FormData_vq_event_trigger>(tup)->evtevent), "sql_drop") == 0;
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);
	return found;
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
