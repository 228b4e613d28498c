/*
 * plvqsql_debugger.cpp
 *	  The debugger's binding to PL/vqSQL: the instrumentation hooks that
 *	  decide on which statement a call stops, and the language's record of
 *	  operations that turn a call's execution state into frame, variable
 *	  and position messages and assign new values to its variables.
 *
 * A call whose function has no breakpoint (and with no step into pending)
 * gets no debug record at its setup, so its statements cost one pointer
 * test; the symbol information of a frame is computed when it is first
 * inspected.
 */
#include "stepdebug.h"

#include <cctype>
#include <cstring>
#include <string>

#include "access/xact.h"
#include "miscadmin.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "executor/spi.h"
#include "plvqsql.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

namespace
{

struct FrameDebugInfo
{
	PlvqsqlFunction *func;
	bool		stepping;
	bool		symbols;		/* the two flag arrays are computed */
	bool	   *visible;
	bool	   *duplicateName;
	char	  **argNames;
	int			nArgNames;
	void		(*error_callback) (void *arg);
	void		(*assign_expr) (PlvqsqlExecState *estate, PlvqsqlDatum *target, PlvqsqlExpr *expr);
};

void		on_function_setup(PlvqsqlExecState *estate, PlvqsqlFunction *func);
void		on_statement_begin(PlvqsqlExecState *estate, PlvqsqlStatement *stmt);

PlvqsqlPlugin plugin_record = {on_function_setup, nullptr, nullptr, on_statement_begin, nullptr, nullptr, nullptr};

const char *const kHiddenNames[] = {"found", "rowcount", "sqlcode", "sqlerrm", "_found", "_rowcount"};

FrameDebugInfo *
new_debug_info(PlvqsqlExecState *estate, PlvqsqlFunction *func)
{
	/*
	 * In the frame's own call context: an outer frame's record is made while
	 * an inner call is inspected, when the current context is the inner
	 * call's, which goes when that call returns.
	 */
	auto	   *dbg = static_cast<FrameDebugInfo *>(MemoryContextAllocZero(estate->call_cxt, sizeof(FrameDebugInfo)));

	dbg->func = func;
	dbg->error_callback = plugin_record.error_callback;
	dbg->assign_expr = plugin_record.assign_expr;
	return dbg;
}

PlvqsqlExecState *
state_of(ErrorContextEntry *frame)
{
	return static_cast<PlvqsqlExecState *>(frame->arg);
}

/* The frame's debug record, made when an outer frame is inspected that was never instrumented. */
FrameDebugInfo *
debug_info(PlvqsqlExecState *estate)
{
	if (estate->plugin_info == nullptr)
		estate->plugin_info = new_debug_info(estate, estate->func);
	return static_cast<FrameDebugInfo *>(estate->plugin_info);
}

bool
hidden_name(const char *name)
{
	for (const char *h : kHiddenNames)
		if (strcmp(name, h) == 0)
			return true;
	if (strncmp(name, "txt", 3) != 0)
		return false;
	for (const char *p = name + 3; *p != '\0'; p++)
		if (!isdigit(static_cast<unsigned char>(*p)))
			return false;
	return true;
}

const char *
datum_name(const PlvqsqlDatum *d)
{
	if (d->dtype == kPlvqsqlDatumVariable)
		return reinterpret_cast<const PlvqsqlVariable *>(d)->refname;
	if (d->dtype == kPlvqsqlDatumRecord)
		return reinterpret_cast<const PlvqsqlRecord *>(d)->refname;
	return "";
}

void
fetchArgNames(FrameDebugInfo *dbg)
{
	if (dbg->func->fn_nargs == 0)
		return;
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(dbg->func->fn_oid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup for function %u failed", dbg->func->fn_oid);
	bool		isnull;
	const Datum names = SysCacheGetAttr(FunctionByOid, tup, Anum_vq_proc_proargnames, &isnull);

	if (!isnull)
	{
		Datum	   *elems;
		bool	   *nulls;
		int			n;

		deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(names)), type_oid::text, -1, false, 'i',
						  &elems, &nulls, &n);
		dbg->argNames = static_cast<char **>(palloc(sizeof(char *) * (static_cast<size_t>(n) + 1)));
		for (int i = 0; i < n; i++)
			dbg->argNames[i] = nulls[i] ? pstrdup("")
				: text_to_cstring(reinterpret_cast<const varlena *>(DatumGetPointer(elems[i])));
		dbg->nArgNames = n;
	}
	ReleaseSysCache(tup);
}

void
computeSymbols(PlvqsqlExecState *estate, FrameDebugInfo *dbg)
{
	if (dbg->symbols)
		return;
	const int	n = estate->ndatums;

	dbg->visible = static_cast<bool *>(palloc0(sizeof(bool) * (static_cast<size_t>(n) + 1)));
	dbg->duplicateName = static_cast<bool *>(palloc0(sizeof(bool) * (static_cast<size_t>(n) + 1)));
	for (int i = 0; i < n; i++)
	{
		const PlvqsqlDatum *d = estate->datums[i];

		dbg->visible[i] = !(d->dtype == kPlvqsqlDatumVariable && hidden_name(datum_name(d)));
	}
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++)
			if (estate->datums[i]->dtype == kPlvqsqlDatumVariable &&
				estate->datums[j]->dtype == kPlvqsqlDatumVariable &&
				strcmp(datum_name(estate->datums[i]), datum_name(estate->datums[j])) == 0)
				dbg->duplicateName[i] = dbg->duplicateName[j] = true;
	fetchArgNames(dbg);
	dbg->symbols = true;
}

/* The text of a variable's value (its type's output), or null when it is null. */
const char *
value_text(const PlvqsqlVariable *var)
{
	if (var->isnull)
		return nullptr;
	Oid			out;
	bool		varlena;

	getTypeOutputInfo(var->datatype->typoid, &out, &varlena);
	return OidOutputFunctionCall(out, var->value);
}

/* The name shown for datum j: its argument name when it has a non-empty one. */
const char *
shown_name(const PlvqsqlExecState *estate, const FrameDebugInfo *dbg, int j, bool *is_arg_name)
{
	*is_arg_name = j < dbg->nArgNames && dbg->argNames[j][0] != '\0';
	return *is_arg_name ? dbg->argNames[j] : datum_name(estate->datums[j]);
}

bool
first_statement(const PlvqsqlFunction *func, const PlvqsqlStatement *stmt)
{
	return func->action != nullptr && func->action->nstmts > 0 && func->action->body[0] == stmt;
}

void
on_function_setup(PlvqsqlExecState *estate, PlvqsqlFunction *func)
{
	if (func == nullptr)
	{
		estate->plugin_info = nullptr;
		return;
	}
	estate->plugin_info = functionHasBreakpoints(func->fn_oid) || per_session_ctx.stepInto ? new_debug_info(estate, func)
		: nullptr;
}

void
on_statement_begin(PlvqsqlExecState *estate, PlvqsqlStatement *stmt)
{
	auto	   *dbg = static_cast<FrameDebugInfo *>(estate->plugin_info);

	if (dbg == nullptr || stmt->lineno == -1)
		return;
	if (per_session_ctx.writeSocket != 0 && !(debuggerMayActAs(GetUserId()) && debuggerMayActAs(estate->run_as)))
	{
		/*
		 * This call runs as a role the attached debugger does not have: it
		 * never stops here, so a step into the call runs it through and its
		 * breakpoints are passed.
		 */
		per_session_ctx.stepInto = false;
		dbg->stepping = false;
		return;
	}
	for (;;)
	{
		try
		{
			BreakpointEntry breakpoint;
			int			scope = BP_LOCAL;
			bool		have_breakpoint = false;

			if (!dbg->stepping)
			{
				const int	line = first_statement(dbg->func, stmt) ? -1 : stmt->lineno;
				const bool	stepping_in = per_session_ctx.stepInto;

				if (!findStopBreakpoint(dbg->func->fn_oid, line, &breakpoint, &scope))
					return;
				have_breakpoint = !stepping_in;
			}
			dbg->stepping = true;
			per_session_ctx.stepInto = false;
			if (!attachToDebugger(have_breakpoint ? &breakpoint : nullptr))
			{
				if (have_breakpoint)
					BreakpointDelete(scope, &breakpoint.place);
				pfree(dbg);
				estate->plugin_info = nullptr;
				per_session_ctx.writeSocket = 0;
				return;
			}
			if (stmt->cmd_type != kStmtBlock && stmt->lineno != 0 && dbg->stepping)
			{
				computeSymbols(estate, dbg);
				if (!stepdebug_main_loop())
					dbg->stepping = false;
			}
			return;
		}
		catch (const DebuggerSocketFailure &)
		{
			/* the debugger is gone: look at this statement again, as if nobody had attached */
			per_session_ctx.writeSocket = 0;
			dbg->stepping = false;
		}
	}
}

void
init_hooks(void)
{
	auto	  **slot = reinterpret_cast<PlvqsqlPlugin **>(find_rendezvous_variable("PLvqSQL_plugin"));

	*slot = &plugin_record;
}

bool
claims_frame(ErrorContextEntry *frame)
{
	return plugin_record.error_callback != nullptr && frame->callback == plugin_record.error_callback;
}

int
current_line(const PlvqsqlExecState *estate)
{
	return estate->err_stmt != nullptr ? estate->err_stmt->lineno : 0;
}

/* Whether the attached debugger may look into and change the frame: it runs as the debugger's role. */
bool
frame_visible(ErrorContextEntry *frame)
{
	const PlvqsqlExecState *estate = state_of(frame);

	if (!debuggerMayActAs(estate->run_as))
		return false;
	/* the innermost frame runs as the current user, which its statements may have changed */
	for (ErrorContextEntry *e = error_context_stack; e != nullptr; e = e->previous)
		if (claims_frame(e))
			return e != frame || debuggerMayActAs(GetUserId());
	return true;
}

void
describe_frame(ErrorContextEntry *frame)
{
	PlvqsqlExecState *estate = state_of(frame);
	FrameDebugInfo *dbg = debug_info(estate);
	const PlvqsqlFunction *func = estate->func;
	std::string text = std::string(func->fn_signature) + ":" + std::to_string(func->fn_oid) + ":" +
		std::to_string(current_line(estate)) + ":";

	computeSymbols(estate, dbg);
	/* the arguments of a frame that runs as another role are not shown */
	for (int i = 0; i < func->fn_nargs && frame_visible(frame); i++)
	{
		const PlvqsqlDatum *d = estate->datums[func->fn_argvarnos[i]];
		const char *value = d->dtype == kPlvqsqlDatumVariable
			? value_text(reinterpret_cast<const PlvqsqlVariable *>(d)) : nullptr;
		const char *name = i < dbg->nArgNames ? dbg->argNames[i] : "";

		if (i > 0)
			text += ", ";
		if (name[0] != '\0')
			text += std::string(name) + "=" + (value != nullptr ? value : "");
		else
			text += "$" + std::to_string(i + 1) + "=" + (value != nullptr ? value : "");
	}
	targetSend("%s", text.c_str());
}

void
list_variables(ErrorContextEntry *frame)
{
	PlvqsqlExecState *estate = state_of(frame);
	FrameDebugInfo *dbg = debug_info(estate);

	computeSymbols(estate, dbg);
	for (int j = 0; j < estate->ndatums; j++)
	{
		const PlvqsqlDatum *d = estate->datums[j];

		if (!dbg->visible[j] || d->dtype != kPlvqsqlDatumVariable)
			continue;
		const auto *var = reinterpret_cast<const PlvqsqlVariable *>(d);
		bool		is_arg_name;
		const char *name = shown_name(estate, dbg, j, &is_arg_name);
		const char *value = value_text(var);

		targetSend("%s:%c:%d:%c:%c:%c:%d:%s", name, j < estate->func->fn_nargs || is_arg_name ? 'A' : 'L', var->lineno,
				   dbg->duplicateName[j] ? 'f' : 't', var->isconst ? 't' : 'f', var->notnull ? 't' : 'f',
				   var->datatype != nullptr ? static_cast<int>(var->datatype->typoid) : 0,
				   value != nullptr ? value : "NULL");
	}
	targetSend("%s", "");
}

void
focus_frame(ErrorContextEntry *frame)
{
	debug_info(state_of(frame));
}

void
show_variable(ErrorContextEntry *frame, const char *name, int lineNo)
{
	PlvqsqlExecState *estate = state_of(frame);
	FrameDebugInfo *dbg = debug_info(estate);

	computeSymbols(estate, dbg);
	for (int j = 0; j < estate->ndatums; j++)
	{
		const PlvqsqlDatum *d = estate->datums[j];

		if (strcmp(datum_name(d), name) != 0)
			continue;
		if (d->dtype == kPlvqsqlDatumVariable)
		{
			const auto *var = reinterpret_cast<const PlvqsqlVariable *>(d);
			const bool	dup = dbg->duplicateName[j];

			if (var->isnull)
			{
				if (dup)
					targetSend("v:%s(%d):NULL\n", name, lineNo);
				else
					targetSend("v:%s:NULL\n", name);
				return;
			}
			HeapTuple	type = SearchSysCache(TypeByOid, ObjectIdGetDatum(var->datatype->typoid));

			if (type == nullptr)
			{
				targetSend("v:%s(%d):***can't find type\n", name, lineNo);
				return;
			}
			ReleaseSysCache(type);
			const char *value = value_text(var);

			if (dup)
				targetSend("v:%s(%d):%s\n", name, lineNo, value);
			else
				targetSend("v:%s:%s\n", name, value);
			return;
		}
		if (d->dtype == kPlvqsqlDatumRecord)
		{
			const auto *rec = reinterpret_cast<const PlvqsqlRecord *>(d);

			if (rec->tupdesc == nullptr)
				return;
			for (int c = 0; c < rec->tupdesc->natts; c++)
			{
				const char *column = SPI_fname(rec->tupdesc, c + 1);
				const char *value = rec->tup != nullptr ? SPI_getvalue(rec->tup, rec->tupdesc, c + 1) : nullptr;

				targetSend("v:%s.%s:%s\n", name, column, value != nullptr ? value : "NULL");
			}
		}
		return;
	}
	targetSend("v:%s(%d):Unknown variable (or not in scope)\n", name, lineNo);
}

/* One assignment attempt in a subtransaction of its own; false when it failed (its error is discarded). */
bool
try_assign(PlvqsqlExecState *estate, FrameDebugInfo *dbg, PlvqsqlDatum *target, const std::string &query)
{
	MemoryContext oldcontext = CurrentMemoryContext;
	ResourceOwner oldowner = CurrentResourceOwner;
	PlvqsqlExpr expr;

	memset(&expr, 0, sizeof(expr));
	expr.dtype = kPlvqsqlDatumExpression;
	expr.dno = -1;
	expr.query = pstrdup(query.c_str());
	bool		ok = true;

	BeginInternalSubTransaction(nullptr);
	SwitchToMemoryContext(oldcontext);
	VQ_TRY();
	{
		dbg->assign_expr(estate, target, &expr);
		ReleaseCurrentSubTransaction();
		SwitchToMemoryContext(oldcontext);
		CurrentResourceOwner = oldowner;
		SPI_restore_connection();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(oldcontext);
		FlushErrorState();
		RollbackAndReleaseCurrentSubTransaction();
		SwitchToMemoryContext(oldcontext);
		CurrentResourceOwner = oldowner;
		SPI_restore_connection();
		ok = false;
	}
	VQ_END_TRY();
	pfree(expr.query);
	return ok;
}

bool
store_value(ErrorContextEntry *frame, const char *name, int lineNo, const char *value)
{
	PlvqsqlExecState *estate = state_of(frame);
	FrameDebugInfo *dbg = debug_info(estate);

	computeSymbols(estate, dbg);
	for (int j = 0; j < estate->ndatums; j++)
	{
		PlvqsqlDatum *d = estate->datums[j];

		if (d->dtype != kPlvqsqlDatumVariable && d->dtype != kPlvqsqlDatumRow && d->dtype != kPlvqsqlDatumRecord)
			continue;
		bool		is_arg_name;
		const char *shown = shown_name(estate, dbg, j, &is_arg_name);
		const int	declared = d->dtype == kPlvqsqlDatumVariable ? reinterpret_cast<PlvqsqlVariable *>(d)->lineno
			: d->dtype == kPlvqsqlDatumRecord ? reinterpret_cast<PlvqsqlRecord *>(d)->lineno : 0;

		if (strcmp(shown, name) != 0 || (lineNo != -1 && declared != lineNo))
			continue;
		if (try_assign(estate, dbg, d, std::string("SELECT ") + value))
			return true;
		/* not an expression: then the text itself, as a string literal */
		std::string literal = "'";

		for (const char *c = value; *c != '\0'; c++)
			literal += *c == '\'' ? std::string("''") : std::string(1, *c);
		return try_assign(estate, dbg, d, "SELECT " + literal + "'");
	}
	return false;
}

Oid
frame_function(ErrorContextEntry *frame)
{
	return debug_info(state_of(frame))->func->fn_oid;
}

void
report_position(ErrorContextEntry *frame)
{
	PlvqsqlExecState *estate = state_of(frame);
	const PlvqsqlFunction *func = debug_info(estate)->func;

	targetSend("%d:%d:%s", static_cast<int>(func->fn_oid), current_line(estate) + 1, func->fn_signature);
}

}								/* namespace */

DebuggerLanguage plvqsql_debugger_lang = {init_hooks,	 claims_frame,  describe_frame,	  list_variables, focus_frame,
										  show_variable, store_value,	frame_function, report_position,
										  frame_visible};
