/*
 * nodeHash.h
 *	  The hash table of hash joins and the Hash node that fills it: how
 *	  the executor sizes the table (which the planner asks when it costs a
 *	  hash join), the table itself with its batches and skew buckets, and
 *	  the entry points of the node.
 */
#ifndef VQ_EXECUTOR_NODEHASH_H
#define VQ_EXECUTOR_NODEHASH_H

#include "c.h"

#include "access/htup.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct BufFile;
struct HashJoinExec;

/*
 * Buckets and batches (both at least 1) of a table for ntuples inner rows
 * of tupwidth bytes within work_mem, and the number of most common values
 * the skew table may hold (0 without use_skew).
 */
extern void ExecChooseHashTableSize(double ntuples, int tupwidth, bool use_skew, int *numbuckets, int *numbatches,
									int *num_skew_mcvs);

/*
 * One inner row in the table: the chain link, the row's hash value and a
 * copy of the row as a minimal tuple right behind the header.  The
 * heap-only bit of the copy's infomask2 marks an entry that has joined.
 */
struct HashJoinEntry
{
	HashJoinEntry *next;
	uint32		hashvalue;
};

/* The bytes an entry header takes before its row. */
#define HJENTRY_HEADER_SIZE MAXALIGN(sizeof(HashJoinEntry))
#define HJENTRY_ROW(entry) \
	(reinterpret_cast<MinimalTuple>(reinterpret_cast<char *>(entry) + HJENTRY_HEADER_SIZE))

/*
 * A block of the main table's entries, laid end to end in the order they
 * came into the table, each taking its header and its row rounded up to
 * the alignment: the memory an entry holds is what it counts against
 * work_mem, to within that rounding.  A row too large for a block gets a
 * block of its own; the blocks of a batch form a list in that order too.
 */
struct HashEntryBlock
{
	HashEntryBlock *next;
	Size		used;			/* bytes of entries after the header */
	Size		size;			/* bytes for entries after the header */
};

#define HASH_ENTRY_BLOCK_HEADER_SIZE MAXALIGN(sizeof(HashEntryBlock))

/* The bytes for entries in a block; a row that takes more than an eighth of them is held apart. */
constexpr Size kHashEntryBlockSize = 32 * 1024;

/*
 * One entry of a complete batch's probe index: its hash value beside a
 * pointer to it.  A bucket's entries are consecutive in the index, in the
 * order of its chain, so a probe reads the hash values of a whole chain
 * from one or two cache lines and touches only the entries whose hash
 * value is the one it looks for.
 */
struct HashProbeSlot
{
	uint32		hashvalue;
	HashJoinEntry *entry;
};

/* The rows of one most common outer value. */
struct HashSkewBucket
{
	uint32		hashvalue;
	HashJoinEntry *entries;
};

/* The space an entry and a skew bucket count against work_mem. */
constexpr Size kHashEntryCountedOverhead = 16;
constexpr Size kHashSkewBucketSize = 16;

/*
 * How one side of one hash key is hashed.  The int4 and int8 support
 * routines are computed in place (the same values they return); any other
 * routine is called through a frame set up once, of which each row fills
 * only the argument.
 */
enum class HashKeyRoutine : uint8
{
	call,
	int4,
	int8,
};

struct HashKeyHasher
{
	HashKeyRoutine routine;
	FunctionLookupInfo function;
	FunctionCallFrame frame;	/* for HashKeyRoutine::call, bound to function */
};

struct BatchedHashTable
{
	int32		bucket_count;	/* a power of two, at least 1024; grows with the rows of a batch */
	int32		log2_buckets;
	int32		log2_buckets_at_start;	/* at creation: the batch bits lie above these bits */
	int32		max_buckets;	/* the bucket array stays within work_mem */
	HashJoinEntry **buckets;	/* in the batch context */
	int64		bucket_rows;	/* entries in the buckets of the current batch */
	bool		keep_nulls;		/* rows with null keys stay: right and full joins */

	bool		skew_enabled;
	HashSkewBucket **skew_buckets;	/* open addressing; null is an empty slot */
	int32		skew_length;	/* a power of two */
	int32		skew_used;		/* skew buckets in use */
	int32	   *skew_bucket_numbers;	/* the used slots, most common value first */

	int32		batch_count;	/* a power of two */
	int32		current_batch;
	int32		batch_count_at_start;	/* when the table was created */
	int32		batch_count_outer_start;	/* when the outer scan began */
	bool		may_grow;		/* splitting batches still helps */

	double		total_rows;		/* inner rows inserted */

	BufFile   **inner_files;	/* per batch, null until written; only with several batches */
	BufFile   **outer_files;

	int32		key_count;
	HashKeyHasher *outer_hashers;	/* per key, in the executor's memory */
	HashKeyHasher *inner_hashers;
	bool	   *strict_keys;	/* the equality operator of the key is strict */

	Size		space_used;
	Size		space_allowed;
	Size		space_peak;
	Size		skew_space_used;
	Size		skew_space_allowed;

	MemoryContext table_context;	/* "HashTableContext": the table's lifetime */
	MemoryContext batch_context;	/* "HashBatchContext": one batch */
	MemoryContext skew_context;	/* "HashSkewContext", below it: the entries of the skew buckets */
	HashEntryBlock *first_block;	/* the main table's entries, in the batch context */
	HashEntryBlock *last_block;
	HashEntryBlock *spare_blocks;	/* read while entries are copied, for the copies to fill */
	bool		complete;		/* all the batch's rows are in */
	bool		packed;			/* each bucket's entries lie together in the blocks */
	/* The probe index of a complete batch, once probes need it (both null without one), in the batch context. */
	HashProbeSlot *probe_slots;
	int32	   *probe_firsts;	/* bucket b's slots: [probe_firsts[b], probe_firsts[b + 1]) */
	bool		probe_index_tried;	/* the batch's index was made, or could not be */
};

struct HashExec : PlanState
{
	BatchedHashTable *table;	/* set by the hash join before each build */
	List	   *hash_keys;		/* inner key states, set by the hash join */
};

extern BatchedHashTable *ExecHashTableCreate(Hash *node, List *hash_operators, bool keep_nulls);
extern void ExecHashTableDestroy(BatchedHashTable *table);
/* False when the row cannot match (a null in a strict key without keep_nulls). */
extern bool ExecHashGetHashValue(BatchedHashTable *table, ExprContext *econtext, List *hash_keys, bool outer_side,
								 bool keep_nulls, uint32 *hashvalue);
extern void ExecHashGetBucketAndBatch(BatchedHashTable *table, uint32 hashvalue, int32 *bucket, int32 *batch);
extern void ExecHashTableInsert(BatchedHashTable *table, TupleTableSlot *slot, uint32 hashvalue);
/*
 * Once the inner rows of a batch are in, before it is probed: doubles the
 * bucket array while the batch holds more than ten rows per bucket (up to
 * max_buckets), and copies the entries of each chain next to each other.
 * No row is inserted into the batch afterwards.
 */
extern void vq_hash_table_finish_batch(BatchedHashTable *table);
/* The skew slot of the hash value, or -1. */
extern int32 ExecHashGetSkewBucket(BatchedHashTable *table, uint32 hashvalue);
extern bool ExecScanHashBucket(HashJoinExec *hjstate, ExprContext *econtext);
extern void ExecPrepHashTableForUnmatched(HashJoinExec *hjstate);
extern bool ExecScanHashTableForUnmatched(HashJoinExec *hjstate, ExprContext *econtext);
extern void ExecHashTableReset(BatchedHashTable *table);
extern void ExecHashTableResetMatchFlags(BatchedHashTable *table);
/* Appends (hash value, row) to *file, creating the file on first use. */
extern void ExecHashJoinSaveTuple(MinimalTuple tuple, uint32 hashvalue, BufFile **file);

extern HashExec *ExecInitHash(Hash *node, ExecutorState *estate, int32 eflags);
/* The hash kind hands over its table whole; asking it for a row is an internal error. */
extern TupleTableSlot *ExecHash(HashExec *node);
extern Node *MultiExecHash(HashExec *node);
extern void ExecEndHash(HashExec *node);
extern void ExecReScanHash(HashExec *node);

#endif							/* VQ_EXECUTOR_NODEHASH_H */
