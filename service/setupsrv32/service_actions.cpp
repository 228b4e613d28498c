/*
 * service_actions.cpp
 *	  Starting and stopping the product's service, ending the product's
 *	  leftover processes after a stop, and finding out whether the service
 *	  of the installed Strandel version runs.
 */
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform_context.h"
#include "service_wait.h"
#include "srv32_action.h"
#include "text_units.h"

namespace
{

constexpr const char *kLeftoverNames[] = {"Quorsel", "rmid", "javaw"};
constexpr uint32_t kStopSettleMs = 30000;
constexpr uint32_t kSweepPauseMs = 2000;

void
Log(const Srv32Run &run, const std::string &text)
{
	WriteActionLog(run.handle, text);
}

/* The image's file name: what follows its last separator. */
std::string
ImageName(const std::string &path)
{
	const size_t slash = path.find_last_of('/');

	return slash == std::string::npos ? path : path.substr(slash + 1);
}

}								/* namespace */

/* The server directory of "TRQSERVER"; -1 after logging when it is not set (or does not fit). */
int
GetServerDirFromEnvironment(const Srv32Run &run, std::string *directory)
{
	const char *value = getenv("TRQSERVER");

	if (value == nullptr || vq_text_characters(value) >= kLogCharacters)
	{
		Log(run, "Error: Tirmano Server installation not found.");
		return -1;
	}
	*directory = value;
	return 0;
}

/*
 * 1 when the opened process's image lies under the server directory and
 * is not the process killer, -1 otherwise.  Under means: the image path
 * begins with the directory's canonical form and a separator, so that a
 * directory that is a mere prefix of another, or the root, selects nothing.
 */
int
IsProductProcess(const Srv32Run &run, ProcessHandle *process, const std::string &serverDir, std::string *imagePath)
{
	if (process == nullptr || serverDir.empty() || imagePath == nullptr)
		return -1;
	Log(run, "Getting path in device form");
	const std::optional<std::string> image = process->image_path();

	if (!image)
		return -1;
	*imagePath = *image;
	Log(run, LogText(kLogCharacters, "Checking if process %s originates from %s", image->c_str(), serverDir.c_str()));
	Log(run, "Checking if process is pkill.exe");
	if (image->find("pkill.exe") != std::string::npos)
		return -1;
	const std::optional<std::string> form = vq_installation_form(run.platform->processes(), serverDir);

	Log(run, "Examining path:");
	if (form && vq_path_under_directory(*image, *form))
	{
		Log(run, "Is Tirmano process");
		return 1;
	}
	Log(run, "Is NOT Tirmano process");
	return -1;
}

/*
 * Ends the product's processes whose image file is named exactly `name`
 * (a longer name that merely contains it is another program); 0 after the
 * scan, -1 when the server directory or the process list cannot be had.
 */
int
KillProductProcesses(const Srv32Run &run, const char *name)
{
	Log(run, LogText(kLogCharacters, "Attempting to kill processes named %s...", name));
	std::string serverDir;

	if (GetServerDirFromEnvironment(run, &serverDir) != 0)
	{
		Log(run, "Unable to retrieve Tirmano Server folder path.");
		return -1;
	}
	Processes  &processes = run.platform->processes();
	const auto	pids = processes.enumerate();

	if (!pids)
	{
		Log(run, "No processes found...");
		return -1;
	}
	for (const uint32_t pid : *pids)
	{
		std::unique_ptr<ProcessHandle> process = processes.open(pid);

		if (!process)
		{
			Log(run, LogText(kLogCharacters, "OpenProcess with pid:%lu returned NULL, error: %lu",
							 static_cast<unsigned long>(pid), static_cast<unsigned long>(errno)));
			continue;
		}
		Log(run, LogText(kLogCharacters, "Successfully opened process %lu", static_cast<unsigned long>(pid)));
		std::string image;

		if (IsProductProcess(run, process.get(), serverDir, &image) == -1)
		{
			Log(run, LogText(kLogCharacters, "Process %lu is not Tirmano Server process", static_cast<unsigned long>(pid)));
			continue;
		}
		if (ImageName(image) == name)
		{
			Log(run, LogText(kLogCharacters, "Terminating process - %lu", static_cast<unsigned long>(pid)));
			Log(run, LogText(kLogCharacters, process->terminate(1) ? "Successfully terminated process - %lu"
							 : "Failed to terminate process - %lu", static_cast<unsigned long>(pid)));
		}
		else
			Log(run, LogText(kLogCharacters, "Process %s does not match", image.c_str()));
	}
	Log(run, "Returning from kill function.");
	return 0;
}

VQ_SRV32_ACTION
DoStartSvc(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string name = GetInstallerProperty(run.handle, "CustomActionData");

		return StartServiceAndWait(run.platform->services(), run.platform->clock(), Srv32Log(run.handle), name) ==
			StartOutcome::attempted ? 0 : 1;
	});
}

VQ_SRV32_ACTION
DoStopSvc(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string name = GetInstallerProperty(run.handle, "CustomActionData");
		const StopOutcome outcome = StopServiceAndWait(run.platform->services(), run.platform->clock(),
													   Srv32Log(run.handle), name, kStopSettleMs);

		if (outcome == StopOutcome::open_failed)
			return 1;
		/* leftovers are ended only after a stop this call brought about */
		if (outcome == StopOutcome::stopped)
			for (const char *leftover : kLeftoverNames)
			{
				Log(run, LogText(kLogCharacters, "Invoking kill on %s processes", leftover));
				KillProductProcesses(run, leftover);
				run.platform->clock().sleep_ms(kSweepPauseMs);
			}
		return 0;
	});
}

VQ_SRV32_ACTION
MsiStrandelSvcDetect(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string version = GetInstallerProperty(run.handle, "StrandelVersion");
		std::string service;

		if (version.find("10.2") != std::string::npos)
		{
			SetInstallerProperty(run.handle, "StrandelSvcName", "Tirmano Strandel Processor (TirmanoStrandelProcessor)");
			service = "TirmanoStrandelProcessor";
		}
		if (version.find("10.3") != std::string::npos)
		{
			SetInstallerProperty(run.handle, "StrandelSvcName", "Tirmano Strandel (TirmanoStrandel)");
			service = "TirmanoStrandel";
		}
		if (service.empty())
			return 0;
		Log(run, LogText(kLogCharacters, "Checking %s service status", service.c_str()));
		ServiceControl &services = run.platform->services();
		ServiceStatus status;

		if (const uint32_t e = services.open_manager())
		{
			Log(run, ServiceCallFailed("OpenSCManager", e));
			return 1;
		}
		if (const uint32_t e = services.open_service(service))
		{
			Log(run, ServiceCallFailed("OpenService", e));
			return 1;
		}
		if (const uint32_t e = services.query_status(service, &status))
		{
			Log(run, ServiceCallFailed("QueryServiceStatusEx", e));
			return 1;
		}
		if (status.state != kServiceStopped && status.state != kServiceStopPending)
		{
			Log(run, "StrandelService running\n");
			SetInstallerProperty(run.handle, "STRANDELSVC", "TRUE");
		}
		return 0;
	});
}
