/*
 * tool_alloc_test.cpp
 *	  The client programs' allocation routines: a request of 0 bytes still
 *	  gives a usable block, zero-filling covers the whole request, a null
 *	  block is freed and reallocated safely, and a null text to copy ends
 *	  the program with its message and status 1.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "c.h"
#include "common/fe_memutils.h"
#include "vq_test_death.h"

namespace
{
TEST(ToolAlloc, SizesAndNullBlocks)
{
	struct Case
	{
		const char *routine;
		void	   *(*alloc) (size_t);
	}			cases[] = {
		{"tool_malloc", tool_malloc},
		{"tool_malloc0", tool_malloc0},
		{"palloc", [](size_t n) { return palloc(n); }},
		{"palloc0", [](size_t n) { return palloc0(n); }},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.routine);
		void	   *a = c.alloc(0);
		void	   *b = c.alloc(0);

		/* Two requests of 0 bytes are two distinct, writable blocks. */
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		EXPECT_NE(a, b);
		*static_cast<char *>(a) = 'x';
		tool_free(a);
		tool_free(b);
	}
	unsigned char *zeroed = static_cast<unsigned char *>(tool_malloc0(4096));

	for (int i = 0; i < 4096; i++)
		ASSERT_EQ(zeroed[i], 0) << i;
	tool_free(zeroed);

	/* A null block: realloc of size 0 still gives a block; free ignores null. */
	void	   *grown = tool_realloc(nullptr, 0);

	ASSERT_NE(grown, nullptr);
	grown = tool_realloc(grown, 10);
	memcpy(grown, "123456789", 10);
	grown = tool_realloc(grown, 100000);
	EXPECT_STREQ(static_cast<char *>(grown), "123456789");
	tool_free(grown);
	tool_free(nullptr);
	pfree(nullptr);

	char	   *copy = tool_strdup("");

	EXPECT_STREQ(copy, "");
	tool_free(copy);
	copy = pstrdup("text");
	EXPECT_STREQ(copy, "text");
	pfree(copy);
}

TEST(ToolAlloc, NullStringEndsTheProgram)
{
	ScopedDeathTestStyle style("threadsafe");
	const char *null_text = nullptr;

	EXPECT_EXIT(tool_strdup(null_text), ::testing::ExitedWithCode(1),
				vq_test_regex_literal("cannot duplicate null pointer (internal error)\n"));
	EXPECT_EXIT(pstrdup(null_text), ::testing::ExitedWithCode(1),
				vq_test_regex_literal("cannot duplicate null pointer (internal error)\n"));
}
}
