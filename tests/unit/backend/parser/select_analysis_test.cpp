/*
 * select_analysis_test.cpp
 *	  SELECT, stand-alone VALUES and set operations through parse_analyze:
 *	  the shape of their Query, the coercions of untyped members, the names
 *	  of VALUES columns and set-operation members, the types and collations
 *	  of VALUES columns and the later clauses naming them, the row-locking
 *	  clauses and their marks, and the errors of each.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "parser/analyze.h"

namespace
{

class SelectAnalysisTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		make_table("t1", {{"x", type_oid::int4}, {"y", type_oid::int4}});
	}

	/* Every fragment is in the Query text of sql, in the order given. */
	void expect_in_order(const char *sql, const std::vector<std::string> &fragments)
	{
		std::string text = analyze_statement(sql);
		size_t		at = 0;

		for (const std::string &f : fragments)
		{
			size_t		found = text.find(f, at);

			EXPECT_NE(found, std::string::npos) << sql << "\nmissing: " << f << "\nin: " << text;
			if (found == std::string::npos)
				return;
			at = found + f.size();
		}
	}

	/* How often fragment occurs in the Query text of sql. */
	int count_of(const char *sql, const std::string &fragment)
	{
		std::string text = analyze_statement(sql);
		int			n = 0;

		for (size_t at = text.find(fragment); at != std::string::npos;
			 at = text.find(fragment, at + 1))
			n++;
		return n;
	}
};

const std::string kText = std::to_string(type_oid::text);
const std::string kInt4 = std::to_string(type_oid::int4);
const std::string kNumeric = std::to_string(type_oid::numeric);

}								/* namespace */

TEST_F(SelectAnalysisTest, ValuesColumnsTakeTheCommonTypeOfTheirItems)
{
	/* columns named column1, column2 ...; each item coerced to its column's type */
	expect_in_order("VALUES (1, 'a'), (2, 'b')",
					{":rtable ({RTE :alias <> :eref {ALIAS :aliasname *VALUES* :colnames (\"column1\" \"column2\")}",
					 ":rtekind 4 ", ":values_lists (({CONST :consttype " + kInt4 + " ",
					 "{CONST :consttype " + kText + " ", "{CONST :consttype " + kInt4 + " ",
					 "{CONST :consttype " + kText + " ", ":values_collations (o 0 100)",
					 ":resname column1 ", ":resname column2 "});
	/* an integer among numerics is coerced to numeric */
	expect_in_order("VALUES (1), (2.5)",
					{":values_lists (({FUNCEXPR :funcid ", ":funcresulttype " + kNumeric + " ",
					 "{CONST :consttype " + kNumeric + " "});
}

TEST_F(SelectAnalysisTest, ValuesColumnsAreResolvedOneByOne)
{
	const std::string kNumericResult = ":funcresulttype " + kNumeric + " ";
	const struct
	{
		const char *sql;
		std::string fragment;
		int			count;
	}			cases[] = {
		/* one row, one untyped item: text */
		{"VALUES ('a')", "{CONST :consttype " + kText + " ", 1},
		/* one row of several columns, each its own type */
		{"VALUES (1, 'a', 2.5)", ":values_collations (o 0 100 0)", 1},
		/*
		 * collations: one shared; an explicit one; a column's own beats the
		 * default in either order; two of columns in conflict give none
		 */
		{"VALUES ('a'), ('b')", ":values_collations (o 100)", 1},
		{"VALUES ('a' || 'b')", ":values_collations (o 100)", 1},
		{"VALUES ('a'), ('b' COLLATE \"C\")", ":values_collations (o 950)", 1},
		{"SELECT * FROM (SELECT 'x'::text COLLATE \"C\" AS c) s, LATERAL (VALUES (s.c), ('y')) v",
		 ":values_collations (o 950)", 1},
		{"SELECT * FROM (SELECT 'x'::text COLLATE \"C\" AS c) s, LATERAL (VALUES ('y'), (s.c)) v",
		 ":values_collations (o 950)", 1},
		{"SELECT * FROM (SELECT 'x'::text COLLATE \"C\" AS c) s, LATERAL (VALUES (s.c), (s.c)) v",
		 ":values_collations (o 950)", 1},
		{"SELECT * FROM (SELECT 'x'::text COLLATE \"C\" AS c, 'x'::text COLLATE \"POSIX\" AS p) s, "
		 "LATERAL (VALUES (s.c), (s.p)) v", ":values_collations (o 0)", 1},
		/* ten rows: the last one's numeric makes the nine integers before it numeric */
		{"VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f'), (7, 'g'), (8, 'h'), "
		 "(9, 'i'), (10.5, 'j')", kNumericResult, 9},
		{"VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f'), (7, 'g'), (8, 'h'), "
		 "(9, 'i'), (10.5, 'j')", "{CONST :consttype " + kText + " ", 10},
		/* the second column's type comes from its own items, not from the first column's */
		{"VALUES (1, 2), (2.5, 3)", kNumericResult, 1},
		{"VALUES (1, 2.5), (2, 3)", kNumericResult, 1},
	};

	for (const auto &c : cases)
		EXPECT_EQ(count_of(c.sql, c.fragment), c.count) << c.sql;
	expect_in_order("VALUES (1, 2.5), (2, 3)",
					{":values_lists (({CONST :consttype " + kInt4 + " ", "{CONST :consttype " + kNumeric + " ",
					 "({CONST :consttype " + kInt4 + " ", "{FUNCEXPR :funcid "});
}

/* The clauses analysed after the VALUES entry see its columns by name. */
TEST_F(SelectAnalysisTest, ValuesColumnsAreVisibleToTheLaterClauses)
{
	expect_in_order("VALUES (2, 'b'), (1, 'a') ORDER BY column1 + 0, -column1",
					{":targetList (", ":resname column1 ", ":resname column2 ", ":resjunk false",
					 "{OPEXPR ", "{VAR :varno 1 :varattno 1 ", ":resjunk true",
					 "{OPEXPR ", "{VAR :varno 1 :varattno 1 ", ":resjunk true"});
	expect_statement_cases({
		{"VALUES (1) LIMIT column1", "ERROR 42P10: argument of LIMIT must not contain variables\nPOSITION: 18"},
		{"VALUES (1) OFFSET column1 + 1",
		 "ERROR 42P10: argument of OFFSET must not contain variables\nPOSITION: 19"},
		{"VALUES (1) ORDER BY column2", "ERROR 42703: column \"column2\" does not exist\nPOSITION: 21"},
	});
}

TEST_F(SelectAnalysisTest, ValuesErrors)
{
	expect_statement_cases({
		{"VALUES (1), (2, 3)", "ERROR 42601: VALUES lists must all be the same length\nPOSITION: 14"},
		{"VALUES (1, 2), (3)", "ERROR 42601: VALUES lists must all be the same length\nPOSITION: 17"},
		{"VALUES (DEFAULT)", "ERROR 42601: DEFAULT can only appear in a VALUES list within INSERT\nPOSITION: 9"},
		{"VALUES (1), (DEFAULT)", "ERROR 42601: DEFAULT can only appear in a VALUES list within INSERT\nPOSITION: 14"},
		{"VALUES (1), (true)", "ERROR 42804: VALUES types integer and boolean cannot be matched\nPOSITION: 14"},
	});
}

TEST_F(SelectAnalysisTest, SetOperationMembersAreCoercedWhenUntyped)
{
	/* both untyped constants become text in their members; the result Var is text */
	expect_in_order("SELECT 'a' UNION SELECT 'b'",
					{":rtable ({RTE :alias {ALIAS :aliasname *SELECT*\\ 1 ",
					 "{CONST :consttype " + kText + " ", "{RTE :alias {ALIAS :aliasname *SELECT*\\ 2 ",
					 "{CONST :consttype " + kText + " ",
					 ":targetList ({TARGETENTRY :expr {VAR :varno 1 :varattno 1 :vartype " + kText + " ",
					 ":setOperations {SETOPERATIONSTMT :op 1 :all false :larg {RANGETBLREF :rtindex 1} :rarg {RANGETBLREF :rtindex 2} :colTypes (o " + kText + ") :colTypmods (i -1) :colCollations (o 100) :groupClauses ({SORTGROUPCLAUSE :tleSortGroupRef 0 "});
	/* an untyped expression that is not a constant is left alone; the typed side is unchanged */
	expect_in_order("SELECT (SELECT 'a') UNION SELECT 'b'",
					{"{RTE :alias {ALIAS :aliasname *SELECT*\\ 1 ", ":targetList ({TARGETENTRY :expr {SUBLINK ",
					 "{RTE :alias {ALIAS :aliasname *SELECT*\\ 2 ", "{CONST :consttype " + kText + " "});
	expect_in_order("SELECT 1 UNION SELECT 2.5",
					{"{RTE :alias {ALIAS :aliasname *SELECT*\\ 1 ", ":targetList ({TARGETENTRY :expr {CONST :consttype " + kInt4 + " ",
					 ":colTypes (o " + kNumeric + ")"});
}

TEST_F(SelectAnalysisTest, OnlyUnionAllGoesWithoutGroupClauses)
{
	const struct
	{
		const char *sql;
		int			group_clauses;
	}			cases[] = {
		{"SELECT 1, 2 UNION ALL SELECT 3, 4", 0},
		{"SELECT 1, 2 UNION SELECT 3, 4", 2},
		{"SELECT 1, 2 INTERSECT SELECT 3, 4", 2},
		{"SELECT 1, 2 INTERSECT ALL SELECT 3, 4", 2},
		{"SELECT 1, 2 EXCEPT SELECT 3, 4", 2},
		{"SELECT 1, 2 EXCEPT ALL SELECT 3, 4", 2},
	};

	for (const auto &c : cases)
		EXPECT_EQ(count_of(c.sql, "{SORTGROUPCLAUSE "), c.group_clauses) << c.sql;
	/* the inner UNION ALL of a UNION keeps none, the outer has its own */
	expect_in_order("SELECT 1 UNION ALL SELECT 2 UNION SELECT 3",
					{":setOperations {SETOPERATIONSTMT :op 1 :all false :larg {SETOPERATIONSTMT :op 1 :all true ",
					 ":groupClauses <>} :rarg {RANGETBLREF :rtindex 3}", ":groupClauses ({SORTGROUPCLAUSE "});
}

TEST_F(SelectAnalysisTest, SetOperationErrors)
{
	expect_statement_cases({
		{"SELECT 1 UNION SELECT 2, 3", "ERROR 42601: each UNION query must have the same number of columns\nPOSITION: 23"},
		{"SELECT 1, 2 INTERSECT SELECT 3", "ERROR 42601: each INTERSECT query must have the same number of columns\nPOSITION: 30"},
		{"SELECT 1 EXCEPT SELECT true", "ERROR 42804: EXCEPT types integer and boolean cannot be matched\nPOSITION: 24"},
		{"SELECT 1 UNION SELECT 2 FOR UPDATE", "ERROR 0A000: FOR UPDATE is not allowed with UNION/INTERSECT/EXCEPT"},
		{"SELECT 1 UNION (SELECT 2 FOR SHARE)", "ERROR 0A000: FOR SHARE is not allowed with UNION/INTERSECT/EXCEPT"},
	});
}

TEST_F(SelectAnalysisTest, LockingClauseErrorsWithoutFrom)
{
	expect_statement_cases({
		{"SELECT 1 FOR UPDATE OF s2.t2", "ERROR 42601: FOR UPDATE must specify unqualified relation names\nPOSITION: 24"},
		{"SELECT 1 FOR NO KEY UPDATE OF nosuch", "ERROR 42P01: relation \"nosuch\" in FOR NO KEY UPDATE clause not found in FROM clause\nPOSITION: 31"},
		{"VALUES (1) FOR KEY SHARE", "ERROR 0A000: FOR KEY SHARE cannot be applied to VALUES"},
		{"SELECT generate_series(1, 2) FOR SHARE", "ERROR 0A000: FOR SHARE is not allowed with set-returning functions in the target list"},
	});
}

TEST(LockingClauseTest, StrengthTexts)
{
	const struct
	{
		int			strength;
		const char *text;
	}			cases[] = {
		{LCS_FORKEYSHARE, "FOR KEY SHARE"},
		{LCS_FORSHARE, "FOR SHARE"},
		{LCS_FORNOKEYUPDATE, "FOR NO KEY UPDATE"},
		{LCS_FORUPDATE, "FOR UPDATE"},
		{4, "FOR some"},
		{-1, "FOR some"},
	};

	for (const auto &c : cases)
		EXPECT_STREQ(LCS_asString(static_cast<LockClauseStrength>(c.strength)), c.text) << c.strength;
}

TEST(LockingClauseTest, OneMarkPerEntryCombinesTheClauses)
{
	/* each case applies two clauses to entry 1; the mark is the strongest, NOWAIT of either */
	const struct
	{
		LockClauseStrength first;
		bool		first_nowait;
		bool		first_pushed;
		LockClauseStrength second;
		bool		second_nowait;
		bool		second_pushed;
		LockClauseStrength strength;
		bool		nowait;
		bool		pushed;
		bool		has_for_update;
	}			cases[] = {
		{LCS_FORUPDATE, false, false, LCS_FORSHARE, false, false, LCS_FORUPDATE, false, false, true},
		{LCS_FORSHARE, false, false, LCS_FORUPDATE, false, false, LCS_FORUPDATE, false, false, true},
		{LCS_FORKEYSHARE, true, false, LCS_FORNOKEYUPDATE, false, false, LCS_FORNOKEYUPDATE, true, false, true},
		{LCS_FORUPDATE, false, false, LCS_FORUPDATE, true, false, LCS_FORUPDATE, true, false, true},
		/* a mark stays pushed down only while every clause was */
		{LCS_FORSHARE, false, true, LCS_FORSHARE, false, true, LCS_FORSHARE, false, true, false},
		{LCS_FORSHARE, false, true, LCS_FORSHARE, false, false, LCS_FORSHARE, false, false, true},
		{LCS_FORSHARE, false, false, LCS_FORKEYSHARE, false, true, LCS_FORSHARE, false, false, true},
	};

	for (const auto &c : cases)
	{
		Query	   *qry = makeNode(Query);

		applyLockingClause(qry, 1, c.first, c.first_nowait, c.first_pushed);
		applyLockingClause(qry, 1, c.second, c.second_nowait, c.second_pushed);
		ASSERT_EQ(list_length(qry->rowMarks), 1);

		RowMarkClause *rc = static_cast<RowMarkClause *>(lfirst(list_head(qry->rowMarks)));

		EXPECT_EQ(rc->rti, 1u);
		EXPECT_EQ(rc->strength, c.strength) << c.first << " " << c.second;
		EXPECT_EQ(rc->noWait, c.nowait) << c.first << " " << c.second;
		EXPECT_EQ(rc->pushedDown, c.pushed) << c.first << " " << c.second;
		EXPECT_EQ(qry->hasForUpdate, c.has_for_update) << c.first << " " << c.second;
	}

	/* another entry gets a mark of its own */
	Query	   *qry = makeNode(Query);

	applyLockingClause(qry, 2, LCS_FORSHARE, false, false);
	applyLockingClause(qry, 1, LCS_FORUPDATE, false, false);
	ASSERT_EQ(list_length(qry->rowMarks), 2);
	EXPECT_EQ(static_cast<RowMarkClause *>(lfirst(list_head(qry->rowMarks)))->rti, 2u);
	EXPECT_EQ(static_cast<RowMarkClause *>(lfirst(list_tail(qry->rowMarks)))->rti, 1u);
}

TEST_F(SelectAnalysisTest, ValuesInFromTakeTheAliasColumnsFirst)
{
	/* the alias names the first column; the others keep their column%d names */
	expect_in_order("SELECT * FROM (VALUES (1, 2)) AS v(a)",
					{":eref {ALIAS :aliasname v :colnames (\"a\" \"column2\")}", ":resname a ", ":resname column2 "});
}

TEST_F(SelectAnalysisTest, SetOperationOrderBySeesResultColumnsOnly)
{
	expect_statement_cases({
		{"SELECT 1 AS x UNION SELECT 2 ORDER BY x + 1",
		 "ERROR 0A000: invalid UNION/INTERSECT/EXCEPT ORDER BY clause\n"
		 "DETAIL: Only result column names can be used, not expressions or functions.\n"
		 "HINT: Add the expression/function to every SELECT, or move the UNION into a FROM clause.\n"
		 "POSITION: 39"},
		{"SELECT x FROM t1 UNION SELECT a FROM t2 ORDER BY t1.x",
		 "ERROR 42P01: missing FROM-clause entry for table \"t1\"\nPOSITION: 50"},
	});
	/* the result column by name; the sort clause refers to the top-level entry */
	expect_in_order("SELECT 1 AS x UNION SELECT 2 ORDER BY x",
					{":resname x :ressortgroupref 1 ", ":sortClause ({SORTGROUPCLAUSE :tleSortGroupRef 1 "});
	/* a parenthesised member with its own ORDER BY is one leaf */
	expect_in_order("(SELECT 1 ORDER BY 1) UNION SELECT 2",
					{"{RTE :alias {ALIAS :aliasname *SELECT*\\ 1 ", ":sortClause ({SORTGROUPCLAUSE ",
					 "{RTE :alias {ALIAS :aliasname *SELECT*\\ 2 ",
					 ":setOperations {SETOPERATIONSTMT :op 1 :all false :larg {RANGETBLREF :rtindex 1} :rarg {RANGETBLREF :rtindex 2} "});
}

TEST_F(SelectAnalysisTest, LockingMarksOneEntryOnce)
{
	/* FOR UPDATE OF t1 FOR SHARE OF t1: one mark, the stronger lock */
	expect_in_order("SELECT * FROM t1 FOR UPDATE OF t1 FOR SHARE OF t1",
					{":hasForUpdate true ", ":requiredPerms 6 ",
					 ":rowMarks ({ROWMARKCLAUSE :rti 1 :strength 3 :noWait false :pushedDown false})"});
	expect_in_order("SELECT * FROM t1 FOR UPDATE NOWAIT FOR UPDATE",
					{":rowMarks ({ROWMARKCLAUSE :rti 1 :strength 3 :noWait true :pushedDown false})"});
	/* without OF every relation and sub-select is marked, other entries are passed over */
	expect_in_order("SELECT * FROM t1, generate_series(1, 2) AS g, t2 FOR KEY SHARE",
					{":rowMarks ({ROWMARKCLAUSE :rti 1 :strength 0 :noWait false :pushedDown false} "
					 "{ROWMARKCLAUSE :rti 3 :strength 0 :noWait false :pushedDown false})"});
}

TEST_F(SelectAnalysisTest, LockingASubSelectPushesTheLockDown)
{
	/* the sub-select's own relation gets a pushed-down mark that does not make it FOR UPDATE */
	expect_in_order("SELECT * FROM (SELECT * FROM t1) AS s FOR UPDATE OF s",
					{":hasForUpdate true ", ":rtable ({RTE :alias {ALIAS :aliasname s ",
					 ":subquery {QUERY :commandType 1 ", ":hasForUpdate false ",
					 ":requiredPerms 6 ", ":rowMarks ({ROWMARKCLAUSE :rti 1 :strength 3 :noWait false :pushedDown true})",
					 ":rowMarks ({ROWMARKCLAUSE :rti 1 :strength 3 :noWait false :pushedDown false})"});
}

TEST_F(SelectAnalysisTest, LockingClauseErrors)
{
	expect_statement_cases({
		{"SELECT DISTINCT x FROM t1 FOR UPDATE", "ERROR 0A000: FOR UPDATE is not allowed with DISTINCT clause"},
		{"SELECT x FROM t1 GROUP BY x FOR UPDATE", "ERROR 0A000: FOR UPDATE is not allowed with GROUP BY clause"},
		{"SELECT 1 FROM t1 HAVING true FOR SHARE", "ERROR 0A000: FOR SHARE is not allowed with HAVING clause"},
		{"SELECT count(*) FROM t1 FOR SHARE", "ERROR 0A000: FOR SHARE is not allowed with aggregate functions"},
		{"SELECT count(*) OVER () FROM t1 FOR KEY SHARE", "ERROR 0A000: FOR KEY SHARE is not allowed with window functions"},
		/* a sub-select's restrictions apply when the lock is pushed into it */
		{"SELECT * FROM (SELECT DISTINCT x FROM t1) AS s FOR UPDATE", "ERROR 0A000: FOR UPDATE is not allowed with DISTINCT clause"},
		{"SELECT * FROM (t1 JOIN t2 ON true) AS j FOR UPDATE OF j", "ERROR 0A000: FOR UPDATE cannot be applied to a join\nPOSITION: 55"},
		{"SELECT * FROM generate_series(1, 2) AS g FOR UPDATE OF g", "ERROR 0A000: FOR UPDATE cannot be applied to a function\nPOSITION: 56"},
		{"WITH w AS (SELECT 1) SELECT * FROM w FOR UPDATE OF w", "ERROR 0A000: FOR UPDATE cannot be applied to a WITH query\nPOSITION: 52"},
		{"SELECT * FROM t1 FOR UPDATE OF t2", "ERROR 42P01: relation \"t2\" in FOR UPDATE clause not found in FROM clause\nPOSITION: 32"},
		{"SELECT * FROM t1 AS u FOR UPDATE OF t1", "ERROR 42P01: relation \"t1\" in FOR UPDATE clause not found in FROM clause\nPOSITION: 37"},
	});
}

/*
 * A SELECT skips the transform of a clause it does not have: each clause
 * alone must still reach its own field of the Query, and a bare SELECT
 * must leave every one of them empty.
 */
TEST_F(SelectAnalysisTest, EachClauseReachesItsFieldAndAnAbsentOneLeavesItEmpty)
{
	const auto present = [](List *queries) {
		const Query *q = static_cast<const Query *>(lfirst(list_head(queries)));
		std::string shown;

		const auto add = [&shown](bool there, const char *name) {
			if (there)
				shown += shown.empty() ? name : std::string(" ") + name;
		};
		add(q->jointree != nullptr && q->jointree->quals != nullptr, "where");
		add(q->havingQual != nullptr, "having");
		add(q->sortClause != NIL, "sort");
		add(q->groupClause != NIL, "group");
		add(q->limitOffset != nullptr, "offset");
		add(q->limitCount != nullptr, "limit");
		add(q->windowClause != NIL, "window");
		return shown.empty() ? std::string("none") : shown;
	};
	const struct
	{
		const char *sql;
		const char *fields;
	}			cases[] = {
		{"SELECT 1", "none"},
		{"SELECT x FROM t1", "none"},
		{"SELECT x FROM t1 WHERE x > 0", "where"},
		{"SELECT 1 FROM t1 HAVING count(*) > 0", "having"},
		{"SELECT x FROM t1 ORDER BY x", "sort"},
		{"SELECT x FROM t1 GROUP BY x", "group"},
		{"SELECT x FROM t1 OFFSET 2", "offset"},
		{"SELECT x FROM t1 LIMIT 2", "limit"},
		{"SELECT count(*) OVER w FROM t1 WINDOW w AS (ORDER BY x)", "window"},
		{"SELECT x FROM t1 WHERE x > 0 GROUP BY x HAVING x > 1 ORDER BY x OFFSET 1 LIMIT 2",
		 "where having sort group offset limit"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(rewrite_statement(c.sql, present), c.fields) << c.sql;
}
