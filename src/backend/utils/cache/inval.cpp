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

#include "storage/shmem.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "utils/inval.h"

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

static void
InvalidateSystemCaches(void)
{
}

/* stand-in [accept-invalidation] until the catalog caches */
void
AcceptInvalidationMessages(void)
{
	ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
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
