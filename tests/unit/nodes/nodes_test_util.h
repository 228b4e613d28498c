/*
 * nodes_test_util.h
 *	  Small helpers shared by the container tests: a fixture that gives each
 *	  test its own memory context, and a way to run code that is expected to
 *	  raise ERROR and read back what it reported.
 */
#ifndef VQ_TEST_NODES_UTIL_H
#define VQ_TEST_NODES_UTIL_H

/* gtest first: c.h defines Max and Min as macros. */
#include <gtest/gtest.h>

#include "vortaq.h"

#include <optional>
#include <string>

#include "utils/memutils.h"

/* Every test allocates in a context of its own, deleted when it ends. */
class ContextTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		context_ = AllocSetContextCreate(TopMemoryContext, "container test",
										 ALLOCSET_DEFAULT_SIZES);
		saved_ = SwitchToMemoryContext(context_);
	}
	void TearDown() override
	{
		SwitchToMemoryContext(saved_);
		MemoryContextDelete(context_);
	}

	MemoryContext context_ = nullptr;
	MemoryContext saved_ = nullptr;
};

/* What an ERROR left behind: its message and SQLSTATE. */
struct CaughtError
{
	std::string message;
	int			sqlerrcode;
};

/*
 * Run f inside a recovery point.  Returns the report when f raised ERROR,
 * nothing when it returned normally.
 */
template <class F>
std::optional<CaughtError>
CatchError(F &&f)
{
	MemoryContext oldcxt = CurrentMemoryContext;
	std::optional<CaughtError> caught;

	VQ_TRY();
	{
		f();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcxt);
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		caught = CaughtError{edata->message ? edata->message : "", edata->sqlerrcode};
		FreeErrorData(edata);
	}
	VQ_END_TRY();
	return caught;
}

#endif /* VQ_TEST_NODES_UTIL_H */
