/*
 * parse_expr.h
 *	  Expression analysis: one raw expression tree to an analysed, typed one.
 */
#ifndef VQ_PARSER_PARSE_EXPR_H
#define VQ_PARSER_PARSE_EXPR_H

#include "parser/parse_node.h"

/* Setting transform_null_equals: "expr = NULL" is analysed as "expr IS NULL". */
extern bool Transform_null_equals;

/* Analyses expr as an expression of the given kind (the state's kind is restored). */
extern Node *transformExpr(ParseState *pstate, Node *expr, ParseExprKind exprKind);
/* The clause name of an expression kind, for messages. */
extern const char *ParseExprKindName(ParseExprKind exprKind);

#endif							/* VQ_PARSER_PARSE_EXPR_H */
