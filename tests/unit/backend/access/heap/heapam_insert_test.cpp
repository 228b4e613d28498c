/*
 * Tests of heap insertion: the size limit, the choice of the target page
 * (cached block, free-space map, last block, extension; the fill-factor
 * reserve; a second page locked too, in block order; the bulk-insert
 * state), the stamped headers, the insert and multi-insert records byte
 * for byte, the visibility map kept in step, a failed extension,
 * compression of long rows, and heap_sync.
 */
#include "vq_test.h"
#include "heap_cluster_support.h"
#include "vq_test_cluster.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_am.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd_fault.h"
#include "storage/freespace.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/errcodes.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kDb = kVqClusterDb;

/* What a test table is made of; its columns are named c1, c2, ... */
struct TableSpec
{
	Oid			relid;
	std::vector<Oid> columns{type_oid::int4};
	std::vector<char> storage{};	/* attstorage per column; missing: the type's own */
	char		persistence = RELPERSISTENCE_PERMANENT;
	char		kind = RELKIND_RELATION;
	bool		hasoids = false;
	int			fillfactor = 100;	/* 100: no reloptions */
	Oid			toastrelid = InvalidOid;
};

/* Little-endian bytes, to write expected records down field by field. */
struct Bytes
{
	std::string s;

	Bytes &u8(uint32 v)
	{
		s.push_back(static_cast<char>(v & 0xFF));
		return *this;
	}
	Bytes &u16(uint32 v) { return u8(v).u8(v >> 8); }
	Bytes &u32(uint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
	Bytes &raw(const std::string &r)
	{
		s += r;
		return *this;
	}
};

/* A varlena with a 4-byte header holding the bytes. */
Datum
varlena_of(const std::string &bytes)
{
	struct varlena *v = static_cast<struct varlena *>(palloc(bytes.size() + VARHDRSZ));

	SET_VARSIZE(v, bytes.size() + VARHDRSZ);
	memcpy(VARDATA(v), bytes.data(), bytes.size());
	return PointerGetDatum(v);
}

/* n bytes that do not compress. */
std::string
noise(size_t n, uint32 seed = 12345)
{
	std::string s(n, '\0');

	for (char &c : s)
	{
		seed = seed * 1103515245u + 12345u;
		c = static_cast<char>(seed >> 23);
	}
	return s;
}

/* What the lock-holding child and the inserting test tell each other. */
struct LockOrderBoard
{
	int			inserter;		/* index of the test's process record */
	std::atomic<int> held;		/* the child holds the lower page */
	std::atomic<int> higher_free;	/* 1: the higher page was free while the test waited, 0: it was held */
};

LockOrderBoard *
lock_board()
{
	return static_cast<LockOrderBoard *>(multiproc_shared_area());
}

/*
 * argv: relation, lower block, higher block.  A session whose relation
 * cache starts from the catalogs on disk holds the lower page while the
 * test, asking for both pages, waits for it, and looks whether the test
 * took the higher page meanwhile.
 */
VQ_MULTIPROC_ROLE(hold_lower_page)
{
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb, false);
	vq_test_start_relation_cache(false);

	Relation	rel = vq_heap_child_relation(static_cast<Oid>(atoi(argv[1])));
	LockOrderBoard *b = lock_board();
	Buffer		lower = ReadBuffer(rel, static_cast<BlockNumber>(atoi(argv[2])));
	Buffer		higher = ReadBuffer(rel, static_cast<BlockNumber>(atoi(argv[3])));
	VQPROC	   *inserter = &ProcGlobal->allProcs[b->inserter];

	LockBuffer(lower, BUFFER_LOCK_EXCLUSIVE);
	b->held = 1;
	CHILD_CHECK(poll_until([&] { return inserter->lwWaiting.load(); }, 5000));
	bool		free = ConditionalLockBuffer(higher);

	if (free)
		LockBuffer(higher, BUFFER_LOCK_UNLOCK);
	b->higher_free = free ? 1 : 0;
	UnlockReleaseBuffer(lower);
	ReleaseBuffer(higher);
	RelationClose(rel);
	return 0;
}

/*
 * A session of the test cluster; its tables are written as catalog rows
 * and opened by OID through the relation cache.
 */
class HeapInsertTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
	}
	void TearDown() override
	{
		fd_fault_clear();
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : tables_)
			RelationClose(rel);
		tables_.clear();
		VqClusterSessionTest::TearDown();
	}

	/*
	 * Outside any transaction: the table's catalog rows, committed in a
	 * transaction of their own, and a reference to the entry the cache
	 * builds from them, held until TearDown.
	 */
	Relation table(const TableSpec &spec)
	{
		VqTestTable t{.relid = spec.relid, .name = "t" + std::to_string(spec.relid)};

		for (size_t i = 0; i < spec.columns.size(); i++)
			t.columns.push_back({.name = "c" + std::to_string(i + 1), .type = spec.columns[i],
								 .storage = i < spec.storage.size() ? spec.storage[i] : '\0'});
		t.hasoids = spec.hasoids;
		t.persistence = spec.persistence;
		t.kind = spec.kind;
		if (spec.fillfactor != 100)
			t.options = {"fillfactor=" + std::to_string(spec.fillfactor)};
		t.toastrelid = spec.toastrelid;
		return keep(vq_heap_cluster_table(t), spec.relid);
	}

	/* The entry's reference is held until TearDown. */
	Relation keep(Relation rel, Oid relid)
	{
		EXPECT_NE(rel, nullptr) << relid;
		if (rel != nullptr)
			tables_.push_back(rel);
		return rel;
	}

	/* A one-column bytea table with plain storage: long rows reach the page search unchanged. */
	Relation plain_table(Oid relid, int fillfactor = 100)
	{
		return table({.relid = relid, .columns = {type_oid::bytea}, .storage = {'p'}, .fillfactor = fillfactor});
	}

	/* In a transaction begun here: three pages of one 5000-byte row each (3128 bytes left on each). */
	Relation three_page_table(Oid relid)
	{
		Relation	rel = plain_table(relid);

		begin();
		for (int i = 0; i < 3; i++)
		{
			HeapTuple	tup = bytea_row(rel, noise(5000, i));

			heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
			EXPECT_EQ(ItemPointerGetBlockNumber(&tup->t_self), static_cast<BlockNumber>(i));
		}
		return rel;
	}

	/* A row of a one-column bytea table, its data n bytes of the given content. */
	HeapTuple bytea_row(Relation rel, const std::string &data)
	{
		Datum		v = varlena_of(data);
		bool		isnull = false;

		return heap_form_tuple(RelationGetDescr(rel), &v, &isnull);
	}
	HeapTuple int4_row(Relation rel, int32 value)
	{
		Datum		v = Int32GetDatum(value);
		bool		isnull = false;

		return heap_form_tuple(RelationGetDescr(rel), &v, &isnull);
	}

	BlockNumber nblocks(Relation rel) { return RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM); }

	/* Copies of what a page holds: its line-pointer count, flags and one item's header. */
	OffsetNumber page_items(Relation rel, BlockNumber blk)
	{
		Buffer		buf = ReadBuffer(rel, blk);
		OffsetNumber n = PageGetMaxOffsetNumber(BufferGetPage(buf));

		ReleaseBuffer(buf);
		return n;
	}
	HeapTupleHeaderData stored_header(Relation rel, ItemPointerData tid)
	{
		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
		Page		page = BufferGetPage(buf);
		HeapTupleHeaderData h;

		memcpy(&h, PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tid))), sizeof(h));
		ReleaseBuffer(buf);
		return h;
	}

	/* The records written from `from` on, of one resource manager. */
	std::vector<StoredRecord> records_since(WalPosition from, RmgrId rmid)
	{
		std::vector<StoredRecord> out;
		WalPosition pos = wal_skip_page_header(from);
		WalPosition end = GetXLogInsertRecPtr();

		XLogFlush(end);			/* the walker reads the segment files */

		while (pos < end)
		{
			StoredRecord r = wal_record_at(pos);

			if (!r.crc_ok)
				break;
			if (r.header.xl_rmid == rmid)
				out.push_back(r);
			pos = wal_skip_page_header(MAXALIGN(r.end));
		}
		return out;
	}

	std::string rnode_bytes(Relation rel)
	{
		return Bytes().u32(rel->fileLocator.spcNode).u32(rel->fileLocator.dbNode).u32(rel->fileLocator.relNode).s;
	}

	std::vector<Relation> tables_;
};

}								/* namespace */

TEST_F(HeapInsertTest, RowsUpToTheLimitFitAndLongerOnesAreRefusedBeforeAnyLock)
{
	struct Case
	{
		size_t		data_bytes;		/* of the one column; the row adds a 24-byte header and 4 */
		bool		fits;
		const char *message;
	};
	const Case	cases[] = {
		{8132, true, nullptr},	/* 8160 exactly */
		{8125, true, nullptr},	/* 8153, rounded to 8160 */
		{8133, false, "row is too big: size 8168, maximum size 8160"},
		{9000, false, "row is too big: size 9032, maximum size 8160"},
	};
	Oid			relid = 16384;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.data_bytes);
		Relation	rel = plain_table(relid++);

		begin();
		HeapTuple	tup = bytea_row(rel, noise(c.data_bytes));
		WalPosition before = GetXLogInsertRecPtr();
		CaughtError err = catch_error([&] { heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr); });

		EXPECT_EQ(err.raised, !c.fits);
		if (c.fits)
		{
			EXPECT_EQ(nblocks(rel), 1u);
			EXPECT_EQ(page_items(rel, 0), 1);
			commit();
			continue;
		}
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
		/* Refused before anything was read, extended, locked or logged. */
		EXPECT_EQ(nblocks(rel), 0u);
		EXPECT_EQ(GetXLogInsertRecPtr(), before);
		abort();
	}
}

TEST_F(HeapInsertTest, TargetPageComesFromTheCachedBlockThenTheMapThenTheLastBlockThenExtension)
{
	/* Three full pages; requests with what the process caches and what the map records. */
	struct Case
	{
		const char *what;
		BlockNumber cached;		/* InvalidBlockNumber: none */
		Size		recorded[2];	/* free space the map is told for blocks 0 and 1 */
		Size		len;
		int			options;
		BlockNumber expected;
		BlockNumber blocks_after;
	};
	const Case	cases[] = {
		{"the cached block before the map", 2, {3000, 0}, 100, 0, 2, 3},
		{"the map without a cached block", InvalidBlockNumber, {3000, 0}, 100, 0, 0, 3},
		{"the map's other page", InvalidBlockNumber, {0, 3000}, 100, 0, 1, 3},
		{"the last block when the map knows none", InvalidBlockNumber, {0, 0}, 100, 0, 2, 3},
		{"a cached block without room, then nothing the map knows", 1, {0, 0}, 3200, 0, 3, 4},
		{"extension when no page has room", InvalidBlockNumber, {0, 0}, 4000, 0, 3, 4},
		{"without the map: cached block, else extension", InvalidBlockNumber, {3000, 0}, 100, HEAP_INSERT_SKIP_FSM, 3, 4},
		{"without the map, a cached block with room", 1, {3000, 0}, 100, HEAP_INSERT_SKIP_FSM, 1, 3},
	};
	Oid			relid = 16400;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = three_page_table(relid++);

		ASSERT_EQ(RelationGetTargetBlock(rel), 2u);
		/* As vacuum leaves it: the page recorded and the map's upper levels brought up to date. */
		RecordPageWithFreeSpace(rel, 0, c.recorded[0]);
		RecordPageWithFreeSpace(rel, 1, c.recorded[1]);
		FreeSpaceMapVacuum(rel);
		RelationSetTargetBlock(rel, c.cached);

		Buffer		vmbuf = InvalidBuffer;
		Buffer		buf = RelationGetBufferForTuple(rel, c.len, InvalidBuffer, c.options, nullptr, &vmbuf, nullptr);

		EXPECT_EQ(BufferGetBlockNumber(buf), c.expected);
		EXPECT_GE(PageGetHeapFreeSpace(BufferGetPage(buf)), MAXALIGN(c.len));
		EXPECT_EQ(RelationGetTargetBlock(rel), c.expected);
		EXPECT_EQ(nblocks(rel), c.blocks_after);
		EXPECT_EQ(vmbuf, InvalidBuffer);
		/* A page tried and found too full is recorded with what it really has (about 3128). */
		if (c.len == 3200)
		{
			EXPECT_GE(GetRecordedFreeSpace(rel, 1), 3000u);
		}
		UnlockReleaseBuffer(buf);
		commit();
	}
}

TEST_F(HeapInsertTest, FillFactorReserveKeepsRowsOffAFullEnoughPage)
{
	struct Case
	{
		int			fillfactor;
		size_t		first_row_data;	/* the first row takes MAXALIGN(28 + this) bytes */
		Size		len;
		bool		same_page;
	};
	const Case	cases[] = {
		{50, 4036, 16, false},	/* 4096 free: 4096 reserved + 16 needed */
		{50, 4020, 16, true},	/* 4112 free: exactly enough */
		{100, 4036, 16, true},
		{100, 8124, 16, false}, /* 8 free after the next line pointer */
		{100, 8116, 16, true},	/* 16 free */
	};
	Oid			relid = 16420;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.fillfactor << " " << c.first_row_data);
		Relation	rel = plain_table(relid++, c.fillfactor);

		begin();
		heap_insert(rel, bytea_row(rel, noise(c.first_row_data)), GetCurrentCommandId(true), 0, nullptr);

		Buffer		vmbuf = InvalidBuffer;
		Buffer		buf = RelationGetBufferForTuple(rel, c.len, InvalidBuffer, 0, nullptr, &vmbuf, nullptr);

		EXPECT_EQ(BufferGetBlockNumber(buf) == 0, c.same_page);
		UnlockReleaseBuffer(buf);
		commit();
	}
}

TEST_F(HeapInsertTest, AnotherPinnedPageEndsUpLockedToo)
{
	/* Three full pages; the other page is pinned by the caller, unlocked. */
	struct Case
	{
		const char *what;
		BlockNumber other;
		BlockNumber cached;
		Size		len;
		BlockNumber expected;
	};
	const Case	cases[] = {
		{"other page lower than the target", 0, 2, 100, 2},
		{"other page higher than the target", 2, 0, 100, 0},
		{"the other page itself", 1, 1, 100, 1},
		{"a new page after the other", 1, InvalidBlockNumber, 4000, 3},
	};
	Oid			relid = 16440;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = three_page_table(relid++);

		RelationSetTargetBlock(rel, c.cached);

		Buffer		other = ReadBuffer(rel, c.other);
		Buffer		vmbuf = InvalidBuffer;
		Buffer		vmother = InvalidBuffer;
		Buffer		buf = RelationGetBufferForTuple(rel, c.len, other, HEAP_INSERT_SKIP_FSM, nullptr, &vmbuf,
												   &vmother);

		EXPECT_EQ(BufferGetBlockNumber(buf), c.expected);
		/* Unlocking a page that is not locked is an error: both must be held now. */
		CaughtError err = catch_error([&] {
			LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			if (buf != other)
			{
				LockBuffer(other, BUFFER_LOCK_UNLOCK);
				ReleaseBuffer(buf);
			}
		});

		EXPECT_FALSE(err.raised) << err.message;
		EXPECT_EQ(buf == other, c.expected == c.other);
		ReleaseBuffer(other);
		commit();
	}
}

TEST_F(HeapInsertTest, TwoPagesAreLockedInBlockOrder)
{
	/*
	 * Another process holds the lower page; the test asks for the target
	 * and the other page and must wait for the lower one without holding
	 * the higher one, whichever of the two is the other page.
	 */
	struct Case
	{
		const char *what;
		BlockNumber other;
		BlockNumber target;
	};
	const Case	cases[] = {
		{"the other page higher", 2, 0},
		{"the other page lower", 0, 2},
	};
	Oid			relid = 16450;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = three_page_table(relid);

		commit();
		vq_heap_flush_cluster(kDb);	/* the child reads the catalogs from disk */
		LockOrderBoard *b = lock_board();

		b->inserter = static_cast<int>(MyProc - ProcGlobal->allProcs);
		b->held = 0;
		b->higher_free = -1;
		StartRole("hold_lower_page", {std::to_string(relid), "0", "2"});
		ASSERT_TRUE(poll_until([&] { return b->held.load() == 1; }, 5000));

		begin();
		RelationSetTargetBlock(rel, c.target);

		Buffer		other = ReadBuffer(rel, c.other);
		Buffer		vmbuf = InvalidBuffer;
		Buffer		vmother = InvalidBuffer;
		Buffer		buf = RelationGetBufferForTuple(rel, 100, other, HEAP_INSERT_SKIP_FSM, nullptr, &vmbuf, &vmother);

		EXPECT_EQ(BufferGetBlockNumber(buf), c.target);
		UnlockReleaseBuffer(buf);
		LockBuffer(other, BUFFER_LOCK_UNLOCK);
		ReleaseBuffer(other);
		commit();
		for (const RoleResult &r : WaitAll())
			ASSERT_EQ(r.exit_code, 0) << r.role;
		EXPECT_EQ(b->higher_free.load(), 1);
		relid++;
	}
}

TEST_F(HeapInsertTest, BulkInsertStateTriesItsCurrentPageFirstAndKeepsOnePin)
{
	Relation	rel = three_page_table(16460 - 5);
	BulkInsertState bistate = GetBulkInsertState();

	ASSERT_NE(bistate->strategy, nullptr);
	ASSERT_EQ(bistate->current_buf, InvalidBuffer);

	/* Without a current page the cached block is tried first; it becomes the current page. */
	RelationSetTargetBlock(rel, 1);
	HeapTuple	tup = bytea_row(rel, "x");

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, bistate);
	EXPECT_EQ(ItemPointerGetBlockNumber(&tup->t_self), 1u);
	ASSERT_NE(bistate->current_buf, InvalidBuffer);
	EXPECT_EQ(BufferGetBlockNumber(bistate->current_buf), 1u);

	/* Now the current page comes before the cached block. */
	RelationSetTargetBlock(rel, 0);
	heap_multi_insert(rel, &tup, 1, GetCurrentCommandId(true), 0, bistate);
	EXPECT_EQ(ItemPointerGetBlockNumber(&tup->t_self), 1u);

	/* Between inserts the state alone pins its page; freeing it drops the pin. */
	Buffer		current = bistate->current_buf;

	EXPECT_EQ(PrivateRefCount[current - 1], 1);
	FreeBulkInsertState(bistate);
	EXPECT_EQ(PrivateRefCount[current - 1], 0);
	commit();
}

TEST_F(HeapInsertTest, StoredHeaderIsStampedForTheTransactionAndGetsAnOid)
{
	struct Case
	{
		const char *what;
		bool		hasoids;
		Oid			preset;		/* OID the caller's tuple carries */
		int			options;
		bool		frozen;
		bool		new_oid;
	};
	const Case	cases[] = {
		{"plain", false, 0, 0, false, false},
		{"frozen", false, 0, HEAP_INSERT_FROZEN, true, false},
		{"with OIDs, none yet", true, 0, 0, false, true},
		{"with OIDs, one kept", true, 70000, 0, false, false},
	};
	Oid			relid = 16460;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = table({.relid = relid++, .hasoids = c.hasoids});

		begin();
		HeapTuple	tup = int4_row(rel, 7);

		/* Transaction bits a caller's copy may carry from an older version. */
		tup->t_data->t_infomask |= HEAP_XMAX_COMMITTED | HEAP_COMBOCID | HEAP_XMIN_INVALID;
		tup->t_data->t_infomask2 |= HEAP_HOT_UPDATED | HEAP_ONLY_TUPLE | HEAP_KEYS_UPDATED;
		heap_set_xmax(tup->t_data, 999);
		if (c.preset != 0)
			HeapTupleHeaderSetOid(tup->t_data, c.preset);

		Oid			oid = heap_insert(rel, tup, 5, c.options, nullptr);
		TransactionId xid = GetCurrentTransactionIdIfAny();
		HeapTupleHeaderData h = stored_header(rel, tup->t_self);

		EXPECT_EQ(heap_xmin(&h), c.frozen ? FrozenTransactionId : xid);
		EXPECT_EQ(heap_raw_xmax(&h), InvalidTransactionId);
		EXPECT_EQ(heap_raw_command_id(&h), 5u);
		uint16		expected_mask = HEAP_XMAX_INVALID | (c.frozen ? HEAP_XMIN_COMMITTED : 0) |
			(c.hasoids ? HEAP_HASOID : 0);

		EXPECT_EQ(h.t_infomask, expected_mask);
		EXPECT_EQ(h.t_infomask2, 1);
		EXPECT_TRUE(ItemPointerEquals(&h.t_ctid, &tup->t_self));
		EXPECT_EQ(tup->t_tableOid, rel->relId);
		if (!c.hasoids)
			EXPECT_EQ(oid, InvalidOid);
		else if (c.new_oid)
			EXPECT_NE(oid, InvalidOid);
		else
			EXPECT_EQ(oid, c.preset);
		/* The OID is in the stored row, not only in the caller's copy. */
		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tup->t_self));
		Page		page = BufferGetPage(buf);
		HeapTupleHeader stored = reinterpret_cast<HeapTupleHeader>(
			PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tup->t_self))));

		EXPECT_EQ(HeapTupleHeaderGetOid(stored), oid);
		ReleaseBuffer(buf);
		commit();
	}
}

TEST_F(HeapInsertTest, InsertRecordsCarryTheRowAndInitialiseAFreshPage)
{
	Relation	rel = table({.relid = 16480});
	Relation	unlogged = table({.relid = 16481, .persistence = RELPERSISTENCE_UNLOGGED});

	begin();
	std::vector<StoredRecord> recs;
	WalPosition from = GetXLogInsertRecPtr();
	HeapTuple	first = int4_row(rel, 0x01020304);
	HeapTuple	second = int4_row(rel, 7);

	heap_insert(rel, first, GetCurrentCommandId(true), 0, nullptr);
	heap_insert(rel, second, GetCurrentCommandId(true), 0, nullptr);
	recs = records_since(from, RM_HEAP_ID);
	ASSERT_EQ(recs.size(), 2u);

	/* Header piece: infomask2 1 column, infomask xmax invalid, hoff 24; then byte 23 on. */
	auto		expect = [&](uint16 offset, const std::string &data) {
		return Bytes()
			.raw(rnode_bytes(rel))
			.u16(0).u16(0).u16(offset)	/* block 0 */
			.u16(0)						/* padding */
			.u8(0)						/* all-visible not cleared */
			.u16(1).u16(HEAP_XMAX_INVALID).u8(24)
			.u8(0).raw(data)
			.s;
	};

	/* The first row on a new page: init-page, nothing tied to the buffer, no image. */
	EXPECT_EQ(recs[0].header.xl_info, XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE);
	EXPECT_EQ(recs[0].header.xl_len, 31u);
	EXPECT_EQ(recs[0].header.xl_tot_len, SizeOfWalRecordHeader + 31u);
	EXPECT_EQ(recs[0].body, expect(1, std::string("\x04\x03\x02\x01", 4)));
	EXPECT_EQ(recs[0].header.xl_xid, GetCurrentTransactionIdIfAny());
	/* The second: a plain insert; the page was logged since the checkpoint, so no image. */
	EXPECT_EQ(recs[1].header.xl_info, XLOG_HEAP_INSERT);
	EXPECT_EQ(recs[1].body, expect(2, std::string("\x07\x00\x00\x00", 4)));
	EXPECT_EQ(recs[1].header.xl_tot_len, SizeOfWalRecordHeader + 31u);

	Buffer		buf = ReadBuffer(rel, 0);

	EXPECT_EQ(PageGetLSN(BufferGetPage(buf)), MAXALIGN(recs[1].end));
	ReleaseBuffer(buf);

	/* Nothing is logged for an unlogged table or with the skip-WAL option. */
	from = GetXLogInsertRecPtr();
	heap_insert(unlogged, int4_row(unlogged, 1), GetCurrentCommandId(true), 0, nullptr);
	heap_insert(rel, int4_row(rel, 1), GetCurrentCommandId(true), HEAP_INSERT_SKIP_WAL, nullptr);
	EXPECT_TRUE(records_since(from, RM_HEAP_ID).empty());
	EXPECT_EQ(page_items(rel, 0), 3);
	commit();
}

TEST_F(HeapInsertTest, MultiInsertWritesOneRecordPerPage)
{
	/* Two columns (int4, bool): 5 data bytes after byte 23, entries of 13 bytes, padded to even. */
	Relation	rel = table({.relid = 16490, .columns = {type_oid::int4, type_oid::bool_}});

	begin();
	auto		row = [&](int32 v) {
		Datum		vals[2] = {Int32GetDatum(v), BoolGetDatum(true)};
		bool		nulls[2] = {false, false};

		return heap_form_tuple(RelationGetDescr(rel), vals, nulls);
	};
	auto		entry = [](int32 v) {
		return Bytes().u16(6).u16(2).u16(HEAP_XMAX_INVALID).u8(24).u8(0).u32(static_cast<uint32>(v)).u8(1).s;
	};
	std::vector<HeapTuple> five;

	for (int i = 0; i < 5; i++)
		five.push_back(row(100 + i));

	WalPosition from = GetXLogInsertRecPtr();

	heap_multi_insert(rel, five.data(), 5, GetCurrentCommandId(true), 0, nullptr);

	std::vector<StoredRecord> recs = records_since(from, RM_HEAP2_ID);

	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].header.xl_info, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE);

	Bytes		want;

	want.raw(rnode_bytes(rel)).u32(0).u8(0).u8(0).u16(5);
	for (int i = 0; i < 5; i++)
	{
		want.raw(entry(100 + i));
		if (i < 4)
			want.u8(0);			/* the next entry starts at an even position */
	}
	EXPECT_EQ(recs[0].body, want.s);
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(ItemPointerGetBlockNumber(&five[i]->t_self), 0u);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&five[i]->t_self), i + 1);
	}

	/* Onto the same page again: offsets listed, data tied to the page. */
	std::vector<HeapTuple> two = {row(7), row(8)};

	from = GetXLogInsertRecPtr();
	heap_multi_insert(rel, two.data(), 2, GetCurrentCommandId(true), 0, nullptr);
	recs = records_since(from, RM_HEAP2_ID);
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].header.xl_info, XLOG_HEAP2_MULTI_INSERT);
	EXPECT_EQ(recs[0].body,
			  Bytes().raw(rnode_bytes(rel)).u32(0).u8(0).u8(0).u16(2).u16(6).u16(7).raw(entry(7)).u8(0).raw(entry(8)).s);

	commit();

	/*
	 * Many rows fill pages in order, one record per page, every row stored
	 * once; 28-byte rows take 36 bytes with their line pointer, and the
	 * fill factor keeps its reserve free on every page.
	 */
	struct Case
	{
		int			fillfactor;
		int			per_page;
		BlockNumber pages;
	};
	Oid			relid = 16491;

	for (const Case &c : {Case{100, 226, 5}, Case{50, 113, 9}})
	{
		SCOPED_TRACE(c.fillfactor);
		Relation	big = table({.relid = relid++, .fillfactor = c.fillfactor});
		std::vector<HeapTuple> many;

		begin();
		for (int i = 0; i < 1000; i++)
			many.push_back(int4_row(big, i));
		from = GetXLogInsertRecPtr();
		heap_multi_insert(big, many.data(), 1000, GetCurrentCommandId(true), 0, nullptr);
		recs = records_since(from, RM_HEAP2_ID);
		ASSERT_EQ(nblocks(big), c.pages);
		ASSERT_EQ(recs.size(), c.pages);

		int			total = 0;

		for (BlockNumber b = 0; b < c.pages; b++)
		{
			total += page_items(big, b);
			EXPECT_EQ(recs[b].header.xl_info, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE);
		}
		EXPECT_EQ(total, 1000);
		EXPECT_EQ(page_items(big, 0), c.per_page);
		EXPECT_EQ(ItemPointerGetBlockNumber(&many[999]->t_self), c.pages - 1);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&many[999]->t_self), 1000 - (c.pages - 1) * c.per_page);
		commit();
	}
}

/*
 * Rows inserted into a catalog queue the invalidations of its caches: at
 * the next command the cache no longer remembers their absence and finds
 * each row where it was stored.  Rows of a table queue nothing.
 */
TEST_F(HeapInsertTest, CatalogRowsReachTheCatalogCacheAtTheNextCommand)
{
	struct Case
	{
		const char *what;
		bool		catalog;
		int			nrows;
		bool		multi;
	};
	const Case	cases[] = {
		{"a catalog row", true, 1, false},
		{"catalog rows at once", true, 3, true},
		{"a table row", false, 1, false},
		{"table rows at once", false, 3, true},
	};
	/*
	 * The cluster's access-method catalog, with the caches AccessMethodByName
	 * and AccessMethodByOid (which read it by heap scans, so its indexes are
	 * left alone).
	 */
	Relation	catalog = keep(vq_heap_cluster_relation(relation_oid::vq_am), relation_oid::vq_am);
	Oid			nextTable = 16495;
	int			caseNo = 0;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		caseNo++;
		Relation	rel = c.catalog ? catalog : table({.relid = nextTable++});
		std::vector<HeapTuple> rows;
		std::vector<std::string> names;

		for (int i = 0; i < c.nrows; i++)
		{
			names.push_back("m" + std::to_string(caseNo) + "_" + std::to_string(i));
			if (c.catalog)
			{
				/* The name, every other column zero. */
				TupleDesc	desc = RelationGetDescr(rel);
				NameData	n;
				std::vector<Datum> values(desc->natts, Datum(0));
				std::vector<char> nulls(desc->natts, false);

				namestrcpy(&n, names.back().c_str());
				values[Anum_vq_am_amname - 1] = PointerGetDatum(&n);
				rows.push_back(heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data())));
				HeapTupleHeaderSetOid(rows.back()->t_data, 7000 + caseNo * 10 + i);
			}
			else
				rows.push_back(int4_row(rel, i));
		}
		begin();
		for (size_t i = 0; c.catalog && i < names.size(); i++)
			EXPECT_EQ(SearchSysCache(AccessMethodByName, CStringGetDatum(names[i].c_str())), nullptr);
		if (c.multi)
			heap_multi_insert(rel, rows.data(), c.nrows, GetCurrentCommandId(true), 0, nullptr);
		else
			simple_heap_insert(rel, rows[0]);

		SharedInvalidMessage *msgs = nullptr;
		bool		initFile = false;

		/* One message for each of the catalog's two caches per row. */
		EXPECT_EQ(xactGetCommittedInvalidationMessages(&msgs, &initFile), c.catalog ? 2 * c.nrows : 0);
		CommandCounterIncrement();
		for (int i = 0; c.catalog && i < c.nrows; i++)
		{
			HeapTuple	found = SearchSysCache(AccessMethodByName, CStringGetDatum(names[i].c_str()));

			ASSERT_NE(found, nullptr) << names[i];
			EXPECT_TRUE(ItemPointerEquals(&found->t_self, &rows[i]->t_self));
			EXPECT_EQ(HeapTupleGetOid(found), HeapTupleGetOid(rows[i]));
			ReleaseSysCache(found);
		}
		for (int i = 0; !c.catalog && i < c.nrows; i++)
			EXPECT_EQ(ItemPointerGetOffsetNumber(&rows[i]->t_self), i + 1);
		commit();
	}
	vq_test_leave_transaction();
	ResetCatalogCaches();
}

TEST_F(HeapInsertTest, InsertIntoAnAllVisiblePageClearsThePageFlagAndTheMapBit)
{
	struct Case
	{
		const char *what;
		bool		multi;
	};
	const Case	cases[] = {{"insert", false}, {"multi-insert", true}};
	Oid			relid = 16500;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Relation	rel = table({.relid = relid++});

		begin();
		heap_insert(rel, int4_row(rel, 1), GetCurrentCommandId(true), 0, nullptr);

		/* Mark block 0 all-visible as vacuum would. */
		Buffer		vmbuf = InvalidBuffer;
		Buffer		buf = ReadBuffer(rel, 0);

		visibilitymap_pin(rel, 0, &vmbuf);
		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		PageHeaderOf(BufferGetPage(buf))->pd_flags |= PD_ALL_VISIBLE;
		MarkBufferDirty(buf);
		visibilitymap_set(rel, 0, buf, 0, vmbuf, 100);
		UnlockReleaseBuffer(buf);
		ReleaseBuffer(vmbuf);
		vmbuf = InvalidBuffer;
		ASSERT_TRUE(visibilitymap_test(rel, 0, &vmbuf));

		WalPosition from = GetXLogInsertRecPtr();
		HeapTuple	tup = int4_row(rel, 2);

		if (c.multi)
			heap_multi_insert(rel, &tup, 1, GetCurrentCommandId(true), 0, nullptr);
		else
			heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);

		EXPECT_EQ(ItemPointerGetBlockNumber(&tup->t_self), 0u);
		EXPECT_FALSE(visibilitymap_test(rel, 0, &vmbuf));
		buf = ReadBuffer(rel, 0);
		EXPECT_FALSE(PageHeaderOf(BufferGetPage(buf))->pd_flags & PD_ALL_VISIBLE);
		ReleaseBuffer(buf);
		if (vmbuf != InvalidBuffer)
			ReleaseBuffer(vmbuf);

		std::vector<StoredRecord> recs = records_since(from, c.multi ? RM_HEAP2_ID : RM_HEAP_ID);

		ASSERT_EQ(recs.size(), 1u);
		EXPECT_EQ(recs[0].body[c.multi ? 16 : 20], 1);
		commit();
	}
}

TEST_F(HeapInsertTest, FailedExtensionStoresNothingAndARetryStoresTheRowOnce)
{
	Relation	rel = table({.relid = 16510});

	begin();
	fd_fault_arm(FdFaultOp::Write, 1, ENOSPC, "16510");
	CaughtError err = catch_error([&] { heap_insert(rel, int4_row(rel, 42), GetCurrentCommandId(true), 0, nullptr); });

	fd_fault_clear();
	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "could not extend file \"base/" + std::to_string(kDb) + "/16510\": No space left on device");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_DISK_FULL);
	EXPECT_EQ(err.hint, "Check free disk space.");
	abort();
	EXPECT_EQ(nblocks(rel), 0u);

	begin();
	HeapTuple	tup = int4_row(rel, 42);

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	commit();
	EXPECT_EQ(nblocks(rel), 1u);
	EXPECT_EQ(page_items(rel, 0), 1);

	Buffer		buf = ReadBuffer(rel, 0);
	Page		page = BufferGetPage(buf);
	HeapTupleHeader stored = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, 1)));
	int32		value;

	memcpy(&value, reinterpret_cast<char *>(stored) + stored->t_hoff, sizeof(value));
	EXPECT_EQ(value, 42);
	ReleaseBuffer(buf);
}

TEST_F(HeapInsertTest, LongRowsAreCompressedLargestColumnFirstUntilTheyFit)
{
	/* Each case: the columns' storage and data; what each value is stored as. */
	struct Column
	{
		char		storage;
		std::string data;
		bool		compressed;
	};
	struct Case
	{
		const char *what;
		std::vector<Column> columns;
	};
	const std::string rep3000(3000, 'a');
	const std::string rep1500(1500, 'b');
	const std::string rep1600(1600, 'c');
	const Case	cases[] = {
		{"a repeated long value", {{'x', rep3000, true}}},
		{"incompressible content stays as it is", {{'x', noise(3000), false}}},
		{"external storage is never compressed", {{'e', rep3000, false}}},
		{"plain storage is never compressed", {{'p', rep3000, false}}},
		{"main storage is compressed", {{'m', rep3000, true}}},
		{"the first of equal sizes, then the row fits", {{'x', rep1500, true}, {'x', rep1500, false}}},
		{"the largest first", {{'x', rep1500, false}, {'x', rep1600, true}}},
		{"extended before main", {{'m', rep1600, false}, {'x', rep1500, true}}},
		{"main when extended ones do not suffice", {{'m', rep1500, true}, {'x', noise(1500), false}}},
		{"a short row is left alone", {{'x', std::string(2000, 'd'), false}}},
	};
	Oid			relid = 16520;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<Oid> types(c.columns.size(), type_oid::bytea);
		std::vector<char> storage;
		std::vector<Datum> values;
		bool		nulls[8] = {};

		for (const Column &col : c.columns)
		{
			storage.push_back(col.storage);
			values.push_back(varlena_of(col.data));
		}
		Relation	rel = table({.relid = relid++, .columns = types, .storage = storage});

		for (size_t i = 0; i < c.columns.size(); i++)
			ASSERT_EQ(rel->tupleDesc->attrs[i]->attstorage, c.columns[i].storage) << "from the column's row";
		begin();
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values.data(), nulls);

		heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);

		/* Read the stored row back and look at each value's form. */
		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tup->t_self));
		Page		page = BufferGetPage(buf);
		ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(&tup->t_self));
		HeapTupleData stored;
		Datum		out[8];

		stored.t_len = ItemIdGetLength(lp);
		stored.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
		heap_deform_tuple(&stored, RelationGetDescr(rel), out, nulls);
		for (size_t i = 0; i < c.columns.size(); i++)
		{
			SCOPED_TRACE(i);
			struct varlena *v = reinterpret_cast<struct varlena *>(DatumGetPointer(out[i]));

			EXPECT_EQ(VARATT_IS_COMPRESSED(v), c.columns[i].compressed);
			struct varlena *plain = heap_tuple_untoast_attr(v);

			EXPECT_EQ(std::string(VARDATA(plain), VARSIZE(plain) - VARHDRSZ), c.columns[i].data);
		}
		ReleaseBuffer(buf);
		commit();
	}
}

TEST_F(HeapInsertTest, CompressionLeavesShortValuesAndTheRowIdentityAlone)
{
	/* A 31-byte value is never compressed; 32 bytes of one byte are. */
	struct Case
	{
		size_t		bytes;
		bool		compressed;
	};
	for (const Case &c : {Case{31, false}, Case{32, true}})
	{
		SCOPED_TRACE(c.bytes);
		Datum		v = varlena_of(std::string(c.bytes, 'z'));
		Datum		r = toast_compress_datum(v);

		EXPECT_EQ(r != 0, c.compressed);
	}

	/* A rebuilt row keeps its locator, table OID, header words and OID. */
	Relation	rel = table({.relid = 16540, .columns = {type_oid::bytea, type_oid::int4}, .hasoids = true});
	Datum		vals[2] = {varlena_of(std::string(3000, 'q')), 0};
	bool		nulls[2] = {false, true};
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), vals, nulls);

	HeapTupleHeaderSetOid(tup->t_data, 4242);
	heap_set_xmin(tup->t_data, 77);
	ItemPointerSet(&tup->t_self, 3, 4);
	tup->t_tableOid = 16540;

	HeapTuple	res = toast_insert_or_update(rel, tup, nullptr, 0);

	ASSERT_NE(res, tup);
	EXPECT_LT(res->t_len, 200u);
	EXPECT_EQ(ItemPointerGetBlockNumber(&res->t_self), 3u);
	EXPECT_EQ(ItemPointerGetOffsetNumber(&res->t_self), 4);
	EXPECT_EQ(res->t_tableOid, 16540u);
	EXPECT_EQ(heap_xmin(res->t_data), 77u);
	EXPECT_EQ(HeapTupleGetOid(res), 4242u);
	EXPECT_EQ(res->t_data->t_hoff, tup->t_data->t_hoff);
	EXPECT_EQ(res->t_data->t_infomask & (HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASOID),
			  HEAP_HASNULL | HEAP_HASVARWIDTH | HEAP_HASOID);

	bool		outnull[2];
	Datum		out[2];

	heap_deform_tuple(res, RelationGetDescr(rel), out, outnull);
	EXPECT_FALSE(outnull[0]);
	EXPECT_TRUE(outnull[1]);

	/* Rows that compression cannot shrink go out of line: tuptoaster_test.cpp. */
}

TEST_F(HeapInsertTest, SyncForcesPermanentRelationsAndTheirToastTableToDisk)
{
	struct Case
	{
		const char *what;
		char		persistence;
		bool		toast;
		bool		main_synced;
		bool		toast_synced;
	};
	const Case	cases[] = {
		{"permanent", RELPERSISTENCE_PERMANENT, false, true, false},
		{"permanent with a TOAST table", RELPERSISTENCE_PERMANENT, true, true, true},
		{"unlogged", RELPERSISTENCE_UNLOGGED, true, false, false},
	};
	Oid			relid = 16550;
	bool		saved_fsync = enableFsync;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		Oid			main_id = relid++;
		Oid			toast_id = relid++;
		Relation	toast = table({.relid = toast_id, .kind = RELKIND_TOASTVALUE});
		Relation	rel = table({.relid = main_id, .persistence = c.persistence,
								 .toastrelid = c.toast ? toast_id : InvalidOid});

		begin();
		heap_insert(rel, int4_row(rel, 1), GetCurrentCommandId(true), HEAP_INSERT_SKIP_WAL, nullptr);
		heap_insert(toast, int4_row(toast, 1), GetCurrentCommandId(true), HEAP_INSERT_SKIP_WAL, nullptr);

		enableFsync = true;
		/* Count the syncs of each file: an armed fault far ahead counts calls without failing. */
		fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, std::to_string(main_id).c_str());
		heap_sync(rel);
		int			main_syncs = fd_fault_calls(FdFaultOp::Fsync);

		fd_fault_clear();
		fd_fault_arm(FdFaultOp::Fsync, 1000, EIO, std::to_string(toast_id).c_str());
		heap_sync(rel);
		int			toast_syncs = fd_fault_calls(FdFaultOp::Fsync);

		fd_fault_clear();
		enableFsync = saved_fsync;
		EXPECT_EQ(main_syncs > 0, c.main_synced);
		EXPECT_EQ(toast_syncs > 0, c.toast_synced);

		/* What was written without WAL is on disk after the sync. */
		if (c.persistence == RELPERSISTENCE_PERMANENT)
		{
			alignas(8) char page[BLCKSZ];

			smgrread(rel->storage, MAIN_FORKNUM, 0, page);
			EXPECT_EQ(PageGetMaxOffsetNumber(page), 1);
		}
		commit();
	}
}
