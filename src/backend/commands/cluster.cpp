/*
 * cluster.cpp
 *	  CLUSTER and VACUUM FULL: a table's live rows copied into new storage
 *	  (in the order of an index, or as they lie), dead ones dropped and old
 *	  ones frozen; the new storage swapped in under the table's own OID, the
 *	  indexes rebuilt and the transient table, now holding the old files,
 *	  dropped.  make_new_heap and finish_heap_swap are the rewrite pair that
 *	  other table rewrites use too.
 */
#include "vortaq.h"

#include "commands/cluster.h"

#include <cstring>
#include <utility>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/multixact.h"
#include "access/relscan.h"
#include "access/rewriteheap.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/toasting.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "commands/tablecmds.h"
#include "commands/vacuum.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "optimizer/planner.h"
#include "port/vq_snprintf.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/predicate.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "utils/tuplesort.h"
#include "utils/vq_rusage.h"

/* One table of the all-tables form, with its clustered index. */
struct ClusterTarget
{
	// Filled by list_clustered_tables and read by cluster() after the listing transaction has
	// committed. Neither OID is locked in between, so both may be stale by the time they are used.
	Oid			tableOid;
	Oid			indexOid;
};

static void rebuild_table_storage(Relation OldHeap, Oid indexOid, int freeze_min_age, int freeze_table_age,
								  int multixact_freeze_min_age, int multixact_freeze_table_age, bool verbose);
static void copy_heap_data(Oid OIDNewHeap, Oid OIDOldHeap, Oid OIDOldIndex, int freeze_min_age,
						   int freeze_table_age, int multixact_freeze_min_age, int multixact_freeze_table_age,
						   bool verbose, bool *pSwapToastByContent, TransactionId *pFreezeXid,
						   MultiXactId *pCutoffMulti);
static List *list_clustered_tables(MemoryContext cluster_context);

// Returns a private copy, so the caller may change it and pass it to simple_heap_update, and frees
// it with heap_freetuple. A missing row raises an error, so the result is never null.
HeapTuple
vq_class_row_copy(Oid relid)
{
	HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", relid);
		__builtin_unreachable();
	}
	return tuple;
}

// The returned pointer aims into the tuple itself: writes through it change the tuple, and it dies
// when the tuple is freed. The const is cast away because callers here hold copies, not shared
// cache entries.
static FormData_vq_class *
class_form(HeapTuple tuple)
{
	return const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(tuple));
}

static FormData_vq_index *
index_form(HeapTuple tuple)
{
	return const_cast<FormData_vq_index *>(vq_row_fixed_part<FormData_vq_index>(tuple));
}

/* A copy of the vq_index row of an index. */
static HeapTuple
index_row_copy(Oid indexOid)
{
	HeapTuple	tuple = SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(indexOid));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for index %u", indexOid);
		__builtin_unreachable();
	}
	return tuple;
}

/* The index of the table that carries the clustered mark, or none. */
static Oid
clustered_index_of(Relation rel)
{
	// The search stops at the first marked index, which relies on mark_index_clustered leaving at
	// most one mark per table.
	List	   *indexes = RelationGetIndexList(rel);
	ListElement *cell;

	foreach(cell, indexes)
	{
		const Oid	indexOid = lfirst_oid(cell);
		HeapTuple	idxtuple = index_row_copy(indexOid);
		const bool	clustered = index_form(idxtuple)->indisclustered;

		heap_freetuple(idxtuple);
		if (clustered)
			return indexOid;
	}
	return InvalidOid;
}

void
cluster(ClusterTableStmt *stmt, bool isTopLevel)
{
	if (stmt->relation != nullptr)
	{
		// The lock and the ownership callback go with the name lookup, so the name cannot come to
		// mean another table between the check and the lock. The heap_open that follows can
		// therefore use NoLock.
		const Oid	tableOid = RangeVarGetRelidExtended(stmt->relation, AccessExclusiveLock, false, false,
													   RangeVarCallbackOwnsTable, nullptr);
		Relation	rel = heap_open(tableOid, NoLock);

		if (RelationIsOtherTemp(rel))
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot cluster temporary tables of other sessions")));

		Oid			indexOid;

		if (stmt->index_name == nullptr)
		{
			indexOid = clustered_index_of(rel);
			if (!OidIsValid(indexOid))
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
								errmsg("there is no previously clustered index for table \"%s\"",
									   stmt->relation->relname)));
		}
		else
		{
			// The index is sought in the table's own schema, not along the search path. A match
			// may still belong to another table there; check_index_is_clusterable rejects that
			// later.
			indexOid = get_relname_relid(stmt->index_name, rel->classRow->relnamespace);
			if (!OidIsValid(indexOid))
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
								errmsg("index \"%s\" for table \"%s\" does not exist", stmt->index_name,
									   stmt->relation->relname)));
		}
		// NoLock drops the reference but keeps the AccessExclusiveLock until the transaction ends,
		// so the index just chosen still applies when cluster_rel opens the table again.
		relation_close(rel, NoLock);
		cluster_rel(tableOid, indexOid, false, stmt->verbose, -1, -1, -1, -1);
		return;
	}

	/* Every table with a clustered index that the user owns, each in a transaction of its own. */
	PreventTransactionChain(isTopLevel, "CLUSTER");

	// The list has to outlive the commits in the loop below, so it is kept in a context under
	// PortalContext instead of one that ends with a transaction.
	MemoryContext cluster_context = AllocSetContextCreate(PortalContext, "Cluster", ALLOCSET_DEFAULT_SIZES);
	List	   *rvs = list_clustered_tables(cluster_context);

	if (ActiveSnapshotSet())
		PopActiveSnapshot();
	// Ends the caller's transaction, so that the loop can give each table its own. An error at the
	// third table then leaves the first two clustered, and locks are not piled up across tables.
	CommitTransactionCommand();

	ListElement *cell;

	foreach(cell, rvs)
	{
		const auto *rvtc = static_cast<const ClusterTarget *>(lfirst(cell));

		StartTransactionCommand();
		PushActiveSnapshot(GetTransactionSnapshot());
		// Recheck is true because the list was built in an earlier transaction: a table may since
		// have been dropped, changed owner or lost its clustered mark, and is then skipped
		// silently instead of failing the whole run.
		cluster_rel(rvtc->tableOid, rvtc->indexOid, true, stmt->verbose, -1, -1, -1, -1);
		PopActiveSnapshot();
		CommitTransactionCommand();
	}
	// The caller entered with a transaction open and gets one back, replacing the last one
	// committed above.
	StartTransactionCommand();
	MemoryContextDelete(cluster_context);
}

// Scans the whole index catalog and keeps the marked indexes whose table the current user owns;
// others are passed over without a message. Entries are pushed at the front, so catalog order A,
// B, C is processed as C, B, A.
static List *
list_clustered_tables(MemoryContext cluster_context)
{
	List	   *rvs = NIL;
	Relation	indRelation = heap_open(relation_oid::vq_index, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(indRelation, SnapshotNow, 0, nullptr);
	HeapTuple	indexTuple;

	while ((indexTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *index = vq_row_fixed_part<FormData_vq_index>(indexTuple);

		if (!index->indisclustered || !vq_class_ownercheck(index->indrelid, GetUserId()))
			continue;

		// Switched for the allocation and the list cell alone, so that whatever the scan allocates
		// does not collect in the longer-lived context.
		MemoryContext old_context = SwitchToMemoryContext(cluster_context);
		ClusterTarget *rvtc = palloc_object<ClusterTarget>();

		rvtc->tableOid = index->indrelid;
		rvtc->indexOid = index->indexrelid;
		rvs = lcons(rvtc, rvs);
		SwitchToMemoryContext(old_context);
	}
	heap_endscan(scan);
	relation_close(indRelation, AccessShareLock);
	return rvs;
}

/* Whether the index still exists and is still the clustered one (the all-tables form's recheck). */
static bool
still_clustered(Oid indexOid)
{
	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(indexOid));

	if (tuple == nullptr)
		return false;

	// The flag is read before ReleaseSysCache, since the tuple belongs to the cache and must not
	// be touched after its release.
	const bool	clustered = vq_row_fixed_part<FormData_vq_index>(tuple)->indisclustered;

	ReleaseSysCache(tuple);
	return clustered;
}

// Entry point for both commands: a valid indexOid means CLUSTER, InvalidOid means VACUUM FULL,
// which copies the rows as they lie. With recheck, conditions that changed since the table was
// listed end in a quiet return; without it they are left to the error checks further down.
void
cluster_rel(Oid tableOid, Oid indexOid, bool recheck, bool verbose, int freeze_min_age, int freeze_table_age,
			int multixact_freeze_min_age, int multixact_freeze_table_age)
{
	InterruptCheck();

	// A table dropped in the meantime gives null here and is skipped, instead of raising the error
	// that a plain open would.
	Relation	OldHeap = try_relation_open(tableOid, AccessExclusiveLock);

	if (OldHeap == nullptr)
		return;

	if (recheck)
	{
		if (!vq_class_ownercheck(tableOid, GetUserId()) || RelationIsOtherTemp(OldHeap) ||
			(OidIsValid(indexOid) && (!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(indexOid)) ||
									  !still_clustered(indexOid))))
		{
			// Nothing has been changed yet, so the lock is released at once instead of being held
			// to the end of the transaction.
			relation_close(OldHeap, AccessExclusiveLock);
			return;
		}
	}

	// The test depends on indexOid, so a shared catalog is refused for CLUSTER but may still go
	// through VACUUM FULL.
	if (OidIsValid(indexOid) && OldHeap->classRow->relisshared)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("cannot cluster a shared catalog")));

	// Reached without recheck only, because the recheck branch above has already returned for such
	// a table. The two messages differ so that the user sees the command actually given.
	if (RelationIsOtherTemp(OldHeap))
	{
		if (OidIsValid(indexOid))
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot cluster temporary tables of other sessions")));
		else
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("cannot vacuum temporary tables of other sessions")));
	}

	// The exclusive lock keeps out other sessions but does not conflict with this session's own
	// use of the table, such as an open cursor, whose storage would be replaced under it.
	CheckTableNotInUse(OldHeap, OidIsValid(indexOid) ? "CLUSTER" : "VACUUM");

	if (OidIsValid(indexOid))
		check_index_is_clusterable(OldHeap, indexOid, recheck, AccessExclusiveLock);

	/* An unpopulated materialised view has no rows to order. */
	if (OldHeap->classRow->relkind == RELKIND_MATVIEW && !OldHeap->classRow->relispopulated)
	{
		relation_close(OldHeap, AccessExclusiveLock);
		return;
	}

	/* The rows move: what serializable transactions read of them is now the whole table. */
	TransferPredicateLocksToHeapRelation(OldHeap);
	// Takes over the open OldHeap and closes it, so the relation must not be used here afterwards.
	rebuild_table_storage(OldHeap, indexOid, freeze_min_age, freeze_table_age, multixact_freeze_min_age,
						  multixact_freeze_table_age, verbose);
}

// Raises an error unless the index can supply every row of OldHeap in order. It returns nothing;
// what it leaves behind is the lock on the index.
void
check_index_is_clusterable(Relation OldHeap, Oid indexOid, bool recheck, LOCKMODE lockmode)
{
	(void) recheck;

	Relation	OldIndex = index_open(indexOid, lockmode);

	// The index may have been found by name alone, so its link to this table is verified here.
	if (OldIndex->indexRow->indrelid != RelationGetRelid(OldHeap))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is not an index for table \"%s\"", RelationGetRelationName(OldIndex),
							   RelationGetRelationName(OldHeap))));
	if (!OldIndex->accessMethod->clusterable)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot cluster on index \"%s\" because access method does not support clustering",
							   RelationGetRelationName(OldIndex))));
	// A partial index has no entries for rows outside its predicate. An index scan would never
	// return those rows, so they would be missing from the new storage and lost at the swap.
	if (!heap_attisnull(OldIndex->indexTuple, Anum_vq_index_indpred))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot cluster on partial index \"%s\"", RelationGetRelationName(OldIndex))));
	// An invalid index may lack entries too, with the same loss of rows as for a partial one.
	if (!OldIndex->indexRow->indisvalid)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("cannot cluster on invalid index \"%s\"", RelationGetRelationName(OldIndex))));
	// The lock taken at the open is kept to the end of the transaction, so the properties just
	// checked still hold when copy_heap_data scans the index.
	index_close(OldIndex, NoLock);
}

// Moves the clustered mark to indexOid, or removes it from the table altogether when indexOid is
// InvalidOid. If the index already has the mark, nothing is written and no hook is called.
void
mark_index_clustered(Relation rel, Oid indexOid, bool is_internal)
{
	if (OidIsValid(indexOid))
	{
		HeapTuple	indexTuple = index_row_copy(indexOid);
		const bool	already = index_form(indexTuple)->indisclustered;

		heap_freetuple(indexTuple);
		if (already)
			return;
	}

	Relation	index_catalog = heap_open(relation_oid::vq_index, RowExclusiveLock);
	List	   *indexes = RelationGetIndexList(rel);
	ListElement *cell;

	foreach(cell, indexes)
	{
		const Oid	thisIndexOid = lfirst_oid(cell);
		HeapTuple	indexTuple = index_row_copy(thisIndexOid);
		FormData_vq_index *indexForm = index_form(indexTuple);
		bool		changed = false;

		// With A marked and B as the target, A is cleared on its turn and B set on its own,
		// whatever their order in the list. The target cannot be the one cleared, because a target
		// already marked returned early above.
		if (indexForm->indisclustered)
		{
			indexForm->indisclustered = false;
			changed = true;
		}
		else if (thisIndexOid == indexOid)
		{
			if (!indexForm->indisvalid)
			{
				elog(ERROR, "cannot cluster on invalid index %u", indexOid);
				__builtin_unreachable();
			}
			indexForm->indisclustered = true;
			changed = true;
		}
		if (changed)
		{
			// The heap update does not maintain the catalog's own indexes, so CatalogUpdateIndexes
			// has to follow it with the same tuple.
			simple_heap_update(index_catalog, &indexTuple->t_self, indexTuple);
			CatalogUpdateIndexes(index_catalog, indexTuple);
		}
		// Runs for every index of the table, including those whose row did not change.
		InvokeObjectPostAlterHookArg(relation_oid::vq_index, thisIndexOid, 0, InvalidOid, is_internal);
		heap_freetuple(indexTuple);
	}
	relation_close(index_catalog, RowExclusiveLock);
}

// Runs the whole rewrite in order: mark the index, create the transient table, copy, swap. It
// expects OldHeap open under AccessExclusiveLock and closes it; what is needed later is read into
// locals first, because the relation pointer is not valid after the close.
static void
rebuild_table_storage(Relation OldHeap, Oid indexOid, int freeze_min_age, int freeze_table_age,
					  int multixact_freeze_min_age, int multixact_freeze_table_age, bool verbose)
{
	const Oid	tableOid = RelationGetRelid(OldHeap);
	const Oid	tableSpace = OldHeap->classRow->reltablespace;

	if (OidIsValid(indexOid))
		mark_index_clustered(OldHeap, indexOid, true);

	const bool	is_system_catalog = IsSystemRelation(OldHeap);

	// The lock stays, so nobody can get at the table between here and the reopening in
	// make_new_heap and copy_heap_data.
	relation_close(OldHeap, NoLock);

	const Oid	OIDNewHeap = make_new_heap(tableOid, tableSpace);
	bool		swap_toast_by_content;
	TransactionId frozenXid;
	MultiXactId cutoffMulti;

	copy_heap_data(OIDNewHeap, tableOid, indexOid, freeze_min_age, freeze_table_age, multixact_freeze_min_age,
				   multixact_freeze_table_age, verbose, &swap_toast_by_content, &frozenXid, &cutoffMulti);
	finish_heap_swap(tableOid, OIDNewHeap, is_system_catalog, swap_toast_by_content, false, true, frozenXid,
					 cutoffMulti);
}

// Creates an empty table with the old one's columns, owner, persistence and storage options in
// NewTableSpace, and returns its OID. The caller fills it and then passes it to finish_heap_swap,
// which drops it.
Oid
make_new_heap(Oid OIDOldHeap, Oid NewTableSpace)
{
	Relation	OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
	TupleDesc	OldHeapDesc = RelationGetDescr(OldHeap);
	HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(OIDOldHeap));

	if (tuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for relation %u", OIDOldHeap);
		__builtin_unreachable();
	}

	bool		isNull;
	Datum		reloptions = SysCacheGetAttr(RelationByOid, tuple, Anum_vq_class_reloptions, &isNull);

	if (isNull)
		reloptions = 0;

	char		NewHeapName[NAMEDATALEN];

	// The name is built from the old table's OID, so OID 16384 gives vq_temp_16384, and two tables
	// rewritten at once in one schema do not collide.
	vq_snprintf(NewHeapName, sizeof(NewHeapName), "vq_temp_%u", OIDOldHeap);

	/* The columns only: the transient table needs no defaults or constraints. */
	const Oid	OIDNewHeap = heap_create_with_catalog(
		NewHeapName, RelationGetNamespace(OldHeap), NewTableSpace, InvalidOid, InvalidOid, InvalidOid,
		OldHeap->classRow->relowner, CreateTupleDescCopy(OldHeapDesc), NIL, OldHeap->classRow->relkind,
		OldHeap->classRow->relpersistence, false, RelationIsMapped(OldHeap), true, 0, ONCOMMIT_NOOP, reloptions,
		false, true, true);

	Assert(OIDNewHeap != InvalidOid);
	ReleaseSysCache(tuple);
	// Makes the new catalog rows visible to the rest of this transaction; without it
	// AlterTableCreateToastTable below would not find the table just created.
	CommandCounterIncrement();

	/* A TOAST table like the old one's, if the columns need one. */
	const Oid	toastid = OldHeap->classRow->reltoastrelid;

	if (OidIsValid(toastid))
	{
		HeapTuple	toasttuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(toastid));

		if (toasttuple == nullptr)
		{
			elog(ERROR, "cache lookup failed for relation %u", toastid);
			__builtin_unreachable();
		}

		Datum		toastoptions = SysCacheGetAttr(RelationByOid, toasttuple, Anum_vq_class_reloptions, &isNull);

		if (isNull)
			toastoptions = 0;
		// Whether a TOAST table really results depends on the columns, so the new table may end up
		// without one even though the old had one. copy_heap_data checks for this when it chooses
		// how to swap.
		AlterTableCreateToastTable(OIDNewHeap, toastoptions);
		ReleaseSysCache(toasttuple);
	}
	relation_close(OldHeap, NoLock);
	return OIDNewHeap;
}

/* The new table's tuple for an old one: dropped columns become null, the OID is kept. */
static void
copy_tuple_into_rewrite(HeapTuple tuple, TupleDesc oldTupDesc, TupleDesc newTupDesc, Datum *values, bool *isnull,
						bool newRelHasOids, RewriteState rwstate)
{
	// The arrays are sized by the new descriptor but filled from the old one. That fits because
	// make_new_heap copies the descriptor, dropped columns included, so both have the same number
	// of attributes.
	heap_deform_tuple(tuple, oldTupDesc, values, isnull);
	for (int i = 0; i < newTupDesc->natts; i++)
	{
		// An old row may still hold bytes for a column dropped after it was written; setting it to
		// null leaves them out of the new storage.
		if (newTupDesc->attrs[i]->attisdropped)
			isnull[i] = true;
	}

	HeapTuple	copiedTuple = heap_form_tuple(newTupDesc, values, isnull);

	if (newRelHasOids)
		HeapTupleHeaderSetOid(copiedTuple->t_data, HeapTupleGetOid(tuple));
	// The old version is passed along with the new one because the re-formed tuple was built from
	// column values alone and says nothing of the transactions that created or deleted the row.
	rewrite_heap_tuple(rwstate, tuple, copiedTuple);
	heap_freetuple(copiedTuple);
}

/* The rows of the old table, version by version, from an index scan or a heap scan. */
struct OldHeapScan
{
	// copy_heap_data sets exactly one of the two pointers; next() and end() tell the kind of scan
	// by which one is not null.
	IndexScanDescriptor indexScan = nullptr;
	HeapScanDescriptor heapScan = nullptr;

	/* The next version and the buffer holding it; null at the end. */
	HeapTuple next(Buffer *buf)
	{
		if (indexScan != nullptr)
		{
			HeapTuple	tuple = index_getnext(indexScan, ForwardScanDirection);

			if (tuple == nullptr)
				return nullptr;
			// A lossy index returns candidates whose condition must be tested again, which this
			// scan has no means to do, so it stops with an error.
			if (indexScan->recheck)
			{
				elog(ERROR, "CLUSTER does not support lossy index conditions");
				__builtin_unreachable();
			}
			*buf = indexScan->heapBuffer;
			return tuple;
		}

		HeapTuple	tuple = heap_getnext(heapScan, ForwardScanDirection);

		if (tuple != nullptr)
			*buf = heapScan->rs_cbuf;
		return tuple;
	}

	void end()
	{
		if (indexScan != nullptr)
			index_endscan(indexScan);
		if (heapScan != nullptr)
			heap_endscan(heapScan);
	}
};

/* Counts of one copy. */
struct CopyCounts
{
	// Counts versions, not rows, and includes the recently dead ones because they are copied too.
	// For 100 versions of which 10 are dead and 5 recently dead, num_tuples is 90, tups_vacuumed
	// 10 and tups_recently_dead 5.
	double		num_tuples = 0;
	double		tups_vacuumed = 0;
	double		tups_recently_dead = 0;
};

/*
 * Whether a version goes to the new table; a version that another
 * transaction is still inserting or deleting goes, with a warning.
 */
static bool
version_is_kept(Relation OldHeap, HeapTuple tuple, Buffer buf, TransactionId OldestXmin, bool is_system_catalog,
				CopyCounts *counts)
{
	// The share lock keeps the tuple header from changing while its state is judged. It is dropped
	// before returning; the copy afterwards relies on the scan's hold on the buffer.
	LockBuffer(buf, BUFFER_LOCK_SHARE);

	bool		isdead = false;

	switch (HeapTupleSatisfiesVacuum(tuple->t_data, OldestXmin, buf))
	{
		case VacuumStateDead:
			isdead = true;
			break;
		// Deleted, but some running transaction may still see it, so it is copied and merely
		// counted.
		case VacuumStateRecentlyDead:
			counts->tups_recently_dead += 1;
			break;
		case VacuumStateLive:
			break;
		case VacuumStateInsertInProgress:
			// In an ordinary table the exclusive lock should rule out another transaction's
			// unfinished insert, hence the warning. System catalogs are exempt from it, as are
			// rows this very transaction inserted.
			if (!is_system_catalog && !TransactionIdIsCurrentTransactionId(heap_xmin(tuple->t_data)))
				elog(WARNING, "concurrent insert in progress within table \"%s\"", RelationGetRelationName(OldHeap));
			break;
		case VacuumStateDeleteInProgress:
			if (!is_system_catalog && !TransactionIdIsCurrentTransactionId(heap_update_xid(tuple->t_data)))
				elog(WARNING, "concurrent delete in progress within table \"%s\"", RelationGetRelationName(OldHeap));
			// Counted as recently dead because the version is kept: the deleting transaction may
			// yet roll back.
			counts->tups_recently_dead += 1;
			break;
		default:
			elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
			__builtin_unreachable();
	}
	LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	return !isdead;
}

// Copies every version still needed from the old table to the new one and reports through its
// output arguments how to swap TOAST and which freeze limits to record. Versions are written
// directly as scanned, or pass through a sorter first. All locks taken here are still held on
// return.
static void
copy_heap_data(Oid OIDNewHeap, Oid OIDOldHeap, Oid OIDOldIndex, int freeze_min_age, int freeze_table_age,
			   int multixact_freeze_min_age, int multixact_freeze_table_age, bool verbose, bool *pSwapToastByContent,
			   TransactionId *pFreezeXid, MultiXactId *pCutoffMulti)
{
	const int	elevel = verbose ? INFO : DEBUG2;
	VqResourceUsage ru0;

	vq_rusage_init(&ru0);

	Relation	NewHeap = heap_open(OIDNewHeap, AccessExclusiveLock);
	Relation	OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
	Relation	OldIndex = OidIsValid(OIDOldIndex) ? index_open(OIDOldIndex, AccessExclusiveLock) : nullptr;
	TupleDesc	oldTupDesc = RelationGetDescr(OldHeap);
	TupleDesc	newTupDesc = RelationGetDescr(NewHeap);
	const int	natts = newTupDesc->natts;
	// Max keeps the allocation at one element or more for a table without columns.
	Datum	   *values = palloc_array<Datum>(Max(natts, 1));
	bool	   *isnull = palloc_array<bool>(Max(natts, 1));

	// Locking a table does not lock its TOAST table, so that is done separately, to keep the
	// out-of-line values in place while the rows referring to them are read.
	if (OidIsValid(OldHeap->classRow->reltoastrelid))
		LockRelationOid(OldHeap->classRow->reltoastrelid, AccessExclusiveLock);

	const bool	use_wal = wal_level >= 1 && RelationNeedsWAL(NewHeap);

	/* With a TOAST table on both sides the values stay where they are: new rows point into the old one. */
	if (OidIsValid(OldHeap->classRow->reltoastrelid) && OidIsValid(NewHeap->classRow->reltoastrelid))
	{
		*pSwapToastByContent = true;
		NewHeap->toastOid = OldHeap->classRow->reltoastrelid;
	}
	else
		*pSwapToastByContent = false;

	TransactionId OldestXmin;
	TransactionId FreezeXid;
	MultiXactId MultiXactCutoff;

	vacuum_set_xid_limits(freeze_min_age, freeze_table_age, multixact_freeze_min_age, multixact_freeze_table_age,
						  OldHeap->classRow->relisshared, &OldestXmin, &FreezeXid, nullptr, &MultiXactCutoff, nullptr);

	/* Never older than what the table already claims. */
	if (TransactionIdPrecedes(FreezeXid, OldHeap->classRow->relfrozenxid))
		FreezeXid = OldHeap->classRow->relfrozenxid;
	// Both limits are later stored in vq_class by swap_relation_files and must not move backwards.
	// If the table claims 1000 and the computed limit is 900, then 1000 is used. The comparison
	// functions are needed because these counters wrap around.
	if (MultiXactIdPrecedes(MultiXactCutoff, OldHeap->classRow->relminmxid))
		MultiXactCutoff = OldHeap->classRow->relminmxid;
	*pFreezeXid = FreezeXid;
	*pCutoffMulti = MultiXactCutoff;

	const bool	is_system_catalog = IsSystemRelation(OldHeap);
	RewriteState rwstate = begin_heap_rewrite(NewHeap, OldestXmin, FreezeXid, MultiXactCutoff, use_wal);
	const char *nspname = get_namespace_name(RelationGetNamespace(OldHeap));
	OldHeapScan scan;

	/* A B-tree's order can also be had by sorting a sequential scan, when that is cheaper. */
	TupleSorter *tuplesort = nullptr;

	// Other index types always take the index scan, since the sorter is set up for B-tree order
	// only. With no index at all both conditions below fall through to the plain heap scan.
	if (OldIndex != nullptr && OldIndex->classRow->relam == access_method_oid::btree
		&& plan_cluster_use_sort(OIDOldHeap, OIDOldIndex))
		tuplesort = tuplesort_begin_cluster(oldTupDesc, OldIndex, maintenance_work_mem, false);
	if (OldIndex != nullptr && tuplesort == nullptr)
	{
		// SnapshotAny returns versions regardless of visibility. An ordinary snapshot would hide
		// recently dead versions, which older transactions may still need; version_is_kept makes
		// the choice instead.
		scan.indexScan = index_beginscan(OldHeap, OldIndex, SnapshotAny, 0, 0);
		index_rescan(scan.indexScan, nullptr, 0, nullptr, 0);
		ereport(elevel, (errmsg("clustering \"%s.%s\" using index scan on \"%s\"", nspname,
								RelationGetRelationName(OldHeap), RelationGetRelationName(OldIndex))));
	}
	else
	{
		scan.heapScan = heap_beginscan(OldHeap, SnapshotAny, 0, nullptr);
		if (tuplesort != nullptr)
			ereport(elevel, (errmsg("clustering \"%s.%s\" using sequential scan and sort", nspname,
									RelationGetRelationName(OldHeap))));
		else
			ereport(elevel, (errmsg("vacuuming \"%s.%s\"", nspname, RelationGetRelationName(OldHeap))));
	}

	CopyCounts counts;
	HeapTuple	tuple;
	Buffer		buf = InvalidBuffer;

	while ((tuple = scan.next(&buf)) != nullptr)
	{
		InterruptCheck();
		if (!version_is_kept(OldHeap, tuple, buf, OldestXmin, is_system_catalog, &counts))
		{
			// Dead versions are still reported to the rewrite, which follows update chains and
			// must learn that this link will not arrive.
			counts.tups_vacuumed += 1;
			/* A recently dead predecessor may now be known dead too. */
			if (rewrite_heap_dead_tuple(rwstate, tuple))
			{
				counts.tups_vacuumed += 1;
				// The predecessor was counted as recently dead when the scan met it earlier, so it
				// moves from one count to the other.
				counts.tups_recently_dead -= 1;
			}
			continue;
		}
		counts.num_tuples += 1;
		if (tuplesort != nullptr)
			tuplesort_putheaptuple(tuplesort, tuple);
		else
			copy_tuple_into_rewrite(tuple, oldTupDesc, newTupDesc, values, isnull, NewHeap->classRow->relhasoids,
									rwstate);
	}
	// Ends the scan before the sort is performed, so no buffer is held through what may be a long
	// step.
	scan.end();

	if (tuplesort != nullptr)
	{
		// The second half of the sorted path: nothing has reached the new table yet, and the
		// versions now come back in index order and are written by the same routine as in the
		// direct path.
		tuplesort_performsort(tuplesort);
		for (;;)
		{
			bool		shouldfree;

			InterruptCheck();
			HeapTuple	sorted = tuplesort_getheaptuple(tuplesort, true, &shouldfree);

			if (sorted == nullptr)
				break;
			copy_tuple_into_rewrite(sorted, oldTupDesc, newTupDesc, values, isnull,
									NewHeap->classRow->relhasoids, rwstate);
			// The sorter says for each tuple whether the caller owns it; freeing one it still owns
			// would corrupt its memory.
			if (shouldfree)
				heap_freetuple(sorted);
		}
		tuplesort_end(tuplesort);
	}
	// Completes the writing of the new storage, so it has to come after the last tuple and before
	// the files are swapped.
	end_heap_rewrite(rwstate);
	// The setting was meant for the rows written during the copy; the relation entry can outlive
	// this function, so it is cleared.
	NewHeap->toastOid = InvalidOid;

	ereport(elevel, (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u pages",
							RelationGetRelationName(OldHeap), counts.tups_vacuumed, counts.num_tuples,
							RelationGetNumberOfBlocks(OldHeap)),
					 errdetail("%.0f dead row versions cannot be removed yet.\n%s.", counts.tups_recently_dead,
							   vq_rusage_show(&ru0))));

	pfree(values);
	pfree(isnull);
	if (OldIndex != nullptr)
		index_close(OldIndex, NoLock);
	relation_close(OldHeap, NoLock);
	relation_close(NewHeap, NoLock);
}

/* The internal dependency of a TOAST table on its (new) owner, replacing the one it had. */
static void
relink_toast_dependency(Oid toastOid, Oid ownerOid)
{
	// The old record is deleted before the new one is made, so the TOAST table never depends on
	// two owners. Any count but one means the catalog is not in the expected state, and the swap
	// is abandoned.
	const long	count = deleteDependencyRecordsForClass(relation_oid::vq_class, toastOid, relation_oid::vq_class,
														DEPENDENCY_INTERNAL);

	if (count != 1)
	{
		elog(ERROR, "expected one dependency record for TOAST table, found %ld", count);
		__builtin_unreachable();
	}

	const ObjectAddress toastobject{relation_oid::vq_class, toastOid, 0};
	const ObjectAddress baseobject{relation_oid::vq_class, ownerOid, 0};

	recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
}

/* Exchanges the storage of two mapped relations through the relation map. */
static void
swap_mapped_files(FormData_vq_class *relform1, FormData_vq_class *relform2, Oid r1, Oid r2, bool swap_toast_by_content,
				  List **mapped_tables)
{
	// The map exchange below touches file numbers only, so it could not carry a difference in
	// tablespace along.
	if (relform1->reltablespace != relform2->reltablespace)
	{
		elog(ERROR, "cannot change tablespace of mapped relation \"%s\"", relform1->relname.data);
		__builtin_unreachable();
	}
	// Swapping by links would mean changing reltoastrelid in the vq_class rows, whereas this path
	// changes nothing but the map.
	if (!swap_toast_by_content && (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)))
	{
		elog(ERROR, "cannot swap toast by links for mapped relation \"%s\"", relform1->relname.data);
		__builtin_unreachable();
	}

	const Oid	relfilenode1 = RelationMapOidToFilenode(r1, relform1->relisshared);
	const Oid	relfilenode2 = RelationMapOidToFilenode(r2, relform2->relisshared);

	if (!OidIsValid(relfilenode1))
	{
		elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", relform1->relname.data, r1);
		__builtin_unreachable();
	}
	if (!OidIsValid(relfilenode2))
	{
		elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u", relform2->relname.data, r2);
		__builtin_unreachable();
	}
	// The numbers are crossed: if r1 maps to 5000 and r2 to 6000, then r1 gets 6000 and r2 gets
	// 5000. r2 is put on the list so that finish_heap_swap can remove its entry once the transient
	// table is gone.
	RelationMapUpdateMap(r1, relfilenode2, relform1->relisshared, false);
	RelationMapUpdateMap(r2, relfilenode1, relform2->relisshared, false);
	*mapped_tables = lappend_oid(*mapped_tables, r2);
}

// Exchanges the storage of r1, the lasting relation, and r2, the transient one, while both keep
// their OIDs. By content it calls itself for the TOAST tables and then for their indexes; by links
// the two tables trade TOAST tables instead. Mapped relations are added to mapped_tables.
static void
swap_relation_files(Oid r1, Oid r2, bool target_is_vq_class, bool swap_toast_by_content, bool is_internal,
					TransactionId frozenXid, MultiXactId cutoffMulti, List **mapped_tables)
{
	Relation	relRelation = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	reltup1 = vq_class_row_copy(r1);
	HeapTuple	reltup2 = vq_class_row_copy(r2);
	FormData_vq_class *relform1 = class_form(reltup1);
	FormData_vq_class *relform2 = class_form(reltup2);

	// A zero relfilenode marks a mapped relation, whose file number is kept in the relation map.
	// Both must be of the same kind, as a number cannot be exchanged between a catalog row and the
	// map.
	if (OidIsValid(relform1->relfilenode) && OidIsValid(relform2->relfilenode))
	{
		std::swap(relform1->relfilenode, relform2->relfilenode);
		std::swap(relform1->reltablespace, relform2->reltablespace);
		if (!swap_toast_by_content)
			std::swap(relform1->reltoastrelid, relform2->reltoastrelid);
	}
	else if (OidIsValid(relform1->relfilenode) || OidIsValid(relform2->relfilenode))
	{
		elog(ERROR, "cannot swap mapped relation \"%s\" with non-mapped relation", relform1->relname.data);
		__builtin_unreachable();
	}
	else
		swap_mapped_files(relform1, relform2, r1, r2, swap_toast_by_content, mapped_tables);

	// Indexes carry no freeze limits, which is why the recursive call for TOAST indexes can pass
	// invalid ones. r2 keeps its own values, since it is about to be dropped.
	if (relform1->relkind != RELKIND_INDEX)
	{
		relform1->relfrozenxid = frozenXid;
		relform1->relminmxid = cutoffMulti;
	}
	// These statistics describe the files, so they move with them.
	std::swap(relform1->relpages, relform2->relpages);
	std::swap(relform1->reltuples, relform2->reltuples);
	std::swap(relform1->relallvisible, relform2->relallvisible);

	if (!target_is_vq_class)
	{
		simple_heap_update(relRelation, &reltup1->t_self, reltup1);
		simple_heap_update(relRelation, &reltup2->t_self, reltup2);
		CatalogUpdateIndexes(relRelation, reltup1);
		CatalogUpdateIndexes(relRelation, reltup2);
	}
	else
	{
		/* vq_class's own row went into the map: only the caches must hear of it. */
		CacheInvalidateHeapTuple(relRelation, reltup1, nullptr);
		CacheInvalidateHeapTuple(relRelation, reltup2, nullptr);
	}
	// The change to r2 is reported as internal whatever the caller passed, because the user never
	// sees the transient table.
	InvokeObjectPostAlterHookArg(relation_oid::vq_class, r1, 0, InvalidOid, is_internal);
	InvokeObjectPostAlterHookArg(relation_oid::vq_class, r2, 0, InvalidOid, true);

	if (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid))
	{
		if (swap_toast_by_content)
		{
			// By content needs a TOAST table on both sides, as there is otherwise nothing to
			// exchange files with.
			if (!OidIsValid(relform1->reltoastrelid) || !OidIsValid(relform2->reltoastrelid))
			{
				elog(ERROR, "cannot swap toast files by content when there's only one");
				__builtin_unreachable();
			}
			swap_relation_files(relform1->reltoastrelid, relform2->reltoastrelid, target_is_vq_class,
								swap_toast_by_content, is_internal, frozenXid, cutoffMulti, mapped_tables);
		}
		else
		{
			if (IsSystemClass(relform1))
			{
				elog(ERROR, "cannot swap toast files by links for system catalogs");
				__builtin_unreachable();
			}
			// The links were swapped above, so reltoastrelid already names the other side's TOAST
			// table while its dependency still names the former owner. Without the relink,
			// dropping the transient table would take the TOAST table now in use with it.
			if (OidIsValid(relform1->reltoastrelid))
				relink_toast_dependency(relform1->reltoastrelid, r1);
			if (OidIsValid(relform2->reltoastrelid))
				relink_toast_dependency(relform2->reltoastrelid, r2);
		}
	}

	/* By content, the TOAST tables' indexes go with them. */
	if (swap_toast_by_content && relform1->reltoastidxid != InvalidOid && relform2->reltoastidxid != InvalidOid)
		swap_relation_files(relform1->reltoastidxid, relform2->reltoastidxid, target_is_vq_class,
							swap_toast_by_content, is_internal, InvalidTransactionId, InvalidMultiXactId,
							mapped_tables);

	heap_freetuple(reltup1);
	heap_freetuple(reltup2);
	relation_close(relRelation, RowExclusiveLock);

	/* The storage handles name the old files. */
	RelationCloseSmgrByOid(r1);
	RelationCloseSmgrByOid(r2);
}

// Second half of a rewrite, called once the table from make_new_heap is filled. The order matters:
// swap the storage, rebuild the indexes, drop the transient table, then remove its map entries.
// After the swap the table's OID, and so everything that refers to it, is unchanged.
void
finish_heap_swap(Oid OIDOldHeap, Oid OIDNewHeap, bool is_system_catalog, bool swap_toast_by_content,
				 bool check_constraints, bool is_internal, TransactionId frozenXid, MultiXactId cutoffMulti)
{
	List	   *mapped_tables = NIL;

	swap_relation_files(OIDOldHeap, OIDNewHeap, OIDOldHeap == relation_oid::vq_class, swap_toast_by_content,
						is_internal, frozenXid, cutoffMulti, &mapped_tables);

	if (is_system_catalog)
		CacheInvalidateCatalog(OIDOldHeap);

	// Until they are rebuilt, the indexes point at row positions in the old storage, so they must
	// not be used for lookups, not even by the rebuild itself when the table is a catalog.
	int			reindex_flags = REINDEX_REL_SUPPRESS_INDEX_USE;

	if (check_constraints)
		reindex_flags |= REINDEX_REL_CHECK_CONSTRAINTS;
	(void) reindex_relation(OIDOldHeap, reindex_flags);

	/* The transient table now holds the old storage. */
	const ObjectAddress object{relation_oid::vq_class, OIDNewHeap, 0};

	// Has to follow the swap: before it, this OID owned the freshly written rows. DROP_RESTRICT
	// refuses the drop if something unexpected depends on the transient table.
	performDeletion(&object, DROP_RESTRICT, DELETION_INTERNAL);

	ListElement *cell;

	foreach(cell, mapped_tables)
		RelationMapRemoveMapping(lfirst_oid(cell));

	if (!swap_toast_by_content)
	{
		// The exclusive lock is still held from the rewrite, so none is taken here.
		Relation	newrel = heap_open(OIDOldHeap, NoLock);

		if (OidIsValid(newrel->classRow->reltoastrelid))
		{
			Relation	toastrel = relation_open(newrel->classRow->reltoastrelid, AccessExclusiveLock);
			const Oid	toastidx = toastrel->classRow->reltoastidxid;
			char		NewToastName[NAMEDATALEN];

			relation_close(toastrel, NoLock);

			// After a swap by links the table owns the TOAST table created for the transient one.
			// It and its index are renamed after the lasting OID: for table 16384, vq_toast_16384
			// and vq_toast_16384_index. The old TOAST table went with the transient table above,
			// so these names are free.
			vq_snprintf(NewToastName, sizeof(NewToastName), "vq_toast_%u", OIDOldHeap);
			RenameRelationInternal(newrel->classRow->reltoastrelid, NewToastName, true);
			vq_snprintf(NewToastName, sizeof(NewToastName), "vq_toast_%u_index", OIDOldHeap);
			RenameRelationInternal(toastidx, NewToastName, true);
		}
		relation_close(newrel, NoLock);
	}
}
