/*
 * tablespace.cpp
 *	  Tablespaces.  For now only the hooks of default_tablespace and
 *	  temp_tablespaces; without catalogs no name can be resolved, which is
 *	  what the hooks do outside a transaction anyway.
 */
#include "vortaq.h"

#include "commands/tablespace.h"
#include "utils/builtins.h"

bool
check_default_tablespace(char **newval, void **extra, GucSource source)
{
	return true;
}

bool
check_temp_tablespaces(char **newval, void **extra, GucSource source)
{
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

void
assign_temp_tablespaces(const char *newval, void *extra)
{
}
