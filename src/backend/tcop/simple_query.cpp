/*
 * simple_query.cpp
 *	  The simple query message: every statement of a text analysed,
 *	  rewritten, planned and run in the unnamed portal, with its completion
 *	  message, inside one transaction command.  Also the query-processing
 *	  stages the other entries reuse, statement and duration logging, the
 *	  per-stage resource statistics, and the tests for transaction-control
 *	  statements.
 */
#include "vortaq.h"

#include "access/printtup.h"
#include "access/xact.h"
#include "commands/prepare.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/print.h"
#include "optimizer/planner.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "storage/proc.h"
#include "tcop/dest.h"
#include "tcop/kept_statements.h"
#include "tcop/portal_run.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "vqmaster/vqstat.h"

#include <sys/resource.h>
#include <sys/time.h>

/* Levels of log_statement. */
constexpr int kLogStatementNone = 0;
constexpr int kLogStatementAll = 3;

List *
vq_parse_query(const char *query_string)
{
	if (log_parser_stats)
		ResetUsage();

	List	   *raw_parsetree_list = raw_parser(query_string);

	if (log_parser_stats)
		ShowUsage("PARSER STATISTICS");
	return raw_parsetree_list;
}

List *
vq_analyze_and_rewrite(Node *parsetree, const char *query_string, Oid *paramTypes, int numParams)
{
	if (log_parser_stats)
		ResetUsage();

	Query	   *query = parse_analyze(parsetree, query_string, paramTypes, numParams);

	if (log_parser_stats)
		ShowUsage("PARSE ANALYSIS STATISTICS");
	return rewrite_analyzed_query(query);
}

List *
vq_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
							  ParserSetupHook parserSetup, void *parserSetupArg)
{
	Assert(query_string != nullptr);

	if (log_parser_stats)
		ResetUsage();

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = query_string;
	/* the hooks resolve the parameters as their owner (a function body, a plan) defines them */
	parserSetup(pstate, parserSetupArg);

	Query	   *query = transformTopLevelStmt(pstate, parsetree);

	if (post_parse_analyze_hook != nullptr)
		post_parse_analyze_hook(pstate, query);
	free_parsestate(pstate);

	if (log_parser_stats)
		ShowUsage("PARSE ANALYSIS STATISTICS");
	return rewrite_analyzed_query(query);
}

List *
rewrite_analyzed_query(Query *query)
{
	if (Debug_print_parse)
		elog_node_display(LOG, "parse tree", query, Debug_pretty_print);
	if (log_parser_stats)
		ResetUsage();

	/* A utility statement is not rewritten: it stays the one query of its list. */
	List	   *querytree_list = query->commandType == CMD_UTILITY ? lappend(NIL, query) : QueryRewrite(query);

	if (log_parser_stats)
		ShowUsage("REWRITER STATISTICS");
	if (Debug_print_rewritten)
		elog_node_display(LOG, "rewritten parse tree", querytree_list, Debug_pretty_print);
	return querytree_list;
}

PlannedStmt *
vq_plan_query(Query *querytree, int cursorOptions, ParamList *boundParams)
{
	if (querytree->commandType == CMD_UTILITY)
		return nullptr;
	if (log_planner_stats)
		ResetUsage();

	PlannedStmt *plan = planner(querytree, cursorOptions, boundParams);

	if (log_planner_stats)
		ShowUsage("PLANNER STATISTICS");
	if (Debug_print_plan)
		elog_node_display(LOG, "plan", plan, Debug_pretty_print);
	return plan;
}

/* What a portal runs for an analysed query: its plan, or a utility statement itself. */
static Node *
statement_to_run(Query *query, int cursorOptions, ParamList *boundParams)
{
	if (query->commandType == CMD_UTILITY)
		return query->utilityStmt;	/* the dispatcher runs the statement itself */
	return reinterpret_cast<Node *>(vq_plan_query(query, cursorOptions, boundParams));
}

List *
vq_plan_queries(List *querytrees, int cursorOptions, ParamList *boundParams)
{
	List	   *stmt_list = NIL;
	ListElement *lc;

	foreach(lc, querytrees)
		stmt_list = lappend(stmt_list, statement_to_run(static_cast<Query *>(lfirst(lc)), cursorOptions, boundParams));
	return stmt_list;
}

/*
 * The statements of a list of analysed queries that is needed no more: each
 * cell's query is replaced by its statement, so the list becomes the
 * statement list without a second one being made.
 */
static List *
plan_queries_in_place(List *querytrees)
{
	ListElement *lc;

	foreach(lc, querytrees)
		lfirst(lc) = statement_to_run(static_cast<Query *>(lfirst(lc)), 0, nullptr);
	return querytrees;
}

/*
 * Statement and duration logging.
 */

/* The statement a list element stands for: an analysed utility query gives its utility statement. */
static Node *
statement_of(Node *stmt)
{
	if (IsA(stmt, Query))
	{
		Query	   *query = reinterpret_cast<Query *>(stmt);

		if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr)
			return query->utilityStmt;
	}
	return stmt;
}

bool
should_log_statements(List *stmt_list)
{
	if (log_statement == kLogStatementNone)
		return false;
	if (log_statement == kLogStatementAll)
		return true;

	ListElement *lc;

	foreach(lc, stmt_list)
	{
		if (GetCommandLogLevel(static_cast<Node *>(lfirst(lc))) <= log_statement)
			return true;
	}
	return false;
}

int
check_log_duration(char msec_str[VQ_DURATION_TEXT_SIZE], bool was_logged)
{
	if (!log_duration && log_min_duration_statement < 0)
		return 0;

	long		secs;
	int			usecs;

	TimestampDifference(GetCurrentStatementStartTimestamp(), GetCurrentTimestamp(), &secs, &usecs);

	const long	msecs = secs * 1000 + usecs / 1000;
	const bool	exceeded = log_min_duration_statement == 0 ||
		(log_min_duration_statement > 0 &&
		 (secs > log_min_duration_statement / 1000 || msecs >= log_min_duration_statement));

	if (!exceeded && !log_duration)
		return 0;
	snprintf(msec_str, VQ_DURATION_TEXT_SIZE, "%ld.%03d", msecs, usecs % 1000);
	return (exceeded && !was_logged) ? 2 : 1;
}

int
add_prepared_statement_detail(List *raw_parsetree_list)
{
	ListElement *lc;

	foreach(lc, raw_parsetree_list)
	{
		Node	   *parsetree = static_cast<Node *>(lfirst(lc));

		if (!IsA(parsetree, ExecutePreparedStmt))
			continue;

		PreparedStatement *entry =
			FetchPreparedStatement(reinterpret_cast<ExecutePreparedStmt *>(parsetree)->name, false);

		if (entry != nullptr)
		{
			errdetail("prepare: %s", entry->plansource->query_string);
			break;
		}
	}
	return 0;
}

int
add_parameters_detail(ParamList *params)
{
	if (params == nullptr || params->param_count <= 0 || IsAbortedTransactionBlockState())
		return 0;

	MemoryContext oldcontext = SwitchToMemoryContext(MessageContext);
	StringInfoData text;

	initStringInfo(&text);
	for (int i = 0; i < params->param_count; i++)
	{
		const ParamListEntry *param = &params->params[i];

		appendStringInfo(&text, "%s$%d = ", i > 0 ? ", " : "", i + 1);
		if (param->is_null || !OidIsValid(param->type))
		{
			appendStringInfoString(&text, "NULL");
			continue;
		}

		Oid			typoutput;
		bool		typisvarlena;

		getTypeOutputInfo(param->type, &typoutput, &typisvarlena);

		const char *value = OidOutputFunctionCall(typoutput, param->value);

		/* quoted as a literal: every single quote doubled */
		appendStringInfoChar(&text, '\'');
		for (const char *p = value; *p != '\0'; p++)
		{
			if (*p == '\'')
				appendStringInfoChar(&text, '\'');
			appendStringInfoChar(&text, *p);
		}
		appendStringInfoChar(&text, '\'');
	}
	errdetail("parameters: %s", text.data);
	SwitchToMemoryContext(oldcontext);
	return 0;
}

int
add_abort_reason_detail(void)
{
	if (MyProc != nullptr && MyProc->recoveryConflictPending.load())
		errdetail("abort reason: recovery conflict");
	return 0;
}

/*
 * Transaction-control statements.
 */

static bool
is_transaction_control(Node *stmt)
{
	return stmt != nullptr && IsA(stmt, TransactionControlStmt);
}

bool
ends_transaction_block(Node *parsetree)
{
	if (!is_transaction_control(parsetree))
		return false;
	switch (reinterpret_cast<TransactionControlStmt *>(parsetree)->kind)
	{
		case TRANS_STMT_COMMIT:
		case TRANS_STMT_ROLLBACK:
		case TRANS_STMT_ROLLBACK_TO:
		case TRANS_STMT_PREPARE:
			return true;
		default:
			return false;
	}
}

/* The one statement of a one-element list (raw, or inside an analysed utility query), else null. */
static Node *
sole_statement(List *stmt_list)
{
	if (list_length(stmt_list) != 1)
		return nullptr;
	return statement_of(static_cast<Node *>(lfirst(list_head(stmt_list))));
}

bool
list_ends_transaction_block(List *stmt_list)
{
	Node	   *stmt = sole_statement(stmt_list);

	return stmt != nullptr && ends_transaction_block(stmt);
}

bool
list_is_transaction_control(List *stmt_list)
{
	return is_transaction_control(sole_statement(stmt_list));
}

/*
 * Resource statistics: one base for all the log_*_stats settings.
 */

static struct rusage usage_base;
static struct timeval usage_base_time;

void
ResetUsage(void)
{
	getrusage(RUSAGE_SELF, &usage_base);
	gettimeofday(&usage_base_time, nullptr);
}

/* later - earlier as seconds and microseconds, a second borrowed when the microseconds went below */
static void
usage_difference(const struct timeval &later, const struct timeval &earlier, long *secs, long *usecs)
{
	*secs = static_cast<long>(later.tv_sec - earlier.tv_sec);
	*usecs = static_cast<long>(later.tv_usec - earlier.tv_usec);
	if (*usecs < 0)
	{
		*secs -= 1;
		*usecs += 1000000;
	}
}

void
ShowUsage(const char *title)
{
	struct rusage now;
	struct timeval now_time;

	getrusage(RUSAGE_SELF, &now);
	gettimeofday(&now_time, nullptr);

	long		elapsed_s,
				elapsed_us,
				user_s,
				user_us,
				sys_s,
				sys_us;

	usage_difference(now_time, usage_base_time, &elapsed_s, &elapsed_us);
	usage_difference(now.ru_utime, usage_base.ru_utime, &user_s, &user_us);
	usage_difference(now.ru_stime, usage_base.ru_stime, &sys_s, &sys_us);

	StringInfoData text;

	initStringInfo(&text);
	appendStringInfoString(&text, "! system usage stats:\n");
	appendStringInfo(&text, "!\t%ld.%06ld elapsed %ld.%06ld user %ld.%06ld system sec\n",
					 elapsed_s, elapsed_us, user_s, user_us, sys_s, sys_us);
	appendStringInfo(&text, "!\t[%ld.%06ld user %ld.%06ld sys total]\n",
					 static_cast<long>(now.ru_utime.tv_sec), static_cast<long>(now.ru_utime.tv_usec),
					 static_cast<long>(now.ru_stime.tv_sec), static_cast<long>(now.ru_stime.tv_usec));
	/* without the final newline */
	text.data[--text.content_length] = '\0';

	ereport(LOG,
			(errmsg_internal("%s", title),
			 errdetail_internal("%s", text.data)));
	pfree(text.data);
}

/*
 * The simple query message.
 */

/* Binary results for a FETCH (not MOVE) of an existing cursor declared BINARY, else text. */
static int16
simple_query_result_format(Node *parsetree)
{
	if (!IsA(parsetree, FetchMoveStmt))
		return 0;

	FetchMoveStmt *fetch = reinterpret_cast<FetchMoveStmt *>(parsetree);

	if (fetch->is_move)
		return 0;

	Portal		cursor = GetPortalByName(fetch->portalname);

	if (PortalIsValid(cursor) && (cursor->cursor_options & CURSOR_OPTION_BINARY) != 0)
		return 1;
	return 0;
}

/* A target of a SELECT list that is a bare literal: a number, a string, a bit string or null. */
static bool
is_literal_target(const Node *node)
{
	if (!IsA(node, ResTarget))
		return false;

	const auto *target = reinterpret_cast<const ResTarget *>(node);

	return target->indirection == NIL && target->val != nullptr && IsA(target->val, A_Const);
}

/* Every element of a VALUES row is a bare literal. */
static bool
is_literal_row(const Node *node)
{
	if (!IsA(node, List))
		return false;

	const ListElement *lc;

	foreach(lc, reinterpret_cast<const List *>(node))
	{
		const Node *element = static_cast<const Node *>(lfirst(lc));

		if (element == nullptr || !IsA(element, A_Const))
			return false;
	}
	return true;
}

/*
 * Whether analysing and planning the raw statement may need an active
 * snapshot.  A SELECT whose every target is a bare literal, with no FROM
 * and no other clause, reads no table while it is analysed and planned,
 * and neither does a VALUES list of one row of bare literals and nothing
 * else: the literals' types come through the catalog caches, which read
 * the catalogs under snapshots of their own, and what turns a literal into
 * a constant is a built-in input routine.  (Rows of a longer VALUES list
 * are brought to their columns' common types, and a cast between two types
 * may be a function of the user's.)  No user code runs then, unless a hook
 * of analysis or planning is installed, which could run any.  Such a
 * statement's snapshot is the one its portal takes when it starts, as for
 * every query.
 */
bool
vq_analysis_needs_snapshot(Node *parsetree)
{
	if (!analyze_requires_snapshot(parsetree))
		return false;
	if (!IsA(parsetree, SelectStmt) || post_parse_analyze_hook != nullptr || planner_hook != nullptr)
		return true;

	const auto *stmt = reinterpret_cast<const SelectStmt *>(parsetree);

	/* exactly one of a target list and VALUES rows, and no other clause */
	if (stmt->op != SETOP_NONE || (stmt->targetList == NIL) == (stmt->valuesLists == NIL) ||
		stmt->distinctClause != NIL || stmt->intoClause != nullptr || stmt->fromClause != NIL ||
		stmt->whereClause != nullptr || stmt->groupClause != NIL || stmt->havingClause != nullptr ||
		stmt->windowClause != NIL || stmt->sortClause != NIL || stmt->limitOffset != nullptr ||
		stmt->limitCount != nullptr || stmt->lockingClause != NIL || stmt->withClause != nullptr)
		return true;

	const ListElement *lc;

	foreach(lc, stmt->targetList)
	{
		if (!is_literal_target(static_cast<const Node *>(lfirst(lc))))
			return true;
	}
	if (stmt->valuesLists != NIL)
		return list_length(stmt->valuesLists) != 1 ||
			!is_literal_row(static_cast<const Node *>(lfirst(list_head(stmt->valuesLists))));
	return false;
}

void
exec_simple_query(const char *query_string)
{
	const DestKind dest = whereToSendOutput;
	bool		was_logged = false;

	debug_query_string = query_string;
	vqstat_report_activity(VQ_ACTIVITY_RUNNING, query_string);
	if (log_statement_stats)
		ResetUsage();

	/* One transaction command holds every statement that does not end it. */
	start_xact_command();
	discard_unnamed_statement();

	MemoryContext oldcontext = SwitchToMemoryContext(MessageContext);

	/* A text whose plan is kept is not parsed again: its one statement is the kept raw tree. */
	CachedPlanSource *kept = vq_kept_statement(query_string);
	List	   *parsetree_list = kept != nullptr ? lappend(NIL, kept->raw_parse_tree) : vq_parse_query(query_string);

	if (should_log_statements(parsetree_list))
	{
		ereport(LOG,
				(errmsg("statement: %s", query_string),
				 errhidestmt(true),
				 add_prepared_statement_detail(parsetree_list)));
		was_logged = true;
	}
	SwitchToMemoryContext(oldcontext);

	/* Statements that share a text are not at top level: they must not run outside a block. */
	const bool	isTopLevel = list_length(parsetree_list) == 1;
	ListElement *parsetree_item;

	foreach(parsetree_item, parsetree_list)
	{
		Node	   *parsetree = static_cast<Node *>(lfirst(parsetree_item));
		const char *commandTag = CreateCommandTag(parsetree);

		set_ps_display(commandTag, false);
		BeginCommand(commandTag, dest);

		/* A failed block runs nothing but a statement that ends it. */
		if (IsAbortedTransactionBlockState() && !ends_transaction_block(parsetree))
			ereport(ERROR,
					(errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
					 errmsg("current transaction is aborted, commands ignored until end of transaction block"),
					 add_abort_reason_detail()));

		/* A COMMIT earlier in the text closed the transaction command. */
		start_xact_command();
		InterruptCheck();

		/* the context of the (possibly new) transaction, where the portal runs */
		oldcontext = SwitchToMemoryContext(MessageContext);

		if (kept == nullptr && isTopLevel)
			kept = vq_keep_statement(query_string, parsetree, commandTag);

		Portal		portal;

		if (kept != nullptr)
		{
			portal = CreatePortal("", true, true);
			portal->visible = false;
			vq_define_kept_statement(portal, kept, query_string);
		}
		else
		{
			const bool	snapshot_set = vq_analysis_needs_snapshot(parsetree);

			if (snapshot_set)
				PushActiveSnapshot(GetTransactionSnapshot());

			/* the analysed queries serve nothing but their planning */
			List	   *plantree_list =
				plan_queries_in_place(vq_analyze_and_rewrite(parsetree, query_string, nullptr, 0));

			if (snapshot_set)
				PopActiveSnapshot();
			InterruptCheck();

			portal = CreatePortal("", true, true);
			portal->visible = false;
			PortalDefineQuery(portal, nullptr, query_string, commandTag, plantree_list, nullptr);
		}
		PortalStart(portal, nullptr, 0, nullptr);

		const int16 format = simple_query_result_format(parsetree);

		PortalSetResultFormat(portal, 1, &format);

		DestReceiver *receiver = CreateDestReceiver(dest);

		if (dest == DestRemote)
			SetRemoteDestReceiverParams(receiver, portal);
		SwitchToMemoryContext(oldcontext);

		char		completionTag[COMPLETION_TAG_BUFSIZE];

		(void) PortalRun(portal, FETCH_ALL, isTopLevel, receiver, receiver, completionTag);
		receiver->destroy(receiver);
		PortalDrop(portal, false);

		if (is_transaction_control(parsetree) || lnext(parsetree_item) == nullptr)
			finish_xact_command();
		else
			CommandCounterIncrement();	/* the next statement sees this one's effects */

		EndCommand(completionTag, dest);
	}

	finish_xact_command();

	if (parsetree_list == NIL)
		NullCommand(dest);

	log_duration_as_asked(was_logged, true, [&](const char *msec_str) {
		ereport(LOG,
				(errmsg("duration: %s ms  statement: %s", msec_str, query_string),
				 errhidestmt(true),
				 add_prepared_statement_detail(parsetree_list)));
	});

	if (log_statement_stats)
		ShowUsage("QUERY STATISTICS");
	debug_query_string = nullptr;
}
