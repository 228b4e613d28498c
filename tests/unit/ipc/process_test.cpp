/*
 * process_test.cpp
 *	  Signalling another process, exit statuses in words, the environment
 *	  and the password prompt.
 */
#include "ipc_test_support.h"

#include "common/wait_error.h"
#include "port/vq_env.h"
#include "port/vq_process.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>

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

TEST_F(ContextTest, WaitResultInWords)
{
	struct Case
	{
		int			status;
		const char *text;
	} cases[] = {
		{1 << 8, "child process exited with exit code 1"},
		{126 << 8, "command not executable"},
		{127 << 8, "command not found"},
		{SIGKILL, "child process was terminated by signal 9: Killed"},
	};

	for (const Case &c : cases)
		EXPECT_STREQ(wait_result_to_str(c.status), c.text);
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

/* Reads with a 4-byte limit from standard input (no terminal: a new session). */
VQ_TEST_CHILD(prompt_child)
{
	int			in = atoi(argv[1]);

	setsid();
	CHILD_CHECK(dup2(in, 0) == 0);
	char	   *line = simple_prompt("Password: ", 4, false);

	CHILD_CHECK(line != nullptr && strcmp(line, "abcd") == 0);
	free(line);
	line = simple_prompt(nullptr, 10, true);
	CHILD_CHECK(line != nullptr && strcmp(line, "next") == 0);
	free(line);
	return 0;
}

TEST(SimplePrompt, LongLineIsCutAndItsRestDropped)
{
	int			p[2];

	ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
	ASSERT_EQ(write(p[1], "abcdefg\nnext\n", 13), 13);
	close(p[1]);
	pid_t		child = vq_test_start_child("prompt_child", {std::to_string(p[0])}, {p[0]});

	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(child)), 0);
	close(p[0]);
}
