/*
 * oid_name_test.cpp
 *	  The oid and name types: oid text rules (32-bit, "-1" wraps), unsigned
 *	  comparisons, name truncation and binary input limits, the name
 *	  comparisons and the copy and compare helpers.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"

#include "lib/stringinfo.h"
#include "nodes/value.h"
#include "utils/builtins.h"

namespace
{

// Checks the text, binary, comparison and copy routines of oid and name, mostly by looking them up
// by name and calling them through the function manager. The tables given to run_cases hold a
// routine, its typed text arguments, the result type and the expected text; an expected error
// stands in the result's place as "ERROR", the SQLSTATE and the message. Where raw bytes matter, a
// test calls the input, receive or send routine itself and inspects the returned Datum. The class
// adds no state, so no test relies on another having run first.
class OidNameTest : public VqCatalogContextTest
{
};

TEST_F(OidNameTest, OidText)
{
	const char *syn = "ERROR 22P02: invalid input syntax for type oid: \"";

	// 4294967295 is 2^32 - 1, the largest oid, and "-1" wraps to it; one more is out of range. A
	// signed comparison would take that value for -1 and turn around the results of oidgt, oidlt,
	// oidlarger and oidsmaller.
	run_cases({
		{"oidin", {{"cstring", " 42 "}}, "oid", "42"},
		{"oidin", {{"cstring", "4294967295"}}, "oid", "4294967295"},
		{"oidin", {{"cstring", "-1"}}, "oid", "4294967295"},
		{"oidin", {{"cstring", "+8"}}, "oid", "8"},
		{"oidin", {{"cstring", "4294967296"}}, "oid",
		 "ERROR 22003: value \"4294967296\" is out of range for type oid"},
		{"oidgt", {{"oid", "4294967295"}, {"oid", "1"}}, "bool", "t"},
		{"oidlt", {{"oid", "4294967295"}, {"oid", "1"}}, "bool", "f"},
		{"oidle", {{"oid", "3"}, {"oid", "3"}}, "bool", "t"},
		{"oidge", {{"oid", "2"}, {"oid", "3"}}, "bool", "f"},
		{"oideq", {{"oid", "3"}, {"oid", "3"}}, "bool", "t"},
		{"oidne", {{"oid", "3"}, {"oid", "3"}}, "bool", "f"},
		{"oidlarger", {{"oid", "4294967295"}, {"oid", "1"}}, "oid", "4294967295"},
		{"oidsmaller", {{"oid", "4294967295"}, {"oid", "1"}}, "oid", "1"},
	});
	// Blanks around the digits are accepted above, but at least one digit is required, so "" and "
	// " fail. The message quotes the input unchanged.
	for (const char *bad : {"", "abc", "42abc", "-", " "})
		EXPECT_EQ(call_text("oidin", {{"cstring", bad}}, "oid"), std::string(syn) + bad + "\"");

	/* a vector element: the parse stops after the digits */
	char	   *end;
	const char *vec = "12 34";

	// The end pointer is left on the blank at offset 2. The second call starts there, skips the
	// blank and reads 34, which is how a caller walks a whole vector.
	EXPECT_EQ(oidin_subr(vec, &end), 12u);
	EXPECT_EQ(end, vec + 2);
	EXPECT_EQ(oidin_subr(end, &end), 34u);

	/* parse-tree values: integers, and numbers too large for one */
	EXPECT_EQ(oidparse(makeInteger(77)), 77u);
	// 4000000000 exceeds the int4 maximum of 2147483647, so such a number travels as a Float node
	// that keeps its digits as a string.
	EXPECT_EQ(oidparse(makeFloat(pstrdup("4000000000"))), 4000000000u);
	CaughtError e = catch_error([] { oidparse(makeString(pstrdup("x"))); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(e.message.rfind("unrecognized node type: ", 0), 0u);

	bytea	   *sent = OidSendFunctionCall(builtin_oid("oidsend"), ObjectIdGetDatum(0x01020304));

	// Four header bytes plus four of data, most significant byte first whatever the host's byte
	// order.
	ASSERT_EQ(VARSIZE(sent), 8u);
	EXPECT_EQ(memcmp(VARDATA(sent), "\x01\x02\x03\x04", 4), 0);
}

TEST_F(OidNameTest, NameInputAndComparisons)
{
	std::string seventy(70, 'n');
	Datum		d = OidInputFunctionCall(builtin_oid("namein"), seventy.data(), 0, -1);
	const NameData *n = reinterpret_cast<const NameData *>(DatumGetPointer(d));

	EXPECT_EQ(std::string(NameStr(*n)), std::string(63, 'n'));
	// The bytes after the kept 63 must be zero: a name is a fixed-size value stored whole, so
	// leftovers would be stored with it.
	for (int i = 63; i < NAMEDATALEN; i++)
		EXPECT_EQ(NameStr(*n)[i], '\0');
	EXPECT_EQ(call_text("nameout", {{"name", "abc"}}, "cstring"), "abc");

	// Order goes by byte value, so "Z" (0x5A) sorts before "a" (0x61), and a prefix sorts before
	// the longer name.
	run_cases({
		{"namelt", {{"name", "abc"}, {"name", "abd"}}, "bool", "t"},
		{"namelt", {{"name", "ab"}, {"name", "abc"}}, "bool", "t"},
		{"namelt", {{"name", "Z"}, {"name", "a"}}, "bool", "t"},
		{"namegt", {{"name", "abc"}, {"name", "ab"}}, "bool", "t"},
		{"namele", {{"name", "abc"}, {"name", "abc"}}, "bool", "t"},
		{"namege", {{"name", "ab"}, {"name", "abc"}}, "bool", "f"},
		{"nameeq", {{"name", "abc"}, {"name", "abc"}}, "bool", "t"},
		{"namene", {{"name", "abc"}, {"name", "abc"}}, "bool", "f"},
	});
}

TEST_F(OidNameTest, NameBinaryInputLimit)
{
	auto recv = [](const std::string &bytes) {
		StringInfoData msg;

		initStringInfo(&msg);
		appendBinaryStringInfo(&msg, bytes.data(), static_cast<int>(bytes.size()));
		return OidReceiveFunctionCall(builtin_oid("namerecv"), &msg, InvalidOid, -1);
	};
	Datum		ok = recv(std::string(63, 'x'));

	EXPECT_EQ(strlen(NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(ok)))), 63u);

	// Binary input refuses a name that is one byte too long, where text input cuts it to 63.
	CaughtError e = catch_error([&] { recv(std::string(64, 'x')); });

	EXPECT_EQ(error_text(e), "ERROR 42622: identifier too long");
	EXPECT_EQ(e.detail, "Identifier must be less than 64 characters.");

	bytea	   *sent = OidSendFunctionCall(builtin_oid("namesend"), ok);

	EXPECT_EQ(VARSIZE(sent), 4u + 63u);
}

TEST_F(OidNameTest, NameHelpers)
{
	NameData	a;
	NameData	b;

	// Filling b with another byte first makes the memcmp below prove that namecpy wrote the whole
	// struct, padding included.
	memset(&b, 'z', sizeof(b));
	EXPECT_EQ(namestrcpy(&a, std::string(80, 'q').c_str()), 0);
	EXPECT_EQ(strlen(NameStr(a)), 63u);
	EXPECT_EQ(namecpy(&b, &a), 0);
	EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
	EXPECT_EQ(namestrcpy(&a, "ab"), 0);
	// The name held 63 letters before, so a zero at offset 5 shows that a short copy clears the
	// old tail.
	EXPECT_EQ(NameStr(a)[5], '\0');
	EXPECT_EQ(namecpy(nullptr, &a), -1);
	EXPECT_EQ(namestrcpy(&a, nullptr), -1);
	// A null name equals another null and sorts before a non-null one.
	EXPECT_EQ(namestrcmp(nullptr, nullptr), 0);
	EXPECT_EQ(namestrcmp(nullptr, "a"), -1);
	EXPECT_EQ(namestrcmp(&a, nullptr), 1);
	EXPECT_EQ(namestrcmp(&a, "ab"), 0);
	EXPECT_LT(namestrcmp(&a, "abc"), 0);
}

}							/* namespace */
