/*
 * vq_conversion.cpp
 *	  The conversion catalog: creating a conversion (which depends on its
 *	  function, its schema and its owner), removing one, and reading the
 *	  default conversion of a schema for a pair of encodings through the
 *	  cache of default conversions.  The search of the path is
 *	  FindDefaultConversionProc's (namespace).
 */
#include "vortaq.h"

#include "catalog/vq_conversion_writer.h"

#include "catalog/vq_conversion.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "utils/fmgroids.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "mb/vq_wchar.h"
#include "utils/catcache.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

Oid
FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding)
{
	CatCacheList *catlist = SearchSysCacheList(DefaultConversion, 3, ObjectIdGetDatum(name_space),
											   Int32GetDatum(for_encoding), Int32GetDatum(to_encoding));
	Oid			proc = InvalidOid;

	for (int i = 0; i < catlist->n_members; i++)
	{
		HeapTuple	tup = &catlist->members[i]->tuple;
		bool		isnull;

		if (DatumGetBool(SysCacheGetAttr(DefaultConversion, tup, Anum_vq_conversion_condefault, &isnull)) && !isnull)
		{
			proc = DatumGetObjectId(SysCacheGetAttr(DefaultConversion, tup, Anum_vq_conversion_conproc, &isnull));
			break;
		}
	}
	ReleaseCatCacheList(catlist);
	return proc;
}

Oid
ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding, int32 contoencoding,
				 Oid conproc, bool def)
{
	if (conname == nullptr)
		elog(ERROR, "no conversion name supplied");

	NameData	cname;

	namestrcpy(&cname, conname);
	if (SearchSysCacheExists(ConversionByNameSchema, PointerGetDatum(&cname), ObjectIdGetDatum(connamespace)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("conversion \"%s\" already exists", conname)));
	if (def && OidIsValid(FindDefaultConversion(connamespace, conforencoding, contoencoding)))
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_OBJECT),
				 errmsg("default conversion for %s to %s already exists", vq_encoding_to_char(conforencoding),
						vq_encoding_to_char(contoencoding))));

	Relation	rel = heap_open(relation_oid::vq_conversion, RowExclusiveLock);
	Datum		values[Natts_vq_conversion];
	bool		nulls[Natts_vq_conversion] = {};

	values[Anum_vq_conversion_conname - 1] = PointerGetDatum(&cname);
	values[Anum_vq_conversion_connamespace - 1] = ObjectIdGetDatum(connamespace);
	values[Anum_vq_conversion_conowner - 1] = ObjectIdGetDatum(conowner);
	values[Anum_vq_conversion_conforencoding - 1] = Int32GetDatum(conforencoding);
	values[Anum_vq_conversion_contoencoding - 1] = Int32GetDatum(contoencoding);
	values[Anum_vq_conversion_conproc - 1] = ObjectIdGetDatum(conproc);
	values[Anum_vq_conversion_condefault - 1] = BoolGetDatum(def);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	oid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	const ObjectAddress myself = {relation_oid::vq_conversion, oid, 0};
	const ObjectAddress function = {relation_oid::vq_proc, conproc, 0};
	const ObjectAddress schema = {relation_oid::vq_namespace, connamespace, 0};

	recordDependencyOn(&myself, &function, DEPENDENCY_NORMAL);
	recordDependencyOn(&myself, &schema, DEPENDENCY_NORMAL);
	recordDependencyOnOwner(relation_oid::vq_conversion, oid, conowner);
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(relation_oid::vq_conversion, oid, 0);

	relation_close(rel, RowExclusiveLock);
	return oid;
}

/* A plain scan of the catalog: conversions are few. */
void
RemoveConversionById(Oid conversionOid)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(conversionOid));

	Relation	rel = heap_open(relation_oid::vq_conversion, RowExclusiveLock);
	SysScanDescriptor scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 1, &key);
	HeapTuple	tup = systable_getnext(scan);

	if (tup == nullptr)
		elog(ERROR, "could not find tuple for conversion %u", conversionOid);
	simple_heap_delete(rel, &tup->t_self);
	systable_endscan(scan);
	relation_close(rel, RowExclusiveLock);
}
