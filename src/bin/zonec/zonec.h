/*
 * zonec.h
 *	  The time-zone compiler: the records that reading the sources builds
 *	  (rules, zone lines, links, leap seconds), the program's settings and
 *	  diagnostics, and the three stages: reading (zonec_read.cpp), working out
 *	  a zone's transitions and rule string (zonec_compile.cpp) and writing the
 *	  compiled files and links (zonec_write.cpp).
 *
 * The program keeps its state in process-wide tables, as a single-threaded
 * console program may.  A fatal condition throws ZonecExit, which
 * zonec_main turns into the exit status; so a test or a fuzz target can run
 * the stages in one process again and again.
 */
#ifndef VQ_ZONEC_H
#define VQ_ZONEC_H

#include "c.h"

#include <cstdio>
#include <string>
#include <vector>

/* Seconds since 1970-01-01 00:00:00 UT. */
typedef int64 ZoneSeconds;

constexpr ZoneSeconds kLowestTime = INT64_MIN;
constexpr ZoneSeconds kHighestTime = INT64_MAX;

constexpr int kMaxLeaps = 50;
constexpr int kMaxTransitions = 1200;
constexpr int kMaxTypes = 256;
constexpr int kMaxAbbrevChars = 50;
constexpr int kLineBufferSize = 512;

/* The abbreviation of a zone whose local time is not set. */
constexpr const char *kUnsetZoneAbbrev = "Local time zone must be set--see zonec manual page";

/* Day codes of a rule's ON field. */
constexpr int kDayOfMonth = 0;		/* a fixed day */
constexpr int kDayOnOrAfter = 1;	/* the first given weekday on or after the day */
constexpr int kDayOnOrBefore = 2;	/* the last given weekday on or before the day */

/* A Rule line, or the UNTIL part of a zone line. */
struct ZoneRule
{
	std::string file;
	int32		line = 0;
	std::string name;
	int32		from_year = 0;
	int32		to_year = 0;
	std::string year_type;		/* empty: every year */
	int32		from_was_number = 0;
	int32		to_was_number = 0;
	int32		month = 0;		/* 0 = January */
	int32		day_code = kDayOfMonth;
	int32		day_of_month = 1;
	int32		weekday = 0;	/* 0 = Sunday */
	int32		time_of_day = 0;
	int32		time_is_std = 0;
	int32		time_is_ut = 0;
	int32		saved = 0;
	std::string letters;
	/* Working fields of the compilation of one year. */
	int32		to_apply = 0;
	ZoneSeconds moment = 0;
};

/* A Zone line or one of its continuation lines. */
struct ZoneLine
{
	std::string file;
	int32		line = 0;
	std::string name;			/* empty on a continuation line */
	int32		ut_offset = 0;
	std::string rules_field;
	std::string format;
	int32		fixed_saved = 0;
	int			first_rule = -1;	/* index into the sorted rule table */
	int			rule_count = 0;
	bool		has_until = false;
	ZoneRule	until_rule;
	ZoneSeconds until_time = kHighestTime;
};

struct ZoneLink
{
	std::string file;
	int32		line = 0;
	std::string target;			/* FROM */
	std::string name;			/* TO */
};

struct LeapEntry
{
	ZoneSeconds time;
	int32		correction;
	bool		rolling;
};

/* The end of the program: the status it exits with. */
struct ZonecExit
{
	int			status;
};

/* Everything the program keeps for a run. */
struct ZonecState
{
	std::string program = "zonec";
	std::string directory;
	std::string leap_file;
	std::string year_type_command;
	std::string localtime_zone;
	std::string posixrules_zone;
	bool		verbose = false;
	bool		list_abbrevs = false;
	ZoneSeconds list_cutoff = 0;
	int			errors = 0;
	FILE	   *messages = stderr;	/* where errors and warnings go */

	/* Current position of the messages. */
	std::string file;
	int32		line = 0;
	std::string rule_file;		/* empty: no rule being applied */
	int32		rule_line = 0;

	std::vector<ZoneRule> rules;
	std::vector<ZoneLine> zones;
	std::vector<ZoneLink> links;
	std::vector<LeapEntry> leaps;
	bool		leaps_seen = false;
	int32		lowest_leap_year = 0;
	int32		highest_leap_year = 0;
};

extern ZonecState zonec;

/* Diagnostics at the current position. */
extern void zonec_error(const char *message);
extern void zonec_warning(const char *message);
[[noreturn]] extern void zonec_fatal(const char *message);
/* A message that begins with the program name, without the position frame. */
[[noreturn]] extern void zonec_fatal_plain(const char *fmt, ...) vq_attribute_printf(1, 2);
[[noreturn]] extern void zonec_exit(int status);

/* Saturating and checked arithmetic; overflow is the fatal "time overflow". */
extern ZoneSeconds add_offset(ZoneSeconds t, int64 offset);
extern int32 add_offsets(int32 a, int32 b);

/* Reading (zonec_read.cpp). */
extern void read_source_file(const char *name, bool leap_file);
/* The same for an open stream, named shown in messages, closed at its end when asked. */
extern void read_source_stream(FILE *fp, const char *shown, bool leap_file, bool close_at_end);
extern int	split_fields(char *line, char **fields, int max_fields);
extern int	lookup_word(const char *word, const char *const *table, int count);
extern int32 read_hms(const char *field, const char *error, bool signable);
extern bool parse_rule_dates(ZoneRule *rule, const char *from, const char *to, const char *type,
							 const char *in, const char *on, const char *at);
extern void adjust_leaps(void);
extern void bind_rules(void);
extern bool is_leap_year(int64 year);
/* Days from 1970-01-01 to January 1 of the year; beyond 32 bits the fatal "time overflow". */
extern int32 days_to_year(int64 year);
extern int	month_length(bool leap, int month);

/* Compiling one zone (zonec_compile.cpp). */
extern void compile_zone(int first_line, int line_count);
extern ZoneSeconds rule_moment_in_year(const ZoneRule *rule, int32 year);

/* Writing (zonec_write.cpp). */
struct ZoneType
{
	int32		ut_offset;
	uint8		is_dst;
	uint8		abbrev_index;
	uint8		is_std;
	uint8		is_ut;
};

struct ZoneTransition
{
	ZoneSeconds moment;
	uint8		type;
};

/* The tables compile_zone fills for one zone. */
struct ZoneTables
{
	std::vector<ZoneTransition> transitions;
	std::vector<ZoneType> types;
	std::string chars;			/* NUL-terminated abbreviations, packed */
};

extern ZoneTables zone_tables;

extern void write_zone_file(const std::string &name, const std::string &rule_string);
extern void make_zone_link(const std::string &target, const std::string &link_name);

/* The program: command line and order of work; returns the exit status. */
extern int	zonec_main(int argc, char **argv);

#endif							/* VQ_ZONEC_H */
