/*
 * xloginsert_test.cpp
 *	  Record insertion: the bootstrap log, record placement over pages and
 *	  segments (split headers, continuation lengths, switch records), page
 *	  images and their holes, the caller errors, and the records the WAL
 *	  writes for itself.  Records are read back from the segment files with
 *	  the tests' own walker (vq_test_wal.h).
 */
#include "vq_test_wal.h"
#include "vq_test_death.h"
#include "wal_buffer_support.h"

#include <atomic>
#include <sys/stat.h>

#include "access/heapam_xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/fd.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "utils/resowner.h"

namespace
{

/* The end of the page holding pos (pos itself when it is a page start). */
WalPosition
page_end(WalPosition pos)
{
	return pos - pos % XLOG_BLCKSZ + XLOG_BLCKSZ;
}

std::string
pattern(size_t n, int seed)
{
	std::string s(n, '\0');

	for (size_t i = 0; i < n; i++)
		s[i] = static_cast<char>((i * 131 + seed * 7 + 1) & 0xFF);
	return s;
}

/*
 * Inserts one filler record that ends exactly at target (8-aligned, after
 * the insert position by at least 40 bytes of record space).
 */
void
fill_to(WalPosition target)
{
	WalPosition pos = GetXLogInsertRecPtr();
	uint64		usable = 0;

	while (pos < target)
	{
		pos = wal_skip_page_header(pos);
		WalPosition stop = Min(page_end(pos), target);

		usable += stop - pos;
		pos = stop;
	}
	ASSERT_GE(usable, SizeOfWalRecordHeader + 8);
	(void) wal_insert_bytes(std::string(usable - SizeOfWalRecordHeader, 'f'));
	ASSERT_EQ(GetXLogInsertRecPtr(), target);
}

/* Places the insert position exactly gap bytes before the end of a page. */
void
place_insert_position(uint32 gap)
{
	WalPosition target = page_end(GetXLogInsertRecPtr()) - gap;

	if (target < GetXLogInsertRecPtr() + 100)
		target += XLOG_BLCKSZ;
	fill_to(target);
}

class XLogInsertTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		StartWal();
		wal_test_buffer_setup();
	}
	void TearDown() override
	{
		wal_test_buffer_teardown();
		WalTest::TearDown();
	}

	/* Inserts, flushes and reads back one record. */
	StoredRecord insert_and_read(const std::string &body)
	{
		WalPosition before = wal_skip_page_header(GetXLogInsertRecPtr());
		WalPosition end = wal_insert_bytes(body);

		XLogFlush(end);
		StoredRecord rec = wal_record_at(before);

		EXPECT_EQ(MAXALIGN(rec.end), end);
		return rec;
	}

	/*
	 * Starts role (its name, then its arguments) while this process holds
	 * the insert lock; once the inserter, its image decisions made, queues
	 * for the lock, change alters the shared insertion state and the lock
	 * is released.  Returns the record as stored.
	 */
	template<typename F>
	StoredRecord insert_with_change_while_waiting(const std::vector<std::string> &role, F change);
};

}								/* namespace */

TEST_F(XLogInsertTest, BootstrapWritesOneCheckpointRecordAndTheControlFile)
{
	struct stat st;

	ASSERT_EQ(stat(XLOGDIR "/000000010000000000000001", &st), 0);
	EXPECT_EQ(st.st_size, XLOG_SEG_SIZE);
	ASSERT_EQ(stat(XLOG_CONTROL_FILE, &st), 0);
	EXPECT_EQ(st.st_size, 8192);

	EXPECT_EQ(ControlFile->checkPoint, 16777256u);
	EXPECT_EQ(ControlFile->checkPointCopy.redo, 16777256u);
	EXPECT_EQ(ControlFile->checkPointCopy.ThisTimeLineID, 1u);
	EXPECT_EQ(ControlFile->checkPointCopy.nextXid, 3u);
	EXPECT_EQ(ControlFile->checkPointCopy.nextOid, 10000u);

	std::string page = wal_page(XLOG_SEG_SIZE);
	WalLongPageHeaderData hdr;

	memcpy(&hdr, page.data(), sizeof(hdr));
	EXPECT_EQ(hdr.std.xlp_magic, 0xD075);
	EXPECT_EQ(hdr.std.xlp_info, XLP_LONG_HEADER);
	EXPECT_EQ(hdr.std.xlp_tli, 1u);
	EXPECT_EQ(hdr.std.xlp_pageaddr, (WalPosition) XLOG_SEG_SIZE);
	EXPECT_EQ(hdr.xlp_sysid, ControlFile->system_identifier);
	EXPECT_EQ(hdr.xlp_seg_size, (uint32) XLOG_SEG_SIZE);
	EXPECT_EQ(hdr.xlp_xlog_blcksz, (uint32) XLOG_BLCKSZ);

	StoredRecord rec = wal_record_at(16777256);

	EXPECT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.header.xl_tot_len, 104u);
	EXPECT_EQ(rec.header.xl_len, 72u);
	EXPECT_EQ(rec.header.xl_rmid, RM_XLOG_ID);
	EXPECT_EQ(rec.header.xl_info, XLOG_CHECKPOINT_SHUTDOWN);
	EXPECT_EQ(rec.header.xl_prev, 0u);
	EXPECT_EQ(0, memcmp(rec.body.data(), &ControlFile->checkPointCopy, sizeof(CheckPoint)));
	/* Nothing after it: the rest of the page is zero. */
	EXPECT_EQ(page.find_first_not_of('\0', 16777360 % XLOG_BLCKSZ), std::string::npos);

	/* Insertion resumes right after it. */
	EXPECT_EQ(GetXLogInsertRecPtr(), 16777360u);
}

TEST_F(XLogInsertTest, RecordsAreStoredAlignedLinkedAndChecksummed)
{
	WalPosition prev = 16777256;

	for (size_t size : {1ul, 7ul, 8ul, 100ul, 8160ul, 20000ul, 70000ul})
	{
		SCOPED_TRACE(size);
		std::string body = pattern(size, static_cast<int>(size));
		WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

		ASSERT_EQ(start % 8, 0u);
		StoredRecord rec = insert_and_read(body);

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.body, body);
		EXPECT_EQ(rec.header.xl_tot_len, SizeOfWalRecordHeader + size);
		EXPECT_EQ(rec.header.xl_len, size);
		EXPECT_EQ(rec.header.xl_prev, prev);
		EXPECT_EQ(rec.header.xl_xid, 0u);
		EXPECT_EQ(XactLastRecEnd, MAXALIGN(rec.end));
		prev = start;
	}
}

/* A header that starts in the last 8 to 31 bytes of a page is split; the next page says how much is left. */
TEST_F(XLogInsertTest, HeaderSplitAcrossPages)
{
	for (uint32 gap : {8u, 16u, 24u})
	{
		SCOPED_TRACE(gap);
		place_insert_position(gap);

		WalPosition start = GetXLogInsertRecPtr();
		std::string body = pattern(50, static_cast<int>(gap));
		StoredRecord rec = insert_and_read(body);

		EXPECT_EQ(rec.start, start);
		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.body, body);

		WalPageHeaderData next = wal_page_header(page_end(start));

		EXPECT_EQ(next.xlp_info & XLP_FIRST_IS_CONTRECORD, XLP_FIRST_IS_CONTRECORD);
		EXPECT_EQ(next.xlp_rem_len, rec.header.xl_tot_len - gap);
	}
}

/* Each continuation page carries the remaining length: 8168 fewer per short-header page. */
TEST_F(XLogInsertTest, ContinuationLengthsOverManyPages)
{
	place_insert_position(1000);

	WalPosition start = GetXLogInsertRecPtr();
	std::string body = pattern(40000, 3);
	StoredRecord rec = insert_and_read(body);

	ASSERT_TRUE(rec.crc_ok);
	uint32		expected = rec.header.xl_tot_len - 1000;

	for (WalPosition page = page_end(start); expected > 0; page += XLOG_BLCKSZ)
	{
		WalPageHeaderData hdr = wal_page_header(page);

		EXPECT_EQ(hdr.xlp_info & XLP_FIRST_IS_CONTRECORD, XLP_FIRST_IS_CONTRECORD) << page;
		EXPECT_EQ(hdr.xlp_rem_len, expected) << page;
		expected -= Min(expected, (uint32) (XLOG_BLCKSZ - SizeOfWalShortPHD));
	}
}

/* A record that ends exactly at a page end starts no continuation page. */
TEST_F(XLogInsertTest, RecordEndingAtAPageEnd)
{
	place_insert_position(200);
	WalPosition start = GetXLogInsertRecPtr();
	StoredRecord rec = insert_and_read(std::string(200 - SizeOfWalRecordHeader, 'e'));

	EXPECT_EQ(rec.end, page_end(start));
	WalPosition next_end = wal_insert_bytes("x");

	XLogFlush(next_end);
	EXPECT_EQ(wal_page_header(page_end(start)).xlp_info & XLP_FIRST_IS_CONTRECORD, 0);
	EXPECT_EQ(wal_record_at(page_end(start) + SizeOfWalShortPHD).body, "x");
}

TEST_F(XLogInsertTest, SwitchEndsTheSegment)
{
	WalPosition start = GetXLogInsertRecPtr();
	WalPosition end = RequestXLogSwitch();

	/* The end of the switch record itself, not the segment end. */
	EXPECT_EQ(end, start + SizeOfWalRecordHeader);
	EXPECT_EQ(GetXLogInsertRecPtr(), 2u * XLOG_SEG_SIZE + SizeOfWalLongPHD);
	EXPECT_GE(GetFlushRecPtr(), 2u * XLOG_SEG_SIZE);

	StoredRecord sw = wal_record_at(start);

	EXPECT_TRUE(sw.crc_ok);
	EXPECT_EQ(sw.header.xl_tot_len, SizeOfWalRecordHeader);
	EXPECT_EQ(sw.header.xl_len, 0u);
	EXPECT_EQ(sw.header.xl_info, XLOG_SWITCH);

	/* At the very start of a segment a switch inserts nothing and returns the segment start. */
	EXPECT_EQ(RequestXLogSwitch(), 2u * XLOG_SEG_SIZE);
	EXPECT_EQ(GetXLogInsertRecPtr(), 2u * XLOG_SEG_SIZE + SizeOfWalLongPHD);

	/* The next record opens segment 2 with a long header and links back to the switch. */
	StoredRecord rec = insert_and_read("after");

	EXPECT_EQ(rec.start, 2u * XLOG_SEG_SIZE + SizeOfWalLongPHD);
	EXPECT_EQ(rec.header.xl_prev, start);
	WalPageHeaderData hdr = wal_page_header(2u * XLOG_SEG_SIZE);

	EXPECT_EQ(hdr.xlp_info & XLP_LONG_HEADER, XLP_LONG_HEADER);
	EXPECT_EQ(hdr.xlp_pageaddr, 2u * XLOG_SEG_SIZE);
}

/* A record crossing into the next segment continues after the long header: 8152 bytes on that page. */
TEST_F(XLogInsertTest, RecordCrossingASegmentBoundary)
{
	fill_to(2u * XLOG_SEG_SIZE - 1000);

	WalPosition start = GetXLogInsertRecPtr();
	std::string body = pattern(3 * XLOG_BLCKSZ, 9);
	StoredRecord rec = insert_and_read(body);

	EXPECT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.body, body);

	uint32		left = rec.header.xl_tot_len - 1000;
	WalPageHeaderData first = wal_page_header(2u * XLOG_SEG_SIZE);
	WalPageHeaderData second = wal_page_header(2u * XLOG_SEG_SIZE + XLOG_BLCKSZ);

	EXPECT_EQ(first.xlp_info, XLP_FIRST_IS_CONTRECORD | XLP_LONG_HEADER | XLP_BKP_REMOVABLE);
	EXPECT_EQ(first.xlp_rem_len, left);
	EXPECT_EQ(second.xlp_rem_len, left - (XLOG_BLCKSZ - SizeOfWalLongPHD));
	EXPECT_EQ(start + 1000, 2u * XLOG_SEG_SIZE);
}

namespace
{

/*
 * A pinned, exclusively locked buffer of block `block` of test relation
 * 16384 + id, whose standard page has free space [lower, upper) and the
 * given LSN.  The other bytes hold a pattern, so images can be compared.
 */
struct TestPage
{
	Buffer		buffer;
	char	   *bytes;

	TestPage(Oid id, uint16 lower, uint16 upper, WalPosition lsn, BlockNumber block)
	{
		buffer = ReadBufferWithoutRelcache(RelFileNode{tablespace_oid::vq_default, 5, 16384u + id}, MAIN_FORKNUM, block,
										   RBM_ZERO_AND_LOCK, nullptr);
		bytes = BufferGetPage(buffer);
		for (int i = 0; i < BLCKSZ; i++)
			bytes[i] = static_cast<char>(i * 7 + id);
		PageHeader ph = reinterpret_cast<PageHeader>(bytes);

		ph->pd_lower = lower;
		ph->pd_upper = upper;
		ph->pd_special = BLCKSZ;
		PageSetLSN(bytes, lsn);
	}
	~TestPage()
	{
		UnlockReleaseBuffer(buffer);
	}
	TestPage(const TestPage &) = delete;
	TestPage &operator=(const TestPage &) = delete;
};

/* The image stored for a page with the given hole. */
std::string
image_of(const TestPage &page, uint16 hole_offset, uint16 hole_length)
{
	std::string whole(page.bytes, BLCKSZ);

	return whole.substr(0, hole_offset) + whole.substr(hole_offset + hole_length);
}

WalBackupBlock
backup_block_at(const StoredRecord &rec, size_t offset)
{
	WalBackupBlock b;

	memcpy(&b, rec.body.data() + offset, sizeof(b));
	return b;
}

}								/* namespace */

TEST_F(XLogInsertTest, PageImagesReplaceThePiecesOfTheirBuffer)
{
	const WalPosition after_redo = WalPosition(1) << 40;
	struct
	{
		const char *what;
		WalPosition lsn;
		bool		buffer_std;
		bool		full_page_writes;
		bool		image;
		uint16		hole_offset;
		uint16		hole_length;
	}			cases[] = {
		{"changed before the redo position, standard layout", 0, true, true, true, 200, 7000},
		{"changed before the redo position, any layout", 0, false, true, true, 0, 0},
		{"changed after the redo position", after_redo, true, true, false, 0, 0},
		{"full_page_writes off", 0, true, false, false, 0, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		TestPage page(1, 200, 7200, c.lsn, 42);

		XLogCtl->Insert.fullPageWrites = c.full_page_writes;

		std::string main = "main data", first = "first piece", second = "second piece";
		WalRecordPiece p3 = wal_piece(second, page.buffer, c.buffer_std);
		WalRecordPiece p2 = wal_piece(first, page.buffer, c.buffer_std, &p3);
		WalRecordPiece p1 = wal_piece(main, 0, false, &p2);
		WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());
		WalPosition end = XLogInsert(RM_HEAP_ID, 0x10, &p1);

		XLogFlush(end);
		StoredRecord rec = wal_record_at(start);

		ASSERT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
		if (!c.image)
		{
			EXPECT_EQ(rec.header.xl_info, 0x10);
			EXPECT_EQ(rec.body, main + first + second);
			EXPECT_EQ(rec.header.xl_len, rec.body.size());
			continue;
		}
		/* Both pieces of the buffer are left out; the image follows the main data. */
		EXPECT_EQ(rec.header.xl_info, 0x10 | XLR_BKP_BLOCK(0));
		EXPECT_EQ(rec.header.xl_len, main.size());
		EXPECT_EQ(rec.body.substr(0, main.size()), main);

		WalBackupBlock bkpb = backup_block_at(rec, main.size());

		EXPECT_EQ(bkpb.node.relNode, 16385u);
		EXPECT_EQ(bkpb.fork, MAIN_FORKNUM);
		EXPECT_EQ(bkpb.block, 42u);
		EXPECT_EQ(bkpb.hole_offset, c.hole_offset);
		EXPECT_EQ(bkpb.hole_length, c.hole_length);
		EXPECT_EQ(rec.body.substr(main.size() + sizeof(bkpb)), image_of(page, c.hole_offset, c.hole_length));
		EXPECT_EQ(rec.header.xl_tot_len,
				  SizeOfWalRecordHeader + main.size() + sizeof(bkpb) + BLCKSZ - c.hole_length);
	}
	XLogCtl->Insert.fullPageWrites = true;
}

/* Pages whose free-space offsets are not a standard layout get no hole. */
TEST_F(XLogInsertTest, HoleOnlyForConsistentFreeSpaceOffsets)
{
	struct
	{
		uint16		lower;
		uint16		upper;
		uint16		hole_offset;
		uint16		hole_length;
	}			cases[] = {
		{24, 8192, 24, 8168},
		{23, 8000, 0, 0},		/* lower inside the page header */
		{500, 500, 0, 0},		/* no free space */
		{600, 500, 0, 0},
		{100, 9000, 0, 0},		/* upper beyond the page */
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.lower << "-" << c.upper);
		TestPage page(2, c.lower, c.upper, 0, 7);
		std::string main = "m";
		WalRecordPiece p2 = wal_piece("", page.buffer, true);
		WalRecordPiece p1 = wal_piece(main, 0, false, &p2);
		WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

		XLogFlush(XLogInsert(RM_HEAP_ID, 0, &p1));
		StoredRecord rec = wal_record_at(start);
		WalBackupBlock bkpb = backup_block_at(rec, main.size());

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(bkpb.hole_offset, c.hole_offset);
		EXPECT_EQ(bkpb.hole_length, c.hole_length);
		EXPECT_EQ(rec.body.size(), main.size() + sizeof(bkpb) + BLCKSZ - c.hole_length);
	}
}

/* Up to four distinct buffers, each with its flag bit, images in order of first appearance. */
TEST_F(XLogInsertTest, FourBuffersAndTheirFlags)
{
	TestPage a(11, 100, 8000, 0, 1);
	TestPage b(12, 100, 8000, WalPosition(1) << 40, 2);
	TestPage c(13, 100, 8100, 0, 3);
	TestPage d(14, 100, 8000, 0, 4);
	std::string main = "m", data = "d";
	WalRecordPiece pd = wal_piece(data, d.buffer, true);
	WalRecordPiece pc = wal_piece(data, c.buffer, true, &pd);
	WalRecordPiece pb = wal_piece(data, b.buffer, true, &pc);
	WalRecordPiece pa = wal_piece(data, a.buffer, true, &pb);
	WalRecordPiece pm = wal_piece(main, 0, false, &pa);
	WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

	XLogFlush(XLogInsert(RM_HEAP2_ID, 0x20, &pm));
	StoredRecord rec = wal_record_at(start);

	ASSERT_TRUE(rec.crc_ok);
	/* Block 1 (buffer 12) is newer than the redo position: its piece stays, it has no image. */
	EXPECT_EQ(rec.header.xl_info, 0x20 | XLR_BKP_BLOCK(0) | XLR_BKP_BLOCK(2) | XLR_BKP_BLOCK(3));
	EXPECT_EQ(rec.header.xl_len, 2u);
	size_t		off = 2;

	for (BlockNumber block : {1u, 3u, 4u})
	{
		WalBackupBlock bkpb = backup_block_at(rec, off);

		EXPECT_EQ(bkpb.block, block);
		off += sizeof(bkpb) + BLCKSZ - bkpb.hole_length;
	}
	EXPECT_EQ(off, rec.body.size());
}

TEST_F(XLogInsertTest, CallerErrorsArePanics)
{
	ScopedDeathTestStyle death_style("fast");
	std::string data = "x";

	EXPECT_DEATH(
		{
			WalRecordPiece p = wal_piece(data);
			(void) XLogInsert(RM_HEAP_ID, 0x01, &p);
		},
		"invalid xlog info mask 01");
	EXPECT_DEATH(
		{
			WalRecordPiece p = wal_piece("");
			(void) XLogInsert(RM_HEAP_ID, 0x10, &p);
		},
		"invalid xlog record length 0");
	auto		five_buffers = [&] {
		TestPage p1(21, 100, 200, 0, 1);
		TestPage p2(22, 100, 200, 0, 2);
		TestPage p3(23, 100, 200, 0, 3);
		TestPage p4(24, 100, 200, 0, 4);
		TestPage p5(25, 100, 200, 0, 5);
		WalRecordPiece e = wal_piece(data, p5.buffer);
		WalRecordPiece d = wal_piece(data, p4.buffer, false, &e);
		WalRecordPiece c = wal_piece(data, p3.buffer, false, &d);
		WalRecordPiece b = wal_piece(data, p2.buffer, false, &c);
		WalRecordPiece a = wal_piece(data, p1.buffer, false, &b);

		(void) XLogInsert(RM_HEAP_ID, 0, &a);
	};

	EXPECT_DEATH(five_buffers(),
		"can backup at most 4 blocks per xlog record");
}

TEST_F(XLogInsertTest, HintImageOnlyBeforeTheRedoPosition)
{
	{
		TestPage newer(3, 300, 8000, WalPosition(1) << 40, 9);

		EXPECT_EQ(XLogSaveBufferForHint(newer.buffer, true), 0u);
	}
	TestPage page(3, 300, 8000, 0, 9);
	WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());
	WalPosition end = XLogSaveBufferForHint(page.buffer, true);

	ASSERT_NE(end, 0u);
	XLogFlush(end);
	StoredRecord rec = wal_record_at(start);

	EXPECT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.header.xl_rmid, RM_XLOG_ID);
	EXPECT_EQ(rec.header.xl_info, XLOG_FPI);
	WalBackupBlock bkpb = backup_block_at(rec, 0);

	EXPECT_EQ(bkpb.block, 9u);
	EXPECT_EQ(bkpb.hole_offset, 300);
	EXPECT_EQ(bkpb.hole_length, 7700);
	EXPECT_EQ(rec.body.substr(sizeof(bkpb)), image_of(page, 300, 7700));
}

TEST_F(XLogInsertTest, NextOidAndNewPageRecords)
{
	WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

	XLogPutNextOid(24576);
	XLogFlush(GetXLogInsertRecPtr());
	StoredRecord oid = wal_record_at(start);

	EXPECT_EQ(oid.header.xl_info, XLOG_NEXTOID);
	Oid			stored;

	ASSERT_EQ(oid.body.size(), sizeof(stored));
	memcpy(&stored, oid.body.data(), sizeof(stored));
	EXPECT_EQ(stored, 24576u);

	/* A whole page as main data; an initialised page gets the record's end as its LSN. */
	for (bool is_new : {false, true})
	{
		SCOPED_TRACE(is_new ? "new page" : "initialised page");
		alignas(8) char page[BLCKSZ] = {};

		if (!is_new)
			PageInit(page, BLCKSZ, 0);
		RelFileNode rnode{tablespace_oid::vq_default, 5, 16390};

		start = wal_skip_page_header(GetXLogInsertRecPtr());
		WalPosition end = log_newpage(&rnode, MAIN_FORKNUM, 3, page);

		XLogFlush(end);
		EXPECT_EQ(PageGetLSN(page), is_new ? 0u : end);
		StoredRecord rec = wal_record_at(start);

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(rec.header.xl_info, XLOG_HEAP_NEWPAGE);
		ASSERT_EQ(rec.body.size(), sizeof(xl_heap_newpage) + BLCKSZ);
		xl_heap_newpage xlrec;

		memcpy(&xlrec, rec.body.data(), sizeof(xlrec));
		EXPECT_EQ(xlrec.node.relNode, 16390u);
		EXPECT_EQ(xlrec.blkno, 3u);
		/* The page as it was when logged (its LSN was set afterwards). */
		PageSetLSN(page, 0);
		EXPECT_EQ(rec.body.substr(sizeof(xlrec)), std::string(page, BLCKSZ));
	}
}

namespace
{

struct RestartBoard
{
	std::atomic<int> go;
	std::atomic<uint64> end;
};

RestartBoard *
restart_board()
{
	return static_cast<RestartBoard *>(multiproc_shared_area());
}

constexpr WalPosition kPageLsn = 16777256 + 8;	/* just after the bootstrap redo position */

/* Waits for the test's signal (it holds the insert lock by then), then inserts the record. */
int
insert_when_told(WalRecordPiece *rdata)
{
	for (int i = 0; i < vq_test_scaled_ms(10000) && restart_board()->go == 0; i++)
		usleep(1000);
	CHILD_CHECK(restart_board()->go == 1);
	restart_board()->end = XLogInsert(RM_HEAP_ID, 0x10, rdata);
	return 0;
}

/* Inserts a record on a page changed after the redo position. */
VQ_MULTIPROC_ROLE(insert_on_recent_page)
{
	wal_test_buffer_setup();
	TestPage page(1, 100, 8000, kPageLsn, 5);
	std::string data = "buffer piece";
	std::string main = "main";
	WalRecordPiece p2 = wal_piece(data, page.buffer, true);
	WalRecordPiece p1 = wal_piece(main, 0, false, &p2);

	return insert_when_told(&p1);
}

/*
 * Inserts a record on two pages: block 4 never changed (LSN 0), block 5
 * changed at the LSN given as the argument.
 */
VQ_MULTIPROC_ROLE(insert_on_two_pages)
{
	CHILD_CHECK(argc == 2);
	wal_test_buffer_setup();
	TestPage older(6, 100, 8000, 0, 4);
	TestPage recent(7, 100, 8000, strtoull(argv[1], nullptr, 10), 5);
	std::string older_data = "older piece";
	std::string recent_data = "recent piece";
	std::string main = "main";
	WalRecordPiece p3 = wal_piece(recent_data, recent.buffer, true);
	WalRecordPiece p2 = wal_piece(older_data, older.buffer, true, &p3);
	WalRecordPiece p1 = wal_piece(main, 0, false, &p2);

	return insert_when_told(&p1);
}

}								/* namespace */

template<typename F>
StoredRecord
XLogInsertTest::insert_with_change_while_waiting(const std::vector<std::string> &role, F change)
{
	WalPosition start = wal_skip_page_header(GetXLogInsertRecPtr());

	restart_board()->go = 0;
	LWLockAcquire(WalInsertLWLock, LW_EXCLUSIVE);
	StartRole(role[0], std::vector<std::string>(role.begin() + 1, role.end()));
	restart_board()->go = 1;

	/* Wait until the inserter, its image decisions made, queues for the lock. */
	LWLock	   *lock = &LWLockArray[WalInsertLWLock].lock;

	for (int i = 0; i < vq_test_scaled_ms(10000) && lock->head == nullptr; i++)
		usleep(1000);
	EXPECT_NE(lock->head, nullptr);
	change(&XLogCtl->Insert);
	LWLockRelease(WalInsertLWLock);

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	XLogFlush(restart_board()->end);
	return wal_record_at(start);
}

/* A checkpoint that moves the redo position between the image decision and the insert lock forces a restart. */
TEST_F(XLogInsertTest, RedoPositionMovedWhileWaitingGivesTheRecordAnImage)
{
	StoredRecord rec = insert_with_change_while_waiting({"insert_on_recent_page"}, [](WalInsertState *insert) {
		insert->RedoRecPtr = kPageLsn;
	});

	EXPECT_TRUE(rec.crc_ok);
	EXPECT_EQ(rec.header.xl_info, 0x10 | XLR_BKP_BLOCK(0));
	EXPECT_EQ(rec.header.xl_len, 4u);
	EXPECT_EQ(rec.body.substr(0, 4), "main");
	EXPECT_EQ(backup_block_at(rec, 4).block, 5u);
}

/*
 * The restart decides every image again from the state it finds: a buffer
 * imaged by the first pass and not by the second keeps its data in the
 * record, and one not imaged before gets its image.
 */
TEST_F(XLogInsertTest, FullPageWritesChangedWhileWaitingDecidesEveryImageAgain)
{
	/* Full-page writes turned off by the same checkpoint that moves the redo position past block 5. */
	{
		StoredRecord rec = insert_with_change_while_waiting(
			{"insert_on_two_pages", std::to_string(kPageLsn)}, [](WalInsertState *insert) {
				insert->RedoRecPtr = kPageLsn;
				insert->fullPageWrites = false;
			});

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_info, 0x10);
		EXPECT_EQ(rec.body, "main" "older piece" "recent piece");
		EXPECT_EQ(rec.header.xl_len, rec.body.size());
	}

	/* Turned on while waiting: block 4, older than the redo position, gets its image. */
	{
		XLogCtl->Insert.fullPageWrites = false;
		StoredRecord rec = insert_with_change_while_waiting(
			{"insert_on_two_pages", std::to_string(WalPosition(1) << 40)}, [](WalInsertState *insert) {
				insert->fullPageWrites = true;
			});

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_info, 0x10 | XLR_BKP_BLOCK(0));
		EXPECT_EQ(rec.header.xl_len, 16u);
		EXPECT_EQ(rec.body.substr(0, 16), "main" "recent piece");
		EXPECT_EQ(backup_block_at(rec, 16).block, 4u);
	}
	XLogCtl->Insert.fullPageWrites = true;
}
