/*
 * prepare.h
 *	  The session's prepared statements ("Prepared Queries"), shared by
 *	  the PREPARE and EXECUTE commands and the protocol's Parse messages.
 */
#ifndef VQ_COMMANDS_PREPARE_H
#define VQ_COMMANDS_PREPARE_H

#include "access/tupdesc.h"
#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "tcop/dest.h"
#include "utils/timestamp.h"

struct CachedPlanSource;
struct ExplainContext;

/* An entry of the session's table of prepared statements. */
struct PreparedStatement
{
	char		stmt_name[64];	/* the hash key */
	CachedPlanSource *plansource;
	bool		from_sql;		/* PREPARE rather than a protocol Parse */
	TimestampTz prepare_time;	/* start of the statement that made the entry */
};

/* Enters the plan source under the name and saves it in the plan cache; a name in use is 42P05. */
extern void StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql);

/* Drops the entry of the name and its plan source; a missing name is 26000 when showError. */
extern void DropPreparedStatement(const char *stmt_name, bool showError);

/* Empties the table. */
extern void DropAllPreparedStatements(void);

/* The entry of the name; a missing one is ERROR 26000 when throwError, else null. */
extern PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);

/* A copy of the entry's result target list. */
extern List *FetchPreparedStatementTargetList(PreparedStatement *stmt);

/* A copy of the entry's result row type, or null when it returns no rows. */
extern TupleDesc FetchPreparedStatementResultDesc(PreparedStatement *stmt);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void PrepareQuery(PrepareQueryStmt *stmt, const char *queryString);
extern void ExecuteQuery(ExecutePreparedStmt *stmt, IntoClause *intoClause, const char *queryString,
						 ParamList *params, DestReceiver *dest, char *completionTag);
extern void DeallocateQuery(DeallocatePreparedStmt *stmt);

/* EXPLAIN EXECUTE: the plan of the prepared statement with the given parameters. */
extern void ExplainExecuteQuery(ExecutePreparedStmt *execstmt, IntoClause *into, ExplainContext *es,
								const char *queryString, ParamList *params);

#endif							/* VQ_COMMANDS_PREPARE_H */
