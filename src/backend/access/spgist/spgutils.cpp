/*
 * spgutils.cpp
 *	  SP-GiST utilities: the per-index cache and working state, tuple
 *	  construction, page initialisation, page editing that keeps offsets
 *	  stable, page allocation with the per-kind page cache, relation
 *	  options and the can-return test.
 */
#include "vortaq.h"

#include <cstring>

#include "access/reloptions.h"
#include "access/spgist_private.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "port/vq_qsort.h"

namespace
{

void
fill_type_desc(SpgTypeDesc *desc, Oid type)
{
	desc->type = type;
	get_typlenbyval(type, &desc->attlen, &desc->attbyval);
}

/* Stores a datum as SpGistGetTypeSize describes, into zeroed memory. */
void
memcpyDatum(char *target, const SpgTypeDesc *att, Datum datum)
{
	// By-value datums are stored at full Datum width, as SpGistGetTypeSize counts them. For other
	// types only the true length is copied, and the padding stays zero.
	if (att->attbyval)
		memcpy(target, &datum, sizeof(Datum));
	else
	{
		Size		size = att->attlen > 0 ? static_cast<Size>(att->attlen)
			: VARSIZE_ANY(DatumGetPointer(datum));

		memcpy(target, DatumGetPointer(datum), size);
	}
}

int
cmpOffsetNumbers(const void *a, const void *b)
{
	OffsetNumber x = *static_cast<const OffsetNumber *>(a);
	OffsetNumber y = *static_cast<const OffsetNumber *>(b);

	return x == y ? 0 : (x > y ? 1 : -1);
}

// A page is free if it was never initialised, is marked deleted, or has no line pointers, which
// pd_lower at the end of the header shows. PageIsNew must come first: a zeroed page has no special
// space from which to read the deleted flag.
bool
page_is_reusable(Page page)
{
	return PageIsNew(page) || SpGistPageIsDeleted(page) || PageHeaderOf(page)->pd_lower <= SizeOfPageHeaderData;
}

uint16
page_flags_for(int flags)
{
	uint16		f = GBUF_REQ_LEAF(flags) ? SPGIST_LEAF : 0;

	if (GBUF_REQ_NULLS(flags))
		f |= SPGIST_NULLS;
	return f;
}

/* A recycled or new page of the requested kind; wrong-parity inner pages go to the cache. */
Buffer
allocNewBuffer(Relation index, int flags)
{
	SpgIndexCache *cache = spgGetCache(index);
	uint16		pageflags = page_flags_for(flags);

	for (;;)
	{
		Buffer		buffer = SpGistNewBuffer(index);

		SpGistInitBuffer(buffer, pageflags);
		if (pageflags & SPGIST_LEAF)
			return buffer;

		BlockNumber blkno = BufferGetBlockNumber(buffer);
		int			blkFlags = GBUF_INNER_PARITY(blkno);

		if ((flags & GBUF_PARITY_MASK) == blkFlags)
			return buffer;

		if (pageflags & SPGIST_NULLS)
			blkFlags |= GBUF_NULLS;
		// A page of the wrong parity is not wasted: it is noted in the slot of its own parity,
		// where a later SpGistGetBuffer can pick it up.
		cache->lastUsedPages.cachedPage[blkFlags].block = blkno;
		cache->lastUsedPages.cachedPage[blkFlags].freeSpace =
			static_cast<int32>(PageGetExactFreeSpace(BufferGetPage(buffer)));
		UnlockReleaseBuffer(buffer);
	}
}

}							/* namespace */

MemoryContext
spgCreateTempContext(const char *name)
{
	return AllocSetContextCreate(CurrentMemoryContext, name, 0, 8192, 8 * 1024 * 1024);
}

// True if no other backend can be using the index, in which case SpGistNewBuffer extends it
// without the extension lock.
bool
spgIndexIsLocal(Relation index)
{
	return index->isLocalTemp || index->createSubid != InvalidSubTransactionId;
}

// Builds the cache on first use and returns it from amCache afterwards. It lives in the index's
// own context, not the caller's, and is hooked into amCache last, so an error on the way leaves no
// half-filled cache for the next call.
SpgIndexCache *
spgGetCache(Relation index)
{
	if (index->amCache != nullptr)
		return static_cast<SpgIndexCache *>(index->amCache);

	SpgIndexCache *cache = static_cast<SpgIndexCache *>(MemoryContextAllocZero(index->indexContext,
																				 sizeof(SpgIndexCache)));
	Oid			columnType = index->tupleDesc->attrs[0]->atttypid;
	SpgConfigInput in;

	in.columnTypeId = columnType;
	FunctionCall2Coll(index_getprocinfo(index, 1, SPGIST_CONFIG_PROC), index->indexCollations[0],
					  PointerGetDatum(&in), PointerGetDatum(&cache->config));

	fill_type_desc(&cache->attType, columnType);
	fill_type_desc(&cache->attPrefixType, cache->config.prefixTypeId);
	fill_type_desc(&cache->attLabelType, cache->config.labelTypeId);

	Buffer		metabuffer = ReadBuffer(index, SPGIST_METAPAGE_BLKNO);

	LockBuffer(metabuffer, BUFFER_LOCK_SHARE);

	SpgMetaPage *meta = SpGistPageGetMeta(BufferGetPage(metabuffer));

	if (meta->magic != SPGIST_MAGIC_NUMBER)
	{
		UnlockReleaseBuffer(metabuffer);
		pfree(cache);
		elog(ERROR, "index \"%s\" is not an SP-GiST index", RelationGetRelationName(index));
	}
	cache->lastUsedPages = meta->lastUsed;
	UnlockReleaseBuffer(metabuffer);

	/*
	 * The metapage's copy is written without WAL and may name pages a
	 * truncation has since removed (an older build wrote a stale copy after
	 * an in-place TRUNCATE): such entries are forgotten, never read.
	 */
	const BlockNumber nblocks = RelationGetNumberOfBlocks(index);

	for (SpgCachedPage &c : cache->lastUsedPages.cachedPage)
		if (c.block != InvalidBlockNumber && c.block >= nblocks)
			c.block = InvalidBlockNumber;

	index->amCache = cache;
	return cache;
}

// Copies the cached descriptions, so the state does not depend on the cache later.
// deadTupleStorage comes from the current context, which must live as long as spgFormDeadTuple is
// used with this state.
void
initSpGistState(SpGistState *state, Relation index)
{
	SpgIndexCache *cache = spgGetCache(index);

	state->config = cache->config;
	state->attType = cache->attType;
	state->attPrefixType = cache->attPrefixType;
	state->attLabelType = cache->attLabelType;
	state->deadTupleStorage = static_cast<char *>(palloc0(SGDTSIZE));
	// Does not assign an id to a transaction that has none, so a read-only scan stays without one.
	state->myXid = GetTopTransactionIdIfAny();
	state->isBuild = false;
}

// The space a datum takes inside a tuple, padded so that what follows is aligned: with 8-byte
// alignment a 5-byte text datum takes 8.
Size
SpGistGetTypeSize(const SpgTypeDesc *att, Datum datum)
{
	Size		size;

	if (att->attbyval)
		size = sizeof(Datum);
	else if (att->attlen > 0)
		size = static_cast<Size>(att->attlen);
	else
		size = VARSIZE_ANY(DatumGetPointer(datum));
	return MAXALIGN(size);
}

// The inverse of memcpyDatum. A by-value datum is copied out; for other types the result points
// into the tuple and is valid only as long as that is, so a scan that has unlocked the page must
// apply it to a copy.
Datum
SpgStoredDatum(const SpgTypeDesc *att, char *stored)
{
	if (att->attbyval)
	{
		Datum		d;

		memcpy(&d, stored, sizeof d);
		return d;
	}
	return PointerGetDatum(stored);
}

SpgLeafTuple
spgFormLeafTuple(SpGistState *state, ItemPointer heapPtr, Datum datum, bool isnull)
{
	Size		size = SGLTHDRSZ;

	if (!isnull)
		size += SpGistGetTypeSize(&state->attType, datum);
	// A live tuple is never smaller than a dead one, so spgPageIndexMultiDelete can put a dead
	// tuple in its place without needing more room.
	if (size < SGDTSIZE)
		size = SGDTSIZE;

	SpgLeafTuple tup = static_cast<SpgLeafTuple>(palloc0(size));

	SGLT_SET(tup, SPGIST_LIVE, static_cast<uint32>(size));
	tup->chainNext = InvalidOffsetNumber;
	tup->heapPtr = *heapPtr;
	if (!isnull)
		memcpyDatum(SGLTDATAPTR(tup), &state->attType, datum);
	return tup;
}

SpgNodeTuple
spgFormNodeTuple(SpGistState *state, Datum label, bool isnull)
{
	Size		size = SGNTHDRSZ;

	if (!isnull)
		size += SpGistGetTypeSize(&state->attLabelType, label);
	if (size > SGNT_MAX_SIZE)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row requires %lu bytes, maximum size is %lu", static_cast<unsigned long>(size),
						static_cast<unsigned long>(SGNT_MAX_SIZE))));

	SpgNodeTuple tup = static_cast<SpgNodeTuple>(palloc0(size));

	tup->t_info = static_cast<uint16>(size);
	if (isnull)
		tup->t_info |= SGNT_NULL_LABEL;
	// There is no downlink until spgUpdateNodeLink sets one; spgWalk passes over a node in this
	// condition.
	ItemPointerSetInvalid(&tup->t_tid);
	if (!isnull)
		memcpyDatum(SGNTDATAPTR(tup), &state->attLabelType, label);
	return tup;
}

// Lays out header, prefix and nodes one after the other; the node tuples are copied and remain the
// caller's. The size is checked twice: against what a page can hold, which is a user error, and
// against what the header fields can express, which is an internal one.
SpgInnerTuple
spgFormInnerTuple(SpGistState *state, bool hasPrefix, Datum prefix, int nNodes, SpgNodeTuple *nodes)
{
	Size		prefixSize = hasPrefix ? SpGistGetTypeSize(&state->attPrefixType, prefix) : 0;
	Size		size = SGITHDRSZ + prefixSize;

	for (int i = 0; i < nNodes; i++)
		size += SGNT_SIZE(nodes[i]);
	if (size < SGDTSIZE)
		size = SGDTSIZE;

	if (size > SPGIST_MAX_TUPLE_SIZE)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("SP-GiST inner tuple size %lu exceeds maximum %lu", static_cast<unsigned long>(size),
						static_cast<unsigned long>(SPGIST_MAX_TUPLE_SIZE)),
				 errhint("Values larger than a buffer page cannot be indexed.")));
	if (size > SGIT_MAX_SIZE || prefixSize > SGIT_MAX_PREFIX_SIZE || nNodes > SGIT_MAX_NNODES)
		elog(ERROR, "SPGiST inner tuple header field is too small");

	SpgInnerTuple tup = static_cast<SpgInnerTuple>(palloc0(size));

	SGIT_SET_HEADER(tup, SPGIST_LIVE, false, nNodes, prefixSize);
	tup->size = static_cast<uint16>(size);
	if (hasPrefix)
		memcpyDatum(SGITDATAPTR(tup), &state->attPrefixType, prefix);

	char	   *ptr = reinterpret_cast<char *>(SGITNODEPTR(tup));

	for (int i = 0; i < nNodes; i++)
	{
		memcpy(ptr, nodes[i], SGNT_SIZE(nodes[i]));
		ptr += SGNT_SIZE(nodes[i]);
	}
	return tup;
}

// The result is the state's single deadTupleStorage: the next call overwrites it, so it must be
// put on a page before another is formed, and it is not the caller's to free. Only a redirect uses
// blkno and offnum and records the transaction id.
SpgDeadTuple
spgFormDeadTuple(SpGistState *state, unsigned tupstate, BlockNumber blkno, OffsetNumber offnum)
{
	SpgDeadTuple tup = reinterpret_cast<SpgDeadTuple>(state->deadTupleStorage);

	memset(tup, 0, SGDTSIZE);
	tup->header = (tupstate & SPG_STATE_MASK) | (static_cast<uint32>(SGDTSIZE) << SPG_SIZE_SHIFT);
	tup->chainNext = InvalidOffsetNumber;
	if (tupstate == SPGIST_REDIRECT)
	{
		ItemPointerSet(&tup->pointer, blkno, offnum);
		tup->xid = state->myXid;
	}
	else
	{
		ItemPointerSetInvalid(&tup->pointer);
		tup->xid = InvalidTransactionId;
	}
	return tup;
}

// Returns null for a tuple without nodes or with unlabelled ones. Labels must be all present or
// all null; a mix raises an error. By-reference labels point into innerTuple, which must outlive
// the array.
Datum *
spgExtractNodeLabels(SpGistState *state, SpgInnerTuple innerTuple)
{
	int			nNodes = SGIT_NNODES(innerTuple);
	SpgNodeTuple node = SGITNODEPTR(innerTuple);

	if (nNodes == 0)
		return nullptr;
	if (SGNT_LABEL_IS_NULL(node))
	{
		for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
			if (!SGNT_LABEL_IS_NULL(node))
				elog(ERROR, "some but not all node labels are null in SPGiST inner tuple");
		return nullptr;
	}

	Datum	   *labels = static_cast<Datum *>(palloc(sizeof(Datum) * nNodes));

	for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
	{
		if (SGNT_LABEL_IS_NULL(node))
			elog(ERROR, "some but not all node labels are null in SPGiST inner tuple");
		labels[i] = SpgStoredDatum(&state->attLabelType, SGNTDATAPTR(node));
	}
	return labels;
}

// Node tuples vary in size, so the node is reached by stepping from the first. The link is changed
// in place; a number outside 0 to nNodes - 1 matches none and ends in the error.
void
spgUpdateNodeLink(SpgInnerTuple tup, int nodeN, BlockNumber blkno, OffsetNumber offset)
{
	SpgNodeTuple node = SGITNODEPTR(tup);
	int			nNodes = SGIT_NNODES(tup);

	for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
	{
		if (i == nodeN)
		{
			ItemPointerSet(&node->t_tid, blkno, offset);
			return;
		}
	}
	elog(ERROR, "failed to find requested node %d in SPGiST inner tuple", nodeN);
}

void
SpGistInitPage(Page page, uint16 f)
{
	PageInit(page, BLCKSZ, sizeof(SpgPageSpecial));

	SpgPageSpecial *opaque = SpGistPageGetOpaque(page);

	memset(opaque, 0, sizeof(SpgPageSpecial));
	opaque->flags = f;
	opaque->pageId = SPGIST_PAGE_ID;
}

void
SpGistInitBuffer(Buffer b, uint16 f)
{
	SpGistInitPage(BufferGetPage(b), f);
}

void
SpGistInitMetapage(Page page)
{
	SpGistInitPage(page, SPGIST_META);

	SpgMetaPage *meta = SpGistPageGetMeta(page);

	memset(meta, 0, sizeof(SpgMetaPage));
	meta->magic = SPGIST_MAGIC_NUMBER;
	// Zero is a valid block number, so after the memset empty slots must be marked explicitly.
	for (SpgCachedPage &c : meta->lastUsed.cachedPage)
		c.block = InvalidBlockNumber;
}

// A new item can replace a placeholder and so regain its tuple space and line pointer. Just one is
// counted, as one item takes the place of one placeholder.
Size
SpGistPageGetFreeSpace(Page page)
{
	Size		space = PageGetExactFreeSpace(page);

	if (SpGistPageGetOpaque(page)->placeholderCount > 0)
		space += SGDTSIZE + sizeof(ItemIdData);
	return space;
}

// Puts an item into a placeholder's slot if possible, else where PageAddItem finds room. Reusing a
// slot leaves the offsets of the other items unchanged, on which chains and downlinks rely.
// startOffset may be null; otherwise it lets a caller adding several items resume the search
// behind the last slot used. InvalidOffsetNumber is returned only if errorOK is set.
OffsetNumber
SpGistPageAddNewItem(SpGistState *state, Page page, const void *item, Size size, OffsetNumber *startOffset,
					 bool errorOK, Relation index)
{
	(void) state;
	SpgPageSpecial *opaque = SpGistPageGetOpaque(page);

	if (opaque->placeholderCount > 0 && PageGetExactFreeSpace(page) + SGDTSIZE >= MAXALIGN(size))
	{
		OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
		OffsetNumber i = FirstOffsetNumber;
		OffsetNumber found = InvalidOffsetNumber;

		if (startOffset != nullptr && *startOffset != InvalidOffsetNumber)
			i = *startOffset;
		// A search begun at a hint covers only the end of the page, so if it fails a second pass
		// starts at the first item. Without a hint one pass is enough.
		for (;;)
		{
			for (; i <= maxoff; i++)
			{
				if (spgTupleState(PageGetItem(page, PageGetItemId(page, i))) == SPGIST_PLACEHOLDER)
				{
					found = i;
					break;
				}
			}
			if (found != InvalidOffsetNumber || startOffset == nullptr || *startOffset == InvalidOffsetNumber)
				break;
			*startOffset = InvalidOffsetNumber;
			i = FirstOffsetNumber;
		}

		if (found != InvalidOffsetNumber)
		{
			/*
			 * The placeholder's slot frees its 16 bytes once deleted; a
			 * damaged page whose free space does not cover the item is
			 * refused before anything is removed.
			 */
			Size		placeholderSize = ItemIdGetLength(PageGetItemId(page, found));

			if (PageGetExactFreeSpace(page) + placeholderSize < MAXALIGN(size))
				ereport(ERROR,
						(errcode(ERRCODE_INDEX_CORRUPTED),
						 errmsg("failed to add item of size %u to SPGiST index page of index \"%s\"",
								static_cast<unsigned>(size),
								index != nullptr ? RelationGetRelationName(index) : "?")));
			PageIndexTupleDelete(page, found);
			OffsetNumber offnum = PageAddItem(page, item, size, found, false, false);

			// The placeholder has already been removed, so the page cannot be left as it was and
			// the failure is a PANIC.
			if (offnum != found)
				elog(PANIC, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(size));
			opaque->placeholderCount--;
			if (startOffset != nullptr)
				*startOffset = static_cast<OffsetNumber>(offnum + 1);
			return offnum;
		}
		// A complete search found no placeholder, so the count was too high; correcting it spares
		// later calls the search.
		opaque->placeholderCount = 0;
	}

	OffsetNumber offnum = PageAddItem(page, item, size, InvalidOffsetNumber, false, false);

	if (offnum == InvalidOffsetNumber && !errorOK)
		elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(size));
	return offnum;
}

// Replaces the listed tuples by dead ones at the same offsets. firststate goes to itemnos[0], the
// first in the caller's order and not the lowest offset; the others get reststate. blkno and
// offnum matter only to a redirect.
void
spgPageIndexMultiDelete(SpGistState *state, Page page, const OffsetNumber *itemnos, int nitems,
						unsigned firststate, unsigned reststate, BlockNumber blkno, OffsetNumber offnum)
{
	if (nitems == 0)
		return;

	OffsetNumber sorted[SPGIST_MAX_PAGE_TUPLES];

	if (nitems > SPGIST_MAX_PAGE_TUPLES)
		elog(ERROR, "too many SP-GiST tuples to replace on one page: %d", nitems);
	memcpy(sorted, itemnos, sizeof(OffsetNumber) * nitems);
	if (nitems > 1)
		vq_qsort(sorted, nitems, sizeof(OffsetNumber), cmpOffsetNumbers);

	PageIndexMultiDelete(page, sorted, nitems);

	unsigned	tupstate = 0;
	SpgDeadTuple tuple = nullptr;

	// Ascending order restores the offsets. If items 2 and 4 of 5 are removed, old items 1, 3 and
	// 5 move to 1, 2 and 3. Adding at 2 moves old 3 back to 3 and old 5 to 4; adding at 4 then
	// moves old 5 back to 5.
	for (int i = 0; i < nitems; i++)
	{
		OffsetNumber itemno = sorted[i];
		unsigned	want = itemno == itemnos[0] ? firststate : reststate;

		if (tuple == nullptr || want != tupstate)
		{
			tupstate = want;
			tuple = spgFormDeadTuple(state, tupstate, blkno, offnum);
		}
		if (PageAddItem(page, tuple, SGDTSIZE, itemno, false, false) != itemno)
			elog(ERROR, "failed to add item of size %u to SPGiST index page", static_cast<unsigned>(SGDTSIZE));
		if (tupstate == SPGIST_REDIRECT)
			SpGistPageGetOpaque(page)->redirectCount++;
		else if (tupstate == SPGIST_PLACEHOLDER)
			SpGistPageGetOpaque(page)->placeholderCount++;
	}
}

// Returns a pinned and exclusively locked page, not yet initialised: one from the free space map
// if it offers a usable page, else a new one at the end of the index.
Buffer
SpGistNewBuffer(Relation index)
{
	for (;;)
	{
		BlockNumber blkno = GetFreeIndexPage(index);

		if (blkno == InvalidBlockNumber)
			break;
		if (SpGistBlockIsFixed(blkno))
			continue;

		Buffer		buffer = ReadBuffer(index, blkno);

		// Does not wait for a busy page, since a caller holding other page locks could deadlock.
		// The map may also be out of date, so the page is checked again under the lock.
		if (ConditionalLockBuffer(buffer))
		{
			if (page_is_reusable(BufferGetPage(buffer)))
				return buffer;
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		}
		ReleaseBuffer(buffer);
	}

	bool		needLock = !spgIndexIsLocal(index);

	if (needLock)
		LockRelationForExtension(index, ExclusiveLock);

	Buffer		buffer = ReadBuffer(index, InvalidBlockNumber);

	// The new page is locked before the extension lock is given up, so the next backend to take
	// that lock cannot get at the page first.
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	if (needLock)
		UnlockRelationForExtension(index, ExclusiveLock);
	return buffer;
}

// Bytes to keep free for later growth: with a fillfactor of 90 and 8192-byte pages, 10 * 8192 /
// 100 = 819.
int
SpGistGetFillFactorReserve(Relation index)
{
	int			fillfactor = SPGIST_DEFAULT_FILLFACTOR;

	if (index->options != nullptr)
		fillfactor = index->options->fillfactor;
	return (100 - fillfactor) * BLCKSZ / 100;
}

// Returns a pinned, exclusively locked page of the kind in flags, trying the cached page of that
// kind before allocNewBuffer. The cache is a hint that other backends can outdate, so kind and
// free space are read again under the lock.
Buffer
SpGistGetBuffer(Relation index, int flags, int needSpace, bool *isNew)
{
	if (needSpace > static_cast<int>(SPGIST_PAGE_CAPACITY))
		elog(ERROR, "desired SPGiST tuple size is too big");

	SpgIndexCache *cache = spgGetCache(index);

	needSpace += SpGistGetFillFactorReserve(index);
	// Without this cap, a large tuple plus the reserve could ask for more than an empty page has.
	needSpace = Min(needSpace, static_cast<int>(SPGIST_PAGE_CAPACITY));

	SpgCachedPage *lup = &cache->lastUsedPages.cachedPage[flags % SPGIST_CACHED_PAGES];

	if (lup->block != InvalidBlockNumber && lup->freeSpace >= needSpace)
	{
		BlockNumber blkno = lup->block;
		Buffer		buffer = ReadBuffer(index, blkno);

		if (!ConditionalLockBuffer(buffer))
			ReleaseBuffer(buffer);
		else
		{
			Page		page = BufferGetPage(buffer);

			if (page_is_reusable(page))
			{
				SpGistInitBuffer(buffer, page_flags_for(flags));
				lup->freeSpace = static_cast<int32>(PageGetExactFreeSpace(page)) - needSpace;
				*isNew = true;
				return buffer;
			}
			if (SpGistPageIsLeaf(page) == static_cast<bool>(GBUF_REQ_LEAF(flags)) &&
				SpGistPageStoresNulls(page) == static_cast<bool>(GBUF_REQ_NULLS(flags)))
			{
				int			freeSpace = static_cast<int>(PageGetExactFreeSpace(page));

				if (freeSpace >= needSpace)
				{
					// Charges the cache in advance for the space the caller asked for, reserve
					// included.
					lup->freeSpace = freeSpace - needSpace;
					*isNew = false;
					return buffer;
				}
			}
			UnlockReleaseBuffer(buffer);
		}
	}

	*isNew = true;
	return allocNewBuffer(index, flags);
}

// Offers a page to the cache. It takes its slot if that is empty, if the slot already names this
// page, whose figure is then refreshed even if lower, or if it has more free space than the slot
// records.
void
SpGistSetLastUsedPage(Relation index, Buffer buffer)
{
	SpgIndexCache *cache = spgGetCache(index);
	BlockNumber blkno = BufferGetBlockNumber(buffer);

	if (SpGistBlockIsFixed(blkno))
		return;

	Page		page = BufferGetPage(buffer);
	int			flags = SpGistPageIsLeaf(page) ? GBUF_LEAF : GBUF_INNER_PARITY(blkno);

	if (SpGistPageStoresNulls(page))
		flags |= GBUF_NULLS;

	SpgCachedPage *lup = &cache->lastUsedPages.cachedPage[flags];
	int			freeSpace = static_cast<int>(PageGetExactFreeSpace(page));

	if (lup->block == InvalidBlockNumber || lup->block == blkno || lup->freeSpace < freeSpace)
	{
		lup->block = blkno;
		lup->freeSpace = freeSpace;
	}
}

// Saves the cache for other backends and later sessions. As it is only a hint, the update is
// dropped if the metapage is busy.
void
SpGistUpdateMetaPage(Relation index)
{
	SpgIndexCache *cache = static_cast<SpgIndexCache *>(index->amCache);

	if (cache == nullptr)
		return;

	Buffer		metabuffer = ReadBuffer(index, SPGIST_METAPAGE_BLKNO);

	if (ConditionalLockBuffer(metabuffer))
	{
		SpgMetaPage *meta = SpGistPageGetMeta(BufferGetPage(metabuffer));

		meta->lastUsed = cache->lastUsedPages;
		MarkBufferDirty(metabuffer);
		UnlockReleaseBuffer(metabuffer);
	}
	else
		ReleaseBuffer(metabuffer);
}

/* ---------------------------------------------------------------------
 * WAL record assembly: one zeroed, contiguous body and the buffers it references
 * ---------------------------------------------------------------------
 */

void
spgWalBodyInit(SpgWalBody *body, const void *header, Size size)
{
	// Allocates the buffer that spgWalBodyInsert frees, so each body is initialised once, filled,
	// and inserted once.
	initStringInfo(&body->data);
	body->nbuffers = 0;
	appendBinaryStringInfo(&body->data, static_cast<const char *>(header), static_cast<int>(size));
}

void
spgWalBodyAppend(SpgWalBody *body, const void *bytes, Size size, bool align)
{
	if (size > 0)
		appendBinaryStringInfo(&body->data, static_cast<const char *>(bytes), static_cast<int>(size));
	if (align)
	{
		static const char zeros[MAXIMUM_ALIGNOF] = {};
		// With 8-byte alignment a piece of 13 bytes is followed by 3 zero bytes, one of 16 by
		// none.
		Size		pad = MAXALIGN(size) - size;

		if (pad > 0)
			appendBinaryStringInfo(&body->data, zeros, static_cast<int>(pad));
	}
}

void
spgWalBodyBuffer(SpgWalBody *body, Buffer buffer)
{
	// A page with two roles in one change is listed once, so the record names each buffer a single
	// time.
	for (int i = 0; i < body->nbuffers; i++)
		if (body->buffers[i] == buffer)
			return;
	body->buffers[body->nbuffers++] = buffer;
}

WalPosition
spgWalBodyInsert(SpgWalBody *body, uint8 info)
{
	// Room for the body and at most four buffers.
	WalRecordPiece rdata[5];

	rdata[0] = {body->data.data, static_cast<uint32>(body->data.content_length), InvalidBuffer, false, nullptr};
	for (int i = 0; i < body->nbuffers; i++)
	{
		rdata[i].next = &rdata[i + 1];
		rdata[i + 1] = {nullptr, 0, body->buffers[i], true, nullptr};
	}

	WalPosition recptr = XLogInsert(RM_SPGIST_ID, info, rdata);

	pfree(body->data.data);
	return recptr;
}

/* ---------------------------------------------------------------------
 * Entry points
 * ---------------------------------------------------------------------
 */

Datum
spgoptions(VQ_FUNCTION_ARGS)
{
	Datum		reloptions = VQ_GETARG_DATUM(0);
	bool		validate = VQ_GETARG_BOOL(1);
	bytea	   *result = default_reloptions(reloptions, validate, RELOPT_KIND_SPGIST);

	if (result == nullptr)
		VQ_RETURN_NULL();
	VQ_RETURN_BYTEA_P(result);
}

Datum
spgcanreturn(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));

	// The answer is the operator class's own, given once by its config function and kept in the
	// cache; the text class says yes, as its searches rebuild whole values.
	VQ_RETURN_BOOL(spgGetCache(index)->config.returnsValues);
}
