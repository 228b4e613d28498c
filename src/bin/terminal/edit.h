/*
 * edit.h
 *	  \e, \ef, \sf, \w and \watch: the query buffer or a function's
 *	  definition edited in an external editor, a definition shown, the
 *	  buffer written to a file or pipe, or run again and again.
 */
#ifndef VQ_TERMINAL_EDIT_H
#define VQ_TERMINAL_EDIT_H

#include "c.h"

#include "mainloop.h"

#include <string>

/*
 * Runs a program (found on PATH) with the arguments given, the interrupt
 * keys unblocked in it, and waits for it; the wait status, -1 when it could
 * not be started or waited for.
 */
extern int	run_program(const char *const *argv);

extern BackslashResult command_edit(StatementScanner *scanner, std::string *query);
extern BackslashResult command_edit_function(StatementScanner *scanner, std::string *query);
extern bool command_show_function(const char *name, StatementScanner *scanner);
extern bool command_write(const char *name, StatementScanner *scanner, const std::string *query);
extern bool command_watch(StatementScanner *scanner, std::string *query);

#endif							/* VQ_TERMINAL_EDIT_H */
