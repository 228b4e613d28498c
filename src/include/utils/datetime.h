/*
 * datetime.h
 *	  Date/time support shared by every date, time, timestamp and interval
 *	  routine: the keyword tables and their lookup, the token and field codes
 *	  that the tokenizer, decoders and SQL functions exchange, the Julian-day
 *	  calendar and ISO weeks, and the time-zone abbreviation table that the
 *	  timezone_abbreviations setting loads (timezone/tzparser.cpp) and
 *	  installs.
 *
 * Broken-down times here are the zone engine's BrokenDownTime (vqtime.h)
 * with month 1-12 and the astronomical year (1 = 1 AD, 0 = 1 BC); the
 * engine's own results are shifted when copied.  Zone displacements are
 * seconds west of Greenwich; abbreviation tables and utc_offset are east.
 */
#ifndef VQ_UTILS_DATETIME_H
#define VQ_UTILS_DATETIME_H

#include "c.h"

struct TimeZoneAbbrevEntry;
struct BrokenDownTime;
struct vq_tz;

/* Longest keyword or abbreviation, terminator excluded. */
constexpr int TOKMAXLEN = 10;

/* Most fields of one date/time text, also the size of each lookup cache. */
constexpr int MAXDATEFIELDS = 25;

/* Output buffers of the encoders: the longest text they write, plus one. */
constexpr int MAXDATELEN = 128;

/*
 * What a word is.  The same number is its bit in a FieldMask, with which
 * the decoders record which fields are filled.
 */
enum DateTokenKind : uint8
{
	TK_RESERVED = 0,			/* value is a DateFieldCode special value */
	TK_MONTH = 1,
	TK_YEAR = 2,
	TK_DAY = 3,
	TK_JULIAN = 4,
	TK_ZONE = 5,				/* fixed-offset abbreviation, seconds east */
	TK_DST_ZONE = 6,
	TK_DYNAMIC_ZONE = 7,
	TK_IGNORE = 8,
	TK_AM_PM = 9,
	TK_HOUR = 10,
	TK_MINUTE = 11,
	TK_SECOND = 12,
	TK_MILLISECOND = 13,
	TK_MICROSECOND = 14,
	TK_DAY_OF_YEAR = 15,
	TK_DAY_OF_WEEK = 16,
	TK_UNITS = 17,				/* value is a DateFieldCode unit */
	TK_AD_BC = 18,
	TK_AGO = 19,
	TK_ISO_TIME = 23,
	TK_WEEK = 24,
	TK_DECADE = 25,
	TK_CENTURY = 26,
	TK_MILLENNIUM = 27,
	TK_DST_MODIFIER = 28,
	TK_NOT_FOUND = 31
};

typedef uint32 FieldMask;

constexpr FieldMask
DTK_M(int kind)
{
	return FieldMask(1) << kind;
}

constexpr FieldMask DATE_FIELDS = DTK_M(TK_YEAR) | DTK_M(TK_MONTH) | DTK_M(TK_DAY);
constexpr FieldMask ALL_SECOND_FIELDS =
	DTK_M(TK_SECOND) | DTK_M(TK_MILLISECOND) | DTK_M(TK_MICROSECOND);
constexpr FieldMask TIME_FIELDS = DTK_M(TK_HOUR) | DTK_M(TK_MINUTE) | ALL_SECOND_FIELDS;
constexpr FieldMask FULL_RANGE = 0x7FFF;

static_assert(DATE_FIELDS == 0x000E && TIME_FIELDS == 0x7C00 && ALL_SECOND_FIELDS == 0x7000);

/* Values of TK_AM_PM and TK_AD_BC rows. */
constexpr int MERIDIAN_AM = 0;
constexpr int MERIDIAN_PM = 1;
constexpr int MERIDIAN_24H = 2;
constexpr int ERA_AD = 0;
constexpr int ERA_BC = 1;

/*
 * One numbering shared by the tokenizer's field classes, the decoders'
 * result types, the special values and the units of the SQL functions.
 */
enum DateFieldCode : int
{
	DF_NUMBER = 0,
	DF_STRING = 1,
	DF_DATE = 2,
	DF_TIME = 3,
	DF_ZONE = 4,
	DF_SPECIAL = 6,
	DF_INVALID = 7,
	DF_CURRENT = 8,
	DF_EARLY = 9,
	DF_LATE = 10,
	DF_EPOCH = 11,
	DF_NOW = 12,
	DF_YESTERDAY = 13,
	DF_TODAY = 14,
	DF_TOMORROW = 15,
	DF_ZULU = 16,
	DF_DELTA = 17,
	DF_SECOND = 18,
	DF_MINUTE,
	DF_HOUR,
	DF_DAY,
	DF_WEEK,
	DF_MONTH,
	DF_QUARTER,
	DF_YEAR,
	DF_DECADE,
	DF_CENTURY,
	DF_MILLENNIUM,
	DF_MILLISECOND,
	DF_MICROSECOND = 30,
	DF_JULIAN = 31,
	DF_DOW = 32,
	DF_DOY = 33,
	DF_ZONE_HOUR = 34,
	DF_ZONE_MINUTE = 35,
	DF_ISO_YEAR = 36,
	DF_ISO_DOW = 37
};

/* One row of a keyword table; tables are sorted by token in byte order. */
struct DateToken
{
	char		token[TOKMAXLEN + 1];
	DateTokenKind kind;
	int32		value;
};

/* Month abbreviations "Jan" .. "Dec" and day names "Sunday" .. "Saturday". */
extern const char *const months[];
extern const char *const days[];

/* Days per month, indexed by leap (0 or 1) and month - 1. */
extern const int day_tab[2][13];

constexpr bool
isleap(int year)
{
	return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

/* Julian day of 2000-01-01 and of 1970-01-01. */
constexpr int VQ_EPOCH_JDATE = 2451545;
constexpr int UNIX_EPOCH_JDATE = 2440588;

/* Proleptic Gregorian calendar through Julian day numbers. */
extern int	date2j(int year, int month, int day);
extern void j2date(int jd, int *year, int *month, int *day);
extern int	j2day(int jd);

/* ISO 8601 weeks; weekdays of isoweekdate2date count 1 = Sunday .. 7. */
extern int	isoweek2j(int year, int week);
extern void isoweek2date(int woy, int *year, int *mon, int *mday);
extern void isoweekdate2date(int isoweek, int wday, int *year, int *mon, int *mday);
extern int	date2isoweek(int year, int mon, int mday);
extern int	date2isoyear(int year, int mon, int mday);
extern int	date2isoyearday(int year, int mon, int mday);

/*
 * Look a lower-cased word up in the date table or the interval unit table,
 * through the cache slot of its field position: the row's kind and value,
 * or TK_NOT_FOUND and 0.
 */
extern int	DecodeSpecial(int field, const char *lowtoken, int *val);
extern int	DecodeUnits(int field, const char *lowtoken, int *val);

/* Binary search of a sorted table, comparing at most TOKMAXLEN characters. */
extern const DateToken *token_search(const char *word, const DateToken *base, int nel);

/* Results of the tokenizer and decoders. */
enum DateParseResult : int
{
	PARSE_TIME_ONLY = 1,
	PARSE_OK = 0,
	PARSE_BAD_FORMAT = -1,
	PARSE_FIELD_OVERFLOW = -2,
	PARSE_MONTH_DAY_OVERFLOW = -3,
	PARSE_INTERVAL_OVERFLOW = -4,
	PARSE_ZONE_OVERFLOW = -5
};

/* How ambiguous numeric dates are read; set by the DateStyle setting. */
constexpr int ORDER_YMD = 0;
constexpr int ORDER_DMY = 1;
constexpr int ORDER_MDY = 2;
extern int	DateOrder;

/* Output style codes of DateStyle. */
constexpr int USE_VORTAQ_DATES = 0;
constexpr int USE_ISO_DATES = 1;
constexpr int USE_SQL_DATES = 2;
constexpr int USE_GERMAN_DATES = 3;
constexpr int USE_XSD_DATES = 4;
extern int	DateStyle;

/*
 * Split text into at most maxfields lower-cased fields in workbuf, each
 * with its class (DF_NUMBER, DF_STRING, DF_DATE, DF_TIME, DF_ZONE,
 * DF_SPECIAL).
 */
extern int	ParseDateTime(const char *timestr, char *workbuf, size_t buflen, char **field,
						  int *ftype, int maxfields, int *numfields);

/* Decoders of single fields; each returns a DateParseResult or a field class. */
extern int	decode_clock_time(char *str, FieldMask range, FieldMask *tmask, BrokenDownTime *tm,
							  int32 *fsec);
extern int	decode_numeric_zone(char *str, int *tzp);
extern int	decode_run_together_digits(int len, char *str, FieldMask fmask, FieldMask *tmask,
									   BrokenDownTime *tm, int32 *fsec, bool *is2digits);
extern int	decode_number_field(int flen, char *str, bool haveTextMonth, FieldMask fmask,
								FieldMask *tmask, BrokenDownTime *tm, int32 *fsec,
								bool *is2digits);
extern int	decode_date_field(char *str, FieldMask fmask, FieldMask *tmask, bool *is2digits,
							  BrokenDownTime *tm);
extern int	check_date_fields(FieldMask fmask, bool isjulian, bool is2digits, bool bc,
							  BrokenDownTime *tm);
extern int	parse_fraction(const char *cp, int32 *fsec);

/*
 * Decode the fields of a date with optional time and zone: *dtype DF_DATE,
 * or DF_EARLY, DF_LATE, DF_EPOCH, DF_INVALID for a reserved word;
 * PARSE_TIME_ONLY when only a time was given.  tzp receives the zone
 * displacement (seconds west).
 */
extern int	DecodeDateTime(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm,
						   int32 *fsec, int *tzp, bool need_offset = true);

/*
 * The plain ISO text "YYYY-MM-DD[ HH:MM:SS[.f]][+HH[:MM]]" (year 0001-9999,
 * hour 00-23, second 00-59, one to six fraction digits, a zone only after
 * a time) read without the general parser: true with the fields DecodeDateTime
 * gives for it (tm, fsec, and in *tzp the zone's displacement when *have_zone);
 * false for any other text, left to the general parser.
 */
extern bool DecodePlainISODateTime(const char *str, BrokenDownTime *tm, int32 *fsec, int *tzp,
								   bool *have_zone);

/*
 * Decode the fields of a time of day with optional zone: *dtype DF_TIME.
 * Rewrites entries of ftype to the class each field turned out to be.
 */
extern int	DecodeTimeOnly(char **field, int *ftype, int nf, int *dtype, BrokenDownTime *tm,
						   int32 *fsec, int *tzp);

/* Output styles of IntervalStyle. */
constexpr int INTSTYLE_VORTAQ = 0;
constexpr int INTSTYLE_VORTAQ_VERBOSE = 1;
constexpr int INTSTYLE_SQL_STANDARD = 2;
constexpr int INTSTYLE_ISO_8601 = 3;

/*
 * Encoders into buffers of at least MAXDATELEN + 1 bytes.  tz is the
 * displacement (seconds west); EncodeDateTime prints a zone only when
 * tm->is_dst >= 0, and recomputes tm->week_day in the Vortaq style.
 */
extern void EncodeDateOnly(BrokenDownTime *tm, int style, char *str);
extern void EncodeTimeOnly(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz, int style,
						   char *str);
extern void EncodeDateTime(BrokenDownTime *tm, int32 fsec, bool print_tz, int tz,
						   const char *tzn, int style, char *str);
/* Interval parts in tm (each may be negative) and fsec with the sign of the seconds. */
extern void EncodeInterval(BrokenDownTime *tm, int32 fsec, int style, char *str);
/* The same with an hour count wider than a broken-down time holds. */
extern void EncodeIntervalHours(const BrokenDownTime *tm, int64 hour, int32 fsec, int style,
								char *str);
extern char *append_seconds(char *cp, int sec, int32 fsec, int precision, bool fillzeros);
extern char *append_zone_offset(char *cp, int tz, int style);
extern void trim_fraction_zeros(char *str);

/*
 * Interval parts into tm (year, month, day, hour, minute, second, each
 * signed) and fsec.  range is the interval field range of the type
 * modifier, FULL_RANGE for none.  A part sum out of the 32-bit range is
 * PARSE_FIELD_OVERFLOW.
 */
extern int	DecodeInterval(char **field, int *ftype, int nf, FieldMask range, int *dtype,
						   BrokenDownTime *tm, int32 *fsec);
extern int	DecodeISO8601Interval(char *str, int *dtype, BrokenDownTime *tm, int32 *fsec);
/*
 * The text of an interval into its parts (tm and fsec): the decoder with
 * the field range, then the ISO 8601 form; a failure is the parse error of
 * typname.  Returns the decoded type (DF_DELTA for a span).
 */
extern int	decode_interval_text(const char *str, FieldMask range, BrokenDownTime *tm, int32 *fsec,
								 const char *typname);
extern void reset_interval_fields(BrokenDownTime *tm, int32 *fsec);
/* False when a part sum leaves the 32-bit range. */
extern bool spill_fraction_to_seconds(double frac, BrokenDownTime *tm, int32 *fsec, int scale);
extern bool spill_fraction_to_days(double frac, BrokenDownTime *tm, int32 *fsec, int scale);

/* Raises the error of a failed parse of str as a value of datatype. */
[[noreturn]] extern void DateTimeParseError(int dterr, const char *str, const char *datatype);

/* Start-up check of both keyword tables; logs what is wrong. */
extern bool CheckDateTokenTables(void);
extern bool CheckDateTokenTable(const char *tablename, const DateToken *base, int nel);

enum class AbbrevKind : char
{
	Fixed,						/* a standard-time offset */
	Daylight,					/* a daylight-saving offset */
	Dynamic						/* its meaning comes from a zone's history */
};

struct TimeZoneAbbrevToken
{
	char		token[TOKMAXLEN + 1];	/* lower case */
	AbbrevKind	kind;
	int32		value;			/* offset in seconds east; for Dynamic the
								 * byte offset of the zone name in the table */
};

/*
 * A loaded table of abbreviations, one block allocated outside the memory
 * contexts: the tokens sorted by name, followed by the zone names of the
 * dynamic ones.
 */
struct ZoneAbbrevTable
{
	Size		tblsize;		/* size of the whole table in bytes */
	int			numabbrevs;
	TimeZoneAbbrevToken abbrevs[1];	/* numabbrevs entries */
};

/* The zone name of a dynamic token. */
inline const char *
TimeZoneAbbrevZoneName(const ZoneAbbrevTable *tbl, const TimeZoneAbbrevToken *tok)
{
	return reinterpret_cast<const char *>(tbl) + tok->value;
}

/* Builds the table from the sorted entries of an abbreviation file; null when out of memory. */
extern ZoneAbbrevTable *ConvertTimeZoneAbbrevs(TimeZoneAbbrevEntry *abbrevs, int n);

/*
 * Makes table the active abbreviation table of date/time input and clears
 * the abbreviation lookup cache.
 */
extern void InstallTimeZoneAbbrevs(ZoneAbbrevTable *table);
/* The active abbreviation table; null while none is installed. */
extern ZoneAbbrevTable *zoneabbrevtbl;

/*
 * Look a lower-cased word up in the active abbreviation table: TK_ZONE or
 * TK_DST_ZONE with the offset (seconds east), TK_DYNAMIC_ZONE with offset 0
 * and the zone, or TK_NOT_FOUND.
 */
extern int	DecodeTimezoneAbbrev(int field, const char *lowtoken, int *offset, vq_tz **tz);

/* The zone of a dynamic abbreviation; ERROR when it cannot be loaded. */
extern vq_tz *FetchDynamicTimeZone(const ZoneAbbrevTable *tbl,
								   const TimeZoneAbbrevToken *tp);

/*
 * The displacement (seconds west) of a local time in a zone, with the
 * rules for daylight-saving gaps and overlaps; sets tm->is_dst.
 */
extern int	DetermineTimeZoneOffset(BrokenDownTime *tm, const vq_tz *tzp);
extern int	DetermineTimeZoneAbbrevOffset(BrokenDownTime *tm, const char *abbr, const vq_tz *tzp);
extern int	DetermineTimeZoneAbbrevOffsetTS(int64 ts, const char *abbr, const vq_tz *tzp,
											int *isdst);

/*
 * Loads the abbreviation file of the named set.  Null on failure, after
 * setting the check-hook message of timezone_abbreviations.
 */
extern ZoneAbbrevTable *load_tzoffsets(const char *filename);

#endif /* VQ_UTILS_DATETIME_H */
