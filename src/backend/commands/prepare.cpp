/*
 * prepare.cpp
 *	  The session's prepared statements and the PREPARE, EXECUTE and
 *	  DEALLOCATE commands.  So far only the look-ups that the row
 *	  description of an EXECUTE asks for.
 */
#include "vortaq.h"

#include "commands/prepare.h"

#include "tcop/utility.h"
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

/* stand-in [prepared-statements] until prepared statements */
TupleDesc
FetchPreparedStatementResultDesc(PreparedStatement *stmt)
{
	(void) stmt;
	return nullptr;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
PrepareQuery(PrepareQueryStmt *, const char *)
{
	vq_command_not_available("PREPARE");
}

void
ExecuteQuery(ExecutePreparedStmt *, IntoClause *, const char *, ParamList *, DestReceiver *, char *)
{
	vq_command_not_available("EXECUTE");
}

void
DeallocateQuery(DeallocatePreparedStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}
