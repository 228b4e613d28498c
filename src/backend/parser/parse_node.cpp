/*
 * parse_node.cpp
 *	  The state of parse analysis for one query level, and error positions
 *	  in the statement text.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"
#include "parser/parse_node.h"

ParseState *
make_parsestate(ParseState *parentParseState)
{
	ParseState *pstate = (ParseState *) palloc0(sizeof(ParseState));

	pstate->parentParseState = parentParseState;
	pstate->p_next_resno = 1;
	if (parentParseState)
	{
		/* a sub-query sees the text and hooks of its parent */
		pstate->p_sourcetext = parentParseState->p_sourcetext;
		pstate->p_coerce_param_hook = parentParseState->p_coerce_param_hook;
		pstate->p_ref_hook_state = parentParseState->p_ref_hook_state;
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
	if (location < 0 || pstate == nullptr || pstate->p_sourcetext == nullptr)
		return 0;
	return errposition(vq_mbstrlen_with_len(pstate->p_sourcetext, location) + 1);
}
