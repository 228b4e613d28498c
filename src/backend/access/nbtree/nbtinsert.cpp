/*
 * nbtinsert.cpp
 *	  Adding one entry to a B-tree: the descent to its leaf, the uniqueness
 *	  check with its waits for running inserters and deleters, the choice of
 *	  page and offset among pages of equal keys, and the placement on the
 *	  page with its record.  A full page is split (nbtsplit.cpp), which comes
 *	  back here to place the downlink in the parent.
 *
 * An inserter holds its leaf write-locked from the uniqueness check until
 * its entry is on the page, so two inserters of an equal key cannot both
 * pass the check; it waits for another transaction only with no buffer
 * locked, and then starts again from the root.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "miscadmin.h"
#include "port/vq_random.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "lib/stringinfo.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

/* The walk right over pages of equal keys stops with this chance per page (1%). */
constexpr int32 kEqualKeyStopDraw = 0x7FFFFFFF / 100;

void
vq_bt_seed_random(uint32 seed)
{
	vq_srandom(seed);
}

bool
vq_bt_add_item(Page page, IndexTuple itup, Size itemsz, OffsetNumber off)
{
	const BTreePageSpecial *special = vq_bt_special(page);
	IndexTupleData bare;

	/* The first data item of an inner page carries no key. */
	if (!vq_bt_is_leaf(special) && off == vq_bt_first_data_offset(special))
	{
		bare = *itup;
		bare.t_info = sizeof(IndexTupleData);
		itup = &bare;
		itemsz = sizeof(IndexTupleData);
	}
	return PageAddItem(page, itup, itemsz, off, false, false) != InvalidOffsetNumber;
}

/*
 * Locks the first live page from block next rightwards in the given mode,
 * reusing the pin of held (0 for none, which keeps any other page locked).
 */
static Buffer
lock_live_right(Relation rel, Buffer held, BlockNumber next, int access)
{
	for (;;)
	{
		held = _bt_relandgetbuf(rel, held, next, access);

		const BTreePageSpecial *special = vq_bt_special(BufferGetPage(held));

		if (!vq_bt_is_ignorable(special))
			return held;
		if (vq_bt_is_rightmost(special))
			elog(ERROR, "fell off the end of index \"%s\"", RelationGetRelationName(rel));
		next = special->nextBlock;
	}
}

/* Whether the entry equals the new tuple on every key column; nulls never are equal. */
static bool
entry_equals(Relation rel, ScanKey itup_scankey, int natts, IndexTuple entry)
{
	TupleDesc	desc = RelationGetDescr(rel);

	for (int i = 1; i <= natts; i++)
	{
		ScanKey		key = &itup_scankey[i - 1];
		bool		isnull;
		Datum		datum = index_getattr(entry, i, desc, &isnull);

		if (isnull || (key->sk_flags & SK_ISNULL))
			return false;
		if (DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, datum, key->sk_argument)) != 0)
			return false;
	}
	return true;
}

static void
report_duplicate(Relation rel, IndexTuple itup, Relation heapRel)
{
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	index_deform_tuple(itup, RelationGetDescr(rel), values, isnull);

	char	   *key_desc = BuildIndexValueDescription(rel, values, isnull);

	ereport(ERROR,
			(errcode(ERRCODE_UNIQUE_VIOLATION),
			 errmsg("duplicate key value violates unique constraint \"%s\"", RelationGetRelationName(rel)),
			 key_desc != nullptr ? errdetail("Key %s already exists.", key_desc) : 0,
			 errtableconstraint(heapRel, RelationGetRelationName(rel))));
}

/*
 * The uniqueness check from offset on the write-locked leaf buf.  Returns a
 * transaction to wait for, or 0; *is_unique is cleared when mode 2 meets a
 * possible duplicate.
 */
static TransactionId
check_unique(Relation rel, IndexTuple itup, Relation heapRel, Buffer buf, OffsetNumber offset, ScanKey itup_scankey,
			 UniqueCheckMode checkUnique, bool *is_unique)
{
	int			natts = RelationGetDescr(rel)->natts;
	SnapshotData dirty = {HeapTupleSatisfiesDirty};
	Buffer		nbuf = InvalidBuffer;	/* a page right of buf, read-locked */
	bool		found = false;
	Page		page = BufferGetPage(buf);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	auto		release_extra = [&] {
		if (BufferIsValid(nbuf))
			_bt_relbuf(rel, nbuf);
		nbuf = InvalidBuffer;
	};

	for (;;)
	{
		Buffer		curbuf = BufferIsValid(nbuf) ? nbuf : buf;

		if (offset <= maxoff)
		{
			ItemId		itemid = PageGetItemId(page, offset);

			if (!ItemIdIsDead(itemid))
			{
				IndexTuple	curitup = reinterpret_cast<IndexTuple>(PageGetItem(page, itemid));

				if (!entry_equals(rel, itup_scankey, natts, curitup))
					break;		/* the run of equal keys is over */

				ItemPointerData htid = curitup->t_tid;

				if (checkUnique == UNIQUE_CHECK_EXISTING && ItemPointerEquals(&htid, &itup->t_tid))
					found = true;
				else
				{
					bool		all_dead = false;

					if (heap_hot_search(&htid, heapRel, &dirty, &all_dead))
					{
						if (checkUnique == UNIQUE_CHECK_PARTIAL)
						{
							*is_unique = false;
							release_extra();
							return InvalidTransactionId;
						}

						TransactionId xwait = TransactionIdIsValid(dirty.xmin) ? dirty.xmin : dirty.xmax;

						if (TransactionIdIsValid(xwait))
						{
							release_extra();
							return xwait;
						}

						/* A live duplicate, unless the row being inserted is itself already dead. */
						ItemPointerData own = itup->t_tid;

						if (!heap_hot_search(&own, heapRel, SnapshotSelf, nullptr))
						{
							release_extra();
							return InvalidTransactionId;
						}
						release_extra();
						_bt_relbuf(rel, buf);
						report_duplicate(rel, itup, heapRel);
					}
					else if (all_dead)
					{
						/* Dead to everyone: mark it so nobody has to look at its row again. */
						/* An index entry keeps its storage when marked dead, until removal. */
						ItemIdSet(itemid, LP_DEAD, ItemIdGetOffset(itemid), ItemIdGetLength(itemid));
						vq_bt_special(page)->flags |= BTREE_PAGE_HAS_GARBAGE;
						MarkBufferDirtyHint(curbuf, true);
					}
				}
			}
			offset++;
			continue;
		}

		/* Past the last item: the run may go on on the right sibling. */
		const BTreePageSpecial *special = vq_bt_special(page);

		if (vq_bt_is_rightmost(special) ||
			_bt_compare(rel, natts, itup_scankey, page, BTREE_HIGH_KEY) != 0)
			break;

		nbuf = lock_live_right(rel, nbuf, special->nextBlock, BTREE_READ);
		vq_bt_check_locks(kBtreeLocksPair);
		page = BufferGetPage(nbuf);
		special = vq_bt_special(page);
		maxoff = PageGetMaxOffsetNumber(page);
		offset = vq_bt_first_data_offset(special);
	}

	if (checkUnique == UNIQUE_CHECK_EXISTING && !found)
	{
		release_extra();
		_bt_relbuf(rel, buf);
		ereport(ERROR,
				(errcode(ERRCODE_INTERNAL_ERROR),
				 errmsg("failed to re-find tuple within index \"%s\"", RelationGetRelationName(rel)),
				 errhint("This may be because of a non-immutable index expression."),
				 errtableconstraint(heapRel, RelationGetRelationName(rel))));
	}
	release_extra();
	return InvalidTransactionId;
}

/* Removes the entries of the leaf whose line pointers are dead. */
static void
vacuum_one_page(Relation rel, Buffer buf, Relation heapRel)
{
	OffsetNumber deletable[MaxIndexTuplesPerPage];
	int			ndeletable = 0;
	Page		page = BufferGetPage(buf);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber off = vq_bt_first_data_offset(vq_bt_special(page)); off <= maxoff; off++)
		if (ItemIdIsDead(PageGetItemId(page, off)))
			deletable[ndeletable++] = off;
	if (ndeletable > 0)
		_bt_delitems_delete(rel, buf, deletable, ndeletable, heapRel);
}

/*
 * Chooses the page and offset of the new entry, starting at the
 * write-locked leaf *bufptr (moving right among equal keys when it is full)
 * with *offsetptr the start offset of the uniqueness check or 0; stack is
 * the descent's path, for finishing a split met on the right.
 */
static void
find_insert_location(Relation rel, Buffer *bufptr, OffsetNumber *offsetptr, int keysz, ScanKey scankey,
					 IndexTuple newtup, BTreeParentStack stack, Relation heapRel)
{
	Buffer		buf = *bufptr;
	Page		page = BufferGetPage(buf);
	Size		itemsz = MAXALIGN(IndexTupleSize(newtup));

	if (itemsz > BTREE_MAX_ITEM_SIZE)
	{
		_bt_relbuf(rel, buf);
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("index row size %lu exceeds maximum %lu for index \"%s\"", static_cast<unsigned long>(itemsz),
						static_cast<unsigned long>(BTREE_MAX_ITEM_SIZE), RelationGetRelationName(rel)),
				 errhint("Values larger than 1/3 of a buffer page cannot be indexed.\n"
						 "Consider a function index of an MD5 hash of the value, or use full text indexing."),
				 heapRel != nullptr ? errtableconstraint(heapRel, RelationGetRelationName(rel)) : 0));
	}

	bool		movedright = false;
	bool		vacuumed = false;

	while (PageGetFreeSpace(page) < itemsz)
	{
		BTreePageSpecial *special = vq_bt_special(page);

		if (vq_bt_is_leaf(special) && vq_bt_has_garbage(special))
		{
			vacuum_one_page(rel, buf, heapRel);
			vacuumed = true;
			if (PageGetFreeSpace(page) >= itemsz)
				break;
		}
		if (vq_bt_is_rightmost(special) || _bt_compare(rel, keysz, scankey, page, BTREE_HIGH_KEY) != 0 ||
			vq_random() <= kEqualKeyStopDraw)
			break;

		/*
		 * Lock the right page before letting go of this one; an unfinished
		 * split there is finished first (this page stays locked, so its
		 * right link stays the same).
		 */
		Buffer		rbuf;

		for (;;)
		{
			rbuf = lock_live_right(rel, InvalidBuffer, special->nextBlock, BTREE_WRITE);
			vq_bt_check_locks(kBtreeLocksPair);
			if (!vq_bt_is_incomplete_split(vq_bt_special(BufferGetPage(rbuf))))
				break;
			vq_bt_finish_split(rel, rbuf, stack);
		}

		page = BufferGetPage(rbuf);
		_bt_relbuf(rel, buf);
		buf = rbuf;
		movedright = true;
		vacuumed = false;
	}

	OffsetNumber newitemoff;

	if (movedright)
		newitemoff = vq_bt_first_data_offset(vq_bt_special(page));
	else if (*offsetptr != InvalidOffsetNumber && !vacuumed)
		newitemoff = *offsetptr;
	else
		newitemoff = _bt_binsrch(rel, buf, keysz, scankey, false);

	*bufptr = buf;
	*offsetptr = newitemoff;
}

bool
_bt_doinsert(Relation rel, IndexTuple itup, UniqueCheckMode checkUnique, Relation heapRel)
{
	VqBtLockBaseScope scope;
	bool		is_unique = checkUnique != UNIQUE_CHECK_NONE;
	int			natts = RelationGetDescr(rel)->natts;
	ScanKey		itup_scankey = _bt_mkscankey(rel, itup);

	for (;;)
	{
		Buffer		buf;
		BTreeParentStack stack = _bt_search(rel, natts, itup_scankey, false, &buf, BTREE_WRITE);

		/*
		 * The descent leaves the leaf read-locked: trade for a write lock and
		 * look right again, finishing a split that came meanwhile.
		 */
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		LockBuffer(buf, BTREE_WRITE);
		buf = _bt_moveright(rel, buf, natts, itup_scankey, false, true, stack, BTREE_WRITE);

		OffsetNumber offset = InvalidOffsetNumber;

		if (checkUnique != UNIQUE_CHECK_NONE)
		{
			offset = _bt_binsrch(rel, buf, natts, itup_scankey, false);

			TransactionId xwait = check_unique(rel, itup, heapRel, buf, offset, itup_scankey, checkUnique,
											   &is_unique);

			if (TransactionIdIsValid(xwait))
			{
				_bt_relbuf(rel, buf);
				XactLockTableWait(xwait);
				_bt_freestack(stack);
				continue;
			}
		}

		if (checkUnique != UNIQUE_CHECK_EXISTING)
		{
			CheckForSerializableConflictIn(rel, nullptr, buf);
			find_insert_location(rel, &buf, &offset, natts, itup_scankey, itup, stack, heapRel);
			_bt_insertonpg(rel, buf, InvalidBuffer, stack, itup, offset, false);
		}
		else
			_bt_relbuf(rel, buf);

		_bt_freestack(stack);
		break;
	}
	_bt_freeskey(itup_scankey);
	return is_unique;
}

void
_bt_insertonpg(Relation rel, Buffer buf, Buffer cbuf, BTreeParentStack stack, IndexTuple itup,
			   OffsetNumber newitemoff, bool split_only_page)
{
	Page		page = BufferGetPage(buf);
	BTreePageSpecial *special = vq_bt_special(page);
	Size		itemsz = MAXALIGN(IndexTupleSize(itup));

	/* A downlink goes into an inner page, with the child whose split it completes. */
	Assert(vq_bt_is_leaf(special) == !BufferIsValid(cbuf));

	if (PageGetFreeSpace(page) < itemsz)
	{
		bool		is_root = vq_bt_is_root(special);
		bool		is_only = vq_bt_is_leftmost(special) && vq_bt_is_rightmost(special);
		bool		newitemonleft;
		OffsetNumber firstright = _bt_findsplitloc(rel, page, newitemoff, itemsz, &newitemonleft);
		Buffer		rbuf = _bt_split(rel, buf, cbuf, firstright, newitemoff, itemsz, itup, newitemonleft);

		if (BufferIsValid(cbuf))
			_bt_relbuf(rel, cbuf);
		if (!BufferIsValid(cbuf))
			PredicateLockPageSplit(rel, BufferGetBlockNumber(buf), BufferGetBlockNumber(rbuf));
		_bt_insert_parent(rel, buf, rbuf, stack, is_root, is_only);
		return;
	}

	Buffer		metabuf = InvalidBuffer;
	BTreeMetaPage *meta = nullptr;

	if (split_only_page)
	{
		/* This page received the downlink of the only page of its level: maybe it is the fast root now. */
		metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BTREE_WRITE);
		vq_bt_check_locks(kBtreeLocksParent);
		meta = vq_bt_meta(BufferGetPage(metabuf));
		if (meta->fastLevel >= special->level)
		{
			_bt_relbuf(rel, metabuf);
			metabuf = InvalidBuffer;
			meta = nullptr;
		}
	}

	START_CRIT_SECTION();
	if (!vq_bt_add_item(page, itup, itemsz, newitemoff))
		elog(PANIC, "failed to add new item to block %u in index \"%s\"", BufferGetBlockNumber(buf),
			 RelationGetRelationName(rel));
	MarkBufferDirty(buf);
	if (meta != nullptr)
	{
		meta->fastRoot = BufferGetBlockNumber(buf);
		meta->fastLevel = special->level;
		MarkBufferDirty(metabuf);
	}
	/* The child's right half has its downlink now. */
	if (BufferIsValid(cbuf))
	{
		vq_bt_clear_incomplete_split(vq_bt_special(BufferGetPage(cbuf)));
		MarkBufferDirty(cbuf);
	}

	if (RelationNeedsWAL(rel))
	{
		BTreeInsertRecord xlrec;
		BTreeRecordMetadata xlmeta;
		BlockIdData child;
		WalRecordPiece rdata[5];
		WalRecordPiece *last = &rdata[0];
		uint8		info;

		xlrec.target.node = rel->fileLocator;
		ItemPointerSet(&xlrec.target.tid, BufferGetBlockNumber(buf), newitemoff);
		rdata[0] = {reinterpret_cast<char *>(&xlrec), SizeOfBTreeInsert, InvalidBuffer, false, nullptr};

		if (vq_bt_is_leaf(special))
			info = VQ_BTREE_INSERT;
		else
		{
			child = vq_bt_record_child(BufferGetBlockNumber(cbuf));
			rdata[1] = {reinterpret_cast<char *>(&child), SizeOfBTreeRecordChild, InvalidBuffer, false, nullptr};
			last->next = &rdata[1];
			last = &rdata[1];
			info = VQ_BTREE_INSERT_UPPER;
		}
		if (meta != nullptr)
		{
			xlmeta = {meta->root, meta->level, meta->fastRoot, meta->fastLevel};
			rdata[2] = {reinterpret_cast<char *>(&xlmeta), SizeOfBTreeRecordMetadata, InvalidBuffer, false, nullptr};
			last->next = &rdata[2];
			last = &rdata[2];
			info = VQ_BTREE_INSERT_META;
		}

		/* The item as placed: only its header in the first data slot of an inner page. */
		Size		logsz = IndexTupleSize(itup);

		if (!vq_bt_is_leaf(special) && newitemoff == vq_bt_first_data_offset(special))
			logsz = sizeof(IndexTupleData);
		rdata[3] = {reinterpret_cast<char *>(itup), static_cast<uint32>(logsz), buf, true, nullptr};
		last->next = &rdata[3];
		if (BufferIsValid(cbuf))
		{
			rdata[4] = {nullptr, 0, cbuf, true, nullptr};
			rdata[3].next = &rdata[4];
		}

		WalPosition recptr = XLogInsert(RM_BTREE_ID, info, rdata);

		if (meta != nullptr)
			PageSetLSN(BufferGetPage(metabuf), recptr);
		PageSetLSN(page, recptr);
		if (BufferIsValid(cbuf))
			PageSetLSN(BufferGetPage(cbuf), recptr);
	}
	END_CRIT_SECTION();

	if (BufferIsValid(metabuf))
	{
		if (!RecoveryInProgress())
			CacheInvalidateRelcache(rel);
		_bt_relbuf(rel, metabuf);
	}
	if (BufferIsValid(cbuf))
		_bt_relbuf(rel, cbuf);
	_bt_relbuf(rel, buf);
}
