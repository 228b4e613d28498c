/*
 * analysed_clauses_test.cpp
 *	  The clause tests, collectors and column operations over trees that
 *	  statement analysis made from SQL: qualifiers through the property
 *	  tests, aggregates and windows of a select list, grouping clauses, and
 *	  the expansion of join columns used as values and from sub-selects.
 */
#include "clause_support.h"
#include "vq_test_bitmapset.h"

#include <string>
#include <vector>

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "optimizer/cost.h"
#include "utils/guc.h"

namespace
{

// Runs real SQL through parsing and analysis and hands the resulting trees to the clause checks,
// the collectors and the join-column expansion. The tables have to exist before a statement is
// analysed, because analysis resolves names and types from the catalogs, so SetUp creates them
// first. A test then gets a whole Query, its WHERE tree or its first output, and compares answers
// written as range-table indexes and attribute numbers. These indexes follow the order of the FROM
// clause: in "t2 x, t2 y", x is relation 1 and y is relation 2.
class AnalysedClauseTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		// A failed ASSERT in the base SetUp returns from that function only, so without this test
		// the tables would be created with no working session.
		if (HasFatalFailure())
			return;
		make_case_tables();
	}

	/* The Query of one statement. */
	Query	   *query_of(const char *sql)
	{
		List	   *stmts = raw_parser(sql);

		// Only the first statement of the text is analysed, and with no parameter types, so the
		// SQL has to spell out its values as constants.
		return parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr, 0);
	}

	/* The WHERE condition of a SELECT. */
	Node	   *where_of(const char *sql)
	{
		return query_of(sql)->jointree->quals;
	}

	/* The expression of the first select-list entry. */
	Node	   *first_target(Query *q)
	{
		// The select list must not be empty, because the head cell is read without a check.
		return reinterpret_cast<Node *>(static_cast<TargetEntry *>(lfirst(list_head(q->targetList)))->expr);
	}
};

TEST_F(AnalysedClauseTest, QualifierProperties)
{
	struct Case
	{
		const char *where;
		// Range-table indexes of the relations that cannot be all nulls if the condition is to
		// hold.
		std::vector<int> nonnullable;
		// True when some part may give a non-null result for a null input.
		bool		nonstrict;
		bool		is_mutable;
		bool		is_volatile;
		bool		leaky;
		bool		subplans;
	};
	// In the first row one OR arm rejects nulls of {1, 2} and the other of {1}, and only the
	// common {1} is proved. IN (1, 2) becomes an ARRAY[] node and counts as non-strict, while the
	// constant '{1,2}' is known to be non-empty and keeps = ANY strict. ALL over '{}' is true even
	// for a null x.a, so it proves nothing. IS NULL calls no function and is not leaky, unlike the
	// comparisons. The random() inside EXISTS is found because the walks enter the sub-select.
	const Case	cases[] = {
		{"x.a = y.a OR x.a = 1", {1}, true, false, false, true, false},
		{"x.a = 1 AND y.a = 2", {1, 2}, true, false, false, true, false},
		{"NOT (x.a = 1)", {1}, false, false, false, true, false},
		{"x.a IS NULL", {}, true, false, false, false, false},
		{"x.a IS NOT NULL", {1}, true, false, false, false, false},
		{"coalesce(x.a, 1) = 2", {}, true, false, false, true, false},
		{"CASE WHEN x.a = 1 THEN true ELSE false END", {}, true, false, false, true, false},
		{"x.a + y.a > 3", {1, 2}, false, false, false, true, false},
		{"x.a IN (1, 2)", {1}, true, false, false, true, false},
		{"x.a = ANY ('{1,2}')", {1}, false, false, false, true, false},
		{"x.a = ALL ('{}')", {}, true, false, false, true, false},
		{"random() > 0.5", {}, false, true, true, true, false},
		{"now() > '2020-01-01'", {}, false, true, false, true, false},
		{"EXISTS (SELECT 1 FROM t2 z WHERE z.a = random())", {}, true, true, true, true, true},
		{"x.b IS DISTINCT FROM y.b", {}, true, false, false, true, false},
	};

	for (const Case &c : cases)
	{
		// Both aliases name the same table, so a wrong answer in the relation sets can only come
		// from mixing up range-table entries, not from differing column types.
		const std::string sql = std::string("SELECT 1 FROM t2 x, t2 y WHERE ") + c.where;
		Node	   *qual = where_of(sql.c_str());

		EXPECT_EQ(vq_test_members(find_nonnullable_rels(qual)), c.nonnullable) << c.where;
		EXPECT_EQ(contain_nonstrict_functions(qual), c.nonstrict) << c.where;
		EXPECT_EQ(contain_mutable_functions(qual), c.is_mutable) << c.where;
		EXPECT_EQ(contain_volatile_functions(qual), c.is_volatile) << c.where;
		EXPECT_EQ(contain_leaky_functions(qual), c.leaky) << c.where;
		EXPECT_EQ(contain_subplans(qual), c.subplans) << c.where;
	}

	/* IS NULL proves its column null; of an AND, each such column. */
	Node	   *isnull = where_of("SELECT 1 FROM t2 x, t2 y WHERE x.a IS NULL AND y.b IS NULL AND x.a = 1");
	// The third condition, x.a = 1, is strict but does not force its column to be null, so it must
	// add nothing to the list.
	List	   *forced = find_forced_null_vars(isnull);
	std::vector<std::string> vars;

	for (ListElement *l = list_head(forced); l != nullptr; l = lnext(l))
	{
		const Var  *v = static_cast<const Var *>(lfirst(l));

		vars.push_back(std::to_string(v->varno) + "." + std::to_string(v->varattno));
	}
	// Written as relation.attribute in the order of the conditions: x.a is 1.1 and y.b is 2.2.
	EXPECT_EQ(vars, (std::vector<std::string>{"1.1", "2.2"}));
}

TEST_F(AnalysedClauseTest, AggregatesAndWindowsOfASelectList)
{
	Query	   *q = query_of("SELECT count(*), array_agg(a ORDER BY a), avg(DISTINCT a) FROM t2");
	// The braces zero the summary, which matters because count_agg_clauses adds to what it finds
	// there.
	AggregateCostSummary costs{};

	count_agg_clauses(nullptr, reinterpret_cast<Node *>(q->targetList), &costs);
	EXPECT_EQ(costs.aggregate_count, 3);
	// The ORDER BY and the DISTINCT aggregate both need sorted input; count(*) does not.
	EXPECT_EQ(costs.ordered_aggregate_count, 2);
	// In select-list order: 24 for the int8 state of count(*), 8192 for the internal state of
	// array_agg, 48 for the array state of avg.
	EXPECT_EQ(costs.transition_space, 24u + 8192u + 48u);
	// array_agg and avg have a final function, count(*) has none, hence two operator costs.
	EXPECT_DOUBLE_EQ(costs.final_cost, 2 * cpu_operator_cost);
	EXPECT_TRUE(contain_agg_clause(reinterpret_cast<Node *>(q->targetList)));
	EXPECT_FALSE(contain_window_function(reinterpret_cast<Node *>(q->targetList)));

	Query	   *w = query_of("SELECT sum(a) OVER (ORDER BY a), sum(a) OVER (ORDER BY b), "
							 "count(*) OVER (ORDER BY a) FROM t2");

	// Equal OVER clauses share one window, so three calls leave two entries. This must hold before
	// 2 is passed below as the highest window number.
	ASSERT_EQ(list_length(w->windowClause), 2);
	WindowFunctionLists *lists = find_window_functions(reinterpret_cast<Node *>(w->targetList), 2);

	EXPECT_EQ(lists->function_count, 3);
	// Window numbers start at 1, so slot 0 stays empty.
	EXPECT_EQ(lists->by_winref[0], NIL);
	EXPECT_EQ(list_length(lists->by_winref[1]), 2);
	EXPECT_EQ(list_length(lists->by_winref[2]), 1);
	EXPECT_TRUE(contain_window_function(reinterpret_cast<Node *>(w->targetList)));
	// count(*) with OVER is a window function node and must not be taken for an aggregate.
	EXPECT_FALSE(contain_agg_clause(reinterpret_cast<Node *>(w->targetList)));

	/* A window function over a window function: analysis refuses it, the collector too. */
	WindowFunc *outer = static_cast<WindowFunc *>(copyObject(lfirst(list_head(lists->by_winref[2]))));

	// Both nodes are copies, so the nesting built here leaves the analysed query and the collected
	// lists unchanged.
	outer->args = lappend(NIL, copyObject(lfirst(list_head(lists->by_winref[1]))));
	CaughtError e = fails([&] { (void) find_window_functions(reinterpret_cast<Node *>(outer), 2); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_WINDOWING_ERROR);
	EXPECT_EQ(e.message, "window function calls cannot be nested");
}

TEST_F(AnalysedClauseTest, GroupingClauses)
{
	Query	   *q = query_of("SELECT b, a FROM t2 GROUP BY a, b");

	ASSERT_EQ(list_length(q->groupClause), 2);
	EXPECT_TRUE(grouping_is_sortable(q->groupClause));
	EXPECT_TRUE(grouping_is_hashable(q->groupClause));
	const int16 *cols = extract_grouping_cols(q->groupClause, q->targetList);

	// The array follows GROUP BY and holds select-list positions: a is grouped first but selected
	// second, giving 2, then b gives 1.
	EXPECT_EQ(cols[0], 2);
	EXPECT_EQ(cols[1], 1);
	List	   *exprs = get_sortgrouplist_exprs(q->groupClause, q->targetList);

	// The expressions come in GROUP BY order too, so the first is a, attribute 1 of t2, not the
	// first output b.
	EXPECT_EQ(static_cast<const Var *>(lfirst(list_head(exprs)))->varattno, 1);
}

TEST_F(AnalysedClauseTest, JoinColumnsExpanded)
{
	/* The join's columns: a (the left one), b, then td's c; td's dropped column is left out. */
	Query	   *q = query_of("SELECT j, (SELECT j.c) FROM (t2 x JOIN td y USING (a)) j");
	PlannerInfo *root = makeNode(PlannerInfo);

	// The expansion finds the join's alias list through the range table of root->parse, so this
	// has to be set before the call.
	root->parse = q;
	Node	   *row = flatten_join_alias_vars(root, first_target(q));

	// The whole-row reference to j has no single column behind it and is expanded into a row
	// constructor.
	ASSERT_TRUE(IsA(row, RowConstructorExpr));
	const auto *r = reinterpret_cast<const RowConstructorExpr *>(row);
	std::vector<std::string> fields;

	for (ListElement *l = list_head(r->args); l != nullptr; l = lnext(l))
	{
		const Var  *f = static_cast<const Var *>(lfirst(l));

		ASSERT_TRUE(IsA(f, Var));
		fields.push_back(std::to_string(f->varno) + "." + std::to_string(f->varattno));
	}
	// The merged a and b come from x as 1.1 and 1.2. The third is 2.3, because c keeps its
	// attribute number although a dropped column precedes it.
	EXPECT_EQ(fields, (std::vector<std::string>{"1.1", "1.2", "2.3"}));
	std::vector<std::string> names;

	for (ListElement *l = list_head(r->colnames); l != nullptr; l = lnext(l))
		names.push_back(strVal(lfirst(l)));
	// The names run parallel to the fields, so the dropped column must be missing here as well.
	EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

	/* From the sub-select the join column becomes td's column, still one level up. */
	Node	   *sub = flatten_join_alias_vars(root, reinterpret_cast<Node *>(
		static_cast<TargetEntry *>(list_nth(q->targetList, 1))->expr));

	ASSERT_TRUE(IsA(sub, SubLink));
	Query	   *subq = reinterpret_cast<Query *>(((SubLink *) sub)->subselect);
	const Var  *inner = reinterpret_cast<const Var *>(first_target(subq));

	ASSERT_TRUE(IsA(inner, Var));
	EXPECT_EQ(inner->varno, 2u);
	EXPECT_EQ(inner->varattno, 3);
	// Seen from inside the sub-select, the column still belongs to the parent query; level 0 would
	// point into the sub-select's own range table.
	EXPECT_EQ(inner->varlevelsup, 1u);
	// Counted from the outer level, the reference one level up is an ordinary use of relation 2.
	EXPECT_EQ(vq_test_members(pull_varnos(sub)), std::vector<int>{2});
}

}								/* namespace */
