/*
 * setup_test.cpp
 *	  The shared pieces of the installer action libraries: splitting a
 *	  command line of the other system into arguments, counting and cutting
 *	  text by characters, the service waits over the fake computer (their
 *	  poll steps and limits on the virtual clock), and the fake computer's
 *	  services, registry and windows surviving its state file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "fake_computer.h"
#include "net_path.h"
#include "service_wait.h"
#include "text_units.h"

namespace
{

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheRulesOfTheOtherSystem)
{
	struct Case
	{
		const char *line;
		Args		args;
	};
	const Case	cases[] = {
		{"prog", {"prog"}},
		{"\"C:\\my prog\\p.exe\" a b", {"C:\\my prog\\p.exe", "a", "b"}},
		{"p \"two words\" three", {"p", "two words", "three"}},
		{"p a\\\\b \\\\\"c d\"", {"p", "a\\\\b", "\\c d"}},	/* backslashes literal unless before a quote */
		{"p \\\"quoted\\\"", {"p", "\"quoted\""}},			/* 2n + 1 backslashes: a literal quote */
		{"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},		/* two quotes inside quotes: one literal */
		{"p  \t a\t\tb ", {"p", "a", "b"}},
		{"p \"\"", {"p", ""}},								/* an empty quoted argument stays */
		{"p -Dx=\"a b\"c", {"p", "-Dx=a bc"}},
		{"\"unterminated", {"unterminated"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(vq_split_command_line(c.line), c.args) << c.line;
}

TEST(TextUnits, CountsCutsAndReplacesByCharacters)
{
	EXPECT_EQ(vq_text_characters("abc"), 3u);
	EXPECT_EQ(vq_text_characters("d\xc3\xa9j\xc3\xa0"), 4u);	/* déjà */
	EXPECT_EQ(vq_text_prefix("d\xc3\xa9j\xc3\xa0", 2), "d\xc3\xa9");	/* never half a character */
	EXPECT_EQ(vq_text_prefix("abc", 10), "abc");
	EXPECT_EQ(vq_text_prefix("abc", 0), "");
	EXPECT_EQ(vq_text_lower("CORP\\Svc"), "corp\\svc");
	/* pairs of blanks go; an odd one stays; the inserted text is not searched again */
	EXPECT_EQ(vq_text_replace_all("a   b", "  ", ""), "a b");
	EXPECT_EQ(vq_text_replace_all("@F@x@F@", "@F@", "@F@@F@"), "@F@@F@x@F@@F@");
}

TEST(NetPath, ServerSharesAreNetworkPaths)
{
	EXPECT_TRUE(vq_is_network_path("//server/share"));
	EXPECT_FALSE(vq_is_network_path(""));
}

TEST(ServiceWait, PollStepIsATenthOfTheHintWithinOneAndTenSeconds)
{
	const uint32_t cases[][2] = {{0, 1000}, {9999, 1000}, {20000, 2000}, {100000, 10000}, {500000, 10000}};

	for (const auto &c : cases)
		EXPECT_EQ(ServiceWaitStep(c[0]), c[1]) << c[0];
}

struct Logged
{
	std::vector<std::string> lines;

	ActionLog	log()
	{
		return [this](const std::string &line) { lines.push_back(line); };
	}
};

FakeService
make_service(const std::string &name, uint32_t state)
{
	FakeService s;

	s.name = name;
	s.state = state;
	return s;
}

TEST(ServiceWait, StartFollowsAPendingStopAndTheCheckPoint)
{
	FakeWorld	world;
	FakeService s = make_service("svc", kServiceStopPending);

	s.stopped_at_ms = 2500;
	s.wait_hint_ms = 20000;		/* polls of 2000 ms */
	s.start_delay_ms = 4000;
	world.services.push_back(s);
	Logged		logged;

	EXPECT_EQ(StartServiceAndWait(world, world, logged.log(), "svc"), StartOutcome::attempted);
	EXPECT_EQ(world.services[0].state, kServiceRunning);
	EXPECT_EQ(logged.lines.back(), "Service started successfully.\n");
	/* two polls while the stop was pending, two while the start was */
	EXPECT_GE(world.clock, 8000u);
	EXPECT_LT(world.clock, 8100u);
}

TEST(ServiceWait, StopGivesUpAfterThirtySecondsAndStopsDependentsFirst)
{
	FakeWorld	world;
	FakeService svc = make_service("svc", kServiceRunning);

	svc.stop_delay_ms = 100000;
	svc.wait_hint_ms = 7000;
	svc.dependents = {"dep"};
	FakeService dep = make_service("dep", kServiceRunning);

	dep.stop_delay_ms = 300;
	dep.wait_hint_ms = 100;
	world.services = {svc, dep};
	Logged		logged;

	EXPECT_EQ(StopServiceAndWait(world, world, logged.log(), "svc", 0), StopOutcome::timed_out);
	EXPECT_EQ(logged.lines.back(), "Wait timed out\n");
	EXPECT_EQ(world.services[1].state, kServiceStopped);
	EXPECT_GT(world.clock, 30000u);
	EXPECT_LT(world.clock, 30000u + 7000u + 100u);

	/* a dependent that does not stop within the limit makes the dependents' stop fail */
	FakeWorld	stuck;
	FakeService a = make_service("a", kServiceRunning);
	FakeService b = make_service("b", kServiceRunning);

	a.dependents = {"b"};
	b.stop_delay_ms = 40000;
	b.wait_hint_ms = 5000;
	stuck.services = {a, b};
	EXPECT_FALSE(StopActiveDependentServices(stuck, stuck, "a"));
	EXPECT_TRUE(StopActiveDependentServices(stuck, stuck, "b"));	/* none depend on b */
}

TEST(FakeWorld, ServicesRegistryAndWindowsSurviveTheStateFile)
{
	FakeWorld	world;
	FakeService s = make_service("svc", kServiceStartPending);

	s.start_delay_ms = 5;
	s.started_at_ms = 7;
	s.start_result = kServiceStopped;
	s.progress = false;
	s.check_point = 3;
	s.wait_hint_ms = 11;
	s.exit_code = 1067;
	s.dependents = {"a", "b"};
	world.services.push_back(s);
	FakeRegistryKey key;

	key.path = "SOFTWARE\\X";
	RegistryValue multi;

	multi.type = kRegistryMultiString;
	multi.strings = {"one", "two"};
	key.values["List"] = multi;
	RegistryValue cut;

	cut.strings = {"abc"};
	cut.terminated = false;
	key.values["Cut"] = cut;
	world.registry.push_back(key);
	world.dialog_answer = "/x.xml";
	world.windows.push_back({"T", {{0, "RichEdit20W"}}, {"text"}});
	world.password_min_length = 9;

	const auto	back = FakeWorld::from_json_text(world.to_json_text());

	ASSERT_TRUE(back.has_value());
	EXPECT_EQ(back->to_json_text(), world.to_json_text());
	RegistryValue v;
	FakeWorld	copy = *back;

	ASSERT_EQ(copy.read_value(RegistryRoot::local_machine, "software\\x", "list", &v), 0u);
	EXPECT_EQ(v.strings, (std::vector<std::string> {"one", "two"}));
	ASSERT_EQ(copy.read_value(RegistryRoot::local_machine, "SOFTWARE\\X", "Cut", &v), 0u);
	EXPECT_FALSE(v.terminated);
	EXPECT_NE(copy.read_value(RegistryRoot::current_user, "SOFTWARE\\X", "List", &v), 0u);
}

}								/* namespace */
