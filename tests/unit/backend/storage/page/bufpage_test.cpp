/*
 * Tests of the slotted page: the checksum against a second implementation
 * written from the algorithm's description, adding items (with the PANIC,
 * ERROR and WARNING cases), compaction, index deletions, free space,
 * verification of pages read from disk and row locator ordering.
 */
#include "vq_test.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "access/xlog.h"
#include "catalog/vq_control.h"
#include "storage/bufpage.h"
#include "storage/checksum.h"
#include "utils/guc.h"

namespace
{

/* The checksum as described: rows of 32 words, 32 lanes, two zero rounds, fold. */
uint16
reference_checksum(const unsigned char *page, uint32 blkno)
{
	// Each lane starts from its own constant. With one shared seed, two lanes fed equal words
	// would end equal and cancel out in the final XOR.
	static const uint32 base[32] = {
		0x5B1F36E9, 0xB8525960, 0x02AB50AA, 0x1DE66D2A, 0x79FF467A, 0x9BB9F8A3, 0x217E7CD2, 0x83E13D2C,
		0xF8D4474F, 0xE39EB970, 0x42C6AE16, 0x993216FA, 0x7B093B5D, 0x98DAFF3C, 0xF718902A, 0x0B1C9CDB,
		0xE58F764B, 0x187636BC, 0x5D7B3BB1, 0xE73DE7DE, 0x92BEC979, 0xCCA6C0B2, 0x304A0979, 0x85AA43D4,
		0x783125BB, 0x6CA8EAA2, 0xE407EAC6, 0x4B5CFC3E, 0x9FBF8C76, 0x15CA20BE, 0xF2CA9FD3, 0x959BD756,
	};
	auto		mix = [](uint32 s, uint32 v) {
		uint32		t = s ^ v;

		// The product is widened to 64 bits and masked, so it is taken modulo 2^32. A
		// multiplication carries upwards only, so t >> 17 is XORed in to let the high bits reach
		// the low ones.
		return static_cast<uint32>((static_cast<uint64>(t) * 16777619u) & 0xFFFFFFFFu) ^ (t >> 17);
	};
	unsigned char copy[8192];

	memcpy(copy, page, sizeof copy);
	// Bytes 8 and 9 are pd_checksum. They are cleared in a copy because the caller's page is const
	// and still holds a stored value, which would otherwise feed into its own sum.
	copy[8] = copy[9] = 0;		/* the checksum field counts as zero */

	uint32		sums[32];

	for (int j = 0; j < 32; j++)
		sums[j] = base[j];
	for (int r = 0; r < 64; r++)
		for (int j = 0; j < 32; j++)
		{
			// 64 rows of 32 four-byte words cover the 8192 bytes exactly. Row 1, lane 2 starts at
			// byte 4 * (32 + 2) = 136.
			const unsigned char *w = copy + 4 * (32 * r + j);
			// The word is put together from bytes, lowest first, so the reference needs neither an
			// aligned buffer nor a particular host byte order. The casts come before the shifts so
			// that a byte >= 0x80 is not shifted into the sign bit of an int.
			uint32		word = static_cast<uint32>(w[0]) | (static_cast<uint32>(w[1]) << 8) |
				(static_cast<uint32>(w[2]) << 16) | (static_cast<uint32>(w[3]) << 24);

			sums[j] = mix(sums[j], word);
		}
	// The last row's words have been through a single mix so far; the extra rounds spread them
	// further before the lanes are folded.
	for (int round = 0; round < 2; round++)
		for (int j = 0; j < 32; j++)
			sums[j] = mix(sums[j], 0);

	uint32		x = 0;

	for (int j = 0; j < 32; j++)
		x ^= sums[j];
	// The result lies in 1..65535 and is never 0: a folded value of 65535 gives 0 + 1 = 1, and
	// 65534 gives 65535. The block number enters after the lanes are folded, so the same bytes
	// have another checksum in another block.
	return static_cast<uint16>(((x ^ blkno) % 65535) + 1);
}

/* Collects warnings instead of logging them. */
struct Warnings
{
	// Takes over emit_log_hook for the object's lifetime. The hook is a plain function pointer, so
	// the lambda cannot capture this and finds its collector through the static current.
	Warnings()
	{
		saved = emit_log_hook;
		current = this;
		emit_log_hook = [](ErrorData *edata) {
			// The text is copied into a std::string, so it stays readable after the error data is
			// gone. Messages of other levels are silenced below but not recorded.
			if (edata->elevel == WARNING)
				current->messages.emplace_back(edata->message);
			edata->output_to_server = false;
		};
	}
	~Warnings()
	{
		// Puts back whichever hook was installed before, so collectors in consecutive scopes do
		// not disturb the code around them.
		emit_log_hook = saved;
	}
	std::vector<std::string> messages;
	emit_log_hook_type saved;
	// There is one slot for the whole process: messages go to the collector constructed last, so
	// keep one alive at a time.
	static inline Warnings *current = nullptr;
};

static ControlFileData vq_test_control_file;

// Gives each test an empty page of BLCKSZ bytes without special space, and a control file of its
// own in which checksums start switched off. Tests switch them on through data_checksum_version,
// and TearDown resets that and the other globals so that nothing carries over to the next test.
class PageTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		vq_test_control_file = {};
		ControlFile = &vq_test_control_file;	/* its checksum version answers DataChecksumsEnabled */
		memset(page_, 0, sizeof page_);
		PageInit(page_, BLCKSZ, 0);
	}
	void TearDown() override
	{
		vq_test_control_file.data_checksum_version = 0;
		ControlFile = nullptr;
		ignore_checksum_failure = false;
		ContextTest::TearDown();
	}
	PageHeader header() { return PageHeaderOf(page_); }
	// Adds an item made of one repeated byte, so that a test can recognise it later by its first
	// character. The defaults append a heap item; the result is the offset number used, or
	// InvalidOffsetNumber on refusal.
	OffsetNumber add(Size size, OffsetNumber at = InvalidOffsetNumber, bool overwrite = false,
					 bool heap = true, char fill = 'x')
	{
		std::string item(size, fill);

		return PageAddItem(page_, item.data(), size, at, overwrite, heap);
	}

	// The buffer is read through the page header type and holds items at 8-byte boundaries, while
	// a plain char array promises no alignment.
	alignas(8) char page_[BLCKSZ];
};

TEST_F(PageTest, ChecksumMatchesReferenceOnRandomPages)
{
	// The fixed seed makes a failing page reproducible from the index i that the assertion prints.
	std::mt19937 rng(12345);

	for (int i = 0; i < 200; i++)
	{
		for (Size b = 0; b < BLCKSZ; b++)
			page_[b] = static_cast<char>(rng());
		// Every fourth page uses a small block number, starting with block 0; the others use the
		// full 32-bit range.
		uint32		blkno = (i % 4 == 0) ? static_cast<uint32>(i) : static_cast<uint32>(rng());
		uint16		stored = header()->pd_checksum;
		uint16		got = vq_checksum_page(page_, blkno);

		ASSERT_EQ(got, reference_checksum(reinterpret_cast<unsigned char *>(page_), blkno)) << i;
		ASSERT_NE(got, 0);
		ASSERT_EQ(header()->pd_checksum, stored) << "the stored field is restored";
	}
}

TEST_F(PageTest, ChecksumDependsOnBlockNumber)
{
	add(100);
	// Block numbers 0 and 1 change the folded value by exactly 1, so the two remainders modulo
	// 65535 cannot coincide, whatever the page holds.
	EXPECT_NE(vq_checksum_page(page_, 0), vq_checksum_page(page_, 1));
}

TEST_F(PageTest, InitLaysOutHeader)
{
	// The special size is rounded up to a multiple of 8, so 13 becomes 16 and both upper and
	// special land at 8192 - 16 = 8176.
	PageInit(page_, BLCKSZ, 13);
	EXPECT_EQ(header()->pd_lower, 24);
	EXPECT_EQ(header()->pd_upper, BLCKSZ - 16);
	EXPECT_EQ(header()->pd_special, BLCKSZ - 16);
	// Page size and layout version share one field: 8192 leaves the low bits clear, and the
	// version 4 sits there.
	EXPECT_EQ(header()->pd_pagesize_version, BLCKSZ | 4);
	EXPECT_EQ(PageGetSpecialSize(page_), 16u);
}

TEST_F(PageTest, AddItemAppendsAndAligns)
{
	EXPECT_EQ(add(10), 1);
	EXPECT_EQ(add(20), 2);
	ItemId		id = PageGetItemId(page_, 2);

	EXPECT_EQ(ItemIdGetLength(id), 20u);
	EXPECT_EQ(ItemIdGetFlags(id), unsigned(LP_NORMAL));
	// Items grow down from the page's end in aligned steps: 10 bytes take 16 and 20 bytes take 24,
	// so item 2 starts at 8192 - 40 = 8152. Its recorded length stays the unrounded 20.
	EXPECT_EQ(ItemIdGetOffset(id), BLCKSZ - 16u - 24u);
	// Pins the packed layout of a line pointer: offset in the low 15 bits, flags in the next two,
	// length from bit 17 up.
	EXPECT_EQ(*id, (20u << 17) | 0x8000u | (BLCKSZ - 40u));
	// The 24-byte header plus two line pointers of 4 bytes.
	EXPECT_EQ(header()->pd_lower, 32);
}

TEST_F(PageTest, AddItemWithoutOverwriteShuffles)
{
	add(8, InvalidOffsetNumber, false, true, 'a');
	add(8, InvalidOffsetNumber, false, true, 'b');
	// Without overwrite, an insertion at a used offset moves the later line pointers up by one:
	// 'a' goes from 1 to 2 and 'b' from 2 to 3.
	EXPECT_EQ(add(8, 1, false, true, 'c'), 1);
	EXPECT_EQ(PageGetMaxOffsetNumber(page_), 3);
	EXPECT_EQ(*PageGetItem(page_, PageGetItemId(page_, 1)), 'c');
	EXPECT_EQ(*PageGetItem(page_, PageGetItemId(page_, 2)), 'a');
	EXPECT_EQ(*PageGetItem(page_, PageGetItemId(page_, 3)), 'b');
}

/* Refusals: each returns 0, leaves the page unchanged and warns as given. */
TEST_F(PageTest, AddItemRefusals)
{
	struct Case
	{
		const char *name;
		int			prepared_items;
		// With two items the next free offset is 3. Asking for 4 would leave a hole in the line
		// pointer array, hence "too large".
		OffsetNumber at;
		bool		overwrite;
		Size		size;
		const char *warning;	/* null: refused without a warning (page full) */
	};
	const Case	cases[] = {
		{"overwrite used", 2, 1, true, 8, "will not overwrite a used ItemId"},
		{"offset beyond limit", 2, 4, false, 8, "specified item offset is too large"},
		{"page full", 1, InvalidOffsetNumber, false, BLCKSZ, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		PageInit(page_, BLCKSZ, 0);
		for (int i = 0; i < c.prepared_items; i++)
			add(8);

		char		before[BLCKSZ];

		memcpy(before, page_, BLCKSZ);
		// Created after the page is prepared, and anew for each case, so it sees the warnings of
		// the refused call alone.
		Warnings	w;

		EXPECT_EQ(add(c.size, c.at, c.overwrite), InvalidOffsetNumber);
		EXPECT_EQ(memcmp(before, page_, BLCKSZ), 0);
		if (c.warning)
			EXPECT_EQ(w.messages, std::vector<std::string>{c.warning});
		else
			EXPECT_TRUE(w.messages.empty());
	}
}

TEST_F(PageTest, HeapPageTakesAt291Items)
{
	// The count stops this, not the space: 291 items of 1 byte take 8 + 4 bytes each, 3492 of the
	// 8168 available.
	for (int i = 1; i <= MaxHeapTuplesPerPage; i++)
		ASSERT_EQ(add(1), i);
	Warnings	w;

	EXPECT_EQ(add(1), InvalidOffsetNumber);
	EXPECT_EQ(w.messages,
			  std::vector<std::string>{"can't put more than MaxHeapTuplesPerPage items in a heap page"});
	EXPECT_EQ(add(1, InvalidOffsetNumber, false, false), 292) << "an index page may hold more";
	EXPECT_GT(PageGetFreeSpace(page_), 0u);
	// Plenty of room is left, but the heap variant reports none, because a page already at the
	// item limit with no unused pointer cannot take another heap tuple.
	EXPECT_EQ(PageGetHeapFreeSpace(page_), 0u);
}

TEST_F(PageTest, FreeLineFlagWithoutFreePointerAppendsAndClears)
{
	add(8);
	add(8);
	// The flag is just a hint. No pointer here is unused, so the search finds nothing, the item is
	// appended and the misleading hint is cleared.
	header()->pd_flags |= PD_HAS_FREE_LINES;
	EXPECT_EQ(add(8), 3);
	EXPECT_FALSE(PageHasFreeLinePointers(page_));
}

TEST_F(PageTest, FreeLinePointerIsReused)
{
	add(8);
	add(8);
	add(8);
	ItemIdSetUnused(PageGetItemId(page_, 2));
	// ItemIdSetUnused gets the pointer and not the page, so the header's hint has to be set by
	// hand for the freed slot to be looked for.
	header()->pd_flags |= PD_HAS_FREE_LINES;
	EXPECT_EQ(add(8), 2);
	EXPECT_EQ(PageGetMaxOffsetNumber(page_), 3);
}

TEST_F(PageTest, CorruptPointersInAddItemPanic)
{
	header()->pd_lower = 20;
	// The PANIC aborts a child process, so the test program itself goes on.
	EXPECT_EXIT(add(8), ::testing::KilledBySignal(SIGABRT),
				"corrupted page pointers: lower = 20, upper = 8192, special = 8192");
}

TEST_F(PageTest, RepairFragmentationCompactsInOffsetOrder)
{
	for (int i = 0; i < 5; i++)
		add(10 + i, InvalidOffsetNumber, false, true, static_cast<char>('a' + i));
	/* Remove items 2 and 4: one becomes unused, one dead without storage. */
	ItemIdSetUnused(PageGetItemId(page_, 2));
	ItemIdSet(PageGetItemId(page_, 4), LP_DEAD, 0, 0);
	PageRepairFragmentation(page_);

	EXPECT_EQ(*PageGetItemId(page_, 2), 0u);
	EXPECT_TRUE(PageHasFreeLinePointers(page_));
	// Each of the three survivors rounds up to 16 bytes, 48 in all: items 1, 3 and 5 end up at
	// 8176, 8160 and 8144.
	Size		expected = MAXALIGN(10) + MAXALIGN(12) + MAXALIGN(14);

	EXPECT_EQ(header()->pd_upper, BLCKSZ - expected);
	/* Item 1 had the highest offset and stays nearest the special space. */
	EXPECT_EQ(ItemIdGetOffset(PageGetItemId(page_, 1)), BLCKSZ - MAXALIGN(10));
	EXPECT_EQ(ItemIdGetOffset(PageGetItemId(page_, 5)), BLCKSZ - expected);
	for (int i : {1, 3, 5})
		EXPECT_EQ(*PageGetItem(page_, PageGetItemId(page_, static_cast<OffsetNumber>(i))), 'a' + i - 1);
}

TEST_F(PageTest, RepairFragmentationErrors)
{
	struct Case
	{
		const char *name;
		// Damages a page holding three 8-byte items, with lower = 24 + 3 * 4 = 36 and upper =
		// 8168. In the last case 8150 rounds up to 8152, and with the two other items that makes
		// 8168, more than the 8192 - 36 = 8156 bytes there are.
		void		(*damage) (Page page);
		const char *message;
	};
	const Case	cases[] = {
		{"special not aligned", [](Page p) { PageHeaderOf(p)->pd_special = 8191; PageHeaderOf(p)->pd_upper = 8000; },
		 "corrupted page pointers: lower = 36, upper = 8000, special = 8191"},
		{"item below upper", [](Page p) { ItemIdSetNormal(PageGetItemId(p, 1), 100, 8); },
		 "corrupted item pointer: 100"},
		{"lengths beyond space", [](Page p) { ItemIdSetNormal(PageGetItemId(p, 1), ItemIdGetOffset(PageGetItemId(p, 1)), 8150); },
		 "corrupted item lengths: total 8168, available space 8156"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		PageInit(page_, BLCKSZ, 0);
		add(8);
		add(8);
		add(8);
		c.damage(page_);
		CaughtError e = catch_error([&] { PageRepairFragmentation(page_); });

		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_CORRUPTED);
	}
}

TEST_F(PageTest, IndexTupleDeleteClosesGaps)
{
	for (int i = 0; i < 4; i++)
		add(16, InvalidOffsetNumber, false, false, static_cast<char>('a' + i));
	// Unlike heap compaction, an index deletion removes the line pointer too, so 'c' and 'd' move
	// down to offsets 2 and 3.
	PageIndexTupleDelete(page_, 2);
	EXPECT_EQ(PageGetMaxOffsetNumber(page_), 3);
	EXPECT_EQ(header()->pd_upper, BLCKSZ - 48);
	const char	expected[] = {'a', 'c', 'd'};

	for (int i = 1; i <= 3; i++)
		EXPECT_EQ(*PageGetItem(page_, PageGetItemId(page_, static_cast<OffsetNumber>(i))), expected[i - 1]);

	CaughtError e = catch_error([&] { PageIndexTupleDelete(page_, 4); });

	EXPECT_EQ(e.message, "invalid index offnum: 4");
	// Item 1 lies at 8176, right at the page's end. Shifted by one byte, it would run to 8177 + 16
	// = 8193, past the page.
	ItemIdSetNormal(PageGetItemId(page_, 1), ItemIdGetOffset(PageGetItemId(page_, 1)) + 1, 16);
	e = catch_error([&] { PageIndexTupleDelete(page_, 1); });
	EXPECT_EQ(e.message, "corrupted item pointer: offset = 8177, size = 16");
}

TEST_F(PageTest, IndexMultiDelete)
{
	struct Case
	{
		// Offsets must be ascending and present on the page; the two failing cases break one of
		// these rules each.
		std::vector<OffsetNumber> deletions;
		std::string remaining;	/* first bytes of the items left, in order */
		const char *error;
	};
	const std::vector<Case> cases = {
		{{2}, "acdef", nullptr},
		{{1, 6}, "bcde", nullptr},
		{{1, 3, 5}, "bdf", nullptr},
		{{2, 3, 4, 5, 6}, "a", nullptr},
		{{2, 9, 10}, "", "incorrect index offsets supplied"},
		{{4, 3, 2}, "", "incorrect index offsets supplied"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.remaining);
		PageInit(page_, BLCKSZ, 8);
		// Sizes run from 8 to 48 bytes and differ per item, so the length check below also catches
		// a pointer paired with the wrong data.
		for (int i = 0; i < 6; i++)
			add(8 * (i + 1), InvalidOffsetNumber, false, false, static_cast<char>('a' + i));
		CaughtError e = catch_error([&] {
			PageIndexMultiDelete(page_, c.deletions.data(), static_cast<int>(c.deletions.size()));
		});

		if (c.error)
		{
			EXPECT_EQ(e.message, c.error);
			continue;
		}
		ASSERT_FALSE(e.raised) << e.message;
		ASSERT_EQ(PageGetMaxOffsetNumber(page_), c.remaining.size());
		Size		used = 0;

		for (Size i = 0; i < c.remaining.size(); i++)
		{
			ItemId		id = PageGetItemId(page_, static_cast<OffsetNumber>(i + 1));

			EXPECT_EQ(*PageGetItem(page_, id), c.remaining[i]);
			EXPECT_EQ(ItemIdGetLength(id), 8u * (c.remaining[i] - 'a' + 1));
			used += ItemIdGetLength(id);
		}
		// The 8 is the special space. Deleting 1, 3 and 5 leaves 16 + 32 + 48 = 96 bytes, so upper
		// is 8088.
		EXPECT_EQ(header()->pd_upper, BLCKSZ - 8 - used);
	}
}

TEST_F(PageTest, FreeSpaceArithmetic)
{
	EXPECT_EQ(PageGetExactFreeSpace(page_), BLCKSZ - 24u);
	// Four bytes less than the exact figure: room for the new item's line pointer is set aside.
	EXPECT_EQ(PageGetFreeSpace(page_), BLCKSZ - 28u);
	// A gap of 2 bytes cannot even hold a line pointer. The result must be 0, since an unsigned 2
	// - 4 would wrap to a huge size.
	header()->pd_upper = 26;
	EXPECT_EQ(PageGetFreeSpace(page_), 0u);
	EXPECT_EQ(PageGetExactFreeSpace(page_), 2u);
}

TEST_F(PageTest, TempPages)
{
	PageInit(page_, BLCKSZ, 16);
	memset(PageGetSpecialPointer(page_), 7, 16);
	add(8);
	Page		copy = PageGetTempPageCopySpecial(page_);

	EXPECT_EQ(PageGetMaxOffsetNumber(copy), 0);
	EXPECT_EQ(memcmp(PageGetSpecialPointer(copy), PageGetSpecialPointer(page_), 16), 0);
	// Taken before the restore below overwrites page_, so it still shows the one item.
	Page		full = PageGetTempPageCopy(page_);

	PageRestoreTempPage(copy, page_);
	EXPECT_EQ(PageGetMaxOffsetNumber(page_), 0);
	EXPECT_EQ(PageGetMaxOffsetNumber(full), 1);
	pfree(full);
}

TEST_F(PageTest, Verification)
{
	Warnings	w;
	char		zero[BLCKSZ] = {0};

	for (bool checksums : {false, true})
	{
		vq_test_control_file.data_checksum_version = checksums ? 1 : 0;
		// An all-zero page passes without a warning whether or not checksums are on.
		EXPECT_TRUE(PageIsVerified(zero, 0));
	}
	EXPECT_TRUE(w.messages.empty());

	vq_test_control_file.data_checksum_version = 1;
	add(8);
	PageSetChecksumInplace(page_, 5);
	EXPECT_TRUE(PageIsVerified(page_, 5));

	/* A flag bit outside the known ones, with a correct checksum. */
	header()->pd_flags |= 0x0008;
	// The checksum is set again after each change to the header, so that a rejection can come from
	// the header check alone.
	PageSetChecksumInplace(page_, 5);
	EXPECT_FALSE(PageIsVerified(page_, 5));
	header()->pd_flags &= ~0x0008;

	/* lower below the header's end would PANIC in the next PageAddItem. */
	header()->pd_lower = 20;
	PageSetChecksumInplace(page_, 5);
	EXPECT_FALSE(PageIsVerified(page_, 5));
	// The right value again: 24 bytes of header and one line pointer.
	header()->pd_lower = 28;

	/* A wrong checksum warns; the sane header passes only when ignored. */
	PageSetChecksumInplace(page_, 5);
	uint16		good = header()->pd_checksum;

	// The page is intact but was stamped for block 5, so reading it as block 6 must fail.
	EXPECT_FALSE(PageIsVerified(page_, 6));
	// One warning in total: the two header rejections above, whose checksums were right, added
	// none.
	ASSERT_EQ(w.messages.size(), 1u);
	EXPECT_EQ(w.messages[0], "page verification failed, calculated checksum " +
			  std::to_string(vq_checksum_page(page_, 6)) + " but expected " + std::to_string(good));
	ignore_checksum_failure = true;
	EXPECT_TRUE(PageIsVerified(page_, 6));
}

TEST_F(PageTest, ChecksumCopyLeavesPageAlone)
{
	add(8);
	EXPECT_EQ(PageSetChecksumCopy(page_, 3), page_) << "checksums off";
	vq_test_control_file.data_checksum_version = 1;
	char	   *copy = PageSetChecksumCopy(page_, 3);

	EXPECT_NE(copy, page_);
	EXPECT_EQ(header()->pd_checksum, 0);
	EXPECT_EQ(PageHeaderOf(copy)->pd_checksum, vq_checksum_page(page_, 3));
	// The next call overwrites the buffer, so a caller has to finish with one copy before asking
	// for another.
	EXPECT_EQ(PageSetChecksumCopy(page_, 4), copy) << "one buffer, reused";
}

TEST(ItemPointer, CompareOrdersByUnsignedBlockThenOffset)
{
	ItemPointerData a;
	ItemPointerData b;

	// The block decides before the offset, so 9 against 1 does not matter. The two blocks also
	// differ in both 16-bit halves, with the lower half pointing the wrong way.
	ItemPointerSet(&a, 0x0000FFFF, 9);
	ItemPointerSet(&b, 0x00010000, 1);
	EXPECT_EQ(ItemPointerCompare(&a, &b), -1);
	EXPECT_EQ(ItemPointerCompare(&b, &a), 1);
	// Taken as a signed number this block would be -16 and sort first; the comparison has to be
	// unsigned.
	ItemPointerSet(&a, 0xFFFFFFF0, 1);
	EXPECT_EQ(ItemPointerCompare(&a, &b), 1);
	ItemPointerSet(&b, 0xFFFFFFF0, 2);
	EXPECT_EQ(ItemPointerCompare(&a, &b), -1);
	ItemPointerSet(&a, 0xFFFFFFF0, 2);
	EXPECT_EQ(ItemPointerCompare(&a, &b), 0);
	EXPECT_TRUE(ItemPointerEquals(&a, &b));
}

}							/* namespace */
