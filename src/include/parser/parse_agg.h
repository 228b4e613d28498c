/*
 * parse_agg.h
 *	  Analysis of aggregate and window-function calls: where they may stand,
 *	  their level, the grouping rule, and the call expressions of an
 *	  aggregate's transition and final functions.
 */
#ifndef VQ_PARSER_PARSE_AGG_H
#define VQ_PARSER_PARSE_AGG_H

#include "parser/parse_node.h"

/* Fills the aggregate's arguments, ORDER BY and DISTINCT and checks where it stands. */
extern void transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder,
								   bool agg_distinct);
/* Checks where the window function stands and attaches its window. */
extern void transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef);
/* The grouping rule over one analysed SELECT level. */
extern void parseCheckAggregates(ParseState *pstate, Query *qry);
/* The transition call and (without a final function: null) the final call of an aggregate. */
extern void build_aggregate_fnexprs(Oid *agg_input_types, int agg_num_inputs,
									Oid agg_state_type, Oid agg_result_type,
									Oid agg_input_collation, Oid transfn_oid, Oid finalfn_oid,
									Expr **transfnexpr, Expr **finalfnexpr);

#endif /* VQ_PARSER_PARSE_AGG_H */
