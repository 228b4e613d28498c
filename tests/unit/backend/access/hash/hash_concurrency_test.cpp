/*
 * Bulk delete of a hash index while another process inserts and splits
 * its buckets: each pass waits for the buckets it visits, the splits go
 * on between them, and in the end every row kept is found once, no row
 * deleted is found, and the index is sound.
 */
#include "../nbtree/btree_fixture.h"
#include "hash_index_support.h"
#include "multiproc.h"

#include <atomic>

#include "access/xlog_shared.h"
#include "catalog/index.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kTable = 17950;
constexpr Oid kIndex = 17951;
constexpr uint32 kSetupKeys = 2000;
constexpr uint32 kAllKeys = 12000;
/*
 * The bound on each role: the checker's walk and 12,000 scans take over a
 * second in the sanitizer build of an idle machine and several times that
 * under load, and the splitter may wait 20 s for the vacuumer by itself, so
 * the harness's default of 10 s is too short for them.
 */
constexpr int kRoleMs = 60000;

struct SplitBoard
{
	std::atomic<int> vacuumStarted;
	std::atomic<int> splitterDone;
	std::atomic<int> passesWhileSplitting;
	std::atomic<uint32> bucketsAtStart;
	std::atomic<uint32> bucketsAtEnd;
};

SplitBoard *
board()
{
	return static_cast<SplitBoard *>(multiproc_shared_area());
}

/* Entry n: key n at the n-th locator; the rows of odd n are the dead ones. */
uint32
entry_number(const ItemPointerData *t)
{
	return (ItemPointerGetBlockNumber(t) - 1) * 200 + (ItemPointerGetOffsetNumber(t) - 1);
}

bool
odd_is_dead(ItemPointer tid, void *state)
{
	(void) state;
	return entry_number(tid) % 2 == 1;
}

Relation
become_session(bool write_cluster)
{
	if (write_cluster)
		vq_test_become_btree_cluster_session([] { hash_test_add_catalog_rows(kTable, kIndex); });
	else
		vq_test_become_btree_cluster_session();
	return vq_heap_child_relation(kIndex);
}

uint32
max_bucket(Relation index)
{
	Buffer		metabuf = _hash_getbuf(index, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	uint32		m = vq_hash_metapage(BufferGetPage(metabuf))->maxBucket;

	_hash_relbuf(index, metabuf);
	return m;
}

IndexVacuumStats *
bulk_delete(Relation index)
{
	IndexVacuumRequest req{index, false, false, DEBUG2, 0, nullptr};

	return index_bulk_delete(&req, nullptr, odd_is_dead, nullptr);
}

/* argv: none.  The files and rows, the index built over the empty table, the first keys. */
VQ_MULTIPROC_ROLE(hash_split_setup)
{
	Relation	index = become_session(true);
	Relation	heap = vq_heap_child_relation(kTable);

	vq_test_start_command();
	(void) DirectFunctionCall3(hashbuild, PointerGetDatum(heap), PointerGetDatum(index),
							   PointerGetDatum(BuildIndexInfo(index)));
	for (uint32 n = 0; n < kSetupKeys; n++)
		hash_test_insert(index, static_cast<int32>(n), hash_test_tid(n));
	vq_test_commit_command();
	board()->bucketsAtStart = max_bucket(index) + 1;
	FlushRelationBuffers(index);
	return 0;
}

/* argv: none.  Inserts the other keys, a hundred per transaction; the index splits as it grows. */
VQ_MULTIPROC_ROLE(hash_splitter)
{
	Relation	index = become_session(false);

	/* Half the keys once the vacuum runs, the other half once a pass ended meanwhile. */
	CHILD_CHECK(poll_until([] { return board()->vacuumStarted.load() != 0; }, 20000));
	for (uint32 n = kSetupKeys; n < kAllKeys; n += 100)
	{
		if (n == (kSetupKeys + kAllKeys) / 2)
			CHILD_CHECK(poll_until([] { return board()->passesWhileSplitting.load() != 0; }, 20000));
		vq_test_start_command();
		for (uint32 i = n; i < n + 100; i++)
			hash_test_insert(index, static_cast<int32>(i), hash_test_tid(i));
		vq_test_commit_command();
	}
	vq_test_start_command();
	board()->bucketsAtEnd = max_bucket(index) + 1;
	vq_test_commit_command();
	board()->splitterDone = 1;
	return 0;
}

/* argv: none.  Bulk delete passes while the splitter runs, then one more. */
VQ_MULTIPROC_ROLE(hash_vacuumer)
{
	Relation	index = become_session(false);

	board()->vacuumStarted = 1;
	while (board()->splitterDone.load() == 0)
	{
		vq_test_start_command();
		(void) bulk_delete(index);
		vq_test_commit_command();
		if (board()->splitterDone.load() == 0)
			board()->passesWhileSplitting++;
	}
	vq_test_start_command();
	IndexVacuumStats *stats = bulk_delete(index);

	CHILD_CHECK(stats->tupleCount == kAllKeys / 2);
	vq_test_commit_command();
	return 0;
}

/* argv: none.  Every even key found once at its row, no odd one, and a sound index. */
VQ_MULTIPROC_ROLE(hash_split_checker)
{
	Relation	index = become_session(false);
	Relation	heap = vq_heap_child_relation(kTable);

	vq_test_start_command();
	HashIndexPicture pic = hash_test_walk(index);

	for (const std::string &p : pic.problems)
		fprintf(stderr, "%s\n", p.c_str());
	CHILD_CHECK(pic.problems.empty());
	CHILD_CHECK(pic.entries.size() == kAllKeys / 2);
	CHILD_CHECK(pic.meta.tupleCount == kAllKeys / 2);

	int			wrong = 0;

	for (uint32 n = 0; n < kAllKeys; n++)
	{
		ScanKeyData sk;

		ScanKeyInit(&sk, 1, 1, 65 /* int4eq */, Int32GetDatum(static_cast<int32>(n)));
		IndexScanDescriptor sd = index_beginscan(heap, index, GetTransactionSnapshot(), 1, 0);
		int			found = 0;

		index_rescan(sd, &sk, 1, nullptr, 0);
		for (ItemPointer t = index_getnext_tid(sd, ForwardScanDirection); t != nullptr;
			 t = index_getnext_tid(sd, ForwardScanDirection))
			found += entry_number(t) == n ? 1 : 0;
		index_endscan(sd);
		if (found != (n % 2 == 0 ? 1 : 0))
		{
			if (wrong++ < 10)
				fprintf(stderr, "key %u found %d times\n", n, found);
		}
	}
	CHILD_CHECK(wrong == 0);
	vq_test_commit_command();
	return 0;
}

/* argv: none.  A process started while recovery runs: the index refuses a scan and an insertion. */
VQ_MULTIPROC_ROLE(hash_in_recovery)
{
	Relation	index = become_session(false);
	Relation	heap = vq_heap_child_relation(kTable);

	CHILD_CHECK(RecoveryInProgress());

	const std::function<void()> uses[] = {
		[&] {
			ScanKeyData sk;

			ScanKeyInit(&sk, 1, 1, 65 /* int4eq */, Int32GetDatum(4));
			IndexScanDescriptor sd = index_beginscan(heap, index, GetTransactionSnapshot(), 1, 0);

			index_rescan(sd, &sk, 1, nullptr, 0);
			(void) index_getnext_tid(sd, ForwardScanDirection);
		},
		[&] { hash_test_insert(index, 4, hash_test_tid(4)); },
	};

	for (const auto &use : uses)
	{
		vq_test_start_command();
		CaughtError err = catch_error(use);

		UnlockBuffers();
		LWLockReleaseAll();
		vq_test_abort_command();
		CHILD_CHECK(err.raised);
		CHILD_CHECK(err.sqlerrcode == ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
		CHILD_CHECK(err.message == "hash index \"h\" must be rebuilt after recovery");
	}
	return 0;
}

class HashSplitDuringVacuumTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		area_size_ = sizeof(SplitBoard);
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
		StartRole("hash_split_setup");
		ASSERT_EQ(WaitOne(0, kRoleMs).exit_code, 0);
	}
};

TEST_F(HashSplitDuringVacuumTest, BulkDeleteWhileAnotherProcessSplitsKeepsEveryRowFindable)
{
	int			splitter = StartRole("hash_splitter");
	int			vacuumer = StartRole("hash_vacuumer");

	EXPECT_EQ(WaitOne(splitter, kRoleMs).exit_code, 0);
	EXPECT_EQ(WaitOne(vacuumer, kRoleMs).exit_code, 0);
	EXPECT_GT(board()->bucketsAtEnd.load(), board()->bucketsAtStart.load() + 4) << "the index split meanwhile";
	EXPECT_GE(board()->passesWhileSplitting.load(), 1);

	int			checker = StartRole("hash_split_checker");

	EXPECT_EQ(WaitOne(checker, kRoleMs).exit_code, 0);
}

TEST_F(HashSplitDuringVacuumTest, WhileRecoveryRunsTheIndexRefusesUse)
{
	XLogCtl->SharedRecoveryInProgress = true;
	int			child = StartRole("hash_in_recovery");
	int			code = WaitOne(child).exit_code;

	XLogCtl->SharedRecoveryInProgress = false;
	EXPECT_EQ(code, 0);
}

}								/* namespace */
