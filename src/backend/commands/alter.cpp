/*
 * alter.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/alter.h"

#include "tcop/utility.h"

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
ExecRenameStmt(RenameStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

void
ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

void
ExecAlterOwnerStmt(AlterOwnerStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}
