/*
 * runasconf_main.cpp
 *	  The program: status mode when the first argument is "/misc", else
 *	  configuration mode; over the system (Linux backends) or, when
 *	  VQ_PLATFORM_WORLD names a directory, over the fake computer whose
 *	  state is that directory's world.json.
 */
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "accounts.h"
#include "clock.h"
#include "fake_computer.h"
#include "file_acl.h"
#include "runasconf.h"
#include "service_control.h"

namespace
{

int
run(const std::vector<std::string> &argv, RunAsPlatform &platform)
{
	if (argv.size() >= 2 && strcasecmp(argv[1].c_str(), "/misc") == 0)
		return RunStatusMode(argv, platform, stdout);
	char		cwd[PATH_MAX];
	ConsoleOutput output(STDOUT_FILENO);

	if (getcwd(cwd, sizeof(cwd)) == nullptr)
		return 0;
	return RunConfiguration(argv, cwd, platform, output);
}

}								/* namespace */

int
main(int argc, char **argv)
{
	const std::vector<std::string> args(argv, argv + argc);
	const char *world_dir = getenv("VQ_PLATFORM_WORLD");

	if (world_dir != nullptr && world_dir[0] != '\0')
	{
		auto		world = FakeWorld::load(world_dir);

		if (!world)
		{
			fprintf(stderr, "runasconf: could not read the fake computer's state in \"%s/world.json\"\n", world_dir);
			return 2;
		}
		RunAsPlatform platform {*world, *world, *world, *world};
		const int	status = run(args, platform);

		if (!world->save(world_dir))
		{
			fprintf(stderr, "runasconf: could not write \"%s/world.json\"\n", world_dir);
			return 2;
		}
		return status;
	}
	auto		accounts = make_linux_accounts();
	auto		acl = make_linux_file_acl();
	auto		services = make_linux_service_control("/");
	auto		clock = make_system_clock();
	RunAsPlatform platform {*accounts, *acl, *services, *clock};

	return run(args, platform);
}
