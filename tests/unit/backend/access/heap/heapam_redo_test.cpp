/*
 * Tests of the replay of the heap's records: each record is written with
 * XLogInsert, its pieces tied to the buffers of a real relation, read back
 * from the log and handed to its resource manager's redo routine; the
 * pages are checked afterwards.  The pages are left as they were before
 * the record (the record describes a change nobody made), so that replay
 * is what makes it.
 */
#include "vq_test_wal.h"
#include "vq_test_relation.h"
#include "../transam/wal_buffer_support.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/htup.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/visibilitymap.h"
#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "utils/rel.h"

namespace
{

// The same number appears in the directory base/5 that SetUp makes. The relation's files go there,
// so the two must change together.
constexpr Oid kDb = 5;
// Differs from the xids stored in the test tuples (100, 50, 2000 and so on), so a field holding
// 1234 after replay must have come from the record header.
constexpr TransactionId kXid = 1234;

// Builds a relation descriptor by hand, with no catalog behind it. The number serves as both
// relation id and file number, and the looping tests pass a new one per case so that no case meets
// the files or buffers of the one before.
RelationData
make_rel(Oid relnode)
{
	RelationData r = {};

	r.relId = relnode;
	r.classRow = vq_test_class_row("t");
	r.fileLocator = RelFileNode{tablespace_oid::vq_default, kDb, relnode};
	r.tempBackend = InvalidBackendId;
	RelationInitLockInfo(&r);
	return r;
}

ItemPointerData
tid(BlockNumber b, OffsetNumber o)
{
	ItemPointerData t;

	ItemPointerSet(&t, b, o);
	return t;
}

// Passing a SizeOf... length drops the padding at the end of a struct, which the log format does
// not carry. An array argument keeps its array type, so OffsetNumber[2] yields 4 bytes and not a
// pointer's size.
template <typename T>
std::string
bytes_of(const T &v, Size len = sizeof(T))
{
	return std::string(reinterpret_cast<const char *>(&v), len);
}

/* A stored version: a 24-byte header and an 8-byte value. */
struct TupleSpec
{
	TransactionId xmin = 100;
	TransactionId xmax = 0;
	uint16		infomask = HEAP_XMAX_INVALID;
	uint16		infomask2 = 1;
	ItemPointerData ctid{};
	uint64		value = 0;
};

// Lays the tuple out as it is stored: header, data from byte 24, 32 bytes in all. The tests' sums
// of lengths and free space count on that 32.
std::string
tuple_bytes(const TupleSpec &s)
{
	alignas(8) char buf[32] = {};
	HeapTupleHeader h = reinterpret_cast<HeapTupleHeader>(buf);

	heap_set_xmin(h, s.xmin);
	heap_set_xmax(h, s.xmax);
	// A recognisable command id. Tests expect 0 where redo resets the field and 7 where it must
	// leave it alone. The field shares its storage with xvac, so a tuple with a moved bit starts
	// with xvac 7.
	h->t_choice.t_heap.t_field3.t_cid = 7;
	h->t_ctid = s.ctid;
	h->t_infomask = s.infomask;
	h->t_infomask2 = s.infomask2;
	h->t_hoff = 24;
	memcpy(buf + 24, &s.value, 8);
	return std::string(buf, sizeof buf);
}

/* A record as read back from the log, and the position replay is given (its end). */
struct Rec
{
	std::string bytes;
	WalPosition lsn = 0;

	// Points into bytes, so a change made through it alters this copy and not the log. Resizing
	// bytes may move the storage, so fetch the pointer again afterwards.
	WalRecordHeader *header() { return reinterpret_cast<WalRecordHeader *>(bytes.data()); }
};

/* One piece of a record: bytes, tied to a buffer or not. */
struct Piece
{
	std::string data;
	Buffer		buffer = InvalidBuffer;
};

class HeapRedoTest : public WalTest
{
protected:
	// The order matters: MyProc is there to be written to only after InitProcess, and the
	// relation's directory must exist before a test creates its files.
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		InitProcess();
		vq_test_join_database(kDb);
		MyProc->lxid = 1;
		(void) mkdir("base", 0700);
		(void) mkdir("base/5", 0700);
		// Used as it is by the tests that need a single relation; the looping tests replace it for
		// each case.
		rel_ = make_rel(16400);
	}
	void TearDown() override
	{
		// replay() clears this flag only when the redo routine returns normally, so it is cleared
		// again here in case a test left early.
		InRecovery = false;
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* The main fork with nblocks empty, initialised pages. */
	void make_heap(BlockNumber nblocks)
	{
		// Aligned to 8 bytes because the page header and items are accessed in place through typed
		// pointers.
		alignas(8) char page[BLCKSZ];

		RelationOpenSmgr(&rel_);
		// The false says this is not a replay, so a file that already exists is an error. Calling
		// make_heap twice for one relation number therefore does not work.
		smgrcreate(rel_.storage, MAIN_FORKNUM, false);
		for (BlockNumber b = 0; b < nblocks; b++)
		{
			memset(page, 0, sizeof page);
			PageInit(page, BLCKSZ, 0);
			// The checksum takes in the block number, so it must be computed for each block, after
			// the page is filled in and before it is written. These writes go straight to storage,
			// past the buffer pool, so make_heap has to come before the first ReadBuffer of the
			// relation.
			PageSetChecksumInplace(page, b);
			smgrextend(rel_.storage, MAIN_FORKNUM, b, page, false);
		}
	}

	/*
	 * Puts versions on block blk at offsets 1.., and gives the page an LSN
	 * after the last checkpoint so that records tied to it carry no image
	 * (with_image: LSN 0, so they do).
	 */
	void fill_page(BlockNumber blk, const std::vector<TupleSpec> &tuples, bool with_image = false)
	{
		Buffer		buf = ReadBuffer(&rel_, blk);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		Page		page = BufferGetPage(buf);

		for (const TupleSpec &t : tuples)
		{
			std::string b = tuple_bytes(t);

			// An invalid offset asks for the next free line pointer, so on an empty page the specs
			// land at 1, 2, 3 in the order given.
			ASSERT_NE(PageAddItem(page, b.data(), b.size(), InvalidOffsetNumber, false, true),
					  InvalidOffsetNumber);
		}
		// The current insert position lies before the end of any record written later, so redo
		// finds the page older than the record and applies the change.
		PageSetLSN(page, with_image ? 0 : GetXLogInsertRecPtr());
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	/* Writes a record, returns it as the log has it with kXid as its transaction. */
	Rec write(RmgrId rmid, uint8 info, std::vector<Piece> pieces)
	{
		// Sized in full before the loop, since the pieces link to each other by address and a
		// growing vector would leave those links dangling.
		std::vector<WalRecordPiece> chain(pieces.size());

		for (size_t i = 0; i < pieces.size(); i++)
			chain[i] = wal_piece(pieces[i].data, pieces[i].buffer, true,
								 i + 1 < pieces.size() ? &chain[i + 1] : nullptr);

		// Taken before the insert, because XLogInsert returns the end of the record and not its
		// start. When the insert position sits at a page boundary the record begins after the page
		// header, hence the skip.
		WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());
		Rec			r;

		r.lsn = XLogInsert(rmid, info, chain.data());
		// The record is read back from the log next, so it has to be out of the WAL buffers first.
		XLogFlush(r.lsn);
		StoredRecord s = wal_record_at(start);

		EXPECT_TRUE(s.crc_ok);
		r.bytes = bytes_of(s.header) + s.body;
		// Patched after the CRC check, as the stored CRC no longer matches once the header
		// changes. Replay is not hindered, because replay() calls the redo routine directly.
		r.header()->xl_xid = kXid;
		return r;
	}

	/* A record with its buffers: the buffers are pinned only while it is written. */
	Rec write_on(RmgrId rmid, uint8 info, const std::string &main,
				 std::vector<std::pair<BlockNumber, std::string>> tied)
	{
		std::vector<Piece> pieces = {{main, InvalidBuffer}};
		std::vector<Buffer> bufs;

		for (auto &[blk, data] : tied)
		{
			bufs.push_back(ReadBuffer(&rel_, blk));
			pieces.push_back({data, bufs.back()});
		}
		Rec			r = write(rmid, info, pieces);

		// A block listed twice was pinned twice, so releasing once per entry balances the pins.
		for (Buffer b : bufs)
			ReleaseBuffer(b);
		return r;
	}

	void replay(Rec &r)
	{
		InRecovery = true;
		// The resource manager is picked from the record itself, as in real recovery. r.lsn is the
		// end of the record, the value redo compares with the page's LSN and stamps on the page.
		RmgrTable[r.header()->xl_rmid].rm_redo(r.lsn, r.header());
		InRecovery = false;
	}

	// Returns a copy, so the checks see the page as it was at this moment, and before and after
	// can be held side by side without a pin.
	std::string page(BlockNumber blk)
	{
		Buffer		buf = ReadBuffer(&rel_, blk);
		std::string p(BufferGetPage(buf), BLCKSZ);

		ReleaseBuffer(buf);
		return p;
	}
	// The header is copied out because a page held in a string need not be aligned for direct
	// access. The line pointer must have storage: a dead, unused or redirected one has no tuple to
	// read.
	static HeapTupleHeaderData header_at(std::string &p, OffsetNumber off)
	{
		HeapTupleHeaderData h;

		memcpy(&h, PageGetItem(p.data(), PageGetItemId(p.data(), off)), sizeof h);
		return h;
	}
	// The 24 is the t_hoff given to the test tuples, where their value begins.
	static uint64 value_at(std::string &p, OffsetNumber off)
	{
		uint64		v;

		memcpy(&v, PageGetItem(p.data(), PageGetItemId(p.data(), off)) + 24, 8);
		return v;
	}
	static uint16 flags(const std::string &p) { return reinterpret_cast<const PageHeaderData *>(p.data())->pd_flags; }

	/* Sets block blk's map bit and its page's all-visible flag. */
	void make_all_visible(BlockNumber blk)
	{
		Buffer		vmbuf = InvalidBuffer;

		// The pin comes first because visibilitymap_set works on a map page already pinned by its
		// caller. The heap page's LSN is left untouched here, so what fill_page chose about images
		// still holds.
		visibilitymap_pin(&rel_, blk, &vmbuf);
		visibilitymap_set(&rel_, blk, InvalidBuffer, 1, vmbuf, 100);
		ReleaseBuffer(vmbuf);

		Buffer		buf = ReadBuffer(&rel_, blk);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		PageHeaderOf(BufferGetPage(buf))->pd_flags |= PD_ALL_VISIBLE;
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}
	bool vm_bit(BlockNumber blk)
	{
		Buffer		vmbuf = InvalidBuffer;
		// The test may leave the map page pinned through vmbuf, or leave vmbuf invalid if there is
		// no map page. That is why the release is conditional.
		bool		set = visibilitymap_test(&rel_, blk, &vmbuf);

		if (BufferIsValid(vmbuf))
			ReleaseBuffer(vmbuf);
		return set;
	}
	/* The page's LSN set past every record written so far. */
	void push_lsn(BlockNumber blk, WalPosition lsn)
	{
		Buffer		buf = ReadBuffer(&rel_, blk);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		PageSetLSN(BufferGetPage(buf), lsn);
		MarkBufferDirty(buf);
		UnlockReleaseBuffer(buf);
	}

	std::string insert_main(ItemPointerData t, bool all_visible_cleared)
	{
		xl_heap_insert x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = t;
		x.all_visible_cleared = all_visible_cleared;
		return bytes_of(x, SizeOfHeapInsert);
	}
	/* An xl_heap_header and the data of a new version (value). */
	static std::string new_version(uint16 infomask2, uint16 infomask, uint64 value)
	{
		// The header as logged takes 5 bytes, which is why tests split the result with substr(0,
		// 5) into a header piece and a data piece. The zero byte fills the gap between the 23-byte
		// fixed tuple header and the data at 24. So 9 bytes of data are logged, and replay stores
		// 23 + 9 = 32.
		xl_heap_header h = {infomask2, infomask, 24};

		return bytes_of(h, SizeOfHeapHeader) + std::string(1, '\0') + bytes_of(value);
	}

	RelationData rel_{};
};

/* ---- Heap ---- */

TEST_F(HeapRedoTest, InsertPlacesTheVersionOrLeavesAPageAlreadyPastIt)
{
	struct Case
	{
		const char *what;
		bool		init;			/* the record's init-page flag */
		bool		page_ahead;		/* page LSN already past the record */
		bool		image;			/* the page gets an image */
		OffsetNumber offset;
		OffsetNumber max_after;
		bool		added;
	};
	// The first two and the last use offset 2, right after the existing version. With an image,
	// redo restores the page and does not insert, and since the image shows the page before the
	// change, one version remains. The init case starts from an empty page, so its version goes to
	// offset 1.
	const Case	cases[] = {
		{"applied after the existing version", false, false, false, 2, 2, true},
		{"page already past: unchanged", false, true, false, 2, 1, false},
		{"init page: old data gone", true, false, false, 1, 1, true},
		{"restored from the image", false, false, true, 2, 1, false},
	};
	Oid			relnode = 16400;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++);
		make_heap(1);
		fill_page(0, {TupleSpec{.value = 11}}, c.image);
		// Comes after fill_page so that both the map bit and the page flag are set when the
		// record, with all_visible_cleared, is replayed.
		make_all_visible(0);

		std::string before = page(0);
		std::string main = insert_main(tid(0, c.offset), true);
		/* A combo id bit in the record does not survive: redo's command id is plain 0. */
		std::string ver = new_version(1, HEAP_XMAX_INVALID | HEAP_HASVARWIDTH | HEAP_COMBOCID, 42);
		// For an init-page record the version travels in the main data and no buffer is tied,
		// since replay rebuilds the page and has no use for its old contents. Otherwise the
		// version is tied to the page, which lets XLogInsert leave it out when it stores an image
		// instead.
		Rec			r = c.init ? write_on(RM_HEAP_ID, XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE, main + ver, {})
			: write_on(RM_HEAP_ID, XLOG_HEAP_INSERT, main, {{0, ver.substr(0, 5)}, {0, ver.substr(5)}});

		// Checks the set-up: without this, a case could pass by taking the image path when it
		// meant to test the plain one, or the reverse.
		EXPECT_EQ((r.header()->xl_info & XLR_BKP_BLOCK(0)) != 0, c.image);
		if (c.page_ahead)
			push_lsn(0, r.lsn + 8);
		replay(r);

		std::string after = page(0);

		/* The map bit goes whatever happens to the page. */
		EXPECT_FALSE(vm_bit(0));
		ASSERT_EQ(PageGetMaxOffsetNumber(after.data()), c.max_after);
		if (c.page_ahead)
		{
			// The first 10 bytes are the LSN (8) and the checksum (2). The comparison starts at
			// the flags, so it also shows that the page's all-visible flag was left set here,
			// although the map bit was cleared.
			EXPECT_EQ(after.substr(10), before.substr(10)) << "only the LSN differs";
		}
		if (!c.added)
			continue;
		HeapTupleHeaderData h = header_at(after, c.offset);

		EXPECT_EQ(heap_xmin(&h), kXid);
		EXPECT_EQ(heap_raw_xmax(&h), 0u);
		EXPECT_EQ(heap_raw_command_id(&h), 0u);
		EXPECT_EQ(h.t_infomask, HEAP_XMAX_INVALID | HEAP_HASVARWIDTH);
		EXPECT_EQ(h.t_hoff, 24);
		// A newly inserted version has no successor, so its ctid points to itself.
		EXPECT_EQ(ItemPointerGetOffsetNumber(&h.t_ctid), c.offset);
		EXPECT_EQ(value_at(after, c.offset), 42u);
		EXPECT_EQ(ItemIdGetLength(PageGetItemId(after.data(), c.offset)), 32u);
		EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
		EXPECT_EQ(flags(after) & PD_ALL_VISIBLE, 0);
	}
}


// Replays records holding several versions, whose entry headers are found at even positions.
// Writer and reader must agree on the padding, or from the first odd length on the entries would
// be read one byte off.
TEST_F(HeapRedoTest, MultiInsertReadsEntriesAtEvenPositions)
{
	struct Case
	{
		const char *what;
		bool		init;
		std::vector<OffsetNumber> offsets;	/* where the versions go */
	};
	const Case	cases[] = {
		{"init page: offsets 1..n", true, {1, 2, 3}},
		{"offsets from the record", false, {2, 3, 4}},
	};
	Oid			relnode = 16410;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++);
		make_heap(1);
		fill_page(0, {TupleSpec{.value = 11}});

		xl_heap_multi_insert x = {};

		x.node = rel_.fileLocator;
		x.blkno = 0;
		x.ntuples = static_cast<uint16>(c.offsets.size());
		std::string main = bytes_of(x, SizeOfHeapMultiInsert);

		// An init-page record carries no offsets; replay numbers the versions from 1. Otherwise
		// the array follows the fixed part and is counted in the position used for padding below.
		if (!c.init)
			for (OffsetNumber o : c.offsets)
				main += bytes_of(o);

		/* Data of odd lengths (9 + i bytes): each next entry starts after a pad byte or not. */
		std::string entries;

		for (size_t i = 0; i < c.offsets.size(); i++)
		{
			// Example: with a 7-byte entry header and 9 + i bytes of data, the entries take 16, 17
			// and 18 bytes. Starting from an even position, the second follows the first directly,
			// and the third needs one pad byte after the 17.
			if ((main.size() + entries.size()) % 2)
				entries += '\0';
			xl_multi_insert_tuple t = {static_cast<uint16>(9 + i), 1, HEAP_XMAX_INVALID, 24};

			entries += bytes_of(t, SizeOfMultiInsertTuple) + std::string(1, '\0') + bytes_of(uint64(500 + i)) +
				std::string(i, 'x');
		}
		Rec			r = c.init ? write_on(RM_HEAP2_ID, XLOG_HEAP2_MULTI_INSERT | XLOG_HEAP_INIT_PAGE, main + entries, {})
			: write_on(RM_HEAP2_ID, XLOG_HEAP2_MULTI_INSERT, main, {{0, entries}});

		replay(r);
		std::string after = page(0);

		ASSERT_EQ(PageGetMaxOffsetNumber(after.data()), c.offsets.back());
		for (size_t i = 0; i < c.offsets.size(); i++)
		{
			HeapTupleHeaderData h = header_at(after, c.offsets[i]);

			EXPECT_EQ(value_at(after, c.offsets[i]), 500 + i);
			// The 23-byte fixed header plus 9 + i bytes of data; a pad byte counted by mistake
			// would show up here.
			EXPECT_EQ(ItemIdGetLength(PageGetItemId(after.data(), c.offsets[i])), 32 + i);
			EXPECT_EQ(heap_xmin(&h), kXid);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&h.t_ctid), c.offsets[i]);
		}
		if (!c.init)
		{
			// Without the init flag the version that was there before has to survive.
			EXPECT_EQ(value_at(after, 1), 11u);
		}
		EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
	}
}

TEST_F(HeapRedoTest, DeleteSetsXmaxAndThePruneHint)
{
	struct Case
	{
		const char *what;
		TransactionId prune_before;
		TransactionId prune_after;
	};
	// The hint keeps the oldest xid that may have left something to prune. With the record's xid
	// 1234, a hint of 1284 drops to 1234, 900 stays because it is older, and 0 means unset and is
	// replaced.
	const Case	cases[] = {
		{"no hint yet", 0, kXid},
		{"a later hint is lowered", kXid + 50, kXid},
		{"an earlier hint stays", 900, 900},
	};
	Oid			relnode = 16420;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++);
		make_heap(1);
		/* Old xmax state, moved bits and HOT flag: all replaced. */
		fill_page(0, {TupleSpec{.xmax = 77,
								.infomask = HEAP_XMAX_INVALID | HEAP_XMAX_LOCK_ONLY | HEAP_MOVED_IN | HEAP_XMIN_COMMITTED |
								HEAP_COMBOCID,
								.infomask2 = 1 | HEAP_HOT_UPDATED,
								.ctid = tid(0, 5)}});
		make_all_visible(0);
		{
			Buffer		buf = ReadBuffer(&rel_, 0);

			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
			PageHeaderOf(BufferGetPage(buf))->pd_prune_xid = c.prune_before;
			UnlockReleaseBuffer(buf);
		}

		xl_heap_delete x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, 1);
		// Deliberately not kXid: the tuple's xmax comes from the record's body, while the prune
		// hint comes from the xid in its header. Equal values would hide a mix-up.
		x.xmax = 555;
		x.infobits_set = XLHL_KEYS_UPDATED;
		x.all_visible_cleared = true;
		Rec			r = write_on(RM_HEAP_ID, XLOG_HEAP_DELETE, bytes_of(x, SizeOfHeapDelete), {{0, ""}});

		replay(r);
		std::string after = page(0);
		HeapTupleHeaderData h = header_at(after, 1);

		EXPECT_EQ(heap_raw_xmax(&h), 555u);
		// Just the xmin hint is left: the old xmax bits, the moved bit and the combo id bit must
		// not describe the new deleter.
		EXPECT_EQ(h.t_infomask, HEAP_XMIN_COMMITTED);
		EXPECT_EQ(h.t_infomask2, 1 | HEAP_KEYS_UPDATED);
		EXPECT_EQ(heap_raw_command_id(&h), 0u);
		EXPECT_EQ(ItemPointerGetOffsetNumber(&h.t_ctid), 1);
		EXPECT_EQ(reinterpret_cast<PageHeaderData *>(after.data())->pd_prune_xid, c.prune_after);
		EXPECT_EQ(flags(after) & PD_ALL_VISIBLE, 0);
		EXPECT_FALSE(vm_bit(0));
		EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
	}
}

// An update touches two versions that may sit on different pages, and each page is judged by its
// own image or LSN. The cases make one page take a different path from the other, so that skipping
// one must not skip the other.
TEST_F(HeapRedoTest, UpdateAcrossTwoPagesAndHotUpdateOnOne)
{
	struct Case
	{
		const char *what;
		uint8		info;
		BlockNumber newblk;
		bool		old_image;
		bool		new_page_ahead;
	};
	const Case	cases[] = {
		{"update to another page", XLOG_HEAP_UPDATE, 1, false, false},
		{"hot update on the same page", XLOG_HEAP_HOT_UPDATE, 0, false, false},
		{"old page from its image, new page applied", XLOG_HEAP_UPDATE, 1, true, false},
		{"new page already past: only the old version changes", XLOG_HEAP_UPDATE, 1, false, true},
		{"new page initialised", XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE, 1, false, false},
	};
	Oid			relnode = 16430;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		const bool	hot = (c.info & XLOG_HEAP_OPMASK) == XLOG_HEAP_HOT_UPDATE;
		const bool	init = c.info & XLOG_HEAP_INIT_PAGE;

		rel_ = make_rel(relnode++);
		make_heap(2);
		/* The old version's HOT flag starts the other way round from what replay must leave. */
		fill_page(0, {TupleSpec{.value = 1}, TupleSpec{.infomask2 = static_cast<uint16>(hot ? 1 : 1 | HEAP_HOT_UPDATED), .value = 2}},
				  c.old_image);
		fill_page(1, {TupleSpec{.value = 3}});

		// The next free offset on the target page: 1 on a page being initialised, 3 on block 0,
		// which holds two versions, and 2 on block 1, which holds one.
		const OffsetNumber newoff = init ? 1 : (c.newblk == 0 ? 3 : 2);
		xl_heap_update x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, 2);
		// Two different values, so that an old version given the new one's xmax, or the reverse,
		// is caught.
		x.old_xmax = 600;
		x.new_xmax = 601;
		x.newtid = tid(c.newblk, newoff);
		x.old_infobits_set = 0;
		std::string main = bytes_of(x, SizeOfHeapUpdate);
		// HEAP_ONLY_TUPLE is set in all cases, also those that are not HOT: redo must copy the
		// logged bits and not work them out from the kind of update.
		std::string ver = new_version(1 | HEAP_ONLY_TUPLE, HEAP_UPDATED, 99);
		Rec			r;

		// With the init flag the new version is part of the main data and only the old page is
		// tied. Otherwise the old page comes first in the list, so its image, if there is one,
		// takes slot 0.
		if (init)
			r = write_on(RM_HEAP_ID, c.info, main + ver, {{0, ""}});
		else
			r = write_on(RM_HEAP_ID, c.info, main, {{0, ""}, {c.newblk, ver.substr(0, 5)}, {c.newblk, ver.substr(5)}});
		EXPECT_EQ(r.header()->xl_info & XLR_BKP_BLOCK_MASK, c.old_image ? XLR_BKP_BLOCK(0) : 0);
		if (c.new_page_ahead)
			push_lsn(1, r.lsn + 8);
		replay(r);

		std::string oldp = page(0);
		std::string newp = page(c.newblk);
		HeapTupleHeaderData oh = header_at(oldp, 2);

		if (c.old_image)
		{
			/* The image is the page before the change. */
			EXPECT_EQ(heap_raw_xmax(&oh), 0u);
		}
		else
		{
			EXPECT_EQ(heap_raw_xmax(&oh), 600u);
			EXPECT_TRUE(ItemPointerEquals(&oh.t_ctid, &x.newtid));
			EXPECT_EQ((oh.t_infomask2 & HEAP_HOT_UPDATED) != 0, hot);
			// Left set, this hint would make the old version look as if nobody had updated it.
			EXPECT_EQ(oh.t_infomask & HEAP_XMAX_INVALID, 0);
			EXPECT_EQ(reinterpret_cast<PageHeaderData *>(oldp.data())->pd_prune_xid, kXid);
		}
		// Holds in the image case too: a restored page is also stamped with the record's end.
		EXPECT_EQ(PageGetLSN(oldp.data()), r.lsn);
		if (c.new_page_ahead)
		{
			EXPECT_EQ(PageGetMaxOffsetNumber(newp.data()), 1);
			continue;
		}
		ASSERT_EQ(PageGetMaxOffsetNumber(newp.data()), newoff);
		HeapTupleHeaderData nh = header_at(newp, newoff);

		EXPECT_EQ(heap_xmin(&nh), kXid);
		EXPECT_EQ(heap_raw_xmax(&nh), 601u);
		EXPECT_TRUE(ItemPointerEquals(&nh.t_ctid, &x.newtid));
		EXPECT_EQ(nh.t_infomask2, 1 | HEAP_ONLY_TUPLE);
		EXPECT_EQ(value_at(newp, newoff), 99u);
		EXPECT_EQ(PageGetLSN(newp.data()), r.lsn);
	}
}

// A version that is merely locked has no successor, so replaying a Heap lock resets its HOT flag
// and points its ctid at itself. If the xmax also includes an updater, doing so would cut the
// chain to the newer version, so both are kept.
TEST_F(HeapRedoTest, LockAppliesTheXmaxStateAndKeepsAnUpdatedVersionsChain)
{
	struct Case
	{
		const char *what;
		uint16		infomask_before;
		uint8		infobits;
		uint16		infomask_after;
		bool		chain_kept;		/* HOT flag and ctid to the successor */
	};
	const Case	cases[] = {
		/* The "xmax invalid" hint of the insert goes, or the lock would not be seen. */
		{"key share by a transaction", HEAP_XMAX_INVALID, XLHL_XMAX_LOCK_ONLY | XLHL_XMAX_KEYSHR_LOCK,
		 HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK, false},
		{"an older lock's kind replaced", HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_EXCL_LOCK,
		 XLHL_XMAX_LOCK_ONLY | XLHL_XMAX_KEYSHR_LOCK, HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK, false},
		{"updated version locked: multixact with its updater", HEAP_MOVED_OFF, XLHL_XMAX_IS_MULTI,
		 HEAP_MOVED_OFF | HEAP_XMAX_IS_MULTI, true},
		/* So does a hint about the old xmax. */
		{"lock-only multixact", HEAP_XMAX_COMMITTED, XLHL_XMAX_IS_MULTI | XLHL_XMAX_LOCK_ONLY | XLHL_XMAX_KEYSHR_LOCK,
		 HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY | HEAP_XMAX_KEYSHR_LOCK, false},
	};
	/* Both kinds are 0x60, of Heap and of Heap2. */
	for (bool updated : {false, true})
	{
		// Since the two kinds have the same value, the resource manager id alone decides which
		// redo routine runs.
		const uint8 kind = updated ? XLOG_HEAP2_LOCK_UPDATED : XLOG_HEAP_LOCK;
		Oid			relnode = updated ? 16450 : 16440;

		for (const Case &c : cases)
		{
			SCOPED_TRACE(std::string(updated ? "lock updated: " : "lock: ") + c.what);
			rel_ = make_rel(relnode++);
			make_heap(1);
			fill_page(0, {TupleSpec{.xmax = 40, .infomask = c.infomask_before,
									.infomask2 = 1 | HEAP_HOT_UPDATED | HEAP_KEYS_UPDATED, .ctid = tid(0, 9)}});

			xl_heap_lock x = {};

			x.target.node = rel_.fileLocator;
			x.target.tid = tid(0, 1);
			x.xmax = 700;
			x.infobits_set = c.infobits;
			Rec			r = write_on(updated ? RM_HEAP2_ID : RM_HEAP_ID, kind, bytes_of(x, SizeOfHeapLock), {{0, ""}});

			replay(r);
			std::string after = page(0);
			HeapTupleHeaderData h = header_at(after, 1);

			EXPECT_EQ(heap_raw_xmax(&h), 700u);
			EXPECT_EQ(h.t_infomask, c.infomask_after);
			/* The lock-updated record never touches the chain, nor the command id. */
			const bool	kept = updated || c.chain_kept;

			// HEAP_KEYS_UPDATED was set before and goes in all cases, because none of the records
			// carries the matching bit.
			EXPECT_EQ(h.t_infomask2, kept ? (1 | HEAP_HOT_UPDATED) : 1);
			EXPECT_EQ(ItemPointerGetOffsetNumber(&h.t_ctid), kept ? 9 : 1);
			EXPECT_EQ(heap_raw_command_id(&h), updated ? 7u : 0u);
			EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
		}
	}
}

// An in-place change overwrites the data and leaves the tuple header alone, hence the old xmin 100
// and command id 7 below. The new data must be as long as the old, here 8 bytes; the panic test
// further down tries 7.
TEST_F(HeapRedoTest, InplaceCopiesTheNewDataOverTheOld)
{
	make_heap(1);
	fill_page(0, {TupleSpec{.value = 5}});
	xl_heap_inplace x = {};

	x.target.node = rel_.fileLocator;
	x.target.tid = tid(0, 1);
	Rec			r = write_on(RM_HEAP_ID, XLOG_HEAP_INPLACE, bytes_of(x, SizeOfHeapInplace),
							 {{0, bytes_of(uint64(0xABCDEF))}});

	replay(r);
	std::string after = page(0);
	HeapTupleHeaderData h = header_at(after, 1);

	EXPECT_EQ(value_at(after, 1), 0xABCDEFu);
	EXPECT_EQ(heap_xmin(&h), 100u);
	EXPECT_EQ(heap_raw_command_id(&h), 7u);
	EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
}

// make_heap is not called here: the relation has no file when replay starts, so redo itself has to
// create the fork and extend it up to block 2.
TEST_F(HeapRedoTest, NewpageCopiesThePageAndStampsOnlyAnInitialisedOne)
{
	struct Case
	{
		const char *what;
		ForkId		fork;
		bool		zero;
	};
	const Case	cases[] = {
		{"an all-zero page keeps LSN 0", MAIN_FORKNUM, true},
		{"a page in the main fork", MAIN_FORKNUM, false},
		{"the init fork is on disk at once", INIT_FORKNUM, false},
	};
	Oid			relnode = 16460;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++);
		alignas(8) char pg[BLCKSZ] = {};

		if (!c.zero)
		{
			PageInit(pg, BLCKSZ, 0);
			std::string t = tuple_bytes(TupleSpec{.value = 77});

			ASSERT_EQ(PageAddItem(pg, t.data(), t.size(), InvalidOffsetNumber, false, true), 1);
		}
		xl_heap_newpage x = {rel_.fileLocator, c.fork, 2};
		// The whole page is carried as main data behind the fixed part, with no buffer tied to the
		// record.
		Rec			r = write_on(RM_HEAP_ID, XLOG_HEAP_NEWPAGE, bytes_of(x) + std::string(pg, BLCKSZ), {});

		replay(r);
		char		stored[BLCKSZ];

		if (c.fork == INIT_FORKNUM)
		{
			/* Read from the file: no buffer flush in between. */
			RelationOpenSmgr(&rel_);
			smgrread(rel_.storage, INIT_FORKNUM, 2, stored);
		}
		else
		{
			Buffer		buf = ReadBufferExtended(&rel_, c.fork, 2, RBM_NORMAL, nullptr);

			memcpy(stored, BufferGetPage(buf), BLCKSZ);
			ReleaseBuffer(buf);
		}
		EXPECT_EQ(PageGetLSN(stored), c.zero ? 0u : r.lsn);
		// Compared from byte 10, after the LSN and checksum, the two fields that may differ from
		// the page as it was logged.
		EXPECT_EQ(std::string(stored + 10, BLCKSZ - 10), std::string(pg + 10, BLCKSZ - 10));
	}
}

/* ---- Heap2 ---- */

TEST_F(HeapRedoTest, CleanPrunesCompactsAndRecordsTheFreeSpace)
{
	make_heap(1);
	fill_page(0, {TupleSpec{.value = 1}, TupleSpec{.value = 2}, TupleSpec{.value = 3}, TupleSpec{.value = 4},
				  TupleSpec{.value = 5}});
	const Size	free_before = PageGetHeapFreeSpace(page(0).data());

	xl_heap_clean x = {};

	x.node = rel_.fileLocator;
	x.block = 0;
	x.latestRemovedXid = 90;
	// Counts redirections, each a from/to pair, so the two-element array below is one entry. The
	// unused offsets have no count: they are what remains of the tied data after the redirected
	// and dead ones.
	x.nredirected = 1;
	x.ndead = 1;
	const OffsetNumber redirect[2] = {1, 3};
	const OffsetNumber dead[1] = {2};
	const OffsetNumber unused[1] = {4};
	Rec			r = write_on(RM_HEAP2_ID, XLOG_HEAP2_CLEAN, bytes_of(x),
							 {{0, bytes_of(redirect)}, {0, bytes_of(dead)}, {0, bytes_of(unused)}});

	replay(r);
	std::string after = page(0);

	EXPECT_TRUE(ItemIdIsRedirected(PageGetItemId(after.data(), 1)));
	EXPECT_EQ(ItemIdGetRedirect(PageGetItemId(after.data(), 1)), 3);
	EXPECT_TRUE(ItemIdIsDead(PageGetItemId(after.data(), 2)));
	EXPECT_EQ(ItemIdGetFlags(PageGetItemId(after.data(), 4)), LP_UNUSED);
	EXPECT_EQ(value_at(after, 3), 3u);
	EXPECT_EQ(value_at(after, 5), 5u);
	/* Three tuples of 32 bytes were removed and the rest compacted. */
	const Size	free_after = PageGetHeapFreeSpace(after.data());

	// Pointers 1, 2 and 4 lose their storage; the redirected one counts because it now merely
	// refers to 3. The line pointers themselves stay, so the gain is exactly 96 bytes.
	EXPECT_EQ(free_after, free_before + 3 * 32);
	EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
	/* The map has it, even though it is far above the insert threshold. */
	EXPECT_EQ(GetRecordedFreeSpace(&rel_, 0), free_after / 32 * 32);
}

// In this record the decisions are already made: replay writes the logged xmax and flag bits and
// carries out the freeze flags, without judging the ids again. The third tuple has no plan and
// must come out unchanged.
TEST_F(HeapRedoTest, FreezePageExecutesEachPlan)
{
	make_heap(1);
	fill_page(0, {TupleSpec{.xmin = 50, .xmax = 60, .infomask = 0},
				  TupleSpec{.xmin = 51, .infomask = HEAP_XMAX_INVALID | HEAP_MOVED_OFF},
				  TupleSpec{.xmin = 5000}});
	xl_heap_freeze_page x = {};

	x.node = rel_.fileLocator;
	x.block = 0;
	x.cutoff_xid = 1000;
	x.ntuples = 2;
	TupleFreezePlan plans[2] = {};

	plans[0] = {0, 1, 1, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, FREEZE_XMIN};
	// This tuple keeps its moved bit, so its command-id field is read as xvac. It starts as the 7
	// from tuple_bytes and must end as 0.
	plans[1] = {0, 2, 1, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID | HEAP_MOVED_OFF, FREEZE_XMIN | INVALIDATE_XVAC};
	Rec			r = write_on(RM_HEAP2_ID, XLOG_HEAP2_FREEZE_PAGE, bytes_of(x), {{0, bytes_of(plans)}});

	replay(r);
	std::string after = page(0);
	HeapTupleHeaderData h1 = header_at(after, 1);
	HeapTupleHeaderData h2 = header_at(after, 2);
	HeapTupleHeaderData h3 = header_at(after, 3);

	EXPECT_EQ(heap_xmin(&h1), FrozenTransactionId);
	EXPECT_EQ(heap_raw_xmax(&h1), 0u);
	EXPECT_EQ(h1.t_infomask, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID);
	EXPECT_EQ(heap_xmin(&h2), FrozenTransactionId);
	EXPECT_EQ(heap_xvac(&h2), 0u);
	EXPECT_EQ(heap_xmin(&h3), 5000u);
	EXPECT_EQ(PageGetLSN(after.data()), r.lsn);
}

// This older record holds just the cut-offs and the offsets, so redo must decide for each tuple
// what to freeze. Plain xids are measured against 1000 and multixacts against 10. A multixact 40
// therefore stays, although as a plain xid it would be old enough, while 3 is removed.
TEST_F(HeapRedoTest, OldFreezeRecordFreezesWhatPrecedesTheCutOffs)
{
	struct Case
	{
		const char *what;
		TupleSpec	before;
		TransactionId xmin_after;
		TransactionId xmax_after;
		uint16		infomask_after;
		uint16		infomask2_after;
		TransactionId xvac_after;
	};
	const Case	cases[] = {
		{"old xmin and old plain xmax", {.xmin = 50, .xmax = 60, .infomask = HEAP_XMAX_LOCK_ONLY, .infomask2 = 1 | HEAP_HOT_UPDATED},
		 FrozenTransactionId, 0, HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID, 1, 0},
		{"young ids untouched", {.xmin = 2000, .xmax = 2100, .infomask = 0, .infomask2 = 1 | HEAP_HOT_UPDATED},
		 2000, 2100, 0, 1 | HEAP_HOT_UPDATED, 0},
		{"multixact older than its cut-off", {.xmin = 2000, .xmax = 3, .infomask = HEAP_XMAX_IS_MULTI | HEAP_XMAX_LOCK_ONLY},
		 2000, 0, HEAP_XMAX_INVALID, 1, 0},
		{"multixact not older: kept", {.xmin = 2000, .xmax = 40, .infomask = HEAP_XMAX_IS_MULTI},
		 2000, 40, HEAP_XMAX_IS_MULTI, 1, 0},
		{"moved in by an old vacuum", {.xmin = 2000, .infomask = HEAP_XMAX_INVALID | HEAP_MOVED_IN},
		 2000, 0, HEAP_XMAX_INVALID | HEAP_MOVED_IN | HEAP_XMIN_COMMITTED, 1, FrozenTransactionId},
		{"moved off by an old vacuum", {.xmin = 2000, .infomask = HEAP_XMAX_INVALID | HEAP_MOVED_OFF},
		 2000, 0, HEAP_XMAX_INVALID | HEAP_MOVED_OFF | HEAP_XMIN_COMMITTED, 1, 0},
	};
	const OffsetNumber kCases = static_cast<OffsetNumber>(std::size(cases));

	make_heap(1);
	std::vector<TupleSpec> specs;

	for (const Case &c : cases)
		specs.push_back(c.before);
	fill_page(0, specs);
	/* The moved versions' xvac (the command-id field): an old vacuum's id. */
	{
		Buffer		buf = ReadBuffer(&rel_, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		for (OffsetNumber o = 1; o <= kCases; o++)
		{
			HeapTupleHeader h = reinterpret_cast<HeapTupleHeader>(
				PageGetItem(BufferGetPage(buf), PageGetItemId(BufferGetPage(buf), o)));

			// Restricted to tuples with a moved bit, because in the others the same field is a
			// command id. The value 70 precedes the cut-off of 1000, so both moved cases are acted
			// on.
			if (h->t_infomask & HEAP_MOVED)
				heap_set_xvac(h, 70);
		}
		UnlockReleaseBuffer(buf);
	}
	xl_heap_freeze x = {};

	x.node = rel_.fileLocator;
	x.block = 0;
	x.cutoff_xid = 1000;
	x.cutoff_multi = 10;
	std::string offs;

	// No count is stored with the offsets; how many there are follows from the record's length.
	for (OffsetNumber o = 1; o <= kCases; o++)
		offs += bytes_of(o);
	Rec			r = write_on(RM_HEAP2_ID, XLOG_HEAP2_FREEZE, bytes_of(x) + offs, {{0, ""}});

	replay(r);
	std::string after = page(0);

	for (OffsetNumber o = 1; o <= kCases; o++)
	{
		const Case &c = cases[o - 1];

		SCOPED_TRACE(c.what);
		HeapTupleHeaderData h = header_at(after, o);

		EXPECT_EQ(heap_xmin(&h), c.xmin_after);
		EXPECT_EQ(heap_raw_xmax(&h), c.xmax_after);
		EXPECT_EQ(h.t_infomask, c.infomask_after);
		EXPECT_EQ(h.t_infomask2, c.infomask2_after);
		if (h.t_infomask & HEAP_MOVED)
		{
			EXPECT_EQ(heap_xvac(&h), c.xvac_after);
		}
	}
}

TEST_F(HeapRedoTest, VisibleSetsTheMapBitAndThePageFlag)
{
	struct Case
	{
		const char *what;
		bool		map_ahead;		/* the map page is already past the record */
	};
	const Case	cases[] = {
		{"applied", false},
		{"map page already past", true},
	};
	Oid			relnode = 16470;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		rel_ = make_rel(relnode++);
		make_heap(4);
		fill_page(3, {TupleSpec{}});
		// Kept to show that replay sets the page's all-visible flag without advancing the heap
		// page's LSN.
		const WalPosition heap_lsn = PageGetLSN(page(3).data());
		Buffer		vmbuf = InvalidBuffer;

		/* The map page exists, the bit is clear. */
		visibilitymap_pin(&rel_, 3, &vmbuf);
		xl_heap_visible x = {rel_.fileLocator, 3, 500};
		std::vector<Piece> pieces = {{bytes_of(x), InvalidBuffer}, {"", vmbuf}};
		Rec			r = write(RM_HEAP2_ID, XLOG_HEAP2_VISIBLE, pieces);

		/* The map page had no LSN: its image is in the record. */
		EXPECT_EQ(r.header()->xl_info & XLR_BKP_BLOCK_MASK, XLR_BKP_BLOCK(0));
		// With the image in place the map page would simply be restored, and the path that sets
		// the bit would not run. Clearing the image bits and cutting the record after its xl_len
		// bytes of main data turns it into a record without one.
		r.header()->xl_info &= static_cast<uint8>(~XLR_BKP_BLOCK_MASK);
		r.bytes.resize(SizeOfWalRecordHeader + r.header()->xl_len);
		if (c.map_ahead)
		{
			LockBuffer(vmbuf, BUFFER_LOCK_EXCLUSIVE);
			PageSetLSN(BufferGetPage(vmbuf), r.lsn + 8);
			UnlockReleaseBuffer(vmbuf);
		}
		else
			ReleaseBuffer(vmbuf);
		replay(r);

		std::string heap = page(3);

		// When the map page is ahead its bit is not touched, and as this test never set it, it
		// reads as clear. The heap page's flag is set in both cases.
		EXPECT_EQ(vm_bit(3), !c.map_ahead);
		EXPECT_FALSE(vm_bit(2));
		EXPECT_NE(flags(heap) & PD_ALL_VISIBLE, 0);
		EXPECT_EQ(PageGetLSN(heap.data()), heap_lsn);
		if (!c.map_ahead)
		{
			Buffer		b = ReadBufferExtended(&rel_, VISIBILITYMAP_FORKNUM, 0, RBM_NORMAL, nullptr);

			EXPECT_EQ(PageGetLSN(BufferGetPage(b)), r.lsn);
			ReleaseBuffer(b);
		}
	}
}

/* ---- inconsistencies ---- */

using HeapRedoDeathTest = HeapRedoTest;

// The message shows the whole info byte and not just the kind: 0xB0 is kind 0x30 with the
// init-page bit 0x80 and is reported as 176.
TEST_F(HeapRedoDeathTest, UnknownKindsStopReplay)
{
	const struct
	{
		RmgrId		rmid;
		uint8		info;
		const char *message;
	}			cases[] = {
		{RM_HEAP_ID, 0x30, "heap_redo: unknown op code 48"},
		{RM_HEAP_ID, 0xB0, "heap_redo: unknown op code 176"},
		{RM_HEAP2_ID, 0x70, "heap2_redo: unknown op code 112"},
	};
	for (const auto &c : cases)
	{
		Rec			r = write_on(c.rmid, c.info, std::string(24, '\0'), {});

		// The replay runs in a child process, so the PANIC ends the child and the test goes on.
		// The pattern allows one or more spaces after the colon.
		EXPECT_DEATH(replay(r), std::string("PANIC: +") + c.message);
	}
}

/*
 * Each case on a relation of its own: the dying child leaves its buffer's
 * content lock taken in the shared pool.
 */
TEST_F(HeapRedoDeathTest, RecordsNamingWrongLinePointersPanic)
{
	Oid			relnode = 16480;

	/* Line pointer 1 normal, 2 dead. */
	auto set_up = [&] {
		rel_ = make_rel(relnode++);
		make_heap(1);
		fill_page(0, {TupleSpec{.value = 1}});
		Buffer		buf = ReadBuffer(&rel_, 0);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		std::string t = tuple_bytes(TupleSpec{});

		EXPECT_EQ(PageAddItem(BufferGetPage(buf), t.data(), t.size(), InvalidOffsetNumber, false, true), 2);
		// Leaves the pointer within the page's range but without a usable tuple, which tests
		// another condition than an offset past the end.
		ItemIdSetDead(PageGetItemId(BufferGetPage(buf), 2));
		UnlockReleaseBuffer(buf);
	};
	// Serves both resource managers, since the lock kind has the same value in each.
	auto lock_rec = [&](RmgrId rmid, OffsetNumber off) {
		xl_heap_lock x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, off);
		return write_on(rmid, XLOG_HEAP_LOCK, bytes_of(x, SizeOfHeapLock), {{0, ""}});
	};
	auto delete_rec = [&](OffsetNumber off) {
		xl_heap_delete x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, off);
		return write_on(RM_HEAP_ID, XLOG_HEAP_DELETE, bytes_of(x, SizeOfHeapDelete), {{0, ""}});
	};
	auto update_rec = [&](OffsetNumber off, OffsetNumber newoff) {
		xl_heap_update x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, off);
		x.newtid = tid(0, newoff);
		std::string ver = new_version(1, 0, 3);

		return write_on(RM_HEAP_ID, XLOG_HEAP_UPDATE, bytes_of(x, SizeOfHeapUpdate),
						{{0, ver.substr(0, 5)}, {0, ver.substr(5)}});
	};
	auto inplace_rec = [&](OffsetNumber off, size_t len) {
		xl_heap_inplace x = {};

		x.target.node = rel_.fileLocator;
		x.target.tid = tid(0, off);
		return write_on(RM_HEAP_ID, XLOG_HEAP_INPLACE, bytes_of(x, SizeOfHeapInplace), {{0, std::string(len, 'z')}});
	};
	auto insert_rec = [&](OffsetNumber off) {
		std::string ver = new_version(1, 0, 3);

		return write_on(RM_HEAP_ID, XLOG_HEAP_INSERT, insert_main(tid(0, off), false),
						{{0, ver.substr(0, 5)}, {0, ver.substr(5)}});
	};
	struct Case
	{
		// A function and not a finished record: the record names rel_ and ties its page, so it can
		// be built only after set_up has made this case's relation.
		std::function<Rec()> rec;
		const char *message;
	};
	// The page has two line pointers. For an existing version, 2 fails as dead, 0 is no valid
	// offset, and 3, 5 and 9 lie past the end. A new version may go to 3 at most, directly after
	// the last, so 4 and 5 would leave a gap.
	const Case	cases[] = {
		{[&] { return delete_rec(2); }, "heap_delete_redo: invalid lp"},
		{[&] { return delete_rec(3); }, "heap_delete_redo: invalid lp"},
		{[&] { return delete_rec(0); }, "heap_delete_redo: invalid lp"},
		{[&] { return lock_rec(RM_HEAP_ID, 2); }, "heap_lock_redo: invalid lp"},
		{[&] { return lock_rec(RM_HEAP2_ID, 5); }, "heap_xlog_lock_updated: invalid lp"},
		{[&] { return update_rec(9, 3); }, "heap_update_redo: invalid lp"},
		{[&] { return update_rec(1, 5); }, "heap_update_redo: invalid max offset number"},
		{[&] { return inplace_rec(2, 8); }, "heap_inplace_redo: invalid lp"},
		{[&] { return inplace_rec(1, 7); }, "heap_inplace_redo: wrong tuple length"},
		{[&] { return insert_rec(4); }, "heap_insert_redo: invalid max offset number"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		set_up();
		// Written in the parent, outside EXPECT_DEATH, so a failure while building the record
		// cannot pass for the expected panic.
		Rec			r = c.rec();

		EXPECT_DEATH(replay(r), std::string("PANIC: +") + c.message);
	}
	/* The same kinds of record with right offsets replay. */
	set_up();
	Rec			ok_inplace = inplace_rec(1, 8);
	Rec			ok_insert = insert_rec(3);

	// Replayed in the order they were written. The other way round, the insert would stamp the
	// page with the later LSN and the in-place change would be skipped as already applied.
	replay(ok_inplace);
	replay(ok_insert);
	std::string after = page(0);

	// Eight times 'z', which is 0x7A.
	EXPECT_EQ(value_at(after, 1), 0x7A7A7A7A7A7A7A7Au);
	EXPECT_EQ(value_at(after, 3), 3u);
}

}								/* namespace */
