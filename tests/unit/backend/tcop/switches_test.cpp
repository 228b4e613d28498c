/*
 * switches_test.cpp
 *	  The command-line switches of a session: which apply from the command
 *	  line (trusted) and which only from there, what each sets, and the
 *	  database name taken from the first argument left.
 */
#include "guc_test_support.h"
#include "vq_test_death.h"

#include "libwq/session_io.h"
#include "miscadmin.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/guc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Adds nothing to GucTest; both tests below take their set-up and tear-down from it.
class SwitchesTest : public GucTest
{
};

/* Runs the switches in a child and writes what they set, one "name=value" per word, on standard error. */
void
run_switches(std::vector<std::string> args, GucContext ctx, const std::vector<const char *> &settings)
{
	// The pointers lead into the strings of args, which is taken by value, so the parser gets
	// writable text of this call's own. The strings must not be changed or moved after the loop
	// below.
	std::vector<char *> argv;

	for (std::string &a : args)
		argv.push_back(a.data());
	// The closing null follows the C convention for argv and is not counted: args.size() is passed
	// as the argument count.
	argv.push_back(nullptr);

	// Stays null when no argument is left over for a database name, which is then written as
	// (none).
	const char *dbname = nullptr;

	process_vortaq_switches(static_cast<int>(args.size()), argv.data(), ctx, &dbname);

	// The order is part of the contract with the expected texts: first the settings in the order
	// asked for, then four fixed words, then END. SET and END bound the text, so a longer value
	// such as dbname=db10 cannot pass for dbname=db1.
	std::string out = "SET";

	for (const char *name : settings)
		out += std::string(" ") + name + "=" + GetConfigOption(name, false, false);
	out += std::string(" binary_upgrade=") + (IsBinaryUpgrade ? "on" : "off");
	out += std::string(" output_file=") + DebugOutputFileName;
	out += " protocol=" + std::to_string(ClientProtocolVersion);
	out += std::string(" dbname=") + (dbname != nullptr ? dbname : "(none)");
	fprintf(stderr, "%s END\n", out.c_str());
	fflush(stderr);
	// Ends the child with the code 0 the caller expects, without running exit handlers or static
	// destructors inherited from the test program. It does not flush stdio either, hence the
	// fflush before it. A refused switch ends the process earlier, with another code.
	_exit(0);
}
}								/* namespace */

TEST_F(SwitchesTest, WhatEachSwitchSetsAndWhereItIsTrusted)
{
	ScopedDeathTestStyle death_style("fast");
	struct Case
	{
		const char *name;
		std::vector<std::string> args;
		GucContext	ctx;
		std::vector<const char *> settings;
		const char *expected;	/* what run_switches writes */
	};
	// The first two rows give -b, -r and -v the same values in different contexts. From the
	// command line they yield binary_upgrade=on, output_file=out.txt and protocol=196608; from the
	// start-up packet the three keep off, empty and 0, while -S 256 still sets work_mem=256.
	const Case	cases[] = {
		{"trusted: the mode switch skipped, trusted-only switches apply, the database from the rest",
		 {"vortaq", "--single", "-b", "-r", "out.txt", "-v", "196608", "-B", "64", "-F", "-S", "512", "db1"},
		 VQC_VQMASTER, {"shared_buffers", "fsync", "work_mem"},
		 "SET shared_buffers=64 fsync=off work_mem=512 binary_upgrade=on output_file=out.txt protocol=196608 dbname=db1 END"},
		{"start-up packet options: trusted-only switches are ignored, settings still apply",
		 {"vortaq", "-b", "-r", "out.txt", "-v", "196608", "-E", "-j", "-D", "/elsewhere", "-S", "256"},
		 VQC_BACKEND, {"work_mem"},
		 "SET work_mem=256 binary_upgrade=off output_file= protocol=0 dbname=(none) END"},
		{"-d 3 from the command line: debug level, statement logging, connection logging, parse trees",
		 {"vortaq", "-d", "3"}, VQC_VQMASTER,
		 {"log_min_messages", "log_statement", "log_connections", "debug_print_parse", "debug_print_plan"},
		 "SET log_min_messages=debug3 log_statement=all log_connections=on debug_print_parse=on debug_print_plan=off "
		 "binary_upgrade=off "
		 "output_file= protocol=0 dbname=(none) END"},
		{"-d 0: back to notice",
		 {"vortaq", "-d", "0"}, VQC_VQMASTER, {"log_min_messages", "log_statement"},
		 "SET log_min_messages=notice log_statement=none binary_upgrade=off output_file= protocol=0 dbname=(none) END"},
		{"plan letters and statistics",
		 {"vortaq", "-f", "s", "-f", "h", "-t", "pa", "-t", "ex"}, VQC_VQMASTER,
		 {"enable_seqscan", "enable_hashjoin", "enable_indexscan", "log_parser_stats", "log_executor_stats",
		  "log_planner_stats"},
		 "SET enable_seqscan=off enable_hashjoin=off enable_indexscan=on log_parser_stats=on log_executor_stats=on "
		 "log_planner_stats=off binary_upgrade=off output_file= protocol=0 dbname=(none) END"},
		{"-s alone", {"vortaq", "-s"}, VQC_VQMASTER, {"log_statement_stats"},
		 "SET log_statement_stats=on binary_upgrade=off output_file= protocol=0 dbname=(none) END"},
		{"-c and --name=value; -C with its value, -T, -n ignored",
		 {"vortaq", "-C", "name", "-c", "work_mem=128", "-T", "--geqo=off", "-n"}, VQC_BACKEND, {"work_mem", "geqo"},
		 "SET work_mem=128 geqo=off binary_upgrade=off output_file= protocol=0 dbname=(none) END"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// EXPECT_EXIT takes a regular expression, in which the parentheses of (none) would form a
		// group, so the expected text goes through vq_test_regex_literal.
		EXPECT_EXIT(run_switches(c.args, c.ctx, c.settings), testing::ExitedWithCode(0), vq_test_regex_literal(c.expected));
	}
}

/* Switches that cannot be used end the start with FATAL 42601 and name what was wrong. */
TEST_F(SwitchesTest, RefusedSwitchesAreFatal)
{
	ScopedDeathTestStyle death_style("fast");
	struct Case
	{
		std::vector<std::string> args;
		const char *message;
	};
	// In the last row db is taken as the database name, so the argument refused and named is the
	// second one, extra.
	const Case	cases[] = {
		{{"vortaq", "-o", "x"}, "invalid command-line argument: -o"},
		{{"vortaq", "-f", "z"}, "invalid command-line argument: -f"},
		{{"vortaq", "-t", "zz"}, "invalid command-line argument: -t"},
		{{"vortaq", "-c", "work_mem"}, "-c work_mem requires a value"},
		{{"vortaq", "--work_mem"}, "--work_mem requires a value"},
		{{"vortaq", "db", "extra"}, "invalid command-line argument: extra"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		// No settings are asked for because the child should not get as far as writing them. If a
		// switch were accepted, run_switches would exit with 0 and the case would fail on the exit
		// code. The message may stand anywhere in the standard error.
		EXPECT_EXIT(run_switches(c.args, VQC_VQMASTER, {}), testing::ExitedWithCode(1), c.message);
	}
}
