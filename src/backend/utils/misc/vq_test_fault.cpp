/*
 * vq_test_fault.cpp
 *	  Failures that tests inject at named points (see utils/vq_test_fault.h).
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "utils/elog.h"
#include "utils/vq_test_fault.h"

namespace
{

/* Whether the comma-separated list holds the name as one of its items. */
bool
list_names(const char *list, const char *name)
{
	const size_t len = strlen(name);

	for (const char *item = list; item != nullptr; item = strchr(item, ','))
	{
		if (*item == ',')
			item++;
		if (strncmp(item, name, len) == 0 && (item[len] == '\0' || item[len] == ','))
			return true;
	}
	return false;
}

}								/* namespace */

bool
vq_test_fault_named(const char *point)
{
	const char *faults = getenv("VQ_TEST_FAULT");

	return faults != nullptr && list_names(faults, point);
}

void
vq_test_fault_point(const char *point)
{
	if (vq_test_fault_named(point))
		elog(ERROR, "fault injected at \"%s\"", point);
}

void
vq_test_pause_point(const char *point)
{
	if (!vq_test_fault_named(point))
		return;

	char		hold[MAXVQPATH];
	struct stat st;

	/* Relative to the data directory, the working directory of every server process. */
	vq_snprintf(hold, sizeof hold, "%s.hold", point);
	ereport(LOG, (errmsg_internal("paused at \"%s\"", point)));
	while (stat(hold, &st) == 0)
		vq_usleep(10000L);
}
