/*
 * parse_collate.h
 *	  Collation assignment over analysed expressions and queries.
 */
#ifndef VQ_PARSER_PARSE_COLLATE_H
#define VQ_PARSER_PARSE_COLLATE_H

#include "parser/parse_node.h"

extern void assign_query_collations(ParseState *pstate, Query *query);
extern void assign_list_collations(ParseState *pstate, List *exprs);
extern void assign_expr_collations(ParseState *pstate, Node *expr);
/* The common collation of exprs; a conflict is 0 when none_ok, else 42P21. */
extern Oid	select_common_collation(ParseState *pstate, List *exprs, bool none_ok);

#endif							/* VQ_PARSER_PARSE_COLLATE_H */
