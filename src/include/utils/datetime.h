/*
 * datetime.h
 *	  Date/time input support: for now the time-zone abbreviation table that
 *	  the timezone_abbreviations setting loads and installs.
 */
#ifndef VQ_UTILS_DATETIME_H
#define VQ_UTILS_DATETIME_H

#include "c.h"

/* A loaded table of abbreviations; allocated outside the memory contexts. */
struct TimeZoneAbbrevTable
{
	Size		tblsize;		/* size of the whole table in bytes */
	int			numabbrevs;
};

/* Makes table the active abbreviation table of date/time input. */
extern void InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *table);

/*
 * Loads the abbreviation file of the named set.  Null on failure, after
 * setting the check-hook message of timezone_abbreviations.
 */
extern TimeZoneAbbrevTable *load_tzoffsets(const char *filename);

#endif /* VQ_UTILS_DATETIME_H */
