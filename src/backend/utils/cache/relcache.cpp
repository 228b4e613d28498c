/*
 * relcache.cpp
 *	  The relation cache: references to entries, the entries' storage
 *	  handles and what the heap reads from an entry.
 */
#include "vortaq.h"

#include <cstring>

#include "access/reloptions.h"
#include "catalog/namespace.h"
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

namespace
{

/*
 * The entries a process knows.  Until the relation cache builds entries from
 * the catalogs, whoever makes a relation (the tests) builds its entry and
 * registers it here; a small array is enough for that.
 */
/* stand-in [relation-registry] until the relation cache */
constexpr int kMaxRegistered = 64;
Relation	registered[kMaxRegistered];
int			nregistered = 0;

Relation
find_registered(Oid relid)
{
	for (int i = 0; i < nregistered; i++)
	{
		if (registered[i]->rd_id == relid)
			return registered[i];
	}
	return nullptr;
}

}								/* namespace */

/* stand-in [relation-registry] until the relation cache */
void
vq_relation_register(Relation relation)
{
	Assert(relation->classRow != nullptr && relation->tupleDesc != nullptr);
	for (int i = 0; i < nregistered; i++)
	{
		if (registered[i]->rd_id == relation->rd_id)
		{
			registered[i] = relation;
			return;
		}
	}
	if (nregistered >= kMaxRegistered)
		elog(ERROR, "too many registered relations");
	registered[nregistered++] = relation;
}

/* stand-in [relation-registry] until the relation cache */
void
vq_relation_forget(Oid relid)
{
	for (int i = 0; i < nregistered; i++)
	{
		if (registered[i]->rd_id == relid)
		{
			registered[i] = registered[--nregistered];
			return;
		}
	}
}

/* stand-in [relation-registry] until the relation cache */
Relation
RelationIdGetRelation(Oid relationId)
{
	Relation	relation = find_registered(relationId);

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
	return find_registered(DatumGetObjectId(key1)) != nullptr;
}

/* stand-in [relation-name-lookup] until the search path */
Oid
RangeVarGetRelidExtended(const RangeVar *relation, int32 lockmode, bool missing_ok, bool nowait,
						 RangeVarGetRelidCallback callback, void *callback_arg)
{
	(void) nowait;
	(void) callback;
	(void) callback_arg;
	for (int i = 0; i < nregistered; i++)
	{
		if (strcmp(registered[i]->rd_name, relation->relname) == 0)
		{
			Oid			relid = registered[i]->rd_id;

			if (lockmode != NoLock)
				LockRelationOid(relid, lockmode);
			return relid;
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
	ResourceOwnerEnlargeRelationRefs(CurrentResourceOwner);
	relation->rd_refcnt++;
	ResourceOwnerRememberRelationRef(CurrentResourceOwner, relation);
}

void
RelationDecrementReferenceCount(Relation relation)
{
	Assert(relation->rd_refcnt > 0);
	relation->rd_refcnt--;
	ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}

void
RelationClose(Relation relation)
{
	RelationDecrementReferenceCount(relation);
}

/* stand-in [relation-data] until the relation cache */
void
RelationOpenSmgr(Relation relation)
{
	if (relation->rd_smgr == nullptr)
		smgrsetowner(&relation->rd_smgr, smgropen(relation->rd_node, relation->rd_backend));
}

/* stand-in [relation-registry] until the relation cache */
Bitmapset *
RelationGetIndexAttrBitmap(Relation relation, bool keyAttrs)
{
	return bms_copy(keyAttrs ? relation->keyAttrs : relation->indexedAttrs);
}

int
RelationGetFillFactor(const RelationData *relation, int defaultff)
{
	return relation->options != nullptr ? relation->options->fillfactor : defaultff;
}

BlockNumber
RelationGetTargetBlock(Relation relation)
{
	return relation->rd_smgr != nullptr ? relation->rd_smgr->smgr_targblock : InvalidBlockNumber;
}

void
RelationSetTargetBlock(Relation relation, BlockNumber block)
{
	RelationOpenSmgr(relation);
	relation->rd_smgr->smgr_targblock = block;
}

int
errtable(Relation rel)
{
	if (rel->classRow != nullptr)
	{
		char	   *schema = get_namespace_name(rel->classRow->relnamespace);

		if (schema != nullptr)
			err_generic_string('s', schema);
	}
	err_generic_string('t', RelationGetRelationName(rel));
	return 0;
}

int
errtableconstraint(Relation rel, const char *conname)
{
	errtable(rel);
	err_generic_string('n', conname);
	return 0;
}
