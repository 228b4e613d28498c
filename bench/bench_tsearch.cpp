/*
 * bench_tsearch.cpp
 *	  to_tsvector with the configuration simple (the default parser and
 *	  the lower-casing dictionary) over 100 MB of text, with the anchor a
 *	  plain tokenizer over the same bytes: split at bytes that are not
 *	  letters or digits, each word lower-cased into a buffer.  Both report
 *	  bytes per second; the ratio is what the parser's state machine, the
 *	  pipeline and the vector's sorting cost over bare splitting.
 *
 * The text is 1,600 documents of 64 kB, made of words drawn from a fixed
 * vocabulary with blanks, punctuation and some numbers, the same on every
 * run.  Each document is converted in a transaction left open, in a
 * memory context reset after each document.
 */
#include "bench_cluster_catalog.h"

#include <ctype.h>

#include <random>
#include <string>
#include <vector>

#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

namespace
{
constexpr Oid kSimpleConfig = 9716;
constexpr size_t kDocBytes = 64 * 1024;
constexpr int kDocs = 1600;

std::vector<text *> docs;
MemoryContext per_doc;

void
start()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("tsearch", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	static const char *const vocabulary[] = {
		"the", "Quick", "brown", "fox", "jumps", "over", "lazy", "dogs", "database", "index", "Query",
		"planner", "executor", "tuple", "page", "buffer", "lock", "transaction", "commit", "rollback",
		"vacuum", "analyze", "statistics", "histogram", "selectivity", "join", "hash", "merge", "sort",
		"aggregate", "window", "function", "trigger", "constraint", "foreign", "primary", "key", "unique",
		"sequence", "schema", "role", "grant", "revoke", "privilege", "text", "search", "dictionary",
		"parser", "lexeme", "vector", "ranking", "headline", "2024", "3.14", "x86", "well-known",
		"e-mail", "replication", "archive", "checkpoint", "recovery", "standby", "Write-Ahead", "log",
	};
	static const char *const separators[] = {" ", " ", " ", ", ", ". ", "\n", " (", ") ", "; ", " - "};
	std::mt19937 rng(42);
	std::uniform_int_distribution<size_t> word(0, sizeof(vocabulary) / sizeof(vocabulary[0]) - 1);
	std::uniform_int_distribution<size_t> sep(0, sizeof(separators) / sizeof(separators[0]) - 1);

	for (int d = 0; d < kDocs; d++)
	{
		std::string s;

		while (s.size() < kDocBytes)
		{
			s += vocabulary[word(rng)];
			s += separators[sep(rng)];
		}
		s.resize(kDocBytes);
		docs.push_back(cstring_to_text_with_len(s.data(), static_cast<int>(s.size())));
	}
	per_doc = AllocSetContextCreate(TopMemoryContext, "per document", ALLOCSET_DEFAULT_SIZES);
	started = true;
}

void
BM_ToTsvectorSimple(benchmark::State &state)
{
	start();
	for (auto _ : state)
	{
		for (text *doc : docs)
		{
			MemoryContext old = SwitchToMemoryContext(per_doc);
			Datum		v = DirectFunctionCall2(to_tsvector_byid, ObjectIdGetDatum(kSimpleConfig), PointerGetDatum(doc));

			benchmark::DoNotOptimize(v);
			SwitchToMemoryContext(old);
			MemoryContextReset(per_doc);
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDocs * static_cast<int64_t>(kDocBytes));
}
BENCHMARK(BM_ToTsvectorSimple)->Unit(benchmark::kMillisecond);

/* The anchor: split at non-alphanumerics and lower-case each word. */
void
BM_PlainTokenizerAnchor(benchmark::State &state)
{
	start();

	std::vector<char> word(kDocBytes + 1);

	for (auto _ : state)
	{
		size_t		words = 0;

		for (text *doc : docs)
		{
			const unsigned char *p = reinterpret_cast<const unsigned char *>(VARDATA_ANY(doc));
			const size_t len = VARSIZE_ANY_EXHDR(doc);
			size_t		n = 0;

			for (size_t i = 0; i <= len; i++)
			{
				if (i < len && isalnum(p[i]))
					word[n++] = static_cast<char>(tolower(p[i]));
				else if (n > 0)
				{
					word[n] = '\0';
					benchmark::DoNotOptimize(word.data());
					words++;
					n = 0;
				}
			}
		}
		benchmark::DoNotOptimize(words);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDocs * static_cast<int64_t>(kDocBytes));
}
BENCHMARK(BM_PlainTokenizerAnchor)->Unit(benchmark::kMillisecond);

}							/* namespace */

VQ_BENCHMARK_MAIN();
