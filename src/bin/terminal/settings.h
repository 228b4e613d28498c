/*
 * settings.h
 *	  The terminal's one settings record, read and written by every module
 *	  of the terminal, and its error output.
 *
 * The mirrors of the special variables (autocommit ... verbosity) are
 * written only by the variables' assign hooks (variables.cpp); everything
 * else reads the typed field and never parses the variable's text again.
 */
#ifndef VQ_TERMINAL_SETTINGS_H
#define VQ_TERMINAL_SETTINGS_H

#include "c.h"

#include "print.h"
#include "variables.h"

#include <cstdint>
#include <cstdio>

typedef struct WQconn WQconn;

enum class EchoMode
{
	none = 0,
	queries = 1,
	all = 2,
};

enum class EchoHiddenMode
{
	off = 0,
	on = 1,
	noexec = 2,
};

enum class OnErrorRollback
{
	off = 0,
	interactive = 1,
	on = 2,
};

enum class KeywordCase
{
	preserve_upper = 0,
	preserve_lower = 1,
	upper = 2,
	lower = 3,
};

enum class HistoryControl
{
	none = 0,
	ignorespace = 1,
	ignoredups = 2,
	ignoreboth = 3,
};

/* The client library's error-verbosity codes. */
enum class Verbosity
{
	terse = 0,
	default_ = 1,
	verbose = 2,
};

struct TerminalSettings
{
	WQconn	   *connection;
	int			encoding;
	FILE	   *query_output;
	bool		query_output_is_pipe;
	FILE	   *copy_stream;
	PrintQueryOptions print_options;
	char	   *g_file;
	char	   *gset_prefix;
	bool		not_a_terminal;
	int			password_mode;
	FILE	   *current_source;
	bool		current_source_is_interactive;
	int			server_version;
	const char *program_name;
	const char *input_file_name;
	char	   *directory_name;
	uint64_t	line_number;
	bool		timing;
	FILE	   *log_file;
	TerminalVariables variables;
	bool		autocommit;
	bool		on_error_stop;
	bool		quiet;
	bool		single_line;
	bool		single_step;
	int			fetch_count;
	EchoMode	echo;
	EchoHiddenMode echo_hidden;
	OnErrorRollback on_error_rollback;
	KeywordCase keyword_case;
	HistoryControl history_control;
	const char *prompt1;
	const char *prompt2;
	const char *prompt3;
	Verbosity	verbosity;
};

extern TerminalSettings terminal_settings;

/*
 * The terminal's error output: standard error, after the script's name and
 * line when a script is being read; standard output and the query output
 * are flushed first so that messages stay in order with results.
 */
extern void print_terminal_error(const char *fmt, ...) vq_attribute_printf(1, 2);

#endif							/* VQ_TERMINAL_SETTINGS_H */
