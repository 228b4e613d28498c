/*
 * Tests of the heap's read side: opening relations by OID and by name,
 * sequential scans in both directions with re-fetch, keys, mark and
 * restore, synchronised start points of large tables (within a process
 * and across processes), fetching one row version, searching a HOT chain
 * and following an update chain.
 *
 * The tables are catalog rows of the test cluster, opened through the
 * relation cache.  Rows are placed on the pages directly, with the
 * transaction fields each case needs; the visibility rules read a
 * described set of transactions.
 */
#include "vq_test.h"
#include "multiproc.h"
#include "heap_cluster_support.h"
#include "vq_test_cluster.h"
#include "vq_test_wal.h"
#include "../transam/wal_buffer_support.h"
#include "../../utils/time/time_test_support.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/skey.h"
#include "access/syncscan.h"
#include "access/transam.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/errcodes.h"
#include "utils/snapmgr.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr Oid kDb = kVqClusterDb;
constexpr Oid kTable = 16384;	/* "t", one int4 column */
constexpr RegProcedure kInt4Eq = 65;
constexpr StrategyNumber kEqualStrategy = 3;
constexpr int kNull = INT_MIN;	/* a row whose column is null */

/* Transactions of the rows. */
constexpr TransactionId kOld = 100;		/* committed */
constexpr TransactionId kAborted = 101;
constexpr TransactionId kRunning = 102;
constexpr TransactionId kDeleter = 103; /* committed */
constexpr TransactionId kUpdater2 = 104;	/* committed */
constexpr TransactionId kRecent = 160;	/* committed, after the oldest snapshot's xmin */

/* What a row placed on a page looks like. */
struct RowSpec
{
	int			value = 0;
	TransactionId xmin = kOld;
	TransactionId xmax = InvalidTransactionId;
	uint16		infomask = 0;	/* besides xmax invalid when xmax is 0 */
	uint16		infomask2 = 0;
	OffsetNumber next = InvalidOffsetNumber;	/* ctid offset on the same page, 0: itself */
	BlockNumber next_block = InvalidBlockNumber;	/* ctid block when next is set, default the same */
	Oid			oid = InvalidOid;	/* the row's OID, in a table with OIDs */
};

/*
 * argv: table OID, rows.  Scans the table (one row a block) forward that
 * many rows and ends, leaving its last report in the shared list.
 */
VQ_MULTIPROC_ROLE(scan_some_rows)
{
	CHILD_CHECK(argc == 3);
	/* A session whose relation cache starts from the catalogs on disk. */
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb, false);
	vq_test_start_relation_cache(false);
	MyProc->lxid = 1;
	synchronize_seqscans = true;	/* its default; this process reads no settings */

	Relation	rel = vq_heap_child_relation(static_cast<Oid>(std::stoul(argv[1])));
	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotAny, 0, nullptr);

	CHILD_CHECK(scan->rs_syncscan);
	for (int i = 0; i < std::stoi(argv[2]); i++)
	{
		HeapTuple	t = heap_getnext(scan, ForwardScanDirection);

		CHILD_CHECK(t != nullptr);
		CHILD_CHECK(ItemPointerGetBlockNumber(&t->t_self) == static_cast<BlockNumber>(i));
	}
	heap_endscan(scan);
	RelationClose(rel);
	return 0;
}

/* What a table of the opening cases is. */
struct TableSpec
{
	Oid			relid;
	const char *name;
	char		kind = RELKIND_RELATION;
	char		persistence = RELPERSISTENCE_PERMANENT;
};

/*
 * A session of the test cluster with table "t" written as catalog rows and
 * held open; the rows on its pages are judged against described
 * transactions, the catalogs' rows against the real ones.
 */
class HeapScanTest : public VqClusterSessionTest
{
protected:
	HeapScanTest() { settings_.shared_buffers = 64; } /* a quarter of the pool is 16 blocks */

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		saved_recent_global_xmin_ = RecentGlobalXmin;
		saved_sync_ = synchronize_seqscans;
		rel_ = make_table({.relid = kTable, .name = "t"});
		ASSERT_NE(rel_, nullptr);
		fake_ = std::make_unique<FakeTransactions>();
		MyProc->lxid = 1;
		RecentGlobalXmin = 150;
		synchronize_seqscans = true;
		MyXactAccessedTempRel = false;

		fake_->committed = {kOld, kDeleter, kUpdater2, kRecent};
		fake_->running = {kRunning};
		running_xids_[0] = kRunning;
		mvcc_.visibility_routine = HeapTupleSatisfiesMVCC;
		mvcc_.xmin = kRunning;
		mvcc_.xmax = 200;
		mvcc_.xip = running_xids_;
		mvcc_.xcnt = 1;
	}
	void TearDown() override
	{
		fake_.reset();
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation r : tables_)
			RelationClose(r);
		tables_.clear();
		rel_ = nullptr;
		synchronize_seqscans = saved_sync_;
		RecentGlobalXmin = saved_recent_global_xmin_;
		MyXactAccessedTempRel = false;
		VqClusterSessionTest::TearDown();
	}

	/*
	 * Outside any transaction: the relation's catalog rows (a main fork for
	 * permanent tables and indexes only) and a reference to its entry, held
	 * until TearDown; an index is a B-tree on c1 of "t".  Judged by the real
	 * transaction status.
	 */
	Relation make_table(const TableSpec &spec)
	{
		VqRealTransactionStatus real;
		Relation	r;

		if (spec.kind == RELKIND_INDEX)
		{
			begin();
			vq_test_catalog_add_index({.relid = spec.relid, .name = spec.name, .table = kTable, .keys = {1}});
			commit();
			r = vq_heap_cluster_relation(spec.relid);
		}
		else
			r = vq_heap_cluster_table({.relid = spec.relid, .name = spec.name,
									   .columns = {{"c1", type_oid::int4}}, .persistence = spec.persistence,
									   .kind = spec.kind,
									   .create_storage = spec.kind == RELKIND_RELATION &&
									   spec.persistence != RELPERSISTENCE_TEMP});
		MyProc->lxid = 1;
		EXPECT_NE(r, nullptr) << spec.relid;
		if (r != nullptr)
			tables_.push_back(r);
		return r;
	}

	/* Extends the main fork of rel to nblocks empty pages. */
	void add_pages(Relation rel, BlockNumber nblocks)
	{
		alignas(8) char page[BLCKSZ];

		RelationOpenSmgr(rel);
		for (BlockNumber b = smgrnblocks(rel->storage, MAIN_FORKNUM); b < nblocks; b++)
		{
			memset(page, 0, sizeof page);
			PageInit(page, BLCKSZ, 0);
			PageSetChecksumInplace(page, b);
			smgrextend(rel->storage, MAIN_FORKNUM, b, page, false);
		}
	}

	/* Places a row on block blk (which must exist) and returns its offset. */
	OffsetNumber put_row(Relation rel, BlockNumber blk, const RowSpec &row)
	{
		Datum		values[1] = {Int32GetDatum(row.value)};
		bool		nulls[1] = {row.value == kNull};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
		HeapTupleHeader h = tup->t_data;

		heap_set_xmin(h, row.xmin);
		heap_set_xmax(h, row.xmax);
		if (RelationGetDescr(rel)->tdhasoid)
			HeapTupleHeaderSetOid(h, row.oid);
		h->t_infomask |= row.infomask;
		if (row.xmax == InvalidTransactionId)
			h->t_infomask |= HEAP_XMAX_INVALID;
		h->t_infomask2 |= row.infomask2;

		Buffer		buf = ReadBuffer(rel, blk);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		Page		page = BufferGetPage(buf);
		OffsetNumber off = PageAddItem(page, h, tup->t_len, InvalidOffsetNumber, false, true);
		HeapTupleHeader stored = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off)));

		if (row.next != InvalidOffsetNumber)
			ItemPointerSet(&stored->t_ctid, row.next_block == InvalidBlockNumber ? blk : row.next_block, row.next);
		else
			ItemPointerSet(&stored->t_ctid, blk, off);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
		heap_freetuple(tup);
		return off;
	}

	/* Makes line pointer off of block blk dead, or a redirect to `to`. */
	void set_line_pointer(Relation rel, BlockNumber blk, OffsetNumber off, OffsetNumber to = InvalidOffsetNumber)
	{
		Buffer		buf = ReadBuffer(rel, blk);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		ItemId		lp = PageGetItemId(BufferGetPage(buf), off);

		if (to == InvalidOffsetNumber)
			ItemIdSetDead(lp);
		else
			ItemIdSetRedirect(lp, to);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	int value_of(HeapTuple tuple, Relation rel = nullptr)
	{
		bool		isnull;
		Datum		d = heap_getattr(tuple, 1, RelationGetDescr(rel ? rel : rel_), &isnull);

		return isnull ? kNull : DatumGetInt32(d);
	}

	/*
	 * The standard table: block 0 holds 1, 2, a dead pointer, 3 (inserted by
	 * an aborted transaction) and 4 (by a running one); block 1 is empty;
	 * block 2 holds 5 (deleted by a committed transaction), 6 and a null.
	 */
	void fill_standard_table()
	{
		add_pages(rel_, 3);
		put_row(rel_, 0, {.value = 1});
		put_row(rel_, 0, {.value = 2});
		OffsetNumber gone = put_row(rel_, 0, {.value = 9});

		set_line_pointer(rel_, 0, gone);
		put_row(rel_, 0, {.value = 3, .xmin = kAborted});
		put_row(rel_, 0, {.value = 4, .xmin = kRunning});
		put_row(rel_, 2, {.value = 5, .xmax = kDeleter});
		put_row(rel_, 2, {.value = 6});
		put_row(rel_, 2, {.value = kNull});
	}

	/*
	 * Runs a script of steps on the scan: F forward, B backward, N no
	 * movement (each records the value returned, 0 for none), M mark,
	 * R restore.
	 */
	std::vector<int> run(HeapScanDescriptor scan, const std::string &script)
	{
		std::vector<int> got;

		for (char c : script)
		{
			if (c == 'M')
				heap_markpos(scan);
			else if (c == 'R')
				heap_restrpos(scan);
			else
			{
				ScanDirection dir = c == 'F' ? ForwardScanDirection :
					c == 'B' ? BackwardScanDirection : NoMovementScanDirection;
				HeapTuple	t = heap_getnext(scan, dir);

				got.push_back(t ? value_of(t, scan->rs_rd) : 0);
			}
		}
		return got;
	}

	/* Whether this process holds a lock of mode on the relation. */
	bool holds_lock(Oid relid, LOCKMODE mode)
	{
		LockTag		tag;

		SET_LOCKTAG_RELATION(tag, kDb, relid);
		LockAcquireResult r = LockAcquire(&tag, mode, false, true);

		if (r != LOCKACQUIRE_NOT_AVAIL)
			LockRelease(&tag, mode, false);
		return r == LOCKACQUIRE_ALREADY_HELD;
	}

	std::unique_ptr<FakeTransactions> fake_;
	TransactionId running_xids_[1] = {};
	SnapshotData mvcc_ = {};
	Relation	rel_ = nullptr;
	std::vector<Relation> tables_;
	TransactionId saved_recent_global_xmin_ = 0;
	bool		saved_sync_ = true;
};

}								/* namespace */

TEST_F(HeapScanTest, OpeningChecksExistenceAndKind)
{
	/* try_relation_open asks the catalog cache for each one's class row. */
	make_table({.relid = 16390, .name = "ix", .kind = RELKIND_INDEX});
	make_table({.relid = 16391, .name = "ct", .kind = RELKIND_COMPOSITE_TYPE});
	make_table({.relid = 16392, .name = "v", .kind = RELKIND_VIEW});
	make_table({.relid = 16393, .name = "tmp", .persistence = RELPERSISTENCE_TEMP});

	/* The catalogs are read in each case's transaction; the rows of "t" play no part. */
	VqRealTransactionStatus real;

	enum Opener
	{
		RelOpen, HeapOpen, TryOpen, RelOpenRv, HeapOpenRv, HeapOpenRvMissingOk
	};
	struct Case
	{
		Opener		opener;
		Oid			relid;
		const char *name;
		const char *error;		/* null: opens (or is null when opened is false) */
		int			sqlerrcode;
		bool		opened;
		bool		temp;
	};
	const Case	cases[] = {
		{RelOpen, 16384, nullptr, nullptr, 0, true, false},
		{HeapOpen, 16384, nullptr, nullptr, 0, true, false},
		{RelOpen, 16390, nullptr, nullptr, 0, true, false},
		{HeapOpen, 16392, nullptr, nullptr, 0, true, false},
		{HeapOpen, 16393, nullptr, nullptr, 0, true, true},
		{HeapOpen, 16390, nullptr, "\"ix\" is an index", ERRCODE_WRONG_OBJECT_TYPE, false, false},
		{HeapOpen, 16391, nullptr, "\"ct\" is a composite type", ERRCODE_WRONG_OBJECT_TYPE, false, false},
		{RelOpen, 99999, nullptr, "could not open relation with OID 99999", ERRCODE_INTERNAL_ERROR, false, false},
		{TryOpen, 99999, nullptr, nullptr, 0, false, false},
		{TryOpen, 16384, nullptr, nullptr, 0, true, false},
		{RelOpenRv, 16384, "t", nullptr, 0, true, false},
		{HeapOpenRv, 16390, "ix", "\"ix\" is an index", ERRCODE_WRONG_OBJECT_TYPE, false, false},
		{HeapOpenRvMissingOk, 0, "nosuch", nullptr, 0, false, false},
		{RelOpenRv, 0, "nosuch", "relation \"nosuch\" does not exist", ERRCODE_UNDEFINED_TABLE, false, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.opener) + " " + std::to_string(c.relid));
		begin();
		Relation	known = c.relid != 0 ? RelationIdGetRelation(c.relid) : nullptr;
		int			refs = 0;

		if (known != nullptr)
		{
			RelationClose(known);
			refs = known->refCount;
		}
		MyXactAccessedTempRel = false;

		Relation	got = nullptr;
		RangeVar   *rv = c.name ? makeRangeVar(nullptr, const_cast<char *>(c.name), -1) : nullptr;
		CaughtError e = catch_error([&] {
			switch (c.opener)
			{
				case RelOpen: got = relation_open(c.relid, AccessShareLock); break;
				case HeapOpen: got = heap_open(c.relid, AccessShareLock); break;
				case TryOpen: got = try_relation_open(c.relid, AccessShareLock); break;
				case RelOpenRv: got = relation_openrv(rv, AccessShareLock); break;
				case HeapOpenRv: got = heap_openrv(rv, AccessShareLock); break;
				case HeapOpenRvMissingOk: got = heap_openrv_extended(rv, AccessShareLock, true); break;
			}
		});

		if (c.error != nullptr)
		{
			EXPECT_TRUE(e.raised);
			EXPECT_EQ(e.message, c.error);
			EXPECT_EQ(e.sqlerrcode, c.sqlerrcode);
			/* The error's clean-up gives back what the opening took. */
			abort();
			if (known != nullptr)
			{
				EXPECT_EQ(known->refCount, refs);
			}
			continue;
		}
		ASSERT_FALSE(e.raised) << e.message;
		EXPECT_EQ(got != nullptr, c.opened);
		EXPECT_EQ(MyXactAccessedTempRel, c.temp);
		if (got == nullptr)
		{
			/* A missing relation keeps no lock. */
			EXPECT_FALSE(holds_lock(c.relid, AccessShareLock));
			commit();
			continue;
		}
		EXPECT_EQ(got, known);
		EXPECT_EQ(got->refCount, refs + 1);
		EXPECT_TRUE(holds_lock(c.relid, AccessShareLock));
		relation_close(got, AccessShareLock);
		EXPECT_EQ(got->refCount, refs);
		EXPECT_FALSE(holds_lock(c.relid, AccessShareLock));
		commit();
	}

	/* Closing without a mode keeps the lock for the transaction. */
	begin();
	Relation	r = relation_open(kTable, RowExclusiveLock);

	relation_close(r, NoLock);
	EXPECT_TRUE(holds_lock(kTable, RowExclusiveLock));
	commit();
	EXPECT_FALSE(holds_lock(kTable, RowExclusiveLock)) << "until the transaction's end";
}

TEST_F(HeapScanTest, StepsVisitVisibleRowsInBothDirectionsAndRestoreMarks)
{
	fill_standard_table();

	struct Case
	{
		const char *snapshot;
		const char *script;
		std::vector<int> expected;
	};
	const Case	cases[] = {
		/* Page at a time (MVCC): 3, 4 and 5 are invisible, the null row is visible. */
		{"mvcc", "FFFFF", {1, 2, 6, kNull, 0}},
		{"mvcc", "FFFFFF", {1, 2, 6, kNull, 0, 1}},	/* after the end, a new run */
		{"mvcc", "BBBBB", {kNull, 6, 2, 1, 0}},
		{"mvcc", "FFFB", {1, 2, 6, 2}},			/* back over the empty block */
		{"mvcc", "FFNN", {1, 2, 2, 2}},
		{"mvcc", "N", {0}},
		{"mvcc", "FFMFRFRB", {1, 2, 6, 6, 1}},
		{"mvcc", "MRF", {1}},						/* a mark before the start restores nothing */
		{"mvcc", "FFFMFFRN", {1, 2, 6, kNull, 0, 6}},	/* restore after the run ended */
		/* Tuple at a time. */
		{"any", "FFFFFFFF", {1, 2, 3, 4, 5, 6, kNull, 0}},
		{"any", "BBBB", {kNull, 6, 5, 4}},
		{"any", "FFFFFBB", {1, 2, 3, 4, 5, 4, 3}},
		{"any", "FFMFFRFRB", {1, 2, 3, 4, 3, 1}},
		{"any", "FFFFFNB", {1, 2, 3, 4, 5, 5, 4}},
		{"self", "FFFFF", {1, 2, 6, kNull, 0}},
		{"self", "BB", {kNull, 6}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.snapshot) + " " + c.script);
		Snapshot	snap = std::string(c.snapshot) == "mvcc" ? &mvcc_ :
			std::string(c.snapshot) == "any" ? SnapshotAny : SnapshotSelf;
		HeapScanDescriptor scan = heap_beginscan(rel_, snap, 0, nullptr);

		EXPECT_EQ(scan->rs_pageatatime, snap == &mvcc_);
		EXPECT_EQ(run(scan, c.script), c.expected);
		heap_endscan(scan);
	}

	/* Running off the end drops the pin and starts over. */
	HeapScanDescriptor scan = heap_beginscan(rel_, &mvcc_, 0, nullptr);

	run(scan, "FFFF");
	EXPECT_NE(scan->rs_cbuf, InvalidBuffer);
	run(scan, "F");
	EXPECT_EQ(scan->rs_cbuf, InvalidBuffer);
	EXPECT_EQ(scan->rs_cblock, InvalidBlockNumber);
	EXPECT_FALSE(scan->rs_inited);
	heap_endscan(scan);

	/* An empty table ends at once in either direction. */
	Relation	empty = make_table({.relid = 16395, .name = "e"});

	ASSERT_NE(empty, nullptr);

	scan = heap_beginscan(empty, &mvcc_, 0, nullptr);
	EXPECT_EQ(run(scan, "FB"), (std::vector<int>{0, 0}));
	heap_endscan(scan);
}

TEST_F(HeapScanTest, AllVisiblePagesSkipTheCheckUnlessTheSnapshotIsFromRecovery)
{
	fill_standard_table();
	/* Block 0 claims every row visible, even those the rules would refuse. */
	Buffer		buf = ReadBuffer(rel_, 0);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	reinterpret_cast<PageHeader>(BufferGetPage(buf))->pd_flags |= PD_ALL_VISIBLE;
	MarkBufferDirty(buf);
	UnlockReleaseBuffer(buf);

	struct Case
	{
		bool		in_recovery;
		std::vector<int> expected;
	};
	const Case	cases[] = {
		{false, {1, 2, 3, 4, 6, kNull}},
		{true, {1, 2, 6, kNull}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.in_recovery);
		mvcc_.taken_in_recovery = c.in_recovery;
		HeapScanDescriptor scan = heap_beginscan(rel_, &mvcc_, 0, nullptr);

		std::vector<int> got;

		for (HeapTuple t; (t = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
			got.push_back(value_of(t));
		EXPECT_EQ(got, c.expected);
		heap_endscan(scan);
	}
}

/*
 * A page that is not all-visible: a row hinted committed and never deleted,
 * inserted before every transaction the snapshot counts as running, is
 * visible without the rules; a hinted row that is deleted, or inserted by a
 * transaction the snapshot counts as running or that began after it, is
 * judged by them and is not.
 */
TEST_F(HeapScanTest, SettledRowsAreVisibleAndOtherHintedRowsAreJudged)
{
	add_pages(rel_, 1);

	struct Case
	{
		RowSpec		row;
		bool		settled;
	};
	const Case	cases[] = {
		{{.value = 11, .infomask = HEAP_XMIN_COMMITTED}, true},
		{{.value = 12, .xmin = kRunning, .infomask = HEAP_XMIN_COMMITTED}, false},
		{{.value = 13, .xmax = kDeleter, .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED}, false},
		{{.value = 14, .xmin = 250, .infomask = HEAP_XMIN_COMMITTED}, false},
		{{.value = 15, .xmin = kRecent, .infomask = HEAP_XMIN_COMMITTED}, false},
	};

	for (const Case &c : cases)
		put_row(rel_, 0, c.row);

	/* Which rows the test calls settled. */
	Buffer		buf = ReadBuffer(rel_, 0);
	Page		page = BufferGetPage(buf);

	for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page); off++)
	{
		const auto *tuple = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off)));

		EXPECT_EQ(HeapTupleIsSettledForMVCC(tuple, &mvcc_), cases[off - 1].settled) << cases[off - 1].row.value;
	}
	ReleaseBuffer(buf);

	/* The scan shows the settled row and, by the rules, the one inserted after the snapshot's xmin. */
	HeapScanDescriptor scan = heap_beginscan(rel_, &mvcc_, 0, nullptr);

	ASSERT_TRUE(scan->rs_pageatatime);
	EXPECT_EQ(run(scan, "FFF"), (std::vector<int>{11, 15, 0}));
	heap_endscan(scan);
}

TEST_F(HeapScanTest, KeysFilterRowsAndRescanReplacesThem)
{
	fill_standard_table();

	struct Case
	{
		const char *snapshot;
		int			argument;
		bool		null_argument;
		std::vector<int> expected;
	};
	const Case	cases[] = {
		{"mvcc", 2, false, {2}},
		{"mvcc", 5, false, {}},		/* invisible rows never reach the key */
		{"any", 5, false, {5}},
		{"any", 6, false, {6}},
		{"mvcc", 6, true, {}},			/* a null argument matches nothing, not even the null row */
		{"any", 6, true, {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.snapshot) + " " + std::to_string(c.argument));
		ScanKeyData key;

		ScanKeyInit(&key, 1, kEqualStrategy, kInt4Eq, Int32GetDatum(c.argument));
		if (c.null_argument)
			key.sk_flags |= SK_ISNULL;

		HeapScanDescriptor scan = heap_beginscan(rel_, std::string(c.snapshot) == "mvcc" ? &mvcc_ : SnapshotAny,
												 1, &key);
		std::vector<int> got;

		for (HeapTuple t; (t = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
			got.push_back(value_of(t));
		EXPECT_EQ(got, c.expected);

		/* The caller's key was copied: changing it does not change the scan until a rescan. */
		key.sk_argument = Int32GetDatum(1);
		key.sk_flags = 0;
		EXPECT_EQ(run(scan, "F"), (c.expected.empty() ? std::vector<int>{0} : std::vector<int>{c.expected[0]}));
		heap_rescan(scan, &key);
		EXPECT_EQ(run(scan, "FF"), (std::vector<int>{1, 0}));
		heap_rescan(scan, nullptr);
		EXPECT_EQ(run(scan, "F"), (std::vector<int>{1}));
		heap_endscan(scan);
	}
}

TEST_F(HeapScanTest, ScansCountThemselvesAndTheirRows)
{
	fill_standard_table();
	Relation	r = relation_open(rel_->relId, AccessShareLock);

	ASSERT_NE(r->statsInfo, nullptr);
	TableStatus before = *r->statsInfo;
	HeapScanDescriptor scan = heap_beginscan(r, &mvcc_, 0, nullptr);

	run(scan, "FFFFF");
	heap_rescan(scan, nullptr);
	run(scan, "F");
	heap_endscan(scan);
	scan = heap_beginscan_bm(r, &mvcc_, 0, nullptr);
	EXPECT_EQ(scan->rs_strategy, nullptr);
	run(scan, "FF");
	heap_endscan(scan);

	EXPECT_EQ(r->statsInfo->t_numscans - before.t_numscans, 2);		/* begin and rescan, not the bitmap scan */
	EXPECT_EQ(r->statsInfo->t_tuples_returned - before.t_tuples_returned, 4 + 1 + 2);
	relation_close(r, AccessShareLock);
}

TEST_F(HeapScanTest, LargeTableScanStartsWhereAnotherScanIs)
{
	constexpr BlockNumber kBlocks = 40;

	add_pages(rel_, kBlocks);
	for (BlockNumber b = 0; b < kBlocks; b++)
		put_row(rel_, b, {.value = static_cast<int>(b)});

	/* A first scan moves 34 blocks in, reporting blocks 16 and 32. */
	HeapScanDescriptor first = heap_beginscan(rel_, &mvcc_, 0, nullptr);

	EXPECT_TRUE(first->rs_syncscan);
	EXPECT_NE(first->rs_strategy, nullptr);
	for (int i = 0; i < 34; i++)
		ASSERT_NE(heap_getnext(first, ForwardScanDirection), nullptr);

	/* A second starts at 32, wraps, and sees every row once. */
	HeapScanDescriptor second = heap_beginscan(rel_, &mvcc_, 0, nullptr);
	std::vector<int> got;

	for (HeapTuple t; (t = heap_getnext(second, ForwardScanDirection)) != nullptr;)
		got.push_back(value_of(t));
	ASSERT_EQ(got.size(), kBlocks);
	for (BlockNumber i = 0; i < kBlocks; i++)
		EXPECT_EQ(got[i], static_cast<int>((32 + i) % kBlocks));

	/* A restart keeps its start block even when the list has moved on. */
	ss_report_location(rel_, 16);
	heap_rescan(second, nullptr);
	EXPECT_EQ(run(second, "F"), (std::vector<int>{32}));

	/* Backward, it starts just before its start block and stops reporting. */
	heap_rescan(second, nullptr);
	got.clear();
	for (HeapTuple t; (t = heap_getnext(second, BackwardScanDirection)) != nullptr;)
		got.push_back(value_of(t));
	EXPECT_FALSE(second->rs_syncscan);
	ASSERT_EQ(got.size(), kBlocks);
	for (BlockNumber i = 0; i < kBlocks; i++)
		EXPECT_EQ(got[i], static_cast<int>((31 + kBlocks - i) % kBlocks));
	heap_endscan(second);
	heap_endscan(first);

	/* Which new scans take the shared start (the list now says 16). */
	struct Case
	{
		bool		allow_strat;
		bool		allow_sync;
		bool		setting;
		int			first;
		bool		ring;
	};
	const Case	cases[] = {
		{true, true, true, 16, true},
		{true, false, true, 0, true},
		{false, true, true, 16, false},
		{true, true, false, 0, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.allow_strat) + std::to_string(c.allow_sync) + std::to_string(c.setting));
		synchronize_seqscans = c.setting;
		HeapScanDescriptor scan = heap_beginscan_strat(rel_, &mvcc_, 0, nullptr, c.allow_strat, c.allow_sync);

		EXPECT_EQ(run(scan, "F"), (std::vector<int>{c.first}));
		EXPECT_EQ(scan->rs_strategy != nullptr, c.ring);
		heap_endscan(scan);
	}
	synchronize_seqscans = true;

	/* A bitmap scan never does. */
	HeapScanDescriptor bm = heap_beginscan_bm(rel_, &mvcc_, 0, nullptr);

	EXPECT_EQ(run(bm, "F"), (std::vector<int>{0}));
	heap_endscan(bm);
}

TEST_F(HeapScanTest, ScanStartsWhereAScanOfAnotherProcessReported)
{
	add_pages(rel_, 40);
	for (BlockNumber b = 0; b < 40; b++)
		put_row(rel_, b, {.value = static_cast<int>(b), .infomask = HEAP_XMIN_COMMITTED});

	vq_heap_flush_cluster(kDb);	/* the child reads the catalogs from disk */
	StartRole("scan_some_rows", {std::to_string(rel_->relId), "20"});
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	HeapScanDescriptor scan = heap_beginscan(rel_, &mvcc_, 0, nullptr);

	EXPECT_EQ(run(scan, "F"), (std::vector<int>{16}));
	heap_endscan(scan);
}

TEST_F(HeapScanTest, RestartAfterTheTableShrankBelowTheStartBlockBeginsAtZero)
{
	add_pages(rel_, 40);
	for (BlockNumber b = 0; b < 40; b++)
		put_row(rel_, b, {.value = static_cast<int>(b)});
	ss_report_location(rel_, 32);

	HeapScanDescriptor scan = heap_beginscan(rel_, &mvcc_, 0, nullptr);

	EXPECT_EQ(run(scan, "F"), (std::vector<int>{32}));

	/* Truncated to 20 blocks (as a vacuum would), then restarted. */
	ReleaseBuffer(scan->rs_cbuf);
	scan->rs_cbuf = InvalidBuffer;
	RelationOpenSmgr(rel_);
	DropRelFileNodeBuffers(rel_->storage->smgr_rnode, MAIN_FORKNUM, 20);
	smgrtruncate(rel_->storage, MAIN_FORKNUM, 20);
	heap_rescan(scan, nullptr);

	std::vector<int> got;
	CaughtError e = catch_error([&] {
		for (HeapTuple t; (t = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
			got.push_back(value_of(t));
	});

	ASSERT_FALSE(e.raised) << e.message;
	ASSERT_EQ(got.size(), 20u);
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(got[i], i);
	heap_endscan(scan);
}

TEST_F(HeapScanTest, FetchJudgesOneVersionAndHandsBackThePin)
{
	fill_standard_table();
	Relation	r = relation_open(rel_->relId, AccessShareLock);

	struct Case
	{
		BlockNumber block;
		OffsetNumber offset;
		bool		keep_buf;
		bool		found;
		bool		has_data;	/* t_data points at the version */
		bool		pinned;		/* a buffer is handed back */
	};
	const Case	cases[] = {
		{0, 1, false, true, true, true},
		{0, 2, true, true, true, true},
		{0, 0, true, false, false, true},		/* offset 0 */
		{0, 6, true, false, false, true},		/* past the last line pointer */
		{0, 6, false, false, false, false},
		{0, 3, true, false, false, true},		/* dead line pointer */
		{0, 4, true, false, true, true},		/* aborted inserter */
		{0, 4, false, false, true, false},
		{2, 1, false, false, true, false},		/* deleted */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.offset) + " keep " +
					 std::to_string(c.keep_buf));
		HeapTupleData tuple;
		Buffer		buf = 12345;
		int64		fetched = r->statsInfo->t_tuples_fetched;

		ItemPointerSet(&tuple.t_self, c.block, c.offset);
		EXPECT_EQ(heap_fetch(r, &mvcc_, &tuple, &buf, c.keep_buf, r), c.found);
		EXPECT_EQ(tuple.t_data != nullptr, c.has_data);
		EXPECT_EQ(BufferIsValid(buf), c.pinned);
		EXPECT_EQ(r->statsInfo->t_tuples_fetched - fetched, c.found ? 1 : 0);
		if (c.found)
		{
			EXPECT_EQ(tuple.t_tableOid, r->relId);
			EXPECT_EQ(value_of(&tuple), c.offset);
		}
		if (BufferIsValid(buf))
		{
			EXPECT_EQ(BufferGetBlockNumber(buf), c.block);
			ReleaseBuffer(buf);
		}
	}
	relation_close(r, AccessShareLock);
}

TEST_F(HeapScanTest, HotSearchWalksTheChainOnItsPage)
{
	add_pages(rel_, 1);
	/*
	 * Chain A: 1 redirects to 2; 2 (heap-only, updated by kDeleter) leads to
	 * 3 (heap-only, live).  Chain B: root 4 updated by kDeleter leads to 5,
	 * whose xmin does not match (a reused slot).  Chain C: root 6 and its
	 * heap-only successor 7 are both deleted long ago.  Chain D: root 8
	 * updated by kRecent leads to 9, deleted by kRecent: dead, but not
	 * surely dead to everyone.  Chain E's root is updated through a
	 * multixact.
	 */
	constexpr uint16 kHot = HEAP_HOT_UPDATED;
	constexpr uint16 kOnly = HEAP_ONLY_TUPLE;

	put_row(rel_, 0, {.value = 100});			/* becomes the redirect */
	put_row(rel_, 0, {.value = 2, .xmax = kDeleter, .infomask2 = kHot | kOnly, .next = 3});
	put_row(rel_, 0, {.value = 3, .xmin = kDeleter, .infomask2 = kOnly});
	set_line_pointer(rel_, 0, 1, 2);
	put_row(rel_, 0, {.value = 4, .xmax = kDeleter, .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED,
					  .infomask2 = kHot, .next = 5});
	put_row(rel_, 0, {.value = 5, .xmin = kUpdater2, .infomask2 = kOnly});
	put_row(rel_, 0, {.value = 6, .xmax = kDeleter, .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED,
					  .infomask2 = kHot, .next = 7});
	put_row(rel_, 0, {.value = 7, .xmin = kDeleter, .xmax = kUpdater2,
					  .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED, .infomask2 = kOnly});
	put_row(rel_, 0, {.value = 8, .xmax = kRecent, .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED,
					  .infomask2 = kHot, .next = 9});
	put_row(rel_, 0, {.value = 9, .xmin = kRecent, .xmax = kRecent,
					  .infomask = HEAP_XMIN_COMMITTED | HEAP_XMAX_COMMITTED, .infomask2 = kOnly});
	/* Chain E: root 10's xmax is a multixact whose updating member kDeleter made 11. */
	constexpr MultiXactId kMulti = 7;

	fake_->multis[kMulti] = {{kOld, MXMODE_FOR_KEY_SHARE}, {kDeleter, MXMODE_NO_KEY_UPDATE}};
	put_row(rel_, 0, {.value = 10, .xmax = kMulti, .infomask = HEAP_XMAX_IS_MULTI, .infomask2 = kHot, .next = 11});
	put_row(rel_, 0, {.value = 11, .xmin = kDeleter, .infomask2 = kOnly});

	struct Case
	{
		OffsetNumber start;
		const char *snapshot;
		bool		first_call;
		bool		found;
		OffsetNumber found_at;	/* tid's offset afterwards */
		bool		all_dead;
	};
	const Case	cases[] = {
		{1, "mvcc", true, true, 3, false},		/* through the redirect to the live member */
		{2, "mvcc", true, false, 2, true},		/* a heap-only tuple is not a chain start */
		{3, "mvcc", false, false, 3, false},	/* a later call skips the member it returned */
		{1, "any", true, true, 2, false},		/* the first member any snapshot sees */
		{2, "any", false, true, 3, false},		/* ... and the next one after it */
		{4, "mvcc", true, false, 4, true},		/* broken chain: 5 is not 4's successor */
		{4, "any", true, true, 4, false},
		{6, "mvcc", true, false, 6, true},		/* every member surely dead */
		{8, "mvcc", true, false, 8, false},		/* dead, but not long enough */
		{1, "mvcc", false, false, 1, false},	/* a redirect is followed only from a chain start */
		{10, "mvcc", true, true, 11, false},	/* the successor of a multixact's updating member */
		{14, "mvcc", true, false, 14, true},	/* past the last line pointer */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.start) + " " + c.snapshot + " first " + std::to_string(c.first_call));
		Snapshot	snap = std::string(c.snapshot) == "mvcc" ? &mvcc_ : SnapshotAny;
		ItemPointerData tid;
		HeapTupleData tuple;
		bool		all_dead = !c.all_dead;
		Buffer		buf = ReadBuffer(rel_, 0);

		ItemPointerSet(&tid, 0, c.start);
		LockBuffer(buf, BUFFER_LOCK_SHARE);
		EXPECT_EQ(heap_hot_search_buffer(&tid, rel_, buf, snap, &tuple, &all_dead, c.first_call), c.found);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		ReleaseBuffer(buf);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&tid), c.found_at);
		EXPECT_EQ(all_dead, c.all_dead);
		if (c.found)
		{
			EXPECT_EQ(value_of(&tuple), c.found_at);
			EXPECT_EQ(tuple.t_tableOid, rel_->relId);
		}

		/* The form that reads the block itself agrees on first calls. */
		if (c.first_call)
		{
			ItemPointerSet(&tid, 0, c.start);
			EXPECT_EQ(heap_hot_search(&tid, rel_, snap, nullptr), c.found);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&tid), c.found_at);
		}
	}
}

TEST_F(HeapScanTest, LatestTidFollowsTheUpdateChainToTheNewestVisibleVersion)
{
	add_pages(rel_, 3);
	/*
	 * Chain: (0,1) updated by kDeleter to (1,1), updated by kRunning to
	 * (1,2).  (0,2) is only locked.  (0,3) leads to (1,3), whose xmin does
	 * not match.  (0,4) leads to (2,1), a dead pointer.  (0,2) names (1,2)
	 * as its successor, which its locker inserted.
	 */
	put_row(rel_, 0, {.value = 1, .xmax = kDeleter, .next = 1, .next_block = 1});
	put_row(rel_, 0, {.value = 2, .xmax = kRunning, .infomask = HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK,
					  .next = 2, .next_block = 1});
	put_row(rel_, 0, {.value = 3, .xmax = kDeleter, .next = 3, .next_block = 1});
	put_row(rel_, 0, {.value = 4, .xmax = kDeleter, .next = 1, .next_block = 2});
	put_row(rel_, 1, {.value = 11, .xmin = kDeleter, .xmax = kRunning, .next = 2});
	put_row(rel_, 1, {.value = 12, .xmin = kRunning});
	put_row(rel_, 1, {.value = 13, .xmin = kUpdater2});
	put_row(rel_, 2, {.value = 21, .xmin = kDeleter});
	set_line_pointer(rel_, 2, 1);

	/* A snapshot that sees kRunning as committed. */
	SnapshotData later = mvcc_;

	later.xcnt = 0;
	later.xmin = 200;
	fake_->committed.insert(kRunning);
	fake_->running.clear();

	struct Case
	{
		BlockNumber block;
		OffsetNumber offset;
		bool		later_snapshot;
		BlockNumber want_block;
		OffsetNumber want_offset;
	};
	const Case	cases[] = {
		{0, 1, false, 1, 1},		/* the newest committed version for the older snapshot */
		{0, 1, true, 1, 2},
		{1, 1, true, 1, 2},
		{0, 2, true, 0, 2},			/* a locker is not an updater */
		{0, 3, true, 0, 3},			/* the chain is broken after the first version */
		{0, 4, true, 0, 4},			/* the successor was removed */
		{0, 0, true, 0, 0},			/* no locator: unchanged */
		{0, 9, true, 0, 9},			/* removed row: unchanged */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.offset) + " later " +
					 std::to_string(c.later_snapshot));
		/* The older snapshot still sees kRunning running. */
		if (!c.later_snapshot)
			fake_->running = {kRunning};
		else
			fake_->running.clear();
		ItemPointerData tid;

		ItemPointerSet(&tid, c.block, c.offset);
		heap_get_latest_tid(rel_, c.later_snapshot ? &later : &mvcc_, &tid);
		EXPECT_EQ(ItemPointerGetBlockNumber(&tid), c.want_block);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&tid), c.want_offset);
	}

	ItemPointerData tid;

	ItemPointerSet(&tid, 3, 1);
	CaughtError e = catch_error([&] { heap_get_latest_tid(rel_, &mvcc_, &tid); });

	EXPECT_EQ(e.message, "block number 3 is out of range for relation \"t\"");
}
