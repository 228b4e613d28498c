/*
 * prepare.cpp
 *	  The session's prepared statements.  So far only the look-ups that
 *	  the row description of an EXECUTE asks for.
 */
#include "vortaq.h"

#include "commands/prepare.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* stand-in [prepared-statements] until prepared statements */
PreparedStatement *
FetchPreparedStatement(const char *stmt_name, bool throwError)
{
	if (throwError)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
				 errmsg("prepared statement \"%s\" does not exist", stmt_name)));
	return nullptr;
}

/* stand-in [prepared-statements] until prepared statements */
List *
FetchPreparedStatementTargetList(PreparedStatement *stmt)
{
	(void) stmt;
	return NIL;
}
