/*
 * grouping_plans_test.cpp
 *	  The nodes the grouping planner stacks above the scan of one relation,
 *	  planned from analysed queries of the test cluster: grouping sorted or
 *	  hashed, the GROUP BY order following ORDER BY, DISTINCT ON by sorting,
 *	  HAVING without grouping, ORDER BY, row locking and which LIMIT and
 *	  OFFSET forms add a Limit node.
 */
#include "../util/clause_support.h"

#include <string>

#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "port/vq_snprintf.h"

namespace
{

/* The node kinds from the top of a plan down its left inputs, e.g. "Limit Sort SeqScan". */
std::string
plan_shape(const Plan *plan)
{
	std::string out;

	for (; plan != nullptr; plan = plan->lefttree)
	{
		if (!out.empty())
			out += " ";
		switch (nodeTag(plan))
		{
			case T_Result: out += "Result"; break;
			case T_SeqScan: out += "SeqScan"; break;
			case T_Sort: out += "Sort"; break;
			case T_Group: out += "Group"; break;
			case T_Agg:
				out += reinterpret_cast<const Agg *>(plan)->aggstrategy == AGG_HASHED ? "HashAgg"
					: reinterpret_cast<const Agg *>(plan)->aggstrategy == AGG_SORTED ? "SortAgg" : "Agg";
				break;
			case T_Unique: out += "Unique"; break;
			case T_LockRows: out += "LockRows"; break;
			case T_Limit: out += "Limit"; break;
			default: out += "?" + std::to_string(static_cast<int>(nodeTag(plan))); break;
		}
	}
	return out;
}

}								/* namespace */

class GroupingPlansTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}});
		make_table("e", {{"a", type_oid::int4}});
	}

	/* The analysed query of sql, planned; the query is left in *query. */
	PlannedStmt *plan_of(const char *sql, Query **query = nullptr)
	{
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);

		if (query != nullptr)
			*query = q;
		return planner(q, 0, nullptr);
	}
};

TEST_F(GroupingPlansTest, NodesAboveTheScan)
{
	const struct
	{
		const char *sql;
		bool		hashagg;
		const char *shape;
	}			cases[] = {
		{"SELECT a FROM t GROUP BY a", true, "HashAgg SeqScan"},
		{"SELECT a FROM t GROUP BY a", false, "Group Sort SeqScan"},
		{"SELECT a, count(*) FROM t GROUP BY a", false, "SortAgg Sort SeqScan"},
		{"SELECT count(*) FROM t", true, "Agg SeqScan"},
		{"SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b", true, "Unique Sort SeqScan"},
		{"SELECT a FROM t ORDER BY b", true, "Sort SeqScan"},
		{"SELECT a FROM t FOR UPDATE", true, "LockRows SeqScan"},
		{"SELECT a FROM t LIMIT 10 OFFSET 5", true, "Limit SeqScan"},
		{"SELECT a FROM t LIMIT ALL", true, "SeqScan"},
		{"SELECT a FROM t OFFSET 0", true, "SeqScan"},
		{"SELECT a FROM t ORDER BY a LIMIT 3", true, "Limit Sort SeqScan"},
		/* HAVING without grouping or aggregates: one row or none, the scan discarded */
		{"SELECT 1 FROM t HAVING random() > 0.5", true, "Result"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		bool		saved = enable_hashagg;

		enable_hashagg = c.hashagg;
		PlannedStmt *stmt = plan_of(c.sql);

		enable_hashagg = saved;
		ASSERT_NE(stmt, nullptr);
		EXPECT_EQ(plan_shape(stmt->planTree), c.shape);
	}
}

TEST_F(GroupingPlansTest, DetailsOfTheStackedNodes)
{
	/* GROUP BY a, b ORDER BY b is grouped as b, a so that one sort serves both. */
	{
		Query	   *q = nullptr;
		bool		saved = enable_hashagg;

		enable_hashagg = false;
		PlannedStmt *stmt = plan_of("SELECT a, b FROM t GROUP BY a, b ORDER BY b", &q);

		enable_hashagg = saved;
		ASSERT_EQ(plan_shape(stmt->planTree), "Group Sort SeqScan");
		const Group *group = reinterpret_cast<const Group *>(stmt->planTree);

		ASSERT_EQ(group->numCols, 2);
		EXPECT_EQ(group->grpColIdx[0], 2);	/* b */
		EXPECT_EQ(group->grpColIdx[1], 1);	/* a */
	}

	/* The Sort below DISTINCT ON covers the ORDER BY columns too. */
	{
		PlannedStmt *stmt = plan_of("SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b");

		ASSERT_EQ(plan_shape(stmt->planTree), "Unique Sort SeqScan");
		EXPECT_EQ(reinterpret_cast<const Unique *>(stmt->planTree)->numCols, 1);
		EXPECT_EQ(reinterpret_cast<const Sort *>(stmt->planTree->lefttree)->numCols, 2);
	}

	/* The HAVING list becomes the one-time qual of an input-less Result. */
	{
		PlannedStmt *stmt = plan_of("SELECT 1 FROM t HAVING random() > 0.5");

		ASSERT_EQ(plan_shape(stmt->planTree), "Result");
		EXPECT_NE(reinterpret_cast<const Result *>(stmt->planTree)->resconstantqual, nullptr);
	}

	/* A known LIMIT bounds the row estimate. */
	{
		PlannedStmt *stmt = plan_of("SELECT a FROM t ORDER BY a LIMIT 3");

		ASSERT_EQ(plan_shape(stmt->planTree), "Limit Sort SeqScan");
		EXPECT_DOUBLE_EQ(stmt->planTree->plan_rows, 3);
	}

	/* Over a never-vacuumed one-column table, a Limit takes its share of the scan. */
	const struct
	{
		const char *sql;
		const char *startup, *total;
	}			limits[] = {
		{"SELECT * FROM e LIMIT 10", "0.00", "0.14"},
		{"SELECT * FROM e OFFSET 100 LIMIT 10", "1.42", "1.56"},
	};

	for (const auto &c : limits)
	{
		SCOPED_TRACE(c.sql);
		PlannedStmt *stmt = plan_of(c.sql);
		char		buf[32];

		ASSERT_EQ(plan_shape(stmt->planTree), "Limit SeqScan");
		vq_snprintf(buf, sizeof(buf), "%.2f", stmt->planTree->startup_cost);
		EXPECT_STREQ(buf, c.startup);
		vq_snprintf(buf, sizeof(buf), "%.2f", stmt->planTree->total_cost);
		EXPECT_STREQ(buf, c.total);
		EXPECT_DOUBLE_EQ(stmt->planTree->plan_rows, 10);
	}
}
