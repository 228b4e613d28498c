/*
 * Tests of virtual file descriptors and temporary files: the descriptor
 * budget (more virtual files than real descriptors, reopening at the saved
 * position, release-and-retry under a real limit), seeks of closed files,
 * failed closes and reopens, temporary file names, the size limit and
 * deletion, and the temporary tablespace rotation.
 */
#include "file_test_support.h"
#include "vq_test_xact.h"

#include <sys/resource.h>

namespace
{

using VfdTest = DataDirTest;

TEST_F(VfdTest, MoreVirtualFilesThanDescriptorsReadOnFromWhereTheyStopped)
{
	constexpr int kFiles = 15;
	const int	saved = max_safe_fds;

	max_safe_fds = 10;
	std::vector<File> files;

	for (int i = 0; i < kFiles; i++)
	{
		std::string name = "f" + std::to_string(i);

		write_file(name, std::string(40, static_cast<char>('A' + i)) + "end");
		File		f = PathNameOpenFile(name.c_str(), O_RDONLY, 0);

		ASSERT_GT(f, 0);
		files.push_back(f);
		ASSERT_LE(fd_open_vfd_count(), max_safe_fds);
	}
	for (int round = 0; round < 8; round++)
		for (int i = 0; i < kFiles; i++)
		{
			char		buf[5];

			ASSERT_EQ(FileRead(files[i], buf, 5), 5);
			ASSERT_EQ(std::string(buf, 5), std::string(5, static_cast<char>('A' + i))) << round << " " << i;
			ASSERT_LE(fd_open_vfd_count(), max_safe_fds);
		}
	for (File f : files)
		FileClose(f);
	EXPECT_EQ(fd_open_vfd_count(), 0);
	max_safe_fds = saved;
}

/*
 * Under a real descriptor limit: the probe leaves room, and when the
 * budget is set too high the failed opens release cached files and retry.
 */
TEST_F(VfdTest, RealDescriptorLimit)
{
	auto		child = [&] {
		struct rlimit rl = {64, 64};

		if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
			_exit(10);
		set_max_safe_fds();
		if (max_safe_fds < 10 || max_safe_fds > 54)
			_exit(11);
		max_safe_fds = 1000;	/* far beyond the real limit */
		std::vector<File> files;

		for (int i = 0; i < 120; i++)
		{
			std::string name = "g" + std::to_string(i);
			File		f = PathNameOpenFile(name.c_str(), O_RDWR | O_CREAT, 0600);

			if (f <= 0 || FileWrite(f, name.c_str(), static_cast<int>(name.size())) != static_cast<int>(name.size()))
				_exit(12);
			files.push_back(f);
		}
		for (int i = 0; i < 120; i++)
		{
			std::string name = "g" + std::to_string(i);
			char		buf[16];

			if (FileSeek(files[i], 0, SEEK_SET) != 0 ||
				FileRead(files[i], buf, static_cast<int>(name.size())) != static_cast<int>(name.size()) ||
				std::string(buf, name.size()) != name)
				_exit(13);
		}
		_exit(reported("out of file descriptors: Too many open files; release and retry") ? 0 : 14);
	};

	EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(VfdTest, TooFewDescriptorsIsFatal)
{
	auto		child = [&] {
		struct rlimit rl = {16, 16};

		emit_log_hook = nullptr;
		setrlimit(RLIMIT_NOFILE, &rl);
		set_max_safe_fds();
		_exit(0);
	};

	EXPECT_EXIT(child(), ::testing::ExitedWithCode(1),
				"insufficient file descriptors available to start server process");
}

TEST_F(VfdTest, SeekOfClosedFile)
{
	write_file("s", "0123456789");
	File		f = PathNameOpenFile("s", O_RDONLY, 0);

	closeAllVfds();
	EXPECT_EQ(fd_open_vfd_count(), 0);
	EXPECT_EQ(FileSeek(f, 4, SEEK_SET), 4);
	EXPECT_EQ(FileSeek(f, 2, SEEK_CUR), 6);
	char		c;

	EXPECT_EQ(FileRead(f, &c, 1), 1);
	EXPECT_EQ(c, '6');
	closeAllVfds();
	CaughtError e = catch_error([&] { FileSeek(f, -1, SEEK_SET); });

	EXPECT_EQ(e.message, "invalid seek offset: -1");
	e = catch_error([&] { FileSeek(f, 0, 7); });
	EXPECT_EQ(e.message, "invalid whence: 7");
	EXPECT_EQ(FileSeek(f, 0, SEEK_END), 10);
	FileClose(f);
}

/*
 * A failed close has still released the descriptor, and the next open may
 * get its number for another file: the virtual file forgets the number
 * whatever close answered, so none of its later writes or closes reaches
 * the other file.
 */
TEST_F(VfdTest, FailedCloseForgetsTheDescriptor)
{
	write_file("victim", "v");
	write_file("bystander", "b");

	/* Closed for the budget: the file stays valid and is reopened on its next use. */
	File		f = PathNameOpenFile("victim", O_RDWR, 0);

	ASSERT_GT(f, 0);
	fd_fault_arm(FdFaultOp::Close, 1, EIO, "victim");
	CaughtError e = catch_error([] { closeAllVfds(); });

	EXPECT_EQ(e.message, "could not close file \"victim\": Input/output error");
	EXPECT_EQ(fd_open_vfd_count(), 0);

	int			other = OpenTransientFile("bystander", O_RDWR, 0);

	ASSERT_GE(other, 0);
	ASSERT_EQ(FileWrite(f, "V", 1), 1);
	EXPECT_EQ(read_file("victim"), "V");
	EXPECT_EQ(read_file("bystander"), "b");

	/* Closed for good: the number is forgotten with the file. */
	fd_fault_arm(FdFaultOp::Close, 1, EIO, "victim");
	e = catch_error([&] { FileClose(f); });
	EXPECT_EQ(e.message, "could not close file \"victim\": Input/output error");
	EXPECT_EQ(fd_open_vfd_count(), 0);

	int			other2 = OpenTransientFile("bystander", O_RDWR, 0);

	ASSERT_GE(other2, 0);
	closeAllVfds();
	EXPECT_NE(fcntl(other2, F_GETFD), -1) << "another file's descriptor was closed";
	EXPECT_EQ(CloseTransientFile(other2), 0);
	EXPECT_EQ(CloseTransientFile(other), 0);
}

/* A reopen whose seek to the saved position fails leaves the file closed, to be reopened later. */
TEST_F(VfdTest, FailedSeekOfAReopenLeavesTheFileClosed)
{
	write_file("seekfile", "0123456789");
	File		f = PathNameOpenFile("seekfile", O_RDONLY, 0);

	ASSERT_EQ(FileSeek(f, 4, SEEK_SET), 4);
	closeAllVfds();
	fd_fault_arm(FdFaultOp::Seek, 1, EIO, "seekfile");
	char		c = 0;

	EXPECT_EQ(FileRead(f, &c, 1), -1);
	EXPECT_EQ(errno, EIO);
	EXPECT_EQ(fd_open_vfd_count(), 0);
	EXPECT_EQ(FileRead(f, &c, 1), 1);
	EXPECT_EQ(c, '4');
	EXPECT_EQ(fd_open_vfd_count(), 1);
	FileClose(f);
}

TEST_F(VfdTest, OpenFailureKeepsErrno)
{
	EXPECT_EQ(PathNameOpenFile("missing", O_RDONLY, 0), -1);
	EXPECT_EQ(errno, ENOENT);
	fd_fault_arm(FdFaultOp::Open, 1, EIO);
	EXPECT_EQ(PathNameOpenFile("base", O_RDONLY, 0), -1);
	EXPECT_EQ(errno, EIO);
}

TEST_F(VfdTest, TemporaryFilesNamedLimitedAndDeleted)
{
	File		a = OpenTemporaryFile(false);
	File		b = OpenTemporaryFile(true);
	std::string prefix = "base/vqsql_tmp/vqsql_tmp" + std::to_string(getpid()) + ".";

	/* The counter is the process's: earlier tests may have used numbers. */
	std::string name_a = FilePathName(a);

	ASSERT_EQ(name_a.compare(0, prefix.size(), prefix), 0) << name_a;
	const unsigned long n = std::stoul(name_a.substr(prefix.size()));

	EXPECT_EQ(name_a, prefix + std::to_string(n));
	EXPECT_EQ(std::string(FilePathName(b)), prefix + std::to_string(n + 1));

	temp_file_limit = 2;		/* kB */
	std::string block(1024, 'x');

	EXPECT_EQ(FileWrite(a, block.data(), 1024), 1024);
	EXPECT_EQ(FileWrite(b, block.data(), 1024), 1024);
	EXPECT_EQ(fd_temp_files_total_bytes(), 2048u);
	CaughtError e = catch_error([&] { FileWrite(a, "y", 1); });

	EXPECT_EQ(e.message, "temporary file size exceeds temp_file_limit (2kB)");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_CONFIGURATION_LIMIT_EXCEEDED);
	/* Rewriting within the size does not count again. */
	EXPECT_EQ(FileSeek(a, 0, SEEK_SET), 0);
	EXPECT_EQ(FileWrite(a, block.data(), 1024), 1024);
	EXPECT_EQ(FileTruncate(b, 100), 0);
	EXPECT_EQ(fd_temp_files_total_bytes(), 1124u);
	EXPECT_EQ(FileWrite(a, "y", 1), 1);

	log_temp_files = 1;
	std::string path_a = FilePathName(a);

	FileClose(a);
	EXPECT_FALSE(exists(path_a));
	EXPECT_TRUE(reported("temporary file: path \"" + path_a + "\", size 1025"));
	EXPECT_EQ(fd_temp_files_total_bytes(), 100u);

	reports.clear();
	std::string path_b = FilePathName(b);

	FileClose(b);
	EXPECT_FALSE(exists(path_b));
	EXPECT_TRUE(reports.empty()) << "100 bytes is below log_temp_files";
}

TEST_F(VfdTest, TransactionTemporaryFileLeftOpenIsClosedWithWarning)
{
	File		a = OpenTemporaryFile(false);
	File		b = OpenTemporaryFile(true);
	std::string path_a = FilePathName(a);
	std::string path_b = FilePathName(b);

	AtEOXact_Files();
	EXPECT_TRUE(reported("temporary file " + path_a + " not closed at end-of-transaction"));
	EXPECT_FALSE(exists(path_a));
	EXPECT_TRUE(exists(path_b)) << "survives the transaction";
	FileClose(b);
	EXPECT_FALSE(exists(path_b));
}

/*
 * Inside transactions a transaction-temporary file belongs to the resource
 * owner of the (sub)transaction that opened it: a rolled-back
 * subtransaction closes and deletes its own files only, and a commit that
 * finds one still open reports it as a leak of that owner and deletes it.
 */
TEST_F(VfdTest, TransactionTemporaryFilesEndWithTheirTransaction)
{
	vq_test_start_command();
	File		outer = OpenTemporaryFile(false);
	const std::string outer_path = FilePathName(outer);

	vq_test_begin_subtransaction();
	File		inner = OpenTemporaryFile(false);
	const std::string inner_path = FilePathName(inner);

	vq_test_end_subtransaction(false);
	EXPECT_FALSE(exists(inner_path));
	EXPECT_TRUE(exists(outer_path));

	vq_test_commit_command();
	EXPECT_FALSE(exists(outer_path));
	EXPECT_TRUE(reported("temporary file leak: File " + std::to_string(outer) + " still referenced"));
	EXPECT_FALSE(reported("temporary file " + outer_path + " not closed at end-of-transaction"));
	CurrentResourceOwner = owner_;
}

TEST_F(VfdTest, TempTablespaceRotation)
{
	EXPECT_FALSE(TempTablespacesAreSet());
	EXPECT_EQ(GetNextTempTableSpace(), InvalidOid);

	Oid			spaces[] = {100, 200, 300};

	SetTempTablespaces(spaces, 3);
	EXPECT_TRUE(TempTablespacesAreSet());
	Oid			first = GetNextTempTableSpace();
	Oid			second = GetNextTempTableSpace();
	Oid			third = GetNextTempTableSpace();

	EXPECT_EQ((first / 100) % 3 + 1, second / 100);
	EXPECT_EQ((second / 100) % 3 + 1, third / 100);
	EXPECT_EQ(GetNextTempTableSpace(), first);

	/* A temporary file in a tablespace that has no directory falls back to the default. */
	File		f = OpenTemporaryFile(false);

	EXPECT_EQ(std::string(FilePathName(f)).rfind("base/vqsql_tmp/", 0), 0u);
	FileClose(f);

	mkdir("vq_tblspc", 0700);
	mkdir("vq_tblspc/100", 0700);
	mkdir("vq_tblspc/100/VQ_9.3_201306122", 0700);
	Oid			only[] = {100};

	SetTempTablespaces(only, 1);
	f = OpenTemporaryFile(false);
	EXPECT_EQ(std::string(FilePathName(f)).rfind("vq_tblspc/100/VQ_9.3_201306122/vqsql_tmp/vqsql_tmp", 0), 0u);
	FileClose(f);
	AtEOXact_Files();
	EXPECT_FALSE(TempTablespacesAreSet());
}

/*
 * Without temporary tablespaces, temporary files of every kind go to the
 * database's tablespace (the default one when the process has no database).
 */
TEST_F(VfdTest, TemporaryFilesGoToTheDatabasesTablespace)
{
	Oid			saved = MyDatabaseTableSpace;

	mkdir("vq_tblspc", 0700);
	mkdir("vq_tblspc/200", 0700);
	mkdir("vq_tblspc/200/VQ_9.3_201306122", 0700);
	MyDatabaseTableSpace = 200;
	for (bool interXact : {false, true})
	{
		File		f = OpenTemporaryFile(interXact);

		EXPECT_EQ(std::string(FilePathName(f)).rfind("vq_tblspc/200/VQ_9.3_201306122/vqsql_tmp/vqsql_tmp", 0), 0u)
			<< FilePathName(f);
		FileClose(f);
	}

	/* A database tablespace without its directory is an error, not another place. */
	MyDatabaseTableSpace = 300;
	CaughtError e = catch_error([] { (void) OpenTemporaryFile(false); });

	EXPECT_EQ(e.message.rfind("could not create temporary file \"vq_tblspc/300/", 0), 0u) << e.message;

	MyDatabaseTableSpace = InvalidOid;
	File		f = OpenTemporaryFile(false);

	EXPECT_EQ(std::string(FilePathName(f)).rfind("base/vqsql_tmp/", 0), 0u);
	FileClose(f);
	MyDatabaseTableSpace = saved;
}

}							/* namespace */
