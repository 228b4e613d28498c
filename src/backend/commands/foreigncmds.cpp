/*
 * foreigncmds.cpp
 *	  Foreign-data objects: the removal of foreign-data wrappers, foreign
 *	  servers and user mappings, which the dependency walk calls.
 */
#include "vortaq.h"

#include "commands/defrem.h"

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
