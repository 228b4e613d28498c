/*
 * Tests of the table rewrite: update chains rebuilt whatever the order
 * their versions are copied in (both tables empty afterwards), versions
 * whose successor is gone or dead, versions too old to need a link, the
 * row size limit, and the new file written page by page: logged whole
 * only when WAL is used, after the blocks it had, and synced at the end
 * for permanent tables only.
 */
#include "vq_test.h"
#include "toast_test_support.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/rewriteheap.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd_fault.h"
#include "storage/smgr.h"
#include "utils/errcodes.h"
#include "utils/rel.h"

namespace
{

/* Transactions of the old versions: all after the freezing cut-off. */
constexpr TransactionId kX1 = 1000;
constexpr TransactionId kX2 = 1001;
constexpr TransactionId kX3 = 1002;
constexpr TransactionId kFreezeXid = FirstNormalTransactionId;

int			newpage_records = 0;

class RewriteTest : public VqTableSessionTest
{
protected:
	void SetUp() override
	{
		VqTableSessionTest::SetUp();
		newpage_records = 0;
		vq_xlog_insert_hook = [](RmgrId rmid, uint8 info, WalPosition) {
			if (rmid == RM_HEAP_ID && (info & XLOG_HEAP_OPMASK) == XLOG_HEAP_NEWPAGE)
				newpage_records++;
		};
	}
	void TearDown() override
	{
		vq_xlog_insert_hook = nullptr;
		fd_fault_clear();
		VqTableSessionTest::TearDown();
	}

	/* A table (n int4, payload bytea with the given storage). */
	Relation table(Oid relid, char persistence = RELPERSISTENCE_PERMANENT, char storage = 0)
	{
		VqTestTable t{.relid = relid, .name = "t" + std::to_string(relid)};

		t.columns.push_back({.name = "n", .type = type_oid::int4});
		t.columns.push_back({.name = "payload", .type = type_oid::bytea, .storage = storage});
		t.persistence = persistence;

		return keep(vq_heap_cluster_table(t));
	}

	/* An old version: its number n, its locator, inserter, updater (0 none) and ctid. */
	HeapTuple version(Relation rel, int32 n, OffsetNumber self, TransactionId xmin, TransactionId xmax,
					  OffsetNumber ctid, bool updated, size_t payload = 10)
	{
		Datum		values[2] = {Int32GetDatum(n),
								 PointerGetDatum(vq_toast_test_plain(std::string(payload, static_cast<char>('a' + n))))};
		bool		isnull[2] = {false, false};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, isnull);
		HeapTupleHeader h = tup->t_data;

		ItemPointerSet(&tup->t_self, 7, self);
		heap_set_xmin(h, xmin);
		heap_set_xmax(h, xmax);
		h->t_infomask |= HEAP_XMIN_COMMITTED;
		if (xmax == InvalidTransactionId)
			h->t_infomask |= HEAP_XMAX_INVALID;
		else
			h->t_infomask2 |= HEAP_HOT_UPDATED;	/* not carried over */
		if (updated)
			h->t_infomask |= HEAP_UPDATED;
		ItemPointerSet(&h->t_ctid, 7, ctid);
		return tup;
	}

	/* Every version the new heap holds, by its number: (its locator, its ctid, the header). */
	struct Stored
	{
		ItemPointerData self;
		ItemPointerData ctid;
		TransactionId xmin;
		TransactionId xmax;
		uint16		infomask2;
	};
	std::map<int32, Stored> read_back(Relation rel)
	{
		std::map<int32, Stored> out;
		BlockNumber nblocks = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM);

		for (BlockNumber blk = 0; blk < nblocks; blk++)
		{
			Buffer		buf = ReadBuffer(rel, blk);
			Page		page = BufferGetPage(buf);

			for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
			{
				ItemId		lp = PageGetItemId(page, off);
				HeapTupleData t;
				bool		isnull;

				t.t_len = ItemIdGetLength(lp);
				t.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
				int32		n = DatumGetInt32(heap_getattr(&t, 1, RelationGetDescr(rel), &isnull));
				Stored		s;

				ItemPointerSet(&s.self, blk, off);
				s.ctid = t.t_data->t_ctid;
				s.xmin = heap_xmin(t.t_data);
				s.xmax = heap_raw_xmax(t.t_data);
				s.infomask2 = t.t_data->t_infomask2;
				EXPECT_EQ(out.count(n), 0u) << "version " << n << " twice";
				out[n] = s;
			}
			ReleaseBuffer(buf);
		}
		return out;
	}
};

TEST_F(RewriteTest, UpdateChainsAreRebuiltInAnyCopyOrder)
{
	/* V1 -> V2 -> V3, copied in every order. */
	std::vector<int> order = {1, 2, 3};
	Oid			relid = 16950;

	do
	{
		std::string what;

		for (int n : order)
			what += "V" + std::to_string(n) + " ";
		SCOPED_TRACE(what);

		Relation	rel = table(relid++);

		ASSERT_NE(rel, nullptr);
		begin();

		HeapTuple	old[4] = {nullptr, version(rel, 1, 1, kX1, kX2, 2, false), version(rel, 2, 2, kX2, kX3, 3, true),
							  version(rel, 3, 3, kX3, InvalidTransactionId, 3, true)};
		RewriteState state = begin_heap_rewrite(rel, kX1, kFreezeXid, FirstMultiXactId, true);

		for (int n : order)
			rewrite_heap_tuple(state, old[n], heap_copytuple(old[n]));
		EXPECT_EQ(rewrite_unresolved_count(state), 0);
		EXPECT_EQ(rewrite_mapped_count(state), 0);
		end_heap_rewrite(state);

		std::map<int32, Stored> got = read_back(rel);

		ASSERT_EQ(got.size(), 3u);
		EXPECT_TRUE(ItemPointerEquals(&got[1].ctid, &got[2].self));
		EXPECT_TRUE(ItemPointerEquals(&got[2].ctid, &got[3].self));
		EXPECT_TRUE(ItemPointerEquals(&got[3].ctid, &got[3].self));
		for (int n = 1; n <= 3; n++)
		{
			EXPECT_EQ(got[n].xmin, heap_xmin(old[n]->t_data)) << n;
			EXPECT_EQ(got[n].xmax, heap_raw_xmax(old[n]->t_data)) << n;
			EXPECT_EQ(got[n].infomask2 & HEAP2_XACT_MASK, 0) << n;
		}
		commit();
	} while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(RewriteTest, VersionsWithoutALiveSuccessor)
{
	struct Case
	{
		const char *what;
		bool		dead_after;	/* V2 reported dead after V1 was copied */
		bool		dead_before;	/* ... before */
		bool		v1_written;
		bool		dropped;	/* what rewrite_heap_dead_tuple answered */
	};
	const Case	cases[] = {
		{"successor gone: written at the end, pointing to itself", false, false, true, false},
		{"successor dead after it: dropped", true, false, false, true},
		{"successor dead before it: written at the end", false, true, true, false},
	};
	Oid			relid = 16960;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = table(relid++);

		ASSERT_NE(rel, nullptr);
		begin();

		HeapTuple	v1 = version(rel, 1, 1, kX1, kX2, 2, false);
		HeapTuple	v2 = version(rel, 2, 2, kX2, InvalidTransactionId, 2, true);
		RewriteState state = begin_heap_rewrite(rel, kX1, kFreezeXid, FirstMultiXactId, false);
		bool		dropped = false;

		if (c.dead_before)
			dropped = rewrite_heap_dead_tuple(state, v2);
		rewrite_heap_tuple(state, v1, heap_copytuple(v1));
		EXPECT_EQ(rewrite_unresolved_count(state), 1);
		if (c.dead_after)
			dropped = rewrite_heap_dead_tuple(state, v2);
		EXPECT_EQ(dropped, c.dropped);
		EXPECT_EQ(rewrite_unresolved_count(state), c.dropped ? 0 : 1);
		end_heap_rewrite(state);

		std::map<int32, Stored> got = read_back(rel);

		EXPECT_EQ(got.count(1), c.v1_written ? 1u : 0u);
		if (c.v1_written)
		{
			EXPECT_TRUE(ItemPointerEquals(&got[1].ctid, &got[1].self));
		}
		commit();
	}
}

TEST_F(RewriteTest, VersionsOlderThanTheHorizonLeaveNoMapping)
{
	struct Case
	{
		TransactionId oldest_xmin;
		int32		mapped;
	};
	for (const Case &c : {Case{kX2, 1}, Case{kX3, 0}})
	{
		SCOPED_TRACE(c.oldest_xmin);
		Relation	rel = table(16970 + c.mapped);

		ASSERT_NE(rel, nullptr);
		begin();

		/* V2, an updated version whose predecessor has not come (and, past the horizon, never will). */
		HeapTuple	v2 = version(rel, 2, 2, kX2, InvalidTransactionId, 2, true);
		RewriteState state = begin_heap_rewrite(rel, c.oldest_xmin, kFreezeXid, FirstMultiXactId, false);

		rewrite_heap_tuple(state, v2, heap_copytuple(v2));
		EXPECT_EQ(rewrite_mapped_count(state), c.mapped);
		end_heap_rewrite(state);
		commit();
	}
}

TEST_F(RewriteTest, RowsTooBigAreRefused)
{
	Relation	rel = table(16980, RELPERSISTENCE_PERMANENT, 'p');

	ASSERT_NE(rel, nullptr);
	begin();

	/* 8 payload bytes more than fit: the row is 8161 bytes long, 8168 aligned. */
	HeapTuple	big = version(rel, 1, 1, kX1, InvalidTransactionId, 1, false, 8161 - 32);

	ASSERT_EQ(big->t_len, 8161u);

	RewriteState state = begin_heap_rewrite(rel, kX1, kFreezeXid, FirstMultiXactId, false);
	CaughtError err = catch_error([&] { rewrite_heap_tuple(state, big, heap_copytuple(big)); });

	EXPECT_EQ(err.message, "row is too big: size 8168, maximum size 8160");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
	abort();
}

TEST_F(RewriteTest, PagesAreAppendedLoggedOnlyWithWalAndSyncedWhenPermanent)
{
	struct Case
	{
		const char *what;
		char		persistence;
		bool		use_wal;
		bool		synced;
	};
	const Case	cases[] = {
		{"permanent with WAL", RELPERSISTENCE_PERMANENT, true, true},
		{"permanent without WAL", RELPERSISTENCE_PERMANENT, false, true},
		{"unlogged", RELPERSISTENCE_UNLOGGED, false, false},
	};
	Oid			relid = 16990;
	bool		saved_fsync = enableFsync;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Oid			id = relid++;
		Relation	rel = table(id, c.persistence);

		ASSERT_NE(rel, nullptr);
		begin();

		/* One block already there: the rewrite writes after it. */
		heap_insert(rel, version(rel, 0, 1, kX1, InvalidTransactionId, 1, false), GetCurrentCommandId(true), 0,
					nullptr);
		FlushRelationBuffers(rel);
		ASSERT_EQ(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM), 1u);

		/* 30 rows of 1000 bytes: eight to a page, four pages. */
		RewriteState state = begin_heap_rewrite(rel, kX1, kFreezeXid, FirstMultiXactId, c.use_wal);

		newpage_records = 0;
		for (int i = 1; i <= 30; i++)
		{
			HeapTuple	v = version(rel, i, static_cast<OffsetNumber>(i), kX1, InvalidTransactionId,
									static_cast<OffsetNumber>(i), false, 960);

			rewrite_heap_tuple(state, v, heap_copytuple(v));
		}
		enableFsync = true;
		/* Count the syncs of the file: an armed fault far ahead counts calls without failing. */
		fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, std::to_string(id).c_str());
		end_heap_rewrite(state);

		int			syncs = fd_fault_calls(FdFaultOp::Fsync);

		fd_fault_clear();
		enableFsync = saved_fsync;
		EXPECT_EQ(syncs > 0, c.synced);
		EXPECT_EQ(newpage_records, c.use_wal ? 4 : 0);
		EXPECT_EQ(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM), 5u);

		std::map<int32, Stored> got = read_back(rel);

		ASSERT_EQ(got.size(), 31u);
		EXPECT_EQ(ItemPointerGetBlockNumber(&got[0].self), 0u);
		EXPECT_EQ(ItemPointerGetBlockNumber(&got[1].self), 1u);
		EXPECT_EQ(ItemPointerGetBlockNumber(&got[30].self), 4u);
		for (int i = 1; i <= 30; i++)
			EXPECT_TRUE(ItemPointerEquals(&got[i].ctid, &got[i].self)) << i;
		commit();
	}
}

}								/* namespace */
