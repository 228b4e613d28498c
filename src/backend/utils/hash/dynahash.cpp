/*
 * dynahash.cpp
 *	  Dynamic hash tables, private to a process or in shared memory.
 *
 * Structure.  Buckets are chains of elements; the buckets are grouped in
 * segments of segment_size bucket heads, and the directory holds one pointer
 * per segment, so bucket b is slot b & (segment_size - 1) of segment
 * b >> segment_shift.  Growing the table adds segments (and, for a private
 * table, doubles the directory when it is full) but never moves an element
 * between buckets except in the one bucket being split.
 *
 * Linear hashing.  The table has max_bucket + 1 buckets; a hash value h
 * lands in h & high_mask, or in h & low_mask when that bucket does not exist
 * yet.  When an insert finds the load at or above the fill factor, bucket
 * max_bucket + 1 is created by splitting its "buddy" in the lower half, so
 * the cost of growth is spread evenly over inserts.  Tables that are
 * partitioned (shared tables whose callers lock per partition), frozen or
 * being scanned never split.
 *
 * Elements come from a free list fed in batches of at least 32; removed
 * elements return to it.  The allocator is a parameter: a private table
 * allocates in its own memory context (which raises ERROR itself when out of
 * memory), a shared table from the shared-memory segment, whose allocator
 * returns null when it is exhausted.
 *
 * Sequential scans are registered per process so that inserts during a scan
 * do not split buckets under it (a split could make the scan miss or repeat
 * entries).  The registry is emptied at transaction end and trimmed at
 * subtransaction end; a scan still registered at commit is a leak and is
 * reported.
 */
#include "vortaq.h"

#include "utils/hsearch.h"

#include "access/xact.h"
#include "port/vq_strings.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "utils/memutils.h"

/* The entry follows the element header at the next multiple of 8 bytes. */
static constexpr Size kElementHeaderSize = MAXALIGN(sizeof(DynaHashElement));

static inline void *
element_key(DynaHashElement *element)
{
	return (char *) element + kElementHeaderSize;
}

static inline DynaHashElement *
element_of_key(void *entry)
{
	return (DynaHashElement *) ((char *) entry - kElementHeaderSize);
}

static inline Size
element_size(Size entry_size)
{
	return kElementHeaderSize + MAXALIGN(entry_size);
}

static inline bool
is_partitioned(const DynaHashHeader *hctl)
{
	return hctl->partition_count != 0;
}

/*
 * The default allocator of a private table.  The allocator interface takes
 * only a size, so the context to allocate in is passed beside it: every
 * allocation goes through table_alloc, which sets it.
 */
static MemoryContext CurrentDynaHashCxt = nullptr;

static void *
DynaHashAlloc(Size size)
{
	Assert(CurrentDynaHashCxt != nullptr);
	return MemoryContextAlloc(CurrentDynaHashCxt, size);
}

static void *
table_alloc(DynaHashTable *table, Size size)
{
	CurrentDynaHashCxt = table->context;
	return table->alloc(size);
}

/* Default key handling: C strings for string_hash, raw bytes otherwise. */
static int
string_compare(const void *key1, const void *key2, Size keysize)
{
	return strncmp((const char *) key1, (const char *) key2, keysize - 1);
}

static void *
string_copy(void *dest, const void *src, Size keysize)
{
	strlcpy((char *) dest, (const char *) src, keysize);
	return dest;
}

static int
bytes_compare(const void *key1, const void *key2, Size keysize)
{
	/* Keys of one or two words, the usual case, need no library call. */
	if (keysize == sizeof(uint32))
	{
		uint32		a, b;

		memcpy(&a, key1, sizeof(a));
		memcpy(&b, key2, sizeof(b));
		return a != b;
	}
	if (keysize == sizeof(uint64))
	{
		uint64		a, b;

		memcpy(&a, key1, sizeof(a));
		memcpy(&b, key2, sizeof(b));
		return a != b;
	}
	return memcmp(key1, key2, keysize);
}

static void *
bytes_copy(void *dest, const void *src, Size keysize)
{
	return memcpy(dest, src, keysize);
}

/* ---------------------------------------------------------------- */
/* Registry of active sequential scans                              */
/* ---------------------------------------------------------------- */

static DynaHashTable *seq_scan_tables[MAX_SEQ_SCANS];
static int	seq_scan_level[MAX_SEQ_SCANS];
static int	num_seq_scans = 0;

static void
register_seq_scan(DynaHashTable *table)
{
	if (num_seq_scans >= MAX_SEQ_SCANS)
		elog(ERROR, "too many active hash_seq_search scans, cannot start one on \"%s\"",
			 table->name);
	seq_scan_tables[num_seq_scans] = table;
	seq_scan_level[num_seq_scans] = GetCurrentTransactionNestLevel();
	num_seq_scans++;
}

static void
deregister_seq_scan(DynaHashTable *table)
{
	/* The most recently started scan is the likeliest to end first. */
	for (int i = num_seq_scans - 1; i >= 0; i--)
	{
		if (seq_scan_tables[i] == table)
		{
			seq_scan_tables[i] = seq_scan_tables[num_seq_scans - 1];
			seq_scan_level[i] = seq_scan_level[num_seq_scans - 1];
			num_seq_scans--;
			return;
		}
	}
	elog(ERROR, "no hash_seq_search scan for hash table \"%s\"", table->name);
}

static bool
has_seq_scans(const DynaHashTable *table)
{
	for (int i = 0; i < num_seq_scans; i++)
	{
		if (seq_scan_tables[i] == table)
			return true;
	}
	return false;
}

/* ---------------------------------------------------------------- */
/* Geometry                                                         */
/* ---------------------------------------------------------------- */

int
my_log2(int64 num)
{
	int			i = 0;
	int64		limit;

	/* Beyond 2^30 the shifts below (and every user's int arithmetic) overflow. */
	if (num > 1073741823)
		num = 1073741823;
	for (limit = 1; limit < num; limit <<= 1)
		i++;
	return i;
}

/* Power-of-two rounding, at most 2^30. */
static int
next_pow2_int(int64 num)
{
	return 1 << my_log2(num);
}

static inline uint32
calc_bucket(const DynaHashHeader *hctl, uint32 hash_value)
{
	uint32		bucket = hash_value & hctl->high_mask;

	if (bucket > hctl->max_bucket)
		bucket &= hctl->low_mask;
	return bucket;
}

/*
 * Elements per batch: a power-of-two allocation (or just below one) of at
 * least 32 elements, so the allocator is called rarely and wastes little.
 */
static int32
choose_batch_size(Size entry_size)
{
	Size		esize = element_size(entry_size);
	Size		alloc_size = 32 * 4;
	Size		batch;

	do
	{
		alloc_size <<= 1;
		batch = alloc_size / esize;
	} while (batch < 32);
	return (int32) batch;
}

vq_attribute_noreturn __attribute__((cold, noinline)) static void
hash_corrupted(DynaHashTable *table)
{
	/* A shared table's corruption may have spread to other processes. */
	if (table->is_shared)
		elog(PANIC, "hash table \"%s\" corrupted", table->name);
	else
		elog(FATAL, "hash table \"%s\" corrupted", table->name);
	abort();					/* not reached */
}

/* The chain head of a bucket, checking that its segment exists. */
static inline DynaHashBucket *
bucket_head(DynaHashTable *table, uint32 bucket)
{
	DynaHashSegment segment = table->directory[bucket >> table->segment_shift];

	if (unlikely(segment == nullptr))
		hash_corrupted(table);
	return &segment[bucket & (uint32) (table->segment_size - 1)];
}

static DynaHashSegment
seg_alloc(DynaHashTable *table)
{
	Size		size = sizeof(DynaHashBucket) * (Size) table->header->segment_size;
	DynaHashSegment segment = (DynaHashSegment) table_alloc(table, size);

	if (segment == nullptr)
		return nullptr;
	memset(segment, 0, size);
	return segment;
}

/*
 * Put `count` new elements, in one allocation, at the front of the free
 * list.  Fails (false) for a fixed-size table and when the allocator is out
 * of memory.
 */
static bool
element_alloc(DynaHashTable *table, Size count)
{
	DynaHashHeader *hctl = table->header;
	Size		esize = element_size(hctl->entry_size);
	Size		bytes;
	char	   *block;
	DynaHashElement *first;
	DynaHashElement *last;

	if (table->is_fixed || count == 0)
		return false;
	if (__builtin_mul_overflow(count, esize, &bytes))
		return false;
	block = (char *) table_alloc(table, bytes);
	if (block == nullptr)
		return false;

	/* Chain them in address order, so that fresh entries are handed out in order. */
	first = (DynaHashElement *) block;
	last = first;
	for (Size i = 1; i < count; i++)
	{
		DynaHashElement *next = (DynaHashElement *) (block + i * esize);

		last->link = next;
		last = next;
	}

	/* Another process may have filled the free list meanwhile: keep its elements. */
	if (is_partitioned(hctl))
		SpinLockAcquire(&hctl->mutex);
	last->link = hctl->free_list;
	hctl->free_list = first;
	if (is_partitioned(hctl))
		SpinLockRelease(&hctl->mutex);
	return true;
}

/* Take a free element (counting it as an entry), allocating a batch if needed. */
static DynaHashElement *
get_hash_entry(DynaHashTable *table)
{
	DynaHashHeader *hctl = table->header;

	for (;;)
	{
		DynaHashElement *element;

		if (is_partitioned(hctl))
			SpinLockAcquire(&hctl->mutex);
		element = hctl->free_list;
		if (element != nullptr)
		{
			hctl->free_list = element->link;
			hctl->entry_count++;
			if (is_partitioned(hctl))
				SpinLockRelease(&hctl->mutex);
			return element;
		}
		if (is_partitioned(hctl))
			SpinLockRelease(&hctl->mutex);

		if (!element_alloc(table, (Size) hctl->batch_size))
			return nullptr;
	}
}

static void
hdefault(DynaHashHeader *hctl)
{
	memset(hctl, 0, sizeof(*hctl));
	hctl->directory_size = DEF_DIRECTORY_SIZE;
	hctl->segment_count = 0;
	hctl->key_size = sizeof(char *);
	hctl->entry_size = 2 * sizeof(char *);
	hctl->fill_factor = DEF_FILL_FACTOR;
	hctl->max_directory_size = -1;
	hctl->segment_size = DEF_SEGMENT_SIZE;
	hctl->segment_shift = DEF_SEGMENT_SHIFT;
	hctl->partition_count = 0;
	hctl->entry_count = 0;
	hctl->free_list = nullptr;
}

/* Buckets, masks, directory and segments for the expected number of entries. */
static bool
init_htab(DynaHashTable *table, int64 expected_entries)
{
	DynaHashHeader *hctl = table->header;
	int			nbuckets;
	int			nsegments;

	if (is_partitioned(hctl))
		SpinLockInit(&hctl->mutex);

	nbuckets = next_pow2_int((expected_entries - 1) / hctl->fill_factor + 1);

	/* Keys of different partitions must never share a bucket. */
	while (nbuckets < hctl->partition_count)
		nbuckets <<= 1;

	hctl->max_bucket = hctl->low_mask = (uint32) nbuckets - 1;
	hctl->high_mask = ((uint32) nbuckets << 1) - 1;

	nsegments = next_pow2_int((nbuckets - 1) / hctl->segment_size + 1);
	if (nsegments > hctl->directory_size)
	{
		if (table->directory != nullptr)
			return false;		/* a preallocated directory is too small */
		hctl->directory_size = nsegments;
	}

	if (table->directory == nullptr)
	{
		Size		dir_bytes = sizeof(DynaHashSegment) * (Size) hctl->directory_size;

		table->directory = (DynaHashSegment *) table_alloc(table, dir_bytes);
		if (table->directory == nullptr)
			return false;
		memset(table->directory, 0, dir_bytes);
	}

	while (hctl->segment_count < nsegments)
	{
		DynaHashSegment segment = seg_alloc(table);

		if (segment == nullptr)
			return false;
		table->directory[hctl->segment_count++] = segment;
	}

	hctl->batch_size = choose_batch_size(hctl->entry_size);
	return true;
}

/* ---------------------------------------------------------------- */
/* Creation and destruction                                         */
/* ---------------------------------------------------------------- */

static void
hash_create_body(DynaHashTable *table, int64 expected_entries,
				 const DynaHashControl *control, int flags)
{
	DynaHashHeader *hctl;

	if (table->header == nullptr)
	{
		table->header = (DynaHashHeader *) table_alloc(table, sizeof(DynaHashHeader));
		if (table->header == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory")));
	}
	hctl = table->header;

	table->frozen = false;
	hdefault(hctl);

	if (flags & DHC_PARTITIONS)
	{
		Assert(control->partition_count > 0 &&
			   control->partition_count == next_pow2_int(control->partition_count));
		hctl->partition_count = control->partition_count;
	}
	if (flags & DHC_SEGMENT_SIZE)
	{
		Assert(control->segment_size > 0 &&
			   control->segment_size == next_pow2_int(control->segment_size));
		hctl->segment_size = control->segment_size;
		hctl->segment_shift = my_log2(control->segment_size);
	}
	if (flags & DHC_FILL_FACTOR)
	{
		Assert(control->fill_factor > 0);
		hctl->fill_factor = control->fill_factor;
	}
	if (flags & DHC_DIRECTORY_SIZE)
	{
		hctl->max_directory_size = control->max_directory_size;
		hctl->directory_size = control->directory_size;
	}
	if (flags & DHC_ENTRY_SIZES)
	{
		Assert(control->key_size > 0 && control->entry_size >= control->key_size);
		hctl->key_size = control->key_size;
		hctl->entry_size = control->entry_size;
	}

	table->key_size = hctl->key_size;
	table->segment_size = hctl->segment_size;
	table->segment_shift = hctl->segment_shift;

	if (!init_htab(table, expected_entries))
		elog(ERROR, "failed to initialize hash table \"%s\"", table->name);

	/*
	 * A shared table gets all its expected entries now, so that it holds its
	 * expected size however full the segment gets later; a small private
	 * table gets them in one allocation instead of a whole batch.
	 */
	if ((table->is_shared || expected_entries < hctl->batch_size) && expected_entries > 0)
	{
		if (!element_alloc(table, (Size) expected_entries))
			ereport(ERROR,
					(errcode(ERRCODE_OUT_OF_MEMORY),
					 errmsg("out of memory")));
	}

	/* Only now: the allocation above is the one a fixed-size table gets. */
	if (flags & DHC_FIXED_SIZE)
		table->is_fixed = true;
}

DynaHashTable *
hash_create(const char *name, int64 expected_entries,
			const DynaHashControl *control, int flags)
{
	MemoryContext cxt;
	MemoryContext private_cxt = nullptr;
	DynaHashTable *table = nullptr;
	Size		name_size = strlen(name) + 1;

	if (flags & DHC_SHARED_MEMORY)
		cxt = TopMemoryContext;
	else
	{
		MemoryContext parent = (flags & DHC_MEMORY_CONTEXT) ? control->context : TopMemoryContext;

		private_cxt = AllocSetContextCreate(parent, name, ALLOCSET_DEFAULT_SIZES);
		cxt = private_cxt;
	}

	/*
	 * From here on a failure must not leave the private context (or a shared
	 * table's handle in TopMemoryContext) behind: it would live, unreachable,
	 * as long as its parent.
	 */
	VQ_TRY();
	{
		table = (DynaHashTable *) MemoryContextAllocZero(cxt, sizeof(DynaHashTable) + name_size);
		table->name = (char *) (table + 1);
		memcpy(table->name, name, name_size);

		table->hash = (flags & DHC_HASH_FUNCTION) ? control->hash : string_hash;
		if (flags & DHC_COMPARE_FUNCTION)
			table->match = control->match;
		else if (table->hash == string_hash)
			table->match = string_compare;
		else
			table->match = bytes_compare;
		if (flags & DHC_KEY_COPY_FUNCTION)
			table->keycopy = control->keycopy;
		else if (table->hash == string_hash)
			table->keycopy = string_copy;
		else
			table->keycopy = bytes_copy;
		table->alloc = (flags & DHC_ALLOCATOR) ? control->alloc : DynaHashAlloc;

		if (flags & DHC_SHARED_MEMORY)
		{
			table->header = control->header;
			table->directory = (DynaHashSegment *) ((char *) control->header + sizeof(DynaHashHeader));
			table->context = nullptr;
			table->is_shared = true;

			if (flags & DHC_ATTACH)
			{
				/*
				 * The table exists: take its geometry and touch nothing.  A
				 * fixed-size table is fixed for every process attached to it,
				 * or a late attacher could grow it past its reservation.
				 */
				table->key_size = table->header->key_size;
				table->segment_size = table->header->segment_size;
				table->segment_shift = table->header->segment_shift;
				if (flags & DHC_FIXED_SIZE)
					table->is_fixed = true;
			}
			else
				hash_create_body(table, expected_entries, control, flags);
		}
		else
		{
			table->context = private_cxt;
			hash_create_body(table, expected_entries, control, flags);
		}
	}
	VQ_CATCH();
	{
		if (private_cxt != nullptr)
			MemoryContextDelete(private_cxt);
		else if (table != nullptr)
			pfree(table);
		vq_re_throw();
	}
	VQ_END_TRY();

	return table;
}

void
hash_destroy(DynaHashTable *table)
{
	if (table == nullptr)
		return;
	/* A shared table lives as long as the segment; only private ones go. */
	if (table->is_shared)
		return;
	/* The handle lives in the context too. */
	MemoryContextDelete(table->context);
}

void
hash_stats(const char *where, DynaHashTable *table)
{
	(void) where;
	(void) table;
}

/* ---------------------------------------------------------------- */
/* Growth                                                           */
/* ---------------------------------------------------------------- */

/* Double a private table's directory. */
static bool
dir_realloc(DynaHashTable *table)
{
	DynaHashHeader *hctl = table->header;
	int32		new_size;
	Size		old_bytes;
	Size		new_bytes;
	DynaHashSegment *new_dir;
	DynaHashSegment *old_dir = table->directory;

	/* A shared directory lies behind its header, where every process finds it. */
	if (hctl->max_directory_size != -1 || table->is_shared)
		return false;
	if (__builtin_mul_overflow(hctl->directory_size, 2, &new_size))
		return false;

	old_bytes = sizeof(DynaHashSegment) * (Size) hctl->directory_size;
	new_bytes = sizeof(DynaHashSegment) * (Size) new_size;
	new_dir = (DynaHashSegment *) table_alloc(table, new_bytes);
	if (new_dir == nullptr)
		return false;
	memcpy(new_dir, old_dir, old_bytes);
	memset((char *) new_dir + old_bytes, 0, new_bytes - old_bytes);
	table->directory = new_dir;
	hctl->directory_size = new_size;

	/* Only our own allocator's memory can be given back. */
	if (table->alloc == DynaHashAlloc)
		pfree(old_dir);
	return true;
}

/*
 * Add bucket max_bucket + 1 by splitting its buddy in the lower half.  On
 * failure (no memory for a segment or the directory) nothing visible has
 * changed and the table just runs above its fill factor.
 */
static bool
expand_table(DynaHashTable *table)
{
	DynaHashHeader *hctl = table->header;
	uint32		new_bucket;
	uint32		old_bucket;
	int32		new_segnum;
	DynaHashBucket *old_link;
	DynaHashBucket *new_link;
	DynaHashElement *element;
	DynaHashElement *next;

	Assert(!is_partitioned(hctl));

	new_bucket = hctl->max_bucket + 1;
	new_segnum = (int32) (new_bucket >> table->segment_shift);

	if (new_segnum >= hctl->segment_count)
	{
		DynaHashSegment segment;

		if (new_segnum >= hctl->directory_size && !dir_realloc(table))
			return false;
		segment = seg_alloc(table);
		if (segment == nullptr)
			return false;
		table->directory[new_segnum] = segment;
		hctl->segment_count++;
	}

	hctl->max_bucket++;
	old_bucket = new_bucket & hctl->low_mask;

	/* Crossing a power of two starts a new doubling round. */
	if (new_bucket > hctl->high_mask)
	{
		hctl->low_mask = hctl->high_mask;
		hctl->high_mask = new_bucket | hctl->low_mask;
	}

	/*
	 * One walk over the old chain, keeping the order of what stays and of
	 * what moves.
	 */
	old_link = bucket_head(table, old_bucket);
	new_link = bucket_head(table, new_bucket);
	for (element = *old_link; element != nullptr; element = next)
	{
		next = element->link;
		if (calc_bucket(hctl, element->hash_value) == old_bucket)
		{
			*old_link = element;
			old_link = &element->link;
		}
		else
		{
			*new_link = element;
			new_link = &element->link;
		}
	}
	*old_link = nullptr;
	*new_link = nullptr;
	return true;
}

/* ---------------------------------------------------------------- */
/* Search                                                           */
/* ---------------------------------------------------------------- */

uint32
get_hash_value(DynaHashTable *table, const void *key)
{
	return table->hash(key, table->key_size);
}

void *
hash_search(DynaHashTable *table, const void *key, HashSearchAction action, bool *found)
{
	return hash_search_with_hash_value(table, key, table->hash(key, table->key_size),
									   action, found);
}

/*
 * The link that points at the entry with this key in its bucket, or at the
 * null that ends the bucket's chain when there is none: a found entry is
 * unlinked there, a new one linked in there.
 */
static inline DynaHashBucket *
find_link(DynaHashTable *table, const void *key, uint32 hash_value)
{
	DynaHashCompareFunc match = table->match;
	Size		key_size = table->key_size;
	DynaHashBucket *link = bucket_head(table, calc_bucket(table->header, hash_value));

	for (DynaHashElement *element; (element = *link) != nullptr; link = &element->link)
		if (element->hash_value == hash_value &&
			match(element_key(element), key, key_size) == 0)
			break;
	return link;
}

/*
 * Prefetches for a lookup of hash_value that comes later: the bucket's
 * chain head, and with `chain` the first element the head names now.  The
 * head is read without the partition lock (only an address comes of it,
 * never a result), so the directory must not move: a partitioned table's
 * never does, and a local one has no other writer.
 */
void
hash_prefetch(DynaHashTable *table, uint32 hash_value, bool chain)
{
	const uint32 bucket = calc_bucket(table->header, hash_value);
	DynaHashSegment segment = table->directory[bucket >> table->segment_shift];

	if (segment == nullptr)
		return;

	DynaHashBucket *head = &segment[bucket & (uint32) (table->segment_size - 1)];

	if (!chain)
	{
		__builtin_prefetch(head);
		return;
	}

	DynaHashElement *first = __atomic_load_n(head, __ATOMIC_RELAXED);

	if (first != nullptr)
		__builtin_prefetch(first);
}

/* Everything but a plain lookup, kept apart so that lookups stay short. */
__attribute__((noinline)) static void *hash_search_change(DynaHashTable *table, const void *key,
															uint32 hash_value, HashSearchAction action,
															bool *found);

void *
hash_search_with_hash_value(DynaHashTable *table, const void *key, uint32 hash_value,
							HashSearchAction action, bool *found)
{
	if (likely(action == HASH_ACTION_FIND))
	{
		DynaHashElement *element = *find_link(table, key, hash_value);

		if (found != nullptr)
			*found = (element != nullptr);
		return element != nullptr ? element_key(element) : nullptr;
	}
	return hash_search_change(table, key, hash_value, action, found);
}

static void *
hash_search_change(DynaHashTable *table, const void *key, uint32 hash_value,
				   HashSearchAction action, bool *found)
{
	DynaHashHeader *hctl = table->header;

	/*
	 * Decide on a split before looking at the chain, so that the chain we
	 * walk is the one the new entry is linked into.
	 */
	if (action == HASH_ACTION_ENTER || action == HASH_ACTION_ENTER_OR_NULL)
	{
		if (!is_partitioned(hctl) && !table->frozen &&
			(int64) hctl->entry_count / ((int64) hctl->max_bucket + 1) >= hctl->fill_factor &&
			!has_seq_scans(table))
			(void) expand_table(table);
	}

	DynaHashBucket *prev_link = find_link(table, key, hash_value);
	DynaHashElement *element = *prev_link;

	if (found != nullptr)
		*found = (element != nullptr);

	switch (action)
	{
		case HASH_ACTION_REMOVE:
			if (element == nullptr)
				return nullptr;
			if (is_partitioned(hctl))
				SpinLockAcquire(&hctl->mutex);
			Assert(hctl->entry_count > 0);
			hctl->entry_count--;
			*prev_link = element->link;
			element->link = hctl->free_list;
			hctl->free_list = element;
			if (is_partitioned(hctl))
				SpinLockRelease(&hctl->mutex);
			/* Readable by the caller until the next insert reuses it. */
			return element_key(element);

		case HASH_ACTION_ENTER:
		case HASH_ACTION_ENTER_OR_NULL:
			if (element != nullptr)
				return element_key(element);

			if (table->frozen)
				elog(ERROR, "cannot insert into frozen hashtable \"%s\"", table->name);

			element = get_hash_entry(table);
			if (element == nullptr)
			{
				if (action == HASH_ACTION_ENTER_OR_NULL)
					return nullptr;
				if (table->is_shared)
					ereport(ERROR,
							(errcode(ERRCODE_OUT_OF_MEMORY),
							 errmsg("out of shared memory")));
				else
					ereport(ERROR,
							(errcode(ERRCODE_OUT_OF_MEMORY),
							 errmsg("out of memory")));
			}

			/* prev_link is the end of the chain. */
			*prev_link = element;
			element->link = nullptr;
			element->hash_value = hash_value;
			table->keycopy(element_key(element), key, table->key_size);
			return element_key(element);

		case HASH_ACTION_FIND:
			break;				/* answered by hash_search_with_hash_value */
	}

	elog(ERROR, "unrecognized hash action code: %d", (int) action);
	return nullptr;				/* not reached */
}

bool
hash_update_hash_key(DynaHashTable *table, void *existing_entry, const void *new_key)
{
	DynaHashHeader *hctl = table->header;
	DynaHashElement *existing = element_of_key(existing_entry);
	Size		key_size = table->key_size;
	uint32		old_bucket;
	uint32		new_bucket;
	uint32		new_hash;
	DynaHashBucket *old_prev_link;
	DynaHashBucket *prev_link;
	DynaHashElement *element;

	if (table->frozen)
		elog(ERROR, "cannot update in frozen hashtable \"%s\"", table->name);

	old_bucket = calc_bucket(hctl, existing->hash_value);
	prev_link = bucket_head(table, old_bucket);
	element = *prev_link;
	while (element != nullptr && element != existing)
	{
		prev_link = &element->link;
		element = *prev_link;
	}
	if (element == nullptr)
		elog(ERROR, "hash_update_hash_key argument is not in hashtable \"%s\"", table->name);
	old_prev_link = prev_link;

	new_hash = table->hash(new_key, key_size);
	new_bucket = calc_bucket(hctl, new_hash);
	prev_link = find_link(table, new_key, new_hash);
	if (*prev_link != nullptr)
		return false;			/* the new key is taken; change nothing */

	if (old_bucket != new_bucket)
	{
		*old_prev_link = existing->link;
		*prev_link = existing;
		existing->link = nullptr;
	}

	existing->hash_value = new_hash;
	table->keycopy(existing_entry, new_key, key_size);
	return true;
}

int32
hash_get_num_entries(DynaHashTable *table)
{
	return table->header->entry_count;
}

/* ---------------------------------------------------------------- */
/* Sequential scans and freezing                                    */
/* ---------------------------------------------------------------- */

void
hash_seq_init(DynaHashScan *scan, DynaHashTable *table)
{
	scan->table = table;
	scan->current_bucket = 0;
	scan->current_element = nullptr;
	if (!table->frozen)
		register_seq_scan(table);
}

void *
hash_seq_search(DynaHashScan *scan)
{
	DynaHashTable *table = scan->table;
	DynaHashElement *element = scan->current_element;
	uint32		max_bucket;
	uint32		bucket;
	uint32		slot;
	uint32		segment_mask;
	int32		segment_num;
	DynaHashSegment segment;

	/*
	 * The successor is taken before an entry is returned, so the caller may
	 * remove the entry it was just given.
	 */
	if (element != nullptr)
	{
		scan->current_element = element->link;
		if (scan->current_element == nullptr)
			scan->current_bucket++;
		return element_key(element);
	}

	max_bucket = table->header->max_bucket;
	bucket = scan->current_bucket;

	/*
	 * Without entries no bucket can hold one: end at once instead of walking
	 * every empty bucket (the lock and portal tables are scanned at every
	 * transaction end and are mostly empty).
	 */
	if (bucket > max_bucket || table->header->entry_count == 0)
	{
		hash_seq_term(scan);
		return nullptr;
	}

	segment_mask = (uint32) table->segment_size - 1;
	segment_num = (int32) (bucket >> table->segment_shift);
	slot = bucket & segment_mask;
	segment = table->directory[segment_num];
	if (segment == nullptr)
		hash_corrupted(table);

	while ((element = segment[slot]) == nullptr)
	{
		if (++bucket > max_bucket)
		{
			scan->current_bucket = bucket;
			hash_seq_term(scan);
			return nullptr;
		}
		if (++slot > segment_mask)
		{
			segment = table->directory[++segment_num];
			if (segment == nullptr)
				hash_corrupted(table);
			slot = 0;
		}
	}

	scan->current_element = element->link;
	if (scan->current_element == nullptr)
		bucket++;
	scan->current_bucket = bucket;
	return element_key(element);
}

void
hash_seq_term(DynaHashScan *scan)
{
	if (!scan->table->frozen)
		deregister_seq_scan(scan->table);
}

void
hash_freeze(DynaHashTable *table)
{
	if (table->is_shared)
		elog(ERROR, "cannot freeze shared hashtable \"%s\"", table->name);
	if (!table->frozen && has_seq_scans(table))
		elog(ERROR, "cannot freeze hashtable \"%s\" because it has active scans",
			 table->name);
	table->frozen = true;
}

void
AtEOXact_HashTables(bool is_commit)
{
	/*
	 * At abort an unfinished scan is expected (the error cut it short); at
	 * commit it is a leak worth reporting.
	 */
	if (is_commit)
	{
		for (int i = 0; i < num_seq_scans; i++)
			elog(WARNING, "leaked hash_seq_search scan for hash table %p",
				 (void *) seq_scan_tables[i]);
	}
	num_seq_scans = 0;
}

void
AtEOSubXact_HashTables(bool is_commit, int nesting_level)
{
	for (int i = num_seq_scans - 1; i >= 0; i--)
	{
		if (seq_scan_level[i] >= nesting_level)
		{
			if (is_commit)
				elog(WARNING, "leaked hash_seq_search scan for hash table %p",
					 (void *) seq_scan_tables[i]);
			seq_scan_tables[i] = seq_scan_tables[num_seq_scans - 1];
			seq_scan_level[i] = seq_scan_level[num_seq_scans - 1];
			num_seq_scans--;
		}
	}
}

/* ---------------------------------------------------------------- */
/* Sizes for shared memory                                          */
/* ---------------------------------------------------------------- */

/* Segments and directory slots of a table of num_entries with the default geometry. */
static void
default_geometry(int64 num_entries, int64 *nsegments, int64 *ndir_entries)
{
	int64		nbuckets = next_pow2_int(num_entries);

	*nsegments = next_pow2_int((nbuckets - 1) / DEF_SEGMENT_SIZE + 1);
	*ndir_entries = DEF_DIRECTORY_SIZE;
	while (*ndir_entries < *nsegments)
		*ndir_entries <<= 1;
}

Size
hash_entry_space(Size entry_size)
{
	return element_size(entry_size) + sizeof(DynaHashBucket) / DEF_FILL_FACTOR;
}

Size
hash_estimate_size(int64 num_entries, Size entry_size)
{
	int64		nsegments;
	int64		ndir_entries;
	int64		batch;
	int64		nbatches;
	Size		esize = element_size(entry_size);
	Size		size;

	if (num_entries < 0)
		num_entries = 0;
	default_geometry(num_entries, &nsegments, &ndir_entries);

	size = sizeof(DynaHashHeader);
	size = add_size(size, mul_size((Size) ndir_entries, sizeof(DynaHashSegment)));
	size = add_size(size, mul_size((Size) nsegments,
								   mul_size(DEF_SEGMENT_SIZE, sizeof(DynaHashBucket))));
	batch = choose_batch_size(entry_size);
	nbatches = (num_entries - 1) / batch + 1;
	size = add_size(size, mul_size((Size) nbatches, mul_size((Size) batch, esize)));
	return size;
}

int32
hash_select_dirsize(int64 num_entries)
{
	int64		nsegments;
	int64		ndir_entries;

	default_geometry(num_entries, &nsegments, &ndir_entries);
	return (int32) ndir_entries;
}

Size
hash_get_shared_size(const DynaHashControl *control, int flags)
{
	/* Only a table whose directory cannot grow fits in a fixed reservation. */
	Assert(flags & DHC_DIRECTORY_SIZE);
	return add_size(sizeof(DynaHashHeader),
					mul_size((Size) control->directory_size, sizeof(DynaHashSegment)));
}
