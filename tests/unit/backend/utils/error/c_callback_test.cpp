/*
 * c_callback_test.cpp
 *	  Tests of CallbackBoundary: an ERROR raised in a callback that the C
 *	  library's qsort_r calls is kept at the boundary, the library is told
 *	  to stop, and our side re-raises the report once qsort_r has returned.
 */
#include "error_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "utils/c_callback.h"

using namespace error_test;

namespace
{
using CallbackBoundaryTest = ErrorTest;

/* What the comparator sees: its boundary and the value it refuses. */
struct SortState
{
	vq::CallbackBoundary *boundary;
	int			refused;
	int			calls_after_failure = 0;
};

int
compare_ints(const void *a, const void *b, void *arg)
{
	SortState  *state = static_cast<SortState *>(arg);

	if (state->boundary->failed())
		state->calls_after_failure++;
	return state->boundary->run(0, [&] {
		const int	x = *static_cast<const int *>(a);
		const int	y = *static_cast<const int *>(b);

		if (x == state->refused || y == state->refused)
			ereport(ERROR,
					(errcode(ERRCODE_DATA_EXCEPTION),
					 errmsg("cannot compare %d", state->refused),
					 errdetail("refused by the comparator")));
		return (x > y) - (x < y);
	});
}

TEST_F(CallbackBoundaryTest, ErrorIsKeptAndRaisedAfterTheLibraryReturns)
{
	int			values[64];

	std::iota(std::begin(values), std::end(values), 0);
	std::reverse(std::begin(values), std::end(values));

	/* without an error the boundary is invisible */
	{
		vq::CallbackBoundary boundary;
		SortState	state{&boundary, -1};

		qsort_r(values, 64, sizeof(int), compare_ints, &state);
		EXPECT_FALSE(boundary.failed());
		boundary.rethrow_if_failed();
		EXPECT_TRUE(std::is_sorted(std::begin(values), std::end(values)));
	}

	bool		returned_from_library = false;
	int			calls_after_failure = -1;
	auto		caught = catch_error([&] {
		vq::CallbackBoundary boundary;
		SortState	state{&boundary, 17};

		qsort_r(values, 64, sizeof(int), compare_ints, &state);
		returned_from_library = true;
		calls_after_failure = state.calls_after_failure;

		/* the report is kept whole, outside ErrorContext */
		EXPECT_TRUE(boundary.failed());
		ASSERT_NE(boundary.report(), nullptr);
		EXPECT_EQ(GetMemoryChunkContext(const_cast<ErrorData *>(boundary.report())), test_context);
		EXPECT_STREQ(boundary.report()->message, "cannot compare 17");
		EXPECT_EQ(CurrentMemoryContext, test_context) << "the caller's context is back";
		boundary.rethrow_if_failed();
		ADD_FAILURE() << "rethrow_if_failed returned";
	});

	EXPECT_TRUE(returned_from_library) << "the ERROR must not unwind through qsort_r";
	EXPECT_GE(calls_after_failure, 0);
	ASSERT_TRUE(caught.has_value());
	EXPECT_EQ(caught->elevel, ERROR);
	EXPECT_EQ(caught->sqlstate, "22000");
	EXPECT_EQ(caught->message, "cannot compare 17");
	EXPECT_EQ(caught->detail, "refused by the comparator");
	EXPECT_EQ(caught->funcname, "operator()");
	EXPECT_TRUE(captured.empty()) << "a kept report is not emitted at the boundary";
}

/* Block hooks that refuse every new block while armed. */
bool		refuse_blocks = false;
AllocSetBlockHooks saved_hooks;

void *
refusing_allocate(Size size)
{
	return refuse_blocks ? nullptr : saved_hooks.allocate(size);
}

void *
refusing_reallocate(void *block, Size size)
{
	return refuse_blocks ? nullptr : saved_hooks.reallocate(block, size);
}

TEST_F(CallbackBoundaryTest, NoMemoryToKeepTheReportStillReportsOutOfMemory)
{
	/* a context with no block yet: copying the report into it needs the heap */
	MemoryContext empty = AllocSetContextCreate(test_context, "boundary", ALLOCSET_DEFAULT_SIZES);
	MemoryContext saved = SwitchToMemoryContext(empty);
	auto		caught = catch_error([&] {
		vq::CallbackBoundary boundary;

		saved_hooks = alloc_set_block_hooks;
		alloc_set_block_hooks = {refusing_allocate, refusing_reallocate, saved_hooks.release};
		refuse_blocks = true;

		testing::internal::CaptureStderr();	/* the memory statistics of the failure */

		const int	result = boundary.run(-1, [] {
			elog(ERROR, "the callback failed");
			return 0;
		});

		refuse_blocks = false;
		alloc_set_block_hooks = saved_hooks;
		testing::internal::GetCapturedStderr();
		EXPECT_EQ(result, -1);
		boundary.rethrow_if_failed();
	});

	SwitchToMemoryContext(saved);
	ASSERT_TRUE(caught.has_value());
	EXPECT_EQ(caught->sqlstate, "53200");
	EXPECT_EQ(caught->message, "out of memory");
	MemoryContextDelete(empty);
}
}
