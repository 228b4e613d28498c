/*
 * zonec_compile.cpp
 *	  Working out a zone: its transitions and local time types from its zone
 *	  lines and their rules, the abbreviations, and the POSIX-style rule
 *	  string that describes the zone after its last transition.
 */
#include "zonec.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/wait.h>

#include "port/vq_shell.h"
#include "port/vq_snprintf.h"

ZoneTables	zone_tables;

namespace
{

int32		lowest_year;
int32		highest_year;

void
widen_years(int32 year)
{
	if (year < lowest_year)
		lowest_year = year;
	if (year > highest_year)
		highest_year = year;
}

/* The position of the messages: a zone line, and the rule applied when given. */
void
at_zone_line(const ZoneLine &zone, const ZoneRule *rule)
{
	zonec.file = zone.file;
	zonec.line = zone.line;
	if (rule != nullptr)
	{
		zonec.rule_file = rule->file;
		zonec.rule_line = rule->line;
	}
	else
	{
		zonec.rule_file.clear();
		zonec.rule_line = 0;
	}
}

bool
only_ascii_letters(const std::string &text)
{
	for (char c : text)
		if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
			return false;
	return true;
}

/*
 * The abbreviation of a FORMAT: the daylight or standard half of an "A/B"
 * format, else the format with its "%s" replaced by the letters (when
 * there are letters).  The quoted form puts "<" ">" around a result that
 * is empty or holds anything but ASCII letters.
 */
std::string
format_abbreviation(const std::string &format, const char *letters, bool is_dst, bool quoted)
{
	std::string abbr;
	const size_t slash = format.find('/');

	if (slash != std::string::npos)
		abbr = is_dst ? format.substr(slash + 1) : format.substr(0, slash);
	else if (letters == nullptr)
		abbr = format;
	else
	{
		abbr = format;
		const size_t at = abbr.find("%s");

		if (at != std::string::npos)
			abbr.replace(at, 2, letters);
	}
	if (quoted && (abbr.empty() || !only_ascii_letters(abbr)))
		abbr = "<" + abbr + ">";
	return abbr;
}

bool
year_is_of_type(int32 year, const std::string &type)
{
	if (type.empty())
		return true;
	char		number[16];

	vq_snprintf(number, sizeof number, "%d", year);

	const std::string command = zonec.year_type_command + " " + number + " " + vq_shell_quote(type);

	fflush(stdout);
	fflush(stderr);

	const int	result = system(command.c_str());

	if (result != -1 && WIFEXITED(result))
	{
		if (WEXITSTATUS(result) == 0)
			return true;
		if (WEXITSTATUS(result) == 1)
			return false;
	}
	zonec_error("Wild result from command execution");
	zonec_fatal_plain("%s: command was '%s', result was %d\n", zonec.program.c_str(), command.c_str(),
					  result);
}

void
add_abbreviation(const std::string &text)
{
	ZoneTables &t = zone_tables;

	if (text != kUnsetZoneAbbrev)
	{
		size_t		run = 0;

		while (run < text.size() &&
			   ((text[run] >= 'A' && text[run] <= 'Z') || (text[run] >= 'a' && text[run] <= 'z') ||
				(text[run] >= '0' && text[run] <= '9') || text[run] == '-' || text[run] == '+'))
			run++;

		const char *message = nullptr;

		if (zonec.verbose && run < 3)
			message = "time zone abbreviation has fewer than 3 characters";
		if (run > 6)
			message = "time zone abbreviation has too many characters";
		if (run < text.size())
			message = "time zone abbreviation differs from POSIX standard";
		if (message != nullptr)
			zonec_warning((std::string(message) + " (" + text + ")").c_str());
	}
	if (t.chars.size() + text.size() + 1 > static_cast<size_t>(kMaxAbbrevChars))
		zonec_fatal("too many, or too long, time zone abbreviations");
	t.chars.append(text);
	t.chars.push_back('\0');
}

/* The first byte offset at which the NUL-terminated text starts in chars, or -1. */
int
find_abbreviation(const std::string &chars, const std::string &text)
{
	for (size_t at = 0; at < chars.size(); at++)
		if (strcmp(chars.c_str() + at, text.c_str()) == 0)
			return static_cast<int>(at);
	return -1;
}

int
add_local_time_type(int32 ut_offset, const std::string &abbr, int is_dst, int is_std, int is_ut)
{
	ZoneTables &t = zone_tables;

	for (size_t i = 0; i < t.types.size(); i++)
	{
		const ZoneType &type = t.types[i];

		if (type.ut_offset == ut_offset && type.is_dst == is_dst && type.is_std == is_std &&
			type.is_ut == is_ut && strcmp(t.chars.c_str() + type.abbrev_index, abbr.c_str()) == 0)
			return static_cast<int>(i);
	}
	if (t.types.size() >= static_cast<size_t>(kMaxTypes))
		zonec_fatal("too many local time types");

	int			index = find_abbreviation(t.chars, abbr);

	if (index < 0)
	{
		index = static_cast<int>(t.chars.size());
		add_abbreviation(abbr);
	}
	t.types.push_back(ZoneType{ut_offset, static_cast<uint8>(is_dst), static_cast<uint8>(index),
							   static_cast<uint8>(is_std), static_cast<uint8>(is_ut)});
	return static_cast<int>(t.types.size() - 1);
}

void
add_transition(ZoneSeconds moment, int type)
{
	ZoneTables &t = zone_tables;

	if (moment <= kLowestTime)
	{
		/* From the beginning of time on: the zone is that one type. */
		ZoneType	only = t.types[static_cast<size_t>(type)];
		const std::string abbr = t.chars.c_str() + only.abbrev_index;

		only.abbrev_index = 0;
		t.types.assign(1, only);
		t.chars = abbr;
		t.chars.push_back('\0');
		t.transitions.clear();
		type = 0;
	}
	else if (t.transitions.size() >= static_cast<size_t>(kMaxTransitions))
		zonec_fatal("too many transitions?!");
	t.transitions.push_back(ZoneTransition{moment, static_cast<uint8>(type)});
}

/* "-1:30": the offset as text; false at 24 hours or more. */
bool
offset_text(std::string *out, int64 value)
{
	char		buf[32];

	if (value < 0)
	{
		out->push_back('-');
		value = -value;
	}
	const int64 seconds = value % 60;
	const int64 minutes = (value / 60) % 60;
	const int64 hours = value / 3600;

	if (hours >= 24)
		return false;
	vq_snprintf(buf, sizeof buf, "%d", static_cast<int>(hours));
	out->append(buf);
	if (minutes != 0 || seconds != 0)
	{
		vq_snprintf(buf, sizeof buf, ":%02d", static_cast<int>(minutes));
		out->append(buf);
		if (seconds != 0)
		{
			vq_snprintf(buf, sizeof buf, ":%02d", static_cast<int>(seconds));
			out->append(buf);
		}
	}
	return true;
}

/* The date and time of a rule as a POSIX rule ("M3.2.0", "J60/1"); false when it has none. */
bool
rule_text(std::string *out, const ZoneRule &rule, int32 dst_saved, int32 ut_offset)
{
	char		buf[32];

	if (rule.day_code == kDayOfMonth)
	{
		if (rule.day_of_month == 29 && rule.month == 1)
			return false;
		int			total = 0;

		for (int m = 0; m < rule.month; m++)
			total += month_length(false, m);
		vq_snprintf(buf, sizeof buf, "J%d", total + rule.day_of_month);
	}
	else
	{
		int			week;

		if (rule.day_code == kDayOnOrAfter)
		{
			if (rule.day_of_month % 7 != 1)
				return false;
			week = 1 + rule.day_of_month / 7;
		}
		else if (rule.day_of_month == month_length(true, rule.month))
			week = 5;
		else
		{
			if (rule.day_of_month % 7 != 0)
				return false;
			week = rule.day_of_month / 7;
		}
		vq_snprintf(buf, sizeof buf, "M%d.%d.%d", rule.month + 1, week, rule.weekday);
	}
	out->append(buf);

	int64		tod = rule.time_of_day;

	if (rule.time_is_ut)
		tod += ut_offset;
	if (rule.time_is_std && rule.saved == 0)
		tod += dst_saved;
	if (tod < 0)
		return false;
	if (tod != 2 * 3600)
	{
		out->push_back('/');
		if (!offset_text(out, tod))
			return false;
	}
	return true;
}

/* The rule string of the zone's last line; empty when none describes it. */
std::string
posix_rule_string(const ZoneLine &zone)
{
	const ZoneRule *std_rule = nullptr;
	const ZoneRule *dst_rule = nullptr;
	const ZoneRule *rules = zone.rule_count > 0 ? &zonec.rules[static_cast<size_t>(zone.first_rule)] : nullptr;

	for (int i = 0; i < zone.rule_count; i++)
	{
		const ZoneRule *rule = &rules[i];

		if (rule->to_was_number || rule->to_year != INT32_MAX || !rule->year_type.empty())
			continue;
		if (rule->saved == 0)
		{
			if (std_rule != nullptr)
				return "";
			std_rule = rule;
		}
		else
		{
			if (dst_rule != nullptr)
				return "";
			dst_rule = rule;
		}
	}
	if (std_rule == nullptr && dst_rule == nullptr)
	{
		for (int i = 0; i < zone.rule_count; i++)
		{
			const ZoneRule *rule = &rules[i];

			if (std_rule == nullptr || rule->to_year > std_rule->to_year ||
				(rule->to_year == std_rule->to_year && rule->month > std_rule->month))
				std_rule = rule;
		}
		if (std_rule != nullptr && (std_rule->saved != 0 || std_rule->to_year == 2037))
			return "";
	}
	if (std_rule == nullptr && (zone.rule_count != 0 || zone.fixed_saved != 0))
		return "";

	std::string result =
		format_abbreviation(zone.format, std_rule == nullptr ? "" : std_rule->letters.c_str(), false, true);

	if (!offset_text(&result, -static_cast<int64>(zone.ut_offset)))
		return "";
	if (dst_rule == nullptr)
		return result;
	result += format_abbreviation(zone.format, dst_rule->letters.c_str(), true, true);
	if (dst_rule->saved != 3600 &&
		!offset_text(&result, -(static_cast<int64>(zone.ut_offset) + dst_rule->saved)))
		return "";
	result.push_back(',');
	if (!rule_text(&result, *dst_rule, dst_rule->saved, zone.ut_offset))
		return "";
	result.push_back(',');
	if (!rule_text(&result, *std_rule, dst_rule->saved, zone.ut_offset))
		return "";
	return result;
}

}								/* namespace */

ZoneSeconds
rule_moment_in_year(const ZoneRule *rule, int32 year)
{
	if (year == INT32_MIN)
		return kLowestTime;
	if (year == INT32_MAX)
		return kHighestTime;

	const bool	leap = is_leap_year(year);
	int32		days = days_to_year(year);

	for (int m = 0; m < rule->month; m++)
		days = add_offsets(days, month_length(leap, m));

	int			day = rule->day_of_month;

	if (rule->month == 1 && day == 29 && !leap)
	{
		if (rule->day_code == kDayOnOrBefore)
			day--;
		else
			zonec_fatal("use of 2/29 in non leap-year");
	}
	day--;
	days = add_offsets(days, day);
	if (rule->day_code == kDayOnOrAfter || rule->day_code == kDayOnOrBefore)
	{
		/* 1970-01-01 was a Thursday. */
		int			weekday = static_cast<int>(((4 + static_cast<int64>(days)) % 7 + 7) % 7);

		while (weekday != rule->weekday)
		{
			if (rule->day_code == kDayOnOrAfter)
			{
				days = add_offsets(days, 1);
				weekday = (weekday + 1) % 7;
				day++;
			}
			else
			{
				days = add_offsets(days, -1);
				weekday = (weekday + 6) % 7;
				day--;
			}
		}
		if (zonec.verbose && (day < 0 || day >= month_length(leap, rule->month)))
			zonec_warning("rule goes past start/end of month--will not work with pre-2004 versions of zonec");
	}
	/* A 32-bit day count times 86400 is always within the bounds of time. */
	return add_offset(static_cast<ZoneSeconds>(days) * 86400, rule->time_of_day);
}

void
compile_zone(int first_line, int line_count)
{
	ZoneTables &t = zone_tables;
	ZoneLine   *lines = &zonec.zones[static_cast<size_t>(first_line)];
	const ZoneLine &last = lines[line_count - 1];

	t.transitions.clear();
	t.types.clear();
	t.chars.clear();

	/* The years to work through. */
	lowest_year = highest_year = 1970;
	if (zonec.leaps_seen)
	{
		widen_years(zonec.lowest_leap_year);
		widen_years(zonec.highest_leap_year + (zonec.highest_leap_year < INT32_MAX ? 1 : 0));
	}
	for (int i = 0; i < line_count; i++)
	{
		const ZoneLine &zone = lines[i];

		if (i < line_count - 1)
			widen_years(zone.until_rule.from_year);
		for (int j = 0; j < zone.rule_count; j++)
		{
			const ZoneRule &rule = zonec.rules[static_cast<size_t>(zone.first_rule + j)];

			if (rule.from_was_number)
				widen_years(rule.from_year);
			if (rule.to_was_number)
				widen_years(rule.to_year);
		}
	}
	at_zone_line(last, nullptr);

	const std::string rule_string = posix_rule_string(last);

	if (zonec.verbose && rule_string.empty())
		zonec_warning(("no POSIX environment variable for zone " + lines[0].name).c_str());
	if (rule_string.empty())
	{
		lowest_year = lowest_year >= INT32_MIN + 400 ? lowest_year - 400 : INT32_MIN;
		highest_year = highest_year <= INT32_MAX - 400 ? highest_year + 400 : INT32_MAX;
	}
	if (lowest_year > 1900)
		lowest_year = 1900;
	if (highest_year < 2037)
		highest_year = 2037;

	ZoneSeconds start_time = 0;
	int			start_is_std = 0;
	int			start_is_ut = 0;

	for (int i = 0; i < line_count; i++)
	{
		ZoneLine   &zone = lines[i];
		int32		saved = 0;
		bool		use_start = i > 0 && lines[i - 1].until_time > kLowestTime;
		const bool	use_until = i < line_count - 1;

		if (use_until && zone.until_time <= kLowestTime)
			continue;
		at_zone_line(zone, nullptr);

		const int32 ut_offset = zone.ut_offset;
		std::string start_abbr;
		int32		start_offset = ut_offset;

		if (zone.rule_count == 0)
		{
			saved = zone.fixed_saved;
			const std::string abbr = format_abbreviation(zone.format, nullptr, saved != 0, false);
			const int	type = add_local_time_type(add_offsets(ut_offset, saved), abbr, saved != 0,
												   start_is_std, start_is_ut);

			if (use_start)
			{
				add_transition(start_time, type);
				use_start = false;
			}
			else if (saved != 0)
				add_transition(kLowestTime, type);
		}
		else
		{
			ZoneRule   *rules = &zonec.rules[static_cast<size_t>(zone.first_rule)];

			for (int64 year = lowest_year; year <= highest_year; year++)
			{
				if (use_until && year > zone.until_rule.to_year)
					break;
				for (int j = 0; j < zone.rule_count; j++)
				{
					ZoneRule   &rule = rules[j];

					at_zone_line(zone, &rule);
					rule.to_apply = year >= rule.from_year && year <= rule.to_year &&
						year_is_of_type(static_cast<int32>(year), rule.year_type);
					if (rule.to_apply)
						rule.moment = rule_moment_in_year(&rule, static_cast<int32>(year));
				}
				for (;;)
				{
					ZoneSeconds until_moment = 0;

					if (use_until)
					{
						until_moment = zone.until_time;
						if (!zone.until_rule.time_is_ut)
							until_moment = add_offset(until_moment, -static_cast<int64>(ut_offset));
						if (!zone.until_rule.time_is_std)
							until_moment = add_offset(until_moment, -static_cast<int64>(saved));
					}

					int			k = -1;
					ZoneSeconds k_moment = 0;

					for (int j = 0; j < zone.rule_count; j++)
					{
						ZoneRule   &rule = rules[j];

						if (!rule.to_apply)
							continue;
						at_zone_line(zone, &rule);

						int32		offset = rule.time_is_ut ? 0 : ut_offset;

						if (!rule.time_is_std)
							offset = add_offsets(offset, saved);
						if (rule.moment == kLowestTime || rule.moment == kHighestTime)
							continue;

						const ZoneSeconds moment = add_offset(rule.moment, -static_cast<int64>(offset));

						if (k < 0 || moment < k_moment)
						{
							k = j;
							k_moment = moment;
						}
					}
					if (k < 0)
						break;

					ZoneRule   &rule = rules[k];

					rule.to_apply = 0;
					if (use_until && k_moment >= until_moment)
						break;
					saved = rule.saved;
					if (use_start && k_moment == start_time)
						use_start = false;
					if (use_start)
					{
						if (k_moment < start_time)
						{
							start_offset = add_offsets(ut_offset, saved);
							start_abbr = format_abbreviation(zone.format, rule.letters.c_str(), rule.saved != 0,
															 false);
							continue;
						}
						if (start_abbr.empty() && start_offset == add_offsets(ut_offset, saved))
							start_abbr = format_abbreviation(zone.format, rule.letters.c_str(), rule.saved != 0,
															 false);
					}
					at_zone_line(zone, &rule);

					const std::string abbr =
						format_abbreviation(zone.format, rule.letters.c_str(), rule.saved != 0, false);
					const int	type = add_local_time_type(add_offsets(ut_offset, rule.saved), abbr,
														   rule.saved != 0, rule.time_is_std, rule.time_is_ut);

					add_transition(k_moment, type);
				}
			}
		}
		if (use_start)
		{
			if (start_abbr.empty() && zone.format.find('%') == std::string::npos &&
				zone.format.find('/') == std::string::npos)
				start_abbr = zone.format;
			at_zone_line(zone, nullptr);
			if (start_abbr.empty())
				zonec_error("cannot determine time zone abbreviation to use just after until time");
			else
				add_transition(start_time, add_local_time_type(start_offset, start_abbr,
															   start_offset != ut_offset, start_is_std,
															   start_is_ut));
		}
		if (use_until)
		{
			start_is_std = zone.until_rule.time_is_std;
			start_is_ut = zone.until_rule.time_is_ut;
			start_time = zone.until_time;
			if (!start_is_std)
				start_time = add_offset(start_time, -static_cast<int64>(saved));
			if (!start_is_ut)
				start_time = add_offset(start_time, -static_cast<int64>(ut_offset));
		}
	}
	write_zone_file(lines[0].name, rule_string);
}
