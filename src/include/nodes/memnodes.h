/*
 * memnodes.h
 *	  The memory-context header shared by every context kind, the table of
 *	  operations a kind supplies, and the chunk header that precedes every
 *	  chunk.  The allocation front ends in utils/palloc.h read them directly,
 *	  so that palloc and pfree inline to a size test, a flag store and one
 *	  indirect call; everything else about contexts is in utils/memutils.h.
 */
#ifndef VQ_MEMNODES_H
#define VQ_MEMNODES_H

#include "nodes/nodetag.h"
#include "utils/memdebug.h"	/* MEMORY_CONTEXT_CHECKING, which sets the chunk layout */

typedef struct MemoryContextData *MemoryContext;

/* Largest request any allocating front end accepts: 1 GB less one byte. */
#define MaxAllocRequest ((Size) 0x3fffffff)
#define AllocSizeIsValid(size) ((Size) (size) <= MaxAllocRequest)

/* Operations of one context kind, in slot order. */
struct MemoryContextMethodTable
{
	void	   *(*alloc) (MemoryContext context, Size size);
	void		(*free_p) (MemoryContext context, void *pointer);
	void	   *(*realloc) (MemoryContext context, void *pointer, Size size);
	void		(*init) (MemoryContext context);
	void		(*reset) (MemoryContext context);
	void		(*delete_context) (MemoryContext context);
	Size		(*get_chunk_space) (MemoryContext context, void *pointer);
	bool		(*is_empty) (MemoryContext context);
	void		(*stats) (MemoryContext context, int depth);
	/* Reports damage to the context's chunks at WARNING; may be null. */
	void		(*check) (MemoryContext context);
};

/* The header shared by every context kind; the kind's own fields follow it. */
struct MemoryContextData
{
	NodeTag		type;			/* kind of context: T_AllocSetContext */
	const MemoryContextMethodTable *methods;
	MemoryContext parent;		/* null for TopMemoryContext */
	MemoryContext firstchild;	/* newest child first */
	MemoryContext nextchild;	/* next sibling in the parent's list */
	char	   *name;			/* stored right after the kind's record */
	bool		isReset;		/* nothing allocated since creation or reset */
};

/*
 * Every chunk handed out by any context kind is preceded by this 16-byte
 * header; the kind-independent operations read the owning context from it.
 */
struct StandardChunkHeader
{
	MemoryContext context;
	Size		size;			/* usable size, at least the requested size */
};
static_assert(sizeof(StandardChunkHeader) == 16, "chunk header must be 16 bytes");
static_assert(offsetof(StandardChunkHeader, context) == 0 &&
			  offsetof(StandardChunkHeader, size) == 8,
			  "chunk header layout");
#define STANDARDCHUNKHEADERSIZE ((Size) sizeof(StandardChunkHeader))

/*
 * Allocation sets are the only context kind of the server.  Out of line
 * (mcxt.cpp) because it names a tag: the tag list stays out of every file
 * that allocates.
 */
extern bool MemoryContextIsValid(MemoryContext context);

/*
 * Plausibility of a pointer handed to pfree, repalloc or the chunk queries:
 * aligned, and its header names a context.  Used by assertions only; a wild
 * pointer whose header points nowhere may still crash here.
 */
static inline bool
PointerIsMemoryChunk(const void *pointer)
{
	if (pointer == nullptr || ((uintptr_t) pointer & (MAXIMUM_ALIGNOF - 1)) != 0)
		return false;

	MemoryContext context =
		((const StandardChunkHeader *) ((const char *) pointer - STANDARDCHUNKHEADERSIZE))->context;

	return ((uintptr_t) context & (MAXIMUM_ALIGNOF - 1)) == 0 && MemoryContextIsValid(context);
}

#endif /* VQ_MEMNODES_H */
