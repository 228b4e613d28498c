/*
 * xlog_checkpoint_test.cpp
 *	  Checkpoints and restart points: the log lines of a logged checkpoint
 *	  and the record and control file it leaves; the checkpoint skipped when
 *	  nothing happened since the last; the redo position after a page
 *	  header; the counters of online and shutdown checkpoints; the shutdown
 *	  checkpoint that finds another record before its own; a relation sync
 *	  that fails before the control file names the new checkpoint; the
 *	  statistics and log words; requests served in the caller; and, in a
 *	  fresh process that is still in recovery, the refused checkpoint, the
 *	  restart point made once for one replayed checkpoint and the shutdown
 *	  of a standby.
 */
#include "guc_test_support.h"
#include "vq_test_cluster.h"
#include "vq_test_child.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "access/xact.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "access/xlogutils.h"
#include "catalog/vq_relation_oids.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/spin.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/relmapper.h"
#include "catalog/vq_builtin_oids.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

namespace
{

/* The first message recorded that begins with prefix, or "". */
std::string
message_starting(const ReportRecorder &log, const std::string &prefix)
{
	for (const RecordedReport &r : log.reports)
		if (r.message.compare(0, prefix.size(), prefix) == 0)
			return r.message;
	return "";
}

/* The control file as it is on disk. */
ControlFileData
control_file_on_disk()
{
	ControlFileData cf;
	int			fd = open(XLOG_CONTROL_FILE, O_RDONLY);

	memset(&cf, 0, sizeof cf);
	if (fd >= 0)
	{
		if (pread(fd, &cf, sizeof cf, 0) != (ssize_t) sizeof cf)
			memset(&cf, 0, sizeof cf);
		close(fd);
	}
	return cf;
}

/* The checkpoint record stored at pos: its kind (or -1 when it is no intact checkpoint) and body. */
int
checkpoint_record_at(WalPosition pos, CheckPoint *body)
{
	StoredRecord r = wal_record_at(pos);

	if (!r.crc_ok || r.header.xl_rmid != RM_XLOG_ID || r.body.size() != sizeof(CheckPoint))
		return -1;
	memcpy(body, r.body.data(), sizeof(CheckPoint));
	return r.header.xl_info & ~XLR_INFO_MASK;
}

/*
 * Dirties the first page of two catalogs of the test cluster (vq_class,
 * vq_attribute): the next checkpoint writes them and syncs their files.
 */
int
dirty_catalog_pages()
{
	int			n = 0;

	for (Oid catalog : {relation_oid::vq_class, relation_oid::vq_attribute})
	{
		RelFileNode node{tablespace_oid::vq_default, kVqClusterDb, RelationMapOidToFilenode(catalog, false)};
		Buffer		buffer = ReadBufferWithoutRelcache(node, MAIN_FORKNUM, 0, RBM_NORMAL, nullptr);

		LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
		MarkBufferDirty(buffer);
		UnlockReleaseBuffer(buffer);
		n++;
	}
	return n;
}

std::string
format_percent(int buffers)
{
	char		text[32];

	snprintf(text, sizeof text, "%.1f", (double) buffers * 100.0 / NBuffers);
	return text;
}

/*
 * A session of the test cluster, whose catalogs were written through the
 * buffer pool and are still dirty when the test starts.
 */
class CheckpointTest : public VqClusterTest
{
protected:
	void SetUp() override
	{
		VqClusterTest::SetUp();
		saved_log_checkpoints_ = log_checkpoints;
		saved_stats_ = PendingBgWriterStats;
		log_checkpoints = false;
	}
	void TearDown() override
	{
		log_checkpoints = saved_log_checkpoints_;
		PendingBgWriterStats = saved_stats_;
		checkpoint_redo_fixed_hook = nullptr;
		fd_fault_clear();
		/* A shutdown checkpoint forbids this process any more WAL; the tests go on inserting. */
		ResetLocalWalInsert();
		VqClusterTest::TearDown();
		/*
		 * The queue slot went with the shared memory: a later test of this
		 * program without shared memory must not read invalidations from it.
		 */
		MyBackendId = InvalidBackendId;
	}

	/* After a shutdown checkpoint: back to a cluster in production that inserts WAL. */
	static void back_in_production()
	{
		ResetLocalWalInsert();
		LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
		ControlFile->state = DB_IN_PRODUCTION;
		UpdateControlFile();
		LWLockRelease(ControlFileLWLock);
	}

	bool		saved_log_checkpoints_ = false;
	StatBgWriterMsg saved_stats_{};
};

/*
 * Inserts records until the insert position is exactly at the end of a
 * page, or of a segment when asked: the next record would begin after the
 * next page's header.
 */
void
fill_to_boundary(bool segment_end)
{
	const uint64 unit = segment_end ? XLOG_SEG_SIZE : XLOG_BLCKSZ;

	for (int round = 0; round < 4; round++)
	{
		WalPosition pos = GetXLogInsertRecPtr();

		if (pos % unit == 0)
			return;

		uint64		to_boundary = unit - pos % unit;
		uint64		to_page_end = XLOG_BLCKSZ - pos % XLOG_BLCKSZ;

		/* Too little room for a header and a body on this page: spill onto the next first. */
		if (to_page_end < SizeOfWalRecordHeader + 8)
		{
			(void) wal_insert_bytes(std::string(64, 'f'));
			continue;
		}

		/* Every page after this one, up to the boundary, has a short header. */
		uint64		later_pages = (to_boundary - to_page_end) / XLOG_BLCKSZ;
		uint64		record_len = to_boundary - later_pages * SizeOfWalShortPHD;

		(void) wal_insert_bytes(std::string(record_len - SizeOfWalRecordHeader, 'b'));
	}
}

}								/* namespace */

TEST_F(CheckpointTest, ImmediateForcedWaitedCheckpointIsLoggedAndRecorded)
{
	const WalPosition previous = ControlFile->checkPoint;
	const int	dirtied = dirty_catalog_pages();

	log_checkpoints = true;
	{
		ReportRecorder log;

		CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);

		EXPECT_TRUE(log.has("checkpoint starting: immediate force wait"));

		const std::string complete = message_starting(log, "checkpoint complete:");
		std::smatch m;
		const std::regex pattern(
			R"(checkpoint complete: wrote (\d+) buffers \((\d+\.\d)%\); 0 transaction log file\(s\) added, )"
			R"(0 removed, 0 recycled; write=\d+\.\d{3} s, sync=\d+\.\d{3} s, total=\d+\.\d{3} s; )"
			R"(sync files=(\d+), longest=\d+\.\d{3} s, average=\d+\.\d{3} s)");

		ASSERT_TRUE(std::regex_match(complete, m, pattern)) << complete;
		const int	written = std::stoi(m[1]);

		EXPECT_GE(written, dirtied);
		EXPECT_EQ(written, CheckpointStats.ckpt_bufs_written);
		EXPECT_EQ(m[2].str(), format_percent(written));
		EXPECT_EQ(std::stoi(m[3]), CheckpointStats.ckpt_sync_rels);
	}

	/* The control file names the new record, in memory and on disk; the body is the copy. */
	const WalPosition now = ControlFile->checkPoint;
	CheckPoint	body;

	ASSERT_GT(now, previous);
	EXPECT_EQ(ControlFile->prevCheckPoint, previous);
	EXPECT_EQ(checkpoint_record_at(now, &body), XLOG_CHECKPOINT_ONLINE);
	EXPECT_EQ(memcmp(&body, &ControlFile->checkPointCopy, sizeof body), 0);
	EXPECT_LE(body.redo, now);
	EXPECT_EQ(body.ThisTimeLineID, ThisTimeLineID);
	EXPECT_EQ(ControlFile->state, DB_IN_PRODUCTION);
	EXPECT_EQ(ControlFile->minRecoveryPoint, 0u);
	EXPECT_GE(GetFlushRecPtr(), now + 104);
	EXPECT_EQ(GetRedoRecPtr(), body.redo);

	const ControlFileData disk = control_file_on_disk();

	EXPECT_EQ(disk.checkPoint, now);
	EXPECT_EQ(disk.prevCheckPoint, previous);
}

TEST_F(CheckpointTest, SecondCheckpointWithoutWalIsSkippedUnlessForcedShutdownOrEndOfRecovery)
{
	const struct
	{
		const char *desc;
		int			flags;
		bool		record_between;
		bool		made;
		int			kind;
	}			cases[] = {
		{"nothing happened", 0, false, false, 0},
		{"nothing happened, immediate", CHECKPOINT_IMMEDIATE, false, false, 0},
		{"forced", CHECKPOINT_FORCE, false, true, XLOG_CHECKPOINT_ONLINE},
		{"shutdown", CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE, false, true, XLOG_CHECKPOINT_SHUTDOWN},
		{"end of recovery", CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_IMMEDIATE, false, true,
		 XLOG_CHECKPOINT_SHUTDOWN},
		{"a record since the last", 0, true, true, XLOG_CHECKPOINT_ONLINE},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		CreateCheckPoint(CHECKPOINT_FORCE);
		if (c.record_between)
			(void) wal_insert_bytes("between");

		const WalPosition before = ControlFile->checkPoint;
		const WalPosition insert_before = GetXLogInsertRecPtr();

		CreateCheckPoint(c.flags);

		if (!c.made)
		{
			EXPECT_EQ(ControlFile->checkPoint, before);
			EXPECT_EQ(GetXLogInsertRecPtr(), insert_before);
			continue;
		}

		CheckPoint	body;

		ASSERT_GT(ControlFile->checkPoint, before);
		EXPECT_EQ(checkpoint_record_at(ControlFile->checkPoint, &body), c.kind);
		if (c.kind == XLOG_CHECKPOINT_SHUTDOWN)
		{
			/* Nothing ran meanwhile: the shutdown record sits at its own redo position. */
			EXPECT_EQ(body.redo, ControlFile->checkPoint);
			EXPECT_EQ(body.oldestActiveXid, InvalidTransactionId);
			EXPECT_EQ(ControlFile->state, DB_SHUTDOWNED);
			EXPECT_EQ(control_file_on_disk().state, DB_SHUTDOWNED);
			back_in_production();
		}
	}
}

TEST_F(CheckpointTest, RedoPositionOnABoundaryLandsAfterThePageHeader)
{
	const struct
	{
		const char *desc;
		bool		segment_end;
		uint32		header;
	}			cases[] = {
		{"page inside a segment", false, SizeOfWalShortPHD},
		{"first page of a segment", true, SizeOfWalLongPHD},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		fill_to_boundary(c.segment_end);

		const WalPosition boundary = GetXLogInsertRecPtr();

		ASSERT_EQ(boundary % (c.segment_end ? XLOG_SEG_SIZE : XLOG_BLCKSZ), 0u);

		CreateCheckPoint(CHECKPOINT_FORCE);

		EXPECT_EQ(ControlFile->checkPointCopy.redo, boundary + c.header);
		/* The checkpoint record is the first one there. */
		EXPECT_EQ(ControlFile->checkPoint, boundary + c.header);

		CheckPoint	body;

		EXPECT_EQ(checkpoint_record_at(boundary + c.header, &body), XLOG_CHECKPOINT_ONLINE);
	}
}

TEST_F(CheckpointTest, SegmentsBeforeThePreviousRedoGoAndAreCounted)
{
	/* The previous checkpoint's redo position in segment 2: segment 1 is no longer needed. */
	fill_to_boundary(true);
	CreateCheckPoint(CHECKPOINT_FORCE);
	ASSERT_EQ(XLByteToSeg(ControlFile->checkPointCopy.redo), 2u);
	(void) wal_insert_bytes("after");

	log_checkpoints = true;
	ReportRecorder log;

	CreateCheckPoint(CHECKPOINT_FORCE);

	EXPECT_EQ(CheckpointStats.ckpt_segs_added, 0);
	EXPECT_EQ(CheckpointStats.ckpt_segs_removed + CheckpointStats.ckpt_segs_recycled, 1);

	char		counts[128];

	snprintf(counts, sizeof counts, "; 0 transaction log file(s) added, %d removed, %d recycled; ",
			 CheckpointStats.ckpt_segs_removed, CheckpointStats.ckpt_segs_recycled);
	EXPECT_NE(message_starting(log, "checkpoint complete:").find(counts), std::string::npos)
		<< message_starting(log, "checkpoint complete:");

	char		name[MAXFNAMELEN];
	struct stat st;

	XLogFileName(name, ThisTimeLineID, 1);
	EXPECT_NE(stat((std::string(XLOGDIR "/") + name).c_str(), &st), 0) << "segment 1 is gone";
}

TEST_F(CheckpointTest, CountersOfOnlineAndShutdownCheckpoints)
{
	const struct
	{
		const char *desc;
		int			flags;
		bool		wrapped;		/* the id counter wrapped since the last checkpoint */
		Oid			next_oid;		/* with 50000 next and 100 reserved */
		uint32		epoch;			/* after epoch 7 */
	}			cases[] = {
		{"online", CHECKPOINT_FORCE, false, 50100, 7},
		{"online after a wrap", CHECKPOINT_FORCE, true, 50100, 8},
		{"shutdown", CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE, false, 50000, 7},
		{"shutdown after a wrap", CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE, true, 50000, 8},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		LWLockAcquire(OidCounterLWLock, LW_EXCLUSIVE);
		ShmemVariableCache->nextOid = 50000;
		ShmemVariableCache->oidCount = 100;
		LWLockRelease(OidCounterLWLock);

		const TransactionId next = ReadNewTransactionId();

		LWLockAcquire(ControlFileLWLock, LW_EXCLUSIVE);
		ControlFile->checkPointCopy.nextXidEpoch = 7;
		ControlFile->checkPointCopy.nextXid = c.wrapped ? next + 1000 : next;
		LWLockRelease(ControlFileLWLock);

		CreateCheckPoint(c.flags);

		EXPECT_EQ(ControlFile->checkPointCopy.nextOid, c.next_oid);
		EXPECT_EQ(ControlFile->checkPointCopy.nextXid, next);
		EXPECT_EQ(ControlFile->checkPointCopy.nextXidEpoch, c.epoch);

		TransactionId xid;
		uint32		epoch;

		GetNextXidAndEpoch(&xid, &epoch);
		EXPECT_EQ(xid, next);
		EXPECT_EQ(epoch, c.epoch);
		if (c.flags & CHECKPOINT_IS_SHUTDOWN)
			back_in_production();
	}
}

TEST_F(CheckpointTest, ShutdownCheckpointPanicsWhenARecordSneaksIn)
{
	const WalPosition previous = ControlFile->checkPoint;
	ScopedDeathTestStyle style("fast");

	EXPECT_DEATH(
		{
			checkpoint_redo_fixed_hook = [] { (void) wal_insert_bytes("sneaked in"); };
			CreateCheckPoint(CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE);
		},
		"PANIC:  concurrent transaction log activity while database system is shutting down");

	/* The control file says the shutdown began, and still names the previous checkpoint. */
	const ControlFileData disk = control_file_on_disk();

	EXPECT_EQ(disk.state, DB_SHUTDOWNING);
	EXPECT_EQ(disk.checkPoint, previous);
}

TEST_F(CheckpointTest, FailedRelationSyncPanicsBeforeTheControlFileNamesTheCheckpoint)
{
	/* Pages of relations dirty in the buffers: the checkpoint writes their files and syncs them. */
	(void) dirty_catalog_pages();
	const ControlFileData before = control_file_on_disk();
	const WalPosition insert_before = GetXLogInsertRecPtr();

	ASSERT_EQ(before.checkPoint, ControlFile->checkPoint);

	ScopedDeathTestStyle style("fast");

	EXPECT_DEATH(
		{
			enableFsync = true;
			fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "base/");
			CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
		},
		"PANIC:  could not fsync file \"base/");

	/* Recovery starts from the previous checkpoint: nothing names the one that failed. */
	const ControlFileData after = control_file_on_disk();

	EXPECT_EQ(after.checkPoint, before.checkPoint);
	EXPECT_EQ(after.prevCheckPoint, before.prevCheckPoint);
	EXPECT_EQ(memcmp(&after.checkPointCopy, &before.checkPointCopy, sizeof(CheckPoint)), 0);
	EXPECT_EQ(after.state, before.state);

	/* Nor was its record written: the log ends where it did. */
	CheckPoint	body;

	EXPECT_EQ(checkpoint_record_at(wal_skip_page_header(insert_before), &body), -1);
}

TEST_F(CheckpointTest, RequestsAreServedInTheCaller)
{
	/* A waited request: the checkpoint is made before it returns. */
	WalPosition before = ControlFile->checkPoint;

	RequestCheckpoint(CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	EXPECT_GT(ControlFile->checkPoint, before);

	/* From inside a critical section it cannot be served here, and is not. */
	before = ControlFile->checkPoint;
	START_CRIT_SECTION();
	RequestCheckpoint(CHECKPOINT_CAUSE_XLOG | CHECKPOINT_FORCE);
	END_CRIT_SECTION();
	LWLockAcquire(WalWriteLWLock, LW_SHARED);
	RequestCheckpoint(CHECKPOINT_CAUSE_XLOG | CHECKPOINT_FORCE);
	LWLockRelease(WalWriteLWLock);
	EXPECT_EQ(ControlFile->checkPoint, before);

	/* A checkpoint that fails: the reason goes to the log, the caller gets the request's error. */
	begin();
	(void) GetTopTransactionId();
	commit();

	ReportRecorder log;

	fd_fault_arm(FdFaultOp::Write, 1, ENOSPC, "vq_clog");

	CaughtError e = catch_error([] { RequestCheckpoint(CHECKPOINT_FORCE | CHECKPOINT_WAIT); });

	LWLockReleaseAll();
	fd_fault_clear();
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "checkpoint request failed");
	EXPECT_EQ(e.elevel, ERROR);
	EXPECT_EQ(ControlFile->checkPoint, before);
	EXPECT_EQ(control_file_on_disk().checkPoint, before);
	EXPECT_NE(message_starting(log, "could not"), "") << "the checkpoint's own error is logged";

	/* And the next one succeeds. */
	RequestCheckpoint(CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	EXPECT_GT(ControlFile->checkPoint, before);
}

TEST_F(CheckpointTest, ShutdownOfAPrimary)
{
	ReportRecorder log;

	ShutdownXLOG(0, 0);

	/* A stand-alone server says it to its user. */
	for (const char *message : {"shutting down", "database system is shut down"})
	{
		const auto r = std::find_if(log.reports.begin(), log.reports.end(),
									 [&](const RecordedReport &rr) { return rr.message == message; });

		ASSERT_NE(r, log.reports.end()) << message;
		EXPECT_EQ(r->elevel, NOTICE) << message;
	}
	EXPECT_EQ(ControlFile->state, DB_SHUTDOWNED);

	CheckPoint	body;

	EXPECT_EQ(checkpoint_record_at(ControlFile->checkPoint, &body), XLOG_CHECKPOINT_SHUTDOWN);
	/* This process writes no more WAL. */
	EXPECT_FALSE(XLogInsertAllowed());
	back_in_production();
}

/* ---- the statistics and log lines, from a record filled in by hand ---- */

class CheckpointLogTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved_stats_ = PendingBgWriterStats;
		saved_log_checkpoints_ = log_checkpoints;
		saved_checkpoint_stats_ = CheckpointStats;
	}
	void TearDown() override
	{
		PendingBgWriterStats = saved_stats_;
		log_checkpoints = saved_log_checkpoints_;
		CheckpointStats = saved_checkpoint_stats_;
	}

	/* A checkpoint that began 5 s ago: 1.5 s of writes, then 0.25 s of syncs. */
	static void fill_stats()
	{
		TimestampTz start = GetCurrentTimestamp() - 5 * USECS_PER_SEC;

		CheckpointStats = CheckpointStatistics{};
		CheckpointStats.ckpt_start_t = start;
		CheckpointStats.ckpt_write_t = start + USECS_PER_SEC;
		CheckpointStats.ckpt_sync_t = CheckpointStats.ckpt_write_t + 1500000;
		CheckpointStats.ckpt_sync_end_t = CheckpointStats.ckpt_sync_t + 250000;
		CheckpointStats.ckpt_bufs_written = 3;
		CheckpointStats.ckpt_segs_added = 1;
		CheckpointStats.ckpt_segs_removed = 2;
		CheckpointStats.ckpt_segs_recycled = 4;
		CheckpointStats.ckpt_sync_rels = 2;
		CheckpointStats.ckpt_longest_sync = 1234567;
		CheckpointStats.ckpt_agg_sync_time = 2000000;
	}

	StatBgWriterMsg saved_stats_{};
	bool		saved_log_checkpoints_ = false;
	CheckpointStatistics saved_checkpoint_stats_{};
};

TEST_F(CheckpointLogTest, WriteAndSyncTimesReachTheStatisticsLoggedOrNot)
{
	for (bool logged : {false, true})
	{
		for (bool restartpoint : {false, true})
		{
			SCOPED_TRACE(std::string(logged ? "logged" : "not logged") + (restartpoint ? ", restart point" : ""));
			log_checkpoints = logged;
			fill_stats();

			const StatBgWriterMsg before = PendingBgWriterStats;
			ReportRecorder log;

			LogCheckpointEnd(restartpoint);

			EXPECT_EQ(PendingBgWriterStats.m_checkpoint_write_time - before.m_checkpoint_write_time, 1500);
			EXPECT_EQ(PendingBgWriterStats.m_checkpoint_sync_time - before.m_checkpoint_sync_time, 250);

			const std::string head = restartpoint ? "restartpoint complete:" : "checkpoint complete:";
			const std::string line = message_starting(log, head);

			if (!logged)
			{
				EXPECT_EQ(line, "");
				continue;
			}

			const std::string expected_start = head + " wrote 3 buffers (" + format_percent(3) +
				"%); 1 transaction log file(s) added, 2 removed, 4 recycled; "
				"write=1.500 s, sync=0.250 s, total=";
			const std::string expected_end = " s; sync files=2, longest=1.234 s, average=1.000 s";

			ASSERT_GE(line.size(), expected_start.size() + expected_end.size()) << line;
			EXPECT_EQ(line.substr(0, expected_start.size()), expected_start);
			EXPECT_EQ(line.substr(line.size() - expected_end.size()), expected_end);
			EXPECT_TRUE(std::regex_match(line.substr(expected_start.size(),
													 line.size() - expected_start.size() - expected_end.size()),
										 std::regex(R"([5-9]\.\d{3}|\d{2,}\.\d{3})")))
				<< line;
		}
	}
}

TEST_F(CheckpointLogTest, StartLinesNameTheFlagsInBitOrder)
{
	const struct
	{
		int			flags;
		bool		restartpoint;
		const char *expected;
	}			cases[] = {
		{0, false, "checkpoint starting:"},
		{CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_IMMEDIATE, false, "checkpoint starting: shutdown immediate"},
		{CHECKPOINT_CAUSE_TIME, true, "restartpoint starting: time"},
		{0xFF, false,
		 "checkpoint starting: shutdown end-of-recovery immediate force wait xlog time flush-all"},
		{CHECKPOINT_FLUSH_ALL | CHECKPOINT_CAUSE_XLOG | CHECKPOINT_END_OF_RECOVERY, true,
		 "restartpoint starting: end-of-recovery xlog flush-all"},
	};

	for (const auto &c : cases)
	{
		ReportRecorder log;

		LogCheckpointStart(c.flags, c.restartpoint);
		ASSERT_EQ(log.reports.size(), 1u);
		EXPECT_EQ(log.reports[0].message, c.expected);
		EXPECT_EQ(log.reports[0].elevel, LOG);
	}
}

/* ---- in recovery: a fresh process over the data directory, never out of recovery ---- */

namespace
{

/* Exit status of the child when this build's start-up does not report recovery yet. */
constexpr int kNoRecoveryView = 77;

/* The report recorded with this message, or null. */
const RecordedReport *
report_of(const ReportRecorder &log, const std::string &message)
{
	for (const RecordedReport &r : log.reports)
		if (r.message == message)
			return &r;
	return nullptr;
}

}								/* namespace */

/*
 * argv[1]: the data directory; argv[2]: what to do.  An archive recovery
 * that has replayed a little past the bootstrap checkpoint.
 */
VQ_TEST_CHILD(checkpoint_in_recovery)
{
	CHILD_CHECK(argc == 3);
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();
	if (!RecoveryInProgress())
		return kNoRecoveryView;

	const std::string what = argv[2];
	const CheckPoint boot = ControlFile->checkPointCopy;
	const WalPosition bootLoc = ControlFile->checkPoint;

	ControlFile->state = DB_IN_ARCHIVE_RECOVERY;
	ControlFile->minRecoveryPoint = bootLoc;
	ControlFile->minRecoveryPointTLI = boot.ThisTimeLineID;
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->replayEndRecPtr = XLogCtl->lastReplayedEndRecPtr = boot.redo + 4096;
	XLogCtl->replayEndTLI = XLogCtl->lastReplayedTLI = boot.ThisTimeLineID;
	SpinLockRelease(&XLogCtl->info_lck);

	ReportRecorder log;

	if (what == "checkpoint")
	{
		CaughtError e = catch_error([] { CreateCheckPoint(CHECKPOINT_FORCE); });

		LWLockReleaseAll();
		CHILD_CHECK(e.message == "can't create a checkpoint during recovery");
		CHILD_CHECK(e.elevel == ERROR);
		CHILD_CHECK(ControlFile->checkPoint == bootLoc);
		return 0;
	}

	CHILD_CHECK(what == "restart points");

	/* Nothing replayed offers a restart point yet. */
	CHILD_CHECK(!CreateRestartPoint(CHECKPOINT_IMMEDIATE));
	CHILD_CHECK(ControlFile->checkPoint == bootLoc);

	char		text[160];

	/* A replayed record referred to a page that is not there: no restart point while that stands. */
	const RelFileNode missing{tablespace_oid::vq_default, 1, 99999};
	CheckPoint	refused = boot;

	InRecovery = true;
	CHILD_CHECK(XLogReadBuffer(missing, 3, false) == InvalidBuffer);
	CHILD_CHECK(XLogHaveInvalidPages());
	refused.redo = boot.redo + 512;
	ReadRecPtr = boot.redo + 512;
	RecoveryRestartPoint(&refused);
	snprintf(text, sizeof text,
			 "could not record restart point at %X/%X because there are unresolved references to invalid pages",
			 WAL_POS_FORMAT_ARGS(refused.redo));
	CHILD_CHECK(report_of(log, text) != nullptr && report_of(log, text)->elevel == DEBUG2);
	CHILD_CHECK(!CreateRestartPoint(CHECKPOINT_IMMEDIATE));
	CHILD_CHECK(ControlFile->checkPoint == bootLoc);
	XLogDropRelation(missing, MAIN_FORKNUM);
	InRecovery = false;

	/* A checkpoint record replayed further on, with log_checkpoints off. */
	CheckPoint	replayed = boot;

	replayed.redo = boot.redo + 1024;
	ReadRecPtr = boot.redo + 1024;
	RecoveryRestartPoint(&replayed);
	log_checkpoints = false;
	log.reports.clear();
	CHILD_CHECK(CreateRestartPoint(CHECKPOINT_IMMEDIATE));
	CHILD_CHECK(ControlFile->checkPoint == replayed.redo);
	CHILD_CHECK(ControlFile->prevCheckPoint == bootLoc);
	CHILD_CHECK(message_starting(log, "restartpoint").empty());
	snprintf(text, sizeof text, "recovery restart point at %X/%X", WAL_POS_FORMAT_ARGS(replayed.redo));
	CHILD_CHECK(report_of(log, text) != nullptr && report_of(log, text)->elevel == DEBUG2);

	/* Another one, logged, after a replayed commit: its time is in the detail. */
	const WalPosition firstLoc = ControlFile->checkPoint;

	replayed.redo = boot.redo + 2048;
	ReadRecPtr = boot.redo + 2048;
	RecoveryRestartPoint(&replayed);
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->recoveryLastXTime = GetCurrentTimestamp();
	SpinLockRelease(&XLogCtl->info_lck);
	log_checkpoints = true;
	log.reports.clear();
	/* Made by the startup process itself, which replays on on its timeline. */
	ThisTimeLineID = boot.ThisTimeLineID;
	CHILD_CHECK(CreateRestartPoint(CHECKPOINT_IMMEDIATE));
	CHILD_CHECK(ThisTimeLineID == boot.ThisTimeLineID);
	CHILD_CHECK(ControlFile->checkPoint == replayed.redo);
	CHILD_CHECK(ControlFile->prevCheckPoint == firstLoc);
	CHILD_CHECK(ControlFile->checkPointCopy.redo == replayed.redo);
	CHILD_CHECK(ControlFile->state == DB_IN_ARCHIVE_RECOVERY);
	CHILD_CHECK(control_file_on_disk().checkPoint == replayed.redo);
	CHILD_CHECK(report_of(log, "restartpoint starting: immediate") != nullptr);
	CHILD_CHECK(!message_starting(log, "restartpoint complete: wrote ").empty());
	snprintf(text, sizeof text, "recovery restart point at %X/%X", WAL_POS_FORMAT_ARGS(replayed.redo));

	const RecordedReport *at = report_of(log, text);

	CHILD_CHECK(at != nullptr && at->elevel == LOG);
	CHILD_CHECK(at->detail.rfind("last completed transaction was at log time ", 0) == 0);
	CHILD_CHECK(at->detail.size() > strlen("last completed transaction was at log time "));

	/* Asked again for the same one: none is made, the minimum recovery point follows replay. */
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->replayEndRecPtr = XLogCtl->lastReplayedEndRecPtr = boot.redo + 8192;
	SpinLockRelease(&XLogCtl->info_lck);
	log.reports.clear();
	CHILD_CHECK(!CreateRestartPoint(CHECKPOINT_IMMEDIATE));
	CHILD_CHECK(ControlFile->checkPoint == replayed.redo);
	CHILD_CHECK(ControlFile->minRecoveryPoint == boot.redo + 8192);
	CHILD_CHECK(message_starting(log, "restartpoint starting:").empty());
	snprintf(text, sizeof text, "skipping restartpoint, already performed at %X/%X",
			 WAL_POS_FORMAT_ARGS(replayed.redo));
	CHILD_CHECK(report_of(log, text) != nullptr);

	/* The standby shuts down with its last restart point current: shut down in recovery. */
	ShutdownXLOG(0, 0);
	CHILD_CHECK(ControlFile->state == DB_SHUTDOWNED_IN_RECOVERY);
	CHILD_CHECK(control_file_on_disk().state == DB_SHUTDOWNED_IN_RECOVERY);
	CHILD_CHECK(control_file_on_disk().checkPoint == replayed.redo);
	CHILD_CHECK(report_of(log, "database system is shut down") != nullptr);
	return 0;
}

namespace
{

class CheckpointRecoveryTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
	}

	/* Runs the child over this data directory; false when recovery cannot be seen in this build. */
	bool run(const char *what)
	{
		/* A copy: this process's shared memory belongs to the directory itself. */
		const std::string scratch = make_scratch_dir("checkpoint_recovery");
		const std::string copy = scratch + "/data";

		EXPECT_TRUE(vq_test_copy_tree(".", copy));

		int			code;

		{
			VqTestChildGuard child(vq_test_start_child("checkpoint_in_recovery", {copy, what}));

			code = vq_test_exit_code(child.wait(60000));
		}
		remove_scratch_dir(scratch);

		if (code == kNoRecoveryView)
			return false;
		EXPECT_EQ(code, 0) << what;
		return true;
	}
};

}								/* namespace */

TEST_F(CheckpointRecoveryTest, NoCheckpointDuringRecovery)
{
	if (!run("checkpoint"))
		GTEST_SKIP() << "RecoveryInProgress of this build never reports recovery";
}

TEST_F(CheckpointRecoveryTest, RestartPointMadeOnceAndStandbyShutdown)
{
	if (!run("restart points"))
		GTEST_SKIP() << "RecoveryInProgress of this build never reports recovery";
}
