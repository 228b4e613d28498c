/*
 * relcache_index.cpp
 *	  Index support in the relation cache: what an index's entry carries
 *	  for the index-access layer (its index row, access method, and per key
 *	  column the operator family, input type, support procedures, collation
 *	  and options; its expressions, predicate and exclusion operators on
 *	  demand), the operator class cache behind it, the index list, OID
 *	  index and indexed-column sets of a table, and the fields that name a
 *	  relation, column or constraint in an error report.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/catalog.h"
#include "catalog/vq_am.h"
#include "catalog/vq_amproc.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/bitmapset.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"
#include "storage/lmgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The contype of an exclusion constraint. */
constexpr char kConstraintExclusion = 'x';

/*
 * One operator class in the "Operator class cache": its family, input type
 * and support procedures (numSupport of them, procedure n at n - 1).
 * Entries are never invalidated: classes do not change under a running
 * server in ways that matter here.
 */
struct OpClassCacheEnt
{
	Oid			opclassoid;		/* the hash key */
	// Stays false from the moment an entry is made until both catalog reads have finished, so an
	// error midway leaves an entry that the next lookup fills again.
	bool		valid;
	uint16		numSupport;
	Oid			opcfamily;
	Oid			opcintype;
	Oid		   *supportProcs;	/* zero-filled, null when numSupport is 0 */
};
// With 4-byte OIDs and 8-byte pointers, 4 + 1 + 1 of padding + 2 + 4 + 4 comes to 16, and the
// pointer brings it to 24.
static_assert(sizeof(OpClassCacheEnt) == 24, "an operator class cache entry is 24 bytes");

// Null until the first LookupOpclassInfo call creates it. Indexes whose columns have the same
// operator class share one entry.
DynaHashTable *OpClassCache = nullptr;

constexpr long kInitialOpClassCacheSize = 64;

/* The fixed part of a row, after its header. */
template <typename T>
T *
row_struct(HeapTuple tuple)
{
	// t_hoff counts the header together with any null bitmap, so the offset differs from row to
	// row. The result points into the tuple and lasts no longer than it does.
	return reinterpret_cast<T *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

/* A column of the row that must not be null; its absence is a damaged catalog. */
Datum
required_column(HeapTuple tuple, AttrNumber attnum, TupleDesc desc)
{
	// Going through the descriptor also finds columns that follow a variable-length one, which
	// have no fixed offset in the row's struct.
	bool		isnull;
	Datum		value = heap_getattr(tuple, attnum, desc, &isnull);

	if (isnull)
		elog(ERROR, "null column %d in catalog row", attnum);
	return value;
}

/* The elements of an oidvector or int2vector column. */
template <typename T>
const T *
vector_values(Datum value)
{
	// Nothing is copied: the result points into the storage behind the value, so a caller must use
	// or copy the elements before that tuple is released.
	return reinterpret_cast<const T *>(ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(DatumGetPointer(value))));
}

/* Inserts the OID into the ascending list, after any equal members. */
List *
insert_ordered_oid(List *list, Oid datum)
{
	// This branch also takes the empty list, so prev below starts on a real cell. The head may
	// change here, so callers must keep the returned list.
	if (list == NIL || datum < lfirst_oid(list_head(list)))
		return lcons_oid(datum, list);

	ListElement *prev = list_head(list);

	// prev trails on the last cell not greater than datum. For (10, 20, 30) and datum 20, cur
	// stops at 30 and prev at 20, so the new 20 goes between them; for 40, cur runs off the end
	// and the cell is appended.
	for (ListElement *cur = lnext(prev); cur != nullptr && lfirst_oid(cur) <= datum; cur = lnext(cur))
		prev = cur;
	(void) lappend_cell_oid(list, prev, datum);
	return list;
}

/* The node tree stored as text in a column of the entry's index row, or null when the column is null. */
Node *
index_row_tree(Relation relation, AttrNumber attnum)
{
	if (relation->indexTuple == nullptr)
		return nullptr;

	bool		isnull;
	// The tree is built in the caller's current memory context. Callers that want to keep it copy
	// it into the index's own context.
	Datum		value = heap_getattr(relation->indexTuple, attnum, IndexRowDescriptor(), &isnull);

	if (isnull)
		return nullptr;

	char	   *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(value)));
	Node	   *tree = static_cast<Node *>(stringToNode(text));

	pfree(text);
	return tree;
}

// Finds or creates the entry of a class, fills it from vq_opclass and then from vq_amproc, and
// marks it valid as the last step. The returned pointer belongs to the cache and must not be
// freed. A class has to be asked for with the same numSupport each time, because the array is
// sized by the first call.
OpClassCacheEnt *
LookupOpclassInfo(Oid operatorClassOid, uint16 numSupport)
{
	if (OpClassCache == nullptr)
	{
		// The table and the support arrays have to outlive the query that first needs them, so
		// their context must exist before the table is made.
		if (CacheMemoryContext == nullptr)
			CreateCacheMemoryContext();

		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(Oid);
		ctl.entry_size = sizeof(OpClassCacheEnt);
		ctl.hash = oid_hash;
		ctl.context = CacheMemoryContext;
		OpClassCache = hash_create("Operator class cache", kInitialOpClassCacheSize, &ctl,
								   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	bool		found;
	auto	   *opcentry = static_cast<OpClassCacheEnt *>(hash_search(OpClassCache, &operatorClassOid,
																	   HASH_ACTION_ENTER, &found));

	if (!found)
	{
		// Setup happens once per class; a retry after a failed read comes in with found set and
		// reuses the array allocated here.
		opcentry->valid = false;
		opcentry->numSupport = numSupport;
		opcentry->supportProcs = numSupport > 0
			? static_cast<Oid *>(MemoryContextAllocZero(CacheMemoryContext, numSupport * sizeof(Oid)))
			: nullptr;
	}
	else
		Assert(numSupport == opcentry->numSupport);

	if (opcentry->valid)
		return opcentry;

	/* A failed earlier attempt may have left some procedures behind. */
	if (numSupport > 0)
		memset(opcentry->supportProcs, 0, numSupport * sizeof(Oid));

	/* The two classes the critical indexes use are read by heap scan until those indexes exist. */
	bool		indexOK = criticalRelcachesBuilt ||
		(operatorClassOid != opclass_oid::btree_oid_ops && operatorClassOid != opclass_oid::btree_int2_ops);

	// Sized for the larger scan: the vq_opclass lookup uses the first key, and the vq_amproc
	// lookup then overwrites it and uses all three.
	ScanKeyData skey[3];

	ScanKeyInit(&skey[0], ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(operatorClassOid));

	Relation	rel = heap_open(relation_oid::vq_opclass, AccessShareLock);
	// Opening an index goes through this function for the classes of its columns, so an index scan
	// made too early would come back to the same lookup before it had an answer. With indexOK
	// false the heap is read instead.
	SysScanDescriptor scan = systable_beginscan(rel, index_oid::vq_opclass_oid_index, indexOK, SnapshotNow, 1, skey);
	HeapTuple	htup = systable_getnext(scan);

	if (htup == nullptr)
		elog(ERROR, "could not find tuple for opclass %u", operatorClassOid);
	// Family and input type are stored as plain OIDs before the scan ends, since the tuple belongs
	// to the scan. Both are also needed for the search keys of the second scan.
	opcentry->opcfamily = DatumGetObjectId(required_column(htup, Anum_vq_opclass_opcfamily, RelationGetDescr(rel)));
	opcentry->opcintype = DatumGetObjectId(required_column(htup, Anum_vq_opclass_opcintype, RelationGetDescr(rel)));
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);

	if (numSupport > 0)
	{
		ScanKeyInit(&skey[0], Anum_vq_amproc_amprocfamily, BTREE_EQUAL, fn_oid::oideq,
					ObjectIdGetDatum(opcentry->opcfamily));
		// Left and right type are both tied to the class's input type, so procedures that the
		// family holds for other type pairs are passed over.
		ScanKeyInit(&skey[1], Anum_vq_amproc_amproclefttype, BTREE_EQUAL, fn_oid::oideq,
					ObjectIdGetDatum(opcentry->opcintype));
		ScanKeyInit(&skey[2], Anum_vq_amproc_amprocrighttype, BTREE_EQUAL, fn_oid::oideq,
					ObjectIdGetDatum(opcentry->opcintype));
		rel = heap_open(relation_oid::vq_amproc, AccessShareLock);
		scan = systable_beginscan(rel, index_oid::vq_amproc_2655_index, indexOK, SnapshotNow, 3, skey);
		while ((htup = systable_getnext(scan)) != nullptr)
		{
			int16		procnum = DatumGetInt16(required_column(htup, Anum_vq_amproc_amprocnum,
																RelationGetDescr(rel)));

			// Keeps the store below inside the array. With numSupport 2, procedures 1 and 2 go to
			// slots 0 and 1, while 0 or 3 raises the error. A number without a row leaves its slot
			// zero.
			if (procnum <= 0 || procnum > numSupport)
				elog(ERROR, "invalid amproc number %d for opclass %u", procnum, operatorClassOid);
			opcentry->supportProcs[procnum - 1] =
				DatumGetObjectId(required_column(htup, Anum_vq_amproc_amproc, RelationGetDescr(rel)));
		}
		systable_endscan(scan);
		relation_close(rel, AccessShareLock);
	}

	// Set only after both scans have succeeded; setting it earlier would let a half-filled entry
	// be returned after an error.
	opcentry->valid = true;
	return opcentry;
}

/*
 * Fills the family, input type and (when maxSupportNumber > 0) support
 * procedures of each key column from its operator class.
 */
void
IndexSupportInitialize(const Oid *indclass, Oid *indexSupport, Oid *opFamily, Oid *opcInType,
					   uint16 maxSupportNumber, AttrNumber maxAttributeNumber)
{
	for (int attIndex = 0; attIndex < maxAttributeNumber; attIndex++)
	{
		if (indclass[attIndex] == InvalidOid)
			elog(ERROR, "bogus vq_index tuple");

		// The cached entry is only read: its values are copied into the index's own arrays, which
		// can then be dropped without touching the cache.
		const OpClassCacheEnt *opcentry = LookupOpclassInfo(indclass[attIndex], maxSupportNumber);

		opFamily[attIndex] = opcentry->opcfamily;
		opcInType[attIndex] = opcentry->opcintype;
		// The guard matters because both indexSupport and the cached array are null when the
		// access method has no support procedures.
		if (maxSupportNumber > 0)
			memcpy(&indexSupport[attIndex * maxSupportNumber], opcentry->supportProcs,
				   maxSupportNumber * sizeof(Oid));
	}
}

}								/* namespace */

// Fills the index part of a new entry. Its class row and column count must already be set, since
// the access method and the array sizes come from them. The two catalog rows are copied into
// CacheMemoryContext, while the per-column arrays go into a context of the index's own, so that
// they can be released together.
void
RelationInitIndexAccessInfo(Relation relation)
{
	HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(RelationGetRelid(relation)));

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for index %u", RelationGetRelid(relation));

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	// The copy lets the row outlive the cache reference released below. indexRow points into this
	// copy, so the two share one lifetime and a write through indexRow changes indexTuple.
	relation->indexTuple = heap_copytuple(tuple);
	relation->indexRow = row_struct<FormData_vq_index>(relation->indexTuple);
	SwitchToMemoryContext(old);
	ReleaseSysCache(tuple);

	tuple = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(relation->classRow->relam));
	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for access method %u", relation->classRow->relam);
	relation->accessMethod = static_cast<FormData_vq_am *>(MemoryContextAlloc(CacheMemoryContext,
																			  sizeof(FormData_vq_am)));
	memcpy(relation->accessMethod, row_struct<FormData_vq_am>(tuple), sizeof(FormData_vq_am));
	ReleaseSysCache(tuple);

	int			natts = RelationGetNumberOfAttributes(relation);

	// natts sizes the arrays and also sets how many elements are read from the row's vectors; a
	// mismatch would make the copies below run past the end of a vector.
	if (natts != relation->indexRow->indnatts)
		elog(ERROR, "relnatts disagrees with indnatts for index %u", RelationGetRelid(relation));

	uint16		amsupport = static_cast<uint16>(relation->accessMethod->amsupport);
	MemoryContext indexcxt = AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(relation),
												   ALLOCSET_SMALL_SIZES);

	relation->indexContext = indexcxt;
	// Zero-filled, as is supportInfo below, because lookup records are filled on first use.
	relation->amInfo = static_cast<IndexMethodCallCache *>(MemoryContextAllocZero(indexcxt,
																				  sizeof(IndexMethodCallCache)));
	relation->opFamilies = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
	relation->opcInputTypes = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
	if (amsupport > 0)
	{
		// One flat array holds a run of amsupport slots per column. With 3 columns and 2
		// procedures there are 6 slots, and procedure 2 of the second column is at 1 * 2 + 1 = 3.
		int			nsupport = natts * amsupport;

		relation->supportProcs = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, nsupport * sizeof(Oid)));
		relation->supportInfo = static_cast<FunctionLookupInfo *>(
			MemoryContextAllocZero(indexcxt, nsupport * sizeof(FunctionLookupInfo)));
	}
	else
	{
		relation->supportProcs = nullptr;
		relation->supportInfo = nullptr;
	}
	relation->indexCollations = static_cast<Oid *>(MemoryContextAllocZero(indexcxt, natts * sizeof(Oid)));
	relation->indexOptions = static_cast<int16 *>(MemoryContextAllocZero(indexcxt, natts * sizeof(int16)));

	TupleDesc	indexdesc = IndexRowDescriptor();

	memcpy(relation->indexCollations,
		   vector_values<Oid>(required_column(relation->indexTuple, Anum_vq_index_indcollation, indexdesc)),
		   natts * sizeof(Oid));
	IndexSupportInitialize(vector_values<Oid>(required_column(relation->indexTuple, Anum_vq_index_indclass, indexdesc)),
						   relation->supportProcs, relation->opFamilies, relation->opcInputTypes, amsupport,
						   static_cast<AttrNumber>(natts));
	memcpy(relation->indexOptions,
		   vector_values<int16>(required_column(relation->indexTuple, Anum_vq_index_indoption, indexdesc)),
		   natts * sizeof(int16));

	// These start empty and are filled by RelationGetIndexExpressions, RelationGetIndexPredicate
	// and RelationGetExclusionInfo when first asked for, which spares indexes that have none the
	// work.
	relation->indexExprs = NIL;
	relation->indexPred = NIL;
	relation->exclOps = nullptr;
	relation->exclProcs = nullptr;
	relation->exclStrategies = nullptr;
	relation->amCache = nullptr;
}

// Refreshes an existing index entry in place instead of rebuilding it. The operator family,
// support, collation and option arrays are left alone, so pointers to them held elsewhere stay
// good across the reload.
void
RelationReloadIndexInfo(Relation relation)
{
	Assert(relation->classRow->relkind == RELKIND_INDEX && relation->indexContext != nullptr);

	// What the access method cached may describe the index before the change, so it goes first,
	// even on the early return below.
	if (relation->amCache != nullptr)
		pfree(relation->amCache);
	relation->amCache = nullptr;

	/*
	 * Before the critical local entries exist no database may be chosen, and
	 * a shared index does not change in a way that matters here.
	 */
	if (relation->classRow->relisshared && !criticalRelcachesBuilt)
	{
		relation->isValid = true;
		return;
	}

	HeapTuple	classTuple = ScanVqRelation(RelationGetRelid(relation),
											RelationGetRelid(relation) != index_oid::vq_class_oid_index);

	if (classTuple == nullptr)
		elog(ERROR, "could not find vq_class tuple for index %u", RelationGetRelid(relation));
	// Overwritten in place, so pointers to classRow taken earlier stay good. The steps below then
	// work with the refreshed row.
	memcpy(relation->classRow, row_struct<FormData_vq_class>(classTuple), sizeof(FormData_vq_class));

	StandardRelOptions *oldOptions = relation->options;

	// Cleared before parsing so that the entry does not keep pointing at the block that is freed
	// afterwards.
	relation->options = nullptr;
	RelationParseRelOptions(relation, classTuple);
	if (oldOptions != nullptr)
		pfree(oldOptions);
	heap_freetuple(classTuple);
	RelationInitPhysicalAddr(relation);

	/* The flags of a user index change (concurrent builds, drops); its keys never do. */
	if (!IsSystemRelation(relation))
	{
		HeapTuple	tuple = SearchSysCache(IndexByIndexOid, ObjectIdGetDatum(RelationGetRelid(relation)));

		if (tuple == nullptr)
			elog(ERROR, "cache lookup failed for index %u", RelationGetRelid(relation));

		// Points into the cached tuple, so the fields must be copied before ReleaseSysCache.
		const FormData_vq_index *index = row_struct<FormData_vq_index>(tuple);
		FormData_vq_index *cached = relation->indexRow;

		// Copied field by field rather than by swapping the tuple: indexTuple keeps its address,
		// and so does whatever points into it.
		cached->indisunique = index->indisunique;
		cached->indisprimary = index->indisprimary;
		cached->indisexclusion = index->indisexclusion;
		cached->indimmediate = index->indimmediate;
		cached->indisclustered = index->indisclustered;
		cached->indisvalid = index->indisvalid;
		cached->indcheckxmin = index->indcheckxmin;
		cached->indisready = index->indisready;
		cached->indislive = index->indislive;
		/* indcheckxmin is read against the row's inserting transaction. */
		heap_set_xmin(relation->indexTuple->t_data, heap_xmin(tuple->t_data));
		ReleaseSysCache(tuple);
	}

	// Comes last, so an error in the steps above does not leave a partly refreshed entry marked
	// valid.
	relation->isValid = true;
}

// Returns the table's live indexes in ascending OID order, as a list in the current memory context
// that the caller owns. The fixed order means that processes locking the indexes in list order
// take those locks in the same sequence, which keeps them from deadlocking on each other.
List *
RelationGetIndexList(Relation relation)
{
	// The state is tested rather than the list, because an empty list is a proper answer that need
	// not be scanned for again. A list set by RelationSetIndexList is returned here too.
	if (relation->indexListState != RELATION_INDEX_LIST_NONE)
		return list_copy(relation->indexList);

	List	   *result = NIL;
	Oid			oidIndex = InvalidOid;
	ScanKeyData skey;

	ScanKeyInit(&skey, Anum_vq_index_indrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(RelationGetRelid(relation)));

	Relation	indrel = heap_open(relation_oid::vq_index, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(indrel, index_oid::vq_index_indrelid_index, true, SnapshotNow,
												1, &skey);
	HeapTuple	htup;

	while ((htup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_index *index = row_struct<FormData_vq_index>(htup);

		/* An index being dropped is no longer maintained. */
		if (!index->indislive)
			continue;
		// Added before the validity test below: an index that is live but not yet valid still
		// belongs in the list, though it cannot serve as the OID index.
		result = insert_ordered_oid(result, index->indexrelid);

		// A lookup by OID must find at most one row at any moment, which calls for a finished,
		// single-column, unique index whose uniqueness is checked immediately.
		if (!index->indisvalid || index->indnatts != 1 || !index->indisunique || !index->indimmediate)
			continue;

		const int16 *indkey = vector_values<int16>(required_column(htup, Anum_vq_index_indkey,
																   RelationGetDescr(indrel)));
		const Oid  *indclass = vector_values<Oid>(required_column(htup, Anum_vq_index_indclass,
																  RelationGetDescr(indrel)));

		// An index with a predicate leaves rows out, so it cannot answer for the whole table. If
		// several indexes qualify, the last one scanned is kept.
		if (indkey[0] == ObjectIdAttributeNumber && indclass[0] == opclass_oid::btree_oid_ops &&
			heap_attisnull(htup, Anum_vq_index_indpred))
			oidIndex = index->indexrelid;
	}
	systable_endscan(scan);
	relation_close(indrel, AccessShareLock);

	// The long-lived copy is made after the scan has ended, so an error during the scan leaves
	// nothing behind in CacheMemoryContext and the state still says that the list is not loaded.
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	relation->indexList = list_copy(result);
	SwitchToMemoryContext(old);
	relation->oidIndex = oidIndex;
	relation->indexListState = RELATION_INDEX_LIST_LOADED;
	return result;
}

// Returns the full number of indexes even when they do not fit. With 5 indexes and max 3 it
// returns 5 and writes nothing to oids, so the caller can tell and come back with a larger array.
int
RelationGetIndexOids(Relation relation, Oid *oids, int max)
{
	// Called for its effect of loading the entry's list; the copy it returns is not needed.
	if (relation->indexListState == RELATION_INDEX_LIST_NONE)
		list_free(RelationGetIndexList(relation));

	const int	n = list_length(relation->indexList);

	if (n <= max)
	{
		int			i = 0;
		const ListElement *lc;

		foreach(lc, relation->indexList)
			oids[i++] = lfirst_oid(lc);
	}
	return n;
}

// Gives InvalidOid when no index passed the tests in RelationGetIndexList, or whatever OID
// RelationSetIndexList put in its place.
Oid
RelationGetOidIndex(Relation relation)
{
	if (relation->indexListState == RELATION_INDEX_LIST_NONE)
		list_free(RelationGetIndexList(relation));
	return relation->oidIndex;
}

void
RelationSetIndexList(Relation relation, List *indexIds, Oid oidIndex)
{
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	// Copied before the old list is freed, so indexIds may be the entry's own list.
	List	   *copy = list_copy(indexIds);

	SwitchToMemoryContext(old);
	list_free(relation->indexList);
	relation->indexList = copy;
	relation->oidIndex = oidIndex;
	relation->indexListState = RELATION_INDEX_LIST_FORCED;
	/* dropped again at the end of the (sub)transaction */
	EOXactListAdd(relation);
}

// Returns a set the caller owns: the columns of the plain unique indexes when keyAttrs is true,
// otherwise the columns used by the listed indexes, including those in expressions and predicates.
// A null result is the empty set.
Bitmapset *
RelationGetIndexAttrBitmap(Relation relation, bool keyAttrs)
{
	// indexedAttrs marks both sets as computed. A table without a plain unique index has an empty
	// keyAttrs, so that set could not tell "none" from "not yet known".
	if (relation->indexedAttrs != nullptr)
		return bms_copy(keyAttrs ? relation->keyAttrs : relation->indexedAttrs);

	if (!relation->classRow->relhasindex)
		return nullptr;

	List	   *indexoidlist = RelationGetIndexList(relation);

	if (indexoidlist == NIL)
		return nullptr;

	Bitmapset  *indexattrs = nullptr;
	Bitmapset  *uindexattrs = nullptr;
	ListElement *l;

	foreach(l, indexoidlist)
	{
		// The open index supplies the row copy and the cached expressions and predicate that this
		// loop reads, so it is closed only after they have been used.
		Relation	indexDesc = index_open(lfirst_oid(l), AccessShareLock);
		const FormData_vq_index *index = indexDesc->indexRow;
		const int16 *indkey = vector_values<int16>(required_column(indexDesc->indexTuple, Anum_vq_index_indkey,
																	IndexRowDescriptor()));
		List	   *exprs = RelationGetIndexExpressions(indexDesc);
		List	   *pred = RelationGetIndexPredicate(indexDesc);
		// Expressions or a predicate disqualify an index: then its plain columns alone do not
		// identify each row of the table.
		bool		isKey = index->indisunique && exprs == NIL && pred == NIL;

		for (int i = 0; i < index->indnatts; i++)
		{
			if (indkey[i] == 0)
				continue;		/* an expression column */
			// System columns have negative numbers, which a bitmap set cannot hold, so members are
			// shifted. If the constant were -8, column 1 would be member 9 and column -2 member 6.
			// Readers of the set must apply the same shift.
			indexattrs = bms_add_member(indexattrs, indkey[i] - FirstLowInvalidHeapAttributeNumber);
			if (isKey)
				uindexattrs = bms_add_member(uindexattrs, indkey[i] - FirstLowInvalidHeapAttributeNumber);
		}
		// Columns in expressions and predicates count as indexed, because changing one can change
		// the index entry or whether the row has one. Variables in these trees refer to the table
		// as relation 1.
		pull_varattnos(reinterpret_cast<Node *>(exprs), 1, &indexattrs);
		pull_varattnos(reinterpret_cast<Node *>(pred), 1, &indexattrs);
		index_close(indexDesc, AccessShareLock);
	}
	list_free(indexoidlist);

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	// The working sets are in the caller's context, so the entry gets copies of its own; one
	// working set is then returned and the other freed.
	relation->indexedAttrs = bms_copy(indexattrs);
	relation->keyAttrs = bms_copy(uindexattrs);
	SwitchToMemoryContext(old);

	if (keyAttrs)
	{
		bms_free(indexattrs);
		return uindexattrs;
	}
	bms_free(uindexattrs);
	return indexattrs;
}

// Returns a tree the caller may change freely, since the entry keeps a separate copy. An index
// without expressions is not remembered as such: its row is looked at again on the next call.
List *
RelationGetIndexExpressions(Relation relation)
{
	if (relation->indexExprs != NIL)
		return copyObject(relation->indexExprs);

	Node	   *exprs = index_row_tree(relation, Anum_vq_index_indexprs);

	if (exprs == nullptr)
		return NIL;

	/* Folded as the planner folds query clauses, so that the two can be matched. */
	exprs = eval_const_expressions(nullptr, exprs);
	// Fills in the function behind each operator, which the stored tree may lack and which is
	// needed before the expressions can be evaluated.
	fix_opfuncids(exprs);

	List	   *result = reinterpret_cast<List *>(exprs);
	MemoryContext old = SwitchToMemoryContext(relation->indexContext);

	// Only the finished tree is copied into the index's context; leftovers of parsing and folding
	// stay in the caller's context.
	relation->indexExprs = copyObject(result);
	SwitchToMemoryContext(old);
	return result;
}

// Returns the predicate as a list whose members are implicitly ANDed, owned by the caller. As with
// expressions, NIL stands for no predicate and is worked out anew on each call.
List *
RelationGetIndexPredicate(Relation relation)
{
	if (relation->indexPred != NIL)
		return copyObject(relation->indexPred);

	Node	   *pred = index_row_tree(relation, Anum_vq_index_indpred);

	if (pred == nullptr)
		return NIL;

	// Folding comes before the qual is put in canonical form, so that constants have been
	// simplified when its AND and OR structure is arranged.
	pred = eval_const_expressions(nullptr, pred);

	// A predicate such as a > 1 AND b = 2 becomes a list of two members, while a single condition
	// becomes a list of one.
	List	   *result = make_ands_implicit(canonicalize_qual(reinterpret_cast<Expr *>(pred)));

	fix_opfuncids(reinterpret_cast<Node *>(result));

	MemoryContext old = SwitchToMemoryContext(relation->indexContext);

	relation->indexPred = copyObject(result);
	SwitchToMemoryContext(old);
	return result;
}

// Hands back three arrays with one element per index column, allocated in the caller's context:
// the exclusion operators, their functions and their strategy numbers. The index must belong to an
// exclusion constraint, or the search ends in an error.
void
RelationGetExclusionInfo(Relation indexRelation, Oid **operators, Oid **procs, uint16 **strategies)
{
	int			ncols = RelationGetNumberOfAttributes(indexRelation);
	Oid		   *ops = static_cast<Oid *>(palloc(sizeof(Oid) * ncols));
	Oid		   *funcs = static_cast<Oid *>(palloc(sizeof(Oid) * ncols));
	uint16	   *strats = static_cast<uint16 *>(palloc(sizeof(uint16) * ncols));

	*operators = ops;
	*procs = funcs;
	*strategies = strats;

	if (indexRelation->exclOps != nullptr)
	{
		memcpy(ops, indexRelation->exclOps, sizeof(Oid) * ncols);
		memcpy(funcs, indexRelation->exclProcs, sizeof(Oid) * ncols);
		memcpy(strats, indexRelation->exclStrategies, sizeof(uint16) * ncols);
		return;
	}

	ScanKeyData skey;

	// The search goes by table, so it also returns the table's other constraints; the loop keeps
	// the exclusion constraint whose conindid is this index.
	ScanKeyInit(&skey, Anum_vq_constraint_conrelid, BTREE_EQUAL, fn_oid::oideq,
				ObjectIdGetDatum(indexRelation->indexRow->indrelid));

	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan(conrel, index_oid::vq_constraint_conrelid_index, true,
												SnapshotNow, 1, &skey);
	TupleDesc	condesc = RelationGetDescr(conrel);
	HeapTuple	htup;
	bool		found = false;

	while ((htup = systable_getnext(scan)) != nullptr)
	{
		if (DatumGetChar(required_column(htup, Anum_vq_constraint_contype, condesc)) != kConstraintExclusion ||
			DatumGetObjectId(required_column(htup, Anum_vq_constraint_conindid,
											 condesc)) != RelationGetRelid(indexRelation))
			continue;
		// The scan goes on after a match so that a second record is reported instead of silently
		// replacing the first.
		if (found)
			elog(ERROR, "unexpected exclusion constraint record found for rel %s",
				 RelationGetRelationName(indexRelation));
		found = true;

		bool		isnull;
		Datum		value = heap_getattr(htup, Anum_vq_constraint_conexclop, condesc, &isnull);

		if (isnull)
			elog(ERROR, "null conexclop for rel %s", RelationGetRelationName(indexRelation));

		// The array may be stored compressed or with a short header, so it is expanded before its
		// header fields are read.
		auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));

		// The copy below takes exactly ncols OIDs, so the dimension, length, element type and
		// absence of nulls have to be settled first.
		if (arr->dim_count != 1 || ARR_DIMS(arr)[0] != ncols || ARR_HASNULL(arr) || arr->element_oid != type_oid::oid)
			elog(ERROR, "conexclop is not a 1-D Oid array");
		memcpy(ops, ARR_DATA_PTR(arr), sizeof(Oid) * ncols);
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);

	if (!found)
		elog(ERROR, "exclusion constraint record missing for rel %s", RelationGetRelationName(indexRelation));

	for (int i = 0; i < ncols; i++)
	{
		funcs[i] = get_opcode(ops[i]);

		// The strategy depends on the family of the column at the same position, so the order of
		// the operators must match that of the index columns.
		int			strat = get_op_opfamily_strategy(ops[i], indexRelation->opFamilies[i]);

		if (strat == InvalidStrategy)
			elog(ERROR, "could not find strategy for operator %u in family %u", ops[i],
				 indexRelation->opFamilies[i]);
		strats[i] = static_cast<uint16>(strat);
	}

	// The entry is filled after the lookups have succeeded; until then an error leaves it as it
	// was, and the next call starts over.
	MemoryContext old = SwitchToMemoryContext(indexRelation->indexContext);

	indexRelation->exclOps = static_cast<Oid *>(palloc(sizeof(Oid) * ncols));
	indexRelation->exclProcs = static_cast<Oid *>(palloc(sizeof(Oid) * ncols));
	indexRelation->exclStrategies = static_cast<uint16 *>(palloc(sizeof(uint16) * ncols));
	memcpy(indexRelation->exclOps, ops, sizeof(Oid) * ncols);
	memcpy(indexRelation->exclProcs, funcs, sizeof(Oid) * ncols);
	memcpy(indexRelation->exclStrategies, strats, sizeof(uint16) * ncols);
	SwitchToMemoryContext(old);
}

// Adds the schema and table names to the error being built. It returns 0 so that it can stand
// among the arguments of ereport, as do the three functions below.
int
errtable(Relation rel)
{
	// Null when the schema can no longer be found; the report then carries the table name alone.
	char	   *schema = get_namespace_name(RelationGetNamespace(rel));

	if (schema != nullptr)
		err_generic_string('s', schema);
	err_generic_string('t', RelationGetRelationName(rel));
	return 0;
}

int
errtablecol(Relation rel, int attnum)
{
	// Column numbers start at 1, so column 1 is attrs[0]. Numbers outside the descriptor, such as
	// the negative ones of system columns, are looked up by relation and number instead.
	TupleDesc	desc = RelationGetDescr(rel);
	const char *colname;

	/* A dropped column keeps its (changed) name in the descriptor. */
	if (attnum > 0 && attnum <= desc->natts)
		colname = desc->attrs[attnum - 1]->attname;
	else
		colname = get_relid_attribute_name(RelationGetRelid(rel), static_cast<AttrNumber>(attnum));
	return errtablecolname(rel, colname);
}

// For callers that already have the name, which may be that of a column not in the descriptor. The
// schema and table fields go in first through errtable.
int
errtablecolname(Relation rel, const char *colname)
{
	errtable(rel);
	err_generic_string('c', colname);
	return 0;
}

// Names the constraint along with its table, since a constraint name by itself need not be unique
// within a schema.
int
errtableconstraint(Relation rel, const char *conname)
{
	errtable(rel);
	err_generic_string('n', conname);
	return 0;
}
