/*
 * ctl_service.cpp
 *	  The service operations of vq_ctl: register and unregister a server as
 *	  a service, and runservice, with which vq_ctl is itself the service's
 *	  program: it starts the server, reports the service's states and shuts
 *	  the server down (fast) when the service is stopped.
 *
 * The records, the status reports, the controls and the event log are
 * those of the service layer (port/vq_service.h).  The registered command
 * line is shell text: every path and name in it is quoted with
 * vq_shell_quote, and the -o text is stored as one quoted word that the
 * service hands to the server unquoted.  The control handler runs on the
 * layer's control thread while service_main waits; the status record and
 * the shutdown event are what they share, the record under a mutex.
 */
#include "c.h"

#include "vq_ctl.h"

#include "port/vq_exec.h"
#include "port/vq_process.h"
#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char *kServerVersionLine = "vortaq (Vortaq) 9.3.12\n";
constexpr const char *kEventSource = "Vortaq";
constexpr int kStopSliceMs = 5000;
constexpr unsigned kStopSlices = 12;

struct ServiceState
{
	std::mutex	lock;
	VqServiceStatus status;
	int			shutdown_event = -1;
	pid_t		server_pid = 0;
};

ServiceState service;

/* Changes the status under the lock and reports it. */
template<typename Change>
void
update_status(Change change)
{
	std::lock_guard<std::mutex> guard(service.lock);

	change(service.status);
	vq_service_report_status(service.status);
}

void
set_state(VqServiceState state)
{
	update_status([state](VqServiceStatus &s) { s.state = state; });
}

/*
 * The command line of the service: for registration vq_ctl itself with
 * runservice and the settings the service needs, for the run the server
 * with the data directory and options.
 */
std::string
build_service_command_line(bool registration)
{
	char		path[MAXVQPATH];
	std::string cmd;

	if (registration)
	{
		if (find_my_exec(ctl.own_path, path) < 0)
		{
			report_error_message(_("%s: could not find own program executable\n"), ctl.progname);
			exit(1);
		}
	}
	else if (find_other_exec(ctl.own_path, "vortaq", kServerVersionLine, path) < 0)
	{
		report_error_message(_("%s: could not find vortaq program executable\n"), ctl.progname);
		exit(1);
	}
	cmd = vq_shell_quote(path);
	if (registration)
		cmd += " runservice -N " + vq_shell_quote(ctl.service_name);
	if (!ctl.config_dir.empty())
		cmd += " -D " + vq_shell_quote(ctl.config_dir);
	if (registration)
	{
		if (ctl.wait)
			cmd += " -w";
		if (ctl.wait_seconds_given && ctl.wait_seconds != 60)
			cmd += " -t " + std::to_string(ctl.wait_seconds);
		if (ctl.silent)
			cmd += " -s";
	}
	if (!ctl.server_options.empty())
		cmd += registration ? " -o " + vq_shell_quote(ctl.server_options)
			: " " + ctl.server_options;
	return cmd;
}

/* A descriptor that becomes readable when `pid` ends; -1 when none can be had. */
int
process_end_descriptor(pid_t pid)
{
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

/* Waits up to `ms` (-1: without limit) for `fd`; true when it is readable. */
bool
readable_within(int fd, int ms)
{
	struct pollfd p = {fd, POLLIN, 0};
	int			rc;

	while ((rc = poll(&p, 1, ms)) < 0 && errno == EINTR)
		;
	return rc > 0;
}

/*
 * A fast shutdown of the server, waited for in slices that each raise the
 * check point.  A server that has not ended after twelve slices gets the
 * immediate shutdown, and the service stays stop pending, its check point
 * still rising, until the server has ended: it never reports stopped
 * while its server runs on unmanaged.
 */
void
stop_server_of_service(int server_end)
{
	unsigned	noted;

	{
		std::lock_guard<std::mutex> guard(service.lock);

		noted = service.status.check_point;
	}
	vqkill(service.server_pid, SIGINT);
	bool		immediate = false;

	for (;;)
	{
		if (server_end < 0 ? started_process_has_ended() : readable_within(server_end, kStopSliceMs))
			break;
		bool		past_slices = false;

		update_status([&](VqServiceStatus &s) {
			past_slices = s.check_point - noted >= kStopSlices;
			s.check_point++;
		});
		if (past_slices && !immediate)
		{
			vqkill(service.server_pid, SIGQUIT);
			immediate = true;
		}
		if (server_end < 0)
			sleep_one_second();
	}
}

void
service_main()
{
	update_status([](VqServiceStatus &s) {
		s = VqServiceStatus();
		s.wait_hint_ms = 60000;
		s.state = VqServiceState::start_pending;
	});
	read_options_file();
	service.shutdown_event = eventfd(0, EFD_CLOEXEC);
	if (service.shutdown_event < 0)
		return;
	/* The server runs directly: a service has no console to redirect. */
	std::string cmd = "exec " + build_service_command_line(false);

	service.server_pid = spawn_shell_command(cmd);
	if (service.server_pid <= 0)
	{
		set_state(VqServiceState::stopped);
		return;
	}
	ctl.server_pid = service.server_pid;
	int			server_end = process_end_descriptor(service.server_pid);

	if (ctl.wait)
	{
		write_event_log_entry(VqServiceEventType::information, _("Waiting for server startup...\n"));
		if (wait_for_server_ready(true) != WQ_PING_ACCEPTING)
		{
			write_event_log_entry(VqServiceEventType::error, _("Timed out waiting for server startup\n"));
			/*
			 * A server still starting is not left behind unmanaged by a
			 * service that says it has stopped.
			 */
			if (!started_process_has_ended())
				stop_server_of_service(server_end);
			if (server_end >= 0)
				close(server_end);
			set_state(VqServiceState::stopped);
			return;
		}
		write_event_log_entry(VqServiceEventType::information,
							  _("Server started and accepting connections\n"));
	}
	set_state(VqServiceState::running);

	struct pollfd waits[2] = {{service.shutdown_event, POLLIN, 0}, {server_end, POLLIN, 0}};

	while (poll(waits, server_end >= 0 ? 2 : 1, server_end >= 0 ? -1 : 1000) <= 0 ||
		   (waits[0].revents == 0 && waits[1].revents == 0))
	{
		if (server_end < 0 && started_process_has_ended())
			break;
	}
	bool		told_to_stop = waits[0].revents != 0;

	set_state(VqServiceState::stop_pending);
	if (told_to_stop)
		stop_server_of_service(server_end);
	started_process_has_ended();	/* reaps it */
	if (server_end >= 0)
		close(server_end);
	close(service.shutdown_event);
	set_state(VqServiceState::stopped);
}

void
service_control_handler(VqServiceControl control)
{
	switch (control)
	{
		case VqServiceControl::stop:
		case VqServiceControl::shutdown:
			{
				update_status([](VqServiceStatus &s) {
					s.wait_hint_ms = 10000;
					s.state = VqServiceState::stop_pending;
				});
				uint64_t	one = 1;

				if (write(service.shutdown_event, &one, sizeof(one)) < 0)
				{
					/* The counter cannot overflow from ones; nothing to do. */
				}
				break;
			}
		case VqServiceControl::pause:
			{
				std::lock_guard<std::mutex> guard(service.lock);

				service.status.wait_hint_ms = 5000;
			}
			/* Pausing rereads the server's configuration. */
			if (service.server_pid > 0)
				vqkill(service.server_pid, SIGHUP);
			break;
		case VqServiceControl::resume:
			break;
	}
}
}								/* namespace */

void
parse_start_type(const char *word)
{
	if (strcmp(word, "a") == 0 || strcmp(word, "auto") == 0)
		ctl.service_start_type = VQ_SERVICE_AUTO_START;
	else if (strcmp(word, "d") == 0 || strcmp(word, "demand") == 0)
		ctl.service_start_type = VQ_SERVICE_DEMAND_START;
	else
	{
		report_error_message(_("%s: unrecognized start type \"%s\"\n"), ctl.progname, word);
		exit_with_advice();
	}
}

void
write_event_log_entry(VqServiceEventType type, const char *text)
{
	if (ctl.silent && type == VqServiceEventType::information)
		return;
	vq_service_write_event(kEventSource, type, text);
}

void
service_wait_tick()
{
	update_status([](VqServiceStatus &s) {
		s.wait_hint_ms += 6000;
		s.check_point++;
	});
}

void
register_service()
{
	VqServiceRecord record;

	if (vq_service_open_registry() != 0)
	{
		report_error_message(_("%s: could not open service manager\n"), ctl.progname);
		exit(1);
	}
	if (vq_service_read(ctl.service_name, &record) == 0)
	{
		report_error_message(_("%s: service \"%s\" already registered\n"),
							 ctl.progname, ctl.service_name.c_str());
		exit(1);
	}
	record.name = ctl.service_name;
	record.display_name = ctl.service_name;
	record.command_line = build_service_command_line(true);
	record.start_type = ctl.service_start_type;
	record.account = ctl.service_account;
	record.password_given = !ctl.service_password.empty();
	int			err = vq_service_register(record);

	if (err == EEXIST)
	{
		report_error_message(_("%s: service \"%s\" already registered\n"),
							 ctl.progname, ctl.service_name.c_str());
		exit(1);
	}
	if (err != 0)
	{
		report_error_message(_("%s: could not register service \"%s\": error code %lu\n"),
							 ctl.progname, ctl.service_name.c_str(), static_cast<unsigned long>(err));
		exit(1);
	}
}

void
unregister_service()
{
	VqServiceRecord record;

	if (vq_service_read(ctl.service_name, &record) != 0)
	{
		report_error_message(_("%s: service \"%s\" not registered\n"),
							 ctl.progname, ctl.service_name.c_str());
		exit(1);
	}
	if (int err = vq_service_unregister(ctl.service_name); err != 0)
	{
		report_error_message(_("%s: could not unregister service \"%s\": error code %lu\n"),
							 ctl.progname, ctl.service_name.c_str(), static_cast<unsigned long>(err));
		exit(1);
	}
}

void
run_service_dispatcher()
{
	int			err = vq_service_dispatch(ctl.service_name, service_main, service_control_handler);

	if (err != 0)
	{
		report_error_message(_("%s: could not start service \"%s\": error code %lu\n"),
							 ctl.progname, ctl.service_name.c_str(), static_cast<unsigned long>(err));
		exit(1);
	}
	exit(0);
}
