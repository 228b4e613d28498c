/*
 * functions.h
 *	  SQL-language functions: the receiver their statements' rows go to,
 *	  the parameter information by which a body's statements are analysed,
 *	  and the check of the body's result against the declared type.
 */
#ifndef VQ_EXECUTOR_FUNCTIONS_H
#define VQ_EXECUTOR_FUNCTIONS_H

#include "access/htup.h"
#include "tcop/dest.h"

struct FunctionCallFrame;
struct JunkFilter;
struct List;
struct Node;
struct ParseState;

/* What the analysis of a function body needs to resolve its parameters. */
struct SQLFunctionParseInfo
{
	char	   *fname;			/* the function's name */
	int			nargs;
	Oid		   *argtypes;		/* the declared argument types */
};

/* The parameter information of a function row (call expression and collation may be absent). */
extern SQLFunctionParseInfo *prepare_sql_fn_parse_info(HeapTuple procedureTuple, Node *call_expr,
													   Oid inputCollation);
/* The parser-setup hook for a body's statements; arg is the parameter information. */
extern void sql_fn_parser_setup(ParseState *pstate, void *arg);
/*
 * Checks that the last of the analysed queries returns the declared type;
 * raises when it does not.  modifyTargetList and junkFilter may be null.
 */
extern bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
								JunkFilter **junkFilter);

/* A receiver of kind DestSQLFunction. */
extern DestReceiver *CreateSQLFunctionDestReceiver(void);

/* The call routine the function manager puts into lookup records of SQL functions. */
extern Datum fmgr_sql(FunctionCallFrame *fcinfo);

#endif							/* VQ_EXECUTOR_FUNCTIONS_H */
