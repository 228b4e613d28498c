/*
 * maintenance_actions.cpp
 *	  Uninstall and patch help: whether file renames are pending under the
 *	  install directory, and the node agent's cleanup run with the
 *	  product's own Java run time.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "command_line.h"
#include "platform_context.h"
#include "srv32_action.h"
#include "text_units.h"

namespace
{

constexpr size_t kRegistryBufferCharacters = 260;
constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kServerKey[] = "SOFTWARE\\HOLVRIC\\Server10.7";
constexpr char kCleanupMainClass[] = "com.holvric.tirmano.discovery.nodeagent.impl.Main";

/* The node agent's class path; entries are separated by ':' as Java expects here. */
constexpr const char *kCleanupClassPath[] = {
	"@F@framework/lib/server/tirmano-nodeagent.jar", "@F@framework/lib/server/tirmano-common.jar",
	"@F@framework/lib/server/tirmano-admin.jar", "@F@framework/lib/server/tirmano-servicelib.jar",
	"@F@framework/lib/shared/httpclient-4.0.jar", "@F@framework/lib/shared/httpmime-4.0.jar",
	"@F@framework/lib/shared/tollmere-mime4j-0.6.jar", "@F@framework/lib/shared/httpcore-4.0.1.jar",
	"@F@framework/lib/shared/commons-logging-1.0.4.jar"};

RegistryRoot
root_of(int root)
{
	switch (root)
	{
		case 0:
			return RegistryRoot::classes_root;
		case 1:
			return RegistryRoot::current_user;
		case 3:
			return RegistryRoot::users;
		default:
			return RegistryRoot::local_machine;
	}
}


}								/* namespace */

/* A string value (the first of a list) that fits the 260-character buffer; 1, or 0 and "". */
int
ReadRegistryString(Registry &registry, int root, const std::string &key, const std::string &name, std::string *buffer)
{
	buffer->clear();
	if (registry.open_key(root_of(root), key, false) != 0)
		return 0;
	RegistryValue value;

	if (registry.read_value(root_of(root), key, name, &value) != 0 || !value.terminated || value.strings.empty())
		return 0;
	if (value.type != kRegistryString && value.type != kRegistryExpandString && value.type != kRegistryMultiString)
		return 0;
	if (vq_text_characters(value.strings[0]) >= kRegistryBufferCharacters)
		return 0;
	*buffer = value.strings[0];
	return 1;
}

/* The strings of a list value of the local machine, appended in their stored order. */
bool
ReadMultiStringValue(Registry &registry, const std::string &key, const std::string &name, std::vector<std::string> *list)
{
	RegistryValue value;

	if (registry.open_key(RegistryRoot::local_machine, key, false) != 0 ||
		registry.read_value(RegistryRoot::local_machine, key, name, &value) != 0 ||
		value.type != kRegistryMultiString || !value.terminated)
		return false;
	list->insert(list->end(), value.strings.begin(), value.strings.end());
	return true;
}

bool
GetServerInstallDir(const Srv32Run &run, std::string *directory)
{
	if (ReadRegistryString(run.platform->registry(), 2, kServerKey, "InstallDir", directory) == 1)
	{
		WriteActionLog(run.handle, LogText(kLogCharacters, "InstallDir is: %s", directory->c_str()));
		return true;
	}
	WriteActionLog(run.handle, "InstallDir key is not found");
	return false;
}

/*
 * Starts the program in its own directory (which stays the current one)
 * and waits for it without limit; 1 when it started, whatever its exit code.
 */
int
RunProgramAndWait(const Srv32Run &run, const std::string &program, const std::string &arguments)
{
	WriteActionLog(run.handle, LogText(kRunnerLogCharacters, "Program to run: %s CmdLine: %s", program.c_str(),
									   arguments.c_str()));
	const size_t slash = program.find_last_of('/');

	if (slash != std::string::npos && slash > 0 && chdir(program.substr(0, slash).c_str()) != 0)
	{
		/* a folder that cannot be entered leaves the current one */
	}
	RunRequest	request;

	request.program = program;
	request.argv = vq_split_command_line("\"" + program + "\" " + arguments);
	const RunResult result = run.platform->run(request);

	if (result.start_error != 0)
	{
		WriteActionLog(run.handle, LogText(kRunnerLogCharacters, "CreateProcess failed with file '%s' and commandline '%s'",
										   program.c_str(), arguments.c_str()));
		return 0;
	}
	/* the main thread's exit code is the process's here */
	const long	code = WIFEXITED(result.wait_status) ? WEXITSTATUS(result.wait_status)
		: 128 + WTERMSIG(result.wait_status);

	WriteActionLog(run.handle, LogText(kRunnerLogCharacters,
									   "Program '%s' Ended with Exit Thread value %ld and Exit Process value %ld",
									   program.c_str(), code, code));
	return 1;
}

VQ_SRV32_ACTION
MsiServerFixUninstall(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string installDir = vq_text_lower(GetInstallerProperty(run.handle, "INSTALLDIR"));

		if (installDir.empty())
			return 0;
		std::vector<std::string> renames;

		if (!ReadMultiStringValue(run.platform->registry(), kSessionManagerKey, "PendingFileRenameOperations", &renames))
			return 1;
		for (const std::string &rename : renames)
			if (vq_text_lower(rename).find(installDir) != std::string::npos)
			{
				SetInstallerProperty(run.handle, "FIX_UNINSTALL", "TRUE");
				break;
			}
		return 0;
	});
}

VQ_SRV32_ACTION
PatchCleanup(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		std::string dir;

		if (!GetServerInstallDir(run, &dir))
			return 0;
		WriteActionLog(run.handle, LogText(kPatchLogCharacters, "Server InstallDir: %s", dir.c_str()));
		const std::string program = LogText(kPatchLogCharacters, "%sframework/runtime/jre/bin/java", dir.c_str());

		WriteActionLog(run.handle, LogText(kPatchLogCharacters, "Calling node agent: %s", program.c_str()));
		std::string classPath;

		for (const char *entry : kCleanupClassPath)
			classPath += (classPath.empty() ? "" : ":") + std::string(entry);
		const std::string arguments = vq_text_replace_all("-classpath \"" + classPath + "\" " + kCleanupMainClass + " cleanup",
												  "@F@", dir);

		WriteActionLog(run.handle, LogText(kPatchLogCharacters, "Commandline: %s", arguments.c_str()));
		if (RunProgramAndWait(run, program, arguments) == 1)
		{
			WriteActionLog(run.handle, LogText(kPatchLogCharacters, "Program %s with commandline %s executed successfully",
											   program.c_str(), arguments.c_str()));
			return 0;
		}
		WriteActionLog(run.handle, LogText(kPatchLogCharacters, "Program %s with commandline %s failed",
										   program.c_str(), arguments.c_str()));
		return 1;
	});
}
