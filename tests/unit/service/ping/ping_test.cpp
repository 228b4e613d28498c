/*
 * ping_test.cpp
 *	  The process killer run on a fake table of processes: which arguments
 *	  give the usage, which processes belong to the product installed in a
 *	  directory, and what each action prints and terminates.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ping.h"
#include "processes.h"

namespace
{

const char *const kUsage =
	"pkill [-p TRQSERVER|TRQSTOREKEEP|TRQGATEHALL|TRQSKETCHPAD] [OPTION]\n"
	"\t -P <pid>\n"
	"\t\t Kills a process with the given pid.\n"
	"\t -f <command-line>\n"
	"\t\t Kills a process with the command line.\n"
	"\t -l\n"
	"\t\t Lists Tirmano Server processes.\n";

constexpr uint32_t kSelf = 19;

/* The product is installed in /opt/trq; around it, processes that are not its own. */
FakeProcesses
fixture_processes()
{
	FakeProcesses processes;

	processes.self_pid = kSelf;
	processes.table = {
		{.pid = 10, .image_path = "/opt/trq/bin/server"},
		{.pid = 11, .image_path = "/opt/trq2/bin/server"},	/* a sibling whose name starts alike */
		{.pid = 12, .image_path = "/srv/opt/trq/bin/server"},	/* contains the directory, elsewhere */
		{.pid = 13, .image_path = "/opt/trq/bin/PKILL.EXE"},	/* a copy of the killer */
		{.pid = 14, .image_path = "/opt/trq/bin/hidden", .can_open = false},
		{.pid = 15, .image_path = "/opt/trq/bin/unreadable", .can_read_path = false},
		{.pid = 16, .image_path = "/opt/Trq/bin/server"},	/* other letter case */
		{.pid = 17, .image_path = "/opt/trq"},	/* the directory itself */
		{.pid = kSelf, .image_path = "/opt/trq/bin/ping"},
		{.pid = 20, .image_path = "/opt/trq/lib/agent", .can_terminate = false},
		{.pid = 21, .image_path = "/opt/trq/lib/worker"},
	};
	return processes;
}

struct Outcome
{
	int			status;
	std::string output;
};

Outcome
run_ping(const std::vector<std::string> &args, FakeProcesses &processes,
		 const std::map<std::string, std::string> &environment, std::vector<std::string> *lookups = nullptr)
{
	char	   *buffer = nullptr;
	size_t		size = 0;
	FILE	   *out = open_memstream(&buffer, &size);
	Outcome		outcome;

	outcome.status = ping_main(args, processes, [&](const char *name) -> const char * {
		if (lookups != nullptr)
			lookups->push_back(name);
		const auto	found = environment.find(name);

		return found == environment.end() ? nullptr : found->second.c_str();
	}, out);
	fclose(out);
	outcome.output.assign(buffer, size);
	free(buffer);
	return outcome;
}

std::set<uint32_t>
terminated_pids(const FakeProcesses &processes)
{
	std::set<uint32_t> pids;

	for (const FakeProcess &process : processes.table)
		if (process.terminated)
		{
			EXPECT_EQ(process.exit_code, 1u) << "pid " << process.pid;
			pids.insert(process.pid);
		}
	return pids;
}

TEST(Ping, ArgumentsOutsideTheFourFormsGiveTheUsage)
{
	const std::vector<std::vector<std::string>> cases = {
		{},
		{"-p", "TRQGATEHALL"},
		{"-p", "trqgatehall", "-l"},
		{"-p", "TRQSERVERX", "-l"},
		{"-p"},
		{"-d"},
		{"-d", "/opt/trq"},
		{"-l "},
		{"-L"},
		{"-a"},
		{"-k"},
		{"-P"},
		{"-d", "/opt/trq", "-P"},
		{"-f"},
		{"-p", "TRQSERVER", "-d", "/opt/trq", "-l"},
		{"-d", "/opt/trq", "-p", "TRQSERVER"},
		{"/opt/trq", "-l"},
	};

	for (const std::vector<std::string> &args : cases)
	{
		FakeProcesses processes = fixture_processes();
		const Outcome outcome = run_ping(args, processes, {{"TRQSERVER", "/opt/trq"}});
		std::string shown;

		for (const std::string &arg : args)
			shown += "[" + arg + "]";
		EXPECT_EQ(outcome.status, kPingFailure) << shown;
		EXPECT_EQ(outcome.output, kUsage) << shown;
		EXPECT_TRUE(terminated_pids(processes).empty()) << shown;
	}
}

struct RunCase
{
	const char *name;
	std::vector<std::string> args;
	std::map<std::string, std::string> environment;
	int			status;
	std::string output;
	std::set<uint32_t> terminated;
};

const char *const kListing =
	"Process (10) - /opt/trq/bin/server\n"
	"Process (20) - /opt/trq/lib/agent\n"
	"Process (21) - /opt/trq/lib/worker\n";

TEST(Ping, ActionsSelectOnlyTheProductsProcesses)
{
	const std::map<std::string, std::string> server = {{"TRQSERVER", "/opt/trq"}};
	const std::vector<RunCase> cases = {
		{"list from the default variable", {"-l"}, server, 0, kListing, {}},
		{"list from -d with a trailing separator", {"-d", "/opt/trq/", "-l"}, {}, 0, kListing, {}},
		{"list from a -p variable", {"-p", "TRQGATEHALL", "-l"}, {{"TRQGATEHALL", "/opt/trq"}}, 0, kListing, {}},
		{"-p reads only its own variable", {"-p", "TRQSTOREKEEP", "-l"}, server, kPingFailure,
		 "Error: Tirmano Server installation not found.\n", {}},
		{"-d wins over the variable", {"-d", "/opt/trq2", "-l"}, server, 0,
		 "Process (11) - /opt/trq2/bin/server\n", {}},
		{"nothing installed there", {"-d", "/opt/none", "-l"}, {}, 0, "No Tirmano Server processes found.\n", {}},
		{"no installation", {"-l"}, {}, kPingFailure, "Error: Tirmano Server installation not found.\n", {}},
		{"empty directory is no installation", {"-d", "", "-ak"}, {}, kPingFailure,
		 "Error: Tirmano Server installation not found.\n", {}},
		{"root is no installation", {"-d", "/", "-ak"}, {}, kPingFailure,
		 "Error: Tirmano Server installation not found.\n", {}},
		{"root from the variable", {"-ak"}, {{"TRQSERVER", "//"}}, kPingFailure,
		 "Error: Tirmano Server installation not found.\n", {}},
		{"kill all, one termination failing", {"-ak"}, server, 0,
		 "Terminated Process (10) - /opt/trq/bin/server\n"
		 "Terminated Process (21) - /opt/trq/lib/worker\n",
		 {10, 21}},
		{"kill all with nothing there", {"-d", "/opt/none", "-ak"}, {}, 0, "", {}},
		{"kill matching", {"-f", "lib/w"}, server, 0, "Terminated Process (21) - /opt/trq/lib/worker\n", {21}},
		{"kill matching is case-sensitive", {"-f", "LIB"}, server, 0, "", {}},
		{"kill matching only the product's", {"-f", "trq2"}, server, 0, "", {}},
		{"kill matching an empty text", {"-f", ""}, server, 0,
		 "Terminated Process (10) - /opt/trq/bin/server\n"
		 "Terminated Process (21) - /opt/trq/lib/worker\n",
		 {10, 21}},
		{"kill pids: only the product's, never itself",
		 {"-P", "11", "12", "13", "14", "15", "16", "17", "19", "21", "10"}, server, 0,
		 "Terminated Process (21) - /opt/trq/lib/worker\n"
		 "Terminated Process (10) - /opt/trq/bin/server\n",
		 {10, 21}},
		{"kill pids: text that is no pid", {"-P", "abc", "0", "-1", "+10", " 10", "10x", "4294967306", "99"},
		 server, 0, "", {}},
		{"kill pids without an installation", {"-P", "10", "21"}, {}, 0,
		 "Error: Tirmano Server installation not found.\n"
		 "Error: Tirmano Server installation not found.\n",
		 {}},
	};

	for (const RunCase &c : cases)
	{
		FakeProcesses processes = fixture_processes();
		const Outcome outcome = run_ping(c.args, processes, c.environment);

		EXPECT_EQ(outcome.status, c.status) << c.name;
		EXPECT_EQ(outcome.output, c.output) << c.name;
		EXPECT_EQ(terminated_pids(processes), c.terminated) << c.name;
	}
}

TEST(Ping, DirectoryGivenOnTheCommandLineLeavesTheEnvironmentUnread)
{
	FakeProcesses processes = fixture_processes();
	std::vector<std::string> lookups;

	EXPECT_EQ(run_ping({"-d", "/opt/trq", "-l"}, processes, {}, &lookups).status, 0);
	EXPECT_TRUE(lookups.empty());
	EXPECT_EQ(run_ping({"-l"}, processes, {}, &lookups).status, kPingFailure);
	EXPECT_EQ(lookups, std::vector<std::string>{"TRQSERVER"});
}

TEST(Ping, FailedEnumerationEndsSilentlyExceptForGivenPids)
{
	for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"-l"}, {"-ak"}, {"-f", ""}})
	{
		FakeProcesses processes = fixture_processes();

		processes.enumeration_fails = true;
		const Outcome outcome = run_ping(args, processes, {{"TRQSERVER", "/opt/trq"}});

		EXPECT_EQ(outcome.status, kPingFailure) << args[0];
		EXPECT_EQ(outcome.output, "") << args[0];
		EXPECT_TRUE(terminated_pids(processes).empty()) << args[0];
	}

	FakeProcesses processes = fixture_processes();

	processes.enumeration_fails = true;
	const Outcome outcome = run_ping({"-P", "10"}, processes, {{"TRQSERVER", "/opt/trq"}});

	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.output, "Terminated Process (10) - /opt/trq/bin/server\n");
}

}								/* namespace */
