/*
 * bytea_test.cpp
 *	  Binary strings: the text input and both output forms, the binary
 *	  encodings of encode() and decode(), the comparisons, the functions
 *	  over bytes, and the concatenating aggregate driven row by row.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <string>

#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "utils/builtins.h"
#include "utils/encode.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/typcache.h"
#include "utils/vq_lzcompress.h"
#include "vq_agg_call_context.h"

namespace
{

// Checks the bytea routines in three ways: as text cases through run_cases, as datums through
// call_builtin, and, for the aggregate, through hand-built call frames. The output form is the
// global bytea_output, which the fixture sets to hex before a test and restores after it, so
// expected values read as \x followed by digits unless a test changes the setting. bytea_of and
// bytes_of convert between C++ strings and bytea by length, which keeps zero bytes intact. The
// derived aggregate fixture carries the state datum and its null flag from one transition call to
// the next and then to the final function.
class ByteaTest : public VqCatalogContextTest
{
protected:
	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		// Saved before it is overwritten, so that TearDown can give the old value back to later
		// tests.
		saved_output_ = bytea_output;
		bytea_output = 1;
	}
	void TearDown() override
	{
		// Runs even when an assertion ended the test early, so a test may leave bytea_output at
		// any value, as InputAndOutput does with 7.
		bytea_output = saved_output_;
		VqCatalogContextTest::TearDown();
	}

	/* The bytes of a bytea value as a string. */
	static std::string bytes_of(Datum d)
	{
		// The _ANY macros accept a 1-byte or a 4-byte header but do not decompress, so a
		// compressed value must first pass through a routine that expands it.
		bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(d));

		return std::string(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b));
	}

	static bytea *bytea_of(const std::string &s)
	{
		// Text and bytea share one layout, a length header followed by bytes, so the text
		// constructor serves here. It takes the length explicitly and does not stop at a zero
		// byte.
		return reinterpret_cast<bytea *>(cstring_to_text_with_len(s.data(),
																  static_cast<int>(s.size())));
	}

	int			saved_output_ = 1;
};

TEST_F(ByteaTest, InputAndOutput)
{
	// A lower-case \x selects hex, where white space may stand between pairs of digits but not
	// inside one: "41 4A" is read, "4 1" is refused. Other input is in escape form, where a
	// backslash needs a second backslash or three octal digits up to 377. So \X41 fails as a bad
	// escape, \37 is a digit short, and \400 would be 256, one more than a byte holds.
	run_cases({
		{"byteain", {{"cstring", "\\x"}}, "bytea", "\\x"},
		{"byteain", {{"cstring", "\\x4142"}}, "bytea", "\\x4142"},
		{"byteain", {{"cstring", "\\x 41 4A\t6b\n"}}, "bytea", "\\x414a6b"},
		{"byteain", {{"cstring", "\\x414"}}, "bytea",
		 "ERROR 22023: invalid hexadecimal data: odd number of digits"},
		{"byteain", {{"cstring", "\\x4 1"}}, "bytea", "ERROR 22023: invalid hexadecimal digit: \" \""},
		{"byteain", {{"cstring", "\\x4g"}}, "bytea", "ERROR 22023: invalid hexadecimal digit: \"g\""},
		{"byteain", {{"cstring", "\\X41"}}, "bytea", "ERROR 22P02: invalid input syntax for type bytea"},
		{"byteain", {{"cstring", "a\\\\b"}}, "bytea", "\\x615c62"},
		{"byteain", {{"cstring", "a\\b"}}, "bytea", "ERROR 22P02: invalid input syntax for type bytea"},
		{"byteain", {{"cstring", "\\400"}}, "bytea", "ERROR 22P02: invalid input syntax for type bytea"},
		{"byteain", {{"cstring", "\\377"}}, "bytea", "\\xff"},
		{"byteain", {{"cstring", "\\37"}}, "bytea", "ERROR 22P02: invalid input syntax for type bytea"},
		{"byteain", {{"cstring", "ab\\"}}, "bytea", "ERROR 22P02: invalid input syntax for type bytea"},
		{"byteain", {{"cstring", "\\001\\\\x\xe9"}}, "bytea", "\\x015c78e9"},
		{"byteain", {{"cstring", ""}}, "bytea", "\\x"},
	});

	/* the escape output: backslashes doubled, the unprintable bytes in octal */
	bytea_output = 0;
	// The input is still hex; the setting changes the output alone. Byte 1f is 31, octal 037, and
	// 7f is octal 177, while 20 and 7e are the first and last printable characters and stay as
	// they are.
	run_cases({
		{"byteain", {{"cstring", "\\x005c417f"}}, "bytea", "\\000\\\\A\\177"},
		{"byteain", {{"cstring", "\\x1f207e80ff"}}, "bytea", "\\037 ~\\200\\377"},
		{"byteain", {{"cstring", "\\x"}}, "bytea", ""},
	});

	// Neither form has the number 7. Reading does not look at the setting, so the error comes from
	// the output step.
	bytea_output = 7;
	EXPECT_EQ(call_text("byteain", {{"cstring", "\\x41"}}, "bytea"),
			  "ERROR XX000: unrecognized bytea_output setting: 7");
}

TEST_F(ByteaTest, Encodings)
{
	// Encoding names ignore case. The escape encoding differs from the escape output above: 01 and
	// 7f pass unchanged, and zero, high bytes and the backslash are rewritten. In base64 the bytes
	// 00 ff 5c split into the six-bit numbers 0, 15, 61 and 28, which give AP9c. When decoding
	// base64, "=" may first appear as the third or fourth character of a group, and a group must
	// be complete. Once padding has been seen it applies to later groups too: QUJD after QQ== adds
	// one byte instead of three.
	run_cases({
		{"binary_encode", {{"bytea", "\\x00ff5c"}, {"text", "hex"}}, "text", "00ff5c"},
		{"binary_encode", {{"bytea", "\\x00ff5c"}, {"text", "escape"}}, "text", "\\000\\377\\\\"},
		{"binary_encode", {{"bytea", "\\x00ff5c"}, {"text", "base64"}}, "text", "AP9c"},
		{"binary_encode", {{"bytea", "\\x00ff5c"}, {"text", "BASE64"}}, "text", "AP9c"},
		{"binary_encode", {{"bytea", "\\x41"}, {"text", "base64"}}, "text", "QQ=="},
		{"binary_encode", {{"bytea", "\\x4142"}, {"text", "base64"}}, "text", "QUI="},
		{"binary_encode", {{"bytea", "\\x"}, {"text", "base64"}}, "text", ""},
		{"binary_encode", {{"bytea", "\\x017f80"}, {"text", "escape"}}, "text", "\x01\x7f\\200"},
		{"binary_encode", {{"bytea", "\\x00"}, {"text", "base32"}}, "text",
		 "ERROR 22023: unrecognized encoding: \"base32\""},

		{"binary_decode", {{"text", "AP9c"}, {"text", "base64"}}, "bytea", "\\x00ff5c"},
		{"binary_decode", {{"text", " 00 FF 5c "}, {"text", "hex"}}, "bytea", "\\x00ff5c"},
		{"binary_decode", {{"text", "\\000\\377\\\\"}, {"text", "Escape"}}, "bytea", "\\x00ff5c"},
		{"binary_decode", {{"text", "abc"}, {"text", "hex"}}, "bytea",
		 "ERROR 22023: invalid hexadecimal data: odd number of digits"},
		{"binary_decode", {{"text", "a b"}, {"text", "hex"}}, "bytea",
		 "ERROR 22023: invalid hexadecimal digit: \" \""},
		{"binary_decode", {{"text", "QQ=="}, {"text", "base64"}}, "bytea", "\\x41"},
		{"binary_decode", {{"text", "QUI="}, {"text", "base64"}}, "bytea", "\\x4142"},
		{"binary_decode", {{"text", " Q\tU\nI\r= "}, {"text", "base64"}}, "bytea", "\\x4142"},
		{"binary_decode", {{"text", "QQ==QUJD"}, {"text", "base64"}}, "bytea", "\\x4141"},
		{"binary_decode", {{"text", "QQ="}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: invalid end sequence"},
		{"binary_decode", {{"text", "QQ"}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: invalid end sequence"},
		{"binary_decode", {{"text", "Q==="}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: unexpected \"=\""},
		{"binary_decode", {{"text", "=AAA"}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: unexpected \"=\""},
		{"binary_decode", {{"text", "QQ-="}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: invalid symbol"},
		{"binary_decode", {{"text", "QQ\x7f="}, {"text", "base64"}}, "bytea",
		 "ERROR 22023: invalid symbol"},
		{"binary_decode", {{"text", "\\"}, {"text", "escape"}}, "bytea",
		 "ERROR 22P02: invalid input syntax for type bytea"},
		{"binary_decode", {{"text", "\\8"}, {"text", "escape"}}, "bytea",
		 "ERROR 22P02: invalid input syntax for type bytea"},
		{"binary_decode", {{"text", "ab\\\\"}, {"text", "escape"}}, "bytea", "\\x61625c"},
		{"binary_decode", {{"text", "41"}, {"text", "rot13"}}, "bytea",
		 "ERROR 22023: unrecognized encoding: \"rot13\""},
	});
}

/* base64 lines hold 76 characters; every 57 input bytes end a line. */
TEST_F(ByteaTest, Base64Lines)
{
	// The sizes lie on and around one and two full lines: 57 bytes make 19 groups of three and so
	// 76 characters.
	for (int n : {1, 56, 57, 58, 114, 115})
	{
		std::string data(static_cast<size_t>(n), '\0');

		for (int i = 0; i < n; i++)
			data[static_cast<size_t>(i)] = static_cast<char>(i * 37 + 11);

		Datum		enc = call_builtin("binary_encode", PointerGetDatum(bytea_of(data)),
									   PointerGetDatum(cstring_to_text("base64")));
		std::string out = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(enc)));
		/* a newline follows each 57 bytes (76 characters), none other */
		size_t		chars = static_cast<size_t>((n + 2) / 3 * 4);
		std::string expected_shape;

		// A full last line also ends in a newline. For 57 bytes the shape is 76 characters, a
		// newline and nothing more; for 58 it is 76, a newline and 4.
		for (int line = 0; line < n / 57; line++)
			expected_shape += std::string(76, 'c') + "\n";
		expected_shape += std::string(chars - static_cast<size_t>(n / 57) * 76, 'c');
		std::string shape = out;

		// Masking the characters leaves the line lengths to compare; the content is checked by
		// decoding below.
		for (char &c : shape)
			if (c != '\n')
				c = 'c';
		EXPECT_EQ(shape, expected_shape) << n;

		// The encoded text goes in with its newlines, so the decoder has to skip them.
		Datum		dec = call_builtin("binary_decode", PointerGetDatum(cstring_to_text(out.c_str())),
									   PointerGetDatum(cstring_to_text("base64")));

		EXPECT_EQ(bytes_of(dec), data) << n;
	}
}

/* Every byte value goes through each encoding and back unchanged. */
TEST_F(ByteaTest, EncodingsRoundTrip)
{
	std::string all;

	// Zero, the backslash and the high bytes are all included, the values that the escape form has
	// to rewrite.
	for (int i = 0; i < 256; i++)
		all += static_cast<char>(i);
	for (const char *name : {"hex", "base64", "escape"})
	{
		Datum		enc = call_builtin("binary_encode", PointerGetDatum(bytea_of(all)),
									   PointerGetDatum(cstring_to_text(name)));
		Datum		dec = call_builtin("binary_decode", enc, PointerGetDatum(cstring_to_text(name)));

		EXPECT_EQ(bytes_of(dec), all) << name;
	}

	/* the text output reads back in both forms */
	for (int form : {0, 1})
	{
		// 0 is the escape form and 1 the hex form. byteain is not told which one it gets; it
		// decides by the leading \x. Escape output cannot be mistaken for hex, because a backslash
		// in the data is doubled.
		bytea_output = form;

		Datum		out = call_builtin("byteaout", PointerGetDatum(bytea_of(all)));

		EXPECT_EQ(bytes_of(call_builtin("byteain", out)), all) << form;
	}
}

TEST_F(ByteaTest, Comparisons)
{
	// The six letters are the expected results of =, <>, <, <=, > and >=, in that order. "ab"
	// against "abc" gives ftttff: unequal, less, less or equal. The pair 80 and 7f shows that
	// bytes compare unsigned; as signed values 80 would be the smaller.
	check_comparisons({
		{"bytea", "bytea", "ab", "bytea", "abc", "ftttff"},
		{"bytea", "bytea", "abc", "bytea", "ab", "ftfftt"},
		{"bytea", "bytea", "", "bytea", "", "tfftft"},
		{"bytea", "bytea", "\\x80", "bytea", "\\x7f", "ftfftt"},
		{"bytea", "bytea", "abd", "bytea", "abc", "ftfftt"},
	});
	run_cases({
		{"byteacmp", {{"bytea", "ab"}, {"bytea", "abc"}}, "int4", "-1"},
		{"byteacmp", {{"bytea", "abc"}, {"bytea", "ab"}}, "int4", "1"},
		{"byteacmp", {{"bytea", "abc"}, {"bytea", "abc"}}, "int4", "0"},
		{"byteacmp", {{"bytea", "\\x00"}, {"bytea", "\\xff"}}, "int4", "-1"},
	});
}

/* The type cache finds bytea's equality operator, comparison and hash. */
TEST_F(ByteaTest, TypeCacheSupport)
{
	TypeCacheRecord *t = lookup_type_cache(type_oid::bytea, TYPECACHE_EQ_OPR_FINFO |
										   TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO);
	// a and a2 hold equal bytes at different addresses, so comparing pointers would not pass. b
	// lacks just the final zero byte, so a comparison that stopped at a zero would call a and b
	// equal.
	Datum		a = PointerGetDatum(bytea_of(std::string("a\0", 2)));
	Datum		a2 = PointerGetDatum(bytea_of(std::string("a\0", 2)));
	Datum		b = PointerGetDatum(bytea_of("a"));

	// These stop the test before a lookup record without a function is called.
	ASSERT_NE(t->eq_opr_finfo.fn_oid, InvalidOid);
	ASSERT_NE(t->cmp_proc_finfo.fn_oid, InvalidOid);
	ASSERT_NE(t->hash_proc_finfo.fn_oid, InvalidOid);
	EXPECT_TRUE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, a2)));
	EXPECT_FALSE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, b)));
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, b, a)), -1);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, a, b)), 1);
	// Equal values must hash alike, or hashed lookups would miss matches that the equality
	// operator accepts.
	EXPECT_EQ(DatumGetUInt32(FunctionCall1(&t->hash_proc_finfo, a)),
			  DatumGetUInt32(FunctionCall1(&t->hash_proc_finfo, a2)));
}

// Substring positions count from 1, and a start before the value uses up length: start 0 with
// length 2 covers positions 0 and 1 and yields "a" alone. Overlay replaces a range: from "abcdef",
// position 2 and length 3 remove "bcd", which leaves aXYef. Without a length the replacement's own
// length is used, and it may run past the end.
TEST_F(ByteaTest, Functions)
{
	// Byte and bit indexes count from 0, and bit 0 is the lowest bit of the first byte. Bit 9 is
	// therefore bit 1 of the second byte, which turns 0000 into 0002. A new byte keeps its low
	// eight bits: 257 is stored as 1. For an empty value the valid range prints as 0..-1.
	run_cases({
		{"byteaoctetlen", {{"bytea", "\\x000102"}}, "int4", "3"},
		{"byteaoctetlen", {{"bytea", ""}}, "int4", "0"},
		{"byteacat", {{"bytea", "ab"}, {"bytea", "\\x00"}}, "bytea", "\\x616200"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "0"}, {"int4", "2"}}, "bytea", "\\x61"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "2"}, {"int4", "1"}}, "bytea", "\\x62"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "1"}, {"int4", "-1"}}, "bytea",
		 "ERROR 22011: negative substring length not allowed"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "-5"}, {"int4", "3"}}, "bytea", "\\x"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "5"}, {"int4", "3"}}, "bytea", "\\x"},
		/* a start and length whose sum passes 32 bits still take the rest */
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "2"}, {"int4", "2147483647"}}, "bytea",
		 "\\x6263"},
		{"bytea_substr", {{"bytea", "abc"}, {"int4", "2147483647"}, {"int4", "2147483647"}},
		 "bytea", "\\x"},
		{"bytea_substr_no_len", {{"bytea", "abc"}, {"int4", "2"}}, "bytea", "\\x6263"},
		{"bytea_substr_no_len", {{"bytea", "abc"}, {"int4", "-3"}}, "bytea", "\\x616263"},
		{"bytea_substr_no_len", {{"bytea", "abc"}, {"int4", "9"}}, "bytea", "\\x"},
		{"byteaoverlay", {{"bytea", "abcdef"}, {"bytea", "XY"}, {"int4", "2"}, {"int4", "3"}},
		 "bytea", "\\x6158596566"},
		{"byteaoverlay_no_len", {{"bytea", "abcdef"}, {"bytea", "XY"}, {"int4", "6"}}, "bytea",
		 "\\x61626364655859"},
		{"byteaoverlay", {{"bytea", "abc"}, {"bytea", "X"}, {"int4", "0"}, {"int4", "1"}},
		 "bytea", "ERROR 22011: negative substring length not allowed"},
		{"byteaoverlay", {{"bytea", "abc"}, {"bytea", "X"}, {"int4", "2"}, {"int4", "2147483647"}},
		 "bytea", "ERROR 22003: integer out of range"},
		{"byteapos", {{"bytea", "abcbc"}, {"bytea", "bc"}}, "int4", "2"},
		{"byteapos", {{"bytea", "abc"}, {"bytea", ""}}, "int4", "1"},
		{"byteapos", {{"bytea", "abc"}, {"bytea", "bd"}}, "int4", "0"},
		{"byteapos", {{"bytea", "ab"}, {"bytea", "abc"}}, "int4", "0"},
		{"byteapos", {{"bytea", "aab"}, {"bytea", "ab"}}, "int4", "2"},
		{"byteaGetByte", {{"bytea", "\\x01ff"}, {"int4", "1"}}, "int4", "255"},
		{"byteaGetByte", {{"bytea", "\\x01ff"}, {"int4", "2"}}, "int4",
		 "ERROR 2202E: index 2 out of valid range, 0..1"},
		{"byteaGetByte", {{"bytea", "\\x01ff"}, {"int4", "-1"}}, "int4",
		 "ERROR 2202E: index -1 out of valid range, 0..1"},
		{"byteaGetBit", {{"bytea", "\\x01"}, {"int4", "0"}}, "int4", "1"},
		{"byteaGetBit", {{"bytea", "\\x01"}, {"int4", "7"}}, "int4", "0"},
		{"byteaGetBit", {{"bytea", "\\x0080"}, {"int4", "15"}}, "int4", "1"},
		{"byteaGetBit", {{"bytea", "\\x01"}, {"int4", "8"}}, "int4",
		 "ERROR 2202E: index 8 out of valid range, 0..7"},
		{"byteaGetBit", {{"bytea", "\\x"}, {"int4", "0"}}, "int4",
		 "ERROR 2202E: index 0 out of valid range, 0..-1"},
		{"byteaSetByte", {{"bytea", "\\x0000"}, {"int4", "1"}, {"int4", "257"}}, "bytea",
		 "\\x0001"},
		{"byteaSetByte", {{"bytea", "\\x0000"}, {"int4", "2"}, {"int4", "1"}}, "bytea",
		 "ERROR 2202E: index 2 out of valid range, 0..1"},
		{"byteaSetBit", {{"bytea", "\\x0000"}, {"int4", "9"}, {"int4", "1"}}, "bytea", "\\x0002"},
		{"byteaSetBit", {{"bytea", "\\xffff"}, {"int4", "0"}, {"int4", "0"}}, "bytea", "\\xfeff"},
		{"byteaSetBit", {{"bytea", "\\x00"}, {"int4", "1"}, {"int4", "2"}}, "bytea",
		 "ERROR 22023: new bit must be 0 or 1"},
		/* the range is checked before the new bit */
		{"byteaSetBit", {{"bytea", "\\x00"}, {"int4", "8"}, {"int4", "2"}}, "bytea",
		 "ERROR 2202E: index 8 out of valid range, 0..7"},
		{"md5_bytea", {{"bytea", ""}}, "text", "d41d8cd98f00b204e9800998ecf8427e"},
		{"md5_bytea", {{"bytea", "abc"}}, "text", "900150983cd24fb0d6963f7d28e17f72"},
	});
}

/* Values in a 1-byte header or compressed, as a stored row may hold them, read like any other. */
TEST_F(ByteaTest, StoredForms)
{
	// One header byte and three data bytes; the length stored in a 1-byte header counts the header
	// itself.
	bytea	   *s = static_cast<bytea *>(palloc(4));

	SET_VARSIZE_1B(s, 4);
	memcpy(reinterpret_cast<char *>(s) + 1, "a\\c", 3);

	// Length 5 reaches past the end, and the result is cut to the two bytes that remain.
	EXPECT_EQ(bytes_of(call_builtin("bytea_substr", PointerGetDatum(s), Int32GetDatum(2),
									Int32GetDatum(5))), "\\c");
	EXPECT_EQ(DatumGetInt32(call_builtin("byteaoctetlen", PointerGetDatum(s))), 3);
	EXPECT_TRUE(DatumGetBool(call_builtin("byteaeq", PointerGetDatum(s),
										  PointerGetDatum(bytea_of("a\\c")))));
	EXPECT_EQ(DatumGetInt32(call_builtin("byteaGetByte", PointerGetDatum(s), Int32GetDatum(1))),
			  '\\');
	EXPECT_EQ(bytes_of(call_builtin("byteaSetByte", PointerGetDatum(s), Int32GetDatum(2),
									Int32GetDatum('x'))), "a\\x");
	// The hex still ends in 63, the letter c, so byteaSetByte above returned a changed copy and
	// left its argument alone.
	EXPECT_EQ(bytes_of(call_builtin("binary_encode", PointerGetDatum(s),
									PointerGetDatum(cstring_to_text("hex")))), "615c63");

	bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(
		call_builtin("byteasend", PointerGetDatum(s))));

	// The sent value carries a full 4-byte header although the argument had the short one.
	EXPECT_FALSE(VARATT_IS_1B(sent));
	EXPECT_EQ(bytes_of(PointerGetDatum(sent)), "a\\c");
	std::string plain = std::string(100, 'x') + "abc";
	LzCompressedHeader *lz = static_cast<LzCompressedHeader *>(palloc(plain.size() + 12));

	// Everything below reads lz as a compressed bytea, so the test cannot go on if compression
	// fails.
	ASSERT_TRUE(vqlz_compress(plain.data(), static_cast<int32>(plain.size()), lz,
							  VQLZ_strategy_always));

	Datum		c = PointerGetDatum(lz);

	// Positions 99 and 100 are the last two x and 101 is the a. Counting within the compressed
	// bytes would give something else.
	EXPECT_EQ(bytes_of(call_builtin("bytea_substr", c, Int32GetDatum(99), Int32GetDatum(3))),
			  "xxa");
	EXPECT_EQ(bytes_of(call_builtin("bytea_substr_no_len", c, Int32GetDatum(102))), "bc");
	EXPECT_EQ(DatumGetInt32(call_builtin("byteaoctetlen", c)), 103);
	EXPECT_TRUE(DatumGetBool(call_builtin("byteaeq", c, PointerGetDatum(bytea_of(plain)))));
	EXPECT_TRUE(DatumGetBool(call_builtin("byteane", c, PointerGetDatum(bytea_of("abc")))));
	// The second byte decides: x is less than y, even though c is far longer.
	EXPECT_EQ(DatumGetInt32(call_builtin("byteacmp", c, PointerGetDatum(bytea_of("xy")))), -1);
	// Bit 816 is the lowest bit of byte 102, the final c. Clearing it turns 63 into 62, which is
	// b.
	EXPECT_EQ(bytes_of(call_builtin("byteaSetBit", c, Int32GetDatum(8 * 102), Int32GetDatum(0))),
			  std::string(100, 'x') + "abb");
	// Positions 2 to 101 are replaced, leaving the first x in front and "bc" behind.
	EXPECT_EQ(bytes_of(call_builtin("byteaoverlay", c, PointerGetDatum(bytea_of("Z")),
									Int32GetDatum(2), Int32GetDatum(100))), "xZbc");
}

TEST_F(ByteaTest, Receive)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, "xy\0z", 4);
	// Reading starts at the cursor, so the x is left out. bytearecv takes the rest of the message
	// and must move the cursor to its end.
	buf.cursor = 1;
	EXPECT_EQ(bytes_of(call_builtin("bytearecv", PointerGetDatum(&buf))), std::string("y\0z", 3));
	EXPECT_EQ(buf.cursor, buf.content_length);
}

class ByteaAggTest : public ByteaTest
{
protected:
	// Builds the call frame by hand because the transition function has to receive null arguments
	// and an aggregate context, and may return null. The returned datum has a meaning just when
	// result_null comes back false.
	Datum call(Oid fn, int nargs, const Datum *args, const bool *nulls, Node *context,
			   bool *result_null)
	{
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		// The lookup record must be filled before the frame that points to it is used.
		fmgr_info(fn, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, nargs, InvalidOid, context, nullptr);
		for (int i = 0; i < nargs; i++)
		{
			frame.arg[i] = args[i];
			frame.argnull[i] = nulls[i];
		}

		Datum		r = FunctionCallInvoke(&frame);

		*result_null = frame.isnull;
		return r;
	}

	/* The aggregate over rows (value, delimiter), a null pointer standing for null; "NULL" for a null result. */
	std::string aggregate(const std::vector<std::pair<const char *, const char *>> &rows)
	{
		Datum		state = 0;
		// The state starts as null, so the first transition call has to create it.
		bool		state_null = true;

		for (const auto &row : rows)
		{
			Datum		args[3] = {state,
				row.first ? PointerGetDatum(bytea_of(row.first)) : Datum(0),
			row.second ? PointerGetDatum(bytea_of(row.second)) : Datum(0)};
			// This is a copy, so writing the new flag to state_null during the call does not
			// change the arguments.
			bool		nulls[3] = {state_null, row.first == nullptr, row.second == nullptr};

			state = call(fn_oid::bytea_string_agg_transfn, 3, args, nulls, agg_node_.node(), &state_null);
		}

		bool		result_null;
		// With no rows the state is still null, and the final function has to turn that into a
		// null result.
		Datum		r = call(fn_oid::bytea_string_agg_finalfn, 1, &state, &state_null, agg_node_.node(),
							 &result_null);

		return result_null ? "NULL" : bytes_of(r);
	}

	// The transition and final calls of a test share this context; it is how the functions
	// recognise that an aggregate is calling them.
	VqAggCallContext agg_node_;
};

TEST_F(ByteaAggTest, OverRows)
{
	// The delimiter of the first value kept is dropped, and a null value is skipped together with
	// its delimiter. That leaves a, then b with its own ";" in front.
	EXPECT_EQ(aggregate({{"a", ","}, {nullptr, "-"}, {"b", ";"}}), "a;b");
	EXPECT_EQ(aggregate({{nullptr, ","}}), "NULL");
	EXPECT_EQ(aggregate({}), "NULL");
	// A null delimiter adds nothing. The empty string is a value and not a null, so its delimiter
	// is still appended.
	EXPECT_EQ(aggregate({{"a", nullptr}, {"b", nullptr}, {"", "\\"}}), "ab\\");

	/* the bytes go in whole, zero bytes included */
	Datum		args[3] = {0, PointerGetDatum(bytea_of(std::string("\0a", 2))), 0};
	bool		nulls[3] = {true, false, true};
	bool		state_null;
	Datum		state = call(fn_oid::bytea_string_agg_transfn, 3, args, nulls, agg_node_.node(),
							 &state_null);

	// The second row appends its delimiter, one zero byte, and then "b" with a zero byte: 2 + 1 +
	// 2 gives the five bytes expected below.
	args[0] = state;
	args[1] = PointerGetDatum(bytea_of(std::string("b\0", 2)));
	args[2] = PointerGetDatum(bytea_of(std::string("\0", 1)));
	nulls[0] = state_null;
	nulls[2] = false;
	state = call(fn_oid::bytea_string_agg_transfn, 3, args, nulls, agg_node_.node(), &state_null);

	bool		result_null;

	EXPECT_EQ(bytes_of(call(fn_oid::bytea_string_agg_finalfn, 1, &state, &state_null, agg_node_.node(),
							&result_null)), std::string("\0a\0b\0", 5));

	/* outside an aggregate the state cannot be made */
	nulls[0] = true;
	CaughtError e = catch_error([&] {
		call(fn_oid::bytea_string_agg_transfn, 3, args, nulls, nullptr, &state_null);
	});

	EXPECT_EQ(error_text(e), "ERROR XX000: string_agg_transfn called in non-aggregate context");
}

}							/* namespace */
