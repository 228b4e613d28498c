/*
 * nodeHash.cpp
 *	  The hash table of hash joins.  Sizing comes first: the planner costs a
 *	  hash join with the same bucket and batch counts the executor will use.
 *
 * The table aims at ten rows per bucket; when the inner rows do not fit in
 * work_mem they are split into a power-of-two number of batches, and a
 * small share of the memory is kept for the rows of the most common outer
 * values (the skew table).  An estimate that fell short is made good once a
 * batch's rows are in: the bucket array doubles until the target holds
 * again, so probes never walk chains longer than the sizing meant.
 */
#include "vortaq.h"

#include <bit>
#include <cmath>

#include "access/hash.h"
#include "commands/tablespace.h"
#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "storage/buffile.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_stats.h"
#include "utils/memutils.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"

/* Rows per bucket the table is sized for. */
constexpr int kHashRowsPerBucket = 10;
/* Per-row overhead of a table entry, beyond the row's aligned width. */
constexpr int kHashEntryOverhead = 32;
/* Percentage of the budget the skew table may take. */
constexpr int64 kSkewMemPercent = 2;
/* Skew-table bytes per most common value, beyond the row itself. */
constexpr uint64 kSkewBytesPerValue = 84;
/* The bucket array never has fewer slots than this. */
constexpr int kHashMinBucketsLog2 = 10;

/*
 * The most buckets work_mem allows: a power of two, the bucket array below
 * the allocation limit and the count within the int range.
 */
static int64
hash_max_buckets(void)
{
	int64		max_pointers = static_cast<int64>(work_mem) * 1024 / 8;

	max_pointers = std::min<int64>(max_pointers, 134217727);
	int64		pow2 = 1;

	while (pow2 * 2 <= max_pointers)
		pow2 *= 2;
	return std::min<int64>(max_pointers >= 1 ? pow2 : max_pointers, 1073741823);
}

void
ExecChooseHashTableSize(double ntuples, int tupwidth, bool use_skew, int *numbuckets, int *numbatches,
						int *num_skew_mcvs)
{
	/* A missing estimate is taken as a thousand rows. */
	if (ntuples <= 0.0)
		ntuples = 1000.0;

	int			tupsize = static_cast<int>(MAXALIGN(tupwidth)) + kHashEntryOverhead;
	double		inner_rel_bytes = ntuples * tupsize;
	int64		hash_table_bytes = static_cast<int64>(work_mem) * 1024;

	if (use_skew)
	{
		int64		skew_table_bytes = hash_table_bytes * kSkewMemPercent / 100;

		*num_skew_mcvs = static_cast<int>(static_cast<uint64>(skew_table_bytes) /
										  (static_cast<uint64>(tupsize) + kSkewBytesPerValue));
		if (*num_skew_mcvs > 0)
			hash_table_bytes -= skew_table_bytes;
	}
	else
		*num_skew_mcvs = 0;

	int64		max_pointers = hash_max_buckets();

	int			nbuckets;
	int			nbatch;

	if (inner_rel_bytes > static_cast<double>(hash_table_bytes))
	{
		int64		lbuckets = (hash_table_bytes / tupsize) / kHashRowsPerBucket;

		nbuckets = static_cast<int>(std::min(lbuckets, max_pointers));

		double		dbatch = std::ceil(inner_rel_bytes / static_cast<double>(hash_table_bytes));

		dbatch = std::min(dbatch, static_cast<double>(max_pointers));
		int			minbatch = static_cast<int>(dbatch);

		nbatch = 2;
		while (nbatch < minbatch)
			nbatch <<= 1;
	}
	else
	{
		double		dbuckets = std::ceil(ntuples / kHashRowsPerBucket);

		dbuckets = std::min(dbuckets, static_cast<double>(max_pointers));
		nbuckets = static_cast<int>(dbuckets);
		nbatch = 1;
	}

	/* A power of two, so that bucket and batch come from the hash bits. */
	int			log2_buckets = kHashMinBucketsLog2;

	while ((1 << log2_buckets) < nbuckets)
		log2_buckets++;
	*numbuckets = 1 << log2_buckets;
	*numbatches = nbatch;
}

/*
 * A hash value's batch bits lie above the bucket bits the table was created
 * with.  Buckets added since take their bits from the top of the hash
 * value downwards (a rotation brings them to the bottom), so that growing
 * the bucket array never changes a row's batch: rows already written to a
 * batch file, and the batch-count doubling that only ever moves rows to
 * later batches, stay right.
 */
void
ExecHashGetBucketAndBatch(BatchedHashTable *table, uint32 hashvalue, int32 *bucket, int32 *batch)
{
	uint32		nbuckets = static_cast<uint32>(table->bucket_count);
	uint32		nbatch = static_cast<uint32>(table->batch_count);
	uint32		bucket_bits = std::rotl(hashvalue, table->log2_buckets - table->log2_buckets_at_start);

	*bucket = static_cast<int32>(bucket_bits & (nbuckets - 1));
	if (nbatch > 1)
		*batch = static_cast<int32>((hashvalue >> table->log2_buckets_at_start) & (nbatch - 1));
	else
		*batch = 0;
}

/* Looks the routine up and, unless it is computed in place, readies its frame. */
static void
hash_key_hasher_init(HashKeyHasher *hasher, RegProcedure routine)
{
	fmgr_info(routine, &hasher->function);
	if (routine == fn_oid::hashint4)
		hasher->routine = HashKeyRoutine::int4;
	else if (routine == fn_oid::hashint8)
		hasher->routine = HashKeyRoutine::int8;
	else
		hasher->routine = HashKeyRoutine::call;
	InitFunctionCallFrame(&hasher->frame, &hasher->function, 1, InvalidOid, nullptr, nullptr);
}

/* The hash of a non-null key value: what the key's support routine returns. */
static inline uint32
hash_key_value(HashKeyHasher *hasher, Datum value)
{
	switch (hasher->routine)
	{
		case HashKeyRoutine::int4:
			return hash_uint32(DatumGetUInt32(value));
		case HashKeyRoutine::int8:
			return hash_int8_value(DatumGetInt64(value));
		case HashKeyRoutine::call:
			break;
	}

	FunctionCallFrame *frame = &hasher->frame;

	frame->arg[0] = value;
	frame->argnull[0] = false;
	frame->isnull = false;

	Datum		result = FunctionCallInvoke(frame);

	if (frame->isnull)
		elog(ERROR, "function %u returned NULL", hasher->function.fn_oid);
	return DatumGetUInt32(result);
}

static void
hash_count_space(BatchedHashTable *table, Size bytes, bool skew)
{
	table->space_used += bytes;
	if (skew)
		table->skew_space_used += bytes;
	if (table->space_used > table->space_peak)
		table->space_peak = table->space_used;
}

/* The most common values of the outer join column get buckets of their own. */
static void
SkewTableBuildFromStats(BatchedHashTable *table, Hash *node, int num_skew_mcvs)
{
	if (!OidIsValid(node->skewTable) || num_skew_mcvs <= 0)
		return;

	HeapTuple	stats_row = SearchSysCache(StatisticByRelationAttribute, ObjectIdGetDatum(node->skewTable),
										   Int16GetDatum(node->skewColumn), BoolGetDatum(node->skewInherit));

	if (stats_row == nullptr)
		return;

	Datum	   *values;
	int			nvalues;
	float	   *numbers;
	int			nnumbers;

	if (!get_attstatsslot(stats_row, node->skewColType, node->skewColTypmod, STATS_SLOT_MOST_COMMON, InvalidOid,
						  nullptr, &values, &nvalues, &numbers, &nnumbers))
	{
		ReleaseSysCache(stats_row);
		return;
	}

	int			nvals = std::min(num_skew_mcvs, nvalues);
	double		frac = 0;

	for (int i = 0; i < nvals; i++)
		frac += numbers[i];
	if (frac >= 0.01)
	{
		int32		length = 1;

		while (length <= nvals)
			length <<= 1;
		length *= 4;

		MemoryContext saved = SwitchToMemoryContext(table->batch_context);

		table->skew_length = length;
		table->skew_buckets = palloc0_array<HashSkewBucket *>(static_cast<size_t>(length));
		table->skew_bucket_numbers = palloc0_array<int32>(static_cast<size_t>(nvals));
		table->skew_enabled = true;
		hash_count_space(table, sizeof(HashSkewBucket *) * static_cast<Size>(length) +
						 sizeof(int32) * static_cast<Size>(nvals), true);

		HashKeyHasher *hasher = &table->outer_hashers[0];

		for (int i = 0; i < nvals; i++)
		{
			uint32		hashvalue = hash_key_value(hasher, values[i]);
			int32		bucket = static_cast<int32>(hashvalue & static_cast<uint32>(length - 1));

			while (table->skew_buckets[bucket] != nullptr && table->skew_buckets[bucket]->hashvalue != hashvalue)
				bucket = (bucket + 1) & (length - 1);
			/* Two values may share a hash value: one bucket serves both. */
			if (table->skew_buckets[bucket] != nullptr)
				continue;

			HashSkewBucket *skew = palloc_object<HashSkewBucket>();

			skew->hashvalue = hashvalue;
			skew->entries = nullptr;
			table->skew_buckets[bucket] = skew;
			table->skew_bucket_numbers[table->skew_used++] = bucket;
			hash_count_space(table, kHashSkewBucketSize, true);
		}
		SwitchToMemoryContext(saved);
	}
	free_attstatsslot(node->skewColType, values, nvalues, numbers, nnumbers);
	ReleaseSysCache(stats_row);
}

BatchedHashTable *
ExecHashTableCreate(Hash *node, List *hash_operators, bool keep_nulls)
{
	int			nbuckets;
	int			nbatch;
	int			num_skew_mcvs;

	ExecChooseHashTableSize(node->plan_rows, node->plan_width, OidIsValid(node->skewTable), &nbuckets, &nbatch,
							&num_skew_mcvs);

	BatchedHashTable *table = palloc0_object<BatchedHashTable>();

	table->bucket_count = nbuckets;
	table->log2_buckets = 0;
	while ((1 << table->log2_buckets) < nbuckets)
		table->log2_buckets++;
	table->log2_buckets_at_start = table->log2_buckets;
	table->max_buckets = static_cast<int32>(std::max<int64>(hash_max_buckets(), nbuckets));
	table->bucket_rows = 0;
	table->keep_nulls = keep_nulls;
	table->skew_enabled = false;
	table->batch_count = nbatch;
	table->current_batch = 0;
	table->batch_count_at_start = nbatch;
	table->batch_count_outer_start = nbatch;
	table->may_grow = true;
	table->total_rows = 0;
	table->space_allowed = static_cast<Size>(work_mem) * 1024;
	table->skew_space_allowed = table->space_allowed * static_cast<Size>(kSkewMemPercent) / 100;

	int32		nkeys = list_length(hash_operators);

	table->key_count = nkeys;
	table->outer_hashers = palloc0_array<HashKeyHasher>(static_cast<size_t>(nkeys));
	table->inner_hashers = palloc0_array<HashKeyHasher>(static_cast<size_t>(nkeys));
	table->strict_keys = palloc0_array<bool>(static_cast<size_t>(nkeys));

	int32		i = 0;
	ListElement *lc;

	foreach(lc, hash_operators)
	{
		Oid			hashop = lfirst_oid(lc);
		RegProcedure left_fn;
		RegProcedure right_fn;

		if (!get_op_hash_functions(hashop, &left_fn, &right_fn))
			elog(ERROR, "could not find hash function for hash operator %u", hashop);
		hash_key_hasher_init(&table->outer_hashers[i], left_fn);
		hash_key_hasher_init(&table->inner_hashers[i], right_fn);
		table->strict_keys[i] = op_strict(hashop);
		i++;
	}

	table->table_context = AllocSetContextCreate(CurrentMemoryContext, "HashTableContext", ALLOCSET_DEFAULT_SIZES);
	table->batch_context = AllocSetContextCreate(table->table_context, "HashBatchContext", ALLOCSET_DEFAULT_SIZES);
	table->skew_context = AllocSetContextCreate(table->batch_context, "HashSkewContext", ALLOCSET_DEFAULT_SIZES);
	table->first_block = nullptr;
	table->last_block = nullptr;
	table->complete = false;
	table->packed = false;
	table->spare_blocks = nullptr;
	table->probe_slots = nullptr;
	table->probe_firsts = nullptr;
	table->probe_index_tried = false;

	MemoryContext saved = SwitchToMemoryContext(table->table_context);

	if (nbatch > 1)
	{
		table->inner_files = palloc0_array<BufFile *>(static_cast<size_t>(nbatch));
		table->outer_files = palloc0_array<BufFile *>(static_cast<size_t>(nbatch));
		PrepareTempTablespaces();
	}

	SwitchToMemoryContext(table->batch_context);
	table->buckets = palloc0_array<HashJoinEntry *>(static_cast<size_t>(nbuckets));
	SwitchToMemoryContext(saved);

	if (nbatch > 1)
		SkewTableBuildFromStats(table, node, num_skew_mcvs);
	return table;
}

void
ExecHashTableDestroy(BatchedHashTable *table)
{
	for (int32 i = 1; i < table->batch_count && table->inner_files != nullptr; i++)
	{
		if (table->inner_files[i] != nullptr)
			BufFileClose(table->inner_files[i]);
		if (table->outer_files[i] != nullptr)
			BufFileClose(table->outer_files[i]);
	}
	MemoryContextDelete(table->table_context);
	pfree(table);
}


/*
 * In place of a row held apart, its block holds a stub at the row's place
 * in the order, so that the order of the blocks stays the order in which
 * the entries came into the table.  A stub is marked by its header's link;
 * a removed entry whose memory is not yet given back, by another.
 */
struct HashEntryStub
{
	HashJoinEntry header;
	HashJoinEntry *entry;
};

static HashJoinEntry hash_stub_mark;
static HashJoinEntry hash_removed_mark;

/* The bytes an entry or a stub takes in its block. */
static inline Size
hash_record_size(HashJoinEntry *record)
{
	if (record->next == &hash_stub_mark)
		return MAXALIGN(sizeof(HashEntryStub));
	return MAXALIGN(HJENTRY_HEADER_SIZE + HJENTRY_ROW(record)->t_len);
}

static inline bool
hash_entry_held_apart(Size room)
{
	return room > kHashEntryBlockSize / 8;
}

/*
 * room bytes at the end of the last block of the list *first .. *last,
 * which a new block follows when they do not fit: a spare one when there
 * is one.
 */
static char *
hash_list_space(BatchedHashTable *table, HashEntryBlock **first, HashEntryBlock **last, Size room)
{
	HashEntryBlock *block = *last;

	if (block == nullptr || block->size - block->used < room)
	{
		block = table->spare_blocks;
		if (block != nullptr)
			table->spare_blocks = block->next;
		else
			block = static_cast<HashEntryBlock *>(
				MemoryContextAlloc(table->batch_context, HASH_ENTRY_BLOCK_HEADER_SIZE + kHashEntryBlockSize));
		block->next = nullptr;
		block->used = 0;
		block->size = kHashEntryBlockSize;
		if (*last == nullptr)
			*first = block;
		else
			(*last)->next = block;
		*last = block;
	}

	char	   *space = reinterpret_cast<char *>(block) + HASH_ENTRY_BLOCK_HEADER_SIZE + block->used;

	block->used += room;
	return space;
}

/* room bytes at the end of the main table's blocks. */
static char *
hash_block_space(BatchedHashTable *table, Size room)
{
	return hash_list_space(table, &table->first_block, &table->last_block, room);
}

/*
 * A block whose records were all copied elsewhere: kept for the next block
 * of the same copying, so that the copies reuse the memory the originals
 * leave (given back to the allocator, it need not be reused so).
 */
static inline void
hash_spare_block(BatchedHashTable *table, HashEntryBlock *block)
{
	block->next = table->spare_blocks;
	table->spare_blocks = block;
}

/* The spare blocks given back once a copying is over. */
static void
hash_free_spare_blocks(BatchedHashTable *table)
{
	while (table->spare_blocks != nullptr)
	{
		HashEntryBlock *block = table->spare_blocks;

		table->spare_blocks = block->next;
		pfree(block);
	}
}

/* The entry a record of a block stands for: itself, or the row a stub holds the place of. */
static inline HashJoinEntry *
hash_record_entry(HashJoinEntry *record)
{
	return record->next == &hash_stub_mark ? reinterpret_cast<HashEntryStub *>(record)->entry : record;
}

/* Memory for a main-table entry of size bytes, next in the blocks' order. */
static HashJoinEntry *
hash_entry_space(BatchedHashTable *table, Size size)
{
	const Size	room = MAXALIGN(size);

	if (!hash_entry_held_apart(room))
		return reinterpret_cast<HashJoinEntry *>(hash_block_space(table, room));

	auto	   *entry = static_cast<HashJoinEntry *>(MemoryContextAlloc(table->batch_context, size));
	auto	   *stub = reinterpret_cast<HashEntryStub *>(hash_block_space(table, MAXALIGN(sizeof(HashEntryStub))));

	stub->header.next = &hash_stub_mark;
	stub->header.hashvalue = 0;
	stub->entry = entry;
	return entry;
}

/* A copy of the row in a new entry at the head of its main bucket. */
static HashJoinEntry *
hash_add_main_entry(BatchedHashTable *table, MinimalTuple row, uint32 hashvalue, int32 bucket)
{
	HashJoinEntry *entry = hash_entry_space(table, HJENTRY_HEADER_SIZE + row->t_len);

	entry->hashvalue = hashvalue;
	memcpy(HJENTRY_ROW(entry), row, row->t_len);
	HJENTRY_ROW(entry)->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
	entry->next = table->buckets[bucket];
	table->buckets[bucket] = entry;
	table->bucket_rows++;
	return entry;
}

/* Pushes the entry at the head of the chain of its bucket. */
static inline void
hash_push_entry(BatchedHashTable *table, HashJoinEntry *entry)
{
	int32		bucket;
	int32		batch;

	ExecHashGetBucketAndBatch(table, entry->hashvalue, &bucket, &batch);
	entry->next = table->buckets[bucket];
	table->buckets[bucket] = entry;
}

/* Calls visit(record, room) on each record of the block, in order; visit may change the record. */
template <typename Visit>
static inline void
hash_block_records(HashEntryBlock *block, Visit visit)
{
	char	   *record = reinterpret_cast<char *>(block) + HASH_ENTRY_BLOCK_HEADER_SIZE;
	char	   *end = record + block->used;

	while (record < end)
	{
		auto	   *current = reinterpret_cast<HashJoinEntry *>(record);
		const Size	room = hash_record_size(current);

		record += room;
		visit(current, room);
	}
}

/*
 * Takes the main table's blocks away and calls visit(record, room) on each
 * of their records in order; each block, once read, becomes a spare for
 * the copies visit makes.
 */
template <typename Visit>
static void
hash_move_records(BatchedHashTable *table, Visit visit)
{
	HashEntryBlock *block = table->first_block;

	table->first_block = nullptr;
	table->last_block = nullptr;
	while (block != nullptr)
	{
		HashEntryBlock *next = block->next;

		hash_block_records(block, visit);
		hash_spare_block(table, block);
		block = next;
	}
}

/*
 * After entries were removed, the ones left are copied block by block into
 * new blocks, each old block given back once it is read, so that the batch
 * never holds much more than it counts.  Every chain is the reverse of the
 * order its entries came in, which the blocks keep: pushing the copies on
 * their chains in the blocks' order makes the chains again as they were.
 */
static void
hash_compact_entries(BatchedHashTable *table)
{
	memset(table->buckets, 0, sizeof(HashJoinEntry *) * static_cast<Size>(table->bucket_count));
	hash_move_records(table, [table](HashJoinEntry *old, Size room) {
		HashJoinEntry *entry;

		if (old->next == &hash_removed_mark)
			return;
		if (old->next == &hash_stub_mark)
		{
			/* A row held apart stays where it is; its stub moves. */
			entry = reinterpret_cast<HashEntryStub *>(old)->entry;
			if (entry->next == &hash_removed_mark)
			{
				pfree(entry);
				return;
			}
			memcpy(hash_block_space(table, room), old, room);
		}
		else
		{
			entry = reinterpret_cast<HashJoinEntry *>(hash_block_space(table, room));
			memcpy(entry, old, room);
		}

		hash_push_entry(table, entry);
	});
	hash_free_spare_blocks(table);
}

/* Doubles the batches and writes out the rows that no longer belong to the current one. */
static void
HashDoubleBatchCount(BatchedHashTable *table)
{
	int32		old_nbatch = table->batch_count;

	/* Only a batch being loaded grows. */
	Assert(!table->complete);
	if (!table->may_grow || old_nbatch > 67108863)
		return;

	int32		nbatch = old_nbatch * 2;
	MemoryContext saved = SwitchToMemoryContext(table->table_context);

	if (table->inner_files == nullptr)
	{
		table->inner_files = palloc0_array<BufFile *>(static_cast<size_t>(nbatch));
		table->outer_files = palloc0_array<BufFile *>(static_cast<size_t>(nbatch));
		PrepareTempTablespaces();
	}
	else
	{
		table->inner_files = static_cast<BufFile **>(repalloc(table->inner_files, sizeof(BufFile *) *
															  static_cast<Size>(nbatch)));
		table->outer_files = static_cast<BufFile **>(repalloc(table->outer_files, sizeof(BufFile *) *
															  static_cast<Size>(nbatch)));
		for (int32 i = old_nbatch; i < nbatch; i++)
		{
			table->inner_files[i] = nullptr;
			table->outer_files[i] = nullptr;
		}
	}
	SwitchToMemoryContext(saved);
	table->batch_count = nbatch;

	long		seen = 0;
	long		moved = 0;

	for (int32 b = 0; b < table->bucket_count; b++)
	{
		HashJoinEntry *prev = nullptr;
		HashJoinEntry *entry = table->buckets[b];

		while (entry != nullptr)
		{
			HashJoinEntry *next = entry->next;
			int32		bucket;
			int32		batch;

			seen++;
			ExecHashGetBucketAndBatch(table, entry->hashvalue, &bucket, &batch);
			Assert(bucket == b);
			if (batch == table->current_batch)
				prev = entry;
			else
			{
				MinimalTuple row = HJENTRY_ROW(entry);

				Assert(batch > table->current_batch);
				ExecHashJoinSaveTuple(row, entry->hashvalue, &table->inner_files[batch]);
				if (prev == nullptr)
					table->buckets[b] = next;
				else
					prev->next = next;
				table->space_used -= row->t_len + kHashEntryCountedOverhead;
				table->bucket_rows--;
				entry->next = &hash_removed_mark;
				moved++;
			}
			entry = next;
		}
	}

	/* Splitting moved nothing or everything: the keys cannot be told apart by more bits. */
	if (moved == 0 || moved == seen)
		table->may_grow = false;
	if (moved > 0)
		hash_compact_entries(table);
}


void
ExecHashTableInsert(BatchedHashTable *table, TupleTableSlot *slot, uint32 hashvalue)
{
	MinimalTuple row = ExecFetchSlotMinimalTuple(slot);
	int32		bucket;
	int32		batch;

	ExecHashGetBucketAndBatch(table, hashvalue, &bucket, &batch);
	if (batch != table->current_batch)
	{
		Assert(batch > table->current_batch);
		ExecHashJoinSaveTuple(row, hashvalue, &table->inner_files[batch]);
		return;
	}

	(void) hash_add_main_entry(table, row, hashvalue, bucket);
	hash_count_space(table, row->t_len + kHashEntryCountedOverhead, false);
	if (table->space_used > table->space_allowed)
		HashDoubleBatchCount(table);
}

/* Doubles the bucket array while the batch holds more than the target rows per bucket. */
static void
hash_grow_buckets(BatchedHashTable *table)
{
	int32		nbuckets = table->bucket_count;
	int32		log2_buckets = table->log2_buckets;

	while (nbuckets < table->max_buckets && table->bucket_rows > static_cast<int64>(nbuckets) * kHashRowsPerBucket)
	{
		nbuckets *= 2;
		log2_buckets++;
	}
	if (nbuckets == table->bucket_count)
		return;

	HashJoinEntry **old_buckets = table->buckets;
	int32		old_count = table->bucket_count;
	MemoryContext saved = SwitchToMemoryContext(table->batch_context);
	HashJoinEntry **buckets = palloc0_array<HashJoinEntry *>(static_cast<size_t>(nbuckets));
	/* The last entry of each new chain: a valid entry wherever the chain's head is set. */
	HashJoinEntry **tails = palloc_array<HashJoinEntry *>(static_cast<size_t>(nbuckets));

	SwitchToMemoryContext(saved);
	table->buckets = buckets;
	table->bucket_count = nbuckets;
	table->log2_buckets = log2_buckets;

	/*
	 * Entries are appended to their new chains, so that the rows of one hash
	 * value keep their order and a probe returns its matches as before.
	 */
	for (int32 b = 0; b < old_count; b++)
	{
		HashJoinEntry *entry = old_buckets[b];

		while (entry != nullptr)
		{
			HashJoinEntry *next = entry->next;
			int32		bucket;
			int32		batch;

			ExecHashGetBucketAndBatch(table, entry->hashvalue, &bucket, &batch);
			Assert(batch == table->current_batch);
			entry->next = nullptr;
			if (buckets[bucket] == nullptr)
				buckets[bucket] = entry;
			else
				tails[bucket]->next = entry;
			tails[bucket] = entry;
			entry = next;
		}
	}
	pfree(tails);
	pfree(old_buckets);
}

/*
 * The probe index of a complete batch, made once the probes show they need
 * it, at most once per batch.  It takes 16 bytes per entry and 4 per
 * bucket, which the batch's count does not include: it is made only when
 * it fits within work_mem beside what the batch counts.
 */
static void
hash_build_probe_index(BatchedHashTable *table)
{
	const int64 rows = table->bucket_rows;

	Assert(table->complete && !table->probe_index_tried);
	table->probe_index_tried = true;

	if (rows > static_cast<int64>(MaxAllocRequest / sizeof(HashProbeSlot)))
		return;

	const Size	index_size = sizeof(HashProbeSlot) * static_cast<Size>(Max(rows, 1)) +
		sizeof(int32) * (static_cast<Size>(table->bucket_count) + 1);

	if (table->space_used + index_size > table->space_allowed)
		return;

	auto	   *slots = static_cast<HashProbeSlot *>(
		MemoryContextAlloc(table->batch_context, sizeof(HashProbeSlot) * static_cast<Size>(Max(rows, 1))));
	auto	   *firsts = static_cast<int32 *>(
		MemoryContextAlloc(table->batch_context, sizeof(int32) * (static_cast<Size>(table->bucket_count) + 1)));
	int64		n = 0;

	for (int32 b = 0; b < table->bucket_count; b++)
	{
		firsts[b] = static_cast<int32>(n);
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr; entry = entry->next)
		{
			if (n == rows)
				elog(ERROR, "hash table holds more entries than it counted");
			slots[n].hashvalue = entry->hashvalue;
			slots[n].entry = entry;
			n++;
		}
	}
	firsts[table->bucket_count] = static_cast<int32>(n);
	table->probe_slots = slots;
	table->probe_firsts = firsts;
}

/*
 * The most bits of the bucket number one packing pass sorts by, and the
 * fewest worth a pass.
 */
constexpr int kHashPackMaxBits = 6;
constexpr int kHashPackMinBits = 2;

/* A batch with fewer entries than this stays in the caches anyway: it is not packed. */
constexpr int64 kHashPackMinRows = 4096;

/*
 * Probing walks a bucket's chain: entries in the order the rows arrived
 * make every step a cache miss.  Packing lays each chain's entries side by
 * side, so that a probe's lines can be asked for at once.  The blocks are
 * sorted by bucket number in passes over a few bits each, lowest first;
 * a pass reads the blocks in order, appends each record to the list
 * of its digit, gives every block back once read and joins the lists in
 * digit order.  Each pass keeps the order of records of one digit, so in
 * the end each bucket's entries lie together in the order they came in,
 * and the chains pushed in that order are the chains as they were.  A pass
 * holds at most one unfilled block per digit beyond the entries, never a
 * second copy of them; the digits are few enough for those blocks to be at
 * most a sixteenth of the batch.
 */
static void
hash_pack_entries(BatchedHashTable *table)
{
	int			bits = 0;

	Assert(!table->packed);
	while (bits < kHashPackMaxBits &&
		   table->space_used >= (static_cast<Size>(16) << (bits + 1)) * kHashEntryBlockSize)
		bits++;
	if (table->bucket_rows < kHashPackMinRows || bits < kHashPackMinBits)
		return;

	const int	digits = 1 << bits;

	for (int shift = 0; shift < table->log2_buckets; shift += bits)
	{
		HashEntryBlock *firsts[1 << kHashPackMaxBits] = {};
		HashEntryBlock *lasts[1 << kHashPackMaxBits] = {};

		hash_move_records(table, [&](HashJoinEntry *old, Size room) {
			int32		bucket;
			int32		batch;

			ExecHashGetBucketAndBatch(table, hash_record_entry(old)->hashvalue, &bucket, &batch);

			const int	digit = (bucket >> shift) & (digits - 1);

			memcpy(hash_list_space(table, &firsts[digit], &lasts[digit], room), old, room);
		});
		for (int d = 0; d < digits; d++)
		{
			if (firsts[d] == nullptr)
				continue;
			if (table->last_block == nullptr)
				table->first_block = firsts[d];
			else
				table->last_block->next = firsts[d];
			table->last_block = lasts[d];
		}
	}

	/* The copies on their chains, each pushed at the head in the blocks' order. */
	memset(table->buckets, 0, sizeof(HashJoinEntry *) * static_cast<Size>(table->bucket_count));
	for (HashEntryBlock *block = table->first_block; block != nullptr; block = block->next)
	{
		hash_block_records(block, [table](HashJoinEntry *record, Size) { hash_push_entry(table, hash_record_entry(record)); });
	}
	hash_free_spare_blocks(table);
	/* New entries would go after a digit's unfilled block: none come once the batch is complete. */
	table->packed = true;
}

void
vq_hash_table_finish_batch(BatchedHashTable *table)
{
	hash_grow_buckets(table);
	hash_pack_entries(table);
	table->complete = true;
}

bool
ExecHashGetHashValue(BatchedHashTable *table, ExprContext *econtext, List *hash_keys, bool outer_side,
					 bool keep_nulls, uint32 *hashvalue)
{
	vq_reset_per_tuple_memory(econtext);

	MemoryContext saved = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	HashKeyHasher *hashers = outer_side ? table->outer_hashers : table->inner_hashers;
	uint32		hash = 0;
	int32		i = 0;
	ListElement *lc;

	foreach(lc, hash_keys)
	{
		ExpressionState *key = static_cast<ExpressionState *>(lfirst(lc));
		bool		is_null;

		hash = (hash << 1) | (hash >> 31);

		Datum		value = ExecEvalExpr(key, econtext, &is_null, nullptr);

		if (is_null)
		{
			/* Under a strict equality a null key never matches; unless kept, the row is dropped. */
			if (table->strict_keys[i] && !keep_nulls)
			{
				SwitchToMemoryContext(saved);
				return false;
			}
		}
		else
			hash ^= hash_key_value(&hashers[i], value);
		i++;
	}
	SwitchToMemoryContext(saved);
	*hashvalue = hash;
	return true;
}

int32
ExecHashGetSkewBucket(BatchedHashTable *table, uint32 hashvalue)
{
	if (!table->skew_enabled)
		return -1;

	int32		bucket = static_cast<int32>(hashvalue & static_cast<uint32>(table->skew_length - 1));

	while (table->skew_buckets[bucket] != nullptr && table->skew_buckets[bucket]->hashvalue != hashvalue)
		bucket = (bucket + 1) & (table->skew_length - 1);
	return table->skew_buckets[bucket] != nullptr ? bucket : -1;
}

/* Gives up the least common value's bucket: its rows go to the main table or to their batch file. */
static void
SkewBucketDropLast(BatchedHashTable *table)
{
	int32		slot = table->skew_bucket_numbers[table->skew_used - 1];
	HashSkewBucket *skew = table->skew_buckets[slot];
	int32		bucket;
	int32		batch;

	ExecHashGetBucketAndBatch(table, skew->hashvalue, &bucket, &batch);

	HashJoinEntry *entry = skew->entries;

	while (entry != nullptr)
	{
		HashJoinEntry *next = entry->next;
		Size		size = HJENTRY_ROW(entry)->t_len + kHashEntryCountedOverhead;

		/* Into the main table's blocks, where it comes last in their order, as it does in its chain. */
		if (batch == table->current_batch)
			(void) hash_add_main_entry(table, HJENTRY_ROW(entry), entry->hashvalue, bucket);
		else
		{
			ExecHashJoinSaveTuple(HJENTRY_ROW(entry), entry->hashvalue, &table->inner_files[batch]);
			table->space_used -= size;
		}
		pfree(entry);
		table->skew_space_used -= size;
		entry = next;
	}

	table->skew_buckets[slot] = nullptr;
	table->skew_used--;
	pfree(skew);
	table->space_used -= kHashSkewBucketSize;
	table->skew_space_used -= kHashSkewBucketSize;

	if (table->skew_used == 0)
	{
		table->skew_enabled = false;
		pfree(table->skew_buckets);
		pfree(table->skew_bucket_numbers);
		table->skew_buckets = nullptr;
		table->skew_bucket_numbers = nullptr;
		table->space_used -= table->skew_space_used;
		table->skew_space_used = 0;
	}
}

static void
SkewBucketAddRow(BatchedHashTable *table, TupleTableSlot *slot, uint32 hashvalue, int32 skew_bucket)
{
	MinimalTuple row = ExecFetchSlotMinimalTuple(slot);
	HashJoinEntry *entry = static_cast<HashJoinEntry *>(
		MemoryContextAlloc(table->skew_context, HJENTRY_HEADER_SIZE + row->t_len));
	HashSkewBucket *skew = table->skew_buckets[skew_bucket];

	entry->hashvalue = hashvalue;
	memcpy(HJENTRY_ROW(entry), row, row->t_len);
	HJENTRY_ROW(entry)->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
	entry->next = skew->entries;
	skew->entries = entry;
	hash_count_space(table, row->t_len + kHashEntryCountedOverhead, true);

	while (table->skew_space_used > table->skew_space_allowed && table->skew_enabled)
		SkewBucketDropLast(table);
	if (table->space_used > table->space_allowed)
		HashDoubleBatchCount(table);
}

/*
 * A packed chain lies in consecutive memory, its head last: asking for the
 * lines before the head at once lets their misses overlap, where walking
 * the links would meet them one after another.
 */
static inline void
prefetch_chain(const HashJoinEntry *head)
{
	if (head == nullptr)
		return;

	const char *line = reinterpret_cast<const char *>(head);

	__builtin_prefetch(line);
	__builtin_prefetch(line - 64);
	__builtin_prefetch(line - 128);
	__builtin_prefetch(line - 192);
}

/* The probes of a complete batch's buckets that come before the join may take the index. */
constexpr int64 kHashProbesBeforeIndex = 100;

/* True when the entry's row satisfies the hash clauses with the outer row; the row is then the inner one. */
static inline bool
hash_entry_joins(HashJoinExec *hjstate, ExprContext *econtext, HashJoinEntry *entry)
{
	econtext->inner_tuple = ExecStoreMinimalTuple(HJENTRY_ROW(entry), hjstate->hash_slot, false);
	vq_reset_per_tuple_memory(econtext);
	return ExecQual(hjstate->hashclause_states, econtext, false);
}

bool
ExecScanHashBucket(HashJoinExec *hjstate, ExprContext *econtext)
{
	BatchedHashTable *table = hjstate->table;
	HashJoinEntry *entry = hjstate->current_entry;
	uint32		hashvalue = hjstate->current_hash;
	const bool	first = entry == nullptr;

	/*
	 * Most probes finding nothing (a semi or anti join, a selective inner
	 * side) go through the probe index, made when the first hundred
	 * probes show it, which skips the entries of other hash values without
	 * touching them, when it fits within work_mem.  Most probes finding a
	 * row go along the chain, whose lines a packed batch asks for at once;
	 * the index would add a miss before it, and a batch that never needs
	 * it never pays for making it.  A continued probe keeps its way.
	 */
	bool		use_index = false;

	if (hjstate->current_skew_bucket < 0 && table->complete)
	{
		if (first)
		{
			hjstate->probes++;
			use_index = hjstate->probes >= kHashProbesBeforeIndex && hjstate->probes_matched * 2 < hjstate->probes;
			if (use_index && table->probe_slots == nullptr && !table->probe_index_tried)
				hash_build_probe_index(table);
			use_index = use_index && table->probe_slots != nullptr;
		}
		else
			use_index = hjstate->current_slot >= 0;
	}

	if (use_index)
	{
		/* The chain's hash values side by side: only an equal one leads to its entry. */
		const HashProbeSlot *slots = table->probe_slots;
		const int32 end = table->probe_firsts[hjstate->current_bucket + 1];

		for (int32 i = first ? table->probe_firsts[hjstate->current_bucket] : hjstate->current_slot + 1;
			 i < end; i++)
		{
			if (slots[i].hashvalue == hashvalue && hash_entry_joins(hjstate, econtext, slots[i].entry))
			{
				hjstate->current_entry = slots[i].entry;
				hjstate->current_slot = i;
				if (first)
					hjstate->probes_matched++;
				return true;
			}
		}
		return false;
	}

	if (!first)
		entry = entry->next;
	else if (hjstate->current_skew_bucket >= 0)
		entry = table->skew_buckets[hjstate->current_skew_bucket]->entries;
	else
	{
		entry = table->buckets[hjstate->current_bucket];
		if (table->packed)
			prefetch_chain(entry);
	}

	for (; entry != nullptr; entry = entry->next)
	{
		if (entry->hashvalue == hashvalue && hash_entry_joins(hjstate, econtext, entry))
		{
			hjstate->current_entry = entry;
			hjstate->current_slot = -1;
			if (first && hjstate->current_skew_bucket < 0 && table->complete)
				hjstate->probes_matched++;
			return true;
		}
	}
	return false;
}

void
ExecPrepHashTableForUnmatched(HashJoinExec *hjstate)
{
	hjstate->current_bucket = 0;
	hjstate->current_skew_bucket = 0;
	hjstate->current_entry = nullptr;
}

bool
ExecScanHashTableForUnmatched(HashJoinExec *hjstate, ExprContext *econtext)
{
	BatchedHashTable *table = hjstate->table;
	HashJoinEntry *entry = hjstate->current_entry;

	for (;;)
	{
		if (entry != nullptr)
			entry = entry->next;
		else if (hjstate->current_bucket < table->bucket_count)
			entry = table->buckets[hjstate->current_bucket++];
		else if (hjstate->current_skew_bucket < table->skew_used)
		{
			int32		slot = table->skew_bucket_numbers[hjstate->current_skew_bucket++];

			entry = table->skew_buckets[slot]->entries;
		}
		else
			return false;

		/* Entries that have joined are passed over. */
		while (entry != nullptr && (HJENTRY_ROW(entry)->t_infomask2 & HEAP_ONLY_TUPLE) != 0)
			entry = entry->next;
		if (entry != nullptr)
		{
			TupleTableSlot *inner = ExecStoreMinimalTuple(HJENTRY_ROW(entry), hjstate->hash_slot, false);

			econtext->inner_tuple = inner;
			hjstate->current_entry = entry;
			return true;
		}
		hjstate->current_entry = nullptr;
	}
}

void
ExecHashTableReset(BatchedHashTable *table)
{
	MemoryContextReset(table->batch_context);

	MemoryContext saved = SwitchToMemoryContext(table->batch_context);

	table->buckets = palloc0_array<HashJoinEntry *>(static_cast<size_t>(table->bucket_count));
	table->bucket_rows = 0;
	table->first_block = nullptr;
	table->last_block = nullptr;
	table->complete = false;
	table->packed = false;
	table->spare_blocks = nullptr;
	table->probe_slots = nullptr;
	table->probe_firsts = nullptr;
	table->probe_index_tried = false;
	table->space_used = 0;
	SwitchToMemoryContext(saved);
}

void
ExecHashTableResetMatchFlags(BatchedHashTable *table)
{
	for (int32 b = 0; b < table->bucket_count; b++)
	{
		for (HashJoinEntry *entry = table->buckets[b]; entry != nullptr; entry = entry->next)
			HJENTRY_ROW(entry)->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
	}
	for (int32 i = 0; i < table->skew_used; i++)
	{
		HashSkewBucket *skew = table->skew_buckets[table->skew_bucket_numbers[i]];

		for (HashJoinEntry *entry = skew->entries; entry != nullptr; entry = entry->next)
			HJENTRY_ROW(entry)->t_infomask2 &= static_cast<uint16>(~HEAP_ONLY_TUPLE);
	}
}

void
ExecHashJoinSaveTuple(MinimalTuple tuple, uint32 hashvalue, BufFile **file)
{
	if (*file == nullptr)
		*file = BufFileCreateTemp(false);

	if (BufFileWrite(*file, &hashvalue, sizeof(hashvalue)) != sizeof(hashvalue) ||
		BufFileWrite(*file, tuple, tuple->t_len) != tuple->t_len)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write to hash-join temporary file: %m")));
}

/* ---- the Hash node ---- */

HashExec *
ExecInitHash(Hash *node, ExecutorState *estate, int32 eflags)
{
	HashExec   *hashstate = palloc0_object<HashExec>();

	hashstate->type = T_HashState;
	hashstate->plan = node;
	hashstate->state = estate;
	hashstate->table = nullptr;
	hashstate->hash_keys = NIL;

	ExecAssignExprContext(estate, hashstate);
	ExecInitResultTupleSlot(estate, hashstate);
	hashstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->targetlist), hashstate));
	hashstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), hashstate));
	hashstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);

	ExecAssignResultTypeFromTL(hashstate);
	hashstate->projection = nullptr;
	return hashstate;
}

TupleTableSlot *
ExecHash(HashExec *node)
{
	(void) node;
	elog(ERROR, "Hash node does not support ExecProcNode call convention");
	__builtin_unreachable();
}

Node *
MultiExecHash(HashExec *node)
{
	if (node->instrument != nullptr)
		InstrStartNode(node->instrument);

	BatchedHashTable *table = node->table;
	ExprContext *econtext = node->expr_context;

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->outer_child);

		if (slot == nullptr || slot->is_empty)
			break;
		/* The child's row is the outer row of this node, and the inner row of the join's hash keys. */
		econtext->outer_tuple = slot;
		econtext->inner_tuple = slot;

		uint32		hashvalue;

		if (!ExecHashGetHashValue(table, econtext, node->hash_keys, false, table->keep_nulls, &hashvalue))
			continue;

		int32		skew_bucket = ExecHashGetSkewBucket(table, hashvalue);

		if (skew_bucket >= 0)
			SkewBucketAddRow(table, slot, hashvalue, skew_bucket);
		else
			ExecHashTableInsert(table, slot, hashvalue);
		table->total_rows += 1;
	}
	vq_hash_table_finish_batch(table);

	if (node->instrument != nullptr)
		InstrStopNode(node->instrument, table->total_rows);
	return nullptr;
}

void
ExecEndHash(HashExec *node)
{
	ExecFreeExprContext(node);
	ExecEndNode(node->outer_child);
}

void
ExecReScanHash(HashExec *node)
{
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
