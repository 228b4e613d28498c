/*
 * cursor.h
 *	  What the terminal must know about a statement before sending it, and
 *	  the cursor mode that prints a large result in batches.
 */
#ifndef VQ_TERMINAL_CURSOR_H
#define VQ_TERMINAL_CURSOR_H

#include "c.h"

/* The first token of the text after spaces and comments. */
extern const char *skip_space_and_comments(const char *text);

/* A statement the server refuses inside a transaction block: no implicit BEGIN. */
extern bool needs_no_transaction_block(const char *sql);

/* A statement beginning (after parentheses) with SELECT or VALUES. */
extern bool is_row_returning_query(const char *sql);

/*
 * Runs the statement through a cursor, fetching and printing FETCH_COUNT
 * rows at a time; adds the time spent on the server to *elapsed_ms.
 */
extern bool run_query_with_cursor(const char *sql, double *elapsed_ms);

#endif							/* VQ_TERMINAL_CURSOR_H */
