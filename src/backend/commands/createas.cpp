/*
 * createas.cpp
 *	  CREATE TABLE AS and SELECT INTO.  Only the receiver's constructor
 *	  exists so far, and it refuses: making the new table is not built yet.
 */
#include "vortaq.h"

#include "commands/createas.h"
#include "tcop/utility.h"

/* stand-in [into-rel-receiver] until CREATE TABLE AS */
DestReceiver *
CreateIntoRelDestReceiver(IntoClause *intoClause)
{
	(void) intoClause;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("CREATE TABLE AS and SELECT INTO are not available yet")));
	__builtin_unreachable();
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExecCreateTableAs(CreateTableAsStmt *stmt, const char *, ParamList *, char *)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}
