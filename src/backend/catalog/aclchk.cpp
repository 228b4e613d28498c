/*
 * aclchk.cpp
 *	  Default privileges of new objects.
 */
#include "vortaq.h"

#include "utils/acl.h"

#include "nodes/parsenodes.h"

/* No role has default privileges before ALTER DEFAULT PRIVILEGES exists. */
/* stand-in [default-privileges] until GRANT and default privileges */
Acl *
get_user_default_acl(AclObjectType objtype, Oid ownerId, Oid nsp_oid)
{
	(void) objtype;
	(void) ownerId;
	(void) nsp_oid;
	return nullptr;
}
