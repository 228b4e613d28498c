/*
 * vq_test_child.cpp
 *	  Starting test routines in new instances of the test program
 *	  (vq_test_child.h), through the same start routine the supervisor uses.
 */
#include "vq_test_child.h"

#include <gtest/gtest.h>

#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_child.h"
#include "storage/ipc.h"

#include <csignal>
#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

const char child_option[] = "--vq-test-child=";

std::map<std::string, VqTestChildRoutine> &
routines()
{
	static std::map<std::string, VqTestChildRoutine> table;

	return table;
}

/* The path of the running test program. */
bool
own_program_path(char (&exe)[MAXVQPATH])
{
	ssize_t		len = readlink("/proc/self/exe", exe, sizeof exe - 1);

	if (len < 0)
		return false;
	exe[len] = '\0';
	return true;
}

/*
 * In an instance started by vq_test_in_fresh_process, the test it runs;
 * inherited by the new instances its death tests start, which run the same
 * test up to their statement.
 */
const char fresh_test_variable[] = "VQ_TEST_FRESH_PROCESS";

}								/* namespace */

/* argv: name, the full name of the test to run alone. */
VQ_TEST_CHILD(vq_fresh_process_test)
{
	std::string filter = std::string("--gtest_filter=") + argv[1];
	char		exe[MAXVQPATH];
	sigset_t	none;

	CHILD_CHECK(own_program_path(exe));

	/* The program's path first: a death test starts the program again from it. */
	char	   *gtest_argv[] = {exe, filter.data(), nullptr};
	int			gtest_argc = 2;

	setenv(fresh_test_variable, argv[1], 1);
	/* As at the start of any program: nothing blocked. */
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	::testing::InitGoogleTest(&gtest_argc, gtest_argv);
	return RUN_ALL_TESTS();
}

VqTestChildRegistration::VqTestChildRegistration(const char *name, VqTestChildRoutine routine)
{
	routines()[name] = routine;
}

void
vq_test_maybe_run_child(int argc, char **argv)
{
	if (argc < 2 || strncmp(argv[1], child_option, strlen(child_option)) != 0)
		return;

	const char *name = argv[1] + strlen(child_option);
	auto		it = routines().find(name);

	if (it == routines().end())
	{
		fprintf(stderr, "no test child routine \"%s\"\n", name);
		_exit(98);
	}
	MyProcPid = getpid();
	argv[1] = const_cast<char *>(name);
	proc_exit(it->second(argc - 1, argv + 1));
}

pid_t
vq_test_start_child(const char *name, const std::vector<std::string> &args,
					const std::vector<int> &handover_fds)
{
	std::string option = std::string(child_option) + name;
	std::vector<char *> argv;
	char		exe[MAXVQPATH];

	if (!own_program_path(exe))
		return -1;
	argv.push_back(exe);
	argv.push_back(option.data());
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	return vq_exec_child(exe, argv.data(), handover_fds.data(),
						 static_cast<int>(handover_fds.size()));
}

long
monotonic_ms()
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

long
vq_test_deadline(long timeout_ms)
{
	return monotonic_ms() + vq_test_scaled_ms(timeout_ms);
}

int
vq_test_wait_readable_until(int fd, long deadline)
{
	struct pollfd pfd = {fd, POLLIN, 0};

	for (;;)
	{
		long		left = Max(0L, deadline - monotonic_ms());
		int			rc = poll(&pfd, 1, static_cast<int>(Min(left, static_cast<long>(INT_MAX))));

		if (rc > 0)
			return 1;
		/* A poll may come back early; only the deadline ends the wait. */
		if (rc == 0 && monotonic_ms() >= deadline)
			return 0;
		if (rc < 0 && errno != EINTR)
			return -1;
	}
}

int
vq_test_wait_readable(int fd, int timeout_ms)
{
	return vq_test_wait_readable_until(fd, vq_test_deadline(timeout_ms));
}

int
vq_test_wait_child_until(pid_t pid, long deadline)
{
	int			pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
	int			status = 0;

	if (pidfd >= 0)
	{
		int			rc = vq_test_wait_readable_until(pidfd, deadline);

		close(pidfd);
		if (rc == 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return -1;
		}
	}
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	return status;
}

int
vq_test_wait_child(pid_t pid, int timeout_ms)
{
	return vq_test_wait_child_until(pid, vq_test_deadline(timeout_ms));
}

int
vq_test_exit_code(int wait_status)
{
	if (wait_status == -1 || !WIFEXITED(wait_status))
		return -1;
	return WEXITSTATUS(wait_status);
}

bool
vq_test_in_fresh_process()
{
	const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
	std::string name = std::string(test->test_suite_name()) + "." + test->name();

	const char *fresh = getenv(fresh_test_variable);

	if (fresh != nullptr && name == fresh)
		return true;

	int			status = vq_test_wait_child(vq_test_start_child("vq_fresh_process_test", {name}), 60000);

	EXPECT_EQ(vq_test_exit_code(status), 0) << name << " failed in its own process (its report is above)";
	return false;
}

VqTestChildGuard::~VqTestChildGuard()
{
	if (pid_ > 0)
	{
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
}

int
VqTestChildGuard::wait(int timeout_ms)
{
	int			status = vq_test_wait_child(pid_, timeout_ms);

	pid_ = 0;
	return status;
}
