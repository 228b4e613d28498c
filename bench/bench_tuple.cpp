/*
 * bench_tuple.cpp
 *	  Deforming every column of a 20-column heap tuple: with fixed-width
 *	  columns only (all offsets cached in the descriptor), with variable-width
 *	  columns in between (the walk after the first one), with nulls, and
 *	  through a slot's incremental extraction.
 */
#include "bench_main.h"

#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "utils/builtins.h"

namespace
{

constexpr int kColumns = 20;

enum class Shape
{
	FixedOnly,
	MixedWidths,
	MixedWithNulls,
};

struct Fixture
{
	TupleDesc	desc;
	HeapTuple	tuple;
};

Fixture
make_fixture(Shape shape)
{
	TupleDesc	desc = CreateTemplateTupleDesc(kColumns, false);
	std::vector<Datum> values(kColumns);
	std::vector<char> nulls(kColumns, 0);

	for (int i = 0; i < kColumns; i++)
	{
		bool		text = shape != Shape::FixedOnly && i % 4 == 1;
		Oid			type = text ? type_oid::text : (i % 3 == 0 ? type_oid::int8 : type_oid::int4);

		TupleDescInitEntry(desc, i + 1, nullptr, type, -1, 0);
		if (text)
			values[i] = PointerGetDatum(cstring_to_text(std::string(10 + i, 'v').c_str()));
		else if (type == type_oid::int8)
			values[i] = Int64GetDatum(i * 1000LL);
		else
			values[i] = Int32GetDatum(i);
		if (shape == Shape::MixedWithNulls && i % 5 == 3)
			nulls[i] = 1;
	}
	return {desc, heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()))};
}

void
BM_DeformAllColumns(benchmark::State &state)
{
	Fixture		f = make_fixture(static_cast<Shape>(state.range(0)));
	Datum		values[kColumns];
	bool		isnull[kColumns];

	for (auto _ : state)
	{
		heap_deform_tuple(f.tuple, f.desc, values, isnull);
		benchmark::DoNotOptimize(values);
	}
	state.SetItemsProcessed(state.iterations() * kColumns);
}

void
BM_SlotGetAllAttrs(benchmark::State &state)
{
	Fixture		f = make_fixture(static_cast<Shape>(state.range(0)));
	TupleTableSlot *slot = MakeSingleTupleTableSlot(f.desc);

	for (auto _ : state)
	{
		ExecStoreTuple(f.tuple, slot, 0, false);
		slot_getallattrs(slot);
		benchmark::DoNotOptimize(slot->values);
	}
	state.SetItemsProcessed(state.iterations() * kColumns);
}

}								/* namespace */

/* 0: fixed only, 1: text every fourth column, 2: and a null every fifth */
BENCHMARK(BM_DeformAllColumns)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_SlotGetAllAttrs)->Arg(0)->Arg(1)->Arg(2);

VQ_BENCHMARK_MAIN()
