/*
 * memutils.h
 *	  Memory contexts: the context header shared by every context kind, the
 *	  table of operations a kind supplies, the standard process-wide contexts
 *	  and the allocation-set kind (the only kind of the server).
 *
 * A context is a node of one tree per process.  It owns every chunk allocated
 * in it and gives them all back at once when it is reset or deleted; resetting
 * or deleting a context does the same to all of its descendants.  The records
 * of all contexts are chunks of TopMemoryContext.  The allocation front ends
 * (palloc and kin) are declared in utils/palloc.h.
 */
#ifndef VQ_MEMUTILS_H
#define VQ_MEMUTILS_H

#include "nodes/nodes.h"
#include "utils/palloc.h"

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

/* Standard contexts of a process (none until created). */
extern MemoryContext TopMemoryContext;
extern MemoryContext ErrorContext;
extern MemoryContext VqmasterContext;
extern MemoryContext CacheMemoryContext;
extern MemoryContext MessageContext;
extern MemoryContext TopTransactionContext;
extern MemoryContext CurTransactionContext;
extern MemoryContext PortalContext;

/* Kind-independent operations. */
extern void MemoryContextInit(void);
extern MemoryContext MemoryContextCreate(NodeTag tag, Size size,
										 const MemoryContextMethodTable *methods,
										 MemoryContext parent, const char *name);
extern void MemoryContextReset(MemoryContext context);
extern void MemoryContextResetChildren(MemoryContext context);
extern void MemoryContextDelete(MemoryContext context);
extern void MemoryContextDeleteChildren(MemoryContext context);
extern void MemoryContextResetAndDeleteChildren(MemoryContext context);
extern void MemoryContextSetParent(MemoryContext context, MemoryContext new_parent);
extern MemoryContext MemoryContextGetParent(MemoryContext context);
extern bool MemoryContextIsEmpty(MemoryContext context);
extern void MemoryContextStats(MemoryContext context);
extern bool MemoryContextContains(MemoryContext context, void *pointer);
extern Size GetMemoryChunkSpace(void *pointer);
extern MemoryContext GetMemoryChunkContext(void *pointer);

/* Allocation sets. */
extern MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name,
										   Size minContextSize, Size initBlockSize,
										   Size maxBlockSize);

/*
 * Size presets: minimum context size, initial block size, maximum block size.
 * A minimum size above 48 bytes makes the set take a keeper block of that
 * size at creation.
 */
#define ALLOCSET_DEFAULT_MINSIZE 0
#define ALLOCSET_DEFAULT_INITSIZE (8 * 1024)
#define ALLOCSET_DEFAULT_MAXSIZE (8 * 1024 * 1024)
#define ALLOCSET_DEFAULT_SIZES ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE

#define ALLOCSET_SMALL_MINSIZE 0
#define ALLOCSET_SMALL_INITSIZE (1 * 1024)
#define ALLOCSET_SMALL_MAXSIZE (8 * 1024)
#define ALLOCSET_SMALL_SIZES ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE

#define ALLOCSET_START_SMALL_SIZES ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE

/*
 * The process heap as the allocation sets see it.
 *
 * Allocation sets take whole blocks from the heap and give them back only
 * through these three functions; the chunk fast path (free lists and carving
 * from the active block) never calls them.  They start out as the C library's
 * malloc, realloc and free.  The hook exists so that tests can watch every
 * block request and refuse some, to drive the out-of-memory paths:
 *
 *	- allocate(size) returns a block of at least size bytes, aligned for any
 *	  type, or null when the heap is exhausted;
 *	- reallocate(block, size) resizes a block (moving it if need be) and
 *	  returns its new address, or null, leaving the old block untouched;
 *	- release(block) gives a block back.
 *
 * Every block is released by the release function in force at that time, so a
 * replacement must be able to release blocks the previous functions handed out
 * (for example by forwarding to malloc, realloc and free), and must be
 * restored before the blocks it handed out are released by another one.
 */
struct AllocSetBlockHooks
{
	void	   *(*allocate) (Size size);
	void	   *(*reallocate) (void *block, Size size);
	void		(*release) (void *block);
};

extern AllocSetBlockHooks alloc_set_block_hooks;

#endif /* VQ_MEMUTILS_H */
