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

/*
 * What the analysis of a function body needs to resolve its arguments,
 * written as $n or by name.
 */
struct SqlBodyParseHooks
{
	char	   *fname;			/* the function's name, which may qualify an argument name */
	int			nargs;
	Oid		   *argtypes;		/* actual types: polymorphic ones resolved from the call */
	char	  **argnames;		/* nargs names (null for an unnamed one), or null */
	Oid			collation;		/* the call's input collation, or 0 */
};

/*
 * The parse hooks' information for a function row.  call_expr (may be
 * null) resolves polymorphic argument types: 42804 when it cannot.
 */
extern SqlBodyParseHooks *prepare_sql_fn_parse_info(HeapTuple procedureTuple, Node *call_expr,
													Oid inputCollation);
/* The parser-setup hook for a body's statements; arg is the SqlBodyParseHooks. */
extern void sql_fn_parser_setup(ParseState *pstate, void *arg);
/*
 * Checks that the last query of the list that sets the command result
 * returns rettype (already resolved); raises 42P13 when it cannot.  With
 * modifyTargetList given, the output list may be changed to match (binary
 * coercions relabelled, dropped columns filled with nulls) and the flag
 * tells whether that change could alter sorting, grouping or a set
 * operation; with junkFilter given, the filter that makes result rows.
 * True when the function returns the whole row of its final statement.
 */
extern bool check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
								JunkFilter **junkFilter);

/* A receiver of kind DestSQLFunction. */
extern DestReceiver *CreateSQLFunctionDestReceiver(void);

/* The call routine the function manager puts into lookup records of SQL functions. */
extern Datum fmgr_sql(FunctionCallFrame *fcinfo);

#endif							/* VQ_EXECUTOR_FUNCTIONS_H */
