/*
 * costsize_join_test.cpp
 *	  Join sizes and costs over hand-built relations and paths: the size of
 *	  each join type (constant clauses make the selectivities exact), the
 *	  semi-join factors, the recursive CTE guess, nested-loop rescans, merge
 *	  joins' materialisation choice, hash joins in one and in several
 *	  batches, and the enable switches.
 */
#include "guc_test_support.h"
#include "vq_test.h"

#include <cmath>
#include <vector>

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "vq_datum.h"

namespace
{

/* A restriction clause that is constantly true or false, as the planner wraps it. */
RestrictInfo *
constant_clause(bool value, bool pushed_down)
{
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = reinterpret_cast<Expr *>(makeBoolConst(value, false));
	rinfo->is_pushed_down = pushed_down;
	rinfo->norm_selec = -1;
	rinfo->outer_selec = -1;
	rinfo->evaluation_cost_startup = -1;
	rinfo->left_hash_bucket_estimate = -1;
	rinfo->right_hash_bucket_estimate = -1;
	return rinfo;
}

RelOptInfo *
relation(int relid, double rows, int width)
{
	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->relids = bms_make_singleton(relid);
	rel->relid = relid;
	rel->rows = rows;
	rel->width = width;
	return rel;
}

Path *
path_of(RelOptInfo *rel, NodeTag pathtype, double startup, double total)
{
	Path	   *path = makeNode(Path);

	path->pathtype = pathtype;
	path->parent_rel = rel;
	path->rows = rel->rows;
	path->startup_cost = startup;
	path->total_cost = total;
	return path;
}

template <typename T>
T *
join_path(NodeTag tag, NodeTag pathtype, JoinType jointype, RelOptInfo *joinrel, Path *outer, Path *inner)
{
	T		   *path = reinterpret_cast<T *>(newNode(sizeof(T), tag));

	path->pathtype = pathtype;
	path->parent_rel = joinrel;
	path->jointype = jointype;
	path->outerjoinpath = outer;
	path->innerjoinpath = inner;
	return path;
}

void
expect_cost(double actual, double expected, const char *what)
{
	EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12 + 1e-12) << what;
}

/* The settings at their defaults, once per process. */
class JoinCostRescanTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }
};

/* The same, putting back the switches and the memory budget a test changes. */
class JoinCostTest : public JoinCostRescanTest
{
protected:
	void TearDown() override
	{
		enable_nestloop = saved_nestloop_;
		enable_mergejoin = saved_mergejoin_;
		enable_hashjoin = saved_hashjoin_;
		enable_material = saved_material_;
		work_mem = saved_work_mem_;
	}

	bool		saved_nestloop_ = enable_nestloop;
	bool		saved_mergejoin_ = enable_mergejoin;
	bool		saved_hashjoin_ = enable_hashjoin;
	bool		saved_material_ = enable_material;
	int			saved_work_mem_ = work_mem;
};

}								/* namespace */

TEST(JoinSizeTest, RowsOfEachJoinType)
{
	const struct
	{
		const char *name;
		JoinType	jointype;
		std::vector<std::pair<bool, bool>> clauses;	/* (value, pushed down) */
		double		expected;
	}			cases[] = {
		{"inner without clauses", JOIN_INNER, {}, 1000},
		{"inner, false", JOIN_INNER, {{false, false}}, 1},
		/* every outer row comes out at least once */
		{"left, false join clause", JOIN_LEFT, {{false, false}}, 100},
		{"left, true join clause", JOIN_LEFT, {{true, false}}, 1000},
		{"left, false pushed-down filter", JOIN_LEFT, {{true, false}, {false, true}}, 1},
		{"full, false join clause", JOIN_FULL, {{false, false}}, 100},
		{"semi, selectivity 0", JOIN_SEMI, {{false, false}}, 1},
		{"semi, every row matches", JOIN_SEMI, {{true, false}}, 100},
		{"anti, no row matches", JOIN_ANTI, {{false, false}}, 100},
		{"anti, every row matches", JOIN_ANTI, {{true, false}}, 1},
		{"anti, false filter", JOIN_ANTI, {{false, false}, {false, true}}, 1},
	};

	for (const auto &c : cases)
	{
		SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
		List	   *clauses = NIL;

		sjinfo->jointype = c.jointype;
		for (const auto &[value, pushed] : c.clauses)
			clauses = lappend(clauses, constant_clause(value, pushed));
		EXPECT_EQ(calc_joinrel_size_estimate(nullptr, 100, 10, sjinfo, clauses), c.expected) << c.name;
	}

	/* A special join never records a right join: the value is refused. */
	SpecialJoinInfo *right = makeNode(SpecialJoinInfo);

	right->jointype = JOIN_RIGHT;
	CaughtError e = catch_error([&] { calc_joinrel_size_estimate(nullptr, 100, 10, right, NIL); });

	EXPECT_EQ(e.message, "unrecognized join type: 3");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
}

TEST(JoinSizeTest, ParameterisedSizesNeverExceedTheRelation)
{
	RelOptInfo *joinrel = relation(3, 50, 8);
	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);

	sjinfo->jointype = JOIN_INNER;
	EXPECT_EQ(get_parameterized_joinrel_size(nullptr, joinrel, 100, 10, sjinfo, NIL), 50);
	EXPECT_EQ(get_parameterized_joinrel_size(nullptr, joinrel, 4, 10, sjinfo, NIL), 40);

	RelOptInfo *rel = relation(1, 7, 4);

	rel->tuples = 100;
	EXPECT_EQ(get_parameterized_baserel_size(nullptr, rel, NIL), 7);
	EXPECT_EQ(get_parameterized_baserel_size(nullptr, rel, lappend(NIL, constant_clause(false, false))), 1);
}

TEST(JoinSizeTest, SemiJoinFactors)
{
	RelOptInfo *outerrel = relation(1, 100, 4);
	RelOptInfo *innerrel = relation(2, 10, 4);
	SpecialJoinInfo *sjinfo = makeNode(SpecialJoinInfo);
	SemiJoinFactors factors;

	/* no match at all: one inner match per matched row, as a floor */
	sjinfo->jointype = JOIN_SEMI;
	compute_semi_anti_join_factors(nullptr, outerrel, innerrel, JOIN_SEMI, sjinfo,
								   lappend(NIL, constant_clause(false, false)), &factors);
	EXPECT_EQ(factors.outer_match_fraction, 0);
	EXPECT_EQ(factors.matches_per_outer, 1);

	/* every pair matches: each outer row meets all 10 inner rows */
	compute_semi_anti_join_factors(nullptr, outerrel, innerrel, JOIN_SEMI, sjinfo,
								   lappend(NIL, constant_clause(true, false)), &factors);
	EXPECT_EQ(factors.outer_match_fraction, 1);
	EXPECT_EQ(factors.matches_per_outer, 10);

	/* an anti join's pushed-down filter does not count as a match condition */
	sjinfo->jointype = JOIN_ANTI;
	compute_semi_anti_join_factors(nullptr, outerrel, innerrel, JOIN_ANTI, sjinfo,
								   lappend(lappend(NIL, constant_clause(true, false)), constant_clause(false, true)),
								   &factors);
	EXPECT_EQ(factors.outer_match_fraction, 1);
}

TEST(JoinSizeTest, RecursiveCteReferenceIsTenTimesItsFirstTerm)
{
	const struct
	{
		bool		self_reference;
		double		expected;
	}			cases[] = {{true, 50}, {false, 5}};

	for (const auto &c : cases)
	{
		PlannerInfo root {};
		RangeTblEntry *rte = makeNode(RangeTblEntry);
		RangeTblEntry *entries[2] = {nullptr, rte};
		RelOptInfo *rel = relation(1, 0, 0);
		Plan	   *cteplan = makeNode(Plan);

		rte->rtekind = RTE_CTE;
		rte->self_reference = c.self_reference;
		root.range_entry_array = entries;
		cteplan->plan_rows = 5;
		set_cte_size_estimates(&root, rel, cteplan);
		EXPECT_EQ(rel->tuples, c.expected) << c.self_reference;
		EXPECT_EQ(rel->rows, c.expected) << c.self_reference;
		EXPECT_EQ(rel->width, 0);
	}
}

TEST_F(JoinCostTest, NestedLoop)
{
	RelOptInfo *outerrel = relation(1, 10, 4);
	RelOptInfo *innerrel = relation(2, 20, 4);
	RelOptInfo *joinrel = relation(3, 200, 8);
	Path	   *outer = path_of(outerrel, T_SeqScan, 1, 11);

	const struct
	{
		const char *name;
		NodeTag		inner_type;
		bool		enabled;
		double		startup;
		double		total;
	}			cases[] = {
		/*
		 * start-up 1 + 0; outer run 10; the inner scan 5 once and again for
		 * each of the 9 other outer rows: 50; 200 rows at 0.01 each: 2
		 */
		{"inner scan", T_SeqScan, true, 1, 1 + 10 + 50 + 2},
		/* a material inner rescans at 0.0025 a row: 5 + 9 * 0.05 */
		{"material inner", T_Material, true, 1, 1 + 10 + 5 + 0.45 + 2},
		{"switched off", T_SeqScan, false, 1e10 + 1, 1e10 + 1 + 10 + 50 + 2},
	};

	for (const auto &c : cases)
	{
		Path	   *inner = path_of(innerrel, c.inner_type, 0, 5);
		NestPath   *path = join_path<NestPath>(T_NestPath, T_NestLoop, JOIN_INNER, joinrel, outer, inner);
		JoinCostScratch workspace {};

		enable_nestloop = c.enabled;
		initial_cost_nestloop(nullptr, &workspace, JOIN_INNER, outer, inner, nullptr, nullptr);
		final_cost_nestloop(nullptr, path, &workspace, nullptr, nullptr);
		expect_cost(path->startup_cost, c.startup, c.name);
		expect_cost(path->total_cost, c.total, c.name);
		EXPECT_EQ(path->rows, 200) << c.name;
	}
}

TEST_F(JoinCostTest, SemiNestedLoopStopsAtTheFirstMatch)
{
	RelOptInfo *outerrel = relation(1, 10, 4);
	RelOptInfo *innerrel = relation(2, 20, 4);
	RelOptInfo *joinrel = relation(3, 5, 8);
	Path	   *outer = path_of(outerrel, T_SeqScan, 0, 10);
	Path	   *inner = path_of(innerrel, T_SeqScan, 0, 4);
	NestPath   *path = join_path<NestPath>(T_NestPath, T_NestLoop, JOIN_SEMI, joinrel, outer, inner);
	SemiJoinFactors factors = {0.5, 3};
	JoinCostScratch workspace {};

	/*
	 * 5 matched outer rows read half the inner side (2 / (3 + 1)) each but
	 * the first, charged whole; the 5 unmatched rows read all of it.
	 * run = 10 + 4 + 4 * 4 * 0.5 + 5 * 4 = 42; rows compared:
	 * 5 * 20 * 0.5 + 5 * 20 = 150, at 0.01 each.
	 */
	initial_cost_nestloop(nullptr, &workspace, JOIN_SEMI, outer, inner, nullptr, &factors);
	EXPECT_EQ(workspace.run, 10);
	final_cost_nestloop(nullptr, path, &workspace, nullptr, &factors);
	expect_cost(path->total_cost, 42 + 1.5, "semi join");
}

TEST_F(JoinCostTest, HashJoinBatches)
{
	RelOptInfo *outerrel = relation(1, 5000, 4);
	Path	   *outer = path_of(outerrel, T_SeqScan, 0, 50);
	List	   *hashclauses = lappend(NIL, constant_clause(true, false));

	work_mem = 64;
	const struct
	{
		const char *name;
		double		inner_rows;
		int			batches;
		double		page_startup;
		double		page_run;
	}			cases[] = {
		/* 1000 rows of 40 bytes fit in 64 kB: one batch, no pages */
		{"one batch", 1000, 1, 0, 0},
		/*
		 * 10000 rows (400000 bytes) need 7 budgets: 8 batches; inner pages
		 * ceil(10000 * 32 / 8192) = 40 written at start-up and read later,
		 * outer pages ceil(5000 * 32 / 8192) = 20 written and read: 40 + 2 * 20
		 */
		{"several batches", 10000, 8, 40, 80},
	};

	for (const auto &c : cases)
	{
		RelOptInfo *innerrel = relation(2, c.inner_rows, 4);
		Path	   *inner = path_of(innerrel, T_SeqScan, 0, 30);
		JoinCostScratch workspace {};

		initial_cost_hashjoin(nullptr, &workspace, JOIN_INNER, hashclauses, outer, inner, nullptr, nullptr);
		EXPECT_EQ(workspace.batch_count, c.batches) << c.name;
		/* building reads the whole inner side: 30 + (0.0025 + 0.01) per inner row */
		expect_cost(workspace.startup, 30 + 0.0125 * c.inner_rows + c.page_startup, c.name);
		/* probing hashes each outer row once: 50 + 0.0025 * 5000 */
		expect_cost(workspace.run, 50 + 12.5 + c.page_run, c.name);
	}
}

TEST_F(JoinCostTest, HashJoinFinalCost)
{
	RelOptInfo *outerrel = relation(1, 100, 4);
	RelOptInfo *innerrel = relation(2, 1000, 4);
	RelOptInfo *joinrel = relation(3, 100, 8);
	Path	   *outer = path_of(outerrel, T_SeqScan, 0, 10);
	Path	   *inner = path_of(innerrel, T_SeqScan, 0, 20);
	RestrictInfo *clause = constant_clause(true, false);
	List	   *hashclauses = lappend(NIL, clause);
	HashPath   *path = join_path<HashPath>(T_HashPath, T_HashJoin, JOIN_INNER, joinrel, outer, inner);
	JoinCostScratch workspace {};

	/* the cached bucket fraction of the inner side is used as it is */
	clause->right_relids = bms_make_singleton(2);
	clause->right_hash_bucket_estimate = 0.01;
	path->path_hashclauses = hashclauses;
	initial_cost_hashjoin(nullptr, &workspace, JOIN_INNER, hashclauses, outer, inner, nullptr, nullptr);
	enable_hashjoin = false;
	final_cost_hashjoin(nullptr, path, &workspace, nullptr, nullptr);

	/* a constant clause costs nothing to evaluate; 100 x 1000 rows come out */
	EXPECT_EQ(path->num_batches, 1);
	expect_cost(path->startup_cost, 1e10 + workspace.startup, "start-up");
	expect_cost(path->total_cost, 1e10 + workspace.startup + workspace.run + 0.01 * 100000, "total");
	EXPECT_EQ(clause->right_hash_bucket_estimate, 0.01);
}

TEST_F(JoinCostTest, MergeJoinMaterialisesTheInnerSide)
{
	RelOptInfo *outerrel = relation(1, 100, 4);
	RelOptInfo *innerrel = relation(2, 10, 4);
	RelOptInfo *joinrel = relation(3, 1000, 8);
	Path	   *outer = path_of(outerrel, T_IndexScan, 0, 10);

	const struct
	{
		const char *name;
		NodeTag		inner_path_tag;
		NodeTag		inner_type;
		bool		material;
		bool		materialized;
		double		inner_cost;
	}			cases[] = {
		/*
		 * 1000 join rows over 10 inner rows: 990 rescanned, ratio 100; read
		 * bare 5 * 100 = 500, materialised 5 + 0.0025 * 10 * 100 = 7.5
		 */
		{"cheaper materialised", T_Path, T_SeqScan, true, true, 7.5},
		/* the scan can mark and restore, and materialising is switched off */
		{"material off", T_Path, T_SeqScan, false, false, 500},
		/* an inner side that cannot restore is materialised regardless */
		{"cannot restore", T_Path, T_HashJoin, false, true, 7.5},
		/*
		 * a unique-ified inner side is never rescanned (ratio 1: 5 bare,
		 * 5.025 materialised), but cannot restore either
		 */
		{"unique inner", T_UniquePath, T_Unique, true, true, 5.025},
	};

	for (const auto &c : cases)
	{
		Path	   *inner = reinterpret_cast<Path *>(newNode(sizeof(UniquePath), c.inner_path_tag));

		inner->pathtype = c.inner_type;
		inner->parent_rel = innerrel;
		inner->rows = 10;
		inner->total_cost = 5;

		MergePath  *path = join_path<MergePath>(T_MergePath, T_MergeJoin, JOIN_INNER, joinrel, outer, inner);
		JoinCostScratch workspace {};

		enable_material = c.material;
		initial_cost_mergejoin(nullptr, &workspace, JOIN_INNER, NIL, outer, inner, NIL, NIL);
		final_cost_mergejoin(nullptr, path, &workspace, nullptr);
		EXPECT_EQ(path->materialize_inner, c.materialized) << c.name;
		/* outer run 10, the inner side as chosen, 1000 rows at 0.01 */
		expect_cost(path->total_cost, 10 + c.inner_cost + 10, c.name);
	}

	enable_material = true;
	enable_mergejoin = false;
	Path	   *inner = path_of(innerrel, T_SeqScan, 0, 5);
	MergePath  *off = join_path<MergePath>(T_MergePath, T_MergeJoin, JOIN_INNER, joinrel, outer, inner);
	JoinCostScratch workspace {};

	initial_cost_mergejoin(nullptr, &workspace, JOIN_INNER, NIL, outer, inner, NIL, NIL);
	final_cost_mergejoin(nullptr, off, &workspace, nullptr);
	EXPECT_GE(off->startup_cost, 1e10);
}

TEST_F(JoinCostRescanTest, RescanCostByPathKind)
{
	RelOptInfo *rel = relation(1, 1000, 4);

	const struct
	{
		NodeTag		pathtype;
		double		startup;
		double		total;
	}			cases[] = {
		{T_FunctionScan, 0, 8},
		{T_HashJoin, 0, 8},
		{T_CteScan, 0, 10},
		{T_WorkTableScan, 0, 10},
		{T_Material, 0, 2.5},
		{T_Sort, 0, 2.5},
		{T_SeqScan, 2, 10},
	};

	for (const auto &c : cases)
	{
		Path	   *path = path_of(rel, c.pathtype, 2, 10);
		Cost		startup;
		Cost		total;

		cost_path_rescan(nullptr, path, &startup, &total);
		EXPECT_EQ(startup, c.startup) << c.pathtype;
		expect_cost(total, c.total, "rescan");
	}

	/* rows beyond work_mem are read back from disk: 32000 bytes over 16 kB, 4 pages */
	int			saved = work_mem;

	work_mem = 16;
	Cost		startup;
	Cost		total;

	cost_path_rescan(nullptr, path_of(rel, T_Material, 2, 10), &startup, &total);
	work_mem = saved;
	expect_cost(total, 2.5 + 4, "material beyond work_mem");
}
