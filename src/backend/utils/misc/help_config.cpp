/*
 * help_config.cpp
 *	  The configuration listing ("vortaq --describe-config").
 *
 * The listing needs the table of configuration variables, which does not
 * exist yet: the entry says so and ends the process with a failure status,
 * so that a tool reading the listing does not take silence for an empty
 * table.
 */
#include "vortaq.h"

#include "utils/help_config.h"

void
GucInfoMain(void)
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("the configuration listing is not available yet")));
}
