/*
 * tzparser.cpp
 *	  Loading of time-zone abbreviation files.
 *
 * The files and their parser do not exist yet: every set loads as an empty
 * table, so that naming the "Default" set at start-up and on reload works.
 */
#include "vortaq.h"

#include "utils/datetime.h"
#include "utils/guc_tables.h"

TimeZoneAbbrevTable *
load_tzoffsets(const char *filename)
{
	auto	   *table = static_cast<TimeZoneAbbrevTable *>(
		guc_malloc(LOG, sizeof(TimeZoneAbbrevTable)));

	if (table == nullptr)
	{
		GUC_check_errmsg("out of memory");
		return nullptr;
	}
	table->tblsize = sizeof(TimeZoneAbbrevTable);
	table->numabbrevs = 0;
	return table;
}
