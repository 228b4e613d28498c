/*
 * init_pending_services.cpp
 *	  Stand-ins for the services that process start-up calls before their
 *	  subsystems provide them (see utils/init_pending_services.h).
 */
#include "vortaq.h"

#include "utils/init_pending_services.h"
#include "utils/palloc.h"

bool		am_walsender = false;

StartupStandIns startup_stand_ins = {
	{}, 0, {}, 0, nullptr, nullptr,
};

static void
trace(const char *name)
{
	if (startup_stand_ins.trace)
		startup_stand_ins.trace(name);
}

/* stand-in [startup-stand-ins] until their own subsystems */
#define TRACED_STAND_IN(name, params) \
	void name params { trace(#name); }

TRACED_STAND_IN(InitPlanCache, (void))
TRACED_STAND_IN(initialize_acl, (void))
TRACED_STAND_IN(InitializeSearchPath, (void))
TRACED_STAND_IN(ApplySetting, (Oid, Oid, RelationData *, GucSource))
TRACED_STAND_IN(load_ident, (void))
TRACED_STAND_IN(ClientAuthentication, (Port *))
TRACED_STAND_IN(vqstat_initialize, (void))
TRACED_STAND_IN(vqstat_bestart, (void))

bool
load_hba(void)
{
	trace("load_hba");
	return true;
}

void
process_vortaq_switches(int argc, char *argv[], GucContext ctx, const char **dbname)
{
	(void) ctx;
	(void) dbname;
	trace("process_vortaq_switches");
	for (int i = 0; i < argc; i++)
		trace(argv[i]);
}

/* The first of the n rows that match, or null. */
template<typename Row, typename Match>
static const Row *
find_row(const Row *rows, int n, Match match)
{
	for (int i = 0; i < n; i++)
		if (match(rows[i]))
			return &rows[i];
	return nullptr;
}

const StandInDatabase *
GetDatabaseTuple(const char *dbname)
{
	if (startup_stand_ins.on_database_lookup)
		startup_stand_ins.on_database_lookup();
	return find_row(startup_stand_ins.databases, startup_stand_ins.ndatabases,
					[&](const StandInDatabase &db) { return strcmp(db.datname, dbname) == 0; });
}

const StandInDatabase *
GetDatabaseTupleByOid(Oid dboid)
{
	return find_row(startup_stand_ins.databases, startup_stand_ins.ndatabases,
					[&](const StandInDatabase &db) { return db.oid == dboid; });
}

const StandInRole *
GetRoleTupleByName(const char *rolname)
{
	return find_row(startup_stand_ins.roles, startup_stand_ins.nroles,
					[&](const StandInRole &role) { return strcmp(role.rolname, rolname) == 0; });
}

const StandInRole *
GetRoleTupleByOid(Oid roleid)
{
	return find_row(startup_stand_ins.roles, startup_stand_ins.nroles,
					[&](const StandInRole &role) { return role.oid == roleid; });
}
