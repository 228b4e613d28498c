/*
 * vq_restore.cpp
 *	  vq_restore: restores, or lists, an archive written by vq_dump.  The
 *	  program turns its options into the archive library's restore
 *	  settings, opens the archive, optionally reorders it from a use list,
 *	  and then lists it or restores it into a database (-d) or a script.
 *	  Everything else belongs to the library.
 */
#include "c.h"

#include <libintl.h>
#include <stdlib.h>
#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"

namespace
{

int			disable_triggers = 0;
int			no_data_for_failed_tables = 0;
int			outputNoTablespaces = 0;
int			use_setsessauth = 0;
int			no_security_labels = 0;

/* One line of the usage text: the option and its help, which may run over lines. */
struct UsageLine
{
	const char *option;
	const char *help;			/* lines separated by '\n' */
};

const UsageLine kGeneralOptions[] = {
	{"-d, --dbname=NAME", "connect to database name"},
	{"-f, --file=FILENAME", "output file name"},
	{"-F, --format=c|d|t", "backup file format (should be automatic)"},
	{"-l, --list", "print summarized TOC of the archive"},
	{"-v, --verbose", "verbose mode"},
	{"-V, --version", "output version information, then exit"},
	{"-?, --help", "show this help, then exit"},
};

const UsageLine kRestoreOptions[] = {
	{"-a, --data-only", "restore only the data, no schema"},
	{"-c, --clean", "clean (drop) database objects before recreating"},
	{"-C, --create", "create the target database"},
	{"-e, --exit-on-error", "exit on error, default is to continue"},
	{"-I, --index=NAME", "restore named index"},
	{"-j, --jobs=NUM", "use this many parallel jobs to restore"},
	{"-L, --use-list=FILENAME", "use table of contents from this file for\nselecting/ordering output"},
	{"-n, --schema=NAME", "restore only objects in this schema"},
	{"-O, --no-owner", "skip restoration of object ownership"},
	{"-P, --function=NAME(args)", "restore named function"},
	{"-s, --schema-only", "restore only the schema, no data"},
	{"-S, --superuser=NAME", "superuser user name to use for disabling triggers"},
	{"-t, --table=NAME", "restore named table(s)"},
	{"-T, --trigger=NAME", "restore named trigger"},
	{"-x, --no-privileges", "skip restoration of access privileges (grant/revoke)"},
	{"-1, --single-transaction", "restore as a single transaction"},
	{"--disable-triggers", "disable triggers during data-only restore"},
	{"--no-data-for-failed-tables", "do not restore data of tables that could not be\ncreated"},
	{"--no-security-labels", "do not restore security labels"},
	{"--no-tablespaces", "do not restore tablespace assignments"},
	{"--section=SECTION", "restore named section (pre-data, data, or post-data)"},
	{"--use-set-session-authorization",
	"use SET SESSION AUTHORIZATION commands instead of\nALTER OWNER commands to set ownership"},
};

const UsageLine kConnectionOptions[] = {
	{"-h, --host=HOSTNAME", "database server host or socket directory"},
	{"-p, --port=PORT", "database server port number"},
	{"-U, --username=NAME", "connect as specified database user"},
	{"-w, --no-password", "never prompt for password"},
	{"-W, --password", "force password prompt (should happen automatically)"},
	{"--role=ROLENAME", "do SET ROLE before restore"},
};

/* Continuation lines begin at this column in every group. */
constexpr int kContinuationColumn = 31;

template <size_t N>
void
printUsageGroup(const char *heading, const UsageLine (&lines)[N], int column)
{
	vq_printf("%s", gettext(heading));
	for (const UsageLine &line : lines)
	{
		int			width = 2 + static_cast<int>(strlen(line.option));
		const char *help = gettext(line.help);
		const char *newline = strchr(help, '\n');

		if (width >= column)
			vq_printf("  %s\n%*s", line.option, kContinuationColumn, "");
		else
			vq_printf("  %s%*s", line.option, column - width, "");
		while (newline != nullptr)
		{
			vq_printf("%.*s\n%*s", static_cast<int>(newline - help), help, kContinuationColumn, "");
			help = newline + 1;
			newline = strchr(help, '\n');
		}
		vq_printf("%s\n", help);
	}
}

void
usage(const char *progname)
{
	vq_printf(gettext("%s restores a Vortaq database from an archive created by vq_dump.\n\n"), progname);
	vq_printf(gettext("Usage:\n"));
	vq_printf(gettext("  %s [OPTION]... [FILE]\n"), progname);
	printUsageGroup("\nGeneral options:\n", kGeneralOptions, 27);
	printUsageGroup("\nOptions controlling the restore:\n", kRestoreOptions, 31);
	printUsageGroup("\nConnection options:\n", kConnectionOptions, 27);
	vq_printf(gettext("\nIf no input file name is supplied, then standard input is used.\n\n"));
	vq_printf(gettext("Report bugs to <%s>.\n"), VQ_BUGREPORT);
}

const vq_option kLongOptions[] = {
	{"clean", 0, nullptr, 'c'},
	{"create", 0, nullptr, 'C'},
	{"data-only", 0, nullptr, 'a'},
	{"dbname", 1, nullptr, 'd'},
	{"exit-on-error", 0, nullptr, 'e'},
	{"file", 1, nullptr, 'f'},
	{"format", 1, nullptr, 'F'},
	{"function", 1, nullptr, 'P'},
	{"host", 1, nullptr, 'h'},
	{"ignore-version", 0, nullptr, 'i'},
	{"index", 1, nullptr, 'I'},
	{"jobs", 1, nullptr, 'j'},
	{"list", 0, nullptr, 'l'},
	{"no-privileges", 0, nullptr, 'x'},
	{"no-acl", 0, nullptr, 'x'},
	{"no-owner", 0, nullptr, 'O'},
	{"no-reconnect", 0, nullptr, 'R'},
	{"port", 1, nullptr, 'p'},
	{"no-password", 0, nullptr, 'w'},
	{"password", 0, nullptr, 'W'},
	{"schema", 1, nullptr, 'n'},
	{"schema-only", 0, nullptr, 's'},
	{"superuser", 1, nullptr, 'S'},
	{"table", 1, nullptr, 't'},
	{"trigger", 1, nullptr, 'T'},
	{"use-list", 1, nullptr, 'L'},
	{"username", 1, nullptr, 'U'},
	{"verbose", 0, nullptr, 'v'},
	{"single-transaction", 0, nullptr, '1'},
	{"disable-triggers", 0, &disable_triggers, 1},
	{"no-data-for-failed-tables", 0, &no_data_for_failed_tables, 1},
	{"no-tablespaces", 0, &outputNoTablespaces, 1},
	{"role", 1, nullptr, 2},
	{"section", 1, nullptr, 3},
	{"use-set-session-authorization", 0, &use_setsessauth, 1},
	{"no-security-labels", 0, &no_security_labels, 1},
	{nullptr, 0, nullptr, 0},
};

/* The text of an option, kept only when not empty. */
void
keepWhenNotEmpty(char **field, const char *value)
{
	if (value[0] != '\0')
	{
		tool_free(*field);
		*field = tool_strdup(value);
	}
}

/* An option given again replaces its earlier value. */
static void
set_option_text(char **slot, const char *value)
{
	tool_free(*slot);
	*slot = tool_strdup(value);
}

/* Parses the options into the settings; returns the job count. */
int
parseOptions(int argc, char **argv, RestoreSettings *opts, const char *progname)
{
	int			numWorkers = 1;
	int			c;

	while ((c = vq_getopt_long(argc, argv, "acCd:ef:F:h:iI:j:lL:n:Op:P:RsS:t:T:U:vwWx1", kLongOptions,
							   nullptr)) != -1)
	{
		switch (c)
		{
			case 'a':
				opts->dataOnly = 1;
				break;
			case 'c':
				opts->clean = 1;
				break;
			case 'C':
				opts->createDatabase = 1;
				break;
			case 'd':
				set_option_text(&opts->databaseName, vq_optarg);
				break;
			case 'e':
				opts->exitOnError = 1;
				break;
			case 'f':
				set_option_text(&opts->fileName, vq_optarg);
				break;
			case 'F':
				keepWhenNotEmpty(&opts->formatName, vq_optarg);
				break;
			case 'h':
				keepWhenNotEmpty(&opts->host, vq_optarg);
				break;
			case 'j':
				numWorkers = atoi(vq_optarg);
				break;
			case 'l':
				opts->listOnly = 1;
				break;
			case 'n':
				set_option_text(&opts->schemaName, vq_optarg);
				break;
			case 'O':
				opts->noOwner = 1;
				break;
			case 'p':
				keepWhenNotEmpty(&opts->port, vq_optarg);
				break;
			case 'P':
				opts->selectTypes = 1;
				opts->selectFunction = 1;
				set_option_text(&opts->functionName, vq_optarg);
				break;
			case 'I':
				opts->selectTypes = 1;
				opts->selectIndex = 1;
				set_option_text(&opts->indexName, vq_optarg);
				break;
			case 'T':
				opts->selectTypes = 1;
				opts->selectTrigger = 1;
				set_option_text(&opts->triggerName, vq_optarg);
				break;
			case 's':
				opts->schemaOnly = 1;
				break;
			case 'S':
				keepWhenNotEmpty(&opts->superuser, vq_optarg);
				break;
			case 't':
				opts->selectTypes = 1;
				opts->selectTable = 1;
				string_list_append(&opts->tableNames, vq_optarg);
				break;
			case 'U':
				set_option_text(&opts->userName, vq_optarg);
				break;
			case 'v':
				opts->verbose = 1;
				break;
			case 'w':
				opts->promptPassword = 1;
				break;
			case 'W':
				opts->promptPassword = 2;
				break;
			case 'x':
				opts->skipPrivileges = 1;
				break;
			case '1':
				opts->singleTransaction = true;
				opts->exitOnError = 1;
				break;
			case 'L':
				set_option_text(&opts->useListFile, vq_optarg);
				break;
			case 2:
				set_option_text(&opts->role, vq_optarg);
				break;
			case 3:
				chooseDumpSection(vq_optarg, &opts->sections);
				break;
			case 0:
			case 'R':
			case 'i':
				break;
			default:
				tryHelp(progname);
		}
	}
	return numWorkers;
}

ArchiveKind
formatOfName(const char *name)
{
	switch (name[0])
	{
		case 'c':
		case 'C':
			return archCustom;
		case 'd':
		case 'D':
			return archDirectory;
		case 't':
		case 'T':
			return archTar;
		default:
			reportToolMessage(nullptr, "unrecognized archive format \"%s\"; please specify \"c\", \"d\", or \"t\"\n",
							  name);
			exit_nicely(1);
	}
}

}							/* namespace */

int
main(int argc, char **argv)
{
	const char *progname = startArchiveProgram(argc, argv, "vq_restore", usage);
	RestoreSettings *opts = makeRestoreOptions();

	int			numWorkers = parseOptions(argc, argv, opts, progname);
	const char *inputFile = nullptr;

	if (vq_optind < argc)
		inputFile = argv[vq_optind++];
	if (vq_optind < argc)
	{
		vq_fprintf(stderr, gettext("%s: too many command-line arguments (first is \"%s\")\n"), progname,
				   argv[vq_optind]);
		tryHelp(progname);
	}
	if (opts->databaseName != nullptr)
	{
		if (opts->fileName != nullptr)
		{
			vq_fprintf(stderr, gettext("%s: options -d/--dbname and -f/--file cannot be used together\n"),
					   progname);
			tryHelp(progname);
		}
		opts->useDatabase = 1;
	}
	if (opts->singleTransaction && numWorkers > 1)
	{
		vq_fprintf(stderr, gettext("%s: cannot specify both --single-transaction and multiple jobs\n"), progname);
		exit_nicely(1);
	}

	opts->disableTriggers = disable_triggers;
	opts->noDataForFailedTables = no_data_for_failed_tables;
	opts->noTablespaces = outputNoTablespaces;
	opts->useSetSessionAuthorization = use_setsessauth;
	opts->noSecurityLabels = no_security_labels;

	if (opts->formatName != nullptr)
		opts->format = formatOfName(opts->formatName);

	ArchiveState *archive = openArchiveForReading(inputFile, static_cast<ArchiveKind>(opts->format));

	closeArchiveAtExit(archive);
	archive->verbose = opts->verbose;
	archive->exitOnError = opts->exitOnError != 0;

	if (opts->useListFile != nullptr)
		orderTocByListFile(archive, opts);
	if (numWorkers > kMaxJobs)
	{
		vq_fprintf(stderr, gettext("%s: maximum number of parallel jobs is %d\n"), progname, kMaxJobs);
		exit_nicely(1);
	}
	archive->workerCount = numWorkers;

	if (opts->listOnly)
		listArchiveContents(archive, opts);
	else
	{
		applyRestoreOptions(archive, opts);
		restoreArchiveItems(archive);
	}

	if (archive->errorCount != 0)
		vq_fprintf(stderr, gettext("WARNING: errors ignored on restore: %d\n"), archive->errorCount);
	finishArchive(archive);
	exit_nicely(archive->errorCount != 0 ? 1 : 0);
}
