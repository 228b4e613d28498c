/*
 * dbcommands.cpp
 *	  Database commands.  For now only the name lookups other subsystems use.
 */
#include "vortaq.h"

#include "catalog/indexing.h"
#include "catalog/vq_database.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/syscache.h"

char *
get_database_name(Oid dbid)
{
	HeapTuple	tuple = SearchSysCache(DatabaseByOid, ObjectIdGetDatum(dbid));

	if (tuple == nullptr)
		return nullptr;

	char	   *result = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_database>(tuple)->datname));

	ReleaseSysCache(tuple);
	return result;
}

Oid
get_database_oid(const char *dbname, bool missing_ok)
{
	/* The index of vq_database on datname. */
	const Oid	result = vq_catalog_oid_by_name(relation_oid::vq_database,
												index_oid::vq_database_datname_index, dbname);

	if (!OidIsValid(result) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CATALOG_NAME),
				 errmsg("database \"%s\" does not exist", dbname)));
	return result;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
createdb(CreateDatabaseDefStmt *)
{
	vq_command_not_available("CREATE DATABASE");
}

void
dropdb(const char *, bool)
{
	vq_command_not_available("DROP DATABASE");
}

void
AlterDatabase(AlterDatabaseOptionsStmt *, bool)
{
	vq_command_not_available("ALTER DATABASE");
}

void
AlterDatabaseSet(AlterDatabaseSettingStmt *)
{
	vq_command_not_available("ALTER DATABASE");
}
