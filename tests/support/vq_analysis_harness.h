/*
 * vq_analysis_harness.h
 *	  SQL in, analysed tree or error report out: the fixture through which
 *	  the analyser's tests are written as case tables.
 *
 * The fixture is a session of a copy of the run's cluster under a UTF8
 * database, inside one transaction from SetUp to TearDown (the tables a
 * test makes stay visible to its cases); each case runs in a
 * subtransaction of its own, rolled back when it fails.
 *
 * analyze() takes one simple SELECT and runs it through parse_analyze
 * (parse_analyze_varparams for deduced parameter types).  The result is
 * the node text of the Query's target list, and "WHERE " with the node
 * text of its condition on a second line when there is one, every
 * location removed; or the report of the error:
 *
 *	 ERROR <SQLSTATE>: <message>
 *	 DETAIL: <detail>		(when there is one)
 *	 HINT: <hint>			(when there is one)
 *	 POSITION: <n>			(when there is one)
 *
 * analyze_statement() takes any one statement and runs it through
 * parse_analyze, the whole statement analysis; the result is the node text
 * of the Query without locations, or the error report as above.
 *
 * rewrite_statement() takes one statement through parse_analyze, gives the
 * analysed Query the query id 4242 and runs it through QueryRewrite; the
 * result is one line per rewritten query,
 *
 *	 <command> source=<querySource> tag=<canSetTag 0/1> id=<queryId>
 *
 * (command SELECT, UPDATE, INSERT, DELETE, UTILITY, NOTHING), "(none)" for
 * an empty list, or the error report; a show function given instead makes
 * the result from the rewritten list itself.
 *
 * plan_statement() goes one step further: the one query QueryRewrite
 * returns goes through planner with the cursor options given; the result
 * is the node text of the PlannedStmt without locations (costs as the
 * node writer prints them, two decimals), or the error report; a show
 * function given instead makes the result from the PlannedStmt.
 *
 * execute_statement() runs the planned statement through ExecutorStart,
 * ExecutorRun (forward, all rows), ExecutorFinish and ExecutorEnd.  By
 * default the rows go to a recording receiver and the result is the row
 * descriptor on the first line, "name:type" per column, then one line
 * per row, columns as their output text, NULL for a null; columns are
 * separated by " | ".  A query that sends no rows gives
 * "(processed N)" with the processed-row count instead.  A receiver given
 * instead takes the rows (the result is then empty).  With
 * XFLAG_EXPLAIN_ONLY among the start flags the statement goes from start
 * straight to end.  Errors give the report as above.
 */
#ifndef VQ_ANALYSIS_HARNESS_H
#define VQ_ANALYSIS_HARNESS_H

#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

struct DestReceiver;
struct PlannedStmt;

#include <functional>
#include <string>
#include <vector>

/* One case of a table: the SQL and the analysed text or error report expected. */
struct VqAnalysisCase
{
	const char *sql;
	std::string expected;
};

class VqAnalysisTest : public VqClusterSessionTest
{
protected:
	void SetUp() override;
	void TearDown() override;

	/* The analysed text of one SELECT, or its error report. */
	std::string analyze(const char *sql);

	/* Each case's analyze() against its expected text, reported by its SQL. */
	void		expect_cases(const std::vector<VqAnalysisCase> &cases);

	/* The Query text of one statement through parse_analyze, or its error report. */
	std::string analyze_statement(const char *sql);

	/* Each case's analyze_statement() against its expected text. */
	void		expect_statement_cases(const std::vector<VqAnalysisCase> &cases);

	/* The rewritten query list of one statement (see above), or its error report. */
	std::string rewrite_statement(const char *sql,
								  const std::function<std::string(List *)> &show = nullptr);

	/* The PlannedStmt of one statement (see above), or its error report. */
	std::string plan_statement(const char *sql,
							   const std::function<std::string(PlannedStmt *)> &show = nullptr,
							   int cursorOptions = 0);

	/* Each case's plan_statement() against its expected text. */
	void		expect_plan_cases(const std::vector<VqAnalysisCase> &cases);

	/*
	 * The rows of one statement run by the executor (see above), or its
	 * error report; eflags go to ExecutorStart.
	 */
	std::string execute_statement(const char *sql, DestReceiver *dest = nullptr, int eflags = 0);

	/* Each case's execute_statement() against its expected text. */
	void		expect_execute_cases(const std::vector<VqAnalysisCase> &cases);

	/* The same with fixed parameter types ($n has types[n - 1]; 0: no such parameter). */
	std::string analyze_fixed(const char *sql, const std::vector<Oid> &types);

	/*
	 * The same with deduced parameter types, starting from *types (often
	 * empty): afterwards *types holds the deduced array, also when the case
	 * failed.  The final check of the deduced types runs over a query that
	 * holds the target list and the condition.
	 */
	std::string analyze_deduced(const char *sql, std::vector<Oid> *types);

	/* A new table of the test (its OID); schema 0 is public. */
	Oid			make_table(const char *name, const std::vector<VqTestColumn> &columns,
						   Oid schema = InvalidOid);
	/* A new schema of the test, owned by the session's user. */
	Oid			make_schema(const char *name);
	/* Drops column attnum of table as ALTER TABLE ... DROP COLUMN leaves it. */
	void		drop_column(Oid table, int16 attnum);
	/* The row type of a table, for columns of a composite type. */
	Oid			row_type(Oid table);

	/*
	 * The tables most cases use: t2(a int4, b text) in public; schema s2
	 * with its own t2(c int4, d int4); td(a int4, gone int4, c text) with
	 * gone dropped; tr(id int4, r t2), r of t2's row type.
	 */
	void		make_case_tables();

private:
	std::string run(const char *sql, int mode, std::vector<Oid> *types,
					const std::function<std::string(List *)> *show = nullptr);

	int			cursor_options_ = 0;
	const std::function<std::string(PlannedStmt *)> *plan_show_ = nullptr;
	DestReceiver *execute_dest_ = nullptr;
	int			execute_flags_ = 0;

	int			saved_encoding_ = 0;
	Oid			next_relid_ = 45000;
};

/* An error as the harness shows it: "ERROR <SQLSTATE>: message", then DETAIL, HINT and POSITION lines. */
std::string vq_analysis_report_text(const CaughtError &e);

/* The summary lines of a rewritten query list, as rewrite_statement() shows them. */
std::string vq_rewritten_list_text(List *queries);

/* The node text of a tree with every " :location N" removed. */
std::string vq_node_text_without_locations(const void *node);

/* The label the node writer gives a node ("SEQSCAN", "LIMIT", ...). */
std::string vq_node_label(const void *node);

#endif							/* VQ_ANALYSIS_HARNESS_H */
