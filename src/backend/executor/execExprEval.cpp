/*
 * execExprEval.cpp
 *	  The evaluators of the scalar expression kinds.
 *
 * Each evaluator computes its state's value for the rows of the expression
 * context.  Unless it passes the progress pointer on to an argument, it
 * reports a single value.  A column reference checks the slot's row type on
 * its first call and then replaces itself by the evaluator that only reads
 * the column.  Every evaluator that evaluates sub-expressions checks the
 * stack depth first: expressions nest as deep as the query text makes them.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execVarSlot.h"

#include "executor/execstate.h"
#include "executor/nodeSubplan.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/params.h"
#include "optimizer/plan_references.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/memutils.h"

namespace
{

// A null pointer means that the caller does not ask for progress, so there is nothing to report.
inline void
set_single(SetProgress *progress)
{
	if (progress != nullptr)
		*progress = SET_SINGLE;
}

/* Later calls of a column reference: the column of the slot. */
Datum
eval_scalar_var_fast(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	// Reached once ExecEvalScalarVar has approved the column, so the number and type are not
	// compared again. The slot is still looked up on each call, because the expression context
	// moves from row to row.
	const Var  *var = reinterpret_cast<const Var *>(state->expr);

	set_single(progress);
	return slot_getattr(ExecVarSlot(var, econtext), var->varattno, is_null);
}

/*
 * OR (decisive true) and AND (decisive false): the arguments in order, the
 * first decisive value returned at once; otherwise the other value, null
 * when any argument was null.
 */
template <bool kDecisive>
Datum
eval_junction(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	// With kDecisive true, (null, true) returns true, because the null does not stop the search;
	// (null, false) finds no decisive value and returns null. With kDecisive false, (null, false)
	// returns false. An empty list gives the other value: false for OR, true for AND.
	check_stack_depth();
	BoolExprState *bstate = static_cast<BoolExprState *>(state);
	bool		any_null = false;
	ListElement *lc;

	set_single(progress);
	foreach(lc, bstate->args)
	{
		bool		arg_null;
		// Arguments after a decisive value are not evaluated, so errors or side effects in them do
		// not occur.
		Datum		value = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(lc)), econtext, &arg_null, nullptr);

		if (arg_null)
			any_null = true;
		else if (DatumGetBool(value) == kDecisive)
		{
			*is_null = false;
			return BoolGetDatum(kDecisive);
		}
	}
	*is_null = any_null;
	// When any_null is set the caller must ignore this value, as is_null says.
	return BoolGetDatum(!kDecisive);
}

}								/* namespace */

Datum
ExecEvalExprSwitchContext(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	// Whatever the evaluation allocates, possibly including the result itself, goes into the
	// per-tuple memory. A caller that needs a by-reference result beyond the next reset of that
	// memory has to copy it first.
	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	Datum		result = ExecEvalExpr(state, econtext, is_null, progress);

	SwitchToMemoryContext(oldcontext);
	return result;
}

// The first call compares the column with what the query was planned for, so that a table changed
// since then gives an error instead of a misread value. If a check fails, evaluate stays as it is
// and the next call checks again.
Datum
ExecEvalScalarVar(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const Var  *var = reinterpret_cast<const Var *>(state->expr);
	TupleTableSlot *slot = ExecVarSlot(var, econtext);
	const int	attnum = var->varattno;

	// System columns have negative numbers and no entry in the descriptor, so they pass without
	// these checks.
	if (attnum > 0)
	{
		TupleDesc	desc = slot->descriptor;

		if (attnum > desc->natts)
			elog(ERROR, "attribute number %d exceeds number of columns %d", attnum, desc->natts);

		// Attribute numbers start at 1 and the array at 0: column 3 is attrs[2].
		const AttributeRecord *attr = desc->attrs[attnum - 1];

		// A dropped column is let through, since its recorded type can no longer be compared with
		// vartype.
		if (!attr->attisdropped && attr->atttypid != var->vartype)
			ereport(ERROR, (errmsg("attribute %d has wrong type", attnum),
							errdetail("Table has type %s, but query expects %s.", format_type_be(attr->atttypid),
									  format_type_be(var->vartype))));
	}

	// Later evaluations of this state go straight to the fast routine; the call below serves the
	// current row.
	state->evaluate = eval_scalar_var_fast;
	return eval_scalar_var_fast(state, econtext, is_null, progress);
}

Datum
ExecEvalConst(ExpressionState *state, ExprContext *, bool *is_null, SetProgress *progress)
{
	const Const *con = reinterpret_cast<const Const *>(state->expr);

	set_single(progress);
	*is_null = con->constisnull;
	// For a by-reference type this points at the value held by the plan node, so callers must not
	// change it in place.
	return con->constvalue;
}

Datum
ExecEvalParamExtern(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const Param *param = reinterpret_cast<const Param *>(state->expr);
	const int	number = param->paramid;
	ParamList  *params = econtext->external_params;

	set_single(progress);
	// Parameter numbers start at 1, so $1 is params[0]. A missing list or a number outside 1 to
	// param_count falls through to the error at the end.
	if (params != nullptr && number > 0 && number <= params->param_count)
	{
		ParamListEntry *entry = &params->params[number - 1];

		// An invalid type marks a parameter not supplied yet. The hook may fill it on demand and
		// has to do so in the list itself, because entry was taken before the call and is read
		// again after it.
		if (!OidIsValid(entry->type) && params->fetch_hook != nullptr)
			params->fetch_hook(params, number);

		if (OidIsValid(entry->type))
		{
			// The plan was built for paramtype; reading a Datum of another type could take a
			// number for a pointer.
			if (entry->type != param->paramtype)
				ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
								errmsg("type of parameter %d (%s) does not match that when preparing the plan (%s)",
									   number, format_type_be(entry->type), format_type_be(param->paramtype))));
			*is_null = entry->is_null;
			return entry->value;
		}
	}
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("no value found for parameter %d", number)));
	__builtin_unreachable();
}

Datum
ExecEvalParamInternal(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const Param *param = reinterpret_cast<const Param *>(state->expr);
	// paramid is used directly as the index here, without the shift by one that external
	// parameters need.
	ParamExecValue *value = &econtext->internal_params[param->paramid];

	set_single(progress);
	// A subplan of this kind runs when its value is first wanted, so one that is never read costs
	// nothing. It has to leave its result in this same entry, which is read right after.
	if (value->pending_plan != nullptr)
	{
		/* the subplan computing the value has not run since its inputs changed */
		ExecSetParamPlan(value->pending_plan, econtext);
	}
	*is_null = value->is_null;
	return value->value;
}

Datum
ExecEvalAggref(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const AggrefExprState *astate = static_cast<const AggrefExprState *>(state);

	set_single(progress);
	// The plan node computes the aggregates and publishes them in two parallel arrays before
	// evaluating expressions that use them. Without the arrays this expression is being evaluated
	// in the wrong place.
	if (econtext->agg_values == nullptr)
		elog(ERROR, "no aggregates in this expression context");
	*is_null = econtext->agg_nulls[astate->agg_index];
	return econtext->agg_values[astate->agg_index];
}

Datum
ExecEvalWindowFunc(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	const WindowFuncExprState *wstate = static_cast<const WindowFuncExprState *>(state);

	set_single(progress);
	// Window functions use the same two arrays as aggregates, indexed by the number the window
	// node gave the call.
	if (econtext->agg_values == nullptr)
		elog(ERROR, "no window functions in this expression context");
	*is_null = econtext->agg_nulls[wstate->wfunc_index];
	return econtext->agg_values[wstate->wfunc_index];
}

Datum
ExecEvalNot(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	BoolExprState *bstate = static_cast<BoolExprState *>(state);
	ExpressionState *arg = static_cast<ExpressionState *>(lfirst(list_head(bstate->args)));

	set_single(progress);

	Datum		value = ExecEvalExpr(arg, econtext, is_null, nullptr);

	// NOT of null is null: is_null was already set by the argument, and the value returned with it
	// has no meaning.
	if (*is_null)
		return value;
	return BoolGetDatum(!DatumGetBool(value));
}

Datum
ExecEvalOr(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return eval_junction<true>(state, econtext, is_null, progress);
}

Datum
ExecEvalAnd(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	return eval_junction<false>(state, econtext, is_null, progress);
}

// Tests the arms in order and evaluates just the result of the first true one, so CASE WHEN x = 0
// THEN 0 ELSE 1 / x END does not divide by zero when x is 0.
Datum
ExecEvalCase(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	CaseExpressionState *cstate = static_cast<CaseExpressionState *>(state);
	// Conditions reach the tested value through the expression context, where ExecEvalCaseTestExpr
	// reads it. The old value is saved because this CASE may itself stand inside another one that
	// is still using it.
	const Datum saved_value = econtext->case_value;
	const bool	saved_null = econtext->case_is_null;

	set_single(progress);
	if (cstate->arg != nullptr)
		econtext->case_value = ExecEvalExpr(cstate->arg, econtext, &econtext->case_is_null, nullptr);

	ListElement *lc;

	foreach(lc, cstate->arms)
	{
		CaseWhenArmState *arm = static_cast<CaseWhenArmState *>(lfirst(lc));
		bool		cond_null;
		Datum		cond = ExecEvalExpr(arm->condition, econtext, &cond_null, nullptr);

		// A null condition counts as not true, and the search goes on with the next arm.
		if (!cond_null && DatumGetBool(cond))
		{
			// Restored before the result is evaluated, not after: the result belongs to the
			// surrounding expression, and a test value read there must be that of the outer CASE.
			econtext->case_value = saved_value;
			econtext->case_is_null = saved_null;
			// The result may return a set, so it gets the caller's progress pointer and overwrites
			// the single value reported above; the tested value and the conditions get none.
			return ExecEvalExpr(arm->result, econtext, is_null, progress);
		}
	}

	econtext->case_value = saved_value;
	econtext->case_is_null = saved_null;
	if (cstate->default_result != nullptr)
		return ExecEvalExpr(cstate->default_result, econtext, is_null, progress);
	*is_null = true;
	return (Datum) 0;
}

Datum
ExecEvalCaseTestExpr(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	set_single(progress);
	*is_null = econtext->case_is_null;
	return econtext->case_value;
}

Datum
ExecEvalCoalesce(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	CoalesceExpressionState *cstate = static_cast<CoalesceExpressionState *>(state);
	ListElement *lc;

	set_single(progress);
	// Stops at the first argument that is not null, so the later ones are not evaluated. If none
	// is found, or the list is empty, the result is null.
	foreach(lc, cstate->args)
	{
		Datum		value = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(lc)), econtext, is_null, nullptr);

		if (!*is_null)
			return value;
	}
	*is_null = true;
	return (Datum) 0;
}

// Keeps a running candidate and ignores nulls, so the result is null only if no argument has a
// value. LEAST(5, null, 3) takes 5, skips the null, finds that 5 compares greater than 3 and
// returns 3.
Datum
ExecEvalGreatestLeast(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	GreatestLeastExprState *gstate = static_cast<GreatestLeastExprState *>(state);
	const GreatestLeastExpr *expr = reinterpret_cast<const GreatestLeastExpr *>(state->expr);
	const bool	least = expr->op == IS_LEAST;
	FunctionCallFrame frame;
	Datum		candidate = (Datum) 0;
	ListElement *lc;

	set_single(progress);
	*is_null = true;
	// One frame serves all comparisons; inputcollid makes strings compare under the collation of
	// the expression.
	InitFunctionCallFrame(&frame, &gstate->compare_function, 2, expr->inputcollid, nullptr, nullptr);

	foreach(lc, gstate->args)
	{
		bool		value_null;
		Datum		value = ExecEvalExpr(static_cast<ExpressionState *>(lfirst(lc)), econtext, &value_null, nullptr);

		if (value_null)
			continue;
		// is_null doubles as the sign that there is no candidate yet, so the first value is taken
		// without a comparison.
		if (*is_null)
		{
			candidate = value;
			*is_null = false;
			continue;
		}

		// The arguments and null flags are set anew for each call, and isnull is cleared because a
		// called function may have set it the time before.
		frame.arg[0] = candidate;
		frame.argnull[0] = false;
		frame.arg[1] = value;
		frame.argnull[1] = false;
		frame.isnull = false;

		int32		cmp = DatumGetInt32(FunctionCallInvoke(&frame));

		// A comparison without an answer leaves the candidate unchanged.
		if (frame.isnull)
			continue;
		/* on ties the earlier value stays */
		if (least ? cmp > 0 : cmp < 0)
			candidate = value;
	}
	return candidate;
}

Datum
ExecEvalBooleanTest(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	GenericExprState *gstate = static_cast<GenericExprState *>(state);
	const BooleanTest *btest = reinterpret_cast<const BooleanTest *>(state->expr);
	bool		value_null;
	Datum		value = ExecEvalExpr(gstate->arg, econtext, &value_null, progress);

	// At the end of a set there is no value to test; going on would turn the end into one more
	// row.
	if (progress != nullptr && *progress == SET_END)
		return value;

	*is_null = false;
	// The result is never null, even for a null input: IS NOT TRUE and IS NOT FALSE both give true
	// for it, IS TRUE and IS FALSE give false. The value itself must not be read when value_null
	// is set, hence the order of the operands.
	switch (btest->booltesttype)
	{
		case IS_TRUE:
			return BoolGetDatum(!value_null && DatumGetBool(value));
		case IS_NOT_TRUE:
			return BoolGetDatum(value_null || !DatumGetBool(value));
		case IS_FALSE:
			return BoolGetDatum(!value_null && !DatumGetBool(value));
		case IS_NOT_FALSE:
			return BoolGetDatum(value_null || DatumGetBool(value));
		case IS_UNKNOWN:
			return BoolGetDatum(value_null);
		case IS_NOT_UNKNOWN:
			return BoolGetDatum(!value_null);
		default:
			elog(ERROR, "unrecognized booltesttype: %d", static_cast<int>(btest->booltesttype));
			__builtin_unreachable();
	}
}

// Passes the value through unchanged once it has met the constraints in list order; the first one
// violated raises an error. For an argument that returns a set, each element is checked as it
// comes.
Datum
ExecEvalCoerceToDomain(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	CoerceToDomainState *dstate = static_cast<CoerceToDomainState *>(state);
	const CoerceToDomain *ctest = reinterpret_cast<const CoerceToDomain *>(state->expr);
	Datum		value = ExecEvalExpr(dstate->arg, econtext, is_null, progress);

	if (progress != nullptr && *progress == SET_END)
		return value;

	ListElement *lc;

	foreach(lc, dstate->constraints)
	{
		DomainConstraintEntry *con = static_cast<DomainConstraintEntry *>(lfirst(lc));

		switch (con->kind)
		{
			case VQ_DOMAIN_NOT_NULL:
				if (*is_null)
					ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
									errmsg("domain %s does not allow null values", format_type_be(ctest->resulttype)),
									errdatatype(ctest->resulttype)));
				break;
			case VQ_DOMAIN_CHECK:
				{
					// The check expression reads the value through ExecEvalCoerceToDomainValue.
					// Saving the old pair allows a check that itself casts to another domain: the
					// inner cast sets its own value and puts the outer one back.
					const Datum saved_value = econtext->domain_value;
					const bool	saved_null = econtext->domain_is_null;
					bool		check_null;

					econtext->domain_value = value;
					econtext->domain_is_null = *is_null;

					// No progress pointer is passed, since a check has one true, false or null
					// answer for the value.
					Datum		check = ExecEvalExpr(con->check_expr, econtext, &check_null, nullptr);

					econtext->domain_value = saved_value;
					econtext->domain_is_null = saved_null;

					/* a null result passes */
					if (!check_null && !DatumGetBool(check))
						ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
										errmsg("value for domain %s violates check constraint \"%s\"",
											   format_type_be(ctest->resulttype), con->name),
										errdomainconstraint(ctest->resulttype, con->name)));
					break;
				}
			default:
				// No break is needed, as the error does not return.
				elog(ERROR, "unrecognized constraint type: %d", static_cast<int>(con->kind));
		}
	}
	return value;
}

Datum
ExecEvalCoerceToDomainValue(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	set_single(progress);
	*is_null = econtext->domain_is_null;
	return econtext->domain_value;
}

Datum
ExecEvalRelabelType(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	// The value is stored alike under both types, so nothing is converted and the argument's
	// value, null flag and progress go through as they are.
	return ExecEvalExpr(static_cast<GenericExprState *>(state)->arg, econtext, is_null, progress);
}

// The null flag is the one the argument set; the conversion does not change it.
Datum
ExecEvalCoerceViaIO(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	check_stack_depth();
	CoerceViaIOState *iostate = static_cast<CoerceViaIOState *>(state);
	Datum		value = ExecEvalExpr(iostate->arg, econtext, is_null, progress);

	if (progress != nullptr && *progress == SET_END)
		return value;

	// Output functions are not called for nulls, so a null value becomes a null string here.
	char	   *string = *is_null ? nullptr : OutputFunctionCall(&iostate->output_function, value);

	/* the input function is called for a null string too (domains over the result check it) */
	return InputFunctionCall(&iostate->input_function, string, iostate->input_io_param, -1);
}

// Reaching this evaluator is itself the error: a plan that supports WHERE CURRENT OF has to find
// the row by other means than evaluating this expression.
Datum
ExecEvalCurrentOfExpr(ExpressionState *, ExprContext *, bool *, SetProgress *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("WHERE CURRENT OF is not supported for this table type")));
	__builtin_unreachable();
}
