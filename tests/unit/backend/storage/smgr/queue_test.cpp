/*
 * The checkpointer's shared request queue with real processes: a session
 * child forwards its fsync requests through the queue (duplicates
 * compacted when it fills), falls back to fsyncing itself when the queue
 * is full of distinct requests, and forwards a forget; the test process
 * then plays the checkpointer, absorbs the queue and syncs.
 */
#include "multiproc.h"
#include "../file/file_test_support.h"
#include "catalog/vq_builtin_oids.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/xlog.h"
#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

namespace
{

RelFileNode
rel(Oid relNode)
{
	return RelFileNode{tablespace_oid::vq_default, 5, relNode};
}

void
init_storage()
{
	ensure_storage_manager();
	enableFsync = true;
	max_files_per_process = 1000;
}

void
write_block(Oid relNode, BlockNumber block, bool create)
{
	alignas(8) char page[BLCKSZ];

	PageInit(page, BLCKSZ, 0);
	SMgrRelation r = smgropen(rel(relNode), InvalidBackendId);

	if (create)
		smgrcreate(r, MAIN_FORKNUM, false);
	smgrextend(r, MAIN_FORKNUM, block, page, false);
}

/* Rewrites two segments of relation 80 twenty times and forgets relation 81. */
VQ_MULTIPROC_ROLE(forward_duplicates)
{
	init_storage();
	CHILD_CHECK(!md_has_pending_ops());
	fd_fault_arm(FdFaultOp::Fsync, 100000, EIO, "base/5/8");
	write_block(80, 0, true);
	write_block(81, 0, true);
	for (int i = 0; i < 20; i++)
	{
		write_block(80, 1, false);
		write_block(80, RELSEG_SIZE + 1, false);
	}
	ForgetRelationFsyncRequests(rel(81), InvalidForkNumber);
	/* The queue (16 entries) took all of them: nothing was synced here. */
	CHILD_CHECK(fd_fault_calls(FdFaultOp::Fsync) == 0);
	return 0;
}

/* Twenty distinct relations: sixteen requests fit, four are synced here. */
VQ_MULTIPROC_ROLE(forward_distinct)
{
	init_storage();
	fd_fault_arm(FdFaultOp::Fsync, 100000, EIO, "base/5/1");
	for (Oid r = 100; r < 120; r++)
		write_block(r, 0, true);
	CHILD_CHECK(fd_fault_calls(FdFaultOp::Fsync) == 4);
	return 0;
}

class CheckpointerQueueTest : public MultiProcTest
{
};

TEST_F(CheckpointerQueueTest, ForwardedRequestsAreSyncedOnceByTheCheckpointer)
{
	settings_.shared_buffers = 16;
	StartSharedMemory();
	char		saved_cwd[4096];

	ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
	ASSERT_EQ(chdir(DataDir), 0);
	mkdir("base", 0700);
	mkdir("base/5", 0700);
	CheckpointerSetRunning(getpid());

	StartRole("forward_duplicates");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	/* This process is the checkpointer from here on. */
	init_storage();
	ASSERT_TRUE(md_has_pending_ops());
	MyAuxProcType = CheckpointerProcess;
	AbsorbFsyncRequests();

	StartRole("forward_distinct");
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	fd_fault_clear();			/* count only the checkpoint's flushes */
	fd_fault_arm(FdFaultOp::Fsync, 100000, EIO, "base/5/");
	smgrpreckpt();
	smgrsync();
	smgrpostckpt();
	/* Relation 80's two segments and the sixteen queued distinct ones; 81 was forgotten. */
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 18);
	EXPECT_EQ(CheckpointStats.ckpt_sync_rels, 18);

	IsUnderVqmaster = true;		/* as the real checkpointer is */
	CaughtError e = catch_error([] { ForwardFsyncRequest(rel(1), MAIN_FORKNUM, 0); });

	IsUnderVqmaster = false;

	EXPECT_EQ(e.message, "ForwardFsyncRequest must not be called in checkpointer");
	MyAuxProcType = NotAnAuxProcess;
	fd_fault_clear();
	smgrcloseall();
	AtEOXact_Files();
	ASSERT_EQ(chdir(saved_cwd), 0);
}

/*
 * Writes that had to be synced by their writer because no checkpointer took
 * them, and those forwarded, are counted for the statistics; the
 * background writer's own are not.  The checkpointer collects the counts
 * when it absorbs the queue.
 */
TEST_F(CheckpointerQueueTest, OtherProcessesWritesAndSyncsAreCounted)
{
	settings_.shared_buffers = 16;
	StartSharedMemory();
	init_storage();
	IsUnderVqmaster = true;

	struct
	{
		bool		checkpointer_runs;
		AuxProcType caller;
		bool		accepted;
	}			cases[] = {
		{false, NotAnAuxProcess, false},
		{false, NotAnAuxProcess, false},
		{false, BgWriterProcess, false},
		{true, NotAnAuxProcess, true},
		{true, BgWriterProcess, true},
	};

	for (const auto &c : cases)
	{
		CheckpointerSetRunning(c.checkpointer_runs ? getpid() : 0);
		MyAuxProcType = c.caller;
		EXPECT_EQ(ForwardFsyncRequest(rel(200), MAIN_FORKNUM, 0), c.accepted);
	}

	MyAuxProcType = CheckpointerProcess;
	memset(&PendingBgWriterStats, 0, sizeof PendingBgWriterStats);
	AbsorbFsyncRequests();
	EXPECT_EQ(PendingBgWriterStats.m_buf_written_backend, 3);
	EXPECT_EQ(PendingBgWriterStats.m_buf_fsync_backend, 2);
	/* The counts were taken: a second absorb adds nothing. */
	AbsorbFsyncRequests();
	EXPECT_EQ(PendingBgWriterStats.m_buf_written_backend, 3);

	memset(&PendingBgWriterStats, 0, sizeof PendingBgWriterStats);
	/* The relation exists nowhere: no later checkpoint of this process may try to sync it. */
	ForgetRelationFsyncRequests(rel(200), InvalidForkNumber);
	MyAuxProcType = NotAnAuxProcess;
	IsUnderVqmaster = false;
	smgrcloseall();
	AtEOXact_Files();
}

/*
 * With no checkpointer to signal, a request that waits fails after about
 * 2 s of retries; one that does not wait only logs and returns.
 */
TEST_F(CheckpointerQueueTest, RequestWithoutCheckpointer)
{
	StartSharedMemory();
	IsUnderVqmaster = true;
	CheckpointerSetRunning(0);

	struct
	{
		int			flags;
		bool		raises;
	}			cases[] = {
		{CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT, true},
		{CHECKPOINT_CAUSE_XLOG, false},
	};

	for (const auto &c : cases)
	{
		const auto	start = std::chrono::steady_clock::now();
		CaughtError e = catch_error([&] { RequestCheckpoint(c.flags); });
		const auto	elapsed = std::chrono::steady_clock::now() - start;

		EXPECT_EQ(e.raised, c.raises) << c.flags;
		if (c.raises)
		{
			EXPECT_EQ(e.message, "could not request checkpoint because checkpointer not running");
		}
		/* Twenty retries 100 ms apart come first. */
		EXPECT_GE(elapsed, std::chrono::milliseconds(1900)) << c.flags;
	}
	IsUnderVqmaster = false;
}

}							/* namespace */
