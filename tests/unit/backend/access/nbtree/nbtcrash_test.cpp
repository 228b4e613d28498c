/*
 * A crash between a page split and the insertion of its downlink: a
 * process that loaded an index and split its rightmost leaf is killed
 * before the parent learns of the new right half.  Replaying its WAL in a
 * fresh process over a copy of its files leaves the split marked
 * unfinished on its left half; the next insertion that meets it gives it
 * its downlink, and the tree then holds every entry once and keeps every
 * rule.  (With a checkpoint between the split and the crash, so that
 * replay starts after the split's record: crash_recovery_test.cpp.)
 */
#include "btree_fixture.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <numeric>
#include <random>

#include "port/vq_signal.h"

namespace
{

constexpr int kKeys = 3000;
constexpr Oid kCrashIndex = 17800;

struct CrashBoard
{
	std::atomic<int> ready;
	pid_t		pid;
	BlockNumber left;			/* the split page */
};

CrashBoard *
crash_board()
{
	return static_cast<CrashBoard *>(multiproc_shared_area());
}

IndexTuple
entry(Relation index, int32 key, uint32 n)
{
	Datum		value = Int32GetDatum(key);
	bool		isnull = false;
	IndexTuple	itup = index_form_tuple(RelationGetDescr(index), &value, &isnull);

	itup->t_tid = vq_test_nth_locator(n);
	return itup;
}

/*
 * Loads kKeys keys in random order (entry n has key 2n), then splits the
 * rightmost leaf for one more entry, n = kKeys, and stops before the
 * downlink goes into the parent: the split's record is flushed, the parent
 * is never touched.
 */
VQ_MULTIPROC_ROLE(split_then_crash)
{
	/* The catalogs and the index's rows in bootstrap mode: on disk, and none of them in the log. */
	vq_test_cluster_database(kBtreeDb);
	vq_test_become_btree_session();
	vq_test_start_relation_cache(true);
	vq_test_catalog_in_bootstrap([] { vq_test_catalog_add_btree_index({.relid = kCrashIndex}); });
	vq_heap_flush_cluster(kBtreeDb);

	Relation	index = vq_heap_child_relation(kCrashIndex);
	std::vector<uint32> order(kKeys);

	std::iota(order.begin(), order.end(), 0u);
	std::shuffle(order.begin(), order.end(), std::mt19937(11));
	for (uint32 n : order)
	{
		IndexTuple	itup = entry(index, static_cast<int32>(2 * n), n);

		_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
		pfree(itup);
	}

	Buffer		buf = _bt_get_endpoint(index, 0, true);

	LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	LockBuffer(buf, BTREE_WRITE);

	IndexTuple	itup = entry(index, 2 * kKeys, kKeys);
	Size		itemsz = MAXALIGN(IndexTupleSize(itup));
	OffsetNumber newoff = static_cast<OffsetNumber>(PageGetMaxOffsetNumber(BufferGetPage(buf)) + 1);
	bool		onleft = false;
	OffsetNumber firstright = _bt_findsplitloc(index, BufferGetPage(buf), newoff, itemsz, &onleft);
	Buffer		rbuf = _bt_split(index, buf, InvalidBuffer, firstright, newoff, itemsz, itup, onleft);

	crash_board()->left = BufferGetBlockNumber(buf);
	_bt_relbuf(index, rbuf);
	_bt_relbuf(index, buf);
	XLogFlush(GetXLogInsertRecPtr());
	crash_board()->pid = MyProcPid;
	crash_board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

static void
print_problems(const VqBtreeCheck &check)
{
	for (const std::string &p : check.problems)
		fprintf(stderr, "%s\n", p.c_str());
}

/*
 * argv: the copied data directory, the split page.  Replays it, ends the
 * replay as recovery does, checks the tree, inserts a key above every
 * other and checks it again.
 */
VQ_TEST_CHILD(replay_split_crash)
{
	const BlockNumber left = static_cast<BlockNumber>(strtoul(argv[2], nullptr, 10));

	vq_test_become_standalone(argv[1]);
	vq_test_join_database(kBtreeDb);

	ReplayResult replay = vq_test_replay_wal();

	/* As the end of recovery: insertion goes on after the replayed log; the index as the catalogs give it. */
	vq_heap_become_replayer(kBtreeDb, replay);

	Relation	index = vq_heap_child_relation(kCrashIndex);
	std::vector<ItemPointerData> all;

	for (uint32 n = 0; n <= static_cast<uint32>(kKeys); n++)
		all.push_back(vq_test_nth_locator(n));

	/* Recovery left the split as the crash did: marked on its left half, the right half without downlink. */
	VqBtreeCheck before = vq_test_btree_check(index, &all);

	print_problems(before);
	CHILD_CHECK(before.problems.empty());
	CHILD_CHECK(before.incompleteSplits == std::vector<BlockNumber>{left});

	/* The next insertion down that way finishes it. */
	IndexTuple	itup = entry(index, 2 * kKeys + 2, kKeys + 1);

	_bt_doinsert(index, itup, UNIQUE_CHECK_NONE, nullptr);
	pfree(itup);
	all.push_back(vq_test_nth_locator(kKeys + 1));

	VqBtreeCheck after = vq_test_btree_check(index, &all);

	print_problems(after);
	CHILD_CHECK(after.problems.empty());
	CHILD_CHECK(after.incompleteSplits.empty());
	CHILD_CHECK(after.height >= 2);
	return 0;
}

class BTreeCrashTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		ASSERT_TRUE(StartClusterWal(kBtreeDb));
	}
};

TEST_F(BTreeCrashTest, ASplitWithoutItsDownlinkIsFinishedByTheNextInsertAfterReplay)
{
	StartRole("split_then_crash");
	ASSERT_TRUE(poll_until([] { return crash_board()->ready.load() != 0; }, 20000));
	ASSERT_EQ(kill(crash_board()->pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	EXPECT_EQ(vq_test_run_on_copy("btree_crash", "replay_split_crash", 60000, {std::to_string(crash_board()->left)}),
			  0);
}

}								/* namespace */
