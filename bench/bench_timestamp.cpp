/*
 * bench_timestamp.cpp
 *	  The cost of truncating timestamps to the day and of extracting their
 *	  year through the function manager (timestamp_trunc, timestamp_part),
 *	  against a plain loop of the floor division into days and j2date over
 *	  the same array of 1,000,000 timestamps.
 */
#include "bench_main.h"
#include "bench_timestamps.h"

#include "vortaq.h"

#include <vector>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"

namespace
{

constexpr int kCount = 1000000;

/* The timestamps of every run. */
const std::vector<Timestamp> &
timestamps()
{
	static std::vector<Timestamp> values = bench_timestamps(kCount);

	return values;
}

/*
 * The routine over every timestamp, with the unit given as text.  The
 * 8-byte values go by reference, so the arguments point into the array;
 * the results are read back and summed.
 */
template <typename R, R (*read)(Datum)>
void
run_by_unit(benchmark::State &state, Oid fn, const char *unit)
{
	const std::vector<Timestamp> &values = timestamps();
	MemoryContext calls = AllocSetContextCreate(TopMemoryContext, "bench calls",
												ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(calls);
	FunctionLookupInfo flinfo;
	Datum		units = PointerGetDatum(cstring_to_text(unit));

	fmgr_info(fn, &flinfo);
	SwitchToMemoryContext(old);
	for (auto _ : state)
	{
		R			sum = 0;

		old = SwitchToMemoryContext(calls);
		for (int i = 0; i < kCount; i++)
		{
			sum += read(FunctionCall2(&flinfo, units, PointerGetDatum(&values[i])));
			/* each call lower-cases the unit into a fresh copy and allocates its result */
			if ((i & 4095) == 4095)
			{
				MemoryContextReset(calls);
				units = PointerGetDatum(cstring_to_text(unit));
			}
		}
		SwitchToMemoryContext(old);
		benchmark::DoNotOptimize(sum);
	}
	MemoryContextDelete(calls);
	state.SetItemsProcessed(state.iterations() * kCount);
}

void
BM_timestamp_trunc_day(benchmark::State &state)
{
	run_by_unit<int64, DatumGetInt64>(state, fn_oid::timestamp_trunc, "day");
}
BENCHMARK(BM_timestamp_trunc_day)->Unit(benchmark::kMillisecond);

void
BM_timestamp_part_year(benchmark::State &state)
{
	run_by_unit<double, DatumGetFloat8>(state, fn_oid::timestamp_part, "year");
}
BENCHMARK(BM_timestamp_part_year)->Unit(benchmark::kMillisecond);

/* The floor division into days and j2date, nothing else. */
void
BM_plain_floor_j2date(benchmark::State &state)
{
	const std::vector<Timestamp> &values = timestamps();

	for (auto _ : state)
	{
		int64		sum = 0;

		for (int i = 0; i < kCount; i++)
		{
			int64		days = values[i] / USECS_PER_DAY;
			int			year;
			int			month;
			int			day;

			if (values[i] - days * USECS_PER_DAY < 0)
				days--;
			j2date(static_cast<int>(days + VQ_EPOCH_JDATE), &year, &month, &day);
			sum += days * USECS_PER_DAY + year + month + day;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_plain_floor_j2date)->Unit(benchmark::kMillisecond);

}							/* namespace */

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
