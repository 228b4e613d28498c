/*
 * mcxt.cpp
 *	  The kind-independent layer of memory contexts: the tree of contexts,
 *	  the standard process-wide contexts and the allocation front ends
 *	  (palloc and pfree themselves, and palloc0 of a small fixed
 *	  size, are inline in utils/palloc.h).
 *
 * Every context kind supplies a MemoryContextMethodTable; this file only
 * maintains the tree and dispatches through that table.  Every chunk starts
 * with a StandardChunkHeader naming its context, so pfree, repalloc and the
 * chunk queries find the owner without any search.
 *
 * palloc, palloc0 and pfree are the hottest code of the server: each is one
 * size test, one store of the is-reset flag and one indirect call.  Anything
 * rarer (the error report for an oversized request) lives in a cold,
 * out-of-line helper so that the fast paths (inline at every caller) stay a
 * handful of instructions.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "port/vq_snprintf.h"
#include "utils/memutils.h"

MemoryContext CurrentMemoryContext = nullptr;

MemoryContext TopMemoryContext = nullptr;
MemoryContext ErrorContext = nullptr;
MemoryContext VqmasterContext = nullptr;
MemoryContext CacheMemoryContext = nullptr;
MemoryContext MessageContext = nullptr;
MemoryContext TopTransactionContext = nullptr;
MemoryContext CurTransactionContext = nullptr;
MemoryContext PortalContext = nullptr;

static inline StandardChunkHeader *
ChunkHeader(void *pointer)
{
	return (StandardChunkHeader *) ((char *) pointer - STANDARDCHUNKHEADERSIZE);
}

/*
 * Report a request above MaxAllocRequest.  The report names the front end
 * that was called, not this helper.
 */
[[gnu::cold, gnu::noinline]] void
MemoryContextInvalidRequest(const char *funcname, Size size)
{
	elog_start(__FILE__, __LINE__, funcname);
	elog_finish(ERROR, "invalid memory alloc request size %lu", size);
	abort();					/* ERROR never returns */
}

/*
 * Clear a new chunk and return it.  A word loop over small word-multiple
 * sizes is what the zeroing front ends would naturally use, but the compiler
 * turns such a loop (whose bound it knows to be small) into an inline "rep
 * stos", which starts slowly; the library's memset is faster at every size,
 * so it does all of it.  memset returns the chunk, so the front ends end in
 * a jump to it.
 */
static inline void *
zero_chunk(void *pointer, Size size)
{
	return memset(pointer, 0, size);
}

/* ---------------------------------------------------------------------
 * Start-up and creation
 * --------------------------------------------------------------------- */

void
MemoryContextInit(void)
{
	AssertState(TopMemoryContext == nullptr);

	TopMemoryContext = AllocSetContextCreate(nullptr, "TopMemoryContext",
											 0, 8 * 1024, 8 * 1024);
	CurrentMemoryContext = TopMemoryContext;

	/*
	 * The error reporter works in ErrorContext; its keeper block is taken
	 * now, so that reporting "out of memory" finds room to build the report.
	 */
	ErrorContext = AllocSetContextCreate(TopMemoryContext, "ErrorContext",
										 8 * 1024, 8 * 1024, 8 * 1024);
}

MemoryContext
MemoryContextCreate(NodeTag tag, Size size, const MemoryContextMethodTable *methods,
					MemoryContext parent, const char *name)
{
	Size		namelen = strlen(name);
	Size		needed;
	MemoryContext node;

	if (__builtin_add_overflow(size, namelen + 1, &needed))
		needed = SIZE_MAX;		/* refused by the size check below */

	if (TopMemoryContext != nullptr)
		node = (MemoryContext) MemoryContextAlloc(TopMemoryContext, needed);
	else
	{
		/*
		 * Only the root itself comes from the heap.  Without it there is no
		 * error reporting and nothing can run: say so and stop.
		 */
		node = (MemoryContext) malloc(needed);
		if (node == nullptr)
		{
			vq_fprintf(stderr, "out of memory: Failed while creating memory context \"%s\".\n",
					   name);
			exit(1);
		}
	}

	memset(node, 0, size);
	node->type = tag;
	node->methods = methods;
	node->parent = nullptr;
	node->firstchild = nullptr;
	node->nextchild = nullptr;
	node->isReset = true;
	node->name = (char *) node + size;
	memcpy(node->name, name, namelen + 1);

	methods->init(node);

	if (parent != nullptr)
	{
		node->parent = parent;
		node->nextchild = parent->firstchild;
		parent->firstchild = node;
	}
	return node;
}

bool
MemoryContextIsValid(MemoryContext context)
{
	return context != nullptr && context->type == T_AllocSetContext;
}

/* ---------------------------------------------------------------------
 * Reset, delete and the tree
 * --------------------------------------------------------------------- */

void
MemoryContextReset(MemoryContext context)
{
	AssertArg(MemoryContextIsValid(context));
	/* The root holds every context record: resetting it would free them all. */
	AssertArg(context != TopMemoryContext);

	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		MemoryContextReset(child);

	if (!context->isReset)
	{
		context->methods->reset(context);
		context->isReset = true;
	}
}

void
MemoryContextResetChildren(MemoryContext context)
{
	AssertArg(context != nullptr);

	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		MemoryContextReset(child);
}

/*
 * Take context out of its parent's child list (if it has a parent).  Inline:
 * every deletion makes it, and the context is usually its parent's first
 * child.
 */
[[gnu::always_inline]] static inline void
unlink_from_parent(MemoryContext context)
{
	MemoryContext parent = context->parent;

	if (parent != nullptr)
	{
		if (parent->firstchild == context)
			parent->firstchild = context->nextchild;
		else
		{
			MemoryContext prev = parent->firstchild;

			while (prev != nullptr && prev->nextchild != context)
				prev = prev->nextchild;
			Assert(prev != nullptr);
			if (prev != nullptr)
				prev->nextchild = context->nextchild;
		}
	}
	context->parent = nullptr;
	context->nextchild = nullptr;
}

void
MemoryContextDelete(MemoryContext context)
{
	AssertArg(MemoryContextIsValid(context));
	/* The root's record comes from the heap, not from a context. */
	AssertArg(context != TopMemoryContext);
#ifdef USE_ASSERT_CHECKING
	/* Deleting the current context or an ancestor leaves palloc dangling. */
	for (MemoryContext up = CurrentMemoryContext; up != nullptr; up = up->parent)
		AssertArg(up != context);
#endif

	MemoryContextDeleteChildren(context);
	unlink_from_parent(context);
	context->methods->delete_context(context);
	pfree(context);
}

void
MemoryContextDeleteChildren(MemoryContext context)
{
	AssertArg(context != nullptr);

	while (context->firstchild != nullptr)
		MemoryContextDelete(context->firstchild);
}

void
MemoryContextResetAndDeleteChildren(MemoryContext context)
{
	MemoryContextDeleteChildren(context);
	MemoryContextReset(context);
}

void
MemoryContextSetParent(MemoryContext context, MemoryContext new_parent)
{
	AssertArg(context != nullptr);
#ifdef USE_ASSERT_CHECKING
	/* A context moved under itself or a descendant would leave the tree. */
	for (MemoryContext up = new_parent; up != nullptr; up = up->parent)
		Assert(up != context);
#endif

	unlink_from_parent(context);
	if (new_parent != nullptr)
	{
		context->parent = new_parent;
		context->nextchild = new_parent->firstchild;
		new_parent->firstchild = context;
	}
}

MemoryContext
MemoryContextGetParent(MemoryContext context)
{
	AssertArg(context != nullptr);
	return context->parent;
}

/* ---------------------------------------------------------------------
 * Queries
 * --------------------------------------------------------------------- */

bool
MemoryContextIsEmpty(MemoryContext context)
{
	AssertArg(context != nullptr);

	if (context->firstchild != nullptr)
		return false;
	return context->methods->is_empty(context);
}

static void
stats_subtree(MemoryContext context, int depth)
{
	context->methods->stats(context, depth);
	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		stats_subtree(child, depth + 1);
}

void
MemoryContextStats(MemoryContext context)
{
	AssertArg(context != nullptr);
	stats_subtree(context, 0);
}

bool
MemoryContextContains(MemoryContext context, void *pointer)
{
	if (pointer == nullptr || ((uintptr_t) pointer & (MAXIMUM_ALIGNOF - 1)) != 0)
		return false;

	const StandardChunkHeader *header = ChunkHeader(pointer);

	return header->context == context && header->size <= MaxAllocRequest;
}

void
MemoryContextCheck(MemoryContext context)
{
#ifdef MEMORY_CONTEXT_CHECKING
	AssertArg(MemoryContextIsValid(context));
	if (context->methods->check != nullptr)
		context->methods->check(context);
	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		MemoryContextCheck(child);
#endif
}

Size
GetMemoryChunkSpace(void *pointer)
{
	AssertArg(PointerIsMemoryChunk(pointer));

	MemoryContext context = ChunkHeader(pointer)->context;

	return context->methods->get_chunk_space(context, pointer);
}

MemoryContext
GetMemoryChunkContext(void *pointer)
{
	AssertArg(PointerIsMemoryChunk(pointer));
	return ChunkHeader(pointer)->context;
}

/* ---------------------------------------------------------------------
 * Allocation front ends
 * --------------------------------------------------------------------- */

void *
MemoryContextAlloc(MemoryContext context, Size size)
{
	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("MemoryContextAlloc", size);
	context->isReset = false;
	return context->methods->alloc(context, size);
}

void *
MemoryContextAllocZero(MemoryContext context, Size size)
{
	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("MemoryContextAllocZero", size);
	context->isReset = false;

	return zero_chunk(context->methods->alloc(context, size), size);
}

void *
MemoryContextAllocZeroAligned(MemoryContext context, Size size)
{
	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("MemoryContextAllocZeroAligned", size);
	context->isReset = false;

	void	   *ret = context->methods->alloc(context, size);

	/*
	 * Cleared in whole 4-byte words, up to the next multiple of 4; every
	 * chunk is at least the request rounded up to 8, so the extra bytes are
	 * its own.  Memory checking keeps a sentinel right after the request,
	 * so there only the request is cleared.
	 */
#ifdef MEMORY_CONTEXT_CHECKING
	zero_chunk(ret, size);
#else
	zero_chunk(ret, INTALIGN(size));
#endif
	return ret;
}

void *
repalloc(void *pointer, Size size)
{
	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("repalloc", size);

	AssertArg(PointerIsMemoryChunk(pointer));

	/* The chunk stays in its own context whatever context is current. */
	MemoryContext context = ChunkHeader(pointer)->context;

	return context->methods->realloc(context, pointer, size);
}

char *
MemoryContextStrdup(MemoryContext context, const char *string)
{
	Size		len = strlen(string) + 1;
	char	   *nstr = (char *) MemoryContextAlloc(context, len);

	memcpy(nstr, string, len);
	return nstr;
}

char *
pstrdup(const char *in)
{
	return MemoryContextStrdup(CurrentMemoryContext, in);
}

void *
palloc0_any_size(Size size)
{
	MemoryContext context = CurrentMemoryContext;

	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("palloc0", size);
	context->isReset = false;

	return zero_chunk(context->methods->alloc(context, size), size);
}

/*
 * A copy of at most len bytes of in: the copy ends at a terminating zero byte
 * within the first len bytes, so in need not provide len bytes.  The request
 * size check is made on len + 1, the most the copy can need.
 */
char *
pnstrdup(const char *in, Size len)
{
	Size		size;

	/* A length of SIZE_MAX would wrap to a 0-byte request and overrun it. */
	if (__builtin_add_overflow(len, 1, &size))
		size = SIZE_MAX;
	if (unlikely(!AllocSizeIsValid(size)))
		MemoryContextInvalidRequest("palloc", size);

	len = strnlen(in, len);

	char	   *out = (char *) palloc(len + 1);

	memcpy(out, in, len);
	out[len] = '\0';
	return out;
}
