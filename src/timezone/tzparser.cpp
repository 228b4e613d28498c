/*
 * tzparser.cpp
 *	  Loading time-zone abbreviation files from "<share>/timezonesets".
 *
 * An abbreviation file lists abbreviations with a fixed offset (and a
 * daylight flag) or with the zone whose history gives their meaning, and
 * may include other files of the same directory.  The loader runs inside
 * the timezone_abbreviations setting's check hook, so it never raises an
 * error: problems go into the check hook's report slots and the result is
 * null.  All intermediate data lives in a temporary memory context that is
 * deleted before returning.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "timezone/tzparser.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <cctype>
#include <cerrno>

namespace
{

constexpr const char *kWhitespace = " \t\n\r";
constexpr int kMaxDepth = 3;
constexpr int kMaxOffset = 14 * 60 * 60;
constexpr int kLineBufferSize = 1024;

/* The growing, sorted entry array. */
struct EntryArray
{
	TimeZoneAbbrevEntry *base;
	int			size;			/* allocated entries */
	int			count;			/* entries in use */
};

}							/* namespace */

/*
 * Parses a decimal integer that must make up the whole word, saturating far
 * outside the valid range so that the range check reports it.
 */
static bool
parse_offset(const char *word, int32 *result)
{
	const char *p = word;
	bool		negative = false;
	int64		value = 0;

	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	if (!isdigit(static_cast<unsigned char>(*p)))
		return false;
	for (; isdigit(static_cast<unsigned char>(*p)); p++)
	{
		value = value * 10 + (*p - '0');
		if (value > INT32_MAX)
			value = INT32_MAX;
	}
	if (*p != '\0')
		return false;
	*result = static_cast<int32>(negative ? -value : value);
	return true;
}

/* Splits one entry line into entry; false with a message on bad syntax. */
static bool
split_line(const char *filename, int lineno, char *line, TimeZoneAbbrevEntry *entry)
{
	char	   *saveptr = nullptr;
	char	   *abbrev = strtok_r(line, kWhitespace, &saveptr);

	entry->file_name = pstrdup(filename);
	entry->line_number = lineno;
	if (abbrev == nullptr)
	{
		GUC_check_errmsg("missing time zone abbreviation in time zone file \"%s\", line %d",
						 filename, lineno);
		return false;
	}
	entry->abbrev = pstrdup(abbrev);

	char	   *offset = strtok_r(nullptr, kWhitespace, &saveptr);
	char	   *remain;

	if (offset == nullptr)
	{
		GUC_check_errmsg("missing time zone offset in time zone file \"%s\", line %d",
						 filename, lineno);
		return false;
	}

	/* Zone names never begin with a digit or a sign. */
	if (isdigit(static_cast<unsigned char>(*offset)) || *offset == '+' || *offset == '-')
	{
		entry->zone = nullptr;
		if (!parse_offset(offset, &entry->offset))
		{
			GUC_check_errmsg("invalid number for time zone offset in time zone file \"%s\", line %d",
							 filename, lineno);
			return false;
		}

		char	   *is_dst = strtok_r(nullptr, kWhitespace, &saveptr);

		if (is_dst != nullptr && vq_strcasecmp(is_dst, "D") == 0)
		{
			entry->is_dst = true;
			remain = strtok_r(nullptr, kWhitespace, &saveptr);
		}
		else
		{
			entry->is_dst = false;
			remain = is_dst;
		}
	}
	else
	{
		entry->zone = pstrdup(offset);
		entry->offset = 0;
		entry->is_dst = false;
		remain = strtok_r(nullptr, kWhitespace, &saveptr);
	}

	if (remain != nullptr && remain[0] != '#')
	{
		GUC_check_errmsg("invalid syntax in time zone file \"%s\", line %d", filename, lineno);
		return false;
	}
	return true;
}

static bool
validate_entry(TimeZoneAbbrevEntry *entry)
{
	if (strlen(entry->abbrev) > static_cast<size_t>(TOKMAXLEN))
	{
		GUC_check_errmsg("time zone abbreviation \"%s\" is too long (maximum %d characters) in time zone file \"%s\", line %d",
						 entry->abbrev, TOKMAXLEN, entry->file_name, entry->line_number);
		return false;
	}
	if (entry->offset > kMaxOffset || entry->offset < -kMaxOffset)
	{
		GUC_check_errmsg("time zone offset %d is out of range in time zone file \"%s\", line %d",
						 entry->offset, entry->file_name, entry->line_number);
		return false;
	}
	for (char *p = entry->abbrev; *p != '\0'; p++)
		*p = static_cast<char>(vq_tolower(static_cast<unsigned char>(*p)));
	return true;
}

/* Both fixed with equal offset and flag, or both dynamic for the same zone. */
static bool
same_definition(const TimeZoneAbbrevEntry *a, const TimeZoneAbbrevEntry *b)
{
	if (a->zone == nullptr && b->zone == nullptr)
		return a->offset == b->offset && a->is_dst == b->is_dst;
	return a->zone != nullptr && b->zone != nullptr && strcmp(a->zone, b->zone) == 0;
}

/* Adds entry in sorted position; false with a message on a conflict. */
static bool
add_to_array(EntryArray *array, const TimeZoneAbbrevEntry *entry, bool override)
{
	int			low = 0;
	int			high = array->count - 1;

	while (low <= high)
	{
		int			mid = (low + high) >> 1;
		TimeZoneAbbrevEntry *midptr = &array->base[mid];
		int			cmp = strcmp(entry->abbrev, midptr->abbrev);

		if (cmp < 0)
			high = mid - 1;
		else if (cmp > 0)
			low = mid + 1;
		else
		{
			if (same_definition(midptr, entry))
				return true;
			if (override)
			{
				/* The existing entry keeps its file and line. */
				midptr->zone = entry->zone;
				midptr->offset = entry->offset;
				midptr->is_dst = entry->is_dst;
				return true;
			}
			GUC_check_errmsg("time zone abbreviation \"%s\" is multiply defined", entry->abbrev);
			GUC_check_errdetail("Entry in time zone file \"%s\", line %d, conflicts with entry in file \"%s\", line %d.",
								midptr->file_name, midptr->line_number,
								entry->file_name, entry->line_number);
			return false;
		}
	}

	if (array->count >= array->size)
	{
		array->size *= 2;
		array->base = static_cast<TimeZoneAbbrevEntry *>(
			repalloc(array->base, array->size * sizeof(TimeZoneAbbrevEntry)));
	}
	memmove(&array->base[low + 1], &array->base[low],
			(array->count - low) * sizeof(TimeZoneAbbrevEntry));
	array->base[low] = *entry;
	array->count++;
	return true;
}

/* Parses one file (and its includes) into array; false on any failure. */
static bool
parse_tz_file(const char *filename, int depth, EntryArray *array)
{
	/* Letters only, and at least one: no path can be formed from it. */
	for (const char *p = filename; *p != '\0' || p == filename; p++)
	{
		if (!isalpha(static_cast<unsigned char>(*p)))
		{
			/* At depth 0 the setting machinery reports the invalid value. */
			if (depth > 0)
				GUC_check_errmsg("invalid time zone file name \"%s\"", filename);
			return false;
		}
	}
	if (depth > kMaxDepth)
	{
		GUC_check_errmsg("time zone file recursion limit exceeded in file \"%s\"", filename);
		return false;
	}

	char		share_path[MAXVQPATH];
	char		file_path[MAXVQPATH];

	get_share_path(my_exec_path, share_path);
	vq_snprintf(file_path, sizeof file_path, "%s/timezonesets/%s", share_path, filename);

	FILE	   *tz_file = AllocateFile(file_path, "r");

	if (tz_file == nullptr)
	{
		int			save_errno = errno;

		vq_snprintf(file_path, sizeof file_path, "%s/timezonesets", share_path);

		DIR		   *tzdir = AllocateDir(file_path);

		if (tzdir == nullptr)
		{
			GUC_check_errmsg("could not open directory \"%s\": %m", file_path);
			GUC_check_errhint("This may indicate an incomplete Vortaq installation, or that the file \"%s\" has been moved away from its proper location.",
							  my_exec_path);
			return false;
		}
		FreeDir(tzdir);
		errno = save_errno;

		if (errno != ENOENT || depth > 0)
			GUC_check_errmsg("could not read time zone file \"%s\": %m", filename);
		return false;
	}

	/* On a failure the tracked-file service closes the file at end of transaction. */
	char		buffer[kLineBufferSize];
	bool		override = false;
	int			lineno = 0;

	while (!feof(tz_file))
	{
		lineno++;
		if (fgets(buffer, sizeof buffer, tz_file) == nullptr)
		{
			if (ferror(tz_file))
			{
				GUC_check_errmsg("could not read time zone file \"%s\": %m", filename);
				return false;
			}
			break;
		}
		if (strlen(buffer) == sizeof buffer - 1)
		{
			GUC_check_errmsg("line is too long in time zone file \"%s\", line %d",
							 filename, lineno);
			return false;
		}

		char	   *line = buffer;

		while (*line != '\0' && isspace(static_cast<unsigned char>(*line)))
			line++;
		if (*line == '\0' || *line == '#')
			continue;

		if (vq_strncasecmp(line, "@INCLUDE", strlen("@INCLUDE")) == 0)
		{
			char	   *saveptr = nullptr;
			char	   *include_file = strtok_r(line + strlen("@INCLUDE"), kWhitespace, &saveptr);

			if (include_file == nullptr || *include_file == '\0')
			{
				GUC_check_errmsg("@INCLUDE without file name in time zone file \"%s\", line %d",
								 filename, lineno);
				return false;
			}
			if (!parse_tz_file(pstrdup(include_file), depth + 1, array))
				return false;
			continue;
		}
		if (vq_strncasecmp(line, "@OVERRIDE", strlen("@OVERRIDE")) == 0)
		{
			override = true;
			continue;
		}

		TimeZoneAbbrevEntry entry = {};

		if (!split_line(filename, lineno, line, &entry) ||
			!validate_entry(&entry) ||
			!add_to_array(array, &entry, override))
			return false;
	}

	FreeFile(tz_file);
	return true;
}

ZoneAbbrevTable *
load_tzoffsets(const char *filename)
{
	ZoneAbbrevTable *result = nullptr;
	MemoryContext tmp_context = AllocSetContextCreate(CurrentMemoryContext, "TZParserMemory",
													  ALLOCSET_SMALL_SIZES);
	MemoryContext old_context = SwitchToMemoryContext(tmp_context);
	EntryArray	array;

	array.size = 128;
	array.count = 0;
	array.base = static_cast<TimeZoneAbbrevEntry *>(palloc(array.size * sizeof(TimeZoneAbbrevEntry)));

	if (parse_tz_file(filename, 0, &array))
	{
		result = ConvertTimeZoneAbbrevs(array.base, array.count);
		if (result == nullptr)
			GUC_check_errmsg("out of memory");
	}

	SwitchToMemoryContext(old_context);
	MemoryContextDelete(tmp_context);
	return result;
}
