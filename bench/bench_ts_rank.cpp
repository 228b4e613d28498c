/*
 * bench_ts_rank.cpp
 *	  ts_rank's frequency ranking over 1,000,000 vector and query pairs
 *	  (1,000 vectors of 40 lexemes with 1 to 4 positions each, times 1,000
 *	  two-operand OR queries), against the anchor: the same formula as a
 *	  plain loop over std::vector copies of the same vectors (binary search
 *	  of the lexeme, the weighted 1/j^2 series per entry).  x_anchor is the
 *	  ratio of the two times.
 */
#include "bench_cluster_catalog.h"
#include "bench_anchor.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fmgr.h"
#include "tsearch/ts_rank.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

namespace
{
constexpr int kVectors = 1000;
constexpr int kQueries = 1000;
constexpr float kWeights[4] = {0.1f, 0.2f, 0.4f, 1.0f};

struct PlainEntry
{
	std::string lexeme;
	std::vector<int> weights;	/* weight index of each position */
};
typedef std::vector<PlainEntry> PlainVector;

std::vector<TSVector> vectors;
std::vector<TSQuery> queries;
std::vector<PlainVector> plain_vectors;
std::vector<std::pair<std::string, std::string>> plain_queries;

void
start()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("ts_rank", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	std::mt19937 rng(7);
	std::uniform_int_distribution<int> word(0, 199);
	std::uniform_int_distribution<int> npos(1, 4);
	std::uniform_int_distribution<int> weight(0, 3);
	auto		name = [](int w) { return "w" + std::to_string(w); };

	for (int v = 0; v < kVectors; v++)
	{
		std::vector<int> words;

		while (words.size() < 40)
		{
			int			w = word(rng);

			if (std::find(words.begin(), words.end(), w) == words.end())
				words.push_back(w);
		}
		std::string text;
		PlainVector plain;
		int			pos = 1;

		for (int w : words)
		{
			PlainEntry e{name(w), {}};

			text += name(w) + ":";
			for (int k = npos(rng); k > 0; k--)
			{
				int			wt = weight(rng);

				text += std::to_string(pos++) + "DCBA"[wt] + (k > 1 ? "," : " ");
				e.weights.push_back(wt);
			}
			plain.push_back(e);
		}
		vectors.push_back(DatumGetTSVector(DirectFunctionCall1(tsvectorin, CStringGetDatum(text.c_str()))));
		plain_vectors.push_back(plain);
	}
	for (int q = 0; q < kQueries; q++)
	{
		std::string a = name(word(rng));
		std::string b = name(word(rng));

		if (a == b)
			b = name(200 + q);
		queries.push_back(DatumGetTSQuery(DirectFunctionCall1(tsqueryin, CStringGetDatum((a + " | " + b).c_str()))));
		plain_queries.emplace_back(std::min(a, b), std::max(a, b));
	}
	started = true;
}

/* The lexeme order of the vectors: bytewise over the common length, the shorter first. */
bool
lexeme_less(const std::string &a, const std::string &b)
{
	int			c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));

	return c != 0 ? c < 0 : a.size() < b.size();
}

float
plain_rank(const PlainVector &v, const std::pair<std::string, std::string> &q)
{
	float		res = 0.0f;

	for (const std::string *op : {&q.first, &q.second})
	{
		auto		it = std::lower_bound(v.begin(), v.end(), *op,
										  [](const PlainEntry &e, const std::string &s) { return lexeme_less(e.lexeme, s); });

		if (it == v.end() || it->lexeme != *op)
			continue;

		float		resj = 0.0f;
		float		wjm = -1.0f;
		int			jm = 0;

		for (size_t j = 0; j < it->weights.size(); j++)
		{
			float		wj = kWeights[it->weights[j]];

			resj += wj / static_cast<float>((j + 1) * (j + 1));
			if (wj > wjm)
			{
				wjm = wj;
				jm = static_cast<int>(j);
			}
		}
		res += (wjm + resj - wjm / static_cast<float>((jm + 1) * (jm + 1))) / 1.64493406685f;
	}
	return res / 2;
}

void
BM_TsRankPairs(benchmark::State &state)
{
	start();
	for (PlainVector &v : plain_vectors)
		std::sort(v.begin(), v.end(), [](const PlainEntry &a, const PlainEntry &b) { return lexeme_less(a.lexeme, b.lexeme); });

	/* both sides must agree before their times mean anything */
	for (int i = 0; i < 1000; i++)
		if (std::abs(ts_rank_frequency(kWeights, vectors[i], queries[i], 0) - plain_rank(plain_vectors[i], plain_queries[i])) > 1e-6f)
		{
			state.SkipWithError("the anchor's formula disagrees with ts_rank");
			return;
		}

	vq_bench_against_anchor(
		state, static_cast<int64_t>(kVectors) * kQueries,
		[] {
			float		sum = 0;

			for (TSVector v : vectors)
				for (TSQuery q : queries)
					sum += ts_rank_frequency(kWeights, v, q, 0);
			benchmark::DoNotOptimize(sum);
		},
		[] {
			float		sum = 0;

			for (const PlainVector &v : plain_vectors)
				for (const auto &q : plain_queries)
					sum += plain_rank(v, q);
			benchmark::DoNotOptimize(sum);
		});
}
BENCHMARK(BM_TsRankPairs)->Unit(benchmark::kMillisecond)->Iterations(3);

}							/* namespace */

VQ_BENCHMARK_MAIN();
