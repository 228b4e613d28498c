/*
 * command.cpp
 *	  The backslash-command dispatcher and the commands that are a few
 *	  lines each.
 */
#include "c.h"

#include "mainloop.h"

#include "common.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"

#include <cstring>

/* One argument of the kind given, or null at the end of the command. */
static char *
next_argument(StatementScanner *scanner, ArgumentKind kind, char *quote, bool strip)
{
	return scan_command_argument(scanner, kind, quote, strip);
}

static bool
command_echo(StatementScanner *scanner)
{
	bool		newline = true;
	bool		first = true;
	char		quote;

	while (char *arg = next_argument(scanner, ARG_NORMAL, &quote, false))
	{
		if (quote == 0 && strcmp(arg, "-n") == 0)
			newline = false;
		else
		{
			if (!first)
				fputc(' ', stdout);
			fputs(arg, stdout);
			first = false;
		}
		tool_free(arg);
	}
	if (newline)
		fputc('\n', stdout);
	return true;
}

static bool
command_set(const char *name, StatementScanner *scanner)
{
	char	   *variable = next_argument(scanner, ARG_NORMAL, nullptr, false);
	bool		ok = true;

	if (!variable)
	{
		var_print_all(terminal_settings.variables);
		return true;
	}
	std::string value;

	while (char *arg = next_argument(scanner, ARG_NORMAL, nullptr, false))
	{
		value += arg;
		tool_free(arg);
	}
	if (!var_set(terminal_settings.variables, variable, value.c_str()))
	{
		print_terminal_error("\\%s: error while setting variable\n", name);
		ok = false;
	}
	tool_free(variable);
	return ok;
}

static bool
command_unset(const char *name, StatementScanner *scanner)
{
	char	   *variable = next_argument(scanner, ARG_NORMAL, nullptr, false);
	bool		ok = true;

	if (!variable)
	{
		print_terminal_error("\\%s: missing required argument\n", name);
		return false;
	}
	if (!var_set(terminal_settings.variables, variable, nullptr))
	{
		print_terminal_error("\\%s: error while setting variable\n", name);
		ok = false;
	}
	tool_free(variable);
	return ok;
}

static bool
command_include(const char *name, StatementScanner *scanner)
{
	char	   *file = next_argument(scanner, ARG_NORMAL, nullptr, true);

	if (!file)
	{
		print_terminal_error("\\%s: missing required argument\n", name);
		return false;
	}
	int			status = run_script_file(file, false, false);

	tool_free(file);
	return status == 0;
}

static void
command_print(const std::string *query)
{
	if (query && !query->empty())
		printf("%s\n", query->c_str());
	else if (!terminal_settings.quiet)
		puts("Query buffer is empty.");
	fflush(stdout);
}

static BackslashResult
outcome(bool ok)
{
	return ok ? CMD_SKIP_LINE : CMD_ERROR;
}

/*
 * stand-in [terminal-commands] until the terminal's command table
 * Only \set, \unset, \echo, \i, \q, \g, \gset, \p and \r are known; every
 * other name is answered as an unknown command.
 */
static BackslashResult
execute_backslash_command(const char *name, StatementScanner *scanner, std::string *query)
{
	if (strcmp(name, "echo") == 0)
		return outcome(command_echo(scanner));
	if (strcmp(name, "set") == 0)
		return outcome(command_set(name, scanner));
	if (strcmp(name, "unset") == 0)
		return outcome(command_unset(name, scanner));
	if (strcmp(name, "i") == 0 || strcmp(name, "include") == 0)
		return outcome(command_include(name, scanner));
	if (strcmp(name, "q") == 0 || strcmp(name, "quit") == 0)
		return CMD_TERMINATE;
	if (strcmp(name, "p") == 0 || strcmp(name, "print") == 0)
	{
		command_print(query);
		return CMD_SKIP_LINE;
	}
	if (strcmp(name, "r") == 0 || strcmp(name, "reset") == 0)
	{
		if (query)
			query->clear();
		scanner_reset_state(scanner);
		if (!terminal_settings.quiet)
			puts("Query buffer reset (cleared).");
		return CMD_SKIP_LINE;
	}
	if (strcmp(name, "g") == 0)
	{
		tool_free(terminal_settings.g_file);
		terminal_settings.g_file = next_argument(scanner, ARG_FILE_PIPE, nullptr, false);
		return CMD_SEND;
	}
	if (strcmp(name, "gset") == 0)
	{
		char	   *prefix = next_argument(scanner, ARG_NORMAL, nullptr, false);

		tool_free(terminal_settings.gset_prefix);
		terminal_settings.gset_prefix = prefix ? prefix : tool_strdup("");
		return CMD_SEND;
	}
	return CMD_UNKNOWN;
}

BackslashResult
run_backslash_command(StatementScanner *scanner, std::string *query)
{
	char	   *name = scan_command_name(scanner);
	BackslashResult result = execute_backslash_command(name, scanner, query);

	if (result == CMD_UNKNOWN)
	{
		if (terminal_settings.current_source_is_interactive)
			print_terminal_error("Invalid command \\%s. Try \\? for help.\n", name);
		else
			print_terminal_error("invalid command \\%s\n", name);
		result = CMD_ERROR;
	}
	if (result != CMD_ERROR)
	{
		while (char *arg = next_argument(scanner, ARG_NO_EVAL, nullptr, false))
		{
			print_terminal_error("\\%s: extra argument \"%s\" ignored\n", name, arg);
			tool_free(arg);
		}
	}
	else
		tool_free(next_argument(scanner, ARG_WHOLE_LINE, nullptr, false));
	scan_command_end(scanner);
	tool_free(name);
	fflush(terminal_settings.query_output);
	return result;
}
