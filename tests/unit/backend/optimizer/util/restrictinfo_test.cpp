/*
 * restrictinfo_test.cpp
 *	  Restriction clauses and placeholders: the relation sets and join
 *	  ability of a wrapped clause, sub-wrappers of OR branches, the
 *	  conditions of bitmap paths, the splitting of clause lists, where a
 *	  join clause may move, and where placeholders are computed and carried.
 */
#include "planner_support.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/placeholder.h"
#include "optimizer/restrictinfo.h"

namespace
{

// Builds small clause trees by hand, passes them to the restriction and placeholder routines, and
// checks the nodes that come back. The helpers make equality clauses, parameters, wrappers and
// index paths; none of the expressions is executed, only their structure counts. Many results are
// compared by pointer, because wrappers and clauses are meant to be shared rather than copied. The
// placeholder tests depend on call order: identifiers are numbered in order of creation, and a
// placeholder has to be registered before the checks that forbid new entries or raise evaluation
// levels.
Expr *
eq(void *left, void *right)
{
	return make_opclause(kInt4Eq, type_oid::bool_, false, static_cast<Expr *>(left),
						 static_cast<Expr *>(right), InvalidOid, InvalidOid);
}

// An external parameter belongs to no relation, so a clause made only of parameters and constants
// has empty relation sets. The tests rely on this to build gating clauses.
Node *
param(int id)
{
	Param	   *p = makeNode(Param);

	p->paramkind = PARAM_EXTERN;
	p->paramid = id;
	p->paramtype = type_oid::int4;
	p->paramtypmod = -1;
	return reinterpret_cast<Node *>(p);
}

// With no required relations given, the wrapper falls back to the relations found in the clause.
// The defaults describe an ordinary filter; passing false for pushed_down makes the clause count
// as a join's own condition.
RestrictInfo *
wrap(Expr *clause, bool pushed_down = true, bool pseudoconstant = false)
{
	return make_restrictinfo(clause, pushed_down, false, pseudoconstant, nullptr, nullptr, nullptr);
}

// Fills in only the fields that matter for extracting conditions. The two lists differ in kind:
// rinfos holds wrappers, while indpred holds bare expressions, as an index predicate does. An
// empty rinfos describes a scan that reads the index without any condition.
IndexPath *
index_path_over(List *rinfos, List *indpred = NIL)
{
	IndexPath  *path = makeNode(IndexPath);

	path->pathtype = T_IndexScan;
	path->indexinfo = makeNode(IndexOptInfo);
	path->indexinfo->indpred = indpred;
	path->indexclauses = rinfos;
	return path;
}

// The cast checks nothing, so the caller must already know that the node is an AND, OR or NOT.
BoolExpr *
as_bool(void *node)
{
	return static_cast<BoolExpr *>(node);
}

}							/* namespace */

using RestrictionTest = ClauseTest;

// A clause can join only if it is a two-argument operator whose sides both use relations and share
// none. Column 1 of relation 1 against relation 2 qualifies; {1, 2} against {2} does not, since
// relation 2 would be needed on both sides at once.
TEST_F(RestrictionTest, RelationSetsAndJoinAbility)
{
	const struct
	{
		const char *what;
		Expr	   *clause;
		// Null asks for the clause's own relations to be used; a given set replaces them, as in
		// the row where a clause without columns still ends up requiring {3}.
		Relids		required;
		// The sides are filled only for operator clauses. The function call row uses relations 1
		// and 2 but has empty left and right sets, which is also why it cannot join.
		std::vector<int> left, right, clause_relids, required_relids;
		bool		can_join;
	}			cases[] = {
		{"both sides of one relation", eq(col(1, 1), col(1, 2)), nullptr, {1}, {1}, {1}, {1}, false},
		{"two relations", eq(col(1, 1), col(2, 1)), nullptr, {1}, {2}, {1, 2}, {1, 2}, true},
		{"overlapping sides", eq(funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), col(2, 1)}), col(2, 2)),
		 nullptr, {1, 2}, {2}, {1, 2}, {1, 2}, false},
		{"a constant side", eq(col(1, 1), int4const(1)), nullptr, {1}, {}, {1}, {1}, false},
		{"no columns", eq(param(1), param(2)), nullptr, {}, {}, {}, {}, false},
		{"no columns, required relations given", eq(param(1), param(2)), relids_of({3}), {}, {}, {}, {3},
		 false},
		{"not an operator clause", reinterpret_cast<Expr *>(
			funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), col(2, 1)})), nullptr, {}, {}, {1, 2},
		 {1, 2}, false},
	};

	for (const auto &c : cases)
	{
		RestrictInfo *r = make_restrictinfo(c.clause, true, false, false, c.required, nullptr, nullptr);

		// The wrapper points at the very clause it was given, so a later change to that tree would
		// show through it.
		EXPECT_EQ(r->clause, c.clause) << c.what;
		EXPECT_EQ(vq_test_members(r->left_relids), c.left) << c.what;
		EXPECT_EQ(vq_test_members(r->right_relids), c.right) << c.what;
		EXPECT_EQ(vq_test_members(r->clause_relids), c.clause_relids) << c.what;
		EXPECT_EQ(vq_test_members(r->required_relids), c.required_relids) << c.what;
		EXPECT_EQ(r->can_join, c.can_join) << c.what;
		// No row is an OR, and only an OR gets the second tree of wrapped branches.
		EXPECT_EQ(r->orclause, nullptr) << c.what;
	}

	/* Nothing is cached yet. */
	RestrictInfo *r = wrap(eq(col(1, 1), col(2, 1)));

	// Zero could be a real cost or selectivity, so -1 marks a value that has not been computed.
	EXPECT_EQ(r->evaluation_cost_startup, -1);
	EXPECT_EQ(r->norm_selec, -1);
	EXPECT_EQ(r->outer_selec, -1);
	EXPECT_EQ(r->left_hash_bucket_estimate, -1);
	EXPECT_EQ(r->right_hash_bucket_estimate, -1);
	// Wrapping an equality does not look up its hash or merge support. These fields keep their
	// empty values until planning fills them in.
	EXPECT_EQ(r->hashjoinoperator, InvalidOid);
	EXPECT_EQ(r->mergeopfamilies, NIL);
}

// A wrapped OR carries two trees of the same shape: clause with bare expressions, and orclause
// with a wrapper at each leaf. The wrappers let a single branch be matched to an index or have its
// estimates cached on its own.
TEST_F(RestrictionTest, OrBranchesGetWrappersOfTheirOwn)
{
	Expr	   *a1 = eq(col(1, 1), int4const(1));
	Expr	   *b2 = eq(col(2, 1), int4const(2));
	Expr	   *c3 = eq(col(1, 2), int4const(3));
	// Reads as (1.1 = 1 AND 2.1 = 2) OR 1.2 = 3, written as relation.column. It covers both kinds
	// of branch and uses relations 1 and 2 in total.
	Expr	   *orexpr = make_orclause(list_of({make_andclause(list_of({a1, b2})), c3}));
	RestrictInfo *r = make_restrictinfo(orexpr, true, false, false, nullptr, nullptr, nullptr);

	EXPECT_EQ(r->clause, orexpr);	/* the clause as written */
	EXPECT_TRUE(restriction_is_or_clause(r));
	EXPECT_EQ(vq_test_members(r->clause_relids), (std::vector<int>{1, 2}));
	ASSERT_TRUE(or_clause(reinterpret_cast<Node *>(r->orclause)));

	List	   *branches = as_bool(r->orclause)->args;

	// The fatal form of the check matters here, since the code below reads both positions of the
	// list.
	ASSERT_EQ(length(branches), 2);
	/* An AND branch is a plain AND of wrappers, not itself a wrapper. */
	Node	   *andbranch = static_cast<Node *>(list_nth(branches, 0));

	ASSERT_TRUE(and_clause(andbranch));
	ASSERT_EQ(length(as_bool(andbranch)->args), 2);
	for (int i = 0; i < 2; i++)
	{
		Node	   *sub = static_cast<Node *>(list_nth(as_bool(andbranch)->args, i));

		ASSERT_TRUE(IsA(sub, RestrictInfo));
		// Pointer equality shows that the sub-wrapper holds the original branch expression, in its
		// original order.
		EXPECT_EQ(reinterpret_cast<RestrictInfo *>(sub)->clause, i == 0 ? a1 : b2);
	}
	Node	   *plain = static_cast<Node *>(list_nth(branches, 1));

	ASSERT_TRUE(IsA(plain, RestrictInfo));
	EXPECT_EQ(reinterpret_cast<RestrictInfo *>(plain)->clause, c3);
	EXPECT_EQ(vq_test_members(reinterpret_cast<RestrictInfo *>(plain)->required_relids),
			  (std::vector<int>{1}));	/* a branch needs only its own relations */

	/* An AND handed in whole is wrapped as one clause. */
	Expr	   *andexpr = make_andclause(list_of({a1, b2}));

	EXPECT_EQ(make_restrictinfo(andexpr, true, false, false, nullptr, nullptr, nullptr)->clause, andexpr);
}

// Extraction walks the path tree: an index path gives its own wrappers, an AND path merges its
// children's lists, and an OR path turns its children into a single OR clause. The result is a
// list whose members are implicitly ANDed.
TEST_F(RestrictionTest, ConditionsOfBitmapPaths)
{
	RestrictInfo *r1 = wrap(eq(col(1, 1), int4const(1)));
	RestrictInfo *r2 = wrap(eq(col(1, 2), int4const(2)));
	RestrictInfo *r3 = wrap(eq(col(1, 1), int4const(3)));
	IndexPath  *i1 = index_path_over(list_of({r1}));
	IndexPath  *i2 = index_path_over(list_of({r2}));
	IndexPath  *i3 = index_path_over(list_of({r3}));
	// Repeats both conditions, so the AND path below meets r1, r2, r1, r2 and has to reduce them
	// to two.
	IndexPath  *i12 = index_path_over(list_of({r1, r2}));
	BitmapAndPath *and12 = makeNode(BitmapAndPath);

	and12->bitmapquals = list_of({i1, i2, i12});

	/* AND: the children's conditions without duplicates. */
	List	   *andlist = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(and12), true, false);

	// Order of first appearance is kept, and the wrappers are the original ones, so anything
	// cached in them stays usable.
	ASSERT_EQ(length(andlist), 2);
	EXPECT_EQ(list_nth(andlist, 0), r1);
	EXPECT_EQ(list_nth(andlist, 1), r2);

	/* OR over an AND of two conditions and a single one: one OR clause, its first branch an AND. */
	BitmapOrPath *or_path = makeNode(BitmapOrPath);

	// The AND path gives r1 and r2, the index path gives r3, so the expected clause is (r1 AND r2)
	// OR r3.
	or_path->bitmapquals = list_of({and12, i3});

	List	   *orlist = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(or_path), true, false);

	ASSERT_EQ(length(orlist), 1);
	RestrictInfo *orri = static_cast<RestrictInfo *>(lfirst(list_head(orlist)));

	ASSERT_TRUE(restriction_is_or_clause(orri));
	// The new wrapper takes this flag from the second argument of the call, not from its branches.
	EXPECT_TRUE(orri->is_pushed_down);
	// Both lists have the same branch order, so position 0 is the AND and position 1 the single
	// condition in each. Mixing them up would put a wrapper where a bare expression belongs.
	List	   *bare = as_bool(orri->clause)->args;
	List	   *wrapped = as_bool(orri->orclause)->args;

	ASSERT_EQ(length(bare), 2);
	ASSERT_EQ(length(wrapped), 2);
	ASSERT_TRUE(and_clause(static_cast<Node *>(list_nth(bare, 0))));
	EXPECT_EQ(list_nth(as_bool(list_nth(bare, 0))->args, 1), r2->clause);
	EXPECT_EQ(list_nth(as_bool(list_nth(wrapped, 0))->args, 0), r1);
	EXPECT_EQ(list_nth(bare, 1), r3->clause);
	EXPECT_EQ(list_nth(wrapped, 1), r3);

	/* An OR of a single condition is that condition's wrapper itself. */
	BitmapOrPath *single = makeNode(BitmapOrPath);

	// Returning r3 itself avoids an OR with one arm and a second wrapper around a condition that
	// already has one.
	single->bitmapquals = list_of({i3});
	List	   *one = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(single), true, false);

	ASSERT_EQ(length(one), 1);
	EXPECT_EQ(lfirst(list_head(one)), r3);

	/* Nested ORs are flattened into one. */
	RestrictInfo *inner_or = wrap(make_orclause(list_of({r1->clause, r2->clause})));
	BitmapOrPath *nested = makeNode(BitmapOrPath);

	// The first child's condition is itself an OR of r1 and r2. Added to r3 as it stands, it would
	// give two arguments with an OR inside; flattened, it gives three.
	nested->bitmapquals = list_of({index_path_over(list_of({inner_or})), i3});
	List	   *flat = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(nested), true, false);

	ASSERT_EQ(length(flat), 1);
	EXPECT_EQ(length(as_bool(static_cast<RestrictInfo *>(lfirst(list_head(flat)))->clause)->args), 3);

	/* A branch without conditions makes the OR true: no condition at all. */
	BitmapOrPath *open = makeNode(BitmapOrPath);

	// The first branch gives r1 and the second gives nothing, meaning it lets every row through.
	// Keeping r1 alone would wrongly reject rows found only by the second branch.
	open->bitmapquals = list_of({i1, index_path_over(NIL)});
	EXPECT_EQ(make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(open), true, false), NIL);

	/* A partial index adds its predicate when asked to. */
	Expr	   *pred = eq(col(1, 2), int4const(9));
	// The index clause is on column 1 and the predicate on column 2, so the predicate adds a
	// condition that the clause does not already imply.
	IndexPath  *partial = index_path_over(list_of({r1}), list_of({pred}));
	List	   *without = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(partial), true, false);
	List	   *with = make_restrictinfo_from_bitmapqual(reinterpret_cast<Path *>(partial), true, true);

	EXPECT_EQ(length(without), 1);
	ASSERT_EQ(length(with), 2);
	// The predicate comes in as a bare expression and leaves inside a new wrapper, placed after
	// the index's own clauses.
	EXPECT_EQ(static_cast<RestrictInfo *>(list_nth(with, 1))->clause, pred);

	// A plain path is neither an index scan nor a bitmap AND or OR. It has to raise an error,
	// because an empty list would be read as "no condition".
	CaughtError e = fails([&] {
		make_restrictinfo_from_bitmapqual(test_path(test_rel(1), 0, 1, 1), true, false);
	});

	EXPECT_EQ(e.message, "unrecognized node type: " + std::to_string(T_Path));
}

// Two independent flags are at work, pushed down and pseudoconstant, and the four wrappers cover
// their four combinations. Each extraction function looks at different flags, so the same input
// gives different lists.
TEST_F(RestrictionTest, ClauseListsSplitByRole)
{
	RestrictInfo *join = wrap(eq(col(1, 1), col(2, 1)), false);
	RestrictInfo *filter = wrap(eq(col(1, 1), int4const(1)), true);
	RestrictInfo *gate = wrap(eq(param(1), int4const(1)), true, true);
	RestrictInfo *join_gate = wrap(eq(param(2), int4const(1)), false, true);
	List	   *all = list_of({join, filter, gate, join_gate});
	List	   *joinquals;
	List	   *otherquals;

	// The pushed-down flag decides first: join and join_gate go to joinquals even though join_gate
	// has no columns. Among the pushed-down ones, only filter reaches otherquals.
	extract_actual_join_clauses(all, &joinquals, &otherquals);
	ASSERT_EQ(length(joinquals), 2);
	EXPECT_EQ(list_nth(joinquals, 0), join->clause);
	EXPECT_EQ(list_nth(joinquals, 1), join_gate->clause);
	ASSERT_EQ(length(otherquals), 1);	/* the pushed-down gating clause is dropped */
	EXPECT_EQ(list_nth(otherquals, 0), filter->clause);

	// This split uses the pseudoconstant flag alone: true picks gate and join_gate, false picks
	// join and filter, each in input order.
	List	   *pseudo = extract_actual_clauses(all, true);
	List	   *real = extract_actual_clauses(all, false);

	ASSERT_EQ(length(pseudo), 2);
	EXPECT_EQ(list_nth(pseudo, 0), gate->clause);
	ASSERT_EQ(length(real), 2);
	EXPECT_EQ(list_nth(real, 1), filter->clause);
	// Neither function filters: all four clauses come back, with join_gate still at position 3.
	ASSERT_EQ(length(get_actual_clauses(all)), 4);
	EXPECT_EQ(list_nth(get_all_actual_clauses(all), 3), join_gate->clause);

	/* Bare clauses: a clause without columns of this level is a gating one. */
	PlannerInfo *root = makeNode(PlannerInfo);
	List	   *wrapped = make_restrictinfos_from_actual_clauses(
		root, list_of({eq(col(1, 1), int4const(1)), eq(param(1), int4const(1))}));

	ASSERT_EQ(length(wrapped), 2);
	EXPECT_FALSE(static_cast<RestrictInfo *>(list_nth(wrapped, 0))->pseudoconstant);
	EXPECT_TRUE(static_cast<RestrictInfo *>(list_nth(wrapped, 1))->pseudoconstant);
	EXPECT_TRUE(static_cast<RestrictInfo *>(list_nth(wrapped, 1))->is_pushed_down);
	// The flag is set on the planner's root while the second clause is wrapped, so later planning
	// can tell that there are gating clauses to look for.
	EXPECT_TRUE(root->hasPseudoConstantQuals);
}

// A clause may move into a level if all its relations are available there, at least one belongs to
// the level itself, and the level overlaps neither the clause's outer relations nor those that may
// be nulled below it.
TEST_F(RestrictionTest, WhereAJoinClauseMayMove)
{
	const struct
	{
		const char *what;
		// The current set is the level that would take the clause; current_and_outer adds the
		// relations whose values are supplied from outside. For {1, 2} at level {1}, relation 2
		// has to come from there.
		std::vector<int> clause_relids, outer_relids, nullable_relids, current, current_and_outer;
		bool		movable;
	}			cases[] = {
		{"all its relations available", {1, 2}, {}, {}, {1}, {1, 2}, true},
		{"a relation missing", {1, 3}, {}, {}, {1}, {1, 2}, false},
		{"none of its relations at this level", {2, 3}, {}, {}, {1}, {1, 2, 3}, false},
		{"the level is an outer join's outer side", {1, 2}, {1}, {}, {1}, {1, 2}, false},
		{"the level may be nulled below", {1, 2}, {}, {1}, {1}, {1, 2}, false},
		{"the outer join's relations are elsewhere", {1, 2}, {2}, {3}, {1}, {1, 2}, true},
	};

	for (const auto &c : cases)
	{
		RestrictInfo *r = wrap(eq(col(1, 1), col(2, 1)));

		// The decision rests on these sets, not on the expression, which keeps naming relations 1
		// and 2 even in the rows that use relation 3.
		r->clause_relids = relids_from(c.clause_relids);
		r->outer_relids = relids_from(c.outer_relids);
		r->nullable_relids = relids_from(c.nullable_relids);
		EXPECT_EQ(join_clause_is_movable_into(r, relids_from(c.current), relids_from(c.current_and_outer)), c.movable)
			<< c.what;
	}

	/* Into a base relation's scan: not when a relation of the clause references it laterally. */
	RelOptInfo *rel = test_rel(1);
	RestrictInfo *r = wrap(eq(col(1, 1), col(2, 1)));

	// Relation 1 appears in the clause and can take it, with relation 2 supplied from outside.
	// Relation 3 does not appear in it at all.
	EXPECT_TRUE(join_clause_is_movable_to(r, rel));
	EXPECT_FALSE(join_clause_is_movable_to(r, test_rel(3)));
	// Relation 2 now needs values from relation 1. Moving the clause into relation 1's scan would
	// make relation 1 wait for relation 2 as well, and neither could go first.
	rel->lateral_referencers = relids_of({2});
	EXPECT_FALSE(join_clause_is_movable_to(r, rel));
	// Cleared so that the refusal below can come only from the nullable set.
	rel->lateral_referencers = nullptr;
	r->nullable_relids = relids_of({1});
	EXPECT_FALSE(join_clause_is_movable_to(r, rel));
}

// Follows placeholders from creation through registration to a join's target list. Creating one
// only assigns an identifier; find_placeholder_info records where it can be computed, and the
// needed sets then decide which joins carry it.
TEST_F(RestrictionTest, PlaceholdersWhereComputedAndCarried)
{
	PlannerGlobal *glob = makeNode(PlannerGlobal);
	PlannerInfo *root = makeNode(PlannerInfo);
	PlannerInfo *sub = makeNode(PlannerInfo);

	// Both roots share one PlannerGlobal, and the identifiers are counted there. That is why the
	// one made through sub gets 2, between 1 and 3 from root.
	root->glob = glob;
	sub->glob = glob;

	/* Identifiers continue across the levels of one planning run. */
	PlaceHolderVar *constant = make_placeholder_expr(root, reinterpret_cast<Expr *>(int4const(7)),
													 relids_of({2, 3}));
	PlaceHolderVar *below = make_placeholder_expr(sub, reinterpret_cast<Expr *>(col(1, 1)), relids_of({1}));
	PlaceHolderVar *mixed = make_placeholder_expr(
		root, reinterpret_cast<Expr *>(funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), col(3, 1)})),
		relids_of({1, 2}));

	EXPECT_EQ(constant->phid, 1u);
	EXPECT_EQ(below->phid, 2u);
	EXPECT_EQ(mixed->phid, 3u);
	EXPECT_EQ(constant->phlevelsup, 0u);

	/* A constant expression is computed at its syntactic place. */
	PlaceHolderInfo *ci = find_placeholder_info(root, constant, true);

	// The expression has no column that could narrow the place down, so the whole scope {2, 3} is
	// used.
	EXPECT_EQ(vq_test_members(ci->ph_eval_at), (std::vector<int>{2, 3}));
	EXPECT_EQ(ci->ph_lateral, nullptr);
	EXPECT_EQ(ci->ph_width, 4);
	EXPECT_NE(ci->ph_var, constant);	/* a copy */
	// The second lookup may not create anything, so getting the same entry back shows that the
	// first one registered it.
	EXPECT_EQ(find_placeholder_info(root, constant, false), ci);

	/* Columns from outside the scope are lateral references. */
	PlaceHolderInfo *mi = find_placeholder_info(root, mixed, true);

	// The expression uses relations 1 and 3, and the scope is {1, 2}. The part inside the scope,
	// {1}, is where it is computed; the rest, {3}, has to be supplied from outside.
	EXPECT_EQ(vq_test_members(mi->ph_eval_at), (std::vector<int>{1}));
	EXPECT_EQ(vq_test_members(mi->ph_lateral), (std::vector<int>{3}));

	/* A placeholder nested inside another is registered with it. */
	PlaceHolderVar *outer = make_placeholder_expr(
		root, reinterpret_cast<Expr *>(funccall(kInt4Pl_fn, type_oid::int4, {below, int4const(1)})),
		relids_of({1, 2}));

	PlaceHolderInfo *oi = find_placeholder_info(root, outer, true);

	// Registering outer also registers the placeholder inside its expression, so the list holds
	// constant, mixed, outer and below.
	EXPECT_EQ(length(root->placeholder_list), 4);
	EXPECT_NE(find_placeholder_info(root, below, false), nullptr);

	PlaceHolderVar *late = make_placeholder_expr(root, reinterpret_cast<Expr *>(int4const(1)), relids_of({1}));
	// This placeholder has an identifier but no entry. With creation forbidden the lookup must
	// fail, since the evaluation levels worked out earlier would not cover it.
	CaughtError e = fails([&] { find_placeholder_info(root, late, false); });

	EXPECT_EQ(e.message, "too late to create a new PlaceHolderInfo");

	/* A join carries a placeholder it can compute and that is needed above it. */
	RelOptInfo *join12 = test_rel(1);

	// Turns a base relation into the join of 1 and 2; only the fields that the carrying decision
	// depends on are changed.
	join12->reloptkind = RELOPT_JOINREL;
	join12->relids = relids_of({1, 2});
	mi->ph_needed = relids_of({0});	/* by the final target list */
	oi->ph_needed = relids_of({2});	/* only inside the join */
	ci->ph_needed = relids_of({0});	/* computable only with relation 3 */
	// Of the three with a needed set, mixed is computed at {1} and needed at 0, outside the join,
	// so it is carried. The outer one is needed only by relation 2, inside the join, and the
	// constant one needs {2, 3}, which the join does not contain.
	add_placeholders_to_joinrel(root, join12);
	ASSERT_EQ(length(join12->reltargetlist), 1);
	EXPECT_EQ(lfirst(list_head(join12->reltargetlist)), mi->ph_var);
	EXPECT_EQ(join12->width, mi->ph_width);
}

// If the nullable side of an outer join is inside a placeholder's scope together with the rest of
// that join, the value must be computed above the join. Computed lower, it could miss the nulls
// that the join introduces.
TEST_F(RestrictionTest, OuterJoinsRaiseWherePlaceholdersAreComputed)
{
	PlannerInfo *root = makeNode(PlannerInfo);

	root->glob = makeNode(PlannerGlobal);

	/* A placeholder of relation 3 inside a scope that holds the left join of 1 to 3. */
	PlaceHolderVar *wide = make_placeholder_expr(root, reinterpret_cast<Expr *>(col(3, 1)),
												 relids_of({1, 2, 3}));
	PlaceHolderVar *narrow = make_placeholder_expr(root, reinterpret_cast<Expr *>(col(3, 1)), relids_of({3}));
	// Both are registered first, because the update below adjusts existing entries. At this point
	// relation 3 alone would be enough to compute either.
	PlaceHolderInfo *wi = find_placeholder_info(root, wide, true);
	PlaceHolderInfo *ni = find_placeholder_info(root, narrow, true);
	SpecialJoinInfo *left13 = makeNode(SpecialJoinInfo);

	left13->jointype = JOIN_LEFT;
	left13->min_lefthand = left13->syn_lefthand = relids_of({1});
	left13->min_righthand = left13->syn_righthand = relids_of({3});
	root->join_info_list = list_of({left13});

	// The join covers {1, 3}. That fits in the wide scope {1, 2, 3}, so its level rises from {3}
	// to {1, 3}; it does not fit in the narrow scope {3}, which stays as it was.
	update_placeholder_eval_levels(root, left13);
	EXPECT_EQ(vq_test_members(wi->ph_eval_at), (std::vector<int>{1, 3}));
	EXPECT_EQ(vq_test_members(ni->ph_eval_at), (std::vector<int>{3}));	/* the join is outside its scope */
}
