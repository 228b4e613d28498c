/*
 * relcache.cpp
 *	  The relation cache: entries built from the catalogs (class row,
 *	  columns with defaults and checks, rules, triggers, options, files),
 *	  references to them, their rebuild in place after an invalidation, the
 *	  entries of relations being created and their end-of-transaction
 *	  clean-up, the entries' storage handles and what the heap reads from an
 *	  entry.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/nbtree.h"
#include "access/reloptions.h"
#include "catalog/vq_am.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/storage.h"
#include "catalog/namespace.h"
#include "catalog/vq_attrdef.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_rewrite.h"
#include "access/xact.h"
#include "commands/trigger.h"
#include "nodes/bitmapset.h"
#include "nodes/parsenodes.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "catalog/vq_class.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/syscache.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"
#include "rewrite/rewriteDefine.h"

// Keeps one in-memory entry per relation, found by OID through RelationIdCache with a small slot
// array in front of it. RelationIdGetRelation is the usual way in: it takes a reference, then
// builds a missing entry from the catalogs or refreshes one marked invalid. Invalidations go
// through RelationClearRelation, which discards an unused entry but refreshes a referenced one at
// the same address, so callers' pointers stay good. Entries created or given new files in the
// current transaction carry subtransaction ids and are queued with EOXactListAdd, so that the
// end-of-transaction walk can reset or drop them.
bool		criticalRelcachesBuilt = false;
bool		criticalSharedRelcachesBuilt = false;
// Moves forward when a built-in relation is invalidated or forgotten, when the vq_class entry is
// destroyed and on a full invalidation, so code that cached a decision can compare numbers to see
// whether it still holds.
uint64		RelationCacheCatalogEpoch = 0;

DynaHashTable *RelationIdCache = nullptr;
// Counts entries affected rather than calls: an invalidation for an OID without an entry adds
// nothing, while a full one adds one for each entry it does not skip.
long		relcacheInvalsReceived = 0;

namespace
{

/*
 * The end-of-transaction list: relations whose entries have work at the
 * end of the top-level transaction.  OIDs may repeat or name entries that
 * are gone; after the 33rd addition the whole table is walked instead.
 */
constexpr int kMaxEOXactListLen = 32;
// Holds OIDs instead of pointers because an entry may be freed before the transaction ends; the
// walk looks each one up again and passes over those that are gone.
Oid			eoxact_list[kMaxEOXactListLen];
int			eoxact_list_len = 0;
bool		eoxact_list_overflowed = false;

/*
 * The entries found last, in slots by OID: a statement looks up the same
 * few relations again and again (analysis, planning, execution, the
 * catalogs it reads).  A slot only ever holds what RelationIdCache holds
 * for its OID: inserting an OID's entry sets the slot, deleting it empties
 * the slot, and the slots are emptied when a table is made or another
 * table takes RelationIdCache's place; so a hit gives exactly the table's
 * answer.
 */
constexpr uint32 kRecentRelationSlots = 8;

// The pointer carries no reference of its own, so it is good only as long as the table holds the
// same entry.
struct RecentRelation
{
	Oid			relid;			/* InvalidOid: empty */
	Relation	relation;
};

RecentRelation recent_relations[kRecentRelationSlots];
// Compared with RelationIdCache by address on each slot access; a difference empties the slots
// before one is used.
const DynaHashTable *recent_table = nullptr;	/* the table the slots come from */

// The slot is picked by remainder, so OIDs 16391 and 16399 both land in slot 7 and displace each
// other. The caller must still compare the slot's relid before using its pointer.
RecentRelation &
recent_slot(Oid relid)
{
	if (recent_table != RelationIdCache)
		RelationCacheForgetRecent();
	// The result is a reference, so callers can fill or empty the slot in place.
	return recent_relations[relid % kRecentRelationSlots];
}

}								/* namespace */

static void RelationClearRelation(Relation relation, bool rebuild);
static void FlushRelationEntry(Relation relation);

/*
 * A built-in relation's entry may have changed or gone with its catalog
 * row: what was decided from the catalogs present is decided again.
 */
static void
note_catalog_change(Oid relid)
{
	// The epoch moves whether or not the relation has an entry at the moment, since decisions may
	// rest on the catalog row alone.
	if (relid < FirstNormalObjectId)
		RelationCacheCatalogEpoch++;
}

// Also records which table the slots now belong to; without that, recent_slot would empty them
// again on each access.
void
RelationCacheForgetRecent(void)
{
	for (RecentRelation &slot : recent_relations)
		slot = {InvalidOid, nullptr};
	recent_table = RelationIdCache;
}

// Neither takes a reference nor looks at isValid. Callers that want to use the relation go through
// RelationIdGetRelation, which does both; the callers here that maintain entries want the raw
// answer.
Relation
RelationCacheLookup(Oid relid)
{
	if (RelationIdCache == nullptr)
		return nullptr;

	RecentRelation &slot = recent_slot(relid);

	// An empty slot carries InvalidOid, so without the second test a search for OID 0 would count
	// as a hit on an empty slot.
	if (slot.relid == relid && OidIsValid(relid))
		return slot.relation;

	auto	   *hentry = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relid, HASH_ACTION_FIND, nullptr));

	if (hentry == nullptr)
		return nullptr;
	// Misses are not remembered, so an entry inserted later is found without any slot having to be
	// corrected first.
	slot = {relid, hentry->reldesc};
	return hentry->reldesc;
}

// Puts the entry under its OID, replacing the pointer of an earlier entry without freeing that
// entry.
void
RelationCacheInsert(Relation relation)
{
	bool		found;
	auto	   *hentry = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relation->relId,
																   HASH_ACTION_ENTER, &found));

	hentry->reldesc = relation;

	RecentRelation &slot = recent_slot(relation->relId);

	// A slot already naming this OID would otherwise keep handing out the replaced entry. When the
	// slot names another OID it is left alone, and the next lookup fills it from the table.
	if (slot.relid == relation->relId)
		slot.relation = relation;
}

// Unlinks the entry but leaves its memory to the caller; RelationClearRelation destroys it right
// afterwards, so both the slot and the table must have let go of it by then.
void
RelationCacheDelete(Relation relation)
{
	RecentRelation &slot = recent_slot(relation->relId);

	if (slot.relid == relation->relId)
		slot = {InvalidOid, nullptr};
	if (hash_search(RelationIdCache, &relation->relId, HASH_ACTION_REMOVE, nullptr) == nullptr)
		elog(WARNING, "trying to delete a rd_id reldesc that does not exist");
}

// Duplicates are accepted, because cleaning an entry a second time finds its subtransaction ids
// already settled. With 32 OIDs stored, the next call stores nothing and sets the flag that makes
// the walk cover the whole table.
void
EOXactListAdd(Relation relation)
{
	if (eoxact_list_len < kMaxEOXactListLen)
		eoxact_list[eoxact_list_len++] = relation->relId;
	else
		eoxact_list_overflowed = true;
}

// Works out the file's location from the class row and, for mapped relations, from the relation
// map. It must run again whenever either source changes.
void
RelationInitPhysicalAddr(Relation relation)
{
	FormData_vq_class *cls = relation->classRow;

	// A zero tablespace in the class row stands for the database's default one, and relations in
	// the global tablespace belong to no database, so their database number is zero.
	relation->fileLocator.spcNode = cls->reltablespace != InvalidOid ? cls->reltablespace : MyDatabaseTableSpace;
	relation->fileLocator.dbNode = relation->fileLocator.spcNode == tablespace_oid::vq_global ? InvalidOid
		: MyDatabaseId;
	// A zero relfilenode marks a mapped relation: its file number is kept in the map, since the
	// row itself does not tell it.
	if (cls->relfilenode != InvalidOid)
		relation->fileLocator.relNode = cls->relfilenode;
	else
	{
		relation->fileLocator.relNode = RelationMapOidToFilenode(relation->relId, cls->relisshared);
		if (relation->fileLocator.relNode == InvalidOid)
			elog(ERROR, "could not find relation mapping for relation \"%s\", OID %u",
				 RelationGetRelationName(relation), relation->relId);
	}
}

// Frees the entry and what it owns. The entry must already be out of the table, or never have been
// in it, as with the temporary one used for a rebuild.
void
RelationDestroyRelation(Relation relation)
{
	if (relation->relId == relation_oid::vq_class)
		RelationCacheCatalogEpoch++;
	RelationCloseSmgr(relation);
	pfree(relation->classRow);
	// The descriptor is counted separately from the entry: the entry gives up its own share, and
	// the memory goes only if nobody else holds one.
	if (relation->tupleDesc != nullptr && --relation->tupleDesc->tdrefcount == 0)
		FreeTupleDesc(relation->tupleDesc);
	list_free(relation->indexList);
	bms_free(relation->indexedAttrs);
	bms_free(relation->keyAttrs);
	if (relation->triggers != nullptr)
		FreeTriggerDesc(relation->triggers);
	if (relation->options != nullptr)
		pfree(relation->options);
	if (relation->indexTuple != nullptr)
		pfree(relation->indexTuple);
	if (relation->accessMethod != nullptr)
		pfree(relation->accessMethod);
	// Index information and rules live in contexts of their own, so one delete releases the whole
	// structure, including parsed rule trees, without walking it.
	if (relation->indexContext != nullptr)
		MemoryContextDelete(relation->indexContext);
	if (relation->rulesContext != nullptr)
		MemoryContextDelete(relation->rulesContext);
	if (relation->cached_fdw_routine != nullptr)
		pfree(relation->cached_fdw_routine);
	pfree(relation);
}

namespace
{

/* The catalogs whose entries are never discarded (the cache cannot be rebuilt without them). */
bool
is_nailed_catalog(Oid relid)
{
	// Consulted when a local entry is made; entries built by RelationBuildDesc start out unnailed.
	switch (relid)
	{
		case relation_oid::vq_type:
		case relation_oid::vq_attribute:
		case relation_oid::vq_proc:
		case relation_oid::vq_class:
		case relation_oid::vq_authid:
		case relation_oid::vq_auth_members:
		case relation_oid::vq_database:
			return true;
		default:
			return false;
	}
}

}								/* namespace */

// Makes an entry for a relation that is being created, from the caller's descriptor and arguments
// instead of catalog rows. The entry comes back valid, in the table and with one reference that
// the caller must release.
Relation
RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc, Oid relid, Oid relfilenode,
						   Oid reltablespace, bool shared_relation, bool mapped_relation, char relpersistence,
						   char relkind)
{
	bool		nailit = is_nailed_catalog(relid);

	if (shared_relation != IsSharedRelation(relid))
		elog(ERROR, "shared_relation flag for \"%s\" does not match IsSharedRelation(%u)", relname, relid);

	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	// The entry has to outlive the current statement and transaction, so everything allocated up
	// to the switch back goes into the cache's own context.
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	Relation	rel = palloc0_object<RelationData>();

	rel->storage = nullptr;
	// A nailed entry starts with a count of 1 that no caller releases, so it does not drop to zero
	// in normal use. With the reference added at the end, a nailed entry returns with 2 and an
	// ordinary one with 1.
	rel->refCount = nailit ? 1 : 0;
	rel->isNailed = nailit;
	// Marks the entry as created in this subtransaction. Invalidation then rebuilds or skips it
	// instead of discarding it, and an abort removes it if nobody references it.
	rel->createSubid = GetCurrentSubTransactionId();
	rel->newFileSubid = InvalidSubTransactionId;

	/* The copy drops the not-null flags; the new relation keeps its own. */
	rel->tupleDesc = CreateTupleDescCopy(tupDesc);
	rel->tupleDesc->tdrefcount = 1;

	bool		has_not_null = false;

	for (int i = 0; i < tupDesc->natts; i++)
	{
		rel->tupleDesc->attrs[i]->attnotnull = tupDesc->attrs[i]->attnotnull;
		has_not_null |= tupDesc->attrs[i]->attnotnull;
	}
	// The constraints structure is made only when some column needs it; defaults and checks are
	// not carried over from the caller's descriptor.
	if (has_not_null)
	{
		rel->tupleDesc->constr = palloc0_object<TupleConstraints>();
		rel->tupleDesc->constr->has_not_null = true;
	}

	FormData_vq_class *cls = palloc0_object<FormData_vq_class>();

	rel->classRow = cls;
	// The row was allocated zeroed, so stopping one byte short of the field leaves the terminator
	// in place; longer names are cut.
	strncpy(cls->relname.data, relname, NAMEDATALEN - 1);
	cls->relnamespace = relnamespace;
	cls->relkind = relkind;
	cls->relhasoids = tupDesc->tdhasoid;
	cls->relnatts = static_cast<int16>(tupDesc->natts);
	cls->reltype = InvalidOid;
	cls->relowner = role_oid::bootstrap_superuser;
	cls->relpersistence = relpersistence;
	switch (relpersistence)
	{
		case RELPERSISTENCE_PERMANENT:
		case RELPERSISTENCE_UNLOGGED:
			rel->tempBackend = InvalidBackendId;
			rel->isLocalTemp = false;
			break;
		case RELPERSISTENCE_TEMP:
			rel->tempBackend = MyBackendId;
			rel->isLocalTemp = true;
			break;
		default:
			elog(ERROR, "invalid relpersistence: %c", relpersistence);
			break;
	}
	// A new materialized view has no contents yet; the other kinds count as populated from the
	// start.
	cls->relispopulated = relkind != RELKIND_MATVIEW;
	cls->relisshared = shared_relation;

	rel->relId = relid;
	// The caller's descriptor may have been made for another relation or for none, so the copied
	// columns are stamped with the new OID.
	for (int i = 0; i < tupDesc->natts; i++)
		rel->tupleDesc->attrs[i]->attrelid = relid;
	cls->reltablespace = reltablespace;

	// For a mapped relation the number goes into the map and the class row keeps zero. This comes
	// before RelationInitPhysicalAddr, which reads the map and would raise an error on finding no
	// number there.
	if (mapped_relation)
	{
		cls->relfilenode = InvalidOid;
		RelationMapUpdateMap(relid, relfilenode, shared_relation, true);
	}
	else
		cls->relfilenode = relfilenode;

	RelationInitLockInfo(rel);
	RelationInitPhysicalAddr(rel);
	SwitchToMemoryContext(old);

	if (RelationIdCache == nullptr)
		RelationCacheInitialize();
	RelationCacheInsert(rel);
	// Queued so that the end of the transaction clears createSubid, or drops the entry after an
	// abort.
	EOXactListAdd(rel);
	rel->isValid = true;
	RelationIncrementReferenceCount(rel);
	return rel;
}

/*
 * Reading the catalogs into an entry.
 */

void		(*vq_relcache_class_scan_hook) (Oid relid) = nullptr;

namespace
{

// The rule array starts with four slots and doubles when full, so a fifth rule makes it eight.
constexpr int kInitialRuleSlots = 4;

/* The fixed part of a catalog row. */
template<typename T>
T *
row_struct(HeapTuple tuple)
{
	// The data starts t_hoff bytes into the tuple, past the header. The result points into the
	// tuple, so it must not be used after the tuple is released.
	return reinterpret_cast<T *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

/* The text of a column that holds text (a node tree, an expression), copied into the current context; null when null. */
char *
text_column(HeapTuple tuple, AttrNumber column, TupleDesc desc)
{
	bool		isnull;
	Datum		d = heap_getattr(tuple, column, desc, &isnull);

	// A null column gives a null pointer, which callers must tell apart from an empty text;
	// otherwise the copy is theirs to free.
	if (isnull)
		return nullptr;
	return text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(d)));
}

// Gives a copy that lives as long as the cache, for texts first read into a shorter-lived context.
char *
cache_strdup(const char *s)
{
	return MemoryContextStrdup(CacheMemoryContext, s);
}

}								/* namespace */

// Returns a copy of the relation's class row that the caller must free, or null when there is no
// such row or when vq_class itself has no entry yet.
HeapTuple
ScanVqRelation(Oid targetRelId, bool indexOK)
{
	if (!OidIsValid(MyDatabaseId))
		elog(FATAL, "cannot read vq_class without having selected a database");

	/*
	 * vq_class is read through its own entry, which start-up nails; a
	 * process that has none has no catalog to read (and building that entry
	 * here would only recurse).
	 */
	if (RelationCacheLookup(relation_oid::vq_class) == nullptr)
		return nullptr;
	if (vq_relcache_class_scan_hook)
		vq_relcache_class_scan_hook(targetRelId);

	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(targetRelId));

	Relation	classrel = heap_open(relation_oid::vq_class, AccessShareLock);
	// The index is used only if the caller allows it and the critical entries are built. Before
	// that the catalog is scanned directly, since opening the index would itself need entries that
	// are read through here.
	SysScanDescriptor scan = systable_beginscan(classrel, index_oid::vq_class_oid_index,
												indexOK && criticalRelcachesBuilt,
												SnapshotNow, 1, &key);
	HeapTuple	tuple = systable_getnext(scan);

	// The row found belongs to the scan and is gone once the scan ends, so it is copied first.
	if (tuple != nullptr)
		tuple = heap_copytuple(tuple);
	systable_endscan(scan);
	relation_close(classrel, AccessShareLock);
	return tuple;
}

namespace
{

/* A scan of the rows of one relation in a catalog, by its relation column (access-share lock). */
struct RelationRowsScan
{
	// There is no destructor: whoever constructs one must call end() after the last row, and must
	// not touch a row from next() after that.
	Relation	catalog;
	SysScanDescriptor scan;
	ScanKeyData key;

	RelationRowsScan(Oid catalogId, AttrNumber relationColumn, Oid indexId, Oid relid)
	{
		ScanKeyInit(&key, relationColumn, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relid));
		catalog = heap_open(catalogId, AccessShareLock);
		scan = systable_beginscan(catalog, indexId, true, SnapshotNow, 1, &key);
	}
	HeapTuple	next() { return systable_getnext(scan); }
	TupleDesc	desc() const { return RelationGetDescr(catalog); }
	void		end()
	{
		systable_endscan(scan);
		relation_close(catalog, AccessShareLock);
	}
};

/* Fills the default slots of the descriptor's constraints with their stored expressions. */
void
AttrDefaultFetch(Relation relation)
{
	// Expects adnum to be filled in for each slot and adbin to be null, as RelationBuildTupleDesc
	// leaves them; rows are matched to slots by column number.
	TupleConstraints *constr = relation->tupleDesc->constr;
	ColumnDefaultEntry *attrdef = constr->defval;
	int			ndef = constr->num_defval;
	int			found = 0;
	RelationRowsScan rows(relation_oid::vq_attrdef, Anum_vq_attrdef_adrelid,
						  index_oid::vq_attrdef_adrelid_adnum_index, relation->relId);
	TupleDesc	addesc = rows.desc();
	HeapTuple	tuple;

	while ((tuple = rows.next()) != nullptr)
	{
		bool		isnull;
		int16		adnum = DatumGetInt16(heap_getattr(tuple, Anum_vq_attrdef_adnum, addesc, &isnull));
		int			i;

		for (i = 0; i < ndef; i++)
		{
			if (adnum != attrdef[i].adnum)
				continue;
			// Indexing by adnum is within bounds here because it equals a slot's number, and those
			// were range-checked when the columns were read.
			const char *attname = relation->tupleDesc->attrs[adnum - 1]->attname;

			// With two rows for one column the later text replaces the earlier one. The column is
			// counted once, so a duplicate cannot hide a missing default in the final comparison.
			if (attrdef[i].adbin != nullptr)
			{
				elog(WARNING, "multiple attrdef records found for attr %s of rel %s", attname,
					 RelationGetRelationName(relation));
				pfree(attrdef[i].adbin);
				attrdef[i].adbin = nullptr;
			}
			else
				found++;

			char	   *text = text_column(tuple, Anum_vq_attrdef_adbin, addesc);

			if (text == nullptr)
				elog(WARNING, "null adbin for attr %s of rel %s", attname, RelationGetRelationName(relation));
			else
			{
				// Reading the column leaves the text in the caller's context, so the slot gets a
				// copy that lasts with the entry and the working copy is freed.
				attrdef[i].adbin = cache_strdup(text);
				pfree(text);
			}
			break;
		}
		if (i >= ndef)
			elog(WARNING, "unexpected attrdef record found for attr %d of rel %s", adnum,
				 RelationGetRelationName(relation));
	}
	rows.end();

	// Missing defaults give only a warning, and the slot keeps a null adbin. CheckConstraintFetch
	// is stricter and raises an error when its count is off.
	if (found != ndef)
		elog(WARNING, "%d attrdef record(s) missing for rel %s", ndef - found, RelationGetRelationName(relation));
}

/* Fills the check slots of the descriptor's constraints from the relation's CHECK constraint rows. */
void
CheckConstraintFetch(Relation relation)
{
	TupleConstraints *constr = relation->tupleDesc->constr;
	CheckConstraintEntry *check = constr->check;
	int			ncheck = constr->num_check;
	int			found = 0;
	RelationRowsScan rows(relation_oid::vq_constraint, Anum_vq_constraint_conrelid,
						  index_oid::vq_constraint_conrelid_index, relation->relId);
	TupleDesc	condesc = rows.desc();
	HeapTuple	tuple;

	while ((tuple = rows.next()) != nullptr)
	{
		bool		isnull;

		// The catalog holds other kinds of constraint for the same relation as well; only type 'c'
		// rows belong in the check slots.
		if (DatumGetChar(heap_getattr(tuple, Anum_vq_constraint_contype, condesc, &isnull)) != 'c')
			continue;
		// Tested before the slot is written, since the array has exactly relchecks elements. With
		// relchecks at 2, a third check row raises the error instead of writing past check[1].
		if (found >= ncheck)
			elog(ERROR, "unexpected constraint record found for rel %s", RelationGetRelationName(relation));

		CheckConstraintEntry *slot = &check[found];
		const NameData *conname = reinterpret_cast<const NameData *>(
			DatumGetPointer(heap_getattr(tuple, Anum_vq_constraint_conname, condesc, &isnull)));

		slot->ccvalid = DatumGetBool(heap_getattr(tuple, Anum_vq_constraint_convalidated, condesc, &isnull));
		slot->ccnoinherit = DatumGetBool(heap_getattr(tuple, Anum_vq_constraint_conlocalonly, condesc, &isnull));
		slot->ccname = cache_strdup(NameStr(*conname));

		char	   *text = text_column(tuple, Anum_vq_constraint_conbin, condesc);

		if (text == nullptr)
			elog(ERROR, "null conbin for rel %s", RelationGetRelationName(relation));
		slot->ccbin = cache_strdup(text);
		pfree(text);
		found++;
	}
	rows.end();

	if (found != ncheck)
		elog(ERROR, "%d constraint record(s) missing for rel %s", ncheck - found,
			 RelationGetRelationName(relation));
}

/* Reads the relation's columns (and, when it has any, its defaults and checks) into its empty descriptor. */
void
RelationBuildTupleDesc(Relation relation)
{
	FormData_vq_class *cls = relation->classRow;
	TupleDesc	desc = relation->tupleDesc;
	int			natts = cls->relnatts;
	// Counts the columns still to be found. It starts at relnatts and goes down by one per row, so
	// anything left after the scan means missing column rows.
	int			need = natts;
	ColumnDefaultEntry *attrdef = nullptr;
	int			ndef = 0;

	desc->tdtypeid = cls->reltype;
	desc->tdtypmod = -1;
	desc->tdhasoid = cls->relhasoids;

	// Allocated before it is known whether it is needed, because the column loop notes not-null
	// flags in it; it is freed at the end if nothing was found.
	TupleConstraints *constr = static_cast<TupleConstraints *>(
		MemoryContextAllocZero(CacheMemoryContext, sizeof(TupleConstraints)));

	ScanKeyData keys[2];

	ScanKeyInit(&keys[0], Anum_vq_attribute_attrelid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(relation->relId));
	// System columns have numbers below zero, so the condition attnum > 0 leaves just the user
	// columns.
	ScanKeyInit(&keys[1], Anum_vq_attribute_attnum, BTREE_GREATER, fn_oid::int2gt, Int16GetDatum(0));

	Relation	attrel = heap_open(relation_oid::vq_attribute, AccessShareLock);
	// Like the class lookup, this avoids the index until the critical entries exist. Rows may then
	// come in any order, which is why each is stored by its own attnum.
	SysScanDescriptor scan = systable_beginscan(attrel, index_oid::vq_attribute_attrelid_attnum_index,
												criticalRelcachesBuilt,
												SnapshotNow, 2, keys);
	HeapTuple	tuple;

	while (need > 0 && (tuple = systable_getnext(scan)) != nullptr)
	{
		const AttributeRecord *attp = row_struct<AttributeRecord>(tuple);

		// The number is used as an array position just below, so a value outside 1 to relnatts
		// must stop the build before the copy.
		if (attp->attnum <= 0 || attp->attnum > natts)
			elog(ERROR, "invalid attribute number %d for %s", attp->attnum, RelationGetRelationName(relation));
		memcpy(desc->attrs[attp->attnum - 1], attp, sizeof(AttributeRecord));

		if (attp->attnotnull)
			constr->has_not_null = true;
		if (attp->atthasdef)
		{
			// Sized for the worst case of a default on each column and allocated at the first one.
			// With five columns and defaults on 2 and 4, read in that order, slots 0 and 1 are
			// filled and the array is later cut from five to two.
			if (attrdef == nullptr)
				attrdef = static_cast<ColumnDefaultEntry *>(
					MemoryContextAllocZero(CacheMemoryContext, natts * sizeof(ColumnDefaultEntry)));
			attrdef[ndef].adnum = attp->attnum;
			attrdef[ndef].adbin = nullptr;
			ndef++;
		}
		need--;
	}
	systable_endscan(scan);
	relation_close(attrel, AccessShareLock);

	if (need != 0)
		elog(ERROR, "catalog is missing %d attribute(s) for relid %u", need, relation->relId);

	/* Only the first column's offset is known before a row is read. */
	for (int i = 0; i < natts; i++)
		desc->attrs[i]->attcacheoff = -1;
	if (natts > 0)
		desc->attrs[0]->attcacheoff = 0;

	if (constr->has_not_null || ndef > 0 || cls->relchecks > 0)
	{
		// Must be attached before the two fetches below, which reach their slots through the
		// descriptor.
		desc->constr = constr;
		if (ndef > 0)
		{
			if (ndef < natts)
				attrdef = static_cast<ColumnDefaultEntry *>(repalloc(attrdef, ndef * sizeof(ColumnDefaultEntry)));
			constr->defval = attrdef;
			constr->num_defval = static_cast<uint16>(ndef);
			AttrDefaultFetch(relation);
		}
		if (cls->relchecks > 0)
		{
			constr->num_check = static_cast<uint16>(cls->relchecks);
			constr->check = static_cast<CheckConstraintEntry *>(
				MemoryContextAllocZero(CacheMemoryContext, cls->relchecks * sizeof(CheckConstraintEntry)));
			CheckConstraintFetch(relation);
		}
	}
	else
		pfree(constr);
}

}								/* namespace */

/* Reads the relation's rewrite rules into a private context; none: both fields stay null. */
void
RelationLoadRules(Relation relation)
{
	// The array, the rules and their trees all go into this one context, so that dropping or
	// exchanging a rule set means handling a single context.
	MemoryContext rulescxt = AllocSetContextCreate(CacheMemoryContext, RelationGetRelationName(relation),
												   ALLOCSET_SMALL_SIZES);
	RelationRules *rules = static_cast<RelationRules *>(MemoryContextAllocZero(rulescxt, sizeof(RelationRules)));

	rules->maxLocks = kInitialRuleSlots;
	rules->rules = static_cast<RelationRule **>(
		MemoryContextAllocZero(rulescxt, kInitialRuleSlots * sizeof(RelationRule *)));

	RelationRowsScan rows(relation_oid::vq_rewrite, Anum_vq_rewrite_ev_class,
						  index_oid::vq_rewrite_ev_class_rulename_index, relation->relId);
	TupleDesc	rwdesc = rows.desc();
	HeapTuple	tuple;

	while ((tuple = rows.next()) != nullptr)
	{
		bool		isnull;
		RelationRule *rule = static_cast<RelationRule *>(MemoryContextAllocZero(rulescxt, sizeof(RelationRule)));

		rule->ruleId = HeapTupleGetOid(tuple);
		// The event is stored as a digit character; subtracting '0' turns '1' into 1.
		rule->event = DatumGetChar(heap_getattr(tuple, Anum_vq_rewrite_ev_type, rwdesc, &isnull)) - '0';
		rule->attrno = DatumGetInt16(heap_getattr(tuple, Anum_vq_rewrite_ev_attr, rwdesc, &isnull));
		rule->enabled = DatumGetChar(heap_getattr(tuple, Anum_vq_rewrite_ev_enabled, rwdesc, &isnull));
		rule->isInstead = DatumGetBool(heap_getattr(tuple, Anum_vq_rewrite_is_instead, rwdesc, &isnull));

		char	   *action_text = text_column(tuple, Anum_vq_rewrite_ev_action, rwdesc);
		char	   *qual_text = text_column(tuple, Anum_vq_rewrite_ev_qual, rwdesc);
		// stringToNode allocates in the current context, so the switch puts the trees with their
		// rule while the source texts stay outside and are freed below.
		MemoryContext old = SwitchToMemoryContext(rulescxt);

		rule->actions = static_cast<List *>(action_text != nullptr ? stringToNode(action_text) : nullptr);
		rule->qual = static_cast<Node *>(qual_text != nullptr ? stringToNode(qual_text) : nullptr);
		SwitchToMemoryContext(old);
		if (action_text != nullptr)
			pfree(action_text);
		if (qual_text != nullptr)
			pfree(qual_text);
		// The trees are marked to have permissions checked as the relation's owner, not as whoever
		// runs the query.
		setRuleCheckAsUser(reinterpret_cast<Node *>(rule->actions), relation->classRow->relowner);
		setRuleCheckAsUser(rule->qual, relation->classRow->relowner);

		if (rules->numLocks >= rules->maxLocks)
		{
			rules->maxLocks *= 2;
			rules->rules = static_cast<RelationRule **>(
				repalloc(rules->rules, rules->maxLocks * sizeof(RelationRule *)));
		}
		rules->rules[rules->numLocks++] = rule;
	}
	rows.end();

	// The class row's flag is only a reason to look. If no rows turn up, the context is dropped
	// and both fields are null, which equalRuleLocks treats as having no rules.
	if (rules->numLocks == 0)
	{
		MemoryContextDelete(rulescxt);
		relation->rules = nullptr;
		relation->rulesContext = nullptr;
		return;
	}
	relation->rules = rules;
	relation->rulesContext = rulescxt;
}

namespace
{

/* Two rule sets are the same: both absent, or rule by rule the same identity, modes and trees. */
bool
equalRuleLocks(const RelationRules *a, const RelationRules *b)
{
	// When either side is null, comparing the pointers gives true only if both are.
	if (a == nullptr || b == nullptr)
		return a == b;
	if (a->numLocks != b->numLocks)
		return false;
	// Compared position by position, so the same rules in another order count as different; the
	// load reads them through the index on relation and rule name.
	for (int i = 0; i < a->numLocks; i++)
	{
		const RelationRule *ra = a->rules[i];
		const RelationRule *rb = b->rules[i];

		if (ra->ruleId != rb->ruleId || ra->event != rb->event || ra->attrno != rb->attrno ||
			ra->enabled != rb->enabled || ra->isInstead != rb->isInstead || !equal(ra->qual, rb->qual) ||
			!equal(ra->actions, rb->actions))
			return false;
	}
	return true;
}

/*
 * Builds an entry from the catalogs; null when the relation has no class
 * row.  With insertIt the entry goes into the table (an entry of that key is
 * overwritten, never freed: it may be referenced).
 */
Relation
RelationBuildDesc(Oid targetRelId, bool insertIt)
{
	// The copied row is needed until the options have been parsed from it, and is freed after
	// that.
	HeapTuple	classTuple = ScanVqRelation(targetRelId, true);

	if (classTuple == nullptr)
		return nullptr;

	const FormData_vq_class *relp = row_struct<FormData_vq_class>(classTuple);

	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	Relation	relation = palloc0_object<RelationData>();

	// The entry keeps its own copy of the row's fixed part; options lie outside it and are taken
	// from the full tuple further down.
	relation->classRow = palloc_object<FormData_vq_class>();
	memcpy(relation->classRow, relp, sizeof(FormData_vq_class));
	relation->tupleDesc = CreateTemplateTupleDesc(relp->relnatts, relp->relhasoids);
	relation->tupleDesc->tdrefcount = 1;
	SwitchToMemoryContext(old);

	relation->relId = HeapTupleGetOid(classTuple);
	relation->refCount = 0;
	relation->isNailed = false;
	relation->createSubid = InvalidSubTransactionId;
	relation->newFileSubid = InvalidSubTransactionId;

	switch (relp->relpersistence)
	{
		case RELPERSISTENCE_PERMANENT:
		case RELPERSISTENCE_UNLOGGED:
			relation->tempBackend = InvalidBackendId;
			relation->isLocalTemp = false;
			break;
		case RELPERSISTENCE_TEMP:
			/* Another session's temporary relation: its namespace names the owner. */
			if (isTempOrToastNamespace(relp->relnamespace))
			{
				relation->tempBackend = MyBackendId;
				relation->isLocalTemp = true;
			}
			else
			{
				relation->tempBackend = GetTempNamespaceBackendId(relp->relnamespace);
				relation->isLocalTemp = false;
			}
			break;
		default:
			elog(ERROR, "invalid relpersistence: %c", relp->relpersistence);
			break;
	}

	// Comes first among the loaders, so that the entry has its columns before rules, triggers and
	// index information are read.
	RelationBuildTupleDesc(relation);

	if (relation->classRow->relhasrules)
		RelationLoadRules(relation);
	if (relation->classRow->relhastriggers)
		RelationBuildTriggers(relation);
	// Has to precede RelationParseRelOptions, which asks the access method loaded here for an
	// index's options function.
	if (OidIsValid(relation->classRow->relam))
		RelationInitIndexAccessInfo(relation);

	RelationParseRelOptions(relation, classTuple);
	RelationInitLockInfo(relation);
	RelationInitPhysicalAddr(relation);
	relation->storage = nullptr;

	heap_freetuple(classTuple);
	// Inserted only once the loaders have succeeded, so an error on the way does not leave a
	// half-built entry for others to find.
	if (insertIt)
	{
		if (RelationIdCache == nullptr)
			RelationCacheInitialize();
		RelationCacheInsert(relation);
	}
	relation->isValid = true;
	return relation;
}

}								/* namespace */

void
RelationParseRelOptions(Relation relation, HeapTuple tuple)
{
	Oid			amoptsfn = InvalidOid;

	// Cleared first, so each early return below leaves the relation without options, and readers
	// such as RelationGetFillFactor use their default.
	relation->options = nullptr;
	switch (relation->classRow->relkind)
	{
		case RELKIND_INDEX:
			// Index options are interpreted by the access method. Without an options function
			// there is nothing to parse them with, so the field stays null.
			if (relation->accessMethod != nullptr)
				amoptsfn = relation->accessMethod->optionsProc;
			if (!OidIsValid(amoptsfn))
				return;
			break;
		case RELKIND_RELATION:
		case RELKIND_TOASTVALUE:
		case RELKIND_VIEW:
		case RELKIND_MATVIEW:
			break;
		default:
			return;
	}

	bytea	   *options = extractRelOptions(tuple, ClassRowDescriptor(), amoptsfn);

	if (options == nullptr)
		return;
	// The parsed block has a variable length given by its header, so it is copied whole into
	// memory that lasts as long as the cache.
	relation->options = static_cast<StandardRelOptions *>(MemoryContextAlloc(CacheMemoryContext, VARSIZE(options)));
	memcpy(relation->options, options, VARSIZE(options));
	pfree(options);
}

// Returns the entry with a reference added for the caller, or null without one when the relation
// has no class row. Taking locks is left to the caller.
Relation
RelationIdGetRelation(Oid relationId)
{
	Relation	relation = RelationCacheLookup(relationId);

	if (relation != nullptr)
	{
		// Taken before the refresh: reading the catalogs can bring in further invalidations, and
		// an entry with no references would be discarded under us.
		RelationIncrementReferenceCount(relation);
		if (!relation->isValid)
		{
			if (relation->classRow->relkind == RELKIND_INDEX)
				RelationReloadIndexInfo(relation);
			else
				RelationClearRelation(relation, true);
		}
		return relation;
	}

	relation = RelationBuildDesc(relationId, true);
	if (relation != nullptr)
		RelationIncrementReferenceCount(relation);
	return relation;
}

/*
 * Clearing, rebuilding and discarding entries.
 */

namespace
{

template<typename T>
void
swap_field(T &a, T &b)
{
	T			tmp = a;

	a = b;
	b = tmp;
}

}								/* namespace */

// Refreshes or discards an entry after its catalog rows changed. Nailed entries and open indexes
// are handled in place; of the others, one is freed when rebuild is false, and otherwise given
// fresh contents at its old address.
static void
RelationClearRelation(Relation relation, bool rebuild)
{
	RelationCloseSmgr(relation);

	if (relation->isNailed)
	{
		RelationInitPhysicalAddr(relation);
		if (relation->classRow->relkind == RELKIND_INDEX)
		{
			relation->isValid = false;
			// One count is the nail itself, so only a count above 1 means somebody is using the
			// index now. Otherwise it stays invalid and RelationIdGetRelation reloads it at the
			// next use.
			if (relation->refCount > 1)
				RelationReloadIndexInfo(relation);
		}
		return;
	}

	// An index in use is reloaded instead of being replaced, since its users may hold pointers
	// into its index context.
	if (relation->classRow->relkind == RELKIND_INDEX && relation->refCount > 0 && relation->indexContext != nullptr)
	{
		relation->isValid = false;
		RelationReloadIndexInfo(relation);
		return;
	}

	relation->isValid = false;
	if (!rebuild)
	{
		RelationCacheDelete(relation);
		RelationDestroyRelation(relation);
		return;
	}

	// Built outside the table, so the table keeps pointing at the old structure, whose address
	// callers hold. An error during the build leaves that structure allocated and marked invalid.
	Relation	fresh = RelationBuildDesc(relation->relId, false);

	if (fresh == nullptr)
		elog(ERROR, "relation %u deleted while still in use", relation->relId);

	// Both comparisons need the old and new contents side by side, so they are made before the
	// exchange.
	bool		keep_tupdesc = equalTupleDescs(relation->tupleDesc, fresh->tupleDesc);
	bool		keep_rules = equalRuleLocks(relation->rules, fresh->rules);

	/*
	 * The old entry takes the fresh contents; what callers may hold
	 * pointers into (the class row storage, an unchanged descriptor or rule
	 * set) and what belongs to the entry rather than to the catalogs go
	 * back.  Nothing may consult the cache until the fresh entry, now
	 * owning what was replaced, is destroyed.
	 */
	{
		RelationData tmp;

		memcpy(&tmp, fresh, sizeof(RelationData));
		memcpy(fresh, relation, sizeof(RelationData));
		memcpy(relation, &tmp, sizeof(RelationData));
	}
	// The storage layer was given the address of this field as the handle's owner, so the handle
	// has to stay with the old structure.
	swap_field(relation->storage, fresh->storage);
	// References and subtransaction ids describe this session's use of the entry; a fresh build
	// sets them to zero, which would lose open references and the pending end-of-transaction work.
	swap_field(relation->refCount, fresh->refCount);
	swap_field(relation->createSubid, fresh->createSubid);
	swap_field(relation->newFileSubid, fresh->newFileSubid);
	// The old row storage comes back and receives the new values, so a held classRow pointer stays
	// good and sees the updated row.
	swap_field(relation->classRow, fresh->classRow);
	memcpy(relation->classRow, fresh->classRow, sizeof(FormData_vq_class));
	// If the columns changed, the new descriptor stays and the old one is released with the
	// temporary entry.
	if (keep_tupdesc)
		swap_field(relation->tupleDesc, fresh->tupleDesc);
	if (keep_rules)
	{
		swap_field(relation->rules, fresh->rules);
		swap_field(relation->rulesContext, fresh->rulesContext);
	}
	swap_field(relation->toastOid, fresh->toastOid);
	swap_field(relation->statsInfo, fresh->statsInfo);

	// By now this structure holds the replaced parts and the duplicates that were not needed, so
	// destroying it frees exactly those.
	RelationDestroyRelation(fresh);
}

// Chooses between rebuilding and discarding for a single invalidated entry.
static void
FlushRelationEntry(Relation relation)
{
	if (relation->createSubid != InvalidSubTransactionId || relation->newFileSubid != InvalidSubTransactionId)
	{
		/* Created or given new files now: the entry is all there is, so it is rebuilt. */
		RelationIncrementReferenceCount(relation);
		RelationClearRelation(relation, true);
		RelationDecrementReferenceCount(relation);
	}
	else
		RelationClearRelation(relation, relation->refCount > 0);
}

// For a relation that has been dropped: removes its entry outright. An entry still referenced is
// an error, since its holders would be left with freed memory.
void
RelationForgetRelation(Oid rid)
{
	note_catalog_change(rid);

	Relation	relation = RelationCacheLookup(rid);

	if (relation == nullptr)
		return;
	if (relation->refCount != 0)
		elog(ERROR, "relation %u is still open", rid);
	RelationClearRelation(relation, false);
}

void
RelationCacheInvalidateEntry(Oid relationId)
{
	note_catalog_change(relationId);

	Relation	relation = RelationCacheLookup(relationId);

	if (relation == nullptr)
		return;
	relcacheInvalsReceived++;
	FlushRelationEntry(relation);
}

// Handles the case where anything may have changed. A first pass drops unused entries and collects
// the referenced ones; rebuilding waits until the scan is over, because it reads catalogs and can
// itself insert entries into the table.
void
RelationCacheInvalidate(void)
{
	List	   *rebuildFirst = NIL;
	List	   *rebuild = NIL;

	RelationCacheCatalogEpoch++;
	// Comes before the loop, which recomputes the addresses of mapped relations and must not do so
	// from old map contents.
	RelationMapInvalidateAll();

	if (RelationIdCache != nullptr)
	{
		DynaHashScan scan;
		RelIdCacheEnt *hentry;

		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			Relation	relation = hentry->reldesc;

			RelationCloseSmgr(relation);
			/* Entries made or given new files now have no catalog state to go back to. */
			if (relation->createSubid != InvalidSubTransactionId ||
				relation->newFileSubid != InvalidSubTransactionId)
				continue;
			relcacheInvalsReceived++;
			// Removing the entry the scan has just returned is permitted by the hash table, so
			// unused entries can go at once.
			if (relation->refCount == 0)
			{
				RelationClearRelation(relation, false);
				continue;
			}
			// Done for all referenced mapped relations before any rebuild starts, as the rebuilds
			// read mapped catalogs and need their current file numbers.
			if (RelationIsMapped(relation))
				RelationInitPhysicalAddr(relation);

			/* vq_class and its OID index first: every other rebuild reads them. */
			if (relation->relId == relation_oid::vq_class)
				rebuildFirst = lcons(relation, rebuildFirst);
			else if (relation->relId == index_oid::vq_class_oid_index)
				rebuildFirst = lappend(rebuildFirst, relation);
			else if (relation->isNailed)
				rebuild = lcons(relation, rebuild);
			else
				rebuild = lappend(rebuild, relation);
		}
	}

	smgrcloseall();

	ListElement *cell;

	foreach(cell, rebuildFirst)
		RelationClearRelation(static_cast<Relation>(lfirst(cell)), true);
	list_free(rebuildFirst);
	foreach(cell, rebuild)
		RelationClearRelation(static_cast<Relation>(lfirst(cell)), true);
	list_free(rebuild);
}

void
RelationCloseSmgrByOid(Oid relationId)
{
	Relation	relation = RelationCacheLookup(relationId);

	if (relation != nullptr)
		RelationCloseSmgr(relation);
}

/*
 * End of (sub)transaction.
 */

namespace
{

void
drop_forced_index_list(Relation relation)
{
	// A list computed from the catalogs is kept; just the one forced in by a caller is valid for
	// the transaction alone and is dropped here.
	if (relation->indexListState != RELATION_INDEX_LIST_FORCED)
		return;
	list_free(relation->indexList);
	relation->indexList = NIL;
	relation->oidIndex = InvalidOid;
	relation->indexListState = RELATION_INDEX_LIST_NONE;
}

void
warn_referenced_new_entry(Relation relation)
{
	elog(WARNING, "cannot remove relcache entry for \"%s\" because it has nonzero refcount",
		 RelationGetRelationName(relation));
}

// Settles an entry at the end of the top-level transaction. After a commit a new relation becomes
// an ordinary one; after an abort its entry is discarded, unless it is still referenced, when it
// is kept with a warning because freeing it would leave the holder a dangling pointer.
void
AtEOXact_cleanup(Relation relation, bool isCommit)
{
	if (relation->createSubid != InvalidSubTransactionId)
	{
		if (!isCommit && relation->refCount == 0)
		{
			RelationClearRelation(relation, false);
			return;
		}
		if (!isCommit)
			warn_referenced_new_entry(relation);
		relation->createSubid = InvalidSubTransactionId;
	}
	relation->newFileSubid = InvalidSubTransactionId;
	drop_forced_index_list(relation);
}

// Does the same for one subtransaction, touching ids that equal mySubid. If subtransaction 3 under
// parent 2 commits, a relation it created is marked 2 and is settled when 2 ends.
void
AtEOSubXact_cleanup(Relation relation, bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	if (relation->createSubid == mySubid)
	{
		if (!isCommit && relation->refCount == 0)
		{
			RelationClearRelation(relation, false);
			return;
		}
		if (!isCommit)
			warn_referenced_new_entry(relation);
		// Also reached after an abort with references left: passing the entry to the parent gives
		// a later clean-up another chance to remove it.
		relation->createSubid = parentSubid;
	}
	// Unlike creation, new files given in an aborted subtransaction leave nothing for the parent,
	// so the mark is cleared.
	if (relation->newFileSubid == mySubid)
		relation->newFileSubid = isCommit ? parentSubid : InvalidSubTransactionId;
	drop_forced_index_list(relation);
}

/* Calls the clean-up on every entry of the end-of-transaction list, or on every entry after an overflow. */
template<typename Cleanup>
void
walk_eoxact_entries(Cleanup cleanup)
{
	if (RelationIdCache == nullptr)
		return;
	if (eoxact_list_overflowed)
	{
		DynaHashScan scan;
		RelIdCacheEnt *hentry;

		hash_seq_init(&scan, RelationIdCache);
		// The clean-up may delete the entry it is given, which the scan allows for the element
		// just returned.
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
			cleanup(hentry->reldesc);
		return;
	}
	for (int i = 0; i < eoxact_list_len; i++)
	{
		// Looked up afresh each time, since an earlier step or a repeated OID may already have
		// removed the entry.
		Relation	relation = RelationCacheLookup(eoxact_list[i]);

		if (relation != nullptr)
			cleanup(relation);
	}
}

}								/* namespace */

void
AtEOXact_RelationCache(bool isCommit)
{
	walk_eoxact_entries([isCommit](Relation relation) { AtEOXact_cleanup(relation, isCommit); });
	// The list can be emptied here because the walk has cleared the marks of the entries that
	// remain.
	eoxact_list_len = 0;
	eoxact_list_overflowed = false;
}

void
AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	// The list is kept, as entries passed to the parent still need the clean-up of an outer level.
	walk_eoxact_entries([=](Relation relation) { AtEOSubXact_cleanup(relation, isCommit, mySubid, parentSubid); });
}

// Searches just the entries now cached, without regard to namespace. If two cached relations share
// the name, whichever the scan meets first wins; no match gives InvalidOid.
Oid
RelationCacheFindByName(const char *relname)
{
	DynaHashScan scan;
	RelIdCacheEnt *hentry;

	if (RelationIdCache != nullptr)
	{
		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			if (strcmp(RelationGetRelationName(hentry->reldesc), relname) == 0)
			{
				Oid			relid = hentry->reloid;

				// A scan left before its end has to be closed explicitly.
				hash_seq_term(&scan);
				return relid;
			}
		}
	}
	return InvalidOid;
}

void
RelationIncrementReferenceCount(Relation relation)
{
	/* Bootstrap keeps relations open across transactions, outside any owner. */
	if (IsBootstrapProcessingMode())
	{
		relation->refCount++;
		return;
	}
	// Room in the owner is made before the count goes up: if this fails, no reference has been
	// counted that nobody would release.
	ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
	relation->refCount++;
	ResourceOwnerRememberRelationRef(CurrentResourceOwner, relation);
}

void
RelationDecrementReferenceCount(Relation relation)
{
	Assert(relation->refCount > 0);
	relation->refCount--;
	// The reference is taken off the current owner, so it must be released under the same resource
	// owner that was current when it was taken.
	if (!IsBootstrapProcessingMode())
		ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}

void
RelationClose(Relation relation)
{
	// The entry stays cached even when the count reaches zero; it goes away with an invalidation
	// or an aborted creation.
	RelationDecrementReferenceCount(relation);
}

void
RelationCloseSmgr(Relation relation)
{
	// The field is not reset here: RelationOpenSmgr registered its address as the handle's owner,
	// which lets the storage layer clear it on close.
	if (relation->storage != nullptr)
		smgrclose(relation->storage);
}

void
RelationOpenSmgr(Relation relation)
{
	// Does nothing when a handle is already there, so it can be called before each use. The
	// location must be up to date by then, since the handle is opened from it.
	if (relation->storage == nullptr)
		smgrsetowner(&relation->storage, smgropen(relation->fileLocator, relation->tempBackend));
}

int
RelationGetFillFactor(const RelationData *relation, int defaultff)
{
	return relation->options != nullptr ? relation->options->fillfactor : defaultff;
}

BlockNumber
RelationGetTargetBlock(Relation relation)
{
	// The hint lives in the storage handle, so it is lost when the handle is closed; callers must
	// be ready for InvalidBlockNumber.
	return relation->storage != nullptr ? relation->storage->smgr_targblock : InvalidBlockNumber;
}

void
RelationSetTargetBlock(Relation relation, BlockNumber block)
{
	RelationOpenSmgr(relation);
	relation->storage->smgr_targblock = block;
}

void
RelationForgetCachedPages(Relation relation)
{
	/*
	 * The access method's copy of page numbers (the B-tree's metapage copy
	 * with its fast root, SP-GiST's last-used pages) is rebuilt from the
	 * file on next use.
	 */
	if (relation->amCache != nullptr)
		pfree(relation->amCache);
	relation->amCache = nullptr;
	if (relation->storage != nullptr)
	{
		// InvalidBlockNumber marks the insertion target and the two cached map sizes as unknown,
		// so the next use has to find them again.
		relation->storage->smgr_targblock = InvalidBlockNumber;
		relation->storage->smgr_fsm_nblocks = InvalidBlockNumber;
		relation->storage->smgr_vm_nblocks = InvalidBlockNumber;
	}
}

// Gives the relation a new, empty file and schedules the old one for removal. The entry itself is
// not edited for this: the catalog row or the map is changed, and the resulting invalidation
// refreshes the entry.
void
RelationSetNewRelfilenode(Relation relation, TransactionId freezeXid, MultiXactId minmulti)
{
	const char	persistence = relation->classRow->relpersistence;
	/* No vq_class row can have this number as OID: the new number only has to be free as a file. */
	const Oid	newrelfilenode = GetNewRelFileNode(relation->classRow->reltablespace, nullptr, persistence);
	Relation	vq_class = heap_open(relation_oid::vq_class, RowExclusiveLock);
	// A private copy, because the fields are changed in place below before the row is written
	// back.
	HeapTuple	tuple = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(RelationGetRelid(relation)));

	if (tuple == nullptr)
	{
		elog(ERROR, "could not find tuple for relation %u", RelationGetRelid(relation));
		__builtin_unreachable();
	}

	auto	   *classform = reinterpret_cast<FormData_vq_class *>(reinterpret_cast<char *>(tuple->t_data) +
																   tuple->t_data->t_hoff);
	// Tablespace and database are kept from the present location; only the file number changes.
	RelFileNode newrnode = relation->fileLocator;

	newrnode.relNode = newrelfilenode;
	RelationCreateStorage(newrnode, persistence);
	smgrclosenode(RelFileNodeWithBackend{newrnode, relation->tempBackend});
	/* The old files go at commit; an abort keeps them and drops the new one. */
	RelationDropStorage(relation);

	// A mapped relation's number is changed in the map and its class row keeps zero there. The row
	// is still written below for the counts and the freeze limits.
	if (RelationIsMapped(relation))
		RelationMapUpdateMap(RelationGetRelid(relation), newrelfilenode, relation->classRow->relisshared, false);
	else
		classform->relfilenode = newrelfilenode;

	/* A sequence keeps its one page's counts. */
	if (relation->classRow->relkind != RELKIND_SEQUENCE)
	{
		// The new file has no pages or rows yet, so the old figures would mislead.
		classform->relpages = 0;
		classform->reltuples = 0;
		classform->relallvisible = 0;
	}
	classform->relfrozenxid = freezeXid;
	classform->relminmxid = minmulti;

	simple_heap_update(vq_class, &tuple->t_self, tuple);
	CatalogUpdateIndexes(vq_class, tuple);
	heap_freetuple(tuple);
	relation_close(vq_class, RowExclusiveLock);

	/* Delivers the invalidation that rebuilds this entry with the new file. */
	CommandCounterIncrement();

	// From here until the transaction ends, FlushRelationEntry rebuilds this entry instead of
	// discarding it, and a full invalidation skips it. Queuing it below makes sure the mark is
	// taken off again.
	relation->newFileSubid = GetCurrentSubTransactionId();
	EOXactListAdd(relation);
}
