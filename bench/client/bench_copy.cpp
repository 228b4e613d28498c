/*
 * bench_copy.cpp
 *	  COPY FROM a 1,000,000-row CSV file (int4, int8, text, date, timestamp)
 *	  into a table without indexes, against reading and splitting the same
 *	  file in a C++ loop that converts the numbers with std::from_chars.
 *
 *	  CopyFrom needs a running server that can read the file: set
 *	  VQ_BENCH_CONNINFO (for example "host=127.0.0.1 port=5432 user=vqsuper
 *	  dbname=template1", a superuser) and VQ_BENCH_DIR to a directory the
 *	  server can read (default /tmp).  Without VQ_BENCH_CONNINFO only the
 *	  loop runs.
 */
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "libwq.h"

namespace
{

constexpr int kRows = 1000000;

/* The data file, written once per program run. */
const std::string &
data_file()
{
	static const std::string path = [] {
		const char *dir = getenv("VQ_BENCH_DIR");
		std::string p = std::string(dir ? dir : "/tmp") + "/vq_bench_copy_" + std::to_string(getpid()) + ".csv";
		FILE	   *f = fopen(p.c_str(), "w");

		for (int i = 0; i < kRows; i++)
			fprintf(f, "%d,%lld,row number %d,2024-%02d-%02d,2024-01-01 %02d:%02d:%02d\n", i,
					static_cast<long long>(i) * 1000003LL, i, i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60);
		fclose(f);
		chmod(p.c_str(), 0644);
		atexit([] { unlink(data_file().c_str()); });
		return p;
	}();
	return path;
}

void
CopyFrom(benchmark::State &state)
{
	const char *conninfo = getenv("VQ_BENCH_CONNINFO");

	if (conninfo == nullptr)
	{
		state.SkipWithError("VQ_BENCH_CONNINFO is not set");
		return;
	}
	WQconn	   *conn = WQconnectdb(conninfo);

	if (WQstatus(conn) != WQ_CONN_GOOD)
	{
		state.SkipWithError(WQerrorMessage(conn));
		WQfinish(conn);
		return;
	}
	const std::string copy = "COPY vq_bench_copy FROM '" + data_file() + "' (FORMAT csv)";

	for (auto _ : state)
	{
		state.PauseTiming();
		WQclear(WQexec(conn, "DROP TABLE IF EXISTS vq_bench_copy"));
		WQclear(WQexec(conn, "CREATE TABLE vq_bench_copy (a int4, b int8, c text, d date, e timestamp)"));
		state.ResumeTiming();
		WQresult   *res = WQexec(conn, copy.c_str());

		if (WQresultStatus(res) != WQ_COMMAND_DONE)
			state.SkipWithError(WQresultErrorMessage(res));
		WQclear(res);
	}
	WQclear(WQexec(conn, "DROP TABLE IF EXISTS vq_bench_copy"));
	WQfinish(conn);
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(CopyFrom)->Unit(benchmark::kMillisecond)->Iterations(3);

/* Read the file in 64 kB blocks, split lines and fields, convert the two integers. */
void
ReadAndSplit(benchmark::State &state)
{
	const std::string &path = data_file();
	std::string block(65536, '\0');

	for (auto _ : state)
	{
		FILE	   *f = fopen(path.c_str(), "rb");
		std::string carry;
		long long	sum = 0;
		size_t		n;

		while ((n = fread(block.data(), 1, block.size(), f)) > 0)
		{
			carry.append(block.data(), n);
			size_t		start = 0;
			size_t		nl;

			while ((nl = carry.find('\n', start)) != std::string::npos)
			{
				std::string_view line(carry.data() + start, nl - start);
				std::string_view fields[5];
				size_t		from = 0;

				for (int k = 0; k < 5; k++)
				{
					const size_t comma = k < 4 ? line.find(',', from) : line.size();

					fields[k] = line.substr(from, comma - from);
					from = comma + 1;
				}
				int			a = 0;
				long long	b = 0;

				std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), a);
				std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), b);
				sum += a + b + static_cast<long long>(fields[2].size() + fields[3].size() + fields[4].size());
				start = nl + 1;
			}
			carry.erase(0, start);
		}
		fclose(f);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(ReadAndSplit)->Unit(benchmark::kMillisecond);

}							/* namespace */

BENCHMARK_MAIN();
