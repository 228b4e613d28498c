/*
 * string_search_test.cpp
 *	  Substring, overlay, position, replace, split_part, left, right and
 *	  reverse by registered name in single-byte and UTF-8 databases, the
 *	  substring search against a plain scan over many strings, and the
 *	  substring of compressed values.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include <random>

#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/string_search.h"
#include "utils/vq_lzcompress.h"

namespace
{

// The tests switch the database encoding, which outlives a single test, so the fixture's job
// beyond its base class is to put it back. A new test here may set any encoding without restoring
// it itself.
class StringSearchTest : public VqCatalogContextTest
{
protected:
	void TearDown() override
	{
		// Runs after a failed assertion too. SingleByte makes its first pass without choosing an
		// encoding, so a UTF-8 setting left by an earlier test in the same process would make that
		// pass run under the wrong encoding.
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqCatalogContextTest::TearDown();
	}
};

/* Cases whose characters are all ASCII: the same in every encoding. */
const std::vector<CallCase> kAsciiCases = {
	{"text_substr", {{"text", "hello"}, {"int4", "0"}, {"int4", "3"}}, "text", "he"},
	{"text_substr", {{"text", "hello"}, {"int4", "-5"}, {"int4", "3"}}, "text", ""},
	{"text_substr", {{"text", "hello"}, {"int4", "2"}, {"int4", "3"}}, "text", "ell"},
	{"text_substr", {{"text", "hello"}, {"int4", "4"}, {"int4", "10"}}, "text", "lo"},
	{"text_substr", {{"text", "hello"}, {"int4", "10"}, {"int4", "2"}}, "text", ""},
	{"text_substr", {{"text", "hello"}, {"int4", "2"}, {"int4", "-1"}}, "text",
	 "ERROR 22011: negative substring length not allowed"},
	{"text_substr", {{"text", ""}, {"int4", "1"}, {"int4", "1"}}, "text", ""},
	/* start + length past the int4 range means to the end, not an error */
	{"text_substr", {{"text", "abc"}, {"int4", "2"}, {"int4", "2147483647"}}, "text", "bc"},
	{"text_substr", {{"text", "abc"}, {"int4", "2147483647"}, {"int4", "2147483647"}}, "text", ""},
	{"text_substr", {{"text", "abc"}, {"int4", "-2147483648"}, {"int4", "2147483647"}}, "text", ""},
	{"text_substr", {{"text", "abc"}, {"int4", "-2147483647"}, {"int4", "2147483647"}}, "text", ""},
	{"text_substr", {{"text", "abc"}, {"int4", "-2147483646"}, {"int4", "2147483647"}}, "text", ""},
	{"text_substr", {{"text", "abc"}, {"int4", "-2147483645"}, {"int4", "2147483647"}}, "text", "a"},
	{"text_substr", {{"text", "abc"}, {"int4", "2147483647"}, {"int4", "-2147483648"}}, "text",
	 "ERROR 22011: negative substring length not allowed"},
	{"text_substr_no_len", {{"text", "hello"}, {"int4", "2"}}, "text", "ello"},
	{"text_substr_no_len", {{"text", "hello"}, {"int4", "-3"}}, "text", "hello"},
	{"text_substr_no_len", {{"text", "hello"}, {"int4", "10"}}, "text", ""},
	{"text_substr_no_len", {{"text", "hello"}, {"int4", "2147483647"}}, "text", ""},

	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "3"}, {"int4", "2"}}, "text",
	 "abXYef"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "1"}, {"int4", "0"}}, "text",
	 "XYabcdef"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "3"}, {"int4", "-1"}}, "text",
	 "abXYbcdef"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "5"}, {"int4", "100"}}, "text",
	 "abcdXY"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "0"}, {"int4", "1"}}, "text",
	 "ERROR 22011: negative substring length not allowed"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "2"}, {"int4", "2147483647"}},
	 "text", "ERROR 22003: integer out of range"},
	{"textoverlay", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "1"}, {"int4", "2147483646"}},
	 "text", "XY"},
	{"textoverlay_no_len", {{"text", "abcdef"}, {"text", "XY"}, {"int4", "3"}}, "text", "abXYef"},
	{"textoverlay_no_len", {{"text", "abc"}, {"text", ""}, {"int4", "2"}}, "text", "abc"},

	{"textpos", {{"text", "abc"}, {"text", ""}}, "int4", "1"},
	{"textpos", {{"text", ""}, {"text", ""}}, "int4", "1"},
	{"textpos", {{"text", "abc"}, {"text", "c"}}, "int4", "3"},
	{"textpos", {{"text", "abcbc"}, {"text", "bc"}}, "int4", "2"},
	{"textpos", {{"text", "abc"}, {"text", "abcd"}}, "int4", "0"},
	{"textpos", {{"text", "abc"}, {"text", "x"}}, "int4", "0"},
	{"textpos", {{"text", "aaab"}, {"text", "aab"}}, "int4", "2"},

	{"replace_text", {{"text", "aaa"}, {"text", "aa"}, {"text", "b"}}, "text", "ba"},
	{"replace_text", {{"text", "abc"}, {"text", ""}, {"text", "x"}}, "text", "abc"},
	{"replace_text", {{"text", ""}, {"text", "a"}, {"text", "x"}}, "text", ""},
	{"replace_text", {{"text", "abcabc"}, {"text", "b"}, {"text", "XY"}}, "text", "aXYcaXYc"},
	{"replace_text", {{"text", "abcabc"}, {"text", "abc"}, {"text", ""}}, "text", ""},
	{"replace_text", {{"text", "abc"}, {"text", "x"}, {"text", "y"}}, "text", "abc"},

	{"split_text", {{"text", "a,b,c"}, {"text", ","}, {"int4", "1"}}, "text", "a"},
	{"split_text", {{"text", "a,b,c"}, {"text", ","}, {"int4", "2"}}, "text", "b"},
	{"split_text", {{"text", "a,b,c"}, {"text", ","}, {"int4", "3"}}, "text", "c"},
	{"split_text", {{"text", "a,b,c"}, {"text", ","}, {"int4", "4"}}, "text", ""},
	{"split_text", {{"text", "a,b,c"}, {"text", ","}, {"int4", "0"}}, "text",
	 "ERROR 22023: field position must be greater than zero"},
	{"split_text", {{"text", "abc"}, {"text", ","}, {"int4", "1"}}, "text", "abc"},
	{"split_text", {{"text", "abc"}, {"text", ","}, {"int4", "2"}}, "text", ""},
	{"split_text", {{"text", "abc"}, {"text", ""}, {"int4", "1"}}, "text", "abc"},
	{"split_text", {{"text", "abc"}, {"text", ""}, {"int4", "2"}}, "text", ""},
	{"split_text", {{"text", ""}, {"text", ","}, {"int4", "1"}}, "text", ""},
	{"split_text", {{"text", "a<>b<><>c"}, {"text", "<>"}, {"int4", "3"}}, "text", ""},
	{"split_text", {{"text", "a<>b<><>c"}, {"text", "<>"}, {"int4", "4"}}, "text", "c"},
	{"split_text", {{"text", "a,b,"}, {"text", ","}, {"int4", "3"}}, "text", ""},

	{"text_left", {{"text", "abc"}, {"int4", "2"}}, "text", "ab"},
	{"text_left", {{"text", "abc"}, {"int4", "5"}}, "text", "abc"},
	{"text_left", {{"text", "abc"}, {"int4", "0"}}, "text", ""},
	{"text_left", {{"text", "abc"}, {"int4", "-1"}}, "text", "ab"},
	{"text_left", {{"text", "abc"}, {"int4", "-5"}}, "text", ""},
	{"text_left", {{"text", "abc"}, {"int4", "-2147483648"}}, "text", ""},
	{"text_right", {{"text", "abc"}, {"int4", "2"}}, "text", "bc"},
	{"text_right", {{"text", "abc"}, {"int4", "5"}}, "text", "abc"},
	{"text_right", {{"text", "abc"}, {"int4", "0"}}, "text", ""},
	{"text_right", {{"text", "abc"}, {"int4", "-1"}}, "text", "bc"},
	{"text_right", {{"text", "abc"}, {"int4", "-5"}}, "text", ""},
	{"text_right", {{"text", "abc"}, {"int4", "-2147483648"}}, "text", ""},
	{"text_right", {{"text", "abc"}, {"int4", "2147483647"}}, "text", "abc"},

	{"text_reverse", {{"text", "abc"}}, "text", "cba"},
	{"text_reverse", {{"text", ""}}, "text", ""},
};

// Runs the ASCII table under two encodings, then cases where the two bytes c3 a9 count as two
// characters. The string h c3 a9 l l o has six characters here, so "l" is found at 4 where UTF-8
// would give 3, and reversing swaps the two bytes, which would break a UTF-8 character.
TEST_F(StringSearchTest, SingleByte)
{
	// No encoding is set for this pass: it uses the one the fixture starts with and TearDown
	// restores.
	run_cases(kAsciiCases);
	SetDatabaseEncoding(VQ_LATIN1);
	run_cases(kAsciiCases);
	/* in a single-byte encoding every byte is a character */
	run_cases({
		{"text_substr", {{"text", "h\xc3\xa9llo"}, {"int4", "2"}, {"int4", "2"}}, "text", "\xc3\xa9"},
		{"textpos", {{"text", "h\xc3\xa9llo"}, {"text", "l"}}, "int4", "4"},
		{"text_reverse", {{"text", "a\xc3\xa9"}}, "text", "\xa9\xc3" "a"},
	});
}

// Positions and lengths must count characters, not bytes, in arguments as well as in results. The
// expected strings would be cut inside a character if a routine mixed the two units.
TEST_F(StringSearchTest, Utf8CountsCharacters)
{
	SetDatabaseEncoding(VQ_UTF8);
	// ASCII strings have one byte per character in UTF-8 as well, so the same table must give the
	// same answers although the encoding is now multibyte.
	run_cases(kAsciiCases);

	// Five characters in eight bytes: the characters start at byte offsets 0, 1, 3, 4 and 7. From
	// the second character on, each position differs from what a count that took bytes for
	// characters would give, except at the "l", where widths must be added up.
	const char *word = "h\xc3\xa9l\xe2\x82\xaco";	/* h é l € o */

	// Some results worked out: start 0 with length 3 ends before position 3, so only characters 1
	// and 2 remain, "h\xc3\xa9". A left of -3 keeps 5 - 3 = 2 characters, and a right of -2 drops
	// the first two and keeps three.
	run_cases({
		{"text_substr", {{"text", word}, {"int4", "2"}, {"int4", "3"}}, "text",
		 "\xc3\xa9l\xe2\x82\xac"},
		{"text_substr", {{"text", word}, {"int4", "0"}, {"int4", "3"}}, "text", "h\xc3\xa9"},
		{"text_substr", {{"text", word}, {"int4", "4"}, {"int4", "2147483647"}}, "text",
		 "\xe2\x82\xaco"},
		{"text_substr_no_len", {{"text", word}, {"int4", "3"}}, "text", "l\xe2\x82\xaco"},
		{"text_substr_no_len", {{"text", word}, {"int4", "6"}}, "text", ""},
		{"textoverlay", {{"text", word}, {"text", "\xc3\xa8"}, {"int4", "2"}, {"int4", "2"}}, "text",
		 "h\xc3\xa8\xe2\x82\xaco"},
		{"textoverlay_no_len", {{"text", word}, {"text", "\xc3\xa8\xc3\xa8"}, {"int4", "2"}}, "text",
		 "h\xc3\xa8\xc3\xa8\xe2\x82\xaco"},
		{"textpos", {{"text", word}, {"text", "l"}}, "int4", "3"},
		{"textpos", {{"text", word}, {"text", "\xe2\x82\xac" "o"}}, "int4", "4"},
		/* a character that shares its lead byte is no match */
		{"textpos", {{"text", "\xc3\xa8\xc3\xa9"}, {"text", "\xc3\xa9"}}, "int4", "2"},
		{"replace_text", {{"text", "\xc3\xa9" "a\xc3\xa9"}, {"text", "\xc3\xa9"}, {"text", "e"}},
		 "text", "eae"},
		{"replace_text", {{"text", word}, {"text", "l\xe2\x82\xac"}, {"text", "LL"}}, "text",
		 "h\xc3\xa9LLo"},
		{"split_text", {{"text", "\xc3\xa9\xe2\x82\xac\xc3\xa8\xe2\x82\xac"}, {"text", "\xe2\x82\xac"},
		  {"int4", "2"}}, "text", "\xc3\xa8"},
		{"split_text", {{"text", "\xc3\xa9\xe2\x82\xac\xc3\xa8"}, {"text", "\xe2\x82\xac"},
		  {"int4", "2"}}, "text", "\xc3\xa8"},
		{"text_left", {{"text", word}, {"int4", "2"}}, "text", "h\xc3\xa9"},
		{"text_left", {{"text", word}, {"int4", "-3"}}, "text", "h\xc3\xa9"},
		{"text_right", {{"text", word}, {"int4", "2"}}, "text", "\xe2\x82\xaco"},
		{"text_right", {{"text", word}, {"int4", "-2"}}, "text", "l\xe2\x82\xaco"},
		{"text_reverse", {{"text", word}}, "text", "o\xe2\x82\xacl\xc3\xa9h"},
	});
}

/* The search gives what a plain scan gives, over short and long haystacks. */
TEST_F(StringSearchTest, SearchAgreesWithPlainScan)
{
	// The fixed seed makes a failure repeatable. One generator serves all the alphabets in turn,
	// so changing the number of rounds, the order of the draws or the order of the checks changes
	// the strings of everything that follows.
	std::mt19937 rng(20261228);

	// Each string is built twice, as letter indexes and as bytes. The scan compares indexes and so
	// yields character positions without knowing the encoding. This holds only if each alphabet
	// entry is exactly one character in the encoding set at the time of the call.
	auto check = [&](const std::vector<std::string> &alphabet) {
		for (int round = 0; round < 400; round++)
		{
			// From 0 to 4999 characters, so an empty haystack can occur.
			int			hchars = static_cast<int>(rng() % 5000);
			// From 1 to 6 characters. The needle is never empty; the textpos cases in the table
			// cover that.
			int			nchars = 1 + static_cast<int>(rng() % 6);
			std::vector<int> hs, nd;
			std::string hbytes, nbytes;

			/* few letters so that needles occur; long haystacks take the big skip tables */
			for (int i = 0; i < hchars; i++)
				hs.push_back(static_cast<int>(rng() % alphabet.size()));
			for (int i = 0; i < nchars; i++)
				nd.push_back(static_cast<int>(rng() % alphabet.size()));
			for (int c : hs)
				hbytes += alphabet[c];
			for (int c : nd)
				nbytes += alphabet[c];

			SubstringSearch state;
			// cstring_to_text stops at the first zero byte, so no alphabet may contain one, or the
			// text would be shorter than the index list.
			text	   *h = cstring_to_text(hbytes.c_str());
			text	   *n = cstring_to_text(nbytes.c_str());
			// Ranges from 1 to hchars + 2, so starts just past the end are tried as well; for
			// those the answer is 0.
			int			start = 1 + static_cast<int>(rng() % (hchars + 2));

			substring_search_init(h, n, &state);

			/* expected: first character index >= start - 1 where the needle starts */
			int			expected = 0;

			// The bound on i keeps std::equal inside the haystack. For haystack "abcab", needle
			// "ab" and start 2, i runs 1, 2, 3 and matches at 3, giving 4. Positions count from 1,
			// which leaves 0 free to mean not found.
			for (int i = start - 1; i + nchars <= hchars && expected == 0; i++)
				if (std::equal(nd.begin(), nd.end(), hs.begin() + i))
					expected = i + 1;
			// A failed ASSERT returns from the lambda only: the remaining rounds of this alphabet
			// are skipped, but the other alphabets still run.
			ASSERT_EQ(substring_search_next(start, &state), expected)
				<< "haystack " << hchars << " needle " << nbytes << " start " << start;
			substring_search_free(&state);
		}
	};

	check({"a", "b", "c"});
	// Bytes above 0x7f are negative where char is signed, so this catches a table lookup that uses
	// them as an index unconverted. They are not valid UTF-8, so this check has to come before the
	// switch of encoding.
	check({"a", "b", "\xff", "\x80"});
	SetDatabaseEncoding(VQ_UTF8);
	// Letters of one, two and three bytes make byte offsets drift away from character positions,
	// and the two that share the lead byte c3 give partial matches that must be rejected.
	check({"a", "\xc3\xa9", "\xc3\xa8", "\xe2\x82\xac"});
}

// Takes slices at the start, middle and end of compressed values, first with one byte per
// character and then in UTF-8, where the byte range of a slice is not known from its character
// range.
TEST_F(StringSearchTest, CompressedValues)
{
	auto compressed = [](const std::string &s) {
		LzCompressedHeader *lz = static_cast<LzCompressedHeader *>(palloc(s.size() + 12));

		// A false result would mean the buffer holds no usable compressed value. EXPECT is used
		// since ASSERT needs a function returning void, and this lambda returns a Datum.
		EXPECT_TRUE(vqlz_compress(s.data(), static_cast<int32>(s.size()), lz,
								  VQLZ_strategy_always));
		return PointerGetDatum(lz);
	};
	// With given false the count is not used and the slice runs to the end, so the callers pass 0
	// for it.
	auto substr = [](Datum v, int32 start, int32 count, bool given) {
		text	   *t = text_substring_at(v, start, count, given);

		// The bytes of a text have no terminator, so the length must come from its header.
		return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
	};
	std::string ascii;

	// 3000 characters in repeats of ten, so position 10k + 1 is an "a".
	for (int i = 0; i < 300; i++)
		ascii += "abcdefghij";
	Datum		a = compressed(ascii);

	EXPECT_EQ(substr(a, 11, 3, true), "abc");
	// 2991 starts the last repeat; 20 characters are asked for but only ten are left.
	EXPECT_EQ(substr(a, 2991, 20, true), "abcdefghij");
	EXPECT_EQ(substr(a, 2995, 0, false), "efghij");
	// 2 + 2147483647 does not fit in int32, and must mean to the end rather than fail or give an
	// empty string.
	EXPECT_EQ(substr(a, 2, 2147483647, true), ascii.substr(1));

	SetDatabaseEncoding(VQ_UTF8);
	std::string wide;

	// Each repeat is three characters in six bytes, so the value has 3000 characters in 6000
	// bytes.
	for (int i = 0; i < 1000; i++)
		wide += "\xc3\xa9\xe2\x82\xac" "a";
	Datum		w = compressed(wide);

	// Character 4 opens the second repeat, at byte offset 6.
	EXPECT_EQ(substr(w, 4, 3, true), "\xc3\xa9\xe2\x82\xac" "a");
	// The last repeat is characters 2998 to 3000, so only two of the five requested remain.
	EXPECT_EQ(substr(w, 2999, 5, true), "\xe2\x82\xac" "a");
	EXPECT_EQ(substr(w, 2998, 0, false), "\xc3\xa9\xe2\x82\xac" "a");
	EXPECT_EQ(substr(w, 1, 2147483647, true), wide);
	// One past the last character. Counted in bytes, 3001 would fall in the middle of the value
	// and the result would not be empty.
	EXPECT_EQ(substr(w, 3001, 5, true), "");
}

}							/* namespace */
