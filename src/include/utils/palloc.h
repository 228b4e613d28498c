/*
 * palloc.h
 *	  The allocation front ends that every subsystem and plug-in calls.
 *
 * All memory of a server process lives in memory contexts; palloc allocates
 * in CurrentMemoryContext and never returns null (a failure raises ERROR).
 * pfree and repalloc find the owning context from the chunk header, so a
 * chunk can be freed or resized whatever context is current.  The context
 * header and chunk header these inline routines read are in
 * nodes/memnodes.h; the operations on contexts in utils/memutils.h.
 */
#ifndef VQ_PALLOC_H
#define VQ_PALLOC_H

#include "nodes/memnodes.h"

/* The context in which palloc, palloc0, pstrdup and pnstrdup allocate. */
extern MemoryContext CurrentMemoryContext;

extern void *MemoryContextAlloc(MemoryContext context, Size size);
extern void *MemoryContextAllocZero(MemoryContext context, Size size);
extern void *MemoryContextAllocZeroAligned(MemoryContext context, Size size);

extern void *palloc0(Size size);
extern void *repalloc(void *pointer, Size size);

/* Reports a request above MaxAllocRequest made through the front end named. */
vq_attribute_noreturn extern void MemoryContextInvalidRequest(const char *front_end, Size size);

/* The hottest path of the server: inline, one size test and one indirect call. */
static inline void *
palloc(Size size)
{
	MemoryContext context = CurrentMemoryContext;

	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("palloc", size);
	context->isReset = false;
	return context->methods->alloc(context, size);
}

/* Frees a chunk of any context: the owner is read from the chunk header. */
static inline void
pfree(void *pointer)
{
	MemoryContext context =
		((StandardChunkHeader *) ((char *) pointer - STANDARDCHUNKHEADERSIZE))->context;

	context->methods->free_p(context, pointer);
}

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
