/*
 * dbcommands.cpp
 *	  Database commands.  For now only the name lookup other subsystems use.
 */
#include "vortaq.h"

#include "commands/dbcommands.h"
#include "utils/init_pending_services.h"

/* Until the database catalog exists, the rows are the start-up stand-in's. */
/* stand-in [database-name] until the database catalog */
char *
get_database_name(Oid dbid)
{
	const StandInDatabase *db = GetDatabaseTupleByOid(dbid);

	return db != nullptr ? pstrdup(db->datname) : nullptr;
}
