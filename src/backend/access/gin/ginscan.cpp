/*
 * ginscan.cpp
 *	  GIN scan keys: turning scan keys into query keys and shared entry
 *	  searches through the operator class's extractQuery, and the scan
 *	  entry points begin, rescan, end, mark and restore.
 */
#include "vortaq.h"

#include <cstring>

#include "access/gin_private.h"
#include "miscadmin.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "vqmaster/vqstat.h"

namespace
{

// Returns the entry search for a query key, reusing an equal one if the scan already has it, so
// that several scan keys can share one search. The entries array owns the entry; a key's scanEntry
// array merely refers to it.
GinQueryEntry
ginFillScanEntry(GinScanState *so, OffsetNumber attnum, StrategyNumber strategy, int32 searchMode, Datum queryKey,
				 GinNullCategory queryCategory, bool isPartialMatch, void *extra_data)
{
	GinState   *ginstate = &so->ginstate;

	// Entries with extra_data are never shared, since its meaning is known only to the operator
	// class and two pointers cannot be compared for equivalence.
	if (extra_data == nullptr)
	{
		for (uint32 i = 0; i < so->totalentries; i++)
		{
			GinQueryEntry prevEntry = so->entries[i];

			// The cheap fields are tested first. The column must match before ginCompareEntries is
			// called, because that function compares with the support function of a single column.
			if (prevEntry->extra_data == nullptr && prevEntry->isPartialMatch == isPartialMatch &&
				prevEntry->strategy == strategy && prevEntry->searchMode == searchMode &&
				prevEntry->attnum == attnum &&
				ginCompareEntries(ginstate, attnum, prevEntry->queryKey, prevEntry->queryCategory, queryKey,
								  queryCategory) == 0)
				return prevEntry;
		}
	}

	// Zeroed memory leaves list, matchBitmap and matchIterator null, which ginFreeScanKeys relies
	// on to tell what there is to release.
	GinQueryEntry scanEntry = static_cast<GinQueryEntry>(palloc0(sizeof(GinQueryEntryData)));

	scanEntry->queryKey = queryKey;
	scanEntry->queryCategory = queryCategory;
	scanEntry->isPartialMatch = isPartialMatch;
	scanEntry->extra_data = extra_data;
	scanEntry->strategy = strategy;
	scanEntry->searchMode = searchMode;
	scanEntry->attnum = attnum;
	scanEntry->buffer = InvalidBuffer;
	ItemPointerSetMin(&scanEntry->curItem);

	if (so->totalentries >= so->allocentries)
	{
		// The array holds pointers, so moving it on growth leaves the scanEntry references of
		// earlier keys valid.
		so->allocentries *= 2;
		so->entries = static_cast<GinQueryEntry *>(repalloc(so->entries, so->allocentries * sizeof(GinQueryEntry)));
	}
	so->entries[so->totalentries++] = scanEntry;
	return scanEntry;
}

// Fills the next slot of so->keys and finds or creates an entry for each query value. The slot is
// taken without a bounds check: ginNewScanKey allocates one per scan key, and at least one for the
// whole-index case.
void
ginFillScanKey(GinScanState *so, OffsetNumber attnum, StrategyNumber strategy, int32 searchMode, Datum query,
			   uint32 nQueryValues, Datum *queryValues, GinNullCategory *queryCategories, bool *partial_matches,
			   void **extra_data)
{
	GinQueryKey key = &(so->keys[so->nkeys++]);
	GinState   *ginstate = &so->ginstate;
	uint32		nUserQueryValues = nQueryValues;

	// A search mode other than the default adds one hidden entry after the user's. Two query
	// values in such a mode give nentries 3 and nuserentries 2, and index 2 is the hidden one.
	if (searchMode != GIN_SEARCH_MODE_DEFAULT)
		nQueryValues++;
	key->nentries = nQueryValues;
	key->nuserentries = nUserQueryValues;
	key->scanEntry = static_cast<GinQueryEntry *>(palloc(sizeof(GinQueryEntry) * nQueryValues));
	key->entryRes = static_cast<bool *>(palloc0(sizeof(bool) * nQueryValues));
	key->query = query;
	key->queryValues = queryValues;
	key->queryCategories = queryCategories;
	key->extra_data = extra_data;
	key->strategy = strategy;
	key->searchMode = searchMode;
	key->attnum = attnum;
	ItemPointerSetMin(&key->curItem);
	key->curItemMatches = false;
	key->recheckCurItem = false;
	key->isFinished = false;

	for (uint32 i = 0; i < nQueryValues; i++)
	{
		Datum		queryKey;
		GinNullCategory queryCategory;
		bool		isPartialMatch;
		void	   *this_extra;

		if (i < nUserQueryValues)
		{
			queryKey = queryValues[i];
			queryCategory = queryCategories[i];
			// The operator class may ask for partial matching, but it is honoured only if the
			// column has a partial comparison function.
			isPartialMatch = ginstate->canPartialMatch[attnum - 1] && partial_matches != nullptr
				? partial_matches[i] : false;
			this_extra = extra_data != nullptr ? extra_data[i] : nullptr;
		}
		else
		{
			// The hidden entry has no key value, so its category alone says what to look for: the
			// placeholder of empty items, or the category used for scans of the whole index.
			queryKey = 0;
			switch (searchMode)
			{
				case GIN_SEARCH_MODE_INCLUDE_EMPTY:
					queryCategory = GIN_CAT_EMPTY_ITEM;
					break;
				case GIN_SEARCH_MODE_ALL:
				case GIN_SEARCH_MODE_EVERYTHING:
					queryCategory = GIN_CAT_EMPTY_QUERY;
					break;
				default:
					elog(ERROR, "unexpected searchMode: %d", searchMode);
					queryCategory = 0;
					break;
			}
			isPartialMatch = false;
			this_extra = nullptr;
			/* Hidden entries of keys on one column and mode coincide. */
			strategy = 0;
		}
		key->scanEntry[i] = ginFillScanEntry(so, attnum, strategy, searchMode, queryKey, queryCategory,
											 isPartialMatch, this_extra);
	}
}

}							/* namespace */

// Releases all keys and entries and leaves so->keys null, so that a second call, such as
// ginendscan after ginrescan, returns at once.
void
ginFreeScanKeys(GinScanState *so)
{
	if (so->keys == nullptr)
		return;

	for (uint32 i = 0; i < so->nkeys; i++)
	{
		GinQueryKey key = so->keys + i;

		// Only the arrays of the key are freed here. An entry can be referenced by several keys,
		// so entries are freed once, through so->entries below.
		pfree(key->scanEntry);
		pfree(key->entryRes);
	}
	pfree(so->keys);
	so->keys = nullptr;
	so->nkeys = 0;

	for (uint32 i = 0; i < so->totalentries; i++)
	{
		GinQueryEntry entry = so->entries[i];

		// The entry may still hold a pin on an index page, which must be given back before the
		// entry is forgotten.
		if (entry->buffer != InvalidBuffer)
			ReleaseBuffer(entry->buffer);
		if (entry->list != nullptr)
			pfree(entry->list);
		// The iterator walks the bitmap, so it has to end before the bitmap is freed.
		if (entry->matchIterator != nullptr)
			tbm_end_iterate(entry->matchIterator);
		if (entry->matchBitmap != nullptr)
			tbm_free(entry->matchBitmap);
		pfree(entry);
	}
	pfree(so->entries);
	so->entries = nullptr;
	so->totalentries = 0;
}

// Turns the scan's keys into GIN query keys by calling extractQuery for each. The outcome is one
// of three: a set of keys, a single whole-index key when the scan has none, or isVoidRes when some
// key can match nothing. It overwrites so->keys and so->entries, so earlier ones must have been
// released by ginFreeScanKeys.
void
ginNewScanKey(IndexScanDescriptor scan)
{
	ScanKey		scankey = scan->keys;
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);
	bool		hasNullQuery = false;

	so->keys = static_cast<GinQueryKey>(palloc(Max(scan->keyCount, 1) * sizeof(GinQueryKeyData)));
	so->nkeys = 0;
	so->totalentries = 0;
	so->allocentries = 32;
	so->entries = static_cast<GinQueryEntry *>(palloc(so->allocentries * sizeof(GinQueryEntry)));
	so->isVoidRes = false;

	for (int i = 0; i < scan->keyCount; i++)
	{
		ScanKey		skey = &scankey[i];
		Datum	   *queryValues;
		int32		nQueryValues = 0;
		bool	   *partial_matches = nullptr;
		void	  **extra_data = nullptr;
		bool	   *nullFlags = nullptr;
		int32		searchMode = GIN_SEARCH_MODE_DEFAULT;

		if (skey->sk_flags & SK_ISNULL)
		{
			/* Indexable operators are strict. */
			so->isVoidRes = true;
			// The keys are combined with AND, so one that cannot match empties the whole result
			// and the rest need no look. Keys filled before this point stay and are released as
			// usual.
			break;
		}

		queryValues = reinterpret_cast<Datum *>(DatumGetPointer(FunctionCall7Coll(
			&so->ginstate.extractQueryFn[skey->sk_attno - 1], so->ginstate.supportCollation[skey->sk_attno - 1],
			skey->sk_argument, PointerGetDatum(&nQueryValues), Int16GetDatum(static_cast<int16>(skey->sk_strategy)),
			PointerGetDatum(&partial_matches), PointerGetDatum(&extra_data), PointerGetDatum(&nullFlags),
			PointerGetDatum(&searchMode))));

		// A mode outside the known range is treated as a full search rather than an error.
		if (searchMode < GIN_SEARCH_MODE_DEFAULT || searchMode > GIN_SEARCH_MODE_ALL)
			searchMode = GIN_SEARCH_MODE_ALL;
		if (searchMode != GIN_SEARCH_MODE_DEFAULT)
			hasNullQuery = true;

		if (queryValues == nullptr || nQueryValues <= 0)
		{
			if (searchMode == GIN_SEARCH_MODE_DEFAULT)
			{
				// No query values in default mode means that nothing can match. In the other modes
				// an empty list is valid, and the search rests on the hidden entry alone.
				so->isVoidRes = true;
				break;
			}
			nQueryValues = 0;
		}

		GinNullCategory *categories;

		// Without flags every value counts as not null, which the zeroed array expresses.
		if (nullFlags == nullptr)
			categories = static_cast<GinNullCategory *>(palloc0(Max(nQueryValues, 1) * sizeof(GinNullCategory)));
		else
		{
			for (int32 j = 0; j < nQueryValues; j++)
			{
				if (nullFlags[j])
				{
					// The flag array is reused below as the category array, so any nonzero byte is
					// turned into exactly true.
					nullFlags[j] = true;
					hasNullQuery = true;
				}
			}
			categories = reinterpret_cast<GinNullCategory *>(nullFlags);
		}

		ginFillScanKey(so, static_cast<OffsetNumber>(skey->sk_attno), skey->sk_strategy, searchMode,
					   skey->sk_argument, static_cast<uint32>(nQueryValues), queryValues, categories,
					   partial_matches, extra_data);
	}

	// A scan without conditions has to return every row, so one key is made that has no user
	// values, only the hidden entry.
	if (so->nkeys == 0 && !so->isVoidRes)
	{
		hasNullQuery = true;
		ginFillScanKey(so, FirstOffsetNumber, 0, GIN_SEARCH_MODE_EVERYTHING, 0, 0, nullptr, nullptr, nullptr,
					   nullptr);
	}

	// Null and whole-index searches depend on placeholder entries for null and empty items. An
	// index with version 0 on its metapage cannot answer them, so an error is raised instead of
	// returning incomplete results.
	if (hasNullQuery && !so->isVoidRes)
	{
		GinStats	ginStats;

		ginGetStats(scan->indexRelation, &ginStats);
		if (ginStats.ginVersion < 1)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("old GIN indexes do not support whole-index scans nor searches for nulls"),
					 errhint("To fix this, do REINDEX INDEX \"%s\".", RelationGetRelationName(scan->indexRelation))));
	}

	if (scan->indexRelation->statsInfo != nullptr)
		vqstat_count_heap_scan(scan->indexRelation->statsInfo);
}

// Sets up the scan with no query keys; they are not built here but by ginNewScanKey. The zeroed
// state has keys null, so a first ginrescan finds nothing to free.
Datum
ginbeginscan(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	int			nkeys = VQ_GETARG_INT32(1);
	int			norderbys = VQ_GETARG_INT32(2);
	IndexScanDescriptor scan = RelationGetIndexScan(rel, nkeys, norderbys);
	GinScanState *so = static_cast<GinScanState *>(palloc0(sizeof(GinScanState)));

	so->keys = nullptr;
	so->nkeys = 0;
	so->tempCtx = AllocSetContextCreate(CurrentMemoryContext, "Gin scan temporary context", 0, 8192, 8 * 1024 * 1024);
	initGinState(&so->ginstate, scan->indexRelation);
	scan->methodState = so;
	VQ_RETURN_POINTER(scan);
}

// Discards the query keys derived from the old conditions and stores the new ones. A null scankey
// keeps the present conditions.
Datum
ginrescan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanKey		scankey = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);

	ginFreeScanKeys(so);
	// memmove rather than memcpy, since the caller may pass the scan's own key array.
	if (scankey != nullptr && scan->keyCount > 0)
		memmove(scan->keys, scankey, scan->keyCount * sizeof(ScanKeyData));
	VQ_RETURN_VOID();
}

Datum
ginendscan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	GinScanState *so = static_cast<GinScanState *>(scan->methodState);

	ginFreeScanKeys(so);
	// tempCtx does not hang off the state structure, so it must be deleted while so can still be
	// read.
	MemoryContextDelete(so->tempCtx);
	pfree(so);
	scan->methodState = nullptr;
	VQ_RETURN_VOID();
}

Datum
ginmarkpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "GIN does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
ginrestrpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "GIN does not support mark/restore");
	VQ_RETURN_VOID();
}
