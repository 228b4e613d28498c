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
