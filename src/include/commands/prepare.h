/*
 * prepare.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_PREPARE_H
#define VQ_COMMANDS_PREPARE_H

#include "nodes/parsenodes.h"
#include "nodes/params.h"
#include "tcop/dest.h"

struct PreparedStatement;
struct TupleDescData;

/*
 * The entry of a prepared statement, or null for a missing name; with
 * throwError a missing name is ERROR 26000.
 */
extern PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);
/* A copy of the entry's result row type, or null when it returns no rows. */
extern TupleDescData *FetchPreparedStatementResultDesc(PreparedStatement *stmt);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void PrepareQuery(PrepareQueryStmt *stmt, const char *queryString);
extern void ExecuteQuery(ExecutePreparedStmt *stmt, IntoClause *intoClause, const char *queryString,
						 ParamList *params, DestReceiver *dest, char *completionTag);
extern void DeallocateQuery(DeallocatePreparedStmt *stmt);

#endif /* VQ_COMMANDS_PREPARE_H */
