/*
 * varlena_test.cpp
 *	  Text values: the constructors and converters, every header form the
 *	  readers meet (short, plain, compressed), the SQL routines of text and
 *	  unknown, and the stored size of values.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/vq_lzcompress.h"

namespace
{

// Runs the text and unknown functions on values built by hand and compares exact sizes, bytes and
// strings. The two fixture helpers build a text with a 1-byte header and a compressed text, and
// the tests feed them to the same calls as plain values, so a reader that mishandles one header
// form fails. Converters are called directly, while SQL routines are called by their built-in OID,
// mostly through tables of cases. The test that changes the database encoding sets it back at its
// end, since that setting is shared by the tests after it.
class VarlenaTest : public VqCatalogContextTest
{
protected:
	/* The text in a 1-byte header, as a stored row may hold it. */
	static text *short_text(const char *s)
	{
		size_t		len = strlen(s);
		// The stored size counts the header byte, so "hello" takes 6 bytes. No terminating zero is
		// copied, and readers must take the length from the header.
		text	   *t = static_cast<text *>(palloc(len + 1));

		SET_VARSIZE_1B(t, len + 1);
		memcpy(reinterpret_cast<char *>(t) + 1, s, len);
		return t;
	}

	/* The text compressed in its inline form. */
	static text *compressed_text(const std::string &s)
	{
		// The 12 extra bytes cover the 8-byte header of a compressed value and leave 4 to spare.
		// The text must be compressible, because a refusal by the compressor fails the expectation
		// here.
		LzCompressedHeader *lz = static_cast<LzCompressedHeader *>(palloc(s.size() + 12));

		EXPECT_TRUE(vqlz_compress(s.data(), static_cast<int32>(s.size()), lz,
								  VQLZ_strategy_always));
		return reinterpret_cast<text *>(lz);
	}
};

TEST_F(VarlenaTest, ConstructorsAndConverters)
{
	text	   *empty = cstring_to_text("");
	uint32		word;

	memcpy(&word, empty, 4);
	// A plain header holds the total size shifted left by two bits. An empty text is its 4 header
	// bytes alone, so the word is 4 << 2 = 16.
	EXPECT_EQ(word, 16u);
	EXPECT_STREQ(text_to_cstring(empty), "");

	// The explicit length keeps the zero byte inside the value: 4 header bytes plus 3 of data give
	// 7, where a strlen would have stopped after "a".
	text	   *t = cstring_to_text_with_len("a\0b", 3);

	EXPECT_EQ(VARSIZE(t), 7u);
	EXPECT_EQ(memcmp(VARDATA(t), "a\0b", 3), 0);
	EXPECT_STREQ(text_to_cstring(short_text("hello")), "hello");
	EXPECT_STREQ(text_to_cstring(compressed_text(std::string(100, 'z'))),
				 std::string(100, 'z').c_str());

	char		buf[4];

	// The '#' fill shows which bytes a call leaves alone. Size 0 writes nothing, not even a
	// terminator; size 1 writes just the terminator; size 4 leaves room for three bytes of text.
	memset(buf, '#', sizeof(buf));
	text_to_cstring_buffer(cstring_to_text("abcdef"), buf, 0);
	EXPECT_EQ(buf[0], '#');
	text_to_cstring_buffer(cstring_to_text("abcdef"), buf, 1);
	EXPECT_EQ(buf[0], '\0');
	EXPECT_EQ(buf[1], '#');
	text_to_cstring_buffer(short_text("abcdef"), buf, sizeof(buf));
	EXPECT_STREQ(buf, "abc");
	text_to_cstring_buffer(cstring_to_text("ab"), buf, sizeof(buf));
	EXPECT_STREQ(buf, "ab");
}

TEST_F(VarlenaTest, SqlRoutines)
{
	// Each case gives the routine, its arguments as type and input text, then the result type and
	// expected output text. Negative numbers print as their unsigned bit pattern, so -1 has 8 hex
	// digits in 32 bits and 16 in 64 bits; 4294967296 is 2^32, a 1 followed by eight zeros.
	run_cases({
		{"textin", {{"cstring", "any bytes"}}, "text", "any bytes"},
		{"textcat", {{"text", "ab"}, {"text", "cd"}}, "text", "abcd"},
		{"textcat", {{"text", ""}, {"text", ""}}, "text", ""},
		{"textlen", {{"text", "hello"}}, "int4", "5"},
		{"textoctetlen", {{"text", "hello"}}, "int4", "5"},
		{"to_hex32", {{"int4", "0"}}, "text", "0"},
		{"to_hex32", {{"int4", "255"}}, "text", "ff"},
		{"to_hex32", {{"int4", "-1"}}, "text", "ffffffff"},
		{"to_hex64", {{"int8", "-1"}}, "text", "ffffffffffffffff"},
		{"to_hex64", {{"int8", "4294967296"}}, "text", "100000000"},
		{"name_text", {{"name", "pg"}}, "text", "pg"},
		{"unknownin", {{"cstring", "lit"}}, "unknown", "lit"},
	});

	/* short and compressed forms give the results of their plain twins */
	Datum		shortv = PointerGetDatum(short_text("hello"));
	Datum		big = PointerGetDatum(compressed_text(std::string(1000, 'y')));

	EXPECT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("textlen"), shortv)), 5);
	// Both lengths must be those of the expanded text, not of the few bytes the compressed form
	// occupies.
	EXPECT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("textoctetlen"), big)), 1000);
	EXPECT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("textlen"), big)), 1000);
	text	   *cat = reinterpret_cast<text *>(
		OidFunctionCall2(builtin_oid("textcat"), shortv, big));

	// The result has a plain 4-byte header whatever the arguments had: 4 + 5 + 1000 = 1009.
	EXPECT_EQ(VARSIZE(cat), 4u + 1005u);

	/* text to name: cut to 63 bytes, zero-filled to 64 */
	std::string seventy(70, 't');
	Datum		n = OidFunctionCall1(builtin_oid("text_name"),
									 PointerGetDatum(cstring_to_text(seventy.c_str())));
	const char *ns = DatumGetPointer(n);

	// Building the string from a bare pointer stops at the first zero, so this checks the cut to
	// 63 as well as the content.
	EXPECT_EQ(std::string(ns), std::string(63, 't'));
	EXPECT_EQ(ns[63], '\0');
	n = OidFunctionCall1(builtin_oid("text_name"), shortv);
	EXPECT_STREQ(DatumGetPointer(n), "hello");
	EXPECT_EQ(DatumGetPointer(n)[NAMEDATALEN - 1], '\0');
}

TEST_F(VarlenaTest, MultibyteDatabaseEncoding)
{
	SetDatabaseEncoding(VQ_UTF8);

	/* two 2-byte characters: 2 characters, 4 bytes */
	run_cases({
		{"textlen", {{"text", "\xc3\xa9\xc3\xa8"}}, "int4", "2"},
		{"textoctetlen", {{"text", "\xc3\xa9\xc3\xa8"}}, "int4", "4"},
	});

	/* a 2-byte character across byte 63 is left out whole */
	std::string s = std::string(62, 'a') + "\xc3\xa9" + "zz";
	// The input is 66 bytes, and its 2-byte character sits in bytes 63 and 64. A cut at 63 would
	// keep half of it, so the name ends after the 62 letters.
	Datum		n = OidFunctionCall1(builtin_oid("text_name"),
									 PointerGetDatum(cstring_to_text(s.c_str())));

	EXPECT_EQ(std::string(DatumGetPointer(n)), std::string(62, 'a'));
	// The input routine of name must clip by the same rule as the conversion from text.
	n = OidInputFunctionCall(builtin_oid("namein"), s.data(), InvalidOid, -1);
	EXPECT_EQ(std::string(DatumGetPointer(n)), std::string(62, 'a'));

	char		buf[4];

	// Three bytes fit beside the terminator. Here "a" and one 2-byte character fill them exactly;
	// in the next call the character would need bytes 3 and 4, so it is dropped whole and "ab"
	// remains.
	text_to_cstring_buffer(cstring_to_text("a\xc3\xa9\xc3\xa8"), buf, sizeof(buf));
	EXPECT_STREQ(buf, "a\xc3\xa9");
	text_to_cstring_buffer(cstring_to_text("ab\xc3\xa9"), buf, sizeof(buf));
	EXPECT_STREQ(buf, "ab");

	SetDatabaseEncoding(VQ_SQL_ASCII);
}

// The 80-digit input is longer than one 64-byte MD5 block, so its digest depends on state carried
// from one block to the next.
TEST_F(VarlenaTest, Md5Digest)
{
	/* the test suite of RFC 1321, and inputs around the padding boundaries */
	run_cases({
		{"md5_text", {{"text", ""}}, "text", "d41d8cd98f00b204e9800998ecf8427e"},
		{"md5_text", {{"text", "a"}}, "text", "0cc175b9c0f1b6a831c399e269772661"},
		{"md5_text", {{"text", "abc"}}, "text", "900150983cd24fb0d6963f7d28e17f72"},
		{"md5_text", {{"text", "message digest"}}, "text", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"md5_text", {{"text", "abcdefghijklmnopqrstuvwxyz"}}, "text",
		 "c3fcd3d76192e4007dfb496cca67e13b"},
		{"md5_text",
		 {{"text", "12345678901234567890123456789012345678901234567890123456789012345678901234567890"}},
		 "text", "57edf4a22be3c955ac49da2e2107b67a"},
	});
	/* a short header gives the digest of the same bytes */
	Datum		d = OidFunctionCall1(builtin_oid("md5_text"), PointerGetDatum(short_text("abc")));

	EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(d)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(VarlenaTest, ColumnSize)
{
	/* the argument's declared type comes from the call site, looked up once */
	auto size_of = [](Oid argtype, Datum value) {
		FunctionLookupInfo flinfo;
		FuncExpr   *call = makeNode(FuncExpr);

		// The constant is there for its type alone; the value measured is passed separately in the
		// call.
		call->args = lappend(nullptr, makeNullConst(argtype, -1, InvalidOid));
		fmgr_info(builtin_oid("vq_column_size"), &flinfo);
		// Set after fmgr_info, which fills the so far uninitialised lookup structure.
		flinfo.fn_expr = reinterpret_cast<Node *>(call);
		int32		first = DatumGetInt32(FunctionCall1(&flinfo, value));

		// The first call must leave its type lookup in fn_extra; the second call then runs with it
		// in place and has to agree.
		EXPECT_NE(flinfo.fn_extra, nullptr);
		EXPECT_EQ(DatumGetInt32(FunctionCall1(&flinfo, value)), first);
		return first;
	};

	// Fixed-length types give their own size. Variable-length values give the stored size with
	// header: 1 + 5 = 6 for the short form, 4 + 5 = 9 for the plain one, and the compressed size
	// rather than 1000 for the last. A C string counts its terminator, 3 + 1 = 4.
	EXPECT_EQ(size_of(23, Int32GetDatum(7)), 4);
	EXPECT_EQ(size_of(25, PointerGetDatum(short_text("hello"))), 6);
	EXPECT_EQ(size_of(25, PointerGetDatum(cstring_to_text("hello"))), 9);
	text	   *big = compressed_text(std::string(1000, 'c'));

	EXPECT_EQ(size_of(25, PointerGetDatum(big)), static_cast<int32>(VARSIZE(big)));
	EXPECT_EQ(size_of(2275, CStringGetDatum("abc")), 4);
	EXPECT_EQ(catch_error([&] { size_of(987654, Int32GetDatum(0)); }).message,
			  "cache lookup failed for type 987654");
}

TEST_F(VarlenaTest, BinaryForms)
{
	StringInfoData msg;

	initStringInfo(&msg);
	appendBinaryStringInfo(&msg, "\x01wire text", 10);
	// Receive routines read from the cursor to the end of the message, so the leading \x01 must
	// not show up in the result.
	msg.cursor = 1;

	Datum		t = OidReceiveFunctionCall(builtin_oid("textrecv"), &msg, InvalidOid, -1);

	EXPECT_STREQ(text_to_cstring(reinterpret_cast<text *>(t)), "wire text");

	bytea	   *sent = OidSendFunctionCall(builtin_oid("textsend"),
										   PointerGetDatum(short_text("abc")));

	// Fatal on mismatch, so that the comparison below does not read data that is not there.
	ASSERT_EQ(VARSIZE(sent), 7u);
	EXPECT_EQ(memcmp(VARDATA(sent), "abc", 3), 0);

	// The first receive call consumed the message; moving the cursor back lets the same bytes be
	// read again.
	msg.cursor = 1;
	Datum		u = OidReceiveFunctionCall(builtin_oid("unknownrecv"), &msg, InvalidOid, -1);

	EXPECT_STREQ(DatumGetCString(u), "wire text");
	sent = OidSendFunctionCall(builtin_oid("unknownsend"), CStringGetDatum("xy"));
	// The terminator is not sent: 4 header bytes plus "xy" make 6.
	ASSERT_EQ(VARSIZE(sent), 6u);
}

}							/* namespace */
