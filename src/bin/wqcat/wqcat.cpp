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
 * Exit status: 0 when every result succeeded, 1 when one failed, 2 when the
 * connection could not be made or was lost.
 */
#include "c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
			ok = run_query(conn, argv[i], opts) && ok;
	else
	{
		char	   *line = nullptr;
		size_t		cap = 0;
		ssize_t		n;

		while ((n = getline(&line, &cap, stdin)) > 0)
		{
			if (line[n - 1] == '\n')
				line[n - 1] = '\0';
			ok = run_query(conn, line, opts) && ok;
		}
		free(line);
	}
	int			rc = WQstatus(conn) != WQ_CONN_GOOD ? 2 : ok ? 0 : 1;

	WQfinish(conn);
	return rc;
}
