/*
 * parse_node.cpp
 *	  The state of parse analysis for one query level, and error positions
 *	  in the statement text.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdlib>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"

ParseState *
make_parsestate(ParseState *parent)
{
	ParseState *pstate = (ParseState *) palloc0(sizeof(ParseState));

	pstate->parent = parent;
	pstate->next_result_number = 1;
	if (parent)
	{
		/* a sub-query sees the text and hooks of its parent */
		pstate->source_text = parent->source_text;
		pstate->before_column_hook = parent->before_column_hook;
		pstate->after_column_hook = parent->after_column_hook;
		pstate->param_reference_hook = parent->param_reference_hook;
		pstate->param_coercion_hook = parent->param_coercion_hook;
		pstate->hook_state = parent->hook_state;
	}
	return pstate;
}

void
free_parsestate(ParseState *pstate)
{
	pfree(pstate);
}

int
parser_errposition(ParseState *pstate, int location)
{
	if (location < 0 || pstate == nullptr || pstate->source_text == nullptr)
		return 0;
	return errposition(vq_mbstrlen_with_len(pstate->source_text, location) + 1);
}

/* Gives the report being made the cursor position of the saved location. */
static void
errposition_context_callback(void *arg)
{
	ErrorPositionCallbackState *pcbstate = static_cast<ErrorPositionCallbackState *>(arg);

	if (geterrcode() == ERRCODE_QUERY_CANCELED)
		return;
	(void) parser_errposition(pcbstate->pstate, pcbstate->location);
}

void
setup_parser_errposition_callback(ErrorPositionCallbackState *pcbstate, ParseState *pstate,
								  int location)
{
	pcbstate->pstate = pstate;
	pcbstate->location = location;
	pcbstate->errcallback.callback = errposition_context_callback;
	pcbstate->errcallback.arg = pcbstate;
	pcbstate->errcallback.previous = error_context_stack;
	error_context_stack = &pcbstate->errcallback;
}

void
cancel_parser_errposition_callback(ErrorPositionCallbackState *pcbstate)
{
	error_context_stack = pcbstate->errcallback.previous;
}

/* A constant of a type with a variable-length representation. */
static Const *
varlena_const(Oid type, Datum value)
{
	return makeConst(type, -1, InvalidOid, -1, value, false, false);
}

static Const *
fixed_const(Oid type, Datum value)
{
	int16		len;
	bool		byval;

	get_typlenbyval(type, &len, &byval);
	return makeConst(type, -1, InvalidOid, len, value, false, byval);
}

Const *
make_const(ParseState *pstate, Value *value, int location)
{
	Const	   *con;

	switch (nodeTag(value))
	{
		case T_Integer:
			con = fixed_const(type_oid::int4, Int32GetDatum(intVal(value)));
			break;
		case T_Float:
			{
				/* an integer too large for int4 first tries int8 */
				const char *str = strVal(value);
				char	   *endptr;

				errno = 0;
				long long	v = strtoll(str, &endptr, 10);

				if (*str != '\0' && *endptr == '\0' && errno != ERANGE)
				{
					if (v == (long long) (int32) v)
						con = fixed_const(type_oid::int4, Int32GetDatum((int32) v));
					else
						con = fixed_const(type_oid::int8, Int64GetDatum((int64) v));
				}
				else
					con = varlena_const(type_oid::numeric,
										OidInputFunctionCall(fn_oid::numeric_in, (char *) str,
															 InvalidOid, -1));
				break;
			}
		case T_String:
			/* the text stays untyped until its context decides */
			con = makeConst(type_oid::unknown, -1, InvalidOid, -2, CStringGetDatum(strVal(value)),
							false, false);
			break;
		case T_BitString:
			con = varlena_const(type_oid::bit, OidInputFunctionCall(fn_oid::bit_in, strVal(value),
															   InvalidOid, -1));
			break;
		case T_Null:
			con = makeConst(type_oid::unknown, -1, InvalidOid, -2, (Datum) 0, true, false);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", (int) nodeTag(value));
			__builtin_unreachable();
	}
	con->location = location;
	return con;
}
