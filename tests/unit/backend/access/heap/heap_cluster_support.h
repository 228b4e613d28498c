/*
 * heap_cluster_support.h
 *	  For heap tests whose tables live in the test cluster (a process starts
 *	  its relation cache with vq_test_start_relation_cache): a reference to a
 *	  table's entry that the cache built from the table's catalog rows; and
 *	  for their multi-process cases, whether a process waits for a lock.
 */
#ifndef VQ_TEST_HEAP_CLUSTER_SUPPORT_H
#define VQ_TEST_HEAP_CLUSTER_SUPPORT_H

#include "vq_test_catalog.h"
#include "vq_test_replay.h"
#include "vq_test_xact.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/catcache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/syscache.h"
#include "utils/tqual.h"

/*
 * Outside any transaction: the entry of relid built from its catalog rows
 * (in a transaction, since that reads the catalogs), its reference held by
 * the resource owner that was current (it outlives the transaction), its
 * storage handle open.  Null when the cache built none.
 */
inline Relation
vq_heap_cluster_relation(Oid relid)
{
	ResourceOwner owner = CurrentResourceOwner;

	vq_test_start_command();

	ResourceOwner xact_owner = CurrentResourceOwner;

	CurrentResourceOwner = owner;
	Relation	rel = RelationIdGetRelation(relid);

	CurrentResourceOwner = xact_owner;
	vq_test_commit_command();
	CurrentResourceOwner = owner;
	if (rel == nullptr || !rel->isValid)
		return nullptr;
	RelationOpenSmgr(rel);
	return rel;
}

/*
 * Outside any transaction: the table's catalog rows, committed in a
 * transaction of their own, then its entry as vq_heap_cluster_relation
 * gives it.
 */
inline Relation
vq_heap_cluster_table(const VqTestTable &table)
{
	ResourceOwner owner = CurrentResourceOwner;

	vq_test_start_command();
	vq_test_catalog_add_table(table);
	vq_test_commit_command();
	CurrentResourceOwner = owner;
	return vq_heap_cluster_relation(table.relid);
}

/*
 * While it lives, tuples are judged by the real transaction status: for
 * the catalog work of a test whose table rows are judged by described
 * transactions (the catalogs' rows come from real ones).
 */
class VqRealTransactionStatus
{
public:
	VqRealTransactionStatus() : saved_(visibility_status) { visibility_status = &transaction_status_queries; }
	~VqRealTransactionStatus() { visibility_status = saved_; }
	VqRealTransactionStatus(const VqRealTransactionStatus &) = delete;
	VqRealTransactionStatus &operator=(const VqRealTransactionStatus &) = delete;

private:
	const VisibilityStatusSource *saved_;
};

/*
 * In a child process: the entry of relid as vq_heap_cluster_relation gives
 * it; without one the child reports the table and ends with status 99.
 */
inline Relation
vq_heap_child_relation(Oid relid)
{
	Relation	rel = vq_heap_cluster_relation(relid);

	if (rel == nullptr)
	{
		fprintf(stderr, "no valid entry for table %u\n", relid);
		_exit(99);
	}
	return rel;
}

/*
 * After a replay of the database db in a fresh process (buffers set up
 * before it), as after the end of recovery: insertion goes on after the
 * replayed log (reading the catalogs may evict replayed pages, whose
 * writing flushes the log first); then the process joins the database and
 * its relation cache starts from the copy's catalogs.
 */
inline void
vq_heap_become_replayer(Oid db, const ReplayResult &replay)
{
	vq_test_start_insertion_after_replay(replay);
	InitXLOGAccess();
	SharedInvalBackendInit(false);
	MyDatabaseId = db;
	MyProc->databaseId = db;
	vq_test_enable_portals();
	vq_test_cluster_database(db);
	vq_test_start_relation_cache(false);
}

/* Free space of a block for one more heap tuple. */
inline Size
vq_heap_block_free_space(Relation rel, BlockNumber block)
{
	Buffer		buf = ReadBuffer(rel, block);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	Size		free = PageGetHeapFreeSpace(BufferGetPage(buf));

	UnlockReleaseBuffer(buf);
	return free;
}

/* In a process with a process record: whether process pid waits for some heavyweight lock now. */
inline bool
vq_heap_process_waits(int pid)
{
	LockData   *data = GetLockStatusData();
	bool		waits = false;

	for (int i = 0; i < data->nelements; i++)
		if (data->locks[i].pid == pid && data->locks[i].waitLockMode != NoLock)
			waits = true;
	pfree(data->locks);
	pfree(data);
	return waits;
}

/* Writes out every page of the database and of the shared catalogs, for processes that start later. */
inline void
vq_heap_flush_cluster(Oid db)
{
	FlushDatabaseBuffers(db);
	FlushDatabaseBuffers(InvalidOid);
}

#endif							/* VQ_TEST_HEAP_CLUSTER_SUPPORT_H */
