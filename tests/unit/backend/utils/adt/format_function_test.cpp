/*
 * format_function_test.cpp
 *	  format(): conversions, positions, widths from the format and from
 *	  arguments, null arguments, variadic arrays and the errors of malformed
 *	  formats.
 */
#include "array_test_support.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "nodes/primnodes.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"

namespace
{

// Calls format() with a format string and arguments given as type Oid plus input text, and
// compares one result string per call. That string holds the formatted text, NULL for a null
// result, or the error's SQLSTATE and message, so a table can mix successes with failures.
// format_call() puts the format ahead of the arguments and picks the function; run_format_cases()
// feeds it whole tables. The database encoding outlives a single test, so the fixture sets it back
// when each test ends.
class FormatTest : public ArrayTestBase
{
protected:
	void TearDown() override
	{
		// WidthCountsCharacters switches to UTF-8; without this reset the tests after it would run
		// under that encoding.
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ArrayTestBase::TearDown();
	}
};

/* format() with the format and typed arguments, marked variadic when asked. */
std::string
format_call(const char *fmt, std::vector<TArg> args, bool variadic = false)
{
	// The format is the function's first argument. The vector was taken by value, so the caller's
	// table row stays unchanged.
	args.insert(args.begin(), TArg{type_oid::text, fmt});

	// A format with no arguments goes to the one-argument function. An explicit variadic array
	// counts as an argument, so even a null array takes the variadic function.
	return call_text_variadic(args.size() == 1 ? fn_oid::text_format_nv : fn_oid::text_format,
							  args, variadic);
}

struct FormatCase
{
	// Null stands for an SQL null format, which gives a null result whatever the arguments are.
	const char *fmt;
	// Arguments after the format, each a type Oid and its input text; null text is a null value.
	std::vector<TArg> args;
	const char *expected;
};

constexpr Oid kText = type_oid::text;
constexpr Oid kInt4 = type_oid::int4;

void
run_format_cases(const std::vector<FormatCase> &cases)
{
	for (const FormatCase &c : cases)
		EXPECT_EQ(format_call(c.fmt, c.args), c.expected) << (c.fmt ? c.fmt : "NULL");
}

TEST_F(FormatTest, Conversions)
{
	run_format_cases({
		{"Hello %s", {{kText, "World"}}, "Hello World"},
		{"%%", {}, "%"},
		{"no conversions", {}, "no conversions"},
		{nullptr, {{kText, "a"}}, "NULL"},
		{"%s/%s", {{kInt4, "42"}, {type_oid::bool_, "t"}}, "42/t"},
		{"%I", {{kText, "Foo"}}, "\"Foo\""},
		{"%I", {{kText, "foo"}}, "foo"},
		{"%L", {{kText, "O'Reilly"}}, "'O''Reilly'"},
		{"%L", {{kText, "a\\b"}}, "E'a\\\\b'"},
		{"%L", {{kInt4, "7"}}, "'7'"},
		{"[%L]", {{kText, nullptr}}, "[NULL]"},
		{"[%s]", {{kText, nullptr}}, "[]"},
		{"[%5s]", {{kText, nullptr}}, "[     ]"},
		{"[%-6L]", {{kText, nullptr}}, "[NULL  ]"},
		{"%I", {{kText, nullptr}},
		 "ERROR 22004: null values cannot be formatted as an SQL identifier"},
	});
}

TEST_F(FormatTest, Positions)
{
	// An explicit position also moves the place from which the next plain conversion reads. After
	// %1$s a plain %s takes argument 2, while after %2$s it wants argument 3 and fails when only
	// two were passed.
	run_format_cases({
		{"%2$s %1$s", {{kText, "a"}, {kText, "b"}}, "b a"},
		{"%1$s %s", {{kText, "a"}, {kText, "b"}}, "a b"},
		{"%2$s %s", {{kText, "a"}, {kText, "b"}},
		 "ERROR 22023: too few arguments for format"},
		{"%1$s %1$s", {{kText, "a"}}, "a a"},
		{"%s %s", {{kText, "a"}}, "ERROR 22023: too few arguments for format"},
		{"%s", {}, "ERROR 22023: too few arguments for format"},
		{"%3$s", {{kText, "a"}}, "ERROR 22023: too few arguments for format"},
		{"%0$s", {{kText, "a"}},
		 "ERROR 22023: format specifies argument 0, but arguments are numbered from 1"},
	});
}

TEST_F(FormatTest, Widths)
{
	const Oid	int2 = type_oid::int2;

	// A width is a minimum, so abcdef passes through %3s uncut. A negative width argument means
	// left alignment: -5 with ab gives ab and three blanks. A width taken by position moves the
	// argument cursor too: in %*2$s the width is argument 2 and the value argument 3. The int4
	// minimum is refused because its absolute value does not fit in int4.
	run_format_cases({
		{"%5s|", {{kText, "ab"}}, "   ab|"},
		{"%-5s|", {{kText, "ab"}}, "ab   |"},
		{"%--5s|", {{kText, "ab"}}, "ab   |"},
		{"%3s", {{kText, "abcdef"}}, "abcdef"},
		{"%*s", {{kInt4, "5"}, {kText, "ab"}}, "   ab"},
		{"%*s", {{kInt4, "-5"}, {kText, "ab"}}, "ab   "},
		{"%*s|", {{kInt4, "-5"}, {kText, "ab"}}, "ab   |"},
		{"%-*s|", {{kInt4, "4"}, {kText, "ab"}}, "ab  |"},
		{"%*s|", {{int2, "-3"}, {kText, "a"}}, "a  |"},
		{"%*s|", {{kText, "4"}, {kText, "a"}}, "   a|"},	/* width from a text argument */
		{"%*s|", {{type_oid::int8, "3"}, {kText, "a"}}, "  a|"},
		{"%*s|", {{kInt4, nullptr}, {kText, "a"}}, "a|"},
		{"%*2$s|", {{kText, "x"}, {kInt4, "3"}, {kText, "v"}}, "  v|"},
		{"%1$*2$s|", {{kText, "x"}, {kInt4, "3"}}, "  x|"},
		{"%*1$s|%s", {{kInt4, "2"}, {kText, "v"}, {kText, "w"}}, " v|w"},
		{"%*s", {{kInt4, "5"}}, "ERROR 22023: too few arguments for format"},
		{"%*s", {{kInt4, "-2147483648"}, {kText, "a"}}, "ERROR 22003: number is out of range"},
		{"%*s", {{kText, "abc"}, {kText, "a"}},
		 "ERROR 22P02: invalid input syntax for integer: \"abc\""},
		{"%2147483648s", {{kText, "a"}}, "ERROR 22003: number is out of range"},
		{"%2147483650$s", {{kText, "a"}}, "ERROR 22003: number is out of range"},
		{"%*0$s", {{kText, "a"}},
		 "ERROR 22023: format specifies argument 0, but arguments are numbered from 1"},
		{"%*2s", {{kInt4, "1"}, {kText, "a"}},
		 "ERROR 22023: width argument position must be ended by \"$\""},
	});
}

TEST_F(FormatTest, MalformedFormats)
{
	// Each format stops at a different point of the specifier: after the percent sign, width,
	// position, flag or star. The argument supplied keeps a missing argument from being the cause
	// of the error.
	const std::vector<const char *> unterminated = {"abc%", "%5", "%1$", "%-", "%*", "%*1$",
													"%1$-"};

	for (const char *fmt : unterminated)
		EXPECT_EQ(format_call(fmt, {{kText, "a"}}), "ERROR 22023: unterminated format specifier")
			<< fmt;

	/* the letter is checked before any argument is fetched */
	run_format_cases({
		{"%x", {}, "ERROR 22023: unrecognized conversion type specifier \"x\""},
		{"%5$d", {}, "ERROR 22023: unrecognized conversion type specifier \"d\""},
		{"%*S", {}, "ERROR 22023: unrecognized conversion type specifier \"S\""},
	});
}

TEST_F(FormatTest, VariadicArray)
{
	// The elements act as separate arguments. In the next call %2$s prints the null element as
	// nothing, so only '1' from %1$L remains; in the one after it, 3 is the width and 7 the value.
	EXPECT_EQ(format_call("%s-%s", {{type_oid::_text, "{a,b}"}}, true), "a-b");
	EXPECT_EQ(format_call("%2$s%1$L", {{type_oid::_int4, "{1,NULL}"}}, true), "'1'");
	EXPECT_EQ(format_call("%*s|", {{type_oid::_int4, "{3,7}"}}, true), "  7|");
	EXPECT_EQ(format_call("[%L]", {{type_oid::_text, "{NULL}"}}, true), "[NULL]");

	/* a null array is no arguments */
	EXPECT_EQ(format_call("plain", {{type_oid::_text, nullptr}}, true), "plain");
	// Null and empty arrays both supply nothing, so the error appears only once a conversion asks
	// for a value.
	EXPECT_EQ(format_call("%s", {{type_oid::_text, nullptr}}, true),
			  "ERROR 22023: too few arguments for format");
	EXPECT_EQ(format_call("%s", {{type_oid::_text, "{}"}}, true),
			  "ERROR 22023: too few arguments for format");
	EXPECT_EQ(format_call("%s", {{kInt4, "1"}}, true),
			  "ERROR 42804: VARIADIC argument must be an array");
}

TEST_F(FormatTest, WidthCountsCharacters)
{
	// Under a single-byte encoding the same four bytes would already fill a width of 4 and get no
	// blanks.
	SetDatabaseEncoding(VQ_UTF8);
	/* two characters in four bytes get two blanks */
	EXPECT_EQ(format_call("%4s|", {{kText, "\xC3\xA9\xC3\xA9"}}), "  \xC3\xA9\xC3\xA9|");
	EXPECT_EQ(format_call("%-4s|", {{kText, "\xC3\xA9\xC3\xA9"}}), "\xC3\xA9\xC3\xA9  |");
}

TEST_F(FormatTest, CallSiteWithoutTypes)
{
	// A direct call passes no call expression, and format() needs one to learn the types of its
	// arguments. It must report that instead of guessing that the value is text.
	CaughtError e = catch_error([&] {
		DirectFunctionCall2(text_format, PointerGetDatum(cstring_to_text("%s")),
							PointerGetDatum(cstring_to_text("a")));
	});

	EXPECT_EQ(error_text(e), "ERROR XX000: could not determine data type of format() input");
}

}	// namespace
