/*
 * inval.cpp
 *	  Applying shared invalidation messages to this process's caches.
 *
 * The caches themselves come with the catalog layer; until then a message
 * has nothing to invalidate and a reset nothing to discard, but the queue
 * is read, so this process never holds the queue back.
 */
#include "vortaq.h"

#include <cstring>

#include "miscadmin.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "utils/inval.h"
#include "utils/relmapper.h"

#include "access/htup.h"
#include "catalog/catalog.h"
#include "utils/rel.h"

/* The storage message: close the handles of one relation file. */
namespace
{
constexpr int8 kSmgrMessageId = -3;

struct SmgrInvalMessage
{
	int8		id;				/* kSmgrMessageId */
	int8		backend_hi;		/* high 8 bits of the backend id */
	uint16		backend_lo;		/* low 16 bits */
	RelFileNode rnode;
};
static_assert(sizeof(SmgrInvalMessage) == sizeof(SharedInvalidMessage));

/* The relation-map message: read one database's map again (0: the shared map). */
constexpr int8 kRelmapMessageId = -4;

struct RelmapInvalMessage
{
	int8		id;				/* kRelmapMessageId */
	int8		reserved[3];
	Oid			dbId;
	int8		reserved2[8];
};
static_assert(sizeof(RelmapInvalMessage) == sizeof(SharedInvalidMessage));
static_assert(offsetof(RelmapInvalMessage, dbId) == 4);
}							/* namespace */

static void
LocalExecuteInvalidationMessage(SharedInvalidMessage *msg)
{
	SmgrInvalMessage smsg;

	memcpy(&smsg, msg, sizeof smsg);
	if (smsg.id == kSmgrMessageId)
	{
		RelFileNodeWithBackend rnode;

		memset(&rnode, 0, sizeof rnode);
		rnode.node = smsg.rnode;
		rnode.backend = (static_cast<int32>(smsg.backend_hi) << 16) | smsg.backend_lo;
		smgrclosenode(rnode);
	}
	else if (smsg.id == kRelmapMessageId)
	{
		RelmapInvalMessage rmsg;

		memcpy(&rmsg, msg, sizeof rmsg);
		/* Maps of other databases are not this process's. */
		if (rmsg.dbId == InvalidOid)
			RelationMapInvalidate(true);
		else if (rmsg.dbId == MyDatabaseId)
			RelationMapInvalidate(false);
	}
}

/* stand-in [cache-invalidate-smgr] until the catalog caches */
void
CacheInvalidateSmgr(RelFileNodeWithBackend rnode)
{
	SmgrInvalMessage smsg;
	SharedInvalidMessage msg;

	smsg.id = kSmgrMessageId;
	smsg.backend_hi = static_cast<int8>(rnode.backend >> 16);
	smsg.backend_lo = static_cast<uint16>(rnode.backend & 0xFFFF);
	smsg.rnode = rnode.node;
	memcpy(&msg, &smsg, sizeof msg);
	/*
	 * Without shared memory the process is on its own: nobody else holds
	 * handles, and its own stay valid (the storage manager keeps them
	 * consistent with the files it changes).
	 */
	if (ShmemSegHdr != nullptr)
		SendSharedInvalidMessages(&msg, 1);
}

/* After this process fell behind the queue: everything it caches may be stale. */
static void
InvalidateSystemCaches(void)
{
	RelationMapInvalidateAll();
}

/* stand-in [accept-invalidation] until the catalog caches */
void
AcceptInvalidationMessages(void)
{
	ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}

/* stand-in [cache-invalidate-relmap] until the catalog caches */
void
CacheInvalidateRelmap(Oid databaseId)
{
	RelmapInvalMessage rmsg;
	SharedInvalidMessage msg;

	memset(&rmsg, 0, sizeof rmsg);
	rmsg.id = kRelmapMessageId;
	rmsg.dbId = databaseId;
	memcpy(&msg, &rmsg, sizeof msg);
	/* Sent at once, not with the transaction: the file has already changed. */
	if (ShmemSegHdr != nullptr)
		SendSharedInvalidMessages(&msg, 1);
}

int			heap_tuple_invalidation_count = 0;
HeapTupleInvalidation heap_tuple_invalidations[64];

/* Only catalog rows imply invalidations; none of the caches exists yet, so the calls are recorded. */
/* stand-in [cache-invalidate-heap-tuple] until the catalog caches */
void
CacheInvalidateHeapTuple(RelationData *relation, HeapTupleData *tuple, HeapTupleData *newtuple)
{
	if (!IsSystemRelation(relation))
		return;
	if (heap_tuple_invalidation_count < 64)
	{
		HeapTupleInvalidation *inv = &heap_tuple_invalidations[heap_tuple_invalidation_count];

		inv->relid = relation->rd_id;
		inv->tid = tuple->t_self;
		if (newtuple != nullptr)
			inv->newtid = newtuple->t_self;
		else
			ItemPointerSetInvalid(&inv->newtid);
	}
	heap_tuple_invalidation_count++;
}

int			relcache_invalidation_count = 0;
Oid			relcache_invalidations[64];

/* stand-in [cache-invalidate-relcache] until the catalog caches */
void
CacheInvalidateRelcache(RelationData *relation)
{
	/* A ring: the latest 64 stay, at their count modulo 64. */
	relcache_invalidations[relcache_invalidation_count % 64] = relation->rd_id;
	relcache_invalidation_count++;
}
