/*
 * dbcommands.cpp
 *	  Database commands.  For now only the name lookup other subsystems use.
 */
#include "vortaq.h"

#include "catalog/vq_database.h"
#include "commands/dbcommands.h"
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
