/*
 * fixture_session.h
 *	  A session of template1 on a copy of the run's cluster (the one
 *	  vq_mkcluster made, VQ_TEST_CLUSTER), in this process, and writers of
 *	  the rows its tests add: the lookups of the tests that use it read the
 *	  cluster's real catalog rows through the relation cache and the
 *	  catalog caches.  Each test gets a new copy, so a test may change the
 *	  catalogs.
 */
#ifndef FIXTURE_SESSION_H
#define FIXTURE_SESSION_H

#include "vq_test_cluster.h"


#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_relation_oids.h"
#include "utils/builtins.h"
#include "catalog/heap.h"
#include "catalog/vq_class.h"

#include <cerrno>
#include <cstring>
#include <string>

/* The database every fresh cluster has. */
constexpr Oid kVqTemplateDb = database_oid::template1;

/*
 * In a transaction: a composite type of that name and row type OID in
 * public, with desc's columns (those marked dropped are dropped after the
 * creation, as ALTER TYPE would); the command counter is advanced.  Returns
 * the relation of the type.
 */
inline Oid
vq_fixture_create_row_type(Oid type, const char *name, TupleDesc desc)
{
	TupleDesc	columns = CreateTupleDescCopy(desc);

	for (int i = 0; i < columns->natts; i++)
		columns->attrs[i]->attisdropped = false;

	Oid			relid = heap_create_with_catalog(name, namespace_oid::public_, 0, InvalidOid, type, InvalidOid,
												 10, columns, NIL, RELKIND_COMPOSITE_TYPE,
												 RELPERSISTENCE_PERMANENT, false, false, true, 0, ONCOMMIT_NOOP,
												 0, false, false, true);

	CommandCounterIncrement();
	for (int i = 0; i < desc->natts; i++)
		if (desc->attrs[i]->attisdropped)
			RemoveAttributeById(relid, static_cast<int16>(i + 1));
	CommandCounterIncrement();
	return relid;
}

/*
 * In a transaction: a collation row (name in public, any encoding) with its
 * LC_COLLATE and LC_CTYPE names (ctype null: the same as collate) and its
 * index entries; the command counter is advanced and the row is brought
 * into the catalog cache (so that a forked child finds it there, without
 * reading the catalog).
 */
inline void
vq_fixture_add_collation(Oid oid, const char *name, const char *collate, const char *ctype = nullptr)
{
	Relation	rel = heap_open(relation_oid::vq_collation, RowExclusiveLock);
	NameData	names[3];
	Datum		values[Natts_vq_collation];
	bool		nulls[Natts_vq_collation] = {};

	namestrcpy(&names[0], name);
	namestrcpy(&names[1], collate);
	namestrcpy(&names[2], ctype != nullptr ? ctype : collate);
	values[Anum_vq_collation_collname - 1] = PointerGetDatum(&names[0]);
	values[Anum_vq_collation_collnamespace - 1] = ObjectIdGetDatum(namespace_oid::public_);
	values[Anum_vq_collation_collowner - 1] = ObjectIdGetDatum(role_oid::bootstrap_superuser);
	values[Anum_vq_collation_collencoding - 1] = Int32GetDatum(-1);
	values[Anum_vq_collation_collcollate - 1] = PointerGetDatum(&names[1]);
	values[Anum_vq_collation_collctype - 1] = PointerGetDatum(&names[2]);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	EXPECT_TRUE(SearchSysCacheExists(CollationByOid, ObjectIdGetDatum(oid))) << "collation " << oid;
}

/* A session of template1 on the test's own copy of the cluster. */
class VqFixtureSessionTest : public VqClusterSessionTest
{
protected:
	VqFixtureSessionTest() : VqClusterSessionTest(kVqTemplateDb) {}
};

#endif							/* FIXTURE_SESSION_H */
