/*
 * mainloop.cpp
 *	  The read loop: reads lines from a source, feeds them to the scanner,
 *	  sends complete statements and runs backslash commands; and the
 *	  script runner around it.
 */
#include "c.h"

#include "mainloop.h"

#include "common.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "port/vq_strings.h"
#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

/*
 * One line from a stream without its newline, malloc'd; null at the end
 * of the input or on a read error (then *failed is set).
 */
char *
read_source_line(FILE *source, bool *failed)
{
	char	   *line = nullptr;
	size_t		cap = 0;
	ssize_t		n = getline(&line, &cap, source);

	*failed = false;
	if (n < 0)
	{
		*failed = ferror(source) != 0;
		// getline can allocate the buffer even when it returns -1, so it is released on this path
		// too.
		free(line);
		return nullptr;
	}
	if (n > 0 && line[n - 1] == '\n')
		line[n - 1] = '\0';
	return line;
}

/* The console line after the prompt. */
static char *
read_console_line(const char *prompt, bool *failed)
{
	fputs(prompt, stdout);
	fflush(stdout);
	return read_source_line(stdin, failed);
}

// Case does not matter, but the word must end after four letters: "HELP;" and "help me" match,
// "helper" does not because line[4] is 'e'.
static bool
begins_with_help(const char *line)
{
	return strncasecmp(line, "help", 4) == 0 &&
		(line[4] == '\0' || line[4] == ';' || line[4] == ' ' || line[4] == '\t' ||
		 line[4] == '\n' || line[4] == '\r' || line[4] == '\f' || line[4] == '\v');
}

/* Sends the query buffer, keeps it as the previous one and clears it. */
static bool
send_buffer(std::string &query, std::string &previous)
{
	bool		ok = send_user_query(query.c_str());

	// The swap also happens after a failed send, so a backslash command given on an empty buffer
	// can still work on that statement.
	previous.swap(query);
	query.clear();
	return ok;
}

// Returns 0 at the normal end, 1 on a read error, 2 when a non-interactive source is left without
// a connection, and 3 on an interrupt or on a failed statement with on_error_stop set. The source
// settings are saved and put back, so calls may nest.
int
read_eval_loop(FILE *source)
{
	FILE	   *saved_source = terminal_settings.current_source;
	bool		saved_interactive = terminal_settings.current_source_is_interactive;
	uint64_t	saved_line = terminal_settings.line_number;
	std::string query;
	std::string previous;
	StatementScanner *scanner = scanner_new();
	PromptStatus prompt = PROMPT_READY;
	int			eof_count = 0;
	int			result = 0;
	bool		ok = true;
	bool		die_on_error = false;
	bool		interactive;

	terminal_settings.current_source = source;
	interactive = source == stdin && !terminal_settings.not_a_terminal;
	terminal_settings.current_source_is_interactive = interactive;
	terminal_settings.line_number = 0;

	while (result == 0)
	{
		char	   *line;
		bool		read_failed;
		BackslashResult last = CMD_UNKNOWN;
		ssize_t		added_newline;

		if (cancel_requested)
		{
			if (!interactive)
			{
				result = 3;
				break;
			}
			cancel_requested = false;
		}
		fflush(stdout);
		if (interactive)
		{
			if (query.empty())
				prompt = PROMPT_READY;
			line = read_console_line(expand_prompt(prompt), &read_failed);
			/*
			 * An interrupt key pressed while the prompt waited only keeps
			 * the statement being typed; left set, it would silence the
			 * printing of the statement this line runs.
			 */
			cancel_requested = false;
		}
		else
		{
			line = read_source_line(source, &read_failed);
			if (!line && read_failed)
				result = 1;
		}
		if (!line)
		{
			if (!interactive)
				break;
			// With a limit of 3, the first two ends of input in a row print the hint and the third
			// leaves; a line read in between sets the count back to 0.
			int			limit = var_get_int(terminal_settings.variables, "IGNOREEOF", 0, 10, false);

			if (++eof_count >= limit)
			{
				puts(terminal_settings.quiet ? "" : "\\q");
				break;
			}
			if (!terminal_settings.quiet)
				printf("Use \"\\q\" to leave %s.\n", terminal_settings.program_name);
			// The stream's end-of-file mark stays set until cleared, and the next read could then
			// fail at once.
			clearerr(stdin);
			continue;
		}
		eof_count = 0;
		terminal_settings.line_number++;
		// A byte order mark counts only at the start of a source. The two ranges overlap, hence
		// memmove, and the extra byte carries the terminating zero.
		if (terminal_settings.line_number == 1 && terminal_settings.encoding == 6 &&
			strncmp(line, "\xEF\xBB\xBF", 3) == 0)
			memmove(line, line + 3, strlen(line + 3) + 1);
		// Inside an open quote an empty line is part of the literal, so it must still reach the
		// scanner.
		if (line[0] == '\0' && !scanner_in_quote(scanner))
		{
			free(line);
			continue;
		}
		if (interactive && query.empty() && begins_with_help(line))
		{
			puts("You are using vqterm, the command-line interface to Vortaq.");
			fputs("Type:  \\copyright for distribution terms\n"
				  "       \\h for help with SQL commands\n"
				  "       \\? for help with vqterm commands\n"
				  "       \\g or terminate with semicolon to execute query\n"
				  "       \\q to quit\n", stdout);
			free(line);
			continue;
		}
		if (terminal_settings.echo == EchoMode::all && !interactive)
			puts(line);
		fflush(stdout);
		// added_newline holds the buffer size just after the newline was joined on. If "SELECT 1"
		// is followed by a line that starts with a backslash command, the size is still 9 when the
		// command is found, so the newline is taken off again and 8 bytes remain.
		if (!query.empty())
		{
			query += '\n';
			added_newline = static_cast<ssize_t>(query.size());
		}
		else
			added_newline = -1;
		die_on_error = terminal_settings.on_error_stop;
		scanner_begin_line(scanner, line, static_cast<int>(strlen(line)));
		ok = true;
		while (ok || !die_on_error)
		{
			ScanResult scanned = scan_input(scanner, query, &prompt);

			if (scanned == SCAN_SEMICOLON || (scanned == SCAN_EOL && terminal_settings.single_line))
			{
				ok = send_buffer(query, previous);
				last = ok ? CMD_SEND : CMD_ERROR;
				added_newline = -1;
				continue;
			}
			if (scanned != SCAN_BACKSLASH)
				break;
			if (static_cast<ssize_t>(query.size()) == added_newline)
				query.pop_back();
			added_newline = -1;
			last = run_backslash_command(scanner, query.empty() ? &previous : &query);
			ok = last != CMD_ERROR;
			// An empty buffer here means the command worked on the previous statement, so that
			// text is copied back to be sent or edited again.
			if ((last == CMD_SEND || last == CMD_NEWEDIT) && query.empty())
				query = previous;
			if (last == CMD_SEND)
			{
				ok = send_buffer(query, previous);
				scanner_reset_state(scanner);
			}
			else if (last == CMD_TERMINATE)
				break;
			else if (last == CMD_NEWEDIT)
			{
				/* The edited text is scanned again as if it had been typed. */
				scanner_end_line(scanner);
				// The copy takes the place of the line that was read and is freed after the loop
				// like it. The buffer is emptied because scanning the copy fills it again.
				free(line);
				line = strdup(query.c_str());
				if (!line)
				{
					print_terminal_error("out of memory\n");
					exit(1);
				}
				query.clear();
				scanner_reset_state(scanner);
				scanner_begin_line(scanner, line, static_cast<int>(strlen(line)));
				prompt = PROMPT_READY;
			}
		}
		scanner_end_line(scanner);
		free(line);
		if (last == CMD_TERMINATE)
		{
			result = 0;
			break;
		}
		if (!interactive)
		{
			if (!ok && die_on_error)
				result = 3;
			else if (!terminal_settings.connection)
				result = 2;
		}
	}
	// A script's last statement may lack its semicolon; what is left in the buffer is sent at the
	// end of the input.
	if (!query.empty() && !interactive && result == 0)
	{
		ok = send_user_query(query.c_str());
		if (!ok && terminal_settings.on_error_stop)
			result = 3;
		else if (!terminal_settings.connection)
			result = 2;
	}
	scanner_free(scanner);
	terminal_settings.current_source = saved_source;
	terminal_settings.current_source_is_interactive = saved_interactive;
	terminal_settings.line_number = saved_line;
	return result;
}

/* An internal query whose result only says whether it worked. */
static bool
run_internal_command(const char *sql)
{
	WQresult   *result = run_internal_query(sql, false);

	WQclear(result);
	return result != nullptr;
}

// A null name reads standard input without an input file name, while "-" reads it under the name
// "<stdin>". Returns 1 if the file cannot be opened.
int
run_script_file(const char *name, bool single_transaction, bool relative_path)
{
	FILE	   *source = stdin;
	const char *saved_name = terminal_settings.input_file_name;
	char		path[MAXVQPATH];
	int			result = 0;

	if (name && strcmp(name, "-") == 0)
		name = "<stdin>";
	else if (name)
	{
		strlcpy(path, name, sizeof(path));
		canonicalize_path(path);
		// With relative_path set, "c.sql" named from within "a/b.sql" becomes "a/c.sql".
		if (relative_path && terminal_settings.input_file_name && !is_absolute_path(path) &&
			!has_drive_prefix(path))
		{
			char		joined[MAXVQPATH];

			strlcpy(joined, terminal_settings.input_file_name, sizeof(joined));
			get_parent_directory(joined);
			join_path_components(joined, joined, path);
			canonicalize_path(joined);
			strlcpy(path, joined, sizeof(path));
		}
		source = fopen(path, "rb");
		if (!source)
		{
			print_terminal_error("%s: %s\n", path, strerror(errno));
			return 1;
		}
		name = path;
	}
	// name may point into the local path buffer, so the saved name has to be put back before this
	// function returns.
	terminal_settings.input_file_name = name;
	if (single_transaction && !run_internal_command("BEGIN") && terminal_settings.on_error_stop)
		result = 3;
	if (result == 0)
		result = read_eval_loop(source);
	if (single_transaction && !run_internal_command("COMMIT") && terminal_settings.on_error_stop)
		result = 3;
	if (source != stdin)
		fclose(source);
	terminal_settings.input_file_name = saved_name;
	return result;
}
