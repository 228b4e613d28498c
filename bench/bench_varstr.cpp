/*
 * Micro-benchmark of collation-aware string comparison: varstr_cmp over
 * 1,000,000 pairs of 20-byte strings under the C collation and under
 * en_US.UTF-8, against memcmp of the same pairs and a bare strcoll_l loop
 * under the same locale.  Each iteration compares every pair once; the
 * rate is in pairs per second.
 */
#include "bench_main.h"
#include "vq_test_locale.h"

#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "mb/vq_wchar.h"
#include "utils/builtins.h"
#include "utils/vq_locale.h"

namespace
{

constexpr int kPairs = 1000000;
constexpr int kLength = 20;
/* The database default collation, whose comparisons use the process locale. */
constexpr Oid kEnglish = collation_oid::default_;

/*
 * Pairs of NUL-terminated 20-byte strings of lower and upper case letters
 * and digits; half of the pairs share a prefix of random length, so that
 * comparisons do not all stop at the first byte.
 */
struct Pairs
{
	std::vector<char> a;
	std::vector<char> b;

	Pairs()
		: a((size_t) kPairs * (kLength + 1)), b((size_t) kPairs * (kLength + 1))
	{
		static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
		std::mt19937 rng(7);

		for (int i = 0; i < kPairs; i++)
		{
			char	   *x = &a[(size_t) i * (kLength + 1)];
			char	   *y = &b[(size_t) i * (kLength + 1)];
			int			shared = (i % 2 == 0) ? (int) (rng() % kLength) : 0;

			for (int k = 0; k < kLength; k++)
			{
				x[k] = alphabet[rng() % (sizeof(alphabet) - 1)];
				y[k] = k < shared ? x[k] : alphabet[rng() % (sizeof(alphabet) - 1)];
			}
			x[kLength] = y[kLength] = '\0';
		}
	}

	const char *left(int i) const { return &a[(size_t) i * (kLength + 1)]; }
	const char *right(int i) const { return &b[(size_t) i * (kLength + 1)]; }
};

const Pairs &
pairs()
{
	static const Pairs p;

	return p;
}

/* The en_US.UTF-8 locale object, compiled for the benchmark when the system lacks it. */
locale_t
english()
{
	static locale_t loc = [] {
		locale_t	l = newlocale(LC_ALL_MASK, "en_US.UTF-8", (locale_t) 0);

		if (l == (locale_t) 0)
		{
			std::string dir = vq_test_compile_locales({{"en_US", "UTF-8", "en_US.UTF-8"}}, "bench_locales");

			if (!dir.empty())
			{
				setenv("LOCPATH", dir.c_str(), 1);
				l = newlocale(LC_ALL_MASK, "en_US.UTF-8", (locale_t) 0);
			}
		}
		if (l != (locale_t) 0)
		{
			/* the database default collation follows the process locale: make that en_US */
			SetDatabaseEncoding(VQ_UTF8);
			setlocale(LC_COLLATE, "en_US.UTF-8");
		}
		return l;
	}();

	return loc;
}

void
BM_memcmp(benchmark::State &state)
{
	const Pairs &p = pairs();

	for (auto _ : state)
	{
		int			sum = 0;

		for (int i = 0; i < kPairs; i++)
			sum += memcmp(p.left(i), p.right(i), kLength) < 0;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kPairs);
}

void
BM_varstr_cmp_C(benchmark::State &state)
{
	const Pairs &p = pairs();

	SetDatabaseEncoding(VQ_UTF8);
	for (auto _ : state)
	{
		int			sum = 0;

		for (int i = 0; i < kPairs; i++)
			sum += varstr_cmp(p.left(i), kLength, p.right(i), kLength, collation_oid::C) < 0;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kPairs);
}

void
BM_strcoll_l_en_US(benchmark::State &state)
{
	const Pairs &p = pairs();
	locale_t	loc = english();

	if (loc == (locale_t) 0)
	{
		state.SkipWithError("no en_US.UTF-8 locale");
		return;
	}
	for (auto _ : state)
	{
		int			sum = 0;

		for (int i = 0; i < kPairs; i++)
			sum += strcoll_l(p.left(i), p.right(i), loc) < 0;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kPairs);
}

void
BM_varstr_cmp_en_US(benchmark::State &state)
{
	const Pairs &p = pairs();

	if (english() == (locale_t) 0)
	{
		state.SkipWithError("no en_US.UTF-8 locale");
		return;
	}
	for (auto _ : state)
	{
		int			sum = 0;

		for (int i = 0; i < kPairs; i++)
			sum += varstr_cmp(p.left(i), kLength, p.right(i), kLength, kEnglish) < 0;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kPairs);
}

}							/* namespace */

BENCHMARK(BM_memcmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_varstr_cmp_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strcoll_l_en_US)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_varstr_cmp_en_US)->Unit(benchmark::kMillisecond);

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
