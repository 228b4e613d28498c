/*
 * relcache_startup.cpp
 *	  Start-up of the relation cache, once per process: the empty hash table
 *	  (phase 1), the shared catalogs' entries (phase 2) and, once a database
 *	  is chosen, its core catalogs, the critical indexes, the walk that gives
 *	  entries built from built-in descriptions their catalog rows, and the
 *	  init files for the next process (phase 3).
 *
 * The cache cannot read vq_class and vq_attribute before it has entries for
 * them, so the seven core catalogs start as nailed entries built from their
 * built-in column records, or are read from an init file.  Their class rows
 * stay provisional (relowner 0) until the fix-up walk of phase 3 reads the
 * real ones.
 */
#include "vortaq.h"

#include <cstring>

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "commands/trigger.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

namespace
{

constexpr int kInitialRelCacheSize = 400;

/* An index whose entry the catalog caches need before they can use indexes, and its catalog. */
struct CriticalIndex
{
	Oid			indexoid;
	Oid			heapoid;
};

/* Of the unshared catalogs: vq_class by OID, vq_attribute, vq_index, vq_opclass, vq_amproc, rules, triggers. */
constexpr CriticalIndex kCriticalLocalIndexes[] = {
	{index_oid::vq_class_oid_index, relation_oid::vq_class},
	{index_oid::vq_attribute_attrelid_attnum_index, relation_oid::vq_attribute},
	{index_oid::vq_index_indexrelid_index, relation_oid::vq_index},
	{index_oid::vq_opclass_oid_index, relation_oid::vq_opclass},
	{index_oid::vq_amproc_2655_index, relation_oid::vq_amproc},
	{index_oid::vq_rewrite_ev_class_rulename_index, relation_oid::vq_rewrite},
	{index_oid::vq_trigger_tgrelid_tgname_index, relation_oid::vq_trigger},
};

/* Of the shared catalogs: databases by name and OID, roles by name and OID, memberships. */
constexpr CriticalIndex kCriticalSharedIndexes[] = {
	{index_oid::vq_database_datname_index, relation_oid::vq_database},
	{index_oid::vq_database_oid_index, relation_oid::vq_database},
	{index_oid::vq_authid_rolname_index, relation_oid::vq_authid},
	{index_oid::vq_authid_oid_index, relation_oid::vq_authid},
	{index_oid::vq_auth_members_member_roleid_index, relation_oid::vq_auth_members},
};

/* Builds the nailed entries of the described catalogs that are shared (or not), in CacheMemoryContext. */
void
build_nailed_catalogs(bool shared)
{
	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	for (int i = 0; i < vq_ncore_catalogs; i++)
	{
		const VqCatalogDescription &cat = vq_core_catalogs[i];

		if (cat.nailed && cat.relisshared == shared)
			(void) BuildNailedEntry(cat.relname, cat.reltype, cat.relisshared, cat.relhasoids, cat.natts,
									cat.attrs);
	}
	SwitchToMemoryContext(old);
}

/*
 * Opens the entry of a critical index (building it from the catalogs) and
 * nails it with the one reference every nailed entry holds outside the
 * resource owners.  The catalog is locked before its index, as every user
 * of both does.
 */
void
load_critical_index(const CriticalIndex &ci)
{
	LockRelationOid(ci.heapoid, AccessShareLock);
	LockRelationOid(ci.indexoid, AccessShareLock);

	Relation	ird = RelationIdGetRelation(ci.indexoid);

	if (ird == nullptr)
		elog(PANIC, "could not open critical system index %u", ci.indexoid);
	ird->isNailed = true;
	RelationClose(ird);
	ird->refCount = 1;
	UnlockRelationOid(ci.indexoid, AccessShareLock);
	UnlockRelationOid(ci.heapoid, AccessShareLock);
}

/*
 * Gives an entry what built-in descriptions and init files leave out: its
 * real class row (for an entry whose relowner is still 0), its rules and its
 * triggers.  Returns whether it read a catalog, which may have processed
 * invalidations that removed other entries.
 */
bool
fix_up_entry(Relation relation)
{
	bool		read_catalog = false;
	FormData_vq_class *cls = relation->classRow;

	if (cls->relowner == InvalidOid)
	{
		HeapTuple	htup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relation->relId));

		if (htup == nullptr)
		{
			elog(FATAL, "cache lookup failed for relation %u", relation->relId);
			__builtin_unreachable();
		}
		memcpy(cls, reinterpret_cast<const char *>(htup->t_data) + htup->t_data->t_hoff,
			   sizeof(FormData_vq_class));
		if (relation->options != nullptr)
		{
			pfree(relation->options);
			relation->options = nullptr;
		}
		RelationParseRelOptions(relation, htup);
		ReleaseSysCache(htup);
		if (cls->relowner == InvalidOid)
			elog(ERROR, "invalid relowner in vq_class entry for \"%s\"", RelationGetRelationName(relation));
		read_catalog = true;
	}

	/* Neither is kept in an init file; a flag with nothing behind it is cleared in this copy of the row. */
	if (cls->relhasrules && relation->rules == nullptr)
	{
		RelationLoadRules(relation);
		if (relation->rules == nullptr)
			cls->relhasrules = false;
		read_catalog = true;
	}
	if (cls->relhastriggers && relation->triggers == nullptr)
	{
		RelationBuildTriggers(relation);
		if (relation->triggers == nullptr)
			cls->relhastriggers = false;
		read_catalog = true;
	}
	return read_catalog;
}

/*
 * Fixes up every entry, starting the walk again after each entry that read
 * a catalog.  Each entry needs that at most once, so the walk ends.
 */
void
fix_up_entries(void)
{
	bool		restart;

	do
	{
		DynaHashScan scan;
		RelIdCacheEnt *hentry;

		restart = false;
		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			Relation	relation = hentry->reldesc;

			/* Held while the catalogs are read, so that invalidations cannot remove it meanwhile. */
			RelationIncrementReferenceCount(relation);
			restart = fix_up_entry(relation);
			RelationDecrementReferenceCount(relation);
			if (restart)
			{
				hash_seq_term(&scan);
				break;
			}
		}
	} while (restart);
}

}								/* namespace */

Relation
BuildNailedEntry(const char *relname, Oid reltype, bool shared, bool hasoids, int natts,
				 const AttributeRecord *attrs)
{
	Relation	relation = palloc0_object<RelationData>();

	relation->storage = nullptr;
	relation->refCount = 1;
	relation->tempBackend = InvalidBackendId;
	relation->isLocalTemp = false;
	relation->isNailed = true;
	relation->createSubid = InvalidSubTransactionId;
	relation->newFileSubid = InvalidSubTransactionId;

	/* A provisional class row: relowner 0 marks it for the fix-up walk of phase 3. */
	FormData_vq_class *cls = palloc0_object<FormData_vq_class>();

	relation->classRow = cls;
	strncpy(cls->relname.data, relname, NAMEDATALEN - 1);
	cls->relnamespace = namespace_oid::vq_catalog;
	cls->reltype = reltype;
	cls->relisshared = shared;
	if (shared)
		cls->reltablespace = tablespace_oid::vq_global;
	cls->relpersistence = RELPERSISTENCE_PERMANENT;
	cls->relispopulated = true;
	cls->relpages = 0;
	cls->reltuples = 0;
	cls->relallvisible = 0;
	cls->relkind = RELKIND_RELATION;
	cls->relhasoids = hasoids;
	cls->relnatts = static_cast<int16>(natts);

	TupleDesc	desc = CreateTemplateTupleDesc(natts, hasoids);
	bool		has_not_null = false;

	desc->tdrefcount = 1;
	desc->tdtypeid = reltype;
	desc->tdtypmod = -1;
	for (int i = 0; i < natts; i++)
	{
		memcpy(desc->attrs[i], &attrs[i], sizeof(AttributeRecord));
		desc->attrs[i]->attcacheoff = -1;
		has_not_null |= attrs[i].attnotnull;
	}
	if (natts > 0)
		desc->attrs[0]->attcacheoff = 0;
	if (has_not_null)
	{
		desc->constr = palloc0_object<TupleConstraints>();
		desc->constr->has_not_null = true;
	}
	relation->tupleDesc = desc;
	relation->relId = attrs[0].attrelid;

	/* Nailed catalogs are always mapped; bootstrap gives each the file number equal to its OID. */
	cls->relfilenode = InvalidOid;
	if (IsBootstrapProcessingMode())
		RelationMapUpdateMap(relation->relId, relation->relId, shared, true);

	RelationInitLockInfo(relation);
	RelationInitPhysicalAddr(relation);

	/* Bootstrap creates the catalogs' indexes only at its end. */
	cls->relhasindex = !IsBootstrapProcessingMode();

	RelationCacheInsert(relation);
	relation->isValid = true;
	return relation;
}

void
RelationCacheInitialize(void)
{
	RelationCacheCatalogEpoch++;
	if (CacheMemoryContext == nullptr)
		CreateCacheMemoryContext();

	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(RelIdCacheEnt);
	ctl.hash = oid_hash;
	ctl.context = CacheMemoryContext;
	RelationIdCache = hash_create("Relcache by OID", kInitialRelCacheSize, &ctl,
								  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	RelationCacheForgetRecent();
	RelationMapInitialize();
}

void
RelationCacheInitializePhase2(void)
{
	RelationMapInitializePhase2();
	if (IsBootstrapProcessingMode())
		return;

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	if (!load_relcache_init_file(true))
		build_nailed_catalogs(true);
	SwitchToMemoryContext(old);
}

void
RelationCacheInitializePhase3(void)
{
	/* A process that had to build the shared entries also writes the shared file. */
	bool		need_new_files = !criticalSharedRelcachesBuilt;

	RelationMapInitializePhase3();

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);

	if (IsBootstrapProcessingMode() || !load_relcache_init_file(false))
	{
		build_nailed_catalogs(false);
		need_new_files = true;
	}
	SwitchToMemoryContext(old);

	if (IsBootstrapProcessingMode())
		return;

	if (!criticalRelcachesBuilt)
	{
		for (const CriticalIndex &ci : kCriticalLocalIndexes)
			load_critical_index(ci);
		criticalRelcachesBuilt = true;
	}
	if (!criticalSharedRelcachesBuilt)
	{
		for (const CriticalIndex &ci : kCriticalSharedIndexes)
			load_critical_index(ci);
		criticalSharedRelcachesBuilt = true;
	}

	fix_up_entries();

	if (need_new_files)
	{
		/* The catalog caches open their catalogs and indexes, which fills this cache for the files. */
		InitCatalogCachePhase2();
		write_relcache_init_file(true);
		write_relcache_init_file(false);
	}
}
