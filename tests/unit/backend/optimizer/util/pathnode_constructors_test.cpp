/*
 * pathnode_constructors_test.cpp
 *	  Path constructors: appends and merge appends, the result and
 *	  material paths, the required-outer sets of joins, the clauses a
 *	  nested loop leaves to its parameterised inner side, re-parameterising
 *	  a path, and the unique-ified inner side of a semi join (when it is
 *	  refused, when the input is distinct already, which method it uses).
 */
#include "planner_support.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/restrictinfo.h"
#include "utils/guc.h"

namespace
{

Expr *
eq(void *left, void *right)
{
	return make_opclause(kInt4Eq, type_oid::bool_, false, static_cast<Expr *>(left),
						 static_cast<Expr *>(right), InvalidOid, InvalidOid);
}

class PathConstructorTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		saved_hashagg_ = enable_hashagg;
	}

	void TearDown() override
	{
		enable_hashagg = saved_hashagg_;
		ClauseTest::TearDown();
	}

	/* A planner info whose range table has a subquery entry at index 2 over query. */
	PlannerInfo *planner_with_subquery(Query *query)
	{
		PlannerInfo *root = makeNode(PlannerInfo);
		RangeTblEntry *outer = makeNode(RangeTblEntry);
		RangeTblEntry *sub = makeNode(RangeTblEntry);

		outer->rtekind = RTE_VALUES;
		sub->rtekind = RTE_SUBQUERY;
		sub->subquery = query;
		root->parse = makeNode(Query);
		root->parse->rtable = list_of({outer, sub});
		root->glob = makeNode(PlannerGlobal);
		root->planner_context = CurrentMemoryContext;
		setup_simple_rel_arrays(root);
		return root;
	}

	/* The semi join of relation 1 with relation 2 on the given clauses. */
	SpecialJoinInfo *semi_join(List *join_quals)
	{
		SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);

		sjinfo->jointype = JOIN_SEMI;
		sjinfo->min_lefthand = sjinfo->syn_lefthand = relids_of({1});
		sjinfo->min_righthand = sjinfo->syn_righthand = relids_of({2});
		sjinfo->join_quals = join_quals;
		return sjinfo;
	}

	RelOptInfo *subquery_rel()
	{
		RelOptInfo *rel = test_rel(2);

		rel->rtekind = RTE_SUBQUERY;
		rel->rows = 100;
		rel->width = 4;
		return rel;
	}

	bool		saved_hashagg_ = true;
};

/* SELECT DISTINCT c FROM ...: one int4 output column, distinct by =. */
Query *
distinct_query(bool distinct)
{
	Query	   *q = makeNode(Query);
	TargetEntry *tle = makeTargetEntry(reinterpret_cast<Expr *>(col(1, 1)), 1, nullptr, false);

	tle->ressortgroupref = 1;
	q->targetList = list_of({tle});
	if (distinct)
	{
		SortGroupClause *sgc = makeNode(SortGroupClause);

		sgc->tleSortGroupRef = 1;
		sgc->eqop = kInt4Eq;
		sgc->sortop = kInt4Lt;
		sgc->hashable = true;
		q->distinctClause = list_of({sgc});
	}
	return q;
}

}							/* namespace */

TEST_F(PathConstructorTest, AppendsAndSimplePaths)
{
	RelOptInfo *rel = test_rel(1);

	/* An append of nothing is the proven-empty path: no rows, no cost. */
	AppendPath *empty = create_append_path(rel, NIL, nullptr);

	EXPECT_EQ(empty->pathtype, T_Append);
	EXPECT_EQ(empty->rows, 0);
	EXPECT_EQ(empty->startup_cost, 0);
	EXPECT_EQ(empty->total_cost, 0);
	EXPECT_EQ(empty->parameterization, nullptr);

	/* The append itself is free: first start-up, summed totals and rows. */
	AppendPath *two = create_append_path(rel, list_of({test_path(rel, 3, 10, 5), test_path(rel, 1, 20, 7)}),
										 nullptr);

	EXPECT_EQ(two->rows, 12);
	EXPECT_EQ(two->startup_cost, 3);
	EXPECT_EQ(two->total_cost, 30);

	/* A parameterised append gets a record with no clauses and no rows of its own. */
	AppendPath *param = create_append_path(rel, NIL, relids_of({4}));

	ASSERT_NE(param->parameterization, nullptr);
	EXPECT_EQ(vq_test_members(param->parameterization->ppi_req_outer), (std::vector<int>{4}));
	EXPECT_EQ(param->parameterization->ppi_rows, 0);
	EXPECT_EQ(param->parameterization->ppi_clauses, NIL);
	EXPECT_EQ(create_append_path(rel, NIL, relids_of({4}))->parameterization, param->parameterization);

	ResultPath *result = create_result_path(NIL);

	EXPECT_EQ(result->pathtype, T_Result);
	EXPECT_EQ(result->parent_rel, nullptr);
	EXPECT_EQ(result->rows, 1);
	EXPECT_EQ(result->startup_cost, 0);
	EXPECT_EQ(result->total_cost, cpu_tuple_cost);

	List	   *keys = list_of({test_pathkey()});
	Path	   *sorted = test_path(rel, 0, 10, 5, keys, relids_of({3}));
	MaterialPath *mat = create_material_path(rel, sorted);

	EXPECT_EQ(mat->pathtype, T_Material);
	EXPECT_EQ(mat->subpath, sorted);
	EXPECT_EQ(mat->pathkeys, keys);
	EXPECT_EQ(mat->parameterization, sorted->parameterization);
}

TEST_F(PathConstructorTest, MergeAppendBoundsItsSortsOnlyForTheWholeQueryLevel)
{
	PlannerInfo *root = makeNode(PlannerInfo);
	RelOptInfo *rel = test_rel(1);
	List	   *keys = list_of({test_pathkey()});

	root->limit_tuples = 10;
	root->all_baserels = relids_of({1});

	MergeAppendPath *whole = create_merge_append_path(root, rel, list_of({test_path(rel, 0, 10, 5, keys),
																		  test_path(rel, 0, 10, 6)}),
													  keys, nullptr);

	EXPECT_EQ(whole->pathtype, T_MergeAppend);
	EXPECT_EQ(whole->limit_tuples, 10);
	EXPECT_EQ(whole->rows, 11);
	EXPECT_EQ(whole->pathkeys, keys);

	root->all_baserels = relids_of({1, 2});
	EXPECT_EQ(create_merge_append_path(root, rel, NIL, keys, nullptr)->limit_tuples, -1);
}

TEST_F(PathConstructorTest, RequiredOuterSetsOfJoins)
{
	RelOptInfo *r1 = test_rel(1);
	RelOptInfo *r2 = test_rel(2);
	const struct
	{
		const char *what;
		std::vector<int> outer_needs, inner_needs;
		std::vector<int> nestloop, other;
	}			cases[] = {
		{"neither parameterised", {}, {}, {}, {}},
		{"the outer side needs 3", {3}, {}, {3}, {3}},
		{"the inner side needs the outer relation", {}, {1}, {}, {1}},
		{"the inner side needs the outer relation and 4", {3}, {1, 4}, {3, 4}, {1, 3, 4}},
	};

	for (const auto &c : cases)
	{
		Path	   *outer = test_path(r1, 0, 1, 1, NIL, relids_from(c.outer_needs));
		Path	   *inner = test_path(r2, 0, 1, 1, NIL, relids_from(c.inner_needs));
		Relids		nl = calc_nestloop_required_outer(outer, inner);

		EXPECT_EQ(vq_test_members(nl), c.nestloop) << c.what;
		EXPECT_EQ(nl == nullptr, c.nestloop.empty()) << c.what;	/* empty is none */
		EXPECT_EQ(vq_test_members(calc_non_nestloop_required_outer(outer, inner)), c.other) << c.what;
	}
}

TEST_F(PathConstructorTest, NestedLoopLeavesInnerEnforcedClausesToTheInnerPath)
{
	PlannerInfo *root = makeNode(PlannerInfo);
	RelOptInfo *r1 = test_rel(1);
	RelOptInfo *r2 = test_rel(2);
	RelOptInfo *join = test_rel(1);

	join->reloptkind = RELOPT_JOINREL;
	join->relids = relids_of({1, 2});
	join->relid = 0;

	RestrictInfo *by_index = make_restrictinfo(eq(col(1, 1), col(2, 1)), true, false, false, nullptr, nullptr,
											   nullptr);
	/* An outer join's clause whose inner side may be nulled cannot move into that side. */
	RestrictInfo *filter = make_restrictinfo(eq(col(1, 2), col(2, 2)), false, false, false, nullptr,
											 relids_of({1}), relids_of({2}));
	List	   *clauses = list_of({by_index, filter});
	JoinCostScratch scratch = {};
	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);

	sjinfo->jointype = JOIN_INNER;

	/* An inner path parameterised by the outer relation enforces the movable clause itself. */
	NestPath   *param = create_nestloop_path(root, join, JOIN_INNER, &scratch, sjinfo, nullptr,
											 test_path(r1, 0, 1, 1), test_path(r2, 0, 1, 1, NIL, relids_of({1})),
											 clauses, NIL, nullptr);

	EXPECT_EQ(param->pathtype, T_NestLoop);
	ASSERT_EQ(length(param->joinrestrictinfo), 1);
	EXPECT_EQ(lfirst(list_head(param->joinrestrictinfo)), filter);
	EXPECT_EQ(length(clauses), 2);	/* the caller's list is left alone */

	NestPath   *plain = create_nestloop_path(root, join, JOIN_INNER, &scratch, sjinfo, nullptr,
											 test_path(r1, 0, 1, 1), test_path(r2, 0, 1, 1), clauses, NIL,
											 nullptr);

	EXPECT_EQ(plain->joinrestrictinfo, clauses);
	EXPECT_EQ(plain->jointype, JOIN_INNER);
	EXPECT_EQ(plain->parameterization, nullptr);

	HashPath   *hash = create_hashjoin_path(root, join, JOIN_INNER, &scratch, sjinfo, nullptr,
											test_path(r1, 0, 1, 1, list_of({test_pathkey()})),
											test_path(r2, 0, 1, 1), clauses, nullptr, NIL);

	EXPECT_EQ(hash->pathtype, T_HashJoin);
	EXPECT_EQ(hash->pathkeys, NIL);	/* a hash join delivers no order */
}

TEST_F(PathConstructorTest, ReparameterisingAPath)
{
	PlannerInfo *root = makeNode(PlannerInfo);
	root->planner_context = CurrentMemoryContext;
	RelOptInfo *rel = test_rel(1);
	Path	   *seq = create_seqscan_path(root, rel, relids_of({2}));

	ASSERT_NE(seq->parameterization, nullptr);

	/* A parameterisation can only grow. */
	EXPECT_EQ(reparameterize_path(root, seq, relids_of({3}), 1), nullptr);

	Path	   *grown = reparameterize_path(root, seq, relids_of({2, 3}), 1);

	ASSERT_NE(grown, nullptr);
	EXPECT_NE(grown, seq);
	EXPECT_EQ(grown->pathtype, T_SeqScan);
	EXPECT_EQ(vq_test_members(grown->parameterization->ppi_req_outer), (std::vector<int>{2, 3}));

	MergeAppendPath *merge = create_merge_append_path(root, rel, NIL, NIL, nullptr);

	EXPECT_EQ(reparameterize_path(root, merge, relids_of({2}), 1), nullptr);
	Path	   *nestloop = test_path(rel, 0, 1, 1);

	nestloop->pathtype = T_NestLoop;
	EXPECT_EQ(reparameterize_path(root, nestloop, relids_of({2}), 1), nullptr);
}

TEST_F(PathConstructorTest, UniqueInnerSidesOfSemiJoins)
{
	/* The inner side of an IN over a DISTINCT subquery is distinct already: nothing to do. */
	{
		PlannerInfo *root = planner_with_subquery(distinct_query(true));
		RelOptInfo *rel = subquery_rel();
		List	   *keys = list_of({test_pathkey()});
		Path	   *sub = test_path(rel, 2, 50, 100, keys);
		SpecialJoinInfo *sjinfo = semi_join(list_of({eq(col(1, 1), col(2, 1))}));
		UniquePath *u = create_unique_path(root, rel, sub, sjinfo);

		ASSERT_NE(u, nullptr);
		EXPECT_EQ(u->umethod, UNIQUE_PATH_NOOP);
		EXPECT_EQ(u->rows, 100);
		EXPECT_EQ(u->startup_cost, 2);
		EXPECT_EQ(u->total_cost, 50);
		EXPECT_EQ(u->pathkeys, keys);
		ASSERT_EQ(length(u->uniq_exprs), 1);
		EXPECT_EQ(reinterpret_cast<Var *>(lfirst(list_head(u->uniq_exprs)))->varno, 2u);
		ASSERT_EQ(length(u->in_operators), 1);
		EXPECT_EQ(lfirst_oid(list_head(u->in_operators)), kInt4Eq);
		EXPECT_EQ(rel->cheapest_unique_path, u);
		EXPECT_EQ(create_unique_path(root, rel, sub, sjinfo), u);	/* cached */
	}

	/* Inner = outer is turned round; without DISTINCT the rows are made unique. */
	{
		PlannerInfo *root = planner_with_subquery(distinct_query(false));
		RelOptInfo *rel = subquery_rel();

		/* A plain relation here: no index proves it unique. */
		rel->rtekind = RTE_RELATION;
		root->range_entry_array[2]->rtekind = RTE_RELATION;
		root->base_rel_array[2] = rel;

		Path	   *sub = test_path(rel, 2, 50, 100);
		SpecialJoinInfo *sjinfo = semi_join(list_of({eq(col(2, 1), col(1, 1)), eq(col(2, 2), int4const(3))}));

		enable_hashagg = false;
		UniquePath *u = create_unique_path(root, rel, sub, sjinfo);

		ASSERT_NE(u, nullptr);
		EXPECT_EQ(u->umethod, UNIQUE_PATH_SORT);	/* hashing is switched off */
		EXPECT_EQ(length(u->uniq_exprs), 1);	/* the clause of the inner side only does not count */
		EXPECT_EQ(reinterpret_cast<Var *>(lfirst(list_head(u->uniq_exprs)))->varattno, 1);
		EXPECT_EQ(u->pathkeys, NIL);
		EXPECT_EQ(u->subpath, sub);
	}

	/* Refusals: each clears the special join's clauses, so the next call answers at once. */
	const struct
	{
		const char *what;
		List	   *join_quals;
	}			refused[] = {
		{"a volatile inner expression",
		 list_of({eq(col(1, 1), funccall(kInt4Pl_fn, type_oid::int4,
										 {col(2, 1), funccall(kRandom_fn, type_oid::int4, {})}))})},
		{"both sides mention the inner relation",
		 list_of({eq(funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), col(2, 2)}), col(2, 1))})},
		{"a clause that is no operator clause mixing both sides",
		 list_of({funccall(kInt4Lt_fn, type_oid::bool_, {col(1, 1), col(2, 1)})})},
		{"only clauses of one side", list_of({eq(col(2, 1), int4const(1))})},
	};

	for (const auto &c : refused)
	{
		PlannerInfo *root = planner_with_subquery(distinct_query(true));
		RelOptInfo *rel = subquery_rel();
		SpecialJoinInfo *sjinfo = semi_join(c.join_quals);

		EXPECT_EQ(create_unique_path(root, rel, test_path(rel, 0, 1, 100), sjinfo), nullptr) << c.what;
		EXPECT_EQ(sjinfo->join_quals, NIL) << c.what;
		EXPECT_EQ(rel->cheapest_unique_path, nullptr) << c.what;
	}
}
