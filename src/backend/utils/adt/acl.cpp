/*
 * acl.cpp
 *	  Access-right checks on types.
 *
 * The access-right lists of the type catalog do not exist yet, so every
 * role holds every right on every type; the error report of a failed check
 * is the final one.
 */
#include "vortaq.h"

#include "utils/acl.h"
#include "utils/builtins.h"

/* stand-in [type-acl] until the type catalog */
AclResult
vq_type_aclcheck(Oid type_oid, Oid roleid, AclMode mode)
{
	(void) type_oid;
	(void) roleid;
	(void) mode;
	return ACLCHECK_OK;
}

/* stand-in [table-acl] until privileges */
bool		vq_acl_select_granted = true;

/* stand-in [table-acl] until privileges */
AclResult
vq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode)
{
	(void) table_oid;
	(void) roleid;
	return (mode & ACL_SELECT) && !vq_acl_select_granted ? ACLCHECK_NO_PRIV : ACLCHECK_OK;
}

/* stand-in [table-acl] until privileges */
bool		vq_acl_column_select_granted = false;

/* stand-in [table-acl] until privileges */
AclResult
vq_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, AclMode mode)
{
	(void) attnum;
	if ((mode & ACL_SELECT) && vq_acl_column_select_granted)
		return ACLCHECK_OK;
	return vq_class_aclcheck(table_oid, roleid, mode);
}

void
aclcheck_error_type(AclResult aclerr, Oid typeOid)
{
	switch (aclerr)
	{
		case ACLCHECK_OK:
			break;
		case ACLCHECK_NO_PRIV:
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("permission denied for type %s", format_type_be(typeOid))));
			break;
		case ACLCHECK_NOT_OWNER:
			ereport(ERROR,
					(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					 errmsg("must be owner of type %s", format_type_be(typeOid))));
			break;
	}
}
