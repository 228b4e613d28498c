/*
 * vq_analysis_harness.cpp
 *	  The analysis fixture of vq_analysis_harness.h: one SELECT driven
 *	  through the range-table, target-list, expression, coercion and
 *	  collation routines in the order the statement analysis uses them,
 *	  whole statements through the analysis and the rewriter, inside a
 *	  subtransaction per case.
 */
#include "vq_analysis_harness.h"
#include "vq_test_xact.h"

#include <regex>

#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_param.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace
{

// Takes SQL text through parser, analysis, rewriter, planner and executor as far as a case asks,
// and returns the outcome as text that a test can compare. The fixture's case methods all end in
// run(), whose mode picks one of the free functions below. The later stages nest through
// callbacks: execution hands a function to planning, which hands one to rewriting, so each stage
// works while the memory and subtransaction of the case are still there. Arguments that only
// planning or execution needs travel through member fields, set just before run() and cleared just
// after it. An ERROR raised on the way becomes the report text instead of the result.
enum ParamMode
{
	// The first three values choose the parameter handling inside analyse_select(). The other four
	// choose a different routine altogether, so run() must test for them before it casts what is
	// left back to ParamMode.
	kNoParams,
	kFixedParams,
	kDeducedParams,
	kStatement,
	kRewrite,
	kPlan,
	kExecute,
};

/* The query id the rewrite cases give the analysed statement. */
constexpr uint32 kCaseQueryId = 4242;


/* The one simple SELECT of sql; an error for anything else. */
SelectStmt *
one_select(const char *sql)
{
	List	   *stmts = raw_parser(sql);

	// The length is tested first, so an empty string, which parses to no statements, is refused
	// before the head of the list is read.
	if (list_length(stmts) != 1 || !IsA(lfirst(list_head(stmts)), SelectStmt))
		elog(ERROR, "the analysis harness takes one SELECT: %s", sql);

	SelectStmt *stmt = (SelectStmt *) lfirst(list_head(stmts));

	// A UNION and a bare VALUES list are SelectStmt nodes as well, so the tag test above lets them
	// through and they have to be refused here.
	if (stmt->op != SETOP_NONE || stmt->valuesLists != NIL)
		elog(ERROR, "the analysis harness takes a simple SELECT: %s", sql);
	return stmt;
}

/*
 * The analysis of sql through parse_analyze (or its deducing form): the
 * select list, and the WHERE condition on a second line.  The deduced
 * types are left in *ptypes and *nparams as the parameter hooks leave them.
 */
std::string
analyse_select(const char *sql, ParamMode mode, Oid **ptypes, int *nparams)
{
	SelectStmt *stmt = one_select(sql);
	Query	   *query;

	// The deducing form gets the addresses of the array and the count, because it may replace both
	// while it meets new parameters. The fixed form gets their present values and cannot change
	// what the caller holds.
	if (mode == kDeducedParams)
		query = parse_analyze_varparams((Node *) stmt, sql, ptypes, nparams);
	else if (mode == kFixedParams)
		query = parse_analyze((Node *) stmt, sql, *ptypes, *nparams);
	else
		query = parse_analyze((Node *) stmt, sql, nullptr, 0);

	std::string text = vq_node_text_without_locations(query->targetList);
	Node	   *qual = query->jointree != nullptr ? query->jointree->quals : nullptr;

	if (qual != nullptr)
		text += "\nWHERE " + vq_node_text_without_locations(qual);
	return text;
}

/* The Query of one statement through parse_analyze, as node text. */
std::string
analyse_statement(const char *sql)
{
	List	   *stmts = raw_parser(sql);

	if (list_length(stmts) != 1)
		elog(ERROR, "the analysis harness takes one statement: %s", sql);

	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr,
									  0);

	return vq_node_text_without_locations(query);
}

/* One statement through parse_analyze and QueryRewrite, shown by show (the summary lines by default). */
std::string
rewrite_one_statement(const char *sql, const std::function<std::string(List *)> *show)
{
	List	   *stmts = raw_parser(sql);

	if (list_length(stmts) != 1)
		elog(ERROR, "the analysis harness takes one statement: %s", sql);

	Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql, nullptr,
									  0);

	// Set between analysis and rewriting, so that the id field of each summary line shows whether
	// a rewritten query carries the id of its original.
	query->queryId = kCaseQueryId;

	List	   *rewritten = QueryRewrite(query);

	// Both tests are needed: the pointer is null when run() was given no function, while
	// rewrite_statement() always passes an address, behind which the function is empty by default.
	// Calling an empty std::function throws.
	if (show != nullptr && *show)
		return (*show)(rewritten);
	return vq_rewritten_list_text(rewritten);
}

/* One statement through parse_analyze, QueryRewrite (one query) and planner. */
std::string
plan_one_statement(const char *sql, int cursorOptions,
				   const std::function<std::string(PlannedStmt *)> *show)
{
	// The planner runs inside the show callback of the rewrite step, so parsing, analysis and the
	// query id are the same as for a rewrite case. Capturing by reference is enough, since the
	// callback is called before this function returns.
	std::function<std::string(List *)> plan_it = [&](List *rewritten) -> std::string {
		if (list_length(rewritten) != 1)
			elog(ERROR, "the analysis harness plans one rewritten query: %s", sql);

		PlannedStmt *stmt = planner(static_cast<Query *>(lfirst(list_head(rewritten))),
									cursorOptions, nullptr);

		if (show != nullptr && *show)
			return (*show)(stmt);
		return vq_node_text_without_locations(stmt);
	};

	return rewrite_one_statement(sql, &plan_it);
}

/*
 * A receiver that writes what it is given as the execution cases show it:
 * the descriptor line at start-up, one line per row.
 */
struct RecordingReceiver : DestReceiver
{
	// Borrowed from execute_one_statement(), which keeps the string alive for the whole run.
	std::string *text;
	// Tells a result of no rows, which still has its descriptor line, from a statement for which
	// the executor never began the receiver.
	bool		started;
};

void
record_begin(DestReceiver *self, int operation, TupleDesc typeinfo)
{
	auto	   *me = static_cast<RecordingReceiver *>(self);
	std::string line;

	(void) operation;
	for (int i = 0; i < typeinfo->natts; i++)
	{
		const AttributeRecord *att = typeinfo->attrs[i];
		char	   *type = format_type_be(att->atttypid);

		line += std::string(i > 0 ? " | " : "") + att->attname + ":" + type;
	}
	*me->text = line;
	me->started = true;
}

void
record_row(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *me = static_cast<RecordingReceiver *>(self);
	TupleDesc	typeinfo = slot->descriptor;
	std::string line;

	for (int i = 0; i < typeinfo->natts; i++)
	{
		bool		isnull;
		// Attribute numbers count from 1 and the attrs array from 0, hence i + 1 here and plain i
		// for the type below.
		Datum		value = slot_getattr(slot, i + 1, &isnull);

		line += i > 0 ? " | " : "";
		if (isnull)
		{
			// Written without quotes, so a text value spelled NULL looks the same in the result as
			// a real null.
			line += "NULL";
			continue;
		}

		Oid			output;
		bool		varlena;

		getTypeOutputInfo(typeinfo->attrs[i]->atttypid, &output, &varlena);
		line += OidOutputFunctionCall(output, value);
	}
	*me->text += "\n" + line;
}

// Serves as both end_rows and destroy. The receiver is a local variable and its text belongs to
// the function that made it, so there is nothing to release.
void
record_end(DestReceiver *self)
{
	(void) self;
}

/*
 * One statement planned as plan_statement() plans it, then run by the
 * executor into dest (the recording receiver when null).
 */
std::string
execute_one_statement(const char *sql, DestReceiver *dest, int eflags)
{
	std::string text;
	RecordingReceiver recorder{};

	recorder.accept_row = record_row;
	recorder.begin_rows = record_begin;
	recorder.end_rows = record_end;
	recorder.destroy = record_end;
	recorder.dest_kind = DestNone;
	recorder.text = &text;
	recorder.started = false;

	DestReceiver *receiver = dest != nullptr ? dest : &recorder;
	uint32		processed = 0;
	// The returned string is empty on purpose: the outcome leaves through text and processed,
	// which live outside the callback, and the return value of plan_one_statement() is ignored
	// below.
	std::function<std::string(PlannedStmt *)> run_it = [&](PlannedStmt *stmt) -> std::string {
		QueryDesc  *qd = CreateQueryDesc(stmt, sql, GetTransactionSnapshot(), nullptr, receiver, nullptr, 0);

		ExecutorStart(qd, eflags);
		/* A start for EXPLAIN alone goes straight to the end. */
		if ((eflags & XFLAG_EXPLAIN_ONLY) == 0)
		{
			ExecutorRun(qd, ForwardScanDirection, 0);
			// Read before ExecutorEnd, because the executor state does not outlast it.
			processed = qd->executor_state->processed_count;
			ExecutorFinish(qd);
		}
		ExecutorEnd(qd);
		FreeQueryDesc(qd);
		return std::string();
	};

	plan_one_statement(sql, 0, &run_it);
	if (dest != nullptr)
		return std::string();
	// Without a begun receiver there is no descriptor to show, so three processed rows give
	// "(processed 3)". A begun receiver that got no rows gives the descriptor line alone.
	if (!recorder.started)
		return "(processed " + std::to_string(processed) + ")";
	return text;
}

}								/* namespace */

std::string
vq_rewritten_list_text(List *queries)
{
	// Indexed by the numeric value of commandType, so the order must follow that enum. The bound 6
	// below is the last index and has to grow with the array; a value outside it prints as "?".
	static const char *const commands[] = {"UNKNOWN", "SELECT", "UPDATE", "INSERT", "DELETE",
										   "UTILITY", "NOTHING"};
	std::string text;
	ListElement *cell;

	foreach(cell, queries)
	{
		auto	   *q = static_cast<Query *>(lfirst(cell));
		const int	cmd = static_cast<int>(q->commandType);

		if (!text.empty())
			text += "\n";
		text += std::string(cmd >= 0 && cmd <= 6 ? commands[cmd] : "?") +
			" source=" + std::to_string(static_cast<int>(q->querySource)) +
			" tag=" + (q->canSetTag ? "1" : "0") + " id=" + std::to_string(q->queryId);
	}
	return text.empty() ? "(none)" : text;
}

std::string
vq_analysis_report_text(const CaughtError &e)
{
	std::string text = std::string("ERROR ") + unpack_sql_state(e.sqlerrcode) + ": " + e.message;

	if (!e.detail.empty())
		text += "\nDETAIL: " + e.detail;
	if (!e.hint.empty())
		text += "\nHINT: " + e.hint;
	if (e.cursorpos > 0)
		text += "\nPOSITION: " + std::to_string(e.cursorpos);
	return text;
}

std::string
vq_node_text_without_locations(const void *node)
{
	// Compiled once and kept, as it serves every comparison. The leading space belongs to the
	// match, so no double space stays behind, and the optional minus also takes out an unknown
	// location of -1.
	static const std::regex location(" :location -?[0-9]+");

	return std::regex_replace(std::string(nodeToString(node)), location, "");
}

std::string
vq_node_label(const void *node)
{
	std::string text = nodeToString(node);
	// Node text opens with a brace and the label, which ends at a space or, for a node without
	// fields, at the closing brace. For "{LIMIT :" the end is 6, so the five characters from index
	// 1 are taken.
	const size_t end = text.find_first_of(" }");

	return text.substr(1, end - 1);
}

void
VqAnalysisTest::SetUp()
{
	VqClusterSessionTest::SetUp();
	// A fatal assertion in the base SetUp only returns from that function, so without this test
	// the code below would go on without a working session.
	if (HasFatalFailure())
		return;

	/* the search path is set up once in a process's life */
	static bool search_path_ready = false;

	if (!search_path_ready)
	{
		InitializeSearchPath();
		search_path_ready = true;
	}
	saved_encoding_ = GetDatabaseEncoding();
	SetDatabaseEncoding(VQ_UTF8);
	// The database row is committed in a transaction of its own. The transaction begun at the end
	// of SetUp is the one that stays open for the cases.
	begin();
	vq_test_catalog_add_database({.oid = kVqClusterDb, .name = "regression", .encoding = VQ_UTF8});
	commit();
	SetConfigOption("search_path", "\"$user\",public", VQC_USERSET, VQC_S_SESSION);
	CurrentResourceOwner = owner_;
	begin();
}

void
VqAnalysisTest::TearDown()
{
	// Undoes SetUp in reverse: the transaction goes first, then the encoding, and the session
	// under them last.
	vq_test_leave_transaction();
	SetDatabaseEncoding(saved_encoding_);
	VqClusterSessionTest::TearDown();
}

std::string
VqAnalysisTest::run(const char *sql, int mode, std::vector<Oid> *types,
					const std::function<std::string(List *)> *show)
{
	MemoryContext caller = CurrentMemoryContext;
	MemoryContext cxt = AllocSetContextCreate(caller, "analysis case", ALLOCSET_DEFAULT_SIZES);

	SwitchToMemoryContext(cxt);

	/* the parameter array in the case's memory, as a caller of the analysis holds it */
	int			nparams = types != nullptr ? static_cast<int>(types->size()) : 0;
	Oid		   *ptypes = nullptr;

	if (nparams > 0)
	{
		// Allocated after the switch to the case's context, so the array, and any larger one that
		// deduction puts in its place, goes away with that context.
		ptypes = palloc_array<Oid>(nparams);
		std::copy(types->begin(), types->end(), ptypes);
	}

	// A std::string keeps its characters outside the memory contexts, so the result outlives the
	// deletion of the case's context.
	std::string result;

	vq_test_begin_subtransaction();

	CaughtError e = catch_error([&] {
		if (mode == kStatement)
			result = analyse_statement(sql);
		else if (mode == kRewrite)
			result = rewrite_one_statement(sql, show);
		else if (mode == kPlan)
			result = plan_one_statement(sql, cursor_options_, plan_show_);
		else if (mode == kExecute)
			result = execute_one_statement(sql, execute_dest_, execute_flags_);
		else
			result = analyse_select(sql, static_cast<ParamMode>(mode), &ptypes, &nparams);
	});

	// What a successful case did stays in the surrounding transaction, so later cases of the same
	// test can see it.
	vq_test_end_subtransaction(!e.raised);
	// The array lives in the case's context and has to be copied out before that is deleted. This
	// also happens after an ERROR, so the caller sees the types deduced up to that point.
	if (types != nullptr)
		types->assign(ptypes, ptypes + nparams);
	SwitchToMemoryContext(caller);
	MemoryContextDelete(cxt);
	return e.raised ? vq_analysis_report_text(e) : result;
}

std::string
VqAnalysisTest::analyze(const char *sql)
{
	return run(sql, kNoParams, nullptr);
}

std::string
VqAnalysisTest::analyze_statement(const char *sql)
{
	return run(sql, kStatement, nullptr);
}

std::string
VqAnalysisTest::rewrite_statement(const char *sql, const std::function<std::string(List *)> &show)
{
	return run(sql, kRewrite, nullptr, &show);
}

std::string
VqAnalysisTest::plan_statement(const char *sql, const std::function<std::string(PlannedStmt *)> &show,
							   int cursorOptions)
{
	cursor_options_ = cursorOptions;
	// Only the address is kept, and the function may be a temporary of the caller's expression, so
	// the pointer must not outlive this call. An ERROR is caught inside run(), so the reset below
	// is reached for a failed case too.
	plan_show_ = &show;

	std::string result = run(sql, kPlan, nullptr);

	plan_show_ = nullptr;
	cursor_options_ = 0;
	return result;
}

void
VqAnalysisTest::expect_plan_cases(const std::vector<VqAnalysisCase> &cases)
{
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(plan_statement(c.sql), c.expected) << c.sql;
}

std::string
VqAnalysisTest::execute_statement(const char *sql, DestReceiver *dest, int eflags)
{
	execute_dest_ = dest;
	execute_flags_ = eflags;

	std::string result = run(sql, kExecute, nullptr);

	execute_dest_ = nullptr;
	execute_flags_ = 0;
	return result;
}

void
VqAnalysisTest::expect_execute_cases(const std::vector<VqAnalysisCase> &cases)
{
	// The cases share one transaction and run in the order of the table, so an INSERT in one
	// changes what a later SELECT returns. A mismatch is recorded and the remaining cases still
	// run.
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(execute_statement(c.sql), c.expected) << c.sql;
}

void
VqAnalysisTest::expect_statement_cases(const std::vector<VqAnalysisCase> &cases)
{
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(analyze_statement(c.sql), c.expected) << c.sql;
}

void
VqAnalysisTest::expect_cases(const std::vector<VqAnalysisCase> &cases)
{
	for (const VqAnalysisCase &c : cases)
		EXPECT_EQ(analyze(c.sql), c.expected) << c.sql;
}

std::string
VqAnalysisTest::analyze_fixed(const char *sql, const std::vector<Oid> &types)
{
	// run() writes the types back into the vector it is given, so it gets a copy and the caller's
	// list stays unchanged.
	std::vector<Oid> copy = types;

	return run(sql, kFixedParams, &copy);
}

std::string
VqAnalysisTest::analyze_deduced(const char *sql, std::vector<Oid> *types)
{
	return run(sql, kDeducedParams, types);
}

Oid
VqAnalysisTest::make_table(const char *name, const std::vector<VqTestColumn> &columns, Oid schema)
{
	// OIDs are handed out in sequence for each fixture object: 45000 for its first table, 45001
	// for the next. Schemas do not use this counter.
	Oid			relid = next_relid_++;

	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = columns,
							   .relnamespace = OidIsValid(schema) ? schema : namespace_oid::public_});
	return relid;
}

Oid
VqAnalysisTest::make_schema(const char *name)
{
	Oid			oid = NamespaceCreate(name, GetUserId(), false);

	// Makes the new schema row visible to the commands that follow, such as a make_table() into
	// that schema.
	CommandCounterIncrement();
	return oid;
}

void
VqAnalysisTest::drop_column(Oid table, int16 attnum)
{
	RemoveAttributeById(table, attnum);
	CommandCounterIncrement();
}

Oid
VqAnalysisTest::row_type(Oid table)
{
	return get_rel_type_id(table);
}

void
VqAnalysisTest::make_case_tables()
{
	// Has to exist before tr, whose column r takes its type from the row type looked up for this
	// table.
	Oid			t2 = make_table("t2", {{"a", type_oid::int4}, {"b", type_oid::text}});
	Oid			s2 = make_schema("s2");

	// Shares its name with the table in public. The search path set in SetUp does not name s2, so
	// a case reaches this one as s2.t2.
	make_table("t2", {{"c", type_oid::int4}, {"d", type_oid::int4}}, s2);

	Oid			td = make_table("td", {{"a", type_oid::int4}, {"gone", type_oid::int4},
									   {"c", type_oid::text}});

	// Attribute 2 is gone, while c keeps number 3, so cases on td meet a gap in the attribute
	// numbers.
	drop_column(td, 2);
	make_table("tr", {{"id", type_oid::int4}, {"r", row_type(t2)}});
}
