/*
 * driver.cpp
 *	  The driver core of the regression drivers: the command line, the
 *	  environment of the children, the temporary installation with its own
 *	  cluster and server, the test databases and roles, the run of the
 *	  schedules and the closing summary.
 *
 * Linux choices: every child command runs through /bin/sh -c with its
 * paths quoted by vq_shell_quote ("nul" is /dev/null); the installation is
 * "cmake --install" of the top build directory into DIR/install; the
 * access file of a test cluster trusts the loopback addresses; test
 * processes are spawned with posix_spawn and reaped with waitpid.
 */
#include "c.h"

#include "regress.h"

#include "common/rmtree.h"
#include "port/path.h"
#include "port/vq_env.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

RegressSettings regress;

namespace
{
/* 0xC000 with the low 14 bits of the version number 90312. */
constexpr int kDefaultTempPort = 0xC000 | (90312 & 0x3FFF);

/*
 * The environment keeps the text it is given, not a copy, so each text is
 * a separate allocation that lives until the process ends.
 */
void
set_env(const std::string &name, const std::string &value)
{
	/* The environment keeps the text itself: it lives as long as the driver. */
	static std::vector<char *> *kept = new std::vector<char *>;
	char	   *text = strdup((name + "=" + value).c_str());

	if (text == nullptr)
		regress_fatal(_("%s: out of memory\n"), regress.progname);
	kept->push_back(text);
	vqwin32_putenv(text);
}

/* `dir` put in front of a search-path variable. */
void
add_to_path(const char *name, char separator, const std::string &dir)
{
	const char *old = getenv(name);

	if (old == nullptr || old[0] == '\0')
		set_env(name, dir);
	else
		set_env(name, dir + separator + old);
}

void
help()
{
	vq_printf(_("Vortaq regression test driver\n"));
	vq_printf("\n");
	vq_printf(_("Usage:\n  %s [OPTION]... [EXTRA-TEST]...\n"), regress.progname);
	vq_printf("\n");
	vq_printf(_("Options:\n"));
	vq_printf(_("  --config-auth=DATADIR     update authentication settings for DATADIR\n"));
	vq_printf(_("  --create-role=ROLE        create the specified role before testing\n"));
	vq_printf(_("  --dbname=DB               use database DB (default \"regression\")\n"));
	vq_printf(_("  --debug                   turn on debug mode in programs that are run\n"));
	vq_printf(_("  --dlpath=DIR              look for dynamic libraries in DIR\n"));
	vq_printf(_("  --encoding=ENCODING       use ENCODING as the encoding\n"));
	vq_printf(_("  --inputdir=DIR            take input files from DIR (default \".\")\n"));
	vq_printf(_("  --launcher=CMD            use CMD as launcher of vqterm\n"));
	vq_printf(_("  --load-extension=EXT      load the named extension before running the\n"
				"                            tests; can appear multiple times\n"));
	vq_printf(_("  --load-language=LANG      load the named language before running the\n"
				"                            tests; can appear multiple times\n"));
	vq_printf(_("  --max-connections=N       maximum number of concurrent connections\n"
				"                            (default is 0, meaning unlimited)\n"));
	vq_printf(_("  --outputdir=DIR           place output files in DIR (default \".\")\n"));
	vq_printf(_("  --schedule=FILE           use test ordering schedule from FILE\n"
				"                            (can be used multiple times to concatenate)\n"));
	vq_printf(_("  --temp-install=DIR        create a temporary installation in DIR\n"));
	vq_printf(_("  --use-existing            use an existing installation\n"));
	vq_printf("\n");
	vq_printf(_("Options for \"temp-install\" mode:\n"));
	vq_printf(_("  --extra-install=DIR       additional directory to install (e.g., contrib)\n"));
	vq_printf(_("  --no-locale               use C locale\n"));
	vq_printf(_("  --port=PORT               start vqmaster on PORT\n"));
	vq_printf(_("  --temp-config=FILE        append contents of FILE to temporary config\n"));
	vq_printf(_("  --top-builddir=DIR        (relative) path to top level build directory\n"));
	vq_printf("\n");
	vq_printf(_("Options for using an existing installation:\n"));
	vq_printf(_("  --host=HOST               use vqmaster running on HOST\n"));
	vq_printf(_("  --port=PORT               use vqmaster running at PORT\n"));
	vq_printf(_("  --user=USER               connect as USER\n"));
	vq_printf(_("  --vqtermdir=DIR           use vqterm in DIR (default: configured bindir)\n"));
	vq_printf("\n");
	vq_printf(_("The exit status is 0 if all tests passed, 1 if some tests failed, and 2\n"));
	vq_printf(_("if the tests could not be run for some reason.\n"));
	vq_printf("\n");
	vq_printf(_("Report bugs to <%s>.\n"), VQ_BUGREPORT);
}

/* The terminal's program, with its directory when there is one. */
std::string
terminal_program()
{
	return vq_shell_quote(regress.vqtermdir.empty() ? std::string("vqterm")
						  : regress.vqtermdir + "/vqterm");
}

void
runTerminalCommand(const std::string &database, const std::string &sql)
{
	std::string cmd = terminal_program() + " -X -c " + vq_shell_quote(sql) + " " +
		vq_shell_quote(database);

	fflush(stdout);
	if (system(cmd.c_str()) != 0)
	{
		/* The driver's banner output is already flushed; only the command is news. */
		fprintf(stderr, _("command failed: %s\n"), cmd.c_str());
		exit(REGRESS_COULD_NOT_RUN);
	}
}

std::string
quoted_name(const std::string &name)
{
	return "\"" + name + "\"";
}

void
dropTestDatabase(const std::string &name)
{
	printBanner(_("dropping database \"%s\""), name.c_str());
	runTerminalCommand("vortaq", "DROP DATABASE IF EXISTS " + quoted_name(name));
}

void
createTestDatabase(const std::string &name)
{
	printBanner(_("creating database \"%s\""), name.c_str());
	std::string sql = "CREATE DATABASE " + quoted_name(name) + " TEMPLATE=template0";

	if (!regress.encoding.empty())
		sql += " ENCODING='" + regress.encoding + "'";
	if (regress.nolocale)
		sql += " LC_COLLATE='C' LC_CTYPE='C'";
	runTerminalCommand("vortaq", sql);
	std::string settings;

	for (const char *s : {"lc_messages TO 'C'", "lc_monetary TO 'C'", "lc_numeric TO 'C'",
						  "lc_time TO 'C'", "timezone_abbreviations TO 'Default'"})
		settings += "ALTER DATABASE " + quoted_name(name) + " SET " + s + ";";
	runTerminalCommand(name, settings);
	for (const std::string &lang : regress.loadlanguage)
	{
		printBanner(_("installing %s"), lang.c_str());
		runTerminalCommand(name, "CREATE OR REPLACE LANGUAGE " + quoted_name(lang));
	}
	for (const std::string &ext : regress.loadextension)
	{
		printBanner(_("installing %s"), ext.c_str());
		runTerminalCommand(name, "CREATE EXTENSION IF NOT EXISTS " + quoted_name(ext));
	}
}

void
dropTestRole(const std::string &name)
{
	printBanner(_("dropping role \"%s\""), name.c_str());
	runTerminalCommand("vortaq", "DROP ROLE IF EXISTS " + quoted_name(name));
}

void
createTestRole(const std::string &name)
{
	printBanner(_("creating role \"%s\""), name.c_str());
	runTerminalCommand("vortaq", "CREATE ROLE " + quoted_name(name) + " WITH LOGIN");
	for (const std::string &db : regress.dblist)
		runTerminalCommand("vortaq", "GRANT ALL ON DATABASE " + quoted_name(db) + " TO " +
						   quoted_name(name));
}

void
stopTestServer()
{
	if (!regress.server_running)
		return;
	fflush(stdout);
	fflush(stderr);
	std::string cmd = vq_shell_quote(regress.bindir + "/vq_ctl") + " stop -D " +
		vq_shell_quote(regress.temp_install + "/data") + " -s -m fast";
	int			r = system(cmd.c_str());

	if (r != 0)
	{
		fprintf(stderr, _("\n%s: could not stop vqmaster: exit code was %d\n"), regress.progname, r);
		_exit(REGRESS_COULD_NOT_RUN);
	}
	regress.server_running = false;
}

void
write_file_or_exit(const std::string &path, const std::string &text)
{
	FILE	   *f = fopen(path.c_str(), "w");

	if (f == nullptr)
		regress_fatal(_("%s: could not open file \"%s\" for writing: %s\n"),
					  regress.progname, path.c_str(), strerror(errno));
	if (fputs(text.c_str(), f) < 0 || fclose(f) != 0)
		regress_fatal(_("%s: could not write to file \"%s\": %s\n"),
					  regress.progname, path.c_str(), strerror(errno));
}

/*
 * The access files of a test cluster: the loopback addresses are trusted
 * (there is no single-sign-on method here to map the account to roles).
 */
void
config_sspi_auth(const std::string &data_directory)
{
	struct passwd *pw = getpwuid(geteuid());

	if (pw == nullptr)
		regress_fatal(_("%s: could not get current user name: %s\n"),
					  regress.progname, strerror(errno));
	std::string login = pw->pw_name;

	if (data_directory.size() >= 1023)
		regress_fatal(_("%s: directory name too long\n"), regress.progname);
	write_file_or_exit(data_directory + "/vq_hba.conf",
					   "# Configuration written by config_sspi_auth()\n"
					   "host all all 127.0.0.1/32  trust\n"
					   "host all all ::1/128  trust\n");
	std::string ident = "# Configuration written by config_sspi_auth()\n";

	ident += "regress  \"" + login + "\"  \"" + login + "\"\n";
	for (const std::string &role : regress.extraroles)
		ident += "regress  \"" + login + "\"  \"" + role + "\"\n";
	write_file_or_exit(data_directory + "/vq_ident.conf", ident);
}

void
prepareTestEnvironment()
{
	set_env("VQAPPNAME", "vq_regress");
	if (regress.nolocale)
	{
		for (const char *v : {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LANG"})
			vqwin32_unsetenv(v);
		set_env("LANG", "C");
	}
	vqwin32_unsetenv("LANGUAGE");
	vqwin32_unsetenv("LC_ALL");
	set_env("LC_MESSAGES", "C");
	if (!regress.encoding.empty())
		set_env("VQCLIENTENCODING", regress.encoding);
	else
		vqwin32_unsetenv("VQCLIENTENCODING");
	set_env("VQTZ", "PST8PDT");
	set_env("VQDATESTYLE", "Vortaq, MDY");
	const char *old_options = getenv("VQOPTIONS");

	set_env("VQOPTIONS", std::string(old_options ? old_options : "") +
			" -c intervalstyle=vortaq_verbose");
	if (!regress.temp_install.empty())
	{
		for (const char *v : {"VQDATABASE", "VQUSER", "VQSERVICE", "VQSSLMODE", "VQREQUIRESSL",
							  "VQCONNECT_TIMEOUT", "VQDATA", "VQHOSTADDR", "MAKEFLAGS", "MAKELEVEL"})
			vqwin32_unsetenv(v);
		set_env("VQHOST", regress.hostname);
		if (regress.port != -1)
			set_env("VQPORT", std::to_string(regress.port));
		std::string install = regress.temp_install + "/install";

		regress.bindir = install + "/bin";
		regress.libdir = install + "/lib";
		regress.datadir = install + "/share";
		regress.vqtermdir = regress.bindir;
		for (const char *v : {"LD_LIBRARY_PATH", "PATH"})
			add_to_path(v, ':', v[0] == 'P' ? regress.bindir : regress.libdir);
	}
	else
	{
		if (!regress.hostname.empty())
		{
			set_env("VQHOST", regress.hostname);
			vqwin32_unsetenv("VQHOSTADDR");
		}
		if (regress.port != -1)
			set_env("VQPORT", std::to_string(regress.port));
		if (!regress.user.empty())
			set_env("VQUSER", regress.user);
		const char *host = getenv("VQHOST");
		const char *port = getenv("VQPORT");

		if (host == nullptr)
			host = "localhost";
		if (port != nullptr)
			vq_printf(_("(using vqmaster on %s, port %s)\n"), host, port);
		else
			vq_printf(_("(using vqmaster on %s, default port)\n"), host);
	}
	convertAllSourceFiles();
	readResultMapFile();
}

/* True when a server answers on the port of the environment. */
bool
probe_server()
{
	std::string cmd = terminal_program() + " -X vortaq < /dev/null 2> /dev/null > /dev/null";

	return system(cmd.c_str()) == 0;
}

void
run_setup_command(const std::string &cmd, const char *what, const char *logname)
{
	if (system(cmd.c_str()) != 0)
		regress_fatal(_("\n%s: %s failed\nExamine %s/log/%s for the reason.\nCommand was: %s\n"),
					  regress.progname, what, regress.outputdir.c_str(), logname, cmd.c_str());
}

void
append_extra_config()
{
	std::string conf = regress.temp_install + "/data/vortaq.conf";
	FILE	   *f = fopen(conf.c_str(), "a");

	if (f == nullptr)
		regress_fatal(_("\n%s: could not open \"%s\" for adding extra config: %s\n"),
					  regress.progname, conf.c_str(), strerror(errno));
	fputs("\n# Configuration added by vq_regress\n\n", f);
	fputs("max_prepared_transactions = 2\n", f);
	if (!regress.temp_config.empty())
	{
		FILE	   *extra = fopen(regress.temp_config.c_str(), "r");

		if (extra == nullptr)
			regress_fatal(_("\n%s: could not open \"%s\" to read extra config: %s\n"),
						  regress.progname, regress.temp_config.c_str(), strerror(errno));
		char		buf[1024];
		size_t		n;

		while ((n = fread(buf, 1, sizeof(buf) - 1, extra)) > 0)
			fwrite(buf, 1, n, f);
		fclose(extra);
	}
	fclose(f);
}

void
find_free_port()
{
	for (int i = 0; i < 16; i++)
	{
		if (!probe_server())
			return;
		if (regress.port_specified_by_user || i == 15)
		{
			fprintf(stderr, _("port %d apparently in use\n"), regress.port);
			if (!regress.port_specified_by_user)
				fprintf(stderr, _("%s: could not determine an available port\n"), regress.progname);
			regress_fatal(_("Specify an unused port using the --port option or shut down any conflicting Vortaq servers.\n"));
		}
		fprintf(stderr, _("port %d apparently in use, trying %d\n"), regress.port, regress.port + 1);
		regress.port++;
		set_env("VQPORT", std::to_string(regress.port));
	}
}

bool
server_has_ended()
{
	int			status;

	return regress.server_pid <= 0 || waitpid(regress.server_pid, &status, WNOHANG) != 0;
}

void
start_temp_server()
{
	printBanner(_("starting vqmaster"));
	std::string cmd = "exec " + vq_shell_quote(regress.bindir + "/vortaq") + " -D " +
		vq_shell_quote(regress.temp_install + "/data") + " -F" + (regress.debug ? " -d 5" : "") +
		" -c " + vq_shell_quote("listen_addresses=" + regress.hostname) + " -k ''" +
		" > " + vq_shell_quote(regress.outputdir + "/log/vqmaster.log") + " 2>&1";

	regress.server_pid = startTestProcess(cmd);
	for (int i = 0;; i++)
	{
		if (probe_server())
			break;
		if (server_has_ended())
			regress_fatal(_("\n%s: vqmaster failed\nExamine %s/log/vqmaster.log for the reason\n"),
						  regress.progname, regress.outputdir.c_str());
		if (i == 59)
		{
			fprintf(stderr, _("\n%s: vqmaster did not respond within 60 seconds\nExamine %s/log/vqmaster.log for the reason\n"),
					regress.progname, regress.outputdir.c_str());
			if (regress.server_pid > 0 && kill(regress.server_pid, SIGKILL) != 0)
				fprintf(stderr, _("\n%s: could not kill failed vqmaster: %s\n"),
						regress.progname, strerror(errno));
			exit(REGRESS_COULD_NOT_RUN);
		}
		sleep(1);
	}
	regress.server_running = true;
	vq_printf(_("running on port %d with PID %lu\n"), regress.port,
			  static_cast<unsigned long>(regress.server_pid));
}

void
make_temp_installation()
{
	if (regress.top_builddir.empty())
		regress_fatal(_("--top-builddir must be specified when using --temp-install\n"));
	if (isDirectory(regress.temp_install.c_str()))
	{
		printBanner(_("removing existing temp installation"));
		rmtree(regress.temp_install.c_str(), true);
	}
	printBanner(_("creating temporary installation"));
	createDirectoryOrExit(regress.temp_install.c_str());
	std::string logdir = regress.outputdir + "/log";

	if (!isDirectory(logdir.c_str()))
		createDirectoryOrExit(logdir.c_str());
	run_setup_command("cmake --install " + vq_shell_quote(regress.top_builddir) + " --prefix " +
					  vq_shell_quote(regress.temp_install + "/install") + " > " +
					  vq_shell_quote(logdir + "/install.log") + " 2>&1",
					  "installation", "install.log");
	if (!regress.extra_install.empty())
		regress_fatal(_("\n%s: --extra-install option not supported on this platform\n"),
					  regress.progname);
	printBanner(_("initializing database system"));
	run_setup_command(vq_shell_quote(regress.bindir + "/vq_mkcluster") + " -D " +
					  vq_shell_quote(regress.temp_install + "/data") + " -L " +
					  vq_shell_quote(regress.datadir + "/vortaq") + " --noclean --nosync" +
					  (regress.debug ? " --debug" : "") + (regress.nolocale ? " --no-locale" : "") +
					  " > " + vq_shell_quote(logdir + "/vq_mkcluster.log") + " 2>&1",
					  "vq_mkcluster", "vq_mkcluster.log");
	append_extra_config();
	config_sspi_auth(regress.temp_install + "/data");
	find_free_port();
	start_temp_server();
}

/* The directory of the running program, or empty. */
std::string
own_directory(const char *argv0)
{
	char		path[MAXVQPATH];

	if (find_my_exec(argv0, path) != 0)
		return std::string();
	get_parent_directory(path);
	return path;
}

void
parse_options(int argc, char *argv[])
{
	static const vq_option long_options[] = {
		{"help", vq_no_argument, nullptr, 'h'},
		{"version", vq_no_argument, nullptr, 'V'},
		{"dbname", vq_required_argument, nullptr, 1},
		{"debug", vq_no_argument, nullptr, 2},
		{"inputdir", vq_required_argument, nullptr, 3},
		{"load-language", vq_required_argument, nullptr, 4},
		{"max-connections", vq_required_argument, nullptr, 5},
		{"encoding", vq_required_argument, nullptr, 6},
		{"outputdir", vq_required_argument, nullptr, 7},
		{"schedule", vq_required_argument, nullptr, 8},
		{"temp-install", vq_required_argument, nullptr, 9},
		{"no-locale", vq_no_argument, nullptr, 10},
		{"top-builddir", vq_required_argument, nullptr, 11},
		{"host", vq_required_argument, nullptr, 13},
		{"port", vq_required_argument, nullptr, 14},
		{"user", vq_required_argument, nullptr, 15},
		{"vqtermdir", vq_required_argument, nullptr, 16},
		{"dlpath", vq_required_argument, nullptr, 17},
		{"create-role", vq_required_argument, nullptr, 18},
		{"temp-config", vq_required_argument, nullptr, 19},
		{"use-existing", vq_no_argument, nullptr, 20},
		{"launcher", vq_required_argument, nullptr, 21},
		{"load-extension", vq_required_argument, nullptr, 22},
		{"extra-install", vq_required_argument, nullptr, 23},
		{"config-auth", vq_required_argument, nullptr, 24},
		{nullptr, 0, nullptr, 0}
	};
	int			c;

	while ((c = vq_getopt_long(argc, argv, "hV", long_options, nullptr)) != -1)
	{
		switch (c)
		{
			case 'h':
				help();
				exit(0);
			case 'V':
				puts("vq_regress (Vortaq) 9.3.12");
				exit(0);
			case 1:
				regress.dblist.clear();
				textListSplit(vq_optarg, ", ", &regress.dblist);
				break;
			case 2:
				regress.debug = true;
				break;
			case 3:
				regress.inputdir = vq_optarg;
				break;
			case 4:
				regress.loadlanguage.push_back(vq_optarg);
				break;
			case 5:
				regress.max_connections = atoi(vq_optarg);
				break;
			case 6:
				regress.encoding = vq_optarg;
				break;
			case 7:
				regress.outputdir = vq_optarg;
				break;
			case 8:
				regress.schedulelist.push_back(vq_optarg);
				break;
			case 9:
				regress.temp_install = absolutePath(vq_optarg);
				break;
			case 10:
				regress.nolocale = true;
				break;
			case 11:
				regress.top_builddir = vq_optarg;
				break;
			case 13:
				regress.hostname = vq_optarg;
				break;
			case 14:
				regress.port = atoi(vq_optarg);
				regress.port_specified_by_user = true;
				break;
			case 15:
				regress.user = vq_optarg;
				break;
			case 16:
				if (vq_optarg[0] != '\0')
					regress.vqtermdir = vq_optarg;
				break;
			case 17:
				regress.dlpath = vq_optarg;
				break;
			case 18:
				textListSplit(vq_optarg, ", ", &regress.extraroles);
				break;
			case 19:
				regress.temp_config = vq_optarg;
				break;
			case 20:
				regress.use_existing = true;
				break;
			case 21:
				regress.launcher = vq_optarg;
				break;
			case 22:
				regress.loadextension.push_back(vq_optarg);
				break;
			case 23:
				regress.extra_install.push_back(vq_optarg);
				break;
			case 24:
				regress.config_auth_datadir = vq_optarg;
				break;
			default:
				fprintf(stderr, _("\nTry \"%s -h\" for more information.\n"), regress.progname);
				exit(REGRESS_COULD_NOT_RUN);
		}
	}
	while (vq_optind < argc)
		regress.extra_tests.push_back(argv[vq_optind++]);
}
}								/* namespace */

void
textListSplit(const char *text, const char *delimiters, TextList *list)
{
	std::string piece;

	for (const char *p = text;; p++)
	{
		if (*p == '\0' || strchr(delimiters, *p) != nullptr)
		{
			if (!piece.empty())
				list->push_back(piece);
			piece.clear();
			if (*p == '\0')
				break;
		}
		else
			piece += *p;
	}
}

void
regress_fatal(const char *fmt,...)
{
	va_list		ap;

	va_start(ap, fmt);
	vq_vfprintf(stderr, fmt, ap);
	va_end(ap);
	exit(REGRESS_COULD_NOT_RUN);
}

pid_t
startTestProcess(const std::string &command)
{
	const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
	pid_t		pid = 0;

	fflush(stdout);
	fflush(stderr);
	int			rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr,
								 const_cast<char *const *>(argv), environ);

	if (rc != 0)
		regress_fatal(_("could not start process for \"%s\": %s\n"), command.c_str(), strerror(rc));
	return pid;
}

std::string
absolutePath(const std::string &path)
{
	static std::string cwd;
	std::string result;

	if (!path.empty() && path[0] == '/')
		result = path;
	else
	{
		if (cwd.empty())
		{
			char		buf[MAXVQPATH];

			if (getcwd(buf, sizeof(buf)) == nullptr)
				regress_fatal(_("could not get current working directory: %s\n"), strerror(errno));
			cwd = buf;
		}
		result = cwd + "/" + path;
	}
	result.push_back('\0');
	canonicalize_path(result.data());
	result.resize(strlen(result.c_str()));
	return result;
}

int
driverMain(int argc, char *argv[], DriverInitRoutine ifunc, TestStartRoutine tfunc)
{
	vq_install_terminate_handler(nullptr);
	regress.progname = get_progname(argv[0]);
	set_vqlocale_vqservice(argv[0], "vq_regress-9.3");
	atexit(stopTestServer);
	/* The configured directories are those of the installation the driver belongs to. */
	std::string own = own_directory(argv[0]);

	regress.bindir = own;
	regress.vqtermdir = own;
	char		pkglib[MAXVQPATH];

	get_pkglib_path(argv[0], pkglib);
	regress.dlpath = pkglib;
	ifunc();
	if (const char *opts = getenv("VQ_REGRESS_DIFF_OPTS"))
		regress.pretty_diff_opts = opts;

	parse_options(argc, argv);
	if (!regress.config_auth_datadir.empty())
	{
		config_sspi_auth(regress.config_auth_datadir);
		exit(0);
	}
	if (!regress.temp_install.empty() && !regress.port_specified_by_user)
		regress.port = kDefaultTempPort;
	regress.inputdir = absolutePath(regress.inputdir);
	regress.outputdir = absolutePath(regress.outputdir);
	regress.dlpath = absolutePath(regress.dlpath);

	createOutputFiles();
	prepareTestEnvironment();
	if (!regress.temp_install.empty())
		make_temp_installation();
	else if (!regress.use_existing)
	{
		for (const std::string &db : regress.dblist)
			dropTestDatabase(db);
		for (const std::string &role : regress.extraroles)
			dropTestRole(role);
	}
	if (!regress.use_existing)
	{
		for (const std::string &db : regress.dblist)
			createTestDatabase(db);
		for (const std::string &role : regress.extraroles)
			createTestRole(role);
	}

	printBanner(_("running regression test queries"));
	for (const std::string &schedule : regress.schedulelist)
		runScheduleFile(schedule.c_str(), tfunc);
	for (const std::string &test : regress.extra_tests)
		runSingleTest(test.c_str(), tfunc);

	if (!regress.temp_install.empty())
	{
		printBanner(_("shutting down vqmaster"));
		stopTestServer();
		if (regress.fail_count == 0 && regress.fail_ignore_count == 0)
		{
			printBanner(_("removing temporary installation"));
			if (!rmtree(regress.temp_install.c_str(), true))
				fprintf(stderr, _("\n%s: could not remove temp installation \"%s\"\n"),
						regress.progname, regress.temp_install.c_str());
		}
	}
	fclose(regress.logfile);
	regress.logfile = nullptr;
	printSummary();
	if (fileSizeOf(regress.difffilename.c_str()) > 0)
		vq_printf(_("The differences that caused some tests to fail can be viewed in the\n"
					"file \"%s\".  A copy of the test summary that you see\n"
					"above is saved in the file \"%s\".\n\n"),
				  regress.difffilename.c_str(), regress.logfilename.c_str());
	else
	{
		unlink(regress.difffilename.c_str());
		unlink(regress.logfilename.c_str());
	}
	return regress.fail_count != 0 ? REGRESS_SOME_FAILED : REGRESS_ALL_PASSED;
}
