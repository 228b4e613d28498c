/*
 * A crash while a long value is being moved out of line: a process that
 * committed one row holding a 1 MB value and was killed inside a
 * transaction that stored another leaves WAL whose replay shows the
 * committed row, whose value reads back whole, and none of the other
 * row's chunks to an MVCC scan of the TOAST table.
 */
#include "vq_test.h"
#include "toast_test_support.h"
#include "vq_test_catalog.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/toasting.h"
#include "catalog/vq_type_oids.h"
#include "port/vq_signal.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kDb = 5;
constexpr Oid kRel = 16900;
constexpr size_t kValueSize = 1024 * 1024;

struct CrashBoard
{
	std::atomic<int> ready;
	pid_t		crash_pid;
};

CrashBoard *
board()
{
	return static_cast<CrashBoard *>(multiproc_shared_area());
}

std::string
noise(size_t n, uint32 seed)
{
	return vq_toast_test_noise(n, seed);
}

HeapTuple
make_row(Relation rel, int32 key, const std::string &payload)
{
	Datum		values[2] = {Int32GetDatum(key), PointerGetDatum(vq_toast_test_plain(payload))};
	bool		isnull[2] = {false, false};

	return heap_form_tuple(RelationGetDescr(rel), values, isnull);
}

/*
 * The table (key int4, value bytea) in the catalogs written in bootstrap
 * mode, its TOAST table made by a committed transaction and every page
 * written out; then one committed row with a 1 MB value, and a second
 * one stored in a transaction that is still open when the test kills the
 * process.
 */
VQ_MULTIPROC_ROLE(toast_crash_inserter)
{
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb);
	vq_test_start_relation_cache(true);
	vq_test_catalog_in_bootstrap([] {
		vq_test_catalog_add_table({.relid = kRel, .name = "t" + std::to_string(kRel),
								   .columns = {{"c1", type_oid::int4}, {"c2", type_oid::bytea}}});
	});

	ResourceOwner session_owner = CurrentResourceOwner;

	vq_test_start_command();
	AlterTableCreateToastTable(kRel, 0);
	vq_test_commit_command();
	CurrentResourceOwner = session_owner;
	vq_heap_flush_cluster(kDb);

	Relation	rel = vq_heap_child_relation(kRel);

	CHILD_CHECK(rel->classRow->reltoastrelid != InvalidOid);
	vq_test_start_command();
	heap_insert(rel, make_row(rel, 1, noise(kValueSize, 1)), GetCurrentCommandId(true), 0, nullptr);
	vq_test_commit_command();

	vq_test_start_command();
	heap_insert(rel, make_row(rel, 2, noise(kValueSize, 2)), GetCurrentCommandId(true), 0, nullptr);
	XLogFlush(GetXLogInsertRecPtr());
	board()->crash_pid = MyProcPid;
	board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

/* argv: the copied data directory.  Replays, then reads the table and its TOAST table. */
VQ_TEST_CHILD(toast_replay_and_read)
{
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();

	ReplayResult replay = vq_test_replay_wal();

	vq_heap_become_replayer(kDb, replay);

	Relation	rel = vq_heap_child_relation(kRel);

	vq_test_start_command();

	int			rows = 0;
	std::set<Oid> pointed;
	HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);

	for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
	{
		bool		isnull;
		auto	   *v = reinterpret_cast<struct varlena *>(
			DatumGetPointer(heap_getattr(tup, 2, RelationGetDescr(rel), &isnull)));

		rows++;
		CHILD_CHECK(DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)) == 1);
		CHILD_CHECK(VARATT_IS_EXTERNAL(v));
		pointed.insert(vq_toast_pointer_read(v).valueid);

		struct varlena *whole = heap_tuple_untoast_attr(v);

		CHILD_CHECK(VARSIZE(whole) == kValueSize + VARHDRSZ);
		CHILD_CHECK(memcmp(VARDATA(whole), noise(kValueSize, 1).data(), kValueSize) == 0);
	}
	heap_endscan(scan);
	CHILD_CHECK(rows == 1);

	/* Every chunk an MVCC scan sees belongs to the committed value, and all of them are there. */
	Relation	toastrel = heap_open(rel->classRow->reltoastrelid, AccessShareLock);
	int			chunks = 0;

	scan = heap_beginscan(toastrel, GetTransactionSnapshot(), 0, nullptr);
	for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
	{
		bool		isnull;

		CHILD_CHECK(pointed.count(DatumGetObjectId(heap_getattr(tup, 1, RelationGetDescr(toastrel), &isnull))) == 1);
		chunks++;
	}
	heap_endscan(scan);
	relation_close(toastrel, AccessShareLock);
	CHILD_CHECK(chunks == static_cast<int>((kValueSize - 1) / VQ_TOAST_CHUNK_SIZE + 1));
	vq_test_commit_command();
	return 0;
}

class ToastCrashTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		ASSERT_TRUE(StartClusterWal(kDb));
	}
};

TEST_F(ToastCrashTest, AValueOfAnUncommittedRowLeavesNoChunkAfterReplay)
{
	StartRole("toast_crash_inserter");
	if (!poll_until([] { return board()->ready.load() != 0; }, 30000))
	{
		for (const RoleResult &r : WaitAll())
			ADD_FAILURE() << "the inserter ended with " << r.exit_code;
		return;
	}
	ASSERT_EQ(kill(board()->crash_pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	EXPECT_EQ(vq_test_run_on_copy("toast_crash", "toast_replay_and_read"), 0);
}

}								/* namespace */
