/*
 * bench_text_stream.cpp
 *	  A stream of different full-text counts, each query once, through
 *	  libwq against sqlite3's FTS5 through libsqlite3 in-process.
 *
 *	  build/bench_text_stream PORT ANCHOR_DB KIND TERMS_FILE [ROUNDS]
 *
 * The server on 127.0.0.1:PORT (user vqsuper, database template1) holds
 * the table docs(id, body) with a GIN index on to_tsvector('simple',
 * body); ANCHOR_DB is a sqlite3 file whose FTS5 table fts holds the same
 * rows (bench/bitmap_visit_bench.py makes both and runs this program).
 * KIND is `word` (one-word counts) or `prefix` (`term:*` counts, FTS5's
 * `term*`); TERMS_FILE has one term a line.  Per round 200 different
 * terms drawn at random (a fixed seed per round), each query once, ours
 * and sqlite3's timed one by one with a microsecond clock; each count is
 * compared, so a wrong answer ends the run.  Printed: the median over the
 * rounds of each round's total time over sqlite3's, beside the target
 * (<= 8), with the median time and matches of a query.  Not a test.
 */
#include "libwq.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kQueriesPerRound = 200;

[[noreturn]] void
die(const std::string &why)
{
	std::fprintf(stderr, "bench_text_stream: %s\n", why.c_str());
	std::exit(1);
}

double
median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[v.size() / 2];
}

long long
server_count(WQconn *conn, const std::string &sql)
{
	WQresult   *res = WQexec(conn, sql.c_str());

	if (WQresultStatus(res) != WQ_ROWS || WQntuples(res) != 1)
		die(sql + ": " + WQresultErrorMessage(res));

	const long long n = std::atoll(WQgetvalue(res, 0, 0));

	WQclear(res);
	return n;
}

long long
anchor_count(sqlite3 *db, const std::string &sql)
{
	sqlite3_stmt *stmt = nullptr;

	if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK ||
		sqlite3_step(stmt) != SQLITE_ROW)
		die(sql + ": " + sqlite3_errmsg(db));

	const long long n = sqlite3_column_int64(stmt, 0);

	sqlite3_finalize(stmt);
	return n;
}

}								/* namespace */

int
main(int argc, char **argv)
{
	if (argc < 5)
		die("usage: bench_text_stream PORT ANCHOR_DB word|prefix TERMS_FILE [ROUNDS]");

	const std::string kind = argv[3];
	const int	rounds = argc > 5 ? std::atoi(argv[5]) : 5;

	if (kind != "word" && kind != "prefix")
		die("KIND is word or prefix");

	std::vector<std::string> terms;
	std::ifstream in(argv[4]);

	for (std::string line; std::getline(in, line);)
		if (!line.empty())
			terms.push_back(line);
	if (static_cast<int>(terms.size()) < kQueriesPerRound)
		die("fewer terms than queries in a round");

	const std::string conninfo = std::string("host=127.0.0.1 port=") + argv[1] + " user=vqsuper dbname=template1";
	WQconn	   *conn = WQconnectdb(conninfo.c_str());

	if (WQstatus(conn) != WQ_CONN_GOOD)
		die(std::string("connection: ") + WQerrorMessage(conn));

	sqlite3    *db = nullptr;

	if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
		die(std::string("sqlite3: ") + sqlite3_errmsg(db));

	using Clock = std::chrono::steady_clock;
	const bool	prefix = kind == "prefix";
	std::vector<double> ratios;
	std::vector<double> ours_each;
	std::vector<double> matches;

	for (int r = 0; r < rounds; r++)
	{
		std::vector<std::string> picked = terms;
		std::mt19937 rng(153 + r + (prefix ? 1000 : 0));

		std::shuffle(picked.begin(), picked.end(), rng);
		picked.resize(kQueriesPerRound);

		double		ours_total = 0;
		double		theirs_total = 0;

		for (const std::string &t : picked)
		{
			const std::string ours = "SELECT count(*) FROM docs WHERE to_tsvector('simple', body) @@ "
				"to_tsquery('simple', '" + t + (prefix ? ":*" : "") + "')";
			const std::string theirs = "SELECT count(*) FROM fts WHERE fts MATCH '" + t + (prefix ? "*" : "") + "'";
			const auto	t0 = Clock::now();
			const long long got = server_count(conn, ours);
			const auto	t1 = Clock::now();
			const long long want = anchor_count(db, theirs);
			const auto	t2 = Clock::now();

			if (got != want)
				die(ours + ": " + std::to_string(got) + " rows, sqlite3 " + std::to_string(want));

			const double a = std::chrono::duration<double>(t1 - t0).count();

			ours_total += a;
			theirs_total += std::chrono::duration<double>(t2 - t1).count();
			ours_each.push_back(a);
			matches.push_back(static_cast<double>(want));
		}
		ratios.push_back(ours_total / theirs_total);
	}
	std::printf("%-28s ratio %6.2f  (target <= 8)  FTS5, libwq and libsqlite3, %d rounds of %d different "
				"queries, median %.3f ms and %.0f matches a query\n",
				prefix ? "C stream of prefix counts" : "C stream of one-word counts", median(ratios), rounds,
				kQueriesPerRound, median(ours_each) * 1000, median(matches));
	sqlite3_close(db);
	WQfinish(conn);
	return 0;
}
