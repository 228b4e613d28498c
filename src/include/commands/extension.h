/*
 * extension.h
 *	  Extensions: the removal the dependency walk calls.
 */
#ifndef VQ_COMMANDS_EXTENSION_H
#define VQ_COMMANDS_EXTENSION_H

#include "nodes/parsenodes.h"

#include "c.h"

/* Deletes the extension's row; a missing row is an internal error. */
extern void RemoveExtensionById(Oid extId);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateExtension(CreateExtensionDefStmt *stmt);
extern void ExecAlterExtensionStmt(AlterExtensionStmt *stmt);
extern void ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *stmt);

#endif							/* VQ_COMMANDS_EXTENSION_H */
