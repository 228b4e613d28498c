/*
 * Tests of the replay of XLOG records: the counters a checkpoint record
 * sets or moves forward, next-OID records, the timeline checks, unknown
 * kinds, and the restoring of full-page images (whole, with a hole, the
 * right one of several blocks) into relation files.
 */
#include "multiproc.h"
#include "transam_test_support.h"
#include "vq_test_wal.h"
#include "wal_buffer_support.h"

#include <cstring>

#include "access/gin.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_redo.h"
#include "access/xlog_shared.h"
#include "access/xlogrecord.h"
#include "access/xlogutils.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/smgr.h"
#include "storage/standby.h"

namespace
{

/* A record of the XLOG resource manager in one piece, as the reader returns it. */
struct TestRecord
{
	std::string bytes;

	WalRecordHeader *header() { return reinterpret_cast<WalRecordHeader *>(bytes.data()); }
};

TestRecord
xlog_record(uint8 info, const void *data, size_t len, const std::string &blocks = "")
{
	WalRecordHeader hdr;

	memset(&hdr, 0, sizeof hdr);
	hdr.xl_tot_len = static_cast<uint32>(SizeOfWalRecordHeader + len + blocks.size());
	hdr.xl_len = static_cast<uint32>(len);
	hdr.xl_info = info;
	hdr.xl_rmid = RM_XLOG_ID;

	TestRecord	rec;

	rec.bytes.assign(reinterpret_cast<const char *>(&hdr), sizeof hdr);
	rec.bytes.append(static_cast<const char *>(data), len);
	rec.bytes += blocks;
	return rec;
}

/* ---- counters ---- */

class XLogRedoCounterTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		StartSharedMemory();
		saved_cache_ = ShmemVariableCache;
		memset(&cache_, 0, sizeof cache_);
		ShmemVariableCache = &cache_;
		memset(&control_, 0, sizeof control_);
		saved_control_ = ControlFile;
		ControlFile = &control_;
		saved_tli_ = ThisTimeLineID;
		saved_archive_recovery_ = ArchiveRecoveryRequested;
		saved_standby_state_ = standbyState;
		saved_read_rec_ptr_ = ReadRecPtr;
		ThisTimeLineID = 1;
		ArchiveRecoveryRequested = false;
		standbyState = 0;
	}
	void TearDown() override
	{
		/* Later tests of the program (start-up above all) read these. */
		ThisTimeLineID = saved_tli_;
		ArchiveRecoveryRequested = saved_archive_recovery_;
		standbyState = saved_standby_state_;
		ReadRecPtr = saved_read_rec_ptr_;
		ShmemVariableCache = saved_cache_;
		ControlFile = saved_control_;
		MultiProcTest::TearDown();
	}

	static CheckPoint checkpoint(TransactionId nextXid, Oid nextOid)
	{
		CheckPoint	cp;

		memset(&cp, 0, sizeof cp);
		cp.ThisTimeLineID = 1;
		cp.PrevTimeLineID = 1;
		cp.nextXidEpoch = 2;
		cp.nextXid = nextXid;
		cp.nextOid = nextOid;
		cp.oldestXid = 3;
		return cp;
	}
	void replay(uint8 info, const void *body, size_t len)
	{
		TestRecord	rec = xlog_record(info, body, len);

		xlog_redo(0x1000100, rec.header());
	}

	VariableCacheData cache_;
	VariableCache saved_cache_ = nullptr;
	ControlFileData control_;
	ControlFileData *saved_control_ = nullptr;
	TimeLineID	saved_tli_ = 0;
	bool		saved_archive_recovery_ = false;
	int			saved_standby_state_ = 0;
	WalPosition saved_read_rec_ptr_ = 0;
};

TEST_F(XLogRedoCounterTest, CheckpointsSetOrAdvanceTheCounters)
{
	struct Case
	{
		const char *what;
		uint8		kind;
		TransactionId shared_xid;
		TransactionId body_xid;
		TransactionId expected_xid;
	};
	const Case	cases[] = {
		{"online, body ahead", XLOG_CHECKPOINT_ONLINE, 1000, 2000, 2000},
		{"online, body behind: counter kept", XLOG_CHECKPOINT_ONLINE, 2000, 1000, 2000},
		{"online, body ahead across the wrap", XLOG_CHECKPOINT_ONLINE, 4294967000u, 100, 100},
		{"online, body behind across the wrap", XLOG_CHECKPOINT_ONLINE, 100, 4294967000u, 100},
		{"shutdown, body behind: set exactly", XLOG_CHECKPOINT_SHUTDOWN, 2000, 1000, 1000},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		cache_.nextXid = c.shared_xid;
		cache_.nextOid = 50000;
		cache_.oidCount = 7;

		/* The next OID is always taken from the body, even when it is lower. */
		CheckPoint	cp = checkpoint(c.body_xid, 20000);

		replay(c.kind, &cp, sizeof cp);
		EXPECT_EQ(cache_.nextXid, c.expected_xid);
		EXPECT_EQ(cache_.nextOid, 20000u);
		EXPECT_EQ(cache_.oidCount, 0u);
		EXPECT_EQ(control_.checkPointCopy.nextXid, c.body_xid);
		EXPECT_EQ(control_.checkPointCopy.nextXidEpoch, 2u);
	}
}

TEST_F(XLogRedoCounterTest, NextOidIsSetExactly)
{
	for (Oid next : {Oid(90000), Oid(16384)})
	{
		cache_.nextOid = 50000;
		cache_.oidCount = 100;
		replay(XLOG_NEXTOID, &next, sizeof next);
		EXPECT_EQ(cache_.nextOid, next);
		EXPECT_EQ(cache_.oidCount, 0u);
	}
}

TEST_F(XLogRedoCounterTest, KindsWithoutEffectLeaveTheCounters)
{
	cache_.nextOid = 777;
	for (uint8 kind : {uint8(XLOG_NOOP), uint8(XLOG_SWITCH), uint8(XLOG_RESTORE_POINT)})
	{
		char		body[72] = "point";

		replay(kind, body, kind == XLOG_SWITCH ? 0 : sizeof body);
	}
	EXPECT_EQ(cache_.nextOid, 777u);
}

TEST_F(XLogRedoCounterTest, FullPageWritesOffIsRemembered)
{
	for (bool fpw : {false, true})
	{
		replay(XLOG_FPW_CHANGE, &fpw, sizeof fpw);
		EXPECT_EQ(lastFullPageWrites, fpw);
	}
}

TEST_F(XLogRedoCounterTest, CheckpointCopiesTheEpochAndNextIdToSharedState)
{
	CheckPoint	cp = checkpoint(4321, 20000);

	cp.nextXidEpoch = 9;
	replay(XLOG_CHECKPOINT_ONLINE, &cp, sizeof cp);
	EXPECT_EQ(XLogCtl->ckptXidEpoch, 9u);
	EXPECT_EQ(XLogCtl->ckptXid, 4321u);
}

TEST_F(XLogRedoCounterTest, FullPageWritesOffRaisesTheLastDisablePosition)
{
	const bool	off = false;
	const bool	on = true;

	XLogCtl->lastFpwDisableRecPtr = 0;
	ReadRecPtr = 0x1000200;
	replay(XLOG_FPW_CHANGE, &off, sizeof off);
	EXPECT_EQ(XLogCtl->lastFpwDisableRecPtr, 0x1000200u);

	/* Turning them on, or an older record, leaves it. */
	ReadRecPtr = 0x1000300;
	replay(XLOG_FPW_CHANGE, &on, sizeof on);
	ReadRecPtr = 0x1000100;
	replay(XLOG_FPW_CHANGE, &off, sizeof off);
	EXPECT_EQ(XLogCtl->lastFpwDisableRecPtr, 0x1000200u);
}

TEST_F(XLogRedoCounterTest, BackupEndOfTheRestoredBackupOnly)
{
	struct Case
	{
		const char *what;
		WalPosition record_start;	/* the backup start the record names */
		WalPosition min_recovery;	/* before */
		bool		ends;
		WalPosition expected_min;
	};
	const WalPosition lsn = 0x1000100;	/* end of the replayed record */
	const Case	cases[] = {
		{"this backup, point raised", 0x900000, 0x800000, true, lsn},
		{"this backup, point already beyond", 0x900000, 0x2000000, true, 0x2000000},
		{"an older backup", 0x700000, 0x800000, false, 0x800000},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		control_.backupStartPoint = 0x900000;
		control_.backupEndRequired = true;
		control_.minRecoveryPoint = c.min_recovery;
		control_.minRecoveryPointTLI = 0;
		replay(XLOG_BACKUP_END, &c.record_start, sizeof c.record_start);
		EXPECT_EQ(control_.backupStartPoint, c.ends ? 0u : 0x900000u);
		EXPECT_EQ(control_.backupEndRequired, !c.ends);
		EXPECT_EQ(control_.minRecoveryPoint, c.expected_min);
		EXPECT_EQ(control_.minRecoveryPointTLI, c.expected_min == lsn ? 1u : 0u);
	}
}

TEST_F(XLogRedoCounterTest, ParameterChangeIsStoredInTheControlFile)
{
	const xl_parameter_change xlrec = {50, 3, 128, WAL_LEVEL_HOT_STANDBY};

	for (WalPosition min_recovery : {WalPosition(0), WalPosition(0x800000)})
	{
		control_.minRecoveryPoint = min_recovery;
		replay(XLOG_PARAMETER_CHANGE, &xlrec, sizeof xlrec);
		EXPECT_EQ(control_.MaxConnections, 50);
		EXPECT_EQ(control_.max_prepared_xacts, 3);
		EXPECT_EQ(control_.max_locks_per_xact, 128);
		EXPECT_EQ(control_.wal_level, WAL_LEVEL_HOT_STANDBY);
		/* A point that is set is raised to the record; none stays none. */
		EXPECT_EQ(control_.minRecoveryPoint, min_recovery == 0 ? 0u : 0x1000100u);
	}
}

using XLogRedoCounterDeathTest = XLogRedoCounterTest;

TEST_F(XLogRedoCounterDeathTest, WrongTimelineInCheckpointOrEndOfRecoveryPanics)
{
	CheckPoint	cp = checkpoint(1000, 20000);

	cp.ThisTimeLineID = 3;
	for (uint8 kind : {uint8(XLOG_CHECKPOINT_SHUTDOWN), uint8(XLOG_CHECKPOINT_ONLINE)})
		EXPECT_DEATH(replay(kind, &cp, sizeof cp),
					 "PANIC: +unexpected timeline ID 3 \\(should be 1\\) in checkpoint record");

	xl_end_of_recovery eor = {0, 4, 1};

	EXPECT_DEATH(replay(XLOG_END_OF_RECOVERY, &eor, sizeof eor),
				 "PANIC: +unexpected timeline ID 4 \\(should be 1\\) in checkpoint record");
	eor.ThisTimeLineID = 1;
	replay(XLOG_END_OF_RECOVERY, &eor, sizeof eor);	/* the right timeline passes */
}

TEST_F(XLogRedoCounterDeathTest, ShutdownDuringARestoredBackupPanicsOnlyInArchiveRecovery)
{
	CheckPoint	cp = checkpoint(1000, 20000);

	control_.backupStartPoint = 0x2000000;
	control_.backupEndPoint = 0;

	/* Crash recovery carries on. */
	replay(XLOG_CHECKPOINT_SHUTDOWN, &cp, sizeof cp);
	EXPECT_EQ(cache_.nextXid, 1000u);

	ArchiveRecoveryRequested = true;
	EXPECT_DEATH(replay(XLOG_CHECKPOINT_SHUTDOWN, &cp, sizeof cp),
				 "PANIC: +online backup was canceled, recovery cannot continue");

	/* Once the end of the backup is known the shutdown is fine. */
	control_.backupEndPoint = 0x2100000;
	replay(XLOG_CHECKPOINT_SHUTDOWN, &cp, sizeof cp);
}

TEST_F(XLogRedoCounterDeathTest, UnknownKindPanics)
{
	char		body = 0;

	EXPECT_DEATH(replay(0xF0, &body, 1), "PANIC: +xlog_redo: unknown op code 240");
}

/* ---- page images ---- */

class XLogRedoImageTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		wal_test_buffer_setup();
		InRecovery = true;
		reachedConsistency = false;
	}
	void TearDown() override
	{
		InRecovery = false;
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* A position up to which WAL exists, so that pages stamped with it can be written. */
	static WalPosition existing_wal_position() { return GetXLogInsertRecPtr(); }

	static constexpr RelFileNode kNode = {tablespace_oid::vq_default, 5, 16400};

	/* A page whose every byte is known: 1 + offset, cut to a byte. */
	static std::string page_pattern(int seed)
	{
		std::string p(BLCKSZ, '\0');

		for (int i = 0; i < BLCKSZ; i++)
			p[i] = static_cast<char>(seed + i);
		return p;
	}
	/* The backup block of block `block` with the hole cut out of `page`. */
	static std::string backup_block(BlockNumber block, uint16 hole_offset, uint16 hole_length,
									const std::string &page)
	{
		WalBackupBlock bkpb;

		memset(&bkpb, 0, sizeof bkpb);
		bkpb.node = kNode;
		bkpb.fork = MAIN_FORKNUM;
		bkpb.block = block;
		bkpb.hole_offset = hole_offset;
		bkpb.hole_length = hole_length;

		std::string out(reinterpret_cast<const char *>(&bkpb), sizeof bkpb);

		out.append(page, 0, hole_offset);
		out.append(page, hole_offset + hole_length, std::string::npos);
		return out;
	}
	static std::string stored_page(BlockNumber block)
	{
		char		buf[BLCKSZ];

		FlushDatabaseBuffers(kNode.dbNode);
		smgrread(smgropen(kNode, InvalidBackendId), MAIN_FORKNUM, block, buf);
		return std::string(buf, BLCKSZ);
	}

};

TEST_F(XLogRedoImageTest, FullPageImageRecordRestoresThePageWithZerosForItsHole)
{
	const std::string page = page_pattern(1);
	const std::string body = backup_block(2, 100, 7000, page);
	TestRecord	rec = xlog_record(XLOG_FPI, body.data(), body.size());
	const WalPosition end = existing_wal_position();

	xlog_redo(end, rec.header());

	std::string stored = stored_page(2);

	EXPECT_EQ(stored.substr(24, 76), page.substr(24, 76));	/* after the LSN and checksum fields */
	EXPECT_EQ(stored.substr(100, 7000), std::string(7000, '\0'));
	EXPECT_EQ(stored.substr(7100), page.substr(7100));
	EXPECT_EQ(stored.substr(7100).size(), 1092u);
	EXPECT_EQ(PageGetLSN(stored.data()), end);
	/* The blocks before it were created, empty. */
	EXPECT_EQ(stored_page(0), std::string(BLCKSZ, '\0'));
}

TEST_F(XLogRedoImageTest, RestoreBackupBlockFindsTheBlockByItsIndex)
{
	const std::string page0 = page_pattern(10);
	const std::string page2 = page_pattern(20);
	std::string blocks = backup_block(0, 0, 0, page0) + backup_block(1, 500, 3000, page2);
	const char	data[] = "main data";
	TestRecord	rec = xlog_record(0x10 | XLR_BKP_BLOCK(0) | XLR_BKP_BLOCK(2), data, sizeof data, blocks);

	rec.header()->xl_rmid = RM_HEAP_ID;

	/* Index 2 is the second image stored: block 1 of the relation here. */
	const WalPosition lsn = existing_wal_position();
	Buffer		buf = RestoreBackupBlock(lsn, rec.header(), 2, false, true);

	ASSERT_NE(buf, InvalidBuffer);
	EXPECT_EQ(BufferGetBlockNumber(buf), 1u);
	EXPECT_EQ(std::string(BufferGetPage(buf) + 24, 476), page2.substr(24, 476));
	EXPECT_EQ(std::string(BufferGetPage(buf) + 500, 3000), std::string(3000, '\0'));
	EXPECT_EQ(PageGetLSN(BufferGetPage(buf)), lsn);
	UnlockReleaseBuffer(buf);

	buf = RestoreBackupBlock(lsn, rec.header(), 0, false, false);
	EXPECT_EQ(stored_page(0).substr(24), page0.substr(24));

	CaughtError e = catch_error([&] { (void) RestoreBackupBlock(lsn, rec.header(), 1, false, false); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "failed to restore block_index 1");
}

}								/* namespace */

namespace
{

/* A record of a kind its resource manager does not know stops replay instead of skipping a change. */
TEST(RmgrTableDeathTest, UnknownKindsStopReplay)
{
	const char	body = 0;
	TestRecord	rec = xlog_record(0x30, &body, 1);

	rec.header()->xl_rmid = RM_HEAP_ID;
	EXPECT_DEATH(RmgrTable[RM_HEAP_ID].rm_redo(0x1000100, rec.header()), "PANIC: +heap_redo: unknown op code 48");
	/* GIN's and SP-GiST's rows are their own, GIN's with the routines that finish incomplete splits. */
	EXPECT_EQ(RmgrTable[RM_SPGIST_ID].rm_redo, spg_redo);
	EXPECT_EQ(RmgrTable[RM_GIN_ID].rm_redo, gin_redo);
	EXPECT_EQ(RmgrTable[RM_GIN_ID].rm_cleanup, gin_xlog_cleanup);
	EXPECT_STREQ(RmgrTable[RM_HEAP_ID].rm_name, "Heap");
	EXPECT_EQ(RmgrTable[RM_XLOG_ID].rm_redo, xlog_redo);
	/* The B-tree's row is its own; unfinished splits are on its pages, so recovery has nothing to finish. */
	EXPECT_EQ(RmgrTable[RM_BTREE_ID].rm_redo, btree_redo);
	EXPECT_EQ(RmgrTable[RM_BTREE_ID].rm_cleanup, nullptr);
}

/*
 * Every resource manager's unknown kind is a record of a newer build (it
 * passed its checksum): the PANIC keeps its text and says, in its detail
 * and hint, that this server must be updated to go on.  The Hash manager
 * writes no records at all.
 */
TEST(RmgrTableDeathTest, AnUnknownKindSaysANewerBuildWroteIt)
{
	const struct
	{
		RmgrId		rmid;
		uint8		info;
		const char *message;
	}			cases[] = {
		{RM_XLOG_ID, 0xF0, "xlog_redo: unknown op code 240"},
		{RM_XACT_ID, 0x70, "xact_redo: unknown op code 112"},
		{RM_SMGR_ID, 0x70, "smgr_redo: unknown op code 112"},
		{RM_CLOG_ID, 0x30, "clog_redo: unknown op code 48"},
		{RM_DBASE_ID, 0x70, "dbase_redo: unknown op code 112"},
		{RM_TBLSPC_ID, 0x70, "tblspc_redo: unknown op code 112"},
		{RM_MULTIXACT_ID, 0x30, "multixact_redo: unknown op code 48"},
		{RM_RELMAP_ID, 0x10, "relmap_redo: unknown op code 16"},
		{RM_STANDBY_ID, 0x70, "standby_redo: unknown op code 112"},
		{RM_HEAP2_ID, 0x70, "heap2_redo: unknown op code 112"},
		{RM_HEAP_ID, 0x30, "heap_redo: unknown op code 48"},
		{RM_BTREE_ID, 0xE0, "btree_redo: unknown op code 224"},
		{RM_GIN_ID, 0x90, "gin_redo: unknown op code 144"},
		{RM_GIST_ID, 0xF0, "gist_redo: unknown op code 240"},
		{RM_SEQ_ID, 0x10, "seq_redo: unknown op code 16"},
		{RM_SPGIST_ID, 0x90, "spg_redo: unknown op code 144"},
	};
	const char	body[64] = {};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(RmgrTable[c.rmid].rm_name);
		TestRecord	rec = xlog_record(c.info, body, sizeof body);

		rec.header()->xl_rmid = c.rmid;
		EXPECT_DEATH({
			/* A standby's replay: without hot standby the Standby manager ignores its records. */
			standbyState = STANDBY_SNAPSHOT_READY;
			if (RmgrTable[c.rmid].rm_startup != nullptr)
				RmgrTable[c.rmid].rm_startup();
			RmgrTable[c.rmid].rm_redo(0x1000100, rec.header());
		}, death_pattern({std::string("PANIC:  ") + c.message,
						  "DETAIL:  The record was written by a newer build of the server than this one; "
						  "on a standby, its primary runs a newer build.",
						  "HINT:  Update this server to the build that wrote the record (or a later one) to go on"}));
	}
}

}								/* namespace */
