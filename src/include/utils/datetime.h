/*
 * datetime.h
 *	  Date/time input support: for now the time-zone abbreviation table that
 *	  the timezone_abbreviations setting loads (timezone/tzparser.cpp) and
 *	  installs.
 */
#ifndef VQ_UTILS_DATETIME_H
#define VQ_UTILS_DATETIME_H

#include "c.h"

struct TimeZoneAbbrevEntry;

/* Longest abbreviation, terminator excluded. */
constexpr int TOKMAXLEN = 10;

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
struct TimeZoneAbbrevTable
{
	Size		tblsize;		/* size of the whole table in bytes */
	int			numabbrevs;
	TimeZoneAbbrevToken abbrevs[1];	/* numabbrevs entries */
};

/* The zone name of a dynamic token. */
inline const char *
TimeZoneAbbrevZoneName(const TimeZoneAbbrevTable *tbl, const TimeZoneAbbrevToken *tok)
{
	return reinterpret_cast<const char *>(tbl) + tok->value;
}

/* Builds the table from the sorted entries of an abbreviation file; null when out of memory. */
extern TimeZoneAbbrevTable *ConvertTimeZoneAbbrevs(TimeZoneAbbrevEntry *abbrevs, int n);

/* Makes table the active abbreviation table of date/time input. */
extern void InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *table);

/*
 * Loads the abbreviation file of the named set.  Null on failure, after
 * setting the check-hook message of timezone_abbreviations.
 */
extern TimeZoneAbbrevTable *load_tzoffsets(const char *filename);

#endif /* VQ_UTILS_DATETIME_H */
