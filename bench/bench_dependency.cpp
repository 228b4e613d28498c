/*
 * bench_dependency.cpp
 *	  Cascaded drops: one object on which 10,000 others depend, dropped
 *	  with CASCADE through the dependency walk (the walk with its locks and
 *	  rechecks, the report, each object's removal routine, its dependency
 *	  rows and its command-counter step), timed per dropped object, against
 *	  one catalog row deleted through the heap and index layers (found by
 *	  an index scan, then deleted), the least any drop of one object costs.
 *
 * The objects are large objects without data pages: their removal routine
 * deletes one metadata row by OID (and finds no pages), and their
 * description needs no catalog lookup, so the difference between the two
 * rates is what the walk adds per object.
 *
 * Each drop runs in a transaction of its own on a copy of the test
 * cluster; the rows are written before the timing resumes.
 *
 * Closing note (RelWithDebInfo with assertions, one run on the shared
 * build machine under load): BM_CascadedDrop 159 ms for 10,001 objects,
 * about 16 us per object; BM_CatalogRowDelete 21 ms for 10,000 rows,
 * about 2.1 us per row: a cascaded drop costs some 7.5 row deletes per
 * object, spent on the two index scans of vq_depend per object (its own
 * rows, then what depends on it), the lock and recheck of each dependent,
 * the removal routine's own delete, the delete of its dependency row and
 * the command-counter step after each removal.
 */
#include "bench_cluster_catalog.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"
#include "storage/lock.h"
#include "utils/guc.h"

#include <vector>

namespace
{

constexpr int kDependents = 10000;
constexpr Oid kMetadataOidIndex = 2996;
constexpr Oid kFirstObjectOid = 200000;

Oid			next_object = kFirstObjectOid;

/* Inserts the metadata row of one large object with a new OID; returns the OID. */
Oid
insert_large_object(Relation rel)
{
	const Oid	oid = next_object++;
	Datum		values[2] = {ObjectIdGetDatum(role_oid::bootstrap_superuser), 0};
	bool		nulls[2] = {false, true};
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	return oid;
}

void
start()
{
	/*
	 * Every dropped object stays locked to the end of the transaction.  The
	 * report is built as for a user's drop (client_min_messages is NOTICE)
	 * and sent nowhere: no client, and the log takes WARNING and above.
	 */
	vq_bench_start_cluster_session("dependency", 4096, 1024);
}

void
BM_CascadedDrop(benchmark::State &state)
{
	start();
	for (auto _ : state)
	{
		state.PauseTiming();
		SetCurrentStatementStartTimestamp();
		StartTransactionCommand();

		Relation	rel = heap_open(relation_oid::vq_largeobject_metadata, RowExclusiveLock);
		const ObjectAddress root = {relation_oid::vq_largeobject, insert_large_object(rel), 0};

		for (int i = 0; i < kDependents; i++)
		{
			const ObjectAddress dependent = {relation_oid::vq_largeobject, insert_large_object(rel), 0};

			recordDependencyOn(&dependent, &root, DEPENDENCY_NORMAL);
		}
		relation_close(rel, RowExclusiveLock);
		CommandCounterIncrement();
		state.ResumeTiming();

		performDeletion(&root, DROP_CASCADE, 0);

		state.PauseTiming();
		CommitTransactionCommand();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * (kDependents + 1));
}
BENCHMARK(BM_CascadedDrop)->Unit(benchmark::kMillisecond)->Iterations(3);

void
BM_CatalogRowDelete(benchmark::State &state)
{
	start();
	for (auto _ : state)
	{
		state.PauseTiming();
		SetCurrentStatementStartTimestamp();
		StartTransactionCommand();

		Relation	rel = heap_open(relation_oid::vq_largeobject_metadata, RowExclusiveLock);
		std::vector<Oid> rows;

		for (int i = 0; i < kDependents; i++)
			rows.push_back(insert_large_object(rel));
		relation_close(rel, RowExclusiveLock);
		CommandCounterIncrement();
		state.ResumeTiming();

		for (Oid oid : rows)
			vq_remove_row_by_oid(relation_oid::vq_largeobject_metadata, kMetadataOidIndex, oid,
								 "large object %u does not exist");

		state.PauseTiming();
		CommitTransactionCommand();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * kDependents);
}
BENCHMARK(BM_CatalogRowDelete)->Unit(benchmark::kMillisecond)->Iterations(3);

}								/* namespace */

VQ_BENCHMARK_MAIN();
