/*
 * utility_parallel.cpp
 *	  Prepared-statement lookups the dispatcher asks, written in parallel.
 */
#include "vortaq.h"

#include "commands/prepare.h"

#include "utils/elog.h"

/* weak: written in parallel (the prepared-statement table), deleted at merge */
__attribute__((weak)) PreparedStatement *
FetchPreparedStatement(const char *stmt_name, bool throwError)
{
	if (throwError)
		ereport(ERROR, (errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
						errmsg("prepared statement \"%s\" does not exist", stmt_name)));
	return nullptr;
}

/* weak: written in parallel (the prepared-statement table), deleted at merge */
__attribute__((weak)) TupleDesc
FetchPreparedStatementResultDesc(PreparedStatement *)
{
	return nullptr;
}
