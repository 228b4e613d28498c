/*
 * bool_char_test.cpp
 *	  The boolean and "char" types through the function manager: boolean
 *	  spellings, output, binary forms, the logical transitions, and the
 *	  unsigned order and signed conversion of "char".
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include "lib/stringinfo.h"
#include "utils/builtins.h"

namespace
{

// Runs the built-in boolean and "char" routines by their registered names and compares what they
// return. Cases that fit in text go through call_text or run_cases, where the expected string is
// either the output or an error with its SQLSTATE. Values that text cannot express, such as a
// boolean byte of 7, are passed as raw datums. The fixture adds no members, so a test builds its
// values itself.
class BoolCharTest : public VqCatalogContextTest
{
};

TEST_F(BoolCharTest, BooleanSpellings)
{
	// Surrounding white space and case are ignored, and a prefix is enough once it fits a single
	// word: "tr" can be just true and "of" just off.
	const std::pair<const char *, const char *> cases[] = {
		{"  TRUE  ", "t"}, {"y", "t"}, {"1", "t"}, {"On", "t"}, {"tr", "t"}, {"YES", "t"},
		{"F", "f"}, {"no", "f"}, {"0", "f"}, {"of", "f"}, {"OFF", "f"}, {"\tfalse\n", "f"},
	};

	for (const auto &[in, want] : cases)
		EXPECT_EQ(call_text("boolin", {{"cstring", in}}, "bool"), want) << in;
	// "o" fits both on and off, so it is refused. The message quotes the input untrimmed: two
	// blanks come back as two blanks.
	for (const char *bad : {"o", "2", "", "yesno", "10", "truex", "  "})
		EXPECT_EQ(call_text("boolin", {{"cstring", bad}}, "bool"),
				  std::string("ERROR 22P02: invalid input syntax for type boolean: \"") + bad +
				  "\"") << bad;

	/* the word need not end with a NUL; a null result pointer is allowed */
	bool		b = true;

	EXPECT_TRUE(parse_bool_with_len("onx", 2, &b));
	EXPECT_TRUE(b);
	// With length 3 the x counts and the parse fails. b still held true from the call above, so
	// false here shows that a failure clears it.
	EXPECT_FALSE(parse_bool_with_len("onx", 3, &b));
	EXPECT_FALSE(b);
	EXPECT_TRUE(parse_bool_with_len("no", 2, nullptr));
}

TEST_F(BoolCharTest, BooleanOperations)
{
	run_cases({
		{"booltext", {{"bool", "t"}}, "text", "true"},
		{"booltext", {{"bool", "f"}}, "text", "false"},
		{"boollt", {{"bool", "f"}, {"bool", "t"}}, "bool", "t"},
		{"boolgt", {{"bool", "f"}, {"bool", "t"}}, "bool", "f"},
		{"boolle", {{"bool", "t"}, {"bool", "t"}}, "bool", "t"},
		{"boolge", {{"bool", "f"}, {"bool", "t"}}, "bool", "f"},
		{"booleq", {{"bool", "yes"}, {"bool", "on"}}, "bool", "t"},
		{"boolne", {{"bool", "yes"}, {"bool", "on"}}, "bool", "f"},
		{"booland_statefunc", {{"bool", "t"}, {"bool", "f"}}, "bool", "f"},
		{"boolor_statefunc", {{"bool", "t"}, {"bool", "f"}}, "bool", "t"},
	});
	/* any non-zero byte that arrives is true; only 0 and 1 are produced */
	EXPECT_EQ(OidFunctionCall2(builtin_oid("booleq"), static_cast<Datum>(7), BoolGetDatum(true)),
			  static_cast<Datum>(1));

	StringInfoData msg;

	initStringInfo(&msg);
	appendStringInfoChar(&msg, 7);
	Datum		v = OidReceiveFunctionCall(builtin_oid("boolrecv"), &msg, InvalidOid, -1);

	// The whole datum is compared, since DatumGetBool would hide a leftover 7.
	EXPECT_EQ(v, static_cast<Datum>(1));

	bytea	   *sent = OidSendFunctionCall(builtin_oid("boolsend"), static_cast<Datum>(7));

	// Four header bytes and one data byte; the assertion guards the read of that byte.
	ASSERT_EQ(VARSIZE(sent), 5u);
	EXPECT_EQ(VARDATA(sent)[0], 1);
}

TEST_F(BoolCharTest, CharType)
{
	// i4tochar takes -128 to 127, so 128 and -129 are the nearest values outside.
	run_cases({
		{"charin", {{"cstring", "abc"}}, "char", "a"},
		{"i4tochar", {{"int4", "128"}}, "char", "ERROR 22003: \"char\" out of range"},
		{"i4tochar", {{"int4", "-129"}}, "char", "ERROR 22003: \"char\" out of range"},
		{"chartoi4", {{"char", "A"}}, "int4", "65"},
		{"text_char", {{"text", "xyz"}}, "char", "x"},
		{"char_text", {{"char", "q"}}, "text", "q"},
	});

	const Datum b200 = CharGetDatum(static_cast<char>(200));
	const Datum b100 = CharGetDatum(100);

	EXPECT_EQ(b200, static_cast<Datum>(200));
	// 200 is -56 as a signed byte, so a signed comparison would place it below 100 and reverse
	// this result.
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(builtin_oid("chargt"), b200, b100)));
	EXPECT_FALSE(DatumGetBool(OidFunctionCall2(builtin_oid("charlt"), b200, b100)));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(builtin_oid("charge"), b200, b200)));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(builtin_oid("charle"), b100, b200)));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(builtin_oid("charne"), b100, b200)));
	EXPECT_FALSE(DatumGetBool(OidFunctionCall2(builtin_oid("chareq"), b100, b200)));
	EXPECT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("chartoi4"), b200)), -56);

	/* -128 becomes the byte 128, and -1 the byte 255, which turns back into -1 */
	Datum		c = OidFunctionCall1(builtin_oid("i4tochar"), Int32GetDatum(-128));

	EXPECT_EQ(c, static_cast<Datum>(128));
	c = OidFunctionCall1(builtin_oid("i4tochar"), Int32GetDatum(-1));
	EXPECT_EQ(c, static_cast<Datum>(255));
	EXPECT_EQ(DatumGetInt32(OidFunctionCall1(builtin_oid("chartoi4"), c)), -1);

	/* the zero byte: the empty string and the empty text */
	EXPECT_STREQ(OidOutputFunctionCall(builtin_oid("charout"), CharGetDatum('\0')), "");
	text	   *t = reinterpret_cast<text *>(
		OidFunctionCall1(builtin_oid("char_text"), CharGetDatum('\0')));

	// The size counts the header, so 4 means no data at all: the zero byte is not copied into the
	// text.
	EXPECT_EQ(VARSIZE(t), 4u);
	EXPECT_EQ(OidInputFunctionCall(builtin_oid("charin"), const_cast<char *>(""), 0, -1),
			  static_cast<Datum>(0));
	EXPECT_EQ(OidFunctionCall1(builtin_oid("text_char"), PointerGetDatum(cstring_to_text(""))),
			  static_cast<Datum>(0));

	bytea	   *sent = OidSendFunctionCall(builtin_oid("charsend"), b200);

	ASSERT_EQ(VARSIZE(sent), 5u);
	// Plain char may be signed, and 200 would then read as -56; hence the cast.
	EXPECT_EQ(static_cast<uint8>(VARDATA(sent)[0]), 200);
}

}							/* namespace */
