/*
 * vq_ctl.cpp
 *	  vq_ctl: the entry of the server control program.  Parses the command
 *	  line into the process-wide settings, chooses the data directory,
 *	  dispatches to one operation and holds the routines every operation
 *	  shares: messages, reading the lock and option files, finding sibling
 *	  programs and quoting for the shell.
 *
 * Child command lines go through /bin/sh -c; every path placed in one is
 * quoted by vq_shell_quote, so a directory or log name with blanks, quotes or
 * dollar signs reaches the child as one word.  The -o text is shell text
 * on purpose: it holds several server arguments.
 */
#include "c.h"

#include "vq_ctl.h"

#include "port/path.h"
#include "port/vq_env.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_process.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

ControlSettings ctl;

namespace
{
constexpr const char *kServerVersionLine = "vortaq (Vortaq) 9.3.12\n";
constexpr const char *kInitVersionLine = "vq_mkcluster (Vortaq) 9.3.12\n";

struct OperationWord
{
	const char *word;
	ControlOperation operation;
};

constexpr OperationWord kOperationWords[] = {
	{"init", CTL_INIT}, {"vq_mkcluster", CTL_INIT}, {"start", CTL_START},
	{"stop", CTL_STOP}, {"restart", CTL_RESTART}, {"reload", CTL_RELOAD},
	{"status", CTL_STATUS}, {"promote", CTL_PROMOTE}, {"kill", CTL_KILL},
	{"register", CTL_REGISTER}, {"unregister", CTL_UNREGISTER},
	{"runservice", CTL_RUNSERVICE},
};

std::string
canonical_copy(const char *path)
{
	std::string copy(path);

	copy.push_back('\0');
	canonicalize_path(copy.data());
	copy.resize(strlen(copy.c_str()));
	return copy;
}

void
print_control_usage()
{
	const char *p = ctl.progname;

	vq_printf(_("%s is a utility to initialize, start, stop, or control a Vortaq server.\n\n"), p);
	vq_printf(_("Usage:\n"));
	vq_printf(_("  %s init[db]               [-D DATADIR] [-s] [-o \"OPTIONS\"]\n"), p);
	vq_printf(_("  %s start   [-w] [-t SECS] [-D DATADIR] [-s] [-l FILENAME] [-o \"OPTIONS\"]\n"), p);
	vq_printf(_("  %s stop    [-W] [-t SECS] [-D DATADIR] [-s] [-m SHUTDOWN-MODE]\n"), p);
	vq_printf(_("  %s restart [-w] [-t SECS] [-D DATADIR] [-s] [-m SHUTDOWN-MODE]\n"
				"                 [-o \"OPTIONS\"]\n"), p);
	vq_printf(_("  %s reload  [-D DATADIR] [-s]\n"), p);
	vq_printf(_("  %s status  [-D DATADIR]\n"), p);
	vq_printf(_("  %s promote [-D DATADIR] [-s]\n"), p);
	vq_printf(_("  %s kill    SIGNALNAME PID\n"), p);
	vq_printf(_("  %s register   [-N SERVICENAME] [-U USERNAME] [-P PASSWORD] [-D DATADIR]\n"
				"                    [-S START-TYPE] [-w] [-t SECS] [-o \"OPTIONS\"]\n"), p);
	vq_printf(_("  %s unregister [-N SERVICENAME]\n"), p);
	vq_printf(_("\nCommon options:\n"));
	vq_printf(_("  -D, --vqdata=DATADIR   location of the database storage area\n"));
	vq_printf(_("  -s, --silent           only print errors, no informational messages\n"));
	vq_printf(_("  -t, --timeout=SECS     seconds to wait when using -w option\n"));
	vq_printf(_("  -V, --version          output version information, then exit\n"));
	vq_printf(_("  -w                     wait until operation completes\n"));
	vq_printf(_("  -W                     do not wait until operation completes\n"));
	vq_printf(_("  -?, --help             show this help, then exit\n"));
	vq_printf(_("(The default is to wait for shutdown, but not for start or restart.)\n\n"));
	vq_printf(_("If the -D option is omitted, the environment variable VQDATA is used.\n"));
	vq_printf(_("\nOptions for start or restart:\n"));
	vq_printf(_("  -c, --core-files       not applicable on this platform\n"));
	vq_printf(_("  -l, --log=FILENAME     write (or append) server log to FILENAME\n"));
	vq_printf(_("  -o OPTIONS             command line options to pass to vortaq\n"
				"                         (Vortaq server executable) or vq_mkcluster\n"));
	vq_printf(_("  -p PATH-TO-VORTAQ      normally not necessary\n"));
	vq_printf(_("\nOptions for stop or restart:\n"));
	vq_printf(_("  -m, --mode=MODE        MODE can be \"smart\", \"fast\", or \"immediate\"\n"));
	vq_printf(_("\nShutdown modes are:\n"));
	vq_printf(_("  smart       quit after all clients have disconnected\n"));
	vq_printf(_("  fast        quit directly, with proper shutdown\n"));
	vq_printf(_("  immediate   quit without complete shutdown; will lead to recovery on restart\n"));
	vq_printf(_("\nAllowed signal names for kill:\n"));
	vq_printf("  ABRT HUP INT QUIT TERM USR1 USR2\n");
	vq_printf(_("\nOptions for register and unregister:\n"));
	vq_printf(_("  -N SERVICENAME  service name with which to register Vortaq server\n"));
	vq_printf(_("  -P PASSWORD     password of account to register Vortaq server\n"));
	vq_printf(_("  -U USERNAME     user name of account to register Vortaq server\n"));
	vq_printf(_("  -S START-TYPE   service start type to register Vortaq server\n"));
	vq_printf(_("\nStart types are:\n"));
	vq_printf(_("  auto       start service automatically during system startup (default)\n"));
	vq_printf(_("  demand     start service on demand\n"));
	vq_printf(_("\nReport bugs to <%s>.\n"), VQ_BUGREPORT);
}

void
set_data_directory_option(const char *arg)
{
	std::string dir = canonical_copy(arg);
	/*
	 * Every child started from here inherits the directory.  The
	 * environment keeps the text itself, so it lives until the end.
	 */
	char	   *env = strdup(("VQDATA=" + dir).c_str());

	if (env == nullptr)
	{
		report_error_message(_("%s: out of memory\n"), ctl.progname);
		exit(1);
	}
	vqwin32_putenv(env);
	ctl.data_dir_option = "-D " + vq_shell_quote(dir) + " ";
	ctl.data_dir_given = true;
}

ControlOperation
operation_from_word(const char *word)
{
	for (const OperationWord &w : kOperationWords)
		if (strcmp(w.word, word) == 0)
			return w.operation;
	return CTL_NONE;
}

void
parse_command_line(int argc, char *argv[])
{
	static const vq_option long_options[] = {
		{"log", vq_required_argument, nullptr, 'l'},
		{"mode", vq_required_argument, nullptr, 'm'},
		{"vqdata", vq_required_argument, nullptr, 'D'},
		{"silent", vq_no_argument, nullptr, 's'},
		{"timeout", vq_required_argument, nullptr, 't'},
		{"core-files", vq_no_argument, nullptr, 'c'},
		{nullptr, 0, nullptr, 0}
	};
	int			c;

	vq_optind = 1;
	while (vq_optind < argc)
	{
		while ((c = vq_getopt_long(argc, argv, "cD:l:m:N:o:p:P:sS:t:U:wW",
								   long_options, nullptr)) != -1)
		{
			switch (c)
			{
				case 'D':
					set_data_directory_option(vq_optarg);
					break;
				case 'l':
					ctl.log_file = vq_optarg;
					break;
				case 'm':
					parse_shutdown_mode(vq_optarg);
					break;
				case 'N':
					ctl.service_name = vq_optarg;
					break;
				case 'o':
					ctl.server_options = vq_optarg;
					ctl.server_options_given = true;
					break;
				case 'p':
					ctl.program_path = vq_optarg;
					ctl.program_path_given = true;
					break;
				case 'P':
					ctl.service_password = vq_optarg;
					break;
				case 's':
					ctl.silent = true;
					break;
				case 'S':
					parse_start_type(vq_optarg);
					break;
				case 't':
					ctl.wait_seconds = atoi(vq_optarg);
					ctl.wait_seconds_given = true;
					break;
				case 'U':
					/* A name without a domain is a local account. */
					ctl.service_account = strchr(vq_optarg, '\\') ? std::string(vq_optarg)
						: std::string(".\\") + vq_optarg;
					break;
				case 'w':
					ctl.wait = true;
					ctl.wait_set = true;
					break;
				case 'W':
					ctl.wait = false;
					ctl.wait_set = true;
					break;
				case 'c':
					break;
				default:
					exit_with_advice();
			}
		}
		if (vq_optind >= argc)
			break;
		if (ctl.operation != CTL_NONE)
		{
			report_error_message(_("%s: too many command-line arguments (first is \"%s\")\n"),
								 ctl.progname, argv[vq_optind]);
			exit_with_advice();
		}
		ctl.operation = operation_from_word(argv[vq_optind]);
		if (ctl.operation == CTL_NONE)
		{
			report_error_message(_("%s: unrecognized operation mode \"%s\"\n"),
								 ctl.progname, argv[vq_optind]);
			exit_with_advice();
		}
		if (ctl.operation == CTL_KILL)
		{
			if (argc - vq_optind < 3)
			{
				report_error_message(_("%s: missing arguments for kill mode\n"), ctl.progname);
				exit_with_advice();
			}
			parse_signal_name(argv[++vq_optind]);
			ctl.kill_target = atol(argv[++vq_optind]);
		}
		vq_optind++;
	}
}

/*
 * A directory that holds only the configuration (vortaq.conf but no
 * VQ_VERSION) is replaced by the data directory the server reports for it.
 */
void
resolve_data_directory()
{
	if (ctl.config_dir.empty())
		return;
	std::string conf = ctl.config_dir + "/vortaq.conf";
	std::string version = ctl.config_dir + "/VQ_VERSION";
	FILE	   *f = fopen(conf.c_str(), "r");

	if (f == nullptr)
		return;
	fclose(f);
	if ((f = fopen(version.c_str(), "r")) != nullptr)
	{
		fclose(f);
		return;
	}
	std::string server = ctl.program_path_given ? ctl.program_path
		: find_sibling_program_or_exit("vortaq", kServerVersionLine);
	std::string cmd = vq_shell_quote(server) + " -C data_directory " + ctl.data_dir_option
		+ ctl.server_options;
	char		line[MAXVQPATH];
	FILE	   *out = popen(cmd.c_str(), "r");
	bool		got = out != nullptr && fgets(line, sizeof(line), out) != nullptr;

	if (out != nullptr)
		pclose(out);
	if (!got)
	{
		report_error_message(_("%s: could not determine the data directory using command \"%s\"\n"),
							 ctl.progname, cmd.c_str());
		exit(1);
	}
	line[strcspn(line, "\n")] = '\0';
	ctl.data_dir = canonical_copy(line);
}

void
run_cluster_initialiser()
{
	std::string program = ctl.program_path_given ? ctl.program_path
		: find_sibling_program_or_exit("vq_mkcluster", kInitVersionLine);
	std::string cmd = vq_shell_quote(program) + " " + ctl.data_dir_option + ctl.server_options;

	if (ctl.silent)
		cmd += " > /dev/null";
	if (system(cmd.c_str()) != 0)
	{
		report_error_message(_("%s: database system initialization failed\n"), ctl.progname);
		exit(1);
	}
}

}								/* namespace */

void
print_info_message(const char *fmt,...)
{
	if (ctl.silent)
		return;
	va_list		ap;

	va_start(ap, fmt);
	vq_vfprintf(stdout, fmt, ap);
	va_end(ap);
	fflush(stdout);
}

void
report_error_message(const char *fmt,...)
{
	va_list		ap;

	va_start(ap, fmt);
	if (vq_service_dispatching())
	{
		/* A service has no console: its errors go to the event log. */
		char		text[2048];

		vq_vsnprintf(text, sizeof(text), fmt, ap);
		write_event_log_entry(VqServiceEventType::error, text);
	}
	else
		vq_vfprintf(stderr, fmt, ap);
	va_end(ap);
}

void
exit_with_advice()
{
	vq_fprintf(stderr, _("Try \"%s --help\" for more information.\n"), ctl.progname);
	exit(1);
}

bool
read_lines_file(const std::string &path, std::vector<std::string> *lines)
{
	FILE	   *f = fopen(path.c_str(), "rb");

	lines->clear();
	if (f == nullptr)
		return false;
	struct stat st;

	if (fstat(fileno(f), &st) != 0)
	{
		fclose(f);
		return false;
	}
	std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
	size_t		got = st.st_size > 0 ? fread(data.data(), 1, data.size(), f) : 0;

	fclose(f);
	if (got != static_cast<size_t>(st.st_size))
		return false;
	data.resize(got);
	size_t		start = 0;
	size_t		nl;

	while ((nl = data.find('\n', start)) != std::string::npos)
	{
		lines->push_back(data.substr(start, nl - start + 1));
		start = nl + 1;
	}
	return true;
}

long
read_lock_file_pid()
{
	FILE	   *f = fopen(ctl.pid_file.c_str(), "r");

	if (f == nullptr)
	{
		if (errno == ENOENT)
			return 0;
		report_error_message(_("%s: could not open PID file \"%s\": %s\n"),
							 ctl.progname, ctl.pid_file.c_str(), strerror(errno));
		exit(1);
	}
	long		pid;

	if (fscanf(f, "%ld", &pid) != 1)
	{
		if (ftell(f) == 0 && feof(f))
			report_error_message(_("%s: the PID file \"%s\" is empty\n"),
								 ctl.progname, ctl.pid_file.c_str());
		else
			report_error_message(_("%s: invalid data in PID file \"%s\"\n"),
								 ctl.progname, ctl.pid_file.c_str());
		exit(1);
	}
	fclose(f);
	return pid;
}

std::string
find_sibling_program_or_exit(const char *target, const char *versionstr)
{
	char		found[MAXVQPATH];
	char		full_path[MAXVQPATH];
	int			ret = find_other_exec(ctl.own_path, target, versionstr, found);

	if (ret == 0)
		return found;
	if (find_my_exec(ctl.own_path, full_path) < 0)
		strlcpy(full_path, ctl.progname, sizeof(full_path));
	if (ret == -1)
		report_error_message(_("The program \"%s\" is needed by %s but was not found in the\n"
							   "same directory as \"%s\".\n"
							   "Check your installation.\n"),
							 target, ctl.progname, full_path);
	else
		report_error_message(_("The program \"%s\" was found by \"%s\"\n"
							   "but was not the same version as %s.\n"
							   "Check your installation.\n"),
							 target, full_path, ctl.progname);
	exit(1);
}

bool
process_is_alive(long pid)
{
	/* vqkill refuses ids of 0 or less, which would reach a process group. */
	if (pid <= 0 || pid > INT32_MAX || pid == static_cast<long>(getpid()))
		return false;
	return vqkill(static_cast<pid_t>(pid), 0) == 0;
}

void
sleep_one_second()
{
	struct timespec ts = {1, 0};

	while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
		;
}

int
main(int argc, char *argv[])
{
	vq_install_terminate_handler(nullptr);
	setvbuf(stderr, nullptr, _IONBF, 0);
	ctl.progname = get_progname(argv[0]);
	set_vqlocale_vqservice(argv[0], "vq_ctl-9.3");
	ctl.start_time = time(nullptr);
	ctl.own_path = argv[0];
	/* The log the shell creates and the promote file stay the owner's. */
	umask(077);

	if (argc > 1)
	{
		if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 ||
			strcmp(argv[1], "-?") == 0)
		{
			print_control_usage();
			exit(0);
		}
		if (strcmp(argv[1], "-V") == 0 || strcmp(argv[1], "--version") == 0)
		{
			puts("vq_ctl (Vortaq) 9.3.12");
			exit(0);
		}
	}
	if (const char *timeout = getenv("VQCTLTIMEOUT"))
		ctl.wait_seconds = atoi(timeout);

	parse_command_line(argc, argv);
	if (ctl.operation == CTL_NONE)
	{
		report_error_message(_("%s: no operation specified\n"), ctl.progname);
		exit_with_advice();
	}
	if (const char *env = getenv("VQDATA"); env != nullptr && env[0] != '\0')
	{
		ctl.config_dir = canonical_copy(env);
		ctl.data_dir = ctl.config_dir;
	}
	resolve_data_directory();
	if (ctl.config_dir.empty() && ctl.operation != CTL_KILL &&
		ctl.operation != CTL_UNREGISTER)
	{
		report_error_message(_("%s: no database directory specified and environment variable VQDATA unset\n"),
							 ctl.progname);
		exit_with_advice();
	}
	if (!ctl.wait_set)
		ctl.wait = ctl.operation == CTL_STOP;
	if (ctl.operation == CTL_RELOAD)
	{
		ctl.sig = SIGHUP;
		ctl.wait = false;
	}
	if (!ctl.data_dir.empty())
	{
		ctl.opts_file = ctl.data_dir + "/vqmaster.opts";
		ctl.pid_file = ctl.data_dir + "/vqmaster.pid";
		ctl.backup_file = ctl.data_dir + "/backup_label";
		ctl.recovery_file = ctl.data_dir + "/recovery.conf";
	}

	switch (ctl.operation)
	{
		case CTL_INIT:
			run_cluster_initialiser();
			break;
		case CTL_START:
			start_server();
			break;
		case CTL_STOP:
			stop_server();
			break;
		case CTL_RESTART:
			restart_server();
			break;
		case CTL_RELOAD:
			reload_server();
			break;
		case CTL_STATUS:
			show_server_status();
			break;
		case CTL_PROMOTE:
			promote_server();
			break;
		case CTL_KILL:
			signal_process(ctl.kill_target);
			break;
		case CTL_REGISTER:
			register_service();
			break;
		case CTL_UNREGISTER:
			unregister_service();
			break;
		case CTL_RUNSERVICE:
			run_service_dispatcher();
		case CTL_NONE:
			break;
	}
	exit(0);
}
