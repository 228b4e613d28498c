/*
 * xlogflush_test.cpp
 *	  Writing and flushing WAL: the group flush of concurrent committers
 *	  (counted through the file layer's seam), flush requests beyond the
 *	  end of WAL, partial pages, the WAL writer's round and when it is
 *	  woken, a full ring of buffers written in large writes, the sync
 *	  methods and their open flags, wal_buffers sizing, and the flush of
 *	  recovery.
 */
#include "vq_test_wal.h"
#include "vq_test_death.h"

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "guc_test_support.h"
#include "storage/fd_fault.h"
#include "storage/latch.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/spin.h"

namespace
{

constexpr int kCommitters = 4;

/* The test's shared area. */
struct FlushBoard
{
	std::atomic<int> holder_ready;
	std::atomic<uint64> ends[kCommitters];
	std::atomic<int> writes[kCommitters];
	std::atomic<int> fsyncs[kCommitters];
};

FlushBoard *
board()
{
	return static_cast<FlushBoard *>(multiproc_shared_area());
}

/* Processes queued on a lightweight lock. */
int
lock_waiters(LWLockId id)
{
	LWLock	   *lock = &LWLockArray[id].lock;
	int			n = 0;

	SpinLockAcquire(&lock->mutex);
	for (VQPROC *p = lock->head; p != nullptr; p = p->lwWaitLink)
		n++;
	SpinLockRelease(&lock->mutex);
	return n;
}

/* Holds the write lock until every committer waits for it, then lets go without writing. */
VQ_MULTIPROC_ROLE(hold_write_lock)
{
	LWLockAcquire(WalWriteLWLock, LW_EXCLUSIVE);
	board()->holder_ready = 1;
	for (int i = 0; i < vq_test_scaled_ms(10000) && lock_waiters(WalWriteLWLock) < kCommitters; i++)
		usleep(1000);
	CHILD_CHECK(lock_waiters(WalWriteLWLock) == kCommitters);
	LWLockRelease(WalWriteLWLock);
	return 0;
}

/* Inserts a commit-sized record and flushes it, counting its own writes and flushes. */
VQ_MULTIPROC_ROLE(commit)
{
	int			me = atoi(argv[1]);

	for (int i = 0; i < vq_test_scaled_ms(10000) && board()->holder_ready == 0; i++)
		usleep(1000);
	CHILD_CHECK(board()->holder_ready == 1);

	std::string body(100, static_cast<char>('a' + me));
	WalPosition end = wal_insert_bytes(body);

	board()->ends[me] = end;
	fd_fault_clear();
	XLogFlush(end);
	/* Never back before the position is durable. */
	CHILD_CHECK(GetFlushRecPtr() >= end);
	board()->writes[me] = fd_fault_calls(FdFaultOp::Write);
	board()->fsyncs[me] = fd_fault_calls(FdFaultOp::Fsync);
	return 0;
}

class XLogFlushTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(FlushBoard);
	}
	void		RunGroupFlush(int method, int expected_fsyncs);
};

}								/* namespace */

/*
 * Committers that arrive together share one write and one flush: the first
 * to get the write lock writes everything inserted, and the others find
 * their positions flushed when the lock comes free.
 */
void
XLogFlushTest::RunGroupFlush(int method, int expected_fsyncs)
{
	enableFsync = true;
	sync_method = method;
	StartWal();

	StartRole("hold_write_lock");
	for (int i = 0; i < kCommitters; i++)
		StartRole("commit", {std::to_string(i)});
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	int			writes = 0;
	int			fsyncs = 0;

	for (int i = 0; i < kCommitters; i++)
	{
		writes += board()->writes[i];
		fsyncs += board()->fsyncs[i];
		StoredRecord rec = wal_record_at(board()->ends[i] - MAXALIGN(SizeOfWalRecordHeader + 100));

		EXPECT_TRUE(rec.crc_ok) << i;
		EXPECT_EQ(rec.body, std::string(100, static_cast<char>('a' + i)));
	}
	EXPECT_EQ(writes, 1);
	EXPECT_EQ(fsyncs, expected_fsyncs);
}

TEST_F(XLogFlushTest, ConcurrentCommittersShareOneWriteAndOneFsync)
{
	RunGroupFlush(SYNC_METHOD_FSYNC, 1);
}

/* With synchronous writes the one write is the flush. */
TEST_F(XLogFlushTest, ConcurrentCommittersShareOneSynchronousWrite)
{
	RunGroupFlush(SYNC_METHOD_OPEN_DSYNC, 0);
}

/*
 * A flush or write that fails is a PANIC, never a flush reported as done.
 * (Each case in a fresh cluster: the dead process still holds the write lock.)
 */
TEST_F(XLogFlushTest, FailedFsyncIsAPanic)
{
	ScopedDeathTestStyle death_style("fast");
	enableFsync = true;
	sync_method = SYNC_METHOD_FSYNC;
	StartWal();

	WalPosition end = wal_insert_bytes("commit");

	fd_fault_arm(FdFaultOp::Fsync, 1, EIO);
	EXPECT_DEATH(XLogFlush(end), "could not fsync log file 000000010000000000000001: Input/output error");
	fd_fault_clear();
}

TEST_F(XLogFlushTest, FailedWriteIsAPanic)
{
	ScopedDeathTestStyle death_style("fast");
	StartWal();

	WalPosition end = wal_insert_bytes("commit");

	fd_fault_arm(FdFaultOp::Write, 1, ENOSPC);
	EXPECT_DEATH(XLogFlush(end),
				 "could not write to log file 000000010000000000000001 at offset 0, length 8192: No space");
	fd_fault_clear();
}

TEST_F(XLogFlushTest, FlushBeyondTheEndOfWalIsAnError)
{
	StartWal();
	WalPosition end = wal_insert_bytes("last");
	WalPosition beyond = end + 10 * XLOG_BLCKSZ;
	CaughtError e = catch_error([&] { XLogFlush(beyond); });
	char		expected[200];

	snprintf(expected, sizeof(expected),
			 "xlog flush request %X/%X is not satisfied --- flushed only to %X/%X",
			 WAL_POS_FORMAT_ARGS(beyond), WAL_POS_FORMAT_ARGS(end));
	EXPECT_EQ(e.elevel, ERROR);
	EXPECT_EQ(e.message, expected);
	/* Everything inserted was written first. */
	EXPECT_EQ(GetFlushRecPtr(), end);
}

/* A write that ends inside a page writes that page, stays on it, and reports the request. */
TEST_F(XLogFlushTest, PartialPageWrite)
{
	StartWal();
	WalPosition first = wal_insert_bytes(std::string(100, 'x'));

	XLogFlush(first);
	EXPECT_EQ(GetXLogWriteRecPtr(), first);
	EXPECT_EQ(GetFlushRecPtr(), first);
	EXPECT_EQ(XLogCtl->write_curridx, XLogCtl->Insert.curridx);
	EXPECT_FALSE(XLogNeedsFlush(first));

	/* The same page again, with more on it. */
	WalPosition second = wal_insert_bytes(std::string(100, 'y'));

	EXPECT_TRUE(XLogNeedsFlush(second));
	XLogFlush(second);
	EXPECT_EQ(GetFlushRecPtr(), second);
	EXPECT_EQ(wal_record_at(first).body, std::string(100, 'y'));
}

/* The WAL writer writes only complete pages, unless an asynchronous commit waits. */
TEST_F(XLogFlushTest, BackgroundFlushWritesCompletePagesOrTheAsyncCommit)
{
	StartWal();
	WalPosition start = GetFlushRecPtr();
	WalPosition end = wal_insert_bytes(std::string(100, 'z'));

	EXPECT_FALSE(XLogBackgroundFlush());
	EXPECT_EQ(GetFlushRecPtr(), start);

	XLogSetAsyncXactLSN(end);
	EXPECT_TRUE(XLogBackgroundFlush());
	EXPECT_EQ(GetFlushRecPtr(), end);

	/* A record that completes pages: only those are written. */
	WalPosition big = wal_insert_bytes(std::string(3 * XLOG_BLCKSZ, 'b'));

	EXPECT_TRUE(XLogBackgroundFlush());
	WalPosition flushed = GetFlushRecPtr();

	EXPECT_EQ(flushed % XLOG_BLCKSZ, 0u);
	EXPECT_LT(flushed, big);
	EXPECT_GT(flushed, end);
}

/*
 * Counts the calls of op on WAL segment files from now on, failing none:
 * an armed fault counts only the calls on its paths (the segments, not
 * the temporary file a new segment is made in).
 */
void
count_segment_calls(FdFaultOp op)
{
	fd_fault_arm(op, INT_MAX, 0, XLOGDIR "/0");
}

/*
 * With nobody else writing, an inserter that comes round to a slot still
 * holding unwritten WAL writes every completed page in one go (two calls
 * where the run wraps past the end of the ring), not the one slot it
 * needs: inserting four rings' worth takes a handful of writes rather than
 * one per page.  Writing is not flushing: no fsync until the flush.
 */
TEST_F(XLogFlushTest, AFullRingIsWrittenInWholeRunsOfPages)
{
	enableFsync = true;
	sync_method = SYNC_METHOD_FSYNC;
	StartWal();
	const int	ring = XLogCtl->XLogCacheBlck + 1;
	const int	rounds = 4;
	const WalPosition start = GetXLogInsertRecPtr();
	std::vector<WalPosition> starts;
	WalPosition last_end = 0;

	fd_fault_clear();
	count_segment_calls(FdFaultOp::Write);
	count_segment_calls(FdFaultOp::Fsync);
	while (GetXLogInsertRecPtr() < start + (WalPosition) rounds * ring * XLOG_BLCKSZ)
	{
		starts.push_back(wal_skip_page_header(GetXLogInsertRecPtr()));
		last_end = wal_insert_bytes(std::string(1000, static_cast<char>('a' + starts.size() % 26)));
	}

	const int	writes = fd_fault_calls(FdFaultOp::Write);

	EXPECT_GE(writes, rounds - 1);
	EXPECT_LE(writes, 2 * rounds);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 0);
	/* Written up to a page end, all but the pages still in the ring. */
	WalPosition written = GetXLogWriteRecPtr();

	EXPECT_EQ(written % XLOG_BLCKSZ, 0u);
	EXPECT_GE(written, GetXLogInsertRecPtr() - (WalPosition) ring * XLOG_BLCKSZ);

	XLogFlush(last_end);
	fd_fault_clear();
	EXPECT_EQ(GetFlushRecPtr(), last_end);
	for (size_t i = 0; i < starts.size(); i++)
	{
		StoredRecord rec = wal_record_at(starts[i]);

		ASSERT_TRUE(rec.crc_ok) << i;
		ASSERT_EQ(rec.body, std::string(1000, static_cast<char>('a' + (i + 1) % 26))) << i;
	}
}

/*
 * Once a quarter of the ring is complete and unwritten, an insert wakes the
 * WAL writer, and the writer, having written, sees whether another batch
 * already waits (it then writes on without sleeping).  Its pass writes the
 * batch in one call.
 */
TEST_F(XLogFlushTest, TheWalWriterIsWokenForABatchOfCompletedPages)
{
	StartWal();
	ASSERT_NE(ProcGlobal, nullptr);
	const int	batch = std::max(1, (XLogCtl->XLogCacheBlck + 1) / 4);
	Latch		latch;

	InitLatch(&latch);
	ProcGlobal->walwriterLatch = &latch;

	/* Records of about a page each: every insert completes one more page. */
	const std::string page_body(XLOG_BLCKSZ - 200, 'w');
	const WalPosition written = GetXLogWriteRecPtr();

	while (GetInsertRecPtr() + (WalPosition) XLOG_BLCKSZ < written + (WalPosition) batch * XLOG_BLCKSZ)
	{
		(void) wal_insert_bytes(page_body);
		EXPECT_EQ(latch.set_flag.load(), 0) << "completed up to " << GetInsertRecPtr() - written;
		EXPECT_FALSE(XLogBackgroundBatchWaiting());
	}
	while (GetInsertRecPtr() < written + (WalPosition) batch * XLOG_BLCKSZ)
		(void) wal_insert_bytes(page_body);
	EXPECT_EQ(latch.set_flag.load(), 1);
	EXPECT_TRUE(XLogBackgroundBatchWaiting());

	fd_fault_clear();
	count_segment_calls(FdFaultOp::Write);
	EXPECT_TRUE(XLogBackgroundFlush());
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), 1);
	EXPECT_EQ(GetFlushRecPtr(), GetInsertRecPtr());
	EXPECT_FALSE(XLogBackgroundBatchWaiting());
	fd_fault_clear();

	ProcGlobal->walwriterLatch = nullptr;
	close(latch.event);
}

TEST_F(XLogFlushTest, SyncMethodChangeFlushesAndReopensWhenFlagsDiffer)
{
	struct
	{
		int			from;
		int			to;
		int			fsyncs;
		bool		reopened;
	}			cases[] = {
		{SYNC_METHOD_FSYNC, SYNC_METHOD_OPEN_DSYNC, 1, true},
		{SYNC_METHOD_OPEN_DSYNC, SYNC_METHOD_FSYNC, 1, true},
		{SYNC_METHOD_FSYNC, SYNC_METHOD_FSYNC_WRITETHROUGH, 1, false},
		{SYNC_METHOD_FSYNC, SYNC_METHOD_FSYNC, 0, false},
	};

	enableFsync = true;
	sync_method = SYNC_METHOD_FSYNC;
	StartWal();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
		sync_method = c.from;
		XLogFlush(wal_insert_bytes("r"));	/* the segment is open for writing */

		fd_fault_clear();
		assign_xlog_sync_method(c.to, nullptr);
		EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), c.fsyncs);
		sync_method = c.to;

		XLogFlush(wal_insert_bytes("s"));
		EXPECT_EQ(fd_fault_calls(FdFaultOp::Open), c.reopened ? 1 : 0);
	}
}

TEST(XLogSyncBits, OpenFlagsOfTheMethods)
{
	bool		saved_fsync = enableFsync;
	int			saved_level = wal_level;
	struct
	{
		bool		fsync;
		int			method;
		int			level;
		int			flags;
	}			cases[] = {
		{true, SYNC_METHOD_FSYNC, WAL_LEVEL_MINIMAL, 0},
		{true, SYNC_METHOD_FSYNC_WRITETHROUGH, WAL_LEVEL_MINIMAL, 0},
		{true, SYNC_METHOD_OPEN_DSYNC, WAL_LEVEL_MINIMAL, O_DSYNC | O_DIRECT},
		{true, SYNC_METHOD_OPEN_DSYNC, WAL_LEVEL_ARCHIVE, O_DSYNC},
		{false, SYNC_METHOD_OPEN_DSYNC, WAL_LEVEL_MINIMAL, 0},
	};

	for (const auto &c : cases)
	{
		enableFsync = c.fsync;
		wal_level = c.level;
		EXPECT_EQ(get_sync_bit(c.method), c.flags) << c.method << " " << c.level << " " << c.fsync;
	}
	enableFsync = true;
	EXPECT_EQ(catch_error([] { (void) get_sync_bit(9); }).message, "unrecognized wal_sync_method: 9");
	enableFsync = saved_fsync;
	wal_level = saved_level;
}

TEST(XLogBuffers, AutomaticAndMinimumSizes)
{
	int			saved_nbuffers = NBuffers;
	int			saved_xlogbuffers = XLOGbuffers;
	struct
	{
		int			nbuffers;
		int			requested;
		int			chosen;
	}			cases[] = {
		{16384, -1, 512},
		{100, -1, 8},
		{1000000, -1, 2048},
		{16384, 1, 4},
		{16384, 3, 4},
		{16384, 64, 64},
	};

	XLOGbuffers = 16;			/* no longer the initial -1 */
	for (const auto &c : cases)
	{
		int			value = c.requested;

		NBuffers = c.nbuffers;
		EXPECT_TRUE(check_wal_buffers(&value, nullptr, VQC_S_FILE));
		EXPECT_EQ(value, c.chosen) << c.nbuffers << " " << c.requested;
	}

	/* While the setting is still at its initial -1, -1 waits for shared memory sizing. */
	XLOGbuffers = -1;
	int			value = -1;

	EXPECT_TRUE(check_wal_buffers(&value, nullptr, VQC_S_FILE));
	EXPECT_EQ(value, -1);
	NBuffers = saved_nbuffers;
	XLOGbuffers = saved_xlogbuffers;
}

TEST_F(XLogFlushTest, CheckpointDistanceAndFakeLsns)
{
	StartWal();
	/* The redo position is in segment 1; with 3 checkpoint segments, segment 3 is far enough. */
	int			saved = CheckPointSegments;

	CheckPointSegments = 3;
	EXPECT_FALSE(CheckpointDistanceReached(2));
	EXPECT_TRUE(CheckpointDistanceReached(3));
	CheckPointSegments = saved;

	uint64		first = GetFakeLSNForUnloggedRel();

	EXPECT_EQ(first, ControlFile->unloggedLSN);
	EXPECT_EQ(GetFakeLSNForUnloggedRel(), first + 1);
}

/*
 * The flush of recovery raises the control file's minimum recovery point,
 * never beyond what was replayed; in crash recovery (no minimum point) it
 * never writes the control file.  It runs in a process of its own: a
 * process keeps its own copy of the point, and once it found none it stops
 * updating it for good, so the test process would carry both over to a
 * second run.
 */
VQ_MULTIPROC_ROLE(update_min_recovery_point)
{
	ReportRecorder rec;

	ControlFile->minRecoveryPoint = 0x100;
	ControlFile->minRecoveryPointTLI = 1;
	XLogCtl->replayEndRecPtr = 0x5000;
	XLogCtl->replayEndTLI = 1;

	UpdateMinRecoveryPoint(0x3000, false);
	CHILD_CHECK(ControlFile->minRecoveryPoint == 0x5000u);
	CHILD_CHECK(rec.messages_at(WARNING).empty());
	CHILD_CHECK(rec.has("updated min recovery point to 0/5000 on timeline 1"));

	XLogCtl->replayEndRecPtr = 0x6000;
	UpdateMinRecoveryPoint(0x9000, false);
	CHILD_CHECK(ControlFile->minRecoveryPoint == 0x6000u);
	CHILD_CHECK(rec.messages_at(WARNING) ==
				std::vector<std::string>{"xlog min recovery request 0/9000 is past current point 0/6000"});

	/* On disk too. */
	ControlFileData disk;
	int			fd = open(XLOG_CONTROL_FILE, O_RDONLY);

	CHILD_CHECK(fd >= 0);
	CHILD_CHECK(read(fd, &disk, sizeof(disk)) == (ssize_t) sizeof(disk));
	close(fd);
	CHILD_CHECK(disk.minRecoveryPoint == 0x6000u);

	ControlFile->minRecoveryPoint = 0;
	XLogCtl->replayEndRecPtr = 0x8000;
	fd_fault_clear();
	UpdateMinRecoveryPoint(0x7000, true);
	UpdateMinRecoveryPoint(0x7800, false);
	CHILD_CHECK(ControlFile->minRecoveryPoint == 0u);
	CHILD_CHECK(fd_fault_calls(FdFaultOp::Write) == 0);
	return 0;
}

TEST_F(XLogFlushTest, MinimumRecoveryPoint)
{
	StartWal();
	StartRole("update_min_recovery_point");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
}

/*
 * Where the file system refuses unbuffered I/O (EINVAL at open, or at the
 * first write), synchronous segments fall back to buffered writes.
 */
TEST_F(XLogFlushTest, UnbufferedWritesFallBackWhereRefused)
{
	int			saved_level = wal_level;

	wal_level = WAL_LEVEL_MINIMAL;	/* open_datasync then asks for O_DIRECT */
	enableFsync = true;
	sync_method = SYNC_METHOD_OPEN_DSYNC;
	StartWal();
	/* Start-up left the end segment open: the first write opens it again. */
	XLogFileClose();

	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Open, 1, EINVAL, "000000010000000000000001");
	WalPosition first = wal_insert_bytes("first");

	XLogFlush(first);
	EXPECT_EQ(GetFlushRecPtr(), first);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Open), 2);
	fd_fault_clear();

	/* Now an unbuffered descriptor whose first write is refused. */
	assign_xlog_sync_method(SYNC_METHOD_FSYNC, nullptr);	/* other flags: closes the segment */
	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Write, 1, EINVAL, "000000010000000000000001");
	WalPosition second = wal_insert_bytes("second");

	XLogFlush(second);
	EXPECT_EQ(GetFlushRecPtr(), second);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), 2);
	EXPECT_EQ(wal_record_at(first).body, "second");
	fd_fault_clear();
	wal_level = saved_level;
}
