/*
 * vq_vacuumall.cpp
 *	  vq_vacuumall: runs VACUUM or ANALYZE in one database or, with --all,
 *	  in every database of a cluster that allows connections.
 *
 *	  vq_vacuumall [OPTION]... [DBNAME]
 *
 * --all takes the list from vq_database (datallowconn true, by name) over a
 * connection to the database "vortaq", or "template1" when that one cannot
 * be had, and then connects to each database by name in turn.  The
 * statement is VACUUM, with FREEZE (--freeze), VERBOSE (--verbose) and
 * ANALYZE (--analyze) in the order the command takes them, or ANALYZE
 * [VERBOSE] with --analyze-only.  vq_upgrade runs it with --all and one of
 * --analyze, --freeze and --analyze-only after "--port N --username U";
 * its analyze script runs it with VQOPTIONS set, which the client library
 * hands to the server.
 *
 * A password is asked for at most once (-W: before the first connection;
 * otherwise when a server wants one, unless -w) and used for every
 * database.  Exit status 0 when every statement succeeded; 1 at the first
 * failure, after the server's message.
 */
#include "c.h"

#include "libwq.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_process.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <string>
#include <vector>

namespace
{
__attribute__((format_arg(1))) const char *
_(const char *msgid)
{
	return gettext(msgid);
}

const char *progname;

enum class PromptPassword
{
	when_asked,
	never,
	always,
};

struct VacuumOptions
{
	const char *host = nullptr;
	const char *port = nullptr;
	const char *username = nullptr;
	const char *dbname = nullptr;
	PromptPassword prompt = PromptPassword::when_asked;
	bool		all = false;
	bool		analyze = false;
	bool		analyze_only = false;
	bool		freeze = false;
	bool		verbose = false;
	bool		quiet = false;
};

/* The password once asked for, kept for every later connection. */
char	   *password = nullptr;

void
usage()
{
	vq_printf(_("%s cleans and analyzes the databases of a Vortaq cluster.\n\n"), progname);
	vq_printf(_("Usage:\n"));
	vq_printf(_("  %s [OPTION]... [DBNAME]\n\n"), progname);
	vq_printf(_("Options:\n"));
	vq_printf(_("  -a, --all                 vacuum every database that allows connections\n"));
	vq_printf(_("  -d, --dbname=DBNAME       database to vacuum\n"));
	vq_printf(_("  -F, --freeze              freeze row transaction information\n"));
	vq_printf(_("  -q, --quiet               do not print the database names\n"));
	vq_printf(_("  -v, --verbose             have the server report in detail\n"));
	vq_printf(_("  -z, --analyze             update optimizer statistics as well\n"));
	vq_printf(_("  -Z, --analyze-only        only update optimizer statistics\n"));
	vq_printf(_("  -V, --version             print the version, then exit\n"));
	vq_printf(_("  -?, --help                show this help, then exit\n"));
	vq_printf(_("\nConnection options:\n"));
	vq_printf(_("  -h, --host=HOSTNAME       database server host or socket directory\n"));
	vq_printf(_("  -p, --port=PORT           database server port\n"));
	vq_printf(_("  -U, --username=USERNAME   user name to connect as\n"));
	vq_printf(_("  -w, --no-password         never prompt for a password\n"));
	vq_printf(_("  -W, --password            prompt for a password before connecting\n"));
}

vq_attribute_noreturn void
bad_usage()
{
	vq_fprintf(stderr, _("Try \"%s --help\" for more information.\n"), progname);
	exit(1);
}

void
parse_options(int argc, char **argv, VacuumOptions *o)
{
	static const vq_option long_options[] = {
		{"all", vq_no_argument, nullptr, 'a'},
		{"analyze", vq_no_argument, nullptr, 'z'},
		{"analyze-only", vq_no_argument, nullptr, 'Z'},
		{"dbname", vq_required_argument, nullptr, 'd'},
		{"freeze", vq_no_argument, nullptr, 'F'},
		{"host", vq_required_argument, nullptr, 'h'},
		{"no-password", vq_no_argument, nullptr, 'w'},
		{"password", vq_no_argument, nullptr, 'W'},
		{"port", vq_required_argument, nullptr, 'p'},
		{"quiet", vq_no_argument, nullptr, 'q'},
		{"username", vq_required_argument, nullptr, 'U'},
		{"verbose", vq_no_argument, nullptr, 'v'},
		{nullptr, 0, nullptr, 0},
	};
	int			c;

	while ((c = vq_getopt_long(argc, argv, "ad:Fh:p:qU:vwWzZ", long_options, nullptr)) != -1)
	{
		switch (c)
		{
			case 'a':
				o->all = true;
				break;
			case 'd':
				o->dbname = vq_optarg;
				break;
			case 'F':
				o->freeze = true;
				break;
			case 'h':
				o->host = vq_optarg;
				break;
			case 'p':
				o->port = vq_optarg;
				break;
			case 'q':
				o->quiet = true;
				break;
			case 'U':
				o->username = vq_optarg;
				break;
			case 'v':
				o->verbose = true;
				break;
			case 'w':
				o->prompt = PromptPassword::never;
				break;
			case 'W':
				o->prompt = PromptPassword::always;
				break;
			case 'z':
				o->analyze = true;
				break;
			case 'Z':
				o->analyze_only = true;
				break;
			default:
				bad_usage();
		}
	}
	if (vq_optind < argc)
	{
		if (o->dbname == nullptr)
			o->dbname = argv[vq_optind++];
		if (vq_optind < argc)
		{
			vq_fprintf(stderr, _("%s: too many command-line arguments (first is \"%s\")\n"), progname,
					   argv[vq_optind]);
			bad_usage();
		}
	}
	if (o->all && o->dbname != nullptr)
	{
		vq_fprintf(stderr, _("%s: cannot vacuum all databases and a specific one at the same time\n"),
				   progname);
		exit(1);
	}
	if (o->analyze_only && o->freeze)
	{
		vq_fprintf(stderr, _("%s: cannot use the \"freeze\" option when performing only analyze\n"),
				   progname);
		exit(1);
	}
}

/*
 * A connection to `dbname` (the library's default when null); asks for the
 * password as the options say.  With fail_ok a failed connection returns
 * null; otherwise it ends the program.
 */
WQconn *
connect_database(const VacuumOptions &o, const char *dbname, bool fail_ok)
{
	if (o.prompt == PromptPassword::always && password == nullptr)
		password = simple_prompt("Password: ", 100, false);

	for (;;)
	{
		const char *keywords[] = {"host", "port", "user", "password", "dbname", "fallback_application_name",
								  nullptr};
		const char *values[] = {o.host, o.port, o.username, password, dbname, progname, nullptr};
		WQconn	   *conn = WQconnectdbParams(keywords, values, 0);

		if (conn == nullptr)
		{
			vq_fprintf(stderr, _("%s: could not connect to database \"%s\"\n"), progname,
					   dbname != nullptr ? dbname : "");
			exit(1);
		}
		if (WQstatus(conn) == WQ_CONN_GOOD)
			return conn;
		if (WQconnectionNeedsPassword(conn) && password == nullptr && o.prompt != PromptPassword::never)
		{
			WQfinish(conn);
			password = simple_prompt("Password: ", 100, false);
			continue;
		}
		if (fail_ok)
		{
			WQfinish(conn);
			return nullptr;
		}
		vq_fprintf(stderr, _("%s: could not connect to database \"%s\": %s"), progname,
				   dbname != nullptr ? dbname : "", WQerrorMessage(conn));
		WQfinish(conn);
		exit(1);
	}
}

/* The names of the databases that allow connections, in name order. */
std::vector<std::string>
database_names(const VacuumOptions &o)
{
	WQconn	   *conn = connect_database(o, "vortaq", true);

	if (conn == nullptr)
		conn = connect_database(o, "template1", false);

	WQresult   *res = WQexec(conn, "SELECT datname FROM vq_catalog.vq_database WHERE datallowconn ORDER BY 1;");

	if (WQresultStatus(res) != WQ_ROWS)
	{
		vq_fprintf(stderr, _("%s: query failed: %s"), progname, WQerrorMessage(conn));
		exit(1);
	}

	std::vector<std::string> names;

	for (int i = 0; i < WQntuples(res); i++)
		names.emplace_back(WQgetvalue(res, i, 0));
	WQclear(res);
	WQfinish(conn);
	return names;
}

std::string
vacuum_statement(const VacuumOptions &o)
{
	std::string sql = o.analyze_only ? "ANALYZE" : "VACUUM";

	if (!o.analyze_only && o.freeze)
		sql += " FREEZE";
	if (o.verbose)
		sql += " VERBOSE";
	if (!o.analyze_only && o.analyze)
		sql += " ANALYZE";
	return sql + ";";
}

/* Runs the statement in one database; ends the program on failure. */
void
vacuum_one_database(const VacuumOptions &o, const char *dbname, const std::string &sql)
{
	WQconn	   *conn = connect_database(o, dbname, false);

	if (!o.quiet)
	{
		vq_printf(o.analyze_only ? _("%s: analyzing database \"%s\"\n") : _("%s: vacuuming database \"%s\"\n"),
				  progname, WQdb(conn));
		fflush(stdout);
	}

	WQresult   *res = WQexec(conn, sql.c_str());

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
	{
		vq_fprintf(stderr,
				   o.analyze_only ? _("%s: analyzing of database \"%s\" failed: %s")
				   : _("%s: vacuuming of database \"%s\" failed: %s"),
				   progname, WQdb(conn), WQerrorMessage(conn));
		exit(1);
	}
	WQclear(res);
	WQfinish(conn);
}
}							/* namespace */

int
main(int argc, char *argv[])
{
	vq_install_terminate_handler(nullptr);
	progname = get_progname(argv[0]);
	set_vqlocale_vqservice(argv[0], "vq_vacuumall-" VQ_MAJORVERSION);

	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			usage();
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			vq_printf("vq_vacuumall (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n");
			exit(0);
		}
	}

	VacuumOptions o;

	parse_options(argc, argv, &o);

	const std::string sql = vacuum_statement(o);

	if (o.all)
	{
		for (const std::string &name : database_names(o))
			vacuum_one_database(o, name.c_str(), sql);
	}
	else
		vacuum_one_database(o, o.dbname, sql);
	return 0;
}
