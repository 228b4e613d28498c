/*
 * tsvector_test.cpp
 *	  The text-search vector: its stored layout, text input and output,
 *	  the binary forms byte for byte, the lexeme order, matching against
 *	  queries and the vector operations.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"

#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "tsearch/ts_type.h"
#include "utils/fmgroids.h"

namespace
{
// The helpers are static and keep nothing between calls; the fixture's base provides the
// environment the built-in functions run in.
class TsVectorTest : public VqCatalogContextTest
{
protected:
	static std::string vec(const char *text)
	{
		// Rejected input comes back as its error text, which lets the input cases list values and
		// errors side by side.
		return call_text("tsvectorin", {{"cstring", text}}, "tsvector");
	}

	/* The stored bytes of a value after its length word. */
	static std::string stored(Datum d)
	{
		const char *p = DatumGetPointer(d);

		// Built from pointer and length because the layout is full of zero bytes. What remains
		// starts with the lexeme count, followed by the entries and then the text and positions.
		return std::string(p + 4, VARSIZE(p) - 4);
	}

	/* The bytes of a send routine's result. */
	static std::string sent(const char *send, Datum d)
	{
		bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin(send, d)));

		// Takes the header off, leaving just the bytes that would go out as the message.
		return std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ);
	}
};

/* The receive routine over a message, written back as text, or the error. */
std::string
recv_text(const char *recv, const char *out, const std::string &message)
{
	std::string result;
	// The error is caught around the receive and the output call together, so a failure in either
	// becomes the returned text.
	CaughtError e = catch_error([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		// Messages hold zero bytes, so their size is passed explicitly.
		appendBinaryStringInfo(&buf, message.data(), static_cast<int>(message.size()));
		result = out_text(out, call_builtin(recv, PointerGetDatum(&buf)));
	});

	return e.raised ? error_text(e) : result;
}

std::string
be32(uint32 v)
{
	return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
					   static_cast<char>(v)};
}

// High byte first, unlike the stored form: be16(0xC001) is C0 01, while the stored layout has 01
// C0.
std::string
be16(uint16 v)
{
	return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
}

/* One lexeme of a binary vector: text, zero byte, count, positions. */
std::string
lexeme_msg(const std::string &text, std::vector<uint16> positions = {})
{
	// The count is taken from the list, and the positions are sent as they are, in whatever order
	// and number the caller chose, so bad messages can be built too. lexeme_msg("a", {2}) is 'a',
	// 0, 0, 1, 0, 2.
	std::string m = text + std::string(1, '\0') + be16(static_cast<uint16>(positions.size()));

	for (uint16 p : positions)
		m += be16(p);
	return m;
}

TEST_F(TsVectorTest, StoredLayout)
{
	/* a:1A b -- entries {flag 1, length 1, offset 0} and {length 1, offset 6} */
	Datum		v = call_builtin("tsvectorin", CStringGetDatum("b a:1A"));

	// 4 bytes of length and 4 of count, two entries of 4, then 7 of data: a, a filler byte, the
	// position count, one position and b.
	EXPECT_EQ(VARSIZE(DatumGetPointer(v)), 23u);
	// An entry packs the flag in bit 0, the length from bit 1 and the offset from bit 12. For a
	// that is 1 + 2 = 3; for b it is 2 + (6 << 12) = 0x6002. Position 1 with weight A is 0xC001:
	// the weight sits in the top two bits and the position in the lower 14. The words appear low
	// byte first.
	EXPECT_EQ(stored(v), std::string("\x02\0\0\0" "\x03\0\0\0" "\x02\x60\0\0"
									 "a\0" "\x01\0" "\x01\xc0" "b", 19));

	/* the position list starts at the next even offset of the whole area, not of the lexeme */
	v = call_builtin("tsvectorin", CStringGetDatum("a b:1"));
	EXPECT_EQ(VARSIZE(DatumGetPointer(v)), 8u + 8u + 6u);
	// Skips the count and two entries, 12 bytes. The text "ab" ends at 2, already even, so the
	// count follows with no filler although b alone has an odd length.
	EXPECT_EQ(stored(v).substr(12), std::string("ab" "\x01\0" "\x01\0", 6));
	v = call_builtin("tsvectorin", CStringGetDatum("aaa:1 b:2"));
	// aaa, a filler, the count and the position take 8 bytes; b then takes 1 + 1 + 4, which makes
	// 14.
	EXPECT_EQ(VARSIZE(DatumGetPointer(v)), 8u + 8u + 14u);

	// The values are pinned because query operands store the checksum and the order of queries
	// rests on it; another function would change both.
	struct
	{
		const char *text;
		uint32		checksum;
	}			sums[] = {{"abc", 0x01DB4402}, {"", 0}, {"a", 0x17B7BEBC}, {"hello", 0x4F8FC1A2},
					  {"\xc3\xa9", 0x46A5B167}};

	for (const auto &c : sums)
		EXPECT_EQ(static_cast<uint32>(lexeme_checksum(c.text, static_cast<int>(strlen(c.text)))), c.checksum)
			<< c.text;
}

// Input sorts the lexemes and merges repeats. Positions are sorted too, and equal ones are joined
// under the greatest weight, so "1,1A,1B" becomes 1A. D is the default weight and is not written
// out.
TEST_F(TsVectorTest, TextInput)
{
	std::string positions300;

	// Gives "a:1,2,...,300", which is 44 positions more than a lexeme keeps.
	for (int i = 1; i <= 300; i++)
		positions300 += (i == 1 ? "a:" : ",") + std::to_string(i);

	std::string kept256 = "'a':";

	// The first 256 positions stay and the rest are dropped without an error.
	for (int i = 1; i <= 256; i++)
		kept256 += (i == 1 ? "" : ",") + std::to_string(i);

	// 2046 bytes is the longest lexeme text input takes.
	std::string lex2046(2046, 'x');
	std::string lex2047(2047, 'x');

	// Positions above 16383, the most that 14 bits hold, are lowered to it, while position 0 is an
	// error. A repeat of a word without positions adds nothing to one that has them: "a a:1" gives
	// 'a':1.
	struct
	{
		std::string in;
		std::string out;
	}			cases[] = {
		{"", ""},
		{" \t\n ", ""},
		{"b a a:3 b:1,1B", "'a':3 'b':1B"},
		{"a:3B,1C,2", "'a':1C,2,3B"},
		{"a:1,1A,1B", "'a':1A"},
		{"a:20000", "'a':16383"},
		{"a:16383,20000", "'a':16383"},
		{"a:20000,16383B,30000A,16383C", "'a':16383A"},		/* repeats at the ceiling merge too */
		{"a:0", "ERROR 42601: wrong position info in tsvector: \"a:0\""},
		{"'a'b", "'a' 'b'"},
		{"a'b", "'a''b'"},
		{"'it''s'", "'it''s'"},
		{"a\\ b", "'a b'"},
		{"a\\\\b", "'a\\\\b'"},
		{"a:1A2", "'a':1A"},
		{"a:1AB", "ERROR 42601: syntax error in tsvector: \"a:1AB\""},
		{"a:1DA", "'a':1A"},
		{"a:1*", "'a':1A"},
		{"a:1c,2b", "'a':1C,2B"},
		{"a:x", "ERROR 42601: syntax error in tsvector: \"a:x\""},
		{"a:1x", "ERROR 42601: syntax error in tsvector: \"a:1x\""},
		{"''", "ERROR 42601: syntax error in tsvector: \"''\""},
		{":1", "ERROR 42601: syntax error in tsvector: \":1\""},
		{"'abc", "ERROR 42601: syntax error in tsvector: \"'abc\""},
		{"abc\\", "ERROR 42601: there is no escaped character: \"abc\\\""},
		{"a a a", "'a'"},
		{"a a:1", "'a':1"},
		{positions300, kept256},
		{positions300 + ",256A", kept256 + "A"},	/* a repeat of the 256th still gives its weight */
		{lex2046, "'" + lex2046 + "'"},
		{lex2047, "ERROR 54000: word is too long (2047 bytes, max 2046 bytes)"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(vec(c.in.c_str()), c.out) << c.in.substr(0, 40);
}

TEST_F(TsVectorTest, BinaryForms)
{
	Datum		v = call_builtin("tsvectorin", CStringGetDatum("b a:1A,3"));
	// 0xC001 is position 1 with weight A, and 3 has the default weight. Lexeme b sends a count of
	// zero and no positions. The message has no offsets or flags, so the receive routine builds
	// the entries itself.
	std::string expected = be32(2) + lexeme_msg("a", {0xC001, 0x0003}) + lexeme_msg("b");

	EXPECT_EQ(sent("tsvectorsend", v), expected);
	EXPECT_EQ(recv_text("tsvectorrecv", "tsvectorout", expected), "'a':1A,3 'b'");
	EXPECT_EQ(recv_text("tsvectorrecv", "tsvectorout", be32(0)), "");

	// One byte over the text form's limit is still received; 2048 bytes are not.
	std::string lex2047(2047, 'y');

	// Positions must rise strictly with the weight left out, so 3 followed by 0xC003 is a repeat.
	// The 257 equal positions fail on their number, before their order is looked at. Entries take
	// 4 bytes, so 268435456 of them need 2^30 bytes. A lexeme takes at least 3 bytes in a message:
	// five need 15 and 13 are there, whereas two need 6 and 7 are there, so that case gets as far
	// as "bcd", which has no closing zero byte.
	struct
	{
		std::string message;
		std::string out;
	}			cases[] = {
		{be32(2) + lexeme_msg("b") + lexeme_msg("a", {2}), "'a':2 'b'"},	/* sorted */
		{be32(2) + lexeme_msg("a") + lexeme_msg("a"), "'a' 'a'"},	/* repeats kept */
		{be32(1) + lexeme_msg("a", {3, 2}), "ERROR XX000: position information is misordered"},
		{be32(1) + lexeme_msg("a", {3, 0xC003}), "ERROR XX000: position information is misordered"},
		{be32(1) + lexeme_msg("a", {0}), "'a':0"},
		{be32(1) + lexeme_msg(lex2047), "'" + lex2047 + "'"},
		{be32(1) + lexeme_msg(lex2047 + "y"), "ERROR XX000: invalid tsvector: lexeme too long"},
		{be32(1) + lexeme_msg("a", std::vector<uint16>(257, 1)),
		 "ERROR XX000: unexpected number of tsvector positions"},
		{be32(0xFFFFFFFF), "ERROR XX000: invalid size of tsvector"},
		{be32(268435456) + std::string(8, '\0'), "ERROR XX000: invalid size of tsvector"},
		/* a count the message cannot hold fails before anything is allocated for it */
		{be32(268435455) + std::string(8, '\0'), "ERROR XX000: invalid size of tsvector"},
		{be32(100000000) + std::string(8, '\0'), "ERROR XX000: invalid size of tsvector"},
		{be32(5) + lexeme_msg("a") + lexeme_msg("b") + lexeme_msg("c") + "d",
		 "ERROR XX000: invalid size of tsvector"},
		{be32(2) + lexeme_msg("a") + std::string("bcd", 3),
		 "ERROR 08P01: invalid string in message"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(recv_text("tsvectorrecv", "tsvectorout", c.message), c.out)
			<< c.out.substr(0, 40);
}

TEST_F(TsVectorTest, LexemeOrder)
{
	// With prefix set, the result is 0 once the whole of a is found at the start of b. A longer a
	// is still greater, so the roles are not symmetric.
	struct
	{
		const char *a;
		const char *b;
		bool		prefix;
		int			sign;
	}			cases[] = {
		{"ab", "abc", false, -1},
		{"ab", "abc", true, 0},
		{"abc", "ab", true, 1},
		{"abc", "ab", false, 1},
		{"", "abc", true, 0},
		{"", "abc", false, -1},
		{"", "", false, 0},
		{"abc", "", true, 1},
		{"b", "a", false, 1},
		{"\xc3\xa9", "z", false, 1},	/* unsigned bytes */
	};

	for (const auto &c : cases)
	{
		int			r = tsCompareString(c.a, static_cast<int>(strlen(c.a)), c.b,
										static_cast<int>(strlen(c.b)), c.prefix);

		// Reduces the result to -1, 0 or 1, since the sign is what counts and not the size of the
		// difference.
		EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b << " " << c.prefix;
	}
}

// A lexeme stored without positions satisfies a weight condition, as "a" does for "a:B". A prefix
// with a weight must look beyond the first matching lexeme: for "ab:*A" the word ab has B, and abc
// then supplies the A. An empty vector or an empty query gives false, even for "!a" where the NOT
// would hold.
TEST_F(TsVectorTest, Matching)
{
	struct
	{
		const char *vector;
		const char *query;
		const char *result;
	}			cases[] = {
		{"a:1A", "a:B", "f"},
		{"a:1A", "a:A", "t"},
		{"a:1A", "a:AB", "t"},
		{"a", "a:B", "t"},
		{"ab:1B abc:2A", "ab:*A", "t"},
		{"ab:1B abc:2A", "ab:*C", "f"},
		{"abc", "ab:*", "t"},
		{"abc", "abcd:*", "f"},
		{"", "!a", "f"},
		{"a", "", "f"},
		{"b", "!a", "t"},
		{"a b", "!a & b", "f"},
		{"b c", "!a & b", "t"},
		{"c", "!a & b", "f"},
		{"a c", "a & (b | c)", "t"},
		{"a d", "a & (b | c)", "f"},
		{"x y z", "x & y & z & !w", "t"},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(call_text("ts_match_vq", {{"tsvector", c.vector}, {"tsquery", c.query}}, "bool"),
				  c.result) << c.vector << " @@ " << c.query;
		// The same function with its arguments swapped must agree in each case.
		EXPECT_EQ(call_text("ts_match_qv", {{"tsquery", c.query}, {"tsvector", c.vector}}, "bool"),
				  c.result) << c.query << " @@ " << c.vector;
	}
}

/* Evaluation stops once AND or OR is decided, and asks the left operand first. */
TEST_F(TsVectorTest, EvaluationOrder)
{
	// Carries the log and the answers through the callback's void pointer. The operand area is
	// needed because an operand item holds only an offset into it.
	struct Seen
	{
		std::string asked;
		const char *operands;
		std::string present;
	};
	auto		check = [](void *arg, QueryOperand *val) {
		Seen	   *seen = static_cast<Seen *>(arg);
		std::string word(seen->operands + operand_offset(*val), static_cast<size_t>(operand_len(*val)));

		// Logged before the answer is given, so asked lists the operands in the order they were
		// looked up, absent ones included.
		seen->asked += word;
		// A substring search serves as a set test because the words in the cases are single
		// letters.
		return seen->present.find(word) != std::string::npos;
	};

	// With calcnot false a NOT counts as true without its operand being asked, so "!a & b" asks
	// for b alone. With calcnot true it asks for a first, then b.
	struct
	{
		const char *query;
		const char *present;
		bool		calcnot;
		const char *asked;
		bool		result;
	}			cases[] = {
		{"a & b", "", true, "a", false},
		{"a & b", "ab", true, "ab", true},
		{"a | b", "a", true, "a", true},
		{"a | b", "b", true, "ab", true},
		{"!a & b", "b", true, "ab", true},
		{"!a & b", "b", false, "b", true},
		{"a & b & c", "ab", true, "abc", false},
	};

	for (const auto &c : cases)
	{
		TSQuery		q = DatumGetTSQuery(call_builtin("tsqueryin", CStringGetDatum(c.query)));
		Seen		seen{"", tsq_operands(q), c.present};

		EXPECT_EQ(TS_execute(tsq_items(q), &seen, c.calcnot, check), c.result) << c.query;
		EXPECT_EQ(seen.asked, c.asked) << c.query;
	}

	// Tells whether a match needs at least one of the query's words to be present. NOT never needs
	// one, AND does if either side does, and OR only if both do: "a & !b" is true and "a | !b" is
	// false.
	struct
	{
		const char *query;
		bool		needs_match;
	}			required[] = {{"!a", false}, {"a | !b", false}, {"a & !b", true}, {"a | b", true},
						  {"!a & !b", false}, {"a", true}, {"!a | b", false}};

	for (const auto &r : required)
	{
		TSQuery		q = DatumGetTSQuery(call_builtin("tsqueryin", CStringGetDatum(r.query)));

		EXPECT_EQ(tsquery_requires_match(tsq_items(q)), r.needs_match) << r.query;
	}
}

/*
 * In three values an unsure operand stays unsure under NOT; AND and OR are
 * decided by a certain false or true on either side, and are unsure
 * otherwise when a side is.
 */
TEST_F(TsVectorTest, ThreeValuedEvaluation)
{
	struct Answers
	{
		const char *operands;
		std::string present;	/* certainly there */
		std::string unsure;		/* may be there */
	};
	auto		check = [](void *arg, QueryOperand *val) {
		Answers    *a = static_cast<Answers *>(arg);
		std::string word(a->operands + operand_offset(*val), static_cast<size_t>(operand_len(*val)));

		// Unsure is tested first, so a word listed in both strings would be answered as unsure.
		if (a->unsure.find(word) != std::string::npos)
			return VQ_TS_UNSURE;
		return a->present.find(word) != std::string::npos ? VQ_TS_TRUE : VQ_TS_FALSE;
	};

	// In "!(a & b)" with a unsure and b absent, b alone makes the AND false, and the NOT is then
	// certainly true. In "a | (b & c) | d" with b unsure and c present the AND stays unsure, and
	// neither a nor d is there to decide the OR.
	struct
	{
		const char *query;
		const char *present;
		const char *unsure;
		VqTsAnswer	result;
	}			cases[] = {
		{"a", "a", "", VQ_TS_TRUE},
		{"a", "", "", VQ_TS_FALSE},
		{"a", "", "a", VQ_TS_UNSURE},
		{"!a", "", "a", VQ_TS_UNSURE},
		{"!a", "", "", VQ_TS_TRUE},
		{"!!a", "", "", VQ_TS_FALSE},
		{"!a", "a", "", VQ_TS_FALSE},
		{"a & b", "", "a", VQ_TS_FALSE},
		{"a & b", "b", "a", VQ_TS_UNSURE},
		{"b & !a", "b", "a", VQ_TS_UNSURE},
		{"a | b", "b", "a", VQ_TS_TRUE},
		{"a | b", "", "a", VQ_TS_UNSURE},
		{"!(a | b)", "", "a", VQ_TS_UNSURE},
		{"!(a | b)", "b", "a", VQ_TS_FALSE},
		{"!(a & b)", "", "a", VQ_TS_TRUE},
		/* an unsure operand inside a decided AND does not leak out of it */
		{"c | (a & b)", "", "a", VQ_TS_FALSE},
		{"(a & b) | c", "c", "a", VQ_TS_TRUE},
		/* chains of one operator */
		{"a & b & c", "ac", "b", VQ_TS_UNSURE},
		{"a & b & c", "a", "b", VQ_TS_FALSE},
		{"a | b | c", "", "b", VQ_TS_UNSURE},
		{"a | (b & c) | d", "c", "b", VQ_TS_UNSURE},
		{"!(a & b & c)", "ab", "", VQ_TS_TRUE},
	};

	for (const auto &c : cases)
	{
		TSQuery		q = DatumGetTSQuery(call_builtin("tsqueryin", CStringGetDatum(c.query)));
		Answers		a{tsq_operands(q), c.present, c.unsure};

		EXPECT_EQ(vq_ts_eval3(tsq_items(q), &a, check), c.result)
			<< c.query << " present " << c.present << " unsure " << c.unsure;
	}
}

TEST_F(TsVectorTest, Operations)
{
	// Concatenation moves the right side's positions up by the greatest position on the left:
	// after "a:1 b:2", b:1 becomes 3 and c:3 becomes 5. With 16000 on the left, 500 and 600 both
	// pass 16383 and merge into it. A left side without positions shifts nothing. Setting a weight
	// leaves lexemes without positions as they are and takes the letter in either case. The length
	// counts lexemes, not positions.
	run_cases({
		{"tsvector_concat", {{"tsvector", "a:1 b:2"}, {"tsvector", "b:1 c:3"}}, "tsvector", "'a':1 'b':2,3 'c':5"},
		{"tsvector_concat", {{"tsvector", "a:1 b:2"}, {"tsvector", "b c"}}, "tsvector", "'a':1 'b':2 'c'"},
		{"tsvector_concat", {{"tsvector", "a b"}, {"tsvector", "b:1A c:2"}}, "tsvector", "'a' 'b':1A 'c':2"},
		{"tsvector_concat", {{"tsvector", "a:16000"}, {"tsvector", "b:100,200,500,600 a:1"}}, "tsvector",
		 "'a':16000,16001 'b':16100,16200,16383"},
		{"tsvector_concat", {{"tsvector", ""}, {"tsvector", "x:1"}}, "tsvector", "'x':1"},
		{"tsvector_concat", {{"tsvector", "x:2"}, {"tsvector", ""}}, "tsvector", "'x':2"},
		{"tsvector_concat", {{"tsvector", "aa bb cc"}, {"tsvector", "ab bc cd"}}, "tsvector",
		 "'aa' 'ab' 'bb' 'bc' 'cc' 'cd'"},
		{"tsvector_setweight", {{"tsvector", "a:1 b:2"}, {"char", "A"}}, "tsvector", "'a':1A 'b':2A"},
		{"tsvector_setweight", {{"tsvector", "a:1A b:2B c"}, {"char", "d"}}, "tsvector", "'a':1 'b':2 'c'"},
		{"tsvector_setweight", {{"tsvector", "a:1"}, {"char", "c"}}, "tsvector", "'a':1C"},
		{"tsvector_setweight", {{"tsvector", "a:1"}, {"char", "x"}}, "tsvector", "ERROR XX000: unrecognized weight: 120"},
		{"tsvector_strip", {{"tsvector", "a:1A b:2B c"}}, "tsvector", "'a' 'b' 'c'"},
		{"tsvector_strip", {{"tsvector", ""}}, "tsvector", ""},
		{"tsvector_length", {{"tsvector", "a:1 b c:3"}}, "int4", "3"},
		{"tsvector_length", {{"tsvector", ""}}, "int4", "0"},
	});

	/* a stripped vector holds only the lexeme bytes */
	Datum		s = call_builtin("tsvector_strip", call_builtin("tsvectorin", CStringGetDatum("ab:1A c:2")));

	// 8 bytes of length and count, two 4-byte entries and the three letters "abc"; with no
	// position lists there are no filler bytes either.
	EXPECT_EQ(VARSIZE(DatumGetPointer(s)), 8u + 8u + 3u);
}

TEST_F(TsVectorTest, Order)
{
	// The letters answer =, <>, <, <=, > and >= in turn. Total size is compared before content, so
	// "b" sorts before "aa". "a b" and "abcdef" both take 18 bytes, 8 + 8 + 2 and 8 + 4 + 6, which
	// leaves the lexeme count to decide.
	check_comparisons({
		{"tsvector_", "tsvector", "a", "tsvector", "a", "tfftft"},
		{"tsvector_", "tsvector", "a", "tsvector", "b", "ftttff"},		/* same size: lexeme order */
		{"tsvector_", "tsvector", "b", "tsvector", "aa", "ftttff"},		/* smaller size first */
		{"tsvector_", "tsvector", "a b", "tsvector", "abcdef", "ftfftt"},	/* same size, fewer lexemes first */
		{"tsvector_", "tsvector", "a:1", "tsvector", "a:2", "ftfftt"},	/* greater position first */
		{"tsvector_", "tsvector", "a:1A", "tsvector", "a:1", "ftttff"},	/* greater weight first */
		{"tsvector_", "tsvector", "a:1,2", "tsvector", "a:1,2", "tfftft"},
	});
	// Checks the comparison's own return value, including that swapping the arguments flips its
	// sign.
	run_cases({
		{"tsvector_cmp", {{"tsvector", "a:1"}, {"tsvector", "a:1"}}, "int4", "0"},
		{"tsvector_cmp", {{"tsvector", "a:1"}, {"tsvector", "a:2"}}, "int4", "1"},
		{"tsvector_cmp", {{"tsvector", "a:2"}, {"tsvector", "a:1"}}, "int4", "-1"},
	});
}
}							/* namespace */
