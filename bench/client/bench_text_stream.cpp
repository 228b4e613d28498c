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
 * terms drawn at random (a fixed seed per round), each query once: ours
 * back to back through the server, then sqlite3's back to back in a
 * process of its own (forked before the connection is made), so that
 * neither side runs right after the other's work and finds the CPU's
 * caches and the scheduler as the other left them.  Each count is
 * compared, so a wrong answer ends the run.  Printed: the median of our
 * rounds' times over the median of sqlite3's, beside the targets (<= 4 at
 * 200,000 documents, <= 6 at 1,000,000), with the median time and matches
 * of a query.  Not a test.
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

#include <sys/wait.h>
#include <unistd.h>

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

/* The round's terms: a fixed shuffle per round and kind, the same on both sides. */
std::vector<std::string>
round_terms(const std::vector<std::string> &terms, int round, bool prefix)
{
	std::vector<std::string> picked = terms;
	std::mt19937 rng(153 + round + (prefix ? 1000 : 0));

	std::shuffle(picked.begin(), picked.end(), rng);
	picked.resize(kQueriesPerRound);
	return picked;
}

void
write_all(int fd, const void *data, size_t len)
{
	const char *p = static_cast<const char *>(data);

	while (len > 0)
	{
		const ssize_t n = write(fd, p, len);

		if (n <= 0)
			die("pipe write failed");
		p += n;
		len -= static_cast<size_t>(n);
	}
}

void
read_all(int fd, void *data, size_t len)
{
	char	   *p = static_cast<char *>(data);

	while (len > 0)
	{
		const ssize_t n = read(fd, p, len);

		if (n <= 0)
			die("the sqlite3 process went away");
		p += n;
		len -= static_cast<size_t>(n);
	}
}

/* What one side's round took, and its counts in the order of the round's terms. */
struct RoundResult
{
	double		seconds = 0;
	std::vector<long long> counts;
};

/*
 * The anchor's process: per round number read from `requests`, the
 * round's queries back to back on the sqlite3 file; the time and the
 * counts go back through `answers`.  A negative round number ends it.
 */
[[noreturn]] void
anchor_process(const char *path, const std::vector<std::string> &terms, bool prefix, int requests, int answers)
{
	sqlite3    *db = nullptr;

	if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
		die(std::string("sqlite3: ") + sqlite3_errmsg(db));
	for (;;)
	{
		int			round;

		read_all(requests, &round, sizeof(round));
		if (round < 0)
			break;

		std::vector<std::string> sql;

		for (const std::string &t : round_terms(terms, round, prefix))
			sql.push_back("SELECT count(*) FROM fts WHERE fts MATCH '" + t + (prefix ? "*" : "") + "'");

		std::vector<long long> counts;
		const auto	start = std::chrono::steady_clock::now();

		for (const std::string &q : sql)
			counts.push_back(anchor_count(db, q));

		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

		write_all(answers, &seconds, sizeof(seconds));
		write_all(answers, counts.data(), counts.size() * sizeof(long long));
	}
	sqlite3_close(db);
	std::_Exit(0);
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

	const bool	prefix = kind == "prefix";
	int			to_anchor[2];
	int			from_anchor[2];

	if (pipe(to_anchor) != 0 || pipe(from_anchor) != 0)
		die("pipe failed");
	std::fflush(nullptr);

	const pid_t anchor = fork();

	if (anchor < 0)
		die("fork failed");
	if (anchor == 0)
	{
		close(to_anchor[1]);
		close(from_anchor[0]);
		anchor_process(argv[2], terms, prefix, to_anchor[0], from_anchor[1]);
	}
	close(to_anchor[0]);
	close(from_anchor[1]);

	const std::string conninfo = std::string("host=127.0.0.1 port=") + argv[1] + " user=vqsuper dbname=template1";
	WQconn	   *conn = WQconnectdb(conninfo.c_str());

	if (WQstatus(conn) != WQ_CONN_GOOD)
		die(std::string("connection: ") + WQerrorMessage(conn));

	using Clock = std::chrono::steady_clock;
	std::vector<double> ours_rounds;
	std::vector<double> theirs_rounds;
	std::vector<double> ours_each;
	std::vector<double> matches;

	for (int r = 0; r < rounds; r++)
	{
		const std::vector<std::string> picked = round_terms(terms, r, prefix);
		std::vector<std::string> sql;

		for (const std::string &t : picked)
			sql.push_back("SELECT count(*) FROM docs WHERE to_tsvector('simple', body) @@ "
						  "to_tsquery('simple', '" + t + (prefix ? ":*" : "") + "')");

		RoundResult ours;
		const auto	start = Clock::now();

		for (const std::string &q : sql)
		{
			const auto	t0 = Clock::now();

			ours.counts.push_back(server_count(conn, q));
			ours_each.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
		}
		ours.seconds = std::chrono::duration<double>(Clock::now() - start).count();

		RoundResult theirs;

		theirs.counts.resize(picked.size());
		write_all(to_anchor[1], &r, sizeof(r));
		read_all(from_anchor[0], &theirs.seconds, sizeof(theirs.seconds));
		read_all(from_anchor[0], theirs.counts.data(), theirs.counts.size() * sizeof(long long));
		for (size_t i = 0; i < picked.size(); i++)
		{
			if (ours.counts[i] != theirs.counts[i])
				die(sql[i] + ": " + std::to_string(ours.counts[i]) + " rows, sqlite3 " +
					std::to_string(theirs.counts[i]));
			matches.push_back(static_cast<double>(theirs.counts[i]));
		}
		ours_rounds.push_back(ours.seconds);
		theirs_rounds.push_back(theirs.seconds);
	}

	const int	stop = -1;
	int			status = 0;

	write_all(to_anchor[1], &stop, sizeof(stop));
	if (waitpid(anchor, &status, 0) != anchor || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		die("the sqlite3 process failed");
	std::printf("%-28s ratio %6.2f  (target <= 4 at 200,000 documents, <= 6 at 1,000,000)  FTS5 in its own "
				"process, libwq and libsqlite3, %d rounds of %d different queries, medians %.1f ms and %.1f ms "
				"a round, %.3f ms and %.0f matches a query\n",
				prefix ? "C stream of prefix counts" : "C stream of one-word counts",
				median(ours_rounds) / median(theirs_rounds), rounds, kQueriesPerRound, median(ours_rounds) * 1000,
				median(theirs_rounds) * 1000, median(ours_each) * 1000, median(matches));
	WQfinish(conn);
	return 0;
}
