/*
 * bench_toast.cpp
 *	  Out-of-line values: fetching one 1 MB value stored out of line (526
 *	  chunk rows found through the TOAST table's index) against memcpy of
 *	  1 MB.
 *
 * The data directory is made under $VQ_BENCH_DIR (default /tmp).  The
 * benchmark process is a standalone server process, a session of the
 * test cluster; the table is written as catalog rows, its TOAST table made
 * as the catalog commands make it, and the value stored once; each fetch
 * reads the chunks from the buffer pool.
 */
#include "bench_cluster.h"
#include "vq_test_catalog.h"

#include <cstring>
#include <string>

#include "access/heapam.h"
#include "access/tuptoaster.h"
#include "access/xact.h"
#include "catalog/toasting.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lock.h"
#include "utils/memutils.h"

namespace
{

constexpr size_t kValueSize = 1024 * 1024;
constexpr Oid kRel = 16384;

/* The stored value's out-of-line pointer, kept outside any transaction. */
char		stored_pointer[kToastPointerSize];

void
start_cluster()
{
	static bool started = false;

	if (started)
		return;
	started = true;
	vq_bench_start_cluster_session("toast", 2000);

	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	vq_test_catalog_add_table({.relid = kRel, .name = "t", .columns = {{"c1", type_oid::bytea}}});
	CommandCounterIncrement();
	AlterTableCreateToastTable(kRel, 0);
	CommandCounterIncrement();

	Relation	rel = heap_open(kRel, RowExclusiveLock);
	auto	   *value = static_cast<struct varlena *>(palloc(kValueSize + VARHDRSZ));
	uint32		seed = 1;

	SET_VARSIZE(value, kValueSize + VARHDRSZ);
	for (size_t i = 0; i < kValueSize; i++)
	{
		seed = seed * 1103515245u + 12345u;
		VARDATA(value)[i] = static_cast<char>(seed >> 23);
	}

	Datum		v = PointerGetDatum(value);
	bool		isnull = false;
	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), &v, &isnull);

	heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);

	/* The pointer as the row holds it. */
	Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tup->t_self));
	Page		page = BufferGetPage(buf);
	HeapTupleData stored;
	Datum		out;

	stored.t_data = reinterpret_cast<HeapTupleHeader>(
		PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&tup->t_self))));
	stored.t_len = ItemIdGetLength(PageGetItemId(page, ItemPointerGetOffsetNumber(&tup->t_self)));
	heap_deform_tuple(&stored, RelationGetDescr(rel), &out, &isnull);
	if (!VARATT_IS_EXTERNAL(DatumGetPointer(out)))
		abort();
	memcpy(stored_pointer, DatumGetPointer(out), kToastPointerSize);
	ReleaseBuffer(buf);
	relation_close(rel, NoLock);
	CommitTransactionCommand();
}

void
BM_FetchOutOfLine1MB(benchmark::State &state)
{
	start_cluster();
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	for (auto _ : state)
	{
		struct varlena *whole = heap_tuple_untoast_attr(reinterpret_cast<struct varlena *>(stored_pointer));

		if (VARSIZE(whole) != kValueSize + VARHDRSZ)
			abort();
		benchmark::DoNotOptimize(whole);
		pfree(whole);
	}
	CommitTransactionCommand();
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(kValueSize));
}
BENCHMARK(BM_FetchOutOfLine1MB)->UseRealTime()->Unit(benchmark::kMicrosecond);

void
BM_Memcpy1MB(benchmark::State &state)
{
	std::string from(kValueSize, 'm');

	for (auto _ : state)
	{
		char	   *to = static_cast<char *>(malloc(kValueSize));

		memcpy(to, from.data(), kValueSize);
		benchmark::DoNotOptimize(to);
		benchmark::ClobberMemory();
		free(to);
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64>(kValueSize));
}
BENCHMARK(BM_Memcpy1MB)->UseRealTime()->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
