/*
 * seclabel.h
 *	  Security labels on database objects: their removal with the object.
 */
#ifndef VQ_COMMANDS_SECLABEL_H
#define VQ_COMMANDS_SECLABEL_H

#include "nodes/parsenodes.h"

#include "c.h"
#include "catalog/dependency.h"

/* Deletes the object's security labels of every provider (sub-id 0: its columns' too). */
extern void DeleteSecurityLabel(const ObjectAddress *object);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecSecLabelStmt(SecLabelStmt *stmt);

#endif							/* VQ_COMMANDS_SECLABEL_H */
