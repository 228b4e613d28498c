/*
 * parse_expr_test.cpp
 *	  Expression analysis driven directly on hand-built raw trees, on the
 *	  run's cluster: the clause names, the errors of each construct with
 *	  their positions, sub-links refused by clause, transform_null_equals,
 *	  and the analysed shapes of CASE, COALESCE, GREATEST/LEAST, array
 *	  constructors and casts, the tests, IS OF, parameters, the column
 *	  reference hooks, CURRENT OF and the XML functions.  Parameters stand
 *	  for typed inputs: a hook gives $1 int4, $2 bool, $3 text, $4 record
 *	  and $5 refcursor.
 */
#include "resolution_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/gramparse.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"

namespace
{

// Turns raw trees built by hand into analysed ones with transformExpr and checks the nodes or the
// error report that come back. The small builders make the trees, the fixture's parse state
// carries the hooks and the source text, and param_hook supplies typed inputs from this table, so
// no test needs a table's columns. The table is indexed by parameter number; slot 0 is only a
// filler, because param_hook refuses numbers below 1. A sixth type would also need the upper bound
// of 5 there raised.
const Oid	kParamTypes[] = {InvalidOid, type_oid::int4, type_oid::bool_, type_oid::text,
							 type_oid::record, type_oid::refcursor};

// Clause kind at the latest param_hook call. It is a global that outlives the fixture, so a test
// that reads it has to reset it first.
ParseExprKind kind_seen = PARSE_EXPR_NONE;

// Answers a ParamRef with an external Param whose type comes from kParamTypes. A null return means
// the number is unknown: param(9, 7) ends in "there is no parameter $9" at position 8.
Node *
param_hook(ParseState *pstate, ParamRef *pref)
{
	// Recorded ahead of the range check, so a refused number leaves its clause kind here too.
	kind_seen = pstate->expression_kind;
	if (pref->number < 1 || pref->number > 5)
		return nullptr;

	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = pref->number;
	param->paramtype = kParamTypes[pref->number];
	param->paramtypmod = -1;
	// The reference's location has to survive into the Param, since later type errors point at it:
	// NOT over param(1, 11) is reported at position 12.
	param->location = pref->location;
	return (Node *) param;
}

// Gives each test its own parse state with param_hook installed. Within one test that state is
// shared, so a hook, a source text or a flag set for one case is still there for the next unless
// the test resets it.
class ExpressionTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		// A fatal failure in the base SetUp only returns from that function, so it has to be asked
		// for here; going on would use a cluster that is not set up.
		if (HasFatalFailure())
			return;
		// Names the current database, which a four-part column name is compared with:
		// elsewhere.s.t.c must be refused as another database. The command counter step makes the
		// new row visible to later catalog reads in the same transaction.
		vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "regression"});
		CommandCounterIncrement();
		saved_null_equals_ = Transform_null_equals;
		pstate_ = make_parsestate(nullptr);
		pstate_->param_reference_hook = param_hook;
	}
	void TearDown() override
	{
		// The setting is a process-wide global, and NullEqualsSetting leaves it on, so it is put
		// back here for the tests that follow. When SetUp returned early, this writes the member's
		// initial false.
		Transform_null_equals = saved_null_equals_;
		VqClusterTransactionTest::TearDown();
	}

	// Runs the analysis with the fixture's state, as a select-list entry unless the test names
	// another clause. Several node kinds are changed in place and returned themselves, so a raw
	// tree should not be used as input twice without thought.
	Node	   *analyse(Node *raw, ParseExprKind kind = PARSE_EXPR_SELECT_TARGET)
	{
		return transformExpr(pstate_, raw, kind);
	}

	ParseState *pstate_ = nullptr;
	bool		saved_null_equals_ = false;
};

// An untyped string literal. In all these builders location is a zero-based offset into the source
// text and -1 means none; error reports count from 1, so a node at 7 is reported at 8.
Node *
str(const char *text, int location = -1)
{
	return build_string_constant(pstrdup(text), location);
}

Node *
num(int32 value, int location = -1)
{
	return build_integer_constant(value, location);
}

Node *
null_literal(int location = -1)
{
	return build_null_constant(location);
}

// A raw $number. Its type is unknown until param_hook answers during analysis.
Node *
param(int number, int location = -1)
{
	ParamRef   *p = makeNode(ParamRef);

	p->number = number;
	p->location = location;
	return (Node *) p;
}

// A dotted name, one field per entry. A null entry stands for "*", so {"t", nullptr} would be t.*
// and {nullptr} is a bare star.
Node *
column_ref(std::initializer_list<const char *> names, int location = -1)
{
	ColumnRef  *cref = makeNode(ColumnRef);

	for (const char *name : names)
		cref->fields = lappend(cref->fields, name == nullptr ? (void *) makeNode(A_Star)
							   : (void *) makeString(pstrdup(name)));
	cref->location = location;
	return (Node *) cref;
}

// An ARRAY[...] constructor; NIL makes the empty ARRAY[], which has no type of its own and needs a
// cast around it.
Node *
array(List *elements, int location = -1)
{
	return build_array_constructor(elements, location);
}

// A cast with separate locations for the cast and for its type name, so that a test can tell which
// one an error uses. With only type_location 15 set, the missing boolean to date cast is reported
// at 16; a bad literal at 7 is reported at 8 although both other locations are set.
Node *
cast(Node *arg, Oid type, int location = -1, int type_location = -1)
{
	TypeCast   *tc = makeNode(TypeCast);

	tc->arg = arg;
	tc->typeName = makeTypeNameFromOid(type, -1);
	tc->typeName->location = type_location;
	tc->location = location;
	return (Node *) tc;
}

// A CASE with a single WHEN arm and no operand, so the condition must itself be boolean. A null
// otherwise means there is no ELSE, which analysis fills in with a typed NULL.
Node *
when_case(Node *condition, Node *result, Node *otherwise, int location = -1)
{
	CaseExpression *c = makeNode(CaseExpression);
	CaseWhenArm *arm = makeNode(CaseWhenArm);

	arm->expr = (Expr *) condition;
	arm->result = (Expr *) result;
	c->args = lappend(NIL, arm);
	c->defresult = (Expr *) otherwise;
	c->location = location;
	return (Node *) c;
}

// An XML attribute or element with its name. With a null name the name has to come from the value,
// which works only for a column reference; a number there is an error.
Node *
named(const char *name, Node *value, int location = -1)
{
	return build_result_target(name == nullptr ? nullptr : pstrdup(name), value, location);
}

Node *
xml(XmlExprOp op, const char *name, List *named_args, List *args, int location = -1)
{
	return build_xml_expression(op, name == nullptr ? nullptr : pstrdup(name), named_args, args, location);
}

// The list cell at n, counted from zero. The cast is unchecked, so callers test the tag or the
// list length where it matters.
Node *
nth(List *l, int n)
{
	return static_cast<Node *>(list_nth(l, n));
}

TEST_F(ExpressionTest, ClauseNames)
{
	// Indexed by the numeric value of ParseExprKind, so the order must follow the enum: entry 12
	// is "SELECT". Neighbouring equal strings, such as the two "UPDATE", are distinct kinds that
	// share one name.
	const char *const names[] = {
		"invalid expression context", "extension expression", "JOIN/ON", "JOIN/USING",
		"sub-SELECT in FROM", "function in FROM", "WHERE", "HAVING", "window PARTITION BY",
		"window ORDER BY", "window RANGE", "window ROWS", "SELECT", "INSERT", "UPDATE", "UPDATE",
		"GROUP BY", "ORDER BY", "DISTINCT ON", "LIMIT", "OFFSET", "RETURNING", "VALUES", "CHECK",
		"CHECK", "DEFAULT", "DEFAULT", "index expression", "index predicate", "USING", "EXECUTE",
		"WHEN",
	};

	// The bound equals the number of names. A new kind at the end of the enum needs a new string,
	// a higher bound here and a higher out-of-range value in the check below, which uses 32 as the
	// first number past the end.
	for (int kind = 0; kind < 32; kind++)
		EXPECT_STREQ(ParseExprKindName(static_cast<ParseExprKind>(kind)), names[kind]) << kind;
	EXPECT_STREQ(ParseExprKindName(static_cast<ParseExprKind>(32)), "unrecognized expression kind");
	EXPECT_STREQ(ParseExprKindName(static_cast<ParseExprKind>(-1)), "unrecognized expression kind");
}

// Each case builds one faulty tree and compares the whole report: state, message, position and
// hint. Where a tree has several nodes they get different locations, so the expected position
// shows which node is blamed.
TEST_F(ExpressionTest, ErrorsOfEachConstruct)
{
	struct Case
	{
		const char *label;
		// A function rather than a finished node, so the tree is normally built just before it is
		// analysed, inside the error catcher.
		std::function<Node *()> raw;
		int			sqlstate;
		const char *message;
		// Counted from 1; 0 means that the report carries no position, as with the internal errors
		// for unknown kinds.
		int			position;
		const char *hint;
	};
	// Built ahead of the table and captured by reference. The argument sits at 20 and the node at
	// 7, and the expected position 8 shows that the failed result cast is blamed on the whole
	// XMLSERIALIZE.
	XmlSerialize *serialize = makeNode(XmlSerialize);

	serialize->xmloption = XMLOPTION_CONTENT;
	serialize->expr = str("<a/>", 20);
	serialize->typeName = makeTypeNameFromOid(type_oid::int4, -1);
	serialize->location = 7;

	// Some expectations depend on order. In the CASE entry the ELSE type is considered first, so
	// the message says "text and integer" and the position, 21, is that of the WHEN result at 20.
	// In the AND entry the operator is at 10 but the text operand at 14 is blamed, giving 15. The
	// last entry contains the numeric tag of SortBy, 912, and breaks if the node tags are
	// renumbered.
	const Case	cases[] = {
		{"empty array", [] { return array(NIL, 7); }, ERRCODE_INDETERMINATE_DATATYPE,
		 "cannot determine type of empty array", 8,
		 "Explicitly cast to the desired type, for example ARRAY[]::integer[]."},
		{"bad literal cast", [] { return cast(str("x", 7), type_oid::int4, 10, 12); },
		 ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid input syntax for integer: \"x\"", 8, ""},
		{"no cast", [] { return cast(param(2, 7), type_oid::date, -1, 15); }, ERRCODE_CANNOT_COERCE,
		 "cannot cast type boolean to date", 16, ""},
		{"five names", [] { return column_ref({"a", "b", "c", "d", "e"}, 7); }, ERRCODE_SYNTAX_ERROR,
		 "improper qualified name (too many dotted names): a.b.c.d.e", 8, ""},
		{"other database", [] { return column_ref({"elsewhere", "s", "t", "c"}, 7); },
		 ERRCODE_FEATURE_NOT_SUPPORTED, "cross-database references are not implemented: elsewhere.s.t.c", 8,
		 ""},
		{"bare star", [] { return column_ref({nullptr}, 7); }, ERRCODE_FEATURE_NOT_SUPPORTED,
		 "row expansion via \"*\" is not supported here", 8, ""},
		{"missing parameter", [] { return param(9, 7); }, ERRCODE_UNDEFINED_PARAMETER,
		 "there is no parameter $9", 8, ""},
		{"collate on integer",
		 [] {
			 // The argument is at 7 and the clause at 9; position 10 shows that the COLLATE clause
			 // is blamed, not the integer.
			 CollateClause *c = makeNode(CollateClause);

			 c->arg = num(1, 7);
			 c->collname = node_list({makeString(pstrdup("C"))});
			 c->location = 9;
			 return (Node *) c;
		 },
		 ERRCODE_DATATYPE_MISMATCH, "collations are not supported by type integer", 10, ""},
		{"NOT of integer", [] { return (Node *) makeA_Expr(AEXPR_NOT, NIL, nullptr, param(1, 11), 7); },
		 ERRCODE_DATATYPE_MISMATCH, "argument of NOT must be type boolean, not type integer", 12, ""},
		{"AND of text", [] { return (Node *) makeA_Expr(AEXPR_AND, NIL, param(2, 7), param(3, 14), 10); },
		 ERRCODE_DATATYPE_MISMATCH, "argument of AND must be type boolean, not type text", 15, ""},
		{"IS TRUE of integer", [] { return build_boolean_test(param(1, 7), IS_TRUE); }, ERRCODE_DATATYPE_MISMATCH,
		 "argument of IS TRUE must be type boolean, not type integer", 8, ""},
		{"CASE: ELSE comes first",
		 [] { return when_case(param(2), num(1, 20), cast(str("x"), type_oid::text, 30), 7); },
		 ERRCODE_DATATYPE_MISMATCH, "CASE types text and integer cannot be matched", 21, ""},
		{"ARRAY of mixed types", [] { return array(node_list({param(1, 13), param(3, 17)}), 7); },
		 ERRCODE_DATATYPE_MISMATCH, "ARRAY types integer and text cannot be matched", 18, ""},
		{"unnamed attribute",
		 [] { return xml(IS_XMLELEMENT, "e", node_list({named(nullptr, num(1), 20)}), NIL, 7); },
		 ERRCODE_SYNTAX_ERROR, "unnamed XML attribute value must be a column reference", 21, ""},
		{"unnamed forest element",
		 [] { return xml(IS_XMLFOREST, nullptr, node_list({named(nullptr, num(1), 17)}), NIL, 7); },
		 ERRCODE_SYNTAX_ERROR, "unnamed XML element value must be a column reference", 18, ""},
		{"attribute twice",
		 [] {
			 // The same name at 20 and at 30: the report is at 31, the repetition and not the
			 // first use.
			 return xml(IS_XMLELEMENT, "e", node_list({named("a", num(1), 20), named("a", num(2), 30)}), NIL, 7);
		 },
		 ERRCODE_SYNTAX_ERROR, "XML attribute name \"a\" appears more than once", 31, ""},
		{"XMLSERIALIZE to integer", [&] { return (Node *) serialize; }, ERRCODE_CANNOT_COERCE,
		 "cannot cast XMLSERIALIZE result to integer", 8, ""},
		{"A_Expr kind", [] { return (Node *) makeA_Expr(static_cast<A_Expr_Kind>(42), NIL, nullptr, nullptr, 7); },
		 ERRCODE_INTERNAL_ERROR, "unrecognized A_Expr kind: 42", 0, ""},
		{"boolean test kind", [] { return build_boolean_test(param(2), static_cast<BoolTestType>(9)); },
		 ERRCODE_INTERNAL_ERROR, "unrecognized booltesttype: 9", 0, ""},
		{"node kind", [] { return (Node *) makeNode(SortBy); }, ERRCODE_INTERNAL_ERROR,
		 "unrecognized node type: 912", 0, ""},
	};

	// One text serves all the cases though none is parsed from it. It is plain ASCII and 71
	// characters long, well past the largest location used, 30, so each position is simply the
	// location plus one.
	pstate_->source_text = "SELECT 'x'::int4 + $1 * $2 * $3 * $4 * $5 AS abcdefghijklmnopqrstuvwxyz";
	for (const Case &c : cases)
	{
		// Set again for each case, so that a kind left behind by one failing case does not make
		// the later ones fail as well.
		pstate_->expression_kind = PARSE_EXPR_NONE;

		CaughtError e = catch_error([&] { (void) analyse(c.raw()); });

		EXPECT_TRUE(e.raised) << c.label;
		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.label << ": " << e.message;
		EXPECT_EQ(e.message, c.message) << c.label;
		EXPECT_EQ(e.cursorpos, c.position) << c.label;
		EXPECT_EQ(e.hint, c.hint) << c.label;
		/* the clause kind is put back on the way out */
		EXPECT_EQ(pstate_->expression_kind, PARSE_EXPR_NONE) << c.label;
	}
}

// The same sub-link is analysed under each clause that refuses it, and only the kind changes.
// Kinds that mean the same to a user, such as table and domain checks, share a message.
TEST_F(ExpressionTest, SubLinksRefusedByClause)
{
	const struct
	{
		ParseExprKind kind;
		const char *message;
	} cases[] = {
		{PARSE_EXPR_TABLE_CHECK, "cannot use subquery in check constraint"},
		{PARSE_EXPR_DOMAIN_CHECK, "cannot use subquery in check constraint"},
		{PARSE_EXPR_COLUMN_DEFAULT, "cannot use subquery in DEFAULT expression"},
		{PARSE_EXPR_FUNCTION_DEFAULT, "cannot use subquery in DEFAULT expression"},
		{PARSE_EXPR_INDEX_EXPRESSION, "cannot use subquery in index expression"},
		{PARSE_EXPR_INDEX_PREDICATE, "cannot use subquery in index predicate"},
		{PARSE_EXPR_ALTER_COLUMN_TRANSFORM, "cannot use subquery in transform expression"},
		{PARSE_EXPR_EXECUTE_PARAMETER, "cannot use subquery in EXECUTE parameter"},
		{PARSE_EXPR_TRIGGER_WHEN, "cannot use subquery in trigger WHEN condition"},
	};

	pstate_->source_text = "CHECK (a > (SELECT 1))";
	for (const auto &c : cases)
	{
		SubLink    *sublink = makeNode(SubLink);

		sublink->subLinkType = EXPR_SUBLINK;
		// An empty SELECT is enough, as the expected error concerns the clause and not the query
		// inside.
		sublink->subselect = (Node *) makeNode(SelectStmt);
		// Offset of the inner opening parenthesis in the source text above, hence position 12 in
		// the report.
		sublink->location = 11;

		CaughtError e = catch_error([&] { (void) analyse((Node *) sublink, c.kind); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED) << c.kind;
		EXPECT_EQ(e.message, c.message) << c.kind;
		EXPECT_EQ(e.cursorpos, 12) << c.kind;
		// A refused sub-link must not mark the query as having one. The parse state is shared, so
		// a flag set by one case would show up in every later case too.
		EXPECT_FALSE(pstate_->has_sublinks) << c.kind;
	}
}

TEST_F(ExpressionTest, NullEqualsSetting)
{
	Transform_null_equals = true;

	/* x = NULL and NULL = x: x IS NULL */
	for (const bool null_first : {false, true})
	{
		Node	   *x = param(1, 7);
		Node	   *null = null_literal(12);
		// Both operand orders must give the same tree: the NULL disappears and the other operand
		// becomes the argument of IS NULL.
		NullTest   *test = as_node<NullTest>(analyse((Node *) makeSimpleA_Expr(AEXPR_OP, pstrdup("="),
																		  null_first ? null : x,
																		  null_first ? x : null, 9)),
									   T_NullTest);

		ASSERT_NE(test, nullptr);
		EXPECT_EQ(test->nulltesttype, IS_NULL);
		Param	   *p = as_node<Param>((Node *) test->arg, T_Param);

		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->paramid, 1);
		// $1 is an int4, so the rewritten test must not be flagged as a row test.
		EXPECT_FALSE(test->argisrow);
	}

	/* NULL = NULL: IS NULL of the right-hand NULL */
	NullTest   *test = as_node<NullTest>(analyse((Node *) makeSimpleA_Expr(AEXPR_OP, pstrdup("="), null_literal(7),
																	  null_literal(14), 12)),
								   T_NullTest);

	ASSERT_NE(test, nullptr);
	Const	   *c = as_node<Const>((Node *) test->arg, T_Const);

	ASSERT_NE(c, nullptr);
	EXPECT_TRUE(c->constisnull);
	// Both operands are NULL, so only the location tells which one was kept: 14 is the right one,
	// 7 would be the left.
	EXPECT_EQ(c->location, 14);
}

TEST_F(ExpressionTest, CaseCoalesceAndGreatest)
{
	/* CASE WHEN $2 THEN 1 ELSE 2 END */
	CaseExpression *c = as_node<CaseExpression>(analyse(when_case(param(2), num(1), num(2), 7)), T_CaseExpression);

	ASSERT_NE(c, nullptr);
	// Both results are integers and so is the CASE. The boolean type of the condition has no part
	// in choosing the result type.
	EXPECT_EQ(c->casetype, type_oid::int4);
	EXPECT_EQ(c->location, 7);
	ASSERT_EQ(list_length(c->args), 1);
	CaseWhenArm *arm = as_node<CaseWhenArm>(nth(c->args, 0), T_CaseWhenArm);

	ASSERT_NE(arm, nullptr);
	EXPECT_EQ(nodeTag(arm->expr), T_Param);
	EXPECT_EQ(exprType((Node *) arm->result), type_oid::int4);
	EXPECT_EQ(DatumGetInt32(((Const *) c->defresult)->constvalue), 2);

	/* analysed already: returned as it is */
	EXPECT_EQ(analyse((Node *) c), (Node *) c);

	/* no ELSE: a NULL of the result type, at no location */
	c = as_node<CaseExpression>(analyse(when_case(param(2), str("x"), nullptr)), T_CaseExpression);
	ASSERT_NE(c, nullptr);
	// The only typed candidate is missing: the single result is an untyped literal, which falls
	// back to text, and the added ELSE takes that type.
	EXPECT_EQ(c->casetype, type_oid::text);
	Const	   *otherwise = as_node<Const>((Node *) c->defresult, T_Const);

	ASSERT_NE(otherwise, nullptr);
	EXPECT_TRUE(otherwise->constisnull);
	EXPECT_EQ(otherwise->consttype, type_oid::text);
	EXPECT_EQ(otherwise->location, -1);

	/* COALESCE(NULL, $1): integer, every argument coerced */
	CoalesceExpression *raw = makeNode(CoalesceExpression);

	// The NULL has no type, so $1 decides on int4; the check on argument 0 below shows that the
	// NULL was converted as well and not left untyped.
	raw->args = node_list({null_literal(), param(1)});
	raw->location = 7;
	CoalesceExpression *co = as_node<CoalesceExpression>(analyse((Node *) raw), T_CoalesceExpression);

	ASSERT_NE(co, nullptr);
	EXPECT_EQ(co->coalescetype, type_oid::int4);
	EXPECT_EQ(co->location, 7);
	EXPECT_EQ(exprType(nth(co->args, 0)), type_oid::int4);

	/* GREATEST and LEAST keep their choice */
	for (const MinMaxOp op : {IS_GREATEST, IS_LEAST})
	{
		GreatestLeastExpr *m = makeNode(GreatestLeastExpr);

		m->op = op;
		// The literal '7' meets an int4 parameter and has to be read as an integer during
		// analysis, which is why the result can be examined as a constant of value 7.
		m->args = node_list({str("7"), param(1)});
		GreatestLeastExpr *result = as_node<GreatestLeastExpr>(analyse((Node *) m), T_GreatestLeastExpr);

		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->op, op);
		EXPECT_EQ(result->minmaxtype, type_oid::int4);
		EXPECT_EQ(DatumGetInt32(((Const *) nth(result->args, 0))->constvalue), 7);
	}
	CaughtError e = catch_error([&] {
		GreatestLeastExpr *m = makeNode(GreatestLeastExpr);

		m->op = IS_LEAST;
		m->args = node_list({param(2), param(1)});
		(void) analyse((Node *) m);
	});
	// The types are named in argument order: $2 is boolean, then $1 is integer.
	EXPECT_EQ(e.message, "LEAST types boolean and integer cannot be matched");
}

TEST_F(ExpressionTest, ArrayConstructors)
{
	/* ARRAY[1, 2] */
	ArrayExpr  *a = as_node<ArrayExpr>(analyse(array(node_list({num(1), num(2)}), 7)), T_ArrayExpr);

	ASSERT_NE(a, nullptr);
	// The array type and the element type are stored separately and must match each other: int4[]
	// goes with int4.
	EXPECT_EQ(a->array_typeid, type_oid::_int4);
	EXPECT_EQ(a->element_typeid, type_oid::int4);
	EXPECT_FALSE(a->multidims);
	EXPECT_EQ(list_length(a->elements), 2);
	EXPECT_EQ(a->location, 7);

	/* ARRAY[ARRAY[1], ARRAY[2]]: multidimensional, of the inner arrays' type */
	a = as_node<ArrayExpr>(analyse(array(node_list({array(node_list({num(1)})), array(node_list({num(2)}))}))), T_ArrayExpr);
	ASSERT_NE(a, nullptr);
	EXPECT_TRUE(a->multidims);
	// A nested array has no type of its own kind: the outer array is int4[] just like the inner
	// ones, its element type stays int4, and multidims alone tells that the elements are arrays.
	EXPECT_EQ(a->array_typeid, type_oid::_int4);
	EXPECT_EQ(a->element_typeid, type_oid::int4);
	EXPECT_EQ(exprType(nth(a->elements, 0)), type_oid::_int4);

	/* an array-typed element also makes it multidimensional */
	a = as_node<ArrayExpr>(analyse(array(node_list({cast(str("{1}"), type_oid::_int4)}))), T_ArrayExpr);
	ASSERT_NE(a, nullptr);
	EXPECT_TRUE(a->multidims);
	EXPECT_EQ(a->array_typeid, type_oid::_int4);

	/* ARRAY[]::int4[]: an empty int4 array */
	a = as_node<ArrayExpr>(analyse(cast(array(NIL, 7), type_oid::_int4, 14)), T_ArrayExpr);
	ASSERT_NE(a, nullptr);
	// The cast hands its target type down to the constructor, so the empty list gets int4[] where
	// the same constructor without a cast is an error.
	EXPECT_EQ(a->array_typeid, type_oid::_int4);
	EXPECT_EQ(a->element_typeid, type_oid::int4);
	EXPECT_EQ(a->elements, NIL);

	/* ARRAY['1', '2']::int4[]: the elements are read as int4 directly */
	a = as_node<ArrayExpr>(analyse(cast(array(node_list({str("1"), str("2")})), type_oid::_int4)), T_ArrayExpr);
	ASSERT_NE(a, nullptr);
	Const	   *first = as_node<Const>(nth(a->elements, 0), T_Const);

	ASSERT_NE(first, nullptr);
	// An int4 constant here means that '1' was not first made text and converted afterwards.
	EXPECT_EQ(first->consttype, type_oid::int4);
	EXPECT_EQ(DatumGetInt32(first->constvalue), 1);

	/* nested under a cast: the inner arrays are of the target type too */
	a = as_node<ArrayExpr>(analyse(cast(array(node_list({array(node_list({str("3")}))})), type_oid::_int4)), T_ArrayExpr);
	ASSERT_NE(a, nullptr);
	EXPECT_TRUE(a->multidims);
	ArrayExpr  *inner = as_node<ArrayExpr>(nth(a->elements, 0), T_ArrayExpr);

	ASSERT_NE(inner, nullptr);
	EXPECT_EQ(inner->array_typeid, type_oid::_int4);
	EXPECT_EQ(exprType(nth(inner->elements, 0)), type_oid::int4);

	/* a forced element cast that does not exist */
	pstate_->source_text = "SELECT ARRAY[$2]::date[]";
	// The element is at offset 13 of the source text, "$2", so the report is at 14. It names date
	// and not date[], because the cast is applied to each element on its own.
	CaughtError e = catch_error([&] { (void) analyse(cast(array(node_list({param(2, 13)}), 7), type_oid::_date)); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_CANNOT_COERCE);
	EXPECT_EQ(e.message, "cannot cast type boolean to date");
	EXPECT_EQ(e.cursorpos, 14);
}

TEST_F(ExpressionTest, TestsAndTypeChecks)
{
	/* NullTest: the row flag follows the argument's type */
	for (const auto &[number, isrow] : {std::pair<int, bool>{4, true}, {1, false}, {3, false}})
	{
		// $4 is a record and gives true; $1 and $3 are scalars and give false.
		NullTest   *raw = makeNode(NullTest);

		raw->arg = (Expr *) param(number);
		raw->nulltesttype = IS_NOT_NULL;
		NullTest   *test = as_node<NullTest>(analyse((Node *) raw), T_NullTest);

		ASSERT_NE(test, nullptr);
		// The raw node itself comes back, with its ParamRef argument replaced by the analysed
		// Param.
		EXPECT_EQ((Node *) test, (Node *) raw);
		EXPECT_EQ(test->argisrow, isrow) << number;
		EXPECT_EQ(nodeTag(test->arg), T_Param);
	}

	/* BooleanTest of every kind: analysed in place over a boolean */
	for (int kind = IS_TRUE; kind <= IS_NOT_UNKNOWN; kind++)
	{
		// The loop steps through the enum by number and so relies on the kinds from IS_TRUE to
		// IS_NOT_UNKNOWN being contiguous.
		Node	   *raw = build_boolean_test(param(2), static_cast<BoolTestType>(kind));

		EXPECT_EQ(analyse(raw), raw);
		EXPECT_EQ(nodeTag(((BooleanTest *) raw)->arg), T_Param);
	}
	/* a text literal becomes boolean */
	Node	   *raw = build_boolean_test(str("t"), IS_FALSE);

	(void) analyse(raw);
	EXPECT_EQ(exprType((Node *) ((BooleanTest *) raw)->arg), type_oid::bool_);

	/* IS [NOT] OF: a constant at the expression's location */
	const struct
	{
		// "=" stands for IS OF and "<>" for IS NOT OF. The tested value is $1, an int4: "=" with
		// int4 and text finds a match and is true, "<>" with text and bool finds none and is true
		// as well.
		const char *op;
		std::vector<Oid> types;
		bool		result;
	} cases[] = {
		{"=", {type_oid::int4, type_oid::text}, true},
		{"=", {type_oid::text}, false},
		{"<>", {type_oid::int4}, false},
		{"<>", {type_oid::text, type_oid::bool_}, true},
	};

	for (const auto &c : cases)
	{
		List	   *types = NIL;

		for (Oid t : c.types)
			types = lappend(types, makeTypeNameFromOid(t, -1));

		// The list of type names travels as the right operand. The test is decided from the types
		// alone, so the result is a boolean constant and no operator remains.
		Const	   *result = as_node<Const>(analyse((Node *) makeA_Expr(AEXPR_OF, node_list({makeString(pstrdup(c.op))}),
																  param(1), (Node *) types, 9)),
									   T_Const);

		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->consttype, type_oid::bool_);
		EXPECT_EQ(DatumGetBool(result->constvalue), c.result) << c.op;
		EXPECT_EQ(result->location, 9);
	}

	/* AND, OR, NOT over booleans */
	const struct
	{
		A_Expr_Kind kind;
		BoolExprType op;
		// NOT has its operand on the right and nothing on the left, so it yields one argument
		// where AND and OR yield two.
		int			nargs;
	} boolops[] = {{AEXPR_AND, AND_EXPR, 2}, {AEXPR_OR, OR_EXPR, 2}, {AEXPR_NOT, NOT_EXPR, 1}};

	for (const auto &b : boolops)
	{
		BoolExpr   *result = as_node<BoolExpr>(analyse((Node *) makeA_Expr(b.kind, NIL,
																	   b.nargs == 2 ? param(2) : nullptr,
																	   str("t"), 5)),
										  T_BoolExpr);

		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result->boolop, b.op);
		EXPECT_EQ(list_length(result->args), b.nargs);
		// The last argument is the literal 't' in all three cases, at index 1 for AND and OR and
		// index 0 for NOT; it must have become boolean.
		EXPECT_EQ(exprType(nth(result->args, b.nargs - 1)), type_oid::bool_);
		EXPECT_EQ(result->location, 5);
	}

	/* a cast: the literal read now as the target type */
	Const	   *c = as_node<Const>(analyse(cast(str("12"), type_oid::int4, 7)), T_Const);

	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->consttype, type_oid::int4);
	EXPECT_EQ(DatumGetInt32(c->constvalue), 12);
}

/* The column-reference hooks of the tests: what each returns is set per case. */
Node	   *before_answer = nullptr;
Node	   *after_answer = nullptr;
// What analysis had resolved when it called after_hook; null means that nothing was found.
Node	   *after_saw = nullptr;

// Runs before the name is looked up. A non-null answer settles the reference; null lets analysis
// go on.
Node *
before_hook(ParseState *, ColumnRef *)
{
	return before_answer;
}

// Runs after the lookup and is given its result, which it stores for the test to inspect.
Node *
after_hook(ParseState *, ColumnRef *, Node *var)
{
	after_saw = var;
	return after_answer;
}

TEST_F(ExpressionTest, ParametersAndColumnHooks)
{
	/* a parameter through the hook, which sees the clause kind */
	kind_seen = PARSE_EXPR_NONE;
	// Analysed as a WHERE clause: the hook must see that kind while it runs, and the parse state
	// must be back to PARSE_EXPR_NONE afterwards.
	Param	   *p = as_node<Param>(analyse(param(3, 12), PARSE_EXPR_WHERE), T_Param);

	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->paramtype, type_oid::text);
	EXPECT_EQ(p->location, 12);
	EXPECT_EQ(kind_seen, PARSE_EXPR_WHERE);
	EXPECT_EQ(pstate_->expression_kind, PARSE_EXPR_NONE);

	/* without the hook every parameter is missing */
	pstate_->param_reference_hook = nullptr;
	EXPECT_EQ(catch_error([&] { (void) analyse(param(1)); }).sqlerrcode, ERRCODE_UNDEFINED_PARAMETER);
	// Put back because the named argument at the end of this test contains $1.
	pstate_->param_reference_hook = param_hook;

	Const	   *answer = makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(5), false, true);

	/* the hook before resolution decides alone */
	pstate_->before_column_hook = before_hook;
	before_answer = (Node *) answer;
	// Five names are an error by themselves, so getting the constant back shows that the name was
	// not examined at all.
	EXPECT_EQ(analyse(column_ref({"a", "b", "c", "d", "e"})), (Node *) answer);
	pstate_->before_column_hook = nullptr;

	/* the hook after resolution answers what nothing else resolved */
	pstate_->after_column_hook = after_hook;
	after_answer = (Node *) answer;
	// A non-null marker, so that the null found afterwards proves the hook was called and was
	// handed null, not merely that it did not run.
	after_saw = (Node *) makeNode(A_Star);
	EXPECT_EQ(analyse(column_ref({"a", "b", "c", "d", "e"})), (Node *) answer);
	EXPECT_EQ(after_saw, nullptr);
	pstate_->after_column_hook = nullptr;

	/* VALUE in a domain constraint: a copy of the substitute at the reference */
	CoerceToDomainValue *value = makeNode(CoerceToDomainValue);

	value->typeId = type_oid::int4;
	value->typeMod = -1;
	value->location = -1;
	pstate_->value_replacement = (Node *) value;
	// Each use of VALUE gets its own copy, because the location is written into it. The shared
	// substitute keeps -1, and the copy carries the 9 of this reference.
	CoerceToDomainValue *copy = as_node<CoerceToDomainValue>(analyse(column_ref({"value"}, 9), PARSE_EXPR_DOMAIN_CHECK),
														T_CoerceToDomainValue);

	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy, value);
	EXPECT_EQ(copy->typeId, type_oid::int4);
	EXPECT_EQ(copy->location, 9);
	EXPECT_EQ(value->location, -1);
	pstate_->value_replacement = nullptr;

	/* a named argument is analysed in place */
	NamedArgExpr *na = makeNode(NamedArgExpr);

	na->arg = (Expr *) param(1);
	na->name = pstrdup("x");
	EXPECT_EQ(analyse((Node *) na), (Node *) na);
	EXPECT_EQ(nodeTag(na->arg), T_Param);
}

// CURRENT OF with a name that may really be a variable: the column hooks are asked, and only an
// answer that is a refcursor parameter replaces the name.
TEST_F(ExpressionTest, CurrentOf)
{
	Param	   *cursor = makeNode(Param);

	cursor->paramkind = PARAM_EXTERN;
	cursor->paramid = 5;
	cursor->paramtype = type_oid::refcursor;

	// The same parameter with the wrong type, so that the type is the only reason for it to be
	// passed over.
	Param	   *other = (Param *) copyObject(cursor);

	other->paramtype = type_oid::int4;

	struct Case
	{
		Node	   *before;
		Node	   *after;
		bool		replaced;
	} cases[] = {
		{(Node *) cursor, nullptr, true},
		{nullptr, (Node *) cursor, true},	/* the later hook when the first gives nothing */
		{(Node *) other, nullptr, false},	/* not a refcursor: the name stays */
		{nullptr, nullptr, false},
	};

	pstate_->before_column_hook = before_hook;
	pstate_->after_column_hook = after_hook;
	for (const Case &c : cases)
	{
		// A new node for each case, since analysis changes it in place and a replaced name would
		// be gone for the next one.
		CurrentOfExpr *cexpr = makeNode(CurrentOfExpr);

		cexpr->cursor_name = pstrdup("cur");
		before_answer = c.before;
		after_answer = c.after;
		EXPECT_EQ(analyse((Node *) cexpr, PARSE_EXPR_WHERE), (Node *) cexpr);
		if (c.replaced)
		{
			EXPECT_EQ(cexpr->cursor_name, nullptr);
			// The number comes from the parameter's paramid. Name and number exclude each other:
			// either the name is cleared and the number is 5, or the name stays and the number is
			// 0.
			EXPECT_EQ(cexpr->cursor_param, 5);
		}
		else
		{
			EXPECT_STREQ(cexpr->cursor_name, "cur");
			EXPECT_EQ(cexpr->cursor_param, 0);
		}
	}
	pstate_->before_column_hook = nullptr;
	pstate_->after_column_hook = nullptr;
}

TEST_F(ExpressionTest, XmlFunctions)
{
	/* names are mapped; positional arguments coerced by operation */
	XmlExpr    *x = as_node<XmlExpr>(analyse(xml(IS_XMLELEMENT, "a b", node_list({named("c d", num(1))}),
										   node_list({num(2)}), 7)),
								T_XmlExpr);

	ASSERT_NE(x, nullptr);
	// A space is not allowed in an XML name and is written as its code point, 0020 in hexadecimal,
	// between _x and _.
	EXPECT_STREQ(x->name, "a_x0020_b");
	EXPECT_EQ(x->type, type_oid::xml);
	EXPECT_EQ(x->typmod, -1);
	EXPECT_EQ(x->location, 7);
	EXPECT_STREQ(strVal(nth(x->arg_names, 0)), "c_x0020_d");
	EXPECT_EQ(exprType(nth(x->named_args, 0)), type_oid::int4);
	EXPECT_EQ(exprType(nth(x->args, 0)), type_oid::int4);	/* XMLELEMENT content is not coerced */
	// An analysed XmlExpr is recognised and handed back as it is.
	EXPECT_EQ(analyse((Node *) x), (Node *) x);

	const struct
	{
		XmlExprOp	op;
		// The type expected at each position; its length also sets how many arguments are built.
		std::vector<Oid> types;
	} cases[] = {
		{IS_XMLCONCAT, {type_oid::xml, type_oid::xml}},
		{IS_XMLPARSE, {type_oid::text, type_oid::bool_}},
		{IS_XMLPI, {type_oid::text}},
		{IS_XMLROOT, {type_oid::xml, type_oid::text, type_oid::int4}},
		{IS_DOCUMENT, {type_oid::xml}},
	};
	const char *const literals[] = {"<a/>", "t", "3"};

	for (const auto &c : cases)
	{
		List	   *args = NIL;

		// Every argument starts as an untyped literal, and its text must be readable as the type
		// expected there: "t" for the boolean of XMLPARSE, "1" for the int4 of XMLROOT, and "<a/>"
		// wherever xml is wanted.
		for (size_t i = 0; i < c.types.size(); i++)
			args = lappend(args, str(c.op == IS_XMLPARSE || c.op == IS_XMLPI ? (i == 0 ? "<a/>" : "t")
									 : c.op == IS_XMLROOT ? (i == 0 ? "<a/>" : i == 1 ? "1.0" : "1")
									 : literals[0]));
		x = as_node<XmlExpr>(analyse(xml(c.op, c.op == IS_XMLPI ? "p" : nullptr, NIL, args)), T_XmlExpr);
		ASSERT_NE(x, nullptr);
		// Checked fatally, so that the loop below does not read past the end of a shorter list.
		ASSERT_EQ(list_length(x->args), static_cast<int>(c.types.size()));
		for (size_t i = 0; i < c.types.size(); i++)
			EXPECT_EQ(exprType(nth(x->args, static_cast<int>(i))), c.types[i]) << c.op << " " << i;
	}

	/* XMLSERIALIZE to text: the node itself, its argument made xml */
	XmlSerialize *xs = makeNode(XmlSerialize);

	xs->xmloption = XMLOPTION_DOCUMENT;
	xs->expr = str("<a/>");
	xs->typeName = makeTypeNameFromOid(type_oid::text, -1);
	xs->location = 7;
	// The raw XmlSerialize turns into an XmlExpr. With text as the target no cast is put around
	// it, unlike the integer target in the error cases, which cannot be reached.
	x = as_node<XmlExpr>(analyse((Node *) xs), T_XmlExpr);
	ASSERT_NE(x, nullptr);
	EXPECT_EQ(x->op, IS_XMLSERIALIZE);
	EXPECT_EQ(x->type, type_oid::text);
	EXPECT_EQ(x->xmloption, XMLOPTION_DOCUMENT);
	EXPECT_EQ(exprType(nth(x->args, 0)), type_oid::xml);
}

}								/* namespace */
