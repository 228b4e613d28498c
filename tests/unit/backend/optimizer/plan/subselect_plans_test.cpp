/*
 * subselect_plans_test.cpp
 *	  What sub-selects become in the plan: hashed or materialised SubPlans
 *	  by the work_mem estimate, an AlternativeSubPlan for a correlated
 *	  EXISTS, initplans of row comparisons and their Params, WITH items
 *	  planned only when referenced, MIN/MAX initplans over index scans, and
 *	  the parameter sets of a top node whose initplans read each other.
 */
#include "vq_analysis_harness.h"
#include "vq_long_statements.h"
#include "vq_test_block_count.h"
#include "vq_test_utility.h"

#include <string>

#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "utils/guc.h"

namespace
{

std::string
int_list_text(const List *list)
{
	std::string out = "(";
	const ListElement *lc;

	foreach(lc, list)
	{
		if (out.size() > 1)
			out += ",";
		out += std::to_string(lfirst_int(lc));
	}
	return out + ")";
}

std::string
set_text(const Bitmapset *set)
{
	if (set == nullptr)
		return "none";
	std::string out = "{";
	Bitmapset  *copy = bms_copy(set);
	int			member;

	while ((member = bms_first_member(copy)) >= 0)
	{
		if (out.size() > 1)
			out += ",";
		out += std::to_string(member);
	}
	return out + "}";
}

/* A SubPlan as "name hashed? parParam paramIds setParam -> top node of its plan". */
std::string
subplan_text(PlannedStmt *stmt, const SubPlan *sp)
{
	const auto *plan = static_cast<const Plan *>(list_nth(stmt->subplans, sp->plan_id - 1));

	return std::string(sp->plan_name) + (sp->useHashTable ? " hashed" : "") + " par" + int_list_text(sp->parParam) +
		" ids" + int_list_text(sp->paramIds) + " set" + int_list_text(sp->setParam) + " -> " + vq_node_label(plan);
}

/* An expression holding sub-plans: each SubPlan, an AlternativeSubPlan as "alt[a | b]", anything else its label. */
std::string
expr_text(PlannedStmt *stmt, const Node *node)
{
	if (IsA(node, SubPlan))
		return subplan_text(stmt, reinterpret_cast<const SubPlan *>(node));
	if (IsA(node, AlternativeSubPlan))
	{
		const List *subplans = reinterpret_cast<const AlternativeSubPlan *>(node)->subplans;

		return "alt[" + subplan_text(stmt, static_cast<const SubPlan *>(list_nth(subplans, 0))) + " | " +
			subplan_text(stmt, static_cast<const SubPlan *>(list_nth(subplans, 1))) + "]";
	}
	if (IsA(node, BoolExpr))
	{
		const auto *b = reinterpret_cast<const BoolExpr *>(node);
		std::string out = b->boolop == AND_EXPR ? "AND(" : b->boolop == OR_EXPR ? "OR(" : "NOT(";
		const ListElement *lc;

		foreach(lc, b->args)
			out += (out.back() == '(' ? "" : ", ") + expr_text(stmt, static_cast<const Node *>(lfirst(lc)));
		return out + ")";
	}
	if (IsA(node, OpExpr))
	{
		std::string out = "op(";
		const ListElement *lc;

		foreach(lc, reinterpret_cast<const OpExpr *>(node)->args)
			out += (out.back() == '(' ? "" : ", ") + expr_text(stmt, static_cast<const Node *>(lfirst(lc)));
		return out + ")";
	}
	if (IsA(node, Param))
		return "$" + std::to_string(reinterpret_cast<const Param *>(node)->paramid);
	return vq_node_label(node);
}

/* The top node's initplans, then its quals and its last output column, as expr_text shows them. */
std::string
plan_subplans_text(PlannedStmt *stmt)
{
	const Plan *top = stmt->planTree;
	std::string out = vq_node_label(top);
	const ListElement *lc;

	foreach(lc, top->initPlan)
		out += "; init " + subplan_text(stmt, static_cast<const SubPlan *>(lfirst(lc)));
	foreach(lc, top->qual)
		out += "; qual " + expr_text(stmt, static_cast<const Node *>(lfirst(lc)));
	if (top->targetlist != NIL)
	{
		const auto *last = static_cast<const TargetEntry *>(lfirst(list_tail(top->targetlist)));

		out += "; out " + expr_text(stmt, reinterpret_cast<const Node *>(last->expr));
	}
	return out;
}

/* The nodes down a plan's left inputs; an index scan with its direction (1 forward, -1 backward). */
std::string
plan_chain_text(const Plan *plan)
{
	std::string out;

	for (; plan != nullptr; plan = plan->lefttree)
	{
		out += " " + vq_node_label(plan);
		if (IsA(plan, IndexOnlyScan))
			out += " dir" + std::to_string(static_cast<int>(reinterpret_cast<const IndexOnlyScan *>(plan)->indexorderdir));
		else if (IsA(plan, IndexScan))
			out += " dir" + std::to_string(static_cast<int>(reinterpret_cast<const IndexScan *>(plan)->indexorderdir));
	}
	return out;
}

class SubselectPlansTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_table("t", {{"a", type_oid::int4}, {"b", type_oid::int4}});
		make_table("e", {{"a", type_oid::int4}});
		saved_work_mem_ = work_mem;
	}

	void TearDown() override
	{
		work_mem = saved_work_mem_;
		VqAnalysisTest::TearDown();
	}

	int			saved_work_mem_ = 0;
};

}								/* namespace */

TEST_F(SubselectPlansTest, SubPlanForms)
{
	/* an empty table is estimated at 2550 rows of 4 bytes: 81600 bytes in a hash table */
	const struct
	{
		const char *sql;
		int			work_mem_kb;
		const char *expected;
	}			cases[] = {
		{"SELECT a, a IN (SELECT a FROM e) FROM t", 1024,
		 "SEQSCAN; out SubPlan 1 hashed par() ids(0) set() -> SEQSCAN"},
		{"SELECT a, a IN (SELECT a FROM e) FROM t", 64,
		 "SEQSCAN; out SubPlan 1 par() ids(0) set() -> MATERIAL"},
		/* a correlated sub-select passes the outer column down, once however often it is read */
		{"SELECT a, (SELECT e.a FROM e WHERE e.a = t.a AND e.a > t.a LIMIT 1) FROM t", 1024,
		 "SEQSCAN; out SubPlan 1 par(0) ids() set() -> LIMIT"},
		/* an EXISTS kept as a subplan gets its hashed form as the alternative */
		{"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM e WHERE e.a = t.a) OR b = 1", 1024,
		 "SEQSCAN; qual OR(alt[SubPlan 1 par(0) ids() set() -> SEQSCAN | SubPlan 2 hashed par() ids(1) set() -> "
		 "SEQSCAN], op(VAR, CONST)); out VAR"},
		/* ... but not when the hash table would not fit */
		{"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM e WHERE e.a = t.a) OR b = 1", 64,
		 "SEQSCAN; qual OR(SubPlan 1 par(0) ids() set() -> SEQSCAN, op(VAR, CONST)); out VAR"},
		/* an EXISTS with LIMIT is neither stripped nor rewritten */
		{"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM e WHERE e.a = t.a LIMIT 1) OR b = 1", 1024,
		 "SEQSCAN; qual OR(SubPlan 1 par(0) ids() set() -> LIMIT, op(VAR, CONST)); out VAR"},
		/* uncorrelated row comparison: two Params of one initplan */
		{"SELECT a FROM t WHERE (a, b) = (SELECT 1, 2)", 1024,
		 "SEQSCAN; init InitPlan 1 (returns $0,$1) par() ids(0,1) set(0,1) -> RESULT; qual op(VAR, $0); "
		 "qual op(VAR, $1); out VAR"},
		{"SELECT (SELECT a FROM e LIMIT 1), EXISTS (SELECT 1 FROM e)", 1024,
		 "RESULT; init InitPlan 1 (returns $0) par() ids() set(0) -> LIMIT; init InitPlan 2 (returns $1) par() "
		 "ids() set(1) -> SEQSCAN; out $1"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		work_mem = c.work_mem_kb;
		EXPECT_EQ(plan_statement(c.sql, plan_subplans_text), c.expected);
	}
}

TEST_F(SubselectPlansTest, UnreferencedWithItemIsNotPlanned)
{
	const char *sql = "WITH unused AS (SELECT 1 / 0), w AS (SELECT 1 AS x) SELECT * FROM w, w w2";
	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(raw_parser(sql)))), sql, nullptr, 0);
	PlannerGlobal *glob = makeNode(PlannerGlobal);
	PlannerInfo *root = nullptr;
	Plan	   *plan = subquery_planner(glob, query, nullptr, false, 0.0, &root);

	ASSERT_NE(plan, nullptr);
	EXPECT_EQ(int_list_text(root->cte_plan_ids), "(-1,1)");
	EXPECT_EQ(list_length(glob->subplans), 1);
	ASSERT_EQ(list_length(plan->initPlan), 1);
	EXPECT_STREQ(static_cast<SubPlan *>(lfirst(list_head(plan->initPlan)))->plan_name, "CTE w");
}

TEST_F(SubselectPlansTest, MinMaxInitplansAndTheirParameterSets)
{
	vq_test_run_utility("CREATE INDEX t_a_idx ON t (a)");

	const auto show = [](PlannedStmt *stmt) {
		std::string out = plan_subplans_text(stmt);
		const ListElement *lc;

		out += "; ext " + set_text(stmt->planTree->extParam) + " all " + set_text(stmt->planTree->allParam);
		foreach(lc, stmt->planTree->initPlan)
		{
			const auto *sp = static_cast<const SubPlan *>(lfirst(lc));
			const auto *plan = static_cast<const Plan *>(list_nth(stmt->subplans, sp->plan_id - 1));

			out += "; " + std::to_string(sp->plan_id) + ":" + plan_chain_text(plan) + " ext " + set_text(plan->extParam);
		}
		return out;
	};

	const VqAnalysisCase cases[] = {
		{"SELECT min(a), max(a) FROM t",
		 "RESULT; init InitPlan 1 (returns $0) par() ids() set(0) -> LIMIT; init InitPlan 2 (returns $1) par() ids() "
		 "set(1) -> LIMIT; out $1; ext none all {0,1}; 1: LIMIT INDEXONLYSCAN dir1 ext none; 2: LIMIT INDEXONLYSCAN "
		 "dir-1 ext none"},
		/* the MIN/MAX initplan reads the WHERE clause's: the top node needs neither from outside */
		{"SELECT max(a) FROM t WHERE a < (SELECT 5)",
		 "RESULT; init InitPlan 1 (returns $0) par() ids() set(0) -> RESULT; init InitPlan 2 (returns $1) par() ids() "
		 "set(1) -> LIMIT; out $1; ext none all {0,1}; 1: RESULT ext none; 2: LIMIT INDEXONLYSCAN dir-1 ext {0}"},
		/* count(*) has no sort operator, and grouping or a second relation keep the aggregate */
		{"SELECT max(a), count(*) FROM t", "AGG; out AGGREF; ext none all none"},
		{"SELECT b, max(a) FROM t GROUP BY b", "AGG; out AGGREF; ext none all none"},
		{"SELECT max(t.a) FROM t, e", "AGG; out AGGREF; ext none all none"},
		/* no index on b */
		{"SELECT max(b) FROM t", "AGG; out AGGREF; ext none all none"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(plan_statement(c.sql, show), c.expected);
	}
}

namespace
{

/* The bytes of memory that planning the statement takes, in a context of small blocks. */
Size
planning_bytes(const std::string &sql)
{
	List	   *stmts = raw_parser(sql.c_str());
	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
	Query	   *rewritten = static_cast<Query *>(lfirst(list_head(QueryRewrite(query))));
	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "planning", 0, 8 * 1024, 8 * 1024);
	MemoryContext saved = SwitchToMemoryContext(cxt);
	Size		bytes;

	{
		VqBlockCounter counter;

		(void) planner(rewritten, 0, nullptr);
		bytes = counter.owned_by(cxt);
	}
	SwitchToMemoryContext(saved);
	MemoryContextDelete(cxt);
	return bytes;
}

}								/* namespace */

/*
 * Each level of nested sub-selects is planned once, from the copy of the
 * outermost one: twice the depth takes about twice the memory, where a
 * copy of the rest of the nest at every level took four times as much.
 */
TEST_F(SubselectPlansTest, NestedSubSelectsPlanInMemoryOfTheirDepth)
{
	/*
	 * Sanitizer builds take several times the stack per frame: 200 levels
	 * are planned within the stack the platform gives, not within 2 MB.
	 */
	const long	saved_limit = max_stack_depth_bytes;

	max_stack_depth_bytes = 7L * 1024 * 1024;
	struct RestoreLimit
	{
		long		saved;
		~RestoreLimit() { max_stack_depth_bytes = saved; }
	}			restore{saved_limit};

	const Size	small = planning_bytes(vq_nested_sub_selects_sql(100));
	const Size	large = planning_bytes(vq_nested_sub_selects_sql(200));

	ASSERT_GT(small, 0u);
	EXPECT_LT(static_cast<double>(large) / static_cast<double>(small), 2.5)
		<< small << " bytes for 100 levels, " << large << " for 200";
	expect_execute_cases({{vq_nested_sub_selects_sql(200).c_str(), "?column?:integer\n1"}});
}
