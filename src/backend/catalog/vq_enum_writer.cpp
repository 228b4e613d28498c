/*
 * vq_enum_writer.cpp
 *	  The rows of vq_enum.  A new enum's labels get sort orders 1 .. n and
 *	  even OIDs in ascending order.  A label added between two others takes
 *	  the mean of their sort orders; when float can no longer tell the
 *	  mean from a neighbour, all labels are renumbered 1 .. n first.  An
 *	  added label keeps the even-OID promise when it can: an even OID is
 *	  taken only when it falls in the right place among the even OIDs of
 *	  the labels before and after it; an odd OID that would also fit is
 *	  passed over, so odd OIDs mark the labels that promise nothing.
 */
#include "vortaq.h"

#include "catalog/vq_enum_writer.h"

#include <algorithm>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "miscadmin.h"
#include "nodes/value.h"
#include "storage/lmgr.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

Oid			binary_upgrade_next_vq_enum_oid = InvalidOid;

namespace
{

constexpr int kMaxLabelBytes = NAMEDATALEN - 1;

void
check_label_length(const char *label)
{
	if (strlen(label) > static_cast<size_t>(kMaxLabelBytes))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_NAME),
				 errmsg("invalid enum label \"%s\"", label),
				 errdetail("Labels must be %d characters or less.", kMaxLabelBytes)));
}

void
insert_label(Relation rel, Oid enumTypeOid, float sortOrder, const char *label, Oid oid)
{
	NameData	enumlabel;
	Datum		values[Natts_vq_enum];
	bool		nulls[Natts_vq_enum] = {};

	namestrcpy(&enumlabel, label);
	values[Anum_vq_enum_enumtypid - 1] = ObjectIdGetDatum(enumTypeOid);
	values[Anum_vq_enum_enumsortorder - 1] = Float4GetDatum(sortOrder);
	values[Anum_vq_enum_enumlabel - 1] = PointerGetDatum(&enumlabel);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
}

const FormData_vq_enum *
enum_form(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_enum>(tup);
}

/* The type's labels, by sort order. */
std::vector<HeapTuple>
sorted_labels(CatCacheList *list)
{
	std::vector<HeapTuple> labels;

	for (int i = 0; i < list->n_members; i++)
		labels.push_back(&list->members[i]->tuple);
	std::sort(labels.begin(), labels.end(), [](HeapTuple a, HeapTuple b) {
		return enum_form(a)->enumsortorder < enum_form(b)->enumsortorder;
	});
	return labels;
}

/* Sort orders 1 .. n in the present order, writing only the rows that change. */
void
renumber_enum_labels(Relation rel, const std::vector<HeapTuple> &labels)
{
	for (int i = static_cast<int>(labels.size()) - 1; i >= 0; i--)
	{
		const float wanted = static_cast<float>(i + 1);

		if (enum_form(labels[i])->enumsortorder == wanted)
			continue;

		HeapTuple	newtup = heap_copytuple(labels[i]);

		const_cast<FormData_vq_enum *>(enum_form(newtup))->enumsortorder = wanted;
		simple_heap_update(rel, &newtup->t_self, newtup);
		CatalogUpdateIndexes(rel, newtup);
		heap_freetuple(newtup);
	}
	/* So that the next read sees the new orders. */
	CommandCounterIncrement();
}

/*
 * Whether the OID is in its place among the even OIDs of the labels: those
 * ordered before the new sort order smaller, those at or after it larger.
 */
bool
oid_fits_order(const std::vector<HeapTuple> &labels, float newOrder, Oid oid)
{
	for (HeapTuple label : labels)
	{
		const Oid	other = HeapTupleGetOid(label);

		if (other % 2 != 0)
			continue;
		if (enum_form(label)->enumsortorder < newOrder ? other > oid : other < oid)
			return false;
	}
	return true;
}

}								/* namespace */

void
EnumValuesCreate(Oid enumTypeOid, List *vals)
{
	const int	num_elems = list_length(vals);
	Relation	rel = heap_open(relation_oid::vq_enum, RowExclusiveLock);
	std::vector<Oid> oids;

	/* Even OIDs in ascending order, so that OID order is sort order. */
	while (static_cast<int>(oids.size()) < num_elems)
	{
		const Oid	oid = GetNewOid(rel);

		if (oid % 2 == 0)
			oids.push_back(oid);
	}
	std::sort(oids.begin(), oids.end());

	int			elemno = 0;
	ListElement *lc;

	foreach(lc, vals)
	{
		const char *label = strVal(lfirst(lc));

		check_label_length(label);
		insert_label(rel, enumTypeOid, static_cast<float>(elemno + 1), label, oids[elemno]);
		elemno++;
	}
	relation_close(rel, RowExclusiveLock);
}

void
AddEnumLabel(Oid enumTypeOid, const char *newVal, const char *neighbor, bool newValIsAfter, bool skipIfExists)
{
	check_label_length(newVal);

	/* One session at a time adds labels to an enum. */
	LockDatabaseObject(relation_oid::vq_type, enumTypeOid, 0, ExclusiveLock);

	if (SearchSysCacheExists(EnumByTypeLabel, ObjectIdGetDatum(enumTypeOid), CStringGetDatum(newVal)))
	{
		if (!skipIfExists)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("enum label \"%s\" already exists", newVal)));
		ereport(NOTICE,
				(errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("enum label \"%s\" already exists, skipping", newVal)));
		return;
	}

	Relation	rel = heap_open(relation_oid::vq_enum, RowExclusiveLock);
	CatCacheList *list;
	std::vector<HeapTuple> labels;
	float		newOrder;

	for (;;)
	{
		list = SearchSysCacheList(EnumByTypeLabel, 1, ObjectIdGetDatum(enumTypeOid));
		labels = sorted_labels(list);

		if (neighbor == nullptr)
		{
			newOrder = labels.empty() ? 1 : enum_form(labels.back())->enumsortorder + 1;
			break;
		}

		int			nbr_index = -1;

		for (size_t i = 0; i < labels.size(); i++)
			if (strcmp(NameStr(enum_form(labels[i])->enumlabel), neighbor) == 0)
				nbr_index = static_cast<int>(i);
		if (nbr_index < 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("\"%s\" is not an existing enum label", neighbor)));

		const int	other_index = newValIsAfter ? nbr_index + 1 : nbr_index - 1;
		const float nbr_order = enum_form(labels[nbr_index])->enumsortorder;

		if (other_index < 0 || other_index >= static_cast<int>(labels.size()))
		{
			newOrder = newValIsAfter ? nbr_order + 1 : nbr_order - 1;
			break;
		}

		const float other_order = enum_form(labels[other_index])->enumsortorder;
		/* The mean, rounded to float. */
		volatile float mean = static_cast<float>((static_cast<double>(nbr_order) + other_order) / 2);

		if (mean != nbr_order && mean != other_order)
		{
			newOrder = mean;
			break;
		}

		/* No room left between the two: renumber and look again. */
		renumber_enum_labels(rel, labels);
		ReleaseCatCacheList(list);
	}

	Oid			newOid;

	if (IsBinaryUpgrade && OidIsValid(binary_upgrade_next_vq_enum_oid))
	{
		if (neighbor != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("ALTER TYPE ADD BEFORE/AFTER is incompatible with binary upgrade")));
		newOid = binary_upgrade_next_vq_enum_oid;
		binary_upgrade_next_vq_enum_oid = InvalidOid;
	}
	else
	{
		for (;;)
		{
			newOid = GetNewOid(rel);

			const bool	fits = oid_fits_order(labels, newOrder, newOid);
			const bool	even = newOid % 2 == 0;

			/* An even OID only where it keeps the promise; an odd one only where an even one could not. */
			if (even == fits)
				break;
		}
	}

	ReleaseCatCacheList(list);
	insert_label(rel, enumTypeOid, newOrder, newVal, newOid);
	relation_close(rel, RowExclusiveLock);
}

void
EnumValuesDelete(Oid enumTypeOid)
{
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_enum_enumtypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(enumTypeOid));

	Relation	rel = heap_open(relation_oid::vq_enum, RowExclusiveLock);
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_enum_enumtypid_enumlabel_index, true, SnapshotNow,
												1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
		simple_heap_delete(rel, &tup->t_self);
	systable_endscan(scan);
	relation_close(rel, RowExclusiveLock);
}
