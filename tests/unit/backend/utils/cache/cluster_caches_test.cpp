/*
 * cluster_caches_test.cpp
 *	  A row through each catalog cache of the run's cluster: for every
 *	  cache, a row of its catalog (one the test inserts, in a transaction it
 *	  rolls back, when the catalog has none) is looked up by its keys and
 *	  the cache hands back that same row.
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include <set>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_syscache_table.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "storage/ipc.h"
#include "storage/itemptr.h"
#include "storage/lock.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr const char kChecked[] = "cache checked: ";

/* The first row of the catalog the snapshot sees, copied; null when it has none. */
HeapTuple
first_row(Relation rel)
{
	HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
	HeapTuple	tup = heap_getnext(scan, ForwardScanDirection);
	HeapTuple	copy = tup != nullptr ? heap_copytuple(tup) : nullptr;

	heap_endscan(scan);
	return copy;
}

/*
 * A row for an empty catalog: fixed-length columns all zero bytes,
 * variable-length ones null (no cache key is of variable length there),
 * stored with its index entries.
 */
HeapTuple
insert_probe_row(Relation rel)
{
	TupleDesc	desc = RelationGetDescr(rel);
	std::vector<Datum> values(desc->natts);
	std::vector<uint8> nulls(desc->natts);

	for (int i = 0; i < desc->natts; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		if (att->attlen < 0)
			nulls[i] = true;
		else if (!att->attbyval)
			values[i] = PointerGetDatum(palloc0(att->attlen));
	}

	HeapTuple	tup = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));

	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	CommandCounterIncrement();
	return tup;
}

/* Looks the row up through the cache by its keys; "" when the cache gives that row back. */
std::string
through_cache(const VqCacheDescriptor &cache, Relation rel, HeapTuple row)
{
	TupleDesc	desc = RelationGetDescr(rel);
	Datum		keys[4] = {0, 0, 0, 0};

	for (int k = 0; k < cache.nkeys; k++)
	{
		bool		isnull = false;

		keys[k] = cache.key[k] == ObjectIdAttributeNumber ? ObjectIdGetDatum(HeapTupleGetOid(row))
			: heap_getattr(row, cache.key[k], desc, &isnull);
		if (isnull)
			return "key column " + std::to_string(cache.key[k]) + " of the row is null";
	}

	HeapTuple	found = SearchSysCache(cache.id, keys[0], keys[1], keys[2], keys[3]);

	if (found == nullptr)
		return "no row found";

	std::string problem;

	if (!ItemPointerEquals(&found->t_self, &row->t_self))
		problem = "another row found";
	else if (desc->tdhasoid && HeapTupleGetOid(found) != HeapTupleGetOid(row))
		problem = "the OID differs";
	for (int i = 0; i < desc->natts && problem.empty(); i++)
	{
		const AttributeRecord *att = desc->attrs[i];
		bool		null1;
		bool		null2;
		const Datum v1 = heap_getattr(found, i + 1, desc, &null1);
		const Datum v2 = heap_getattr(row, i + 1, desc, &null2);

		if (null1 != null2 ||
			(!null1 && !datumIsEqual(vq_plain_datum(v1, att->attlen), vq_plain_datum(v2, att->attlen),
									 att->attbyval, att->attlen)))
			problem = std::string("column ") + att->attname + " differs";
	}
	ReleaseSysCache(found);
	return problem;
}

/* argv: the data directory, the log path. */
VQ_TEST_CHILD(vq_cluster_caches_child)
{
	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();
	/* The probe rows are written by this transaction, which is rolled back. */
	(void) GetCurrentTransactionId();
	for (const VqCacheDescriptor &cache : vq_syscache_table)
	{
		Relation	rel = heap_open(cache.reloid, RowExclusiveLock);
		HeapTuple	row = first_row(rel);
		const bool	probe = row == nullptr;

		if (probe)
			row = insert_probe_row(rel);

		const std::string problem = through_cache(cache, rel, row);

		if (!problem.empty())
			vq_cluster_problem(std::string(cache.name) + (probe ? " (inserted row)" : "") + ": " + problem);
		elog(LOG, "%s%s", kChecked, cache.name);
		relation_close(rel, RowExclusiveLock);
	}
	AbortCurrentTransaction();
	proc_exit(0);
	return 0;
}

TEST(FirstClusterCacheTest, EveryCacheFindsARowOfItsCatalogByItsKeys)
{
	const std::string &dir = vq_shared_cluster_copy();

	ASSERT_NE(dir, "");

	const VqStandaloneRun run = vq_test_run_standalone(dir, "vq_cluster_caches_child");
	std::set<std::string> checked;

	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
	for (const VqLogLine &l : run.log)
		if (l.message.compare(0, strlen(kChecked), kChecked) == 0)
			checked.insert(l.message.substr(strlen(kChecked)));
	EXPECT_EQ(checked.size(), 62u);
}

}								/* namespace */
