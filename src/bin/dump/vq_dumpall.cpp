/*
 * vq_dumpall.cpp
 *	  vq_dumpall: writes one plain SQL script that recreates a whole
 *	  cluster.  It writes the cluster-wide objects itself, then starts, for
 *	  every database that accepts connections, the vq_dump beside it as a
 *	  child that writes that database's plain script to the same output.
 *
 *	  vq_dumpall [OPTION]...
 *
 * The output file (-f) holds the roles' password hashes: it is created
 * readable by its owner only, and the children append to it while this
 * program keeps it closed.  A child's command line runs through /bin/sh;
 * every text in it is a single-quoted shell word, and it carries the
 * connection string this program used without its password.
 *
 * The roles are read before any database is dumped, and each child dumps
 * its database under a snapshot of its own: a role created in between
 * could be granted something that the script grants without creating the
 * role.  The names of the roles the script creates go to the children in
 * a temporary file (VQ_DUMPALL_ROLES names it, removed at exit), and a
 * child leaves out, with a warning, privileges of any other role.
 */
#include "c.h"

#include <errno.h>
#include <fcntl.h>
#include <libintl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/fe_memutils.h"
#include "dumpall.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "sql_quoting.h"

namespace
{

constexpr const char *kDumpVersionLine = "vq_dump (Vortaq) 9.3.12\n";

/* The codes of the long options with a value and no short form. */
constexpr int kLockWaitTimeoutOption = 2;
constexpr int kRoleOption = 3;

const vq_option kLongOptions[] = {
	{"data-only", 0, nullptr, 'a'},
	{"clean", 0, nullptr, 'c'},
	{"file", 1, nullptr, 'f'},
	{"globals-only", 0, nullptr, 'g'},
	{"host", 1, nullptr, 'h'},
	{"ignore-version", 0, nullptr, 'i'},
	{"dbname", 1, nullptr, 'd'},
	{"database", 1, nullptr, 'l'},
	{"oids", 0, nullptr, 'o'},
	{"no-owner", 0, nullptr, 'O'},
	{"port", 1, nullptr, 'p'},
	{"roles-only", 0, nullptr, 'r'},
	{"schema-only", 0, nullptr, 's'},
	{"superuser", 1, nullptr, 'S'},
	{"tablespaces-only", 0, nullptr, 't'},
	{"username", 1, nullptr, 'U'},
	{"verbose", 0, nullptr, 'v'},
	{"no-password", 0, nullptr, 'w'},
	{"password", 0, nullptr, 'W'},
	{"no-privileges", 0, nullptr, 'x'},
	{"no-acl", 0, nullptr, 'x'},
	{"attribute-inserts", 0, &dumpall.columnInserts, 1},
	{"binary-upgrade", 0, &dumpall.binaryUpgrade, 1},
	{"column-inserts", 0, &dumpall.columnInserts, 1},
	{"disable-dollar-quoting", 0, &dumpall.disableDollarQuoting, 1},
	{"disable-triggers", 0, &dumpall.disableTriggers, 1},
	{"inserts", 0, &dumpall.inserts, 1},
	{"lock-wait-timeout", 1, nullptr, kLockWaitTimeoutOption},
	{"no-tablespaces", 0, &dumpall.noTablespaces, 1},
	{"quote-all-identifiers", 0, &quote_all_identifiers, 1},
	{"role", 1, nullptr, kRoleOption},
	{"use-set-session-authorization", 0, &dumpall.useSetSessionAuthorization, 1},
	{"no-security-labels", 0, &dumpall.noSecurityLabels, 1},
	{"no-unlogged-table-data", 0, &dumpall.noUnloggedTableData, 1},
	{nullptr, 0, nullptr, 0},
};

void
usage(const char *progname)
{
	vq_printf(gettext("%s extracts a Vortaq database cluster into an SQL script file.\n\n"), progname);
	vq_printf(gettext("Usage:\n"));
	vq_printf(gettext("  %s [OPTION]...\n"), progname);
	vq_printf(gettext("\nGeneral options:\n"));
	vq_printf(gettext("  -f, --file=FILENAME          output file name\n"));
	vq_printf(gettext("  -V, --version                output version information, then exit\n"));
	vq_printf(gettext("  --lock-wait-timeout=TIMEOUT  fail after waiting TIMEOUT for a table lock\n"));
	vq_printf(gettext("  -?, --help                   show this help, then exit\n"));
	vq_printf(gettext("\nOptions controlling the output content:\n"));
	vq_printf(gettext("  -a, --data-only              dump only the data, not the schema\n"));
	vq_printf(gettext("  -c, --clean                  clean (drop) databases before recreating\n"));
	vq_printf(gettext("  -g, --globals-only           dump only global objects, no databases\n"));
	vq_printf(gettext("  -o, --oids                   include OIDs in dump\n"));
	vq_printf(gettext("  -O, --no-owner               skip restoration of object ownership\n"));
	vq_printf(gettext("  -r, --roles-only             dump only roles, no databases or tablespaces\n"));
	vq_printf(gettext("  -s, --schema-only            dump only the schema, no data\n"));
	vq_printf(gettext("  -S, --superuser=NAME         superuser user name to use in the dump\n"));
	vq_printf(gettext("  -t, --tablespaces-only       dump only tablespaces, no databases or roles\n"));
	vq_printf(gettext("  -x, --no-privileges          do not dump privileges (grant/revoke)\n"));
	vq_printf(gettext("  --binary-upgrade             for use by upgrade utilities only\n"));
	vq_printf(gettext("  --column-inserts             dump data as INSERT commands with column names\n"));
	vq_printf(gettext("  --disable-dollar-quoting     disable dollar quoting, use SQL standard quoting\n"));
	vq_printf(gettext("  --disable-triggers           disable triggers during data-only restore\n"));
	vq_printf(gettext("  --inserts                    dump data as INSERT commands, rather than COPY\n"));
	vq_printf(gettext("  --no-security-labels         do not dump security label assignments\n"));
	vq_printf(gettext("  --no-tablespaces             do not dump tablespace assignments\n"));
	vq_printf(gettext("  --no-unlogged-table-data     do not dump unlogged table data\n"));
	vq_printf(gettext("  --quote-all-identifiers      quote all identifiers, even if not key words\n"));
	vq_printf(gettext("  --use-set-session-authorization\n"
					  "                               use SET SESSION AUTHORIZATION commands instead of\n"
					  "                               ALTER OWNER commands to set ownership\n"));
	vq_printf(gettext("\nConnection options:\n"));
	vq_printf(gettext("  -d, --dbname=CONNSTR     connect using connection string\n"));
	vq_printf(gettext("  -h, --host=HOSTNAME      database server host or socket directory\n"));
	vq_printf(gettext("  -l, --database=DBNAME    alternative default database\n"));
	vq_printf(gettext("  -p, --port=PORT          database server port number\n"));
	vq_printf(gettext("  -U, --username=NAME      connect as specified database user\n"));
	vq_printf(gettext("  -w, --no-password        never prompt for password\n"));
	vq_printf(gettext("  -W, --password           force password prompt (should happen automatically)\n"));
	vq_printf(gettext("  --role=ROLENAME          do SET ROLE before dump\n"));
	vq_printf(gettext("\nIf -f/--file is not used, then the SQL script will be written to the standard\n"
					  "output.\n\n"));
	vq_printf(gettext("Report bugs to <%s>.\n"), VQ_BUGREPORT);
}

[[noreturn]] void
tryHelp(void)
{
	vq_fprintf(stderr, gettext("Try \"%s --help\" for more information.\n"), dumpall.progname);
	exit(1);
}

/* Ends the program unless the vq_dump of the same release lies beside this one. */
void
findDumpProgram(const char *argv0)
{
	int			found = find_other_exec(argv0, "vq_dump", kDumpVersionLine, dumpall.dumpPath);

	if (found == 0)
		return;
	char		ownPath[MAXVQPATH];

	if (find_my_exec(argv0, ownPath) < 0)
		strlcpy(ownPath, dumpall.progname, sizeof(ownPath));
	if (found == -1)
		vq_fprintf(stderr,
				   gettext("The program \"vq_dump\" is needed by %s but was not found in the\n"
						   "same directory as \"%s\".\nCheck your installation.\n"),
				   dumpall.progname, ownPath);
	else
		vq_fprintf(stderr,
				   gettext("The program \"vq_dump\" was found by \"%s\"\n"
						   "but was not the same version as %s.\nCheck your installation.\n"),
				   ownPath, dumpall.progname);
	exit(1);
}

/* An option for the children with its value as one shell word. */
void
appendChildOption(const char *option, const char *value)
{
	WQbufferAppendStr(dumpall.childOptions, option);
	appendShellQuoted(dumpall.childOptions, value);
}

void
parseOptions(int argc, char **argv)
{
	int			c;

	while ((c = vq_getopt_long(argc, argv, "acd:f:gh:il:oOp:rsS:tU:vwWx", kLongOptions, nullptr)) != -1)
	{
		switch (c)
		{
			case 'a':
				dumpall.dataOnly = true;
				WQbufferAppendStr(dumpall.childOptions, " -a");
				break;
			case 'c':
				dumpall.clean = true;
				break;
			case 'd':
				tool_free(dumpall.connectionString);
				dumpall.connectionString = tool_strdup(vq_optarg);
				break;
			case 'f':
				dumpall.fileName = vq_optarg;
				appendChildOption(" -f ", vq_optarg);
				break;
			case 'g':
				dumpall.globalsOnly = true;
				break;
			case 'h':
				dumpall.host = vq_optarg;
				break;
			case 'i':
				break;
			case 'l':
				dumpall.alternativeDatabase = vq_optarg;
				break;
			case 'o':
				WQbufferAppendStr(dumpall.childOptions, " -o");
				break;
			case 'O':
				WQbufferAppendStr(dumpall.childOptions, " -O");
				break;
			case 'p':
				dumpall.port = vq_optarg;
				break;
			case 'r':
				dumpall.rolesOnly = true;
				break;
			case 's':
				WQbufferAppendStr(dumpall.childOptions, " -s");
				break;
			case 'S':
				appendChildOption(" -S ", vq_optarg);
				break;
			case 't':
				dumpall.tablespacesOnly = true;
				break;
			case 'U':
				dumpall.user = vq_optarg;
				break;
			case 'v':
				dumpall.verbose = true;
				WQbufferAppendStr(dumpall.childOptions, " -v");
				break;
			case 'w':
				dumpall.prompt = DUMPALL_PROMPT_NEVER;
				WQbufferAppendStr(dumpall.childOptions, " -w");
				break;
			case 'W':
				dumpall.prompt = DUMPALL_PROMPT_ALWAYS;
				WQbufferAppendStr(dumpall.childOptions, " -W");
				break;
			case 'x':
				dumpall.skipPrivileges = true;
				WQbufferAppendStr(dumpall.childOptions, " -x");
				break;
			case 0:
				break;
			case kLockWaitTimeoutOption:
				appendChildOption(" --lock-wait-timeout ", vq_optarg);
				break;
			case kRoleOption:
				dumpall.roleName = vq_optarg;
				appendChildOption(" --role ", vq_optarg);
				break;
			default:
				tryHelp();
		}
	}
}

void
checkExclusiveModes(void)
{
	const char *message = nullptr;

	if (dumpall.globalsOnly && dumpall.rolesOnly)
		message = "%s: options -g/--globals-only and -r/--roles-only cannot be used together\n";
	else if (dumpall.globalsOnly && dumpall.tablespacesOnly)
		message = "%s: options -g/--globals-only and -t/--tablespaces-only cannot be used together\n";
	else if (dumpall.rolesOnly && dumpall.tablespacesOnly)
		message = "%s: options -r/--roles-only and -t/--tablespaces-only cannot be used together\n";
	if (message == nullptr)
		return;
	vq_fprintf(stderr, gettext(message), dumpall.progname);
	tryHelp();
}

void
appendFlagOptions(void)
{
	const struct
	{
		int32		set;
		const char *option;
	}			flags[] = {
		{dumpall.binaryUpgrade, " --binary-upgrade"},
		{dumpall.columnInserts, " --column-inserts"},
		{dumpall.disableDollarQuoting, " --disable-dollar-quoting"},
		{dumpall.disableTriggers, " --disable-triggers"},
		{dumpall.inserts, " --inserts"},
		{dumpall.noTablespaces, " --no-tablespaces"},
		{quote_all_identifiers, " --quote-all-identifiers"},
		{dumpall.useSetSessionAuthorization, " --use-set-session-authorization"},
		{dumpall.noSecurityLabels, " --no-security-labels"},
		{dumpall.noUnloggedTableData, " --no-unlogged-table-data"},
	};

	for (const auto &flag : flags)
	{
		if (flag.set)
			WQbufferAppendStr(dumpall.childOptions, flag.option);
	}
}

/*
 * Opens the output file readable by its owner only: it holds the roles'
 * password hashes.  `flags` truncate it or append to it.
 */
FILE *
openOutputFile(int flags)
{
	int			fd = open(dumpall.fileName, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);

	if (fd < 0)
		return nullptr;
	FILE	   *file = fdopen(fd, (flags & O_APPEND) != 0 ? "ab" : "wb");

	if (file == nullptr)
		close(fd);
	return file;
}

/* Closes the output file, ending the program when what was written did not reach it. */
void
closeOutputFile(void)
{
	if (fclose(dumpall.output) != 0)
	{
		vq_fprintf(stderr, gettext("%s: could not write to the output file \"%s\": %s\n"), dumpall.progname,
				   dumpall.fileName, strerror(errno));
		exit(1);
	}
	dumpall.output = nullptr;
}

/* Removes the role list handed to the children (at exit). */
void
removeRolesFile(void)
{
	if (dumpall.rolesFile[0] != '\0')
		unlink(dumpall.rolesFile);
}

/*
 * Writes the names of the roles the script creates into a temporary file
 * the children read (VQ_DUMPALL_ROLES), once; nothing when the script
 * creates no roles.
 */
void
handRolesToChildren(void)
{
	if (!dumpall.rolesDumped || dumpall.rolesFile[0] != '\0')
		return;
	const char *dir = getenv("TMPDIR");

	snprintf(dumpall.rolesFile, sizeof dumpall.rolesFile, "%s/vq_dumpall_roles.XXXXXX",
			 dir != nullptr && dir[0] != '\0' ? dir : "/tmp");
	int			fd = mkstemp(dumpall.rolesFile);

	if (fd < 0)
	{
		vq_fprintf(stderr, gettext("%s: could not create the temporary file \"%s\": %s\n"), dumpall.progname,
				   dumpall.rolesFile, strerror(errno));
		dumpall.rolesFile[0] = '\0';
		exit(1);
	}
	atexit(removeRolesFile);
	const char *data = dumpall.dumpedRoles->data;
	size_t		left = dumpall.dumpedRoles->len;

	while (left > 0)
	{
		ssize_t		n = write(fd, data, left);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			vq_fprintf(stderr, gettext("%s: could not write to the temporary file \"%s\": %s\n"),
					   dumpall.progname, dumpall.rolesFile, n < 0 ? strerror(errno) : "");
			exit(1);
		}
		data += n;
		left -= static_cast<size_t>(n);
	}
	if (close(fd) != 0)
	{
		vq_fprintf(stderr, gettext("%s: could not write to the temporary file \"%s\": %s\n"), dumpall.progname,
				   dumpall.rolesFile, strerror(errno));
		exit(1);
	}
	setenv("VQ_DUMPALL_ROLES", dumpall.rolesFile, 1);
}

int
runDumpForDatabase(const char *name)
{
	WQbuffer	command = WQbufferCreate();
	WQbuffer	target = WQbufferCreate();

	appendShellQuoted(command, dumpall.dumpPath);
	WQbufferAppend(command, " %s", dumpall.childOptions->data);
	WQbufferAppendStr(command, dumpall.fileName != nullptr ? " -Fa " : " -Fp ");
	/* the connection and the database: one argument, never the password */
	WQbufferAppend(target, "%s dbname=", dumpall.connectionString != nullptr ? dumpall.connectionString : "");
	appendConnectionValue(target, name);
	appendShellQuoted(command, target->data);
	if (dumpall.verbose)
		vq_fprintf(stderr, gettext("%s: running \"%s\"\n"), dumpall.progname, command->data);
	handRolesToChildren();
	fflush(stdout);
	fflush(stderr);
	int			status = system(command->data);

	WQbufferDestroy(target);
	WQbufferDestroy(command);
	return status;
}

void
dumpAllDatabases(WQconn *conn)
{
	WQresult   *result = runQueryOrExit(conn, dumpall.serverVersion >= 70100
										? "SELECT datname FROM vq_database WHERE datallowconn ORDER BY 1"
										: "SELECT datname FROM vq_database ORDER BY 1");

	for (int i = 0; i < WQntuples(result); i++)
	{
		const char *name = WQgetvalue(result, i, 0);

		if (dumpall.verbose)
			vq_fprintf(stderr, gettext("%s: dumping database \"%s\"...\n"), dumpall.progname, name);
		requireOneLineName("database", name);
		vq_fprintf(dumpall.output, "\\connect %s\n\n", formatIdentifier(name));
		vq_fprintf(dumpall.output, "SET default_transaction_read_only = off;\n\n");
		if (dumpall.fileName != nullptr)
			closeOutputFile();
		if (runDumpForDatabase(name) != 0)
		{
			vq_fprintf(stderr, gettext("%s: vq_dump failed on database \"%s\", exiting\n"), dumpall.progname,
					   name);
			exit(1);
		}
		if (dumpall.fileName != nullptr)
		{
			dumpall.output = openOutputFile(O_APPEND);
			if (dumpall.output == nullptr)
			{
				vq_fprintf(stderr, gettext("%s: could not re-open the output file \"%s\": %s\n"),
						   dumpall.progname, dumpall.fileName, strerror(errno));
				exit(1);
			}
		}
	}
	WQclear(result);
}

WQconn *
connectToCluster(void)
{
	WQconn	   *conn;

	if (dumpall.alternativeDatabase != nullptr)
	{
		conn = openClusterConnection(dumpall.alternativeDatabase, dumpall.connectionString, dumpall.host,
									 dumpall.port, dumpall.user, dumpall.prompt, false);
		if (conn == nullptr)
		{
			vq_fprintf(stderr, gettext("%s: could not connect to database \"%s\"\n"), dumpall.progname,
					   dumpall.alternativeDatabase);
			exit(1);
		}
		return conn;
	}
	conn = openClusterConnection("vortaq", dumpall.connectionString, dumpall.host, dumpall.port, dumpall.user,
								 dumpall.prompt, false);
	if (conn == nullptr)
		conn = openClusterConnection("template1", dumpall.connectionString, dumpall.host, dumpall.port,
									 dumpall.user, dumpall.prompt, true);
	return conn;
}

void
writeScriptHead(WQconn *conn)
{
	const char *stdStrings = WQparameterStatus(conn, "standard_conforming_strings");

	if (stdStrings == nullptr)
		stdStrings = "off";
	vq_fprintf(dumpall.output, "--\n-- Vortaq database cluster dump\n--\n\n");
	if (dumpall.verbose)
		writeTimestampComment("Started on");
	vq_fprintf(dumpall.output, "SET default_transaction_read_only = off;\n\n");
	vq_fprintf(dumpall.output, "SET client_encoding = '%s';\n", WQencodingToChar(WQclientEncoding(conn)));
	vq_fprintf(dumpall.output, "SET standard_conforming_strings = %s;\n", stdStrings);
	if (strcmp(stdStrings, "off") == 0)
		vq_fprintf(dumpall.output, "SET escape_string_warning = off;\n");
	vq_fprintf(dumpall.output, "\n");
}

}								/* namespace */

int
main(int argc, char **argv)
{
	set_vqlocale_vqservice(argv[0], "vq_dump-9.3");
	dumpall.progname = get_progname(argv[0]);
	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			usage(dumpall.progname);
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			vq_printf("vq_dumpall (Vortaq) 9.3.12\n");
			exit(0);
		}
	}
	findDumpProgram(argv[0]);

	dumpall.childOptions = WQbufferCreate();
	dumpall.dumpedRoles = WQbufferCreate();
	/* only a list this run writes reaches the children */
	unsetenv("VQ_DUMPALL_ROLES");
	parseOptions(argc, argv);
	if (vq_optind < argc)
	{
		vq_fprintf(stderr, gettext("%s: too many command-line arguments (first is \"%s\")\n"), dumpall.progname,
				   argv[vq_optind]);
		tryHelp();
	}
	checkExclusiveModes();
	appendFlagOptions();

	WQconn	   *conn = connectToCluster();

	if (dumpall.fileName != nullptr)
	{
		dumpall.output = openOutputFile(O_TRUNC);
		if (dumpall.output == nullptr)
		{
			vq_fprintf(stderr, gettext("%s: could not open the output file \"%s\": %s\n"), dumpall.progname,
					   dumpall.fileName, strerror(errno));
			exit(1);
		}
	}
	else
		dumpall.output = stdout;

	if (dumpall.roleName != nullptr && dumpall.serverVersion >= 80100)
	{
		WQbuffer	command = WQbufferCreate();

		WQbufferAppend(command, "SET ROLE %s", formatIdentifier(dumpall.roleName));
		runCommandOrExit(conn, command->data);
		WQbufferDestroy(command);
	}
	if (quote_all_identifiers && dumpall.serverVersion >= 90100)
		runCommandOrExit(conn, "SET quote_all_identifiers = true");

	writeScriptHead(conn);
	emitClusterWideObjects(conn);
	if (!dumpall.globalsOnly && !dumpall.rolesOnly && !dumpall.tablespacesOnly)
		dumpAllDatabases(conn);

	WQfinish(conn);
	if (dumpall.verbose)
		writeTimestampComment("Completed on");
	vq_fprintf(dumpall.output, "--\n-- Vortaq database cluster dump complete\n--\n\n");
	if (dumpall.fileName != nullptr)
		closeOutputFile();
	else if (fflush(stdout) != 0)
	{
		vq_fprintf(stderr, gettext("%s: could not write to standard output: %s\n"), dumpall.progname,
				   strerror(errno));
		exit(1);
	}
	return 0;
}
