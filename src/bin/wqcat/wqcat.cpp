/*
 * wqcat.cpp
 *	  wqcat: connects from a connection string, runs SQL and prints what
 *	  the server answered, raw: the status of every result, its columns,
 *	  rows and command tag, error texts as the library formats them, COPY
 *	  data and notifications.  The end-to-end tests talk to the server
 *	  through it.
 *
 * Usage: wqcat [-x] [-V] [-s] [-k] [-P name]... [-e terse|default|verbose] CONNINFO [SQL]...
 * Each SQL argument is sent as one query text (it may hold several
 * statements; every result is printed); without one, every line of the
 * standard input is a query text.  COPY FROM STDIN reads its data from the
 * standard input up to a line "\." (or its end).
 *   -x  print the transaction status after every query text
 *   -V  print the server version and the session's process id after connecting
 *   -s  print "SENT" once a query text has been sent, before its results
 *   -k  cancel every query from a second thread, again and again until its
 *       results are in (a cancel that lands before the query runs is lost)
 *   -P  print a server parameter after connecting (repeatable)
 *   -e  error verbosity
 * "wqcat --ping CONNINFO" prints "PING n" with the answer of WQping and
 * exits with n.
 * A query text that begins with "\lo_" is a large-object call of the
 * client library instead (fast-path calls), printing "LO <answer>" or the
 * error: \lo_create OID, \lo_open OID MODE, \lo_lseek FD OFFSET WHENCE,
 * \lo_write FD FILE (the file's bytes, in calls of at most 100000 bytes),
 * \lo_read FD LENGTH FILE (appended to FILE; the answer is the total read,
 * in calls of at most 65536 bytes), \lo_close FD, \lo_unlink OID.
 * Exit status: 0 when every result succeeded, 1 when one failed, 2 when the
 * connection could not be made or was lost.
 */
#include "c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <thread>

#include "libwq.h"
#include "port/vq_terminate.h"

namespace
{
void
print_notice(void *, const char *message)
{
	fputs(message, stdout);
}

/* Sends the standard input's copy data up to "\." or the end. */
bool
send_copy_data(WQconn *conn)
{
	char	   *line = nullptr;
	size_t		cap = 0;
	ssize_t		n;
	bool		ok = true;

	while ((n = getline(&line, &cap, stdin)) > 0)
	{
		if (strcmp(line, "\\.\n") == 0 || strcmp(line, "\\.") == 0)
			break;
		if (WQputCopyData(conn, line, static_cast<int>(n)) <= 0)
		{
			ok = false;
			break;
		}
	}
	free(line);
	return WQputCopyEnd(conn, ok ? nullptr : "wqcat could not send the data") > 0 && ok;
}

void
receive_copy_data(WQconn *conn)
{
	char	   *row;
	int			n;

	while ((n = WQgetCopyData(conn, &row, 0)) >= 0)
	{
		fwrite(row, 1, static_cast<size_t>(n), stdout);
		WQfreemem(row);
	}
	if (n == -2)
		fputs(WQerrorMessage(conn), stdout);
}

/* Prints one result; false when it is a failure. */
bool
print_result(WQconn *conn, WQresult *res)
{
	WQstatusCode status = WQresultStatus(res);

	printf("STATUS %d %s\n", status, WQresStatus(status));
	switch (status)
	{
		case WQ_ROWS:
			{
				int			ncols = WQnfields(res);

				fputs("COLUMNS", stdout);
				for (int c = 0; c < ncols; c++)
					printf("\t%s", WQfname(res, c));
				putchar('\n');
				for (int r = 0; r < WQntuples(res); r++)
				{
					fputs("ROW", stdout);
					for (int c = 0; c < ncols; c++)
						printf("\t%s", WQgetisnull(res, r, c) ? "\\N" : WQgetvalue(res, r, c));
					putchar('\n');
				}
				printf("COMMAND %s\n", WQcmdStatus(res));
				return true;
			}
		case WQ_COMMAND_DONE:
			printf("COMMAND %s\n", WQcmdStatus(res));
			return true;
		case WQ_EMPTY_QUERY:
			return true;
		case WQ_COPY_OUT:
			receive_copy_data(conn);
			return true;
		case WQ_COPY_IN:
			return send_copy_data(conn);
		default:
			fputs(WQresultErrorMessage(res), stdout);
			return false;
	}
}

void
print_notifications(WQconn *conn)
{
	WQnotify   *n;

	while ((n = WQnotifies(conn)) != nullptr)
	{
		printf("NOTIFY %s %d %s\n", n->relname, n->be_pid, n->extra);
		WQfreemem(n);
	}
}

struct QueryOptions
{
	bool		show_xact = false;
	bool		show_sent = false;
	bool		cancel = false;
};

/* Sends cancel requests every 100 ms until done is set. */
void
keep_cancelling(WQcancel *cancel, const std::atomic<bool> *done)
{
	char		errbuf[256];

	while (!done->load())
	{
		if (!WQsendCancel(cancel, errbuf, sizeof(errbuf)))
			fputs(errbuf, stderr);
		poll(nullptr, 0, 100);
	}
}

bool
run_query(WQconn *conn, const char *sql, const QueryOptions &opts)
{
	bool		ok = true;

	if (!WQsendQuery(conn, sql))
	{
		fputs(WQerrorMessage(conn), stdout);
		return false;
	}
	if (opts.show_sent)
	{
		puts("SENT");
		fflush(stdout);
	}
	std::atomic<bool> done{false};
	WQcancel   *cancel = opts.cancel ? WQgetCancel(conn) : nullptr;
	std::thread canceller;

	if (cancel)
		canceller = std::thread(keep_cancelling, cancel, &done);
	WQresult   *res;

	while ((res = WQgetResult(conn)) != nullptr)
	{
		if (!print_result(conn, res))
			ok = false;
		WQclear(res);
	}
	if (cancel)
	{
		done = true;
		canceller.join();
		WQfreeCancel(cancel);
	}
	print_notifications(conn);
	if (opts.show_xact)
		printf("XACT %d\n", WQtransactionStatus(conn));
	fflush(stdout);
	return ok;
}

/* The answer of one client-library large-object call, -1 when it failed. */
long long
lo_command(WQconn *conn, const char *cmd)
{
	char		name[32];
	char		path[4096];
	long long	a = 0;
	long long	b = 0;

	if (sscanf(cmd, "\\%31s %lld %lld", name, &a, &b) < 2)
		return -1;
	if (strcmp(name, "lo_create") == 0)
		return lo_create(conn, static_cast<Oid>(a));
	if (strcmp(name, "lo_open") == 0)
		return lo_open(conn, static_cast<Oid>(a), static_cast<int>(b));
	if (strcmp(name, "lo_close") == 0)
		return lo_close(conn, static_cast<int>(a));
	if (strcmp(name, "lo_unlink") == 0)
		return lo_unlink(conn, static_cast<Oid>(a));
	if (strcmp(name, "lo_lseek") == 0)
	{
		int			whence;

		if (sscanf(cmd, "%*s %lld %lld %d", &a, &b, &whence) != 3)
			return -1;
		return lo_lseek(conn, static_cast<int>(a), static_cast<int>(b), whence);
	}
	if (strcmp(name, "lo_write") == 0 && sscanf(cmd, "%*s %lld %4095s", &a, path) == 2)
	{
		FILE	   *f = fopen(path, "rb");
		static char buf[100000];
		long long	total = 0;
		size_t		n;

		if (f == nullptr)
			return -1;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		{
			if (lo_write(conn, static_cast<int>(a), buf, n) != static_cast<int>(n))
			{
				total = -1;
				break;
			}
			total += static_cast<long long>(n);
		}
		fclose(f);
		return total;
	}
	if (strcmp(name, "lo_read") == 0 && sscanf(cmd, "%*s %lld %lld %4095s", &a, &b, path) == 3)
	{
		FILE	   *f = fopen(path, "ab");
		static char buf[65536];
		long long	total = 0;

		if (f == nullptr)
			return -1;
		while (total < b)
		{
			const size_t want = static_cast<size_t>(std::min<long long>(b - total, sizeof(buf)));
			const int	n = lo_read(conn, static_cast<int>(a), buf, want);

			if (n < 0)
			{
				total = -1;
				break;
			}
			if (n == 0)
				break;
			fwrite(buf, 1, static_cast<size_t>(n), f);
			total += n;
		}
		fclose(f);
		return total;
	}
	return -1;
}

bool
run_lo_command(WQconn *conn, const char *cmd, const QueryOptions &opts)
{
	const long long answer = lo_command(conn, cmd);

	if (answer < 0)
		fputs(WQerrorMessage(conn), stdout);
	printf("LO %lld\n", answer);
	if (opts.show_xact)
		printf("XACT %d\n", WQtransactionStatus(conn));
	fflush(stdout);
	return answer >= 0;
}

/* A query text, or a large-object call. */
bool
run_text(WQconn *conn, const char *text, const QueryOptions &opts)
{
	return strncmp(text, "\\lo_", 4) == 0 ? run_lo_command(conn, text, opts) : run_query(conn, text, opts);
}

int
usage()
{
	fprintf(stderr, "usage: wqcat [-x] [-V] [-s] [-k] [-P name]... [-e terse|default|verbose] CONNINFO [SQL]...\n");
	return 2;
}
}

int
main(int argc, char **argv)
{
	vq_install_terminate_handler(nullptr);
	if (argc == 3 && strcmp(argv[1], "--ping") == 0)
	{
		WQpingResult answer = WQping(argv[2]);

		printf("PING %d\n", answer);
		return answer;
	}
	QueryOptions opts;
	bool		show_version = false;
	WQverbosity verbosity = WQ_DEFAULT;
	const char *params[32];
	int			nparams = 0;
	int			i = 1;

	for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++)
	{
		if (strcmp(argv[i], "-x") == 0)
			opts.show_xact = true;
		else if (strcmp(argv[i], "-s") == 0)
			opts.show_sent = true;
		else if (strcmp(argv[i], "-k") == 0)
			opts.cancel = true;
		else if (strcmp(argv[i], "-V") == 0)
			show_version = true;
		else if (strcmp(argv[i], "-P") == 0 && i + 1 < argc && nparams < 32)
			params[nparams++] = argv[++i];
		else if (strcmp(argv[i], "-e") == 0 && i + 1 < argc)
		{
			const char *v = argv[++i];

			verbosity = strcmp(v, "terse") == 0 ? WQ_TERSE : strcmp(v, "verbose") == 0 ? WQ_VERBOSE : WQ_DEFAULT;
		}
		else
			return usage();
	}
	if (i >= argc)
		return usage();
	WQconn	   *conn = WQconnectdb(argv[i++]);

	if (WQstatus(conn) != WQ_CONN_GOOD)
	{
		fputs(WQerrorMessage(conn), stdout);
		WQfinish(conn);
		return 2;
	}
	WQsetNoticeProcessor(conn, print_notice, nullptr);
	WQsetErrorVerbosity(conn, verbosity);
	if (show_version)
	{
		printf("VERSION %d\n", WQserverVersion(conn));
		printf("PID %d\n", WQbackendPID(conn));
		printf("HOST %s\n", WQhost(conn));
	}
	for (int p = 0; p < nparams; p++)
	{
		const char *value = WQparameterStatus(conn, params[p]);

		printf("PARAM %s=%s\n", params[p], value ? value : "(none)");
	}
	fflush(stdout);
	bool		ok = true;

	if (i < argc)
		for (; i < argc; i++)
			ok = run_text(conn, argv[i], opts) && ok;
	else
	{
		char	   *line = nullptr;
		size_t		cap = 0;
		ssize_t		n;

		while ((n = getline(&line, &cap, stdin)) > 0)
		{
			if (line[n - 1] == '\n')
				line[n - 1] = '\0';
			ok = run_text(conn, line, opts) && ok;
		}
		free(line);
	}
	int			rc = WQstatus(conn) != WQ_CONN_GOOD ? 2 : ok ? 0 : 1;

	WQfinish(conn);
	return rc;
}
