/*
 * bench_seqscan_node.cpp
 *	  The sequential scan node over a table of 1,000,000 rows of one int4
 *	  column, each row handed to the do-nothing receiver, against a read of
 *	  every word of the same pages where they lie in the buffer pool.  Rows
 *	  per second are reported for both; their ratio is what the node, the
 *	  heap scan, visibility and the slot cost per row over merely touching
 *	  the bytes.
 *
 * Runs in a session of a copy of the tests' cluster (bench_cluster.h)
 * inside one open transaction; the rows are inserted by this transaction,
 * so every row's visibility is judged as the transaction's own.  The pool
 * holds the whole table (its 4,425 pages): a scan that read some pages
 * from the kernel and wrote dirty ones back would measure that I/O and the
 * eviction order instead, so a scan that reads a block is refused.
 */
#include "bench_cluster.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeSeqscan.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "tcop/dest.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_test_catalog.h"

#include <vector>

namespace
{

constexpr Oid kTable = 48200;
constexpr int kRows = 1000000;
/* Room for the table's pages and the catalogs the session reads. */
constexpr int kPoolBuffers = 8192;

BlockNumber table_blocks = 0;

void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("seqscan_node", kPoolBuffers);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	vq_test_catalog_add_table({.relid = kTable, .name = "scanned", .columns = {{"a", type_oid::int4}}});
	CommandCounterIncrement();

	Relation	rel = heap_open(kTable, RowExclusiveLock);
	Datum		value;
	bool		is_null = false;

	for (int i = 0; i < kRows; i++)
	{
		value = Int32GetDatum(i);

		HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), &value, &is_null);

		simple_heap_insert(rel, tuple);
		heap_freetuple(tuple);
	}
	table_blocks = RelationGetNumberOfBlocks(rel);
	relation_close(rel, NoLock);
	CommandCounterIncrement();
	started = true;
}

void
BM_SeqScanNode(benchmark::State &state)
{
	start_session();

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = kTable;

	SeqScan    *plan = makeNode(SeqScan);

	plan->scanrelid = 1;
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(
		makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0)), 1, pstrdup("a"), false));

	int64		rows = 0;
	const int64 reads_before = vqBufferUsage.shared_blks_read;

	for (auto _ : state)
	{
		ExecutorState *estate = CreateExecutorState();
		MemoryContext saved = SwitchToMemoryContext(estate->query_memory);

		estate->range_table = lappend(NIL, rte);
		estate->snapshot = GetTransactionSnapshot();

		PlanState  *node = ExecInitNode(plan, estate, 0);

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node);

			if (slot == nullptr || slot->is_empty)
				break;
			None_Receiver->accept_row(slot, None_Receiver);
			rows++;
		}
		ExecEndNode(node);
		SwitchToMemoryContext(saved);
		FreeExecutorState(estate);
	}
	if (rows != state.iterations() * kRows)
		state.SkipWithError("the scan did not return every row");
	else if (vqBufferUsage.shared_blks_read != reads_before)
		state.SkipWithError("the scan read blocks: the table does not stay in the buffer pool");
	state.SetItemsProcessed(rows);
}
BENCHMARK(BM_SeqScanNode)->Unit(benchmark::kMillisecond);

/*
 * Every 8-byte word of the table's pages read where they lie in the pool
 * (each page pinned once, before the timing), counted as the same rows.
 */
void
BM_ReadTablePagesInPool(benchmark::State &state)
{
	start_session();

	Relation	rel = heap_open(kTable, AccessShareLock);
	std::vector<Buffer> buffers;
	std::vector<const uint64 *> pages;

	for (BlockNumber blk = 0; blk < table_blocks; blk++)
	{
		buffers.push_back(ReadBuffer(rel, blk));
		pages.push_back(reinterpret_cast<const uint64 *>(BufferGetPage(buffers.back())));
	}
	for (auto _ : state)
	{
		uint64		sum = 0;

		for (const uint64 *page : pages)
			for (size_t i = 0; i < BLCKSZ / sizeof(uint64); i++)
				sum += page[i];
		benchmark::DoNotOptimize(sum);
	}
	for (Buffer buf : buffers)
		ReleaseBuffer(buf);
	relation_close(rel, NoLock);
	state.SetItemsProcessed(state.iterations() * kRows);
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(table_blocks) * BLCKSZ);
}
BENCHMARK(BM_ReadTablePagesInPool)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
