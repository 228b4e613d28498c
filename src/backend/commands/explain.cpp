/*
 * explain.cpp
 *	  EXPLAIN: reading the options, planning (and with ANALYZE running)
 *	  each rewritten query, and the writers that put every label, value
 *	  and group into the output buffer in the chosen format.
 *
 * The node-by-node description lives in explain_plan.cpp; it writes only
 * through the writers here, so a label is spelled once for all formats.
 * The JSON and YAML writers keep one flag per open group on a stack: set
 * once the group has its first line, so that the next one knows to write
 * a separator (JSON's comma) or a fresh line (YAML's indentation).
 */
#include "vortaq.h"

#include "commands/explain.h"

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "commands/createas.h"
#include "commands/defrem.h"
#include "commands/prepare.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/rowoutput.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "port/vq_snprintf.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/json.h"
#include "utils/snapmgr.h"
#include "utils/xml.h"

// Runs EXPLAIN and formats its result as text, XML, JSON or YAML. ExplainQuery reads the options,
// rewrites the statement and sends each resulting query through ExplainSingleQuery to
// ExplainOnePlan, which starts the executor, runs the plan if ANALYZE asks for it, and prints it.
// All output gathers in one string buffer in the ExplainContext and is sent to the client only at
// the end. The writers share the context's indent and grouping stack, so every begin call needs
// its matching finish call in the same format.
const char *const VQ_EXPLAIN_XML_NAMESPACE = "urn:vortaq:explain:1";

ExplainOneQueryHook ExplainOneQuery_hook = nullptr;
ExplainGetIndexNameHook explain_get_index_name_hook = nullptr;

/* Flags of ExplainWriteXmlTag. */
constexpr int XML_CLOSING = 1;
// The flags are separate bits, so they can be combined, as in XML_CLOSING | XML_NO_LAYOUT.
constexpr int XML_SELF_CLOSING = 2;
// Leaves out both the indentation and the newline, so a tag can stand on the same line as its
// value.
constexpr int XML_NO_LAYOUT = 4;

/* Instrumentation asked for ANALYZE without TIMING: rows and loops only. */
constexpr int32 INSTRUMENT_ROWS_ONLY = 0x04;

namespace
{

/* The format named by an option value, or false for another word. */
bool
format_by_name(const char *name, ExplainFormat *format)
{
	static const struct
	{
		const char *name;
		ExplainFormat format;
	}			formats[] = {
		{"text", ExplainFormat::text},
		{"xml", ExplainFormat::xml},
		{"json", ExplainFormat::json},
		{"yaml", ExplainFormat::yaml},
	};

	// Compares exactly, so the name must be in lower case. On no match *format is left as it was.
	for (const auto &f : formats)
		if (strcmp(f.name, name) == 0)
		{
			*format = f.format;
			return true;
		}
	return false;
}

/* Reads the option list into the context: the last of a repeated option wins. */
void
read_options(ExplainContext *es, List *options)
{
	// Needed to tell TIMING left out from TIMING switched off; es->timing is false in both cases.
	bool		timing_set = false;
	ListElement *l;

	foreach(l, options)
	{
		auto	   *opt = static_cast<DefElem *>(lfirst(l));

		if (strcmp(opt->defname, "analyze") == 0)
			es->analyze = defGetBoolean(opt);
		else if (strcmp(opt->defname, "verbose") == 0)
			es->verbose = defGetBoolean(opt);
		else if (strcmp(opt->defname, "costs") == 0)
			es->costs = defGetBoolean(opt);
		else if (strcmp(opt->defname, "buffers") == 0)
			es->buffers = defGetBoolean(opt);
		else if (strcmp(opt->defname, "timing") == 0)
		{
			timing_set = true;
			es->timing = defGetBoolean(opt);
		}
		else if (strcmp(opt->defname, "format") == 0)
		{
			char	   *p = defGetString(opt);

			if (!format_by_name(p, &es->format))
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("unrecognized value for EXPLAIN option \"%s\": \"%s\"", opt->defname, p)));
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("unrecognized EXPLAIN option \"%s\"", opt->defname)));
	}

	// These checks wait until the whole list is read, so the order does not matter: (BUFFERS,
	// ANALYZE) is as good as (ANALYZE, BUFFERS).
	if (es->buffers && !es->analyze)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("EXPLAIN option BUFFERS requires ANALYZE")));
	// Without a TIMING option, timing follows ANALYZE. So ANALYZE alone gives timing on, ANALYZE
	// with TIMING off stays off, and TIMING on without ANALYZE reaches the error below.
	es->timing = timing_set ? es->timing : es->analyze;
	if (es->timing && !es->analyze)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("EXPLAIN option TIMING requires ANALYZE")));
}

void
write_indentation(ExplainContext *es)
{
	appendStringInfoSpaces(es->str, es->indent * 2);
}

/* The top grouping flag: whether the innermost open group has a line yet. */
bool
take_group_flag(ExplainContext *es)
{
	// Returns the old flag and sets it in place, so asking counts as writing a line. The stack
	// must not be empty; ExplainBeginOutput pushes the first entry for JSON and YAML.
	ListElement *top = list_head(es->grouping_stack);
	bool		was_set = lfirst_int(top) != 0;

	lfirst_int(top) = 1;
	return was_set;
}

// Ends the previous line, with a comma only if the group already has a member. The first member
// gets "\n" and the second ",\n", so no comma is left hanging after the last.
void
ExplainJsonNextLine(ExplainContext *es)
{
	if (take_group_flag(es))
		appendStringInfoChar(es->str, ',');
	appendStringInfoChar(es->str, '\n');
}

// Writes nothing for a group's first line when the flag is clear, since that line continues right
// after the "- " of its group.
void
ExplainYamlNextLine(ExplainContext *es)
{
	if (take_group_flag(es))
	{
		appendStringInfoChar(es->str, '\n');
		write_indentation(es);
	}
}

// Spaces are not allowed in XML names, so they become hyphens: "Total Runtime" is written as
// <Total-Runtime>. Other characters go out as they are, so labels must otherwise be valid names.
void
ExplainWriteXmlTag(const char *tagname, int flags, ExplainContext *es)
{
	if ((flags & XML_NO_LAYOUT) == 0)
		write_indentation(es);
	appendStringInfoChar(es->str, '<');
	if ((flags & XML_CLOSING) != 0)
		appendStringInfoChar(es->str, '/');
	for (const char *s = tagname; *s; s++)
		appendStringInfoChar(es->str, *s == ' ' ? '-' : *s);
	if ((flags & XML_SELF_CLOSING) != 0)
		appendStringInfoString(es->str, " /");
	appendStringInfoChar(es->str, '>');
	if ((flags & XML_NO_LAYOUT) == 0)
		appendStringInfoChar(es->str, '\n');
}

// Writes one label and value in the current format. numeric matters only to JSON and YAML, where
// it leaves the value unquoted, so the text passed must then be a valid number.
void
ExplainPropertyValue(const char *qlabel, const char *value, bool numeric, ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			write_indentation(es);
			appendStringInfo(es->str, "%s: %s\n", qlabel, value);
			break;
		case ExplainFormat::xml:
			write_indentation(es);
			// Indentation is written separately above because both tags suppress their layout;
			// otherwise the value would be split over three lines.
			ExplainWriteXmlTag(qlabel, XML_NO_LAYOUT, es);
			appendStringInfoString(es->str, escape_xml(value));
			ExplainWriteXmlTag(qlabel, XML_CLOSING | XML_NO_LAYOUT, es);
			appendStringInfoChar(es->str, '\n');
			break;
		case ExplainFormat::json:
			ExplainJsonNextLine(es);
			write_indentation(es);
			escape_json(es->str, qlabel);
			appendStringInfoString(es->str, ": ");
			if (numeric)
				appendStringInfoString(es->str, value);
			else
				escape_json(es->str, value);
			break;
		case ExplainFormat::yaml:
			ExplainYamlNextLine(es);
			appendStringInfo(es->str, "%s: ", qlabel);
			if (numeric)
				appendStringInfoString(es->str, value);
			else
				escape_json(es->str, value);
			break;
	}
}

/* A numeric property from a bounded buffer. */
template <typename... Args>
void
numeric_property(const char *qlabel, ExplainContext *es, const char *fmt, Args... args)
{
	char		buf[256];

	vq_snprintf(buf, sizeof(buf), fmt, args...);
	ExplainPropertyValue(qlabel, buf, true, es);
}

/* The rows of the result: one per line in text, the whole document otherwise. */
void
send_output(ExplainQueryStmt *stmt, ExplainContext *es, DestReceiver *dest)
{
	RowOutputState *tstate = begin_tup_output_tupdesc(dest, ExplainResultDesc(stmt));

	// Splits the buffer at its newlines into rows. The other formats go out as one value, because
	// a client has to parse the document as a whole.
	if (es->format == ExplainFormat::text)
		do_text_output_multiline(tstate, es->str->data);
	else
	{
		Datum		value = PointerGetDatum(cstring_to_text(es->str->data));
		bool		isnull = false;

		do_tup_output(tstate, &value, &isnull);
	}
	end_tup_output(tstate);
}

double
elapsed_seconds(instr_time since)
{
	return instr_time_get_seconds(instr_time_now() - since);
}

}								/* namespace */

// Describes the single result column without needing an ExplainContext, straight from the option
// list. An unknown format word falls back to text here; read_options is what raises the error.
TupleDesc
ExplainResultDesc(ExplainQueryStmt *stmt)
{
	Oid			result_type = type_oid::text;
	ListElement *l;

	/* the last FORMAT option decides; its value was checked, or will be */
	foreach(l, stmt->options)
	{
		auto	   *opt = static_cast<DefElem *>(lfirst(l));

		if (strcmp(opt->defname, "format") != 0)
			continue;

		const char *p = defGetString(opt);

		// The loop does not stop at the first match, which keeps it in agreement with read_options
		// when FORMAT is given twice.
		result_type = strcmp(p, "xml") == 0 ? type_oid::xml : strcmp(p, "json") == 0 ? type_oid::json : type_oid::text;
	}

	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, "QUERY PLAN", result_type, -1, 0);
	return desc;
}

void
ExplainInitState(ExplainContext *es)
{
	// All options start off and the grouping stack starts empty; only costs is on by default.
	memset(es, 0, sizeof(ExplainContext));
	es->costs = true;
	es->str = makeStringInfo();
}

// The options must be read before ExplainBeginOutput, because the format decides what opens the
// document.
void
ExplainQuery(ExplainQueryStmt *stmt, const char *queryString, ParamList *params, DestReceiver *dest)
{
	ExplainContext es;

	ExplainInitState(&es);
	read_options(&es, stmt->options);

	/* the statement's own tree stays as analysed */
	List	   *rewritten = QueryRewrite(static_cast<Query *>(copyObject(stmt->query)));

	ExplainBeginOutput(&es);
	// Only text gets a message when no query is left. The other formats produce an empty document,
	// which for JSON is "[", a newline and "]".
	if (rewritten == NIL)
	{
		if (es.format == ExplainFormat::text)
			appendStringInfoString(es.str, "Query rewrites to nothing\n");
	}
	else
	{
		ListElement *l;

		foreach(l, rewritten)
		{
			ExplainSingleQuery(static_cast<Query *>(lfirst(l)), nullptr, &es, queryString, params);
			// Separates only between queries, so nothing trails the last one.
			if (lnext(l) != nullptr)
				ExplainSeparatePlans(&es);
		}
	}
	ExplainEndOutput(&es);

	send_output(stmt, &es, dest);
	pfree(es.str->data);
}

// Utility statements are sorted out first because they have no plan. A hook takes over completely:
// it has to do the planning and the printing, since this function returns right after it.
void
ExplainSingleQuery(Query *query, IntoClause *into, ExplainContext *es, const char *queryString, ParamList *params)
{
	if (query->commandType == CMD_UTILITY)
	{
		ExplainOneUtility(query->utilityStmt, into, es, queryString, params);
		return;
	}
	if (ExplainOneQuery_hook != nullptr)
	{
		(*ExplainOneQuery_hook) (query, into, es, queryString, params);
		return;
	}
	ExplainOnePlan(vq_plan_query(query, 0, params), into, es, queryString, params);
}

// Handles statements that the planner does not take. CREATE TABLE AS and EXECUTE lead to a query
// that can be explained; the rest get a fixed line in text or an empty group in the other formats.
void
ExplainOneUtility(Node *utilityStmt, IntoClause *into, ExplainContext *es, const char *queryString,
				  ParamList *params)
{
	if (utilityStmt == nullptr)
		return;

	if (IsA(utilityStmt, CreateTableAsStmt))
	{
		auto	   *ctas = reinterpret_cast<CreateTableAsStmt *>(utilityStmt);
		List	   *rewritten = QueryRewrite(static_cast<Query *>(copyObject(ctas->query)));

		// The inner query has to stay a single one, as there is only one target table to fill.
		if (list_length(rewritten) != 1)
			elog(ERROR, "unexpected rewrite result for CREATE TABLE AS");
		// Goes back through ExplainSingleQuery, so the hook sees this query as well, now with the
		// target table as into.
		ExplainSingleQuery(static_cast<Query *>(list_nth(rewritten, 0)), ctas->into, es, queryString, params);
	}
	else if (IsA(utilityStmt, ExecutePreparedStmt))
		ExplainExecuteQuery(reinterpret_cast<ExecutePreparedStmt *>(utilityStmt), into, es, queryString, params);
	else if (IsA(utilityStmt, NotifyChannelStmt))
	{
		if (es->format == ExplainFormat::text)
			appendStringInfoString(es->str, "NOTIFY\n");
		else
			ExplainEmptyGroup("Notify", nullptr, es);
	}
	else
	{
		if (es->format == ExplainFormat::text)
			appendStringInfoString(es->str, "Utility statements have no plan structure\n");
		else
			ExplainEmptyGroup("Utility Statement", nullptr, es);
	}
}

// Starts the executor for one plan, prints the plan and shuts the executor down. Without ANALYZE
// the plan is started but not run, so its node tree can be described while no rows are produced.
void
ExplainOnePlan(PlannedStmt *plannedstmt, IntoClause *into, ExplainContext *es, const char *queryString,
			   ParamList *params)
{
	int32		instrument_option = 0;

	// Timing and row counting are alternatives, while buffer counting is added to either one.
	if (es->analyze)
		instrument_option = es->timing ? VQ_INSTRUMENT_TIME : INSTRUMENT_ROWS_ONLY;
	if (es->buffers)
		instrument_option |= VQ_INSTRUMENT_BUFFERS;

	instr_time	start_time = instr_time_now();

	/* the statement sees what the transaction's earlier commands did */
	PushCopiedSnapshot(GetActiveSnapshot());
	// Changes the copy just pushed, so the caller's snapshot keeps its own command id.
	UpdateActiveSnapshotCommandId();

	// With a target table the rows go into it; otherwise they are discarded, since the client is
	// to see the plan and not the result.
	DestReceiver *dest = into != nullptr ? CreateIntoRelDestReceiver(into) : None_Receiver;
	QueryDesc  *queryDesc = CreateQueryDesc(plannedstmt, queryString, GetActiveSnapshot(), nullptr, dest,
											params, instrument_option);
	int32		eflags = es->analyze ? 0 : XFLAG_EXPLAIN_ONLY;

	ExecutorStart(queryDesc, eflags);

	double		totaltime = 0;

	if (es->analyze)
	{
		// WITH NO DATA creates the table but must not fill it, so the executor is told not to
		// move.
		const ScanDirection dir = (into != nullptr && into->skipData) ? NoMovementScanDirection
			: ForwardScanDirection;

		ExecutorRun(queryDesc, dir, 0);
		ExecutorFinish(queryDesc);
		// The clock stops here and starts again after printing, so the total leaves out the time
		// spent formatting the plan. With 12 ms up to this point and 1 ms for shutdown, it reports
		// 13.000 ms.
		totaltime += elapsed_seconds(start_time);
	}

	ExplainBeginGroup("Query", nullptr, true, es);
	// Has to come before ExecutorEnd and FreeQueryDesc, which tear down the state being printed.
	ExplainPrintPlan(es, queryDesc);
	if (es->analyze)
		vq_explain_print_triggers(es, queryDesc);

	start_time = instr_time_now();
	ExecutorEnd(queryDesc);
	FreeQueryDesc(queryDesc);
	PopActiveSnapshot();
	// The plan really ran, so its changes must become visible to the next query of the same
	// EXPLAIN.
	if (es->analyze)
		CommandCounterIncrement();
	totaltime += elapsed_seconds(start_time);

	if (es->analyze)
	{
		if (es->format == ExplainFormat::text)
			appendStringInfo(es->str, "Total runtime: %.3f ms\n", 1000.0 * totaltime);
		else
			ExplainPropertyFloat("Total Runtime", 1000.0 * totaltime, 3, es);
	}
	ExplainFinishGroup("Query", true, es);
}

// Prints nothing when the descriptor carries no source text.
void
ExplainQueryText(ExplainContext *es, QueryDesc *queryDesc)
{
	if (queryDesc->query_text != nullptr)
		ExplainPropertyText("Query Text", queryDesc->query_text, es);
}

/* ---------- writers ---------- */

void
ExplainPropertyText(const char *qlabel, const char *value, ExplainContext *es)
{
	ExplainPropertyValue(qlabel, value, false, es);
}

void
ExplainPropertyInteger(const char *qlabel, int32 value, ExplainContext *es)
{
	numeric_property(qlabel, es, "%d", value);
}

void
ExplainPropertyLong(const char *qlabel, long value, ExplainContext *es)
{
	numeric_property(qlabel, es, "%ld", value);
}

// ndigits sets the digits after the point: 13.0 with ndigits 3 prints as 13.000.
void
ExplainPropertyFloat(const char *qlabel, double value, int ndigits, ExplainContext *es)
{
	numeric_property(qlabel, es, "%.*f", ndigits, value);
}

// Writes a label with a list of C strings. The entries are escaped in every format except text,
// where they are joined as they are with ", ".
void
ExplainPropertyList(const char *qlabel, List *data, ExplainContext *es)
{
	ListElement *l;
	bool		first = true;

	switch (es->format)
	{
		case ExplainFormat::text:
			write_indentation(es);
			appendStringInfo(es->str, "%s: ", qlabel);
			foreach(l, data)
			{
				if (!first)
					appendStringInfoString(es->str, ", ");
				appendStringInfoString(es->str, static_cast<const char *>(lfirst(l)));
				first = false;
			}
			appendStringInfoChar(es->str, '\n');
			break;
		case ExplainFormat::xml:
			ExplainWriteXmlTag(qlabel, 0, es);
			foreach(l, data)
			{
				// Items sit one level below their tag. The two extra spaces stand in for raising
				// es->indent, which stays unchanged for the closing tag.
				appendStringInfoSpaces(es->str, es->indent * 2 + 2);
				appendStringInfoString(es->str, "<Item>");
				appendStringInfoString(es->str, escape_xml(static_cast<const char *>(lfirst(l))));
				appendStringInfoString(es->str, "</Item>\n");
			}
			ExplainWriteXmlTag(qlabel, XML_CLOSING, es);
			break;
		case ExplainFormat::json:
			ExplainJsonNextLine(es);
			write_indentation(es);
			escape_json(es->str, qlabel);
			// The whole array stays on one line and opens no group, so the grouping stack is
			// untouched. An empty list gives [].
			appendStringInfoString(es->str, ": [");
			foreach(l, data)
			{
				if (!first)
					appendStringInfoString(es->str, ", ");
				escape_json(es->str, static_cast<const char *>(lfirst(l)));
				first = false;
			}
			appendStringInfoChar(es->str, ']');
			break;
		case ExplainFormat::yaml:
			ExplainYamlNextLine(es);
			appendStringInfo(es->str, "%s: ", qlabel);
			foreach(l, data)
			{
				// The newline is written directly, because items belong to this label and must not
				// count as lines of the open group.
				appendStringInfoChar(es->str, '\n');
				appendStringInfoSpaces(es->str, es->indent * 2 + 2);
				appendStringInfoString(es->str, "- ");
				escape_json(es->str, static_cast<const char *>(lfirst(l)));
			}
			break;
	}
}

// Opens a nested group. objtype names the XML element, labelname is the key in JSON and YAML, and
// labeled chooses between a JSON object and an array. ExplainFinishGroup must get the same objtype
// and labeled.
void
ExplainBeginGroup(const char *objtype, const char *labelname, bool labeled, ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			// Returns before the indent changes; ExplainFinishGroup does the same, so text
			// indentation is not moved by groups.
			return;
		case ExplainFormat::xml:
			ExplainWriteXmlTag(objtype, 0, es);
			break;
		case ExplainFormat::json:
			// Must precede the push below: the group's own line counts as a member of the group
			// around it, not of the new one.
			ExplainJsonNextLine(es);
			write_indentation(es);
			if (labelname != nullptr)
			{
				escape_json(es->str, labelname);
				appendStringInfoString(es->str, ": ");
			}
			appendStringInfoChar(es->str, labeled ? '{' : '[');
			es->grouping_stack = lcons_int(0, es->grouping_stack);
			break;
		case ExplainFormat::yaml:
			ExplainYamlNextLine(es);
			if (labelname != nullptr)
			{
				appendStringInfo(es->str, "%s: ", labelname);
				// Starting with 1 puts the first child on a fresh line below the label.
				es->grouping_stack = lcons_int(1, es->grouping_stack);
			}
			else
			{
				appendStringInfoString(es->str, "- ");
				// Starting with 0 keeps the first child on the dash line. At indent 0 that gives
				// "- " and the first property; the second follows a newline and two spaces, so
				// both start in the same column.
				es->grouping_stack = lcons_int(0, es->grouping_stack);
			}
			break;
	}
	es->indent++;
}

void
ExplainFinishGroup(const char *objtype, bool labeled, ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			return;
		case ExplainFormat::xml:
			es->indent--;
			ExplainWriteXmlTag(objtype, XML_CLOSING, es);
			break;
		case ExplainFormat::json:
			// Lowered before the bracket is written, so that it lines up with the line that opened
			// the group.
			es->indent--;
			// A plain newline, because ExplainJsonNextLine would put a comma after the last
			// member.
			appendStringInfoChar(es->str, '\n');
			write_indentation(es);
			appendStringInfoChar(es->str, labeled ? '}' : ']');
			es->grouping_stack = list_delete_first(es->grouping_stack);
			break;
		case ExplainFormat::yaml:
			es->indent--;
			// YAML has no closing mark, so only the bookkeeping is undone.
			es->grouping_stack = list_delete_first(es->grouping_stack);
			break;
	}
}

// Writes a group without members as a single item: a self-closing tag such as <Notify />, or the
// type name as a string in JSON and YAML. Nothing is pushed, so no finish call follows.
void
ExplainEmptyGroup(const char *objtype, const char *labelname, ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			break;
		case ExplainFormat::xml:
			ExplainWriteXmlTag(objtype, XML_SELF_CLOSING, es);
			break;
		case ExplainFormat::json:
			ExplainJsonNextLine(es);
			write_indentation(es);
			if (labelname != nullptr)
			{
				escape_json(es->str, labelname);
				appendStringInfoString(es->str, ": ");
			}
			escape_json(es->str, objtype);
			break;
		case ExplainFormat::yaml:
			ExplainYamlNextLine(es);
			if (labelname != nullptr)
			{
				escape_json(es->str, labelname);
				appendStringInfoString(es->str, ": ");
			}
			else
				appendStringInfoString(es->str, "- ");
			escape_json(es->str, objtype);
			break;
	}
}

// Opens the document and, for JSON and YAML, pushes the outermost flag that take_group_flag relies
// on. It must come before the first writer call.
void
ExplainBeginOutput(ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			break;
		case ExplainFormat::xml:
			appendStringInfo(es->str, "<explain xmlns=\"%s\">\n", VQ_EXPLAIN_XML_NAMESPACE);
			es->indent++;
			break;
		case ExplainFormat::json:
			appendStringInfoChar(es->str, '[');
			es->grouping_stack = lcons_int(0, es->grouping_stack);
			es->indent++;
			break;
		case ExplainFormat::yaml:
			// The indent stays 0, so each plan's "- " starts in the first column, and the clear
			// flag avoids a blank line at the top.
			es->grouping_stack = lcons_int(0, es->grouping_stack);
			break;
	}
}

// Undoes ExplainBeginOutput step by step; every group has to be finished by then, or the wrong
// flag is popped.
void
ExplainEndOutput(ExplainContext *es)
{
	switch (es->format)
	{
		case ExplainFormat::text:
			break;
		case ExplainFormat::xml:
			es->indent--;
			appendStringInfoString(es->str, "</explain>");
			break;
		case ExplainFormat::json:
			es->indent--;
			appendStringInfoString(es->str, "\n]");
			es->grouping_stack = list_delete_first(es->grouping_stack);
			break;
		case ExplainFormat::yaml:
			es->grouping_stack = list_delete_first(es->grouping_stack);
			break;
	}
}

// Only text needs a blank line between plans. JSON and YAML separate them through the group flags,
// and XML through its tags.
void
ExplainSeparatePlans(ExplainContext *es)
{
	if (es->format == ExplainFormat::text)
		appendStringInfoChar(es->str, '\n');
}
