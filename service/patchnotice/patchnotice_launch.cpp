/*
 * patchnotice_launch.cpp
 *	  Finding the launcher's directory, the installation base and the Java
 *	  runtime, and starting the Java tool.
 *
 * Paths are worked out by their text alone, as the launcher's own path is
 * already canonical: its directory is the path less its last component,
 * and the base is that directory two levels up ("/.." twice, folded).
 * The tool gets its arguments as one vector, so blanks and quotes in them
 * arrive as given.
 */
#include "patchnotice.h"

namespace
{

constexpr const char *kJarName = "patchNoticeApp.jar";
constexpr const char *kRuntimeBelowBase = "framework/runtime/jre/bin/java";

/* The path less its last component; the root stays the root. */
std::string
parent_directory(const std::string &path)
{
	const size_t slash = path.find_last_of('/');

	if (slash == std::string::npos)
		return path;
	return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string
join_path(const std::string &directory, const std::string &name)
{
	return directory == "/" ? "/" + name : directory + "/" + name;
}

}								/* namespace */

PatchNoticeLaunch
patchnotice_prepare(const std::string &launcher_path, const std::vector<std::string> &args)
{
	PatchNoticeLaunch launch;

	launch.launcher_directory = parent_directory(launcher_path);
	launch.base_directory = parent_directory(parent_directory(launch.launcher_directory));
	launch.java_path = join_path(launch.base_directory, kRuntimeBelowBase);

	const std::string jar = join_path(launch.launcher_directory, kJarName);

	launch.request.program = launch.java_path;
	launch.request.argv = {launch.java_path, "-jar", jar};
	launch.request.argv.insert(launch.request.argv.end(), args.begin(), args.end());
	launch.request.working_directory = launch.launcher_directory;

	launch.command_line = "\"" + launch.java_path + "\" -jar \"" + jar + "\" ";
	for (size_t i = 0; i < args.size(); i++)
		launch.command_line += (i > 0 ? " " : "") + args[i];
	return launch;
}

int
patchnotice_launch(const PatchNoticeLaunch &launch, ProcessRunner &runner, FILE *out)
{
	const RunResult result = runner.run(launch.request);

	if (result.start_error != 0)
	{
		fprintf(out, "Error (%d): Failed to launch %s %s.\n", result.start_error, launch.java_path.c_str(),
				launch.command_line.c_str());
		return 1;
	}
	return 0;
}
