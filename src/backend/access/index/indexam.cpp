/*
 * indexam.cpp
 *	  The generic index layer: opening and closing indexes, inserting into
 *	  them, running their scans and vacuum passes, and handing out their
 *	  support procedures.  The layer knows no index method: it calls the
 *	  routines the method's catalog row names, resolved once per index
 *	  through the function manager into the entry's call cache.
 *
 * Fetching the heap row behind an entry follows the row's heap-only chain
 * and tells the method, on its next call, when the whole chain it pointed
 * to was dead for everyone, so that the method can mark the entry dead.
 */
#include "vortaq.h"

#include <cstddef>
#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "catalog/vq_am.h"
#include "catalog/vq_class.h"
#include "fmgr.h"
#include "storage/bufmgr.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/tqual.h"
#include "vqmaster/vqstat.h"

/*
 * The procedure of one of the method's routines, read from its catalog row
 * at a byte offset; 0 when the entry carries no row.
 */
static Oid
method_procedure(Relation index, size_t offset)
{
	if (index->accessMethod == nullptr)
		return InvalidOid;

	Oid			proc;

	memcpy(&proc, reinterpret_cast<const char *>(index->accessMethod) + offset, sizeof(Oid));
	return proc;
}

static MemoryContext
index_memory(Relation index)
{
	return index->indexContext != nullptr ? index->indexContext : TopMemoryContext;
}

/* The entry's call cache, made zeroed in the index's memory context on first use. */
static IndexMethodCallCache *
call_cache(Relation index)
{
	if (index->amInfo == nullptr)
		index->amInfo = static_cast<IndexMethodCallCache *>(
			MemoryContextAllocZero(index_memory(index), sizeof(IndexMethodCallCache)));
	return index->amInfo;
}

/* Resolves the named routine into info; an error when the method names none. */
static void
resolve_routine(Relation index, size_t offset, const char *column, FunctionLookupInfo *info, MemoryContext cxt)
{
	Oid			proc = method_procedure(index, offset);

	if (proc == InvalidOid)
		elog(ERROR, "invalid %s regproc", column);
	fmgr_info_cxt(proc, info, cxt);
}

/* The lookup record of a cached routine, resolved the first time it is asked for. */
static FunctionLookupInfo *
cached_routine(Relation index, FunctionLookupInfo IndexMethodCallCache::*member, size_t offset, const char *column)
{
	FunctionLookupInfo *info = &(call_cache(index)->*member);

	if (info->fn_oid == InvalidOid)
		resolve_routine(index, offset, column, info, index_memory(index));
	return info;
}

#define ROUTINE(index, name) cached_routine((index), &IndexMethodCallCache::name, offsetof(FormData_vq_am, name), #name)

/* The method does not take its own predicate locks, so the layer takes them. */
static bool
layer_takes_predicate_locks(Relation index)
{
	return index->accessMethod == nullptr || !index->accessMethod->predicateLocks;
}

/* Unpins the scan's heap page, if any. */
static void
release_heap_buffer(IndexScanDescriptor scan)
{
	if (BufferIsValid(scan->heapBuffer))
	{
		ReleaseBuffer(scan->heapBuffer);
		scan->heapBuffer = InvalidBuffer;
	}
}

/* The begin-scan step shared by both kinds of scan. */
static IndexScanDescriptor
beginscan_internal(Relation indexRelation, int keyCount, int orderKeyCount, Snapshot snapshot)
{
	FunctionLookupInfo *procedure = ROUTINE(indexRelation, ambeginscan);

	if (layer_takes_predicate_locks(indexRelation))
		PredicateLockRelation(indexRelation, snapshot);

	/* Held for the whole scan; index_endscan drops it. */
	RelationIncrementReferenceCount(indexRelation);

	Datum		result = FunctionCall3Coll(procedure, InvalidOid, PointerGetDatum(indexRelation),
										   Int32GetDatum(keyCount), Int32GetDatum(orderKeyCount));

	return reinterpret_cast<IndexScanDescriptor>(DatumGetPointer(result));
}

Relation
index_open(Oid relationId, LockMode lockmode)
{
	Relation	r = relation_open(relationId, lockmode);

	if (RelationGetForm(r)->relkind != RELKIND_INDEX)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not an index", RelationGetRelationName(r))));
	return r;
}

/* Drops the reference, then the lock (unless NoLock), as for any relation. */
void
index_close(Relation relation, LockMode lockmode)
{
	relation_close(relation, lockmode);
}

bool
index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heapTid, Relation heapRelation,
			 UniqueCheckMode checkUnique)
{
	FunctionLookupInfo *procedure = ROUTINE(indexRelation, aminsert);

	if (layer_takes_predicate_locks(indexRelation))
		CheckForSerializableConflictIn(indexRelation, nullptr, InvalidBuffer);

	Datum		result = FunctionCall6Coll(procedure, InvalidOid, PointerGetDatum(indexRelation),
										   PointerGetDatum(values), PointerGetDatum(isnull), PointerGetDatum(heapTid),
										   PointerGetDatum(heapRelation), Int32GetDatum(checkUnique));

	return DatumGetBool(result);
}

IndexScanDescriptor
index_beginscan(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int keyCount, int orderKeyCount)
{
	IndexScanDescriptor scan = beginscan_internal(indexRelation, keyCount, orderKeyCount, snapshot);

	scan->heapRelation = heapRelation;
	scan->snapshot = snapshot;
	return scan;
}

IndexScanDescriptor
index_beginscan_bitmap(Relation indexRelation, Snapshot snapshot, int keyCount)
{
	IndexScanDescriptor scan = beginscan_internal(indexRelation, keyCount, 0, snapshot);

	scan->snapshot = snapshot;
	return scan;
}

void
index_rescan(IndexScanDescriptor scan, ScanKey keys, int keyCount, ScanKey orderKeys, int orderKeyCount)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, amrescan);

	release_heap_buffer(scan);
	scan->continueHot = false;
	scan->killPriorTuple = false;
	FunctionCall5Coll(procedure, InvalidOid, PointerGetDatum(scan), PointerGetDatum(keys), Int32GetDatum(keyCount),
					  PointerGetDatum(orderKeys), Int32GetDatum(orderKeyCount));
}

void
index_endscan(IndexScanDescriptor scan)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, amendscan);
	Relation	index = scan->indexRelation;

	release_heap_buffer(scan);
	FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
	RelationDecrementReferenceCount(index);
	IndexScanEnd(scan);
}

void
index_markpos(IndexScanDescriptor scan)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, ammarkpos);

	FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
}

void
index_restrpos(IndexScanDescriptor scan)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, amrestrpos);

	/* Restoring abandons the chain in progress. */
	scan->continueHot = false;
	scan->killPriorTuple = false;
	FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(scan));
}

ItemPointer
index_getnext_tid(IndexScanDescriptor scan, ScanOrder direction)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, amgettuple);
	bool		found = DatumGetBool(FunctionCall2Coll(procedure, InvalidOid, PointerGetDatum(scan),
													   Int32GetDatum(static_cast<int32>(direction))));

	/* The method has acted on the verdict about the entry it returned before. */
	scan->killPriorTuple = false;

	if (!found)
	{
		release_heap_buffer(scan);
		return nullptr;
	}
	vqstat_count_index_tuples(scan->indexRelation->statsInfo, 1);
	return &scan->heapTuple.t_self;
}

HeapTuple
index_fetch_heap(IndexScanDescriptor scan)
{
	ItemPointer tid = &scan->heapTuple.t_self;
	bool		all_dead = false;

	if (!scan->continueHot)
	{
		Buffer		previous = scan->heapBuffer;

		scan->heapBuffer = ReleaseAndReadBuffer(scan->heapBuffer, scan->heapRelation,
												ItemPointerGetBlockNumber(tid));
		/* A page is offered for pruning when the scan arrives on it, not at every entry. */
		if (scan->heapBuffer != previous)
			heap_page_prune_opt(scan->heapRelation, scan->heapBuffer, RecentGlobalXmin);
	}

	LockBuffer(scan->heapBuffer, BUFFER_LOCK_SHARE);
	bool		found = heap_hot_search_buffer(tid, scan->heapRelation, scan->heapBuffer, scan->snapshot,
											   &scan->heapTuple, &all_dead, !scan->continueHot);

	LockBuffer(scan->heapBuffer, BUFFER_LOCK_UNLOCK);

	if (found)
	{
		/*
		 * An MVCC snapshot sees at most one member of a chain; any other may
		 * see several, so the next call goes on in the same chain.
		 */
		scan->continueHot = scan->snapshot->visibility_routine != HeapTupleSatisfiesMVCC;
		vqstat_count_heap_fetch(scan->indexRelation->statsInfo);
		return &scan->heapTuple;
	}

	scan->continueHot = false;
	/* What is dead on a standby need not be dead on the primary: never kill there. */
	if (!scan->startedDuringRecovery)
		scan->killPriorTuple = all_dead;
	return nullptr;
}

HeapTuple
index_getnext(IndexScanDescriptor scan, ScanOrder direction)
{
	for (;;)
	{
		if (!scan->continueHot && index_getnext_tid(scan, direction) == nullptr)
			return nullptr;

		HeapTuple	tuple = index_fetch_heap(scan);

		if (tuple != nullptr)
			return tuple;
	}
}

int64
index_getbitmap(IndexScanDescriptor scan, TIDBitmap *bitmap)
{
	FunctionLookupInfo *procedure = ROUTINE(scan->indexRelation, amgetbitmap);

	scan->killPriorTuple = false;

	Datum		result = FunctionCall2Coll(procedure, InvalidOid, PointerGetDatum(scan), PointerGetDatum(bitmap));
	int64		count = DatumGetInt64(result);

	pfree(DatumGetPointer(result));
	vqstat_count_index_tuples(scan->indexRelation->statsInfo, count);
	return count;
}

IndexVacuumStats *
index_bulk_delete(IndexVacuumRequest *request, IndexVacuumStats *stats, IndexBulkDeleteCallback callback,
				  void *callbackState)
{
	FunctionLookupInfo procedure;

	resolve_routine(request->index, offsetof(FormData_vq_am, ambulkdelete), "ambulkdelete", &procedure,
					CurrentMemoryContext);

	Datum		result = FunctionCall4Coll(&procedure, InvalidOid, PointerGetDatum(request), PointerGetDatum(stats),
										   PointerGetDatum(reinterpret_cast<void *>(callback)),
										   PointerGetDatum(callbackState));

	return reinterpret_cast<IndexVacuumStats *>(DatumGetPointer(result));
}

IndexVacuumStats *
index_vacuum_cleanup(IndexVacuumRequest *request, IndexVacuumStats *stats)
{
	FunctionLookupInfo procedure;

	resolve_routine(request->index, offsetof(FormData_vq_am, amvacuumcleanup), "amvacuumcleanup", &procedure,
					CurrentMemoryContext);

	Datum		result = FunctionCall2Coll(&procedure, InvalidOid, PointerGetDatum(request), PointerGetDatum(stats));

	return reinterpret_cast<IndexVacuumStats *>(DatumGetPointer(result));
}

bool
index_can_return(Relation indexRelation)
{
	if (method_procedure(indexRelation, offsetof(FormData_vq_am, amcanreturn)) == InvalidOid)
		return false;

	FunctionLookupInfo *procedure = ROUTINE(indexRelation, amcanreturn);

	return DatumGetBool(FunctionCall1Coll(procedure, InvalidOid, PointerGetDatum(indexRelation)));
}

RegProcedure
index_getprocid(Relation indexRelation, AttrNumber column, uint16 procnum)
{
	int			position = (column - 1) * indexRelation->accessMethod->amsupport + (procnum - 1);

	return indexRelation->supportProcs != nullptr ? indexRelation->supportProcs[position] : InvalidOid;
}

FunctionLookupInfo *
index_getprocinfo(Relation indexRelation, AttrNumber column, uint16 procnum)
{
	int			position = (column - 1) * indexRelation->accessMethod->amsupport + (procnum - 1);
	Oid			procId = index_getprocid(indexRelation, column, procnum);

	if (procId == InvalidOid)
		elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", procnum, column,
			 RelationGetRelationName(indexRelation));

	FunctionLookupInfo *info = &indexRelation->supportInfo[position];

	if (info->fn_oid == InvalidOid)
		fmgr_info_cxt(procId, info, index_memory(indexRelation));
	return info;
}
