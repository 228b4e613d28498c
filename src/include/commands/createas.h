/*
 * createas.h
 *	  CREATE TABLE AS and SELECT INTO: the receiver that fills the new table.
 */
#ifndef VQ_COMMANDS_CREATEAS_H
#define VQ_COMMANDS_CREATEAS_H

#include "nodes/parsenodes.h"
#include "nodes/params.h"

#include "tcop/dest.h"

struct IntoClause;

/* A receiver of kind DestIntoRel for the statement's INTO clause (none: given later). */
extern DestReceiver *CreateIntoRelDestReceiver(IntoClause *intoClause);

/* The executor start flags for the clause: with or without OIDs, with no data. */
extern int32 GetIntoRelEFlags(IntoClause *intoClause);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecCreateTableAs(CreateTableAsStmt *stmt, const char *queryString, ParamList *params,
							  char *completionTag);

#endif							/* VQ_COMMANDS_CREATEAS_H */
