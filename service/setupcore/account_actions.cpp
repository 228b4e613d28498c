/*
 * account_actions.cpp
 *	  The actions that hand the service account chosen in the installer to
 *	  the product: write it into a user configuration file, or run the
 *	  account utility with it or with an existing user configuration file.
 */
#include <unistd.h>

#include <climits>

#include "action_entry.h"
#include "com_types.h"
#include "configuration_model.h"
#include "platform_context.h"
#include "service_wait.h"

namespace
{

/* What the log shows in place of the password. */
constexpr char kPasswordMask[] = "********";

std::string
CurrentDirectory()
{
	char		buffer[PATH_MAX];

	return getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
}

/* Makes dir the current directory for the scope and logs both changes. */
class WorkingDirectory
{
public:
	WorkingDirectory(uint32_t session, const std::string &dir) : session_(session), previous_(CurrentDirectory())
	{
		LogToInstaller(session_, ActionText("Current Working Dir %s", previous_.c_str()));
		pending_ = dir;
	}
	void		enter()
	{
		if (chdir(pending_.c_str()) != 0)
		{
			/* a directory that cannot be entered is not reported; the run goes on */
		}
		LogToInstaller(session_, ActionText("Current Working Dir changed to %s", pending_.c_str()));
	}
	~WorkingDirectory()
	{
		if (chdir(previous_.c_str()) != 0)
		{
			/* as above */
		}
		LogToInstaller(session_, ActionText("Current Working Dir set back to %s", CurrentDirectory().c_str()));
	}
	WorkingDirectory(const WorkingDirectory &) = delete;
	WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
	uint32_t	session_;
	std::string previous_;
	std::string pending_;
};

}								/* namespace */

VQ_SETUP_ACTION
RunConfigUtility(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 4);
		const std::string &account = f[0];
		const std::string &password = f[1];
		const std::string &installDir = f[2];

		if (password.empty())
		{
			LogToInstaller(run.session, "ZOV Empty password, messed up");
			StartServiceAndWait(run.platform->services(), run.platform->clock(), InstallerLog(run), f[3]);
			return;
		}
		const std::string folder = installDir + "framework/etc";
		WorkingDirectory cwd(run.session, folder);
		const std::string utility = installDir + "tools/ConfigUtility/runasconfcl";

		LogToInstaller(run.session, ActionText("CmdExe is %s", utility.c_str()));
		cwd.enter();
		const std::string files = "/productConfigPath " + Quoted(folder + "/ProductConfiguration.xml") +
			" /userConfigPath " + Quoted(folder + "/serviceconfiguration.xml");

		/*
		 * The password reaches the utility on its standard input ("-"), never
		 * on its command line, which every user of the computer can read; the
		 * log shows the mask.
		 */
		const std::string parameters = "/username " + account + " /password - " + files;
		const std::string logged = "/username " + account + " /password " + kPasswordMask + " " + files;

		RunProgramIfPresent(run, utility, parameters, &logged, &password);
	});
}

VQ_SETUP_ACTION
UseConfigFile(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const auto	f = ActionDataFields(GetActionProperty(run.session, "CustomActionData"), 2);
		const std::string &installDir = f[0];
		const std::string folder = installDir + "tools/ConfigUtility";
		WorkingDirectory cwd(run.session, folder);

		cwd.enter();
		const std::string utility = folder + "/runasconfcl";
		const std::string parameters = "/readconfig " + f[1] + " /productConfigPath " +
			Quoted(installDir + "framework/etc/ProductConfiguration.xml");

		LogToInstaller(run.session, ActionText("CmdLine is %s", parameters.c_str()));
		RunProgramIfPresent(run, utility, parameters);
	});
}

VQ_SETUP_ACTION
WriteXMLFile(uint32_t hInstall)
{
	return RunSetupAction(hInstall, [](ActionRun &run) {
		const std::string data = GetActionProperty(run.session, "CustomActionData");

		if (data == "NULL")
		{
			LogToInstaller(run.session, "Credentials not written to config file");
			return;
		}
		const auto	f = ActionDataFields(data, 4);

		LogToInstaller(run.session, ActionText("Username %s credentials are written to %s", f[0].c_str(), f[2].c_str()));
		ConfigurationModel model;

		model.userName = vq_wide_from_ansi(f[0]);
		model.password = vq_wide_from_ansi(f[1]);
		if (f[2].empty())
			return;
		if (model.WriteUserConfiguration(vq_wide_from_ansi(f[2])) == 0)
			LogToInstaller(run.session, "SavingCOnfiguration");
		else
			LogToInstaller(run.session, "Unable to save User Configuration");
	});
}
