/*
 * bench_tsearch.cpp
 *	  The match operator @@ of a three-operand query (x & (y | z)) over
 *	  1,000,000 vectors of 50 lexemes held in memory, against the anchor:
 *	  std::binary_search for the same three lexemes, combined the same way,
 *	  over the same sorted entry arrays.  The difference is what the match
 *	  costs beyond the lookups themselves (the function call, the query
 *	  walk, the operand checks).  Reported per vector.
 *
 * Lexemes are four letters drawn from a vocabulary of 200, so each is in
 * a quarter of the vectors and the query matches about one in nine; both
 * benchmarks report the matches they counted, which must agree.
 */
#include "bench_main.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "fmgr.h"
#include "tsearch/ts_type.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"

namespace
{
constexpr int kVectors = 1000000;
constexpr int kLexemes = 50;
constexpr int kVocabulary = 200;
constexpr int kLexemeLen = 4;

std::string
vocabulary_word(int i)
{
	std::string w(kLexemeLen, 'a');

	for (int k = kLexemeLen - 1; k >= 0; k--, i /= 26)
		w[static_cast<size_t>(k)] = static_cast<char>('a' + i % 26);
	return w;
}

/* The vectors, each 8-byte aligned in one buffer, built in the stored layout. */
struct Corpus
{
	std::vector<uint64> storage;
	std::vector<TSVector> vectors;
	TSQuery		query = nullptr;
	std::string x = vocabulary_word(17);
	std::string y = vocabulary_word(42);
	std::string z = vocabulary_word(199);

	Corpus()
	{
		size_t		vsize = tsvector_calc_size(kLexemes, kLexemes * kLexemeLen);
		size_t		words = (vsize + 7) / 8;
		uint32		seed = 2463534242u;

		storage.resize(words * kVectors);
		vectors.reserve(kVectors);
		for (int v = 0; v < kVectors; v++)
		{
			std::vector<int> picks;

			while (picks.size() < static_cast<size_t>(kLexemes))
			{
				seed ^= seed << 13;
				seed ^= seed >> 17;
				seed ^= seed << 5;

				int			w = static_cast<int>(seed % kVocabulary);

				if (std::find(picks.begin(), picks.end(), w) == picks.end())
					picks.push_back(w);
			}
			std::sort(picks.begin(), picks.end());	/* fixed-length words: the lexeme order */

			TSVector	vec = reinterpret_cast<TSVector>(&storage[words * static_cast<size_t>(v)]);

			SET_VARSIZE(vec, vsize);
			vec->size = kLexemes;
			for (int i = 0; i < kLexemes; i++)
			{
				std::string w = vocabulary_word(picks[static_cast<size_t>(i)]);

				tsv_entries(vec)[i] = make_lexeme_entry(false, kLexemeLen, i * kLexemeLen);
				memcpy(tsv_strings(vec) + i * kLexemeLen, w.data(), kLexemeLen);
			}
			vectors.push_back(vec);
		}

		std::string text = x + " & (" + y + " | " + z + ")";

		query = DatumGetTSQuery(DirectFunctionCall1Coll(tsqueryin, InvalidOid,
														CStringGetDatum(text.c_str())));
	}
};

Corpus &
corpus()
{
	static Corpus c;

	return c;
}

void
BM_MatchOperator(benchmark::State &state)
{
	Corpus	   &c = corpus();
	FunctionLookupInfo flinfo;
	int64		matched = 0;

	fmgr_info(fn_oid::ts_match_vq, &flinfo);
	for (auto _ : state)
		for (TSVector v : c.vectors)
			matched += DatumGetBool(FunctionCall2(&flinfo, PointerGetDatum(v), PointerGetDatum(c.query)));
	benchmark::DoNotOptimize(matched);
	state.counters["matched"] = static_cast<double>(matched) / static_cast<double>(state.iterations());
	state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_MatchOperator)->Unit(benchmark::kMillisecond);

/* The anchor: the three lookups by std::binary_search over the same entry arrays. */
void
BM_BinarySearchAnchor(benchmark::State &state)
{
	Corpus	   &c = corpus();
	int64		matched = 0;

	for (auto _ : state)
		for (TSVector v : c.vectors)
		{
			const char *strings = tsv_strings(v);
			auto		has = [&](const std::string &w) {
				return std::binary_search(tsv_entries(v), tsv_entries(v) + v->size, w,
										  [strings](const auto &a, const auto &b) {
					if constexpr (std::is_same_v<std::decay_t<decltype(a)>, LexemeEntry>)
						return memcmp(strings + lexeme_offset(a), b.data(), kLexemeLen) < 0;
					else
						return memcmp(a.data(), strings + lexeme_offset(b), kLexemeLen) < 0;
				});
			};

			matched += has(c.x) && (has(c.y) || has(c.z));
		}
	benchmark::DoNotOptimize(matched);
	state.counters["matched"] = static_cast<double>(matched) / static_cast<double>(state.iterations());
	state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_BinarySearchAnchor)->Unit(benchmark::kMillisecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
