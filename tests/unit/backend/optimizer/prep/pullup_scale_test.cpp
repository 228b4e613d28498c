/*
 * pullup_scale_test.cpp
 *	  What pulling up long and deep structures costs, counted: the memory
 *	  the pull-up of a statement of n items takes against one of 2n items
 *	  (a nest of subqueries in FROM, a chain of joins over VALUES lists, a
 *	  FROM list of them joined in WHERE), so that a cost growing with the
 *	  square or the cube of n shows in the ratio; and a cancel answered
 *	  while a pull-up runs.
 */
#include "vq_analysis_harness.h"
#include "vq_long_statements.h"
#include "vq_test_block_count.h"

#include <string>
#include <vector>

#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/errcodes.h"

namespace
{

/* The same relations as one FROM list, the conditions ANDed in WHERE. */
std::string
from_list_chain(int n)
{
	std::string from = "(VALUES (1)) a0(x)";
	std::string where;

	for (int i = 1; i <= n; i++)
	{
		from += ", (VALUES (1)) a" + std::to_string(i) + "(x)";
		where += std::string(i > 1 ? " AND " : "") + "a" + std::to_string(i - 1) + ".x = a" + std::to_string(i) + ".x";
	}
	return "SELECT count(*) FROM " + from + " WHERE " + where;
}

class PullupScaleTest : public VqAnalysisTest
{
protected:
	/* The statement analysed, with a planner record for its level as planning makes it. */
	PlannerInfo *analysed(const std::string &sql)
	{
		List	   *stmts = raw_parser(sql.c_str());
		Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
		PlannerInfo *root = makeNode(PlannerInfo);

		root->parse = query;
		root->glob = makeNode(PlannerGlobal);
		root->query_level = 1;
		root->planner_context = CurrentMemoryContext;
		return root;
	}

	static void pull_up(PlannerInfo *root)
	{
		root->parse->jointree = reinterpret_cast<FromExpr *>(
			pull_up_subqueries(root, reinterpret_cast<Node *>(root->parse->jointree)));
	}

	/*
	 * The bytes of memory the pull-up of the statement takes: the blocks of
	 * a context of small blocks that it runs in, counted when it is done.
	 */
	Size		pullup_bytes(const std::string &sql)
	{
		PlannerInfo *root = analysed(sql);
		MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "pull-up", 0, 8 * 1024, 8 * 1024);
		MemoryContext saved = SwitchToMemoryContext(cxt);
		Size		bytes;

		{
			VqBlockCounter counter;

			pull_up(root);
			bytes = counter.owned_by(cxt);
		}
		SwitchToMemoryContext(saved);
		MemoryContextDelete(cxt);
		return bytes;
	}
};

/*
 * Twice the items cost about twice the memory: a nest of subqueries used
 * to be copied once per level above each (four times the memory for twice
 * the depth), a chain of joins copied every join's condition and column
 * list for each item pulled up (eight times), a FROM list its whole WHERE
 * clause (four times).
 */
TEST_F(PullupScaleTest, MemoryGrowsWithTheItemsNotFaster)
{
	struct Shape
	{
		const char *name;
		std::string (*sql)(int n);
	};
	constexpr int kItems = 40;

	for (const Shape &shape : std::vector<Shape>{{"nested subqueries", vq_nested_subqueries_sql},
												 {"join chain", vq_join_chain_sql},
												 {"FROM list", from_list_chain}})
	{
		SCOPED_TRACE(shape.name);
		const Size	small = pullup_bytes(shape.sql(kItems));
		const Size	large = pullup_bytes(shape.sql(2 * kItems));

		ASSERT_GT(small, 0u);
		EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 2.5)
			<< small << " bytes for " << kItems << " items, " << large << " for " << 2 * kItems;
	}
}

/* The pulled-up levels still name their relations and columns: the plans run. */
TEST_F(PullupScaleTest, DeepAndLongStatementsRun)
{
	expect_execute_cases({
		{vq_nested_subqueries_sql(100).c_str(), "x:integer\n1"},
		{vq_join_chain_sql(60).c_str(), "count:bigint\n1"},
		{from_list_chain(60).c_str(), "count:bigint\n1"},
	});
}

/* A cancel pending while subqueries are pulled up ends the pull-up with the cancel's error. */
TEST_F(PullupScaleTest, PullUpAnswersACancel)
{
	PlannerInfo *root = analysed(vq_nested_subqueries_sql(50));

	InterruptPending = true;
	QueryCancelPending = true;

	CaughtError e = catch_error([&] { pull_up(root); });

	InterruptPending = false;
	QueryCancelPending = false;
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "canceling statement due to user request");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_QUERY_CANCELED);
}

}								/* namespace */
