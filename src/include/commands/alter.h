/*
 * alter.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_ALTER_H
#define VQ_COMMANDS_ALTER_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecRenameStmt(RenameStmt *stmt);
extern void ExecAlterObjectSchemaStmt(AlterObjectSchemaStmt *stmt);
extern void ExecAlterOwnerStmt(AlterOwnerStmt *stmt);

#endif /* VQ_COMMANDS_ALTER_H */
