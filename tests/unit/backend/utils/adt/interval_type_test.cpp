/*
 * interval_type_test.cpp
 *	  The interval type through the function manager: text input and
 *	  output in each interval style, type modifiers, comparison, arithmetic
 *	  with its range checks, and justification.
 */
#include "datetime_test_util.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/datetime.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/timestamp.h"

namespace
{

// Calls go through the function manager by OID, so the tests see text in, text out, and raised
// errors with their SQLSTATE. IntervalStyle is the state the helpers share, since in() and out()
// both depend on the style in force when they run.
class IntervalTypeTest : public GucTest
{
protected:
	void TearDown() override
	{
		SetConfigOption("IntervalStyle", "vortaq", VQC_USERSET, VQC_S_SESSION);
		GucTest::TearDown();
	}

	// The second argument is a type OID, passed as 0 here; a typmod of -1 applies no range or
	// precision.
	static Datum in(const char *text, int32 typmod = -1)
	{
		return OidFunctionCall3(fn_oid::interval_in, CStringGetDatum(text), ObjectIdGetDatum(0),
								Int32GetDatum(typmod));
	}

	static std::string out(Datum d)
	{
		return DatumGetCString(OidFunctionCall1(fn_oid::interval_out, d));
	}

	static std::string round_trip(const char *text, int32 typmod = -1)
	{
		return out(in(text, typmod));
	}

	// Fills the three parts directly, without the decoder, so a test can use values that text
	// cannot give, such as INT64_MAX microseconds. The struct is palloc'd in the current memory
	// context and the Datum points to it.
	static Datum make(int64 micros, int32 days, int32 months)
	{
		auto	   *span = static_cast<Interval *>(palloc(sizeof(Interval)));

		span->micros = micros;
		span->day_count = days;
		span->month_count = months;
		return PointerGetDatum(span);
	}

	// Drops the function's result and hands back only the caught error.
	static CaughtError fails(Oid fn, Datum a, Datum b)
	{
		return catch_error([&] { OidFunctionCall2(fn, a, b); });
	}
};

TEST_F(IntervalTypeTest, InputOutputStyles)
{
	struct Case
	{
		const char *style;
		const char *text;
	} cases[] = {
		{"vortaq", "1 year 2 mons 3 days 04:05:06.789"},
		{"vortaq_verbose", "@ 1 year 2 mons 3 days 4 hours 5 mins 6.789 secs"},
		{"sql_standard", "+1-2 +3 +4:05:06.789"},
		{"iso_8601", "P1Y2M3DT4H5M6.789S"},
	};

	for (const Case &c : cases)
	{
		SetConfigOption("IntervalStyle", c.style, VQC_USERSET, VQC_S_SESSION);
		// The input is in the vortaq form, so this also checks that the other styles can read that
		// form. Its parts are positive, which keeps the sign rule of sql_standard out of the
		// result.
		EXPECT_EQ(round_trip("1 year 2 mons 3 days 04:05:06.789"), c.text) << c.style;
		/* each style reads its own output back */
		EXPECT_EQ(round_trip(c.text), c.text) << c.style;
	}
	// The expected texts below are in the vortaq form, while the loop ends in iso_8601.
	SetConfigOption("IntervalStyle", "vortaq", VQC_USERSET, VQC_S_SESSION);

	EXPECT_EQ(round_trip("1 2 hours"), "1 day 02:00:00");
	EXPECT_EQ(round_trip("1-2"), "1 year 2 mons");
	/* hours beyond the 32-bit range print in full */
	EXPECT_EQ(out(make(INT64_C(2500000000) * USECS_PER_HOUR, 0, 0)), "2500000000:00:00");
	// In the verbose form a wholly negative value is written as a positive one with "ago" at the
	// end.
	SetConfigOption("IntervalStyle", "vortaq_verbose", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(out(make(-INT64_C(2500000000) * USECS_PER_HOUR, 0, 0)), "@ 2500000000 hours ago");
}

/*
 * Parts at the ends of their ranges, alone and mixed in sign, read back
 * from the text of every interval style.  The time part is the largest one
 * the decoders read: 2147483647 hours and just under an hour more.
 */
TEST_F(IntervalTypeTest, ExtremesReadBackInEveryStyle)
{
	// 3599999999 microseconds is 59:59.999999, one microsecond short of another hour. The total,
	// about 7.7e18, still fits in 64 bits.
	constexpr int64 kTime = INT64_C(2147483647) * USECS_PER_HOUR + 3599999999;
	// Rows mix the signs of the parts because a style that factors out a common sign, as verbose
	// does with "ago", must still give back the right sign for each part.
	struct Parts
	{
		int64		micros;
		int32		days;
		int32		months;
	} parts[] = {
		{0, INT32_MIN, 0},
		{0, INT32_MAX, 0},
		{0, 0, INT32_MIN},
		{0, 0, INT32_MAX},
		{kTime, 0, 0},
		{-kTime, 0, 0},
		{-kTime, INT32_MIN, 0},
		{kTime, INT32_MIN, 0},
		{-1, INT32_MIN, INT32_MIN},
		{-kTime, INT32_MIN, INT32_MIN},
		{kTime, INT32_MAX, INT32_MAX},
		{kTime, INT32_MIN, INT32_MAX},
		{-kTime, INT32_MAX, INT32_MIN},
	};

	/* each style, and how it writes the least day count */
	struct Style
	{
		const char *style;
		// 2147483648 is one more than an int32 holds. The verbose form therefore keeps the minus
		// on the number here and does not use "ago"; a positive count would overflow when read
		// back.
		const char *least_days;
	} styles[] = {
		{"vortaq", "-2147483648 days"},
		{"vortaq_verbose", "@ -2147483648 days"},
		{"sql_standard", "-2147483648 0:00:00"},
		{"iso_8601", "P-2147483648D"},
	};

	for (const Style &st : styles)
	{
		const char *style = st.style;

		SetConfigOption("IntervalStyle", style, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(out(make(0, INT32_MIN, 0)), st.least_days) << style;
		for (const Parts &p : parts)
		{
			std::string text = out(make(p.micros, p.days, p.months));
			// Zeroed so that the comparisons below have defined values to read when the input
			// raises an error and nothing is assigned.
			Interval	back = {};
			CaughtError e = catch_error(
				[&] { back = *reinterpret_cast<Interval *>(DatumGetPointer(in(text.c_str()))); });

			EXPECT_FALSE(e.raised) << style << ": " << text << ": " << e.message;
			EXPECT_EQ(back.micros, p.micros) << style << ": " << text;
			EXPECT_EQ(back.day_count, p.days) << style << ": " << text;
			EXPECT_EQ(back.month_count, p.months) << style << ": " << text;
		}
	}
}

TEST_F(IntervalTypeTest, InputErrors)
{
	// A bad format and an overflow from the decoder become different SQLSTATEs. 178956971 years
	// fits a 32-bit year count, but times 12 it makes 2147483652 months, 5 more than INT32_MAX.
	struct Case
	{
		const char *text;
		int			sqlstate;
		const char *message;
	} cases[] = {
		{"1 ago", ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type interval: \"1 ago\""},
		{"1-12", ERRCODE_INTERVAL_FIELD_OVERFLOW, "interval field value out of range: \"1-12\""},
		{"2147483647 years 1 year", ERRCODE_INTERVAL_FIELD_OVERFLOW,
		 "interval field value out of range: \"2147483647 years 1 year\""},
		{"178956971 years", ERRCODE_INTERVAL_FIELD_OVERFLOW,
		 "interval field value out of range: \"178956971 years\""},
		{"invalid", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "date/time value \"invalid\" is no longer supported"},
	};

	for (const Case &c : cases)
	{
		CaughtError e = catch_error([&] { in(c.text); });

		EXPECT_EQ(e.sqlerrcode, c.sqlstate) << c.text;
		EXPECT_EQ(e.message, c.message);
	}
}

TEST_F(IntervalTypeTest, TypeModifiers)
{
	// A modifier holds the field range in its high 16 bits and the precision in its low 16, with
	// 0xFFFF when no precision is given. DAY_TO_SECOND has one bit more than DAY_TO_MINUTE,
	// 0x1000, for the seconds.
	constexpr int DAY_TO_MINUTE = 0x0C08;
	constexpr int DAY_TO_SECOND = 0x1C08;
	constexpr int YEAR = 0x0004;

	// The range cuts off what is below minutes; the 25 hours are not carried into the day count.
	EXPECT_EQ(round_trip("1 day 25:30:00.123456", (DAY_TO_MINUTE << 16) | 0xFFFF), "1 day 25:30:00");
	EXPECT_EQ(round_trip("1 day 25:30:00.123456", (DAY_TO_SECOND << 16) | 2), "1 day 25:30:00.12");
	// 14 months are cut down to whole years, so 2 months are lost along with the days and the
	// time.
	EXPECT_EQ(round_trip("14 mons 3 days 04:00", (YEAR << 16) | 0xFFFF), "1 year");
	// The range also gives the bare number its unit; without it, "10" would be 10 seconds.
	EXPECT_EQ(round_trip("10", (YEAR << 16) | 0xFFFF), "10 years");
	EXPECT_STREQ(DatumGetCString(OidFunctionCall1(fn_oid::intervaltypmodout,
												  Int32GetDatum((DAY_TO_SECOND << 16) | 3))),
				 " day to second(3)");
	// A range of 0x7FFF prints no field names, only the precision.
	EXPECT_STREQ(DatumGetCString(OidFunctionCall1(fn_oid::intervaltypmodout,
												  Int32GetDatum((0x7FFF << 16) | 3))), "(3)");

	// Input refuses a precision above 6 outright, whereas intervaltypmodin lowers it to 6, as
	// ModifierLists shows.
	CaughtError e = catch_error([&] { in("1 day", (DAY_TO_SECOND << 16) | 7); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.message, "interval(7) precision must be between 0 and 6");
}

TEST_F(IntervalTypeTest, ComparisonAndArithmetic)
{
	// Comparison counts a month as 30 days and a day as 24 hours, so 1 month equals 30 * 24 = 720
	// hours although the stored parts differ.
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(fn_oid::interval_eq, in("1 mon"), in("720 hours"))));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(fn_oid::interval_eq, in("1 mon"), in("30 days"))));
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(fn_oid::interval_lt, in("1 mon"), in("31 days"))));
	EXPECT_EQ(DatumGetInt32(OidFunctionCall2(fn_oid::interval_cmp, in("1 day"), in("-1 day"))), 1);
	/* linear values beyond 64 bits still order correctly */
	EXPECT_EQ(DatumGetInt32(OidFunctionCall2(fn_oid::interval_cmp, make(0, 0, INT32_MAX),
											 make(INT64_MAX, 0, 0))), 1);

	Datum		mon = in("1 month");
	auto		mul = [](Datum span, double f) {
		return OidFunctionCall2(fn_oid::interval_mul, span, Float8GetDatum(f));
	};

	// The fraction of a month left by the factor becomes days at 30 to the month: 0.1 * 30 = 3.
	EXPECT_EQ(out(mul(mon, 0.1)), "3 days");
	EXPECT_EQ(out(mul(mon, 0.5)), "15 days");
	EXPECT_EQ(out(mul(in("1 day"), 1.5)), "1 day 12:00:00");
	// 1.5 months give 1 month and 15 days, 1.5 days give 1 day and 12 hours; the days add up to
	// 16.
	EXPECT_EQ(out(mul(in("1 month 1 day"), 1.5)), "1 mon 16 days 12:00:00");
	EXPECT_EQ(out(OidFunctionCall2(fn_oid::mul_d_interval, Float8GetDatum(2), in("1 hour"))),
			  "02:00:00");
	EXPECT_EQ(out(OidFunctionCall2(fn_oid::interval_div, in("1 day"), Float8GetDatum(4))),
			  "06:00:00");
	EXPECT_EQ(out(OidFunctionCall2(fn_oid::interval_pl, in("1 day"), in("2 hours"))),
			  "1 day 02:00:00");
	// Parts are subtracted one by one with no borrowing, so the day stays and the time turns
	// negative.
	EXPECT_EQ(out(OidFunctionCall2(fn_oid::interval_mi, in("1 day"), in("2 hours"))),
			  "1 day -02:00:00");
	// Each part changes sign separately. The plus is written out because a negative part comes
	// before it.
	EXPECT_EQ(out(OidFunctionCall1(fn_oid::interval_um, in("1 year -2 days"))),
			  "-1 years +2 days");

	// Apart from the division by zero, the rows push a part past its limit: 64 bits for the time,
	// 32 for days and months. Dividing by 1e-300 fails for the same reason as multiplying by
	// 1e300.
	struct Bad
	{
		Oid			fn;
		Datum		a;
		Datum		b;
		int			sqlstate;
		const char *message;
	} bad[] = {
		{fn_oid::interval_div, in("1 day"), Float8GetDatum(0), ERRCODE_DIVISION_BY_ZERO,
		 "division by zero"},
		{fn_oid::interval_pl, make(INT64_MAX, 0, 0), make(1, 0, 0),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_pl, make(0, INT32_MAX, 0), make(0, 1, 0),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_mi, make(0, 0, INT32_MIN), make(0, 0, 1),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_mul, make(0, 0, INT32_MAX), Float8GetDatum(2),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_mul, make(INT64_MAX / 2, 0, 0), Float8GetDatum(3),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_mul, in("1 day"), Float8GetDatum(1e300),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
		{fn_oid::interval_div, in("1 day"), Float8GetDatum(1e-300),
		 ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
	};

	for (const Bad &b : bad)
	{
		CaughtError e = fails(b.fn, b.a, b.b);

		EXPECT_EQ(e.sqlerrcode, b.sqlstate) << b.message;
		EXPECT_EQ(e.message, b.message);
	}

	// Negation takes one argument, so it stands outside the table. INT64_MIN has no positive
	// counterpart in 64 bits.
	CaughtError e = catch_error([&] { OidFunctionCall1(fn_oid::interval_um, make(INT64_MIN, 0, 0)); });

	EXPECT_EQ(e.message, "interval out of range");
}

TEST_F(IntervalTypeTest, Justification)
{
	// Besides carrying 24 hours to a day and 30 days to a month, justification makes the signs
	// agree: "1 mon -1 hour" is 30 days less 1 hour, which gives 29 days 23:00:00.
	struct Case
	{
		Oid			fn;
		const char *text;
		const char *result;
	} cases[] = {
		{fn_oid::interval_justify_hours, "27 hours", "1 day 03:00:00"},
		{fn_oid::interval_justify_hours, "1 day -1 hour", "23:00:00"},
		{fn_oid::interval_justify_days, "35 days", "1 mon 5 days"},
		{fn_oid::interval_justify_days, "1 month -5 days", "25 days"},
		{fn_oid::interval_justify_interval, "1 mon -1 hour", "29 days 23:00:00"},
		{fn_oid::interval_justify_interval, "-1 mon 1 hour", "-29 days -23:00:00"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(out(OidFunctionCall1(c.fn, in(c.text))), c.result) << c.text;

	// 60 days carry 2 months into a month count that is already at INT32_MAX.
	CaughtError e = catch_error(
		[&] { OidFunctionCall1(fn_oid::interval_justify_days, make(0, 60, INT32_MAX)); });

	EXPECT_EQ(e.message, "interval out of range");
}

/* Type modifiers from their SQL lists, for both families. */
TEST_F(IntervalTypeTest, ModifierLists)
{
	// Passes the items as a cstring array, the form in which a type modifier function receives its
	// list. Length -2 marks null-terminated elements.
	auto		typmodin = [](Oid fn, std::vector<const char *> items) {
		std::vector<Datum> elems;

		for (const char *i : items)
			elems.push_back(CStringGetDatum(i));

		ArrayHeader *a = construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::cstring,
										 -2, false, 'c');

		return DatumGetInt32(OidFunctionCall1(fn, PointerGetDatum(a)));
	};

	EXPECT_EQ(typmodin(fn_oid::intervaltypmodin, {"6"}), (6 << 16) | 0xFFFF);
	// 32767 is 0x7FFF, the full range. With no precision either, nothing is restricted and the
	// result is -1, no modifier.
	EXPECT_EQ(typmodin(fn_oid::intervaltypmodin, {"32767"}), -1);
	// 7176 is 0x1C08, the day to second mask used in TypeModifiers.
	EXPECT_EQ(typmodin(fn_oid::intervaltypmodin, {"7176", "3"}), (7176 << 16) | 3);
	EXPECT_EQ(typmodin(fn_oid::intervaltypmodin, {"7176", "9"}), (7176 << 16) | 6);
	// For the timestamp types the single item is the precision, and it is the whole modifier.
	EXPECT_EQ(typmodin(fn_oid::timestamptypmodin, {"3"}), 3);
	EXPECT_EQ(typmodin(fn_oid::timestamptztypmodin, {"9"}), 6);

	// A negative precision is an error, while one that is too large was merely lowered above. An
	// interval takes at most two items, a timestamp one.
	struct Bad
	{
		Oid			fn;
		std::vector<const char *> items;
		const char *message;
	} bad[] = {
		{fn_oid::intervaltypmodin, {"5"}, "invalid INTERVAL type modifier"},
		{fn_oid::intervaltypmodin, {"7176", "1", "2"}, "invalid INTERVAL type modifier"},
		{fn_oid::intervaltypmodin, {"7176", "-1"}, "INTERVAL(-1) precision must not be negative"},
		{fn_oid::timestamptypmodin, {"1", "2"}, "invalid type modifier"},
		{fn_oid::timestamptztypmodin, {"-1"},
		 "TIMESTAMP(-1) WITH TIME ZONE precision must not be negative"},
	};

	for (const Bad &b : bad)
	{
		CaughtError e = catch_error([&] { typmodin(b.fn, b.items); });

		EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE) << b.message;
		EXPECT_EQ(e.message, b.message);
	}
}

/* The average of intervals through its two-element state. */
TEST_F(IntervalTypeTest, Average)
{
	// Two zero elements are the state before a row has been added.
	Datum		zero[2] = {make(0, 0, 0), make(0, 0, 0)};
	Datum		state = PointerGetDatum(construct_array(zero, 2, 1186, sizeof(Interval), false, 'd'));
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	/* the average of no rows is null */
	fmgr_info(fn_oid::interval_avg, &flinfo);
	// The call is set up by hand so that frame.isnull can be read afterwards.
	InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
	frame.arg[0] = state;
	frame.argnull[0] = false;
	(void) FunctionCallInvoke(&frame);
	EXPECT_TRUE(frame.isnull);

	// Each call returns the state for the next one. 3 days over 2 rows is 1.5 days, and the half
	// day comes out as 12 hours.
	state = OidFunctionCall2(fn_oid::interval_accum, state, in("1 day"));
	state = OidFunctionCall2(fn_oid::interval_accum, state, in("2 days"));
	EXPECT_EQ(out(OidFunctionCall1(fn_oid::interval_avg, state)), "1 day 12:00:00");

	Datum		three[3] = {zero[0], zero[0], zero[0]};
	// The element type is right but there are three elements, so it is the length of the state
	// that gets refused.
	Datum		bad = PointerGetDatum(construct_array(three, 3, 1186, sizeof(Interval), false, 'd'));

	CaughtError e = catch_error([&] { OidFunctionCall2(fn_oid::interval_accum, bad, in("1 day")); });
	EXPECT_EQ(e.message, "expected 2-element interval array");
}

}
