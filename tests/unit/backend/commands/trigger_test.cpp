/*
 * trigger_test.cpp
 *	  Triggers end to end inside one session: CREATE TRIGGER and its
 *	  checks, the descriptor the relation cache builds, firing around
 *	  INSERT, UPDATE, DELETE, COPY FROM and TRUNCATE, the after-trigger
 *	  queue with deferral, savepoints and SET CONSTRAINTS, and deferrable
 *	  unique constraints.  The trigger functions are those of
 *	  the test plug-in (tests/plugin/trigger_recorder.cpp), which report each call as a NOTICE.
 */
#include "vq_analysis_harness.h"
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_dirs.h"
#include "vq_test_xact.h"

#include <algorithm>
#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

namespace
{

// Three catalog entries over two C functions: kRecorder and kOpaque share the source
// trigger_recorder and differ only in declared result type, trigger against opaque. The OIDs are
// fixed so that a test can expect one in a message or look the function up by it.
constexpr Oid kRecorder = 971001;
constexpr Oid kNothing = 971002;
constexpr Oid kOpaque = 971003;

// Points at the running fixture's notices_, because the log hook is a plain function that gets no
// context of its own. Null means nobody is collecting, and the hook then drops what it sees.
std::vector<std::string> *notices = nullptr;
emit_log_hook_type saved_hook = nullptr;

// Takes exactly the levels NOTICE and WARNING, so neither debug output nor the errors provoked by
// fails() end up among the lines a test compares. WARNING is needed for the opaque repair, NOTICE
// for the trigger reports. It does not pass the report on to saved_hook.
void
collect_notice(ErrorData *edata)
{
	if (notices != nullptr && (edata->elevel == NOTICE || edata->elevel == WARNING) && edata->message != nullptr)
		notices->push_back(edata->message);
}

// Keeps one SPI connection open inside the test's transaction. run(), fails() and values() all go
// through it, so whatever ends the transaction or rolls back a subtransaction has to put the
// connection right before the next statement.
class TriggerTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		for (const auto &[oid, name, src, ret] :
			 {std::tuple{kRecorder, "tr", "trigger_recorder", type_oid::trigger},
			  std::tuple{kNothing, "nothing", "trigger_nothing", type_oid::trigger},
			  std::tuple{kOpaque, "old_style", "trigger_recorder", type_oid::opaque}})
			vq_test_catalog_add_function({.oid = oid, .name = name, .lang = language_oid::c, .argtypes = {},
										  .rettype = ret, .src = src, .bin = VQ_TEST_PLUGIN,
										  .strict = false});
		// Makes the function rows just added visible to the statements that follow; without it
		// CREATE TRIGGER would not find tr(), nothing() or old_style().
		CommandCounterIncrement();
		ASSERT_EQ(SPI_connect(), SPI_OK_CONNECT);
		saved_hook = emit_log_hook;
		saved_log_ = log_min_messages;
		saved_client_ = client_min_messages;
		/* The hook sees the reports that go to the server log. */
		log_min_messages = NOTICE;
		// Keeps the reports away from the client, so that they are seen through the hook alone.
		client_min_messages = ERROR;
		emit_log_hook = collect_notice;
		notices = &notices_;
	}
	void TearDown() override
	{
		// Collecting stops before anything else is undone: notices_ dies with the fixture, and a
		// report raised during the rest of the teardown must not be pushed into it.
		notices = nullptr;
		emit_log_hook = saved_hook;
		log_min_messages = saved_log_;
		client_min_messages = saved_client_;
		SPI_finish();
		VqAnalysisTest::TearDown();
	}

	/* Runs the statements; the NOTICEs they raised, in order. */
	std::vector<std::string> run(const std::string &sql)
	{
		// Each call starts with an empty list, so the result holds only what these statements
		// raised. notices_ keeps the same lines until the next run(), fails() or
		// commit_and_begin(), and some tests read it there instead of taking the result.
		notices_.clear();
		const int	rc = SPI_exec(sql.c_str(), 0);

		EXPECT_GE(rc, 0) << sql;
		return notices_;
	}
	/* The error of the statements, run in a subtransaction that is rolled back. */
	CaughtError fails(const std::string &sql)
	{
		notices_.clear();
		vq_test_begin_subtransaction();
		CaughtError e = catch_error([&] { SPI_exec(sql.c_str(), 0); });

		// The flag is true when nothing was raised, so an accepted statement keeps its effect and
		// only a failed one is undone. An accepted statement returns a CaughtError with code 0 and
		// an empty message, which the tables of cases use to mean "accepted".
		vq_test_end_subtransaction(!e.raised);
		// Rolling the subtransaction back leaves SPI without its current connection; it must be
		// restored or the next SPI_exec would fail.
		if (e.raised)
			SPI_restore_connection();
		return e;
	}
	/* Column 1 of every row of a query, comma-separated ("null" for a null). */
	std::string values(const std::string &sql)
	{
		// SPI_processed and SPI_tuptable are globals that each SPI_exec overwrites. A test that
		// wants the row count of its own statement must therefore read SPI_processed before it
		// calls values(). A query without rows gives an empty string.
		EXPECT_GE(SPI_exec(sql.c_str(), 0), 0) << sql;

		std::string out;

		for (uint32 i = 0; i < SPI_processed; i++)
		{
			char	   *v = SPI_getvalue(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1);

			out += (i > 0 ? "," : "") + std::string(v != nullptr ? v : "null");
		}
		return out;
	}
	/* Commits the test's transaction (the SPI connection goes with it) and starts the next one. */
	CaughtError commit_and_begin()
	{
		// The connection has to be closed before the commit and opened again in the new
		// transaction. Clearing notices_ here means that afterwards it holds just what the
		// deferred triggers reported during the commit.
		SPI_finish();
		notices_.clear();

		CaughtError e = catch_error([&] { commit(); });

		// A deferred check can make the commit itself fail. The failed transaction is then aborted
		// so that begin() starts from a clean state, and the caller gets the error; an empty
		// message means the commit went through.
		if (e.raised)
			abort();
		begin();
		EXPECT_EQ(SPI_connect(), SPI_OK_CONNECT);
		return e;
	}

	std::vector<std::string> notices_;
	int			saved_log_ = 0;
	int			saved_client_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(TriggerTest, DefinitionsAreCheckedByKindTypeAndFunction)
{
	run("CREATE TABLE t (a int4, b text); CREATE VIEW v AS SELECT * FROM t; CREATE SEQUENCE s");

	struct Case
	{
		std::string sql;
		int			code;
		std::string message;
		std::string detail;
	};
	// Every case can use the name x, because each statement is refused and rolled back before the
	// next one runs. An empty detail means that the error must carry none.
	const std::vector<Case> cases = {
		{"CREATE TRIGGER x INSTEAD OF INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()", ERRCODE_WRONG_OBJECT_TYPE,
		 "\"t\" is a table", "Tables cannot have INSTEAD OF triggers."},
		{"CREATE TRIGGER x BEFORE INSERT ON v FOR EACH ROW EXECUTE PROCEDURE tr()", ERRCODE_WRONG_OBJECT_TYPE,
		 "\"v\" is a view", "Views cannot have row-level BEFORE or AFTER triggers."},
		{"CREATE TRIGGER x AFTER TRUNCATE ON v EXECUTE PROCEDURE tr()", ERRCODE_WRONG_OBJECT_TYPE,
		 "\"v\" is a view", "Views cannot have TRUNCATE triggers."},
		{"CREATE TRIGGER x AFTER INSERT ON s EXECUTE PROCEDURE tr()", ERRCODE_WRONG_OBJECT_TYPE,
		 "\"s\" is not a table or view", ""},
		{"CREATE TRIGGER x BEFORE TRUNCATE ON t FOR EACH ROW EXECUTE PROCEDURE tr()", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "TRUNCATE FOR EACH ROW triggers are not supported", ""},
		{"CREATE TRIGGER x INSTEAD OF INSERT ON v EXECUTE PROCEDURE tr()", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "INSTEAD OF triggers must be FOR EACH ROW", ""},
		{"CREATE TRIGGER x INSTEAD OF UPDATE ON v FOR EACH ROW WHEN (true) EXECUTE PROCEDURE tr()",
		 ERRCODE_FEATURE_NOT_SUPPORTED, "INSTEAD OF triggers cannot have WHEN conditions", ""},
		{"CREATE TRIGGER x INSTEAD OF UPDATE OF a ON v FOR EACH ROW EXECUTE PROCEDURE tr()",
		 ERRCODE_FEATURE_NOT_SUPPORTED, "INSTEAD OF triggers cannot have column lists", ""},
		{"CREATE TRIGGER x BEFORE UPDATE OF a, b, a ON t FOR EACH ROW EXECUTE PROCEDURE tr()",
		 ERRCODE_DUPLICATE_COLUMN, "column \"a\" specified more than once", ""},
		{"CREATE TRIGGER x BEFORE UPDATE OF ctid ON t FOR EACH ROW EXECUTE PROCEDURE tr()", ERRCODE_UNDEFINED_COLUMN,
		 "column \"ctid\" of relation \"t\" does not exist", ""},
		{"CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE now()",
		 ERRCODE_INVALID_OBJECT_DEFINITION, "function now must return type \"trigger\"", ""},
		{"CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE missing()", ERRCODE_UNDEFINED_FUNCTION,
		 "function missing() does not exist", ""},
		{"CREATE TRIGGER x BEFORE INSERT ON vq_class FOR EACH ROW EXECUTE PROCEDURE tr()",
		 ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied: \"vq_class\" is a system catalog", ""},
	};
	for (const Case &c : cases)
	{
		const CaughtError e = fails(c.sql);

		EXPECT_TRUE(e.raised) << c.sql;
		EXPECT_EQ(e.sqlerrcode, c.code) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		EXPECT_EQ(e.detail, c.detail) << c.sql;
	}

	/* Accepted: statement triggers on a view, INSTEAD OF row triggers, one name per table. */
	run("CREATE TRIGGER vs AFTER UPDATE ON v EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER vi INSTEAD OF INSERT ON v FOR EACH ROW EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER same BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()");

	// The name alone decides: the second trigger differs in timing, event and level and is still
	// refused, because trigger names are unique within a table.
	const CaughtError dup = fails("CREATE TRIGGER same AFTER DELETE ON t EXECUTE PROCEDURE tr()");

	EXPECT_EQ(dup.sqlerrcode, ERRCODE_DUPLICATE_OBJECT);
	EXPECT_EQ(dup.message, "trigger \"same\" for relation \"t\" already exists");
	EXPECT_EQ(values("SELECT relhastriggers FROM vq_class WHERE relname = 't'"), "t");
	// tgtype is a sum of bits: 1 for row level, 2 for BEFORE, 4 for INSERT, 16 for UPDATE, 64 for
	// INSTEAD OF. So same is 1+2+4 = 7, vi is 1+4+64 = 69, and vs is 16 alone, since AFTER and
	// statement level add nothing.
	EXPECT_EQ(values("SELECT tgname || ':' || tgtype || ':' || tgenabled FROM vq_trigger ORDER BY tgname"),
			  "same:7:O,vi:69:O,vs:16:O");
}

TEST_F(TriggerTest, WhenConditionsRefuseWhatTheTriggerCannotRead)
{
	run("CREATE TABLE t (a int4, b text)");

	struct Case
	{
		std::string sql;
		std::string reference;	/* where the error points */
		int			code;
		std::string message;
	};
	// The reference is searched for in the statement to get the expected error position. find()
	// counts from 0 and positions count from 1: in the first case OLD.a is at index 54, so the
	// error must point to 55. The second case puts NEW.a behind "1 =", which tells the reference's
	// position from that of the whole condition.
	const std::vector<Case> cases = {
		{"CREATE TRIGGER x AFTER INSERT ON t FOR EACH ROW WHEN (OLD.a = 1) EXECUTE PROCEDURE tr()", "OLD.a",
		 ERRCODE_INVALID_OBJECT_DEFINITION, "INSERT trigger's WHEN condition cannot reference OLD values"},
		{"CREATE TRIGGER x AFTER DELETE ON t FOR EACH ROW WHEN (1 = NEW.a) EXECUTE PROCEDURE tr()", "NEW.a",
		 ERRCODE_INVALID_OBJECT_DEFINITION, "DELETE trigger's WHEN condition cannot reference NEW values"},
		{"CREATE TRIGGER x AFTER UPDATE ON t WHEN (NEW.b IS NULL) EXECUTE PROCEDURE tr()", "NEW.b",
		 ERRCODE_INVALID_OBJECT_DEFINITION, "statement trigger's WHEN condition cannot reference column values"},
		{"CREATE TRIGGER x BEFORE UPDATE ON t FOR EACH ROW WHEN (NEW.ctid <> OLD.ctid) EXECUTE PROCEDURE tr()",
		 "NEW.ctid", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "BEFORE trigger's WHEN condition cannot reference NEW system columns"},
	};
	for (const Case &c : cases)
	{
		const CaughtError e = fails(c.sql);

		EXPECT_EQ(e.sqlerrcode, c.code) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
		/* Through SPI the position is one in the statement SPI ran. */
		EXPECT_EQ(e.cursorpos != 0 ? e.cursorpos : e.internalpos, static_cast<int>(c.sql.find(c.reference)) + 1)
			<< c.sql;
	}
	/* An AFTER trigger may read the new row's system columns. */
	run("CREATE TRIGGER x AFTER UPDATE ON t FOR EACH ROW WHEN (NEW.ctid <> OLD.ctid) EXECUTE PROCEDURE tr()");
	// The condition is stored with the trigger; a trigger without WHEN has a null here.
	EXPECT_EQ(values("SELECT tgwhen IS NOT NULL FROM vq_trigger WHERE tgname = 'x'"), "t");
}

TEST_F(TriggerTest, ArgumentsRoundTripAndTheDescriptorIsInNameOrder)
{
	run("CREATE TABLE t (a int4, b text)");
	run("CREATE TRIGGER args AFTER INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr('a\\\\b', '', 'quiet')");
	run("CREATE TRIGGER none AFTER INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()");
	// tgargs holds the arguments one after another, each closed by a zero byte. The C++ literal
	// yields a, two backslashes and b, so the lengths are 4+1, 0+1 and 5+1, together 12. The empty
	// argument still counts as one of the three.
	EXPECT_EQ(values("SELECT tgnargs || ':' || octet_length(tgargs) FROM vq_trigger ORDER BY tgname"), "3:12,0:0");

	/* 17 more triggers, made out of order: the descriptor holds all 19 sorted by name. */
	std::vector<int> order = {9, 3, 17, 1, 12, 5, 14, 7, 16, 2, 11, 4, 15, 6, 13, 8, 10};

	// The numbers are padded to two digits so that name order equals number order; unpadded, t10
	// would sort before t2.
	for (int i : order)
		run("CREATE TRIGGER t" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
			" BEFORE DELETE ON t FOR EACH ROW EXECUTE PROCEDURE nothing()");

	const Oid	relid = RelnameGetRelid("t");
	// This takes a reference on the cache entry, which RelationClose gives back below. The
	// descriptor belongs to the entry, so it is read only in between; the names are copied into
	// strings.
	Relation	rel = RelationIdGetRelation(relid);

	ASSERT_NE(rel->triggers, nullptr);

	const TriggerDesc *desc = rel->triggers;
	std::vector<std::string> names;

	for (int i = 0; i < desc->numtriggers; i++)
		names.push_back(desc->triggers[i].name);
	EXPECT_EQ(desc->numtriggers, 19);
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	EXPECT_EQ(names.front(), "args");
	EXPECT_EQ(names.back(), "t17");
	// Fatal on a mismatch, because the next lines index into args and must not run past a shorter
	// array.
	ASSERT_EQ(desc->triggers[0].nargs, 3);
	EXPECT_STREQ(desc->triggers[0].args[0], "a\\\\b") << "both backslashes kept";
	EXPECT_STREQ(desc->triggers[0].args[1], "");
	EXPECT_EQ(desc->triggers[1].nargs, 0);
	EXPECT_EQ(desc->triggers[1].args, nullptr);
	/* Only the kinds present are flagged. */
	EXPECT_TRUE(desc->insert_after_row);
	EXPECT_TRUE(desc->delete_before_row);
	EXPECT_FALSE(desc->insert_before_row);
	EXPECT_FALSE(desc->delete_after_row);
	EXPECT_FALSE(desc->update_after_statement);
	RelationClose(rel);

	TriggerDesc empty {};

	// A descriptor with no triggers copies to null just like a null one, so "no triggers" has a
	// single form for whoever tests the pointer.
	EXPECT_EQ(CopyTriggerDesc(&empty), nullptr);
	EXPECT_EQ(CopyTriggerDesc(nullptr), nullptr);

	/* Rename, and the removal that DROP TRIGGER reaches; relhastriggers stays set. */
	run("ALTER TRIGGER none ON t RENAME TO renamed");
	EXPECT_EQ(fails("ALTER TRIGGER renamed ON t RENAME TO args").message,
			  "trigger \"args\" for relation \"t\" already exists");
	EXPECT_EQ(fails("ALTER TRIGGER none ON t RENAME TO x").message, "trigger \"none\" for table \"t\" does not exist");
	run("DROP TRIGGER renamed ON t");
	for (int i = 1; i <= 17; i++)
		run("DROP TRIGGER t" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " ON t");
	EXPECT_EQ(values("SELECT tgname FROM vq_trigger"), "args");
	EXPECT_EQ(values("SELECT relhastriggers FROM vq_class WHERE relname = 't'"), "t");
}

TEST_F(TriggerTest, OpaqueResultIsRepairedWithAWarning)
{
	run("CREATE TABLE t (a int4)");

	const Lines out = run("CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE old_style()");

	EXPECT_EQ(out, Lines{"changing return type of function old_style from \"opaque\" to \"trigger\""});
	// The repair changes the function's own catalog entry, not just the way this one trigger
	// treats it.
	EXPECT_EQ(get_func_rettype(kOpaque), type_oid::trigger);
}

TEST_F(TriggerTest, BeforeRowTriggersChainAndANullSkipsTheRow)
{
	run("CREATE TABLE t (a int4, b text)");
	run("CREATE TRIGGER b1 BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr('set:2:first')");
	run("CREATE TRIGGER b2 BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER s1 BEFORE INSERT ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER s2 AFTER INSERT ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER a1 AFTER INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()");

	// Shows the firing order: the statement trigger first, then the BEFORE row triggers by name,
	// then the queued row events, and the AFTER STATEMENT trigger last. b2 already sees "first"
	// because each BEFORE trigger receives the row its predecessor returned.
	EXPECT_EQ(run("INSERT INTO t VALUES (1, 'given')"),
			  (Lines{"s1: BEFORE STATEMENT INSERT on t depth 1",
					 "b1: BEFORE ROW INSERT on t depth 1 new (1,given)",
					 "b2: BEFORE ROW INSERT on t depth 1 new (1,first)",
					 "a1: AFTER ROW INSERT on t depth 1 new (1,first)",
					 "s2: AFTER STATEMENT INSERT on t depth 1"}));
	EXPECT_EQ(values("SELECT b FROM t"), "first");

	/* A trigger that returns no row stops the row: later triggers do not run, nothing is stored. */
	run("CREATE TRIGGER b0 BEFORE INSERT ON t FOR EACH ROW WHEN (NEW.a > 1) EXECUTE PROCEDURE tr('null')");
	// b0 sorts ahead of b1 and b2, so its missing row keeps both from running, and no AFTER ROW
	// event is queued for a1. The statement triggers fire all the same, as they do not depend on
	// any row being stored.
	EXPECT_EQ(run("INSERT INTO t VALUES (2, 'x')"),
			  (Lines{"s1: BEFORE STATEMENT INSERT on t depth 1", "b0: BEFORE ROW INSERT on t depth 1 new (2,x)",
					 "s2: AFTER STATEMENT INSERT on t depth 1"}));
	EXPECT_EQ(SPI_processed, 0u);
	EXPECT_EQ(values("SELECT count(*) FROM t"), "1");

	/* BEFORE DELETE returning no row skips that row only. */
	run("ALTER TABLE t DISABLE TRIGGER USER");
	// The triggers made so far are disabled, b0 among them, or it would have swallowed both rows.
	// Trigger d is created afterwards and is therefore enabled.
	run("INSERT INTO t VALUES (5, 'keep'), (6, 'go')");
	run("CREATE TRIGGER d BEFORE DELETE ON t FOR EACH ROW WHEN (OLD.b = 'keep') EXECUTE PROCEDURE tr('null')");
	run("DELETE FROM t WHERE a >= 5");
	// Rows 5 and 6 match the DELETE, d holds back row 5, and only row 6 is counted.
	EXPECT_EQ(SPI_processed, 1u);
	EXPECT_EQ(values("SELECT b FROM t ORDER BY a"), "first,keep");
}

TEST_F(TriggerTest, EnabledModesAgainstTheReplicationRole)
{
	run("CREATE TABLE t (a int4)");
	run("CREATE TRIGGER o AFTER INSERT ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER r AFTER INSERT ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER a AFTER INSERT ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER d AFTER INSERT ON t EXECUTE PROCEDURE tr()");
	run("ALTER TABLE t ENABLE REPLICA TRIGGER r");
	run("ALTER TABLE t ENABLE ALWAYS TRIGGER a");
	run("ALTER TABLE t DISABLE TRIGGER d");
	EXPECT_EQ(values("SELECT tgname || tgenabled FROM vq_trigger ORDER BY tgname"), "aA,dD,oO,rR");

	struct Case
	{
		const char *role;
		Lines		fired;
	};
	// origin and local select the same triggers: those in mode O and those in mode A. replica
	// swaps O for R. A fires under each role and d, being disabled, under none; the lines come in
	// name order.
	const std::vector<Case> cases = {
		{"origin", {"a: AFTER STATEMENT INSERT on t depth 1", "o: AFTER STATEMENT INSERT on t depth 1"}},
		{"local", {"a: AFTER STATEMENT INSERT on t depth 1", "o: AFTER STATEMENT INSERT on t depth 1"}},
		{"replica", {"a: AFTER STATEMENT INSERT on t depth 1", "r: AFTER STATEMENT INSERT on t depth 1"}},
	};
	for (const Case &c : cases)
	{
		run(std::string("SET session_replication_role = ") + c.role);
		EXPECT_EQ(run("INSERT INTO t VALUES (1)"), c.fired) << c.role;
	}
	// The role is a session setting, so it is put back rather than left at replica.
	run("SET session_replication_role = origin");
}

TEST_F(TriggerTest, ColumnListsWhenConditionsAndDepth)
{
	run("CREATE TABLE t (a int4, b text); CREATE TABLE u (n int4)");
	run("INSERT INTO t VALUES (1, 'x')");
	run("CREATE TRIGGER ofb BEFORE UPDATE OF b ON t FOR EACH ROW EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER nul AFTER UPDATE ON t FOR EACH ROW WHEN (NEW.b = NULL) EXECUTE PROCEDURE tr()");

	EXPECT_EQ(run("UPDATE t SET a = 2"), Lines{}) << "b is not assigned; a null WHEN does not fire";
	// The column list is matched against the columns named in SET, not against changed values: b =
	// b assigns the same "x" and still fires ofb.
	EXPECT_EQ(run("UPDATE t SET b = b"), Lines{"ofb: BEFORE ROW UPDATE on t depth 1 old (2,x) new (2,x)"});

	/* A trigger fired by a trigger's own statement runs at depth 2. */
	run("CREATE TRIGGER outer_t AFTER INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr('sql:INSERT INTO u VALUES (7)')");
	run("CREATE TRIGGER inner_u BEFORE INSERT ON u FOR EACH ROW EXECUTE PROCEDURE tr()");
	EXPECT_EQ(run("INSERT INTO t VALUES (3, 'y')"),
			  (Lines{"outer_t: AFTER ROW INSERT on t depth 1 new (3,y)", "inner_u: BEFORE ROW INSERT on u depth 2 new (7)"}));
	// Depth counts the trigger calls in progress, so a plain query outside any trigger sees 0.
	EXPECT_EQ(values("SELECT vq_trigger_depth()"), "0");
	EXPECT_EQ(trigger_call_depth, 0);

	/* The depth comes back after an error too. */
	run("CREATE TRIGGER bad BEFORE INSERT ON u FOR EACH ROW EXECUTE PROCEDURE tr('sql:SELECT 1/0')");
	EXPECT_EQ(fails("INSERT INTO u VALUES (1)").sqlerrcode, ERRCODE_DIVISION_BY_ZERO);
	EXPECT_EQ(trigger_call_depth, 0);
}

TEST_F(TriggerTest, ProtocolViolationsAndChangesOfTheRowBeingUpdated)
{
	run("CREATE TABLE t (a int4, b text)");
	run("INSERT INTO t VALUES (1, 'x')");
	run("CREATE TRIGGER st BEFORE DELETE ON t EXECUTE PROCEDURE tr('quiet', 'row')");
	run("CREATE TRIGGER sn BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr('quiet', 'sqlnull')");

	CaughtError e = fails("DELETE FROM t");

	EXPECT_EQ(e.sqlerrcode, ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED);
	EXPECT_EQ(e.message, "BEFORE STATEMENT trigger cannot return a value");
	e = fails("INSERT INTO t VALUES (2, 'y')");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED);
	// The argument 'sqlnull' makes the function return an SQL null, which is an error; that
	// differs from 'null' in the other tests, which returns no row and merely skips it. The
	// message names the function by its OID, here 971001.
	EXPECT_EQ(e.message, "trigger function " + std::to_string(kRecorder) + " returned null value");

	/* unique_key_recheck refuses any call that is not its own kind of trigger. */
	e = fails("SELECT unique_key_recheck()");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED);
	EXPECT_EQ(e.message, "function \"unique_key_recheck\" was not called by trigger manager");

	/* A BEFORE UPDATE trigger that updates its own row makes the outer update fail. */
	run("CREATE TRIGGER self BEFORE UPDATE ON t FOR EACH ROW WHEN (NEW.b = 'outer') "
		"EXECUTE PROCEDURE tr('quiet', 'sql:UPDATE t SET b = ''inner'' WHERE a = 1')");
	// The WHEN condition lets the trigger fire for 'outer' only, so its own update to 'inner' does
	// not fire it again. By the time the outer update reaches the row, the inner one has already
	// changed it.
	e = fails("UPDATE t SET b = 'outer' WHERE a = 1");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_TRIGGERED_DATA_CHANGE_VIOLATION);
	EXPECT_EQ(e.message, "tuple to be updated was already modified by an operation triggered by the current command");
	EXPECT_EQ(e.hint, "Consider using an AFTER trigger instead of a BEFORE trigger to propagate changes to other rows.");
	// The inner update went with the subtransaction, so neither 'inner' nor 'outer' is left.
	EXPECT_EQ(values("SELECT b FROM t"), "x");
}

TEST_F(TriggerTest, TruncateAndCopyFireTheirTriggers)
{
	run("CREATE TABLE t (a int4, b text)");
	run("INSERT INTO t VALUES (1, 'x')");
	run("CREATE TRIGGER bt BEFORE TRUNCATE ON t EXECUTE PROCEDURE tr()");
	run("CREATE TRIGGER at AFTER TRUNCATE ON t EXECUTE PROCEDURE tr()");
	EXPECT_EQ(run("TRUNCATE t"),
			  (Lines{"bt: BEFORE STATEMENT TRUNCATE on t depth 1", "at: AFTER STATEMENT TRUNCATE on t depth 1"}));

	/* COPY FROM goes row by row through the BEFORE trigger; a skipped row is not counted. */
	run("CREATE TRIGGER skip BEFORE INSERT ON t FOR EACH ROW WHEN (NEW.a = 2) EXECUTE PROCEDURE tr('null')");
	run("CREATE TRIGGER after_row AFTER INSERT ON t FOR EACH ROW EXECUTE PROCEDURE tr()");

	const std::string dir = make_scratch_dir("trigger_copy");
	const std::string path = dir + "/rows.txt";

	write_file(path, "1\tone\n2\ttwo\n3\tthree\n");

	// COPY is parsed and handed to ProcessUtility directly, which fills in the completion tag
	// checked below. What run() and SPI do otherwise is done by hand here: clearing the notices,
	// holding an active snapshot, and advancing the command counter so that the later SELECT sees
	// the rows.
	List	   *stmts = raw_parser(("COPY t FROM '" + path + "'").c_str());
	char		tag[64] = "";

	notices_.clear();
	PushActiveSnapshot(GetTransactionSnapshot());
	ProcessUtility(static_cast<Node *>(list_nth(stmts, 0)), "COPY", UTILITY_CONTEXT_TOPLEVEL, nullptr,
				   None_Receiver, tag);
	PopActiveSnapshot();
	CommandCounterIncrement();
	remove_scratch_dir(dir);

	EXPECT_STREQ(tag, "COPY 2");
	// The BEFORE trigger runs while the rows are read, whereas the AFTER ROW events wait for the
	// end of the command. That is why the line for row 2 comes ahead of the one for row 1.
	EXPECT_EQ(notices_, (Lines{"skip: BEFORE ROW INSERT on t depth 1 new (2,two)",
							   "after_row: AFTER ROW INSERT on t depth 1 new (1,one)",
							   "after_row: AFTER ROW INSERT on t depth 1 new (3,three)"}));
	EXPECT_EQ(values("SELECT b FROM t ORDER BY a"), "one,three");
}

TEST_F(TriggerTest, DeferredEventsFireAtCommitOrWhenMadeImmediate)
{
	run("CREATE TABLE t (a int4); CREATE TABLE u (n int4)");
	run("CREATE CONSTRAINT TRIGGER c AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
		"EXECUTE PROCEDURE tr()");
	EXPECT_EQ(values("SELECT contype || condeferrable::text || condeferred::text FROM vq_constraint "
					 "WHERE conname = 'c'"),
			  "ttruetrue");
	ASSERT_TRUE(commit_and_begin().message.empty());

	EXPECT_EQ(run("INSERT INTO t VALUES (1)"), Lines{}) << "deferred to commit";
	// Switching to immediate also fires what is already queued, so row 1 is reported by the SET
	// itself and not by a later INSERT.
	EXPECT_EQ(run("SET CONSTRAINTS ALL IMMEDIATE"), Lines{"c: AFTER ROW INSERT on t depth 1 new (1)"});
	EXPECT_EQ(run("INSERT INTO t VALUES (2)"), Lines{"c: AFTER ROW INSERT on t depth 1 new (2)"});
	run("SET CONSTRAINTS c DEFERRED");
	EXPECT_EQ(run("INSERT INTO t VALUES (3)"), Lines{});

	/* A queued event of the table refuses TRUNCATE. */
	const CaughtError e = fails("TRUNCATE t");

	// The event of row 3 is still waiting and refers to a row that TRUNCATE would take away. Only
	// the failed TRUNCATE is rolled back; the event stays queued and fires at the commit below.
	EXPECT_EQ(e.sqlerrcode, ERRCODE_OBJECT_IN_USE);
	EXPECT_EQ(commit_and_begin().message, "");
	EXPECT_EQ(notices_, Lines{"c: AFTER ROW INSERT on t depth 1 new (3)"});

	/* A deferred trigger whose statement queues another deferred event: the commit loop takes it too. */
	run("CREATE CONSTRAINT TRIGGER cu AFTER INSERT ON u DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
		"EXECUTE PROCEDURE tr()");
	run("CREATE CONSTRAINT TRIGGER ct AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
		"EXECUTE PROCEDURE tr('quiet', 'sql:INSERT INTO u VALUES (9)')");
	ASSERT_EQ(commit_and_begin().message, "");
	// A mode set by SET CONSTRAINTS ends with its transaction, so c is deferred again here and
	// must be switched once more. That gets its report out with the INSERT and leaves only ct and
	// cu for the commit.
	run("SET CONSTRAINTS c IMMEDIATE");
	EXPECT_EQ(run("INSERT INTO t VALUES (4)"), Lines{"c: AFTER ROW INSERT on t depth 1 new (4)"});
	EXPECT_EQ(commit_and_begin().message, "");
	// ct is quiet, so only cu reports. It runs at depth 1, not 2, because its event is queued and
	// taken up by the commit loop after ct has returned, not fired from within ct.
	EXPECT_EQ(notices_, Lines{"cu: AFTER ROW INSERT on u depth 1 new (9)"});
	EXPECT_EQ(values("SELECT count(*) FROM u"), "1");
}

TEST_F(TriggerTest, SetConstraintsLooksUpConstraintsByName)
{
	run("CREATE TABLE t (a int4 UNIQUE, b int4 CONSTRAINT later UNIQUE DEFERRABLE)");

	struct Case
	{
		std::string sql;
		int			code;				/* 0: accepted */
		std::string message;
	};
	// IMMEDIATE is accepted for a constraint that is not deferrable, as it is already checked that
	// way; only DEFERRED is refused. A three-part name passes when its first part is the current
	// database, and naming the same constraint twice does no harm.
	const std::vector<Case> cases = {
		{"SET CONSTRAINTS t_a_key DEFERRED", ERRCODE_WRONG_OBJECT_TYPE, "constraint \"t_a_key\" is not deferrable"},
		{"SET CONSTRAINTS t_a_key IMMEDIATE", 0, ""},
		{"SET CONSTRAINTS nosuch DEFERRED", ERRCODE_UNDEFINED_OBJECT, "constraint \"nosuch\" does not exist"},
		{"SET CONSTRAINTS other.public.later DEFERRED", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "cross-database references are not implemented: \"other.public.later\""},
		{"SET CONSTRAINTS regression.public.later DEFERRED", 0, ""},
		{"SET CONSTRAINTS public.later, later IMMEDIATE", 0, ""},
	};
	for (const Case &c : cases)
	{
		const CaughtError e = fails(c.sql);

		EXPECT_EQ(e.sqlerrcode, c.code) << c.sql;
		EXPECT_EQ(e.message, c.message) << c.sql;
	}
}

TEST_F(TriggerTest, DeferrableUniqueConstraintsCheckAtCommit)
{
	run("CREATE TABLE d (a int4 CONSTRAINT d_a UNIQUE DEFERRABLE INITIALLY DEFERRED)");
	// The constraint brings its own internal trigger, the one that repeats the uniqueness check
	// later; it is the only row in the catalog here.
	EXPECT_EQ(values("SELECT tgname LIKE 'Unique_ConstraintTrigger_%' FROM vq_trigger"), "t");
	// The table is committed first, because the next commit is meant to fail and would otherwise
	// take the table with it, leaving nothing to count.
	ASSERT_EQ(commit_and_begin().message, "");

	run("INSERT INTO d VALUES (1), (1)");
	EXPECT_EQ(values("SELECT count(*) FROM d"), "2") << "duplicates are taken until the check";

	CaughtError e = commit_and_begin();

	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
	EXPECT_EQ(values("SELECT count(*) FROM d"), "0");

	/* A duplicate gone again before commit is never reported. */
	run("INSERT INTO d VALUES (2)");
	run("INSERT INTO d VALUES (2)");
	// Both rows hold 2, so only ctid tells them apart; the largest one is the copy stored last.
	run("DELETE FROM d WHERE ctid = (SELECT max(ctid) FROM d)");
	EXPECT_EQ(commit_and_begin().message, "");
	EXPECT_EQ(values("SELECT a FROM d"), "2");

	/* Made immediate, the check runs at the end of each statement. */
	run("SET CONSTRAINTS d_a IMMEDIATE");
	// The 2 it collides with was committed above. The failure undoes just this INSERT, and the
	// immediate mode, set outside the subtransaction, still holds for the next one.
	e = fails("INSERT INTO d VALUES (2)");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
	run("INSERT INTO d VALUES (3)");
	EXPECT_EQ(commit_and_begin().message, "");
	EXPECT_EQ(values("SELECT a FROM d ORDER BY a"), "2,3");
}

TEST_F(TriggerTest, ASavepointRolledBackForgetsItsEventsAndModes)
{
	run("CREATE TABLE t (a int4)");
	run("CREATE CONSTRAINT TRIGGER c AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
		"EXECUTE PROCEDURE tr()");
	ASSERT_EQ(commit_and_begin().message, "");

	run("INSERT INTO t VALUES (1)");
	vq_test_begin_subtransaction("s");
	run("SET CONSTRAINTS ALL IMMEDIATE");	/* fires the event of row 1 inside the savepoint */
	EXPECT_EQ(notices_, Lines{"c: AFTER ROW INSERT on t depth 1 new (1)"});
	run("INSERT INTO t VALUES (2)");		/* immediate now: fires at once */
	EXPECT_EQ(notices_, Lines{"c: AFTER ROW INSERT on t depth 1 new (2)"});
	// Passing false rolls the savepoint back, and with it three things: row 2 with its event, the
	// immediate mode, and the mark that row 1's event had been fired.
	vq_test_end_subtransaction(false);
	SPI_restore_connection();

	/* Deferred again; row 2's event is gone, row 1's fires again at commit. */
	EXPECT_EQ(run("INSERT INTO t VALUES (3)"), Lines{});
	EXPECT_EQ(commit_and_begin().message, "");
	// Row 1 is reported a second time because its first firing was undone, while its INSERT came
	// before the savepoint and stands. The events run in the order in which they were queued.
	EXPECT_EQ(notices_, (Lines{"c: AFTER ROW INSERT on t depth 1 new (1)", "c: AFTER ROW INSERT on t depth 1 new (3)"}));
}

}								// namespace
