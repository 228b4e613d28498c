/*
 * bit_string_test.cpp
 *	  bit(n) and bit varying(n): input and output in both forms, modifiers
 *	  and length coercions, comparison, the bitwise operators and shifts,
 *	  concatenation, substring, overlay, position, single bits and the
 *	  integer casts; and that no operation leaves a 1 bit in the unused
 *	  low-order bits of the last byte.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <random>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/array.h"
#include "utils/bit_string.h"
#include "utils/builtins.h"
#include "utils/typcache.h"

namespace
{

using BitStringTest = VqCatalogContextTest;

/* Text input with a modifier: the output text or the error. */
std::string
input(const char *fn, const char *s, int32 typmod)
{
	std::string result;
	// The lambda stores the text in a variable outside it, so success and failure both come back
	// as one string the tables can compare. A raised error takes precedence and is given with its
	// SQLSTATE.
	CaughtError e = catch_error([&] {
		result = out_text("varbit_out", call_builtin(fn, CStringGetDatum(s),
													  ObjectIdGetDatum(InvalidOid),
													  Int32GetDatum(typmod)));
	});

	return e.raised ? error_text(e) : result;
}

VarBitValue *
bits(const char *s)
{
	// The modifier -1 sets no length limit. Errors are not caught here, so callers must pass valid
	// text; the X form works as well as plain digits.
	return reinterpret_cast<VarBitValue *>(DatumGetPointer(
		call_builtin("varbit_in", CStringGetDatum(s), ObjectIdGetDatum(InvalidOid),
					 Int32GetDatum(-1))));
}

/* The stored bytes of a message holding a bit count and data bytes. */
std::string
receive(const char *fn, int32 count, const std::vector<uint8> &data, int32 typmod)
{
	std::string result;
	CaughtError e = catch_error([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		// The count goes out with its highest byte first, so 10 becomes 0, 0, 0, 10. The cast to
		// unsigned makes the shifts well defined for a negative count, which is sent as four 0xFF
		// bytes.
		for (int shift = 24; shift >= 0; shift -= 8)
			appendStringInfoChar(&buf, static_cast<char>((static_cast<uint32>(count) >> shift) & 0xFF));
		for (uint8 b : data)
			appendStringInfoChar(&buf, static_cast<char>(b));

		Datum		v = call_builtin(fn, PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid),
									 Int32GetDatum(typmod));
		VarBitValue *r = reinterpret_cast<VarBitValue *>(DatumGetPointer(v));

		// The printed digits show only the counted bits, so the stored bytes are added after them
		// in decimal. A pad bit left at 1 becomes visible that way: three 1 bits should read "111
		// 224", not "111 255".
		result = out_text("varbit_out", v);
		for (int32 i = 0; i < varbit_data_bytes(r); i++)
			result += " " + std::to_string(varbit_data(r)[i]);
	});

	return e.raised ? error_text(e) : result;
}

std::string
typmod_in(const char *fn, const std::vector<const char *> &items)
{
	std::string result;
	CaughtError e = catch_error([&] {
		// There is room for four items, so callers may pass no more than that.
		Datum		d[4];
		int			n = 0;

		for (const char *i : items)
			d[n++] = CStringGetDatum(i);

		ArrayHeader *arr = construct_array(d, n, type_oid::cstring, -2, false, 'c');

		result = std::to_string(DatumGetInt32(call_builtin(fn, PointerGetDatum(arr))));
	});

	return e.raised ? error_text(e) : result;
}

/* True when the value's unused low-order bits of its last byte are all 0. */
bool
pad_clear(Datum d)
{
	// Ten bits take two bytes, which leaves 6 pad bits; the mask (1 << 6) - 1 = 0x3F picks them
	// out of the last byte.
	const VarBitValue *v = reinterpret_cast<const VarBitValue *>(DatumGetPointer(d));
	int			pad = varbit_data_bytes(v) * 8 - varbit_bit_length(v);

	// The byte count must fit the bit length before the padding is looked at; otherwise the pad
	// width could be negative or more than 7 and the mask would mean nothing.
	if (varbit_data_bytes(v) != varbit_bytes_for(varbit_bit_length(v)))
		return false;
	// Testing for a pad of 0 first also covers the empty value, which has no last byte to read.
	return pad == 0 || (varbit_data(v)[varbit_data_bytes(v) - 1] & ((1u << pad) - 1)) == 0;
}

}							/* namespace */

TEST_F(BitStringTest, TextInputAndOutput)
{
	struct Case
	{
		const char *fn;
		const char *in;
		int32		typmod;
		const char *expected;
	};
	// A modifier of -1 accepts any length, and each hexadecimal digit counts as four bits. For bit
	// the length must equal the modifier, so "10" fails at 3, while for bit varying the modifier
	// is only an upper limit and "10" passes. "1020" fits into 8, so there the bad digit is what
	// gets reported.
	const std::vector<Case> cases = {
		{"bit_in", "B101", -1, "101"},
		{"bit_in", "b101", -1, "101"},
		{"bit_in", "101", -1, "101"},
		{"bit_in", "X5", -1, "0101"},
		{"bit_in", "xa5F", -1, "101001011111"},
		{"bit_in", "B", -1, ""},
		{"bit_in", "", -1, ""},
		{"bit_in", "102", -1, "ERROR 22P02: \"2\" is not a valid binary digit"},
		{"bit_in", "X5g", -1, "ERROR 22P02: \"g\" is not a valid hexadecimal digit"},
		{"bit_in", "101", 3, "101"},
		/* the length is checked before the digits are examined */
		{"bit_in", "1010", 3, "ERROR 22026: bit string length 4 does not match type bit(3)"},
		{"bit_in", "1x2z", 3, "ERROR 22026: bit string length 4 does not match type bit(3)"},
		{"bit_in", "X1", 3, "ERROR 22026: bit string length 4 does not match type bit(3)"},
		{"bit_in", "10", 3, "ERROR 22026: bit string length 2 does not match type bit(3)"},
		{"varbit_in", "10", 3, "10"},
		{"varbit_in", "1010", 3, "ERROR 22001: bit string too long for type bit varying(3)"},
		{"varbit_in", "X12", 8, "00010010"},
		{"varbit_in", "1020", 8, "ERROR 22P02: \"2\" is not a valid binary digit"},
		{"varbit_in", "111111111", -1, "111111111"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(input(c.fn, c.in, c.typmod), c.expected) << c.fn << " '" << c.in << "'";
}

TEST_F(BitStringTest, BinaryInputAndOutput)
{
	/* pad bits sent as 1 are stored cleared */
	EXPECT_EQ(receive("bit_recv", 3, {0xFF}, -1), "111 224");
	// Only the top two bits of the second byte belong to the value, so 0xFF is stored as 0xC0,
	// which is 192.
	EXPECT_EQ(receive("varbit_recv", 10, {0x12, 0xFF}, -1), "0001001011 18 192");
	EXPECT_EQ(receive("varbit_recv", 0, {}, -1), "");
	EXPECT_EQ(receive("bit_recv", -1, {}, -1), "ERROR 22P03: invalid length in external bit string");
	EXPECT_EQ(receive("bit_recv", 3, {0xA0}, 4),
			  "ERROR 22026: bit string length 3 does not match type bit(4)");
	EXPECT_EQ(receive("varbit_recv", 9, {0xA0, 0x80}, 8),
			  "ERROR 22001: bit string too long for type bit varying(8)");
	// Nine bits need two data bytes and the message holds one.
	EXPECT_EQ(receive("varbit_recv", 9, {0xA0}, -1),
			  "ERROR 08P01: insufficient data left in message");
	/* a huge count needs the bytes before anything of its size is made */
	EXPECT_EQ(receive("varbit_recv", 2147483640, {0xA0}, -1),
			  "ERROR 08P01: insufficient data left in message");

	// The ten bits split into 10110011, which is 0xB3, and 10 followed by six pad bits, which is
	// 0x80.
	Datum		sent = call_builtin("bit_send", PointerGetDatum(bits("1011001110")));
	bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(sent));
	std::string wire(VARDATA(b), VARSIZE(b) - VARHDRSZ);

	// The expected string is built with an explicit length of 6 because its first byte is a zero,
	// which would otherwise end it at once. The first four bytes are the bit count, 10.
	EXPECT_EQ(wire, std::string("\0\0\0\x0a\xb3\x80", 6));
}

TEST_F(BitStringTest, ModifiersAndCoercions)
{
	// The pairs sit on both sides of each limit: 0 is just below the least length, 83886080 is the
	// largest one accepted, and one more is refused. A second item is refused whatever its value.
	const std::vector<std::pair<std::pair<const char *, std::vector<const char *>>, const char *>>
		mods = {
			{{"bittypmodin", {"3"}}, "3"},
			{{"varbittypmodin", {"83886080"}}, "83886080"},
			{{"bittypmodin", {"0"}}, "ERROR 22023: length for type bit must be at least 1"},
			{{"varbittypmodin", {"83886081"}},
			 "ERROR 22023: length for type varbit cannot exceed 83886080"},
			{{"bittypmodin", {"1", "2"}}, "ERROR 22023: invalid type modifier"},
		};

	for (const auto &m : mods)
		EXPECT_EQ(typmod_in(m.first.first, m.first.second), m.second) << m.first.first;
	EXPECT_EQ(out_text("bittypmodout", Int32GetDatum(7)), "(7)");
	// A modifier of -1 means no modifier, so nothing is printed.
	EXPECT_EQ(out_text("varbittypmodout", Int32GetDatum(-1)), "");

	// The third argument tells an explicit cast from an implicit one. With true, bit cuts or fills
	// with zeros on the right: "1010" becomes "101" at 3 and "101000" at 6. With false, a
	// differing length is an error. Bit varying does not fill, so four bits stay four at 9. A
	// length of -1 leaves the value as it is.
	run_cases({
		{"bit", {{"bit", "1010"}, {"int4", "3"}, {"bool", "t"}}, "bit", "101"},
		{"bit", {{"bit", "1010"}, {"int4", "6"}, {"bool", "t"}}, "bit", "101000"},
		{"bit", {{"bit", "1010"}, {"int4", "12"}, {"bool", "t"}}, "bit", "101000000000"},
		{"bit", {{"bit", "1010"}, {"int4", "4"}, {"bool", "f"}}, "bit", "1010"},
		{"bit", {{"bit", "1010"}, {"int4", "-1"}, {"bool", "f"}}, "bit", "1010"},
		{"bit", {{"bit", "1010"}, {"int4", "3"}, {"bool", "f"}}, "bit",
		 "ERROR 22026: bit string length 4 does not match type bit(3)"},
		{"varbit", {{"varbit", "1010"}, {"int4", "3"}, {"bool", "t"}}, "varbit", "101"},
		{"varbit", {{"varbit", "1010"}, {"int4", "9"}, {"bool", "f"}}, "varbit", "1010"},
		{"varbit", {{"varbit", "1010"}, {"int4", "3"}, {"bool", "f"}}, "varbit",
		 "ERROR 22001: bit string too long for type bit varying(3)"},
	});
}

TEST_F(BitStringTest, VarbitCoercionThatCutsNothingIsARelabelling)
{
	// The call can be dropped only when the new limit surely cuts nothing: the new modifier is -1,
	// or the source has a known limit no larger than the new one. From -1 to 8 the source may hold
	// any length, so the call has to stay.
	struct Case
	{
		int32		source_typmod;
		int32		new_typmod;
		bool		relabelled;
	} cases[] = {
		{5, 8, true}, {8, 8, true}, {-1, -1, true}, {9, 8, false}, {-1, 8, false},
	};

	for (const Case &c : cases)
	{
		Param	   *source = makeNode(Param);

		// The parameter is never evaluated; its declared type and modifier are all this test
		// supplies about the source.
		source->paramtype = type_oid::varbit;
		source->paramtypmod = c.source_typmod;

		FuncExpr   *call_expr = makeNode(FuncExpr);

		call_expr->funcresulttype = type_oid::varbit;
		// The list is built in the order of the coercion's arguments: value, new length, explicit
		// flag. Appending to a null list starts a new one, and the returned pointer has to be kept
		// each time.
		call_expr->args = lappend(nullptr, source);
		call_expr->args = lappend(call_expr->args,
								  makeConst(type_oid::int4, -1, InvalidOid, 4,
											Int32GetDatum(c.new_typmod), false, true));
		call_expr->args = lappend(call_expr->args,
								  makeConst(type_oid::bool_, -1, InvalidOid, 1, BoolGetDatum(false),
											false, true));

		// A null pointer in the result means no simpler expression was found.
		Node	   *r = reinterpret_cast<Node *>(
			DatumGetPointer(call_builtin("varbit_transform", PointerGetDatum(call_expr))));

		EXPECT_EQ(r != nullptr, c.relabelled) << c.source_typmod << " to " << c.new_typmod;
		if (r != nullptr)
		{
			// The replacement must report the new modifier, or the expression would still appear
			// to have the old length limit.
			EXPECT_EQ(exprTypmod(r), c.new_typmod);
		}
	}
}

// Bits are compared from the left and the first difference decides, so "1" is greater than
// "0111111111" although it is much shorter. If one value is a prefix of the other, the shorter one
// sorts first: "1" is below "10".
TEST_F(BitStringTest, Comparison)
{
	// "0" and "00" have the same stored byte, so equality has to take the bit length into account
	// as well. The hexadecimal and binary spellings of the same bits are equal. The length in
	// bytes rounds up: 12 bits take 2.
	run_cases({
		{"bitlt", {{"varbit", "1"}, {"varbit", "10"}}, "bool", "t"},
		{"bitlt", {{"varbit", "10"}, {"varbit", "11"}}, "bool", "t"},
		{"bitlt", {{"varbit", "0"}, {"varbit", "00"}}, "bool", "t"},
		{"bitgt", {{"varbit", "1"}, {"varbit", "0111111111"}}, "bool", "t"},
		{"bitle", {{"varbit", "101"}, {"varbit", "101"}}, "bool", "t"},
		{"bitge", {{"varbit", "100"}, {"varbit", "101"}}, "bool", "f"},
		{"biteq", {{"varbit", "10"}, {"varbit", "010"}}, "bool", "f"},
		{"biteq", {{"varbit", "0"}, {"varbit", "00"}}, "bool", "f"},
		{"biteq", {{"bit", "X0F"}, {"bit", "00001111"}}, "bool", "t"},
		{"bitne", {{"bit", "1"}, {"bit", "1"}}, "bool", "f"},
		{"bitcmp", {{"bit", "10"}, {"bit", "1"}}, "int4", "1"},
		{"bitcmp", {{"bit", "0"}, {"bit", "1"}}, "int4", "-1"},
		{"bitcmp", {{"varbit", ""}, {"varbit", ""}}, "int4", "0"},
		{"bitlength", {{"bit", "X123"}}, "int4", "12"},
		{"bitoctetlength", {{"bit", "X123"}}, "int4", "2"},
		{"bitoctetlength", {{"bit", ""}}, "int4", "0"},
	});
}

// The two-operand operators require equal lengths and do not fill the shorter value. Complement is
// also tried on an empty value, which has no byte to work on.
TEST_F(BitStringTest, BitwiseOperatorsAndShifts)
{
	// Shifts keep the length and bring in zeros. A negative count shifts the other way, so "10110"
	// left by -2 gives "00101", the same as right by 2. The smallest int4 has no positive
	// counterpart, so it cannot simply be negated; the result is all zeros, as for other counts at
	// or beyond the length. The 40-bit cases use 12 and 11, which are not whole bytes, so bits
	// must carry from one byte to the next.
	run_cases({
		{"bit_and", {{"bit", "1100"}, {"bit", "1010"}}, "bit", "1000"},
		{"bit_or", {{"bit", "1100"}, {"bit", "1010"}}, "bit", "1110"},
		{"bitxor", {{"bit", "1100"}, {"bit", "1010"}}, "bit", "0110"},
		{"bit_and", {{"bit", "1011"}, {"bit", "101"}}, "bit",
		 "ERROR 22026: cannot AND bit strings of different sizes"},
		{"bit_or", {{"bit", "1011"}, {"bit", "101"}}, "bit",
		 "ERROR 22026: cannot OR bit strings of different sizes"},
		{"bitxor", {{"bit", "1011"}, {"bit", "101"}}, "bit",
		 "ERROR 22026: cannot XOR bit strings of different sizes"},
		{"bitnot", {{"bit", "101"}}, "bit", "010"},
		{"bitnot", {{"bit", ""}}, "bit", ""},
		{"bitshiftleft", {{"bit", "10110"}, {"int4", "2"}}, "bit", "11000"},
		{"bitshiftright", {{"bit", "10110"}, {"int4", "2"}}, "bit", "00101"},
		{"bitshiftleft", {{"bit", "10110"}, {"int4", "5"}}, "bit", "00000"},
		{"bitshiftright", {{"bit", "10110"}, {"int4", "7"}}, "bit", "00000"},
		{"bitshiftleft", {{"bit", "10110"}, {"int4", "-2"}}, "bit", "00101"},
		{"bitshiftright", {{"bit", "10110"}, {"int4", "-2"}}, "bit", "11000"},
		{"bitshiftleft", {{"bit", "10110"}, {"int4", "-2147483648"}}, "bit", "00000"},
		{"bitshiftright", {{"bit", "10110"}, {"int4", "-2147483648"}}, "bit", "00000"},
		{"bitshiftleft", {{"bit", "10110"}, {"int4", "2147483647"}}, "bit", "00000"},
		{"bitshiftleft", {{"bit", "X0123456789"}, {"int4", "12"}}, "bit",
		 "0011010001010110011110001001000000000000"},
		{"bitshiftright", {{"bit", "X0123456789"}, {"int4", "11"}}, "bit",
		 "0000000000000000001001000110100010101100"},
		{"bitshiftright", {{"bit", "X0123456789"}, {"int4", "0"}}, "bit",
		 "0000000100100011010001010110011110001001"},
	});
}

// Substring positions start at 1, and the window is laid out before it is clipped: start 0 with
// length 2 covers positions 0 and 1, so only one bit comes back. A window wholly outside the value
// gives an empty result, while a negative length is an error. With length 2147483647 the end of
// the window exceeds int4, and the result runs to the end of the value.
TEST_F(BitStringTest, ConcatenationSubstringOverlayPosition)
{
	// Overlay without a length replaces as many bits as the new value has, and a length of 0
	// inserts: "11111" with "00" at 2 becomes "1001111". At position 0 the part before it would
	// have length -1, hence the substring error. Position returns 0 for "not found"; an empty
	// pattern is found at 1 unless the searched value is empty too. The X1F case matches at 13, in
	// the middle of a byte, and runs on into the next one.
	run_cases({
		{"bitcat", {{"varbit", "101"}, {"varbit", "0011"}}, "varbit", "1010011"},
		{"bitcat", {{"varbit", "X0F"}, {"varbit", "101"}}, "varbit", "00001111101"},
		{"bitcat", {{"varbit", "1"}, {"varbit", "X0F1"}}, "varbit", "1000011110001"},
		{"bitcat", {{"varbit", ""}, {"varbit", "11"}}, "varbit", "11"},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "2"}, {"int4", "3"}}, "bit", "100"},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "0"}, {"int4", "2"}}, "bit", "1"},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "-5"}, {"int4", "2"}}, "bit", ""},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "6"}, {"int4", "2"}}, "bit", ""},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "2"}, {"int4", "-1"}}, "bit",
		 "ERROR 22011: negative substring length not allowed"},
		{"bitsubstr", {{"bit", "11001"}, {"int4", "2"}, {"int4", "2147483647"}}, "bit", "1001"},
		{"bitsubstr", {{"bit", "X0123456789"}, {"int4", "10"}, {"int4", "13"}}, "bit",
		 "0100011010001"},
		{"bitsubstr_no_len", {{"bit", "11001"}, {"int4", "3"}}, "bit", "001"},
		{"bitsubstr_no_len", {{"bit", "11001"}, {"int4", "-2147483648"}}, "bit", "11001"},
		{"bitoverlay_no_len", {{"bit", "11111"}, {"bit", "00"}, {"int4", "2"}}, "bit", "10011"},
		{"bitoverlay", {{"bit", "11111"}, {"bit", "00"}, {"int4", "2"}, {"int4", "0"}}, "bit",
		 "1001111"},
		{"bitoverlay_no_len", {{"bit", "11111"}, {"bit", "00"}, {"int4", "0"}}, "bit",
		 "ERROR 22011: negative substring length not allowed"},
		{"bitoverlay", {{"bit", "11111"}, {"bit", "00"}, {"int4", "2"}, {"int4", "2147483647"}},
		 "bit", "ERROR 22003: integer out of range"},
		{"bitposition", {{"bit", "0011"}, {"bit", "11"}}, "int4", "3"},
		{"bitposition", {{"bit", "101"}, {"bit", ""}}, "int4", "1"},
		{"bitposition", {{"bit", ""}, {"bit", ""}}, "int4", "0"},
		{"bitposition", {{"bit", "10"}, {"bit", "101"}}, "int4", "0"},
		{"bitposition", {{"bit", "0101"}, {"bit", "11"}}, "int4", "0"},
		{"bitposition", {{"bit", "X00000F"}, {"bit", "1111"}}, "int4", "21"},
		{"bitposition", {{"bit", "X0001F0"}, {"bit", "X1F"}}, "int4", "13"},
		{"bitposition", {{"bit", "000101"}, {"bit", "1"}}, "int4", "4"},
	});
}

// Bit indexes start at 0 from the left, unlike substring positions, so index 1 of "0100" is its 1
// bit. The empty value has no valid index, which is why its range reads 0..-1. When a bit is set,
// both the index and the new value are checked.
TEST_F(BitStringTest, SingleBitsAndIntegerCasts)
{
	// Casting from an integer keeps the low-order bits and repeats the sign on the left: -2 in 3
	// bits is "110", and in 34 bits it is 33 ones and a 0. A length of 0 acts as 1, so 5 gives its
	// lowest bit. The casts back do not extend a sign: eight ones are 255, and only a full 32 ones
	// give -1. Too long a value is refused by its length, even if all its bits are 0. The
	// temporary strings live until run_cases returns.
	run_cases({
		{"bitgetbit", {{"bit", "0100"}, {"int4", "1"}}, "int4", "1"},
		{"bitgetbit", {{"bit", "0100"}, {"int4", "3"}}, "int4", "0"},
		{"bitgetbit", {{"bit", "0100"}, {"int4", "-1"}}, "int4",
		 "ERROR 2202E: bit index -1 out of valid range (0..3)"},
		{"bitgetbit", {{"bit", "0100"}, {"int4", "4"}}, "int4",
		 "ERROR 2202E: bit index 4 out of valid range (0..3)"},
		{"bitgetbit", {{"bit", ""}, {"int4", "0"}}, "int4",
		 "ERROR 2202E: bit index 0 out of valid range (0..-1)"},
		{"bitsetbit", {{"bit", "0100"}, {"int4", "3"}, {"int4", "1"}}, "bit", "0101"},
		{"bitsetbit", {{"bit", "0100"}, {"int4", "1"}, {"int4", "0"}}, "bit", "0000"},
		{"bitsetbit", {{"bit", "0100"}, {"int4", "4"}, {"int4", "1"}}, "bit",
		 "ERROR 2202E: bit index 4 out of valid range (0..3)"},
		{"bitsetbit", {{"bit", "0100"}, {"int4", "1"}, {"int4", "2"}}, "bit",
		 "ERROR 22023: new bit must be 0 or 1"},
		{"bitfromint4", {{"int4", "5"}, {"int4", "4"}}, "bit", "0101"},
		{"bitfromint4", {{"int4", "5"}, {"int4", "0"}}, "bit", "1"},
		{"bitfromint4", {{"int4", "-1"}, {"int4", "40"}}, "bit", std::string(40, '1').c_str()},
		{"bitfromint4", {{"int4", "5"}, {"int4", "37"}}, "bit",
		 "0000000000000000000000000000000000101"},
		{"bitfromint4", {{"int4", "-2"}, {"int4", "34"}}, "bit",
		 "1111111111111111111111111111111110"},
		{"bitfromint8", {{"int8", "-2"}, {"int4", "3"}}, "bit", "110"},
		{"bitfromint8", {{"int8", "1"}, {"int4", "70"}}, "bit",
		 (std::string(69, '0') + "1").c_str()},
		{"bittoint4", {{"bit", std::string(32, '1').c_str()}}, "int4", "-1"},
		{"bittoint4", {{"bit", "11111111"}}, "int4", "255"},
		{"bittoint4", {{"bit", "101"}}, "int4", "5"},
		{"bittoint4", {{"bit", ""}}, "int4", "0"},
		{"bittoint4", {{"bit", std::string(33, '0').c_str()}}, "int4",
		 "ERROR 22003: integer out of range"},
		{"bittoint8", {{"bit", std::string(64, '1').c_str()}}, "int8", "-1"},
		{"bittoint8", {{"bit", "X123456789"}}, "int8", "4886718345"},
		{"bittoint8", {{"bit", std::string(65, '0').c_str()}}, "int8",
		 "ERROR 22003: bigint out of range"},
	});
}

/* Sorting and grouping of bit values find the comparison and "=" through the type cache. */
TEST_F(BitStringTest, TypeCacheSupport)
{
	// The flags ask for both functions to be looked up and made ready to call, so the record can
	// be used directly below.
	TypeCacheRecord *t = lookup_type_cache(type_oid::bit,
										   TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO);
	Datum		a = PointerGetDatum(bits("0111"));
	// The same four bits as "0111" in the other notation, so equality has to come out true.
	Datum		a2 = PointerGetDatum(bits("X7"));
	Datum		b = PointerGetDatum(bits("1"));

	// These are assertions that end the test, since calling through a function that was not found
	// would make no sense.
	ASSERT_NE(t->eq_opr_finfo.fn_oid, InvalidOid);
	ASSERT_NE(t->cmp_proc_finfo.fn_oid, InvalidOid);
	EXPECT_TRUE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, a2)));
	EXPECT_FALSE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, b)));
	// "0111" sorts below "1" because the first bit decides. Swapping the arguments has to flip the
	// sign.
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, a, b)), -1);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, b, a)), 1);
}

/*
 * Every result of every operation on random values of every pad width
 * keeps the unused bits of its last byte 0.
 */
TEST_F(BitStringTest, NoOperationSetsAPadBit)
{
	// The seed is fixed, so each run draws the same sequence and a failing round can be repeated.
	std::mt19937 rng(51);
	auto random_bits = [&](int len) {
		std::string s;

		for (int i = 0; i < len; i++)
			s += (rng() & 1) ? '1' : '0';
		return s;
	};
	auto check = [&](const char *what, Datum d) { EXPECT_TRUE(pad_clear(d)) << what; };

	for (int round = 0; round < 200; round++)
	{
		// Lengths run from 0 to 40, which covers every pad width from 0 to 7, the empty value and
		// values of up to five bytes.
		int			len = static_cast<int>(rng() % 41);
		std::string a = random_bits(len);
		// Uses the same length as the first value, because and, or and xor raise an error for
		// different sizes. The third value gets a length of its own, 0 to 18, so that
		// concatenation joins at varying bit offsets.
		std::string b = random_bits(len);
		std::string c = random_bits(static_cast<int>(rng() % 19));
		Datum		da = PointerGetDatum(bits(a.c_str()));
		Datum		db = PointerGetDatum(bits(b.c_str()));
		Datum		dc = PointerGetDatum(bits(c.c_str()));
		// Runs from -25 to 24, so shifts go both ways and can exceed the length, and substrings
		// can start before the value.
		int32		n = static_cast<int32>(rng() % 50) - 25;
		int32		m = static_cast<int32>(rng() % 50) - 5;
		// Adds all inputs of the round to any failure message, since the label in the check names
		// only the operation.
		SCOPED_TRACE(a + " " + b + " " + c + " " + std::to_string(n) + " " + std::to_string(m));

		check("and", call_builtin("bit_and", da, db));
		check("or", call_builtin("bit_or", da, db));
		check("xor", call_builtin("bitxor", da, db));
		// Complement turns clear pad bits into ones, so it has to clear them again afterwards.
		check("not", call_builtin("bitnot", da));
		check("left", call_builtin("bitshiftleft", da, Int32GetDatum(n)));
		// A right shift moves value bits into the padding of the last byte, where they have to be
		// cleared.
		check("right", call_builtin("bitshiftright", da, Int32GetDatum(n)));
		check("cat", call_builtin("bitcat", da, dc));
		check("cat2", call_builtin("bitcat", dc, da));
		check("substr_no_len", call_builtin("bitsubstr_no_len", da, Int32GetDatum(n)));
		// The range of m starts at -5, and a negative length makes substring raise an error, which
		// nothing here would catch.
		if (m >= 0)
		{
			check("substr", call_builtin("bitsubstr", da, Int32GetDatum(n), Int32GetDatum(m)));
			// The explicit flag is true so that a differing length cuts or fills the value instead
			// of raising an error. Cutting is the case that can leave old bits behind in the last
			// byte.
			check("bit", call_builtin("bit", da, Int32GetDatum(m), BoolGetDatum(true)));
			check("varbit", call_builtin("varbit", da, Int32GetDatum(m), BoolGetDatum(true)));
			check("fromint4", call_builtin("bitfromint4", Int32GetDatum(n), Int32GetDatum(m)));
			check("fromint8", call_builtin("bitfromint8", Int64GetDatum(n), Int32GetDatum(m)));
		}
		// Overlay needs a position of at least 1; at 0 or below, the part in front would have a
		// negative length and raise an error.
		if (n >= 1)
			check("overlay", call_builtin("bitoverlay_no_len", da, dc, Int32GetDatum(n)));
		// An empty value has no valid index, and the remainder by a length of 0 would be
		// undefined. Otherwise the index falls within 0 to len - 1.
		if (len > 0)
			check("setbit", call_builtin("bitsetbit", da, Int32GetDatum(static_cast<int32>(rng() % len)),
										 Int32GetDatum(1)));
	}
}
