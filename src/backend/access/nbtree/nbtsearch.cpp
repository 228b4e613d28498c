/*
 * nbtsearch.cpp
 *	  Finding things in a B-tree: comparing an insertion key with an entry,
 *	  binary search on a page, moving right past pages that split or died
 *	  under a reader, the descent from the root that records its path, the
 *	  leftmost or rightmost page of a level, and the scan protocol: position
 *	  on the first match and step to the next one in either direction.
 *
 * A scan reads all matches of a leaf under one share lock and keeps only a
 * pin between calls; stepping left never holds two locks at once and
 * re-verifies the sibling links instead.
 */
#include "vortaq.h"

#include <algorithm>

#include "access/nbtree.h"
#include "miscadmin.h"
#include "storage/predicate.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"
#include "vqmaster/vqstat.h"

static inline bool ScanDirectionIsForward(ScanOrder dir) { return dir == ForwardScanDirection; }
static inline bool ScanDirectionIsBackward(ScanOrder dir) { return dir == BackwardScanDirection; }

static inline IndexTuple
page_tuple(Page page, OffsetNumber off)
{
	return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

template <typename T>
static inline int32
three_way(T a, T b)
{
	return a > b ? 1 : (a == b ? 0 : -1);
}

/*
 * The comparison procedure of a scan key applied to an entry's value.  The
 * procedures of the 4- and 8-byte integer and OID classes, which order
 * most keys searched (every catalog index among them), are done in place
 * with the result their call returns; any other goes through its call.
 */
static inline int32
compare_entry_to_key(ScanKey key, Datum entry)
{
	const VqFunction fn = key->sk_func.fn_addr;

	if (fn == btint4cmp)
		return three_way(DatumGetInt32(entry), DatumGetInt32(key->sk_argument));
	if (fn == btoidcmp)
		return three_way(DatumGetObjectId(entry), DatumGetObjectId(key->sk_argument));
	if (fn == btint8cmp)
		return three_way(DatumGetInt64(entry), DatumGetInt64(key->sk_argument));
	return DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, entry, key->sk_argument));
}

int32
_bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum)
{
	const BTreePageSpecial *special = vq_bt_special(page);

	/* The first data item of an inner page stands for minus infinity. */
	if (!vq_bt_is_leaf(special) && offnum == vq_bt_first_data_offset(special))
		return 1;

	TupleDesc	desc = RelationGetDescr(rel);
	IndexTuple	itup = page_tuple(page, offnum);

	for (int i = 0; i < keysz; i++)
	{
		ScanKey		key = &scankey[i];
		bool		isnull;
		Datum		datum = index_getattr(itup, key->sk_attno, desc, &isnull);
		int32		result;

		if (key->sk_flags & SK_ISNULL)
		{
			if (isnull)
				result = 0;
			else if (key->sk_flags & VQ_SK_BT_NULLS_FIRST)
				result = -1;
			else
				result = 1;
		}
		else if (isnull)
			result = (key->sk_flags & VQ_SK_BT_NULLS_FIRST) ? 1 : -1;
		else
		{
			/* The procedure compares entry to key; the result is key to entry. */
			result = compare_entry_to_key(key, datum);
			if (!(key->sk_flags & VQ_SK_BT_DESC))
				result = -result;
		}
		if (result != 0)
			return result;
	}
	return 0;
}

OffsetNumber
_bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey)
{
	Page		page = BufferGetPage(buf);
	const BTreePageSpecial *special = vq_bt_special(page);
	OffsetNumber low = vq_bt_first_data_offset(special);
	OffsetNumber high = PageGetMaxOffsetNumber(page);

	/* A leaf emptied by vacuum has no data items. */
	if (high < low)
		return low;

	high++;
	int32		cmpval = nextkey ? 0 : 1;

	while (high > low)
	{
		OffsetNumber mid = static_cast<OffsetNumber>(low + (high - low) / 2);

		if (_bt_compare(rel, keysz, scankey, page, mid) >= cmpval)
			low = static_cast<OffsetNumber>(mid + 1);
		else
			high = mid;
	}
	if (vq_bt_is_leaf(special))
		return low;
	/* The last item below (or not above) the key: its downlink leads to the key's subtree. */
	return static_cast<OffsetNumber>(low - 1);
}

static void
fell_off_end(Relation rel)
{
	elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
}

Buffer
_bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey, bool forupdate,
			  BTreeParentStack stack, int access)
{
	int32		cmpval = nextkey ? 0 : 1;

	for (;;)
	{
		Page		page = BufferGetPage(buf);
		const BTreePageSpecial *special = vq_bt_special(page);

		/* A writer gives a split it meets its downlink first, then reads the page again. */
		if (forupdate && !vq_bt_is_ignorable(special) && vq_bt_is_incomplete_split(special))
		{
			BlockNumber blkno = BufferGetBlockNumber(buf);

			if (access != BTREE_WRITE)
			{
				LockBuffer(buf, BUFFER_LOCK_UNLOCK);
				LockBuffer(buf, BTREE_WRITE);
			}
			if (vq_bt_is_incomplete_split(vq_bt_special(BufferGetPage(buf))))
				vq_bt_finish_split(rel, buf, stack);
			else
				_bt_relbuf(rel, buf);
			buf = _bt_getbuf(rel, blkno, access);
			continue;
		}
		if (vq_bt_is_rightmost(special))
			break;
		if (!vq_bt_is_ignorable(special) && _bt_compare(rel, keysz, scankey, page, BTREE_HIGH_KEY) < cmpval)
			break;
		buf = _bt_relandgetbuf(rel, buf, special->nextBlock, access);
	}
	if (vq_bt_is_ignorable(vq_bt_special(BufferGetPage(buf))))
		fell_off_end(rel);
	return buf;
}

BTreeParentStack
_bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access)
{
	BTreeParentStack stack = nullptr;

	*bufP = _bt_getroot(rel, access);
	if (!BufferIsValid(*bufP))
		return nullptr;

	for (;;)
	{
		/* An inserter finishes the unfinished splits on its way down. */
		*bufP = _bt_moveright(rel, *bufP, keysz, scankey, nextkey, access == BTREE_WRITE, stack, BTREE_READ);
		vq_bt_check_locks(kBtreeLocksDescent);

		Page		page = BufferGetPage(*bufP);
		const BTreePageSpecial *special = vq_bt_special(page);

		if (vq_bt_is_leaf(special))
			break;

		OffsetNumber offnum = _bt_binsrch(rel, *bufP, keysz, scankey, nextkey);
		IndexTuple	itup = page_tuple(page, offnum);
		BlockNumber child = ItemPointerGetBlockNumber(&itup->t_tid);
		BTreeParentStack entry = static_cast<BTreeParentStack>(palloc(sizeof(BTreeParentStackEntry)));

		entry->block = BufferGetBlockNumber(*bufP);
		entry->offset = offnum;
		memcpy(&entry->downlink, itup, sizeof(IndexTupleData));
		entry->parent = stack;
		stack = entry;

		*bufP = _bt_relandgetbuf(rel, *bufP, child, BTREE_READ);
	}
	return stack;
}

Buffer
_bt_get_endpoint(Relation rel, uint32 level, bool rightmost)
{
	Buffer		buf = level == 0 ? _bt_getroot(rel, BTREE_READ) : _bt_gettrueroot(rel);

	if (!BufferIsValid(buf))
		return InvalidBuffer;

	for (;;)
	{
		Page		page = BufferGetPage(buf);
		const BTreePageSpecial *special = vq_bt_special(page);

		while (vq_bt_is_ignorable(special) || (rightmost && !vq_bt_is_rightmost(special)))
		{
			if (vq_bt_is_rightmost(special))
				fell_off_end(rel);
			buf = _bt_relandgetbuf(rel, buf, special->nextBlock, BTREE_READ);
			page = BufferGetPage(buf);
			special = vq_bt_special(page);
		}
		if (special->level == level)
			return buf;
		if (special->level < level)
			elog(ERROR, "btree level %u not found in index \"%s\"", level, RelationGetRelationName(rel));

		OffsetNumber off = rightmost ? PageGetMaxOffsetNumber(page) : vq_bt_first_data_offset(special);
		BlockNumber child = ItemPointerGetBlockNumber(&page_tuple(page, off)->t_tid);

		buf = _bt_relandgetbuf(rel, buf, child, BTREE_READ);
	}
}

Buffer
_bt_walk_left(Relation rel, Buffer buf)
{
	for (;;)
	{
		Page		page = BufferGetPage(buf);
		const BTreePageSpecial *special = vq_bt_special(page);

		if (vq_bt_is_leftmost(special))
		{
			_bt_relbuf(rel, buf);
			return InvalidBuffer;
		}

		BlockNumber obknum = BufferGetBlockNumber(buf);
		BlockNumber lblkno = special->prevBlock;

		/* One lock at a time: writers lock left to right. */
		_bt_relbuf(rel, buf);
		InterruptCheck();
		buf = _bt_getbuf(rel, lblkno, BTREE_READ);
		page = BufferGetPage(buf);
		special = vq_bt_special(page);

		/* The left page, or one of the next few to its right, should link to where we came from. */
		for (int tries = 0;; tries++)
		{
			if (!vq_bt_is_deleted(special) && special->nextBlock == obknum)
				return buf;
			if (vq_bt_is_rightmost(special) || tries >= 4)
				break;
			buf = _bt_relandgetbuf(rel, buf, special->nextBlock, BTREE_READ);
			page = BufferGetPage(buf);
			special = vq_bt_special(page);
		}

		/* Not found: look at the page we started from again. */
		buf = _bt_relandgetbuf(rel, buf, obknum, BTREE_READ);
		page = BufferGetPage(buf);
		special = vq_bt_special(page);
		if (vq_bt_is_deleted(special))
		{
			/* It died under us: its key range went to the first live page on its right. */
			for (;;)
			{
				if (vq_bt_is_rightmost(special))
					fell_off_end(rel);
				buf = _bt_relandgetbuf(rel, buf, special->nextBlock, BTREE_READ);
				page = BufferGetPage(buf);
				special = vq_bt_special(page);
				if (!vq_bt_is_deleted(special))
					break;
			}
		}
		else if (special->prevBlock == lblkno)
			elog(ERROR, "could not find left sibling of block %u in index \"%s\"", obknum,
				 RelationGetRelationName(rel));
		/* Else its left sibling changed (split or deleted): start over from it. */
	}
}

/* ---------------------------------------------------------------------
 * Scans
 * ---------------------------------------------------------------------
 */

static inline BTreeScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<BTreeScanState *>(scan->methodState);
}

/* Records a matching entry of the page at position index of the current position. */
static void
save_entry(BTreeScanState *so, int index, OffsetNumber off, IndexTuple itup)
{
	BTreeScanPosEntry *entry = &so->currentPos.entries[index];

	entry->heapTid = itup->t_tid;
	entry->pageOffset = off;
	if (so->currentTuples != nullptr)
	{
		Size		size = IndexTupleSize(itup);

		entry->tupleOffset = static_cast<uint16>(so->currentPos.nextTupleOffset);
		memcpy(so->currentTuples + so->currentPos.nextTupleOffset, itup, size);
		so->currentPos.nextTupleOffset += static_cast<int32>(MAXALIGN(size));
	}
}

/* Loads the matches of the locked leaf of the current position from offnum in direction dir. */
static bool
read_page(IndexScanDescriptor scan, ScanOrder dir, OffsetNumber offnum)
{
	BTreeScanState *so = scan_state(scan);
	Page		page = BufferGetPage(so->currentPos.buffer);
	const BTreePageSpecial *special = vq_bt_special(page);
	OffsetNumber minoff = vq_bt_first_data_offset(special);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
	bool		continuescan = true;

	so->currentPos.nextPage = special->nextBlock;
	so->currentPos.nextTupleOffset = 0;

	if (ScanDirectionIsForward(dir))
	{
		int			index = 0;

		for (OffsetNumber off = std::max(offnum, minoff); off <= maxoff; off++)
		{
			IndexTuple	itup = _bt_checkkeys(scan, page, off, dir, &continuescan);

			if (itup != nullptr)
				save_entry(so, index++, off, itup);
			if (!continuescan)
			{
				so->currentPos.moreRight = false;
				break;
			}
		}
		so->currentPos.firstEntry = 0;
		so->currentPos.lastEntry = index - 1;
		so->currentPos.currentEntry = 0;
	}
	else
	{
		int			index = BTREE_MAX_PAGE_ITEMS;

		for (OffsetNumber off = std::min(offnum, maxoff); off >= minoff; off--)
		{
			IndexTuple	itup = _bt_checkkeys(scan, page, off, dir, &continuescan);

			if (itup != nullptr)
				save_entry(so, --index, off, itup);
			if (!continuescan)
			{
				so->currentPos.moreLeft = false;
				break;
			}
		}
		so->currentPos.firstEntry = index;
		so->currentPos.lastEntry = BTREE_MAX_PAGE_ITEMS - 1;
		so->currentPos.currentEntry = BTREE_MAX_PAGE_ITEMS - 1;
	}
	return so->currentPos.firstEntry <= so->currentPos.lastEntry;
}

/* Copies a position: the fields before the entries, then the entries in use. */
static void
copy_position(BTreeScanPosition *to, const BTreeScanPosition *from)
{
	memcpy(to, from, offsetof(BTreeScanPosition, entries));
	if (from->lastEntry >= 0)
		memcpy(to->entries, from->entries, (from->lastEntry + 1) * sizeof(BTreeScanPosEntry));
}

/*
 * Steps to the next page with matches in direction dir; the current page is
 * locked on entry, the new one locked on a true return, nothing on false.
 */
static bool
step_page(IndexScanDescriptor scan, ScanOrder dir)
{
	BTreeScanState *so = scan_state(scan);
	Relation	rel = scan->indexRelation;

	if (so->killedCount > 0)
		_bt_killitems(scan, true);

	if (so->markedItemIndex >= 0)
	{
		IncrBufferRefCount(so->currentPos.buffer);
		copy_position(&so->markedPos, &so->currentPos);
		if (so->markedTuples != nullptr)
			memcpy(so->markedTuples, so->currentTuples, so->currentPos.nextTupleOffset);
		so->markedPos.currentEntry = so->markedItemIndex;
		so->markedItemIndex = -1;
	}

	if (ScanDirectionIsForward(dir))
	{
		BlockNumber blkno = so->currentPos.nextPage;

		so->currentPos.moreLeft = true;
		for (;;)
		{
			_bt_relbuf(rel, so->currentPos.buffer);
			so->currentPos.buffer = InvalidBuffer;
			if (blkno == 0 || !so->currentPos.moreRight)
				return false;
			InterruptCheck();
			so->currentPos.buffer = _bt_getbuf(rel, blkno, BTREE_READ);

			Page		page = BufferGetPage(so->currentPos.buffer);
			const BTreePageSpecial *special = vq_bt_special(page);

			if (!vq_bt_is_ignorable(special))
			{
				PredicateLockPage(rel, blkno, scan->snapshot);
				if (read_page(scan, dir, vq_bt_first_data_offset(special)))
					return true;
			}
			blkno = special->nextBlock;
		}
	}

	so->currentPos.moreRight = true;
	for (;;)
	{
		if (!so->currentPos.moreLeft)
		{
			_bt_relbuf(rel, so->currentPos.buffer);
			so->currentPos.buffer = InvalidBuffer;
			return false;
		}
		so->currentPos.buffer = _bt_walk_left(rel, so->currentPos.buffer);
		if (!BufferIsValid(so->currentPos.buffer))
			return false;

		Page		page = BufferGetPage(so->currentPos.buffer);

		if (vq_bt_is_ignorable(vq_bt_special(page)))
			continue;
		PredicateLockPage(rel, BufferGetBlockNumber(so->currentPos.buffer), scan->snapshot);
		if (read_page(scan, dir, PageGetMaxOffsetNumber(page)))
			return true;
	}
}

/* Publishes the current entry in the descriptor. */
static void
return_current(IndexScanDescriptor scan)
{
	BTreeScanState *so = scan_state(scan);
	const BTreeScanPosEntry *entry = &so->currentPos.entries[so->currentPos.currentEntry];

	scan->heapTuple.t_self = entry->heapTid;
	if (so->currentTuples != nullptr)
		scan->indexTuple = reinterpret_cast<IndexTuple>(so->currentTuples + entry->tupleOffset);
}

/* Loads the locked leaf from offnum, steps on when nothing matched, and returns the first match. */
static bool
start_on_page(IndexScanDescriptor scan, ScanOrder dir, OffsetNumber offnum)
{
	BTreeScanState *so = scan_state(scan);

	if (ScanDirectionIsForward(dir))
	{
		so->currentPos.moreLeft = false;
		so->currentPos.moreRight = true;
	}
	else
	{
		so->currentPos.moreLeft = true;
		so->currentPos.moreRight = false;
	}
	so->killedCount = 0;
	so->markedItemIndex = -1;

	if (!read_page(scan, dir, offnum) && !step_page(scan, dir))
		return false;
	LockBuffer(so->currentPos.buffer, BUFFER_LOCK_UNLOCK);
	return_current(scan);
	return true;
}

bool
_bt_endpoint(IndexScanDescriptor scan, ScanOrder dir)
{
	Relation	rel = scan->indexRelation;
	BTreeScanState *so = scan_state(scan);
	Buffer		buf = _bt_get_endpoint(rel, 0, ScanDirectionIsBackward(dir));

	if (!BufferIsValid(buf))
	{
		PredicateLockRelation(rel, scan->snapshot);
		so->currentPos.buffer = InvalidBuffer;
		return false;
	}
	PredicateLockPage(rel, BufferGetBlockNumber(buf), scan->snapshot);

	Page		page = BufferGetPage(buf);
	OffsetNumber start;

	if (ScanDirectionIsForward(dir))
		start = vq_bt_first_data_offset(vq_bt_special(page));
	else if (ScanDirectionIsBackward(dir))
		start = PageGetMaxOffsetNumber(page);
	else
	{
		_bt_relbuf(rel, buf);
		elog(ERROR, "invalid scan direction: %d", static_cast<int>(dir));
		__builtin_unreachable();
	}
	so->currentPos.buffer = buf;
	return start_on_page(scan, dir, start);
}

/* Turns a search key into an insertion key of the same column and value. */
static void
make_insertion_key(Relation rel, ScanKey out, const ScanKeyData *in)
{
	int			column = in->sk_attno;
	Oid			inputType = rel->opcInputTypes != nullptr ? rel->opcInputTypes[column - 1] : InvalidOid;

	if (in->sk_subtype == InvalidOid || in->sk_subtype == inputType)
	{
		FunctionLookupInfo *proc = index_getprocinfo(rel, static_cast<AttrNumber>(column), BTREE_COMPARE_PROC);

		ScanKeyEntryInitializeWithInfo(out, in->sk_flags, in->sk_attno, InvalidStrategy, in->sk_subtype,
									   in->sk_collation, proc, in->sk_argument);
		return;
	}
	/* A key of another type compares through the family's cross-type procedure. */
	const Oid	cmp_proc = get_opfamily_proc(rel->opFamilies[column - 1], inputType, in->sk_subtype,
											 BTREE_COMPARE_PROC);

	if (!OidIsValid(cmp_proc))
		elog(ERROR, "missing support function %d(%u,%u) for attribute %d of index \"%s\"", BTREE_COMPARE_PROC,
			 inputType, in->sk_subtype, column, RelationGetRelationName(rel));
	ScanKeyEntryInitialize(out, in->sk_flags, in->sk_attno, InvalidStrategy, in->sk_subtype, in->sk_collation,
						   cmp_proc, in->sk_argument);
}

bool
_bt_first(IndexScanDescriptor scan, ScanOrder dir)
{
	VqBtLockBaseScope scope;
	Relation	rel = scan->indexRelation;
	BTreeScanState *so = scan_state(scan);

	if (rel->statsInfo != nullptr)
		vqstat_count_heap_scan(rel->statsInfo);

	_bt_preprocess_keys(scan);
	if (!so->satisfiable)
		return false;

	/* The start keys: per leading column the key that bounds the scan's start. */
	ScanKey		startKeys[INDEX_MAX_KEYS];
	ScanKeyData notNullKeys[INDEX_MAX_KEYS];
	int			keysCount = 0;
	StrategyNumber strategyTotal = BTREE_EQUAL;

	if (so->keyCount > 0)
	{
		AttrNumber	curattr = 1;
		ScanKey		chosen = nullptr;
		ScanKey		impliesNotNull = nullptr;

		for (int i = 0;; i++)
		{
			ScanKey		cur = i < so->keyCount ? &so->keys[i] : nullptr;

			if (cur == nullptr || cur->sk_attno != curattr)
			{
				/* End of a column. */
				if (chosen == nullptr && impliesNotNull != nullptr)
				{
					bool		nullsFirst = (impliesNotNull->sk_flags & VQ_SK_BT_NULLS_FIRST) != 0;

					if (nullsFirst ? ScanDirectionIsForward(dir) : ScanDirectionIsBackward(dir))
					{
						chosen = &notNullKeys[keysCount];
						ScanKeyEntryInitialize(chosen,
											   SK_ISNULL | VQ_SK_SEARCH_NOT_NULL |
											   (impliesNotNull->sk_flags & (VQ_SK_BT_DESC | VQ_SK_BT_NULLS_FIRST)),
											   curattr, nullsFirst ? BTREE_GREATER : BTREE_LESS, InvalidOid,
											   InvalidOid, InvalidOid, Datum(0));
					}
				}
				if (chosen == nullptr)
					break;
				startKeys[keysCount++] = chosen;
				StrategyNumber strat = chosen->sk_strategy;

				if (strat != BTREE_EQUAL)
				{
					strategyTotal = strat;
					if (strat == BTREE_LESS || strat == BTREE_GREATER)
						break;
				}
				if (cur == nullptr || cur->sk_attno != curattr + 1)
					break;
				curattr = cur->sk_attno;
				chosen = nullptr;
				impliesNotNull = nullptr;
			}

			switch (cur->sk_strategy)
			{
				case BTREE_LESS:
				case BTREE_LESS_EQUAL:
					if (chosen == nullptr)
					{
						if (ScanDirectionIsBackward(dir))
							chosen = cur;
						else
							impliesNotNull = cur;
					}
					break;
				case BTREE_EQUAL:
					chosen = cur;
					break;
				case BTREE_GREATER_EQUAL:
				case BTREE_GREATER:
					if (chosen == nullptr)
					{
						if (ScanDirectionIsForward(dir))
							chosen = cur;
						else
							impliesNotNull = cur;
					}
					break;
				default:
					break;
			}
		}
	}

	if (keysCount == 0)
		return _bt_endpoint(scan, dir);

	/* The insertion key. */
	ScanKeyData scankeys[INDEX_MAX_KEYS];
	int			used = 0;

	for (int i = 0; i < keysCount; i++)
	{
		ScanKey		cur = startKeys[i];

		if (cur->sk_flags & VQ_SK_ROW_HEADER)
		{
			ScanKey		member = reinterpret_cast<ScanKey>(DatumGetPointer(cur->sk_argument));

			if (member->sk_flags & SK_ISNULL)
				return false;
			memcpy(&scankeys[used++], member, sizeof(ScanKeyData));
			if (i == keysCount - 1)
			{
				bool		usedAll = false;

				while (!(member->sk_flags & VQ_SK_ROW_END))
				{
					member++;
					if (member->sk_attno != used + 1 || member->sk_strategy != cur->sk_strategy ||
						(member->sk_flags & SK_ISNULL))
						break;
					memcpy(&scankeys[used++], member, sizeof(ScanKeyData));
					if (member->sk_flags & VQ_SK_ROW_END)
					{
						usedAll = true;
						break;
					}
				}
				if (!usedAll)
				{
					if (strategyTotal == BTREE_LESS)
						strategyTotal = BTREE_LESS_EQUAL;
					else if (strategyTotal == BTREE_GREATER)
						strategyTotal = BTREE_GREATER_EQUAL;
				}
			}
			break;
		}
		make_insertion_key(rel, &scankeys[used++], cur);
	}

	bool		nextkey;
	bool		goback;

	switch (strategyTotal)
	{
		case BTREE_LESS:
			nextkey = false;
			goback = true;
			break;
		case BTREE_LESS_EQUAL:
			nextkey = true;
			goback = true;
			break;
		case BTREE_EQUAL:
			nextkey = ScanDirectionIsBackward(dir);
			goback = nextkey;
			break;
		case BTREE_GREATER_EQUAL:
			nextkey = false;
			goback = false;
			break;
		case BTREE_GREATER:
			nextkey = true;
			goback = false;
			break;
		default:
			elog(ERROR, "unrecognized strat_total: %d", static_cast<int>(strategyTotal));
			__builtin_unreachable();
	}

	Buffer		buf;
	BTreeParentStack stack = _bt_search(rel, used, scankeys, nextkey, &buf, BTREE_READ);

	_bt_freestack(stack);
	if (!BufferIsValid(buf))
	{
		PredicateLockRelation(rel, scan->snapshot);
		return false;
	}
	PredicateLockPage(rel, BufferGetBlockNumber(buf), scan->snapshot);

	so->currentPos.buffer = buf;
	OffsetNumber offnum = _bt_binsrch(rel, buf, used, scankeys, nextkey);

	if (goback)
		offnum = static_cast<OffsetNumber>(offnum - 1);
	return start_on_page(scan, dir, offnum);
}

bool
_bt_next(IndexScanDescriptor scan, ScanOrder dir)
{
	BTreeScanState *so = scan_state(scan);
	BTreeScanPosition *pos = &so->currentPos;
	bool		pastEnd = ScanDirectionIsForward(dir) ? ++pos->currentEntry > pos->lastEntry
		: --pos->currentEntry < pos->firstEntry;

	if (pastEnd)
	{
		LockBuffer(pos->buffer, BUFFER_LOCK_SHARE);
		if (!step_page(scan, dir))
			return false;
		LockBuffer(pos->buffer, BUFFER_LOCK_UNLOCK);
	}
	return_current(scan);
	return true;
}
