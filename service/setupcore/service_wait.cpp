/*
 * service_wait.cpp
 *	  Service start and stop with wait-hint polling (service_wait.h).
 */
#include "service_wait.h"

#include <vector>

#include "clock.h"
#include "service_control.h"

namespace
{

constexpr uint64_t kStopLimitMs = 30000;

std::string
number_line(const char *label, uint32_t value)
{
	return std::string(label) + std::to_string(static_cast<int32_t>(value)) + "\n";
}

}								/* namespace */

std::string
ServiceCallFailed(const char *call, uint32_t code)
{
	return std::string(call) + " failed (" + std::to_string(static_cast<int32_t>(code)) + ")\n";
}

uint32_t
ServiceWaitStep(uint32_t wait_hint_ms)
{
	const uint32_t step = wait_hint_ms / 10;

	return step < 1000 ? 1000 : step > 10000 ? 10000 : step;
}

StartOutcome
StartServiceAndWait(ServiceControl &services, Clock &clock, const ActionLog &log, const std::string &name)
{
	if (const uint32_t e = services.open_manager())
	{
		log(ServiceCallFailed("OpenSCManager", e));
		return StartOutcome::failed;
	}
	if (const uint32_t e = services.open_service(name))
	{
		log(ServiceCallFailed("OpenService", e));
		return StartOutcome::failed;
	}
	ServiceStatus status;

	if (const uint32_t e = services.query_status(name, &status))
	{
		log(ServiceCallFailed("QueryServiceStatusEx", e));
		return StartOutcome::failed;
	}
	if (status.state != kServiceStopped && status.state != kServiceStopPending)
	{
		log("Cannot start the service because it is already running\n");
		return StartOutcome::already_running;
	}

	uint64_t	noted = clock.now_ms();
	uint32_t	check_point = status.check_point;

	while (status.state == kServiceStopPending)
	{
		clock.sleep_ms(ServiceWaitStep(status.wait_hint_ms));
		if (const uint32_t e = services.query_status(name, &status))
		{
			log(ServiceCallFailed("QueryServiceStatusEx", e));
			return StartOutcome::failed;
		}
		if (status.check_point > check_point)
		{
			noted = clock.now_ms();
			check_point = status.check_point;
		}
		else if (clock.now_ms() - noted > status.wait_hint_ms)
		{
			log("Timeout waiting for service to stop\n");
			return StartOutcome::stop_wait_timed_out;
		}
	}

	if (const uint32_t e = services.start(name))
	{
		log(ServiceCallFailed("StartService", e));
		return StartOutcome::failed;
	}
	log("Service start pending...\n");
	if (const uint32_t e = services.query_status(name, &status))
	{
		log(ServiceCallFailed("QueryServiceStatusEx", e));
		return StartOutcome::failed;
	}
	noted = clock.now_ms();
	check_point = status.check_point;
	while (status.state == kServiceStartPending)
	{
		clock.sleep_ms(ServiceWaitStep(status.wait_hint_ms));
		log("Inside Service is pending while loop");
		if (const uint32_t e = services.query_status(name, &status))
		{
			log(ServiceCallFailed("QueryServiceStatusEx", e));
			break;
		}
		if (status.check_point > check_point)
		{
			log("Continue to wait and check");
			noted = clock.now_ms();
			check_point = status.check_point;
		}
		else
		{
			log("Else Continue to wait and check");
			if (clock.now_ms() - noted > status.wait_hint_ms)
			{
				log("No progress made within wait hint");
				break;
			}
		}
	}
	if (status.state == kServiceRunning)
		log("Service started successfully.\n");
	else
	{
		log("Service not started. \n");
		log(number_line("  Current State: ", status.state));
		log(number_line("  Exit Code: ", status.win32_exit_code));
		log(number_line("  Check Point: ", status.check_point));
		log(number_line("  Wait Hint: ", status.wait_hint_ms));
	}
	return StartOutcome::attempted;
}

StopOutcome
StopServiceAndWait(ServiceControl &services, Clock &clock, const ActionLog &log, const std::string &name,
				   uint32_t settle_ms)
{
	const uint64_t start = clock.now_ms();

	if (const uint32_t e = services.open_manager())
	{
		log(ServiceCallFailed("OpenSCManager", e));
		return StopOutcome::open_failed;
	}
	if (const uint32_t e = services.open_service(name))
	{
		log(ServiceCallFailed("OpenService", e));
		return StopOutcome::open_failed;
	}
	ServiceStatus status;

	if (const uint32_t e = services.query_status(name, &status))
	{
		log(ServiceCallFailed("QueryServiceStatusEx", e));
		return StopOutcome::failed;
	}
	if (status.state == kServiceStopped)
	{
		log("Service is already stopped.\n");
		return StopOutcome::already_stopped;
	}
	while (status.state == kServiceStopPending)
	{
		log("Service stop pending...\n");
		clock.sleep_ms(ServiceWaitStep(status.wait_hint_ms));
		if (const uint32_t e = services.query_status(name, &status))
		{
			log(ServiceCallFailed("QueryServiceStatusEx", e));
			return StopOutcome::failed;
		}
		if (status.state == kServiceStopped)
		{
			log("Service stopped successfully.\n");
			return StopOutcome::pending_ended;
		}
		if (clock.now_ms() - start > kStopLimitMs)
		{
			log("Service stop timed out.\n");
			return StopOutcome::pending_ended;
		}
	}

	StopActiveDependentServices(services, clock, name);

	if (const uint32_t e = services.stop(name))
	{
		log(ServiceCallFailed("ControlService", e));
		return StopOutcome::failed;
	}
	while (status.state != kServiceStopped)
	{
		clock.sleep_ms(status.wait_hint_ms);
		if (const uint32_t e = services.query_status(name, &status))
		{
			log(ServiceCallFailed("QueryServiceStatusEx", e));
			return StopOutcome::failed;
		}
		if (status.state == kServiceStopped)
			break;
		if (clock.now_ms() - start > kStopLimitMs)
		{
			log("Wait timed out\n");
			return StopOutcome::timed_out;
		}
	}
	if (settle_ms > 0)
		clock.sleep_ms(settle_ms);
	log("Service stopped successfully\n");
	return StopOutcome::stopped;
}

bool
StopActiveDependentServices(ServiceControl &services, Clock &clock, const std::string &name)
{
	const uint64_t start = clock.now_ms();
	std::vector<std::string> dependents;

	if (services.active_dependents(name, &dependents) != 0)
		return false;
	for (const std::string &dependent : dependents)
	{
		ServiceStatus status;

		if (services.open_service(dependent) != 0 || services.stop(dependent) != 0 ||
			services.query_status(dependent, &status) != 0)
			return false;
		while (status.state != kServiceStopped)
		{
			clock.sleep_ms(status.wait_hint_ms);
			if (services.query_status(dependent, &status) != 0)
				return false;
			if (status.state != kServiceStopped && clock.now_ms() - start > kStopLimitMs)
				return false;
		}
	}
	return true;
}
