/*
 * foreigncmds.cpp
 *	  Foreign-data objects: the removal of foreign-data wrappers, foreign
 *	  servers and user mappings, which the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/defrem.h"
#include "tcop/utility.h"

#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "commands/vq_remove_rows.h"

/* stand-in [removal-routines] until the schema commands */
void
RemoveForeignDataWrapperById(Oid fdwId)
{
	vq_remove_cached_row(relation_oid::vq_foreign_data_wrapper, ForeignDataWrapperByOid, fdwId,
						 "cache lookup failed for foreign-data wrapper %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveForeignServerById(Oid srvId)
{
	vq_remove_cached_row(relation_oid::vq_foreign_server, ForeignServerByOid, srvId,
						 "cache lookup failed for foreign server %u");
}

/* stand-in [removal-routines] until the schema commands */
void
RemoveUserMappingById(Oid umId)
{
	vq_remove_cached_row(relation_oid::vq_user_mapping, UserMappingByOid, umId,
						 "cache lookup failed for user mapping %u");
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
CreateForeignDataWrapper(CreateForeignDataWrapperDefStmt *)
{
	vq_command_not_available("CREATE FOREIGN DATA WRAPPER");
}

void
AlterForeignDataWrapper(AlterForeignDataWrapperOptionsStmt *)
{
	vq_command_not_available("ALTER FOREIGN DATA WRAPPER");
}

void
CreateForeignServer(CreateForeignServerDefStmt *)
{
	vq_command_not_available("CREATE SERVER");
}

void
AlterForeignServer(AlterForeignServerOptionsStmt *)
{
	vq_command_not_available("ALTER SERVER");
}

void
CreateUserMapping(CreateUserMappingDefStmt *)
{
	vq_command_not_available("CREATE USER MAPPING");
}

void
AlterUserMapping(AlterUserMappingOptionsStmt *)
{
	vq_command_not_available("ALTER USER MAPPING");
}

void
RemoveUserMapping(DropUserMappingByNameStmt *)
{
	vq_command_not_available("DROP USER MAPPING");
}

void
CreateForeignTable(CreateForeignTableStmt *, Oid)
{
	vq_command_not_available("CREATE FOREIGN TABLE");
}
