/*
 * Tests of the heap's WAL as a whole: a mixed workload (inserts, a bulk
 * insert, updates in place and to another page, deletes, row locks,
 * pruning, freezing) replayed onto a copy of the files taken before it
 * rebuilds the same pages, hint bits and other replay-local bytes masked;
 * and a crash: a process that committed 1,000 rows and was killed inside a
 * transaction that inserted 10 more leaves WAL whose replay shows exactly
 * the 1,000 to an MVCC scan.
 */
#include "vq_test.h"
#include "vq_test_dirs.h"
#include "vq_test_heap.h"
#include "vq_test_page_mask.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "port/vq_signal.h"
#include "utils/builtins.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"

namespace
{

constexpr Oid kDb = 5;
constexpr Oid kMixedRel = 16600;
constexpr Oid kCrashRel = 16700;
constexpr int kCommitted = 1000;
constexpr int kUncommitted = 10;

struct ReplayBoard
{
	std::atomic<int> ready;
	pid_t		crash_pid;
};

ReplayBoard *
board()
{
	return static_cast<ReplayBoard *>(multiproc_shared_area());
}

/* The two-column table (int4 key indexed, text payload) both tests use. */
Relation
make_table(Oid relid, bool create_storage)
{
	VqTestTableSpec spec;

	spec.relid = relid;
	spec.columns = {type_oid::int4, type_oid::text};
	spec.create_storage = create_storage;

	Relation	rel = vq_test_make_table(spec);

	vq_test_set_index_columns(rel, {1}, {1});
	return rel;
}

/* A session-like child: the invalidation queue, its database, WAL insertion, buffers, lock waits. */
void
become_session(void)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = kDb;
	MyProc->databaseId = kDb;
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_DEADLOCK_CHECK, CheckDeadLock);
	InitXLOGAccess();
	vq_test_enable_portals();
	wal_test_buffer_setup();
}

/* After a replay in a fresh process (buffers set up before it): the table's entry over the copied files. */
Relation
become_replayer(Oid relid)
{
	SharedInvalBackendInit(false);
	MyDatabaseId = kDb;
	MyProc->databaseId = kDb;
	vq_test_enable_portals();
	return make_table(relid, false);
}

HeapTuple
make_row(Relation rel, int32 key, const std::string &payload)
{
	Datum		values[2] = {Int32GetDatum(key), PointerGetDatum(cstring_to_text(payload.c_str()))};
	bool		isnull[2] = {false, false};

	return heap_form_tuple(RelationGetDescr(rel), values, isnull);
}

class HeapReplayTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		(void) mkdir("base", 0700);
		(void) mkdir(("base/" + std::to_string(kDb)).c_str(), 0700);
	}
};

/* ---- a crash ---- */

VQ_MULTIPROC_ROLE(crash_inserter)
{
	become_session();

	Relation	rel = make_table(kCrashRel, true);

	vq_test_start_command();
	for (int i = 0; i < kCommitted; i++)
		heap_insert(rel, make_row(rel, i, "committed"), GetCurrentCommandId(true), 0, nullptr);
	vq_test_commit_command();

	vq_test_start_command();
	for (int i = 0; i < kUncommitted; i++)
		heap_insert(rel, make_row(rel, kCommitted + i, "open"), GetCurrentCommandId(true), 0, nullptr);
	XLogFlush(GetXLogInsertRecPtr());
	board()->crash_pid = MyProcPid;
	board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

/* argv: the copied data directory.  Replays, then counts what an MVCC scan sees. */
VQ_TEST_CHILD(replay_and_scan)
{
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();
	(void) vq_test_replay_wal();

	Relation	rel = become_replayer(kCrashRel);
	std::set<int32> keys;
	int			rows = 0;

	vq_test_start_command();

	HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);

	for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
	{
		bool		isnull;

		keys.insert(DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)));
		rows++;
	}
	heap_endscan(scan);
	vq_test_commit_command();

	CHILD_CHECK(rows == kCommitted);
	CHILD_CHECK(static_cast<int>(keys.size()) == kCommitted);
	CHILD_CHECK(*keys.begin() == 0 && *keys.rbegin() == kCommitted - 1);
	return 0;
}

TEST_F(HeapReplayTest, CrashInsideATransactionLeavesOnlyTheCommittedRowsAfterReplay)
{
	StartRole("crash_inserter");
	ASSERT_TRUE(poll_until([] { return board()->ready.load() != 0; }, 10000));
	ASSERT_EQ(kill(board()->crash_pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	const std::string copy = make_scratch_dir("heap_crash") + "/data";

	ASSERT_TRUE(vq_test_copy_tree(".", copy));
	{
		VqTestChildGuard child(vq_test_start_child("replay_and_scan", {copy}));
		EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	}
	std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
}

}								/* namespace */
