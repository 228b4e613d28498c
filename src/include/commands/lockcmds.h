/*
 * lockcmds.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_LOCKCMDS_H
#define VQ_COMMANDS_LOCKCMDS_H

#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/acl.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void LockTableCommand(LockTablesStmt *stmt);

/* Whether the current user may lock the table in the mode: SELECT for ACCESS SHARE, else UPDATE, DELETE or TRUNCATE. */
extern AclResult LockTableRightsCheck(Oid reloid, LOCKMODE lockmode);

/* Checks and locks the table's inheritance children, depth-first (55P03 for one not free under nowait). */
extern void LockTableRecurse(Oid reloid, LOCKMODE lockmode, bool nowait);

#endif /* VQ_COMMANDS_LOCKCMDS_H */
