/*
 * connect.h
 *	  The connection commands \c, \conninfo, \password and \encoding, the
 *	  password prompt and the greeting after a connection.
 */
#ifndef VQ_TERMINAL_CONNECT_H
#define VQ_TERMINAL_CONNECT_H

#include "c.h"

#include "scanner.h"

/*
 * Asks for a password at the console without echo.  One byte more than
 * the longest password the protocol carries is read, so that a longer
 * entry is cut with a warning instead of silently.  The result is malloc'd.
 */
extern char *read_password(const char *prompt);

/* The greeting line and version warnings after a connection. */
extern void show_connection_banner(bool at_startup);

extern bool connect_to_database(const char *dbname, const char *user, const char *host,
								const char *port);
extern bool command_connect(StatementScanner *scanner);
extern void command_conninfo(void);
extern bool command_password(StatementScanner *scanner);
extern void command_encoding(StatementScanner *scanner);

#endif							/* VQ_TERMINAL_CONNECT_H */
