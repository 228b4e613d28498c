/*
 * bench_dbsize_txid.cpp
 *	  The size of a database directory of 10,000 files by vq_database_size,
 *	  against `du -sb` of the same directory (the anchor, run as a program
 *	  in the same run); and txid_visible_in_snapshot over 1,000 ids against
 *	  a snapshot of 1,000 in-progress ids, against std::binary_search of the
 *	  same ids in a plain sorted vector (the anchor).
 */
#include "bench_cluster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "access/xact.h"
#include "fmgr.h"
#include "utils/fmgrprotos.h"
#include "utils/txid.h"

namespace
{

constexpr int kFiles = 10000;
constexpr Oid kSizedDatabase = 6;
constexpr int kIds = 1000;

/* A session in a transaction, and a database directory of kFiles files of 1 to 8192 bytes. */
void
start_session()
{
	static bool started = false;

	if (started)
		return;
	vq_bench_start_cluster_session("dbsize", 1000);
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();

	const std::string dir = "base/" + std::to_string(kSizedDatabase);
	std::mt19937 rng(96);
	std::uniform_int_distribution<int> size(1, 8192);
	std::string bytes(8192, 'x');

	mkdir(dir.c_str(), 0700);
	for (int i = 0; i < kFiles; i++)
	{
		const std::string name = dir + "/" + std::to_string(20000 + i);
		FILE	   *f = fopen(name.c_str(), "wb");

		if (f == nullptr)
		{
			perror(name.c_str());
			exit(1);
		}
		fwrite(bytes.data(), 1, static_cast<size_t>(size(rng)), f);
		fclose(f);
	}
	started = true;
}

void
BM_DatabaseSize10000Files(benchmark::State &state)
{
	start_session();
	for (auto _ : state)
	{
		Datum		size = DirectFunctionCall1(vq_database_size_oid, ObjectIdGetDatum(kSizedDatabase));

		benchmark::DoNotOptimize(DatumGetInt64(size));
	}
}
BENCHMARK(BM_DatabaseSize10000Files)->Unit(benchmark::kMillisecond);

void
BM_DuOf10000Files(benchmark::State &state)
{
	start_session();

	const std::string command = "du -sb base/" + std::to_string(kSizedDatabase) + " > /dev/null";

	for (auto _ : state)
	{
		if (system(command.c_str()) != 0)
		{
			state.SkipWithError("du failed");
			break;
		}
	}
}
BENCHMARK(BM_DuOf10000Files)->Unit(benchmark::kMillisecond);

/* 1,000 running ids among 1,000,000, and 1,000 probes: half of them running, half not. */
struct VisibilityCase
{
	std::vector<txid> running;
	std::vector<txid> probes;
	std::string text;
};

const VisibilityCase &
visibility_case()
{
	static VisibilityCase c;

	if (c.running.empty())
	{
		std::mt19937_64 rng(1000);
		std::uniform_int_distribution<txid> id(1000, 1000999);

		while (c.running.size() < kIds)
		{
			c.running.push_back(id(rng));
			std::sort(c.running.begin(), c.running.end());
			c.running.erase(std::unique(c.running.begin(), c.running.end()), c.running.end());
		}
		for (int i = 0; i < kIds; i++)
			c.probes.push_back(i % 2 == 0 ? c.running[static_cast<size_t>(i)] : id(rng));
		c.text = "1000:1001000:";
		for (size_t i = 0; i < c.running.size(); i++)
			c.text += (i > 0 ? "," : "") + std::to_string(c.running[i]);
	}
	return c;
}

void
BM_VisibleInSnapshot1000Ids(benchmark::State &state)
{
	const VisibilityCase &c = visibility_case();
	Datum		snap = DirectFunctionCall1(txid_snapshot_in, CStringGetDatum(c.text.c_str()));
	std::vector<Datum> probes;

	for (txid v : c.probes)
		probes.push_back(Int64GetDatum(static_cast<int64>(v)));
	for (auto _ : state)
	{
		int			visible = 0;

		for (Datum v : probes)
			visible += DatumGetBool(DirectFunctionCall2(txid_visible_in_snapshot, v, snap)) ? 1 : 0;
		benchmark::DoNotOptimize(visible);
	}
}
BENCHMARK(BM_VisibleInSnapshot1000Ids)->Unit(benchmark::kMicrosecond);

void
BM_BinarySearch1000Ids(benchmark::State &state)
{
	const VisibilityCase &c = visibility_case();

	for (auto _ : state)
	{
		int			visible = 0;

		for (txid v : c.probes)
			visible += std::binary_search(c.running.begin(), c.running.end(), v) ? 0 : 1;
		benchmark::DoNotOptimize(visible);
	}
}
BENCHMARK(BM_BinarySearch1000Ids)->Unit(benchmark::kMicrosecond);

}								/* namespace */

VQ_BENCHMARK_MAIN();
