/*
 * Tests of the formatting engine (port/vq_snprintf.h).
 *
 * Where our engine and the C library must print the same text, a
 * differential table runs both on the same format and arguments.  Where the
 * engine deliberately differs (unknown conversion characters, the `0` flag
 * with a precision, the bounded result, large float precisions, null text),
 * the expected text is written out.  The rest covers the positional
 * analysis and its errors, truncation in the bounded form, and streams,
 * including short writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "c.h"
#include "port/vq_snprintf.h"

/* Formats below are passed through variables on purpose. */
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace
{

/* Our engine into a large buffer; the result keeps embedded zero bytes. */
template<typename... Args>
std::string
Ours(const char *fmt, Args... args)
{
	static char buf[8192];
	int			n = vq_snprintf(buf, sizeof(buf), fmt, args...);

	if (n < 0)
		return "<failed>";
	return std::string(buf, (size_t) n);
}

template<typename... Args>
std::string
Libc(const char *fmt, Args... args)
{
	static char buf[8192];
	int			n = snprintf(buf, sizeof(buf), fmt, args...);

	if (n < 0)
		return "<failed>";
	return std::string(buf, (size_t) n);
}

struct TextCase
{
	const char *label;
	std::string actual;
	std::string expected;
};

void
CheckTable(const std::vector<TextCase> &cases)
{
	for (const auto &c : cases)
		EXPECT_EQ(c.actual, c.expected) << "case: " << c.label;
}

#define DIFF(fmt, ...) TextCase{fmt "  <-  " #__VA_ARGS__, Ours(fmt, __VA_ARGS__), Libc(fmt, __VA_ARGS__)}
#define OURS(expected, fmt, ...) TextCase{fmt "  <-  " #__VA_ARGS__, Ours(fmt, __VA_ARGS__), expected}

const void *const kSomePointer = (const void *) (uintptr_t) 0x7f12345678;

}							/* namespace */

/* Conversions where the engine must agree with the C library byte for byte. */
TEST(FormatDifferential, IntegersAndText)
{
	CheckTable({
		DIFF("%d|%i|%d", 0, -17, INT_MAX),
		DIFF("%d", INT_MIN),
		DIFF("%u|%u", 0u, UINT_MAX),
		DIFF("%u", -1),
		DIFF("%x|%X|%o", 0xdeadbeefu, 0xdeadbeefu, 0777u),
		DIFF("%ld|%ld", LONG_MIN, LONG_MAX),
		DIFF("%lu|%lx", ULONG_MAX, ULONG_MAX),
		DIFF("%lld|%llu|%llX", LLONG_MIN, ULLONG_MAX, 0x1234abcdULL),
		DIFF("[%5d][%-5d][%05d][%+5d][%+-5d]", 42, 42, 42, 42, 42),
		DIFF("[%05d][%+05d][%-+6d]", -42, 42, -42),
		DIFF("[%.3d][%8.3d][%-8.3d][%.3d]", 7, 7, 7, -7),
		DIFF("[%.0d][%5.0d][%.0x]", 0, 0, 0u),
		DIFF("[%8x][%-8X][%08o]", 255u, 255u, 8u),
		DIFF("[%+d][%+d]", 0, -5),
		DIFF("%.40d", 123),
		DIFF("[%*d][%-*d][%*d]", 6, 1, 6, 2, -6, 3),
		DIFF("[%.*d][%.*d]", 4, 5, -1, 5),
		DIFF("[%*.*d]", 8, 4, -12),
		DIFF("[%s][%10s][%-10s]", "abc", "abc", "abc"),
		DIFF("[%.2s][%5.2s][%-5.0s][%.10s]", "abcdef", "abcdef", "abcdef", "abc"),
		DIFF("[%.*s][%*s]", 3, "abcdef", -4, "x"),
		DIFF("[%c][%3c][%-3c]", 'a', 'b', 'c'),
		DIFF("a%cb", 0),
		DIFF("100%% of %d%%", 5),
		DIFF("%'d", 1234567),
		DIFF("%p|%p", kSomePointer, (const void *) nullptr),
		DIFF("%s, %d, %ld, %c, %x", "mixed", -1, 1L << 40, 'z', 48879u),
	});
}

TEST(FormatDifferential, FloatingPoint)
{
	CheckTable({
		DIFF("%f|%e|%E|%g|%G", 3.14159, 3.14159, 3.14159, 3.14159, 3.14159),
		DIFF("%f|%e|%g", -2.5, -2.5, -2.5),
		DIFF("%f|%e|%g", 0.0, 0.0, 0.0),
		DIFF("%f|%e|%g", -0.0, -0.0, -0.0),
		DIFF("%.0f|%.0e|%.0g", 2.5, 2.5, 2.5),
		DIFF("%.15g|%.17g|%.15g", 0.1, 0.1, 1e100),
		DIFF("%g|%G|%g", 1e-10, 1e-10, 123456789.0),
		DIFF("%.17g|%.17g", 1.7976931348623157e308, 4.9e-324),
		DIFF("[%10.2f][%-10.2f][%010.2f][%+010.2f][%+.3e]", 1.5, 1.5, -1.5, 1.5, 12345.678),
		DIFF("[%*.*f]", 12, 3, 2.0 / 3.0),
		DIFF("%.30f", 0.1),
		DIFF("%.350f", 1.0 / 3.0),
		DIFF("%f|%e|%g|%G", INFINITY, -INFINITY, INFINITY, -INFINITY),
		DIFF("[%10f][%-10e][%010f][%+f]", INFINITY, INFINITY, -INFINITY, INFINITY),
		DIFF("%f|%g|%E|%10f", NAN, NAN, NAN, NAN),
		/* exact binary fractions: zeros beyond 350 digits are the true digits */
		DIFF("%.400f", 1.5),
		DIFF("%.400e", 1.5),
		DIFF("%.400f", 0.1),
		DIFF("%.400e", -1e300),
		/* %g drops trailing zeros, so nothing is appended to it */
		DIFF("%.400g|%.400g|%.400G", 1e10, 1.5, 1e-5),
	});
}

TEST(FormatDifferential, PositionalArguments)
{
	CheckTable({
		DIFF("%2$s %1$s", "a", "b"),
		DIFF("%1$d %1$d", 7),
		DIFF("%3$s|%1$d|%2$f|%1$d", 1, 2.5, "three"),
		DIFF("%1$ld %2$lld %3$c %4$p %5$x", LONG_MIN, LLONG_MAX, 'q', kSomePointer, 255u),
		DIFF("[%2$*1$d][%2$-*1$d]", 6, 42),
		DIFF("[%1$.*2$f][%3$*2$s]", 3.14159, 2, "x"),
		DIFF("[%2$*1$s]", -4, "ab"),
		DIFF("%1$d%%", 50),
		DIFF("%1$d %2$d %3$d %4$d %5$d %6$d %7$d %8$d %9$d %10$d %11$d %12$d %13$d %14$d %15$d %16$d",
			 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
		DIFF("%16$d %15$d %14$d %13$d %12$d %11$d %10$d %9$d %8$d %7$d %6$d %5$d %4$d %3$d %2$d %1$d",
			 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
	});
}

/* Where the engine deliberately prints something other than the C library. */
TEST(FormatDifferences, Documented)
{
	std::string pointer_text = Libc("%p", kSomePointer);
	std::string long_zeros = std::string(399, '0');

	CheckTable({
		/* unknown characters end the specification and print nothing */
		OURS("u", "%zu", (size_t) 5),
		OURS("d", "% d", 5),
		OURS("x", "%#x", 255u),
		OURS("ab", "a%nb", 0),
		OURS("64d", "%I64d", 5),
		OURS("f", "%Lf", 1.0),
		OURS("[]", "[%F]", 1.0),
		OURS("u|", "%ju|", 1),
		/* the 0 flag pads even with an integer precision */
		OURS("00007", "%05.3d", 7),
		OURS("-0007", "%05.3d", -7),
		OURS("00000", "%05.0d", 0),
		/* a '0' that is not the first width digit is part of the width */
		OURS("        42", "%10d", 42),
		/* left justification beats the 0 flag */
		OURS("7    ", "%-05d", 7),
		OURS("7    ", "%0-5d", 7),
		/* an unsigned conversion never gets a sign */
		OURS("5", "%+u", 5u),
		OURS("ff", "%+x", 255u),
		/* h is ignored: the full int is printed */
		OURS("70000", "%hd", 70000),
		OURS("70000", "%hhd", 70000),
		/* %p ignores width and flags */
		OURS(pointer_text, "%20p", kSomePointer),
		OURS(pointer_text, "%-20p", kSomePointer),
		/* NaN never gets a sign, whatever its sign bit */
		OURS("nan", "%+f", NAN),
		OURS("nan", "%f", -NAN),
		/* a format ending inside a specification stops output there */
		OURS("abc", "abc%", 0),
		OURS("abc", "abc%-5", 0),
		OURS("abc", "abc%1$", 0),
		/* a null text pointer prints a marker instead of crashing */
		OURS("[(null)]", "[%s]", (const char *) nullptr),
		OURS("[   (nu]", "[%6.3s]", (const char *) nullptr),
		/* zeros past 350 digits of precision are ours */
		OURS("1.5" + long_zeros, "%.400f", 1.5),
		OURS("1.5" + long_zeros + "e+00", "%.400e", 1.5),
		OURS("1.5" + long_zeros + "E+00", "%.400E", 1.5),
		OURS("   inf", "%6.400f", INFINITY),
	});
}

/* Tiny values whose exact digits continue past 350 places. */
TEST(FormatDifferences, PrecisionBeyondTheLibraryLimit)
{
	double		tiny = 1e-320;
	std::string ours_f = Ours("%.400f", tiny);
	std::string libc_f350 = Libc("%.350f", tiny);

	EXPECT_EQ(ours_f, libc_f350 + std::string(50, '0'));
	EXPECT_NE(ours_f, Libc("%.400f", tiny));

	/* for 'e' the 50 zeros go just before the exponent */
	std::string ours_e = Ours("%.400e", tiny);
	std::string libc_e350 = Libc("%.350e", tiny);
	size_t		exp_at = libc_e350.rfind('e');

	ASSERT_NE(exp_at, std::string::npos);
	EXPECT_EQ(ours_e, libc_e350.substr(0, exp_at) + std::string(50, '0') + libc_e350.substr(exp_at));
	EXPECT_EQ(ours_e.size(), (size_t) 1 + 1 + 400 + 5);
}

/* Specifications the engine parses itself, beyond what the differential covers. */
TEST(FormatFlags, WidthsAndPrecisions)
{
	char		unterminated[3] = {'x', 'y', 'z'};

	CheckTable({
		/* widths and precisions from arguments */
		OURS("[7    ]", "[%*d]", -5, 7),
		OURS("[    7]", "[%*d]", 5, 7),
		OURS("[00012]", "[%.*d]", 5, 12),
		OURS("[12]", "[%.*d]", -3, 12),
		OURS("[ab   ]", "[%-*.*s]", 5, 2, "abcdef"),
		OURS("[2.000]", "[%.*f]", 3, 2.0),
		OURS("[2.000000]", "[%.*f]", -1, 2.0),
		/* a precision caps the bytes read, so the text need not be terminated */
		OURS("xyz", "%.3s", unterminated),
		OURS("xy", "%.*s", 2, unterminated),
		/* large precisions are filled, not limited by a conversion buffer */
		OURS(std::string(499, '0') + "1", "%.500d", 1),
		OURS("-" + std::string(497, '0') + "255", "%.500ld", -255L),
		OURS(std::string(300, ' ') + "abc", "%303s", "abc"),
		/* %c of 0 stores the byte and counts it */
		OURS(std::string("a\0\0b", 4), "a%c%cb", 0, 0),
		OURS(std::string("  \0", 3), "%3c", 0),
		/* 'l' follows the real long of the build */
		OURS("-9223372036854775808", "%ld", LONG_MIN),
		OURS("18446744073709551615", "%lu", ULONG_MAX),
		OURS("4294967295", "%u", -1),
		OURS("ffffffff", "%x", -1),
		OURS("ffffffffffffffff", "%lx", -1L),
		OURS("-1", "%lld", -1LL),
		/* the engine's own parse of 'lll' and of ignored characters */
		OURS("5", "%'hd", 5),
		OURS("5", "%llld", 5LL),
	});
}

/* Formats rejected before anything is printed. */
TEST(FormatPositional, BadFormats)
{
	struct BadCase
	{
		const char *fmt;
		const char *why;
	};
	const BadCase cases[] = {
		{"%3$d", "positions 1 and 2 are never used"},
		{"%1$d %3$d", "position 2 is never used"},
		{"%2$s", "position 1 is never used"},
		{"%1$d %d", "positional then sequential"},
		{"%d %1$d", "sequential then positional"},
		{"%*d %1$d", "sequential star with a positional conversion"},
		{"%1$*d", "positional conversion with a sequential star"},
		{"%*1$d", "positional star with a sequential conversion"},
		{"%17$d", "position above 16"},
		{"%0$d", "position 0"},
		{"%99999999999999$d", "huge position"},
		{"%1$d %1$s", "int and pointer"},
		{"%1$d %1$ld", "int and long"},
		{"%1$ld %1$lld", "long and long long"},
		{"%1$f %1$d", "double and int"},
		{"%1$s %*1$d", "pointer and star width"},
		{"ok so far %1$17$d", "a second position out of range"},
	};

	for (const auto &c : cases)
	{
		char		buf[64];

		memset(buf, 'x', sizeof(buf));
		errno = 0;
		EXPECT_EQ(vq_snprintf(buf, sizeof(buf), c.fmt, 1, 2, 3), -1) << c.fmt << ": " << c.why;
		EXPECT_EQ(errno, EINVAL) << c.fmt;
		EXPECT_EQ(buf[0], '\0') << c.fmt << ": nothing but the terminator";
		EXPECT_EQ(buf[1], 'x') << c.fmt;

		memset(buf, 'x', sizeof(buf));
		errno = 0;
		EXPECT_EQ(vq_sprintf(buf, c.fmt, 1, 2, 3), -1) << c.fmt;
		EXPECT_EQ(errno, EINVAL) << c.fmt;
		EXPECT_EQ(buf[0], '\0') << c.fmt;
	}
}

/* Positions with no conversion type, and '%%', are not arguments. */
TEST(FormatPositional, SpecificationsWithoutArguments)
{
	CheckTable({
		OURS(" 5", "%1$z %1$d", 5),
		OURS("% 5", "%1$% %1$d", 5),
		OURS("x 9", "%2$zx %d", 9),
		/* a '$' without digits is no position: it ends the specification */
		OURS("d", "%$d", 1),
	});
}

/* The bounded form: at most size - 1 bytes, the count stored as result. */
TEST(FormatBounded, TruncationAndResult)
{
	struct BoundedCase
	{
		size_t		size;
		const char *fmt;
		const char *arg;
		const char *stored;
		int			result;
	};
	const BoundedCase cases[] = {
		{4, "%s", "abcdef", "abc", 3},
		{1, "%s", "abcdef", "", 0},
		{6, "%s", "abcdef", "abcde", 5},
		{7, "%s", "abcdef", "abcdef", 6},
		{100, "%s", "abcdef", "abcdef", 6},
		{5, "%10s|", "ab", "    ", 4},
		{5, "ab%-10s|", "cd", "abcd", 4},
		{3, "plain text", "", "pl", 2},
	};

	for (const auto &c : cases)
	{
		char		buf[128];

		memset(buf, 'x', sizeof(buf));
		int			n = vq_snprintf(buf, c.size, c.fmt, c.arg, c.arg);

		EXPECT_EQ(n, c.result) << c.fmt << " size " << c.size;
		if (n >= 0)
		{
			EXPECT_STREQ(buf, c.stored) << c.fmt << " size " << c.size;
			EXPECT_EQ(buf[c.size], 'x') << "wrote past the bound: " << c.fmt;
		}
	}
}

TEST(FormatBounded, AbsentBufferOrZeroSize)
{
	char		buf[8];

	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(vq_snprintf(buf, 0, "%s", "abc"), 0);
	EXPECT_EQ(buf[0], 'x');
	EXPECT_EQ(vq_snprintf(nullptr, 10, "%s", "abc"), 0);
	EXPECT_EQ(vq_snprintf(nullptr, 0, "%d", 1), 0);
}

TEST(FormatBounded, NumbersAndPaddingCutAtTheBound)
{
	char		buf[6];

	EXPECT_EQ(vq_snprintf(buf, sizeof(buf), "%d", -1234567), 5);
	EXPECT_STREQ(buf, "-1234");
	EXPECT_EQ(vq_snprintf(buf, sizeof(buf), "%08.3f", -3.14159), 5);
	EXPECT_STREQ(buf, "-003.");
	EXPECT_EQ(vq_snprintf(buf, sizeof(buf), "%2000000000d", 1), 5);
	EXPECT_STREQ(buf, "     ");
	EXPECT_EQ(vq_snprintf(buf, sizeof(buf), "ab%cde%s", 0, "fgh"), 5);
	EXPECT_EQ(memcmp(buf, "ab\0de", 6), 0);

	/* single bytes (a %c, a sign, a percent sign) stop at the bound too */
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(vq_snprintf(buf, 3, "ab%c%%", 'c'), 2);
	EXPECT_EQ(memcmp(buf, "ab\0x", 4), 0);
	EXPECT_EQ(vq_snprintf(buf, 3, "ab%%%+d", 5), 2);
	EXPECT_EQ(memcmp(buf, "ab\0x", 4), 0);
	EXPECT_EQ(vq_snprintf(buf, 1, "%+d", 5), 0);
	EXPECT_EQ(buf[0], '\0');
}

TEST(FormatUnbounded, LongOutput)
{
	std::vector<char> buf(8000, 'x');
	std::string dashes(2000, '-');
	std::string expected = std::string(4990, ' ') + "tail" + dashes;

	EXPECT_EQ(vq_sprintf(buf.data(), "%4994s%s", "tail", dashes.c_str()), 6994);
	EXPECT_EQ(std::string(buf.data()), expected);
}

/*
 * Stream output.  A cookie stream without buffering records each write the
 * engine makes and can be told to come up short.
 */
class FormatStream : public ::testing::Test
{
protected:
	struct Sink
	{
		std::string received;
		std::vector<size_t> writes;
		size_t		accept_limit = SIZE_MAX;	/* total bytes before writes come up short */
	};

	static ssize_t SinkWrite(void *cookie, const char *buf, size_t size)
	{
		Sink	   *sink = static_cast<Sink *>(cookie);
		size_t		room = sink->accept_limit - sink->received.size();
		size_t		n = size < room ? size : room;

		sink->writes.push_back(size);
		sink->received.append(buf, n);
		return (ssize_t) n;
	}

	void SetUp() override
	{
		cookie_io_functions_t io = {nullptr, SinkWrite, nullptr, nullptr};

		stream = fopencookie(&sink, "w", io);
		ASSERT_NE(stream, nullptr);
		setvbuf(stream, nullptr, _IONBF, 0);
	}

	void TearDown() override
	{
		fclose(stream);
	}

	Sink		sink;
	FILE	   *stream = nullptr;
};

TEST_F(FormatStream, ShortOutputIsOneWrite)
{
	EXPECT_EQ(vq_fprintf(stream, "%s=%d%c!", "x", 42, 0), 6);
	EXPECT_EQ(sink.received, std::string("x=42\0!", 6));
	EXPECT_EQ(sink.writes, std::vector<size_t>{6});
}

TEST_F(FormatStream, LongOutputIsStagedIn1023BytePieces)
{
	std::string big(2500, 'q');

	EXPECT_EQ(vq_fprintf(stream, "<%s>", big.c_str()), 2502);
	EXPECT_EQ(sink.received, "<" + big + ">");
	EXPECT_EQ(sink.writes, (std::vector<size_t>{1023, 1023, 456}));
}

TEST_F(FormatStream, ExactlyOneStagingBuffer)
{
	EXPECT_EQ(vq_fprintf(stream, "%1023s", "z"), 1023);
	EXPECT_EQ(sink.writes, std::vector<size_t>{1023});
}

TEST_F(FormatStream, ShortWriteFailsAndStopsWriting)
{
	sink.accept_limit = 1500;
	EXPECT_EQ(vq_fprintf(stream, "%5000d", 7), -1);
	EXPECT_EQ(sink.received.size(), 1500u);
	/* the second write came up short; nothing was attempted after it */
	EXPECT_EQ(sink.writes, (std::vector<size_t>{1023, 1023}));
}

TEST_F(FormatStream, ShortWriteInsideAConversionStopsWriting)
{
	/*
	 * The padding fills two staging buffers and the second write comes up
	 * short; the text of the same conversion that follows must not be
	 * staged and written after it.
	 */
	std::string text(2500, 'y');

	sink.accept_limit = 1500;
	EXPECT_EQ(vq_fprintf(stream, "%5000s", text.c_str()), -1);
	EXPECT_EQ(sink.received, std::string(1500, ' '));
	EXPECT_EQ(sink.writes, (std::vector<size_t>{1023, 1023}));
}

TEST_F(FormatStream, ShortFinalWriteFails)
{
	sink.accept_limit = 3;
	EXPECT_EQ(vq_fprintf(stream, "%s", "abcdef"), -1);
	EXPECT_EQ(sink.received, "abc");
}

TEST_F(FormatStream, BadFormatWritesNothing)
{
	errno = 0;
	EXPECT_EQ(vq_fprintf(stream, "start %1$d %d", 1, 2), -1);
	EXPECT_EQ(errno, EINVAL);
	EXPECT_TRUE(sink.writes.empty());
}

TEST(FormatStreamArgs, NullStream)
{
	errno = 0;
	EXPECT_EQ(vq_fprintf(nullptr, "%d", 1), -1);
	EXPECT_EQ(errno, EINVAL);
}

TEST(FormatStreamArgs, PrintfWritesToStandardOutput)
{
	testing::internal::CaptureStdout();
	int			n = vq_printf("%2$s-%1$d\n", 5, "five");
	std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(n, 7);
	EXPECT_EQ(out, "five-5\n");
}
