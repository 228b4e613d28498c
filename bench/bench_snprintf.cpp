/*
 * Micro-benchmarks of the formatting engine against the C library's
 * snprintf, on formats typical of the server's messages: integers, text, a
 * mix of both with a positional variant, and a float at full precision.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "c.h"
#include "port/vq_snprintf.h"

namespace
{

char		out[512];

const char *const kRelation = "vq_catalog.some_relation_name";

#define ENGINE_PAIR(name, fmt, ...) \
	void Vq_##name(benchmark::State &state) \
	{ \
		for (auto _ : state) \
		{ \
			int n = vq_snprintf(out, sizeof(out), fmt, __VA_ARGS__); \
			benchmark::DoNotOptimize(n); \
			benchmark::ClobberMemory(); \
		} \
	} \
	BENCHMARK(Vq_##name); \
	void Libc_##name(benchmark::State &state) \
	{ \
		for (auto _ : state) \
		{ \
			int n = snprintf(out, sizeof(out), fmt, __VA_ARGS__); \
			benchmark::DoNotOptimize(n); \
			benchmark::ClobberMemory(); \
		} \
	} \
	BENCHMARK(Libc_##name)

volatile int vint = 123456;
volatile long vlong = -9876543210L;
volatile double vdouble = 3.141592653589793;

ENGINE_PAIR(Integers, "block %d of %u, offset %ld", vint, (unsigned) vint, (long) vlong);
ENGINE_PAIR(String, "relation \"%s\" does not exist", kRelation);
ENGINE_PAIR(Mixed, "could not read block %u in file \"%s\": read only %d of %d bytes",
			(unsigned) vint, kRelation, 100, 8192);
ENGINE_PAIR(MixedPositional, "%2$s: block %1$u, %3$d bytes", (unsigned) vint, kRelation, 8192);
ENGINE_PAIR(Padded, "%-20s|%08x|%+6d", kRelation, (unsigned) vint, vint);
ENGINE_PAIR(Float, "%.15g", (double) vdouble);

}							/* namespace */

BENCHMARK_MAIN();
