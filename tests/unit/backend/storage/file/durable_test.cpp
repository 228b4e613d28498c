/*
 * Tests of the durable file operations (with the fault seam standing in
 * for a failing disk), the flush of the data directory, the start-up sweep
 * of leftover temporary files, directory copies and the reset of unlogged
 * relations, all on fixture directories.
 */
#include "file_test_support.h"

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <set>
#include <sys/wait.h>

#include "storage/copydir.h"
#include "storage/reinit.h"

namespace
{

using DurableTest = DataDirTest;

TEST_F(DurableTest, RenameOntoNewAndExistingName)
{
	write_file("base/old", "one");
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	EXPECT_EQ(durable_rename("base/old", "base/new", ERROR), 0);
	EXPECT_EQ(read_file("base/new"), "one");
	EXPECT_FALSE(exists("base/old"));
	/* The old file, the new name and its directory. */
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3);

	write_file("base/old", "two");
	before = fd_fault_calls(FdFaultOp::Fsync);
	EXPECT_EQ(durable_link_or_rename("base/old", "base/new", ERROR), 0);
	EXPECT_EQ(read_file("base/new"), "two");
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3);
	EXPECT_EQ(fd_allocated_desc_count(), 0);
}

TEST_F(DurableTest, FailuresReportAtCallersLevel)
{
	struct Case
	{
		const char *name;
		FdFaultOp	op;
		int			nth;
		int			err;
		const char *message;
	};
	const Case	cases[] = {
		{"old not flushed", FdFaultOp::Fsync, 1, EIO, "could not fsync file \"base/old\": Input/output error"},
		{"existing new not flushed", FdFaultOp::Fsync, 2, EIO, "could not fsync file \"base/new\": Input/output error"},
		{"rename refused", FdFaultOp::Unlink, 1, EXDEV,
		 "could not rename file \"base/old\" to \"base/new\": Invalid cross-device link"},
		{"directory not flushed", FdFaultOp::Fsync, 4, EIO, "could not fsync file \"base\": Input/output error"},
		{"new not opened", FdFaultOp::Open, 2, EACCES, "could not open file \"base/new\": Permission denied"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		write_file("base/old", "x");
		write_file("base/new", "y");
		reports.clear();
		fd_fault_clear();
		fd_fault_arm(c.op, c.nth, c.err);
		EXPECT_EQ(durable_rename("base/old", "base/new", LOG), -1);
		EXPECT_TRUE(reported(c.message)) << (reports.empty() ? "" : reports.back().message);
		EXPECT_EQ(fd_allocated_desc_count(), 0) << "no descriptor leaks";
	}
	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO);
	CaughtError e = catch_error([&] { fsync_fname("base/new", false); });

	EXPECT_EQ(e.message, "could not fsync file \"base/new\": Input/output error");
	EXPECT_EQ(fd_allocated_desc_count(), 0);
}

TEST_F(DurableTest, DirectoryFsyncIgnoresOnlyUnsupported)
{
	for (int err : {EBADF, EINVAL})
	{
		fd_fault_arm(FdFaultOp::Fsync, 1, err);
		EXPECT_EQ(fsync_fname_ext("base", true, false, LOG), 0);
	}
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO);
	EXPECT_EQ(fsync_fname_ext("base", true, false, LOG), -1);
	fd_fault_arm(FdFaultOp::Fsync, 1, EINVAL);
	EXPECT_EQ(fsync_fname_ext("base", false, false, LOG), -1) << "a file's EINVAL counts";
	EXPECT_EQ(fsync_fname_ext("missing", true, false, LOG), -1);
	EXPECT_TRUE(reported("could not open file \"missing\": No such file or directory"));
	fd_fault_arm(FdFaultOp::Open, 1, EACCES);
	EXPECT_EQ(fsync_fname_ext("base", true, true, LOG), 0) << "permission errors ignored when asked";
}

TEST_F(DurableTest, FsyncOffTouchesNothing)
{
	enableFsync = false;
	write_file("base/f", "x");
	int			fd = open("base/f", O_RDWR);

	EXPECT_EQ(vq_fsync(fd), 0);
	EXPECT_EQ(vq_fdatasync(fd), 0);
	EXPECT_EQ(vq_fsync_writethrough(fd), 0);
	EXPECT_EQ(vq_fsync_no_writethrough(fd), 0);
	close(fd);
	int			before = fd_fault_calls(FdFaultOp::Fsync);
	int			opens = fd_fault_calls(FdFaultOp::Open);

	SyncDataDirectory();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), before);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Open), opens);
}

TEST_F(DurableTest, SyncDataDirectoryFlushesEveryFileAndDirectory)
{
	mkdir("base/1", 0700);
	write_file("base/1/16384", "x");
	write_file("global", "y");
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	SyncDataDirectory();
	/* ".", "base", "base/1", two files; vq_tblspc does not exist (logged). */
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 5);
	EXPECT_TRUE(reported("could not open directory \"vq_tblspc\": No such file or directory"));
}

/*
 * Before crash recovery: a file that cannot be opened or a directory that
 * cannot be flushed is logged and the walk goes on, but a file whose fsync
 * fails stops the process, since recovery's checkpoint would otherwise
 * take its lost pages for durable.
 */
TEST_F(DurableTest, SyncDataDirectoryPanicsOnlyWhenAFileCannotBeFlushed)
{
	mkdir("base/1", 0700);
	write_file("base/1/16384", "x");
	write_file("global", "y");

	struct Case
	{
		const char *name;
		FdFaultOp	op;
		int			nth;		/* among the calls on paths containing "base/1" */
		int			err;
		const char *message;	/* logged besides the missing vq_tblspc, or "" */
		FdFaultOp	counted;	/* the other operation: every call of it counts */
		int			calls;		/* how many the whole walk makes */
	};
	/*
	 * "base/1" is opened to be read, then its file is opened and flushed,
	 * then the directory; the walk makes five fsyncs and nine opens (four
	 * directories to read, the missing vq_tblspc among them, two files and
	 * three directories to flush).
	 */
	const Case	cases[] = {
		{"file not readable", FdFaultOp::Open, 2, EACCES, "", FdFaultOp::Fsync, 4},
		{"file not opened", FdFaultOp::Open, 2, EIO, "could not open file \"./base/1/16384\": Input/output error",
		 FdFaultOp::Fsync, 4},
		{"directory not flushed", FdFaultOp::Fsync, 2, EIO, "could not fsync file \"./base/1\": Input/output error",
		 FdFaultOp::Open, 9},
	};
	const std::string no_tblspc = "could not open directory \"vq_tblspc\": No such file or directory";

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		reports.clear();
		fd_fault_clear();
		fd_fault_arm(c.op, c.nth, c.err, "base/1");
		SyncDataDirectory();
		EXPECT_EQ(fd_fault_calls(c.counted), c.calls) << "the walk goes on";
		for (const Report &r : reports)
		{
			EXPECT_EQ(r.elevel, LOG) << r.message;
			EXPECT_TRUE(r.message == c.message || r.message == no_tblspc) << r.message;
		}
		EXPECT_TRUE(*c.message == '\0' || reported(c.message));
		EXPECT_EQ(fd_allocated_desc_count(), 0);
	}

	fd_fault_clear();
	EXPECT_EXIT({
		emit_log_hook = saved_hook_;
		fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "base/1/16384");
		SyncDataDirectory();
		_exit(0);
	}, ::testing::KilledBySignal(SIGABRT), "PANIC: +could not fsync file \"\\./base/1/16384\": Input/output error");
}

TEST_F(DurableTest, StartupSweepOfTemporaryFiles)
{
	mkdir("base/vqsql_tmp", 0700);
	mkdir("base/1", 0700);
	mkdir("vq_tblspc", 0700);
	mkdir("vq_tblspc/50", 0700);
	mkdir("vq_tblspc/50/VQ_9.3_201306122", 0700);
	mkdir("vq_tblspc/50/VQ_9.3_201306122/vqsql_tmp", 0700);
	mkdir("vq_tblspc/50/VQ_9.3_201306122/7", 0700);
	mkdir("vqsql_tmp", 0700);
	const char *removed[] = {"base/vqsql_tmp/vqsql_tmp1234.5", "base/1/t3_16384.1", "base/1/t3_16384_fsm",
							 "vq_tblspc/50/VQ_9.3_201306122/vqsql_tmp/vqsql_tmp9.0",
							 "vq_tblspc/50/VQ_9.3_201306122/7/t12_99.2", "vqsql_tmp/vqsql_tmp1.1"};
	const char *kept[] = {"base/vqsql_tmp/notes.txt", "base/1/16384", "base/1/t3_16384_xyz"};

	for (const char *f : removed)
		write_file(f, "x");
	for (const char *f : kept)
		write_file(f, "x");
	RemoveVqTempFiles();
	for (const char *f : removed)
		EXPECT_FALSE(exists(f)) << f;
	for (const char *f : kept)
		EXPECT_TRUE(exists(f)) << f;
	EXPECT_TRUE(reported("unexpected file found in temporary-files directory: \"base/vqsql_tmp/notes.txt\""));
}

TEST(TempRelationFileName, Forms)
{
	const std::pair<const char *, bool> cases[] = {
		{"t3_16384", true}, {"t3_16384_fsm", true}, {"t12_99.2", true}, {"t3_16384_init.11", true},
		{"t3_16384_vm", true}, {"t_1", false}, {"t3_", false}, {"t3_16384_xyz", false},
		{"t3_1.a", false}, {"t3_1.", false}, {"16384", false}, {"t3", false}, {"t3_16384_main", false},
	};

	for (const auto &[name, expected] : cases)
		EXPECT_EQ(IsTempRelationFileName(name), expected) << name;
}

TEST_F(DurableTest, CopydirWithoutRecurseSkipsSubdirectories)
{
	mkdir("src", 0700);
	mkdir("src/sub", 0700);
	write_file("src/a", std::string(70000, 'a'));
	write_file("src/b", "b");
	write_file("src/sub/c", "c");
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	copydir("src", "dst", false);
	EXPECT_EQ(read_file("dst/a"), std::string(70000, 'a'));
	EXPECT_EQ(read_file("dst/b"), "b");
	EXPECT_FALSE(exists("dst/sub"));
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3) << "two files and the directory";

	copydir("src", "dst2", true);
	EXPECT_EQ(read_file("dst2/sub/c"), "c");

	CaughtError e = catch_error([&] { copydir("src", "dst", false); });

	EXPECT_EQ(e.message, "could not create directory \"dst\": File exists");
	fd_fault_arm(FdFaultOp::Write, 1, ENOSPC);
	e = catch_error([&] { copy_file("src/a", "dst/z"); });
	EXPECT_EQ(e.message, "could not write to file \"dst/z\": No space left on device");
	AtEOXact_Files();
	EXPECT_EQ(fd_allocated_desc_count(), 0);
}

TEST_F(DurableTest, ResetUnloggedRelations)
{
	mkdir("base/5", 0700);
	mkdir("base/6", 0700);
	const char *doomed[] = {"base/5/16384", "base/5/16384.1", "base/5/16384_fsm", "base/5/16384_vm"};
	const char *untouched[] = {"base/5/16385", "base/5/t3_16384", "base/5/16384_init_x",
							   "base/5/12345678901", "base/5/VQ_VERSION", "base/6/16384", "base/6/16384_fsm"};

	for (const char *f : doomed)
		write_file(f, "old");
	for (const char *f : untouched)
		write_file(f, "keep");
	write_file("base/5/16384_init", "empty state");
	write_file("base/5/16384_init.1", "second");

	ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
	for (const char *f : doomed)
		EXPECT_FALSE(exists(f)) << f;
	for (const char *f : untouched)
		EXPECT_TRUE(exists(f)) << f;
	EXPECT_TRUE(exists("base/5/16384_init"));

	ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	EXPECT_EQ(read_file("base/5/16384"), "empty state");
	EXPECT_EQ(read_file("base/5/16384.1"), "second");
	EXPECT_FALSE(exists("base/6/16384_init"));

	/* A main fork that replay made again after the cleanup is replaced by the init fork. */
	write_file("base/5/16384", "made by replay");
	ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	EXPECT_EQ(read_file("base/5/16384"), "empty state");
	EXPECT_EQ(read_file("base/5/16384.1"), "second");

	/* A missing tablespace directory is skipped without a message. */
	reports.clear();
	mkdir("vq_tblspc", 0700);
	mkdir("vq_tblspc/9", 0700);
	ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP | UNLOGGED_RELATION_INIT);
	for (const Report &r : reports)
		EXPECT_LT(r.elevel, LOG) << r.message;
}

/*
 * The directory is flushed after a file in it is renamed, and a copied
 * directory after the files were created in it.  The helper below runs under strace in a child
 * of this test program.
 */
TEST_F(DurableTest, StraceHelper)
{
	if (getenv("VQ_STRACE_HELPER") == nullptr)
		GTEST_SKIP() << "runs only under the strace test";
	write_file("base/old", "x");
	ASSERT_EQ(durable_rename("base/old", "base/renamed", ERROR), 0);
	mkdir("base/src", 0700);
	write_file("base/src/a", "a");
	copydir("base/src", "base/dst", false);
}

TEST(DirectoryFsync, SeenByStrace)
{
	if (system("strace -V > /dev/null 2>&1") != 0)
		GTEST_SKIP() << "strace is not installed";
	char		self[4096];
	ssize_t		n = readlink("/proc/self/exe", self, sizeof self - 1);

	ASSERT_GT(n, 0);
	self[n] = '\0';
	std::string trace = make_scratch_dir("strace") + "/trace";
	/* The leak checker cannot run under ptrace. */
	std::string cmd = "VQ_STRACE_HELPER=1 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,fdatasync,openat,rename,renameat,renameat2 -o " +
		trace + " " + self + " --gtest_filter=DurableTest.StraceHelper > /dev/null 2>&1";
	int			rc = system(cmd.c_str());

	if (rc != 0)
	{
		std::string probe = "strace -qq -o /dev/null true > /dev/null 2>&1";

		if (system(probe.c_str()) != 0)
			GTEST_SKIP() << "ptrace is not permitted here";
		FAIL() << "the helper failed under strace";
	}

	/* Follow which descriptor names which path; record the fsynced paths in order. */
	std::ifstream in(trace);
	std::string line;
	std::map<int, std::string> fdpath;
	std::vector<std::string> events;

	while (std::getline(in, line))
	{
		size_t		open_at = line.find("openat(");
		size_t		eq = line.rfind("= ");

		if (open_at != std::string::npos && eq != std::string::npos && line.find("= -1") == std::string::npos)
		{
			size_t		q1 = line.find('"', open_at);
			size_t		q2 = line.find('"', q1 + 1);
			std::string path = line.substr(q1 + 1, q2 - q1 - 1);

			if (path.rfind("base", 0) == 0)
			{
				fdpath[atoi(line.c_str() + eq + 2)] = path;
				if (line.find("O_CREAT") != std::string::npos)
					events.push_back("create " + path);
				if (line.find("O_DIRECTORY") != std::string::npos && line.find("O_RDONLY") == std::string::npos)
					events.push_back("directory opened writable " + path);
			}
		}
		else if (line.find("rename") != std::string::npos && line.find("base/renamed") != std::string::npos)
			events.push_back("rename");
		else if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos)
		{
			int			fd = atoi(line.c_str() + line.find('(') + 1);

			if (fdpath.count(fd))
				events.push_back("fsync " + fdpath[fd]);
		}
	}
	auto		after = [&](const std::string &first, const std::string &then) {
		auto		it = std::find(events.begin(), events.end(), first);

		return it != events.end() && std::find(it, events.end(), then) != events.end();
	};

	EXPECT_TRUE(after("rename", "fsync base")) << ::testing::PrintToString(events);
	EXPECT_TRUE(after("create base/dst/a", "fsync base/dst")) << ::testing::PrintToString(events);
	for (const std::string &e : events)
		EXPECT_EQ(e.rfind("directory opened writable", 0), std::string::npos) << e;
	remove_scratch_dir(trace.substr(0, trace.rfind('/')));
}

}							/* namespace */
