/*
 * Tests of reading WAL in recovery and of the redo loop: WAL streams laid
 * out by the test are written as segment files into vq_xlog and read back
 * through the start-up page-read callback.  Covered: the refusals of the
 * starting checkpoint record by kind, the damping of repeated read
 * complaints, what the loop applies and publishes, the context line of a
 * failing redo, the timeline checks and switches, and the consistent point.
 */
#include "multiproc.h"
#include "guc_test_support.h"
#include "vq_test_wal.h"
#include "wal_test_stream.h"

#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "access/timeline.h"
#include "access/transam.h"
#include "access/xlog_recovery.h"
#include "access/xlog_redo.h"
#include "common/vq_crc.h"
#include "nodes/vq_list.h"
#include "port/vq_snprintf.h"
#include "storage/fd_fault.h"
#include "storage/spin.h"
#include "storage/standby.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/startup.h"

namespace
{

std::string
fmt_pos(const char *fmt, WalPosition pos)
{
	char		buf[200];

	vq_snprintf(buf, sizeof buf, fmt, WAL_POS_FORMAT_ARGS(pos));
	return buf;
}

/* A record laid out by hand, so that its transaction id can be chosen. */
WalPosition
append_with_xid(WalTestStream &wal, RmgrId rmid, uint8 info, const std::string &data, TransactionId xid)
{
	WalRecordHeader hdr;

	memset(&hdr, 0, sizeof hdr);
	hdr.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + data.size());
	hdr.xl_xid = xid;
	hdr.xl_len = static_cast<uint32>(data.size());
	hdr.xl_info = info;
	hdr.xl_rmid = rmid;
	hdr.xl_prev = wal.prev();

	uint32		crc = VQ_CRC32_INIT;

	crc = vq_crc32_update(crc, data.data(), data.size());
	crc = vq_crc32_update(crc, &hdr, offsetof(WalRecordHeader, xl_crc));
	hdr.xl_crc = vq_crc32_final(crc);

	std::string rec(reinterpret_cast<const char *>(&hdr), sizeof hdr);

	return wal.append_raw(rec + data);
}

std::string
checkpoint_body(TimeLineID tli, TimeLineID prev, TransactionId nextXid)
{
	CheckPoint	cp;

	memset(&cp, 0, sizeof cp);
	cp.ThisTimeLineID = tli;
	cp.PrevTimeLineID = prev;
	cp.nextXidEpoch = 0;
	cp.nextXid = nextXid;
	cp.nextOid = 20000;
	cp.nextMulti = 1;
	cp.oldestXid = 3;
	cp.oldestMulti = 1;
	return std::string(reinterpret_cast<const char *>(&cp), sizeof cp);
}

std::string
oid_body(Oid oid)
{
	return std::string(reinterpret_cast<const char *>(&oid), sizeof oid);
}

class RedoLoopTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		saved_tli_ = ThisTimeLineID;
		ThisTimeLineID = 1;
		recoveryTargetTLI = 1;
		expectedTLEs = readTimeLineHistory(1);
		curFileTLI = 0;
		readFile = -1;
		readSource = XLOG_FROM_ANY;
		currentSource = XLOG_FROM_ANY;
		lastSourceFailed = false;
		minRecoveryPoint = 0;
		minRecoveryPointTLI = 0;
		reachedConsistency = false;
		InRecovery = true;
		reader_ = XLogReaderAllocate(XLogPageRead, &context_);
		ASSERT_NE(reader_, nullptr);
		reader_->system_identifier = WalTestStream::kSysid;
	}
	void TearDown() override
	{
		if (readFile >= 0)
			close(readFile);
		readFile = -1;
		readSource = XLOG_FROM_ANY;
		XLogReaderFree(reader_);
		fd_fault_clear();
		ArchiveRecoveryRequested = false;
		InArchiveRecovery = false;
		StandbyMode = false;
		InRecovery = false;
		InRedo = false;
		reachedConsistency = false;
		minRecoveryPoint = 0;
		/* Its list (or the cases' own) dies with the test: no later test may see it. */
		expectedTLEs = nullptr;
		ThisTimeLineID = saved_tli_;
		WalTest::TearDown();
	}

	/* Writes the stream's segments as files of timeline tli in vq_xlog. */
	static void write_segments(WalTestStream &wal, TimeLineID tli = 1)
	{
		const WalPosition end = (wal.insert_position() + XLOG_BLCKSZ - 1) / XLOG_BLCKSZ * XLOG_BLCKSZ;

		for (WalSegmentNumber seg = XLByteToSeg(wal.base()); seg * XLOG_SEG_SIZE < end; seg++)
		{
			char		path[MAXVQPATH];

			XLogFilePath(path, tli, seg);

			int			fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);

			ASSERT_GE(fd, 0) << path;
			const WalPosition from = std::max<WalPosition>(seg * XLOG_SEG_SIZE, wal.base());
			const WalPosition to = std::min<WalPosition>((seg + 1) * XLOG_SEG_SIZE, end);

			ASSERT_EQ(pwrite(fd, wal.at(from), to - from, XLogSegmentOffset(from)),
					  static_cast<ssize_t>(to - from));
			ASSERT_EQ(ftruncate(fd, XLOG_SEG_SIZE), 0);
			close(fd);
		}
	}

	/* Reads the record at pos and replays from it, as start-up does after the checkpoint. */
	bool replay_from(WalPosition pos)
	{
		WalRecordHeader *record = ReadRecord(reader_, pos, PANIC, false);

		return RunRedoLoop(reader_, record);
	}

	WalPageReadContext context_{};
	WalReaderState *reader_ = nullptr;
	TimeLineID	saved_tli_ = 0;
};

/* ---- the starting checkpoint ---- */

TEST_F(RedoLoopTest, CheckpointRecordIsRefusedByKindWithItsOwnMessage)
{
	WalTestStream wal(3);
	const WalPosition good = wal.append(RM_XLOG_ID, XLOG_CHECKPOINT_ONLINE, checkpoint_body(1, 1, 900));
	const WalPosition wrong_rmgr = wal.append(RM_XACT_ID, 0x00, checkpoint_body(1, 1, 900));
	const WalPosition wrong_info = wal.append(RM_XLOG_ID, XLOG_NOOP, checkpoint_body(1, 1, 900));
	const WalPosition wrong_length = wal.append(RM_XLOG_ID, XLOG_CHECKPOINT_SHUTDOWN,
												checkpoint_body(1, 1, 900).substr(0, 64));
	const WalPosition missing = wal.insert_position() + 4 * XLOG_BLCKSZ;
	const WalPosition in_header = wal.base() + 2 * XLOG_BLCKSZ + 16;

	write_segments(wal);

	struct Fault
	{
		const char *what;
		WalPosition pos;
		bool		always;		/* reported even when not asked to */
		const char *messages[3];	/* by kind: backup label, primary, secondary */
	};
	const Fault faults[] = {
		{"link inside a page header", in_header, false,
		 {"invalid checkpoint link in backup_label file", "invalid primary checkpoint link in control file",
		  "invalid secondary checkpoint link in control file"}},
		{"no record there", missing, false,
		 {"invalid checkpoint record", "invalid primary checkpoint record", "invalid secondary checkpoint record"}},
		{"another resource manager", wrong_rmgr, true,
		 {"invalid resource manager ID in checkpoint record",
		  "invalid resource manager ID in primary checkpoint record",
		  "invalid resource manager ID in secondary checkpoint record"}},
		{"another kind", wrong_info, true,
		 {"invalid xl_info in checkpoint record", "invalid xl_info in primary checkpoint record",
		  "invalid xl_info in secondary checkpoint record"}},
		{"short body", wrong_length, true,
		 {"invalid length of checkpoint record", "invalid length of primary checkpoint record",
		  "invalid length of secondary checkpoint record"}},
	};
	const CheckpointRecordKind kinds[] = {CHECKPOINT_FROM_BACKUP_LABEL, CHECKPOINT_PRIMARY, CHECKPOINT_SECONDARY};

	for (const Fault &f : faults)
		for (CheckpointRecordKind kind : kinds)
			for (bool report : {true, false})
			{
				SCOPED_TRACE(std::string(f.what) + ", kind " + std::to_string(kind) +
							 (report ? ", reported" : ", quiet"));
				ReportRecorder recorder;
				const int	reads_before = fd_fault_calls(FdFaultOp::Read);

				EXPECT_EQ(ReadCheckpointRecord(reader_, f.pos, kind, report), nullptr);
				std::vector<std::string> logged = recorder.messages_at(LOG);

				/* Only this kind's message, once (a reader's message may come before it). */
				for (CheckpointRecordKind other : kinds)
					EXPECT_EQ(std::count(logged.begin(), logged.end(), f.messages[other]),
							  other == kind && (report || f.always) ? 1 : 0) << f.messages[other];
				if (f.pos == in_header)
				{
					EXPECT_EQ(fd_fault_calls(FdFaultOp::Read), reads_before) << "refused before any read";
				}
			}

	for (CheckpointRecordKind kind : kinds)
	{
		ReportRecorder recorder;
		WalRecordHeader *record = ReadCheckpointRecord(reader_, good, kind, true);

		ASSERT_NE(record, nullptr);
		EXPECT_EQ(record->xl_info, XLOG_CHECKPOINT_ONLINE);
		EXPECT_TRUE(recorder.messages_at(LOG).empty());
		EXPECT_EQ(ReadRecPtr, good);
	}
}

/* ---- report damping ---- */

TEST_F(RedoLoopTest, RepeatedComplaintsFromTheWalDirectoryAreDamped)
{
	struct Case
	{
		int			source;
		int			level;
		WalPosition pos;
		int			expected;
	};
	const Case	cases[] = {
		{XLOG_FROM_VQ_XLOG, LOG, 0x3abc100, LOG},
		{XLOG_FROM_VQ_XLOG, LOG, 0x3abc100, DEBUG1},
		{XLOG_FROM_VQ_XLOG, LOG, 0x3abc100, DEBUG1},
		{XLOG_FROM_VQ_XLOG, WARNING, 0x3abc100, WARNING},
		{XLOG_FROM_VQ_XLOG, LOG, 0x3abc200, LOG},
		{XLOG_FROM_ARCHIVE, LOG, 0x3abc200, LOG},
		{XLOG_FROM_STREAM, LOG, 0x3abc200, LOG},
		{XLOG_FROM_VQ_XLOG, LOG, 0x3abc200, DEBUG1},
	};

	for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
	{
		const Case &c = cases[i];

		readSource = c.source;
		EXPECT_EQ(ReadErrorLevel(c.level, c.pos), c.expected) << "case " << i;
	}
}

TEST_F(RedoLoopTest, ADamagedRecordInTheWalDirectoryIsLoggedOnceThenQuietly)
{
	WalTestStream wal(3);

	/* The complaint is damped per position: a run of this test again in the same process moves it. */
	static size_t runs = 0;

	wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(40 + 8 * runs++, 'a'));
	const WalPosition damaged = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(40, 'b'));

	wal.at(damaged + SizeOfWalRecordHeader)[3] ^= 0x55;
	write_segments(wal);

	ReportRecorder recorder;

	/* As a standby retrying the same record. */
	for (int attempt = 0; attempt < 3; attempt++)
		EXPECT_EQ(ReadRecord(reader_, damaged, LOG, false), nullptr);

	const std::string message = fmt_pos("incorrect resource manager data checksum in record at %X/%X", damaged);
	std::vector<std::string> at_log = recorder.messages_at(LOG);
	std::vector<std::string> at_debug = recorder.messages_at(DEBUG1);

	ASSERT_EQ(at_log.size(), 1u);
	EXPECT_EQ(at_log[0], message);
	EXPECT_EQ(std::count(at_debug.begin(), at_debug.end(), message), 2);
	EXPECT_EQ(readFile, -1) << "the file is closed after a failed read";
}

TEST_F(RedoLoopTest, FailedSeekAndReadOfASegmentAreReported)
{
	WalTestStream wal(3);
	const WalPosition first = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(40, 'a'));

	write_segments(wal);

	struct Case
	{
		FdFaultOp	op;
		const char *message;
	};
	const Case	cases[] = {
		{FdFaultOp::Seek, "could not seek in log segment 000000010000000000000003 to offset 0: Input/output error"},
		{FdFaultOp::Read, "could not read from log segment 000000010000000000000003, offset 0: Input/output error"},
	};

	/* In archive recovery another source may supply the segment: the failure is reported at the caller's level. */
	const bool	savedArchiveRecovery = InArchiveRecovery;

	InArchiveRecovery = true;
	for (const Case &c : cases)
	{
		ReportRecorder recorder;

		readSource = XLOG_FROM_ANY;
		fd_fault_arm(c.op, 1, EIO, "000000010000000000000003");
		EXPECT_EQ(ReadRecord(reader_, first, WARNING, false), nullptr);
		fd_fault_clear();
		EXPECT_TRUE(recorder.has(c.message)) << c.message;
		EXPECT_EQ(readFile, -1);
		EXPECT_EQ(readSource, XLOG_FROM_ANY);
	}
	InArchiveRecovery = savedArchiveRecovery;
}

TEST_F(RedoLoopTest, APageOfATimelineOutsideTheHistoryEndsReading)
{
	WalTestStream wal(3);

	/*
	 * (A position no other test complains about: the complaint is damped per
	 * position, so a run of this test again in the same process moves it.)
	 */
	static size_t runs = 0;

	wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(120 + 8 * runs++, 'a'));
	wal.set_timeline(5);

	const WalPosition later = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(3 * XLOG_BLCKSZ, 'c'));

	write_segments(wal);

	ReportRecorder recorder;
	const WalPosition second_page = wal.base() + XLOG_BLCKSZ;

	/* The record starts on a timeline-1 page and goes on over pages stamped 5. */
	EXPECT_EQ(ReadRecord(reader_, later, LOG, false), nullptr);

	bool		found = false;

	for (const std::string &m : recorder.messages_at(LOG))
		found |= m.rfind("unexpected timeline ID 5 in log segment 000000010000000000000003, offset ", 0) == 0;
	EXPECT_TRUE(found) << "page " << fmt_pos("%X/%X", second_page);
}

TEST_F(RedoLoopTest, TheEndOfTheWalDirectoryMovesCrashRecoveryToArchiveRecovery)
{
	WalTestStream wal(3);
	const WalPosition first = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(56, 'a'));
	const WalPosition end = wal.insert_position();

	write_segments(wal);
	ControlFile->state = DB_IN_CRASH_RECOVERY;
	ControlFile->minRecoveryPoint = 0;
	/* A page written during crash recovery: no minimum point to raise, and none raised after. */
	UpdateMinRecoveryPoint(first, false);
	EXPECT_EQ(ControlFile->minRecoveryPoint, 0u);

	/* The search for the starting checkpoint never switches. */
	ArchiveRecoveryRequested = true;
	EXPECT_EQ(ReadRecord(reader_, end, LOG, true), nullptr);
	EXPECT_FALSE(InArchiveRecovery);
	EXPECT_EQ(ControlFile->state, DB_IN_CRASH_RECOVERY);

	ReportRecorder recorder;

	ASSERT_NE(ReadRecord(reader_, first, LOG, false), nullptr);
	EXPECT_EQ(ReadRecord(reader_, 0, LOG, false), nullptr);
	EXPECT_TRUE(recorder.has("reached end of WAL in vq_xlog, entering archive recovery"));
	EXPECT_TRUE(InArchiveRecovery);
	EXPECT_FALSE(StandbyMode);
	EXPECT_EQ(ControlFile->state, DB_IN_ARCHIVE_RECOVERY);
	EXPECT_EQ(ControlFile->minRecoveryPoint, end);
	EXPECT_EQ(ControlFile->minRecoveryPointTLI, 1u);
	EXPECT_EQ(minRecoveryPoint, end);

	/* Archive recovery has a minimum point again: a page written past it raises it. */
	SpinLockAcquire(&XLogCtl->info_lck);
	XLogCtl->replayEndRecPtr = end + 4096;
	XLogCtl->replayEndTLI = 1;
	SpinLockRelease(&XLogCtl->info_lck);
	UpdateMinRecoveryPoint(end + 100, false);
	EXPECT_EQ(ControlFile->minRecoveryPoint, end + 4096);
}

/* ---- the redo loop ---- */

TEST_F(RedoLoopTest, TheLoopAppliesRecordsRaisesTheNextIdAndPublishesProgress)
{
	WalTestStream wal(3);
	const WalPosition first = append_with_xid(wal, RM_XLOG_ID, XLOG_NEXTOID, oid_body(30000), 0);

	append_with_xid(wal, RM_XLOG_ID, XLOG_NOOP, "noop", 1500);
	append_with_xid(wal, RM_XLOG_ID, XLOG_NOOP, "noop", 1200);	/* older: no change */
	/* Long enough to go on over the next two pages. */
	const WalPosition last = append_with_xid(wal, RM_XLOG_ID, XLOG_NEXTOID, oid_body(40000) +
											 std::string(2 * XLOG_BLCKSZ, 'x'), 0);
	const WalPosition end = wal.insert_position();

	write_segments(wal);

	ShmemVariableCache->nextXid = 1000;
	ShmemVariableCache->nextOid = 100;

	ReportRecorder recorder;

	EXPECT_FALSE(replay_from(first));

	EXPECT_EQ(ShmemVariableCache->nextXid, 1501u);
	EXPECT_EQ(ShmemVariableCache->nextOid, 40000u);
	EXPECT_EQ(XLogCtl->lastReplayedEndRecPtr, end);
	EXPECT_EQ(XLogCtl->lastReplayedTLI, 1u);
	EXPECT_EQ(XLogCtl->replayEndRecPtr, end);
	EXPECT_EQ(LastRec, last);
	EXPECT_FALSE(InRedo);
	EXPECT_TRUE(recorder.has(fmt_pos("redo starts at %X/%X", first)));
	EXPECT_EQ(readFile, -1) << "the end of WAL closes the segment";
}

TEST_F(RedoLoopTest, TheNextIdWrapsPastTheSpecialIds)
{
	WalTestStream wal(3);
	const WalPosition first = append_with_xid(wal, RM_XLOG_ID, XLOG_NOOP, "noop", 0xFFFFFFFFu);

	write_segments(wal);
	ShmemVariableCache->nextXid = 0xFFFFFFF0u;

	EXPECT_FALSE(replay_from(first));
	EXPECT_EQ(ShmemVariableCache->nextXid, FirstNormalTransactionId);
}

using RedoLoopDeathTest = RedoLoopTest;

/* In crash recovery nothing else can supply the segment: a failed seek or read is no end of the log but a PANIC. */
TEST_F(RedoLoopDeathTest, ASegmentThatCannotBeReadInCrashRecoveryIsAPanic)
{
	WalTestStream wal(3);
	const WalPosition first = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(40, 'a'));

	write_segments(wal);
	ASSERT_FALSE(InArchiveRecovery);

	for (FdFaultOp op : {FdFaultOp::Seek, FdFaultOp::Read})
	{
		readSource = XLOG_FROM_ANY;
		EXPECT_EXIT({
			emit_log_hook = nullptr;
			fd_fault_arm(op, 1, EIO, "000000010000000000000003");
			(void) ReadRecord(reader_, first, LOG, false);
		}, ::testing::KilledBySignal(SIGABRT),
			op == FdFaultOp::Seek ? "PANIC:  could not seek in log segment 000000010000000000000003 to offset 0"
			: "PANIC:  could not read from log segment 000000010000000000000003, offset 0");
	}
}

TEST_F(RedoLoopDeathTest, AFailingRedoNamesTheRecordInItsContext)
{
	WalTestStream wal(3);

	wal.append(RM_XLOG_ID, XLOG_NOOP, "noop");
	const WalPosition bad = wal.append(RM_SMGR_ID, 0x70, std::string(8, 'z'));

	write_segments(wal);
	(void) bad;
	EXPECT_DEATH(replay_from(wal.base() + SizeOfWalLongPHD),
				 "PANIC: +smgr_redo: unknown op code 112(.|\n)*xlog redo UNKNOWN");
}

TEST_F(RedoLoopDeathTest, ATimelineSwitchIsCheckedAgainstTheHistory)
{
	/* History: timeline 3 branched from 2 at 0/3100000, 2 from 1 at 0/3000000. */
	List	   *history = NIL;
	TimeLineHistoryEntry *entries = static_cast<TimeLineHistoryEntry *>(palloc(3 * sizeof(TimeLineHistoryEntry)));

	entries[0] = {3, 0x3100000, 0};
	entries[1] = {2, 0x3000000, 0x3100000};
	entries[2] = {1, 0, 0x3000000};
	history = lappend(history, &entries[0]);
	history = lappend(history, &entries[1]);
	history = lappend(history, &entries[2]);
	expectedTLEs = history;

	struct Case
	{
		const char *what;
		TimeLineID	current;
		TimeLineID	next;
		TimeLineID	prev;
		WalPosition minpoint;
		TimeLineID	mintli;
		const char *panic;
	};
	const Case	cases[] = {
		{"previous timeline is not the current one", 1, 2, 3, 0, 0,
		 "unexpected previous timeline ID 3 \\(current timeline ID 1\\) in checkpoint record"},
		{"back to an older timeline", 2, 1, 2, 0, 0,
		 "unexpected timeline ID 1 \\(after 2\\) in checkpoint record"},
		{"a timeline outside the history", 2, 4, 2, 0, 0,
		 "unexpected timeline ID 4 \\(after 2\\) in checkpoint record"},
		{"later than the minimum recovery point's timeline before reaching it", 1, 2, 1, 0x3200000, 1,
		 "unexpected timeline ID 2 in checkpoint record, before reaching minimum recovery point "
		 "0/3200000 on timeline 1"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ThisTimeLineID = c.current;
		minRecoveryPoint = c.minpoint;
		minRecoveryPointTLI = c.mintli;
		EXPECT_DEATH(checkTimeLineSwitch(0x3100000, c.next, c.prev), std::string("PANIC: +") + c.panic);
	}

	/* Allowed: the next timeline of the history, or past the minimum point, or on its timeline. */
	ThisTimeLineID = 1;
	minRecoveryPoint = 0x3200000;
	minRecoveryPointTLI = 2;
	checkTimeLineSwitch(0x3100000, 2, 1);
	minRecoveryPointTLI = 1;
	checkTimeLineSwitch(0x3300000, 2, 1);
	ThisTimeLineID = 2;
	checkTimeLineSwitch(0x3300000, 3, 2);
}

TEST_F(RedoLoopTest, AShutdownCheckpointOfALaterTimelineSwitchesBeforeItsRedo)
{
	List	   *history = NIL;
	TimeLineHistoryEntry *entries = static_cast<TimeLineHistoryEntry *>(palloc(2 * sizeof(TimeLineHistoryEntry)));

	WalTestStream wal(3);
	const WalPosition first = wal.append(RM_XLOG_ID, XLOG_NOOP, "noop");
	const WalPosition checkpoint = wal.append(RM_XLOG_ID, XLOG_CHECKPOINT_SHUTDOWN, checkpoint_body(2, 1, 700));

	write_segments(wal);
	entries[0] = {2, checkpoint, 0};
	entries[1] = {1, 0, checkpoint};
	history = lappend(history, &entries[0]);
	history = lappend(history, &entries[1]);
	expectedTLEs = history;

	/*
	 * The checkpoint's redo refuses a timeline other than the current one, so
	 * the switch must come first; the end is then published on timeline 2.
	 */
	EXPECT_FALSE(replay_from(first));
	EXPECT_EQ(ThisTimeLineID, 2u);
	EXPECT_EQ(XLogCtl->lastReplayedTLI, 2u);
	EXPECT_EQ(XLogCtl->replayEndTLI, 2u);
	EXPECT_EQ(LastRec, checkpoint);
}

/* ---- the consistent point ---- */

TEST_F(RedoLoopTest, ConsistencyWaitsForTheMinimumPointAndTheBackupEnd)
{
	const WalPosition min_point = 0x3000400;
	const WalPosition backup_start = 0x3000100;
	const WalPosition backup_end = 0x3000800;
	const std::string consistent = "consistent recovery state reached at %X/%X";

	minRecoveryPoint = min_point;
	ControlFile->minRecoveryPoint = min_point;
	ControlFile->backupStartPoint = backup_start;
	ControlFile->backupEndPoint = backup_end;
	ControlFile->backupEndRequired = true;

	struct Step
	{
		WalPosition replayed;
		bool		backup_end_reached;
		bool		consistent;
	};
	const Step	steps[] = {
		{0x3000200, false, false},	/* before the minimum point */
		{0x3000400, false, false},	/* at it, but the backup has not ended */
		{0x3000600, false, false},
		{0x3000900, true, true},	/* past the backup end: both at once */
		{0x3000a00, false, false},	/* once only */
	};

	for (const Step &s : steps)
	{
		SCOPED_TRACE(fmt_pos("replayed to %X/%X", s.replayed));
		ReportRecorder recorder;

		XLogCtl->lastReplayedEndRecPtr = s.replayed;
		CheckRecoveryConsistency();
		EXPECT_EQ(recorder.has("end of backup reached"), s.backup_end_reached);
		EXPECT_EQ(recorder.has(fmt_pos(consistent.c_str(), s.replayed)), s.consistent);
		if (s.backup_end_reached)
		{
			EXPECT_EQ(ControlFile->backupStartPoint, 0u);
			EXPECT_EQ(ControlFile->backupEndPoint, 0u);
			EXPECT_FALSE(ControlFile->backupEndRequired);
			EXPECT_EQ(ControlFile->minRecoveryPoint, s.replayed);
		}
	}
	EXPECT_TRUE(reachedConsistency);
}

TEST_F(RedoLoopTest, CrashRecoveryAndAnUnfinishedBackupAreNeverConsistentEarly)
{
	/* Crash recovery: no minimum point, consistent only at the end of WAL. */
	XLogCtl->lastReplayedEndRecPtr = 0x3000900;
	CheckRecoveryConsistency();
	EXPECT_FALSE(reachedConsistency);

	/* A backup whose end is not yet known. */
	minRecoveryPoint = 0x3000400;
	ControlFile->backupStartPoint = 0x3000100;
	ControlFile->backupEndPoint = 0;
	ControlFile->backupEndRequired = true;
	CheckRecoveryConsistency();
	EXPECT_FALSE(reachedConsistency);

	/* Without a backup the minimum point alone decides. */
	ControlFile->backupStartPoint = 0;
	ControlFile->backupEndRequired = false;
	CheckRecoveryConsistency();
	EXPECT_TRUE(reachedConsistency);
}

TEST_F(RedoLoopTest, TheLoopDeclaresConsistencyAtTheRecordThatPassesTheMinimumPoint)
{
	WalTestStream wal(3);
	const WalPosition first = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(16, 'a'));
	const WalPosition second = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(16, 'b'));
	const WalPosition second_end = wal.append(RM_XLOG_ID, XLOG_NOOP, std::string(16, 'c'));

	write_segments(wal);

	/* The minimum point lies inside the second record: consistent at its end. */

	minRecoveryPoint = second + 8;
	ControlFile->minRecoveryPoint = minRecoveryPoint;
	ControlFile->backupStartPoint = 0;
	ControlFile->backupEndPoint = 0;
	ControlFile->backupEndRequired = false;

	ReportRecorder recorder;

	EXPECT_FALSE(replay_from(first));

	std::vector<std::string> logged = recorder.messages_at(LOG);

	ASSERT_GE(logged.size(), 2u);
	EXPECT_EQ(logged[0], fmt_pos("redo starts at %X/%X", first));
	EXPECT_EQ(logged[1], fmt_pos("consistent recovery state reached at %X/%X", second_end));
	EXPECT_TRUE(reachedConsistency);
}

TEST_F(RedoLoopDeathTest, HotStandbyOpensWhenConsistencyAndTheSnapshotAreBothThere)
{
	/* In a process of its own: hot standby, once begun, stays begun. */
	for (bool snapshot_first : {false, true})
	{
		SCOPED_TRACE(snapshot_first ? "snapshot first" : "consistency first");
		EXPECT_EXIT({
			signal(SIGUSR1, SIG_IGN);
			/* Shared memory outlives the process of the case before. */
			XLogCtl->SharedHotStandbyActive = false;
			(void) CheckVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY);
			IsUnderVqmaster = true;
			VqmasterPid = getpid();
			minRecoveryPoint = 0x3000400;
			ControlFile->backupStartPoint = 0;
			ControlFile->backupEndPoint = 0;
			ControlFile->backupEndRequired = false;
			standbyState = snapshot_first ? STANDBY_SNAPSHOT_READY : STANDBY_SNAPSHOT_PENDING;
			XLogCtl->lastReplayedEndRecPtr = snapshot_first ? 0x3000200 : 0x3000500;
			CheckRecoveryConsistency();
			if (XLogCtl->SharedHotStandbyActive || CheckVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY))
				_exit(2);
			/* The one that was missing arrives. */
			standbyState = STANDBY_SNAPSHOT_READY;
			XLogCtl->lastReplayedEndRecPtr = 0x3000600;
			CheckRecoveryConsistency();
			if (!XLogCtl->SharedHotStandbyActive || !CheckVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY))
				_exit(3);
			/* Asked for once only. */
			CheckRecoveryConsistency();
			_exit(CheckVqmasterSignal(VQMSIGNAL_BEGIN_HOT_STANDBY) ? 4 : 0);
		}, ::testing::ExitedWithCode(0), "");
	}
}

/* ---- interrupts ---- */

TEST_F(RedoLoopDeathTest, AShutdownRequestEndsTheProcessAtTheNextCheck)
{
	HandleStartupProcInterrupts();	/* nothing asked: returns */
	EXPECT_EXIT({
		StartupProcShutdownRequest();
		HandleStartupProcInterrupts();
		_exit(0);
	}, ::testing::ExitedWithCode(1), "");
}

TEST_F(RedoLoopDeathTest, AReloadRequestRereadsTheConfigurationOnce)
{
	EXPECT_EXIT({
		const std::string file = std::string(DataDir) + "/vortaq.conf";
		FILE	   *f = fopen(file.c_str(), "w");

		fputs("log_checkpoints = on\n", f);
		fclose(f);
		ConfigFileName = strdup(file.c_str());
		log_checkpoints = false;

		HandleStartupProcInterrupts();
		if (log_checkpoints)
			_exit(2);		/* read without a request */
		StartupProcReloadRequest();
		HandleStartupProcInterrupts();
		if (!log_checkpoints)
			_exit(3);

		f = fopen(file.c_str(), "w");
		fputs("log_checkpoints = off\n", f);
		fclose(f);
		HandleStartupProcInterrupts();
		_exit(log_checkpoints ? 0 : 4);
	}, ::testing::ExitedWithCode(0), "");
}

}							/* namespace */
