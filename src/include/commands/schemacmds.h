/*
 * schemacmds.h
 *	  Schemas: the removal the dependency walk calls.
 */
#ifndef VQ_COMMANDS_SCHEMACMDS_H
#define VQ_COMMANDS_SCHEMACMDS_H

#include "c.h"

/* Deletes the schema's row; a missing row is an internal error. */
extern void RemoveSchemaById(Oid schemaOid);

#endif							/* VQ_COMMANDS_SCHEMACMDS_H */
