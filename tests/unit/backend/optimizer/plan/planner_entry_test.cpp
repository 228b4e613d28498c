/*
 * planner_entry_test.cpp
 *	  The planner entry's own pieces: the row marks of a query level and
 *	  their lookup, the dummy-plan test, the expression preprocessing and
 *	  its refusals, the join-tree qual walk, the hook and the expression
 *	  planner.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"

namespace
{

// Checks single steps of the planner by calling them directly on small inputs. Most tests send a
// statement through the inherited harness, wrap the rewritten query in a bare planner state, run
// one step and return a short text that is compared with the expected one. Steps that need no
// catalog are tested on hand-made nodes, without the fixture. The hook test shares file-level
// variables with its hook function and must clear the global hook again before it ends.
class PlannerEntryTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		// Column b is boolean so that it can stand alone as a condition, as in WHERE a > 1 AND b.
		for (const char *name : {"p1", "p2", "p3"})
			make_table(name, {{"a", type_oid::int4}, {"b", type_oid::bool_}});
	}
};

/* A planner state over the one rewritten query of a case. */
PlannerInfo *
level_of(List *rewritten, uint32 lastRowMarkId = 0)
{
	PlannerGlobal *glob = makeNode(PlannerGlobal);
	PlannerInfo *root = makeNode(PlannerInfo);

	// New row marks are numbered from the value after this one, so a nonzero start imitates a run
	// in which other levels have already made marks.
	glob->lastRowMarkId = lastRowMarkId;
	root->glob = glob;
	// Only the first query of the list is used, and the list must not be empty. The state points
	// at that query without copying it, so the steps under test change the caller's tree.
	root->parse = static_cast<Query *>(lfirst(list_head(rewritten)));
	root->query_level = 1;
	return root;
}

/* "rti/prti id=N type=T nowait" per mark, each also found by get_plan_rowmark. */
std::string
rowmarks_text(List *rewritten, uint32 lastRowMarkId = 0)
{
	PlannerInfo *root = level_of(rewritten, lastRowMarkId);

	// Leaves its result in root->rowMarks, which the loop below reads; a level without marks keeps
	// the empty list and gives "(none)".
	build_plan_rowmarks(root);

	std::string text;
	ListElement *lc;

	foreach(lc, root->rowMarks)
	{
		auto	   *m = static_cast<PlanRowMark *>(lfirst(lc));

		if (!text.empty())
			text += "; ";
		// Mark types print as enum numbers: 0 to 3 are the lock strengths from FOR UPDATE down to
		// FOR KEY SHARE, 4 rereads the row by reference, 5 keeps a whole copy of it.
		text += std::to_string(m->rti) + "/" + std::to_string(m->prti) +
			" id=" + std::to_string(m->rowmarkId) +
			" type=" + std::to_string(static_cast<int>(m->markType)) +
			(m->noWait ? " nowait" : "") + (m->isParent ? " parent" : "");
		// Compares pointers, not contents, so the lookup has to return this very mark and not
		// another one with the same index.
		if (get_plan_rowmark(root->rowMarks, m->rti) != m)
			text += " (lookup failed)";
	}
	return text.empty() ? "(none)" : text;
}

TEST_F(PlannerEntryTest, RowMarksOfALevel)
{
	// Locked relations are numbered first, whatever their place in FROM. With FOR UPDATE OF p2,
	// the second relation gets id 1 and its lock, and only then does p1 get id 2 as a reference
	// mark. Relations that are not plain tables, such as a subquery, have no row to fetch again
	// and get type 5.
	const std::vector<VqAnalysisCase> cases = {
		{"SELECT * FROM p1", "(none)"},
		{"INSERT INTO p1 SELECT * FROM p2", "(none)"},
		{"SELECT * FROM p1 FOR UPDATE", "1/1 id=1 type=0"},
		{"SELECT * FROM p1 FOR NO KEY UPDATE", "1/1 id=1 type=1"},
		{"SELECT * FROM p1 FOR SHARE NOWAIT", "1/1 id=1 type=2 nowait"},
		{"SELECT * FROM p1 FOR KEY SHARE", "1/1 id=1 type=3"},
		/* the unlocked relation of a locking query is remembered by reference */
		{"SELECT * FROM p1, p2 FOR UPDATE OF p2", "2/2 id=1 type=0; 1/1 id=2 type=4"},
		/* a locked subquery gets no lock mark, only a copy mark */
		{"SELECT * FROM p1, (SELECT a FROM p2) s FOR UPDATE", "1/1 id=1 type=0; 2/2 id=2 type=5"},
		/* the target gets none; the others reference or copy marks */
		{"UPDATE p1 SET a = 1 FROM p2, p3 WHERE p1.a = p2.a AND p2.a = p3.a",
		 "2/2 id=1 type=4; 3/3 id=2 type=4"},
		{"DELETE FROM p1 USING (SELECT 1 AS x) s WHERE p1.a = s.x", "2/2 id=1 type=5"},
		{"DELETE FROM p1", "(none)"},
	};

	// The lambda is needed because a default argument is not part of a function's type:
	// rowmarks_text itself would still need two arguments when called through the harness.
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, [](List *l) { return rowmarks_text(l); }), c.expected)
			<< c.sql;
}

TEST_F(PlannerEntryTest, RowMarkIdsContinueTheRunsNumbering)
{
	// Starting from 7, the locked p1 gets 8 and the unlocked p2 gets 9.
	EXPECT_EQ(rewrite_statement("SELECT * FROM p1, p2 FOR SHARE OF p1",
								[](List *l) { return rowmarks_text(l, 7); }),
			  "1/1 id=8 type=2; 2/2 id=9 type=4");
}

TEST(PlanRowMarkLookup, FirstMarkOfTheIndexOrNone)
{
	PlanRowMark *first = makeNode(PlanRowMark);
	PlanRowMark *second = makeNode(PlanRowMark);
	PlanRowMark *again = makeNode(PlanRowMark);

	first->rti = 2;
	second->rti = 3;
	again->rti = 2;

	// The list holds the indexes 2, 3, 2. The repeated 2 shows that the search stops at the first
	// match, and index 1 that a miss gives null.
	List	   *marks = lappend(lappend(lappend(NIL, first), second), again);

	EXPECT_EQ(get_plan_rowmark(NIL, 2), nullptr);
	EXPECT_EQ(get_plan_rowmark(marks, 2), first);
	EXPECT_EQ(get_plan_rowmark(marks, 3), second);
	EXPECT_EQ(get_plan_rowmark(marks, 1), nullptr);
}

TEST(DummyPlan, OnlyAResultWithOneConstantFalse)
{
	auto result_with = [](Node *qual) {
		Result	   *r = makeNode(Result);

		r->resconstantqual = qual;
		return (Plan *) r;
	};
	struct Case
	{
		const char *what;
		Plan	   *plan;
		bool		dummy;
	};
	// The second argument of makeBoolConst is the null flag, so (false, true) is a null and not a
	// false. A null condition returns no rows either, yet the test for a dummy plan does not
	// accept it; nor does it accept two falses, because the list must have exactly one member. A
	// null plan pointer is a valid argument and is no dummy.
	const std::vector<Case> cases = {
		{"false", result_with((Node *) lappend(NIL, makeBoolConst(false, false))), true},
		{"true", result_with((Node *) lappend(NIL, makeBoolConst(true, false))), false},
		{"null", result_with((Node *) lappend(NIL, makeBoolConst(false, true))), false},
		{"two falses", result_with((Node *) lappend(lappend(NIL, makeBoolConst(false, false)),
													 makeBoolConst(false, false))), false},
		{"no qual", result_with(nullptr), false},
		{"not a Result", (Plan *) makeNode(SeqScan), false},
		{"none", nullptr, false},
	};

	for (const Case &c : cases)
		EXPECT_EQ(is_dummy_plan(c.plan), c.dummy) << c.what;
}

/* Expression preprocessing of a case's WHERE condition and target list, by the shapes it returns. */
TEST_F(PlannerEntryTest, QualsBecomeImplicitAndLists)
{
	const std::string text = rewrite_statement(
		"SELECT a + 1 FROM p1 WHERE a > 1 AND b",
		[](List *l) -> std::string {
			PlannerInfo *root = level_of(l);
			Query	   *q = root->parse;
			Node	   *target = prepare_query_expression(root, (Node *) q->targetList,
														  VQ_EXPRKIND_TARGET);

			// Returns nothing: the processed condition is written back into the join tree, so
			// quals has to be read after this call.
			preprocess_qual_conditions(root, (Node *) q->jointree);

			auto	   *quals = (List *) q->jointree->quals;

			// The AND of a > 1 and b becomes a two-member list without a BoolExpr on top. The last
			// part checks that a missing expression stays null instead of becoming an empty node.
			return std::string(IsA(quals, List) ? "list " : "expr ") + std::to_string(length(quals)) +
				(IsA(target, List) && length((List *) target) == 1 ? " target" : " ?") +
				(prepare_query_expression(root, nullptr, VQ_EXPRKIND_QUAL) == nullptr ? " null" : "");
		});

	EXPECT_EQ(text, "list 2 target null");
}

/* The kinds of a list's members ("Const Var"), a list member as "(...)". */
std::string
member_kinds(const List *list)
{
	std::string text;
	const ListElement *lc;

	foreach(lc, list)
	{
		const Node *n = static_cast<const Node *>(lfirst(lc));

		if (!text.empty())
			text += " ";
		// A target entry is only a wrapper, so the kind of the expression inside it is shown.
		// Members of a VALUES row are bare expressions and skip this step.
		if (IsA(n, TargetEntry))
			n = reinterpret_cast<const Node *>(reinterpret_cast<const TargetEntry *>(n)->expr);
		text += IsA(n, List) ? "(" + member_kinds(reinterpret_cast<const List *>(n)) + ")" : vq_node_label(n);
	}
	return text;
}

/*
 * A target list or VALUES list that folding would only copy is kept as it
 * is; one foldable member anywhere in it has the whole list folded.
 */
TEST_F(PlannerEntryTest, FoldingSkipsOnlyTreesItWouldCopy)
{
	struct Case
	{
		const char *sql;
		const char *expected;
	};
	// In a + 0 * 2 the product folds to a constant but the sum still needs a, so the entry stays
	// an OPEXPR; the prefix "folded" is what shows that work was done. In the VALUES cases a
	// single 2 + 2 in the last row is enough to have all rows rebuilt.
	const std::vector<Case> cases = {
		{"SELECT 1, a FROM p1", "kept: CONST VAR"},
		{"SELECT a, 2 + 3 FROM p1", "folded: VAR CONST"},
		{"SELECT a + 0 * 2, 1 FROM p1", "folded: OPEXPR CONST"},
		{"VALUES (1, 2), (3, 4)", "kept: (CONST CONST) (CONST CONST)"},
		{"VALUES (1, 2), (3, 2 + 2)", "folded: (CONST CONST) (CONST CONST)"},
		{"VALUES (1), (abs(2))", "folded: (CONST) (CONST)"},
	};

	for (const Case &c : cases)
	{
		const std::string text = rewrite_statement(c.sql, [](List *l) -> std::string {
			PlannerInfo *root = level_of(l);
			Query	   *q = root->parse;
			// The first range table entry tells the two kinds of case apart, so each statement
			// here needs a FROM clause or a VALUES list with several rows.
			auto	   *rte = static_cast<RangeTblEntry *>(lfirst(list_head(q->rtable)));
			const bool	values = rte->rtekind == RTE_VALUES;
			Node	   *before = values ? reinterpret_cast<Node *>(rte->values_lists)
				: reinterpret_cast<Node *>(q->targetList);
			// Taken before the call, because an unchanged pointer alone does not prove that the
			// tree behind it was left alone. The comparison with this copy reveals an edit made in
			// place.
			Node	   *copy = static_cast<Node *>(copyObject(before));
			Node	   *after = prepare_query_expression(root, before,
														 values ? VQ_EXPRKIND_VALUES : VQ_EXPRKIND_TARGET);

			if (after == before && !equal(after, copy))
				return "changed in place";
			return std::string(after == before ? "kept: " : "folded: ") +
				member_kinds(reinterpret_cast<List *>(after));
		});

		EXPECT_EQ(text, c.expected) << c.sql;
	}

	/* the test itself, on shapes no statement above has */
	EXPECT_TRUE(folding_changes_nothing(nullptr));
	EXPECT_TRUE(folding_changes_nothing(reinterpret_cast<Node *>(makeBoolConst(true, false))));
	// A parameter may be replaced by its value during folding, so it does not count as unchanged.
	EXPECT_FALSE(folding_changes_nothing(reinterpret_cast<Node *>(makeNode(Param))));
	// The harmless constant comes first, so the answer depends on the search going on to the
	// second member.
	EXPECT_FALSE(folding_changes_nothing(reinterpret_cast<Node *>(
		lappend(lappend(NIL, makeBoolConst(true, false)), makeNode(RelabelType)))));
}

TEST_F(PlannerEntryTest, JoinTreeWalkRefusesUnknownNodes)
{
	const std::string text = rewrite_statement("SELECT a FROM p1", [](List *l) -> std::string {
		PlannerInfo *root = level_of(l);

		// A constant has no place in a FROM list. It is added after the valid entry for p1, so the
		// walk must pass a good item before it meets the bad one.
		root->parse->jointree->fromlist = lappend(root->parse->jointree->fromlist,
												  makeBoolConst(true, false));
		preprocess_qual_conditions(root, (Node *) root->parse->jointree);
		return "walked";
	});

	// The harness hands the raised error back as text. The tag number is taken from the enum, so
	// the test survives a renumbering of node tags.
	EXPECT_EQ(text, "ERROR XX000: unrecognized node type: " + std::to_string(static_cast<int>(T_Const)));
}

TEST_F(PlannerEntryTest, SubLinksAndWithQueriesArePlanned)
{
	/* under OR the sub-link cannot become a join: it stays a SubPlan in the scan's filter */
	const std::string sublink = plan_statement("SELECT a FROM p1 WHERE a IN (SELECT a FROM p2) OR a = 1",
											   [](PlannedStmt *stmt) -> std::string {
		const Plan *top = stmt->planTree;
		// The casts rely on the expected shape: the OR is the first filter of the scan and the
		// sub-plan its first argument, in the order of the SQL text.
		const auto *orclause = static_cast<const BoolExpr *>(lfirst(list_head(top->qual)));
		const auto *sp = static_cast<const SubPlan *>(lfirst(list_head(orclause->args)));

		return vq_node_label(top) + " " + vq_node_label(sp) + " " + sp->plan_name + " of " +
			std::to_string(list_length(stmt->subplans));
	});

	EXPECT_EQ(sublink, "SEQSCAN SUBPLAN SubPlan 1 of 1");

	/* a WITH item is an initplan read by a CTE scan */
	const std::string with = plan_statement("WITH w AS (SELECT a FROM p2) SELECT a FROM w",
											[](PlannedStmt *stmt) -> std::string {
		const Plan *top = stmt->planTree;
		const auto *sp = static_cast<const SubPlan *>(lfirst(list_head(top->initPlan)));

		// Plan identifiers count from 1, so the only sub-plan of the statement has number 1.
		return vq_node_label(top) + " " + sp->plan_name + " plan " +
			std::to_string(reinterpret_cast<const CteScan *>(top)->ctePlanId);
	});

	EXPECT_EQ(with, "CTESCAN CTE w plan 1");
}

/* A table without inheritance children is planned alone: its entry loses the flag. */
TEST_F(PlannerEntryTest, EntriesWithoutChildrenLoseTheInheritanceFlag)
{
	const std::string text = rewrite_statement("SELECT a FROM p1", [](List *l) -> std::string {
		PlannerInfo *root = level_of(l);
		auto	   *rte = (RangeTblEntry *) lfirst(list_head(root->parse->rtable));
		// Read before the call because the expansion clears the flag in this same entry, which rte
		// still points at.
		const bool	before = rte->inh;

		expand_inherited_tables(root);
		return std::string(before ? "inh" : "plain") + " -> " + (rte->inh ? "inh" : "plain");
	});

	EXPECT_EQ(text, "inh -> plain");
}

// The hook is a plain function pointer and cannot carry state, so its arguments and its result
// pass through these variables.
PlannedStmt *hook_result;
Query	   *hook_query;
int			hook_options;
ParamList  *hook_params;

PlannedStmt *
recording_hook(Query *parse, int cursorOptions, ParamList *boundParams)
{
	hook_query = parse;
	hook_options = cursorOptions;
	hook_params = boundParams;
	return hook_result;
}

TEST(PlannerHook, ReplacesTheStandardPlanner)
{
	Query	   *q = makeNode(Query);
	// Any distinct address will do here: the recording hook only stores the pointer and never
	// reads through it as a parameter list.
	auto	   *params = reinterpret_cast<ParamList *>(&hook_options);

	hook_result = makeNode(PlannedStmt);
	planner_hook = recording_hook;

	PlannedStmt *got = planner(q, CURSOR_OPT_SCROLL, params);

	// The hook is global to the process. Left in place, it would answer the planner calls of later
	// tests with this empty statement.
	planner_hook = nullptr;
	EXPECT_EQ(got, hook_result);
	EXPECT_EQ(hook_query, q);
	EXPECT_EQ(hook_options, CURSOR_OPT_SCROLL);
	EXPECT_EQ(hook_params, params);
}

/* The expression planner fills operator function identifiers the analysis left out. */
TEST_F(PlannerEntryTest, ExpressionPlannerFillsOperatorFunctions)
{
	const std::string text = rewrite_statement("SELECT a + 1 FROM p1", [](List *l) -> std::string {
		Query	   *q = static_cast<Query *>(lfirst(list_head(l)));
		auto	   *op = (OpExpr *) ((TargetEntry *) lfirst(list_head(q->targetList)))->expr;

		// Wipes the function identifier, so the number checked below can only come from the
		// expression planner's own lookup by operator. 177 is the built-in addition of two int4
		// values.
		op->opfuncid = InvalidOid;

		auto	   *planned = (OpExpr *) expression_planner((Expr *) op);

		return IsA(planned, OpExpr) ? std::to_string(planned->opfuncid) : "not an operator";
	});

	EXPECT_EQ(text, "177");
}

}								/* namespace */
