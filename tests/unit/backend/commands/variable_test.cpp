/*
 * variable_test.cpp
 *	  The hooks of the time-zone and client-encoding settings, through the
 *	  settings registry.
 */
#include "guc_test_support.h"

#include "access/xact.h"
#include "mb/vq_wchar.h"
#include "vqtime.h"

namespace
{

class SessionSettings : public GucTest
{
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

	EXPECT_EQ(set("TimeZone", "5.5", &err), 1) << err.message;
	EXPECT_EQ(guc_value("TimeZone"), "<+05:30>-05:30");
	EXPECT_EQ(vq_localtime(0, session_timezone)->utc_offset, 19800);
	EXPECT_EQ(set("TimeZone", "-8", &err), 1);
	EXPECT_EQ(vq_localtime(0, session_timezone)->utc_offset, -28800);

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

TEST_F(SessionSettings, ClientEncoding)
{
	CaughtError err;

	/* Start-up is not complete: the value is only checked; the name becomes canonical. */
	EXPECT_EQ(set("client_encoding", "utf-8", &err), 1) << err.message;
	EXPECT_EQ(guc_value("client_encoding"), "UTF8");
	EXPECT_EQ(set("client_encoding", "klingon", &err), 0);
	EXPECT_EQ(err.message, "invalid value for parameter \"client_encoding\": \"klingon\"");

	/* After start-up, a pair without conversion procedures is refused. */
	SetDatabaseEncoding(VQ_UTF8);
	InitializeClientEncoding();
	EXPECT_EQ(set("client_encoding", "LATIN1", &err), 0);
	EXPECT_EQ(err.detail, "Cannot change \"client_encoding\" now.");
	vq_provisional_in_transaction = true;
	EXPECT_EQ(set("client_encoding", "LATIN1", &err), 0);
	EXPECT_EQ(err.detail, "Conversion between LATIN1 and UTF8 is not supported.");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(set("client_encoding", "sql_ascii", &err), 1);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SQL_ASCII);
	vq_provisional_in_transaction = false;
}
