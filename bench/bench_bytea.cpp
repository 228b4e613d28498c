/*
 * Micro-benchmark of the binary string text forms: byteaout in the hex
 * form and encode(..., 'base64') of a 1 MB value, against a plain
 * table-driven hex encoder (one 16-entry digit table) and memcpy of the
 * same bytes.  Each iteration converts the whole value once; the rate is in
 * input bytes per second.
 */
#include "bench_main.h"

#include <cstring>
#include <random>
#include <vector>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"

namespace
{

constexpr size_t kBytes = 1024 * 1024;

bytea *
value()
{
	static bytea *v = [] {
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);
		bytea	   *b = static_cast<bytea *>(palloc(kBytes + kVarHdrSz));

		SwitchToMemoryContext(old);
		SET_VARSIZE(b, kBytes + kVarHdrSz);

		std::mt19937 rng(11);
		unsigned char *p = reinterpret_cast<unsigned char *>(VARDATA(b));

		for (size_t i = 0; i < kBytes; i++)
			p[i] = static_cast<unsigned char>(rng());
		return b;
	}();

	return v;
}

/* Runs body in a context that is emptied after every iteration. */
template <typename F>
void
run(benchmark::State &state, F body)
{
	bytea	   *v = value();
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench_bytea",
											  ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	for (auto _ : state)
	{
		body(v);
		MemoryContextReset(cxt);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void
BM_memcpy(benchmark::State &state)
{
	std::vector<char> dst(kBytes);

	run(state, [&](bytea *v) {
		memcpy(dst.data(), VARDATA(v), kBytes);
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	});
}

void
BM_table_hex(benchmark::State &state)
{
	static const char digits[] = "0123456789abcdef";
	std::vector<char> dst(2 * kBytes);

	run(state, [&](bytea *v) {
		const unsigned char *s = reinterpret_cast<const unsigned char *>(VARDATA(v));
		char	   *d = dst.data();

		for (size_t i = 0; i < kBytes; i++)
		{
			*d++ = digits[s[i] >> 4];
			*d++ = digits[s[i] & 0xf];
		}
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	});
}

void
BM_byteaout_hex(benchmark::State &state)
{
	bytea_output = 1;
	run(state, [](bytea *v) {
		benchmark::DoNotOptimize(DirectFunctionCall1(byteaout, PointerGetDatum(v)));
	});
}

void
BM_encode_base64(benchmark::State &state)
{
	run(state, [](bytea *v) {
		/* the name lives in the context emptied after each iteration */
		text	   *name = cstring_to_text("base64");

		benchmark::DoNotOptimize(DirectFunctionCall2(binary_encode, PointerGetDatum(v),
													 PointerGetDatum(name)));
	});
}

}							/* namespace */

BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_table_hex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_byteaout_hex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_encode_base64)->Unit(benchmark::kMicrosecond);

VQ_BENCHMARK_MAIN()
