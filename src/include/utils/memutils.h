/*
 * memutils.h
 *	  Memory contexts: the standard process-wide contexts, the operations on
 *	  the tree of contexts and the allocation-set kind (the only kind of the
 *	  server).
 *
 * A context is a node of one tree per process.  It owns every chunk allocated
 * in it and gives them all back at once when it is reset or deleted; resetting
 * or deleting a context does the same to all of its descendants.  The records
 * of all contexts are chunks of TopMemoryContext.  The context header, the
 * table of operations a kind supplies and the chunk header are in
 * nodes/memnodes.h; the allocation front ends (palloc and kin) in
 * utils/palloc.h.
 */
#ifndef VQ_MEMUTILS_H
#define VQ_MEMUTILS_H

#include "nodes/memnodes.h"
#include "utils/palloc.h"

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

/*
 * Walk a context and its descendants and report every damaged chunk or block
 * found (a write past a request, a write into a freed chunk, a broken header)
 * at WARNING.  Does nothing in builds without MEMORY_CONTEXT_CHECKING.
 */
extern void MemoryContextCheck(MemoryContext context);

/* Allocation sets. */
extern MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name,
										   Size minContextSize, Size initBlockSize,
										   Size maxBlockSize);

/*
 * Header sizes of an allocation set: each block starts with a 40-byte header
 * (set, previous and next block, free pointer, end pointer) and each chunk
 * with the standard chunk header, preceded under MEMORY_CONTEXT_CHECKING by
 * the requested size.  A chunk's space (GetMemoryChunkSpace) is its size plus
 * ALLOCSET_CHUNKHDRSZ; a dedicated block is the rounded request plus both.
 */
#define ALLOCSET_BLOCKHDRSZ ((Size) 40)
#ifdef MEMORY_CONTEXT_CHECKING
#define ALLOCSET_CHUNKHDRSZ ((Size) 24)
#else
#define ALLOCSET_CHUNKHDRSZ ((Size) 16)
#endif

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

#ifdef MEMORY_CONTEXT_CHECKING
/*
 * Test seam for the out-of-memory paths of the callers.  While it is
 * positive, every allocation of any set (including the growing of a chunk)
 * counts it down; the one that brings it to zero fails as if the heap were
 * exhausted: statistics dump, then ERROR 53200 "out of memory".  It then
 * stays at zero, so the failure happens once.
 *
 * It is read and set like a number.  Setting it arms the seam (a positive
 * value) or disarms it: while it is armed, the allocation sets' method
 * table allocates through a routine that counts, so that the allocation
 * path of a process that never arms it does not test it at all.
 */
class AllocSetFailCountdown
{
public:
	AllocSetFailCountdown &operator=(long n);
	operator long() const { return remaining; }

	long		remaining = 0;	/* counted down by the allocation sets */
};

extern AllocSetFailCountdown alloc_set_fail_countdown;
#endif

#endif /* VQ_MEMUTILS_H */
