/*
 * pending_services.cpp
 *	  Stand-ins for the settings registry and the role identity (see
 *	  utils/pending_services.h): just enough state for the function manager's
 *	  security wrapper and for plug-in loading to run.
 */
#include "vortaq.h"

#include <cstring>

#include "utils/memutils.h"
#include "utils/pending_services.h"

char	   *Dynamic_library_path = const_cast<char *>("$libdir");
int			vqstat_track_functions = 0;

namespace
{
struct PendingSetting
{
	char	   *name;
	char	   *value;
	int			level;
};
}

static int	nest_level = 0;
static PendingSetting settings[64];
static int	nsettings = 0;

static Oid	current_user_id = 10;	/* the bootstrap superuser */
static int	current_sec_context = 0;

int
NewGUCNestLevel(void)
{
	return ++nest_level;
}

void
AtEOXact_GUC(bool isCommit, int nestLevel)
{
	while (nsettings > 0 && settings[nsettings - 1].level >= nestLevel)
	{
		nsettings--;
		pfree(settings[nsettings].name);
		pfree(settings[nsettings].value);
	}
	nest_level = nestLevel - 1;
}

void
ProcessGUCArray(const char *const *list, int n, GucContext context, GucSource source,
				ConfigSetAction action)
{
	for (int i = 0; i < n; i++)
	{
		const char *eq = strchr(list[i], '=');

		if (eq == nullptr || nsettings == lengthof(settings))
			elog(ERROR, "could not apply setting \"%s\"", list[i]);
		settings[nsettings].name = MemoryContextStrdup(TopMemoryContext, list[i]);
		settings[nsettings].name[eq - list[i]] = '\0';
		settings[nsettings].value = MemoryContextStrdup(TopMemoryContext, eq + 1);
		settings[nsettings].level = nest_level;
		nsettings++;
	}
}

const char *
pending_setting(const char *name)
{
	for (int i = nsettings - 1; i >= 0; i--)
		if (strcmp(settings[i].name, name) == 0)
			return settings[i].value;
	return nullptr;
}

void
GetUserIdAndSecContext(Oid *userid, int *sec_context)
{
	*userid = current_user_id;
	*sec_context = current_sec_context;
}

void
SetUserIdAndSecContext(Oid userid, int sec_context)
{
	current_user_id = userid;
	current_sec_context = sec_context;
}

Oid
GetUserId(void)
{
	return current_user_id;
}

bool
superuser(void)
{
	return current_user_id == 10;
}

void
vqstat_init_function_usage(FunctionCallFrame *fcinfo, VqStat_FunctionCallUsage *fcu)
{
	fcu->timing = false;		/* no statistics collector to report to yet */
}

void
vqstat_end_function_usage(VqStat_FunctionCallUsage *fcu, bool finalize)
{
}
