/*
 * execFunc.cpp
 *	  Function and operator calls in expressions, and set-returning
 *	  functions.
 *
 * A call site keeps its function's lookup record and a call frame inside
 * its expression state (FunctionCallState), so that the lookup, the
 * execute-right check and the classification of a set result happen once
 * and the frame is reused for every row.  The first call of a FuncExpr or
 * OpExpr state does that work and installs the evaluator the site keeps:
 * the plain one when neither the function nor an argument can return a
 * set, so that ordinary calls pay nothing for the set machinery; the
 * set-capable one (ExecMakeFunctionResult) otherwise.
 *
 * A set-returning function learns through the SetResultInfo in its frame
 * what the caller accepts.  In value-per-call mode it returns one value per
 * call and says in `done` whether more follow; the call site then keeps
 * the arguments in its frame (args_valid) and calls again on the next
 * evaluation.  In materialise mode it hands back a whole tuple store,
 * which the site reads one row per evaluation through result_slot.  Either
 * way a shut-down callback registered with the expression context ends a
 * set that the caller stops reading, at rescan or when the context goes.
 *
 * ExecMakeTableFunctionResult serves a function in FROM: it collects every
 * value into one tuple store, or takes the store a materialising function
 * returns.
 */
#include "vortaq.h"

#include "executor/execFunc.h"

#include "catalog/objectaccess.h"
#include "executor/execExpr.h"
#include "executor/execVarSlot.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/superuser.h"
#include "vqmaster/vqstat.h"
#include "utils/tuplestore.h"

/* Evaluates one argument or operand state. */
static inline Datum
evaluate_state(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return state->evaluate(state, econtext, is_null, progress);
}

static inline FunctionCallState *
call_state(ExpressionState *state)
{
	return static_cast<FunctionCallState *>(state);
}

/* The function of an operator node; stored rules may leave it unresolved. */
static Oid
operator_function(Oid opfuncid, Oid opno)
{
	return OidIsValid(opfuncid) ? opfuncid : get_opcode(opno);
}

/*
 * Shut-down callback of a call site: ends a materialised set that is
 * being read and forgets the arguments of a value-per-call set, so that
 * the next evaluation starts anew.
 */
static void
shutdown_call_site(Datum arg)
{
	FunctionCallState *fcache = reinterpret_cast<FunctionCallState *>(DatumGetPointer(arg));

	if (fcache->result_slot != nullptr)
		ExecClearTuple(fcache->result_slot);
	if (fcache->result_store != nullptr)
		tuplestore_end(fcache->result_store);
	fcache->result_store = nullptr;
	fcache->args_valid = false;
	fcache->shutdown_registered = false;
}

static void
register_shutdown(FunctionCallState *fcache, ExprContext *econtext)
{
	if (fcache->shutdown_registered)
		return;
	RegisterExprContextCallback(econtext, shutdown_call_site, PointerGetDatum(fcache));
	fcache->shutdown_registered = true;
}

void
ExecCheckFunctionExecute(Oid foid)
{
	AclResult	aclresult = vq_proc_aclcheck(foid, GetUserId(), ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(foid));
	if (object_access_hook != nullptr)
		RunFunctionExecuteHook(foid);
}

/*
 * First use of a call site: the execute right, the plug-in hook, the
 * argument limit, the lookup into memory (the per-query memory of the
 * expression context), the frame, and for a set-returning function whose
 * caller wants it the row type it is expected to return.
 */
static void
init_fcache(Oid foid, Oid input_collation, FunctionCallState *fcache, MemoryContext memory,
			bool wants_descriptor)
{
	ExecCheckFunctionExecute(foid);

	int			nargs = list_length(fcache->args);

	if (nargs > FUNC_MAX_ARGS)
		ereport(ERROR,
				(errcode(ERRCODE_TOO_MANY_ARGUMENTS),
				 errmsg_plural("cannot pass more than %d argument to a function",
							   "cannot pass more than %d arguments to a function", FUNC_MAX_ARGS,
							   FUNC_MAX_ARGS)));

	fmgr_info_cxt(foid, &fcache->function, memory);
	fcache->function.fn_expr = reinterpret_cast<Node *>(fcache->expr);
	InitFunctionCallFrame(&fcache->call_frame, &fcache->function, nargs, input_collation, nullptr,
						  nullptr);

	fcache->result_desc = nullptr;
	fcache->returns_tuple = false;
	if (fcache->function.fn_retset && wants_descriptor)
	{
		TupleDesc	returned = nullptr;
		Oid			result_type = InvalidOid;
		ResultTypeClass kind = get_expr_result_type(reinterpret_cast<Node *>(fcache->expr),
													&result_type, &returned);
		MemoryContext oldcontext = SwitchToMemoryContext(memory);

		switch (kind)
		{
			case TYPEFUNC_COMPOSITE:
				fcache->result_desc = CreateTupleDescCopy(returned);
				fcache->returns_tuple = true;
				break;
			case TYPEFUNC_SCALAR:
				fcache->result_desc = CreateTemplateTupleDesc(1, false);
				TupleDescInitEntry(fcache->result_desc, 1, nullptr, result_type, -1, 0);
				break;
			case TYPEFUNC_RECORD:
				fcache->returns_tuple = true;
				break;
			default:
				break;
		}
		SwitchToMemoryContext(oldcontext);
	}

	fcache->result_store = nullptr;
	fcache->result_slot = nullptr;
	fcache->args_valid = false;
	fcache->had_set_arg = false;
	fcache->shutdown_registered = false;
	fcache->argument_memory = nullptr;
}

SetProgress
ExecEvalFuncArgs(FunctionCallFrame *frame, List *args, ExprContext *econtext)
{
	SetProgress set_progress = SET_SINGLE;
	bool		have_set_arg = false;
	int			i = 0;
	ListElement *lc;

	foreach(lc, args)
	{
		SetProgress progress;

		frame->arg[i] = evaluate_state(static_cast<ExpressionState *>(lfirst(lc)), econtext,
									   &frame->argnull[i], &progress);
		if (progress != SET_SINGLE)
		{
			if (have_set_arg)
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("functions and operators can take at most one set argument")));
			have_set_arg = true;
			set_progress = progress;
		}
		i++;
	}
	return set_progress;
}

static bool
any_argument_null(const FunctionCallFrame *frame)
{
	for (int i = 0; i < frame->nargs; i++)
		if (frame->argnull[i])
			return true;
	return false;
}

/* Calls the frame's function, timed and counted as one finished call of a tracked function. */
[[gnu::noinline]] static Datum
call_counted(FunctionCallFrame *frame, bool *is_null)
{
	FunctionUsageCounters usage;

	vqstat_init_function_usage(frame, &usage);
	frame->isnull = false;

	Datum		result = FunctionCallInvoke(frame);

	*is_null = frame->isnull;
	vqstat_end_function_usage(&usage, true);
	return result;
}

/*
 * Calls the frame's function with the statistics of one finished call.
 * Most calls are not tracked: that is decided here, without the counters'
 * calls, and such a call is no more than the function's own.
 */
static inline Datum
call_with_statistics(FunctionCallFrame *frame, bool *is_null)
{
	if (vqstat_track_functions > frame->flinfo->fn_stats)
		return call_counted(frame, is_null);
	frame->isnull = false;

	Datum		result = FunctionCallInvoke(frame);

	*is_null = frame->isnull;
	return result;
}

/* The evaluator of a call site that can never see a set. */
static Datum
eval_plain_call(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	FunctionCallFrame *frame = &fcache->call_frame;

	check_stack_depth();
	if (progress != nullptr)
		*progress = SET_SINGLE;

	int			i = 0;
	ListElement *lc;

	foreach(lc, fcache->args)
	{
		frame->arg[i] = evaluate_state(static_cast<ExpressionState *>(lfirst(lc)), econtext,
									   &frame->argnull[i], nullptr);
		i++;
	}
	if (fcache->function.fn_strict && any_argument_null(frame))
	{
		*is_null = true;
		return static_cast<Datum>(0);
	}
	return call_with_statistics(frame, is_null);
}

/*
 * The evaluators of a strict call of two arguments, one a plain column and
 * the other a non-null constant (`oid = 1259`), the usual form of a scan's
 * qualification.  They give what eval_plain_call gives: the constant cannot
 * be null, so the result is null exactly when the column is, and then the
 * function is not called.  They evaluate no sub-expression beyond the
 * column itself, so there is no nesting whose stack depth to check.  The
 * constant is put back in the frame at every call, since the frame belongs
 * to the called function while it runs.
 */
static inline Datum
call_with_column(FunctionCallState *fcache, Datum column_value, bool column_null, bool *is_null,
				 SetProgress *progress)
{
	FunctionCallFrame *frame = &fcache->call_frame;
	const int	column = fcache->column_arg;
	const int	constant = 1 - column;

	if (progress != nullptr)
		*progress = SET_SINGLE;
	if (column_null)
	{
		*is_null = true;
		return static_cast<Datum>(0);
	}
	frame->arg[column] = column_value;
	frame->argnull[column] = false;
	frame->arg[constant] = fcache->constant_value;
	frame->argnull[constant] = false;
	return call_with_statistics(frame, is_null);
}

/* The column through its own evaluator, which checked the row type at its first call. */
static Datum
eval_strict_column_constant_call(ExpressionState *state, ExprContext *econtext, bool *is_null,
								 SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	bool		column_null;
	Datum		column = evaluate_state(fcache->column_state, econtext, &column_null, nullptr);

	return call_with_column(fcache, column, column_null, is_null, progress);
}

/*
 * A column of the scan row, read straight from the slot as the column's
 * evaluator reads it (installed once that evaluator has checked the row
 * type).
 */
static Datum
eval_scan_column_constant_call(ExpressionState *state, ExprContext *econtext, bool *is_null,
							   SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	const Var  *var = reinterpret_cast<const Var *>(fcache->column_state->expr);
	bool		column_null;
	Datum		column = slot_getattr(econtext->scan_tuple, var->varattno, &column_null);

	return call_with_column(fcache, column, column_null, is_null, progress);
}

/*
 * The first call: the column's evaluator checks the row type (an error
 * leaves this evaluator in place, to report it again); then a column of
 * the scan row is read directly at the later calls.
 */
static Datum
eval_first_column_constant_call(ExpressionState *state, ExprContext *econtext, bool *is_null,
								SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	const Var  *var = reinterpret_cast<const Var *>(fcache->column_state->expr);
	Datum		result = eval_strict_column_constant_call(state, econtext, is_null, progress);

	state->evaluate = var->varno != INNER_SIDE_VARNO && var->varno != OUTER_SIDE_VARNO
		? eval_scan_column_constant_call
		: eval_strict_column_constant_call;
	return result;
}

/*
 * A strict call of two plain columns (`a.k = b.k`, the usual join
 * condition), after its first call: both read straight from their slots,
 * as their own evaluators read them once they have checked the row types
 * at that first call.  The result is null when either column is, without
 * calling the function, as eval_plain_call gives it.
 */
static Datum
eval_two_column_call(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	FunctionCallFrame *frame = &fcache->call_frame;
	const ListElement *head = list_head(fcache->args);
	const ListElement *arguments[2] = {head, lnext(head)};

	if (progress != nullptr)
		*progress = SET_SINGLE;
	/* One loop, so that the column read is one inlined copy in this file rather than two. */
	for (int i = 0; i < 2; i++)
	{
		const Var  *var = reinterpret_cast<const Var *>(static_cast<ExpressionState *>(lfirst(arguments[i]))->expr);

		frame->arg[i] = slot_getattr(ExecVarSlot(var, econtext), var->varattno, &frame->argnull[i]);
	}
	if (frame->argnull[0] || frame->argnull[1])
	{
		*is_null = true;
		return static_cast<Datum>(0);
	}
	return call_with_statistics(frame, is_null);
}

/* The first call of a two-column site: the general call, whose column evaluators check the row types. */
static Datum
eval_first_two_column_call(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	Datum		result = eval_plain_call(state, econtext, is_null, progress);

	state->evaluate = eval_two_column_call;
	return result;
}

/* Whether an argument state reads a plain column (not a whole row) and has not run yet. */
static bool
is_column_argument(const ExpressionState *arg)
{
	return arg->evaluate == ExecEvalScalarVar;
}

/* Whether an argument state is a constant that is not null. */
static bool
is_non_null_constant(const ExpressionState *arg)
{
	return arg->evaluate == ExecEvalConst && !reinterpret_cast<const Const *>(arg->expr)->constisnull;
}

/*
 * Sets up the column-and-constant evaluators when the call site has its
 * form: a strict function, two arguments, a column and a non-null
 * constant in either order.  False leaves the site as it is.
 */
static bool
install_column_constant_call(FunctionCallState *fcache)
{
	if (!fcache->function.fn_strict || list_length(fcache->args) != 2)
		return false;

	const ListElement *head = list_head(fcache->args);
	auto	   *first = static_cast<ExpressionState *>(lfirst(head));
	auto	   *second = static_cast<ExpressionState *>(lfirst(lnext(head)));
	ExpressionState *constant;

	if (is_column_argument(first) && is_non_null_constant(second))
	{
		fcache->column_state = first;
		fcache->column_arg = 0;
		constant = second;
	}
	else if (is_non_null_constant(first) && is_column_argument(second))
	{
		fcache->column_state = second;
		fcache->column_arg = 1;
		constant = first;
	}
	else
		return false;
	fcache->constant_value = reinterpret_cast<const Const *>(constant->expr)->constvalue;
	return true;
}

/* Whether the call site is a strict function of two arguments that are both plain columns. */
static bool
is_two_column_call(const FunctionCallState *fcache)
{
	if (!fcache->function.fn_strict || list_length(fcache->args) != 2)
		return false;

	const ListElement *head = list_head(fcache->args);

	return is_column_argument(static_cast<const ExpressionState *>(lfirst(head))) &&
		is_column_argument(static_cast<const ExpressionState *>(lfirst(lnext(head))));
}

/*
 * Hands a materialised set to the call site for reading: the store, a
 * slot for its rows (made once, in the lookup record's memory) and the
 * check of the row type the function reported.
 */
static void
ExecPrepareTuplestoreResult(FunctionCallState *fcache, ExprContext *econtext, TupleStoreHandle *store,
							TupleDesc returned)
{
	fcache->result_store = store;
	if (fcache->result_slot == nullptr)
	{
		if (fcache->result_desc == nullptr && returned == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("function returning setof record called in context that cannot accept type record")));

		MemoryContext oldcontext = SwitchToMemoryContext(fcache->function.fn_mcxt);
		TupleDesc	slot_desc = fcache->result_desc != nullptr ? fcache->result_desc
															  : CreateTupleDescCopy(returned);

		fcache->result_slot = MakeSingleTupleTableSlot(slot_desc);
		SwitchToMemoryContext(oldcontext);
	}
	if (returned != nullptr)
	{
		if (fcache->result_desc != nullptr)
			tupledesc_match(fcache->result_desc, returned);
		if (returned->tdrefcount == -1)
			FreeTupleDesc(returned);
	}
	register_shutdown(fcache, econtext);
}

static Datum
end_of_set(bool *is_null, SetProgress *progress)
{
	*is_null = true;
	*progress = SET_END;
	return static_cast<Datum>(0);
}

static void
refuse_set(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("set-valued function called in context that cannot accept a set")));
}

/*
 * The next row of the materialised set being read, or false at its end
 * (the store is then ended).
 */
static bool
next_stored_row(FunctionCallState *fcache, Datum *value, bool *is_null)
{
	/*
	 * A row read back from the store's file is made in the current memory
	 * and freed by the slot at the next row: make it in the slot's own
	 * memory, since the caller resets its per-row memory between rows.
	 */
	MemoryContext oldcontext = SwitchToMemoryContext(fcache->function.fn_mcxt);
	const bool	found = tuplestore_gettupleslot(fcache->result_store, true, false, fcache->result_slot);

	SwitchToMemoryContext(oldcontext);
	if (found)
	{
		if (fcache->returns_tuple)
		{
			*is_null = false;
			*value = ExecFetchSlotTupleDatum(fcache->result_slot);
		}
		else
			*value = slot_getattr(fcache->result_slot, 1, is_null);
		return true;
	}
	tuplestore_end(fcache->result_store);
	fcache->result_store = nullptr;
	return false;
}

/*
 * Evaluates the arguments of a set-capable call site into the site's own
 * memory, emptied first.  The arguments of an unfinished set are used again
 * for the set's next rows, while the caller resets its per-row memory for
 * every row it returns (so that results of a long set do not pile up there).
 */
static SetProgress
evaluate_set_call_args(FunctionCallState *fcache, ExprContext *econtext)
{
	if (fcache->argument_memory == nullptr)
		fcache->argument_memory = AllocSetContextCreate(fcache->function.fn_mcxt, "SetCallArguments",
														ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE,
														ALLOCSET_SMALL_MAXSIZE);
	else
		MemoryContextReset(fcache->argument_memory);

	MemoryContext oldcontext = SwitchToMemoryContext(fcache->argument_memory);
	SetProgress progress = ExecEvalFuncArgs(&fcache->call_frame, fcache->args, econtext);

	SwitchToMemoryContext(oldcontext);
	return progress;
}

Datum
ExecMakeFunctionResult(ExpressionState *state, ExprContext *econtext, bool *is_null,
					   SetProgress *progress)
{
	FunctionCallState *fcache = call_state(state);
	FunctionCallFrame *frame = &fcache->call_frame;
	const bool	returns_set = fcache->function.fn_retset;

	check_stack_depth();

	/* Each pass starts anew after a materialised set has been read to its end. */
	for (;;)
	{
		bool		has_set_arg;

		if (fcache->result_store != nullptr)
		{
			Datum		value;

			if (next_stored_row(fcache, &value, is_null))
			{
				*progress = SET_MORE;
				return value;
			}
			if (!fcache->had_set_arg)
				return end_of_set(is_null, progress);
			/* go on with the next values of the set-valued argument */
		}

		if (fcache->args_valid)
		{
			has_set_arg = fcache->had_set_arg;
			fcache->args_valid = false;
		}
		else
		{
			SetProgress arg_progress = evaluate_set_call_args(fcache, econtext);

			if (arg_progress == SET_END)
			{
				if (progress == nullptr)
					refuse_set();
				return end_of_set(is_null, progress);
			}
			has_set_arg = arg_progress != SET_SINGLE;
		}

		if (!returns_set && !has_set_arg)
		{
			if (progress != nullptr)
				*progress = SET_SINGLE;
			if (fcache->function.fn_strict && any_argument_null(frame))
			{
				*is_null = true;
				return static_cast<Datum>(0);
			}
			return call_with_statistics(frame, is_null);
		}

		if (progress == nullptr)
			refuse_set();

		SetResultInfo rsinfo;

		rsinfo.type = T_SetResultInfo;
		rsinfo.context = econtext;
		rsinfo.expected_desc = fcache->result_desc;
		rsinfo.allowed_modes = SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE;
		frame->resultinfo = returns_set ? reinterpret_cast<Node *>(&rsinfo) : nullptr;

		for (;;)
		{
			Datum		result = static_cast<Datum>(0);

			rsinfo.return_mode = SETRET_VALUE_PER_CALL;
			rsinfo.done = SET_SINGLE;
			rsinfo.result_store = nullptr;
			rsinfo.result_desc = nullptr;

			if (fcache->function.fn_strict && any_argument_null(frame))
			{
				*is_null = true;
				*progress = returns_set ? SET_END : SET_SINGLE;
			}
			else
			{
				FunctionUsageCounters usage;

				vqstat_init_function_usage(frame, &usage);
				frame->isnull = false;
				result = FunctionCallInvoke(frame);
				*is_null = frame->isnull;
				*progress = rsinfo.done;
				vqstat_end_function_usage(&usage, rsinfo.done != SET_MORE);
			}

			if (rsinfo.return_mode == SETRET_VALUE_PER_CALL)
			{
				if (*progress != SET_END)
				{
					if (returns_set && *progress == SET_MORE)
					{
						fcache->args_valid = true;
						fcache->had_set_arg = has_set_arg;
						register_shutdown(fcache, econtext);
					}
					if (has_set_arg)
						*progress = SET_MORE;
					frame->resultinfo = nullptr;
					return result;
				}
			}
			else if (rsinfo.return_mode == SETRET_MATERIALIZE)
			{
				if (rsinfo.done != SET_SINGLE)
					ereport(ERROR,
							(errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
							 errmsg("table-function protocol for materialize mode was not followed")));
				if (rsinfo.result_store != nullptr)
				{
					ExecPrepareTuplestoreResult(fcache, econtext, rsinfo.result_store,
												rsinfo.result_desc);
					fcache->had_set_arg = has_set_arg;
					break;		/* read the store from the start of the outer loop */
				}
				/* no store: an empty set */
				*is_null = true;
				*progress = SET_END;
			}
			else
				ereport(ERROR,
						(errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
						 errmsg("unrecognized table-function returnMode: %d", rsinfo.return_mode)));

			/* This call gave no value: try the set-valued argument's next value. */
			if (!has_set_arg || evaluate_set_call_args(fcache, econtext) != SET_MORE)
			{
				frame->resultinfo = nullptr;
				return end_of_set(is_null, progress);
			}
		}
		frame->resultinfo = nullptr;
	}
}

/* Installs the evaluator a call site keeps after its first use, and runs it. */
static Datum
install_call_evaluator(ExpressionState *state, ExprContext *econtext, bool *is_null,
					   SetProgress *progress, List *arg_exprs)
{
	FunctionCallState *fcache = call_state(state);

	if (fcache->function.fn_retset || expression_returns_set(reinterpret_cast<Node *>(arg_exprs)))
		state->evaluate = ExecMakeFunctionResult;
	else if (install_column_constant_call(fcache))
		state->evaluate = eval_first_column_constant_call;
	else if (is_two_column_call(fcache))
		state->evaluate = eval_first_two_column_call;
	else
		state->evaluate = eval_plain_call;
	return state->evaluate(state, econtext, is_null, progress);
}

Datum
ExecEvalFunc(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const FuncExpr *func = reinterpret_cast<const FuncExpr *>(state->expr);

	init_fcache(func->funcid, func->inputcollid, call_state(state), econtext->per_query_memory, true);
	return install_call_evaluator(state, econtext, is_null, progress, func->args);
}

Datum
ExecEvalOper(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const OpExpr *op = reinterpret_cast<const OpExpr *>(state->expr);

	init_fcache(operator_function(op->opfuncid, op->opno), op->inputcollid, call_state(state),
				econtext->per_query_memory, true);
	return install_call_evaluator(state, econtext, is_null, progress, op->args);
}

/*
 * The operator kinds below take single values only: first use as for an
 * operator, then the arguments, of which none may be a set.
 */
static FunctionCallFrame *
operator_arguments(ExpressionState *state, ExprContext *econtext, Oid opfuncid, Oid opno,
				   Oid input_collation, const char *set_message)
{
	FunctionCallState *fcache = call_state(state);

	if (!OidIsValid(fcache->function.fn_oid))
		init_fcache(operator_function(opfuncid, opno), input_collation, fcache,
					econtext->per_query_memory, true);
	if (ExecEvalFuncArgs(&fcache->call_frame, fcache->args, econtext) != SET_SINGLE)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg_internal("%s", set_message)));
	return &fcache->call_frame;
}

Datum
ExecEvalDistinct(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const DistinctExpr *op = reinterpret_cast<const DistinctExpr *>(state->expr);

	if (progress != nullptr)
		*progress = SET_SINGLE;

	FunctionCallFrame *frame = operator_arguments(state, econtext, op->opfuncid, op->opno,
												  op->inputcollid,
												  "IS DISTINCT FROM does not support set arguments");

	*is_null = false;
	if (frame->argnull[0] && frame->argnull[1])
		return BoolGetDatum(false);
	if (frame->argnull[0] || frame->argnull[1])
		return BoolGetDatum(true);
	frame->isnull = false;

	Datum		equal = FunctionCallInvoke(frame);

	*is_null = frame->isnull;
	return BoolGetDatum(!DatumGetBool(equal));
}

Datum
ExecEvalNullIf(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const NullIfExpr *op = reinterpret_cast<const NullIfExpr *>(state->expr);

	if (progress != nullptr)
		*progress = SET_SINGLE;

	FunctionCallFrame *frame = operator_arguments(state, econtext, op->opfuncid, op->opno,
												  op->inputcollid, "NULLIF does not support set arguments");

	if (!frame->argnull[0] && !frame->argnull[1])
	{
		frame->isnull = false;

		Datum		equal = FunctionCallInvoke(frame);

		if (!frame->isnull && DatumGetBool(equal))
		{
			*is_null = true;
			return static_cast<Datum>(0);
		}
	}
	*is_null = frame->argnull[0];
	return frame->arg[0];
}

Datum
ExecEvalScalarArrayOp(ExpressionState *state, ExprContext *econtext, bool *is_null,
					  SetProgress *progress)
{
	ScalarArrayOpExprState *sstate = static_cast<ScalarArrayOpExprState *>(state);
	const ScalarArrayOpExpr *op = reinterpret_cast<const ScalarArrayOpExpr *>(state->expr);
	const bool	use_or = op->useOr;

	if (progress != nullptr)
		*progress = SET_SINGLE;

	FunctionCallFrame *frame = operator_arguments(state, econtext, op->opfuncid, op->opno,
												  op->inputcollid,
												  "op ANY/ALL (array) does not support set arguments");
	const bool	strict = sstate->function.fn_strict;

	Assert(frame->nargs == 2);
	if (frame->argnull[1])
	{
		*is_null = true;
		return static_cast<Datum>(0);
	}

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(frame->arg[1]));
	int			nitems = ArrayGetNItems(array->dim_count, ARR_DIMS(array));

	*is_null = false;
	if (nitems <= 0)
		return BoolGetDatum(!use_or);
	if (frame->argnull[0] && strict)
	{
		*is_null = true;
		return static_cast<Datum>(0);
	}

	if (sstate->element_type != array->element_oid)
	{
		get_typlenbyvalalign(array->element_oid, &sstate->element_typlen, &sstate->element_byval,
							 &sstate->element_align);
		sstate->element_type = array->element_oid;
	}

	const int	typlen = sstate->element_typlen;
	const bool	byval = sstate->element_byval;
	const char	align = sstate->element_align;
	const char *data = ARR_DATA_PTR(array);
	const bits8 *bitmap = ARR_NULLBITMAP(array);
	int			bitmask = 1;
	bool		result = !use_or;
	bool		result_null = false;

	for (int i = 0; i < nitems; i++)
	{
		Datum		this_result = static_cast<Datum>(0);

		if (bitmap != nullptr && (*bitmap & bitmask) == 0)
		{
			frame->arg[1] = static_cast<Datum>(0);
			frame->argnull[1] = true;
		}
		else
		{
			frame->arg[1] = fetch_att(data, byval, typlen);
			frame->argnull[1] = false;
			uintptr_t	next = att_addlength_pointer(reinterpret_cast<uintptr_t>(data), typlen, data);

			data = reinterpret_cast<const char *>(att_align_nominal(next, align));
		}

		if (frame->argnull[1] && strict)
			frame->isnull = true;
		else
		{
			frame->isnull = false;
			this_result = FunctionCallInvoke(frame);
		}

		if (frame->isnull)
			result_null = true;
		else if (use_or && DatumGetBool(this_result))
		{
			result = true;
			result_null = false;
			break;
		}
		else if (!use_or && !DatumGetBool(this_result))
		{
			result = false;
			result_null = false;
			break;
		}

		if (bitmap != nullptr)
		{
			bitmask <<= 1;
			if (bitmask == 0x100)
			{
				bitmap++;
				bitmask = 1;
			}
		}
	}
	*is_null = result_null;
	return BoolGetDatum(result);
}

void
tupledesc_match(TupleDesc expected, TupleDesc returned)
{
	if (expected->natts != returned->natts)
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("function return row and query-specified return row do not match"),
				 errdetail_plural("Returned row contains %d attribute, but query expects %d.",
								  "Returned row contains %d attributes, but query expects %d.",
								  returned->natts, returned->natts, expected->natts)));

	for (int i = 0; i < expected->natts; i++)
	{
		const AttributeRecord *want = expected->attrs[i];
		const AttributeRecord *got = returned->attrs[i];

		if (IsBinaryCoercible(got->atttypid, want->atttypid))
			continue;
		if (!want->attisdropped)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("function return row and query-specified return row do not match"),
					 errdetail("Returned type %s at ordinal position %d, but query expects %s.",
							   format_type_be(got->atttypid), i + 1, format_type_be(want->atttypid))));
		if (want->attlen != got->attlen || want->attalign != got->attalign)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("function return row and query-specified return row do not match"),
					 errdetail("Physical storage mismatch on dropped attribute at ordinal position %d.",
							   i + 1)));
	}
}

/* ---- functions in FROM ---- */

/* Adds one value of a value-per-call function to the store, making the store first. */
static void
store_table_function_value(SetResultInfo *rsinfo, ExprContext *econtext, bool random_access,
						   Oid result_type, bool returns_tuple, Datum value, bool is_null)
{
	if (rsinfo->result_store == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(econtext->per_query_memory);
		TupleDesc	desc;

		rsinfo->result_store = tuplestore_begin_heap(random_access, false, work_mem);
		if (returns_tuple)
		{
			HeapTupleHeader row = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(value));

			desc = lookup_rowtype_tupdesc_copy(row->t_choice.t_datum.datum_typeid,
											   row->t_choice.t_datum.datum_typmod);
		}
		else
		{
			desc = CreateTemplateTupleDesc(1, false);
			TupleDescInitEntry(desc, 1, "column", result_type, -1, 0);
		}
		rsinfo->result_desc = desc;
		SwitchToMemoryContext(oldcontext);
	}

	if (returns_tuple)
	{
		HeapTupleHeader row = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(value));
		TupleDesc	desc = rsinfo->result_desc;

		if (desc->tdtypeid != row->t_choice.t_datum.datum_typeid ||
			desc->tdtypmod != row->t_choice.t_datum.datum_typmod)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("rows returned by function are not all of the same row type")));

		HeapTupleData tuple{};

		tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(row));
		tuple.t_data = row;
		tuplestore_puttuple(rsinfo->result_store, &tuple);
	}
	else
		tuplestore_putvalues(rsinfo->result_store, rsinfo->result_desc, &value, &is_null);
}

TupleStoreHandle *
ExecMakeTableFunctionResult(ExpressionState *state, ExprContext *econtext, MemoryContext argument_memory,
							TupleDesc expected, bool random_access)
{
	MemoryContext caller_memory = CurrentMemoryContext;
	const Oid	result_type = exprType(reinterpret_cast<Node *>(state->expr));
	const bool	returns_tuple = type_is_rowtype(result_type);
	bool		returns_set = false;
	bool		call_function = true;
	SetResultInfo rsinfo;
	FunctionCallFrame frame;

	rsinfo.type = T_SetResultInfo;
	rsinfo.context = econtext;
	rsinfo.expected_desc = expected;
	rsinfo.allowed_modes = SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE | SETRET_MATERIALIZE_PREFERRED;
	if (random_access)
		rsinfo.allowed_modes |= SETRET_MATERIALIZE_RANDOM;
	rsinfo.return_mode = SETRET_VALUE_PER_CALL;
	rsinfo.done = SET_SINGLE;
	rsinfo.result_store = nullptr;
	rsinfo.result_desc = nullptr;

	const bool	direct_call = IsA(state, FunctionCallState) && IsA(state->expr, FuncExpr);

	if (direct_call)
	{
		FunctionCallState *fcache = call_state(state);

		if (!OidIsValid(fcache->function.fn_oid))
		{
			const FuncExpr *func = reinterpret_cast<const FuncExpr *>(state->expr);

			init_fcache(func->funcid, func->inputcollid, fcache, econtext->per_query_memory, false);
		}
		returns_set = fcache->function.fn_retset;
		InitFunctionCallFrame(&frame, &fcache->function, list_length(fcache->args),
							  fcache->call_frame.fncollation, nullptr, reinterpret_cast<Node *>(&rsinfo));

		MemoryContextReset(argument_memory);

		MemoryContext oldcontext = SwitchToMemoryContext(argument_memory);
		SetProgress arg_progress = ExecEvalFuncArgs(&frame, fcache->args, econtext);

		SwitchToMemoryContext(oldcontext);
		if (arg_progress != SET_SINGLE)
			refuse_set();
		if (fcache->function.fn_strict && any_argument_null(&frame))
			call_function = false;
	}

	SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	for (bool first_call = true; call_function; first_call = false)
	{
		Datum		result;

		InterruptCheck();
		vq_reset_per_tuple_memory(econtext);

		if (direct_call)
		{
			FunctionUsageCounters usage;

			vqstat_init_function_usage(&frame, &usage);
			frame.isnull = false;
			rsinfo.done = SET_SINGLE;
			result = FunctionCallInvoke(&frame);
			vqstat_end_function_usage(&usage, rsinfo.done != SET_MORE);
		}
		else
			result = evaluate_state(state, econtext, &frame.isnull, &rsinfo.done);

		if (rsinfo.return_mode == SETRET_VALUE_PER_CALL)
		{
			if (rsinfo.done == SET_END)
				break;
			if (returns_tuple && frame.isnull)
			{
				if (!returns_set)
					break;
				ereport(ERROR,
						(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						 errmsg("function returning set of rows cannot return null value")));
			}
			store_table_function_value(&rsinfo, econtext, random_access, result_type, returns_tuple,
									   result, frame.isnull);
			if (rsinfo.done != SET_MORE)
				break;
		}
		else if (rsinfo.return_mode == SETRET_MATERIALIZE)
		{
			if (!first_call || rsinfo.done != SET_SINGLE)
				ereport(ERROR,
						(errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
						 errmsg("table-function protocol for materialize mode was not followed")));
			break;
		}
		else
			ereport(ERROR,
					(errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
					 errmsg("unrecognized table-function returnMode: %d", rsinfo.return_mode)));
	}

	/* An empty set, a null from a function that returns no set, or a skipped strict call. */
	if (rsinfo.result_store == nullptr)
	{
		SwitchToMemoryContext(econtext->per_query_memory);
		rsinfo.result_store = tuplestore_begin_heap(random_access, false, work_mem);
		if (!returns_set)
		{
			int			natts = expected->natts;
			Datum	   *values = palloc0_array<Datum>(natts > 0 ? natts : 1);
			bool	   *nulls = palloc_array<bool>(natts > 0 ? natts : 1);

			for (int i = 0; i < natts; i++)
				nulls[i] = true;
			tuplestore_putvalues(rsinfo.result_store, expected, values, nulls);
		}
	}

	if (rsinfo.result_desc != nullptr)
	{
		tupledesc_match(expected, rsinfo.result_desc);
		if (rsinfo.result_desc->tdrefcount == -1)
			FreeTupleDesc(rsinfo.result_desc);
	}

	SwitchToMemoryContext(caller_memory);
	return rsinfo.result_store;
}
