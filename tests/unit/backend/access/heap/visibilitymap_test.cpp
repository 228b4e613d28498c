/*
 * Tests of the visibility map: where a heap block's bit lies, setting,
 * clearing and testing bits, extension of the map, counting, truncation,
 * the visible record and damaged map pages.
 */
#include "vq_test_wal.h"
#include "vq_test_relation.h"
#include "../transam/wal_buffer_support.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kDb = 5;

RelationData
make_rel(Oid relnode, char persistence)
{
	RelationData r = {};

	r.relId = relnode;
	r.classRow = vq_test_class_row("t", persistence);
	r.fileLocator = RelFileNode{tablespace_oid::vq_default, kDb, relnode};
	r.tempBackend = InvalidBackendId;
	RelationInitLockInfo(&r);
	return r;
}

/*
 * What a session using the map needs: the invalidation queue (extension
 * sends one), a database for the extension lock's tag and a running
 * virtual transaction, and buffers.
 */
void
become_map_user(bool send_only)
{
	SharedInvalBackendInit(send_only);
	MyDatabaseId = kDb;
	MyProc->databaseId = kDb;
	MyProc->lxid = 1;
	wal_test_buffer_setup();
}

/* argv: relation.  Sets the bit of heap block 65344, which extends the map to two pages. */
VQ_MULTIPROC_ROLE(set_in_second_map_page)
{
	become_map_user(true);
	InitBufferPoolBackend();

	RelationData rel = make_rel(static_cast<Oid>(atoi(argv[1])), 'p');
	Buffer		vmbuf = InvalidBuffer;

	visibilitymap_pin(&rel, 65344, &vmbuf);
	visibilitymap_set(&rel, 65344, InvalidBuffer, 1, vmbuf, 100);
	CHILD_CHECK(visibilitymap_test(&rel, 65344, &vmbuf));
	ReleaseBuffer(vmbuf);
	return 0;
}

class VisibilityMapTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		become_map_user(false);
		(void) mkdir("base", 0700);
		(void) mkdir("base/5", 0700);
		saved_checksums_ = ControlFile->data_checksum_version;
		rel_ = make_rel(16400, 'p');
	}
	void TearDown() override
	{
		ControlFile->data_checksum_version = saved_checksums_;
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* Creates the heap's main fork with nblocks initialised pages. */
	void make_heap(Relation rel, BlockNumber nblocks)
	{
		alignas(8) char page[BLCKSZ];

		RelationOpenSmgr(rel);
		smgrcreate(rel->storage, MAIN_FORKNUM, false);
		for (BlockNumber b = 0; b < nblocks; b++)
		{
			memset(page, 0, sizeof page);
			PageInit(page, BLCKSZ, 0);
			PageSetChecksumInplace(page, b);
			smgrextend(rel->storage, MAIN_FORKNUM, b, page, false);
		}
	}

	/* Sets heap block blk's bit as a caller would, with a record written now. */
	void set_bit(BlockNumber blk, Buffer *vmbuf, Buffer heapbuf = InvalidBuffer)
	{
		visibilitymap_pin(&rel_, blk, vmbuf);
		if (BufferIsValid(heapbuf))
			visibilitymap_set(&rel_, blk, heapbuf, 0, *vmbuf, 100);
		else
			/* A position of our own: no heap page needed and no record written. */
			visibilitymap_set(&rel_, blk, InvalidBuffer, 1, *vmbuf, 100);
	}

	BlockNumber vm_blocks()
	{
		RelationOpenSmgr(&rel_);
		return smgrexists(rel_.storage, VISIBILITYMAP_FORKNUM) ?
			smgrnblocks(rel_.storage, VISIBILITYMAP_FORKNUM) : 0;
	}

	/* Byte `byte` of the map on map page `page`, as the buffer pool has it. */
	uint8 map_byte(BlockNumber page, uint32 byte)
	{
		Buffer		buf = ReadBufferExtended(&rel_, VISIBILITYMAP_FORKNUM, page, RBM_NORMAL, nullptr);
		uint8		v = static_cast<uint8>(BufferGetPage(buf)[SizeOfPageHeaderData + byte]);

		ReleaseBuffer(buf);
		return v;
	}

	RelationData rel_{};
	uint32		saved_checksums_ = 0;
};

}								/* namespace */

TEST_F(VisibilityMapTest, HeapBlockBitsLieWhereTheAddressingPutsThem)
{
	struct Case
	{
		BlockNumber block;
		BlockNumber page;
		uint32		byte;
		uint8		bit;
	};
	const Case	cases[] = {
		{0, 0, 0, 0},
		{15, 0, 1, 7},
		{16, 0, 2, 0},
		{65343, 0, 8167, 7},
		{65344, 1, 0, 0},
		{65344 * 2 + 17, 2, 2, 1},
	};
	Buffer		vmbuf = InvalidBuffer;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.block);
		EXPECT_EQ(HEAPBLK_TO_MAPBLOCK(c.block), c.page);
		EXPECT_EQ(HEAPBLK_TO_MAPBYTE(c.block), c.byte);
		EXPECT_EQ(HEAPBLK_TO_MAPBIT(c.block), c.bit);

		set_bit(c.block, &vmbuf);
		EXPECT_EQ(BufferGetBlockNumber(vmbuf), c.page);
		EXPECT_EQ(map_byte(c.page, c.byte), 1u << c.bit);
		EXPECT_TRUE(visibilitymap_test(&rel_, c.block, &vmbuf));
		EXPECT_FALSE(visibilitymap_test(&rel_, c.block + 1, &vmbuf));
	}
	/* The map grew to the highest page used, each page initialised. */
	EXPECT_EQ(vm_blocks(), 3u);
	for (BlockNumber p = 0; p < 3; p++)
	{
		Buffer		buf = ReadBufferExtended(&rel_, VISIBILITYMAP_FORKNUM, p, RBM_NORMAL, nullptr);
		PageHeader	ph = reinterpret_cast<PageHeader>(BufferGetPage(buf));

		EXPECT_EQ(ph->pd_lower, SizeOfPageHeaderData);
		EXPECT_EQ(ph->pd_upper, BLCKSZ);
		EXPECT_EQ(ph->pd_special, BLCKSZ);
		ReleaseBuffer(buf);
	}
	EXPECT_EQ(visibilitymap_count(&rel_), static_cast<BlockNumber>(std::size(cases)));

	/* Clearing takes the bit away again and leaves its neighbours. */
	set_bit(14, &vmbuf);
	visibilitymap_clear(&rel_, 15, vmbuf);
	EXPECT_FALSE(visibilitymap_test(&rel_, 15, &vmbuf));
	EXPECT_TRUE(visibilitymap_test(&rel_, 14, &vmbuf));
	EXPECT_TRUE(visibilitymap_test(&rel_, 16, &vmbuf));
	EXPECT_EQ(visibilitymap_count(&rel_), static_cast<BlockNumber>(std::size(cases)));
	ReleaseBuffer(vmbuf);
}

TEST_F(VisibilityMapTest, PinKeepsTheRightPageAndTestBeyondTheEndPinsNothing)
{
	Buffer		vmbuf = InvalidBuffer;

	/* No map fork at all: nothing is created by looking. */
	EXPECT_FALSE(visibilitymap_test(&rel_, 3, &vmbuf));
	EXPECT_EQ(vmbuf, InvalidBuffer);
	EXPECT_EQ(visibilitymap_count(&rel_), 0u);
	EXPECT_EQ(vm_blocks(), 0u);
	EXPECT_FALSE(visibilitymap_pin_ok(3, vmbuf));

	visibilitymap_pin(&rel_, 3, &vmbuf);
	Buffer		first = vmbuf;

	EXPECT_EQ(vm_blocks(), 1u);
	EXPECT_TRUE(visibilitymap_pin_ok(65343, vmbuf));
	EXPECT_FALSE(visibilitymap_pin_ok(65344, vmbuf));
	visibilitymap_pin(&rel_, 65343, &vmbuf);
	EXPECT_EQ(vmbuf, first);

	/* A block past the map's one page: false, and the old pin is given up. */
	EXPECT_FALSE(visibilitymap_test(&rel_, 65344, &vmbuf));
	EXPECT_EQ(vmbuf, InvalidBuffer);
	EXPECT_EQ(vm_blocks(), 1u);
}

TEST_F(VisibilityMapTest, WrongBuffersAreRefused)
{
	make_heap(&rel_, 2);
	Buffer		vmbuf = InvalidBuffer;
	Buffer		heap1 = ReadBuffer(&rel_, 1);

	visibilitymap_pin(&rel_, 0, &vmbuf);
	struct Case
	{
		const char *what;
		std::function<void()> call;
		const char *message;
	};
	const Case	cases[] = {
		{"clear with the map page of another block",
		 [&] { visibilitymap_clear(&rel_, 65344, vmbuf); }, "wrong buffer passed to visibilitymap_clear"},
		{"clear with no buffer",
		 [&] { visibilitymap_clear(&rel_, 0, InvalidBuffer); }, "wrong buffer passed to visibilitymap_clear"},
		{"set with the heap page of another block",
		 [&] { visibilitymap_set(&rel_, 0, heap1, 0, vmbuf, 100); }, "wrong heap buffer passed to visibilitymap_set"},
		{"set with the map page of another block",
		 [&] { visibilitymap_set(&rel_, 65345, InvalidBuffer, 1, vmbuf, 100); }, "wrong VM buffer passed to visibilitymap_set"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		CaughtError err = catch_error(c.call);

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.message, c.message);
	}
	/* Nothing was set or extended by the refused calls. */
	EXPECT_EQ(visibilitymap_count(&rel_), 0u);
	EXPECT_EQ(vm_blocks(), 1u);
	ReleaseBuffer(heap1);
	ReleaseBuffer(vmbuf);
}

TEST_F(VisibilityMapTest, TruncationKeepsOnlyTheBitsOfRemainingBlocks)
{
	struct Case
	{
		const char *what;
		BlockNumber new_heap_blocks;
		BlockNumber vm_pages_after;
		std::vector<BlockNumber> kept;	/* of the bits set below */
	};
	const std::vector<BlockNumber> set = {0, 1, 7, 8, 9, 10, 11, 15, 16, 65343, 65344, 65400};
	const Case	cases[] = {
		{"to 10 blocks", 10, 1, {0, 1, 7, 8, 9}},
		{"to exactly one map page", 65344, 1, {0, 1, 7, 8, 9, 10, 11, 15, 16, 65343}},
		{"into the second map page", 65345, 2, {0, 1, 7, 8, 9, 10, 11, 15, 16, 65343, 65344}},
		{"to nothing", 0, 0, {}},
		{"beyond the map", 200000, 2, set},
	};
	Oid			relnode = 16500;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++, 'p');
		Buffer		vmbuf = InvalidBuffer;

		for (BlockNumber b : set)
			set_bit(b, &vmbuf);
		ReleaseBuffer(vmbuf);
		vmbuf = InvalidBuffer;
		ASSERT_EQ(vm_blocks(), 2u);

		visibilitymap_truncate(&rel_, c.new_heap_blocks);
		EXPECT_EQ(vm_blocks(), c.vm_pages_after);
		for (BlockNumber b : set)
		{
			bool		kept = std::find(c.kept.begin(), c.kept.end(), b) != c.kept.end();

			EXPECT_EQ(visibilitymap_test(&rel_, b, &vmbuf), kept) << "block " << b;
		}
		EXPECT_EQ(visibilitymap_count(&rel_), c.kept.size());
		if (BufferIsValid(vmbuf))
			ReleaseBuffer(vmbuf);
	}
	/* A relation without a map: nothing to do, and no fork appears. */
	rel_ = make_rel(relnode++, 'p');
	visibilitymap_truncate(&rel_, 10);
	EXPECT_EQ(vm_blocks(), 0u);
}

TEST_F(VisibilityMapTest, SettingWritesOneVisibleRecordAndClearingNone)
{
	for (bool checksums : {false, true})
	{
		SCOPED_TRACE(checksums ? "checksums on" : "checksums off");
		ControlFile->data_checksum_version = checksums ? 1 : 0;
		rel_ = make_rel(checksums ? 16601 : 16600, 'p');
		make_heap(&rel_, 3);
		Buffer		heap = ReadBuffer(&rel_, 2);
		Buffer		vmbuf = InvalidBuffer;

		visibilitymap_pin(&rel_, 2, &vmbuf);
		LockBuffer(heap, BUFFER_LOCK_EXCLUSIVE);
		WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

		visibilitymap_set(&rel_, 2, heap, 0, vmbuf, 742);
		WalPosition end = GetXLogInsertRecPtr();

		ASSERT_GT(end, start);
		XLogFlush(end);
		StoredRecord rec = wal_record_at(start);

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP2_ID);
		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, XLOG_HEAP2_VISIBLE);
		/* The map page first, the heap page only with checksums. */
		EXPECT_EQ(rec.header.xl_info & XLR_BKP_BLOCK_MASK,
				  checksums ? (XLR_BKP_BLOCK(0) | XLR_BKP_BLOCK(1)) : XLR_BKP_BLOCK(0));
		ASSERT_GE(rec.body.size(), sizeof(xl_heap_visible) + sizeof(WalBackupBlock));
		xl_heap_visible xlrec;
		WalBackupBlock bkp;

		memcpy(&xlrec, rec.body.data(), sizeof xlrec);
		EXPECT_EQ(xlrec.node.relNode, rel_.fileLocator.relNode);
		EXPECT_EQ(xlrec.block, 2u);
		EXPECT_EQ(xlrec.cutoff_xid, 742u);
		memcpy(&bkp, rec.body.data() + sizeof xlrec, sizeof bkp);
		EXPECT_EQ(bkp.fork, VISIBILITYMAP_FORKNUM);
		EXPECT_EQ(bkp.block, 0u);
		/* The map lies between lower and upper: its image keeps every byte. */
		EXPECT_EQ(bkp.hole_length, 0u);

		WalPosition vm_lsn = PageGetLSN(BufferGetPage(vmbuf));
		WalPosition heap_lsn = PageGetLSN(BufferGetPage(heap));

		EXPECT_EQ(vm_lsn, MAXALIGN(rec.end));
		EXPECT_EQ(heap_lsn, checksums ? vm_lsn : 0u);

		/* Setting the bit again writes nothing and stamps nothing. */
		visibilitymap_set(&rel_, 2, heap, 0, vmbuf, 743);
		EXPECT_EQ(GetXLogInsertRecPtr(), end);
		EXPECT_EQ(PageGetLSN(BufferGetPage(vmbuf)), vm_lsn);
		EXPECT_EQ(PageGetLSN(BufferGetPage(heap)), heap_lsn);

		/* Clearing writes nothing and leaves the LSN. */
		visibilitymap_clear(&rel_, 2, vmbuf);
		EXPECT_EQ(GetXLogInsertRecPtr(), end);
		EXPECT_EQ(PageGetLSN(BufferGetPage(vmbuf)), vm_lsn);
		EXPECT_FALSE(visibilitymap_test(&rel_, 2, &vmbuf));

		/* A position given by the caller (redo) is stamped, and nothing written. */
		visibilitymap_set(&rel_, 2, InvalidBuffer, end, vmbuf, 742);
		EXPECT_EQ(GetXLogInsertRecPtr(), end);
		EXPECT_EQ(PageGetLSN(BufferGetPage(vmbuf)), end);

		UnlockReleaseBuffer(heap);
		ReleaseBuffer(vmbuf);
	}
}

TEST_F(VisibilityMapTest, UnloggedRelationsWriteNoRecord)
{
	rel_ = make_rel(16700, 'u');
	make_heap(&rel_, 1);
	Buffer		heap = ReadBuffer(&rel_, 0);
	Buffer		vmbuf = InvalidBuffer;

	visibilitymap_pin(&rel_, 0, &vmbuf);
	WalPosition before = GetXLogInsertRecPtr();

	visibilitymap_set(&rel_, 0, heap, 0, vmbuf, 100);
	EXPECT_EQ(GetXLogInsertRecPtr(), before);
	EXPECT_TRUE(visibilitymap_test(&rel_, 0, &vmbuf));
	EXPECT_EQ(PageGetLSN(BufferGetPage(vmbuf)), 0u);
	ReleaseBuffer(heap);
	ReleaseBuffer(vmbuf);
}

TEST_F(VisibilityMapTest, ADamagedMapPageReadsAsAllClear)
{
	alignas(8) char page[BLCKSZ];

	/* A map page whose header is nonsense fails verification. */
	memset(page, 0xFF, sizeof page);
	RelationOpenSmgr(&rel_);
	smgrcreate(rel_.storage, VISIBILITYMAP_FORKNUM, false);
	smgrextend(rel_.storage, VISIBILITYMAP_FORKNUM, 0, page, false);

	Buffer		vmbuf = InvalidBuffer;

	EXPECT_FALSE(visibilitymap_test(&rel_, 5, &vmbuf));
	ASSERT_NE(vmbuf, InvalidBuffer);
	EXPECT_EQ(visibilitymap_count(&rel_), 0u);
	/* Read back as a fresh, initialised page on which bits can be set. */
	visibilitymap_set(&rel_, 5, InvalidBuffer, 1, vmbuf, 100);
	EXPECT_TRUE(visibilitymap_test(&rel_, 5, &vmbuf));
	EXPECT_EQ(visibilitymap_count(&rel_), 1u);
	ReleaseBuffer(vmbuf);
}

TEST_F(VisibilityMapTest, AnotherProcessExtendingTheMapRefreshesOurCachedSize)
{
	Buffer		vmbuf = InvalidBuffer;

	set_bit(0, &vmbuf);
	EXPECT_FALSE(visibilitymap_test(&rel_, 65344, &vmbuf));
	EXPECT_EQ(vmbuf, InvalidBuffer);

	StartRole("set_in_second_map_page", {std::to_string(rel_.fileLocator.relNode)});
	for (const RoleResult &r : WaitAll())
		ASSERT_EQ(r.exit_code, 0) << r.role;

	/* The extension's invalidation drops our handle's cached size of one page. */
	AcceptInvalidationMessages();
	EXPECT_TRUE(visibilitymap_test(&rel_, 65344, &vmbuf));
	EXPECT_EQ(visibilitymap_count(&rel_), 2u);
	ReleaseBuffer(vmbuf);
}
