/*
 * bench_number_output.cpp
 *	  The text output routines of int8, int4 and float8 (what every row sent
 *	  to a client and every COPY TO runs per value) over 1,000,000 values,
 *	  called through the function manager as the row output calls them,
 *	  against a C++ loop writing the same values with std::to_chars into one
 *	  buffer.  The float8 values are a mix: random 53-bit fractions, short
 *	  decimals (i / 100), integers and values of every magnitude; float8out
 *	  runs at extra_float_digits 0 (15 digits) and 3 (18 digits).
 *
 *	  Each output benchmark also times its anchor in the same run and
 *	  reports the ratio as the counter x_anchor.
 */
#include "bench_main.h"
#include "bench_anchor.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "vq_datum.h"

namespace
{

constexpr int kValues = 1000000;

/* kValues values, value(i, r) giving the i-th from a random 64-bit r. */
template <typename T, typename F>
std::vector<T>
generate_values(uint64_t seed, F value)
{
	std::mt19937_64 rng(seed);
	std::vector<T> r;

	for (int i = 0; i < kValues; i++)
		r.push_back(value(i, rng()));
	return r;
}

/* ids, then numbers of every length and both signs */
const std::vector<int64_t> &
int8_values()
{
	static const std::vector<int64_t> v = generate_values<int64_t>(42, [](int i, uint64_t x) {
		return i % 2 == 0 ? i + 1 : static_cast<int64_t>(x >> (x % 64)) * (x & 1 ? -1 : 1);
	});

	return v;
}

/* random 53-bit fractions, short decimals, integers and values of every magnitude */
const std::vector<double> &
float8_values()
{
	static const std::vector<double> v = generate_values<double>(7, [](int i, uint64_t x) {
		switch (i % 4)
		{
			case 0:
				return std::ldexp(static_cast<double>(x >> 11), -53);
			case 1:
				return i / 100.0;
			case 2:
				return static_cast<double>(i);
			default:
				{
					double		d;
					uint64_t	bits = (x & 0x800FFFFFFFFFFFFFULL) | ((x % 2046 + 1) << 52);

					memcpy(&d, &bits, sizeof(d));
					return d;
				}
		}
	});

	return v;
}

/* The values as datums, built once in the top context (int8 and float8 travel by reference). */
template <typename T, typename G>
std::vector<Datum>
datums_of(const std::vector<T> &values, G get_datum)
{
	MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
	std::vector<Datum> d;

	for (T v : values)
		d.push_back(get_datum(v));
	SwitchToMemoryContext(old);
	return d;
}

/* The anchor: every value written with std::to_chars into one buffer. */
template <typename T>
size_t
to_chars_all(const std::vector<T> &values)
{
	char		buf[64];
	size_t		total = 0;

	for (T v : values)
	{
		auto		r = std::to_chars(buf, buf + sizeof(buf), v);

		total += static_cast<size_t>(r.ptr - buf);
		benchmark::DoNotOptimize(buf);
	}
	return total;
}

/* Every datum through the output routine; the texts go with the context, emptied every 10,000 values. */
size_t
output_all(VqFunction out, const std::vector<Datum> &datums, MemoryContext cxt)
{
	size_t		total = 0;
	int			n = 0;

	for (Datum d : datums)
	{
		total += strlen(DatumGetCString(DirectFunctionCall1(out, d)));
		if (++n == 10000)
		{
			MemoryContextReset(cxt);
			n = 0;
		}
	}
	MemoryContextReset(cxt);
	return total;
}

template <typename T>
void
run_output(benchmark::State &state, VqFunction out, const std::vector<T> &values, const std::vector<Datum> &datums)
{
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench_number_output", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	vq_bench_against_anchor(state, kValues, [&] { benchmark::DoNotOptimize(output_all(out, datums, cxt)); },
							[&] { benchmark::DoNotOptimize(to_chars_all(values)); });
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
}

void
BM_int8out(benchmark::State &state)
{
	static const std::vector<Datum> datums = datums_of(int8_values(), Int64GetDatum);

	run_output(state, int8out, int8_values(), datums);
}
BENCHMARK(BM_int8out)->Unit(benchmark::kMillisecond);

void
BM_int4out(benchmark::State &state)
{
	static const std::vector<int32_t> values(int8_values().begin(), int8_values().end());
	static const std::vector<Datum> datums = datums_of(values, [](int32_t v) { return Int32GetDatum(v); });

	run_output(state, int4out, values, datums);
}
BENCHMARK(BM_int4out)->Unit(benchmark::kMillisecond);

void
BM_float8out(benchmark::State &state)
{
	static const std::vector<Datum> datums = datums_of(float8_values(), Float8GetDatum);
	const int	saved = extra_float_digits;

	extra_float_digits = static_cast<int>(state.range(0));
	run_output(state, float8out, float8_values(), datums);
	extra_float_digits = saved;
}
BENCHMARK(BM_float8out)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

/* The anchors alone. */
template <typename T>
void
run_to_chars(benchmark::State &state, const std::vector<T> &values)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(to_chars_all(values));
	state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(run_to_chars, int64, int8_values())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_to_chars, double, float8_values())->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
