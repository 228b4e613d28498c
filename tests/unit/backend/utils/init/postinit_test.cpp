/*
 * postinit_test.cpp
 *	  The start-up sequence of a server process against recording doubles:
 *	  the order of the steps for a client session, a single-user server, a
 *	  WAL sender and a background worker, and the checks that stop a start.
 *	  Each start runs in a child process (a FATAL ends it), which prints the
 *	  trace of the services it called.  The relation cache starts for real,
 *	  over a test cluster of database 16384 written into the catalogs with
 *	  its database and role rows; each case writes the cluster afresh, with
 *	  the row changes it needs.
 */
#include "guc_test_support.h"
#include "vq_test_acl.h"
#include "vq_test_catalog.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"
#include "../../access/transam/wal_buffer_support.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/dbcommands.h"
#include "utils/builtins.h"
#include "libwq/auth.h"
#include "libwq/libwq-be.h"
#include "libwq/wqcomm.h"
#include "miscadmin.h"
#include "port/vq_strings.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/init_pending_services.h"
#include "utils/timeout.h"
#include "vqmaster/bgworker.h"

#include <arpa/inet.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

/* The name the start helper reports to the trace once InitVortaq has returned. */
constexpr const char *kStartDone = "(start done)";
/* Called (when set) with kStartDone once the start has returned: the cases look at the started session there. */
std::function<void(const char *)> start_trace;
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

/* The roles and databases a test adds to the cluster (whose superuser is role 10, "vqsuper"). */
constexpr Oid kAlice = 20;
constexpr Oid kBob = 21;
constexpr Oid kRepl = 22;
constexpr Oid kGone = 16385;

/* The database "sales" again, with this access list. */
void
replace_database_acl(std::vector<VqTestAclItem> items)
{
	vq_test_catalog_remove_row(relation_oid::vq_database, kDb);
	vq_test_catalog_add_database(
		{.oid = kDb, .name = "sales", .acl = reinterpret_cast<const struct varlena *>(vq_test_acl(std::move(items)))});
}

void
add_standard_rows()
{
	vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
	vq_test_catalog_add_role({.oid = kBob, .name = "bob", .canlogin = false});
	vq_test_catalog_add_role({.oid = kRepl, .name = "repl", .replication = true});
	vq_test_catalog_add_database({.oid = kDb, .name = "sales"});
	/* A database whose directory does not exist. */
	vq_test_catalog_add_database({.oid = kGone, .name = "gone"});
}

/*
 * In a child: the cluster in the data directory dir (a copy of the run's
 * cluster with database kDb cloned from template1, made first when the
 * directory holds none yet) started, its rows changed in bootstrap mode by
 * write and flushed to disk, for the starts that follow, each with shared
 * memory of its own.
 */
void
write_in_bootstrap(const std::string &dir, const std::function<void()> &write)
{
	if (chdir(dir.c_str()) != 0)
		_exit(2);
	if (access(XLOG_CONTROL_FILE, F_OK) != 0 && !vq_test_fixture_copy_here(kDb))
		_exit(3);
	Mode = PROCESSING_BOOTSTRAP;
	create_private_segment(dir);
	vq_test_startup_wal();
	MyProcPid = getpid();
	InitProcess();
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb, false);
	vq_test_start_relation_cache(true);
	write();
	FlushDatabaseBuffers(kDb);
	FlushDatabaseBuffers(InvalidOid);
	/* The starts that follow build their relation caches from the rows: the writer's init files go. */
	(void) unlink("global/" RELCACHE_INIT_FILENAME);
	(void) unlink(("base/" + std::to_string(kDb) + "/" RELCACHE_INIT_FILENAME).c_str());
	/* Nothing was logged after the cluster's checkpoint: it is shut down cleanly there. */
	ControlFile->state = DB_SHUTDOWNED;
	UpdateControlFile();
	proc_exit(0);
}

/* The catalogs of database kDb with the standard rows. */
void
write_cluster(const std::string &dir)
{
	write_in_bootstrap(dir, [] { vq_test_catalog_in_bootstrap(add_standard_rows); });
}

/* The rows of the written cluster changed by change, as the writing would have left them. */
void
change_rows(const std::string &dir, const std::function<void()> &change)
{
	write_in_bootstrap(dir, [&] { vq_test_catalog_in_bootstrap(change); });
}

/*
 * Runs change while the start waits for the database lock, between its two
 * lookups of the row by name.  A single-user start, whose own WAL start
 * lets this process write the change itself, in its start-up transaction.
 */
void
change_at_second_lookup(std::function<void()> change)
{
	static std::function<void()> pending;

	pending = std::move(change);
	IsUnderVqmaster = false;
	MyProcPort = nullptr;
	vq_database_lookup_hook = [] {
		static int	lookups = 0;

		if (++lookups == 2)
			pending();
	};
}

/* The databases (OID, new name, in order) renamed between the two lookups. */
void
rename_at_second_lookup(std::vector<std::pair<Oid, const char *>> renames)
{
	change_at_second_lookup([renames] {
		for (const auto &rename : renames)
		{
			const char *name = rename.second;

			vq_test_catalog_update_database(rename.first, [name](FormData_vq_database &d) { namestrcpy(&d.datname, name); });
		}
	});
}

/* The start of one process; ends the child with status 0 and the trace on stderr. */
struct StartCase
{
	const char *desc;
	std::function<void()> setup;
	const char *dbname;
	Oid			dboid;
	const char *user;
	bool		succeeds;			/* and the trace is the last line of the output */
	const char *expected;		/* the trace, or a report (a FATAL one ends the start) */
	std::function<void()> rows = nullptr;	/* changes to the cluster's rows, written with it */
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
		/* Each case starts on a copy of the cluster as written. */
		pristine_ = dir_ + ".pristine";
		std::filesystem::copy(dir_, pristine_, std::filesystem::copy_options::recursive);
	}
	void TearDown() override
	{
		remove_scratch_dir(dir_);
		std::filesystem::remove_all(pristine_);
		GucTest::TearDown();
	}

	/* The cluster as written, its rows then changed by rows (when given). */
	void restore_cluster(const std::function<void()> &rows)
	{
		std::filesystem::remove_all(dir_);
		std::filesystem::copy(pristine_, dir_, std::filesystem::copy_options::recursive);
		if (rows)
		{
			ScopedDeathTestStyle death_style("fast");

			EXPECT_EXIT(change_rows(dir_, rows), testing::ExitedWithCode(0), "");
		}
	}

	/* The connection's client address, numeric, and its text as the log shows it. */
	static void set_peer(Port *port, const char *address)
	{
		auto	   *sin = reinterpret_cast<struct sockaddr_in *>(&port->peer_address.addr);

		memset(&port->peer_address, 0, sizeof(port->peer_address));
		sin->sin_family = AF_INET;
		ASSERT_EQ(inet_pton(AF_INET, address, &sin->sin_addr), 1);
		port->peer_address.salen = sizeof(struct sockaddr_in);
		port->peer_host_text = pstrdup(address);
	}

	/* In the child: the standard cluster, then the case's changes, then the start. */
	void start(const StartCase &c)
	{
		ASSERT_EQ(chdir(dir_.c_str()), 0);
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
		/* A client on this machine, unless the case says otherwise. */
		set_peer(port, "127.0.0.1");
		MyProcPort = port;
		/* The access files of a new cluster: clients on this machine are trusted. */
		write_file(dir_ + "/vq_hba.conf", "host all all 127.0.0.1/32 trust\nhost replication all 127.0.0.1/32 trust\n");
		write_file(dir_ + "/vq_ident.conf", "");
		static std::string hba_path = dir_ + "/vq_hba.conf";
		static std::string ident_path = dir_ + "/vq_ident.conf";
		HbaFileName = hba_path.data();
		IdentFileName = ident_path.data();

		static std::string trace;

		start_trace = [](const char *name) {
			if (strcmp(name, kStartDone) != 0)
				trace += std::string(name) + " ";
		};
		if (c.setup)
			c.setup();
		InitVortaq(c.dbname, c.dboid, c.user, nullptr);
		/* A landmark for the cases that look at the end of the start. */
		start_trace(kStartDone);
		/* The start-up packet's options are applied as the client's settings. */
		if (MyProcPort != nullptr && MyProcPort->option_string != nullptr)
			trace += std::string("work_mem=") + GetConfigOption("work_mem", false, false) +
				" geqo=" + GetConfigOption("geqo", false, false) + " ";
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
	std::string pristine_;
};

/* A client session without options. */
const char *const kPlainSessionTrace = "";

const char *const kSessionTrace = "work_mem=64 geqo=off ";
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
		 },
		 "sales", InvalidOid, "vqsuper", true,
		 "",
		 /* connects anyway */
		 [] { vq_test_catalog_update_database(kDb, [](FormData_vq_database &d) { d.datallowconn = false; }); }},
		{"background worker without a database", [] { IsBackgroundWorker = true; MyProcPort = nullptr; },
		 nullptr, InvalidOid, nullptr, true,
		 ""},
		{"WAL sender of a replication role", [] { am_walsender = true; }, nullptr, InvalidOid,
		 "repl", true,
		 ""},
		{"a client on another host: no access line", [] { set_peer(MyProcPort, "192.0.2.7"); }, "sales",
		 InvalidOid, "alice", false,
		 "FATAL:  no vq_hba.conf entry for host \"192.0.2.7\", user \"alice\", database \"sales\", SSL off"},
		{"log_connections", [] { Log_connections = true; }, "sales", InvalidOid, "alice", false,
		 "LOG:  connection authorized: user=alice database=sales"},
		{"unknown role", nullptr, "sales", InvalidOid, "carol", false,
		 "FATAL:  role \"carol\" does not exist"},
		{"role without login", nullptr, "sales", InvalidOid, "bob", false,
		 "FATAL:  role \"bob\" is not permitted to log in"},
		{"shutdown admits only superusers", [] { MyProcPort->admission_state = 5; }, "sales",
		 InvalidOid, "alice", false, "FATAL:  must be superuser to connect during database shutdown"},
		{"shutdown refuses WAL senders", [] { MyProcPort->admission_state = 5; am_walsender = true; },
		 nullptr, InvalidOid, "vqsuper", false,
		 "FATAL:  new replication connections are not allowed during database shutdown"},
		{"binary upgrade", [] { IsBinaryUpgrade = true; }, "sales", InvalidOid, "alice", false,
		 "FATAL:  must be superuser to connect in binary upgrade mode"},
		{"reserved slots", [] { ReservedBackends = MaxConnections; }, "sales",
		 InvalidOid, "alice", false,
		 "FATAL:  remaining connection slots are reserved for non-replication superuser connections"},
		{"reserved slots: not for a superuser WAL sender",
		 [] { ReservedBackends = MaxConnections; am_walsender = true; },
		 nullptr, InvalidOid, "vqsuper", false,
		 "FATAL:  remaining connection slots are reserved for non-replication superuser connections"},
		{"WAL sender without the replication attribute", [] { am_walsender = true; }, nullptr,
		 InvalidOid, "alice", false, "FATAL:  must be superuser or replication role to start walsender"},
		{"missing database", nullptr, "nope", InvalidOid, "alice", false,
		 "FATAL:  database \"nope\" does not exist"},
		{"missing database by OID", [] { IsBackgroundWorker = true; }, nullptr, 99999, "alice", false,
		 "FATAL:  database 99999 does not exist"},
		{"renamed while starting", [] { rename_at_second_lookup({{kDb, "sales2"}}); },
		 "sales", InvalidOid, "vqsuper", false,
		 "FATAL:  database \"sales\" does not exist\nDETAIL:  It seems to have just been dropped or renamed."},
		{"dropped while starting",
		 [] { change_at_second_lookup([] { vq_test_catalog_remove_row(relation_oid::vq_database, kDb); }); },
		 "sales", InvalidOid, "vqsuper", false,
		 "FATAL:  database \"sales\" does not exist\nDETAIL:  It seems to have just been dropped or renamed."},
		{"dropped while starting: another database takes the name",
		 [] { rename_at_second_lookup({{kDb, "sales_old"}, {kGone, "sales"}}); },
		 "sales", InvalidOid, "vqsuper", false,
		 "FATAL:  database \"sales\" does not exist\nDETAIL:  It seems to have just been dropped or renamed."},
		{"missing database directory", nullptr, "gone", InvalidOid, "alice", false,
		 "FATAL:  database \"gone\" does not exist\nDETAIL:  The database subdirectory \"base/16385\" is missing."},
		{"not accepting connections", nullptr, "sales", InvalidOid, "alice", false,
		 "FATAL:  database \"sales\" is not currently accepting connections",
		 [] { vq_test_catalog_update_database(kDb, [](FormData_vq_database &d) { d.datallowconn = false; }); }},
		{"without the CONNECT privilege", nullptr, "sales", InvalidOid, "alice", false,
		 "FATAL:  permission denied for database \"sales\"\nDETAIL:  User does not have CONNECT privilege.",
		 [] { replace_database_acl({{10, 10, ACL_CREATE | ACL_CREATE_TEMP | ACL_CONNECT}}); }},
		{"CONNECT granted to the role", nullptr, "sales", InvalidOid, "alice", true, kPlainSessionTrace,
		 [] { replace_database_acl({{10, 10, ACL_CONNECT}, {kAlice, 10, ACL_CONNECT}}); }},
		{"without the CONNECT privilege: a superuser connects", nullptr, "sales", InvalidOid, "vqsuper", true,
		 kPlainSessionTrace, [] { replace_database_acl({{10, 10, ACL_CREATE}}); }},
		{"database connection limit", nullptr, "sales", InvalidOid, "alice", false,
		 "FATAL:  too many connections for database \"sales\"",
		 /* This process alone is one too many for a limit of 0. */
		 [] { vq_test_catalog_update_database(kDb, [](FormData_vq_database &d) { d.datconnlimit = 0; }); }},
		{"database connection limit: not for a superuser", nullptr, "sales", InvalidOid, "vqsuper", true,
		 kPlainSessionTrace,
		 [] { vq_test_catalog_update_database(kDb, [](FormData_vq_database &d) { d.datconnlimit = 0; }); }},
		{"role connection limit", nullptr, "sales", InvalidOid, "alice", false,
		 "FATAL:  too many connections for role \"alice\"",
		 [] { vq_test_catalog_update_role(kAlice, [](FormData_vq_authid &r) { r.rolconnlimit = 0; }); }},
		{"database by OID", [] { IsBackgroundWorker = true; MyProcPort = nullptr; }, nullptr, kDb, "alice",
		 true,
		 kPlainSessionTrace},
		{"database by OID: the name it has now",
		 [] {
			 IsBackgroundWorker = true;
			 MyProcPort = nullptr;
			 start_trace = [](const char *name) {
				 if (strcmp(name, kStartDone) == 0)
				 {
					 /* The start has committed its transaction: the lookup needs one of its own. */
					 StartTransactionCommand();
					 fprintf(stderr, "database name %s\n", get_database_name(MyDatabaseId));
					 CommitTransactionCommand();
				 }
			 };
		 },
		 nullptr, kDb, "alice", false, "database name sales2\n",
		 [] { vq_test_catalog_update_database(kDb, [](FormData_vq_database &d) { namestrcpy(&d.datname, "sales2"); }); }},
		{"no roles at all: a single-user start warns",
		 [] { IsUnderVqmaster = false; MyProcPort = nullptr; }, "sales", InvalidOid, "vqsuper", false,
		 "WARNING:  no roles are defined in this database system\n"
		 "HINT:  You should immediately run CREATE USER \"vqsuper\" SUPERUSER;.",
		 [] {
			 for (Oid role : {Oid(role_oid::bootstrap_superuser), kAlice, kBob, kRepl})
				 vq_test_catalog_remove_row(relation_oid::vq_authid, role);
		 }},
	};

	for (const StartCase &c : cases)
	{
		SCOPED_TRACE(c.desc);
		restore_cluster(c.rows);
		const std::string expected = c.succeeds ? "TRACE: " + std::string(c.expected) + "\n"
			: std::string(c.expected);

		if (c.succeeds)
			/* The trace is the last line; a single-user start's own WAL start reports before it. */
			EXPECT_EXIT(start(c), testing::ExitedWithCode(0), "(^|\n)" + vq_test_regex_literal(expected) + "$");
		else if (strncmp(c.expected, "FATAL:", 6) == 0)
			EXPECT_EXIT(start(c), testing::ExitedWithCode(1), vq_test_regex_literal(expected));
		else
			EXPECT_EXIT(start(c), testing::ExitedWithCode(0), vq_test_regex_literal(expected));
	}
}

/*
 * Settings stored for the role in the database, the role, the database and
 * everyone: each applies, and of two that set one parameter the more
 * specific wins.  A single-user start applies none.
 */
TEST_F(InitVortaqTest, StoredSettingsApplyMostSpecificFirst)
{
	ScopedDeathTestStyle death_style("fast");
	const auto	rows = [] {
		const struct
		{
			Oid			db;
			Oid			role;
			std::vector<std::string> items;
		}			settings[] = {
			{kDb, kAlice, {"work_mem=1111"}},
			{InvalidOid, kAlice, {"work_mem=2222", "geqo=off"}},
			{kDb, InvalidOid, {"work_mem=3333", "geqo=on", "enable_seqscan=off"}},
			{InvalidOid, InvalidOid, {"work_mem=4444", "enable_seqscan=on", "enable_sort=off"}},
		};

		for (const auto &row : settings)
			vq_test_catalog_add_row(relation_oid::vq_db_role_setting, InvalidOid,
									{{"setdatabase", ObjectIdGetDatum(row.db)},
									 {"setrole", ObjectIdGetDatum(row.role)},
									 {"setconfig", vq_test_text_array(row.items)}});
	};
	const auto	show = [] {
		start_trace = [](const char *name) {
			if (strcmp(name, kStartDone) == 0)
				fprintf(stderr, "settings: work_mem=%s geqo=%s enable_seqscan=%s enable_sort=%s\n",
						GetConfigOption("work_mem", false, false), GetConfigOption("geqo", false, false),
						GetConfigOption("enable_seqscan", false, false), GetConfigOption("enable_sort", false, false));
		};
	};
	const StartCase cases[] = {
		{"client session", show, "sales", InvalidOid, "alice", false,
		 "settings: work_mem=1111 geqo=off enable_seqscan=off enable_sort=off\n", rows},
		{"single-user server",
		 [&] {
			 show();
			 IsUnderVqmaster = false;
			 MyProcPort = nullptr;
		 },
		 "sales", InvalidOid, "vqsuper", false, "settings: work_mem=1024 geqo=on enable_seqscan=on enable_sort=on\n",
		 rows},
	};

	for (const StartCase &c : cases)
	{
		SCOPED_TRACE(c.desc);
		restore_cluster(c.rows);
		EXPECT_EXIT(start(c), testing::ExitedWithCode(0), vq_test_regex_literal(c.expected));
	}
}

TEST_F(InitVortaqTest, VersionOfTheDatabaseDirectory)
{
	ScopedDeathTestStyle death_style("fast");
	write_file(dir_ + "/base/16384/VQ_VERSION", "9.2\n");
	const StartCase c = {"", nullptr, "sales", InvalidOid, "alice", false, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(1),
				vq_test_regex_literal("FATAL:  database files are incompatible with server"));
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
		start_trace = [](const char *name) {
			/* By the end of the start the record names the role and the database. */
			if (strcmp(name, kStartDone) == 0)
				fprintf(stderr, "record: role %u database %u\n", MyProc->roleId, MyProc->databaseId);
		};
	}, "sales", InvalidOid, "alice", true, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(0), vq_test_regex_literal("record: role 20 database 16384"));
}

TEST_F(InitVortaqTest, TheRelationCacheStartsInItsThreePhases)
{
	ScopedDeathTestStyle death_style("fast");
	const StartCase c = {"", [] {
		start_trace = [](const char *name) {
			/* The end of the start, long after phase 3. */
			if (strcmp(name, kStartDone) == 0)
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
		/* Authentication comes right after phase 2. */
		ClientAuthentication_hook = [](Port *, int) {
			fprintf(stderr, "phase 2: %d entries, critical %d %d\n", hash_get_num_entries(RelationIdCache),
					criticalRelcachesBuilt, criticalSharedRelcachesBuilt);
		};
	}, "sales", InvalidOid, "alice", true, ""};

	EXPECT_EXIT(start(c), testing::ExitedWithCode(0),
				vq_test_regex_literal("phase 2: 3 entries, critical 0 0\n"
						"phase 3: 19 nailed with their rows, critical 1 1\n"));
}
