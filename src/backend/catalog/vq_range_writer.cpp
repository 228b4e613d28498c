/*
 * vq_range_writer.cpp
 *	  The rows of vq_range.  A range type depends normally on its subtype
 *	  and operator class, and on its collation, canonical function and
 *	  subtype-difference function when it has them.
 */
#include "vortaq.h"

#include "catalog/vq_range_writer.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_range.h"
#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"

void
RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass, Oid rangeCanonical,
			Oid rangeSubDiff)
{
	Relation	rel = heap_open(relation_oid::vq_range, RowExclusiveLock);
	Datum		values[Natts_vq_range];
	bool		nulls[Natts_vq_range] = {};

	values[Anum_vq_range_rngtypid - 1] = ObjectIdGetDatum(rangeTypeOid);
	values[Anum_vq_range_rngsubtype - 1] = ObjectIdGetDatum(rangeSubType);
	values[Anum_vq_range_rngcollation - 1] = ObjectIdGetDatum(rangeCollation);
	values[Anum_vq_range_rngsubopc - 1] = ObjectIdGetDatum(rangeSubOpclass);
	values[Anum_vq_range_rngcanonical - 1] = ObjectIdGetDatum(rangeCanonical);
	values[Anum_vq_range_rngsubdiff - 1] = ObjectIdGetDatum(rangeSubDiff);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	const ObjectAddress myself = {relation_oid::vq_type, rangeTypeOid, 0};
	const struct
	{
		Oid			classId;
		Oid			objectId;
		bool		always;		/* recorded even when 0 */
	}			referenced[] = {
		{relation_oid::vq_type, rangeSubType, true},
		{relation_oid::vq_opclass, rangeSubOpclass, true},
		{relation_oid::vq_collation, rangeCollation, false},
		{relation_oid::vq_proc, rangeCanonical, false},
		{relation_oid::vq_proc, rangeSubDiff, false},
	};

	for (const auto &r : referenced)
	{
		if (!r.always && !OidIsValid(r.objectId))
			continue;

		const ObjectAddress other = {r.classId, r.objectId, 0};

		recordDependencyOn(&myself, &other, DEPENDENCY_NORMAL);
	}
	relation_close(rel, RowExclusiveLock);
}

void
RangeDelete(Oid rangeTypeOid)
{
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_range_rngtypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(rangeTypeOid));
	vq_remove_rows_by_key(relation_oid::vq_range, index_oid::vq_range_rngtypid_index, 1, &key);
}
