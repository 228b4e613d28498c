/*
 * tlist_var_test.cpp
 *	  Target-list searches, comparisons and flat lists, the entries of sort
 *	  and group clauses; the relations, columns and references of each
 *	  query level an expression uses, and the expansion of join outputs.
 */
#include "clause_support.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/prep.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "utils/fmgroids.h"

namespace
{

// Checks target-list helpers and expression walkers against small trees built by hand. The helpers
// make entries, grouping clauses, aggregates, placeholders and sub-selects, and the tests compare
// results by pointer where the original node must come back and by node text or equal() where a
// copy will do. Much of it turns on query levels: a reference's level is counted from the query it
// stands in, so the same node means something else once it is wrapped in a sub-select. The last
// test builds a range table with a join entry and follows references to the join's columns down to
// the tables below.
Expr *
as_expr(void *p)
{
	return static_cast<Expr *>(p);
}

// sortref is the number that a sort or group clause uses to find this entry; zero means that no
// clause refers to it. It is independent of resno, the entry's position.
TargetEntry *
entry(void *expr, int16 resno, bool junk = false, uint32 sortref = 0)
{
	TargetEntry *tle = makeTargetEntry(as_expr(expr), resno, nullptr, junk);

	tle->ressortgroupref = sortref;
	return tle;
}

// An invalid sortop describes a type that can be compared for equality but not ordered. Only ref
// ties the clause to a target list, through the entry's ressortgroupref.
SortGroupClause *
group_clause(uint32 ref, Oid eqop, Oid sortop, bool hashable)
{
	SortGroupClause *g = makeNode(SortGroupClause);

	g->tleSortGroupRef = ref;
	g->eqop = eqop;
	g->sortop = sortop;
	g->hashable = hashable;
	return g;
}

// An aggregate keeps its arguments as target entries rather than bare expressions, hence the
// wrapping in entry(). levelsup tells how many query levels up the aggregate belongs.
Node *
aggcall(void *arg, uint32 levelsup = 0)
{
	Aggref	   *a = makeNode(Aggref);

	a->aggfnoid = fn_oid::aggregate_dummy_2108;			/* sum(int4) */
	a->aggtype = type_oid::int8;
	a->args = lappend(NIL, entry(arg, 1));
	a->agglevelsup = levelsup;
	return reinterpret_cast<Node *>(a);
}

// Built directly, without a planner root, so no identifier is assigned. phrels is the set of
// relations at the place where the expression was written, which may differ from those it uses.
PlaceHolderVar *
placeholder(void *expr, Relids phrels, uint32 levelsup = 0)
{
	PlaceHolderVar *phv = makeNode(PlaceHolderVar);

	phv->phexpr = as_expr(expr);
	phv->phrels = phrels;
	phv->phlevelsup = levelsup;
	return phv;
}

// A null pointer is the empty set. Adding a member may move the set in memory, so the returned
// pointer has to replace the old one each time.
Relids
relids(std::initializer_list<int> members)
{
	Relids		r = nullptr;

	for (int m : members)
		r = bms_add_member(r, m);
	return r;
}

/* The node texts of a target list's expressions with their resnos. */
std::vector<std::string>
tlist_texts(List *tlist)
{
	std::vector<std::string> out;

	for (ListElement *l = list_head(tlist); l != nullptr; l = lnext(l))
	{
		const auto *tle = static_cast<const TargetEntry *>(lfirst(l));

		out.push_back(std::to_string(tle->resno) + " " + vq_node_text_without_locations(tle->expr));
	}
	return out;
}

// Leaving out parse locations makes two nodes that differ only in their place in the query text
// compare as the same.
std::string
text_of(const void *node)
{
	return vq_node_text_without_locations(node);
}

// Compares three searches of different strictness: full equality, equality without type
// relabelling, and a match on a column's identity alone. Each returns the target entry, not the
// expression in it.
TEST_F(ClauseTest, TargetListMembers)
{
	Var		   *a = col(1, 1);
	Var		   *b = col(1, 2);
	Node	   *relabelled_b = reinterpret_cast<Node *>(
		makeRelabelType(as_expr(copyObject(b)), type_oid::int4, 5, InvalidOid, COERCE_IMPLICIT_CAST));
	// Same relation, column and level as a but a different type, so a full comparison would tell
	// them apart.
	Var		   *a_other_type = col(1, 1, 0, type_oid::int8);
	List	   *tlist = list_of({entry(a, 1), entry(relabelled_b, 2)});

	// Searching for a copy shows that the match is by structure, not by pointer.
	EXPECT_EQ(tlist_member(reinterpret_cast<Node *>(copyObject(a)), tlist), lfirst(list_head(tlist)));
	EXPECT_EQ(tlist_member(reinterpret_cast<Node *>(b), tlist), nullptr);
	EXPECT_EQ(tlist_member_ignore_relabel(reinterpret_cast<Node *>(b), tlist), list_nth(tlist, 1));
	List	   *plain_b = list_of({entry(b, 1)});

	// The relabelling is now on the searched expression and not in the list, so it has to be
	// stripped on both sides.
	EXPECT_EQ(tlist_member_ignore_relabel(relabelled_b, plain_b), lfirst(list_head(plain_b)));
	/* Matching a Var compares number, column and level only. */
	EXPECT_EQ(tlist_member_match_var(a_other_type, tlist), lfirst(list_head(tlist)));
	// One level up, relation 1 belongs to another query, so the same numbers name a different
	// column.
	EXPECT_EQ(tlist_member_match_var(col(1, 1, 1), tlist), nullptr);
	// The second entry does hold b, but under a relabelling node; this search considers only
	// entries that are plain columns.
	EXPECT_EQ(tlist_member_match_var(b, tlist), nullptr);
}

// A flat list holds each distinct column once, numbered from 1 in order of first appearance. The
// columns b and a occur again as separate nodes, so duplicates have to be recognised by equality.
TEST_F(ClauseTest, FlatTargetLists)
{
	Var		   *a = col(1, 1);
	Var		   *b = col(1, 2);
	Var		   *c = col(1, 3);
	Node	   *sum_a = aggcall(col(1, 1));
	List	   *tlist = list_of({entry(opcall(kInt4Lt, a, b), 1), entry(opcall(kInt4Lt, col(1, 2), c), 2),
								 entry(sum_a, 3)});
	const std::string ta = text_of(a);
	const std::string tb = text_of(b);
	const std::string tc = text_of(c);

	/* [a + b, b + c, sum(a)]: aggregates listed, or searched inside. */
	EXPECT_EQ(tlist_texts(flatten_tlist(tlist, VAR_CLAUSE_AGGREGATES_LIST, VAR_CLAUSE_PLACEHOLDERS_REFUSE)),
			  (std::vector<std::string>{"1 " + ta, "2 " + tb, "3 " + tc, "4 " + text_of(sum_a)}));
	// Searching the aggregate finds only column a, which is already entry 1, so the list ends at
	// three entries.
	EXPECT_EQ(tlist_texts(flatten_tlist(tlist, VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_REFUSE)),
			  (std::vector<std::string>{"1 " + ta, "2 " + tb, "3 " + tc}));

	/* Entries added in the same call are seen; new ones are copies, numbered on. */
	List	   *flat = list_of({entry(c, 1)});

	// Starting from [c], a is added as entry 2, c is already there, and the copy of a matches the
	// entry just added. The result has two entries, not four.
	flat = add_to_flat_tlist(flat, list_of({a, c, copyObject(a)}));
	ASSERT_EQ(list_length(flat), 2);
	const auto *added = static_cast<const TargetEntry *>(list_nth(flat, 1));

	EXPECT_EQ(added->resno, 2);
	EXPECT_NE(reinterpret_cast<const void *>(added->expr), static_cast<void *>(a));
	EXPECT_TRUE(equal(added->expr, a));
	EXPECT_EQ(added->resname, nullptr);
	EXPECT_FALSE(added->resjunk);

	// The second entry is junk, so it counts only when the last argument asks for junk entries as
	// well.
	EXPECT_EQ(list_length(get_tlist_exprs(list_of({entry(a, 1), entry(b, 2, true)}), false)), 1);
	EXPECT_EQ(list_length(get_tlist_exprs(list_of({entry(a, 1), entry(b, 2, true)}), true)), 2);
}

// These comparisons walk two lists in step, and both must end together: a list that is too short
// or too long fails just like a wrong member.
TEST_F(ClauseTest, TargetListComparisons)
{
	Var		   *a = col(1, 1);
	Var		   *t = col(1, 2, 0, type_oid::text);
	List	   *tlist = list_of({entry(a, 1), entry(t, 2)});
	// The junk column stands between the two real ones. Skipping it must not advance the type
	// list, or the text column would be compared with the wrong type.
	List	   *with_junk = list_of({entry(a, 1), entry(col(1, 3), 2, true), entry(t, 3)});
	List	   *types = lappend_oid(lappend_oid(NIL, type_oid::int4), type_oid::text);

	const struct
	{
		const char *name;
		List	   *tlist;
		List	   *types;
		// True skips junk columns; false makes the presence of one a mismatch, whatever its type.
		bool		junk_ok;
		bool		expected;
	} cases[] = {
		{"same types", tlist, types, false, true},
		{"junk column, junk not ok", with_junk, types, false, false},
		{"junk column, junk ok", with_junk, types, true, true},
		{"fewer types", tlist, lappend_oid(NIL, type_oid::int4), false, false},
		{"more types", tlist, lappend_oid(list_copy(types), type_oid::int4), false, false},
		{"other type", tlist, lappend_oid(lappend_oid(NIL, type_oid::int4), type_oid::int4), false, false},
		{"empty list and no types", NIL, NIL, false, true},
		{"empty list and a type", NIL, lappend_oid(NIL, type_oid::int4), false, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(tlist_same_datatypes(c.tlist, c.types, c.junk_ok), c.expected) << c.name;

	Var		   *collated = col(1, 2, 0, type_oid::text);

	collated->varcollid = collation_oid::default_;
	// One collation per column: none for the integer, then the one expected for the text column.
	List	   *colls = lappend_oid(lappend_oid(NIL, InvalidOid), 100);

	EXPECT_TRUE(tlist_same_collations(list_of({entry(a, 1), entry(collated, 2)}), colls, false));
	// Same types as the list above, but its text column was not given the collation, so the types
	// alone are not enough.
	EXPECT_FALSE(tlist_same_collations(tlist, colls, false));
	EXPECT_FALSE(tlist_same_collations(list_of({entry(a, 1), entry(a, 2, true), entry(collated, 3)}), colls, false));
	EXPECT_TRUE(tlist_same_collations(list_of({entry(a, 1), entry(a, 2, true), entry(collated, 3)}), colls, true));

	/* Expressions compared pairwise; names, numbers and junk flags are not. */
	TargetEntry *renamed = entry(copyObject(a), 7, true);

	// Name, position and junk flag now all differ from the entry it is compared with, while the
	// expression is still equal.
	renamed->resname = pstrdup("other");
	EXPECT_TRUE(tlist_same_exprs(list_of({entry(a, 1)}), list_of({renamed})));
	EXPECT_FALSE(tlist_same_exprs(tlist, list_of({entry(a, 1)})));
	// The same two expressions in the other order do not match: position counts.
	EXPECT_FALSE(tlist_same_exprs(tlist, list_of({entry(t, 1), entry(a, 2)})));
}

// Clauses and entries are linked by reference number, never by position or expression, and results
// follow the order of the clause list.
TEST_F(ClauseTest, SortAndGroupClauseEntries)
{
	Var		   *a = col(1, 1);
	Var		   *b = col(1, 2);
	// Column a stands twice, and only the junk entry carries reference 1. Looking it up must give
	// entry 3; a search by expression would stop at entry 1.
	List	   *tlist = list_of({entry(a, 1, false, 0), entry(b, 2, false, 2), entry(a, 3, true, 1)});
	SortGroupClause *g1 = group_clause(1, kInt4Eq, kInt4Lt, true);
	SortGroupClause *g2 = group_clause(2, kInt4Eq, InvalidOid, false);
	// Clause 2 comes first on purpose, so a result sorted by reference number would not pass the
	// checks below.
	List	   *groups = list_of({g2, g1});

	EXPECT_EQ(get_sortgroupref_tle(2, tlist), list_nth(tlist, 1));
	EXPECT_EQ(get_sortgroupclause_tle(g1, tlist), list_nth(tlist, 2));
	EXPECT_EQ(get_sortgroupclause_expr(g1, tlist), reinterpret_cast<Node *>(a));
	List	   *exprs = get_sortgrouplist_exprs(groups, tlist);

	ASSERT_EQ(list_length(exprs), 2);
	EXPECT_EQ(list_nth(exprs, 0), b);
	EXPECT_EQ(list_nth(exprs, 1), a);

	// The arrays run parallel to the clause list and carry no length of their own; the caller has
	// to take it from the list.
	const Oid  *ops = extract_grouping_ops(groups);

	EXPECT_EQ(ops[0], static_cast<Oid>(kInt4Eq));
	EXPECT_EQ(ops[1], static_cast<Oid>(kInt4Eq));
	// Holds positions, not reference numbers: reference 2 is at position 2, but reference 1 is at
	// position 3.
	const int16 *cols = extract_grouping_cols(groups, tlist);

	EXPECT_EQ(cols[0], 2);
	EXPECT_EQ(cols[1], 3);

	/* A clause without ordering operator (a type without one) is not sortable. */
	EXPECT_FALSE(grouping_is_sortable(groups));
	EXPECT_TRUE(grouping_is_sortable(list_of({g1})));
	EXPECT_TRUE(grouping_is_sortable(NIL));
	// One clause that cannot be hashed is enough to rule out the whole list; here it is g2. An
	// empty list passes both tests, since it has no clause that could fail.
	EXPECT_FALSE(grouping_is_hashable(groups));
	EXPECT_TRUE(grouping_is_hashable(list_of({g1})));
	EXPECT_TRUE(grouping_is_hashable(NIL));

	// A reference without an entry means that the clause and the target list do not belong
	// together, hence an internal error and not a null result.
	CaughtError e = fails([&] { (void) get_sortgroupref_tle(5, tlist); });

	EXPECT_EQ(e.message, "ORDER/GROUP BY expression not found in targetlist");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

// The two options choose, for aggregates and placeholders separately, whether the node is returned
// itself, its contents are searched, or its presence is an error.
TEST_F(ClauseTest, PullVarClauseByBehaviour)
{
	Var		   *a = col(1, 1);
	Var		   *aggarg = col(2, 1);
	Var		   *phvarg = col(3, 1);
	Node	   *agg = aggcall(aggarg);
	PlaceHolderVar *phv = placeholder(phvarg, relids({3}));
	// A list is itself a node, so the walker can take it directly. Column a is in it twice to show
	// that this function keeps duplicates, unlike the flat lists above.
	Node	   *expr = reinterpret_cast<Node *>(list_of({a, agg, phv, a}));

	struct Case
	{
		const char *name;
		VarClauseAggregates aggs;
		VarClausePlaceHolders phs;
		// Pointers to the original nodes: the function collects references into the tree and
		// copies nothing.
		std::vector<const void *> expected;
	};
	const Case	cases[] = {
		{"list both", VAR_CLAUSE_AGGREGATES_LIST, VAR_CLAUSE_PLACEHOLDERS_LIST, {a, agg, phv, a}},
		{"search both", VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_SEARCH, {a, aggarg, phvarg, a}},
		{"list aggregates, search placeholders", VAR_CLAUSE_AGGREGATES_LIST, VAR_CLAUSE_PLACEHOLDERS_SEARCH,
		 {a, agg, phvarg, a}},
	};

	for (const Case &c : cases)
	{
		List	   *got = pull_var_clause(expr, c.aggs, c.phs);
		std::vector<const void *> seen;

		for (ListElement *l = list_head(got); l != nullptr; l = lnext(l))
			seen.push_back(lfirst(l));
		EXPECT_EQ(seen, c.expected) << c.name;
	}

	// Two kinds of failure: a node that the options refuse, and a node of an outer query level.
	// The level is checked even when the option is to search, so an outer aggregate or placeholder
	// fails there too.
	struct ErrorCase
	{
		const char *name;
		Node	   *expr;
		VarClauseAggregates aggs;
		VarClausePlaceHolders phs;
		std::string message;
	};
	const ErrorCase errors[] = {
		{"aggregate refused", agg, VAR_CLAUSE_AGGREGATES_REFUSE, VAR_CLAUSE_PLACEHOLDERS_LIST,
		 "Aggref found where not expected"},
		{"aggregate inside an expression refused", opcall(kInt4Lt, a, agg), VAR_CLAUSE_AGGREGATES_REFUSE,
		 VAR_CLAUSE_PLACEHOLDERS_LIST, "Aggref found where not expected"},
		{"placeholder refused", reinterpret_cast<Node *>(phv), VAR_CLAUSE_AGGREGATES_LIST,
		 VAR_CLAUSE_PLACEHOLDERS_REFUSE, "PlaceHolderVar found where not expected"},
		{"outer Var", reinterpret_cast<Node *>(col(1, 1, 1)), VAR_CLAUSE_AGGREGATES_LIST,
		 VAR_CLAUSE_PLACEHOLDERS_LIST, "Upper-level Var found where not expected"},
		{"outer aggregate", aggcall(int4const(1), 1), VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_LIST,
		 "Upper-level Aggref found where not expected"},
		{"outer placeholder", reinterpret_cast<Node *>(placeholder(int4const(1), relids({1}), 1)),
		 VAR_CLAUSE_AGGREGATES_LIST, VAR_CLAUSE_PLACEHOLDERS_SEARCH,
		 "Upper-level PlaceHolderVar found where not expected"},
	};

	for (const ErrorCase &c : errors)
	{
		CaughtError e = fails([&] { (void) pull_var_clause(c.expr, c.aggs, c.phs); });

		EXPECT_EQ(e.message, c.message) << c.name;
		EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR) << c.name;
	}
}

/* A Query whose target list holds expr and whose qualifier holds qual. */
Query *
query_over(void *expr, void *qual = nullptr)
{
	Query	   *q = makeNode(Query);

	q->commandType = CMD_SELECT;
	q->targetList = lappend(NIL, entry(expr, 1));
	q->jointree = makeFromExpr(NIL, static_cast<Node *>(qual));
	return q;
}

// Crossing this link enters a deeper query, so references inside it count one level more than the
// same references outside.
Node *
sublink_of(Query *q)
{
	SubLink    *link = makeNode(SubLink);

	link->subLinkType = EXISTS_SUBLINK;
	link->subselect = reinterpret_cast<Node *>(q);
	return reinterpret_cast<Node *>(link);
}

// Checks the walkers on the same expressions for this level and the next one out. A reference
// matches when its own level count equals the wanted level plus the number of sub-selects entered
// on the way.
TEST_F(ClauseTest, ReferencesByLevel)
{
	Var		   *a1 = col(1, 1);
	Var		   *b2 = col(2, 1);
	Var		   *outer3 = col(3, 1, 1);
	Var		   *located = col(4, 1, 1);
	CurrentOfExpr *cursor = makeNode(CurrentOfExpr);

	located->location = 17;
	// A cursor position names a relation without containing a column, yet it counts as a reference
	// to that relation at this level.
	cursor->cvarno = 5;
	/* In the sub-select, level 1 is this level: its b2 at 1 up counts as level 0 here. */
	Var		   *b2_from_inside = col(2, 1, 1);
	// Belongs to the sub-select itself, so seen from outside it is on neither level 0 nor level 1
	// and must not show up in any result.
	Var		   *inner_own = col(1, 2);
	Node	   *sub = sublink_of(query_over(b2_from_inside, inner_own));

	struct Case
	{
		const char *name;
		Node	   *expr;
		std::vector<int> varnos0;
		std::vector<int> varnos1;
		// This check does not enter sub-selects, so the sub-select row expects false here and true
		// for level 0, where the search does go inside.
		bool		has_var;		/* contain_var_clause */
		bool		level0;			/* contain_vars_of_level 0 */
		bool		level1;
		// -1 covers two cases: no column of that level, or one whose location is unknown, as in
		// the plain outer column row.
		int			location1;		/* locate_var_of_level 1 */
	};
	const Case	cases[] = {
		{"columns of this level", reinterpret_cast<Node *>(list_of({a1, b2})), {1, 2}, {}, true, true, false, -1},
		{"outer column", reinterpret_cast<Node *>(outer3), {}, {3}, false, false, true, -1},
		{"outer column with a location", reinterpret_cast<Node *>(located), {}, {4}, false, false, true, 17},
		{"cursor position", reinterpret_cast<Node *>(cursor), {5}, {}, true, true, false, -1},
		{"sub-select referring out", sub, {2}, {}, false, true, false, -1},
		{"placeholder of this level", reinterpret_cast<Node *>(placeholder(a1, relids({1}))), {1}, {}, true, true,
		 false, -1},
		{"placeholder of the outer level", reinterpret_cast<Node *>(placeholder(outer3, relids({3}), 1)), {}, {3},
		 false, false, true, -1},
		{"constant", int4const(1), {}, {}, false, false, false, -1},
		/* operators over columns and constants, and an operator over another operator */
		{"operator over a column and a constant", opcall(kInt4Lt, b2, int4const(1)), {2}, {}, true, true, false,
		 -1},
		{"operator over an outer column and a column", opcall(kInt4Lt, outer3, a1), {1}, {3}, true, true, true, -1},
		{"operator over an operator", opcall(kInt4Lt, opcall(kInt4Lt, b2, a1), int4const(1)), {1, 2}, {}, true,
		 true, false, -1},
	};

	for (const Case &c : cases)
	{
		// pull_varnos works on the starting level, so these two lines cover levels 0 and 1 of the
		// same expression.
		EXPECT_EQ(vq_test_members(pull_varnos(c.expr)), c.varnos0) << c.name;
		EXPECT_EQ(vq_test_members(pull_varnos_of_level(c.expr, 1)), c.varnos1) << c.name;
		EXPECT_EQ(contain_var_clause(c.expr), c.has_var) << c.name;
		EXPECT_EQ(contain_vars_of_level(c.expr, 0), c.level0) << c.name;
		EXPECT_EQ(contain_vars_of_level(c.expr, 1), c.level1) << c.name;
		EXPECT_EQ(locate_var_of_level(c.expr, 1), c.location1) << c.name;
	}

	/* A Query given at the top is searched at the starting level. */
	Query	   *top = query_over(a1, b2_from_inside);

	// Being the starting point, this query does not add a level: a1 stays on level 0, and
	// b2_from_inside counts as level 1. Inside the sub-select above, the same node counted as
	// level 0.
	EXPECT_EQ(vq_test_members(pull_varnos(reinterpret_cast<Node *>(top))), std::vector<int>{1});
	EXPECT_EQ(vq_test_members(pull_varnos_of_level(reinterpret_cast<Node *>(top), 1)), std::vector<int>{2});

	/* The nodes themselves, in walk order; a placeholder of the level is listed, not entered. */
	PlaceHolderVar *phv = placeholder(col(6, 1), relids({6}));
	List	   *vars = pull_vars_of_level(reinterpret_cast<Node *>(list_of({b2, phv, outer3, sub, a1})), 0);
	std::vector<const void *> seen;

	for (ListElement *l = list_head(vars); l != nullptr; l = lnext(l))
		seen.push_back(lfirst(l));
	// outer3 is missing because it is one level up, and inner_own because it belongs to the
	// sub-select. The reference from inside the sub-select keeps its place between its neighbours.
	EXPECT_EQ(seen, (std::vector<const void *>{b2, phv, b2_from_inside, a1}));
}

// For a placeholder of the searched level, the relations of its expression are used if there are
// some and they lie within phrels; otherwise phrels is used whole. Column 2 within {2, 3} gives
// {2}, while column 4 is outside and gives {2, 3}. For another level phrels has no meaning here,
// so the expression alone decides.
TEST_F(ClauseTest, PlaceholderRelations)
{
	struct Case
	{
		const char *name;
		PlaceHolderVar *phv;
		std::vector<int> varnos;
	};
	const Case	cases[] = {
		{"over a constant: all of its relations", placeholder(int4const(1), relids({2, 3})), {2, 3}},
		{"over a column of its relations: that one", placeholder(col(2, 1), relids({2, 3})), {2}},
		{"over a column outside its relations: all of them", placeholder(col(4, 1), relids({2, 3})), {2, 3}},
		{"of another level: its expression's", placeholder(col(4, 1), relids({2, 3}), 1), {4}},
	};

	for (const Case &c : cases)
		EXPECT_EQ(vq_test_members(pull_varnos(reinterpret_cast<Node *>(c.phv))), c.varnos) << c.name;
}

/*
 * A level over tables 1 and 2 joined as entry 3, whose columns are x
 * (table 1's column 1), a dropped column, and y (table 2's column 1);
 * table 4 is outside the join.
 */
PlannerInfo *
join_level(bool has_sublinks)
{
	Query	   *q = makeNode(Query);
	RangeTblEntry *t1 = makeNode(RangeTblEntry);
	RangeTblEntry *t2 = makeNode(RangeTblEntry);
	RangeTblEntry *j = makeNode(RangeTblEntry);

	t1->rtekind = RTE_RELATION;
	t2->rtekind = RTE_RELATION;
	j->rtekind = RTE_JOIN;
	// A reference to column n of the join is looked up at position n - 1. The null keeps the place
	// of the dropped column, so y remains column 3; the names below need the same three places.
	j->joinaliasvars = list_of({col(1, 1), nullptr, col(2, 1)});
	j->eref = makeAlias("j", list_of({makeString(pstrdup("x")), makeString(pstrdup("gone")),
									  makeString(pstrdup("y"))}));
	RangeTblEntry *t4 = makeNode(RangeTblEntry);

	t4->rtekind = RTE_RELATION;
	// Position in this list is the relation number used by the columns and the join tree, starting
	// at 1, so the order must not change.
	q->rtable = list_of({t1, t2, j, t4});
	RangeTblRef *r1 = makeNode(RangeTblRef);
	RangeTblRef *r2 = makeNode(RangeTblRef);
	JoinExpr   *je = makeNode(JoinExpr);

	r1->rtindex = 1;
	r2->rtindex = 2;
	je->larg = reinterpret_cast<Node *>(r1);
	je->rarg = reinterpret_cast<Node *>(r2);
	// Must be the position of the join's entry in the range table; it is how the join is found
	// again by number.
	je->rtindex = 3;
	// Only the join is in the tree. Table 4 has a range table entry but is not reached from here.
	q->jointree = makeFromExpr(lappend(NIL, je), nullptr);
	q->hasSubLinks = has_sublinks;
	PlannerInfo *root = makeNode(PlannerInfo);

	// The alias and join lookups reach the range table and the join tree through this pointer.
	root->parse = q;
	return root;
}

// References to the join's outputs are replaced by the columns they stand for, taken from the join
// entry's alias list. The same replacement applies to relation sets in placeholders, where the
// join's number gives way to the tables below it.
TEST_F(ClauseTest, JoinAliasExpansion)
{
	PlannerInfo *root = join_level(false);
	// Column number 0 means the whole row, so this must become a row of all the join's columns,
	// not a single column.
	Var		   *whole = col(3, 0, 0, type_oid::record);
	Var		   *y = col(3, 3);
	Var		   *plain = col(1, 2);

	whole->location = 11;
	y->location = 21;
	Node	   *row = flatten_join_alias_vars(root, reinterpret_cast<Node *>(whole));

	// Two fields are expected from three alias places: the dropped column has no value and is left
	// out, together with its name.
	ASSERT_TRUE(IsA(row, RowConstructorExpr));
	const auto *r = reinterpret_cast<const RowConstructorExpr *>(row);
	Var		   *x_loc = col(1, 1);
	Var		   *y_loc = col(2, 1);

	x_loc->location = 11;
	y_loc->location = 11;
	EXPECT_EQ(text_of(r->args), text_of(list_of({x_loc, y_loc})));
	EXPECT_EQ(text_of(r->colnames), text_of(list_of({makeString(pstrdup("x")), makeString(pstrdup("y"))})));
	EXPECT_EQ(r->row_typeid, type_oid::record);
	EXPECT_EQ(r->row_format, COERCE_IMPLICIT_CAST);
	// The row takes the location of the reference it replaces, so an error message would still
	// point at the text the user wrote.
	EXPECT_EQ(r->location, 11);

	Node	   *expanded = flatten_join_alias_vars(root, reinterpret_cast<Node *>(list_of({y, plain})));
	const Var  *ey = static_cast<const Var *>(lfirst(list_head((List *) expanded)));

	ASSERT_TRUE(IsA(ey, Var));
	// Column 3 of the join is the third alias entry, which is column 1 of table 2. Its location is
	// the reference's own 21.
	EXPECT_EQ(ey->varno, 2u);
	EXPECT_EQ(ey->varattno, 1);
	EXPECT_EQ(ey->location, 21);
	// Relation 1 is a plain table, so its column comes through unaltered.
	EXPECT_TRUE(equal(list_nth((List *) expanded, 1), plain));
	/* The input is not changed. */
	EXPECT_EQ(y->varno, 3u);

	/* A placeholder of the level: the join's index becomes the base relations below it. */
	PlaceHolderVar *phv = placeholder(col(3, 1), relids({3, 4}));
	Node	   *newphv = flatten_join_alias_vars(root, reinterpret_cast<Node *>(phv));

	ASSERT_TRUE(IsA(newphv, PlaceHolderVar));
	// From {3, 4}, the join number 3 is replaced by {1, 2}, and table 4 stays, which gives {1, 2,
	// 4}.
	EXPECT_EQ(vq_test_members(((PlaceHolderVar *) newphv)->phrels), (std::vector<int>{1, 2, 4}));
	EXPECT_TRUE(equal(((PlaceHolderVar *) newphv)->phexpr, col(1, 1)));

	// This lookup leaves out the join's own number; the next one is told to include joins and
	// therefore returns 3 as well.
	EXPECT_EQ(vq_test_members(get_relids_for_join(root, 3)), (std::vector<int>{1, 2}));
	EXPECT_EQ(vq_test_members(get_relids_in_jointree((Node *) root->parse->jointree, true)),
			  (std::vector<int>{1, 2, 3}));
	// Number 2 exists but is a table, not a join, so searching the tree for a join with that
	// number must end in an error.
	CaughtError e = fails([&] { (void) get_relids_for_join(root, 2); });

	EXPECT_EQ(e.message, "could not find join node 2");
}

}								/* namespace */
