/*
 * prepare_test.cpp
 *	  The session's table of prepared statements on a session of the test
 *	  cluster: entering, finding and dropping entries, their 63-byte keys,
 *	  the copies of result row type and target list, and what the logs
 *	  take from an entry (EXECUTE's log level, the "prepare:" detail).
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "access/xact.h"
#include "commands/prepare.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/plancache.h"

namespace
{

// Builds plan sources from SQL text and passes them through the store, fetch and drop calls of the
// prepared statement table, then checks what each call leaves behind. The helper returns a source
// that is complete but unsaved; storing it under a name is what saves it. The last two tests start
// from an EXECUTE parse tree instead, and check that logging finds the stored entry by the name in
// that tree.
class PreparedStatementTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal failure in the base SetUp only returns from that function, so it has to be
		// tested here before tables are made on a session that may not exist.
		if (HasFatalFailure())
			return;
		make_case_tables();
	}

	void TearDown() override
	{
		// Entries belong to the session's state, not to a transaction. Left behind, a name such as
		// "sel", which two tests store, would raise the duplicate error in the second.
		DropAllPreparedStatements();
		VqAnalysisTest::TearDown();
	}

	/* A complete plan source of one statement, not saved yet. */
	static CachedPlanSource *source(const char *sql)
	{
		Node	   *raw = static_cast<Node *>(list_nth(vq_parse_query(sql), 0));
		// The source is created before analysis because it takes its own copy of the raw tree,
		// which analysis may modify.
		CachedPlanSource *s = CreateCachedPlan(raw, sql, CreateCommandTag(raw));

		// No parameter types and no parser hook are given, so the SQL text cannot use $1. The
		// final true fixes the result row type: replanning may not change it.
		CompleteCachedPlan(s, vq_analyze_and_rewrite(raw, sql, nullptr, 0), nullptr, nullptr, 0, nullptr, nullptr,
						   0, true);
		return s;
	}

	static Node *raw_statement(const char *sql)
	{
		return static_cast<Node *>(list_nth(vq_parse_query(sql), 0));
	}
};

TEST_F(PreparedStatementTest, EntriesAreStoredFoundAndDropped)
{
	// Sets the statement start time, which the stored entry must carry as its prepare_time.
	SetCurrentStatementStartTimestamp();
	CachedPlanSource *s = source("SELECT a FROM t2");

	StorePreparedStatement("p", s, false);

	PreparedStatement *entry = FetchPreparedStatement("p", true);

	ASSERT_NE(entry, nullptr);
	// The same pointer comes back: the table keeps the source it was given, not a copy.
	EXPECT_EQ(entry->plansource, s);
	EXPECT_TRUE(s->is_saved);
	EXPECT_FALSE(entry->from_sql);
	EXPECT_EQ(entry->prepare_time, GetCurrentStatementStartTimestamp());

	// The refused store must leave the first entry in place, which the fetch below confirms by its
	// plan source.
	const CaughtError again = catch_error([] { StorePreparedStatement("p", source("SELECT 1"), true); });

	EXPECT_EQ(vq_analysis_report_text(again), "ERROR 42P05: prepared statement \"p\" already exists");
	EXPECT_EQ(FetchPreparedStatement("p", false)->plansource, s);

	EXPECT_EQ(FetchPreparedStatement("nope", false), nullptr);
	EXPECT_EQ(vq_analysis_report_text(catch_error([] { (void) FetchPreparedStatement("nope", true); })),
			  "ERROR 26000: prepared statement \"nope\" does not exist");
	EXPECT_FALSE(catch_error([] { DropPreparedStatement("nope", false); }).raised);
	EXPECT_EQ(vq_analysis_report_text(catch_error([] { DropPreparedStatement("nope", true); })),
			  "ERROR 26000: prepared statement \"nope\" does not exist");

	DropPreparedStatement("p", true);
	EXPECT_EQ(FetchPreparedStatement("p", false), nullptr);
}

TEST_F(PreparedStatementTest, NamesAreKeyedByTheirFirst63Bytes)
{
	const std::string long_name(70, 'n');

	StorePreparedStatement(long_name.c_str(), source("SELECT 1"), true);
	// The 70-byte name was cut to 63 bytes when stored, so the 63-byte name finds it. The 62-byte
	// one does not: a lookup matches the whole key, not a prefix.
	EXPECT_NE(FetchPreparedStatement(long_name.substr(0, 63).c_str(), false), nullptr);
	EXPECT_EQ(FetchPreparedStatement(long_name.substr(0, 62).c_str(), false), nullptr);
}

TEST_F(PreparedStatementTest, DropAllEmptiesTheTable)
{
	StorePreparedStatement("one", source("SELECT 1"), true);
	StorePreparedStatement("two", source("SELECT 2"), false);
	DropAllPreparedStatements();
	EXPECT_EQ(FetchPreparedStatement("one", false), nullptr);
	EXPECT_EQ(FetchPreparedStatement("two", false), nullptr);
	/* The names are free again. */
	StorePreparedStatement("one", source("SELECT 3"), true);
	EXPECT_NE(FetchPreparedStatement("one", false), nullptr);
}

TEST_F(PreparedStatementTest, ResultRowTypeAndTargetListAreCopies)
{
	StorePreparedStatement("rows", source("SELECT a, b FROM t2"), false);
	// SET returns no rows, so this entry has neither a row type nor a target list to copy.
	StorePreparedStatement("none", source("SET work_mem = 100"), false);

	PreparedStatement *rows = FetchPreparedStatement("rows", true);
	TupleDesc	desc = FetchPreparedStatementResultDesc(rows);

	ASSERT_NE(desc, nullptr);
	EXPECT_NE(desc, rows->plansource->resultDesc);
	EXPECT_EQ(desc->natts, 2);
	EXPECT_EQ(list_length(FetchPreparedStatementTargetList(rows)), 2);

	PreparedStatement *none = FetchPreparedStatement("none", true);

	EXPECT_EQ(FetchPreparedStatementResultDesc(none), nullptr);
	EXPECT_EQ(FetchPreparedStatementTargetList(none), NIL);
}

TEST_F(PreparedStatementTest, ExecuteIsLoggedAsTheStatementItRuns)
{
	StorePreparedStatement("ins", source("INSERT INTO t2 VALUES (1, 'x')"), true);
	StorePreparedStatement("sel", source("SELECT a FROM t2"), true);

	const struct
	{
		const char *sql;
		int			level;
	}			cases[] = {
		{"EXECUTE ins", STATEMENT_LOG_MOD},
		{"EXECUTE sel", STATEMENT_LOG_ALL},
		{"EXECUTE missing", STATEMENT_LOG_ALL},
	};

	// The level is that of the stored statement, so EXECUTE of an INSERT logs as a modification.
	// An unknown name raises no error here and falls back to STATEMENT_LOG_ALL.
	for (const auto &c : cases)
		EXPECT_EQ(GetCommandLogLevel(raw_statement(c.sql)), c.level) << c.sql;
}

TEST_F(PreparedStatementTest, TheLoggedTextOfAnExecuteNamesThePreparedText)
{
	StorePreparedStatement("sel", source("SELECT a FROM t2"), true);

	const struct
	{
		const char *sql;
		const char *detail;
	}			cases[] = {
		{"EXECUTE sel", "prepare: SELECT a FROM t2"},
		{"SELECT 1; EXECUTE missing; EXECUTE sel", "prepare: SELECT a FROM t2"},
		{"EXECUTE missing", ""},
		{"SELECT 1", ""},
	};

	for (const auto &c : cases)
	{
		List	   *raw = vq_parse_query(c.sql);
		// The detail function works only on an error being built, so one is raised just to read
		// its detail. In the second case the search passes over SELECT 1 and the unknown name and
		// takes its text from the third statement.
		const CaughtError e = catch_error([raw] {
			ereport(ERROR, (errmsg("logged"), add_prepared_statement_detail(raw)));
		});

		EXPECT_EQ(e.detail, c.detail) << c.sql;
	}
}

}							/* namespace */
