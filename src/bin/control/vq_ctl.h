/*
 * vq_ctl.h
 *	  The settings and shared routines of the server control program.
 *
 * The command line fills one process-wide ControlSettings record before any
 * operation runs; the operations (start and its wait in ctl_start.cpp, the
 * signalling operations in ctl_signal.cpp, the service operations in
 * ctl_service.cpp) only read it.  Every operation
 * ends the process: 0 on success, 1 after any error, 3 from status when no
 * server runs.
 */
#ifndef VQ_BIN_CONTROL_VQ_CTL_H
#define VQ_BIN_CONTROL_VQ_CTL_H

#include "c.h"

#include "libwq.h"
#include "port/vq_service.h"

#include <libintl.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

enum ControlOperation
{
	CTL_NONE = 0,
	CTL_INIT = 1,
	CTL_START = 2,
	CTL_STOP = 3,
	CTL_RESTART = 4,
	CTL_RELOAD = 5,
	CTL_STATUS = 6,
	CTL_PROMOTE = 7,
	CTL_KILL = 8,
	CTL_REGISTER = 9,
	CTL_UNREGISTER = 10,
	CTL_RUNSERVICE = 11
};

enum ShutdownMode
{
	SHUTDOWN_SMART = 0,
	SHUTDOWN_FAST = 1,
	SHUTDOWN_IMMEDIATE = 2
};

/* The exit status of status when no server runs. */
constexpr int CTL_EXIT_NOT_RUNNING = 3;

struct ControlSettings
{
	ControlOperation operation = CTL_NONE;
	std::string config_dir;		/* empty: none */
	std::string data_dir;
	std::string data_dir_option;	/* "-D '<dir>' " or empty */
	bool		data_dir_given = false;
	std::string server_options;
	bool		server_options_given = false;
	std::string program_path;
	bool		program_path_given = false;
	std::string log_file;
	bool		wait = false;
	bool		wait_set = false;
	int			wait_seconds = 60;
	bool		wait_seconds_given = false;
	bool		silent = false;
	ShutdownMode shutdown_mode = SHUTDOWN_SMART;
	int			sig = SIGTERM;
	std::string service_name = "Vortaq";
	std::string service_account;
	std::string service_password;
	int			service_start_type = 2;
	long		kill_target = 0;
	const char *progname = "vq_ctl";
	const char *own_path = "";
	time_t		start_time = 0;
	std::string opts_file;
	std::string pid_file;
	std::string backup_file;
	std::string recovery_file;
	pid_t		server_pid = 0;	/* the started process; 0 when none */
};

extern ControlSettings ctl;

/* A message in the program's text domain. */
__attribute__((format_arg(1))) inline const char *
_(const char *msgid)
{
	return gettext(msgid);
}

/* Standard output and a flush, unless silent. */
extern void print_info_message(const char *fmt,...) vq_attribute_printf(1, 2);
/* Standard error, or the event log while the program runs as a service. */
extern void report_error_message(const char *fmt,...) vq_attribute_printf(1, 2);
/* The advice line after a command-line error, then exit 1. */
[[noreturn]] extern void exit_with_advice();

/*
 * The lines of a file, each with its line feed; text after the last line
 * feed is dropped.  False when the file cannot be opened or read whole.
 */
extern bool read_lines_file(const std::string &path, std::vector<std::string> *lines);
/* The first number of the lock file: 0 when missing, negative for a single-user server. */
extern long read_lock_file_pid();
/* The full path of a sibling program of the running version; exits when there is none. */
extern std::string find_sibling_program_or_exit(const char *target, const char *versionstr);
/* True when `pid` is another process that accepts signals from us. */
extern bool process_is_alive(long pid);
/* Sleeps one second of the waits. */
extern void sleep_one_second();

/* For restart (and the service), the server options of -o or the option file. */
extern void read_options_file();
/*
 * Starts /bin/sh -c `command` in a session of its own, with no signal
 * blocked or caught: its process id, or -1 with errno set.
 */
extern pid_t spawn_shell_command(const std::string &command);
/* True when the process of ctl.server_pid has ended (it is then reaped). */
extern bool started_process_has_ended();

/*
 * Waits until the started server accepts connections (the connection
 * test's result).  Each second of waiting prints a dot or, for the
 * service, raises its wait hint and check point (service_wait_tick).
 */
extern WQpingResult wait_for_server_ready(bool report_to_service);

extern void start_server();
extern void stop_server();
extern void restart_server();
extern void reload_server();
extern void promote_server();
extern void show_server_status();
extern void signal_process(long pid);
extern void parse_shutdown_mode(const char *word);
extern void parse_signal_name(const char *word);

/* The service operations (ctl_service.cpp). */
extern void parse_start_type(const char *word);
extern void register_service();
extern void unregister_service();
[[noreturn]] extern void run_service_dispatcher();
extern void service_wait_tick();
/* The event log of a process that runs as a service. */
extern void write_event_log_entry(VqServiceEventType type, const char *text);

#endif							/* VQ_BIN_CONTROL_VQ_CTL_H */
