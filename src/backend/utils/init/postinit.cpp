/*
 * postinit.cpp
 *	  Start-up of a server process that works on a database: the basic
 *	  per-process services, then InitVortaq, which makes the process
 *	  visible in shared memory, sets up its caches, authenticates the
 *	  client, decides the session role, finds and locks the database,
 *	  checks that the client may connect and applies the start-up settings.
 *
 * The order matters: each step relies on the ones before it.  A FATAL
 * anywhere ends the process; the shutdown callback registered before the
 * start-up transaction then aborts it.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_database.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/variable.h"
#include "common/relpath.h"
#include "libwq/auth.h"
#include "libwq/hba.h"
#include "libwq/libwq-be.h"
#include "libwq/wqcomm.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/vq_process.h"
#include "port/vq_signal.h"
#include "port/vq_strings.h"
#include "storage/backendid.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/smgr.h"
#include "storage/sinvaladt.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/plancache.h"
#include "utils/guc.h"
#include "utils/acl.h"
#include "tcop/tcopprot.h"
#include "catalog/vq_db_role_setting_writer.h"
#include "utils/init_pending_services.h"
#include "utils/kept_answers.h"
#include "vqmaster/vqstat_bestatus.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "utils/ps_status.h"
#include "utils/relcache.h"
#include "utils/superuser.h"
#include "utils/syscache.h"
#include "utils/timeout.h"
#include "utils/vq_locale.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/vqmaster.h"

#include <csignal>
#include <sys/stat.h>

Oid			MyDatabaseId = InvalidOid;
Oid			MyDatabaseTableSpace = InvalidOid;
bool		IsBinaryUpgrade = false;
void		(*vq_database_lookup_hook) (void) = nullptr;

namespace
{
/* The indexes of vq_database on datname and on the row OID. */

/* The fixed columns of a database row. */
const FormData_vq_database *
database_form(HeapTuple tuple)
{
	return vq_row_fixed_part<FormData_vq_database>(tuple);
}

/*
 * The vq_database row the key finds, copied, or null.  Start-up reads it
 * before the catalog caches can: until the critical shared entries of the
 * relation cache exist the index cannot be opened, and the catalog is read
 * from start to end instead.
 */
HeapTuple
read_database_row(Oid indexId, ScanKeyData *key)
{
	Relation	relation = heap_open(relation_oid::vq_database, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(relation, indexId, criticalSharedRelcachesBuilt, SnapshotNow,
												 1, key);
	HeapTuple	tuple = systable_getnext(scan);

	if (tuple != nullptr)
		tuple = heap_copytuple(tuple);
	systable_endscan(scan);
	relation_close(relation, AccessShareLock);
	return tuple;
}

/* The database row by name or by OID, or null. */
HeapTuple
GetDatabaseTuple(const char *dbname)
{
	ScanKeyData key;

	if (vq_database_lookup_hook != nullptr)
		vq_database_lookup_hook();
	ScanKeyInit(&key, Anum_vq_database_datname, BTREE_EQUAL, fn_oid::nameeq, CStringGetDatum(dbname));
	return read_database_row(index_oid::vq_database_datname_index, &key);
}

HeapTuple
GetDatabaseTupleByOid(Oid dboid)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(dboid));
	return read_database_row(index_oid::vq_database_oid_index, &key);
}

/* Whether the role catalog holds any row at all. */
bool
any_role_defined(void)
{
	Relation	relation = heap_open(relation_oid::vq_authid, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
	const bool	found = heap_getnext(scan, ForwardScanDirection) != nullptr;

	heap_endscan(scan);
	relation_close(relation, AccessShareLock);
	return found;
}

/* Largest number of backends the backend-id field can hold. */
constexpr int kMaxBackends = 0x7FFFFF;

/* The supervisor's admission state that admits only superusers (shutdown waiting for a backup). */
constexpr int32 kCacSuperuser = 5;

/* At shared-memory exit: ends the start-up (or any) transaction and its session locks. */
void
ShutdownVortaq(int code, Datum arg)
{
	(void) code;
	(void) arg;
	AbortOutOfAnyTransaction();
	LockReleaseAll(USER_LOCKMETHOD, true);
}

/* The statement and lock timeouts cancel the statement through our own signal pipe. */
void
StatementTimeoutHandler(void)
{
	(void) vqkill(MyProcPid, SIGINT);
}

void
DeadlockTimeoutHandler(void)
{
	CheckDeadLock();
}

void
PerformAuthentication(Port *port)
{
	ClientAuthInProgress = true;

	/*
	 * A child of the supervisor parses the rules the supervisor last loaded,
	 * handed over with its parameter block: an edit of the files counts only
	 * once a reload loaded it, and one that does not load leaves the rules
	 * in force.  A process the supervisor did not start reads the files.
	 */
	const bool	handed_over = rules_handed_over();

	if (!(handed_over ? load_hba_handed_over() : load_hba()))
		ereport(FATAL, (errmsg("could not load vq_hba.conf")));
	if (handed_over)
		(void) load_ident_handed_over();
	else
		load_ident();

	enable_timeout_after(TIMEOUT_STATEMENT, AuthenticationTimeout * 1000);
	ClientAuthentication(port);	/* does not return when authentication fails */
	disable_timeout(TIMEOUT_STATEMENT, false);

	if (Log_connections)
	{
		if (am_walsender)
			ereport(LOG, (errmsg("replication connection authorized: user=%s",
								 port->requested_user)));
		else
			ereport(LOG, (errmsg("connection authorized: user=%s database=%s",
								 port->requested_user, port->requested_database)));
	}

	set_ps_display("startup", false);
	ClientAuthInProgress = false;
}

void
CheckMyDatabase(const char *name, bool am_superuser)
{
	HeapTuple	tuple = SearchSysCache(DatabaseByOid, ObjectIdGetDatum(MyDatabaseId));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for database %u", MyDatabaseId);
		__builtin_unreachable();
	}

	const FormData_vq_database *db = database_form(tuple);

	if (strcmp(name, NameStr(db->datname)) != 0)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_CATALOG_NAME),
				 errmsg("database \"%s\" has disappeared from vq_database", name),
				 errdetail("Database OID %u now seems to belong to \"%s\".", MyDatabaseId,
						   NameStr(db->datname))));

	/* A single-user server and autovacuum workers connect whatever the settings say. */
	if (IsUnderVqmaster && !IsAutoVacuumWorkerProcess())
	{
		if (!db->datallowconn)
			ereport(FATAL,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("database \"%s\" is not currently accepting connections", name)));
		if (!am_superuser && vq_database_aclcheck(MyDatabaseId, GetUserId(), ACL_CONNECT) != ACLCHECK_OK)
			ereport(FATAL,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("permission denied for database \"%s\"", name),
					 errdetail("User does not have CONNECT privilege.")));
		if (db->datconnlimit >= 0 && !am_superuser &&
			CountDBBackends(MyDatabaseId) > db->datconnlimit)
			ereport(FATAL,
					(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
					 errmsg("too many connections for database \"%s\"", name)));
	}

	SetDatabaseEncoding(db->encoding);
	SetConfigOption("server_encoding", GetDatabaseEncodingName(), VQC_INTERNAL, VQC_S_OVERRIDE);
	SetConfigOption("client_encoding", GetDatabaseEncodingName(), VQC_BACKEND,
					VQC_S_DYNAMIC_DEFAULT);

	for (int category : {LC_COLLATE, LC_CTYPE})
	{
		const char *value = category == LC_COLLATE ? NameStr(db->datcollate) : NameStr(db->datctype);

		if (vq_perm_setlocale(category, value) == nullptr)
			ereport(FATAL,
					(errmsg("database locale is incompatible with operating system"),
					 errdetail("The database was initialized with %s \"%s\",  which is not recognized by setlocale().",
							   category == LC_COLLATE ? "LC_COLLATE" : "LC_CTYPE", value),
					 errhint("Recreate the database with another locale or install the missing locale.")));
	}
	SetConfigOption("lc_collate", NameStr(db->datcollate), VQC_INTERNAL, VQC_S_OVERRIDE);
	SetConfigOption("lc_ctype", NameStr(db->datctype), VQC_INTERNAL, VQC_S_OVERRIDE);
	ReleaseSysCache(tuple);

	/* Messages are translated into the database encoding from now on. */
	vq_bind_textdomain_codeset(VQ_TEXTDOMAIN_SERVER);
}

/* The options of the start-up packet, in the context the role may use. */
void
process_startup_options(Port *port, bool am_superuser)
{
	const GucContext gucctx = am_superuser ? VQC_SUSET : VQC_BACKEND;

	if (port->option_string != nullptr && port->option_string[0] != '\0')
	{
		char	   *options = pstrdup(port->option_string);
		const int	maxac = 2 + (static_cast<int>(strlen(options)) + 1) / 2;
		char	  **av = static_cast<char **>(palloc(maxac * sizeof(char *)));
		int			ac = 0;

		av[ac++] = pstrdup("vortaq");
		vq_split_opts(av, &ac, options);
		av[ac] = nullptr;
		Assert(ac < maxac);
		process_vortaq_switches(ac, av, gucctx, nullptr);
	}

	/* Then the name/value pairs, in order. */
	for (ListElement *lc = list_head(port->startup_settings); lc != nullptr; lc = lnext(lc))
	{
		const char *name = static_cast<const char *>(lfirst(lc));

		lc = lnext(lc);
		Assert(lc != nullptr);
		SetConfigOption(name, static_cast<const char *>(lfirst(lc)), gucctx, VQC_S_CLIENT);
	}
}

/* Settings stored for the database and the role; the more specific source wins. */
void
process_settings(Oid databaseid, Oid roleid)
{
	if (!IsUnderVqmaster)
		return;

	Relation	relsetting = heap_open(relation_oid::vq_db_role_setting, AccessShareLock);

	ApplySetting(databaseid, roleid, relsetting, VQC_S_DATABASE_USER);
	ApplySetting(InvalidOid, roleid, relsetting, VQC_S_USER);
	ApplySetting(databaseid, InvalidOid, relsetting, VQC_S_DATABASE);
	ApplySetting(InvalidOid, InvalidOid, relsetting, VQC_S_GLOBAL);
	relation_close(relsetting, AccessShareLock);
}

void
post_auth_sleep(void)
{
	if (PostAuthDelay > 0)
		vq_usleep(PostAuthDelay * 1000000L);
}
}

void
InitializeMaxBackends(void)
{
	Assert(MaxBackends == 0);
	const int64 total = int64(MaxConnections) + autovacuum_max_workers + 1 +
		GetNumShmemAttachedBgworkers();

	if (total > kMaxBackends)
		elog(ERROR, "too many backends configured");
	MaxBackends = static_cast<int>(total);
}

void
BaseInit(void)
{
	/* A process not started by the supervisor has private shared memory. */
	if (!IsUnderVqmaster)
		CreateSharedMemoryAndSemaphores(true, 0);
	DebugFileOpen();
	InitFileAccess();
	smgrinit();
	InitBufferPoolAccess();
}

void
vq_split_opts(char **argv, int *argcp, char *optstr)
{
	while (*optstr)
	{
		while (*optstr == ' ' || *optstr == '\t' || *optstr == '\n' || *optstr == '\r')
			optstr++;
		if (*optstr == '\0')
			break;
		argv[(*argcp)++] = optstr;
		while (*optstr && !(*optstr == ' ' || *optstr == '\t' || *optstr == '\n' ||
							*optstr == '\r'))
			optstr++;
		if (*optstr)
			*optstr++ = '\0';
	}
}

/*
 * The process becomes visible in shared memory: its process array entry,
 * backend id, signal slot, timeouts and buffer-pool state; WAL is started
 * up here when no supervisor did it.
 */
static void
join_shared_state(bool bootstrap)
{
	InitProcessPhase2();

	MyBackendId = -1;
	SharedInvalBackendInit(false);
	if (MyBackendId > MaxBackends || MyBackendId <= 0)
		elog(FATAL, "bad backend ID: %d", MyBackendId);

	ProcSignalInit(MyBackendId);

	if (!bootstrap)
	{
		RegisterTimeout(TIMEOUT_DEADLOCK_CHECK, DeadlockTimeoutHandler);
		RegisterTimeout(TIMEOUT_STATEMENT, StatementTimeoutHandler);
		RegisterTimeout(TIMEOUT_LOCK, StatementTimeoutHandler);
	}

	InitBufferPoolBackend();

	if (IsUnderVqmaster)
		(void) RecoveryInProgress();	/* prepares WAL access when recovery is over */
	else
	{
		StartupXLOG();
		on_shmem_exit(ShutdownXLOG, 0);
	}
}

/*
 * Empty caches and the portal manager, before the first transaction; the
 * shared catalogs' cache entries; the shutdown callback, registered before
 * the first transaction so that a failure in it is cleaned up.
 *
 * First, before any cache exists, every kept answer's routines run once
 * (utils/kept_answers.h): a message may reach them before their answer is
 * made, and a routine that lacks the guard for that fails here, at the
 * start of every process, instead of at a rare message.
 */
static void
set_up_caches(bool bootstrap)
{
	vq_kept_answers_all_changed();
	RelationCacheInitialize();
	InitCatalogCache();
	EnablePortalManager();

	if (!bootstrap)
		vqstat_initialize();

	RelationCacheInitializePhase2();

	on_shmem_exit(ShutdownVortaq, 0);
}

/* The start-up transaction, read committed whatever the default isolation level: nothing here needs more. */
static void
start_startup_transaction(void)
{
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	XactIsoLevel = 1;
	GetTransactionSnapshot();
}

/* The session role, after authenticating a client; returns whether it is a superuser. */
static bool
decide_session_role(bool bootstrap, const char *user_name)
{
	if (bootstrap || IsAutoVacuumWorkerProcess())
	{
		InitializeSessionUserIdStandalone();
		return true;
	}
	if (!IsUnderVqmaster)
	{
		InitializeSessionUserIdStandalone();
		if (!any_role_defined())
			ereport(WARNING,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("no roles are defined in this database system"),
					 errhint("You should immediately run CREATE USER \"%s\" SUPERUSER;.",
							 user_name)));
		return true;
	}
	if (IsBackgroundWorker)
	{
		if (user_name == nullptr)
		{
			InitializeSessionUserIdStandalone();
			return true;
		}
		InitializeSessionUserId(user_name);
		return superuser();
	}
	PerformAuthentication(MyProcPort);
	InitializeSessionUserId(user_name);
	return superuser();
}

/*
 * Whether the role may connect now: during a shutdown that waits for a
 * backup, in binary-upgrade mode, and into the slots reserved for
 * superusers.
 */
static void
check_admission(bool am_superuser)
{
	const bool	restricted = !am_superuser || am_walsender;

	if (restricted && MyProcPort != nullptr && MyProcPort->admission_state == kCacSuperuser)
	{
		if (am_walsender)
			ereport(FATAL,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("new replication connections are not allowed during database shutdown")));
		ereport(FATAL,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser to connect during database shutdown")));
	}

	if (IsBinaryUpgrade && !am_superuser)
		ereport(FATAL,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser to connect in binary upgrade mode")));

	/* Replication connections never use the slots reserved for superusers. */
	if (restricted && ReservedBackends > 0 && !HaveNFreeProcs(ReservedBackends))
		ereport(FATAL,
				(errcode(ERRCODE_TOO_MANY_CONNECTIONS),
				 errmsg("remaining connection slots are reserved for non-replication superuser connections")));
}

/* A WAL sender connects to no database: its role is checked and its start-up ends here. */
static void
finish_walsender_startup(bool am_superuser)
{
	if (!am_superuser && !has_rolreplication(GetUserId()))
		ereport(FATAL,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser or replication role to start walsender")));
	if (MyProcPort != nullptr)
		process_startup_options(MyProcPort, am_superuser);
	post_auth_sleep();
	InitializeClientEncoding();
	vqstat_bestart();
	CommitTransactionCommand();
}

/*
 * The database, by name or by OID: sets MyDatabaseId and
 * MyDatabaseTableSpace and its name in dbname.  Returns false for a
 * background worker that connects to no database.
 */
static bool
find_database(bool bootstrap, const char *database_name, Oid database_oid, char *out_database_name,
			  char *dbname)
{
	if (bootstrap)
	{
		MyDatabaseId = database_oid::template1;
		MyDatabaseTableSpace = tablespace_oid::vq_default;
		strlcpy(dbname, database_name != nullptr ? database_name : "template1", NAMEDATALEN);
	}
	else if (database_name != nullptr)
	{
		HeapTuple	tuple = GetDatabaseTuple(database_name);

		if (tuple == nullptr)
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_CATALOG_NAME),
					 errmsg("database \"%s\" does not exist", database_name)));
		MyDatabaseId = HeapTupleGetOid(tuple);
		MyDatabaseTableSpace = database_form(tuple)->dattablespace;
		strlcpy(dbname, database_name, NAMEDATALEN);
		heap_freetuple(tuple);
	}
	else if (!OidIsValid(database_oid))
		return false;
	else
	{
		HeapTuple	tuple = GetDatabaseTupleByOid(database_oid);

		if (tuple == nullptr)
			ereport(FATAL,
					(errcode(ERRCODE_INVALID_CATALOG_NAME),
					 errmsg("database %u does not exist", database_oid)));
		const FormData_vq_database *db = database_form(tuple);

		MyDatabaseId = HeapTupleGetOid(tuple);
		MyDatabaseTableSpace = db->dattablespace;
		strlcpy(dbname, NameStr(db->datname), NAMEDATALEN);
		if (out_database_name != nullptr)
			strlcpy(out_database_name, NameStr(db->datname), NAMEDATALEN);
		heap_freetuple(tuple);
	}
	return true;
}

/*
 * The lock orders this start against DROP DATABASE: the dropper either
 * sees this process or this process fails the recheck below.
 */
static void
lock_database(const char *dbname)
{
	LockSharedObject(relation_oid::vq_database, MyDatabaseId, 0, RowExclusiveLock);
	/* From now on others see this process in the database (stored without a lock). */
	if (MyProc != nullptr)
		MyProc->databaseId = MyDatabaseId;

	HeapTuple	tuple = GetDatabaseTuple(dbname);

	if (tuple == nullptr || HeapTupleGetOid(tuple) != MyDatabaseId ||
		database_form(tuple)->dattablespace != MyDatabaseTableSpace)
		ereport(FATAL,
				(errcode(ERRCODE_INVALID_CATALOG_NAME),
				 errmsg("database \"%s\" does not exist", dbname),
				 errdetail("It seems to have just been dropped or renamed.")));
	heap_freetuple(tuple);
}

/* The database's directory, which must be there and of this version. */
static void
set_database_directory(bool bootstrap, const char *dbname)
{
	char	   *fullpath = GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace);

	if (!bootstrap)
	{
		struct stat st;

		if (stat(fullpath, &st) != 0)
		{
			if (errno == ENOENT)
				ereport(FATAL,
						(errcode(ERRCODE_INVALID_CATALOG_NAME),
						 errmsg("database \"%s\" does not exist", dbname),
						 errdetail("The database subdirectory \"%s\" is missing.", fullpath)));
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not access directory \"%s\": %m", fullpath)));
		}
		ValidateVqVersion(fullpath);
	}
	SetDatabasePath(fullpath);
}

void
InitVortaq(const char *database_name, Oid database_oid, const char *user_name, char *out_database_name)
{
	const bool	bootstrap = Mode == PROCESSING_BOOTSTRAP;

	elog(DEBUG3, "InitVortaq");

	join_shared_state(bootstrap);
	set_up_caches(bootstrap);

	if (IsAutoVacuumLauncherProcess())
		return;

	if (!bootstrap)
		start_startup_transaction();

	const bool	am_superuser = decide_session_role(bootstrap, user_name);

	check_admission(am_superuser);

	if (am_walsender)
	{
		Assert(!bootstrap);
		finish_walsender_startup(am_superuser);
		return;
	}

	char		dbname[NAMEDATALEN];

	if (!find_database(bootstrap, database_name, database_oid, out_database_name, dbname))
	{
		/* A background worker that connects to no database. */
		CommitTransactionCommand();
		return;
	}
	if (!bootstrap)
		lock_database(dbname);
	set_database_directory(bootstrap, dbname);

	/* The database's own catalog cache entries and the connection checks. */
	RelationCacheInitializePhase3();

	if (!bootstrap)
		CheckMyDatabase(dbname, am_superuser);

	/* The start-up options and the stored settings. */
	if (MyProcPort != nullptr)
		process_startup_options(MyProcPort, am_superuser);

	process_settings(MyDatabaseId, GetSessionUserId());

	post_auth_sleep();

	InitializeSearchPath();
	InitializeClientEncoding();

	if (!bootstrap)
	{
		vqstat_bestart();
		CommitTransactionCommand();
	}
}
