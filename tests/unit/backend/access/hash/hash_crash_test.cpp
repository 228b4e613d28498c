/*
 * A crash after a hash index was built and filled: the process is killed
 * with the index's pages in the pool, never written.  A fresh process
 * over a copy of its files resets the unlogged relations and replays the
 * log as recovery does (the index writes no records of its own, so replay
 * passes over it); then the index refuses scans and takes no insertions
 * until it is rebuilt, and the rebuilt index finds every row.
 */
#include "../nbtree/btree_fixture.h"
#include "hash_index_support.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"

#include <csignal>
#include <cstring>
#include <unistd.h>
#include <filesystem>

#include "access/rmgr.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/index.h"
#include "utils/elog.h"
#include "port/vq_signal.h"
#include "storage/reinit.h"
#include "storage/smgr.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kTable = 17960;
constexpr Oid kIndex = 17961;
constexpr int32 kRows = 600;

struct CrashBoard
{
	std::atomic<int> ready;
	pid_t		pid;
};

CrashBoard *
crash_board()
{
	return static_cast<CrashBoard *>(multiproc_shared_area());
}

/* The rows (keys 0..kRows-1, committed) and the index built over them and filled further; then waits to be killed. */
VQ_MULTIPROC_ROLE(hash_build_then_crash)
{
	vq_test_cluster_database(kBtreeDb);
	vq_test_become_btree_session();
	vq_test_start_relation_cache(true);
	vq_test_catalog_in_bootstrap([] { hash_test_add_catalog_rows(kTable, kIndex); });
	vq_heap_flush_cluster(kBtreeDb);

	Relation	heap = vq_heap_child_relation(kTable);
	Relation	index = vq_heap_child_relation(kIndex);

	vq_test_start_command();
	for (int32 k = 0; k < kRows; k++)
	{
		Datum		v = Int32GetDatum(k);
		bool		isnull = false;

		simple_heap_insert(heap, heap_form_tuple(RelationGetDescr(heap), &v, &isnull));
	}
	(void) DirectFunctionCall3(hashbuild, PointerGetDatum(heap), PointerGetDatum(index),
							   PointerGetDatum(BuildIndexInfo(index)));
	vq_test_commit_command();
	XLogFlush(GetXLogInsertRecPtr());
	crash_board()->pid = MyProcPid;
	crash_board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

CaughtError
refusal(const std::function<void()> &use)
{
	vq_test_start_command();
	CaughtError err = catch_error(use);

	UnlockBuffers();
	LWLockReleaseAll();
	vq_test_abort_command();
	return err;
}

int
rows_found(Relation heap, Relation index, int32 key)
{
	ScanKeyData sk;

	ScanKeyInit(&sk, 1, 1, 65 /* int4eq */, Int32GetDatum(key));
	IndexScanDescriptor sd = index_beginscan(heap, index, GetTransactionSnapshot(), 1, 0);
	int			n = 0;

	index_rescan(sd, &sk, 1, nullptr, 0);
	while (index_getnext_tid(sd, ForwardScanDirection) != nullptr)
		n++;
	index_endscan(sd);
	return n;
}

/* argv: the copied data directory.  Recovers it; checks the refusals, then the rebuild. */
VQ_TEST_CHILD(recover_hash_crash)
{
	vq_test_become_standalone(argv[1]);
	vq_test_join_database(kBtreeDb);

	ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);

	ReplayResult replay = vq_test_replay_wal();

	ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	vq_heap_become_replayer(kBtreeDb, replay);
	CHILD_CHECK(replay.records > 0);

	Relation	heap = vq_heap_child_relation(kTable);
	Relation	index = vq_heap_child_relation(kIndex);

	RelationOpenSmgr(index);
	CHILD_CHECK(smgrnblocks(index->storage, MAIN_FORKNUM) == 1);

	/* A scan is refused; an insertion leaves the flagged index as it is, so writes to the table go on. */
	CaughtError err = refusal([&] { (void) rows_found(heap, index, 3); });

	CHILD_CHECK(err.raised);
	CHILD_CHECK(err.sqlerrcode == ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	CHILD_CHECK(err.message == "hash index \"h\" must be rebuilt after recovery");
	CHILD_CHECK(err.hint == "REINDEX it.");
	err = refusal([&] { hash_test_insert(index, 3, hash_test_tid(1)); });
	CHILD_CHECK(!err.raised);
	CHILD_CHECK(smgrnblocks(index->storage, MAIN_FORKNUM) == 1);
	vq_test_start_command();
	CHILD_CHECK(!vq_hash_usable(index));
	vq_test_commit_command();

	/* A rebuild into an empty main fork makes it usable again. */
	FlushRelationBuffers(index);
	DropRelFileNodeBuffers(index->storage->smgr_rnode, MAIN_FORKNUM, 0);
	smgrtruncate(index->storage, MAIN_FORKNUM, 0);
	vq_test_start_command();
	(void) DirectFunctionCall3(hashbuild, PointerGetDatum(heap), PointerGetDatum(index),
							   PointerGetDatum(BuildIndexInfo(index)));
	vq_test_commit_command();
	vq_test_start_command();
	for (int32 k = 0; k < kRows; k++)
		CHILD_CHECK(rows_found(heap, index, k) == 1);
	vq_test_commit_command();
	return 0;
}

class HashCrashTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(CrashBoard);
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
	}
};

TEST_F(HashCrashTest, AfterACrashTheIndexRefusesUntilRebuilt)
{
	StartRole("hash_build_then_crash");
	ASSERT_TRUE(poll_until([] { return crash_board()->ready.load() != 0; }, 20000));
	ASSERT_EQ(kill(crash_board()->pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	EXPECT_EQ(vq_test_run_on_copy("hash_crash", "recover_hash_crash", 60000), 0);
}

/* A hash record in the log, flushed; then waits to be killed. */
VQ_MULTIPROC_ROLE(hash_record_writer)
{
	vq_test_become_btree_session();

	char		body[8] = {};
	WalRecordPiece rdata = {body, sizeof body, 0, false, nullptr};

	XLogFlush(XLogInsert(RM_HASH_ID, 0x10, &rdata));
	crash_board()->pid = MyProcPid;
	crash_board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

/* The replay's PANIC at the hash record: exit 0 when it carries no "xlog redo" context line. */
void
judge_panic(ErrorData *edata)
{
	if (edata->elevel < PANIC)
		return;
	const bool	has_redo_line = edata->context != nullptr && strstr(edata->context, "xlog redo") != nullptr;
	const bool	is_hash_redo = edata->message != nullptr && strstr(edata->message, "hash_redo") != nullptr;

	_exit(is_hash_redo && !has_redo_line ? 0 : 5);
}

/* argv: the copied data directory.  Replays it up to the hash record, whose replay panics. */
VQ_TEST_CHILD(replay_hash_record)
{
	vq_test_become_standalone(argv[1]);
	emit_log_hook = judge_panic;
	(void) vq_test_replay_wal();
	return 6;					/* the hash record was not reached */
}

TEST_F(HashCrashTest, AFailedHashReplayHasNoRedoContextLine)
{
	StartRole("hash_record_writer");
	ASSERT_TRUE(poll_until([] { return crash_board()->ready.load() != 0; }, 20000));
	ASSERT_EQ(kill(crash_board()->pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	EXPECT_EQ(vq_test_run_on_copy("hash_record", "replay_hash_record", 60000), 0);
}

}								/* namespace */
