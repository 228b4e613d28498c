/*
 * bench_triggers.cpp
 *	  The cost of AFTER ROW triggers.
 *
 * BM_CopyWithAfterRowTrigger: COPY FROM of 1,000,000 rows of one int4
 * column from a file into a table with one AFTER ROW INSERT trigger whose
 * C function does nothing; the anchor is the same load into a table
 * without the trigger (x_anchor: how many times the load takes with it).
 *
 * BM_QueueAndFireEvents: 1,000,000 AFTER ROW events queued one by one and
 * fired at the end of the query (each fetches its row and calls the
 * function); the anchor appends 1,000,000 16-byte records to a
 * std::vector and walks them once.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h); the
 * trigger function is that of the test plug-in (tests/plugin).
 */
#include "bench_cluster.h"
#include "vq_test_catalog.h"
#include "vq_test_utility.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "storage/lock.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include "bench_anchor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kRows = 1000000;
/* Room for a table of 1,000,000 one-column rows and the catalogs. */
constexpr int kPoolBuffers = 20000;
constexpr Oid kNothingFunction = 48990;

Oid			next_relid = 49000;
std::string data_file;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("triggers", kPoolBuffers);

	data_file = vq_bench_datadir + "/rows.txt";

	FILE	   *f = fopen(data_file.c_str(), "w");

	for (int i = 1; i <= kRows; i++)
		fprintf(f, "%d\n", i);
	fclose(f);

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	vq_test_catalog_add_function({.oid = kNothingFunction, .name = "nothing", .lang = language_oid::c,
								  .argtypes = {}, .rettype = type_oid::trigger, .src = "trigger_nothing",
								  .bin = VQ_BENCH_BUILD_DIR "/tests/lib/vq_test_plugin.so", .strict = false});
	CommitTransactionCommand();
	started = true;
}

/* A new table of one int4 column, with the do-nothing AFTER ROW trigger when asked, in a new transaction. */
std::string
begin_with_table(bool with_trigger)
{
	const Oid	relid = next_relid++;
	const std::string name = "t" + std::to_string(relid);

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	InitializeSearchPath();
	SetConfigOption("search_path", "\"$user\", public", VQC_USERSET, VQC_S_SESSION);
	vq_test_catalog_add_table({.relid = relid, .name = name, .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();
	if (with_trigger)
		vq_test_run_utility(("CREATE TRIGGER nothing AFTER INSERT ON " + name +
							 " FOR EACH ROW EXECUTE PROCEDURE nothing()").c_str());
	return name;
}

void
copy_rows(bool with_trigger)
{
	const std::string name = begin_with_table(with_trigger);

	vq_test_run_utility(("COPY " + name + " FROM '" + data_file + "'").c_str());
	AbortCurrentTransaction();
}

void
BM_CopyWithAfterRowTrigger(benchmark::State &state)
{
	start_session();
	vq_bench_against_anchor(state, kRows, [] { copy_rows(true); }, [] { copy_rows(false); });
}
BENCHMARK(BM_CopyWithAfterRowTrigger)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

/* 16-byte records as the anchor appends them. */
struct Record16
{
	uint32		flags;
	uint32		a;
	uint32		b;
	uint32		c;
};

void
queue_and_fire()
{
	const std::string name = begin_with_table(true);
	Relation	rel = heap_open(RelnameGetRelid(name.c_str()), RowExclusiveLock);
	Datum		value = Int32GetDatum(1);
	bool		isnull = false;
	HeapTuple	row = heap_form_tuple(RelationGetDescr(rel), &value, &isnull);

	heap_insert(rel, row, GetCurrentCommandId(true), 0, nullptr);
	CommandCounterIncrement();

	ExecutorState *estate = CreateExecutorState();
	MemoryContext oldcontext = SwitchToMemoryContext(estate->query_memory);
	ResultRelInfo *rinfo = makeNode(ResultRelInfo);

	InitResultRelInfo(rinfo, rel, 1, 0);
	estate->result_relations = rinfo;
	estate->result_relation_count = 1;
	SwitchToMemoryContext(oldcontext);

	PushActiveSnapshot(GetTransactionSnapshot());
	AfterTriggerBeginQuery();
	for (int i = 0; i < kRows; i++)
		AfterTriggerSaveEvent(estate, rinfo, TRIGGER_EVENT_INSERT, true, nullptr, row, NIL, nullptr);
	AfterTriggerEndQuery(estate);
	PopActiveSnapshot();
	FreeExecutorState(estate);
	relation_close(rel, NoLock);
	AbortCurrentTransaction();
}

void
BM_QueueAndFireEvents(benchmark::State &state)
{
	start_session();
	vq_bench_against_anchor(state, kRows, queue_and_fire, [] {
		std::vector<Record16> records;

		for (int i = 0; i < kRows; i++)
			records.push_back({static_cast<uint32>(i), 1, 2, 3});

		uint64_t	sum = 0;

		for (const Record16 &r : records)
			sum += r.flags;
		benchmark::DoNotOptimize(sum);
	});
}
BENCHMARK(BM_QueueAndFireEvents)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
