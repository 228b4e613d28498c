/*
 * analyze_test.cpp
 *	  The entry points of analysis over raw statements from the grammar:
 *	  dispatch by statement kind (utility statements come back wrapped and
 *	  untouched), SELECT ... INTO turned into CREATE TABLE AS, the
 *	  parameter set-up of each entry, the hook after analysis, and which
 *	  statements need a snapshot.
 */
#include "parser_test.h"

#include <vector>

#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "parser/analyze.h"
#include "utils/errcodes.h"

namespace
{

using AnalyzeTest = ParserTest;

/* What the hook after analysis saw. */
struct HookSeen
{
	int			calls = 0;
	Query	   *query = nullptr;
	const char *source_text = nullptr;
	bool		has_param_hook = false;
	bool		has_coercion_hook = false;
};
HookSeen	seen;

void
record_hook(ParseState *pstate, Query *query)
{
	seen.calls++;
	seen.query = query;
	seen.source_text = pstate->source_text;
	seen.has_param_hook = pstate->param_reference_hook != nullptr;
	seen.has_coercion_hook = pstate->param_coercion_hook != nullptr;
}

/* Installs record_hook for the test and takes it away again. */
class HookGuard
{
public:
	HookGuard() : saved_(post_parse_analyze_hook)
	{
		seen = HookSeen();
		post_parse_analyze_hook = record_hook;
	}
	~HookGuard() { post_parse_analyze_hook = saved_; }

private:
	post_parse_analyze_hook_type saved_;
};

}								/* namespace */

TEST_F(AnalyzeTest, StatementsThatHoldAQueryReachTheirAnalysis)
{
	/*
	 * Each statement reaches its own analysis: the data-changing ones stop
	 * at their target table (this process has no tables), the wrapping ones
	 * come back as a utility Query around their statement, analysed.
	 */
	const struct
	{
		const char *sql;
		const char *message;	/* null: analysed */
		CmdType		command;	/* of an analysed one */
		NodeTag		utility;	/* its utility statement */
	}			cases[] = {
		{"INSERT INTO t VALUES (1)", "relation \"t\" does not exist", CMD_UNKNOWN, T_Invalid},
		{"UPDATE t SET a = 1", "relation \"t\" does not exist", CMD_UNKNOWN, T_Invalid},
		{"DELETE FROM t", "relation \"t\" does not exist", CMD_UNKNOWN, T_Invalid},
		{"EXPLAIN SELECT 1", nullptr, CMD_UTILITY, T_ExplainQueryStmt},
		{"CREATE TABLE x AS SELECT 1", nullptr, CMD_UTILITY, T_CreateTableAsStmt},
		/* the cursor's query itself, marked with its DECLARE */
		{"DECLARE c CURSOR FOR SELECT 1", nullptr, CMD_SELECT, T_DeclareCursorStmt},
		/* INTO on the leftmost SELECT makes the statement CREATE TABLE AS */
		{"SELECT 1 INTO t", nullptr, CMD_UTILITY, T_CreateTableAsStmt},
		{"SELECT 1 INTO t UNION ALL SELECT 2", nullptr, CMD_UTILITY, T_CreateTableAsStmt},
	};

	for (const auto &c : cases)
	{
		HookGuard	guard;
		Query	   *query = nullptr;
		CaughtError e = catch_error([&] { query = parse_analyze(parse_one(c.sql), c.sql, nullptr, 0); });

		if (c.message != nullptr)
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_TABLE) << c.sql;
			EXPECT_EQ(e.message, c.message) << c.sql;
			/* no Query, so no hook */
			EXPECT_EQ(seen.calls, 0) << c.sql;
			continue;
		}
		ASSERT_FALSE(e.raised) << c.sql << ": " << e.message;
		ASSERT_NE(query, nullptr) << c.sql;
		EXPECT_EQ(query->commandType, c.command) << c.sql;
		ASSERT_NE(query->utilityStmt, nullptr) << c.sql;
		EXPECT_EQ(nodeTag(query->utilityStmt), c.utility) << c.sql;
		EXPECT_EQ(seen.calls, 1) << c.sql;
		EXPECT_EQ(seen.query, query) << c.sql;
	}
}

TEST_F(AnalyzeTest, IntoBecomesCreateTableAs)
{
	/* the leftmost SELECT's INTO moves to the new statement */
	const char *sql = "SELECT 1 INTO t UNION ALL SELECT 2";
	SelectStmt *stmt = (SelectStmt *) parse_one(sql);
	SelectStmt *leftmost = stmt->larg;

	ASSERT_NE(leftmost, nullptr);
	ASSERT_NE(leftmost->intoClause, nullptr);

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = sql;
	Query	   *query = transformTopLevelStmt(pstate, (Node *) stmt);

	ASSERT_EQ(query->commandType, CMD_UTILITY);
	ASSERT_TRUE(IsA(query->utilityStmt, CreateTableAsStmt));
	EXPECT_TRUE(reinterpret_cast<CreateTableAsStmt *>(query->utilityStmt)->from_select_into);
	EXPECT_EQ(leftmost->intoClause, nullptr);

	/* a sub-statement is not a top-level one: its INTO is left for the SELECT analysis */
	SelectStmt *sub = (SelectStmt *) parse_one("SELECT 1 INTO t");

	CaughtError e = catch_error([&] { parse_sub_analyze((Node *) sub, pstate, nullptr, false); });
	EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR);
	EXPECT_EQ(e.message, "SELECT ... INTO is not allowed here");
	EXPECT_EQ(e.cursorpos, 15);
	EXPECT_NE(sub->intoClause, nullptr);
}

TEST_F(AnalyzeTest, IntoOnlyOnTheFirstSelect)
{
	/* only the leftmost SELECT may carry INTO: elsewhere it is refused where it stands */
	const struct
	{
		const char *sql;
		const char *message;
		int			position;
	}			cases[] = {
		{"SELECT 1 UNION SELECT 2 INTO t", "INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT", 30},
		{"SELECT 1 UNION (SELECT 2 INTO t UNION SELECT 3)", "INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT", 31},
	};

	for (const auto &c : cases)
	{
		CaughtError e = catch_error([&] { parse_analyze(parse_one(c.sql), c.sql, nullptr, 0); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_SYNTAX_ERROR) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.cursorpos, c.position) << c.sql;
	}
}

TEST_F(AnalyzeTest, UtilityStatementsComeBackWrapped)
{
	const char *statements[] = {
		"CREATE TABLE t (a int4)",
		"DROP TABLE t",
		"SET search_path = public",
		"CREATE INDEX i ON t (a)",
		"BEGIN",
	};

	for (const char *sql : statements)
	{
		HookGuard	guard;
		Node	   *raw = parse_one(sql);
		Node	   *copy = (Node *) copyObject(raw);
		Query	   *query = parse_analyze(raw, sql, nullptr, 0);

		EXPECT_EQ(query->commandType, CMD_UTILITY) << sql;
		EXPECT_EQ(query->utilityStmt, raw) << sql;
		EXPECT_TRUE(equal(query->utilityStmt, copy)) << sql;
		EXPECT_EQ(query->querySource, QSRC_ORIGINAL) << sql;
		EXPECT_TRUE(query->canSetTag) << sql;
		EXPECT_EQ(query->rtable, NIL) << sql;
		/* the hook ran once, on the finished Query, with the live state */
		EXPECT_EQ(seen.calls, 1) << sql;
		EXPECT_EQ(seen.query, query) << sql;
		EXPECT_EQ(seen.source_text, sql) << sql;
		EXPECT_FALSE(seen.has_param_hook) << sql;
	}
}

TEST_F(AnalyzeTest, EachEntryInstallsItsParameterHooks)
{
	const char *sql = "DROP TABLE t";
	Oid			fixed[] = {type_oid::int4};

	{
		HookGuard	guard;

		parse_analyze(parse_one(sql), sql, fixed, 1);
		EXPECT_TRUE(seen.has_param_hook);
		EXPECT_FALSE(seen.has_coercion_hook);
	}
	{
		/* a count of 0 installs no hook, whatever the array */
		HookGuard	guard;

		parse_analyze(parse_one(sql), sql, fixed, 0);
		EXPECT_FALSE(seen.has_param_hook);
	}
	{
		HookGuard	guard;
		Oid		   *types = nullptr;
		int			count = 0;

		parse_analyze_varparams(parse_one(sql), sql, &types, &count);
		EXPECT_TRUE(seen.has_param_hook);
		EXPECT_TRUE(seen.has_coercion_hook);
		EXPECT_EQ(count, 0);
	}
	{
		/* a sub-statement is analysed without the hook after analysis */
		HookGuard	guard;
		ParseState *parent = make_parsestate(nullptr);

		parent->source_text = sql;
		Query	   *query = parse_sub_analyze(parse_one(sql), parent, nullptr, true);

		EXPECT_EQ(query->commandType, CMD_UTILITY);
		EXPECT_EQ(seen.calls, 0);
	}
}

TEST_F(AnalyzeTest, StatementsThatNeedASnapshot)
{
	const struct
	{
		const char *sql;
		bool		needs;
	}			cases[] = {
		{"SELECT 1", true},
		{"VALUES (1)", true},
		{"SELECT 1 UNION SELECT 2", true},
		{"INSERT INTO t VALUES (1)", true},
		{"UPDATE t SET a = 1", true},
		{"DELETE FROM t", true},
		{"EXPLAIN SELECT 1", true},
		{"CREATE TABLE x AS SELECT 1", true},
		{"DECLARE c CURSOR FOR SELECT 1", true},
		{"CREATE TABLE t (a int4)", false},
		{"SET search_path = public", false},
		{"BEGIN", false},
		{"DROP TABLE t", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(analyze_requires_snapshot(parse_one(c.sql)), c.needs) << c.sql;
}
