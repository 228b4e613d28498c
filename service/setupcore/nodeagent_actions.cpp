/*
 * nodeagent_actions.cpp
 *	  The actions that run the product's node agent with the product's own
 *	  Java run time at uninstall, upgrade and patch time, in step with the
 *	  product's service.
 */
#include "action_entry.h"
#include "platform_context.h"
#include "service_wait.h"
#include "text_units.h"

namespace
{

constexpr uint32_t kUpgradePollMs = 1000;
constexpr uint64_t kUpgradeLimitMs = 600000;
constexpr size_t kPathCharacters = 260;

/* The fields of both node-agent actions. */
struct NodeAgentData
{
	std::string serviceName;
	std::string installDir;
	std::string searchString;
};

NodeAgentData
ReadNodeAgentData(const ActionRun &run)
{
	const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 5);

	return {f[0], f[3], f[4]};
}

/* The code-base address of the product's common library: producthome as a file URL, blanks escaped. */
std::string
CodeBase(const std::string &installDir)
{
	std::string home;

	for (const char c : ProductHome(installDir))
		home += c == ' ' ? std::string("%20") : std::string(1, c);
	/* an absolute path here already starts with the URL's path slash */
	if (!home.empty() && home[0] == '/')
		home.erase(0, 1);
	return "file:/" + home + "/framework/lib/system/tirmano-common.jar";
}

/* The node agent's parameters for a command (the code base only at uninstall). */
std::string
NodeAgentParameters(const NodeAgentData &data, const std::string &classPath, const std::string &command,
					bool withCodeBase)
{
	std::vector<std::string> items = {"-XX:MinHeapFreeRatio=40",
									  "-XX:MaxHeapFreeRatio=70",
									  "-XX:MetaspaceSize=120m",
									  "-XX:MaxMetaspaceSize=700m",
									  "-Xmx2048m",
									  "-Xms128m",
									  "-Detc.dir=" + Quoted("@F@framework/etc"),
									  "-Dpkill.dir=" + Quoted("@F@framework/bin"),
									  "-Dproducthome.dir=" + Quoted(ProductHome(data.installDir)),
									  "-Dobserverslib.dir=" + Quoted("@F@framework/lib/system/observers")};

	if (withCodeBase)
		items.push_back("-Djava.rmi.server.codebase=" + Quoted(CodeBase(data.installDir)));
	items.push_back("-classpath " + Quoted(classPath));
	items.push_back(kNodeAgentMainClass);
	items.push_back(command);
	return ReplaceInstallDirectory(JoinParameters(items), data.installDir);
}

/* Opens the manager and the service and reads its status, logging a failure; false then. */
bool
OpenProductService(ActionRun &run, const std::string &name, ServiceStatus *status)
{
	ServiceControl &services = run.platform->services();

	if (const uint32_t e = services.open_manager())
		LogToInstaller(run.session, ServiceCallFailed("OpenSCManager", e));
	else if (const uint32_t e2 = services.open_service(name))
		LogToInstaller(run.session, ServiceCallFailed("OpenService", e2));
	else if (const uint32_t e3 = services.query_status(name, status))
		LogToInstaller(run.session, ServiceCallFailed("QueryServiceStatusEx", e3));
	else
		return true;
	return false;
}

}								/* namespace */

VQ_SETUP_ACTION
NodeAgentOnUninstall(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const NodeAgentData data = ReadNodeAgentData(run);
		ServiceStatus status;

		if (!OpenProductService(run, data.serviceName, &status))
			return;
		const std::string java = data.installDir + kJavaProgram;
		const std::string classPath = ProductClassPath(run.session, data.installDir, data.searchString);
		Clock	   &clock = run.platform->clock();

		if (status.state != kServiceRunning)
		{
			LogToInstaller(run.session, "Service is not running \n");
			RunProgramIfPresent(run, java, NodeAgentParameters(data, classPath, "beforeUninstall", true));
			StartServiceAndWait(run.platform->services(), clock, InstallerLog(run), data.serviceName);
			clock.sleep_ms(10000);
		}
		LogToInstaller(run.session, "Service is running \n");
		StopActiveDependentServices(run.platform->services(), clock, data.serviceName);
		RunProgramIfPresent(run, java, NodeAgentParameters(data, classPath, "uninstall", true));
		clock.sleep_ms(20000);
		StopServiceAndWait(run.platform->services(), clock, InstallerLog(run), data.serviceName, 0);
	});
}

VQ_SETUP_ACTION
NodeAgentOnUpgrade(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const NodeAgentData data = ReadNodeAgentData(run);
		ServiceStatus status;

		if (!OpenProductService(run, data.serviceName, &status) || status.state != kServiceRunning)
			return;
		LogToInstaller(run.session, "Service is running \n");
		const std::string classPath = ProductClassPath(run.session, data.installDir, data.searchString);

		RunProgramIfPresent(run, data.installDir + kJavaProgram, NodeAgentParameters(data, classPath, "upgrade", false));
		LogToInstaller(run.session, "Waiting for upgrade to terminate...");
		const std::string done = vq_text_prefix(data.installDir + "/framework/etc/nodeagent_upgrade_complete.txt",
												kPathCharacters - 1);
		Clock	   &clock = run.platform->clock();
		const uint64_t start = clock.now_ms();

		for (;;)
		{
			if (FileExists(done))
			{
				LogToInstaller(run.session, "Detected completion of upgrade.");
				break;
			}
			if (clock.now_ms() - start >= kUpgradeLimitMs)
			{
				LogToInstaller(run.session, "Upgrade timed out...");
				break;
			}
			clock.sleep_ms(kUpgradePollMs);
		}
	});
}

VQ_SETUP_ACTION
PatchCleanup(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 3);
		const std::string &mainClass = f[0];
		const std::string &installDir = f[1];
		const std::string file = ClassPathFile(installDir);

		if (!FileExists(file))
		{
			LogToInstaller(run.session, ActionText("Unable to find %s", file.c_str()));
			return;
		}
		const std::string java = installDir + kJavaProgram;

		LogToInstaller(run.session, ActionText("Calling node agent: %s", java.c_str()));
		const std::string classPath = ReadClassPath(run.session, file, f[2]);
		const std::string parameters = JoinParameters({"-XX:MinHeapFreeRatio=40", "-XX:MaxHeapFreeRatio=70",
													   "-XX:MetaspaceSize=120m", "-XX:MaxMetaspaceSize=700m",
													   "-Xmx1024m", "-Xms128m", "-classpath " + Quoted(classPath),
													   Quoted(mainClass), "clean"});

		LogToInstaller(run.session, ActionText("Commandline: %s", parameters.c_str()));
		RunProgramIfPresent(run, java, parameters);
	});
}
