/*
 * vq_collation_writer.cpp
 *	  The rows of the collation catalog.  A new collation depends on its
 *	  schema and its owner; the names are checked against the collations
 *	  of the schema for the same encoding and for any encoding, the unique
 *	  index staying the backstop.
 */
#include "vortaq.h"

#include "catalog/vq_collation_writer.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The encoding of a collation for any encoding. */
constexpr int32 kAnyEncoding = -1;

// Matches the exact encoding given and does not treat kAnyEncoding as a wildcard, which is why
// CollationCreate calls it twice.
bool
collation_exists(const char *collname, int32 collencoding, Oid collnamespace)
{
	return SearchSysCacheExists(CollationByNameEncodingSchema, PointerGetDatum(collname),
								Int32GetDatum(collencoding), ObjectIdGetDatum(collnamespace));
}

}								/* namespace */

// Returns the new row's OID. Both name checks run before the catalog is opened, and the
// dependencies and the hook come after the insert because they need that OID.
Oid
CollationCreate(const char *collname, Oid collnamespace, Oid collowner, int32 collencoding, const char *collcollate,
				const char *collctype)
{
	// Name columns have a fixed width, and forming the row copies all of it. The strings therefore
	// go through NameData buffers, which pad short names and cut long ones to NAMEDATALEN - 1
	// bytes.
	NameData	names[3];

	namestrcpy(&names[0], collname);
	namestrcpy(&names[1], collcollate);
	namestrcpy(&names[2], collctype);

	// The lookup uses the name as it will be stored, so a long name that is cut down to an
	// existing one is caught as a duplicate.
	if (collation_exists(NameStr(names[0]), collencoding, collnamespace))
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_OBJECT),
				 errmsg("collation \"%s\" for encoding \"%s\" already exists", collname,
						vq_encoding_to_char(collencoding))));
	// A collation for any encoding would clash with one for a single encoding: if a row with
	// encoding -1 has this name, creating it for encoding 6 stops here.
	if (collation_exists(NameStr(names[0]), kAnyEncoding, collnamespace))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("collation \"%s\" already exists", collname)));

	Relation	rel = heap_open(relation_oid::vq_collation, RowExclusiveLock);
	Datum		values[Natts_vq_collation];
	// All flags start false and stay so, since each column gets a value below.
	bool		nulls[Natts_vq_collation] = {};

	values[Anum_vq_collation_collname - 1] = PointerGetDatum(&names[0]);
	values[Anum_vq_collation_collnamespace - 1] = ObjectIdGetDatum(collnamespace);
	values[Anum_vq_collation_collowner - 1] = ObjectIdGetDatum(collowner);
	values[Anum_vq_collation_collencoding - 1] = Int32GetDatum(collencoding);
	values[Anum_vq_collation_collcollate - 1] = PointerGetDatum(&names[1]);
	values[Anum_vq_collation_collctype - 1] = PointerGetDatum(&names[2]);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	oid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	const ObjectAddress myself = {relation_oid::vq_collation, oid, 0};
	const ObjectAddress schema = {relation_oid::vq_namespace, collnamespace, 0};

	// A normal dependency stops the schema from being dropped on its own while the collation
	// exists, unless the drop cascades.
	recordDependencyOn(&myself, &schema, DEPENDENCY_NORMAL);
	recordDependencyOnOwner(relation_oid::vq_collation, oid, collowner);
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(relation_oid::vq_collation, oid, 0);

	relation_close(rel, RowExclusiveLock);
	return oid;
}

// Deletes only the catalog row; the dependency records written by CollationCreate are not touched
// here.
void
RemoveCollationById(Oid collationOid)
{
	ScanKeyData key;

	// The key is the row's OID, a system column, so the equality scan finds one row at most.
	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(collationOid));

	Relation	rel = heap_open(relation_oid::vq_collation, RowExclusiveLock);
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_collation_oid_index, true, SnapshotNow, 1, &key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
		elog(ERROR, "could not find tuple for collation %u", collationOid);
	// The deletion has to come before the scan ends, because tup belongs to the scan and its
	// t_self is read here.
	simple_heap_delete(rel, &tup->t_self);
	systable_endscan(scan);
	relation_close(rel, RowExclusiveLock);
}
