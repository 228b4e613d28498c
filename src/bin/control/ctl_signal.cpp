/*
 * ctl_signal.cpp
 *	  The operations of vq_ctl that act on a running server: stop, restart,
 *	  reload, promote, status and kill.  Each finds the supervisor through
 *	  the first line of vqmaster.pid and reaches it with kill(2), using the
 *	  supervisor's meanings: TERM smart, INT fast and QUIT immediate
 *	  shutdown, HUP reload, USR1 promote.
 */
#include "c.h"

#include "vq_ctl.h"

#include "port/vq_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <unistd.h>

namespace
{
struct ModeWord
{
	const char *word;
	const char *abbreviation;
	ShutdownMode mode;
	int			sig;
};

constexpr ModeWord kShutdownModes[] = {
	{"smart", "s", SHUTDOWN_SMART, SIGTERM},
	{"fast", "f", SHUTDOWN_FAST, SIGINT},
	{"immediate", "i", SHUTDOWN_IMMEDIATE, SIGQUIT},
};

struct SignalName
{
	const char *name;
	int			sig;
};

constexpr SignalName kSignalNames[] = {
	{"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
	{"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
};

/* Sends `sig` to a positive process id; false with errno set otherwise. */
bool
send_signal(long pid, int sig)
{
	if (pid <= 0 || pid > INT32_MAX)
	{
		errno = ESRCH;
		return false;
	}
	return vqkill(static_cast<pid_t>(pid), sig) == 0;
}

bool
file_exists(const std::string &path)
{
	return access(path.c_str(), F_OK) == 0;
}

/*
 * The lock file's process id for stop, reload and promote; exits when
 * there is none or a single-user server holds the directory.
 */
long
running_server_pid(const char *single_user_message, bool terminate_hint)
{
	long		pid = read_lock_file_pid();

	if (pid == 0)
	{
		report_error_message(_("%s: PID file \"%s\" does not exist\n"),
							 ctl.progname, ctl.pid_file.c_str());
		report_error_message(_("Is server running?\n"));
		exit(1);
	}
	if (pid < 0)
	{
		report_error_message(single_user_message, ctl.progname, -pid);
		if (terminate_hint)
			report_error_message(_("Please terminate the single-user server and try again.\n"));
		exit(1);
	}
	return pid;
}

/* Signals the server to shut down and waits for its lock file to go. */
void
shut_down_and_wait(long pid)
{
	if (!send_signal(pid, ctl.sig))
	{
		report_error_message(_("%s: could not send stop signal (PID: %ld): %s\n"),
							 ctl.progname, pid, strerror(errno));
		exit(1);
	}
	if (ctl.shutdown_mode == SHUTDOWN_SMART && file_exists(ctl.backup_file) &&
		!file_exists(ctl.recovery_file))
		print_info_message(_("WARNING: online backup mode is active\n"
							 "Shutdown will not complete until vq_stop_backup() is called.\n\n"));
	print_info_message(_("waiting for server to shut down..."));
	for (int second = 0; second < ctl.wait_seconds; second++)
	{
		if (read_lock_file_pid() == 0)
		{
			print_info_message(_(" done\n"));
			print_info_message(_("server stopped\n"));
			return;
		}
		print_info_message(".");
		sleep_one_second();
	}
	/* The last look: a server that went during the final second is gone. */
	if (ctl.wait_seconds > 0 && read_lock_file_pid() == 0)
	{
		print_info_message(_(" done\n"));
		print_info_message(_("server stopped\n"));
		return;
	}
	print_info_message(_(" failed\n"));
	report_error_message(_("%s: server does not shut down\n"), ctl.progname);
	if (ctl.shutdown_mode == SHUTDOWN_SMART)
		report_error_message(_("HINT: The \"-m fast\" option immediately disconnects sessions rather than\n"
							   "waiting for session-initiated disconnection.\n"));
	exit(1);
}
}								/* namespace */

void
parse_shutdown_mode(const char *word)
{
	for (const ModeWord &m : kShutdownModes)
		if (strcmp(word, m.word) == 0 || strcmp(word, m.abbreviation) == 0)
		{
			ctl.shutdown_mode = m.mode;
			ctl.sig = m.sig;
			return;
		}
	report_error_message(_("%s: unrecognized shutdown mode \"%s\"\n"), ctl.progname, word);
	exit_with_advice();
}

void
parse_signal_name(const char *word)
{
	for (const SignalName &s : kSignalNames)
		if (strcmp(word, s.name) == 0)
		{
			ctl.sig = s.sig;
			return;
		}
	report_error_message(_("%s: unrecognized signal name \"%s\"\n"), ctl.progname, word);
	exit_with_advice();
}

void
stop_server()
{
	long		pid = running_server_pid(
		_("%s: cannot stop server; single-user server is running (PID: %ld)\n"), false);

	if (!ctl.wait)
	{
		if (!send_signal(pid, ctl.sig))
		{
			report_error_message(_("%s: could not send stop signal (PID: %ld): %s\n"),
								 ctl.progname, pid, strerror(errno));
			exit(1);
		}
		print_info_message(_("server shutting down\n"));
		return;
	}
	shut_down_and_wait(pid);
}

void
restart_server()
{
	long		pid = read_lock_file_pid();

	if (pid == 0)
	{
		report_error_message(_("%s: PID file \"%s\" does not exist\n"),
							 ctl.progname, ctl.pid_file.c_str());
		report_error_message(_("Is server running?\n"));
		report_error_message(_("starting server anyway\n"));
	}
	else if (!process_is_alive(pid < 0 ? -pid : pid))
	{
		report_error_message(_("%s: old server process (PID: %ld) seems to be gone\n"),
							 ctl.progname, pid < 0 ? -pid : pid);
		report_error_message(_("starting server anyway\n"));
	}
	else if (pid < 0)
	{
		report_error_message(_("%s: cannot restart server; single-user server is running (PID: %ld)\n"),
							 ctl.progname, -pid);
		report_error_message(_("Please terminate the single-user server and try again.\n"));
		exit(1);
	}
	else
		shut_down_and_wait(pid);
	start_server();
}

void
reload_server()
{
	long		pid = running_server_pid(
		_("%s: cannot reload server; single-user server is running (PID: %ld)\n"), true);

	if (!send_signal(pid, SIGHUP))
	{
		report_error_message(_("%s: could not send reload signal (PID: %ld): %s\n"),
							 ctl.progname, pid, strerror(errno));
		exit(1);
	}
	print_info_message(_("server signaled\n"));
}

void
promote_server()
{
	long		pid = running_server_pid(
		_("%s: cannot promote server; single-user server is running (PID: %ld)\n"), false);

	if (!file_exists(ctl.recovery_file))
	{
		report_error_message(_("%s: cannot promote server; server is not in standby mode\n"),
							 ctl.progname);
		exit(1);
	}
	std::string promote_file = ctl.data_dir + "/promote";
	int			fd = open(promote_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

	if (fd < 0)
	{
		report_error_message(_("%s: could not create promote signal file \"%s\": %s\n"),
							 ctl.progname, promote_file.c_str(), strerror(errno));
		exit(1);
	}
	if (close(fd) != 0)
	{
		report_error_message(_("%s: could not write promote signal file \"%s\": %s\n"),
							 ctl.progname, promote_file.c_str(), strerror(errno));
		exit(1);
	}
	ctl.sig = SIGUSR1;
	if (!send_signal(pid, ctl.sig))
	{
		report_error_message(_("%s: could not send promote signal (PID: %ld): %s\n"),
							 ctl.progname, pid, strerror(errno));
		if (unlink(promote_file.c_str()) != 0)
			report_error_message(_("%s: could not remove promote signal file \"%s\": %s\n"),
								 ctl.progname, promote_file.c_str(), strerror(errno));
		exit(1);
	}
	print_info_message(_("server promoting\n"));
}

void
show_server_status()
{
	long		pid = read_lock_file_pid();

	/* These lines are written even with -s: they are the answer. */
	if (pid > 0 && process_is_alive(pid))
	{
		printf(_("%s: server is running (PID: %ld)\n"), ctl.progname, pid);
		std::vector<std::string> lines;

		if (read_lines_file(ctl.opts_file, &lines))
			for (const std::string &line : lines)
				fputs(line.c_str(), stdout);
		exit(0);
	}
	if (pid < 0 && process_is_alive(-pid))
	{
		printf(_("%s: single-user server is running (PID: %ld)\n"), ctl.progname, -pid);
		exit(0);
	}
	printf(_("%s: no server running\n"), ctl.progname);
	exit(CTL_EXIT_NOT_RUNNING);
}

void
signal_process(long pid)
{
	if (!send_signal(pid, ctl.sig))
	{
		report_error_message(_("%s: could not send signal %d (PID: %ld): %s\n"),
							 ctl.progname, ctl.sig, pid, strerror(errno));
		exit(1);
	}
}
