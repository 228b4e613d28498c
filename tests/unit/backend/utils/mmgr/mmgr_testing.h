/*
 * mmgr_testing.h
 *	  Helpers shared by the memory-context tests: capturing what a call writes
 *	  to standard error, and a recording heap for the allocation sets' block
 *	  hooks that can refuse requests to drive the out-of-memory paths.
 */
#ifndef VQ_TESTS_MMGR_TESTING_H
#define VQ_TESTS_MMGR_TESTING_H

#include "vq_test.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace mmgr_testing
{

/* What fn writes to standard error. */
inline std::string
CaptureStderr(const std::function<void()> &fn)
{
	fflush(stderr);
	testing::internal::CaptureStderr();
	fn();
	fflush(stderr);
	return testing::internal::GetCapturedStderr();
}

/* Stats line(s) of one context's subtree. */
inline std::string
StatsOf(MemoryContext context)
{
	return CaptureStderr([&] { MemoryContextStats(context); });
}

/*
 * While alive, every block request of every allocation set goes through this
 * recorder: it forwards to the C library, remembers the sizes asked for and
 * the blocks still live, and refuses the requests that fail_when accepts.
 * Only one may exist at a time.
 */
class HeapRecorder
{
public:
	HeapRecorder()
	{
		saved_ = alloc_set_block_hooks;
		current_ = this;
		alloc_set_block_hooks = {Allocate, Reallocate, Release};
	}
	~HeapRecorder()
	{
		alloc_set_block_hooks = saved_;
		current_ = nullptr;
	}
	HeapRecorder(const HeapRecorder &) = delete;
	HeapRecorder &operator=(const HeapRecorder &) = delete;

	std::vector<Size> requests;		/* every allocate(size), refused or not */
	std::vector<Size> resizes;		/* every reallocate(.., size) */
	int			releases = 0;
	std::function<bool(Size)> fail_when;	/* null: never refuse */

	void FailAll() { fail_when = [](Size) { return true; }; }
	void FailNone() { fail_when = nullptr; }

	/* Live blocks whose header names the given set as owner. */
	int LiveBlocksOf(MemoryContext context) const
	{
		int			n = 0;

		for (void *block : live_)
			if (*(MemoryContext *) block == context)
				n++;
		return n;
	}

private:
	static inline HeapRecorder *current_ = nullptr;
	AllocSetBlockHooks saved_;
	std::set<void *> live_;

	bool Refuse(Size size) const { return fail_when && fail_when(size); }

	static void *Allocate(Size size)
	{
		HeapRecorder *r = current_;

		r->requests.push_back(size);
		if (r->Refuse(size))
			return nullptr;
		void	   *block = malloc(size);

		r->live_.insert(block);
		return block;
	}
	static void *Reallocate(void *block, Size size)
	{
		HeapRecorder *r = current_;

		r->resizes.push_back(size);
		if (r->Refuse(size))
			return nullptr;
		void	   *moved = realloc(block, size);

		if (moved != nullptr && r->live_.erase(block) > 0)
			r->live_.insert(moved);
		return moved;
	}
	static void Release(void *block)
	{
		HeapRecorder *r = current_;

		r->releases++;
		r->live_.erase(block);
		free(block);
	}
};

/* An allocation set under TopMemoryContext, deleted at the end of the scope. */
class ScopedSet
{
public:
	ScopedSet(const char *name, Size minsize, Size initsize, Size maxsize)
		: context_(AllocSetContextCreate(TopMemoryContext, name, minsize, initsize, maxsize))
	{
	}
	~ScopedSet() { MemoryContextDelete(context_); }
	ScopedSet(const ScopedSet &) = delete;
	ScopedSet &operator=(const ScopedSet &) = delete;

	operator MemoryContext() const { return context_; }
	MemoryContext get() const { return context_; }

private:
	MemoryContext context_;
};

/* Names of a context's children, in list order. */
inline std::vector<std::string>
ChildNames(MemoryContext context)
{
	std::vector<std::string> names;

	for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
		names.emplace_back(child->name);
	return names;
}

}							/* namespace mmgr_testing */

#endif							/* VQ_TESTS_MMGR_TESTING_H */
