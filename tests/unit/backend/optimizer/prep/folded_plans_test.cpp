/*
 * folded_plans_test.cpp
 *	  Whole planning runs whose plans show the constant folding, the
 *	  canonical qualifiers and the completed target lists.
 */
#include "../util/clause_support.h"

#include <string>

#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

// Plans single SQL statements against the table tp, three int4 columns a, b and c, and inspects
// the plan trees without executing them. plan_of takes the text through parsing, analysis and the
// planner. The tests then check a node's tag before each cast to its type, since a wrong cast
// would read unrelated fields. tp has to exist before analysis, which looks up its columns, so
// SetUp creates it for each test.
class FoldedPlanTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so this check keeps
		// make_table from running on a half-built fixture.
		if (HasFatalFailure())
			return;
		make_table("tp", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", type_oid::int4}});
	}

	PlannedStmt *plan_of(const char *sql)
	{
		// Only the first statement of the parsed list goes on to analysis; sql should hold exactly
		// one.
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);

		return planner(q, 0, nullptr);
	}
};

TEST_F(FoldedPlanTest, ScanQualsAreFoldedAndCanonical)
{
	// The common condition shows only after folding: 1 + 1 becomes 2, both arms then hold a = 2,
	// and the clause turns into a = 2 AND (b = 3 OR c = 4).
	PlannedStmt *stmt = plan_of("SELECT a FROM tp WHERE (a = 1 + 1 AND b = 3) OR (a = 2 AND c = 4)");
	Plan	   *plan = stmt->planTree;

	ASSERT_TRUE(IsA(plan, SeqScan)) << vq_node_text_without_locations(plan);
	/* a = 2 is pulled out in front of the OR of what is left */
	ASSERT_EQ(list_length(plan->qual), 2);

	Node	   *first = static_cast<Node *>(lfirst(list_head(plan->qual)));

	ASSERT_TRUE(IsA(first, OpExpr));
	Node	   *right = get_rightop(reinterpret_cast<Expr *>(first));

	ASSERT_TRUE(IsA(right, Const));
	EXPECT_EQ(DatumGetInt32(reinterpret_cast<Const *>(right)->constvalue), 2);
	EXPECT_TRUE(or_clause(static_cast<Node *>(lfirst(lnext(list_head(plan->qual))))));
}

TEST_F(FoldedPlanTest, FalseConditionGivesAResultWithTheFalseQual)
{
	PlannedStmt *stmt = plan_of("SELECT 1 WHERE 1 > 2");
	Plan	   *plan = stmt->planTree;

	ASSERT_TRUE(IsA(plan, Result)) << vq_node_text_without_locations(plan);

	Node	   *qual = reinterpret_cast<Result *>(plan)->resconstantqual;
	// The constant qualifier may be a list or a bare expression; wrapping the bare one lets the
	// checks below handle both.
	List	   *quals = IsA(qual, List) ? reinterpret_cast<List *>(qual) : lappend(NIL, qual);

	ASSERT_EQ(list_length(quals), 1);
	Node	   *c = static_cast<Node *>(lfirst(list_head(quals)));

	ASSERT_TRUE(IsA(c, Const));
	EXPECT_FALSE(reinterpret_cast<Const *>(c)->constisnull);
	EXPECT_FALSE(DatumGetBool(reinterpret_cast<Const *>(c)->constvalue));
}

TEST_F(FoldedPlanTest, InsertGetsEveryColumn)
{
	PlannedStmt *stmt = plan_of("INSERT INTO tp (b) VALUES (2 * 3)");
	Plan	   *plan = stmt->planTree;

	ASSERT_TRUE(IsA(plan, ModifyTable)) << vq_node_text_without_locations(plan);
	Plan	   *sub = static_cast<Plan *>(lfirst(list_head(reinterpret_cast<ModifyTable *>(plan)->plans)));

	ASSERT_EQ(list_length(sub->targetlist), 3);

	// In table order: a and c are not named in the INSERT and become null constants, while b holds
	// 2 * 3 folded to 6. The length check above keeps i inside this array.
	const bool	nulls[] = {true, false, true};
	int			i = 0;
	ListElement *lc;

	foreach(lc, sub->targetlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		ASSERT_TRUE(IsA(tle->expr, Const)) << i;
		EXPECT_EQ(reinterpret_cast<Const *>(tle->expr)->constisnull, nulls[i]) << i;
		EXPECT_EQ(tle->resno, i + 1);
		i++;
	}
	EXPECT_EQ(DatumGetInt32(reinterpret_cast<Const *>(static_cast<TargetEntry *>(list_nth(sub->targetlist, 1))->expr)->constvalue), 6);
}

}							/* namespace */
