/*
 * xlog_startup_test.cpp
 *	  Start-up of a stand-alone server over a whole data directory: what it
 *	  reports for each state the control file can be in, the checkpoint it
 *	  starts from, the end of the WAL it finds, and each process's view of
 *	  whether recovery is running.
 */
#include "vq_test.h"
#include "small_cluster.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlog_shared.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "common/vq_crc.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "vqmaster/vqstat.h"
#include "vqtime.h"

namespace
{

/* ---- the data directory's files, as the parent changes them ---- */

std::string
read_bytes(const std::string &path)
{
	return read_whole_file(path);
}

void
write_bytes(const std::string &path, const std::string &bytes)
{
	int			fd = open(path.c_str(), O_WRONLY | O_TRUNC);

	ASSERT_GE(fd, 0) << path;
	ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
	close(fd);
}

ControlFileData
read_control(const std::string &datadir)
{
	ControlFileData cf;
	const std::string bytes = read_bytes(datadir + "/" XLOG_CONTROL_FILE);

	EXPECT_GE(bytes.size(), sizeof(cf));
	memcpy(&cf, bytes.data(), sizeof(cf));
	return cf;
}

/* Changes the control file in place, with a valid checksum. */
void
change_control(const std::string &datadir, const std::function<void(ControlFileData &)> &change)
{
	const std::string path = datadir + "/" XLOG_CONTROL_FILE;
	std::string bytes = read_bytes(path);
	ControlFileData cf;

	memcpy(&cf, bytes.data(), sizeof(cf));
	change(cf);
	cf.crc = vq_crc32(&cf, VQ_CONTROL_CRC_LENGTH);
	memcpy(bytes.data(), &cf, sizeof(cf));
	write_bytes(path, bytes);
}

std::string
segment_path(const std::string &datadir, WalPosition pos)
{
	char		name[MAXFNAMELEN];

	XLogFileName(name, 1, XLByteToSeg(pos));
	return datadir + "/" XLOGDIR "/" + name;
}

/* Changes the body of the checkpoint record at pos (one that lies in a single page), with a valid CRC. */
void
change_checkpoint_record(const std::string &datadir, WalPosition pos,
						 const std::function<void(CheckPoint &)> &change)
{
	const std::string path = segment_path(datadir, pos);
	std::string bytes = read_bytes(path);
	const size_t off = XLogSegmentOffset(pos);
	WalRecordHeader hdr;
	CheckPoint	body;

	memcpy(&hdr, bytes.data() + off, sizeof(hdr));
	memcpy(&body, bytes.data() + off + SizeOfWalRecordHeader, sizeof(body));
	change(body);
	hdr.xl_crc = WalRecordCrcFinish(vq_crc32_update(VQ_CRC32_INIT, &body, sizeof(body)), &hdr);
	memcpy(bytes.data() + off, &hdr, sizeof(hdr));
	memcpy(bytes.data() + off + SizeOfWalRecordHeader, &body, sizeof(body));
	write_bytes(path, bytes);
}

/* Flips one byte of the WAL at pos. */
void
damage_wal(const std::string &datadir, WalPosition pos)
{
	const std::string path = segment_path(datadir, pos);
	std::string bytes = read_bytes(path);

	bytes[XLogSegmentOffset(pos)] ^= 0x5a;
	write_bytes(path, bytes);
}

std::string
lsn_text(WalPosition pos)
{
	char		buf[32];

	snprintf(buf, sizeof(buf), "%X/%X", (uint32) (pos >> 32), (uint32) pos);
	return buf;
}

/* ---- child processes ---- */

/* argv: data directory, log.  Starts, reports the view of recovery afterwards, shuts down. */
VQ_TEST_CHILD(startup_and_report)
{
	vq_test_start_standalone(argv[1], argv[2]);
	elog(LOG, "after start-up: state %d, recovery %d, insert %d",
		 (int) ControlFile->state, (int) RecoveryInProgress(), (int) XLogInsertAllowed());
	proc_exit(0);
	return 0;
}

/*
 * argv: data directory, log.  Starts, writes three records and an online
 * checkpoint whose redo is the first of them, names it in the control file
 * and stops without shutting down, as a crash would, with all of it
 * flushed.  Logs "records at A B C, checkpoint at D".
 */
VQ_TEST_CHILD(online_checkpoint_then_crash)
{
	vq_test_start_standalone(argv[1], argv[2]);

	WalPosition starts[3];

	for (WalPosition &start : starts)
	{
		start = wal_skip_page_header(GetXLogInsertRecPtr());
		(void) wal_insert_bytes(std::string(40, 'r'));
	}

	CheckPoint	checkpoint = ControlFile->checkPointCopy;

	checkpoint.redo = starts[0];
	checkpoint.time = (int64) time(nullptr);

	const WalPosition checkpoint_at = wal_skip_page_header(GetXLogInsertRecPtr());
	const std::string body(reinterpret_cast<const char *>(&checkpoint), sizeof(checkpoint));
	WalRecordPiece piece = wal_piece(body);
	const WalPosition end = XLogInsert(RM_XLOG_ID, XLOG_CHECKPOINT_ONLINE, &piece);

	XLogFlush(end);
	ControlFile->prevCheckPoint = ControlFile->checkPoint;
	ControlFile->checkPoint = checkpoint_at;
	ControlFile->checkPointCopy = checkpoint;
	ControlFile->state = DB_IN_PRODUCTION;
	UpdateControlFile();
	elog(LOG, "records at %s %s %s, checkpoint at %s", lsn_text(starts[0]).c_str(),
		 lsn_text(starts[1]).c_str(), lsn_text(starts[2]).c_str(), lsn_text(checkpoint_at).c_str());
	_exit(0);
}

/*
 * argv: data directory, log.  Starts (recovering what there is to
 * recover), writes one record at the end of the log, flushes it and stops
 * as a crash would.  Logs "inserted at X/X".
 */
VQ_TEST_CHILD(insert_after_start_then_crash)
{
	vq_test_start_standalone(argv[1], argv[2]);

	const WalPosition at = wal_skip_page_header(GetXLogInsertRecPtr());

	XLogFlush(wal_insert_bytes(std::string(100, 'n')));
	elog(LOG, "inserted at %s", lsn_text(at).c_str());
	_exit(0);
}

class StartupTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		scratch_ = make_scratch_dir("startup");
		ASSERT_FALSE(scratch_.empty());
		pristine_ = scratch_ + "/new";
		datadir_ = scratch_ + "/data";
		ASSERT_TRUE(vq_test_make_datadir(pristine_));
		fresh_datadir();
	}

	/* The data directory as cluster creation left it again: what earlier starts wrote is gone. */
	void fresh_datadir()
	{
		std::filesystem::remove_all(datadir_);
		std::filesystem::copy(pristine_, datadir_, std::filesystem::copy_options::recursive);
	}
	void TearDown() override { remove_scratch_dir(scratch_); }

	VqStandaloneRun start() { return vq_test_run_standalone(datadir_, "startup_and_report"); }

	/* The checkpoint record cluster creation wrote. */
	WalPosition bootstrap_checkpoint() { return read_control(datadir_).checkPoint; }

	std::string scratch_;
	std::string pristine_;
	std::string datadir_;
};

TEST_F(StartupTest, TheDataDirectoryHasTheSkeletonOfANewCluster)
{
	for (const char *sub : {"base/1", "global", "vq_xlog/archive_status", "vq_clog",
							"vq_subtrans", "vq_multixact/offsets", "vq_multixact/members",
							"vq_notify", "vq_serial", "vq_snapshots", "vq_twophase",
							"vq_tblspc", "vq_stat", "vq_stat_tmp"})
	{
		struct stat st;

		ASSERT_EQ(stat((datadir_ + "/" + sub).c_str(), &st), 0) << sub;
		EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
		EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
	}
	EXPECT_EQ(read_whole_file(datadir_ + "/VQ_VERSION"), "9.3\n");
	EXPECT_NE(read_whole_file(datadir_ + "/vortaq.conf").find("max_connections = 8\n"), std::string::npos);
	EXPECT_FALSE(read_whole_file(datadir_ + "/vq_xlog/000000010000000000000001").empty());
	EXPECT_FALSE(read_whole_file(datadir_ + "/global/vq_filenode.map").empty());
	EXPECT_FALSE(read_whole_file(datadir_ + "/base/1/vq_filenode.map").empty());

	const ControlFileData cf = read_control(datadir_);

	EXPECT_EQ(cf.state, DB_SHUTDOWNED);
	EXPECT_EQ(cf.checkPointCopy.redo, cf.checkPoint);
}

TEST_F(StartupTest, ACleanlyShutDownClusterStartsWithoutRedo)
{
	/* Statistics files survive a clean start. */
	write_file(datadir_ + "/vq_stat/global.stat", "x");

	const WalPosition at = bootstrap_checkpoint();
	VqStandaloneRun run = start();

	ASSERT_EQ(run.exit_code, 0) << run.text();

	const VqLogLine *shut = run.find("database system was shut down at ");

	ASSERT_NE(shut, nullptr) << run.text();
	EXPECT_EQ(shut->severity, "NOTICE");
	EXPECT_TRUE(std::regex_match(shut->message,
								 std::regex("database system was shut down at "
											"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [A-Z]+")))
		<< shut->message;
	EXPECT_EQ(run.find("redo starts at"), nullptr) << run.text();
	EXPECT_EQ(run.find("redo is not required"), nullptr) << run.text();
	EXPECT_EQ(run.find("database system was not properly shut down"), nullptr) << run.text();
	EXPECT_TRUE(run.logged("LOG", "after start-up: state 6, recovery 0, insert 1")) << run.text();
	EXPECT_TRUE(run.logged("DEBUG", "redo record is at " + lsn_text(at) + "; shutdown TRUE")) << run.text();
	EXPECT_EQ(read_whole_file(datadir_ + "/vq_stat/global.stat"), "x");
}

TEST_F(StartupTest, AControlFileWithAnImpossibleStateOrLinkIsRefused)
{
	struct Case
	{
		const char *desc;
		std::function<void(ControlFileData &)> change;
	};
	const Case cases[] = {
		{"state 0", [](ControlFileData &cf) { cf.state = DB_STARTUP; }},
		{"state 7", [](ControlFileData &cf) { cf.state = static_cast<ClusterState>(7); }},
		{"link into a page header",
		 [](ControlFileData &cf) { cf.checkPoint = cf.checkPoint - cf.checkPoint % XLOG_BLCKSZ + 16; }},
	};
	for (const Case &c : cases)
	{
		fresh_datadir();
		change_control(datadir_, c.change);

		VqStandaloneRun run = start();

		EXPECT_EQ(run.exit_code, 1) << c.desc;
		EXPECT_TRUE(run.logged("FATAL", "control file contains invalid data")) << c.desc << "\n"
			<< run.text();
		EXPECT_EQ(run.find("database system was"), nullptr) << c.desc;
	}
}

TEST_F(StartupTest, EachStateOfTheControlFileIsReportedAndAllButACleanShutdownRecover)
{
	struct Case
	{
		ClusterState state;
		const char *prefix;
		const char *hint;
		bool		checkpoint_time;	/* the time shown is the checkpoint's */
	};
	const Case cases[] = {
		{DB_SHUTDOWNED_IN_RECOVERY, "database system was shut down in recovery at ", "", false},
		{DB_SHUTDOWNING, "database system shutdown was interrupted; last known up at ", "", false},
		{DB_IN_CRASH_RECOVERY, "database system was interrupted while in recovery at ",
		 "This probably means that some data is corrupted and you will have to use the last backup for recovery.",
		 false},
		{DB_IN_ARCHIVE_RECOVERY, "database system was interrupted while in recovery at log time ",
		 "If this has occurred more than once some data might be corrupted and you might need to choose an earlier recovery target.",
		 true},
		{DB_IN_PRODUCTION, "database system was interrupted; last known up at ", "", false},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.prefix);
		fresh_datadir();
		/* Two different times, so that the report shows which one it took. */
		change_control(datadir_, [&](ControlFileData &cf) {
			cf.state = c.state;
			cf.time = 86400;
			cf.checkPointCopy.time = 2 * 86400;
		});
		write_file(datadir_ + "/vq_stat/global.stat", "x");
		write_file(datadir_ + "/vq_stat_tmp/db_1.tmp", "x");
		write_file(datadir_ + "/vq_stat/db_1.tmpx", "x");

		VqStandaloneRun run = start();

		ASSERT_EQ(run.exit_code, 0) << run.text();

		const VqLogLine *report = run.find(c.prefix);

		ASSERT_NE(report, nullptr) << run.text();
		EXPECT_EQ(report->severity, "LOG");
		EXPECT_EQ(report->hint, c.hint);
		EXPECT_EQ(report->message.substr(strlen(c.prefix), 10),
				  c.checkpoint_time ? "1970-01-03" : "1970-01-02");
		EXPECT_TRUE(run.logged("LOG", "database system was not properly shut down; automatic recovery in progress"))
			<< run.text();
		EXPECT_TRUE(run.logged("LOG", "redo is not required")) << run.text();
		EXPECT_TRUE(run.logged("LOG", "after start-up: state 6, recovery 0, insert 1")) << run.text();
		/* Recovery makes the statistics stale: their files go, others stay. */
		EXPECT_FALSE(std::filesystem::exists(datadir_ + "/vq_stat/global.stat"));
		EXPECT_FALSE(std::filesystem::exists(datadir_ + "/vq_stat_tmp/db_1.tmp"));
		EXPECT_TRUE(std::filesystem::exists(datadir_ + "/vq_stat/db_1.tmpx"));
	}
}

TEST_F(StartupTest, ARedoPositionAfterItsCheckpointRecordIsAPanic)
{
	const WalPosition at = bootstrap_checkpoint();

	change_checkpoint_record(datadir_, at, [](CheckPoint &cp) { cp.redo += 8; });

	VqStandaloneRun run = start();

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_TRUE(run.logged("PANIC", "invalid redo in checkpoint record")) << run.text();
}

TEST_F(StartupTest, AShutdownCheckpointWhoseRedoPrecedesItIsAPanic)
{
	const WalPosition at = bootstrap_checkpoint();

	change_checkpoint_record(datadir_, at, [](CheckPoint &cp) { cp.redo -= 8; });

	VqStandaloneRun run = start();

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_TRUE(run.logged("PANIC", "invalid redo record in shutdown checkpoint")) << run.text();
}

TEST_F(StartupTest, AnUnreadablePrimaryCheckpointFallsBackToThePreviousOne)
{
	const WalPosition at = bootstrap_checkpoint();

	/* The last checkpoint's link points past the end of the WAL; the previous one is the real one. */
	change_control(datadir_, [&](ControlFileData &cf) {
		cf.checkPoint = at + 4 * XLOG_BLCKSZ;
		cf.prevCheckPoint = at;
	});

	VqStandaloneRun run = start();

	ASSERT_EQ(run.exit_code, 0) << run.text();
	EXPECT_TRUE(run.logged("LOG", "invalid primary checkpoint record")) << run.text();
	EXPECT_TRUE(run.logged("LOG", "using previous checkpoint record at " + lsn_text(at))) << run.text();
	/* Falling back forces recovery, even after a clean shutdown. */
	EXPECT_TRUE(run.logged("LOG", "redo is not required")) << run.text();
	EXPECT_TRUE(run.logged("LOG", "after start-up: state 6, recovery 0, insert 1")) << run.text();
}

TEST_F(StartupTest, WithNeitherCheckpointReadableStartUpPanics)
{
	const WalPosition at = bootstrap_checkpoint();

	change_control(datadir_, [&](ControlFileData &cf) {
		cf.checkPoint = at + 4 * XLOG_BLCKSZ;
		cf.prevCheckPoint = at + 8 * XLOG_BLCKSZ;
	});

	VqStandaloneRun run = start();

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_TRUE(run.logged("LOG", "invalid primary checkpoint record")) << run.text();
	EXPECT_TRUE(run.logged("LOG", "invalid secondary checkpoint record")) << run.text();
	EXPECT_TRUE(run.logged("PANIC", "could not locate a valid checkpoint record")) << run.text();
}

TEST_F(StartupTest, TheCheckpointAndMinimumRecoveryPointMustLieOnTheTargetTimelinesHistory)
{
	struct Case
	{
		const char *desc;
		const char *history;	/* of timeline 2 */
		WalPosition min_recovery_point;
		const char *message;
		const char *detail;
	};
	const WalPosition at = bootstrap_checkpoint();
	std::ostringstream checkpoint;

	checkpoint << std::uppercase << std::hex << (at >> 32) << "/" << (at & 0xFFFFFFFFu);

	const std::string forked = "Latest checkpoint is at " + checkpoint.str() +
		" on timeline 1, but in the history of the requested timeline, "
		"the server forked off from that timeline at 0/800000.";
	const Case cases[] = {
		{"timeline 2 forked off before the checkpoint", "1\t0/800000\tbefore\n", 0,
		 "requested timeline 2 is not a child of this server's history", forked.c_str()},
		{"the minimum recovery point lies on timeline 1 of that history", "1\t0/2000000\tafter\n",
		 0x1800000, "requested timeline 2 does not contain minimum recovery point 0/1800000 on timeline 2",
		 ""},
	};
	/* The cluster's checkpoint lies in its first segment, between both forks. */
	ASSERT_GT(at, 0x800000u);
	ASSERT_LT(at, 0x1800000u);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		fresh_datadir();
		write_file(datadir_ + "/vq_xlog/00000002.history", c.history);
		/* A minimum recovery point on timeline 2 makes timeline 2 the target. */
		change_control(datadir_, [&](ControlFileData &cf) {
			cf.minRecoveryPoint = c.min_recovery_point;
			cf.minRecoveryPointTLI = 2;
		});

		VqStandaloneRun run = start();

		EXPECT_EQ(run.exit_code, 1) << run.text();

		const VqLogLine *fatal = run.find(c.message);

		ASSERT_NE(fatal, nullptr) << run.text();
		EXPECT_EQ(fatal->severity, "FATAL");
		EXPECT_EQ(fatal->message, c.message);
		EXPECT_EQ(fatal->detail, c.detail);
		/* Refused before anything changed: the control file is as it was. */
		EXPECT_EQ(read_control(datadir_).state, DB_SHUTDOWNED);
	}
}

/*
 * An online checkpoint whose redo position precedes it: start-up replays
 * from there.  When the WAL between the redo position and the checkpoint
 * is damaged, the valid WAL ends before the checkpoint record it started
 * from; that WAL had been flushed before the checkpoint was written, so it
 * is damaged, and going on would overwrite the checkpoint record.
 */
class OnlineCheckpointTest : public StartupTest
{
protected:
	void SetUp() override
	{
		StartupTest::SetUp();

		VqStandaloneRun run = vq_test_run_standalone(datadir_, "online_checkpoint_then_crash");

		ASSERT_EQ(run.exit_code, 0) << run.text();

		const VqLogLine *line = run.find("records at ");

		ASSERT_NE(line, nullptr) << run.text();

		unsigned	hi[4], lo[4];

		ASSERT_EQ(sscanf(line->message.c_str(), "records at %X/%X %X/%X %X/%X, checkpoint at %X/%X",
						 &hi[0], &lo[0], &hi[1], &lo[1], &hi[2], &lo[2], &hi[3], &lo[3]), 8);
		for (int i = 0; i < 4; i++)
			positions_[i] = (WalPosition) hi[i] << 32 | lo[i];
	}

	/* The three records, then the checkpoint. */
	WalPosition positions_[4] = {};
};

TEST_F(OnlineCheckpointTest, CrashRecoveryReplaysFromTheRedoPosition)
{
	VqStandaloneRun run = start();

	ASSERT_EQ(run.exit_code, 0) << run.text();
	const VqLogLine *interrupted = run.find("database system was interrupted; last known up at ");

	ASSERT_NE(interrupted, nullptr) << run.text();
	EXPECT_EQ(interrupted->severity, "LOG");
	EXPECT_TRUE(run.logged("LOG", "database system was not properly shut down; automatic recovery in progress"))
		<< run.text();
	EXPECT_TRUE(run.logged("LOG", "redo starts at " + lsn_text(positions_[0]))) << run.text();
	/* The checkpoint record is the last one replayed. */
	EXPECT_TRUE(run.logged("LOG", "redo done at " + lsn_text(positions_[3]))) << run.text();
	EXPECT_TRUE(run.logged("LOG", "after start-up: state 6, recovery 0, insert 1")) << run.text();
}

TEST_F(OnlineCheckpointTest, DamagedWalAfterTheCheckpointRecordEndsTheLogThere)
{
	/* Damage after the checkpoint record: the log ends right after it, which is a sound end. */
	const WalPosition after = wal_skip_page_header(MAXALIGN(positions_[3] + SizeOfWalRecordHeader +
															sizeof(CheckPoint)));

	damage_wal(datadir_, after + 4);

	VqStandaloneRun run = start();

	ASSERT_EQ(run.exit_code, 0) << run.text();
	EXPECT_TRUE(run.logged("LOG", "redo done at " + lsn_text(positions_[3]))) << run.text();
}

TEST_F(OnlineCheckpointTest, WalWrittenAfterRecoveryOverATornEndIsReplayedNextTime)
{
	/* A torn record after the checkpoint: recovery ends the log there and insertion goes on over it. */
	const WalPosition after = wal_skip_page_header(MAXALIGN(positions_[3] + SizeOfWalRecordHeader +
															sizeof(CheckPoint)));

	damage_wal(datadir_, after + 4);

	VqStandaloneRun first = vq_test_run_standalone(datadir_, "insert_after_start_then_crash");

	ASSERT_EQ(first.exit_code, 0) << first.text();

	/* The end-of-recovery checkpoint is written where the valid log ended, the new record after it. */
	const WalPosition inserted = wal_skip_page_header(MAXALIGN(after + SizeOfWalRecordHeader +
															   sizeof(CheckPoint)));
	const VqLogLine *line = first.find("inserted at ");

	ASSERT_NE(line, nullptr) << first.text();
	EXPECT_EQ(line->message, "inserted at " + lsn_text(inserted));

	/* The new record follows the last valid one: the next recovery reads it. */
	VqStandaloneRun second = start();

	ASSERT_EQ(second.exit_code, 0) << second.text();
	EXPECT_TRUE(second.logged("LOG", "redo done at " + lsn_text(inserted))) << second.text();
}

TEST_F(OnlineCheckpointTest, DamagedWalBeforeTheCheckpointRecordIsAPanic)
{
	/* The second record's body: replay stops after the first, before the checkpoint. */
	damage_wal(datadir_, positions_[1] + SizeOfWalRecordHeader + 3);

	VqStandaloneRun run = start();

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_TRUE(run.logged("PANIC", "WAL ends before the end of the checkpoint record at " +
								lsn_text(positions_[3]))) << run.text();
	/* Nothing was changed on disk past the control file's recovery state. */
	EXPECT_EQ(read_control(datadir_).checkPoint, positions_[3]);
	EXPECT_EQ(read_control(datadir_).state, DB_IN_CRASH_RECOVERY);
}

TEST_F(OnlineCheckpointTest, ADamagedRedoRecordIsAPanic)
{
	damage_wal(datadir_, positions_[0] + SizeOfWalRecordHeader + 3);

	VqStandaloneRun run = start();

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_EQ(run.find("redo starts at"), nullptr) << run.text();
	ASSERT_FALSE(run.log.empty());
	EXPECT_EQ(run.log.back().severity, "PANIC") << run.text();
}

/* ---- damage in the middle of the log, and its torn end ---- */

/*
 * argv: data directory, log, segments.  Starts, then in each of that many
 * segments (a switch before each but the first) writes 40 records of 1000
 * bytes, then small records until the last two begin on one page; logs
 * "record at X/X" for each ("switch at X/X" for the switches), flushes
 * them all and stops as a crash would.
 */
VQ_TEST_CHILD(records_then_crash)
{
	vq_test_start_standalone(argv[1], argv[2]);

	const int	segments = atoi(argv[3]);
	WalPosition end = 0;
	auto		insert = [&](size_t len, char fill) {
		const WalPosition at = wal_skip_page_header(GetXLogInsertRecPtr());

		end = wal_insert_bytes(std::string(len, fill));
		elog(LOG, "record at %s", lsn_text(at).c_str());
		return at;
	};

	for (int s = 0; s < segments; s++)
	{
		if (s > 0)
		{
			elog(LOG, "switch at %s", lsn_text(wal_skip_page_header(GetXLogInsertRecPtr())).c_str());
			(void) RequestXLogSwitch();
		}
		for (int i = 0; i < 40; i++)
			(void) insert(1000, static_cast<char>('a' + i % 26));
	}
	for (WalPosition page = 0;;)
	{
		const WalPosition at = insert(40, 's');

		if (at / XLOG_BLCKSZ == page)
			break;
		page = at / XLOG_BLCKSZ;
	}
	XLogFlush(end);
	_exit(0);
}

/* A data directory whose server wrote records and crashed, kept aside; each case starts over a copy. */
struct CrashedLog
{
	std::string dir;
	std::vector<WalPosition> records;	/* in order */
	std::vector<WalPosition> switches;
};

class DamagedWalTest : public StartupTest
{
protected:
	CrashedLog crash_with_records(int segments)
	{
		CrashedLog crashed;

		fresh_datadir();

		VqStandaloneRun run = vq_test_run_standalone(datadir_, "records_then_crash", {std::to_string(segments)});

		EXPECT_EQ(run.exit_code, 0) << run.text();
		for (const VqLogLine &l : run.log)
		{
			unsigned	hi,
						lo;

			if (sscanf(l.message.c_str(), "record at %X/%X", &hi, &lo) == 2)
				crashed.records.push_back(static_cast<WalPosition>(hi) << 32 | lo);
			else if (sscanf(l.message.c_str(), "switch at %X/%X", &hi, &lo) == 2)
				crashed.switches.push_back(static_cast<WalPosition>(hi) << 32 | lo);
		}
		crashed.dir = scratch_ + "/crashed" + std::to_string(segments);
		std::filesystem::remove_all(crashed.dir);
		std::filesystem::copy(datadir_, crashed.dir, std::filesystem::copy_options::recursive);
		return crashed;
	}

	/* The data directory as the crash left it. */
	void restore(const CrashedLog &crashed)
	{
		std::filesystem::remove_all(datadir_);
		std::filesystem::copy(crashed.dir, datadir_, std::filesystem::copy_options::recursive);
	}

	/* The WAL files as the crash left them; everything else as the starts since left it. */
	void restore_wal(const CrashedLog &crashed)
	{
		std::filesystem::remove_all(datadir_ + "/" XLOGDIR);
		std::filesystem::copy(crashed.dir + "/" XLOGDIR, datadir_ + "/" XLOGDIR,
							  std::filesystem::copy_options::recursive);
	}

	/* Zeroes the WAL from pos to the end of its segment. */
	void zero_from(WalPosition pos)
	{
		const std::string path = segment_path(datadir_, pos);
		std::string bytes = read_bytes(path);

		std::fill(bytes.begin() + XLogSegmentOffset(pos), bytes.end(), '\0');
		write_bytes(path, bytes);
	}

	static WalPosition page_of(WalPosition pos) { return pos - pos % XLOG_BLCKSZ; }
};

/*
 * One damaged byte (or a missing segment) where valid records follow: the
 * start refuses to open and changes nothing but the control file's state;
 * with the WAL repaired, the next start replays every record.
 */
TEST_F(DamagedWalTest, DamageInTheMiddleOfTheLogIsAPanic)
{
	struct Case
	{
		const char *name;
		int			segments;
		/* Damages the log; returns where the record that fails begins. */
		std::function<WalPosition(const std::vector<WalPosition> &)> damage;
	};
	const Case	cases[] = {
		{"a byte of a record's body, more records on later pages", 1,
		 [this](const std::vector<WalPosition> &r) {
			 damage_wal(datadir_, r[20] + SizeOfWalRecordHeader + 10);
			 return r[20];
		 }},
		{"the header of a page that a record continues on", 1,
		 [this](const std::vector<WalPosition> &r) {
			 size_t		i = 20;

			 /* A record that goes on over the next page (not one that ends at its start). */
			 while (page_of(r[i + 1] - 1) == page_of(r[i]) || r[i + 1] % XLOG_BLCKSZ == SizeOfWalShortPHD)
				 i++;
			 damage_wal(datadir_, page_of(r[i + 1] - 1));
			 return r[i];
		 }},
		{"a byte of a record followed only on its own page", 1,
		 [this](const std::vector<WalPosition> &r) {
			 const WalPosition at = r[r.size() - 2];

			 EXPECT_EQ(page_of(at), page_of(r.back()));
			 damage_wal(datadir_, at + SizeOfWalRecordHeader + 3);
			 return at;
		 }},
		{"a byte in a segment the log goes on from", 3,
		 [this](const std::vector<WalPosition> &r) {
			 damage_wal(datadir_, r[75] + SizeOfWalRecordHeader + 500);
			 return r[75];
		 }},
		{"a missing segment", 3,
		 [this](const std::vector<WalPosition> &r) {
			 EXPECT_EQ(unlink(segment_path(datadir_, r[40]).c_str()), 0);
			 return r[40];
		 }},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);

		const CrashedLog crashed = crash_with_records(c.segments);

		ASSERT_GT(crashed.records.size(), 40u * c.segments);
		restore(crashed);

		const WalPosition failed = c.damage(crashed.records);
		const ControlFileData before = read_control(datadir_);
		VqStandaloneRun run = start();

		EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
		EXPECT_TRUE(run.logged("PANIC", "WAL contains valid records after the damaged record at " + lsn_text(failed)))
			<< run.text();
		EXPECT_EQ(read_control(datadir_).checkPoint, before.checkPoint);
		EXPECT_EQ(read_control(datadir_).state, DB_IN_CRASH_RECOVERY);

		restore_wal(crashed);

		VqStandaloneRun repaired = start();

		EXPECT_EQ(repaired.exit_code, 0) << repaired.text();
		EXPECT_TRUE(repaired.logged("LOG", "redo done at " + lsn_text(crashed.records.back()))) << repaired.text();
	}
}

/*
 * A segment file shorter than a segment was cut (segments are made whole
 * before use): the start refuses, naming the file and its size, whether the
 * cut lies in the WAL replay reads or in a segment after the end of the
 * log that only the look-ahead reads; with the file whole again it opens.
 */
TEST_F(DamagedWalTest, ASegmentCutShortIsAPanicNamingIt)
{
	struct Case
	{
		const char *name;
		int			segments;
		/* Cuts a file; returns the record whose segment it is. */
		std::function<WalPosition(const CrashedLog &)> cut;
		off_t		length;
	};
	const Case	cases[] = {
		{"inside the written WAL", 1, [](const CrashedLog &c) { return c.records[20]; }, 3 * XLOG_BLCKSZ + 100},
		{"empty", 1, [](const CrashedLog &c) { return c.records[20]; }, 0},
		{"the segment after a zeroed end", 3,
		 [this](const CrashedLog &c) {
			 zero_from(c.records[50]);
			 return c.records[90];
		 },
		 XLOG_BLCKSZ},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);

		const CrashedLog crashed = crash_with_records(c.segments);

		ASSERT_GT(crashed.records.size(), 40u * c.segments);
		restore(crashed);

		const std::string path = segment_path(datadir_, c.cut(crashed));

		std::filesystem::resize_file(path, c.length);

		VqStandaloneRun run = start();
		const std::string relative = path.substr(datadir_.size() + 1);

		EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
		EXPECT_TRUE(run.logged("PANIC", "WAL segment file \"" + relative + "\" is " + std::to_string(c.length) +
								   " bytes long, shorter than a segment (16777216 bytes)"))
			<< run.text();

		restore_wal(crashed);

		VqStandaloneRun repaired = start();

		EXPECT_EQ(repaired.exit_code, 0) << repaired.text();
		EXPECT_TRUE(repaired.logged("LOG", "redo done at " + lsn_text(crashed.records.back()))) << repaired.text();
	}
}

/*
 * The end of the log after a crash, whatever lies beyond it, as long as no
 * valid record of its own does: zeroes, the rest of a torn record, a
 * recycled segment whose pages carry the addresses of their earlier use.
 */
TEST_F(DamagedWalTest, ATornOrZeroedEndOfTheLogStillOpens)
{
	struct Case
	{
		const char *name;
		int			segments;
		/* Cuts the log short; returns the start of the last record that stays. */
		std::function<WalPosition(const CrashedLog &)> cut;
	};
	const Case	cases[] = {
		{"zeroed from inside a record", 1,
		 [this](const CrashedLog &c) {
			 zero_from(c.records[20] + 100);
			 return c.records[19];
		 }},
		{"a torn record whose header was written", 1,
		 [this](const CrashedLog &c) {
			 zero_from(c.records[20] + SizeOfWalRecordHeader + 8);
			 return c.records[19];
		 }},
		{"a recycled segment after the end", 1,
		 [this](const CrashedLog &c) {
			 zero_from(c.records[20]);
			 /* The segment as it was, under the next segment's name. */
			 std::filesystem::copy_file(segment_path(c.dir, c.records[0]),
										segment_path(datadir_, c.records[0] + XLOG_SEG_SIZE),
										std::filesystem::copy_options::overwrite_existing);
			 return c.records[19];
		 }},
		{"zeroed from an earlier segment on", 3,
		 [this](const CrashedLog &c) {
			 zero_from(c.records[50]);
			 zero_from(c.records[90] - XLogSegmentOffset(c.records[90]));
			 return c.records[49];
		 }},
		/*
		 * The history leaves timeline 1 at the second segment, whose file on
		 * timeline 2 holds nothing yet; timeline 1's third segment went on
		 * elsewhere and is no WAL of this history.
		 */
		{"an older timeline's segment past the point where the history left it", 3,
		 [this](const CrashedLog &c) {
			 const WalPosition fork = c.records[40] - XLogSegmentOffset(c.records[40]);
			 char		name[MAXFNAMELEN];

			 write_file(datadir_ + "/" XLOGDIR "/00000002.history",
						("1\t" + lsn_text(fork) + "\tno recovery target specified\n").c_str());
			 XLogFileName(name, 2, XLByteToSeg(fork));

			 const std::string zeroed = datadir_ + "/" XLOGDIR "/" + name;

			 std::ofstream(zeroed, std::ios::binary).close();
			 std::filesystem::resize_file(zeroed, XLOG_SEG_SIZE);
			 change_control(datadir_, [](ControlFileData &cf) { cf.minRecoveryPointTLI = 2; });
			 return c.switches[0];
		 }},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);

		const CrashedLog crashed = crash_with_records(c.segments);

		ASSERT_GT(crashed.records.size(), 40u * c.segments);
		restore(crashed);

		const WalPosition last = c.cut(crashed);
		VqStandaloneRun run = start();

		EXPECT_EQ(run.exit_code, 0) << run.text();
		EXPECT_TRUE(run.logged("LOG", "redo done at " + lsn_text(last))) << run.text();
	}
}

/* ---- each process's view of recovery ---- */

/* In a process of its own: shared memory as a new server has it, before start-up. */
VQ_TEST_CHILD(recovery_views)
{
	const std::string dir = argv[1];

	InitializeGUCOptions();
	apply_small_cluster_settings(SmallClusterSettings{});
	DataDir = const_cast<char *>(dir.c_str());
	CHILD_CHECK(chdir(dir.c_str()) == 0);
	IsUnderVqmaster = false;
	CreateSharedMemoryAndSemaphores(true, 0);

	/* Until start-up ends, recovery runs and nobody may insert. */
	CHILD_CHECK(RecoveryInProgress());
	CHILD_CHECK(!XLogInsertAllowed());
	CHILD_CHECK(!HotStandbyActive());

	/* Start-up may let itself insert before the others, once it has chosen the timeline. */
	XLogCtl->ThisTimeLineID = 1;
	AllowLocalWalInsert();
	CHILD_CHECK(XLogInsertAllowed());
	CHILD_CHECK(RecoveryInProgress());
	LocalXLogInsertAllowed = -1;
	CHILD_CHECK(!XLogInsertAllowed());

	/* Replay progress is published with its timeline. */
	XLogCtl->lastReplayedEndRecPtr = 0x1234568;
	XLogCtl->lastReplayedTLI = 3;

	TimeLineID	tli = 0;

	CHILD_CHECK(GetXLogReplayRecPtr(&tli) == 0x1234568);
	CHILD_CHECK(tli == 3);
	CHILD_CHECK(GetXLogReplayRecPtr(nullptr) == 0x1234568);

	/* Hot standby, once seen active, stays so for this process. */
	XLogCtl->SharedHotStandbyActive = true;
	CHILD_CHECK(HotStandbyActive());
	XLogCtl->SharedHotStandbyActive = false;
	CHILD_CHECK(HotStandbyActive());

	/* Once recovery is seen over, it is over for good, and insertion is allowed. */
	XLogCtl->ThisTimeLineID = 2;
	XLogCtl->SharedRecoveryInProgress = false;
	CHILD_CHECK(!RecoveryInProgress());
	CHILD_CHECK(ThisTimeLineID == 2);
	XLogCtl->SharedRecoveryInProgress = true;
	CHILD_CHECK(!RecoveryInProgress());
	CHILD_CHECK(XLogInsertAllowed());
	/* A process that was told no keeps that answer. */
	LocalXLogInsertAllowed = 0;
	CHILD_CHECK(!XLogInsertAllowed());

	/* The end-of-recovery record belongs to recovery alone. */
	CaughtError err = catch_error([] { CreateEndOfRecoveryRecord(); });

	CHILD_CHECK(err.raised && err.elevel == ERROR);
	CHILD_CHECK(err.message == "can only be used to end recovery");
	return 0;
}

TEST_F(StartupTest, EachProcessSeesRecoveryEndOnceAndInsertsOnlyAfterIt)
{
	VqTestChildGuard child(vq_test_start_child("recovery_views", {datadir_}));

	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
}

/* ---- small pieces ---- */

TEST(FormatLogTimeTest, ShowsTheTimeInTheLogTimeZone)
{
	vq_tz	   *saved = log_timezone;

	log_timezone = vq_tzset("GMT");
	ASSERT_NE(log_timezone, nullptr);
	EXPECT_STREQ(FormatLogTime(0), "1970-01-01 00:00:00 GMT");
	EXPECT_STREQ(FormatLogTime(951782400 + 86399), "2000-02-29 23:59:59 GMT");
	log_timezone = vq_tzset("America/New_York");
	ASSERT_NE(log_timezone, nullptr);
	EXPECT_STREQ(FormatLogTime(1719835200), "2024-07-01 08:00:00 EDT");
	EXPECT_STREQ(FormatLogTime(1704110400), "2024-01-01 07:00:00 EST");
	log_timezone = saved;
}

TEST(VqstatResetTest, RemovesOnlyStatisticsFilesFromBothDirectories)
{
	const std::string dir = make_scratch_dir("vqstat_reset");
	char		cwd[MAXVQPATH];

	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(dir.c_str()), 0);
	ASSERT_EQ(mkdir("vq_stat", 0700), 0);
	ASSERT_EQ(mkdir("vq_stat_tmp", 0700), 0);

	struct Case
	{
		const char *name;
		bool		removed;
	};
	const Case cases[] = {
		{"global.stat", true}, {"global.tmp", true}, {"db_12.tmp", true}, {"db_0.stat", true},
		{"db_4294967295.stat", true}, {"db_x1.stat", false}, {"db_1.tmpx", false},
		{"db_.stat", false}, {"db_1stat", false}, {"global.statx", false}, {"other", false},
	};

	for (const char *sub : {"vq_stat", "vq_stat_tmp"})
		for (const Case &c : cases)
			write_file(std::string(sub) + "/" + c.name, "x");
	vqstat_reset_all();
	for (const char *sub : {"vq_stat", "vq_stat_tmp"})
		for (const Case &c : cases)
			EXPECT_EQ(std::filesystem::exists(std::string(sub) + "/" + c.name), !c.removed)
				<< sub << "/" << c.name;
	ASSERT_EQ(chdir(cwd), 0);
	remove_scratch_dir(dir);
}

}								/* namespace */
