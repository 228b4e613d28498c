/*
 * Tests of the storage manager: handles and their owners, relation forks
 * on disk under their relation paths, the segment edge cases (padding of
 * earlier segments, the empty next segment of an exactly full fork,
 * truncation leaving empty files) on sparse files, reads past the end,
 * and the fsync requests, forgets and deferred unlinks of a process that
 * keeps its own pending table, with the checkpoint's three steps called
 * directly; and the fork sizes a handle remembers in recovery, kept right
 * by extension, writes past the end, truncation, unlink and creation.
 */
#include "../file/file_test_support.h"
#include "catalog/vq_builtin_oids.h"
#include "vq_test_death.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "storage/bufpage.h"
#include "storage/fd_fault.h"
#include "storage/lwlock.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "storage/spin.h"
#include "storage/vqmaster_deathwatch.h"

#include <sys/syscall.h>
#include <sys/wait.h>

namespace
{

class SmgrTest : public DataDirTest
{
protected:
	void SetUp() override
	{
		DataDirTest::SetUp();
		ensure_storage_manager();
		/*
		 * Making a database's directory takes the tablespace directory lock:
		 * without shared memory the test has fixed locks of its own, free (a
		 * test that makes the segment gets the segment's).
		 */
		saved_lwlocks_ = LWLockArray;
		for (LWLockPadded &l : local_lwlocks_)
		{
			l = {};
			SpinLockInit(&l.lock.mutex);
			l.lock.releaseOK = true;
		}
		LWLockArray = local_lwlocks_;
		zero_damaged_pages = false;
		InRecovery = false;
		/* No shared buffers here: dropping a relation's buffers finds none. */
		saved_nbuffers_ = NBuffers;
		NBuffers = 0;
	}
	void TearDown() override
	{
		smgrcloseall();
		/* Checkpoint away whatever the test left queued. */
		enableFsync = false;
		if (md_has_pending_ops())
		{
			smgrpreckpt();
			smgrsync();
			smgrpostckpt();
		}
		NBuffers = saved_nbuffers_;
		LWLockArray = saved_lwlocks_;
		DataDirTest::TearDown();
	}

	static RelFileNode node(Oid rel, Oid db = 5, Oid spc = tablespace_oid::vq_default)
	{
		return RelFileNode{spc, db, rel};
	}
	static off_t size_of(const std::string &path)
	{
		struct stat st;

		return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
	}
	/* A page whose first bytes name its block. */
	static void fill(char *page, BlockNumber blkno)
	{
		memset(page, 0, BLCKSZ);
		PageInit(page, BLCKSZ, 0);
		memcpy(page + BLCKSZ - sizeof blkno, &blkno, sizeof blkno);
	}
	void checkpoint()
	{
		smgrpreckpt();
		smgrsync();
		smgrpostckpt();
	}

	alignas(8) char page_[BLCKSZ];
	int			saved_nbuffers_ = 0;
	LWLockPadded *saved_lwlocks_ = nullptr;
	alignas(32) LWLockPadded local_lwlocks_[NumFixedLWLocks];
};

TEST_F(SmgrTest, HandlesAndOwners)
{
	SMgrRelation a = smgropen(node(1), InvalidBackendId);

	EXPECT_EQ(smgropen(node(1), InvalidBackendId), a);
	EXPECT_NE(smgropen(node(1), 3), a);
	EXPECT_EQ(a->smgr_targblock, InvalidBlockNumber);

	SMgrRelation p = nullptr;
	SMgrRelation q = nullptr;

	smgrsetowner(&p, a);
	EXPECT_EQ(p, a);
	smgrsetowner(&q, a);
	EXPECT_EQ(p, nullptr);
	EXPECT_EQ(q, a);
	smgrclose(a);
	EXPECT_EQ(q, nullptr);

	SMgrRelation owned = smgropen(node(2), InvalidBackendId);
	SMgrRelation holder = nullptr;

	smgrsetowner(&holder, owned);
	SMgrRelation unowned = smgropen(node(3), InvalidBackendId);

	(void) unowned;
	AtEOXact_SMgr();
	EXPECT_EQ(holder, owned) << "owned handles survive the transaction";
	smgrclearowner(&holder, owned);
	EXPECT_EQ(holder, nullptr);
	AtEOXact_SMgr();
	/* A fresh handle after the owned one was closed. */
	EXPECT_EQ(smgropen(node(2), InvalidBackendId)->smgr_owner, nullptr);
}

TEST_F(SmgrTest, StorageManagerNames)
{
	EXPECT_EQ(DatumGetInt16(DirectFunctionCall1Coll(smgrin, InvalidOid, CStringGetDatum("magnetic disk"))), 0);
	CaughtError e = catch_error([] { DirectFunctionCall1Coll(smgrin, InvalidOid, CStringGetDatum("magnetic")); });

	EXPECT_EQ(e.message, "unrecognized storage manager name \"magnetic\"");
	e = catch_error([] { DirectFunctionCall1Coll(smgrout, InvalidOid, Int16GetDatum(1)); });
	EXPECT_EQ(e.message, "invalid storage manager ID: 1");
	EXPECT_STREQ(DatumGetCString(DirectFunctionCall1Coll(smgrout, InvalidOid, Int16GetDatum(0))), "magnetic disk");
	EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(smgreq, InvalidOid, Int16GetDatum(0), Int16GetDatum(0))));
	EXPECT_TRUE(DatumGetBool(DirectFunctionCall2Coll(smgrne, InvalidOid, Int16GetDatum(0), Int16GetDatum(1))));
}

TEST_F(SmgrTest, ForksOnDiskUnderTheirRelationPaths)
{
	mkdir("global", 0700);
	struct Case
	{
		RelFileNode rnode;
		BackendId	backend;
		ForkId		fork;
	};
	const Case	cases[] = {
		{node(16384), InvalidBackendId, MAIN_FORKNUM},
		{node(16384), InvalidBackendId, FSM_FORKNUM},
		{node(16384), InvalidBackendId, VISIBILITYMAP_FORKNUM},
		{node(16384), InvalidBackendId, INIT_FORKNUM},
		{node(16384), 3, MAIN_FORKNUM},
		{node(1262, 0, tablespace_oid::vq_global), InvalidBackendId, MAIN_FORKNUM},
	};
	const char *expected[] = {"base/5/16384", "base/5/16384_fsm", "base/5/16384_vm", "base/5/16384_init",
							  "base/5/t3_16384", "global/1262"};

	for (Size i = 0; i < lengthof(cases); i++)
	{
		SMgrRelation reln = smgropen(cases[i].rnode, cases[i].backend);

		EXPECT_FALSE(smgrexists(reln, cases[i].fork));
		smgrcreate(reln, cases[i].fork, false);
		fill(page_, 0);
		smgrextend(reln, cases[i].fork, 0, page_, false);
		EXPECT_EQ(size_of(expected[i]), BLCKSZ) << expected[i];
		EXPECT_TRUE(smgrexists(reln, cases[i].fork));
		EXPECT_EQ(smgrnblocks(reln, cases[i].fork), 1u);
	}
	CaughtError e = catch_error([&] { smgrcreate(smgropen(node(16384), InvalidBackendId), MAIN_FORKNUM, false); });

	EXPECT_EQ(e.message, "could not create file \"base/5/16384\": File exists");
}

TEST_F(SmgrTest, ExtendPastSegmentPadsEarlierSegment)
{
	SMgrRelation reln = smgropen(node(20), InvalidBackendId);

	smgrcreate(reln, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < 10; b++)
	{
		fill(page_, b);
		smgrextend(reln, MAIN_FORKNUM, b, page_, false);
	}
	fill(page_, RELSEG_SIZE);
	smgrextend(reln, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
	EXPECT_EQ(size_of("base/5/20"), off_t(RELSEG_SIZE) * BLCKSZ);
	EXPECT_EQ(size_of("base/5/20.1"), BLCKSZ);
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), RELSEG_SIZE + 1u);

	char		back[BLCKSZ];

	smgrread(reln, MAIN_FORKNUM, RELSEG_SIZE, back);
	EXPECT_EQ(memcmp(back, page_, BLCKSZ), 0);
	smgrread(reln, MAIN_FORKNUM, RELSEG_SIZE - 1, back);
	EXPECT_TRUE(PageIsNew(back)) << "the padding page is zero";

	/* A fresh handle finds both segments again. */
	smgrclose(reln);
	reln = smgropen(node(20), InvalidBackendId);
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), RELSEG_SIZE + 1u);
}

TEST_F(SmgrTest, ExactlyFullForkGetsEmptyNextSegment)
{
	mkdir("base/5", 0700);
	write_file("base/5/21", "");
	ASSERT_EQ(truncate("base/5/21", off_t(RELSEG_SIZE) * BLCKSZ), 0);
	SMgrRelation reln = smgropen(node(21), InvalidBackendId);

	EXPECT_FALSE(exists("base/5/21.1"));
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), static_cast<BlockNumber>(RELSEG_SIZE));
	EXPECT_EQ(size_of("base/5/21.1"), 0);
}

TEST_F(SmgrTest, TruncationLeavesEmptySegments)
{
	mkdir("base/5", 0700);
	write_file("base/5/22", "");
	write_file("base/5/22.1", "");
	write_file("base/5/22.2", "");
	ASSERT_EQ(truncate("base/5/22", off_t(RELSEG_SIZE) * BLCKSZ), 0);
	ASSERT_EQ(truncate("base/5/22.1", off_t(RELSEG_SIZE) * BLCKSZ), 0);
	ASSERT_EQ(truncate("base/5/22.2", off_t(300000 - 2 * RELSEG_SIZE) * BLCKSZ), 0);
	SMgrRelation reln = smgropen(node(22), InvalidBackendId);

	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 300000u);
	CaughtError e = catch_error([&] { smgrtruncate(reln, MAIN_FORKNUM, 300001); });

	EXPECT_EQ(e.message, "could not truncate file \"base/5/22\" to 300001 blocks: it's only 300000 blocks now");
	smgrtruncate(reln, MAIN_FORKNUM, RELSEG_SIZE);
	EXPECT_EQ(size_of("base/5/22"), off_t(RELSEG_SIZE) * BLCKSZ);
	EXPECT_EQ(size_of("base/5/22.1"), 0);
	EXPECT_EQ(size_of("base/5/22.2"), 0);
	ASSERT_NE(reln->md_fd[MAIN_FORKNUM]->mdfd_chain, nullptr) << "\".1\" stays in the chain";
	EXPECT_EQ(reln->md_fd[MAIN_FORKNUM]->mdfd_chain->mdfd_chain, nullptr) << "\".2\" is dropped";
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), static_cast<BlockNumber>(RELSEG_SIZE));

	/* In recovery a truncation beyond the end is silently nothing. */
	InRecovery = true;
	smgrtruncate(reln, MAIN_FORKNUM, 400000);
	InRecovery = false;
	smgrtruncate(reln, MAIN_FORKNUM, 7);
	EXPECT_EQ(size_of("base/5/22"), 7 * BLCKSZ);
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 7u);
}

TEST_F(SmgrTest, ReadPastEnd)
{
	SMgrRelation reln = smgropen(node(23), InvalidBackendId);

	smgrcreate(reln, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < 3; b++)
	{
		fill(page_, b);
		smgrextend(reln, MAIN_FORKNUM, b, page_, false);
	}
	CaughtError e = catch_error([&] { smgrread(reln, MAIN_FORKNUM, 5, page_); });

	EXPECT_EQ(e.message, "could not read block 5 in file \"base/5/23\": read only 0 of 8192 bytes");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_CORRUPTED);
	for (int mode = 0; mode < 2; mode++)
	{
		zero_damaged_pages = mode == 0;
		InRecovery = mode == 1;
		memset(page_, 1, BLCKSZ);
		smgrread(reln, MAIN_FORKNUM, 5, page_);
		EXPECT_TRUE(std::all_of(page_, page_ + BLCKSZ, [](char c) { return c == 0; }));
	}
	zero_damaged_pages = InRecovery = false;

	fd_fault_arm(FdFaultOp::Read, 1, EIO);
	e = catch_error([&] { smgrread(reln, MAIN_FORKNUM, 1, page_); });
	EXPECT_EQ(e.message, "could not read block 1 in file \"base/5/23\": Input/output error");
	e = catch_error([&] { smgrread(reln, MAIN_FORKNUM, RELSEG_SIZE + 2, page_); });
	EXPECT_EQ(e.message, "could not open file \"base/5/23.1\" (target block 131074): No such file or directory");
	fd_fault_arm(FdFaultOp::Write, 1, ENOSPC);
	e = catch_error([&] { smgrextend(reln, MAIN_FORKNUM, 3, page_, false); });
	EXPECT_EQ(e.message, "could not extend file \"base/5/23\": No space left on device");
	EXPECT_EQ(e.hint, "Check free disk space.");
	e = catch_error([&] { smgrextend(reln, MAIN_FORKNUM, InvalidBlockNumber, page_, false); });
	EXPECT_EQ(e.message, "cannot extend file \"base/5/23\" beyond 4294967295 blocks");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(SmgrTest, OneFsyncPerSegmentPerCheckpoint)
{
	SMgrRelation reln = smgropen(node(30), InvalidBackendId);

	smgrcreate(reln, MAIN_FORKNUM, false);
	fill(page_, 0);
	for (int i = 0; i < 3; i++)
		smgrextend(reln, MAIN_FORKNUM, static_cast<BlockNumber>(i), page_, false);
	smgrwrite(reln, MAIN_FORKNUM, 1, page_, false);
	smgrextend(reln, MAIN_FORKNUM, RELSEG_SIZE, page_, false);
	smgrextend(reln, MAIN_FORKNUM, 3, page_, true);

	int			before = fd_fault_calls(FdFaultOp::Fsync);

	fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, "base/5/30");	/* counts the relation's fsyncs only */
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 2) << "segments 0 and 1, once each";
	EXPECT_EQ(CheckpointStats.ckpt_sync_rels, 2);
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 2) << "nothing new to sync";

	/* A temporary relation's writes are never synced. */
	SMgrRelation temp = smgropen(node(30), 3);

	smgrcreate(temp, MAIN_FORKNUM, false);
	smgrextend(temp, MAIN_FORKNUM, 0, page_, false);
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 2);
}

TEST_F(SmgrTest, ForgetRequestsCancelTheSync)
{
	SMgrRelation a = smgropen(node(31), InvalidBackendId);
	SMgrRelation b = smgropen(node(32), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	smgrcreate(b, MAIN_FORKNUM, false);
	fill(page_, 0);
	smgrextend(a, MAIN_FORKNUM, 3 * RELSEG_SIZE, page_, false);
	smgrextend(b, MAIN_FORKNUM, 0, page_, false);
	ForgetRelationFsyncRequests(node(31), InvalidForkNumber);

	fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, "base/5/3");
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	checkpoint();
	/* Only b's one segment: a's four (three padded, one written) were forgotten. */
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 1);
}

TEST_F(SmgrTest, FsyncOffConsumesRequestsWithoutOpening)
{
	SMgrRelation a = smgropen(node(33), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	fill(page_, 0);
	smgrextend(a, MAIN_FORKNUM, 0, page_, false);
	smgrclose(a);
	enableFsync = false;
	int			opens = fd_fault_calls(FdFaultOp::Open);

	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Open), opens);
	enableFsync = true;
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), before) << "the request was consumed";
}

TEST_F(SmgrTest, DeferredUnlinkWaitsForTheCheckpoint)
{
	SMgrRelation a = smgropen(node(40), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	smgrcreate(a, FSM_FORKNUM, false);
	fill(page_, 0);
	smgrextend(a, MAIN_FORKNUM, 2 * RELSEG_SIZE, page_, false);
	smgrextend(a, FSM_FORKNUM, 0, page_, false);
	ASSERT_TRUE(exists("base/5/40.2"));

	smgrdounlink(a, false);
	EXPECT_EQ(size_of("base/5/40"), 0) << "segment 0 stays, empty";
	EXPECT_FALSE(exists("base/5/40.1"));
	EXPECT_FALSE(exists("base/5/40.2"));
	EXPECT_FALSE(exists("base/5/40_fsm"));

	/* Requested after this checkpoint's start: only the next one removes it. */
	smgrpreckpt();
	SMgrRelation b = smgropen(node(41), InvalidBackendId);

	smgrcreate(b, MAIN_FORKNUM, false);
	smgrdounlink(b, false);
	smgrsync();
	smgrpostckpt();
	EXPECT_FALSE(exists("base/5/40"));
	EXPECT_TRUE(exists("base/5/41"));
	checkpoint();
	EXPECT_FALSE(exists("base/5/41"));

	/* In redo the file goes at once. */
	SMgrRelation c = smgropen(node(42), InvalidBackendId);

	smgrcreate(c, MAIN_FORKNUM, false);
	smgrdounlink(c, true);
	EXPECT_FALSE(exists("base/5/42"));
}

TEST_F(SmgrTest, DatabaseForgetDropsDeferredUnlinks)
{
	/* How the requests of database 6 are forgotten, and whether its deferred unlink stays due. */
	struct Case
	{
		const char *what;
		std::function<void()> forget;
		bool		unlinked;
	};
	const Case	cases[] = {
		{"every tablespace", [] { ForgetDatabaseFsyncRequests(6); }, false},
		{"its tablespace", [] { ForgetDatabaseFsyncRequestsInTablespace(6, tablespace_oid::vq_default); }, false},
		{"another tablespace",
		 [] { ForgetDatabaseFsyncRequestsInTablespace(6, tablespace_oid::vq_default + 1); }, true},
	};
	Oid			rel = 50;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		SMgrRelation a = smgropen(node(rel, 6), InvalidBackendId);
		SMgrRelation b = smgropen(node(rel + 1, 5), InvalidBackendId);
		const std::string apath = "base/6/" + std::to_string(rel);
		const std::string bpath = "base/5/" + std::to_string(rel + 1);

		smgrcreate(a, MAIN_FORKNUM, false);
		smgrcreate(b, MAIN_FORKNUM, false);
		smgrdounlink(a, false);
		smgrdounlink(b, false);
		c.forget();
		checkpoint();
		/* Forgotten: its database's directory goes as a whole. */
		EXPECT_EQ(exists(apath), !c.unlinked);
		EXPECT_FALSE(exists(bpath));
		rel += 2;
	}
}

/* A failed fsync of a relation segment may have lost pages: never retried. */
TEST_F(SmgrTest, FsyncFailureInCheckpointIsPanic)
{
	SMgrRelation a = smgropen(node(60), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	fill(page_, 0);
	smgrextend(a, MAIN_FORKNUM, 0, page_, false);
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "base/5/60");
	emit_log_hook = nullptr;
	EXPECT_EXIT(checkpoint(), ::testing::KilledBySignal(SIGABRT),
				"could not fsync file \"base/5/60\": Input/output error");
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "base/5/60");
	EXPECT_EXIT(smgrimmedsync(a, MAIN_FORKNUM), ::testing::KilledBySignal(SIGABRT),
				"could not fsync file \"base/5/60\": Input/output error");
}

/*
 * A sync that fails part-way keeps the segments it did not reach: the
 * retried checkpoint syncs them, then nothing is left.
 */
TEST_F(SmgrTest, FailedSyncKeepsTheSegmentsNotYetSynced)
{
	SMgrRelation a = smgropen(node(63), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	fill(page_, 0);
	for (BlockNumber segno = 0; segno < 3; segno++)
		smgrextend(a, MAIN_FORKNUM, segno * RELSEG_SIZE, page_, false);
	smgrclose(a);				/* the sync opens the segments itself */

	fd_fault_arm(FdFaultOp::Open, 1, EIO, "base/5/63.1");
	fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, "base/5/63");	/* counts the relation's fsyncs only */
	int			before = fd_fault_calls(FdFaultOp::Fsync);
	CaughtError e = catch_error([&] { checkpoint(); });

	EXPECT_EQ(e.message, "could not open file \"base/5/63.1\" (target block 131072): Input/output error");
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 1) << "segment 0 only";
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3) << "the retry: segments 1 and 2";
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3) << "nothing left";
}

/*
 * A process that forwards its requests and finds the queue unavailable
 * fsyncs the segment itself; a failure there is a PANIC as well.
 */
TEST_F(SmgrTest, ForwardFailureFsyncsAtOnce)
{
	/* In a process where no checkpointer queue ever was (an earlier test may have made one). */
	ScopedDeathTestStyle fresh("threadsafe");
	auto		child = [&](bool fail) {
		if (!fail)
			log_min_messages = DEBUG1;
		SetForwardFsyncRequests();
		IsUnderVqmaster = true;
		/* Each child has a relation of its own: the files outlive a child. */
		SMgrRelation a = smgropen(node(fail ? 62 : 61), InvalidBackendId);

		smgrcreate(a, MAIN_FORKNUM, false);
		fill(page_, 0);
		int			before = fd_fault_calls(FdFaultOp::Fsync);

		if (fail)
		{
			emit_log_hook = nullptr;
			fd_fault_arm(FdFaultOp::Fsync, 1, EIO, "base/5/62");
		}
		smgrextend(a, MAIN_FORKNUM, 0, page_, false);
		_exit(reported("could not forward fsync request because request queue is full") &&
			  fd_fault_calls(FdFaultOp::Fsync) == before + 1 ? 0 : 1);
	};

	EXPECT_EXIT(child(false), ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT(child(true), ::testing::KilledBySignal(SIGABRT),
				"could not fsync file \"base/5/62\": Input/output error");
}

/*
 * A request that arrives while the sync works on its relation waits for the
 * next checkpoint.  The log line of each completed fsync stands in for the
 * moment an absorb would bring the request in.
 */
TEST_F(SmgrTest, RequestArrivingDuringSyncWaitsForNextCheckpoint)
{
	SMgrRelation a = smgropen(node(34), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	fill(page_, 0);
	smgrextend(a, MAIN_FORKNUM, 0, page_, false);
	smgrextend(a, MAIN_FORKNUM, RELSEG_SIZE, page_, false);

	static bool injected;

	injected = false;
	log_checkpoints = true;
	log_min_messages = DEBUG1;
	emit_log_hook = [](ErrorData *edata) {
		if (!injected && strncmp(edata->message, "checkpoint sync: number=1 file=base/5/34", 40) == 0)
		{
			injected = true;
			RememberFsyncRequest(RelFileNode{tablespace_oid::vq_default, 5, 34}, MAIN_FORKNUM, 0);
		}
		edata->output_to_server = false;
	};
	fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, "base/5/34");
	int			before = fd_fault_calls(FdFaultOp::Fsync);

	checkpoint();
	EXPECT_TRUE(injected);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 2) << "this checkpoint: both segments";
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3) << "the next: the late request";
	checkpoint();
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync) - before, 3);
	log_checkpoints = false;
	log_min_messages = WARNING;
}

/* A forget that the queue refuses is not retried for a supervisor that died. */
TEST_F(SmgrTest, ForwardRetryEndsWhenSupervisorDied)
{
	ScopedDeathTestStyle fresh("threadsafe");	/* as above */
	auto		child = [&] {
		SetForwardFsyncRequests();
		IsUnderVqmaster = true;
		pid_t		pid = fork();

		if (pid == 0)
			_exit(0);
		VqmasterHandle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
		waitpid(pid, nullptr, 0);
		emit_log_hook = nullptr;
		ForgetRelationFsyncRequests(node(35), MAIN_FORKNUM);
		_exit(0);
	};

	EXPECT_EXIT(child(), ::testing::ExitedWithCode(1),
				"terminating because the supervisor died while a request for the checkpointer was waiting");
}

/*
 * In recovery the handle answers a fork's size without asking the file
 * system, and every change through the switch keeps the answer equal to
 * the file's size; outside recovery the answer comes from the file again.
 */
TEST_F(SmgrTest, RecoveryRemembersForkSizesAndKeepsThemRight)
{
	SMgrRelation reln = smgropen(node(80), InvalidBackendId);

	smgrcreate(reln, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < 3; b++)
	{
		fill(page_, b);
		smgrextend(reln, MAIN_FORKNUM, b, page_, true);
	}

	struct InRecoveryScope
	{
		InRecoveryScope() { InRecovery = true; }
		~InRecoveryScope() { InRecovery = false; }
	}			in_recovery;

	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 3u) << "the first question asks the file";

	const auto extend = [&](BlockNumber b) {
		fill(page_, b);
		smgrextend(reln, MAIN_FORKNUM, b, page_, true);
	};
	const auto write = [&](BlockNumber b) {
		fill(page_, b);
		smgrwrite(reln, MAIN_FORKNUM, b, page_, true);
	};
	/* asks: the size is not known after the change (a fork made again in redo may have been there). */
	struct Step
	{
		const char *what;
		std::function<void()> change;
		BlockNumber nblocks;
		bool		asks = false;
	}			steps[] = {
		{"nothing", [] {}, 3},
		{"extension by one block", [&] { extend(3); }, 4},
		{"extension past a gap", [&] { extend(6); }, 7},
		{"a write inside the fork", [&] { write(1); }, 7},
		{"a write past the end", [&] { write(9); }, 10},
		{"truncation", [&] { smgrtruncate(reln, MAIN_FORKNUM, 2); }, 2},
		{"truncation beyond the end (nothing in recovery)", [&] { smgrtruncate(reln, MAIN_FORKNUM, 50); }, 2},
		{"truncation to nothing", [&] { smgrtruncate(reln, MAIN_FORKNUM, 0); }, 0},
		{"extension of the empty fork", [&] { extend(0); }, 1},
		{"unlink and creation again in redo",
		 [&] {
			 smgrdounlinkfork(reln, MAIN_FORKNUM, true);
			 smgrcreate(reln, MAIN_FORKNUM, true);
		 },
		 0, true},
		{"extension after the new creation", [&] { extend(0); extend(1); }, 2},
	};

	for (const Step &step : steps)
	{
		step.change();

		const int	seeks = fd_fault_calls(FdFaultOp::Seek);
		const BlockNumber answered = smgrnblocks(reln, MAIN_FORKNUM);

		EXPECT_EQ(fd_fault_calls(FdFaultOp::Seek) > seeks, step.asks)
			<< "after " << step.what << ": whether the file system was asked";
		EXPECT_EQ(answered, step.nblocks) << "after " << step.what;
		EXPECT_EQ(mdnblocks(reln, MAIN_FORKNUM), step.nblocks) << "the file after " << step.what;
	}

	/* The pages written are where replay put them. */
	smgrread(reln, MAIN_FORKNUM, 1, page_);

	BlockNumber named;

	memcpy(&named, page_ + BLCKSZ - sizeof named, sizeof named);
	EXPECT_EQ(named, 1u);
}

/*
 * A size remembered in recovery is not believed after a change made while
 * out of it (another process may change files then), nor kept across it.
 */
TEST_F(SmgrTest, SizesRememberedInRecoveryAreForgottenOutsideIt)
{
	SMgrRelation reln = smgropen(node(81), InvalidBackendId);

	smgrcreate(reln, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < 4; b++)
	{
		fill(page_, b);
		smgrextend(reln, MAIN_FORKNUM, b, page_, true);
	}
	InRecovery = true;
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 4u);
	InRecovery = false;

	/* Another process shortens the file while this one is out of recovery. */
	ASSERT_EQ(truncate("base/5/81", off_t(2) * BLCKSZ), 0);
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 2u);
	InRecovery = true;
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 2u) << "a size from before is not used again";
	InRecovery = false;

	/* An extension outside recovery forgets the size too. */
	InRecovery = true;
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 2u);
	InRecovery = false;
	fill(page_, 2);
	smgrextend(reln, MAIN_FORKNUM, 2, page_, true);
	ASSERT_EQ(truncate("base/5/81", off_t(5) * BLCKSZ), 0);
	InRecovery = true;
	EXPECT_EQ(smgrnblocks(reln, MAIN_FORKNUM), 5u);
	InRecovery = false;
}

TEST_F(SmgrTest, RedoCreateOfOpenForkDoesNothing)
{
	SMgrRelation a = smgropen(node(70, 7), InvalidBackendId);

	smgrcreate(a, MAIN_FORKNUM, false);
	ASSERT_EQ(rmdir("base/7"), -1) << "the directory holds the file";
	/* With the fork open, redo neither creates the directory nor the file. */
	ASSERT_EQ(unlink("base/7/70"), 0);
	ASSERT_EQ(rmdir("base/7"), 0);
	smgrcreate(a, MAIN_FORKNUM, true);
	EXPECT_FALSE(exists("base/7"));
	mdclose(a, MAIN_FORKNUM);
	smgrcreate(a, MAIN_FORKNUM, true);
	EXPECT_TRUE(exists("base/7/70"));
}

}							/* namespace */
