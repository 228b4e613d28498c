/*
 * portal_run_test.cpp
 *	  Portals: the strategy chosen for statement lists, fetching in every
 *	  direction from scroll and no-scroll portals with the position kept
 *	  at both ends (from a running executor and from a hold store), runs
 *	  by row count with their completion tags, statement lists run to
 *	  completion, result formats and the target lists of statements.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "executor/execMain.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/portal_run.h"
#include "tcop/querydesc.h"
#include "utils/elog.h"
#include "utils/portal.h"

namespace
{

/* Takes rows of one int4 column and counts start-ups and shut-downs. */
struct IntReceiver : DestReceiver
{
	std::vector<int32> rows;
	int			begins;
	int			ends;
};

void
int_begin(DestReceiver *self, int operation, TupleDesc typeinfo)
{
	(void) operation;
	(void) typeinfo;
	static_cast<IntReceiver *>(self)->begins++;
}

void
int_row(TupleTableSlot *slot, DestReceiver *self)
{
	bool		isnull;
	Datum		value = slot_getattr(slot, 1, &isnull);

	static_cast<IntReceiver *>(self)->rows.push_back(isnull ? -1 : DatumGetInt32(value));
}

void
int_end(DestReceiver *self)
{
	static_cast<IntReceiver *>(self)->ends++;
}

void
int_destroy(DestReceiver *self)
{
	(void) self;
}

IntReceiver
int_receiver()
{
	IntReceiver r;

	r.accept_row = int_row;
	r.begin_rows = int_begin;
	r.end_rows = int_end;
	r.destroy = int_destroy;
	r.dest_kind = DestDebug;
	r.begins = 0;
	r.ends = 0;
	return r;
}

std::string
joined(const std::vector<int32> &rows)
{
	std::string text;

	for (size_t i = 0; i < rows.size(); i++)
		text += (i > 0 ? "," : "") + std::to_string(rows[i]);
	return "[" + text + "]";
}

/* The executor runs of a step, "F3" forward for 3, "B1", "N0" no movement. */
std::string run_log;

void
logging_run(QueryDesc *qd, ScanDirection direction, int32 count)
{
	const char *d = direction == ForwardScanDirection ? "F" : direction == BackwardScanDirection ? "B" : "N";

	run_log += (run_log.empty() ? "" : " ") + std::string(d) + std::to_string(count);
	standard_ExecutorRun(qd, direction, count);
}

int			end_calls = 0;

void
counting_end(QueryDesc *qd)
{
	end_calls++;
	standard_ExecutorEnd(qd);
}

std::string
position_text(Portal portal)
{
	return "pos=" + std::to_string(portal->position) + (portal->at_start ? " start" : "") +
		(portal->at_end ? " end" : "");
}

List *
one(void *item)
{
	return lappend(NIL, item);
}

constexpr const char *kFiveRows = "VALUES (1), (2), (3), (4), (5)";

class PortalRunTest : public VqAnalysisTest
{
protected:
	void TearDown() override
	{
		ExecutorRun_hook = nullptr;
		ExecutorEnd_hook = nullptr;
		run_log.clear();
		VqAnalysisTest::TearDown();
	}

	/* A started portal over the statements, with the cursor options given. */
	static Portal start_portal(List *stmts, int cursor_options, const char *tag = "SELECT")
	{
		Portal		portal = CreatePortal("c", false, false);

		PortalDefineQuery(portal, nullptr, kFiveRows, tag, stmts, nullptr);
		portal->cursor_options = cursor_options;
		PortalStart(portal, nullptr, 0, nullptr);
		return portal;
	}
};

/* One fetch: direction and count, MOVE (rows discarded) or FETCH. */
struct FetchStep
{
	FetchDirection direction;
	int32		count;
	bool		move;
	const char *state;			/* rows sent, rows processed, position afterwards */
	const char *runs;			/* the executor runs it made */
};

constexpr bool FETCH = false;
constexpr bool MOVE = true;

/*
 * Runs the steps against the portal; per step the rows sent, the count
 * returned and the position, or the error report, and the executor runs
 * (none at all for a portal read from its hold store).
 */
void
run_steps(Portal portal, const std::vector<FetchStep> &steps, bool from_store = false)
{
	for (const FetchStep &step : steps)
	{
		IntReceiver r = int_receiver();
		DestReceiver *dest = step.move ? None_Receiver : static_cast<DestReceiver *>(&r);
		const MemoryContext before = CurrentMemoryContext;
		const Portal active_before = ActivePortal;
		uint32		processed = 0;

		run_log.clear();
		CaughtError e = catch_error([&] { processed = PortalRunFetch(portal, step.direction, step.count, dest); });
		std::string got;

		if (e.raised)
		{
			got = vq_analysis_report_text(e);
			EXPECT_EQ(portal->status, PORTAL_PHASE_FAILED);
		}
		else
		{
			got = joined(r.rows) + " n=" + std::to_string(processed) + " " + position_text(portal);
			EXPECT_EQ(portal->status, PORTAL_PHASE_READY);
			if (!step.move)
			{
				EXPECT_EQ(r.begins, r.ends);
			}
		}
		EXPECT_EQ(CurrentMemoryContext, before);
		EXPECT_EQ(ActivePortal, active_before);

		const std::string where = std::string(step.move ? "MOVE " : "FETCH ") +
			std::to_string(static_cast<int>(step.direction)) + " " + std::to_string(step.count);

		EXPECT_EQ(got, step.state) << where;
		EXPECT_EQ(run_log, from_store ? "" : step.runs) << where;
	}
}

/*
 * Every direction over five rows of a scroll portal, walking both ends:
 * absolute positions near the start rewind, those near the current row
 * step, the row after the end counts as a position, count 0 sends the
 * current row again and MOVE 0 only says whether there is one.
 */
const std::vector<FetchStep> kScrollSteps = {
	{FETCH_FORWARD, 2, FETCH, "[1,2] n=2 pos=2", "F2"},
	{FETCH_FORWARD, 0, FETCH, "[2] n=1 pos=2", "B1 F1"},
	{FETCH_RELATIVE, 0, FETCH, "[2] n=1 pos=2", "B1 F1"},
	{FETCH_BACKWARD, 1, FETCH, "[1] n=1 pos=1", "B1"},
	{FETCH_BACKWARD, 1, FETCH, "[] n=0 pos=0 start", "B1"},
	{FETCH_FORWARD, FETCH_ALL, FETCH, "[1,2,3,4,5] n=5 pos=5 end", "F0"},
	{FETCH_FORWARD, 1, FETCH, "[] n=0 pos=5 end", "N1"},
	{FETCH_BACKWARD, 1, FETCH, "[5] n=1 pos=5", "B1"},
	{FETCH_ABSOLUTE, 2, FETCH, "[2] n=1 pos=2", "F1 F1"},
	{FETCH_ABSOLUTE, -1, FETCH, "[5] n=1 pos=5", "F0 B1"},
	{FETCH_ABSOLUTE, 4, FETCH, "[4] n=1 pos=4", "B2 F1"},
	{FETCH_RELATIVE, -2, FETCH, "[2] n=1 pos=2", "B1 B1"},
	{FETCH_RELATIVE, 3, FETCH, "[5] n=1 pos=5", "F2 F1"},
	{FETCH_FORWARD, -2, FETCH, "[4,3] n=2 pos=3", "B2"},
	{FETCH_FORWARD, 0, MOVE, "[] n=1 pos=3", ""},
	{FETCH_ABSOLUTE, 0, FETCH, "[] n=0 pos=0 start", "N0"},
	{FETCH_FORWARD, 0, MOVE, "[] n=0 pos=0 start", ""},
	{FETCH_ABSOLUTE, 7, FETCH, "[] n=0 pos=5 end", "F6 N1"},
	{FETCH_BACKWARD, FETCH_ALL, MOVE, "[] n=5 pos=0 start", ""},
	{FETCH_FORWARD, 3, FETCH, "[1,2,3] n=3 pos=3", "F3"},
	{FETCH_BACKWARD, FETCH_ALL, MOVE, "[] n=2 pos=0 start", ""},
	{FETCH_RELATIVE, 1, FETCH, "[1] n=1 pos=1", "F1"},
	{FETCH_ABSOLUTE, -6, FETCH, "[] n=0 pos=0 start", "F0 B5 B1"},
	{FETCH_FORWARD, FETCH_ALL, FETCH, "[1,2,3,4,5] n=5 pos=5 end", "F0"},
	{FETCH_ABSOLUTE, 1, FETCH, "[1] n=1 pos=1", "F1"},
	{FETCH_ABSOLUTE, 5, FETCH, "[5] n=1 pos=5", "F3 F1"},
	{FETCH_ABSOLUTE, 5, FETCH, "[5] n=1 pos=5", "B1 F1"},
	{FETCH_FORWARD, 1, FETCH, "[] n=0 pos=5 end", "F1"},
	{FETCH_ABSOLUTE, 5, FETCH, "[5] n=1 pos=5", "B2 F1"},
	{FETCH_ABSOLUTE, 6, FETCH, "[] n=0 pos=5 end", "F1"},
	{FETCH_RELATIVE, -1, FETCH, "[5] n=1 pos=5", "B1"},
	{FETCH_BACKWARD, 9, FETCH, "[4,3,2,1] n=4 pos=0 start", "B9"},
	{FETCH_RELATIVE, 0, FETCH, "[] n=0 pos=0 start", "N0"},
};

/*
 * The walk over a portal whose executor runs as it goes, and over one read
 * from its hold store (a SELECT with a data-modifying WITH runs to
 * completion first): for the store one executor run fills it on the
 * first fetch, and every fetch afterwards reads the store alone.
 */
TEST_F(PortalRunTest, ScrollPortalFetchesInEveryDirection)
{
	for (const bool from_store : {false, true})
	{
		const std::string result = plan_statement(
			kFiveRows,
			[&](PlannedStmt *stmt) {
				stmt->hasModifyingCTE = from_store;

				Portal		portal = start_portal(one(stmt), CURSOR_OPTION_SCROLL);

				EXPECT_EQ(portal->strategy, from_store ? STRATEGY_SINGLE_MODIFYING_WITH : STRATEGY_SINGLE_SELECT);
				EXPECT_EQ(portal->status, PORTAL_PHASE_READY);
				EXPECT_EQ(position_text(portal), "pos=0 start");
				EXPECT_EQ(portal->query_desc == nullptr, from_store);
				EXPECT_EQ(portal->hold_store, nullptr) << "a store is filled on first use";
				ExecutorRun_hook = logging_run;
				if (from_store)
				{
					run_steps(portal, {{FETCH_FORWARD, 2, FETCH, kScrollSteps[0].state, "F0"}});
					EXPECT_NE(portal->hold_store, nullptr);
					run_steps(portal, std::vector<FetchStep>(kScrollSteps.begin() + 1, kScrollSteps.end()), true);
				}
				else
					run_steps(portal, kScrollSteps);
				ExecutorRun_hook = nullptr;
				PortalDrop(portal, false);
				return std::string("ran");
			},
			CURSOR_OPTION_SCROLL);

		EXPECT_EQ(result, "ran") << (from_store ? "from the store" : "from the executor");
	}
}

/*
 * A no-scroll portal refuses every backward step, even at its start and
 * even where only the current row is asked for again; MOVE 0, rewinds to
 * an absolute position and MOVE BACKWARD ALL go no step backward.
 */
TEST_F(PortalRunTest, NoScrollPortalRefusesBackwardFetches)
{
	const std::string refused = "ERROR 55000: cursor can only scan forward\n"
		"HINT: Declare it with SCROLL option to enable backward scan.";
	const struct
	{
		bool		from_store;
		std::vector<FetchStep> steps;
	}			walks[] = {
		{false, {{FETCH_BACKWARD, 1, FETCH, refused.c_str(), ""}}},
		{false, {{FETCH_RELATIVE, -1, MOVE, refused.c_str(), ""}}},
		{false,
		 {
			{FETCH_FORWARD, 2, FETCH, "[1,2] n=2 pos=2", "F2"},
			{FETCH_FORWARD, 0, MOVE, "[] n=1 pos=2", ""},
			{FETCH_ABSOLUTE, 1, FETCH, "[1] n=1 pos=1", "F1"},
			{FETCH_BACKWARD, FETCH_ALL, MOVE, "[] n=0 pos=0 start", ""},
			{FETCH_FORWARD, FETCH_ALL, FETCH, "[1,2,3,4,5] n=5 pos=5 end", "F0"},
			{FETCH_RELATIVE, 0, FETCH, "[] n=0 pos=5 end", "N0"},
			{FETCH_ABSOLUTE, -1, FETCH, refused.c_str(), "N0"},
		 }},
		{false,
		 {
			{FETCH_FORWARD, 1, FETCH, "[1] n=1 pos=1", "F1"},
			{FETCH_FORWARD, 0, FETCH, refused.c_str(), ""},
		 }},
		/* A store filled on the first fetch, read forward only. */
		{true,
		 {
			{FETCH_FORWARD, 2, FETCH, "[1,2] n=2 pos=2", "F0"},
			{FETCH_ABSOLUTE, 1, FETCH, "[1] n=1 pos=1", ""},
			{FETCH_BACKWARD, FETCH_ALL, MOVE, "[] n=0 pos=0 start", ""},
			{FETCH_FORWARD, FETCH_ALL, FETCH, "[1,2,3,4,5] n=5 pos=5 end", ""},
			{FETCH_BACKWARD, 1, FETCH, refused.c_str(), ""},
		 }},
	};

	for (const auto &walk : walks)
	{
		const std::string result = plan_statement(kFiveRows, [&](PlannedStmt *stmt) {
			stmt->hasModifyingCTE = walk.from_store;

			Portal		portal = start_portal(one(stmt), CURSOR_OPTION_NO_SCROLL);

			ExecutorRun_hook = logging_run;
			run_steps(portal, walk.steps);
			ExecutorRun_hook = nullptr;
			PortalDrop(portal, false);
			return std::string("ran");
		});

		EXPECT_EQ(result, "ran");
	}
}

/* Strategies of hand-made statement lists. */
enum class Kind
{
	query,
	planned,
	utility,
};

struct StmtSpec
{
	Kind		kind;
	CmdType		operation;
	bool		sets_tag;
	bool		returning;
	bool		modifying_with = false;
	bool		utility_part = false;
};

Node *
make_stmt(const StmtSpec &spec)
{
	if (spec.kind == Kind::query)
	{
		Query	   *q = makeNode(Query);

		q->commandType = spec.operation;
		q->canSetTag = spec.sets_tag;
		q->hasModifyingCTE = spec.modifying_with;
		if (spec.returning)
			q->returningList = one(makeNode(TargetEntry));
		if (spec.utility_part)
			q->utilityStmt = reinterpret_cast<Node *>(makeNode(DeclareCursorStmt));
		return reinterpret_cast<Node *>(q);
	}
	if (spec.kind == Kind::planned)
	{
		PlannedStmt *p = makeNode(PlannedStmt);

		p->commandType = spec.operation;
		p->canSetTag = spec.sets_tag;
		p->hasReturning = spec.returning;
		p->hasModifyingCTE = spec.modifying_with;
		if (spec.utility_part)
			p->utilityStmt = reinterpret_cast<Node *>(makeNode(DeclareCursorStmt));
		return reinterpret_cast<Node *>(p);
	}
	return reinterpret_cast<Node *>(makeNode(CheckpointRequestStmt));
}

TEST_F(PortalRunTest, StrategyOfStatementLists)
{
	const StmtSpec select_q{Kind::query, CMD_SELECT, true, false};
	const StmtSpec select_p{Kind::planned, CMD_SELECT, true, false};
	const StmtSpec returning_q{Kind::query, CMD_INSERT, true, true};
	const StmtSpec returning_p{Kind::planned, CMD_UPDATE, true, true};
	const StmtSpec plain_p{Kind::planned, CMD_DELETE, true, false};
	const StmtSpec untagged_p{Kind::planned, CMD_INSERT, false, false};
	const StmtSpec untagged_q{Kind::query, CMD_SELECT, false, false};
	const StmtSpec utility{Kind::utility, CMD_UTILITY, false, false};
	const struct
	{
		const char *what;
		std::vector<StmtSpec> list;
		PortalStrategy expected;
	}			cases[] = {
		{"empty", {}, STRATEGY_MULTIPLE},
		{"analysed SELECT", {select_q}, STRATEGY_SINGLE_SELECT},
		{"planned SELECT", {select_p}, STRATEGY_SINGLE_SELECT},
		{"analysed SELECT with data-modifying WITH", {{Kind::query, CMD_SELECT, true, false, true}},
		 STRATEGY_SINGLE_MODIFYING_WITH},
		{"planned SELECT with data-modifying WITH", {{Kind::planned, CMD_SELECT, true, false, true}},
		 STRATEGY_SINGLE_MODIFYING_WITH},
		{"planned DECLARE CURSOR", {{Kind::planned, CMD_SELECT, true, false, false, true}}, STRATEGY_MULTIPLE},
		{"analysed utility returning no rows", {{Kind::query, CMD_UTILITY, true, false, false, true}},
		 STRATEGY_MULTIPLE},
		{"utility statement returning no rows", {utility}, STRATEGY_MULTIPLE},
		{"SELECT that sets no tag", {untagged_q}, STRATEGY_MULTIPLE},
		{"analysed RETURNING", {returning_q}, STRATEGY_SINGLE_RETURNING},
		{"planned RETURNING", {returning_p}, STRATEGY_SINGLE_RETURNING},
		{"planned without RETURNING", {plain_p}, STRATEGY_MULTIPLE},
		{"RETURNING among untagged statements", {untagged_p, returning_p, untagged_q}, STRATEGY_SINGLE_RETURNING},
		{"utility statements are ignored", {utility, returning_q, utility}, STRATEGY_SINGLE_RETURNING},
		{"two RETURNING statements", {returning_p, returning_q}, STRATEGY_MULTIPLE},
		{"tagged statement without RETURNING", {untagged_p, plain_p, returning_p}, STRATEGY_MULTIPLE},
		{"two SELECTs", {select_p, select_q}, STRATEGY_MULTIPLE},
		{"no statement sets the tag", {untagged_p, untagged_q}, STRATEGY_MULTIPLE},
	};

	for (const auto &c : cases)
	{
		List	   *stmts = NIL;

		for (const StmtSpec &spec : c.list)
			stmts = lappend(stmts, make_stmt(spec));
		EXPECT_EQ(ChoosePortalStrategy(stmts), c.expected) << c.what;
	}
}

/* The strategies of statements as analysis, rewriting and planning leave them. */
TEST_F(PortalRunTest, StrategyOfAnalysedAndPlannedStatements)
{
	make_case_tables();

	const struct
	{
		const char *sql;
		PortalStrategy expected;
	}			cases[] = {
		{"SELECT 1", STRATEGY_SINGLE_SELECT},
		{kFiveRows, STRATEGY_SINGLE_SELECT},
		{"SELECT a FROM t2 WHERE b = 'x'", STRATEGY_SINGLE_SELECT},
		{"INSERT INTO t2 VALUES (1, 'a')", STRATEGY_MULTIPLE},
		{"INSERT INTO t2 VALUES (1, 'a') RETURNING a", STRATEGY_SINGLE_RETURNING},
		{"UPDATE t2 SET a = 2 RETURNING b", STRATEGY_SINGLE_RETURNING},
		{"DELETE FROM t2", STRATEGY_MULTIPLE},
	};

	for (const auto &c : cases)
	{
		const std::string expected = std::to_string(static_cast<int>(c.expected));

		EXPECT_EQ(rewrite_statement(c.sql,
									[](List *queries) {
										return std::to_string(static_cast<int>(ChoosePortalStrategy(queries)));
									}),
				  expected)
			<< "analysed: " << c.sql;
		EXPECT_EQ(plan_statement(c.sql,
								 [](PlannedStmt *stmt) {
									 return std::to_string(static_cast<int>(ChoosePortalStrategy(one(stmt))));
								 }),
				  expected)
			<< "planned: " << c.sql;
	}
}

/*
 * Runs by row count: a single SELECT suspends until its last rows and
 * tags each run with the rows of that run; a portal read from its hold
 * store keeps the tag of the statement that filled it.
 */
TEST_F(PortalRunTest, RunsByRowCountAndTheirTags)
{
	for (const bool from_store : {false, true})
	{
		std::string log;
		const std::string result = plan_statement(kFiveRows, [&](PlannedStmt *stmt) {
			stmt->hasModifyingCTE = from_store;

			Portal		portal = start_portal(one(stmt), 0);

			for (int i = 0; i < 4; i++)
			{
				IntReceiver r = int_receiver();
				char		tag[COMPLETION_TAG_BUFSIZE] = "stale";
				const bool	done = PortalRun(portal, 2, true, &r, &r, tag);

				log += joined(r.rows) + " " + tag + (done ? " done" : " suspended") + "\n";
				EXPECT_EQ(portal->status, PORTAL_PHASE_READY);
			}
			PortalDrop(portal, false);
			return std::string("ran");
		});

		EXPECT_EQ(result, "ran");
		if (from_store)
		{
			EXPECT_EQ(log, "[1,2] SELECT 5 suspended\n[3,4] SELECT 5 suspended\n[5] SELECT 5 done\n"
					  "[] SELECT 5 done\n");
		}
		else
		{
			EXPECT_EQ(log, "[1,2] SELECT 2 suspended\n[3,4] SELECT 2 suspended\n[5] SELECT 1 done\n"
					  "[] SELECT 0 done\n");
		}
	}
}

/*
 * A statement list runs to completion at once: rows of the statement that
 * sets the tag go to the receiver, the others' to the alternate one; the
 * portal is done afterwards.
 */
TEST_F(PortalRunTest, StatementListRunsToCompletion)
{
	const std::string result = plan_statement("VALUES (7), (8)", [&](PlannedStmt *stmt) {
		PlannedStmt *untagged = copyObject(stmt);

		untagged->canSetTag = false;

		Portal		portal = start_portal(lappend(one(untagged), stmt), 0);

		EXPECT_EQ(portal->strategy, STRATEGY_MULTIPLE);
		EXPECT_EQ(portal->result_desc, nullptr);

		IntReceiver r = int_receiver();
		IntReceiver alt = int_receiver();
		char		tag[COMPLETION_TAG_BUFSIZE];

		EXPECT_TRUE(PortalRun(portal, FETCH_ALL, true, &r, &alt, tag));
		EXPECT_EQ(joined(r.rows), "[7,8]");
		EXPECT_EQ(joined(alt.rows), "[7,8]");
		EXPECT_EQ(std::string(tag), "SELECT 2");
		EXPECT_EQ(portal->status, PORTAL_PHASE_DONE);
		PortalDrop(portal, false);
		return std::string("ran");
	});

	EXPECT_EQ(result, "ran");
}

/* A list that did no work of its own (a rule replaced it) answers its command with no rows. */
TEST_F(PortalRunTest, EmptyListAnswersItsCommand)
{
	const struct
	{
		const char *command_tag;
		const char *expected;
	}			cases[] = {
		{"UPDATE", "UPDATE 0"},
		{"DELETE", "DELETE 0"},
		{"INSERT", "INSERT 0 0"},
		{"SELECT", "SELECT 0 0"},
		{"CREATE TABLE", "CREATE TABLE"},
		{nullptr, ""},
	};

	for (const auto &c : cases)
	{
		Portal		portal = start_portal(NIL, 0, c.command_tag);
		IntReceiver r = int_receiver();
		char		tag[COMPLETION_TAG_BUFSIZE] = "stale";

		EXPECT_TRUE(PortalRun(portal, FETCH_ALL, true, &r, &r, tag));
		EXPECT_EQ(std::string(tag), c.expected) << (c.command_tag ? c.command_tag : "(none)");
		EXPECT_TRUE(r.rows.empty());
		PortalDrop(portal, false);
	}
}

TEST_F(PortalRunTest, ResultFormatsPerColumn)
{
	const struct
	{
		std::vector<int16> codes;
		std::string expected;
	}			cases[] = {
		{{}, "0 0 0"},
		{{1}, "1 1 1"},
		{{1, 0, 1}, "1 0 1"},
		{{1, 0}, "ERROR 08P01: bind message has 2 result formats but query has 3 columns"},
		{{0, 1, 1, 0}, "ERROR 08P01: bind message has 4 result formats but query has 3 columns"},
	};

	for (const auto &c : cases)
	{
		const std::string result = plan_statement("VALUES (1, 'a', 2.5)", [&](PlannedStmt *stmt) {
			Portal		portal = start_portal(one(stmt), 0);
			std::string got;
			CaughtError e = catch_error(
				[&] { PortalSetResultFormat(portal, static_cast<int>(c.codes.size()), c.codes.data()); });

			if (e.raised)
				got = vq_analysis_report_text(e);
			else
				for (int i = 0; i < portal->result_desc->natts; i++)
					got += (i > 0 ? " " : "") + std::to_string(portal->formats[i]);
			PortalDrop(portal, false);
			return got;
		});

		EXPECT_EQ(result, c.expected) << c.codes.size() << " codes";
	}

	/* More columns than the portal keeps in itself: each gets its own code still. */
	const std::string wide = plan_statement("VALUES (1, 2, 3, 4, 5, 6)", [&](PlannedStmt *stmt) {
		Portal		portal = start_portal(one(stmt), 0);
		const int16 codes[6] = {1, 0, 0, 1, 1, 0};
		std::string got;

		PortalSetResultFormat(portal, 6, codes);
		for (int i = 0; i < portal->result_desc->natts; i++)
			got += (i > 0 ? " " : "") + std::to_string(portal->formats[i]);
		PortalDrop(portal, false);
		return got;
	});

	EXPECT_EQ(wide, "1 0 0 1 1 0");

	/* A portal that returns no rows keeps no codes. */
	Portal		portal = start_portal(NIL, 0, "UPDATE");
	const int16 binary = 1;

	PortalSetResultFormat(portal, 1, &binary);
	EXPECT_EQ(portal->formats, nullptr);
	PortalDrop(portal, false);
}

/*
 * The target list of a FETCH is its cursor's; MOVE, a missing cursor and
 * a cursor over a statement list have none; EXECUTE of a missing
 * prepared statement fails.
 */
TEST_F(PortalRunTest, TargetListsOfCursorStatements)
{
	const std::string result = plan_statement("VALUES (1, 'a')", [&](PlannedStmt *stmt) {
		Portal		portal = start_portal(one(stmt), 0);
		FetchMoveStmt *fetch = makeNode(FetchMoveStmt);
		std::string got;

		fetch->portalname = pstrdup("c");
		got += std::to_string(list_length(FetchStatementTargetList(reinterpret_cast<Node *>(fetch))));
		fetch->is_move = true;
		got += " " + std::to_string(list_length(FetchStatementTargetList(reinterpret_cast<Node *>(fetch))));
		fetch->is_move = false;
		fetch->portalname = pstrdup("nosuch");
		got += " " + std::to_string(list_length(FetchStatementTargetList(reinterpret_cast<Node *>(fetch))));
		PortalDrop(portal, false);

		portal = start_portal(lappend(one(stmt), stmt), 0);
		fetch->portalname = pstrdup("c");
		got += " " + std::to_string(list_length(FetchStatementTargetList(reinterpret_cast<Node *>(fetch))));
		PortalDrop(portal, false);

		ExecutePreparedStmt *execute = makeNode(ExecutePreparedStmt);

		execute->name = pstrdup("p1");
		CaughtError e = catch_error([&] { FetchStatementTargetList(reinterpret_cast<Node *>(execute)); });

		got += "\n" + (e.raised ? vq_analysis_report_text(e) : std::string("no error"));
		return got;
	});

	EXPECT_EQ(result, "2 0 0 0\nERROR 26000: prepared statement \"p1\" does not exist");
}

/*
 * Dropping a portal ends its executor run once; a failed portal's run is
 * left to the abort processing.
 */
TEST_F(PortalRunTest, CleanupEndsTheExecutorUnlessThePortalFailed)
{
	for (const bool fail : {false, true})
	{
		const std::string result = plan_statement(kFiveRows, [&](PlannedStmt *stmt) {
			Portal		portal = start_portal(one(stmt), CURSOR_OPTION_NO_SCROLL);

			end_calls = 0;
			ExecutorEnd_hook = counting_end;
			(void) PortalRunFetch(portal, FETCH_FORWARD, 2, None_Receiver);
			if (fail)
			{
				CaughtError e = catch_error([&] { PortalRunFetch(portal, FETCH_BACKWARD, 1, None_Receiver); });

				EXPECT_TRUE(e.raised);
				EXPECT_EQ(portal->status, PORTAL_PHASE_FAILED);
				EXPECT_EQ(portal->query_desc, nullptr) << "detached when it failed";
			}
			EXPECT_EQ(end_calls, 0);
			PortalDrop(portal, false);
			const int	ends = end_calls;

			ExecutorEnd_hook = nullptr;
			return std::to_string(ends);
		});

		EXPECT_EQ(result, fail ? "0" : "1") << (fail ? "failed" : "ready");
	}
}

}								/* namespace */

namespace
{

void
failing_start(QueryDesc *qd, int32 eflags)
{
	(void) qd;
	(void) eflags;
	elog(ERROR, "start refused");
}

void
failing_run(QueryDesc *qd, ScanDirection direction, int32 count)
{
	(void) qd;
	(void) direction;
	(void) count;
	elog(ERROR, "run refused");
}

/*
 * An error while a portal starts, runs or fetches marks it failed and
 * gives the caller back its active portal, resource owner and memory
 * contexts.
 */
TEST_F(PortalRunTest, ErrorsMarkThePortalFailedAndRestoreTheCaller)
{
	enum class Entry
	{
		start,
		run,
		fetch,
	};
	const struct
	{
		Entry		entry;
		bool		from_store;
		const char *expected;
	}			cases[] = {
		{Entry::start, false, "start refused"},
		{Entry::run, false, "run refused"},
		{Entry::run, true, "run refused"},
		{Entry::fetch, false, "run refused"},
		{Entry::fetch, true, "run refused"},
	};

	for (const auto &c : cases)
	{
		const std::string result = plan_statement(kFiveRows, [&](PlannedStmt *stmt) {
			stmt->hasModifyingCTE = c.from_store;

			Portal		portal = CreatePortal("c", false, false);

			PortalDefineQuery(portal, nullptr, kFiveRows, "SELECT", one(stmt), nullptr);

			const MemoryContext context = CurrentMemoryContext;
			const MemoryContext portal_context = PortalContext;
			const ResourceOwner owner = CurrentResourceOwner;
			const Portal active = ActivePortal;
			IntReceiver r = int_receiver();

			if (c.entry == Entry::start)
				ExecutorStart_hook = failing_start;
			else
			{
				PortalStart(portal, nullptr, 0, nullptr);
				ExecutorRun_hook = failing_run;
			}

			CaughtError e = catch_error([&] {
				if (c.entry == Entry::start)
					PortalStart(portal, nullptr, 0, nullptr);
				else if (c.entry == Entry::run)
					(void) PortalRun(portal, FETCH_ALL, true, &r, &r, nullptr);
				else
					(void) PortalRunFetch(portal, FETCH_FORWARD, 1, &r);
			});

			ExecutorStart_hook = nullptr;
			ExecutorRun_hook = nullptr;
			EXPECT_EQ(portal->status, PORTAL_PHASE_FAILED);
			EXPECT_EQ(CurrentMemoryContext, context);
			EXPECT_EQ(PortalContext, portal_context);
			EXPECT_EQ(CurrentResourceOwner, owner);
			EXPECT_EQ(ActivePortal, active);
			PortalDrop(portal, false);
			return e.raised ? e.message : std::string("no error");
		});

		EXPECT_EQ(result, c.expected) << static_cast<int>(c.entry) << (c.from_store ? " from the store" : "");
	}
}

}								/* namespace */
