/*
 * Tests of the generic index layer: heap fetches that follow heap-only
 * chains and tell the method which entries point at rows dead for everyone,
 * mark and restore, how the method's routines are looked up and called, the
 * index's counters, insertion and vacuum calls, and support procedures.
 */
#include "index_fixture.h"

#include <functional>

#include "utils/errcodes.h"
#include "utils/fmgroids.h"

namespace
{

constexpr Oid kInt4CmpProc = fn_oid::btint4cmp;

std::vector<size_t>
killed_positions(const TestAm &am)
{
	std::vector<size_t> out;

	for (size_t i = 0; i < am.entries.size(); i++)
		if (am.entries[i].killed)
			out.push_back(i);
	return out;
}

/* The second column of every row the scan returns, forward. */
std::vector<int32>
scan_values(IndexScanDescriptor scan, Relation heap)
{
	return IndexLayerTest::collect([&] { return index_getnext(scan, ForwardScanDirection); }, heap, 2);
}

}								/* namespace */

/*
 * Six rows with different histories behind six entries: the fetch returns
 * what the snapshot sees (every member of a chain for a snapshot that sees
 * several), and the entries whose whole chain is dead for everyone are
 * killed, so that a later scan skips them; a row deleted too recently, or a
 * scan of a transaction begun during recovery, kills nothing.
 */
TEST_F(IndexLayerTest, HeapFetchFollowsHotChainsAndKillsEntriesOfDeadChains)
{
	Relation	heap = table();
	Relation	idx = index({1}, {"c1"});

	(void) insert_row(heap, idx, 1, 10);
	ItemPointerData r2 = insert_row(heap, idx, 2, 20);
	ItemPointerData r2b = update_row(heap, r2, 2, 21);

	(void) update_row(heap, r2b, 2, 22);
	ItemPointerData r3 = insert_row(heap, idx, 3, 30);

	(void) delete_row(heap, r3);
	(void) insert_row(heap, idx, 6, 60);
	ItemPointerData r4 = insert_row(heap, idx, 4, 40);

	(void) delete_row(heap, update_row(heap, r4, 4, 41));
	ItemPointerData r5 = insert_row(heap, idx, 5, 50);
	TransactionId recent = delete_row(heap, r5);

	ASSERT_EQ(ItemPointerGetBlockNumber(&r2b), ItemPointerGetBlockNumber(&r2)) << "the update is heap-only";

	enum Snap { Mvcc, Now, Any };
	struct Case
	{
		const char *desc;
		Snap		snap;
		bool		duringRecovery;
		std::vector<int32> values;
		std::vector<size_t> killed;
		std::vector<size_t> handedOutLater;
	};
	const Case	cases[] = {
		{"MVCC snapshot", Mvcc, false, {10, 22, 60}, {2, 4}, {0, 1, 3, 5}},
		{"catalog snapshot", Now, false, {10, 22, 60}, {2, 4}, {0, 1, 3, 5}},
		{"snapshot that sees every version", Any, false, {10, 20, 21, 22, 30, 60, 40, 41, 50}, {}, {0, 1, 2, 3, 4, 5}},
		{"transaction begun during recovery", Mvcc, true, {10, 22, 60}, {}, {0, 1, 2, 3, 4, 5}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		for (TestAmEntry &e : am_.entries)
			e.killed = false;
		begin();

		Snapshot	snapshot = c.snap == Mvcc ? GetTransactionSnapshot() : c.snap == Now ? SnapshotNow : SnapshotAny;

		/* The last deletion is not yet older than every running snapshot's horizon. */
		RecentGlobalXmin = recent;
		for (int pass = 0; pass < 2; pass++)
		{
			am_.handedOut.clear();

			IndexScanDescriptor scan = index_beginscan(heap, idx, snapshot, 0, 0);

			if (c.duringRecovery)
			{
				scan->startedDuringRecovery = true;
				scan->ignoreKilledTuples = false;
			}
			index_rescan(scan, nullptr, 0, nullptr, 0);
			EXPECT_EQ(scan_values(scan, heap), c.values) << "pass " << pass;
			EXPECT_EQ(scan->heapBuffer, InvalidBuffer) << "the last page is unpinned at the end";
			index_endscan(scan);
			if (pass == 0)
				EXPECT_EQ(killed_positions(am_), c.killed);
			else
				EXPECT_EQ(am_.handedOut, c.handedOutLater) << "killed entries are skipped";
		}
		commit();
	}
}

/* Restoring a marked position abandons the chain in progress: the next entry starts at its chain's root. */
TEST_F(IndexLayerTest, RestoringAPositionAbandonsTheChainInProgress)
{
	Relation	heap = table();
	Relation	idx = index({1}, {"c1"});

	(void) insert_row(heap, idx, 1, 10);
	ItemPointerData r2 = insert_row(heap, idx, 2, 20);

	(void) update_row(heap, update_row(heap, r2, 2, 21), 2, 22);
	(void) insert_row(heap, idx, 3, 30);

	begin();
	IndexScanDescriptor scan = index_beginscan(heap, idx, SnapshotAny, 0, 0);
	std::vector<int32> seen;
	auto		next = [&] {
		HeapTuple	tup = index_getnext(scan, ForwardScanDirection);

		seen.push_back(tup == nullptr ? -1 : column(tup, heap, 2));
	};

	index_rescan(scan, nullptr, 0, nullptr, 0);
	next();
	index_markpos(scan);
	next();
	EXPECT_TRUE(scan->continueHot);
	index_restrpos(scan);
	EXPECT_FALSE(scan->continueHot);
	for (int i = 0; i < 5; i++)
		next();
	EXPECT_EQ(seen, (std::vector<int32>{10, 20, 20, 21, 22, 30, -1}));
	index_endscan(scan);
	commit();
}

/*
 * A routine the method's row does not name is an error naming its column;
 * the cached routines are resolved once, bulk deletion and cleanup at every
 * call, and a missing can-return routine just answers false.
 */
TEST_F(IndexLayerTest, RoutinesAreLookedUpFromTheMethodRow)
{
	Relation	heap = table();
	Datum		value = Int32GetDatum(1);
	bool		isnull = false;
	ItemPointerData tid;
	IndexVacuumRequest request{};

	ItemPointerSet(&tid, 0, 1);

	struct Case
	{
		const char *column;
		Oid FormData_vq_am::*field;
		std::function<void(Relation)> run;
	};
	auto		scan_of = [&](Relation idx) { return index_beginscan(heap, idx, SnapshotNow, 0, 0); };
	auto		ready_scan = [&](Relation idx) {
		IndexScanDescriptor scan = scan_of(idx);

		index_rescan(scan, nullptr, 0, nullptr, 0);
		return scan;
	};
	const Case	cases[] = {
		{"aminsert", &FormData_vq_am::aminsert,
		 [&](Relation idx) { (void) index_insert(idx, &value, &isnull, &tid, heap, UNIQUE_CHECK_NONE); }},
		{"ambeginscan", &FormData_vq_am::ambeginscan, [&](Relation idx) { (void) scan_of(idx); }},
		{"amrescan", &FormData_vq_am::amrescan, [&](Relation idx) { (void) ready_scan(idx); }},
		{"amgettuple", &FormData_vq_am::amgettuple,
		 [&](Relation idx) { (void) index_getnext_tid(ready_scan(idx), ForwardScanDirection); }},
		{"amgetbitmap", &FormData_vq_am::amgetbitmap,
		 [&](Relation idx) { (void) index_getbitmap(ready_scan(idx), tbm_create(64 * 1024)); }},
		{"amendscan", &FormData_vq_am::amendscan, [&](Relation idx) { index_endscan(ready_scan(idx)); }},
		{"ammarkpos", &FormData_vq_am::ammarkpos, [&](Relation idx) { index_markpos(ready_scan(idx)); }},
		{"amrestrpos", &FormData_vq_am::amrestrpos, [&](Relation idx) { index_restrpos(ready_scan(idx)); }},
		{"ambulkdelete", &FormData_vq_am::ambulkdelete,
		 [&](Relation idx) {
			 request.index = idx;
			 (void) index_bulk_delete(&request, nullptr, [](ItemPointer, void *) { return false; }, nullptr);
		 }},
		{"amvacuumcleanup", &FormData_vq_am::amvacuumcleanup,
		 [&](Relation idx) {
			 request.index = idx;
			 (void) index_vacuum_cleanup(&request, nullptr);
		 }},
	};
	Oid			relid = kIndex + 10;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.column);
		Relation	idx = index({1}, {"c1"}, relid++, method_without(c.field, (std::string("no_") + c.column).c_str()));

		begin();
		CaughtError err = catch_error([&] { c.run(idx); });

		EXPECT_EQ(err.message, std::string("invalid ") + c.column + " regproc");
		abort();
	}

	Relation	idx = index({1}, {"c1"}, relid++);

	begin();
	EXPECT_TRUE(index_insert(idx, &value, &isnull, &tid, heap, UNIQUE_CHECK_NONE));
	idx->accessMethod->aminsert = InvalidOid;
	EXPECT_FALSE(catch_error([&] { (void) index_insert(idx, &value, &isnull, &tid, heap, UNIQUE_CHECK_NONE); }).raised)
		<< "resolved once, kept in the entry's cache";
	EXPECT_EQ(am_.calls[TestAmInsert], 2);

	request.index = idx;
	EXPECT_NE(index_vacuum_cleanup(&request, nullptr), nullptr);
	idx->accessMethod->amvacuumcleanup = InvalidOid;
	EXPECT_EQ(catch_error([&] { (void) index_vacuum_cleanup(&request, nullptr); }).message,
			  "invalid amvacuumcleanup regproc")
		<< "cleanup is looked up at every call";

	EXPECT_TRUE(index_can_return(idx));
	EXPECT_EQ(am_.calls[TestAmCanreturn], 1);
	commit();

	Relation	plain = index({1}, {"c1"}, relid++, method_without(&FormData_vq_am::amcanreturn, "no_amcanreturn"));

	begin();
	EXPECT_FALSE(index_can_return(plain));
	EXPECT_EQ(am_.calls[TestAmCanreturn], 1);
	commit();
}

/* Insertion hands the method the values, the locator and the mode, and returns its answer. */
TEST_F(IndexLayerTest, InsertPassesArgumentsAndAnswer)
{
	Relation	heap = table();
	Relation	idx = index({1}, {"c1"});
	const struct
	{
		UniqueCheckMode mode;
		bool		answer;
	} cases[] = {
		{UNIQUE_CHECK_NONE, true},
		{UNIQUE_CHECK_YES, true},
		{UNIQUE_CHECK_PARTIAL, false},
		{UNIQUE_CHECK_EXISTING, true},
	};
	int32		key = 100;

	begin();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.mode);
		Datum		value = Int32GetDatum(++key);
		bool		isnull = false;
		ItemPointerData tid;

		ItemPointerSet(&tid, 7, static_cast<OffsetNumber>(key - 100));
		EXPECT_EQ(index_insert(idx, &value, &isnull, &tid, heap, c.mode), c.answer);
		EXPECT_EQ(am_.lastMode, c.mode);
		ASSERT_FALSE(am_.entries.empty());
		EXPECT_TRUE(ItemPointerEquals(&am_.entries.back().tid, &tid));
		EXPECT_EQ(am_.entries.back().key, key);
	}
	commit();
}

/*
 * The index's statistics count every entry a scan returns, one by one or
 * into a bitmap, and every row fetched through it; a bitmap scan has no
 * table.
 */
TEST_F(IndexLayerTest, ScansCountReturnedEntriesAndFetchedRows)
{
	Relation	heap = table();
	Relation	idx = index({1}, {"c1"});
	TableStatus stats{};

	for (int32 k : {7, 8, 7, 7})
		(void) insert_row(heap, idx, k, k * 10);
	(void) delete_row(heap, am_.entries[3].tid);
	idx->statsInfo = &stats;

	begin();
	ScanKeyData key;

	ScanKeyInit(&key, 1, 3, 65, Int32GetDatum(7));

	IndexScanDescriptor scan = index_beginscan(heap, idx, GetTransactionSnapshot(), 1, 0);

	index_rescan(scan, &key, 1, nullptr, 0);
	EXPECT_EQ(scan_values(scan, heap), (std::vector<int32>{70, 70}));
	index_endscan(scan);
	EXPECT_EQ(stats.t_tuples_returned, 3) << "entries returned, the dead row's too";
	EXPECT_EQ(stats.t_tuples_fetched, 2) << "rows found";

	TIDBitmap  *bitmap = tbm_create(64 * 1024);

	scan = index_beginscan_bitmap(idx, GetTransactionSnapshot(), 1);
	EXPECT_EQ(scan->heapRelation, nullptr);
	index_rescan(scan, &key, 1, nullptr, 0);
	EXPECT_EQ(index_getbitmap(scan, bitmap), 2) << "the dead row's entry was killed by the first scan";
	EXPECT_FALSE(tbm_is_empty(bitmap));
	index_endscan(scan);
	EXPECT_EQ(stats.t_tuples_returned, 5);
	tbm_free(bitmap);
	idx->statsInfo = nullptr;
	commit();
}

/* Bulk deletion hands the method the callback and its state; cleanup gets the deletion's statistics. */
TEST_F(IndexLayerTest, BulkDeleteAndCleanupReachTheMethod)
{
	Relation	idx = index({1}, {"c1"});

	for (OffsetNumber off = 1; off <= 6; off++)
	{
		TestAmEntry e;

		ItemPointerSet(&e.tid, off % 2, off);
		am_.entries.push_back(e);
	}

	IndexVacuumRequest request{};
	BlockNumber doomed = 1;

	request.index = idx;
	begin();
	IndexVacuumStats *stats = index_bulk_delete(
		&request, nullptr,
		[](ItemPointer tid, void *state) { return ItemPointerGetBlockNumber(tid) == *static_cast<BlockNumber *>(state); },
		&doomed);

	ASSERT_NE(stats, nullptr);
	EXPECT_EQ(stats->tuplesRemoved, 3);
	EXPECT_EQ(am_.entries.size(), 3u);
	for (const TestAmEntry &e : am_.entries)
		EXPECT_EQ(ItemPointerGetBlockNumber(&e.tid), 0u);
	EXPECT_EQ(index_vacuum_cleanup(&request, stats), stats);
	EXPECT_EQ(stats->tupleCount, 3);
	commit();
}

/* Support procedures by column and number, resolved once in the index's memory context. */
TEST_F(IndexLayerTest, SupportProceduresByColumnAndNumber)
{
	/* Column 1's class has procedure 1 only, column 2's both. */
	Relation	idx = index({1, 2}, {"c1", "c2"}, kIndex, kTestAm,
							{opclass_with(9800, {kInt4CmpProc}), opclass_with(9810, {2000, 2001})});

	const struct
	{
		AttrNumber	column;
		uint16		number;
		Oid			expected;
	} cases[] = {{1, 1, kInt4CmpProc}, {1, 2, 0}, {2, 1, 2000}, {2, 2, 2001}};

	for (const auto &c : cases)
		EXPECT_EQ(index_getprocid(idx, c.column, c.number), c.expected) << c.column << "/" << c.number;

	FunctionLookupInfo *info = index_getprocinfo(idx, 1, 1);

	EXPECT_EQ(info, &idx->supportInfo[0]);
	EXPECT_EQ(info->fn_oid, kInt4CmpProc);
	EXPECT_EQ(info->fn_mcxt, idx->indexContext);
	EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(info, InvalidOid, Int32GetDatum(1), Int32GetDatum(2))), -1);
	EXPECT_EQ(index_getprocinfo(idx, 1, 1), info);
	EXPECT_EQ(catch_error([&] { (void) index_getprocinfo(idx, 1, 2); }).message,
			  "missing support function 2 for attribute 1 of index \"ti\"");
}

/* Only indexes open as indexes; closing drops the reference. */
TEST_F(IndexLayerTest, IndexOpenRefusesOtherRelations)
{
	Relation	heap = table();
	Relation	idx = index({1}, {"c1"});

	begin();
	CaughtError err = catch_error([&] { (void) index_open(RelationGetRelid(heap), AccessShareLock); });

	EXPECT_EQ(err.message, "\"t\" is not an index");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_WRONG_OBJECT_TYPE);
	abort();

	begin();
	int			refs = idx->refCount;
	Relation	opened = index_open(kIndex, AccessShareLock);

	EXPECT_EQ(opened, idx);
	EXPECT_EQ(idx->refCount, refs + 1);
	index_close(opened, AccessShareLock);
	EXPECT_EQ(idx->refCount, refs);
	commit();
}

/* A new descriptor: key arrays only for keys asked for, nothing current, killed entries skipped. */
TEST_F(IndexLayerTest, NewScanDescriptor)
{
	Relation	idx = index({1}, {"c1"});
	const struct
	{
		int			keys;
		int			orderKeys;
	} cases[] = {{0, 0}, {2, 0}, {0, 1}, {3, 2}};

	for (const auto &c : cases)
	{
		IndexScanDescriptor scan = RelationGetIndexScan(idx, c.keys, c.orderKeys);

		EXPECT_EQ(scan->keys != nullptr, c.keys > 0);
		EXPECT_EQ(scan->orderKeys != nullptr, c.orderKeys > 0);
		EXPECT_EQ(scan->snapshot, SnapshotNow);
		EXPECT_EQ(ItemPointerGetBlockNumber(&scan->heapTuple.t_self), InvalidBlockNumber);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&scan->heapTuple.t_self), 0);
		EXPECT_TRUE(scan->ignoreKilledTuples);
		EXPECT_FALSE(scan->startedDuringRecovery);
		IndexScanEnd(scan);
	}
}
