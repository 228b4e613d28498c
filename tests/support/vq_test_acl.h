/*
 * vq_test_acl.h
 *	  Access lists for tests: a list built from its items, written into the
 *	  access-list column of a catalog row (or any column changed), and the
 *	  current user switched to another role for the length of a scope.
 */
#ifndef VQ_TEST_ACL_H
#define VQ_TEST_ACL_H

#include <vector>

#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/syscache.h"

/* One item of an access list: grantee 0 is PUBLIC. */
struct VqTestAclItem
{
	Oid			grantee;
	Oid			grantor;
	PrivilegeMask		privs;
};

static_assert(sizeof(VqTestAclItem) == 12, "an access-list item is 12 bytes");

/* The list of these items (palloc'd); no items is the empty list, which grants nothing. */
inline Acl *
vq_test_acl(std::vector<VqTestAclItem> items)
{
	constexpr Oid kAclItemType = type_oid::aclitem;
	std::vector<Datum> elems;

	for (VqTestAclItem &item : items)
		elems.push_back(PointerGetDatum(&item));
	return reinterpret_cast<Acl *>(construct_array(elems.data(), static_cast<int>(elems.size()), kAclItemType,
												   sizeof(VqTestAclItem), false, 'i'));
}

/*
 * Inside a transaction: replaces column of the row of catalog that the
 * cache finds by its keys (isnull makes it null); the next command sees it.
 */
inline void
vq_test_set_column(int cacheId, Oid catalog, AttrNumber column, Datum value, bool isnull, Datum key1,
				   Datum key2 = 0)
{
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	HeapTuple	old = SearchSysCacheCopy(cacheId, key1, key2);

	if (old == nullptr)
		elog(ERROR, "no row to change in catalog %u", catalog);

	const int	natts = RelationGetDescr(rel)->natts;
	std::vector<Datum> values(natts);
	std::vector<uint8> nulls(natts);
	std::vector<uint8> replace(natts);

	values[column - 1] = value;
	nulls[column - 1] = isnull;
	replace[column - 1] = true;

	HeapTuple	tup = heap_modify_tuple(old, RelationGetDescr(rel), values.data(),
										reinterpret_cast<const bool *>(nulls.data()),
										reinterpret_cast<const bool *>(replace.data()));

	simple_heap_update(rel, &old->t_self, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

/* The same for an access-list column: a null acl makes it null, the kind's built-in list. */
inline void
vq_test_set_acl(int cacheId, Oid catalog, AttrNumber acl_column, const Acl *acl, Datum key1, Datum key2 = 0)
{
	vq_test_set_column(cacheId, catalog, acl_column, PointerGetDatum(acl), acl == nullptr, key1, key2);
}

/* The current user is role while the object lives. */
class VqTestAsRole
{
public:
	explicit VqTestAsRole(Oid role)
	{
		GetUserIdAndSecContext(&savedUser_, &savedContext_);
		SetUserIdAndSecContext(role, savedContext_);
	}
	~VqTestAsRole() { SetUserIdAndSecContext(savedUser_, savedContext_); }
	VqTestAsRole(const VqTestAsRole &) = delete;
	VqTestAsRole &operator=(const VqTestAsRole &) = delete;

private:
	Oid			savedUser_ = InvalidOid;
	int			savedContext_ = 0;
};

#endif							/* VQ_TEST_ACL_H */
