/*
 * inval.h
 *	  Cache invalidation: the messages a transaction's catalog changes imply,
 *	  queued per (sub)transaction level, applied to this process's caches at
 *	  each command end, sent to every process at commit, and read back from
 *	  the shared queue into the caches and their registered callbacks.
 *
 * A message is 16 bytes (storage/sinval.h); byte 0 is its kind:
 *	 0..61	catalog-cache entries of cache <kind> with one hash value:
 *			4-7 database (0: shared catalog), 8-11 hash value
 *	 -1		every cached row of one catalog: 4-7 database, 8-11 catalog
 *	 -2		a relation-cache entry: 4-7 database (0: shared), 8-11 relation
 *	 -3		storage handles of one relation file: 1 backend id bits 16-23
 *			(signed), 2-3 bits 0-15, 4-7 tablespace, 8-11 database, 12-15 file
 *	 -4		a relation map: 4-7 database (0: the shared map)
 * All integers little-endian; unused bytes are zero.
 */
#ifndef VQ_UTILS_INVAL_H
#define VQ_UTILS_INVAL_H

#include "c.h"

struct RelFileNodeWithBackend;
struct RelationData;
struct HeapTupleData;
struct SharedInvalidMessage;

/* Reads every pending shared invalidation message and applies it to the caches. */
extern void AcceptInvalidationMessages(void);

/*
 * Queues the cache invalidations that inserting, updating (both versions in
 * one call) or deleting one catalog row implies: the catalog-cache entries
 * of the row's keys and, for class, column and index rows, the relation's
 * relation-cache entry.  Nothing in bootstrap mode or for other relations.
 */
extern void CacheInvalidateHeapTuple(RelationData *relation, HeapTupleData *tuple, HeapTupleData *newtuple);

/* Queues a message dropping every cached row of one catalog (rewritten wholesale). */
extern void CacheInvalidateCatalog(Oid catalogId);

/*
 * Queues a message making every process rebuild its relation-cache entry
 * of the relation (an index method sends it after changing what entries
 * cache, such as the B-tree's metapage copy).
 */
extern void CacheInvalidateRelcache(RelationData *relation);

/*
 * Tells every process to close its storage handles of one relation file
 * (before the file is truncated or removed), at once rather than at
 * commit; this process closes its own when it next reads the queue.
 * Without shared memory nothing is sent.
 */
extern void CacheInvalidateSmgr(RelFileNodeWithBackend rnode);

/*
 * Tells every process, this one included, to read a database's relation
 * map again (0: the shared map), at once rather than at commit.  Without
 * shared memory nothing is sent.
 */
extern void CacheInvalidateRelmap(Oid databaseId);

/*
 * Callbacks of the caches derived from catalog data.  A system-cache
 * callback gets the cache id and the hash value of the changed entries
 * (0: every entry); a relation-cache callback the relation (0: every
 * relation).  At most 32 and 5 per process; registrations last for the
 * life of the process and are called in the order made.  The answers the
 * server keeps are not registered here: their routines are wired from the
 * kept answers' table (utils/kept_answers.h) and called first.
 */
typedef void (*VqSyscacheCallback) (Datum arg, int cacheid, uint32 hashvalue);
typedef void (*VqRelcacheCallback) (Datum arg, Oid relid);

extern void CacheRegisterSyscacheCallback(int cacheid, VqSyscacheCallback func, Datum arg);
extern void CacheRegisterRelcacheCallback(VqRelcacheCallback func, Datum arg);
/* Calls every system-cache callback registered for the cache id. */
extern void CallSyscacheCallbacks(int cacheid, uint32 hashvalue);

/*
 * Counts the invalidation messages this process has applied (its own and
 * other processes'), and the resets after it fell behind: what was worked
 * out from catalog contents of one count holds while the count stays.
 */
extern uint64 CatalogChangeCount;

/* Transaction hooks, called by the transaction manager. */
extern void AtStart_Inval(void);
extern void AtSubStart_Inval(void);
/* Applies the command's messages to this process and keeps them for commit. */
extern void CommandEndInvalidationMessages(void);
/* Commit sends the messages to every process; abort applies them here and drops them. */
extern void AtEOXact_Inval(bool isCommit);
extern void AtEOSubXact_Inval(bool isCommit);
extern void PostPrepare_Inval(void);
/* The messages of the committing transaction (count), and whether the init files must go. */
extern int	xactGetCommittedInvalidationMessages(SharedInvalidMessage **msgs,
												 bool *RelcacheInitFileInval);
/* Replay: sends a committed transaction's messages to the processes of the standby. */
extern void ProcessCommittedInvalidationMessages(SharedInvalidMessage *msgs, int nmsgs,
												 bool RelcacheInitFileInval, Oid dbid, Oid tsid);

#endif /* VQ_UTILS_INVAL_H */
