/*
 * prepare.h
 *	  The session's prepared statements ("Prepared Queries"), shared by
 *	  the PREPARE and EXECUTE commands and the protocol's Parse messages.
 */
#ifndef VQ_COMMANDS_PREPARE_H
#define VQ_COMMANDS_PREPARE_H

#include "nodes/vq_list.h"
#include "utils/timestamp.h"

struct CachedPlanSource;

/* An entry of the session's table of prepared statements. */
struct PreparedStatement
{
	char		stmt_name[64];	/* the hash key */
	CachedPlanSource *plansource;
	bool		from_sql;		/* PREPARE rather than a protocol Parse */
	TimestampTz prepare_time;	/* start of the statement that made the entry */
};

/* The entry of the name; a missing one is ERROR 26000 when throwError, else null. */
extern PreparedStatement *FetchPreparedStatement(const char *stmt_name, bool throwError);

/* A copy of the entry's result target list. */
extern List *FetchPreparedStatementTargetList(PreparedStatement *stmt);

#endif							/* VQ_COMMANDS_PREPARE_H */
