/*
 * discard.h
 *	  Entry points of the statements of this command family.
 */
#ifndef VQ_COMMANDS_DISCARD_H
#define VQ_COMMANDS_DISCARD_H

#include "nodes/parsenodes.h"

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DiscardCommand(DiscardStateStmt *stmt, bool isTopLevel);

#endif /* VQ_COMMANDS_DISCARD_H */
