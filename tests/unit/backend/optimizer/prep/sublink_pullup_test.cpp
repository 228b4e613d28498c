/*
 * sublink_pullup_test.cpp
 *	  IN and EXISTS sub-selects of WHERE and ON conditions turned into semi
 *	  and anti joins, and the ones that must stay sub-selects.
 */
#include "jointree_shape_support.h"

#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteManip.h"

namespace
{

class SublinkPullupTest : public VqJointreeShapeTest
{
protected:
	void SetUp() override
	{
		VqJointreeShapeTest::SetUp();
		if (!HasFatalFailure())
			make_kv_tables();
	}
};

TEST_F(SublinkPullupTest, InAndExistsBecomeSemiAndAntiJoins)
{
	expect_shapes({
		/* the IN's sub-select is itself pulled up into the level */
		{"SELECT * FROM a WHERE a.k IN (SELECT b.k FROM b)",
		 "{SEMI({a} {b})} SEMI[a|b] joining 2: a b"},
		{"SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k)",
		 "{SEMI({a} b)} SEMI[a|b] joining 2: a b"},
		{"SELECT * FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.k = a.k)",
		 "{ANTI({a} b)} ANTI[a|b] joining 2: a b"},
		/* two relations in the sub-select's FROM stay together on the inner side */
		{"SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b, c WHERE b.k = a.k AND c.v = b.v)",
		 "{SEMI({a} {b, c})} SEMI[a|b,c] joining 3: a b c"},
		/* the other conjuncts stay in WHERE; a DISTINCT sub-select stays a subquery entry */
		{"SELECT * FROM a WHERE a.v > 0 AND a.k IN (SELECT DISTINCT b.k FROM b)",
		 "{SEMI({a} ANY_subquery)} SEMI[a|ANY_subquery] joining 2: a ANY_subquery"},
		/* an IN in a LEFT JOIN's ON clause that uses only the right side goes into it */
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k AND b.v IN (SELECT c.v FROM c)",
		 "{LEFT(a SEMI(b {c}))} SEMI[b|c] LEFT[a|b,c] joining 3: a b c"},
	});
}

TEST_F(SublinkPullupTest, SublinksThatCannotBeJoinsStay)
{
	/* the join tree after pull-up, and whether its conditions still hold a sub-link */
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT * FROM a WHERE a.k IN (SELECT b.k FROM b) OR a.v = 0", "{a} sublink"},
		/* correlated IN */
		{"SELECT * FROM a WHERE a.k IN (SELECT b.k FROM b WHERE b.v = a.v)", "{a} sublink"},
		{"SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k LIMIT 1)", "{a} sublink"},
		{"SELECT * FROM a WHERE EXISTS (SELECT sum(b.v) FROM b WHERE b.k = a.k)", "{a} sublink"},
		/* uncorrelated EXISTS */
		{"SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b)", "{a} sublink"},
		{"SELECT * FROM a WHERE a.k + random()::int4 IN (SELECT c.k FROM c)", "{a} sublink"},
		/* the ON clause of a LEFT JOIN may not take rows from its outer side */
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k AND a.v IN (SELECT c.v FROM c)", "{LEFT(a b)} sublink"},
		{"SELECT * FROM a FULL JOIN b ON a.k = b.k AND b.v IN (SELECT c.v FROM c)", "{FULL(a b)} sublink"},
		/* volatile functions in the sub-select itself do not matter to IN */
		{"SELECT * FROM a WHERE a.k IN (SELECT b.k FROM b WHERE b.v = random()::int4)",
		 "{SEMI({a} ANY_subquery)}"},
	};

	for (const VqAnalysisCase &c : cases)
	{
		List	   *stmts = raw_parser(c.sql);
		Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), c.sql, nullptr, 0);
		PlannerInfo *root = makeNode(PlannerInfo);

		root->parse = query;
		pull_up_sublinks(root);

		std::string shown = vq_jointree_shape::jointree_text(query->rtable, reinterpret_cast<Node *>(query->jointree));

		if (checkExprHasSubLink(reinterpret_cast<Node *>(query->jointree)))
			shown += " sublink";
		EXPECT_EQ(shown, c.expected) << c.sql;
	}
}

}								/* namespace */
