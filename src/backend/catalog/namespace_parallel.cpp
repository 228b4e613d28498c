/*
 * namespace_parallel.cpp
 *	  Least bodies of the privilege checks and type-coercion tests the
 *	  namespace code and the operator-class lookups call, while their own
 *	  files are written.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

/* Whether a stored access list grants the role (or PUBLIC) every bit of mode. */
bool
acl_grants(HeapTuple tup, int cacheId, AttrNumber aclcol, Oid roleid, AclMode mode, bool *isnull)
{
	Datum		d = SysCacheGetAttr(cacheId, tup, aclcol, isnull);

	if (*isnull)
		return false;

	auto	   *acl = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(d))));
	const int	n = acl->dim_count > 0 ? ARR_DIMS(acl)[0] : 0;
	const char *items = reinterpret_cast<const char *>(acl) + ARR_OVERHEAD_NONULLS(1);
	AclMode		held = 0;

	for (int i = 0; i < n; i++)
	{
		Oid			grantee;
		AclMode		privs;

		memcpy(&grantee, items + 12 * i, sizeof(Oid));
		memcpy(&privs, items + 12 * i + 8, sizeof(AclMode));
		if (grantee == roleid || grantee == InvalidOid)
			held |= privs & 0xFFFF;
	}
	return (held & mode) == mode;
}

AclResult
object_aclcheck(int cacheId, Oid oid, AttrNumber ownercol, AttrNumber aclcol, Oid roleid, AclMode mode,
				AclMode default_public)
{
	if (superuser_arg(roleid))
		return ACLCHECK_OK;

	HeapTuple	tup = SearchSysCache(cacheId, ObjectIdGetDatum(oid));

	if (tup == nullptr)
		return ACLCHECK_NO_PRIV;

	bool		isnull;
	const Oid	owner = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, ownercol, &isnull));
	const bool	granted = owner == roleid || acl_grants(tup, cacheId, aclcol, roleid, mode, &isnull) ||
		(isnull && (mode & ~default_public) == 0);

	ReleaseSysCache(tup);
	return granted ? ACLCHECK_OK : ACLCHECK_NO_PRIV;
}

}								/* namespace */

/* weak: written in parallel (schema privilege check), deleted at merge */
__attribute__((weak)) AclResult
vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode)
{
	return object_aclcheck(SchemaByOid, nsp_oid, 2, 3, roleid, mode, 0);
}

/* weak: written in parallel (database privilege check), deleted at merge */
__attribute__((weak)) AclResult
vq_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode)
{
	return object_aclcheck(DatabaseByOid, db_oid, 2, 13, roleid, mode, ACL_CREATE_TEMP | (1 << 11));
}

/* weak: written in parallel (relation ownership check), deleted at merge */
__attribute__((weak)) bool
vq_class_ownercheck(Oid class_oid, Oid roleid)
{
	if (superuser_arg(roleid))
		return true;

	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(class_oid));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation with OID %u does not exist", class_oid)));

	bool		isnull;
	const bool	owner = DatumGetObjectId(SysCacheGetAttr(RelationByOid, tup, 5, &isnull)) == roleid;

	ReleaseSysCache(tup);
	return owner;
}

/* weak: written in parallel (privilege error reports), deleted at merge */
__attribute__((weak)) void
aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname)
{
	const bool	schema = static_cast<int32>(objectkind) == 9;

	if (aclerr == ACLCHECK_OK)
		return;
	if (aclerr == ACLCHECK_NO_PRIV)
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg(schema ? "permission denied for schema %s" : "permission denied for relation %s",
							   objectname)));
	ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
					errmsg(schema ? "must be owner of schema %s" : "must be owner of relation %s", objectname)));
}

/* weak: written in parallel (type coercion), deleted at merge */
__attribute__((weak)) bool
IsBinaryCoercible(Oid srctype, Oid targettype)
{
	return srctype == targettype;
}

/* weak: written in parallel (type coercion), deleted at merge */
__attribute__((weak)) char
TypeCategory(Oid type)
{
	(void) type;
	return 'U';
}

/* weak: written in parallel (type coercion), deleted at merge */
__attribute__((weak)) bool
IsPreferredType(char category, Oid type)
{
	(void) category;
	(void) type;
	return false;
}
