/*
 * Tests of the fault seam itself: each wrapper fails on its armed call with
 * the chosen errno, a path filter lets one file's call fail alone (calls
 * without a path never match it), and a failed close has released the
 * descriptor, as on Linux.
 */
#include "file_test_support.h"

#include <functional>

namespace
{

using FdFaultTest = DataDirTest;

TEST_F(FdFaultTest, EachWrapperFailsOnItsCall)
{
	write_file("data", "0123456789");
	int			fd = OpenTransientFile("data", O_RDWR, 0);

	ASSERT_GE(fd, 0);
	char		buf[4];
	struct
	{
		const char *name;
		FdFaultOp	op;
		std::function<long()> call;
	} cases[] = {
		{"pread", FdFaultOp::Read, [&] { return static_cast<long>(fd_sys_pread(fd, buf, 2, 3, "data")); }},
		{"pwrite", FdFaultOp::Write, [&] { return static_cast<long>(fd_sys_pwrite(fd, "ab", 2, 3, "data")); }},
		{"lseek", FdFaultOp::Seek, [&] { return static_cast<long>(fd_sys_lseek(fd, 2, SEEK_SET, "data")); }},
		{"mkdir", FdFaultOp::Mkdir, [] { return static_cast<long>(fd_sys_mkdir("newdir", 0700)); }},
		{"fsync", FdFaultOp::Fsync, [&] { return static_cast<long>(vq_fsync(fd, "data")); }},
		{"chmod", FdFaultOp::Attr, [] { return static_cast<long>(fd_sys_chmod("data", 0640)); }},
		{"fchmod", FdFaultOp::Attr, [&] { return static_cast<long>(fd_sys_fchmod(fd, 0600, "data")); }},
		{"utime", FdFaultOp::Attr, [] { return static_cast<long>(fd_sys_utime("data")); }},
		{"symlink", FdFaultOp::Link, [] { return static_cast<long>(fd_sys_symlink("data", "link")); }},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		fd_fault_arm(c.op, 1, ENOSPC);
		errno = 0;
		long		rc = c.call();
		int			err = errno;

		EXPECT_EQ(rc, -1);
		EXPECT_EQ(err, ENOSPC);
		EXPECT_GE(c.call(), 0) << "the fault hits once";
	}
	EXPECT_EQ(read_file("data"), "012ab56789");
	EXPECT_TRUE(exists("newdir"));
	char		target[8] = {};

	EXPECT_EQ(readlink("link", target, sizeof target - 1), 4);
	EXPECT_STREQ(target, "data") << "the unfailed symlink took effect";
	EXPECT_EQ(CloseTransientFile(fd), 0);
	struct stat st;

	ASSERT_EQ(stat("data", &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u) << "the unfailed fchmod took effect";
}

/*
 * dup2 onto a file fails without touching the target; a failed fclose has
 * closed the stream all the same (its descriptor is gone), as close does.
 */
TEST_F(FdFaultTest, StreamsAndRedirections)
{
	const int	target = OpenTransientFile("target", O_RDWR | O_CREAT, 0600);
	const int	fd = OpenTransientFile("log", O_RDWR | O_CREAT, 0600);

	ASSERT_GE(target, 0);
	ASSERT_GE(fd, 0);
	fd_fault_arm(FdFaultOp::Open, 1, EMFILE, "log");
	EXPECT_EQ(fd_sys_dup2(fd, target, "log"), -1);
	EXPECT_EQ(errno, EMFILE);
	ASSERT_EQ(fd_sys_write(target, "t", 1, "target"), 1);
	EXPECT_EQ(read_file("target"), "t") << "the failed dup2 left the target on its own file";
	EXPECT_EQ(fd_sys_dup2(fd, target, "log"), target);
	ASSERT_EQ(fd_sys_write(target, "l", 1, "log"), 1);
	EXPECT_EQ(read_file("log"), "l");

	const int	dupfd = dup(fd);

	ASSERT_GE(dupfd, 0);
	FILE	   *fp = fd_sys_fdopen(dupfd, "a", "log");

	ASSERT_NE(fp, nullptr);
	fd_fault_arm(FdFaultOp::Close, 1, EIO, "log");
	EXPECT_EQ(fd_sys_fclose(fp, "log"), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(fcntl(dupfd, F_GETFD), -1) << "the stream's descriptor is closed";
	EXPECT_EQ(CloseTransientFile(fd), 0);
	EXPECT_EQ(CloseTransientFile(target), 0);
}

TEST_F(FdFaultTest, PathFilterPicksOneFilesSync)
{
	int			fd = OpenTransientFile("f", O_RDWR | O_CREAT, 0600);

	ASSERT_GE(fd, 0);
	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "vq_xlog/");
	EXPECT_EQ(vq_fsync(fd), 0) << "a call without a path never matches";
	EXPECT_EQ(vq_fsync_no_writethrough(fd, "global/vq_control"), 0);
	EXPECT_EQ(vq_fdatasync(fd, "vq_xlog/000000010000000000000001"), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 1) << "only calls on matching paths count";
	EXPECT_EQ(CloseTransientFile(fd), 0);
}

/* A failed close has released the number all the same; the transient descriptor is forgotten too. */
TEST_F(FdFaultTest, FailedCloseReleasesTheDescriptor)
{
	int			fd = OpenTransientFile("g", O_RDWR | O_CREAT, 0600);

	ASSERT_GE(fd, 0);
	int			before = fd_allocated_desc_count();

	fd_fault_arm(FdFaultOp::Close, 1, EIO, "g");
	EXPECT_EQ(CloseTransientFile(fd), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
	EXPECT_EQ(errno, EBADF);
	EXPECT_EQ(fd_allocated_desc_count(), before - 1);
}

}							/* namespace */
