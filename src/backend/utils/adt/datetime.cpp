/*
 * datetime.cpp
 *	  Date/time input support.  For now the time-zone abbreviation table:
 *	  built from the parsed abbreviation files and installed for date/time
 *	  input, which will read it once it exists.
 */
#include "vortaq.h"

#include "port/vq_strings.h"
#include "timezone/tzparser.h"
#include "utils/datetime.h"

#include <cstdlib>
#include <cstring>

namespace
{
TimeZoneAbbrevTable *zoneabbrevtbl = nullptr;
}

void
InstallTimeZoneAbbrevs(TimeZoneAbbrevTable *table)
{
	zoneabbrevtbl = table;
}

TimeZoneAbbrevTable *
ConvertTimeZoneAbbrevs(TimeZoneAbbrevEntry *abbrevs, int n)
{
	/* The tokens, then the zone names of the dynamic ones. */
	Size		size = offsetof(TimeZoneAbbrevTable, abbrevs) +
		sizeof(TimeZoneAbbrevToken) * static_cast<Size>(Max(n, 1));

	for (int i = 0; i < n; i++)
		if (abbrevs[i].zone != nullptr)
			size += strlen(abbrevs[i].zone) + 1;

	auto	   *tbl = static_cast<TimeZoneAbbrevTable *>(malloc(size));

	if (tbl == nullptr)
		return nullptr;
	memset(tbl, 0, size);
	tbl->tblsize = size;
	tbl->numabbrevs = n;

	Size		names = offsetof(TimeZoneAbbrevTable, abbrevs) +
		sizeof(TimeZoneAbbrevToken) * static_cast<Size>(Max(n, 1));

	for (int i = 0; i < n; i++)
	{
		TimeZoneAbbrevToken *tok = &tbl->abbrevs[i];

		strlcpy(tok->token, abbrevs[i].abbrev, sizeof tok->token);
		if (abbrevs[i].zone != nullptr)
		{
			tok->kind = AbbrevKind::Dynamic;
			tok->value = static_cast<int32>(names);
			strcpy(reinterpret_cast<char *>(tbl) + names, abbrevs[i].zone);
			names += strlen(abbrevs[i].zone) + 1;
		}
		else
		{
			tok->kind = abbrevs[i].is_dst ? AbbrevKind::Daylight : AbbrevKind::Fixed;
			tok->value = abbrevs[i].offset;
		}
	}
	return tbl;
}
