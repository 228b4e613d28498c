/*
 * Tests of the allocated descriptors: the table's limit, hand-over and
 * clean-up by subtransaction, closing handles that were not allocated,
 * directory reads, and pipes to shell commands.
 */
#include "file_test_support.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <sys/wait.h>

#include "access/xact.h"

namespace
{

using AllocatedTest = DataDirTest;

TEST_F(AllocatedTest, TableHoldsHalfTheBudget)
{
	const int	saved = max_safe_fds;

	// A budget of 40 gives a table of 40 / 2 = 20 entries, so the loop below fills it exactly.
	max_safe_fds = 40;
	write_file("a", "x");
	std::vector<FILE *> files;

	for (int i = 0; i < 20; i++)
	{
		FILE	   *f = AllocateFile("a", "r");

		ASSERT_NE(f, nullptr) << i;
		files.push_back(f);
	}
	EXPECT_EQ(fd_max_allocated_descs(), 20);
	CaughtError e = catch_error([&] { AllocateFile("a", "r"); });

	EXPECT_EQ(e.message, "exceeded maxAllocatedDescs (20) while trying to open file \"a\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_RESOURCES);
	// Files, directories and pipes draw on the same table: the 20 open files alone are enough to
	// refuse the other two kinds.
	e = catch_error([&] { AllocateDir("."); });
	EXPECT_EQ(e.message, "exceeded maxAllocatedDescs (20) while trying to open directory \".\"");
	e = catch_error([&] { OpenPipeStream("true", "r"); });
	EXPECT_EQ(e.message, "exceeded maxAllocatedDescs (20) while trying to execute command \"true\"");

	FreeFile(files[3]);
	EXPECT_EQ(fd_allocated_desc_count(), 19);
	// Closes the 19 streams still open, so the pointers left in files must not be used after this.
	AtEOXact_Files();
	EXPECT_EQ(fd_allocated_desc_count(), 0);
	max_safe_fds = saved;
}

TEST_F(AllocatedTest, SubtransactionAbortClosesCommitHandsToParent)
{
	// Three levels are open at once: top belongs to the command, kept to the first subtransaction,
	// lost and raw to the one nested in it.
	vq_test_start_command();
	DIR		   *top = AllocateDir(".");

	vq_test_begin_subtransaction();
	DIR		   *kept = AllocateDir(".");

	vq_test_begin_subtransaction();
	DIR		   *lost = AllocateDir(".");
	int			raw = OpenTransientFile("base", O_RDONLY, 0);

	ASSERT_TRUE(top && kept && lost && raw >= 0);
	// The inner abort closes lost and raw, 4 - 2 = 2 entries. The outer commit then closes
	// nothing, as kept passes to the parent, and the end of the command takes both.
	vq_test_end_subtransaction(false);
	EXPECT_EQ(fd_allocated_desc_count(), 2);
	EXPECT_EQ(fcntl(raw, F_GETFD), -1) << "the transient descriptor is closed";
	vq_test_end_subtransaction(true);
	EXPECT_EQ(fd_allocated_desc_count(), 2);
	vq_test_abort_command();
	EXPECT_EQ(fd_allocated_desc_count(), 0);
}

TEST_F(AllocatedTest, ClosingWhatWasNotAllocatedWarnsAndCloses)
{
	write_file("a", "x");
	// Opened through the C library directly, so the table has no entry for it; FreeFile still
	// closes it and returns the result of the close.
	FILE	   *f = fopen("a", "r");

	EXPECT_EQ(FreeFile(f), 0);
	EXPECT_TRUE(reported("file passed to FreeFile was not obtained from AllocateFile"));
	DIR		   *d = opendir(".");

	EXPECT_EQ(FreeDir(d), 0);
	EXPECT_TRUE(reported("dir passed to FreeDir was not obtained from AllocateDir"));
	int			fd = open("a", O_RDONLY);

	EXPECT_EQ(CloseTransientFile(fd), 0);
	EXPECT_TRUE(reported("fd passed to CloseTransientFile was not obtained from OpenTransientFile"));
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(AllocatedTest, ReadDirOfFailedOpen)
{
	DIR		   *d = AllocateDir("missing");

	EXPECT_EQ(d, nullptr);
	CaughtError e = catch_error([&] { ReadDir(d, "missing"); });

	EXPECT_EQ(e.message, "could not open directory \"missing\": No such file or directory");
	// The message is built from errno, which the calls since AllocateDir may have changed. At LOG
	// the failure is reported and comes back as a null entry instead of an error.
	errno = ENOENT;
	EXPECT_EQ(ReadDirExtended(d, "missing", LOG), nullptr);
	EXPECT_TRUE(reported("could not open directory \"missing\": No such file or directory"));
}

TEST_F(AllocatedTest, DescriptorsAreCloseOnExec)
{
	write_file("a", "x");
	FILE	   *f = AllocateFile("a", "r");
	int			t = OpenTransientFile("a", O_RDONLY, 0);
	File		v = PathNameOpenFile("a", O_RDONLY, 0);

	EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
	EXPECT_TRUE(fcntl(t, F_GETFD) & FD_CLOEXEC);
	(void) FileSeek(v, 0, SEEK_END);
	FreeFile(f);
	CloseTransientFile(t);
	FileClose(v);
}

TEST_F(AllocatedTest, PipeCommandSeesOnlyStandardDescriptors)
{
	/* A descriptor without close-on-exec, as the shared segment's is. */
	int			inherited = dup(0);

	ASSERT_GE(inherited, 3);
	// The shell expands $$ to its own process id, so the listing shows what the command inherited.
	FILE	   *p = OpenPipeStream("ls /proc/$$/fd", "r");

	ASSERT_NE(p, nullptr);
	std::vector<int> fds;
	char		line[64];

	// Reads to end of file, so that ls can finish writing and exit with 0.
	while (fgets(line, sizeof line, p))
		fds.push_back(atoi(line));
	EXPECT_EQ(ClosePipeStream(p), 0);
	close(inherited);
	for (int fd : {0, 1, 2})
		EXPECT_NE(std::find(fds.begin(), fds.end(), fd), fds.end()) << fd;
	EXPECT_EQ(std::find(fds.begin(), fds.end(), inherited), fds.end());

	p = OpenPipeStream("exit 3", "r");
	ASSERT_NE(p, nullptr);
	// This is a wait status, not the bare exit code, hence the macros.
	int			status = ClosePipeStream(p);

	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 3);

	p = OpenPipeStream("cat > piped", "w");
	ASSERT_NE(p, nullptr);
	fputs("through the pipe", p);
	// The close flushes the buffered text and waits for cat to exit, so the file is complete when
	// read.
	EXPECT_EQ(ClosePipeStream(p), 0);
	EXPECT_EQ(read_file("piped"), "through the pipe");
	EXPECT_EQ(fd_allocated_desc_count(), 0);
}

}							/* namespace */
