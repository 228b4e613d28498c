/*
 * heap_page_fixture.h
 *	  For the tests of pruning and freezing: a session of the test cluster
 *	  with tables written as catalog rows, pages built tuple by tuple with
 *	  the transaction fields given, and a described set of transactions that
 *	  the visibility rules read.
 */
#ifndef VQ_TEST_HEAP_PAGE_FIXTURE_H
#define VQ_TEST_HEAP_PAGE_FIXTURE_H

#include "heap_cluster_support.h"
#include "vq_test_cluster.h"
#include "vq_test_wal.h"
#include "../transam/wal_buffer_support.h"
#include "time_test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/rel.h"
#include "utils/relcache.h"

/* One tuple to place: its transaction fields, chain bits, ctid offset and data length. */
struct VqTestTuple
{
	TransactionId xmin = 0;
	TransactionId xmax = 0;
	uint16		infomask = 0;
	uint16		infomask2 = 0;
	OffsetNumber next = 0;		/* ctid offset on the same page; 0: the tuple itself */
	uint32		datalen = 4;
};

/* What a page test's table is: one int4 column c1 in the test cluster. */
struct VqPageTable
{
	Oid			relid = 16384;
	char		persistence = 'p';
	int			fillfactor = 100;	/* 100: no reloptions */
};

/*
 * A session of the test cluster whose tables are written as catalog rows
 * and opened by OID through the relation cache; the tuples on their pages
 * are judged against the described transactions, while the catalogs are
 * read with the real ones.
 */
class HeapPageTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		MyProc->lxid = 1;
		fake_ = std::make_unique<FakeTransactions>();
	}
	void TearDown() override
	{
		fake_.reset();
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : tables_)
			RelationClose(rel);
		tables_.clear();
		VqClusterSessionTest::TearDown();
	}

	/*
	 * The table's catalog rows in a transaction of their own and a reference
	 * to the entry the cache builds from them (kept until TearDown), both
	 * judged by the real transaction status.
	 */
	Relation table(VqPageTable spec = {})
	{
		VqTestTable t{.relid = spec.relid, .name = "t" + std::to_string(spec.relid),
					  .columns = {{"c1", type_oid::int4}}, .persistence = spec.persistence};

		if (spec.fillfactor != 100)
			t.options = {"fillfactor=" + std::to_string(spec.fillfactor)};

		Relation	rel;

		{
			VqRealTransactionStatus real;

			rel = vq_heap_cluster_table(t);
		}
		MyProc->lxid = 1;
		EXPECT_NE(rel, nullptr) << spec.relid;
		if (rel != nullptr)
			tables_.push_back(rel);
		return rel;
	}

	/* A new, initialised, pinned page at the end of rel (unlocked). */
	Buffer new_page(Relation rel)
	{
		Buffer		buf = ReadBuffer(rel, InvalidBlockNumber);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		PageInit(BufferGetPage(buf), BLCKSZ, 0);
		MarkBufferDirty(buf);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		return buf;
	}

	/* Adds t to the page of buf (which the caller has locked or alone uses); returns its offset. */
	OffsetNumber add(Buffer buf, const VqTestTuple &t)
	{
		Page		page = BufferGetPage(buf);
		std::string bytes(24 + t.datalen, '\x5a');
		HeapTupleHeader h = reinterpret_cast<HeapTupleHeader>(bytes.data());

		memset(bytes.data(), 0, 24);
		h->t_choice.t_heap.t_xmin = t.xmin;
		h->t_choice.t_heap.t_xmax = t.xmax;
		h->t_infomask = t.infomask;
		h->t_infomask2 = static_cast<uint16>(t.infomask2 | 1);
		h->t_hoff = 24;
		OffsetNumber off = static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

		ItemPointerSet(&h->t_ctid, BufferGetBlockNumber(buf), t.next != 0 ? t.next : off);
		OffsetNumber got = PageAddItem(page, bytes.data(), bytes.size(), off, false, true);

		EXPECT_EQ(got, off);
		return got;
	}

	HeapTupleHeader tuple_at(Buffer buf, OffsetNumber off)
	{
		Page		page = BufferGetPage(buf);

		return reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, off)));
	}

	std::unique_ptr<FakeTransactions> fake_;
	std::vector<Relation> tables_;
};

#endif							/* VQ_TEST_HEAP_PAGE_FIXTURE_H */
