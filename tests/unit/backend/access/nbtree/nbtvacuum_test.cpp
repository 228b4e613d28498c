/*
 * Tests of the B-tree vacuum pass: entries of dead rows removed through
 * the callback, emptied leaves deleted, recyclable and all-zero pages
 * recorded free, the revisit of a leaf whose right half a split placed
 * behind the pass, the cycle entry's life (a second vacuum refused, the
 * entry gone after an error), cleanup without a bulk delete and after an
 * analyze, and the final empty vacuum record for standbys.
 */
#include "btree_fixture.h"
#include "btree_index_support.h"

#include <deque>
#include <functional>
#include <set>

#include "access/rmgr.h"
#include "access/transam.h"
#include "storage/freespace.h"
#include "storage/procarray.h"
#include "storage/smgr.h"

namespace
{

constexpr auto call = vq_test_call_method;
constexpr int kKeys = 2000;		/* several leaves of ascending keys */

/* The callback's view: which locators are dead, asked per entry. */
struct DeadRows
{
	std::function<bool(uint32 n)> dead;
	int			asked = 0;
};

bool
dead_callback(ItemPointer tid, void *state)
{
	DeadRows   *rows = static_cast<DeadRows *>(state);

	rows->asked++;
	return rows->dead(vq_test_locator_number(*tid));
}

class BTreeVacuumTest : public BTreeTest
{
protected:
	void SetUp() override
	{
		BTreeTest::SetUp();
		savedLevel_ = wal_level;
		savedHorizon_ = RecentGlobalXmin;
	}
	void TearDown() override
	{
		wal_level = savedLevel_;
		RecentGlobalXmin = savedHorizon_;
		BTreeTest::TearDown();
	}

	/* An int4 index with keys 0 .. n-1 inserted in order, key k pointing at locator k. */
	Relation filled(Oid relid, int n = kKeys)
	{
		VqTestIndexSpec spec{.relid = relid};

		spec.name = names_.emplace_back("v" + std::to_string(relid)).c_str();
		Relation	rel = index(spec);

		for (int k = 0; k < n; k++)
			insert_key(rel, k, nth_tid(static_cast<uint32>(k)));
		return rel;
	}

	static IndexVacuumRequest request(Relation index, double heapRows = 1e9, bool analyzeOnly = false)
	{
		return IndexVacuumRequest{index, analyzeOnly, false, 0, heapRows, nullptr};
	}

	static IndexVacuumStats *bulk_delete(IndexVacuumRequest &req, DeadRows &rows, IndexVacuumStats *stats = nullptr)
	{
		return reinterpret_cast<IndexVacuumStats *>(DatumGetPointer(
			call(btbulkdelete, {PointerGetDatum(&req), PointerGetDatum(stats),
								PointerGetDatum(reinterpret_cast<void *>(dead_callback)), PointerGetDatum(&rows)})));
	}

	static IndexVacuumStats *cleanup(IndexVacuumRequest &req, IndexVacuumStats *stats)
	{
		return reinterpret_cast<IndexVacuumStats *>(
			DatumGetPointer(call(btvacuumcleanup, {PointerGetDatum(&req), PointerGetDatum(stats)})));
	}

	/* Locator numbers of the data items of leaf block b. */
	static std::vector<uint32> entries_on(Relation index, BlockNumber b)
	{
		std::vector<uint32> out;
		Buffer		buf = _bt_getbuf(index, b, BTREE_READ);
		Page		page = BufferGetPage(buf);
		const BTreePageSpecial *special = vq_bt_special(page);

		for (OffsetNumber off = vq_bt_first_data_offset(special); off <= PageGetMaxOffsetNumber(page); off++)
			out.push_back(vq_test_locator_number(
				reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)))->t_tid));
		_bt_relbuf(index, buf);
		return out;
	}

	static BTreePageSpecial special_of(Relation index, BlockNumber b)
	{
		Buffer		buf = ReadBuffer(index, b);

		LockBuffer(buf, BTREE_READ);
		BTreePageSpecial s = *vq_bt_special(BufferGetPage(buf));

		UnlockReleaseBuffer(buf);
		return s;
	}

	static void set_cycle_id(Relation index, BlockNumber b, uint16 id)
	{
		Buffer		buf = ReadBuffer(index, b);

		LockBuffer(buf, BTREE_WRITE);
		vq_bt_special(BufferGetPage(buf))->cycleId = id;
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	static std::vector<ItemPointerData> tids_where(int n, const std::function<bool(uint32)> &keep)
	{
		std::vector<ItemPointerData> out;

		for (uint32 i = 0; i < static_cast<uint32>(n); i++)
			if (keep(i))
				out.push_back(nth_tid(i));
		return out;
	}

	/* Empties a middle run of keys, deleting at least one leaf; returns the deleted blocks. */
	std::set<BlockNumber> delete_middle_leaf(Relation index)
	{
		std::set<BlockNumber> before;
		std::set<BlockNumber> deleted;
		BlockNumber blocks = RelationGetNumberOfBlocks(index);

		for (BlockNumber b = 1; b < blocks; b++)
			if (!vq_bt_is_deleted(ptr(special_of(index, b))))
				before.insert(b);

		IndexVacuumRequest req = request(index);
		DeadRows	rows{[](uint32 n) { return n >= 600 && n < 1100; }};

		(void) bulk_delete(req, rows);
		for (BlockNumber b : before)
			if (vq_bt_is_deleted(ptr(special_of(index, b))))
				deleted.insert(b);
		return deleted;
	}

	static const BTreePageSpecial *ptr(const BTreePageSpecial &s) { return &s; }

	std::deque<std::string> names_;
	int			savedLevel_ = 0;
	TransactionId savedHorizon_ = InvalidTransactionId;
};

/*
 * The callback decides; its entries go, the counts say so, and a leaf left
 * without entries is deleted.  The tree stays sound with the rest.
 */
TEST_F(BTreeVacuumTest, BulkDeleteRemovesDeadEntriesAndEmptiedLeaves)
{
	struct Case
	{
		const char *name;
		std::function<bool(uint32)> dead;
		bool		leafDeleted;
	} cases[] = {
		{"nothing dead", [](uint32) { return false; }, false},
		{"every odd row", [](uint32 n) { return n % 2 == 1; }, false},
		{"a middle run", [](uint32 n) { return n >= 600 && n < 1100; }, true},
		{"everything", [](uint32) { return true; }, true},
	};
	Oid			relid = 18100;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	index = filled(relid++);
		int			leavesBefore = vq_test_btree_check(index).pagesPerLevel[0];
		IndexVacuumRequest req = request(index);
		DeadRows	rows{c.dead};
		IndexVacuumStats *stats = bulk_delete(req, rows);
		std::vector<ItemPointerData> kept = tids_where(kKeys, [&](uint32 n) { return !c.dead(n); });

		ASSERT_NE(stats, nullptr);
		EXPECT_EQ(rows.asked, kKeys) << "every entry is asked about once";
		EXPECT_EQ(stats->tuplesRemoved, kKeys - static_cast<double>(kept.size()));
		EXPECT_EQ(stats->tupleCount, static_cast<double>(kept.size()));
		EXPECT_FALSE(stats->estimatedCount);
		EXPECT_EQ(stats->pageCount, RelationGetNumberOfBlocks(index));
		EXPECT_EQ(stats->pagesDeleted > 0, c.leafDeleted);
		EXPECT_EQ(_bt_vacuum_cycleid(index), 0) << "the cycle entry is gone";

		VqBtreeCheck check = vq_test_btree_check(index, &kept);

		EXPECT_TRUE(check.problems.empty()) << (check.problems.empty() ? "" : check.problems[0]);
		if (c.leafDeleted)
		{
			EXPECT_LT(check.pagesPerLevel.empty() ? 0 : check.pagesPerLevel[0], leavesBefore);
		}
	}
}

/*
 * Cleanup without a bulk delete scans anyway: a deleted leaf past the
 * horizon and a last page of zeros are recorded free (the zeros are no
 * corruption); after an analyze nothing changes; an exact heap count
 * lower than the entries caps the count.
 */
TEST_F(BTreeVacuumTest, CleanupRecordsFreePagesAndCapsTheCount)
{
	Relation	index = filled(18200);
	std::set<BlockNumber> deleted = delete_middle_leaf(index);

	ASSERT_FALSE(deleted.empty());

	/* A block added by an extension that was never logged. */
	alignas(8) char zeros[BLCKSZ] = {};
	RelationOpenSmgr(index);
	BlockNumber zeroBlock = smgrnblocks(index->storage, MAIN_FORKNUM);

	smgrextend(index->storage, MAIN_FORKNUM, zeroBlock, zeros, true);

	/* After an analyze: the stats passed in come back untouched, null stays null. */
	IndexVacuumRequest analyze = request(index, 1e9, true);
	IndexVacuumStats given{};

	given.tupleCount = 12345;
	EXPECT_EQ(cleanup(analyze, nullptr), nullptr);
	EXPECT_EQ(cleanup(analyze, &given), &given);
	EXPECT_EQ(given.tupleCount, 12345);
	EXPECT_EQ(given.pagesFree, 0u);

	/* Deleted pages are free once no snapshot can still see them. */
	RecentGlobalXmin = ReadNewTransactionId() + 1;

	IndexVacuumRequest req = request(index, 10);
	IndexVacuumStats *stats = cleanup(req, nullptr);

	ASSERT_NE(stats, nullptr);
	EXPECT_EQ(stats->pagesFree, deleted.size() + 1);
	EXPECT_GE(stats->pagesDeleted, stats->pagesFree);
	EXPECT_EQ(stats->tupleCount, 10) << "capped at the exact heap count";
	EXPECT_EQ(stats->pageCount, zeroBlock + 1);

	std::set<BlockNumber> free;

	for (BlockNumber b; (b = GetFreeIndexPage(index)) != InvalidBlockNumber && free.size() < 10;)
		free.insert(b);
	std::set<BlockNumber> expected = deleted;

	expected.insert(zeroBlock);
	EXPECT_EQ(free, expected);
}

/*
 * A leaf that splits during the pass, with its right half on a block the
 * pass has already left behind, is gone back to: the dead entries that
 * moved there go too.  Without the pass's cycle id on the left half there
 * is no revisit and they stay.
 */
TEST_F(BTreeVacuumTest, LeafSplitBehindThePassIsRevisited)
{
	struct Case
	{
		const char *name;
		bool		leftHalfStamped;
	} cases[] = {{"left half carries the cycle id", true}, {"left half without it", false}};
	Oid			relid = 18300;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	index = filled(relid++);
		std::set<BlockNumber> deleted = delete_middle_leaf(index);

		ASSERT_FALSE(deleted.empty());
		RecentGlobalXmin = ReadNewTransactionId() + 1;
		IndexVacuumRequest req = request(index);

		(void) cleanup(req, nullptr);

		/* Ascending keys split the rightmost leaf; its new right half reuses a freed block. */
		BlockNumber left = InvalidBlockNumber;
		BlockNumber right = InvalidBlockNumber;
		int			next = kKeys;

		while (left == InvalidBlockNumber && next < 3 * kKeys)
		{
			insert_key(index, next, nth_tid(static_cast<uint32>(next)));
			next++;
			for (BlockNumber b = 1; b < RelationGetNumberOfBlocks(index); b++)
			{
				BTreePageSpecial s = special_of(index, b);

				if (vq_bt_is_leaf(&s) && !vq_bt_is_deleted(&s) && deleted.count(s.nextBlock) != 0)
				{
					left = b;
					right = s.nextBlock;
				}
			}
		}
		ASSERT_NE(left, InvalidBlockNumber) << "a split took a freed block";
		ASSERT_LT(right, left) << "the right half lies behind the left";

		/* The id the next vacuum gets. */
		uint16		id = _bt_start_vacuum(index);

		_bt_end_vacuum(index);
		id = id + 1 > BTREE_MAX_CYCLE_ID ? 1 : static_cast<uint16>(id + 1);
		if (c.leftHalfStamped)
			set_cycle_id(index, left, id);

		/*
		 * The split as the pass would see it: once the pass is at the left
		 * half, the right half gets the id too and the rows that moved there
		 * die.
		 */
		std::vector<uint32> onLeft = entries_on(index, left);
		std::vector<uint32> onRight = entries_on(index, right);
		std::set<uint32> leftSet(onLeft.begin(), onLeft.end());
		std::set<uint32> rightSet(onRight.begin(), onRight.end());
		bool		reachedLeft = false;
		DeadRows	rows{[&](uint32 n) {
			if (!reachedLeft && leftSet.count(n) != 0)
			{
				reachedLeft = true;
				set_cycle_id(index, right, id);
			}
			return reachedLeft && rightSet.count(n) != 0;
		}};
		IndexVacuumRequest pass = request(index);
		IndexVacuumStats *stats = bulk_delete(pass, rows);

		EXPECT_TRUE(reachedLeft);
		EXPECT_EQ(stats->tuplesRemoved, c.leftHalfStamped ? static_cast<double>(onRight.size()) : 0.0);
		EXPECT_EQ(entries_on(index, right).empty(), c.leftHalfStamped);
		EXPECT_EQ(special_of(index, left).cycleId, 0) << "the pass clears the id it saw";

		std::vector<ItemPointerData> kept = tids_where(next, [&](uint32 n) {
			return (n < 600 || n >= 1100) && !(c.leftHalfStamped && rightSet.count(n) != 0);
		});

		expect_sound(index, &kept, "after the pass");
	}
}

/*
 * Only one vacuum of an index at a time: a second one is refused before it
 * touches a page and leaves the first one's cycle entry in place; an error
 * inside the pass removes the entry.
 */
TEST_F(BTreeVacuumTest, CycleEntryLivesExactlyAsLongAsThePass)
{
	Relation	index = filled(18400, 500);
	uint16		first = _bt_start_vacuum(index);
	IndexVacuumRequest req = request(index);
	DeadRows	rows{[](uint32) { return true; }};
	CaughtError err = catch_error([&] { (void) bulk_delete(req, rows); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "multiple active vacuums for index \"v18400\"");
	EXPECT_EQ(rows.asked, 0) << "no page was touched";
	EXPECT_EQ(_bt_vacuum_cycleid(index), first) << "the running vacuum keeps its entry";
	after_error();
	_bt_end_vacuum(index);

	DeadRows	failing{[](uint32) -> bool {
		elog(ERROR, "callback failed");
		return false;
	}};

	/* In a transaction of its own, whose abort drops the pin the error left. */
	begin();
	err = catch_error([&] { (void) bulk_delete(req, failing); });
	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "callback failed");
	after_error();
	abort();
	EXPECT_EQ(_bt_vacuum_cycleid(index), 0) << "the failed pass removed its entry";

	DeadRows	none{[](uint32) { return false; }};

	err = catch_error([&] { (void) bulk_delete(req, none); });
	EXPECT_FALSE(err.raised) << err.message;
}

/*
 * With hot_standby a pass whose last locked leaf had nothing to remove
 * ends with an empty vacuum record for it, so that a standby locks every
 * leaf up to there; below that level it does not.
 */
TEST_F(BTreeVacuumTest, StandbyGetsAFinalEmptyVacuumRecord)
{
	struct Case
	{
		int			walLevel;
		bool		deadOnFirstLeafOnly;
		int			records;	/* vacuum records of the pass */
		int			emptyRecords;
	} cases[] = {
		{WAL_LEVEL_ARCHIVE, true, 1, 0},
		{WAL_LEVEL_HOT_STANDBY, true, 2, 1},
		{WAL_LEVEL_HOT_STANDBY, false, 1, 1},
	};
	Oid			relid = 18500;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.walLevel) + (c.deadOnFirstLeafOnly ? ", key 0 dead" : ", nothing dead"));
		Relation	index = filled(relid++);
		IndexVacuumRequest req = request(index);
		DeadRows	rows{[&](uint32 n) { return c.deadOnFirstLeafOnly && n == 0; }};
		WalPosition start = GetXLogInsertRecPtr();

		wal_level = c.walLevel;
		(void) bulk_delete(req, rows);
		wal_level = savedLevel_;

		WalPosition end = GetXLogInsertRecPtr();
		int			records = 0;
		int			empty = 0;

		XLogFlush(end);
		for (WalPosition pos = wal_skip_page_header(start); pos < end;)
		{
			StoredRecord rec = wal_record_at(pos);

			if (rec.header.xl_rmid == RM_BTREE_ID && (rec.header.xl_info & VQ_BTREE_KIND_MASK) == VQ_BTREE_VACUUM)
			{
				records++;
				if (rec.body.size() <= SizeOfBTreeVacuum)
					empty++;
			}
			pos = wal_skip_page_header(MAXALIGN(rec.end));
		}
		EXPECT_EQ(records, c.records);
		EXPECT_EQ(empty, c.emptyRecords);
	}
}

}							/* namespace */
