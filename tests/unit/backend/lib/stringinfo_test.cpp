/*
 * Tests of the growable string buffer (lib/stringinfo.h): its growth rule,
 * binary content, the limits of enlargement and their errors, and the retry
 * contract of the formatted append.
 */
#include "vq_test.h"

#include <string>

#include "lib/stringinfo.h"

namespace
{

/* A caller that holds its own argument list, as the error reporter does. */
bool
TryAppend(StringInfo str, const char *fmt, ...)
{
	va_list		args;

	va_start(args, fmt);
	bool		done = appendStringInfoVA(str, fmt, args);

	va_end(args);
	return done;
}

/* Each test works in its own context, with an empty buffer made in it. */
class StringInfoTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		initStringInfo(&buf);
	}

	/* Fills the buffer with n bytes of 'a'. */
	void Fill(int n)
	{
		std::string bytes((size_t) n, 'a');

		appendBinaryStringInfo(&buf, bytes.data(), n);
	}

	std::string Contents() const
	{
		return std::string(buf.data, (size_t) buf.content_length);
	}

	StringInfoData buf;
};

}							/* namespace */

TEST_F(StringInfoTest, FreshBuffer)
{
	StringInfo	made = makeStringInfo();

	for (StringInfo s : {&buf, made})
	{
		EXPECT_EQ(s->content_length, 0);
		EXPECT_EQ(s->capacity, 1024);
		EXPECT_EQ(s->cursor, 0);
		EXPECT_STREQ(s->data, "");
	}
	EXPECT_EQ(GetMemoryChunkContext(made), context_);
}

TEST_F(StringInfoTest, GrowthByDoubling)
{
	struct GrowthCase
	{
		int			bytes;
		int			capacity;
	};
	const GrowthCase cases[] = {
		{1023, 1024},			/* the content and its terminator fill the buffer */
		{1024, 2048},
		{2047, 2048},
		{2048, 4096},
		{5000, 8192},
		{100000, 131072},
	};

	for (const auto &c : cases)
	{
		StringInfoData fresh;

		initStringInfo(&fresh);
		std::string bytes((size_t) c.bytes, 'q');

		appendBinaryStringInfo(&fresh, bytes.data(), c.bytes);
		EXPECT_EQ(fresh.capacity, c.capacity) << c.bytes << " bytes";
		EXPECT_EQ(fresh.content_length, c.bytes);
		EXPECT_EQ(fresh.data[c.bytes], '\0');
		pfree(fresh.data);
	}
}

TEST_F(StringInfoTest, AppendCharFillsTheLastByteBeforeGrowing)
{
	Fill(1022);
	char	   *before = buf.data;

	appendStringInfoChar(&buf, 'x');
	EXPECT_EQ(buf.data, before);
	EXPECT_EQ(buf.capacity, 1024);
	EXPECT_EQ(buf.content_length, 1023);
	EXPECT_EQ(buf.data[1022], 'x');
	EXPECT_EQ(buf.data[1023], '\0');

	appendStringInfoChar(&buf, 'y');
	EXPECT_EQ(buf.capacity, 2048);
	EXPECT_EQ(Contents(), std::string(1022, 'a') + "xy");
}

TEST_F(StringInfoTest, BinaryDataWithZeroBytes)
{
	const char	bytes[] = {'a', '\0', 'b', '\0', '\0'};

	appendBinaryStringInfo(&buf, bytes, 5);
	appendStringInfoChar(&buf, '\0');
	appendStringInfoString(&buf, "cd");
	EXPECT_EQ(buf.content_length, 8);
	EXPECT_EQ(buf.data[8], '\0');
	EXPECT_EQ(Contents(), std::string("a\0b\0\0\0cd", 8));

	/* nothing to copy is still a valid append */
	appendBinaryStringInfo(&buf, nullptr, 0);
	EXPECT_EQ(buf.content_length, 8);
}

TEST_F(StringInfoTest, Spaces)
{
	char	   *before = buf.data;

	for (int count : {0, -1, INT_MIN})
	{
		appendStringInfoSpaces(&buf, count);
		EXPECT_EQ(buf.content_length, 0) << count;
	}
	EXPECT_EQ(buf.data, before);
	EXPECT_EQ(buf.capacity, 1024);

	appendStringInfoString(&buf, "x");
	appendStringInfoSpaces(&buf, 3000);
	appendStringInfoChar(&buf, 'y');
	EXPECT_EQ(Contents(), "x" + std::string(3000, ' ') + "y");
	EXPECT_EQ(buf.capacity, 4096);
}

TEST_F(StringInfoTest, ResetKeepsTheAllocation)
{
	Fill(5000);
	buf.cursor = 17;
	char	   *before = buf.data;

	resetStringInfo(&buf);
	EXPECT_EQ(buf.capacity, 8192);
	EXPECT_EQ(buf.data, before);
	EXPECT_EQ(buf.content_length, 0);
	EXPECT_EQ(buf.cursor, 0);
	EXPECT_STREQ(buf.data, "");
}

TEST_F(StringInfoTest, FormattedAppends)
{
	std::string expected;

	for (int i = 0; i < 5000; i++)
	{
		appendStringInfo(&buf, "%d:%s;", i, i % 2 ? "odd" : "even");
		expected += std::to_string(i) + ":" + (i % 2 ? "odd" : "even") + ";";
	}
	EXPECT_EQ(Contents(), expected);
	EXPECT_EQ(buf.data[buf.content_length], '\0');

	/* positional arguments come through the same engine */
	resetStringInfo(&buf);
	appendStringInfo(&buf, "%2$s-%1$s", "a", "b");
	EXPECT_EQ(Contents(), "b-a");
}

/*
 * The formatter reports bytes stored, not bytes needed: a text that leaves
 * exactly one byte of the room unused may have been cut, so it is formatted
 * again in a larger buffer.  The room of a fresh buffer is 1023.
 */
TEST_F(StringInfoTest, FormattedAppendAtTheRoomBoundary)
{
	struct BoundaryCase
	{
		int			length;
		int			capacity;
	};
	const BoundaryCase cases[] = {
		{1021, 1024},
		{1022, 2048},			/* room - 1: possibly truncated, formatted again */
		{1023, 2048},
		{3000, 4096},
	};

	for (const auto &c : cases)
	{
		StringInfoData fresh;
		std::string text((size_t) c.length, 'z');

		initStringInfo(&fresh);
		appendStringInfo(&fresh, "%s", text.c_str());
		EXPECT_EQ(fresh.capacity, c.capacity) << c.length;
		EXPECT_EQ(std::string(fresh.data, (size_t) fresh.content_length), text) << c.length;
		pfree(fresh.data);
	}
}

TEST_F(StringInfoTest, FormattedAppendRetryContract)
{
	/* less than 16 bytes of room: no formatting, ask for more room */
	Fill(1008);
	EXPECT_FALSE(TryAppend(&buf, "%s", "x"));
	EXPECT_EQ(buf.content_length, 1008);

	/* enough room to try, too little for the text: partial output discarded */
	resetStringInfo(&buf);
	Fill(1000);
	EXPECT_FALSE(TryAppend(&buf, "%s|%d", "a fairly long piece of text", 12345));
	EXPECT_EQ(buf.content_length, 1000);
	EXPECT_EQ(buf.data[1000], '\0');
	EXPECT_EQ(buf.capacity, 1024);

	int			attempts = 1;

	while (!TryAppend(&buf, "%s|%d", "a fairly long piece of text", 12345))
	{
		enlargeStringInfo(&buf, buf.capacity);
		attempts++;
	}
	EXPECT_EQ(attempts, 2);
	EXPECT_EQ(Contents(), std::string(1000, 'a') + "a fairly long piece of text|12345");

	/* a text that fits is appended at once */
	EXPECT_TRUE(TryAppend(&buf, "[%05d]", 42));
	EXPECT_EQ(Contents().substr(1000 + 33), "[00042]");
}

/* A bad format is an internal error at once, not a buffer grown to 1 GB. */
TEST_F(StringInfoTest, BadFormatIsAnInternalError)
{
	/* formats are passed through a variable to get them past the compiler */
	const char *bad_formats[] = {"%1$d %d", "%3$s", "%1$d %1$s", "%17$d"};

	for (const char *fmt : bad_formats)
	{
		resetStringInfo(&buf);
		appendStringInfoString(&buf, "kept");

		CaughtError e = catch_error([&] { appendStringInfo(&buf, fmt, 1, 2, 3); });

		EXPECT_TRUE(e.raised) << fmt;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR) << fmt;
		EXPECT_NE(e.message.find(fmt), std::string::npos) << "message names the format: " << e.message;
		EXPECT_EQ(Contents(), "kept");
		EXPECT_EQ(buf.capacity, 1024);

		e = catch_error([&] { TryAppend(&buf, fmt, 1, 2, 3); });
		EXPECT_TRUE(e.raised) << fmt;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR) << fmt;
		EXPECT_EQ(Contents(), "kept");
	}
}

TEST_F(StringInfoTest, EnlargementLimits)
{
	struct LimitCase
	{
		int			content_length;
		int			needed;
		int			sqlerrcode;
		const char *message;
		std::string detail;
	};
	const int	limit = (int) MaxAllocRequest;
	const LimitCase cases[] = {
		{0, -1, ERRCODE_INTERNAL_ERROR, "invalid string enlargement request size: -1", ""},
		{10, INT_MIN, ERRCODE_INTERNAL_ERROR, "invalid string enlargement request size: -2147483648", ""},
		{0, limit, ERRCODE_PROGRAM_LIMIT_EXCEEDED, "out of memory",
		 "Cannot enlarge string buffer containing 0 bytes by 1073741823 more bytes."},
		{10, limit - 10, ERRCODE_PROGRAM_LIMIT_EXCEEDED, "out of memory",
		 "Cannot enlarge string buffer containing 10 bytes by 1073741813 more bytes."},
		{10, INT_MAX, ERRCODE_PROGRAM_LIMIT_EXCEEDED, "out of memory",
		 "Cannot enlarge string buffer containing 10 bytes by 2147483647 more bytes."},
	};

	for (const auto &c : cases)
	{
		resetStringInfo(&buf);
		Fill(c.content_length);

		CaughtError e = catch_error([&] { enlargeStringInfo(&buf, c.needed); });

		EXPECT_TRUE(e.raised) << c.needed;
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.needed;
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.detail, c.detail);
		EXPECT_EQ(Contents(), std::string((size_t) c.content_length, 'a'));
		EXPECT_EQ(buf.capacity, 1024);
	}

	/* appends that cannot fit report the same limit */
	CaughtError e = catch_error([&] { appendBinaryStringInfo(&buf, "x", limit); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

/*
 * One byte below the limit succeeds, and the doubling is capped at the
 * largest allocation.  The pages of the large buffer are never touched.
 */
TEST_F(StringInfoTest, EnlargementJustBelowTheLimit)
{
	Fill(10);
	enlargeStringInfo(&buf, (int) MaxAllocRequest - 10 - 1);
	EXPECT_EQ(buf.capacity, (int) MaxAllocRequest);
	EXPECT_EQ(Contents(), std::string(10, 'a'));

	/* room that is already there needs no reallocation */
	char	   *before = buf.data;

	enlargeStringInfo(&buf, (int) MaxAllocRequest - 10 - 1);
	EXPECT_EQ(buf.data, before);
}
