/*
 * bench_tuplestore.cpp
 *	  A tuple store in memory appending 1,000,000 two-column rows (int4,
 *	  int4) and reading them back through a slot, against a memcpy of the
 *	  same bytes (the rows' minimal-tuple form) into one buffer and back.
 */
#include "bench_main.h"

#include <cstring>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

namespace
{

constexpr int kRows = 1000000;
/* Enough that the store never spills: 1 GB. */
constexpr int kBudgetKb = 1024 * 1024;

TupleDesc
two_int_columns()
{
	// Column numbers start at 1, in TupleDescInitEntry below as in slot_getattr later.
	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "b", type_oid::int4, -1, 0);
	return desc;
}

void
BM_TupleStoreAppendAndReadBack(benchmark::State &state)
{
	// The descriptor, the slot and whatever the loop allocates in the current context live here,
	// so one delete at the end releases them together.
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);
	TupleDesc	desc = two_int_columns();
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	// The first column adds up to 0 + 1 + ... + 999999 = 499999500000 per iteration, too much for
	// 32 bits.
	int64		sum = 0;

	for (auto _ : state)
	{
		// The store is created and ended within the iteration, so its setup and teardown are
		// timed. The first false asks for no random access: the rows are read once, forwards.
		TupleStoreHandle *store = tuplestore_begin_heap(false, false, kBudgetKb);
		Datum		values[2];
		bool		nulls[2] = {false, false};

		for (int i = 0; i < kRows; i++)
		{
			values[0] = Int32GetDatum(i);
			values[1] = Int32GetDatum(-i);
			tuplestore_putvalues(store, desc, values, nulls);
		}
		// The arguments ask for a forward read without copying the row, so the slot's contents are
		// used before the next fetch.
		while (tuplestore_gettupleslot(store, true, false, slot))
		{
			bool		isnull;

			sum += DatumGetInt32(slot_getattr(slot, 1, &isnull));
		}
		tuplestore_end(store);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * kRows);
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
}

void
BM_MemcpyOfTheSameBytes(benchmark::State &state)
{
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);
	TupleDesc	desc = two_int_columns();
	Datum		values[2] = {Int32GetDatum(1), Int32GetDatum(2)};
	bool		nulls[2] = {false, false};
	// One row is enough: both columns are fixed-width and never null, so each row of the store has
	// this same length.
	MinimalTuple row = heap_form_minimal_tuple(desc, values, nulls);
	const size_t len = row->t_len;
	// Allocated and zero-filled before the loop, so neither is timed.
	std::vector<char> buffer(len * kRows);
	std::vector<char> back(len);
	int64		sum = 0;

	for (auto _ : state)
	{
		for (int i = 0; i < kRows; i++)
			memcpy(buffer.data() + i * len, row, len);
		for (int i = 0; i < kRows; i++)
		{
			// Rows come back one at a time into the same small buffer, much as the store hands
			// them out through one slot.
			memcpy(back.data(), buffer.data() + i * len, len);
			// Using a byte of each row keeps the copy back from being optimised away.
			sum += back[len - 1];
		}
		// Makes the compiler treat the written memory as observed, so the copies into the buffer
		// stay.
		benchmark::ClobberMemory();
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * kRows);
	// Each row's bytes count once, although they are copied twice, in and out.
	state.SetBytesProcessed(state.iterations() * kRows * static_cast<int64>(len));
	// The old context is made current again first, since the current one must not be deleted.
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
}

}								/* namespace */

BENCHMARK(BM_TupleStoreAppendAndReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

VQ_BENCHMARK_MAIN()
