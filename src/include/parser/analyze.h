/*
 * analyze.h
 *	  The entry points of semantic analysis: a raw statement in, a Query out.
 */
#ifndef VQ_PARSER_ANALYZE_H
#define VQ_PARSER_ANALYZE_H

#include "parser/parse_node.h"

/* Called with the live parse state and the finished top-level Query. */
typedef void (*post_parse_analyze_hook_type) (ParseState *pstate, Query *query);
extern post_parse_analyze_hook_type post_parse_analyze_hook;

/* Analysis of a top-level statement with fixed parameter types (numParams may be 0). */
extern Query *parse_analyze(Node *parseTree, const char *sourceText, Oid *paramTypes,
							int numParams);
/* The same with parameter types deduced from use; the array and count may grow. */
extern Query *parse_analyze_varparams(Node *parseTree, const char *sourceText, Oid **paramTypes,
									  int *numParams);
/* A sub-statement (sub-select, WITH item, set-operation member) under parentParseState. */
extern Query *parse_sub_analyze(Node *parseTree, ParseState *parentParseState,
								CommonTableExpr *parentCTE, bool locked_from_parent);

/* SELECT ... INTO becomes CREATE TABLE AS, then transformStmt. */
extern Query *transformTopLevelStmt(ParseState *pstate, Node *parseTree);
/* Dispatch of a raw statement to its analysis by node kind. */
extern Query *transformStmt(ParseState *pstate, Node *parseTree);

/* Whether analysing the raw statement needs a snapshot. */
extern bool analyze_requires_snapshot(Node *parseTree);

/* The statement analysers (each builds the Query of its statement kind). */
extern Query *transformInsertStmt(ParseState *pstate, InsertStmt *stmt);
extern Query *transformDeleteCommand(ParseState *pstate, DeleteFromStmt *stmt);
extern Query *transformUpdateStmt(ParseState *pstate, UpdateStmt *stmt);
extern Query *transformValuesClause(ParseState *pstate, SelectStmt *stmt);
extern Query *transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt);
extern Query *transformSelectStmt(ParseState *pstate, SelectStmt *stmt);
extern Query *transformExplainCommand(ParseState *pstate, ExplainQueryStmt *stmt);
extern Query *transformCreateTableAsStmt(ParseState *pstate, CreateTableAsStmt *stmt);
extern Query *transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt);

/* The statement's WITH clause analysed into qry (its items and the two flags it decides). */
extern void transformWithStep(ParseState *pstate, Query *qry, WithClause *withClause);

/* One node of a set-operation tree: a leaf's RangeTblRef or a SetOperationStmt. */
extern Node *transformSetOperationTree(ParseState *pstate, SelectStmt *stmt, bool isTopLevel,
									   List **targetlist);
/* The assignment expressions of one INSERT row for the target columns. */
extern List *transformInsertRow(ParseState *pstate, List *exprlist, List *stmtcols,
								List *icolumns, List *attrnos);
/* The analysed RETURNING list, or null. */
extern List *analyzeReturningList(ParseState *pstate, List *returningList);

/* Row locking: the clause text, its restrictions, and the marks it leaves. */
extern const char *LCS_asString(LockClauseStrength strength);
extern void CheckSelectLocking(Query *qry, LockClauseStrength strength);
extern void transformLockingClause(ParseState *pstate, Query *qry, LockingClause *lc,
								   bool pushedDown);
extern void applyLockingClause(Query *qry, uint32 rtindex, LockClauseStrength strength,
							   bool noWait, bool pushedDown);

#endif /* VQ_PARSER_ANALYZE_H */
