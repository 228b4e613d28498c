/*
 * parse_param.h
 *	  Types of $n parameters during analysis: fixed by the caller, or
 *	  deduced from how each parameter is used.
 */
#ifndef VQ_PARSER_PARSE_PARAM_H
#define VQ_PARSER_PARSE_PARAM_H

#include "parser/parse_node.h"

/* Installs fixed parameter types (an entry of 0: no such parameter). */
extern void parse_fixed_parameters(ParseState *pstate, Oid *paramTypes, int numParams);
/*
 * Installs deduction: the caller's array (palloc'd, or null) and count may
 * grow and get types filled in; numbers above 536870911 are refused like
 * missing parameters.
 */
extern void parse_variable_parameters(ParseState *pstate, Oid **paramTypes, int *numParams);
/* After analysis: every deduced parameter ended up with one consistent type. */
extern void check_variable_parameters(ParseState *pstate, Query *query);
/* Whether the query holds any external parameter. */
extern bool query_contains_extern_params(Query *query);

#endif /* VQ_PARSER_PARSE_PARAM_H */
