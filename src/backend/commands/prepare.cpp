/*
 * prepare.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/prepare.h"

#include "tcop/utility.h"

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
