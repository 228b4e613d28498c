/*
 * planned_shapes_test.cpp
 *	  Whole statements planned end to end: the plan tree of about fifteen
 *	  one-relation shapes after the final fix-up (node, costs to two
 *	  decimals, rows, width, quals), and the limit observables of a level.
 */
#include "vq_analysis_harness.h"

#include <cstdio>
#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"

namespace
{

// Plans whole SQL statements and compares each finished plan, flattened to text, with an exact
// expected string. Two tables made before each test supply the input. A test hands a statement and
// a text function to the inherited harness; the text function writes a header line from the
// statement and then walks the plan tree recursively, one line per node. The last test uses the
// same case tables but stops after the planning of a single level and prints its limit settings
// instead of a tree.
class PlannedShapesTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so the check stops
		// the tables from being made on a broken setup.
		if (HasFatalFailure())
			return;
		make_table("e", {{"a", type_oid::int4}});
		// Every expected number over t rests on this column list. The UPDATE case shows the
		// widths: 42 is a (4) plus c (32) plus the 6-byte row locator, while the constant assigned
		// to b adds nothing.
		make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", type_oid::text}});
	}
};

std::string
costs_of(const Plan *plan)
{
	char		buf[128];

	// Costs are rounded to two decimals and rows to a whole number, so an estimate of 5.8 rows
	// prints as 6. A cost change below half a cent does not fail a case.
	snprintf(buf, sizeof(buf), " %.2f..%.2f rows=%.0f width=%d", plan->startup_cost,
			 plan->total_cost, plan->plan_rows, plan->plan_width);
	return buf;
}

/* One line per plan node, children indented below their parent. */
void
append_tree(std::string *out, const Plan *plan, int depth)
{
	// An absent child ends the recursion and adds no text, which lets the calls below pass
	// lefttree and righttree without testing them.
	if (plan == nullptr)
		return;
	*out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + vq_node_label(plan) + costs_of(plan);
	if (plan->qual != NIL)
		*out += " qual=" + std::to_string(length(plan->qual));
	// The one-time filter of a Result is declared as a plain node but holds an implicit-AND list,
	// hence the cast before counting. It is printed apart from qual because it is decided once,
	// before any row is produced.
	if (IsA(plan, Result) && ((const Result *) plan)->resconstantqual != nullptr)
		*out += " oneTime=" + std::to_string(length((List *) ((const Result *) plan)->resconstantqual));
	if (IsA(plan, Agg))
		*out += " strategy=" + std::to_string(static_cast<int>(((const Agg *) plan)->aggstrategy));
	append_tree(out, plan->lefttree, depth + 1);
	append_tree(out, plan->righttree, depth + 1);
	// SubqueryScan and ModifyTable keep their inputs in fields of their own, not in lefttree.
	// Without these two branches the text would end at such a node and changes below it would go
	// unnoticed.
	if (IsA(plan, SubqueryScan))
		append_tree(out, ((const SubqueryScan *) plan)->subplan, depth + 1);
	if (IsA(plan, ModifyTable))
	{
		ListElement *lc;

		foreach(lc, ((const ModifyTable *) plan)->plans)
			append_tree(out, (const Plan *) lfirst(lc), depth + 1);
	}
}

/* The statement's command, returning flag, result relations and row marks, then its plan tree. */
std::string
plan_tree_text(PlannedStmt *stmt)
{
	// Command types are printed as enum numbers: 1 SELECT, 2 UPDATE, 3 INSERT, 4 DELETE. The cases
	// that write or lock rows expect params=1, the plain SELECTs 0.
	std::string text = "command=" + std::to_string(static_cast<int>(stmt->commandType)) +
		(stmt->hasReturning ? " returning" : "") +
		" results=" + std::to_string(length(stmt->resultRelations)) +
		" marks=" + std::to_string(length(stmt->rowMarks)) +
		" params=" + std::to_string(stmt->nParamExec);

	append_tree(&text, stmt->planTree, 0);
	return text;
}

TEST_F(PlannedShapesTest, OneRelationShapes)
{
	// The scan of t costs 10 pages at 1.0 plus 1160 rows at 0.01, so 21.60; one operator in the
	// filter adds 1160 * 0.0025 = 2.90 and gives 24.50. An inequality keeps a third of the rows
	// (387), an equality 0.5 percent (6). The hashed count(*) adds two operator charges per row,
	// 21.60 + 5.80 = 27.40, and 0.01 for each of 200 groups, 29.40. Under LIMIT 10 OFFSET 5 the
	// sort is costed for keeping 15 rows, which is why it starts at 50.06 and not at 80.64.
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM t WHERE b > 1",
		 "command=1 results=0 marks=0 params=0\nSEQSCAN 0.00..24.50 rows=387 width=4 qual=1"},
		{"SELECT b, count(*) FROM t GROUP BY b",
		 "command=1 results=0 marks=0 params=0\nAGG 27.40..29.40 rows=200 width=4 strategy=2\n  SEQSCAN 0.00..21.60 rows=1160 width=4"},
		{"SELECT b, sum(a) FROM t GROUP BY b HAVING sum(a) > 3",
		 "command=1 results=0 marks=0 params=0\nAGG 30.30..32.80 rows=200 width=8 qual=1 strategy=2\n  SEQSCAN 0.00..21.60 rows=1160 width=8"},
		{"SELECT DISTINCT b FROM t",
		 "command=1 results=0 marks=0 params=0\nAGG 24.50..26.50 rows=200 width=4 strategy=2\n  SEQSCAN 0.00..21.60 rows=1160 width=4"},
		{"SELECT DISTINCT ON (b) b, a FROM t ORDER BY b, a",
		 "command=1 results=0 marks=0 params=0\nUNIQUE 80.64..86.44 rows=200 width=8\n  SORT 80.64..83.54 rows=1160 width=8\n    SEQSCAN 0.00..21.60 rows=1160 width=8"},
		{"SELECT a, b FROM t ORDER BY b",
		 "command=1 results=0 marks=0 params=0\nSORT 80.64..83.54 rows=1160 width=8\n  SEQSCAN 0.00..21.60 rows=1160 width=8"},
		{"SELECT a FROM t ORDER BY a LIMIT 10 OFFSET 5",
		 "command=1 results=0 marks=0 params=0\nLIMIT 50.07..50.10 rows=10 width=4\n  SORT 50.06..52.96 rows=1160 width=4\n    SEQSCAN 0.00..21.60 rows=1160 width=4"},
		{"SELECT a FROM t WHERE a = 1 FOR UPDATE",
		 "command=1 results=0 marks=1 params=1\nLOCKROWS 0.00..24.56 rows=6 width=10\n  SEQSCAN 0.00..24.50 rows=6 width=10 qual=1"},
		{"SELECT 1 + 2",
		 "command=1 results=0 marks=0 params=0\nRESULT 0.00..0.01 rows=1 width=0"},
		{"SELECT 1 WHERE false",
		 "command=1 results=0 marks=0 params=0\nRESULT 0.00..0.01 rows=1 width=0 oneTime=1"},
		{"INSERT INTO t VALUES (1, 2, 'x')",
		 "command=3 results=1 marks=0 params=1\nMODIFYTABLE 0.00..0.01 rows=1 width=0\n  RESULT 0.00..0.01 rows=1 width=0"},
		/* the SELECT is pulled up into the INSERT's level */
		{"INSERT INTO t (b) SELECT a FROM e",
		 "command=3 results=1 marks=0 params=1\nMODIFYTABLE 0.00..34.00 rows=2400 width=4\n  SEQSCAN 0.00..34.00 rows=2400 width=4"},
		{"UPDATE t SET b = 1 WHERE a = 2",
		 "command=2 results=1 marks=0 params=1\nMODIFYTABLE 0.00..24.50 rows=6 width=42\n  SEQSCAN 0.00..24.50 rows=6 width=42 qual=1"},
		{"DELETE FROM t WHERE a = 2 RETURNING c",
		 "command=4 returning results=1 marks=0 params=1\nMODIFYTABLE 0.00..24.50 rows=6 width=6\n  SEQSCAN 0.00..24.50 rows=6 width=6 qual=1"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_tree_text), c.expected) << c.sql;
}

TEST_F(PlannedShapesTest, LimitNodes)
{
	// A Limit node takes a share of its input's cost: the scan costs 34.00 for 2400 rows, so
	// skipping 100 rows starts at 34 * 100 / 2400 = 1.42 and ten more end at 1.56. LIMIT ALL and
	// OFFSET 0 change nothing and get no node, but a negative constant offset keeps its node.
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT * FROM e LIMIT 10", "command=1 results=0 marks=0 params=0\nLIMIT 0.00..0.14 rows=10 width=4\n  SEQSCAN 0.00..34.00 rows=2400 width=4"},
		{"SELECT * FROM e OFFSET 100 LIMIT 10", "command=1 results=0 marks=0 params=0\nLIMIT 1.42..1.56 rows=10 width=4\n  SEQSCAN 0.00..34.00 rows=2400 width=4"},
		{"SELECT * FROM e LIMIT ALL", "command=1 results=0 marks=0 params=0\nSEQSCAN 0.00..34.00 rows=2400 width=4"},
		{"SELECT * FROM e OFFSET 0", "command=1 results=0 marks=0 params=0\nSEQSCAN 0.00..34.00 rows=2400 width=4"},
		{"SELECT * FROM e OFFSET -1", "command=1 results=0 marks=0 params=0\nLIMIT 0.00..34.00 rows=2400 width=4\n  SEQSCAN 0.00..34.00 rows=2400 width=4"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_tree_text), c.expected) << c.sql;
}

/*
 * HAVING clauses without aggregates, volatile functions or sub-plans are
 * evaluated below the grouping; without GROUP BY they also stay as the
 * one-row-or-none decision.
 */
TEST_F(PlannedShapesTest, HavingClausesMoveToWhere)
{
	const std::string H = "command=1 results=0 marks=0 params=0\n";
	// In the first case the condition ends up as the one-time filter of a Result and t is not
	// scanned. In the second, a > 1 filters the scan, so the aggregate has no qual and reads 387
	// rows instead of 1160. The volatile random() must run once per group, so it stays as the qual
	// of the aggregate.
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT 1 FROM t HAVING now() IS NOT NULL", H + "RESULT 0.00..0.01 rows=1 width=0 oneTime=1"},
		{"SELECT a FROM t GROUP BY a HAVING a > 1",
		 H + "AGG 25.47..26.14 rows=67 width=4 strategy=2\n  SEQSCAN 0.00..24.50 rows=387 width=4 qual=1"},
		{"SELECT a FROM t GROUP BY a HAVING random() > 0.5",
		 H + "AGG 24.50..27.50 rows=200 width=4 qual=1 strategy=2\n  SEQSCAN 0.00..21.60 rows=1160 width=4"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_tree_text), c.expected) << c.sql;
}

/* A scrollable cursor gets a Material node only over a plan that cannot run backward. */
TEST_F(PlannedShapesTest, ScrollableCursorsMaterialiseWhatCannotRunBackward)
{
	const std::string H = "command=1 results=0 marks=0 params=0\n";

	EXPECT_EQ(plan_statement("SELECT a FROM e", plan_tree_text, CURSOR_OPT_SCROLL),
			  H + "SEQSCAN 0.00..34.00 rows=2400 width=4");
	// The aggregate cannot return its row again when the cursor moves back, so Material sits on
	// top and stores it. The plain scan above can run backward and stays bare.
	EXPECT_EQ(plan_statement("SELECT count(*) FROM e", plan_tree_text, CURSOR_OPT_SCROLL),
			  H + "MATERIAL 40.00..40.02 rows=1 width=0\n  AGG 40.00..40.01 rows=1 width=0 strategy=0\n"
			  "    SEQSCAN 0.00..34.00 rows=2400 width=0");
}

/* The level's fraction and hard bound, read from the top level's planner state. */
TEST_F(PlannedShapesTest, LimitFractionsOfTheLevel)
{
	// Runs as the callback on the rewritten query list and stops before a plan tree is finished,
	// since these two fields live in the planner state and not in the PlannedStmt.
	auto level_limits = [](List *rewritten) -> std::string {
		PlannerGlobal *glob = makeNode(PlannerGlobal);
		// An output argument: subquery_planner points it at the state it creates for the level, so
		// it may be read only after the call.
		PlannerInfo *root = nullptr;

		(void) subquery_planner(glob, static_cast<Query *>(lfirst(list_head(rewritten))), nullptr,
								false, 0.0, &root);

		char		buf[64];

		snprintf(buf, sizeof(buf), "fraction=%g limit_tuples=%g", root->tuple_fraction,
				 root->limit_tuples);
		return buf;
	};
	// LIMIT 10 OFFSET 5 must read 10 + 5 = 15 rows, and both fields say so. Without a limit,
	// fraction 0 means that all rows are wanted and -1 means that no hard bound exists.
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM t LIMIT 10 OFFSET 5", "fraction=15 limit_tuples=15"},
		{"SELECT a FROM t", "fraction=0 limit_tuples=-1"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, level_limits), c.expected) << c.sql;
}

}								/* namespace */
