/*
 * join_search_memory_test.cpp
 *	  The memory that planning and analysing a chain of n explicit joins
 *	  takes, counted in blocks of the allocation sets: the chain is searched
 *	  as n / join_collapse_limit join lists, and what the search of one list
 *	  builds (join relations carrying every column below them, paths,
 *	  restriction and scratch lists for each pair tried) must not outlive
 *	  it, so that the peak grows with n, not with its square; the analyser
 *	  copies no names of the columns to the left of each join.  The plans
 *	  and results of the chain stay those of the search kept whole.
 */
#include "vq_analysis_harness.h"
#include "vq_long_statements.h"
#include "vq_test_block_count.h"

#include <string>

#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

class JoinSearchMemoryTest : public VqAnalysisTest
{
protected:
	/*
	 * Sanitizer builds take several times the stack per frame: the chains
	 * are analysed and planned within the stack the platform gives, not
	 * within 2 MB.
	 */
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		saved_limit_ = max_stack_depth_bytes;
		max_stack_depth_bytes = 7L * 1024 * 1024;
	}
	void TearDown() override
	{
		max_stack_depth_bytes = saved_limit_;
		VqAnalysisTest::TearDown();
	}

	long		saved_limit_ = 0;

	static Query *analysed(const std::string &sql)
	{
		List	   *stmts = raw_parser(sql.c_str());

		return parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
	}

	/* The highest total of blocks live while the chain of n joins is planned. */
	static Size planning_peak(int n)
	{
		Query	   *query = analysed(vq_join_chain_sql(n));
		MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "planning", 0, 8 * 1024, 8 * 1024);
		MemoryContext saved = SwitchToMemoryContext(cxt);
		Size		peak;

		{
			VqBlockCounter counter;

			PlannedStmt *stmt = planner(query, 0, nullptr);

			EXPECT_NE(stmt->planTree, nullptr);
			peak = counter.peak();
		}
		SwitchToMemoryContext(saved);
		MemoryContextDelete(cxt);
		return peak;
	}

	/* The blocks the analysis of the chain of n joins leaves. */
	static Size analysis_bytes(int n)
	{
		const std::string sql = vq_join_chain_sql(n);
		List	   *stmts = raw_parser(sql.c_str());
		MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "analysis", 0, 8 * 1024, 8 * 1024);
		MemoryContext saved = SwitchToMemoryContext(cxt);
		Size		bytes;

		{
			VqBlockCounter counter;

			(void) parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
			bytes = counter.owned_by(cxt);
		}
		SwitchToMemoryContext(saved);
		MemoryContextDelete(cxt);
		return bytes;
	}
};

/*
 * Planning a chain of n joins peaks under a bound of so much a join, at n
 * and at 2n.  Kept whole, the searches' garbage (about 1.8 kB for each
 * pair of relations tried, and every join relation of every search with
 * the columns below it) took several times the bound at either length.
 * What remains grows a little faster than the chain: each join of the
 * plan carries the columns of the relations below it.
 */
TEST_F(JoinSearchMemoryTest, PlanningPeakStaysUnderABoundLinearInTheChain)
{
	constexpr Size kBytesPerJoin = 160 * 1024;

	for (int joins : {200, 400})
	{
		const Size	peak = planning_peak(joins);

		EXPECT_LT(peak, kBytesPerJoin * joins) << peak << " bytes at the peak of planning " << joins << " joins";
	}
}

/*
 * The analysis of a chain names each column of every join entry once, as it
 * must (n * n / 2 names and alias Vars in all), but no longer copies the
 * names of the columns to the left of each join nor its lists of them:
 * 270 bytes a column of a join entry, 466 before.
 */
TEST_F(JoinSearchMemoryTest, AnalysisSharesTheNamesOfTheColumnsToTheLeft)
{
	constexpr int kJoins = 400;
	const double pairs = static_cast<double>(kJoins) * kJoins / 2;
	const Size	bytes = analysis_bytes(kJoins);

	EXPECT_LT(static_cast<double>(bytes) / pairs, 350.0) << bytes << " bytes for " << kJoins << " joins";
}

/* The chain's plan and answer are those of any join chain: the kept paths run. */
TEST_F(JoinSearchMemoryTest, LongChainsRun)
{
	expect_execute_cases({
		{vq_join_chain_sql(100).c_str(), "count:bigint\n1"},
		{"SELECT a2.x FROM (VALUES (1), (2)) a0(x) JOIN (VALUES (2), (3)) a1(x) ON a0.x = a1.x "
		 "JOIN (VALUES (2)) a2(x) ON a1.x = a2.x JOIN (VALUES (2), (2)) a3(x) ON a2.x = a3.x "
		 "JOIN (VALUES (2)) a4(x) ON a3.x = a4.x JOIN (VALUES (2)) a5(x) ON a4.x = a5.x "
		 "JOIN (VALUES (2)) a6(x) ON a5.x = a6.x JOIN (VALUES (2)) a7(x) ON a6.x = a7.x "
		 "JOIN (VALUES (2)) a8(x) ON a7.x = a8.x JOIN (VALUES (2)) a9(x) ON a8.x = a9.x "
		 "LEFT JOIN (VALUES (5)) a10(x) ON a9.x = a10.x",
		 "x:integer\n2\n2"},
	});
}

}								/* namespace */
