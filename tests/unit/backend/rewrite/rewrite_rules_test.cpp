/*
 * rewrite_rules_test.cpp
 *	  Rule application through SQL: the order of the rewritten queries, the
 *	  query that sets the command tag and the kept query id, conditional
 *	  rules and their negated condition, recursion, DO INSTEAD NOTHING with
 *	  RETURNING, enabled codes under session_replication_role, and
 *	  data-modifying WITH queries.
 */
#include "rewrite_test_support.h"

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "utils/guc.h"

namespace
{

class RewriteRulesTest : public VqRewriteTest
{
protected:
	void SetUp() override
	{
		VqRewriteTest::SetUp();
		if (HasFatalFailure())
			return;
		shape_ = relation("r_shape", {{"a", type_oid::int4}});
		relation("log", {{"a", type_oid::int4}});
	}

	/* A table named name (a int4) with the rules made over its shape. */
	Oid			rule_table(const char *name, const std::vector<VqTestRule> &rules, Oid relid)
	{
		return relation(name, {{"a", type_oid::int4}}, 'r', rules, {}, relid);
	}

	/* The stored action sql of a rule on the table relid, written over the shape. */
	std::string act(const char *sql, Oid relid) { return action(sql, shape_, {{shape_, relid}}); }

	Oid			shape_ = InvalidOid;
};

/* The WHERE conditions of each rewritten query, one line each ("-" when none). */
std::string
conditions_of(List *queries)
{
	std::string text;
	ListElement *cell;

	foreach(cell, queries)
	{
		auto	   *q = static_cast<Query *>(lfirst(cell));
		Node	   *quals = q->jointree != nullptr ? q->jointree->quals : nullptr;

		if (!text.empty())
			text += "\n";
		if (quals == nullptr)
			text += "-";
		else if (IsA(quals, BooleanTest))
			text += "IS NOT TRUE (" + std::string(IsA(((BooleanTest *) quals)->arg, OpExpr) ? "OpExpr" : "?") +
				")" + (((BooleanTest *) quals)->booltesttype == IS_NOT_TRUE ? "" : " wrong test");
		else
			text += IsA(quals, OpExpr) ? "OpExpr" : "other";
	}
	return text;
}

TEST_F(RewriteRulesTest, ProductOrderByEventRuleKindAndCondition)
{
	const Oid	also_ins = reserve_oid();
	const Oid	also_upd = reserve_oid();
	const Oid	cond_ins = reserve_oid();
	const Oid	two_instead = reserve_oid();
	const Oid	other_cmd = reserve_oid();

	rule_table("also_ins", {rule("r1", '3', false, act("INSERT INTO log VALUES (new.a)", also_ins))},
			   also_ins);
	rule_table("also_upd", {rule("r1", '2', false, act("INSERT INTO log VALUES (new.a)", also_upd))},
			   also_upd);
	rule_table("cond_ins", {rule("r1", '3', true, act("INSERT INTO log VALUES (new.a)", cond_ins),
								 condition("new.a > 10", shape_, {{shape_, cond_ins}}))},
			   cond_ins);
	rule_table("two_instead", {rule("r1", '3', true, act("INSERT INTO log VALUES (new.a)", two_instead)),
							   rule("r2", '3', true, act("INSERT INTO log VALUES (new.a + 1)", two_instead))},
			   two_instead);
	/* an INSTEAD rule whose only action is of another command type: nobody sets the tag */
	rule_table("other_cmd", {rule("r1", '3', true, act("DELETE FROM log", other_cmd))}, other_cmd);

	const std::vector<VqAnalysisCase> cases = {
		{"INSERT INTO also_ins VALUES (1)",
		 "INSERT source=0 tag=1 id=4242\nINSERT source=4 tag=0 id=4242"},
		{"UPDATE also_upd SET a = 2",
		 "INSERT source=4 tag=0 id=4242\nUPDATE source=0 tag=1 id=4242"},
		{"INSERT INTO cond_ins VALUES (1)",
		 "INSERT source=0 tag=1 id=4242\nINSERT source=3 tag=0 id=4242"},
		{"INSERT INTO two_instead VALUES (1)",
		 "INSERT source=2 tag=0 id=4242\nINSERT source=2 tag=1 id=4242"},
		{"INSERT INTO other_cmd VALUES (1)", "DELETE source=2 tag=0 id=4242"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql), c.expected) << c.sql;

	/* the statement keeps the negated condition, the action the condition itself */
	EXPECT_EQ(rewrite_statement("INSERT INTO cond_ins VALUES (1)", conditions_of),
			  "IS NOT TRUE (OpExpr)\nOpExpr");
}

TEST_F(RewriteRulesTest, ARuleThatFiresItselfIsInfiniteRecursion)
{
	const Oid	r = reserve_oid();

	rule_table("r", {rule("r1", '3', true, act("INSERT INTO r_shape VALUES (new.a)", r))}, r);
	EXPECT_EQ(rewrite_statement("INSERT INTO r VALUES (1)"),
			  "ERROR 42P17: infinite recursion detected in rules for relation \"r\"");
}

TEST_F(RewriteRulesTest, DoInsteadNothingEmptiesTheListAndRefusesReturning)
{
	const Oid	nothing = reserve_oid();

	/* an INSTEAD rule without actions */
	rule_table("nothing", {rule("r1", '3', true, "<>"), rule("r2", '2', true, "<>"),
						   rule("r3", '4', true, "<>")},
			   nothing);

	const std::vector<VqAnalysisCase> cases = {
		{"INSERT INTO nothing VALUES (1)", "(none)"},
		{"INSERT INTO nothing VALUES (1) RETURNING a",
		 "ERROR 0A000: cannot perform INSERT RETURNING on relation \"nothing\"\n"
		 "HINT: You need an unconditional ON INSERT DO INSTEAD rule with a RETURNING clause."},
		{"UPDATE nothing SET a = 1 RETURNING a",
		 "ERROR 0A000: cannot perform UPDATE RETURNING on relation \"nothing\"\n"
		 "HINT: You need an unconditional ON UPDATE DO INSTEAD rule with a RETURNING clause."},
		{"DELETE FROM nothing RETURNING a",
		 "ERROR 0A000: cannot perform DELETE RETURNING on relation \"nothing\"\n"
		 "HINT: You need an unconditional ON DELETE DO INSTEAD rule with a RETURNING clause."},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql), c.expected) << c.sql;
}

TEST_F(RewriteRulesTest, EnabledCodesFollowTheReplicationRole)
{
	const Oid	roles = reserve_oid();

	/*
	 * Each code's action has its own command type, so the list tells which
	 * fired; rules come in name order (a, d, o, r).
	 */
	rule_table("roles", {rule("o", '3', false, act("DELETE FROM log", roles), "<>", 'O'),
						 rule("r", '3', false, act("UPDATE log SET a = new.a", roles), "<>", 'R'),
						 rule("a", '3', false, act("INSERT INTO log VALUES (new.a)", roles), "<>", 'A'),
						 rule("d", '3', false, act("SELECT 1", roles), "<>", 'D')},
			   roles);

	EXPECT_EQ(rewrite_statement("INSERT INTO roles VALUES (1)"),
			  "INSERT source=0 tag=1 id=4242\nINSERT source=4 tag=0 id=4242\n"
			  "DELETE source=4 tag=0 id=4242");

	SetConfigOption("session_replication_role", "replica", VQC_SUSET, VQC_S_SESSION);
	const std::string replica = rewrite_statement("INSERT INTO roles VALUES (1)");

	SetConfigOption("session_replication_role", "local", VQC_SUSET, VQC_S_SESSION);
	const std::string local = rewrite_statement("INSERT INTO roles VALUES (1)");

	SetConfigOption("session_replication_role", "origin", VQC_SUSET, VQC_S_SESSION);
	EXPECT_EQ(replica, "INSERT source=0 tag=1 id=4242\nINSERT source=4 tag=0 id=4242\n"
			  "UPDATE source=4 tag=0 id=4242");
	EXPECT_EQ(local, "INSERT source=0 tag=1 id=4242\nINSERT source=4 tag=0 id=4242\n"
			  "DELETE source=4 tag=0 id=4242");
}

TEST_F(RewriteRulesTest, DataModifyingWithQueries)
{
	const Oid	cond = reserve_oid();
	const Oid	single = reserve_oid();
	const Oid	also = reserve_oid();
	const Oid	nothing = reserve_oid();

	rule_table("w_cond", {rule("r1", '3', true, act("INSERT INTO log VALUES (new.a)", cond),
								condition("new.a > 10", shape_, {{shape_, cond}}))},
			   cond);
	rule_table("w_single", {rule("r1", '3', true, act("DELETE FROM log WHERE log.a = new.a", single))},
			   single);
	rule_table("w_also", {rule("r1", '3', false, act("DELETE FROM log", also))}, also);
	rule_table("w_nothing", {rule("r1", '3', true, "<>")}, nothing);

	const std::vector<VqAnalysisCase> cases = {
		{"WITH w AS (INSERT INTO w_cond VALUES (1)) SELECT 1",
		 "ERROR 0A000: conditional DO INSTEAD rules are not supported for data-modifying statements in WITH"},
		{"WITH w AS (INSERT INTO w_also VALUES (1)) SELECT 1",
		 "ERROR 0A000: DO ALSO rules are not supported for data-modifying statements in WITH"},
		{"WITH w AS (INSERT INTO w_nothing VALUES (1)) SELECT 1",
		 "ERROR 0A000: DO INSTEAD NOTHING rules are not supported for data-modifying statements in WITH"},
		{"WITH w AS (SELECT 1) INSERT INTO w_also VALUES (1)",
		 "ERROR 0A000: WITH cannot be used in a query that is rewritten by rules into multiple queries"},
	};

	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql), c.expected) << c.sql;

	/* a single unconditional INSTEAD action takes the WITH query's place */
	EXPECT_EQ(rewrite_statement("WITH w AS (INSERT INTO w_single VALUES (1)) SELECT 1", [](List *qs) {
				  auto	   *top = static_cast<Query *>(lfirst(list_head(qs)));
				  auto	   *cte = static_cast<CommonTableExpr *>(lfirst(list_head(top->cteList)));
				  auto	   *inner = (Query *) cte->ctequery;

				  return vq_rewritten_list_text(qs) + " / " + vq_rewritten_list_text(lappend(NIL, inner));
			  }),
			  "SELECT source=0 tag=1 id=4242 / DELETE source=2 tag=0 id=0");
}

}								/* namespace */

namespace
{

/* The first argument of the condition under the statement's IS NOT TRUE test, in brief. */
std::string
negated_condition_operand(List *queries)
{
	ListElement *cell;

	foreach(cell, queries)
	{
		auto	   *q = static_cast<Query *>(lfirst(cell));

		if (q->querySource != QSRC_ORIGINAL)
			continue;

		auto	   *test = (BooleanTest *) q->jointree->quals;

		if (test == nullptr || !IsA(test, BooleanTest) || !IsA(test->arg, OpExpr))
			return "no negated condition";

		Node	   *operand = static_cast<Node *>(lfirst(list_head(((OpExpr *) test->arg)->args)));

		if (IsA(operand, Var))
			return "Var " + std::to_string(((Var *) operand)->varno) + "." +
				std::to_string(((Var *) operand)->varattno) + " result " +
				std::to_string(q->resultRelation);
		return IsA(operand, Const) ? "Const" : "other";
	}
	return "no statement";
}

TEST_F(RewriteRulesTest, TheNegatedConditionKeepsOldWhenTheResultRelationIsEntryTwo)
{
	/*
	 * An UPDATE of a one-entry view moves onto its base relation, appended
	 * as entry 2; the base relation's conditional INSTEAD rule tests old.a,
	 * which must stay the row's current value, not the new value 1.
	 */
	const Oid	base = reserve_oid();
	const Oid	view = reserve_oid();

	rule_table("cb", {rule("r1", '2', true, act("DELETE FROM log", base),
							condition("old.a > 5", shape_, {{shape_, base}}))},
			   base);
	relation("cv", {{"a", type_oid::int4}}, 'v',
			 {view_rule("SELECT a FROM cb", shape_, {{shape_, view, 'v'}})}, {}, view);

	EXPECT_EQ(rewrite_statement("UPDATE cv SET a = 1"),
			  "DELETE source=3 tag=0 id=4242\nUPDATE source=0 tag=1 id=4242");
	EXPECT_EQ(rewrite_statement("UPDATE cv SET a = 1", negated_condition_operand), "Var 2.1 result 2");
	/* on the table itself the result relation is entry 1 */
	EXPECT_EQ(rewrite_statement("UPDATE cb SET a = 1", negated_condition_operand), "Var 1.1 result 1");
}

}								/* namespace */

namespace
{

/* The first query's RETURNING list: each entry's Var as "varno.attno". */
std::string
returning_of(List *queries)
{
	auto	   *q = static_cast<Query *>(lfirst(list_head(queries)));
	std::string text = vq_rewritten_list_text(queries) + " returning";
	ListElement *cell;

	foreach(cell, q->returningList)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));
		Var		   *var = (Var *) tle->expr;

		text += IsA(var, Var) ? " " + std::to_string(var->varno) + "." + std::to_string(var->varattno)
			: std::string(" other");
	}
	return text;
}

TEST_F(RewriteRulesTest, RulesSupplyingReturning)
{
	const Oid	one = reserve_oid();
	const Oid	two = reserve_oid();

	rule_table("ret_one", {rule("r1", '3', true,
								act("INSERT INTO log VALUES (new.a) RETURNING log.a", one))},
			   one);
	rule_table("ret_two", {rule("r1", '3', true, act("INSERT INTO log VALUES (new.a) RETURNING log.a", two)),
						   rule("r2", '3', true, act("INSERT INTO log VALUES (new.a) RETURNING log.a", two))},
			   two);

	/* the statement's RETURNING a becomes the rule's log.a (log is entry 4 of the action) */
	EXPECT_EQ(rewrite_statement("INSERT INTO ret_one VALUES (1) RETURNING a", returning_of),
			  "INSERT source=2 tag=1 id=4242 returning 4.1");
	/* without RETURNING on the statement the rule's list is dropped */
	EXPECT_EQ(rewrite_statement("INSERT INTO ret_one VALUES (1)", returning_of),
			  "INSERT source=2 tag=1 id=4242 returning");
	EXPECT_EQ(rewrite_statement("INSERT INTO ret_two VALUES (1) RETURNING a"),
			  "ERROR 0A000: cannot have RETURNING lists in multiple rules");
}

}								/* namespace */
