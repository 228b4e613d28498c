/*
 * parse_cte.h
 *	  WITH clause analysis: the order in which WITH queries are analysed,
 *	  recursive queries and their shape, and the columns of each item.
 */
#ifndef VQ_PARSER_PARSE_CTE_H
#define VQ_PARSER_PARSE_CTE_H

#include "parser/parse_node.h"

/* The level's WITH-query list, each query analysed. */
extern List *transformWithClause(ParseState *pstate, WithClause *withClause);
/* Fills the item's column names, types, modifiers and collations from tlist. */
extern void analyzeCTETargetList(ParseState *pstate, CommonTableExpr *cte, List *tlist);

#endif							/* VQ_PARSER_PARSE_CTE_H */
