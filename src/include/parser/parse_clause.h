/*
 * parse_clause.h
 *	  The clauses of a statement: FROM with its joins and name spaces, the
 *	  target table of a data change, WHERE, LIMIT and OFFSET, ORDER BY,
 *	  GROUP BY, DISTINCT and DISTINCT ON, and window definitions.
 */
#ifndef VQ_PARSER_PARSE_CLAUSE_H
#define VQ_PARSER_PARSE_CLAUSE_H

#include "parser/parse_node.h"

/* Appends the FROM list's items to the range table, join list and name space. */
extern void transformFromClause(ParseState *pstate, List *frmList);
/* Opens the target with a row-exclusive lock; returns its range-table index. */
extern int	setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
						   uint32 requiredPerms);
extern bool interpretInhOption(InhOption inhOpt);
extern bool interpretOidsOption(List *defList, bool allowOids);

extern Node *transformWhereClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
								  const char *constructName);
extern Node *transformLimitClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
								  const char *constructName);
extern List *transformSortClause(ParseState *pstate, List *orderlist, List **targetlist,
								 ParseExprKind exprKind, bool resolveUnknown, bool useSQL99);
extern List *transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist,
								  List *sortClause, ParseExprKind exprKind, bool useSQL99);
extern List *transformDistinctClause(ParseState *pstate, List **targetlist, List *sortClause,
									 bool is_agg);
extern List *transformDistinctOnClause(ParseState *pstate, List *distinctlist,
									   List **targetlist, List *sortClause);
extern List *transformWindowDefinitions(ParseState *pstate, List *windowdefs,
										List **targetlist);
extern uint32 assignSortGroupRef(TargetEntry *tle, List *tlist);
extern bool targetIsInSortList(TargetEntry *tle, Oid sortop, List *sortList);

#endif							/* VQ_PARSER_PARSE_CLAUSE_H */
