/*
 * pending_services.cpp
 *	  Stand-ins for services the function manager calls before their
 *	  subsystems provide them (see utils/pending_services.h).
 */
#include "vortaq.h"

#include <cstring>

#include "miscadmin.h"
#include "utils/pending_services.h"

void
ProcessGUCArray(const char *const *settings, int nsettings, GucContext context,
				GucSource source, ConfigSetAction action)
{
	for (int i = 0; i < nsettings; i++)
	{
		const char *eq = strchr(settings[i], '=');

		if (eq == nullptr)
		{
			ereport(WARNING,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("could not parse setting for parameter \"%s\"", settings[i])));
			continue;
		}

		char	   *name = pnstrdup(settings[i], eq - settings[i]);

		(void) set_config_option(name, eq + 1, context, source, action, true, 0);
		pfree(name);
	}
}

Oid
GetUserId(void)
{
	Oid			userid;
	int			sec_context;

	GetUserIdAndSecContext(&userid, &sec_context);
	return userid;
}

bool
superuser(void)
{
	return GetUserId() == 10;
}

void
vqstat_init_function_usage(FunctionCallFrame *fcinfo, VqStat_FunctionCallUsage *fcu)
{
	fcu->timing = false;
}

void
vqstat_end_function_usage(VqStat_FunctionCallUsage *fcu, bool finalize)
{
}
