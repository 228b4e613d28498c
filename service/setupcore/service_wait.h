/*
 * service_wait.h
 *	  Starting and stopping a service and waiting for it through the
 *	  service manager, paced by the wait hint and check point the service
 *	  reports: shared by both installer libraries, each of which logs
 *	  through its own installer-log form and maps the outcome to its own
 *	  result.
 *
 * The poll step is a tenth of the wait hint, at least 1000 ms and at most
 * 10000 ms.  A stop is bounded by 30000 ms from its start; the start has
 * no overall limit while the service keeps moving its check point.
 */
#ifndef VQ_SETUPCORE_SERVICE_WAIT_H
#define VQ_SETUPCORE_SERVICE_WAIT_H

#include <cstdint>
#include <functional>
#include <string>

class Clock;
class ServiceControl;

using ActionLog = std::function<void(const std::string &)>;

enum class StartOutcome
{
	failed,						/* the manager, the service or its status could not be had, or the start failed */
	already_running,
	stop_wait_timed_out,		/* a pending stop made no progress within its wait hint */
	attempted					/* started; whether it runs is in the log */
};

enum class StopOutcome
{
	open_failed,				/* the manager or the service could not be opened */
	failed,						/* a status query or the stop control failed */
	already_stopped,
	pending_ended,				/* a stop already pending ended or timed out */
	timed_out,					/* our stop did not end within the limit */
	stopped						/* our stop ended */
};

/* The poll step for a wait hint. */
extern uint32_t ServiceWaitStep(uint32_t wait_hint_ms);

extern StartOutcome StartServiceAndWait(ServiceControl &services, Clock &clock, const ActionLog &log,
										const std::string &name);

/*
 * Stops the service after its running dependents and waits for it; once
 * it has stopped, sleeps settle_ms before logging the success line.
 */
extern StopOutcome StopServiceAndWait(ServiceControl &services, Clock &clock, const ActionLog &log,
									  const std::string &name, uint32_t settle_ms);

/* Stops every running service that depends on the service; true when all stopped within 30000 ms. */
extern bool StopActiveDependentServices(ServiceControl &services, Clock &clock, const std::string &name);

/* "<call> failed (%d)\n" with the system error code. */
extern std::string ServiceCallFailed(const char *call, uint32_t code);

#endif							/* VQ_SETUPCORE_SERVICE_WAIT_H */
