/*
 * row_id_types_test.cpp
 *	  The tid, xid, cid and uuid types: the text rules of each (what tid
 *	  examines, the wrapping block number, xid's bases, cid's range),
 *	  ordering, binary forms, the last-row locator and the xid sorter.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"
#include "array_test_support.h"

#include <algorithm>

#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "utils/tid.h"
#include "utils/uuid.h"
#include "utils/xid.h"

namespace
{

// Runs the built-in routines of the row identifier types and uuid by name, partly through text
// cases in which an error appears as "ERROR sqlstate: message", partly through direct calls on
// Datums. The helpers sent_bytes and received wrap the send and receive routines, so binary forms
// can be compared with literal bytes, most significant byte first. The two fixture classes add
// nothing to their bases and only choose the environment for scalar and array tests. The xid
// comparator is tested as a plain C callback of qsort.
class RowIdTypesTest : public VqCatalogContextTest
{
};

/* The bytes a send routine writes. */
std::string
sent_bytes(const char *send, Datum value)
{
	bytea	   *b = OidSendFunctionCall(builtin_oid(send), value);

	// The length comes from the varlena header, so zero bytes in the value are kept.
	return std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ);
}

/* A value read back by a receive routine from the bytes. */
Datum
received(const char *recv, const std::string &bytes)
{
	StringInfoData buf;

	initStringInfo(&buf);
	// Appending with an explicit length keeps embedded zero bytes. The buffer's cursor is still at
	// the start, where the receive routine begins to read.
	appendBinaryStringInfo(&buf, bytes.data(), static_cast<int>(bytes.size()));
	return call_builtin(recv, PointerGetDatum(&buf));
}

TEST_F(RowIdTypesTest, TidText)
{
	const std::string syn = "ERROR 22P02: invalid input syntax for type tid: \"";

	// The block number has 32 bits and the offset 16, so 4294967295 and 65535 are the largest
	// accepted. A negative block number wraps, -1 giving 4294967295, but a negative offset is
	// refused. Text outside the parentheses is ignored.
	struct
	{
		const char *in;
		const char *out;		/* nullptr: a syntax error */
	}			cases[] = {
		{"(0,1)", "(0,1)"},
		{"( 12, 34)", "(12,34)"},
		{"(12 ,34)", nullptr},		/* the block number must end at the comma */
		{"(1,65535)", "(1,65535)"},
		{"(1,65536)", nullptr},
		{"(1,-1)", nullptr},
		{"(1,2", nullptr},
		{"1,2)", nullptr},
		{"x(1,2)y", "(1,2)"},
		{"(4294967295,1)", "(4294967295,1)"},
		{"(4294967296,1)", nullptr},
		{"(-1,1)", "(4294967295,1)"},
		{"(+7,+8)", "(7,8)"},
		{"(1,2,3)", nullptr},
		{"(1,99999999999)", nullptr},
		{"", nullptr},
		{"()", nullptr},
		{"(1)", nullptr},
	};

	for (const auto &c : cases)
		EXPECT_EQ(call_text("tidin", {{"cstring", c.in}}, "tid"),
				  c.out != nullptr ? std::string(c.out) : syn + c.in + "\"")
			<< c.in;
}

TEST_F(RowIdTypesTest, TidOrderAndBinary)
{
	// The letters answer =, <>, <, <=, > and >= in that order: equal values give "tfftft", a
	// smaller left side "ftttff".
	check_comparisons({
		{"tid", "tid", "(1,5)", "tid", "(2,1)", "ftttff"},
		{"tid", "tid", "(1,5)", "tid", "(1,4)", "ftfftt"},
		{"tid", "tid", "(3,3)", "tid", "(3,3)", "tfftft"},
		/* block numbers compare unsigned */
		{"tid", "tid", "(4294967295,1)", "tid", "(0,9)", "ftfftt"},
	});
	// The block number decides before the offset, so (1,5) sorts below (2,1). 70000 does not fit
	// in 16 bits, which brings the upper half of the block number into play.
	run_cases({
		{"bttidcmp", {{"tid", "(1,5)"}, {"tid", "(2,1)"}}, "int4", "-1"},
		{"bttidcmp", {{"tid", "(2,1)"}, {"tid", "(2,1)"}}, "int4", "0"},
		{"bttidcmp", {{"tid", "(70000,1)"}, {"tid", "(2,1)"}}, "int4", "1"},
		{"tidlarger", {{"tid", "(1,5)"}, {"tid", "(2,1)"}}, "tid", "(2,1)"},
		{"tidsmaller", {{"tid", "(1,5)"}, {"tid", "(2,1)"}}, "tid", "(1,5)"},
	});

	/* larger and smaller give an argument itself; on a tie the first */
	Datum		a = type_input("tid", "(7,7)");
	// Equal to a in value but a separate Datum, so the checks below can tell which argument came
	// back.
	Datum		b = type_input("tid", "(7,7)");
	Datum		c = type_input("tid", "(8,1)");

	EXPECT_EQ(call_builtin("tidlarger", a, b), a);
	EXPECT_EQ(call_builtin("tidsmaller", a, b), a);
	EXPECT_EQ(call_builtin("tidlarger", a, c), c);

	// 16909060 is 0x01020304 and 1286 is 0x0506, so every byte sent is different and a swapped
	// order would show.
	Datum		t = type_input("tid", "(16909060,1286)");

	EXPECT_EQ(sent_bytes("tidsend", t), std::string("\x01\x02\x03\x04\x05\x06", 6));
	EXPECT_EQ(type_output("tid", received("tidrecv", std::string("\xff\xff\xff\xfe\x00\x02", 6))),
			  "(4294967294,2)");
	// Four bytes fill the block number and leave one for the two-byte offset.
	CaughtError e = catch_error([] { received("tidrecv", std::string("\x00\x00\x00\x01\x00", 5)); });

	EXPECT_TRUE(e.raised);
}

TEST_F(RowIdTypesTest, LastTid)
{
	ItemPointerData tid;

	ItemPointerSet(&tid, 123456, 7);
	setLastTid(&tid);
	EXPECT_EQ(type_output("tid", PointerGetDatum(lastTid())), "(123456,7)");
	ItemPointerSet(&tid, 1, 2);
	setLastTid(&tid);
	EXPECT_EQ(type_output("tid", PointerGetDatum(lastTid())), "(1,2)");
}

TEST_F(RowIdTypesTest, XidAndCidText)
{
	// xidin honours base prefixes, so 0x10 is 16 and 010 is 8, and it clamps large values to
	// 4294967295. cidin reads decimal only, stopping at the x of 0x10, and raises an error beyond
	// its range. That range runs from -2147483648, which wraps to 2147483648, up to 4294967295.
	run_cases({
		{"xidin", {{"cstring", "0x10"}}, "xid", "16"},
		{"xidin", {{"cstring", "010"}}, "xid", "8"},
		{"xidin", {{"cstring", "abc"}}, "xid", "0"},
		{"xidin", {{"cstring", " 42junk"}}, "xid", "42"},
		{"xidin", {{"cstring", "4294967295"}}, "xid", "4294967295"},
		{"xidin", {{"cstring", "4294967296"}}, "xid", "4294967295"},
		{"xidin", {{"cstring", "99999999999999999999999"}}, "xid", "4294967295"},
		{"xidin", {{"cstring", "-1"}}, "xid", "4294967295"},
		{"xidin", {{"cstring", "--1"}}, "xid", "0"},
		{"xidin", {{"cstring", "- 1"}}, "xid", "0"},
		{"xideq", {{"xid", "16"}, {"xid", "0x10"}}, "bool", "t"},
		{"xideq", {{"xid", "16"}, {"xid", "17"}}, "bool", "f"},
		{"cidin", {{"cstring", "17"}}, "cid", "17"},
		{"cidin", {{"cstring", " -1"}}, "cid", "4294967295"},
		{"cidin", {{"cstring", "4294967295"}}, "cid", "4294967295"},
		{"cidin", {{"cstring", "-2147483648"}}, "cid", "2147483648"},
		{"cidin", {{"cstring", "12abc"}}, "cid", "12"},
		{"cidin", {{"cstring", "abc"}}, "cid", "0"},
		{"cidin", {{"cstring", "0x10"}}, "cid", "0"},
		{"cidin", {{"cstring", "4294967296"}}, "cid",
		 "ERROR 22003: value \"4294967296\" is out of range for type cid"},
		{"cidin", {{"cstring", "-2147483649"}}, "cid",
		 "ERROR 22003: value \"-2147483649\" is out of range for type cid"},
		{"cidin", {{"cstring", "999999999999999999999"}}, "cid",
		 "ERROR 22003: value \"999999999999999999999\" is out of range for type cid"},
		{"cideq", {{"cid", "5"}, {"cid", "5"}}, "bool", "t"},
		{"cideq", {{"cid", "5"}, {"cid", "6"}}, "bool", "f"},
	});

	EXPECT_EQ(sent_bytes("xidsend", UInt32GetDatum(0x01020304)), "\x01\x02\x03\x04");
	EXPECT_EQ(sent_bytes("cidsend", UInt32GetDatum(0xfffffffe)), "\xff\xff\xff\xfe");
	EXPECT_EQ(DatumGetUInt32(received("xidrecv", std::string("\x80\x00\x00\x01", 4))), 0x80000001u);
	EXPECT_EQ(DatumGetUInt32(received("cidrecv", std::string("\x00\x00\x01\x00", 4))), 256u);
}

TEST_F(RowIdTypesTest, XidComparatorIsNotCircular)
{
	// The values lie more than half the 32-bit range apart. Counted modulo 2^32, 4000000000 would
	// come 294967299 steps before 3; the comparator must use plain unsigned order, because a
	// circular one gives qsort no consistent order.
	TransactionId ids[] = {3, 4000000000u, 0, 2147483650u, 7};

	qsort(ids, 5, sizeof(TransactionId), xidComparator);
	EXPECT_TRUE(std::is_sorted(std::begin(ids), std::end(ids)));
	EXPECT_EQ(ids[0], 0u);
	EXPECT_EQ(ids[4], 4000000000u);
	TransactionId a = 5, b = 5;

	EXPECT_EQ(xidComparator(&a, &b), 0);
}

TEST_F(RowIdTypesTest, UuidText)
{
	const char *canonical = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";

	// A hyphen may follow any group of four hex digits, and braces are accepted as a pair. Output
	// always has the canonical lower-case form.
	for (const char *in : {"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
						   "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
						   "a0eebc999c0b4ef8bb6d6bb9bd380a11",
						   "a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11",
						   "{a0eebc999c0b4ef8bb6d6bb9bd380a11}"})
		EXPECT_EQ(in_out_text("uuid_in", "uuid_out", in), canonical) << in;
	// These break one rule each: an unpaired brace, a trailing, doubled or misplaced hyphen,
	// surrounding blanks, 31 or 33 digits, a non-hex digit, or no input.
	for (const char *bad : {"{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11-",
							" a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11 ",
							"a0eebc99--9c0b-4ef8-bb6d-6bb9bd380a11",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a111",
							"a0e-ebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1g",
							"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
							""})
		EXPECT_EQ(in_out_text("uuid_in", "uuid_out", bad),
				  std::string("ERROR 22P02: invalid input syntax for uuid: \"") + bad + "\"")
			<< bad;
}

TEST_F(RowIdTypesTest, UuidOrderHashAndBinary)
{
	// lo differs from zero only in its last byte and hi only in its first, so the order depends on
	// comparing from the front.
	Datum		lo = call_builtin("uuid_in", CStringGetDatum("00000000-0000-0000-0000-0000000000ff"));
	Datum		hi = call_builtin("uuid_in", CStringGetDatum("80000000-0000-0000-0000-000000000000"));
	Datum		hi2 = call_builtin("uuid_in", CStringGetDatum("80000000000000000000000000000000"));

	/* bytes compare unsigned: 0x80 sorts after 0x00 */
	struct
	{
		const char *fn;
		Datum		a;
		Datum		b;
		bool		want;
	}			cmp[] = {
		{"uuid_lt", lo, hi, true}, {"uuid_le", hi, hi2, true}, {"uuid_eq", hi, hi2, true},
		{"uuid_ge", lo, hi, false}, {"uuid_gt", hi, lo, true}, {"uuid_ne", hi, hi2, false},
		{"uuid_lt", hi, lo, false}, {"uuid_eq", lo, hi, false},
	};

	for (const auto &c : cmp)
		EXPECT_EQ(DatumGetBool(call_builtin(c.fn, c.a, c.b)), c.want) << c.fn;
	EXPECT_EQ(DatumGetInt32(call_builtin("uuid_cmp", lo, hi)), -1);
	EXPECT_EQ(DatumGetInt32(call_builtin("uuid_cmp", hi, lo)), 1);
	EXPECT_EQ(DatumGetInt32(call_builtin("uuid_cmp", hi, hi2)), 0);
	// Equal values must hash alike however they were written; hi and hi2 came from different
	// spellings.
	EXPECT_EQ(DatumGetUInt32(call_builtin("uuid_hash", hi)),
			  DatumGetUInt32(call_builtin("uuid_hash", hi2)));
	EXPECT_NE(DatumGetUInt32(call_builtin("uuid_hash", hi)),
			  DatumGetUInt32(call_builtin("uuid_hash", lo)));

	// The explicit 16 is needed because the ninth byte is zero and would otherwise end the string.
	std::string raw("\x01\x23\x45\x67\x89\xab\xcd\xef\x00\x11\x22\x33\x44\x55\x66\x77", 16);
	Datum		v = received("uuid_recv", raw);

	EXPECT_EQ(out_text("uuid_out", v), "01234567-89ab-cdef-0011-223344556677");
	EXPECT_EQ(sent_bytes("uuid_send", v), raw);
	CaughtError e = catch_error([&] { received("uuid_recv", raw.substr(0, 15)); });

	EXPECT_TRUE(e.raised);
}

/* The element types' rows (size, passing, alignment) carry their arrays. */
class RowIdArraysTest : public ArrayTestBase
{
};

TEST_F(RowIdArraysTest, ArraysOfTheFixedSizeTypes)
{
	// A tid contains a comma, the array delimiter, so its elements are quoted both in and out; the
	// unquoted NULL is a null element. The other types show that elements go through their own
	// input rules, such as 0x10 becoming 16.
	struct
	{
		const char *in;
		Oid			element_type;
		const char *out;
	}			cases[] = {
		{"{\"(1,2)\",NULL,\"(4294967295,65535)\"}", type_oid::tid,
		 "{\"(1,2)\",NULL,\"(4294967295,65535)\"}"},
		{"{0x10,7}", type_oid::xid, "{16,7}"},
		{"{-1,3}", type_oid::cid, "{4294967295,3}"},
		{"{A0EEBC999C0B4EF8BB6D6BB9BD380A11,NULL}", type_oid::uuid,
		 "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11,NULL}"},
		{"{08002b010203,0800.2b01.0204}", type_oid::macaddr,
		 "{08:00:2b:01:02:03,08:00:2b:01:02:04}"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(array_or_error([&] { return array_from(c.in, c.element_type); }), c.out) << c.in;
}

}							/* namespace */
