/*
 * planned_fixup_test.cpp
 *	  Whole planning runs of analysed one-table queries: the finished
 *	  statement's flat range table, relation dependencies, scan variable
 *	  numbers and the parameter sets of a plan without parameters.
 */
#include "vq_test.h"
#include "../util/clause_support.h"

#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

class PlannedFixupTest : public ClauseTest
{
protected:
	PlannedStmt *plan_of(const char *sql)
	{
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);

		return planner(q, 0, nullptr);
	}
};

TEST_F(PlannedFixupTest, OneTableScanIsFixedUp)
{
	Oid			relid = make_table("pf", {{"a", type_oid::int4}, {"b", type_oid::int4}});
	PlannedStmt *stmt = plan_of("SELECT b FROM pf WHERE a > 1");
	Plan	   *top = stmt->planTree;

	ASSERT_NE(top, nullptr);
	ASSERT_TRUE(IsA(top, SeqScan));
	EXPECT_EQ(reinterpret_cast<SeqScan *>(top)->scanrelid, 1u);
	EXPECT_EQ(list_length(stmt->rtable), 1);
	ASSERT_GE(list_length(stmt->relationOids), 1);
	EXPECT_EQ(list_nth_oid(stmt->relationOids, 0), relid);
	/* no parameters: none, not empty sets */
	EXPECT_EQ(top->extParam, nullptr);
	EXPECT_EQ(top->allParam, nullptr);
	/* the scan's column references name the flat range-table entry */
	ASSERT_EQ(list_length(top->qual), 1);
	OpExpr	   *qual = static_cast<OpExpr *>(lfirst(list_head(top->qual)));

	ASSERT_TRUE(IsA(qual, OpExpr));
	EXPECT_NE(qual->opfuncid, InvalidOid);
	Var		   *var = static_cast<Var *>(lfirst(list_head(qual->args)));

	ASSERT_TRUE(IsA(var, Var));
	EXPECT_EQ(var->varno, 1u);
	EXPECT_EQ(var->varattno, 1);
}

}								/* namespace */
