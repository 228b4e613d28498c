/*
 * mainloop.h
 *	  The read loop, the script runner, the backslash-command dispatcher
 *	  and the prompt.
 */
#ifndef VQ_TERMINAL_MAINLOOP_H
#define VQ_TERMINAL_MAINLOOP_H

#include "c.h"

#include "scanner.h"

#include <cstdio>
#include <string>

enum BackslashResult
{
	CMD_UNKNOWN = 0,
	CMD_SEND = 1,
	CMD_SKIP_LINE = 2,
	CMD_TERMINATE = 3,
	CMD_NEWEDIT = 4,
	CMD_ERROR = 5,
};

extern int	read_eval_loop(FILE *source);
extern int	run_script_file(const char *name, bool single_transaction, bool relative_path);

/*
 * One line from a stream without its newline, malloc'd; null at the end
 * of the input or on a read error (then *failed is set).
 */
extern char *read_source_line(FILE *source, bool *failed);

extern BackslashResult run_backslash_command(StatementScanner *scanner, std::string *query);

extern const char *expand_prompt(PromptStatus status);

#endif							/* VQ_TERMINAL_MAINLOOP_H */
