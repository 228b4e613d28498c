/*
 * bench_statements.cpp
 *	  The cost of whole statements, end to end: statements sent to a server
 *	  process as a client sends them, answers read back, and the CPU time
 *	  (and, where a counting profiler is at hand, the instructions) that
 *	  the server process spent per statement.
 *
 *	  build/bench_statements [repetitions]
 *
 * Each case runs the server twice over the same number of lines: once with
 * the statement on every line, once with the anchor's lines (empty lines,
 * which the server reads and answers with its prompt alone).  Both runs
 * pay for the process start, the cluster's opening and the input reading
 * alike, so their difference divided by the count is the statement's own
 * cost.  Rows are measured the same way: a series of 100,001 rows against
 * a series of one row.  The time to the first answer is the wall time
 * from the start of the process to the first row printed, against the
 * start of the same program that only prints its version.  Medians over
 * the repetitions are printed.
 *
 * Statements reach the server by a path from the table of paths: the
 * stand-alone backend (`vortaq --single`, statements on standard input,
 * answers from the row printer on standard output), and a session over a
 * loopback connection (a server started on the data directory for the
 * path, each run a new connection through the client library sending
 * every line as one simple query, an empty line as an empty query).  The
 * session's cost is the CPU time its server process spent between the
 * connection's start-up and the last answer (from /proc: the scheduler's
 * nanosecond account where the kernel keeps one, else the clock ticks of
 * user and system time); instructions are counted for the stand-alone
 * backend only, whose process the counter can start.
 *
 * Runs on a copy of the tests' cluster (build/test-cluster, or the one
 * VQ_TEST_CLUSTER names) made under $VQ_BENCH_DIR (default /tmp).  As
 * root, the server runs as VQ_TEST_USER, as in the tests.  Instructions are
 * counted with `perf stat` when the machine has the counter, else with
 * callgrind when valgrind is installed, else not at all.
 */
#include "c.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>

#include "bench_server.h"

namespace
{

using vq_bench::die;
using vq_bench::exec_child;
using vq_bench::process_cpu_us;
using vq_bench::Setup;

namespace fs = std::filesystem;

/* How instructions are counted, if at all. */
enum class Counter
{
	none,
	perf,
	callgrind,
};

const char *
counter_name(Counter c)
{
	switch (c)
	{
		case Counter::perf:
			return "perf stat";
		case Counter::callgrind:
			return "callgrind";
		case Counter::none:
			break;
	}
	return "none";
}

/* What one run of a server process gave. */
struct RunResult
{
	bool		ok = false;
	std::string out;			/* standard output */
	std::string err;			/* standard error */
	double		cpu_us = 0;		/* user + system time of the process */
	double		first_answer_us = -1;	/* wall time to the first row printed */
	std::optional<double> instructions;
};

/* The first line with a row value ("\t 1: name = ...") ends the wait for the first answer. */
bool
holds_row(const std::string &out)
{
	return out.find(" = \"") != std::string::npos;
}

/*
 * Runs argv with input on standard input, gathering both output streams;
 * the usage is the process's own (wait4).
 */
RunResult
run_process(const Setup &setup, const std::vector<std::string> &argv, const std::string &input)
{
	RunResult	result;
	int			in_pipe[2],
				out_pipe[2],
				err_pipe[2];

	if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
		die(std::string("pipe: ") + strerror(errno));

	const auto	start = std::chrono::steady_clock::now();
	pid_t		pid = fork();

	if (pid < 0)
		die(std::string("fork: ") + strerror(errno));
	if (pid == 0)
		exec_child(setup, argv, in_pipe[0], out_pipe[1], err_pipe[1]);
	close(in_pipe[0]);
	close(out_pipe[1]);
	close(err_pipe[1]);
	fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

	size_t		written = 0;
	bool		out_open = true,
				err_open = true;
	char		buf[65536];

	if (input.empty())
	{
		close(in_pipe[1]);
		in_pipe[1] = -1;
	}
	while (out_open || err_open)
	{
		struct pollfd fds[3];
		int			n = 0;

		if (in_pipe[1] >= 0)
			fds[n++] = {in_pipe[1], POLLOUT, 0};
		if (out_open)
			fds[n++] = {out_pipe[0], POLLIN, 0};
		if (err_open)
			fds[n++] = {err_pipe[0], POLLIN, 0};
		if (poll(fds, n, -1) < 0)
		{
			if (errno == EINTR)
				continue;
			die(std::string("poll: ") + strerror(errno));
		}
		for (int i = 0; i < n; i++)
		{
			if (fds[i].revents == 0)
				continue;
			if (fds[i].fd == in_pipe[1])
			{
				ssize_t		w = write(in_pipe[1], input.data() + written, input.size() - written);

				if (w > 0)
					written += static_cast<size_t>(w);
				if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
				{
					close(in_pipe[1]);
					in_pipe[1] = -1;
				}
				continue;
			}

			const bool	is_out = fds[i].fd == out_pipe[0];
			ssize_t		r = read(fds[i].fd, buf, sizeof buf);

			if (r > 0)
			{
				std::string &to = is_out ? result.out : result.err;

				to.append(buf, static_cast<size_t>(r));
				if (is_out && result.first_answer_us < 0 && holds_row(result.out))
					result.first_answer_us = std::chrono::duration<double, std::micro>(
						std::chrono::steady_clock::now() - start).count();
			}
			else if (r == 0 || (errno != EAGAIN && errno != EINTR))
			{
				close(fds[i].fd);
				(is_out ? out_open : err_open) = false;
			}
		}
	}
	if (in_pipe[1] >= 0)
		close(in_pipe[1]);

	int			status = 0;
	struct rusage usage;

	while (wait4(pid, &status, 0, &usage) < 0)
		if (errno != EINTR)
			die(std::string("wait4: ") + strerror(errno));
	result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
	result.cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
		usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
	return result;
}

/* The instruction count that perf stat (-x,) or callgrind left in file, if any. */
std::optional<double>
read_instructions(Counter counter, const std::string &file)
{
	std::ifstream in(file);
	std::string line;

	while (std::getline(in, line))
	{
		if (counter == Counter::perf && line.find(",instructions") != std::string::npos)
		{
			char	   *end;
			double		v = strtod(line.c_str(), &end);

			if (end != line.c_str())
				return v;
		}
		if (counter == Counter::callgrind)
		{
			size_t		at = line.find("Collected : ");

			if (at != std::string::npos)
				return strtod(line.c_str() + at + 12, nullptr);
		}
	}
	return std::nullopt;
}

/* argv run under the counter (its report in a file of the scratch directory). */
RunResult
run_counted(const Setup &setup, std::vector<std::string> argv, const std::string &input, Counter counter)
{
	if (counter == Counter::none)
		return run_process(setup, argv, input);

	const std::string report = setup.scratch + "/count.txt";
	std::vector<std::string> wrapped;

	if (counter == Counter::perf)
		wrapped = {"perf", "stat", "-x,", "-e", "instructions:u", "-o", report, "--"};
	else
		wrapped = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + report};
	wrapped.insert(wrapped.end(), argv.begin(), argv.end());
	(void) unlink(report.c_str());

	RunResult	r = run_process(setup, wrapped, input);

	r.instructions = read_instructions(counter, report);
	return r;
}

/* ---- the paths statements take to a server ---- */

/* The stand-alone backend over the data directory's template1, statements on standard input. */
RunResult
run_single_user(const Setup &setup, const std::string &lines, Counter counter)
{
	return run_counted(setup, {setup.vortaq, "--single", "-D", setup.datadir, "template1"}, lines, counter);
}

/* The server of the loopback path, while its path is measured. */
vq_bench::LoopbackServer loopback;

void
start_loopback_server(const Setup &setup)
{
	vq_bench::start_loopback_server(setup, &loopback);
}

void
stop_loopback_server(const Setup &)
{
	vq_bench::stop_loopback_server(&loopback);
}

/*
 * A session over the loopback connection: each line one simple query, the
 * rows' values written to out as the row printer would name them (so that
 * the same checks count them), errors to err.
 */
RunResult
run_loopback(const Setup &, const std::string &lines, Counter)
{
	RunResult	result;
	const auto	start = std::chrono::steady_clock::now();
	WQconn	   *conn = WQconnectdb(loopback.conninfo.c_str());

	if (WQstatus(conn) != WQ_CONN_GOOD)
	{
		result.err = WQerrorMessage(conn);
		WQfinish(conn);
		return result;
	}

	const pid_t backend = WQbackendPID(conn);
	const double cpu_before = process_cpu_us(backend);
	size_t		from = 0;

	while (from < lines.size())
	{
		size_t		end = lines.find('\n', from);

		if (end == std::string::npos)
			end = lines.size();

		const std::string statement = lines.substr(from, end - from);
		WQresult   *res = WQexec(conn, statement.c_str());

		switch (WQresultStatus(res))
		{
			case WQ_ROWS:
				for (int row = 0; row < WQntuples(res); row++)
					for (int col = 0; col < WQnfields(res); col++)
						if (!WQgetisnull(res, row, col))
						{
							result.out += "\t " + std::to_string(col + 1) + ": " + WQfname(res, col) + " = \"" +
								WQgetvalue(res, row, col) + "\"\n";
							if (result.first_answer_us < 0)
								result.first_answer_us = std::chrono::duration<double, std::micro>(
									std::chrono::steady_clock::now() - start).count();
						}
				break;
			case WQ_EMPTY_QUERY:
			case WQ_COMMAND_DONE:
				break;
			default:
				result.err += WQresultErrorMessage(res);
				break;
		}
		WQclear(res);
		from = end + 1;
	}
	result.cpu_us = process_cpu_us(backend) - cpu_before;
	result.ok = WQstatus(conn) == WQ_CONN_GOOD;
	WQfinish(conn);
	return result;
}

void
no_server(const Setup &)
{
}

struct StatementPath
{
	const char *name;
	RunResult	(*run) (const Setup &setup, const std::string &lines, Counter counter);
	void		(*begin) (const Setup &setup);	/* before the path's cases */
	void		(*end) (const Setup &setup);	/* after them */
	bool		counted;		/* whether the instruction counter can count its server's process */
	/*
	 * What the first answer's wait starts with: the server process's start
	 * (compared with a start that prints the version) or the connection's.
	 */
	bool		starts_process;
};

const StatementPath kPaths[] = {
	{"stand-alone backend (vortaq --single)", run_single_user, no_server, no_server, true, true},
	{"session over a loopback connection (libwq)", run_loopback, start_loopback_server, stop_loopback_server, false,
	 false},
};

/* ---- the cases ---- */

/*
 * A case: count lines of line against count lines of anchor; rows is the
 * number of row values each line of line prints (checked), units what the
 * difference is divided by.
 */
struct Case
{
	const char *name;
	std::string line;
	std::string anchor;
	int			count;
	int			rows_per_line;
	int			anchor_rows_per_line;
	double		units;
};

constexpr int kStatements = 2000;
constexpr int kSeriesRuns = 20;
constexpr int kSeriesRows = 100000;

std::vector<Case>
cases()
{
	const std::string empty = "\n";

	return {
		{"SELECT 1", "SELECT 1;\n", empty, kStatements, 1, 0, kStatements},
		{"SELECT 2+3*4, 'a'||'b', 1.5::numeric*3", "SELECT 2+3*4, 'a'||'b', 1.5::numeric*3;\n", empty, kStatements,
		 3, 0, kStatements},
		{"a catalog row by OID", "SELECT relname FROM vq_class WHERE oid = 1259;\n", empty, kStatements, 1, 0,
		 kStatements},
		{"a printed VALUES row", "VALUES (1);\n", empty, kStatements, 1, 0, kStatements},
		{"a printed series row", "SELECT generate_series(1, " + std::to_string(kSeriesRows + 1) + ");\n",
		 "SELECT generate_series(1, 1);\n", kSeriesRuns, kSeriesRows + 1, 1,
		 static_cast<double>(kSeriesRuns) * kSeriesRows},
	};
}

/* Lines "\t N: name = "value"\t(...)" of the row printer: one per column of each row. */
int
count_row_values(const std::string &out)
{
	int			n = 0;

	for (size_t at = out.find(" = \""); at != std::string::npos; at = out.find(" = \"", at + 1))
		n++;
	return n;
}

std::string
repeat(const std::string &line, int count)
{
	std::string s;

	s.reserve(line.size() * static_cast<size_t>(count));
	for (int i = 0; i < count; i++)
		s += line;
	return s;
}

/* A run whose answers are not the expected ones measures something else: stop. */
void
check_run(const RunResult &r, const char *what, int expected_values)
{
	if (!r.ok || !r.err.empty() || count_row_values(r.out) != expected_values)
		die(std::string(what) + ": the server did not answer as expected (" +
			std::to_string(count_row_values(r.out)) + " values, " + std::to_string(expected_values) +
			" expected): " + r.err.substr(0, 300));
}

double
median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
	double		cpu_us;
	std::optional<double> instructions;
};

/* The case's cost per unit on the path: the median over the repetitions of (run - anchor) / units. */
Figures
measure_case(const Setup &setup, const StatementPath &path, const Case &c, int repetitions, Counter counter)
{
	const std::string lines = repeat(c.line, c.count);
	const std::string anchor = repeat(c.anchor, c.count);
	std::vector<double> cpu;

	for (int i = 0; i < repetitions; i++)
	{
		RunResult	run = path.run(setup, lines, Counter::none);
		RunResult	base = path.run(setup, anchor, Counter::none);

		check_run(run, c.name, c.count * c.rows_per_line);
		check_run(base, c.name, c.count * c.anchor_rows_per_line);
		cpu.push_back((run.cpu_us - base.cpu_us) / c.units);
	}

	Figures		f{median(cpu), std::nullopt};

	if (counter != Counter::none && path.counted)
	{
		/* Instruction counts are stable: one counted pair, with fewer lines under callgrind. */
		Case		counted = c;

		if (counter == Counter::callgrind)
		{
			counted.count = std::max(1, c.count / 10);
			counted.units = c.units * counted.count / c.count;
		}

		RunResult	run = path.run(setup, repeat(counted.line, counted.count), counter);
		RunResult	base = path.run(setup, repeat(counted.anchor, counted.count), counter);

		check_run(run, c.name, counted.count * c.rows_per_line);
		check_run(base, c.name, counted.count * c.anchor_rows_per_line);
		if (run.instructions && base.instructions)
			f.instructions = (*run.instructions - *base.instructions) / counted.units;
	}
	return f;
}

/* Whether the counter works here: a trivial program counted. */
Counter
find_counter(const Setup &setup)
{
	Setup		plain = setup;

	plain.switch_user = false;
	for (Counter c : {Counter::perf, Counter::callgrind})
	{
		RunResult	r = run_counted(plain, {"true"}, "", c);

		if (r.ok && r.instructions && *r.instructions > 0)
			return c;
	}
	return Counter::none;
}

/*
 * Start to first answer on the path, against a start of the same program
 * that only prints its version; for a path over a connection, from the
 * connection's start.
 */
void
report_first_answer(const Setup &setup, const StatementPath &path, int repetitions)
{
	std::vector<double> wall,
				cpu,
				anchor_wall,
				anchor_cpu;

	for (int i = 0; i < repetitions; i++)
	{
		RunResult	one = path.run(setup, "SELECT 1;\n", Counter::none);

		check_run(one, "start to first answer", 1);
		wall.push_back(one.first_answer_us);
		cpu.push_back(one.cpu_us);
		if (!path.starts_process)
			continue;

		const auto	start = std::chrono::steady_clock::now();
		RunResult	version = run_process(setup, {setup.vortaq, "--version"}, "");

		anchor_wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
																		 start).count());
		anchor_cpu.push_back(version.cpu_us);
		if (!version.ok)
			die("vortaq --version failed");
	}
	if (!path.starts_process)
	{
		printf("%-44s %10.0f us wall, %.0f us CPU of the session's process\n",
			   "connection to first answer (SELECT 1)", median(wall), median(cpu));
		return;
	}
	printf("%-44s %10.0f us wall, %.0f us CPU (anchor: vortaq --version %.0f us wall, %.0f us CPU)\n",
		   "start to first answer (SELECT 1)", median(wall), median(cpu), median(anchor_wall), median(anchor_cpu));
}

}								/* namespace */

int
main(int argc, char **argv)
{
	const int	repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

	signal(SIGPIPE, SIG_IGN);

	Setup		setup = vq_bench::make_setup("vq_bench_statements");
	const Counter counter = find_counter(setup);

	printf("per statement (per row for the series), medians of %d runs, the anchor's run subtracted;"
		   " instructions: %s\n", repetitions, counter_name(counter));
	for (const StatementPath &path : kPaths)
	{
		printf("\n%s\n", path.name);
		fflush(stdout);
		path.begin(setup);
		for (const Case &c : cases())
		{
			Figures		f = measure_case(setup, path, c, repetitions, counter);

			if (f.instructions)
				printf("%-44s %10.2f us CPU %12.0f instructions\n", c.name, f.cpu_us, *f.instructions);
			else
				printf("%-44s %10.2f us CPU\n", c.name, f.cpu_us);
			fflush(stdout);
		}
		report_first_answer(setup, path, repetitions);
		path.end(setup);
	}

	std::error_code err;

	fs::remove_all(setup.scratch, err);
	return 0;
}
