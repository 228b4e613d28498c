/*
 * edit.h
 *	  \e, \w and \watch: the query buffer edited in an external editor,
 *	  written to a file or pipe, or run again and again.
 */
#ifndef VQ_TERMINAL_EDIT_H
#define VQ_TERMINAL_EDIT_H

#include "c.h"

#include "mainloop.h"

#include <string>

extern BackslashResult command_edit(StatementScanner *scanner, std::string *query);
extern bool command_write(const char *name, StatementScanner *scanner, const std::string *query);
extern bool command_watch(StatementScanner *scanner, std::string *query);

#endif							/* VQ_TERMINAL_EDIT_H */
