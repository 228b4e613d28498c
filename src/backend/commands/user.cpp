/*
 * user.cpp
 *	  The statements of this command family.
 */
#include "vortaq.h"

#include "commands/user.h"

#include "tcop/utility.h"

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateRole(CreateRoleDefStmt *)
{
	vq_command_not_available("CREATE ROLE");
}

void
AlterRole(AlterRoleOptionsStmt *)
{
	vq_command_not_available("ALTER ROLE");
}

void
AlterRoleSet(AlterRoleSettingStmt *)
{
	vq_command_not_available("ALTER ROLE");
}

void
DropRole(DropRolesStmt *)
{
	vq_command_not_available("DROP ROLE");
}

void
GrantRole(GrantRoleMembershipStmt *stmt)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

void
DropOwnedObjects(DropOwnedByStmt *)
{
	vq_command_not_available("DROP OWNED");
}

void
ReassignOwnedObjects(ReassignOwnedByStmt *)
{
	vq_command_not_available("REASSIGN OWNED");
}
