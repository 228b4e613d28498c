/*
 * var_clauses_test.cpp
 *	  The column sets of expressions (column number + 8, this level and this
 *	  range-table entry only, sub-queries left alone) and clauses turned into
 *	  implicit-AND lists.
 */
#include "vq_test.h"
#include "vq_test_bitmapset.h"

#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "optimizer/var.h"

namespace
{

class VarClausesTest : public ContextTest
{
};

Var *
column(uint32 varno, int16 attno, uint32 levelsup = 0)
{
	return makeVar(varno, attno, type_oid::int4, -1, InvalidOid, levelsup);
}

/* A function call over the arguments (the walker descends into its list). */
Node *
call(List *args)
{
	FuncExpr   *f = makeNode(FuncExpr);

	f->funcid = 1;
	f->funcresulttype = type_oid::int4;
	f->args = args;
	return reinterpret_cast<Node *>(f);
}

TEST_F(VarClausesTest, PullVarattnosOffsetsByEightAndKeepsToItsEntryAndLevel)
{
	struct Case
	{
		const char *name;
		Node	   *tree;
		std::vector<int> expected;
	};
	SubLink    *sublink = makeNode(SubLink);
	Query	   *sub = makeNode(Query);

	/* The sub-query's own column 3 of entry 1 is of another level. */
	sub->jointree = makeFromExpr(NIL, reinterpret_cast<Node *>(column(1, 3)));
	sublink->subselect = reinterpret_cast<Node *>(sub);
	sublink->testexpr = reinterpret_cast<Node *>(column(1, 4));

	const Case	cases[] = {
		{"system column and user column", call(lappend(lappend(NIL, column(1, -1)), column(1, 1))), {7, 9}},
		{"whole row", reinterpret_cast<Node *>(column(1, 0)), {8}},
		{"oid column", reinterpret_cast<Node *>(column(1, ObjectIdAttributeNumber)), {6}},
		{"other entry and outer level left out",
		 call(lappend(lappend(lappend(NIL, column(2, 5)), column(1, 6, 1)), column(1, 2))), {10}},
		{"sub-query not entered, test expression is", reinterpret_cast<Node *>(sublink), {12}},
		{"null tree", nullptr, {}},
	};

	for (const Case &c : cases)
	{
		Bitmapset  *set = nullptr;

		pull_varattnos(c.tree, 1, &set);
		EXPECT_EQ(vq_test_members(set), c.expected) << c.name;
	}
}

TEST_F(VarClausesTest, PullVarattnosAddsToTheGivenSet)
{
	Bitmapset  *set = bms_make_singleton(20);

	pull_varattnos(reinterpret_cast<Node *>(column(1, 1)), 1, &set);
	EXPECT_EQ(vq_test_members(set), (std::vector<int>{9, 20}));
}

TEST_F(VarClausesTest, MakeAndsImplicit)
{
	Expr	   *a = reinterpret_cast<Expr *>(column(1, 1));
	Expr	   *b = reinterpret_cast<Expr *>(column(1, 2));
	Expr	   *both = makeBoolExpr(AND_EXPR, lappend(lappend(NIL, a), b), -1);
	Expr	   *either = makeBoolExpr(OR_EXPR, lappend(lappend(NIL, a), b), -1);
	Expr	   *truth = reinterpret_cast<Expr *>(makeBoolConst(true, false));
	Expr	   *falsity = reinterpret_cast<Expr *>(makeBoolConst(false, false));
	Expr	   *null_bool = reinterpret_cast<Expr *>(makeBoolConst(false, true));

	struct Case
	{
		const char *name;
		Expr	   *clause;
		std::vector<Expr *> expected;
	};
	const Case	cases[] = {
		{"null", nullptr, {}},
		{"constant true", truth, {}},
		{"constant false stays", falsity, {falsity}},
		{"null boolean constant stays", null_bool, {null_bool}},
		{"top-level AND gives its arguments", both, {a, b}},
		{"OR stays one clause", either, {either}},
		{"plain clause", a, {a}},
	};

	for (const Case &c : cases)
	{
		List	   *result = make_ands_implicit(c.clause);
		std::vector<Expr *> got;
		ListElement *l;

		foreach(l, result)
			got.push_back(static_cast<Expr *>(lfirst(l)));
		EXPECT_EQ(got, c.expected) << c.name;
	}
}

}								/* namespace */
