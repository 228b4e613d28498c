/*
 * bench_number_queries.cpp
 *	  Two statements over a 2,000,000-row table (id int8 = 1..N, x float8 =
 *	  id / 7) through a running server:
 *	  - COPY (SELECT id, x FROM t) TO STDOUT, every row received by the
 *	    client, against a C++ loop writing the same rows ("id\tx\n") with
 *	    std::to_chars into a buffer;
 *	  - COPY (SELECT id, x FROM t) TO '/dev/null', the server's own output
 *	    path without the client, against the same loop;
 *	  - SELECT id, x FROM t, every row received as a data row and kept in
 *	    the client's result, against the same loop;
 *	  - SELECT sum(id), avg(id), sum(x), avg(x) FROM t, against a C++ loop
 *	    adding the same values into an __int128 and a double.
 *	  Each statement's benchmark also times its anchor in the same run and
 *	  reports the ratio as the counter x_anchor.
 *
 *	  Set VQ_BENCH_CONNINFO (for example "host=127.0.0.1 port=5432
 *	  user=vqsuper dbname=template1"); without it only the loops run.  The
 *	  table vq_bench_numbers is made once and dropped at the end.
 */
#include "bench_anchor.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "libwq.h"

namespace
{

constexpr int kRows = 2000000;

/* The row text of the anchor; x is written as float8 output writes 15 digits. */
size_t
anchor_copy_rows()
{
	char		buf[128];
	size_t		total = 0;

	for (int64_t id = 1; id <= kRows; id++)
	{
		char	   *p = std::to_chars(buf, buf + sizeof(buf), id).ptr;

		*p++ = '\t';
		p = std::to_chars(p, buf + sizeof(buf), static_cast<double>(id) / 7, std::chars_format::general, 15).ptr;
		*p++ = '\n';
		total += static_cast<size_t>(p - buf);
		benchmark::DoNotOptimize(buf);
	}
	return total;
}

double
anchor_sums()
{
	__int128	sum = 0;
	double		fsum = 0;
	int64_t		n = 0;

	for (int64_t id = 1; id <= kRows; id++)
	{
		sum += id;
		fsum += static_cast<double>(id) / 7;
		n++;
	}
	benchmark::DoNotOptimize(sum);
	return static_cast<double>(sum / n) + fsum / static_cast<double>(n);
}

/* The connection, with the table made on first use; null (and the benchmark skipped) without a server. */
WQconn *
connection(benchmark::State &state)
{
	static WQconn *conn = nullptr;

	if (conn != nullptr)
		return conn;

	const char *conninfo = getenv("VQ_BENCH_CONNINFO");

	if (conninfo == nullptr)
	{
		state.SkipWithError("VQ_BENCH_CONNINFO is not set");
		return nullptr;
	}
	conn = WQconnectdb(conninfo);
	if (WQstatus(conn) != WQ_CONN_GOOD)
	{
		state.SkipWithError(WQerrorMessage(conn));
		WQfinish(conn);
		conn = nullptr;
		return nullptr;
	}
	WQclear(WQexec(conn, "DROP TABLE IF EXISTS vq_bench_numbers"));
	WQresult   *res = WQexec(conn, ("CREATE TABLE vq_bench_numbers AS SELECT id, id / 7.0::float8 AS x "
									"FROM generate_series(1::int8, " + std::to_string(kRows) + ") AS id").c_str());

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
		state.SkipWithError(WQresultErrorMessage(res));
	WQclear(res);
	atexit([] {
		WQclear(WQexec(conn, "DROP TABLE IF EXISTS vq_bench_numbers"));
		WQfinish(conn);
	});
	return conn;
}

void
CopyToStdout(benchmark::State &state)
{
	WQconn	   *conn = connection(state);

	if (conn == nullptr)
		return;

	size_t		bytes = 0;

	vq_bench_against_anchor(state, kRows, [&] {
		WQresult   *res = WQexec(conn, "COPY (SELECT id, x FROM vq_bench_numbers) TO STDOUT");
		const bool	copying = WQresultStatus(res) == WQ_COPY_OUT;

		if (!copying)
			state.SkipWithError(WQresultErrorMessage(res));
		WQclear(res);

		char	   *row;
		int			n;

		bytes = 0;
		while (copying && (n = WQgetCopyData(conn, &row, 0)) > 0)
		{
			bytes += static_cast<size_t>(n);
			WQfreemem(row);
		}
		if (copying)
			WQclear(WQgetResult(conn));
	}, [] { benchmark::DoNotOptimize(anchor_copy_rows()); });
	if (bytes != anchor_copy_rows())
		state.SkipWithError("the rows received differ in length from the loop's");
}
BENCHMARK(CopyToStdout)->Unit(benchmark::kMillisecond)->Iterations(3);

/*
 * One statement against an anchor: the statement must end with the status
 * given and pass the check (which names what is wrong, or returns null).
 */
template <typename Check, typename Anchor>
void
statement_against_anchor(benchmark::State &state, const char *sql, WQstatusCode status, Check wrong, Anchor anchor)
{
	WQconn	   *conn = connection(state);

	if (conn == nullptr)
		return;
	vq_bench_against_anchor(state, kRows, [&] {
		WQresult   *res = WQexec(conn, sql);
		const char *fault = nullptr;

		if (WQresultStatus(res) != status)
			state.SkipWithError(WQresultErrorMessage(res));
		else if ((fault = wrong(res)) != nullptr)
			state.SkipWithError(fault);
		WQclear(res);
	}, [&] { benchmark::DoNotOptimize(anchor()); });
}

void
CopyToFile(benchmark::State &state)
{
	statement_against_anchor(state, "COPY (SELECT id, x FROM vq_bench_numbers) TO '/dev/null'", WQ_COMMAND_DONE,
		[](WQresult *res) {
			return std::string(WQcmdTuples(res)) != std::to_string(kRows) ? "COPY wrote another number of rows" : nullptr;
		}, anchor_copy_rows);
}
BENCHMARK(CopyToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void
SelectRows(benchmark::State &state)
{
	statement_against_anchor(state, "SELECT id, x FROM vq_bench_numbers", WQ_ROWS,
		[](WQresult *res) { return WQntuples(res) != kRows ? "rows missing" : nullptr; }, anchor_copy_rows);
}
BENCHMARK(SelectRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void
SumAvg(benchmark::State &state)
{
	const std::string sum = std::to_string(static_cast<int64_t>(kRows) * (kRows + 1) / 2);

	statement_against_anchor(state, "SELECT sum(id), avg(id), sum(x), avg(x) FROM vq_bench_numbers", WQ_ROWS,
		[&](WQresult *res) { return WQgetvalue(res, 0, 0) != sum ? "sum(id) is wrong" : nullptr; }, anchor_sums);
}
BENCHMARK(SumAvg)->Unit(benchmark::kMillisecond)->Iterations(5);

/* The anchors alone. */
template <typename F>
void
run_anchor(benchmark::State &state, F anchor)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(anchor());
	state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK_CAPTURE(run_anchor, CopyRows, anchor_copy_rows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_anchor, Sums, anchor_sums)->Unit(benchmark::kMillisecond);

}							/* namespace */

BENCHMARK_MAIN();
