/*
 * Tests of the query-processing stages of a simple query: the
 * transaction-control tests on raw statements and analysed utility
 * queries, planning of query lists, duration thresholds, the resource
 * statistics report and the parameters detail line.
 */
#include "vq_analysis_harness.h"

#include <regex>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"

// Declared by hand so that the duration test can move the statement's start into the past instead
// of waiting for time to pass.
extern TimestampTz stmtStartTimestamp;

namespace
{

// Tests here change server globals (log settings, hooks), so the fixture keeps the values it found
// and puts them back. MessageContext, once made, is kept for the tests that follow.
class SimpleQueryStagesTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		/* the session loop makes it at start; what a message builds lives there */
		if (MessageContext == nullptr)
			MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
	}
	void TearDown() override
	{
		// Also cleared here for a test that is left before its own clearing line; reports made
		// during the base class's teardown then no longer reach the recorder.
		emit_log_hook = nullptr;
		log_duration = saved_log_duration_;
		log_min_duration_statement = saved_min_duration_;
		VqAnalysisTest::TearDown();
	}

	/* The one raw statement of sql. */
	static Node *raw(const char *sql)
	{
		List	   *stmts = vq_parse_query(sql);

		// EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. A
		// wrong count is therefore reported and the first statement still returned, so sql must
		// hold at least one statement.
		EXPECT_EQ(list_length(stmts), 1) << sql;
		return static_cast<Node *>(lfirst(list_head(stmts)));
	}

	// These initialisers run when the fixture is constructed, before SetUp and the test body, so
	// they hold the values from before any change.
	bool		saved_log_duration_ = log_duration;
	int			saved_min_duration_ = log_min_duration_statement;
};

/* What the log hook saw: message and detail of each LOG report. */
struct LogLine
{
	std::string message;
	std::string detail;
};

// The hook is a plain function that receives only the report, so the test passes its target vector
// through this pointer. Null means that nothing is recorded.
std::vector<LogLine> *seen_lines = nullptr;

void
record_log_line(ErrorData *edata)
{
	// Other levels are passed over, so the line counts below are of LOG reports alone. A missing
	// message or detail is stored as an empty string, which is why "no detail" is later compared
	// with "".
	if (seen_lines != nullptr && edata->elevel == LOG)
		seen_lines->push_back({edata->message ? edata->message : "", edata->detail ? edata->detail : ""});
}

}								/* namespace */

TEST_F(SimpleQueryStagesTest, TransactionControlStatementsRawAndAnalysed)
{
	struct Case
	{
		const char *sql;
		// Not the same as closing the session's block: it is true for ROLLBACK TO SAVEPOINT, which
		// leaves the block open, and false for COMMIT PREPARED, which finishes a transaction
		// prepared earlier.
		bool		ends_block;
		bool		control;
	} cases[] = {
		{"BEGIN", false, true},
		{"START TRANSACTION READ ONLY", false, true},
		{"COMMIT", true, true},
		{"END", true, true},
		{"ROLLBACK", true, true},
		{"ABORT", true, true},
		{"SAVEPOINT s", false, true},
		{"RELEASE SAVEPOINT s", false, true},
		{"ROLLBACK TO SAVEPOINT s", true, true},
		{"PREPARE TRANSACTION 'g'", true, true},
		{"COMMIT PREPARED 'g'", false, true},
		{"ROLLBACK PREPARED 'g'", false, true},
		{"SELECT 1", false, false},
		{"SET search_path = public", false, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		Node	   *stmt = raw(c.sql);
		List	   *one = lappend(NIL, stmt);

		EXPECT_EQ(ends_transaction_block(stmt), c.ends_block);
		EXPECT_EQ(list_ends_transaction_block(one), c.ends_block);
		EXPECT_EQ(list_is_transaction_control(one), c.control);

		/* the same answers for the statement's analysed and rewritten queries */
		List	   *queries = vq_analyze_and_rewrite(stmt, c.sql, nullptr, 0);

		// Must hold before the list tests mean anything, because they answer false for a list of
		// any other length tried here.
		ASSERT_EQ(list_length(queries), 1);
		EXPECT_EQ(list_ends_transaction_block(queries), c.ends_block);
		EXPECT_EQ(list_is_transaction_control(queries), c.control);

		/* a list of two is never one transaction-control statement */
		List	   *two = lappend(lappend(NIL, stmt), stmt);

		EXPECT_FALSE(list_ends_transaction_block(two));
		EXPECT_FALSE(list_is_transaction_control(two));
	}
	// An empty list, as an empty query text gives, is neither kind.
	EXPECT_FALSE(list_is_transaction_control(NIL));
	EXPECT_FALSE(list_ends_transaction_block(NIL));
}

TEST_F(SimpleQueryStagesTest, PlanningPassesUtilityStatementsThrough)
{
	const char *sql = "SELECT 1 AS one";
	Node	   *select = raw(sql);
	List	   *queries = vq_analyze_and_rewrite(select, sql, nullptr, 0);
	Node	   *show = raw("SHOW work_mem");
	List	   *utility = vq_analyze_and_rewrite(show, "SHOW work_mem", nullptr, 0);

	ASSERT_EQ(list_length(queries), 1);
	ASSERT_EQ(list_length(utility), 1);

	Query	   *utility_query = static_cast<Query *>(lfirst(list_head(utility)));

	// Planning a single utility query gives null; the list version below puts the bare utility
	// statement in its place, so its result keeps one entry per query, in order.
	EXPECT_EQ(vq_plan_query(utility_query, 0, nullptr), nullptr);

	List	   *both = lappend(lappend(NIL, lfirst(list_head(queries))), utility_query);
	List	   *stmts = vq_plan_queries(both, CURSOR_OPTION_SCROLL, nullptr);

	ASSERT_EQ(list_length(stmts), 2);

	Node	   *first = static_cast<Node *>(list_nth(stmts, 0));
	Node	   *second = static_cast<Node *>(list_nth(stmts, 1));

	// The node tag is checked first because the cast on the next line checks nothing.
	ASSERT_TRUE(IsA(first, PlannedStmt));
	EXPECT_EQ(reinterpret_cast<PlannedStmt *>(first)->commandType, CMD_SELECT);
	// Pointer equality: the list holds the query's own utility node, not a copy of it.
	EXPECT_EQ(second, utility_query->utilityStmt);
}

namespace
{

/* Hooks that change nothing: only whether one is installed matters. */
void
idle_analyze_hook(ParseState *, Query *)
{
}

// Forwards to the standard planner, so planning would still work if it were called. While it is
// installed below, the test only parses and asks about the snapshot.
PlannedStmt *
passing_planner_hook(Query *parse, int cursorOptions, ParamList *boundParams)
{
	return standard_planner(parse, cursorOptions, boundParams);
}

}								/* namespace */

TEST_F(SimpleQueryStagesTest, OnlyLiteralSelectsAndRowsAreAnalysedWithoutSnapshot)
{
	struct Case
	{
		const char *sql;
		// False for a bare select list of plain literals, for a single VALUES row of them, and for
		// SHOW. One more clause, a second row, an operator, a cast or a parameter makes it true:
		// VALUES (1) is false, VALUES (1), (2) is true.
		bool		needs_snapshot;
	} cases[] = {
		{"SELECT 1", false},
		{"SELECT 1 AS one, 'a', NULL, 1.5, B'101', X'1F'", false},
		{"SELECT 1 FROM vq_class", true},
		{"SELECT 1 WHERE true", true},
		{"SELECT 1 UNION SELECT 2", true},
		{"SELECT DISTINCT 1", true},
		{"SELECT 1 INTO new_table", true},
		{"SELECT 1 GROUP BY 1", true},
		{"SELECT 1 HAVING true", true},
		{"SELECT 1 ORDER BY 1", true},
		{"SELECT 1 LIMIT 1", true},
		{"SELECT 1 OFFSET 1", true},
		{"SELECT 1 FOR UPDATE", true},
		{"WITH w AS (SELECT 1) SELECT 1", true},
		{"VALUES (1)", false},
		{"VALUES (1, 'a', NULL, 3.5, B'101')", false},
		{"VALUES (1), (2)", true},
		{"VALUES (1), (2.5)", true},
		{"VALUES (1 + 1)", true},
		{"VALUES (now())", true},
		{"VALUES ((SELECT 1))", true},
		{"VALUES (1), ('1'::int)", true},
		{"VALUES (DEFAULT)", true},
		{"VALUES (1) ORDER BY 1", true},
		{"VALUES (1) LIMIT 1", true},
		{"VALUES (1) UNION VALUES (2)", true},
		{"WITH w AS (SELECT 1) VALUES (1)", true},
		{"SELECT now()", true},
		{"SELECT 1 + 1", true},
		{"SELECT '1'::int", true},
		{"SELECT $1", true},
		{"SELECT (SELECT 1)", true},
		{"INSERT INTO t VALUES (1)", true},
		{"SHOW work_mem", false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(vq_analysis_needs_snapshot(raw(c.sql)), c.needs_snapshot);
	}

	/* What is analysed without a snapshot is analysed and planned without one. */
	ASSERT_FALSE(ActiveSnapshotSet());
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.sql);
		Node	   *stmt = raw(c.sql);

		// SHOW needs no snapshot either, but it would come out of planning as its utility
		// statement and fail the PlannedStmt check below.
		if (c.needs_snapshot || !IsA(stmt, SelectStmt))
			continue;

		List	   *stmts = vq_plan_queries(vq_analyze_and_rewrite(stmt, c.sql, nullptr, 0), 0, nullptr);

		ASSERT_EQ(list_length(stmts), 1);
		EXPECT_TRUE(IsA(lfirst(list_head(stmts)), PlannedStmt));
	}

	/* A hook of analysis or planning could run anything: then every SELECT takes one. */
	for (const char *sql : {"SELECT 1", "VALUES (1)"})
	{
		SCOPED_TRACE(sql);
		// The hooks are installed one at a time, so each is shown to be enough alone. The last
		// check, with both removed, shows that the answer follows the hooks as they are now and is
		// not remembered.
		post_parse_analyze_hook = idle_analyze_hook;
		EXPECT_TRUE(vq_analysis_needs_snapshot(raw(sql)));
		post_parse_analyze_hook = nullptr;
		planner_hook = passing_planner_hook;
		EXPECT_TRUE(vq_analysis_needs_snapshot(raw(sql)));
		planner_hook = nullptr;
		EXPECT_FALSE(vq_analysis_needs_snapshot(raw(sql)));
	}
}

TEST_F(SimpleQueryStagesTest, DurationThresholds)
{
	struct Case
	{
		int			elapsed_ms;		/* statement start this far in the past */
		bool		every;			/* log_duration */
		int			min_ms;			/* log_min_duration_statement */
		bool		was_logged;
		// 0: log nothing; 1: the duration alone; 2: the duration with the statement. With a
		// minimum of 0 a 1500 ms statement gives 2, but 1 if its text was already logged. Below a
		// minimum of 60000 it gives 0, or 1 when log_duration is on.
		int			result;
	} cases[] = {
		{1500, false, -1, false, 0},
		{1500, true, -1, false, 1},
		{1500, true, -1, true, 1},
		{1500, false, 0, false, 2},
		{1500, false, 0, true, 1},
		{1500, false, 1500, false, 2},	/* the total milliseconds reach it */
		{1500, false, 1000, false, 2},	/* whole seconds above it */
		{1500, false, 60000, false, 0},
		{1500, true, 60000, false, 1},
		{1500, true, 60000, true, 1},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.elapsed_ms) + " every=" + std::to_string(c.every) + " min=" +
					 std::to_string(c.min_ms) + " logged=" + std::to_string(c.was_logged));
		log_duration = c.every;
		log_min_duration_statement = c.min_ms;
		// Timestamps count microseconds: 1500 ms becomes 1500000. The start is set anew for each
		// case, so time spent on earlier cases does not add to the elapsed time.
		stmtStartTimestamp = GetCurrentTimestamp() - static_cast<TimestampTz>(c.elapsed_ms) * 1000;

		// The marker text shows whether the buffer was written: a result of 0 must leave it alone.
		char		msec_str[VQ_DURATION_TEXT_SIZE] = "untouched";

		EXPECT_EQ(check_log_duration(msec_str, c.was_logged), c.result);
		if (c.result == 0)
			EXPECT_STREQ(msec_str, "untouched");
		else
		{
			/* milliseconds with three decimals, from the elapsed time up to a minute more */
			const std::string text = msec_str;

			EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+\\.[0-9]{3}"))) << text;
			const double ms = std::stod(text);

			EXPECT_GE(ms, c.elapsed_ms);
			// The upper bound is loose because the clock keeps running between setting the start
			// and the check; a slow machine must not fail the test.
			EXPECT_LT(ms, c.elapsed_ms + 60000);
		}
	}
}

TEST_F(SimpleQueryStagesTest, UsageReportHasTheTitleAndThreeLines)
{
	std::vector<LogLine> lines;

	seen_lines = &lines;
	emit_log_hook = record_log_line;
	// Takes the starting point from which ShowUsage works out the elapsed and processor times.
	ResetUsage();
	ShowUsage("PLANNER STATISTICS");
	// Detached before the assertions, since a failed ASSERT returns at once and would leave the
	// hook pointing at a vector that is gone.
	emit_log_hook = nullptr;
	seen_lines = nullptr;

	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].message, "PLANNER STATISTICS");
	// The whole detail must match, so an extra line or a trailing newline fails too.
	EXPECT_TRUE(std::regex_match(lines[0].detail,
								 std::regex("! system usage stats:\n"
											"!\t[0-9]+\\.[0-9]{6} elapsed [0-9]+\\.[0-9]{6} user [0-9]+\\.[0-9]{6} system sec\n"
											"!\t\\[[0-9]+\\.[0-9]{6} user [0-9]+\\.[0-9]{6} sys total\\]")))
		<< lines[0].detail;
}

TEST_F(SimpleQueryStagesTest, ParametersDetailQuotesValues)
{
	struct Case
	{
		std::vector<ParamListEntry> params;
		const char *detail;		/* null: no detail line */
	};

	const Datum obrien = PointerGetDatum(cstring_to_text("O'Brien"));
	// Quotes inside a value are doubled, and numbers are quoted like text. The third parameter of
	// the second case holds 7 and is not marked null, yet prints as NULL because it has no type.
	const Case	cases[] = {
		{{{obrien, false, PARAM_FLAG_CONST, type_oid::text}}, "parameters: $1 = 'O''Brien'"},
		{{{Int32GetDatum(42), false, PARAM_FLAG_CONST, type_oid::int4},
		  {0, true, PARAM_FLAG_CONST, type_oid::int4},
		  {Int32GetDatum(7), false, PARAM_FLAG_CONST, InvalidOid}},
		 "parameters: $1 = '42', $2 = NULL, $3 = NULL"},
		{{}, nullptr},
	};

	{
		std::vector<LogLine> lines;

		seen_lines = &lines;
		emit_log_hook = record_log_line;
		// A null list is accepted and adds no detail, just like the list of zero parameters in the
		// table.
		ereport(LOG, (errmsg("bind"), add_parameters_detail(nullptr)));
		emit_log_hook = nullptr;
		seen_lines = nullptr;
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].detail, "");
	}

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.detail ? c.detail : "(none)");
		// The entries follow the header in the same allocation. One spare entry is added, so three
		// parameters get room for four and an empty list still has one; palloc0 zeroes the fields
		// not set below.
		ParamList  *params = static_cast<ParamList *>(
			palloc0(offsetof(ParamList, params) + sizeof(ParamListEntry) * (c.params.size() + 1)));

		params->param_count = static_cast<int32>(c.params.size());
		for (size_t i = 0; i < c.params.size(); i++)
			params->params[i] = c.params[i];

		std::vector<LogLine> lines;

		seen_lines = &lines;
		emit_log_hook = record_log_line;
		ereport(LOG, (errmsg("bind"), add_parameters_detail(params)));
		emit_log_hook = nullptr;
		seen_lines = nullptr;

		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].detail, c.detail ? c.detail : "");
	}
}
