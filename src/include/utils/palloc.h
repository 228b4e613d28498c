/*
 * palloc.h
 *	  The allocation front ends that every subsystem and plug-in calls.
 *
 * All memory of a server process lives in memory contexts; palloc allocates
 * in CurrentMemoryContext and never returns null (a failure raises ERROR).
 * pfree and repalloc find the owning context from the chunk header, so a
 * chunk can be freed or resized whatever context is current.  The context
 * structures themselves are in utils/memutils.h.
 */
#ifndef VQ_PALLOC_H
#define VQ_PALLOC_H

#include "c.h"

typedef struct MemoryContextData *MemoryContext;

/* The context in which palloc, palloc0, pstrdup and pnstrdup allocate. */
extern MemoryContext CurrentMemoryContext;

extern void *MemoryContextAlloc(MemoryContext context, Size size);
extern void *MemoryContextAllocZero(MemoryContext context, Size size);
extern void *MemoryContextAllocZeroAligned(MemoryContext context, Size size);

extern void *palloc(Size size);
extern void *palloc0(Size size);
extern void *repalloc(void *pointer, Size size);
extern void pfree(void *pointer);

extern char *MemoryContextStrdup(MemoryContext context, const char *string);
extern char *pstrdup(const char *in);
extern char *pnstrdup(const char *in, Size len);

/* Make context current and return the previous one, which the caller restores. */
static inline MemoryContext
SwitchToMemoryContext(MemoryContext context)
{
	MemoryContext old = CurrentMemoryContext;

	CurrentMemoryContext = context;
	return old;
}

#endif /* VQ_PALLOC_H */
