/*
 * nbtree.cpp
 *	  The B-tree's routines as the generic index layer calls them: insertion,
 *	  scan begin, restart and end, tuple-at-a-time and bitmap fetching, mark
 *	  and restore, can-return, the empty index of an unlogged relation and
 *	  option parsing.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam_xlog.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "nodes/tidbitmap.h"
#include "storage/bufmgr.h"
#include "storage/smgr.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace
{

// Bounds the killedItems array that btgettuple allocates on the first kill. Entries are appended
// without a duplicate check, so a scan that turns back can list one twice and the fill needs a
// limit.
constexpr int kMaxKilledItems = BTREE_MAX_PAGE_ITEMS;

inline BTreeScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<BTreeScanState *>(scan->methodState);
}

// Drops the pin and resets the buffer, so a second call on the same position does nothing. Both
// steps belong together: a stale buffer number would be released twice.
inline void
release_position(BTreeScanPosition &pos)
{
	if (vq_bt_position_valid(pos))
	{
		ReleaseBuffer(pos.buffer);
		pos.buffer = InvalidBuffer;
	}
}

/* What restart and end share: hints for the killed entries, then both pins go. */
void
leave_positions(IndexScanDescriptor scan)
{
	BTreeScanState *so = scan_state(scan);

	if (vq_bt_position_valid(so->currentPos))
	{
		// The killed entries are indexes into currentPos, so they must be applied before that
		// position gives up its page.
		if (so->killedCount > 0)
			_bt_killitems(scan, false);
		release_position(so->currentPos);
	}
	release_position(so->markedPos);
	// A leftover index would make btrestrpos set an entry number in a position that no longer
	// holds a page.
	so->markedItemIndex = -1;
}

}							/* namespace */

Datum
btinsert(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Datum	   *values = reinterpret_cast<Datum *>(VQ_GETARG_POINTER(1));
	bool	   *isnull = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));
	ItemPointer heapTid = reinterpret_cast<ItemPointer>(VQ_GETARG_POINTER(3));
	Relation	heapRel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(4));
	UniqueCheckMode checkUnique = static_cast<UniqueCheckMode>(VQ_GETARG_INT32(5));
	IndexTuple	itup = index_form_tuple(RelationGetDescr(rel), values, isnull);

	// index_form_tuple is given only the column values; the heap row's address has to be in place
	// before the tuple is handed to the insertion.
	itup->t_tid = *heapTid;
	bool		result = _bt_doinsert(rel, itup, checkUnique, heapRel);

	pfree(itup);
	VQ_RETURN_BOOL(result);
}

Datum
btbeginscan(VQ_FUNCTION_ARGS)
{
	Relation	rel = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	int			keyCount = VQ_GETARG_INT32(1);
	int			orderKeyCount = VQ_GETARG_INT32(2);
	IndexScanDescriptor scan = RelationGetIndexScan(rel, keyCount, orderKeyCount);
	BTreeScanState *so = palloc_object<BTreeScanState>();

	so->satisfiable = true;
	so->keyCount = 0;
	so->keys = keyCount > 0 ? palloc_array<ScanKeyData>(keyCount) : nullptr;
	so->arrayKeyData = nullptr;
	so->arrayKeyCount = 0;
	so->arrayKeys = nullptr;
	so->arrayContext = nullptr;
	so->killedItems = nullptr;
	so->killedCount = 0;
	so->currentTuples = nullptr;
	so->markedTuples = nullptr;
	so->markedItemIndex = -1;
	// Both positions start without a page. First entry 0 with last entry -1 is the empty range,
	// and lastEntry + 1, the entry count btrestrpos copies by, comes to 0.
	for (BTreeScanPosition *pos : {&so->currentPos, &so->markedPos})
	{
		pos->buffer = InvalidBuffer;
		pos->nextPage = InvalidBlockNumber;
		pos->moreLeft = false;
		pos->moreRight = false;
		pos->nextTupleOffset = 0;
		pos->firstEntry = 0;
		pos->lastEntry = -1;
		pos->currentEntry = -1;
	}

	scan->methodState = so;
	scan->indexTupleDesc = RelationGetDescr(rel);
	VQ_RETURN_POINTER(scan);
}

Datum
btrescan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanKey		keys = reinterpret_cast<ScanKey>(VQ_GETARG_POINTER(1));
	BTreeScanState *so = scan_state(scan);

	leave_positions(scan);

	// Allocated at the first restart that wants index tuples and kept for later restarts;
	// btendscan frees it.
	if (scan->wantIndexTuple && so->currentTuples == nullptr)
	{
		/* One piece for both halves: the marked copy lives in the second. */
		so->currentTuples = static_cast<char *>(palloc(2 * BTREE_TUPLE_WORKSPACE));
		so->markedTuples = so->currentTuples + BTREE_TUPLE_WORKSPACE;
	}

	// Null keys keep those of the previous run. The array keys are preprocessed only after this
	// copy, so that they see the new values.
	if (keys != nullptr && scan->keyCount > 0)
		memmove(scan->keys, keys, sizeof(ScanKeyData) * scan->keyCount);
	so->keyCount = 0;			/* preprocessed again by the next first fetch */
	_bt_preprocess_array_keys(scan);
	VQ_RETURN_VOID();
}

Datum
btgettuple(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	ScanOrder	dir = static_cast<ScanOrder>(VQ_GETARG_INT32(1));
	BTreeScanState *so = scan_state(scan);
	bool		found;

	scan->recheck = false;

	// A negative arrayKeyCount means the array keys can match nothing, 0 means there are none. The
	// arrays are started only while the scan has no position, since doing so in mid-scan would
	// lose the current combination.
	if (so->arrayKeyCount != 0 && !vq_bt_position_valid(so->currentPos))
	{
		if (so->arrayKeyCount < 0)
			VQ_RETURN_BOOL(false);
		_bt_start_array_keys(scan, dir);
	}

	// One round per combination of array values: with x IN (1, 5), when the search for 1 runs out,
	// the keys advance to 5 and the loop searches again. Without array keys the body runs once.
	do
	{
		if (!vq_bt_position_valid(so->currentPos))
			found = _bt_first(scan, dir);
		else
		{
			// The flag is about the tuple returned by the previous call, so its entry number is
			// noted before _bt_next moves on. When the list is full the entry is left out, which
			// costs only a hint.
			if (scan->killPriorTuple)
			{
				if (so->killedItems == nullptr)
					so->killedItems = palloc_array<int32>(kMaxKilledItems);
				if (so->killedCount < kMaxKilledItems)
					so->killedItems[so->killedCount++] = so->currentPos.currentEntry;
			}
			found = _bt_next(scan, dir);
		}
		if (found)
			break;
	} while (so->arrayKeyCount > 0 && _bt_advance_array_keys(scan, dir));

	VQ_RETURN_BOOL(found);
}

Datum
btgetbitmap(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	TIDBitmap  *bitmap = reinterpret_cast<TIDBitmap *>(VQ_GETARG_POINTER(1));
	BTreeScanState *so = scan_state(scan);
	int64		count = 0;

	if (so->arrayKeyCount != 0)
	{
		if (so->arrayKeyCount < 0)
			VQ_RETURN_INT64(0);
		_bt_start_array_keys(scan, ForwardScanDirection);
	}

	do
	{
		if (_bt_first(scan, ForwardScanDirection))
		{
			// The first match is taken from the scan descriptor, where _bt_first left it; later
			// ones are read straight from the entries of the current position.
			tbm_add_tuples(bitmap, &scan->heapTuple.t_self, 1, false);
			count++;
			for (;;)
			{
				BTreeScanPosition &pos = so->currentPos;

				// Steps within the page without a call per entry. With currentEntry 0 and
				// lastEntry 2, entries 1 and 2 are added directly; reaching 3 calls _bt_next,
				// after which pos shows the entry it moved to.
				if (++pos.currentEntry > pos.lastEntry && !_bt_next(scan, ForwardScanDirection))
					break;
				tbm_add_tuples(bitmap, &pos.entries[pos.currentEntry].heapTid, 1, false);
				count++;
			}
		}
	} while (so->arrayKeyCount > 0 && _bt_advance_array_keys(scan, ForwardScanDirection));

	VQ_RETURN_INT64(count);
}

Datum
btendscan(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	BTreeScanState *so = scan_state(scan);

	// Must come before the frees below, as setting the hints still reads killedItems.
	leave_positions(scan);
	if (so->keys != nullptr)
		pfree(so->keys);
	if (so->arrayContext != nullptr)
		MemoryContextDelete(so->arrayContext);
	if (so->killedItems != nullptr)
		pfree(so->killedItems);
	if (so->currentTuples != nullptr)
		pfree(so->currentTuples);	/* the marked half goes with it */
	pfree(so);
	scan->methodState = nullptr;
	VQ_RETURN_VOID();
}

// A mark has two forms: markedItemIndex of 0 or more is an entry of the current page, while -1
// with a valid markedPos is a saved page. With neither, the mark stands for no position, and
// restoring it leaves the scan without one.
Datum
btmarkpos(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	BTreeScanState *so = scan_state(scan);

	release_position(so->markedPos);
	/* Copied into the marked position only if the scan leaves this page. */
	so->markedItemIndex = vq_bt_position_valid(so->currentPos) ? so->currentPos.currentEntry : -1;
	if (so->arrayKeyCount > 0)
		_bt_mark_array_keys(scan);
	VQ_RETURN_VOID();
}

Datum
btrestrpos(VQ_FUNCTION_ARGS)
{
	IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(VQ_GETARG_POINTER(0));
	BTreeScanState *so = scan_state(scan);

	if (so->arrayKeyCount > 0)
		_bt_restore_array_keys(scan);

	// The mark is on the page the scan still holds, so moving the entry number back is enough;
	// pins and entries stay as they are.
	if (so->markedItemIndex >= 0)
	{
		so->currentPos.currentEntry = so->markedItemIndex;
		VQ_RETURN_VOID();
	}

	if (vq_bt_position_valid(so->currentPos))
	{
		if (so->killedCount > 0 && so->currentPos.buffer != so->markedPos.buffer)
			_bt_killitems(scan, false);
		// The copy below overwrites the buffer field, so the old pin has to go first or it would
		// leak.
		release_position(so->currentPos);
	}
	if (vq_bt_position_valid(so->markedPos))
	{
		const BTreeScanPosition &mark = so->markedPos;

		// Both positions will name this buffer and each releases it separately, hence a second
		// pin.
		IncrBufferRefCount(mark.buffer);
		// Copies the fixed part and only the entries in use: with lastEntry 4, five of them.
		memcpy(&so->currentPos, &mark,
			   offsetof(BTreeScanPosition, entries) + sizeof(BTreeScanPosEntry) * (mark.lastEntry + 1));
		if (so->currentTuples != nullptr)
			memcpy(so->currentTuples, so->markedTuples, mark.nextTupleOffset);
	}
	VQ_RETURN_VOID();
}

Datum
btcanreturn(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_BOOL(true);		/* entries carry the column values */
}

Datum
btbuildempty(VQ_FUNCTION_ARGS)
{
	Relation	index = reinterpret_cast<Relation>(VQ_GETARG_POINTER(0));
	Page		metapage = static_cast<Page>(palloc(BLCKSZ));

	// Root 0 marks an index without a root page: _bt_getroot returns no buffer to readers and
	// creates the root for the first writer.
	_bt_initmetapage(metapage, 0, 0);

	/* Written past the buffer pool: nothing else knows the init fork. */
	RelationOpenSmgr(index);
	// The checksum covers the page contents, so it is set after the last change and just before
	// the write.
	PageSetChecksumInplace(metapage, BTREE_METAPAGE);
	smgrwrite(index->storage, INIT_FORKNUM, BTREE_METAPAGE, metapage, true);
	if (XLogIsNeeded())
		log_newpage(&index->storage->smgr_rnode.node, INIT_FORKNUM, BTREE_METAPAGE, metapage);

	/* The write skipped the checkpoint's sync, so the fork goes to disk now. */
	smgrimmedsync(index->storage, INIT_FORKNUM);
	pfree(metapage);
	VQ_RETURN_VOID();
}

Datum
btoptions(VQ_FUNCTION_ARGS)
{
	bytea	   *result = default_reloptions(VQ_GETARG_DATUM(0), VQ_GETARG_BOOL(1), RELOPT_KIND_BTREE);

	if (result != nullptr)
		VQ_RETURN_BYTEA_P(result);
	VQ_RETURN_NULL();
}
