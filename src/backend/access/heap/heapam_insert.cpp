/*
 * heapam_insert.cpp
 *	  Storing new row versions in a heap, one at a time or a page at a time,
 *	  with their insert and multi-insert WAL records, and forcing a relation
 *	  loaded without WAL to disk.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/transam.h"
#include "access/tuptoaster.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "access/xloginsert.h"
#include "catalog/catalog.h"
#include "catalog/storage.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "vqmaster/vqstat.h"

/*
 * Stamps a new version's header for this transaction and command, gives it
 * an OID when the table has them, and moves long values out of the way.
 * Returns the version to store: tup itself, or a new copy.
 */
static HeapTuple
prepare_insert(Relation relation, HeapTuple tup, TransactionId xid, CommandId cid, int options)
{
	HeapTupleHeader td = tup->t_data;

	if (RelationGetForm(relation) != nullptr && RelationGetForm(relation)->relhasoids)
	{
		/*
		 * The OID lives in a slot the tuple was formed with; a tuple formed
		 * without one has no room for it, and writing it anyway would
		 * overwrite the null bitmap.
		 */
		if (!(td->t_infomask & HEAP_HASOID))
			elog(ERROR, "row for relation \"%s\" has no room for an OID", RelationGetRelationName(relation));
		if (HeapTupleHeaderGetOid(td) == InvalidOid)
			HeapTupleHeaderSetOid(td, GetNewOid(relation));
	}

	td->t_infomask &= static_cast<uint16>(~HEAP_XACT_MASK);
	td->t_infomask2 &= static_cast<uint16>(~HEAP2_XACT_MASK);
	td->t_infomask |= HEAP_XMAX_INVALID;
	if (options & HEAP_INSERT_FROZEN)
	{
		heap_set_xmin(td, FrozenTransactionId);
		td->t_infomask |= HEAP_XMIN_COMMITTED;
	}
	else
		heap_set_xmin(td, xid);
	td->t_choice.t_heap.t_field3.t_cid = cid;
	heap_set_xmax(td, InvalidTransactionId);
	tup->t_tableOid = RelationGetRelid(relation);

	char		relkind = RelationGetForm(relation) != nullptr ? RelationGetForm(relation)->relkind : RELKIND_RELATION;

	if (relkind != RELKIND_RELATION && relkind != RELKIND_MATVIEW)
		return tup;
	if (HeapTupleHasExternal(tup) || tup->t_len > TOAST_TUPLE_THRESHOLD)
		return toast_insert_or_update(relation, tup, nullptr, options);
	return tup;
}

static bool
insert_needs_wal(Relation relation, int options)
{
	/*
	 * The caller asks to skip WAL only for a file new in this transaction at
	 * wal_level minimal; once the transaction logged a change to the file,
	 * the rest is logged too.  Asked first: RelationNeedsWAL marks the file.
	 */
	if ((options & HEAP_INSERT_SKIP_WAL) && !vq_file_logged_in_xact(relation))
		return false;
	return RelationNeedsWAL(relation);
}

/* Clears the page's all-visible flag and its map bit; true when it was set. */
static bool
clear_all_visible(Relation relation, Buffer buffer, Buffer vmbuffer)
{
	PageHeader	ph = PageHeaderOf(BufferGetPage(buffer));

	if (!(ph->pd_flags & PD_ALL_VISIBLE))
		return false;
	ph->pd_flags &= static_cast<uint16>(~PD_ALL_VISIBLE);
	visibilitymap_clear(relation, BufferGetBlockNumber(buffer), vmbuffer);
	return true;
}

/* The bytes of a stored version after its fixed header: null bitmap, OID, data. */
static char *
tuple_body(HeapTuple tuple)
{
	return reinterpret_cast<char *>(tuple->t_data) + SizeofHeapTupleHeader;
}

static uint32
tuple_body_len(HeapTuple tuple)
{
	return tuple->t_len - static_cast<uint32>(SizeofHeapTupleHeader);
}

static WalPosition
log_heap_insert(Relation relation, Buffer buffer, HeapTuple heaptup, bool all_visible_cleared)
{
	xl_heap_insert xlrec;
	xl_heap_header xlhdr;
	WalRecordPiece rdata[3];
	uint8		info = XLOG_HEAP_INSERT;
	Buffer		tied = buffer;

	memset(&xlrec, 0, sizeof(xlrec));
	xlrec.target.node = relation->fileLocator;
	xlrec.target.tid = heaptup->t_self;
	xlrec.all_visible_cleared = all_visible_cleared;

	xlhdr.t_infomask2 = heaptup->t_data->t_infomask2;
	xlhdr.t_infomask = heaptup->t_data->t_infomask;
	xlhdr.t_hoff = heaptup->t_data->t_hoff;

	/*
	 * The first version on a page that has nothing else is replayed onto a
	 * freshly initialised page: its data alone rebuilds the page, so no
	 * image of it is needed.
	 */
	if (ItemPointerGetOffsetNumber(&heaptup->t_self) == FirstOffsetNumber &&
		PageGetMaxOffsetNumber(BufferGetPage(buffer)) == FirstOffsetNumber)
	{
		info |= XLOG_HEAP_INIT_PAGE;
		tied = InvalidBuffer;
	}

	rdata[0] = {reinterpret_cast<char *>(&xlrec), static_cast<uint32>(SizeOfHeapInsert), InvalidBuffer, false,
				&rdata[1]};
	rdata[1] = {reinterpret_cast<char *>(&xlhdr), static_cast<uint32>(SizeOfHeapHeader), tied, true, &rdata[2]};
	rdata[2] = {tuple_body(heaptup), tuple_body_len(heaptup), tied, true, nullptr};
	return XLogInsert(RM_HEAP_ID, info, rdata);
}

Oid
heap_insert(Relation relation, HeapTuple tup, CommandId cid, int options, BulkInsertState bistate)
{
	TransactionId xid = GetCurrentTransactionId();
	HeapTuple	heaptup = prepare_insert(relation, tup, xid, cid, options);
	Buffer		vmbuffer = InvalidBuffer;
	Buffer		buffer = RelationGetBufferForTuple(relation, heaptup->t_len, InvalidBuffer, options, bistate,
												   &vmbuffer, nullptr);

	CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

	START_CRIT_SECTION();

	RelationPutHeapTuple(relation, buffer, heaptup);

	bool		all_visible_cleared = clear_all_visible(relation, buffer, vmbuffer);

	MarkBufferDirty(buffer);
	if (insert_needs_wal(relation, options))
	{
		WalPosition recptr = log_heap_insert(relation, buffer, heaptup, all_visible_cleared);

		PageSetLSN(BufferGetPage(buffer), recptr);
	}

	END_CRIT_SECTION();

	UnlockReleaseBuffer(buffer);
	if (vmbuffer != InvalidBuffer)
		ReleaseBuffer(vmbuffer);

	CacheInvalidateHeapTuple(relation, heaptup, nullptr);
	vqstat_count_heap_insert(relation, 1);

	if (heaptup != tup)
	{
		tup->t_self = heaptup->t_self;
		heap_freetuple(heaptup);
	}
	return HeapTupleGetOid(tup);
}

Oid
simple_heap_insert(Relation relation, HeapTuple tup)
{
	return heap_insert(relation, tup, GetCurrentCommandId(true), 0, nullptr);
}

/*
 * Builds the multi-insert record of the versions tuples[0 .. n-1], just
 * placed on buffer's page, in scratch (one page: the versions fit on one
 * page, so their data and the per-version headers fit in one too).
 */
static WalPosition
log_heap_multi_insert(Relation relation, Buffer buffer, HeapTuple *tuples, int n, bool all_visible_cleared,
					  char *scratch)
{
	Page		page = BufferGetPage(buffer);
	bool		init = ItemPointerGetOffsetNumber(&tuples[0]->t_self) == FirstOffsetNumber &&
		PageGetMaxOffsetNumber(page) == n;
	xl_heap_multi_insert *xlrec = reinterpret_cast<xl_heap_multi_insert *>(scratch);
	char	   *ptr = scratch + SizeOfHeapMultiInsert;

	memset(xlrec, 0, SizeOfHeapMultiInsert);
	xlrec->node = relation->fileLocator;
	xlrec->blkno = BufferGetBlockNumber(buffer);
	xlrec->all_visible_cleared = all_visible_cleared;
	xlrec->ntuples = static_cast<uint16>(n);

	/* With an initialised page the versions take offsets 1..n: no list is needed. */
	if (!init)
	{
		for (int i = 0; i < n; i++)
		{
			OffsetNumber off = ItemPointerGetOffsetNumber(&tuples[i]->t_self);

			memcpy(ptr, &off, sizeof(off));
			ptr += sizeof(OffsetNumber);
		}
	}

	char	   *tupledata = ptr;

	for (int i = 0; i < n; i++)
	{
		HeapTuple	tup = tuples[i];
		xl_multi_insert_tuple entry;

		/* Each entry starts at an even position of the record data. */
		char	   *aligned = scratch + SHORTALIGN(ptr - scratch);

		if (aligned != ptr)
			*ptr = 0;
		ptr = aligned;
		entry.datalen = static_cast<uint16>(tuple_body_len(tup));
		entry.t_infomask2 = tup->t_data->t_infomask2;
		entry.t_infomask = tup->t_data->t_infomask;
		entry.t_hoff = tup->t_data->t_hoff;
		memcpy(ptr, &entry.datalen, 2);
		memcpy(ptr + 2, &entry.t_infomask2, 2);
		memcpy(ptr + 4, &entry.t_infomask, 2);
		ptr[6] = static_cast<char>(entry.t_hoff);
		ptr += SizeOfMultiInsertTuple;
		memcpy(ptr, tuple_body(tup), tuple_body_len(tup));
		ptr += tuple_body_len(tup);
	}
	Assert(ptr - scratch <= BLCKSZ);

	Buffer		tied = init ? InvalidBuffer : buffer;
	WalRecordPiece rdata[2];

	rdata[0] = {scratch, static_cast<uint32>(tupledata - scratch), InvalidBuffer, false, &rdata[1]};
	rdata[1] = {tupledata, static_cast<uint32>(ptr - tupledata), tied, true, nullptr};
	return XLogInsert(RM_HEAP2_ID, XLOG_HEAP2_MULTI_INSERT | (init ? XLOG_HEAP_INIT_PAGE : 0), rdata);
}

void
heap_multi_insert(Relation relation, HeapTuple *tuples, int ntuples, CommandId cid, int options,
				  BulkInsertState bistate)
{
	TransactionId xid = GetCurrentTransactionId();
	bool		needwal = insert_needs_wal(relation, options);
	Size		saveFreeSpace = RelationGetTargetPageFreeSpace(relation, 100);
	HeapTuple  *heaptuples = palloc_array<HeapTuple>(Max(ntuples, 1));
	/* Allocated now: nothing may be allocated inside the critical sections below. */
	char	   *scratch = needwal ? static_cast<char *>(palloc(BLCKSZ)) : nullptr;

	for (int i = 0; i < ntuples; i++)
		heaptuples[i] = prepare_insert(relation, tuples[i], xid, cid, options);

	CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

	int			ndone = 0;

	while (ndone < ntuples)
	{
		Buffer		vmbuffer = InvalidBuffer;
		Buffer		buffer = RelationGetBufferForTuple(relation, heaptuples[ndone]->t_len, InvalidBuffer, options,
													   bistate, &vmbuffer, nullptr);
		Page		page = BufferGetPage(buffer);
		int			nthispage;

		START_CRIT_SECTION();

		RelationPutHeapTuple(relation, buffer, heaptuples[ndone]);
		for (nthispage = 1; ndone + nthispage < ntuples; nthispage++)
		{
			HeapTuple	heaptup = heaptuples[ndone + nthispage];

			if (PageGetHeapFreeSpace(page) < MAXALIGN(heaptup->t_len) + saveFreeSpace)
				break;
			RelationPutHeapTuple(relation, buffer, heaptup);
		}

		bool		all_visible_cleared = clear_all_visible(relation, buffer, vmbuffer);

		MarkBufferDirty(buffer);
		if (needwal)
		{
			WalPosition recptr = log_heap_multi_insert(relation, buffer, &heaptuples[ndone], nthispage,
													   all_visible_cleared, scratch);

			PageSetLSN(page, recptr);
		}

		END_CRIT_SECTION();

		UnlockReleaseBuffer(buffer);
		if (vmbuffer != InvalidBuffer)
			ReleaseBuffer(vmbuffer);
		ndone += nthispage;
	}

	/* A sequential scan may have locked the table since the first check. */
	CheckForSerializableConflictIn(relation, nullptr, InvalidBuffer);

	if (IsSystemRelation(relation))
		for (int i = 0; i < ntuples; i++)
			CacheInvalidateHeapTuple(relation, heaptuples[i], nullptr);

	for (int i = 0; i < ntuples; i++)
	{
		tuples[i]->t_self = heaptuples[i]->t_self;
		if (heaptuples[i] != tuples[i])
			heap_freetuple(heaptuples[i]);
	}
	vqstat_count_heap_insert(relation, ntuples);

	pfree(heaptuples);
	if (scratch != nullptr)
		pfree(scratch);
}

/* Writes out the relation's buffers and forces its main fork to disk. */
static void
sync_main_fork(Relation relation)
{
	FlushRelationBuffers(relation);
	RelationOpenSmgr(relation);
	smgrimmedsync(relation->storage, MAIN_FORKNUM);
}

void
heap_sync(Relation relation)
{
	if (!RelationNeedsWAL(relation))
		return;

	sync_main_fork(relation);

	Oid			toastrelid = RelationGetForm(relation) != nullptr ? RelationGetForm(relation)->reltoastrelid : InvalidOid;

	if (toastrelid == InvalidOid)
		return;

	Relation	toastrel = heap_open(toastrelid, AccessShareLock);

	sync_main_fork(toastrel);
	relation_close(toastrel, AccessShareLock);
}
