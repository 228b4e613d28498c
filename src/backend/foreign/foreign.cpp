/*
 * foreign.cpp
 *	  Foreign-data wrappers and foreign servers.  For now only the name
 *	  lookups other subsystems use.
 */
#include "vortaq.h"

#include "foreign/foreign.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

Oid
get_foreign_data_wrapper_oid(const char *fdwname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(ForeignDataWrapperByName, CStringGetDatum(fdwname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("foreign-data wrapper \"%s\" does not exist", fdwname)));
	return oid;
}

Oid
get_foreign_server_oid(const char *servername, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(ForeignServerByName, CStringGetDatum(servername));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("server \"%s\" does not exist", servername)));
	return oid;
}

/*
 * The routine table the relation cache holds for the relation; wrappers
 * are not loaded yet, so a table without one has none.
 * stand-in [fdw-routine] until foreign-data wrappers
 */
FdwRoutine *
GetFdwRoutineForRelation(RelationData *relation, bool makecopy)
{
	(void) makecopy;
	return static_cast<FdwRoutine *>(relation->fdwRoutine);
}
