/*
 * relcache.cpp
 *	  The relation cache: references to entries, the entries' storage
 *	  handles and what the heap reads from an entry.
 */
#include "vortaq.h"

#include <cstring>

#include "access/reloptions.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "utils/catcache.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/vq_relation_oids.h"
#include "access/xact.h"
#include "commands/trigger.h"
#include "nodes/bitmapset.h"
#include "nodes/parsenodes.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "catalog/vq_class.h"
#include "utils/elog.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

bool		criticalRelcachesBuilt = false;
bool		criticalSharedRelcachesBuilt = false;

DynaHashTable *RelationIdCache = nullptr;
long		relcacheInvalsReceived = 0;

namespace
{

/*
 * The end-of-transaction list: relations whose entries have work at the
 * end of the top-level transaction.  OIDs may repeat or name entries that
 * are gone; after the 33rd addition the whole table is walked instead.
 */
constexpr int kMaxEOXactListLen = 32;
Oid			eoxact_list[kMaxEOXactListLen];
int			eoxact_list_len = 0;
bool		eoxact_list_overflowed = false;

constexpr int kInitialRelCacheSize = 400;

}								/* namespace */

static void create_relcache_table(void);

Relation
RelationCacheLookup(Oid relid)
{
	if (RelationIdCache == nullptr)
		return nullptr;

	auto	   *hentry = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relid, HASH_ACTION_FIND, nullptr));

	return hentry != nullptr ? hentry->reldesc : nullptr;
}

void
RelationCacheInsert(Relation relation)
{
	bool		found;
	auto	   *hentry = static_cast<RelIdCacheEnt *>(hash_search(RelationIdCache, &relation->relId,
																   HASH_ACTION_ENTER, &found));

	hentry->reldesc = relation;
}

void
RelationCacheDelete(Relation relation)
{
	if (hash_search(RelationIdCache, &relation->relId, HASH_ACTION_REMOVE, nullptr) == nullptr)
		elog(WARNING, "trying to delete a rd_id reldesc that does not exist");
}

void
EOXactListAdd(Relation relation)
{
	if (eoxact_list_len < kMaxEOXactListLen)
		eoxact_list[eoxact_list_len++] = relation->relId;
	else
		eoxact_list_overflowed = true;
}

void
RelationInitPhysicalAddr(Relation relation)
{
	FormData_vq_class *cls = relation->classRow;

	relation->fileLocator.spcNode = cls->reltablespace != InvalidOid ? cls->reltablespace : MyDatabaseTableSpace;
	relation->fileLocator.dbNode = relation->fileLocator.spcNode == tablespace_oid::vq_global ? InvalidOid
		: MyDatabaseId;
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

void
RelationDestroyRelation(Relation relation)
{
	RelationCloseSmgr(relation);
	pfree(relation->classRow);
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
	if (relation->indexContext != nullptr)
		MemoryContextDelete(relation->indexContext);
	if (relation->rulesContext != nullptr)
		MemoryContextDelete(relation->rulesContext);
	if (relation->fdwRoutine != nullptr)
		pfree(relation->fdwRoutine);
	pfree(relation);
}

namespace
{

/* The catalogs whose entries are never discarded (the cache cannot be rebuilt without them). */
bool
is_nailed_catalog(Oid relid)
{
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

	MemoryContext old = SwitchToMemoryContext(CacheMemoryContext);
	Relation	rel = palloc0_object<RelationData>();

	rel->storage = nullptr;
	rel->refCount = nailit ? 1 : 0;
	rel->isNailed = nailit;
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
	if (has_not_null)
	{
		rel->tupleDesc->constr = palloc0_object<TupleConstraints>();
		rel->tupleDesc->constr->has_not_null = true;
	}

	FormData_vq_class *cls = palloc0_object<FormData_vq_class>();

	rel->classRow = cls;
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
	cls->relispopulated = relkind != RELKIND_MATVIEW;
	cls->relisshared = shared_relation;

	rel->relId = relid;
	for (int i = 0; i < tupDesc->natts; i++)
		rel->tupleDesc->attrs[i]->attrelid = relid;
	cls->reltablespace = reltablespace;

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
		create_relcache_table();
	RelationCacheInsert(rel);
	EOXactListAdd(rel);
	rel->isValid = true;
	RelationIncrementReferenceCount(rel);
	return rel;
}

/* Phase 1 of start-up, as far as the registered entries need it. */
/* stand-in [relation-registry] until the relation cache */
static void
create_relcache_table(void)
{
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
	RelationMapInitialize();
}

/* stand-in [relation-registry] until the relation cache */
void
vq_relation_register(Relation relation)
{
	Assert(relation->classRow != nullptr && relation->tupleDesc != nullptr);
	if (RelationIdCache == nullptr)
		create_relcache_table();
	RelationCacheInsert(relation);
}

/* stand-in [relation-registry] until the relation cache */
void
vq_relation_forget(Oid relid)
{
	if (RelationIdCache != nullptr)
		(void) hash_search(RelationIdCache, &relid, HASH_ACTION_REMOVE, nullptr);
}

/* stand-in [relation-registry] until the relation cache */
Relation
RelationIdGetRelation(Oid relationId)
{
	Relation	relation = RelationCacheLookup(relationId);

	if (relation != nullptr)
		RelationIncrementReferenceCount(relation);
	return relation;
}

/* stand-in [relation-registry] until the relation cache */
bool
SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
	(void) key2;
	(void) key3;
	(void) key4;
	if (cacheId != RelationByOid)
		elog(ERROR, "invalid cache ID: %d", cacheId);
	return RelationCacheLookup(DatumGetObjectId(key1)) != nullptr;
}

/* stand-in [relation-name-lookup] until the search path */
Oid
RangeVarGetRelidExtended(const RangeVar *relation, int32 lockmode, bool missing_ok, bool nowait,
						 RangeVarGetRelidCallback callback, void *callback_arg)
{
	(void) nowait;
	(void) callback;
	(void) callback_arg;
	DynaHashScan scan;
	RelIdCacheEnt *hentry;

	if (RelationIdCache != nullptr)
	{
		hash_seq_init(&scan, RelationIdCache);
		while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		{
			if (strcmp(RelationGetRelationName(hentry->reldesc), relation->relname) == 0)
			{
				Oid			relid = hentry->reloid;

				hash_seq_term(&scan);
				if (lockmode != NoLock)
					LockRelationOid(relid, lockmode);
				return relid;
			}
		}
	}
	if (missing_ok)
		return InvalidOid;
	if (relation->schemaname != nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
						errmsg("relation \"%s.%s\" does not exist", relation->schemaname, relation->relname)));
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("relation \"%s\" does not exist", relation->relname)));
	__builtin_unreachable();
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
	ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
	relation->refCount++;
	ResourceOwnerRememberRelationRef(CurrentResourceOwner, relation);
}

void
RelationDecrementReferenceCount(Relation relation)
{
	Assert(relation->refCount > 0);
	relation->refCount--;
	if (!IsBootstrapProcessingMode())
		ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}

void
RelationClose(Relation relation)
{
	RelationDecrementReferenceCount(relation);
}

void
RelationCloseSmgr(Relation relation)
{
	if (relation->storage != nullptr)
		smgrclose(relation->storage);
}

void
RelationOpenSmgr(Relation relation)
{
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
	return relation->storage != nullptr ? relation->storage->smgr_targblock : InvalidBlockNumber;
}

void
RelationSetTargetBlock(Relation relation, BlockNumber block)
{
	RelationOpenSmgr(relation);
	relation->storage->smgr_targblock = block;
}
