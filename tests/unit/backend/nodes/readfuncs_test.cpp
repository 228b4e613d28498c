/*
 * readfuncs_test.cpp
 *	  stringToNode: tokens, lists, value nodes, the kinds with rules of their
 *	  own, and every way a text can be refused.  The text is outside input
 *	  (it comes from catalog columns), so a damaged text must end in an
 *	  ERROR, never in reading past its end.
 */
#include "vq_test.h"

#include <string>

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/readfuncs.h"
#include "nodes/relation.h"

namespace
{

// Feeds texts to stringToNode through rd and checks either the node that comes back or the error
// that is raised. The tests go from bare tokens and lists through escapes to node kinds whose
// fields are treated specially, including round trips through nodeToString. Damaged texts are run
// from a table under catch_error, and one test reads again after a failure to show that no state
// carries over. The constant cases pin down how a datum's stated length must agree with its bytes
// and its type.
class ReadFuncsTest : public ContextTest
{
};

// Returns an untyped pointer, so the caller casts it to the kind of node the text names. It may be
// null, as for an empty text, and IsA must not be applied then.
void *
rd(const std::string &s)
{
	return stringToNode(s.c_str());
}

TEST_F(ReadFuncsTest, TokensAndValues)
{
	EXPECT_EQ(rd(""), nullptr);
	EXPECT_EQ(rd(" \t\n "), nullptr);
	EXPECT_EQ(rd("<>"), nullptr);
	EXPECT_EQ(rd("()"), nullptr);
	// An empty list is the null pointer whatever its kind, so the marker for integers or OIDs
	// leaves no trace in the result.
	EXPECT_EQ(rd("(i)"), nullptr);
	EXPECT_EQ(rd("(o)"), nullptr);

	// The letter after the parenthesis picks the list type: i for integers, o for OIDs. Positions
	// count from zero, so index 1 is -2.
	List	   *l = (List *) rd("(i 1 -2 3)");

	ASSERT_TRUE(IsA(l, IntList));
	EXPECT_EQ(list_length(l), 3);
	EXPECT_EQ(list_nth_int(l, 1), -2);
	// The largest unsigned 32-bit value must survive, so OIDs cannot be read as signed integers.
	l = (List *) rd("(o 23 4294967295)");
	ASSERT_TRUE(IsA(l, OidList));
	EXPECT_EQ(list_nth_oid(l, 1), 4294967295u);

	Node	   *n = (Node *) rd("42");

	ASSERT_TRUE(IsA(n, Integer));
	EXPECT_EQ(intVal(n), 42);
	n = (Node *) rd("+7");
	ASSERT_TRUE(IsA(n, Integer));
	EXPECT_EQ(intVal(n), 7);
	// Numeric tokens that are not a valid int become Float nodes, which keep the text unchanged.
	// 2147483648 is one more than the largest int, and "12abc" counts as a number because of its
	// leading digits.
	for (const char *f : {"1.5", "-.5", "2147483648", "12abc"})
	{
		n = (Node *) rd(f);
		ASSERT_TRUE(IsA(n, Float)) << f;
		EXPECT_STREQ(strVal(n), f);
	}
	n = (Node *) rd("\"\"");
	ASSERT_TRUE(IsA(n, String));
	EXPECT_STREQ(strVal(n), "");
	n = (Node *) rd("\"a\\ b\\(c\"");
	ASSERT_TRUE(IsA(n, String));
	EXPECT_STREQ(strVal(n), "a b(c");
	// The leading b marks a bit string and is not part of the stored value.
	n = (Node *) rd("b101");
	ASSERT_TRUE(IsA(n, BitString));
	EXPECT_STREQ(strVal(n), "101");

	/* trailing text after the top-level node is not examined */
	n = (Node *) rd("{ALIAS :aliasname x :colnames <>} garbage )");
	ASSERT_TRUE(IsA(n, Alias));
	EXPECT_STREQ(((Alias *) n)->aliasname, "x");
}

TEST_F(ReadFuncsTest, TokenizerAndBackslashes)
{
	/* an escaped "<>" is an ordinary token, and escaped delimiters stay in */
	Alias	   *a = (Alias *) rd("{ALIAS :aliasname \\<> :colnames <>}");

	EXPECT_STREQ(a->aliasname, "<>");
	a = (Alias *) rd("{ALIAS :aliasname a\\ b\\}\\\\ :colnames <>}");
	EXPECT_STREQ(a->aliasname, "a b}\\");

	// The five characters are x, two backslashes, y and one backslash. The pair becomes one
	// backslash, and the last one is kept because nothing follows it within the given length.
	EXPECT_STREQ(debackslash("x\\\\y\\", 5), "x\\y\\");
}

TEST_F(ReadFuncsTest, KindsWithRulesOfTheirOwn)
{
	/* names are never compared; values stand in order; locations become -1 */
	Var		   *v = (Var *) rd("{VAR :a 1 :b 2 :c 23 :d -1 :e 0 :f 0 :g 1 :h 2 :i 7}");

	ASSERT_TRUE(IsA(v, Var));
	EXPECT_EQ(v->varattno, 2);
	EXPECT_EQ(v->vartype, 23u);
	EXPECT_EQ(v->location, -1);

	OpExpr	   *op = (OpExpr *) rd("{OPEXPR :opno 96 :opfuncid 65 :opresulttype 16 :opretset false "
								   ":opcollid 0 :inputcollid 0 :args <> :location 3}");

	EXPECT_EQ(op->opno, 96u);
	// The text says 65, but the function OID comes back as zero while the operator OID is kept.
	// Code that gets such a node cannot count on opfuncid being filled in.
	EXPECT_EQ(op->opfuncid, 0u);

	// For a by-value constant the length says 4, yet eight bytes follow, because the whole Datum
	// is written out. The lowest byte comes first, so 5 and seven zeros read as 5.
	Const	   *c = (Const *) rd("{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
								 ":constbyval true :constisnull false :location 9 "
								 ":constvalue 4 [ 5 0 0 0 0 0 0 0 ]}");

	EXPECT_EQ(c->constvalue, (Datum) 5);
	EXPECT_EQ(c->location, -1);
	// A length of zero with empty brackets gives a zero datum although the constant is not marked
	// null. A null constant, below, has "<>" in place of length and brackets.
	c = (Const *) rd("{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 "
					 ":constbyval false :constisnull false :location -1 :constvalue 0 [ ]}");
	EXPECT_EQ(c->constvalue, (Datum) 0);
	c = (Const *) rd("{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 "
					 ":constbyval false :constisnull true :location -1 :constvalue <>}");
	EXPECT_TRUE(c->constisnull);
	EXPECT_EQ(c->constvalue, (Datum) 0);

	BoolExpr   *b = (BoolExpr *) rd("{BOOLEXPR :boolop orelse :args <> :location -1}");

	EXPECT_EQ(b->boolop, OR_EXPR);

	// The text has no field for dbname, so it stays null. For the single character relpersistence,
	// "<>" reads as the zero character.
	RangeVar   *rv = (RangeVar *) rd("{RANGEVAR :schemaname <> :relname t :inhOpt 2 "
									 ":relpersistence <> :alias <> :location 0}");

	EXPECT_EQ(rv->dbname, nullptr);
	EXPECT_EQ(rv->relpersistence, '\0');

	Query	   *q = (Query *) rd(nodeToString(makeNode(Query)));

	ASSERT_TRUE(IsA(q, Query));
	NotifyChannelStmt *n = makeNode(NotifyChannelStmt);

	n->conditionname = pstrdup("ch");
	// The blank in the payload makes the round trip depend on the writer escaping it and the
	// reader undoing that.
	n->payload = pstrdup("p q");
	q->utilityStmt = n;
	q->queryId = 77;
	Query	   *back = (Query *) rd(nodeToString(q));

	// The queryId of 77 is lost on the way through the text, while the utility statement comes
	// back equal.
	EXPECT_EQ(back->queryId, 0u);
	EXPECT_TRUE(equal(back->utilityStmt, n));
}

/* An error leaves the input position in the abandoned text; the next read starts afresh. */
TEST_F(ReadFuncsTest, ReadAfterAnError)
{
	// The text breaks off in a node nested in a list, so the error strikes after the element 1 has
	// been read.
	CaughtError err = catch_error([&] { (void) rd("(1 {VAR :varno"); });

	EXPECT_TRUE(err.raised);
	Node	   *n = (Node *) rd("(1 2)");

	ASSERT_TRUE(IsA(n, List));
	// Two elements, not three: nothing of the abandoned list is carried into this one.
	EXPECT_EQ(list_length((List *) n), 2);
}

// A damaged text and the message it must raise, which is compared as a whole and not as a prefix.
struct ErrorCase
{
	const char *text;
	const char *message;
};

TEST_F(ReadFuncsTest, EveryErrorMessage)
{
	// Reading stops at the first fault, so the fields before the intended one must be valid and in
	// order. "[NULL]" in a message means the text ended where a token was due. In the datum cases
	// a four-byte header holds four times the total length: 64 states 16 bytes against a length of
	// 4, while 32 states 8 correctly but only four bytes follow. The C string 97 98 lacks its
	// closing zero, and the type of fixed length 64 gets 3 bytes.
	const ErrorCase cases[] = {
		{"{ALIAS :aliasname x :colnames <> ", "did not find '}' at end of input node"},
		{"{ALIAS :aliasname x :colnames <> )", "did not find '}' at end of input node"},
		{"(1 2", "unterminated List structure"},
		{"(", "unterminated List structure"},
		{"(i 1", "unterminated List structure"},
		{"(i 1 x)", "unrecognized integer: \"x\""},
		{"(i 2147483648)", "unrecognized integer: \"2147483648\""},
		{"(o 1 -)", "unrecognized OID: \"-\""},
		{")", "unexpected right parenthesis"},
		{"foo", "unrecognized token: \"foo\""},
		{"{SEQSCAN :startup_cost 0.00}", "badly formatted node string \"SEQSCAN :startup_cost 0.00}\"..."},
		{"{}", "badly formatted node string \"}\"..."},
		{"{BOOLEXPR :boolop xor :args <> :location -1}", "unrecognized boolop \"xor\""},
		{"{RTE :alias <> :eref <> :rtekind 6}", "unrecognized RTE kind: 6"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
		 ":constisnull false :location -1 :constvalue 4 5 ]}",
		 "expected \"[\" to start datum, but got \"5\"; length = 4"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
		 ":constisnull false :location -1 :constvalue 4",
		 "expected \"[\" to start datum, but got \"[NULL]\"; length = 4"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 9 :constbyval true "
		 ":constisnull false :location -1 :constvalue 9 [ 1 2 3 4 5 6 7 8 9 ]}",
		 "byval datum but length = 9"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
		 ":constisnull false :location -1 :constvalue 4 [ 5 0 0 0 0 0 0 0 0 ]}",
		 "expected \"]\" to end datum, but got \"0\"; length = 4"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
		 ":constisnull false :location -1 :constvalue 4 [ 5 0 0 0 0 0 0 0",
		 "expected \"]\" to end datum, but got \"[NULL]\"; length = 4"},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols", "incomplete Bitmapset structure"},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols (", "incomplete Bitmapset structure"},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols (c)", "unrecognized token: \"c\""},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols x", "unrecognized token: \"x\""},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols (b 1 2",
		 "unterminated Bitmapset structure"},
		{"{RTE :alias <> :eref <> :rtekind 0 :relid 1 :relkind r :lateral false :inh false "
		 ":inFromCl false :requiredPerms 0 :checkAsUser 0 :selectedCols (b 1 y)",
		 "unrecognized integer: \"y\""},
		{"{QUERY :commandType 5 :querySource 0 :canSetTag false :utilityStmt ? }",
		 "unrecognized token: \"?\""},
		/* a text that ends inside a node's fields */
		{"{VAR :varno 1 :varattno", "badly formatted node string \"VAR :varno 1 :varattno\"..."},
		{"{ALIAS :aliasname x :colnames (\"a\" {VAR :varno",
		 "badly formatted node string \"VAR :varno\"..."},
		{"{ALIAS :aliasname", "badly formatted node string \"ALIAS :aliasname\"..."},
		{"{", "badly formatted node string \"{\"..."},
		/* a datum whose length disagrees with its bytes or its type */
		{"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
		 ":constisnull false :location -1 :constvalue 4 [ 64 0 0 0 ]}",
		 "datum length 4 does not match its contents"},
		{"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
		 ":constisnull false :location -1 :constvalue 2 [ 0 0 ]}",
		 "datum length 2 does not match its contents"},
		{"{CONST :consttype 2275 :consttypmod -1 :constcollid 0 :constlen -2 :constbyval false "
		 ":constisnull false :location -1 :constvalue 2 [ 97 98 ]}",
		 "datum length 2 does not match its contents"},
		{"{CONST :consttype 19 :consttypmod -1 :constcollid 0 :constlen 64 :constbyval false "
		 ":constisnull false :location -1 :constvalue 3 [ 1 2 3 ]}",
		 "datum length 3 does not match its contents"},
		{"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
		 ":constisnull false :location -1 :constvalue 8 [ 32 0 0 0 ]}",
		 "datum length 8 does not match its contents"},
		{"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
		 ":constisnull false :location -1 :constvalue 1000000000 [ 1 ]}",
		 "datum length 1000000000 does not match its contents"},
		{"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
		 ":constisnull false :location -1 :constvalue 4 [ 5 0 ]}",
		 "datum length 4 does not match its contents"},
	};

	for (const ErrorCase &tc : cases)
	{
		CaughtError err = catch_error([&] { (void) rd(tc.text); });

		// Checked apart from the message so that a text accepted by mistake shows up as such.
		// These checks do not stop the loop, so the remaining cases still run, and the text is
		// printed to tell which one failed.
		EXPECT_TRUE(err.raised) << tc.text;
		EXPECT_EQ(err.message, tc.message) << tc.text;
		EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR) << tc.text;
	}
}

/* Values that agree with their type read back byte for byte. */
TEST_F(ReadFuncsTest, ByReferenceDatums)
{
	// The first four bytes are the header, lowest byte first: 24 is 4 times 6, and the 6 counts
	// the header itself. The two bytes left, 104 and 105, are "hi".
	Const	   *c = (Const *) rd("{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 "
								 ":constbyval false :constisnull false :location -1 "
								 ":constvalue 6 [ 24 0 0 0 104 105 ]}");

	// Compared by length because this kind of value has no closing zero.
	EXPECT_EQ(memcmp((const char *) c->constvalue + 4, "hi", 2), 0);
	// A constlen of -2 marks a C string, whose length of 3 includes the closing zero.
	c = (Const *) rd("{CONST :consttype 2275 :consttypmod -1 :constcollid 0 :constlen -2 "
					 ":constbyval false :constisnull false :location -1 "
					 ":constvalue 3 [ 104 105 0 ]}");
	EXPECT_STREQ((const char *) c->constvalue, "hi");
	/* a one-byte header: 3 bytes in all */
	c = (Const *) rd("{CONST :consttype 25 :consttypmod -1 :constcollid 100 :constlen -1 "
					 ":constbyval false :constisnull false :location -1 "
					 ":constvalue 3 [ 7 104 105 ]}");
	// The header 7 is 2 times 3 plus 1, the set low bit marking the short form. The data starts at
	// byte 1, so "i" is byte 2.
	EXPECT_EQ(((const unsigned char *) c->constvalue)[2], 105);
}

}							/* namespace */
