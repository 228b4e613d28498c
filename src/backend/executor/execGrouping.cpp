/*
 * execGrouping.cpp
 *	  Comparing and hashing rows on key columns, and the hash table of row
 *	  groups used by grouping, hashed aggregation, hashed set operations,
 *	  hashed subplans and duplicate removal (executor/execGrouping.h).
 *
 * A group is an entry of a dynamic hash table whose key is one pointer:
 * the entry's copy of the group's first row.  The row being looked up is
 * not copied; it is searched for with a dummy key whose row pointer is
 * null, which tells the callbacks to read the row from the table's
 * input_slot instead.  The callbacks get no table argument, so the table
 * being searched is reached through a process-wide pointer that every
 * lookup saves, sets and restores (a lookup may run inside another).
 */
#include "vortaq.h"

#include "executor/execGrouping.h"

#include "access/skey.h"
#include "access/tupdesc.h"
#include "executor/tupleslot.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"

namespace
{

/* The table the hash-table callbacks work for. */
TupleHashTable *current_tuple_hash_table = nullptr;

}								/* namespace */

bool
execTuplesMatch(TupleTableSlot *first, TupleTableSlot *second, int32 count, int16 *columns,
				FunctionLookupInfo *eq_functions, MemoryContext temp)
{
	MemoryContextReset(temp);

	MemoryContext oldcontext = SwitchToMemoryContext(temp);
	bool		result = true;

	/* From the last key: in sorted input it differs most often. */
	for (int32 i = count; --i >= 0;)
	{
		const int	column = columns[i];
		bool		null1;
		bool		null2;
		const Datum value1 = slot_getattr(first, column, &null1);
		const Datum value2 = slot_getattr(second, column, &null2);

		if (null1 != null2)
		{
			result = false;
			break;
		}
		if (null1)
			continue;
		if (!DatumGetBool(FunctionCall2Coll(&eq_functions[i], InvalidOid, value1, value2)))
		{
			result = false;
			break;
		}
	}

	SwitchToMemoryContext(oldcontext);
	return result;
}

bool
execTuplesUnequal(TupleTableSlot *first, TupleTableSlot *second, int32 count, int16 *columns,
				  FunctionLookupInfo *eq_functions, MemoryContext temp)
{
	MemoryContextReset(temp);

	MemoryContext oldcontext = SwitchToMemoryContext(temp);
	bool		result = false;

	for (int32 i = count; --i >= 0;)
	{
		const int	column = columns[i];
		bool		null1;
		bool		null2;
		const Datum value1 = slot_getattr(first, column, &null1);

		if (null1)
			continue;

		const Datum value2 = slot_getattr(second, column, &null2);

		if (null2)
			continue;
		if (!DatumGetBool(FunctionCall2Coll(&eq_functions[i], InvalidOid, value1, value2)))
		{
			result = true;
			break;
		}
	}

	SwitchToMemoryContext(oldcontext);
	return result;
}

FunctionLookupInfo *
execTuplesMatchPrepare(int32 count, Oid *eq_operators)
{
	FunctionLookupInfo *eq_functions = palloc_array<FunctionLookupInfo>(Max(count, 1));

	for (int32 i = 0; i < count; i++)
		fmgr_info(get_opcode(eq_operators[i]), &eq_functions[i]);
	return eq_functions;
}

void
execTuplesHashPrepare(int32 count, Oid *eq_operators, FunctionLookupInfo **eq_functions,
					  FunctionLookupInfo **hash_functions)
{
	*eq_functions = palloc_array<FunctionLookupInfo>(Max(count, 1));
	*hash_functions = palloc_array<FunctionLookupInfo>(Max(count, 1));

	for (int32 i = 0; i < count; i++)
	{
		const Oid	op = eq_operators[i];
		RegProcedure left_hash;
		RegProcedure right_hash;

		fmgr_info(get_opcode(op), &(*eq_functions)[i]);
		if (!get_op_hash_functions(op, &left_hash, &right_hash))
			elog(ERROR, "could not find hash function for hash operator %u", op);
		/* The stored rows are the right input of a cross-type operator. */
		fmgr_info(right_hash, &(*hash_functions)[i]);
	}
}

namespace
{

/*
 * Rotates the hash left by one bit per key column and XORs in the hash of
 * each column that is not null.
 */
uint32
hash_row(TupleTableSlot *slot, int32 count, const int16 *columns, FunctionLookupInfo *hash_functions)
{
	uint32		hash = 0;

	for (int32 i = 0; i < count; i++)
	{
		bool		is_null;
		const Datum value = slot_getattr(slot, columns[i], &is_null);

		hash = (hash << 1) | (hash >> 31);
		if (!is_null)
			hash ^= DatumGetUInt32(FunctionCall1Coll(&hash_functions[i], InvalidOid, value));
	}
	return hash;
}

uint32
tuple_hash_value(const void *key, Size)
{
	TupleHashTable *table = current_tuple_hash_table;
	const MinimalTuple row = static_cast<const TupleHashEntry *>(key)->first_row;

	if (row == nullptr)
		return hash_row(table->input_slot, table->key_count, table->key_columns,
						table->input_hash_functions);

	ExecStoreMinimalTuple(row, table->table_slot, false);
	return hash_row(table->table_slot, table->key_count, table->key_columns, table->hash_functions);
}

/* 0 when the stored row (key1) is in the group of the looked-up row. */
int
tuple_hash_match(const void *key1, const void *key2, Size)
{
	TupleHashTable *table = current_tuple_hash_table;
	const MinimalTuple stored = static_cast<const TupleHashEntry *>(key1)->first_row;

	(void) key2;				/* the dummy key: the row is in input_slot */
	ExecStoreMinimalTuple(stored, table->table_slot, false);
	/* The input row first, so that cross-type equalities get their arguments in order. */
	return execTuplesMatch(table->input_slot, table->table_slot, table->key_count, table->key_columns,
						   table->current_eq_functions, table->temp_memory)
		? 0 : 1;
}

/* The shared body of the two lookups. */
TupleHashEntry *
lookup_entry(TupleHashTable *table, TupleTableSlot *slot, FunctionLookupInfo *eq_functions,
			 FunctionLookupInfo *hash_functions, bool *created)
{
	if (table->table_slot == nullptr)
	{
		MemoryContext oldcontext = SwitchToMemoryContext(table->table_memory);

		table->table_slot = MakeSingleTupleTableSlot(CreateTupleDescCopy(slot->descriptor));
		SwitchToMemoryContext(oldcontext);
	}

	MemoryContext oldcontext = SwitchToMemoryContext(table->temp_memory);
	TupleHashTable *saved_table = current_tuple_hash_table;

	table->input_slot = slot;
	table->input_hash_functions = hash_functions;
	table->current_eq_functions = eq_functions;
	current_tuple_hash_table = table;

	TupleHashEntry dummy;

	dummy.first_row = nullptr;

	TupleHashEntry *entry;

	if (created != nullptr)
	{
		bool		found;

		entry = static_cast<TupleHashEntry *>(hash_search(table->table, &dummy, HASH_ACTION_ENTER,
														  &found));
		*created = !found;
		if (!found)
		{
			/* A new group: the caller's part zeroed, a copy of the row in the table memory. */
			memset(static_cast<void *>(entry), 0, table->entry_size);
			SwitchToMemoryContext(table->table_memory);
			entry->first_row = ExecCopySlotMinimalTuple(slot);
		}
	}
	else
		entry = static_cast<TupleHashEntry *>(hash_search(table->table, &dummy, HASH_ACTION_FIND,
														  nullptr));

	current_tuple_hash_table = saved_table;
	SwitchToMemoryContext(oldcontext);
	return entry;
}

}								/* namespace */

TupleHashTable *
BuildTupleHashTable(int32 count, int16 *columns, FunctionLookupInfo *eq_functions,
					FunctionLookupInfo *hash_functions, int32 buckets, Size entry_size,
					MemoryContext table_memory, MemoryContext temp_memory)
{
	entry_size = Max(entry_size, sizeof(TupleHashEntry));

	/* The initial size is capped by work_mem (kB). */
	const int64 cap = static_cast<int64>(work_mem) * 1024 / static_cast<int64>(entry_size);
	const int64 initial = Max(Min(static_cast<int64>(buckets), cap), static_cast<int64>(1));

	auto	   *table = static_cast<TupleHashTable *>(MemoryContextAllocZero(table_memory,
																			 sizeof(TupleHashTable)));

	table->key_count = count;
	table->key_columns = columns;
	table->hash_functions = hash_functions;
	table->eq_functions = eq_functions;
	table->table_memory = table_memory;
	table->temp_memory = temp_memory;
	table->entry_size = entry_size;
	table->table_slot = nullptr;

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof(ctl));
	ctl.key_size = sizeof(MinimalTuple);
	ctl.entry_size = entry_size;
	ctl.hash = tuple_hash_value;
	ctl.match = tuple_hash_match;
	ctl.context = table_memory;
	table->table = hash_create("TupleHashTable", initial, &ctl,
							   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_COMPARE_FUNCTION |
							   DHC_MEMORY_CONTEXT);
	return table;
}

TupleHashEntry *
LookupTupleHashEntry(TupleHashTable *table, TupleTableSlot *slot, bool *created)
{
	return lookup_entry(table, slot, table->eq_functions, table->hash_functions, created);
}

TupleHashEntry *
FindTupleHashEntry(TupleHashTable *table, TupleTableSlot *slot, FunctionLookupInfo *eq_functions,
				   FunctionLookupInfo *hash_functions)
{
	return lookup_entry(table, slot, eq_functions, hash_functions, nullptr);
}
