/*
 * bench_cluster_catalog.h
 *	  For the benchmarks whose relations are catalog rows, in the session
 *	  of vq_bench_start_cluster_session (bench_cluster.h): relations
 *	  written as rows and opened through the relation cache.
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
