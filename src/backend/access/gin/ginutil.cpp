/*
 * ginutil.cpp
 *	  Shared pieces of the GIN index method: the per-index working state,
 *	  key comparison and extraction, page initialisation and allocation,
 *	  storage options and the metapage statistics.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "port/vq_qsort.h"
#include "storage/freespace.h"
#include "storage/lmgr.h"
#include "utils/rel.h"

// Prepares the working state for an index: a tuple layout, support functions and a collation per
// column. The copies and descriptors live in the current memory context, which must last as long
// as the state is used.
void
initGinState(GinState *state, Relation index)
{
	TupleDesc	origTupdesc = RelationGetDescr(index);

	memset(state, 0, sizeof(GinState));
	state->index = index;
	state->oneCol = origTupdesc->natts == 1;
	state->origTupdesc = origTupdesc;

	for (int i = 0; i < origTupdesc->natts; i++)
	{
		AttrNumber	col = static_cast<AttrNumber>(i + 1);

		// A single-column index stores just the key. With several columns all keys share one entry
		// tree, so each tuple carries the column number as an int2 followed by the key in that
		// column's type, and each column needs its own descriptor.
		if (state->oneCol)
			state->tupdesc[i] = state->origTupdesc;
		else
		{
			const AttributeRecord *att = origTupdesc->attrs[i];

			state->tupdesc[i] = CreateTemplateTupleDesc(2, false);
			TupleDescInitEntry(state->tupdesc[i], 1, nullptr, type_oid::int2, -1, 0);
			TupleDescInitEntry(state->tupdesc[i], 2, nullptr, att->atttypid, att->atttypmod, att->attndims);
			TupleDescInitEntryCollation(state->tupdesc[i], 2, att->attcollation);
		}

		fmgr_info_copy(&state->compareFn[i], index_getprocinfo(index, col, GIN_COMPARE_PROC), CurrentMemoryContext);
		fmgr_info_copy(&state->extractValueFn[i], index_getprocinfo(index, col, GIN_EXTRACTVALUE_PROC),
					   CurrentMemoryContext);
		fmgr_info_copy(&state->extractQueryFn[i], index_getprocinfo(index, col, GIN_EXTRACTQUERY_PROC),
					   CurrentMemoryContext);
		fmgr_info_copy(&state->consistentFn[i], index_getprocinfo(index, col, GIN_CONSISTENT_PROC),
					   CurrentMemoryContext);
		// The partial comparison function is optional. Its absence leaves canPartialMatch false
		// from the memset, and ginFillScanKey then ignores requests for partial matches.
		if (OidIsValid(index_getprocid(index, col, GIN_COMPARE_PARTIAL_PROC)))
		{
			fmgr_info_copy(&state->comparePartialFn[i], index_getprocinfo(index, col, GIN_COMPARE_PARTIAL_PROC),
						   CurrentMemoryContext);
			state->canPartialMatch[i] = true;
		}
		Oid			coll = index->indexCollations[i];

		// A column type without a collation can still contain keys whose comparison needs one, so
		// the default collation is passed instead of none.
		state->supportCollation[i] = OidIsValid(coll) ? coll : collation_oid::default_;
	}
}

// Returns the column an entry tuple belongs to.
OffsetNumber
gintuple_get_attrnum(GinState *ginstate, IndexTuple tuple)
{
	if (ginstate->oneCol)
		return FirstOffsetNumber;

	bool		isnull;
	// The descriptor of the first column serves for every tuple, because all of them begin with
	// the same int2; the right descriptor can be chosen only once this number is known.
	Datum		res = index_getattr(tuple, FirstOffsetNumber, ginstate->tupdesc[0], &isnull);

	return static_cast<OffsetNumber>(DatumGetInt16(res));
}

/* Byte of the category of a null key: after the column number in a multi-column index. */
static inline char *
category_byte(GinState *ginstate, IndexTuple tuple)
{
	return reinterpret_cast<char *>(tuple) + IndexInfoFindDataOffset(tuple->t_info) +
		(ginstate->oneCol ? 0 : sizeof(int16));
}

// Returns the key and its category. When the key is null the Datum means nothing and the category
// byte stored in the tuple tells which kind of null it is; otherwise that byte does not exist and
// must not be read.
Datum
gintuple_get_key(GinState *ginstate, IndexTuple tuple, GinNullCategory *category)
{
	Datum		res;
	bool		isnull;

	if (ginstate->oneCol)
		res = index_getattr(tuple, FirstOffsetNumber, ginstate->origTupdesc, &isnull);
	else
	{
		OffsetNumber colN = gintuple_get_attrnum(ginstate, tuple);

		res = index_getattr(tuple, OffsetNumber(2), ginstate->tupdesc[colN - 1], &isnull);
	}
	*category = isnull ? static_cast<GinNullCategory>(*category_byte(ginstate, tuple)) : GIN_CAT_NORM_KEY;
	return res;
}

// Writes the byte that gintuple_get_key reads for a null key. In a tuple with a real key the same
// place holds key data, so this may be called only for null keys.
void
GinSetNullCategory(GinState *ginstate, IndexTuple tuple, GinNullCategory category)
{
	*category_byte(ginstate, tuple) = static_cast<char>(category);
}

// Orders two keys of the same column, first by category and then by value. Two entries of the same
// category other than a normal key are equal, and their Datums never reach the comparison
// function, which expects real values.
int
ginCompareEntries(GinState *ginstate, OffsetNumber attnum, Datum a, GinNullCategory categorya, Datum b,
				  GinNullCategory categoryb)
{
	if (categorya != categoryb)
		return categorya < categoryb ? -1 : 1;
	if (categorya != GIN_CAT_NORM_KEY)
		return 0;
	return DatumGetInt32(FunctionCall2Coll(&ginstate->compareFn[attnum - 1], ginstate->supportCollation[attnum - 1],
										   a, b));
}

// Orders by column number first, so the keys of one column lie together in the entry tree, and
// calls the column's own comparison only when both sides belong to it.
int
ginCompareAttEntries(GinState *ginstate, OffsetNumber attnuma, Datum a, GinNullCategory categorya,
					 OffsetNumber attnumb, Datum b, GinNullCategory categoryb)
{
	if (attnuma != attnumb)
		return attnuma < attnumb ? -1 : 1;
	return ginCompareEntries(ginstate, attnuma, a, categorya, b, categoryb);
}

namespace
{

// A key together with its null flag, so that sorting moves both at once.
struct KeyExtraItem
{
	Datum		datum;
	bool		isnull;
};

struct KeySortArg
{
	FunctionLookupInfo *cmpDatumFunc;
	Oid			collation;
	// Set by cmpEntries whenever two items compare equal. Equal items end up next to each other,
	// and a sort cannot settle the order of neighbours without comparing them, so a flag still
	// false proves that there are no duplicates.
	bool		haveDups;
};

// Sort comparison that puts nulls last and treats them as equal to each other, so several null
// keys of one item shrink to one.
int
cmpEntries(const void *a, const void *b, void *arg)
{
	const KeyExtraItem *aa = static_cast<const KeyExtraItem *>(a);
	const KeyExtraItem *bb = static_cast<const KeyExtraItem *>(b);
	KeySortArg *data = static_cast<KeySortArg *>(arg);
	int			res;

	if (aa->isnull)
		res = bb->isnull ? 0 : 1;
	else if (bb->isnull)
		res = -1;
	else
		res = DatumGetInt32(FunctionCall2Coll(data->cmpDatumFunc, data->collation, aa->datum, bb->datum));
	if (res == 0)
		data->haveDups = true;
	return res;
}

}							/* namespace */

// Extracts the index keys of one value as a sorted array without duplicates, with a parallel array
// of categories. At least one entry is returned in every case: a null value or a value without
// keys gets a placeholder, so that its row can still be found through the index.
Datum *
ginExtractEntries(GinState *ginstate, OffsetNumber attnum, Datum value, bool isNull, int32 *nentries,
				  GinNullCategory **categories)
{
	if (isNull)
	{
		*nentries = 1;
		Datum	   *entries = static_cast<Datum *>(palloc(sizeof(Datum)));

		entries[0] = 0;
		*categories = static_cast<GinNullCategory *>(palloc(sizeof(GinNullCategory)));
		(*categories)[0] = GIN_CAT_NULL_ITEM;
		return entries;
	}

	bool	   *nullFlags = nullptr;

	*nentries = 0;
	Datum	   *entries = reinterpret_cast<Datum *>(DatumGetPointer(FunctionCall3Coll(
		&ginstate->extractValueFn[attnum - 1], ginstate->supportCollation[attnum - 1], value,
		PointerGetDatum(nentries), PointerGetDatum(&nullFlags))));

	// The value itself is not null but yields no keys, such as an empty array, and gets a category
	// different from that of a null value.
	if (entries == nullptr || *nentries <= 0)
	{
		*nentries = 1;
		entries = static_cast<Datum *>(palloc(sizeof(Datum)));
		entries[0] = 0;
		*categories = static_cast<GinNullCategory *>(palloc(sizeof(GinNullCategory)));
		(*categories)[0] = GIN_CAT_EMPTY_ITEM;
		return entries;
	}

	if (nullFlags == nullptr)
		nullFlags = static_cast<bool *>(palloc0(*nentries * sizeof(bool)));
	else
		for (int32 i = 0; i < *nentries; i++)
			nullFlags[i] = nullFlags[i] ? true : false;
	static_assert(sizeof(GinNullCategory) == sizeof(bool), "flags serve as categories");
	*categories = reinterpret_cast<GinNullCategory *>(nullFlags);

	if (*nentries > 1)
	{
		KeyExtraItem *keydata = static_cast<KeyExtraItem *>(palloc(*nentries * sizeof(KeyExtraItem)));
		KeySortArg	arg;

		for (int32 i = 0; i < *nentries; i++)
		{
			keydata[i].datum = entries[i];
			keydata[i].isnull = nullFlags[i];
		}
		arg.cmpDatumFunc = &ginstate->compareFn[attnum - 1];
		arg.collation = ginstate->supportCollation[attnum - 1];
		arg.haveDups = false;
		qsort_arg(keydata, *nentries, sizeof(KeyExtraItem), cmpEntries, &arg);

		if (arg.haveDups)
		{
			// Compacts the sorted keys, keeping the first of each run. From 3, 1, 3 the sort gives
			// 1, 3, 3; the 3 at i = 1 differs from its neighbour and goes to slot 1, the one at i
			// = 2 is skipped, and j ends at 2.
			int32		j = 1;

			entries[0] = keydata[0].datum;
			nullFlags[0] = keydata[0].isnull;
			for (int32 i = 1; i < *nentries; i++)
			{
				if (cmpEntries(&keydata[i - 1], &keydata[i], &arg) != 0)
				{
					entries[j] = keydata[i].datum;
					nullFlags[j] = keydata[i].isnull;
					j++;
				}
			}
			*nentries = j;
		}
		else
		{
			// There are no duplicates, but the sorted order still has to be copied back.
			for (int32 i = 0; i < *nentries; i++)
			{
				entries[i] = keydata[i].datum;
				nullFlags[i] = keydata[i].isnull;
			}
		}
		pfree(keydata);
	}
	return entries;
}

/* ---------------------------------------------------------------------
 * Pages
 * ---------------------------------------------------------------------
 */

bool
gin_index_is_local(Relation rel)
{
	// True for relations that no other backend can be using: temporary ones of this session and
	// those created in the current transaction. Callers skip the extension lock for them.
	return rel->isLocalTemp || rel->createSubid != InvalidSubTransactionId;
}

// Returns the size of the index in blocks. For a shared index the extension lock is taken, so that
// an extension in progress is not caught halfway.
BlockNumber
gin_block_count(Relation rel)
{
	bool		needLock = !gin_index_is_local(rel);

	if (needLock)
		LockRelationForExtension(rel, ExclusiveLock);
	BlockNumber n = RelationGetNumberOfBlocks(rel);

	if (needLock)
		UnlockRelationForExtension(rel, ExclusiveLock);
	return n;
}

// Returns a page for new use, pinned and exclusively locked but not initialised; the caller must
// initialise it. Recycled pages are tried first, and the file is extended only when the free space
// map offers none.
Buffer
GinNewBuffer(Relation index)
{
	for (;;)
	{
		BlockNumber blkno = GetFreeIndexPage(index);

		if (blkno == InvalidBlockNumber)
			break;

		Buffer		buffer = ReadBuffer(index, blkno);

		/* A page another process holds is in use after all: never wait for it. */
		if (ConditionalLockBuffer(buffer))
		{
			Page		page = BufferGetPage(buffer);

			// The free space map is only a hint, so the page is checked under its lock. One that
			// is neither new nor marked deleted is in use and is passed over.
			if (PageIsNew(page) || GinPageIsDeleted(page))
				return buffer;
			LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		}
		ReleaseBuffer(buffer);
	}

	bool		needLock = !gin_index_is_local(index);

	if (needLock)
		LockRelationForExtension(index, ExclusiveLock);
	Buffer		buffer = ReadBuffer(index, InvalidBlockNumber);

	// The new page is locked before the extension lock is released, so that no other backend can
	// claim it in the meantime.
	LockBuffer(buffer, BUFFER_LOCK_EXCLUSIVE);
	if (needLock)
		UnlockRelationForExtension(index, ExclusiveLock);
	return buffer;
}

// Sets up an empty page with the GIN trailer in its special space. InvalidBlockNumber as rightlink
// marks the rightmost page of its level. The caller handles dirtying and logging.
void
GinInitPage(Page page, uint32 f, Size pageSize)
{
	PageInit(page, pageSize, sizeof(GinPageSpecial));

	GinPageSpecial *opaque = GinPageGetOpaque(page);

	opaque->flags = static_cast<uint16>(f);
	opaque->maxoff = 0;
	opaque->rightlink = InvalidBlockNumber;
}

void
GinInitBuffer(Buffer b, uint32 f)
{
	GinInitPage(BufferGetPage(b), f, BLCKSZ);
}

void
GinInitMetabuffer(Buffer b)
{
	Page		page = BufferGetPage(b);

	GinInitPage(page, GIN_META, BLCKSZ);

	GinMetaPage *metadata = GinPageGetMeta(page);

	memset(metadata, 0, sizeof(GinMetaPage));
	// Both ends invalid means that the pending list is empty. The statistics start at zero and are
	// filled in by ginUpdateStats at the end of a build.
	metadata->head = metadata->tail = InvalidBlockNumber;
	metadata->ginVersion = GIN_CURRENT_VERSION;
}

/* ---------------------------------------------------------------------
 * Options and statistics
 * ---------------------------------------------------------------------
 */

Datum
ginoptions(VQ_FUNCTION_ARGS)
{
	Datum		reloptions = VQ_GETARG_DATUM(0);
	bool		validate = VQ_GETARG_BOOL(1);
	int			numoptions;
	RelOptionValue *options = parseRelOptions(reloptions, validate, RELOPT_KIND_GIN, &numoptions);

	// With no options given the result is null, the case in which gin_use_fastupdate falls back to
	// its default.
	if (numoptions == 0)
		VQ_RETURN_NULL();

	static const RelOptionParseEntry tab[] = {
		{"fastupdate", RELOPT_TYPE_BOOL, offsetof(GinRelOptions, useFastUpdate)},
	};
	GinRelOptions *rdopts = static_cast<GinRelOptions *>(
		allocateReloptStruct(sizeof(GinRelOptions), options, numoptions));

	fillRelOptions(rdopts, sizeof(GinRelOptions), options, numoptions, validate, tab, lengthof(tab));
	pfree(options);
	VQ_RETURN_BYTEA_P(reinterpret_cast<bytea *>(rdopts));
}

// Copies the statistics out under a share lock, so that they form a consistent set. They may be
// out of date once the lock is gone.
void
ginGetStats(Relation index, GinStats *stats)
{
	Buffer		metabuffer = ReadBuffer(index, GIN_METAPAGE_BLKNO);

	LockBuffer(metabuffer, BUFFER_LOCK_SHARE);

	GinMetaPage *metadata = GinPageGetMeta(BufferGetPage(metabuffer));

	stats->nPendingPages = metadata->nPendingPages;
	stats->nTotalPages = metadata->nTotalPages;
	stats->nEntryPages = metadata->nEntryPages;
	stats->nDataPages = metadata->nDataPages;
	stats->nEntries = metadata->nEntries;
	stats->ginVersion = metadata->ginVersion;
	UnlockReleaseBuffer(metabuffer);
}

// Stores the four page and entry counts. The pending page count and the version in stats are
// ignored, so ginbuild can pass a structure in which they are zero without harming the metapage.
void
ginUpdateStats(Relation index, const GinStats *stats)
{
	Buffer		metabuffer = ReadBuffer(index, GIN_METAPAGE_BLKNO);

	LockBuffer(metabuffer, BUFFER_LOCK_EXCLUSIVE);

	Page		metapage = BufferGetPage(metabuffer);
	GinMetaPage *metadata = GinPageGetMeta(metapage);

	START_CRIT_SECTION();
	metadata->nTotalPages = stats->nTotalPages;
	metadata->nEntryPages = stats->nEntryPages;
	metadata->nDataPages = stats->nDataPages;
	metadata->nEntries = stats->nEntries;
	MarkBufferDirty(metabuffer);

	if (RelationNeedsWAL(index))
	{
		GinWalUpdateMeta data;

		memset(&data, 0, sizeof data);
		data.node = index->fileLocator;
		data.ntuples = 0;
		// This record type also carries fields about pending-list tuples and pages; zero tuples
		// and invalid block numbers say that only the metapage changes.
		data.newRightlink = data.prevTail = InvalidBlockNumber;
		// The whole metapage content is logged, so the copy must be taken after the counts above
		// are set and while the lock is held.
		memcpy(&data.metadata, metadata, sizeof(GinMetaPage));

		WalRecordPiece rdata = {reinterpret_cast<char *>(&data), sizeof data, InvalidBuffer, false, nullptr};

		PageSetLSN(metapage, XLogInsert(RM_GIN_ID, XLOG_GIN_UPDATE_META_PAGE, &rdata));
	}
	UnlockReleaseBuffer(metabuffer);
	END_CRIT_SECTION();
}
