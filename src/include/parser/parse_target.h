/*
 * parse_target.h
 *	  Target lists: select lists, RETURNING lists, SET lists and VALUES rows,
 *	  the expansion of "*", result-column names and origins, and the
 *	  assignment expressions of INSERT and UPDATE.
 */
#ifndef VQ_PARSER_PARSE_TARGET_H
#define VQ_PARSER_PARSE_TARGET_H

#include "access/tupdesc.h"
#include "parser/parse_node.h"

extern List *transformTargetList(ParseState *pstate, List *targetlist, ParseExprKind exprKind);
extern List *transformExpressionList(ParseState *pstate, List *exprlist,
									 ParseExprKind exprKind);
extern TargetEntry *transformTargetEntry(ParseState *pstate, Node *node, Node *expr,
										 ParseExprKind exprKind, char *colname, bool resjunk);
extern void markTargetListOrigins(ParseState *pstate, List *targetlist);
extern Expr *transformAssignedExpr(ParseState *pstate, Expr *expr, ParseExprKind exprKind,
								   char *colname, int attrno, List *indirection, int location);
extern void updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname,
								  int attrno, List *indirection, int location);
extern List *checkInsertTargets(ParseState *pstate, List *cols, List **attrnos);
extern TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup);
/* The descriptor of a row-valued expression of this level, or null when nothing tells its fields. */
extern TupleDesc describe_record_expr(ParseState *pstate, Node *expr);
/* The name of an unnamed result column; "?column?" when none. */
extern char *FigureColname(Node *node);
/* The same for index columns: null when none. */
extern char *FigureIndexColname(Node *node);

#endif							/* VQ_PARSER_PARSE_TARGET_H */
