/*
 * inline_function_test.cpp
 *	  Inlining of SQL-language functions: scalar calls replaced by their
 *	  bodies during constant folding (each case compares the folded call
 *	  with the analysed tree of what it must become, or of the call kept),
 *	  set-returning functions in FROM replaced by sub-queries, the error
 *	  context of a body that fails while it is inlined, and the plan's
 *	  dependency on an inlined function.
 */
#include "clause_support.h"
#include "vq_test_sql_function.h"

#include <map>
#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "fmgr.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/syscache.h"

namespace
{

class InlineFunctionTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		make_table("ti", {{"a", type_oid::int4}, {"b", type_oid::int4}, {"t", type_oid::text}});

		const Oid	i4 = type_oid::int4;
		const std::vector<VqTestSqlFunction> functions = {
			{.name = "add_one", .args = {i4}, .body = "SELECT $1 + 1"},
			{.name = "add_named", .args = {i4, i4}, .body = "SELECT x + add_named.y", .names = {"x", "y"}},
			{.name = "ignores", .args = {i4}, .body = "SELECT 1"},
			{.name = "ignores_lax", .args = {i4}, .body = "SELECT 1", .strict = false},
			{.name = "or_zero", .args = {i4}, .body = "SELECT COALESCE($1, 0)"},
			{.name = "twice", .args = {i4}, .body = "SELECT $1 * $1"},
			{.name = "immutable_now", .args = {i4}, .rettype = type_oid::timestamptz, .body = "SELECT now()",
			 .strict = false},
			{.name = "stable_now", .args = {i4}, .rettype = type_oid::timestamptz, .body = "SELECT now()",
			 .strict = false, .volatility = 's'},
			{.name = "recurse", .args = {i4}, .body = "SELECT recurse($1) + 1"},
			{.name = "first_of", .args = {type_oid::anyarray}, .rettype = type_oid::anyelement,
			 .body = "SELECT $1[1]"},
			{.name = "definer_one", .args = {i4}, .body = "SELECT $1 + 1", .security_definer = true},
			{.name = "configured_one", .args = {i4}, .body = "SELECT $1 + 1", .config = {"work_mem=64"}},
			{.name = "two_statements", .args = {i4}, .body = "SELECT 1; SELECT $1"},
			{.name = "from_table", .args = {i4}, .body = "SELECT $1 FROM ti"},
			{.name = "broken", .args = {i4}, .body = "SELECT $1 + )"},
			{.name = "wrong_type", .args = {i4}, .body = "SELECT 'x'::text"},
			/* set-returning, for FROM */
			{.name = "rows_of", .args = {i4}, .body = "SELECT a FROM ti WHERE b = $1", .strict = false,
			 .volatility = 's', .retset = true},
			{.name = "strict_rows_of", .args = {i4}, .body = "SELECT a FROM ti WHERE b = $1",
			 .volatility = 's', .retset = true},
			{.name = "volatile_rows_of", .args = {i4}, .body = "SELECT a FROM ti WHERE b = $1",
			 .strict = false, .volatility = 'v', .retset = true},
			{.name = "nested_rows_of", .args = {i4}, .body = "SELECT a FROM ti WHERE b = (SELECT $1 + ti.a)",
			 .strict = false, .volatility = 's', .retset = true},
			{.name = "record_rows", .args = {}, .rettype = type_oid::record, .body = "SELECT a, t FROM ti",
			 .strict = false, .volatility = 's', .retset = true},
		};

		for (const VqTestSqlFunction &f : functions)
			oids_[f.name] = vq_test_create_sql_function(f);
	}

	Oid			oid_of(const char *name) const { return oids_.at(name); }

	/* The first select-list expression of SELECT <expr> FROM ti. */
	static Node *expr_of(const std::string &expr)
	{
		std::string sql = "SELECT " + expr + " FROM ti";
		List	   *stmts = raw_parser(sql.c_str());
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);

		return reinterpret_cast<Node *>(static_cast<TargetEntry *>(lfirst(list_head(q->targetList)))->expr);
	}

	static std::string text_of(Node *node)
	{
		fix_opfuncids(node);
		return vq_node_text_without_locations(node);
	}

	/* The expression folded with a planning run's root, whose invalidation list collects the dependencies. */
	Node	   *fold(Node *expr)
	{
		root_ = makeNode(PlannerInfo);
		root_->glob = makeNode(PlannerGlobal);
		return eval_const_expressions(root_, expr);
	}

	/* The planned statement of sql, or null with the error reported as a test failure. */
	PlannedStmt *plan_of(const char *sql)
	{
		PlannedStmt *stmt = nullptr;
		CaughtError e = fails([&] {
			List	   *stmts = raw_parser(sql);

			stmt = planner(parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0), 0,
						   nullptr);
		});

		EXPECT_FALSE(e.raised) << sql << ": " << vq_analysis_report_text(e);
		return stmt;
	}

	/* Whether the list holds the invalidation item of the function. */
	static bool depends_on(List *invalItems, Oid funcid)
	{
		const uint32 hash = GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(funcid));
		ListElement *lc;

		foreach(lc, invalItems)
		{
			const auto *item = static_cast<const PlanInvalItem *>(lfirst(lc));

			if (item->cacheId == FunctionByOid && item->hashValue == hash)
				return true;
		}
		return false;
	}

	std::map<std::string, Oid> oids_;
	PlannerInfo *root_ = nullptr;
};

TEST_F(InlineFunctionTest, ScalarCallsAreInlinedOrKept)
{
	struct Case
	{
		const char *call;
		const char *expected;	/* the call itself when it must stay */
	};
	const std::string ten_ops = "a + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1";
	const std::string eleven_ops = ten_ops + " + 1";
	const std::string twice_ten = "twice(" + ten_ops + ")";
	const std::string twice_ten_inlined = "(" + ten_ops + ") * (" + ten_ops + ")";
	const std::string twice_eleven = "twice(" + eleven_ops + ")";
	const Case	cases[] = {
		{"add_one(a)", "a + 1"},
		/* arguments by name, also qualified by the function's name */
		{"add_named(a, b)", "a + b"},
		/* a strict function must use its argument, and only strict constructs */
		{"ignores(a)", "ignores(a)"},
		{"ignores_lax(a)", "1"},
		{"or_zero(a)", "or_zero(a)"},
		/* an argument used twice: a column, random(), a sub-select, by cost */
		{"twice(a)", "a * a"},
		{"twice((random() * '10'::float8)::int4)", "twice((random() * '10'::float8)::int4)"},
		{"twice((SELECT 2))", "twice((SELECT 2))"},
		{twice_ten.c_str(), twice_ten_inlined.c_str()},
		{twice_eleven.c_str(), twice_eleven.c_str()},
		/* the body promises no more than the function's volatility */
		{"immutable_now(a)", "immutable_now(a)"},
		{"stable_now(a)", "now()"},
		/* inlined once at each call position, its own call inside kept */
		{"recurse(a) + recurse(b)", "recurse(a) + 1 + (recurse(b) + 1)"},
		/* a polymorphic argument takes the type of the call */
		{"first_of(ARRAY[a, b])", "(ARRAY[a, b])[1]"},
		{"definer_one(a)", "definer_one(a)"},
		{"configured_one(a)", "configured_one(a)"},
		{"two_statements(a)", "two_statements(a)"},
		{"from_table(a)", "from_table(a)"},
	};

	for (const Case &c : cases)
	{
		std::string got;
		std::string expected;
		CaughtError e = fails([&] {
			got = text_of(fold(expr_of(c.call)));
			expected = text_of(expr_of(c.expected));
		});

		ASSERT_FALSE(e.raised) << c.call << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(got, expected) << c.call;
	}
}

Oid			claimed_by_hook = InvalidOid;

bool
claim_one_function(Oid fn_oid)
{
	return fn_oid == claimed_by_hook;
}

/* A function that a plug-in wants called through the function manager stays a call, in FROM too. */
TEST_F(InlineFunctionTest, FunctionsClaimedByTheFmgrHookStayCalls)
{
	needs_fmgr_hook_type saved = needs_fmgr_hook;
	std::string scalar;
	PlannedStmt *stmt = nullptr;

	needs_fmgr_hook = claim_one_function;
	claimed_by_hook = oid_of("add_one");
	CaughtError e = fails([&] { scalar = text_of(fold(expr_of("add_one(a) + add_named(a, b)"))); });

	claimed_by_hook = oid_of("rows_of");
	stmt = plan_of("SELECT * FROM rows_of(3)");
	needs_fmgr_hook = saved;
	claimed_by_hook = InvalidOid;

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	EXPECT_EQ(scalar, text_of(expr_of("add_one(a) + (a + b)")));
	ASSERT_NE(stmt, nullptr);
	EXPECT_EQ(nodeTag(stmt->planTree), T_FunctionScan);
}

TEST_F(InlineFunctionTest, InlinedFunctionIsAPlanDependency)
{
	struct Case
	{
		const char *call;
		const char *function;
		bool		depends;
	};
	const Case	cases[] = {
		{"add_one(a)", "add_one", true},
		/* both levels of a call inlined inside an inlined body */
		{"twice(add_one(a))", "add_one", true},
		{"twice(add_one(a))", "twice", true},
		/* kept: the call in the plan will be recorded when the plan is finished */
		{"ignores(a)", "ignores", false},
	};

	for (const Case &c : cases)
	{
		CaughtError e = fails([&] { (void) fold(expr_of(c.call)); });

		ASSERT_FALSE(e.raised) << c.call << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(depends_on(root_->glob->invalItems, oid_of(c.function)), c.depends) << c.call;
	}

	/* a finished plan keeps it */
	PlannedStmt *stmt = plan_of("SELECT add_one(a) FROM ti");

	ASSERT_NE(stmt, nullptr);
	EXPECT_TRUE(depends_on(stmt->invalItems, oid_of("add_one")));
	EXPECT_EQ(vq_node_text_without_locations(
				  static_cast<TargetEntry *>(lfirst(list_head(stmt->planTree->targetlist)))->expr)
				  .find("FUNCEXPR"),
			  std::string::npos);
}

TEST_F(InlineFunctionTest, ErrorsInABodyCarryTheInliningContext)
{
	CaughtError e = fails([&] { (void) fold(expr_of("broken(a)")); });

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e).substr(0, 12), "ERROR 42601:") << vq_analysis_report_text(e);
	EXPECT_EQ(e.context, "SQL function \"broken\" during inlining");
	/* the position is in the body's text, not in the calling statement */
	EXPECT_EQ(e.cursorpos, 0);
	EXPECT_EQ(e.internalquery, "SELECT $1 + )");
	EXPECT_EQ(e.internalpos, 13);

	/* the result check's error carries it too */
	e = fails([&] { (void) fold(expr_of("wrong_type(a)")); });
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e),
			  "ERROR 42P13: return type mismatch in function declared to return integer\n"
			  "DETAIL: Actual return type is text.");
	EXPECT_EQ(e.context, "SQL function \"wrong_type\" during inlining");
}

TEST_F(InlineFunctionTest, SetReturningFunctionsInFromBecomeSubqueries)
{
	struct Case
	{
		const char *sql;
		NodeTag		top;		/* the plan's top node */
	};
	const Case	cases[] = {
		/* the sub-query is pulled up: a scan of the body's table with the argument in its condition */
		{"SELECT * FROM rows_of(3)", T_SeqScan},
		{"SELECT * FROM strict_rows_of(3)", T_FunctionScan},
		{"SELECT * FROM volatile_rows_of(3)", T_FunctionScan},
		{"SELECT * FROM rows_of((random() * 3)::int4)", T_FunctionScan},
		{"SELECT * FROM record_rows() AS r(x int4, y text)", T_SeqScan},
		/* the column definition list does not match the body: kept, without error */
		{"SELECT * FROM record_rows() AS r(x int4, y int4)", T_FunctionScan},
		{"SELECT * FROM record_rows() AS r(x int4)", T_FunctionScan},
	};

	for (const Case &c : cases)
	{
		PlannedStmt *stmt = plan_of(c.sql);

		ASSERT_NE(stmt, nullptr);
		EXPECT_EQ(nodeTag(stmt->planTree), c.top) << c.sql << ": " << vq_node_text_without_locations(stmt->planTree);
	}

	/*
	 * The argument reaches the body's condition; the plan depends on the
	 * function and on what its argument inlined (stable, so not evaluated).
	 */
	PlannedStmt *stmt = plan_of("SELECT * FROM rows_of(add_one(extract(day FROM now())::int4))");

	ASSERT_NE(stmt, nullptr);
	ASSERT_TRUE(IsA(stmt->planTree, SeqScan)) << vq_node_text_without_locations(stmt->planTree);
	ASSERT_EQ(list_length(stmt->planTree->qual), 1);

	Expr	   *qual = static_cast<Expr *>(lfirst(list_head(stmt->planTree->qual)));

	ASSERT_TRUE(IsA(qual, OpExpr));
	Node	   *left = get_leftop(qual);
	Node	   *right = get_rightop(qual);

	ASSERT_TRUE(IsA(left, Var)) << vq_node_text_without_locations(qual);
	EXPECT_EQ(reinterpret_cast<Var *>(left)->varattno, 2);
	/* add_one inlined: the argument plus one */
	ASSERT_TRUE(IsA(right, OpExpr)) << vq_node_text_without_locations(right);
	Node	   *one = get_rightop(reinterpret_cast<Expr *>(right));

	ASSERT_TRUE(IsA(one, Const));
	EXPECT_EQ(DatumGetInt32(reinterpret_cast<Const *>(one)->constvalue), 1);
	EXPECT_TRUE(depends_on(stmt->invalItems, oid_of("rows_of")));
	EXPECT_TRUE(depends_on(stmt->invalItems, oid_of("add_one")));
}

/* A Var of the argument as a sub-query of the calling level sees it: its level raised by its depth. */
TEST_F(InlineFunctionTest, ArgumentsOfALateralCallReachTheBodyOneLevelUp)
{
	RangeTblEntry *rte = nullptr;
	Query	   *sub = nullptr;
	CaughtError e = fails([&] {
		const char *sql = "SELECT * FROM ti, LATERAL nested_rows_of(ti.a) f";
		List	   *stmts = raw_parser(sql);
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);

		root_ = makeNode(PlannerInfo);
		root_->glob = makeNode(PlannerGlobal);
		root_->parse = q;
		root_->query_level = 1;
		rte = static_cast<RangeTblEntry *>(list_nth(q->rtable, 1));
		sub = inline_set_returning_function(root_, rte);
	});

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	ASSERT_NE(sub, nullptr);
	EXPECT_TRUE(depends_on(root_->glob->invalItems, oid_of("nested_rows_of")));

	/* WHERE b = (SELECT ti.a + ti.a): the argument two levels up, the body's own column one */
	Node	   *qual = sub->jointree->quals;

	ASSERT_TRUE(IsA(qual, OpExpr)) << vq_node_text_without_locations(qual);
	Node	   *link = get_rightop(reinterpret_cast<Expr *>(qual));

	ASSERT_TRUE(IsA(link, SubLink)) << vq_node_text_without_locations(link);
	Query	   *inner = reinterpret_cast<Query *>(reinterpret_cast<SubLink *>(link)->subselect);
	Expr	   *sum = static_cast<TargetEntry *>(lfirst(list_head(inner->targetList)))->expr;
	Node	   *arg = get_leftop(sum);
	Node	   *own = get_rightop(sum);

	ASSERT_TRUE(IsA(arg, Var) && IsA(own, Var)) << vq_node_text_without_locations(sum);
	EXPECT_EQ(reinterpret_cast<Var *>(arg)->varlevelsup, 2u);
	EXPECT_EQ(reinterpret_cast<Var *>(arg)->varno, 1u);
	EXPECT_EQ(reinterpret_cast<Var *>(own)->varlevelsup, 1u);
}

}							/* namespace */
