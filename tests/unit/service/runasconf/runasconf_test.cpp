/*
 * runasconf_test.cpp
 *	  The account configuration utility on the fake computer: the command
 *	  line and its early answers, a whole run and a second one that changes
 *	  nothing, the account steps' messages for each answer of the system, the
 *	  waits for a stopping service, and status mode's JSON answers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "configuration_model.h"
#include "fake_computer.h"
#include "json_value.h"
#include "runasconf.h"
#include "system_errors.h"
#include "vq_test_dirs.h"

namespace
{

// Drives the account configuration utility and its status mode against a fake computer held in
// memory. One FakeWorld stands behind all four parts of the platform, so a change made through one
// part is seen through the others. Tests prepare the world, or make a named call fail through its
// failures map, then compare the result, the text and the state left behind. Whole runs also read
// a product file and save a user file in the scratch directory. Steps called directly report
// through a shared message log, which has to be cleared between checks that compare its full text.
constexpr uint32_t kReadWriteExecute = 0x1201BFu;

// Entries are shared pointers because the model holds them that way; a path rewritten during a run
// is then visible through the model, which the token test relies on.
std::shared_ptr<DirectoryEntry>
directory(const char16_t *path, const char16_t *rights, const char16_t *modifiable, const char16_t *name)
{
	return std::make_shared<DirectoryEntry>(DirectoryEntry {u"label", path, rights, modifiable, name});
}

// The starting point the tests count from: the service runs under LocalSystem with demand start,
// /opt/p/data has one entry, and the other two directories have none. No user is added, so a run
// with a local name has to create one.
FakeWorld
sample_world()
{
	FakeWorld	w;

	w.services.push_back({"vqsvc", kServiceRunning, kServiceDemandStart, "LocalSystem", "", 0, 0});
	w.files.push_back({"/opt/p/data", {{"S-1-5-32-544", kGenericAll, 3}}});
	w.files.push_back({"/opt/p/bin", {}});
	w.files.push_back({"/srv/backup", {}});
	w.names.push_back({"Administrators", "S-1-5-32-544"});
	return w;
}

class RunAsConf : public ScratchDirTest
{
protected:
	// The platform refers to this world and the output writes to this text, so the effects of a
	// run can be read directly from these members afterwards.
	FakeWorld	world = sample_world();
	RunAsPlatform platform {world, world, world, world};
	std::string text;
	ConsoleOutput output {&text};

	void SetUp() override
	{
		ScratchDirTest::SetUp();
		// The log is not part of the fixture, so without this a test could see messages left by an
		// earlier one.
		vq_message_log_clear();
	}

	// Two directories start with the [Install] token and resolve to /opt/p/data and /opt/p/bin;
	// the third path is literal. All three match files of the sample world. An empty service name
	// still gives a file that can be written, for the corrupted-file case.
	void		write_product(const std::u16string &service = u"vqsvc")
	{
		ConfigurationModel model;

		model.productName = u"P";
		model.serviceName = service;
		model.directories = {directory(u"[Install]/data", u"Full", u"Yes", u"data"),
							 directory(u"[Install]/bin", u"Read", u"No", u"bin"),
							 directory(u"/srv/backup", u"Full", u"yes", u"backup")};
		model.tokens = {std::make_shared<TokenEntry>(TokenEntry {u"[Install]", u"/opt/p"})};
		ASSERT_EQ(model.WriteProductConfiguration(vq_wide_from_ansi(dir_ + "/ProductConfiguration.xml")), 0);
	}

	// Adds the program name, so that the arguments stand where they would in argv, and clears the
	// text, so that a comparison covers one run. The scratch directory is where the utility finds
	// the product file and saves the user file.
	int			run(std::vector<std::string> args)
	{
		args.insert(args.begin(), "runasconf");
		text.clear();
		return RunConfiguration(args, dir_, platform, output);
	}

	// The ASSERT macros need a function returning void, so a failed read is recorded here and the
	// model is returned all the same.
	ConfigurationModel saved_user_file()
	{
		ConfigurationModel model;

		EXPECT_EQ(model.ReadUserConfiguration(vq_wide_from_ansi(dir_ + "/serviceconfiguration.xml")), 0);
		return model;
	}
};

const char	kUsage[] = "\nUsage: runasconf [--readconfig] | [--writeconfig] | [--username] | [--password]"
	" | [/data] | [/backup]\n";

TEST_F(RunAsConf, EarlyAnswersOfTheCommandLine)
{
	/* no product file: not even the usage line */
	EXPECT_EQ(run({"/readconfig", "x"}), 0);
	EXPECT_EQ(text, "Error finding the Product Configuration file.\n");
	// The file now exists but fails validation, which gives a different message from a missing
	// file. Both end with 0, so the text alone tells the outcomes apart.
	write_file(dir_ + "/ProductConfiguration.xml", "<?xml version=\"1.0\" ?>\n<r><Product>P</Product></r>\n");
	EXPECT_EQ(run({"/readconfig", "x"}), 0);
	EXPECT_EQ(text, "Error validating Product Configuration file.\n");

	write_product();
	// A final "x" pads a case to three arguments. With two, the run would stop at the usage text
	// before reaching the answer under test.
	const struct
	{
		std::vector<std::string> args;
		std::string expected;
	}			cases[] = {
		{{"/readconfig", "x"}, kUsage},	/* two arguments are not enough */
		{{"/h", "--username", "u"}, kUsage},
		{{"/?", "--username", "u"}, kUsage},
		{{"/readconfig", dir_ + "/none.xml", "x"}, "\nCould not find the configuration file.\n"},
		{{"--username", "u", "x"}, "\nInvalid username or password.\n\a"},
		{{"--password", "p", "x"}, "\nInvalid username or password.\n\a"},
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(run(c.args), 0);
		EXPECT_EQ(text, c.expected) << c.args[0];
	}
	// The cases above ended before the platform was touched, so bad input has no effect on the
	// system.
	EXPECT_TRUE(world.calls.empty()) << "nothing was asked of the system";

	// The arguments are complete this time; the empty service name in the product file is what
	// ends the run.
	write_product(u"");
	EXPECT_EQ(run({"--username", "u", "--password", "p"}), 0);
	EXPECT_EQ(text, "\nConfiguration file is corrupted.\n");
}

TEST_F(RunAsConf, OptionNamesTakeEveryPrefixAndTheFirstMatchWins)
{
	// The search goes through the arguments after the program name and does not skip values. In
	// "--password username x" the word username is both the value of password and an option of its
	// own with the value x. One or two leading marks are accepted, three are not.
	const struct
	{
		std::vector<std::string> argv;
		const char *name;
		bool		found;
		const char *value;
	}			cases[] = {
		{{"p", "/username", "a"}, "username", true, "a"},
		{{"p", "-USERNAME", "a"}, "username", true, "a"},
		{{"p", "--username", "a"}, "username", true, "a"},
		{{"p", "/-username", "a"}, "username", true, "a"},
		{{"p", "username", "a"}, "username", true, "a"},	/* a bare argument is compared whole */
		{{"p", "---username", "a"}, "username", false, ""},
		{{"p", "/username"}, "username", true, ""},	/* last argument: no value */
		{{"p", "--password", "username", "x"}, "username", true, "x"},
		{{"p", "--password", "username", "x"}, "password", true, "username"},
		{{"p", "/username", "a", "/username", "b"}, "username", true, "a"},
		{{"username", "a"}, "username", false, ""},	/* the program name is not an option */
	};

	for (const auto &c : cases)
	{
		// No case expects "unset", so the comparison proves that the value is overwritten, with an
		// empty string when the option is missing or comes last.
		std::string value = "unset";

		EXPECT_EQ(GetOptionValue(c.argv, c.name, &value), c.found) << c.argv[1];
		EXPECT_EQ(value, c.value) << c.argv[1];
	}
}

TEST_F(RunAsConf, AWholeRunAndASecondOneThatChangesNothing)
{
	write_product();
	// ".\svc" means an account of this computer: messages and the saved file use the bare name,
	// while the service gets VQHOST\svc.
	EXPECT_EQ(run({"--username", ".\\svc", "--password", "pw", "/backup", "/srv/backup"}), 0);
	EXPECT_EQ(text,
			  "\nStarting RunAs user configuration\n"
			  "Successfully added user: svc\nPassword permissions set.\n"
			  "RunAs configuration completed.\n");
	const FakeUser *user = world.find_user("VQHOST", "svc");

	ASSERT_NE(user, nullptr);
	EXPECT_EQ(user->password, "pw");
	EXPECT_EQ(user->comment, "vqsvc");
	EXPECT_TRUE(user->password_never_expires);
	/* "Full" gives all access, anything else read access; inherited by files and subdirectories */
	const std::vector<AccessEntry> data = world.find_file("/opt/p/data")->entries;

	// The entry that was there stays first and the account's is added after it, so existing access
	// survives a run.
	ASSERT_EQ(data.size(), 2u);
	EXPECT_EQ(data[1].sid, user->sid);
	EXPECT_EQ(data[1].mask, kGenericAll);
	EXPECT_EQ(data[1].flags, kObjectInherit | kContainerInherit);
	ASSERT_EQ(world.find_file("/opt/p/bin")->entries.size(), 1u);
	EXPECT_EQ(world.find_file("/opt/p/bin")->entries[0].mask, kGenericRead);
	EXPECT_TRUE(world.has_right(user->sid, "SeServiceLogonRight"));
	const FakeService *service = world.find_service("vqsvc");

	EXPECT_EQ(service->account, "VQHOST\\svc");
	EXPECT_EQ(service->start_type, kServiceDemandStart);
	EXPECT_EQ(service->state, kServiceRunning) << "running before, started again";
	/* the local account is saved under its bare name, the chosen directory with it */
	const ConfigurationModel saved = saved_user_file();

	EXPECT_EQ(saved.userName, u"svc");
	EXPECT_EQ(saved.password, u"pw");

	// Taken after the first run as the reference for the second, along with the length of the call
	// list, which is bound to grow.
	const std::string first_state = world.to_json_text();
	const size_t calls = world.calls.size();

	// The name and password now come from the file the first run saved. As the user exists,
	// neither the creation nor the password message appears.
	EXPECT_EQ(run({"--readconfig", dir_ + "/serviceconfiguration.xml", "x"}), 0);
	EXPECT_EQ(text,
			  "\nStarting RunAs user configuration\n"
			  "User svc already exists. Skipping user creation.\n"
			  "RunAs configuration completed.\n");
	// Drops the calls recorded by the second run; otherwise the state would differ merely because
	// the system was asked again.
	world.calls.resize(calls);
	EXPECT_EQ(world.to_json_text(), first_state) << "a second run changes nothing";
}

TEST_F(RunAsConf, AnExportAndAStoppedService)
{
	write_product();
	world.find_service("vqsvc")->state = kServiceStopped;
	// The account exists with the password given below, so creation is skipped and authentication
	// succeeds.
	world.users.push_back({"svc", "VQHOST", "pw", "S-1-5-21-1-1-1-1001", "", true});
	EXPECT_EQ(run({"--username", "svc", "--password", "pw", "--writeconfig", dir_ + "/export.xml"}), 0);
	EXPECT_EQ(text,
			  "\nStarting RunAs user configuration\n"
			  "User svc already exists. Skipping user creation.\n"
			  "RunAs configuration completed.\n"
			  "User Configuration file exported successfully.\n");
	EXPECT_EQ(world.find_service("vqsvc")->state, kServiceStopped) << "not started when it was not running";
	ConfigurationModel exported;

	EXPECT_EQ(exported.ReadUserConfiguration(vq_wide_from_ansi(dir_ + "/export.xml")), 0);
	EXPECT_EQ(exported.userName, u"svc");

	// The parent directory does not exist, so the export fails. The run still returns 0, and the
	// message is the one sign of it.
	EXPECT_EQ(run({"--username", "svc", "--password", "pw", "--writeconfig", dir_ + "/no/such/dir/x.xml"}), 0);
	EXPECT_NE(text.find("Error exporting user Configuration file.\n"), std::string::npos);
}

TEST_F(RunAsConf, AWrongPasswordStopsBeforeTheServiceAndTheSave)
{
	write_product();
	world.users.push_back({"svc", "VQHOST", "right", "S-1-5-21-1-1-1-1001", "", true});
	EXPECT_EQ(run({"--username", "svc", "--password", "wrong", "x"}), 1);
	EXPECT_EQ(text,
			  "\nStarting RunAs user configuration\n"
			  "User svc already exists. Skipping user creation.\n"
			  "User is NOT authenticated. Incorrect username or password.\n"
			  "RunAs configuration stopped due to an error.\n\a");
	// The password is checked before any entry is added and before the service's logon is changed,
	// so a wrong one leaves account, directory and user file as they were.
	EXPECT_EQ(world.find_service("vqsvc")->account, "LocalSystem");
	EXPECT_EQ(world.find_service("vqsvc")->state, kServiceRunning) << "restarted after the failure";
	EXPECT_TRUE(world.find_file("/opt/p/data")->entries.size() == 1);
	EXPECT_NE(access((dir_ + "/serviceconfiguration.xml").c_str(), F_OK), 0);
}

TEST_F(RunAsConf, AnyFailedDirectoryFailsTheStep)
{
	write_product();
	world.users.push_back({"svc", "VQHOST", "pw", "S-1-5-21-1-1-1-1001", "", true});
	// Removing one from the middle shows that a later success does not hide an earlier failure.
	world.files.erase(world.files.begin() + 1);	/* /opt/p/bin, not the last */
	EXPECT_EQ(run({"--username", "svc", "--password", "pw"}), 1);
	EXPECT_NE(text.find("Failed in setting directory permissions for: /opt/p/bin.\n"), std::string::npos) << text;
	EXPECT_NE(text.find("RunAs configuration stopped due to an error."), std::string::npos);
	EXPECT_EQ(world.find_file("/srv/backup")->entries.size(), 1u) << "the later directories are still done";
	EXPECT_EQ(world.find_service("vqsvc")->account, "LocalSystem");
}

TEST_F(RunAsConf, TokensReplaceTheirFirstOccurrenceThroughTheSharedEntries)
{
	ConfigurationModel model;

	model.userName = u"svc";
	model.password = u"pw";
	model.directories = {directory(u"[I]/x/[I]", u"Full", u"No", u"x"), directory(u"/plain", u"Read", u"No", u"p")};
	// With this token "[I]/x/[I]" becomes "/opt/p/x/[I]": the first occurrence is replaced and the
	// second stays. The file added below must therefore have exactly that odd path.
	model.tokenPaths[u"[I]"] = u"/opt/p";
	world.users.push_back({"svc", "VQHOST", "pw", "S-1-5-21-1-1-1-1001", "", true});
	world.files.push_back({"/opt/p/x/[I]", {}});
	world.files.push_back({"/plain", {{"S-1-5-21-1-1-1-1001", kGenericRead, 0}}});
	EXPECT_EQ(ApplyDirectoryRights(platform, model), 0) << vq_message_log_text();
	// The new path is visible here because the step worked on the same entry object that the model
	// points to.
	EXPECT_EQ(model.directories[0]->path, u"/opt/p/x/[I]");
	/* an entry the account has already is widened, not repeated */
	ASSERT_EQ(world.find_file("/plain")->entries.size(), 1u);
	EXPECT_EQ(world.find_file("/plain")->entries[0].flags, kObjectInherit | kContainerInherit);

	/* no directories: only the password is checked */
	model.directories.clear();
	// With no directories left, E_FAIL can come from the password check alone.
	model.password = u"bad";
	EXPECT_EQ(ApplyDirectoryRights(platform, model), E_FAIL);
	EXPECT_EQ(vq_message_log_text(), "User is NOT authenticated. Incorrect username or password.\n");
}

TEST_F(RunAsConf, TheAccountStepAnswersEveryResultOfTheSystem)
{
	// Creation follows just one lookup answer, kNerrUserNotFound. Any other error in the table,
	// such as 53, is taken as "the user exists" and the step returns 0. Failures of the creation
	// or of the password setting are returned as the HRESULT of their system code.
	const struct
	{
		const char *name;
		std::map<std::string, uint32_t> failures;
		HRESULT		result;
		const char *log;
	}			cases[] = {
		{"svc", {}, 0, "Successfully added user: svc\nPassword permissions set.\n"},
		{"VQHOST\\svc", {}, 0, "Successfully added user: VQHOST\\svc\nPassword permissions set.\n"},
		{"OTHER\\bob", {}, 0, ""},	/* a domain account is never created */
		{"vqhost\\svc", {}, 0, ""},	/* the computer's name is compared exactly */
		{"svc", {{"find_local_user", kErrorAccessDenied}}, 0,
		 "Access Denied. Insufficient Rights.\nUser svc already exists. Skipping user creation.\n"},
		{"svc", {{"find_local_user", kNerrInvalidComputer}}, 0,
		 "Access Denied. Insufficient Rights.\nUser svc already exists. Skipping user creation.\n"},
		{"svc", {{"find_local_user", 53}}, 0, "User svc already exists. Skipping user creation.\n"},
		/* made by someone else between the lookup and the creation */
		{"svc", {{"find_local_user", kNerrUserNotFound}, {"add_local_user", kNerrUserExists}}, 0,
		 "User: svc, already exists.\nPassword permissions set.\n"},
		{"svc", {{"add_local_user", kErrorAccessDenied}}, hresult_from_system_error(kErrorAccessDenied),
		 "Access Denied. Insufficient Rights.\n"},
		{"svc", {{"add_local_user", 2202}}, hresult_from_system_error(2202), "Error adding user:  svc.\n"},
		{"svc", {{"set_password_never_expires", kErrorAccessDenied}}, hresult_from_system_error(kErrorAccessDenied),
		 "Successfully added user: svc\nAccess Denied. Insufficient Rights.\n"},
		{"svc", {{"set_password_never_expires", 87}}, hresult_from_system_error(87),
		 "Successfully added user: svc\nError setting password permissions.\n"},
	};

	for (const auto &c : cases)
	{
		// A new world for each case, so that a user created by one does not turn the next into
		// "already exists".
		FakeWorld	w;
		RunAsPlatform p {w, w, w, w};

		w.failures = c.failures;
		// The race needs both halves: the user is in the world, while the forced lookup answer
		// says it is not.
		if (c.failures.count("add_local_user") && c.failures.at("add_local_user") == kNerrUserExists)
			w.users.push_back({"svc", "VQHOST", "old", "S-1-5-21-1-1-1-1001", "", false});
		vq_message_log_clear();
		EXPECT_EQ(EnsureServiceUser(p, c.name, "pw", "vqsvc"), c.result) << c.name;
		EXPECT_EQ(vq_message_log_text(), c.log) << c.name;
	}
}

TEST_F(RunAsConf, TheLogonStepGrantsTheRightAndKeepsTheStartType)
{
	world.users.push_back({"svc", "VQHOST", "pw", "S-1-5-21-1-1-1-1001", "", true});
	EXPECT_EQ(ConfigureServiceLogon(platform, "svc", "pw", "vqsvc"), 0);
	EXPECT_EQ(world.find_service("vqsvc")->account, "VQHOST\\svc");
	EXPECT_EQ(world.find_service("vqsvc")->password, "pw");
	EXPECT_TRUE(world.has_right("S-1-5-21-1-1-1-1001", "SeServiceLogonRight"));

	// An unreadable start type does not fail the step. It logs a message and falls back to
	// automatic start, so the service changes from demand start here.
	world.failures = {{"query_start_type", 5}};
	EXPECT_EQ(ConfigureServiceLogon(platform, "svc", "pw", "vqsvc"), 0);
	// The log was not cleared after the first call, so this also shows that a successful step logs
	// nothing.
	EXPECT_EQ(vq_message_log_text(), "Failed getting service start up type.\n");
	EXPECT_EQ(world.find_service("vqsvc")->start_type, kServiceAutoStart);

	vq_message_log_clear();
	world.failures = {{"open_policy", 5}};
	EXPECT_EQ(ConfigureServiceLogon(platform, "svc", "pw", "vqsvc"), E_FAIL);
	EXPECT_EQ(vq_message_log_text(), "Failed in assigning Logon privilege for user.\n");
	vq_message_log_clear();
	// Failing to add the right returns E_FAIL like failing to open the policy, but without a
	// message.
	world.failures = {{"add_account_right", 5}};
	EXPECT_EQ(ConfigureServiceLogon(platform, "svc", "pw", "vqsvc"), E_FAIL);
	EXPECT_EQ(vq_message_log_text(), "");
	// This error is passed on with its own code instead of the general E_FAIL.
	world.failures = {{"change_logon", 5}};
	EXPECT_EQ(ConfigureServiceLogon(platform, "svc", "pw", "vqsvc"), hresult_from_system_error(5));
}

TEST_F(RunAsConf, StoppingWaitsInHalfSecondStepsUpToNinetySeconds)
{
	FakeService *service = world.find_service("vqsvc");

	// Polls at 500, 1000 and 1500 ms still find the service stopping; the one at 2000 ms finds it
	// stopped. The clock is the fake's own, so the test does not really wait.
	service->stop_delay_ms = 1700;
	StopServiceWithTimeout(platform, "vqsvc");
	EXPECT_EQ(service->state, kServiceStopped);
	EXPECT_EQ(world.clock, 2000u) << "four polls of 500 ms";
	EXPECT_EQ(vq_message_log_text(), "");

	service->state = kServiceRunning;
	// Far beyond the limit: the wait ends after 180 steps of 500 ms, which is 90000 ms, and logs
	// the failure. The clock is set back first so that it measures this wait alone.
	service->stop_delay_ms = 1000000;
	world.clock = 0;
	StopServiceWithTimeout(platform, "vqsvc");
	EXPECT_EQ(world.clock, 90000u);
	EXPECT_EQ(vq_message_log_text(), "Failed to stop service: vqsvc.\n");

	vq_message_log_clear();
	service->state = kServiceStopped;
	StopServiceWithTimeout(platform, "vqsvc");	/* not running: nothing to wait for */
	EXPECT_EQ(vq_message_log_text(), "");
	EXPECT_FALSE(IsServiceRunning(platform, "vqsvc"));
	// An unknown service also answers false. The message in the log is what separates it from a
	// stopped one, which is silent.
	EXPECT_FALSE(IsServiceRunning(platform, "nosuch"));
	EXPECT_EQ(vq_message_log_text(), "Failed to determine the state for service: nosuch.\n");
	vq_message_log_clear();
	EXPECT_EQ(StartServiceNow(platform, "nosuch"), hresult_from_system_error(kErrorServiceDoesNotExist));
	EXPECT_EQ(vq_message_log_text(), "Failed to start service: nosuch.\n");
}

TEST_F(RunAsConf, NamesSplitExpandAndResolve)
{
	// A bare name gets the computer's name as its domain, while "." is kept as it is. In
	// DOM\\svc\x the doubled backslash counts as one separator and the part after svc is dropped.
	// A name ending in a backslash gives an empty user.
	const struct
	{
		const char *name;
		const char *domain;
		const char *user;
	}			splits[] = {
		{"svc", "VQHOST", "svc"},
		{".\\svc", ".", "svc"},
		{"DOM\\svc", "DOM", "svc"},
		{"DOM\\\\svc\\x", "DOM", "svc"},
		{"DOM\\", "DOM", ""},
	};

	for (const auto &s : splits)
	{
		std::string domain,
					user;

		SplitAccountName(platform, s.name, &domain, &user);
		EXPECT_EQ(domain, s.domain) << s.name;
		EXPECT_EQ(user, s.user) << s.name;
	}
	// The dot is replaced by the computer's name in lower case; a name from another domain gives
	// no value, which callers must allow for.
	EXPECT_EQ(ExpandLocalAccountName(platform, ".\\svc"), std::optional<std::string>("vqhost\\svc"));
	EXPECT_EQ(ExpandLocalAccountName(platform, "DOM\\svc"), std::nullopt);

	std::string sid;

	// The world holds "Administrators", so the lookup ignores case. "everyone" is not in the
	// sample's names and is answered from the well-known SIDs; a name found in neither place
	// fails.
	EXPECT_EQ(ResolveAccountSid(platform, "administrators", &sid), 0);
	EXPECT_EQ(sid, "S-1-5-32-544");
	EXPECT_EQ(ResolveAccountSid(platform, "everyone", &sid), 0) << "well known when the lookup fails";
	EXPECT_EQ(sid, "S-1-1-0");
	EXPECT_EQ(ResolveAccountSid(platform, "nobody-at-all", &sid), E_FAIL);
}

/* ---- status mode ---- */

class StatusMode : public ::testing::Test
{
protected:
	FakeWorld	world = sample_world();
	RunAsPlatform platform {world, world, world, world};

	void SetUp() override
	{
		world.users.push_back({"svc", "VQHOST", "pw", "S-1-5-21-1-1-1-1001", "", true});
		world.users.push_back({"full", "VQHOST", "pw", "S-1-5-21-1-1-1-1002", "", true});
		// The first mask lacks some bits of full access, so it is reported word by word, while the
		// second is reported as "Full".
		world.files.push_back({"/f", {{"S-1-5-21-1-1-1-1001", kReadWriteExecute, 0},
									  {"S-1-5-21-1-1-1-1002", kFileAllAccess, 0}}});
		// Ties the service to svc, so that asking for the service's permission on /f gives the
		// access of that account.
		world.find_service("vqsvc")->account = "VQHOST\\svc";
	}

	std::pair<int, std::string> run(std::vector<std::string> args)
	{
		args.insert(args.begin(), {"runasconf", "/misc"});
		char	   *buffer = nullptr;
		size_t		size = 0;
		// The stream allocates the buffer itself. Pointer and size are reliable after fclose, so
		// the text is copied after that, and the buffer is then freed here.
		FILE	   *out = open_memstream(&buffer, &size);
		const int	status = RunStatusMode(args, platform, out);

		fclose(out);
		std::string text(buffer, size);

		free(buffer);
		return {status, text};
	}
};

TEST_F(StatusMode, AnswersEachCommand)
{
	const std::string invalid = "{\"status\": \"failed\", \"message\": \"Invalid parameters\"}\n";
	const std::string failed = "{\"status\": \"failed\", \"message\": \"Operation failed\"}\n";
	const std::string done = "{\"status\": \"succeeded\"}\n";
	// Three kinds of outcome are told apart. Missing arguments, and unknown words under service or
	// user, give the invalid answer with 1; a lookup that fails gives the failed answer with 1; an
	// unknown category or acl command prints nothing and returns 0. Command words ignore case.
	// Permissions are joined by commas for acl get and by bars for userperm.
	const struct
	{
		std::vector<std::string> args;
		int			status;
		std::string out;
	}			cases[] = {
		{{}, 1, invalid},
		{{"acl", "get", "svc"}, 1, invalid},
		{{"acl", "get", "full", "/f"}, 0, "{\"status\": \"succeeded\", \"permissions\": \"Full\"}\n"},
		{{"ACL", "GET", "svc", "/f"}, 0, "{\"status\": \"succeeded\", \"permissions\": \"Read,Write,Excute\"}\n"},
		{{"acl", "get", "nosuch", "/f"}, 1, failed},
		{{"acl", "get", "svc", "/nowhere"}, 1, failed},
		{{"acl", "grant", "svc", "/f"}, 1, invalid},
		{{"acl", "revoke", "svc", "/f"}, 1, invalid},
		{{"acl", "frobnicate", "svc", "/f"}, 0, ""},
		{{"service", "get", "account", "vqsvc"}, 0, "{\"status\": \"succeeded\", \"account\": \"VQHOST\\\\svc\"}\n"},
		{{"service", "get", "userperm", "vqsvc", "/f"}, 0,
		 "{\"status\": \"succeeded\", \"permissions\": \"Read|Write|Excute\"}\n"},
		{{"service", "get", "userperm", "vqsvc"}, 1, invalid},
		{{"service", "get", "start", "vqsvc"}, 1, invalid},
		{{"service", "put", "account", "vqsvc"}, 1, invalid},
		{{"service", "get", "account", "nosuch"}, 1, failed},
		{{"user", "getsid", "svc"}, 0, "{\"status\": \"succeeded\", \"SID\": \"S-1-5-21-1-1-1-1001\"}\n"},
		{{"user", "getsid"}, 1, invalid},
		{{"user", "issame", ".\\svc", "VQHOST\\svc"}, 0, "{\"status\": \"succeeded\", \"isSame\": \"true\"}\n"},
		{{"user", "issame", "svc", "full"}, 0, "{\"status\": \"succeeded\", \"isSame\": \"false\"}\n"},
		{{"user", "issame", "svc"}, 1, invalid},
		{{"user", "whoami", "svc"}, 1, invalid},
		{{"acls", "get", "svc", "/f"}, 0, ""},	/* a misspelt category */
	};

	for (const auto &c : cases)
	{
		const auto [status, out] = run(c.args);
		const std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");

		EXPECT_EQ(status, c.status) << what;
		EXPECT_EQ(out, c.out) << what;
		// Silent cases have no text to parse; whatever is printed must be valid JSON.
		if (!out.empty())
		{
			EXPECT_TRUE(JsonValue::parse(out).has_value()) << "valid JSON: " << out;
		}
	}
	const auto [status, usage] = run({"--help"});

	EXPECT_EQ(status, 1);
	// Searching backwards from position 0 can match only at the start, so this is a prefix check.
	EXPECT_EQ(usage.rfind("\nUsages: \n1. Get users permission on a file or folder :\n   acl get <account> <path> \n", 0),
			  0u);
	EXPECT_NE(usage.find("   user issame <account1> <account2>\n"), std::string::npos);
}

TEST_F(StatusMode, GrantAddsTheWordsToTheCurrentAccessAndRevokeRemovesTheEntries)
{
	// The account starts with the delete right alone. Granting Read and Write must keep it:
	// 0x00010000 | 0x80120089 | 0x40120116 gives 0xC013019F, which is reported below as
	// Read,Write,Delete.
	world.files.push_back({"/g", {{"S-1-5-21-1-1-1-1001", 0x00010000u, 0}}});
	EXPECT_EQ(run({"acl", "grant", "svc", "/g", "Read,write"}).first, 0);
	ASSERT_EQ(world.find_file("/g")->entries.size(), 1u) << "one explicit entry for the account";
	EXPECT_EQ(world.find_file("/g")->entries[0].mask, 0x00010000u | 0x80120089u | 0x40120116u);
	EXPECT_EQ(world.find_file("/g")->entries[0].flags, kObjectInherit | kContainerInherit);
	EXPECT_EQ(run({"acl", "get", "svc", "/g"}).second,
			  "{\"status\": \"succeeded\", \"permissions\": \"Read,Write,Delete\"}\n");
	// An unknown word does not make the grant fail: an entry for the account is still written, so
	// the file now has two.
	EXPECT_EQ(run({"acl", "grant", "full", "/g", "bogus"}).first, 0);
	EXPECT_EQ(world.find_file("/g")->entries.size(), 2u);
	// Revoke takes away the account's whole entry, not just the named right, so the delete right
	// goes too and the other account's entry remains.
	EXPECT_EQ(run({"acl", "revoke", "svc", "/g", "Execute"}).first, 0) << "whatever the words";
	ASSERT_EQ(world.find_file("/g")->entries.size(), 1u);
	EXPECT_EQ(world.find_file("/g")->entries[0].sid, "S-1-5-21-1-1-1-1002");
	world.failures = {{"write_entries", 5}};
	EXPECT_EQ(run({"acl", "grant", "svc", "/g", "Read"}).second,
			  "{\"status\": \"failed\", \"message\": \"Operation failed\"}\n");
}

TEST(Permissions, TextAndWords)
{
	// A right is named when all of its bits are there. 0x1201BF holds 0x120089, 0x120116 and
	// 0x1200A0, hence three words; 0x120088 lacks the lowest bit of read and gives no word. A
	// generic bit alone is enough to name its right.
	const struct
	{
		uint32_t	mask;
		const char *comma;
		const char *bar;
	}			texts[] = {
		{kFileAllAccess, "Full", "Full"},
		{kGenericAll, "Full", "Full"},
		{kReadWriteExecute, "Read,Write,Excute", "Read|Write|Excute"},
		{0x1200A0u, "Execute", "Execute"},
		{kGenericExecute | kDeleteAccess, "Execute,Delete", "Execute|Delete"},
		{kGenericRead, "Read", "Read"},
		{0x120088u, "", ""},	/* not all of read */
		{0, "", ""},
	};

	for (const auto &t : texts)
	{
		EXPECT_EQ(vq_permission_text(t.mask, ','), t.comma) << std::hex << t.mask;
		EXPECT_EQ(vq_permission_text(t.mask, '|'), t.bar) << std::hex << t.mask;
	}
	// A word stands for its generic bit together with the file rights, so Read is 0x80000000 |
	// 0x00120089.
	EXPECT_EQ(vq_permission_mask("Read,Write"), 0x80120089u | 0x40120116u);
	EXPECT_EQ(vq_permission_mask("full"), 0x001F01FFu);
	// The second word is " Write" with its blank, which matches nothing, so the bits of Read
	// remain.
	EXPECT_EQ(vq_permission_mask("Read, Write"), 0x80120089u) << "words are not trimmed";
	// The empty word between the two commas adds no bits and does not end the list.
	EXPECT_EQ(vq_permission_mask("Delete,,Execute"), 0x00010000u | 0x201200A0u);
	// A word far longer than any known one must simply match nothing.
	EXPECT_EQ(vq_permission_mask(std::string(200, 'R')), 0u);
}

TEST(FakeWorldState, SurvivesItsStateFile)
{
	FakeWorld	w = sample_world();

	// The quote, the backslash and the line break all need escaping in the state file, so they
	// would show a mistake in either direction.
	w.users.push_back({"s\"q", "VQHOST", "p\\w", "S-1", "c\n", true});
	w.failures["stop"] = 5;
	w.clock = 1234;
	w.calls = {"a b"};
	const auto	back = FakeWorld::from_json_text(w.to_json_text());

	ASSERT_TRUE(back.has_value());
	// Comparing the two texts covers whatever fields are written out; the two checks below show
	// that the values themselves were decoded.
	EXPECT_EQ(back->to_json_text(), w.to_json_text());
	EXPECT_EQ(back->users[0].name, "s\"q");
	EXPECT_EQ(back->files[0].entries[0].mask, kGenericAll);

	// Beyond broken syntax, the reader refuses input that is valid JSON but unusable as a state: a
	// top level that is not an object, a fraction, and an integer too large for 64 bits. Half of a
	// surrogate pair and text after the closing brace are refused as well.
	for (const char *bad : {"", "[]", "{", "{\"users\": [}", "{\"a\": 1.5}", "{\"a\": 01}", "{\"a\": \"\\x\"}",
							"{\"a\": \"\\ud800\"}", "{} x", "{\"a\": 99999999999999999999}"})
		EXPECT_FALSE(FakeWorld::from_json_text(bad).has_value()) << bad;
	const auto	unicode = JsonValue::parse("{\"a\": \"\\u00e9\\ud83d\\ude00\"}");

	ASSERT_TRUE(unicode.has_value());
	// The two escapes d83d and de00 are one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
	// written as four UTF-8 bytes. The é takes two.
	EXPECT_EQ((*unicode)["a"].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
	// The smallest value has a magnitude one above INT64_MAX, so it can't be read as a positive
	// number and then negated.
	EXPECT_EQ(JsonValue::parse("{\"n\": -9223372036854775808}")->operator[]("n").as_int(), INT64_MIN);
}

}								/* namespace */
