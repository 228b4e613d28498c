/*
 * hashutil.cpp
 *	  Small helpers of the hash index: bucket arithmetic, page checks, the
 *	  hash code of a key and of an index tuple, binary search within a page
 *	  and the refusal of an index that must be rebuilt.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "access/xlog.h"
#include "utils/lsyscache_ops.h"

bool
_hash_checkqual(IndexScanDescriptor scan, IndexTuple itup)
{
	/* Only hash codes are stored: every match is rechecked against the heap row. */
	(void) scan;
	(void) itup;
	return true;
}

// Used both for stored tuples and for search keys of the index's own type; both sides must use the
// same function and collation, or equal values would get different codes.
uint32
_hash_datum2hashkey(Relation rel, Datum key)
{
	FunctionLookupInfo *procinfo = index_getprocinfo(rel, 1, 1);
	Oid			collation = rel->indexCollations != nullptr ? rel->indexCollations[0] : InvalidOid;

	return DatumGetUInt32(FunctionCall1Coll(procinfo, collation, key));
}

// For a search key of another type: the hash function comes from the index's operator family, and
// must give the same code as the column type's function for equal values.
uint32
_hash_datum2hashkey_type(Relation rel, Datum key, Oid keytype)
{
	Oid			family = rel->opFamilies[0];
	Oid			proc = get_opfamily_proc(family, keytype, keytype, 1);

	if (!OidIsValid(proc))
		elog(ERROR, "missing support function %d(%u,%u) for index \"%s\"", 1, keytype, keytype,
			 RelationGetRelationName(rel));

	Oid			collation = rel->indexCollations != nullptr ? rel->indexCollations[0] : InvalidOid;

	return DatumGetUInt32(OidFunctionCall1Coll(proc, collation, key));
}

// Buckets above maxbucket do not exist yet, so their keys fall back to the lower mask. With
// maxbucket 5, highmask 7 and lowmask 3, code 13 gives 5 and stays; code 14 gives 6, which is too
// high, and goes to bucket 2.
Bucket
_hash_hashkey2bucket(uint32 hashkey, uint32 maxbucket, uint32 highmask, uint32 lowmask)
{
	Bucket		bucket = hashkey & highmask;

	if (bucket > maxbucket)
		bucket = bucket & lowmask;
	return bucket;
}

// Rounds up: 5 gives 3, while 0 and 1 give 0. The limit is 64 bits wide because for num above 2^31
// it must reach 2^32, which would wrap to 0 in 32 bits.
uint32
_hash_log2(uint32 num)
{
	uint32		i = 0;
	uint64		limit = 1;

	while (limit < num)
	{
		i++;
		limit <<= 1;
	}
	return i;
}

void
_hash_checkpage(Relation rel, Buffer buf, int flags)
{
	Page		page = BufferGetPage(buf);

	if (PageIsNew(page))
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains unexpected zero page at block %u", RelationGetRelationName(rel),
						BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));

	// flags is a mask of acceptable page kinds, and 0 accepts any kind. The size is tested first,
	// so the special area is read only when it has the expected size.
	if (PageGetSpecialSize(page) != sizeof(HashPageSpecial) ||
		(flags != 0 && (vq_hash_special(page)->kind & flags) == 0))
		ereport(ERROR,
				(errcode(ERRCODE_INDEX_CORRUPTED),
				 errmsg("index \"%s\" contains corrupted page at block %u", RelationGetRelationName(rel),
						BufferGetBlockNumber(buf)),
				 errhint("Please REINDEX it.")));

	if (flags == VQ_HASH_META_PAGE)
	{
		HashMetaPage metap = vq_hash_metapage(page);

		if (metap->magic != VQ_HASH_MAGIC)
			ereport(ERROR,
					(errcode(ERRCODE_INDEX_CORRUPTED),
					 errmsg("index \"%s\" is not a hash index", RelationGetRelationName(rel))));
		if (metap->version != VQ_HASH_VERSION)
			ereport(ERROR,
					(errcode(ERRCODE_INDEX_CORRUPTED),
					 errmsg("index \"%s\" has wrong hash version", RelationGetRelationName(rel)),
					 errhint("Please REINDEX it.")));
	}
}

bool
vq_hash_page_is_rebuild_marker(const char *page)
{
	Page		p = const_cast<Page>(page);
	const PageHeaderData *header = reinterpret_cast<const PageHeaderData *>(page);

	// The input is raw page bytes, so pd_special is bounded on both sides before the metapage and
	// special area are read through it.
	if (PageIsNew(p) || header->pd_special > BLCKSZ - sizeof(HashPageSpecial) ||
		header->pd_special < SizeOfPageHeaderData + sizeof(HashMetaPageData))
		return false;
	return vq_hash_metapage(p)->magic == VQ_HASH_MAGIC && (vq_hash_special(p)->kind & VQ_HASH_MUST_REBUILD) != 0;
}

// Answers with false where vq_hash_check_usable raises an error.
bool
vq_hash_usable(Relation rel)
{
	/* Nothing of a hash index reaches the WAL: a server in recovery never has it whole. */
	if (RecoveryInProgress())
		return false;

	Buffer		metabuf = _hash_getbuf(rel, VQ_HASH_METAPAGE, VQ_HASH_READ, VQ_HASH_META_PAGE);
	const bool	usable = (vq_hash_special(BufferGetPage(metabuf))->kind & VQ_HASH_MUST_REBUILD) == 0;

	_hash_relbuf(rel, metabuf);
	return usable;
}

void
vq_hash_check_usable(Relation rel, const HashMetaPageData *metap)
{
	// Steps back from the metapage data to the start of its page, then to the special area at the
	// page's end. metap must therefore point into a whole page, never at a separate copy of the
	// struct.
	const HashPageSpecial *special = reinterpret_cast<const HashPageSpecial *>(
		reinterpret_cast<const char *>(metap) - SizeOfPageHeaderData + (BLCKSZ - sizeof(HashPageSpecial)));

	if ((special->kind & VQ_HASH_MUST_REBUILD) != 0 || RecoveryInProgress())
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("hash index \"%s\" must be rebuilt after recovery", RelationGetRelationName(rel)),
				 errhint("REINDEX it.")));
}

uint32
_hash_get_indextuple_hashkey(IndexTuple itup)
{
	const char *attp = reinterpret_cast<const char *>(itup) + IndexInfoFindDataOffset(itup->t_info);
	uint32		key;

	memcpy(&key, attp, sizeof(key));
	return key;
}

// Only the hash code of the first column is stored. For a null the code stays 0 and keynull marks
// the column null.
IndexTuple
_hash_form_tuple(Relation index, Datum *values, bool *isnull)
{
	Datum		hashkey = 0;
	bool		keynull = isnull[0];

	if (!keynull)
		hashkey = UInt32GetDatum(_hash_datum2hashkey(index, values[0]));
	return index_form_tuple(RelationGetDescr(index), &hashkey, &keynull);
}

// Returns the first offset whose code is >= hash_value, or one past the last item if there is
// none. Codes 10, 20, 20, 30 searched for 20 give 2. The page must be sorted by hash code.
OffsetNumber
_hash_binsearch(Page page, uint32 hash_value)
{
	OffsetNumber lower = FirstOffsetNumber;
	OffsetNumber upper = static_cast<OffsetNumber>(PageGetMaxOffsetNumber(page) + 1);

	/* Invariant: items below lower are < hash_value, items at upper and above are >= it. */
	while (upper > lower)
	{
		OffsetNumber off = static_cast<OffsetNumber>(lower + (upper - lower) / 2);
		IndexTuple	itup = vq_hash_page_tuple(page, off);

		if (_hash_get_indextuple_hashkey(itup) < hash_value)
			lower = static_cast<OffsetNumber>(off + 1);
		else
			upper = off;
	}
	return lower;
}

// Returns the last offset whose code is <= hash_value, or 0 if there is none; the same four codes
// give 3 for 20.
OffsetNumber
_hash_binsearch_last(Page page, uint32 hash_value)
{
	OffsetNumber lower = FirstOffsetNumber - 1;
	OffsetNumber upper = PageGetMaxOffsetNumber(page);

	/* Invariant: items at lower and below are <= hash_value, items above upper are > it. */
	while (upper > lower)
	{
		// The midpoint rounds up: with lower 2 and upper 3, rounding down would pick 2 again and
		// "lower = off" would loop forever.
		OffsetNumber off = static_cast<OffsetNumber>(lower + (upper - lower + 1) / 2);
		IndexTuple	itup = vq_hash_page_tuple(page, off);

		if (_hash_get_indextuple_hashkey(itup) > hash_value)
			upper = static_cast<OffsetNumber>(off - 1);
		else
			lower = off;
	}
	return lower;
}
