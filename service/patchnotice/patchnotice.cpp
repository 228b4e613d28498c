/*
 * patchnotice.cpp
 *	  Entry of the patch-notice launcher: finds its own executable and runs
 *	  the launch of patchnotice_launch.cpp with this computer's runner.
 */
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "patchnotice.h"
#include "processes.h"

int
main(int argc, char **argv)
{
	const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
	const std::unique_ptr<Processes> processes = make_linux_processes();
	const std::unique_ptr<ProcessHandle> self = processes->open(processes->current_process());
	const std::optional<std::string> launcher_path = self ? self->image_path() : std::nullopt;

	if (!launcher_path)
	{
		printf("Error (%d): Failed to launch %s %s.\n", errno, "java", "patchNoticeApp.jar");
		return 1;
	}

	const PatchNoticeLaunch launch = patchnotice_prepare(*launcher_path, args);
	const std::unique_ptr<ProcessRunner> runner = make_linux_process_runner();
	const int	status = patchnotice_launch(launch, *runner, stdout);

	return fflush(stdout) == 0 ? status : 1;
}
