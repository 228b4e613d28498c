/*
 * Tests of the hash index over a session of the test cluster: the file a
 * build makes, buckets splitting one at a time as the index grows,
 * overflow pages taken from and given back to the bitmap, compaction of a
 * bucket chain, build, insertion, scans and bulk delete keeping every row
 * findable, and the index refusing use once the end of a recovery has put
 * its init fork in place of its main fork, until it is rebuilt.
 */
#include "hash_index_support.h"
#include "guc_test_support.h"
#include "vq_test_cluster_table.h"

#include <algorithm>
#include <map>
#include <set>

#include "access/genam.h"
#include "access/heapam.h"
#include "catalog/index.h"
#include "commands/defrem.h"
#include "nodes/nodetags.h"
#include "nodes/tidbitmap.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "storage/reinit.h"
#include "storage/smgr.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kTable = 17900;
constexpr Oid kIndex = 17901;
constexpr RegProcedure kInt4Eq = 65;
// Held as a double so that it multiplies straight into the split threshold: with two buckets the
// limit is 2 x 307 = 614 tuples, and tuple 615 causes the first split.
constexpr double kFillFactor = 307;	/* tuples per bucket with the default options */

// A multiset, not a set, so that a locator returned twice shows up as a difference when compared
// with the expected ones.
typedef std::multiset<std::pair<BlockNumber, OffsetNumber>> Locators;

std::pair<BlockNumber, OffsetNumber>
loc(ItemPointerData t)
{
	return {ItemPointerGetBlockNumber(&t), ItemPointerGetOffsetNumber(&t)};
}

// State handed to dead_callback through its void pointer: the locators to report dead, and a
// counter of how often the bulk delete asked. It must outlive the index_bulk_delete call.
struct BulkDeleteSet
{
	std::set<std::pair<BlockNumber, OffsetNumber>> dead;
	int			asked = 0;
};

// Counts the question before answering it, so live and dead tuples alike add to asked, and a test
// can compare the count with the number of entries in the index.
bool
dead_callback(ItemPointer tid, void *state)
{
	BulkDeleteSet *s = static_cast<BulkDeleteSet *>(state);

	s->asked++;
	return s->dead.count(loc(*tid)) != 0;
}

// Fixture holding one table and one hash index open for each test. The build and rows helpers open
// and commit their own transaction, so they must be called outside one; scan and bulk_delete
// expect the caller to have begun one.
class HashIndexTest : public VqClusterTableTest
{
protected:
	void SetUp() override
	{
		VqClusterTableTest::SetUp();
		CurrentResourceOwner = owner_;
		begin();
		hash_test_add_catalog_rows(kTable, kIndex);
		commit();
		// Opened after the commit, when the catalog rows just added are visible to the lookup. A
		// null result would make each later step dereference it, hence the asserts.
		heap_ = RelationIdGetRelation(kTable);
		index_ = RelationIdGetRelation(kIndex);
		ASSERT_NE(heap_, nullptr);
		ASSERT_NE(index_, nullptr);
	}

	/* In a transaction of its own: the build over the table's rows. */
	IndexBuildCounts build()
	{
		begin();
		IndexInfo  *info = BuildIndexInfo(index_);
		// Goes straight to the access method's build function, not through the generic index
		// build, so the counts checked are the ones the method itself reports.
		Datum		r = DirectFunctionCall3(hashbuild, PointerGetDatum(heap_), PointerGetDatum(index_),
											PointerGetDatum(info));
		// Copied out by value before the commit, because memory allocated in the transaction goes
		// away with it.
		IndexBuildCounts counts = *reinterpret_cast<IndexBuildCounts *>(DatumGetPointer(r));

		commit();
		return counts;
	}

	/* In a transaction of its own: one row per key (null for a null), their locators in order. */
	std::vector<ItemPointerData> rows(const std::vector<std::pair<int32, bool>> &keys, bool indexed)
	{
		std::vector<ItemPointerData> out;

		begin();
		for (const auto &[k, isnull] : keys)
		{
			Datum		v = Int32GetDatum(k);
			bool		n = isnull;
			HeapTuple	tup = heap_form_tuple(RelationGetDescr(heap_), &v, &n);

			// The insertion fills in t_self, so the locator can be read, and handed to the index,
			// only after this call.
			simple_heap_insert(heap_, tup);
			out.push_back(tup->t_self);
			// Without indexed the rows reach the heap alone, which leaves them for a later build
			// to pick up; with it they take the path of ordinary insertions.
			if (indexed)
				(void) index_insert(index_, &v, &n, &tup->t_self, heap_, UNIQUE_CHECK_NONE);
		}
		commit();
		return out;
	}

	/* In the running transaction: the locators an = scan for key returns, in order. */
	std::vector<ItemPointerData> scan(int32 key, ScanOrder dir, bool nullKey = false)
	{
		ScanKeyData sk;

		// Column 1, strategy 1, which is equality and the one strategy a hash index has.
		ScanKeyInit(&sk, 1, 1, kInt4Eq, Int32GetDatum(key));
		// ScanKeyInit makes a key that is not null, so the null flag is added by hand; the key
		// value passed along then no longer matters.
		if (nullKey)
			sk.sk_flags |= SK_ISNULL;

		IndexScanDescriptor sd = index_beginscan(heap_, index_, GetTransactionSnapshot(), 1, 0);
		std::vector<ItemPointerData> out;

		index_rescan(sd, &sk, 1, nullptr, 0);
		// Fetches locators without visiting the heap, so the entries made by hash_test_insert,
		// which have no row behind them, can be scanned too. Visibility is not checked either.
		for (ItemPointer t = index_getnext_tid(sd, dir); t != nullptr; t = index_getnext_tid(sd, dir))
		{
			// The index stores hash codes, not keys, so two different keys with the same code both
			// match. Each result must therefore ask the caller to compare the real key.
			EXPECT_TRUE(sd->recheck);
			out.push_back(*t);
		}
		index_endscan(sd);
		return out;
	}

	// Runs in the caller's transaction. Passing no stats makes the access method start its own,
	// which are returned.
	IndexVacuumStats *bulk_delete(BulkDeleteSet *set, IndexVacuumStats *stats = nullptr)
	{
		IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};

		return index_bulk_delete(&req, stats, dead_callback, set);
	}

	// Reports just the first problem of a walk, then checks that the tuple count kept in the
	// metapage equals the entries really found. Splits are decided from that count, so it must not
	// drift.
	void expect_sound(const HashIndexPicture &pic, const std::string &what)
	{
		EXPECT_TRUE(pic.problems.empty()) << what << ": " << (pic.problems.empty() ? "" : pic.problems[0]);
		EXPECT_EQ(pic.meta.tupleCount, static_cast<double>(pic.entries.size())) << what;
	}

	/* As the end of a crash recovery: the index's pages leave the pool, the reset puts the init fork in place. */
	void reset_as_after_recovery()
	{
		// Dirty pages must reach the files first, since dropping buffers discards them unwritten
		// and the init fork on disk is what gets copied. The drops then keep later reads from
		// finding the old main-fork pages in the pool.
		FlushRelationBuffers(index_);
		RelFileNodeWithBackend node = index_->storage->smgr_rnode;

		DropRelFileNodeBuffers(node, MAIN_FORKNUM, 0);
		DropRelFileNodeBuffers(node, INIT_FORKNUM, 0);
		// Closed before the files are swapped, so that no open handle keeps referring to a removed
		// main fork. The caller has to reopen the storage before using it; node was copied above
		// for the same reason.
		RelationCloseSmgr(index_);
		// The order matters: the cleanup pass removes the other forks of each relation that has an
		// init fork, and the init pass then copies the init fork to the main fork.
		ResetUnloggedRelations(UNLOGGED_RELATION_CLEANUP);
		ResetUnloggedRelations(UNLOGGED_RELATION_INIT);
	}
};

TEST_F(HashIndexTest, BuildOfAnEmptyTableMakesTwoBucketsTheBitmapPageAndTheRebuildMarker)
{
	IndexBuildCounts counts = build();

	EXPECT_EQ(counts.heap_tuples, 0);
	EXPECT_EQ(counts.index_tuples, 0);
	// Block 0 is the metapage, 1 and 2 are the primary pages of buckets 0 and 1, and 3 is the
	// bitmap page.
	EXPECT_EQ(RelationGetNumberOfBlocks(index_), 4u);

	begin();
	HashIndexPicture pic = hash_test_walk(index_);
	const HashMetaPageData &m = pic.meta;

	expect_sound(pic, "empty");
	EXPECT_EQ(m.magic, VQ_HASH_MAGIC);
	EXPECT_EQ(m.version, VQ_HASH_VERSION);
	EXPECT_EQ(m.fillFactor, kFillFactor);
	EXPECT_EQ(m.pageBytes, 8152);
	EXPECT_EQ(m.bitmapBytes, 4096);
	// One bitmap page holds 4096 x 8 = 32768 bits, which is 2 to the 15th, so shifting a bit
	// number right by 15 gives its bitmap page.
	EXPECT_EQ(m.bitmapShift, 15);
	EXPECT_EQ(m.maxBucket, 1u);
	// A hash code is masked with highMask, and again with lowMask if that lands beyond maxBucket.
	// With two buckets, code 6 gives 6 & 3 = 2, which does not exist yet, so 6 & 1 = 0 is its
	// bucket.
	EXPECT_EQ(m.highMask, 3u);
	EXPECT_EQ(m.lowMask, 1u);
	EXPECT_EQ(m.splitPoint, 1u);
	EXPECT_EQ(m.spares[1], 1u);
	// A starting point for the search, not a promise that the bit is free: bit 0 is already taken
	// here.
	EXPECT_EQ(m.firstFree, 0u);
	EXPECT_EQ(m.bitmapCount, 1u);
	EXPECT_EQ(m.bitmapBlocks[0], 3u);
	EXPECT_EQ(m.procId, fn_oid::hashint4);	/* hashint4 */
	ASSERT_EQ(pic.chains.size(), 2u);
	EXPECT_EQ(pic.chains[0], std::vector<BlockNumber>{1});
	EXPECT_EQ(pic.chains[1], std::vector<BlockNumber>{2});
	EXPECT_EQ(pic.freeBits, 0u) << "bit 0 is the bitmap page itself";

	/* The init fork: one metapage flagged must-be-rebuilt. */
	RelationOpenSmgr(index_);
	ASSERT_TRUE(smgrexists(index_->storage, INIT_FORKNUM));
	EXPECT_EQ(smgrnblocks(index_->storage, INIT_FORKNUM), 1u);
	// Aligned because the raw bytes are read through page structs below.
	alignas(8) char page[BLCKSZ];

	// Reads from the storage and not through the buffer pool, so the marker must already have been
	// written to the fork, before any checkpoint or flush asked for by the test.
	smgrread(index_->storage, INIT_FORKNUM, 0, page);
	EXPECT_EQ(vq_hash_special(page)->kind, VQ_HASH_META_PAGE | VQ_HASH_MUST_REBUILD);
	EXPECT_EQ(vq_hash_metapage(page)->magic, VQ_HASH_MAGIC);
	EXPECT_TRUE(vq_hash_page_is_rebuild_marker(page));

	/* Without the flag, or zeroed, the page is no marker. */
	vq_hash_special(page)->kind &= static_cast<uint16>(~VQ_HASH_MUST_REBUILD);
	EXPECT_FALSE(vq_hash_page_is_rebuild_marker(page));
	memset(page, 0, BLCKSZ);
	EXPECT_FALSE(vq_hash_page_is_rebuild_marker(page));
	commit();
}

// Runs a small model of the growth rule beside the real index and compares the two after each
// insertion, so a split that comes early, late or twice is caught at the exact key.
TEST_F(HashIndexTest, BucketsSplitOneAtATimeAsTheIndexGrows)
{
	build();
	constexpr uint32 kKeys = 4000;
	// The highest bucket number the index should have, one less than the number of buckets; a
	// fresh build starts with buckets 0 and 1.
	uint32		modelMax = 1;
	std::vector<uint32> splitsAt;

	begin();
	for (uint32 n = 0; n < kKeys; n++)
	{
		hash_test_insert(index_, static_cast<int32>(n * 7919), hash_test_tid(n));

		/* After insertion n + 1 the count exceeds fill factor x buckets by at most one bucket. */
		if (n + 1 > kFillFactor * (modelMax + 1))
		{
			// One step per insertion is enough, since a single new tuple can cross at most one
			// threshold. Thresholds lie 307 apart: 614, 921, 1228 and so on.
			modelMax++;
			splitsAt.push_back(n + 1);
		}

		Buffer		metabuf = _hash_getbuf(index_, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
		uint32		maxBucket = vq_hash_metapage(BufferGetPage(metabuf))->maxBucket;

		_hash_relbuf(index_, metabuf);
		// The metapage alone is read after each key; the costly walk of the whole index is kept
		// for the insertions that split a bucket, where tuples move between chains.
		ASSERT_EQ(maxBucket, modelMax) << "after " << n + 1 << " keys";
		if (!splitsAt.empty() && splitsAt.back() == n + 1)
			expect_sound(hash_test_walk(index_), "split at " + std::to_string(n + 1));
	}
	commit();

	// Thirteen buckets hold up to 13 x 307 = 3991 tuples, so key 3992 brings the fourteenth, and
	// 14 x 307 = 4298 is not reached by 4000 keys.
	EXPECT_EQ(modelMax, 13u);
	EXPECT_EQ(splitsAt.front(), 615u);

	begin();
	HashIndexPicture pic = hash_test_walk(index_);

	expect_sound(pic, "grown");
	// Fourteen buckets lie between 8 and 16, so the masks are 16 - 1 and 8 - 1, and the split
	// point is 4 because 2 to the 4th is the first power of two that covers them.
	EXPECT_EQ(pic.meta.highMask, 15u);
	EXPECT_EQ(pic.meta.lowMask, 7u);
	EXPECT_EQ(pic.meta.splitPoint, 4u);
	for (uint32 n = 0; n < kKeys; n += 97)
	{
		std::vector<ItemPointerData> found = scan(static_cast<int32>(n * 7919), ForwardScanDirection);

		// The scan matches hash codes, so one result also means that no other inserted key shares
		// the code of this one.
		ASSERT_EQ(found.size(), 1u) << n;
		EXPECT_EQ(loc(found[0]), loc(hash_test_tid(n)));
	}
	commit();
}

// Follows one bucket chain through its life: first overflow page, long chain, squeeze after a bulk
// delete, and growth again out of the freed pages.
TEST_F(HashIndexTest, OverflowPagesComeFromTheBitmapAndCompactionGivesThemBack)
{
	build();
	constexpr int32 kKey = 42;
	uint32		n = 0;

	begin();
	/* One key again and again: its bucket outgrows the primary page. */
	HashIndexPicture pic;

	// Walks after each insertion so the loop stops at the very first overflow page, while there
	// are still two buckets and the block numbers below can be stated exactly.
	do
	{
		hash_test_insert(index_, kKey, hash_test_tid(n++));
		pic = hash_test_walk(index_);
	} while (pic.overflowPages == 0);

	Bucket		b = _hash_hashkey2bucket(hash_uint32(kKey), pic.meta.maxBucket, pic.meta.highMask,
										 pic.meta.lowMask);

	expect_sound(pic, "first overflow page");
	// With two buckets, bucket b has its primary page at block b + 1. Bit 0 of the bitmap stands
	// for block 3, so the next overflow page, bit 1, is block 4.
	EXPECT_EQ(pic.chains[b], (std::vector<BlockNumber>{b + 1, 4})) << "bit 1 at block 4";
	EXPECT_EQ(pic.meta.spares[1], 2u);
	EXPECT_EQ(pic.meta.firstFree, 2u);

	// Passing 614, 921 and 1228 tuples splits three times, leaving five buckets. Splits cannot
	// spread this chain, because equal keys have equal hash codes and stay together.
	while (n < 1500)
		hash_test_insert(index_, kKey, hash_test_tid(n++));
	pic = hash_test_walk(index_);
	expect_sound(pic, "long chain");
	// Worked out again because the splits changed maxBucket and the masks, which may map the same
	// hash code to another bucket.
	b = _hash_hashkey2bucket(hash_uint32(kKey), pic.meta.maxBucket, pic.meta.highMask, pic.meta.lowMask);

	const uint32 overflowBefore = pic.overflowPages;
	const uint32 freeBefore = pic.freeBits;	/* a split may have moved the chain already */
	const BlockNumber blocksBefore = RelationGetNumberOfBlocks(index_);

	// An entry takes 20 bytes with its line pointer, so 1500 of them need 30000 bytes: four pages,
	// of which three are overflow pages.
	ASSERT_GE(overflowBefore, 3u);
	// With a single key in the index all overflow pages belong to its chain; the extra one is the
	// primary page.
	EXPECT_EQ(pic.chains[b].size(), overflowBefore + 1);

	/* Delete all but 10: the chain is squeezed onto the primary page, its overflow pages are free. */
	BulkDeleteSet set;

	for (uint32 i = 10; i < n; i++)
		set.dead.insert(loc(hash_test_tid(i)));
	IndexVacuumStats *stats = bulk_delete(&set);

	EXPECT_EQ(stats->tuplesRemoved, n - 10);
	EXPECT_EQ(stats->tupleCount, 10);
	pic = hash_test_walk(index_);
	expect_sound(pic, "squeezed");
	EXPECT_EQ(pic.overflowPages, 0u);
	EXPECT_EQ(pic.chains[b].size(), 1u);
	// The pages freed by the squeeze add to those already free, which an earlier split may have
	// left behind.
	EXPECT_EQ(pic.freeBits, freeBefore + overflowBefore);
	EXPECT_EQ(pic.meta.firstFree, 1u) << "lowered to the lowest freed bit";
	EXPECT_EQ(pic.entries.size(), 10u);

	/* New overflow pages are the freed ones again: the file does not grow. */
	for (uint32 i = 0; i < 900; i++)
		hash_test_insert(index_, kKey, hash_test_tid(n++));
	// The index now holds 910 tuples, well under the 5 x 307 = 1535 that would cause another
	// split. A split could extend the file, so the block count below can be compared only because
	// none happens.
	pic = hash_test_walk(index_);
	expect_sound(pic, "refilled");
	EXPECT_GE(pic.overflowPages, 2u);
	EXPECT_EQ(pic.freeBits, freeBefore + overflowBefore - pic.overflowPages);
	EXPECT_EQ(RelationGetNumberOfBlocks(index_), blocksBefore);
	commit();
}

TEST_F(HashIndexTest, CompactionLeavesABucketWithoutOverflowPagesUntouched)
{
	build();
	begin();
	// A hundred tuples stay below the first split at 615 and fit on the primary pages, so neither
	// bucket has an overflow page.
	for (uint32 n = 0; n < 100; n++)
		hash_test_insert(index_, static_cast<int32>(n), hash_test_tid(n));

	HashIndexPicture before = hash_test_walk(index_);
	Buffer		buf = ReadBuffer(index_, 1);
	// A copy of the whole block, header included, so that even a change outside the tuples would
	// show in the comparison.
	std::vector<char> pageBefore(BufferGetPage(buf), BufferGetPage(buf) + BLCKSZ);

	ReleaseBuffer(buf);
	// Squeezing moves tuples between pages of a chain, so the caller must hold the bucket's
	// exclusive lock, which is taken on the block number of its primary page: block 1 for bucket
	// 0.
	_hash_getlock(index_, 1, VQ_HASH_EXCLUSIVE);
	_hash_squeezebucket(index_, 0, 1, nullptr);
	_hash_droplock(index_, 1, VQ_HASH_EXCLUSIVE);
	buf = ReadBuffer(index_, 1);
	EXPECT_EQ(std::vector<char>(BufferGetPage(buf), BufferGetPage(buf) + BLCKSZ), pageBefore);
	ReleaseBuffer(buf);
	EXPECT_EQ(hash_test_walk(index_).entries.size(), before.entries.size());
	commit();
}

TEST_F(HashIndexTest, BuildInsertScanAndBulkDeleteKeepEveryRowFindable)
{
	std::vector<std::pair<int32, bool>> keys;

	for (int32 i = 0; i < 3000; i++)
		keys.push_back({i % 700, i % 250 == 0});	/* duplicates, and some nulls */

	std::vector<ItemPointerData> built = rows(keys, false);
	IndexBuildCounts counts = build();

	EXPECT_EQ(counts.heap_tuples, 3000);
	// The nulls are i = 0, 250, ..., 2750, which makes twelve; they count as heap tuples but get
	// no entry.
	EXPECT_EQ(counts.index_tuples, 3000 - 12) << "nulls are not indexed";

	std::vector<std::pair<int32, bool>> more;

	for (int32 i = 0; i < 1000; i++)
		more.push_back({i % 900, i % 333 == 1});

	std::vector<ItemPointerData> inserted = rows(more, true);
	// The model the index is compared with: for each key, the locators of its rows from both the
	// build and the later insertions, nulls left out.
	std::map<int32, Locators> expected;

	for (size_t i = 0; i < keys.size(); i++)
		if (!keys[i].second)
			expected[keys[i].first].insert(loc(built[i]));
	for (size_t i = 0; i < more.size(); i++)
		if (!more[i].second)
			expected[more[i].first].insert(loc(inserted[i]));

	begin();
	expect_sound(hash_test_walk(index_), "built and inserted");

	// Compares the index with the model for each key in both directions. A failed assertion in
	// here leaves only the lambda, so the test body carries on after it.
	auto		check_all = [&](const std::string &what) {
		for (int32 k = 0; k < 900; k += 1)
		{
			std::vector<ItemPointerData> fwd = scan(k, ForwardScanDirection);
			std::vector<ItemPointerData> bwd = scan(k, BackwardScanDirection);
			Locators	got;

			for (ItemPointerData t : fwd)
				got.insert(loc(t));
			// An exact match also needs the hash codes of these keys to differ from one another,
			// since the scan does not filter by key.
			ASSERT_EQ(got, expected[k]) << what << " key " << k;
			std::reverse(bwd.begin(), bwd.end());
			ASSERT_EQ(bwd.size(), fwd.size()) << what << " key " << k;
			for (size_t i = 0; i < fwd.size(); i++)
				ASSERT_EQ(loc(bwd[i]), loc(fwd[i])) << what << " backward is forward reversed, key " << k;
		}
	};

	check_all("after build and insert");
	EXPECT_TRUE(scan(5000, ForwardScanDirection).empty());
	EXPECT_TRUE(scan(0, ForwardScanDirection, true).empty()) << "= null matches nothing";

	/* Bulk delete every row of an odd key. */
	BulkDeleteSet set;
	double		removed = 0;

	for (auto &[k, locs] : expected)
		if (k % 2 == 1)
		{
			for (const auto &l : locs)
				set.dead.insert(l);
			removed += static_cast<double>(locs.size());
			// Emptied but kept in the map, so the second check_all expects scans for odd keys to
			// return nothing.
			locs.clear();
		}

	// Taken before the delete, as it supplies the number of entries the callback should be asked
	// about.
	HashIndexPicture before = hash_test_walk(index_);
	IndexVacuumStats *stats = bulk_delete(&set);

	EXPECT_EQ(set.asked, static_cast<int>(before.entries.size())) << "every tuple is asked about once";
	EXPECT_EQ(stats->tuplesRemoved, removed);
	EXPECT_EQ(stats->tupleCount, static_cast<double>(before.entries.size()) - removed);
	EXPECT_FALSE(stats->estimatedCount);

	IndexVacuumRequest req{index_, false, false, DEBUG2, 0, nullptr};
	IndexVacuumStats *cleaned = reinterpret_cast<IndexVacuumStats *>(DatumGetPointer(
		DirectFunctionCall2(hashvacuumcleanup, PointerGetDatum(&req), PointerGetDatum(stats))));

	EXPECT_EQ(cleaned->pageCount, RelationGetNumberOfBlocks(index_));
	EXPECT_EQ(DatumGetPointer(DirectFunctionCall2(hashvacuumcleanup, PointerGetDatum(&req),
												  PointerGetDatum(nullptr))), nullptr)
		<< "cleanup without a bulk delete";
	expect_sound(hash_test_walk(index_), "after bulk delete");
	check_all("after bulk delete");
	commit();
}

// Insertions into the page a scan stands on shift its items, so a scan that trusted its old offset
// would return a tuple twice or miss one. Thirty entries in all cause no split, which keeps the
// case to shifting within the bucket.
TEST_F(HashIndexTest, AnInsertBetweenTwoFetchesNeitherSkipsNorRepeats)
{
	build();
	begin();
	for (uint32 n = 0; n < 20; n++)
		hash_test_insert(index_, 7, hash_test_tid(n));

	ScanKeyData sk;

	ScanKeyInit(&sk, 1, 1, kInt4Eq, Int32GetDatum(7));
	IndexScanDescriptor sd = index_beginscan(heap_, index_, GetTransactionSnapshot(), 1, 0);
	Locators	got;

	index_rescan(sd, &sk, 1, nullptr, 0);
	// Dereferenced without a null check, which holds because twenty entries match and just five
	// are fetched.
	for (int i = 0; i < 5; i++)
		got.insert(loc(*index_getnext_tid(sd, ForwardScanDirection)));
	/* Same hash code: lands on the scan's page and shifts its items. */
	for (uint32 n = 100; n < 110; n++)
		hash_test_insert(index_, 7, hash_test_tid(n));
	for (ItemPointer t = index_getnext_tid(sd, ForwardScanDirection); t != nullptr;
		 t = index_getnext_tid(sd, ForwardScanDirection))
		got.insert(loc(*t));
	index_endscan(sd);

	Locators	all;

	for (uint32 n = 0; n < 20; n++)
		all.insert(loc(hash_test_tid(n)));
	/* The new ones may or may not come back; each old one exactly once. */
	for (const auto &l : all)
		EXPECT_EQ(got.count(l), 1u) << l.first << "," << l.second;
	// Copying into a set drops duplicates, so equal sizes mean that no locator came back twice,
	// new ones included.
	EXPECT_EQ((std::set<std::pair<BlockNumber, OffsetNumber>>(got.begin(), got.end()).size()), got.size())
		<< "nothing repeated";
	commit();
}

// Each case runs an operation the method must refuse and checks both the error code and the exact
// message. The index is built first, because several refusals depend on it having pages.
TEST_F(HashIndexTest, RefusalsOfTheMethod)
{
	build();
	struct Case
	{
		const char *what;
		std::function<void()> op;
		int			sqlerrcode;
		std::string message;
	};
	Relation	index = index_;
	Relation	heap = heap_;
	const Case	cases[] = {
		{"whole-index scan", [&] {
			 IndexScanDescriptor sd = index_beginscan(heap, index, GetTransactionSnapshot(), 0, 0);

			 index_rescan(sd, nullptr, 0, nullptr, 0);
			 (void) index_getnext_tid(sd, ForwardScanDirection);
		 }, ERRCODE_FEATURE_NOT_SUPPORTED, "hash indexes do not support whole-index scans"},
		{"mark", [&] { DirectFunctionCall1(hashmarkpos, PointerGetDatum(nullptr)); }, ERRCODE_INTERNAL_ERROR,
		 "hash does not support mark/restore"},
		{"restore", [&] { DirectFunctionCall1(hashrestrpos, PointerGetDatum(nullptr)); }, ERRCODE_INTERNAL_ERROR,
		 "hash does not support mark/restore"},
		{"build twice", [&] {
			 DirectFunctionCall3(hashbuild, PointerGetDatum(heap), PointerGetDatum(index),
								 PointerGetDatum(BuildIndexInfo(index)));
		 }, ERRCODE_INTERNAL_ERROR, "index \"h\" already contains data"},
		{"new file over old", [&] { (void) _hash_metapinit(index, 0, MAIN_FORKNUM); }, ERRCODE_INTERNAL_ERROR,
		 "cannot initialize non-empty hash index \"h\""},
		{"new page beyond the end", [&] { (void) _hash_getnewbuf(index, 100, MAIN_FORKNUM); },
		 ERRCODE_INTERNAL_ERROR, "access to noncontiguous page in hash index \"h\""},
		{"extend request", [&] { (void) _hash_getbuf(index, InvalidBlockNumber, VQ_HASH_READ, 0); },
		 ERRCODE_INTERNAL_ERROR, "hash AM does not use P_NEW"},
		{"bucket page read as metapage", [&] { (void) _hash_getbuf(index, 1, VQ_HASH_READ, VQ_HASH_META_PAGE); },
		 ERRCODE_INDEX_CORRUPTED, "index \"h\" contains corrupted page at block 1"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		begin();
		CaughtError err = catch_error(c.op);

		// The error jumps past the code that would have released its locks, so buffer content
		// locks and lightweight locks are let go here, before the abort.
		UnlockBuffers();
		LWLockReleaseAll();
		// The fixture's transaction abort, not the C library function that ends the process.
		this->abort();
		ASSERT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, c.sqlerrcode);
		EXPECT_EQ(err.message, c.message);
	}
}

TEST_F(HashIndexTest, AfterTheRecoveryResetTheIndexRefusesUntilRebuilt)
{
	std::vector<std::pair<int32, bool>> keys;

	// Keys 0 to 49 with ten rows each, which gives the count of 10 used before the reset and after
	// the rebuild.
	for (int32 i = 0; i < 500; i++)
		keys.push_back({i % 50, false});
	rows(keys, false);
	build();

	begin();
	ASSERT_EQ(scan(3, ForwardScanDirection).size(), 10u) << "usable before";
	commit();

	reset_as_after_recovery();
	RelationOpenSmgr(index_);
	// One block instead of the metapage, buckets and bitmap: the bucket pages are gone, so an
	// access that trusted the metapage would read blocks that do not exist.
	EXPECT_EQ(smgrnblocks(index_->storage, MAIN_FORKNUM), 1u) << "the main fork is the init fork's metapage";

	/* A scan is refused, and the planner is told to leave the index out. */
	begin();
	CaughtError err = catch_error([&] { (void) scan(3, ForwardScanDirection); });

	UnlockBuffers();
	LWLockReleaseAll();
	this->abort();
	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	EXPECT_EQ(err.message, "hash index \"h\" must be rebuilt after recovery");
	EXPECT_EQ(err.hint, "REINDEX it.");
	begin();
	EXPECT_FALSE(vq_hash_usable(index_));
	commit();

	/* Insertions, directly or through the generic layer, go on and leave the index as it is. */
	const std::function<void()> inserts[] = {
		[&] { hash_test_insert(index_, 3, hash_test_tid(1)); },
		[&] {
			Datum		v = Int32GetDatum(3);
			bool		n = false;
			ItemPointerData t = hash_test_tid(2);

			(void) index_insert(index_, &v, &n, &t, heap_, UNIQUE_CHECK_NONE);
		},
	};

	for (const auto &insert : inserts)
	{
		begin();
		insert();
		commit();
		// Storage may have been closed by the end of the transaction; opening it again does
		// nothing if it is still open.
		RelationOpenSmgr(index_);
		EXPECT_EQ(smgrnblocks(index_->storage, MAIN_FORKNUM), 1u);
		begin();
		EXPECT_FALSE(vq_hash_usable(index_));
		commit();
	}

	/* Vacuum finds nothing to do in a flagged index. */
	begin();
	BulkDeleteSet set;
	IndexVacuumStats *stats = bulk_delete(&set);

	EXPECT_EQ(set.asked, 0);
	EXPECT_EQ(stats->tupleCount, 0);
	commit();

	/* Rebuilt (a new, empty main fork built again), the index finds every row. */
	FlushRelationBuffers(index_);
	// The build refuses an index that already has blocks, as the build-twice case shows, so the
	// main fork is cut to zero. Truncating the storage does not touch the buffer pool, so its
	// pages are dropped there first.
	DropRelFileNodeBuffers(index_->storage->smgr_rnode, MAIN_FORKNUM, 0);
	smgrtruncate(index_->storage, MAIN_FORKNUM, 0);
	build();
	begin();
	for (int32 k = 0; k < 50; k++)
		EXPECT_EQ(scan(k, ForwardScanDirection).size(), 10u) << k;
	EXPECT_TRUE(vq_hash_usable(index_));
	commit();
}

TEST_F(HashIndexTest, CreateIndexWithTheHashMethodWarnsThatItIsNotLogged)
{
	std::vector<std::pair<int32, bool>> keys;

	for (int32 i = 0; i < 40; i++)
		keys.push_back({i % 20, false});
	rows(keys, false);

	struct Case
	{
		const char *method;
		bool		warned;
	};
	// The btree case is the control: the same statement with another method must raise no warning.
	const Case	cases[] = {{"hash", true}, {"btree", false}};
	Oid			next = kIndex + 10;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.method);
		IndexStmt  *stmt = makeNode(IndexStmt);
		IndexElem  *elem = makeNode(IndexElem);

		elem->name = pstrdup("k");
		stmt->idxname = pstrdup((std::string("made_") + c.method).c_str());
		stmt->accessMethod = pstrdup(c.method);
		stmt->indexParams = lappend(NIL, elem);

		// Created anew in each round and before DefineIndex, so it records the reports of this one
		// index.
		ReportRecorder reports;

		begin();
		Oid			made = DefineIndex(kTable, stmt, next++, false, false, false, false);

		commit();
		std::vector<std::string> warnings = reports.messages_at(WARNING);

		EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
		if (c.warned && !warnings.empty())
		{
			EXPECT_EQ(warnings[0], "hash indexes are not WAL-logged");

			/* The index it built finds the rows. */
			Relation	rel = RelationIdGetRelation(made);
			Relation	saved = index_;

			ASSERT_NE(rel, nullptr);
			// The scan helper reads index_, so the new index is swapped in for the call and the
			// fixture's own is put back before rel is closed.
			index_ = rel;
			begin();
			// Forty rows over twenty keys leave two for each.
			EXPECT_EQ(scan(4, ForwardScanDirection).size(), 2u);
			commit();
			index_ = saved;
			RelationClose(rel);
		}
	}
}

TEST_F(HashIndexTest, KilledTuplesAreMarkedSkippedAndLeftOutOfBitmaps)
{
	build();
	begin();
	for (uint32 n = 0; n < 5; n++)
		hash_test_insert(index_, 7, hash_test_tid(n));
	hash_test_insert(index_, 8, hash_test_tid(50));

	ScanKeyData sk;

	ScanKeyInit(&sk, 1, 1, kInt4Eq, Int32GetDatum(7));

	/* The executor reports the first two rows dead as the scan moves past them. */
	IndexScanDescriptor sd = index_beginscan(heap_, index_, GetTransactionSnapshot(), 1, 0);
	std::set<std::pair<BlockNumber, OffsetNumber>> killed;

	index_rescan(sd, &sk, 1, nullptr, 0);
	// The flag speaks of the tuple returned last, and the access method acts on it at the next
	// fetch. The second kill therefore takes effect only with the third fetch below, and that
	// third tuple stays alive.
	for (int i = 0; i < 2; i++)
	{
		killed.insert(loc(*index_getnext_tid(sd, ForwardScanDirection)));
		sd->killPriorTuple = true;
	}
	ASSERT_NE(index_getnext_tid(sd, ForwardScanDirection), nullptr);
	index_endscan(sd);

	struct Case
	{
		bool		ignoreKilled;
		size_t		expected;
	};
	// Five entries have key 7 and two were killed. Killed tuples are only marked, not removed, so
	// a scan that does not ignore them still sees all five.
	const Case	cases[] = {{true, 3}, {false, 5}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.ignoreKilled);
		sd = index_beginscan(heap_, index_, GetTransactionSnapshot(), 1, 0);
		sd->ignoreKilledTuples = c.ignoreKilled;
		index_rescan(sd, &sk, 1, nullptr, 0);

		Locators	got;

		for (ItemPointer t = index_getnext_tid(sd, ForwardScanDirection); t != nullptr;
			 t = index_getnext_tid(sd, ForwardScanDirection))
			got.insert(loc(*t));
		EXPECT_EQ(got.size(), c.expected);
		for (const auto &k : killed)
			EXPECT_EQ(got.count(k), c.ignoreKilled ? 0u : 1u);
		index_endscan(sd);

		/* A bitmap scan: the same rows, each marked for recheck. */
		sd = index_beginscan_bitmap(index_, GetTransactionSnapshot(), 1);
		sd->ignoreKilledTuples = c.ignoreKilled;
		index_rescan(sd, &sk, 1, nullptr, 0);

		// Room enough for the bitmap to stay exact. A bitmap short of memory keeps whole pages
		// without offsets, and the loop over offsets below would then find nothing.
		TIDBitmap  *bitmap = tbm_create(1 << 20);

		EXPECT_EQ(index_getbitmap(sd, bitmap), static_cast<int64>(c.expected));

		Locators	inBitmap;
		TIDBitmapCursor *cursor = tbm_begin_iterate(bitmap);

		for (TIDBitmapResult *r = tbm_iterate(cursor); r != nullptr; r = tbm_iterate(cursor))
		{
			EXPECT_TRUE(r->recheck);
			for (int i = 0; i < r->tuple_count; i++)
				inBitmap.insert({r->block_number, r->offsets[i]});
		}
		tbm_end_iterate(cursor);
		tbm_free(bitmap);
		index_endscan(sd);
		// Both scan kinds must agree on the locators, not just on how many there are.
		EXPECT_EQ(inBitmap, got);
	}
	commit();
}

TEST_F(HashIndexTest, TheBuildSortByTargetBucketFillsTheSameIndex)
{
	build();
	constexpr uint32 kEntries = 3000;

	begin();
	/* Spooled in an order unrelated to the buckets, inserted in bucket order. */
	HashSpool  *spool = _h_spoolinit(heap_, index_, 8);

	// 7919 has no common factor with 1000, so each run of 1000 values of n gives every key from 0
	// to 999 once, in scattered order; 3000 entries make three per key.
	for (uint32 n = 0; n < kEntries; n++)
	{
		Datum		v = Int32GetDatum(static_cast<int32>((n * 7919) % 1000));
		bool		isnull = false;
		IndexTuple	itup = _hash_form_tuple(index_, &v, &isnull);

		itup->t_tid = hash_test_tid(n);
		_h_spool(itup, spool);
		// Freed right after spooling, so the spool must hold its own copy of the tuple.
		pfree(itup);
	}
	// Sorts the spooled tuples and inserts them, so it has to come before the spool is destroyed.
	// The sort was set up for 8 buckets while the index starts with 2 and splits as it fills; the
	// order affects speed, not the resulting contents.
	_h_indexbuild(spool);
	_h_spooldestroy(spool);

	HashIndexPicture pic = hash_test_walk(index_);
	Locators	all;

	for (uint32 n = 0; n < kEntries; n++)
		all.insert(loc(hash_test_tid(n)));
	expect_sound(pic, "spooled");
	EXPECT_EQ(pic.locators(), all);
	for (int32 k = 0; k < 1000; k += 37)
		EXPECT_EQ(scan(k, ForwardScanDirection).size(), 3u) << k;
	commit();
}

TEST_F(HashIndexTest, TheFillFactorOptionSetsTheTargetTuplesPerBucket)
{
	struct Case
	{
		int			fillfactor;		/* 0: no option */
		uint16		perBucket;
	};
	// The option is a percentage of the 8192-byte block and an entry takes 20 bytes: at 50, 4096 /
	// 20 gives 204; at 10, 819 / 20 gives 40. No option gives the same as 75 percent, 6144 / 20 =
	// 307.
	const Case	cases[] = {{0, 307}, {100, 409}, {50, 204}, {10, 40}};
	Oid			next = kIndex + 20;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.fillfactor);
		Oid			relid = next++;

		begin();
		vq_test_catalog_add_index({.relid = relid, .name = "f" + std::to_string(relid), .table = kTable,
								   .keys = {1}, .opclasses = {kInt4HashOps}, .fillfactor = c.fillfactor,
								   .am = kHashAm});
		commit();

		Relation	rel = RelationIdGetRelation(relid);

		ASSERT_NE(rel, nullptr);
		begin();
		(void) _hash_metapinit(rel, 0, MAIN_FORKNUM);
		// Initializing the metapage is enough to read the target back; no rows or build are
		// needed.
		Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);

		EXPECT_EQ(vq_hash_metapage(BufferGetPage(metabuf))->fillFactor, c.perBucket);
		_hash_relbuf(rel, metabuf);
		commit();
		RelationClose(rel);
	}
}

// Unlike the one-page marker an ordinary build leaves, the init fork here is a complete empty
// index, so copying it over the main fork gives something that can be used at once.
TEST_F(HashIndexTest, TheEmptyBuildOfAnUnloggedIndexWritesAnUsableInitFork)
{
	begin();
	RelationOpenSmgr(index_);
	// The fork's file must exist before the empty build writes pages into it.
	smgrcreate(index_->storage, INIT_FORKNUM, false);
	DirectFunctionCall1(hashbuildempty, PointerGetDatum(index_));
	commit();

	RelationOpenSmgr(index_);
	EXPECT_EQ(smgrnblocks(index_->storage, MAIN_FORKNUM), 0u) << "the main fork is left alone";
	ASSERT_EQ(smgrnblocks(index_->storage, INIT_FORKNUM), 4u);

	struct Case
	{
		BlockNumber block;
		uint16		kind;
		Bucket		bucket;
	};
	// The metapage and the bitmap page belong to no bucket, which their bucket field shows with
	// the invalid block number.
	const Case	cases[] = {
		{0, VQ_HASH_META_PAGE, InvalidBlockNumber},	/* not flagged: an unlogged index is just emptied */
		{1, VQ_HASH_BUCKET_PAGE, 0},
		{2, VQ_HASH_BUCKET_PAGE, 1},
		{3, VQ_HASH_BITMAP_PAGE, InvalidBlockNumber},
	};
	alignas(8) char page[BLCKSZ];

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.block);
		// Read past the buffer pool, so the pages must already have been written to the fork.
		smgrread(index_->storage, INIT_FORKNUM, c.block, page);
		EXPECT_EQ(vq_hash_special(page)->kind, c.kind);
		EXPECT_EQ(vq_hash_special(page)->bucket, c.bucket);
	}
	smgrread(index_->storage, INIT_FORKNUM, 0, page);
	EXPECT_EQ(vq_hash_metapage(page)->maxBucket, 1u);
	EXPECT_EQ(vq_hash_metapage(page)->bitmapBlocks[0], 3u);
}

}								/* namespace */
