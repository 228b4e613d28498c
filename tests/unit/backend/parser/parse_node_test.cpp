/*
 * parse_node_test.cpp
 *	  The parse state of a query level, error positions from its text, the
 *	  quoting of identifiers by the keyword table, typed constants of
 *	  literals and the resolution of array types for subscripts.
 */
#include "parser_test.h"

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/nodetags.h"
#include "parser/parse_node.h"
#include "vq_datum.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/guc.h"

using ParseNodeTest = ParserTest;

// A child state starts from its parent, and a byte offset becomes a 1-based character position
// only when both the offset and the text are known.
TEST_F(ParseNodeTest, ParseStateAndPositions)
{
	ParseState *parent = make_parsestate(nullptr);

	EXPECT_EQ(parent->next_result_number, 1);
	EXPECT_EQ(parent->parent, nullptr);
	// The text has to be set before the child is made, because make_parsestate takes it over from
	// the parent at that moment. The two-byte character between the quotes makes byte offsets and
	// character counts differ from there on.
	parent->source_text = "SELECT '\xC3\xA9', x";
	ParseState *child = make_parsestate(parent);
	EXPECT_EQ(child->parent, parent);
	EXPECT_EQ(child->source_text, parent->source_text);
	EXPECT_EQ(child->range_table, NIL);

	/* x is at byte 13, character 12 */
	CaughtError e = catch_error([&] {
		// Offset 13 has 12 characters before it, since one of them takes two bytes, and positions
		// count from 1, so the result is 13.
		ereport(ERROR, (errmsg("here"), parser_errposition(child, 13)));
	});
	EXPECT_EQ(e.cursorpos, 13);
	// A location of -1 means unknown. The error is still raised, but its cursorpos keeps 0, which
	// stands for no position.
	e = catch_error([&] { ereport(ERROR, (errmsg("none"), parser_errposition(child, -1))); });
	EXPECT_EQ(e.cursorpos, 0);
	// Without a text there is nothing to count characters in, so even a valid offset such as 3
	// gives no position.
	child->source_text = nullptr;
	e = catch_error([&] { ereport(ERROR, (errmsg("no text"), parser_errposition(child, 3))); });
	EXPECT_EQ(e.cursorpos, 0);
	// The child goes first because it holds a pointer to its parent.
	free_parsestate(child);
	free_parsestate(parent);
}

TEST_F(ParseNodeTest, PositionsCountCharacters)
{
	/* the first 10 bytes hold 4 two-byte characters and 2 one-byte ones */
	ParseState *pstate = make_parsestate(nullptr);

	// The literal is split on purpose: a hexadecimal escape takes in as many hex digits as follow,
	// so "ab" written directly after \xA9 would become part of the escape.
	pstate->source_text = "\xC3\xA9\xC3\xA9" "ab" "\xC3\xA9\xC3\xA9" "xyz";
	const struct
	{
		int			location;
		// Offset 5 is the b: two two-byte characters and the a come before it, so the position is
		// 4. Offset 10 has 2 + 2 + 2 = 6 characters before it and gives 7.
		int			position;
	}			cases[] = {{0, 1}, {2, 2}, {4, 3}, {5, 4}, {10, 7}, {11, 8}};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] {
			ereport(ERROR, (errmsg("at"), parser_errposition(pstate, c.location)));
		});

		EXPECT_EQ(e.cursorpos, c.position) << c.location;
	}

	/* a single-byte encoding counts bytes */
	SetDatabaseEncoding(VQ_LATIN1);
	// The same bytes and the same kind of offset now give 10 + 1 = 11, where UTF-8 gave 7, so the
	// count follows the database encoding and not the text.
	CaughtError e = catch_error([&] {
		ereport(ERROR, (errmsg("at"), parser_errposition(pstate, 10)));
	});

	EXPECT_EQ(e.cursorpos, 11);
	// The encoding is global to the process and has to be put back for later tests. The check
	// above is an EXPECT, so a mismatch still reaches this line.
	SetDatabaseEncoding(VQ_UTF8);
}

TEST_F(ParseNodeTest, ErrorPositionCallback)
{
	ParseState *pstate = make_parsestate(nullptr);
	// The callback entry lives inside this struct and is linked into the error context stack, so
	// the struct must outlive the time between setup and cancel.
	ErrorPositionCallbackState pcbstate;
	// The head of the stack is kept to show that both ways out, by an error and by cancel, leave
	// the stack as it was.
	ErrorContextEntry *before = error_context_stack;

	pstate->source_text = "SELECT '\xC3\xA9', 'x'";

	/* while pushed, any error of called code points at the saved location */
	for (const auto &[code_of_case, position] : {std::pair<int, int>{ERRCODE_INVALID_TEXT_REPRESENTATION, 13},
												 {ERRCODE_QUERY_CANCELED, 0}})
	{
		const int	code = code_of_case;	/* a lambda cannot capture a structured binding */
		CaughtError e = catch_error([&] {
			// No cancel follows, because the ereport leaves the lambda. The stack check after it
			// shows that catching the error also drops the pushed entry.
			setup_parser_errposition_callback(&pcbstate, pstate, 13);
			ereport(ERROR, (errcode(code), errmsg("inner")));
		});

		// The invalid text error gets position 13 from offset 13, after one two-byte character. A
		// query cancel says nothing about the text at that place, so the callback adds no position
		// and 0 remains.
		EXPECT_EQ(e.cursorpos, position) << unpack_sql_state(code);
		EXPECT_EQ(error_context_stack, before);
	}

	/* popped: nothing is added any more */
	setup_parser_errposition_callback(&pcbstate, pstate, 13);
	// What is pushed is the member errcallback, not a copy of it.
	EXPECT_EQ(error_context_stack, &pcbstate.errcallback);
	cancel_parser_errposition_callback(&pcbstate);
	EXPECT_EQ(error_context_stack, before);
	CaughtError e = catch_error([&] { ereport(ERROR, (errmsg("outside"))); });

	EXPECT_EQ(e.cursorpos, 0);
}

TEST_F(ParseNodeTest, TargetListLimit)
{
	/* 1664 result columns pass; the 1665th is refused when the state is freed */
	for (const auto &[columns, refused] : {std::pair<int, bool>{1663, false}, {1664, false},
										   {1665, true}, {4000, true}})
	{
		ParseState *pstate = make_parsestate(nullptr);

		// The field holds the number the next column would get, so a list of 1664 columns leaves
		// it at 1665. Setting it directly spares the test from building such a list.
		pstate->next_result_number = columns + 1;
		// The limit is checked in free_parsestate, so a caller that skips the call also skips the
		// check.
		CaughtError e = catch_error([&] { free_parsestate(pstate); });

		EXPECT_EQ(e.raised, refused) << columns;
		if (refused)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
			EXPECT_EQ(e.message, "target lists can have at most 1664 entries");
		}
	}
}

TEST_F(ParseNodeTest, QuoteIdentifier)
{
	struct Case
	{
		const char *ident;
		// Quotes are needed for upper case, a leading digit, a blank, an embedded quote, an empty
		// name and keywords that are not unreserved. An embedded quote is doubled, so a"b becomes
		// "a""b".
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
	// The setting is global, so its value is saved here and put back at the end of the test.
	bool		saved = quote_all_identifiers;

	// With the setting on, abc would be quoted too and the table could not show which names need
	// it.
	quote_all_identifiers = false;
	for (const Case &c : cases)
		EXPECT_STREQ(quote_identifier(c.ident), c.quoted) << c.ident;
	const char *plain = "plain";
	// This compares pointers, not text: a name that needs no quotes is returned as it is, without
	// a copy. A caller must therefore not free or change the result as if it were its own.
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
		// An integer too large for the scanner arrives as a float Value holding its digits.
		// make_const picks the narrowest type that holds them: 2147483647 is int4, 2147483648 is
		// int8, and 9223372036854775808, one above the int8 maximum, is numeric. 1e3 is numeric
		// although its value is whole.
		Value	   *value;
		Oid			type;
		// A length of -1 marks a variable-length value and -2 a null-terminated string, which is
		// how unknown literals are held.
		int			len;
		bool		isnull;
	} cases[] = {
		{makeInteger(42), type_oid::int4, 4, false},
		{makeFloat((char *) "2147483647"), type_oid::int4, 4, false},
		{makeFloat((char *) "-2147483648"), type_oid::int4, 4, false},
		{makeFloat((char *) "2147483648"), type_oid::int8, 8, false},
		{makeFloat((char *) "-9223372036854775808"), type_oid::int8, 8, false},
		{makeFloat((char *) "9223372036854775807"), type_oid::int8, 8, false},
		{makeFloat((char *) "9223372036854775808"), type_oid::numeric, -1, false},
		{makeFloat((char *) "1.5"), type_oid::numeric, -1, false},
		{makeFloat((char *) "1e3"), type_oid::numeric, -1, false},
		{makeString((char *) "abc"), type_oid::unknown, -2, false},
		{(Value *) newNode(sizeof(Value), T_Null), type_oid::unknown, -2, true},
	};

	for (const Case &c : cases)
	{
		Const	   *con = make_const(pstate, c.value, 17);

		EXPECT_EQ(con->consttype, c.type);
		EXPECT_EQ(con->constlen, c.len);
		EXPECT_EQ(con->constisnull, c.isnull);
		EXPECT_EQ(con->location, 17);
		EXPECT_EQ(con->consttypmod, -1);
		EXPECT_EQ(con->constcollid, InvalidOid);
		/* only int4 travels by value */
		EXPECT_EQ(con->constbyval, c.type == type_oid::int4);
		// Negative lengths are left out; the comparison with the type's row covers int4 and int8.
		if (c.len > 0)
		{
			/* what the type's row says, which make_const need not read for int4 */
			int16		typlen;
			bool		typbyval;

			get_typlenbyval(c.type, &typlen, &typbyval);
			EXPECT_EQ(con->constlen, typlen);
			EXPECT_EQ(con->constbyval, typbyval);
		}
	}
	// The digits went through numeric input, so the exponent is resolved: 1e3 prints as 1000.
	EXPECT_STREQ(OidOutputFunctionCall(fn_oid::numeric_out,
									   make_const(pstate, makeFloat((char *) "1e3"), 0)->constvalue),
				 "1000");
	EXPECT_STREQ(OidOutputFunctionCall(fn_oid::numeric_out,
									   make_const(pstate, makeFloat((char *) "9223372036854775808"), 0)->constvalue),
				 "9223372036854775808");
	EXPECT_EQ(DatumGetInt32(make_const(pstate, makeInteger(-7), 0)->constvalue), -7);
	// An int8 constant is passed by reference, so its Datum is a pointer to the value. 4294967296
	// is 2^32, which would read as 0 if only the low 32 bits were kept.
	EXPECT_EQ(*(int64 *) DatumGetPointer(make_const(pstate, makeFloat((char *) "4294967296"), 0)->constvalue),
			  (int64) 4294967296LL);
	EXPECT_STREQ(DatumGetCString(make_const(pstate, makeString((char *) "abc"), 0)->constvalue), "abc");

	/* bit literals, binary and hexadecimal, read through the bit type's input */
	for (const auto &[literal, bits] : {std::pair<const char *, const char *>{"b1010", "1010"},
										{"xF1", "11110001"}})
	{
		// The first letter of the string tells the base. For xF1 each hex digit gives four bits: F
		// is 1111 and 1 is 0001.
		Const	   *con = make_const(pstate, makeBitString(pstrdup(literal)), 3);

		EXPECT_EQ(con->consttype, type_oid::bit);
		EXPECT_EQ(con->constlen, -1);
		EXPECT_STREQ(OidOutputFunctionCall(fn_oid::bit_out, con->constvalue), bits);
	}
}

TEST_F(ParseNodeTest, LiteralInputErrorsPointAtTheLiteral)
{
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = "SELECT '\xC3\xA9', B'102'";

	/* B'102' starts at byte 14, character 13 */
	CaughtError e = catch_error([&] { make_const(pstate, makeBitString(pstrdup("b102")), 14); });

	// The error is raised inside the bit type's input function, which knows nothing of the query
	// text. The position comes from the callback that make_const sets up around the call.
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_TEXT_REPRESENTATION);
	EXPECT_EQ(e.message, "\"2\" is not a valid binary digit");
	// Offset 14 has 13 characters before it because one character takes two bytes, so the 1-based
	// position is 14.
	EXPECT_EQ(e.cursorpos, 14);

	/* the callback is gone after a literal that was read */
	make_const(pstate, makeBitString(pstrdup("b1")), 14);
	// On success no error unwinds the stack, so make_const has to take its callback off itself.
	// Otherwise this unrelated error would point at the literal.
	e = catch_error([&] { ereport(ERROR, (errmsg("later"))); });
	EXPECT_EQ(e.cursorpos, 0);
}

TEST_F(ParseNodeTest, ArrayTypesOfSubscripts)
{
	const struct
	{
		Oid			type;
		Oid			array;				/* the type subscripted */
		Oid			element;			/* 0: the error */
	}			cases[] = {
		{type_oid::_int4, type_oid::_int4, type_oid::int4},
		{type_oid::_text, type_oid::_text, type_oid::text},
		/* the vector types are subscripted as their arrays */
		{type_oid::int2vector, type_oid::_int2, type_oid::int2},
		{type_oid::oidvector, type_oid::_oid, type_oid::oid},
		/* an array of vectors is an ordinary array */
		{type_oid::_int2vector, type_oid::_int2vector, type_oid::int2vector},
		{type_oid::name, type_oid::name, InvalidOid},
		{type_oid::text, type_oid::text, InvalidOid},
		{type_oid::int4, type_oid::int4, InvalidOid},
	};

	for (const auto &c : cases)
	{
		// transformArrayType may replace the type through the pointer, as it does for int2vector,
		// so it works on a copy of the case's value.
		Oid			type = c.type;
		// The number 7 has no meaning to the types; it only shows that the modifier comes back
		// unchanged.
		int32		typmod = 7;
		Oid			element = InvalidOid;
		CaughtError e = catch_error([&] { element = transformArrayType(&type, &typmod); });

		if (c.element == InvalidOid)
		{
			// The refused types end here, since the returned element and the type mean nothing
			// after an error.
			EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH) << c.type;
			EXPECT_EQ(e.message, std::string("cannot subscript type ") + format_type_be(c.type) +
					  " because it is not an array") << c.type;
			continue;
		}
		EXPECT_FALSE(e.raised) << c.type << ": " << e.message;
		EXPECT_EQ(element, c.element) << c.type;
		EXPECT_EQ(type, c.array) << c.type;
		EXPECT_EQ(typmod, 7) << c.type;
	}

	CaughtError e = catch_error([&] {
		Oid			type = type_oid::text;
		int32		typmod = -1;

		transformArrayType(&type, &typmod);
	});

	// Here the type name is spelled out, while the loop takes it from format_type_be and so would
	// not notice a wrong name.
	EXPECT_EQ(e.message, "cannot subscript type text because it is not an array");
}
