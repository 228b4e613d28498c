/*
 * window_plans_test.cpp
 *	  Window functions planned from analysed queries of the test cluster:
 *	  the order of the WindowAgg nodes and the sorts between them, the
 *	  partitioning and ordering columns of each node, windows that need no
 *	  node, unsortable partitioning; and CLUSTER's choice between the index
 *	  and a sort.
 */
#include "../util/clause_support.h"

#include <string>

#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

/* The node kinds from the top of a plan down its left inputs, a WindowAgg with its winref: "W2 Sort SeqScan". */
std::string
window_plan_shape(const Plan *plan)
{
	std::string out;

	for (; plan != nullptr; plan = plan->lefttree)
	{
		if (!out.empty())
			out += " ";
		switch (nodeTag(plan))
		{
			case T_WindowAgg:
				out += "W" + std::to_string(reinterpret_cast<const WindowAgg *>(plan)->winref);
				break;
			case T_Sort: out += "Sort"; break;
			case T_SeqScan: out += "SeqScan"; break;
			case T_Result: out += "Result"; break;
			case T_Agg: out += "Agg"; break;
			case T_Unique: out += "Unique"; break;
			default: out += "?" + std::to_string(static_cast<int>(nodeTag(plan))); break;
		}
	}
	return out;
}

/* Where a relation-info hook of the test leaves a relation without indexes. */
void
forget_indexes(PlannerInfo *, Oid, bool, RelOptInfo *rel)
{
	rel->indexlist = NIL;
}

}								/* namespace */

class WindowPlansTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		table_ = make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", type_oid::int4},
								  {"x", type_oid::xid}});
	}

	PlannedStmt *plan_of(const char *sql)
	{
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);

		return planner(q, 0, nullptr);
	}

	Oid			table_ = InvalidOid;
};

TEST_F(WindowPlansTest, WindowNodesAndTheirSorts)
{
	const VqAnalysisCase cases[] = {
		/* The two (PARTITION BY a ORDER BY b) windows are evaluated together over one sort. */
		{"SELECT count(*) OVER (PARTITION BY a ORDER BY b), count(*) OVER (ORDER BY c), "
		 "sum(a) OVER (PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM t",
		 "W2 Sort W3 W1 Sort SeqScan"},
		/* OVER () needs no order at all. */
		{"SELECT count(*) OVER () FROM t", "W1 SeqScan"},
		/* The named window only serves as a base: it gets no node. */
		{"SELECT count(*) OVER (w ORDER BY b) FROM t WINDOW w AS (PARTITION BY a)", "W2 Sort SeqScan"},
		/* The window's order is the query's order: no sort on top. */
		{"SELECT a, count(*) OVER (ORDER BY a) FROM t ORDER BY a", "W1 Sort SeqScan"},
		/* A different ORDER BY sorts again above the windows. */
		{"SELECT a, count(*) OVER (ORDER BY a) FROM t ORDER BY b", "Sort W1 Sort SeqScan"},
		/* Windows over grouped rows sit above the aggregate. */
		{"SELECT a, sum(b), count(*) OVER (ORDER BY sum(b)) FROM t GROUP BY a", "W1 Sort Agg SeqScan"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		PlannedStmt *stmt = plan_of(c.sql);

		ASSERT_NE(stmt, nullptr);
		EXPECT_EQ(window_plan_shape(stmt->planTree), c.expected);
	}
}

TEST_F(WindowPlansTest, PartitioningAndOrderingColumns)
{
	const struct
	{
		const char *sql;
		int			sortCols;		/* -1: no sort below */
		int			partNumCols;
		int			ordNumCols;
	}			cases[] = {
		/* The ordering key repeats the partitioning key: one sort column, no ordering columns. */
		{"SELECT count(*) OVER (PARTITION BY a ORDER BY a) FROM t", 1, 1, 0},
		{"SELECT count(*) OVER (PARTITION BY a ORDER BY b) FROM t", 2, 1, 1},
		{"SELECT count(*) OVER (PARTITION BY a, b ORDER BY c, a) FROM t", 3, 2, 1},
		{"SELECT count(*) OVER (ORDER BY b, c) FROM t", 2, 0, 2},
		{"SELECT count(*) OVER () FROM t", -1, 0, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		PlannedStmt *stmt = plan_of(c.sql);

		ASSERT_EQ(nodeTag(stmt->planTree), T_WindowAgg);
		const WindowAgg *wa = reinterpret_cast<const WindowAgg *>(stmt->planTree);

		EXPECT_EQ(wa->partNumCols, c.partNumCols);
		EXPECT_EQ(wa->ordNumCols, c.ordNumCols);
		if (c.sortCols < 0)
		{
			EXPECT_EQ(nodeTag(wa->lefttree), T_SeqScan);
			continue;
		}
		ASSERT_EQ(nodeTag(wa->lefttree), T_Sort);
		const Sort *sort = reinterpret_cast<const Sort *>(wa->lefttree);

		ASSERT_EQ(sort->numCols, c.sortCols);
		/* The node's columns are the sort's, partitioning first. */
		for (int i = 0; i < wa->partNumCols; i++)
			EXPECT_EQ(wa->partColIdx[i], sort->sortColIdx[i]);
		for (int i = 0; i < wa->ordNumCols; i++)
			EXPECT_EQ(wa->ordColIdx[i], sort->sortColIdx[wa->partNumCols + i]);
	}

	/* Both windows of (PARTITION BY a ORDER BY a, b): the redundant a is dropped from the ordering columns. */
	{
		PlannedStmt *stmt = plan_of("SELECT count(*) OVER (PARTITION BY a ORDER BY a, b) FROM t");
		const WindowAgg *wa = reinterpret_cast<const WindowAgg *>(stmt->planTree);
		const Sort *sort = reinterpret_cast<const Sort *>(wa->lefttree);

		ASSERT_EQ(sort->numCols, 2);
		ASSERT_EQ(wa->partNumCols, 1);
		ASSERT_EQ(wa->ordNumCols, 1);
		EXPECT_EQ(wa->ordColIdx[0], sort->sortColIdx[1]);
	}
}

TEST_F(WindowPlansTest, ErrorsAndExecution)
{
	expect_plan_cases({
		/* xid has equality but no ordering */
		{"SELECT count(*) OVER (PARTITION BY x) FROM t",
		 "ERROR 0A000: could not implement window PARTITION BY\n"
		 "DETAIL: Window partitioning columns must be of sortable datatypes."},
	});
	expect_execute_cases({
		/* the table is empty: no rows */
		{"SELECT count(*) OVER (ORDER BY a) FROM t", "count:bigint"},
	});
}

TEST_F(WindowPlansTest, ClusterSortChoice)
{
	const Oid	index = 45600;
	VqTestIndex idx;

	idx.relid = index;
	idx.name = "t_a";
	idx.table = table_;
	idx.keys = {1};
	vq_test_catalog_add_index(idx);

	/* An empty table: reading the few pages through the index is cheaper than sorting. */
	EXPECT_FALSE(plan_cluster_use_sort(table_, index));

	/* An index the planner does not know of can only be had by sorting. */
	VqRelationInfoHook saved = get_relation_info_hook;

	get_relation_info_hook = forget_indexes;
	const bool	without_index = plan_cluster_use_sort(table_, index);

	get_relation_info_hook = saved;
	EXPECT_TRUE(without_index);

	/*
	 * Rows of unknown order in more pages than the cache holds: a page read
	 * per row through the index costs more than the sort.
	 */
	ASSERT_EQ(execute_statement("INSERT INTO t (a, b, c) SELECT 20000 - i, i, i FROM generate_series(1, 20000) i"),
			  "(processed 20000)");
	EXPECT_FALSE(plan_cluster_use_sort(table_, index));
	const int	saved_cache = effective_cache_size;

	effective_cache_size = 16;
	const bool	small_cache = plan_cluster_use_sort(table_, index);

	effective_cache_size = saved_cache;
	EXPECT_TRUE(small_cache);
}
