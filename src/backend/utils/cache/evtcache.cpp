/*
 * evtcache.cpp
 *	  The event-trigger cache: for each event, the enabled triggers in name
 *	  order with their sorted command-tag filters.  The whole cache is built
 *	  at once on the first lookup after a change of the event-trigger
 *	  catalog and lives in a memory context of its own, which a rebuild
 *	  resets.  A change that arrives while a build runs leaves the cache
 *	  stale, so the next lookup builds again.
 */
#include "vortaq.h"

#include "utils/evtcache.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/vq_event_trigger.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "port/vq_qsort.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

enum class EventTriggerCacheState
{
	needs_rebuild,
	rebuild_started,
	valid,
};

struct EventTriggerCacheEntry
{
	EventTriggerEvent event;	/* hash key; must be first */
	List	   *triggerlist;
};

constexpr int kInitialEventTriggerCacheSize = 32;
/* The enabled letter of a disabled trigger. */
constexpr char kTriggerDisabled = 'D';

DynaHashTable *EventTriggerCache = nullptr;
MemoryContext EventTriggerCacheContext = nullptr;
EventTriggerCacheState EventTriggerCacheStatus = EventTriggerCacheState::needs_rebuild;

}								/* namespace */

/* Any change of an event-trigger row: the cache is stale; a build in progress goes on undisturbed. */
void
InvalidateEventCacheCallback(Datum arg, int cacheid, uint32 hashvalue)
{
	if (EventTriggerCacheStatus == EventTriggerCacheState::valid)
	{
		MemoryContextResetAndDeleteChildren(EventTriggerCacheContext);
		EventTriggerCache = nullptr;
	}
	EventTriggerCacheStatus = EventTriggerCacheState::needs_rebuild;
}

namespace
{

/* The event the stored text names; false for a text that names none of them. */
bool
event_from_text(const char *text, EventTriggerEvent *event)
{
	static constexpr struct
	{
		const char *name;
		EventTriggerEvent event;
	}			events[] = {
		{"ddl_command_start", EVT_DDLCommandStart},
		{"ddl_command_end", EVT_DDLCommandEnd},
		{"sql_drop", EVT_SQLDrop},
	};

	for (const auto &e : events)
		if (strcmp(text, e.name) == 0)
		{
			*event = e.event;
			return true;
		}
	return false;
}

int
compare_tags(const void *a, const void *b)
{
	return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

/* The tags column as strings, sorted; it must be a one-dimensional text array without nulls. */
void
decode_tags(Datum tagsDatum, CachedEventTrigger *item)
{
	auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(tagsDatum));

	if (arr->dim_count != 1 || ARR_HASNULL(arr) || arr->element_oid != type_oid::text)
		elog(ERROR, "expected 1-D text array");

	Datum	   *elems;
	int			nelems;

	deconstruct_array(arr, type_oid::text, -1, false, 'i', &elems, nullptr, &nelems);
	item->ntags = nelems;
	item->tag = palloc_array<char *>(nelems > 0 ? nelems : 1);
	for (int i = 0; i < nelems; i++)
		item->tag[i] = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(elems[i])));
	vq_qsort(item->tag, nelems, sizeof(char *), compare_tags);
}

void
BuildEventTriggerCache(void)
{
	if (EventTriggerCacheContext != nullptr)
		MemoryContextResetAndDeleteChildren(EventTriggerCacheContext);
	else
	{
		if (CacheMemoryContext == nullptr)
			CreateCacheMemoryContext();
		EventTriggerCacheContext = AllocSetContextCreate(CacheMemoryContext, "EventTriggerCache",
														 ALLOCSET_DEFAULT_SIZES);
		/* Event trigger changes reach InvalidateEventCacheCallback through the kept answers' table. */
	}

	MemoryContext oldcontext = SwitchToMemoryContext(EventTriggerCacheContext);

	EventTriggerCacheStatus = EventTriggerCacheState::rebuild_started;

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(EventTriggerEvent);
	ctl.entry_size = sizeof(EventTriggerCacheEntry);
	ctl.hash = tag_hash;
	ctl.context = EventTriggerCacheContext;

	DynaHashTable *cache = hash_create("Event Trigger Cache", kInitialEventTriggerCacheSize, &ctl,
									   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	/* The name index hands the triggers out in name order. */
	Relation	rel = relation_open(relation_oid::vq_event_trigger, AccessShareLock);
	Relation	irel = index_open(index_oid::vq_event_trigger_evtname_index, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan_ordered(rel, irel, GetLatestSnapshot(), 0, nullptr);
	HeapTuple	tup;

	while ((tup = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *form = vq_row_fixed_part<FormData_vq_event_trigger>(tup);
		EventTriggerEvent event;

		if (form->evtenabled == kTriggerDisabled || !event_from_text(NameStr(form->evtevent), &event))
			continue;

		auto	   *item = palloc0_object<CachedEventTrigger>();

		item->fnoid = form->evtfoid;
		item->enabled = form->evtenabled;

		bool		isnull;
		Datum		tags = heap_getattr(tup, Anum_vq_event_trigger_evttags, RelationGetDescr(rel), &isnull);

		if (!isnull)
			decode_tags(tags, item);

		bool		found;
		auto	   *entry = static_cast<EventTriggerCacheEntry *>(hash_search(cache, &event, HASH_ACTION_ENTER,
																			   &found));

		entry->triggerlist = lappend(found ? entry->triggerlist : NIL, item);
	}

	systable_endscan_ordered(scan);
	index_close(irel, AccessShareLock);
	relation_close(rel, AccessShareLock);
	SwitchToMemoryContext(oldcontext);

	EventTriggerCache = cache;
	/* A change that arrived during the build keeps the cache stale: this table serves this lookup only. */
	if (EventTriggerCacheStatus == EventTriggerCacheState::rebuild_started)
		EventTriggerCacheStatus = EventTriggerCacheState::valid;
}

}								/* namespace */

List *
EventCacheLookup(EventTriggerEvent event)
{
	if (EventTriggerCacheStatus != EventTriggerCacheState::valid)
		BuildEventTriggerCache();

	auto	   *entry = static_cast<EventTriggerCacheEntry *>(hash_search(EventTriggerCache, &event,
																		   HASH_ACTION_FIND, nullptr));

	return entry != nullptr ? entry->triggerlist : NIL;
}
