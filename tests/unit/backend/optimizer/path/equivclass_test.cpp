/*
 * equivclass_test.cpp
 *	  Equivalence classes over hand-built query levels: which equalities are
 *	  absorbed, merging (and its refusal once path keys are canonical), the
 *	  restriction clauses derived from constants, the one join clause a
 *	  class checks at a join, the members joins put out, constants pushed
 *	  through a LEFT JOIN, and the classes of volatile sort expressions.
 */
#include "eclass_support.h"
#include "nodes/nodetags.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "utils/lsyscache_ops.h"

#include <vector>

TEST_F(EquivClassTest, WhichEqualitiesAreAbsorbed)
{
	make_root(2);

	/* x = x is false for nulls: it stays an ordinary clause */
	EXPECT_FALSE(equate(col(1, 1), col(1, 1)));
	EXPECT_EQ(root->eq_classes, NIL);

	/* below an outer join an operand with a non-strict function is refused */
	Node	   *nonstrict = funccall(kInt4Sum_fn, type_oid::int4, {col(1, 2), int4const(1)});

	EXPECT_FALSE(equate(nonstrict, col(2, 1), true));
	EXPECT_TRUE(equate(nonstrict, col(2, 1), false));

	ASSERT_EQ(length(root->eq_classes), 1);
	EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(list_head(root->eq_classes)));

	EXPECT_EQ(length(ec->ec_members), 2);
	EXPECT_TRUE(bms_equal(ec->ec_relids, relids_of({1, 2})));
	EXPECT_FALSE(ec->ec_has_const);
}

TEST_F(EquivClassTest, ClassesMergeUntilPathKeysAreCanonical)
{
	make_root(4);
	ASSERT_TRUE(equate(col(1, 1), col(2, 1)));
	ASSERT_TRUE(equate(col(3, 1), col(4, 1)));
	ASSERT_EQ(length(root->eq_classes), 2);
	EquivalenceClass *second = static_cast<EquivalenceClass *>(list_nth(root->eq_classes, 1));

	/* b.x = c.x joins the two classes; the second is merged into the first */
	RestrictInfo *bridge = equality(col(2, 1), col(3, 1));

	ASSERT_TRUE(process_equivalence(root, bridge, false));
	ASSERT_EQ(length(root->eq_classes), 1);
	EquivalenceClass *merged = static_cast<EquivalenceClass *>(lfirst(list_head(root->eq_classes)));

	EXPECT_EQ(second->ec_merged_into, merged);
	EXPECT_EQ(second->ec_members, NIL);
	EXPECT_EQ(length(merged->ec_members), 4);
	EXPECT_EQ(length(merged->ec_sources), 3);
	EXPECT_TRUE(bms_equal(merged->ec_relids, relids_of({1, 2, 3, 4})));
	EXPECT_EQ(bridge->left_equivalence_class, merged);
	EXPECT_EQ(bridge->right_equivalence_class, merged);
	EXPECT_TRUE(equal(bridge->left_em->em_expr, col(2, 1)));
	EXPECT_TRUE(equal(bridge->right_em->em_expr, col(3, 1)));
	EXPECT_EQ(class_of(col(4, 1)), merged);

	/* two more classes, then canonical path keys: merging them now must fail */
	ASSERT_TRUE(equate(col(1, 2), col(2, 2)));
	ASSERT_TRUE(equate(col(3, 2), col(4, 2)));
	canonical_pathkey(root, merged, lfirst_oid(list_head(merged->ec_opfamilies)), 1, false);
	CaughtError e = fails([&] { equate(col(2, 2), col(3, 2)); });

	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.message, "too late to merge equivalence classes");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(EquivClassTest, ConstantsGiveRestrictionClauses)
{
	make_root(2);

	/* a.x = b.y AND b.y = 42: a.x = 42 and b.y = 42, no join clause */
	ASSERT_TRUE(equate(col(1, 1), col(2, 1)));
	ASSERT_TRUE(equate(col(2, 1), int4const(42)));
	ASSERT_EQ(length(root->eq_classes), 1);
	EXPECT_TRUE(static_cast<EquivalenceClass *>(lfirst(list_head(root->eq_classes)))->ec_has_const);

	generate_base_implied_equalities(root);
	ASSERT_EQ(length(rel(1)->baserestrictinfo), 1);
	ASSERT_EQ(length(rel(2)->baserestrictinfo), 1);
	EXPECT_TRUE(is_equality(static_cast<RestrictInfo *>(lfirst(list_head(rel(1)->baserestrictinfo))),
							col(1, 1), int4const(42)));
	EXPECT_TRUE(is_equality(static_cast<RestrictInfo *>(lfirst(list_head(rel(2)->baserestrictinfo))),
							col(2, 1), int4const(42)));
	EXPECT_EQ(rel(1)->joininfo, NIL);
	EXPECT_EQ(rel(2)->joininfo, NIL);
	EXPECT_EQ(generate_join_implied_equalities(root, relids_of({1, 2}), relids_of({1}), rel(2)), NIL);
}

TEST_F(EquivClassTest, SingleSourceClauseIsKeptAsWritten)
{
	make_root(1);
	RestrictInfo *source = equality(col(1, 1), int4const(42));

	ASSERT_TRUE(process_equivalence(root, source, false));
	generate_base_implied_equalities(root);
	ASSERT_EQ(length(rel(1)->baserestrictinfo), 1);
	EXPECT_EQ(lfirst(list_head(rel(1)->baserestrictinfo)), source);
}

TEST_F(EquivClassTest, OneJoinClausePerClassAtAJoin)
{
	make_root(3);

	/* a.x = b.y, b.y = c.z, a.x = c.z: one class; a join of {a} with {b, c} checks one clause */
	ASSERT_TRUE(equate(col(1, 1), col(2, 1)));
	ASSERT_TRUE(equate(col(2, 1), col(3, 1)));
	ASSERT_TRUE(equate(col(1, 1), col(3, 1)));
	ASSERT_EQ(length(root->eq_classes), 1);
	EquivalenceClass *ec = static_cast<EquivalenceClass *>(lfirst(list_head(root->eq_classes)));

	generate_base_implied_equalities(root);
	for (int relid = 1; relid <= 3; relid++)
	{
		EXPECT_EQ(rel(relid)->baserestrictinfo, NIL) << relid;
		EXPECT_TRUE(rel(relid)->has_eclass_joins) << relid;
		/* every member's column is needed at the class's relations */
		EXPECT_EQ(length(rel(relid)->reltargetlist), 1) << relid;
	}

	RelOptInfo *inner = makeNode(RelOptInfo);

	inner->reloptkind = RELOPT_JOINREL;
	inner->relids = relids_of({2, 3});
	List	   *clauses = generate_join_implied_equalities(root, relids_of({1, 2, 3}), relids_of({1}), inner);

	ASSERT_EQ(length(clauses), 1);
	RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(list_head(clauses)));

	/* the pair of plain columns met first; the clause is kept with the class */
	EXPECT_TRUE(is_equality(rinfo, col(1, 1), col(2, 1)));
	EXPECT_TRUE(list_member_ptr(ec->ec_sources, rinfo) || list_member_ptr(ec->ec_derives, rinfo));

	/* a join of {b} with {c} gets b.y = c.z; asking again returns the same clause */
	List	   *bc = generate_join_implied_equalities(root, relids_of({2, 3}), relids_of({2}), rel(3));

	ASSERT_EQ(length(bc), 1);
	EXPECT_TRUE(is_equality(static_cast<RestrictInfo *>(lfirst(list_head(bc))), col(2, 1), col(3, 1)));
	EXPECT_EQ(lfirst(list_head(generate_join_implied_equalities(root, relids_of({2, 3}), relids_of({2}),
																 rel(3)))),
			  lfirst(list_head(bc)));
	EXPECT_TRUE(have_relevant_eclass_joinclause(root, rel(1), rel(3)));
	EXPECT_TRUE(exprs_known_equal(root, reinterpret_cast<Node *>(col(1, 1)),
								  reinterpret_cast<Node *>(col(3, 1))));
	EXPECT_FALSE(exprs_known_equal(root, reinterpret_cast<Node *>(col(1, 1)),
								   reinterpret_cast<Node *>(col(3, 2))));
}

TEST_F(EquivClassTest, JoinPrefersPlainColumns)
{
	make_root(2);

	/* {a.x + 1, a.y} = b.z: the join of a with b checks a.y = b.z, not the expression */
	Node	   *expr = funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), int4const(1)});

	ASSERT_TRUE(equate(expr, col(2, 1)));
	ASSERT_TRUE(equate(col(1, 2), col(2, 1)));
	generate_base_implied_equalities(root);

	/* the two members of a give one restriction clause expr = a.y */
	ASSERT_EQ(length(rel(1)->baserestrictinfo), 1);
	EXPECT_TRUE(is_equality(static_cast<RestrictInfo *>(lfirst(list_head(rel(1)->baserestrictinfo))), expr,
							col(1, 2)));

	List	   *clauses = generate_join_implied_equalities(root, relids_of({1, 2}), relids_of({1}), rel(2));

	ASSERT_EQ(length(clauses), 1);
	RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(list_head(clauses)));

	EXPECT_TRUE(is_equality(rinfo, col(1, 2), col(2, 1)));
	EXPECT_TRUE(is_redundant_derived_clause(rinfo, clauses));
}

TEST_F(EquivClassTest, ConstantPushedThroughLeftJoin)
{
	make_root(2);

	/* LEFT JOIN b ON a.x = b.y WHERE a.x = 1: b.y = 1 for the scan of b */
	ASSERT_TRUE(equate(col(1, 1), int4const(1)));
	RestrictInfo *outer_clause = equality(col(1, 1), col(2, 1), relids_of({2}));

	root->left_join_clauses = lappend(NIL, outer_clause);
	reconsider_outer_join_clauses(root);
	EXPECT_EQ(root->left_join_clauses, NIL);
	EXPECT_EQ(outer_clause->norm_selec, 2.0);
	EXPECT_EQ(outer_clause->outer_selec, 1.0);
	EXPECT_TRUE(list_member_ptr(rel(1)->joininfo, outer_clause));
	EXPECT_TRUE(list_member_ptr(rel(2)->joininfo, outer_clause));

	/* the constant's class has gained b.y, below an outer join */
	ASSERT_EQ(length(root->eq_classes), 2);
	EquivalenceClass *pushed = static_cast<EquivalenceClass *>(list_nth(root->eq_classes, 1));

	EXPECT_TRUE(pushed->ec_below_outer_join);
	EXPECT_TRUE(pushed->ec_has_const);
	generate_base_implied_equalities(root);
	ASSERT_EQ(length(rel(2)->baserestrictinfo), 1);
	EXPECT_TRUE(is_equality(static_cast<RestrictInfo *>(lfirst(list_head(rel(2)->baserestrictinfo))),
							col(2, 1), int4const(1)));

	/* a constant member of a class below an outer join is never matched again */
	RestrictInfo *again = equality(col(2, 1), int4const(1));

	ASSERT_TRUE(process_equivalence(root, again, true));
	EXPECT_NE(again->right_em, static_cast<EquivalenceMember *>(list_nth(pushed->ec_members, 1)));
	EXPECT_EQ(length(pushed->ec_members), 3);
}

TEST_F(EquivClassTest, SortExpressionClasses)
{
	make_root(1);
	List	   *families = get_mergejoin_opfamilies(kInt4Eq);
	Expr	   *random_call = reinterpret_cast<Expr *>(funccall(kRandom_fn, type_oid::int4, {}));
	auto		sort_class = [&](Expr *expr, uint32 sortref, bool create) {
		return get_eclass_for_sort_expr(root, expr, nullptr, families, type_oid::int4, InvalidOid, sortref,
										nullptr, create);
	};

	/* ORDER BY random() twice with two references: two classes; the same reference finds its own */
	EquivalenceClass *first = sort_class(random_call, 1, true);
	EquivalenceClass *second = sort_class(random_call, 2, true);

	ASSERT_NE(first, nullptr);
	EXPECT_NE(first, second);
	EXPECT_TRUE(first->ec_has_volatile);
	EXPECT_EQ(first->ec_sortref, 1u);
	EXPECT_EQ(sort_class(random_call, 1, false), first);
	EXPECT_EQ(sort_class(random_call, 3, false), nullptr);

	CaughtError e = fails([&] { sort_class(random_call, 0, true); });

	EXPECT_EQ(e.message, "volatile EquivalenceClass has no sortref");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);

	/* a plain column: found without a reference once made, not made when create is off */
	EXPECT_EQ(sort_class(reinterpret_cast<Expr *>(col(1, 1)), 0, false), nullptr);
	EquivalenceClass *column = sort_class(reinterpret_cast<Expr *>(col(1, 1)), 0, true);

	EXPECT_FALSE(column->ec_has_volatile);
	EXPECT_EQ(sort_class(reinterpret_cast<Expr *>(col(1, 1)), 7, false), column);

	/* a set-returning "constant" does not count as one */
	EquivalenceClass *srf = sort_class(
		reinterpret_cast<Expr *>(funccall(kGenerateSeries_fn, type_oid::int4, {int4const(1), int4const(3)}, true)),
		4, true);

	EXPECT_FALSE(srf->ec_has_const);
	EXPECT_FALSE(static_cast<EquivalenceMember *>(lfirst(list_head(srf->ec_members)))->em_is_const);
}

TEST_F(EquivClassTest, CanonicalExpressionTypes)
{
	Var		   *column = col(1, 1);
	const struct
	{
		const char *name;
		Oid			req_type;
		Oid			req_collation;
		bool		relabelled;
		Oid			result_type;
	}			cases[] = {
		{"same type", type_oid::int4, InvalidOid, false, type_oid::int4},
		{"polymorphic input takes the own type", 2283, InvalidOid, false, type_oid::int4},
		{"other type", type_oid::oid, InvalidOid, true, type_oid::oid},
		{"other collation", type_oid::int4, 100, true, type_oid::int4},
	};

	for (const auto &c : cases)
	{
		Expr	   *result = canonicalize_ec_expression(reinterpret_cast<Expr *>(column), c.req_type,
														c.req_collation);

		EXPECT_EQ(IsA(result, RelabelType), c.relabelled) << c.name;
		EXPECT_EQ(exprType(reinterpret_cast<Node *>(result)), c.result_type) << c.name;
		EXPECT_EQ(exprCollation(reinterpret_cast<Node *>(result)), c.req_collation) << c.name;
	}

	/* relabelling a relabelled expression strips the old wrapper */
	Expr	   *once = canonicalize_ec_expression(reinterpret_cast<Expr *>(column), type_oid::oid, InvalidOid);
	Expr	   *twice = canonicalize_ec_expression(once, type_oid::int4, InvalidOid);

	EXPECT_EQ(twice, reinterpret_cast<Expr *>(column));
}

/*
 * The joins of a class of plain columns, one per relation, pair the first
 * member of each side: a join puts out a member's column only while no
 * earlier member lies within it and the class has a relation outside it,
 * or where something else needs the column.  A class with an expression
 * member makes every member needed at every join of its relations.
 */
TEST_F(EquivClassTest, JoinsPutOutTheMembersTheirJoinsPair)
{
	struct Case
	{
		std::vector<int> join;
		std::vector<int> put_out;	/* the relations whose column the join puts out */
	};
	const auto put_out_by = [this](const std::vector<int> &join) {
		RelOptInfo *joinrel = makeNode(RelOptInfo);

		joinrel->reloptkind = RELOPT_JOINREL;
		for (int relid : join)
			joinrel->relids = bms_add_member(joinrel->relids, relid);
		for (int relid : join)
			build_joinrel_tlist(root, joinrel, rel(relid));

		std::vector<int> varnos;
		const ListElement *lc;

		foreach(lc, joinrel->reltargetlist)
			varnos.push_back(static_cast<int>(static_cast<Var *>(lfirst(lc))->varno));
		return varnos;
	};
	const auto with_widths = [this](int nrels) {
		make_root(nrels);
		for (int relid = 1; relid <= nrels; relid++)
			rel(relid)->attr_width_est = palloc0_array<int32>(4);
	};

	/* a.x = b.x, b.x = c.x, c.x = d.x */
	with_widths(4);
	ASSERT_TRUE(equate(col(1, 1), col(2, 1)));
	ASSERT_TRUE(equate(col(2, 1), col(3, 1)));
	ASSERT_TRUE(equate(col(3, 1), col(4, 1)));
	generate_base_implied_equalities(root);
	for (int relid = 1; relid <= 4; relid++)
		EXPECT_EQ(length(rel(relid)->reltargetlist), 1) << relid;
	const Case chain[] = {
		{{1, 2}, {1}}, {{2, 3}, {2}}, {{3, 4}, {3}}, {{1, 3}, {1}}, {{2, 4}, {2}},
		{{2, 3, 4}, {2}}, {{1, 2, 3}, {1}}, {{1, 2, 3, 4}, {}},
	};

	for (const Case &c : chain)
		EXPECT_EQ(put_out_by(c.join), c.put_out) << c.join.size() << " relations from " << c.join[0];

	/* d.x also needed by the final target list: every join holding d puts it out */
	add_vars_to_targetlist(root, lappend(NIL, col(4, 1)), bms_make_singleton(0), false);
	EXPECT_EQ(put_out_by({3, 4}), (std::vector<int>{3, 4}));
	EXPECT_EQ(put_out_by({1, 2, 3, 4}), (std::vector<int>{4}));

	/* a.x + 1 = b.x, b.x = c.x: the joins may compare any member */
	with_widths(3);
	ASSERT_TRUE(equate(funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), int4const(1)}), col(2, 1)));
	ASSERT_TRUE(equate(col(2, 1), col(3, 1)));
	generate_base_implied_equalities(root);
	EXPECT_EQ(put_out_by({2, 3}), (std::vector<int>{2, 3}));
	EXPECT_EQ(put_out_by({1, 3}), (std::vector<int>{1, 3}));
	EXPECT_EQ(put_out_by({1, 2, 3}), (std::vector<int>{}));
}
