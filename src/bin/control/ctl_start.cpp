/*
 * ctl_start.cpp
 *	  The start operation of vq_ctl (also the second half of restart):
 *	  launching the server and waiting until it accepts connections.
 *
 * The server is started with posix_spawn of
 *	  /bin/sh -c 'exec <server> <options> </dev/null >><log> 2>&1'
 * in a new session: the shell opens the log for appending (created with the
 * program's mask of 077) and then becomes the server, so the spawned pid is
 * the server's own and "the started process has ended" is a waitpid with
 * WNOHANG.  The server refuses root by itself; nothing else restricts it.
 * Readiness is judged from a lock file written after this program started
 * and a connection test through libwq.
 */
#include "c.h"

#include "vq_ctl.h"

#include "libwq.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
constexpr const char *kServerVersionLine = "vortaq (Vortaq) 9.3.12\n";
}								/* namespace */

/*
 * For restart, the server options (and, without -p, the server's path)
 * come from the option file the running server wrote.
 */
void
read_options_file()
{
	if (ctl.server_options_given)
		return;
	ctl.server_options.clear();
	if (ctl.operation != CTL_RESTART)
		return;
	std::vector<std::string> lines;

	if (!read_lines_file(ctl.opts_file, &lines))
	{
		report_error_message(_("%s: could not read file \"%s\"\n"),
							 ctl.progname, ctl.opts_file.c_str());
		exit(1);
	}
	if (lines.size() != 1)
	{
		report_error_message(_("%s: option file \"%s\" must have exactly one line\n"),
							 ctl.progname, ctl.opts_file.c_str());
		exit(1);
	}
	std::string line = lines[0].substr(0, lines[0].find_first_of("\r\n"));
	size_t		split = line.find(" \"");

	if (split != std::string::npos)
	{
		ctl.server_options = line.substr(split + 1);
		line.resize(split);
	}
	if (!ctl.program_path_given)
		ctl.program_path = line;
}

pid_t
spawn_shell_command(const std::string &command)
{
	posix_spawnattr_t attr;
	pid_t		pid = 0;
	const char *argv[] = {"sh", "-c", command.c_str(), nullptr};
	sigset_t	none,
				all;
	int			rc = posix_spawnattr_init(&attr);

	sigemptyset(&none);
	sigfillset(&all);
	if (rc == 0)
	{
		/*
		 * A session of its own: a terminal's signals stay with vq_ctl.  No
		 * signal is blocked or caught in the child, whatever this process
		 * blocks (the service's control signals).
		 */
		rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
									  POSIX_SPAWN_SETSIGDEF);
		if (rc == 0)
			rc = posix_spawnattr_setsigmask(&attr, &none);
		if (rc == 0)
			rc = posix_spawnattr_setsigdefault(&attr, &all);
		if (rc == 0)
			rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr,
							 const_cast<char *const *>(argv), environ);
		posix_spawnattr_destroy(&attr);
	}
	if (rc != 0)
	{
		errno = rc;
		return -1;
	}
	return pid;
}

namespace
{
pid_t
launch_server_process()
{
	std::string cmd = "exec " + vq_shell_quote(ctl.program_path) + " " + ctl.data_dir_option
		+ ctl.server_options + " < /dev/null";

	if (!ctl.log_file.empty())
		cmd += " >> " + vq_shell_quote(ctl.log_file);
	cmd += " 2>&1";
	pid_t		pid = spawn_shell_command(cmd);

	if (pid < 0)
	{
		report_error_message(_("%s: could not start server: %s\n"), ctl.progname, strerror(errno));
		exit(1);
	}
	return pid;
}
}								/* namespace */

bool
started_process_has_ended()
{
	if (ctl.server_pid <= 0)
		return true;
	int			status;
	pid_t		r = waitpid(ctl.server_pid, &status, WNOHANG);

	return r == ctl.server_pid || (r < 0 && errno == ECHILD);
}

namespace
{
/*
 * The connection text of the new server's lock file, or empty while the
 * file is missing, short, older than this program or a single-user one.
 * Returns false (after the message) when the file cannot be used.
 */
bool
connection_text_from_lock_file(std::string *conninfo)
{
	std::vector<std::string> lines;

	if (!read_lines_file(ctl.pid_file, &lines) || lines.size() < 3)
		return true;
	if (lines.size() == 3)
	{
		report_error_message(_("\n%s: -w option is not supported when starting a pre-9.1 server\n"),
							 ctl.progname);
		return false;
	}
	if (lines.size() < 6)
		return true;
	long		pid = atol(lines[0].c_str());
	time_t		started = static_cast<time_t>(atol(lines[2].c_str()));

	if (pid <= 0 || started < ctl.start_time - 2)
		return true;
	int			port = atoi(lines[3].c_str());
	std::string host = lines[4][0] == '/' ? lines[4] : lines[5];

	host = host.substr(0, host.find('\n')).substr(0, MAXVQPATH - 1);
	if (host.empty())
	{
		report_error_message(_("\n%s: -w option cannot use a relative socket directory specification\n"),
							 ctl.progname);
		return false;
	}
	if (host == "*")
		host = "localhost";
	else if (host == "0.0.0.0")
		host = "127.0.0.1";
	else if (host == "::")
		host = "::1";
	char		text[2304];

	vq_snprintf(text, sizeof(text), "dbname=vortaq port=%d host='%s' connect_timeout=5",
				port, host.c_str());
	*conninfo = text;
	return true;
}
}								/* namespace */

WQpingResult
wait_for_server_ready(bool report_to_service)
{
	if (ctl.wait_seconds <= 0)
		return WQ_PING_REJECTING;
	std::string conninfo;
	WQpingResult result = WQ_PING_NO_RESPONSE;

	for (int second = 0;;)
	{
		if (conninfo.empty() && !connection_text_from_lock_file(&conninfo))
			return WQ_PING_NO_ATTEMPT;
		if (!conninfo.empty())
		{
			result = WQping(conninfo.c_str());
			if (result == WQ_PING_ACCEPTING || result == WQ_PING_NO_ATTEMPT)
				return result;
		}
		if (started_process_has_ended())
			return WQ_PING_NO_RESPONSE;
		if (report_to_service)
			service_wait_tick();
		else
			print_info_message(".");
		sleep_one_second();
		if (++second >= ctl.wait_seconds)
			return result;
	}
}

void
start_server()
{
	if (ctl.operation != CTL_RESTART && read_lock_file_pid() != 0)
		report_error_message(_("%s: another server might be running; trying to start server anyway\n"),
							 ctl.progname);
	read_options_file();
	if (ctl.operation == CTL_RESTART || !ctl.data_dir_given)
		ctl.data_dir_option.clear();
	if (ctl.program_path.empty())
		ctl.program_path = find_sibling_program_or_exit("vortaq", kServerVersionLine);
	ctl.server_pid = launch_server_process();
	if (!ctl.wait)
	{
		print_info_message(_("server starting\n"));
		return;
	}
	print_info_message(_("waiting for server to start..."));
	switch (wait_for_server_ready(false))
	{
		case WQ_PING_ACCEPTING:
			print_info_message(_(" done\n"));
			print_info_message(_("server started\n"));
			break;
		case WQ_PING_REJECTING:
			print_info_message(_(" stopped waiting\n"));
			print_info_message(_("server is still starting up\n"));
			break;
		case WQ_PING_NO_RESPONSE:
			print_info_message(_(" stopped waiting\n"));
			report_error_message(_("%s: could not start server\n"
								   "Examine the log output.\n"), ctl.progname);
			exit(1);
		case WQ_PING_NO_ATTEMPT:
			print_info_message(_(" failed\n"));
			report_error_message(_("%s: could not wait for server because of misconfiguration\n"),
								 ctl.progname);
			exit(1);
	}
	ctl.server_pid = 0;
}
