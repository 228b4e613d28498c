/*
 * user.cpp
 *	  The statements of this command family: DROP OWNED and REASSIGN
 *	  OWNED check that the current user may act for the roles and hand
 *	  the work to the shared-dependency routines.
 */
#include "vortaq.h"

#include "commands/user.h"

#include "catalog/dependency.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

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

namespace
{

/* The OIDs of the named roles; a missing role is an ERROR. */
List *
role_names_to_oids(List *names)
{
	List	   *result = NIL;
	ListElement *cell;

	foreach(cell, names)
		result = lappend_oid(result, get_role_oid(strVal(lfirst(cell)), false));
	return result;
}

/* The current user must have the privileges of every role of the list. */
void
check_privileges_of_roles(List *roleids, const char *message)
{
	ListElement *cell;

	foreach(cell, roleids)
	{
		if (!has_privs_of_role(GetUserId(), lfirst_oid(cell)))
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
	}
}

}								/* namespace */

void
DropOwnedObjects(DropOwnedByStmt *stmt)
{
	List	   *roleids = role_names_to_oids(stmt->roles);

	check_privileges_of_roles(roleids, "permission denied to drop objects");
	shdepDropOwned(roleids, stmt->drop_behaviour);
}

void
ReassignOwnedObjects(ReassignOwnedByStmt *stmt)
{
	List	   *roleids = role_names_to_oids(stmt->roles);
	const Oid	newrole = get_role_oid(stmt->new_owner, false);

	check_privileges_of_roles(roleids, "permission denied to reassign objects");
	if (!has_privs_of_role(GetUserId(), newrole))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("permission denied to reassign objects")));
	shdepReassignOwned(roleids, newrole);
}
