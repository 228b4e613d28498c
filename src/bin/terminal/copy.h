/*
 * copy.h
 *	  The terminal's two COPY data loops: rows the server sends for COPY TO
 *	  STDOUT written to a stream, and a stream's rows sent for COPY FROM
 *	  STDIN (a script's inline data up to the "\." line).
 */
#ifndef VQ_TERMINAL_COPY_H
#define VQ_TERMINAL_COPY_H

#include <cstdio>

#include "libwq.h"

/*
 * Both return success and end the connection's COPY mode; the command's
 * final result is then fetched by the caller.
 */
extern bool copy_out_to_client(WQconn *conn, FILE *stream);
extern bool copy_in_from_client(WQconn *conn, FILE *stream, bool binary);

/*
 * \copy: the arguments rewritten into COPY ... FROM STDIN or TO STDOUT,
 * with the file or program opened here.
 */
extern bool run_copy_command(const char *args);

#endif							/* VQ_TERMINAL_COPY_H */
