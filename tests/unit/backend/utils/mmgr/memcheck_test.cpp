/*
 * memcheck_test.cpp
 *	  Memory checking of the allocation sets and the misuse it catches:
 *	  dedicated chunks freed and resized without walking the block list,
 *	  sentinels and clobbered free chunks found by MemoryContextCheck, the
 *	  sanitizer's reports of a use after pfree, the assertions on deleting
 *	  or resetting the wrong context, the allocation-failure countdown driven
 *	  through the error reporter, and the typed allocation helpers.
 */
#include "mmgr_testing.h"
#include "vq_test_death.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <map>

#include "port/vq_snprintf.h"

using namespace mmgr_testing;

namespace
{

/* ------------------------------------------------------------------
 * Dedicated chunks reach their block directly
 * ------------------------------------------------------------------ */

/*
 * Every block of a dedicated chunk in its own mapping, so that the headers of
 * chosen blocks can be made inaccessible: a free or resize that walked the
 * block list would fault on them.  Smaller blocks (of other contexts too)
 * come from the C library as usual.  Only one may exist at a time, and the
 * set it serves must be deleted before it.
 */
class GuardedHeap
{
public:
	GuardedHeap()
	{
		saved_ = alloc_set_block_hooks;
		alloc_set_block_hooks = {Allocate, Reallocate, Release};
	}
	~GuardedHeap()
	{
		for (auto &[block, length] : mapped_)
			mprotect(block, page_, PROT_READ | PROT_WRITE);
		alloc_set_block_hooks = saved_;
	}

	/* Make the first page (the header) of every block but the given ones inaccessible. */
	void GuardAllBut(std::initializer_list<void *> open)
	{
		for (auto &[block, length] : mapped_)
		{
			bool		keep = std::find(open.begin(), open.end(), block) != open.end();

			ASSERT_EQ(mprotect(block, page_, keep ? PROT_READ | PROT_WRITE : PROT_NONE), 0);
		}
	}
	void Unguard()
	{
		for (auto &[block, length] : mapped_)
			ASSERT_EQ(mprotect(block, page_, PROT_READ | PROT_WRITE), 0);
	}

private:
	static inline std::map<void *, Size> mapped_;
	static inline const Size page_ = (Size) sysconf(_SC_PAGESIZE);
	AllocSetBlockHooks saved_;

	static constexpr Size kMapped = 9000;	/* blocks this large are mapped */

	static Size Rounded(Size size) { return (size + page_ - 1) / page_ * page_; }
	static void *Allocate(Size size)
	{
		if (size < kMapped)
			return malloc(size);

		void	   *p = mmap(nullptr, Rounded(size), PROT_READ | PROT_WRITE,
							 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

		if (p == MAP_FAILED)
			return nullptr;
		mapped_[p] = Rounded(size);
		return p;
	}
	static void *Reallocate(void *block, Size size)
	{
		if (mapped_.count(block) == 0)
			return realloc(block, size);

		void	   *moved = Allocate(size);

		if (moved != nullptr)
		{
			memcpy(moved, block, Min(mapped_[block], size));
			Release(block);
		}
		return moved;
	}
	static void Release(void *block)
	{
		auto		it = mapped_.find(block);

		if (it == mapped_.end())
		{
			free(block);
			return;
		}
		munmap(block, it->second);
		mapped_.erase(it);
	}
};

/* The block of a dedicated chunk starts right before its chunk header. */
void *
BlockOf(void *chunk)
{
	return (char *) chunk - ALLOCSET_CHUNKHDRSZ - ALLOCSET_BLOCKHDRSZ;
}

TEST(DedicatedChunks, FreeAndResizeTouchOnlyTheBlockAndItsNeighbours)
{
	GuardedHeap heap;
	ScopedSet	set("dedicated", ALLOCSET_DEFAULT_SIZES);
	void	   *chunk[9];

	/*
	 * The first block heads the list and each later one goes right after
	 * it: the list is 0, 8, 7, ..., 1.
	 */
	for (void *&c : chunk)
		c = MemoryContextAlloc(set, 9000);

	/* 4 sits between 5 and 3 */
	heap.GuardAllBut({BlockOf(chunk[5]), BlockOf(chunk[4]), BlockOf(chunk[3])});
	pfree(chunk[4]);

	/* now 6 sits between 7 and 5 */
	heap.GuardAllBut({BlockOf(chunk[7]), BlockOf(chunk[6]), BlockOf(chunk[5])});
	memset(chunk[6], 'q', 9000);
	chunk[6] = repalloc(chunk[6], 50000);
	heap.Unguard();

	EXPECT_EQ(std::string((char *) chunk[6], 9000), std::string(9000, 'q'));
	EXPECT_EQ(GetMemoryChunkSpace(chunk[6]), 50000 + ALLOCSET_CHUNKHDRSZ);

	/* the list is intact: every remaining chunk can still be freed */
	for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
		pfree(chunk[i]);
	EXPECT_EQ(StatsOf(set), "dedicated: 0 total in 0 blocks; 0 free (0 chunks); 0 used\n");
}

/* ------------------------------------------------------------------
 * Memory checking: sentinels, clobbered free chunks, MemoryContextCheck
 * ------------------------------------------------------------------ */

/* The WARNINGs raised while fn runs (their server-log copies go nowhere). */
[[maybe_unused]] std::vector<std::string>
WarningsOf(const std::function<void()> &fn)
{
	static std::vector<std::string> *sink;
	std::vector<std::string> warnings;
	emit_log_hook_type saved = emit_log_hook;

	sink = &warnings;
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == WARNING)
			sink->push_back(edata->message);
	};
	CaptureStderr(fn);
	emit_log_hook = saved;
	return warnings;
}

/* Sentinels and clobbered chunks are checked where the sanitizer is not watching. */
#if defined(MEMORY_CONTEXT_CHECKING) && !defined(VQ_ASAN_POISONING)
#define PLAIN_CHECKING_BUILD 1

std::string
Format(const char *fmt, const void *a, const void *b = nullptr)
{
	char		text[256];

	vq_snprintf(text, sizeof(text), fmt, a, b);
	return text;
}
#endif

TEST(MemoryChecking, WritesPastARequestAreReported)
{
#ifndef PLAIN_CHECKING_BUILD
	GTEST_SKIP() << "sentinels are checked in assertion builds; the sanitizer reports the write itself";
#else
	ScopedSet	set("checked", ALLOCSET_DEFAULT_SIZES);
	char	   *small = (char *) MemoryContextAlloc(set, 100);
	char	   *big = (char *) MemoryContextAlloc(set, 9001);
	char	   *exact = (char *) MemoryContextAlloc(set, 64);	/* no room for a sentinel */

	EXPECT_TRUE(WarningsOf([&] { MemoryContextCheck(TopMemoryContext); }).empty());

	small[100] = 'x';
	big[9001] = 'x';
	exact[63] = 'x';			/* its last byte: no damage */

	/* small is the first chunk of the active block, which heads the list */
	const char *fmt = "problem in alloc set checked: detected write past chunk end in block %p, chunk %p";

	EXPECT_EQ(WarningsOf([&] { MemoryContextCheck(set); }),
			  (std::vector<std::string>{Format(fmt, BlockOf(small), small - ALLOCSET_CHUNKHDRSZ),
										Format(fmt, BlockOf(big), big - ALLOCSET_CHUNKHDRSZ)}));

	/* pfree and repalloc report it too, naming the set */
	EXPECT_EQ(WarningsOf([&] { pfree(small); }),
			  std::vector<std::string>{Format("detected write past chunk end in checked %p",
											  small - ALLOCSET_CHUNKHDRSZ)});
	EXPECT_EQ(WarningsOf([&] { big = (char *) repalloc(big, 20000); }),
			  std::vector<std::string>{Format("detected write past chunk end in checked %p",
											  big - ALLOCSET_CHUNKHDRSZ)});
	EXPECT_TRUE(WarningsOf([&] { pfree(exact); }).empty());

	/* a damaged chunk is freed all the same: it comes back next, intact */
	EXPECT_EQ((char *) MemoryContextAlloc(set, 100), small);
	EXPECT_TRUE(WarningsOf([&] { MemoryContextCheck(set); }).empty());
#endif
}

TEST(MemoryChecking, WritesIntoFreedChunksAreReported)
{
#ifndef PLAIN_CHECKING_BUILD
	GTEST_SKIP() << "free chunks are checked in assertion builds; the sanitizer reports the write itself";
#else
	ScopedSet	set("freed", ALLOCSET_SMALL_SIZES);
	unsigned char *p = (unsigned char *) MemoryContextAlloc(set, 200);

	MemoryContextAlloc(set, 10);
	pfree(p);

	/* freed memory is clobbered, so stale pointers read garbage at once */
	Size		clobbered = 0;

	for (int i = 0; i < 256; i++)
		clobbered += (p[i] == 0x7F);
	EXPECT_EQ(clobbered, 256u);
	EXPECT_TRUE(WarningsOf([&] { MemoryContextCheck(set); }).empty());

	p[17] = 0;
	EXPECT_EQ(WarningsOf([&] { MemoryContextCheck(set); }),
			  std::vector<std::string>{
				  Format("problem in alloc set freed: detected write to freed chunk in block %p, chunk %p",
						 p - ALLOCSET_CHUNKHDRSZ - ALLOCSET_BLOCKHDRSZ, p - ALLOCSET_CHUNKHDRSZ)});
	p[17] = 0x7F;
#endif
}

/*
 * A busy tree passes the check: carved leftovers, dedicated chunks, chunks
 * resized both ways, a reset keeper, freed chunks.  Runs in the sanitizer
 * build too, where the check reads poisoned memory on purpose.
 */
TEST(MemoryChecking, AHealthyTreePassesTheCheck)
{
#ifndef MEMORY_CONTEXT_CHECKING
	GTEST_SKIP() << "memory checking is off in this build";
#else
	ScopedSet	parent("parent", 1024, 1024, 8192);
	MemoryContext child = AllocSetContextCreate(parent, "child", ALLOCSET_DEFAULT_SIZES);
	std::vector<void *> live;

	for (Size size : {Size(1), Size(7), Size(8), Size(100), Size(512), Size(1000), Size(1024),
			Size(2000), Size(9000), Size(0)})
	{
		live.push_back(MemoryContextAlloc(parent, size));
		live.push_back(MemoryContextAlloc(child, size * 3));
	}
	for (size_t i = 0; i < live.size(); i += 3)
		pfree(live[i]);
	for (size_t i = 1; i < live.size(); i += 3)
		live[i] = repalloc(live[i], 3000);
	for (size_t i = 2; i < live.size(); i += 3)
		live[i] = repalloc(live[i], 1);
	MemoryContextReset(parent);
	pfree(MemoryContextAlloc(parent, 300));
	MemoryContextAlloc(parent, 40);

	EXPECT_TRUE(WarningsOf([&] { MemoryContextCheck(TopMemoryContext); }).empty());
#endif
}

/* ------------------------------------------------------------------
 * The sanitizer build reports a use after pfree
 * ------------------------------------------------------------------ */

TEST(MemoryPoisoningDeathTest, UseAfterPfreeAndWritePastARequest)
{
#ifndef VQ_ASAN_POISONING
	GTEST_SKIP() << "only the sanitizer build poisons free memory";
#else
	ScopedDeathTestStyle death_style("threadsafe");
	ScopedSet	set("poisoned", ALLOCSET_DEFAULT_SIZES);

	EXPECT_DEATH({
		char	   *p = (char *) MemoryContextAlloc(set, 100);

		pfree(p);
		*(volatile char *) (p + 10) = 'x';
	}, "use-after-poison");
	EXPECT_DEATH({
		char	   *p = (char *) MemoryContextAlloc(set, 100);

		*(volatile char *) (p + 100) = 'x';
	}, "use-after-poison");
	EXPECT_DEATH({
		char	   *p = (char *) MemoryContextAlloc(set, 100);

		/* the unused tail of the active block */
		(void) *(volatile char *) (p + 2000);
	}, "use-after-poison");
	/* A freed dedicated chunk's block is kept for reuse, poisoned, or given back to the heap. */
	EXPECT_DEATH({
		char	   *p = (char *) MemoryContextAlloc(set, 10000);

		pfree(p);
		(void) *(volatile char *) p;
	}, "use-after-poison|heap-use-after-free");
#endif
}

/* ------------------------------------------------------------------
 * Misuse caught by assertions
 * ------------------------------------------------------------------ */

TEST(MemoryContextMisuseDeathTest, AssertionsStopIt)
{
#ifndef USE_ASSERT_CHECKING
	GTEST_SKIP() << "assertions are off in this build";
#else
	ScopedDeathTestStyle death_style("threadsafe");

	alignas(16) static char zeroed[64];
	const struct
	{
		const char *what;
		std::function<void()> misuse;
	}			cases[] = {
		{"deleting the current context", [] {
			 SwitchToMemoryContext(AllocSetContextCreate(TopMemoryContext, "current",
														 ALLOCSET_SMALL_SIZES));
			 MemoryContextDelete(CurrentMemoryContext);
		 }},
		{"deleting an ancestor of the current context", [] {
			 MemoryContext parent = AllocSetContextCreate(TopMemoryContext, "parent",
														  ALLOCSET_SMALL_SIZES);

			 SwitchToMemoryContext(AllocSetContextCreate(parent, "child", ALLOCSET_SMALL_SIZES));
			 MemoryContextDelete(parent);
		 }},
		{"resetting TopMemoryContext", [] { MemoryContextReset(TopMemoryContext); }},
		{"pfree of memory that is no chunk", [] { pfree(zeroed + 32); }},
		{"pfree inside a chunk", [] {
			 char	   *p = (char *) palloc(64);

			 memset(p, 'a', 64);
			 pfree(p + 24);
		 }},
		{"pfree twice", [] {
			 MemoryContext fresh = AllocSetContextCreate(TopMemoryContext, "fresh",
														 ALLOCSET_SMALL_SIZES);
			 void	   *p = MemoryContextAlloc(fresh, 64);

			 pfree(p);
			 pfree(p);
		 }},
		{"repalloc of memory that is no chunk", [] { repalloc(zeroed + 32, 100); }},
	};
	for (const auto &c : cases)
		EXPECT_DEATH(c.misuse(), "TRAP: BadArgument") << c.what;
#endif
}

/* ------------------------------------------------------------------
 * The allocation-failure countdown
 * ------------------------------------------------------------------ */

#ifdef MEMORY_CONTEXT_CHECKING

/* Bytes of a context's chunks still handed out (everything but block headers). */
Size
HandedOut(MemoryContext context)
{
	std::string line = StatsOf(context);
	unsigned long total, freespace, used;
	long		blocks, chunks;
	const char *numbers = line.c_str() + strlen(context->name) + 2;

	if (sscanf(numbers, "%lu total in %ld blocks; %lu free (%ld chunks); %lu used",
			   &total, &blocks, &freespace, &chunks, &used) != 5)
		ADD_FAILURE() << line;
	return used - (Size) blocks * ALLOCSET_BLOCKHDRSZ;
}

/* What one run of a report under the countdown ended with. */
struct CountdownRun
{
	bool		failed = false;		/* the countdown reached zero */
	bool		raised = false;		/* an ERROR reached the recovery point */
	int			sqlerrcode = 0;
	std::string message;
};

CountdownRun
RunWithCountdown(long n, const std::function<void()> &report)
{
	CountdownRun run;
	MemoryContext saved = CurrentMemoryContext;

	alloc_set_fail_countdown = n;
	CaptureStderr([&] {
		VQ_TRY();
		{
			report();
		}
		VQ_CATCH();
		{
			/* stop counting before copying the report out */
			run.raised = true;
			run.failed = alloc_set_fail_countdown == 0;
			alloc_set_fail_countdown = 0;
			SwitchToMemoryContext(saved);

			ErrorData  *edata = CopyErrorData();

			FlushErrorState();
			run.sqlerrcode = edata->sqlerrcode;
			run.message = edata->message ? edata->message : "";
			FreeErrorData(edata);
		}
		VQ_END_TRY();
	});
	if (!run.raised)
		run.failed = alloc_set_fail_countdown == 0;
	alloc_set_fail_countdown = 0;
	return run;
}

#endif

TEST(AllocationCountdown, TheNthAllocationFailsOnce)
{
#ifndef MEMORY_CONTEXT_CHECKING
	GTEST_SKIP() << "the countdown exists in memory-checking builds only";
#else
	ScopedSet	set("countdown", ALLOCSET_DEFAULT_SIZES);
	std::vector<CaughtError> errors;

	alloc_set_fail_countdown = 3;
	for (Size size : {10, 20, 30, 40})
	{
		CaughtError err;

		CaptureStderr([&] { err = catch_error([&] { MemoryContextAlloc(set, size); }); });
		errors.push_back(err);
	}
	EXPECT_FALSE(errors[0].raised);
	EXPECT_FALSE(errors[1].raised);
	ASSERT_TRUE(errors[2].raised);
	EXPECT_EQ(errors[2].sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(errors[2].message, "out of memory");
	EXPECT_EQ(errors[2].detail, "Failed on request of size 30.");
	EXPECT_FALSE(errors[3].raised);
	EXPECT_EQ(alloc_set_fail_countdown, 0);
#endif
}

/*
 * The seam counts only while it is armed, but then every way of
 * allocating counts once: the inline front ends, a chunk grown by repalloc
 * (small or dedicated), a new context's record; shrinking allocates nothing.
 */
TEST(AllocationCountdown, EveryWayOfAllocatingCountsOnceWhileArmed)
{
#ifndef MEMORY_CONTEXT_CHECKING
	GTEST_SKIP() << "the countdown exists in memory-checking builds only";
#else
	ScopedSet	set("counted", ALLOCSET_SMALL_SIZES);
	MemoryContext saved = SwitchToMemoryContext(set);
	const struct
	{
		const char *what;
		std::function<void()> run;
		long		counted;
	}			cases[] = {
		{"palloc", [] { palloc(40); }, 1},
		{"palloc0 of a fixed size", [] { palloc0(16); }, 1},
		{"palloc0 of another size", [] { palloc0(300); }, 1},
		{"pstrdup", [] { pstrdup("counted"); }, 1},
		{"repalloc of a small chunk", [] { repalloc(palloc(8), 100); }, 2},
		{"repalloc of a dedicated chunk", [] { repalloc(palloc(5000), 9000); }, 2},
		{"repalloc to a smaller size", [] { repalloc(palloc(100), 10); }, 1},
		{"a new context",
		 [] { MemoryContextDelete(AllocSetContextCreate(TopMemoryContext, "x", ALLOCSET_SMALL_SIZES)); },
		 1},
	};
	for (const auto &c : cases)
	{
		alloc_set_fail_countdown = 100;
		c.run();
		EXPECT_EQ(100 - alloc_set_fail_countdown, c.counted) << c.what;
		alloc_set_fail_countdown = 0;
		c.run();
		EXPECT_EQ(alloc_set_fail_countdown, 0) << c.what << " counted while disarmed";
	}
	SwitchToMemoryContext(saved);
#endif
}

/*
 * Every allocation the error reporter makes while building and emitting a
 * report is made to fail in turn: each run must end in a clean "out of
 * memory" at the recovery point, with nothing left allocated, until the
 * countdown outlasts the report.
 */
TEST(AllocationCountdown, EveryAllocationOfTheErrorReporterFailsCleanly)
{
#ifndef MEMORY_CONTEXT_CHECKING
	GTEST_SKIP() << "the countdown exists in memory-checking builds only";
#else
	ScopedSet	set("reporting", ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(set);
	const struct
	{
		const char *what;
		int			elevel;
		std::function<void()> report;
	}			reports[] = {
		{"LOG", LOG, [] {
			 ereport(LOG, (errcode(ERRCODE_WARNING), errmsg("report number %d of %s", 1, "many"),
						   errdetail("Detail text %s.", "here"), errhint("A hint.")));
		 }},
		{"ERROR", ERROR, [] {
			 ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero in %s", "test"),
							 errdetail("Detail text %s.", "here")));
		 }},
		{"elog WARNING", WARNING, [] { elog(WARNING, "plain warning %d", 42); }},
	};
	for (const auto &r : reports)
	{
		SCOPED_TRACE(r.what);
		long		n;

		for (n = 1; n < 1000; n++)
		{
			CountdownRun run = RunWithCountdown(n, r.report);

			ASSERT_EQ(HandedOut(ErrorContext), 0u) << "after failing allocation " << n;
			ASSERT_EQ(HandedOut(set), 0u) << "after failing allocation " << n;
			if (!run.failed)
			{
				/* the report went through as it does without the countdown */
				EXPECT_EQ(run.raised, r.elevel >= ERROR);
				if (run.raised)
				{
					EXPECT_EQ(run.sqlerrcode, ERRCODE_DIVISION_BY_ZERO);
				}
				break;
			}
			ASSERT_TRUE(run.raised) << "allocation " << n << " failed without an error";
			EXPECT_EQ(run.sqlerrcode, ERRCODE_OUT_OF_MEMORY) << n;
			EXPECT_EQ(run.message, "out of memory") << n;
		}
		EXPECT_GT(n, 1) << "the report allocated nothing";
		EXPECT_LT(n, 1000);
		EXPECT_TRUE(WarningsOf([&] { MemoryContextCheck(TopMemoryContext); }).empty());
	}
	SwitchToMemoryContext(saved);
#endif
}

/* ------------------------------------------------------------------
 * Typed allocation helpers
 * ------------------------------------------------------------------ */

struct Pair
{
	int64		key;
	int32		value;
};

TEST_F(ContextTest, TypedHelpersSizeAndClear)
{
	Pair	   *one = palloc0_object<Pair>();
	Pair	   *many = palloc0_array<Pair>(100);
	int32	   *raw = palloc_array<int32>(5);

	EXPECT_EQ(one->key, 0);
	EXPECT_GE(GetMemoryChunkSpace(many) - ALLOCSET_CHUNKHDRSZ, 100 * sizeof(Pair));
	Size		nonzero = 0;

	for (int i = 0; i < 100; i++)
		nonzero += (many[i].key != 0 || many[i].value != 0);
	EXPECT_EQ(nonzero, 0u);
	EXPECT_EQ(GetMemoryChunkContext(raw), context_);
	EXPECT_EQ((uintptr_t) palloc_object<double>() % alignof(double), 0u);

	/* a count whose size overflows is refused like any oversized request */
	for (Size n : {SIZE_MAX / 4, SIZE_MAX / sizeof(Pair) + 1, (Size) MaxAllocRequest / sizeof(Pair) + 1})
	{
		CaughtError err = catch_error([&] { palloc_array<Pair>(n); });
		CaughtError err0 = catch_error([&] { palloc0_array<Pair>(n); });

		ASSERT_TRUE(err.raised) << n;
		ASSERT_TRUE(err0.raised) << n;
		EXPECT_EQ(err.message.rfind("invalid memory alloc request size ", 0), 0u) << err.message;
		EXPECT_EQ(err.funcname, "palloc");
		EXPECT_EQ(err0.funcname, "palloc0");
	}
}

}							/* namespace */
