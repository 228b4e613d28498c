/*
 * explain.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_EXPLAIN_H
#define VQ_COMMANDS_EXPLAIN_H

#include "nodes/parsenodes.h"
#include "nodes/params.h"
#include "tcop/dest.h"

struct TupleDescData;

/* The row type of EXPLAIN's result: one text column "QUERY PLAN". */
extern TupleDescData *ExplainResultDesc(ExplainQueryStmt *stmt);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExplainQuery(ExplainQueryStmt *stmt, const char *queryString, ParamList *params,
						 DestReceiver *dest);

#endif /* VQ_COMMANDS_EXPLAIN_H */
