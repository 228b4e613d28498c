/*
 * xlogsegment_test.cpp
 *	  WAL segment files: names, creation under a temporary name, future
 *	  segments, pre-creation at three quarters, recycling by rename and its
 *	  limit, removal (timeline ignored, foreign names untouched), the last
 *	  removed segment, copies and the directory checks.
 */
#include "vq_test_wal.h"
#include "vq_test_death.h"

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

#include "guc_test_support.h"
#include "access/timeline.h"
#include "access/xlog_recovery.h"
#include "storage/fd_fault.h"

namespace
{

std::string
seg_name(TimeLineID tli, WalSegmentNumber segno)
{
	char		name[MAXFNAMELEN];

	XLogFileName(name, tli, segno);
	return name;
}

std::string
seg_path(TimeLineID tli, WalSegmentNumber segno)
{
	return std::string(XLOGDIR "/") + seg_name(tli, segno);
}

bool
exists(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0;
}

off_t
file_size(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

/* A small file under a name in the WAL directory (contents need not be a segment). */
void
touch(const std::string &name, const std::string &content = "old")
{
	int			fd = open((std::string(XLOGDIR "/") + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);

	ASSERT_GE(fd, 0) << name;
	ASSERT_EQ(write(fd, content.data(), content.size()), (ssize_t) content.size());
	close(fd);
}

std::set<std::string>
wal_directory()
{
	std::set<std::string> names;
	DIR		   *dir = opendir(XLOGDIR);

	for (struct dirent *de; (de = readdir(dir)) != nullptr;)
		if (de->d_name[0] != '.')
			names.insert(de->d_name);
	closedir(dir);
	return names;
}

class XLogSegmentTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		saved_segments_ = CheckPointSegments;
		CheckPointSegments = 3;
		CheckpointSegmentCounts = {};
	}
	void TearDown() override
	{
		CheckPointSegments = saved_segments_;
		fd_fault_clear();
		WalTest::TearDown();
	}
	int			saved_segments_ = 3;
};

}								/* namespace */

TEST(XLogFileNames, FormatParseAndRecognise)
{
	struct
	{
		TimeLineID	tli;
		WalSegmentNumber segno;
		const char *name;
	}			cases[] = {
		{1, 1, "000000010000000000000001"},
		{1, 255, "0000000100000000000000FF"},
		{1, 256, "000000010000000100000000"},
		{0x1A, 0x1234, "0000001A0000001200000034"},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(seg_name(c.tli, c.segno), c.name);
		TimeLineID	tli;
		WalSegmentNumber segno;

		XLogFromFileName(c.name, &tli, &segno);
		EXPECT_EQ(tli, c.tli) << c.name;
		EXPECT_EQ(segno, c.segno) << c.name;
		EXPECT_TRUE(IsXLogFileName(c.name));
	}
	for (const char *bad : {"00000001000000000000001", "0000000100000000000000010",
							"00000001000000000000000a", "000000010000000000000001.partial",
							"000000010000000000000001.00000028.backup", "00000002.history"})
		EXPECT_FALSE(IsXLogFileName(bad)) << bad;
}

TEST_F(XLogSegmentTest, NewSegmentIsZeroFilledAndInstalledWhole)
{
	bool		use_existent = true;

	fd_fault_clear();

	int			fd = XLogFileInit(4, &use_existent, true);

	ASSERT_GE(fd, 0);
	close(fd);
	/* Filled a megabyte per write, not a page per write. */
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), XLOG_SEG_SIZE / (1 << 20));
	EXPECT_FALSE(use_existent);
	EXPECT_EQ(file_size(seg_path(1, 4)), XLOG_SEG_SIZE);
	for (uint32 page : {0u, 100u, uint32(XLOG_SEG_SIZE / XLOG_BLCKSZ - 1)})
		EXPECT_EQ(wal_page(4u * XLOG_SEG_SIZE + page * XLOG_BLCKSZ), std::string(XLOG_BLCKSZ, '\0')) << page;
	/* No temporary file is left behind. */
	EXPECT_EQ(wal_directory(), (std::set<std::string>{"archive_status", seg_name(1, 1), seg_name(1, 4)}));

	/* An existing segment is opened as it is. */
	use_existent = true;
	fd = XLogFileInit(4, &use_existent, true);
	close(fd);
	EXPECT_TRUE(use_existent);
}

/* A segment made while another process already made the target becomes a future segment. */
TEST_F(XLogSegmentTest, InstallFindsAFreeNameOrGivesUp)
{
	touch("xlogtemp.test");
	WalSegmentNumber segno = 1;
	int			max_advance = 3;

	EXPECT_TRUE(InstallXLogFileSegment(&segno, XLOGDIR "/xlogtemp.test", true, &max_advance, true));
	EXPECT_EQ(segno, 2u);
	EXPECT_EQ(max_advance, 2);
	EXPECT_TRUE(exists(seg_path(1, 2)));

	touch("xlogtemp.test");
	segno = 1;
	max_advance = 1;
	EXPECT_FALSE(InstallXLogFileSegment(&segno, XLOGDIR "/xlogtemp.test", true, &max_advance, true));
	EXPECT_TRUE(exists(XLOGDIR "/xlogtemp.test"));

	/* Without find-free the target is replaced. */
	segno = 2;
	EXPECT_TRUE(InstallXLogFileSegment(&segno, XLOGDIR "/xlogtemp.test", false, &max_advance, true));
	EXPECT_EQ(file_size(seg_path(1, 2)), 3);
}

TEST_F(XLogSegmentTest, FailedCreationLeavesNoTemporaryFile)
{
	fd_fault_arm(FdFaultOp::Write, 10, ENOSPC, "xlogtemp");
	bool		use_existent = true;
	CaughtError e = catch_error([&] { (void) XLogFileInit(6, &use_existent, true); });

	EXPECT_EQ(e.message, "could not write to file \"" XLOGDIR "/xlogtemp." + std::to_string(MyProcPid) +
			  "\": No space left on device");
	EXPECT_EQ(wal_directory(), (std::set<std::string>{"archive_status", seg_name(1, 1)}));
}

/*
 * A segment name that is in place but not durable must never be used:
 * commits written into it could vanish with the name after a power loss.
 * Installing flushes the temporary file, renames it, then flushes the file
 * under its new name and the directory (the second and third fsync under
 * the WAL directory); either failing stops the server, whether the segment
 * is new or recycled.  One cluster per case: the dead process still holds
 * the lock that serialises installation.
 */
namespace
{

struct UnsyncedInstall
{
	const char *name;
	bool		recycled;		/* an old segment renamed, else a new one */
	/*
	 * The failing fsync under the WAL directory: a new segment's file is
	 * flushed when filled (1), before the rename (2), under its new name
	 * (3), then the directory (4); a recycled one skips the first.
	 */
	int			nth;
	const char *message;
};

const UnsyncedInstall kUnsyncedInstalls[] = {
	{"NewSegmentFile", false, 3, "could not fsync file \"" XLOGDIR "/00000001000000000000000A\": Input/output error"},
	{"NewSegmentDirectory", false, 4, "could not fsync file \"" XLOGDIR "\": Input/output error"},
	{"RecycledSegmentFile", true, 2, "could not fsync file \"" XLOGDIR "/00000001000000000000000A\": Input/output error"},
	{"RecycledSegmentDirectory", true, 3, "could not fsync file \"" XLOGDIR "\": Input/output error"},
};

void
PrintTo(const UnsyncedInstall &c, std::ostream *os)
{
	*os << c.name;
}

class XLogSegmentInstallTest : public XLogSegmentTest, public ::testing::WithParamInterface<UnsyncedInstall>
{
};

}								/* namespace */

INSTANTIATE_TEST_SUITE_P(Flushes, XLogSegmentInstallTest, ::testing::ValuesIn(kUnsyncedInstalls),
						 [](const ::testing::TestParamInfo<UnsyncedInstall> &info) { return info.param.name; });

TEST_P(XLogSegmentInstallTest, SegmentNameNotMadeDurableIsAPanic)
{
	const UnsyncedInstall &c = GetParam();

	testing::FLAGS_gtest_death_test_style = "fast";
	enableFsync = true;
	if (c.recycled)
		touch(seg_name(1, 2));
	EXPECT_DEATH({
		fd_fault_arm(FdFaultOp::Fsync, c.nth, EIO, XLOGDIR);
		if (c.recycled)
			RemoveXlogFile(seg_name(1, 2).c_str(), 10u * XLOG_SEG_SIZE + 1);
		else
		{
			bool		use_existent = true;

			(void) XLogFileInit(10, &use_existent, true);
		}
	}, c.message);
}

/* A rename that fails installs nothing: the segment is not handed out, and nothing is left behind. */
TEST_F(XLogSegmentTest, FailedRenameInstallsNothing)
{
	fd_fault_arm(FdFaultOp::Unlink, 1, EIO, seg_name(1, 10).c_str());
	bool		use_existent = true;
	CaughtError e = catch_error([&] { (void) XLogFileInit(10, &use_existent, true); });

	EXPECT_EQ(e.message, "could not open file \"" + seg_path(1, 10) + "\": No such file or directory");
	EXPECT_EQ(wal_directory(), (std::set<std::string>{"archive_status", seg_name(1, 1)}));
}

TEST_F(XLogSegmentTest, NextSegmentPreCreatedAtThreeQuarters)
{
	WalPosition seg1 = XLOG_SEG_SIZE;

	PreallocateNextSegment(seg1 + XLOG_SEG_SIZE / 4 * 3);	/* the byte before is below 3/4 */
	EXPECT_FALSE(exists(seg_path(1, 2)));
	PreallocateNextSegment(seg1 + XLOG_SEG_SIZE / 4 * 3 + 1);
	EXPECT_EQ(file_size(seg_path(1, 2)), XLOG_SEG_SIZE);
	EXPECT_EQ(CheckpointSegmentCounts.added, 1);
	PreallocateNextSegment(seg1 + XLOG_SEG_SIZE / 4 * 3 + 1);
	EXPECT_EQ(CheckpointSegmentCounts.added, 1);
}

/* Writing across a segment end makes the next segment: both exactly 16 MB. */
TEST_F(XLogSegmentTest, WriterMovesToTheNextSegment)
{
	std::string big(XLOG_SEG_SIZE / 2, 'w');

	for (int i = 0; i < 3; i++)
		(void) wal_insert_bytes(big);
	XLogFlush(GetXLogInsertRecPtr());
	EXPECT_EQ(file_size(seg_path(1, 1)), XLOG_SEG_SIZE);
	EXPECT_EQ(file_size(seg_path(1, 2)), XLOG_SEG_SIZE);
	WalPageHeaderData hdr = wal_page_header(2u * XLOG_SEG_SIZE);

	EXPECT_EQ(hdr.xlp_info & XLP_LONG_HEADER, XLP_LONG_HEADER);
	EXPECT_EQ(hdr.xlp_pageaddr, 2u * XLOG_SEG_SIZE);
}

/* Recycling renames an old segment to a future name; with checkpoint_segments 3 it tries 8 names. */
TEST_F(XLogSegmentTest, RecyclingTriesEightNamesThenRemoves)
{
	const WalPosition endptr = 10u * XLOG_SEG_SIZE + 1;	/* in segment 10 */

	for (int taken : {7, 8})
	{
		SCOPED_TRACE(taken);
		CheckpointSegmentCounts = {};
		for (int i = 0; i < taken; i++)
			touch(seg_name(1, 10 + i), "future");
		touch(seg_name(1, 2));

		RemoveXlogFile(seg_name(1, 2).c_str(), endptr);
		EXPECT_FALSE(exists(seg_path(1, 2)));
		if (taken == 7)
		{
			EXPECT_EQ(CheckpointSegmentCounts.recycled, 1);
			EXPECT_EQ(file_size(seg_path(1, 17)), 3);	/* the old file, under the eighth name */
		}
		else
		{
			EXPECT_EQ(CheckpointSegmentCounts.removed, 1);
			EXPECT_FALSE(exists(seg_path(1, 18)));
			EXPECT_FALSE(exists(seg_path(1, 2) + ".deleted"));
		}
		for (int i = 0; i < 8; i++)
			(void) unlink(seg_path(1, 10 + i).c_str());
	}
}

/* Removal compares segment numbers only, and leaves every other name alone. */
TEST_F(XLogSegmentTest, RemovalIgnoresTimelinesAndForeignNames)
{
	const std::vector<std::string> kept = {
		seg_name(2, 9),								/* a parent timeline's, above the limit */
		seg_name(1, 1) + ".partial",
		seg_name(1, 1) + ".00000028.backup",
		"00000002.history",
		"000000010000000000000001x",
	};

	for (const std::string &name : kept)
		touch(name);
	touch(seg_name(2, 2));							/* a parent timeline's, below the limit */

	/* Every future name is taken, so the old ones are removed rather than recycled. */
	for (int i = 0; i < 8; i++)
		touch(seg_name(1, 10 + i), "future");
	RemoveOldXlogFiles(3, 10u * XLOG_SEG_SIZE + 1);

	std::set<std::string> names = wal_directory();

	EXPECT_FALSE(names.count(seg_name(2, 2)));
	EXPECT_FALSE(names.count(seg_name(1, 1)));		/* the bootstrap segment, below the limit */
	for (const std::string &name : kept)
		EXPECT_TRUE(names.count(name)) << name;
	EXPECT_EQ(CheckpointSegmentCounts.removed, 2);

	/* The last removed segment is segment 2; it and those before it are reported gone. */
	EXPECT_EQ(XLogGetLastRemovedSegno(), 2u);
	CaughtError removed = catch_error([] { errno = EACCES; CheckXLogRemoved(2, 1); });

	EXPECT_EQ(removed.message, "requested WAL segment " + seg_name(1, 2) + " has already been removed");
	EXPECT_EQ(removed.sqlerrcode, ERRCODE_UNDEFINED_FILE);
	EXPECT_TRUE(catch_error([] { CheckXLogRemoved(1, 1); }).raised);
	EXPECT_FALSE(catch_error([] { CheckXLogRemoved(3, 1); }).raised);
}

TEST_F(XLogSegmentTest, FailedRemovalIsLoggedAndLeavesTheFile)
{
	ReportRecorder rec;

	for (int i = 0; i < 8; i++)
		touch(seg_name(1, 10 + i), "future");
	touch(seg_name(1, 3));
	fd_fault_arm(FdFaultOp::Unlink, 1, EACCES, seg_name(1, 3).c_str());
	RemoveXlogFile(seg_name(1, 3).c_str(), 10u * XLOG_SEG_SIZE + 1);

	EXPECT_TRUE(exists(seg_path(1, 3)));
	EXPECT_TRUE(rec.has("could not rename old transaction log file \"" + seg_path(1, 3) +
						"\": Permission denied"));
}

TEST_F(XLogSegmentTest, SegmentsOfOtherTimelinesBeyondASwitch)
{
	touch(seg_name(1, 2));
	touch(seg_name(1, 4));
	touch(seg_name(1, 5));
	touch(seg_name(2, 4));
	for (int i = 0; i < 8; i++)
		touch(seg_name(1, 10 + i), "future");

	/* Switch to timeline 2 inside segment 3: timeline 1's segments 4 and 5 are not its history. */
	ThisTimeLineID = 2;
	RemoveNonParentXlogFiles(3u * XLOG_SEG_SIZE + 100, 2);
	ThisTimeLineID = 1;
	std::set<std::string> names = wal_directory();

	EXPECT_TRUE(names.count(seg_name(1, 2)));
	EXPECT_FALSE(names.count(seg_name(1, 4)));
	EXPECT_FALSE(names.count(seg_name(1, 5)));
	EXPECT_TRUE(names.count(seg_name(2, 4)));
}

TEST_F(XLogSegmentTest, CopyOfASegment)
{
	XLogFileCopy(5, 1, 1);
	EXPECT_EQ(file_size(seg_path(1, 5)), XLOG_SEG_SIZE);
	EXPECT_EQ(wal_page(5u * XLOG_SEG_SIZE), wal_page(XLOG_SEG_SIZE));

	touch(seg_name(3, 1), "short");
	EXPECT_EQ(catch_error([] { XLogFileCopy(6, 3, 1); }).message,
			  "not enough data in file \"" + seg_path(3, 1) + "\"");
}

TEST_F(XLogSegmentTest, KeepingSegmentsForStandbys)
{
	int			saved = wal_keep_segments;
	struct
	{
		int			keep;
		WalSegmentNumber position_seg;
		WalSegmentNumber limit;
		WalSegmentNumber result;
	}			cases[] = {
		{0, 20, 15, 15},
		{4, 20, 18, 16},
		{4, 20, 10, 10},
		{30, 20, 15, 1},
	};

	for (const auto &c : cases)
	{
		wal_keep_segments = c.keep;
		WalSegmentNumber segno = c.limit;

		RetainSegmentsForStandbys(c.position_seg * XLOG_SEG_SIZE, &segno);
		EXPECT_EQ(segno, c.result) << c.keep << " " << c.limit;
	}
	wal_keep_segments = saved;
}

TEST_F(XLogSegmentTest, BackupHistoryFilesAreCleanedUp)
{
	touch(seg_name(1, 1) + ".00000028.backup");
	touch("ABCDEFGH0000000000000001.00000028.backup");
	touch(seg_name(1, 1) + ".00000028.backupx");
	CleanupBackupHistory();

	std::set<std::string> names = wal_directory();

	EXPECT_FALSE(names.count(seg_name(1, 1) + ".00000028.backup"));
	EXPECT_TRUE(names.count("ABCDEFGH0000000000000001.00000028.backup"));
	EXPECT_TRUE(names.count(seg_name(1, 1) + ".00000028.backupx"));
}

TEST_F(XLogSegmentTest, DirectoryStructure)
{
	{
		ReportRecorder rec;

		ASSERT_EQ(rmdir(XLOG_ARCHIVE_STATUS_DIR), 0);
		ValidateXLOGDirectoryStructure();
		EXPECT_TRUE(rec.has("creating missing WAL directory \"vq_xlog/archive_status\""));
	}
	struct stat st;

	ASSERT_EQ(stat(XLOG_ARCHIVE_STATUS_DIR, &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));

	ScopedDeathTestStyle death_style("fast");
	ASSERT_EQ(rmdir(XLOG_ARCHIVE_STATUS_DIR), 0);
	touch("archive_status");
	EXPECT_EXIT(ValidateXLOGDirectoryStructure(), testing::ExitedWithCode(1),
				"required WAL directory \"vq_xlog/archive_status\" does not exist");
}

/* Opening segments for recovery: from the WAL directory, a missing one, the archive (nothing restorable yet). */
TEST_F(XLogSegmentTest, OpeningSegmentsForRecovery)
{
	int			fd = XLogFileRead(1, LOG, 1, XLOG_FROM_VQ_XLOG, false);

	ASSERT_GE(fd, 0);
	close(fd);
	EXPECT_EQ(curFileTLI, 1u);
	EXPECT_EQ(XLogFileRead(7, LOG, 1, XLOG_FROM_VQ_XLOG, true), -1);
	EXPECT_EQ(XLogFileRead(1, LOG, 1, XLOG_FROM_ARCHIVE, true), -1);
	EXPECT_EQ(catch_error([] { (void) XLogFileRead(1, LOG, 1, 9, true); }).message,
			  "invalid XLogFileRead source 9");

	{
		TimeLineID	saved = recoveryTargetTLI;
		ReportRecorder rec;

		recoveryTargetTLI = 1;
		curFileTLI = 0;
		expectedTLEs = nullptr;
		fd = XLogFileReadAnyTLI(1, LOG, XLOG_FROM_ANY);
		ASSERT_GE(fd, 0);
		close(fd);
		/* The history that found the first segment is the one recovery expects from now on. */
		ASSERT_NE(expectedTLEs, nullptr);
		EXPECT_EQ(static_cast<TimeLineHistoryEntry *>(lfirst(list_head(expectedTLEs)))->tli, 1u);
		EXPECT_EQ(XLogFileReadAnyTLI(8, LOG, XLOG_FROM_ANY), -1);
		EXPECT_TRUE(rec.has("could not open file \"" + seg_path(1, 8) + "\": No such file or directory"));
		/* The list lives in this test's memory. */
		expectedTLEs = nullptr;
		recoveryTargetTLI = saved;
	}

	ScopedDeathTestStyle death_style("fast");
	EXPECT_DEATH((void) XLogFileRead(7, LOG, 1, XLOG_FROM_VQ_XLOG, false),
				 "could not open file \"vq_xlog/000000010000000000000007\": No such file or directory");
}

/* The WAL flush names its segment, so it can fail alone; a failed flush of the log stops the server. */
TEST_F(XLogSegmentTest, FailedLogFlushOfOneSegmentIsAPanic)
{
	testing::FLAGS_gtest_death_test_style = "fast";
	enableFsync = true;
	bool		use_existent = true;
	int			fd = XLogFileInit(4, &use_existent, true);
	const int	saved_method = sync_method;

	ASSERT_GE(fd, 0);
	sync_method = SYNC_METHOD_FSYNC;
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, seg_name(1, 5).c_str());
	issue_xlog_fsync(fd, 4);	/* another segment's path: not the armed one (a hit would stop this process) */
	EXPECT_DEATH(issue_xlog_fsync(fd, 5), "could not fsync log file " + seg_name(1, 5) + ": Input/output error");
	fd_fault_clear();
	sync_method = saved_method;
	close(fd);
}
