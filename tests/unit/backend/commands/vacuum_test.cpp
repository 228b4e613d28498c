/*
 * vacuum_test.cpp
 *	  VACUUM: the row-count estimate, the freeze cut-offs near wrap-around
 *	  and their caps, the cost-based nap, the dead-row array's size and the
 *	  truncation threshold as computed values; and, in a session of a copy
 *	  of the run's cluster, lazy vacuum of tables whose rows were deleted
 *	  (dead rows and their index entries gone, empty trailing pages given
 *	  back, statistics and horizons written in place) and a second run over
 *	  an all-visible table that reads no page.
 */
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include "maintenance_fixture.h"

#include <atomic>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/clog.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/slru.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_database.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "vq_test_catalog.h"

namespace
{

/* A relation entry with only the class row that the estimate reads. */
struct FakeRelation
{
	FormData_vq_class classRow{};
	RelationData rel{};

	FakeRelation(int32 relpages, float reltuples)
	{
		classRow.relpages = relpages;
		classRow.reltuples = reltuples;
		rel.classRow = &classRow;
	}
};

TEST(VacuumEstimates, RowCountMovesTheOldDensityByTheShareScanned)
{
	struct Case
	{
		const char *what;
		int32		old_pages;
		float		old_tuples;
		BlockNumber total;
		BlockNumber scanned;
		double		kept;
		double		expected;
	};
	const Case	cases[] = {
		{"every page scanned: the count seen", 10, 1000, 10, 10, 420, 420},
		{"more pages scanned than asked: the count seen", 10, 1000, 10, 12, 420, 420},
		{"no page scanned: the old count", 10, 1000, 20, 0, 0, 1000},
		{"no old pages: the density seen over the whole table", 0, 0, 100, 10, 505, 5050},
		{"half scanned: half way from 100 to 50 rows a page", 10, 1000, 10, 5, 250, 750},
		{"a quarter scanned", 3, 10, 4, 1, 1, 11},
		{"rounded down to the nearest row", 0, 0, 10, 3, 1, 3},
		{"rounded up to the nearest row", 0, 0, 10, 3, 2, 7},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		FakeRelation r(c.old_pages, c.old_tuples);

		EXPECT_EQ(vac_estimate_reltuples(&r.rel, false, c.total, c.scanned, c.kept), c.expected);
	}
}

TEST(VacuumEstimates, NapIsDelayTimesBalanceOverLimitCappedAtFourDelays)
{
	struct Case
	{
		int			delay;
		int			balance;
		int			limit;
		int			msec;
	};
	const Case	cases[] = {
		{10, 1000, 200, 40},	/* 50 by the formula, capped */
		{10, 300, 200, 15},
		{20, 200, 200, 20},
		{10, 399, 200, 19},		/* integer arithmetic */
		{100, 10000, 1, 400},	/* a product beyond 32 bits */
	};

	for (const Case &c : cases)
		EXPECT_EQ(vacuum_delay_msec(c.delay, c.balance, c.limit), c.msec)
			<< c.delay << " " << c.balance << " " << c.limit;
}

TEST(VacuumEstimates, DeadRowArrayIsBoundedByMemoryAndByWhatTheTableCanNeed)
{
	const int	saved = maintenance_work_mem;
	struct Case
	{
		const char *what;
		int			memory_kb;
		bool		has_index;
		BlockNumber blocks;
		int			capacity;
	};
	const Case	cases[] = {
		{"1024 kB and a large table", 1024, true, 1000000, 174762},
		{"a 2-page table with an index", 16384, true, 2, 582},
		{"an empty table still gets one page's worth", 16384, true, 0, 291},
		{"no index: one page's worth", 1024, false, 1000000, 291},
		{"the largest allocation", 2097151, true, 0xFFFFFFFE, 178956970},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		maintenance_work_mem = c.memory_kb;
		EXPECT_EQ(vq_lazy_dead_tid_capacity(c.has_index, c.blocks), c.capacity);
	}
	maintenance_work_mem = saved;
}

TEST(VacuumEstimates, TruncationNeedsAThousandPagesOrASixteenth)
{
	struct Case
	{
		BlockNumber pages;
		BlockNumber nonempty_end;
		bool		tried;
	};
	const Case	cases[] = {
		{20000, 20000 - 999, false},
		{20000, 20000 - 1000, true},
		{20000, 20000 - 1250, true},
		{100, 94, true},		/* 6 >= 100 / 16 */
		{100, 95, false},
		{100, 0, true},
		{0, 0, false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(vq_lazy_should_truncate(c.pages, c.nonempty_end), c.tried) << c.pages << " " << c.nonempty_end;
}

using VacuumSessionTest = VqMaintenanceTest;

/* What the reading session and the test tell each other. */
struct ReaderBoard
{
	std::atomic<int> holding;	/* the reader's snapshot is taken */
	std::atomic<int> vacuumed;	/* the test's VACUUM is done */
	std::atomic<int> before;	/* rows the reader saw before and after it */
	std::atomic<int> after;
};

ReaderBoard *
reader_board()
{
	return static_cast<ReaderBoard *>(multiproc_shared_area());
}

/* Rows of the table visible to the snapshot. */
int
count_rows(const char *table, Snapshot snapshot)
{
	Relation	rel = heap_open(RelnameGetRelid(table), AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	int			n = 0;

	while (heap_getnext(scan, ForwardScanDirection) != nullptr)
		n++;
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	return n;
}

/* argv: the table.  Counts its rows under one snapshot before and after the test's VACUUM. */
VQ_MULTIPROC_ROLE(vacuum_reader)
{
	vq_test_cluster_database(database_oid::template1);
	vq_test_become_session(database_oid::template1);
	vq_test_start_relation_cache(false);
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);

	static char path[] = "public";

	namespace_search_path = path;
	baseSearchPathValid = false;

	vq_test_start_command();

	Snapshot	snapshot = RegisterSnapshot(GetTransactionSnapshot());

	reader_board()->before = count_rows(argv[1], snapshot);
	reader_board()->holding = 1;
	CHILD_CHECK(poll_until([] { return reader_board()->vacuumed.load() != 0; }, 20000));
	reader_board()->after = count_rows(argv[1], snapshot);
	UnregisterSnapshot(snapshot);
	vq_test_commit_command();
	return 0;
}

class VacuumBesideReaderTest : public VqMaintenanceTest
{
protected:
	VacuumBesideReaderTest() { area_size_ = sizeof(ReaderBoard); }
};

TEST_F(VacuumSessionTest, RowsAllDeletedLeaveAnEmptyFile)
{
	run("CREATE TABLE vt (a int4, pad text)");

	/* About 100 pages of rows. */
	const std::vector<ItemPointerData> tids = insert_rows("vt", 0, 3000, 220);

	ASSERT_GE(blocks("vt"), 90u);
	delete_rows("vt", tids);
	run("VACUUM vt");

	EXPECT_EQ(blocks("vt"), 0u);
	const FormData_vq_class row = class_row("vt");

	EXPECT_EQ(row.relpages, 0);
	EXPECT_EQ(row.reltuples, 0);
	EXPECT_EQ(row.relallvisible, 0);
}

TEST_F(VacuumSessionTest, DeadRowsLeaveTheTableAndItsIndex)
{
	run("CREATE TABLE vt (a int4, pad text)");

	std::vector<ItemPointerData> tids = insert_rows("vt", 0, 1000, 20);

	run("CREATE INDEX vt_a ON vt (a)");

	std::vector<ItemPointerData> dead;
	std::vector<ItemPointerData> live;

	for (size_t i = 0; i < tids.size(); i++)
		(i % 2 == 0 ? dead : live).push_back(tids[i]);
	delete_rows("vt", dead);

	const BlockNumber before = blocks("vt");

	run("VACUUM vt");

	/* The live rows reach the last page, so nothing is truncated. */
	EXPECT_EQ(blocks("vt"), before);
	const FormData_vq_class table = class_row("vt");

	EXPECT_EQ(table.relpages, static_cast<int32>(before));
	EXPECT_EQ(table.reltuples, 500);
	EXPECT_EQ(table.relallvisible, static_cast<int32>(before));
	EXPECT_EQ(class_row("vt_a").reltuples, 500);

	vq_test_start_command();
	Relation	index = index_open(RelnameGetRelid("vt_a"), AccessShareLock);
	const VqBtreeCheck check = vq_test_btree_check(index, &live);

	EXPECT_TRUE(check.problems.empty()) << check.problems.front();
	index_close(index, AccessShareLock);
	vq_test_commit_command();

	/* The dead rows' line pointers are free again: new rows reuse them. */
	const std::vector<ItemPointerData> again = insert_rows("vt", 1000, 1001, 20);

	EXPECT_LT(ItemPointerGetBlockNumber(&again[0]), before);
}

TEST_F(VacuumSessionTest, ASecondVacuumOfAnAllVisibleTableReadsNoPage)
{
	run("CREATE TABLE vt (a int4, pad text)");
	(void) insert_rows("vt", 0, 2000, 220);
	run("VACUUM vt");

	const FormData_vq_class first = class_row("vt");

	ASSERT_GT(first.relpages, 40);
	ASSERT_EQ(first.relallvisible, first.relpages);

	/* A count that only a scan would change. */
	vq_test_start_command();
	Relation	rel = relation_open(RelnameGetRelid("vt"), AccessShareLock);

	vac_update_relstats(rel, static_cast<BlockNumber>(first.relpages), 12345, static_cast<BlockNumber>(first.relallvisible),
						false, InvalidTransactionId, InvalidMultiXactId, false);
	relation_close(rel, AccessShareLock);
	vq_test_commit_command();

	run("VACUUM vt");

	const FormData_vq_class second = class_row("vt");

	EXPECT_EQ(second.relpages, first.relpages);
	EXPECT_EQ(second.reltuples, 12345);

	/* A whole-table scan (FREEZE) reads every page and counts the rows again. */
	run("VACUUM FREEZE vt");
	EXPECT_EQ(class_row("vt").reltuples, 2000);
}

TEST_F(VacuumSessionTest, RelfrozenxidMovesOnlyAfterAWholeTableScanAndNeverBackwards)
{
	run("CREATE TABLE vt (a int4, pad text)");
	(void) insert_rows("vt", 0, 100, 20);

	const TransactionId created = class_row("vt").relfrozenxid;

	/* The first run sets the map bits; the second reads no page and so proves nothing frozen. */
	run("VACUUM vt");
	run("VACUUM vt");
	EXPECT_EQ(class_row("vt").relfrozenxid, created) << "a partial scan moved it";

	run("VACUUM FREEZE vt");

	const TransactionId frozen = class_row("vt").relfrozenxid;

	EXPECT_TRUE(TransactionIdPrecedes(created, frozen)) << created << " " << frozen;

	/* Older values are refused; a value from the future is corrected. */
	struct Case
	{
		const char *what;
		TransactionId stored;
		TransactionId offered;
		TransactionId expected;
	};
	const TransactionId next = ReadNewTransactionId();
	const Case	cases[] = {
		{"an older value", frozen, frozen - 10, frozen},
		{"a newer value", frozen - 10, frozen, frozen},
		{"a stored value in the future", next + 1000, frozen, frozen},
		{"not a normal id", frozen, FrozenTransactionId, frozen},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		Relation	rel = relation_open(RelnameGetRelid("vt"), AccessShareLock);
		HeapTuple	tup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(rel)));

		const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tup))->relfrozenxid = c.stored;

		Relation	vq_class = relation_open(relation_oid::vq_class, RowExclusiveLock);

		heap_inplace_update(vq_class, tup);
		relation_close(vq_class, RowExclusiveLock);
		CommandCounterIncrement();
		vac_update_relstats(rel, 1, 100, 1, false, c.offered, InvalidMultiXactId, false);
		relation_close(rel, AccessShareLock);
		vq_test_commit_command();
		EXPECT_EQ(class_row("vt").relfrozenxid, c.expected);
	}
}

TEST_F(VacuumSessionTest, FreezingTheDatabaseMovesDatfrozenxidAndRemovesOldCommitLog)
{
	/* The next transaction id moved two commit-log segments on, to the start of a page. */
	constexpr TransactionId kXidsPerSegment = CLOG_XACTS_PER_PAGE * SLRU_PAGES_PER_SEGMENT;
	const TransactionId next = 2 * kXidsPerSegment;

	ShmemVariableCache->nextXid = next;
	ShmemVariableCache->latestCompletedXid = next - 1;

	const std::string first_segment = std::string(DataDir) + "/vq_clog/0000";

	vq_test_start_command();
	const TransactionId before =
		vq_row_fixed_part<FormData_vq_database>(SearchSysCacheCopy(DatabaseByOid,
																   ObjectIdGetDatum(database_oid::template1)))
			->datfrozenxid;
	vq_test_commit_command();
	ASSERT_EQ(access(first_segment.c_str(), F_OK), 0) << "the cluster's first segment";
	ASSERT_TRUE(TransactionIdPrecedes(before, kXidsPerSegment));

	/*
	 * The cluster's other databases (template0, vortaq) count as frozen at
	 * the new next id, so that only template1 holds the old ids back.
	 */
	vq_test_start_command();
	Relation	vq_database = relation_open(relation_oid::vq_database, RowExclusiveLock);

	for (const char *name : {"template0", "vortaq"})
	{
		HeapTuple	tup = SearchSysCacheCopy(DatabaseByOid, ObjectIdGetDatum(get_database_oid(name, false)));

		ASSERT_NE(tup, nullptr) << name;
		const_cast<FormData_vq_database *>(vq_row_fixed_part<FormData_vq_database>(tup))->datfrozenxid = next;
		heap_inplace_update(vq_database, tup);
	}
	relation_close(vq_database, RowExclusiveLock);
	vq_test_commit_command();

	run("VACUUM FREEZE");

	vq_test_start_command();
	const TransactionId after =
		vq_row_fixed_part<FormData_vq_database>(SearchSysCacheCopy(DatabaseByOid,
																   ObjectIdGetDatum(database_oid::template1)))
			->datfrozenxid;
	vq_test_commit_command();

	EXPECT_FALSE(TransactionIdPrecedes(after, next)) << before << " -> " << after;
	EXPECT_NE(access(first_segment.c_str(), F_OK), 0) << "segment 0000 is still there";
	EXPECT_EQ(ShmemVariableCache->oldestXid, after);
}

TEST_F(VacuumSessionTest, FreezeLimitsNearWrapAroundAndTheirCaps)
{
	const int	saved_min = vacuum_freeze_min_age;
	const int	saved_table = vacuum_freeze_table_age;
	const int	saved_max = autovacuum_freeze_max_age;
	const TransactionId saved_latest = ShmemVariableCache->latestCompletedXid;

	struct Case
	{
		const char *what;
		TransactionId next;		/* the oldest xmin is next - lag */
		TransactionId lag;
		int			min_age;	/* the command's; -1: the setting 50000000 */
		int			table_age;	/* the command's; -1: the setting 150000000 */
		TransactionId limit;
		TransactionId full_scan;
	};
	const Case	cases[] = {
		{"both ages capped: half and 95% of autovacuum_freeze_max_age", 5000000, 0, -1, -1, 5000000 - 100000,
		 5000000 - 190000},
		{"the ages given", 5000000, 0, 1000, 2000, 5000000 - 1000, 5000000 - 2000},
		{"an oldest xmin older than the maximum age: the xmin itself", 1300000, 299999, -1, -1, 1000001,
		 1300000 - 190000},
		{"just past wrap-around: the limits wrap too", 100, 0, 1000, 2000, 100u - 1000u, 100u - 2000u},
		{"below the first normal id: the first normal id", 1000, 0, 998, 999, FirstNormalTransactionId,
		 FirstNormalTransactionId},
	};

	vacuum_freeze_min_age = 50000000;
	vacuum_freeze_table_age = 150000000;
	autovacuum_freeze_max_age = 200000;
	vq_test_start_command();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ShmemVariableCache->nextXid = c.next;
		ShmemVariableCache->latestCompletedXid = c.next - c.lag - 1;

		TransactionId oldest;
		TransactionId limit;
		TransactionId full;
		MultiXactId mcut;
		MultiXactId mfull;

		vacuum_set_xid_limits(c.min_age, c.table_age, -1, -1, false, &oldest, &limit, &full, &mcut, &mfull);
		EXPECT_EQ(oldest, c.next - c.lag);
		EXPECT_EQ(limit, c.limit);
		EXPECT_EQ(full, c.full_scan);
		EXPECT_NE(mcut, InvalidMultiXactId);
		EXPECT_NE(mfull, InvalidMultiXactId);
	}
	ShmemVariableCache->nextXid = savedNextXid_;
	ShmemVariableCache->latestCompletedXid = saved_latest;
	vq_test_commit_command();
	vacuum_freeze_min_age = saved_min;
	vacuum_freeze_table_age = saved_table;
	autovacuum_freeze_max_age = saved_max;
}

TEST_F(VacuumBesideReaderTest, RowsAnOpenTransactionCanSeeStay)
{
	run("CREATE TABLE vt (a int4, pad text)");

	const std::vector<ItemPointerData> tids = insert_rows("vt", 0, 500, 200);
	const int	reader = StartRole("vacuum_reader", {"vt"});

	ASSERT_TRUE(poll_until([] { return reader_board()->holding.load() != 0; }, 20000));
	delete_rows("vt", tids);
	run("VACUUM vt");

	/* Deleted, but still visible to the reader: kept, so the file keeps its pages. */
	const BlockNumber kept = blocks("vt");

	EXPECT_GT(kept, 0u);
	reader_board()->vacuumed = 1;
	EXPECT_EQ(WaitOne(reader).exit_code, 0);
	EXPECT_EQ(reader_board()->before.load(), 500);
	EXPECT_EQ(reader_board()->after.load(), 500);

	/* Once the reader is gone they go. */
	run("VACUUM vt");
	EXPECT_EQ(blocks("vt"), 0u);
}

}							/* namespace */
