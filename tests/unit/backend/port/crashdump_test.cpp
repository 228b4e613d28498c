/*
 * The crash-dump handler: a crashing child writes its backtrace into
 * "crashdumps" when that directory exists, and still dies of its signal.
 */
#include "vq_test.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/vq_signal.h"
#include "port/win32_security.h"
#include "vq_test_dirs.h"

namespace
{
std::string
make_temp_dir()
{
	std::string dir = make_scratch_dir("crashdump");

	EXPECT_FALSE(dir.empty());
	return dir;
}

std::vector<std::string>
files_in(const std::string &dir)
{
	std::vector<std::string> names;
	DIR		   *d = opendir(dir.c_str());

	if (d == nullptr)
		return names;
	while (struct dirent *de = readdir(d))
	{
		std::string n = de->d_name;

		if (n != "." && n != "..")
			names.push_back(n);
	}
	closedir(d);
	return names;
}

/* Runs a child that installs the handler in dir and dies of signo; returns its wait status. */
int
crash_child(const std::string &dir, int signo)
{
	pid_t		pid = fork();

	if (pid == 0)
	{
		if (chdir(dir.c_str()) != 0)
			_exit(2);
		/* Keep the report off the test's output and skip a core file. */
		FILE	   *devnull = freopen("/dev/null", "w", stderr);

		(void) devnull;
		vqwin32_install_crashdump_handler();
		if (signo == SIGSEGV)
		{
			volatile int *null_pointer = nullptr;

			*null_pointer = 1;	/* a real fault, handled on the alternate stack */
		}
		raise(signo);
		_exit(3);
	}
	int			status = 0;

	EXPECT_EQ(waitpid(pid, &status, 0), pid);
	return status;
}
}

TEST(CrashDump, BacktraceFileOnlyWithTheDirectory)
{
	for (int signo : {SIGSEGV, SIGABRT, SIGBUS})
	{
		std::string dir = make_temp_dir();

		/* Without "crashdumps": nothing written, the signal's default action. */
		int			status = crash_child(dir, signo);

		ASSERT_TRUE(WIFSIGNALED(status)) << signo;
		EXPECT_EQ(WTERMSIG(status), signo);
		EXPECT_TRUE(files_in(dir).empty());

		ASSERT_EQ(mkdir((dir + "/crashdumps").c_str(), 0700), 0);
		status = crash_child(dir, signo);
		ASSERT_TRUE(WIFSIGNALED(status)) << signo;
		EXPECT_EQ(WTERMSIG(status), signo);

		std::vector<std::string> dumps = files_in(dir + "/crashdumps");

		ASSERT_EQ(dumps.size(), 1u) << signo;
		const std::string &name = dumps[0];

		EXPECT_EQ(name.rfind("vortaq-pid", 0), 0u) << name;
		EXPECT_NE(name.find('-', 10), std::string::npos) << name;
		EXPECT_EQ(name.substr(name.size() - 4), ".txt");

		std::ifstream in(dir + "/crashdumps/" + name);
		std::stringstream text;

		text << in.rdbuf();
		EXPECT_NE(text.str().find("received signal " + std::to_string(signo)),
				  std::string::npos) << text.str();
		EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos);
		EXPECT_GT(text.str().size(), 60u);	/* at least one frame line */

		unlink((dir + "/crashdumps/" + name).c_str());
		rmdir((dir + "/crashdumps").c_str());
		rmdir(dir.c_str());
	}
}

/*
 * Once the signal layer owns SIGFPE (a process installed a handler for it),
 * a division fault is still a crash: reported in the directory, then the
 * default action.
 */
TEST(CrashDump, DivisionFaultUnderTheSignalLayer)
{
	std::string dir = make_temp_dir();

	ASSERT_EQ(mkdir((dir + "/crashdumps").c_str(), 0700), 0);
	pid_t		pid = fork();

	if (pid == 0)
	{
		if (chdir(dir.c_str()) != 0)
			_exit(2);
		FILE	   *devnull = freopen("/dev/null", "w", stderr);

		(void) devnull;
		vqwin32_install_crashdump_handler();
		vqwin32_signal_initialize();
		wqsignal(SIGFPE, [](int) {});

		int			a = 1;
		int			b = 0;

		asm volatile("cltd; idivl %1" : "+a"(a) : "r"(b) : "edx");
		_exit(3 + a);
	}
	int			status = 0;

	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
	EXPECT_EQ(WTERMSIG(status), SIGFPE);

	std::vector<std::string> dumps = files_in(dir + "/crashdumps");

	ASSERT_EQ(dumps.size(), 1u);
	std::ifstream in(dir + "/crashdumps/" + dumps[0]);
	std::stringstream text;

	text << in.rdbuf();
	EXPECT_NE(text.str().find("received signal " + std::to_string(SIGFPE)), std::string::npos)
		<< text.str();
	unlink((dir + "/crashdumps/" + dumps[0]).c_str());
	rmdir((dir + "/crashdumps").c_str());
	rmdir(dir.c_str());
}
