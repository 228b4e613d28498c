/*
 * heap_page_fixture.h
 *	  For the tests of pruning and freezing: WAL, shared memory, buffers and
 *	  a test table, pages built tuple by tuple with the transaction fields
 *	  given, and a described set of transactions that the visibility rules
 *	  read.
 */
#ifndef VQ_TEST_HEAP_PAGE_FIXTURE_H
#define VQ_TEST_HEAP_PAGE_FIXTURE_H

#include "vq_test_heap.h"
#include "vq_test_wal.h"
#include "../transam/wal_buffer_support.h"
#include "time_test_support.h"

#include <cstring>
#include <memory>
#include <string>

#include "access/heapam.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"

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

class HeapPageTest : public WalTest
{
protected:
	static constexpr Oid kDb = 5;

	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		vq_test_join_database(kDb);
		MyProc->lxid = 1;
		fake_ = std::make_unique<FakeTransactions>();
	}
	void TearDown() override
	{
		fake_.reset();
		for (Relation rel : tables_)
			vq_test_drop_table(rel);
		tables_.clear();
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	Relation table(VqTestTableSpec spec = {})
	{
		Relation	rel = vq_test_make_table(spec);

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
