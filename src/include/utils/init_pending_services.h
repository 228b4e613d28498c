/*
 * init_pending_services.h
 *	  Services that the start-up of a server process calls and that are not
 *	  part of the server yet, with their final names: shared-memory
 *	  registration, the caches, transactions, catalog lookups of databases
 *	  and roles, authentication, and the statistics entry.
 *
 * Temporary: each declaration moves to its subsystem's header when that
 * subsystem provides it, and this header and init_pending_services.cpp go
 * away with the last of them.  Until then every stand-in records its call
 * in the start-up trace (when one is installed), and the catalog lookups
 * answer from rows that tests register, so that the order and the checks
 * of the start-up sequence can be tested.
 */
#ifndef VQ_UTILS_INIT_PENDING_SERVICES_H
#define VQ_UTILS_INIT_PENDING_SERVICES_H

#include "c.h"

#include "access/xlog.h"
#include "storage/backendid.h"
#include "utils/guc.h"

#include <functional>

struct Port;
struct RelationData;

/* A database row as start-up reads it. */
struct StandInDatabase
{
	Oid			oid;
	char		datname[NAMEDATALEN];
	Oid			dattablespace;
	bool		datallowconn;
	int			datconnlimit;
	int			encoding;
	const char *datcollate;
	const char *datctype;
};

/* A role row as start-up reads it. */
struct StandInRole
{
	Oid			oid;
	char		rolname[NAMEDATALEN];
	bool		rolsuper;
	bool		rolcanlogin;
	bool		rolreplication;
	int			rolconnlimit;
};

/* What the stand-ins answer; tests fill it. */
/* stand-in [startup-stand-ins] until their own subsystems */
struct StartupStandIns
{
	StandInDatabase databases[8];
	int			ndatabases;
	StandInRole roles[8];
	int			nroles;
	/* Called (when set) by each lookup of a database row: a concurrent rename or drop. */
	std::function<void()> on_database_lookup;
	/* Called (when set) for each stand-in, with its name. */
	std::function<void(const char *)> trace;
};
extern StartupStandIns startup_stand_ins;

/* Transactions and WAL: StartupXLOG, ShutdownXLOG and RecoveryInProgress are declared in access/xlog.h. */

/* Catalogs and caches. */
extern void InitPlanCache(void);
extern void initialize_acl(void);
extern void InitializeSearchPath(void);
extern void ApplySetting(Oid databaseid, Oid roleid, RelationData *relsetting, GucSource source);
/* The database row by name or OID (a copy), or none; the role row by name or OID. */
extern const StandInDatabase *GetDatabaseTuple(const char *dbname);
extern const StandInDatabase *GetDatabaseTupleByOid(Oid dboid);
extern const StandInRole *GetRoleTupleByName(const char *rolname);
extern const StandInRole *GetRoleTupleByOid(Oid roleid);

/* Sessions, encodings and statistics. */
extern bool load_hba(void);
extern void load_ident(void);
extern void ClientAuthentication(Port *port);
extern void process_vortaq_switches(int argc, char *argv[], GucContext ctx, const char **dbname);
extern void vqstat_initialize(void);
extern void vqstat_bestart(void);

/* Kinds of process that start-up treats apart. */
extern bool am_walsender;

#endif							/* VQ_UTILS_INIT_PENDING_SERVICES_H */
