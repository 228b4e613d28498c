/*
 * stderr_test.cpp
 *	  write_stderr, the formatted message on standard error, and
 *	  DebugFileOpen, which sends standard error (and for a terminal under the
 *	  supervisor, standard output) to the "-r" file.
 */
#include "log_test_support.h"

#include "dup2_double.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace logtest;

namespace
{

// Checks what really arrives on descriptors 1 and 2 when write_stderr and DebugFileOpen run.
// DebugFileTest saves both descriptors before each test and puts them back afterwards, because a
// successful DebugFileOpen redirects them for the whole process. Its tests put a path in
// DebugOutputFileName, call DebugFileOpen, write, and then read the file or pseudo-terminal.
// Failures end the process, so they run as death tests in a child and are judged by exit code and
// error text.
TEST(WriteStderrTest, FormatsAndCutsAt2047Bytes)
{
	StderrCapture capture;

	write_stderr("value %d of %s\n", 7, "seven");
	EXPECT_EQ(capture.take(), "value 7 of seven\n");

	// Of 3000 bytes 2047 arrive and 953 are dropped, with no newline or mark added. Each take()
	// must also empty the capture, or the text of the earlier call would show up in this
	// comparison.
	const std::string long_text(3000, 'y');

	write_stderr("%s", long_text.c_str());
	EXPECT_EQ(capture.take(), std::string(2047, 'y'));

	write_stderr("%s", "");
	EXPECT_EQ(capture.take(), "");
}

/* A scratch directory of the test run. */
std::string
scratch_path(const char *name)
{
	// The process id in the name keeps test processes that run at the same time apart, as in
	// /tmp/debugfile.1234. The result of mkdir is ignored because the directory usually exists
	// already.
	const char *base = getenv("VQ_TEST_TMPDIR");
	std::string dir = base != nullptr ? base : "/tmp";

	mkdir(dir.c_str(), 0700);
	return dir + "/" + name + "." + std::to_string(getpid());
}

std::string
read_file(const std::string &path)
{
	// A file that cannot be opened reads as an empty string, so a missing file fails the
	// comparisons below instead of raising an error.
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

/* Restores descriptors 1 and 2 and the file name after each test. */
class DebugFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fflush(stdout);
		fflush(stderr);
		saved_stdout_ = dup(STDOUT_FILENO);
		saved_stderr_ = dup(STDERR_FILENO);
		saved_under_vqmaster_ = IsUnderVqmaster;
	}

	void TearDown() override
	{
		// Flushed before the descriptors are switched back, so that text still buffered goes where
		// the test had sent it and not to the restored output.
		fflush(stdout);
		fflush(stderr);
		dup2(saved_stdout_, STDOUT_FILENO);
		dup2(saved_stderr_, STDERR_FILENO);
		close(saved_stdout_);
		close(saved_stderr_);
		IsUnderVqmaster = saved_under_vqmaster_;
		DebugOutputFileName[0] = '\0';
	}

	void set_name(const std::string &path)
	{
		// Strictly less, because the copy below also takes the terminating null byte.
		ASSERT_LT(path.size(), sizeof(DebugOutputFileName));
		memcpy(DebugOutputFileName, path.c_str(), path.size() + 1);
	}

	int			saved_stdout_ = -1;
	int			saved_stderr_ = -1;
	bool		saved_under_vqmaster_ = false;
};

TEST_F(DebugFileTest, WithoutANameNothingChanges)
{
	StderrCapture capture;

	DebugOutputFileName[0] = '\0';
	DebugFileOpen();
	write_stderr("still here\n");
	EXPECT_EQ(capture.take(), "still here\n");
}

TEST_F(DebugFileTest, AppendsStandardErrorToTheFile)
{
	const std::string path = scratch_path("debugfile");

	{
		// The old line shows that the file is appended to. Truncating first removes leftovers, and
		// the inner block closes the stream so that the line is on disk before DebugFileOpen runs.
		std::ofstream out(path, std::ios::binary | std::ios::trunc);

		out << "earlier\n";
	}
	set_name(path);
	IsUnderVqmaster = true;		/* a plain file is not a terminal: stdout stays */

	int			devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

	ASSERT_GE(devnull, 0);
	// Standard output goes to /dev/null so that the printf below does not mix with the test's own
	// output. Had DebugFileOpen moved descriptor 1 as well, "on stdout" would turn up in the file.
	dup2(devnull, STDOUT_FILENO);
	close(devnull);
	DebugFileOpen();
	write_stderr("to the file\n");
	fprintf(stderr, "through stdio\n");
	printf("on stdout\n");
	// Without this flush the printf text could still sit in the buffer when the file is read, and
	// its absence there would prove nothing.
	fflush(stdout);
	fflush(stderr);
	dup2(saved_stdout_, STDOUT_FILENO);

	EXPECT_EQ(read_file(path), "earlier\nto the file\nthrough stdio\n");
	unlink(path.c_str());
}

TEST_F(DebugFileTest, CreatesAMissingFile)
{
	const std::string path = scratch_path("debugfile-new");

	// A leftover file would hide whether DebugFileOpen creates one.
	unlink(path.c_str());
	set_name(path);
	DebugFileOpen();
	write_stderr("first\n");
	EXPECT_EQ(read_file(path), "first\n");
	unlink(path.c_str());
}

TEST_F(DebugFileTest, TerminalUnderTheSupervisorTakesStandardOutputToo)
{
	int			master = posix_openpt(O_RDWR | O_NOCTTY);

	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		GTEST_SKIP() << "no pseudo-terminals here";
	set_name(ptsname(master));

	for (bool under : {true, false})
	{
		SCOPED_TRACE(under ? "under the supervisor" : "standalone");
		int			probe[2];

		// The pipe stands for the standard output that was in place before the call. The byte
		// written later must come out at exactly one end: the terminal under the supervisor, the
		// pipe otherwise.
		ASSERT_EQ(pipe2(probe, O_CLOEXEC), 0);
		fflush(stdout);
		dup2(probe[1], STDOUT_FILENO);	/* standard output before the call */
		IsUnderVqmaster = under;

		DebugFileOpen();
		ssize_t		written = write(STDOUT_FILENO, "S", 1);

		// Both descriptors are restored before the checks, so that failure messages reach the real
		// output and not the terminal or the pipe.
		dup2(saved_stdout_, STDOUT_FILENO);
		dup2(saved_stderr_, STDERR_FILENO);

		/* a terminal delivers asynchronously: wait for the byte when it is due */
		struct pollfd pfd = {master, POLLIN, 0};
		char		c = 0;
		// Waits up to ten seconds when the byte is due and not at all when it is not. poll can
		// also return 1 for a hangup, so the byte itself is read and compared.
		bool		on_terminal = poll(&pfd, 1, under ? 10000 : 0) == 1 &&
			read(master, &c, 1) == 1 && c == 'S';

		// The write end is still open in this process, so a blocking read of the empty pipe would
		// hang in the supervisor case.
		fcntl(probe[0], F_SETFL, O_NONBLOCK);
		c = 0;
		bool		on_probe = read(probe[0], &c, 1) == 1 && c == 'S';

		EXPECT_EQ(written, 1);
		EXPECT_EQ(on_terminal, under);
		EXPECT_EQ(on_probe, !under);
		close(probe[0]);
		close(probe[1]);
	}
	close(master);
}

TEST(DebugFileDeathTest, UnopenableFileIsFatal)
{
	const std::string path = "/nonexistent-dir-for-vortaq-tests/debug.log";

	memcpy(DebugOutputFileName, path.c_str(), path.size() + 1);
	EXPECT_EXIT(DebugFileOpen(), ::testing::ExitedWithCode(1),
				"FATAL:  could not open file \"/nonexistent-dir-for-vortaq-tests/debug.log\": "
				"No such file or directory");
	// There is no fixture here to clear the name, and the parent process set it too.
	DebugOutputFileName[0] = '\0';
}

/* Where the hook below writes; the death tests' standard error may be moved. */
int			report_fd = -1;

void
write_sqlstate_and_message(ErrorData *edata)
{
	// Puts the SQLSTATE before the message, as in "58P01 could not open ...", so one pattern can
	// check both. Clearing output_to_server below keeps the normal log text out of the matched
	// output.
	const std::string line = std::string(unpack_sql_state(edata->sqlerrcode)) + " " +
		(edata->message != nullptr ? edata->message : "") + "\n";
	ssize_t		rc = write(report_fd, line.data(), line.size());

	(void) rc;
	edata->output_to_server = false;
}

using DebugFileReopenDeathTest = DebugFileTest;

TEST_F(DebugFileReopenDeathTest, OnlyTheFirstOpenTakesItsSqlStateFromErrno)
{
	struct Case
	{
		const char *what;
		bool		terminal;	/* a terminal under the supervisor: stdout is reopened too */
		int			failing_fd; /* dup2 onto it fails with EACCES; -1: none */
		const char *expected;
	};
	const std::string missing = "/nonexistent-dir-for-vortaq-tests/debug.log";
	// Both dup2 rows fail with EACCES. Its text, "Permission denied", still ends the message, but
	// the SQLSTATE stays XX000; only the failed open gets a code that matches its errno.
	const Case	cases[] = {
		{"open", false, -1, "^58P01 could not open file \"[^\"]*\": No such file or directory\n$"},
		{"reopen as stderr", false, STDERR_FILENO,
		 "^XX000 could not reopen file \"[^\"]*\" as stderr: Permission denied\n$"},
		{"reopen as stdout", true, STDOUT_FILENO,
		 "^XX000 could not reopen file \"[^\"]*\" as stdout: Permission denied\n$"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);

		int			master = -1;
		std::string path;

		// The first row fails at open and needs a path that does not exist. The others must get
		// past open to reach dup2, so they use a scratch file or a pseudo-terminal.
		if (c.failing_fd < 0)
			path = missing;
		else if (!c.terminal)
			path = scratch_path("debugfile-reopen");
		else
		{
			master = posix_openpt(O_RDWR | O_NOCTTY);
			if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
				GTEST_SKIP() << "no pseudo-terminals here";
			path = ptsname(master);
		}
		set_name(path);
		// The block runs in the child, so the hook and the dup2 settings do not reach the parent.
		// report_fd is duplicated before DebugFileOpen, while descriptor 2 is still the one whose
		// output the death test matches.
		EXPECT_EXIT(
			{
				report_fd = dup(STDERR_FILENO);
				emit_log_hook = write_sqlstate_and_message;
				IsUnderVqmaster = c.terminal;
				dup2_double_errno = EACCES;
				dup2_double_target = c.failing_fd;
				DebugFileOpen();
			},
			::testing::ExitedWithCode(1), c.expected);
		if (master >= 0)
			close(master);
		else if (c.failing_fd >= 0)
			unlink(path.c_str());
	}
}

}								/* namespace */
