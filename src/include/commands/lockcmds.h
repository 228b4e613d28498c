/*
 * lockcmds.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_LOCKCMDS_H
#define VQ_COMMANDS_LOCKCMDS_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void LockTableCommand(LockTablesStmt *stmt);

#endif /* VQ_COMMANDS_LOCKCMDS_H */
