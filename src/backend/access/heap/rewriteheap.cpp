/*
 * rewriteheap.cpp
 *	  Writing a table anew into a fresh relation file.
 *
 * The commands that rebuild a table copy every live and recently dead
 * row version into a new heap, in an order of their choosing.  Pages are
 * filled in local memory and appended to the new file directly, bypassing
 * the buffer pool and the free-space map; old ids are frozen on the way.
 *
 * Versions move to new locators, so each version's ctid must come to name
 * its successor's new locator, although the successor may be copied
 * before or after it.  Two hash tables keep the chains together:
 *  - unresolved: a version whose successor is not written yet waits here,
 *	  under (its updating transaction, its old ctid), with a copy of it;
 *  - old-to-new: a written version that has a predecessor perhaps still to
 *	  come leaves its new locator here, under (its xmin, its old locator).
 * Whichever of a pair comes second finds the other and completes the link.
 */
#include "vortaq.h"

#include "access/rewriteheap.h"

#include <cstring>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "storage/bufpage.h"
#include "storage/smgr.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/tqual.h"

/* What identifies a version across the two tables: a transaction and an old locator. */
struct TidHashKey
{
	TransactionId xmin;
	ItemPointerData tid;
	uint16		zero;			/* always 0: the key has no padding, whose bytes a copy need not keep */
};

static_assert(sizeof(TidHashKey) == 12, "the key is hashed and compared bytewise");

/* A version waiting for its successor's new locator. */
struct UnresolvedTupData
{
	TidHashKey	key;
	ItemPointerData old_tid;	/* its own old locator */
	HeapTuple	tuple;			/* its copy, to be written */
};

/* Where a written version went. */
struct OldToNewMappingData
{
	TidHashKey	key;
	ItemPointerData new_tid;
};

struct RewriteStateData
{
	Relation	new_heap;
	char	   *page;			/* the page being filled, 8-aligned */
	BlockNumber next_block;		/* where that page goes */
	bool		page_valid;		/* it holds an initialised page */
	bool		use_wal;
	TransactionId oldest_xmin;
	TransactionId freeze_xid;
	MultiXactId freeze_multi;
	MemoryContext cxt;
	DynaHashTable *unresolved;
	DynaHashTable *old_new;
};

static DynaHashTable *
rewrite_table(const char *name, Size entry_size, MemoryContext cxt)
{
	DynaHashControl ctl{};

	ctl.key_size = sizeof(TidHashKey);
	ctl.entry_size = entry_size;
	ctl.hash = tag_hash;
	ctl.context = cxt;
	return hash_create(name, 128, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
}

static TidHashKey
tid_key(TransactionId xid, const ItemPointerData &tid)
{
	TidHashKey	key;

	memset(&key, 0, sizeof(key));
	key.xmin = xid;
	key.tid = tid;
	key.zero = 0;
	return key;
}

RewriteState
begin_heap_rewrite(Relation newHeap, TransactionId oldestXmin, TransactionId freezeXid, MultiXactId freezeMulti,
				   bool useWal)
{
	MemoryContext cxt = AllocSetContextCreate(CurrentMemoryContext, "Table rewrite", ALLOCSET_DEFAULT_MINSIZE,
											  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
	MemoryContext old = SwitchToMemoryContext(cxt);
	RewriteState state = palloc0_object<RewriteStateData>();

	state->new_heap = newHeap;
	state->page = static_cast<char *>(palloc(BLCKSZ));
	state->next_block = RelationGetNumberOfBlocksInFork(newHeap, MAIN_FORKNUM);
	state->page_valid = false;
	state->use_wal = useWal;
	state->oldest_xmin = oldestXmin;
	state->freeze_xid = freezeXid;
	state->freeze_multi = freezeMulti;
	state->cxt = cxt;
	state->unresolved = rewrite_table("Rewrite / Unresolved ctids", sizeof(UnresolvedTupData), cxt);
	state->old_new = rewrite_table("Rewrite / Old to new tid map", sizeof(OldToNewMappingData), cxt);
	SwitchToMemoryContext(old);
	return state;
}

/* Appends the page being filled to the new heap's main fork (logged whole first when WAL is used). */
static void
flush_page(RewriteState state)
{
	Relation	rel = state->new_heap;
	Page		page = state->page;

	if (state->use_wal)
		(void) log_newpage(&rel->fileLocator, MAIN_FORKNUM, state->next_block, page);
	PageSetChecksumInplace(page, state->next_block);
	RelationOpenSmgr(rel);
	smgrextend(rel->storage, MAIN_FORKNUM, state->next_block, page, true);
	state->next_block++;
	state->page_valid = false;
}

/* Writes one version to the page being filled; tup->t_self gets its new locator. */
static void
raw_heap_insert(RewriteState state, HeapTuple tup)
{
	Relation	rel = state->new_heap;
	HeapTuple	heaptup = tup;

	/* A TOAST table's own rows are never toasted again. */
	if (rel->classRow->relkind != RELKIND_TOASTVALUE &&
		(HeapTupleHasExternal(tup) || tup->t_len > TOAST_TUPLE_THRESHOLD))
	{
		int			options = HEAP_INSERT_SKIP_FSM;

		if (!state->use_wal)
			options |= HEAP_INSERT_SKIP_WAL;
		heaptup = toast_insert_or_update(rel, tup, nullptr, options);
	}

	Size		len = MAXALIGN(heaptup->t_len);

	if (len > MaxHeapTupleSize)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("row is too big: size %lu, maximum size %lu", static_cast<unsigned long>(len),
						static_cast<unsigned long>(MaxHeapTupleSize))));

	Size		reserve = RelationGetTargetPageFreeSpace(rel, 100);

	if (state->page_valid && PageGetHeapFreeSpace(state->page) < len + reserve)
		flush_page(state);
	if (!state->page_valid)
	{
		PageInit(state->page, BLCKSZ, 0);
		state->page_valid = true;
	}

	OffsetNumber off = PageAddItem(state->page, heaptup->t_data, heaptup->t_len, InvalidOffsetNumber, false, true);

	if (off == InvalidOffsetNumber)
		elog(ERROR, "failed to add tuple");

	ItemPointerSet(&tup->t_self, state->next_block, off);

	/* The end of its chain points to itself. */
	if (ItemPointerGetOffsetNumber(&tup->t_data->t_ctid) == InvalidOffsetNumber)
	{
		HeapTupleHeader onpage = reinterpret_cast<HeapTupleHeader>(PageGetItem(state->page,
																				PageGetItemId(state->page, off)));

		onpage->t_ctid = tup->t_self;
	}
	if (heaptup != tup)
		heap_freetuple(heaptup);
}

void
rewrite_heap_tuple(RewriteState state, HeapTuple oldTuple, HeapTuple newTuple)
{
	MemoryContext oldcxt = SwitchToMemoryContext(state->cxt);
	HeapTupleHeader oldhdr = oldTuple->t_data;
	HeapTupleHeader newhdr = newTuple->t_data;

	/* The transaction fields come along; HOT bits and keys-updated do not, chains get plain links. */
	newhdr->t_choice.t_heap = oldhdr->t_choice.t_heap;
	newhdr->t_infomask = static_cast<uint16>((newhdr->t_infomask & ~HEAP_XACT_MASK) |
											 (oldhdr->t_infomask & HEAP_XACT_MASK));
	newhdr->t_infomask2 = static_cast<uint16>(newhdr->t_infomask2 & ~HEAP2_XACT_MASK);

	(void) heap_freeze_tuple(newhdr, state->freeze_xid, state->freeze_multi);

	ItemPointerSetInvalid(&newhdr->t_ctid);

	/* An updated version waits until its successor's new locator is known. */
	if (!(oldhdr->t_infomask & HEAP_XMAX_INVALID) && !HeapTupleHeaderIsOnlyLocked(oldhdr) &&
		!ItemPointerEquals(&oldTuple->t_self, &oldhdr->t_ctid))
	{
		TidHashKey	key = tid_key(heap_update_xid(oldhdr), oldhdr->t_ctid);
		bool		found;
		auto	   *mapping = static_cast<OldToNewMappingData *>(
			hash_search(state->old_new, &key, HASH_ACTION_FIND, &found));

		if (mapping != nullptr)
		{
			newhdr->t_ctid = mapping->new_tid;
			(void) hash_search(state->old_new, &key, HASH_ACTION_REMOVE, &found);
		}
		else
		{
			auto	   *unresolved = static_cast<UnresolvedTupData *>(
				hash_search(state->unresolved, &key, HASH_ACTION_ENTER, &found));

			Assert(!found);
			unresolved->old_tid = oldTuple->t_self;
			unresolved->tuple = heap_copytuple(newTuple);
			SwitchToMemoryContext(oldcxt);
			return;
		}
	}

	/* Write it; then any predecessors waiting for it, one after another. */
	ItemPointerData old_tid = oldTuple->t_self;
	HeapTuple	tup = newTuple;
	bool		free_tup = false;

	for (;;)
	{
		raw_heap_insert(state, tup);

		ItemPointerData new_tid = tup->t_self;
		TransactionId xmin = heap_xmin(tup->t_data);
		bool		more = false;

		if ((tup->t_data->t_infomask & HEAP_UPDATED) && !TransactionIdPrecedes(xmin, state->oldest_xmin))
		{
			TidHashKey	key = tid_key(xmin, old_tid);
			bool		found;
			auto	   *unresolved = static_cast<UnresolvedTupData *>(
				hash_search(state->unresolved, &key, HASH_ACTION_FIND, &found));

			if (unresolved != nullptr)
			{
				HeapTuple	pred = unresolved->tuple;

				old_tid = unresolved->old_tid;
				pred->t_data->t_ctid = new_tid;
				(void) hash_search(state->unresolved, &key, HASH_ACTION_REMOVE, &found);
				if (free_tup)
					heap_freetuple(tup);
				tup = pred;
				free_tup = true;
				more = true;
			}
			else
			{
				auto	   *mapping = static_cast<OldToNewMappingData *>(
					hash_search(state->old_new, &key, HASH_ACTION_ENTER, &found));

				Assert(!found);
				mapping->new_tid = new_tid;
			}
		}
		if (!more)
			break;
	}
	if (free_tup)
		heap_freetuple(tup);
	SwitchToMemoryContext(oldcxt);
}

bool
rewrite_heap_dead_tuple(RewriteState state, HeapTuple oldTuple)
{
	TidHashKey	key = tid_key(heap_xmin(oldTuple->t_data), oldTuple->t_self);
	bool		found;
	auto	   *unresolved = static_cast<UnresolvedTupData *>(
		hash_search(state->unresolved, &key, HASH_ACTION_FIND, &found));

	if (unresolved == nullptr)
		return false;

	/* Its predecessor, whose deleter committed after this version's inserter, is dead too. */
	heap_freetuple(unresolved->tuple);
	(void) hash_search(state->unresolved, &key, HASH_ACTION_REMOVE, &found);
	return true;
}

void
end_heap_rewrite(RewriteState state)
{
	/* Versions still waiting: their successors are gone; they end pointing to themselves. */
	DynaHashScan scan;
	UnresolvedTupData *unresolved;

	hash_seq_init(&scan, state->unresolved);
	while ((unresolved = static_cast<UnresolvedTupData *>(hash_seq_search(&scan))) != nullptr)
	{
		ItemPointerSetInvalid(&unresolved->tuple->t_data->t_ctid);
		raw_heap_insert(state, unresolved->tuple);
	}

	if (state->page_valid)
		flush_page(state);

	/*
	 * The pages bypassed the pool, so no checkpoint can have written them
	 * and replay from one taken meanwhile would not rebuild them: the new
	 * heap (and its TOAST table) goes to disk before commit.
	 */
	if (RelationNeedsWAL(state->new_heap))
		heap_sync(state->new_heap);

	MemoryContextDelete(state->cxt);
}

int32
rewrite_unresolved_count(RewriteState state)
{
	return hash_get_num_entries(state->unresolved);
}

int32
rewrite_mapped_count(RewriteState state)
{
	return hash_get_num_entries(state->old_new);
}
