/*
 * user.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_USER_H
#define VQ_COMMANDS_USER_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateRole(CreateRoleDefStmt *stmt);
extern void AlterRole(AlterRoleOptionsStmt *stmt);
extern void AlterRoleSet(AlterRoleSettingStmt *stmt);
extern void DropRole(DropRolesStmt *stmt);
extern void GrantRole(GrantRoleMembershipStmt *stmt);
extern void DropOwnedObjects(DropOwnedByStmt *stmt);
extern void ReassignOwnedObjects(ReassignOwnedByStmt *stmt);

#endif /* VQ_COMMANDS_USER_H */
