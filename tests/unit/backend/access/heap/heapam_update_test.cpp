/*
 * Tests of heap delete, update and in-place update: which updates are
 * heap-only and which row lock they take, their WAL records, where a new
 * version that does not fit goes, the results for rows this or another
 * transaction changed, combined command ids, the in-place update's checks,
 * and waiting for a running transaction that holds the row.
 */
#include "heap_cluster_support.h"
#include "vq_test_cluster.h"
#include "vq_test_stat_socket.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/visibilitymap.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "executor/execRecheck.h"
#include "executor/execstate.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/builtins.h"
#include "utils/combocid.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"
#include "vqmaster/vqstat.h"

namespace
{

constexpr Oid kRel = 16500;
constexpr int32 kNull = INT32_MIN;	/* a null column in a row of int_row */

/* The resource owner that holds the test's own pins between transactions. */
ResourceOwner test_owner = nullptr;

/* Transaction commands; in between, the test's pins belong to its own owner again. */
void
xact_begin()
{
	vq_test_start_command();
}

void
xact_commit()
{
	vq_test_commit_command();
	CurrentResourceOwner = test_owner;
}

void
xact_abort()
{
	vq_test_abort_command();
	CurrentResourceOwner = test_owner;
}

void
xact_leave()
{
	vq_test_leave_transaction();
	CurrentResourceOwner = test_owner;
}

/* A B-tree index of a test table on one column: its OID, the column and whether it is unique. */
struct IndexOn
{
	Oid			relid;
	int16		column;
	bool		unique = false;
};

/*
 * A table of the test cluster with columns c1 ... of the types given and
 * the indexes given: its catalog rows and its indexes' committed in a
 * transaction of their own, then its entry as the relation cache builds
 * it from them (see vq_heap_cluster_relation), so that its indexed columns
 * come from the index rows.
 */
Relation
cluster_table(Oid relid, const std::vector<Oid> &types, bool hasoids = false,
			  const std::vector<IndexOn> &indexes = {})
{
	VqTestTable table{.relid = relid, .name = "t" + std::to_string(relid)};

	for (size_t i = 0; i < types.size(); i++)
		table.columns.push_back({"c" + std::to_string(i + 1), types[i]});
	table.hasoids = hasoids;
	xact_begin();
	vq_test_catalog_add_table(table);
	for (const IndexOn &ix : indexes)
		vq_test_catalog_add_index({.relid = ix.relid, .name = "i" + std::to_string(ix.relid), .table = relid,
								   .keys = {ix.column}, .unique = ix.unique});
	xact_commit();

	Relation	rel = vq_heap_cluster_relation(relid);

	EXPECT_NE(rel, nullptr) << relid;
	return rel;
}

/* A row of int4 values, kNull for a null. */
HeapTuple
int_row(Relation rel, const std::vector<int32> &vals)
{
	std::vector<Datum> values;
	bool		isnull[8] = {};

	for (size_t i = 0; i < vals.size(); i++)
	{
		values.push_back(Int32GetDatum(vals[i]));
		isnull[i] = vals[i] == kNull;
	}
	return heap_form_tuple(RelationGetDescr(rel), values.data(), isnull);
}

/* Inserts a row in a transaction of its own; its locator. */
ItemPointerData
insert_committed(Relation rel, const std::vector<int32> &vals)
{
	xact_begin();
	HeapTuple	tup = int_row(rel, vals);

	(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	xact_commit();
	return tup->t_self;
}

/* A copy of a stored version's header (and its data bytes). */
struct StoredVersion
{
	alignas(8) char raw[64] = {};	/* the header up to the data */
	std::string data;
	bool		normal = false;

	const HeapTupleHeaderData *hdr() const { return reinterpret_cast<const HeapTupleHeaderData *>(raw); }
};

StoredVersion
read_version(Relation rel, const ItemPointerData &tid)
{
	StoredVersion v{};
	Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
	Page		page = BufferGetPage(buf);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	/* A locator left unset (offset 0) names no version. */
	if (ItemPointerGetOffsetNumber(&tid) >= FirstOffsetNumber &&
		ItemPointerGetOffsetNumber(&tid) <= PageGetMaxOffsetNumber(page))
	{
		ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(&tid));

		v.normal = ItemIdIsNormal(lp);
		if (v.normal)
		{
			char	   *item = PageGetItem(page, lp);

			memcpy(v.raw, item, std::min<size_t>(reinterpret_cast<HeapTupleHeader>(item)->t_hoff, sizeof v.raw));
			v.data.assign(item + v.hdr()->t_hoff, ItemIdGetLength(lp) - v.hdr()->t_hoff);
		}
	}
	UnlockReleaseBuffer(buf);
	return v;
}

/* The page header of a block. */
PageHeaderData
read_page_header(Relation rel, BlockNumber block)
{
	PageHeaderData ph;
	Buffer		buf = ReadBuffer(rel, block);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	memcpy(&ph, BufferGetPage(buf), sizeof ph);
	UnlockReleaseBuffer(buf);
	return ph;
}

ItemPointerData
tid_of(BlockNumber block, OffsetNumber offset)
{
	ItemPointerData t;

	ItemPointerSet(&t, block, offset);
	return t;
}

bool
same_tid(const ItemPointerData &a, const ItemPointerData &b)
{
	return ItemPointerEquals(&a, &b);
}

std::string
u16(uint16 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 2);
}

std::string
u32(uint32 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 4);
}

std::string
tid_bytes(const ItemPointerData &t)
{
	return std::string(reinterpret_cast<const char *>(&t), sizeof t);
}

std::string
node_bytes(Relation rel)
{
	return u32(rel->fileLocator.spcNode) + u32(rel->fileLocator.dbNode) + u32(rel->fileLocator.relNode);
}

/* Where the next record will start. */
WalPosition
next_record_start()
{
	return wal_skip_page_header(GetXLogInsertRecPtr());
}

/* The record written at start (the WAL is flushed first). */
StoredRecord
record_at(WalPosition start)
{
	XLogFlush(GetXLogInsertRecPtr());
	return wal_record_at(start);
}

/*
 * A session of the test cluster (whose transaction ids start far above
 * those of a fresh cluster, on a status-log page of their own); the
 * tables are made in it.
 */
class HeapUpdateTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		test_owner = CurrentResourceOwner = owner_;
	}
	void TearDown() override
	{
		xact_leave();
		for (Relation rel : tables_)
			if (rel != nullptr)
				RelationClose(rel);
		tables_.clear();
		VqClusterSessionTest::TearDown();
	}

	Relation table(int ncols, Oid relid = kRel)
	{
		Relation	rel = cluster_table(relid, std::vector<Oid>(static_cast<size_t>(ncols), type_oid::int4));

		tables_.push_back(rel);
		return rel;
	}

	std::vector<Relation> tables_;
};

}								/* namespace */

/*
 * The indexed columns decide whether the new version is heap-only, the key
 * columns which row lock the update takes; nulls compare as values.
 */
TEST_F(HeapUpdateTest, ChangedColumnsDecideHeapOnlyVersionsAndTheRowLock)
{
	struct Case
	{
		const char *desc;
		std::vector<int32> before;
		std::vector<int32> after;
		bool		hot;
		RowLockMode mode;
	};
	const Case	cases[] = {
		{"unindexed column", {1, 2, 3}, {1, 2, 4}, true, RowLockNoKeyUpdate},
		{"nothing changed", {1, 2, 3}, {1, 2, 3}, true, RowLockNoKeyUpdate},
		{"unindexed column to null", {1, 2, 3}, {1, 2, kNull}, true, RowLockNoKeyUpdate},
		{"column of a non-unique index", {1, 2, 3}, {1, 5, 3}, false, RowLockNoKeyUpdate},
		{"column of a non-unique index to null", {1, 2, 3}, {1, kNull, 3}, false, RowLockNoKeyUpdate},
		{"key column", {1, 2, 3}, {9, 2, 3}, false, RowLockUpdate},
		{"key column from null", {kNull, 2, 3}, {1, 2, 3}, false, RowLockUpdate},
		{"both nulls stay", {kNull, kNull, 3}, {kNull, kNull, 7}, true, RowLockNoKeyUpdate},
	};
	/* c1 is in a unique index, c2 in another index, c3 in none. */
	Relation	rel = cluster_table(kRel, std::vector<Oid>(3, type_oid::int4), false,
									{{kRel + 1, 1, true}, {kRel + 2, 2}});

	ASSERT_NE(rel, nullptr);
	tables_.push_back(rel);
	vqstat_initstats(rel);
	ASSERT_NE(rel->statsInfo, nullptr);

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData oldtid = insert_committed(rel, c.before);

		xact_begin();
		TransactionId xid = GetCurrentTransactionId();
		HeapTuple	newtup = int_row(rel, c.after);
		UpdateFailureInfo failure;
		RowLockMode mode = RowLockKeyShare;
		TableStatus counts_before = *rel->statsInfo;
		WalPosition start = next_record_start();

		ASSERT_EQ(heap_update(rel, &oldtid, newtup, GetCurrentCommandId(true), nullptr, true, &failure, &mode),
				  UpdateResultMayBeUpdated);
		StoredRecord rec = record_at(start);
		ItemPointerData newtid = newtup->t_self;

		xact_commit();

		EXPECT_EQ(mode, c.mode);
		EXPECT_EQ(rel->statsInfo->t_tuples_updated, counts_before.t_tuples_updated + 1);
		EXPECT_EQ(rel->statsInfo->t_tuples_hot_updated, counts_before.t_tuples_hot_updated + (c.hot ? 1 : 0));
		EXPECT_EQ(ItemPointerGetBlockNumber(&newtid), ItemPointerGetBlockNumber(&oldtid));
		EXPECT_EQ((newtup->t_data->t_infomask2 & HEAP_ONLY_TUPLE) != 0, c.hot);

		StoredVersion oldv = read_version(rel, oldtid);
		StoredVersion newv = read_version(rel, newtid);

		EXPECT_TRUE(same_tid(oldv.hdr()->t_ctid, newtid));
		EXPECT_EQ(heap_raw_xmax(oldv.hdr()), xid);
		EXPECT_EQ((oldv.hdr()->t_infomask2 & HEAP_HOT_UPDATED) != 0, c.hot);
		EXPECT_EQ((oldv.hdr()->t_infomask2 & HEAP_KEYS_UPDATED) != 0, c.mode == RowLockUpdate);
		EXPECT_EQ(heap_is_heap_only(newv.hdr()), c.hot);
		EXPECT_EQ(heap_xmin(newv.hdr()), xid);
		EXPECT_TRUE(newv.hdr()->t_infomask & HEAP_UPDATED);
		EXPECT_TRUE(newv.hdr()->t_infomask & HEAP_XMAX_INVALID);
		EXPECT_EQ(heap_raw_xmax(newv.hdr()), InvalidTransactionId);

		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, c.hot ? XLOG_HEAP_HOT_UPDATE : XLOG_HEAP_UPDATE);
		ASSERT_GE(rec.body.size(), SizeOfHeapUpdate);
		EXPECT_EQ(static_cast<uint8>(rec.body[34]), c.mode == RowLockUpdate ? XLHL_KEYS_UPDATED : 0);

		/* An index entry for the old version leads to the new one only along a HOT chain. */
		xact_begin();
		ItemPointerData probe = oldtid;
		bool		all_dead = false;
		bool		found = heap_hot_search(&probe, rel, GetTransactionSnapshot(), &all_dead);

		EXPECT_EQ(found, c.hot);
		if (c.hot)
		{
			EXPECT_TRUE(same_tid(probe, newtid));
		}
		xact_commit();
	}
}

/* The records of a HOT update, a delete and an in-place update of a two-column row, byte for byte. */
TEST_F(HeapUpdateTest, RecordsOfASmallRowByteForByte)
{
	Relation	rel = table(2);
	ItemPointerData first = insert_committed(rel, {7, 8});
	ItemPointerData second = tid_of(0, 2);
	const std::string data_7_9 = std::string("\0\7\0\0\0\11\0\0\0", 9);

	struct Case
	{
		const char *desc;
		uint8		info;
		/* Runs the operation in the open transaction. */
		void		(*op) (Relation rel, ItemPointerData *first, ItemPointerData *second);
		/* The expected body, given the transaction's id. */
		std::string (*body) (Relation rel, TransactionId xid, const ItemPointerData &first,
							 const ItemPointerData &second, const std::string &data);
	};
	const Case	cases[] = {
		{"hot update (7, 8) to (7, 9)", XLOG_HEAP_HOT_UPDATE,
		 [](Relation r, ItemPointerData *f, ItemPointerData *) {
			 HeapTuple	tup = int_row(r, {7, 9});

			 simple_heap_update(r, f, tup);
		 },
		 [](Relation r, TransactionId xid, const ItemPointerData &f, const ItemPointerData &s,
			const std::string &data) {
			 /* header byte 23 (alignment padding) and the data; new infomask2 = 2 columns | heap-only */
			 return node_bytes(r) + tid_bytes(f) + std::string(2, '\0') + u32(xid) + u32(0) + tid_bytes(s) +
				 std::string(3, '\0') + u16(0x8002) + u16(HEAP_UPDATED | HEAP_XMAX_INVALID) + std::string(1, 24) +
				 data;
		 }},
		{"delete of (7, 9)", XLOG_HEAP_DELETE,
		 [](Relation r, ItemPointerData *, ItemPointerData *s) { simple_heap_delete(r, s); },
		 [](Relation r, TransactionId xid, const ItemPointerData &, const ItemPointerData &s,
			const std::string &) {
			 return node_bytes(r) + tid_bytes(s) + std::string(2, '\0') + u32(xid) +
				 std::string(1, XLHL_KEYS_UPDATED) + std::string(1, '\0');
		 }},
		{"in-place update of (7, 8) to (7, 10)", XLOG_HEAP_INPLACE,
		 [](Relation r, ItemPointerData *f, ItemPointerData *) {
			 HeapTuple	tup = int_row(r, {7, 10});

			 tup->t_self = *f;
			 heap_inplace_update(r, tup);
		 },
		 [](Relation r, TransactionId, const ItemPointerData &f, const ItemPointerData &, const std::string &) {
			 return node_bytes(r) + tid_bytes(f) + std::string("\7\0\0\0\12\0\0\0", 8);
		 }},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData target = std::string(c.desc).rfind("in-place", 0) == 0 ?
			insert_committed(rel, {7, 8}) : first;

		xact_begin();
		TransactionId xid = GetCurrentTransactionId();
		WalPosition start = next_record_start();

		c.op(rel, &target, &second);
		StoredRecord rec = record_at(start);

		xact_commit();

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(rec.header.xl_info, c.info) << "no page image: the page was logged since the checkpoint";
		EXPECT_EQ(rec.body, c.body(rel, xid, target, second, data_7_9));
	}

	/* The in-place update changed the data only. */
	StoredVersion v = read_version(rel, tid_of(0, 3));

	EXPECT_EQ(v.data, std::string("\7\0\0\0\12\0\0\0", 8));
	EXPECT_TRUE(v.hdr()->t_infomask & HEAP_XMAX_INVALID);
	EXPECT_NE(heap_xmin(v.hdr()), InvalidTransactionId);
}

/*
 * A new version that does not fit on the old page goes to another page:
 * a fresh one is logged as initialised, and the old page is marked full
 * and prunable.  While the page is searched for, the old version carries
 * the updater's mark, logged first as a row lock by the updater, so that
 * the page may be written out before the update record exists.
 */
TEST_F(HeapUpdateTest, NewVersionThatDoesNotFitGoesToAnotherPage)
{
	Relation	rel = table(2);
	std::vector<ItemPointerData> rows;

	/* Fill block 0 until one more 32-byte row would not fit. */
	xact_begin();
	while (rows.empty() || vq_heap_block_free_space(rel, 0) >= 32)
	{
		HeapTuple	tup = int_row(rel, {static_cast<int32>(rows.size()), 0});

		(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		ASSERT_EQ(ItemPointerGetBlockNumber(&tup->t_self), 0u);
		rows.push_back(tup->t_self);
	}
	xact_commit();
	ASSERT_EQ(RelationGetNumberOfBlocks(rel), 1u);

	struct Case
	{
		const char *desc;
		ItemPointerData old;
		ItemPointerData expect_new;
		uint8		info;
	};
	const Case	cases[] = {
		{"to a fresh page", rows[0], tid_of(1, 1), XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE},
		{"to a page in use", rows[1], tid_of(1, 2), XLOG_HEAP_UPDATE},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData oldtid = c.old;

		xact_begin();
		TransactionId xid = GetCurrentTransactionId();
		HeapTuple	newtup = int_row(rel, {100, 100});
		UpdateFailureInfo failure;
		RowLockMode mode;
		WalPosition start = next_record_start();

		ASSERT_EQ(heap_update(rel, &oldtid, newtup, GetCurrentCommandId(true), nullptr, true, &failure, &mode),
				  UpdateResultMayBeUpdated);
		StoredRecord mark = record_at(start);
		StoredRecord rec = record_at(wal_skip_page_header(MAXALIGN(mark.end)));

		xact_commit();

		/* The mark: the old version, the updater's id as xmax, no lock bits (an update keeping the keys). */
		EXPECT_EQ(mark.header.xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(mark.header.xl_info & ~XLR_INFO_MASK, XLOG_HEAP_LOCK);
		EXPECT_EQ(mark.header.xl_xid, xid);
		EXPECT_EQ(mark.body, node_bytes(rel) + tid_bytes(oldtid) + std::string(2, '\0') + u32(xid) +
				  std::string(1, '\0'));

		EXPECT_TRUE(same_tid(newtup->t_self, c.expect_new));
		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, c.info);
		/* No index column changed, yet the version on another page is no heap-only tuple. */
		EXPECT_FALSE(newtup->t_data->t_infomask2 & HEAP_ONLY_TUPLE);
		EXPECT_FALSE(heap_is_heap_only(read_version(rel, c.expect_new).hdr()));
		EXPECT_FALSE(read_version(rel, oldtid).hdr()->t_infomask2 & HEAP_HOT_UPDATED);
		EXPECT_TRUE(same_tid(read_version(rel, oldtid).hdr()->t_ctid, c.expect_new));

		PageHeaderData oldpage = read_page_header(rel, 0);

		EXPECT_TRUE(oldpage.pd_flags & PD_PAGE_FULL);
		EXPECT_NE(oldpage.pd_prune_xid, InvalidTransactionId);
		EXPECT_TRUE(TransactionIdPrecedesOrEquals(oldpage.pd_prune_xid, xid));
		EXPECT_FALSE(read_page_header(rel, 1).pd_flags & PD_PAGE_FULL);
	}
}

/*
 * Deleting or updating a row of an all-visible page takes the page's
 * all-visible flag and map bit away, and the record says so.
 */
TEST_F(HeapUpdateTest, ChangesClearTheAllVisibleFlagAndMapBit)
{
	struct Case
	{
		const char *desc;
		bool		delete_it;
		size_t		flag_byte;	/* of the record's main data */
	};
	const Case	cases[] = {
		{"delete", true, 25},
		{"heap-only update", false, 35},
	};
	Relation	rel = table(2);

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData tid = insert_committed(rel, {1, 1});
		Buffer		vmbuf = InvalidBuffer;
		Buffer		heap = ReadBuffer(rel, 0);

		visibilitymap_pin(rel, 0, &vmbuf);
		LockBuffer(heap, BUFFER_LOCK_EXCLUSIVE);
		PageHeaderOf(BufferGetPage(heap))->pd_flags |= PD_ALL_VISIBLE;
		MarkBufferDirty(heap);
		visibilitymap_set(rel, 0, heap, 0, vmbuf, 3);
		UnlockReleaseBuffer(heap);
		ASSERT_TRUE(visibilitymap_test(rel, 0, &vmbuf));

		xact_begin();
		UpdateFailureInfo failure;
		RowLockMode mode;
		WalPosition start = next_record_start();

		if (c.delete_it)
			ASSERT_EQ(heap_delete(rel, &tid, GetCurrentCommandId(true), nullptr, true, &failure),
					  UpdateResultMayBeUpdated);
		else
			ASSERT_EQ(heap_update(rel, &tid, int_row(rel, {1, 2}), GetCurrentCommandId(true), nullptr, true,
								  &failure, &mode),
					  UpdateResultMayBeUpdated);
		StoredRecord rec = record_at(start);

		xact_commit();

		EXPECT_FALSE(read_page_header(rel, 0).pd_flags & PD_ALL_VISIBLE);
		EXPECT_FALSE(visibilitymap_test(rel, 0, &vmbuf));
		ASSERT_GT(rec.body.size(), c.flag_byte);
		EXPECT_EQ(rec.body[c.flag_byte], 1);
		ReleaseBuffer(vmbuf);
	}
}

/* The old page as an update saw it while the page was unlocked (the update's test seam). */
struct UnlockedPage
{
	int			calls = 0;
	ItemPointerData old{};		/* the version whose page it is */
	bool		all_visible = false;
	bool		map_bit = false;
	WalPosition lsn = 0;
	TransactionId xmax = InvalidTransactionId;
};

UnlockedPage unlocked_page;

void
look_at_unlocked_page(Relation rel, Buffer buffer)
{
	UnlockedPage &u = unlocked_page;
	BlockNumber block = BufferGetBlockNumber(buffer);
	Page		page = BufferGetPage(buffer);
	Buffer		vmbuf = InvalidBuffer;

	u.calls++;
	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	u.all_visible = PageHeaderOf(page)->pd_flags & PD_ALL_VISIBLE;
	u.lsn = PageGetLSN(page);
	u.xmax = heap_raw_xmax(reinterpret_cast<HeapTupleHeader>(
		PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&u.old)))));
	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	u.map_bit = visibilitymap_test(rel, block, &vmbuf);
	if (BufferIsValid(vmbuf))
		ReleaseBuffer(vmbuf);
}

/*
 * An update that leaves its old page unlocked (a new version needing
 * out-of-line work, or another page) marks the old version first, logged
 * as the updater's row lock with the page's LSN set, and takes the page's
 * all-visible flag and map bit away right there; its update record then
 * says the bit was cleared, so that replay clears it too.
 */
TEST_F(HeapUpdateTest, AnUpdateThatUnlocksItsPageLogsItsMarkAndClearsAllVisibleFirst)
{
	struct Case
	{
		const char *desc;
		bool		fill_page;	/* the new version must go to another page */
		size_t		length;		/* of the new version's text value */
		uint8		info;		/* of the update record */
	};
	const Case	cases[] = {
		{"another page", true, 20, XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE},
		{"out-of-line work, the same page", false, 3000, XLOG_HEAP_HOT_UPDATE},
	};
	Relation	rel = cluster_table(kRel, {type_oid::int4, type_oid::text});

	tables_.push_back(rel);
	auto		text_row = [rel](int32 key, size_t length) {
		std::string value(length, 'a');
		Datum		values[2] = {Int32GetDatum(key), PointerGetDatum(cstring_to_text(value.c_str()))};
		bool		isnull[2] = {false, false};

		return heap_form_tuple(RelationGetDescr(rel), values, isnull);
	};
	struct HookGuard
	{
		HookGuard() { vq_heap_update_unlocked_hook = look_at_unlocked_page; }
		~HookGuard() { vq_heap_update_unlocked_hook = nullptr; }
	} hook;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		HeapTuple	old = text_row(1, 10);

		xact_begin();
		(void) heap_insert(rel, old, GetCurrentCommandId(true), 0, nullptr);
		BlockNumber block = ItemPointerGetBlockNumber(&old->t_self);

		while (c.fill_page)
		{
			HeapTuple	tup = text_row(2, 10);

			(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
			if (ItemPointerGetBlockNumber(&tup->t_self) != block ||
				vq_heap_block_free_space(rel, block) < MAXALIGN(tup->t_len))
				break;
		}
		xact_commit();
		ASSERT_EQ(RelationGetNumberOfBlocks(rel), block + 1);

		Buffer		vmbuf = InvalidBuffer;
		Buffer		heap = ReadBuffer(rel, block);

		visibilitymap_pin(rel, block, &vmbuf);
		LockBuffer(heap, BUFFER_LOCK_EXCLUSIVE);
		PageHeaderOf(BufferGetPage(heap))->pd_flags |= PD_ALL_VISIBLE;
		MarkBufferDirty(heap);
		visibilitymap_set(rel, block, heap, 0, vmbuf, 3);
		UnlockReleaseBuffer(heap);
		ASSERT_TRUE(visibilitymap_test(rel, block, &vmbuf));
		ReleaseBuffer(vmbuf);
		vmbuf = InvalidBuffer;
		FlushRelationBuffers(rel);

		unlocked_page = UnlockedPage{};
		unlocked_page.old = old->t_self;
		xact_begin();
		TransactionId xid = GetCurrentTransactionId();
		HeapTuple	newtup = text_row(1, c.length);
		UpdateFailureInfo failure;
		RowLockMode mode;
		WalPosition start = next_record_start();

		ASSERT_EQ(heap_update(rel, &old->t_self, newtup, GetCurrentCommandId(true), nullptr, true, &failure, &mode),
				  UpdateResultMayBeUpdated);
		StoredRecord mark = record_at(start);
		StoredRecord rec = record_at(wal_skip_page_header(MAXALIGN(mark.end)));

		xact_commit();

		EXPECT_EQ(unlocked_page.calls, 1);
		EXPECT_EQ(unlocked_page.xmax, xid);
		EXPECT_FALSE(unlocked_page.all_visible);
		EXPECT_FALSE(unlocked_page.map_bit);
		EXPECT_EQ(mark.header.xl_info & ~XLR_INFO_MASK, XLOG_HEAP_LOCK);
		EXPECT_EQ(unlocked_page.lsn, MAXALIGN(mark.end)) << "the page is written out only after its mark's record";

		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, c.info);
		ASSERT_GE(rec.body.size(), SizeOfHeapUpdate);
		EXPECT_EQ(rec.body[35], 1) << "all-visible cleared on the old page";
		EXPECT_EQ(ItemPointerGetBlockNumber(&newtup->t_self) != block, c.fill_page);
		EXPECT_FALSE(read_page_header(rel, block).pd_flags & PD_ALL_VISIBLE);
		EXPECT_FALSE(visibilitymap_test(rel, block, &vmbuf));
		if (BufferIsValid(vmbuf))
			ReleaseBuffer(vmbuf);
	}
}

/*
 * A new version longer than the out-of-line threshold is compressed
 * before it is stored; the caller's tuple learns where the stored one went.
 */
TEST_F(HeapUpdateTest, LongNewVersionIsCompressedBeforeItIsStored)
{
	struct Case
	{
		const char *desc;
		size_t		length;		/* of the text value */
		bool		compressed;
	};
	const Case	cases[] = {
		{"short value", 100, false},
		{"value past the threshold", 3000, true},
	};
	Relation	rel = cluster_table(kRel, {type_oid::int4, type_oid::text});

	tables_.push_back(rel);
	auto		text_row = [rel](size_t length) {
		std::string value(length, 'a');
		Datum		values[2] = {Int32GetDatum(1), PointerGetDatum(cstring_to_text(value.c_str()))};
		bool		isnull[2] = {false, false};

		return heap_form_tuple(RelationGetDescr(rel), values, isnull);
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		HeapTuple	old = text_row(10);

		xact_begin();
		(void) heap_insert(rel, old, GetCurrentCommandId(true), 0, nullptr);
		xact_commit();

		HeapTuple	newtup = text_row(c.length);
		UpdateFailureInfo failure;
		RowLockMode mode;

		xact_begin();
		ASSERT_EQ(heap_update(rel, &old->t_self, newtup, GetCurrentCommandId(true), nullptr, true, &failure, &mode),
				  UpdateResultMayBeUpdated);
		xact_commit();

		StoredVersion oldv = read_version(rel, old->t_self);
		StoredVersion newv = read_version(rel, newtup->t_self);

		ASSERT_TRUE(newv.normal);
		EXPECT_TRUE(same_tid(oldv.hdr()->t_ctid, newtup->t_self));
		/* Still on the old page, nothing indexed: a heap-only version. */
		EXPECT_TRUE(heap_is_heap_only(newv.hdr()));
		ASSERT_GT(newv.data.size(), 4u);
		const char *value = newv.data.data() + 4;

		EXPECT_EQ(VARATT_IS_COMPRESSED(value), c.compressed);
		EXPECT_EQ(newv.data.size() < c.length, c.compressed);
	}
}

/*
 * What delete and update report for a row already deleted or updated:
 * by another, committed transaction (updated, with the successor or the
 * row itself), by this command (self updated), or by an earlier command
 * of this transaction (invisible: an error).
 */
TEST_F(HeapUpdateTest, ResultsForRowsAlreadyChanged)
{
	enum Who
	{
		kCommitted,				/* another transaction, committed */
		kThisCommand,			/* this transaction, the same command */
		kEarlierCommand,		/* this transaction, an earlier command */
	};
	enum Op
	{
		kDelete,
		kUpdate,
		kSimpleDelete,
		kSimpleUpdate,
	};
	struct Case
	{
		const char *desc;
		Op			first;
		Who			who;
		Op			second;
		TupleUpdateResult result;
		bool		ctid_is_successor;	/* else the row itself */
		const char *error;		/* null: a result */
	};
	const Case	cases[] = {
		{"delete a row deleted by a committed transaction", kDelete, kCommitted, kDelete, UpdateResultUpdated,
		 false, nullptr},
		{"update a row deleted by a committed transaction", kDelete, kCommitted, kUpdate, UpdateResultUpdated,
		 false, nullptr},
		{"delete a row updated by a committed transaction", kUpdate, kCommitted, kDelete, UpdateResultUpdated,
		 true, nullptr},
		{"update a row updated by a committed transaction", kUpdate, kCommitted, kUpdate, UpdateResultUpdated,
		 true, nullptr},
		{"delete a row deleted by this command", kDelete, kThisCommand, kDelete, UpdateResultSelfUpdated, false,
		 nullptr},
		{"update a row updated by this command", kUpdate, kThisCommand, kUpdate, UpdateResultSelfUpdated, true,
		 nullptr},
		{"delete a row deleted by an earlier command", kDelete, kEarlierCommand, kDelete, UpdateResultInvisible,
		 false, "attempted to delete invisible tuple"},
		{"update a row updated by an earlier command", kUpdate, kEarlierCommand, kUpdate, UpdateResultInvisible,
		 false, "attempted to update invisible tuple"},
		{"simple delete of a committed deletion", kDelete, kCommitted, kSimpleDelete, UpdateResultUpdated, false,
		 "tuple concurrently updated"},
		{"simple update of a committed update", kUpdate, kCommitted, kSimpleUpdate, UpdateResultUpdated, false,
		 "tuple concurrently updated"},
		{"simple delete of this command's deletion", kDelete, kThisCommand, kSimpleDelete,
		 UpdateResultSelfUpdated, false, "tuple already updated by self"},
		{"simple update of this command's update", kUpdate, kThisCommand, kSimpleUpdate,
		 UpdateResultSelfUpdated, false, "tuple already updated by self"},
	};
	Relation	rel = table(2);

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData tid = insert_committed(rel, {1, 1});
		UpdateFailureInfo failure;
		RowLockMode mode;

		xact_begin();
		/* The first change is made by command 1, so that a cmax of 0 cannot pass for it. */
		(void) GetCurrentCommandId(true);
		CommandCounterIncrement();
		TransactionId first_xid = GetCurrentTransactionId();
		CommandId	first_cid = GetCurrentCommandId(true);
		HeapTuple	succ = int_row(rel, {1, 2});

		if (c.first == kDelete)
			ASSERT_EQ(heap_delete(rel, &tid, first_cid, nullptr, true, &failure), UpdateResultMayBeUpdated);
		else
			ASSERT_EQ(heap_update(rel, &tid, succ, first_cid, nullptr, true, &failure, &mode),
					  UpdateResultMayBeUpdated);
		if (c.who == kCommitted)
		{
			xact_commit();
			xact_begin();
		}
		else if (c.who == kEarlierCommand)
			CommandCounterIncrement();

		CommandId	cid = GetCurrentCommandId(true);
		HeapTuple	newtup = int_row(rel, {1, 3});
		TupleUpdateResult result = UpdateResultMayBeUpdated;

		memset(&failure, 0, sizeof failure);
		CaughtError err = catch_error([&] {
			switch (c.second)
			{
				case kDelete:
					result = heap_delete(rel, &tid, cid, nullptr, true, &failure);
					break;
				case kUpdate:
					result = heap_update(rel, &tid, newtup, cid, nullptr, true, &failure, &mode);
					break;
				case kSimpleDelete:
					simple_heap_delete(rel, &tid);
					break;
				case kSimpleUpdate:
					simple_heap_update(rel, &tid, newtup);
					break;
			}
		});

		xact_leave();
		if (c.error != nullptr)
		{
			EXPECT_TRUE(err.raised);
			EXPECT_EQ(err.message, c.error);
			continue;
		}
		ASSERT_FALSE(err.raised) << err.message;
		EXPECT_EQ(result, c.result);
		EXPECT_TRUE(same_tid(failure.ctid, c.ctid_is_successor ? succ->t_self : tid));
		EXPECT_EQ(failure.xmax, first_xid);
		EXPECT_EQ(failure.cmax, c.result == UpdateResultSelfUpdated ? first_cid : 0u);
	}
}

/*
 * A crosscheck snapshot that does not see the row turns a change that
 * could go ahead into "updated", and nothing is changed.
 */
TEST_F(HeapUpdateTest, CrosscheckSnapshotThatDoesNotSeeTheRowRefusesTheChange)
{
	struct Case
	{
		const char *desc;
		bool		delete_it;
		bool		sees_row;
	};
	const Case	cases[] = {
		{"delete, row visible to the crosscheck", true, true},
		{"delete, row inserted after the crosscheck", true, false},
		{"update, row visible to the crosscheck", false, true},
		{"update, row inserted after the crosscheck", false, false},
	};
	Relation	rel = table(2);

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData tid = insert_committed(rel, {1, 1});
		TransactionId inserter = heap_xmin(read_version(rel, tid).hdr());
		SnapshotData crosscheck{};

		/* Taken just before or just after the inserter ended. */
		crosscheck.visibility_routine = HeapTupleSatisfiesMVCC;
		crosscheck.xmin = crosscheck.xmax = c.sees_row ? inserter + 1 : inserter;

		xact_begin();
		UpdateFailureInfo failure;
		RowLockMode mode;
		TupleUpdateResult result =
			c.delete_it ? heap_delete(rel, &tid, GetCurrentCommandId(true), &crosscheck, true, &failure) :
			heap_update(rel, &tid, int_row(rel, {1, 2}), GetCurrentCommandId(true), &crosscheck, true, &failure,
						&mode);

		xact_commit();
		EXPECT_EQ(result, c.sees_row ? UpdateResultMayBeUpdated : UpdateResultUpdated);
		EXPECT_EQ((read_version(rel, tid).hdr()->t_infomask & HEAP_XMAX_INVALID) != 0, !c.sees_row);
		if (!c.sees_row)
		{
			EXPECT_TRUE(same_tid(failure.ctid, tid));
		}
	}
}

/* The new version of a row of a table with object ids keeps the row's object id. */
TEST_F(HeapUpdateTest, UpdateKeepsTheObjectId)
{
	Relation	rel = cluster_table(kRel, {type_oid::int4, type_oid::int4}, true);

	tables_.push_back(rel);
	HeapTuple	old = int_row(rel, {1, 1});

	ASSERT_TRUE(old->t_data->t_infomask & HEAP_HASOID);
	HeapTupleHeaderSetOid(old->t_data, 4242);
	xact_begin();
	(void) heap_insert(rel, old, GetCurrentCommandId(true), 0, nullptr);
	xact_commit();
	ASSERT_EQ(HeapTupleGetOid(old), 4242u);

	HeapTuple	newtup = int_row(rel, {1, 2});

	xact_begin();
	simple_heap_update(rel, &old->t_self, newtup);
	xact_commit();
	EXPECT_EQ(HeapTupleGetOid(newtup), 4242u);
	EXPECT_EQ(HeapTupleHeaderGetOid(read_version(rel, newtup->t_self).hdr()), 4242u);
}

/*
 * A version inserted earlier in the same transaction keeps its inserting
 * command next to the deleting one through a combined command id.
 */
TEST_F(HeapUpdateTest, UpdateOfARowInsertedEarlierInTheTransactionCombinesCommandIds)
{
	Relation	rel = table(2);

	struct Case
	{
		const char *desc;
		bool		same_transaction;
		bool		delete_it;
	};
	const Case	cases[] = {
		{"update, inserted by this transaction", true, false},
		{"delete, inserted by this transaction", true, true},
		{"update, inserted by another transaction", false, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		ItemPointerData tid;

		if (!c.same_transaction)
			tid = insert_committed(rel, {1, 1});
		xact_begin();
		if (c.same_transaction)
		{
			HeapTuple	tup = int_row(rel, {1, 1});

			(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
			tid = tup->t_self;
			CommandCounterIncrement();
		}
		CommandId	cid = GetCurrentCommandId(true);
		UpdateFailureInfo failure;
		RowLockMode mode;

		if (c.delete_it)
			ASSERT_EQ(heap_delete(rel, &tid, cid, nullptr, true, &failure), UpdateResultMayBeUpdated);
		else
			ASSERT_EQ(heap_update(rel, &tid, int_row(rel, {1, 2}), cid, nullptr, true, &failure, &mode),
					  UpdateResultMayBeUpdated);

		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
		HeapTupleHeader hdr = reinterpret_cast<HeapTupleHeader>(
			PageGetItem(BufferGetPage(buf), PageGetItemId(BufferGetPage(buf), ItemPointerGetOffsetNumber(&tid))));

		EXPECT_EQ((hdr->t_infomask & HEAP_COMBOCID) != 0, c.same_transaction);
		if (c.same_transaction)
		{
			EXPECT_EQ(HeapTupleHeaderGetCmin(hdr), cid - 1);
		}
		EXPECT_EQ(HeapTupleHeaderGetCmax(hdr), cid);
		ReleaseBuffer(buf);
		xact_commit();
	}
}

/* The in-place update's checks of the line pointer and the lengths, made before anything changes. */
TEST_F(HeapUpdateTest, InplaceUpdateRefusesAnotherShapeOrPointer)
{
	Relation	rel = table(3);
	Relation	wide = table(4, kRel + 1);
	ItemPointerData tid = insert_committed(rel, {1, 2, 3});
	ItemPointerData dead = insert_committed(rel, {4, 5, 6});

	{
		Buffer		buf = ReadBuffer(rel, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		ItemIdSetDead(PageGetItemId(BufferGetPage(buf), ItemPointerGetOffsetNumber(&dead)));
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	struct Case
	{
		const char *desc;
		HeapTuple	tuple;
		ItemPointerData tid;
		const char *error;		/* null: done */
	};
	HeapTuple	same = int_row(rel, {7, 8, 9});
	HeapTuple	longer = int_row(wide, {7, 8, 9, 10});
	HeapTuple	shorter_nulls = int_row(rel, {7, 8, kNull});
	/* The same data behind an 8 bytes longer header. */
	HeapTuple	moved = static_cast<HeapTuple>(palloc0(HEAPTUPLESIZE + same->t_len + 8));

	moved->t_len = same->t_len + 8;
	moved->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(moved) + HEAPTUPLESIZE);
	memcpy(moved->t_data, same->t_data, SizeofHeapTupleHeader);
	moved->t_data->t_hoff = static_cast<uint8>(same->t_data->t_hoff + 8);
	memcpy(reinterpret_cast<char *>(moved->t_data) + moved->t_data->t_hoff,
		   reinterpret_cast<char *>(same->t_data) + same->t_data->t_hoff, same->t_len - same->t_data->t_hoff);

	const Case	cases[] = {
		{"one more column", longer, tid, "heap_inplace_update: wrong tuple length"},
		{"a null column less data", shorter_nulls, tid, "heap_inplace_update: wrong tuple length"},
		{"the same data behind a longer header", moved, tid, "heap_inplace_update: wrong tuple length"},
		{"past the last line pointer", same, tid_of(0, 3), "heap_inplace_update: invalid lp"},
		{"offset 0", same, tid_of(0, 0), "heap_inplace_update: invalid lp"},
		{"a dead line pointer", same, dead, "heap_inplace_update: invalid lp"},
		{"the same shape", same, tid, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		StoredVersion before = read_version(rel, tid);

		xact_begin();
		c.tuple->t_self = c.tid;
		CaughtError err = catch_error([&] { heap_inplace_update(rel, c.tuple); });

		xact_leave();
		StoredVersion after = read_version(rel, tid);

		EXPECT_EQ(memcmp(before.raw, after.raw, SizeofHeapTupleHeader), 0);
		if (c.error != nullptr)
		{
			EXPECT_EQ(err.message, c.error);
			EXPECT_EQ(after.data, before.data);
		}
		else
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(after.data, std::string("\7\0\0\0\10\0\0\0\11\0\0\0", 12));
		}
	}
}

/* ---------------- waiting for another transaction ---------------- */

namespace
{

enum HolderOp
{
	kHolderUpdate,
	kHolderDelete,
	kHolderKeyShare,
};

enum WaiterOp
{
	kWaiterUpdateNonKey,
	kWaiterUpdateKey,
	kWaiterDelete,
	kWaiterUpdateNoWait,
};

/* The test's shared area. */
struct WaitBoard
{
	std::atomic<int> held;		/* holders that hold the row */
	std::atomic<int> step;		/* 2: the holders may end */
	std::atomic<int> waiter_done;
	std::atomic<int> waiter_pid;
	TransactionId holder_xid[2];
	ItemPointerData holder_new;	/* the first holder's new version, after an update */
	TransactionId waiter_xid;
	int			result;
	ItemPointerData failure_ctid;
	TransactionId failure_xmax;
	ItemPointerData waiter_new;
};

WaitBoard *
wait_board()
{
	return static_cast<WaitBoard *>(multiproc_shared_area());
}

/* The row the children work on. */
constexpr OffsetNumber kRowOffset = 1;

/* The index of the waiting cases' table relid: unique, on c1, its key. */
Oid
wait_index(Oid relid)
{
	return relid + 100;
}

/*
 * A child in a session of the test cluster that may wait for heavyweight
 * locks (the deadlock check runs while it sleeps), its relation cache
 * started from the catalogs on disk; the entry of the waiting cases'
 * table relid as the cache builds it from the catalog rows.
 */
Relation
become_waiting_session(Oid relid)
{
	vq_test_cluster_database(kVqClusterDb);
	vq_test_become_session(kVqClusterDb);
	test_owner = CurrentResourceOwner;
	vq_test_start_relation_cache(false);
	return vq_heap_child_relation(relid);
}

/* argv: relid, holder op, commit (1) or abort (0), its slot on the board (0 or 1). */
VQ_MULTIPROC_ROLE(row_holder)
{
	Relation	rel = become_waiting_session(static_cast<Oid>(atoi(argv[1])));
	HolderOp	op = static_cast<HolderOp>(atoi(argv[2]));
	bool		commit = atoi(argv[3]) != 0;
	int			slot = atoi(argv[4]);
	WaitBoard  *b = wait_board();
	ItemPointerData tid = tid_of(0, kRowOffset);
	UpdateFailureInfo failure;
	RowLockMode mode;

	xact_begin();
	b->holder_xid[slot] = GetCurrentTransactionId();
	if (op == kHolderUpdate)
	{
		HeapTuple	tup = int_row(rel, {1, 20});

		CHILD_CHECK(heap_update(rel, &tid, tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) ==
					UpdateResultMayBeUpdated);
		b->holder_new = tup->t_self;
	}
	else if (op == kHolderDelete)
		CHILD_CHECK(heap_delete(rel, &tid, GetCurrentCommandId(true), nullptr, true, &failure) ==
					UpdateResultMayBeUpdated);
	else
	{
		HeapTupleData tuple;
		Buffer		buf;

		tuple.t_self = tid;
		CHILD_CHECK(heap_lock_tuple(rel, &tuple, GetCurrentCommandId(true), RowLockKeyShare, false, false, &buf,
									&failure) == UpdateResultMayBeUpdated);
		ReleaseBuffer(buf);
	}
	b->held++;
	CHILD_CHECK(poll_until([b] { return b->step.load() >= 2; }, 10000));
	if (commit)
		xact_commit();
	else
		xact_abort();
	RelationClose(rel);
	return 0;
}

/* argv: relid, waiter op. */
VQ_MULTIPROC_ROLE(row_waiter)
{
	Relation	rel = become_waiting_session(static_cast<Oid>(atoi(argv[1])));
	WaiterOp	op = static_cast<WaiterOp>(atoi(argv[2]));
	WaitBoard  *b = wait_board();
	ItemPointerData tid = tid_of(0, kRowOffset);
	UpdateFailureInfo failure;
	RowLockMode mode;
	TupleUpdateResult result;

	memset(&failure, 0, sizeof failure);
	b->waiter_pid = MyProcPid;
	xact_begin();
	b->waiter_xid = GetCurrentTransactionId();
	if (op == kWaiterDelete)
		result = heap_delete(rel, &tid, GetCurrentCommandId(true), nullptr, true, &failure);
	else
	{
		HeapTuple	tup = int_row(rel, op == kWaiterUpdateKey ? std::vector<int32>{2, 10} : std::vector<int32>{1, 30});

		result = heap_update(rel, &tid, tup, GetCurrentCommandId(true), nullptr, op != kWaiterUpdateNoWait,
							 &failure, &mode);
		if (result == UpdateResultMayBeUpdated)
			b->waiter_new = tup->t_self;
	}
	b->result = result;
	b->failure_ctid = failure.ctid;
	b->failure_xmax = failure.xmax;
	b->waiter_done = 1;
	xact_commit();
	RelationClose(rel);
	return 0;
}

typedef std::vector<std::pair<TransactionId, MultiXactMemberMode>> MemberList;

MemberList
sorted(MemberList list)
{
	std::sort(list.begin(), list.end());
	return list;
}

/* A multixact's members, in order of transaction id. */
MemberList
multixact_members(MultiXactId multi)
{
	MultiXactMember *members = nullptr;
	int			n = GetMultiXactIdMembers(multi, &members, false);
	MemberList	list;

	for (int i = 0; i < n; i++)
		list.push_back({members[i].xid, members[i].mode});
	if (members != nullptr)
		pfree(members);
	return sorted(list);
}

}								/* namespace */

/*
 * Deleting or updating a row that a running transaction updated, deleted
 * or locked waits for it (unless the lock is a key-share lock and the
 * update keeps the keys), then reports the row updated, with the
 * successor, when that transaction committed a change, or goes ahead.
 */
TEST_F(HeapUpdateTest, WaitsForTheTransactionHoldingTheRow)
{
	enum NewXmax
	{
		kNotChecked,
		kNone,					/* the new version has no xmax */
		kHoldersStay,			/* the key-share holders lock the new version too */
	};
	struct Case
	{
		const char *desc;
		HolderOp	holder;
		int			holders;
		bool		holders_commit;
		WaiterOp	waiter;
		bool		waits;
		TupleUpdateResult result;
		bool		ctid_is_holders_new;	/* else the row itself (when not 0) */
		NewXmax		new_xmax;
	};
	const Case	cases[] = {
		{"update after a committed update", kHolderUpdate, 1, true, kWaiterUpdateNonKey, true,
		 UpdateResultUpdated, true, kNotChecked},
		{"update after an aborted update", kHolderUpdate, 1, false, kWaiterUpdateNonKey, true,
		 UpdateResultMayBeUpdated, false, kNone},
		{"delete after a committed update", kHolderUpdate, 1, true, kWaiterDelete, true, UpdateResultUpdated, true,
		 kNotChecked},
		{"delete after a committed delete", kHolderDelete, 1, true, kWaiterDelete, true, UpdateResultUpdated, false,
		 kNotChecked},
		{"delete after an aborted delete", kHolderDelete, 1, false, kWaiterDelete, true, UpdateResultMayBeUpdated,
		 false, kNotChecked},
		{"update after a committed delete", kHolderDelete, 1, true, kWaiterUpdateKey, true, UpdateResultUpdated,
		 false, kNotChecked},
		{"update keeping the keys beside a key-share lock", kHolderKeyShare, 1, true, kWaiterUpdateNonKey, false,
		 UpdateResultMayBeUpdated, false, kHoldersStay},
		{"update keeping the keys beside two key-share locks", kHolderKeyShare, 2, true, kWaiterUpdateNonKey,
		 false, UpdateResultMayBeUpdated, false, kHoldersStay},
		{"update of a key under a key-share lock", kHolderKeyShare, 1, true, kWaiterUpdateKey, true,
		 UpdateResultMayBeUpdated, false, kNone},
		{"update of a key under two key-share locks", kHolderKeyShare, 2, true, kWaiterUpdateKey, true,
		 UpdateResultMayBeUpdated, false, kNone},
		{"delete under a key-share lock", kHolderKeyShare, 1, false, kWaiterDelete, true,
		 UpdateResultMayBeUpdated, false, kNotChecked},
		{"delete under two key-share locks", kHolderKeyShare, 2, false, kWaiterDelete, true,
		 UpdateResultMayBeUpdated, false, kNotChecked},
		{"update without waiting", kHolderUpdate, 1, true, kWaiterUpdateNoWait, false, UpdateResultBeingUpdated,
		 true, kNotChecked},
	};
	static_assert(sizeof(WaitBoard) <= 8192, "the board fits the default shared area");
	Oid			relid = kRel + 10;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		Relation	rel = cluster_table(relid, {type_oid::int4, type_oid::int4}, false, {{wait_index(relid), 1, true}});
		WaitBoard  *b = wait_board();

		ASSERT_NE(rel, nullptr);
		tables_.push_back(rel);

		memset(static_cast<void *>(b), 0, sizeof *b);
		ASSERT_TRUE(same_tid(insert_committed(rel, {1, 10}), tid_of(0, kRowOffset)));
		vq_heap_flush_cluster(kVqClusterDb);

		std::string rel_arg = std::to_string(relid);

		for (int h = 0; h < c.holders; h++)
		{
			StartRole("row_holder", {rel_arg, std::to_string(c.holder), c.holders_commit ? "1" : "0",
									 std::to_string(h)});
			ASSERT_TRUE(poll_until([b, h] { return b->held.load() > h; }, 10000));
		}
		int			waiter = StartRole("row_waiter", {rel_arg, std::to_string(c.waiter)});

		if (c.waits)
		{
			ASSERT_TRUE(poll_until(
				[b] { return b->waiter_pid.load() != 0 && vq_heap_process_waits(b->waiter_pid.load()); }, 10000));
			EXPECT_EQ(b->waiter_done.load(), 0);
		}
		else
		{
			EXPECT_EQ(WaitOne(waiter).exit_code, 0);
			EXPECT_EQ(b->waiter_done.load(), 1);
		}
		b->step = 2;
		for (const RoleResult &r : WaitAll())
			ASSERT_EQ(r.exit_code, 0) << r.role;

		EXPECT_EQ(b->result, c.result);
		if (c.result == UpdateResultUpdated || c.result == UpdateResultBeingUpdated)
		{
			EXPECT_TRUE(same_tid(b->failure_ctid, c.ctid_is_holders_new ? b->holder_new : tid_of(0, kRowOffset)));
			EXPECT_EQ(b->failure_xmax, b->holder_xid[0]);
		}

		StoredVersion newv = read_version(rel, b->waiter_new);
		StoredVersion oldv = read_version(rel, tid_of(0, kRowOffset));
		MemberList	holders;

		for (int h = 0; h < c.holders; h++)
			holders.push_back({b->holder_xid[h], MXMODE_FOR_KEY_SHARE});
		if (c.new_xmax == kNone)
		{
			EXPECT_TRUE(newv.hdr()->t_infomask & HEAP_XMAX_INVALID);
			EXPECT_EQ(heap_raw_xmax(newv.hdr()), InvalidTransactionId);
		}
		else if (c.new_xmax == kHoldersStay)
		{
			/* The lockers stay on the new version; the old one names them and the updater in a multixact. */
			const uint16 lock_bits = HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_IS_MULTI;

			if (c.holders == 1)
			{
				EXPECT_EQ(heap_raw_xmax(newv.hdr()), b->holder_xid[0]);
				EXPECT_EQ(newv.hdr()->t_infomask & lock_bits, HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY);
			}
			else
			{
				EXPECT_EQ(newv.hdr()->t_infomask & lock_bits, lock_bits);
				EXPECT_EQ(multixact_members(heap_raw_xmax(newv.hdr())), sorted(holders));
			}
			ASSERT_TRUE(oldv.hdr()->t_infomask & HEAP_XMAX_IS_MULTI);
			holders.push_back({b->waiter_xid, MXMODE_NO_KEY_UPDATE});
			EXPECT_EQ(multixact_members(heap_raw_xmax(oldv.hdr())), sorted(holders));
		}
		RelationClose(rel);
		tables_.pop_back();
		relid++;
	}
}

/* ---------------- the queue of the waiters for one row ---------------- */

namespace
{

/* The row's holder and the waiters, in the order they reach the row. */
constexpr int kQueueMembers = 5;

/* The test's shared area. */
struct QueueBoard
{
	std::atomic<int> commit_step;	/* members below it may commit */
	std::atomic<int> pid[kQueueMembers];
	std::atomic<uint32> xid[kQueueMembers];
	std::atomic<int> applied[kQueueMembers];	/* 1 once the member's update is stored */
	std::atomic<int> committed[kQueueMembers];
	std::atomic<int> wakeups[kQueueMembers];	/* heavyweight lock grants that woke the member */
	std::atomic<int> stored[kQueueMembers];		/* the value the member's update stored */
};

QueueBoard *
queue_board()
{
	return static_cast<QueueBoard *>(multiproc_shared_area());
}

/* The lock wake-up seam: counts the wake-ups of each member (whichever process grants them). */
void
count_wakeup(const VQPROC *proc, int)
{
	QueueBoard *b = queue_board();

	for (int i = 0; i < kQueueMembers; i++)
		if (b->pid[i].load() == proc->pid.load())
			b->wakeups[i]++;
}

/* c2 of a version of the queue table. */
int32
second_column(Relation rel, HeapTuple tuple)
{
	bool		isnull;

	return DatumGetInt32(heap_getattr(tuple, 2, RelationGetDescr(rel), &isnull));
}

/*
 * argv: relid, member number.  In a transaction, "UPDATE SET c2 = c2 * 10
 * + member + 1" of the one row as a read-committed statement makes it: an
 * update of the version its snapshot saw; when another transaction
 * updated that one, the recheck's fetch of the newest version (locked)
 * and an update of that, keeping its place in the row's queue from the
 * first wait on.  Commits when the test lets it.
 */
VQ_MULTIPROC_ROLE(queue_member)
{
	Relation	rel = become_waiting_session(static_cast<Oid>(atoi(argv[1])));
	const int	member = atoi(argv[2]);
	QueueBoard *b = queue_board();
	ItemPointerData tid = tid_of(0, kRowOffset);
	int32		seen = 0;			/* c2 of the version the snapshot sees */

	vq_lock_wakeup_hook = count_wakeup;
	b->pid[member] = MyProcPid;
	xact_begin();
	b->xid[member] = GetCurrentTransactionId();

	ExecutorState *estate = CreateExecutorState();

	estate->output_command_id = GetCurrentCommandId(true);
	for (;;)
	{
		const int32 value = seen * 10 + member + 1;
		HeapTuple	tup = int_row(rel, {1, value});
		UpdateFailureInfo failure{};
		TupleLockHold place{};
		RowLockMode mode;
		TupleUpdateResult result = heap_update(rel, &tid, tup, estate->output_command_id, nullptr, true,
											   &failure, &mode, &place);

		if (result == UpdateResultMayBeUpdated)
		{
			CHILD_CHECK(!place.held);
			b->stored[member] = value;
			break;
		}
		CHILD_CHECK(result == UpdateResultUpdated);

		HeapTuple	newest = EvalPlanQualFetch(estate, rel, mode, &failure.ctid, failure.xmax, &place);

		CHILD_CHECK(newest != nullptr && !place.held);
		tid = newest->t_self;
		seen = second_column(rel, newest);
	}
	FreeExecutorState(estate);
	b->applied[member] = 1;
	CHILD_CHECK(poll_until([b, member] { return b->commit_step.load() > member; }, 10000));
	xact_commit();
	b->committed[member] = 1;
	RelationClose(rel);
	return 0;
}

/*
 * What each member waits for in the lock status: "x<member>" for the
 * transaction of a member, "tuple" for a tuple lock of the table, "" when
 * it waits for nothing; and whether it holds a tuple lock of the table.
 */
struct QueuePicture
{
	std::string waits_for[kQueueMembers];
	bool		holds_tuple_lock[kQueueMembers] = {};
};

QueuePicture
queue_picture(Oid relid)
{
	QueueBoard *b = queue_board();
	LockData   *data = GetLockStatusData();
	QueuePicture p;

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &l = data->locks[i];
		int			member = -1;

		for (int m = 0; m < kQueueMembers; m++)
			if (b->pid[m].load() != 0 && b->pid[m].load() == l.pid)
				member = m;
		if (member < 0)
			continue;

		const bool	tuple_lock = l.locktag.kind == LOCKTAG_TUPLE && l.locktag.field2 == relid;

		if (tuple_lock && l.holdMask != 0)
			p.holds_tuple_lock[member] = true;
		if (l.waitLockMode == NoLock)
			continue;
		if (tuple_lock)
			p.waits_for[member] = "tuple";
		else if (l.locktag.kind == LOCKTAG_TRANSACTION)
			for (int m = 0; m < kQueueMembers; m++)
				if (b->xid[m].load() == l.locktag.field1)
					p.waits_for[member] = "x" + std::to_string(m);
	}
	pfree(data->locks);
	pfree(data);
	return p;
}

/*
 * The queue the test expects when member holder holds the row: the next
 * member holds the row's tuple lock and waits for the holder's
 * transaction, the ones after it wait for the tuple lock; earlier members
 * are done.
 */
bool
queue_is_as_expected(Oid relid, int holder, std::string *seen)
{
	QueuePicture p = queue_picture(relid);
	bool		as_expected = true;

	seen->clear();
	for (int m = 0; m < kQueueMembers; m++)
	{
		std::string want = m == holder + 1 ? "x" + std::to_string(holder) : m > holder + 1 ? "tuple" : "";

		if (p.waits_for[m] != want || p.holds_tuple_lock[m] != (m == holder + 1))
			as_expected = false;
		*seen += " " + std::to_string(m) + ":" + (p.waits_for[m].empty() ? "-" : p.waits_for[m]) +
			(p.holds_tuple_lock[m] ? "+T" : "");
	}
	return as_expected;
}

}								/* namespace */

/*
 * Four transactions reach a row another one holds, one after the other:
 * the first waits for the holder's transaction, the others queue on the
 * row's tuple lock behind it.  Each commit then wakes the next member
 * alone, and the one after it is woken only to take its place at the
 * head of the queue (the tuple lock that the next member gave up once it
 * had the row locked): two wake-ups per commit, whatever the length of
 * the queue.  The updates go through the row's chain in the order the
 * members came, each exactly once (c2 ends as the members' digits).
 */
TEST_F(HeapUpdateTest, CommitOfARowsHolderWakesOnlyTheNextWaiter)
{
	const Oid	relid = kRel + 40;
	Relation	rel = cluster_table(relid, {type_oid::int4, type_oid::int4}, false, {{wait_index(relid), 1, true}});
	QueueBoard *b = queue_board();
	std::string seen;

	static_assert(sizeof(QueueBoard) <= 8192, "the board fits the default shared area");
	ASSERT_NE(rel, nullptr);
	tables_.push_back(rel);
	memset(static_cast<void *>(b), 0, sizeof *b);
	ASSERT_TRUE(same_tid(insert_committed(rel, {1, 0}), tid_of(0, kRowOffset)));
	vq_heap_flush_cluster(kVqClusterDb);

	const std::string rel_arg = std::to_string(relid);

	StartRole("queue_member", {rel_arg, "0"});
	ASSERT_TRUE(poll_until([b] { return b->applied[0].load() == 1; }, 10000));
	for (int m = 1; m < kQueueMembers; m++)
	{
		StartRole("queue_member", {rel_arg, std::to_string(m)});
		/* Each one queues before the next comes. */
		ASSERT_TRUE(poll_until([&] {
			return b->pid[m].load() != 0 && queue_picture(relid).waits_for[m] == (m == 1 ? "x0" : "tuple");
		}, 10000)) << "member " << m;
	}
	ASSERT_TRUE(queue_is_as_expected(relid, 0, &seen)) << seen;

	for (int holder = 0; holder < kQueueMembers; holder++)
	{
		SCOPED_TRACE("commit of member " + std::to_string(holder));
		int			before[kQueueMembers];

		for (int m = 0; m < kQueueMembers; m++)
			before[m] = b->wakeups[m].load();
		b->commit_step = holder + 1;

		const int	next = holder + 1;

		/* Settled: the holder is gone, the next member has the row and every later one waits. */
		ASSERT_TRUE(poll_until([&] {
			if (b->committed[holder].load() != 1 || (next < kQueueMembers && b->applied[next].load() != 1))
				return false;

			QueuePicture p = queue_picture(relid);

			for (int m = next + 1; m < kQueueMembers; m++)
				if (p.waits_for[m].empty())
					return false;
			return true;
		}, 10000));
		EXPECT_TRUE(queue_is_as_expected(relid, next, &seen)) << seen;
		for (int m = 0; m < kQueueMembers; m++)
			EXPECT_EQ(b->wakeups[m].load() - before[m], m == next || m == next + 1 ? 1 : 0) << "member " << m;
	}
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	int32		expected = 0;

	for (int m = 0; m < kQueueMembers; m++)
	{
		expected = expected * 10 + m + 1;
		EXPECT_EQ(b->stored[m].load(), expected) << "member " << m;
	}
	EXPECT_EQ(expected, 12345);
}

/*
 * Each relation has one counters record for the process's life: opening it
 * again finds the same record with its counts, among many relations; with
 * counting off a relation gets none.
 */
TEST(TableStatsCountersTest, OneRecordPerRelationFoundAgain)
{
	const bool	saved_track = vqstat_track_counts;
	constexpr Oid kFirst = 880000;
	constexpr int kRelations = 500;
	std::vector<RelationData> rels(kRelations);
	std::vector<TableStatus *> records;
	std::vector<int64> inserted;	/* the counts after this run's scans (a repeated run starts above 0) */
	FormData_vq_class table_row{};	/* counted kind: a table */

	table_row.relkind = RELKIND_RELATION;
	/* Relations are counted only with a statistics socket, as under the supervisor. */
	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_track_counts = true;
	for (int i = 0; i < kRelations; i++)
	{
		rels[i].relId = kFirst + static_cast<Oid>(i);
		rels[i].classRow = &table_row;
		vqstat_initstats(&rels[i]);
		ASSERT_NE(rels[i].statsInfo, nullptr);
		vqstat_count_index_tuples(rels[i].statsInfo, i + 1);
		records.push_back(rels[i].statsInfo);
		inserted.push_back(rels[i].statsInfo->t_tuples_returned);
	}
	std::vector<TableStatus *> distinct = records;

	std::sort(distinct.begin(), distinct.end());
	EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "one record per relation";

	for (int i = kRelations - 1; i >= 0; i -= 7)
	{
		RelationData again{};

		again.relId = kFirst + static_cast<Oid>(i);
		again.classRow = &table_row;
		vqstat_initstats(&again);
		EXPECT_EQ(again.statsInfo, records[i]) << i;
		EXPECT_EQ(again.statsInfo->t_tuples_returned, inserted[i]) << i;
		EXPECT_GE(inserted[i], i + 1) << i;
	}

	vqstat_track_counts = false;
	vqstat_initstats(&rels[0]);
	EXPECT_EQ(rels[0].statsInfo, nullptr);
	vqstat_track_counts = saved_track;
}
