/*
 * rewrite_manip_test.cpp
 *	  The level-aware walkers over built trees: raising level counts from a
 *	  minimum on (Vars, aggregates, placeholders, WITH references, through
 *	  sub-queries), finding aggregates of one level and their locations, and
 *	  window functions outside sub-selects.
 */
#include "vq_test.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "nodes/vq_list.h"
#include "rewrite/rewriteManip.h"
#include "utils/errcodes.h"

namespace
{

class RewriteManipTest : public ContextTest
{
};

Var *
column(uint32 varno, int16 attno, uint32 levelsup = 0)
{
	return makeVar(varno, attno, type_oid::int4, -1, InvalidOid, levelsup);
}

Aggref *
aggregate(uint32 levelsup, int location, List *args = NIL)
{
	Aggref	   *agg = makeNode(Aggref);

	agg->aggfnoid = 1;
	agg->aggtype = type_oid::int8;
	agg->agglevelsup = levelsup;
	agg->location = location;
	agg->args = args;
	return agg;
}

WindowFunc *
window_call(int location)
{
	WindowFunc *w = makeNode(WindowFunc);

	w->winfnoid = 1;
	w->wintype = type_oid::int8;
	w->location = location;
	return w;
}

/* A function call over the arguments. */
Node *
call(List *args)
{
	FuncExpr   *f = makeNode(FuncExpr);

	f->funcid = 1;
	f->funcresulttype = type_oid::int4;
	f->args = args;
	return reinterpret_cast<Node *>(f);
}

/* A query whose WHERE clause is quals, under a sub-link. */
SubLink *
sub_select(Node *quals, List *rtable = NIL)
{
	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->rtable = rtable;
	sub->jointree = makeFromExpr(NIL, quals);

	SubLink    *link = makeNode(SubLink);

	link->subLinkType = EXPR_SUBLINK;
	link->subselect = reinterpret_cast<Node *>(sub);
	return link;
}

Query *
query_with_where(Node *quals)
{
	Query	   *q = makeNode(Query);

	q->commandType = CMD_SELECT;
	q->jointree = makeFromExpr(NIL, quals);
	return q;
}

TEST_F(RewriteManipTest, IncrementVarSublevelsUpRaisesCountsFromTheMinimum)
{
	/*
	 * Minimum 1 on a query: its own references (level 0) stay, references
	 * above it move; inside its sub-select the minimum is 2, so references
	 * of the sub-select to the query itself (level 1 there) stay too.
	 */
	Var		   *own = column(1, 1);
	Var		   *above_top = column(1, 2, 1);
	Var		   *to_top_in_sub = column(1, 2, 1);
	Var		   *above_in_sub = column(1, 3, 2);
	Var		   *local_in_sub = column(2, 1, 0);
	Var		   *agg_arg = column(1, 3, 2);
	Aggref	   *outer_agg = aggregate(2, 5,
									  lappend(NIL, makeTargetEntry((Expr *) agg_arg, 1, nullptr,
																   false)));
	Aggref	   *top_agg_in_sub = aggregate(1, 6);
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	phv->phexpr = (Expr *) column(1, 4);
	phv->phlevelsup = 2;

	RangeTblEntry *cte_above = makeNode(RangeTblEntry);

	cte_above->rtekind = RTE_CTE;
	cte_above->ctename = const_cast<char *>("w");
	cte_above->ctelevelsup = 2;

	RangeTblEntry *cte_top = makeNode(RangeTblEntry);

	cte_top->rtekind = RTE_CTE;
	cte_top->ctename = const_cast<char *>("v");
	cte_top->ctelevelsup = 1;

	List	   *sub_quals = NIL;

	sub_quals = lappend(sub_quals, to_top_in_sub);
	sub_quals = lappend(sub_quals, above_in_sub);
	sub_quals = lappend(sub_quals, local_in_sub);
	sub_quals = lappend(sub_quals, outer_agg);
	sub_quals = lappend(sub_quals, top_agg_in_sub);
	sub_quals = lappend(sub_quals, phv);

	SubLink    *link = sub_select(reinterpret_cast<Node *>(sub_quals),
								  lappend(lappend(NIL, cte_above), cte_top));
	Query	   *top = query_with_where(call(lappend(lappend(lappend(NIL, own), above_top), link)));

	IncrementVarSublevelsUp(reinterpret_cast<Node *>(top), 3, 1);

	struct Case
	{
		const char *what;
		uint32		actual;
		uint32		expected;
	};
	const std::vector<Case> cases = {
		{"the query's own Var", own->varlevelsup, 0},
		{"the query's outer reference", above_top->varlevelsup, 4},
		{"a sub-select's reference to the query", to_top_in_sub->varlevelsup, 1},
		{"a sub-select's reference above the query", above_in_sub->varlevelsup, 5},
		{"a local Var of the sub-select", local_in_sub->varlevelsup, 0},
		{"an aggregate above the query", outer_agg->agglevelsup, 5},
		{"that aggregate's argument", agg_arg->varlevelsup, 5},
		{"an aggregate of the query in the sub-select", top_agg_in_sub->agglevelsup, 1},
		{"a placeholder above the query", phv->phlevelsup, 5},
		{"the inner Var of the placeholder", ((Var *) phv->phexpr)->varlevelsup, 0},
		{"a WITH reference above the query", cte_above->ctelevelsup, 5},
		{"a WITH reference to the query's list", cte_top->ctelevelsup, 1},
	};

	for (const Case &c : cases)
		EXPECT_EQ(c.actual, c.expected) << c.what;

	/* With minimum 0 on a bare expression every count moves. */
	Var		   *v = column(1, 1);
	Aggref	   *a = aggregate(0, 3);

	IncrementVarSublevelsUp(call(lappend(lappend(NIL, v), a)), 1, 0);
	EXPECT_EQ(v->varlevelsup, 1u);
	EXPECT_EQ(a->agglevelsup, 1u);
}

TEST_F(RewriteManipTest, IncrementVarSublevelsUpRefusesToPushDownCurrentOf)
{
	CurrentOfExpr *cur = makeNode(CurrentOfExpr);

	cur->cvarno = 1;
	cur->cursor_name = const_cast<char *>("c");

	const CaughtError err = catch_error([&] {
		IncrementVarSublevelsUp(reinterpret_cast<Node *>(cur), 1, 0);
	});

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "cannot push down CurrentOfExpr");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);

	/* Inside a sub-select the minimum is 1 there: it is left alone. */
	Query	   *outer = query_with_where(reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(cur))));
	const CaughtError none = catch_error([&] {
		IncrementVarSublevelsUp(reinterpret_cast<Node *>(outer), 1, 0);
	});

	EXPECT_FALSE(none.raised) << none.message;
}

TEST_F(RewriteManipTest, AggregatesAreFoundByTheirLevel)
{
	struct Case
	{
		const char *name;
		Node	   *tree;
		int			level;
		bool		contains;
		int			location;
	};

	/* Level counts are relative to the top; one more for each sub-query entered. */
	Node	   *own = reinterpret_cast<Node *>(aggregate(0, 7));
	Node	   *outer_from_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(aggregate(1, 12))));
	Node	   *local_in_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(aggregate(0, 15))));
	Node	   *unknown_location = reinterpret_cast<Node *>(aggregate(0, -1));
	/* An aggregate of level 1 holding one of level 0 in its arguments. */
	Node	   *nested = reinterpret_cast<Node *>(
		aggregate(1, 2, lappend(NIL, makeTargetEntry((Expr *) aggregate(0, 9), 1, nullptr, false))));
	Node	   *two = call(lappend(lappend(NIL, aggregate(0, -1)), aggregate(0, 21)));

	const std::vector<Case> cases = {
		{"own aggregate at level 0", own, 0, true, 7},
		{"own aggregate is not level 1", own, 1, false, -1},
		{"outer aggregate in a sub-select is level 0", outer_from_sub, 0, true, 12},
		{"local aggregate of a sub-select is not level 0", local_in_sub, 0, false, -1},
		{"local aggregate of a sub-select is not level 1 either", local_in_sub, 1, false, -1},
		{"an unknown location is found but not located", unknown_location, 0, true, -1},
		{"an aggregate in another level's arguments", nested, 0, true, 9},
		{"the first with a known location", two, 0, true, 21},
		{"an outer level's aggregate itself", nested, 1, true, 2},
		{"nothing", reinterpret_cast<Node *>(column(1, 1)), 0, false, -1},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(contain_aggs_of_level(c.tree, c.level), c.contains) << c.name;
		EXPECT_EQ(locate_agg_of_level(c.tree, c.level), c.location) << c.name;
	}

	/* A query given at the top is level 0 itself. */
	Query	   *q = query_with_where(reinterpret_cast<Node *>(aggregate(0, 4)));

	EXPECT_TRUE(contain_aggs_of_level(reinterpret_cast<Node *>(q), 0));
	EXPECT_EQ(locate_agg_of_level(reinterpret_cast<Node *>(q), 0), 4);
}

TEST_F(RewriteManipTest, WindowFunctionsOfSubSelectsAreNotVisited)
{
	struct Case
	{
		const char *name;
		Node	   *tree;
		bool		contains;
		int			location;
	};
	Node	   *in_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(window_call(30))));
	Node	   *in_agg = reinterpret_cast<Node *>(
		aggregate(0, 1, lappend(NIL, makeTargetEntry((Expr *) window_call(14), 1, nullptr, false))));

	const std::vector<Case> cases = {
		{"a bare call", reinterpret_cast<Node *>(window_call(3)), true, 3},
		{"an unknown location", reinterpret_cast<Node *>(window_call(-1)), true, -1},
		{"inside a sub-select", in_sub, false, -1},
		{"inside a query's WHERE sub-select", reinterpret_cast<Node *>(query_with_where(in_sub)), false, -1},
		{"inside an aggregate's arguments", in_agg, true, 14},
		{"the first known location among two",
		 call(lappend(lappend(NIL, window_call(-1)), window_call(8))), true, 8},
		{"nothing", reinterpret_cast<Node *>(aggregate(0, 5)), false, -1},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(contain_windowfuncs(c.tree), c.contains) << c.name;
		EXPECT_EQ(locate_windowfunc(c.tree), c.location) << c.name;
	}
}

}								/* namespace */
