/*
 * spi_test.cpp
 *	  The server programming interface driven as a plug-in drives it:
 *	  connection levels (a second connect, nesting through a function of the
 *	  fixture plug-in called by a query the interface runs), the result codes
 *	  and rows of query texts, the clean-up at transaction and subtransaction
 *	  end, prepared and kept plans, cursors, and column access.
 */
#include "vq_analysis_harness.h"
#include "vq_test_xact.h"
#include "guc_test_support.h"

#include <functional>
#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/parsenodes.h"
#include "utils/errcodes.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "access/heapam.h"

namespace
{

using Handler = std::function<Datum(FunctionCallFrame *)>;

/* The handler of the fixture function while a test runs. */
Handler    *spi_handler = nullptr;

// SetUp enters the fixture function in the catalog under this fixed number, so no other function
// of the test catalog may use it.
constexpr Oid kSpiFixtureFunction = 90451;

}								/* namespace */

// C linkage keeps the symbol's name unmangled. It also has to stay outside the unnamed namespace,
// which would give it internal linkage and hide it from other objects.
extern "C" Datum vq_test_spi_call(FunctionCallFrame *fcinfo);

extern "C" Datum
vq_test_spi_call(FunctionCallFrame *fcinfo)
{
	// The pointer is valid only between SetUp and TearDown. A test that gets here without having
	// assigned handler_ makes the empty std::function throw std::bad_function_call.
	return (*spi_handler)(fcinfo);
}

namespace
{

// Each test starts with spi_nest(int4) callable from SQL, its behaviour supplied by handler_.
// Tests that expect an error inside a connected level go through fails(), so that the level stays
// usable afterwards.
class SpiTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function only, so without this
		// check the catalog would be touched on a half-built fixture.
		if (HasFatalFailure())
			return;
		// The address is stored, not a copy, so a test can assign handler_ later and the called
		// function still sees it.
		spi_handler = &handler_;
		vq_test_catalog_add_function({.oid = kSpiFixtureFunction, .name = "spi_nest", .lang = language_oid::c,
									  .argtypes = {type_oid::int4}, .rettype = type_oid::int4,
									  .src = "spi_fixture", .bin = library_.c_str()});
		// Makes the new catalog row visible to the commands that follow in the same transaction.
		CommandCounterIncrement();
	}
	void TearDown() override
	{
		// Cleared before the base class tears down, as handler_ dies with this fixture object and
		// the global would be left dangling.
		spi_handler = nullptr;
		VqAnalysisTest::TearDown();
	}

	/* Runs f in a subtransaction; an error rolls it back and returns the connected code to its own state. */
	template <typename F>
	CaughtError fails(F &&f)
	{
		vq_test_begin_subtransaction();
		CaughtError e = catch_error(f);

		// Commits when f returned normally and rolls back when it raised. This has to come before
		// the connection is restored, which belongs to the state outside the subtransaction.
		vq_test_end_subtransaction(!e.raised);
		if (e.raised)
			SPI_restore_connection();
		return e;
	}

	/* Column 1 of every row of the last result, as text ("NULL" for a null). */
	static std::string first_column(void)
	{
		std::string out;

		// SPI_processed also counts rows changed by a statement that returns none, so call this
		// only after a statement that returned rows.
		for (uint32 i = 0; i < SPI_processed; i++)
		{
			char	   *v = SPI_getvalue(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1);

			out += (i > 0 ? "," : "") + std::string(v != nullptr ? v : "NULL");
		}
		return out;
	}

	Handler		handler_;
	// A member rather than a temporary, because SetUp hands its c_str() to the catalog entry.
	const std::string library_ = std::string(VQ_SPI_FIXTURE_DIR) + "/spi_fixture.so";
};

TEST_F(SpiTest, ConnectionLevelsNestThroughCalledFunctions)
{
	EXPECT_EQ(SPI_finish(), SPI_ERROR_UNCONNECTED);
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	// The refused connect opens no level: the single SPI_finish() at the end of the test is enough
	// to be unconnected again.
	EXPECT_EQ(SPI_connect(), SPI_ERROR_CONNECT);

	/* spi_nest(n) connects, runs spi_nest(n - 1) through the interface, and adds one. */
	int			deepest = 0;

	// The handler calls itself through SQL. For spi_nest(20) n runs from 20 down to 0; the
	// innermost call returns 0 and each caller adds one, which gives 20. deepest is captured by
	// reference and records the largest n seen.
	handler_ = [&](FunctionCallFrame *fcinfo) -> Datum {
		const int32 n = VQ_GETARG_INT32(0);

		// Connecting works here although the caller is already connected, since the query being
		// run puts this function on a level of its own.
		EXPECT_EQ(SPI_connect(), SPI_OK_CONNECT);
		EXPECT_EQ(SPI_connect(), SPI_ERROR_CONNECT);
		deepest = std::max(deepest, n);

		int32		result = 0;

		if (n > 0)
		{
			const std::string q = "SELECT spi_nest(" + std::to_string(n - 1) + ")";

			EXPECT_EQ(SPI_execute(q.c_str(), false, 0), SPI_OK_SELECT);
			EXPECT_EQ(SPI_processed, 1u);

			bool		isnull;

			// Read before SPI_finish(), which releases this level's result. The int4 is copied out
			// by value, so it outlives the table. SPI_tuptable is a global shared by the levels,
			// and here it must again show this level's query, not one run deeper down.
			result = DatumGetInt32(SPI_getbinval(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 1, &isnull)) + 1;
		}
		EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
		return Int32GetDatum(result);
	};

	/* 20 levels below the test's own: the stack grows past its first 16 slots. */
	EXPECT_EQ(SPI_execute("SELECT spi_nest(20)", true, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "20");
	EXPECT_EQ(deepest, 20);

	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
	// Closing the outermost level also resets the result globals, so no pointer to released rows
	// is left behind.
	EXPECT_EQ(SPI_processed, 0u);
	EXPECT_EQ(SPI_tuptable, nullptr);
	EXPECT_EQ(SPI_finish(), SPI_ERROR_UNCONNECTED);
	EXPECT_EQ(SPI_execute("SELECT 1", true, 0), SPI_ERROR_UNCONNECTED);
}

TEST_F(SpiTest, QueryTextsGiveTheResultOfTheirLastTaggedStatement)
{
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	ASSERT_EQ(SPI_exec("CREATE TABLE spi_t (a int4)", 0), SPI_OK_UTILITY);
	ASSERT_EQ(SPI_exec("CREATE TABLE spi_gone (a int4)", 0), SPI_OK_UTILITY);
	// With this rule an INSERT into spi_gone runs nothing, which is how the cases below reach
	// SPI_OK_REWRITTEN with no rows processed.
	ASSERT_EQ(SPI_exec("CREATE RULE spi_nothing AS ON INSERT TO spi_gone DO INSTEAD NOTHING", 0), SPI_OK_UTILITY);

	struct Case
	{
		const char *sql;
		bool		read_only;
		// Zero means no limit; a negative limit is refused, as checked after the loop.
		int32		limit;
		int			code;
		uint32		processed;
		std::string rows;		/* column 1 of the rows returned */
	};
	// The order matters, as the cases share spi_t. It holds 1,2,3, then 4 is added; the UPDATE
	// turns 3 and 4 into 4 and 5, the DELETE takes 5 away, and 1,2,4 remain. In the last case
	// SELECT 1 has run before COMMIT is refused, so its row is still the result.
	const std::vector<Case> cases = {
		{"SELECT 1 AS a; SELECT x FROM generate_series(5, 7) x", true, 0, SPI_OK_SELECT, 3, "5,6,7"},
		{"SELECT x FROM generate_series(1, 10) x", true, 2, SPI_OK_SELECT, 2, "1,2"},
		{"INSERT INTO spi_t VALUES (1), (2), (3)", false, 0, SPI_OK_INSERT, 3, ""},
		{"INSERT INTO spi_t VALUES (4) RETURNING a * 10", false, 0, SPI_OK_INSERT_RETURNING, 1, "40"},
		{"UPDATE spi_t SET a = a + 1 WHERE a > 2", false, 0, SPI_OK_UPDATE, 2, ""},
		{"DELETE FROM spi_t WHERE a = 5 RETURNING a", false, 0, SPI_OK_DELETE_RETURNING, 1, "5"},
		{"SELECT a FROM spi_t ORDER BY a", false, 0, SPI_OK_SELECT, 3, "1,2,4"},
		{"INSERT INTO spi_gone VALUES (1)", false, 0, SPI_OK_REWRITTEN, 0, ""},
		{"COPY spi_t TO STDOUT", false, 0, SPI_ERROR_COPY, 0, ""},
		{"BEGIN", false, 0, SPI_ERROR_TRANSACTION, 0, ""},
		{"SELECT 1; COMMIT; SELECT 2", false, 0, SPI_ERROR_TRANSACTION, 1, "1"},
	};

	for (const Case &c : cases)
	{
		EXPECT_EQ(SPI_execute(c.sql, c.read_only, c.limit), c.code) << c.sql;
		EXPECT_EQ(SPI_processed, c.processed) << c.sql;
		// The three-row INSERT reports 3 processed but returns no rows, so first_column() must not
		// be called for it.
		if (!c.rows.empty())
		{
			EXPECT_EQ(first_column(), c.rows) << c.sql;
		}
	}
	EXPECT_EQ(SPI_execute(nullptr, true, 0), SPI_ERROR_ARGUMENT);
	EXPECT_EQ(SPI_execute("SELECT 1", true, -1), SPI_ERROR_ARGUMENT);
	EXPECT_EQ(SPI_exec("SELECT a FROM spi_gone", 0), SPI_OK_SELECT);
	EXPECT_EQ(SPI_processed, 0u);

	/* Parameters by value, with a null. */
	Oid			types[2] = {type_oid::int4, type_oid::text};
	// The null string has one character per parameter: a blank for a value, 'n' for a null. With "
	// n", $1 is 7 and the zero given for $2 is ignored.
	Datum		values[2] = {Int32GetDatum(7), static_cast<Datum>(0)};

	EXPECT_EQ(SPI_execute_with_args("SELECT $1 + 1, $2 IS NULL", 2, types, values, " n", true, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "8");
	EXPECT_STREQ(SPI_getvalue(SPI_tuptable->vals[0], SPI_tuptable->tupdesc, 2), "t");
	EXPECT_EQ(SPI_execute_with_args("SELECT $1", 1, types, nullptr, nullptr, true, 0), SPI_ERROR_PARAM);

	/* 200 rows: the table doubles from 128 slots. */
	ASSERT_EQ(SPI_execute("SELECT x FROM generate_series(1, 200) x", true, 0), SPI_OK_SELECT);
	EXPECT_EQ(SPI_processed, 200u);
	EXPECT_EQ(SPI_tuptable->alloced, 256u);
	// One doubling gives 256 slots with 56 free, and 256 - 56 = 200 are in use. Reading row 199
	// next shows that rows stored after the growth are reachable.
	EXPECT_EQ(SPI_tuptable->alloced - SPI_tuptable->free, 200u);
	EXPECT_STREQ(SPI_getvalue(SPI_tuptable->vals[199], SPI_tuptable->tupdesc, 1), "200");

	/* Freeing a table twice warns the second time and frees nothing more. */
	{
		ReportRecorder recorder;
		// The pointer is kept because the first free clears SPI_tuptable. On the second call it is
		// compared as an address with the tables still listed.
		SPITupleTable *table = SPI_tuptable;

		SPI_freetuptable(table);
		EXPECT_EQ(SPI_tuptable, nullptr);
		EXPECT_TRUE(recorder.messages_at(WARNING).empty());
		SPI_freetuptable(table);
		ASSERT_EQ(recorder.messages_at(WARNING).size(), 1u);
		// rfind from position 0 tests for a prefix; the rest of the message is left uncompared.
		EXPECT_EQ(recorder.messages_at(WARNING)[0].rfind("attempt to delete invalid SPITupleTable ", 0), 0u);
	}

	/* A read-only run refuses changes; errors carry the statement. */
	CaughtError e = fails([&] { SPI_execute("UPDATE spi_t SET a = 0", true, 0); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "UPDATE is not allowed in a non-volatile function");
	EXPECT_EQ(e.context, "SQL statement \"UPDATE spi_t SET a = 0\"");

	e = fails([&] { SPI_execute("SELECT 1 FROM spi_missing", true, 0); });
	EXPECT_EQ(e.message, "relation \"spi_missing\" does not exist");
	EXPECT_EQ(e.cursorpos, 0);
	// "SELECT 1 FROM " is 14 characters long, so the missing name starts at 15. The position
	// refers to the internal query, which is why cursorpos is 0.
	EXPECT_EQ(e.internalpos, 15);
	EXPECT_EQ(e.internalquery, "SELECT 1 FROM spi_missing");

	/* After the error the connected code goes on as before. */
	EXPECT_EQ(SPI_execute("SELECT a FROM spi_t WHERE a = 1", true, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "1");

	EXPECT_STREQ(SPI_result_code_string(SPI_OK_REWRITTEN), "SPI_OK_REWRITTEN");
	EXPECT_STREQ(SPI_result_code_string(SPI_ERROR_TYPUNKNOWN), "SPI_ERROR_TYPUNKNOWN");
	EXPECT_STREQ(SPI_result_code_string(-5), "Unrecognized SPI code -5");
	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
}

TEST_F(SpiTest, TransactionAndSubtransactionEndsEmptyTheStack)
{
	// Collects over the whole test, so it is emptied before the later checks that count warnings.
	ReportRecorder recorder;

	/* A level opened and left in a subtransaction goes with it; on commit with a warning. */
	MemoryContext mine = CurrentMemoryContext;

	vq_test_begin_subtransaction();
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	// SPI_connect() made the level's own memory current. Without switching back, the current
	// context would be one that is freed when the subtransaction ends.
	SwitchToMemoryContext(mine);	/* the level's memory goes with it */
	vq_test_end_subtransaction(true);
	EXPECT_EQ(recorder.messages_at(WARNING), std::vector<std::string>{"subtransaction left non-empty SPI stack"});
	EXPECT_EQ(SPI_finish(), SPI_ERROR_UNCONNECTED);

	/* An aborted subtransaction frees the tables it made, not the older ones. */
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	ASSERT_EQ(SPI_execute("SELECT 1", true, 0), SPI_OK_SELECT);

	SPITupleTable *older = SPI_tuptable;

	vq_test_begin_subtransaction();
	ASSERT_EQ(SPI_execute("SELECT 2", true, 0), SPI_OK_SELECT);
	EXPECT_NE(SPI_tuptable, nullptr);
	vq_test_end_subtransaction(false);
	// The global does not fall back to the older table, so the saved pointer is the way left to
	// reach it.
	EXPECT_EQ(SPI_tuptable, nullptr);
	recorder.reports.clear();
	SPI_freetuptable(older);	/* still listed: no warning */
	EXPECT_TRUE(recorder.messages_at(WARNING).empty());

	/* Commit with the level still open: a warning with its hint, and an empty stack afterwards. */
	SwitchToMemoryContext(mine);
	commit();
	ASSERT_EQ(recorder.messages_at(WARNING).size(), 1u);
	for (const RecordedReport &r : recorder.reports)
	{
		if (r.elevel == WARNING)
		{
			EXPECT_EQ(r.message, "transaction left non-empty SPI stack");
			EXPECT_EQ(r.hint, "Check for missing \"SPI_finish\" calls.");
			EXPECT_EQ(r.sqlerrcode, ERRCODE_WARNING);
		}
	}
	begin();
	EXPECT_EQ(SPI_finish(), SPI_ERROR_UNCONNECTED);
	EXPECT_EQ(SPI_connect(), SPI_OK_CONNECT);
	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
}

TEST_F(SpiTest, KeptPlansOutliveTheConnectionAndTheTransaction)
{
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);

	Oid			types[1] = {type_oid::int4};
	SPIPlanPtr	plan = SPI_prepare("SELECT $1 * 2 AS d", 1, types);

	ASSERT_NE(plan, nullptr);
	EXPECT_EQ(SPI_getargcount(plan), 1);
	EXPECT_EQ(SPI_getargtypeid(plan, 0), type_oid::int4);
	// Set to a known value first, so that the error code seen afterwards can only come from the
	// call under test. Argument numbers start at 0, so 1 is out of range for this plan.
	SPI_result = 0;
	EXPECT_EQ(SPI_getargtypeid(plan, 1), InvalidOid);
	EXPECT_EQ(SPI_result, SPI_ERROR_ARGUMENT);
	EXPECT_TRUE(SPI_is_cursor_plan(plan));
	EXPECT_TRUE(SPI_plan_is_valid(plan));

	Datum		values[1] = {Int32GetDatum(21)};

	EXPECT_EQ(SPI_execute_plan(plan, values, nullptr, true, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "42");
	EXPECT_EQ(SPI_execute_plan(plan, nullptr, nullptr, true, 0), SPI_ERROR_PARAM);

	EXPECT_EQ(SPI_keepplan(plan), 0);
	EXPECT_EQ(SPI_keepplan(plan), SPI_ERROR_ARGUMENT);
	EXPECT_EQ(SPI_keepplan(nullptr), SPI_ERROR_ARGUMENT);

	// Prepared but never executed, so spi_p is not created. The plan is not kept either and goes
	// with SPI_finish().
	SPIPlanPtr	insert = SPI_prepare("CREATE TABLE spi_p (a int4)", 0, nullptr);

	ASSERT_NE(insert, nullptr);
	// A nonzero start shows that the call itself sets 0: a plan unfit for a cursor is an answer,
	// not an error.
	SPI_result = 1;
	EXPECT_FALSE(SPI_is_cursor_plan(insert));
	EXPECT_EQ(SPI_result, 0);
	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
	commit();

	begin();
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	values[0] = Int32GetDatum(5);
	EXPECT_EQ(SPI_execp(plan, values, nullptr, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "10");

	/* A saved copy is independent of the plan it was copied from. */
	SPIPlanPtr	copy = SPI_saveplan(plan);

	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(SPI_result, 0);
	EXPECT_EQ(SPI_freeplan(plan), 0);
	EXPECT_EQ(SPI_execute_plan(copy, values, nullptr, true, 0), SPI_OK_SELECT);
	EXPECT_EQ(first_column(), "10");
	EXPECT_EQ(SPI_keepplan(copy), SPI_ERROR_ARGUMENT);
	EXPECT_EQ(SPI_freeplan(copy), 0);
	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);

	EXPECT_EQ(SPI_prepare("SELECT 1", 0, nullptr), nullptr);
	EXPECT_EQ(SPI_result, SPI_ERROR_UNCONNECTED);
	// Still unconnected, yet the code is now SPI_ERROR_ARGUMENT: the arguments are checked before
	// the connection.
	EXPECT_EQ(SPI_prepare("SELECT $1", 1, nullptr), nullptr);
	EXPECT_EQ(SPI_result, SPI_ERROR_ARGUMENT);
}

TEST_F(SpiTest, CursorsOverPlansAndTexts)
{
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	ASSERT_EQ(SPI_exec("CREATE TABLE spi_c (a int4)", 0), SPI_OK_UTILITY);
	ASSERT_EQ(SPI_exec("INSERT INTO spi_c SELECT x FROM generate_series(1, 5) x", 0), SPI_OK_INSERT);

	SPIPlanPtr	update = SPI_prepare("UPDATE spi_c SET a = a", 0, nullptr);
	SPIPlanPtr	two = SPI_prepare("SELECT 1; SELECT 2", 0, nullptr);

	ASSERT_NE(update, nullptr);
	ASSERT_NE(two, nullptr);

	// An unsuitable plan raises an error instead of returning a code, hence the subtransaction. A
	// null plan, tried further down, gives a null portal and SPI_result.
	CaughtError e = fails([&] { SPI_cursor_open(nullptr, update, nullptr, nullptr, false); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_CURSOR_DEFINITION);
	EXPECT_EQ(e.message, "cannot open UPDATE query as cursor");
	e = fails([&] { SPI_cursor_open(nullptr, two, nullptr, nullptr, false); });
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_CURSOR_DEFINITION);
	EXPECT_EQ(e.message, "cannot open multi-query plan as cursor");

	/* A named cursor over a text with a parameter, fetched forward, moved and fetched back. */
	Oid			types[1] = {type_oid::int4};
	Datum		values[1] = {Int32GetDatum(2)};
	Portal		portal = SPI_cursor_open_with_args("spi_cur", "SELECT a FROM spi_c WHERE a >= $1 ORDER BY a", 1,
												   types, values, nullptr, true, 0);

	ASSERT_NE(portal, nullptr);
	EXPECT_EQ(SPI_cursor_find("spi_cur"), portal);
	// No option was passed; the interface itself chose scrolling for this plan, and the backward
	// steps below depend on it.
	EXPECT_NE(portal->cursor_options & CURSOR_OPTION_SCROLL, 0);
	// The cursor covers 2,3,4,5. Two rows are fetched, the move skips 4 and returns no table, and
	// the next fetch finds only 5. Absolute 1 goes back to 2, before which there is nothing to
	// fetch backward.
	SPI_cursor_fetch(portal, true, 2);
	EXPECT_EQ(SPI_processed, 2u);
	EXPECT_EQ(first_column(), "2,3");
	SPI_cursor_move(portal, true, 1);
	EXPECT_EQ(SPI_processed, 1u);
	EXPECT_EQ(SPI_tuptable, nullptr);
	SPI_cursor_fetch(portal, true, 10);
	EXPECT_EQ(first_column(), "5");
	SPI_scroll_cursor_fetch(portal, FETCH_ABSOLUTE, 1);
	EXPECT_EQ(first_column(), "2");
	SPI_cursor_fetch(portal, false, 5);
	EXPECT_EQ(SPI_processed, 0u);
	SPI_cursor_close(portal);
	EXPECT_EQ(SPI_cursor_find("spi_cur"), nullptr);

	/* FOR UPDATE: no-scroll unless scrolling is asked for, which is refused. */
	SPIPlanPtr	locking = SPI_prepare("SELECT a FROM spi_c FOR UPDATE", 0, nullptr);
	Portal		locked = SPI_cursor_open(nullptr, locking, nullptr, nullptr, false);

	EXPECT_NE(locked->cursor_options & CURSOR_OPTION_NO_SCROLL, 0);
	SPI_cursor_fetch(locked, true, 10);
	EXPECT_EQ(SPI_processed, 5u);
	SPI_cursor_close(locked);

	e = fails([&] {
		SPI_cursor_open_with_args(nullptr, "SELECT a FROM spi_c FOR UPDATE", 0, nullptr, nullptr, nullptr, false,
								  CURSOR_OPTION_SCROLL);
	});
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "DECLARE SCROLL CURSOR ... FOR UPDATE/SHARE is not supported");
	EXPECT_EQ(e.detail, "Scrollable cursors must be READ ONLY.");

	SPI_result = 0;
	EXPECT_EQ(SPI_cursor_open(nullptr, nullptr, nullptr, nullptr, true), nullptr);
	EXPECT_EQ(SPI_result, SPI_ERROR_ARGUMENT);

	e = fails([&] { SPI_cursor_fetch(nullptr, true, 1); });
	EXPECT_EQ(e.message, "invalid portal in SPI cursor operation");
	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);

	// Uses catch_error() directly, since with the connection closed there is no level for fails()
	// to restore.
	e = catch_error([&] { SPI_cursor_open_with_args(nullptr, "SELECT 1", 0, nullptr, nullptr, nullptr, true, 0); });
	EXPECT_EQ(e.message, "SPI_cursor_open_with_args called while not connected");
}

TEST_F(SpiTest, ColumnAccessAndRowChanges)
{
	ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
	ASSERT_EQ(SPI_exec("CREATE TABLE spi_r (a int4, b text)", 0), SPI_OK_UTILITY);
	ASSERT_EQ(SPI_exec("INSERT INTO spi_r VALUES (1, 'one')", 0), SPI_OK_INSERT);
	ASSERT_EQ(SPI_execute("SELECT a, b FROM spi_r", true, 0), SPI_OK_SELECT);

	// Both point into the current result table and are good only as long as it lives.
	HeapTuple	row = SPI_tuptable->vals[0];
	TupleDesc	desc = SPI_tuptable->tupdesc;

	EXPECT_EQ(SPI_fnumber(desc, "b"), 2);
	EXPECT_EQ(SPI_fnumber(desc, "oid"), ObjectIdAttributeNumber);
	EXPECT_EQ(SPI_fnumber(desc, "nosuch"), SPI_ERROR_NOATTRIBUTE);
	EXPECT_STREQ(SPI_fname(desc, 1), "a");
	EXPECT_STREQ(SPI_fname(desc, ObjectIdAttributeNumber), "oid");
	EXPECT_STREQ(SPI_gettype(desc, 2), "text");
	EXPECT_EQ(SPI_gettypeid(desc, 1), type_oid::int4);
	EXPECT_STREQ(SPI_getvalue(row, desc, 2), "one");

	// Zero is no column, 3 is past the table's two, and -8 matches no system column.
	for (int bad : {0, -8, 3})
	{
		SPI_result = 0;
		EXPECT_EQ(SPI_getvalue(row, desc, bad), nullptr) << bad;
		EXPECT_EQ(SPI_result, SPI_ERROR_NOATTRIBUTE) << bad;

		bool		isnull = false;

		EXPECT_EQ(SPI_getbinval(row, desc, bad, &isnull), static_cast<Datum>(0)) << bad;
		EXPECT_TRUE(isnull) << bad;
		EXPECT_EQ(SPI_gettype(desc, bad), nullptr) << bad;
	}

	/* A copy in upper memory outlives the connection. */
	HeapTuple	copy = SPI_copytuple(row);

	// Replaces the current result, so the steps below rest on the copy and not on SPI_tuptable.
	ASSERT_EQ(SPI_exec("SELECT 1", 0), SPI_OK_SELECT);

	Relation	rel = relation_openrv(makeRangeVar(nullptr, const_cast<char *>("spi_r"), -1), AccessShareLock);
	// Column 2 is replaced, and the "n" makes it null whatever vals holds. The result is a new
	// row; the one passed in keeps its text.
	int			cols[1] = {2};
	Datum		vals[1] = {static_cast<Datum>(0)};

	HeapTuple	changed = SPI_modifytuple(rel, copy, 1, cols, vals, "n");

	ASSERT_NE(changed, nullptr);
	EXPECT_EQ(SPI_result, 0);
	EXPECT_TRUE(heap_attisnull(changed, 2));
	EXPECT_FALSE(heap_attisnull(copy, 2));

	cols[0] = 3;
	EXPECT_EQ(SPI_modifytuple(rel, copy, 1, cols, vals, nullptr), nullptr);
	EXPECT_EQ(SPI_result, SPI_ERROR_NOATTRIBUTE);
	EXPECT_STREQ(SPI_getrelname(rel), "spi_r");
	EXPECT_STREQ(SPI_getnspname(rel), "public");
	// NoLock closes the relation but leaves the lock held until the transaction ends.
	relation_close(rel, NoLock);

	EXPECT_EQ(SPI_finish(), SPI_OK_FINISH);
	EXPECT_FALSE(heap_attisnull(copy, 1));
	EXPECT_EQ(SPI_copytuple(nullptr), nullptr);
	EXPECT_EQ(SPI_result, SPI_ERROR_ARGUMENT);
}

}								/* namespace */
