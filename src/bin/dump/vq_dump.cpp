/*
 * vq_dump.cpp
 *	  vq_dump: writes one database of a running server as a plain SQL script
 *	  or as an archive that vq_restore reads.
 *
 * The program reads its options, checks them against each other, opens
 * the output archive, connects, and puts the session into a fixed state:
 * ISO dates, extra float digits, no time-outs, and one read-only
 * transaction whose snapshot every catalog query and every table's data
 * is read in (parallel workers import the same snapshot).  Then it reads
 * the catalogs, orders the items so that each comes after what it needs,
 * writes one or more table-of-contents entries per item and closes the
 * archive; a plain dump is written out as a script at that point.
 *
 * The transaction is never committed: it ends when the connection closes
 * at exit, so nothing of the dump's session reaches the database.
 */
#include "c.h"

#include <libintl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "dump_emit.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"

/* --disable-dollar-quoting, read by the function writer. */
extern bool disableDollarQuoting;

namespace
{

/* The long options without a short form that only switch something on. */
int			binary_upgrade = 0;
int			disable_dollar_quoting = 0;
int			disable_triggers = 0;
int			column_inserts = 0;
int			dump_inserts = 0;
int			outputNoTablespaces = 0;
int			serializable_deferrable = 0;
int			use_setsessauth = 0;
int			no_security_labels = 0;
int			no_synchronized_snapshots = 0;
int			no_unlogged_table_data = 0;

/* Everything the command line sets besides the flags above and dumpSettings. */
struct ProgramOptions
{
	const char *fileName = nullptr;
	const char *format = "p";
	const char *database = nullptr;
	const char *host = nullptr;
	const char *port = nullptr;
	const char *user = nullptr;
	const char *encoding = nullptr;
	const char *role = nullptr;
	const char *superuser = nullptr;
	int			compression = -1;
	int			workers = 1;
	int			promptPassword = 0;
	int			sections = 255;
	bool		clean = false;
	bool		createDatabase = false;
	bool		withOids = false;
	bool		noOwner = false;
	bool		largeObjects = false;
	/* The patterns live as long as the program: the selection reads their OID lists to the end. */
	StringList	schemaPatterns = {};
	StringList	schemaExcludePatterns = {};
	StringList	tablePatterns = {};
	StringList	tableExcludePatterns = {};
	StringList	tableDataExcludePatterns = {};
};

ProgramOptions options;

/*
 * The role the session assumes, remembered at its first SET ROLE so that
 * every later session of the dump (a worker's) assumes the same one.
 */
char	   *sessionRole = nullptr;

const vq_option kLongOptions[] = {
	{"data-only", 0, nullptr, 'a'},
	{"blobs", 0, nullptr, 'b'},
	{"clean", 0, nullptr, 'c'},
	{"create", 0, nullptr, 'C'},
	{"dbname", 1, nullptr, 'd'},
	{"file", 1, nullptr, 'f'},
	{"format", 1, nullptr, 'F'},
	{"host", 1, nullptr, 'h'},
	{"ignore-version", 0, nullptr, 'i'},
	{"jobs", 1, nullptr, 'j'},
	{"no-reconnect", 0, nullptr, 'R'},
	{"oids", 0, nullptr, 'o'},
	{"no-owner", 0, nullptr, 'O'},
	{"port", 1, nullptr, 'p'},
	{"schema", 1, nullptr, 'n'},
	{"exclude-schema", 1, nullptr, 'N'},
	{"schema-only", 0, nullptr, 's'},
	{"superuser", 1, nullptr, 'S'},
	{"table", 1, nullptr, 't'},
	{"exclude-table", 1, nullptr, 'T'},
	{"no-password", 0, nullptr, 'w'},
	{"password", 0, nullptr, 'W'},
	{"username", 1, nullptr, 'U'},
	{"verbose", 0, nullptr, 'v'},
	{"no-privileges", 0, nullptr, 'x'},
	{"no-acl", 0, nullptr, 'x'},
	{"compress", 1, nullptr, 'Z'},
	{"encoding", 1, nullptr, 'E'},
	{"help", 0, nullptr, '?'},
	{"version", 0, nullptr, 'V'},
	{"attribute-inserts", 0, &column_inserts, 1},
	{"binary-upgrade", 0, &binary_upgrade, 1},
	{"column-inserts", 0, &column_inserts, 1},
	{"disable-dollar-quoting", 0, &disable_dollar_quoting, 1},
	{"disable-triggers", 0, &disable_triggers, 1},
	{"exclude-table-data", 1, nullptr, 4},
	{"inserts", 0, &dump_inserts, 1},
	{"lock-wait-timeout", 1, nullptr, 2},
	{"no-tablespaces", 0, &outputNoTablespaces, 1},
	{"quote-all-identifiers", 0, &quote_all_identifiers, 1},
	{"role", 1, nullptr, 3},
	{"section", 1, nullptr, 5},
	{"serializable-deferrable", 0, &serializable_deferrable, 1},
	{"use-set-session-authorization", 0, &use_setsessauth, 1},
	{"no-security-labels", 0, &no_security_labels, 1},
	{"no-synchronized-snapshots", 0, &no_synchronized_snapshots, 1},
	{"no-unlogged-table-data", 0, &no_unlogged_table_data, 1},
	{nullptr, 0, nullptr, 0},
};


void
parseOptions(int argc, char **argv, const char *progname)
{
	int			c;

	while ((c = vq_getopt_long(argc, argv, "abcCd:E:f:F:h:ij:n:N:oOp:RsS:t:T:U:vwWxZ:", kLongOptions,
							   nullptr)) != -1)
	{
		switch (c)
		{
			case 'a':
				dumpSettings.dataOnly = true;
				break;
			case 'b':
				options.largeObjects = true;
				break;
			case 'c':
				options.clean = true;
				break;
			case 'C':
				options.createDatabase = true;
				break;
			case 'd':
				options.database = vq_optarg;
				break;
			case 'E':
				options.encoding = vq_optarg;
				break;
			case 'f':
				options.fileName = vq_optarg;
				break;
			case 'F':
				options.format = vq_optarg;
				break;
			case 'h':
				options.host = vq_optarg;
				break;
			case 'i':
			case 'R':
				/* accepted for compatibility with older command lines, and ignored */
				break;
			case 'j':
				options.workers = atoi(vq_optarg);
				break;
			case 'n':
				string_list_append(&options.schemaPatterns, vq_optarg);
				dumpSettings.includeEverything = false;
				break;
			case 'N':
				string_list_append(&options.schemaExcludePatterns, vq_optarg);
				break;
			case 'o':
				options.withOids = true;
				break;
			case 'O':
				options.noOwner = true;
				break;
			case 'p':
				options.port = vq_optarg;
				break;
			case 's':
				dumpSettings.schemaOnly = true;
				break;
			case 'S':
				options.superuser = vq_optarg;
				break;
			case 't':
				string_list_append(&options.tablePatterns, vq_optarg);
				dumpSettings.includeEverything = false;
				break;
			case 'T':
				string_list_append(&options.tableExcludePatterns, vq_optarg);
				break;
			case 'U':
				options.user = vq_optarg;
				break;
			case 'v':
				dumpSettings.verbose = true;
				break;
			case 'w':
				options.promptPassword = 1;
				break;
			case 'W':
				options.promptPassword = 2;
				break;
			case 'x':
				dumpSettings.noPrivileges = true;
				break;
			case 'Z':
				options.compression = atoi(vq_optarg);
				if (options.compression < 0 || options.compression > 9)
					reportToolFailure(nullptr, "compression level must be in range 0..9\n");
				break;
			case 0:
				/* a long option that sets its flag */
				break;
			case 2:
				dumpSettings.lockWaitTimeout = vq_optarg;
				break;
			case 3:
				options.role = vq_optarg;
				break;
			case 4:
				string_list_append(&options.tableDataExcludePatterns, vq_optarg);
				break;
			case 5:
				chooseDumpSection(vq_optarg, &options.sections);
				break;
			default:
				/* also --help and --version anywhere but first */
				tryHelp(progname);
		}
	}
}

/* The statements every session of the dump starts with, and its transaction. */
void
prepareDumpSession(ArchiveState *archive, const char *encoding, const char *role)
{
	WQconn	   *conn = archiveConnection(archive);
	int			version = archive->serverVersion;

	if (encoding != nullptr && WQsetClientEncoding(conn, encoding) < 0)
		reportToolFailure(nullptr, "invalid client encoding \"%s\" specified\n", encoding);
	const char *strings = WQparameterStatus(conn, "standard_conforming_strings");

	archive->encoding = WQclientEncoding(conn);
	archive->standardStrings = strings != nullptr && strcmp(strings, "on") == 0;

	if (role == nullptr)
		role = sessionRole;
	if (role != nullptr && version >= 80100)
	{
		WQbuffer	query = WQbufferCreate();

		WQbufferAppend(query, "SET ROLE %s", formatIdentifier(role));
		executeStatement(archive, query->data);
		WQbufferDestroy(query);
		if (sessionRole == nullptr)
			sessionRole = tool_strdup(role);
	}

	executeStatement(archive, "SET DATESTYLE = ISO");
	if (version >= 80400)
		executeStatement(archive, "SET INTERVALSTYLE = VORTAQ");
	if (version >= 90000)
		executeStatement(archive, "SET extra_float_digits TO 3");
	else if (version >= 70400)
		executeStatement(archive, "SET extra_float_digits TO 2");
	if (version >= 80300)
		executeStatement(archive, "SET synchronize_seqscans TO off");
	if (version >= 70300)
		executeStatement(archive, "SET statement_timeout = 0");
	if (version >= 90300)
		executeStatement(archive, "SET lock_timeout = 0");
	if (quote_all_identifiers && version >= 90100)
		executeStatement(archive, "SET quote_all_identifiers = true");

	executeStatement(archive, "BEGIN");
	if (version >= 90100)
	{
		if (serializable_deferrable && archive->syncSnapshotId == nullptr)
			executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY, DEFERRABLE");
		else
			executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
	}
	else if (version >= 70400)
		executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY");
	else
		executeStatement(archive, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");

	/* Several workers read one snapshot: the leader exports it, each worker imports it. */
	if (archive->workerCount > 1 && version >= 90200 && !no_synchronized_snapshots)
	{
		if (archive->syncSnapshotId != nullptr)
		{
			WQbuffer	query = WQbufferCreate();

			WQbufferAppendStr(query, "SET TRANSACTION SNAPSHOT ");
			appendLiteralForConnection(query, archive->syncSnapshotId, conn);
			executeStatement(archive, query->data);
			WQbufferDestroy(query);
		}
		else
			archive->syncSnapshotId = exportSnapshot(archive);
	}
}

/* What every parallel worker runs on its own connection. */
void
prepareWorkerSession(ArchiveState *archive)
{
	prepareDumpSession(archive, nullptr, nullptr);
}

/* The first OID of user objects on servers before 7.3, which keep no schemas. */
Oid
lastBuiltinOid(ArchiveState *archive)
{
	WQresult   *res;

	if (archive->serverVersion >= 70100)
	{
		WQconn	   *conn = archiveConnection(archive);
		WQbuffer	query = WQbufferCreate();

		WQbufferAppendStr(query, "SELECT datlastsysoid from vq_database where datname = ");
		appendLiteralForConnection(query, WQdb(conn), conn);
		res = querySingleRow(archive, query->data);
		WQbufferDestroy(query);
	}
	else
		res = querySingleRow(archive, "SELECT oid FROM vq_class WHERE relname = 'vq_indexes'");
	Oid			oid = static_cast<Oid>(strtoul(WQgetvalue(res, 0, 0), nullptr, 10));

	WQclear(res);
	return oid;
}

/* The schema and table patterns as OID lists of the selection. */
void
expandPatterns(ArchiveState *archive)
{
	expandSchemaPatterns(archive, &options.schemaPatterns, &dumpSettings.schemaInclude);
	if (options.schemaPatterns.head != nullptr && dumpSettings.schemaInclude.head == nullptr)
		reportToolFailure(nullptr, "No matching schemas were found\n");
	expandSchemaPatterns(archive, &options.schemaExcludePatterns, &dumpSettings.schemaExclude);
	expandTablePatterns(archive, &options.tablePatterns, &dumpSettings.tableInclude);
	if (options.tablePatterns.head != nullptr && dumpSettings.tableInclude.head == nullptr)
		reportToolFailure(nullptr, "No matching tables were found\n");
	expandTablePatterns(archive, &options.tableExcludePatterns, &dumpSettings.tableExclude);
	expandTablePatterns(archive, &options.tableDataExcludePatterns, &dumpSettings.tableDataExclude);
}

/*
 * An archive other than a script records, for each entry that has none yet,
 * the entries it depends on that the archive holds: a dependency on an
 * item that is not written stands for that item's own dependencies.
 */
void
resolveTocDependencies(ArchiveState *archive)
{
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (te->wantedParts == 0 || te->dependencyCount > 0)
			continue;
		DumpItem   *item = dumpItemById(te->dumpId);

		if (item == nullptr || item->dependencyCount == 0)
			continue;
		int			capacity = 64;
		int			count = 0;
		DumpObjectId *ids = static_cast<DumpObjectId *>(tool_malloc(capacity * sizeof(DumpObjectId)));

		collectArchivedDependencies(archive, item, &ids, &count, &capacity);
		if (count == 0)
		{
			tool_free(ids);
			continue;
		}
		te->dependencies = static_cast<DumpObjectId *>(tool_realloc(ids, count * sizeof(DumpObjectId)));
		te->dependencyCount = count;
	}
}

/* Reads, orders and writes every item of the database into the archive. */
void
dumpDatabase(ArchiveState *archive)
{
	int			tableCount;
	TableItem  *tables = readDumpCatalog(archive, &tableCount);

	if (archive->serverVersion < 80400)
		guessInheritedChecks(tables, tableCount);
	if (!dumpSettings.schemaOnly)
	{
		makeTableDataItems(tables, tableCount, options.withOids);
		linkMaterializedViewRefreshes(archive);
		if (dumpSettings.dataOnly)
			linkDataOfReferencedTables();
	}
	if (options.largeObjects)
		readLargeObjects(archive);

	readDependencies(archive);

	DumpItem   *preData;
	DumpItem   *postData;
	DumpItem  **items;
	int			count;

	createBoundaryItems(&preData, &postData);
	collectDumpItems(&items, &count);
	linkItemsToBoundaries(items, count, preData, postData);

	if (archive->serverVersion >= 70300)
		sortByKindAndName(items, count);
	else
		sortByKindAndOid(items, count);
	if (archive->format == archDirectory && archive->workerCount > 1)
		sortDataAndIndexesBySize(items, count);
	sortDumpItems(items, count, preData->dumpId, postData->dumpId);

	emitEncodingEntry(archive);
	emitStandardStringsEntry(archive);
	if (dumpSettings.includeEverything && !dumpSettings.dataOnly)
		emitDatabase(archive);
	for (int i = 0; i < count; i++)
		emitDumpItem(archive, items[i]);
	free(items);
}

}							/* namespace */

int
main(int argc, char **argv)
{
	const char *progname = startArchiveProgram(argc, argv, "vq_dump", printDumpUsage);

	if (strcmp(progname, "vq_backup") == 0)
		options.format = "c";

	parseOptions(argc, argv, progname);
	if (vq_optind < argc && options.database == nullptr)
		options.database = argv[vq_optind++];
	if (vq_optind < argc)
	{
		vq_fprintf(stderr, gettext("%s: too many command-line arguments (first is \"%s\")\n"), progname,
				   argv[vq_optind]);
		tryHelp(progname);
	}

	dumpSettings.binaryUpgrade = binary_upgrade != 0;
	disableDollarQuoting = disable_dollar_quoting != 0;
	dumpSettings.columnInserts = column_inserts != 0;
	dumpSettings.inserts = dump_inserts != 0 || column_inserts != 0;
	dumpSettings.noSecurityLabels = no_security_labels != 0;
	dumpSettings.noUnloggedTableData = no_unlogged_table_data != 0;

	if (dumpSettings.dataOnly && dumpSettings.schemaOnly)
		reportToolFailure(nullptr, "options -s/--schema-only and -a/--data-only cannot be used together\n");
	if (dumpSettings.dataOnly && options.clean)
		reportToolFailure(nullptr, "options -c/--clean and -a/--data-only cannot be used together\n");
	if (dumpSettings.inserts && options.withOids)
	{
		reportToolMessage(nullptr, "options --inserts/--column-inserts and -o/--oids cannot be used together\n");
		reportToolMessage(nullptr, "(The INSERT command cannot set OIDs.)\n");
		exit_nicely(1);
	}

	ArchiveAccessMode mode;
	ArchiveKind format = parseOutputFormat(options.format, &mode);

	if (options.compression == -1 && format != archCustom && format != archDirectory)
		options.compression = 0;

	if (options.workers <= 0 || options.workers > kMaxJobs)
		reportToolFailure(nullptr, "%s: invalid number of parallel jobs\n", progname);
	if (options.workers > 1 && format != archDirectory)
		reportToolFailure(nullptr, "parallel backup only supported by the directory format\n");

	/* The archive lives until the program ends: the exit callbacks close its connection. */
	static ArchiveState *archive;

	archive = createArchive(options.fileName, format, options.compression, mode, prepareWorkerSession);
	if (archive == nullptr)
		reportToolFailure(nullptr, "could not open output file \"%s\" for writing\n",
						  options.fileName != nullptr ? options.fileName : "");
	closeArchiveAtExit(archive);

	archive->verbose = dumpSettings.verbose;
	archive->minServerVersion = 70000;
	archive->maxServerVersion = 90399;
	archive->workerCount = options.workers;
	connectArchiveDatabase(archive, options.database, options.host, options.port, options.user,
						   options.promptPassword);
	prepareDumpSession(archive, options.encoding, options.role);
	checkGrantRolesWith(archive);

	int			version = archive->serverVersion;

	if (version < 90100)
		dumpSettings.noSecurityLabels = true;
	if (version >= 90000)
	{
		WQresult   *res = querySingleRow(archive, "SELECT vq_catalog.vq_is_in_recovery()");

		/* a standby cannot have written the data of its unlogged tables */
		if (strcmp(WQgetvalue(res, 0, 0), "t") == 0)
			dumpSettings.noUnloggedTableData = true;
		WQclear(res);
	}
	chooseOwnerNameSubquery(version);
	if (options.workers > 1 && version < 90200 && !no_synchronized_snapshots)
		reportToolFailure(nullptr,
						  "Synchronized snapshots are not supported by this server version.\n"
						  "Run with --no-synchronized-snapshots instead if you do not need\n"
						  "synchronized snapshots.\n");
	if (version < 70300)
	{
		dumpSettings.lastBuiltinOid = lastBuiltinOid(archive);
		if (dumpSettings.verbose)
			reportToolMessage(nullptr, "last built-in OID is %u\n", dumpSettings.lastBuiltinOid);
	}

	expandPatterns(archive);
	dumpSettings.dataSection = (options.sections & 2) != 0;
	if (dumpSettings.includeEverything && !dumpSettings.schemaOnly)
		options.largeObjects = true;

	dumpDatabase(archive);

	static RestoreSettings *settings;

	settings = makeRestoreOptions();
	settings->fileName = options.fileName != nullptr ? tool_strdup(options.fileName) : nullptr;
	settings->clean = options.clean;
	settings->dataOnly = dumpSettings.dataOnly;
	settings->schemaOnly = dumpSettings.schemaOnly;
	settings->sections = options.sections;
	settings->skipPrivileges = dumpSettings.noPrivileges;
	settings->superuser = options.superuser != nullptr ? tool_strdup(options.superuser) : nullptr;
	settings->createDatabase = options.createDatabase;
	settings->noOwner = options.noOwner;
	settings->noTablespaces = outputNoTablespaces;
	settings->disableTriggers = disable_triggers;
	settings->useSetSessionAuthorization = use_setsessauth;
	settings->compression = options.compression == -1 ? 0 : options.compression;
	settings->suppressDumpWarnings = true;
	applyRestoreOptions(archive, settings);

	if (format == archNull)
		restoreArchiveItems(archive);
	else
		resolveTocDependencies(archive);

	finishArchive(archive);
	exit_nicely(0);
}
