/*
 * context_allocator.h
 *	  An allocator for the standard containers that draws from a memory
 *	  context.
 *
 * Server code uses a standard container only with this allocator:
 *
 *		std::vector<Oid, vq::ContextAllocator<Oid>> oids{vq::ContextAllocator<Oid>(context)};
 *
 * Its memory then belongs to the context like any palloc'd chunk: it shows
 * in the context's statistics and goes when the context is reset or
 * deleted, so the container must not be used (or destroyed) after that.
 * The allocator never throws std::bad_alloc: a request the heap cannot meet
 * is our "out of memory" ERROR (SQLSTATE 53200), and one beyond the limit
 * of a chunk (MaxAllocRequest) the ERROR palloc raises for it, so the
 * container unwinds like any other server code.
 */
#ifndef VQ_CONTEXT_ALLOCATOR_H
#define VQ_CONTEXT_ALLOCATOR_H

#include "utils/palloc.h"

#include <cstddef>
#include <cstdint>

namespace vq
{
template <typename T>
class ContextAllocator
{
public:
	using value_type = T;

	explicit ContextAllocator(MemoryContext context) noexcept : context_(context) {}

	template <typename U>
	ContextAllocator(const ContextAllocator<U> &other) noexcept : context_(other.context()) {}

	T		   *allocate(std::size_t n)
	{
		static_assert(alignof(T) <= MAXIMUM_ALIGNOF, "chunks are aligned to MAXIMUM_ALIGNOF only");

		std::size_t bytes;

		/* An overflowing size asks for more than any chunk may hold. */
		if (__builtin_mul_overflow(n, sizeof(T), &bytes))
			bytes = SIZE_MAX;
		return static_cast<T *>(MemoryContextAlloc(context_, bytes));
	}

	void		deallocate(T *p, std::size_t) noexcept
	{
		pfree(p);
	}

	MemoryContext context() const noexcept { return context_; }

	/* Memory of one allocator may be freed by another of the same context. */
	template <typename U>
	bool		operator==(const ContextAllocator<U> &other) const noexcept
	{
		return context_ == other.context();
	}

private:
	MemoryContext context_;
};
}

#endif /* VQ_CONTEXT_ALLOCATOR_H */
