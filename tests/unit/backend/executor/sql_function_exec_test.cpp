/*
 * sql_function_exec_test.cpp
 *	  Running SQL-language functions: values, rows and sets from a body's
 *	  last statement, arguments as parameters, the final SELECT of a
 *	  function that returns one value stopped at its first row, sets read
 *	  row by row or as a store, the statements a body may not run, the
 *	  error context lines, and the cache of a lookup record rebuilt after
 *	  the (sub)transaction that built it, or a call that failed, is gone.
 */
#include "vq_analysis_harness.h"
#include "vq_test_sql_function.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "executor/functions.h"
#include "executor/setresult.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "utils/snapmgr.h"
#include "utils/tuplestore.h"

namespace
{

class SqlFunctionExecTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		tf_ = make_table("tf", {{"a", type_oid::int4}, {"b", type_oid::text}});
		ASSERT_EQ(execute_statement("INSERT INTO tf VALUES (1, 'one'), (2, 'two'), (3, 'three')"), "(processed 3)");
		CommandCounterIncrement();
		/* as a portal runs its statements: with the transaction snapshot active */
		PushActiveSnapshot(GetTransactionSnapshot());
	}

	void TearDown() override
	{
		if (ActiveSnapshotSet())
			PopActiveSnapshot();
		VqAnalysisTest::TearDown();
	}

	Oid			create(VqTestSqlFunction f) { return vq_test_create_sql_function(f); }

	/* Rows of a query, with the active snapshot's command id brought up to date first. */
	std::string run(const char *sql)
	{
		UpdateActiveSnapshotCommandId();
		return execute_statement(sql);
	}

	/*
	 * One call through the lookup record *flinfo (kept by the caller so
	 * that its cache lives on between calls): in a subtransaction of its
	 * own, rolled back when the call fails, or in the test's transaction.
	 */
	CaughtError call(FunctionLookupInfo *flinfo, std::vector<Datum> args, Datum *result, bool *isnull,
					 Node *resultinfo = nullptr, bool in_subtransaction = true)
	{
		if (in_subtransaction)
			vq_test_begin_subtransaction();
		CaughtError e = catch_error([&] {
			FunctionCallFrame frame;

			InitFunctionCallFrame(&frame, flinfo, static_cast<int>(args.size()), InvalidOid, nullptr, resultinfo);
			for (size_t i = 0; i < args.size(); i++)
			{
				frame.arg[i] = args[i];
				frame.argnull[i] = false;
			}
			*result = FunctionCallInvoke(&frame);
			*isnull = frame.isnull;
		});

		if (in_subtransaction)
			vq_test_end_subtransaction(!e.raised);
		return e;
	}

	Oid			tf_ = InvalidOid;
};

TEST_F(SqlFunctionExecTest, ValuesOfOneCall)
{
	const Oid	i4 = type_oid::int4;

	create({.name = "empty_void", .rettype = type_oid::void_, .body = ""});
	create({.name = "empty_int", .body = ""});
	create({.name = "add", .args = {i4, i4}, .body = "SELECT $1 + $2"});
	create({.name = "add_named", .args = {i4, i4}, .body = "SELECT a + b", .names = {"a", "b"}});
	/* tf's column a wins over the argument a; qualified by the function's name it is the argument */
	create({.name = "col_wins", .args = {i4}, .body = "SELECT a FROM tf WHERE b = 'two'", .volatility = 's',
			.names = {"a"}});
	create({.name = "arg_qualified", .args = {i4}, .body = "SELECT arg_qualified.a FROM tf WHERE b = 'two'",
			.volatility = 's', .names = {"a"}});
	/* the first row only: computing the third would divide by zero */
	create({.name = "first_row", .body = "SELECT 10 / (3 - a) FROM tf", .volatility = 's'});
	create({.name = "no_row", .body = "SELECT a FROM tf WHERE a > 100", .volatility = 's'});
	create({.name = "lax", .args = {i4}, .body = "SELECT coalesce($1, -1)", .strict = false});
	create({.name = "first_of", .args = {type_oid::anyarray}, .rettype = type_oid::anyelement,
			.body = "SELECT $1[1]"});
	create({.name = "name_of", .args = {i4}, .rettype = type_oid::text, .body = "SELECT b FROM tf WHERE a = $1",
			.volatility = 's'});
	/* the whole row of the final statement, as tf's row type */
	create({.name = "row_of", .args = {i4}, .rettype = row_type(tf_), .body = "SELECT a, b FROM tf WHERE a = $1",
			.volatility = 's'});
	/* every statement runs; the value is the last one's */
	create({.name = "sees_insert", .args = {i4}, .body = "INSERT INTO tf VALUES ($1, 'new'); "
			"SELECT a + 1 FROM tf WHERE a = $1", .volatility = 'v'});
	create({.name = "insert_returning", .args = {i4}, .body = "INSERT INTO tf VALUES ($1, 'ret') RETURNING a * 2",
			.volatility = 'v'});

	expect_execute_cases({
		{"SELECT empty_void()", "empty_void:void\nNULL"},
		{"SELECT empty_int()",
		 "ERROR 42P13: return type mismatch in function declared to return integer\n"
		 "DETAIL: Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING."},
		{"SELECT add(2, 3), add_named(4, 5)", "add:integer | add_named:integer\n5 | 9"},
		{"SELECT col_wins(7), arg_qualified(7)", "col_wins:integer | arg_qualified:integer\n2 | 7"},
		{"SELECT first_row()", "first_row:integer\n5"},
		{"SELECT no_row() IS NULL", "?column?:boolean\nt"},
		{"SELECT lax(NULL), lax(4)", "lax:integer | lax:integer\n-1 | 4"},
		{"SELECT first_of(ARRAY[7, 8]), first_of(ARRAY['x', 'y'])", "first_of:integer | first_of:text\n7 | x"},
		/* one call per row of the calling query, with its own argument each time */
		{"SELECT a, name_of(4 - a) FROM tf ORDER BY a", "a:integer | name_of:text\n1 | three\n2 | two\n3 | one"},
		{"SELECT (row_of(2)).b, row_of(3)", "b:text | row_of:tf\ntwo | (3,three)"},
		{"SELECT sees_insert(10), sees_insert(11)",
		 "sees_insert:integer | sees_insert:integer\n11 | 12"},
		{"SELECT insert_returning(21)", "insert_returning:integer\n42"},
	});
}

TEST_F(SqlFunctionExecTest, SetsRowByRowOrAsAStore)
{
	const Oid	i4 = type_oid::int4;

	create({.name = "below", .args = {i4}, .body = "SELECT a FROM tf WHERE a < $1 ORDER BY a", .volatility = 's',
			.retset = true});
	create({.name = "rows_below", .args = {i4}, .rettype = row_type(tf_),
			.body = "SELECT a, b FROM tf WHERE a < $1 ORDER BY a", .volatility = 's', .retset = true});
	create({.name = "records", .rettype = type_oid::record, .body = "SELECT a, b FROM tf ORDER BY a DESC",
			.volatility = 's', .retset = true});
	create({.name = "bump", .args = {i4}, .body = "UPDATE tf SET a = a + $1 WHERE b = 'one' RETURNING a",
			.volatility = 'v', .retset = true});
	/* volatile, read row by row: each row read under the snapshot its statement started with */
	create({.name = "names_after_insert", .args = {i4}, .rettype = type_oid::text,
			.body = "INSERT INTO tf VALUES ($1, 'added'); SELECT b FROM tf WHERE a >= $1 - 1 ORDER BY a",
			.volatility = 'v', .retset = true});

	expect_execute_cases({
		/* in the target list: one row per call */
		{"SELECT below(4)", "below:integer\n1\n2\n3"},
		{"SELECT below(1)", "below:integer"},
		{"SELECT below(3) LIMIT 1", "below:integer\n1"},
		/* in FROM: a store */
		{"SELECT * FROM below(3)", "below:integer\n1\n2"},
		{"SELECT x.b FROM rows_below(3) x", "b:text\none\ntwo"},
		{"SELECT * FROM records() AS r(x int4, y text)", "x:integer | y:text\n3 | three\n2 | two\n1 | one"},
		{"SELECT * FROM bump(10)", "bump:integer\n11"},
		{"SELECT names_after_insert(3)", "names_after_insert:text\ntwo\nthree\nadded\none"},
		/* a whole row returned as one value of a set: row by row even in FROM */
		{"SELECT (rows_below(3)).a", "a:integer\n1\n2"},
	});
}

TEST_F(SqlFunctionExecTest, StatementsABodyMayNotRun)
{
	const Oid	i4 = type_oid::int4;

	create({.name = "stable_update", .rettype = type_oid::void_, .body = "UPDATE tf SET a = a WHERE false",
			.volatility = 's'});
	create({.name = "immutable_insert", .args = {i4}, .body = "INSERT INTO tf VALUES ($1, 'x') RETURNING a"});
	create({.name = "commits", .rettype = type_oid::void_, .body = "COMMIT", .volatility = 'v'});

	expect_execute_cases({
		{"SELECT stable_update()", "ERROR 0A000: UPDATE is not allowed in a non-volatile function"},
		{"SELECT immutable_insert(5)", "ERROR 0A000: INSERT is not allowed in a non-volatile function"},
		{"SELECT commits()", "ERROR 0A000: COMMIT is not allowed in a SQL function"},
	});
	/* nothing was changed */
	EXPECT_EQ(run("SELECT a FROM tf WHERE b = 'x'"), "a:integer");
}

TEST_F(SqlFunctionExecTest, ASetWhereOneValueIsExpected)
{
	const Oid	fn = create({.name = "some_rows", .body = "SELECT a FROM tf", .volatility = 's', .retset = true});
	FunctionLookupInfo flinfo;
	Datum		result = 0;
	bool		isnull = false;

	fmgr_info(fn, &flinfo);

	/* without result information, or with one that takes only value per call */
	SetResultInfo per_call{};

	per_call.type = T_SetResultInfo;
	per_call.allowed_modes = SETRET_VALUE_PER_CALL;

	for (Node *resultinfo : {static_cast<Node *>(nullptr), reinterpret_cast<Node *>(&per_call)})
	{
		CaughtError e = call(&flinfo, {}, &result, &isnull, resultinfo);

		ASSERT_TRUE(e.raised);
		EXPECT_EQ(vq_analysis_report_text(e),
				  "ERROR 0A000: set-valued function called in context that cannot accept a set");
	}
}

TEST_F(SqlFunctionExecTest, ErrorsNameTheFunctionAndStatement)
{
	const Oid	i4 = type_oid::int4;
	const Oid	div = create({.name = "div_second", .args = {i4}, .body = "SELECT 1; SELECT 10 / $1"});
	const Oid	broken = create({.name = "broken_body", .body = "SELECT 1 +"});
	const Oid	missing = create({.name = "reads_missing", .body = "SELECT a FROM no_such_table", .volatility = 's'});
	FunctionLookupInfo flinfo;
	Datum		result = 0;
	bool		isnull = false;

	fmgr_info(div, &flinfo);
	CaughtError e = call(&flinfo, {Int32GetDatum(0)}, &result, &isnull);

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 22012: division by zero");
	EXPECT_EQ(e.context, "SQL function \"div_second\" statement 2");

	/* while the body is parsed: the position is one in the body */
	fmgr_info(broken, &flinfo);
	e = call(&flinfo, {}, &result, &isnull);
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(unpack_sql_state(e.sqlerrcode), std::string("42601"));
	EXPECT_EQ(e.context, "SQL function \"broken_body\" during startup");
	EXPECT_EQ(e.cursorpos, 0);
	EXPECT_EQ(e.internalquery, "SELECT 1 +");
	EXPECT_GT(e.internalpos, 0);

	fmgr_info(missing, &flinfo);
	e = call(&flinfo, {}, &result, &isnull);
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e).substr(0, 12), "ERROR 42P01:") << vq_analysis_report_text(e);
	EXPECT_EQ(e.context, "SQL function \"reads_missing\" during startup");
}

/*
 * A cache built inside a subtransaction that was rolled back plans over
 * what the rollback undid: the next call parses and plans again.
 */
TEST_F(SqlFunctionExecTest, CacheOfARolledBackSubtransactionIsRebuilt)
{
	const Oid	fn = create({.name = "read_sub", .body = "SELECT x FROM tsub", .volatility = 's'});
	FunctionLookupInfo flinfo;
	Datum		result = 0;
	bool		isnull = false;

	fmgr_info(fn, &flinfo);

	vq_test_begin_subtransaction();
	make_table("tsub", {{"x", type_oid::int4}});
	CommandCounterIncrement();
	UpdateActiveSnapshotCommandId();
	/* built in this subtransaction */
	CaughtError e = call(&flinfo, {}, &result, &isnull, nullptr, false);

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	EXPECT_TRUE(isnull);
	EXPECT_NE(flinfo.fn_extra, nullptr);
	vq_test_end_subtransaction(false);

	/* the table went with the subtransaction, and so did the plan over it */
	e = call(&flinfo, {}, &result, &isnull);
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "relation \"tsub\" does not exist");
	EXPECT_EQ(e.context, "SQL function \"read_sub\" during startup");
}

/*
 * A call that fails while a statement runs leaves that statement's
 * executor state behind, released with the failed subtransaction; a later
 * call of the same lookup record, in the transaction that built the
 * cache, starts afresh.
 */
TEST_F(SqlFunctionExecTest, CallAfterAFailedCallStartsAfresh)
{
	const Oid	i4 = type_oid::int4;
	const Oid	fn = create({.name = "tenth_of", .args = {i4}, .body = "SELECT 10 / $1 FROM tf WHERE a = 1",
							 .volatility = 's'});
	FunctionLookupInfo flinfo;
	Datum		result = 0;
	bool		isnull = false;

	fmgr_info(fn, &flinfo);

	struct Case
	{
		int			arg;
		const char *error;		/* empty: the value 10 / arg */
	};
	const Case	cases[] = {{2, ""}, {0, "division by zero"}, {5, ""}, {0, "division by zero"}, {1, ""}};

	for (const Case &c : cases)
	{
		/* the successful calls in the test's transaction, so that the cache is kept */
		CaughtError e = call(&flinfo, {Int32GetDatum(c.arg)}, &result, &isnull, nullptr, *c.error != '\0');

		EXPECT_EQ(e.message, c.error) << c.arg;
		if (!e.raised)
		{
			EXPECT_FALSE(isnull);
			EXPECT_EQ(DatumGetInt32(result), 10 / c.arg);
		}
	}
}

/*
 * Utility statements run from a body; the queries a rule adds after the
 * final INSERT ... RETURNING have run when the value comes back.
 */
TEST_F(SqlFunctionExecTest, UtilityStatementsAndRuleActionsRun)
{
	make_table("tlog", {{"x", type_oid::int4}});
	create({.name = "make_rule", .rettype = type_oid::void_,
			.body = "CREATE RULE log_tf AS ON INSERT TO tf DO ALSO INSERT INTO tlog VALUES (new.a * 10)",
			.volatility = 'v'});
	create({.name = "add_row", .args = {type_oid::int4}, .body = "INSERT INTO tf VALUES ($1, 'r') RETURNING a + 1",
			.volatility = 'v'});

	expect_execute_cases({
		{"SELECT make_rule()", "make_rule:void\nNULL"},
		{"SELECT add_row(7)", "add_row:integer\n8"},
	});
	EXPECT_EQ(run("SELECT x FROM tlog"), "x:integer\n70");
}

/* Constant folding evaluates an immutable call with constant arguments by running the body. */
TEST_F(SqlFunctionExecTest, FoldingRunsTheBody)
{
	const Oid	i4 = type_oid::int4;

	create({.name = "plus_one", .args = {i4}, .body = "SELECT $1 + 1"});
	/* not inlinable (two statements): only running it can fold it */
	create({.name = "two_steps", .args = {i4}, .body = "SELECT 0; SELECT $1 * 3"});

	const std::string plan = plan_statement("SELECT plus_one(41), two_steps(5)");

	ASSERT_EQ(plan.find("ERROR"), std::string::npos) << plan;
	EXPECT_EQ(plan.find("FUNCEXPR"), std::string::npos) << plan;
	EXPECT_EQ(run("SELECT plus_one(41), two_steps(5)"), "plus_one:integer | two_steps:integer\n42 | 15");
}

}								/* namespace */
