/*
 * vq_fold_eval.cpp
 *	  One-off evaluation of constant expressions for the planner.
 *
 * Only function and operator calls and one-dimensional array constructors
 * over constants are evaluated, each call through the function manager;
 * any other kind is declined and the planner keeps the expression.
 */
#include "vortaq.h"

#include "executor/vq_fold_eval.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/lsyscache_types.h"

// Computes a constant expression by recursion: vq_fold_evaluate picks the branch by node kind, and
// fold_call and fold_array come back to it for each argument or element before they build their
// own result. A false return means the expression is declined, and one declined child declines
// everything above it; value and isnull then hold nothing to read. A true return with isnull set
// is different: the expression was computed and its value is null. Errors raised by a called
// function are not caught here.
static bool
fold_call(Oid funcid, Oid inputcollid, List *args, Datum *value, bool *isnull)
{
	int			nargs = list_length(args);

	// The loop below writes into the frame's argument arrays by index, so the count is checked
	// before the first write.
	if (nargs > FUNC_MAX_ARGS)
		return false;

	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	bool		anynull = false;
	int			i = 0;
	ListElement *lc;

	foreach(lc, args)
	{
		if (!vq_fold_evaluate((Expr *) lfirst(lc), &frame.arg[i], &frame.argnull[i]))
			return false;
		anynull = anynull || frame.argnull[i];
		i++;
	}

	fmgr_info(funcid, &flinfo);
	if (flinfo.fn_retset)
		return false;
	// A strict function is not called with a null among its arguments: for the arguments 1 and
	// null the answer is null straight away.
	if (flinfo.fn_strict && anynull)
	{
		*value = (Datum) 0;
		*isnull = true;
		return true;
	}
	// The arguments are already in the frame at this point, so this step has to leave arg and
	// argnull as the loop filled them.
	InitFunctionCallFrame(&frame, &flinfo, nargs, inputcollid, nullptr, nullptr);
	*value = FunctionCallInvoke(&frame);
	*isnull = frame.isnull;
	return true;
}

static bool
fold_array(ArrayExpr *arr, Datum *value, bool *isnull)
{
	if (arr->multidims)
		return false;

	int			nelems = list_length(arr->elements);
	// At least one slot is requested, so an empty list does not ask for zero bytes.
	Datum	   *elems = (Datum *) palloc(sizeof(Datum) * (nelems > 0 ? nelems : 1));
	bool	   *nulls = (bool *) palloc(sizeof(bool) * (nelems > 0 ? nelems : 1));
	int			i = 0;
	ListElement *lc;

	foreach(lc, arr->elements)
	{
		if (!vq_fold_evaluate((Expr *) lfirst(lc), &elems[i], &nulls[i]))
			return false;
		i++;
	}

	int16		elmlen;
	bool		elmbyval;
	char		elmalign;

	get_typlenbyvalalign(arr->element_typeid, &elmlen, &elmbyval, &elmalign);

	ArrayHeader *result;

	if (nelems == 0)
		result = construct_empty_array(arr->element_typeid);
	else
	{
		int			dims[1] = {nelems};
		// Subscripts start at 1: three elements get 1 to 3.
		int			lbs[1] = {1};

		result = construct_md_array(elems, nulls, 1, dims, lbs, arr->element_typeid, elmlen,
									elmbyval, elmalign);
	}
	*value = PointerGetDatum(result);
	*isnull = false;
	return true;
}

/* stand-in [fold-evaluator] until the expression executor */
bool
vq_fold_evaluate(Expr *expr, Datum *value, bool *isnull)
{
	if (expr == nullptr)
		return false;
	switch (nodeTag(expr))
	{
		case T_Const:
			*value = ((Const *) expr)->constvalue;
			*isnull = ((Const *) expr)->constisnull;
			return true;
		case T_FuncExpr:
			{
				FuncExpr   *fexpr = (FuncExpr *) expr;

				if (fexpr->funcretset)
					return false;
				return fold_call(fexpr->funcid, fexpr->inputcollid, fexpr->args, value, isnull);
			}
		case T_OpExpr:
			{
				OpExpr	   *opexpr = (OpExpr *) expr;

				// The operator's function is not looked up here, so a node without it filled in is
				// declined.
				if (opexpr->opretset || opexpr->opfuncid == InvalidOid)
					return false;
				return fold_call(opexpr->opfuncid, opexpr->inputcollid, opexpr->args, value, isnull);
			}
		case T_ArrayExpr:
			return fold_array((ArrayExpr *) expr, value, isnull);
		default:
			return false;
	}
}
