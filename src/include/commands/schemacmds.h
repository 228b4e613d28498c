/*
 * schemacmds.h
 *	  Schemas: CREATE SCHEMA and the removal the dependency walk calls.
 */
#ifndef VQ_COMMANDS_SCHEMACMDS_H
#define VQ_COMMANDS_SCHEMACMDS_H

#include "nodes/parsenodes.h"

#include "c.h"

/* Deletes the schema's row; a missing row is an internal error. */
extern void RemoveSchemaById(Oid schemaOid);

/*
 * CREATE SCHEMA: makes the schema and runs its element statements in it,
 * as its owner.  The new schema's OID, or 0 when IF NOT EXISTS found one.
 */
extern Oid	CreateSchemaCommand(CreateSchemaStmt *stmt, const char *queryString);
extern Oid	RenameSchema(const char *oldname, const char *newname);

/* Changes the schema's owner (the current user must own it and may create in the database). */
extern void AlterSchemaOwner_oid(Oid schemaOid, Oid newOwnerId);

#endif							/* VQ_COMMANDS_SCHEMACMDS_H */
