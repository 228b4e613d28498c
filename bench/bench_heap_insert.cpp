/*
 * bench_heap_insert.cpp
 *	  Heap insertion: one million 100-byte rows inserted one at a time in
 *	  one transaction, the table's pages written out at the end (rows/s and
 *	  WAL bytes per row); against write() of the same number of bytes to a
 *	  file in 8 KB blocks.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp); fsync is
 * off, so neither side waits for the disk.  The benchmark process is a
 * standalone server process with its own record, a session of the test
 * cluster; each run's table is written as catalog rows in the run's
 * transaction and opened through the relation cache.
 */
#include "bench_cluster.h"
#include "vq_test_catalog.h"
#include "vq_test_storage.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "storage/proc.h"
#include "storage/sinvaladt.h"
#include "utils/portal.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr int kRows = 1000000;
constexpr size_t kRowBytes = 100;	/* 24-byte header, 1-byte value header (stored short), 75 data bytes */

/* The whole table (about 125 MB) stays in the pool until it is written out. */
void
start_cluster()
{
	vq_bench_start_cluster_session("heap_insert", 20000);
}

void
BM_HeapInsert(benchmark::State &state)
{
	start_cluster();

	static Oid	relid = 16384;
	uint64		wal_bytes = 0;

	for (auto _ : state)
	{
		SetCurrentStatementStartTimestamp();
		StartTransactionCommand();

		Oid			id = relid++;

		vq_test_catalog_add_table({.relid = id, .name = "t" + std::to_string(id), .columns = {{"c1", type_oid::bytea}}});
		CommandCounterIncrement();

		Relation	rel = heap_open(id, RowExclusiveLock);
		struct varlena *value = static_cast<struct varlena *>(palloc0(VARHDRSZ + 75));

		SET_VARSIZE(value, VARHDRSZ + 75);

		Datum		v = PointerGetDatum(value);
		bool		isnull = false;
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), &v, &isnull);
		CommandId	cid = GetCurrentCommandId(true);
		WalPosition before = GetXLogInsertRecPtr();

		if (tup->t_len != kRowBytes)
			abort();
		for (int i = 0; i < kRows; i++)
		{
			memcpy(VARDATA_ANY(reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff), &i, sizeof(i));
			heap_insert(rel, tup, cid, 0, nullptr);
		}
		wal_bytes += GetXLogInsertRecPtr() - before;
		FlushRelationBuffers(rel);
		relation_close(rel, NoLock);
		CommitTransactionCommand();
	}
	state.SetItemsProcessed(state.iterations() * kRows);
	state.SetBytesProcessed(state.iterations() * kRows * static_cast<int64>(kRowBytes));
	state.counters["wal_bytes_per_row"] = static_cast<double>(wal_bytes) / (state.iterations() * kRows);
}
BENCHMARK(BM_HeapInsert)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

/* The same bytes, 8 KB at a time, to a file of their own (items: rows' worth). */
void
BM_Write8kBlocks(benchmark::State &state)
{
	start_cluster();

	alignas(8) char block[BLCKSZ] = {};
	const size_t total = static_cast<size_t>(kRows) * kRowBytes;

	for (auto _ : state)
	{
		int			fd = open("write_bench", O_CREAT | O_TRUNC | O_WRONLY, 0600);

		if (fd < 0)
			abort();
		for (size_t done = 0; done < total; done += BLCKSZ)
		{
			block[0] = static_cast<char>(done);
			if (write(fd, block, BLCKSZ) != BLCKSZ)
				abort();
		}
		close(fd);
		unlink("write_bench");
	}
	state.SetItemsProcessed(state.iterations() * kRows);
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(total));
}
BENCHMARK(BM_Write8kBlocks)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
