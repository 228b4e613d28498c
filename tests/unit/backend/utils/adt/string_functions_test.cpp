/*
 * string_functions_test.cpp
 *	  The character-wise string functions by registered name: padding,
 *	  trimming, translate, ascii, chr, repeat and the case functions, in
 *	  single-byte and multibyte database encodings, with their refusals.
 */
#include "vq_test_cluster.h"
#include "array_test_support.h"

#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"

namespace
{

/* A fixture that puts the database encoding back to SQL_ASCII after each test. */
class StringFunctionsTest : public VqCatalogContextTest
{
protected:
	// GoogleTest runs this even when a fatal assertion has ended the test body early, so the
	// encoding is restored after a failure in the round-trip loop as well.
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqCatalogContextTest::TearDown();
	}
};

TEST_F(StringFunctionsTest, Padding)
{
	// The length is the final width. For lpad of "hi" to 5, three characters of fill are needed
	// and "xy" is repeated from its start, giving xyx. Input that is too long loses its right end
	// in both functions, even when the fill is empty. An empty fill cannot lengthen anything, and
	// a negative length acts like zero.
	const std::vector<CallCase> cases = {
		{"lpad", {{"text", "hi"}, {"int4", "5"}, {"text", "xy"}}, "text", "xyxhi"},
		{"rpad", {{"text", "hi"}, {"int4", "5"}, {"text", "xy"}}, "text", "hixyx"},
		{"lpad", {{"text", "hello"}, {"int4", "3"}, {"text", "xy"}}, "text", "hel"},
		{"rpad", {{"text", "hello"}, {"int4", "3"}, {"text", "xy"}}, "text", "hel"},
		{"lpad", {{"text", "hello"}, {"int4", "3"}, {"text", ""}}, "text", "hel"},
		{"rpad", {{"text", "hi"}, {"int4", "5"}, {"text", ""}}, "text", "hi"},
		{"lpad", {{"text", "hi"}, {"int4", "-1"}, {"text", "xy"}}, "text", ""},
		{"lpad", {{"text", ""}, {"int4", "3"}, {"text", "ab"}}, "text", "aba"},
		{"rpad", {{"text", "hi"}, {"int4", "2"}, {"text", "xy"}}, "text", "hi"},
	};

	run_cases(cases);
	// The table is pure ASCII, so the same results must hold in both encodings. The multibyte
	// cases have to follow this switch, because their widths count characters. In the last
	// refusal, 536870912 times four is 2147483648, one more than a signed 32-bit integer can hold.
	SetDatabaseEncoding(VQ_UTF8);
	run_cases(cases);
	/* characters, not bytes: two 2-byte characters padded to 4 take 6 bytes */
	run_cases({
		{"lpad", {{"text", "\xc3\xa9\xc3\xa8"}, {"int4", "4"}, {"text", "x"}}, "text",
		 "xx\xc3\xa9\xc3\xa8"},
		{"rpad", {{"text", "ab"}, {"int4", "5"}, {"text", "\xe2\x82\xac"}}, "text",
		 "ab\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
		{"lpad", {{"text", "\xc3\xa9\xc3\xa8\xc3\xa0"}, {"int4", "2"}, {"text", "x"}}, "text",
		 "\xc3\xa9\xc3\xa8"},
		/* four bytes a character times the length does not fit a size */
		{"lpad", {{"text", "a"}, {"int4", "2147483647"}, {"text", "x"}}, "text",
		 "ERROR 54000: requested length too large"},
		{"rpad", {{"text", "a"}, {"int4", "536870912"}, {"text", "x"}}, "text",
		 "ERROR 54000: requested length too large"},
	});
}

TEST_F(StringFunctionsTest, Trimming)
{
	// The second argument is a set of characters, not a prefix or suffix. With the set "xy", ltrim
	// of "xyxzyx" removes x, y and x and stops at z. An empty set removes nothing. The
	// one-argument forms strip spaces but not tabs, so "ab\t  " keeps its tab.
	const std::vector<CallCase> cases = {
		{"btrim", {{"text", "xxhixx"}, {"text", "x"}}, "text", "hi"},
		{"ltrim", {{"text", "xyxzyx"}, {"text", "xy"}}, "text", "zyx"},
		{"rtrim", {{"text", "xyxzyx"}, {"text", "xy"}}, "text", "xyxz"},
		{"btrim", {{"text", "xxxx"}, {"text", "x"}}, "text", ""},
		{"btrim", {{"text", "hi"}, {"text", ""}}, "text", "hi"},
		{"ltrim", {{"text", ""}, {"text", "x"}}, "text", ""},
		{"btrim1", {{"text", "  a b  "}}, "text", "a b"},
		{"ltrim1", {{"text", "  a  "}}, "text", "a  "},
		{"rtrim1", {{"text", "ab\t  "}}, "text", "ab\t"},
		{"rtrim1", {{"text", "ab"}}, "text", "ab"},
	};

	run_cases(cases);
	SetDatabaseEncoding(VQ_UTF8);
	run_cases(cases);
	/* a set character matches only a whole character with the same bytes */
	run_cases({
		{"btrim", {{"text", "\xc3\xa9" "a\xc3\xa9"}, {"text", "\xc3\xa9"}}, "text", "a"},
		{"btrim", {{"text", "\xc3\xa8" "a\xc3\xa8"}, {"text", "\xc3\xa9"}}, "text",
		 "\xc3\xa8" "a\xc3\xa8"},
		{"ltrim", {{"text", "\xe2\x82\xac\xc3\xa9\xe2\x82\xac" "b"}, {"text", "\xc3\xa9\xe2\x82\xac"}},
		 "text", "b"},
		{"rtrim", {{"text", "b\xc3\xa9\xc3\xa9"}, {"text", "\xc3\xa9"}}, "text", "b"},
	});
	/* the same bytes in a single-byte encoding are trimmed byte by byte */
	SetDatabaseEncoding(VQ_LATIN1);
	// The set is now the two separate bytes c3 and a9. The leading c3 is removed and a8 stops the
	// scan; at the other end a8 is not in the set, so nothing goes. In UTF-8 the same input came
	// back unchanged.
	run_cases({
		{"btrim", {{"text", "\xc3\xa8" "a\xc3\xa8"}, {"text", "\xc3\xa9"}}, "text", "\xa8" "a\xc3\xa8"},
	});
}

TEST_F(StringFunctionsTest, ByteaTrim)
{
	// Builds the arguments from explicit lengths, because the values may contain zero bytes. Text
	// and bytea share the same variable-length layout, so a text datum can be passed where bytea
	// is expected.
	auto trim = [](const std::string &s, const std::string &set) {
		Datum		r = OidFunctionCall2(builtin_oid("byteatrim"),
										 PointerGetDatum(cstring_to_text_with_len(s.data(), static_cast<int>(s.size()))),
										 PointerGetDatum(cstring_to_text_with_len(set.data(), static_cast<int>(set.size()))));
		bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(r));

		// The length comes from the value's header; reading up to a terminator would cut the
		// result at the first zero byte.
		return std::string(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
	};

	// The explicit length 6 is required: constructing the string from the literal alone would stop
	// at the leading zero byte and give an empty value.
	EXPECT_EQ(trim(std::string("\0\1hi\1\0", 6), std::string("\0\1", 2)), "hi");
	EXPECT_EQ(trim("xxhix", "x"), "hi");
	EXPECT_EQ(trim("xxxx", "x"), "");
	EXPECT_EQ(trim("hi", ""), "hi");
	EXPECT_EQ(trim("", "x"), "");
}

TEST_F(StringFunctionsTest, Translate)
{
	// Characters are mapped by position, and a from character with no counterpart is deleted. In
	// the first case 1 becomes a, 4 becomes x and 3 has no partner, so 12345 turns into a2x5.
	const std::vector<CallCase> cases = {
		{"translate", {{"text", "12345"}, {"text", "143"}, {"text", "ax"}}, "text", "a2x5"},
		/* the first occurrence of a repeated from character decides */
		{"translate", {{"text", "aaa"}, {"text", "aa"}, {"text", "xy"}}, "text", "xxx"},
		{"translate", {{"text", "abc"}, {"text", ""}, {"text", "xyz"}}, "text", "abc"},
		{"translate", {{"text", "abc"}, {"text", "abc"}, {"text", ""}}, "text", ""},
		{"translate", {{"text", ""}, {"text", "a"}, {"text", "b"}}, "text", ""},
	};

	run_cases(cases);
	SetDatabaseEncoding(VQ_UTF8);
	run_cases(cases);
	// Replacing a two-byte character by a three-byte one makes the result longer than the input,
	// so its size cannot be taken from the input's byte length. In the second case the euro sign
	// is second in the from list, has no partner and is dropped.
	run_cases({
		{"translate", {{"text", "a\xc3\xa9" "b\xc3\xa9"}, {"text", "\xc3\xa9"}, {"text", "\xe2\x82\xac"}},
		 "text", "a\xe2\x82\xac" "b\xe2\x82\xac"},
		{"translate", {{"text", "\xe2\x82\xac" "x"}, {"text", "x\xe2\x82\xac"}, {"text", "y"}}, "text",
		 "y"},
		/* a character sharing a lead byte is not the same character */
		{"translate", {{"text", "\xc3\xa8"}, {"text", "\xc3\xa9"}, {"text", "z"}}, "text", "\xc3\xa8"},
	});
}

TEST_F(StringFunctionsTest, AsciiAndChr)
{
	// These cases hold in each of the three encodings they are run in below. The empty string
	// gives 0, but chr refuses 0, so that value does not convert back.
	const std::vector<CallCase> byte_cases = {
		{"ascii", {{"text", ""}}, "int4", "0"},
		{"ascii", {{"text", "Abc"}}, "int4", "65"},
		{"chr", {{"int4", "65"}}, "text", "A"},
		{"chr", {{"int4", "0"}}, "text", "ERROR 54000: null character not permitted"},
	};

	run_cases(byte_cases);
	SetDatabaseEncoding(VQ_LATIN1);
	run_cases(byte_cases);
	// In a single-byte encoding the code is the byte itself, so 255 is the last one accepted.
	// Negative codes get the same message as codes that are too large.
	run_cases({
		{"ascii", {{"text", "\xe9"}}, "int4", "233"},
		{"chr", {{"int4", "255"}}, "text", "\xff"},
		{"chr", {{"int4", "256"}}, "text", "ERROR 54000: requested character too large for encoding: 256"},
		{"chr", {{"int4", "-1"}}, "text", "ERROR 54000: requested character too large for encoding: -1"},
	});

	SetDatabaseEncoding(VQ_UTF8);
	run_cases(byte_cases);
	// The chr codes sit on both sides of each change in UTF-8 length: 127 and 128, 2047 and 2048,
	// 65535 and 65536. 55295 and 57344 are the neighbours of the surrogate range, whose two ends
	// are refused with a different message from codes past 1114111. Decoding e2 82 ac gives 8192 +
	// 128 + 44 = 8364.
	run_cases({
		{"ascii", {{"text", "\xe2\x82\xac"}}, "int4", "8364"},
		{"ascii", {{"text", "\xc3\xa9z"}}, "int4", "233"},
		{"ascii", {{"text", "\xf0\x9d\x84\x9e"}}, "int4", "119070"},
		{"chr", {{"int4", "127"}}, "text", "\x7f"},
		{"chr", {{"int4", "128"}}, "text", "\xc2\x80"},
		{"chr", {{"int4", "2047"}}, "text", "\xdf\xbf"},
		{"chr", {{"int4", "2048"}}, "text", "\xe0\xa0\x80"},
		{"chr", {{"int4", "8364"}}, "text", "\xe2\x82\xac"},
		{"chr", {{"int4", "55295"}}, "text", "\xed\x9f\xbf"},
		{"chr", {{"int4", "57344"}}, "text", "\xee\x80\x80"},
		{"chr", {{"int4", "65535"}}, "text", "\xef\xbf\xbf"},
		{"chr", {{"int4", "65536"}}, "text", "\xf0\x90\x80\x80"},
		{"chr", {{"int4", "1114111"}}, "text", "\xf4\x8f\xbf\xbf"},
		/* nothing past the last code point and no surrogate: no bytes the UTF-8 check refuses */
		{"chr", {{"int4", "1114112"}}, "text",
		 "ERROR 54000: requested character too large for encoding: 1114112"},
		{"chr", {{"int4", "2097152"}}, "text",
		 "ERROR 54000: requested character too large for encoding: 2097152"},
		{"chr", {{"int4", "-1"}}, "text", "ERROR 54000: requested character too large for encoding: -1"},
		{"chr", {{"int4", "55296"}}, "text",
		 "ERROR 54000: requested character not valid for encoding: 55296"},
		{"chr", {{"int4", "57343"}}, "text",
		 "ERROR 54000: requested character not valid for encoding: 57343"},
	});

	/* every code chr accepts reads back through ascii and the encoding's check */
	for (int code = 1; code <= 0x10FFFF; code += 97)
	{
		// Surrogates are skipped because chr raises an error for them. The loop starts at 1 since
		// 0 is refused too, and the step of 97 samples the range instead of visiting every code.
		if (code >= 0xD800 && code <= 0xDFFF)
			continue;

		text	   *t = reinterpret_cast<text *>(DatumGetPointer(
			OidFunctionCall1(builtin_oid("chr"), Int32GetDatum(code))));

		// The bytes are validated before ascii decodes them. The fatal assertion stops at the
		// first bad code, which the message names.
		ASSERT_TRUE(vq_verifymbstr(VARDATA_ANY(t), static_cast<int>(VARSIZE_ANY_EXHDR(t)), true))
			<< code;
		ASSERT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("ascii"), PointerGetDatum(t))), code);
	}

	/* other multibyte encodings: one byte of ASCII only */
	SetDatabaseEncoding(VQ_EUC_JP);
	// ascii looks at the first character alone, so a leading a is accepted although a multibyte
	// character follows it.
	run_cases({
		{"ascii", {{"text", "\xa4\xa2"}}, "int4", "ERROR 54000: requested character too large"},
		{"ascii", {{"text", "a\xa4\xa2"}}, "int4", "97"},
		{"chr", {{"int4", "127"}}, "text", "\x7f"},
		{"chr", {{"int4", "128"}}, "text", "ERROR 54000: requested character too large for encoding: 128"},
	});
}

TEST_F(StringFunctionsTest, Repeat)
{
	// A count of zero or less gives an empty string, and empty input stays empty at the largest
	// count. The refusals overflow in different ways: "a" times 2147483647 fits until the header
	// is added, while "abcd" times 1073741824 is 2 to the 32nd, which would wrap to zero in 32
	// bits and look like a tiny request. The allocator case below asks for 1073741824 bytes plus a
	// 4-byte header, hence 1073741828 in its message.
	run_cases({
		{"repeat", {{"text", "ab"}, {"int4", "3"}}, "text", "ababab"},
		{"repeat", {{"text", "ab"}, {"int4", "1"}}, "text", "ab"},
		{"repeat", {{"text", "ab"}, {"int4", "0"}}, "text", ""},
		{"repeat", {{"text", "ab"}, {"int4", "-5"}}, "text", ""},
		{"repeat", {{"text", ""}, {"int4", "2147483647"}}, "text", ""},
		/* the product and the header addition are refused before they could wrap */
		{"repeat", {{"text", "ab"}, {"int4", "2147483647"}}, "text",
		 "ERROR 54000: requested length too large"},
		{"repeat", {{"text", "a"}, {"int4", "2147483647"}}, "text",
		 "ERROR 54000: requested length too large"},
		{"repeat", {{"text", "abcd"}, {"int4", "1073741824"}}, "text",
		 "ERROR 54000: requested length too large"},
	});
	/* a size that fits is left to the allocator's limit */
	EXPECT_EQ(call_text("repeat", {{"text", "a"}, {"int4", "1073741824"}}, "text"),
			  "ERROR XX000: invalid memory alloc request size 1073741828");
}

TEST_F(StringFunctionsTest, CaseFunctionsUnderC)
{
	SetDatabaseEncoding(VQ_UTF8);
	// Passes the C collation explicitly, so the results do not depend on a default locale.
	auto call = [](Oid fn, const char *s) {
		return call_typed(fn, {{type_oid::text, s}}, type_oid::text, collation_oid::C);
	};

	/* a C ctype changes ASCII letters only */
	EXPECT_EQ(call(fn_oid::lower, "\xc3\x89" "COLE"), "\xc3\x89" "cole");
	EXPECT_EQ(call(fn_oid::upper, "\xc3\xa9" "cole"), "\xc3\xa9" "COLE");
	// The rest of each word is lowered, so wORLD becomes World. A digit counts as part of a word,
	// which keeps the n of 2nd small, while the hyphen ends the word and place gets a capital.
	EXPECT_EQ(call(fn_oid::initcap, "hello wORLD 2nd-place"), "Hello World 2nd-Place");
	EXPECT_EQ(call(fn_oid::initcap, ""), "");
	EXPECT_EQ(call(fn_oid::upper, nullptr), "NULL");
}

}							/* namespace */
