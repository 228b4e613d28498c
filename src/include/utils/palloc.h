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
 *
 * Alignment: every chunk starts at a multiple of MAXIMUM_ALIGNOF (8 bytes),
 * the largest alignment the on-disk formats use.  Types that ask for more
 * (alignas(16), long double on some platforms, vector types) must not be
 * placed in palloc'd memory; the typed helpers below refuse them at compile
 * time.
 */
#ifndef VQ_PALLOC_H
#define VQ_PALLOC_H

#include "nodes/memnodes.h"

/* The context in which palloc, palloc0, pstrdup and pnstrdup allocate. */
extern MemoryContext CurrentMemoryContext;

extern void *MemoryContextAlloc(MemoryContext context, Size size);
extern void *MemoryContextAllocZero(MemoryContext context, Size size);
extern void *MemoryContextAllocZeroAligned(MemoryContext context, Size size);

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

/* palloc0 of any size, out of line (mcxt.cpp). */
extern void *palloc0_any_size(Size size);

/*
 * palloc, then clear the request.  Most callers (makeNode above all) ask for
 * a size the compiler knows; up to 64 bytes the caller then clears the chunk
 * itself with a few stores, with no call besides the allocation.  Any other
 * size goes to the out-of-line form, which clears with the library's memset:
 * a larger fixed-size clear would be compiled to a slow-starting "rep stos".
 */
static inline void *
palloc0(Size size)
{
	if (__builtin_constant_p(size) && size <= 64)
	{
		MemoryContext context = CurrentMemoryContext;

		context->isReset = false;

		void	   *ret = context->methods->alloc(context, size);

		memset(ret, 0, size);
		return ret;
	}
	return palloc0_any_size(size);
}

/* Frees a chunk of any context: the owner is read from the chunk header. */
static inline void
pfree(void *pointer)
{
	AssertArg(PointerIsMemoryChunk(pointer));

	MemoryContext context =
		((StandardChunkHeader *) ((char *) pointer - STANDARDCHUNKHEADERSIZE))->context;

	context->methods->free_p(context, pointer);
}

/*
 * Typed allocation: room for one T or for n of them, in CurrentMemoryContext.
 * The memory is raw (no constructor runs); the 0 variants clear it.  n * size
 * of T is checked for overflow, and an overflowing count is refused like any
 * request above MaxAllocRequest.
 */
template <typename T>
constexpr void
palloc_check_alignment()
{
	static_assert(alignof(T) <= MAXIMUM_ALIGNOF,
				  "palloc'd memory is aligned to MAXIMUM_ALIGNOF bytes only");
}

template <typename T>
static inline Size
palloc_array_size(Size n, const char *front_end)
{
	Size		bytes;

	palloc_check_alignment<T>();
	if (unlikely(__builtin_mul_overflow(n, sizeof(T), &bytes)))
		MemoryContextInvalidRequest(front_end, SIZE_MAX);
	return bytes;
}

template <typename T>
static inline T *
palloc_object()
{
	palloc_check_alignment<T>();
	return static_cast<T *>(palloc(sizeof(T)));
}

template <typename T>
static inline T *
palloc0_object()
{
	palloc_check_alignment<T>();
	return static_cast<T *>(palloc0(sizeof(T)));
}

template <typename T>
static inline T *
palloc_array(Size n)
{
	return static_cast<T *>(palloc(palloc_array_size<T>(n, "palloc")));
}

template <typename T>
static inline T *
palloc0_array(Size n)
{
	return static_cast<T *>(palloc0(palloc_array_size<T>(n, "palloc0")));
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
