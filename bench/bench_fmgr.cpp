/*
 * bench_fmgr.cpp
 *	  The cost of calling the integer operators through the function
 *	  manager: int4pl and int4eq called directly with a frame, through a
 *	  filled lookup record (FunctionCall2, as the executor calls operators),
 *	  and by identifier with a fresh lookup each time (OidFunctionCall2),
 *	  against the plain C++ expression.
 */
#include "bench_main.h"

#include "vortaq.h"

#include "fmgr.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"

namespace
{

void
BM_int4pl_inline(benchmark::State &state)
{
	int32		a = 1;

	for (auto _ : state)
	{
		int32		r;

		if (__builtin_add_overflow(a, 7, &r))
			abort();
		a = r & 0xFFFF;
		benchmark::DoNotOptimize(a);
	}
}
BENCHMARK(BM_int4pl_inline);

/* The routine itself, through a frame filled once: the call without lookup. */
template <VqFunction fn>
void
BM_direct(benchmark::State &state)
{
	FunctionCallFrame frame;

	InitFunctionCallFrame(&frame, nullptr, 2, InvalidOid, nullptr, nullptr);
	frame.argnull[0] = frame.argnull[1] = false;
	Datum		a = Int32GetDatum(1);

	for (auto _ : state)
	{
		frame.arg[0] = a;
		frame.arg[1] = Int32GetDatum(7);
		frame.isnull = false;
		a = fn(&frame) & 0xFFFF;
		benchmark::DoNotOptimize(a);
	}
}
BENCHMARK_TEMPLATE(BM_direct, int4pl);
BENCHMARK_TEMPLATE(BM_direct, int4eq);

/* Through a lookup record filled once, as operators in expressions are called. */
template <Oid fnoid>
void
BM_function_call(benchmark::State &state)
{
	FunctionLookupInfo flinfo;

	fmgr_info(fnoid, &flinfo);
	Datum		a = Int32GetDatum(1);

	for (auto _ : state)
	{
		a = FunctionCall2(&flinfo, a, Int32GetDatum(7)) & 0xFFFF;
		benchmark::DoNotOptimize(a);
	}
}
BENCHMARK_TEMPLATE(BM_function_call, fn_oid::int4pl);
BENCHMARK_TEMPLATE(BM_function_call, fn_oid::int4eq);

/* By identifier: a lookup in the built-in table on every call. */
template <Oid fnoid>
void
BM_oid_function_call(benchmark::State &state)
{
	Datum		a = Int32GetDatum(1);

	for (auto _ : state)
	{
		a = OidFunctionCall2(fnoid, a, Int32GetDatum(7)) & 0xFFFF;
		benchmark::DoNotOptimize(a);
	}
}
BENCHMARK_TEMPLATE(BM_oid_function_call, fn_oid::int4pl);
BENCHMARK_TEMPLATE(BM_oid_function_call, fn_oid::int4eq);

}							/* namespace */

VQ_BENCHMARK_MAIN();
