/*
 * ping.cpp
 *	  Entry of the process killer: the program over this computer's
 *	  processes and environment (the work is in ping_main.cpp).
 */
#include <cstdlib>

#include "ping.h"
#include "processes.h"

int
main(int argc, char **argv)
{
	const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
	const std::unique_ptr<Processes> processes = make_linux_processes();
	const int	status = ping_main(args, *processes, [](const char *name) { return getenv(name); }, stdout);

	return fflush(stdout) == 0 ? status : kPingFailure;
}
