/*
 * process_test.cpp
 *	  Signalling another process, the environment and the password prompt.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "c.h"
#include "port/vq_env.h"
#include "port/vq_process.h"

// Checks three process-level helpers against the real system rather than mocks. The signal cases
// use signal 0 or refused arguments, so nothing is delivered to the test process. The environment
// case changes this process's own variables, while the prompt case runs in a forked child that
// reports through its exit status.
TEST(Vqkill, RefusesWhatWouldReachMoreThanOneProcess)
{
	struct Case
	{
		pid_t		pid;
		int			sig;
		int			result;
		int			err;
	} cases[] = {
		{getpid(), 32, -1, EINVAL},
		{getpid(), -1, -1, EINVAL},
		{0, 0, -1, EINVAL},
		{-1, 0, -1, EINVAL},
		{INT_MAX, 0, -1, ESRCH},
		{getpid(), 0, 0, 0},
	};

	for (const Case &c : cases)
	{
		errno = 0;
		EXPECT_EQ(vqkill(c.pid, c.sig), c.result) << c.pid << " " << c.sig;
		EXPECT_EQ(errno, c.err) << c.pid << " " << c.sig;
	}
}

TEST(Environment, PutenvSetsAndEmptyValueRemoves)
{
	static char set[] = "VQ_TEST_PUTENV=value";
	static char clear[] = "VQ_TEST_PUTENV=";

	ASSERT_EQ(vqwin32_putenv(set), 0);
	EXPECT_STREQ(getenv("VQ_TEST_PUTENV"), "value");
	ASSERT_EQ(vqwin32_putenv(clear), 0);
	EXPECT_EQ(getenv("VQ_TEST_PUTENV"), nullptr);
	EXPECT_EQ(vqwin32_putenv("NOEQUALS"), -1);
}

TEST(SimplePrompt, LongLineIsCutAndItsRestDropped)
{
	int			p[2];

	ASSERT_EQ(pipe(p), 0);
	ASSERT_EQ(write(p[1], "abcdefg\nnext\n", 13), 13);
	// Closed before the fork, so no write end stays open and a read past the 13 bytes meets end of
	// file instead of blocking.
	close(p[1]);

	/* In a new session there is no terminal: standard input serves. */
	pid_t		child = fork();

	if (child == 0)
	{
		setsid();
		if (dup2(p[0], 0) != 0)
			_exit(2);
		char	   *line = simple_prompt("Password: ", 4, false);

		if (line == nullptr || strcmp(line, "abcd") != 0)
			_exit(3);
		free(line);
		// The first call kept "abcd" of "abcdefg"; had "efg" stayed unread, this call would return
		// it instead of "next".
		line = simple_prompt(nullptr, 10, true);
		if (line == nullptr || strcmp(line, "next") != 0)
			_exit(4);
		free(line);
		_exit(0);
	}
	int			status = 0;

	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	close(p[0]);
}
