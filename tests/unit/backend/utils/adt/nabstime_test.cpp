/*
 * nabstime_test.cpp
 *	  The abstime, reltime and tinterval types through the function
 *	  manager: text and binary forms, the edges of the real range, the order
 *	  with the reserved values, arithmetic, casts and timeofday; and the
 *	  zone name and abbreviation listings.
 */
#include "adt_test_support.h"
#include "builtin_call.h"
#include "datetime_test_util.h"

#include <set>
#include <string>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/nabstime.h"
#include "utils/timestamp.h"

namespace
{

// Each test runs the type routines by builtin name and compares texts or raw Datums, in a session
// whose zone the fixture sets to UTC. Tables of inputs and expected texts go through run_cases and
// check_comparisons; a raised error becomes a text of its SQLSTATE and message, so failures sit in
// the same tables as results. Values that have no text form are built straight from their
// integers. The zone is shared session state, so the expected texts after a SetConfigOption call
// belong to the new zone. The two zone listings are drained by a helper that turns each composite
// row into strings.
class AbstimeTest : public DateTimeSettingsTest
{
protected:
	AbstimeTest() : DateTimeSettingsTest("UTC") {}
};

TEST_F(AbstimeTest, TextInputAtTheEdgesOfTheRealRange)
{
	struct Case
	{
		const char *text;
		const char *int4;			/* the stored seconds, or the output text */
	} cases[] = {
		{"1901-12-13 20:45:53 UTC", "-2147483647"},
		{"1901-12-13 20:45:52 UTC", "2147483646"},	/* would be the minimum: invalid */
		{"2038-01-18 23:59:59 UTC", "2147471999"},
		{"2038-01-19 00:00:00 UTC", "2147483646"},	/* its day is beyond the last */
		{"1900-06-01 UTC", "2147483646"},
		{"epoch", "0"},
		{"infinity", "2147483644"},
		{"-infinity", "-2147483648"},
		{"invalid", "2147483646"},
		{"1970-01-02 01:00:00+01", "86400"},
	};

	// The numbers show where the range stops. 20:45:53 is 2147483647 seconds before 1970; one
	// second earlier would be -2147483648, the number "-infinity" is stored as, so it reads as
	// invalid. At the top, 2038-01-19 is day 24855, and 24855 * 86400 = 2147472000 would still fit
	// in 32 bits, but input stops at the second before it.
	for (const Case &c : cases)
		EXPECT_EQ(std::to_string(DatumGetInt32(type_input("abstime", c.text))), c.int4) << c.text;
}

TEST_F(AbstimeTest, OutputOfRealAndReservedValues)
{
	// Each row gives a function, its arguments as pairs of type and text, the result type and the
	// expected text. The reserved values print as words, without a date or a zone offset.
	run_cases({
		{"abstimeout", {{"abstime", "epoch"}}, "cstring", "1970-01-01 00:00:00+00"},
		{"abstimeout", {{"abstime", "infinity"}}, "cstring", "infinity"},
		{"abstimeout", {{"abstime", "-infinity"}}, "cstring", "-infinity"},
		{"abstimeout", {{"abstime", "invalid"}}, "cstring", "invalid"},
	});
	run_cases({{"abstimein", {{"cstring", "1997-12-17 07:37:16"}}, "abstime",
				"1997-12-17 07:37:16+00"}});

	// The stored value of "epoch" is 0 in any zone; only the printed form moves, to 01:00:00+01
	// here. The rows above expect UTC, so the zone may change only after them.
	SetConfigOption("TimeZone", "Europe/Berlin", VQC_USERSET, VQC_S_SESSION);
	run_cases({{"abstimein", {{"cstring", "epoch"}}, "abstime", "1970-01-01 01:00:00+01"}});
	/* a POSIX zone: "-03:00" is three hours east */
	SetConfigOption("TimeZone", "-03:00", VQC_USERSET, VQC_S_SESSION);
	run_cases({{"abstimein", {{"cstring", "epoch"}}, "abstime", "1970-01-01 03:00:00+03"}});
}

TEST_F(AbstimeTest, InvalidIsGreaterThanEveryOtherValue)
{
	// The six letters answer =, <>, <, <=, > and >= in that order: "ftttff" is less, "tfftft"
	// equal and "ftfftt" greater. Invalid equals itself, so the order is total and an index can
	// hold it. A day and 24 hours are the same 86400 seconds.
	check_comparisons({
		{"abstime", "abstime", "invalid", "abstime", "infinity", "ftfftt"},
		{"abstime", "abstime", "invalid", "abstime", "invalid", "tfftft"},
		{"abstime", "abstime", "-infinity", "abstime", "epoch", "ftttff"},
		{"abstime", "abstime", "epoch", "abstime", "infinity", "ftttff"},
				{"reltime", "reltime", "1 day", "reltime", "24 hours", "tfftft"},
	});
	// The btree routines give the sign of the same order. abstime_finite is false for invalid as
	// well as for infinity, so it cannot tell the two apart.
	run_cases({
		{"btabstimecmp", {{"abstime", "invalid"}, {"abstime", "infinity"}}, "int4", "1"},
		{"btreltimecmp", {{"reltime", "1 hour"}, {"reltime", "1 day"}}, "int4", "-1"},
		{"abstime_finite", {{"abstime", "epoch"}}, "bool", "t"},
		{"abstime_finite", {{"abstime", "infinity"}}, "bool", "f"},
		{"abstime_finite", {{"abstime", "invalid"}}, "bool", "f"},
	});
}

/* The invalid reltime has no text input: it comes from arithmetic and casts. */
TEST_F(AbstimeTest, InvalidReltime)
{
	// The constant goes into a Datum directly, past reltimein.
	Datum		invalid = Int32GetDatum(RELTIME_INVALID);
	Datum		big = type_input("reltime", "100 years");
	// Infinity is an accepted bound, so this interval is defined, yet it has no length in seconds.
	Datum		unbounded = type_input("tinterval", "[\"epoch\" \"infinity\"]");
	Datum		day = type_input("tinterval", "[\"2001-01-01\" \"2001-01-02\"]");

	// Invalid sorts above an ordinary reltime and equals itself, the same rule as for abstime.
	EXPECT_EQ(DatumGetInt32(call_builtin("btreltimecmp", invalid, big)), 1);
	EXPECT_EQ(DatumGetInt32(call_builtin("btreltimecmp", invalid, invalid)), 0);
	EXPECT_TRUE(DatumGetBool(call_builtin("reltimegt", invalid, big)));
	// An invalid operand passes through the arithmetic as an invalid result instead of raising an
	// error.
	EXPECT_EQ(DatumGetInt32(call_builtin("timepl", type_input("abstime", "epoch"), invalid)), ABSTIME_INVALID);
	EXPECT_EQ(DatumGetInt32(call_builtin("tintervalrel", unbounded)), RELTIME_INVALID);
	// A length comparison with an undefined side is false, whichever side it is. That holds for
	// "not equal" too, so tintervallenne is not the plain negation of tintervalleneq.
	EXPECT_FALSE(DatumGetBool(call_builtin("tintervallenge", day, invalid)));
	EXPECT_FALSE(DatumGetBool(call_builtin("tintervallenne", unbounded, type_input("reltime", "1 day"))));
}

TEST_F(AbstimeTest, ArithmeticStaysInsideTheRealRange)
{
	// Adding to an infinity does not give the infinity back: the arithmetic wants a real abstime
	// and otherwise answers invalid.
	run_cases({
		{"timepl", {{"abstime", "epoch"}, {"reltime", "1 day"}}, "abstime",
		 "1970-01-02 00:00:00+00"},
		{"timemi", {{"abstime", "epoch"}, {"reltime", "1 day"}}, "abstime",
		 "1969-12-31 00:00:00+00"},
		{"timepl", {{"abstime", "infinity"}, {"reltime", "1 day"}}, "abstime", "invalid"},
		{"timemi", {{"abstime", "-infinity"}, {"reltime", "1 day"}}, "abstime", "invalid"},
	});

	/* one second before infinity plus one second reaches infinity: not real */
	Datum		last = Int32GetDatum(ABSTIME_NOEND - 1);

	// Adding zero proves that this value is itself real, although it lies later than the last date
	// the text input takes.
	EXPECT_EQ(DatumGetInt32(call_builtin("timepl", last, Int32GetDatum(0))), ABSTIME_NOEND - 1);
	EXPECT_EQ(DatumGetInt32(call_builtin("timepl", last, Int32GetDatum(1))), ABSTIME_INVALID);
	// Subtracting a negative span moves forward, from one above the lower bound to two above it.
	EXPECT_EQ(DatumGetInt32(call_builtin("timemi", Int32GetDatum(ABSTIME_NOSTART + 1),
										  Int32GetDatum(-1))),
			  ABSTIME_NOSTART + 2);
	// Here the result would be ABSTIME_NOSTART itself, which is reserved, so both ends of the
	// range are exclusive.
	EXPECT_EQ(DatumGetInt32(call_builtin("timemi", Int32GetDatum(ABSTIME_NOSTART + 1),
										  Int32GetDatum(1))),
			  ABSTIME_INVALID);
}

/* A timestamp or timestamptz from its text (their routines are named timestamp_in, timestamptz_in). */
Datum
timestamp_value(const char *type, const char *text)
{
	std::string in = std::string(type) + "_in";

	// The input routines of these types take a type oid and a type modifier after the text; -1
	// means no modifier, so the precision is not reduced.
	return OidFunctionCall3(builtin_oid(in.c_str()), CStringGetDatum(text), ObjectIdGetDatum(0),
							Int32GetDatum(-1));
}

/* The text of a call's result through the output routine, or its error. */
template <typename Call>
std::string
result_text(const char *output, Call call)
{
	std::string out;
	// The call is passed as a callable, not as a finished Datum, so that building its arguments,
	// running it and printing its result all happen inside catch_error. A Datum would be computed
	// before the catch begins.
	CaughtError e = catch_error([&] { out = out_text(output, call()); });

	return e.raised ? error_text(e) : out;
}

TEST_F(AbstimeTest, Casts)
{
	// abstime's invalid has no counterpart in the timestamp types, so the cast raises an error,
	// while both infinities carry over. The zoned row shows the shift: 04:05:06+02 is 02:05:06 in
	// UTC.
	struct FromAbstime
	{
		const char *fn;
		const char *abstime;
		const char *output;
		const char *expected;
	} from_abstime[] = {
		{"abstime_timestamp", "epoch", "timestamp_out", "1970-01-01 00:00:00"},
		{"abstime_timestamp", "infinity", "timestamp_out", "infinity"},
		{"abstime_timestamp", "invalid", "timestamp_out",
		 "ERROR 0A000: cannot convert abstime \"invalid\" to timestamp"},
		{"abstime_timestamptz", "invalid", "timestamptz_out",
		 "ERROR 0A000: cannot convert abstime \"invalid\" to timestamp"},
		{"abstime_timestamptz", "-infinity", "timestamptz_out", "-infinity"},
		{"abstime_timestamptz", "2001-02-03 04:05:06+02", "timestamptz_out", "2001-02-03 02:05:06+00"},
	};

	for (const FromAbstime &c : from_abstime)
		EXPECT_EQ(result_text(c.output, [&] { return call_builtin(c.fn, type_input("abstime", c.abstime)); }),
				  c.expected) << c.fn << " " << c.abstime;

	// In this direction a timestamp outside the abstime range, such as one in 1800, becomes
	// invalid without an error.
	struct ToAbstime
	{
		const char *fn;
		const char *type;
		const char *text;
		const char *expected;
	} to_abstime[] = {
		{"timestamp_abstime", "timestamp", "2001-02-03 04:05:06", "2001-02-03 04:05:06+00"},
		{"timestamp_abstime", "timestamp", "1800-01-01", "invalid"},
		{"timestamp_abstime", "timestamp", "-infinity", "-infinity"},
		{"timestamptz_abstime", "timestamptz", "2001-02-03 04:05:06+02", "2001-02-03 02:05:06+00"},
		{"timestamptz_abstime", "timestamptz", "infinity", "infinity"},
	};

	for (const ToAbstime &c : to_abstime)
		EXPECT_EQ(result_text("abstimeout", [&] { return call_builtin(c.fn, timestamp_value(c.type, c.text)); }),
				  c.expected) << c.fn << " " << c.text;

	/* a local time in a zone west of Greenwich is that much later in UTC */
	SetConfigOption("TimeZone", "America/New_York", VQC_USERSET, VQC_S_SESSION);
	// The timestamp has no zone of its own and is read in the session's: midnight in New York in
	// January 1970 is 05:00 UTC, or 18000 seconds.
	EXPECT_EQ(DatumGetInt32(call_builtin("timestamp_abstime",
										 timestamp_value("timestamp", "1970-01-01 00:00:00"))),
			  5 * 3600);
	SetConfigOption("TimeZone", "UTC", VQC_USERSET, VQC_S_SESSION);

	// A reltime is plain seconds, split greedily into years of 365.25 days and months of 30. 400
	// days 3 hours is 34570800; less 31557600 leaves 3013200, less 2592000 leaves 421200, which is
	// 4 days and 75600 seconds, or 21 hours.
	EXPECT_EQ(result_text("interval_out", [] {
				  return call_builtin("reltime_interval", type_input("reltime", "400 days 3 hours"));
			  }),
			  "1 year 1 mon 4 days 21:00:00");
	EXPECT_EQ(result_text("interval_out",
						  [] { return call_builtin("reltime_interval", Int32GetDatum(RELTIME_INVALID)); }),
			  "ERROR 0A000: cannot convert reltime \"invalid\" to interval");

	// Returns the raw seconds, so the cases below can compare with RELTIME_INVALID, which has no
	// text input.
	auto		to_reltime = [](const char *interval) {
		Datum		span = OidFunctionCall3(builtin_oid("interval_in"), CStringGetDatum(interval),
											ObjectIdGetDatum(0), Int32GetDatum(-1));

		return DatumGetInt32(call_builtin("interval_reltime", span));
	};

	// 100 years of 31557600 seconds are 3155760000, more than 32 bits hold with a sign; the cast
	// answers invalid instead of wrapping.
	EXPECT_EQ(to_reltime("100 years"), RELTIME_INVALID);
	// The fraction is cut, not rounded: 1.9 seconds count as 1.
	EXPECT_EQ(to_reltime("1 year 2 days 00:00:01.9"), RELTIME_SECS_PER_YEAR + 2 * 86400 + 1);
	// The months are split into 1 year and 2 months before they are weighted. Fourteen months of
	// 30 days would give 36288000 seconds, not 36741600.
	EXPECT_EQ(to_reltime("-14 months"), -(RELTIME_SECS_PER_YEAR + 2 * RELTIME_SECS_PER_MONTH));

	EXPECT_EQ(result_text("date_out", [] { return call_builtin("abstime_date", type_input("abstime", "epoch")); }),
			  "1970-01-01");
	EXPECT_EQ(result_text("date_out", [] { return call_builtin("abstime_date", type_input("abstime", "infinity")); }),
			  "infinity");
	/* the day numbers count from 2000-01-01 */
	EXPECT_EQ(DatumGetInt32(call_builtin("abstime_date", Int32GetDatum(ABSTIME_NOSTART))), INT32_MIN);
	// The infinities map to the extreme day numbers, the date type's own infinities.
	EXPECT_EQ(DatumGetInt32(call_builtin("abstime_date", Int32GetDatum(ABSTIME_NOEND))), INT32_MAX);
	// 1970-01-01 is 10957 days before 2000-01-01 (30 * 365 plus 7 leap days), so one day later is
	// -10956.
	EXPECT_EQ(DatumGetInt32(call_builtin("abstime_date", Int32GetDatum(86400))), -10956);

	// A date has no invalid value, so this cast must raise an error.
	CaughtError e = catch_error([] { (void) call_builtin("abstime_date", Int32GetDatum(ABSTIME_INVALID)); });

	EXPECT_EQ(error_text(e), "ERROR 0A000: cannot convert reserved abstime value to date");
}

TEST_F(AbstimeTest, Reltime)
{
	// A bare number counts as seconds. 31536000 is 365 days, short of the 365.25-day year, so it
	// prints as 12 months of 30 days and 5 days. "-1 day 2 hours" is -86400 + 7200 = -79200, since
	// the sign belongs to the day alone.
	struct Case
	{
		const char *text;
		int32		seconds;
		const char *out;
	} cases[] = {
		{"1 year", 31557600, "1 year"},
		{"1 mon", 2592000, "1 mon"},
		{"31536000", 31536000, "12 mons 5 days"},
		{"-1 day 2 hours", -79200, "-22:00:00"},
		{"P1Y2M", 31557600 + 2 * 2592000, "1 year 2 mons"},
		{"1.75 seconds", 1, "00:00:01"},
	};

	for (const Case &c : cases)
	{
		// One Datum serves both checks, so the stored seconds and the printed text are known to
		// describe the same value.
		Datum		value = type_input("reltime", c.text);

		EXPECT_EQ(DatumGetInt32(value), c.seconds) << c.text;
		EXPECT_EQ(type_output("reltime", value), c.out) << c.text;
	}
	run_cases({
		{"reltimein", {{"cstring", "1 fortnight"}}, "reltime",
		 "ERROR 22007: invalid input syntax for type reltime: \"1 fortnight\""},
	});
}

TEST_F(AbstimeTest, TintervalText)
{
	// Bounds given in reverse are put in order. Blanks are skipped before and after the opening
	// bracket, but a tab there or a blank after the closing one is an error. A bound of "invalid"
	// is accepted and makes the whole range undefined, and the text printed for that is not
	// accepted back as input. A malformed bound is reported under abstime, not tinterval.
	run_cases({
		{"tintervalin", {{"cstring", "[\"epoch\" \"infinity\"]"}}, "tinterval",
		 "[\"1970-01-01 00:00:00+00\" \"infinity\"]"},
		{"tintervalin", {{"cstring", "  [ \"infinity\"   \"epoch\" ]"}}, "tinterval",
		 "[\"1970-01-01 00:00:00+00\" \"infinity\"]"},
		{"tintervalin", {{"cstring", "[\"epoch\" \"invalid\"]"}}, "tinterval", "[\"Undefined Range\"]"},
		{"tintervalin", {{"cstring", "[\"Undefined Range\"]"}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type tinterval: \"[\"Undefined Range\"]\""},
		{"tintervalin", {{"cstring", "[\"Undefined Range\" \"epoch\"]"}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type tinterval: \"[\"Undefined Range\" \"epoch\"]\""},
		{"tintervalin", {{"cstring", "[\"epoch\" \"infinity\"] "}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type tinterval: \"[\"epoch\" \"infinity\"] \""},
		{"tintervalin", {{"cstring", "[\t\"epoch\" \"infinity\"]"}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type tinterval: \"[\t\"epoch\" \"infinity\"]\""},
		{"tintervalin", {{"cstring", "[\"epoch\" \"infinity"}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type tinterval: \"[\"epoch\" \"infinity\""},
		{"tintervalin", {{"cstring", "[\"epoch\" \"bogus\"]"}}, "tinterval",
		 "ERROR 22007: invalid input syntax for type abstime: \"bogus\""},
		{"mktinterval", {{"abstime", "invalid"}, {"abstime", "epoch"}}, "tinterval",
		 "[\"Undefined Range\"]"},
		{"mktinterval", {{"abstime", "infinity"}, {"abstime", "epoch"}}, "tinterval",
		 "[\"1970-01-01 00:00:00+00\" \"infinity\"]"},
	});
}

/* The binary form of a tinterval: status, start and end. */
Datum
tinterval_message(int32 status, int32 start, int32 end, StringInfoData *buf)
{
	// The buffer is started afresh for each message. The returned Datum points at it, so the
	// caller's buffer must outlive the receive call.
	initStringInfo(buf);
	wq_sendint(buf, status, 4);
	wq_sendint(buf, start, 4);
	wq_sendint(buf, end, 4);
	return PointerGetDatum(buf);
}

TEST_F(AbstimeTest, TintervalBinaryStatusMustMatchItsBounds)
{
	StringInfoData buf;
	// Prints the received value, or gives the error text; buf is shared by the calls and refilled
	// in each.
	auto		recv = [&](int32 status, int32 start, int32 end) {
		std::string out;
		CaughtError e = catch_error([&] {
			out = type_output("tinterval",
							  call_builtin("tintervalrecv", tinterval_message(status, start, end, &buf)));
		});

		return e.raised ? error_text(e) : out;
	};

	// Status 1 means a defined range and 0 an undefined one. Infinity counts as a proper bound, so
	// it goes with 1.
	EXPECT_EQ(recv(1, 0, ABSTIME_NOEND), "[\"1970-01-01 00:00:00+00\" \"infinity\"]");
	EXPECT_EQ(recv(0, 0, ABSTIME_INVALID), "[\"Undefined Range\"]");
	// The stored status must agree with the bounds in both directions: 1 with an invalid bound is
	// refused, and so is 0 with two real ones.
	EXPECT_EQ(recv(1, 0, ABSTIME_INVALID), "ERROR 22P03: invalid status in external \"tinterval\" value");
	EXPECT_EQ(recv(0, 0, 10), "ERROR 22P03: invalid status in external \"tinterval\" value");
}

TEST_F(AbstimeTest, TintervalOrderAndRelations)
{
	const char *day = "[\"2001-01-01\" \"2001-01-02\"]";
	const char *week = "[\"2001-01-01\" \"2001-01-08\"]";
	const char *later = "[\"2001-01-05\" \"2001-01-06\"]";
	const char *undefined = "[\"epoch\" \"invalid\"]";

	// Tintervals are ordered by length alone, so day and later, each one day long, compare equal
	// though they share no moment. An undefined range sorts above a defined one and equals itself.
	check_comparisons({
		{"tinterval", "tinterval", day, "tinterval", week, "ftttff"},
		{"tinterval", "tinterval", day, "tinterval", later, "tfftft"},	/* same length */
		{"tinterval", "tinterval", undefined, "tinterval", week, "ftfftt"},
		{"tinterval", "tinterval", undefined, "tinterval", undefined, "tfftft"},
	});
	// tintervalsame compares the bounds, unlike the equality above. In tintervalct the first
	// argument is the container. An undefined range overlaps nothing, yet its end can still be
	// read and gives invalid.
	run_cases({
		{"tintervalsame", {{"tinterval", day}, {"tinterval", day}}, "bool", "t"},
		{"tintervalsame", {{"tinterval", day}, {"tinterval", later}}, "bool", "f"},
		{"tintervalct", {{"tinterval", week}, {"tinterval", later}}, "bool", "t"},
		{"tintervalct", {{"tinterval", later}, {"tinterval", week}}, "bool", "f"},
		{"tintervalov", {{"tinterval", week}, {"tinterval", later}}, "bool", "t"},
		{"tintervalov", {{"tinterval", day}, {"tinterval", later}}, "bool", "f"},
		{"tintervalov", {{"tinterval", undefined}, {"tinterval", week}}, "bool", "f"},
		{"tintervalrel", {{"tinterval", week}}, "reltime", "7 days"},
		{"tintervalleneq", {{"tinterval", day}, {"reltime", "1 day"}}, "bool", "t"},
		{"tintervallenlt", {{"tinterval", day}, {"reltime", "2 days"}}, "bool", "t"},
		{"tintervallenne", {{"tinterval", "[\"epoch\" \"infinity\"]"}, {"reltime", "1 day"}}, "bool",
		 "f"},
		{"tintervalstart", {{"tinterval", week}}, "abstime", "2001-01-01 00:00:00+00"},
		{"tintervalend", {{"tinterval", undefined}}, "abstime", "invalid"},
		{"intinterval", {{"abstime", "2001-01-03"}, {"tinterval", week}}, "bool", "t"},
		{"intinterval", {{"abstime", "2001-01-09"}, {"tinterval", week}}, "bool", "f"},
		{"intinterval", {{"abstime", "invalid"}, {"tinterval", week}}, "bool", "f"},
		{"bttintervalcmp", {{"tinterval", week}, {"tinterval", day}}, "int4", "1"},
	});
}

TEST_F(AbstimeTest, TimeofdayNeverReadsTheZoneAsAFormat)
{
	// The abbreviation holds percent sequences. If the zone text were spliced into a format
	// string, they would be expanded or would read arguments that are not there.
	SetConfigOption("TimeZone", "<%n%s>-3", VQC_USERSET, VQC_S_SESSION);

	std::string text = type_output("text", call_builtin("timeofday"));

	/* a POSIX zone's abbreviation is upper-cased with its name, and kept as text */
	ASSERT_GE(text.size(), 4u);
	// The size check above is an ASSERT because size() - 4 would wrap around on a shorter text.
	EXPECT_EQ(text.substr(text.size() - 4), "%N%S") << text;

	/* "Www Mmm dd hh:mm:ss.uuuuuu yyyy ZZZ": six digits after the seconds */
	size_t		dot = text.find('.');

	// Must stop the test on failure: npos + 1 wraps to 0, and the search below would start at the
	// front of the text.
	ASSERT_NE(dot, std::string::npos);
	// The first character that is no digit stands seven places after the dot, so there are exactly
	// six digits.
	EXPECT_EQ(text.find_first_not_of("0123456789", dot + 1), dot + 7) << text;
}

/* A column of a listing: its type and that type's output routine. */
struct ListingColumn
{
	Oid			type;
	const char *output;
};

/* Rows of a listing: each row's columns as texts through their output routines. */
std::vector<std::vector<std::string>>
listing(const char *fn, const std::vector<ListingColumn> &columns)
{
	std::vector<std::vector<std::string>> rows;
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	SetCall call;
	// The descriptor comes from the caller's columns, not from the row, and heap_getattr decodes
	// by it. The columns must therefore match the function's real row type in number, order and
	// type.
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(columns.size()), false);

	for (size_t i = 0; i < columns.size(); i++)
		TupleDescInitEntry(desc, static_cast<int>(i) + 1, "c", columns[i].type, -1, 0);
	fmgr_info(builtin_oid(fn), &flinfo);
	call.run(&frame,
			 [&](FunctionCallFrame *f) {
				 // The function takes no arguments, but the frame must carry the result info of
				 // the same SetCall that drives the loop, for that is how a set is returned.
				 InitFunctionCallFrame(f, &flinfo, 0, InvalidOid, nullptr, call.resultinfo());
			 },
			 [&](Datum value, bool) {
				 // Each row arrives as a composite Datum; it is made flat before its header is
				 // read.
				 auto	   *header = reinterpret_cast<HeapTupleHeaderData *>(VQ_DETOAST_DATUM(value));
				 HeapTupleData tuple;
				 std::vector<std::string> row;

				 // heap_getattr wants a HeapTuple, so a local one is wrapped around the row. It
				 // points into the row and copies nothing, and the texts must be taken before the
				 // callback returns.
				 tuple.t_len = HeapTupleHeaderGetDatumLength(header);
				 tuple.t_data = header;
				 for (size_t i = 0; i < columns.size(); i++)
				 {
					 bool		isnull;
					 // Attribute numbers start at 1, the vector's indexes at 0.
					 Datum		d = heap_getattr(&tuple, static_cast<int>(i) + 1, desc, &isnull);

					 row.push_back(isnull ? "NULL" : out_text(columns[i].output, d));
				 }
				 rows.push_back(row);
			 },
			 100000);
	return rows;
}

// The order here sets the meaning of the row indexes below: abbreviation, offset and daylight
// flag.
const std::vector<ListingColumn> kAbbrevColumns = {
	{type_oid::text, "textout"}, {type_oid::interval, "interval_out"}, {type_oid::bool_, "boolout"}};
// The zone name comes first, so the other columns sit one index higher than in the abbreviation
// listing.
const std::vector<ListingColumn> kNameColumns = {{type_oid::text, "textout"},
												 {type_oid::text, "textout"},
												 {type_oid::interval, "interval_out"},
												 {type_oid::bool_, "boolout"}};

TEST_F(AbstimeTest, AbbreviationListingIsTheInstalledSetUpperCased)
{
	auto		rows = listing("vq_timezone_abbrevs", kAbbrevColumns);
	bool		found_est = false;

	// An empty listing would let the loop below pass without checking anything.
	ASSERT_FALSE(rows.empty());
	for (const auto &row : rows)
	{
		for (char ch : row[0])
			EXPECT_FALSE(ch >= 'a' && ch <= 'z') << row[0];
		if (row[0] == "EST")
		{
			found_est = true;
			EXPECT_EQ(row[1], "-05:00:00");
			EXPECT_EQ(row[2], "f");
		}
		// EDT is checked if it is present, while EST is required through found_est.
		if (row[0] == "EDT")
		{
			EXPECT_EQ(row[2], "t");
		}
	}
	EXPECT_TRUE(found_est);

	// The installed table is global to the process, so it is kept and put back for the tests that
	// follow.
	ZoneAbbrevTable *saved = zoneabbrevtbl;

	// With no table installed the function returns an empty set and raises no error. The check is
	// an EXPECT, so its failure does not skip the restore.
	InstallTimeZoneAbbrevs(nullptr);
	EXPECT_TRUE(listing("vq_timezone_abbrevs", kAbbrevColumns).empty());
	InstallTimeZoneAbbrevs(saved);
}

TEST_F(AbstimeTest, ZoneNameListingHasEachLoadableZoneOnce)
{
	auto		rows = listing("vq_timezone_names", kNameColumns);
	std::set<std::string> names;

	// insert reports false in its second member when the name is already in the set.
	for (const auto &row : rows)
		EXPECT_TRUE(names.insert(row[0]).second) << row[0] << " listed twice";
	ASSERT_TRUE(names.count("Europe/Berlin")) << rows.size();
	for (const auto &row : rows)
		if (row[0] == "Asia/Kolkata")
		{
			// India keeps no daylight time, so these values hold on whatever day the test runs;
			// the offset of Europe/Berlin would change with the season.
			EXPECT_EQ(row[1], "IST");
			EXPECT_EQ(row[2], "05:30:00");
			EXPECT_EQ(row[3], "f");
		}
}

}								/* namespace */
