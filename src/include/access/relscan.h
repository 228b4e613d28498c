/*
 * relscan.h
 *	  The scan descriptors of index scans and catalog scans: the generic part
 *	  of every index scan, on which the index method hangs its own state, and
 *	  a catalog scan that reads through an index or the heap.
 */
#ifndef VQ_ACCESS_RELSCAN_H
#define VQ_ACCESS_RELSCAN_H

#include "access/heapam.h"
#include "access/htup.h"
#include "access/itup.h"
#include "access/skey.h"
#include "access/tupdesc.h"
#include "nodes/nodes.h"
#include "storage/bufmgr.h"
#include "utils/rel.h"
#include "utils/snapshot.h"

/* Direction of a fetch: -1 backward, 0 no movement, 1 forward. */
typedef ScanDirection ScanOrder;

/* The generic part of an index scan, made by RelationGetIndexScan. */
struct IndexScanDescriptorData
{
	Relation	heapRelation;	/* table the index points into; null for bitmap scans */
	Relation	indexRelation;	/* the index */
	Snapshot	snapshot;		/* visibility rule of the scan */
	int32		keyCount;		/* number of scan keys */
	int32		orderKeyCount;	/* number of ordering keys */
	ScanKey		keys;			/* scan conditions; null when keyCount < 1 */
	ScanKey		orderKeys;		/* ordering operators; null when orderKeyCount < 1 */
	bool		wantIndexTuple; /* index-only scan: the method returns the entry too */
	bool		killPriorTuple; /* the entry returned last points to a chain dead for all */
	bool		ignoreKilledTuples; /* the method skips entries already marked dead */
	bool		startedDuringRecovery;	/* the transaction began during recovery */
	void	   *methodState;	/* private state of the index method */
	IndexTuple	indexTuple;		/* current entry of an index-only scan */
	TupleDesc	indexTupleDesc; /* descriptor of that entry */
	HeapTupleData heapTuple;	/* t_self is the current result; t_data points into heapBuffer */
	Buffer		heapBuffer;		/* pinned heap page of the current tuple, 0 when none */
	bool		recheck;		/* the returned entry only possibly matches */
	bool		continueHot;	/* the next fetch continues in the same HOT chain */
};
typedef IndexScanDescriptorData *IndexScanDescriptor;

/* A catalog scan: through an index when one is usable, else a heap scan. */
struct SysScanDescriptorData
{
	Relation	heapRelation;
	Relation	indexRelation;	/* null on the heap path */
	HeapScanDescriptor heapScan;	/* heap path only */
	IndexScanDescriptor indexScan;	/* index path only */
};
typedef SysScanDescriptorData *SysScanDescriptor;

#endif							/* VQ_ACCESS_RELSCAN_H */
