/*
 * bench_numeric.cpp
 *	  Numeric addition, multiplication and division of operands with 10, 100
 *	  and 1000 decimal digits (half of them after the point), on the working
 *	  records, as the SQL operators run them (division at its chosen scale);
 *	  and powers as numeric_power computes them, from a short result to one
 *	  of about 1000 digits.
 */
#include "bench_main.h"

#include <random>
#include <string>

#include "vortaq.h"

#include "utils/memutils.h"
#include "utils/numeric.h"

namespace
{

/* A random operand of the given number of digits. */
UnpackedNumeric
operand(int digits, unsigned seed)
{
	std::mt19937 rng(seed);
	std::string s;

	for (int i = 0; i < digits; i++)
	{
		s += static_cast<char>('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
		if (i == digits / 2 - 1)
			s += '.';
	}
	UnpackedNumeric v = INIT_UNPACKED_NUMERIC;

	(void) set_var_from_str(s.c_str(), s.c_str(), &v);
	return v;
}

template <int Op>
void
BM_Numeric(benchmark::State &state)
{
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", 0, 8192, 8 * 1024 * 1024);
	MemoryContext old = SwitchToMemoryContext(cxt);
	UnpackedNumeric x = operand(static_cast<int>(state.range(0)), 1);
	UnpackedNumeric y = operand(static_cast<int>(state.range(0)), 2);
	UnpackedNumeric r = INIT_UNPACKED_NUMERIC;
	int			dscale = division_scale(&x, &y);

	for (auto _ : state)
	{
		if (Op == 0)
			add_vars(&x, &y, &r);
		else if (Op == 1)
			multiply_vars(&x, &y, &r, x.display_scale + y.display_scale);
		else
			div_var(&x, &y, &r, dscale, true);
		benchmark::DoNotOptimize(r.first_digit);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
}

void
BM_NumericAdd(benchmark::State &state)
{
	BM_Numeric<0>(state);
}

void
BM_NumericMultiply(benchmark::State &state)
{
	BM_Numeric<1>(state);
}

void
BM_NumericDivide(benchmark::State &state)
{
	BM_Numeric<2>(state);
}

/* base, exponent: an integer power, general powers small and large, one near 1 */
const char *const power_cases[][2] = {
	{"2", "0.5"}, {"1.5", "100.25"}, {"0.5", "-2000"}, {"1.0000001", "10000000000"}, {"0.0001", "-250.5"},
};

void
BM_NumericPower(benchmark::State &state)
{
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", 0, 8192, 8 * 1024 * 1024);
	MemoryContext work = AllocSetContextCreate(cxt, "bench work", 0, 8192, 8 * 1024 * 1024);
	MemoryContext old = SwitchToMemoryContext(cxt);
	const char *const *c = power_cases[state.range(0)];
	UnpackedNumeric base = INIT_UNPACKED_NUMERIC;
	UnpackedNumeric exp = INIT_UNPACKED_NUMERIC;

	(void) set_var_from_str(c[0], c[0], &base);
	(void) set_var_from_str(c[1], c[1], &exp);
	SwitchToMemoryContext(work);
	for (auto _ : state)
	{
		UnpackedNumeric r = INIT_UNPACKED_NUMERIC;

		power_general(&base, &exp, &r);
		benchmark::DoNotOptimize(r.first_digit);
		MemoryContextReset(work);
	}
	state.SetLabel(std::string(c[0]) + " ^ " + c[1]);
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
}

} // namespace

BENCHMARK(BM_NumericPower)->DenseRange(0, 4);
BENCHMARK(BM_NumericAdd)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NumericMultiply)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_NumericDivide)->Arg(10)->Arg(100)->Arg(1000);

VQ_BENCHMARK_MAIN()
