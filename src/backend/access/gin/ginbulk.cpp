/*
 * ginbulk.cpp
 *	  The bulk accumulator of GIN builds and pending-list clean-ups: a
 *	  red-black tree of (column, key, category) entries, each gathering the
 *	  row locators of its key, with its memory counted in real chunk sizes.
 *
 * In front of the tree sits a hash table from the bytes of each entry's
 * key to the entry: a key met again with the same bytes (the common case:
 * a word in many rows) is found there with one hash and one byte compare
 * instead of a descent through the tree, whose every step calls the
 * operator class's comparison.  Same bytes always compare equal, so the
 * table never finds an entry the tree would not; a key that compares equal
 * to an entry but is stored differently misses the table and goes through
 * the tree as before.  The tree, its order and its lists are unchanged.
 *
 * A build's table and entries outgrow the CPU caches, and each lookup
 * waits for memory three times in a row: the slot, the entry, then the
 * entry's key and list.  The keys of a row are therefore taken a few at a
 * time: their slots are asked for first, then their entries, then the keys
 * and lists, so that the waits of the group overlap; then they are filed
 * one by one in the same order as before.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/hash.h"
#include "port/vq_qsort.h"
#include "utils/datum.h"
#include "utils/memutils.h"

struct GinKeySlot
{
	uint32		hash;
	GinAccumulatedEntry *entry;		/* null: the slot is free */
};

namespace
{

constexpr uint32 kFirstKeySlots = 1024;	/* a power of two */
constexpr uint32 DEF_NENTRY = 2048;	/* entries per slab */
constexpr uint32 DEF_NPTR = 5;		/* first room for row locators */

/* Adds a row locator to an entry's list, noting when the list falls out of order. */
void
append_item(GinBulkAccumulator *accum, GinAccumulatedEntry *eo, const ItemPointerData *item)
{
	if (eo->count >= eo->maxcount)
	{
		accum->allocatedMemory -= static_cast<int32>(GetMemoryChunkSpace(eo->list));
		eo->maxcount *= 2;
		eo->list = static_cast<ItemPointerData *>(repalloc(eo->list, sizeof(ItemPointerData) * eo->maxcount));
		accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(eo->list));
	}

	if (!eo->shouldSort)
	{
		int			res = ginCompareItemPointers(eo->list + eo->count - 1, item);

		if (res > 0)
			eo->shouldSort = true;
	}
	eo->list[eo->count] = *item;
	eo->count++;
}

void
ginCombineData(RedBlackNode *existing, const RedBlackNode *newdata, void *arg)
{
	append_item(static_cast<GinBulkAccumulator *>(arg), reinterpret_cast<GinAccumulatedEntry *>(existing),
				reinterpret_cast<const GinAccumulatedEntry *>(newdata)->list);
}

/* The bytes a key is stored as: the datum itself for by-value types, none for the null categories. */
const void *
key_bytes(const GinBulkAccumulator *accum, OffsetNumber attnum, GinNullCategory category, const Datum *key,
		  size_t *len)
{
	if (category != GIN_CAT_NORM_KEY)
	{
		*len = 0;
		return nullptr;
	}

	const AttributeRecord *att = accum->ginstate->origTupdesc->attrs[attnum - 1];

	if (att->attbyval)
	{
		*len = sizeof(Datum);
		return key;
	}

	const char *p = DatumGetPointer(*key);

	if (att->attlen > 0)
		*len = static_cast<size_t>(att->attlen);
	else if (att->attlen == -1)
		*len = VARSIZE_ANY(p);
	else
		*len = strlen(p) + 1;
	return p;
}

uint32
key_hash(OffsetNumber attnum, GinNullCategory category, const void *bytes, size_t len)
{
	uint32		h = bytes == nullptr ? 0 : hash_any(bytes, static_cast<int>(len));

	return h ^ hash_uint32((static_cast<uint32>(attnum) << 8) | static_cast<uint8>(category));
}

/* The entry whose key has exactly these bytes, or null. */
GinAccumulatedEntry *
find_by_bytes(const GinBulkAccumulator *accum, uint32 hash, OffsetNumber attnum, GinNullCategory category,
			  const void *bytes, size_t len)
{
	if (accum->key_slots == nullptr)
		return nullptr;
	for (uint32 i = hash & accum->key_slot_mask;; i = (i + 1) & accum->key_slot_mask)
	{
		const GinKeySlot *slot = &accum->key_slots[i];
		GinAccumulatedEntry *ea = slot->entry;

		if (ea == nullptr)
			return nullptr;
		if (slot->hash != hash || ea->attnum != attnum || ea->category != category)
			continue;

		size_t		ea_len;
		const void *ea_bytes = key_bytes(accum, attnum, category, &ea->key, &ea_len);

		if (ea_len == len && (len == 0 || memcmp(ea_bytes, bytes, len) == 0))
			return ea;
	}
}

void
put_slot(GinKeySlot *slots, uint32 mask, uint32 hash, GinAccumulatedEntry *ea)
{
	uint32		i = hash & mask;

	while (slots[i].entry != nullptr)
		i = (i + 1) & mask;
	slots[i].hash = hash;
	slots[i].entry = ea;
}

/* Files a new entry under its key's bytes; the table doubles when half full. */
void
remember_by_bytes(GinBulkAccumulator *accum, uint32 hash, GinAccumulatedEntry *ea)
{
	if (accum->key_slots == nullptr || (accum->key_slots_used + 1) * 2 > accum->key_slot_mask + 1)
	{
		const uint32 old_count = accum->key_slots == nullptr ? 0 : accum->key_slot_mask + 1;
		const uint32 count = old_count == 0 ? kFirstKeySlots : old_count * 2;
		GinKeySlot *slots = static_cast<GinKeySlot *>(
			MemoryContextAllocZero(accum->key_slot_context, sizeof(GinKeySlot) * count));

		for (uint32 i = 0; i < old_count; i++)
			if (accum->key_slots[i].entry != nullptr)
				put_slot(slots, count - 1, accum->key_slots[i].hash, accum->key_slots[i].entry);
		if (accum->key_slots != nullptr)
		{
			accum->allocatedMemory -= static_cast<int32>(GetMemoryChunkSpace(accum->key_slots));
			pfree(accum->key_slots);
		}
		accum->allocatedMemory += static_cast<int32>(GetMemoryChunkSpace(slots));
		accum->key_slots = slots;
		accum->key_slot_mask = count - 1;
	}
	put_slot(accum->key_slots, accum->key_slot_mask, hash, ea);
	accum->key_slots_used++;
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

/* A key of the row being filed, with its bytes and their hash. */
struct PendingKey
{
	Datum		key;
	GinNullCategory category;
	const void *bytes;
	size_t		len;
	uint32		hash;
};

/* How many keys of a row are looked up together. */
constexpr int kKeysTogether = 8;

/* The slot where the search for a key's bytes begins. */
const GinKeySlot *
first_slot(const GinBulkAccumulator *accum, const PendingKey &k)
{
	return &accum->key_slots[k.hash & accum->key_slot_mask];
}

/* Asks the CPU for the memory the lookups of keys will read, one level of it per pass over them. */
void
prefetch_lookups(const GinBulkAccumulator *accum, const PendingKey *keys, int n)
{
	if (accum->key_slots == nullptr)
		return;
	for (int i = 0; i < n; i++)
		__builtin_prefetch(first_slot(accum, keys[i]));
	for (int i = 0; i < n; i++)
	{
		const GinKeySlot *slot = first_slot(accum, keys[i]);

		if (slot->entry != nullptr && slot->hash == keys[i].hash)
			__builtin_prefetch(slot->entry);
	}
	for (int i = 0; i < n; i++)
	{
		const GinKeySlot *slot = first_slot(accum, keys[i]);
		const GinAccumulatedEntry *ea = slot->entry;

		if (ea == nullptr || slot->hash != keys[i].hash)
			continue;
		if (ea->category == GIN_CAT_NORM_KEY && !accum->ginstate->origTupdesc->attrs[ea->attnum - 1]->attbyval)
			__builtin_prefetch(DatumGetPointer(ea->key));
		__builtin_prefetch(ea->list + ea->count);
	}
}

void
ginInsertBAEntry(GinBulkAccumulator *accum, const ItemPointerData *heapptr, OffsetNumber attnum,
				 const PendingKey &pending)
{
	const Datum key = pending.key;
	const GinNullCategory category = pending.category;
	const uint32 hash = pending.hash;
	GinAccumulatedEntry *known = find_by_bytes(accum, hash, attnum, category, pending.bytes, pending.len);

	if (known != nullptr)
	{
		append_item(accum, known, heapptr);
		return;
	}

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
		remember_by_bytes(accum, hash, ea);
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
	accum->key_slots = nullptr;
	accum->key_slot_mask = 0;
	accum->key_slots_used = 0;
	accum->key_slot_context = nullptr;
	accum->tree = rb_create(sizeof(GinAccumulatedEntry), cmpEntryAccumulator, ginCombineData,
							ginAllocEntryAccumulator, nullptr, accum);
}

void
ginInsertBAEntries(GinBulkAccumulator *accum, const ItemPointerData *heapptr, OffsetNumber attnum, Datum *entries,
				   GinNullCategory *categories, int32 nentries)
{
	if (nentries <= 0)
		return;
	/* The table lives as long as the entries, which are made in the context of the inserts. */
	if (accum->key_slot_context == nullptr)
		accum->key_slot_context = CurrentMemoryContext;

	/* Halving order keeps the tree balanced for sorted input. */
	PendingKey	group[kKeysTogether];
	int			grouped = 0;
	auto		file_group = [&]() {
		prefetch_lookups(accum, group, grouped);
		for (int g = 0; g < grouped; g++)
			ginInsertBAEntry(accum, heapptr, attnum, group[g]);
		grouped = 0;
	};
	uint32		step = 1;

	while (step <= static_cast<uint32>(nentries))
		step <<= 1;
	step >>= 1;
	for (; step > 0; step >>= 1)
		for (uint32 i = step - 1; i < static_cast<uint32>(nentries); i += step << 1)
		{
			PendingKey *k = &group[grouped++];

			k->key = entries[i];
			k->category = categories[i];
			k->bytes = key_bytes(accum, attnum, k->category, &k->key, &k->len);
			k->hash = key_hash(attnum, k->category, k->bytes, k->len);
			if (grouped == kKeysTogether)
				file_group();
		}
	if (grouped > 0)
		file_group();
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
