/*
 * fmgr_callsite.cpp
 *	  What a routine learns from the call expression recorded in its lookup
 *	  record: argument and result types, whether an argument is a constant,
 *	  the variadic flag.
 *
 * The call node kinds that carry an argument list are function calls,
 * operator calls (with IS DISTINCT FROM and NULLIF), scalar operators over
 * arrays and window-function calls; element-wise array coercion carries one
 * input.  For the array forms the underlying function receives elements,
 * so the answer there is the array's element type.
 */
#include "vortaq.h"

#include "fmgr.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"

/* The argument list of a call node, or null for other kinds. */
static List *
call_args(Node *expr)
{
	switch (nodeTag(expr))
	{
		case T_FuncExpr:
			return reinterpret_cast<FuncExpr *>(expr)->args;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return reinterpret_cast<OpExpr *>(expr)->args;
		case T_ScalarArrayOpExpr:
			return reinterpret_cast<ScalarArrayOpExpr *>(expr)->args;
		case T_WindowFunc:
			return reinterpret_cast<WindowFunc *>(expr)->args;
		default:
			return nullptr;
	}
}

/* The n-th argument expression, or null when there is none. */
static Node *
call_arg(Node *expr, int argnum, bool *is_coercion)
{
	*is_coercion = false;
	if (expr == nullptr || argnum < 0)
		return nullptr;
	if (IsA(expr, ArrayCoerceExpr))
	{
		*is_coercion = true;
		return argnum == 0 ? reinterpret_cast<Node *>(
			reinterpret_cast<ArrayCoerceExpr *>(expr)->arg) : nullptr;
	}

	List	   *args = call_args(expr);

	if (args == nullptr || argnum >= list_length(args))
		return nullptr;
	return static_cast<Node *>(list_nth(args, argnum));
}

Oid
get_fn_expr_rettype(FunctionLookupInfo *flinfo)
{
	if (flinfo == nullptr || flinfo->fn_expr == nullptr)
		return InvalidOid;
	return exprType(flinfo->fn_expr);
}

Oid
get_fn_expr_argtype(FunctionLookupInfo *flinfo, int argnum)
{
	if (flinfo == nullptr || flinfo->fn_expr == nullptr)
		return InvalidOid;
	return get_call_expr_argtype(flinfo->fn_expr, argnum);
}

Oid
get_call_expr_argtype(Node *expr, int argnum)
{
	bool		is_coercion;
	Node	   *arg = call_arg(expr, argnum, &is_coercion);

	if (arg == nullptr)
		return InvalidOid;

	Oid			argtype = exprType(arg);

	if ((IsA(expr, ScalarArrayOpExpr) && argnum == 1) || is_coercion)
		argtype = get_base_element_type(argtype);
	return argtype;
}

bool
get_fn_expr_arg_stable(FunctionLookupInfo *flinfo, int argnum)
{
	if (flinfo == nullptr || flinfo->fn_expr == nullptr)
		return false;
	return get_call_expr_arg_stable(flinfo->fn_expr, argnum);
}

bool
get_call_expr_arg_stable(Node *expr, int argnum)
{
	bool		is_coercion;
	Node	   *arg = call_arg(expr, argnum, &is_coercion);

	if (arg == nullptr)
		return false;
	if (IsA(arg, Const))
		return true;
	return IsA(arg, Param) && reinterpret_cast<Param *>(arg)->paramkind == PARAM_EXTERN;
}

bool
get_fn_expr_variadic(FunctionLookupInfo *flinfo)
{
	if (flinfo == nullptr || flinfo->fn_expr == nullptr)
		return false;
	if (IsA(flinfo->fn_expr, FuncExpr))
		return reinterpret_cast<FuncExpr *>(flinfo->fn_expr)->funcvariadic;
	return false;
}

Oid
get_call_expr_rettype(Node *expr)
{
	return expr ? exprType(expr) : InvalidOid;
}

Oid
get_call_expr_inputcollid(Node *expr)
{
	if (expr == nullptr)
		return InvalidOid;
	switch (nodeTag(expr))
	{
		case T_FuncExpr:
			return reinterpret_cast<FuncExpr *>(expr)->inputcollid;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			return reinterpret_cast<OpExpr *>(expr)->inputcollid;
		case T_ScalarArrayOpExpr:
			return reinterpret_cast<ScalarArrayOpExpr *>(expr)->inputcollid;
		case T_WindowFunc:
			return reinterpret_cast<WindowFunc *>(expr)->inputcollid;
		default:
			return InvalidOid;
	}
}

Oid
get_call_expr_funcid(Node *expr)
{
	if (expr == nullptr)
		return InvalidOid;
	if (IsA(expr, FuncExpr))
		return reinterpret_cast<FuncExpr *>(expr)->funcid;
	if (IsA(expr, OpExpr))
	{
		OpExpr	   *op = reinterpret_cast<OpExpr *>(expr);

		return OidIsValid(op->opfuncid) ? op->opfuncid : get_opcode(op->opno);
	}
	return InvalidOid;
}
