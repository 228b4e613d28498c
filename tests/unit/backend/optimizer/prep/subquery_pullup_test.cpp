/*
 * subquery_pullup_test.cpp
 *	  Simple subqueries in FROM merged into the parent level: the join tree
 *	  and range table they leave, the expressions that replace references
 *	  to their outputs (placeholders where an outer join can null them),
 *	  and the subqueries that must stay.
 */
#include "jointree_shape_support.h"

#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

/* A target expression as text: a Var by relation and column, a placeholder around what it holds. */
std::string
target_text(List *rtable, Node *expr)
{
	if (IsA(expr, Var))
	{
		Var		   *var = reinterpret_cast<Var *>(expr);

		return vq_jointree_shape::rel_name(rtable, static_cast<int>(var->varno)) + "." +
			std::to_string(var->varattno) + (var->varlevelsup > 0 ? "^" + std::to_string(var->varlevelsup) : "");
	}
	if (IsA(expr, PlaceHolderVar))
	{
		PlaceHolderVar *phv = reinterpret_cast<PlaceHolderVar *>(expr);

		return "PHV[" + vq_jointree_shape::relids_text(rtable, phv->phrels) + "](" +
			target_text(rtable, reinterpret_cast<Node *>(phv->phexpr)) + ")";
	}
	if (IsA(expr, Const))
		return "const";
	if (IsA(expr, RowConstructorExpr))
	{
		std::string out = "ROW(";
		ListElement *l;

		foreach(l, reinterpret_cast<RowConstructorExpr *>(expr)->args)
			out += (out.size() > 4 ? " " : "") + target_text(rtable, static_cast<Node *>(lfirst(l)));
		return out + ")";
	}
	if (IsA(expr, SubLink))
	{
		/* the first output of the sub-select; its outer references name the parent's entries */
		Query	   *sub = reinterpret_cast<Query *>(reinterpret_cast<SubLink *>(expr)->subselect);
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(list_head(sub->targetList)));

		return "SUBLINK(" + target_text(rtable, reinterpret_cast<Node *>(tle->expr)) + ")";
	}
	return "expr";
}

class SubqueryPullupTest : public VqJointreeShapeTest
{
protected:
	void SetUp() override
	{
		VqJointreeShapeTest::SetUp();
		if (!HasFatalFailure())
			make_kv_tables();
	}

	/* The join tree after the pull-up steps of planning, then the target list. */
	std::string pulled_up(const char *sql)
	{
		List	   *stmts = raw_parser(sql);
		Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);
		PlannerInfo *root = makeNode(PlannerInfo);

		root->parse = query;
		root->glob = makeNode(PlannerGlobal);
		root->query_level = 1;
		if (query->hasSubLinks)
			pull_up_sublinks(root);
		inline_set_returning_functions(root);
		query->jointree = reinterpret_cast<FromExpr *>(pull_up_subqueries(root, reinterpret_cast<Node *>(query->jointree)));

		std::string out = vq_jointree_shape::jointree_text(query->rtable, reinterpret_cast<Node *>(query->jointree)) + " :";
		ListElement *l;

		foreach(l, query->targetList)
			out += " " + target_text(query->rtable, reinterpret_cast<Node *>(static_cast<TargetEntry *>(lfirst(l))->expr));
		return out;
	}
};

TEST_F(SubqueryPullupTest, SimpleSubqueriesJoinTheParentLevel)
{
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT s.v FROM a, (SELECT b.k, b.v FROM b) s WHERE a.k = s.k", "{a, {b}} : b.2"},
		{"SELECT s.w FROM (SELECT c.k, c.v + 1 AS w FROM c WHERE c.v > 0) s", "{{c}} : expr"},
		/* nested subqueries come up together */
		{"SELECT t.k FROM (SELECT s.k FROM (SELECT b.k FROM b) s) t", "{{{b}}} : b.1"},
		/* below the nullable side of a left join, non-strict outputs get placeholders */
		{"SELECT a.k, s.k, s.one FROM a LEFT JOIN (SELECT b.k, 1 AS one FROM b) s ON a.k = s.k",
		 "{LEFT(a {b})} : a.1 b.1 PHV[b](const)"},
		/* a strict expression of the subquery's columns goes null by itself */
		{"SELECT s.w FROM a LEFT JOIN (SELECT b.k, b.v + 1 AS w FROM b) s ON a.k = s.k",
		 "{LEFT(a {b})} : expr"},
		{"SELECT s.w FROM a LEFT JOIN (SELECT b.k, coalesce(b.v, 0) AS w FROM b) s ON a.k = s.k",
		 "{LEFT(a {b})} : PHV[b](expr)"},
		/* the whole row of a nullable subquery is one placeholder */
		{"SELECT s FROM a LEFT JOIN (SELECT b.k FROM b) s ON a.k = s.k", "{LEFT(a {b})} : PHV[b](ROW(b.1))"},
		{"SELECT s FROM (SELECT b.k, b.v FROM b) s", "{{b}} : ROW(b.1 b.2)"},
		/* a whole row referred to from a sub-select one level down */
		{"SELECT (SELECT s FROM c LIMIT 1) FROM (SELECT b.k, b.v FROM b) s", "{{b}} : SUBLINK(ROW(b.1^1 b.2^1))"},
		/* the non-nullable side of a left join needs none */
		{"SELECT s.one FROM (SELECT b.k, 1 AS one FROM b) s LEFT JOIN a ON a.k = s.k",
		 "{LEFT({b} a)} : const"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(pulled_up(c.sql), c.expected) << c.sql;
}

TEST_F(SubqueryPullupTest, SubqueriesThatShapeTheirRowsStay)
{
	for (const char *sql : {
			 "SELECT * FROM (SELECT b.k FROM b LIMIT 1) s",
			 "SELECT * FROM (SELECT DISTINCT b.k FROM b) s",
			 "SELECT * FROM (SELECT b.k FROM b GROUP BY b.k) s",
			 "SELECT * FROM (SELECT sum(b.v) AS t FROM b) s",
			 "SELECT * FROM (SELECT b.k FROM b ORDER BY b.k) s",
			 "SELECT * FROM (SELECT b.k, random() AS r FROM b) s",
			 "SELECT * FROM (SELECT generate_series(1, b.k) AS g FROM b) s",
			 "SELECT * FROM (SELECT b.k FROM b FOR UPDATE) s",
			 "SELECT * FROM (SELECT 1 AS one) s",
			 "SELECT * FROM (SELECT b.k FROM b UNION SELECT c.k FROM c) s",
		 })
	{
		const std::string shown = pulled_up(sql);

		EXPECT_EQ(shown.substr(0, 4), "{s} ") << sql << ": " << shown;
	}
}

TEST_F(SubqueryPullupTest, PulledUpSubqueriesPlanAndRun)
{
	ASSERT_EQ(execute_statement("INSERT INTO b VALUES (1, 10), (2, 20), (3, 30)"), "(processed 3)");
	expect_execute_cases({
		{"SELECT s.w FROM (SELECT b.k, b.v + 1 AS w FROM b WHERE b.k > 1) s WHERE s.w < 31",
		 "w:integer\n21"},
		{"SELECT s FROM (SELECT b.k, b.v FROM b) s WHERE s.k = 3", "s:record\n(3,30)"},
	});
}

}								/* namespace */
