/*
 * exec.cpp
 *	  Running a compiled PL/vqSQL function: one execution state per call,
 *	  its variables copied from the compiled ones, expressions run as
 *	  SELECTs through SPI with the variables bound as parameters, and the
 *	  instrumentation record called at the call's start and before each
 *	  statement.
 *
 * A value of another type than the variable's is converted through the two
 * types' text forms.  Values that must outlive the statement that made
 * them (variables, the result) live in the caller's memory context.
 */
#include "plvqsql.h"

#include <string>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"

/* Set by the module's initialisation: the rendezvous variable of the instrumentation record. */
PlvqsqlPlugin **plvqsql_plugin_ptr = nullptr;

namespace
{

/* Restores the error-context stack when a call ends normally (an error's recovery point restores it otherwise). */
class ContextEntry
{
public:
	// The stack links to entry_ by address inside this object, so the object must stay where it
	// was built for the whole call. The callback argument is the execution state, from which the
	// callback reads the statement then running.
	explicit	ContextEntry(PlvqsqlExecState *estate)
	{
		entry_.previous = error_context_stack;
		entry_.callback = plvqsql_exec_error_callback;
		entry_.arg = estate;
		error_context_stack = &entry_;
	}
	~ContextEntry() { error_context_stack = entry_.previous; }
	// A copy would hold a second entry whose destructor resets the error stack again, perhaps
	// while the first is still linked.
	ContextEntry(const ContextEntry &) = delete;
	ContextEntry &operator=(const ContextEntry &) = delete;

private:
	ErrorContextEntry entry_;
};

const char *
statement_name(const PlvqsqlStatement *stmt)
{
	switch (stmt->cmd_type)
	{
		case kStmtBlock:
			return "statement block";
		case kStmtAssign:
			return "assignment";
		case kStmtIf:
			return "IF";
		case kStmtWhile:
			return "WHILE";
		case kStmtForInteger:
			return "FOR with integer loop variable";
		case kStmtReturn:
			return "RETURN";
		case kStmtPerform:
			return "PERFORM";
		case kStmtRaise:
			return "RAISE";
		case kStmtSelectInto:
			return "SQL statement";
	}
	return "unknown";
}

PlvqsqlVariable *
variable(PlvqsqlExecState *estate, int dno)
{
	// The cast is unchecked: the caller must know that the number belongs to a variable, because a
	// record has the same entry type in datums but another layout.
	return reinterpret_cast<PlvqsqlVariable *>(estate->datums[dno]);
}

/* Runs the expression's query (prepared on first use) with the variables it names; the SPI result code. */
int
run_query(PlvqsqlExecState *estate, PlvqsqlExpr *expr, int32 tcount, bool keep_plan)
{
	const int	n = expr->nparams;
	// One spare element keeps the size above zero when the expression names no variables.
	Datum	   *values = static_cast<Datum *>(palloc(sizeof(Datum) * (static_cast<size_t>(n) + 1)));
	char	   *nulls = static_cast<char *>(palloc(static_cast<size_t>(n) + 1));

	// The plan is stored in the expression, which belongs to the compiled function and so is
	// shared by its calls. Parameter types are fixed here, at the first run; later runs only
	// supply new values, which works because copy_datum gives each call variables with the same
	// datatype.
	if (expr->plan == nullptr)
	{
		Oid		   *types = static_cast<Oid *>(palloc(sizeof(Oid) * (static_cast<size_t>(n) + 1)));

		for (int i = 0; i < n; i++)
			types[i] = variable(estate, expr->paramdnos[i])->datatype->typoid;
		expr->plan = SPI_prepare(expr->query, n, types);
		if (expr->plan == nullptr)
			elog(ERROR, "SPI_prepare failed for \"%s\": %s", expr->query, SPI_result_code_string(SPI_result));
		// A plan that stays in the expression has to outlive the SPI connection it was prepared
		// in, otherwise the next call would find a pointer to freed memory. With keep_plan false
		// the caller frees the plan and clears the pointer.
		if (keep_plan)
			SPI_keepplan(expr->plan);
	}
	for (int i = 0; i < n; i++)
	{
		const PlvqsqlVariable *var = variable(estate, expr->paramdnos[i]);

		values[i] = var->value;
		// SPI marks a null parameter with 'n' and a present one with a blank.
		nulls[i] = var->isnull ? 'n' : ' ';
	}
	const int	rc = SPI_execute_plan(expr->plan, values, nulls, false, tcount);

	if (rc < 0)
		elog(ERROR, "SPI_execute_plan failed executing query \"%s\": %s", expr->query, SPI_result_code_string(rc));
	return rc;
}

/* The one value an expression gives (null when it gives no row), and its type. */
Datum
eval_expr(PlvqsqlExecState *estate, PlvqsqlExpr *expr, bool *isnull, Oid *type, bool keep_plan = true)
{
	// Two rows are enough to tell one row from several, so a query that would give thousands stops
	// after the second and fails the check below.
	const int	rc = run_query(estate, expr, 2, keep_plan);

	if (rc != SPI_OK_SELECT)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("query \"%s\" did not return data", expr->query)));
	SPITupleTable *table = SPI_tuptable;

	if (table->tupdesc->natts != 1)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("query \"%s\" returned %d columns", expr->query, table->tupdesc->natts)));
	if (SPI_processed > 1)
		ereport(ERROR, (errcode(ERRCODE_CARDINALITY_VIOLATION),
						errmsg("query \"%s\" returned more than one row", expr->query)));
	*type = SPI_gettypeid(table->tupdesc, 1);
	// No row counts as null. The type is already set by then, so callers get a valid type on this
	// path too.
	if (SPI_processed == 0)
	{
		*isnull = true;
		SPI_freetuptable(table);
		return 0;
	}
	Datum		value = SPI_getbinval(table->vals[0], table->tupdesc, 1, isnull);

	if (!*isnull)
	{
		int16		typlen;
		bool		typbyval;

		// A by-reference value points into the result table freed below, so it is copied into the
		// call's context first. For a by-value type the copy is just the datum itself.
		get_typlenbyval(*type, &typlen, &typbyval);
		MemoryContext old = SwitchToMemoryContext(estate->call_cxt);

		value = datumCopy(value, typbyval, typlen);
		SwitchToMemoryContext(old);
	}
	SPI_freetuptable(table);
	return value;
}

/* The value converted to the type through the text forms of both types. */
Datum
convert_value(PlvqsqlExecState *estate, Datum value, Oid from, Oid to, int32 typmod)
{
	// With equal types the datum comes back uncopied, so it lives wherever the argument lived.
	// Callers handle null before coming here, since the output function needs a real value.
	if (from == to)
		return value;
	Oid			out;
	bool		varlena;
	Oid			in;
	Oid			ioparam;

	getTypeOutputInfo(from, &out, &varlena);
	getTypeInputInfo(to, &in, &ioparam);
	char	   *text = OidOutputFunctionCall(out, value);
	// Only the input function runs in the call's context, so the converted value survives the
	// statement while the intermediate text stays in the context that was current before.
	MemoryContext old = SwitchToMemoryContext(estate->call_cxt);
	const Datum result = OidInputFunctionCall(in, text, ioparam, typmod);

	SwitchToMemoryContext(old);
	return result;
}

void
assign_variable(PlvqsqlExecState *estate, PlvqsqlVariable *var, Datum value, bool isnull, Oid type)
{
	// The check comes before any change, so a refused null leaves the variable with its old value.
	if (isnull && var->notnull)
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						errmsg("null value cannot be assigned to variable \"%s\" declared NOT NULL", var->refname)));
	var->isnull = isnull;
	if (isnull)
	{
		var->value = 0;
		return;
	}
	value = convert_value(estate, value, type, var->datatype->typoid, var->datatype->typmod);
	/* the value may live in a result that is freed next: the variable keeps its own copy */
	MemoryContext old = SwitchToMemoryContext(estate->call_cxt);

	var->value = datumCopy(value, var->datatype->typbyval, var->datatype->typlen);
	SwitchToMemoryContext(old);
}

bool
eval_condition(PlvqsqlExecState *estate, PlvqsqlExpr *expr)
{
	bool		isnull;
	Oid			type;
	const Datum value = eval_expr(estate, expr, &isnull, &type);

	// Null counts as false: an IF goes on to its next condition and a WHILE ends.
	if (isnull)
		return false;
	return DatumGetBool(convert_value(estate, value, type, type_oid::bool_, -1));
}

int32
eval_integer(PlvqsqlExecState *estate, PlvqsqlExpr *expr, const char *which)
{
	bool		isnull;
	Oid			type;
	const Datum value = eval_expr(estate, expr, &isnull, &type);

	if (isnull)
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						errmsg("%s bound of FOR loop cannot be null", which)));
	return DatumGetInt32(convert_value(estate, value, type, type_oid::int4, -1));
}

void
set_found(PlvqsqlExecState *estate, bool found)
{
	PlvqsqlVariable *var = variable(estate, estate->func->found_varno);

	// Written directly, without assign_variable, since a boolean is passed by value and needs
	// neither conversion nor a copy.
	var->value = BoolGetDatum(found);
	var->isnull = false;
}

// Declared ahead because blocks and statements call each other: exec_stmt runs nested blocks
// through exec_block, which runs each statement through exec_stmt.
void		exec_stmt(PlvqsqlExecState *estate, PlvqsqlStatement *stmt);

/* Runs a block's statements until one returns. */
void
exec_block(PlvqsqlExecState *estate, PlvqsqlBlock *block)
{
	// Initialisation is repeated on every entry, so a block inside a loop body starts each round
	// with its defaults again. It goes in order, so a default can use a variable initialised
	// earlier in the same block.
	for (int i = 0; i < block->ninitvars; i++)
	{
		PlvqsqlDatum *d = estate->datums[block->initvarnos[i]];

		if (d->dtype == kPlvqsqlDatumRecord)
		{
			auto	   *rec = reinterpret_cast<PlvqsqlRecord *>(d);

			rec->tupdesc = nullptr;
			rec->tup = nullptr;
			continue;
		}
		auto	   *var = reinterpret_cast<PlvqsqlVariable *>(d);

		var->isnull = true;
		var->value = 0;
		if (var->default_val != nullptr)
		{
			bool		isnull;
			Oid			type;
			const Datum value = eval_expr(estate, var->default_val, &isnull, &type);

			if (!isnull)
				assign_variable(estate, var, value, false, type);
		}
		// Reached with a null when there is no default or when the default gave null; both are
		// refused here with a message about the declaration instead of the one in assign_variable.
		if (var->isnull && var->notnull)
			ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
							errmsg("variable \"%s\" declared NOT NULL cannot default to NULL", var->refname)));
	}
	// The returned flag is how RETURN leaves nested blocks: each enclosing block sees it here and
	// stops, with no jump or exception.
	for (int i = 0; i < block->nstmts && !estate->returned; i++)
		exec_stmt(estate, block->body[i]);
}

/* The text of a value for RAISE: its type's output, or "<NULL>". */
std::string
value_text(PlvqsqlExecState *estate, PlvqsqlExpr *expr)
{
	bool		isnull;
	Oid			type;
	const Datum value = eval_expr(estate, expr, &isnull, &type);

	if (isnull)
		return "<NULL>";
	Oid			out;
	bool		varlena;

	getTypeOutputInfo(type, &out, &varlena);
	return OidOutputFunctionCall(out, value);
}

void
exec_raise(PlvqsqlExecState *estate, PlvqsqlRaise *stmt)
{
	std::string message;
	int			next = 0;

	for (const char *c = stmt->message; *c != '\0'; c++)
	{
		// The doubled sign is tested first and both characters are consumed. With the one
		// parameter 8, "50%% of %" gives "50% of 8"; in "%%%" the first two signs give a percent
		// sign and the third takes a parameter.
		if (*c == '%' && c[1] == '%')
		{
			message += '%';
			c++;
		}
		else if (*c == '%')
		{
			if (next >= stmt->nparams)
				ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("too few parameters specified for RAISE")));
			message += value_text(estate, stmt->params[next++]);
		}
		else
			message += *c;
	}
	if (next < stmt->nparams)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("too many parameters specified for RAISE")));
	// The built text is passed as an argument and not as the format, since it may itself contain
	// percent signs.
	ereport(NOTICE, (errmsg_internal("%s", message.c_str())));
}

void
exec_select_into(PlvqsqlExecState *estate, PlvqsqlSelectInto *stmt)
{
	// At most one row is fetched, so further rows are ignored without an error.
	run_query(estate, stmt->query, 1, true);
	SPITupleTable *table = SPI_tuptable;
	const bool	found = SPI_processed > 0 && table != nullptr;
	PlvqsqlDatum *first = estate->datums[stmt->targets[0]];

	// Only the first target decides the form: a record takes the whole row, otherwise each target
	// is a variable that takes one column.
	if (first->dtype == kPlvqsqlDatumRecord)
	{
		auto	   *rec = reinterpret_cast<PlvqsqlRecord *>(first);
		MemoryContext old = SwitchToMemoryContext(estate->call_cxt);

		// The row's description is kept even when no row came, so a record can have columns but no
		// tuple. Both are copied because the table is freed below.
		rec->tupdesc = table != nullptr ? CreateTupleDescCopy(table->tupdesc) : nullptr;
		rec->tup = found ? heap_copytuple(table->vals[0]) : nullptr;
		SwitchToMemoryContext(old);
	}
	else
		for (int i = 0; i < stmt->ntargets; i++)
		{
			PlvqsqlVariable *var = variable(estate, stmt->targets[i]);
			bool		isnull = true;
			Datum		value = 0;
			Oid			type = var->datatype->typoid;

			// Targets without a column, and all targets when there is no row, are set to null.
			// With three targets and a two-column row the third becomes null, which fails if it is
			// declared NOT NULL; surplus columns are dropped.
			if (found && table != nullptr && i < table->tupdesc->natts)
			{
				value = SPI_getbinval(table->vals[0], table->tupdesc, i + 1, &isnull);
				type = SPI_gettypeid(table->tupdesc, i + 1);
			}
			assign_variable(estate, var, value, isnull, type);
		}
	if (table != nullptr)
		SPI_freetuptable(table);
	set_found(estate, found);
}

void
exec_stmt(PlvqsqlExecState *estate, PlvqsqlStatement *stmt)
{
	// The enclosing statement is put back at the end, so that an error in, say, a WHILE condition
	// evaluated after its body is reported at the WHILE and not at the body's last statement.
	PlvqsqlStatement *saved = estate->err_stmt;

	estate->err_stmt = stmt;
	// The record is looked up again for each statement, so one installed or removed during a call
	// takes effect at the next statement.
	PlvqsqlPlugin *plugin = plvqsql_plugin_ptr != nullptr ? *plvqsql_plugin_ptr : nullptr;

	if (plugin != nullptr && plugin->stmt_beg != nullptr)
		plugin->stmt_beg(estate, stmt);
	switch (stmt->cmd_type)
	{
		case kStmtBlock:
			exec_block(estate, reinterpret_cast<PlvqsqlBlock *>(stmt));
			break;
		case kStmtAssign:
			{
				auto	   *s = reinterpret_cast<PlvqsqlAssign *>(stmt);

				plvqsql_exec_assign_expr(estate, estate->datums[s->varno], s->expr);
				break;
			}
		case kStmtIf:
			{
				auto	   *s = reinterpret_cast<PlvqsqlIf *>(stmt);
				// The branch array has one entry more than the conditions: index nconds is the
				// ELSE branch, null when there is none. With two conditions, both false,
				// branches[2] is used.
				int			taken = s->nconds;

				for (int i = 0; i < s->nconds; i++)
					if (eval_condition(estate, s->conds[i]))
					{
						taken = i;
						break;
					}
				if (s->branches[taken] != nullptr)
					exec_block(estate, s->branches[taken]);
				break;
			}
		case kStmtWhile:
			{
				auto	   *s = reinterpret_cast<PlvqsqlWhile *>(stmt);

				// The flag is tested first, so the condition is not evaluated again after a RETURN
				// in the body.
				while (!estate->returned && eval_condition(estate, s->cond))
				{
					// Lets a cancel request stop a loop whose body is empty or never ends by
					// itself.
					InterruptCheck();
					exec_block(estate, s->body);
				}
				break;
			}
		case kStmtForInteger:
			{
				auto	   *s = reinterpret_cast<PlvqsqlForInteger *>(stmt);
				/* the first bound is where the loop starts, also when it counts down */
				const int64 from = eval_integer(estate, s->lower, "lower");
				// Both bounds are evaluated once, before the first round, so changes the body
				// makes to variables in them do not alter the number of rounds.
				const int64 to = eval_integer(estate, s->upper, "upper");
				PlvqsqlVariable *var = variable(estate, s->varno);

				// The counter is 64 bits wide so that it can step past the last 32-bit value: with
				// an upper bound of 2147483647 it reaches 2147483648 and the loop ends. It is also
				// separate from the loop variable, so assigning to that variable in the body does
				// not change the iteration.
				for (int64 i = from; s->reverse ? i >= to : i <= to; s->reverse ? i-- : i++)
				{
					InterruptCheck();
					var->value = Int32GetDatum(static_cast<int32>(i));
					var->isnull = false;
					exec_block(estate, s->body);
					if (estate->returned)
						break;
				}
				break;
			}
		case kStmtReturn:
			{
				auto	   *s = reinterpret_cast<PlvqsqlReturn *>(stmt);

				// A RETURN without an expression leaves the result null.
				estate->retisnull = true;
				if (s->expr != nullptr)
				{
					Oid			type;
					const Datum value = eval_expr(estate, s->expr, &estate->retisnull, &type);

					if (!estate->retisnull)
						estate->retval = convert_value(estate, value, type, estate->rettype, -1);
				}
				estate->returned = true;
				break;
			}
		case kStmtPerform:
			{
				auto	   *s = reinterpret_cast<PlvqsqlPerform *>(stmt);

				// A count of 0 means no row limit, so the query runs to its end for its side
				// effects.
				run_query(estate, s->expr, 0, true);
				set_found(estate, SPI_processed > 0);
				if (SPI_tuptable != nullptr)
					SPI_freetuptable(SPI_tuptable);
				break;
			}
		case kStmtRaise:
			exec_raise(estate, reinterpret_cast<PlvqsqlRaise *>(stmt));
			break;
		case kStmtSelectInto:
			exec_select_into(estate, reinterpret_cast<PlvqsqlSelectInto *>(stmt));
			break;
	}
	estate->err_stmt = saved;
}

/* This call's copy of a compiled datum. */
PlvqsqlDatum *
copy_datum(const PlvqsqlDatum *d)
{
	// Each call works on its own copies, so a recursive call cannot overwrite the variables of the
	// call that made it.
	if (d->dtype == kPlvqsqlDatumRecord)
	{
		auto	   *rec = static_cast<PlvqsqlRecord *>(palloc(sizeof(PlvqsqlRecord)));

		*rec = *reinterpret_cast<const PlvqsqlRecord *>(d);
		return reinterpret_cast<PlvqsqlDatum *>(rec);
	}
	auto	   *var = static_cast<PlvqsqlVariable *>(palloc(sizeof(PlvqsqlVariable)));

	*var = *reinterpret_cast<const PlvqsqlVariable *>(d);
	var->value = 0;
	var->isnull = true;
	return reinterpret_cast<PlvqsqlDatum *>(var);
}

}								/* namespace */

void
plvqsql_exec_assign_expr(PlvqsqlExecState *estate, PlvqsqlDatum *target, PlvqsqlExpr *expr)
{
	if (target->dtype != kPlvqsqlDatumVariable)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("only a variable can be assigned to")));
	/* an expression made outside the compiled function (the debugger's) keeps no plan */
	const bool	compiled = expr->paramdnos != nullptr;
	bool		isnull;
	Oid			type;
	Datum		value;

	VQ_TRY();
	{
		value = eval_expr(estate, expr, &isnull, &type, compiled);
	}
	VQ_CATCH();
	{
		// On an error the plan is freed and the pointer cleared before the error goes on, so the
		// expression does not keep a plan that no longer exists.
		if (!compiled && expr->plan != nullptr)
		{
			SPI_freeplan(expr->plan);
			expr->plan = nullptr;
		}
		vq_re_throw();
	}
	VQ_END_TRY();
	// Freed before the checks below, which can raise errors of their own outside the guarded
	// section.
	if (!compiled && expr->plan != nullptr)
	{
		SPI_freeplan(expr->plan);
		expr->plan = nullptr;
	}
	auto	   *var = reinterpret_cast<PlvqsqlVariable *>(target);

	if (var->isconst && !compiled)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("\"%s\" is declared CONSTANT", var->refname)));
	assign_variable(estate, var, value, isnull, type);
}

void
plvqsql_exec_error_callback(void *arg)
{
	const auto *estate = static_cast<const PlvqsqlExecState *>(arg);

	// Without a current statement, as before the body starts or after it ends, only the function
	// is named.
	if (estate->err_stmt != nullptr)
		errcontext("PL/vqSQL function %s line %d at %s", estate->func->fn_signature, estate->err_stmt->lineno,
				   statement_name(estate->err_stmt));
	else
		errcontext("PL/vqSQL function %s", estate->func->fn_signature);
}

Datum
plvqsql_exec_function(PlvqsqlFunction *func, FunctionCallFrame *fcinfo)
{
	PlvqsqlExecState estate {};

	estate.func = func;
	estate.ndatums = func->ndatums;
	estate.run_as = GetUserId();
	// Taken before SPI_connect, which switches to a context of its own that SPI_finish frees.
	// Variables and the result are made in this one and so remain valid for the caller.
	estate.call_cxt = CurrentMemoryContext;
	estate.rettype = func->fn_rettype;
	estate.datums = static_cast<PlvqsqlDatum **>(palloc(sizeof(PlvqsqlDatum *) * (static_cast<size_t>(func->ndatums) + 1)));
	for (int i = 0; i < func->ndatums; i++)
		estate.datums[i] = copy_datum(func->datums[i]);
	// A DO block comes with no call frame, so no arguments are bound and nothing is written back
	// at the end.
	for (int i = 0; i < func->fn_nargs && fcinfo != nullptr; i++)
	{
		PlvqsqlVariable *var = variable(&estate, func->fn_argvarnos[i]);

		var->isnull = fcinfo->argnull[i];
		var->value = var->isnull ? 0 : fcinfo->arg[i];
	}
	set_found(&estate, false);

	ContextEntry context(&estate);
	PlvqsqlPlugin *plugin = plvqsql_plugin_ptr != nullptr ? *plvqsql_plugin_ptr : nullptr;

	if (plugin != nullptr)
	{
		// Both function pointers are filled in before the first hook runs, so the hooks can
		// already use them.
		plugin->error_callback = plvqsql_exec_error_callback;
		plugin->assign_expr = plvqsql_exec_assign_expr;
		if (plugin->func_setup != nullptr)
			plugin->func_setup(&estate, func);
	}
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
	// Called once SPI is connected, so the hook can evaluate expressions through assign_expr,
	// which needs a connection.
	if (plugin != nullptr && plugin->func_beg != nullptr)
		plugin->func_beg(&estate, func);
	exec_stmt(&estate, reinterpret_cast<PlvqsqlStatement *>(func->action));
	estate.err_stmt = nullptr;
	// A void function may simply run off its end; any other must have executed a RETURN, even one
	// that gives null.
	if (!estate.returned && func->fn_rettype != type_oid::void_)
		ereport(ERROR, (errcode(ERRCODE_S_R_E_FUNCTION_EXECUTED_NO_RETURN_STATEMENT),
						errmsg("control reached end of function without RETURN")));
	if (plugin != nullptr && plugin->func_end != nullptr)
		plugin->func_end(&estate, func);
	if (SPI_finish() != SPI_OK_FINISH)
		elog(ERROR, "SPI_finish failed");
	// A void function reports a non-null zero whatever its RETURN did.
	if (fcinfo != nullptr)
		fcinfo->isnull = func->fn_rettype == type_oid::void_ ? false : estate.retisnull;
	return func->fn_rettype == type_oid::void_ ? 0 : estate.retval;
}
