/*
 * Micro-benchmarks of JSON input and of the SQL pattern match: json_in on a
 * 10 MB document against memchr over the same bytes (a floor: one pass that
 * looks at every byte), and textregexeq with a cached pattern over 1 MB of
 * text against the engine's run over the already converted wide string (the
 * difference is the conversion and the call's overhead).
 */
#include "bench_main.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "mb/vq_wchar.h"
#include "regex/regex.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/regexp.h"

namespace
{

constexpr size_t kDocBytes = 10 << 20;
constexpr size_t kTextBytes = 1 << 20;
/* Found nowhere in the text, so every run scans all of it. */
constexpr const char *kPattern = "q[0-9]+z";

/* 10 MB of an array of objects with strings, escapes, numbers and literals. */
const std::string &
document()
{
	static std::string d;

	if (d.empty())
	{
		std::mt19937 rng(11);

		d = "[";
		while (d.size() < kDocBytes)
		{
			d += "{\"id\": " + std::to_string(rng() % 1000000) + ", \"name\": \"item \\\"" +
				std::to_string(rng()) + "\\\" \\u00e9\", \"price\": " +
				std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100) +
				"e-2, \"tags\": [\"a\", \"b\", null, true, false]},\n";
		}
		d += "{}]";
	}
	return d;
}

const std::string &
text_1mb()
{
	static std::string t;

	if (t.empty())
	{
		std::mt19937 rng(7);

		while (t.size() < kTextBytes)
			t += "word" + std::to_string(rng() % 100000) + (rng() % 9 == 0 ? "\n" : " ");
	}
	return t;
}

void
JsonIn10MB(benchmark::State &state)
{
	SetDatabaseEncoding(VQ_UTF8);

	const std::string &d = document();
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	for (auto _ : state)
	{
		benchmark::DoNotOptimize(OidFunctionCall1(fn_oid::json_in, CStringGetDatum(d.c_str())));
		MemoryContextReset(cxt);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void
Memchr10MB(benchmark::State &state)
{
	const std::string &d = document();

	for (auto _ : state)
		benchmark::DoNotOptimize(memchr(d.data(), '\x01', d.size()));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void
TextRegexEq1MB(benchmark::State &state)
{
	SetDatabaseEncoding(VQ_UTF8);

	text	   *subject = cstring_to_text_with_len(text_1mb().data(), static_cast<int>(text_1mb().size()));
	text	   *pattern = cstring_to_text(kPattern);
	MemoryContext cxt = AllocSetContextCreate(TopMemoryContext, "bench", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(cxt);

	for (auto _ : state)
	{
		benchmark::DoNotOptimize(OidFunctionCall2Coll(fn_oid::textregexeq, collation_oid::C,
													  PointerGetDatum(subject), PointerGetDatum(pattern)));
		MemoryContextReset(cxt);
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(cxt);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextBytes));
}

void
RegexecWide1MB(benchmark::State &state)
{
	SetDatabaseEncoding(VQ_UTF8);

	const std::string &t = text_1mb();
	std::vector<vq_regex_char> wide(t.size() + 1);
	int			n = vq_mb2wchar_with_len(t.data(), wide.data(), static_cast<int>(t.size()));
	RegexHandle *re = RE_compile_and_cache(cstring_to_text(kPattern), REG_ADVANCED, collation_oid::C);

	for (auto _ : state)
		benchmark::DoNotOptimize(vq_regexec(re, wide.data(), static_cast<size_t>(n), 0, nullptr, 0,
											nullptr, 0));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextBytes));
}

}							/* namespace */

BENCHMARK(JsonIn10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(Memchr10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(TextRegexEq1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(RegexecWide1MB)->Unit(benchmark::kMillisecond);

int
main(int argc, char **argv)
{
	return vq_bench_main(argc, argv);
}
