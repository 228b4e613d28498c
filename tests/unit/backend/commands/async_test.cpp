/*
 * async_test.cpp
 *	  The arithmetic of the notification queue: page order across the wrap
 *	  after the last page, positions moving past entries (to the next page
 *	  where no entry would fit behind, which the writer fills), entry
 *	  lengths, and the full test against the tail's 32-page segment.
 */
#include "vq_test.h"

#include "commands/async.h"
#include "storage/bufpage.h"

namespace
{

constexpr int32 LAST = VQ_NOTIFY_QUEUE_MAX_PAGE;
constexpr int32 HALF = (VQ_NOTIFY_QUEUE_MAX_PAGE + 1) / 2;

TEST(NotifyQueueArithmetic, PageOrderWrapsAfterTheLastPage)
{
	const struct
	{
		int32		p, q;
		bool		precedes;
	}			cases[] = {
		{0, 1, true},
		{1, 0, false},
		{5, 5, false},
		{LAST, 0, true},		/* page 0 follows the last page */
		{0, LAST, false},
		{LAST - 3, 2, true},
		{0, HALF - 1, true},	/* up to half the space ahead is "later" */
		{HALF - 1, 0, false},
		{HALF + 1, 0, true},	/* further ahead reads as behind */
		{0, HALF + 1, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(NotifyPagePrecedes(c.p, c.q), c.precedes) << c.p << " before " << c.q;
}

TEST(NotifyQueueArithmetic, MinimumAndMaximumOfPositions)
{
	const NotifyQueuePosition a = {3, 100};
	const NotifyQueuePosition b = {3, 200};
	const NotifyQueuePosition wrapped = {0, 0};
	const NotifyQueuePosition last = {LAST, 8000};

	EXPECT_EQ(NotifyPositionMin(a, b).offset, 100);
	EXPECT_EQ(NotifyPositionMax(a, b).offset, 200);
	EXPECT_EQ(NotifyPositionMin(wrapped, last).page, LAST);	/* the last page comes before page 0 */
	EXPECT_EQ(NotifyPositionMax(last, wrapped).page, 0);
	EXPECT_EQ(NotifyPositionMin(NotifyQueuePosition{7, 0}, NotifyQueuePosition{2, 9}).page, 2);
}

TEST(NotifyQueueArithmetic, EntryLengthsAreRoundedToFourBytes)
{
	const struct
	{
		size_t		channel, payload;
		int32		length;
	}			cases[] = {
		{0, 0, 20},				/* the smallest entry */
		{1, 0, 20},
		{2, 0, 20},
		{2, 1, 24},
		{3, 3, 24},
		{63, 7999, 8080},		/* the largest still fits one page */
	};

	for (const auto &c : cases)
		EXPECT_EQ(NotifyEntryLength(c.channel, c.payload), c.length) << c.channel << "+" << c.payload;
	EXPECT_LE(NotifyEntryLength(NAMEDATALEN - 1, VQ_NOTIFY_PAYLOAD_MAX - 1), BLCKSZ);
}

TEST(NotifyQueueArithmetic, PositionsLeaveAPageWhereNoEntryWouldFitBehind)
{
	const struct
	{
		NotifyQueuePosition from;
		int32		length;
		NotifyQueuePosition to;
		bool		page_change;
	}			cases[] = {
		{{0, 0}, 20, {0, 20}, false},
		{{4, BLCKSZ - 40}, 20, {4, BLCKSZ - 20}, false},	/* a smallest entry still fits behind */
		{{4, BLCKSZ - 36}, 20, {5, 0}, true},	/* the 16 bytes left go to a filler */
		{{4, BLCKSZ - 20}, 20, {5, 0}, true},	/* the page's last entry */
		{{9, 100}, BLCKSZ - 100, {10, 0}, true},	/* a filler to the end of the page */
		{{LAST, BLCKSZ - 20}, 20, {0, 0}, true},	/* the wrap after the last page */
	};

	for (const auto &c : cases)
	{
		NotifyQueuePosition pos = c.from;

		EXPECT_EQ(NotifyPositionAdvance(&pos, c.length), c.page_change) << c.from.page << ":" << c.from.offset;
		EXPECT_EQ(pos.page, c.to.page) << c.from.page << ":" << c.from.offset;
		EXPECT_EQ(pos.offset, c.to.offset) << c.from.page << ":" << c.from.offset;
	}
}

TEST(NotifyQueueArithmetic, TheQueueIsFullHalfTheSpaceBeyondTheTailSegment)
{
	/*
	 * The tail's segment starts at the tail page rounded down to 32: pages
	 * 32 to 63 share the limit, page 64 moves it.
	 */
	const struct
	{
		int32		head, tail;
		bool		full;
	}			cases[] = {
		{0, 0, false},
		{31, 0, false},
		{HALF - 2, 0, false},
		{HALF - 1, 0, true},	/* the next page would be half the space ahead */
		{HALF + 30, 40, false},
		{HALF + 31, 40, true},
		{HALF + 31, 32, true},
		{HALF + 31, 63, true},
		{HALF + 31, 64, false},
		{LAST, HALF + 1, true},	/* page 0 after the last page would be half the space ahead */
		{LAST, HALF + 32, false},
		{HALF - 34, LAST, false},	/* the head past the wrap, the tail in the last segment */
		{HALF - 33, LAST, true},
	};

	for (const auto &c : cases)
		EXPECT_EQ(NotifyQueueIsFull(c.head, c.tail), c.full) << "head " << c.head << " tail " << c.tail;
}

}								/* namespace */
