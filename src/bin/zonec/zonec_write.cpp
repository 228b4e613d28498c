/*
 * zonec_write.cpp
 *	  The compiled zone file (version 2: a block with 32-bit times, a block
 *	  with 64-bit times and the rule-string footer) and the links between
 *	  zone names.
 */
#include "zonec.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/vq_dirmod.h"
#include "port/vq_qsort.h"
#include "port/vq_snprintf.h"

namespace
{

// The added "/." resolves just inside a directory, so a plain file of that name gives false.
bool
is_directory(const std::string &path)
{
	return access((path + "/.").c_str(), F_OK) == 0;
}

bool
fits_in_32_bits(ZoneSeconds t)
{
	return t >= INT32_MIN && t <= INT32_MAX;
}

// Compares rather than subtracts, since the difference of two 64-bit moments need not fit in the
// int result.
int
compare_transitions(const void *a, const void *b)
{
	const ZoneSeconds x = static_cast<const ZoneTransition *>(a)->moment;
	const ZoneSeconds y = static_cast<const ZoneTransition *>(b)->moment;

	return x < y ? -1 : (x > y ? 1 : 0);
}

/* Creates the missing directories on the way to path; false (after the message) on failure. */
bool
make_parent_directories(const std::string &path)
{
	// Starting at 1 skips the root slash, and the last component is left to the caller: "a/b/c"
	// creates "a" and "a/b".
	for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
	{
		const std::string prefix = path.substr(0, slash);

		// A drive prefix such as "C:" is not a directory to create.
		if (prefix.size() == 2 && prefix[1] == ':' &&
			((prefix[0] >= 'A' && prefix[0] <= 'Z') || (prefix[0] >= 'a' && prefix[0] <= 'z')))
			continue;
		if (is_directory(prefix))
			continue;
		if (mkdir(prefix.c_str(), 0755) != 0)
		{
			// Saved because the check below may change errno. If another process has made the
			// directory in the meantime, that counts as success.
			const int	err = errno;

			if (!is_directory(prefix))
			{
				vq_fprintf(zonec.messages, "%s: Cannot create directory %s: %s\n", zonec.program.c_str(),
						   prefix.c_str(), strerror(err));
				return false;
			}
		}
	}
	return true;
}

// Writes the most significant byte first on every machine, so 1 becomes 0, 0, 0, 1. The value is
// cut to 32 bits, so callers must pass one that fits.
void
put_be32(std::string *out, int64 value)
{
	const uint32 v = static_cast<uint32>(static_cast<int32>(value));

	for (int shift = 24; shift >= 0; shift -= 8)
		out->push_back(static_cast<char>((v >> shift) & 0xff));
}

void
put_be64(std::string *out, int64 value)
{
	const uint64 v = static_cast<uint64>(value);

	for (int shift = 56; shift >= 0; shift -= 8)
		out->push_back(static_cast<char>((v >> shift) & 0xff));
}

/* a + b compared with c + d without overflow. */
bool
sum_at_or_before(ZoneSeconds a, int32 b, ZoneSeconds c, int32 d)
{
	return static_cast<__int128>(a) + b <= static_cast<__int128>(c) + d;
}

/* The type of the first transition's offset for a rolling leap second. */
int
rolling_leap_type(const std::vector<ZoneTransition> &times, const std::vector<ZoneType> &types, ZoneSeconds when)
{
	// Before the first transition the first type that is not daylight time applies, or type 0 if
	// there is none. Later it is the type of the last transition not after when; times must be
	// sorted.
	if (times.empty() || when < times[0].moment)
	{
		for (size_t j = 0; j < types.size(); j++)
			if (!types[j].is_dst)
				return static_cast<int>(j);
		return 0;
	}
	size_t		j = 1;

	while (j < times.size() && when >= times[j].moment)
		j++;
	return times[j - 1].type;
}

/* Copies the file from to the path to; false with errno set on failure. */
bool
copy_file(const std::string &from, const std::string &to)
{
	const int	in = open(from.c_str(), O_RDONLY | O_CLOEXEC);

	if (in < 0)
		return false;
	struct stat st;

	// Opening a directory for reading can succeed, so it is refused here with EISDIR. The error is
	// kept aside because close may change errno.
	if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode))
	{
		const int	err = S_ISDIR(st.st_mode) ? EISDIR : errno;

		close(in);
		errno = err;
		return false;
	}
	const int	out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

	if (out < 0)
	{
		const int	err = errno;

		close(in);
		errno = err;
		return false;
	}
	char		buf[8192];
	bool		ok = true;

	for (;;)
	{
		const ssize_t n = read(in, buf, sizeof buf);

		if (n == 0)
			break;
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			ok = false;
			break;
		}
		for (ssize_t done = 0; done < n;)
		{
			// write may take fewer bytes than it was given, so done advances until the whole block
			// is out.
			const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));

			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
			{
				ok = false;
				break;
			}
			done += w;
		}
		if (!ok)
			break;
	}
	// Carries a read or write error across the closes. A failed close of out keeps its own errno
	// and fails the copy, as a delayed write error can surface there.
	const int	err = errno;

	close(in);
	if (close(out) != 0)
		ok = false;
	else
		errno = err;
	return ok;
}

}								/* namespace */

// Changes zone_tables in place: it sorts and thins the transitions, then shifts them for leap
// seconds. The order counts, since the thinning and the 32-bit range both need sorted moments. The
// file is built in memory and written in one call.
void
write_zone_file(const std::string &name, const std::string &rule_string)
{
	ZoneTables &t = zone_tables;
	std::vector<ZoneTransition> &times = t.transitions;
	const std::vector<ZoneType> &types = t.types;

	if (times.size() > 1)
		vq_qsort(times.data(), times.size(), sizeof(ZoneTransition), compare_transitions);

	/* Drop what changes nothing. */
	{
		size_t		from = 0;
		size_t		to = 0;

		// Type 0 already applies before the first transition, so leading switches to it change
		// nothing.
		if (!types.empty() && types[0].is_dst == 0)
			while (from < times.size() && times[from].type == 0)
				from++;
		for (; from < times.size(); from++)
		{
			// Compares local clock readings. If the previous transition at 1000 went from offset
			// 3600 to 0 and this one is at 3000, then 3000 + 0 is not past 1000 + 3600, so the
			// earlier one takes over this type and this one is dropped.
			if (to != 0 &&
				sum_at_or_before(times[from].moment, types[times[to - 1].type].ut_offset, times[to - 1].moment,
								 types[to == 1 ? 0 : times[to - 2].type].ut_offset))
			{
				times[to - 1].type = times[from].type;
				continue;
			}
			// A transition to the type already in force is dropped.
			if (to == 0 || times[to - 1].type != times[from].type)
				times[to++] = times[from];
		}
		times.resize(to);
	}

	/* Leap-second corrected moments. */
	const std::vector<LeapEntry> &leaps = zonec.leaps;

	for (ZoneTransition &tr : times)
	{
		// Searches from the end for the latest leap second that applies; its correction is already
		// the total. With a single +1 at 1000, a transition at 1000 exceeds 999 and moves to 1001,
		// while one at 999 stays.
		for (size_t j = leaps.size(); j-- > 0;)
		{
			if (tr.moment > leaps[j].time - leaps[j].correction)
			{
				tr.moment = add_offset(tr.moment, leaps[j].correction);
				break;
			}
		}
	}

	/* The run of transitions and leap seconds that fits in 32 bits. */
	size_t		time_count32 = times.size();
	size_t		time_first32 = 0;
	size_t		leap_count32 = leaps.size();
	size_t		leap_first32 = 0;

	// Both lists are sorted, so trimming the end and then the front leaves one run, given by a
	// first index and a count.
	while (time_count32 > 0 && !fits_in_32_bits(times[time_count32 - 1].moment))
		time_count32--;
	while (time_count32 > 0 && !fits_in_32_bits(times[time_first32].moment))
	{
		time_count32--;
		time_first32++;
	}
	while (leap_count32 > 0 && !fits_in_32_bits(leaps[leap_count32 - 1].time))
		leap_count32--;
	while (leap_count32 > 0 && !fits_in_32_bits(leaps[leap_first32].time))
	{
		leap_count32--;
		leap_first32++;
	}

	const std::string path = zonec.directory + "/" + name;

	// Unlinks the old name first, because opening it for writing would go through an existing link
	// and overwrite the file behind it. A name that does not exist is no error.
	if (!is_directory(path) && vqunlink(path.c_str()) != 0 && errno != ENOENT)
		zonec_fatal_plain("%s: Cannot remove %s: %s\n", zonec.program.c_str(), path.c_str(), strerror(errno));

	FILE	   *fp = fopen(path.c_str(), "wb");

	if (fp == nullptr)
	{
		if (!make_parent_directories(path))
			zonec_exit(1);
		fp = fopen(path.c_str(), "wb");
		if (fp == nullptr)
			zonec_fatal_plain("%s: Cannot create %s: %s\n", zonec.program.c_str(), path.c_str(), strerror(errno));
	}

	std::string out;

	// Pass 1 writes the trimmed run with 32-bit times, pass 2 the full lists with 64-bit times;
	// the layout is otherwise the same.
	for (int pass = 1; pass <= 2; pass++)
	{
		const size_t first_time = pass == 1 ? time_first32 : 0;
		const size_t time_count = pass == 1 ? time_count32 : times.size();
		const size_t first_leap = pass == 1 ? leap_first32 : 0;
		const size_t leap_count = pass == 1 ? leap_count32 : leaps.size();
		const size_t time_end = first_time + time_count;
		const size_t leap_end = first_leap + leap_count;

		/* The types this block needs, renumbered in table order. */
		std::vector<bool> written(types.size(), time_count == times.size());

		if (time_count == 0)
		{
			// A block needs at least one type even without transitions, so the last one is kept.
			if (!types.empty())
				written[types.size() - 1] = true;
		}
		else
		{
			// If the front was trimmed, the transition before the run is included, as its type is
			// in force when the block begins. Otherwise type 0 is kept for the time before the
			// first transition.
			for (size_t i = first_time == 0 ? 0 : first_time - 1; i < time_end; i++)
				written[times[i].type] = true;
			if (first_time == 0)
				written[0] = true;
		}
		// -1 marks a type left out. With types 0 and 2 kept, type 2 is written as 1.
		std::vector<int> type_map(types.size(), -1);
		int			type_count = 0;

		for (size_t i = 0; i < types.size(); i++)
			if (written[i])
				type_map[i] = type_count++;

		/* The block's abbreviations, each placed once. */
		std::string chars;
		std::vector<int> placed(static_cast<size_t>(kMaxAbbrevChars), -1);

		for (size_t i = 0; i < types.size(); i++)
		{
			if (!written[i] || placed[types[i].abbrev_index] >= 0)
				continue;
			const char *abbr = t.chars.c_str() + types[i].abbrev_index;
			int			at = -1;

			// Also finds an abbreviation at the tail of one already placed: after "AEST", "EST" is
			// found at 1 and adds no bytes.
			for (size_t j = 0; j < chars.size(); j++)
			{
				if (strcmp(chars.c_str() + j, abbr) == 0)
				{
					at = static_cast<int>(j);
					break;
				}
			}
			if (at < 0)
			{
				at = static_cast<int>(chars.size());
				chars.append(abbr);
				chars.push_back('\0');
			}
			placed[types[i].abbrev_index] = at;
		}

		/* Header. */
		out.append("TZif2");
		out.append(15, '\0');
		// The format fixes this order: UT flags, standard flags, leap seconds, transitions, types,
		// abbreviation bytes. Both flags are written once per type, so three of the counts are
		// equal.
		put_be32(&out, type_count);
		put_be32(&out, type_count);
		put_be32(&out, static_cast<int64>(leap_count));
		put_be32(&out, static_cast<int64>(time_count));
		put_be32(&out, type_count);
		put_be32(&out, static_cast<int64>(chars.size()));

		for (size_t i = first_time; i < time_end; i++)
		{
			if (pass == 1)
				put_be32(&out, times[i].moment);
			else
			{
				put_be64(&out, times[i].moment);
				// Lists a type if its stretch ends after the cutoff. The last transition has no
				// successor, and testing for it first keeps i + 1 within the list.
				if (zonec.list_abbrevs && (i == time_end - 1 || times[i + 1].moment > zonec.list_cutoff))
				{
					const ZoneType &type = types[times[i].type];
					const char *abbr = t.chars.c_str() + type.abbrev_index;

					if (strcmp(abbr, kUnsetZoneAbbrev) != 0 && strcmp(abbr, "zzz") != 0)
						vq_fprintf(stdout, "%s\t%ld%s\n", abbr, static_cast<long>(type.ut_offset),
								   type.is_dst ? "\tD" : "");
				}
			}
		}
		for (size_t i = first_time; i < time_end; i++)
			out.push_back(static_cast<char>(type_map[times[i].type]));
		for (size_t i = 0; i < types.size(); i++)
		{
			if (!written[i])
				continue;
			put_be32(&out, types[i].ut_offset);
			out.push_back(static_cast<char>(types[i].is_dst));
			out.push_back(static_cast<char>(placed[types[i].abbrev_index]));
		}
		out.append(chars);
		for (size_t i = first_leap; i < leap_end; i++)
		{
			// A rolling leap second is given in local time, so the offset then in force is
			// subtracted to get UT.
			ZoneSeconds moment = leaps[i].time;

			if (leaps[i].rolling)
				moment = add_offset(moment, -static_cast<int64>(
										types[static_cast<size_t>(rolling_leap_type(times, types, moment))].ut_offset));
			if (pass == 1)
				put_be32(&out, moment);
			else
				put_be64(&out, moment);
			put_be32(&out, leaps[i].correction);
		}
		for (size_t i = 0; i < types.size(); i++)
			if (written[i])
				out.push_back(static_cast<char>(types[i].is_std));
		for (size_t i = 0; i < types.size(); i++)
			if (written[i])
				out.push_back(static_cast<char>(types[i].is_ut));
	}
	// The footer is the rule string between two newlines; an empty string leaves just the
	// newlines.
	out.push_back('\n');
	out.append(rule_string);
	out.push_back('\n');

	const bool	written_whole = fwrite(out.data(), 1, out.size(), fp) == out.size();

	// fclose is tested as well, since buffered bytes may not be written until then.
	if (!written_whole || ferror(fp) || fclose(fp) != 0)
		zonec_fatal_plain("%s: Error writing %s\n", zonec.program.c_str(), path.c_str());
}

// Tries a copy, then a copy after making the directories, then a symbolic link; the run ends if
// none works. Relative names lie under the output directory, absolute ones are used as they stand.
void
make_zone_link(const std::string &target, const std::string &link_name)
{
	const std::string from = target[0] == '/' ? target : zonec.directory + "/" + target;
	const std::string to = link_name[0] == '/' ? link_name : zonec.directory + "/" + link_name;

	if (!is_directory(to))
		(void) vqunlink(to.c_str());

	bool		linked = copy_file(from, to);

	if (!linked)
	{
		if (!make_parent_directories(to))
			zonec_exit(1);
		linked = copy_file(from, to);
	}
	if (!linked && access(from.c_str(), F_OK) == 0 && !is_directory(from))
	{
		std::string contents;

		// A symbolic link is resolved from its own directory, so each slash in its name needs one
		// "../": "a/b/c" linked to "Etc/UTC" holds "../../Etc/UTC".
		for (size_t slash = link_name.find('/', 1); slash != std::string::npos;
			 slash = link_name.find('/', slash + 1))
			contents += "../";
		contents += target;
		linked = vqsymlink(contents.c_str(), to.c_str()) == 0;
		if (linked)
			zonec_warning("hard link failed, symbolic link used");
	}
	if (!linked)
		zonec_fatal_plain("%s: Cannot link from %s to %s: %s\n", zonec.program.c_str(), from.c_str(), to.c_str(),
						  strerror(errno));
}
