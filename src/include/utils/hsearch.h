/*
 * hsearch.h
 *	  Dynamic hash tables: the keyed lookup structure of the server, private
 *	  to a process or in the shared-memory segment.
 *
 * A table maps fixed-size keys to fixed-size entries (the key is the first
 * key_size bytes of the entry).  It grows by linear hashing, one bucket split
 * per insert that finds the load at the fill factor, so an insert never
 * rehashes the whole table.  Removed entries go to a free list and are
 * reused; element memory is never given back.
 *
 * A private table owns a memory context (a child of the caller's context, or
 * of TopMemoryContext) holding everything; deleting that context destroys
 * the table.  A shared table keeps its header and directory in shared memory
 * (the directory right behind the header) and allocates with the caller's
 * allocator; each attached process has its own handle.  Shared tables may be
 * partitioned: callers then lock only the partition a hash value falls in
 * (its low bits), the table guards its entry count and free list with a
 * spinlock, and buckets never split.
 *
 * Typical use:
 *
 *		DynaHashControl ctl;
 *		memset(&ctl, 0, sizeof(ctl));
 *		ctl.key_size = sizeof(Oid);
 *		ctl.entry_size = sizeof(MyEntry);
 *		ctl.hash = oid_hash;
 *		table = hash_create("my cache", 128, &ctl,
 *							DHC_ENTRY_SIZES | DHC_HASH_FUNCTION);
 *		entry = (MyEntry *) hash_search(table, &oid, HASH_ACTION_ENTER, &found);
 */
#ifndef VQ_HSEARCH_H
#define VQ_HSEARCH_H

#include "c.h"
#include "storage/s_lock.h"
#include "utils/palloc.h"

/* Callbacks a table is built from. */
typedef uint32 (*DynaHashValueFunc) (const void *key, Size keysize);
typedef int (*DynaHashCompareFunc) (const void *key1, const void *key2, Size keysize);
typedef void *(*DynaHashCopyFunc) (void *dest, const void *src, Size keysize);
typedef void *(*DynaHashAllocFunc) (Size request);

/*
 * One element: the chain link and the key's hash value, then the caller's
 * entry at the next multiple of 8 bytes.  Callers only ever see the entry.
 */
struct DynaHashElement
{
	DynaHashElement *link;		/* next in the bucket chain or the free list */
	uint32		hash_value;		/* hash of the entry's key */
};
static_assert(sizeof(DynaHashElement) == 16, "element header must be 16 bytes");

typedef DynaHashElement *DynaHashBucket;	/* head of one bucket chain */
typedef DynaHashBucket *DynaHashSegment;	/* segment_size buckets */

/* Control data of a table; in shared memory for a shared table. */
struct DynaHashHeader
{
	slock_t		mutex;			/* guards entry_count and free_list when partitioned */
	int32		entry_count;	/* number of entries in the table */
	DynaHashElement *free_list; /* free elements, linked through link */
	int32		directory_size; /* number of directory slots */
	int32		segment_count;	/* segments allocated (<= directory_size) */
	uint32		max_bucket;		/* number of the highest bucket in use */
	uint32		high_mask;		/* reduces a hash value into the whole table */
	uint32		low_mask;		/* reduces a hash value into the lower half */
	Size		key_size;		/* length of the key in bytes */
	Size		entry_size;		/* length of the whole entry, key first */
	int32		partition_count;	/* power of two, or 0 when not partitioned */
	int32		fill_factor;	/* target number of entries per bucket */
	int32		max_directory_size; /* limit of directory_size; -1 = may grow */
	int32		segment_size;	/* buckets per segment, a power of two */
	int32		segment_shift;	/* log2(segment_size) */
	int32		batch_size;		/* elements allocated at once */
};
static_assert(sizeof(DynaHashHeader) % MAXIMUM_ALIGNOF == 0,
			  "a shared table's directory lies right behind its header");

/* A process's handle of a table. */
struct DynaHashTable
{
	DynaHashHeader *header;		/* control data (shared for a shared table) */
	DynaHashSegment *directory; /* one pointer per segment */
	DynaHashValueFunc hash;
	DynaHashCompareFunc match;	/* 0 when the keys are equal */
	DynaHashCopyFunc keycopy;
	DynaHashAllocFunc alloc;	/* returns null when out of memory */
	MemoryContext context;		/* private context; null for a shared table */
	char	   *name;			/* stored right behind the handle */
	bool		is_shared;
	bool		is_fixed;		/* no element allocation after creation */
	bool		frozen;			/* no inserts; scans are not registered */
	/* local copies of the header's geometry, read on every lookup */
	Size		key_size;
	int32		segment_size;
	int32		segment_shift;
};

/* Creation record: only the fields named by the flags are read. */
struct DynaHashControl
{
	int32		partition_count;
	int32		segment_size;
	int32		directory_size;
	int32		max_directory_size;
	int32		fill_factor;
	Size		key_size;
	Size		entry_size;
	DynaHashValueFunc hash;
	DynaHashCompareFunc match;
	DynaHashCopyFunc keycopy;
	DynaHashAllocFunc alloc;
	MemoryContext context;		/* parent of the table's private context */
	DynaHashHeader *header;		/* existing header in shared memory */
};

/* Flags of hash_create. */
constexpr int DHC_PARTITIONS = 0x001;
constexpr int DHC_SEGMENT_SIZE = 0x002;
constexpr int DHC_DIRECTORY_SIZE = 0x004;
constexpr int DHC_FILL_FACTOR = 0x008;
constexpr int DHC_HASH_FUNCTION = 0x010;
constexpr int DHC_ENTRY_SIZES = 0x020;
constexpr int DHC_SHARED_MEMORY = 0x040;
constexpr int DHC_ATTACH = 0x080;
constexpr int DHC_ALLOCATOR = 0x100;
constexpr int DHC_MEMORY_CONTEXT = 0x200;
constexpr int DHC_COMPARE_FUNCTION = 0x400;
constexpr int DHC_KEY_COPY_FUNCTION = 0x800;
constexpr int DHC_FIXED_SIZE = 0x1000;

/* What hash_search does with the key. */
enum HashSearchAction : int
{
	HASH_ACTION_FIND = 0,
	HASH_ACTION_ENTER = 1,
	HASH_ACTION_REMOVE = 2,
	HASH_ACTION_ENTER_OR_NULL = 3,
};

/* State of a sequential scan (the caller's, usually on its stack). */
struct DynaHashScan
{
	DynaHashTable *table;
	uint32		current_bucket; /* next bucket to look at */
	DynaHashElement *current_element;	/* next element to return, if any */
};

/* At most this many unfrozen tables may be scanned at once per process. */
constexpr int MAX_SEQ_SCANS = 100;

/* Geometry of a table whose creator does not choose it. */
constexpr int DEF_SEGMENT_SIZE = 256;
constexpr int DEF_SEGMENT_SHIFT = 8;
constexpr int DEF_DIRECTORY_SIZE = 256;
constexpr int DEF_FILL_FACTOR = 1;

extern DynaHashTable *hash_create(const char *name, int64 expected_entries,
								  const DynaHashControl *control, int flags);
extern void hash_destroy(DynaHashTable *table);
extern void hash_stats(const char *where, DynaHashTable *table);

extern void *hash_search(DynaHashTable *table, const void *key,
						 HashSearchAction action, bool *found);
extern uint32 get_hash_value(DynaHashTable *table, const void *key);
extern void *hash_search_with_hash_value(DynaHashTable *table, const void *key,
										 uint32 hash_value, HashSearchAction action,
										 bool *found);
extern void hash_prefetch(DynaHashTable *table, uint32 hash_value, bool chain);
extern bool hash_update_hash_key(DynaHashTable *table, void *existing_entry,
								 const void *new_key);
extern int32 hash_get_num_entries(DynaHashTable *table);

extern void hash_seq_init(DynaHashScan *scan, DynaHashTable *table);
extern void *hash_seq_search(DynaHashScan *scan);
extern void hash_seq_term(DynaHashScan *scan);
extern void hash_freeze(DynaHashTable *table);

/*
 * The memory one more entry of entry_size bytes takes in a table: its
 * element with header and alignment, and its share of the buckets at the
 * fill factor.
 */
extern Size hash_entry_space(Size entry_size);

/* Sizes for tables in shared memory. */
extern Size hash_estimate_size(int64 num_entries, Size entry_size);
extern int32 hash_select_dirsize(int64 num_entries);
extern Size hash_get_shared_size(const DynaHashControl *control, int flags);

/* Called by the transaction machinery at (sub)transaction end. */
extern void AtEOXact_HashTables(bool is_commit);
extern void AtEOSubXact_HashTables(bool is_commit, int nesting_level);

/* Smallest i with 2^i >= num (0 for num <= 1); at most 30. */
extern int	my_log2(int64 num);

/* Key hash and compare functions (hashfn.cpp). */
extern uint32 string_hash(const void *key, Size keysize);
extern uint32 tag_hash(const void *key, Size keysize);
extern uint32 oid_hash(const void *key, Size keysize);
extern uint32 bitmap_hash(const void *key, Size keysize);
extern int	bitmap_match(const void *key1, const void *key2, Size keysize);

#endif /* VQ_HSEARCH_H */
