/*
 * schemacmds.cpp
 *	  Schemas: the removal of a schema, which the dependency walk calls
 *	  after everything in the schema has gone.
 */
#include "vortaq.h"

#include "commands/schemacmds.h"
#include "tcop/utility.h"

#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"

/* stand-in [removal-routines] until the schema commands */
void
RemoveSchemaById(Oid schemaOid)
{
	vq_remove_cached_row(relation_oid::vq_namespace, SchemaByOid, schemaOid, "cache lookup failed for namespace %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateSchemaCommand(CreateSchemaStmt *, const char *)
{
	vq_command_not_available("CREATE SCHEMA");
}
