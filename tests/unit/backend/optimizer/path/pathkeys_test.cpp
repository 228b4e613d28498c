/*
 * pathkeys_test.cpp
 *	  Sort orders over hand-built query levels: path keys of sort clauses
 *	  (redundant keys dropped), of index scans in both directions, their
 *	  comparison, the cheapest path for an order, merge-join orders, and the
 *	  truncation of keys that help nobody.
 */
#include "eclass_support.h"
#include "nodes/nodetags.h"
#include "utils/lsyscache_ops.h"

namespace
{

class PathKeysTest : public EquivClassTest
{
protected:
	Oid			btree_family = InvalidOid;
	List	   *tlist = NIL;

	void		SetUp() override
	{
		EquivClassTest::SetUp();
		Oid			opcintype;
		int16		strategy;

		ASSERT_TRUE(get_ordering_op_properties(kInt4Lt, &btree_family, &opcintype, &strategy));
	}

	/* Target entry resno over expr with sort reference resno. */
	SortGroupClause *sort_on(void *expr, bool descending = false, bool nulls_first = false)
	{
		const int16 resno = static_cast<int16>(length(tlist) + 1);
		TargetEntry *tle = makeTargetEntry(static_cast<Expr *>(expr), resno, nullptr, false);

		tle->ressortgroupref = static_cast<uint32>(resno);
		tlist = lappend(tlist, tle);
		SortGroupClause *sgc = makeNode(SortGroupClause);

		sgc->tleSortGroupRef = static_cast<uint32>(resno);
		sgc->eqop = kInt4Eq;
		sgc->sortop = descending ? kInt4Gt : kInt4Lt;
		sgc->nulls_first = nulls_first;
		return sgc;
	}

	PathKey    *key_of(void *expr, int32 strategy = 1, bool nulls_first = false)
	{
		return make_pathkey_from_sortinfo(root, static_cast<Expr *>(expr), nullptr, btree_family, type_oid::int4,
										  InvalidOid, strategy == 5, nulls_first, 0, nullptr, true);
	}
};

}								/* namespace */

TEST_F(PathKeysTest, SortClausesDropRedundantKeys)
{
	make_root(2);

	/* ORDER BY a, a: one key */
	List	   *clauses = list_of({sort_on(col(1, 1)), sort_on(col(1, 1))});
	List	   *keys = make_pathkeys_for_sortclauses(root, clauses, tlist);

	ASSERT_EQ(length(keys), 1);
	PathKey    *a_key = static_cast<PathKey *>(lfirst(list_head(keys)));

	EXPECT_EQ(a_key->pk_strategy, 1);
	EXPECT_EQ(a_key->pk_opfamily, btree_family);
	EXPECT_EQ(a_key, key_of(col(1, 1)));	/* canonical: the same object */

	/* DESC NULLS FIRST is another key of the same class */
	PathKey    *desc = key_of(col(1, 1), 5, true);

	EXPECT_NE(desc, a_key);
	EXPECT_EQ(desc->pk_eclass, a_key->pk_eclass);
	EXPECT_EQ(desc->pk_strategy, 5);

	/* the key's class is the one the column's later lookups find */
	EXPECT_EQ(class_of(col(1, 1)), a_key->pk_eclass);
}

TEST_F(PathKeysTest, ConstantClassesAndOuterJoins)
{
	make_root(2);

	/* WHERE a = 5 ORDER BY a, b: only b */
	ASSERT_TRUE(equate(col(1, 1), int4const(5)));
	List	   *clauses = list_of({sort_on(col(1, 1)), sort_on(col(1, 2))});
	List	   *keys = make_pathkeys_for_sortclauses(root, clauses, tlist);

	ASSERT_EQ(length(keys), 1);
	EXPECT_EQ(static_cast<PathKey *>(lfirst(list_head(keys)))->pk_eclass, class_of(col(1, 2)));

	/* x = 5 below an outer join: the key on x stays */
	tlist = NIL;
	ASSERT_TRUE(equate(col(2, 1), int4const(5), true));
	clauses = list_of({sort_on(col(2, 1))});
	keys = make_pathkeys_for_sortclauses(root, clauses, tlist);
	ASSERT_EQ(length(keys), 1);
	EXPECT_TRUE(static_cast<PathKey *>(lfirst(list_head(keys)))->pk_eclass->ec_below_outer_join);
}

TEST_F(PathKeysTest, IndexPathKeys)
{
	make_root(1);
	IndexOptInfo *index = makeNode(IndexOptInfo);
	const int	ncolumns = 3;

	index->ncolumns = ncolumns;
	index->owner_rel = rel(1);
	index->sort_opfamilies = palloc_array<Oid>(ncolumns);
	index->key_input_types = palloc_array<Oid>(ncolumns);
	index->key_collations = palloc_array<Oid>(ncolumns);
	index->sort_descending = palloc0_array<bool>(ncolumns);
	index->sort_nulls_first = palloc0_array<bool>(ncolumns);
	for (int i = 0; i < ncolumns; i++)
	{
		index->sort_opfamilies[i] = btree_family;
		index->key_input_types[i] = type_oid::int4;
		index->key_collations[i] = InvalidOid;
		index->indextlist = lappend(index->indextlist,
									makeTargetEntry(reinterpret_cast<Expr *>(col(1, static_cast<int16>(i + 1))),
													static_cast<int16>(i + 1), nullptr, false));
	}
	index->sort_descending[0] = true;

	/* no class names any column: no order is of interest */
	EXPECT_EQ(build_index_pathkeys(root, index, 1), NIL);

	/* only a and c appear in the query: the order stops after a */
	PathKey    *a_desc = key_of(col(1, 1), 5, false);
	PathKey    *a_asc_nulls_first = key_of(col(1, 1), 1, true);

	key_of(col(1, 3));
	List	   *forward = build_index_pathkeys(root, index, 1);
	List	   *backward = build_index_pathkeys(root, index, -1);

	ASSERT_EQ(length(forward), 1);
	EXPECT_EQ(lfirst(list_head(forward)), a_desc);
	/* a backward scan of a descending nulls-last column: ascending, nulls first */
	ASSERT_EQ(length(backward), 1);
	EXPECT_EQ(lfirst(list_head(backward)), a_asc_nulls_first);

	/* an index without sort families has no order */
	index->sort_opfamilies = nullptr;
	EXPECT_EQ(build_index_pathkeys(root, index, 1), NIL);
}

TEST_F(PathKeysTest, CompareAndCheapest)
{
	make_root(1);
	PathKey    *k1 = test_pathkey();
	PathKey    *k2 = test_pathkey();
	List	   *one = list_of({k1});
	List	   *two = list_of({k1, k2});
	const struct
	{
		const char *name;
		List	   *keys1;
		List	   *keys2;
		PathKeysComparison expected;
		bool		contained;
	}			cases[] = {
		{"both empty", NIL, NIL, PATHKEYS_EQUAL, true},
		{"empty and non-empty", NIL, one, PATHKEYS_BETTER2, true},
		{"list and its prefix", two, one, PATHKEYS_BETTER1, false},
		{"equal copies", two, list_copy(two), PATHKEYS_EQUAL, true},
		{"different first key", list_of({k2}), two, PATHKEYS_DIFFERENT, false},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(compare_pathkeys(c.keys1, c.keys2), c.expected) << c.name;
		EXPECT_EQ(pathkeys_contained_in(c.keys1, c.keys2), c.contained) << c.name;
	}

	/* equal costs keep the path met first; an unordered or too parameterised path never matches */
	Path	   *unordered = test_path(rel(1), 0, 5, 100);
	Path	   *first = test_path(rel(1), 0, 10, 100, two);
	Path	   *tie = test_path(rel(1), 0, 10, 100, two);
	Path	   *param = test_path(rel(1), 0, 1, 100, two, relids_of({2}));
	List	   *paths = list_of({unordered, param, first, tie});

	EXPECT_EQ(get_cheapest_path_for_pathkeys(paths, one, nullptr, COST_CRITERION_TOTAL), first);
	EXPECT_EQ(get_cheapest_path_for_pathkeys(paths, one, relids_of({2}), COST_CRITERION_TOTAL), param);
	EXPECT_EQ(get_cheapest_path_for_pathkeys(paths, NIL, nullptr, COST_CRITERION_TOTAL), unordered);
	EXPECT_EQ(get_cheapest_fractional_path_for_pathkeys(paths, one, nullptr, 0.5), first);
	EXPECT_EQ(get_cheapest_path_for_pathkeys(paths, list_of({k2}), nullptr, COST_CRITERION_TOTAL), nullptr);
}

TEST_F(PathKeysTest, MergeJoinOrders)
{
	make_root(2);

	/* join clauses a.x = b.x and a.y = b.y; the query orders by y */
	RestrictInfo *on_x = equality(col(1, 1), col(2, 1));
	RestrictInfo *on_y = equality(col(1, 2), col(2, 2));

	ASSERT_TRUE(process_equivalence(root, on_x, false));
	ASSERT_TRUE(process_equivalence(root, on_y, false));
	on_x->outer_is_left = true;
	on_y->outer_is_left = true;
	PathKey    *y_key = key_of(col(1, 2));
	PathKey    *x_key = key_of(col(1, 1));

	root->query_pathkeys = list_of({y_key});

	RelOptInfo *joinrel = makeNode(RelOptInfo);

	joinrel->reloptkind = RELOPT_JOINREL;
	joinrel->relids = relids_of({1, 2});
	List	   *clauses = list_of({on_x, on_y});
	List	   *outer_keys = select_outer_pathkeys_for_merge(root, clauses, joinrel);

	ASSERT_EQ(length(outer_keys), 2);
	EXPECT_EQ(list_nth(outer_keys, 0), y_key);
	EXPECT_EQ(list_nth(outer_keys, 1), x_key);

	/* the usable clauses follow the key order; a key without a clause ends them */
	List	   *merge = find_mergeclauses_for_pathkeys(root, outer_keys, true, clauses);

	ASSERT_EQ(length(merge), 2);
	EXPECT_EQ(list_nth(merge, 0), on_y);
	EXPECT_EQ(list_nth(merge, 1), on_x);
	PathKey    *z_key = key_of(col(1, 3));

	EXPECT_EQ(find_mergeclauses_for_pathkeys(root, list_of({z_key, x_key}), true, clauses), NIL);

	/* both sides of each clause share one class: the inner keys are the outer keys */
	List	   *inner_keys = make_inner_pathkeys_for_merge(root, merge, outer_keys);

	EXPECT_EQ(compare_pathkeys(inner_keys, outer_keys), PATHKEYS_EQUAL);

	CaughtError few = fails([&] { make_inner_pathkeys_for_merge(root, merge, list_of({y_key})); });
	CaughtError mismatch = fails([&] { make_inner_pathkeys_for_merge(root, merge, list_of({x_key, y_key})); });

	EXPECT_EQ(few.message, "too few pathkeys for mergeclauses");
	EXPECT_EQ(mismatch.message, "outer pathkeys do not match mergeclause");
	EXPECT_EQ(mismatch.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST_F(PathKeysTest, UselessKeysAreTruncated)
{
	make_root(2);
	PathKey    *a_key = key_of(col(1, 1));
	PathKey    *b_key = key_of(col(1, 2));
	PathKey    *b_desc = key_of(col(1, 2), 5);
	List	   *keys = list_of({a_key, b_key});

	/* nothing wants an order */
	EXPECT_FALSE(has_useful_pathkeys(root, rel(1)));
	EXPECT_EQ(truncate_useless_pathkeys(root, rel(1), keys), NIL);

	/* the query orders by a: a prefix copy, the input untouched */
	root->query_pathkeys = list_of({a_key});
	EXPECT_TRUE(has_useful_pathkeys(root, rel(1)));
	List	   *cut = truncate_useless_pathkeys(root, rel(1), keys);

	ASSERT_EQ(length(cut), 1);
	EXPECT_NE(cut, keys);
	EXPECT_EQ(length(keys), 2);
	EXPECT_EQ(truncate_useless_pathkeys(root, rel(1), list_of({b_key})), NIL);

	/* the query orders by a, b: the whole list itself */
	root->query_pathkeys = keys;
	EXPECT_EQ(truncate_useless_pathkeys(root, rel(1), keys), keys);

	/* a join clause on b makes an ascending b key useful for merging, a descending one not */
	root->query_pathkeys = NIL;
	RestrictInfo *join = equality(col(1, 2), col(2, 2));

	initialize_mergeclause_eclasses(root, join);
	EXPECT_EQ(join->left_equivalence_class, b_key->pk_eclass);
	rel(1)->joininfo = list_of({join});
	EXPECT_EQ(length(truncate_useless_pathkeys(root, rel(1), list_of({b_key, a_key}))), 1);
	EXPECT_EQ(truncate_useless_pathkeys(root, rel(1), list_of({b_desc})), NIL);

	/* full and right joins deliver no order */
	root->query_pathkeys = keys;
	EXPECT_EQ(build_join_pathkeys(root, rel(1), JOIN_FULL, keys), NIL);
	EXPECT_EQ(build_join_pathkeys(root, rel(1), JOIN_RIGHT, keys), NIL);
	EXPECT_EQ(build_join_pathkeys(root, rel(1), JOIN_LEFT, keys), keys);
}

TEST_F(PathKeysTest, SubqueryOrdersSeenFromOutside)
{
	/* the subquery's level: ORDER BY random() (reference 1), then its column 2 */
	make_root(1);
	Expr	   *random_call = reinterpret_cast<Expr *>(funccall(kRandom_fn, type_oid::int4, {}));
	PathKey    *random_key = make_pathkey_from_sortinfo(root, random_call, nullptr, btree_family, type_oid::int4,
													InvalidOid, false, false, 1, nullptr, true);
	PathKey    *column_key = key_of(col(1, 2));

	ASSERT_TRUE(random_key->pk_eclass->ec_has_volatile);

	/* the outer level: relation 1 is the subquery, whose plan outputs random() and column 2 */
	make_root(1);
	TargetEntry *random_tle = makeTargetEntry(random_call, 1, nullptr, false);
	TargetEntry *column_tle = makeTargetEntry(reinterpret_cast<Expr *>(col(1, 2)), 2, nullptr, false);

	random_tle->ressortgroupref = 1;
	Plan	   *subplan = makeNode(Plan);

	subplan->targetlist = list_of({random_tle, column_tle});
	rel(1)->subplan = subplan;
	rel(1)->rtekind = RTE_SUBQUERY;
	List	   *sub_keys = list_of({random_key, column_key});

	/* no outer class names the output columns: no order is visible */
	EXPECT_EQ(convert_subquery_pathkeys(root, rel(1), sub_keys), NIL);

	/* once the outer query sorts on both output columns, both keys carry over, in order */
	PathKey    *outer_random = key_of(col(1, 1));
	PathKey    *outer_column = key_of(col(1, 2));
	List	   *outer_keys = convert_subquery_pathkeys(root, rel(1), sub_keys);

	ASSERT_EQ(length(outer_keys), 2);
	EXPECT_EQ(list_nth(outer_keys, 0), outer_random);
	EXPECT_EQ(list_nth(outer_keys, 1), outer_column);

	/* the random() order reaches outward only through its sort-reference column */
	random_tle->resjunk = true;
	EXPECT_EQ(convert_subquery_pathkeys(root, rel(1), sub_keys), NIL);
	random_tle->resjunk = false;
	CaughtError e = fails([&] {
		random_key->pk_eclass->ec_sortref = 0;
		convert_subquery_pathkeys(root, rel(1), sub_keys);
	});

	EXPECT_EQ(e.message, "volatile EquivalenceClass has no sortref");
}
