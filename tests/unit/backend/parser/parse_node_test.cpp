/*
 * parse_node_test.cpp
 *	  The parse state of a query level, error positions from its text, and
 *	  the quoting of identifiers by the keyword table.
 */
#include "parser_test.h"

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "parser/parse_node.h"
#include "vq_datum.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"

using ParseNodeTest = ParserTest;

TEST_F(ParseNodeTest, ParseStateAndPositions)
{
	ParseState *parent = make_parsestate(nullptr);

	EXPECT_EQ(parent->next_result_number, 1);
	EXPECT_EQ(parent->parent, nullptr);
	parent->source_text = "SELECT '\xC3\xA9', x";
	ParseState *child = make_parsestate(parent);
	EXPECT_EQ(child->parent, parent);
	EXPECT_EQ(child->source_text, parent->source_text);
	EXPECT_EQ(child->range_table, NIL);

	/* x is at byte 13, character 12 */
	CaughtError e = catch_error([&] {
		ereport(ERROR, (errmsg("here"), parser_errposition(child, 13)));
	});
	EXPECT_EQ(e.cursorpos, 13);
	e = catch_error([&] { ereport(ERROR, (errmsg("none"), parser_errposition(child, -1))); });
	EXPECT_EQ(e.cursorpos, 0);
	child->source_text = nullptr;
	e = catch_error([&] { ereport(ERROR, (errmsg("no text"), parser_errposition(child, 3))); });
	EXPECT_EQ(e.cursorpos, 0);
	free_parsestate(child);
	free_parsestate(parent);
}

TEST_F(ParseNodeTest, QuoteIdentifier)
{
	struct Case
	{
		const char *ident;
		const char *quoted;
	} cases[] = {
		{"abc", "abc"},
		{"_a1", "_a1"},
		{"abort", "abort"},			/* unreserved keyword */
		{"Abc", "\"Abc\""},
		{"1a", "\"1a\""},
		{"a b", "\"a b\""},
		{"a\"b", "\"a\"\"b\""},
		{"select", "\"select\""},
		{"between", "\"between\""},	/* column-name keyword */
		{"left", "\"left\""},
		{"", "\"\""},
	};
	bool		saved = quote_all_identifiers;

	quote_all_identifiers = false;
	for (const Case &c : cases)
		EXPECT_STREQ(quote_identifier(c.ident), c.quoted) << c.ident;
	const char *plain = "plain";
	EXPECT_EQ(quote_identifier(plain), plain);
	quote_all_identifiers = true;
	EXPECT_STREQ(quote_identifier("abc"), "\"abc\"");
	quote_all_identifiers = saved;
}

TEST_F(ParseNodeTest, ConstantsOfLiterals)
{
	ParseState *pstate = make_parsestate(nullptr);
	struct Case
	{
		Value	   *value;
		Oid			type;
		int			len;
		bool		isnull;
	} cases[] = {
		{makeInteger(42), 23, 4, false},
		{makeFloat((char *) "2147483647"), 23, 4, false},
		{makeFloat((char *) "-2147483648"), 23, 4, false},
		{makeFloat((char *) "2147483648"), 20, 8, false},
		{makeFloat((char *) "-9223372036854775808"), 20, 8, false},
		{makeString((char *) "abc"), 705, -2, false},
		{(Value *) newNode(sizeof(Value), T_Null), 705, -2, true},
	};

	for (const Case &c : cases)
	{
		Const	   *con = make_const(pstate, c.value, 17);

		EXPECT_EQ(con->consttype, c.type);
		EXPECT_EQ(con->constlen, c.len);
		EXPECT_EQ(con->constisnull, c.isnull);
		EXPECT_EQ(con->location, 17);
	}
	EXPECT_EQ(DatumGetInt32(make_const(pstate, makeInteger(-7), 0)->constvalue), -7);
	EXPECT_EQ(*(int64 *) DatumGetPointer(make_const(pstate, makeFloat((char *) "4294967296"), 0)->constvalue),
			  (int64) 4294967296LL);
	EXPECT_STREQ(DatumGetCString(make_const(pstate, makeString((char *) "abc"), 0)->constvalue), "abc");

	/* bit literals, binary and hexadecimal, read through the bit type's input */
	for (const auto &[literal, bits] : {std::pair<const char *, const char *>{"b1010", "1010"},
										{"xF1", "11110001"}})
	{
		Const	   *con = make_const(pstate, makeBitString(pstrdup(literal)), 3);

		EXPECT_EQ(con->consttype, type_oid::bit);
		EXPECT_EQ(con->constlen, -1);
		EXPECT_STREQ(OidOutputFunctionCall(fn_oid::bit_out, con->constvalue), bits);
	}
}
