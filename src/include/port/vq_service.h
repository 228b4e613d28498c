/*
 * vq_service.h
 *	  Services: a registry of service records, the control of a running
 *	  service and its event log, kept in files so that a program can be
 *	  registered, run and stopped as a service on Linux.
 *
 * The registry is a directory: VQ_SERVICE_REGISTRY when set and not
 * empty, else /var/lib/vortaq/services.  A service NAME has
 *	  NAME.service	its record ("key: value" lines, below), made with
 *					O_EXCL, so of two registrations of one name exactly one
 *					succeeds;
 *	  NAME.status	the status its running process last reported (state,
 *					check point, wait hint, process id), replaced whole by a
 *					rename, so a reader sees one report or the next;
 *	  NAME.events	its event log, one line per event ("error: text");
 *					every event also goes to syslog under the event source.
 * A service name is 1 to 200 bytes without '/', line breaks or a leading
 * '.'.  Nothing secret is written: a password given at registration is
 * never stored (whoever starts services as another account here is root
 * and needs none); the record says only that one was given.
 *
 * Whoever runs services (a system's init, or a person) starts the record's
 * command line with /bin/sh -c.  That program calls vq_service_dispatch,
 * which runs the service's main routine on the calling thread and, on a
 * thread of its own, turns signals into controls for the control handler:
 *	  SIGTERM, SIGINT	stop		SIGPWR	shutdown
 *	  SIGUSR1			pause		SIGUSR2	continue
 * vq_service_send_control sends a control to a running service this way.
 * The handler runs on the control thread while the main routine runs;
 * vq_service_report_status may be called from both.
 */
#ifndef VQ_PORT_VQ_SERVICE_H
#define VQ_PORT_VQ_SERVICE_H

#include <string>

/* Start types of a record. */
constexpr int VQ_SERVICE_AUTO_START = 2;
constexpr int VQ_SERVICE_DEMAND_START = 3;

struct VqServiceRecord
{
	std::string name;
	std::string display_name;
	std::string command_line;	/* run with /bin/sh -c */
	int			start_type = VQ_SERVICE_AUTO_START;
	std::string account;		/* empty: the system's own account */
	bool		password_given = false;
};

enum class VqServiceState
{
	stopped = 1,
	start_pending = 2,
	stop_pending = 3,
	running = 4
};

enum class VqServiceControl
{
	stop,
	pause,
	resume,
	shutdown
};

enum class VqServiceEventType
{
	error,
	warning,
	information
};

struct VqServiceStatus
{
	VqServiceState state = VqServiceState::stopped;
	unsigned	exit_code = 0;
	unsigned	check_point = 0;
	unsigned	wait_hint_ms = 0;
};

/* The registry directory (see above). */
extern std::string vq_service_registry_dir();

/*
 * Makes the registry directory when it is missing and checks that records
 * can be written there: 0 or an errno.
 */
extern int	vq_service_open_registry();

/*
 * Registers a record, making the registry directory when it is missing.
 * 0, EEXIST when the name is registered (the record stays as it was),
 * EINVAL for a name that cannot be one, or the errno of the failure.
 */
extern int	vq_service_register(const VqServiceRecord &record);

/* Reads a record: 0, ENOENT when the name is not registered, or an errno. */
extern int	vq_service_read(const std::string &name, VqServiceRecord *record);

/*
 * Removes a record with its status and event log: 0, ENOENT when the name
 * is not registered, or an errno.  A running service goes on running.
 */
extern int	vq_service_unregister(const std::string &name);

using VqServiceMain = void (*)();
using VqServiceControlHandler = void (*)(VqServiceControl control);

/*
 * Runs `main` as the registered service `name` and returns when it has
 * returned: 0, ENOENT when the name is not registered, or an errno when
 * the control thread cannot be started.  Only one service per process.
 */
extern int	vq_service_dispatch(const std::string &name, VqServiceMain main,
								VqServiceControlHandler handler);

/* True between the start and the end of vq_service_dispatch. */
extern bool vq_service_dispatching();

/* Writes the status of the dispatching service (see above). */
extern void vq_service_report_status(const VqServiceStatus &status);

/*
 * Reads a service's last status and the process id that reported it:
 * 0, ENOENT when it has reported none, or an errno.
 */
extern int	vq_service_read_status(const std::string &name, VqServiceStatus *status, long *pid);

/* Sends a control to the running service `name`: 0 or an errno (ESRCH: not running). */
extern int	vq_service_send_control(const std::string &name, VqServiceControl control);

/*
 * Writes one event under `source`: to syslog and, while a service is
 * dispatching, to its event log.
 */
extern void vq_service_write_event(const char *source, VqServiceEventType type, const char *text);

#endif							/* VQ_PORT_VQ_SERVICE_H */
