/*
 * parse_param.cpp
 *	  Types of the numbered parameters $1, $2, ... during analysis.  Either
 *	  the caller fixes them (an array of types, 0 where there is no such
 *	  parameter), or they are deduced from use: a parameter is created of
 *	  type unknown, its first coercion fixes its type in the caller's array,
 *	  and a final walk over the analysed query finds references whose type
 *	  disagrees with the array.  Both ways are hooks of the parse state, so
 *	  they reach every sub-select.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_param.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"

namespace
{

struct FixedParamState
{
	Oid		   *paramTypes;
	int			numParams;
};

/* The caller's array and count, which deduction may grow. */
struct VarParamState
{
	Oid		  **paramTypes;
	int		   *numParams;
};

/*
 * The highest parameter number deduction accepts: the largest whose type
 * array still has a size an int can count in bytes.  The protocol's Bind
 * carries at most 65535 values, but a PREPAREd text is not bound that way,
 * so the limit is not the protocol's.  A number whose array is too big for
 * one allocation fails there, as any oversized request does.
 */
constexpr int kMaxDeducedParam = INT32_MAX / static_cast<int>(sizeof(Oid));
static_assert(kMaxDeducedParam == 536870911);

[[noreturn]] void
no_such_parameter(ParseState *pstate, int paramno, int location)
{
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_PARAMETER),
			 errmsg("there is no parameter $%d", paramno),
			 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

Param *
make_extern_param(int paramno, Oid type, int location)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = paramno;
	param->paramtype = type;
	param->paramtypmod = -1;
	param->paramcollid = get_typcollation(type);
	param->location = location;
	return param;
}

Node *
fixed_paramref_hook(ParseState *pstate, ParamRef *pref)
{
	FixedParamState *parstate = static_cast<FixedParamState *>(pstate->hook_state);
	int			paramno = pref->number;

	if (paramno <= 0 || paramno > parstate->numParams ||
		!OidIsValid(parstate->paramTypes[paramno - 1]))
		no_such_parameter(pstate, paramno, pref->location);
	return (Node *) make_extern_param(paramno, parstate->paramTypes[paramno - 1], pref->location);
}

Node *
variable_paramref_hook(ParseState *pstate, ParamRef *pref)
{
	VarParamState *parstate = static_cast<VarParamState *>(pstate->hook_state);
	int			paramno = pref->number;

	if (paramno <= 0 || paramno > kMaxDeducedParam)
		no_such_parameter(pstate, paramno, pref->location);

	if (paramno > *parstate->numParams)
	{
		/* new entries are "not referenced yet" */
		Oid		   *types = *parstate->paramTypes;

		if (types != nullptr)
			types = (Oid *) repalloc(types, paramno * sizeof(Oid));
		else
			types = (Oid *) palloc(paramno * sizeof(Oid));
		memset(types + *parstate->numParams, 0,
			   (paramno - *parstate->numParams) * sizeof(Oid));
		*parstate->paramTypes = types;
		*parstate->numParams = paramno;
	}

	Oid		   *pptype = &(*parstate->paramTypes)[paramno - 1];

	if (*pptype == InvalidOid)
		*pptype = type_oid::unknown;
	return (Node *) make_extern_param(paramno, *pptype, pref->location);
}

Node *
variable_coerce_param_hook(ParseState *pstate, Param *param, Oid targetTypeId, int32,
						   int location)
{
	if (param->paramkind != PARAM_EXTERN || param->paramtype != type_oid::unknown)
		return nullptr;

	VarParamState *parstate = static_cast<VarParamState *>(pstate->hook_state);
	int			paramno = param->paramid;

	if (paramno <= 0 || paramno > *parstate->numParams)
		no_such_parameter(pstate, paramno, param->location);

	Oid		   *pptype = &(*parstate->paramTypes)[paramno - 1];

	if (*pptype == type_oid::unknown)
		*pptype = targetTypeId;
	else if (*pptype != targetTypeId)
		ereport(ERROR,
				(errcode(ERRCODE_AMBIGUOUS_PARAMETER),
				 errmsg("inconsistent types deduced for parameter $%d", paramno),
				 errdetail("%s versus %s", format_type_be(*pptype), format_type_be(targetTypeId)),
				 parser_errposition(pstate, param->location)));

	/* the reference itself now has the type; the modifier is never deduced */
	param->paramtype = targetTypeId;
	param->paramtypmod = -1;
	param->paramcollid = get_typcollation(targetTypeId);

	/* the coercion's position is the better cursor when it comes first */
	if (location >= 0 && (param->location < 0 || location < param->location))
		param->location = location;
	return (Node *) param;
}

struct ResolutionCheck
{
	ParseState *pstate;
	VarParamState *parstate;
};

bool
check_parameter_resolution_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Param))
	{
		Param	   *param = (Param *) node;
		ResolutionCheck *check = static_cast<ResolutionCheck *>(context);

		if (param->paramkind == PARAM_EXTERN)
		{
			int			paramno = param->paramid;

			if (paramno <= 0 || paramno > *check->parstate->numParams)
				no_such_parameter(check->pstate, paramno, param->location);
			/* created unknown, and a later use fixed another type */
			if (param->paramtype != (*check->parstate->paramTypes)[paramno - 1])
				ereport(ERROR,
						(errcode(ERRCODE_AMBIGUOUS_PARAMETER),
						 errmsg("could not determine data type of parameter $%d", paramno),
						 parser_errposition(check->pstate, param->location)));
		}
		return false;
	}
	if (IsA(node, Query))
		return query_tree_walker((Query *) node, check_parameter_resolution_walker, context, 0);
	return expression_tree_walker(node, check_parameter_resolution_walker, context);
}

bool
contains_extern_params_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Param))
		return ((Param *) node)->paramkind == PARAM_EXTERN;
	if (IsA(node, Query))
		return query_tree_walker((Query *) node, contains_extern_params_walker, context, 0);
	return expression_tree_walker(node, contains_extern_params_walker, context);
}

}								/* namespace */

void
parse_fixed_parameters(ParseState *pstate, Oid *paramTypes, int numParams)
{
	FixedParamState *parstate = palloc_object<FixedParamState>();

	parstate->paramTypes = paramTypes;
	parstate->numParams = numParams;
	pstate->hook_state = parstate;
	pstate->param_reference_hook = fixed_paramref_hook;
	/* no coercion hook: fixed types coerce as any expression does */
}

void
parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams)
{
	VarParamState *parstate = palloc_object<VarParamState>();

	parstate->paramTypes = paramTypes;
	parstate->numParams = numParams;
	pstate->hook_state = parstate;
	pstate->param_reference_hook = variable_paramref_hook;
	pstate->param_coercion_hook = variable_coerce_param_hook;
}

void
check_variable_parameters(ParseState *pstate, Query *query)
{
	ResolutionCheck check{pstate, static_cast<VarParamState *>(pstate->hook_state)};

	/* nothing was referenced when the count is still 0 */
	if (*check.parstate->numParams > 0)
		(void) query_tree_walker(query, check_parameter_resolution_walker, &check, 0);
}

bool
query_contains_extern_params(Query *query)
{
	return query_tree_walker(query, contains_extern_params_walker, nullptr, 0);
}
