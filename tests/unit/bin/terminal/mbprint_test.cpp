/*
 * mbprint_test.cpp
 *	  Display widths, display lines, UTF-8 validation and numeric
 *	  localisation of the terminal's printers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c.h"
#include "common/fe_memutils.h"
#include "mb/vq_wchar.h"
#include "mbprint.h"

namespace
{

int
enc(const char *name)
{
	return vq_char_to_encoding(name);
}

struct Measure
{
	int			width, height, bytes;
};

Measure
measure(const std::string &text, int encoding)
{
	Measure		m{};

	text_measure(text.data(), static_cast<int>(text.size()), encoding, &m.width, &m.height, &m.bytes);
	return m;
}

/* The display form, lines joined with "|", and each line's width. */
std::string
split(const std::string &text, int encoding, std::vector<int> *widths)
{
	Measure		m = measure(text, encoding);
	std::vector<char> buffer(m.bytes);
	std::vector<TextLine> lines(m.height + 1);

	lines[0].text = buffer.data();
	text_split_lines(text.data(), static_cast<int>(text.size()), encoding, lines.data(), m.height + 1);
	std::string joined;

	for (int i = 0; lines[i].text; i++)
	{
		if (i > 0)
			joined += "|";
		joined += lines[i].text;
		widths->push_back(lines[i].display_width);
	}
	/* the form fills exactly the bytes that were measured */
	size_t		used = 0;

	for (int i = 0; lines[i].text; i++)
		used += strlen(lines[i].text) + 1;
	EXPECT_EQ(static_cast<int>(used), m.bytes) << text;
	EXPECT_EQ(static_cast<int>(widths->size()), m.height) << text;
	return joined;
}

TEST(TextDisplay, MeasureAndSplitAgree)
{
	struct Case
	{
		const char *encoding;
		std::string text;
		const char *shown;
		std::vector<int> widths;
	} cases[] = {
		{"UTF8", "", "", {0}},
		{"UTF8", "abc", "abc", {3}},
		{"UTF8", "abcde\tx", "abcde   x", {9}},			/* tab at column 5 goes to 8 */
		{"UTF8", "abcdefgh\tx", "abcdefgh        x", {17}},	/* at 8 it goes to 16 */
		{"UTF8", "a\rb", "a\\rb", {4}},
		{"UTF8", "one\ntwo!\n", "one|two!|", {3, 4, 0}},
		{"UTF8", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", {4}},	/* two double-width */
		{"UTF8", "a\xc2\x85z", "a\\u0085z", {8}},	/* a control character of two bytes */
		{"UTF8", "\x07", "\\x07", {4}},
		{"LATIN1", "x\x07y", "x\\x07y", {6}},
		{"EUC_JP", "a\xa4\xa2\tb", "a\xa4\xa2     b", {9}},	/* width 2 in two bytes */
	};

	for (const Case &c : cases)
	{
		std::vector<int> widths;

		EXPECT_EQ(split(c.text, enc(c.encoding), &widths), c.shown) << c.text;
		EXPECT_EQ(widths, c.widths) << c.text;
	}
}

TEST(TextDisplay, WalkStopsAtByteCountAndZero)
{
	int			utf8 = enc("UTF8");

	/* the byte count ends the walk, also in the middle of a character */
	EXPECT_EQ(text_display_width("abcdef", 3, utf8), 3);
	EXPECT_EQ(text_display_width("a\xe6\x97\xa5", 3, utf8), 1);
	EXPECT_EQ(text_display_width("ab\0cd", 5, utf8), 2);
	EXPECT_EQ(text_display_width("a\x07z", 3, utf8), 2);	/* hidden characters count 0 */

	Measure		m = measure(std::string("a\xe6\x97\xa5", 3), utf8);

	EXPECT_EQ(m.width, 1);
	EXPECT_EQ(m.bytes, 2);
}

TEST(TextDisplay, PrefixWithinWidth)
{
	int			utf8 = enc("UTF8");
	struct Case
	{
		const char *text;
		int			width;
		int			bytes;
		int			used;
	} cases[] = {
		{"abcdef", 4, 4, 4},
		{"abc", 10, 3, 3},
		{"\xe6\x97\xa5\xe6\x9c\xac", 3, 3, 2},	/* the second character would exceed 3 */
		{"\xe6\x97\xa5x", 1, 3, 2},				/* one character is always taken */
		{"", 5, 0, 0},
	};

	for (const Case &c : cases)
	{
		int			width = c.width;

		EXPECT_EQ(text_prefix_within_width(c.text, &width, utf8), c.bytes) << c.text;
		EXPECT_EQ(width, c.used) << c.text;
	}
}

TEST(Utf8Validation, CharacterLengths)
{
	struct Case
	{
		const char *bytes;
		int			length;
	} cases[] = {
		{"A", 1},
		{"\xc3\xa9", 2},
		{"\xc1\xbf", -1},			/* overlong */
		{"\xc3(", -1},
		{"\xe2\x82\xac", 3},
		{"\xe0\x9f\xbf", -1},		/* overlong three-byte */
		{"\xed\x9f\xbf", 3},		/* U+D7FF */
		{"\xed\xa0\x80", -1},		/* a surrogate */
		{"\xf0\x9f\x98\x80", 4},
		{"\xf0\x8f\xbf\xbf", -1},	/* plane 0 in four bytes */
		{"\xf4\x90\x80\x80", -1},	/* beyond plane 16 */
		{"\xf0\x9f\xbf\xbf", -1},	/* U+1FFFF */
		{"\xf0\x9f\xbf\xbe", -1},	/* U+1FFFE */
		{"\xf0\x9f\xbf\xbd", 4},	/* U+1FFFD */
		{"\x80", -1},
		{"\xf8\x88\x80\x80", -1},
	};

	for (const Case &c : cases)
		EXPECT_EQ(utf8_valid_char_length(reinterpret_cast<const unsigned char *>(c.bytes)), c.length)
			<< testing::PrintToString(std::string(c.bytes));
}

TEST(Utf8Validation, InvalidBytesAreDroppedOnlyInUtf8)
{
	struct Case
	{
		const char *in;
		const char *out;
	} cases[] = {
		{"a\xc3" "b", "ab"},
		{"\xf0\x9f\xbf\xbfz", "z"},			/* U+1FFFF dropped byte by byte */
		{"\xe2\x82\xac\x80\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xac"},
		{"plain", "plain"},
	};

	for (const Case &c : cases)
	{
		std::string text = c.in;

		EXPECT_STREQ(text_validate(text.data(), enc("UTF8")), c.out);
		std::string latin = c.in;

		EXPECT_STREQ(text_validate(latin.data(), enc("LATIN1")), c.in);
	}
	/* valid text is not written to, so a constant may be passed */
	static const char constant[] = "\xe2\x82\xac ok";

	EXPECT_STREQ(text_validate(const_cast<char *>(constant), enc("UTF8")), constant);
}

std::string
localized(const char *text)
{
	char	   *result = numeric_localize(text);
	std::string copy = result;

	pfree(result);
	return copy;
}

/* Puts the conventions of the C locale back after each case. */
class NumericLocale : public testing::Test
{
  protected:
	void		TearDown() override { numeric_locale_init_from(".", "", ""); }
};

TEST_F(NumericLocale, GroupsDigitsBeforeThePoint)
{
	numeric_locale_init_from(".", ",", "\3");
	struct Case
	{
		const char *in;
		const char *out;
	} cases[] = {
		{"-1234567.891", "-1,234,567.891"},
		{"123", "123"},
		{"1234", "1,234"},
		{"123456", "123,456"},
		{"+1234567", "+1,234,567"},
		{"1e+10", "1e+10"},
		{"12345e-3", "12,345e-3"},
		{"NaN", "NaN"},
		{"$1,234.00", "$1,234.00"},
		{"", ""},
	};

	for (const Case &c : cases)
		EXPECT_EQ(localized(c.in), c.out) << c.in;
}

TEST_F(NumericLocale, ConventionsOfTheLocale)
{
	struct Case
	{
		const char *decimal;
		const char *separator;
		const char *grouping;
		const char *in;
		const char *out;
	} cases[] = {
		{",", "", "\3", "1234567.5", "1.234.567,5"},	/* empty separator beside "," */
		{".", "", "", "1234567.5", "1,234,567.5"},		/* no grouping: 3 */
		{"", "", "\7", "1234.5", "1,234.5"},			/* group above 6: 3; empty point: "." */
		{"\xc2\xb7", "'", "\4", "123456789.25", "1'2345'6789\xc2\xb7" "25"},
		{".", "\xe2\x80\xaf", "\2", "-12345", "-1\xe2\x80\xaf" "23\xe2\x80\xaf" "45"},
	};

	for (const Case &c : cases)
	{
		numeric_locale_init_from(c.decimal, c.separator, c.grouping);
		EXPECT_EQ(localized(c.in), c.out) << c.in;
	}
}

}								/* namespace */
