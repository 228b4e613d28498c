/*
 * main.cpp
 *	  The single entry point of the server program.
 *
 * Every process of the server starts here: the supervisor, each child it
 * starts, bootstrap and single-user runs, and the configuration listing.
 * main prepares what every mode needs (unbuffered standard streams, the
 * root memory context, the message catalog, the process locale), answers
 * --help and --version, refuses to run as an administrator, and then hands
 * the process to exactly one mode routine, chosen by the first argument.
 * Mode routines never return; if one does, the process aborts.
 */
#include "vortaq.h"

#include "bootstrap/bootstrap.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_env.h"
#include "port/vq_exec.h"
#include "port/vq_report.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"
#include "port/win32_security.h"
#include "tcop/tcopprot.h"
#include "utils/help_config.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/vq_locale.h"
#include "vqmaster/vqmaster.h"

#include <clocale>
#include <libintl.h>
#include <pwd.h>
#include <unistd.h>

/* A message of the server's catalog; still checked as the format it translates. */
__attribute__((format_arg(1))) static inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

#ifdef __has_feature
#if __has_feature(address_sanitizer)
/*
 * The leak check at process exit: the embedded Python of the language
 * plug-in serpent3 lives until the process ends and keeps its objects in
 * arenas of its own that the check cannot see into, so what only they
 * reach looks lost.  Allocations made by libpython are not reported.
 */
extern "C" const char *__lsan_default_suppressions(void);
extern "C" const char *
__lsan_default_suppressions(void)
{
	return "leak:libpython3.11.so\n";
}
#endif
#endif

/* Longest account name the single-user mode accepts, terminator excluded. */
constexpr size_t USER_NAME_MAX = 256;

/*
 * Sets one locale category permanently from value, falling back to "C";
 * when neither can be adopted the process cannot run.
 */
static void
init_locale(const char *categoryname, int category, const char *locale)
{
	if (vq_perm_setlocale(category, locale) == nullptr &&
		vq_perm_setlocale(category, "C") == nullptr)
		elog(FATAL, "could not adopt \"%s\" locale nor C locale for %s",
			 locale, categoryname);
}

/* The value of an environment variable, or "" (the platform's default). */
static const char *
env_or_default(const char *name)
{
	const char *value = getenv(name);

	return value != nullptr ? value : "";
}

static void
help(const char *progname)
{
	vq_printf(_("%s is the Vortaq server.\n\n"), progname);
	vq_printf(_("Usage:\n  %s [OPTION]...\n\n"), progname);
	vq_printf(_("Options:\n"));
	vq_printf(_("  -B NBUFFERS        number of shared buffers\n"));
	vq_printf(_("  -c NAME=VALUE      set run-time parameter\n"));
	vq_printf(_("  -C NAME            print value of run-time parameter, then exit\n"));
	vq_printf(_("  -d 1-5             debugging level\n"));
	vq_printf(_("  -D DATADIR         database directory\n"));
	vq_printf(_("  -e                 use European date input format (DMY)\n"));
	vq_printf(_("  -F                 turn fsync off\n"));
	vq_printf(_("  -h HOSTNAME        host name or IP address to listen on\n"));
	vq_printf(_("  -i                 enable TCP/IP connections\n"));
	vq_printf(_("  -k DIRECTORY       Unix-domain socket location\n"));
	vq_printf(_("  -l                 enable SSL connections\n"));
	vq_printf(_("  -N MAX-CONNECT     maximum number of allowed connections\n"));
	vq_printf(_("  -o OPTIONS         pass \"OPTIONS\" to each server process (obsolete)\n"));
	vq_printf(_("  -p PORT            port number to listen on\n"));
	vq_printf(_("  -s                 show statistics after each query\n"));
	vq_printf(_("  -S WORK-MEM        set amount of memory for sorts (in kB)\n"));
	vq_printf(_("  -V, --version      output version information, then exit\n"));
	vq_printf(_("  --NAME=VALUE       set run-time parameter\n"));
	vq_printf(_("  --describe-config  describe configuration parameters, then exit\n"));
	vq_printf(_("  -?, --help         show this help, then exit\n"));

	vq_printf(_("\nDeveloper options:\n"));
	vq_printf(_("  -f s|i|n|m|h       forbid use of some plan types\n"));
	vq_printf(_("  -n                 do not reinitialize shared memory after abnormal exit\n"));
	vq_printf(_("  -O                 allow system table structure changes\n"));
	vq_printf(_("  -P                 disable system indexes\n"));
	vq_printf(_("  -t pa|pl|ex        show timings after each query\n"));
	vq_printf(_("  -T                 send SIGSTOP to all backend processes if one dies\n"));
	vq_printf(_("  -W NUM             wait NUM seconds to allow attach from a debugger\n"));

	vq_printf(_("\nOptions for single-user mode:\n"));
	vq_printf(_("  --single           selects single-user mode (must be first argument)\n"));
	vq_printf(_("  DBNAME             database name (defaults to user name)\n"));
	vq_printf(_("  -d 0-5             override debugging level\n"));
	vq_printf(_("  -E                 echo statement before execution\n"));
	vq_printf(_("  -j                 do not use newline as interactive query delimiter\n"));
	vq_printf(_("  -r FILENAME        send stdout and stderr to given file\n"));

	vq_printf(_("\nOptions for bootstrapping mode:\n"));
	vq_printf(_("  --boot             selects bootstrapping mode (must be first argument)\n"));
	vq_printf(_("  DBNAME             database name (mandatory argument in bootstrapping mode)\n"));
	vq_printf(_("  -r FILENAME        send stdout and stderr to given file\n"));
	vq_printf(_("  -x NUM             internal use\n"));

	vq_printf(_("\nPlease read the documentation for the complete list of run-time\n"
				"configuration settings and how to set them on the command line or in\n"
				"the configuration file.\n\n"
				"Report bugs to <" VQ_BUGREPORT ">.\n"));
}

/* Refuses to run with administrative rights (see port/win32_security.h). */
static void
check_root(void)
{
	if (vqwin32_is_admin())
	{
		write_stderr("Execution of Vortaq by a user with administrative permissions is not\n"
					 "permitted.\n"
					 "The server must be started under an unprivileged user ID to prevent\n"
					 "possible system security compromises.  See the documentation for\n"
					 "more information on how to properly start the server.\n");
		exit(1);
	}
}

/*
 * The name of the account that runs the process, in a buffer that is never
 * freed; single-user mode uses it as the default user and database name.
 */
static const char *
get_current_username(const char *progname)
{
	char	   *name = static_cast<char *>(malloc(USER_NAME_MAX + 1));
	struct passwd pwbuf;
	struct passwd *pw = nullptr;
	char		buf[4096];

	if (name == nullptr ||
		getpwuid_r(geteuid(), &pwbuf, buf, sizeof buf, &pw) != 0 || pw == nullptr ||
		strlcpy(name, pw->pw_name, USER_NAME_MAX + 1) > USER_NAME_MAX)
	{
		write_stderr("%s: could not determine user name (GetUserName failed)\n", progname);
		exit(1);
	}
	return name;
}

/* The reports of the executable lookups (port/vq_exec.h), logged. */
static void
report_exec_problem(const char *message)
{
	ereport(LOG, (errmsg_internal("%s", message)));
}

int
main(int argc, char *argv[])
{
	/* An error that cannot be unwound is logged, not lost (port/vq_terminate.h). */
	vq_install_terminate_handler(EmitTerminateReport);

	ServerProgramName = get_progname(argv[0]);

	/* Messages must reach the terminal or the log pipe at once, in order. */
	setvbuf(stdout, nullptr, _IONBF, 0);
	setvbuf(stderr, nullptr, _IONBF, 0);

	argv = save_ps_display_args(argc, argv);

	vqwin32_install_crashdump_handler();

	/* From here on memory allocation and error reporting work. */
	MemoryContextInit();
	vq_install_server_port_reporter();

	/* The executable lookups report to the server log, not standard error. */
	vq_set_exec_reporter(report_exec_problem);
	set_vqlocale_vqservice(argv[0], VQ_TEXTDOMAIN_SERVER);

	/*
	 * Collation and character classes come from the environment (a session
	 * replaces them with its database's), messages too; monetary, numeric
	 * and time formatting are always "C", so that the server's own output
	 * and input of numbers and dates never depend on the environment.
	 */
	init_locale("LC_COLLATE", LC_COLLATE, env_or_default("LC_COLLATE"));
	init_locale("LC_CTYPE", LC_CTYPE, env_or_default("LC_CTYPE"));
	init_locale("LC_MESSAGES", LC_MESSAGES, "");
	init_locale("LC_MONETARY", LC_MONETARY, "C");
	init_locale("LC_NUMERIC", LC_NUMERIC, "C");
	init_locale("LC_TIME", LC_TIME, "C");

	/* LC_ALL would override the categories just exported in child programs. */
	vqwin32_unsetenv("LC_ALL");

	if (argc > 1)
	{
		if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0)
		{
			help(ServerProgramName);
			exit(0);
		}
		if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)
		{
			fputs("vortaq (" VQ_PACKAGE_NAME ") " VQ_VERSION "\n", stdout);
			exit(0);
		}
	}

	/*
	 * The configuration listing and "-C name" only print, so an
	 * administrator may run them; "-C" counts only in the first position.
	 */
	if (argc > 1 && strcmp(argv[1], "--describe-config") == 0)
		;
	else if (argc > 2 && strcmp(argv[1], "-C") == 0)
		;
	else
		check_root();

	/* A child of a running supervisor starts its signal layer itself. */
	if (argc > 1 && strncmp(argv[1], "--fork", 6) == 0)
		SubVqmasterMain(argc, argv);

	vqwin32_signal_initialize();

	if (argc > 1 && strcmp(argv[1], "--boot") == 0)
		AuxiliaryProcessMain(argc, argv);
	else if (argc > 1 && strcmp(argv[1], "--describe-config") == 0)
		GucInfoMain();
	else if (argc > 1 && strcmp(argv[1], "--single") == 0)
		VortaqMain(argc, argv, nullptr, get_current_username(ServerProgramName));
	else
		VqmasterMain(argc, argv);

	abort();
}
