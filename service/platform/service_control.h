/*
 * service_control.h
 *	  The services of this computer: their state, stopping and starting
 *	  them, their start type and the account they run under.
 *
 * Every call answers with a system error code (system_errors.h), 0 for
 * success.  A caller first opens the service manager and the service (the
 * two checks the installer actions report on), then asks for the status,
 * the running services that depend on it, or sends controls.
 *
 * The Linux backend drives systemd units named "<service>.service" with
 * `systemctl` (no shell between): a unit that `systemctl is-active` finds
 * active is running, an inactive one answers kErrorServiceNotActive; stop
 * and start do not wait (the utilities poll); a unit that is enabled
 * starts automatically.  The logon account is a drop-in
 * "<root>/etc/systemd/system/<service>.service.d/runas.conf" holding
 * "User=<user>" (the part after a domain's backslash); the password has no
 * use there and is not stored.  The root is "/" for the system (which is
 * then told to reload its units) or a directory of the caller's, where
 * nothing is reloaded.  The status maps systemd's ActiveState (active or
 * reloading: running; activating: start pending; deactivating: stop
 * pending; anything else: stopped) and ExecMainStatus (the exit code);
 * systemd reports no check point or wait hint, so both are 0.  The
 * dependents are the units of RequiredBy that are active.
 */
#ifndef VQ_SERVICE_CONTROL_H
#define VQ_SERVICE_CONTROL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;

constexpr uint32_t kServiceAutoStart = 2;
constexpr uint32_t kServiceDemandStart = 3;

/* A service's status as the service manager reports it. */
struct ServiceStatus
{
	uint32_t	state = kServiceStopped;
	uint32_t	win32_exit_code = 0;
	uint32_t	check_point = 0;
	uint32_t	wait_hint_ms = 0;
};

class ServiceControl
{
public:
	virtual ~ServiceControl() = default;

	/* Opens the service manager with all access. */
	virtual uint32_t open_manager() = 0;

	/* Opens the service; kErrorServiceDoesNotExist when there is none of that name. */
	virtual uint32_t open_service(const std::string &service) = 0;

	/* The service's status. */
	virtual uint32_t query_status(const std::string &service, ServiceStatus *status) = 0;

	/* The running services that depend on the service, in the manager's order. */
	virtual uint32_t active_dependents(const std::string &service, std::vector<std::string> *names) = 0;

	/* The service's current state (kServiceRunning ...); kErrorServiceNotActive when it is stopped. */
	virtual uint32_t interrogate(const std::string &service, uint32_t *state) = 0;

	/* Sends the stop control; kErrorServiceNotActive when it was not running. */
	virtual uint32_t stop(const std::string &service) = 0;

	/* Starts the service without arguments and without waiting. */
	virtual uint32_t start(const std::string &service) = 0;

	virtual uint32_t query_start_type(const std::string &service, uint32_t *start_type) = 0;

	/* Makes the service run in its own process under the account, with the start type. */
	virtual uint32_t change_logon(const std::string &service, uint32_t start_type, const std::string &account,
								  const std::string &password) = 0;

	/* The account the service runs under. */
	virtual uint32_t query_account(const std::string &service, std::string *account) = 0;
};

/* The systemd backend over the root directory ("/" for the system itself). */
extern std::unique_ptr<ServiceControl> make_linux_service_control(const std::string &root);

#endif							/* VQ_SERVICE_CONTROL_H */
