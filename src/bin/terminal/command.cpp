/*
 * command.cpp
 *	  The backslash-command dispatcher and the commands that are a few
 *	  lines each.
 */
#include "c.h"

#include "mainloop.h"

#include "common.h"
#include "connect.h"
#include "copy.h"
#include "describe_command.h"
#include "edit.h"
#include "help.h"
#include "large_object.h"
#include "pset.h"
#include "sql_help.h"
#include "settings.h"
#include "variables.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "port/vq_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

/* One argument of the kind given, or null at the end of the command. */
static char *
next_argument(StatementScanner *scanner, ArgumentKind kind, char *quote, bool strip)
{
	return scan_command_argument(scanner, kind, quote, strip);
}

/* \echo and \qecho: the arguments separated by spaces; an unquoted -n drops the newline. */
static void
command_echo(StatementScanner *scanner, FILE *out)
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
				fputc(' ', out);
			fputs(arg, out);
			first = false;
		}
		tool_free(arg);
	}
	if (newline)
		fputc('\n', out);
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
command_include(const char *name, StatementScanner *scanner, bool relative)
{
	char	   *file = next_argument(scanner, ARG_NORMAL, nullptr, true);

	if (!file)
	{
		print_terminal_error("\\%s: missing required argument\n", name);
		return false;
	}
	int			status = run_script_file(file, false, relative);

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

static bool
named(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr,
	  const char *d = nullptr)
{
	for (const char *candidate : {a, b, c, d})
		if (candidate && strcmp(name, candidate) == 0)
			return true;
	return false;
}

/*
 * Whether a name beginning with d is one of the describe commands: only
 * the characters that choose the listing are looked at, so a longer name
 * such as \dux is \du.
 */
static bool
is_describe_name(const char *name)
{
	const char *after = name + 1;

	switch (after[0])
	{
		case '\0':
		case '+':
		case 'S':
		case 't':
		case 'v':
		case 'm':
		case 's':
		case 'i':
		case 'E':
		case 'a':
		case 'b':
		case 'c':
		case 'C':
		case 'd':
		case 'D':
		case 'g':
		case 'u':
		case 'l':
		case 'L':
		case 'n':
		case 'o':
		case 'O':
		case 'p':
		case 'T':
		case 'x':
		case 'y':
			return true;
		case 'e':
			return after[1] && strchr("stuw", after[1]) != nullptr;
		case 'f':
			return true;
		case 'F':
			return after[1] == '\0' || strchr("+dpt", after[1]) != nullptr;
		case 'r':
			return strncmp(name, "drds", 4) == 0;
		default:
			return false;
	}
}

/* The \pset shortcuts: one option, the command's single argument or none as its value. */
static bool
pset_shortcut(const char *option, StatementScanner *scanner, bool strip)
{
	char	   *value = next_argument(scanner, ARG_NORMAL, nullptr, strip);
	bool		ok = set_print_option(option, value, &terminal_settings.print_options,
									  terminal_settings.quiet);

	tool_free(value);
	return ok;
}

static bool
toggle_format(PrintFormat other, const char *other_name)
{
	PrintFormat current = terminal_settings.print_options.table.format;

	return set_print_option("format", current == other ? "aligned" : other_name,
							&terminal_settings.print_options, terminal_settings.quiet);
}

static bool
command_pset(const char *name, StatementScanner *scanner)
{
	char	   *option = next_argument(scanner, ARG_NORMAL, nullptr, false);
	char	   *value = option ? next_argument(scanner, ARG_NORMAL, nullptr, false) : nullptr;
	bool		ok = false;

	if (!option)
		print_terminal_error("\\%s: missing required argument\n", name);
	else
		ok = set_print_option(option, value, &terminal_settings.print_options, terminal_settings.quiet);
	tool_free(option);
	tool_free(value);
	return ok;
}

static bool
command_cd(const char *name, StatementScanner *scanner)
{
	char	   *arg = next_argument(scanner, ARG_NORMAL, nullptr, true);
	char	   *dir = arg ? arg : tool_strdup("/");
	bool		ok = chdir(dir) == 0;

	if (!ok)
		print_terminal_error("\\%s: could not change directory to \"%s\": %s\n", name, dir,
							 strerror(errno));
	canonicalize_path(dir);
	tool_free(terminal_settings.directory_name);
	terminal_settings.directory_name = dir;
	return ok;
}

static bool
command_prompt(const char *name, StatementScanner *scanner)
{
	char	   *first = next_argument(scanner, ARG_NORMAL, nullptr, false);
	char	   *second = first ? next_argument(scanner, ARG_NORMAL, nullptr, false) : nullptr;

	if (!first)
	{
		print_terminal_error("\\%s: missing required argument\n", name);
		return false;
	}
	const char *text = second ? first : nullptr;
	const char *variable = second ? second : first;
	char	   *value;

	if (terminal_settings.input_file_name)
	{
		bool		failed;

		if (text)
			fputs(text, stdout);
		fflush(stdout);
		value = read_source_line(stdin, &failed);
	}
	else
		value = simple_prompt(text ? text : "", 4096, true);

	bool		ok = var_set(terminal_settings.variables, variable, value ? value : "");

	if (!ok)
		print_terminal_error("\\%s: error while setting variable\n", name);
	free(value);
	tool_free(first);
	tool_free(second);
	return ok;
}

static bool
command_setenv(const char *name, StatementScanner *scanner)
{
	char	   *variable = next_argument(scanner, ARG_NORMAL, nullptr, false);
	char	   *value = variable ? next_argument(scanner, ARG_NORMAL, nullptr, false) : nullptr;
	bool		ok = false;

	if (!variable)
		print_terminal_error("\\%s: missing required argument\n", name);
	else if (strchr(variable, '='))
		print_terminal_error("\\%s: environment variable name must not contain \"=\"\n", name);
	else
	{
		if (value)
			setenv(variable, value, 1);
		else
			unsetenv(variable);
		ok = true;
	}
	tool_free(variable);
	tool_free(value);
	return ok;
}

static void
command_timing(StatementScanner *scanner)
{
	char	   *arg = next_argument(scanner, ARG_NORMAL, nullptr, false);

	terminal_settings.timing = arg ? parse_bool_value(arg, "\\timing") : !terminal_settings.timing;
	tool_free(arg);
	if (!terminal_settings.quiet)
		puts(terminal_settings.timing ? "Timing is on." : "Timing is off.");
}

/*
 * \! runs its command with /bin/sh -c; without one it starts the user's
 * shell (SHELL, else /bin/sh) directly, so no shell reads the path.
 */
static bool
command_shell(StatementScanner *scanner)
{
	char	   *command = next_argument(scanner, ARG_WHOLE_LINE, nullptr, false);
	const char *shell = getenv("SHELL");

	if (!shell || !*shell)
		shell = "/bin/sh";
	const char *with_command[] = {"/bin/sh", "-c", command, nullptr};
	const char *alone[] = {shell, nullptr};
	int			status = run_program(command && *command ? with_command : alone);

	tool_free(command);
	if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127))
	{
		print_terminal_error("\\!: failed\n");
		return false;
	}
	return true;
}

/* \h: the topic is the rest of the line without trailing spaces and semicolons. */
static void
command_sql_help(StatementScanner *scanner)
{
	char	   *topic = next_argument(scanner, ARG_WHOLE_LINE, nullptr, false);

	if (topic)
		strip_trailing_semicolons(topic);
	printSqlHelp(topic, terminal_settings.print_options.table.pager);
	tool_free(topic);
}

static BackslashResult
execute_backslash_command(const char *name, StatementScanner *scanner, std::string *query)
{
	if (named(name, "echo", "qecho"))
	{
		command_echo(scanner, strcmp(name, "echo") == 0 ? stdout : terminal_settings.query_output);
		return CMD_SKIP_LINE;
	}
	if (named(name, "set"))
		return outcome(command_set(name, scanner));
	if (named(name, "unset"))
		return outcome(command_unset(name, scanner));
	if (named(name, "i", "include"))
		return outcome(command_include(name, scanner, false));
	if (named(name, "ir", "include_relative"))
		return outcome(command_include(name, scanner, true));
	if (named(name, "q", "quit"))
		return CMD_TERMINATE;
	if (named(name, "p", "print"))
	{
		command_print(query);
		return CMD_SKIP_LINE;
	}
	if (named(name, "r", "reset"))
	{
		if (query)
			query->clear();
		scanner_reset_state(scanner);
		if (!terminal_settings.quiet)
			puts("Query buffer reset (cleared).");
		return CMD_SKIP_LINE;
	}
	if (named(name, "g"))
	{
		tool_free(terminal_settings.g_file);
		terminal_settings.g_file = next_argument(scanner, ARG_FILE_PIPE, nullptr, false);
		return CMD_SEND;
	}
	if (named(name, "gset"))
	{
		char	   *prefix = next_argument(scanner, ARG_NORMAL, nullptr, false);

		tool_free(terminal_settings.gset_prefix);
		terminal_settings.gset_prefix = prefix ? prefix : tool_strdup("");
		return CMD_SEND;
	}
	if (named(name, "a"))
		return outcome(toggle_format(PRINT_UNALIGNED, "unaligned"));
	if (named(name, "H", "html"))
		return outcome(toggle_format(PRINT_HTML, "html"));
	if (named(name, "C"))
		return outcome(pset_shortcut("title", scanner, true));
	if (named(name, "f"))
		return outcome(pset_shortcut("fieldsep", scanner, false));
	if (named(name, "t"))
		return outcome(pset_shortcut("tuples_only", scanner, true));
	if (named(name, "T"))
		return outcome(pset_shortcut("tableattr", scanner, false));
	if (named(name, "x"))
		return outcome(pset_shortcut("expanded", scanner, true));
	if (named(name, "pset"))
		return outcome(command_pset(name, scanner));
	if (named(name, "c", "connect"))
		return outcome(command_connect(scanner));
	if (named(name, "conninfo"))
	{
		command_conninfo();
		return CMD_SKIP_LINE;
	}
	if (named(name, "encoding"))
	{
		command_encoding(scanner);
		return CMD_SKIP_LINE;
	}
	if (named(name, "password"))
		return outcome(command_password(scanner));
	if (strcasecmp(name, "copy") == 0)
	{
		char	   *args = next_argument(scanner, ARG_WHOLE_LINE, nullptr, false);
		bool		ok = run_copy_command(args);

		tool_free(args);
		return outcome(ok);
	}
	if (named(name, "o", "out"))
	{
		char	   *file = next_argument(scanner, ARG_FILE_PIPE, nullptr, true);
		bool		ok = set_query_output(file);

		tool_free(file);
		return outcome(ok);
	}
	if (named(name, "cd"))
		return outcome(command_cd(name, scanner));
	if (named(name, "prompt"))
		return outcome(command_prompt(name, scanner));
	if (named(name, "setenv"))
		return outcome(command_setenv(name, scanner));
	if (named(name, "timing"))
	{
		command_timing(scanner);
		return CMD_SKIP_LINE;
	}
	if (named(name, "s"))
	{
		tool_free(next_argument(scanner, ARG_NORMAL, nullptr, true));
		print_terminal_error("history is not supported by this installation\n");
		return CMD_ERROR;
	}
	if (named(name, "!"))
		return outcome(command_shell(scanner));
	if (named(name, "e", "edit"))
		return command_edit(scanner, query);
	if (named(name, "w", "write"))
		return outcome(command_write(name, scanner, query));
	if (named(name, "watch"))
		return outcome(command_watch(scanner, query));
	if (named(name, "ef"))
		return command_edit_function(scanner, query);
	if (named(name, "sf", "sf+"))
		return outcome(command_show_function(name, scanner));
	if (name[0] == 'd' && name[1] == 'l')
	{
		tool_free(next_argument(scanner, ARG_NORMAL, nullptr, true));
		return outcome(lo_list_command());
	}
	if ((name[0] == 'd' && is_describe_name(name)) || named(name, "l", "list", "l+", "list+") || named(name, "z"))
	{
		bool		known;
		bool		ok = run_describe_command(name, scanner, &known);

		return known ? outcome(ok) : CMD_UNKNOWN;
	}
	if (named(name, "?"))
	{
		print_backslash_help(terminal_settings.print_options.table.pager);
		return CMD_SKIP_LINE;
	}
	if (named(name, "copyright"))
	{
		print_copyright();
		return CMD_SKIP_LINE;
	}
	if (named(name, "lo_export", "lo_import", "lo_list", "lo_unlink"))
		return outcome(command_large_object(name, scanner));
	if (named(name, "h", "help"))
	{
		command_sql_help(scanner);
		return CMD_SKIP_LINE;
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
