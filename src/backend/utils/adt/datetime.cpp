/*
 * datetime.cpp
 *	  Date/time input support.  For now only the installation of the
 *	  abbreviation table, which date/time input will read once it exists.
 */
#include "vortaq.h"

#include "utils/datetime.h"

namespace
{
TimeZoneAbbrevTable *zoneabbrevtbl = nullptr;
}

void
InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *table)
{
	zoneabbrevtbl = table;
}
