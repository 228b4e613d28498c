/*
 * superuser.cpp
 *	  The superuser test, with a one-entry cache: privilege checks ask about
 *	  the same role over and over, and a catalog lookup each time would be
 *	  the most expensive part of them.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "utils/init_pending_services.h"
#include "utils/superuser.h"

namespace
{
Oid			last_roleid = InvalidOid;
bool		last_roleid_is_super = false;
bool		roleid_callback_registered = false;

/* The role's superuser attribute from the role catalog; a missing role is none. */
bool
role_is_superuser(Oid roleid)
{
	const StandInRole *role = GetRoleTupleByOid(roleid);

	return role != nullptr && role->rolsuper;
}
}

bool
superuser(void)
{
	return superuser_arg(GetUserId());
}

/* stand-in [role-lookups] until the role catalog */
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

	if (!roleid_callback_registered)
	{
		/* The invalidation callback of the role cache comes with the catalog caches. */
		roleid_callback_registered = true;
	}

	last_roleid = roleid;
	last_roleid_is_super = result;
	return result;
}
