/*
 * bench_cluster_catalog.h
 *	  For the benchmarks whose relations are catalog rows: the bootstrapped
 *	  cluster of bench_cluster.h with the test cluster's catalogs written
 *	  into database 5 (vq_test_catalog.h), and the relation cache started on
 *	  them as a process's is, phases 1 to 3.
 */
#ifndef VQ_BENCH_CLUSTER_CATALOG_H
#define VQ_BENCH_CLUSTER_CATALOG_H

#include "bench_cluster.h"
#include "vq_test_catalog.h"

#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "miscadmin.h"
#include "utils/catcache.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/syscache.h"

/*
 * Once per program: vq_bench_start_session, a resource owner, the
 * catalogs, the relation cache.  Returns outside any transaction.
 */
inline void
vq_bench_start_catalog_session(const char *tag, int shared_buffers)
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_session(tag, shared_buffers);

	ResourceOwner owner = ResourceOwnerCreate(nullptr, "bench");

	CurrentResourceOwner = owner;
	MyDatabaseTableSpace = tablespace_oid::vq_default;
	SetDatabasePath("base/5");
	RelationMapInitialize();
	vq_test_write_cluster();
	RelationCacheInitialize();
	InitCatalogCache();
	RelationCacheInitializePhase2();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	RelationCacheInitializePhase3();
	CommitTransactionCommand();
	CurrentResourceOwner = owner;
	started = true;
}

/*
 * Outside any transaction: writes relation rows (write) in a transaction
 * of its own and returns the entry of relid that the cache builds from
 * them (in a transaction, since that reads the catalogs), referenced by
 * the benchmark's resource owner.
 */
template <typename Fn>
Relation
vq_bench_catalog_relation(Oid relid, Fn write)
{
	ResourceOwner owner = CurrentResourceOwner;

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	write();
	CommitTransactionCommand();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	ResourceOwner xact = CurrentResourceOwner;

	CurrentResourceOwner = owner;

	Relation	rel = RelationIdGetRelation(relid);

	CurrentResourceOwner = xact;
	CommitTransactionCommand();
	CurrentResourceOwner = owner;
	if (rel == nullptr)
		abort();
	return rel;
}

#endif							/* VQ_BENCH_CLUSTER_CATALOG_H */
