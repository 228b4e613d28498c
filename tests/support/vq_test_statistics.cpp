/*
 * vq_test_statistics.cpp
 *	  vq_statistic rows written directly (vq_test_statistics.h).
 */
#include "vortaq.h"

#include "vq_test_statistics.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_statistic.h"
#include "storage/lock.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/array.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

// Number of slot column groups in a row. The loop below reaches slot i by adding i to the number
// of a group's first column, so the columns of a group must be adjacent.
constexpr int kSlots = 5;

// Elements are passed by value, 4 bytes long and int-aligned, which has to match float4.
Datum
float4_array(const std::vector<float> &numbers)
{
	std::vector<Datum> items;

	for (float f : numbers)
		items.push_back(Float4GetDatum(f));
	return PointerGetDatum(construct_array(items.data(), static_cast<int>(items.size()), type_oid::float4, 4,
										   true, 'i'));
}

Datum
value_array(Oid type, const std::vector<Datum> &values)
{
	int16		len;
	bool		byval;
	char		align;

	// Length, by-value flag and alignment come from the type cache, so any element type works as
	// long as each Datum is of that type.
	get_typlenbyvalalign(type, &len, &byval, &align);
	return PointerGetDatum(construct_array(const_cast<Datum *>(values.data()), static_cast<int>(values.size()),
										   type, len, byval, align));
}

}							/* namespace */

void
vq_test_write_statistics(const VqTestStatistics &stats)
{
	Relation	rel = heap_open(relation_oid::vq_statistic, RowExclusiveLock);

	// The copy supplies the t_self by which the old row is deleted.
	HeapTuple	old = SearchSysCacheCopy(StatisticByRelationAttribute, ObjectIdGetDatum(stats.relid),
										 Int16GetDatum(stats.attnum), BoolGetDatum(stats.inherited));

	if (old)
	{
		simple_heap_delete(rel, &old->t_self);
		// Makes the deletion visible to this transaction before a row with the same key goes in.
		CommandCounterIncrement();
	}

	TupleDesc	desc = RelationGetDescr(rel);
	std::vector<Datum> values(desc->natts, 0);
	// A plain array, because std::vector<bool> is packed and has no bool pointer to hand to
	// heap_form_tuple. It starts as all not null.
	bool	   *nulls = static_cast<bool *>(palloc0(sizeof(bool) * desc->natts));

	values[Anum_vq_statistic_starelid - 1] = ObjectIdGetDatum(stats.relid);
	values[Anum_vq_statistic_staattnum - 1] = Int16GetDatum(stats.attnum);
	values[Anum_vq_statistic_stainherit - 1] = BoolGetDatum(stats.inherited);
	values[Anum_vq_statistic_stanullfrac - 1] = Float4GetDatum(stats.null_fraction);
	values[Anum_vq_statistic_stawidth - 1] = Int32GetDatum(stats.width);
	values[Anum_vq_statistic_stadistinct - 1] = Float4GetDatum(stats.distinct);
	// With i = 2, stakind1 - 1 + 2 is the third slot's kind. Slots the caller did not give get
	// kind 0, operator 0 and null arrays.
	for (int i = 0; i < kSlots; i++)
	{
		const VqTestStatisticsSlot *slot = i < static_cast<int>(stats.slots.size()) ? &stats.slots[i] : nullptr;

		values[Anum_vq_statistic_stakind1 - 1 + i] = Int16GetDatum(slot ? slot->kind : 0);
		values[Anum_vq_statistic_staop1 - 1 + i] = ObjectIdGetDatum(slot ? slot->op : 0);
		if (slot && !slot->numbers.empty())
			values[Anum_vq_statistic_stanumbers1 - 1 + i] = float4_array(slot->numbers);
		else
			nulls[Anum_vq_statistic_stanumbers1 - 1 + i] = true;
		// The type decides here, not the vector: a slot with a type but no values still gets an
		// array.
		if (slot && slot->value_type != 0)
			values[Anum_vq_statistic_stavalues1 - 1 + i] = value_array(slot->value_type, slot->values);
		else
			nulls[Anum_vq_statistic_stavalues1 - 1 + i] = true;
	}

	HeapTuple	tup = heap_form_tuple(desc, values.data(), nulls);

	simple_heap_insert(rel, tup);
	// Index entries point at the row's t_self, which the insert has just set, so this must come
	// second.
	CatalogUpdateIndexes(rel, tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

VqTestStatisticsSlot
vq_test_mcv_slot(Oid eqop, Oid value_type, std::vector<Datum> values, std::vector<float> frequencies)
{
	return {.kind = 1, .op = eqop, .numbers = std::move(frequencies), .value_type = value_type,
			.values = std::move(values)};
}

VqTestStatisticsSlot
vq_test_histogram_slot(Oid ltop, Oid value_type, std::vector<Datum> bounds)
{
	return {.kind = 2, .op = ltop, .numbers = {}, .value_type = value_type, .values = std::move(bounds)};
}

VqTestStatisticsSlot
vq_test_correlation_slot(Oid ltop, float correlation)
{
	// With value type 0 the values column is stored as null; the one number is the correlation.
	return {.kind = 3, .op = ltop, .numbers = {correlation}, .value_type = 0, .values = {}};
}
