/*
 * timestamp_arith_test.cpp
 *	  Calendar arithmetic on the timestamp types through the function
 *	  manager: adding and subtracting intervals (in local time of a zone
 *	  with daylight saving for the zoned type), differences, age, OVERLAPS,
 *	  the series generators, and the range checks of each.
 */
#include "datetime_test_util.h"

#include <optional>
#include <string>
#include <vector>

#include "adt_test_support.h"
#include "builtin_call.h"
#include "fmgr.h"
#include "utils/errcodes.h"
#include "utils/sortsupport.h"
#include "utils/timestamp.h"

namespace
{

/*
 * The argument and result types are named by the prefix of their input
 * and output routines ("timestamp_" reads with timestamp_in).
 */
class TimestampArithTest : public DateTimeSettingsTest
{
protected:
	// The zone is handed to the base fixture, and the zoned results below depend on it: they are
	// printed in Berlin local time, +01 in winter and +02 in summer.
	TimestampArithTest() : DateTimeSettingsTest("Europe/Berlin") {}
};

// Traces the three parts of an interval. From 2001-01-31 22:00, one month gives 2001-02-28 22:00,
// one day gives 2001-03-01 22:00, and three hours give 2001-03-02 01:00. The clamped day is not
// remembered: adding a month to 2001-02-28 gives the 28th of March, while two months added at once
// to 2001-01-31 give the 31st.
TEST_F(TimestampArithTest, AddingAndSubtractingIntervals)
{
	// Months carry into years in both directions: November 2001 plus 14 is month 25, which is
	// January 2003, and January 2001 minus 13 is December 1999. For the zoned type a day keeps the
	// local clock while hours count elapsed time. From 2021-03-27 12:00+01 one day ends at
	// 12:00+02, just 23 hours later, and 24 hours end at 13:00+02. The missing 02:30 of 2021-03-28
	// is read at the old offset +01, which is 01:30 UTC and prints as 03:30+02.
	run_cases({
		/* a day beyond the new month's length becomes its last day */
		{"timestamp_pl_interval", {{"timestamp_", "2001-01-31"}, {"interval_", "1 month"}},
		 "timestamp_", "2001-02-28 00:00:00"},
		{"timestamp_pl_interval", {{"timestamp_", "2001-02-28"}, {"interval_", "1 month"}},
		 "timestamp_", "2001-03-28 00:00:00"},
		{"timestamp_pl_interval", {{"timestamp_", "2001-01-31"}, {"interval_", "2 months"}},
		 "timestamp_", "2001-03-31 00:00:00"},
		{"timestamp_pl_interval", {{"timestamp_", "2000-01-31"}, {"interval_", "1 month"}},
		 "timestamp_", "2000-02-29 00:00:00"},
		{"timestamp_pl_interval", {{"timestamp_", "2001-11-30"}, {"interval_", "14 months"}},
		 "timestamp_", "2003-01-30 00:00:00"},
		{"timestamp_mi_interval", {{"timestamp_", "2001-03-31"}, {"interval_", "1 month"}},
		 "timestamp_", "2001-02-28 00:00:00"},
		{"timestamp_mi_interval", {{"timestamp_", "2001-01-15"}, {"interval_", "13 months"}},
		 "timestamp_", "1999-12-15 00:00:00"},
		{"timestamp_mi_interval", {{"timestamp_", "2001-01-15"}, {"interval_", "12 months"}},
		 "timestamp_", "2000-01-15 00:00:00"},
		/* months, then days on the calendar, then the clock */
		{"timestamp_pl_interval",
		 {{"timestamp_", "2001-01-31 22:00"}, {"interval_", "1 month 1 day 03:00"}}, "timestamp_",
		 "2001-03-02 01:00:00"},
		{"timestamp_pl_interval", {{"timestamp_", "0001-01-01"}, {"interval_", "-1 day"}},
		 "timestamp_", "0001-12-31 00:00:00 BC"},
		{"timestamp_pl_interval", {{"timestamp_", "infinity"}, {"interval_", "1 year"}},
		 "timestamp_", "infinity"},
		{"timestamp_mi_interval", {{"timestamp_", "-infinity"}, {"interval_", "1 year"}},
		 "timestamp_", "-infinity"},
		/* in Berlin clocks went forward on 2021-03-28 and back on 2021-10-31 */
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "2021-03-27 12:00+01"}, {"interval_", "1 day"}}, "timestamptz_",
		 "2021-03-28 12:00:00+02"},
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "2021-03-27 12:00+01"}, {"interval_", "24 hours"}}, "timestamptz_",
		 "2021-03-28 13:00:00+02"},
		{"timestamptz_mi_interval",
		 {{"timestamptz_", "2021-03-28 12:00+02"}, {"interval_", "1 day"}}, "timestamptz_",
		 "2021-03-27 12:00:00+01"},
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "2021-10-30 12:00+02"}, {"interval_", "1 day"}}, "timestamptz_",
		 "2021-10-31 12:00:00+01"},
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "2021-02-28 12:00+01"}, {"interval_", "1 month"}}, "timestamptz_",
		 "2021-03-28 12:00:00+02"},
		/* a local time in the gap of the change moves forward */
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "2021-03-27 02:30+01"}, {"interval_", "1 day"}}, "timestamptz_",
		 "2021-03-28 03:30:00+02"},
	});
}

// Each part of an interval can leave the range on its own, so the cases aim at the month step, the
// day step and the clock step in turn, and a failure in any of them has to give the same code and
// message.
TEST_F(TimestampArithTest, ResultsOutsideTheRangeAreErrors)
{
	// The 2147483647 days are the largest 32-bit count, so adding them to a day number of the year
	// 2001 no longer fits 32 bits. The 178000000 years are 2136000000 months, which still fit, so
	// the interval itself is read without error and the subtraction has to refuse the result. One
	// microsecond before 4714-11-24 BC is far from any integer overflow and is caught only by
	// comparing with the lower bound.
	run_cases({
		{"timestamp_pl_interval",
		 {{"timestamp_", "294276-12-31 23:59:59"}, {"interval_", "1000 years"}},
		 "timestamp_", "ERROR 22008: timestamp out of range"},
		{"timestamp_pl_interval",
		 {{"timestamp_", "294276-12-31 23:59:59"}, {"interval_", "100000 hours"}}, "timestamp_",
		 "ERROR 22008: timestamp out of range"},
		{"timestamp_mi_interval",
		 {{"timestamp_", "4714-11-24 00:00:00 BC"}, {"interval_", "1 microsecond"}}, "timestamp_",
		 "ERROR 22008: timestamp out of range"},
		{"timestamp_pl_interval",
		 {{"timestamp_", "2001-01-01"}, {"interval_", "2147483647 days"}}, "timestamp_",
		 "ERROR 22008: timestamp out of range"},
		{"timestamptz_mi_interval",
		 {{"timestamptz_", "2001-01-01"}, {"interval_", "178000000 years"}}, "timestamptz_",
		 "ERROR 22008: timestamp out of range"},
		{"timestamptz_pl_interval",
		 {{"timestamptz_", "294276-12-31 23:59:59+00"}, {"interval_", "100000 hours"}},
		 "timestamptz_", "ERROR 22008: timestamp out of range"},
	});

	/* the clock step may not land on the counts that read as the infinities */
	Interval	one{1, 0, 0};
	// One microsecond each way, with days and months zero, so that nothing but the clock step can
	// move the value.
	Interval	minus_one{-1, 0, 0};
	// The plain and the zoned routine get the same raw counts, since both types hold a 64-bit
	// number of microseconds.
	const char *const names[] = {"timestamp_pl_interval", "timestamptz_pl_interval"};

	for (const char *name : names)
	{
		// The start is the last count below DT_NOEND, so the sum is DT_NOEND exactly. Unless the
		// result is checked against that value, a finite sum would come back as infinity. The
		// count is passed as a raw datum, which avoids depending on the text form of so extreme a
		// value.
		CaughtError up = catch_error(
			[&] { call_builtin(name, Int64GetDatum(DT_NOEND - 1), PointerGetDatum(&one)); });
		CaughtError down = catch_error([&] {
			// The start is the lowest permitted value, so a single microsecond down must already
			// be refused.
			call_builtin(name, Int64GetDatum(kTimestampLowest), PointerGetDatum(&minus_one));
		});

		// Whether an error was raised is checked apart from its code and message, so that a call
		// that returned normally can be told from one that failed for another reason.
		EXPECT_TRUE(up.raised) << name;
		EXPECT_EQ(up.sqlerrcode, ERRCODE_DATETIME_VALUE_OUT_OF_RANGE) << name;
		EXPECT_TRUE(down.raised) << name;
		EXPECT_EQ(down.message, "timestamp out of range") << name;
	}
}

// The two subtractions answer different questions. timestamp_mi takes the elapsed microseconds and
// splits them into days of 24 hours and a time, with no months. timestamp_age subtracts field by
// field and borrows from the next larger field, so its result can hold years and months.
TEST_F(TimestampArithTest, DifferencesAndAge)
{
	// For 2001-04-10 against 1957-06-13 the raw fields are 44 years, -2 months and -3 days.
	// Borrowing the 30 days of June gives 27 days and -3 months, and borrowing a year gives 9
	// months and 43 years. In the leap year case the 29 days of February 2000 are borrowed, which
	// leaves 14 days 12:00. When the first argument is the earlier one, every field of the age is
	// negated. The last case hands zoned values to timestamp_mi, which sees just the absolute
	// instants and so finds 23 hours.
	run_cases({
		{"timestamp_mi", {{"timestamp_", "2001-01-02 00:00"}, {"timestamp_", "2001-01-01 01:00"}},
		 "interval_", "23:00:00"},
		{"timestamp_mi", {{"timestamp_", "2001-01-03"}, {"timestamp_", "2001-01-01"}}, "interval_",
		 "2 days"},
		{"timestamp_mi", {{"timestamp_", "2001-01-01"}, {"timestamp_", "2001-01-03 01:00"}},
		 "interval_", "-2 days -01:00:00"},
		{"timestamp_mi", {{"timestamp_", "infinity"}, {"timestamp_", "2001-01-01"}}, "interval_",
		 "ERROR 22008: cannot subtract infinite timestamps"},
		{"timestamp_mi", {{"timestamp_", "2001-01-01"}, {"timestamp_", "-infinity"}}, "interval_",
		 "ERROR 22008: cannot subtract infinite timestamps"},
		/* the ends of the range lie further apart than the microsecond count holds */
		{"timestamp_mi",
		 {{"timestamp_", "294276-12-31 23:59:59"}, {"timestamp_", "4714-11-24 00:00:00 BC"}},
		 "interval_", "ERROR 22008: interval out of range"},
		{"timestamp_age", {{"timestamp_", "2001-04-10"}, {"timestamp_", "1957-06-13"}}, "interval_",
		 "43 years 9 mons 27 days"},
		/* the 31 days of January are borrowed */
		{"timestamp_age", {{"timestamp_", "2001-03-01"}, {"timestamp_", "2001-01-31"}}, "interval_",
		 "1 mon 1 day"},
		{"timestamp_age", {{"timestamp_", "2001-01-31"}, {"timestamp_", "2001-03-01"}}, "interval_",
		 "-1 mons -1 days"},
		{"timestamp_age", {{"timestamp_", "2000-03-01"}, {"timestamp_", "2000-02-15 12:00"}},
		 "interval_", "14 days 12:00:00"},
		{"timestamp_age",
		 {{"timestamp_", "2001-01-01 00:00:00"}, {"timestamp_", "2000-12-31 23:59:59.5"}},
		 "interval_", "00:00:00.5"},
		/* local fields: one day, though 23 hours passed */
		{"timestamptz_age",
		 {{"timestamptz_", "2021-03-28 12:00+02"}, {"timestamptz_", "2021-03-27 12:00+01"}},
		 "interval_", "1 day"},
		{"timestamp_mi",
		 {{"timestamptz_", "2021-03-28 12:00+02"}, {"timestamptz_", "2021-03-27 12:00+01"}},
		 "interval_", "23:00:00"},
	});
}

/* OVERLAPS over four ends, each given as text or missing (null). */
std::string
overlaps(const char *type, std::optional<const char *> s1, std::optional<const char *> e1,
		 std::optional<const char *> s2, std::optional<const char *> e2)
{
	// The order is that of the function's arguments: start and end of the first period, then of
	// the second.
	std::optional<const char *> ends[] = {s1, e1, s2, e2};
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(builtin_oid("overlaps_timestamp"), &flinfo);
	// The frame is filled by hand because the caller has to set a null flag for each argument and
	// read the null flag of the result. The lookup data is a local that the frame refers to, so
	// both have to live until the call is done.
	InitFunctionCallFrame(&frame, &flinfo, 4, InvalidOid, nullptr, nullptr);
	for (int i = 0; i < 4; i++)
	{
		frame.argnull[i] = !ends[i].has_value();
		// A missing end is never parsed; the zero datum merely fills the slot, and the flag set
		// above tells the function not to read it.
		frame.arg[i] = ends[i] ? type_input(type, *ends[i]) : Datum(0);
	}

	Datum		result = FunctionCallInvoke(&frame);

	// The null flag is looked at before the datum, because the boolean has no meaning when the
	// result is null. Three distinct texts keep an unknown answer apart from false.
	return frame.isnull ? "NULL" : (DatumGetBool(result) ? "t" : "f");
}

// With an end missing the answer is true only if the known ends settle it. The period with a
// missing start and the end 2001-01-15 is taken to begin there; that lies after 2001-01-01 and
// before 2001-02-01, so the periods overlap wherever the unknown end is. A period from 2001-03-01
// with no end gives null, not false, against January, and so do equal starts with one end missing.
TEST_F(TimestampArithTest, Overlaps)
{
	const std::nullopt_t null = std::nullopt;
	struct Case
	{
		std::optional<const char *> s1, e1, s2, e2;
		const char *want;
	} cases[] = {
		{"2001-02-16", "2001-12-21", "2001-10-30", "2002-10-30", "t"},
		{"2001-02-16", "2001-02-17", "2001-10-30", "2002-10-30", "f"},
		/* ends in reverse order are swapped */
		{"2001-12-21", "2001-02-16", "2002-10-30", "2001-10-30", "t"},
		{"2001-10-30", "2002-10-30", "2001-02-16", "2001-12-21", "t"},
		/* touching periods do not overlap; an instant strictly inside does */
		{"2001-01-01", "2001-02-01", "2001-02-01", "2001-03-01", "f"},
		{"2001-01-15", "2001-01-15", "2001-01-01", "2001-02-01", "t"},
		{"2001-01-01", "2001-02-01", "2001-01-01", "2001-01-02", "t"},
		{null, null, "2001-01-01", "2001-02-01", "NULL"},
		{"2001-01-01", "2001-02-01", null, null, "NULL"},
		{"2001-01-01", null, "2001-01-01", "2001-02-01", "NULL"},
		/* a missing start: the end is the start and the end is unknown */
		{null, "2001-01-15", "2001-01-01", "2001-02-01", "t"},
		{"2001-03-01", null, "2001-01-01", "2001-02-01", "NULL"},
		{"2001-01-01", null, "2001-03-01", "2001-04-01", "NULL"},
		{"2001-01-01", "2001-02-01", "2001-03-01", null, "NULL"},
	};

	// One function serves both types, so every case runs twice. The texts carry no offset and the
	// zoned reading takes them as midnights in Berlin, which keeps their order and thus the
	// expected answers.
	for (const Case &c : cases)
		for (const char *type : {"timestamp_", "timestamptz_"})
			EXPECT_EQ(overlaps(type, c.s1, c.e1, c.s2, c.e2), c.want)
				<< type << " " << c.s1.value_or("null") << " " << c.e1.value_or("null") << " "
				<< c.s2.value_or("null") << " " << c.e2.value_or("null");
}

// Every row is the previous row plus the step, not the start plus a multiple. That is why monthly
// steps from 2001-01-31 stay on the 28th after February, and why the series stops at 2001-04-28:
// the next row, 2001-05-28, is past the stop.
TEST_F(TimestampArithTest, Series)
{
	using Rows = std::vector<std::string>;
	// An error is expected as a single row holding its code and message, and an empty list means a
	// series that ends at once without error.
	struct Case
	{
		const char *fn;
		const char *type;
		const char *start, *stop, *step;
		Rows want;
	} cases[] = {
		{"generate_series_timestamp", "timestamp_", "2001-01-01", "2001-01-03", "1 day",
		 {"2001-01-01 00:00:00", "2001-01-02 00:00:00", "2001-01-03 00:00:00"}},
		{"generate_series_timestamp", "timestamp_", "2001-01-03", "2001-01-01", "1 day", {}},
		{"generate_series_timestamp", "timestamp_", "2001-01-02", "2001-01-01", "-12 hours",
		 {"2001-01-02 00:00:00", "2001-01-01 12:00:00", "2001-01-01 00:00:00"}},
		/* judged by its linear value, -1 day: a negative step never reaches a later stop */
		{"generate_series_timestamp", "timestamp_", "2001-01-01", "2001-03-01",
		 "1 month -31 days", {}},
		{"generate_series_timestamp", "timestamp_", "2001-01-31", "2001-04-30", "1 month",
		 {"2001-01-31 00:00:00", "2001-02-28 00:00:00", "2001-03-28 00:00:00",
		  "2001-04-28 00:00:00"}},
		{"generate_series_timestamp", "timestamp_", "2001-01-01", "2001-01-01", "0 days",
		 {"ERROR 22023: step size cannot equal zero"}},
		{"generate_series_timestamp", "timestamp_", "2001-01-01", "2001-01-01", "1 mon -30 days",
		 {"ERROR 22023: step size cannot equal zero"}},
		/* towards an infinite stop the series ends with the range */
		{"generate_series_timestamp", "timestamp_", "294277-01-08", "infinity", "1 day",
		 {"294277-01-08 00:00:00", "294277-01-09 00:00:00"}},
		{"generate_series_timestamptz", "timestamptz_", "2021-03-27 12:00+01",
		 "2021-03-29 12:00+02", "1 day",
		 {"2021-03-27 12:00:00+01", "2021-03-28 12:00:00+02", "2021-03-29 12:00:00+02"}},
		{"generate_series_timestamptz", "timestamptz_", "2021-03-28 01:00+01",
		 "2021-03-28 04:00+02", "1 hour",
		 {"2021-03-28 01:00:00+01", "2021-03-28 03:00:00+02", "2021-03-28 04:00:00+02"}},
	};

	// The type prefix is used for both bounds and again for printing the rows, while the step is
	// read as an interval in every case. The sign of the step takes months as 30 days: 1 month -30
	// days is zero and refused, although on the calendar it could move a date.
	for (const Case &c : cases)
		EXPECT_EQ(series_rows(c.fn, {{c.type, c.start}, {c.type, c.stop}, {"interval_", c.step}},
							  c.type),
				  c.want)
			<< c.fn << " " << c.start << " " << c.stop << " " << c.step;
}

TEST_F(TimestampArithTest, SortSupportOrdersLikeTheComparison)
{
	// Zeroed, so that the comparator is null until the support routine installs one.
	SortSupportData ssup{};

	call_builtin("timestamp_sortsupport", PointerGetDatum(&ssup));
	// A fatal assertion, because the loops below call through this pointer.
	ASSERT_NE(ssup.comparator, nullptr);

	// The two infinities are the extreme counts and must sort outside all finite values. The value
	// 2^40 guards against narrowing: its difference from 0, cut to 32 bits, would be 0 and read as
	// equal.
	const Timestamp ordered[] = {DT_NOBEGIN, kTimestampLowest, -1, 0, 1, INT64_C(1) << 40,
								 DT_NOEND};

	for (Timestamp a : ordered)
		for (Timestamp b : ordered)
		{
			int			want = a < b ? -1 : (a > b ? 1 : 0);
			int			got = ssup.comparator(Int64GetDatum(a), Int64GetDatum(b), &ssup);

			// A comparator promises only the sign of its result, so any positive number is reduced
			// to 1 and any negative one to -1 before comparing.
			EXPECT_EQ((got > 0) - (got < 0), want) << a << " " << b;
		}
}

}							/* namespace */
