/*
 * parse_agg.cpp
 *	  Analysis of aggregate and window-function calls: where such a call may
 *	  stand, its arguments, ORDER BY and DISTINCT, and its window.
 *
 * Function-call analysis (parse_func.cpp) builds the Aggref or WindowFunc
 * and hands it here to be completed.
 */
#include "vortaq.h"

#include "parser/parse_agg.h"

#include "utils/errcodes.h"

/* stand-in [aggregate-analysis] until statement analysis */
void
transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder, bool agg_distinct)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("aggregate calls are not implemented yet"),
			 parser_errposition(pstate, agg->location)));
}

/* stand-in [aggregate-analysis] until statement analysis */
void
transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("window function calls are not implemented yet"),
			 parser_errposition(pstate, wfunc->location)));
}
