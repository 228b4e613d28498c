/*
 * spgscan.cpp
 *	  SP-GiST scans: a depth-first walk over a stack of pending positions,
 *	  with inner_consistent naming the nodes to visit and leaf_consistent
 *	  deciding the matches; one row at a time (index-only scans included,
 *	  one chain gathered per walk) or all rows into a bitmap.
 */
#include "vortaq.h"

#include <cstring>

#include "access/spgist_private.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "utils/datum.h"
#include "utils/memutils.h"
#include "vqmaster/vqstat.h"

namespace
{

// spgWalk hands each match to one of two such callbacks, storeBitmap or storeGettuple. heapPtr
// lies in tempCxt, as leafValue may, and that context is reset after each stack entry, so a
// callback must copy what it keeps.
typedef void (*storeRes_func) (SpgScanState *so, ItemPointer heapPtr, Datum leafValue, bool isnull, bool recheck);

SpgScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<SpgScanState *>(scan->methodState);
}

SpgScanStackEntry *
stack_front(List *l)
{
	return static_cast<SpgScanStackEntry *>(lfirst(list_head(l)));
}

// An entry owns its reconstructed value. A root entry, or one whose parent gave no value, holds a
// null datum with nothing to free; for a by-value type the datum is no pointer, hence the attbyval
// test first.
void
freeScanStackEntry(SpgScanState *so, SpgScanStackEntry *entry)
{
	if (!so->state.attType.attbyval && DatumGetPointer(entry->reconstructed) != nullptr)
		pfree(DatumGetPointer(entry->reconstructed));
	pfree(entry);
}

// Drops what an earlier scan left behind and pushes the starting points. spgPrepareScanKeys must
// have run before, because its two search flags choose the roots; with both false the stack stays
// empty and the walk ends at once.
void
resetSpGistScanStack(SpgScanState *so)
{
	while (so->scanStack != NIL)
	{
		SpgScanStackEntry *entry = stack_front(so->scanStack);

		so->scanStack = list_delete_first(so->scanStack);
		freeScanStackEntry(so, entry);
	}

	auto push_root = [so](BlockNumber blkno) {
		// Zeroed memory gives a root entry level 0 and no reconstructed value.
		SpgScanStackEntry *start = static_cast<SpgScanStackEntry *>(palloc0(sizeof(SpgScanStackEntry)));

		ItemPointerSet(&start->ptr, blkno, FirstOffsetNumber);
		so->scanStack = lappend(so->scanStack, start);
	};

	if (so->searchNulls)
		push_root(SPGIST_NULL_BLKNO);
	if (so->searchNonNulls)
		push_root(SPGIST_ROOT_BLKNO);

	// A batch has index tuples only if want_itup was set when it was gathered, so the flag must
	// still hold that value here.
	if (so->want_itup)
		for (int i = 0; i < so->nPtrs; i++)
			pfree(so->indexTups[i]);
	so->iPtr = so->nPtrs = 0;
}

// Separates null tests from ordinary operators and decides which trees, nulls or non-nulls, need a
// visit. Only ordinary keys reach keyData, so the operator class never sees a null test. With x IS
// NULL AND x = 5 both local flags are set; they contradict each other, and the scan visits
// nothing.
void
spgPrepareScanKeys(IndexScanDescriptor scan)
{
	SpgScanState *so = scan_state(scan);
	bool		qual_ok = true;
	bool		haveIsNull = false;
	bool		haveNotNull = false;
	int			nkeys = 0;

	if (scan->keyCount <= 0)
	{
		so->searchNulls = true;
		so->searchNonNulls = true;
		so->numberOfKeys = 0;
		return;
	}

	for (int i = 0; i < scan->keyCount; i++)
	{
		ScanKey		skey = &scan->keys[i];

		if (skey->sk_flags & VQ_SK_SEARCH_NULL)
			haveIsNull = true;
		else if (skey->sk_flags & VQ_SK_SEARCH_NOT_NULL)
			haveNotNull = true;
		else
		{
			// Operators are taken to be strict: a null argument matches no row, so one such key
			// empties the whole scan.
			if (skey->sk_flags & SK_ISNULL)
			{
				qual_ok = false;
				break;
			}
			so->keyData[nkeys++] = *skey;
			haveNotNull = true;
		}
	}
	if (haveIsNull && haveNotNull)
		qual_ok = false;

	if (!qual_ok)
	{
		so->searchNulls = false;
		so->searchNonNulls = false;
		so->numberOfKeys = 0;
		return;
	}
	so->searchNulls = haveIsNull;
	so->searchNonNulls = haveNotNull;
	so->numberOfKeys = nkeys;
}

bool
spgLeafTest(Relation index, SpgScanState *so, SpgLeafTuple leafTuple, bool isnull, int level, Datum reconstructed,
			Datum *leafValue, bool *recheck)
{
	// The null tree is searched only if there is no ordinary key, so each null found there matches
	// without a test.
	if (isnull)
	{
		*leafValue = Datum(0);
		*recheck = false;
		return true;
	}

	SpgLeafConsistentInput in;
	SpgLeafConsistentResult out;

	in.keys = so->keyData;
	in.keyCount = so->numberOfKeys;
	in.reconstructed = reconstructed;
	in.level = level;
	in.wantValues = so->want_itup;
	in.leafValue = SpgStoredDatum(&so->state.attType, SGLTDATAPTR(leafTuple));
	out.value = Datum(0);
	out.recheck = false;

	// The operator class allocates in tempCxt, so a by-reference leaf value lasts only until
	// spgWalk resets that context.
	MemoryContext oldCtx = SwitchToMemoryContext(so->tempCxt);
	bool		result = DatumGetBool(FunctionCall2Coll(index_getprocinfo(index, 1, SPGIST_LEAF_CONSISTENT_PROC),
														index->indexCollations[0], PointerGetDatum(&in),
														PointerGetDatum(&out)));

	SwitchToMemoryContext(oldCtx);
	*leafValue = out.value;
	*recheck = out.recheck;
	return result;
}

SpgLeafTuple
copy_leaf(SpgScanState *so, SpgLeafTuple leafTuple)
{
	void	   *copy = MemoryContextAlloc(so->tempCxt, SGLT_SIZE(leafTuple));

	return static_cast<SpgLeafTuple>(memcpy(copy, leafTuple, SGLT_SIZE(leafTuple)));
}

void
unexpected_state(unsigned tupstate)
{
	elog(ERROR, "unexpected SPGiST tuple state: %d", static_cast<int>(tupstate));
}

/* Walks the tree; without scanWholeIndex it stops after the first stack entry that reported a match. */
void
spgWalk(Relation index, SpgScanState *so, bool scanWholeIndex, storeRes_func storeRes)
{
	Buffer		buffer = InvalidBuffer;
	bool		reportedSome = false;

	while (scanWholeIndex || !reportedSome)
	{
		if (so->scanStack == NIL)
			break;

		SpgScanStackEntry *stackEntry = stack_front(so->scanStack);

		so->scanStack = list_delete_first(so->scanStack);

	// Re-entered with the page still locked, after stackEntry->ptr was set to a tuple's new place.
	// If that is on the same page the lock is kept; otherwise the old page is released before the
	// next is read, so the walk holds one buffer at a time.
	redirect:
		InterruptCheck();

		BlockNumber blkno = ItemPointerGetBlockNumber(&stackEntry->ptr);
		OffsetNumber offset = ItemPointerGetOffsetNumber(&stackEntry->ptr);

		if (buffer == InvalidBuffer)
		{
			buffer = ReadBuffer(index, blkno);
			LockBuffer(buffer, BUFFER_LOCK_SHARE);
		}
		else if (blkno != BufferGetBlockNumber(buffer))
		{
			UnlockReleaseBuffer(buffer);
			buffer = ReadBuffer(index, blkno);
			LockBuffer(buffer, BUFFER_LOCK_SHARE);
		}

		Page		page = BufferGetPage(buffer);
		bool		isnull = SpGistPageStoresNulls(page);

		if (SpGistPageIsLeaf(page))
		{
			Datum		leafValue = Datum(0);
			bool		recheck = false;

			/* The chain (or the root's tuples) is copied as it stands now; the tests run unlocked. */
			SpgLeafTuple *leafs = static_cast<SpgLeafTuple *>(
				MemoryContextAlloc(so->tempCxt, sizeof(SpgLeafTuple) * (PageGetMaxOffsetNumber(page) + 1)));
			int			nLeafs = 0;

			// On a root page that is a leaf every offset is read. Any other leaf page can hold
			// several chains, and only the one starting at offset belongs to this entry.
			if (SpGistBlockIsRoot(blkno))
			{
				OffsetNumber max = PageGetMaxOffsetNumber(page);

				for (offset = FirstOffsetNumber; offset <= max; offset++)
				{
					SpgLeafTuple leafTuple = reinterpret_cast<SpgLeafTuple>(
						PageGetItem(page, PageGetItemId(page, offset)));

					if (SGLT_STATE(leafTuple) != SPGIST_LIVE)
						unexpected_state(SGLT_STATE(leafTuple));
					leafs[nLeafs++] = copy_leaf(so, leafTuple);
				}
			}
			else
			{
				while (offset != InvalidOffsetNumber)
				{
					SpgLeafTuple leafTuple = reinterpret_cast<SpgLeafTuple>(
						PageGetItem(page, PageGetItemId(page, offset)));
					unsigned	tupstate = SGLT_STATE(leafTuple);

					if (tupstate != SPGIST_LIVE)
					{
						if (tupstate == SPGIST_REDIRECT)
						{
							/* A moved chain: only ever found at the head. */
							stackEntry->ptr = reinterpret_cast<SpgDeadTuple>(leafTuple)->pointer;
							goto redirect;
						}
						if (tupstate == SPGIST_DEAD)
							break;	/* a chain with no live members */
						unexpected_state(tupstate);
					}
					// A sound chain has no more members than the page has offsets. With a maximum
					// offset of 3 the array has four slots, and a looping chain is stopped when
					// nLeafs is 4, before a fifth write.
					if (nLeafs > PageGetMaxOffsetNumber(page))
						elog(ERROR, "SPGiST leaf chain in page %u of index \"%s\" loops", blkno,
							 RelationGetRelationName(index));
					leafs[nLeafs++] = copy_leaf(so, leafTuple);
					offset = leafTuple->chainNext;
				}
			}
			UnlockReleaseBuffer(buffer);
			buffer = InvalidBuffer;

			for (int i = 0; i < nLeafs; i++)
			{
				if (spgLeafTest(index, so, leafs[i], isnull, stackEntry->level, stackEntry->reconstructed, &leafValue,
								&recheck))
				{
					storeRes(so, &leafs[i]->heapPtr, leafValue, isnull, recheck);
					reportedSome = true;
				}
			}
		}
		else
		{
			SpgInnerTuple innerTuple = reinterpret_cast<SpgInnerTuple>(PageGetItem(page, PageGetItemId(page, offset)));

			if (SGIT_STATE(innerTuple) != SPGIST_LIVE)
			{
				if (SGIT_STATE(innerTuple) == SPGIST_REDIRECT)
				{
					stackEntry->ptr = reinterpret_cast<SpgDeadTuple>(innerTuple)->pointer;
					goto redirect;
				}
				unexpected_state(SGIT_STATE(innerTuple));
			}

			SpgInnerConsistentInput in;
			SpgInnerConsistentResult out;
			int			nNodes = SGIT_NNODES(innerTuple);
			MemoryContext oldCtx = SwitchToMemoryContext(so->tempCxt);

			/* A copy, tested unlocked: the operator class may look up catalog entries. */
			innerTuple = static_cast<SpgInnerTuple>(memcpy(palloc(innerTuple->size), innerTuple, innerTuple->size));
			UnlockReleaseBuffer(buffer);
			buffer = InvalidBuffer;

			memset(&in, 0, sizeof in);
			in.keys = so->keyData;
			in.keyCount = so->numberOfKeys;
			in.reconstructed = stackEntry->reconstructed;
			in.level = stackEntry->level;
			in.wantValues = so->want_itup;
			in.allTheSame = SGIT_ALLTHESAME(innerTuple);
			in.hasPrefix = SGIT_PREFIXSIZE(innerTuple) > 0;
			// A by-reference prefix points into the tuple copy, not the page, and so remains valid
			// although the buffer has been released.
			in.prefix = in.hasPrefix ? SpgStoredDatum(&so->state.attPrefixType, SGITDATAPTR(innerTuple)) : Datum(0);
			in.nodeCount = nNodes;
			in.labels = spgExtractNodeLabels(&so->state, innerTuple);

			ItemPointerData *nodePtrs = static_cast<ItemPointerData *>(palloc(sizeof(ItemPointerData) * nNodes));
			SpgNodeTuple node = SGITNODEPTR(innerTuple);

			for (int i = 0; i < nNodes; i++, node = SGIT_NEXT_NODE(node))
				nodePtrs[i] = node->t_tid;

			memset(&out, 0, sizeof out);
			// The null tree holds no values for the operator class to judge, so all its nodes are
			// followed.
			if (!isnull)
				FunctionCall2Coll(index_getprocinfo(index, 1, SPGIST_INNER_CONSISTENT_PROC), index->indexCollations[0],
								  PointerGetDatum(&in), PointerGetDatum(&out));
			else
			{
				out.nodeCount = nNodes;
				out.nodes = static_cast<int *>(palloc(sizeof(int) * nNodes));
				for (int i = 0; i < nNodes; i++)
					out.nodes[i] = i;
			}
			// Back to the caller's context before children are built: stack entries and their
			// datumCopy values must outlast the reset at the end of this round.
			SwitchToMemoryContext(oldCtx);

			// The nodes of such a tuple are interchangeable, so a choice of some but not all of
			// them has no meaning and could lose rows.
			if (in.allTheSame && out.nodeCount != 0 && out.nodeCount != nNodes)
				elog(ERROR, "inconsistent inner_consistent results for allTheSame inner tuple");

			for (int i = 0; i < out.nodeCount; i++)
			{
				int			nodeN = out.nodes[i];

				if (nodeN < 0 || nodeN >= nNodes)
					elog(ERROR, "inner_consistent named node %d of an SPGiST inner tuple of %d nodes", nodeN, nNodes);
				if (ItemPointerGetOffsetNumber(&nodePtrs[nodeN]) == InvalidOffsetNumber)
					continue;

				SpgScanStackEntry *newEntry = static_cast<SpgScanStackEntry *>(palloc(sizeof(SpgScanStackEntry)));

				newEntry->ptr = nodePtrs[nodeN];
				newEntry->level = stackEntry->level + (out.levelIncrements != nullptr ? out.levelIncrements[i] : 0);
				if (out.reconstructedValues != nullptr)
					newEntry->reconstructed = datumCopy(out.reconstructedValues[i], so->state.attType.attbyval,
														so->state.attType.attlen);
				else
					newEntry->reconstructed = Datum(0);
				// Pushing at the front makes the walk depth-first, with the last node named
				// visited first: of nodes 0, 1 and 2, node 2 comes next.
				so->scanStack = lcons(newEntry, so->scanStack);
			}
		}

		// The parent goes only now, since the operator class worked from its reconstructed value
		// and a leaf result may be that very datum.
		freeScanStackEntry(so, stackEntry);
		MemoryContextReset(so->tempCxt);
	}

	if (buffer != InvalidBuffer)
		UnlockReleaseBuffer(buffer);
}

void
storeBitmap(SpgScanState *so, ItemPointer heapPtr, Datum leafValue, bool isnull, bool recheck)
{
	(void) leafValue;
	(void) isnull;
	tbm_add_tuples(so->tbm, heapPtr, 1, recheck);
	so->ntids++;
}

// Collects the batch that spggettuple serves. spgWalk stops after the first entry with matches, so
// one leaf page bounds the batch. The index tuple is formed in the caller's context, as tempCxt is
// reset before the row is handed out.
void
storeGettuple(SpgScanState *so, ItemPointer heapPtr, Datum leafValue, bool isnull, bool recheck)
{
	if (so->nPtrs >= SPGIST_MAX_PAGE_TUPLES)
		elog(ERROR, "more than %d SP-GiST matches on one page", SPGIST_MAX_PAGE_TUPLES);
	so->heapPtrs[so->nPtrs] = *heapPtr;
	so->recheck[so->nPtrs] = recheck;
	if (so->want_itup)
		so->indexTups[so->nPtrs] = index_form_tuple(so->indexTupDesc, &leafValue, &isnull);
	so->nPtrs++;
}

}							/* namespace */

// Prepares the working state but no starting point: the stack is NIL until spgrescan fills it.
// keyData has room for all keysz keys, the most that spgPrepareScanKeys copies.
Datum
spgbeginscan(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	int			keysz = VQ_GETARG_INT32(1);
	IndexScanDescriptor scan = RelationGetIndexScan(rel, keysz, 0);
	SpgScanState *so = static_cast<SpgScanState *>(palloc0(sizeof(SpgScanState)));

	so->keyData = keysz > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * keysz)) : nullptr;
	initSpGistState(&so->state, scan->indexRelation);
	so->tempCxt = spgCreateTempContext("SP-GiST search temporary context");
	so->indexTupDesc = scan->indexTupleDesc = rel->tupleDesc;
	/* Looked up now, so that no catalog access happens later. */
	(void) index_getprocinfo(rel, 1, SPGIST_INNER_CONSISTENT_PROC);
	(void) index_getprocinfo(rel, 1, SPGIST_LEAF_CONSISTENT_PROC);
	scan->methodState = so;
	VQ_RETURN_POINTER(scan);
}

Datum
spgrescan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanKey		scankey = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));
	SpgScanState *so = scan_state(scan);

	// Without new keys the scan restarts with the old ones. memmove also copes with a caller that
	// passes scan->keys itself.
	if (scankey != nullptr && scan->keyCount > 0)
		memmove(scan->keys, scankey, scan->keyCount * sizeof(ScanKeyData));
	spgPrepareScanKeys(scan);
	resetSpGistScanStack(so);
	VQ_RETURN_VOID();
}

Datum
spgendscan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	SpgScanState *so = scan_state(scan);

	MemoryContextDelete(so->tempCxt);
	VQ_RETURN_VOID();
}

Datum
spgmarkpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "SPGiST does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
spgrestrpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "SPGiST does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
spggetbitmap(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	TIDBitmap  *tbm = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
	SpgScanState *so = scan_state(scan);

	if (scan->indexRelation->statsInfo != nullptr)
		vqstat_count_heap_scan(scan->indexRelation->statsInfo);
	// No values are needed for a bitmap, so the operator class is not asked for them and no index
	// tuples are formed.
	so->want_itup = false;
	so->tbm = tbm;
	so->ntids = 0;
	spgWalk(scan->indexRelation, so, true, storeBitmap);
	VQ_RETURN_INT64(so->ntids);
}

// Serves rows from the current batch and has spgWalk gather the next one when it is used up. The
// stack keeps the position between calls, and no page stays locked meanwhile.
Datum
spggettuple(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanOrder	dir = static_cast<ScanOrder>(VQ_GETARG_INT32(1));
	SpgScanState *so = scan_state(scan);

	if (dir != ForwardScanDirection)
		elog(ERROR, "SP-GiST only supports forward scan direction");

	so->want_itup = scan->wantIndexTuple;
	for (;;)
	{
		if (so->iPtr < so->nPtrs)
		{
			scan->heapTuple.t_self = so->heapPtrs[so->iPtr];
			scan->recheck = so->recheck[so->iPtr];
			// The tuple still belongs to the batch: it is freed when the next batch is gathered or
			// by a rescan, so the caller must be done with it by then.
			scan->indexTuple = so->want_itup ? so->indexTups[so->iPtr] : nullptr;
			so->iPtr++;
			VQ_RETURN_BOOL(true);
		}

		if (so->want_itup)
			for (int i = 0; i < so->nPtrs; i++)
				pfree(so->indexTups[i]);
		so->iPtr = so->nPtrs = 0;

		spgWalk(scan->indexRelation, so, false, storeGettuple);
		// A walk without matches means that the stack ran empty, so the scan is over and further
		// calls return false too.
		if (so->nPtrs == 0)
			break;
	}
	VQ_RETURN_BOOL(false);
}
