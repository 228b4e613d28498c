/*
 * fmgr_callsite.cpp
 *	  What a routine learns from the call expression recorded in its lookup
 *	  record: argument and result types, whether an argument is a constant,
 *	  the variadic flag.
 *
 * The expression node kinds are not part of the server yet, so no call
 * expression can be recorded: every question is answered as for a missing
 * call expression (0 or false).
 */
#include "vortaq.h"

#include "fmgr.h"

Oid
get_fn_expr_rettype(FunctionLookupInfo *flinfo)
{
	if (flinfo == nullptr || flinfo->fn_expr == nullptr)
		return InvalidOid;
	return get_call_expr_rettype(flinfo->fn_expr);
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
	return InvalidOid;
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
	return false;
}

bool
get_fn_expr_variadic(FunctionLookupInfo *flinfo)
{
	return false;
}

Oid
get_call_expr_rettype(Node *expr)
{
	return InvalidOid;
}

Oid
get_call_expr_inputcollid(Node *expr)
{
	return InvalidOid;
}

Oid
get_call_expr_funcid(Node *expr)
{
	return InvalidOid;
}
