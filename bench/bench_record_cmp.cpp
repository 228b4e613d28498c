/*
 * bench_record_cmp.cpp
 *	  The cost of comparing composite values column by column: btrecordcmp
 *	  of two (int4, text) rows through one filled lookup record (as a sort
 *	  calls it, with its per-call-site cache), against btint4cmp and
 *	  bttextcmp called directly on the same column values.  The rows
 *	  differ only in their last column, so every call compares both.
 */
#include "bench_main.h"

#include "vortaq.h"

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/resowner.h"
#include "utils/typcache.h"

namespace
{

constexpr Oid kCollationC = 950;

/* The registered record type of (int4, text), the text in collation "C". */
int32
int_text_typmod()
{
	static int32 typmod = -1;

	if (typmod < 0)
	{
		if (CurrentResourceOwner == nullptr)
			CurrentResourceOwner = ResourceOwnerCreate(nullptr, "bench");

		TupleDesc	desc = CreateTemplateTupleDesc(2, false);

		TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc, 2, "b", type_oid::text, -1, 0);
		desc->attrs[1]->attcollation = kCollationC;
		desc->tdtypeid = type_oid::record;
		assign_record_type_typmod(desc);
		typmod = desc->tdtypmod;
	}
	return typmod;
}

Datum
row(const char *text)
{
	return OidFunctionCall3(fn_oid::record_in, CStringGetDatum(text), ObjectIdGetDatum(type_oid::record),
							Int32GetDatum(int_text_typmod()));
}

void
BM_btrecordcmp(benchmark::State &state)
{
	Datum		a = row("(12345,\"some text value a\")");
	Datum		b = row("(12345,\"some text value b\")");
	FunctionLookupInfo flinfo;

	fmgr_info(fn_oid::btrecordcmp, &flinfo);
	for (auto _ : state)
		benchmark::DoNotOptimize(FunctionCall2(&flinfo, a, b));
}
BENCHMARK(BM_btrecordcmp)->Iterations(1000000);

/* The two column comparisons the record comparison makes, called directly. */
void
BM_btint4cmp_and_bttextcmp(benchmark::State &state)
{
	Datum		i = Int32GetDatum(12345);
	Datum		ta = PointerGetDatum(cstring_to_text("some text value a"));
	Datum		tb = PointerGetDatum(cstring_to_text("some text value b"));

	for (auto _ : state)
	{
		benchmark::DoNotOptimize(DirectFunctionCall2(btint4cmp, i, i));
		benchmark::DoNotOptimize(DirectFunctionCall2Coll(bttextcmp, kCollationC, ta, tb));
	}
}
BENCHMARK(BM_btint4cmp_and_bttextcmp)->Iterations(1000000);

}								/* namespace */

VQ_BENCHMARK_MAIN();
