/*
 * wait_error_test.cpp
 *	  Exit statuses in words, in new storage of the current memory context.
 */
#include "vq_test.h"

#include "common/wait_error.h"

#include <sys/wait.h>

TEST(WaitResult, StatusesInWords)
{
	const std::pair<int, const char *> cases[] = {
		{1 << 8, "child process exited with exit code 1"},
		{126 << 8, "command not executable"},
		{127 << 8, "command not found"},
		{SIGSEGV, "child process was terminated by signal 11: Segmentation fault"},
		{0x137f, "child process exited with unrecognized status 4991"},	/* stopped */
	};

	for (const auto &[status, text] : cases)
	{
		char	   *s = wait_result_to_str(status);

		EXPECT_STREQ(s, text);
		pfree(s);
	}
}
