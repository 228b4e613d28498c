/*
 * execJunk.cpp
 *	  The junk filter (executor/execGrouping.h): takes the internal columns
 *	  of a target list (row identifiers, sort keys) off a row before it
 *	  leaves the executor, and finds junk columns by name.
 *
 * The filter's map gives, for each column of the clean row, its column in
 * the full row; 0 stands for a column that comes out null (a dropped
 * column of the clean row type in a conversion).
 */
#include "vortaq.h"

#include "executor/execGrouping.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"

#include "access/tupdesc.h"

namespace
{

JunkFilter *
make_filter(List *target_list, TupleDesc clean, int16 *map, TupleTableSlot *slot)
{
	JunkFilter *filter = makeNode(JunkFilter);

	if (slot != nullptr)
		ExecSetSlotDescriptor(slot, clean);
	else
		slot = MakeSingleTupleTableSlot(clean);

	filter->target_list = target_list;
	filter->clean_desc = clean;
	filter->clean_map = map;
	filter->result_slot = slot;
	return filter;
}

}								/* namespace */

JunkFilter *
ExecInitJunkFilter(List *target_list, bool has_oid, TupleTableSlot *slot)
{
	TupleDesc	clean = ExecCleanTypeFromTL(target_list, has_oid);
	const int	clean_count = clean->natts;
	int16	   *map = nullptr;

	if (clean_count > 0)
	{
		int			i = 0;
		ListElement *l;

		map = palloc_array<int16>(clean_count);
		foreach(l, target_list)
		{
			const auto *entry = static_cast<const TargetEntry *>(lfirst(l));

			if (!entry->resjunk)
				map[i++] = entry->resno;
		}
	}
	return make_filter(target_list, clean, map, slot);
}

JunkFilter *
ExecInitJunkFilterConversion(List *target_list, TupleDesc clean, TupleTableSlot *slot)
{
	const int	clean_count = clean->natts;
	int16	   *map = nullptr;

	if (clean_count > 0)
	{
		ListElement *next = list_head(target_list);

		map = palloc0_array<int16>(clean_count);
		for (int i = 0; i < clean_count; i++)
		{
			if (clean->attrs[i]->attisdropped)
				continue;		/* comes out null */
			while (next != nullptr && static_cast<const TargetEntry *>(lfirst(next))->resjunk)
				next = lnext(next);
			if (next == nullptr)
				elog(ERROR, "too few entries in target list");
			map[i] = static_cast<const TargetEntry *>(lfirst(next))->resno;
			next = lnext(next);
		}
	}
	return make_filter(target_list, clean, map, slot);
}

int16
ExecFindJunkAttribute(JunkFilter *filter, const char *name)
{
	return ExecFindJunkAttributeInTlist(filter->target_list, name);
}

int16
ExecFindJunkAttributeInTlist(List *target_list, const char *name)
{
	ListElement *l;

	foreach(l, target_list)
	{
		const auto *entry = static_cast<const TargetEntry *>(lfirst(l));

		if (entry->resjunk && entry->resname != nullptr && strcmp(entry->resname, name) == 0)
			return entry->resno;
	}
	return 0;
}

Datum
ExecGetJunkAttribute(TupleTableSlot *slot, int16 column, bool *is_null)
{
	return slot_getattr(slot, column, is_null);
}

TupleTableSlot *
ExecFilterJunk(JunkFilter *filter, TupleTableSlot *slot)
{
	slot_getallattrs(slot);

	TupleTableSlot *result = filter->result_slot;
	const int	clean_count = filter->clean_desc->natts;
	const int16 *map = filter->clean_map;

	ExecClearTuple(result);
	for (int i = 0; i < clean_count; i++)
	{
		const int16 column = map[i];

		if (column == 0)
		{
			result->values[i] = 0;
			result->nulls[i] = true;
		}
		else
		{
			result->values[i] = slot->values[column - 1];
			result->nulls[i] = slot->nulls[column - 1];
		}
	}
	return ExecStoreVirtualTuple(result);
}
