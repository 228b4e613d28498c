/*
 * scanner.h
 *	  The terminal's input scanner: it copies an input line into the query
 *	  buffer up to the first place where something must happen (a
 *	  semicolon that ends a statement, a backslash command, the end of the
 *	  line), keeping track across lines of quotes, comments, dollar quotes
 *	  and parentheses, dropping "--" comments and replacing variable
 *	  references; and, in its command states, reads the names and
 *	  arguments of backslash commands.
 */
#ifndef VQ_TERMINAL_SCANNER_H
#define VQ_TERMINAL_SCANNER_H

#include "c.h"

#include <string>

enum ScanResult
{
	SCAN_SEMICOLON = 0,
	SCAN_BACKSLASH = 1,
	SCAN_INCOMPLETE = 2,
	SCAN_EOL = 3,
};

enum PromptStatus
{
	PROMPT_READY = 0,
	PROMPT_CONTINUE = 1,
	PROMPT_COMMENT = 2,
	PROMPT_SINGLEQUOTE = 3,
	PROMPT_DOUBLEQUOTE = 4,
	PROMPT_DOLLARQUOTE = 5,
	PROMPT_PAREN = 6,
	PROMPT_COPY = 7,
};

enum ArgumentKind
{
	ARG_NORMAL = 0,
	ARG_SQL_IDENT = 1,
	ARG_SQL_IDENT_KEEP_CASE = 2,
	ARG_FILE_PIPE = 3,
	ARG_WHOLE_LINE = 4,
	ARG_NO_EVAL = 5,
};

struct StatementScanner;

extern StatementScanner *scanner_new(void);
extern void scanner_free(StatementScanner *scanner);
extern void scanner_begin_line(StatementScanner *scanner, const char *line, int length);
extern ScanResult scan_input(StatementScanner *scanner, std::string &query, PromptStatus *prompt);
extern void scanner_end_line(StatementScanner *scanner);
extern void scanner_reset_state(StatementScanner *scanner);
extern bool scanner_in_quote(const StatementScanner *scanner);

extern char *scan_command_name(StatementScanner *scanner);
extern char *scan_command_argument(StatementScanner *scanner, ArgumentKind kind, char *quote,
								   bool strip_semicolons);
extern void scan_command_end(StatementScanner *scanner);

/* The server's standard_conforming_strings as the connection reports it. */
extern bool standard_strings_on(void);

#endif							/* VQ_TERMINAL_SCANNER_H */
