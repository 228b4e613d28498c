/*
 * aset_test.cpp
 *	  Allocation sets: size classes and chunk limits, free-list reuse, the
 *	  carving of leftover space, block growth, the keeper block, dedicated
 *	  chunks, the given-back blocks kept for reuse, statistics lines, and
 *	  the out-of-memory paths (driven through a heap that refuses requests).
 */
#include "mmgr_testing.h"

#include <bit>
#include <memory>

#include "port/vq_snprintf.h"
#include "utils/kept_blocks.h"

using namespace mmgr_testing;

namespace
{

/* A dedicated block holds the rounded request and both headers. */
constexpr Size kBothHeaders = ALLOCSET_BLOCKHDRSZ + ALLOCSET_CHUNKHDRSZ;

/*
 * What is left of a 1024-byte block after one 512-byte chunk, and the chunks
 * it is cut into when the block is given up (largest fitting class first,
 * each with its header; less than 8 bytes plus a header is abandoned):
 * 456 = (256 + 16) + (128 + 16) + (16 + 16) + 8, or with the checking
 * header 448 = (256 + 24) + (128 + 24) + 16.
 */
constexpr Size kLeftAfter512 = 1024 - kBothHeaders - 512;
#ifdef MEMORY_CONTEXT_CHECKING
const std::vector<Size> kLeftoversAfter512 = {256, 128};
#else
const std::vector<Size> kLeftoversAfter512 = {256, 128, 16};
#endif

/* A statistics line from its numbers. */
std::string
StatsLine(const char *name, Size total, long blocks, Size freespace, long chunks)
{
	char		line[256];

	vq_snprintf(line, sizeof(line), "%s: %lu total in %ld blocks; %lu free (%ld chunks); %lu used\n",
				name, total, blocks, freespace, chunks, total - freespace);
	return line;
}

TEST(AllocSetSizeClasses, EveryPooledRequestGetsTheNextPowerOfTwo)
{
	ScopedSet	set("classes", ALLOCSET_DEFAULT_SIZES);

	/* a few anchors: 8 or less is the 8-byte class, 8192 the largest */
	const struct
	{
		Size		request;
		Size		chunk;
	}			anchors[] = {
		{0, 8}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1024, 1024},
		{1025, 2048}, {4097, 8192}, {8192, 8192},
	};
	for (const auto &a : anchors)
	{
		void	   *p = MemoryContextAlloc(set, a.request);

		EXPECT_EQ(GetMemoryChunkSpace(p), a.chunk + ALLOCSET_CHUNKHDRSZ) << a.request;
		pfree(p);
	}

	/* and every request up to the chunk limit */
	for (Size s = 0; s <= 8192; s++)
	{
		void	   *p = MemoryContextAlloc(set, s);
		Size		expected = std::max<Size>(8, std::bit_ceil(s)) + ALLOCSET_CHUNKHDRSZ;

		ASSERT_EQ(GetMemoryChunkSpace(p), expected) << s;
		pfree(p);
	}
}

TEST(AllocSetSizeClasses, ChunkLimitFollowsTheMaximumBlockSize)
{
	const struct
	{
		const char *preset;
		Size		minsize, initsize, maxsize;
		Size		limit;
	}			cases[] = {
		{"default", ALLOCSET_DEFAULT_SIZES, 8192},
		{"small", ALLOCSET_SMALL_SIZES, 1024},
		{"small start, large growth", ALLOCSET_START_SMALL_SIZES, 8192},
		{"root", 0, 8192, 8192, 1024},
		{"error", 8192, 8192, 8192, 1024},
		{"transaction abort", 32768, 32768, 32768, 4096},
		{"tiny sizes raised to 1024", 0, 100, 100, 128},
		{"maximum below initial", 0, 16384, 1000, 2048},
	};
	for (const auto &c : cases)
	{
		HeapRecorder heap;
		ScopedSet	set(c.preset, c.minsize, c.initsize, c.maxsize);
		void	   *pooled = MemoryContextAlloc(set, c.limit);
		size_t		before = heap.requests.size();
		void	   *dedicated = MemoryContextAlloc(set, c.limit + 1);
		Size		rounded = MAXALIGN(c.limit + 1);

		EXPECT_EQ(GetMemoryChunkSpace(pooled), c.limit + ALLOCSET_CHUNKHDRSZ) << c.preset;
		EXPECT_EQ(GetMemoryChunkSpace(dedicated), rounded + ALLOCSET_CHUNKHDRSZ) << c.preset;
		ASSERT_EQ(heap.requests.size(), before + 1) << c.preset;
		EXPECT_EQ(heap.requests.back(), rounded + kBothHeaders) << c.preset;
	}
}

TEST(AllocSetFreeLists, FreedChunksComeBackLastInFirstOut)
{
	ScopedSet	set("reuse", ALLOCSET_DEFAULT_SIZES);
	void	   *a = MemoryContextAlloc(set, 64);
	void	   *b = MemoryContextAlloc(set, 50);

	pfree(a);
	pfree(b);
	EXPECT_NE(MemoryContextAlloc(set, 32), a) << "another class takes no free chunk";
	EXPECT_EQ(MemoryContextAlloc(set, 33), b);
	EXPECT_EQ(MemoryContextAlloc(set, 64), a);
}

/* A set with 1024-byte first blocks, whose blocks the tests can watch. */
class SmallSet : public ::testing::Test
{
protected:
	HeapRecorder heap;
	ScopedSet	set{"small", ALLOCSET_SMALL_SIZES};
};

TEST_F(SmallSet, LeftoverSpaceIsCarvedIntoTheLargestFittingChunks)
{
	char	   *first = (char *) MemoryContextAlloc(set, 512);

	MemoryContextAlloc(set, 1024);		/* needs a new block */
	EXPECT_EQ(heap.requests, (std::vector<Size>{1024, 2048}));
	EXPECT_EQ(StatsOf(set),
			  StatsLine("small", 3072, 2, kLeftAfter512 + (2048 - kBothHeaders - 1024),
						(long) kLeftoversAfter512.size()));

	/* the leftovers follow the first chunk in the first block */
	char	   *expected = first + 512 + ALLOCSET_CHUNKHDRSZ;

	for (Size chunk : kLeftoversAfter512)
	{
		EXPECT_EQ(MemoryContextAlloc(set, chunk), expected) << chunk;
		expected += chunk + ALLOCSET_CHUNKHDRSZ;
	}
	EXPECT_EQ(heap.requests.size(), 2u);
}

TEST_F(SmallSet, DedicatedChunksHaveTheirOwnBlockAndLeaveTheActiveOne)
{
	char	   *before = (char *) MemoryContextAlloc(set, 100);
	void	   *big = MemoryContextAlloc(set, 1025);

	EXPECT_EQ(heap.requests, (std::vector<Size>{1024, 1032 + kBothHeaders}));
	EXPECT_EQ(GetMemoryChunkSpace(big), 1032 + ALLOCSET_CHUNKHDRSZ);

	/* the active block still serves small chunks, right after the last */
	EXPECT_EQ(MemoryContextAlloc(set, 100), before + 128 + ALLOCSET_CHUNKHDRSZ);

	pfree(big);
	EXPECT_EQ(heap.releases, 1) << "a dedicated block goes back at once";
	EXPECT_EQ(heap.LiveBlocksOf(set), 1);
}

TEST_F(SmallSet, FreeingAChunkNotOfThisSetIsAnError)
{
	MemoryContextAlloc(set, 3000);

	/*
	 * A forged chunk that claims the set and a dedicated size, after room
	 * for a block header: first with no block header, then with one that
	 * names the set but is not on its list.
	 */
	constexpr Size kSize = 4000;

	for (bool forged_block : {false, true})
	{
		SCOPED_TRACE(forged_block ? "forged block header" : "no block header");
		std::vector<char> storage(kBothHeaders + kSize + 8, 0);
		char	   *base = (char *) MAXALIGN(storage.data());
		char	   *data = base + kBothHeaders;
		auto	   *header = (StandardChunkHeader *) (data - STANDARDCHUNKHEADERSIZE);

		header->context = set;
		header->size = kSize;
		if (forged_block)
		{
			/* set, prev, next, free and end pointers, as a dedicated block has them */
			void	   *words[5] = {set.get(), nullptr, nullptr, data + kSize, data + kSize};

			memcpy(base, words, sizeof(words));
		}

		char		expected[128];

		vq_snprintf(expected, sizeof(expected), "could not find block containing chunk %p",
					(void *) (data - ALLOCSET_CHUNKHDRSZ));

		CaughtError on_free = catch_error([&] { pfree(data); });
		CaughtError on_resize = catch_error([&] { repalloc(data, 8000); });

		for (const CaughtError &err : {on_free, on_resize})
		{
			ASSERT_TRUE(err.raised);
			EXPECT_EQ(err.message, expected);
		}
		EXPECT_EQ(heap.LiveBlocksOf(set), 1);
	}
}

TEST(AllocSetBlocks, SizesDoubleUpToTheMaximum)
{
	HeapRecorder heap;
	ScopedSet	set("growth", 0, 8192, 65536);

	/* 4096-byte chunks: 1, 3, 7 and 15 fit in blocks of 8, 16, 32 and 64 kB */
	for (int i = 0; i < 1 + 3 + 7 + 15 + 1; i++)
		MemoryContextAlloc(set, 4096);
	EXPECT_EQ(heap.requests, (std::vector<Size>{8192, 16384, 32768, 65536, 65536}));
}

TEST(AllocSetBlocks, KeeperSurvivesResetAndGrowthStartsOver)
{
	HeapRecorder heap;
	ScopedSet	set("keeper", ALLOCSET_DEFAULT_SIZES);
	void	   *first = MemoryContextAlloc(set, 4096);

	MemoryContextAlloc(set, 4096);		/* second block, 16 kB */
	MemoryContextAlloc(set, 20000);		/* dedicated */
	EXPECT_EQ(heap.requests, (std::vector<Size>{8192, 16384, 20000 + kBothHeaders}));
	EXPECT_EQ(heap.LiveBlocksOf(set), 3);

	MemoryContextReset(set);
	EXPECT_EQ(heap.LiveBlocksOf(set), 1);
	EXPECT_TRUE(MemoryContextIsEmpty(set));
	EXPECT_EQ(StatsOf(set), StatsLine("keeper", 8192, 1, 8192 - ALLOCSET_BLOCKHDRSZ, 0));

	/* the keeper's space is used again before any new block ... */
	EXPECT_EQ(MemoryContextAlloc(set, 4096), first);
	EXPECT_EQ(heap.requests.size(), 3u);
	/* ... and the next block has the initial size again */
	MemoryContextAlloc(set, 4096);
	EXPECT_EQ(heap.requests.back(), 8192u);
}

TEST(AllocSetBlocks, GivenBackBlocksAreKeptForTheNextSetWhileTheHooksAreTheHeaps)
{
	AllocSetReleaseKeptBlocks();
	ASSERT_EQ(AllocSetKeptBlocks(), 0);

	/* A set's first block, and a dedicated block, come back to the next set that asks for their size. */
	struct Case
	{
		Size		initsize;
		Size		request;
	};
	const Case	cases[] = {{ALLOCSET_DEFAULT_INITSIZE, 100}, {ALLOCSET_SMALL_INITSIZE, 100}, {8192, 9000}};

	for (const Case &c : cases)
	{
		void	   *first;

		AllocSetReleaseKeptBlocks();

		{
			ScopedSet	set("kept", 0, c.initsize, ALLOCSET_DEFAULT_MAXSIZE);

			first = MemoryContextAlloc(set, c.request);
		}
		EXPECT_EQ(AllocSetKeptBlocks(), 1) << c.request;

		ScopedSet	again("kept again", 0, c.initsize, ALLOCSET_DEFAULT_MAXSIZE);

		EXPECT_EQ(MemoryContextAlloc(again, c.request), first) << c.request;
		EXPECT_EQ(AllocSetKeptBlocks(), 0) << c.request;
	}

	/* A block above 16 kB goes back to the heap. */
	AllocSetReleaseKeptBlocks();
	{
		ScopedSet	set("big", ALLOCSET_DEFAULT_SIZES);

		MemoryContextAlloc(set, 20000);
	}
	EXPECT_EQ(AllocSetKeptBlocks(), 0);

	/* At most ten are kept. */
	{
		std::vector<std::unique_ptr<ScopedSet>> sets;

		for (int i = 0; i < 12; i++)
		{
			sets.push_back(std::make_unique<ScopedSet>("many", ALLOCSET_DEFAULT_SIZES));
			MemoryContextAlloc(*sets.back(), 100);
		}
	}
	EXPECT_EQ(AllocSetKeptBlocks(), 10);

	/* Replaced hooks see every block: nothing is taken from or given to the kept ones. */
	{
		HeapRecorder heap;

		{
			ScopedSet	set("recorded", ALLOCSET_DEFAULT_SIZES);

			MemoryContextAlloc(set, 100);
			EXPECT_EQ(heap.requests, (std::vector<Size>{ALLOCSET_DEFAULT_INITSIZE}));
		}
		EXPECT_EQ(heap.releases, 1);
		EXPECT_EQ(AllocSetKeptBlocks(), 10);
	}

	AllocSetReleaseKeptBlocks();
	EXPECT_EQ(AllocSetKeptBlocks(), 0);
}

TEST(AllocSetBlocks, AnOversizedFirstBlockIsNoKeeper)
{
	HeapRecorder heap;
	ScopedSet	set("oversized", ALLOCSET_SMALL_SIZES);

	MemoryContextAlloc(set, 1024);		/* 1024 and the headers do not fit in 1024 */
	EXPECT_EQ(heap.requests, (std::vector<Size>{2048}));
	MemoryContextReset(set);
	EXPECT_EQ(heap.LiveBlocksOf(set), 0);
	EXPECT_EQ(StatsOf(set), "oversized: 0 total in 0 blocks; 0 free (0 chunks); 0 used\n");
}

TEST(AllocSetBlocks, MinimumSizeAboveTheHeadersMakesAKeeperAtCreation)
{
	const struct
	{
		Size		minsize;
		Size		keeper;		/* 0: none */
	}			cases[] = {
		{0, 0}, {kBothHeaders, 0}, {kBothHeaders + 1, kBothHeaders + 8},
		{8192, 8192}, {10001, 10008},
	};
	for (const auto &c : cases)
	{
		HeapRecorder heap;
		ScopedSet	set("min", c.minsize, 8192, 8192 * 4);

		if (c.keeper == 0)
		{
			EXPECT_TRUE(heap.requests.empty()) << c.minsize;
			continue;
		}
		EXPECT_EQ(heap.requests, (std::vector<Size>{c.keeper})) << c.minsize;

		/* it survives a reset after use, and delete gives it back */
		MemoryContextAlloc(set, 8);
		MemoryContextReset(set);
		EXPECT_EQ(heap.LiveBlocksOf(set), 1) << c.minsize;
		EXPECT_EQ(heap.releases, 0) << c.minsize;
	}
}

TEST(AllocSetEmptiness, UsedSetsStayNonEmptyUntilReset)
{
	ScopedSet	set("empty", ALLOCSET_SMALL_SIZES);

	EXPECT_TRUE(MemoryContextIsEmpty(set));
	pfree(MemoryContextAlloc(set, 10));
	EXPECT_FALSE(MemoryContextIsEmpty(set)) << "all chunks freed is not empty";
	MemoryContextReset(set);
	EXPECT_TRUE(MemoryContextIsEmpty(set));
}

TEST(AllocSetStats, LinesForATreeIndentedByDepth)
{
	ScopedSet	parent("parent", ALLOCSET_SMALL_SIZES);
	MemoryContext unused = AllocSetContextCreate(parent, "unused", ALLOCSET_SMALL_SIZES);
	MemoryContext used = AllocSetContextCreate(parent, "used", 8192, 8192, 8192);
	MemoryContext deep = AllocSetContextCreate(used, "deep", ALLOCSET_SMALL_SIZES);

	(void) unused;
	void	   *freed = MemoryContextAlloc(used, 100);		/* 128-byte chunk */

	MemoryContextAlloc(used, 30);						/* 32-byte chunk */
	pfree(freed);
	MemoryContextAlloc(deep, 2000);						/* dedicated */

	/* used: the freed 128-byte chunk counts as free, with its header */
	constexpr Size deep_block = 2000 + kBothHeaders;

	EXPECT_EQ(StatsOf(parent),
			  StatsLine("parent", 0, 0, 0, 0) +
			  "  " + StatsLine("used", 8192, 1, 8192 - ALLOCSET_BLOCKHDRSZ - (32 + ALLOCSET_CHUNKHDRSZ), 1) +
			  "    " + StatsLine("deep", deep_block, 1, 0, 0) +
			  "  " + StatsLine("unused", 0, 0, 0, 0));
}

/* ------------------------------------------------------------------
 * Out of memory
 * ------------------------------------------------------------------ */

/* The error expected when the heap refuses, and the tree dumped before it. */
void
ExpectOutOfMemory(const CaughtError &err, const std::string &stderr_text, const char *detail,
				  const char *set_line)
{
	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.elevel, ERROR);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_STREQ(unpack_sql_state(err.sqlerrcode), "53200");
	EXPECT_EQ(err.message, "out of memory");
	EXPECT_EQ(err.detail, detail);

	EXPECT_EQ(stderr_text.rfind("TopMemoryContext: ", 0), 0u) << stderr_text;
	EXPECT_NE(stderr_text.find(std::string("\n  ") + set_line), std::string::npos) << stderr_text;
}

TEST(AllocSetOutOfMemory, EveryHeapRequestReportsTheRequestedSize)
{
	struct Case
	{
		const char *what;
		Size		first;		/* allocated before the heap refuses; 0: none */
		std::function<void(MemoryContext, void *)> call;
		const char *detail;
	};
	const Case cases[] = {
		{"block for a small chunk", 0,
		 [](MemoryContext c, void *) { MemoryContextAlloc(c, 100); },
		 "Failed on request of size 100."},
		{"dedicated block", 0,
		 [](MemoryContext c, void *) { MemoryContextAlloc(c, 10000); },
		 "Failed on request of size 10000."},
		{"resize of a dedicated block", 9000,
		 [](MemoryContext, void *p) { repalloc(p, 12345); },
		 "Failed on request of size 12345."},
		{"small chunk grown into a dedicated one", 100,
		 [](MemoryContext, void *p) { repalloc(p, 9001); },
		 "Failed on request of size 9001."},
	};
	for (const Case &c : cases)
	{
		HeapRecorder heap;
		ScopedSet	set("oom", ALLOCSET_DEFAULT_SIZES);
		void	   *first = nullptr;

		if (c.first != 0)
		{
			first = MemoryContextAlloc(set, c.first);
			memset(first, 'x', c.first);
		}
		heap.FailAll();

		CaughtError err;
		std::string text = CaptureStderr([&] { err = catch_error([&] { c.call(set, first); }); });

		SCOPED_TRACE(c.what);
		ExpectOutOfMemory(err, text, c.detail, "oom: ");

		/* the set is consistent and usable once the heap recovers */
		heap.FailNone();
		if (first != nullptr)
		{
			EXPECT_EQ(std::string((char *) first, c.first), std::string(c.first, 'x'));
		}
		void	   *p = MemoryContextAlloc(set, 50);

		EXPECT_TRUE(MemoryContextContains(set, p));
	}
}

TEST(AllocSetOutOfMemory, LeftoversCarvedBeforeAFailureStayUsable)
{
	HeapRecorder heap;
	ScopedSet	set("carved", ALLOCSET_SMALL_SIZES);
	char	   *first = (char *) MemoryContextAlloc(set, 512);

	heap.FailAll();
	CaughtError err;
	std::string text = CaptureStderr([&] {
		err = catch_error([&] { MemoryContextAlloc(set, 1024); });
	});

	/* the dump already shows the carved chunks on the free lists */
	ExpectOutOfMemory(err, text, "Failed on request of size 1024.",
					  StatsLine("carved", 1024, 1, kLeftAfter512,
								(long) kLeftoversAfter512.size()).c_str());

	size_t		requests = heap.requests.size();

	EXPECT_EQ(MemoryContextAlloc(set, 256), first + 512 + ALLOCSET_CHUNKHDRSZ);
	EXPECT_EQ(heap.requests.size(), requests);
}

TEST(AllocSetOutOfMemory, CreationFailureLeavesTheEmptySetInTheTree)
{
	HeapRecorder heap;
	ScopedSet	parent("parent", ALLOCSET_SMALL_SIZES);

	heap.FailAll();
	CaughtError err;
	std::string text = CaptureStderr([&] {
		err = catch_error([&] { AllocSetContextCreate(parent, "doomed", 8192, 8192, 8192); });
	});

	ExpectOutOfMemory(err, text, "Failed while creating memory context \"doomed\".",
					  "parent: ");
	ASSERT_EQ(ChildNames(parent), (std::vector<std::string>{"doomed"}));

	MemoryContext doomed = parent.get()->firstchild;

	EXPECT_EQ(StatsOf(doomed), "doomed: 0 total in 0 blocks; 0 free (0 chunks); 0 used\n");
	heap.FailNone();
	EXPECT_TRUE(MemoryContextContains(doomed, MemoryContextAlloc(doomed, 10)));
}

/*
 * A refused block above 1 MB is asked for again at half the size, down to
 * 1 MB; a block of 1 MB or less is not retried.
 */
TEST(AllocSetOutOfMemory, BlockRequestsAreRetriedAtHalfSizeDownToOneMegabyte)
{
	constexpr Size MB = 1024 * 1024;
	const struct
	{
		Size		initsize;
		Size		largest_granted;	/* 0: refuse everything */
		std::vector<Size> requests;
		bool		fails;
	}			cases[] = {
		{4 * MB, 0, {4 * MB, 2 * MB, 1 * MB}, true},
		{4 * MB, 2 * MB, {4 * MB, 2 * MB}, false},
		{3 * MB, 0, {3 * MB, 3 * MB / 2, 3 * MB / 4}, true},
		{1 * MB, 0, {1 * MB}, true},
		{8192, 0, {8192}, true},
	};
	for (const auto &c : cases)
	{
		HeapRecorder heap;
		ScopedSet	set("retry", 0, c.initsize, 8 * MB);
		Size		largest = c.largest_granted;

		heap.fail_when = [largest](Size size) { return size > largest; };

		CaughtError err;

		CaptureStderr([&] { err = catch_error([&] { MemoryContextAlloc(set, 64); }); });
		EXPECT_EQ(heap.requests, c.requests) << c.initsize;
		EXPECT_EQ(err.raised, c.fails) << c.initsize;
		if (err.raised)
		{
			EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
		}
		else
		{
			EXPECT_EQ(StatsOf(set).rfind("retry: 2097152 total in 1 blocks;", 0), 0u);
		}
	}
}

}							/* namespace */
