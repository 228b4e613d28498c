/*
 * tzparser.h
 *	  Loading a time-zone abbreviation file (the timezone_abbreviations
 *	  setting) from the share directory's "timezonesets".
 */
#ifndef VQ_TIMEZONE_TZPARSER_H
#define VQ_TIMEZONE_TZPARSER_H

#include "c.h"

#include "utils/datetime.h"

/* One line of an abbreviation file. */
struct TimeZoneAbbrevEntry
{
	char	   *abbrev;			/* folded to lower case */
	char	   *zone;			/* full zone name of a dynamic abbreviation, or null */
	int32		offset;			/* seconds east of UT; 0 for a dynamic one */
	bool		is_dst;
	int32		line_number;	/* where it came from, for messages */
	char	   *file_name;
};

/* load_tzoffsets, the loader of these files, is declared in utils/datetime.h. */

#endif /* VQ_TIMEZONE_TZPARSER_H */
