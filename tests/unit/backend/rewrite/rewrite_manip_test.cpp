/*
 * rewrite_manip_test.cpp
 *	  The level-aware walkers over built trees: raising level counts from a
 *	  minimum on (Vars, aggregates, placeholders, WITH references, through
 *	  sub-queries), finding aggregates of one level and their locations,
 *	  window functions outside sub-selects; renumbering range-table
 *	  references by level (sub-selects at levels 0 and 1), the use tests,
 *	  ReplaceVarsFromTargetList (level raising, sub-links brought in, whole
 *	  rows over joins, Vars without a target entry), AddQual and
 *	  AddInvertedQual, getInsertSelectQuery.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/relation.h"
#include "nodes/vq_list.h"
#include "rewrite/rewriteManip.h"
#include "utils/errcodes.h"

namespace
{

// Builds small query trees by hand, runs one rewriter function over them and reads the changed
// fields back. The helpers below make single nodes and wrap them in sub-links and queries; tests
// keep pointers to the inner nodes, so a change made in place shows without walking the tree
// again. Most of the checks turn on level counts: 0 means the query a node stands in, and each
// sub-query entered adds one. Errors are caught with catch_error and compared by message or code.
class RewriteManipTest : public VqCatalogContextTest
{
};

// Makes an int4 column reference; levelsup says how many queries further out its range table is.
Var *
column(uint32 varno, int16 attno, uint32 levelsup = 0)
{
	return makeVar(varno, attno, type_oid::int4, -1, InvalidOid, levelsup);
}

// The function id is a dummy. The tests rely on the level, the location and the arguments, where
// -1 as location means unknown.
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
	// Used to hold several nodes under one expression, so that a walker reaches each of them
	// through the argument list.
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
	// quals may also be a bare List cast to Node, as the first test passes, which lets one
	// sub-select carry many nodes.
	sub->jointree = makeFromExpr(NIL, quals);

	SubLink    *link = makeNode(SubLink);

	link->subLinkType = EXPR_SUBLINK;
	link->subselect = reinterpret_cast<Node *>(sub);
	return link;
}

// The counterpart of sub_select without the sub-link: the query itself is the top of the tree, so
// its own nodes are at level 0.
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
	// Level 1 reaches the minimum of 1, so it moves by 3 to 4.
	Var		   *above_top = column(1, 2, 1);
	// The same level count as above_top, but one query deeper, where the minimum is 2; so it stays
	// at 1.
	Var		   *to_top_in_sub = column(1, 2, 1);
	Var		   *above_in_sub = column(1, 3, 2);
	Var		   *local_in_sub = column(2, 1, 0);
	Var		   *agg_arg = column(1, 3, 2);
	// The aggregate and its argument both have level 2 and must both reach 5, which shows that the
	// walker goes on into the arguments of an aggregate it has changed.
	Aggref	   *outer_agg = aggregate(2, 5,
									  lappend(NIL, makeTargetEntry((Expr *) agg_arg, 1, nullptr,
																   false)));
	Aggref	   *top_agg_in_sub = aggregate(1, 6);
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	// The placeholder has level 2 while the Var inside it has level 0, so only the outer count may
	// change.
	phv->phexpr = (Expr *) column(1, 4);
	phv->phlevelsup = 2;

	RangeTblEntry *cte_above = makeNode(RangeTblEntry);

	// WITH references keep their level in the range-table entry, not in an expression, so the
	// walker has to visit the sub-query's range table as well.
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

	// The struct holds copies of the counts, so the table has to be filled after the call above.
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

	// A bare expression is not a sub-query, so the minimum stays 0 and both counts go from 0 to 1.
	IncrementVarSublevelsUp(call(lappend(lappend(NIL, v), a)), 1, 0);
	EXPECT_EQ(v->varlevelsup, 1u);
	EXPECT_EQ(a->agglevelsup, 1u);
}

TEST_F(RewriteManipTest, IncrementVarSublevelsUpRefusesToPushDownCurrentOf)
{
	// This node has no level count to raise, so a walk that would have to move it can only raise
	// an error.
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

	// The walk starts with minimum 0, entering the sub-select makes it 1, and the node is then
	// treated as local.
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
		// -1 stands both for no aggregate and for one whose location is unknown; contains tells
		// the two apart.
		int			location;
	};

	/* Level counts are relative to the top; one more for each sub-query entered. */
	Node	   *own = reinterpret_cast<Node *>(aggregate(0, 7));
	// Level 1 inside the sub-select is level 0 seen from the top, so the search for level 0 finds
	// it at 12.
	Node	   *outer_from_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(aggregate(1, 12))));
	Node	   *local_in_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(aggregate(0, 15))));
	Node	   *unknown_location = reinterpret_cast<Node *>(aggregate(0, -1));
	/* An aggregate of level 1 holding one of level 0 in its arguments. */
	Node	   *nested = reinterpret_cast<Node *>(
		aggregate(1, 2, lappend(NIL, makeTargetEntry((Expr *) aggregate(0, 9), 1, nullptr, false))));
	// The first aggregate matches but has no location, so the search for a location must go on to
	// the second, at 21.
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
		// The two functions may differ on one tree: an aggregate at location -1 is contained, yet
		// its location comes back as -1.
		EXPECT_EQ(locate_agg_of_level(c.tree, c.level), c.location) << c.name;
	}

	/* A query given at the top is level 0 itself. */
	Query	   *q = query_with_where(reinterpret_cast<Node *>(aggregate(0, 4)));

	// Handing over a Query directly must not add a level, unlike reaching one through a sub-link.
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
	// A window function belongs to the query it stands in, so the one inside this sub-select must
	// stay unseen from outside.
	Node	   *in_sub = reinterpret_cast<Node *>(sub_select(reinterpret_cast<Node *>(window_call(30))));
	// Aggregate arguments are part of the same query, so this call is found, at 14.
	Node	   *in_agg = reinterpret_cast<Node *>(
		aggregate(0, 1, lappend(NIL, makeTargetEntry((Expr *) window_call(14), 1, nullptr, false))));

	// in_sub appears both bare and in the WHERE clause of a query. In the second case the query at
	// the top is entered, but the sub-select below it still is not.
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

// A FROM item: it names a range-table entry by its index, counted from 1.
RangeTblRef *
ref(int rtindex)
{
	RangeTblRef *r = makeNode(RangeTblRef);

	r->rtindex = rtindex;
	return r;
}

// Takes void pointers so that a braced list can mix node types such as Var and SubLink without
// casts.
Node *
and_of(std::initializer_list<void *> args)
{
	List	   *list = NIL;

	for (void *a : args)
		list = lappend(list, a);
	return (Node *) makeBoolExpr(AND_EXPR, list, -1);
}

// Wraps a query that is already built, where sub_select builds its own.
SubLink *
sublink_over(Query *sub)
{
	SubLink    *link = makeNode(SubLink);

	link->subLinkType = EXISTS_SUBLINK;
	link->subselect = (Node *) sub;
	return link;
}

/*
 * The tree the renumbering cases share: a query (result relation 2, a row
 * mark on 1) reading 1 and a join of 2 and 3 (join index 0), its own Vars
 * and a placeholder over {1, 3}, an outer reference of its own (level 1),
 * and a sub-select with a local Var and entry, a reference to the query
 * (level 1) and one above it (level 2).
 */
struct Tree
{
	Query	   *top;
	Var		   *own;
	// Refers to a query outside the tree, so it changes only when the renumbering is asked for
	// level 1.
	Var		   *top_outer;
	JoinExpr   *join;
	RangeTblRef *from1;
	RangeTblRef *join_left;
	PlaceHolderVar *phv;
	Var		   *sub_local;
	// Counts as a reference to the top query: level 1 here is level 0 there.
	Var		   *sub_to_top;
	// Two levels up from the sub-select is one level above the top query, the same target level as
	// top_outer.
	Var		   *sub_above;
	RangeTblRef *sub_from;
	RowMarkClause *mark;
};

// Returns pointers into a new tree. Renumbering works in place, so a tree that was used once no
// longer has the starting values.
Tree
make_tree()
{
	Tree		t;

	t.own = column(1, 1);
	t.top_outer = column(1, 2, 1);
	t.sub_local = column(1, 3);
	t.sub_to_top = column(1, 4, 1);
	t.sub_above = column(1, 5, 2);
	t.from1 = ref(1);
	t.join_left = ref(2);
	t.sub_from = ref(1);
	t.join = makeNode(JoinExpr);
	t.join->jointype = JOIN_INNER;
	t.join->larg = (Node *) t.join_left;
	t.join->rarg = (Node *) ref(3);
	// Index 0 marks a join without a range-table entry of its own; renumbering has to leave it at
	// 0.
	t.join->rtindex = 0;
	t.phv = makeNode(PlaceHolderVar);
	t.phv->phexpr = (Expr *) column(3, 1);
	// The placeholder's set of relations holds indexes too, apart from the expression, and has to
	// be renumbered with it.
	t.phv->phrels = bms_add_member(bms_make_singleton(1), 3);
	t.mark = makeNode(RowMarkClause);
	t.mark->rti = 1;

	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->jointree = makeFromExpr(lappend(NIL, t.sub_from),
								 and_of({t.sub_local, t.sub_to_top, t.sub_above}));

	t.top = makeNode(Query);
	t.top->commandType = CMD_UPDATE;
	// The target table is also the left side of the join, so index 2 occurs in two places that
	// must stay the same.
	t.top->resultRelation = 2;
	t.top->rowMarks = lappend(NIL, t.mark);
	t.top->hasSubLinks = true;
	t.top->jointree = makeFromExpr(lappend(lappend(NIL, t.from1), t.join),
								   and_of({t.top_outer, sublink_over(sub)}));
	t.top->targetList = lappend(lappend(NIL, makeTargetEntry((Expr *) t.own, 1, nullptr, false)),
								makeTargetEntry((Expr *) t.phv, 2, nullptr, false));
	return t;
}

std::string
members(const Bitmapset *set)
{
	std::string text;
	// bms_first_member removes the member it returns, so the loop empties a copy and leaves the
	// tree's own set intact.
	Bitmapset  *copy = bms_copy(set);
	int			m;

	while ((m = bms_first_member(copy)) >= 0)
		text += (text.empty() ? "" : ",") + std::to_string(m);
	return "{" + text + "}";
}

/* Every index and level the renumbering may touch, in one line. */
std::string
indexes_of(const Tree &t)
{
	// One string per tree lets a single comparison also catch an index that changed when it should
	// have stayed.
	return "result " + std::to_string(t.top->resultRelation) + " mark " + std::to_string(t.mark->rti) +
		" from " + std::to_string(t.from1->rtindex) + " join " + std::to_string(t.join->rtindex) +
		" left " + std::to_string(t.join_left->rtindex) + " own " + std::to_string(t.own->varno) +
		" outer " + std::to_string(t.top_outer->varno) + " phrels " + members(t.phv->phrels) +
		" | sub local " + std::to_string(t.sub_local->varno) + " to-top " +
		std::to_string(t.sub_to_top->varno) + " above " + std::to_string(t.sub_above->varno) +
		" from " + std::to_string(t.sub_from->rtindex);
}

TEST_F(RewriteManipTest, RenumberingByLevel)
{
	struct Case
	{
		const char *what;
		// A plain function pointer is enough, because the lambdas in the table capture nothing.
		void		(*apply) (Query *);
		const char *expected;
	};
	// Offset 10 at level 0 turns result 2 into 12, mark 1 into 11 and {1,3} into {11,13}, and
	// moves the sub-select's reference to the query to 11. At level 1 only the two references
	// above the query move, and the query's result relation, row mark and FROM items stay.
	const std::vector<Case> cases = {
		{"offset 10 at level 0", [](Query *q) { OffsetVarNodes((Node *) q, 10, 0); },
		 "result 12 mark 11 from 11 join 0 left 12 own 11 outer 1 phrels {11,13} | sub local 1 to-top 11 above 1 from 1"},
		{"offset 10 at level 1", [](Query *q) { OffsetVarNodes((Node *) q, 10, 1); },
		 "result 2 mark 1 from 1 join 0 left 2 own 1 outer 11 phrels {1,3} | sub local 1 to-top 1 above 11 from 1"},
		{"change 1 to 5 at level 0", [](Query *q) { ChangeVarNodes((Node *) q, 1, 5, 0); },
		 "result 2 mark 5 from 5 join 0 left 2 own 5 outer 1 phrels {3,5} | sub local 1 to-top 5 above 1 from 1"},
		{"change 2 to 7 at level 0", [](Query *q) { ChangeVarNodes((Node *) q, 2, 7, 0); },
		 "result 7 mark 1 from 1 join 0 left 7 own 1 outer 1 phrels {1,3} | sub local 1 to-top 1 above 1 from 1"},
		/* a join entry of index 0 is no reference */
		{"change 0 to 9 at level 0", [](Query *q) { ChangeVarNodes((Node *) q, 0, 9, 0); },
		 "result 2 mark 1 from 1 join 0 left 2 own 1 outer 1 phrels {1,3} | sub local 1 to-top 1 above 1 from 1"},
		{"change 1 to 5 at level 1", [](Query *q) { ChangeVarNodes((Node *) q, 1, 5, 1); },
		 "result 2 mark 1 from 1 join 0 left 2 own 1 outer 5 phrels {1,3} | sub local 1 to-top 1 above 5 from 1"},
	};

	for (const Case &c : cases)
	{
		// A new tree for each case, since the one before has been changed.
		Tree		t = make_tree();

		c.apply(t.top);
		EXPECT_EQ(indexes_of(t), c.expected) << c.what;
	}
}

TEST_F(RewriteManipTest, UseTests)
{
	Tree		t = make_tree();
	Node	   *top = (Node *) t.top;

	struct Case
	{
		const char *what;
		bool		actual;
		bool		expected;
	};
	// Levels count from the top query: entry 1 is used at level 1 through top_outer and sub_above,
	// while no node at that level names entry 2. Column 3 of entry 1 occurs only at level 0 of the
	// sub-select, which is a different range table.
	const std::vector<Case> cases = {
		{"entry 3 through the join tree", rangeTableEntry_used(top, 3, 0), true},
		{"entry 4 nowhere", rangeTableEntry_used(top, 4, 0), false},
		{"entry 1 at level 1 (the outer reference)", rangeTableEntry_used(top, 1, 1), true},
		{"entry 2 at level 1", rangeTableEntry_used(top, 2, 1), false},
		{"column 4 of entry 1: the sub-select's reference to the query", attribute_used(top, 1, 4, 0), true},
		{"column 3 of entry 1: local to the sub-select", attribute_used(top, 1, 3, 0), false},
		{"a sub-link in the query", checkExprHasSubLink(top), true},
		{"no sub-link in the target list", checkExprHasSubLink((Node *) t.top->targetList), false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(RewriteManipTest, ReplacingVarsFromATargetList)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;

	/* a reference at level 1 takes an expression whose Vars move one level up */
	Var		   *inner = column(1, 1, 1);
	Query	   *sub = makeNode(Query);

	sub->commandType = CMD_SELECT;
	sub->jointree = makeFromExpr(NIL, (Node *) inner);

	Query	   *top = makeNode(Query);

	top->commandType = CMD_SELECT;
	// Set because the tree already holds a sub-link, so that the flag agrees with the content
	// before the call.
	top->hasSubLinks = true;
	top->jointree = makeFromExpr(NIL, (Node *) sublink_over(sub));

	// The replacement for column 1 is column 3 of entry 2, written at level 0.
	List	   *tlist = lappend(NIL, makeTargetEntry((Expr *) column(2, 3), 1, nullptr, false));
	// Replaces references to entry 1 at level 0 of the top query, which the Var in the sub-select
	// makes with level 1.
	auto	   *result = (Query *) ReplaceVarsFromTargetList((Node *) top, 1, 0, rte, tlist,
															 REPLACEVARS_REPORT_ERROR, 0, nullptr);
	// Follows the same path as the tree built above: WHERE, sub-link, sub-select, WHERE.
	auto	   *replaced = (Var *) ((Query *) ((SubLink *) result->jointree->quals)->subselect)->jointree->quals;

	ASSERT_TRUE(IsA(replaced, Var));
	EXPECT_EQ(replaced->varno, 2u);
	EXPECT_EQ(replaced->varattno, 3);
	// The replacement was written for the top query but now stands one query deeper, so its level
	// has to go from 0 to 1 to keep its meaning.
	EXPECT_EQ(replaced->varlevelsup, 1u);
	EXPECT_EQ(inner->varno, 1u) << "the input is left alone";

	/* a substituted sub-link marks the query */
	Query	   *plain = makeNode(Query);

	plain->commandType = CMD_SELECT;
	// No sub-link here and hasSubLinks unset, so a set flag in the result can only come from the
	// substituted expression.
	plain->targetList = lappend(NIL, makeTargetEntry((Expr *) column(1, 1), 1, nullptr, false));

	Query	   *inner_select = makeNode(Query);

	inner_select->commandType = CMD_SELECT;

	List	   *with_link = lappend(NIL, makeTargetEntry((Expr *) sublink_over(inner_select), 1, nullptr,
														 false));
	auto	   *marked = (Query *) ReplaceVarsFromTargetList((Node *) plain, 1, 0, rte, with_link,
															 REPLACEVARS_REPORT_ERROR, 0, nullptr);

	EXPECT_TRUE(marked->hasSubLinks);
	// The flag goes on the returned query, not on the one passed in.
	EXPECT_FALSE(plain->hasSubLinks);

	/* into a bare expression: the out-flag takes it, and without one it is an error */
	bool		flag = false;

	(void) ReplaceVarsFromTargetList((Node *) column(1, 1), 1, 0, rte, with_link,
									 REPLACEVARS_REPORT_ERROR, 0, &flag);
	// There is no Query to carry hasSubLinks, so the caller learns of the new sub-link through the
	// flag.
	EXPECT_TRUE(flag);

	// The same call with neither a query nor a flag to record the sub-link must fail rather than
	// lose that fact.
	const CaughtError noplace = catch_error([&] {
		(void) ReplaceVarsFromTargetList((Node *) column(1, 1), 1, 0, rte, with_link,
										 REPLACEVARS_REPORT_ERROR, 0, nullptr);
	});

	EXPECT_EQ(noplace.message, "replace_rte_variables inserted a SubLink, but has noplace to record it");
}

TEST_F(RewriteManipTest, VarsWithoutATargetEntry)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;

	// The list has an entry for column 1 only, while the Var below asks for column 2.
	List	   *tlist = lappend(NIL, makeTargetEntry((Expr *) column(2, 3), 1, nullptr, false));
	Var		   *missing = column(1, 2);

	// With this choice the Var is kept and pointed at entry 6, with its column number unchanged.
	// The same input node is used again in the next calls.
	auto	   *changed = (Var *) ReplaceVarsFromTargetList((Node *) missing, 1, 0, rte, tlist,
															REPLACEVARS_CHANGE_VARNO, 6, nullptr);

	ASSERT_TRUE(IsA(changed, Var));
	EXPECT_EQ(changed->varno, 6u);
	EXPECT_EQ(changed->varnoold, 6u);
	EXPECT_EQ(changed->varattno, 2);

	auto	   *nulled = (Const *) ReplaceVarsFromTargetList((Node *) missing, 1, 0, rte, tlist,
															 REPLACEVARS_SUBSTITUTE_NULL, 0, nullptr);

	ASSERT_TRUE(IsA(nulled, Const));
	EXPECT_TRUE(nulled->constisnull);
	// The null constant takes the type of the Var it replaces.
	EXPECT_EQ(nulled->consttype, type_oid::int4);

	const CaughtError none = catch_error([&] {
		(void) ReplaceVarsFromTargetList((Node *) missing, 1, 0, rte, tlist, REPLACEVARS_REPORT_ERROR,
										 0, nullptr);
	});

	EXPECT_EQ(none.message, "could not find replacement targetlist entry for attno 2");

	CurrentOfExpr *cur = makeNode(CurrentOfExpr);

	// The cursor's entry is the one being replaced, which is what triggers the error.
	cur->cvarno = 1;
	cur->cursor_name = const_cast<char *>("c");

	const CaughtError current = catch_error([&] {
		(void) ReplaceVarsFromTargetList((Node *) cur, 1, 0, rte, tlist, REPLACEVARS_REPORT_ERROR, 0,
										 nullptr);
	});

	EXPECT_EQ(current.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(current.message, "WHERE CURRENT OF on a view is not implemented");
}

TEST_F(RewriteManipTest, WholeRowOverAJoinLeavesOutDroppedColumns)
{
	/* a join of three columns whose second input column was dropped (a null alias item) */
	RangeTblEntry *join = makeNode(RangeTblEntry);

	join->rtekind = RTE_JOIN;
	join->jointype = JOIN_INNER;
	// Names and alias Vars are parallel lists, so the dropped column keeps its place in both: an
	// empty name here and a null pointer below.
	join->eref = makeAlias("j", lappend(lappend(lappend(NIL, makeString(pstrdup("x"))),
												makeString(pstrdup(""))),
										makeString(pstrdup("z"))));
	join->joinaliasvars = lappend(lappend(lappend(NIL, column(1, 1)), nullptr), column(2, 1));

	List	   *tlist = NIL;

	tlist = lappend(tlist, makeTargetEntry((Expr *) column(5, 1), 1, nullptr, false));
	tlist = lappend(tlist, makeTargetEntry((Expr *) column(5, 2), 2, nullptr, false));
	tlist = lappend(tlist, makeTargetEntry((Expr *) column(5, 3), 3, nullptr, false));

	// Attribute number 0 stands for the whole row, here of entry 3.
	Var		   *whole = makeVar(3, 0, type_oid::record, -1, InvalidOid, 0);
	auto	   *row = (RowConstructorExpr *) ReplaceVarsFromTargetList((Node *) whole, 3, 0, join, tlist,
																	   REPLACEVARS_REPORT_ERROR, 0,
																	   nullptr);

	ASSERT_TRUE(IsA(row, RowConstructorExpr));
	EXPECT_EQ(row->row_typeid, type_oid::record);
	EXPECT_EQ(row->row_format, COERCE_IMPLICIT_CAST);
	// The join has three columns and the target list has an entry for each, yet the dropped one
	// must not become a field of the row.
	ASSERT_EQ(list_length(row->args), 2);
	EXPECT_EQ(((Var *) lfirst(list_head(row->args)))->varattno, 1);
	// Column 3 follows column 1 directly, so the remaining fields still go with the right target
	// entries.
	EXPECT_EQ(((Var *) lfirst(lnext(list_head(row->args))))->varattno, 3);
	// The names have to shrink together with the arguments.
	EXPECT_EQ(list_length(row->colnames), 2);
}

TEST_F(RewriteManipTest, AddingConditions)
{
	/* NOTIFY ignores a condition; any other utility statement refuses it */
	Query	   *notify = makeNode(Query);

	notify->commandType = CMD_UTILITY;
	notify->utilityStmt = (Node *) makeNode(NotifyChannelStmt);
	AddQual(notify, makeBoolConst(true, false));
	// Nothing was added: the query still has no join tree at all.
	EXPECT_EQ(notify->jointree, nullptr);

	Query	   *utility = makeNode(Query);

	utility->commandType = CMD_UTILITY;
	utility->utilityStmt = (Node *) makeNode(ListenChannelStmt);

	const CaughtError refused = catch_error([&] { AddQual(utility, makeBoolConst(true, false)); });

	EXPECT_EQ(refused.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(refused.message, "conditional utility statements are not implemented");

	// A set operation has no single WHERE clause to which the condition could go.
	Query	   *setop = makeNode(Query);

	setop->commandType = CMD_SELECT;
	setop->setOperations = (Node *) makeNode(SetOperationStmt);

	const CaughtError union_refused = catch_error([&] { AddQual(setop, makeBoolConst(true, false)); });

	EXPECT_EQ(union_refused.message, "conditional UNION/INTERSECT/EXCEPT statements are not implemented");

	/* the inverted condition joins the existing one as IS NOT TRUE */
	Query	   *q = makeNode(Query);

	q->commandType = CMD_SELECT;
	q->jointree = makeFromExpr(NIL, (Node *) column(1, 1));

	Node	   *cond = (Node *) column(1, 2);

	// Unlike a plain NOT, IS NOT TRUE also holds when the condition is null, so a row is left out
	// only where the condition is true.
	AddInvertedQual(q, cond);

	auto	   *both = (BoolExpr *) q->jointree->quals;

	ASSERT_TRUE(IsA(both, BoolExpr));
	ASSERT_EQ(list_length(both->args), 2);

	// The existing condition stays first in the AND, and the added one is its second argument.
	auto	   *test = (BooleanTest *) lfirst(lnext(list_head(both->args)));

	ASSERT_TRUE(IsA(test, BooleanTest));
	EXPECT_EQ(test->booltesttype, IS_NOT_TRUE);
	// Compares by content, so it holds whether the condition was copied or not.
	EXPECT_TRUE(equal(test->arg, cond));
	// Must still be false here, or the check after the next AddQual would prove nothing.
	EXPECT_FALSE(q->hasSubLinks);

	/* a condition with a sub-link marks the query */
	Query	   *inner = makeNode(Query);

	inner->commandType = CMD_SELECT;
	AddQual(q, (Node *) sublink_over(inner));
	EXPECT_TRUE(q->hasSubLinks);
}

/* An entry named name (a rule placeholder or a plain one). */
RangeTblEntry *
named_entry(const char *name)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->eref = makeAlias(name, NIL);
	return rte;
}

TEST_F(RewriteManipTest, FindingThePlaceholdersOfAnInsertSelectAction)
{
	Query	   *select = makeNode(Query);

	select->commandType = CMD_SELECT;
	// The placeholders are recognised by the names "old" and "new", and here they sit in the range
	// table of the SELECT, not in that of the INSERT.
	select->rtable = lappend(lappend(NIL, named_entry("old")), named_entry("new"));

	RangeTblEntry *subrte = makeNode(RangeTblEntry);

	subrte->rtekind = RTE_SUBQUERY;
	subrte->eref = makeAlias("*SELECT*", NIL);
	subrte->subquery = select;

	Query	   *insert = makeNode(Query);

	insert->commandType = CMD_INSERT;
	insert->rtable = lappend(lappend(NIL, named_entry("t")), subrte);
	// The FROM list has exactly one item, and it points at entry 2, the sub-query.
	insert->jointree = makeFromExpr(lappend(NIL, ref(2)), nullptr);

	Query	  **where = nullptr;

	EXPECT_EQ(getInsertSelectQuery(insert, &where), select);
	// The second result is the address of the link to the SELECT, through which a caller can put
	// another query in its place.
	EXPECT_EQ(where, &subrte->subquery);

	/* a plain action holds them itself */
	Query	   *direct = makeNode(Query);

	direct->commandType = CMD_INSERT;
	direct->rtable = lappend(lappend(NIL, named_entry("old")), named_entry("new"));
	EXPECT_EQ(getInsertSelectQuery(direct, &where), direct);
	// The call before left a pointer in where, so the null shows that the function resets it when
	// the action has no separate SELECT.
	EXPECT_EQ(where, nullptr);

	// Now neither the INSERT nor its SELECT has the two names, though the way to the SELECT is
	// still intact.
	select->rtable = lappend(lappend(NIL, named_entry("a")), named_entry("b"));

	const CaughtError lost = catch_error([&] { (void) getInsertSelectQuery(insert, &where); });

	EXPECT_EQ(lost.message, "could not find rule placeholders");

	// With an empty FROM list there is no way to the sub-query, so the search fails earlier and
	// with another message.
	insert->jointree->fromlist = NIL;

	const CaughtError no_select = catch_error([&] { (void) getInsertSelectQuery(insert, &where); });

	EXPECT_EQ(no_select.message, "expected to find SELECT subquery");
}

}								/* namespace */
