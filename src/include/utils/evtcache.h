/*
 * evtcache.h
 *	  The enabled event triggers of each event, in trigger-name order, kept
 *	  until any event-trigger row changes.
 */
#ifndef VQ_UTILS_EVTCACHE_H
#define VQ_UTILS_EVTCACHE_H

#include "nodes/vq_list.h"

/* The events, numbered as the cache keys them. */
enum EventTriggerEvent
{
	EVT_DDLCommandStart = 0,
	EVT_DDLCommandEnd = 1,
	EVT_SQLDrop = 2,
};

/* One enabled trigger of an event. */
struct CachedEventTrigger
{
	Oid			fnoid;			/* the trigger's function */
	char		enabled;		/* its enabled letter (never D) */
	int			ntags;			/* 0: every command tag */
	char	  **tag;			/* the command tags it fires for, sorted by byte comparison */
};

/* The event's list of CachedEventTrigger (NIL for none); valid until the next invalidation. */
extern List *EventCacheLookup(EventTriggerEvent event);

#endif							/* VQ_UTILS_EVTCACHE_H */
