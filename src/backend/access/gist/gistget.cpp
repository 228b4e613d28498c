/*
 * gistget.cpp
 *	  GiST scans: begin, rescan and end, the key test, and the three ways
 *	  of fetching (one tuple at a time, into a bitmap, and in increasing
 *	  order of distance), all run off one queue of pages and rows ordered
 *	  by distance vectors.
 *
 * A NaN distance sorts above every number (and equal to another NaN), so
 * that rows with NaN coordinates come last instead of breaking the order.
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>

#include "access/genam.h"
#include "access/gist_private.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "utils/float.h"
#include "utils/memutils.h"
#include "vqmaster/vqstat.h"

namespace
{

inline GistScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<GistScanState *>(scan->methodState);
}

/* -1, 0 or 1; NaN is above every number and equal to itself. */
int
compare_distance(double a, double b)
{
	bool		anan = std::isnan(a);
	bool		bnan = std::isnan(b);

	// Plain comparisons with NaN are all false, so without this test the last line would return -1
	// whichever way round the arguments came, and the tree would lose its order. With it, (NaN, 5)
	// gives 1, (5, NaN) gives -1 and (NaN, NaN) gives 0.
	if (anan || bnan)
		return anan == bnan ? 0 : (anan ? 1 : -1);
	if (a == b)
		return 0;
	return a > b ? 1 : -1;
}

// Compares the vectors from the first order key on, so (1, 9) sorts before (2, 0). Without order
// keys the loop does not run and all nodes are equal, which folds the whole queue into one node
// whose list GISTSearchTreeItemCombiner keeps in order.
int
GISTSearchTreeItemComparator(const RedBlackNode *a, const RedBlackNode *b, void *arg)
{
	const GistQueueNode *sa = reinterpret_cast<const GistQueueNode *>(a);
	const GistQueueNode *sb = reinterpret_cast<const GistQueueNode *>(b);
	IndexScanDescriptor scan = static_cast<IndexScanDescriptor>(arg);

	for (int i = 0; i < scan->orderKeyCount; i++)
	{
		int			c = compare_distance(sa->distances[i], sb->distances[i]);

		if (c != 0)
			return c;
	}
	return 0;
}

// Merges an item into the node that already has the same distances. The list keeps heap items in
// front and index pages behind them, with lastHeap marking the border, so rows that are ready come
// out before more pages are read. Adding page P2 to the list H1, P1 gives H1, P2, P1: the newest
// page is visited first, which makes the walk depth-first among equal distances.
void
GISTSearchTreeItemCombiner(RedBlackNode *existing, const RedBlackNode *newrb, void *arg)
{
	(void) arg;
	GistQueueNode *scurrent = reinterpret_cast<GistQueueNode *>(existing);
	const GistQueueNode *snew = reinterpret_cast<const GistQueueNode *>(newrb);
	GistQueueItem *newitem = snew->head;

	if (GISTSearchItemIsHeap(newitem))
	{
		newitem->next = scurrent->head;
		scurrent->head = newitem;
		if (scurrent->lastHeap == nullptr)
			scurrent->lastHeap = newitem;
	}
	else if (scurrent->lastHeap == nullptr)
	{
		newitem->next = scurrent->head;
		scurrent->head = newitem;
	}
	else
	{
		newitem->next = scurrent->lastHeap->next;
		scurrent->lastHeap->next = newitem;
	}
}

// Allocates in the current memory context, so a caller that inserts into the queue must have
// switched to queueCxt first. The size varies because the distances are stored inside the node.
RedBlackNode *
GISTSearchTreeItemAllocator(void *arg)
{
	IndexScanDescriptor scan = static_cast<IndexScanDescriptor>(arg);

	return static_cast<RedBlackNode *>(palloc(GistQueueNodeSize(scan->orderKeyCount)));
}

void
GISTSearchTreeItemDeleter(RedBlackNode *rb, void *arg)
{
	(void) arg;
	pfree(rb);
}

// Decides whether one index tuple can satisfy the scan keys, which must all pass, and leaves its
// distances in so->distances as a second result. The next matching tuple overwrites them, so the
// caller has to use them at once.
bool
gistindex_keytest(IndexScanDescriptor scan, IndexTuple tuple, Page page, OffsetNumber offset, bool *recheck_p)
{
	GistScanState *so = scan_state(scan);
	GISTstate  *giststate = so->giststate;
	Relation	r = scan->indexRelation;

	*recheck_p = false;

	// An invalid tuple on an inner page is not tested at all. It counts as a match at minus
	// infinity, so its subtree is visited ahead of the rest and no row below it is lost.
	if (GistTupleIsInvalid(tuple))
	{
		if (GistPageIsLeaf(page))
			elog(ERROR, "invalid GiST tuple found on leaf page");
		for (int i = 0; i < scan->orderKeyCount; i++)
			so->distances[i] = -get_float8_infinity();
		return true;
	}

	ScanKey		key = scan->keys;

	for (int keySize = scan->keyCount; keySize > 0; key++, keySize--)
	{
		bool		isNull;
		Datum		datum = index_getattr(tuple, key->sk_attno, giststate->tupdesc, &isNull);

		if (key->sk_flags & SK_ISNULL)
		{
			/* Inner keys of a column with nulls are the unions of the non-null ones. */
			if (key->sk_flags & VQ_SK_SEARCH_NULL)
			{
				if (GistPageIsLeaf(page) && !isNull)
					return false;
			}
			else if (isNull)
				return false;
		}
		else if (isNull)
			return false;
		else
		{
			GistKeyEntry de;
			// Starts as true so that a support function which never sets it gets the cautious
			// answer. One key that asks for a recheck is enough to mark the tuple.
			bool		recheck = true;

			gistdentryinit(giststate, key->sk_attno - 1, &de, datum, r, page, offset, false, isNull);
			Datum		test = FunctionCall5Coll(&key->sk_func, key->sk_collation, PointerGetDatum(&de),
												 key->sk_argument, Int32GetDatum(key->sk_strategy),
												 ObjectIdGetDatum(key->sk_subtype), PointerGetDatum(&recheck));

			if (!DatumGetBool(test))
				return false;
			*recheck_p |= recheck;
		}
	}

	key = scan->orderKeys;
	for (int i = 0; i < scan->orderKeyCount; i++, key++)
	{
		bool		isNull;
		Datum		datum = index_getattr(tuple, key->sk_attno, giststate->tupdesc, &isNull);

		// A null gets plus infinity, so the row comes after those with finite distances; only a
		// NaN sorts later still.
		if ((key->sk_flags & SK_ISNULL) || isNull)
			so->distances[i] = get_float8_infinity();
		else
		{
			GistKeyEntry de;

			gistdentryinit(giststate, key->sk_attno - 1, &de, datum, r, page, offset, false, isNull);
			Datum		dist = FunctionCall4Coll(&key->sk_func, key->sk_collation, PointerGetDatum(&de),
												 key->sk_argument, Int32GetDatum(key->sk_strategy),
												 ObjectIdGetDatum(key->sk_subtype));

			so->distances[i] = DatumGetFloat8(dist);
		}
	}
	return true;
}

// Inserts one item by way of tmpTreeItem, a scratch node that is refilled on every call, so
// nothing may keep a pointer to it. The distances are read only if there are order keys and may be
// null otherwise.
void
queue_item(IndexScanDescriptor scan, GistQueueItem *item, const double *distances)
{
	GistScanState *so = scan_state(scan);
	bool		isNew;

	item->next = nullptr;
	so->tmpTreeItem->head = item;
	so->tmpTreeItem->lastHeap = GISTSearchItemIsHeap(item) ? item : nullptr;
	if (scan->orderKeyCount > 0)
		memcpy(so->tmpTreeItem->distances, distances, sizeof(double) * scan->orderKeyCount);
	(void) rb_insert(so->queue, &so->tmpTreeItem->rbnode, &isNew);
}

// Reads one index page and sends each matching tuple one of three ways. Leaf rows go into the
// bitmap if there is one, into pageData if there are no order keys, and otherwise into the queue
// to be sorted; child pages are always queued. myDistances is the vector under which this page
// itself was queued.
void
gistScanPage(IndexScanDescriptor scan, GistQueueItem *pageItem, const double *myDistances, TIDBitmap *tbm,
			 int64 *ntids)
{
	GistScanState *so = scan_state(scan);
	GISTstate  *giststate = so->giststate;
	Relation	r = scan->indexRelation;

	Buffer		buffer = ReadBuffer(r, pageItem->blkno);

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	gistcheckpage(r, buffer);

	Page		page = BufferGetPage(buffer);
	GistPageSpecial *opaque = GistPageGetOpaque(page);

	/* Split after its parent was read: the right sibling holds some of what we look for. */
	if (pageItem->data.parentlsn != 0 &&
		(GistFollowRight(page) || pageItem->data.parentlsn < GistPageGetNSN(page)) &&
		opaque->rightlink != InvalidBlockNumber)
	{
		// The sibling takes this page's distances, since its own key has not been read and the
		// parent's key was made for both halves. It also keeps the old parentlsn, so that a
		// further split is noticed in the same way when the sibling is visited.
		MemoryContext oldcxt = SwitchToMemoryContext(so->queueCxt);
		GistQueueItem *item = static_cast<GistQueueItem *>(palloc(sizeof(GistQueueItem)));

		item->blkno = opaque->rightlink;
		item->data.parentlsn = pageItem->data.parentlsn;
		queue_item(scan, item, myDistances);
		SwitchToMemoryContext(oldcxt);
	}

	so->nPageData = so->curPageData = 0;

	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		IndexTuple	it = reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, i)));
		bool		recheck;
		// Whatever the support functions allocate lands in tempCxt and is dropped after each
		// tuple, so memory does not grow with the number of tuples. so->distances was allocated in
		// the scan context and survives the reset.
		MemoryContext oldcxt = SwitchToMemoryContext(so->giststate->tempCxt);
		bool		match = gistindex_keytest(scan, it, page, i, &recheck);

		SwitchToMemoryContext(oldcxt);
		MemoryContextReset(so->giststate->tempCxt);

		if (!match)
			continue;

		if (tbm != nullptr && GistPageIsLeaf(page))
		{
			tbm_add_tuples(tbm, &it->t_tid, 1, recheck);
			(*ntids)++;
		}
		else if (scan->orderKeyCount == 0 && GistPageIsLeaf(page))
		{
			// The TID is copied because the tuple lies in the shared page, which is released at
			// the end of this method.
			so->pageData[so->nPageData].heapPtr = it->t_tid;
			so->pageData[so->nPageData].recheck = recheck;
			so->nPageData++;
		}
		else
		{
			MemoryContext oldcxt2 = SwitchToMemoryContext(so->queueCxt);
			GistQueueItem *item = static_cast<GistQueueItem *>(palloc(sizeof(GistQueueItem)));

			if (GistPageIsLeaf(page))
			{
				item->blkno = InvalidBlockNumber;
				item->data.heap.heapPtr = it->t_tid;
				item->data.heap.recheck = recheck;
			}
			else
			{
				item->blkno = ItemPointerGetBlockNumber(&it->t_tid);
				// Records the parent's LSN as of this read. If the child carries a later NSN when
				// it is visited, say 120 against 100 here, it was split after its downlink was
				// read and its right link must be followed. The atomic read is needed because only
				// a share lock is held.
				item->data.parentlsn = BufferGetLSNAtomic(buffer);
			}
			queue_item(scan, item, so->distances);
			SwitchToMemoryContext(oldcxt2);
		}
	}
	(void) giststate;
	UnlockReleaseBuffer(buffer);
}

// Takes the next item from the node with the smallest distances, or returns nullptr when the queue
// is empty. The node stays in the tree until its list is used up, so that equally distant items
// found meanwhile can still join it. The caller must free the item.
GistQueueItem *
getNextGISTSearchItem(GistScanState *so)
{
	for (;;)
	{
		if (so->curTreeItem == nullptr)
		{
			so->curTreeItem = reinterpret_cast<GistQueueNode *>(rb_leftmost(so->queue));
			if (so->curTreeItem == nullptr)
				return nullptr;
		}
		if (so->curTreeItem->head != nullptr)
		{
			GistQueueItem *item = so->curTreeItem->head;

			so->curTreeItem->head = item->next;
			// If lastHeap kept pointing at an item that has left the list, the combiner would link
			// new pages behind freed memory.
			if (item == so->curTreeItem->lastHeap)
				so->curTreeItem->lastHeap = nullptr;
			return item;
		}
		rb_delete(so->queue, &so->curTreeItem->rbnode);
		so->curTreeItem = nullptr;
	}
}

/* Distances of the node the last item came from. */
const double *
current_distances(GistScanState *so)
{
	return so->curTreeItem->distances;
}

// Opens pages until the front of the queue is a heap row. That row is the nearest one left as long
// as the distance of an inner key is a lower bound for everything below it: with a row at 3 and a
// page at 5 in the queue, the row is returned and the page stays unread.
bool
getNextNearest(IndexScanDescriptor scan)
{
	GistScanState *so = scan_state(scan);

	for (;;)
	{
		GistQueueItem *item = getNextGISTSearchItem(so);

		if (item == nullptr)
			return false;
		if (GISTSearchItemIsHeap(item))
		{
			scan->heapTuple.t_self = item->data.heap.heapPtr;
			scan->recheck = item->data.heap.recheck;
			pfree(item);
			return true;
		}
		InterruptCheck();

		/* Copy the distances: scanning the page may change the node. */
		double	   *d = static_cast<double *>(palloc(sizeof(double) * (scan->orderKeyCount + 1)));

		memcpy(d, current_distances(so), sizeof(double) * scan->orderKeyCount);
		gistScanPage(scan, item, d, nullptr, nullptr);
		pfree(d);
		pfree(item);
	}
}

void
reset_fetch(GistScanState *so)
{
	so->curTreeItem = nullptr;
	so->nPageData = so->curPageData = 0;
}

// Starts the walk with an item on the stack that is never queued. Its parentlsn of zero turns off
// the split check in gistScanPage, which is also why the root can be scanned without distances.
void
scan_root(IndexScanDescriptor scan, TIDBitmap *tbm, int64 *ntids)
{
	GistQueueItem fakeItem;

	fakeItem.blkno = GIST_ROOT_BLKNO;
	memset(&fakeItem.data.parentlsn, 0, sizeof(WalPosition));
	gistScanPage(scan, &fakeItem, nullptr, tbm, ntids);
}

}							/* namespace */

// Allocates what lasts for the whole scan. The queue is not built here and the keys are not filled
// in, so gistrescan has to run before the first fetch.
Datum
gistbeginscan(VQ_FUNCTION_ARGS)
{
	Relation	r = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	int			nkeys = VQ_GETARG_INT32(1);
	int			norderbys = VQ_GETARG_INT32(2);
	IndexScanDescriptor scan = RelationGetIndexScan(r, nkeys, norderbys);
	GISTstate  *giststate = initGISTstate(r);
	MemoryContext oldCxt = SwitchToMemoryContext(giststate->scanCxt);
	GistScanState *so = static_cast<GistScanState *>(palloc0(sizeof(GistScanState)));

	so->giststate = giststate;
	giststate->tempCxt = createTempGistContext();
	so->queue = nullptr;
	so->queueCxt = giststate->scanCxt;
	so->tmpTreeItem = static_cast<GistQueueNode *>(palloc(GistQueueNodeSize(norderbys)));
	so->distances = static_cast<double *>(palloc(sizeof(double) * (norderbys > 0 ? norderbys : 1)));
	so->qual_ok = true;
	scan->methodState = so;
	SwitchToMemoryContext(oldCxt);
	VQ_RETURN_POINTER(scan);
}

Datum
gistrescan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanKey		key = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));
	ScanKey		orderbys = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(3));
	GistScanState *so = scan_state(scan);
	bool		first_time = so->rescanCount == 0;

	// The first call builds the queue in scanCxt, the second creates a context of its own for it,
	// and later calls empty that context. A scan started only once needs no extra context; in
	// return, the first queue of a repeated scan stays allocated until the end.
	if (so->rescanCount == 0)
		so->queueCxt = so->giststate->scanCxt;
	else if (so->rescanCount == 1)
		so->queueCxt = AllocSetContextCreate(so->giststate->scanCxt, "GiST queue context", 0, 8192,
											 8 * 1024 * 1024);
	else
		MemoryContextReset(so->queueCxt);
	so->rescanCount++;

	MemoryContext oldCxt = SwitchToMemoryContext(so->queueCxt);

	so->queue = rb_create(GistQueueNodeSize(scan->orderKeyCount), GISTSearchTreeItemComparator,
						  GISTSearchTreeItemCombiner, GISTSearchTreeItemAllocator, GISTSearchTreeItemDeleter, scan);
	SwitchToMemoryContext(oldCxt);
	so->curTreeItem = nullptr;
	so->firstCall = true;

	if (key != nullptr && scan->keyCount > 0)
	{
		void	  **fn_extras = nullptr;

		// fn_extra is where a support function keeps data between calls. The keys are about to be
		// overwritten, so a rescan saves these pointers and puts them back afterwards, which lets
		// the cached data live on.
		if (!first_time)
		{
			fn_extras = static_cast<void **>(palloc(scan->keyCount * sizeof(void *)));
			for (int i = 0; i < scan->keyCount; i++)
				fn_extras[i] = scan->keys[i].sk_func.fn_extra;
		}
		memmove(scan->keys, key, scan->keyCount * sizeof(ScanKeyData));

		so->qual_ok = true;
		for (int i = 0; i < scan->keyCount; i++)
		{
			ScanKey		skey = scan->keys + i;

			fmgr_info_copy(&skey->sk_func, &so->giststate->consistentFn[skey->sk_attno - 1],
						   so->giststate->scanCxt);
			if (!first_time)
				skey->sk_func.fn_extra = fn_extras[i];
			// A null argument that is not part of a null search can match no row, as the operators
			// are taken to be strict. The fetch methods see qual_ok and return without reading a
			// page.
			if ((skey->sk_flags & SK_ISNULL) &&
				!(skey->sk_flags & (VQ_SK_SEARCH_NULL | VQ_SK_SEARCH_NOT_NULL)))
				so->qual_ok = false;
		}
		if (fn_extras != nullptr)
			pfree(fn_extras);
	}

	if (orderbys != nullptr && scan->orderKeyCount > 0)
	{
		void	  **fn_extras = nullptr;

		if (!first_time)
		{
			fn_extras = static_cast<void **>(palloc(scan->orderKeyCount * sizeof(void *)));
			for (int i = 0; i < scan->orderKeyCount; i++)
				fn_extras[i] = scan->orderKeys[i].sk_func.fn_extra;
		}
		memmove(scan->orderKeys, orderbys, scan->orderKeyCount * sizeof(ScanKeyData));

		for (int i = 0; i < scan->orderKeyCount; i++)
		{
			ScanKey		skey = scan->orderKeys + i;
			FunctionLookupInfo *finfo = &so->giststate->distanceFn[skey->sk_attno - 1];

			if (!OidIsValid(finfo->fn_oid))
				elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", GIST_DISTANCE_PROC,
					 skey->sk_attno, RelationGetRelationName(scan->indexRelation));
			fmgr_info_copy(&skey->sk_func, finfo, so->giststate->scanCxt);
			if (!first_time)
				skey->sk_func.fn_extra = fn_extras[i];
		}
		if (fn_extras != nullptr)
			pfree(fn_extras);
	}
	VQ_RETURN_VOID();
}

// The first call after a rescan reads the root. From then on the queue alone decides if there are
// order keys; without them, the rows of the page last read are handed out from pageData before
// another page is taken from the queue.
Datum
gistgettuple(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanOrder	dir = static_cast<ScanOrder>(VQ_GETARG_INT32(1));
	GistScanState *so = scan_state(scan);

	if (dir != ForwardScanDirection)
		elog(ERROR, "GiST only supports forward scan direction");
	if (!so->qual_ok)
		VQ_RETURN_BOOL(false);

	if (so->firstCall)
	{
		if (scan->indexRelation->statsInfo != nullptr)
			vqstat_count_heap_scan(scan->indexRelation->statsInfo);
		so->firstCall = false;
		reset_fetch(so);
		scan_root(scan, nullptr, nullptr);
	}

	if (scan->orderKeyCount > 0)
		VQ_RETURN_BOOL(getNextNearest(scan));

	for (;;)
	{
		if (so->curPageData < so->nPageData)
		{
			scan->heapTuple.t_self = so->pageData[so->curPageData].heapPtr;
			scan->recheck = so->pageData[so->curPageData].recheck;
			so->curPageData++;
			VQ_RETURN_BOOL(true);
		}

		GistQueueItem *item = getNextGISTSearchItem(so);

		if (item == nullptr)
			VQ_RETURN_BOOL(false);
		InterruptCheck();
		gistScanPage(scan, item, nullptr, nullptr, nullptr);
		pfree(item);
	}
}

// Walks the whole tree in one call. gistScanPage puts leaf rows straight into the bitmap, so the
// queue holds nothing but pages here. The count includes rows that still need a recheck and is
// therefore an upper bound.
Datum
gistgetbitmap(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	TIDBitmap  *tbm = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
	GistScanState *so = scan_state(scan);
	int64		ntids = 0;

	if (!so->qual_ok)
		VQ_RETURN_INT64(0);

	if (scan->indexRelation->statsInfo != nullptr)
		vqstat_count_heap_scan(scan->indexRelation->statsInfo);
	reset_fetch(so);
	scan_root(scan, tbm, &ntids);

	for (;;)
	{
		GistQueueItem *item = getNextGISTSearchItem(so);

		if (item == nullptr)
			break;
		InterruptCheck();
		gistScanPage(scan, item, nullptr, tbm, &ntids);
		pfree(item);
	}
	VQ_RETURN_INT64(ntids);
}

Datum
gistmarkpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "GiST does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
gistrestrpos(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	elog(ERROR, "GiST does not support mark/restore");
	VQ_RETURN_VOID();
}

Datum
gistendscan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	GistScanState *so = scan_state(scan);

	freeGISTstate(so->giststate);
	// The scan state lives in a context that belongs to giststate, so the pointer is cleared once
	// that has been freed.
	scan->methodState = nullptr;
	VQ_RETURN_VOID();
}
