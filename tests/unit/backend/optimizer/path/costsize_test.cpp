/*
 * costsize_test.cpp
 *	  The cost model's arithmetic over hand-built paths: row estimates (whole
 *	  rows of at least one, halves away from zero), pages fetched through
 *	  the shared cache, sorts in memory, bounded and external, the bitmap
 *	  tree nodes, materialisation, aggregation, sequential scans with their
 *	  enable switch, recursive union and sub-plans.  Expected numbers are
 *	  worked out from the formulas by hand (log2 taken as ln / 0.693147180559945).
 */
#include "vq_test_cluster.h"
#include "guc_test_support.h"
#include "vq_test.h"

#include <cmath>

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

namespace
{

/* The settings at their defaults, once per process. */
class CostSizeTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }
};

/* The same in a session of the catalogs (tablespace costs), putting back the settings a test changes. */
class CostSettingsTest : public VqCatalogContextTest
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }

	void TearDown() override
	{
		enable_sort = saved_enable_sort_;
		enable_bitmapscan = saved_enable_bitmapscan_;
		enable_seqscan = saved_enable_seqscan_;
		effective_cache_size = saved_cache_;
		work_mem = saved_work_mem_;
		VqCatalogContextTest::TearDown();
	}

	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		enable_bitmapscan = true;
	}

	bool		saved_enable_sort_ = enable_sort;
	bool		saved_enable_seqscan_ = enable_seqscan;
	bool		saved_enable_bitmapscan_ = enable_bitmapscan;
	int			saved_cache_ = effective_cache_size;
	int			saved_work_mem_ = work_mem;
};

/* Costs compared to the last few bits: the formulas are exact, the literals rounded. */
void
expect_cost(double actual, double expected, const char *what)
{
	EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-12 + 1e-12) << what;
}

}								/* namespace */

TEST_F(CostSizeTest, RowEstimatesAreWholeRowsOfAtLeastOne)
{
	const struct
	{
		double		nrows;
		double		expected;
	}			cases[] = {
		{-5.0, 1.0}, {0.0, 1.0}, {0.7, 1.0}, {1.0, 1.0}, {1.4, 1.0},
		{2.5, 3.0}, {3.5, 4.0}, {4.49, 4.0}, {1e10 + 0.5, 1e10 + 1.0},
	};

	for (const auto &c : cases)
		EXPECT_EQ(clamp_row_est(c.nrows), c.expected) << c.nrows;
}

TEST_F(CostSizeTest, DefaultSettings)
{
	EXPECT_EQ(seq_page_cost, 1.0);
	EXPECT_EQ(random_page_cost, 4.0);
	EXPECT_EQ(cpu_tuple_cost, 0.01);
	EXPECT_EQ(cpu_index_tuple_cost, 0.005);
	EXPECT_EQ(cpu_operator_cost, 0.0025);
	EXPECT_EQ(effective_cache_size, 16384);
	EXPECT_EQ(disable_cost, 1.0e10);
}

TEST_F(CostSizeTest, BytesAndPagesOfRows)
{
	/* width 4 is stored as 8, plus 24 bytes of overhead */
	EXPECT_EQ(estimate_bytes(1000, 4), 32000.0);
	EXPECT_EQ(estimate_bytes(1000, 9), 40000.0);
	EXPECT_EQ(estimate_pages(256, 8), 1.0);		/* exactly 8192 bytes */
	EXPECT_EQ(estimate_pages(257, 8), 2.0);
	EXPECT_EQ(estimate_pages(0, 8), 0.0);
}

TEST_F(CostSettingsTest, PagesFetchedThroughTheSharedCache)
{
	const struct
	{
		const char *name;
		double		tuples_fetched;
		BlockNumber pages;
		double		index_pages;
		double		total_table_pages;
		int			cache;
		double		expected;
	}			cases[] = {
		{"no rows, no pages", 0, 100, 0, 100, 16384, 0},
		/* T <= b: 2*100*10 / (200 + 10) = 9.52 -> 10 */
		{"few rows in a cached table", 10, 100, 0, 100, 16384, 10},
		/* many rows never fetch more pages than the table has */
		{"capped at the table", 1e6, 100, 0, 100, 16384, 100},
		{"an empty table counts as one page", 50, 0, 0, 0, 16384, 1},
		/* b = 10, lim = 2*1000*10 / 1990 = 10.05; N = 5: 10000 / 2005 = 4.99 -> 5 */
		{"below the cache limit", 5, 1000, 0, 1000, 10, 5},
		/* N = 1000 > lim: 10 + (1000 - 10.0502...) * 990 / 1000 = 990.05 -> 991 */
		{"beyond the cache", 1000, 1000, 0, 1000, 10, 991},
		/* index pages share the cache: b = 20 * 1000 / 2000 = 10, as above */
		{"index pages take a share", 1000, 1000, 1000, 1000, 20, 991},
	};

	for (const auto &c : cases)
	{
		PlannerInfo root {};

		root.total_table_pages = c.total_table_pages;
		effective_cache_size = c.cache;
		EXPECT_EQ(index_pages_fetched(c.tuples_fetched, c.pages, c.index_pages, &root), c.expected) << c.name;
	}
}

TEST_F(CostSettingsTest, SortCosts)
{
	/* comparison cost 2 * 0.0025 per comparison; ln-based log2 */
	const double log2_20 = std::log(20.0) / 0.693147180559945;
	const double log2_1e6 = std::log(1e6) / 0.693147180559945;
	const struct
	{
		const char *name;
		double		tuples;
		int			sort_mem;
		double		limit;
		double		startup;
		double		rows;
	}			cases[] = {
		/* one row is sorted as two: 0.005 * 2 * log2(2) */
		{"one row", 1, 1024, -1, 0.01, 1},
		{"bounded in memory", 1e6, 65536, 10, 0.005 * 1e6 * log2_20, 1e6},
		{"no bound (0)", 1e6, 65536, 0, 0.005 * 1e6 * log2_1e6, 1e6},
		{"no bound (-1)", 1e6, 65536, -1, 0.005 * 1e6 * log2_1e6, 1e6},
		/* the input exceeds memory but the ten wanted rows fit: bounded heap */
		{"bounded beyond memory", 1e6, 1024, 10, 0.005 * 1e6 * log2_20, 1e6},
		/*
		 * 32e6 bytes over 1 MB: 3907 pages, 15.26 runs, merge order 6, two
		 * merge passes: 2 * 3907 * 2 * (0.75 + 1.0) = 27349
		 */
		{"external", 1e6, 1024, -1, 0.005 * 1e6 * log2_1e6 + 27349.0, 1e6},
		{"external even with a bound that does not fit", 1e6, 1024, 500000, 0.005 * 1e6 * log2_1e6 + 27349.0,
		 1e6},
	};

	for (const auto &c : cases)
	{
		Path		path {};

		cost_sort(&path, nullptr, NIL, 0.0, c.tuples, 4, 0.0, c.sort_mem, c.limit);
		expect_cost(path.startup_cost, c.startup, c.name);
		expect_cost(path.total_cost, c.startup + 0.0025 * std::max(c.tuples, 2.0), c.name);
		EXPECT_EQ(path.rows, c.rows) << c.name;
	}

	/* A switched-off sort is still costed, 1.0e10 later. */
	Path		off {};

	enable_sort = false;
	cost_sort(&off, nullptr, NIL, 5.0, 1, 4, 0.0, 1024, -1);
	expect_cost(off.startup_cost, 1.0e10 + 5.0 + 0.01, "enable_sort off");
}

TEST_F(CostSettingsTest, MaterialSpillsPastWorkMem)
{
	const struct
	{
		const char *name;
		double		tuples;
		int			work_mem_kb;
		double		run;
	}			cases[] = {
		/* 1000 rows of 32 bytes fit in 64 kB: only 2 * 0.0025 per row */
		{"fits", 1000, 64, 5.0 + 5.0},
		/* 32000 bytes over 16 kB: written once, ceil(32000 / 8192) = 4 pages */
		{"spills", 1000, 16, 5.0 + 5.0 + 4.0},
	};

	for (const auto &c : cases)
	{
		Path		path {};

		work_mem = c.work_mem_kb;
		cost_material(&path, 2.0, 7.0, c.tuples, 4);
		EXPECT_EQ(path.rows, c.tuples) << c.name;
		EXPECT_EQ(path.startup_cost, 2.0) << c.name;
		expect_cost(path.total_cost, 2.0 + c.run, c.name);
	}
}

TEST_F(CostSizeTest, BitmapTreeNodes)
{
	IndexOptInfo index {};
	IndexPath  *a = makeNode(IndexPath);
	IndexPath  *b = makeNode(IndexPath);

	index.pages = 7;
	a->indexinfo = &index;
	a->rows = 40;
	a->indextotalcost = 10;
	a->indexselectivity = 0.7;
	b->indexinfo = &index;
	b->rows = 80;
	b->indextotalcost = 20;
	b->indexselectivity = 0.6;
	List	   *both = lappend(lappend(NIL, a), b);

	/* an index path: its cost plus 0.1 operator per entry */
	Cost		cost;
	Selectivity selec;

	cost_bitmap_tree_node(a, &cost, &selec);
	expect_cost(cost, 10 + 0.1 * 0.0025 * 40, "index path");
	EXPECT_EQ(selec, 0.7);

	/* OR: selectivities add up to at most 1; ORing index bitmaps costs nothing more */
	BitmapOrPath *orpath = makeNode(BitmapOrPath);

	orpath->bitmapquals = both;
	cost_bitmap_or_node(orpath, nullptr);
	EXPECT_EQ(orpath->bitmapselectivity, 1.0);
	expect_cost(orpath->total_cost, 10.01 + 20.02, "OR of index paths");
	EXPECT_EQ(orpath->startup_cost, orpath->total_cost);
	EXPECT_EQ(orpath->rows, 0);

	/* AND: selectivities multiply; 100 operators for every child after the first */
	BitmapAndPath *andpath = makeNode(BitmapAndPath);

	andpath->bitmapquals = both;
	cost_bitmap_and_node(andpath, nullptr);
	expect_cost(andpath->bitmapselectivity, 0.42, "AND selectivity");
	expect_cost(andpath->total_cost, 10.01 + 20.02 + 0.25, "AND of index paths");

	/* an OR over an AND node pays the 100 operators for that child */
	BitmapOrPath *mixed = makeNode(BitmapOrPath);

	mixed->bitmapquals = lappend(lappend(NIL, a), andpath);
	cost_bitmap_or_node(mixed, nullptr);
	expect_cost(mixed->total_cost, 10.01 + andpath->total_cost + 0.25, "OR over AND");
	expect_cost(mixed->bitmapselectivity, 1.0, "OR over AND capped");

	EXPECT_EQ(get_indexpath_pages(mixed), 21.0);
}

TEST_F(CostSizeTest, BitmapNodesRefuseOtherPaths)
{
	Path	   *seq = makeNode(Path);

	seq->pathtype = T_SeqScan;
	Cost		cost;
	Selectivity selec;

	CaughtError tree = catch_error([&] { cost_bitmap_tree_node(seq, &cost, &selec); });
	CaughtError pages = catch_error([&] { get_indexpath_pages(seq); });

	EXPECT_EQ(tree.message, "unrecognized node type: 505");
	EXPECT_EQ(tree.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(pages.message, "unrecognized node type: 505");
}

TEST_F(CostSizeTest, AggregationStrategies)
{
	AggregateCostSummary aggcosts {};

	aggcosts.transition_cost.startup = 1.0;
	aggcosts.transition_cost.per_tuple = 0.01;
	aggcosts.final_cost = 0.5;

	/* input: start-up 10, total 110, 1000 rows; 2 group columns, 50 groups */
	const struct
	{
		const char *name;
		AggStrategy strategy;
		double		startup;
		double		total;
		double		rows;
	}			cases[] = {
		/* 110 + 1 + 10 + 0.5; one row */
		{"plain", AGG_PLAIN, 121.5, 121.51, 1},
		/* 110 + 11 + 0.0025*2*1000 + 0.5*50 + 0.01*50 */
		{"sorted", AGG_SORTED, 10, 151.5, 50},
		/* start-up 110 + 11 + 5; then 25 + 0.5 */
		{"hashed", AGG_HASHED, 126, 151.5, 50},
	};

	for (const auto &c : cases)
	{
		Path		path {};

		cost_agg(&path, nullptr, c.strategy, &aggcosts, 2, 50, 10, 110, 1000);
		expect_cost(path.startup_cost, c.startup, c.name);
		expect_cost(path.total_cost, c.total, c.name);
		EXPECT_EQ(path.rows, c.rows) << c.name;
	}

	/* no aggregates at all counts as zero costs */
	Path		none {};

	cost_agg(&none, nullptr, AGG_PLAIN, nullptr, 0, 1, 10, 110, 1000);
	expect_cost(none.total_cost, 110.01, "no aggregates");

	Path		group {};

	cost_group(&group, nullptr, 2, 50, 10, 110, 1000);
	expect_cost(group.total_cost, 115, "group");
	EXPECT_EQ(group.rows, 50);
}

TEST_F(CostSizeTest, MergeAppendHeap)
{
	Path		path {};

	/* one stream counts as two: heap 0.005 * 2 * 1, then 100 rows * 0.005 * 2 * 1 + 0.25 */
	cost_merge_append(&path, nullptr, NIL, 1, 3, 13, 100);
	expect_cost(path.startup_cost, 3.01, "start-up");
	expect_cost(path.total_cost, 13 + 0.01 + 1.0 + 0.25, "total");
}

TEST_F(CostSettingsTest, SequentialScan)
{
	/* A never-vacuumed table of 10 pages and 2400 rows. */
	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->pages = 10;
	rel->tuples = 2400;
	rel->rows = 12;

	const struct
	{
		const char *name;
		bool		enabled;
		double		restrict_per_row;
		double		startup;
		double		total;
	}			cases[] = {
		{"no restriction", true, 0, 0, 34.0},
		/* one operator per row: 10 + (0.01 + 0.0025) * 2400 */
		{"a = 1", true, 0.0025, 0, 40.0},
		{"switched off", false, 0, 1.0e10, 1.0e10 + 34.0},
	};

	for (const auto &c : cases)
	{
		Path		path {};

		enable_seqscan = c.enabled;
		rel->baserestrict_cost = {0, c.restrict_per_row};
		cost_seqscan(&path, nullptr, rel, nullptr);
		expect_cost(path.startup_cost, c.startup, c.name);
		expect_cost(path.total_cost, c.total, c.name);
		EXPECT_EQ(path.rows, 12) << c.name;
	}

	/* a parameterised scan takes its rows from the parameterisation */
	ParamPathInfo *ppi = makeNode(ParamPathInfo);
	Path		param {};

	ppi->ppi_rows = 3;
	enable_seqscan = true;
	rel->baserestrict_cost = {0, 0};
	cost_seqscan(&param, nullptr, rel, ppi);
	EXPECT_EQ(param.rows, 3);
	expect_cost(param.total_cost, 34.0, "parameterised, no clauses");
}

TEST_F(CostSizeTest, RecursiveUnionRunsTheRecursiveTermTenTimes)
{
	Plan	   *nrterm = makeNode(Plan);
	Plan	   *rterm = makeNode(Plan);
	Plan	   *runion = makeNode(Plan);

	nrterm->startup_cost = 1;
	nrterm->total_cost = 2;
	nrterm->plan_rows = 5;
	nrterm->plan_width = 8;
	rterm->total_cost = 3;
	rterm->plan_rows = 4;
	rterm->plan_width = 12;
	cost_recursive_union(runion, nrterm, rterm);
	EXPECT_EQ(runion->startup_cost, 1);
	EXPECT_EQ(runion->plan_rows, 45);
	expect_cost(runion->total_cost, 2 + 30 + 0.45, "total");
	EXPECT_EQ(runion->plan_width, 12);
}

TEST_F(CostSizeTest, SubPlanCosts)
{
	/* plan: start-up 2, total 12, 4 rows (run 10); no test expression */
	const struct
	{
		const char *name;
		SubLinkType kind;
		bool		hashed;
		NodeTag		top;
		bool		outer_params;
		double		startup;
		double		per_call;
	}			cases[] = {
		/* the table is built once from the whole plan: 12 + 0.0025 * 4 */
		{"hashed", ANY_SUBLINK, true, T_SeqScan, false, 12.01, 0},
		/* one row fetched: run / rows, plus the start-up each call */
		{"exists", EXISTS_SUBLINK, false, T_SeqScan, false, 0, 2.5 + 2},
		/* half the rows: 5 + 0.5 * 4 * 0.0025 */
		{"any", ANY_SUBLINK, false, T_SeqScan, false, 0, 5.005 + 2},
		{"all", ALL_SUBLINK, false, T_SeqScan, false, 0, 5.005 + 2},
		{"expression", EXPR_SUBLINK, false, T_SeqScan, false, 0, 10 + 2},
		/* a materialised result without outer parameters pays its start-up once */
		{"materialised", EXPR_SUBLINK, false, T_Material, false, 2, 10},
		{"materialised with parameters", EXPR_SUBLINK, false, T_Material, true, 0, 12},
	};

	for (const auto &c : cases)
	{
		Plan	   *plan = reinterpret_cast<Plan *>(newNode(sizeof(Plan), c.top));
		SubPlan    *subplan = makeNode(SubPlan);

		plan->startup_cost = 2;
		plan->total_cost = 12;
		plan->plan_rows = 4;
		subplan->subLinkType = c.kind;
		subplan->useHashTable = c.hashed;
		if (c.outer_params)
			subplan->parParam = lappend_int(NIL, 0);
		cost_subplan(nullptr, subplan, plan);
		expect_cost(subplan->startup_cost, c.startup, c.name);
		expect_cost(subplan->per_call_cost, c.per_call, c.name);
	}

	/* An EXISTS over a one-row plan is charged its whole run per call. */
	Plan	   *one = makeNode(Plan);
	SubPlan    *exists = makeNode(SubPlan);

	one->total_cost = 10;
	one->plan_rows = 1;
	exists->subLinkType = EXISTS_SUBLINK;
	cost_subplan(nullptr, exists, one);
	EXPECT_EQ(exists->per_call_cost, 10);
}

TEST_F(CostSettingsTest, BitmapHeapScan)
{
	PlannerInfo root {};
	RelOptInfo *rel = makeNode(RelOptInfo);
	IndexOptInfo index {};
	IndexPath  *ipath = makeNode(IndexPath);

	root.total_table_pages = 100;
	rel->pages = 100;
	rel->tuples = 10000;
	rel->rows = 50;
	index.pages = 7;
	ipath->indexinfo = &index;
	ipath->rows = 50;
	ipath->indextotalcost = 10;
	ipath->indexselectivity = 0.005;

	/* the bitmap: 10 + 0.1 * 0.0025 * 50 */
	const double bitmap = 10.0125;
	const struct
	{
		const char *name;
		bool		enabled;
		double		loop_count;
		double		pages;
	}			cases[] = {
		/* 50 rows over 100 pages: 2 * 100 * 50 / (200 + 50) = 40 pages */
		{"one scan", true, 1, 40},
		/* 100 rows in two loops through the cache: 66.7 -> 67 pages, 33.5 a loop -> 34 */
		{"two loops", true, 2, 34},
		{"switched off", false, 1, 40},
	};

	for (const auto &c : cases)
	{
		Path		path {};

		enable_bitmapscan = c.enabled;
		cost_bitmap_heap_scan(&path, &root, rel, nullptr, ipath, c.loop_count);

		/* pages read in order cost less than random ones: 4 - 3 * sqrt(pages / 100) */
		double		per_page = 4.0 - 3.0 * std::sqrt(c.pages / 100.0);
		double		startup = (c.enabled ? 0 : 1.0e10) + bitmap;

		expect_cost(path.startup_cost, startup, c.name);
		expect_cost(path.total_cost, startup + c.pages * per_page + 0.01 * 50, c.name);
		EXPECT_EQ(path.rows, 50) << c.name;
	}
}

TEST_F(CostSizeTest, ValuesCteAndSubqueryScans)
{
	RelOptInfo *rel = makeNode(RelOptInfo);
	Plan	   *subplan = makeNode(Plan);

	rel->tuples = 3;
	rel->rows = 2;
	rel->baserestrict_cost = {0.5, 0.0025};
	subplan->startup_cost = 1;
	subplan->total_cost = 11;
	rel->subplan = subplan;

	Path		values {};
	Path		cte {};
	Path		subquery {};

	/* an operator and a tuple for each VALUES row, two tuples for each CTE row */
	cost_valuesscan(&values, nullptr, rel, nullptr);
	expect_cost(values.startup_cost, 0.5, "values start-up");
	expect_cost(values.total_cost, 0.5 + 0.015 * 3, "values");
	cost_ctescan(&cte, nullptr, rel, nullptr);
	expect_cost(cte.total_cost, 0.5 + 0.0225 * 3, "cte");
	cost_subqueryscan(&subquery, nullptr, rel, nullptr);
	expect_cost(subquery.startup_cost, 1.5, "subquery start-up");
	expect_cost(subquery.total_cost, 11 + 0.5 + 0.0125 * 3, "subquery");
	EXPECT_EQ(values.rows, 2);
	EXPECT_EQ(subquery.rows, 2);
}
