/*
 * postinit_test.cpp
 *	  The start-up sequence of a server process against recording doubles:
 *	  the order of the steps for a client session, a single-user server, a
 *	  WAL sender and a background worker, and the checks that stop a start.
 *	  Each start runs in a child process (a FATAL ends it), which prints the
 *	  trace of the services it called.  The relation cache starts for real,
 *	  over a test cluster of database 16384 written into the catalogs (the
 *	  database and role rows stay the recording doubles').
 */
#include "guc_test_support.h"
#include "vq_test_catalog.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"
#include "../../access/transam/wal_buffer_support.h"

#include "catalog/vq_builtin_oids.h"
#include "libwq/libwq-be.h"
#include "libwq/wqcomm.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "utils/init_pending_services.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/timeout.h"
#include "vqmaster/bgworker.h"

#include <functional>
#include <string>
#include <unistd.h>

namespace
{
void
add_role(Oid oid, const char *name, bool super, bool canlogin = true, bool replication = false)
{
	StandInRole &r = startup_stand_ins.roles[startup_stand_ins.nroles++];

	r = {};
	r.oid = oid;
	strlcpy(r.rolname, name, sizeof r.rolname);
	r.rolsuper = super;
	r.rolcanlogin = canlogin;
	r.rolreplication = replication;
	r.rolconnlimit = -1;
}

StandInDatabase &
add_database(Oid oid, const char *name)
{
	StandInDatabase &d = startup_stand_ins.databases[startup_stand_ins.ndatabases++];

	d = {};
	d.oid = oid;
	strlcpy(d.datname, name, sizeof d.datname);
	d.dattablespace = tablespace_oid::vq_default;
	d.datallowconn = true;
	d.datconnlimit = -1;
	d.datcollate = "C";
	d.datctype = "C";
	return d;
}

constexpr Oid kDb = 16384;

/* Shared memory of this process alone, for the data directory dir (the current directory). */
void
create_private_segment(const std::string &dir)
{
	DataDir = const_cast<char *>(dir.c_str());
	MaxConnections = 10;
	MaxBackends = 0;
	InitializeMaxBackends();
	IsUnderVqmaster = false;
	/* Until the cluster is written, a control file for shared memory alone; then the cluster's own. */
	if (access(XLOG_CONTROL_FILE, F_OK) != 0)
		vq_test_write_control_file(dir);
	CreateSharedMemoryAndSemaphores(true, 0);
	/* The supervisor's start-up has run: the cluster is in production (a stand-alone start runs its own). */
	XLogCtl->ThisTimeLineID = 1;
	XLogCtl->SharedRecoveryInProgress = false;
}

/*
 * In a child: the catalogs of database kDb written into the data directory
 * dir and flushed to disk, for the starts that follow, each with shared
 * memory of its own.
 */
void
write_cluster(const std::string &dir)
{
	if (chdir(dir.c_str()) != 0)
		_exit(2);
	Mode = PROCESSING_BOOTSTRAP;
	create_private_segment(dir);
	vq_test_bootstrap_wal();
	MyProcPid = getpid();
	InitProcess();
	MyDatabaseTableSpace = tablespace_oid::vq_default;
	SetDatabasePath("base/16384");
	vq_test_become_session(kDb, false);
	RelationMapInitialize();
	vq_test_write_cluster();
	FlushDatabaseBuffers(kDb);
	FlushDatabaseBuffers(InvalidOid);
	/* Nothing was logged after the bootstrap checkpoint: the cluster is shut down cleanly there. */
	ControlFile->state = DB_SHUTDOWNED;
	UpdateControlFile();
	proc_exit(0);
}

/* The start of one process; ends the child with status 0 and the trace on stderr. */
struct StartCase
{
	const char *desc;
	std::function<void()> setup;
	const char *dbname;
	Oid			dboid;
	const char *user;
	bool		succeeds;
	const char *expected;		/* the trace, or the FATAL message */
};

class InitVortaqTest : public GucTest
{
protected:
	void SetUp() override
	{
		GucTest::SetUp();
		dir_ = make_scratch_dir("postinit");
		ASSERT_FALSE(dir_.empty());
		for (const char *sub : {"/base", "/base/16384"})
			ASSERT_EQ(mkdir((dir_ + sub).c_str(), 0700), 0);
		write_file(dir_ + "/base/16384/VQ_VERSION", "9.3\n");
		ScopedDeathTestStyle death_style("fast");

		EXPECT_EXIT(write_cluster(dir_), testing::ExitedWithCode(0), "");
	}
	void TearDown() override
	{
		remove_scratch_dir(dir_);
		GucTest::TearDown();
	}

	/* In the child: the standard cluster, then the case's changes, then the start. */
	void start(const StartCase &c)
	{
		ASSERT_EQ(chdir(dir_.c_str()), 0);
		startup_stand_ins.nroles = 0;
		startup_stand_ins.ndatabases = 0;
		add_role(10, "vqadmin", true);
		add_role(20, "alice", false);
		add_role(21, "bob", false, false);
		add_role(22, "repl", false, true, true);
		add_database(16384, "sales");
		add_database(16385, "gone");
		/* A private segment of this data directory and this process's record in it. */
		create_private_segment(dir_);
		/* The record names this process, so that the connection limits count it. */
		MyProcPid = getpid();
		InitProcess();
		/* The process was never the supervisor's child: it leaves as a standalone one. */
		on_shmem_exit([](int, Datum) { IsUnderVqmaster = false; }, 0);
		IsUnderVqmaster = true;
		BaseInit();
		InitializeTimeouts();

		Port	   *port = static_cast<Port *>(palloc0(sizeof(Port)));

		port->requested_user = pstrdup(c.user != nullptr ? c.user : "");
		port->requested_database = pstrdup(c.dbname != nullptr ? c.dbname : "");
		MyProcPort = port;

		static std::string trace;

		startup_stand_ins.trace = [](const char *name) { trace += std::string(name) + " "; };
		if (c.setup)
			c.setup();
		InitVortaq(c.dbname, c.dboid, c.user, nullptr);
		fprintf(stderr, "TRACE: %s\n", trace.c_str());
		fflush(stderr);
		/*
		 * The start-up stand-in of a stand-alone start prepared no WAL in
		 * this process: there is nothing for its shutdown checkpoint to end.
		 */
		if (!IsUnderVqmaster)
			on_exit_reset();
		proc_exit(0);
	}

	std::string dir_;
};

/* The regex that matches a text exactly somewhere in the output. */
std::string
literal(const std::string &text)
{
	std::string out;

	for (char ch : text)
	{
		if (strchr("\\^$.|?*+()[]{}", ch))
			out += '\\';
		out += ch;
	}
	return out;
}

const char *const kSessionTrace =
	"InitPlanCache "
	"vqstat_initialize "
	"load_hba load_ident ClientAuthentication "
	"initialize_acl "
	"process_vortaq_switches vortaq -c work_mem=64 -c geqo=off ApplySetting ApplySetting "
	"ApplySetting ApplySetting InitializeSearchPath vqstat_bestart "
	"";
}

TEST_F(InitVortaqTest, StartsAndTheirChecks)
{
	ScopedDeathTestStyle death_style("fast");
	const StartCase cases[] = {
		{"client session", [] { MyProcPort->option_string = pstrdup("-c  work_mem=64   -c geqo=off"); },
		 "sales", InvalidOid, "alice", true, kSessionTrace},
		{"single-user server: own WAL start, no authentication, no stored settings",
		 [] {
			 IsUnderVqmaster = false;
			 MyProcPort = nullptr;
			 startup_stand_ins.databases[0].datallowconn = false;	/* connects anyway */
		 },
		 "sales", InvalidOid, "vqadmin", true,
		 "InitPlanCache vqstat_initialize "
		 "initialize_acl "
		 "InitializeSearchPath vqstat_bestart "
		 ""},
		{"background worker without a database", [] { IsBackgroundWorker = true; MyProcPort = nullptr; },
		 nullptr, InvalidOid, nullptr, true,
		 "InitPlanCache "
		 "vqstat_initialize "
		 ""},
		{"WAL sender of a replication role", [] { am_walsender = true; }, nullptr, InvalidOid,
		 "repl", true,
		 "InitPlanCache "
		 "vqstat_initialize "
		 "load_hba load_ident ClientAuthentication "
		 "vqstat_bestart "},
		{"log_connections", [] { Log_connections = true; }, "sales", InvalidOid, "alice", false,
		 "LOG:  connection authorized: user=alice database=sales"},
		{"unknown role", nullptr, "sales", InvalidOid, "carol", false,
		 "FATAL:  role \"carol\" does not exist"},
		{"role without login", nullptr, "sales", InvalidOid, "bob", false,
		 "FATAL:  role \"bob\" is not permitted to log in"},
		{"shutdown admits only superusers", [] { MyProcPort->admission_state = 5; }, "sales",
		 InvalidOid, "alice", false, "FATAL:  must be superuser to connect during database shutdown"},
		{"shutdown refuses WAL senders", [] { MyProcPort->admission_state = 5; am_walsender = true; },
		 nullptr, InvalidOid, "vqadmin", false,
		 "FATAL:  new replication connections are not allowed during database shutdown"},
		{"binary upgrade", [] { IsBinaryUpgrade = true; }, "sales", InvalidOid, "alice", false,
		 "FATAL:  must be superuser to connect in binary upgrade mode"},
		{"reserved slots", [] { ReservedBackends = MaxConnections; }, "sales",
		 InvalidOid, "alice", false,
		 "FATAL:  remaining connection slots are reserved for non-replication superuser connections"},
		{"reserved slots: not for a superuser WAL sender",
		 [] { ReservedBackends = MaxConnections; am_walsender = true; },
		 nullptr, InvalidOid, "vqadmin", false,
		 "FATAL:  remaining connection slots are reserved for non-replication superuser connections"},
		{"WAL sender without the replication attribute", [] { am_walsender = true; }, nullptr,
		 InvalidOid, "alice", false, "FATAL:  must be superuser or replication role to start walsender"},
		{"missing database", nullptr, "nope", InvalidOid, "alice", false,
		 "FATAL:  database \"nope\" does not exist"},
		{"missing database by OID", [] { IsBackgroundWorker = true; }, nullptr, 99999, "alice", false,
		 "FATAL:  database 99999 does not exist"},
		{"renamed while starting",
		 [] {
			 /* Renamed while this process waited for the database lock: the second lookup misses. */
			 startup_stand_ins.on_database_lookup = [] {
				 static int lookups = 0;

				 if (++lookups == 2)
					 strlcpy(startup_stand_ins.databases[0].datname, "sales2", NAMEDATALEN);
			 };
		 },
		 "sales", InvalidOid, "alice", false,
		 "FATAL:  database \"sales\" does not exist\nDETAIL:  It seems to have just been dropped or renamed."},
		{"missing database directory", nullptr, "gone", InvalidOid, "alice", false,
		 "FATAL:  database \"gone\" does not exist\nDETAIL:  The database subdirectory \"base/16385\" is missing."},
		{"not accepting connections", [] { startup_stand_ins.databases[0].datallowconn = false; },
		 "sales", InvalidOid, "alice", false,
		 "FATAL:  database \"sales\" is not currently accepting connections"},
		{"database connection limit",
		 /* This process alone is one too many for a limit of 0. */
		 [] { startup_stand_ins.databases[0].datconnlimit = 0; },
		 "sales", InvalidOid, "alice", false, "FATAL:  too many connections for database \"sales\""},
		{"role connection limit",
		 [] { startup_stand_ins.roles[1].rolconnlimit = 0; }, "sales", InvalidOid, "alice", false,
		 "FATAL:  too many connections for role \"alice\""},
	};

	for (const StartCase &c : cases)
	{
		SCOPED_TRACE(c.desc);
		const std::string expected = c.succeeds ? "TRACE: " + std::string(c.expected) + "\n"
			: std::string(c.expected);

		if (c.succeeds)
			/* The trace is the last line; a single-user start's own WAL start reports before it. */
			EXPECT_EXIT(start(c), testing::ExitedWithCode(0), "(^|\n)" + literal(expected) + "$");
		else if (strncmp(c.expected, "LOG:", 4) == 0)
			EXPECT_EXIT(start(c), testing::ExitedWithCode(0), literal(expected));
		else
			EXPECT_EXIT(start(c), testing::ExitedWithCode(1), literal(expected));
	}
}

TEST_F(InitVortaqTest, VersionOfTheDatabaseDirectory)
{
	ScopedDeathTestStyle death_style("fast");
	write_file(dir_ + "/base/16384/VQ_VERSION", "9.2\n");
	const StartCase c = {"", nullptr, "sales", InvalidOid, "alice", false, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(1),
				literal("FATAL:  database files are incompatible with server"));
}

TEST(StartupOptions, SplitAtWhiteSpaceWithoutEmptyWords)
{
	char		text[] = "  -c   work_mem=64  -B\t8  ";
	char	   *argv[2 + (sizeof text) / 2];
	int			argc = 0;

	argv[argc++] = const_cast<char *>("vortaq");
	vq_split_opts(argv, &argc, text);
	ASSERT_EQ(argc, 5);
	EXPECT_STREQ(argv[1], "-c");
	EXPECT_STREQ(argv[2], "work_mem=64");
	EXPECT_STREQ(argv[3], "-B");
	EXPECT_STREQ(argv[4], "8");
}

TEST(StartupLimits, MaxBackendsCountsLauncherAndWorkers)
{
	const int	saved = MaxBackends;

	MaxBackends = 0;
	InitializeMaxBackends();
	EXPECT_EQ(MaxBackends, MaxConnections + autovacuum_max_workers + 1);
	MaxBackends = saved;
}

TEST_F(InitVortaqTest, TheProcessRecordNamesRoleAndDatabase)
{
	ScopedDeathTestStyle death_style("fast");
	const StartCase c = {"", [] {
		startup_stand_ins.trace = [](const char *name) {
			/* By the end of the start the record names the role and the database. */
			if (strcmp(name, "vqstat_bestart") == 0)
				fprintf(stderr, "record: role %u database %u\n", MyProc->roleId, MyProc->databaseId);
		};
	}, "sales", InvalidOid, "alice", true, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(0), literal("record: role 20 database 16384"));
}

TEST_F(InitVortaqTest, TheRelationCacheStartsInItsThreePhases)
{
	ScopedDeathTestStyle death_style("fast");
	const StartCase c = {"", [] {
		startup_stand_ins.trace = [](const char *name) {
			static bool after_stats = false;
			static bool phase2_seen = false;
			const int	entries = RelationIdCache != nullptr ? hash_get_num_entries(RelationIdCache) : -1;

			/* After phase 1 (no catalog read yet), after phase 2 (the shared catalogs), after phase 3. */
			if (strcmp(name, "InitPlanCache") == 0)
				fprintf(stderr, "phase 1: %d entries\n", entries);
			else if (strcmp(name, "vqstat_initialize") == 0)
				after_stats = true;
			/* The first stand-in after phase 2: authentication reads its files. */
			else if (strcmp(name, "load_hba") == 0 && after_stats && !phase2_seen)
			{
				phase2_seen = true;
				fprintf(stderr, "phase 2: %d entries, critical %d %d\n", entries, criticalRelcachesBuilt,
						criticalSharedRelcachesBuilt);
			}
			else if (strcmp(name, "initialize_acl") == 0)
			{
				int			nailed = 0;
				DynaHashScan scan;
				RelIdCacheEnt *hentry;

				hash_seq_init(&scan, RelationIdCache);
				while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
					nailed += hentry->reldesc->isNailed && hentry->reldesc->classRow->relowner != InvalidOid;
				fprintf(stderr, "phase 3: %d nailed with their rows, critical %d %d\n", nailed,
						criticalRelcachesBuilt, criticalSharedRelcachesBuilt);
			}
		};
	}, "sales", InvalidOid, "alice", true, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(0),
				literal("phase 1: 0 entries\nphase 2: 3 entries, critical 0 0\n"
						"phase 3: 19 nailed with their rows, critical 1 1\n"));
}
