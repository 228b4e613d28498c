/*
 * guc_set_test.cpp
 *	  set_config_option: the context rules for every variable context and
 *	  caller context, the messages and SQLSTATEs of rejected values, the
 *	  check hooks of the table, restricted operations, source priority and
 *	  the reports of changed values to the client.
 */
#include "guc_test_support.h"

#include "catalog/vq_builtin_oids.h"
#include "libwq/session_io.h"
#include "libwq/wqcomm.h"
#include "optimizer/cost.h"
#include "storage/bufmgr.h"
#include "tcop/dest.h"
#include "vqmaster/vqstat.h"

namespace
{

class SetTest : public GucTest
{
};

/* The outcome of one trial set (change false): the result and the report. */
struct Outcome
{
	// Meaningful on its own only for a trial that raised nothing; otherwise it is 0 and the error
	// member tells why.
	int			result;
	CaughtError error;
};

// Runs one set without applying it. The level is passed as ERROR, so a refusal is raised and
// caught here whatever the source, where level 0 would let the source decide between an error and
// a mere warning.
Outcome
trial_set(const char *name, const char *value, GucContext context, GucSource source)
{
	Outcome		o{};

	o.error = catch_error([&] {
		o.result = set_config_option(name, value, context, source, GUC_ACTION_SET, false, ERROR);
	});
	if (o.error.raised)
		o.result = 0;
	return o;
}

// set_config_option returns 1 when the value was applied, 0 when it was refused and -1 when it was
// acceptable but not applied. A trial never applies anything, so -1 is its success.
constexpr int OK = -1;			/* a trial that passed */

// One combination of variable, caller context and source. The SQLSTATE is compared only when a
// message is expected.
struct MatrixRow
{
	const char *name;
	const char *value;
	GucContext	caller;
	GucSource	source;
	int			result;
	const char *message;		/* null when accepted */
	int			sqlerrcode;
};

constexpr int kCantChange = ERRCODE_CANT_CHANGE_RUNTIME_PARAM;
constexpr int kDenied = ERRCODE_INSUFFICIENT_PRIVILEGE;

TEST_F(SetTest, ContextRulesForEveryVariableAndCallerContext)
{
	const char *const fixed = "parameter \"block_size\" cannot be changed";
	const char *const restart =
		"parameter \"shared_buffers\" cannot be changed without restarting the server";
	const char *const now = "parameter \"log_line_prefix\" cannot be changed now";
	const char *const after_start =
		"parameter \"log_connections\" cannot be set after connection start";
	const char *const denied = "permission denied to set parameter \"log_duration\"";

	// Source matters as well as context: a user-context caller may set log_connections with the
	// client source but not with the session source. On a reload the new value is compared after
	// parsing, so 8MB for shared_buffers passes because it equals the current 1024 blocks, while
	// 2048 is refused.
	const MatrixRow rows[] = {
		/* internal */
		{"block_size", "8192", VQC_INTERNAL, VQC_S_TEST, OK, nullptr, 0},
		{"block_size", "8192", VQC_VQMASTER, VQC_S_TEST, 0, fixed, kCantChange},
		{"block_size", "8192", VQC_SIGHUP, VQC_S_TEST, 0, fixed, kCantChange},
		{"block_size", "8192", VQC_SUSET, VQC_S_TEST, 0, fixed, kCantChange},
		{"block_size", "8192", VQC_USERSET, VQC_S_TEST, 0, fixed, kCantChange},
		/* vqmaster: a reload may only leave the value as it is */
		{"shared_buffers", "2048", VQC_VQMASTER, VQC_S_TEST, OK, nullptr, 0},
		{"shared_buffers", "1024", VQC_SIGHUP, VQC_S_FILE, OK, nullptr, 0},
		{"shared_buffers", "8MB", VQC_SIGHUP, VQC_S_FILE, OK, nullptr, 0},
		{"shared_buffers", "2048", VQC_SIGHUP, VQC_S_FILE, 0, restart, kCantChange},
		{"shared_buffers", "2048", VQC_INTERNAL, VQC_S_TEST, 0, restart, kCantChange},
		{"shared_buffers", "2048", VQC_BACKEND, VQC_S_TEST, 0, restart, kCantChange},
		{"shared_buffers", "2048", VQC_SUSET, VQC_S_TEST, 0, restart, kCantChange},
		{"shared_buffers", "2048", VQC_USERSET, VQC_S_TEST, 0, restart, kCantChange},
		/* sighup */
		{"log_line_prefix", "%m ", VQC_SIGHUP, VQC_S_TEST, OK, nullptr, 0},
		{"log_line_prefix", "%m ", VQC_VQMASTER, VQC_S_TEST, OK, nullptr, 0},
		{"log_line_prefix", "%m ", VQC_INTERNAL, VQC_S_TEST, 0, now, kCantChange},
		{"log_line_prefix", "%m ", VQC_BACKEND, VQC_S_TEST, 0, now, kCantChange},
		{"log_line_prefix", "%m ", VQC_SUSET, VQC_S_TEST, 0, now, kCantChange},
		{"log_line_prefix", "%m ", VQC_USERSET, VQC_S_TEST, 0, now, kCantChange},
		/* backend: the connection request may set it, a session may not */
		{"log_connections", "on", VQC_VQMASTER, VQC_S_TEST, OK, nullptr, 0},
		{"log_connections", "on", VQC_BACKEND, VQC_S_TEST, OK, nullptr, 0},
		{"log_connections", "on", VQC_SIGHUP, VQC_S_FILE, OK, nullptr, 0},
		{"log_connections", "on", VQC_USERSET, VQC_S_CLIENT, OK, nullptr, 0},
		{"log_connections", "on", VQC_SUSET, VQC_S_CLIENT, OK, nullptr, 0},
		{"log_connections", "on", VQC_USERSET, VQC_S_SESSION, 0, after_start, kCantChange},
		{"log_connections", "on", VQC_SUSET, VQC_S_TEST, 0, after_start, kCantChange},
		{"log_connections", "on", VQC_INTERNAL, VQC_S_TEST, 0, after_start, kCantChange},
		/* superuser */
		{"log_duration", "on", VQC_SUSET, VQC_S_TEST, OK, nullptr, 0},
		{"log_duration", "on", VQC_SIGHUP, VQC_S_TEST, OK, nullptr, 0},
		{"log_duration", "on", VQC_VQMASTER, VQC_S_TEST, OK, nullptr, 0},
		{"log_duration", "on", VQC_INTERNAL, VQC_S_TEST, OK, nullptr, 0},
		{"log_duration", "on", VQC_USERSET, VQC_S_TEST, 0, denied, kDenied},
		{"log_duration", "on", VQC_BACKEND, VQC_S_TEST, 0, denied, kDenied},
		/* user */
		{"enable_seqscan", "off", VQC_USERSET, VQC_S_TEST, OK, nullptr, 0},
		{"enable_seqscan", "off", VQC_BACKEND, VQC_S_TEST, OK, nullptr, 0},
		{"enable_seqscan", "off", VQC_INTERNAL, VQC_S_TEST, OK, nullptr, 0},
		/* internal with bounds 0 .. 0: refused by context whatever the value */
		{"effective_io_concurrency", "0", VQC_SUSET, VQC_S_TEST, 0,
		 "parameter \"effective_io_concurrency\" cannot be changed", kCantChange},
	};

	for (const MatrixRow &r : rows)
	{
		const Outcome o = trial_set(r.name, r.value, r.caller, r.source);
		// The two name tables are indexed by the enum values, which makes a failing row readable
		// in the test output.
		const std::string what = std::string(r.name) + " from context " +
			GucContext_Names[r.caller] + ", source " + GucSource_Names[r.source];

		EXPECT_EQ(o.result, r.result) << what;
		// Checked apart from the result so that a refusal without a report, or a report with an
		// accepted value, would show up.
		EXPECT_EQ(o.error.raised, r.message != nullptr) << what << ": " << o.error.message;
		if (r.message)
		{
			EXPECT_EQ(o.error.message, r.message) << what;
			EXPECT_EQ(o.error.sqlerrcode, r.sqlerrcode) << what;
		}
	}
	/* Trials change nothing. */
	EXPECT_EQ(NBuffers, 1024);
	EXPECT_TRUE(enable_seqscan);
}

// The same call with the same arguments is made twice; only the processing mode differs. The first
// returns -1 without any error, because a reload must not disturb a running session over a setting
// fixed at its start.
TEST_F(SetTest, ReloadInARunningChildLeavesBackendSettingsAlone)
{
	IsUnderVqmaster = true;
	Mode = PROCESSING_NORMAL;
	EXPECT_EQ(set_config_option("log_connections", "on", VQC_SIGHUP, VQC_S_FILE,
								GUC_ACTION_SET, true, 0), -1);
	EXPECT_FALSE(Log_connections);
	/* A child still starting up takes the value. */
	Mode = PROCESSING_INIT;
	// The result 1, and not -1, tells that the value was applied this time.
	EXPECT_EQ(set_config_option("log_connections", "on", VQC_SIGHUP, VQC_S_FILE,
								GUC_ACTION_SET, true, 0), 1);
	EXPECT_TRUE(Log_connections);
	IsUnderVqmaster = false;
	// The value was set outside a transaction, so there is no abort to undo it, and it has to be
	// put back by name.
	guc_restore_boot("log_connections");
	EXPECT_FALSE(Log_connections);
}

// One refused value with its full report. An empty detail or hint is an expectation too: the
// report must carry none.
struct BadValue
{
	const char *name;
	const char *value;
	const char *message;
	const char *detail;
	const char *hint;
	int			sqlerrcode;
};

TEST_F(SetTest, RejectedValuesAndTheirReports)
{
	constexpr int kInvalid = ERRCODE_INVALID_PARAMETER_VALUE;
	// The cases fail at different stages. 3GB parses to 3 * 1048576 = 3145728 kB and then fails
	// the range check. The single letter o could begin either on or off, so it is no Boolean. The
	// value 8388607 passes the range of max_connections and is refused by its check hook, which is
	// why the message shows it without quotes.
	const BadValue cases[] = {
		{"no_such_setting", "1", "unrecognized configuration parameter \"no_such_setting\"", "",
		 "", ERRCODE_UNDEFINED_OBJECT},
		{"fsync", "maybe", "parameter \"fsync\" requires a Boolean value", "", "", kInvalid},
		{"fsync", "o", "parameter \"fsync\" requires a Boolean value", "", "", kInvalid},
		{"work_mem", "12abc", "invalid value for parameter \"work_mem\": \"12abc\"", "",
		 "Valid units for this parameter are \"kB\", \"MB\", and \"GB\".", kInvalid},
		{"work_mem", "10s", "invalid value for parameter \"work_mem\": \"10s\"", "",
		 "Valid units for this parameter are \"kB\", \"MB\", and \"GB\".", kInvalid},
		{"statement_timeout", "1 fortnight",
		 "invalid value for parameter \"statement_timeout\": \"1 fortnight\"", "",
		 "Valid units for this parameter are \"ms\", \"s\", \"min\", \"h\", and \"d\".",
		 kInvalid},
		{"max_connections", "99999999999",
		 "invalid value for parameter \"max_connections\": \"99999999999\"", "",
		 "Value exceeds integer range.", kInvalid},
		{"work_mem", "10", "10 is outside the valid range for parameter \"work_mem\" (64 .. 2097151)",
		 "", "", kInvalid},
		{"work_mem", "3GB",
		 "3145728 is outside the valid range for parameter \"work_mem\" (64 .. 2097151)", "", "",
		 kInvalid},
		{"seq_page_cost", "cheap", "parameter \"seq_page_cost\" requires a numeric value", "", "",
		 kInvalid},
		{"seq_page_cost", "-1",
		 "-1 is outside the valid range for parameter \"seq_page_cost\" (0 .. 1.79769e+308)", "",
		 "", kInvalid},
		{"geqo_selection_bias", "1.25",
		 "1.25 is outside the valid range for parameter \"geqo_selection_bias\" (1.5 .. 2)", "",
		 "", kInvalid},
		{"wal_level", "max", "invalid value for parameter \"wal_level\": \"max\"", "",
		 "Available values: minimal, archive, hot_standby.", kInvalid},
		{"client_min_messages", "fatal2",
		 "invalid value for parameter \"client_min_messages\": \"fatal2\"", "",
		 "Available values: debug5, debug4, debug3, debug2, debug1, log, notice, warning, error.",
		 kInvalid},
		/* Check hooks of the table. */
		{"autocommit", "off", "SET AUTOCOMMIT TO OFF is no longer supported", "", "",
		 ERRCODE_FEATURE_NOT_SUPPORTED},
		{"debug_assertions", "on", "assertion checking is not supported by this build", "", "",
		 kInvalid},
		{"bonjour", "on", "Bonjour is not supported by this build", "", "", kInvalid},
		{"log_destination", "syslog", "invalid value for parameter \"log_destination\": \"syslog\"",
		 "Unrecognized key word: \"syslog\".", "", kInvalid},
		{"log_destination", "stderr,,csvlog",
		 "invalid value for parameter \"log_destination\": \"stderr,,csvlog\"",
		 "List syntax is invalid.", "", kInvalid},
		{"search_path", "a, \"b", "invalid value for parameter \"search_path\": \"a, \"b\"",
		 "List syntax is invalid.", "", kInvalid},
		{"max_connections", "8388607",
		 "invalid value for parameter \"max_connections\": 8388607", "", "", kInvalid},
		{"transaction_isolation", "sometimes",
		 "invalid value for parameter \"transaction_isolation\": \"sometimes\"", "", "", kInvalid},
	};

	for (const BadValue &c : cases)
	{
		// The vqmaster context satisfies the context rules of these settings, so each value gets
		// as far as parsing, range check or hook. Level 0 leaves the choice to the function, which
		// raises an ERROR for a session source.
		const CaughtError e = catch_error([&] {
			set_config_option(c.name, c.value, VQC_VQMASTER, VQC_S_SESSION, GUC_ACTION_SET, true,
							  0);
		});

		EXPECT_TRUE(e.raised) << c.name << " = " << c.value;
		EXPECT_EQ(e.elevel, ERROR) << c.name;
		EXPECT_EQ(e.message, c.message) << c.name << " = " << c.value;
		EXPECT_EQ(e.detail, c.detail) << c.name << " = " << c.value;
		EXPECT_EQ(e.hint, c.hint) << c.name << " = " << c.value;
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.name << " = " << c.value;
	}
	/* Nothing changed. */
	EXPECT_EQ(work_mem, 1024);
	EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR);
	// A refused value must leave the source alone too, since the source decides which later
	// settings may override this one.
	EXPECT_EQ(guc_source("work_mem"), VQC_S_DEFAULT);
}

TEST_F(SetTest, ReportLevelFollowsTheSource)
{
	/* Database and role settings warn and go on; the command line is an error. */
	ReportRecorder rec;

	// The value 1 is below the minimum of 64. As the report is only a warning, the call returns,
	// and 0 tells the caller that the value was refused.
	EXPECT_EQ(set_config_option("work_mem", "1", VQC_USERSET, VQC_S_DATABASE, GUC_ACTION_SET,
								true, 0), 0);
	ASSERT_EQ(rec.reports.size(), 1u);
	EXPECT_EQ(rec.reports[0].elevel, WARNING);

	// The same bad value from the command line is raised and does not return, so it needs
	// catch_error.
	const CaughtError e = catch_error([] {
		set_config_option("work_mem", "1", VQC_VQMASTER, VQC_S_ARGV, GUC_ACTION_SET, true, 0);
	});

	EXPECT_EQ(e.elevel, ERROR);

	/* The configuration file reports at LOG in the supervisor, DEBUG3 in a child. */
	rec.reports.clear();
	EXPECT_EQ(set_config_option("work_mem", "1", VQC_SIGHUP, VQC_S_FILE, GUC_ACTION_SET, true, 0),
			  0);
	// The flag alone makes the difference between the two reports. It is cleared right after the
	// call so that later tests do not run as a child.
	IsUnderVqmaster = true;
	EXPECT_EQ(set_config_option("work_mem", "1", VQC_SIGHUP, VQC_S_FILE, GUC_ACTION_SET, true, 0),
			  0);
	IsUnderVqmaster = false;
	ASSERT_EQ(rec.reports.size(), 2u);
	EXPECT_EQ(rec.reports[0].elevel, LOG);
	EXPECT_EQ(rec.reports[1].elevel, DEBUG3);
	EXPECT_EQ(work_mem, 1024);
}

TEST_F(SetTest, CheckHooksThatChangeOrComputeValues)
{
	XactDriver xact;

	// Everything set from here on belongs to one transaction, and the abort at the end takes it
	// all back together.
	xact.begin();
	// Key words are matched without regard to case and spaces around them are skipped. Each one
	// adds its bit to the mask.
	SetConfigOption("log_destination", "stderr, CSVLOG", VQC_SIGHUP, VQC_S_SESSION);
	EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR | LOG_DESTINATION_CSVLOG);
	SetConfigOption("log_destination", "", VQC_SIGHUP, VQC_S_SESSION);
	EXPECT_EQ(Log_destination, 0);

	// The literal is split because a hexadecimal escape takes every hex digit that follows, and c
	// is one. The tab and the DEL byte are each replaced by a question mark.
	SetConfigOption("application_name", "a\tb\x7f" "c", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(guc_value("application_name"), "a?b?c");

	// The stored path is the cleaned one: the doubled slash, the single dot and the trailing slash
	// are gone.
	SetConfigOption("log_directory", "logs//here/./", VQC_SIGHUP, VQC_S_SESSION);
	EXPECT_STREQ(Log_directory, "logs/here");

	// One setting feeds two other variables, so both file names must change along with the
	// directory.
	SetConfigOption("stats_temp_directory", "stats", VQC_SIGHUP, VQC_S_SESSION);
	EXPECT_STREQ(vqstat_stat_tmpname, "stats/global.tmp");
	EXPECT_STREQ(vqstat_stat_filename, "stats/global.stat");

	/* The statement statistics exclude the per-stage ones. */
	SetConfigOption("log_parser_stats", "on", VQC_SUSET, VQC_S_SESSION);
	CaughtError e = catch_error([] {
		SetConfigOption("log_statement_stats", "on", VQC_SUSET, VQC_S_SESSION);
	});
	EXPECT_EQ(e.detail, "Cannot enable \"log_statement_stats\" when \"log_parser_stats\", "
			  "\"log_planner_stats\", or \"log_executor_stats\" is true.");
	// The order matters: while the parser statistics are on, the next line would be refused just
	// as before.
	SetConfigOption("log_parser_stats", "off", VQC_SUSET, VQC_S_SESSION);
	SetConfigOption("log_statement_stats", "on", VQC_SUSET, VQC_S_SESSION);
	e = catch_error([] { SetConfigOption("log_executor_stats", "on", VQC_SUSET, VQC_S_SESSION); });
	EXPECT_EQ(e.detail, "Cannot enable parameter when \"log_statement_stats\" is true.");

	/* temp_buffers is fixed once local buffers exist. */
	NLocBuffer = 2048;
	e = catch_error([] { SetConfigOption("temp_buffers", "4096", VQC_USERSET, VQC_S_SESSION); });
	EXPECT_EQ(e.detail, "\"temp_buffers\" cannot be changed after any temporary tables have "
			  "been accessed in the session.");
	// Setting the size that the local buffers already have is still accepted; only a different
	// one, such as 4096 above, is refused.
	SetConfigOption("temp_buffers", "2048", VQC_USERSET, VQC_S_SESSION);
	// Cleared again so that the rule does not stay in force for tests that run later in this
	// process.
	NLocBuffer = 0;
	xact.abort();

	EXPECT_EQ(Log_destination, LOG_DESTINATION_STDERR);
	EXPECT_EQ(guc_value("application_name"), "");
	EXPECT_STREQ(Log_directory, "vq_log");
	// The abort must also rebuild what was derived from a setting. If only the directory went
	// back, these names would still point into the old place.
	EXPECT_STREQ(vqstat_stat_tmpname, "vq_stat_tmp/global.tmp");
	EXPECT_FALSE(log_statement_stats);
	EXPECT_EQ(num_temp_buffers, 1024);
}

TEST_F(SetTest, IdentifierSettingsAreTruncated)
{
	XactDriver	xact;
	const std::string longname(70, 'x');

	xact.begin();
	ReportRecorder rec;

	// A name that is too long is shortened, not refused: of 70 bytes the first 63 are kept, which
	// leaves room for the closing zero in a 64-byte name.
	SetConfigOption("application_name", longname.c_str(), VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(guc_value("application_name"), std::string(63, 'x'));
	xact.abort();
}

TEST_F(SetTest, RestrictedOperationsMayNotChangeRoles)
{
	// The security context is a property of the process and not of the call, so it is changed
	// before each attempt and put back at the end of the test.
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, SEC_LOCAL_USERID_CHANGE);
	CaughtError e = catch_error([] {
		SetConfigOption("role", "none", VQC_USERSET, VQC_S_SESSION);
	});
	EXPECT_EQ(e.message, "cannot set parameter \"role\" within security-definer function");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);

	// The second flag leads to different wording but the same SQLSTATE.
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, SEC_RESTRICTED_OPERATION);
	e = catch_error([] {
		SetConfigOption("session_authorization", "someone", VQC_USERSET, VQC_S_SESSION);
	});
	EXPECT_EQ(e.message,
			  "cannot set parameter \"session_authorization\" within security-restricted operation");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);

	/* Other settings are not affected. */
	EXPECT_EQ(trial_set("work_mem", "2MB", VQC_USERSET, VQC_S_TEST).result, OK);
	// Without this, later tests would still run under the restriction and fail to set roles.
	SetUserIdAndSecContext(InvalidOid, 0);
}

TEST_F(SetTest, HigherSourcesWinAndDefaultsBecomeResetValues)
{
	XactDriver	xact;

	/* A value from the file; a lower source is ignored. */
	EXPECT_EQ(set_config_option("work_mem", "2MB", VQC_SIGHUP, VQC_S_FILE, GUC_ACTION_SET, true,
								0), 1);
	// The environment ranks below the file, so the call returns -1: the value was valid but is not
	// used, and that is no error.
	EXPECT_EQ(set_config_option("work_mem", "3MB", VQC_VQMASTER, VQC_S_ENV_VAR, GUC_ACTION_SET,
								true, 0), -1);
	EXPECT_EQ(work_mem, 2048);
	EXPECT_EQ(guc_source("work_mem"), VQC_S_FILE);

	xact.begin();
	// The session source ranks above the file. After the commit the value 4096 outlives the
	// transaction, which the next step needs.
	SetConfigOption("work_mem", "4MB", VQC_USERSET, VQC_S_SESSION);
	xact.commit();
	EXPECT_EQ(work_mem, 4096);

	/* A database default after the SET does not override it but becomes the reset value. */
	EXPECT_EQ(set_config_option("work_mem", "5MB", VQC_USERSET, VQC_S_DATABASE, GUC_ACTION_SET,
								true, 0), -1);
	EXPECT_EQ(work_mem, 4096);
	// The value in use and the reset value have their own sources. The database ranks above the
	// file, so it replaces the reset value, though it ranks below the session and cannot touch the
	// value in use.
	EXPECT_EQ(guc_record("work_mem")->reset_source, VQC_S_DATABASE);

	xact.begin();
	// A null value asks for a reset: the reset value is applied, here 5MB or 5120 kB, together
	// with the source stored with it.
	EXPECT_EQ(set_config_option("work_mem", nullptr, VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SET,
								true, 0), 1);
	xact.commit();
	EXPECT_EQ(work_mem, 5120);
	EXPECT_EQ(guc_source("work_mem"), VQC_S_DATABASE);

	// The file and database settings were made outside a transaction and the others were
	// committed, so no abort would bring the boot value back.
	guc_restore_boot("work_mem");
	EXPECT_EQ(work_mem, 1024);
}

TEST_F(SetTest, ResetAllReturnsSessionValuesToTheirResetValues)
{
	XactDriver	xact;

	xact.begin();
	SetConfigOption("work_mem", "8MB", VQC_USERSET, VQC_S_SESSION);
	SetConfigOption("enable_sort", "off", VQC_USERSET, VQC_S_SESSION);
	SetConfigOption("transaction_read_only", "on", VQC_USERSET, VQC_S_SESSION);
	// The prefix may not be set by a user-context caller, so the call acts as a reload while
	// keeping the session source. This yields a session value that RESET ALL has to leave alone.
	SetConfigOption("log_line_prefix", "%p ", VQC_SIGHUP, VQC_S_SESSION);
	ResetAllOptions();
	EXPECT_EQ(work_mem, 1024);
	EXPECT_TRUE(enable_sort);
	EXPECT_EQ(guc_value("transaction_read_only"), "on");	/* not reset by RESET ALL */
	EXPECT_STREQ(Log_line_prefix, "%p ");					/* sighup: not user-settable */
	// This also undoes the two values that the reset passed over, so nothing is left for later
	// tests.
	xact.abort();
	EXPECT_EQ(guc_value("transaction_read_only"), "off");
	EXPECT_STREQ(Log_line_prefix, "");
}

/* The parameter-status messages queued since offset, as name=value. */
std::vector<std::string>
status_messages_since(Size offset)
{
	std::vector<std::string> out;
	// The function only reads the captured output. Callers note its length beforehand and pass it
	// as the offset, so that earlier messages are not counted.
	const WqCapturedOutput buf = wq_captured_output();
	Size		p = offset;

	// A message starts with one type byte and four length bytes, so reading stops when fewer than
	// five bytes are left.
	while (p + 5 <= buf.length)
	{
		const char	type = buf.data[p];
		const auto *len_bytes = reinterpret_cast<const unsigned char *>(buf.data + p + 1);
		// The length is sent with the highest byte first. The bytes are read as unsigned, since a
		// signed byte above 0x7F would spread its sign over the upper bits.
		const uint32 len = uint32(len_bytes[0]) << 24 | uint32(len_bytes[1]) << 16 |
			uint32(len_bytes[2]) << 8 | uint32(len_bytes[3]);

		if (type == 'S')
		{
			// The body holds two zero-terminated strings, so the value begins one byte past the
			// end of the name.
			const char *name = buf.data + p + 5;
			const char *value = name + strlen(name) + 1;

			out.push_back(std::string(name) + "=" + value);
		}
		// The length counts itself but not the type byte. For TimeZone and GMT it is 4 + 9 + 4 =
		// 17, so the next message starts 18 bytes on. Other message types are skipped the same
		// way.
		p += 1 + len;
	}
	return out;
}

TEST_F(SetTest, ReportedSettingsAreSentToTheClient)
{
	// The destination and the protocol version are process-wide, so both are saved here and put
	// back at the end.
	const DestKind saved_dest = whereToSendOutput;
	const ProtocolVersion saved_proto = ClientProtocolVersion;

	/* An old-protocol client gets nothing. */
	whereToSendOutput = DestRemote;
	ClientProtocolVersion = VQ_PROTOCOL(2, 0);
	// The offset is taken anew before each step, so that each check sees only the messages of that
	// step.
	Size		start = wq_captured_output().length;

	BeginReportingGUCOptions();
	EXPECT_TRUE(status_messages_since(start).empty());

	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	start = wq_captured_output().length;
	BeginReportingGUCOptions();
	const std::vector<std::string> initial = status_messages_since(start);
	// The messages come in the order of the registry, which ignores case: DateStyle stands between
	// client_encoding and integer_datetimes. The vectors are compared whole, so a newly reported
	// setting has to be added at its sorted place.
	const std::vector<std::string> expected = {
		"application_name=", "client_encoding=SQL_ASCII", "DateStyle=ISO, MDY",
		"integer_datetimes=on", "IntervalStyle=vortaq", "is_superuser=off",
		"server_encoding=SQL_ASCII", "server_version=9.3.12", "session_authorization=",
		"standard_conforming_strings=on", "TimeZone=GMT",
	};
	EXPECT_EQ(initial, expected);

	/* Every applied change is reported, also one to the same text. */
	XactDriver	xact;

	xact.begin();
	start = wq_captured_output().length;
	SetConfigOption("client_encoding", "UTF8", VQC_USERSET, VQC_S_SESSION);
	SetConfigOption("client_encoding", "UTF8", VQC_USERSET, VQC_S_SESSION);
	// This change is applied but leads to no message, because work_mem is not among the reported
	// settings.
	SetConfigOption("work_mem", "2MB", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(status_messages_since(start),
			  (std::vector<std::string>{"client_encoding=UTF8", "client_encoding=UTF8"}));

	/* The abort that restores it reports the restored value. */
	start = wq_captured_output().length;
	// Two changes were made but only one message follows: the abort goes straight back to the
	// value from before the transaction and does not step through the one in between.
	xact.abort();
	EXPECT_EQ(status_messages_since(start),
			  (std::vector<std::string>{"client_encoding=SQL_ASCII"}));

	whereToSendOutput = saved_dest;
	ClientProtocolVersion = saved_proto;
}

}							/* namespace */
