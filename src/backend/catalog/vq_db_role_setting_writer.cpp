/*
 * vq_db_role_setting_writer.cpp
 *	  The rows of vq_db_role_setting: one per (database, role) pair, 0
 *	  standing for every database or every role, holding an array of
 *	  "name=value" items.  A row whose array becomes empty goes.  At
 *	  session start the rows are applied from the most specific pair to
 *	  the least; a setting set from a more specific source is not
 *	  overridden by a less specific one.
 */
#include "vortaq.h"

#include "catalog/vq_db_role_setting_writer.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_db_role_setting.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "utils/array.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

/* The keys of the row of (databaseid, roleid); both are always given. */
void
setting_keys(ScanKeyData keys[2], Oid databaseid, Oid roleid)
{
	ScanKeyInit(&keys[0], Anum_vq_db_role_setting_setdatabase, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(databaseid));
	ScanKeyInit(&keys[1], Anum_vq_db_role_setting_setrole, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(roleid));
}

/* The row's array, or null when its setconfig is null. */
ArrayHeader *
setting_array(HeapTuple tuple, TupleDesc desc)
{
	bool		isnull;
	Datum		datum = heap_getattr(tuple, Anum_vq_db_role_setting_setconfig, desc, &isnull);

	return isnull ? nullptr : reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(datum));
}

/* The row with a new array, or without a row when the array is null. */
void
replace_or_delete(Relation rel, HeapTuple tuple, ArrayHeader *newarray)
{
	if (newarray == nullptr)
	{
		simple_heap_delete(rel, &tuple->t_self);
		return;
	}

	Datum		values[Natts_vq_db_role_setting] = {};
	bool		nulls[Natts_vq_db_role_setting] = {};
	bool		replace[Natts_vq_db_role_setting] = {};

	values[Anum_vq_db_role_setting_setconfig - 1] = PointerGetDatum(newarray);
	replace[Anum_vq_db_role_setting_setconfig - 1] = true;

	HeapTuple	newtuple = heap_modify_tuple(tuple, RelationGetDescr(rel), values, nulls, replace);

	simple_heap_update(rel, &tuple->t_self, newtuple);
	CatalogUpdateIndexes(rel, newtuple);
}

}								/* namespace */

void
AlterSetting(Oid databaseid, Oid roleid, SetVariableStmt *setstmt)
{
	char	   *valuestr = ExtractSetVariableArgs(setstmt);
	Relation	rel = heap_open(relation_oid::vq_db_role_setting, RowExclusiveLock);
	ScanKeyData keys[2];

	setting_keys(keys, databaseid, roleid);

	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_db_role_setting_setdatabase_setrole_index, true,
												SnapshotNow, 2, keys);
	HeapTuple	tuple = systable_getnext(scan);

	if (setstmt->kind == VAR_RESET_ALL)
	{
		if (tuple != nullptr)
		{
			ArrayHeader *array = setting_array(tuple, RelationGetDescr(rel));

			/* A superuser resets everything; another user only what he may. */
			replace_or_delete(rel, tuple, array == nullptr ? nullptr : GUCArrayReset(array));
		}
	}
	else if (tuple != nullptr)
	{
		ArrayHeader *array = setting_array(tuple, RelationGetDescr(rel));

		array = valuestr != nullptr ? GUCArrayAdd(array, setstmt->name, valuestr)
			: GUCArrayDelete(array, setstmt->name);
		replace_or_delete(rel, tuple, array);
	}
	else if (valuestr != nullptr)
	{
		Datum		values[Natts_vq_db_role_setting];
		bool		nulls[Natts_vq_db_role_setting] = {};

		values[Anum_vq_db_role_setting_setdatabase - 1] = ObjectIdGetDatum(databaseid);
		values[Anum_vq_db_role_setting_setrole - 1] = ObjectIdGetDatum(roleid);
		values[Anum_vq_db_role_setting_setconfig - 1] =
			PointerGetDatum(GUCArrayAdd(nullptr, setstmt->name, valuestr));

		HeapTuple	newtuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		simple_heap_insert(rel, newtuple);
		CatalogUpdateIndexes(rel, newtuple);
	}

	InvokeObjectPostAlterHookArg(relation_oid::vq_db_role_setting, databaseid, 0, roleid, false);
	systable_endscan(scan);
	/* The lock stays to the end of the transaction. */
	relation_close(rel, NoLock);
}

void
DropSetting(Oid databaseid, Oid roleid)
{
	Relation	relsetting = heap_open(relation_oid::vq_db_role_setting, RowExclusiveLock);
	ScanKeyData keys[2];
	int			numkeys = 0;

	if (OidIsValid(databaseid))
		ScanKeyInit(&keys[numkeys++], Anum_vq_db_role_setting_setdatabase, BTREE_EQUAL, fn_oid::oideq,
					ObjectIdGetDatum(databaseid));
	if (OidIsValid(roleid))
		ScanKeyInit(&keys[numkeys++], Anum_vq_db_role_setting_setrole, BTREE_EQUAL, fn_oid::oideq,
					ObjectIdGetDatum(roleid));

	HeapScanDescriptor scan = heap_beginscan(relsetting, SnapshotNow, numkeys, keys);
	HeapTuple	tup;

	while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		simple_heap_delete(relsetting, &tup->t_self);
	heap_endscan(scan);
	relation_close(relsetting, RowExclusiveLock);
}

void
ApplySetting(Oid databaseid, Oid roleid, Relation relsetting, GucSource source)
{
	ScanKeyData keys[2];

	setting_keys(keys, databaseid, roleid);

	SysScanDescriptor scan = systable_beginscan(relsetting, index_oid::vq_db_role_setting_setdatabase_setrole_index,
												true, SnapshotNow, 2, keys);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		ArrayHeader *array = setting_array(tup, RelationGetDescr(relsetting));

		if (array != nullptr)
			ProcessGUCArray(array, VQC_SUSET, source, GUC_ACTION_SET);
	}
	systable_endscan(scan);
}
