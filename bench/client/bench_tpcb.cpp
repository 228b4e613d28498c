/*
 * bench_tpcb.cpp
 *	  Throughput and server CPU time of a bank-transfer load under
 *	  contention, end to end over client connections.
 *
 *	  build/bench_tpcb [transactions [rounds [clients...]]]
 *
 * The data is the smallest bank: one branch, 10 tellers, 100,000
 * accounts and an empty history.  Each transaction, one statement per
 * round trip:
 *
 *	BEGIN;
 *	UPDATE accounts SET abalance = abalance + d WHERE aid = a;
 *	SELECT abalance FROM accounts WHERE aid = a;
 *	UPDATE tellers SET tbalance = tbalance + d WHERE tid = t;
 *	UPDATE branches SET bbalance = bbalance + d WHERE bid = 1;
 *	INSERT INTO history (tid, bid, aid, delta, mtime) VALUES (t, 1, a, d, CURRENT_TIMESTAMP);
 *	END;
 *
 * with a, t and d drawn at random (a fixed seed per client).  Every
 * transaction updates the one branch row, so with several clients they
 * all queue for it.  Each run does the same number of transactions in all
 * (default 3,000), shared among its clients, and prints transactions per
 * second (wall time from the first BEGIN to the last END) and the CPU
 * time the whole server (supervisor, sessions and helper processes, from
 * /proc) spent per transaction, with the file write calls its processes
 * made per transaction (the WAL flushes, mostly: one per commit unless
 * commits share them).  A round is one run for each number of
 * clients in turn (default: 1, then 32); after the rounds (default 3) the
 * medians are printed, each against those of the first number of
 * clients, the anchor.  The balances are checked after each run: branch,
 * tellers, accounts and history must agree.
 *
 * Runs on a copy of the tests' cluster (build/test-cluster, or the one
 * VQ_TEST_CLUSTER names) made under $VQ_BENCH_DIR (default /tmp); as
 * root, the server runs as VQ_TEST_USER, as in the tests.
 */
#include "bench_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using vq_bench::die;

constexpr int kTellers = 10;
constexpr int kAccounts = 100000;

/* A statement that must succeed; its result, which the caller clears. */
WQresult   *
must(WQconn *conn, const std::string &sql)
{
	WQresult   *res = WQexec(conn, sql.c_str());
	const WQstatusCode status = WQresultStatus(res);

	if (status != WQ_COMMAND_DONE && status != WQ_ROWS)
		die(sql + ": " + WQresultErrorMessage(res));
	return res;
}

void
run(WQconn *conn, const std::string &sql)
{
	WQclear(must(conn, sql));
}

/* The one value of a one-row query. */
long long
value_of(WQconn *conn, const std::string &sql)
{
	WQresult   *res = must(conn, sql);

	if (WQntuples(res) != 1 || WQnfields(res) != 1)
		die(sql + ": not one value");

	const long long v = std::stoll(WQgetvalue(res, 0, 0));

	WQclear(res);
	return v;
}

WQconn *
connect(const vq_bench::LoopbackServer &server)
{
	WQconn	   *conn = WQconnectdb(server.conninfo.c_str());

	if (WQstatus(conn) != WQ_CONN_GOOD)
		die(std::string("connection: ") + WQerrorMessage(conn));
	return conn;
}

void
create_bank(WQconn *conn)
{
	run(conn, "CREATE TABLE branches (bid int PRIMARY KEY, bbalance int, filler char(88))");
	run(conn, "CREATE TABLE tellers (tid int PRIMARY KEY, bid int, tbalance int, filler char(84))");
	run(conn, "CREATE TABLE accounts (aid int PRIMARY KEY, bid int, abalance int, filler char(84))");
	run(conn, "CREATE TABLE history (tid int, bid int, aid int, delta int, mtime timestamp, filler char(22))");
	run(conn, "INSERT INTO branches VALUES (1, 0, '')");
	run(conn, "INSERT INTO tellers SELECT g, 1, 0, '' FROM generate_series(1, " + std::to_string(kTellers) + ") g");
	run(conn, "INSERT INTO accounts SELECT g, 1, 0, '' FROM generate_series(1, " + std::to_string(kAccounts) +
		") g");
	run(conn, "VACUUM ANALYZE");
}

/* Every change was made once: the sums of all tables agree. */
void
check_balances(WQconn *conn, long long transactions)
{
	const long long branch = value_of(conn, "SELECT sum(bbalance) FROM branches");
	const long long tellers = value_of(conn, "SELECT sum(tbalance) FROM tellers");
	const long long accounts = value_of(conn, "SELECT sum(abalance) FROM accounts");
	const long long history = value_of(conn, "SELECT coalesce(sum(delta), 0) FROM history");
	const long long rows = value_of(conn, "SELECT count(*) FROM history");

	if (branch != tellers || branch != accounts || branch != history || rows != transactions)
		die("the balances disagree: branch " + std::to_string(branch) + ", tellers " + std::to_string(tellers) +
			", accounts " + std::to_string(accounts) + ", history " + std::to_string(history) + " in " +
			std::to_string(rows) + " rows for " + std::to_string(transactions) + " transactions");
}

/* One client's share of a run. */
void
client_loop(WQconn *conn, int transactions, unsigned seed)
{
	std::mt19937 random(seed);
	std::uniform_int_distribution<int> account(1, kAccounts);
	std::uniform_int_distribution<int> teller(1, kTellers);
	std::uniform_int_distribution<int> delta(-5000, 5000);

	for (int i = 0; i < transactions; i++)
	{
		const std::string a = std::to_string(account(random));
		const std::string t = std::to_string(teller(random));
		const std::string d = std::to_string(delta(random));

		run(conn, "BEGIN");
		run(conn, "UPDATE accounts SET abalance = abalance + " + d + " WHERE aid = " + a);
		run(conn, "SELECT abalance FROM accounts WHERE aid = " + a);
		run(conn, "UPDATE tellers SET tbalance = tbalance + " + d + " WHERE tid = " + t);
		run(conn, "UPDATE branches SET bbalance = bbalance + " + d + " WHERE bid = 1");
		run(conn, "INSERT INTO history (tid, bid, aid, delta, mtime) VALUES (" + t + ", 1, " + a + ", " + d +
			", CURRENT_TIMESTAMP)");
		run(conn, "END");
	}
}

struct Figures
{
	int			clients;
	double		tps;
	double		cpu_ms_per_transaction;
	double		writes_per_transaction;	/* file write calls of the server: the WAL flushes, mostly */
};

/* One run: clients connections sharing transactions, measured from the first BEGIN to the last END. */
Figures
measure(const vq_bench::LoopbackServer &server, int clients, int transactions)
{
	std::vector<WQconn *> conns;

	for (int c = 0; c < clients; c++)
		conns.push_back(connect(server));

	const double cpu_before = vq_bench::server_cpu_us(server.pid);
	const double writes_before = vq_bench::server_write_calls(server.pid);
	const auto	start = std::chrono::steady_clock::now();
	std::vector<std::thread> threads;

	for (int c = 0; c < clients; c++)
	{
		const int	share = transactions / clients + (c < transactions % clients ? 1 : 0);

		threads.emplace_back(client_loop, conns[static_cast<size_t>(c)], share,
							 static_cast<unsigned>(1000 * clients + c));
	}
	for (std::thread &t : threads)
		t.join();

	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	/* Taken before the sessions end, while each is still a live process. */
	const double cpu_us = vq_bench::server_cpu_us(server.pid) - cpu_before;
	const double writes = vq_bench::server_write_calls(server.pid) - writes_before;

	for (WQconn *conn : conns)
		WQfinish(conn);
	return {clients, transactions / seconds, cpu_us / 1000.0 / transactions, writes / transactions};
}

/* The median of the figure that field picks, over the runs with clients clients. */
double
median_of(const std::vector<Figures> &runs, int clients, double Figures::*field)
{
	std::vector<double> v;

	for (const Figures &f : runs)
		if (f.clients == clients)
			v.push_back(f.*field);
	std::sort(v.begin(), v.end());
	return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}								/* namespace */

int
main(int argc, char **argv)
{
	const int	transactions = argc > 1 ? std::max(1, atoi(argv[1])) : 3000;
	const int	rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
	std::vector<int> client_counts;

	for (int i = 3; i < argc; i++)
		client_counts.push_back(std::max(1, atoi(argv[i])));
	if (client_counts.empty())
		client_counts = {1, 32};
	signal(SIGPIPE, SIG_IGN);

	vq_bench::Setup setup = vq_bench::make_setup("vq_bench_tpcb");
	vq_bench::LoopbackServer server;

	/* Room for every client and the connection that checks. */
	const int	max_clients = *std::max_element(client_counts.begin(), client_counts.end());

	vq_bench::start_loopback_server(setup, &server, {"max_connections=" + std::to_string(max_clients + 10)});

	WQconn	   *admin = connect(server);

	create_bank(admin);

	std::vector<Figures> runs;
	long long	done = 0;

	printf("%d transactions per run, one branch, %d tellers, %d accounts; %d round%s\n", transactions, kTellers,
		   kAccounts, rounds, rounds == 1 ? "" : "s");
	for (int round = 0; round < rounds; round++)
		for (int clients : client_counts)
		{
			Figures		f = measure(server, clients, transactions);

			done += transactions;
			check_balances(admin, done);
			runs.push_back(f);
			printf("%3d client%s: %9.1f transactions/s %8.3f ms server CPU per transaction, %.2f write calls\n",
				   f.clients, f.clients == 1 ? " " : "s", f.tps, f.cpu_ms_per_transaction, f.writes_per_transaction);
			fflush(stdout);
		}

	const int	anchor = client_counts[0];
	const double anchor_tps = median_of(runs, anchor, &Figures::tps);
	const double anchor_cpu = median_of(runs, anchor, &Figures::cpu_ms_per_transaction);

	printf("medians:\n");
	for (int clients : client_counts)
	{
		const double tps = median_of(runs, clients, &Figures::tps);
		const double cpu = median_of(runs, clients, &Figures::cpu_ms_per_transaction);
		const double writes = median_of(runs, clients, &Figures::writes_per_transaction);

		printf("%3d client%s: %9.1f transactions/s %8.3f ms server CPU per transaction, %.2f write calls", clients,
			   clients == 1 ? " " : "s", tps, cpu, writes);
		if (clients != anchor)
			printf("; against %d: throughput %.2fx, CPU per transaction %.2fx", anchor, tps / anchor_tps,
				   cpu / anchor_cpu);
		printf("\n");
	}

	WQfinish(admin);
	vq_bench::stop_loopback_server(&server);

	std::error_code err;

	std::filesystem::remove_all(setup.scratch, err);
	return 0;
}
