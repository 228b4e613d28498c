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

/* ALTER ROLE ... RENAME TO, through the generic rename dispatcher. */
extern Oid	RenameRole(const char *oldname, const char *newname);

/*
 * The membership writers: names and OIDs are parallel lists, walked
 * together until either ends.
 */
extern void AddRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, Oid grantorId,
						bool admin_opt);
extern void DelRoleMems(const char *rolename, Oid roleid, List *memberNames, List *memberIds, bool admin_opt);

/* The OIDs of the named roles; an unknown name is an ERROR; NIL for NIL. */
extern List *role_names_to_oids(List *names);

/* The kinds of password a check receives. */
constexpr int PASSWORD_TYPE_PLAINTEXT = 0;
constexpr int PASSWORD_TYPE_MD5 = 1;

/*
 * A plug-in's check of every new password (role name, password as given,
 * its kind, VALID UNTIL and whether that is null); it raises an ERROR to
 * refuse the password.
 */
typedef void (*check_password_hook_type) (const char *username, const char *password, int password_type,
										  Datum validuntil_time, bool validuntil_null);

extern check_password_hook_type check_password_hook;

/* In binary-upgrade mode, the OID the next CREATE ROLE uses (0 for none). */
extern Oid	binary_upgrade_next_vq_authid_oid;

#endif /* VQ_COMMANDS_USER_H */
