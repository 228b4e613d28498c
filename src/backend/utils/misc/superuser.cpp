/*
 * superuser.cpp
 *	  The superuser test, with a one-entry cache: privilege checks ask about
 *	  the same role over and over, and a catalog lookup each time would be
 *	  the most expensive part of them.  Any change to a role row empties the
 *	  cache.
 */
#include "vortaq.h"

#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "utils/inval.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{
Oid			last_roleid = InvalidOid;
bool		last_roleid_is_super = false;

/* The role's superuser attribute from the role catalog; a missing role is none. */
bool
role_is_superuser(Oid roleid)
{
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple == nullptr)
		return false;

	const bool	result = vq_row_fixed_part<FormData_vq_authid>(tuple)->rolsuper;

	ReleaseSysCache(tuple);
	return result;
}

}								/* namespace */

/* A role row changed: the cached answer may be stale. */
void
forget_cached_role(Datum arg, int cacheid, uint32 hashvalue)
{
	(void) arg;
	(void) cacheid;
	(void) hashvalue;
	last_roleid = InvalidOid;
}

namespace
{
}

bool
superuser(void)
{
	return superuser_arg(GetUserId());
}

bool
superuser_arg(Oid roleid)
{
	if (OidIsValid(last_roleid) && last_roleid == roleid)
		return last_roleid_is_super;

	bool		result;

	/* Without a supervisor (single-user, bootstrap) the bootstrap superuser needs no lookup. */
	if (!IsUnderVqmaster && roleid == role_oid::bootstrap_superuser)
		result = true;
	else
		result = role_is_superuser(roleid);

	/* Role changes reach forget_cached_role through the kept answers' table. */
	last_roleid = roleid;
	last_roleid_is_super = result;
	return result;
}
