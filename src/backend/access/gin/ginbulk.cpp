/*
 * ginbulk.cpp
 *	  The bulk accumulator of GIN builds and pending-list clean-ups: a
 *	  red-black tree of (column, key, category) entries, each gathering the
 *	  row locators of its key, with its memory counted in real chunk sizes.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "port/vq_qsort.h"
#include "utils/datum.h"
#include "utils/memutils.h"

namespace
{

constexpr uint32 DEF_NENTRY = 2048;	/* entries per slab */
constexpr uint32 DEF_NPTR = 5;		/* first room for row locators */

void
ginCombineData(RedBlackNode *existing, const RedBlackNode *newdata, void *arg)
{
	GinAccumulatedEntry *eo = reinterpret_cast<GinAccumulatedEntry *>(existing);
	const GinAccumulatedEntry *en = reinterpret_cast<const GinAccumulatedEntry *>(newdata);
	GinBulkAccumulator *accum = static_cast<GinBulkAccumulator *>(arg);

	if (eo->count >= eo->maxcount)
	{
		accum->allocatedMemory -= static_cast<int32>(GetMemoryChunkSpace(eo->list));
		eo->maxcount *= 2;
		eo->list = static_cast<ItemPointerData *>(repalloc(eo->list, sizeof(ItemPointerData) * eo->maxcount));
		accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(eo->list));
	}

	if (!eo->shouldSort)
	{
		int			res = ginCompareItemPointers(eo->list + eo->count - 1, en->list);

		if (res > 0)
			eo->shouldSort = true;
	}
	eo->list[eo->count] = en->list[0];
	eo->count++;
}

int
cmpEntryAccumulator(const RedBlackNode *a, const RedBlackNode *b, void *arg)
{
	const GinAccumulatedEntry *ea = reinterpret_cast<const GinAccumulatedEntry *>(a);
	const GinAccumulatedEntry *eb = reinterpret_cast<const GinAccumulatedEntry *>(b);
	GinBulkAccumulator *accum = static_cast<GinBulkAccumulator *>(arg);

	return ginCompareAttEntries(accum->ginstate, ea->attnum, ea->key, ea->category, eb->attnum, eb->key,
								eb->category);
}

RedBlackNode *
ginAllocEntryAccumulator(void *arg)
{
	GinBulkAccumulator *accum = static_cast<GinBulkAccumulator *>(arg);

	if (accum->entryallocator == nullptr || accum->eas_used >= DEF_NENTRY)
	{
		accum->entryallocator = static_cast<GinAccumulatedEntry *>(palloc(sizeof(GinAccumulatedEntry) * DEF_NENTRY));
		accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(accum->entryallocator));
		accum->eas_used = 0;
	}
	GinAccumulatedEntry *ea = accum->entryallocator + accum->eas_used;

	accum->eas_used++;
	return &ea->rbnode;
}

/* Copies a normal key of a by-reference type into the accumulator's memory. */
Datum
getDatumCopy(GinBulkAccumulator *accum, OffsetNumber attnum, Datum value)
{
	const AttributeRecord *att = accum->ginstate->origTupdesc->attrs[attnum - 1];

	if (att->attbyval)
		return value;

	Datum		res = datumCopy(value, false, att->attlen);

	accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(DatumGetPointer(res)));
	return res;
}

void
ginInsertBAEntry(GinBulkAccumulator *accum, const ItemPointerData *heapptr, OffsetNumber attnum, Datum key,
				 GinNullCategory category)
{
	GinAccumulatedEntry eatmp;
	bool		isNew;

	memset(&eatmp, 0, sizeof eatmp);
	eatmp.attnum = attnum;
	eatmp.key = key;
	eatmp.category = category;
	eatmp.list = const_cast<ItemPointerData *>(heapptr);

	GinAccumulatedEntry *ea = reinterpret_cast<GinAccumulatedEntry *>(rb_insert(accum->tree, &eatmp.rbnode, &isNew));

	if (isNew)
	{
		if (category == GIN_CAT_NORM_KEY)
			ea->key = getDatumCopy(accum, attnum, key);
		ea->maxcount = DEF_NPTR;
		ea->count = 1;
		ea->shouldSort = false;
		ea->list = static_cast<ItemPointerData *>(palloc(sizeof(ItemPointerData) * DEF_NPTR));
		ea->list[0] = *heapptr;
		accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(ea->list));
	}
}

int
qsortCompareItemPointers(const void *a, const void *b)
{
	return ginCompareItemPointers(static_cast<const ItemPointerData *>(a), static_cast<const ItemPointerData *>(b));
}

}							/* namespace */

void
ginInitBA(GinBulkAccumulator *accum)
{
	accum->allocatedMemory = 0;
	accum->entryallocator = nullptr;
	accum->eas_used = 0;
	accum->tree = rb_create(sizeof(GinAccumulatedEntry), cmpEntryAccumulator, ginCombineData,
							ginAllocEntryAccumulator, nullptr, accum);
}

void
ginInsertBAEntries(GinBulkAccumulator *accum, const ItemPointerData *heapptr, OffsetNumber attnum, Datum *entries,
				   GinNullCategory *categories, int32 nentries)
{
	if (nentries <= 0)
		return;

	/* Halving order keeps the tree balanced for sorted input. */
	uint32		step = 1;

	while (step <= static_cast<uint32>(nentries))
		step <<= 1;
	step >>= 1;
	for (; step > 0; step >>= 1)
		for (uint32 i = step - 1; i < static_cast<uint32>(nentries); i += step << 1)
			ginInsertBAEntry(accum, heapptr, attnum, entries[i], categories[i]);
}

void
ginBeginBAScan(GinBulkAccumulator *accum)
{
	rb_begin_iterate(accum->tree, RB_LEFT_RIGHT);
}

ItemPointerData *
ginGetBAEntry(GinBulkAccumulator *accum, OffsetNumber *attnum, Datum *key, GinNullCategory *category, uint32 *n)
{
	GinAccumulatedEntry *entry = reinterpret_cast<GinAccumulatedEntry *>(rb_iterate(accum->tree));

	if (entry == nullptr)
		return nullptr;

	*attnum = entry->attnum;
	*key = entry->key;
	*category = entry->category;
	ItemPointerData *list = entry->list;

	*n = entry->count;
	if (entry->shouldSort && entry->count > 1)
		vq_qsort(list, *n, sizeof(ItemPointerData), qsortCompareItemPointers);
	return list;
}
