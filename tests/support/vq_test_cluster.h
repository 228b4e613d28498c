/*
 * vq_test_cluster.h
 *	  A fixture whose process is a session of database kVqClusterDb (or of
 *	  another one the test names) in a copy of the run's cluster
 *	  (vq_test_fixture.h) made for each test in a data directory of its own:
 *	  the cluster's control file, WAL and catalogs, template1's directory
 *	  copied as the database's (base/<db>), with no vq_database row of its
 *	  own until a test adds one.  The relation mapper holds the cluster's
 *	  maps; the relation cache and the catalog caches have not been touched.  Tests
 *	  run in normal processing mode outside any transaction.
 */
#ifndef VQ_TEST_CLUSTER_H
#define VQ_TEST_CLUSTER_H

#include "vq_test_catalog.h"
#include "vq_test_stat_socket.h"
#include "vq_test_wal.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include "../unit/backend/access/transam/wal_buffer_support.h"

#include <csignal>
#include <string>
#include <vector>

#include "access/transam.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/catcache.h"
#include "utils/syscache.h"
#include "utils/hsearch.h"
#include "utils/palloc.h"
#include "utils/relcache.h"
#include "utils/relcache_internal.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

constexpr Oid kVqClusterDb = 16384;

/*
 * Destroys every entry of a relation-cache table the test's start-up made,
 * with the table, and gives the process back the table it had before
 * (nothing happens when no other table was made).
 */
inline void
vq_test_drop_relation_cache(DynaHashTable *saved)
{
	if (RelationIdCache == saved)
		return;

	DynaHashScan scan;
	RelIdCacheEnt *hentry;

	hash_seq_init(&scan, RelationIdCache);
	while ((hentry = static_cast<RelIdCacheEnt *>(hash_seq_search(&scan))) != nullptr)
		RelationDestroyRelation(hentry->reldesc);
	hash_destroy(RelationIdCache);
	RelationIdCache = saved;
}

/*
 * A process that is a session of one database: WAL started, transaction ids
 * well past the first ones, a process record, the invalidation queue
 * joined, lock waits off.  Tests start outside any transaction; TearDown
 * aborts whatever is left open and releases every lock.
 */
class VqSessionTest : public WalTest, protected VqTestTransactions
{
protected:
	explicit VqSessionTest(Oid db) : sessionDb_(db) {}

	void SetUp() override
	{
		/*
		 * The session's signal handling takes SIGCHLD without restarting
		 * system calls; tests that later read from child processes in this
		 * process need the disposition it had.
		 */
		sigaction(SIGCHLD, nullptr, &savedChild_);
		WalTest::SetUp();
		savedBackendId_ = MyBackendId;
		savedDatabaseId_ = MyDatabaseId;
		if (onCluster_)
			ASSERT_TRUE(StartClusterWal(sessionDb_));
		else
			StartWal();
		/*
		 * Every test hands out the same ids: an earlier test's status of one
		 * must not be remembered, nor its horizons, under which an id of this
		 * test in progress would pass for one long finished.
		 */
		TransactionStatusCacheReset();
		RecentXmin = FirstNormalTransactionId;
		RecentGlobalXmin = FirstNormalTransactionId;
		TransactionXmin = InvalidTransactionId;
		ShmemVariableCache->nextXid = 5 * 32768;
		ShmemVariableCache->latestCompletedXid = 5 * 32768 - 1;
		InitProcess();
		InitProcessPhase2();
		/* Relations are counted only with a statistics socket, as under the supervisor. */
		ASSERT_TRUE(vq_test_ensure_stat_socket());
		vq_test_become_session(sessionDb_, false);
		owner_ = CurrentResourceOwner;
		/* A session has a user: the bootstrap superuser, as after a stand-alone start. */
		GetUserIdAndSecContext(&savedUser_, &savedSecContext_);
		SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		LockReleaseAll(DEFAULT_LOCKMETHOD, true);
		SetUserIdAndSecContext(savedUser_, savedSecContext_);
		wal_test_buffer_teardown();
		/* The queue slot and the database go with the shared memory: a later test without them reads no queue. */
		MyBackendId = savedBackendId_;
		MyDatabaseId = savedDatabaseId_;
		WalTest::TearDown();
		sigaction(SIGCHLD, &savedChild_, nullptr);
	}

	Oid			sessionDb_;
	Oid			savedUser_ = InvalidOid;
	int			savedSecContext_ = 0;
	bool		onCluster_ = false;	/* over a copy of the run's cluster, not a fresh log alone */
	BackendId	savedBackendId_ = InvalidBackendId;
	Oid			savedDatabaseId_ = InvalidOid;
	struct sigaction savedChild_ = {};
};

class VqClusterTest : public VqSessionTest
{
protected:
	/* A session of database db (kVqClusterDb unless a test needs another), whose directory is base/<db>. */
	explicit VqClusterTest(Oid db = kVqClusterDb) : VqSessionTest(db) { onCluster_ = true; }

	void SetUp() override
	{
		VqSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		savedTablespace_ = MyDatabaseTableSpace;
		if (DatabasePath != nullptr)
			savedPath_ = DatabasePath;
		MyDatabaseTableSpace = tablespace_oid::vq_default;
		SetDatabasePath(("base/" + std::to_string(sessionDb_)).c_str());
		RelationMapInitialize();
		RelationMapInitializePhase2();
		RelationMapInitializePhase3();
		Mode = PROCESSING_NORMAL;
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		Mode = PROCESSING_NORMAL;
		RelationMapInitialize();
		MyDatabaseTableSpace = savedTablespace_;
		if (savedPath_.empty())
		{
			pfree(DatabasePath);
			DatabasePath = nullptr;
		}
		else
			SetDatabasePath(savedPath_.c_str());
		VqSessionTest::TearDown();
	}

	Oid			savedTablespace_ = InvalidOid;
	std::string savedPath_;
};

/*
 * The same session after its relation cache has started as a process's
 * does once the catalogs exist: phase 1 (an empty table), phase 2 (the
 * shared catalogs) and, in a transaction, phase 3 (the core catalogs, the
 * critical indexes, the class rows read back from the catalogs, the catalog
 * caches and the init files).  Tests read and change the catalogs through
 * the cache as any session does.  TearDown destroys every entry the
 * process built and gives back the table and flags it had before.
 */
class VqClusterSessionTest : public VqClusterTest
{
protected:
	explicit VqClusterSessionTest(Oid db = kVqClusterDb) : VqClusterTest(db) {}

	void SetUp() override
	{
		VqClusterTest::SetUp();
		if (HasFatalFailure())
			return;
		savedTable_ = RelationIdCache;
		savedCritical_ = criticalRelcachesBuilt;
		savedCriticalShared_ = criticalSharedRelcachesBuilt;
		criticalRelcachesBuilt = false;
		criticalSharedRelcachesBuilt = false;
		RelationCacheInitialize();
		InitCatalogCache();
		RelationCacheInitializePhase2();
		begin();
		RelationCacheInitializePhase3();
		commit();
	}

	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : held_)
			RelationClose(rel);
		held_.clear();
		vq_test_drop_relation_cache(savedTable_);
		ResetCatalogCaches();
		criticalRelcachesBuilt = savedCritical_;
		criticalSharedRelcachesBuilt = savedCriticalShared_;
		VqClusterTest::TearDown();
	}

	/*
	 * Outside any transaction: the entry of relid, built from its rows, its
	 * reference held by the session until TearDown; null (a failure) when
	 * the cache built none.
	 */
	Relation held_relation(Oid relid)
	{
		CurrentResourceOwner = owner_;

		Relation	rel = RelationIdGetRelation(relid);

		EXPECT_NE(rel, nullptr) << "relation " << relid;
		if (rel != nullptr)
			held_.push_back(rel);
		return rel;
	}

	std::vector<Relation> held_;
	DynaHashTable *savedTable_ = nullptr;
	bool		savedCritical_ = false;
	bool		savedCriticalShared_ = false;
};

/*
 * The same session inside a transaction from SetUp on, with the session's
 * resource owner current: for tests whose lookups read the cluster's
 * catalogs through the caches.  TearDown leaves the transaction.
 */
class VqClusterTransactionTest : public VqClusterSessionTest
{
protected:
	explicit VqClusterTransactionTest(Oid db = kVqClusterDb) : VqClusterSessionTest(db) {}

	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		VqTestTransactions::begin();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}
};

/*
 * The catalogs for the tests of the layers below them (data types, tuples
 * and descriptors, expressions, plans): a session of template1 on the
 * test's own copy of the run's cluster, inside a transaction from SetUp on,
 * with a memory context of the test's own current, so that the type,
 * function and operator lookups of the code under test read the cluster's
 * catalog rows as a session's do.
 */
class VqCatalogContextTest : public VqClusterTransactionTest
{
protected:
	VqCatalogContextTest() : VqClusterTransactionTest(1) {}

	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		context_ = AllocSetContextCreate(TopMemoryContext, "unit test", ALLOCSET_DEFAULT_SIZES);
		saved_ = SwitchToMemoryContext(context_);
	}
	void TearDown() override
	{
		if (context_ != nullptr)
		{
			SwitchToMemoryContext(saved_);
			MemoryContextDelete(context_);
			context_ = nullptr;
		}
		VqClusterTransactionTest::TearDown();
	}

	MemoryContext context_ = nullptr;
	MemoryContext saved_ = nullptr;
};

/*
 * The same session with each test inside one command of an open
 * transaction, which TearDown aborts: what a test changes in the catalogs
 * is gone for the next.  For tests of the schema commands.
 */
class VqCommandSessionTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		vq_test_start_command();
	}
	void TearDown() override
	{
		vq_test_abort_command();
		VqClusterSessionTest::TearDown();
	}

	/* Runs the SQL text's utility statements in the test's command. */
	static void run(const char *sql) { vq_test_run_utility(sql); }
};

#endif							/* VQ_TEST_CLUSTER_H */
