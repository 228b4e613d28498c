/*
 * datetime_test_util.h
 *	  Helpers of the date/time tests: a broken-down time built from its
 *	  fields, and a fixture with the session's date/time settings.
 */
#ifndef VQ_DATETIME_TEST_UTIL_H
#define VQ_DATETIME_TEST_UTIL_H

#include "vq_test_cluster.h"
#include "guc_test_support.h"

#include <cstring>

#include "vqtime.h"

/*
 * The Default abbreviation set, DateStyle "ISO, MDY" and a session zone;
 * the zone goes back to GMT and the style to its default afterwards.
 */
class DateTimeSettingsTest : public VqCatalogContextTest
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }
	explicit DateTimeSettingsTest(const char *zone) : zone_(zone) {}

	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		SetConfigOption("timezone_abbreviations", "Default", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("TimeZone", zone_, VQC_USERSET, VQC_S_SESSION);
	}

	void TearDown() override
	{
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("TimeZone", "GMT", VQC_USERSET, VQC_S_SESSION);
		VqCatalogContextTest::TearDown();
	}

private:
	const char *zone_;
};

/* Year (astronomical), month 1-12, day, clock, and the DST flag. */
inline BrokenDownTime
fields(int y, int mo, int d, int h, int mi, int s, int dst = 0)
{
	BrokenDownTime tm;

	memset(&tm, 0, sizeof tm);
	tm.year = y;
	tm.month = mo;
	tm.month_day = d;
	tm.hours = h;
	tm.minutes = mi;
	tm.seconds = s;
	tm.is_dst = dst;
	return tm;
}

#endif							/* VQ_DATETIME_TEST_UTIL_H */
