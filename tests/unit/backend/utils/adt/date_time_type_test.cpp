/*
 * date_time_type_test.cpp
 *	  The types date, time and time with time zone through the function
 *	  manager by registered name: text and binary forms, range ends,
 *	  precision, ordering, arithmetic and its refusals, casts with the
 *	  timestamp types, OVERLAPS, field extraction and AT TIME ZONE.
 */
#include "builtin_call.h"
#include "datetime_test_util.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "lib/stringinfo.h"
#include "utils/array.h"
#include "utils/date.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/sortsupport.h"
#include "utils/typcache.h"

namespace
{

// An unknown name records a failure that prints the name, yet the test goes on with InvalidOid,
// because EXPECT_NE does not leave the function.
Oid
type_named(const char *name)
{
	Oid			type = builtin_type_oid(name);

	EXPECT_NE(type, InvalidOid) << name;
	return type;
}

// One call through the function manager, written entirely as text: the registered function name,
// its typed arguments, the type used to print the result, and the text wanted. A result that is
// SQL null reads "NULL" and a raised error reads "ERROR", the SQLSTATE and the message, so
// successes and refusals share one table.
struct Case
{
	const char *fn;
	// An argument whose text is a null pointer stands for SQL null; run() prints it as 'null' in
	// the failure label.
	std::vector<TypedArg> args;
	const char *restype;
	const char *expected;
};

// Checks the rows in order with a nonfatal EXPECT_EQ, so a wrong row does not hide the ones after
// it. The label holds the function name and its quoted arguments, since rows carry no names of
// their own.
void
run(const std::vector<Case> &cases)
{
	for (const Case &c : cases)
	{
		std::string where = c.fn;

		for (const TypedArg &a : c.args)
			where += std::string(" '") + (a.text ? a.text : "null") + "'";
		EXPECT_EQ(call_text(c.fn, c.args, c.restype), c.expected) << where;
	}
}

/* The binary input routine over the given bytes, with a type modifier. */
std::string
receive(const char *type, const std::string &bytes, int32 typmod = -1)
{
	// Filled inside the lambda. If the receive routine raises an error, the assignment is not
	// reached and the error text is returned in its place, which lets a table of byte strings list
	// values and errors side by side.
	std::string result;
	CaughtError e = catch_error([&] {
		Oid			oid = type_named(type);
		StringInfoData msg;

		initStringInfo(&msg);
		// The length is passed explicitly because the wire bytes hold zeros: day 1 is 00 00 00 01.
		appendBinaryStringInfo(&msg, bytes.data(), static_cast<int>(bytes.size()));
		Oid			receive_fn;
		Oid			ioparam;

		// The receive routine is looked up from the type's own definition, not called by name, so
		// this also covers the link between the type and its routine.
		getTypeBinaryInputInfo(oid, &receive_fn, &ioparam);
		result = type_output(type, OidReceiveFunctionCall(receive_fn, &msg, oid, typmod));
	});

	return e.raised ? error_text(e) : result;
}

// The counterpart of receive(): text goes through the type's input routine, then its binary send
// routine, and the payload comes back as raw bytes.
std::string
sent(const char *type, const char *text)
{
	Oid			oid = type_named(type);
	Oid			send_fn;
	bool		varlena;

	getTypeBinaryOutputInfo(oid, &send_fn, &varlena);

	bytea	   *b = OidSendFunctionCall(send_fn, type_input(type, text));

	// The varlena header is cut off by starting at VARDATA and subtracting VARHDRSZ from the total
	// size. The explicit length keeps zero bytes that a C string would stop at.
	return std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ);
}

// Builds the network byte order that the binary forms use, keeping the low bytes of the two's
// complement value. For example, big_endian(-7200, 4) yields FF FF E3 E0.
std::string
big_endian(int64 v, int bytes)
{
	std::string s;

	// Runs from the highest byte wanted down to byte 0. The cast to uint64 makes the shift act on
	// plain bits, so a negative value needs no special case.
	for (int i = bytes - 1; i >= 0; i--)
		s += static_cast<char>((static_cast<uint64>(v) >> (8 * i)) & 0xFF);
	return s;
}

// The day itself lies outside what the type date holds.
const char kOutOfRange[] = "ERROR 22008: date out of range";
// The day is a valid date but too late for a timestamp, which ends in the year 294277 while dates
// run to 5874897.
const char kNotForTimestamp[] = "ERROR 22008: date out of range for timestamp";
// The day alone would fit a timestamp, but adding the time of day, or applying its zone, leaves
// the range.
const char kTimestampOutOfRange[] = "ERROR 22008: timestamp out of range";

// Expected texts of timestamptz values, such as 02:05:06+00, depend on the session zone, so tests
// start from UTC. Those that need another zone set TimeZone themselves before the affected calls.
class DateTimeTypeTest : public DateTimeSettingsTest
{
protected:
	DateTimeTypeTest() : DateTimeSettingsTest("UTC") {}
};

TEST_F(DateTimeTypeTest, DateTextInputAndRangeEnds)
{
	// A time and zone after the date are dropped without shifting the day. The two rows one day
	// beyond each end give "date out of range", while 2001-02-30 fails earlier, as a bad field
	// value. A time with no date is a syntax error, and the word "current" has its own error with
	// a different SQLSTATE.
	run({
		{"date_in", {{"cstring", "2001-02-03"}}, "date", "2001-02-03"},
		{"date_in", {{"cstring", "2001-02-03 04:05:06+07"}}, "date", "2001-02-03"},
		{"date_in", {{"cstring", "Feb 3, 2001"}}, "date", "2001-02-03"},
		{"date_in", {{"cstring", "epoch"}}, "date", "1970-01-01"},
		{"date_in", {{"cstring", "infinity"}}, "date", "infinity"},
		{"date_in", {{"cstring", "-infinity"}}, "date", "-infinity"},
		{"date_in", {{"cstring", "4714-11-24 BC"}}, "date", "4714-11-24 BC"},
		{"date_in", {{"cstring", "5874897-12-31"}}, "date", "5874897-12-31"},
		{"date_in", {{"cstring", "4714-11-23 BC"}}, "date",
		 "ERROR 22008: date out of range: \"4714-11-23 BC\""},
		{"date_in", {{"cstring", "5874898-01-01"}}, "date",
		 "ERROR 22008: date out of range: \"5874898-01-01\""},
		{"date_in", {{"cstring", "2001-02-30"}}, "date",
		 "ERROR 22008: date/time field value out of range: \"2001-02-30\""},
		{"date_in", {{"cstring", "04:05:06"}}, "date",
		 "ERROR 22007: invalid input syntax for type date: \"04:05:06\""},
		{"date_in", {{"cstring", "invalid"}}, "date",
		 "ERROR 22007: invalid input syntax for type date: \"invalid\""},
		{"date_in", {{"cstring", "current"}}, "date",
		 "ERROR 0A000: date/time value \"current\" is no longer supported"},
	});

	/* the day number: 2000-01-01 is day 0, Julian day 0 is day -2451545 */
	EXPECT_EQ(DatumGetInt32(type_input("date", "2000-01-01")), 0);
	EXPECT_EQ(DatumGetInt32(type_input("date", "4714-11-24 BC")), -2451545);
	// The last finite day sits 2451699 below INT32_MAX, so there are day numbers that are neither
	// a valid date nor an infinity. Range checks must refuse that gap, not just overflow.
	EXPECT_EQ(DatumGetInt32(type_input("date", "5874897-12-31")), 2145031948);
	// Infinity is the largest 32-bit value and minus infinity the smallest, which is why plain
	// integer order sorts them correctly.
	EXPECT_EQ(DatumGetInt32(type_input("date", "infinity")), INT32_MAX);

	// The DMY setting governs both directions: the text is read as 3 February and written back
	// with the day first.
	SetConfigOption("DateStyle", "SQL, DMY", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(call_text("date_in", {{"cstring", "03/02/2001"}}, "date"), "03/02/2001");
	// The German style changes the output to dots, while ISO input is still understood.
	SetConfigOption("DateStyle", "German", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(call_text("date_in", {{"cstring", "2001-02-03"}}, "date"), "03.02.2001");
}

TEST_F(DateTimeTypeTest, DateBinaryForm)
{
	// A date travels as its day number in four bytes; 2000-01-02 is one day after day 0.
	EXPECT_EQ(sent("date", "2000-01-02"), big_endian(1, 4));
	EXPECT_EQ(sent("date", "-infinity"), big_endian(INT32_MIN, 4));

	// Both finite ends and both infinities are accepted, and the day just past each finite end is
	// refused. The binary form bypasses text parsing, so the receive routine has to apply the
	// range itself.
	struct
	{
		int64		day;
		const char *expected;
	} cases[] = {
		{-2451545, "4714-11-24 BC"},
		{2145031948, "5874897-12-31"},
		{INT32_MIN, "-infinity"},
		{INT32_MAX, "infinity"},
		{-2451546, kOutOfRange},
		{2145031949, kOutOfRange},
	};

	for (const auto &c : cases)
		EXPECT_EQ(receive("date", big_endian(c.day, 4)), c.expected) << c.day;
}

TEST_F(DateTimeTypeTest, DateOrderingAndFiniteness)
{
	// Here cmp is the sign of a compared with b. The texts must be in the exact form that date
	// output produces, because date_larger and date_smaller are checked against these same
	// strings.
	struct
	{
		const char *a;
		const char *b;
		int			cmp;
	} pairs[] = {
		{"2001-02-03", "2001-02-03", 0},
		{"2001-02-03", "2001-02-04", -1},
		{"-infinity", "4714-11-24 BC", -1},
		{"infinity", "5874897-12-31", 1},
		{"infinity", "-infinity", 1},
	};
	const char *ops[] = {"date_eq", "date_ne", "date_lt", "date_le", "date_gt", "date_ge"};

	for (const auto &p : pairs)
	{
		// Derived from cmp in the same order as ops, so the two lists must change together. For
		// cmp = -1 the row reads false, true, true, true, false, false.
		bool		want[] = {p.cmp == 0, p.cmp != 0, p.cmp < 0, p.cmp <= 0, p.cmp > 0, p.cmp >= 0};

		EXPECT_EQ(call_text("date_cmp", {{"date", p.a}, {"date", p.b}}, "int4"), std::to_string(p.cmp));
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(call_text(ops[i], {{"date", p.a}, {"date", p.b}}, "bool"), want[i] ? "t" : "f")
				<< ops[i] << " " << p.a << " " << p.b;
		// On a tie both texts are equal, so either choice gives the same expected string.
		EXPECT_EQ(call_text("date_larger", {{"date", p.a}, {"date", p.b}}, "date"), p.cmp > 0 ? p.a : p.b);
		EXPECT_EQ(call_text("date_smaller", {{"date", p.a}, {"date", p.b}}, "date"), p.cmp < 0 ? p.a : p.b);
	}

	SortSupportData ssup;

	// Zeroing the struct makes the null check below meaningful: a comparator found afterwards must
	// have been installed by date_sortsupport.
	memset(&ssup, 0, sizeof ssup);
	call_builtin("date_sortsupport", PointerGetDatum(&ssup));
	// A fatal check, since the next lines call through this pointer.
	ASSERT_NE(ssup.comparator, nullptr);
	// Tested by sign, not for exactly -1 or 1, because a sort comparator promises no more than the
	// sign.
	EXPECT_LT(ssup.comparator(type_input("date", "-infinity"), type_input("date", "1999-01-01"), &ssup), 0);
	EXPECT_GT(ssup.comparator(type_input("date", "infinity"), type_input("date", "1999-01-01"), &ssup), 0);
	EXPECT_EQ(ssup.comparator(type_input("date", "1999-01-01"), type_input("date", "1999-01-01"), &ssup), 0);

	run({
		{"date_finite", {{"date", "2001-02-03"}}, "bool", "t"},
		{"date_finite", {{"date", "infinity"}}, "bool", "f"},
		{"date_finite", {{"date", "-infinity"}}, "bool", "f"},
	});
}

/* Day arithmetic stays inside the range that text input accepts. */
TEST_F(DateTimeTypeTest, DateArithmetic)
{
	// Several rows sit where 32-bit arithmetic would mislead. Day 0 plus 2147483647 equals the
	// value of infinity, and day 0 minus -2147483648 would wrap to minus infinity; both must be
	// errors. Day 0 minus -2145031948 lands exactly on the last date and is allowed. An infinite
	// date absorbs any offset, but subtracting two dates refuses infinities. With intervals,
	// months apply first and clamp to the month's end: 2001-03-31 less one month is 02-28, and one
	// hour less gives 02-27 23:00.
	run({
		{"date_pli", {{"date", "2001-02-28"}, {"int4", "1"}}, "date", "2001-03-01"},
		{"date_mii", {{"date", "2001-03-01"}, {"int4", "1"}}, "date", "2001-02-28"},
		{"date_pli", {{"date", "infinity"}, {"int4", "5"}}, "date", "infinity"},
		{"date_mii", {{"date", "-infinity"}, {"int4", "-5"}}, "date", "-infinity"},
		{"date_pli", {{"date", "5874897-12-30"}, {"int4", "1"}}, "date", "5874897-12-31"},
		{"date_pli", {{"date", "5874897-12-31"}, {"int4", "1"}}, "date", kOutOfRange},
		{"date_mii", {{"date", "4714-11-24 BC"}, {"int4", "1"}}, "date", kOutOfRange},
		/* sums that a 32-bit day count would wrap, or read as an infinity */
		{"date_pli", {{"date", "2000-01-01"}, {"int4", "2147483647"}}, "date", kOutOfRange},
		{"date_pli", {{"date", "5874897-12-31"}, {"int4", "2147483647"}}, "date", kOutOfRange},
		{"date_mii", {{"date", "4714-11-24 BC"}, {"int4", "-2147483648"}}, "date", kOutOfRange},
		{"date_mii", {{"date", "2000-01-01"}, {"int4", "-2145031948"}}, "date", "5874897-12-31"},
		{"date_mii", {{"date", "2000-01-01"}, {"int4", "-2147483648"}}, "date", kOutOfRange},
		{"date_mii", {{"date", "2000-01-01"}, {"int4", "2147483647"}}, "date", kOutOfRange},
		{"date_mi", {{"date", "2001-03-01"}, {"date", "2000-03-01"}}, "int4", "365"},
		{"date_mi", {{"date", "4714-11-24 BC"}, {"date", "5874897-12-31"}}, "int4", "-2147483493"},
		{"date_mi", {{"date", "infinity"}, {"date", "2000-01-01"}}, "int4",
		 "ERROR 22008: cannot subtract infinite dates"},
		{"date_mi", {{"date", "2000-01-01"}, {"date", "-infinity"}}, "int4",
		 "ERROR 22008: cannot subtract infinite dates"},
		{"date_pl_interval", {{"date", "2001-01-31"}, {"interval", "1 month"}}, "timestamp",
		 "2001-02-28 00:00:00"},
		{"date_pl_interval", {{"date", "2001-02-03"}, {"interval", "1 day 02:00"}}, "timestamp",
		 "2001-02-04 02:00:00"},
		{"date_mi_interval", {{"date", "2001-03-31"}, {"interval", "1 month 1 hour"}}, "timestamp",
		 "2001-02-27 23:00:00"},
		{"date_pl_interval", {{"date", "294277-01-10"}, {"interval", "0"}}, "timestamp",
		 kNotForTimestamp},
	});
}

TEST_F(DateTimeTypeTest, DateAndTimestamps)
{
	// A zone with daylight saving shows that a date becomes midnight at the offset valid on that
	// day: -08 in February, -07 in July.
	SetConfigOption("TimeZone", "America/Los_Angeles", VQC_USERSET, VQC_S_SESSION);
	// A date becomes a timestamp at midnight, so 294277-01-09 still converts and the next day does
	// not. Comparing a date with a timestamp performs the same conversion, hence date_eq_timestamp
	// raises an error for 294277-01-10 even against infinity. In the other direction the session
	// zone decides the day: 03:00 UTC on 3 February is 19:00 on the 2nd in Los Angeles.
	run({
		{"date_timestamp", {{"date", "294277-01-09"}}, "timestamp", "294277-01-09 00:00:00"},
		{"date_timestamp", {{"date", "294277-01-10"}}, "timestamp", kNotForTimestamp},
		{"date_timestamp", {{"date", "5874897-12-31"}}, "timestamp", kNotForTimestamp},
		{"date_timestamp", {{"date", "-infinity"}}, "timestamp", "-infinity"},
		{"date_timestamp", {{"date", "4714-11-24 BC"}}, "timestamp", "4714-11-24 00:00:00 BC"},
		{"date_timestamptz", {{"date", "2001-02-03"}}, "timestamptz", "2001-02-03 00:00:00-08"},
		{"date_timestamptz", {{"date", "2001-07-03"}}, "timestamptz", "2001-07-03 00:00:00-07"},
		{"date_timestamptz", {{"date", "infinity"}}, "timestamptz", "infinity"},
		{"date_timestamptz", {{"date", "294277-01-10"}}, "timestamptz", kNotForTimestamp},
		{"timestamp_date", {{"timestamp", "2001-02-03 23:59:59.999999"}}, "date", "2001-02-03"},
		{"timestamp_date", {{"timestamp", "4714-11-24 00:00:00 BC"}}, "date", "4714-11-24 BC"},
		{"timestamp_date", {{"timestamp", "-infinity"}}, "date", "-infinity"},
		{"timestamptz_date", {{"timestamptz", "2001-02-03 03:00:00+00"}}, "date", "2001-02-02"},
		{"timestamptz_date", {{"timestamptz", "infinity"}}, "date", "infinity"},
		{"date_cmp_timestamp", {{"date", "2001-02-03"}, {"timestamp", "2001-02-03 00:00:00"}}, "int4", "0"},
		{"date_lt_timestamp", {{"date", "2001-02-03"}, {"timestamp", "2001-02-03 00:00:01"}}, "bool", "t"},
		{"date_ge_timestamp", {{"date", "infinity"}, {"timestamp", "infinity"}}, "bool", "t"},
		{"date_eq_timestamp", {{"date", "294277-01-10"}, {"timestamp", "infinity"}}, "bool",
		 kNotForTimestamp},
		{"timestamp_gt_date", {{"timestamp", "2001-02-03 00:00:01"}, {"date", "2001-02-03"}}, "bool", "t"},
		{"timestamp_cmp_date", {{"timestamp", "2001-02-02 23:00:00"}, {"date", "2001-02-03"}}, "int4", "-1"},
		/* midnight in the session zone: 08:00 UTC */
		{"date_eq_timestamptz", {{"date", "2001-02-03"}, {"timestamptz", "2001-02-03 08:00:00+00"}}, "bool", "t"},
		{"date_lt_timestamptz", {{"date", "2001-02-03"}, {"timestamptz", "2001-02-03 07:00:00+00"}}, "bool", "f"},
		{"timestamptz_ne_date", {{"timestamptz", "2001-02-03 08:00:00+00"}, {"date", "2001-02-03"}}, "bool", "f"},
		{"timestamptz_cmp_date", {{"timestamptz", "2001-02-03 09:00:00+00"}, {"date", "2001-02-03"}}, "int4", "1"},
		{"timestamptz_le_date", {{"timestamptz", "-infinity"}, {"date", "-infinity"}}, "bool", "t"},
	});

	// This conversion returns a double and raises no range error. The infinite dates map to the
	// two extremes of the double type.
	EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOBEGIN), -1.7976931348623157e308);
	EXPECT_EQ(date2timestamp_no_overflow(DATEVAL_NOEND), DBL_MAX);
	// One day before day 0, in microseconds: 86400 seconds times 1000000, negative.
	EXPECT_EQ(date2timestamp_no_overflow(-1), -86400000000.0);

	char		buf[MAXDATELEN + 1];
	// Day 0 is a finite date, and this routine accepts just the two infinities, so it must raise
	// an internal error and not leave the buffer unset.
	CaughtError e = catch_error([&] { EncodeSpecialDate(0, buf); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(e.message, "invalid argument for EncodeSpecialDate");
}

/* A day and a time of day make a timestamp only when the sum is a finite one. */
TEST_F(DateTimeTypeTest, DateWithTimeMakesTimestamp)
{
	// The largest 64-bit microsecond count falls on 294277-01-09 04:00:54.775807, and that value
	// means infinity, so the last finite timestamp is one microsecond earlier. The zone is applied
	// before the check: 03:00:54.775807-01 is that same instant in UTC and is refused. At the low
	// end, 00:30+01 falls on the day before the first one, while 01:00+01 is exactly its midnight.
	// The time 24:00:00 rolls into the next day, and an infinite date ignores the time.
	run({
		{"datetime_timestamp", {{"date", "2001-02-03"}, {"time", "04:05:06.789"}}, "timestamp",
		 "2001-02-03 04:05:06.789"},
		{"datetime_timestamp", {{"date", "2001-02-03"}, {"time", "24:00:00"}}, "timestamp",
		 "2001-02-04 00:00:00"},
		{"datetime_timestamp", {{"date", "infinity"}, {"time", "04:00"}}, "timestamp", "infinity"},
		{"datetime_timestamp", {{"date", "294277-01-09"}, {"time", "04:00:54.775806"}}, "timestamp",
		 "294277-01-09 04:00:54.775806"},
		{"datetime_timestamp", {{"date", "294277-01-09"}, {"time", "04:00:54.775807"}}, "timestamp",
		 kTimestampOutOfRange},
		{"datetime_timestamp", {{"date", "294277-01-09"}, {"time", "24:00:00"}}, "timestamp",
		 kTimestampOutOfRange},
		{"datetime_timestamp", {{"date", "294277-01-10"}, {"time", "00:00"}}, "timestamp",
		 kNotForTimestamp},
		{"datetimetz_timestamptz", {{"date", "2001-02-03"}, {"timetz", "04:05:06+02"}}, "timestamptz",
		 "2001-02-03 02:05:06+00"},
		{"datetimetz_timestamptz", {{"date", "-infinity"}, {"timetz", "04:05:06+02"}}, "timestamptz",
		 "-infinity"},
		{"datetimetz_timestamptz", {{"date", "294277-01-09"}, {"timetz", "04:00:54.775806+00"}},
		 "timestamptz", "294277-01-09 04:00:54.775806+00"},
		{"datetimetz_timestamptz", {{"date", "294277-01-09"}, {"timetz", "03:00:54.775807-01"}},
		 "timestamptz", kTimestampOutOfRange},
		{"datetimetz_timestamptz", {{"date", "294277-01-09"}, {"timetz", "23:00-12"}},
		 "timestamptz", kTimestampOutOfRange},
		{"datetimetz_timestamptz", {{"date", "4714-11-24 BC"}, {"timetz", "00:30+01"}},
		 "timestamptz", kTimestampOutOfRange},
		{"datetimetz_timestamptz", {{"date", "4714-11-24 BC"}, {"timetz", "01:00+01"}},
		 "timestamptz", "4714-11-24 00:00:00+00 BC"},
	});
}

TEST_F(DateTimeTypeTest, TimeTextAndPrecision)
{
	// 24:00:00 is a valid time and the upper limit, so rounding 23:59:59.5 to whole seconds gives
	// 24:00:00 and does not wrap to 00:00:00. A modifier of -1 leaves the value unrounded. The
	// type time drops a zone in its input. For timetz, a named zone with a fixed offset works
	// without a date, but America/New_York is refused because its offset depends on the day.
	run({
		{"time_in", {{"cstring", "04:05:06.789"}, {"oid", "0"}, {"int4", "-1"}}, "time", "04:05:06.789"},
		{"time_in", {{"cstring", "04:05:06.789"}, {"oid", "0"}, {"int4", "2"}}, "time", "04:05:06.79"},
		{"time_in", {{"cstring", "4:05 PM"}, {"oid", "0"}, {"int4", "-1"}}, "time", "16:05:00"},
		{"time_in", {{"cstring", "24:00:00"}, {"oid", "0"}, {"int4", "-1"}}, "time", "24:00:00"},
		{"time_in", {{"cstring", "04:05:06+02"}, {"oid", "0"}, {"int4", "-1"}}, "time", "04:05:06"},
		{"time_in", {{"cstring", "allballs"}, {"oid", "0"}, {"int4", "-1"}}, "time", "00:00:00"},
		{"time_in", {{"cstring", "24:00:01"}, {"oid", "0"}, {"int4", "-1"}}, "time",
		 "ERROR 22008: date/time field value out of range: \"24:00:01\""},
		{"time_in", {{"cstring", "noon"}, {"oid", "0"}, {"int4", "-1"}}, "time", "ERROR 22007: invalid input syntax for type time: \"noon\""},
		{"timetz_in", {{"cstring", "04:05:06.5-08"}, {"oid", "0"}, {"int4", "-1"}}, "timetz", "04:05:06.5-08"},
		{"timetz_in", {{"cstring", "04:05:06 Etc/GMT+5"}, {"oid", "0"}, {"int4", "-1"}}, "timetz", "04:05:06-05"},
		{"timetz_in", {{"cstring", "04:05:06 America/New_York"}, {"oid", "0"}, {"int4", "-1"}}, "timetz",
		 "ERROR 22007: invalid input syntax for type time with time zone: \"04:05:06 America/New_York\""},
		{"time_scale", {{"time", "12:34:56.789"}, {"int4", "1"}}, "time", "12:34:56.8"},
		{"time_scale", {{"time", "12:34:56.789"}, {"int4", "6"}}, "time", "12:34:56.789"},
		{"time_scale", {{"time", "12:34:56.789"}, {"int4", "-1"}}, "time", "12:34:56.789"},
		{"time_scale", {{"time", "23:59:59.5"}, {"int4", "0"}}, "time", "24:00:00"},
		{"time_scale", {{"time", "23:59:59.49"}, {"int4", "0"}}, "time", "23:59:59"},
		{"timetz_scale", {{"timetz", "23:59:59.95+05:30"}, {"int4", "1"}}, "timetz", "24:00:00+05:30"},
		{"timetypmodout", {{"int4", "3"}}, "cstring", "(3) without time zone"},
		{"timetypmodout", {{"int4", "-1"}}, "cstring", " without time zone"},
		{"timetztypmodout", {{"int4", "0"}}, "cstring", "(0) with time zone"},
	});

	/* the typmod of the text input rounds too */
	EXPECT_EQ(type_output("time", type_input("time", "23:59:59.5", 0)), "24:00:00");
	// At one digit, .44 rounds down to .4, and the zone is left alone.
	EXPECT_EQ(type_output("timetz", type_input("timetz", "10:00:00.44+02", 1)), "10:00:00.4+02");

	// Hands the modifier items to the routine the way the parser does, as an array of C strings.
	// The local array d has four slots, so a call may pass at most four items.
	auto		typmodin = [](const char *fn, std::initializer_list<const char *> items) {
		Datum		d[4];
		int			n = 0;

		for (const char *i : items)
			d[n++] = CStringGetDatum(i);
		return DatumGetInt32(call_builtin(fn, PointerGetDatum(construct_array(d, n, 2275, -2, false, 'c'))));
	};

	EXPECT_EQ(typmodin("timetypmodin", {"3"}), 3);
	{
		// Collects the warnings raised within this block. A precision above 6 is not an error: the
		// routine warns and returns 6.
		ReportRecorder reports;

		EXPECT_EQ(typmodin("timetypmodin", {"7"}), 6);
		EXPECT_EQ(typmodin("timetztypmodin", {"9"}), 6);
		EXPECT_EQ(reports.messages_at(WARNING),
				  (std::vector<std::string>{"TIME(7) precision reduced to maximum allowed, 6",
											"TIME(9) WITH TIME ZONE precision reduced to maximum allowed, 6"}));
		// Fatal, because the next line indexes the first report.
		ASSERT_EQ(reports.reports.size(), 2u);
		EXPECT_EQ(reports.reports[0].sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	}

	// A negative precision is an error, unlike one that is too large.
	CaughtError e = catch_error([&] { typmodin("timetztypmodin", {"-1"}); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	EXPECT_EQ(e.message, "TIME(-1) WITH TIME ZONE precision must not be negative");
	// The routine takes exactly one item, so a second one is refused whatever its value.
	e = catch_error([&] { typmodin("timetypmodin", {"1", "2"}); });
	EXPECT_EQ(e.message, "invalid type modifier");
}

TEST_F(DateTimeTypeTest, TimeBinaryForms)
{
	// A time is its count of microseconds since midnight, in eight bytes.
	EXPECT_EQ(sent("time", "00:00:01.5"), big_endian(1500000, 8));
	// The zone follows the time as four bytes holding seconds west of UTC, so +02 is stored as
	// -7200. The sign is the reverse of the printed one.
	EXPECT_EQ(sent("timetz", "00:00:01+02"), big_endian(1000000, 8) + big_endian(-7200, 4));

	// Both 0 and 86400000000 (24:00:00) are valid, and one microsecond outside either end is
	// refused. The modifier rounds on this path too: 1.5 seconds at precision 0 becomes 2. The
	// zone must stay below 16 hours either way, so 57599 seconds passes and 57600 does not.
	struct
	{
		const char *type;
		std::string bytes;
		int32		typmod;
		const char *expected;
	} cases[] = {
		{"time", big_endian(86400000000, 8), -1, "24:00:00"},
		{"time", big_endian(0, 8), -1, "00:00:00"},
		{"time", big_endian(1500000, 8), 0, "00:00:02"},
		{"time", big_endian(86400000001, 8), -1, "ERROR 22008: time out of range"},
		{"time", big_endian(-1, 8), -1, "ERROR 22008: time out of range"},
		{"timetz", big_endian(3600000000, 8) + big_endian(-57599, 4), -1, "01:00:00+15:59:59"},
		{"timetz", big_endian(3600000000, 8) + big_endian(57599, 4), -1, "01:00:00-15:59:59"},
		{"timetz", big_endian(3600000000, 8) + big_endian(57600, 4), -1,
		 "ERROR 22009: time zone displacement out of range"},
		{"timetz", big_endian(-1, 8) + big_endian(0, 4), -1, "ERROR 22008: time out of range"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(receive(c.type, c.bytes, c.typmod), c.expected) << c.type << " " << c.expected;
}

/*
 * Times with zones order by instant, then by zone value; equal values
 * hash alike and different zones of one instant are different values.
 */
TEST_F(DateTimeTypeTest, TimeOrderingAndHashing)
{
	// Instants are compared without wrapping into one day: 23:00-02 counts as 25:00 UTC and is
	// greater than 00:00+00. For 11:00+00 and 12:00+01 the instants agree, so the stored zones
	// decide, 0 against -3600, and the first is greater.
	struct
	{
		const char *prefix;
		const char *type;
		const char *a;
		const char *b;
		const char *want;		/* eq ne lt le gt ge */
	} cases[] = {
		{"time_", "time", "11:00", "12:00", "ftttff"},
		{"time_", "time", "24:00", "00:00", "ftfftt"},
		{"time_", "time", "12:00:00.000001", "12:00:00.000001", "tfftft"},
		{"timetz_", "timetz", "11:00+00", "12:00+01", "ftfftt"},
		{"timetz_", "timetz", "12:00+01", "11:00+00", "ftttff"},
		{"timetz_", "timetz", "11:00+00", "11:00+00", "tfftft"},
		{"timetz_", "timetz", "11:00+00", "11:00-01", "ftttff"},
		{"timetz_", "timetz", "23:00-02", "00:00+00", "ftfftt"},
	};
	// The order must match the letters of want, which are picked by the same index.
	const char *ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};

	for (const auto &c : cases)
	{
		for (int i = 0; i < 6; i++)
		{
			std::string fn = std::string(c.prefix) + ops[i];

			EXPECT_EQ(call_text(fn.c_str(), {{c.type, c.a}, {c.type, c.b}}, "bool"), std::string(1, c.want[i]))
				<< fn << " " << c.a << " " << c.b;
		}

		std::string cmp = std::string(c.prefix) + "cmp";
		// Read from the same letters: position 0 is equality and position 2 is less-than, so
		// "ftttff" gives -1 and "ftfftt" gives 1.
		const char *expected = c.want[0] == 't' ? "0" : (c.want[2] == 't' ? "-1" : "1");

		EXPECT_EQ(call_text(cmp.c_str(), {{c.type, c.a}, {c.type, c.b}}, "int4"), expected) << cmp;
	}

	run({
		{"time_larger", {{"time", "11:00"}, {"time", "12:00"}}, "time", "12:00:00"},
		{"time_smaller", {{"time", "11:00"}, {"time", "12:00"}}, "time", "11:00:00"},
		{"timetz_larger", {{"timetz", "11:00+00"}, {"timetz", "12:00+01"}}, "timetz", "11:00:00+00"},
		{"timetz_smaller", {{"timetz", "11:00+00"}, {"timetz", "12:00+01"}}, "timetz", "12:00:00+01"},
	});

	/* the larger and smaller of two times with zones are the arguments themselves */
	Datum		a = type_input("timetz", "11:00+00");
	// An equal value at an address of its own. A timetz Datum is a pointer, so comparing Datums
	// tells which argument was returned: on a tie both functions give back the second.
	Datum		b = type_input("timetz", "11:00+00");

	EXPECT_EQ(call_builtin("timetz_larger", a, b), b);
	EXPECT_EQ(call_builtin("timetz_smaller", a, b), b);

	// Goes through the type's input routine first, so two spellings of one value must produce the
	// same hash.
	auto		hash = [](const char *fn, const char *type, const char *text) {
		return DatumGetUInt32(call_builtin(fn, type_input(type, text)));
	};

	EXPECT_EQ(hash("time_hash", "time", "04:05:06"), hash("time_hash", "time", "04:05:06.000"));
	// The hash of a time is that of its 64-bit count: 04:05:06 is 14706 seconds, or 14706000000
	// microseconds.
	EXPECT_EQ(hash("time_hash", "time", "04:05:06"),
			  DatumGetUInt32(call_builtin("hashint8", Int64GetDatum(14706000000))));
	EXPECT_EQ(hash("timetz_hash", "timetz", "04:05:06+01"), hash("timetz_hash", "timetz", "04:05:06+01:00"));
	// The same instant in two zones: equality says they differ, and their hashes differ as well.
	EXPECT_NE(hash("timetz_hash", "timetz", "11:00+00"), hash("timetz_hash", "timetz", "12:00+01"));
}

/* Arithmetic wraps at midnight, whatever the size of the interval. */
TEST_F(DateTimeTypeTest, TimeArithmeticAndCasts)
{
	// Results are reduced to a day of 24 hours, so 24:00:00 plus nothing becomes 00:00:00, and the
	// days and months of an interval have no effect: 23:00 plus 2 hours 3 days 1 month is 01:00.
	// The difference of two times is an interval and is not wrapped, which allows -01:30:00 and
	// 24:00:00. An infinite timestamp has no time of day, so those casts return null.
	run({
		{"time_pl_interval", {{"time", "24:00:00"}, {"interval", "0 seconds"}}, "time", "00:00:00"},
		{"time_pl_interval", {{"time", "23:00"}, {"interval", "2 hours 3 days 1 mon"}}, "time", "01:00:00"},
		{"time_mi_interval", {{"time", "01:00"}, {"interval", "2 hours"}}, "time", "23:00:00"},
		{"timetz_pl_interval", {{"timetz", "23:30+05:30"}, {"interval", "1 hour"}}, "timetz", "00:30:00+05:30"},
		{"timetz_mi_interval", {{"timetz", "00:30-02"}, {"interval", "1 hour"}}, "timetz", "23:30:00-02"},
		{"time_mi_time", {{"time", "01:00"}, {"time", "02:30"}}, "interval", "-01:30:00"},
		{"time_mi_time", {{"time", "24:00"}, {"time", "00:00"}}, "interval", "24:00:00"},
		{"time_interval", {{"time", "04:05:06"}}, "interval", "04:05:06"},
		{"interval_time", {{"interval", "-25 hours"}}, "time", "23:00:00"},
		{"interval_time", {{"interval", "-24 hours"}}, "time", "00:00:00"},
		{"interval_time", {{"interval", "49:00:01"}}, "time", "01:00:01"},
		{"interval_time", {{"interval", "3 days 04:00"}}, "time", "04:00:00"},
		{"timetz_time", {{"timetz", "04:05:06+03"}}, "time", "04:05:06"},
		{"timestamp_time", {{"timestamp", "2001-02-03 04:05:06.7"}}, "time", "04:05:06.7"},
		{"timestamp_time", {{"timestamp", "infinity"}}, "time", "NULL"},
		{"timestamptz_time", {{"timestamptz", "-infinity"}}, "time", "NULL"},
		{"timestamptz_timetz", {{"timestamptz", "infinity"}}, "timetz", "NULL"},
	});

	/* intervals at the ends of the microsecond count */
	auto		with_span = [](const char *fn, const char *time, int64 micros) {
		Interval	span = {micros, 0, 0};

		return type_output("time", call_builtin(fn, type_input("time", time), PointerGetDatum(&span)));
	};

	// INT64_MAX microseconds is a whole number of days plus 04:00:54.775807, so 23:00 moves on to
	// 03:00:54.775807. Adding the full count first would overflow 64 bits; the span has to be
	// reduced by whole days before the sum.
	EXPECT_EQ(with_span("time_pl_interval", "23:00", INT64_MAX), "03:00:54.775807");
	EXPECT_EQ(with_span("time_mi_interval", "23:00", INT64_MAX), "18:59:05.224193");
	EXPECT_EQ(with_span("time_pl_interval", "01:00", INT64_MIN), "20:59:05.224192");
	// INT64_MIN has no positive counterpart in 64 bits, so subtraction cannot simply negate the
	// span. Its remainder, -04:00:54.775808, taken from 01:00 gives 05:00:54.775808.
	EXPECT_EQ(with_span("time_mi_interval", "01:00", INT64_MIN), "05:00:54.775808");

	Interval	lowest = {INT64_MIN, 0, 0};

	// The remainder is negative, so a day is added: 24:00 less 04:00:54.775808 is 19:59:05.224192.
	EXPECT_EQ(type_output("time", call_builtin("interval_time", PointerGetDatum(&lowest))),
			  "19:59:05.224192");

	SetConfigOption("TimeZone", "America/Los_Angeles", VQC_USERSET, VQC_S_SESSION);
	// The offset comes from the timestamp's own instant, not from today: the same UTC noon is
	// 05:00 in July and 04:00 in January.
	run({
		{"timestamptz_time", {{"timestamptz", "2001-07-03 12:00+00"}}, "time", "05:00:00"},
		{"timestamptz_timetz", {{"timestamptz", "2001-07-03 12:00+00"}}, "timetz", "05:00:00-07"},
		{"timestamptz_timetz", {{"timestamptz", "2001-01-03 12:00+00"}}, "timetz", "04:00:00-08"},
	});

	/* the displacement of the session zone today; this zone has kept one since 1951 */
	SetConfigOption("TimeZone", "Asia/Tokyo", VQC_USERSET, VQC_S_SESSION);
	EXPECT_EQ(call_text("time_timetz", {{"time", "12:00"}}, "timetz"), "12:00:00+09");
	/* text without a zone takes the session zone's */
	EXPECT_EQ(type_output("timetz", type_input("timetz", "12:00")), "12:00:00+09");
}

TEST_F(DateTimeTypeTest, TimeOverlaps)
{
	// Each period is given by two points, and a null pointer stands for SQL null. Periods that
	// just touch do not overlap, as 01:00-02:00 and 02:00-03:00 show, yet two identical empty
	// periods do. With one point missing, the known one can still settle the answer: 01:00 lies
	// inside 00:00-02:00, so the result is true. For 03:00 with an unknown partner against
	// 01:00-02:00 the result is null, since the missing point may lie earlier.
	struct
	{
		const char *s1, *e1, *s2, *e2;
		const char *expected;
	} cases[] = {
		{nullptr, nullptr, "00:00", "02:00", "NULL"},
		{"00:00", "02:00", nullptr, nullptr, "NULL"},
		{"01:00", nullptr, "00:00", "02:00", "t"},
		{"01:00", "02:00", "02:00", "03:00", "f"},
		{"01:00", "02:30", "02:00", "03:00", "t"},
		{"02:00", "01:00", "01:30", "01:45", "t"},	/* ends swapped */
		{"01:00", "01:00", "01:00", "01:00", "t"},
		{"01:00", nullptr, "01:00", "02:00", "NULL"},
		{"03:00", "04:00", "01:00", nullptr, "NULL"},
		{"03:00", nullptr, "01:00", "02:00", "NULL"},
		{"03:00", "04:00", "01:00", "02:00", "f"},
		{nullptr, "01:30", "01:00", "02:00", "t"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(call_text("overlaps_time", {{"time", c.s1}, {"time", c.e1}, {"time", c.s2}, {"time", c.e2}},
					   "bool"), c.expected)
			<< (c.s1 ? c.s1 : "null") << " " << (c.e1 ? c.e1 : "null") << " " << c.s2;

	// Points are compared as instants: 02:30+01 is 01:30 UTC and falls inside the first period,
	// while 03:30+01 is 02:30 UTC and falls after it.
	run({
		/* the same instants in other zones */
		{"overlaps_timetz", {{"timetz", "01:00+00"}, {"timetz", "02:00+00"}, {"timetz", "02:30+01"},
							 {"timetz", "03:30+01"}}, "bool", "t"},
		{"overlaps_timetz", {{"timetz", "01:00+00"}, {"timetz", "02:00+00"}, {"timetz", "03:30+01"},
							 {"timetz", "04:00+01"}}, "bool", "f"},
		/* one instant: the smaller zone value orders first, so the periods share it */
		{"overlaps_timetz", {{"timetz", "01:00+00"}, {"timetz", "02:00+00"}, {"timetz", "03:00+01"},
							 {"timetz", "04:00+01"}}, "bool", "t"},
		{"overlaps_timetz", {{"timetz", nullptr}, {"timetz", nullptr}, {"timetz", "03:00+01"},
							 {"timetz", "04:00+01"}}, "bool", "NULL"},
	});
}

TEST_F(DateTimeTypeTest, TimeFieldExtraction)
{
	// Unit names ignore case, and errors quote them in lower case. Seconds keep their fraction, so
	// milliseconds and microseconds are the same 56.789 scaled up. Units that need a date are
	// refused, and plain time also refuses zone units. For timetz the zone parts share the printed
	// sign: -03:30 gives hour -3, minute -30 and -12600 seconds in total. The epoch is taken in
	// UTC, so 01:00+01 gives 0, while the hour stays local.
	run({
		{"time_part", {{"text", "hour"}, {"time", "12:34:56.789"}}, "float8", "12"},
		{"time_part", {{"text", "MINUTES"}, {"time", "12:34:56.789"}}, "float8", "34"},
		{"time_part", {{"text", "second"}, {"time", "12:34:56.789"}}, "float8", "56.789"},
		{"time_part", {{"text", "milliseconds"}, {"time", "12:34:56.789"}}, "float8", "56789"},
		{"time_part", {{"text", "usec"}, {"time", "12:34:56.789"}}, "float8", "56789000"},
		{"time_part", {{"text", "epoch"}, {"time", "01:00:00.5"}}, "float8", "3600.5"},
		{"time_part", {{"text", "day"}, {"time", "01:00"}}, "float8",
		 "ERROR 22023: \"time\" units \"day\" not recognized"},
		{"time_part", {{"text", "timezone"}, {"time", "01:00"}}, "float8",
		 "ERROR 22023: \"time\" units \"timezone\" not recognized"},
		{"time_part", {{"text", "Fortnight"}, {"time", "01:00"}}, "float8",
		 "ERROR 22023: \"time\" units \"fortnight\" not recognized"},
		{"timetz_part", {{"text", "timezone_minute"}, {"timetz", "10:00+05:30"}}, "float8", "30"},
		{"timetz_part", {{"text", "timezone_hour"}, {"timetz", "10:00+05:30"}}, "float8", "5"},
		{"timetz_part", {{"text", "timezone_minute"}, {"timetz", "10:00-03:30"}}, "float8", "-30"},
		{"timetz_part", {{"text", "timezone_hour"}, {"timetz", "10:00-03:30"}}, "float8", "-3"},
		{"timetz_part", {{"text", "timezone"}, {"timetz", "10:00-03:30"}}, "float8", "-12600"},
		{"timetz_part", {{"text", "epoch"}, {"timetz", "01:00+01"}}, "float8", "0"},
		{"timetz_part", {{"text", "hour"}, {"timetz", "01:00+01"}}, "float8", "1"},
		{"timetz_part", {{"text", "year"}, {"timetz", "01:00+01"}}, "float8",
		 "ERROR 22023: \"time with time zone\" units \"year\" not recognized"},
		{"timetz_part", {{"text", "now"}, {"timetz", "01:00+01"}}, "float8",
		 "ERROR 22023: \"time with time zone\" units \"now\" not recognized"},
	});
}

TEST_F(DateTimeTypeTest, TimeWithZoneAtTimeZone)
{
	// The time moves to UTC, then to the new zone, and wraps within the day: 10:00+02 is 08:00
	// UTC, or 05:00 at -03, while 02:00 UTC at -10 becomes 16:00. The displacement limit is the
	// one the binary form uses, so 15:59:59 passes and 16:00 does not. The row with -600000 hours
	// amounts to 2160000000 seconds, more than a 32-bit zone can hold, so the range check must
	// come before any narrowing. Zone abbreviations are matched without regard to case.
	run({
		{"timetz_izone", {{"interval", "-03:00"}, {"timetz", "10:00+02"}}, "timetz", "05:00:00-03"},
		{"timetz_izone", {{"interval", "05:30"}, {"timetz", "22:00+00"}}, "timetz", "03:30:00+05:30"},
		{"timetz_izone", {{"interval", "-10:00"}, {"timetz", "02:00+00"}}, "timetz", "16:00:00-10"},
		{"timetz_izone", {{"interval", "1 day"}, {"timetz", "10:00+02"}}, "timetz",
		 "ERROR 22023: interval time zone \"1 day\" must not include months or days"},
		{"timetz_izone", {{"interval", "1 mon -02:00"}, {"timetz", "10:00+02"}}, "timetz",
		 "ERROR 22023: interval time zone \"1 mon -02:00:00\" must not include months or days"},
		/* a displacement the type cannot hold */
		{"timetz_izone", {{"interval", "16:00"}, {"timetz", "10:00+02"}}, "timetz",
		 "ERROR 22009: time zone displacement out of range"},
		{"timetz_izone", {{"interval", "-600000:00:00"}, {"timetz", "10:00+02"}}, "timetz",
		 "ERROR 22009: time zone displacement out of range"},
		{"timetz_izone", {{"interval", "15:59:59"}, {"timetz", "10:00+02"}}, "timetz",
		 "23:59:59+15:59:59"},
		{"timetz_zone", {{"text", "EST"}, {"timetz", "10:00+02"}}, "timetz", "03:00:00-05"},
		{"timetz_zone", {{"text", "jst"}, {"timetz", "20:00+00"}}, "timetz", "05:00:00+09"},
		{"timetz_zone", {{"text", "Asia/Tokyo"}, {"timetz", "20:00+00"}}, "timetz", "05:00:00+09"},
		/* a dynamic abbreviation: Moscow keeps +03 today */
		{"timetz_zone", {{"text", "MSK"}, {"timetz", "12:00+00"}}, "timetz", "15:00:00+03"},
		{"timetz_zone", {{"text", "Mars/Olympus"}, {"timetz", "12:00+00"}}, "timetz",
		 "ERROR 22023: time zone \"Mars/Olympus\" not recognized"},
	});
}

/* The type cache finds the equality, comparison and hash of each type. */
TEST_F(DateTimeTypeTest, TypeCacheSupport)
{
	// For timetz the greater value has the same clock reading but zone +00, which is one hour
	// later as an instant than +01.
	struct
	{
		const char *type;
		const char *a;
		const char *a_again;	/* equal to a */
		const char *b;			/* greater than a */
	} cases[] = {
		{"date", "2001-02-03", "Feb 3 2001", "2001-02-04"},
		{"time", "04:05:06", "04:05:06.000", "04:05:06.5"},
		{"timetz", "04:05:06+01", "04:05:06+01:00", "04:05:06+00"},
	};
	// Asks the cache for call-ready function records, not just the function OIDs, so the entries
	// can be passed straight to FunctionCall1 and FunctionCall2.
	const int	flags = TYPECACHE_EQ_OPR_FINFO | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO;

	for (const auto &c : cases)
	{
		TypeCacheRecord *t = lookup_type_cache(type_named(c.type), flags);
		Datum		a = type_input(c.type, c.a);
		Datum		a2 = type_input(c.type, c.a_again);
		Datum		b = type_input(c.type, c.b);

		// These three checks are fatal because the calls below go through the records; an unset
		// OID means the type has no such support function registered.
		ASSERT_NE(t->eq_opr_finfo.fn_oid, InvalidOid) << c.type;
		ASSERT_NE(t->cmp_proc_finfo.fn_oid, InvalidOid) << c.type;
		ASSERT_NE(t->hash_proc_finfo.fn_oid, InvalidOid) << c.type;
		EXPECT_TRUE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, a2))) << c.type;
		EXPECT_FALSE(DatumGetBool(FunctionCall2(&t->eq_opr_finfo, a, b))) << c.type;
		// Checked for exactly -1 and, with the arguments exchanged, exactly 1, which also shows
		// that the comparison is antisymmetric.
		EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, a, b)), -1) << c.type;
		EXPECT_EQ(DatumGetInt32(FunctionCall2(&t->cmp_proc_finfo, b, a)), 1) << c.type;
		// Hash joins and hash grouping rely on this: values that the equality operator accepts
		// must have the same hash, even when their input texts differ.
		EXPECT_EQ(DatumGetUInt32(FunctionCall1(&t->hash_proc_finfo, a)),
				  DatumGetUInt32(FunctionCall1(&t->hash_proc_finfo, a2))) << c.type;
	}
}

}							/* namespace */
