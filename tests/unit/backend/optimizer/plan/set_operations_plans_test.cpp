/*
 * set_operations_plans_test.cpp
 *	  UNION, INTERSECT and EXCEPT planned end to end: the node shapes (which
 *	  input a hashed SetOp reads first, when duplicate removal sorts), which
 *	  UNION ALL trees become append relations, and inheritance sets: the
 *	  members that are scanned and the UPDATE target list each member gets.
 */
#include "vq_analysis_harness.h"
#include "vq_test_utility.h"

#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/planner.h"
#include "utils/guc.h"

namespace
{

class SetOperationPlansTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		saved_work_mem_ = work_mem;
		saved_enable_hashagg_ = enable_hashagg;
		make_table("e", {{"a", type_oid::int4}});
		make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"c", type_oid::text}});
	}
	void TearDown() override
	{
		work_mem = saved_work_mem_;
		enable_hashagg = saved_enable_hashagg_;
		VqAnalysisTest::TearDown();
	}

	int			saved_work_mem_ = 0;
	bool		saved_enable_hashagg_ = true;
};

/*
 * One line per plan node, children indented below their parent; a SetOp
 * shows its command, strategy, flag column and first flag, an Agg its
 * strategy, an Append or MergeAppend its members in order.  The SetOp's group count and
 * input width are what its hash table is sized by.
 */
void
append_shape(std::string *out, const Plan *plan, int depth)
{
	if (plan == nullptr)
		return;
	*out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + vq_node_label(plan);
	if (IsA(plan, SetOp))
	{
		const SetOp *setop = reinterpret_cast<const SetOp *>(plan);

		*out += " cmd=" + std::to_string(static_cast<int>(setop->cmd)) +
			" strategy=" + std::to_string(static_cast<int>(setop->strategy)) +
			" flagCol=" + std::to_string(setop->flagColIdx) + " firstFlag=" + std::to_string(setop->firstFlag) +
			" groups=" + std::to_string(setop->numGroups) + " width=" + std::to_string(plan->plan_width);
	}
	if (IsA(plan, Agg))
		*out += " strategy=" + std::to_string(static_cast<int>(reinterpret_cast<const Agg *>(plan)->aggstrategy));
	append_shape(out, plan->lefttree, depth + 1);
	append_shape(out, plan->righttree, depth + 1);

	const List *members = nullptr;

	if (IsA(plan, Append))
		members = reinterpret_cast<const Append *>(plan)->appendplans;
	else if (IsA(plan, MergeAppend))
		members = reinterpret_cast<const MergeAppend *>(plan)->mergeplans;
	else if (IsA(plan, ModifyTable))
		members = reinterpret_cast<const ModifyTable *>(plan)->plans;
	else if (IsA(plan, SubqueryScan))
		append_shape(out, reinterpret_cast<const SubqueryScan *>(plan)->subplan, depth + 1);

	const ListElement *lc;

	foreach(lc, members)
		append_shape(out, static_cast<const Plan *>(lfirst(lc)), depth + 1);
}

std::string
plan_shape(PlannedStmt *stmt)
{
	std::string text;

	append_shape(&text, stmt->planTree, 0);
	return text.substr(1);
}

TEST_F(SetOperationPlansTest, SetOperationShapes)
{
	const std::vector<VqAnalysisCase> cases = {
		/* the UNION ALL is not folded into the UNION below it: dedup of 1, 2, then 3 */
		{"SELECT 1 UNION SELECT 2 UNION ALL SELECT 3",
		 "APPEND\n  UNIQUE\n    SORT\n      APPEND\n        RESULT\n        RESULT\n  RESULT"},
		/* a UNION ALL below a UNION is folded into one duplicate removal */
		{"SELECT a FROM e UNION (SELECT a FROM e UNION ALL SELECT a FROM t)",
		 "AGG strategy=2\n  APPEND\n    SEQSCAN\n    SEQSCAN\n    SEQSCAN"},
		/* INTERSECT reads the input with fewer groups first: here the right one (flag 1) */
		{"SELECT a FROM e INTERSECT SELECT 1",
		 "SETOP cmd=0 strategy=1 flagCol=2 firstFlag=1 groups=1 width=4\n  APPEND\n    SUBQUERYSCAN\n      RESULT\n    SUBQUERYSCAN\n"
		 "      SEQSCAN"},
		{"SELECT 1 INTERSECT ALL SELECT a FROM e",
		 "SETOP cmd=1 strategy=1 flagCol=2 firstFlag=0 groups=1 width=4\n  APPEND\n    SUBQUERYSCAN\n      RESULT\n    SUBQUERYSCAN\n"
		 "      SEQSCAN"},
		/* EXCEPT always reads the left input first */
		{"SELECT a FROM e EXCEPT SELECT 1",
		 "SETOP cmd=2 strategy=1 flagCol=2 firstFlag=0 groups=200 width=4\n  APPEND\n    SUBQUERYSCAN\n      SEQSCAN\n    SUBQUERYSCAN\n"
		 "      RESULT"},
		{"SELECT a, c FROM t EXCEPT ALL SELECT a, c FROM t",
		 "SETOP cmd=3 strategy=1 flagCol=3 firstFlag=0 groups=200 width=36\n  APPEND\n    SUBQUERYSCAN\n      SEQSCAN\n    SUBQUERYSCAN\n"
		 "      SEQSCAN"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected) << c.sql;
}

/* A hash table estimated above work_mem is never built: the operation sorts. */
TEST_F(SetOperationPlansTest, HashTablesAboveWorkMemSort)
{
	const struct
	{
		int			work_mem_kb;
		bool		hashagg;
		const char *sql;
		const char *expected;
	}			cases[] = {
		{1024, true, "SELECT a FROM e UNION SELECT a FROM e", "AGG strategy=2\n  APPEND\n    SEQSCAN\n    SEQSCAN"},
		/* 4800 rows of 8 + 16 bytes do not fit in 64 kB */
		{64, true, "SELECT a FROM e UNION SELECT a FROM e", "UNIQUE\n  SORT\n    APPEND\n      SEQSCAN\n      SEQSCAN"},
		/* the table holds one entry per group: 200 of 8 + 16 bytes fit in 8 kB ... */
		{8, true, "SELECT a FROM e INTERSECT SELECT a FROM e",
		 "SETOP cmd=0 strategy=1 flagCol=2 firstFlag=0 groups=200 width=4\n  APPEND\n    SUBQUERYSCAN\n      SEQSCAN\n"
		 "    SUBQUERYSCAN\n      SEQSCAN"},
		/* ... 200 of 40 + 16 bytes do not */
		{8, true, "SELECT a, c FROM t INTERSECT SELECT a, c FROM t",
		 "SETOP cmd=0 strategy=0 flagCol=3 firstFlag=-1 groups=200 width=36\n  SORT\n    APPEND\n      SUBQUERYSCAN\n"
		 "        SEQSCAN\n      SUBQUERYSCAN\n        SEQSCAN"},
		{1024, true, "SELECT a, c FROM t INTERSECT SELECT a, c FROM t",
		 "SETOP cmd=0 strategy=1 flagCol=3 firstFlag=0 groups=200 width=36\n  APPEND\n    SUBQUERYSCAN\n      SEQSCAN\n"
		 "    SUBQUERYSCAN\n      SEQSCAN"},
		/* with hashing off every operation sorts */
		{1024, false, "SELECT a FROM e EXCEPT SELECT 1",
		 "SETOP cmd=2 strategy=0 flagCol=2 firstFlag=-1 groups=200 width=4\n  SORT\n    APPEND\n      SUBQUERYSCAN\n        SEQSCAN\n"
		 "      SUBQUERYSCAN\n        RESULT"},
	};

	for (const auto &c : cases)
	{
		work_mem = c.work_mem_kb;
		enable_hashagg = c.hashagg;
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected)
			<< c.sql << " work_mem=" << c.work_mem_kb << " hashagg=" << c.hashagg;
	}
}

/*
 * Which UNION ALL trees become append relations of the level (their
 * set-operation tree is gone): at the top of a level and as a subquery in
 * FROM, only when every operation is UNION ALL and every branch gives
 * exactly the column types of the top.
 */
TEST_F(SetOperationPlansTest, UnionAllAsAppendRelations)
{
	auto level_shape = [](bool recursive) {
		return [recursive](List *rewritten) -> std::string {
			PlannerGlobal *glob = makeNode(PlannerGlobal);
			PlannerInfo *root = nullptr;
			Query	   *query = static_cast<Query *>(lfirst(list_head(rewritten)));

			(void) subquery_planner(glob, query, nullptr, recursive, 0.0, &root);
			return std::string(root->parse->setOperations != nullptr ? "setops" : "no setops") +
				" members=" + std::to_string(length(root->append_rel_list));
		};
	};
	const struct
	{
		const char *sql;
		bool		recursive;
		const char *expected;
	}			cases[] = {
		{"SELECT a FROM e UNION ALL SELECT a FROM t UNION ALL SELECT b FROM t", false, "no setops members=3"},
		{"SELECT * FROM (SELECT a FROM e UNION ALL SELECT a FROM t) s WHERE a > 1", false, "no setops members=2"},
		/* branches whose column types differ from the operation's */
		{"SELECT a FROM e UNION ALL SELECT 2.5", false, "setops members=0"},
		{"SELECT * FROM (SELECT a FROM e UNION ALL SELECT 2.5) s", false, "no setops members=0"},
		/* any UNION */
		{"SELECT a FROM e UNION SELECT a FROM t", false, "setops members=0"},
		{"SELECT * FROM (SELECT a FROM e UNION SELECT a FROM t) s", false, "no setops members=0"},
		{"SELECT a FROM e UNION ALL (SELECT a FROM t UNION SELECT b FROM t)", false, "setops members=0"},
		/* the level of a recursive WITH item stays a recursive union */
		{"SELECT a FROM e UNION ALL SELECT a FROM t", true, "setops members=0"},
		{"SELECT a FROM e UNION ALL SELECT a FROM t", false, "no setops members=2"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, level_shape(c.recursive)), c.expected)
			<< c.sql << (c.recursive ? " (recursive level)" : "");
}

/*
 * A recursive level is a RecursiveUnion, whose UNION (not ALL) needs
 * hashable columns; columns that only sort or only hash at all cannot be
 * de-duplicated.
 */
TEST_F(SetOperationPlansTest, RecursiveUnionsAndUnimplementableColumns)
{
	auto recursive_plan = [](List *rewritten) -> std::string {
		PlannerGlobal *glob = makeNode(PlannerGlobal);
		Plan	   *plan = subquery_planner(glob, static_cast<Query *>(lfirst(list_head(rewritten))), nullptr,
											true, 0.0, nullptr);
		std::string out = vq_node_label(plan);

		if (IsA(plan, RecursiveUnion))
			out += " numCols=" + std::to_string(reinterpret_cast<RecursiveUnion *>(plan)->numCols) +
				" numGroups=" + std::to_string(reinterpret_cast<RecursiveUnion *>(plan)->numGroups);
		return out;
	};
	const std::vector<VqAnalysisCase> recursive_cases = {
		{"SELECT a FROM e UNION ALL SELECT a FROM e", "RECURSIVEUNION numCols=0 numGroups=0"},
		/* 2400 + 10 x 2400 rows */
		{"SELECT a FROM e UNION SELECT a FROM e", "RECURSIVEUNION numCols=1 numGroups=26400"},
		{"SELECT '1'::money UNION SELECT '2'::money",
		 "ERROR 0A000: could not implement recursive UNION\nDETAIL: All column datatypes must be hashable."},
		{"SELECT 1 INTERSECT SELECT 2", "ERROR XX000: only UNION queries can be recursive"},
	};

	for (const VqAnalysisCase &c : recursive_cases)
		EXPECT_EQ(rewrite_statement(c.sql, recursive_plan), c.expected) << c.sql;

	const std::vector<VqAnalysisCase> cases = {
		/* money only sorts: its duplicate removal sorts */
		{"SELECT '1'::money UNION SELECT '2'::money", "UNIQUE\n  SORT\n    APPEND\n      RESULT\n      RESULT"},
		{"SELECT '1'::money, '1'::xid EXCEPT SELECT '2'::money, '2'::xid",
		 "ERROR 0A000: could not implement EXCEPT\n"
		 "DETAIL: Some of the datatypes only support hashing, while others only support sorting."},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected) << c.sql;
}

/*
 * Inheritance: a parent whose only child is another session's temporary
 * table is scanned alone; with a child of its own it is an Append of both.
 */
TEST_F(SetOperationPlansTest, OtherSessionsTemporaryChildrenAreLeftOut)
{
	const Oid	other_temp = make_schema("vq_temp_9999");
	const Oid	lonely = 45900;
	const Oid	foreign_child = 45901;

	vq_test_catalog_add_table({.relid = lonely, .name = "lonely", .columns = {{"a", type_oid::int4}},
							   .hassubclass = true});
	vq_test_catalog_add_table({.relid = foreign_child, .name = "theirs", .columns = {{"a", type_oid::int4}},
							   .persistence = 't', .relnamespace = other_temp});
	vq_test_catalog_add_row(relation_oid::vq_inherits, InvalidOid,
							{{"inhrelid", ObjectIdGetDatum(foreign_child)},
							 {"inhparent", ObjectIdGetDatum(lonely)},
							 {"inhseqno", Int32GetDatum(1)}});
	CommandCounterIncrement();
	vq_test_run_utility("CREATE TABLE shared_parent (a int); CREATE TABLE shared_child () INHERITS (shared_parent)");

	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM lonely", "SEQSCAN"},
		{"SELECT a FROM shared_parent", "APPEND\n  SEQSCAN\n  SEQSCAN"},
		{"SELECT a FROM ONLY shared_parent", "SEQSCAN"},
		{"DELETE FROM lonely WHERE a = 1", "MODIFYTABLE\n  SEQSCAN"},
		{"DELETE FROM shared_parent WHERE a = 1", "MODIFYTABLE\n  SEQSCAN\n  SEQSCAN"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected) << c.sql;
}

/*
 * The members' orderings: with an index on every member, the rows in
 * order come from a MergeAppend of index scans (each member's class
 * members let its index give the parent's order).
 */
TEST_F(SetOperationPlansTest, MembersGiveTheParentsOrder)
{
	vq_test_run_utility("CREATE TABLE ip (a int, b int); CREATE TABLE ic1 () INHERITS (ip); "
						"CREATE TABLE ic2 (c text) INHERITS (ip); CREATE INDEX ON ip (a); CREATE INDEX ON ic1 (a); "
						"CREATE INDEX ON ic2 (a)");

	const std::vector<VqAnalysisCase> cases = {
		{"SELECT a FROM ip ORDER BY a LIMIT 1",
		 "LIMIT\n  MERGEAPPEND\n    INDEXONLYSCAN\n    INDEXONLYSCAN\n    INDEXONLYSCAN"},
		{"SELECT a FROM ip ORDER BY a DESC LIMIT 2",
		 "LIMIT\n  MERGEAPPEND\n    INDEXONLYSCAN\n    INDEXONLYSCAN\n    INDEXONLYSCAN"},
		{"SELECT a FROM ip ORDER BY a", "MERGEAPPEND\n  INDEXONLYSCAN\n  INDEXONLYSCAN\n  INDEXONLYSCAN"},
		/* an order no member's index gives: one sort over the Append */
		{"SELECT a FROM ip ORDER BY b", "SORT\n  APPEND\n    SEQSCAN\n    SEQSCAN\n    SEQSCAN"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, plan_shape), c.expected) << c.sql;
}

/*
 * UPDATE of a parent whose child has its columns in another order: each
 * member's target list is numbered and ordered by that member's columns.
 */
TEST_F(SetOperationPlansTest, ReorderedChildGetsRenumberedUpdateTargetList)
{
	vq_test_run_utility("CREATE TABLE rb (b text); CREATE TABLE rp (a int, b text); "
						"CREATE TABLE rc (c int) INHERITS (rb, rp)");

	auto member_tlists = [](PlannedStmt *stmt) -> std::string {
		std::string out;
		const ListElement *lp;

		if (!IsA(stmt->planTree, ModifyTable))
			return "not a ModifyTable: " + vq_node_label(stmt->planTree);
		foreach(lp, reinterpret_cast<ModifyTable *>(stmt->planTree)->plans)
		{
			const Plan *plan = static_cast<const Plan *>(lfirst(lp));
			const ListElement *lt;

			out += out.empty() ? "" : "\n";
			foreach(lt, plan->targetlist)
			{
				const TargetEntry *tle = static_cast<const TargetEntry *>(lfirst(lt));
				const Node *expr = reinterpret_cast<const Node *>(tle->expr);
				std::string what = IsA(expr, Var)
					? "var" + std::to_string(reinterpret_cast<const Var *>(expr)->varattno)
					: vq_node_label(expr);

				out += (lt == list_head(plan->targetlist) ? "" : " ") +
					(tle->resjunk ? std::string("junk") : std::to_string(tle->resno)) + ":" + what;
			}
		}
		return out;
	};

	const std::vector<VqAnalysisCase> cases = {
		/* rp (a, b); rc (b, a, c): a is rc's column 2, b its column 1, c kept from the row */
		{"UPDATE rp SET b = 'x', a = 7",
		 "1:CONST 2:CONST junk:var-1\n1:CONST 2:CONST 3:var3 junk:var-1"},
		{"UPDATE rp SET a = a + 1",
		 "1:OPEXPR 2:var2 junk:var-1\n1:var1 2:OPEXPR 3:var3 junk:var-1"},
		/* rb (b); rc (b, a, c): the same column numbers, nothing to reorder */
		{"UPDATE rb SET b = 'y'", "1:CONST junk:var-1\n1:CONST 2:var2 3:var3 junk:var-1"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql, member_tlists), c.expected) << c.sql;
}

}								/* namespace */
