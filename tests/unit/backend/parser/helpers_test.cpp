/*
 * helpers_test.cpp
 *	  The grammar's node-building helpers called directly: negation of
 *	  literals, qualified names, column qualifiers, constraint attributes,
 *	  table-function parameters and recursive views.
 */
#include "parser_test.h"

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"

namespace
{

/* A scanner over text, for the helpers that report positions in it. */
class HelperTest : public ParserTest
{
protected:
	// The base fixture is set up first, then the scanner, and one token is read so that the
	// scanner has a current token before a test body calls a helper.
	void SetUp() override
	{
		ParserTest::SetUp();
		// The text is ten digits, so each small location that the tests pass falls inside it.
		// Errors report such a location plus 1.
		scanner_ = scanner_init("0123456789", &state_, ScanKeywords, NumScanKeywords);
		/* the current token, which the bare syntax errors report */
		core_yylex(&value_, &location_, scanner_);
	}
	// The scanner is given the address of this member, which stays the same for the whole test.
	ScannerState state_;
	TokenValue	value_;
	int			location_ = -1;
	core_yyscan_t scanner_ = nullptr;
};

// Builds one function parameter. The name pointer is stored and not copied, so the string must
// outlive the node; the literals used here do.
FunctionParameterDef *
param(const char *name, const char *type, FunctionParameterMode mode)
{
	FunctionParameterDef *p = makeNode(FunctionParameterDef);

	p->name = (char *) name;
	// A type made from a single name is unqualified, which is why the expected strings read "int8"
	// and not "vq_catalog.int8".
	p->argument_type = makeTypeName((char *) type);
	p->mode = mode;
	return p;
}

// Builds a list of String nodes in the order given, the form in which the helpers take a dotted
// name.
List *
names(std::initializer_list<const char *> words)
{
	// NIL is the empty list, so the list only comes into being with the first lappend; its result
	// has to be assigned back each time.
	List	   *l = NIL;

	for (const char *w : words)
		l = lappend(l, makeString((char *) w));
	return l;
}

}							/* namespace */

TEST_F(HelperTest, Negation)
{
	// Numbers change sign by their text: "-1.5" loses its minus, and "+2" swaps the plus for a
	// minus instead of becoming "-+2". A string or null cannot be folded and is wrapped in an
	// operator.
	struct Case
	{
		// Every input is built at location 3, so a result at location 1 must have taken it from
		// the minus sign.
		Node	   *input;
		const char *result;
	} cases[] = {
		{build_integer_constant(5, 3), "-5"},
		{build_numeric_constant((char *) "1.5", 3), "-1.5f"},
		{build_numeric_constant((char *) "-1.5", 3), "1.5f"},
		{build_numeric_constant((char *) "+2", 3), "-2f"},
		{build_string_constant((char *) "x", 3), "(op - 'x')"},
		{build_null_constant(3), "(op - null)"},
	};

	for (const Case &c : cases)
	{
		Node	   *n = negate_expression(c.input, 1);

		EXPECT_EQ(expr_text(n), c.result);
		// The unfolded cases come back as operator nodes, where reading an A_Const field would be
		// wrong.
		if (IsA(n, A_Const))
		{
			EXPECT_EQ(((A_Const *) n)->location, 1);
		}
	}
}

TEST_F(HelperTest, QualifiedNames)
{
	// Names fill the fields from the right: one is the relation, two add the schema and three add
	// the database.
	RangeVar   *r = makeRangeVarFromAnyName(names({"t"}), 2, scanner_);
	EXPECT_STREQ(r->relname, "t");
	EXPECT_EQ(r->relpersistence, 'p');
	EXPECT_EQ(r->inhOpt, INH_NO);
	EXPECT_EQ(r->location, 2);
	r = makeRangeVarFromAnyName(names({"s", "t"}), 2, scanner_);
	EXPECT_STREQ(r->schemaname, "s");
	r = makeRangeVarFromAnyName(names({"c", "s", "t"}), 2, scanner_);
	EXPECT_STREQ(r->dbname, "c");
	EXPECT_STREQ(r->schemaname, "s");
	EXPECT_STREQ(r->relname, "t");
	// Four names are one too many. The message joins them with dots, and location 2 is reported as
	// position 3.
	CaughtError e = catch_error([&] { makeRangeVarFromAnyName(names({"a", "b", "c", "d"}), 2, scanner_); });
	EXPECT_EQ(e.message, "improper qualified name (too many dotted names): a.b.c.d");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR);
	EXPECT_EQ(e.cursorpos, 3);

	// Stands for "a.*". A qualified name may not hold a star at all, while a list of accessors may
	// end in one.
	List	   *with_star = lappend(names({"a"}), makeNode(A_Star));
	EXPECT_TRUE(catch_error([&] { verify_qualified_name(with_star, scanner_); }).raised);
	EXPECT_FALSE(catch_error([&] { verify_accessors(with_star, scanner_); }).raised);
	// With a name after it the star is no longer last, and the accessor check must now fail.
	with_star = lappend(with_star, makeString((char *) "b"));
	e = catch_error([&] { verify_accessors(with_star, scanner_); });
	// Searching backwards from offset 0 can match only at the start, so this is a prefix test. The
	// rest of the message depends on the scanner's current token.
	EXPECT_EQ(e.message.rfind("improper use of \"*\"", 0), 0u) << e.message;

	EXPECT_EQ(expr_text((Node *) SystemTypeName("int4")), "vq_catalog.int4");
	// A function name is a plain list of strings, so it prints in braces, unlike the TypeName node
	// above.
	EXPECT_EQ(expr_text((Node *) SystemFuncName("now")), "{'vq_catalog', 'now'}");
}

TEST_F(HelperTest, ColumnQualifiers)
{
	Constraint *notnull = makeNode(Constraint);
	CollateClause *c1 = makeNode(CollateClause);
	CollateClause *c2 = makeNode(CollateClause);
	List	   *constraints;
	CollateClause *coll;

	// Sets the second clause apart from the first: the error must point at the repeated one, so 4
	// here becomes position 5 below.
	c2->location = 4;
	// Separates a mixed list into constraints and at most one collation. The results are the same
	// nodes that went in, which the pointer comparisons rely on.
	SplitColQualList(list_pair(c1, notnull), &constraints, &coll, scanner_);
	EXPECT_EQ(coll, c1);
	ASSERT_EQ(list_length(constraints), 1);
	EXPECT_EQ(linitial(constraints), notnull);

	CaughtError e = catch_error([&] {
		// The list is built anew for this call instead of using the one already handed over to be
		// split.
		SplitColQualList(lappend(list_pair(c1, notnull), c2), &constraints, &coll, scanner_);
	});
	EXPECT_EQ(e.message, "multiple COLLATE clauses not allowed");
	EXPECT_EQ(e.cursorpos, 5);
}

TEST_F(HelperTest, ConstraintAttributes)
{
	// All four start as true, so the last of the three calls has to clear its two flags actively
	// for the checks to hold.
	bool		deferrable = true, initdeferred = true, not_valid = true, no_inherit = true;

	// A null output pointer means that the constraint kind does not accept that attribute. This is
	// harmless as long as the matching bit is not set.
	processCASbits(CAS_NOT_VALID | CAS_NO_INHERIT, 0, "CHECK", nullptr, nullptr, &not_valid,
				   &no_inherit, scanner_);
	EXPECT_TRUE(not_valid);
	EXPECT_TRUE(no_inherit);
	// INITIALLY DEFERRED on its own also has to leave the constraint deferrable.
	processCASbits(CAS_INITIALLY_DEFERRED, 0, "UNIQUE", &deferrable, &initdeferred, nullptr,
				   nullptr, scanner_);
	EXPECT_TRUE(deferrable);
	EXPECT_TRUE(initdeferred);
	// "CHECK" raises no error here because both pointers are given: what is allowed depends on the
	// pointers, and the kind serves as text for the message.
	processCASbits(CAS_NOT_DEFERRABLE | CAS_INITIALLY_IMMEDIATE, 0, "CHECK", &deferrable,
				   &initdeferred, nullptr, nullptr, scanner_);
	EXPECT_FALSE(deferrable);
	EXPECT_FALSE(initdeferred);

	struct Case
	{
		int			bits;
		const char *kind;
		const char *message;
	} cases[] = {
		{CAS_DEFERRABLE, "CHECK", "CHECK constraints cannot be marked DEFERRABLE"},
		{CAS_INITIALLY_DEFERRED, "CHECK", "CHECK constraints cannot be marked DEFERRABLE"},
		{CAS_NOT_VALID, "UNIQUE", "UNIQUE constraints cannot be marked NOT VALID"},
		{CAS_NO_INHERIT, "PRIMARY KEY", "PRIMARY KEY constraints cannot be marked NO INHERIT"},
	};
	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] {
			bool		d, i;

			// The DEFERRABLE rows need null in the first two places to be refused. INITIALLY
			// DEFERRED is refused under the name DEFERRABLE, as it implies it.
			processCASbits(c.bits, 6, c.kind, c.bits & CAS_NOT_VALID ? &d : nullptr,
						   c.bits & CAS_NOT_VALID ? &i : nullptr, nullptr, nullptr, scanner_);
		});
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
		EXPECT_EQ(e.cursorpos, 7);
	}
}

TEST_F(HelperTest, TableFunctionParameters)
{
	List	   *args = list_pair(param("a", "int4", FUNC_PARAM_IN), param("b", "text", FUNC_PARAM_VARIADIC));
	List	   *columns = list1(param("c", "int8", FUNC_PARAM_TABLE));
	// The copy gives the merge a list of its own, so args stays as it was built.
	List	   *merged = mergeTableFuncParameters(list_copy(args), columns);

	EXPECT_EQ(list_length(merged), 3);
	// A single column returns a set of that column's own type; with two or more the result is a
	// set of records.
	TypeName   *t = table_function_result_type(columns);
	EXPECT_EQ(expr_text((Node *) t), "setof int8");
	t = table_function_result_type(lappend(list_copy(columns), param("d", "text", FUNC_PARAM_TABLE)));
	EXPECT_EQ(expr_text((Node *) t), "setof vq_catalog.record");
	// Of the five parameters, the TABLE column c and the OUT parameter o are left out, while IN,
	// VARIADIC and INOUT count as input.
	EXPECT_EQ(expr_text((Node *) collect_input_argument_types(
				  lappend(lappend(list_copy(merged), param("o", "bool", FUNC_PARAM_OUT)),
						  param("io", "date", FUNC_PARAM_INOUT)))),
			  "{int4, text, date}");

	CaughtError e = catch_error([&] {
		// TABLE columns already describe the result, so an argument that also returns a value is
		// refused.
		mergeTableFuncParameters(list1(param("x", "int4", FUNC_PARAM_INOUT)), columns);
	});
	EXPECT_EQ(e.message, "OUT and INOUT arguments aren't allowed in TABLE functions");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR);
}

TEST_F(HelperTest, RecursiveView)
{
	Node	   *query = parse_one("SELECT 1");
	// Wraps the query as WITH RECURSIVE v, then selects columns a and b from v, so the view's body
	// can refer to the view by name.
	SelectStmt *s = (SelectStmt *) build_recursive_view_query(makeRangeVar(nullptr, (char *) "v", 0),
															  names({"a", "b"}), query);

	// Asserted because the next lines read through this pointer.
	ASSERT_NE(s->withClause, nullptr);
	EXPECT_TRUE(s->withClause->recursive);
	CommonTableExpr *cte = (CommonTableExpr *) linitial(s->withClause->ctes);
	EXPECT_STREQ(cte->ctename, "v");
	// The query node itself is placed in the CTE, not a copy of it.
	EXPECT_EQ(cte->ctequery, query);
	// Nodes made by the helper match no place in the source text, which -1 expresses.
	EXPECT_EQ(cte->location, -1);
	EXPECT_EQ(expr_text((Node *) s->targetList), "{a, b}");
	EXPECT_EQ(((ResTarget *) linitial(s->targetList))->location, -1);
	EXPECT_STREQ(((RangeVar *) linitial(s->fromClause))->relname, "v");
}
