/*
 * aclchk_parallel.cpp
 *	  Weak forms of the access-list, membership and visibility routines the
 *	  privilege checks and the name generators call, which are being
 *	  written at the same time in their own files; the real definitions
 *	  replace these at link time.
 */
#include "vortaq.h"

#include "utils/acl.h"

#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

namespace
{

struct ParallelAclItem
{
	Oid			grantee;
	Oid			grantor;
	AclMode		privs;
};

static_assert(sizeof(ParallelAclItem) == 12);

constexpr Oid kAclItemType = 1033;

}								/* namespace */

/* weak: written in parallel (access-list evaluation), deleted at merge */
__attribute__((weak)) AclMode
aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, PrivilegeMaskHow how)
{
	if (acl == nullptr)
		elog(ERROR, "null ACL");
	if (mask == 0)
		return 0;

	AclMode		result = 0;

	/* The owner's grant options are implicit. */
	if ((mask & 0xFFFF0000u) != 0 && has_privs_of_role(roleid, ownerId))
		result = mask & 0xFFFF0000u;

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(const_cast<Acl *>(acl));
	int			n = array->dim_count == 0 ? 0 : ARR_DIMS(array)[0];
	const ParallelAclItem *items = reinterpret_cast<const ParallelAclItem *>(ARR_DATA_PTR(array));

	for (int i = 0; i < n; i++)
	{
		if (items[i].grantee == InvalidOid || items[i].grantee == roleid ||
			has_privs_of_role(roleid, items[i].grantee))
			result |= items[i].privs & mask;
		if (how == VQ_ACLMASK_ALL ? result == mask : result != 0)
			break;
	}
	return result;
}

/* weak: written in parallel (built-in access lists), deleted at merge */
__attribute__((weak)) Acl *
acldefault(AclObjectType objtype, Oid ownerId)
{
	AclMode		world = 0;
	AclMode		owner = 0;

	switch (static_cast<int>(objtype))
	{
		case ACL_OBJECT_RELATION:
			owner = 0x07F;
			break;
		case ACL_OBJECT_SEQUENCE:
			owner = 0x106;
			break;
		case ACL_OBJECT_DATABASE:
			owner = 0xE00;
			world = 0xC00;
			break;
		case ACL_OBJECT_DOMAIN:
		case ACL_OBJECT_LANGUAGE:
		case ACL_OBJECT_TYPE:
			owner = world = ACL_USAGE;
			break;
		case ACL_OBJECT_FDW:
		case ACL_OBJECT_FOREIGN_SERVER:
			owner = ACL_USAGE;
			break;
		case ACL_OBJECT_FUNCTION:
			owner = world = ACL_EXECUTE;
			break;
		case ACL_OBJECT_LARGEOBJECT:
			owner = 0x006;
			break;
		case ACL_OBJECT_NAMESPACE:
			owner = 0x300;
			break;
		case ACL_OBJECT_TABLESPACE:
			owner = ACL_CREATE;
			break;
		default:
			break;
	}

	ParallelAclItem items[2];
	Datum		elems[2];
	int			n = 0;

	if (world != 0)
		items[n++] = {InvalidOid, ownerId, world};
	if (owner != 0)
		items[n++] = {ownerId, ownerId, owner};
	for (int i = 0; i < n; i++)
		elems[i] = PointerGetDatum(&items[i]);
	return reinterpret_cast<Acl *>(construct_array(elems, n, kAclItemType, sizeof(ParallelAclItem), false, 'i'));
}

/* weak: written in parallel (role membership), deleted at merge */
__attribute__((weak)) bool
has_privs_of_role(Oid member, Oid role)
{
	return member == role || superuser_arg(member);
}

/* weak: written in parallel (temporary schemas), deleted at merge */
__attribute__((weak)) bool
isTempNamespace(Oid namespaceId)
{
	(void) namespaceId;
	return false;
}

/* weak: written in parallel (visibility on the search path), deleted at merge */
__attribute__((weak)) bool
RelationIsVisible(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);

	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	Oid			nsp = form->relnamespace;
	NameData	name = form->relname;
	bool		visible = false;

	ReleaseSysCache(tup);

	List	   *path = fetch_search_path(true);
	ListElement *l;

	foreach(l, path)
	{
		Oid			entry = lfirst_oid(l);

		if (entry == nsp)
		{
			visible = true;
			break;
		}
		if (OidIsValid(GetSysCacheOid(RelationByNameSchema, PointerGetDatum(&name), ObjectIdGetDatum(entry))))
			break;
	}
	list_free(path);
	return visible;
}

namespace
{

/* Whether the schema is on the search path (the implicit schemas included). */
bool
on_search_path(Oid nsp)
{
	List	   *path = fetch_search_path(true);
	bool		found = list_member_oid(path, nsp);

	list_free(path);
	return found;
}

}								/* namespace */

/* weak: written in parallel (visibility on the search path), deleted at merge */
__attribute__((weak)) bool
CollationIsVisible(Oid collid)
{
	HeapTuple	tup = SearchSysCache(CollationByOid, ObjectIdGetDatum(collid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for collation %u", collid);

	bool		isnull = false;
	Oid			nsp = DatumGetObjectId(SysCacheGetAttr(CollationByOid, tup, 2, &isnull));

	ReleaseSysCache(tup);
	return on_search_path(nsp);
}

/* weak: written in parallel (visibility on the search path), deleted at merge */
__attribute__((weak)) bool
OpclassIsVisible(Oid opcid)
{
	HeapTuple	tup = SearchSysCache(OperatorClassByOid, ObjectIdGetDatum(opcid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for opclass %u", opcid);

	bool		isnull = false;
	Oid			nsp = DatumGetObjectId(SysCacheGetAttr(OperatorClassByOid, tup, 3, &isnull));

	ReleaseSysCache(tup);
	return on_search_path(nsp);
}
