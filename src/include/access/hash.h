/*
 * hash.h
 *	  The server's one 32-bit hash function, over byte strings (hash_any) and
 *	  over a single 32-bit word (hash_uint32).
 *
 * Hash values are stored in hash indexes, so these functions are part of the
 * on-disk format: they must give the same value for the same bytes on every
 * run and every little-endian machine.  Everything that hashes in the server
 * (dynamic hash tables, catalog caches, hash joins, bitmapsets) goes through
 * them.
 *
 * The mixing and final steps are those of Bob Jenkins' lookup3; the loop
 * around them is our own (it differs from lookup3 for lengths that are
 * multiples of 12 and in where the tail bytes go), so never replace it with
 * a library lookup3.
 */
#ifndef VQ_ACCESS_HASH_H
#define VQ_ACCESS_HASH_H

#include "c.h"

namespace vq::hashmix
{
/* Start value of the three state words: lookup3's golden ratio plus our seed. */
constexpr uint32 kHashInitial = 0x9E3779B9u + 3923095u;

constexpr uint32
rot(uint32 x, int k)
{
	return (x << k) | (x >> (32 - k));
}

/* lookup3's mix: runs once per 12-byte block. */
constexpr void
mix(uint32 &a, uint32 &b, uint32 &c)
{
	a -= c; a ^= rot(c, 4);  c += b;
	b -= a; b ^= rot(a, 6);  a += c;
	c -= b; c ^= rot(b, 8);  b += a;
	a -= c; a ^= rot(c, 16); c += b;
	b -= a; b ^= rot(a, 19); a += c;
	c -= b; c ^= rot(b, 4);  b += a;
}

/* lookup3's final: runs once per key, whatever its length. */
constexpr void
final(uint32 &a, uint32 &b, uint32 &c)
{
	c ^= b; c -= rot(b, 14);
	a ^= c; a -= rot(c, 11);
	b ^= a; b -= rot(a, 25);
	c ^= b; c -= rot(b, 16);
	a ^= c; a -= rot(c, 4);
	b ^= a; b -= rot(a, 14);
	c ^= b; c -= rot(b, 24);
}
}								/* namespace vq::hashmix */

/* Hash of keylen bytes at key (any alignment). */
extern uint32 hash_any(const void *key, int keylen);

/*
 * Hash of one 32-bit value: the same as hash_any of a 4-byte key holding k
 * would start from, without the block loop.  Inline, because callers hash
 * single identifiers in tight loops.
 */
constexpr uint32
hash_uint32(uint32 k)
{
	uint32		a = vq::hashmix::kHashInitial + (uint32) sizeof(uint32);
	uint32		b = a;
	uint32		c = a;

	a += k;
	vq::hashmix::final(a, b, c);
	return c;
}

/*
 * The hash of an int8 as its support function computes it: an int8 within
 * the int4 range hashes as that int4 (timestamps and intervals hash so too).
 */
extern uint32 hash_int8_value(int64 val);

/* Ends the hash-index scans of the transaction or subtransaction being released. */
extern void ReleaseResources_hash(void);
/* Whether this process has any hash-index scan open (under any owner). */
extern bool vq_hash_scans_open(void);

/* ---------------------------------------------------------------------
 * The hash index method: a linear-hashing file of 32-bit hash codes.
 * Block 0 is the metapage; buckets grow one at a time; each bucket is a
 * primary page with a chain of overflow pages; bitmap pages record which
 * overflow pages are in use.  The index writes no WAL: its build leaves an
 * init fork holding a metapage flagged must-be-rebuilt, which the reset of
 * unlogged relations puts in place of the main fork at the end of any
 * recovery.
 * --------------------------------------------------------------------- */
#ifdef __cplusplus
#include "access/genam.h"
#include "access/itup.h"
#include "access/xlogrecord.h"
#include "storage/bufpage.h"
#include "utils/rel.h"

struct ItemPointerData;
struct IndexInfo;
struct TIDBitmap;

typedef uint32 Bucket;

/* Page kinds, in the special space's flag field. */
constexpr uint16 VQ_HASH_OVERFLOW_PAGE = 0x01;
constexpr uint16 VQ_HASH_BUCKET_PAGE = 0x02;
constexpr uint16 VQ_HASH_BITMAP_PAGE = 0x04;
constexpr uint16 VQ_HASH_META_PAGE = 0x08;
/* Beside the metapage kind: the main fork was replaced by the init fork after a recovery. */
constexpr uint16 VQ_HASH_MUST_REBUILD = 0x10;
constexpr uint16 VQ_HASH_PAGE_ID = 0xFF80;

constexpr BlockNumber VQ_HASH_METAPAGE = 0;
constexpr uint32 VQ_HASH_MAGIC = 0x06440640;
constexpr uint32 VQ_HASH_VERSION = 2;
constexpr int VQ_HASH_MAX_SPLITPOINTS = 32;
constexpr int VQ_HASH_MAX_BITMAPS = 128;
constexpr uint32 VQ_HASH_MAX_BUCKET = 0x7FFFFFFE;
constexpr uint16 VQ_HASH_DEFAULT_FILLFACTOR = 75;
constexpr uint16 VQ_HASH_MIN_FILLFACTOR = 10;
/* One entry's cost: tuple header, aligned hash code, line pointer. */
constexpr int VQ_HASH_ENTRY_BYTES = 20;

/* Buffer access codes. */
constexpr int VQ_HASH_READ = BUFFER_LOCK_SHARE;
constexpr int VQ_HASH_WRITE = BUFFER_LOCK_EXCLUSIVE;
constexpr int VQ_HASH_NOLOCK = -1;

/* Heavyweight page-lock modes on primary bucket blocks. */
constexpr LOCKMODE VQ_HASH_SHARE = ShareLock;
constexpr LOCKMODE VQ_HASH_EXCLUSIVE = ExclusiveLock;

/* The 16-byte special space of every hash page. */
struct HashPageSpecial
{
	BlockNumber prevBlock;		/* previous page of the bucket chain, InvalidBlockNumber none */
	BlockNumber nextBlock;		/* next page of the bucket chain, InvalidBlockNumber none */
	Bucket		bucket;			/* bucket of the page; InvalidBlockNumber for metapage and bitmaps */
	uint16		kind;			/* VQ_HASH_..._PAGE */
	uint16		pageId;			/* VQ_HASH_PAGE_ID */
};
static_assert(sizeof(HashPageSpecial) == 16, "hash special space is 16 bytes");

/* The metapage contents, right after the page header of block 0. */
struct HashMetaPageData
{
	uint32		magic;
	uint32		version;
	double		tupleCount;		/* index tuples */
	uint16		fillFactor;		/* target tuples per bucket */
	uint16		pageBytes;		/* usable bytes per page */
	uint16		bitmapBytes;	/* bytes of bitmap per bitmap page */
	uint16		bitmapShift;	/* log2 of bits per bitmap page */
	uint32		maxBucket;		/* highest bucket number */
	uint32		highMask;		/* mask of the current doubling */
	uint32		lowMask;		/* mask of the previous doubling */
	uint32		splitPoint;		/* latest split point in use */
	uint32		firstFree;		/* no overflow bit below this is known free */
	uint32		bitmapCount;	/* bitmap pages */
	Oid			procId;			/* hash support function of the key column */
	uint32		spares[VQ_HASH_MAX_SPLITPOINTS];	/* overflow and bitmap pages up to each split point */
	BlockNumber bitmapBlocks[VQ_HASH_MAX_BITMAPS];
};
typedef HashMetaPageData *HashMetaPage;

static_assert(offsetof(HashMetaPageData, tupleCount) == 8, "metapage layout");
static_assert(offsetof(HashMetaPageData, maxBucket) == 24, "metapage layout");
static_assert(offsetof(HashMetaPageData, spares) == 52, "metapage layout");
static_assert(offsetof(HashMetaPageData, bitmapBlocks) == 180, "metapage layout");

constexpr uint32 VQ_HASH_PAGE_BYTES = BLCKSZ - SizeOfPageHeaderData - sizeof(HashPageSpecial);
constexpr uint32 VQ_HASH_BITMAP_BYTES = 4096;	/* largest power of two <= VQ_HASH_PAGE_BYTES */
constexpr uint32 VQ_HASH_BITMAP_SHIFT = 15;
constexpr uint32 VQ_HASH_BITS_PER_MAP = 1u << VQ_HASH_BITMAP_SHIFT;
/* The largest index tuple: page less header, one line pointer and special space, aligned down. */
constexpr Size VQ_HASH_MAX_ITEM = (BLCKSZ - SizeOfPageHeaderData - 4 - sizeof(HashPageSpecial)) & ~Size(7);
static_assert(VQ_HASH_MAX_ITEM == 8144, "largest hash tuple");

inline HashPageSpecial *
vq_hash_special(Page page)
{
	return reinterpret_cast<HashPageSpecial *>(PageGetSpecialPointer(page));
}

inline HashMetaPage
vq_hash_metapage(Page page)
{
	return reinterpret_cast<HashMetaPage>(page + SizeOfPageHeaderData);
}

/* The index tuple at an offset of a bucket or overflow page. */
inline IndexTuple
vq_hash_page_tuple(Page page, OffsetNumber off)
{
	return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

inline uint32 *
vq_hash_bitmap_words(Page page)
{
	return reinterpret_cast<uint32 *>(page + SizeOfPageHeaderData);
}

/* Primary block of a bucket: its number plus one, past the pages the earlier groups allocated. */
inline BlockNumber
vq_hash_bucket_block(const HashMetaPageData *metap, Bucket bucket);

/* Scan state of a hash-index scan. */
struct HashScanState
{
	uint32		hashKey;		/* hash code of the search key */
	Bucket		bucket;			/* bucket scanned */
	bool		bucketValid;
	BlockNumber lockedBlock;	/* primary block whose share page lock the scan holds, 0 none */
	Buffer		currentBuffer;	/* pinned current page, InvalidBuffer none */
	ItemPointerData currentPos; /* index block and offset of the last tuple returned */
	ItemPointerData heapPos;	/* heap locator of the last tuple returned */
};

/* Build-time sort of index tuples by target bucket. */
struct TupleSorter;
struct HashSpool
{
	TupleSorter *sorter;
	Relation	index;
};

/* Entry points (called through the function manager). */
extern Datum hashbuild(VQ_FUNCTION_ARGS);
extern Datum hashbuildempty(VQ_FUNCTION_ARGS);
extern Datum hashinsert(VQ_FUNCTION_ARGS);
extern Datum hashbeginscan(VQ_FUNCTION_ARGS);
extern Datum hashgettuple(VQ_FUNCTION_ARGS);
extern Datum hashgetbitmap(VQ_FUNCTION_ARGS);
extern Datum hashrescan(VQ_FUNCTION_ARGS);
extern Datum hashendscan(VQ_FUNCTION_ARGS);
extern Datum hashmarkpos(VQ_FUNCTION_ARGS);
extern Datum hashrestrpos(VQ_FUNCTION_ARGS);
extern Datum hashbulkdelete(VQ_FUNCTION_ARGS);
extern Datum hashvacuumcleanup(VQ_FUNCTION_ARGS);
extern Datum hashoptions(VQ_FUNCTION_ARGS);

/* Hash indexes write no WAL: replaying a hash record is a PANIC. */
extern void hash_redo(WalPosition lsn, WalRecordHeader *record);

/* Insertion. */
extern void _hash_doinsert(Relation rel, IndexTuple itup);
extern OffsetNumber _hash_vqaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup);

/* Overflow and bitmap pages, compaction. */
extern Buffer _hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf);
extern BlockNumber _hash_freeovflpage(Relation rel, Buffer ovflbuf, BufferRing *strategy);
extern void _hash_initbitmap(Relation rel, HashMetaPage metap, BlockNumber blkno, ForkId forkNum);
extern void _hash_squeezebucket(Relation rel, Bucket bucket, BlockNumber bucketBlkno, BufferRing *strategy);
extern BlockNumber hash_overflow_bit_to_block(const HashMetaPageData *metap, uint32 ovflbitnum);
extern uint32 blkno_to_bitno(const HashMetaPageData *metap, BlockNumber ovflblkno);
extern uint32 _hash_firstfreebit(uint32 map);

/* Pages and locks. */
extern void _hash_getlock(Relation rel, BlockNumber whichlock, LOCKMODE access);
extern bool _hash_try_getlock(Relation rel, BlockNumber whichlock, LOCKMODE access);
extern void _hash_droplock(Relation rel, BlockNumber whichlock, LOCKMODE access);
extern Buffer _hash_getbuf(Relation rel, BlockNumber blkno, int access, int flags);
extern Buffer _hash_getbuf_with_strategy(Relation rel, BlockNumber blkno, int access, int flags,
										 BufferRing *strategy);
extern Buffer _hash_getinitbuf(Relation rel, BlockNumber blkno);
extern Buffer _hash_getnewbuf(Relation rel, BlockNumber blkno, ForkId forkNum);
extern void _hash_relbuf(Relation rel, Buffer buf);
extern void _hash_dropbuf(Relation rel, Buffer buf);
extern void _hash_wrtbuf(Relation rel, Buffer buf);
extern void _hash_chgbufaccess(Relation rel, Buffer buf, int from_access, int to_access);
extern void _hash_pageinit(Page page, Size size);
extern uint32 _hash_metapinit(Relation rel, double num_tuples, ForkId forkNum);
extern void _hash_expandtable(Relation rel, Buffer metabuf);
/*
 * With the metapage pinned and read-locked: takes the share page lock on
 * the primary block of hashkey's bucket, rechecked against the metapage
 * until no split moved the key meanwhile; returns the block (the metapage
 * read-locked again) and the bucket.
 */
extern BlockNumber vq_hash_lock_bucket(Relation rel, Buffer metabuf, uint32 hashkey, Bucket *bucket);

/* Scans. */
extern bool _hash_first(IndexScanDescriptor scan, ScanOrder dir);
extern bool _hash_next(IndexScanDescriptor scan, ScanOrder dir);
extern bool _hash_step(IndexScanDescriptor scan, Buffer *bufP, ScanOrder dir);
extern void _hash_regscan(IndexScanDescriptor scan);
extern void _hash_dropscan(IndexScanDescriptor scan);
extern bool _hash_has_active_scan(Relation rel, Bucket bucket);

/* Build spool. */
extern HashSpool *_h_spoolinit(Relation heap, Relation index, uint32 num_buckets);
extern void _h_spool(IndexTuple itup, HashSpool *spool);
extern void _h_indexbuild(HashSpool *spool);
extern void _h_spooldestroy(HashSpool *spool);

/* Utilities. */
extern bool _hash_checkqual(IndexScanDescriptor scan, IndexTuple itup);
extern uint32 _hash_datum2hashkey(Relation rel, Datum key);
extern uint32 _hash_datum2hashkey_type(Relation rel, Datum key, Oid keytype);
extern Bucket _hash_hashkey2bucket(uint32 hashkey, uint32 maxbucket, uint32 highmask, uint32 lowmask);
extern uint32 _hash_log2(uint32 num);
extern void _hash_checkpage(Relation rel, Buffer buf, int flags);
extern uint32 _hash_get_indextuple_hashkey(IndexTuple itup);
extern IndexTuple _hash_form_tuple(Relation index, Datum *values, bool *isnull);
extern OffsetNumber _hash_binsearch(Page page, uint32 hash_value);
extern OffsetNumber _hash_binsearch_last(Page page, uint32 hash_value);
/* Refuses a flagged index, and every hash index while recovery runs. */
extern void vq_hash_check_usable(Relation rel, const HashMetaPageData *metap);
/*
 * Whether the index may be scanned: not while recovery runs, nor once the
 * reset after a crash has flagged it to be rebuilt.  The planner leaves an
 * unusable index out; insertions skip a flagged one until REINDEX.
 */
extern bool vq_hash_usable(Relation rel);
/* Whether an init-fork page is the flagged metapage a permanent hash index is reset to. */
extern bool vq_hash_page_is_rebuild_marker(const char *page);
/* Fills a metapage for an index of the given bucket count (a power of two). */
extern void vq_hash_fill_metapage(Page page, Relation rel, uint32 num_buckets, uint16 fillFactor);

inline BlockNumber
vq_hash_bucket_block(const HashMetaPageData *metap, Bucket bucket)
{
	return bucket + 1 + (bucket == 0 ? 0 : metap->spares[_hash_log2(bucket + 1) - 1]);
}
#endif							/* __cplusplus */

#endif /* VQ_ACCESS_HASH_H */
