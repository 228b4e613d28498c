/*
 * Micro-benchmarks of the regular-expression engine against the C library's
 * POSIX matcher (regcomp/regexec with REG_EXTENDED): compile time, and
 * match throughput over 1 MB of text, counting every non-overlapping match,
 * for a literal, a bracket class with a quantifier, an alternation of ten
 * words and a backreference (which REG_EXTENDED cannot express, so the C
 * library runs it in its basic-syntax extension only where it accepts it).
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "libc/libc_regex.h"
#include "regex/regex.h"

namespace
{

constexpr size_t kTextBytes = 1 << 20;

const char *const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
							  "hotel", "india", "juliet", "kilo", "lima", "mike", "november",
							  "oscar", "papa", "quebec", "romeo", "sierra", "tango"};

/* 1 MB of words and numbers separated by blanks. */
const std::string &
text()
{
	static std::string t;
	if (t.empty())
	{
		std::mt19937 rng(7);
		while (t.size() < kTextBytes)
		{
			if (rng() % 5 == 0)
				t += std::to_string(rng() % 100000);
			else
				t += kWords[rng() % 20];
			t += rng() % 9 == 0 ? "\n" : " ";
		}
	}
	return t;
}

const std::vector<vq_regex_char> &
wide_text()
{
	static std::vector<vq_regex_char> w;
	if (w.empty())
		for (unsigned char c : text())
			w.push_back(c);
	return w;
}

std::vector<vq_regex_char>
wide(const char *s)
{
	std::vector<vq_regex_char> w;
	for (; *s; s++)
		w.push_back((unsigned char) *s);
	return w;
}

struct Pattern
{
	const char *name;
	const char *engine;
	const char *libc;			/* null when REG_EXTENDED cannot express it */
};

const Pattern kPatterns[] = {
	{"literal", "november", "november"},
	{"bracket", "[0-9]{3,5}", "[0-9]{3,5}"},
	{"alternation", "alpha|bravo|charlie|delta|echo|foxtrot|golf|hotel|india|juliet",
	 "alpha|bravo|charlie|delta|echo|foxtrot|golf|hotel|india|juliet"},
	{"backreference", "(a[a-z]*) \\1", nullptr},
};

void
EngineCompile(benchmark::State &state)
{
	std::vector<vq_regex_char> p = wide(kPatterns[state.range(0)].engine);
	for (auto _ : state)
	{
		RegexHandle h{};
		int			rc = vq_regcomp(&h, p.data(), p.size(), REG_ADVANCED, REGEX_C_COLLATION);
		if (rc == REG_OKAY)
			vq_regfree(&h);
		benchmark::DoNotOptimize(rc);
	}
	state.SetLabel(kPatterns[state.range(0)].name);
}

void
LibcCompile(benchmark::State &state)
{
	const char *p = kPatterns[state.range(0)].libc;
	if (p == nullptr)
	{
		state.SkipWithError("not expressible with REG_EXTENDED");
		return;
	}
	for (auto _ : state)
	{
		LibcRegex  *r = libc_regex_compile(p);
		if (r)
			libc_regex_free(r);
		benchmark::DoNotOptimize(r);
	}
	state.SetLabel(kPatterns[state.range(0)].name);
}

void
EngineMatch(benchmark::State &state)
{
	std::vector<vq_regex_char> p = wide(kPatterns[state.range(0)].engine);
	RegexHandle h{};
	if (vq_regcomp(&h, p.data(), p.size(), REG_ADVANCED, REGEX_C_COLLATION) != REG_OKAY)
	{
		state.SkipWithError("compile failed");
		return;
	}
	const std::vector<vq_regex_char> &t = wide_text();
	size_t		count = 0;
	for (auto _ : state)
	{
		count = 0;
		size_t		at = 0;
		RegexMatch	m[1];
		while (at < t.size() &&
			   vq_regexec(&h, t.data(), t.size(), at, nullptr, 1, m, 0) == REG_OKAY)
		{
			count++;
			at = m[0].end > (int32_t) at ? (size_t) m[0].end : at + 1;
		}
		benchmark::DoNotOptimize(count);
	}
	vq_regfree(&h);
	state.counters["matches"] = (double) count;
	state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kTextBytes);
	state.SetLabel(kPatterns[state.range(0)].name);
}

void
LibcMatch(benchmark::State &state)
{
	const char *p = kPatterns[state.range(0)].libc;
	LibcRegex  *r = p ? libc_regex_compile(p) : nullptr;
	if (r == nullptr)
	{
		state.SkipWithError("not expressible with REG_EXTENDED");
		return;
	}
	size_t		count = 0;
	for (auto _ : state)
	{
		count = libc_regex_count(r, text().c_str());
		benchmark::DoNotOptimize(count);
	}
	libc_regex_free(r);
	state.counters["matches"] = (double) count;
	state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) kTextBytes);
	state.SetLabel(kPatterns[state.range(0)].name);
}

}							/* namespace */

BENCHMARK(EngineCompile)->DenseRange(0, 3);
BENCHMARK(LibcCompile)->DenseRange(0, 2);
BENCHMARK(EngineMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibcMatch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
