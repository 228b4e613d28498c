/*
 * varchar_test.cpp
 *	  char(n) and varchar(n): their modifiers, input with cutting of
 *	  trailing blanks and padding, the length coercions, trimmed lengths,
 *	  comparisons and hashing of padded values, the conversions to and from
 *	  name and "char", and the planner's removal of varchar coercions that
 *	  change nothing.
 */
#include "builtin_call.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/vq_lzcompress.h"

namespace
{

// Fixture for tests that switch the database encoding. The encoding is global to the process, so
// it outlasts a test unless it is put back.
class VarcharTest : public ContextTest
{
protected:
	void TearDown() override
	{
		// The next test starts from SQL_ASCII, whichever encoding the last case of this one left
		// set. NameAndCharConversions, for one, ends in UTF-8.
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ContextTest::TearDown();
	}
};

// The length comes from the string object and not from a terminator, so an empty string gives a
// value with a header and no data.
text *
value(const std::string &s)
{
	return cstring_to_text_with_len(s.data(), static_cast<int>(s.size()));
}

std::string
payload(Datum d)
{
	// The _ANY macros read both 1-byte and 4-byte headers but do not decompress, so the datum must
	// be a plain inline value. Taking the length from the header keeps a zero byte in the result,
	// which the char_bpchar check relies on.
	text	   *t = reinterpret_cast<text *>(DatumGetPointer(d));

	return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

/* A modifier input routine over the modifiers' texts. */
std::string
typmod_in(const char *fn, const std::vector<const char *> &items)
{
	// Stays empty when the call raises; the error text is then returned in its place, so one
	// string comparison covers success and failure.
	std::string result;
	CaughtError e = catch_error([&] {
		// Room for four modifier texts; the longest list among the cases has two.
		Datum		d[4];
		int			n = 0;

		for (const char *i : items)
			d[n++] = CStringGetDatum(i);

		// The element description must fit cstring: length -2 means zero-terminated, passed by
		// reference, with char alignment.
		ArrayHeader *arr = construct_array(d, n, type_oid::cstring, -2, false, 'c');

		result = std::to_string(DatumGetInt32(call_builtin(fn, PointerGetDatum(arr))));
	});

	return e.raised ? error_text(e) : result;
}

/* Input of a text with a modifier; the stored payload or the error. */
std::string
input(const char *fn, const std::string &s, int32 typmod)
{
	std::string result;
	CaughtError e = catch_error([&] {
		// The three arguments are those of a type input function: the text, the element type,
		// which is not used here, and the modifier. The text ends at its first zero byte.
		result = payload(call_builtin(fn, CStringGetDatum(s.c_str()), ObjectIdGetDatum(InvalidOid),
									  Int32GetDatum(typmod)));
	});

	return e.raised ? error_text(e) : result;
}

/* A length coercion; the payload, "same" when the argument came back itself, or the error. */
std::string
coerce(const char *fn, const std::string &s, int32 typmod, bool is_explicit)
{
	std::string result;
	CaughtError e = catch_error([&] {
		text	   *arg = value(s);
		Datum		r = call_builtin(fn, PointerGetDatum(arg), Int32GetDatum(typmod),
									 BoolGetDatum(is_explicit));

		// Comparing pointers tells a value handed back untouched from an equal copy, so a case
		// expecting "same" also fails if the routine makes a needless copy.
		result = DatumGetPointer(r) == reinterpret_cast<Pointer>(arg) ? "same" : payload(r);
	});

	return e.raised ? error_text(e) : result;
}

// One character of two bytes in UTF-8, but two characters in LATIN1. This makes character counts
// and byte counts differ in the cases below.
const std::string e_acute = "\xc3\xa9";

std::string
repeated(const std::string &s, int n)
{
	std::string r;

	for (int i = 0; i < n; i++)
		r += s;
	return r;
}

}							/* namespace */

// A modifier is the declared length plus the 4 bytes of a varlena header, so "4" becomes 8 and the
// largest length, 10485760, becomes 10485764. Length 0, a negative length, a length one above the
// limit and a second modifier are each rejected with their own message.
TEST_F(VarcharTest, Modifiers)
{
	struct Case
	{
		const char *fn;
		std::vector<const char *> items;
		const char *expected;
	};
	const std::vector<Case> cases = {
		{"bpchartypmodin", {"4"}, "8"},
		{"varchartypmodin", {"1"}, "5"},
		{"bpchartypmodin", {"10485760"}, "10485764"},
		{"bpchartypmodin", {"0"}, "ERROR 22023: length for type char must be at least 1"},
		{"varchartypmodin", {"-3"}, "ERROR 22023: length for type varchar must be at least 1"},
		{"bpchartypmodin", {"10485761"}, "ERROR 22023: length for type char cannot exceed 10485760"},
		{"varchartypmodin", {"10485761"},
		 "ERROR 22023: length for type varchar cannot exceed 10485760"},
		{"varchartypmodin", {"1", "2"}, "ERROR 22023: invalid type modifier"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(typmod_in(c.fn, c.items), c.expected) << c.fn << " " << *c.items.begin();

	// Output takes the 4 off again and adds parentheses. A modifier that leaves no positive
	// length, such as -1 or the bare 4, prints as an empty string.
	EXPECT_EQ(out_text("bpchartypmodout", Int32GetDatum(10485764)), "(10485760)");
	EXPECT_EQ(out_text("varchartypmodout", Int32GetDatum(5)), "(1)");
	EXPECT_EQ(out_text("varchartypmodout", Int32GetDatum(-1)), "");
	EXPECT_EQ(out_text("bpchartypmodout", Int32GetDatum(4)), "");
}

// Text beyond the limit is dropped if it is all blanks and is an error otherwise: with modifier 8,
// "abcd   " becomes "abcd", while "abcd  x" fails because of the x. Only char(n) pads short input,
// and with modifier -1 nothing is cut or padded.
TEST_F(VarcharTest, InputCutsBlanksAndPads)
{
	// Messages name the declared length, not the modifier: 8 is reported as 4 and 7 as 3.
	const char *const char4 = "ERROR 22001: value too long for type character(4)";
	const char *const varchar3 = "ERROR 22001: value too long for type character varying(3)";
	struct Case
	{
		int			encoding;
		const char *fn;
		std::string s;
		int32		typmod;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{VQ_SQL_ASCII, "bpcharin", "ab", 8, "ab  "},
		{VQ_SQL_ASCII, "bpcharin", "abcd   ", 8, "abcd"},
		{VQ_SQL_ASCII, "bpcharin", "abcde", 8, char4},
		{VQ_SQL_ASCII, "bpcharin", "abcd  x", 8, char4},
		{VQ_SQL_ASCII, "bpcharin", "", 8, "    "},
		{VQ_SQL_ASCII, "bpcharin", "ab ", -1, "ab "},
		{VQ_SQL_ASCII, "varcharin", "abc  ", 7, "abc"},
		{VQ_SQL_ASCII, "varcharin", "abcd", 7, varchar3},
		{VQ_SQL_ASCII, "varcharin", "ab", 7, "ab"},
		{VQ_SQL_ASCII, "varcharin", "abc  ", -1, "abc  "},
		/* limits count characters, never bytes */
		{VQ_UTF8, "varcharin", repeated(e_acute, 5), 9, repeated(e_acute, 5)},
		{VQ_UTF8, "varcharin", repeated(e_acute, 5) + "  ", 9, repeated(e_acute, 5)},
		{VQ_UTF8, "varcharin", repeated(e_acute, 6), 9,
		 "ERROR 22001: value too long for type character varying(5)"},
		{VQ_UTF8, "bpcharin", repeated(e_acute, 4), 8, repeated(e_acute, 4)},
		{VQ_UTF8, "bpcharin", repeated(e_acute, 3), 8, repeated(e_acute, 3) + " "},
		{VQ_UTF8, "bpcharin", repeated(e_acute, 4) + " ", 8, repeated(e_acute, 4)},
		{VQ_UTF8, "bpcharin", repeated(e_acute, 5), 8, char4},
		/* in LATIN1 the same bytes are ten characters */
		{VQ_LATIN1, "varcharin", repeated(e_acute, 5), 9,
		 "ERROR 22001: value too long for type character varying(5)"},
	};

	for (const Case &c : cases)
	{
		// Set for each case because the table mixes encodings, and the routines count characters
		// by the current one.
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(input(c.fn, c.s, c.typmod), c.expected) << c.fn << " '" << c.s << "' " << c.typmod;
	}
}

// An explicit cast cuts silently, so "abcde" with modifier 7 gives "abc"; an implicit one raises
// an error unless the excess is blanks. A value that already fits comes back itself, except that
// char(n) must build a new one to pad. In UTF-8 five accented letters are ten bytes and still fit
// varchar(5) unchanged.
TEST_F(VarcharTest, LengthCoercions)
{
	const char *const char3 = "ERROR 22001: value too long for type character(3)";
	const char *const varchar3 = "ERROR 22001: value too long for type character varying(3)";
	struct Case
	{
		int			encoding;
		const char *fn;
		std::string s;
		int32		typmod;
		bool		is_explicit;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{VQ_SQL_ASCII, "bpchar", "abcde", 7, true, "abc"},
		{VQ_SQL_ASCII, "bpchar", "abcde", 7, false, char3},
		{VQ_SQL_ASCII, "bpchar", "abc  ", 7, false, "abc"},
		{VQ_SQL_ASCII, "bpchar", "ab", 8, false, "ab  "},
		{VQ_SQL_ASCII, "bpchar", "abc", 7, false, "same"},
		{VQ_SQL_ASCII, "bpchar", "abcdef", -1, false, "same"},
		{VQ_SQL_ASCII, "varchar", "abcde", 7, true, "abc"},
		{VQ_SQL_ASCII, "varchar", "abcde", 7, false, varchar3},
		{VQ_SQL_ASCII, "varchar", "abc  ", 7, false, "abc"},
		{VQ_SQL_ASCII, "varchar", "ab", 7, false, "same"},
		{VQ_SQL_ASCII, "varchar", "abcdef", -1, false, "same"},
		{VQ_UTF8, "varchar", repeated(e_acute, 5), 9, false, "same"},
		{VQ_UTF8, "varchar", repeated(e_acute, 5), 7, true, repeated(e_acute, 3)},
		{VQ_UTF8, "varchar", repeated(e_acute, 4), 7, false, varchar3},
		{VQ_UTF8, "bpchar", repeated(e_acute, 2), 7, false, repeated(e_acute, 2) + " "},
		{VQ_UTF8, "bpchar", repeated(e_acute, 3), 7, false, "same"},
		{VQ_UTF8, "bpchar", repeated(e_acute, 4), 7, true, repeated(e_acute, 3)},
	};

	for (const Case &c : cases)
	{
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(coerce(c.fn, c.s, c.typmod, c.is_explicit), c.expected)
			<< c.fn << " '" << c.s << "' " << c.typmod << (c.is_explicit ? " explicit" : "");
	}
}

// The character length leaves out trailing blanks, while the octet length counts the whole stored
// value. Two accented letters and two blanks are 2 characters and 6 octets in UTF-8; in LATIN1 the
// same bytes are 4 characters. Leading blanks count in both.
TEST_F(VarcharTest, TrimmedLengths)
{
	struct Case
	{
		int			encoding;
		std::string s;
		int32		length;
		int32		octets;
	};
	const std::vector<Case> cases = {
		{VQ_SQL_ASCII, "ab  ", 2, 4},
		{VQ_SQL_ASCII, "    ", 0, 4},
		{VQ_SQL_ASCII, " a", 2, 2},
		{VQ_UTF8, e_acute + e_acute + "  ", 2, 6},
		{VQ_LATIN1, e_acute + e_acute + "  ", 4, 6},
	};

	for (const Case &c : cases)
	{
		SetDatabaseEncoding(c.encoding);
		EXPECT_EQ(DatumGetInt32(call_builtin("bpcharlen", PointerGetDatum(value(c.s)))), c.length)
			<< "'" << c.s << "'";
		EXPECT_EQ(DatumGetInt32(call_builtin("bpcharoctetlen", PointerGetDatum(value(c.s)))),
				  c.octets) << "'" << c.s << "'";
	}
}

namespace
{

/* A call of a two-argument routine under the C collation. */
Datum
call_c(const char *fn, Datum a, Datum b)
{
	// The collation is passed explicitly so that the expected results rest on byte order and not
	// on a locale.
	return OidFunctionCall2Coll(builtin_oid(fn), collation_oid::C, a, b);
}

// A three-way comparison promises only the sign of its result, so the tests reduce it to -1, 0 or
// 1 before comparing.
int
sign(int32 v)
{
	return (v > 0) - (v < 0);
}

/* The value in a 1-byte header, as a stored row may hold it. */
text *
short_value(const std::string &s)
{
	text	   *t = static_cast<text *>(palloc(s.size() + 1));

	// The length in the header includes the header byte itself, and the data starts directly after
	// it with no alignment padding.
	SET_VARSIZE_1B(t, s.size() + 1);
	memcpy(reinterpret_cast<char *>(t) + 1, s.data(), s.size());
	return t;
}

/* The value compressed in its inline form. */
text *
compressed_value(const std::string &s)
{
	LzCompressedHeader *lz = static_cast<LzCompressedHeader *>(palloc(s.size() + 12));

	// The compressor writes header and data into the buffer and returns false if it gives up,
	// which leaves no usable value. The callers therefore pass strings ending in 200 blanks, which
	// compress well.
	EXPECT_TRUE(vqlz_compress(s.data(), static_cast<int32>(s.size()), lz, VQLZ_strategy_always));
	return reinterpret_cast<text *>(lz);
}

}							/* namespace */

/*
 * Trailing blanks never count in a comparison or a hash; every ordering
 * agrees with the byte order of the trimmed strings under the C collation,
 * whatever header the values have.
 */
TEST_F(VarcharTest, PaddedComparisons)
{
	struct Case
	{
		std::string a;
		std::string b;
		// Expected sign of a compared with b. For "a\t" against "a " it is 1: once the blank is
		// trimmed, "a" is a prefix of "a\t", although a tab sorts below a blank.
		int			cmp;
	};
	const std::vector<Case> cases = {
		{"a", "a  ", 0},
		{"a ", "a", 0},
		{"", "   ", 0},
		{"a", "b", -1},
		{"ab", "a ", 1},
		{" a", "a", -1},
		{"a", "ab", -1},
		{"a\t", "a ", 1},
		{"a" + std::string(200, ' '), "a", 0},
		{"ab" + std::string(200, ' '), "a", 1},
	};
	// The order here must match that of want[] and pattern_ops, since one index runs through all
	// three. An empty pattern name marks an operator with no pattern variant to call.
	static const char *const ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
	static const char *const pattern_ops[] = {"", "", "lt", "le", "gt", "ge"};

	for (const Case &c : cases)
	{
		bool		want[] = {c.cmp == 0, c.cmp != 0, c.cmp < 0, c.cmp <= 0, c.cmp > 0, c.cmp >= 0};
		std::vector<text *> forms = {value(c.a), short_value(c.a)};

		// Only the cases with 200 trailing blanks are long enough to be tried in compressed form
		// too.
		if (c.a.size() > 100)
			forms.push_back(compressed_value(c.a));
		for (text *form : forms)
		{
			Datum		a = PointerGetDatum(form);
			Datum		b = PointerGetDatum(value(c.b));
			// The first header byte goes into the failure message to show which form of the value
			// was being compared.
			std::string where = "'" + c.a + "' '" + c.b + "' header " +
				std::to_string(static_cast<unsigned char>(*reinterpret_cast<char *>(form)));

			for (int i = 0; i < 6; i++)
			{
				std::string fn = std::string("bpchar") + ops[i];

				EXPECT_EQ(DatumGetBool(call_c(fn.c_str(), a, b)), want[i]) << fn << " " << where;
				if (*pattern_ops[i] != '\0')
				{
					fn = std::string("bpchar_pattern_") + pattern_ops[i];
					EXPECT_EQ(DatumGetBool(call_c(fn.c_str(), a, b)), want[i]) << fn << " " << where;
				}
			}
			// The three-way functions must order values just as the boolean operators do, since an
			// index sorts by the one and is searched for the other.
			EXPECT_EQ(sign(DatumGetInt32(call_c("bpcharcmp", a, b))), c.cmp) << where;
			EXPECT_EQ(sign(DatumGetInt32(call_c("btbpchar_pattern_cmp", a, b))), c.cmp) << where;
		}
	}

	/* of two equal values, larger and smaller both give the first argument */
	Datum		first = PointerGetDatum(value("a "));
	Datum		second = PointerGetDatum(value("a"));

	// The two values are equal but lie at different addresses, so comparing the datums shows which
	// argument was returned.
	EXPECT_EQ(call_c("bpchar_larger", first, second), first);
	EXPECT_EQ(call_c("bpchar_smaller", first, second), first);
	EXPECT_EQ(payload(call_c("bpchar_larger", second, PointerGetDatum(value("b")))), "b");
	EXPECT_EQ(payload(call_c("bpchar_smaller", PointerGetDatum(value("b")), second)), "a");

	// Values that compare equal must hash alike, or hash lookups would miss matches. So the hash
	// has to ignore trailing blanks and the kind of header, yet still see leading blanks.
	auto hash = [](text *t) {
		return DatumGetUInt32(call_builtin("hashbpchar", PointerGetDatum(t)));
	};

	EXPECT_EQ(hash(value("a")), hash(value("a  ")));
	EXPECT_EQ(hash(value("a")), hash(short_value("a ")));
	EXPECT_EQ(hash(value("a")), hash(compressed_value("a" + std::string(200, ' '))));
	EXPECT_EQ(hash(value("")), hash(value(" ")));
	EXPECT_NE(hash(value("a")), hash(value("b")));
	EXPECT_NE(hash(value("a")), hash(value(" a")));

	/* lengths read every header too */
	text	   *padded = compressed_value("ab" + std::string(200, ' '));

	EXPECT_EQ(DatumGetInt32(call_builtin("bpcharlen", PointerGetDatum(padded))), 2);
	// 2 letters and 200 blanks: the octet count is that of the decompressed data, not of the
	// compressed bytes.
	EXPECT_EQ(DatumGetInt32(call_builtin("bpcharoctetlen", PointerGetDatum(padded))), 202);
	EXPECT_EQ(DatumGetInt32(call_builtin("bpcharlen", PointerGetDatum(short_value("ab  ")))), 2);
}

TEST_F(VarcharTest, NameAndCharConversions)
{
	Datum		zero = call_builtin("char_bpchar", CharGetDatum('\0'));

	// A zero "char" becomes a value of length one holding a zero byte, not an empty string.
	EXPECT_EQ(payload(zero), std::string(1, '\0'));
	EXPECT_EQ(payload(call_builtin("char_bpchar", CharGetDatum('x'))), "x");

	auto to_name = [](const std::string &s) {
		return std::string(NameStr(*reinterpret_cast<Name>(
			DatumGetPointer(call_builtin("bpchar_name", PointerGetDatum(value(s)))))));
	};

	// The cut to a name must know where characters begin, so the encoding matters for the cases
	// below. With 62 letters and a two-byte character the text is 64 bytes; a cut at 63 would
	// split that character, so it is dropped whole.
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(to_name("abc   "), "abc");
	// A name holds at most NAMEDATALEN - 1 bytes, here 63, as the last byte is kept for the
	// terminator.
	EXPECT_EQ(to_name(std::string(70, 'x')), std::string(63, 'x'));
	/* the cut keeps whole characters, then drops the blanks before it */
	EXPECT_EQ(to_name(std::string(62, 'x') + e_acute), std::string(62, 'x'));
	// The first 63 bytes are 60 letters and 3 blanks, so the cut falls right before the first y
	// and the blanks then at the end are removed.
	EXPECT_EQ(to_name(std::string(60, 'x') + "   " + std::string(10, 'y')), std::string(60, 'x'));

	// A name is a fixed-size, zero-padded buffer, so the whole of it is allocated and cleared
	// before the short string is copied in.
	Name		n = static_cast<Name>(palloc0(NAMEDATALEN));

	strcpy(NameStr(*n), "vq_class");
	EXPECT_EQ(payload(call_builtin("name_bpchar", PointerGetDatum(n))), "vq_class");
}

// The binary input takes the rest of the message as the text, with no terminator, and applies the
// same rules as text input: char(4) pads "ab", varchar(3) drops excess blanks and rejects "abcd".
// Each message needs a fresh buffer because receiving moves the read position.
TEST_F(VarcharTest, ReceiveAndSend)
{
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, "ab", 2);
	EXPECT_EQ(payload(call_builtin("bpcharrecv", PointerGetDatum(&buf),
								   ObjectIdGetDatum(InvalidOid), Int32GetDatum(8))), "ab  ");

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, "abc  ", 5);
	EXPECT_EQ(payload(call_builtin("varcharrecv", PointerGetDatum(&buf),
								   ObjectIdGetDatum(InvalidOid), Int32GetDatum(7))), "abc");

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, "abcd", 4);
	CaughtError e = catch_error([&] {
		call_builtin("varcharrecv", PointerGetDatum(&buf), ObjectIdGetDatum(InvalidOid),
					 Int32GetDatum(7));
	});

	EXPECT_EQ(error_text(e), "ERROR 22001: value too long for type character varying(3)");

	// Output and sending keep trailing blanks for both types; the padding is part of the stored
	// value.
	EXPECT_EQ(payload(call_builtin("bpcharsend", PointerGetDatum(value("ab  ")))), "ab  ");
	EXPECT_EQ(payload(call_builtin("varcharsend", PointerGetDatum(value("ab ")))), "ab ");
	EXPECT_EQ(out_text("bpcharout", PointerGetDatum(value("ab  "))), "ab  ");
	EXPECT_EQ(out_text("varcharout", PointerGetDatum(value("ab "))), "ab ");
}

/*
 * The planner hook replaces a coercion by a relabelling exactly where the
 * coercion keeps every value of the source's modifier.
 */
TEST_F(VarcharTest, TransformDropsCoercionsThatChangeNothing)
{
	// Builds the call varchar(source, mod) and hands it to the hook, which returns a null pointer
	// to keep the call as it is. The source is a null constant, since the decision rests on its
	// modifier and not on its value.
	auto transformed = [](int32 old_typmod, Node *mod) -> Node * {
		Const	   *source = makeConst(type_oid::varchar, old_typmod, InvalidOid, -1, (Datum) 0,
									   true, false);
		FuncExpr   *call = makeFuncExpr(InvalidOid, type_oid::varchar,
										lappend(lappend(nullptr, source), mod), InvalidOid,
										InvalidOid, COERCE_EXPLICIT_CAST);
		Node	   *r = reinterpret_cast<Node *>(
			DatumGetPointer(call_builtin("varchar_transform", PointerGetDatum(call))));

		if (r != nullptr)
		{
			// Either node kind is accepted; what matters is that the result carries the new
			// modifier, as later planning reads it from there. Reading mod as a Const is valid
			// only for constant modifiers; the Param case below expects no result at all.
			EXPECT_TRUE(IsA(r, RelabelType) || IsA(r, Const));
			EXPECT_EQ(exprTypmod(r), DatumGetInt32(reinterpret_cast<Const *>(mod)->constvalue));
		}
		return r;
	};
	auto constant = [](int32 typmod) {
		return reinterpret_cast<Node *>(makeConst(type_oid::int4, -1, InvalidOid, 4,
												  Int32GetDatum(typmod), false, true));
	};
	struct Case
	{
		int32		old_typmod;
		int32		new_typmod;
		bool		relabelled;
	};
	const std::vector<Case> cases = {
		{14, 24, true},		/* varchar(10) to varchar(20) */
		{14, 14, true},
		{24, 14, false},	/* narrowing may cut */
		{-1, 14, false},	/* an unlimited source may be longer */
		{14, -1, true},		/* to no limit */
		{-1, -1, true},
	};

	for (const Case &c : cases)
		EXPECT_EQ(transformed(c.old_typmod, constant(c.new_typmod)) != nullptr, c.relabelled)
			<< c.old_typmod << " -> " << c.new_typmod;

	/* each relabelled pair is one where the coercion itself keeps the values */
	for (const Case &c : cases)
	{
		// Pairs with -1 are left out because no longest value can be derived from an unlimited
		// modifier. For 14 to 24 the source is 10 letters, the longest varchar(10) allows, and it
		// must pass varchar(20) untouched.
		if (c.relabelled && c.old_typmod >= 4 && c.new_typmod >= 4)
		{
			EXPECT_EQ(coerce("varchar", std::string(c.old_typmod - 4, 'x'), c.new_typmod, false),
					  "same");
		}
	}

	// A modifier that is null, or a parameter unknown until execution, gives the planner no limit
	// to compare, so the coercion must stay. The null constant holds 0 as its datum, which must
	// not be read as a modifier.
	Const	   *null_mod = makeConst(type_oid::int4, -1, InvalidOid, 4, (Datum) 0, true, true);
	Param	   *param = makeNode(Param);

	param->paramtype = type_oid::int4;
	param->paramtypmod = -1;
	EXPECT_EQ(transformed(14, reinterpret_cast<Node *>(param)), nullptr);
	EXPECT_EQ(transformed(14, reinterpret_cast<Node *>(null_mod)), nullptr);
}
