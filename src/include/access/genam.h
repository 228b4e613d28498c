/*
 * genam.h
 *	  The generic index layer: how every caller outside the index methods
 *	  opens, scans, inserts into and vacuums an index, the method routines it
 *	  calls with their fixed argument lists, catalog scans, and the text of
 *	  index key values for error details.
 */
#ifndef VQ_ACCESS_GENAM_H
#define VQ_ACCESS_GENAM_H

#include "access/relscan.h"
#include "access/skey.h"
#include "fmgr.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "utils/rel.h"

struct TIDBitmap;

/* Uniqueness mode of an insertion. */
enum UniqueCheckMode : int32
{
	UNIQUE_CHECK_NONE = 0,		/* no check */
	UNIQUE_CHECK_YES = 1,		/* wait for running inserters or deleters, fail on a live duplicate */
	UNIQUE_CHECK_PARTIAL = 2,	/* report a possible duplicate; neither wait nor fail */
	UNIQUE_CHECK_EXISTING = 3	/* recheck an entry made earlier: find it, fail on another live one */
};

/* Input of bulk deletion and post-vacuum cleanup. */
struct IndexVacuumRequest
{
	Relation	index;
	bool		analyzeOnly;
	bool		estimatedCount; /* heapRowCount is an estimate */
	int32		messageLevel;
	double		heapRowCount;
	BufferRing *strategy;
};

/* Result of bulk deletion and cleanup; a method allocates it zeroed when passed null. */
struct IndexVacuumStats
{
	uint32		pageCount;
	uint32		pagesRemoved;
	bool		estimatedCount;
	double		tupleCount;
	double		tuplesRemoved;
	uint32		pagesDeleted;
	uint32		pagesFree;
};

/* Bulk-delete callback: true when the entry pointing at this heap row must go. */
typedef bool (*IndexBulkDeleteCallback) (ItemPointer heapTid, void *state);

/*
 * Lookup records of an index's method routines, resolved on first use
 * (fn_oid 0 = not yet).  Bulk delete and cleanup are resolved at each call.
 */
struct IndexMethodCallCache
{
	FunctionLookupInfo aminsert;
	FunctionLookupInfo ambeginscan;
	FunctionLookupInfo amgettuple;
	FunctionLookupInfo amgetbitmap;
	FunctionLookupInfo amrescan;
	FunctionLookupInfo amendscan;
	FunctionLookupInfo ammarkpos;
	FunctionLookupInfo amrestrpos;
	FunctionLookupInfo amcanreturn;
};

/* Opening and closing. */
extern Relation index_open(Oid relationId, LockMode lockmode);
extern void index_close(Relation relation, LockMode lockmode);

/* Insertion; for UNIQUE_CHECK_PARTIAL the result is true when surely unique. */
extern bool index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heapTid,
						 Relation heapRelation, UniqueCheckMode checkUnique);

/* Scans. */
extern IndexScanDescriptor index_beginscan(Relation heapRelation, Relation indexRelation, Snapshot snapshot,
										   int keyCount, int orderKeyCount);
extern IndexScanDescriptor index_beginscan_bitmap(Relation indexRelation, Snapshot snapshot, int keyCount);
extern void index_rescan(IndexScanDescriptor scan, ScanKey keys, int keyCount, ScanKey orderKeys,
						 int orderKeyCount);
extern void index_endscan(IndexScanDescriptor scan);
extern void index_markpos(IndexScanDescriptor scan);
extern void index_restrpos(IndexScanDescriptor scan);
extern ItemPointer index_getnext_tid(IndexScanDescriptor scan, ScanOrder direction);
extern HeapTuple index_fetch_heap(IndexScanDescriptor scan);
extern HeapTuple index_getnext(IndexScanDescriptor scan, ScanOrder direction);
extern int64 index_getbitmap(IndexScanDescriptor scan, TIDBitmap *bitmap);

/* Vacuum. */
extern IndexVacuumStats *index_bulk_delete(IndexVacuumRequest *request, IndexVacuumStats *stats,
										   IndexBulkDeleteCallback callback, void *callbackState);
extern IndexVacuumStats *index_vacuum_cleanup(IndexVacuumRequest *request, IndexVacuumStats *stats);

/* Method properties and support procedures. */
extern bool index_can_return(Relation indexRelation);
extern RegProcedure index_getprocid(Relation indexRelation, AttrNumber column, uint16 procnum);
extern FunctionLookupInfo *index_getprocinfo(Relation indexRelation, AttrNumber column, uint16 procnum);
/*
 * The table column of each key column of a vq_index row (indnatts of them,
 * 0 for an expression); the row must be in one piece, as the relation
 * cache's copy is.
 */
struct FormData_vq_index;
extern const int16 *vq_index_key_columns(const FormData_vq_index *row);

/* For the methods' begin-scan routines. */
extern IndexScanDescriptor RelationGetIndexScan(Relation indexRelation, int keyCount, int orderKeyCount);
extern void IndexScanEnd(IndexScanDescriptor scan);

/* "(col, ...)=(val, ...)" for error details, or null when the user may not see the values. */
extern char *BuildIndexValueDescription(Relation indexRelation, Datum *values, bool *isnull);

/* Catalog scans. */
extern SysScanDescriptor systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK, Snapshot snapshot,
											int keyCount, ScanKey keys);
extern HeapTuple systable_getnext(SysScanDescriptor sysscan);
extern bool systable_recheck_tuple(SysScanDescriptor sysscan, HeapTuple tup);
extern void systable_endscan(SysScanDescriptor sysscan);
extern SysScanDescriptor systable_beginscan_ordered(Relation heapRelation, Relation indexRelation,
													Snapshot snapshot, int keyCount, ScanKey keys);
extern HeapTuple systable_getnext_ordered(SysScanDescriptor sysscan, ScanOrder direction);
extern void systable_endscan_ordered(SysScanDescriptor sysscan);

#endif							/* VQ_ACCESS_GENAM_H */
