/*
 * alloc_test.cpp
 *	  The allocation front ends: request-size limits and their reports,
 *	  zero-filling, string copies and repalloc.
 */
#include "mmgr_testing.h"

#include <algorithm>

#include <sys/mman.h>

using namespace mmgr_testing;

namespace
{

/* Makes a context current for the scope. */
class CurrentContext
{
public:
	explicit CurrentContext(MemoryContext context) : saved_(SwitchToMemoryContext(context)) {}
	~CurrentContext() { SwitchToMemoryContext(saved_); }

private:
	MemoryContext saved_;
};

TEST(AllocFrontEnds, RequestsAboveTheLimitAreRefusedBeforeTouchingTheContext)
{
	ScopedSet	set("limits", ALLOCSET_DEFAULT_SIZES);
	char	   *chunk = (char *) MemoryContextAlloc(set, 8);

	MemoryContextReset(set);	/* fresh again; chunk's memory stays valid */

	/* runs fn with the set current (the error copy goes elsewhere) */
	auto		in_set = [&](const std::function<void()> &fn) {
		return [&set, fn] {
			CurrentContext current(set);

			fn();
		};
	};

	struct Case
	{
		const char *front_end;
		Size		size;
		std::function<void()> call;
		const char *message;
	};
	const Size too_big = MaxAllocRequest + 1;
	const Size four_gb = ((Size) 4 << 30) + 5;
	const Case cases[] = {
		{"palloc", too_big, in_set([&] { palloc(too_big); }),
		 "invalid memory alloc request size 1073741824"},
		{"palloc", four_gb, in_set([&] { palloc(four_gb); }),
		 "invalid memory alloc request size 4294967301"},
		{"palloc0", too_big, in_set([&] { palloc0(too_big); }),
		 "invalid memory alloc request size 1073741824"},
		{"MemoryContextAlloc", too_big, [&] { MemoryContextAlloc(set, too_big); },
		 "invalid memory alloc request size 1073741824"},
		{"MemoryContextAllocZero", too_big, [&] { MemoryContextAllocZero(set, too_big); },
		 "invalid memory alloc request size 1073741824"},
		{"MemoryContextAllocZeroAligned", too_big,
		 [&] { MemoryContextAllocZeroAligned(set, too_big); },
		 "invalid memory alloc request size 1073741824"},
		{"repalloc", too_big, [&] { repalloc(chunk, too_big); },
		 "invalid memory alloc request size 1073741824"},
		/* n + 1 bytes are asked for; n = SIZE_MAX must not wrap to 0 */
		{"palloc", MaxAllocRequest, in_set([&] { pnstrdup("", MaxAllocRequest); }),
		 "invalid memory alloc request size 1073741824"},
		{"palloc", SIZE_MAX, in_set([&] { pnstrdup("", SIZE_MAX); }),
		 "invalid memory alloc request size 18446744073709551615"},
	};
	for (const Case &c : cases)
	{
		CaughtError err = catch_error(c.call);

		ASSERT_TRUE(err.raised) << c.front_end << " " << c.size;
		EXPECT_EQ(err.elevel, ERROR);
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.funcname, c.front_end);
		EXPECT_TRUE(MemoryContextIsEmpty(set)) << c.front_end << " touched the context";
	}
}

TEST(AllocFrontEnds, ZeroSizeRequestsGetDistinctChunks)
{
	ScopedSet	set("zero", ALLOCSET_SMALL_SIZES);
	CurrentContext current(set);
	void	   *a = palloc(0);
	void	   *b = palloc(0);

	EXPECT_NE(a, b);
	EXPECT_TRUE(MemoryContextContains(set, a));
	EXPECT_EQ(GetMemoryChunkSpace(a), 8 + ALLOCSET_CHUNKHDRSZ);
}

/*
 * The zeroing front ends on chunks that held other data.  Each case first
 * dirties a chunk of the same class, frees it, and gets it back zeroed.
 */
TEST(AllocFrontEnds, ZeroingVariantsClearEveryRequestedByte)
{
	enum class Variant { Palloc0, AllocZero, AllocZeroAligned };
	const Variant variants[] = {Variant::Palloc0, Variant::AllocZero, Variant::AllocZeroAligned};
	/* word multiples and odd sizes around the word-loop limit; 9000 is dedicated */
	const Size	sizes[] = {1, 3, 8, 12, 24, 1000, 1020, 1022, 1024, 1025, 1028, 1032, 4096, 9000};

	for (Variant v : variants)
	{
		for (Size size : sizes)
		{
			ScopedSet	set("zeroing", ALLOCSET_DEFAULT_SIZES);
			CurrentContext current(set);
			unsigned char *dirty = (unsigned char *) palloc(size);

#ifdef MEMORY_CONTEXT_CHECKING
			/* the rest of the chunk holds the sentinel and may be poisoned */
			memset(dirty, 0xA5, size);
#else
			memset(dirty, 0xA5, GetMemoryChunkSpace(dirty) - ALLOCSET_CHUNKHDRSZ);
#endif
			pfree(dirty);

			unsigned char *p = nullptr;
			Size		cleared = size;

			switch (v)
			{
				case Variant::Palloc0:
					p = (unsigned char *) palloc0(size);
					break;
				case Variant::AllocZero:
					p = (unsigned char *) MemoryContextAllocZero(set, size);
					break;
				case Variant::AllocZeroAligned:
					p = (unsigned char *) MemoryContextAllocZeroAligned(set, size);
#ifndef MEMORY_CONTEXT_CHECKING
					cleared = INTALIGN(size);	/* whole 4-byte words */
#endif
					break;
			}
			if (size <= 8192)
			{
				ASSERT_EQ(p, dirty) << "the freed chunk should come back";
			}
			Size		nonzero = 0;

			for (Size i = 0; i < cleared; i++)
				nonzero += (p[i] != 0);
			EXPECT_EQ(nonzero, 0u) << "variant " << (int) v << " size " << size;
		}
	}
}

/*
 * palloc0 of a size fixed at the call: up to 64 bytes the caller clears the
 * chunk itself, beyond that the out-of-line form does.  Each size is a
 * constant at its call, as makeNode's are; a freed chunk of the same class
 * (clobbered or dirtied) must come back cleared, in the current context,
 * which is then no longer empty.
 */
template <Size N>
void
CheckFixedSizePalloc0()
{
	ScopedSet	set("fixed zeroing", ALLOCSET_DEFAULT_SIZES);
	CurrentContext current(set);

	ASSERT_TRUE(MemoryContextIsEmpty(set));

	unsigned char *p = (unsigned char *) palloc0(N);

	EXPECT_FALSE(MemoryContextIsEmpty(set)) << N;
	EXPECT_EQ(GetMemoryChunkContext(p), set.get()) << N;
	memset(p, 0xA5, N);
	pfree(p);

	unsigned char *q = (unsigned char *) palloc0(N);

	ASSERT_EQ(q, p) << "the freed chunk should come back, size " << N;
	EXPECT_EQ(std::count(q, q + N, 0), (long) N) << N;
}

TEST(AllocFrontEnds, Palloc0OfAFixedSizeClearsTheChunk)
{
	CheckFixedSizePalloc0<1>();
	CheckFixedSizePalloc0<8>();
	CheckFixedSizePalloc0<24>();
	CheckFixedSizePalloc0<44>();
	CheckFixedSizePalloc0<64>();
	CheckFixedSizePalloc0<65>();
	CheckFixedSizePalloc0<352>();
}

TEST(AllocFrontEnds, StringCopies)
{
	ScopedSet	target("target", ALLOCSET_SMALL_SIZES);
	ScopedSet	current_set("current", ALLOCSET_SMALL_SIZES);
	CurrentContext current(current_set);

	char	   *s = MemoryContextStrdup(target, "relation");

	EXPECT_STREQ(s, "relation");
	EXPECT_EQ(GetMemoryChunkContext(s), target.get());

	char	   *t = pstrdup("");

	EXPECT_STREQ(t, "");
	EXPECT_EQ(GetMemoryChunkContext(t), current_set.get());

	char	   *u = pnstrdup("hello world", 5);

	EXPECT_STREQ(u, "hello");
	EXPECT_EQ(GetMemoryChunkContext(u), current_set.get());

	/* the copy ends at a zero byte within n, and only it is allocated */
	char	   *v = pnstrdup("ab\0cd", 5);

	EXPECT_STREQ(v, "ab");
	EXPECT_EQ(GetMemoryChunkSpace(v), 8 + ALLOCSET_CHUNKHDRSZ);

	/* a source shorter than n is not read past its end */
	char	   *shorter = (char *) malloc(3);

	memcpy(shorter, "xy", 3);
	char	   *w = pnstrdup(shorter, 1000);

	free(shorter);
	EXPECT_STREQ(w, "xy");
	EXPECT_EQ(GetMemoryChunkSpace(w), 8 + ALLOCSET_CHUNKHDRSZ);
}

/* ------------------------------------------------------------------
 * repalloc
 * ------------------------------------------------------------------ */

class Repalloc : public ::testing::Test
{
protected:
	HeapRecorder heap;
	ScopedSet	set{"resize", ALLOCSET_SMALL_SIZES};	/* chunk limit 1024 */
	ScopedSet	elsewhere{"elsewhere", ALLOCSET_SMALL_SIZES};

	static void Fill(void *p, Size n)
	{
		for (Size i = 0; i < n; i++)
			((unsigned char *) p)[i] = (unsigned char) (i * 7 + 1);
	}
	static bool Holds(const void *p, Size n)
	{
		for (Size i = 0; i < n; i++)
			if (((const unsigned char *) p)[i] != (unsigned char) (i * 7 + 1))
				return false;
		return true;
	}
};

TEST_F(Repalloc, ShrinkingKeepsTheChunk)
{
	for (Size size : {Size(100), Size(5000)})
	{
		void	   *p = MemoryContextAlloc(set, size);
		Size		space = GetMemoryChunkSpace(p);
		size_t		resizes = heap.resizes.size();

		EXPECT_EQ(repalloc(p, size / 2), p) << size;
		EXPECT_EQ(repalloc(p, 0), p) << size;
		EXPECT_EQ(GetMemoryChunkSpace(p), space) << size;
		EXPECT_EQ(heap.resizes.size(), resizes) << "no heap call for " << size;
		pfree(p);
	}
}

TEST_F(Repalloc, GrowingASmallChunkMovesItWithinItsOwnContext)
{
	void	   *p = MemoryContextAlloc(set, 20);	/* 32-byte chunk */

	/* within its class: same chunk */
	EXPECT_EQ(repalloc(p, 32), p);
	Fill(p, 32);

	CurrentContext current(elsewhere);
	void	   *q = repalloc(p, 200);

	EXPECT_NE(q, p);
	EXPECT_TRUE(Holds(q, 32));
	EXPECT_EQ(GetMemoryChunkContext(q), set.get());
	EXPECT_EQ(GetMemoryChunkSpace(q), 256 + ALLOCSET_CHUNKHDRSZ);
	/* the old chunk went to its free list */
	EXPECT_EQ(MemoryContextAlloc(set, 17), p);

	/* small to dedicated */
	EXPECT_EQ(repalloc(q, 256), q);
	Fill(q, 256);
	void	   *r = repalloc(q, 3000);

	EXPECT_TRUE(Holds(r, 256));
	EXPECT_EQ(GetMemoryChunkSpace(r), 3000 + ALLOCSET_CHUNKHDRSZ);
	EXPECT_EQ(GetMemoryChunkContext(r), set.get());
}

TEST_F(Repalloc, GrowingADedicatedChunkResizesItsBlock)
{
	void	   *p = MemoryContextAlloc(set, 2000);
	void	   *active = MemoryContextAlloc(set, 8);	/* keeps a small active block */

	Fill(p, 2000);
	void	   *q = repalloc(p, 100001);

	EXPECT_EQ(heap.resizes, (std::vector<Size>{100008 + ALLOCSET_BLOCKHDRSZ + ALLOCSET_CHUNKHDRSZ}));
	EXPECT_TRUE(Holds(q, 2000));
	EXPECT_EQ(GetMemoryChunkSpace(q), 100008 + ALLOCSET_CHUNKHDRSZ);

	/* the block is still linked: freeing it gives it back to the heap */
	int			releases = heap.releases;

	pfree(q);
	EXPECT_EQ(heap.releases, releases + 1);
	EXPECT_EQ(heap.LiveBlocksOf(set), 1);
	pfree(active);
}

/*
 * Requests at the very limit are accepted, and statistics print totals
 * beyond 4 GB in full.  The blocks come from reserved, untouched address
 * space, so nothing near 5 GB of memory is used.
 */
class ReservedHeap
{
public:
	ReservedHeap()
	{
		saved_ = alloc_set_block_hooks;
		alloc_set_block_hooks = {Allocate, Reallocate, Release};
	}
	~ReservedHeap() { alloc_set_block_hooks = saved_; }

private:
	static inline std::vector<std::pair<void *, Size>> mapped_;
	AllocSetBlockHooks saved_;

	static void *Allocate(Size size)
	{
		void	   *p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
							 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

		if (p == MAP_FAILED)
			return nullptr;
		mapped_.emplace_back(p, size);
		return p;
	}
	static void *Reallocate(void *, Size) { return nullptr; }
	static void Release(void *block)
	{
		for (auto it = mapped_.begin(); it != mapped_.end(); ++it)
			if (it->first == block)
			{
				munmap(it->first, it->second);
				mapped_.erase(it);
				return;
			}
		ADD_FAILURE() << "released a block it did not hand out";
	}
};

TEST(AllocFrontEnds, LargestRequestsAndStatisticsBeyond4GB)
{
	ReservedHeap reserved;
	ScopedSet	set("huge", ALLOCSET_DEFAULT_SIZES);

	for (int i = 0; i < 5; i++)
	{
		void	   *p = nullptr;
		CaughtError err = catch_error([&] { p = MemoryContextAlloc(set, MaxAllocRequest); });

		if (err.raised)
			GTEST_SKIP() << "cannot reserve 5 GB of address space here";
		EXPECT_EQ(GetMemoryChunkSpace(p), (Size) 0x40000000 + ALLOCSET_CHUNKHDRSZ);
	}
	/* 5 blocks of 0x40000000 bytes and the headers: above 4 GB */
	std::string total = std::to_string(5 * ((Size) 0x40000000 + ALLOCSET_BLOCKHDRSZ + ALLOCSET_CHUNKHDRSZ));

	EXPECT_EQ(StatsOf(set),
			  "huge: " + total + " total in 5 blocks; 0 free (0 chunks); " + total + " used\n");
}

}							/* namespace */
