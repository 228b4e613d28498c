/*
 * describe_command.h
 *	  The describe commands as the backslash dispatcher calls them.
 */
#ifndef VQ_TERMINAL_DESCRIBE_COMMAND_H
#define VQ_TERMINAL_DESCRIBE_COMMAND_H

#include "c.h"

#include "scanner.h"

/*
 * Runs \d..., \l or \z with its pattern read from the scanner; *known is
 * set false for a \d name that is no listing (the pattern is consumed).
 */
extern bool run_describe_command(const char *name, StatementScanner *scanner, bool *known);

#endif							/* VQ_TERMINAL_DESCRIBE_COMMAND_H */
