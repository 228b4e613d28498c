/*
 * genam.cpp
 *	  What the index methods and catalog code share around index scans: the
 *	  generic scan descriptor, the text of key values for error details, and
 *	  catalog scans, which read a system catalog through one of its indexes
 *	  when that is allowed and otherwise scan the heap with the same keys.
 */
#include "vortaq.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/vq_index.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

const int16 *
vq_index_key_columns(const FormData_vq_index *row)
{
	auto	   *vec = reinterpret_cast<ArrayHeader *>(const_cast<char *>(reinterpret_cast<const char *>(row)) +
											 kVqIndexKeyOffset);

	return reinterpret_cast<const int16 *>(ARR_DATA_PTR(vec));
}

/* Rewrites each key's table column number as the position of that column among the index's keys. */
static void
renumber_keys(Relation indexRelation, int keyCount, ScanKey keys)
{
	/*
	 * The entry's own copy of the row: catalog scans serve the catalog
	 * cache, so they cannot ask it.
	 */
	const FormData_vq_index *row = indexRelation->indexRow;
	const int16 *columns = vq_index_key_columns(row);

	for (int i = 0; i < keyCount; i++)
	{
		int			position = 0;

		for (int j = 0; j < row->indnatts; j++)
		{
			if (columns[j] == keys[i].sk_attno)
			{
				position = j + 1;
				break;
			}
		}
		if (position == 0)
			elog(ERROR, "column is not in index");
		keys[i].sk_attno = static_cast<AttrNumber>(position);
	}
}

/* Begins an index scan with the keys, as both kinds of catalog scan do. */
static IndexScanDescriptor
begin_catalog_index_scan(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int keyCount,
						 ScanKey keys)
{
	renumber_keys(indexRelation, keyCount, keys);

	IndexScanDescriptor scan = index_beginscan(heapRelation, indexRelation, snapshot, keyCount, 0);

	index_rescan(scan, keys, keyCount, nullptr, 0);
	return scan;
}

/* The next row of an index path; an entry that only possibly matches cannot be judged here. */
static HeapTuple
next_from_index(IndexScanDescriptor scan, ScanOrder direction)
{
	HeapTuple	tuple = index_getnext(scan, direction);

	if (tuple != nullptr && scan->recheck)
		elog(ERROR, "system catalog scans with lossy index conditions are not implemented");
	return tuple;
}

IndexScanDescriptor
RelationGetIndexScan(Relation indexRelation, int keyCount, int orderKeyCount)
{
	auto	   *scan = static_cast<IndexScanDescriptor>(palloc0(sizeof(IndexScanDescriptorData)));

	scan->heapRelation = nullptr;
	scan->indexRelation = indexRelation;
	scan->snapshot = SnapshotNow;
	scan->keyCount = keyCount;
	scan->orderKeyCount = orderKeyCount;
	scan->keys = keyCount > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * keyCount)) : nullptr;
	scan->orderKeys =
		orderKeyCount > 0 ? static_cast<ScanKey>(palloc(sizeof(ScanKeyData) * orderKeyCount)) : nullptr;
	scan->wantIndexTuple = false;
	scan->killPriorTuple = false;
	scan->startedDuringRecovery = TransactionStartedDuringRecovery();
	/* A standby's hints about dead entries come from the primary and may not hold for its snapshots. */
	scan->ignoreKilledTuples = !scan->startedDuringRecovery;
	scan->methodState = nullptr;
	scan->indexTuple = nullptr;
	scan->indexTupleDesc = nullptr;
	ItemPointerSetInvalid(&scan->heapTuple.t_self);
	scan->heapTuple.t_data = nullptr;
	scan->heapBuffer = InvalidBuffer;
	scan->recheck = false;
	scan->continueHot = false;
	return scan;
}

void
IndexScanEnd(IndexScanDescriptor scan)
{
	if (scan->keys != nullptr)
		pfree(scan->keys);
	if (scan->orderKeys != nullptr)
		pfree(scan->orderKeys);
	pfree(scan);
}

/*
 * Whether the user may see the key values of the index: with SELECT on the
 * table, or when every key column is a plain column the user may read.
 */
static bool
index_values_visible(Oid indexId, Oid user, int *natts)
{
	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexId));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for index %u", indexId);

	const FormData_vq_index *row = vq_row_fixed_part<FormData_vq_index>(tuple);
	const Oid	table = row->indrelid;
	bool		visible = true;

	*natts = row->indnatts;
	if (vq_class_aclcheck(table, user, ACL_SELECT) != ACLCHECK_OK)
	{
		const int16 *columns = vq_index_key_columns(row);

		for (int i = 0; i < *natts && visible; i++)
			visible = columns[i] != 0 && vq_attribute_aclcheck(table, columns[i], user, ACL_SELECT) == ACLCHECK_OK;
	}
	ReleaseSysCache(tuple);
	return visible;
}

char *
BuildIndexValueDescription(Relation indexRelation, Datum *values, bool *isnull)
{
	int			natts;

	if (!index_values_visible(RelationGetRelid(indexRelation), GetUserId(), &natts))
		return nullptr;

	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfo(&buf, "(%s)=(", vq_get_indexdef_columns(RelationGetRelid(indexRelation), true));
	for (int i = 0; i < natts; i++)
	{
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		if (isnull[i])
			appendStringInfoString(&buf, "null");
		else
		{
			Oid			output;
			bool		varlena;

			getTypeOutputInfo(indexRelation->opcInputTypes[i], &output, &varlena);
			appendStringInfoString(&buf, OidOutputFunctionCall(output, values[i]));
		}
	}
	appendStringInfoChar(&buf, ')');
	return buf.data;
}

SysScanDescriptor
systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK, Snapshot snapshot, int keyCount, ScanKey keys)
{
	auto	   *sysscan = static_cast<SysScanDescriptor>(palloc0(sizeof(SysScanDescriptorData)));

	sysscan->heapRelation = heapRelation;
	if (indexOK && !IgnoreSystemIndexes && !ReindexIsProcessingIndex(indexId))
	{
		Relation	irel = index_open(indexId, AccessShareLock);

		sysscan->indexRelation = irel;
		sysscan->indexScan = begin_catalog_index_scan(heapRelation, irel, snapshot, keyCount, keys);
	}
	else
		sysscan->heapScan = heap_beginscan_strat(heapRelation, snapshot, keyCount, keys, true, false);
	return sysscan;
}

HeapTuple
systable_getnext(SysScanDescriptor sysscan)
{
	if (sysscan->indexRelation != nullptr)
		return next_from_index(sysscan->indexScan, ForwardScanDirection);
	return heap_getnext(sysscan->heapScan, ForwardScanDirection);
}

bool
systable_recheck_tuple(SysScanDescriptor sysscan, HeapTuple tup)
{
	Snapshot	snapshot;
	Buffer		buffer;

	if (sysscan->indexRelation != nullptr)
	{
		snapshot = sysscan->indexScan->snapshot;
		buffer = sysscan->indexScan->heapBuffer;
	}
	else
	{
		snapshot = sysscan->heapScan->rs_snapshot;
		buffer = sysscan->heapScan->rs_cbuf;
	}

	LockBuffer(buffer, BUFFER_LOCK_SHARE);
	bool		visible = snapshot->visibility_routine(tup->t_data, snapshot, buffer);

	LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
	return visible;
}

void
systable_endscan(SysScanDescriptor sysscan)
{
	if (sysscan->indexRelation != nullptr)
	{
		index_endscan(sysscan->indexScan);
		index_close(sysscan->indexRelation, AccessShareLock);
	}
	else
		heap_endscan(sysscan->heapScan);
	pfree(sysscan);
}

SysScanDescriptor
systable_beginscan_ordered(Relation heapRelation, Relation indexRelation, Snapshot snapshot, int keyCount,
						   ScanKey keys)
{
	if (ReindexIsProcessingIndex(RelationGetRelid(indexRelation)))
		elog(ERROR, "cannot do ordered scan on index \"%s\", because it is being reindexed",
			 RelationGetRelationName(indexRelation));
	if (IgnoreSystemIndexes)
		elog(WARNING, "using index \"%s\" despite IgnoreSystemIndexes", RelationGetRelationName(indexRelation));

	auto	   *sysscan = static_cast<SysScanDescriptor>(palloc0(sizeof(SysScanDescriptorData)));

	sysscan->heapRelation = heapRelation;
	sysscan->indexRelation = indexRelation;
	sysscan->indexScan = begin_catalog_index_scan(heapRelation, indexRelation, snapshot, keyCount, keys);
	return sysscan;
}

HeapTuple
systable_getnext_ordered(SysScanDescriptor sysscan, ScanOrder direction)
{
	return next_from_index(sysscan->indexScan, direction);
}

void
systable_endscan_ordered(SysScanDescriptor sysscan)
{
	index_endscan(sysscan->indexScan);
	pfree(sysscan);
}
