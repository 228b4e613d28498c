/*
 * variable_test.cpp
 *	  The hooks of the time-zone and client-encoding settings, through the
 *	  settings registry.
 */
#include "vq_test_cluster.h"
#include "guc_test_support.h"
#include "vq_test_child.h"
#include "vq_test_xact.h"

#include "access/xact.h"
#include "mb/vq_wchar.h"
#include "utils/snapmgr.h"
#include "utils/timestamp.h"
#include "vqtime.h"

namespace
{

class SessionSettings : public GucTest
{
};

/* A session of the cluster's catalogs (the conversion procedures), outside any transaction. */
class ClientEncodingSettings : public VqClusterSessionTest
{
protected:
	ClientEncodingSettings() : VqClusterSessionTest(1) {}
	static void SetUpTestSuite() { ensure_guc_registry(); }
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
	}
};

/* set_config_option's result; reports at ERROR are caught into err. */
int
set(const char *name, const char *value, CaughtError *err, GucContext context = VQC_USERSET,
	GucSource source = VQC_S_SESSION)
{
	int			result = 0;

	*err = catch_error([&] {
		result = set_config_option(name, value, context, source, GUC_ACTION_SET, true, ERROR);
	});
	return result;
}

}							/* namespace */

TEST_F(SessionSettings, TimeZones)
{
	CaughtError err;

	EXPECT_EQ(set("TimeZone", "europe/berlin", &err), 1) << err.message;
	EXPECT_EQ(guc_value("TimeZone"), "Europe/Berlin");
	EXPECT_STREQ(vq_get_timezone_name(session_timezone), "Europe/Berlin");

	EXPECT_FALSE(HasCTZSet);
	EXPECT_EQ(set("TimeZone", "5.5", &err), 1) << err.message;
	EXPECT_EQ(guc_value("TimeZone"), "05:30:00");
	EXPECT_EQ(vq_localtime(0, session_timezone)->utc_offset, 19800);
	EXPECT_EQ(set("TimeZone", "-8", &err), 1);
	EXPECT_EQ(vq_localtime(0, session_timezone)->utc_offset, -28800);
	/* A zone name after an offset: the offset no longer applies. */
	EXPECT_EQ(set("TimeZone", "UTC", &err), 1) << err.message;
	EXPECT_FALSE(HasCTZSet);
	EXPECT_EQ(guc_value("TimeZone"), "UTC");

	EXPECT_EQ(set("TimeZone", "Not/A_Zone", &err), 0);
	EXPECT_EQ(err.message, "invalid value for parameter \"TimeZone\": \"Not/A_Zone\"");

	EXPECT_EQ(set("log_timezone", "UTC", &err, VQC_SIGHUP, VQC_S_FILE), 1) << err.message;
	EXPECT_EQ(guc_value("log_timezone"), "UTC");
	EXPECT_STREQ(vq_get_timezone_name(log_timezone), "UTC");
	EXPECT_EQ(set("log_timezone", "EST5EDT", &err, VQC_SIGHUP, VQC_S_FILE), 1) << err.message;
	EXPECT_STREQ(vq_get_timezone_name(log_timezone), "EST5EDT");
	guc_restore_boot("TimeZone");
	guc_restore_boot("log_timezone");
}

TEST_F(SessionSettings, TimeZoneOffsets)
{
	/* Hours and intervals alike are kept as hours east with five decimals. */
	struct Accepted
	{
		const char *value;
		const char *stored;
		const char *shown;
		int			seconds_west;
	};
	const Accepted accepted[] = {
		{"-8", "-8.00000", "-08:00:00", 28800},
		{"interval '-08:00'", "-8.00000", "-08:00:00", 28800},
		{"INTERVAL '+05:30'", "5.50000", "05:30:00", -19800},
		{"Interval  '05:30:15'", "5.50417", "05:30:15", -19815},
		{"interval '-00:00:01.9'", "-0.00028", "-00:00:01", 1},	/* whole seconds, toward zero */
		{"5.5", "5.50000", "05:30:00", -19800},
		{"0", "0.00000", "00:00:00", 0},
	};
	for (const Accepted &c : accepted)
	{
		SCOPED_TRACE(c.value);
		CaughtError err;

		ASSERT_EQ(set("TimeZone", c.value, &err), 1) << err.message << " " << err.detail;
		EXPECT_STREQ(GetConfigOption("TimeZone", false, false), c.stored);
		EXPECT_EQ(guc_value("TimeZone"), c.shown);
		EXPECT_TRUE(HasCTZSet);
		EXPECT_EQ(CTimeZone, c.seconds_west);
		EXPECT_EQ(vq_localtime(0, session_timezone)->utc_offset, -c.seconds_west);
	}

	struct Refused
	{
		const char *value;
		int			sqlstate;
		const char *message;
		const char *detail;
	};
	const Refused refused[] = {
		{"interval '1 day'", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval '1 day'\"",
		 "Cannot specify days in time zone interval."},
		{"interval '1 mon 1 day'", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval '1 mon 1 day'\"",
		 "Cannot specify months in time zone interval."},
		{"interval '200:00'", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval '200:00'\"",
		 "UTC timezone offset is out of range."},
		{"-200", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"-200\"",
		 "UTC timezone offset is out of range."},
		{"interval '-08:00", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval '-08:00\"", ""},
		{"interval -08:00", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval -08:00\"", ""},
		{"interval '", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid value for parameter \"TimeZone\": \"interval '\"", ""},
		/* The interval input's own report, as a refusal rather than an error of the hook. */
		{"interval 'soon'", ERRCODE_INVALID_DATETIME_FORMAT,
		 "invalid input syntax for type interval: \"soon\"", ""},
	};
	CaughtError err;

	ASSERT_EQ(set("TimeZone", "-8", &err), 1);
	for (const Refused &c : refused)
	{
		SCOPED_TRACE(c.value);
		EXPECT_EQ(set("TimeZone", c.value, &err), 0);
		EXPECT_EQ(err.sqlerrcode, c.sqlstate);
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.detail, c.detail);
		EXPECT_STREQ(GetConfigOption("TimeZone", false, false), "-8.00000");	/* unchanged */
		EXPECT_EQ(CTimeZone, 28800);
	}

	/* From the configuration file a bad interval is only logged; the value stays. */
	ReportRecorder reports;

	EXPECT_EQ(set_config_option("TimeZone", "interval 'soon'", VQC_SIGHUP, VQC_S_FILE,
								GUC_ACTION_SET, true, 0), 0);
	EXPECT_TRUE(reports.has("invalid input syntax for type interval: \"soon\""));
	EXPECT_EQ(CTimeZone, 28800);
	guc_restore_boot("TimeZone");
	EXPECT_FALSE(HasCTZSet);
}

TEST_F(ClientEncodingSettings, ClientEncoding)
{
	/* Completing start-up is for the life of the process. */
	if (!vq_test_in_fresh_process())
		return;

	CaughtError err;

	/* Start-up is not complete: the value is only checked; the name becomes canonical. */
	EXPECT_EQ(set("client_encoding", "utf-8", &err), 1) << err.message;
	EXPECT_EQ(guc_value("client_encoding"), "UTF8");
	EXPECT_EQ(set("client_encoding", "klingon", &err), 0);
	EXPECT_EQ(err.message, "invalid value for parameter \"client_encoding\": \"klingon\"");

	/*
	 * After start-up, a pair without conversion procedures is refused: the
	 * catalog converts every encoding to and from UTF8 only.
	 */
	EXPECT_EQ(set("client_encoding", "LATIN1", &err), 1) << err.message;
	SetDatabaseEncoding(VQ_LATIN1);
	InitializeClientEncoding();
	EXPECT_EQ(set("client_encoding", "LATIN2", &err), 0);
	EXPECT_EQ(err.detail, "Cannot change \"client_encoding\" now.");
	vq_test_start_command();
	EXPECT_EQ(set("client_encoding", "LATIN2", &err), 0);
	EXPECT_EQ(err.detail, "Conversion between LATIN2 and LATIN1 is not supported.");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(set("client_encoding", "sql_ascii", &err), 1);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SQL_ASCII);
	vq_test_commit_command();
}

/*
 * The transaction settings inside a running transaction: read-write, the
 * isolation level and deferrable change only before the transaction's
 * first snapshot and at top level; setting read-only, or the level in
 * force, always passes, and so does everything outside a transaction.
 */
TEST_F(SessionSettings, TransactionSettingsBeforeTheFirstQueryAtTopLevel)
{
	CaughtError err;
	const struct
	{
		const char *name;
		const char *value;
		const char *after_snapshot;
		const char *in_subtransaction;
	}			refused[] = {
		{"transaction_read_only", "off", "transaction read-write mode must be set before any query",
		 "cannot set transaction read-write mode inside a read-only transaction"},
		{"transaction_isolation", "serializable", "SET TRANSACTION ISOLATION LEVEL must be called before any query",
		 "SET TRANSACTION ISOLATION LEVEL must not be called in a subtransaction"},
		{"transaction_deferrable", "on", "SET TRANSACTION [NOT] DEFERRABLE must be called before any query",
		 "SET TRANSACTION [NOT] DEFERRABLE cannot be called within a subtransaction"},
	};
	auto		expect_refusals = [&](bool after_snapshot) {
		for (const auto &c : refused)
		{
			XactReadOnly = true;
			EXPECT_EQ(set(c.name, c.value, &err), 0) << c.name;
			EXPECT_EQ(err.message, after_snapshot ? c.after_snapshot : c.in_subtransaction);
			EXPECT_EQ(err.sqlerrcode, ERRCODE_ACTIVE_SQL_TRANSACTION);
		}
		EXPECT_EQ(set("transaction_read_only", "on", &err), 1) << err.message;
		EXPECT_EQ(set("transaction_isolation", "read committed", &err), 1) << "the level in force";
	};

	EXPECT_EQ(set("transaction_read_only", "off", &err), 1) << "outside a transaction";

	/* At top level, before and after the first snapshot. */
	vq_test_start_command();
	XactReadOnly = true;
	EXPECT_EQ(set("transaction_read_only", "off", &err), 1) << err.message;
	EXPECT_EQ(set("transaction_isolation", "repeatable read", &err), 1) << err.message;
	EXPECT_EQ(set("transaction_isolation", "read committed", &err), 1) << err.message;
	FirstSnapshotSet = true;	/* as the transaction's first snapshot leaves it */
	expect_refusals(true);
	FirstSnapshotSet = false;
	vq_test_commit_command();

	/* In a subtransaction (before any snapshot). */
	vq_test_start_command();
	BeginTransactionBlock();
	vq_test_commit_command();
	vq_test_start_command();
	DefineSavepoint("a");
	vq_test_commit_command();
	vq_test_start_command();
	ASSERT_TRUE(IsSubTransaction());
	expect_refusals(false);
	AbortOutOfAnyTransaction();
	XactReadOnly = false;
}
