/*
 * Tests of the WAL reader over in-memory streams: records of every shape
 * read back identical, and truncated, damaged and wrong-timeline WAL each
 * end reading with its message (never an error, never a read outside the
 * stream's bytes).
 */
#include "vq_test.h"

#include <functional>
#include <string>

#include "catalog/vq_builtin_oids.h"
#include "port/vq_snprintf.h"
#include "wal_test_stream.h"

namespace
{

// Builds n bytes that depend on position and seed alone, so a test can call it again with the same
// arguments instead of keeping a copy to compare with.
std::string
bytes_of(size_t n, int seed)
{
	std::string s(n, '\0');

	// i * 31 alone repeats every 256 bytes, so i >> 8 is added to tell the blocks apart: with seed
	// 0, byte 0 is 0 and byte 256 is 1. Bytes one WAL page (8192) apart differ by 32, so a chunk
	// copied from the wrong page shows up in a comparison.
	for (size_t i = 0; i < n; i++)
		s[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
	return s;
}

// Fills in a format that holds exactly one %X/%X pair and no other conversion. A message with two
// positions is put together from two calls.
std::string
fmt_pos(const char *fmt, WalPosition pos)
{
	char		buf[200];

	vq_snprintf(buf, sizeof buf, fmt, WAL_POS_FORMAT_ARGS(pos));
	return buf;
}

/* A backup block of a standard page whose hole is [hole_offset, hole_offset + hole_length). */
TestBackupBlock
backup_block(uint16 hole_offset, uint16 hole_length, int seed)
{
	TestBackupBlock b;

	// Cleared as a whole, padding included, because the read-back test compares the header with
	// memcmp over its full size.
	memset(&b.header, 0, sizeof b.header);
	b.header.node = RelFileNode{tablespace_oid::vq_default, 5, static_cast<Oid>(16384 + seed)};
	b.header.fork = MAIN_FORKNUM;
	b.header.block = static_cast<BlockNumber>(seed);
	b.header.hole_offset = hole_offset;
	b.header.hole_length = hole_length;
	b.page = bytes_of(BLCKSZ, seed);
	// The hole is zeroed because its bytes are not stored in the record. hole_offset + hole_length
	// must not go beyond BLCKSZ here; the test that needs such a hole damages the stored header
	// afterwards.
	memset(&b.page[hole_offset], 0, hole_length);
	return b;
}

// Gives each test an empty stream and a reader joined to it. Pages are fetched while
// XLogReadRecord runs, so a test may append to or damage wal_ after the reader exists.
class XLogReaderTest : public ContextTest
{
protected:
	void SetUp() override
	{
		// The base fixture is set up before the reader is allocated and torn down after it is
		// freed, so the reader's whole life lies inside it.
		ContextTest::SetUp();
		reader_ = XLogReaderAllocate(WalTestStream::read_page, &wal_);
		ASSERT_NE(reader_, nullptr);
		reader_->system_identifier = WalTestStream::kSysid;
	}
	void TearDown() override
	{
		XLogReaderFree(reader_);
		ContextTest::TearDown();
	}

	/* Reads at pos and expects the failure message (a format with %X/%X of `at`). */
	void expect_failure(WalPosition pos, const std::string &message)
	{
		// Preset to a value that is not null, so a null seen after the call was put there by the
		// reader. A null means that the WAL merely ran out, which is not the failure expected
		// here.
		char	   *errormsg = reinterpret_cast<char *>(1);
		WalRecordHeader *rec = XLogReadRecord(reader_, pos, &errormsg);

		EXPECT_EQ(rec, nullptr);
		ASSERT_NE(errormsg, nullptr);
		EXPECT_EQ(std::string(errormsg), message);
	}

	WalTestStream wal_;
	WalReaderState *reader_ = nullptr;
};

// Runs each of its tests twice, once per way of serving pages. The fixture does not apply the
// parameter itself: a test must copy GetParam() into the stingy field of the stream it reads.
class XLogReaderServingTest : public XLogReaderTest, public ::testing::WithParamInterface<bool>
{
};

/* With whole pages from the callback, and with only the bytes asked for. */
INSTANTIATE_TEST_SUITE_P(PageServing, XLogReaderServingTest, ::testing::Bool(),
						 [](const ::testing::TestParamInfo<bool> &info) {
							 return info.param ? "OnlyWhatIsAsked" : "WholePages";
						 });

// Writes all records first, noting what was written, then reads the stream once from front to back
// and compares. Reading in one pass also checks that each record's end leads to the next one's
// start.
TEST_P(XLogReaderServingTest, RecordsOfEveryShapeReadBackIdentical)
{
	wal_.stingy = GetParam();
	struct Shape
	{
		const char *what;
		// Length of the resource manager data. In the second shape the 16 taken off is the first
		// record's 10 data bytes rounded up to a multiple of 8, so the long page header, both
		// record headers and both data parts add up to exactly one page.
		size_t		datalen;
		std::vector<std::pair<uint16, uint16>> holes;	/* one backup block per entry */
	};
	/* The second record of each pair starts where the first one leaves it. */
	std::vector<Shape> shapes = {
		{"small", 10, {}},
		{"fills the first page", XLOG_BLCKSZ - SizeOfWalLongPHD - 2 * SizeOfWalRecordHeader - 16, {}},
		{"header split 8 bytes before the page end", 300, {}},
		{"spans several pages", 3 * XLOG_BLCKSZ + 123, {}},
		{"backup block without a hole", 20, {{0, 0}}},
		{"backup blocks with holes", 40, {{100, 7000}, {24, 4000}, {4000, 1}}},
		{"four backup blocks", 8, {{0, 0}, {300, 300}, {1000, 6000}, {8000, 192}}},
	};
	// Entry i of these four vectors describes record i, so each append must push to all four, with
	// an empty block list for a record without backup blocks.
	std::vector<WalPosition> starts;
	std::vector<WalPosition> ends;
	std::vector<std::string> datas;
	std::vector<std::vector<TestBackupBlock>> blocks;
	int			seed = 0;

	for (const Shape &s : shapes)
	{
		// A starts-with test on the shape's description: rewording that text would drop the
		// padding record, and the header would no longer be split.
		if (std::string(s.what).rfind("header split", 0) == 0)
		{
			/* Pad so that the next header starts 8 bytes before a page end. */
			uint64		to_end = XLOG_BLCKSZ - wal_.next_record_start() % XLOG_BLCKSZ;

			// The padding record needs its own header and at least 8 data bytes before the 8 bytes
			// left free. With less room the unsigned subtraction below could wrap, or leave a
			// record without data, which the reader refuses. The record is then stretched over the
			// next page, which adds a page less its short header.
			if (to_end < 8 + SizeOfWalRecordHeader + 8)
				to_end += XLOG_BLCKSZ - SizeOfWalShortPHD;
			size_t		pad = to_end - 8 - SizeOfWalRecordHeader;

			starts.push_back(wal_.append(RM_HEAP_ID, 0x10, bytes_of(pad, seed)));
			ends.push_back(wal_.last_end());
			datas.push_back(bytes_of(pad, seed));
			blocks.emplace_back();
			// Guards the arithmetic above: only with exactly 8 bytes left does the next header
			// begin on this page and go on to the following one.
			ASSERT_EQ(XLOG_BLCKSZ - wal_.insert_position() % XLOG_BLCKSZ, 8u);
			seed++;
		}

		std::vector<TestBackupBlock> bk;

		for (auto [off, len] : s.holes)
			bk.push_back(backup_block(off, len, seed));
		starts.push_back(wal_.append(RM_HEAP_ID, 0x20, bytes_of(s.datalen, seed), bk));
		ends.push_back(wal_.last_end());
		datas.push_back(bytes_of(s.datalen, seed));
		blocks.push_back(bk);
		seed++;
	}
	/* One record ending exactly at a page end, then one at the next page start. */
	{
		uint64		to_end = XLOG_BLCKSZ - wal_.next_record_start() % XLOG_BLCKSZ;

		// Same stretching as for the split header, but nothing is left free at the end, so room
		// for a record header and 8 data bytes is enough.
		if (to_end < SizeOfWalRecordHeader + 8)
			to_end += XLOG_BLCKSZ - SizeOfWalShortPHD;
		starts.push_back(wal_.append(RM_HEAP_ID, 0x30, bytes_of(to_end - SizeOfWalRecordHeader, seed)));
		ends.push_back(wal_.last_end());
		datas.push_back(bytes_of(to_end - SizeOfWalRecordHeader, seed));
		blocks.emplace_back();
		ASSERT_EQ(wal_.insert_position() % XLOG_BLCKSZ, 0u);
		seed++;
		starts.push_back(wal_.append(RM_HEAP_ID, 0x30, "at a page start"));
		ends.push_back(wal_.last_end());
		datas.push_back("at a page start");
		blocks.emplace_back();
		EXPECT_EQ(starts.back() % XLOG_BLCKSZ, SizeOfWalShortPHD);
		// The previous record ended with the page, so nothing continues here. A flag set by
		// mistake would make the reader expect the rest of a record.
		EXPECT_EQ(wal_.page_header(starts.back() - SizeOfWalShortPHD)->xlp_info & XLP_FIRST_IS_CONTRECORD, 0);
	}

	char	   *errormsg;

	for (size_t i = 0; i < starts.size(); i++)
	{
		SCOPED_TRACE(i);
		// Only the first read names a position. Passing 0 afterwards means the record after the
		// last one read, which also makes the reader check the link to the previous record
		// exactly.
		WalRecordHeader *rec = XLogReadRecord(reader_, i == 0 ? starts[0] : 0, &errormsg);

		ASSERT_NE(rec, nullptr) << (errormsg ? errormsg : "(no message)");
		EXPECT_EQ(reader_->ReadRecPtr, starts[i]);
		EXPECT_EQ(reader_->EndRecPtr, ends[i]);
		EXPECT_EQ(rec->xl_rmid, RM_HEAP_ID);
		EXPECT_EQ(rec->xl_xid, 77u);
		ASSERT_EQ(rec->xl_len, datas[i].size());
		EXPECT_EQ(std::string(reinterpret_cast<char *>(rec) + SizeOfWalRecordHeader, rec->xl_len), datas[i]);

		/* The backup blocks follow the data as stored. */
		const char *blk = reinterpret_cast<char *>(rec) + SizeOfWalRecordHeader + rec->xl_len;

		for (size_t b = 0; b < blocks[i].size(); b++)
		{
			EXPECT_TRUE(rec->xl_info & XLR_BKP_BLOCK(b));
			EXPECT_EQ(memcmp(blk, &blocks[i][b].header, sizeof(WalBackupBlock)), 0);
			// The hole is left out of the stored page, so a block takes its header plus BLCKSZ
			// less the hole: one with hole {100, 7000} stores BLCKSZ - 7000 page bytes.
			blk += sizeof(WalBackupBlock) + BLCKSZ - blocks[i][b].header.hole_length;
		}
		// The walk must land exactly on the total length, which shows that no padding lies between
		// the blocks or after the last one.
		EXPECT_EQ(blk, reinterpret_cast<char *>(rec) + rec->xl_tot_len);
	}
	/* Reading on finds the zeros after the last record. */
	expect_failure(0, fmt_pos("record with zero length at %X/%X", wal_.insert_position()));
}

TEST_F(XLogReaderTest, PageStartsAndPageHeaders)
{
	wal_.append(RM_HEAP_ID, 0, bytes_of(XLOG_BLCKSZ, 1));	/* continues onto page 2 */
	// A position at a page start is moved past the page header before the record is looked for, so
	// the last failure in this test names second_page + SizeOfWalShortPHD and not second_page.
	const WalPosition second_page = wal_.base() + XLOG_BLCKSZ;
	char	   *errormsg;

	/* A position at the start of the segment skips the long header. */
	ASSERT_NE(XLogReadRecord(reader_, wal_.base(), &errormsg), nullptr);
	EXPECT_EQ(reader_->ReadRecPtr, wal_.base() + SizeOfWalLongPHD);

	// Offsets 16 on the first page and 8 on the second fall inside the page headers. Unlike an
	// exact page start, they are refused rather than moved forward.
	expect_failure(wal_.base() + 16, fmt_pos("invalid record offset at %X/%X", wal_.base() + 16));
	expect_failure(second_page + 8, fmt_pos("invalid record offset at %X/%X", second_page + 8));
	/* Records begin at multiples of 8: a position between them is refused, never read. */
	expect_failure(wal_.base() + SizeOfWalLongPHD + 4,
				   fmt_pos("invalid record offset at %X/%X", wal_.base() + SizeOfWalLongPHD + 4));
	/* Page 2 begins with the rest of the record: there is no record at its start. */
	expect_failure(second_page, fmt_pos("contrecord is requested by %X/%X", second_page + SizeOfWalShortPHD));
}

TEST_F(XLogReaderTest, SwitchRecordEndsItsSegment)
{
	wal_.append(RM_HEAP_ID, 0, "before");
	// A switch record is the one kind that may carry no data; any other record with a zero data
	// length is refused. Appending it moves the insert position to the next segment.
	const WalPosition sw = wal_.append(RM_XLOG_ID, XLOG_SWITCH, "");
	const WalPosition next_segment = wal_.base() + XLOG_SEG_SIZE;

	ASSERT_EQ(wal_.insert_position(), next_segment);
	const WalPosition after = wal_.append(RM_HEAP_ID, 0, "after");

	EXPECT_EQ(after, next_segment + SizeOfWalLongPHD);

	char	   *errormsg;

	ASSERT_NE(XLogReadRecord(reader_, wal_.base(), &errormsg), nullptr);
	WalRecordHeader *rec = XLogReadRecord(reader_, 0, &errormsg);

	ASSERT_NE(rec, nullptr) << errormsg;
	EXPECT_EQ(reader_->ReadRecPtr, sw);
	// The end is the start of the next segment, not the byte after the record. The following read
	// with 0 therefore skips the unused rest of this segment.
	EXPECT_EQ(reader_->EndRecPtr, next_segment);
	rec = XLogReadRecord(reader_, 0, &errormsg);
	ASSERT_NE(rec, nullptr) << errormsg;
	EXPECT_EQ(reader_->ReadRecPtr, after);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(rec) + SizeOfWalRecordHeader, rec->xl_len), "after");
}

// No case recomputes the checksum after its damage. A message other than the checksum one thus
// shows that its check comes before the checksum's verdict, so moving checks around in the reader
// can change the texts expected here.
TEST_P(XLogReaderServingTest, DamagedWalEndsReadingWithItsMessage)
{
	struct Case
	{
		const char *what;
		/* Builds the stream (after a first good record) and damages it; returns the position to read. */
		std::function<WalPosition(WalTestStream &)> damage;
		const char *message;	/* %X/%X of the position returned, or a complete text */
	};
	const Case	cases[] = {
		{"checksum", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "payload");

			 // Flips one bit of the data and leaves the header as it was, so the header checks
			 // pass and the checksum alone can notice.
			 w.at(p + SizeOfWalRecordHeader)[2] ^= 0x01;
			 return p;
		 }, "incorrect resource manager data checksum in record at %X/%X"},
		{"zero data length", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "x");

			 w.record_header(p)->xl_len = 0;
			 return p;
		 }, "record with zero length at %X/%X"},
		{"switch record with data", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "x");

			 w.record_header(p)->xl_rmid = RM_XLOG_ID;
			 w.record_header(p)->xl_info = XLOG_SWITCH;
			 return p;
		 }, "invalid xlog switch record at %X/%X"},
		{"total length below header and data", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "0123456789");

			 // One byte short of the header plus the 10 data bytes, the largest total that is
			 // still too small.
			 w.record_header(p)->xl_tot_len = SizeOfWalRecordHeader + 9;
			 return p;
		 }, "invalid record length at %X/%X"},
		{"total length beyond four backup blocks", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "0123456789");

			 // One byte above the largest total possible with 10 data bytes: four blocks, each a
			 // 24-byte block header and a full page without a hole.
			 w.record_header(p)->xl_tot_len = SizeOfWalRecordHeader + 10 + 4 * (24 + BLCKSZ) + 1;
			 return p;
		 }, "invalid record length at %X/%X"},
		{"data length that wraps a 32-bit sum", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "01234567");

			 // Adding the record header size to this in 32 bits passes 2^32 and leaves a small
			 // number, which would seem to fit within xl_tot_len. The length must be refused all
			 // the same.
			 w.record_header(p)->xl_len = 0xFFFFFFF0u;
			 return p;
		 }, "invalid record length at %X/%X"},
		{"resource manager", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "x");

			 // The message spells out 17, so it holds only while RM_MAX_ID is 16. Adding a
			 // resource manager means changing this text, and the 18 in the split header test.
			 w.record_header(p)->xl_rmid = RM_MAX_ID + 1;
			 return p;
		 }, "invalid resource manager ID 17 at %X/%X"},
		{"backup block flag without its block", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "x");

			 // The flag promises a block, but the total length still ends after the one data byte,
			 // so no bytes remain for the block's header.
			 w.record_header(p)->xl_info |= XLR_BKP_BLOCK(0);
			 return p;
		 }, "invalid backup block size in record at %X/%X"},
		{"hole beyond the page", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "x", {backup_block(100, 7000, 3)});
			 // Only the offset changes, from 100 to 8000, while the length stays 7000. The stored
			 // size still agrees with the record's total length, but the hole would now end at
			 // 15000, beyond the page.
			 const uint16 hole_offset = 8000;

			 /* The block follows one byte of data: not aligned, so copy into it. */
			 memcpy(w.at(p + SizeOfWalRecordHeader + 1 + offsetof(WalBackupBlock, hole_offset)),
					&hole_offset, sizeof hole_offset);
			 return p;
		 }, "incorrect hole size in record at %X/%X"},
		{"bytes after the last block", [](WalTestStream &w) {
			 WalPosition p = w.append(RM_HEAP_ID, 0, "01234567");

			 // The 8 extra bytes belong to neither the data nor a flagged backup block, so they
			 // are left over once everything announced has been walked.
			 w.record_header(p)->xl_tot_len += 8;
			 return p;
		 }, "incorrect total length in record at %X/%X"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		WalTestStream w;

		w.stingy = GetParam();
		WalReaderState *reader = XLogReaderAllocate(WalTestStream::read_page, &w);
		char	   *errormsg;

		w.append(RM_HEAP_ID, 0, "first");
		WalPosition p = c.damage(w);

		// The good record is read first so that the damaged one is reached in sequence, by a
		// reader that already knows where the previous record began.
		ASSERT_NE(XLogReadRecord(reader, w.base(), &errormsg), nullptr);
		EXPECT_EQ(XLogReadRecord(reader, 0, &errormsg), nullptr);
		ASSERT_NE(errormsg, nullptr);
		EXPECT_EQ(std::string(errormsg), fmt_pos(c.message, p));
		XLogReaderFree(reader);
	}
}

// A read in sequence requires the link to name the very record read before. A read at a given
// position has no such record to compare with, so it can only require a link that points to an
// earlier position.
TEST_F(XLogReaderTest, LinksAreCheckedInSequenceAndBackwardsAtRandom)
{
	wal_.append(RM_HEAP_ID, 0, "one");
	WalPosition two = wal_.append(RM_HEAP_ID, 0, "two");
	char	   *errormsg;

	wal_.record_header(two)->xl_prev -= 8;	/* damaged link: the CRC is checked after it */
	ASSERT_NE(XLogReadRecord(reader_, wal_.base(), &errormsg), nullptr);
	expect_failure(0, "record with incorrect prev-link " +
				   fmt_pos("%X/%X", wal_.record_header(two)->xl_prev) + fmt_pos(" at %X/%X", two));

	/* At random, a link must point backwards. */
	wal_.record_header(two)->xl_prev = two;
	// The smallest link that is wrong at random: the record naming itself, which does not point
	// backwards.
	expect_failure(two, "record with incorrect prev-link " + fmt_pos("%X/%X", two) + fmt_pos(" at %X/%X", two));
}

TEST_P(XLogReaderServingTest, DamagedPageHeadersEndReadingWithTheirMessage)
{
	struct Case
	{
		const char *what;
		// Receives the headers of page 3 and of the segment's first page. Each case damages one of
		// them and ignores the other.
		std::function<void(WalPageHeaderData *, WalLongPageHeaderData *)> damage;
		// Complete texts, tied to a page size of 8192 and a stream in segment 1. Page 3 starts at
		// 2 * 8192 = 16384; its address 0/1004000 plus 0x2000 gives 0/1006000; bit 0x0010 added to
		// its info bits 0005 gives 0015.
		const char *message;
	};
	/* The record of page 3 is read; the first page of the segment is checked too. */
	const Case	cases[] = {
		{"magic of page 3", [](WalPageHeaderData *p3, WalLongPageHeaderData *) { p3->xlp_magic = 0xD074; },
		 "invalid magic number D074 in log segment 000000010000000000000001, offset 16384"},
		{"info bits of page 3", [](WalPageHeaderData *p3, WalLongPageHeaderData *) { p3->xlp_info |= 0x0010; },
		 "invalid info bits 0015 in log segment 000000010000000000000001, offset 16384"},
		{"address of page 3", [](WalPageHeaderData *p3, WalLongPageHeaderData *) { p3->xlp_pageaddr += XLOG_BLCKSZ; },
		 "unexpected pageaddr 0/1006000 in log segment 000000010000000000000001, offset 16384"},
		{"long header missing at the segment start",
		 [](WalPageHeaderData *, WalLongPageHeaderData *p1) { p1->std.xlp_info &= ~XLP_LONG_HEADER; },
		 "invalid info bits 0004 in log segment 000000010000000000000001, offset 0"},
		{"system identifier", [](WalPageHeaderData *, WalLongPageHeaderData *p1) { p1->xlp_sysid = 42; },
		 "WAL file is from different database system: WAL file database system identifier is 42, vq_control database system identifier is 6000000000000000001."},
		{"segment size", [](WalPageHeaderData *, WalLongPageHeaderData *p1) { p1->xlp_seg_size = 1 << 20; },
		 "WAL file is from different database system: Incorrect XLOG_SEG_SIZE in page header."},
		{"page size", [](WalPageHeaderData *, WalLongPageHeaderData *p1) { p1->xlp_xlog_blcksz = 4096; },
		 "WAL file is from different database system: Incorrect XLOG_BLCKSZ in page header."},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		WalTestStream w;

		w.stingy = GetParam();
		WalReaderState *reader = XLogReaderAllocate(WalTestStream::read_page, &w);

		// Gives the reader an identifier to hold against the 42 of the damaged header. The record
		// damage test leaves it unset, and its reader still reads the stream.
		reader->system_identifier = WalTestStream::kSysid;
		// Two pages' worth of data cannot fit on two pages beside the headers, so this record ends
		// on page 3 and the next one starts there.
		w.append(RM_HEAP_ID, 0, bytes_of(2 * XLOG_BLCKSZ, 1));
		WalPosition p = w.append(RM_HEAP_ID, 0, "on page 3");

		ASSERT_EQ(p / XLOG_BLCKSZ, w.base() / XLOG_BLCKSZ + 2);
		c.damage(w.page_header(w.base() + 2 * XLOG_BLCKSZ),
				 reinterpret_cast<WalLongPageHeaderData *>(w.page_header(w.base())));

		char	   *errormsg;

		// The reader is new and asked for page 3 directly, yet damage on the segment's first page
		// must be reported as well, since that page carries the long header that identifies the
		// file.
		EXPECT_EQ(XLogReadRecord(reader, p, &errormsg), nullptr);
		ASSERT_NE(errormsg, nullptr);
		EXPECT_EQ(std::string(errormsg), c.message);
		XLogReaderFree(reader);
	}
}

TEST_P(XLogReaderServingTest, ContinuationPagesMustCarryTheRest)
{
	struct Case
	{
		const char *what;
		std::function<void(WalPageHeaderData *)> damage;
		const char *message;
	};
	const Case	cases[] = {
		{"flag missing", [](WalPageHeaderData *p) { p->xlp_info &= ~XLP_FIRST_IS_CONTRECORD; },
		 "there is no contrecord flag at %X/%X"},
		{"remaining length off by 8", [](WalPageHeaderData *p) { p->xlp_rem_len -= 8; },
		 "invalid contrecord length %u at %X/%X"},
		{"remaining length zero", [](WalPageHeaderData *p) { p->xlp_rem_len = 0; },
		 "invalid contrecord length %u at %X/%X"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		WalTestStream w;

		w.stingy = GetParam();
		WalReaderState *reader = XLogReaderAllocate(WalTestStream::read_page, &w);
		WalPosition p = w.append(RM_HEAP_ID, 0, bytes_of(3 * XLOG_BLCKSZ, 2));
		// With three pages' worth of data the record runs from page 1 to page 4, so page 3 is a
		// continuation page in the middle, with more to follow.
		WalPageHeaderData *page3 = w.page_header(w.base() + 2 * XLOG_BLCKSZ);

		c.damage(page3);

		char		expected[200];
		char	   *errormsg;

		// Two of the formats also print the remaining length, ahead of the position. It is taken
		// from the header after the damage, because the message reports the value found.
		if (strstr(c.message, "%u"))
			vq_snprintf(expected, sizeof expected, c.message, page3->xlp_rem_len,
						WAL_POS_FORMAT_ARGS(p));
		else
			vq_snprintf(expected, sizeof expected, c.message, WAL_POS_FORMAT_ARGS(p));
		EXPECT_EQ(XLogReadRecord(reader, p, &errormsg), nullptr);
		ASSERT_NE(errormsg, nullptr);
		EXPECT_EQ(std::string(errormsg), expected);
		XLogReaderFree(reader);
	}
}

TEST_F(XLogReaderTest, SplitHeaderIsCheckedOnceWhole)
{
	/* A first record that leaves 8 bytes on page 1 for the next header. */
	uint64		pad = XLOG_BLCKSZ - SizeOfWalLongPHD - SizeOfWalRecordHeader - 8;

	wal_.append(RM_HEAP_ID, 0, bytes_of(pad, 1));
	ASSERT_EQ(XLOG_BLCKSZ - wal_.insert_position() % XLOG_BLCKSZ, 8u);
	// Bytes 0 to 7 of this header end page 1 and the others follow the short header of page 2.
	// Byte 13, the resource manager, is therefore at index 13 - 8 = 5 there and cannot be set
	// through record_header(), which takes the header to be in one piece.
	WalPosition p = wal_.append(RM_HEAP_ID, 0, "split");

	/* Damage the part of the header on page 2: its resource manager. */
	wal_.at(wal_.base() + XLOG_BLCKSZ + SizeOfWalShortPHD)[13 - 8] = RM_MAX_ID + 2;
	expect_failure(p, fmt_pos("invalid resource manager ID 18 at %X/%X", p));
}

TEST_F(XLogReaderTest, SplitHeaderWithAHugeLengthIsRefusedBeforeTheBufferGrows)
{
	uint64		pad = XLOG_BLCKSZ - SizeOfWalLongPHD - SizeOfWalRecordHeader - 8;

	wal_.append(RM_HEAP_ID, 0, bytes_of(pad, 1));
	WalPosition p = wal_.append(RM_HEAP_ID, 0, "split");

	// The total length lies in the 8 bytes on page 1, so it can be set in place and the reader
	// sees it before it has the rest of the header. 0xFFFFFFF0 is the 4294967280 of the message.
	wal_.record_header(p)->xl_tot_len = 0xFFFFFFF0u;
	expect_failure(p, "record length 4294967280" + fmt_pos(" at %X/%X too long", p));
	// Still the initial five pages: the length was refused before any attempt to make room for it.
	EXPECT_EQ(reader_->readRecordBufSize, 5u * XLOG_BLCKSZ);

	// One byte less than a header is already impossible, and is refused from the part on page 1.
	wal_.record_header(p)->xl_tot_len = SizeOfWalRecordHeader - 1;
	expect_failure(p, fmt_pos("invalid record length at %X/%X", p));
}

TEST_F(XLogReaderTest, TruncatedWalEndsWithoutAMessageOrAtTheZeros)
{
	WalPosition first = wal_.append(RM_HEAP_ID, 0, "first");
	WalPosition big = wal_.append(RM_HEAP_ID, 0, bytes_of(2 * XLOG_BLCKSZ, 3));
	char	   *errormsg;

	/* The stream stops inside the record's last page: no more WAL for now. */
	wal_.cut_at(wal_.base() + 2 * XLOG_BLCKSZ + 100);
	ASSERT_NE(XLogReadRecord(reader_, first, &errormsg), nullptr);
	EXPECT_EQ(XLogReadRecord(reader_, 0, &errormsg), nullptr);
	// Running out of WAL is told apart from damage by a null message, so a caller can wait and try
	// again.
	EXPECT_EQ(errormsg, nullptr);

	/* Once the page is all there, reading goes on from the same record. */
	wal_.cut_at(0);
	// The failed read did not move the reader's position, so 0 still means the big record;
	// cut_at(0) has lifted the cut.
	ASSERT_NE(XLogReadRecord(reader_, 0, &errormsg), nullptr);
	EXPECT_EQ(reader_->ReadRecPtr, big);
}

TEST_F(XLogReaderTest, TimelinesMustNotGoBackAlongTheLog)
{
	wal_.append(RM_HEAP_ID, 0, bytes_of(XLOG_BLCKSZ + 100, 1));
	wal_.set_timeline(3);
	wal_.append(RM_HEAP_ID, 0, bytes_of(XLOG_BLCKSZ, 2));	/* onto page 3, stamped 3 */
	wal_.set_timeline(2);
	// Starts on page 3, stamped 3, and runs onto page 4, the first page begun after the timeline
	// was set to 2.
	WalPosition on_page4 = wal_.append(RM_HEAP_ID, 0, bytes_of(XLOG_BLCKSZ, 3));
	char	   *errormsg;

	ASSERT_NE(XLogReadRecord(reader_, wal_.base(), &errormsg), nullptr);
	ASSERT_NE(XLogReadRecord(reader_, 0, &errormsg), nullptr);
	(void) on_page4;
	// Timeline 1 followed by 3 was accepted; 2 after 3 is not. Page 4 starts at 3 * 8192 = 24576,
	// and the file name carries the timeline found on that page.
	expect_failure(0, "out-of-sequence timeline ID 2 (after 3) in log segment 000000020000000000000001, offset 24576");

	/* Going back to pages already checked is not a timeline change. */
	ASSERT_NE(XLogReadRecord(reader_, wal_.base() + SizeOfWalLongPHD, &errormsg), nullptr) << errormsg;
}

TEST_F(XLogReaderTest, AfterAFailureThePagesAreFetchedAgain)
{
	WalPosition p = wal_.append(RM_HEAP_ID, 0, "payload");
	char	   *errormsg;

	wal_.at(p + SizeOfWalRecordHeader)[0] ^= 0x40;
	expect_failure(p, fmt_pos("incorrect resource manager data checksum in record at %X/%X", p));
	// Flipping the same bit again restores the byte, so the stream is good while a page kept from
	// the failed read would still hold the damage.
	wal_.at(p + SizeOfWalRecordHeader)[0] ^= 0x40;

	int			before = wal_.calls;

	ASSERT_NE(XLogReadRecord(reader_, p, &errormsg), nullptr);
	// More callback calls show that the page was really fetched again and not taken from the
	// reader's buffer.
	EXPECT_GT(wal_.calls, before);
}

TEST_F(XLogReaderTest, RecordBufferGrowsByPages)
{
	EXPECT_EQ(reader_->readRecordBufSize, 40960u);

	WalPosition small = wal_.append(RM_HEAP_ID, 0, bytes_of(XLOG_BLCKSZ - 100, 1));
	// The record is 45000 bytes long with its header, more than the initial 5 * 8192 = 40960, so
	// the buffer must grow to the next whole page, 6 * 8192 = 49152.
	WalPosition large = wal_.append(RM_HEAP_ID, 0, bytes_of(45000 - SizeOfWalRecordHeader, 2));
	char	   *errormsg;

	ASSERT_NE(XLogReadRecord(reader_, small, &errormsg), nullptr);
	EXPECT_EQ(reader_->readRecordBufSize, 40960u);
	WalRecordHeader *rec = XLogReadRecord(reader_, 0, &errormsg);

	ASSERT_NE(rec, nullptr) << errormsg;
	EXPECT_EQ(reader_->ReadRecPtr, large);
	EXPECT_EQ(reader_->readRecordBufSize, 49152u);
	// The record is put together from several pages, so comparing all its data shows that growing
	// the buffer lost nothing.
	EXPECT_EQ(std::string(reinterpret_cast<char *>(rec) + SizeOfWalRecordHeader, rec->xl_len),
			  bytes_of(45000 - SizeOfWalRecordHeader, 2));
}

}								/* namespace */
