/*
 * parse_agg.h
 *	  Analysis of aggregate and window-function calls.
 */
#ifndef VQ_PARSER_PARSE_AGG_H
#define VQ_PARSER_PARSE_AGG_H

#include "parser/parse_node.h"

/* Fills the aggregate's arguments, ORDER BY and DISTINCT and checks where it stands. */
extern void transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder,
								   bool agg_distinct);
/* Checks where the window function stands and attaches its window. */
extern void transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef);

#endif							/* VQ_PARSER_PARSE_AGG_H */
