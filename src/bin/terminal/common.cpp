/*
 * common.cpp
 *	  Sending SQL to the server and printing what comes back.
 *
 * The interrupt key is handled by a thread of its own: SIGINT and SIGQUIT
 * are blocked in every thread (the mask is set before any thread starts),
 * and that thread takes them with sigwait, sets the cancel flag and, when
 * a query is running, sends the cancel request through the client
 * library.  The cancel holder is shared with it under a mutex.
 */
#include "c.h"

#include "common.h"
#include "copy.h"
#include "cursor.h"

#include "print.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

// Runs the statements a user types and the terminal's own lookups over the one connection held in
// terminal_settings. A user statement goes from send_user_query through an optional BEGIN and
// savepoint to WQexec or a cursor, then process_results serves COPY data and print_results writes
// the last result. Internal queries take a shorter path that hands the result back to the caller,
// who must clear it. Both paths arm the cancel holder before the server works and disarm it
// afterwards, so that an interrupt reaches the server only in between. The query output stream,
// the \g file and the \gset prefix are shared state that these functions swap, use up or reset.
static std::mutex cancel_lock;
// Non-null only between arm_cancel and disarm_cancel. Read, replace and free it only with
// cancel_lock held, since the signal thread may be using it.
static WQcancel *cancel_holder;

void
notice_printer(void *arg, const char *message)
{
	(void) arg;
	print_terminal_error("%s", message);
}

static void
cancel_thread_main(sigset_t signals)
{
	for (;;)
	{
		int			sig = 0;

		if (sigwait(&signals, &sig) != 0)
			continue;
		// The flag is set before the lock is taken and whether or not a holder exists, so an
		// interrupt while no query runs is still recorded for code that polls it.
		cancel_requested = true;
		// The guard lives for one turn of the loop. It is held during the send as well, so
		// disarm_cancel on the main thread waits until the request has gone out and cannot free
		// the holder under it.
		std::lock_guard<std::mutex> guard(cancel_lock);
		if (cancel_holder)
		{
			char		errbuf[256];

			if (WQsendCancel(cancel_holder, errbuf, sizeof(errbuf)))
				fputs("Cancel request sent\n", stderr);
			else
			{
				fputs("Could not send cancel request: ", stderr);
				fputs(errbuf, stderr);
			}
		}
	}
}

void
install_cancel_handler(void)
{
	sigset_t	signals;

	/* A pager that quit or a broken pipe ends the output by a write error. */
	signal(SIGPIPE, SIG_IGN);
	sigemptyset(&signals);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGQUIT);
	// A new thread inherits the mask of its creator, so blocking must come before the thread below
	// is started. A thread started earlier would still take SIGINT by its default action and end
	// the process.
	pthread_sigmask(SIG_BLOCK, &signals, nullptr);
	std::thread(cancel_thread_main, signals).detach();
}

// Replaces any holder left from an earlier call, so arming twice in a row does not leak. The
// holder is made from the connection current at this moment; after the connection is replaced it
// must be armed anew. Without a connection it becomes null and an interrupt only sets the flag.
void
arm_cancel(void)
{
	std::lock_guard<std::mutex> guard(cancel_lock);

	if (cancel_holder)
		WQfreeCancel(cancel_holder);
	cancel_holder = terminal_settings.connection ? WQgetCancel(terminal_settings.connection) : nullptr;
}

void
disarm_cancel(void)
{
	std::lock_guard<std::mutex> guard(cancel_lock);

	if (cancel_holder)
		WQfreeCancel(cancel_holder);
	cancel_holder = nullptr;
}

// Returns true when there is no connection at all, because only a connection that went bad counts
// as lost. A script ends here with exit code 2, while an interactive session gets one reset
// attempt. True after a reset means the connection works again, not that the statement that failed
// was run.
bool
check_connection(void)
{
	WQconn	   *conn = terminal_settings.connection;

	if (!conn || WQstatus(conn) != WQ_CONN_BAD)
		return true;
	if (!terminal_settings.current_source_is_interactive)
	{
		print_terminal_error("connection to server was lost\n");
		exit(2);
	}
	print_terminal_error("The connection to the server was lost. Attempting reset: ");
	// The reset works on the same connection object, so terminal_settings.connection needs no
	// update when it succeeds.
	WQreset(conn);
	if (WQstatus(conn) == WQ_CONN_BAD)
	{
		print_terminal_error("Failed.\n");
		// After a failed reset everything tied to the connection goes together: the object, the
		// shared pointer, the cancel holder and the variables such as DBNAME. Leaving one behind
		// would let later commands act on a connection that no longer exists.
		WQfinish(conn);
		terminal_settings.connection = nullptr;
		disarm_cancel();
		withdraw_connection_variables();
		return false;
	}
	print_terminal_error("Succeeded.\n");
	return true;
}

// True for the statuses a caller can go on with, including a COPY about to start. Otherwise it
// prints the connection's error text, tries to restore a lost connection and returns false even if
// that worked. A null result takes the failure path too. The result is not cleared here.
bool
check_result(const WQresult *result)
{
	if (result)
	{
		switch (WQresultStatus(result))
		{
			case WQ_EMPTY_QUERY:
			case WQ_COMMAND_DONE:
			case WQ_ROWS:
			case WQ_COPY_OUT:
			case WQ_COPY_IN:
				return true;
			default:
				break;
		}
		int			status = WQresultStatus(result);

		if (status < WQ_EMPTY_QUERY || status > WQ_FATAL_ERROR)
			print_terminal_error("unexpected WQresultStatus: %d\n", status);
	}
	const char *message = terminal_settings.connection ? WQerrorMessage(terminal_settings.connection) : "";

	if (message && message[0])
		print_terminal_error("%s", message);
	check_connection();
	return false;
}

// Closes the current target and opens the named one: "|less" starts the command "less" with popen,
// while "out.txt" is opened for writing and truncated. A null or empty name goes back to stdout.
bool
set_query_output(const char *name)
{
	FILE	   *out = terminal_settings.query_output;

	if (out && out != stdout && out != stderr)
	{
		// A stream from popen has to be closed with pclose, which also waits for the command to
		// end, hence the flag kept beside the stream.
		if (terminal_settings.query_output_is_pipe)
			pclose(out);
		else
			fclose(out);
	}
	// Reset before the new target is opened, so that a failed open leaves output on stdout and not
	// on the stream just closed.
	terminal_settings.query_output = stdout;
	terminal_settings.query_output_is_pipe = false;
	if (!name || !name[0])
		return true;
	if (name[0] == '|')
	{
		out = popen(name + 1, "w");
		terminal_settings.query_output_is_pipe = out != nullptr;
	}
	else
		out = fopen(name, "w");
	if (!out)
	{
		print_terminal_error("%s: %s\n", name, strerror(errno));
		return false;
	}
	terminal_settings.query_output = out;
	return true;
}

/* A result's rows handed to the printer as a ResultTable. */
void
print_rows_with(const WQresult *result, const PrintQueryOptions *options, FILE *out)
{
	int			ncolumns = WQnfields(result);
	int			nrows = WQntuples(result);
	std::vector<char *> names(static_cast<size_t>(ncolumns));
	std::vector<uint32_t> types(static_cast<size_t>(ncolumns));
	// Cells lie row after row: with 3 columns, row 2 and column 1 (both from 0) is element 2 * 3 +
	// 1 = 7. A null pointer marks SQL NULL, which keeps it apart from an empty string. The
	// multiplication is done in size_t so that a large result does not overflow int.
	std::vector<char *> values(static_cast<size_t>(ncolumns) * static_cast<size_t>(nrows));
	ResultTable table;

	for (int c = 0; c < ncolumns; c++)
	{
		names[c] = WQfname(result, c);
		types[c] = WQftype(result, c);
	}
	for (int r = 0; r < nrows; r++)
		for (int c = 0; c < ncolumns; c++)
			values[static_cast<size_t>(r) * ncolumns + c] =
				WQgetisnull(result, r, c) ? nullptr : WQgetvalue(result, r, c);
	// The table only points into the vectors above, so it is valid no longer than this call.
	table.column_count = ncolumns;
	table.row_count = nrows;
	table.column_names = names.data();
	table.column_types = types.data();
	table.values = values.data();
	result_print(&table, options, out, terminal_settings.log_file);
}

static void
print_rows(const WQresult *result, FILE *out)
{
	print_rows_with(result, &terminal_settings.print_options, out);
}

// Exactly one row is required. With the prefix "p_" a column "id" is stored as the variable p_id.
// Columns are set from left to right and a name that is refused stops the loop, so the variables
// set before it keep their new values.
bool
store_row(const WQresult *result)
{
	if (WQntuples(result) < 1)
	{
		print_terminal_error("no rows returned for \\gset\n");
		return false;
	}
	if (WQntuples(result) > 1)
	{
		print_terminal_error("more than one row returned for \\gset\n");
		return false;
	}
	for (int c = 0; c < WQnfields(result); c++)
	{
		std::string full = std::string(terminal_settings.gset_prefix) + WQfname(result, c);
		const char *name = full.c_str();
		const char *value = WQgetisnull(result, 0, c) ? nullptr : WQgetvalue(result, 0, c);
		bool		ok = var_set(terminal_settings.variables, name, value);

		if (!ok)
		{
			print_terminal_error("could not set variable \"%s\"\n", name);
			return false;
		}
	}
	return true;
}

// Prints to the \g target when one is set and puts the previous query output back afterwards. If
// the target cannot be opened, no rows are printed and the result is false.
static bool
print_rows_to_target(const WQresult *result)
{
	if (!terminal_settings.g_file)
	{
		print_rows(result, terminal_settings.query_output);
		return true;
	}
	FILE	   *saved = terminal_settings.query_output;
	bool		saved_pipe = terminal_settings.query_output_is_pipe;

	// The saved stream is hidden behind stdout first, because set_query_output closes whatever is
	// current and would otherwise close the stream that is restored below.
	terminal_settings.query_output = stdout;
	terminal_settings.query_output_is_pipe = false;
	bool		ok = set_query_output(terminal_settings.g_file);

	if (ok)
		print_rows(result, terminal_settings.query_output);
	// Closes the \g target, waiting for the command if it is a pipe, before the saved stream and
	// its pipe flag return as a pair.
	set_query_output(nullptr);
	terminal_settings.query_output = saved;
	terminal_settings.query_output_is_pipe = saved_pipe;
	return ok;
}

// Quiet mode silences only the query output; the log still gets the tag. LASTOID is set in either
// case.
static void
print_command_status(WQresult *result)
{
	char		oid[16];

	if (!terminal_settings.quiet)
		fprintf(terminal_settings.query_output, "%s\n", WQcmdStatus(result));
	if (terminal_settings.log_file)
		fprintf(terminal_settings.log_file, "%s\n", WQcmdStatus(result));
	vq_snprintf(oid, sizeof(oid), "%u", WQoidValue(result));
	var_set(terminal_settings.variables, "LASTOID", oid);
}

bool
print_results(WQresult *result)
{
	bool		ok = true;

	switch (WQresultStatus(result))
	{
		case WQ_ROWS:
			ok = terminal_settings.gset_prefix ? store_row(result) : print_rows_to_target(result);
			// These commands give rows when they have a RETURNING clause. Their tag is printed
			// after the rows, whereas a plain SELECT prints none here.
			if (strncmp(WQcmdStatus(result), "INSERT", 6) == 0 ||
				strncmp(WQcmdStatus(result), "UPDATE", 6) == 0 ||
				strncmp(WQcmdStatus(result), "DELETE", 6) == 0)
				print_command_status(result);
			break;
		case WQ_COMMAND_DONE:
			print_command_status(result);
			break;
		case WQ_EMPTY_QUERY:
		case WQ_COPY_OUT:
		case WQ_COPY_IN:
			break;
		case WQ_BAD_RESPONSE:
		case WQ_NONFATAL_ERROR:
		case WQ_FATAL_ERROR:
			ok = false;
			break;
		default:
			print_terminal_error("unexpected WQresultStatus: %d\n", WQresultStatus(result));
			ok = false;
			break;
	}
	fflush(terminal_settings.query_output);
	return ok;
}

/*
 * The data of a COPY result: TO STDOUT goes to the query output (or the
 * stream a \copy set), FROM STDIN comes from the current input source.
 */
static bool
end_copy(WQresult *result)
{
	WQconn	   *conn = terminal_settings.connection;

	if (WQresultStatus(result) == WQ_COPY_IN)
	{
		FILE	   *source = terminal_settings.copy_stream ? terminal_settings.copy_stream
														  : terminal_settings.current_source;

		return copy_in_from_client(conn, source ? source : stdin, WQbinaryTuples(result) != 0);
	}
	FILE	   *output = terminal_settings.copy_stream ? terminal_settings.copy_stream : terminal_settings.query_output;

	return copy_out_to_client(conn, output ? output : stdout);
}

// Serves each COPY in the text and leaves the final result in *result for the caller to print and
// clear. For "COPY t TO STDOUT; SELECT 1" the first result is copied out and cleared, and the rows
// of the SELECT remain. *result is replaced on the way and can end up null, so callers must test
// it even when true is returned.
bool
process_results(WQresult **result)
{
	bool		ok = true;

	for (;;)
	{
		if (!check_result(*result))
			return false;
		WQstatusCode status = WQresultStatus(*result);

		if (status != WQ_COPY_OUT && status != WQ_COPY_IN)
			break;
		// The caller disarmed cancelling once WQexec returned, but the data transfer can take
		// long, so it is armed again for each COPY.
		arm_cancel();
		if (!end_copy(*result))
			ok = false;
		disarm_cancel();
		WQclear(*result);
		*result = WQgetResult(terminal_settings.connection);
		if (!*result)
		{
			/* No final result: the connection was lost during the COPY. */
			if (!check_connection())
				ok = false;
			return ok;
		}
	}
	/* The last result stays; those before it of a multi-statement text are dropped. */
	for (WQresult *next; (next = WQgetResult(terminal_settings.connection)) != nullptr;)
	{
		WQclear(*result);
		*result = next;
	}
	return ok;
}

// Empties the queue of notifications that the library has collected. Each one is flushed at once,
// so it shows even when the query output is a pipe, and is freed here.
void
report_notifications(void)
{
	WQnotify   *notify;

	while ((notify = WQnotifies(terminal_settings.connection)) != nullptr)
	{
		if (notify->extra && notify->extra[0])
			fprintf(terminal_settings.query_output,
					"Asynchronous notification \"%s\" with payload \"%s\" received from server process with PID %d.\n",
					notify->relname, notify->extra, notify->be_pid);
		else
			fprintf(terminal_settings.query_output,
					"Asynchronous notification \"%s\" received from server process with PID %d.\n",
					notify->relname, notify->be_pid);
		fflush(terminal_settings.query_output);
		WQfreemem(notify);
	}
}

// Returns the BEGIN result, which the caller must clear, or null after printing the error. Callers
// must not send their statement after null, as it would run outside the intended transaction.
static WQresult *
run_begin(WQconn *conn)
{
	WQresult   *res = WQexec(conn, "BEGIN");

	if (WQresultStatus(res) != WQ_COMMAND_DONE)
	{
		print_terminal_error("%s", WQerrorMessage(conn));
		WQclear(res);
		return nullptr;
	}
	return res;
}

/*
 * Ends a COPY that an internal query started and that its caller will not
 * serve (\watch, a lookup): rows sent out are read and dropped, a COPY
 * that waits for data is ended with a failure, and the results that
 * follow are dropped, so that the connection takes the next statement.
 */
static void
abandon_copy(WQconn *conn, WQstatusCode status)
{
	char	   *row;

	// Sending is ended before rows are read, since in a two-way COPY the server may wait for the
	// client's end. A text as second argument makes the COPY fail; null ends it normally.
	if (status == WQ_COPY_IN || status == WQ_COPY_BOTH)
		WQputCopyEnd(conn, status == WQ_COPY_IN ? "COPY is not served here" : nullptr);
	if (status == WQ_COPY_OUT || status == WQ_COPY_BOTH)
		while (WQgetCopyData(conn, &row, 0) > 0)
			WQfreemem(row);
	for (WQresult *next; (next = WQgetResult(conn)) != nullptr;)
		WQclear(next);
}

WQresult *
run_internal_query(const char *sql, bool start_transaction)
{
	return run_internal_query_shown(sql, sql, start_transaction);
}

// Returns a result the caller must clear, or null. Null does not always mean that an error was
// printed: in noexec mode the text is shown and nothing is sent. With autocommit off and
// start_transaction set, a BEGIN goes first if no transaction is open.
WQresult *
run_internal_query_shown(const char *sql, const char *shown, bool start_transaction)
{
	WQconn	   *conn = terminal_settings.connection;
	WQresult   *result;

	if (!conn)
	{
		print_terminal_error("You are currently not connected to a database.\n");
		return nullptr;
	}
	if (terminal_settings.echo_hidden != EchoHiddenMode::off)
	{
		printf("********* QUERY **********\n%s\n**************************\n\n", shown);
		fflush(stdout);
		if (terminal_settings.log_file)
		{
			fprintf(terminal_settings.log_file,
					"********* QUERY **********\n%s\n**************************\n\n", shown);
			fflush(terminal_settings.log_file);
		}
		if (terminal_settings.echo_hidden == EchoHiddenMode::noexec)
			return nullptr;
	}
	arm_cancel();
	if (start_transaction && !terminal_settings.autocommit && WQtransactionStatus(conn) == WQ_XACT_IDLE)
	{
		WQresult   *begin = run_begin(conn);

		if (!begin)
		{
			disarm_cancel();
			return nullptr;
		}
		WQclear(begin);
	}
	result = WQexec(conn, sql);
	WQstatusCode status = WQresultStatus(result);

	// The COPY is ended here, yet the result returned still has its COPY status, so a caller can
	// see that the statement was one it does not serve.
	if (status == WQ_COPY_IN || status == WQ_COPY_OUT || status == WQ_COPY_BOTH)
		abandon_copy(conn, status);
	disarm_cancel();
	// Returned before check_result, which does not accept this status and would turn it into a
	// failure.
	if (status == WQ_COPY_BOTH)
		return result;
	if (!check_result(result))
	{
		WQclear(result);
		return nullptr;
	}
	return result;
}

/* In single-step mode: shows the statement and asks; false when the user typed x. */
static bool
confirm_single_step(const char *sql)
{
	// Room for "x", the newline and the terminator. End of input makes fgets return null, which
	// counts as consent, and the statement runs.
	char		answer[3];

	printf("***(Single step mode: verify command)*******************************************\n%s\n"
		   "***(press return to proceed or enter x and return to cancel)********************\n", sql);
	fflush(stdout);
	return !(fgets(answer, sizeof(answer), stdin) && answer[0] == 'x');
}

/* Runs one of the terminal's own savepoint statements; false after reporting its error. */
static bool
run_savepoint_command(WQconn *conn, const char *sql)
{
	WQresult   *res = WQexec(conn, sql);
	bool		ok = WQresultStatus(res) == WQ_COMMAND_DONE;

	if (!ok)
		print_terminal_error("%s", WQerrorMessage(conn));
	WQclear(res);
	return ok;
}

/*
 * Whether a savepoint is taken before the statement, so that an error
 * inside a transaction block rolls back only the statement.
 */
static bool
wants_savepoint(WQconn *conn)
{
	// Static, so the message about an old server appears once per run and not before each
	// statement.
	static bool warned;

	// A savepoint exists only inside a healthy transaction block. In a script the setting has to
	// be exactly on; other values than off and on take effect only for interactive input.
	if (WQtransactionStatus(conn) != WQ_XACT_IN_BLOCK ||
		terminal_settings.on_error_rollback == OnErrorRollback::off ||
		(!terminal_settings.current_source_is_interactive &&
		 terminal_settings.on_error_rollback != OnErrorRollback::on))
		return false;
	if (terminal_settings.server_version < 80000)
	{
		// The version number splits by division: 70400 gives 70400 / 10000 = 7 and (70400 / 100) %
		// 100 = 4, shown as 7.4.
		if (!warned)
			print_terminal_error("The server (version %d.%d) does not support savepoints for ON_ERROR_ROLLBACK.\n",
								 terminal_settings.server_version / 10000,
								 (terminal_settings.server_version / 100) % 100);
		warned = true;
		return false;
	}
	return true;
}

/* After the statement: releases or rolls back to the terminal's savepoint. */
static bool
end_savepoint(WQconn *conn, WQresult *result)
{
	WQxactStatus status = WQtransactionStatus(conn);

	switch (status)
	{
		// The statement ended the transaction, and the savepoint went with it.
		case WQ_XACT_IDLE:
			return true;
		case WQ_XACT_IN_BLOCK:
			// After the user's own SAVEPOINT, releasing ours would also destroy theirs, which was
			// set later. After RELEASE or ROLLBACK TO an older savepoint, ours is already gone and
			// releasing it would fail the block.
			if (result && (strcmp(WQcmdStatus(result), "SAVEPOINT") == 0 ||
						   strcmp(WQcmdStatus(result), "RELEASE") == 0 ||
						   strcmp(WQcmdStatus(result), "ROLLBACK") == 0))
				return true;
			return run_savepoint_command(conn, "RELEASE vq_vqterm_temporary_savepoint");
		case WQ_XACT_FAILED:
			return run_savepoint_command(conn, "ROLLBACK TO vq_vqterm_temporary_savepoint");
		default:
			if (!(status == WQ_XACT_UNKNOWN && WQstatus(conn) == WQ_CONN_BAD))
				print_terminal_error("unexpected transaction status (%d)\n", status);
			return false;
	}
}

// The order matters: BEGIN comes before the savepoint test, so the first statement of an implicit
// transaction gets a savepoint too, and the savepoint is ended before the result is cleared
// because its command tag is needed. Early returns after arming must disarm first.
static bool
send_user_query_body(const char *sql)
{
	WQconn	   *conn = terminal_settings.connection;
	WQresult   *result;
	bool		ok;
	bool		savepoint = false;
	std::chrono::steady_clock::time_point start;

	if (!conn)
	{
		print_terminal_error("You are currently not connected to a database.\n");
		return false;
	}
	if (terminal_settings.single_step)
	{
		if (!confirm_single_step(sql))
			return false;
	}
	else if (terminal_settings.echo == EchoMode::queries)
	{
		puts(sql);
		fflush(stdout);
	}
	if (terminal_settings.log_file)
	{
		fprintf(terminal_settings.log_file,
				"********* QUERY **********\n%s\n**************************\n\n", sql);
		fflush(terminal_settings.log_file);
	}
	arm_cancel();
	// With autocommit off a block is opened on the user's behalf, except for statements that
	// cannot run inside one.
	if (WQtransactionStatus(conn) == WQ_XACT_IDLE && !terminal_settings.autocommit &&
		!needs_no_transaction_block(sql))
	{
		WQresult   *begin = run_begin(conn);

		if (!begin)
		{
			disarm_cancel();
			return false;
		}
		WQclear(begin);
	}
	if (wants_savepoint(conn))
	{
		if (!run_savepoint_command(conn, "SAVEPOINT vq_vqterm_temporary_savepoint"))
		{
			disarm_cancel();
			return false;
		}
		savepoint = true;
	}
	double		elapsed = 0;

	if (terminal_settings.fetch_count > 0 && is_row_returning_query(sql))
	{
		ok = run_query_with_cursor(sql, &elapsed);
		disarm_cancel();
		// The cursor path prints its own rows, so there is no result left to print, and
		// end_savepoint gets null and judges by the transaction status alone.
		result = nullptr;
	}
	else
	{
		// Started after BEGIN and SAVEPOINT so that these do not count. The time is taken before
		// printing but includes any COPY transfer.
		if (terminal_settings.timing)
			start = std::chrono::steady_clock::now();
		result = WQexec(conn, sql);
		disarm_cancel();
		ok = process_results(&result);
		if (terminal_settings.timing)
			elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		if (ok && result)
			ok = print_results(result);
	}
	if (savepoint && !end_savepoint(conn, result))
		ok = false;
	WQclear(result);
	if (terminal_settings.timing)
		printf("Time: %.3f ms\n", elapsed);
	// The statement may have changed the client encoding. The setting, the printer's copy and the
	// ENCODING variable are updated together so that column widths and \encoding agree; a negative
	// value means there is none to take over.
	int			encoding = WQclientEncoding(conn);

	if (encoding >= 0 && encoding != terminal_settings.encoding)
	{
		terminal_settings.encoding = encoding;
		terminal_settings.print_options.table.encoding_id = encoding;
		var_set(terminal_settings.variables, "ENCODING", WQencodingToChar(encoding));
	}
	report_notifications();
	return ok;
}

// The \g file and the \gset prefix hold for one statement. They are released here and not in the
// body, so that each of its early returns is covered as well.
bool
send_user_query(const char *sql)
{
	bool		ok = send_user_query_body(sql);

	tool_free(terminal_settings.g_file);
	terminal_settings.g_file = nullptr;
	tool_free(terminal_settings.gset_prefix);
	terminal_settings.gset_prefix = nullptr;
	return ok;
}

// Turns "name ; ;" into "name"; a text of only semicolons and spaces becomes empty. The cast
// matters because isspace is undefined for negative char values.
void
strip_trailing_semicolons(char *text)
{
	size_t		length = strlen(text);

	while (length > 0 && (isspace(static_cast<unsigned char>(text[length - 1])) || text[length - 1] == ';'))
		text[--length] = '\0';
}

// Must run after terminal_settings.connection is set to a live connection. The encoding is read
// first since the ENCODING variable is made from it. Verbosity belongs to the connection object,
// so it is applied again to each new one.
void
publish_connection_variables(void)
{
	WQconn	   *conn = terminal_settings.connection;
	TerminalVariables vars = terminal_settings.variables;

	terminal_settings.encoding = WQclientEncoding(conn);
	terminal_settings.print_options.table.encoding_id = terminal_settings.encoding;
	terminal_settings.server_version = WQserverVersion(conn);
	var_set(vars, "DBNAME", WQdb(conn));
	var_set(vars, "USER", WQuser(conn));
	var_set(vars, "HOST", WQhost(conn));
	var_set(vars, "PORT", WQport(conn));
	var_set(vars, "ENCODING", WQencodingToChar(terminal_settings.encoding));
	WQsetErrorVerbosity(conn, static_cast<WQverbosity>(terminal_settings.verbosity));
}

void
withdraw_connection_variables(void)
{
	for (const char *name : {"DBNAME", "USER", "HOST", "PORT", "ENCODING"})
		var_unset(terminal_settings.variables, name);
}
