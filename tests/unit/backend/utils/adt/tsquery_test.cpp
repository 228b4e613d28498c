/*
 * tsquery_test.cpp
 *	  The text-search query: the stored items, text input and output, the
 *	  binary forms, the query tree's clean-up passes, ts_rewrite, and the
 *	  query operators (combination, order, containment, signature).
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"
#include "guc_test_support.h"

#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"

namespace
{
class TsQueryTest : public VqCatalogContextTest
{
};

// Returns the written-back text, or for rejected input the error as "ERROR code: message", so a
// table of cases can list both kinds of outcome as plain strings.
std::string
query(const char *text)
{
	return call_text("tsqueryin", {{"cstring", text}}, "tsquery");
}

// Big-endian, the byte order of the message's count field: be32(3) is the bytes 0, 0, 0, 3.
std::string
be32(uint32 v)
{
	return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
					   static_cast<char>(v)};
}

/* Items of a binary query: an operand (type 1, weights, prefix, text) or an operator (type 2, code). */
std::string
operand_msg(const std::string &text, int weight = 0, int prefix = 0)
{
	// The closing zero byte is added as a one-character string because appending "" would add
	// nothing. operand_msg("b", 8, 1) gives the five bytes 1, 8, 1, 'b', 0.
	return std::string{1, static_cast<char>(weight), static_cast<char>(prefix)} + text + std::string(1, '\0');
}

std::string
operator_msg(int code)
{
	// Code 1 is NOT and 2 is AND in the cases below. The message carries no offset to the left
	// operand; the receive routine has to work it out from the item order.
	return std::string{2, static_cast<char>(code)};
}

// Feeds raw bytes to the receive routine and writes the result back as text. An empty result is a
// legal answer (a count of zero), so failure is told by e.raised and not by an empty string.
std::string
recv_query(const std::string &message)
{
	std::string result;
	CaughtError e = catch_error([&] {
		StringInfoData buf;

		initStringInfo(&buf);
		// The length is passed along because the message holds zero bytes, at which a C string
		// would end.
		appendBinaryStringInfo(&buf, message.data(), static_cast<int>(message.size()));
		result = out_text("tsqueryout", call_builtin("tsqueryrecv", PointerGetDatum(&buf)));
	});

	return e.raised ? error_text(e) : result;
}

// Gives the stored value itself for tests that look at items and offsets. Nothing catches an error
// here, so it is meant for input that parses.
TSQuery
parsed(const char *text)
{
	return DatumGetTSQuery(call_builtin("tsqueryin", CStringGetDatum(text)));
}

TEST_F(TsQueryTest, StoredItems)
{
	// Items stand operator first, then the right operand, then the left one: AND, b, a. The right
	// operand is thus the next item, and the left one is found through oper.left, here 0 + 2.
	TSQuery		q = parsed("a & b");

	// Fatal on mismatch, since the lines below index items 0 to 2.
	ASSERT_EQ(q->size, 3);

	QueryItem  *items = tsq_items(q);

	EXPECT_EQ(items[0].type, VQ_QI_OPERATOR);
	EXPECT_EQ(items[0].oper.oper, VQ_TSOP_AND);
	EXPECT_EQ(items[0].oper.left, 2u);
	EXPECT_EQ(items[1].type, VQ_QI_OPERAND);
	EXPECT_EQ(items[1].operand.checksum, lexeme_checksum("b", 1));
	// Operand texts lie in the order they were typed, "a\0b\0", so b starts at 2 although its item
	// comes before a's.
	EXPECT_EQ(operand_offset(items[1].operand), 2);
	EXPECT_EQ(operand_offset(items[2].operand), 0);
	EXPECT_EQ(std::string(tsq_operands(q), 4), std::string("a\0b\0", 4));
	// The 8 bytes are the length word and the item count; three items of 12 bytes make 36, and two
	// letters with their zero bytes make 4.
	EXPECT_EQ(VARSIZE(q), 8u + 36u + 4u);

	/* a | b | c groups from the left: OR(OR(a, b), c), c being the right operand */
	q = parsed("a | b | c");
	ASSERT_EQ(q->size, 5);
	EXPECT_EQ(tsq_items(q)[0].oper.left, 2u);
	// The area is "a\0b\0c\0", so c, the root's right operand and item 1, starts at 4. The inner
	// OR follows as item 2, which is where the root's left offset of 2 leads.
	EXPECT_EQ(operand_offset(tsq_items(q)[1].operand), 4);
	EXPECT_EQ(tsq_items(q)[2].oper.oper, VQ_TSOP_OR);

	/* a:AB* carries the mask 12 and the prefix flag */
	q = parsed("a:AB*");
	// A is the bit 8 and B the bit 4 of the mask, hence 12.
	EXPECT_EQ(tsq_items(q)[0].operand.weight, 12);
	EXPECT_EQ(tsq_items(q)[0].operand.prefix, 1);
}

/* n NOT signs before 'a' as the output writes them: each NOT of an operator in parentheses */
std::string
nested_nots(int n)
{
	// The innermost NOT applies to an operand and takes no parentheses; the loop then wraps n - 1
	// times. For n = 2 the result is "!( !'a' )".
	std::string out = "!'a'";

	for (int i = 1; i < n; i++)
		out = "!( " + out + " )";
	return out;
}

TEST_F(TsQueryTest, TextInputAndOutput)
{
	// These two pairs sit on either side of a limit: 32 pending NOT signs fit the parser's stack
	// and 33 do not, while an operand may have 2046 bytes but not 2047.
	std::string nots32 = std::string(32, '!') + "a";
	std::string nots33 = std::string(33, '!') + "a";
	std::string op2046(2046, 'o');
	std::string op2047(2047, 'o');

	// The output adds parentheses by its own rules and not from the input: an OR below an OR keeps
	// them, while a chain of ANDs is written flat. Weights come out in the order A to D after the
	// star, whatever order they were typed in.
	struct
	{
		std::string in;
		std::string out;
	}			cases[] = {
		{"a | b & c", "'a' | 'b' & 'c'"},
		{"(a | b) & c", "( 'a' | 'b' ) & 'c'"},
		{"!(a & b)", "!( 'a' & 'b' )"},
		{"a:AB*", "'a':*AB"},
		{"a:dcba", "'a':ABCD"},
		{"a & b | c", "'a' & 'b' | 'c'"},
		{"a | b | c", "( 'a' | 'b' ) | 'c'"},
		{"a & b & c", "'a' & 'b' & 'c'"},
		{"(a | b) & (c | d) & e", "( 'a' | 'b' ) & ( 'c' | 'd' ) & 'e'"},
		{"a & (b | c)", "'a' & ( 'b' | 'c' )"},
		{"!a & !b", "!'a' & !'b'"},
		{"!!a", "!( !'a' )"},
		{"'it''s' & 'a b' & x\\&y", "'it''s' & 'a b' & 'x&y'"},
		{"a\\\\b", "'a\\\\b'"},
		{"  a  ", "'a'"},
		{"", ""},
		{"   ", ""},
		{"a &", "ERROR 42601: no operand in tsquery: \"a &\""},
		{"a b", "ERROR 42601: syntax error in tsquery: \"a b\""},
		{"(a", "ERROR 42601: syntax error in tsquery: \"(a\""},
		{"a)", "ERROR 42601: syntax error in tsquery: \"a)\""},
		{":a", "ERROR 42601: syntax error in tsquery: \":a\""},
		{"a:1", "ERROR 42601: syntax error in tsquery: \"a:1\""},
		{"&a", "ERROR 42601: syntax error in tsquery: \"&a\""},
		{"a & ()", "ERROR 42601: syntax error in tsquery: \"a & ()\""},
		{"'a", "ERROR 42601: syntax error in tsquery: \"'a\""},
		{"a\\", "ERROR 42601: there is no escaped character: \"a\\\""},
		{nots32, nested_nots(32)},
		{nots33, "ERROR XX000: tsquery stack too small"},
		{op2046, "'" + op2046 + "'"},
		{op2047, "ERROR 54000: word is too long in tsquery: \"" + op2047 + "\""},
	};

	// The label is cut to 40 characters, as some inputs are over 2000 bytes long.
	for (const auto &c : cases)
		EXPECT_EQ(query(c.in.c_str()), c.out) << c.in.substr(0, 40);

	/* a long chain of ANDs is written back whole, without running out of stack */
	std::string chain_in = "w0";
	std::string chain_out = "'w0'";

	for (int i = 1; i < 50000; i++)
	{
		chain_in += " & w" + std::to_string(i);
		chain_out += " & 'w" + std::to_string(i) + "'";
	}
	EXPECT_EQ(query(chain_in.c_str()), chain_out);

	// Created after the table has run, which also holds blank queries, so that the list compared
	// below has just the one notice.
	ReportRecorder recorder;

	EXPECT_EQ(query(" "), "");
	EXPECT_EQ(recorder.messages_at(NOTICE),
			  std::vector<std::string>{"text-search query doesn't contain lexemes: \" \""});
}

TEST_F(TsQueryTest, QueryTreeAndNodeCount)
{
	// tsquerytree drops what an index could not look up. A NOT is dropped; an AND then keeps its
	// other side, but an OR with a dropped side goes as a whole, and "T" stands for nothing left.
	// In "a & (!b | c) & d" the OR goes and a & d stay. tsquery_numnode counts operators as well
	// as operands: "!a & b" has AND, NOT, a and b, so 4.
	run_cases({
		{"tsquerytree", {{"tsquery", "!a & b"}}, "text", "'b'"},
		{"tsquerytree", {{"tsquery", "!a"}}, "text", "T"},
		{"tsquerytree", {{"tsquery", "!a | b"}}, "text", "T"},
		{"tsquerytree", {{"tsquery", "a & (!b | c) & d"}}, "text", "'a' & 'd'"},
		{"tsquerytree", {{"tsquery", "a | b & !c"}}, "text", "'a' | 'b'"},
		{"tsquerytree", {{"tsquery", ""}}, "text", ""},
		{"tsquery_numnode", {{"tsquery", "!a & b"}}, "int4", "4"},
		{"tsquery_numnode", {{"tsquery", ""}}, "int4", "0"},
	});
}

TEST_F(TsQueryTest, BinaryForms)
{
	Datum		q = call_builtin("tsqueryin", CStringGetDatum("a & b:*A"));
	bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin("tsquerysend", q)));
	// The message follows the item order, so b, the right operand, comes before a. Weight 8 is the
	// A of "b:*A" and the 1 after it is the prefix flag.
	std::string expected = be32(3) + operator_msg(2) + operand_msg("b", 8, 1) + operand_msg("a");

	EXPECT_EQ(std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ), expected);
	EXPECT_EQ(recv_query(expected), "'a' & 'b':*A");

	/* a received query gets its checksums, left offsets and operand offsets (in item order) */
	StringInfoData buf;

	// The buffer is built here and not through recv_query because the stored items are wanted, not
	// their text.
	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, expected.data(), static_cast<int>(expected.size()));

	TSQuery		received = DatumGetTSQuery(call_builtin("tsqueryrecv", PointerGetDatum(&buf)));

	ASSERT_EQ(received->size, 3);
	EXPECT_EQ(tsq_items(received)[0].oper.left, 2u);
	EXPECT_EQ(tsq_items(received)[1].operand.checksum, lexeme_checksum("b", 1));
	EXPECT_EQ(tsq_items(received)[2].operand.checksum, lexeme_checksum("a", 1));
	EXPECT_EQ(operand_offset(tsq_items(received)[2].operand), 2);
	// The receive routine lays texts down as the items arrive, so the same query that text input
	// stores as "a\0b\0" has b first here. The total size is unchanged.
	EXPECT_EQ(std::string(tsq_operands(received), 4), std::string("b\0a\0", 4));
	EXPECT_EQ(VARSIZE(received), 8u + 36u + 4u);

	// The binary form takes one byte more than the text form: 2047 bytes are received, 2048 are
	// refused.
	std::string op2047(2047, 'p');

	// Braces matter in these messages: std::string{0, 0} is two zero bytes. The structure is
	// checked against the count. After a lone operand the tree is complete, so a second one is
	// extra, and an operator as the last item has no operand left to point to. With 12 bytes an
	// item, 89478486 items need 1073741832 bytes, just over 2^30, and 89478485 stay just below it.
	// Three items take at least two bytes each, six in all, but the last message brings five.
	struct
	{
		std::string message;
		std::string out;
	}			cases[] = {
		{be32(0), ""},
		{be32(2) + operator_msg(1) + operand_msg("a"), "!'a'"},
		{be32(1) + operand_msg(op2047), "'" + op2047 + "'"},
		{be32(1) + operand_msg(op2047 + "p"), "ERROR XX000: invalid tsquery: operand too long"},
		{be32(1) + operand_msg("a", 16), "ERROR XX000: invalid tsquery: invalid weight bitmap"},
		{be32(2) + operand_msg("a") + operator_msg(2), "ERROR XX000: invalid pointer to right operand"},
		{be32(3) + operator_msg(4) + operand_msg("a") + operand_msg("b"),
		 "ERROR XX000: invalid tsquery: unrecognized operator type 4"},
		{be32(1) + std::string{9, 0}, "ERROR XX000: unrecognized tsquery node type: 9"},
		{be32(2) + operand_msg("a") + operand_msg("b"), "ERROR XX000: malformed tsquery: extra nodes"},
		{be32(3) + operator_msg(2) + operand_msg("a") + operator_msg(1) + std::string{0},
		 "ERROR XX000: invalid pointer to right operand"},
		{be32(2) + operand_msg("a") + std::string{0, 0}, "ERROR XX000: unrecognized tsquery node type: 0"},
		{be32(89478486) + std::string(8, '\0'), "ERROR XX000: invalid size of tsquery"},
		/* a count the message cannot hold fails before anything is allocated for it */
		{be32(89478485) + std::string(8, '\0'), "ERROR XX000: invalid size of tsquery"},
		{be32(3) + operand_msg("a"), "ERROR XX000: invalid size of tsquery"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(recv_query(c.message), c.out) << c.out.substr(0, 40);
}

TEST_F(TsQueryTest, Rewrite)
{
	// Goes from text to text, so each case exercises parsing, the rewrite and the output together.
	auto		rewrite = [](const char *q, const char *target, const char *subst) {
		return call_text("tsquery_rewrite", {{"tsquery", q}, {"tsquery", target}, {"tsquery", subst}},
						 "tsquery");
	};
	// The target "zzz" matches nothing, so this yields just the normal form of "a | x". The order
	// of operands there depends on checksums; taking the expected text from the routine itself
	// keeps the table about substitution and not about order.
	std::string ab_or_x = rewrite("a | x", "zzz", "zzz");

	// Chains of one operator are treated as one node with many operands, so a target may match a
	// part of them in another order: "c | a" is found in "a | b | c" and leaves b beside the
	// substitute. An empty substitute removes the match, and an operator left with one operand
	// gives way to it, as in "a & (b | c)" without b. An empty target changes nothing.
	struct
	{
		const char *q;
		const char *target;
		const char *subst;
		std::string out;
	}			cases[] = {
		{"a & b", "a", "c", rewrite("b & c", "zzz", "zzz")},
		{"a | b | c", "b | c", "x", ab_or_x},
		{"a | b | c", "c | a", "x", rewrite("b | x", "zzz", "zzz")},
		{"a & b", "b", "", "'a'"},
		{"a & (b | c)", "b", "", "'a' & 'c'"},	/* the OR's place, not sorted again */
		{"a & b", "a & b", "", ""},
		{"a & b", "b & a", "c", "'c'"},
		{"", "a", "b", ""},
		{"a & b", "", "c", "'a' & 'b'"},
		{"a & b", "c", "d", rewrite("a & b", "zzz", "zzz")},
		{"!!a", "b", "c", "!( !'a' )"},	/* a double negation stays one */
		{"!!a", "a", "c", "!( !'c' )"},
		/* the substitute is not matched again in its own pass */
		{"a", "a", "a & b", "'a' & 'b'"},
		{"a & b", "a", "a & c", "'b' & 'a' & 'c'"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(rewrite(c.q, c.target, c.subst), c.out)
			<< c.q << " / " << c.target << " / " << c.subst;

	/* no rewrite still gives the flattened, sorted form: the order is by checksum */
	std::string sorted = rewrite("c & a & b", "zzz", "zzz");

	// The same three words typed in another order must end up as the same text.
	EXPECT_EQ(rewrite("b & c & a", "zzz", "zzz"), sorted);
	// The table used ab_or_x as an expected value, so it is checked here by itself: both words,
	// the OR sign and a length of 9, with either word first.
	EXPECT_EQ(ab_or_x.find("'a'") != std::string::npos && ab_or_x.find("'x'") != std::string::npos &&
				  ab_or_x.find('|') != std::string::npos && ab_or_x.size() == strlen("'a' | 'x'"),
			  true) << ab_or_x;
}

/* A callback that turns the word "the" into a stop-word placeholder. */
void
push_with_stop_words(Datum, QueryParseContext *context, char *word, int length, int16 weight, bool prefix)
{
	// strncmp looks at three bytes only, so the length test is what keeps a word such as "then"
	// from being taken for "the".
	if (length == 3 && strncmp(word, "the", 3) == 0)
		pushStop(context);
	else
		pushValue(context, word, length, weight, prefix);
}

// An operator that loses one operand is replaced by the other, and a NOT goes with its operand. In
// "a & (the | b)" the OR shrinks to b, which gives a & b; in "the & the | !the" both sides vanish
// and no query is left.
TEST_F(TsQueryTest, StopWordCleanUp)
{
	struct
	{
		const char *text;
		const char *out;		/* null: nothing left */
	}			cases[] = {
		{"the & a", "'a'"},
		{"a | the", "'a'"},
		{"!the & a", "'a'"},
		{"a & (the | b)", "'a' & 'b'"},
		{"the", nullptr},
		{"the & the | !the", nullptr},
		{"a & b", "'a' & 'b'"},
	};

	for (const auto &c : cases)
	{
		// A new recorder for each case, so that a notice from one case is not counted in the next.
		ReportRecorder recorder;
		// The table's text is const, while the parser is given a writable copy.
		char	   *text = pstrdup(c.text);
		TSQuery		q = parse_tsquery(text, push_with_stop_words, Datum(0), false);
		// Starts at a value that cannot be a count, so the check for 0 below shows that
		// clean_fakeval sets the length even when it returns null.
		int			len = -1;
		QueryItem  *cleaned = clean_fakeval(tsq_items(q), &len);

		if (c.out == nullptr)
		{
			EXPECT_EQ(cleaned, nullptr) << c.text;
			EXPECT_EQ(len, 0);
			EXPECT_EQ(recorder.messages_at(NOTICE),
					  std::vector<std::string>{"text-search query contains only stop words or doesn't contain lexemes, ignored"})
				<< c.text;
			continue;
		}
		// Fatal on mismatch, because the items are copied from this pointer below.
		ASSERT_NE(cleaned, nullptr) << c.text;

		/* the kept items with the input's operand area form a query again */
		size_t		operands = VARSIZE(q) - tsquery_calc_size(q->size, 0);
		size_t		size = tsquery_calc_size(len, operands);
		TSQuery		out = static_cast<TSQuery>(palloc0(size));

		SET_VARSIZE(out, size);
		out->size = len;
		memcpy(tsq_items(out), cleaned, sizeof(QueryItem) * static_cast<size_t>(len));
		// The operand area is copied whole, stop words or not, because the kept items still hold
		// offsets counted from its start.
		memcpy(tsq_operands(out), tsq_operands(q), operands);
		EXPECT_EQ(out_text("tsqueryout", PointerGetDatum(out)), c.out) << c.text;
		EXPECT_TRUE(recorder.messages_at(NOTICE).empty());
	}
}

// Combining with an empty query gives the other one back with its weights and prefix flag, and NOT
// of an empty query stays empty. Containment compares the sets of words alone: operators, NOT,
// weights and repeats do not count, so "a & b" contains "!b:A" and "a" contains "a & a". The empty
// query is contained in "a".
TEST_F(TsQueryTest, Operators)
{
	run_cases({
		{"tsquery_or", {{"tsquery", "a & b"}, {"tsquery", "c"}}, "tsquery", "'a' & 'b' | 'c'"},
		{"tsquery_and", {{"tsquery", "c"}, {"tsquery", "a & b"}}, "tsquery", "'c' & 'a' & 'b'"},
		{"tsquery_and", {{"tsquery", "a | b"}, {"tsquery", "c | d"}}, "tsquery", "( 'a' | 'b' ) & ( 'c' | 'd' )"},
		{"tsquery_and", {{"tsquery", ""}, {"tsquery", "a:B"}}, "tsquery", "'a':B"},
		{"tsquery_or", {{"tsquery", "a:*"}, {"tsquery", ""}}, "tsquery", "'a':*"},
		{"tsquery_not", {{"tsquery", "a & b"}}, "tsquery", "!( 'a' & 'b' )"},
		{"tsquery_not", {{"tsquery", "a"}}, "tsquery", "!'a'"},
		{"tsquery_not", {{"tsquery", ""}}, "tsquery", ""},
		{"tsq_mcontains", {{"tsquery", "(a & b) | c"}, {"tsquery", "c & a"}}, "bool", "t"},
		{"tsq_mcontains", {{"tsquery", "a"}, {"tsquery", "a & d"}}, "bool", "f"},
		{"tsq_mcontains", {{"tsquery", "a"}, {"tsquery", "a & a"}}, "bool", "t"},
		{"tsq_mcontains", {{"tsquery", "a & b"}, {"tsquery", "!b:A"}}, "bool", "t"},
		{"tsq_mcontains", {{"tsquery", "a & c"}, {"tsquery", "b"}}, "bool", "f"},
		{"tsq_mcontains", {{"tsquery", "a"}, {"tsquery", ""}}, "bool", "t"},
		{"tsq_mcontained", {{"tsquery", "c & a"}, {"tsquery", "(a & b) | c"}}, "bool", "t"},
		{"tsq_mcontained", {{"tsquery", "(a & b) | c"}, {"tsquery", "c & a"}}, "bool", "f"},
	});

	/* the tree of a combination keeps a as the left and b as the right operand */
	TSQuery		q = DatumGetTSQuery(call_builtin("tsquery_and", PointerGetDatum(parsed("x")),
												 PointerGetDatum(parsed("y"))));

	// The combined tree is written out item by item, so the right operand's text comes first;
	// parsing "x & y" would store "x\0y\0".
	EXPECT_EQ(std::string(tsq_operands(q), 4), std::string("y\0x\0", 4));
}

TEST_F(TsQueryTest, Order)
{
	/* checksums: the greater one sorts first, whatever the letters */
	bool		a_first = lexeme_checksum("a", 1) > lexeme_checksum("b", 1);
	// The six letters are the results of =, <>, <, <=, > and >=. "ftttff" therefore means less,
	// "ftfftt" greater and "tfftft" equal.
	const char *a_vs_b = a_first ? "ftttff" : "ftfftt";

	// Weights and the prefix flag take no part in the order, so "a:A" equals "a" and "a:*" equals
	// "a:B".
	check_comparisons({
		{"tsquery_", "tsquery", "a:A", "tsquery", "a", "tfftft"},
		{"tsquery_", "tsquery", "a:*", "tsquery", "a:B", "tfftft"},
		{"tsquery_", "tsquery", "a", "tsquery", "b", a_vs_b},
		{"tsquery_", "tsquery", "a", "tsquery", "a & b", "ftttff"},		/* fewer items first */
		{"tsquery_", "tsquery", "a & b", "tsquery", "a & bb", "ftttff"},	/* smaller size first */
		{"tsquery_", "tsquery", "", "tsquery", "", "tfftft"},
	});
	// Equality goes by structure: the same words under the same operator in another order are a
	// different query.
	EXPECT_EQ(call_text("tsquery_eq", {{"tsquery", "a & b"}, {"tsquery", "b & a"}}, "bool"), "f");
	EXPECT_EQ(call_text("tsquery_cmp", {{"tsquery", "a & b"}, {"tsquery", "a & b"}}, "int4"), "0");
}

TEST_F(TsQueryTest, Signature)
{
	// A lexeme sets the bit numbered by its checksum modulo 64. The checksum of "abc" is
	// 0x01DB4402, whose low six bits are 2.
	EXPECT_EQ(makeTSQuerySign(parsed("abc")), QuerySignature{1} << 2);
	// NOT has no influence, and a repeated word sets the same bit again.
	EXPECT_EQ(makeTSQuerySign(parsed("!abc | abc")), QuerySignature{1} << 2);

	QuerySignature both = makeTSQuerySign(parsed("abc & x"));
	// The cast to unsigned comes before the remainder; a negative checksum could otherwise give a
	// negative shift count.
	QuerySignature x = QuerySignature{1} << (static_cast<uint32>(lexeme_checksum("x", 1)) % 64);

	EXPECT_EQ(both, (QuerySignature{1} << 2) | x);
	EXPECT_EQ(makeTSQuerySign(DatumGetTSQuery(call_builtin("tsqueryin", CStringGetDatum(""))))
			  , QuerySignature{0});
}
}							/* namespace */
