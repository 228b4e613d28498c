/*
 * cursor.cpp
 *	  The statement tests the sending of a user statement makes (must it
 *	  run outside a transaction block, does it return rows) and the cursor
 *	  mode of FETCH_COUNT: the rows are fetched and printed in batches
 *	  under one table, so a huge result never has to fit in memory.
 */
#include "c.h"

#include "cursor.h"

#include "common.h"
#include "print.h"
#include "settings.h"

#include "libwq.h"
#include "port/vq_snprintf.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace
{

// At least 1, so that scans stepping by it always get closer to the end of the text.
int
char_length(const char *p)
{
	int			n = WQmblen(p, terminal_settings.encoding);

	return n < 1 ? 1 : n;
}

bool
is_letter(const char *p)
{
	// The cast is needed because isalpha is undefined for negative values, which bytes above 127
	// have where char is signed.
	return isalpha(static_cast<unsigned char>(*p)) != 0;
}

/* The length of the word at p (a run of letters), 0 when p is no letter. */
size_t
word_length(const char *p)
{
	const char *q = p;

	while (*q && is_letter(q))
		q += char_length(q);
	return static_cast<size_t>(q - p);
}

/* Whether the word at p is word, ignoring case; *next is the first token after it. */
bool
word_is(const char *p, const char *word, const char **next = nullptr)
{
	size_t		length = word_length(p);

	// Comparing the lengths first makes this a whole-word test: "selected" has 8 letters and does
	// not match "select". *next is left untouched when the word does not match.
	if (length != strlen(word) || strncasecmp(p, word, length) != 0)
		return false;
	if (next)
		*next = skip_space_and_comments(p + length);
	return true;
}

using Clock = std::chrono::steady_clock;

double
milliseconds_since(Clock::time_point start)
{
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/* Executes a command that must give command OK; reports the error otherwise. */
bool
command_ok(WQconn *conn, const char *sql)
{
	WQresult   *result = WQexec(conn, sql);
	// A result that is valid but carries rows also counts as failure. The result is freed on
	// either outcome.
	bool		ok = check_result(result) && WQresultStatus(result) == WQ_COMMAND_DONE;

	WQclear(result);
	return ok;
}

}								/* namespace */

const char *
skip_space_and_comments(const char *text)
{
	int			depth = 0;
	const char *p = text;

	while (*p)
	{
		if (isspace(static_cast<unsigned char>(*p)))
			p++;
		else if (p[0] == '/' && p[1] == '*')
		{
			depth++;
			p += 2;
		}
		else if (depth > 0 && p[0] == '*' && p[1] == '/')
		{
			depth--;
			p += 2;
		}
		else if (depth == 0 && p[0] == '-' && p[1] == '-')
		{
			// Only outside block comments; within one, two dashes are plain text and must not hide
			// the closing mark. A line comment without a newline runs to the end of the text.
			const char *newline = strchr(p, '\n');

			p = newline ? newline + 1 : p + strlen(p);
		}
		else if (depth > 0)
			p += char_length(p);
		else
			break;
	}
	return p;
}

// Judges by the leading words alone, in any case and with comments between them. The transaction
// commands themselves count too, since a BEGIN put before them would change what they do.
bool
needs_no_transaction_block(const char *sql)
{
	const char *p = skip_space_and_comments(sql);
	const char *next;

	for (const char *word : {"abort", "begin", "start", "end", "commit", "rollback", "vacuum"})
		if (word_is(p, word))
			return true;
	// Plain PREPARE of a statement gives false; only PREPARE TRANSACTION counts.
	if (word_is(p, "prepare", &next))
		return word_is(next, "transaction");
	// A bare CLUSTER works through many tables and counts, while CLUSTER t, with a letter
	// following, does not.
	if (word_is(p, "cluster", &next))
		return !is_letter(next);
	if (word_is(p, "create", &next))
	{
		const char *after;

		if (word_is(next, "database") || word_is(next, "tablespace"))
			return true;
		// UNIQUE is optional before INDEX, so next is moved past it and both forms share the test.
		// Only the CONCURRENTLY variant counts.
		if (word_is(next, "unique", &after))
			next = after;
		return word_is(next, "index", &after) && word_is(after, "concurrently");
	}
	// next is set by whichever of the two words matched, so the second words are shared.
	if (word_is(p, "drop", &next) || word_is(p, "reindex", &next))
		return word_is(next, "database") || word_is(next, "system") || word_is(next, "tablespace");
	if (word_is(p, "discard", &next))
		return word_is(next, "all");
	return false;
}

bool
is_row_returning_query(const char *sql)
{
	const char *p = skip_space_and_comments(sql);

	// "((select 1) union select 2)" is recognised by its first word after the parentheses.
	while (*p == '(')
		p = skip_space_and_comments(p + 1);
	return word_is(p, "select") || word_is(p, "values");
}

// Opens a transaction if none is open, declares the cursor, fetches until a short batch, then
// closes cursor and transaction. Output may be switched to the \g target or a pager on the way and
// is put back before returning. Only server calls are timed, not the printing.
bool
run_query_with_cursor(const char *sql, double *elapsed_ms)
{
	WQconn	   *conn = terminal_settings.connection;
	// A copy, because the table flags change from batch to batch and the user's settings must not.
	PrintQueryOptions options = terminal_settings.print_options;
	FILE	   *saved_output = terminal_settings.query_output;
	bool		saved_pipe = terminal_settings.query_output_is_pipe;
	const bool	timing = terminal_settings.timing;
	Clock::time_point start = Clock::now();
	bool		began = false;
	bool		ok = true;

	options.table.opens_table = true;
	options.table.closes_table = false;
	options.table.records_before = 0;
	// The cursor lives only as long as its transaction, so one is needed around it. Inside a
	// user's open transaction none is started, and began stays false so that the end below leaves
	// that transaction alone.
	if (WQtransactionStatus(conn) == WQ_XACT_IDLE)
	{
		if (!command_ok(conn, "BEGIN"))
			return false;
		began = true;
	}
	std::string declare = std::string("DECLARE _vqterm_cursor NO SCROLL CURSOR FOR\n") + sql;

	ok = command_ok(conn, declare.c_str());
	if (timing)
		*elapsed_ms += milliseconds_since(start);
	if (ok)
	{
		// For \gset two rows are enough to tell a single row from several, so no more are fetched.
		int			batch = terminal_settings.gset_prefix ? 2 : terminal_settings.fetch_count;
		char		fetch[64];
		FILE	   *pager = nullptr;
		bool		pager_tried = false;

		vq_snprintf(fetch, sizeof(fetch), "FETCH FORWARD %d FROM _vqterm_cursor", batch);
		if (terminal_settings.g_file)
		{
			// Output points at stdout before the switch, so that set_query_output does not find
			// the saved stream as the current one. The saved stream is put back when the target
			// cannot be opened or once the loop is done.
			terminal_settings.query_output = stdout;
			terminal_settings.query_output_is_pipe = false;
			if (!set_query_output(terminal_settings.g_file))
			{
				terminal_settings.query_output = saved_output;
				terminal_settings.query_output_is_pipe = saved_pipe;
				ok = false;
			}
		}
		if (ok)
		{
			// The loop stops on the stream's error flag, and one left from earlier output would
			// end it after the first batch.
			clearerr(terminal_settings.query_output);
			for (;;)
			{
				Clock::time_point fetch_start = Clock::now();
				WQresult   *result = WQexec(conn, fetch);

				if (timing)
					*elapsed_ms += milliseconds_since(fetch_start);
				if (WQresultStatus(result) != WQ_ROWS)
				{
					// The pager is closed first so that the error message appears after its
					// display has ended. Clearing the pointer keeps the code after the loop from
					// closing it twice.
					if (pager)
					{
						pager_close(pager);
						pager = nullptr;
						terminal_settings.query_output = saved_output;
					}
					ok = check_result(result);
					WQclear(result);
					break;
				}
				if (terminal_settings.gset_prefix)
				{
					ok = store_row(result);
					WQclear(result);
					break;
				}
				int			n = WQntuples(result);

				// A short batch is the last one and closes the table. With a count of 100, 250
				// rows come as 100, 100 and 50; 200 rows come as 100, 100 and an empty batch that
				// only closes the table.
				if (n < batch)
					options.table.closes_table = true;
				else if (terminal_settings.query_output == stdout && !pager_tried)
				{
					// Reached only after a full batch, so a result that fits in one short batch is
					// printed without a pager. It is tried once, and getting stdout back means
					// that no pager runs.
					FILE	   *opened = pager_open(100000, options.table.pager);

					pager_tried = true;
					if (opened && opened != stdout)
					{
						pager = opened;
						terminal_settings.query_output = pager;
					}
				}
				print_rows_with(result, &options, terminal_settings.query_output);
				WQclear(result);
				options.table.opens_table = false;
				// Carries the count of printed rows into the next batch, which continues the same
				// table.
				options.table.records_before += static_cast<uint32_t>(n);
				// Each batch is flushed so that the user sees it at once and a pager that was quit
				// is noticed now, which ends the fetching early.
				bool		flushed = fflush(terminal_settings.query_output) == 0;

				if (n != batch || cancel_requested.load() || !flushed ||
					ferror(terminal_settings.query_output))
					break;
			}
			if (terminal_settings.g_file)
			{
				set_query_output(nullptr);
				terminal_settings.query_output = saved_output;
				terminal_settings.query_output_is_pipe = saved_pipe;
			}
			else if (pager)
			{
				pager_close(pager);
				terminal_settings.query_output = saved_output;
			}
		}
	}
	Clock::time_point close_start = Clock::now();
	WQresult   *closed = WQexec(conn, "CLOSE _vqterm_cursor");

	// After a failure the transaction is usually aborted and CLOSE fails as well; its result is
	// then ignored so that the first error stays the only one reported.
	if (ok)
		ok = check_result(closed) && WQresultStatus(closed) == WQ_COMMAND_DONE;
	WQclear(closed);
	// ok decides between keeping and undoing the transaction, so it must be final by now. A failed
	// COMMIT makes the whole run fail.
	if (began && !command_ok(conn, ok ? "COMMIT" : "ROLLBACK"))
		ok = false;
	if (timing)
		*elapsed_ms += milliseconds_since(close_start);
	return ok;
}
