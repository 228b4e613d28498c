/*
 * schemacmds.h
 *	  Schemas: the removal the dependency walk calls.
 */
#ifndef VQ_COMMANDS_SCHEMACMDS_H
#define VQ_COMMANDS_SCHEMACMDS_H

#include "nodes/parsenodes.h"

#include "c.h"

/* Deletes the schema's row; a missing row is an internal error. */
extern void RemoveSchemaById(Oid schemaOid);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void CreateSchemaCommand(CreateSchemaStmt *stmt, const char *queryString);

#endif							/* VQ_COMMANDS_SCHEMACMDS_H */
