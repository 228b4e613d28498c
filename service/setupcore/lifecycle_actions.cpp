/*
 * lifecycle_actions.cpp
 *	  The actions around the product's service: register it through the
 *	  product's service wrapper, unregister it, start it, stop it, quote
 *	  its image path in the registry, and a diagnostic pause.
 */
#include <exception>

#include "action_entry.h"
#include "platform_context.h"
#include "service_wait.h"

namespace
{

/*
 * The system property that makes the JDK's own XPath implementation the
 * factory for the DOM object model.
 */
constexpr char kXPathFactoryProperty[] =
	"-Djavax.xml.xpath.XPathFactory:http://java.sun.com/jaxp/xpath/dom="
	"com.sun.org.apache.xpath.internal.jaxp.XPathFactoryImpl";

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";

/* Writes an expandable string value of the local machine; true when it was written. */
bool
SetRegistryStringValue(ActionRun &run, const std::string &key, const std::string &name, const std::string &value)
{
	LogToInstaller(run.session, ActionText("SetStringValue  %s ", value.c_str()));
	LogToInstaller(run.session, ActionText("Key  %s ", key.c_str()));
	LogToInstaller(run.session, ActionText("KeyName  %s ", name.c_str()));
	Registry   &registry = run.platform->registry();

	if (registry.open_key(RegistryRoot::local_machine, key, true) != 0)
	{
		LogToInstaller(run.session, ActionText("Key %s doesn't exist", key.c_str()));
		return false;
	}
	RegistryValue v;

	v.type = kRegistryExpandString;
	v.strings = {value};
	if (const uint32_t e = registry.write_value(RegistryRoot::local_machine, key, name, v))
	{
		LogToInstaller(run.session, ActionText("SetStringValue failed %s with error code %d ", value.c_str(),
											   static_cast<int>(e)));
		return false;
	}
	LogToInstaller(run.session, ActionText("SetStringValue created %s ", value.c_str()));
	return true;
}

}								/* namespace */

uint32_t
RunSetupAction(uint32_t session, const std::function<void(ActionRun &)> &body)
{
	try
	{
		std::unique_ptr<PlatformContext> platform = PlatformContext::open();

		if (!platform)
		{
			LogToInstaller(session, "The state of the computer (VQ_PLATFORM_WORLD) cannot be read");
			return 0;
		}
		ActionRun	run {session, platform.get()};

		body(run);
	}
	catch (const std::exception &)
	{
		/* an action never fails the installation: out of memory ends it quietly */
	}
	return 0;
}

std::function<void(const std::string &)>
InstallerLog(const ActionRun &run)
{
	const uint32_t session = run.session;

	return [session](const std::string &text) { LogToInstaller(session, text); };
}

VQ_SETUP_ACTION
CreateTirmanoService(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 5);
		const std::string &serviceName = f[0];
		const std::string &description = f[1];
		const std::string &wrapper = f[2];
		const std::string &installDir = f[3];
		const std::string classPath = ProductClassPath(run.session, installDir, f[4]);

		LogToInstaller(run.session, ActionText("Program to launch is: %s", wrapper.c_str()));
		const std::string parameters = ReplaceInstallDirectory(
			JoinParameters({"-install " + Quoted(serviceName),
							Quoted("@F@framework/runtime/jre/bin/server/libjvm.so"),
							"-Detc.dir=" + Quoted("@F@framework/etc"),
							"-Dpkill.dir=" + Quoted("@F@bin"),
							"-Dproducthome.dir=" + Quoted(ProductHome(installDir)),
							"-Dobserverslib.dir=" + Quoted("@F@framework/lib/system/observers"),
							kXPathFactoryProperty,
							"-Djava.class.path=" + Quoted(classPath),
							std::string("-start ") + kNodeAgentMainClass + " -method start",
							std::string("-stop ") + kNodeAgentMainClass + " -method  stop",
							"-out " + Quoted("@F@framework/etc/service/logs/service.log"),
							"-err " + Quoted("@F@framework/etc/service/logs/service_error.log"),
							"-current " + Quoted("@F@framework/lib/system"),
							"-path " + Quoted("@F@framework/runtime/jre/bin"),
							"-description " + Quoted(description)}),
			installDir);

		LogToInstaller(run.session, ActionText("Commandline is: %s", parameters.c_str()));
		if (FileExists(wrapper))
			RunProgram(run, wrapper, parameters);
		else
			LogToInstaller(run.session, ActionText("Unable to find %s", wrapper.c_str()));
	});
}

VQ_SETUP_ACTION
RemoveTirmanoService(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 2);
		const std::string &wrapper = f[0];
		const std::string &serviceName = f[1];

		LogToInstaller(run.session, ActionText("stop service %s, by invoking %s -uninstall", serviceName.c_str(),
											   wrapper.c_str()));
		if (FileExists(wrapper))
			RunProgram(run, wrapper, "-uninstall " + Quoted(serviceName));
		else
			LogToInstaller(run.session, ActionText("Unable to find %s", wrapper.c_str()));
	});
}

VQ_SETUP_ACTION
StartTirmanoService(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const std::string name = GetActionProperty(run.session, "CustomActionData");

		LogToInstaller(run.session, ActionText("Start service: %s", name.c_str()));
		StartServiceAndWait(run.platform->services(), run.platform->clock(), InstallerLog(run), name);
	});
}

VQ_SETUP_ACTION
StopTirmanoService(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const std::string name = GetActionProperty(run.session, "CustomActionData");

		LogToInstaller(run.session, ActionText("Stop service: %s", name.c_str()));
		StopServiceAndWait(run.platform->services(), run.platform->clock(), InstallerLog(run), name, 0);
	});
}

VQ_SETUP_ACTION
FixImagePathKey(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 2);
		const std::string value = Quoted(f[0]);

		LogToInstaller(run.session, ActionText("ImagePath reg key: %s, and product RegKey is: %s", f[0].c_str(),
											   f[1].c_str()));
		if (SetRegistryStringValue(run, kServicesKey + f[1], "ImagePath", value))
			LogToInstaller(run.session, ActionText("ImagePath reg key: %s successfully written", f[0].c_str()));
	});
}

VQ_SETUP_ACTION
PauseInstall(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		run.platform->dialogs().message_box("PauseInstall", " In PauseInstall");
	});
}
