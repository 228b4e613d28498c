/*
 * array_io_test.cpp
 *	  Array text and binary input and output through the function manager:
 *	  the literal grammar, every input error in the order the checks are
 *	  made, quoting and nulls on output, binary round trips and the binary
 *	  input errors; the oid and int2 vectors and current_schemas.
 */
#include "array_test_support.h"
#include "vq_test_cluster.h"
#include "../cache/fixture_session.h"

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "vq_vectors.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"

namespace
{

// An empty fixture: it adds nothing to ArrayTestBase and gives the tests below a suite name of
// their own.
class ArrayIoTest : public ArrayTestBase
{
};

struct TextCase
{
	const char *input;
	Oid			element_type;
	const char *expected;		/* output text, or the error */
};

// Parsing runs inside the callback, so an error raised while reading the literal comes back as
// text, just as the printed array does. One expected string per case can therefore stand for
// either outcome.
std::string
round_text(const char *input, Oid element_type)
{
	return array_or_error([&] { return array_from(input, element_type); });
}

TEST_F(ArrayIoTest, TextInputAndOutput)
{
	// The expected text is the canonical form, not an echo of the input. Bounds are printed when
	// some lower bound differs from 1: "[3]={1,2,3}" means 1 to 3 and comes back as {1,2,3}, while
	// "[0:2]" keeps its prefix. In "[-2:-1][+1:+2]" the first dimension alone calls for a prefix,
	// yet both dimensions appear in it. An element is printed in quotes where its bare text would
	// read back differently, such as an empty string, the word NULL or a text with a comma.
	const std::vector<TextCase> cases = {
		/* empty arrays */
		{"{}", type_oid::int4, "{}"},
		{"  {  }  ", type_oid::int4, "{}"},
		{"{} x", type_oid::int4, "ERROR 22P02: malformed array literal: \"{} x\""},
		{"{{}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{{}}\""},
		{"{{},{}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{{},{}}\""},
		/* shapes and bounds */
		{"{1,2,3}", type_oid::int4, "{1,2,3}"},
		{"[0:2]={1,2,3}", type_oid::int4, "[0:2]={1,2,3}"},
		{"[3]={1,2,3}", type_oid::int4, "{1,2,3}"},
		{" [0:2] = {1,2,3}", type_oid::int4, "[0:2]={1,2,3}"},
		{"[-2:-1][+1:+2]={{1,2},{3,4}}", type_oid::int4, "[-2:-1][1:2]={{1,2},{3,4}}"},
		{"{{1,2},{3,4}}", type_oid::int4, "{{1,2},{3,4}}"},
		{"{{{1}},{{2}}}", type_oid::int4, "{{{1}},{{2}}}"},
		{"[1:3]={1,2}", type_oid::int4, "ERROR 22P02: array dimensions incompatible with array literal"},
		{"[1:2][1:1]={1,2}", type_oid::int4,
		 "ERROR 22P02: array dimensions incompatible with array literal"},
		{"[2:1]={1}", type_oid::int4, "ERROR 2202E: upper bound cannot be less than lower bound"},
		{"[]={1}", type_oid::int4, "ERROR 22P02: missing dimension value"},
		{"[1:]={1}", type_oid::int4, "ERROR 22P02: missing dimension value"},
		{"[1:2={1,2}", type_oid::int4, "ERROR 22P02: missing \"]\" in array dimensions"},
		{"[1:2]{1,2}", type_oid::int4, "ERROR 22P02: missing assignment operator"},
		{"[1:2]=1", type_oid::int4,
		 "ERROR 22P02: array value must start with \"{\" or dimension information"},
		{"1,2", type_oid::int4, "ERROR 22P02: array value must start with \"{\" or dimension information"},
		{"[1][1][1][1][1][1][1]={1}", type_oid::int4,
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
		{"{{{{{{{1}}}}}}}", type_oid::int4,
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
		/* structure */
		{"{{1,2},{3}}", type_oid::int4,
		 "ERROR 22P02: multidimensional arrays must have array expressions with matching "
		 "dimensions"},
		{"{{1},{2,3}}", type_oid::int4,
		 "ERROR 22P02: multidimensional arrays must have array expressions with matching "
		 "dimensions"},
		{"{1,{2}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{1,{2}}\""},
		{"{{1},2}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{{1},2}\""},
		{"{1,,2}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{1,,2}\""},
		{"{1", type_oid::int4, "ERROR 22P02: malformed array literal: \"{1\""},
		{"{a\\", type_oid::text, "ERROR 22P02: malformed array literal: \"{a\\\""},
		{"{\"a\"b}", type_oid::text, "ERROR 22P02: malformed array literal: \"{\"a\"b}\""},
		/* elements mixing depths would be read into the wrong shape */
		{"{{1},{{2}}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{{1},{{2}}}\""},
		{"{{{1}},{2}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{{{1}},{2}}\""},
		/* the literal is quoted from its first brace */
		{"[1:1]={\"a}", type_oid::text, "ERROR 22P02: malformed array literal: \"{\"a}\""},
		/* the checks in their order: decoration, structure, then the shape */
		{"[2:1]={1", type_oid::int4, "ERROR 2202E: upper bound cannot be less than lower bound"},
		{"[1:3]={{1,2},{3}}", type_oid::int4,
		 "ERROR 22P02: multidimensional arrays must have array expressions with matching "
		 "dimensions"},
		{"[1:2]={1,{2}}", type_oid::int4, "ERROR 22P02: malformed array literal: \"{1,{2}}\""},
		/* bounds are range-checked integers */
		{"[2147483648:2147483649]={1,2}", type_oid::int4,
		 "ERROR 22003: value \"2147483648\" is out of range for type integer"},
		{"[1-2:3]={1}", type_oid::int4, "ERROR 22P02: invalid input syntax for integer: \"1-2\""},
		{"[-2147483648:2147483647]={1}", type_oid::int4,
		 "ERROR 54000: array size exceeds the maximum allowed (134217727)"},
		{"[2147483647:2147483647]={5}", type_oid::int4, "[2147483647:2147483647]={5}"},
		/* element errors pass through */
		{"{1,x}", type_oid::int4, "ERROR 22P02: invalid input syntax for integer: \"x\""},
		/* blanks, quotes and backslashes */
		{"{ \"a b\" , c ,\"\",  d e  }", type_oid::text, "{\"a b\",c,\"\",\"d e\"}"},
		{"{a\\,b,\"x\\\"y\",\"\\\\\",\\{}", type_oid::text, "{\"a,b\",\"x\\\"y\",\"\\\\\",\"{\"}"},
		{"{\"{1}\",\" \"}", type_oid::text, "{\"{1}\",\" \"}"},
		{"{\t1\n,\r2\v,\f3 }", type_oid::int4, "{1,2,3}"},
		{"{NULL,null,\"NULL\",\\NULL,NuLl}", type_oid::text, "{NULL,NULL,\"NULL\",\"NULL\",NULL}"},
		{"{1.50,NULL}", type_oid::numeric, "{1.50,NULL}"},
		{"{{a,NULL},{NULL,d}}", type_oid::text, "{{a,NULL},{NULL,d}}"},
	};

	// EXPECT_EQ lets the loop go on after a mismatch, and the literal is added to the report
	// because several cases expect the same error text.
	for (const TextCase &c : cases)
		EXPECT_EQ(round_text(c.input, c.element_type), c.expected) << c.input;
}

/* The text of a long array answers a cancel pending meanwhile with the cancel's error. */
TEST_F(ArrayIoTest, OutputOfALongArrayAnswersACancel)
{
	// The first element is written here without a comma so that the loop can put one before each
	// later number. The closing brace is added when the literal is parsed.
	std::string literal = "{0";

	for (int i = 1; i < 5000; i++)
		literal += "," + std::to_string(i);
	// The array is parsed before the flags are set; with a cancel already pending, the error could
	// come from reading the literal and would say nothing about output.
	ArrayHeader *a = array_from((literal + "}").c_str(), type_oid::int4);

	// The two flags work together: InterruptPending says that something waits to be handled, and
	// QueryCancelPending says that it is a cancel. They are set directly, so no signal is needed.
	InterruptPending = true;
	QueryCancelPending = true;

	// The callback just hands back the finished array, so the work left to be interrupted is
	// writing its text.
	const std::string out = array_or_error([&] { return a; });

	// The flags belong to the whole process. They are cleared before the check so that a later
	// test does not meet the cancel, whatever the result was.
	InterruptPending = false;
	QueryCancelPending = false;
	EXPECT_EQ(out, "ERROR 57014: canceling statement due to user request");
}

TEST_F(ArrayIoTest, ArrayNullsSetting)
{
	// With the setting off, an unquoted NULL is an ordinary word. As text it becomes a four-letter
	// string, which output then quotes in either letter case so that it cannot be read back as a
	// null. As int4 the word reaches the integer parser and fails there.
	Array_nulls = false;
	EXPECT_EQ(round_text("{NULL,null,\"NULL\"}", type_oid::text), "{\"NULL\",\"null\",\"NULL\"}");
	EXPECT_EQ(round_text("{NULL}", type_oid::int4), "ERROR 22P02: invalid input syntax for integer: \"NULL\"");
	// With the setting on again, the same unquoted words are nulls in either case and print bare.
	Array_nulls = true;
	EXPECT_EQ(round_text("{NULL,null}", type_oid::text), "{NULL,NULL}");
}

TEST_F(ArrayIoTest, StoredShapeOfLiterals)
{
	ArrayHeader *a = array_from("[0:2]={1,2,3}", type_oid::int4);

	EXPECT_EQ(a->dim_count, 1);
	// The header holds a length and a lower bound for a dimension, not an upper bound: [0:2] is
	// stored as length 3 starting at 0.
	EXPECT_EQ(ARR_DIMS(a)[0], 3);
	EXPECT_EQ(ARR_LBOUND(a)[0], 0);
	EXPECT_FALSE(ARR_HASNULL(a));
	// 16 bytes of fixed header, 8 for the one dimension's length and lower bound, and 12 for three
	// int4 values make 36. No null bitmap takes up space, as there is no null.
	EXPECT_EQ(VARSIZE(a), 16u + 8 + 12);

	ArrayHeader *e = array_from("{}", type_oid::text);

	// An empty array has no dimensions, so nothing follows the 16 header bytes; the element type
	// is still recorded in them.
	EXPECT_EQ(e->dim_count, 0);
	EXPECT_EQ(e->element_oid, type_oid::text);
	EXPECT_EQ(VARSIZE(e), 16u);

	ArrayHeader *n = array_from("{1,NULL}", type_oid::int4);

	EXPECT_TRUE(ARR_HASNULL(n));
	// A set bit marks a value that is present, starting from the lowest bit. For {1,NULL} bit 0 is
	// set and bit 1 is clear, which gives 0x01.
	EXPECT_EQ(ARR_NULLBITMAP(n)[0], 0x01);
}

/* ---------- binary ---------- */

StringInfoData
message_of(bytea *b)
{
	// The payload is copied without its length word into a new buffer whose cursor is at 0, the
	// form in which a receive function reads a message.
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, VARDATA(b), static_cast<int>(VARSIZE(b) - VARHDRSZ));
	return buf;
}

Datum
receive(StringInfoData *buf, Oid element_type)
{
	// The buffer goes in by pointer, so the caller can tell from its cursor afterwards how much
	// was read. The last argument, -1, is the type modifier and means none.
	return OidFunctionCall3(fn_oid::array_recv, PointerGetDatum(buf),
							ObjectIdGetDatum(element_type), Int32GetDatum(-1));
}

TEST_F(ArrayIoTest, BinaryRoundTrips)
{
	const std::vector<std::pair<const char *, Oid>> cases = {
		{"{1,2,3}", type_oid::int4},
		{"[-1:0]={1,NULL}", type_oid::int4},
		{"{{1,2},{3,4}}", type_oid::int4},
		{"{}", type_oid::int4},
		{"{abc,NULL,\"\",\"x y\"}", type_oid::text},
		{"{1.5,-2.25,NULL,NaN}", type_oid::numeric},
		{"{1.5,NULL,-0.25}", type_oid::float8},
		{"{9223372036854775807,NULL}", type_oid::int8},
		{"{t,f,NULL}", type_oid::bool_},
		{"{\"1 day 02:03:04\",NULL}", type_oid::interval},
		{"{a,bb}", type_oid::name},
	};

	for (const auto &[text, element_type] : cases)
	{
		ArrayHeader *a = array_from(text, element_type);
		bytea	   *sent = sent_bytes(OidFunctionCall1(fn_oid::array_send, PointerGetDatum(a)));
		StringInfoData buf = message_of(sent);
		ArrayHeader *back = reinterpret_cast<ArrayHeader *>(
			DatumGetPointer(receive(&buf, element_type)));

		// The cursor must stand at the end of the message: a reader that stopped early would leave
		// bytes behind even if the array looked right.
		EXPECT_EQ(buf.cursor, buf.content_length) << text;
		// This has to be an ASSERT, because the memcmp below reads VARSIZE(a) bytes from both
		// arrays and would run past the end of a shorter one.
		ASSERT_EQ(VARSIZE(back), VARSIZE(a)) << text;
		// Comparing whole images covers the header, bounds, null bitmap and the padding between
		// elements, so the gaps left for alignment must hold the same bytes on both sides.
		EXPECT_EQ(memcmp(back, a, VARSIZE(a)), 0) << text;
		EXPECT_EQ(array_text(back), array_text(a)) << text;
	}
}

/* Big-endian words and items of a binary array message. */
std::string
words(std::initializer_list<int64> ws)
{
	std::string s;

	// The cast keeps the low 32 bits, and the highest byte goes first: 23 becomes 00 00 00 17 and
	// -1 becomes FF FF FF FF.
	for (int64 w : ws)
		for (int shift = 24; shift >= 0; shift -= 8)
			s.push_back(static_cast<char>((static_cast<uint32>(w) >> shift) & 0xFF));
	return s;
}

TEST_F(ArrayIoTest, BinaryFormOfAnArrayWithANull)
{
	ArrayHeader *a = array_from("[0:1]={7,NULL}", type_oid::int4);
	bytea	   *sent = sent_bytes(OidFunctionCall1(fn_oid::array_send, PointerGetDatum(a)));

	// The words are, in order: one dimension, flag 1 for nulls, element type 23 (int4), length 2,
	// lower bound 0, then a byte count of 4 with the value 7, and a count of -1 for the null,
	// which has no bytes after it.
	EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ),
			  words({1, 1, 23, 2, 0, 4, 7, -1}));

	/* A bitmap whose last null was replaced still says so in the flags. */
	int			sub = 1;
	// The lower bound is 0, so subscript 1 is the second element, the null.
	ArrayHeader *filled = array_set(a, 1, &sub, Int32GetDatum(8), false, -1, 4, true, 'i');

	ASSERT_TRUE(ARR_HASNULL(filled));
	sent = sent_bytes(OidFunctionCall1(fn_oid::array_send, PointerGetDatum(filled)));
	// Just the first 8 bytes are compared, the dimension count and the flags: the flag stays 1
	// although no element is null any more.
	EXPECT_EQ(std::string(VARDATA(sent), 8), words({1, 1}));
}

TEST_F(ArrayIoTest, BinaryInputErrors)
{
	struct Case
	{
		std::string message;
		Oid			element_type;
		// The error text or, for the last two messages, which are accepted, the text of the array
		// read.
		const char *expected;
	};
	// Each message starts with dimension count, flags and element type, then a length and lower
	// bound per dimension, then the items. Length 2 from 2147483647 would end at 2147483648, past
	// the integer range. Two lengths of 65536 are each acceptable, but their product, 4294967296,
	// is over the element limit. An item of 5 bytes for an int4 leaves one byte unread, hence the
	// improper format. A length of 0 gives an empty array whatever its lower bound.
	const std::vector<Case> cases = {
		{words({-1, 0, 23}), type_oid::int4, "ERROR 22P03: invalid number of dimensions: -1"},
		{words({7, 0, 23}), type_oid::int4,
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
		{words({1, 2, 23, 1, 1, 4, 5}), type_oid::int4, "ERROR 22P03: invalid array flags"},
		{words({1, 0, 25, 1, 1, 1}) + "a", type_oid::int4, "ERROR 42804: wrong element type"},
		{words({1, 0, 23, 2, 2147483647, 4, 1, 4, 2}), type_oid::int4,
		 "ERROR 22003: integer out of range"},
		{words({2, 0, 23, 65536, 1, 65536, 1}), type_oid::int4,
		 "ERROR 54000: array size exceeds the maximum allowed (134217727)"},
		{words({1, 0, 23, 1, 1, 8, 5}), type_oid::int4, "ERROR 22P03: insufficient data left in message"},
		{words({1, 0, 23, 1, 1, -2}), type_oid::int4, "ERROR 22P03: insufficient data left in message"},
		{words({1, 0, 23, 2, 1, 4, 5, 5}) + std::string("\x01\x02\x03\x04\x05", 5), type_oid::int4,
		 "ERROR 22P03: improper binary format in array element 2"},
		{words({1, 0, 23, 1}), type_oid::int4, "ERROR 08P01: insufficient data left in message"},
		{words({1, 0, 23, 0, 5}), type_oid::int4, "{}"},
		{words({2, 1, 23, 1, 3, 2, 0, 4, 1, -1}), type_oid::int4, "[3:3][0:1]={{1,NULL}}"},
	};

	for (const Case &c : cases)
	{
		std::string got = array_or_error([&] {
			StringInfoData buf;

			initStringInfo(&buf);
			appendBinaryStringInfo(&buf, c.message.data(), static_cast<int>(c.message.size()));
			return reinterpret_cast<ArrayHeader *>(DatumGetPointer(receive(&buf, c.element_type)));
		});

		// The message is binary and would print badly, so the expected text identifies the case.
		EXPECT_EQ(got, c.expected) << c.expected;
	}
}

/*
 * Element types without binary or text routines: rows written into the type
 * catalog of a copy of the run's cluster, with int4's layout.
 */
class ArrayIoCatalogTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal failure in the base SetUp returns here but does not stop this function by
		// itself, and the steps below rely on the session it prepares.
		if (HasFatalFailure())
			return;
		// Array_nulls is global to the process, so its value is kept here for TearDown to put
		// back.
		saved_array_nulls_ = Array_nulls;
		Array_nulls = true;
		begin();
	}
	void TearDown() override
	{
		Array_nulls = saved_array_nulls_;
		VqFixtureSessionTest::TearDown();
	}

	/* A type of int4's layout with the text and binary routines given (0: none). */
	static Oid make_type(const char *name, Oid input, Oid output, Oid receive, Oid send)
	{
		// Length 4, passed by value and alignment 'i' must agree with the layout the test below
		// hands to construct_md_array for these types.
		Oid			oid = TypeCreate(InvalidOid, name, namespace_oid::public_, InvalidOid, 0, 10, 4, 'b', 'N',
									 false, ',', input, output, receive, send, InvalidOid, InvalidOid, InvalidOid,
									 InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i', 'p',
									 -1, 0, false, InvalidOid);

		// Makes the new catalog row visible to later lookups in the same transaction; without it
		// the array routines would not find the type.
		CommandCounterIncrement();
		return oid;
	}

	bool		saved_array_nulls_ = false;
};

TEST_F(ArrayIoCatalogTest, ElementTypesWithoutRoutines)
{
	const Oid	noreceive = make_type("noreceive", fn_oid::int4in, fn_oid::int4out, InvalidOid, InvalidOid);
	const Oid	notext = make_type("notext", InvalidOid, InvalidOid, InvalidOid, InvalidOid);

	// The message is well formed and names the very type asked for, so the lack of a receive
	// routine is what gets reported and not a wrong element type.
	std::string msg = words({1, 0, static_cast<int32>(noreceive), 1, 1, 4, 5});

	EXPECT_EQ(array_or_error([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, msg.data(), static_cast<int>(msg.size()));
		return reinterpret_cast<ArrayHeader *>(DatumGetPointer(receive(&buf, noreceive)));
	}), "ERROR 42883: no binary input function available for type noreceive");

	/* The error of writing the array {1} of an int4-like element type through fn. */
	auto output_error = [](Oid fn, Oid element_type) {
		// The array is built from a Datum instead of a literal, since notext has no input function
		// to parse one. The null pointer in place of the null flags means that no element is null.
		return error_text(catch_error([&] {
			int			dims[1] = {1};
			int			lbs[1] = {1};
			Datum		v = Int32GetDatum(1);

			OidFunctionCall1(fn, PointerGetDatum(construct_md_array(&v, nullptr, 1, dims, lbs,
																	element_type, 4, true, 'i')));
		}));
	};

	EXPECT_EQ(output_error(fn_oid::array_send, noreceive),
			  "ERROR 42883: no binary output function available for type noreceive");

	/* A type without text I/O routines is an internal error, never a call through nothing. */
	EXPECT_EQ(round_text("{1}", notext), "ERROR XX000: no input function available for type notext");
	EXPECT_EQ(output_error(fn_oid::array_out, notext),
			  "ERROR XX000: no output function available for type notext");
}

/* ---------- vectors ---------- */

std::string
repeated(const char *item, int n)
{
	std::string s;

	// The blank goes before each item but the first: three times "7" gives "7 7 7", with none at
	// the end.
	for (int i = 0; i < n; i++)
		s += std::string(i ? " " : "") + item;
	return s;
}

TEST_F(ArrayIoTest, VectorTextInputAndOutput)
{
	// These two lengths sit on either side of the input limit of 100 elements. The table takes
	// c_str() pointers, so the strings are locals that live as long as it does.
	const std::string hundred = repeated("7", 100);
	const std::string too_many = repeated("7", 101);
	// The two parsers differ: oidvectorin takes a tab between numbers, while int2vectorin splits
	// at spaces and refuses it. Their errors quote what is left of the input from the point of
	// failure, as ",2" for "1,2" and "x 3" for "1 x 3".
	const std::vector<CallCase> cases = {
		{"oidvectorin", {{"cstring", "1 2\t3"}}, "oidvector", "1 2 3"},
		{"oidvectorin", {{"cstring", ""}}, "oidvector", ""},
		{"oidvectorin", {{"cstring", "  4294967295  "}}, "oidvector", "4294967295"},
		{"oidvectorin", {{"cstring", hundred.c_str()}}, "oidvector", hundred.c_str()},
		{"oidvectorin", {{"cstring", too_many.c_str()}}, "oidvector",
		 "ERROR 22023: oidvector has too many elements"},
		{"oidvectorin", {{"cstring", "1,2"}}, "oidvector",
		 "ERROR 22P02: invalid input syntax for type oid: \",2\""},
		{"oidvectorin", {{"cstring", "1 4294967296"}}, "oidvector",
		 "ERROR 22003: value \"4294967296\" is out of range for type oid"},
		{"int2vectorin", {{"cstring", "1  2   3"}}, "int2vector", "1 2 3"},
		{"int2vectorin", {{"cstring", ""}}, "int2vector", ""},
		{"int2vectorin", {{"cstring", "-32768 32767"}}, "int2vector", "-32768 32767"},
		{"int2vectorin", {{"cstring", "1\t2"}}, "int2vector",
		 "ERROR 22P02: invalid input syntax for integer: \"1\t2\""},
		{"int2vectorin", {{"cstring", "1 x 3"}}, "int2vector",
		 "ERROR 22P02: invalid input syntax for integer: \"x 3\""},
		{"int2vectorin", {{"cstring", "40000"}}, "int2vector",
		 "ERROR 22003: value \"40000\" is out of range for type smallint"},
		{"int2vectorin", {{"cstring", hundred.c_str()}}, "int2vector", hundred.c_str()},
		{"int2vectorin", {{"cstring", too_many.c_str()}}, "int2vector",
		 "ERROR 22023: int2vector has too many elements"},
		{"int2vectoreq", {{"int2vector", "1 2"}, {"int2vector", "1  2"}}, "bool", "t"},
		{"int2vectoreq", {{"int2vector", "1 2"}, {"int2vector", "1 2 3"}}, "bool", "f"},
		{"int2vectoreq", {{"int2vector", "1 2"}, {"int2vector", "1 3"}}, "bool", "f"},
		{"int2vectoreq", {{"int2vector", ""}, {"int2vector", ""}}, "bool", "t"},
	};

	run_cases(cases);
}

TEST_F(ArrayIoTest, VectorsAreArrays)
{
	ArrayHeader *v = reinterpret_cast<ArrayHeader *>(DatumGetPointer(
		OidInputFunctionCall(fn_oid::oidvectorin, const_cast<char *>("5 6"), InvalidOid, -1)));

	// A vector has the layout of a one-dimensional array without nulls: 16 header bytes and 8 for
	// length and lower bound, then two 4-byte values. Its lower bound is 0, which is why it prints
	// with the prefix [0:1] as an array.
	EXPECT_EQ(VARSIZE(v), 24u + 8);
	EXPECT_EQ(v->element_oid, type_oid::oid);
	EXPECT_EQ(ARR_LBOUND(v)[0], 0);
	EXPECT_EQ(array_text(v), "[0:1]={5,6}");

	Oid			oids[200];

	for (int i = 0; i < 200; i++)
		oids[i] = static_cast<Oid>(i + 1);

	// 200 elements are twice what the text input accepts; neither building a vector nor writing it
	// out is held to that limit.
	oidvector  *big = buildoidvector(oids, 200);

	/* The fixed header is read in place. */
	EXPECT_EQ(big->ndim, 1);
	// An offset of 0 says that there is no null bitmap.
	EXPECT_EQ(big->dataoffset, 0);
	EXPECT_EQ(big->elemtype, type_oid::oid);
	EXPECT_EQ(big->dim1, 200);
	EXPECT_EQ(big->lbound1, 0);
	EXPECT_EQ(big->values[199], 200u);
	EXPECT_EQ(VARSIZE(big), 24u + 200 * sizeof(Oid));
	std::string out = OidOutputFunctionCall(fn_oid::oidvectorout, PointerGetDatum(big));

	EXPECT_EQ(out.substr(0, 6), "1 2 3 ");
	EXPECT_EQ(out.substr(out.size() - 8), " 199 200");

	// Without a source array the builder still makes a vector of the length asked for, with its
	// values zeroed.
	int2vector *zeros = buildint2vector(nullptr, 3);

	EXPECT_EQ(zeros->elemtype, type_oid::int2);
	EXPECT_EQ(zeros->dim1, 3);

	EXPECT_EQ(std::string(OidOutputFunctionCall(fn_oid::int2vectorout, PointerGetDatum(zeros))),
			  "0 0 0");
	// Three 2-byte values add exactly 6 bytes; the size is not rounded up.
	EXPECT_EQ(VARSIZE(zeros), 24u + 6);
}

std::string
vector_recv_text(Oid recv, Oid out, const std::string &message)
{
	std::string result;
	CaughtError e = catch_error([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, message.data(), static_cast<int>(message.size()));
		result = OidOutputFunctionCall(out, OidFunctionCall1(recv, PointerGetDatum(&buf)));
	});

	// An empty vector also prints as an empty string, so the raised flag, not an empty result,
	// tells a failure.
	return e.raised ? error_text(e) : result;
}

TEST_F(ArrayIoTest, VectorBinaryForms)
{
	struct Round
	{
		Oid			in;
		Oid			out;
		Oid			send;
		Oid			recv;
		const char *text;
	};
	const std::vector<Round> rounds = {
		{fn_oid::oidvectorin, fn_oid::oidvectorout, fn_oid::oidvectorsend, fn_oid::oidvectorrecv,
		 "1 2 4294967295"},
		{fn_oid::oidvectorin, fn_oid::oidvectorout, fn_oid::oidvectorsend, fn_oid::oidvectorrecv,
		 ""},
		{fn_oid::int2vectorin, fn_oid::int2vectorout, fn_oid::int2vectorsend,
		 fn_oid::int2vectorrecv, "-1 0 32767"},
		{fn_oid::int2vectorin, fn_oid::int2vectorout, fn_oid::int2vectorsend,
		 fn_oid::int2vectorrecv, ""},
	};

	for (const Round &r : rounds)
	{
		Datum		v = OidInputFunctionCall(r.in, const_cast<char *>(r.text), InvalidOid, -1);
		bytea	   *sent = sent_bytes(OidFunctionCall1(r.send, v));
		// The length is given explicitly because the message contains zero bytes, which would end
		// a C string early.
		std::string msg(VARDATA(sent), VARSIZE(sent) - VARHDRSZ);

		EXPECT_EQ(vector_recv_text(r.recv, r.out, msg), r.text);
	}

	// One element more than the limit: a header for 101 int2 items from 0, then for each a byte
	// count of 2 and the value 1. The explicit 2 keeps the leading zero byte of the value in the
	// string.
	const std::string hundred_one = [] {
		std::string m = words({1, 0, 21, 101, 0});

		for (int i = 0; i < 101; i++)
			m += words({2}) + std::string("\0\1", 2);
		return m;
	}();
	struct Bad
	{
		Oid			recv;
		Oid			out;
		std::string message;
		const char *expected;
	};
	// The receive functions read the general array format and then hold it to a vector's shape:
	// one dimension, lower bound 0 and no nulls. The first three rows each break one of these. The
	// last row is a good message and prints its values.
	const std::vector<Bad> bad = {
		{fn_oid::int2vectorrecv, fn_oid::int2vectorout, words({1, 0, 21, 1, 1, 2}) + std::string("\0\1", 2),
		 "ERROR 22P03: invalid int2vector data"},
		{fn_oid::int2vectorrecv, fn_oid::int2vectorout, words({1, 0, 21, 1, 0, -1}),
		 "ERROR 22P03: invalid int2vector data"},
		{fn_oid::int2vectorrecv, fn_oid::int2vectorout,
		 words({2, 0, 21, 1, 0, 1, 0, 2}) + std::string("\0\1", 2),
		 "ERROR 22P03: invalid int2vector data"},
		{fn_oid::int2vectorrecv, fn_oid::int2vectorout, words({1, 0, 23, 1, 0, 4, 1}),
		 "ERROR 42804: wrong element type"},
		{fn_oid::int2vectorrecv, fn_oid::int2vectorout, hundred_one,
		 "ERROR 22023: int2vector has too many elements"},
		{fn_oid::oidvectorrecv, fn_oid::oidvectorout, words({1, 0, 26, 1, 5, 4, 1}),
		 "ERROR 22P03: invalid oidvector data"},
		{fn_oid::oidvectorrecv, fn_oid::oidvectorout, words({1, 0, 26, 2, 0, 4, 1, 4, 9}),
		 "1 9"},
	};

	for (const Bad &b : bad)
		EXPECT_EQ(vector_recv_text(b.recv, b.out, b.message), b.expected) << b.expected;
}

// The six letters answer =, <>, <, <=, > and >= in that order: equal gives tfftft, less ftttff,
// greater ftfftt. "9" is less than "1 2" because one element is fewer than two, whatever the
// values.
TEST_F(ArrayIoTest, OidVectorOrder)
{
	/* A shorter vector orders first; equal lengths compare as unsigned. */
	check_comparisons({
		{"oidvector", "oidvector", "1 2", "oidvector", "1 2", "tfftft"},
		{"oidvector", "oidvector", "9", "oidvector", "1 2", "ftttff"},
		{"oidvector", "oidvector", "4294967295", "oidvector", "1", "ftfftt"},
		{"oidvector", "oidvector", "1 3", "oidvector", "1 2", "ftfftt"},
	});
}

/* The search path is read from the schema catalog of the cluster. */
using CurrentSchemasTest = VqClusterTransactionTest;

TEST_F(CurrentSchemasTest, CurrentSchemas)
{
	/* This process has no settings registry: the setting's variable gets its default directly. */
	char		path[] = "\"$user\",public";
	// The global will point at the local array above, so the old pointer must be back in place
	// before this function returns.
	char	   *saved = namespace_search_path;

	namespace_search_path = path;
	// The resolved path is cached; marking it invalid makes the next call work it out from the new
	// string. The same is done after restoring, so that the path used here does not outlive the
	// test.
	baseSearchPathValid = false;
	/* The session's user has no schema of its own name: $user names none. */
	EXPECT_EQ(call_typed(fn_oid::current_schemas, {{type_oid::bool_, "f"}}, type_oid::_name), "{public}");
	// With true, the implicitly searched schemas are listed too, and the system catalog's comes
	// first although the setting does not name it.
	EXPECT_EQ(call_typed(fn_oid::current_schemas, {{type_oid::bool_, "t"}}, type_oid::_name),
			  "{vq_catalog,public}");
	namespace_search_path = saved;
	baseSearchPathValid = false;
}

}								/* namespace */
