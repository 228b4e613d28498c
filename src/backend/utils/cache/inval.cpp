/*
 * inval.cpp
 *	  Cache invalidation messages: queued per (sub)transaction level while a
 *	  transaction changes catalog rows, applied to this process at each
 *	  command end, sent to every process at commit (and written into the
 *	  commit record), applied here and dropped at abort, and read from the
 *	  shared queue into the caches and their registered callbacks.
 *
 * Each level keeps two pairs of lists: the messages of the command now
 * running and those of its finished commands (and committed children).
 * Catalog-cache and whole-catalog messages go on one list of a pair,
 * relation-cache messages on the other, so that the caches of rows are
 * always cleaned before the relation descriptors built from them.
 */
#include "vortaq.h"

#include <cstring>
#include <unistd.h>

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "miscadmin.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/kept_answers.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/syscache.h"

namespace
{

constexpr int kCatcacheCount = UserMappingByUserServer + 1;
constexpr int8 kCatalogMessageId = -1;
constexpr int8 kRelcacheMessageId = -2;
constexpr int8 kSmgrMessageId = -3;
constexpr int8 kRelmapMessageId = -4;


/* Catalog-cache, whole-catalog, relation-cache and relation-map messages. */
struct VqKeyedMessage
{
	int8		id;
	int8		reserved[3];
	Oid			dbId;
	uint32		value;			/* hash value, catalog or relation; 0 in a map message */
	int8		reserved2[4];
};
static_assert(sizeof(VqKeyedMessage) == sizeof(SharedInvalidMessage));
static_assert(offsetof(VqKeyedMessage, dbId) == 4 && offsetof(VqKeyedMessage, value) == 8);

/* The storage message. */
struct VqSmgrMessage
{
	int8		id;				/* kSmgrMessageId */
	int8		backend_hi;		/* bits 16-23 of the backend id, with its sign */
	uint16		backend_lo;		/* bits 0-15 */
	RelFileNode rnode;
};
static_assert(sizeof(VqSmgrMessage) == sizeof(SharedInvalidMessage));

SharedInvalidMessage
keyed_message(int8 id, Oid dbId, uint32 value)
{
	VqKeyedMessage k;
	SharedInvalidMessage msg;

	memset(&k, 0, sizeof k);
	k.id = id;
	k.dbId = dbId;
	k.value = value;
	memcpy(&msg, &k, sizeof msg);
	return msg;
}

VqKeyedMessage
keyed_fields(const SharedInvalidMessage *msg)
{
	VqKeyedMessage k;

	memcpy(&k, msg, sizeof k);
	return k;
}

/* A chunk of messages; the first of a list holds 32, each newer one twice the one before. */
struct VqInvalChunk
{
	VqInvalChunk *next;			/* older chunk */
	int			nitems;
	int			maxitems;
	SharedInvalidMessage *msgs;	/* maxitems, just after the chunk header */
};

/* Catalog messages and relation messages, each list newest chunk first. */
struct VqInvalLists
{
	VqInvalChunk *catalog;
	VqInvalChunk *relation;
};

}							/* namespace */

/* One open (sub)transaction level's messages. */
struct TransactionInvalState
{
	TransactionInvalState *parent;
	int			level;
	VqInvalLists current;		/* of the command now running */
	VqInvalLists prior;			/* of finished commands and committed children */
	bool		initFileInval;	/* the relation-cache init file must go at commit */
};

static TransactionInvalState *transInvalState = nullptr;

/* The array handed to the commit record (in CurTransactionContext). */
static SharedInvalidMessage *commitMessages = nullptr;
static int	numCommitMessages = 0;
static int	maxCommitMessages = 0;

/* ---- chunk lists ---- */

static void
add_message(VqInvalChunk **list, const SharedInvalidMessage &msg)
{
	VqInvalChunk *chunk = *list;

	if (chunk == nullptr || chunk->nitems >= chunk->maxitems)
	{
		const int	size = chunk == nullptr ? 32 : 2 * chunk->maxitems;
		VqInvalChunk *fresh = static_cast<VqInvalChunk *>(
			MemoryContextAlloc(CurTransactionContext,
							   MAXALIGN(sizeof(VqInvalChunk)) + size * sizeof(SharedInvalidMessage)));

		fresh->msgs = reinterpret_cast<SharedInvalidMessage *>(reinterpret_cast<char *>(fresh) +
																MAXALIGN(sizeof(VqInvalChunk)));
		fresh->next = chunk;
		fresh->nitems = 0;
		fresh->maxitems = size;
		*list = fresh;
		chunk = fresh;
	}
	chunk->msgs[chunk->nitems++] = msg;
}

/* Links every chunk of *src in front of *dest's and empties *src. */
static void
append_list(VqInvalChunk **dest, VqInvalChunk **src)
{
	VqInvalChunk *chunk = *src;

	if (chunk == nullptr)
		return;
	while (chunk->next != nullptr)
		chunk = chunk->next;
	chunk->next = *dest;
	*dest = *src;
	*src = nullptr;
}

static void
append_lists(VqInvalLists *dest, VqInvalLists *src)
{
	append_list(&dest->catalog, &src->catalog);
	append_list(&dest->relation, &src->relation);
}

template <typename F>
static void
for_each_message(VqInvalChunk *list, F f)
{
	for (VqInvalChunk *chunk = list; chunk != nullptr; chunk = chunk->next)
		for (int i = 0; i < chunk->nitems; i++)
			f(&chunk->msgs[i]);
}

template <typename F>
static void
for_each_chunk(VqInvalChunk *list, F f)
{
	for (VqInvalChunk *chunk = list; chunk != nullptr; chunk = chunk->next)
		f(chunk->msgs, chunk->nitems);
}

/* ---- callbacks ---- */

namespace
{
struct SyscacheCallbackSlot
{
	int16		id;
	VqSyscacheCallback function;
	Datum		arg;
};
struct RelcacheCallbackSlot
{
	VqRelcacheCallback function;
	Datum		arg;
};
constexpr int kMaxSyscacheCallbacks = 32;
constexpr int kMaxRelcacheCallbacks = 5;
}							/* namespace */

static SyscacheCallbackSlot syscache_callback_list[kMaxSyscacheCallbacks];
static int	syscache_callback_count = 0;
static RelcacheCallbackSlot relcache_callback_list[kMaxRelcacheCallbacks];
static int	relcache_callback_count = 0;

void
CacheRegisterSyscacheCallback(int cacheid, VqSyscacheCallback func, Datum arg)
{
	if (syscache_callback_count >= kMaxSyscacheCallbacks)
		elog(FATAL, "out of syscache_callback_list slots");
	syscache_callback_list[syscache_callback_count].id = static_cast<int16>(cacheid);
	syscache_callback_list[syscache_callback_count].function = func;
	syscache_callback_list[syscache_callback_count].arg = arg;
	syscache_callback_count++;
}

void
CacheRegisterRelcacheCallback(VqRelcacheCallback func, Datum arg)
{
	if (relcache_callback_count >= kMaxRelcacheCallbacks)
		elog(FATAL, "out of relcache_callback_list slots");
	relcache_callback_list[relcache_callback_count].function = func;
	relcache_callback_list[relcache_callback_count].arg = arg;
	relcache_callback_count++;
}

void
CallSyscacheCallbacks(int cacheid, uint32 hashvalue)
{
	/* The kept answers' routines, wired from their table, come first. */
	vq_kept_answers_row_changed(cacheid, hashvalue);
	/* The count is read again after each call: a callback may register another. */
	for (int i = 0; i < syscache_callback_count; i++)
	{
		const SyscacheCallbackSlot &slot = syscache_callback_list[i];

		if (slot.id == cacheid)
			slot.function(slot.arg, cacheid, hashvalue);
	}
}

static void
call_relcache_callbacks(Oid relid)
{
	vq_kept_answers_relation_changed(relid);
	for (int i = 0; i < relcache_callback_count; i++)
		relcache_callback_list[i].function(relcache_callback_list[i].arg, relid);
}

/* ---- applying messages ---- */

uint64		CatalogChangeCount = 0;

static void
LocalExecuteInvalidationMessage(SharedInvalidMessage *msg)
{
	const int8	id = static_cast<int8>(msg->data[0]);

	CatalogChangeCount++;

	if (id >= 0 && id < kCatcacheCount)
	{
		const VqKeyedMessage k = keyed_fields(msg);

		if (k.dbId == MyDatabaseId || k.dbId == InvalidOid)
		{
			CatalogCacheIdInvalidate(id, k.value);
			CallSyscacheCallbacks(id, k.value);
		}
	}
	else if (id == kCatalogMessageId)
	{
		const VqKeyedMessage k = keyed_fields(msg);

		if (k.dbId == MyDatabaseId || k.dbId == InvalidOid)
			CatalogCacheFlushCatalog(k.value);
	}
	else if (id == kRelcacheMessageId)
	{
		const VqKeyedMessage k = keyed_fields(msg);

		if (k.dbId == MyDatabaseId || k.dbId == InvalidOid)
		{
			RelationCacheInvalidateEntry(k.value);
			call_relcache_callbacks(k.value);
		}
	}
	else if (id == kSmgrMessageId)
	{
		VqSmgrMessage s;
		RelFileNodeWithBackend rnode;

		memcpy(&s, msg, sizeof s);
		memset(&rnode, 0, sizeof rnode);
		rnode.node = s.rnode;
		rnode.backend = static_cast<int32>(static_cast<uint32>(static_cast<int32>(s.backend_hi)) << 16) |
			s.backend_lo;
		smgrclosenode(rnode);
	}
	else if (id == kRelmapMessageId)
	{
		const VqKeyedMessage k = keyed_fields(msg);

		/* Maps of other databases are not this process's. */
		if (k.dbId == InvalidOid)
			RelationMapInvalidate(true);
		else if (k.dbId == MyDatabaseId)
			RelationMapInvalidate(false);
	}
	else
		elog(FATAL, "unrecognized SI message ID: %d", id);
}

/* After this process fell behind the queue: everything it caches may be stale. */
static void
InvalidateSystemCaches(void)
{
	CatalogChangeCount++;
	ResetCatalogCaches();
	RelationCacheInvalidate();
	RelationMapInvalidateAll();
	vq_kept_answers_all_changed();
	for (int i = 0; i < syscache_callback_count; i++)
		syscache_callback_list[i].function(syscache_callback_list[i].arg, syscache_callback_list[i].id, 0);
	for (int i = 0; i < relcache_callback_count; i++)
		relcache_callback_list[i].function(relcache_callback_list[i].arg, InvalidOid);
}

void
AcceptInvalidationMessages(void)
{
	ReceiveSharedInvalidMessages(LocalExecuteInvalidationMessage, InvalidateSystemCaches);
}

/* Applies a pair of lists here: the catalog messages first. */
static void
apply_lists(VqInvalLists *lists)
{
	for_each_message(lists->catalog, LocalExecuteInvalidationMessage);
	for_each_message(lists->relation, LocalExecuteInvalidationMessage);
}

static void
send_lists(VqInvalLists *lists)
{
	auto		send = [](const SharedInvalidMessage *msgs, int n) { SendSharedInvalidMessages(msgs, n); };

	for_each_chunk(lists->catalog, send);
	for_each_chunk(lists->relation, send);
}

/*
 * ---- queueing ----
 *
 * Outside a transaction (a process that is not running one, such as the
 * start-up of a cluster before transactions exist) there is no level to
 * queue on and nobody else to tell; the change is simply not announced.
 */

static void
register_catcache_message(int cacheId, uint32 hashValue, Oid dbId)
{
	if (transInvalState != nullptr)
		add_message(&transInvalState->current.catalog,
					keyed_message(static_cast<int8>(cacheId), dbId, hashValue));
}

/* One relation-cache message per relation and command, whatever its database id. */
static void
register_relcache_message(Oid dbId, Oid relId)
{
	TransactionInvalState *state = transInvalState;
	bool		found = false;

	if (state == nullptr)
		return;

	for_each_message(state->current.relation, [&](const SharedInvalidMessage *m) {
		const VqKeyedMessage k = keyed_fields(m);

		if (k.id == kRelcacheMessageId && k.value == relId)
			found = true;
	});
	if (!found)
		add_message(&state->current.relation, keyed_message(kRelcacheMessageId, dbId, relId));

	/* Even without a changed row the command must end for the message to apply. */
	(void) GetCurrentCommandId(true);

	if (dbId != InvalidOid && RelationIdIsInInitFile(relId))
		state->initFileInval = true;
}

static Oid
first_column_oid(const HeapTupleData *tuple)
{
	Oid			oid;

	memcpy(&oid, reinterpret_cast<const char *>(tuple->t_data) + tuple->t_data->t_hoff, sizeof oid);
	return oid;
}

void
CacheInvalidateHeapTuple(RelationData *relation, HeapTupleData *tuple, HeapTupleData *newtuple)
{
	if (IsBootstrapProcessingMode() || !IsSystemRelation(relation) || IsToastRelation(relation))
		return;

	PrepareToInvalidateCacheTuple(relation, tuple, newtuple, register_catcache_message);

	/* Rows naming a relation change its descriptor; only the old (or only) row counts. */
	const Oid	catalog = relation->relId;

	if (catalog == relation_oid::vq_class)
	{
		/* Read as a column: a row may store fewer columns than the catalog has. */
		bool		isnull = true;
		const Datum shared = heap_getattr(tuple, Anum_vq_class_relisshared, RelationGetDescr(relation), &isnull);

		register_relcache_message(!isnull && DatumGetBool(shared) ? InvalidOid : MyDatabaseId,
								  HeapTupleGetOid(tuple));
	}
	else if (catalog == relation_oid::vq_attribute || catalog == relation_oid::vq_index)
		register_relcache_message(MyDatabaseId, first_column_oid(tuple));
}

void
CacheInvalidateCatalog(Oid catalogId)
{
	const Oid	dbId = IsSharedRelation(catalogId) ? InvalidOid : MyDatabaseId;

	if (transInvalState != nullptr)
		add_message(&transInvalState->current.catalog, keyed_message(kCatalogMessageId, dbId, catalogId));
}

void
CacheInvalidateRelcache(RelationData *relation)
{
	const bool	shared = relation->classRow != nullptr && relation->classRow->relisshared;

	register_relcache_message(shared ? InvalidOid : MyDatabaseId, relation->relId);
}

void
CacheInvalidateSmgr(RelFileNodeWithBackend rnode)
{
	VqSmgrMessage s;
	SharedInvalidMessage msg;

	s.id = kSmgrMessageId;
	s.backend_hi = static_cast<int8>(rnode.backend >> 16);
	s.backend_lo = static_cast<uint16>(rnode.backend & 0xFFFF);
	s.rnode = rnode.node;
	memcpy(&msg, &s, sizeof msg);
	/*
	 * Without shared memory the process is on its own: nobody else holds
	 * handles, and its own stay valid (the storage manager keeps them
	 * consistent with the files it changes).
	 */
	if (ShmemSegHdr != nullptr)
		SendSharedInvalidMessages(&msg, 1);
}

void
CacheInvalidateRelmap(Oid databaseId)
{
	const SharedInvalidMessage msg = keyed_message(kRelmapMessageId, databaseId, 0);

	/* Sent at once, not with the transaction: the file has already changed. */
	if (ShmemSegHdr != nullptr)
		SendSharedInvalidMessages(&msg, 1);
}

/* ---- transaction levels ---- */

static TransactionInvalState *
new_state(TransactionInvalState *parent)
{
	TransactionInvalState *state = static_cast<TransactionInvalState *>(
		MemoryContextAllocZero(TopTransactionContext, sizeof(TransactionInvalState)));

	state->parent = parent;
	state->level = GetCurrentTransactionNestLevel();
	return state;
}

void
AtStart_Inval(void)
{
	transInvalState = new_state(nullptr);
	/* The last transaction's array went with its memory. */
	commitMessages = nullptr;
	numCommitMessages = 0;
	maxCommitMessages = 0;
}

void
AtSubStart_Inval(void)
{
	transInvalState = new_state(transInvalState);
}

void
CommandEndInvalidationMessages(void)
{
	/* No level: bootstrap mode, or an ABORT outside a transaction. */
	if (transInvalState == nullptr)
		return;
	apply_lists(&transInvalState->current);
	append_lists(&transInvalState->prior, &transInvalState->current);
}

void
AtEOXact_Inval(bool isCommit)
{
	TransactionInvalState *state = transInvalState;

	if (state == nullptr)
		return;
	if (isCommit)
	{
		if (state->initFileInval)
			RelationCacheInitFilePreInvalidate();
		/*
		 * Without shared memory the process is alone: it applies the last
		 * command's messages itself, as it would on reading them back.
		 */
		if (ShmemSegHdr == nullptr)
			apply_lists(&state->current);
		append_lists(&state->prior, &state->current);
		if (ShmemSegHdr != nullptr)
			send_lists(&state->prior);
		if (state->initFileInval)
			RelationCacheInitFilePostInvalidate();
	}
	else
		apply_lists(&state->prior);
	/* The record and its chunks go with the transaction's memory. */
	transInvalState = nullptr;
}

void
AtEOSubXact_Inval(bool isCommit)
{
	TransactionInvalState *state = transInvalState;

	if (state == nullptr || state->level != GetCurrentTransactionNestLevel())
		return;
	if (isCommit)
	{
		CommandEndInvalidationMessages();
		if (state->parent != nullptr)
		{
			append_lists(&state->parent->prior, &state->prior);
			if (state->initFileInval)
				state->parent->initFileInval = true;
		}
	}
	else
		apply_lists(&state->prior);
	transInvalState = state->parent;
	pfree(state);
}

void
PostPrepare_Inval(void)
{
	/* The messages were saved with the prepared state; COMMIT PREPARED sends them. */
	AtEOXact_Inval(false);
}

static void
add_to_commit_array(const SharedInvalidMessage *msgs, int n)
{
	if (numCommitMessages + n > maxCommitMessages)
	{
		int			size = maxCommitMessages == 0 ? 32 : maxCommitMessages;

		while (numCommitMessages + n > size)
			size *= 2;
		SharedInvalidMessage *grown = static_cast<SharedInvalidMessage *>(
			MemoryContextAlloc(CurTransactionContext, size * sizeof(SharedInvalidMessage)));

		if (numCommitMessages > 0)
			memcpy(grown, commitMessages, numCommitMessages * sizeof(SharedInvalidMessage));
		if (commitMessages != nullptr)
			pfree(commitMessages);
		commitMessages = grown;
		maxCommitMessages = size;
	}
	memcpy(commitMessages + numCommitMessages, msgs, n * sizeof(SharedInvalidMessage));
	numCommitMessages += n;
}

int
xactGetCommittedInvalidationMessages(SharedInvalidMessage **msgs, bool *RelcacheInitFileInval)
{
	TransactionInvalState *state = transInvalState;

	*msgs = nullptr;
	*RelcacheInitFileInval = false;
	if (state == nullptr)
		return 0;
	*RelcacheInitFileInval = state->initFileInval;
	for_each_chunk(state->current.catalog, add_to_commit_array);
	for_each_chunk(state->current.relation, add_to_commit_array);
	for_each_chunk(state->prior.catalog, add_to_commit_array);
	for_each_chunk(state->prior.relation, add_to_commit_array);
	if (numCommitMessages == 0)
		return 0;
	*msgs = commitMessages;
	return numCommitMessages;
}

void
ProcessCommittedInvalidationMessages(SharedInvalidMessage *msgs, int nmsgs,
									 bool RelcacheInitFileInval, Oid dbid, Oid tsid)
{
	if (nmsgs <= 0)
		return;
	elog(trace_recovery(DEBUG4), "replaying commit with %d messages%s", nmsgs,
		 RelcacheInitFileInval ? " and relcache file invalidation" : "");
	if (RelcacheInitFileInval)
	{
		char	   *path = GetDatabasePath(dbid, tsid);
		char	   *saved = DatabasePath;

		DatabasePath = path;
		elog(trace_recovery(DEBUG4), "removing relcache init file in \"%s\"", DatabasePath);
		RelationCacheInitFilePreInvalidate();
		DatabasePath = saved;
		pfree(path);
	}
	SendSharedInvalidMessages(msgs, nmsgs);
	if (RelcacheInitFileInval)
		RelationCacheInitFilePostInvalidate();
}
