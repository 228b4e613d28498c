/*
 * bench_formatting.cpp
 *	  to_char through a cached template against the types' own output
 *	  routines, over the same 1,000,000 values: timestamps with
 *	  'YYYY-MM-DD HH24:MI:SS' against timestamp_out (DateStyle ISO), and
 *	  numerics with 'FM999G999D99' (lc_numeric C) against numeric_out.
 */
#include "bench_main.h"
#include "bench_timestamps.h"

#include "vortaq.h"

#include <vector>

#include "fmgr.h"
#include "utils/builtins.h"
#include "port/vq_snprintf.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace
{

constexpr int kCount = 1000000;

const std::vector<Timestamp> &
timestamps()
{
	static std::vector<Timestamp> values = bench_timestamps(kCount);

	return values;
}

/* Numerics below 1,000,000 with two decimals, made once in their own context. */
const std::vector<Datum> &
numerics()
{
	static std::vector<Datum> values = [] {
		MemoryContext keep = AllocSetContextCreate(TopMemoryContext, "bench numerics",
												   ALLOCSET_DEFAULT_SIZES);
		MemoryContext old = SwitchToMemoryContext(keep);
		std::vector<Datum> v(kCount);
		uint64		x = 0x2545F4914F6CDD1DULL;

		for (Datum &d : v)
		{
			char		buf[32];
			uint64		r = bench_next_random(&x) % 100000000;

			vq_snprintf(buf, sizeof buf, "%lu.%02lu", r / 100, r % 100);
			d = DirectFunctionCall3(numeric_in, CStringGetDatum(buf), ObjectIdGetDatum(0),
									Int32GetDatum(-1));
		}
		SwitchToMemoryContext(old);
		return v;
	}();

	return values;
}

/*
 * fn over every value (with the template when there is one), the results'
 * lengths summed; the call memory is reset every 4096 calls.
 */
void
run(benchmark::State &state, Oid fn, const char *fmt, bool numeric)
{
	MemoryContext calls = AllocSetContextCreate(TopMemoryContext, "bench calls",
												ALLOCSET_DEFAULT_SIZES);
	FunctionLookupInfo flinfo;
	Datum		tmpl = fmt ? PointerGetDatum(cstring_to_text(fmt)) : Datum(0);

	static bool settings_made = false;

	/* the settings the routines read: DateStyle ISO and lc_numeric C, their defaults */
	if (!settings_made)
	{
		InitializeGUCOptions();
		settings_made = true;
	}
	fmgr_info(fn, &flinfo);
	for (auto _ : state)
	{
		int64		sum = 0;
		MemoryContext old = SwitchToMemoryContext(calls);

		for (int i = 0; i < kCount; i++)
		{
			Datum		v = numeric ? numerics()[i] : PointerGetDatum(&timestamps()[i]);

			if (fmt)
				sum += VARSIZE_ANY(DatumGetPointer(FunctionCall2(&flinfo, v, tmpl)));
			else
				sum += static_cast<int64>(strlen(DatumGetCString(FunctionCall1(&flinfo, v))));
			if ((i & 4095) == 4095)
				MemoryContextReset(calls);
		}
		SwitchToMemoryContext(old);
		MemoryContextReset(calls);
		benchmark::DoNotOptimize(sum);
	}
	MemoryContextDelete(calls);
	state.SetItemsProcessed(state.iterations() * kCount);
}

void
BM_to_char_timestamp(benchmark::State &state)
{
	run(state, fn_oid::timestamp_to_char, "YYYY-MM-DD HH24:MI:SS", false);
}
BENCHMARK(BM_to_char_timestamp)->Unit(benchmark::kMillisecond);

void
BM_timestamp_out(benchmark::State &state)
{
	run(state, fn_oid::timestamp_out, nullptr, false);
}
BENCHMARK(BM_timestamp_out)->Unit(benchmark::kMillisecond);

void
BM_to_char_numeric(benchmark::State &state)
{
	run(state, fn_oid::numeric_to_char, "FM999G999D99", true);
}
BENCHMARK(BM_to_char_numeric)->Unit(benchmark::kMillisecond);

void
BM_numeric_out(benchmark::State &state)
{
	run(state, fn_oid::numeric_out, nullptr, true);
}
BENCHMARK(BM_numeric_out)->Unit(benchmark::kMillisecond);

}							/* namespace */

VQ_BENCHMARK_MAIN()
