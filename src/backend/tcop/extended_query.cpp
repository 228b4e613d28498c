/*
 * extended_query.cpp
 *	  The extended query protocol's steps: Parse makes a prepared statement
 *	  (named, in the session's table, or the one unnamed statement), Bind
 *	  joins a statement with parameter values and result formats into a
 *	  portal, Execute runs a portal for a row limit, Describe reports the
 *	  parameter and result types of a statement or portal.  The session
 *	  loop reads the messages and handles Close, Flush and Sync itself.
 *
 * The transaction command that the first message of a unit of work opens
 * stays open until Sync, unless a transaction-control statement run by
 * Execute ends it earlier.
 */
#include "vortaq.h"

#include "access/printtup.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "commands/prepare.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "parser/analyze.h"
#include "tcop/dest.h"
#include "tcop/kept_statements.h"
#include "tcop/portal_run.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/ps_status.h"
#include "utils/snapmgr.h"
#include "vqmaster/vqstat.h"

CachedPlanSource *UnnamedStatement = nullptr;

/* Format codes of parameters and results. */
constexpr int16 kTextFormat = 0;
constexpr int16 kBinaryFormat = 1;

void
discard_unnamed_statement(void)
{
	if (UnnamedStatement == nullptr)
		return;

	CachedPlanSource *psrc = UnnamedStatement;

	UnnamedStatement = nullptr;
	/* a kept statement stays for the next Parse of its text */
	if (!vq_statement_is_kept(psrc))
		DropCachedPlan(psrc);
}

static const char *
name_or_unnamed(const char *name)
{
	return name[0] != '\0' ? name : "<unnamed>";
}

static void
refuse_in_failed_block(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_IN_FAILED_SQL_TRANSACTION),
			 errmsg("current transaction is aborted, commands ignored until end of transaction block"),
			 add_abort_reason_detail()));
}

/* The start of each step: the text as the current query, shown as running. */
static void
begin_message(const char *query_string, const char *title)
{
	debug_query_string = query_string;
	vqstat_report_activity(VQ_ACTIVITY_RUNNING, query_string);
	set_ps_display(title, false);
	if (log_statement_stats)
		ResetUsage();
}

/* The end of each step: statistics, and the current query forgotten. */
static void
end_message(const char *stats_title)
{
	if (log_statement_stats)
		ShowUsage(stats_title);
	debug_query_string = nullptr;
}

static bool
remote_client(void)
{
	return whereToSendOutput == DestRemote;
}

/* ---------- Parse ---------- */

/* The analysed and rewritten queries of the one raw statement, parameter types filled in. */
static List *
analyze_parse_statement(Node *raw_parse_tree, const char *query_string, Oid **paramTypes, int *numParams)
{
	bool		snapshot_set = false;

	if (analyze_requires_snapshot(raw_parse_tree))
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		snapshot_set = true;
	}

	if (log_parser_stats)
		ResetUsage();

	Query	   *query = parse_analyze_varparams(raw_parse_tree, query_string, paramTypes, numParams);

	for (int i = 0; i < *numParams; i++)
	{
		const Oid	ptype = (*paramTypes)[i];

		if (ptype == InvalidOid || ptype == type_oid::unknown)
			ereport(ERROR,
					(errcode(ERRCODE_INDETERMINATE_DATATYPE),
					 errmsg("could not determine data type of parameter $%d", i + 1)));
	}

	if (log_parser_stats)
		ShowUsage("PARSE ANALYSIS STATISTICS");

	List	   *querytree_list = rewrite_analyzed_query(query);

	if (snapshot_set)
		PopActiveSnapshot();
	return querytree_list;
}

/*
 * Analysis takes a snapshot, and the first snapshot of a repeatable-read or
 * serializable transaction is the one all its statements see: a kept
 * statement, which is not analysed, takes that one at the same moment.
 */
static void
take_first_snapshot_as_analysis_would(Node *raw_parse_tree)
{
	constexpr int kRepeatableRead = 2;

	if (XactIsoLevel >= kRepeatableRead && !FirstSnapshotSet && analyze_requires_snapshot(raw_parse_tree))
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		PopActiveSnapshot();
	}
}

/*
 * Parses and analyses the text into a new statement, stored under its
 * name, or made the unnamed statement (in its context; kept when the text
 * and parameter types came before).
 */
static void
parse_new_statement(const char *query_string, const char *stmt_name, Oid *paramTypes, int numParams,
					MemoryContext unnamed_stmt_context)
{
	const bool	is_named = stmt_name[0] != '\0';
	List	   *parsetree_list = vq_parse_query(query_string);

	if (list_length(parsetree_list) > 1)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("cannot insert multiple commands into a prepared statement")));

	CachedPlanSource *psrc;
	List	   *querytree_list = NIL;
	bool		to_keep = false;

	if (parsetree_list != NIL)
	{
		Node	   *raw_parse_tree = static_cast<Node *>(list_nth(parsetree_list, 0));
		const char *commandTag = CreateCommandTag(raw_parse_tree);

		if (IsAbortedTransactionBlockState() && !ends_transaction_block(raw_parse_tree))
			refuse_in_failed_block();

		/* before analysis fills in the types the message left unspecified */
		to_keep = !is_named && vq_unnamed_statement_wanted(query_string, raw_parse_tree, paramTypes, numParams);
		psrc = CreateCachedPlan(raw_parse_tree, query_string, commandTag);
		querytree_list = analyze_parse_statement(raw_parse_tree, query_string, &paramTypes, &numParams);
	}
	else
		psrc = CreateCachedPlan(nullptr, query_string, nullptr);

	/* The source must not go with the statement context, which becomes its query context. */
	if (unnamed_stmt_context != nullptr)
		CachedPlanSetParentContext(psrc, MessageContext);

	CompleteCachedPlan(psrc, querytree_list, unnamed_stmt_context, paramTypes, numParams, nullptr, nullptr, 0,
					   true);
	InterruptCheck();

	if (is_named)
		StorePreparedStatement(stmt_name, psrc, false);
	else
	{
		SaveCachedPlan(psrc);
		UnnamedStatement = psrc;
		if (to_keep)
			vq_keep_unnamed_statement(psrc);
	}
}

void
exec_parse_message(const char *query_string, const char *stmt_name, Oid *paramTypes, int numParams)
{
	const bool	is_named = stmt_name[0] != '\0';

	begin_message(query_string, "PARSE");
	ereport(DEBUG2,
			(errmsg("parse %s: %s", name_or_unnamed(stmt_name), query_string)));

	start_xact_command();

	MemoryContext unnamed_stmt_context = nullptr;
	MemoryContext oldcontext;
	CachedPlanSource *kept = nullptr;

	if (is_named)
		oldcontext = SwitchToMemoryContext(MessageContext);
	else
	{
		discard_unnamed_statement();
		/* the same text with the same parameter types as a kept statement: nothing to parse or analyse */
		kept = vq_kept_unnamed_statement(query_string, paramTypes, numParams);
		if (kept != nullptr)
			oldcontext = CurrentMemoryContext;
		else
		{
			unnamed_stmt_context = AllocSetContextCreate(MessageContext, "unnamed prepared statement",
														 ALLOCSET_DEFAULT_SIZES);
			oldcontext = SwitchToMemoryContext(unnamed_stmt_context);
		}
	}

	if (kept != nullptr)
	{
		take_first_snapshot_as_analysis_would(kept->raw_parse_tree);
		InterruptCheck();
		UnnamedStatement = kept;
	}
	else
		parse_new_statement(query_string, stmt_name, paramTypes, numParams, unnamed_stmt_context);

	SwitchToMemoryContext(oldcontext);
	CommandCounterIncrement();

	if (remote_client())
		wq_putemptymessage('1');

	log_duration_as_asked(false, true, [&](const char *msec_str) {
		ereport(LOG,
				(errmsg("duration: %s ms  parse %s: %s", msec_str, name_or_unnamed(stmt_name), query_string),
				 errhidestmt(true)));
	});
	end_message("PARSE MESSAGE STATISTICS");
}

/* ---------- Bind ---------- */

/* The statement of the name: the session's table, or the unnamed statement. */
static CachedPlanSource *
find_statement(const char *stmt_name)
{
	if (stmt_name[0] != '\0')
		return FetchPreparedStatement(stmt_name, true)->plansource;
	if (UnnamedStatement == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
				 errmsg("unnamed prepared statement does not exist")));
	return UnnamedStatement;
}

/* A count of a Bind message, read unsigned. */
static int
read_count(StringInfo msg)
{
	return static_cast<int>(wq_getmsgint(msg, 2));
}

/* One parameter value from its bytes (null: a null value) in its format. */
static Datum
convert_parameter(Oid ptype, int16 pformat, char *bytes, int len, int paramno)
{
	if (pformat == kTextFormat)
	{
		Oid			typinput;
		Oid			typioparam;

		getTypeInputInfo(ptype, &typinput, &typioparam);

		char	   *text = bytes != nullptr ? vq_client_to_server(bytes, len) : nullptr;

		return OidInputFunctionCall(typinput, text, typioparam, -1);
	}
	if (pformat == kBinaryFormat)
	{
		Oid			typreceive;
		Oid			typioparam;

		getTypeBinaryInputInfo(ptype, &typreceive, &typioparam);
		if (bytes == nullptr)
			return OidReceiveFunctionCall(typreceive, nullptr, typioparam, -1);

		StringInfoData buf;

		buf.data = bytes;
		buf.capacity = len + 1;
		buf.content_length = len;
		buf.cursor = 0;

		Datum		value = OidReceiveFunctionCall(typreceive, &buf, typioparam, -1);

		if (buf.cursor != buf.content_length)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
					 errmsg("incorrect binary data format in bind parameter %d", paramno)));
		return value;
	}
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("unsupported format code: %d", pformat)));
	return static_cast<Datum>(0);
}

/* The parameter values of a Bind, in the portal's memory, converted in order. */
static ParamList *
read_parameters(StringInfo msg, CachedPlanSource *psrc, int numParams, int numPFormats, const int16 *pformats)
{
	auto	   *params = static_cast<ParamList *>(
		palloc0(offsetof(ParamList, params) + numParams * sizeof(ParamListEntry)));

	params->param_count = numParams;
	for (int i = 0; i < numParams; i++)
	{
		const Oid	ptype = psrc->param_types[i];
		const int	plength = static_cast<int32>(wq_getmsgint(msg, 4));
		const bool	isNull = plength == -1;
		char	   *bytes = nullptr;
		char		saved = '\0';

		if (!isNull)
		{
			bytes = const_cast<char *>(wq_getmsgbytes(msg, plength));
			/* the converters want a terminated text; the byte after it is put back */
			saved = bytes[plength];
			bytes[plength] = '\0';
		}

		const int16 pformat = numPFormats > 1 ? pformats[i] : numPFormats == 1 ? pformats[0] : kTextFormat;
		const Datum value = convert_parameter(ptype, pformat, bytes, isNull ? 0 : plength, i + 1);

		if (!isNull)
			bytes[plength] = saved;

		params->params[i].value = value;
		params->params[i].is_null = isNull;
		params->params[i].flags = PARAM_FLAG_CONST;
		params->params[i].type = ptype;
	}
	return params;
}

static int16 *
read_format_codes(StringInfo msg, int count)
{
	if (count == 0)
		return nullptr;

	auto	   *codes = static_cast<int16 *>(palloc(count * sizeof(int16)));

	for (int i = 0; i < count; i++)
		codes[i] = static_cast<int16>(wq_getmsgint(msg, 2));
	return codes;
}

void
exec_bind_message(StringInfo input_message)
{
	const char *portal_name = wq_getmsgstring(input_message);
	const char *stmt_name = wq_getmsgstring(input_message);

	ereport(DEBUG2,
			(errmsg("bind %s to %s", name_or_unnamed(portal_name), name_or_unnamed(stmt_name))));

	CachedPlanSource *psrc = find_statement(stmt_name);

	begin_message(psrc->query_string, "BIND");
	start_xact_command();
	(void) SwitchToMemoryContext(MessageContext);

	const int	numPFormats = read_count(input_message);
	int16	   *pformats = read_format_codes(input_message, numPFormats);
	const int	numParams = read_count(input_message);

	if (numPFormats > 1 && numPFormats != numParams)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("bind message has %d parameter formats but %d parameters", numPFormats, numParams)));
	if (numParams != psrc->num_params)
		ereport(ERROR,
				(errcode(ERRCODE_PROTOCOL_VIOLATION),
				 errmsg("bind message supplies %d parameters, but prepared statement \"%s\" requires %d",
						numParams, stmt_name, psrc->num_params)));

	if (IsAbortedTransactionBlockState() &&
		(psrc->raw_parse_tree == nullptr || !ends_transaction_block(psrc->raw_parse_tree) || numParams != 0))
		refuse_in_failed_block();

	Portal		portal = portal_name[0] == '\0' ? CreatePortal(portal_name, true, true)
											 : CreatePortal(portal_name, false, false);
	MemoryContext oldContext = SwitchToMemoryContext(PortalGetHeapMemory(portal));
	const char *query_string = pstrdup(psrc->query_string);
	const char *saved_stmt_name = stmt_name[0] != '\0' ? pstrdup(stmt_name) : nullptr;

	bool		snapshot_set = false;

	if (numParams > 0 || (psrc->raw_parse_tree != nullptr && analyze_requires_snapshot(psrc->raw_parse_tree)))
	{
		PushActiveSnapshot(GetTransactionSnapshot());
		snapshot_set = true;
	}

	ParamList  *params = numParams > 0 ? read_parameters(input_message, psrc, numParams, numPFormats, pformats)
									   : nullptr;

	SwitchToMemoryContext(oldContext);

	const int	numRFormats = read_count(input_message);
	int16	   *rformats = read_format_codes(input_message, numRFormats);

	wq_getmsgend(input_message);

	CachedPlan *cplan = GetCachedPlan(psrc, params, false);

	PortalDefineQuery(portal, saved_stmt_name, query_string, psrc->commandTag, cplan->stmt_list, cplan);
	if (snapshot_set)
		PopActiveSnapshot();

	PortalStart(portal, params, 0, nullptr);
	PortalSetResultFormat(portal, numRFormats, rformats);

	if (remote_client())
		wq_putemptymessage('2');

	log_duration_as_asked(false, true, [&](const char *msec_str) {
		ereport(LOG,
				(errmsg("duration: %s ms  bind %s%s%s: %s", msec_str, name_or_unnamed(stmt_name),
						portal_name[0] != '\0' ? "/" : "", portal_name, psrc->query_string),
				 errhidestmt(true),
				 add_parameters_detail(params)));
	});
	end_message("BIND MESSAGE STATISTICS");
}

/* ---------- Execute ---------- */

static Portal
find_portal(const char *portal_name)
{
	Portal		portal = GetPortalByName(portal_name);

	if (!PortalIsValid(portal))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("portal \"%s\" does not exist", portal_name)));
	return portal;
}

void
exec_execute_message(const char *portal_name, int32 max_rows)
{
	Portal		portal = find_portal(portal_name);
	DestKind	dest = whereToSendOutput;

	if (dest == DestRemote)
		dest = DestRemoteExecute;

	if (portal->command_tag == nullptr)
	{
		NullCommand(dest);
		return;
	}

	const bool	is_xact_command = list_is_transaction_control(portal->statements);
	const char *sourceText;
	const char *prepStmtName;
	ParamList  *portalParams;

	/* A transaction-control statement may drop the portal: what the logs need is copied first. */
	if (is_xact_command)
	{
		sourceText = MemoryContextStrdup(MessageContext, portal->source_text);
		prepStmtName = portal->prepared_statement_name != nullptr
			? MemoryContextStrdup(MessageContext, portal->prepared_statement_name) : "<unnamed>";
		portalParams = nullptr;
	}
	else
	{
		sourceText = portal->source_text;
		prepStmtName = portal->prepared_statement_name != nullptr ? portal->prepared_statement_name : "<unnamed>";
		portalParams = portal->parameters;
	}

	begin_message(sourceText, portal->command_tag);
	BeginCommand(portal->command_tag, dest);

	DestReceiver *receiver = CreateDestReceiver(dest);

	if (dest == DestRemoteExecute)
		SetRemoteDestReceiverParams(receiver, portal);

	start_xact_command();

	const char *execute_kind = portal->at_start ? "execute" : "execute fetch from";
	const char *slash = portal_name[0] != '\0' ? "/" : "";
	bool		was_logged = false;

	if (should_log_statements(portal->statements))
	{
		ereport(LOG,
				(errmsg("%s %s%s%s: %s", execute_kind, prepStmtName, slash, portal_name, sourceText),
				 errhidestmt(true),
				 add_parameters_detail(portalParams)));
		was_logged = true;
	}

	if (IsAbortedTransactionBlockState() && !list_ends_transaction_block(portal->statements))
		refuse_in_failed_block();

	InterruptCheck();

	char		completionTag[COMPLETION_TAG_BUFSIZE];
	const bool	completed = PortalRun(portal, max_rows > 0 ? max_rows : FETCH_ALL, true, receiver, receiver,
									  completionTag);

	receiver->destroy(receiver);

	if (completed)
	{
		if (is_xact_command)
			finish_xact_command();
		else
			CommandCounterIncrement();
		EndCommand(completionTag, dest);
	}
	else if (remote_client())
		wq_putemptymessage('s');

	log_duration_as_asked(was_logged, true, [&](const char *msec_str) {
		ereport(LOG,
				(errmsg("duration: %s ms  %s %s%s%s: %s", msec_str, execute_kind, prepStmtName, slash,
						portal_name, sourceText),
				 errhidestmt(true),
				 add_parameters_detail(portalParams)));
	});
	end_message("EXECUTE MESSAGE STATISTICS");
}

/* ---------- Describe ---------- */

void
exec_describe_statement_message(const char *stmt_name)
{
	start_xact_command();
	(void) SwitchToMemoryContext(MessageContext);

	CachedPlanSource *psrc = find_statement(stmt_name);

	if (IsAbortedTransactionBlockState() && psrc->resultDesc != nullptr)
		refuse_in_failed_block();

	if (!remote_client())
		return;

	StringInfoData buf;

	wq_beginmessage(&buf, 't');
	wq_sendint(&buf, psrc->num_params, 2);
	for (int i = 0; i < psrc->num_params; i++)
		wq_sendint(&buf, static_cast<int>(psrc->param_types[i]), 4);
	wq_endmessage(&buf);

	if (psrc->resultDesc != nullptr)
		SendRowDescriptionMessage(psrc->resultDesc, CachedPlanGetTargetList(psrc), nullptr);
	else
		wq_putemptymessage('n');
}

void
exec_describe_portal_message(const char *portal_name)
{
	start_xact_command();
	(void) SwitchToMemoryContext(MessageContext);

	Portal		portal = find_portal(portal_name);

	if (IsAbortedTransactionBlockState() && portal->result_desc != nullptr)
		refuse_in_failed_block();

	if (!remote_client())
		return;

	if (portal->result_desc != nullptr)
		SendRowDescriptionMessage(portal->result_desc, FetchPortalTargetList(portal), portal->formats);
	else
		wq_putemptymessage('n');
}
