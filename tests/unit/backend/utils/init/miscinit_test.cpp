/*
 * miscinit_test.cpp
 *	  Process identity: the lock file's content and the rewriting of one of
 *	  its lines, the recheck, absolute paths, and the role and
 *	  security-context rules.
 */
#include "guc_test_support.h"
#include "vq_test_death.h"
#include "vq_test_dirs.h"
#include "vq_test_wal.h"

#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "utils/custom_variables.h"
#include "utils/guc.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string
read_all(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

/* A data directory of its own, the working directory while the test runs. */
class LockFileTest : public GucTest
{
protected:
	void SetUp() override
	{
		GucTest::SetUp();
		dir_ = make_scratch_dir("lockfile");
		ASSERT_FALSE(dir_.empty());
		ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
		SetDataDir(dir_.c_str());
		ChangeToDataDir();
		lock_ = dir_ + "/vqmaster.pid";
	}
	void TearDown() override
	{
		EXPECT_EQ(chdir(saved_cwd_), 0);
		remove_scratch_dir(dir_);
		/* No data directory again, as before the test (SetDataDir allocated it). */
		free(DataDir);
		DataDir = nullptr;
		GucTest::TearDown();
	}

	std::string dir_;
	std::string lock_;
	char		saved_cwd_[MAXVQPATH];
};
}

TEST_F(LockFileTest, ContentOfTheSupervisorsAndOfASingleUserServersFile)
{
	const time_t saved_start = MyStartTime;

	MyStartTime = 1700000000;
	for (bool supervisor : {true, false})
	{
		SCOPED_TRACE(supervisor ? "supervisor" : "single-user");
		CreateDataDirLockFile(supervisor);

		const long	pid = static_cast<long>(getpid());
		const std::string expected = std::to_string(supervisor ? pid : -pid) + "\n" + dir_ +
			"\n1700000000\n" + std::to_string(VqmasterPortNumber) + "\n\n" +
			(supervisor ? "" : "\n");

		EXPECT_EQ(read_all(lock_), expected);
		struct stat st;

		ASSERT_EQ(stat(lock_.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u);
		/* The supervisor finds its own id again; a negated id is not its. */
		EXPECT_EQ(RecheckDataDirLockFile(), supervisor);
		unlink(lock_.c_str());
	}
	MyStartTime = saved_start;
}

TEST_F(LockFileTest, AddingALine)
{
	struct Case
	{
		const char *desc;
		const char *before;
		int			line;
		const char *text;
		const char *after;
		const char *log;
	};
	const Case	cases[] = {
		{"append line 6 to five lines", "1\n/d\n0\n5432\n\n", 6, "*", "1\n/d\n0\n5432\n\n*\n", nullptr},
		{"replace line 6 of seven, keeping line 7", "1\n/d\n0\n5432\n\nlocalhost\n9 8\n", 6, "*",
		 "1\n/d\n0\n5432\n\n*\n9 8\n", nullptr},
		{"a shorter line leaves no stale bytes", "1\n/d\n0\n5432\n\nlocalhost\n", 6, "*",
		 "1\n/d\n0\n5432\n\n*\n", nullptr},
		{"four lines: incomplete data", "1\n/d\n0\n5432\n", 6, "*", "1\n/d\n0\n5432\n",
		 "incomplete data in \"vqmaster.pid\": found only 4 newlines while trying to add line 6"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.desc);
		write_file(lock_, c.before);
		ReportRecorder rec;

		AddToDataDirLockFile(c.line, c.text);
		EXPECT_EQ(read_all(lock_), c.after);
		if (c.log != nullptr)
			EXPECT_EQ(rec.messages_at(LOG), std::vector<std::string>{c.log});
		else
			EXPECT_TRUE(rec.messages_at(LOG).empty());
	}

	unlink(lock_.c_str());
	ReportRecorder rec;

	AddToDataDirLockFile(6, "*");
	EXPECT_EQ(rec.messages_at(LOG),
			  std::vector<std::string>{"could not open file \"vqmaster.pid\": No such file or directory"});
}

TEST_F(LockFileTest, Recheck)
{
	ReportRecorder rec;

	EXPECT_FALSE(RecheckDataDirLockFile());
	write_file(lock_, (std::to_string(getpid()) + "\n").c_str());
	EXPECT_TRUE(RecheckDataDirLockFile());
	write_file(lock_, "1\n");
	EXPECT_FALSE(RecheckDataDirLockFile());
	EXPECT_TRUE(rec.has("lock file \"vqmaster.pid\" contains wrong PID: 1 instead of " +
						std::to_string(getpid())));
}

TEST(ProcessIdentity, AbsolutePaths)
{
	char		cwd[MAXVQPATH];

	ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
	EXPECT_EQ(make_absolute_path(nullptr), nullptr);

	char	   *p = make_absolute_path("/a//b/c/");

	EXPECT_STREQ(p, "/a/b/c");
	free(p);
	p = make_absolute_path("sub/dir");
	EXPECT_EQ(std::string(p), std::string(cwd) + "/sub/dir");
	free(p);
}

TEST(ProcessIdentity, RolesAndSecurityContext)
{
	ensure_guc_registry();
	/* SET ROLE NONE before any session role exists changes nothing. */
	if (GetSessionUserId() == InvalidOid)
	{
		SetCurrentRoleId(InvalidOid, false);
		EXPECT_EQ(GetUserId(), InvalidOid);
	}

	InitializeSessionUserIdStandalone();
	EXPECT_EQ(GetSessionUserId(), role_oid::bootstrap_superuser);
	EXPECT_EQ(GetOuterUserId(), role_oid::bootstrap_superuser);
	EXPECT_EQ(GetUserId(), role_oid::bootstrap_superuser);
	EXPECT_EQ(GetCurrentRoleId(), InvalidOid);

	SetCurrentRoleId(20, false);
	EXPECT_EQ(GetCurrentRoleId(), 20u);
	EXPECT_EQ(GetUserId(), 20u);
	SetCurrentRoleId(InvalidOid, false);	/* SET ROLE NONE: back to the session role */
	EXPECT_EQ(GetUserId(), role_oid::bootstrap_superuser);
	EXPECT_EQ(GetCurrentRoleId(), InvalidOid);

	/* Inside a restricted operation SetUserIdAndContext fails; SetUserIdAndSecContext works. */
	Oid			saved_user;
	int			saved_context;

	GetUserIdAndSecContext(&saved_user, &saved_context);
	SetUserIdAndSecContext(30, SEC_RESTRICTED_OPERATION);
	EXPECT_TRUE(InSecurityRestrictedOperation());
	EXPECT_FALSE(InLocalUserIdChange());
	CaughtError err = catch_error([] { SetUserIdAndContext(40, true); });

	EXPECT_EQ(err.message, "cannot set parameter \"role\" within security-restricted operation");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	SetUserIdAndSecContext(saved_user, saved_context);

	SetUserIdAndContext(40, true);
	bool		local_change;
	Oid			user;

	GetUserIdAndContext(&user, &local_change);
	EXPECT_EQ(user, 40u);
	EXPECT_TRUE(local_change);
	SetUserIdAndSecContext(saved_user, saved_context);

	/* Only a superuser may take another session authorization. */
	SetSessionAuthorization(20, false);
	EXPECT_EQ(GetSessionUserId(), 20u);
	EXPECT_STREQ(GetConfigOption("is_superuser", false, false), "off");
	SetSessionAuthorization(role_oid::bootstrap_superuser, true);
	EXPECT_STREQ(GetConfigOption("is_superuser", false, false), "on");
}

TEST(PreloadLibraries, LocalNamesComeFromThePluginDirectory)
{
	ensure_guc_registry();
	struct Case
	{
		const char *setting;
		const char *expected_in_message;
	};
	const Case	cases[] = {
		{"mylib", "plugins/mylib"},
		{"dir/mylib", "dir/mylib"},
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.setting);
		SetConfigOption("local_preload_libraries", c.setting, VQC_VQMASTER, VQC_S_ARGV);
		CaughtError err = catch_error([] { process_local_preload_libraries(); });

		/* No such library: the error names the path that was tried. */
		EXPECT_TRUE(err.raised);
		EXPECT_NE(err.message.find(c.expected_in_message), std::string::npos) << err.message;
		if (strchr(c.setting, '/') != nullptr)
		{
			EXPECT_EQ(err.message.find("plugins/"), std::string::npos) << err.message;
		}
	}

	SetConfigOption("local_preload_libraries", "", VQC_VQMASTER, VQC_S_ARGV);
	EXPECT_FALSE(catch_error([] { process_local_preload_libraries(); }).raised);

	ReportRecorder rec;

	SetConfigOption("shared_preload_libraries", "a,,b", VQC_VQMASTER, VQC_S_ARGV);
	process_shared_preload_libraries();
	EXPECT_TRUE(rec.has("invalid list syntax in parameter \"shared_preload_libraries\""));
	EXPECT_FALSE(process_shared_preload_libraries_in_progress);
}

/*
 * The process that started the server (VQ_GRANDPARENT_PID) is exempt from
 * the liveness test, but only while no shared memory of the directory is in
 * use: a live server's lock file is never taken over.
 */
TEST_F(LockFileTest, GrandparentExemptionEndsWhileSharedMemoryIsInUse)
{
	ScopedDeathTestStyle death_style("fast");
	for (bool segment : {false, true})
	{
		SCOPED_TRACE(segment ? "segment in use" : "no segment");
		auto		start = [&] {
			if (segment)
			{
				MaxConnections = 5;
				MaxBackends = 0;
				InitializeMaxBackends();
				vq_test_write_control_file(dir_);
				CreateSharedMemoryAndSemaphores(true, 0);
			}
			/* The test program itself stands for the live grandparent. */
			const std::string ppid = std::to_string(getppid());

			setenv("VQ_GRANDPARENT_PID", ppid.c_str(), 1);
			write_file(lock_, (ppid + "\n" + dir_ + "\n0\n5432\n\n").c_str());
			CreateDataDirLockFile(true);
			fprintf(stderr, "lock file taken\n");
			proc_exit(0);
		};

		if (segment)
			EXPECT_EXIT(start(), testing::ExitedWithCode(1),
						"FATAL:  lock file \"vqmaster.pid\" already exists");
		else
			EXPECT_EXIT(start(), testing::ExitedWithCode(0), "lock file taken");
	}
}
