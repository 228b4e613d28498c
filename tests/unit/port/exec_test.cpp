/*
 * exec_test.cpp
 *	  Finding the running executable from argv[0], the start-up domain and
 *	  environment set-up, and removing environment variables.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "c.h"
#include "port/path.h"
#include "port/vq_env.h"
#include "port/vq_exec.h"

namespace
{

/* A scratch directory with a program "bin/prog" and a plain file "bin/data". */
class ExecTest : public testing::Test
{
protected:
	void SetUp() override
	{
		char		tmpl[] = "/tmp/vq_exec_XXXXXX";

		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		/* Open to the unprivileged user of as_unprivileged. */
		ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
		ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
		make_file("bin/prog", 0755);
		make_file("bin/data", 0644);

		char		cwd[MAXVQPATH];

		ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
		saved_cwd_ = cwd;
		const char *path = getenv("PATH");

		saved_path_ = path ? path : "";
	}

	void TearDown() override
	{
		ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
		setenv("PATH", saved_path_.c_str(), 1);
		std::string rm = "rm -rf " + dir_;

		ASSERT_EQ(system(rm.c_str()), 0);
	}

	void make_file(const char *name, mode_t mode)
	{
		std::string path = dir_ + "/" + name;
		int			fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);

		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
		close(fd);
		ASSERT_EQ(chmod(path.c_str(), mode), 0);
	}

	/* find_my_exec's result, or its failure as "-1"; stderr is captured. */
	std::string find(const char *argv0)
	{
		char		buf[MAXVQPATH];

		testing::internal::CaptureStderr();
		int			rc = find_my_exec(argv0, buf);

		err_ = testing::internal::GetCapturedStderr();
		return rc == 0 ? std::string(buf) : std::to_string(rc);
	}

	/*
	 * Runs check in a child process without the superuser's rights (which
	 * read every file): as "nobody" when the test runs as root, else as the
	 * test's own user.  The child exits with check's result; its standard
	 * error must match stderr_pattern.
	 */
	template<typename Check>
	void as_unprivileged(Check check, const std::string &stderr_pattern)
	{
		EXPECT_EXIT(
			{
				if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
					_exit(2);
				_exit(check() ? 0 : 1);
			},
			testing::ExitedWithCode(0), stderr_pattern);
	}

	static constexpr uid_t kNobody = 65534;

	std::string dir_;
	std::string saved_cwd_;
	std::string saved_path_;
	std::string err_;
};

TEST_F(ExecTest, CheckExecFile)
{
	EXPECT_EQ(check_exec_file((dir_ + "/bin/prog").c_str()), 0);
	EXPECT_EQ(check_exec_file((dir_ + "/bin/data").c_str()), -1);	/* not executable */
	EXPECT_EQ(check_exec_file((dir_ + "/bin").c_str()), -1);		/* a directory */
	EXPECT_EQ(check_exec_file((dir_ + "/bin/missing").c_str()), -1);

	/* Executable but not readable. */
	make_file("bin/noread", 0111);
	std::string noread = dir_ + "/bin/noread";

	as_unprivileged([&] { return check_exec_file(noread.c_str()) == -2; }, "");
}

TEST_F(ExecTest, PathsWithASeparator)
{
	EXPECT_EQ(find((dir_ + "/bin//prog").c_str()), dir_ + "/bin/prog");

	ASSERT_EQ(chdir(dir_.c_str()), 0);
	EXPECT_EQ(find("./bin/prog"), dir_ + "/bin/prog");

	/* A path names the file: PATH is not consulted. */
	setenv("PATH", (dir_ + "/bin").c_str(), 1);
	EXPECT_EQ(find("./prog"), "-1");
	EXPECT_NE(err_.find("invalid binary \"" + dir_ + "/prog\""), std::string::npos) << err_;

	EXPECT_EQ(find("bin/data"), "-1");
}

TEST_F(ExecTest, BareNamesAlongPath)
{
	ASSERT_EQ(chdir(dir_.c_str()), 0);

	/* Not from the current directory first: the shell did not look there. */
	ASSERT_EQ(mkdir("prog", 0755), 0);
	setenv("PATH", ("/nonexistent:" + dir_ + "/bin").c_str(), 1);
	EXPECT_EQ(find("prog"), dir_ + "/bin/prog");

	/* Relative entries are taken from the current directory. */
	setenv("PATH", "/nonexistent:bin", 1);
	EXPECT_EQ(find("prog"), dir_ + "/bin/prog");

	/* An empty entry is the current directory. */
	ASSERT_EQ(chdir((dir_ + "/bin").c_str()), 0);
	setenv("PATH", "/nonexistent::/also-not", 1);
	EXPECT_EQ(find("prog"), dir_ + "/bin/prog");
	setenv("PATH", "/nonexistent:", 1);
	EXPECT_EQ(find("prog"), dir_ + "/bin/prog");

	/* Not executable, and nowhere. */
	setenv("PATH", (dir_ + "/bin").c_str(), 1);
	EXPECT_EQ(find("data"), "-1");
	EXPECT_NE(err_.find("could not find a \"data\" to execute"), std::string::npos) << err_;
	setenv("PATH", "", 1);
	EXPECT_EQ(find("prog"), "-1");
}

TEST_F(ExecTest, UnreadableCandidateIsReportedAndSkipped)
{
	ASSERT_EQ(mkdir((dir_ + "/other").c_str(), 0755), 0);
	make_file("other/prog", 0111);
	setenv("PATH", (dir_ + "/other:" + dir_ + "/bin").c_str(), 1);

	std::string expected = dir_ + "/bin/prog";

	as_unprivileged(
		[&] {
			char		buf[MAXVQPATH];

			return find_my_exec("prog", buf) == 0 && expected == buf;
		},
		"could not read binary \"" + dir_ + "/other/prog\"");
}

TEST_F(ExecTest, LocaleServiceExportsInstallationDirectories)
{
	std::string exec = dir_ + "/bin/prog";
	char		locale_dir[MAXVQPATH];
	char		etc_dir[MAXVQPATH];

	get_locale_path(exec.c_str(), locale_dir);
	get_etc_path(exec.c_str(), etc_dir);

	unsetenv("VQLOCALEDIR");
	setenv("VQSYSCONFDIR", "/kept/as/is", 1);
	set_vqlocale_vqservice(exec.c_str(), VQ_TEXTDOMAIN_SERVER);

	ASSERT_NE(getenv("VQLOCALEDIR"), nullptr);
	EXPECT_STREQ(getenv("VQLOCALEDIR"), locale_dir);
	EXPECT_STREQ(getenv("VQSYSCONFDIR"), "/kept/as/is");
	EXPECT_STREQ(textdomain(nullptr), VQ_TEXTDOMAIN_SERVER);

	unsetenv("VQSYSCONFDIR");
	set_vqlocale_vqservice(exec.c_str(), VQ_TEXTDOMAIN_SERVER);
	EXPECT_STREQ(getenv("VQSYSCONFDIR"), etc_dir);

	/* Without its executable a program changes nothing. */
	unsetenv("VQLOCALEDIR");
	testing::internal::CaptureStderr();
	set_vqlocale_vqservice((dir_ + "/bin/missing").c_str(), VQ_TEXTDOMAIN_SERVER);
	(void) testing::internal::GetCapturedStderr();
	EXPECT_EQ(getenv("VQLOCALEDIR"), nullptr);
}

/* A sibling program "bin/vortaq" that runs the shell commands given. */
static void
write_script(const std::string &path, const std::string &body, mode_t mode = 0755)
{
	int			fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);

	ASSERT_GE(fd, 0);

	std::string text = "#!/bin/sh\n" + body + "\n";

	ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
	close(fd);
	ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST_F(ExecTest, SiblingWithVersionCheck)
{
	const char *version = "vortaq (Vortaq) 9.3.12\n";
	std::string self = dir_ + "/bin/prog";
	std::string sibling = dir_ + "/bin/vortaq";

	struct Case
	{
		const char *script;
		int			expected;
	};
	const Case	cases[] = {
		{"echo 'vortaq (Vortaq) 9.3.12'", 0},
		{"printf 'vortaq (Vortaq) 9.3.12\\r\\n'", 0},
		{"printf 'vortaq (Vortaq) 9.3.12'", 0},				/* newline added */
		{"echo 'vortaq (Vortaq) 9.3.12' >&2", 0},			/* standard error counts */
		{"echo 'vortaq (Vortaq) 9.3.11'", -2},
		{"echo \"$1\"", -2},									/* it was given -V */
		{"printf '%0200d\\n' 0", -2},							/* over-long line */
		{"exit 0", -1},											/* prints nothing */
		{"read x; echo \"got $x\"", -2},						/* no standard input */
	};

	for (const Case &c : cases)
	{
		char		found[MAXVQPATH];

		write_script(sibling, c.script);
		EXPECT_EQ(find_other_exec(self.c_str(), "vortaq", version, found), c.expected) << c.script;
		if (c.expected == 0)
		{
			EXPECT_EQ(std::string(found), sibling);
		}
	}

	/* "-V" really is the argument. */
	char		line[100];

	write_script(sibling, "echo \"[$1]\"");
	ASSERT_TRUE(vq_read_command_line(sibling.c_str(), "-V", line, sizeof line, 5000));
	EXPECT_STREQ(line, "[-V]\n");

	/* Missing, not executable, or our own executable missing. */
	char		found[MAXVQPATH];

	EXPECT_EQ(find_other_exec(self.c_str(), "nothere", version, found), -1);
	write_script(sibling, "echo 'vortaq (Vortaq) 9.3.12'", 0644);
	EXPECT_EQ(find_other_exec(self.c_str(), "vortaq", version, found), -1);
	testing::internal::CaptureStderr();
	EXPECT_EQ(find_other_exec((dir_ + "/bin/gone").c_str(), "vortaq", version, found), -1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid binary"), std::string::npos);
}

TEST_F(ExecTest, SlowSiblingTimesOut)
{
	std::string sibling = dir_ + "/bin/slow";
	char		line[100];

	/* The line comes after the wait is over (the real wait is 10 seconds). */
	write_script(sibling, "exec sleep 1");
	EXPECT_FALSE(vq_read_command_line(sibling.c_str(), "-V", line, sizeof line, 100));
	EXPECT_FALSE(vq_read_command_line((dir_ + "/bin/absent").c_str(), "-V", line, sizeof line, 100));
}

TEST_F(ExecTest, PcloseCheckReportsTheStatus)
{
	const std::pair<const char *, const char *> cases[] = {
		{"exit 3", "child process exited with exit code 3\n"},
		{"exit 127", "command not found\n"},
		{"exit 126", "command not executable\n"},
		{"kill -9 $$", "child process was terminated by signal 9: Killed\n"},
	};

	for (const auto &[command, report] : cases)
	{
		FILE	   *f = popen(command, "r");

		ASSERT_NE(f, nullptr);
		testing::internal::CaptureStderr();
		EXPECT_NE(pclose_check(f), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), report) << command;
	}
	FILE	   *ok = popen("true", "r");

	EXPECT_EQ(pclose_check(ok), 0);

	/* A reporter takes the texts instead of standard error. */
	static std::string reported;

	vq_set_exec_reporter([](const char *message) { reported = message; });
	FILE	   *f = popen("exit 5", "r");

	testing::internal::CaptureStderr();
	EXPECT_NE(pclose_check(f), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(reported, "child process exited with exit code 5");
	vq_set_exec_reporter(nullptr);

	EXPECT_TRUE(AddUserToTokenDacl(nullptr));
}

TEST(Env, UnsetenvRemovesTheVariable)
{
	setenv("VQ_TEST_VARIABLE", "x", 1);
	vqwin32_unsetenv("VQ_TEST_VARIABLE");
	EXPECT_EQ(getenv("VQ_TEST_VARIABLE"), nullptr);

	/* Removing what is not there is harmless. */
	vqwin32_unsetenv("VQ_TEST_VARIABLE");
	EXPECT_EQ(getenv("VQ_TEST_VARIABLE"), nullptr);
}

}								/* namespace */
