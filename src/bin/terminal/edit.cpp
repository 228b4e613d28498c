/*
 * edit.cpp
 *	  The query buffer edited in an external editor (\e), a function's
 *	  definition edited (\ef) or shown (\sf), the buffer written to a file
 *	  or pipe (\w), or run every few seconds until the interrupt key (\watch).
 *
 * The editor is started by fork and execvp with its arguments as separate
 * words, so no shell ever reads the file name.  The temporary edit file
 * is created exclusively with owner-only permissions and removed after
 * the edit, also when the editor failed.  A change is seen by the file's
 * modification time to the nanosecond and by its size, so that an editor
 * that saves within the same second is not missed.
 */
#include "c.h"

#include "edit.h"

#include "common.h"
#include "print.h"
#include "settings.h"

#include "common/fe_memutils.h"
#include "libwq.h"
#include "port/path.h"
#include "port/vq_snprintf.h"
#include "sql_quoting.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

int
run_program(const char *const *argv)
{
	fflush(stdout);
	fflush(stderr);
	pid_t		child = fork();

	if (child == 0)
	{
		sigset_t	none;

		/* The terminal blocks the interrupt keys for its cancel thread; the program gets them. */
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		execvp(argv[0], const_cast<char *const *>(argv));
		_exit(127);
	}
	if (child < 0)
		return -1;
	int			status;

	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	return status;
}

namespace
{

const char *
editor_name(void)
{
	for (const char *name : {"VQTERM_EDITOR", "EDITOR", "VISUAL"})
	{
		const char *value = getenv(name);

		if (value && *value)
			return value;
	}
	return "vi";
}

/*
 * The editor's words: a value such as "emacs -nw" is the program and its
 * options, split at blanks as crontab and git split it (no shell reads it,
 * so no quoting applies).  A value that as a whole names an executable
 * file stays one word, so that a path with blanks in it still works.
 */
std::vector<std::string>
editor_words(const char *editor)
{
	std::vector<std::string> words;

	if (strpbrk(editor, " \t") == nullptr || access(editor, X_OK) == 0)
	{
		words.emplace_back(editor);
		return words;
	}
	for (const char *p = editor; *p;)
	{
		while (*p == ' ' || *p == '\t')
			p++;
		const char *start = p;

		while (*p && *p != ' ' && *p != '\t')
			p++;
		if (p > start)
			words.emplace_back(start, p);
	}
	if (words.empty())
		words.emplace_back(editor);
	return words;
}

/* Runs the editor on the file, at the line when it is 1 or more. */
bool
run_editor(const char *file, int line)
{
	const char *editor = editor_name();
	std::string line_option;

	if (line > 0)
	{
		const char *option = getenv("VQTERM_EDITOR_LINENUMBER_ARG");

		if (!option)
		{
			print_terminal_error("environment variable VQTERM_EDITOR_LINENUMBER_ARG must be set to specify "
								 "a line number\n");
			return false;
		}
		line_option = option + std::to_string(line);
	}
	std::vector<std::string> words = editor_words(editor);
	std::vector<const char *> argv;

	for (const std::string &word : words)
		argv.push_back(word.c_str());
	if (line > 0)
		argv.push_back(line_option.c_str());
	argv.push_back(file);
	argv.push_back(nullptr);
	int			status = run_program(argv.data());

	if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127))
	{
		print_terminal_error("could not start editor \"%s\"\n", editor);
		return false;
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool
report_file_error(const std::string &file)
{
	print_terminal_error("%s: %s\n", file.c_str(), strerror(errno));
	return false;
}

bool
same_file_state(const struct stat &a, const struct stat &b)
{
	return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
		a.st_size == b.st_size;
}

/* The file's contents into the buffer. */
bool
read_back(const std::string &file, std::string *buffer)
{
	FILE	   *stream = fopen(file.c_str(), "rb");

	if (!stream)
		return report_file_error(file);
	std::string contents;
	char		piece[1024];
	size_t		n;

	while ((n = fread(piece, 1, sizeof(piece), stream)) > 0)
		contents.append(piece, n);
	bool		failed = ferror(stream) != 0;

	fclose(stream);
	if (failed)
		return report_file_error(file);
	*buffer = contents;
	return true;
}

/*
 * Edits the named file, or the buffer through a temporary file when no
 * name is given; *changed tells whether the file changed.  The buffer then
 * holds the named file, changed or not; the temporary file is read back
 * only when it changed.
 */
bool
edit_buffer(const char *name, std::string *buffer, int line, bool *changed)
{
	std::string file;
	bool		temporary = name == nullptr;

	if (changed)
		*changed = false;
	if (temporary)
	{
		const char *dir = getenv("TMPDIR");

		if (!dir || !*dir)
			dir = "/tmp";
		file = std::string(dir) + "/vqterm.edit." + std::to_string(getpid()) + ".sql";
		int			fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

		if (fd < 0)
		{
			print_terminal_error("could not open temporary file \"%s\": %s\n", file.c_str(), strerror(errno));
			return false;
		}
		if (buffer->empty() || buffer->back() != '\n')
			*buffer += '\n';
		bool		ok = write(fd, buffer->data(), buffer->size()) == static_cast<ssize_t>(buffer->size());

		if (close(fd) != 0)
			ok = false;
		if (!ok)
		{
			report_file_error(file);
			unlink(file.c_str());
			return false;
		}
	}
	else
		file = name;

	struct stat before;
	struct stat after;
	bool		ok;

	if (stat(file.c_str(), &before) != 0)
		ok = report_file_error(file);
	else if (!run_editor(file.c_str(), line))
		ok = false;
	else if (stat(file.c_str(), &after) != 0)
		ok = report_file_error(file);
	else
	{
		bool		same = same_file_state(before, after);

		/* A named file is loaded also when unchanged: the buffer is that file. */
		ok = same && temporary ? true : read_back(file, buffer);
		if (ok && changed && !same)
			*changed = true;
	}
	if (temporary && unlink(file.c_str()) != 0)
		ok = report_file_error(file);
	return ok;
}

bool
all_digits(const char *text)
{
	if (!*text)
		return false;
	for (const char *p = text; *p; p++)
		if (*p < '0' || *p > '9')
			return false;
	return true;
}

}								/* namespace */

BackslashResult
command_edit(StatementScanner *scanner, std::string *query)
{
	char	   *file = scan_command_argument(scanner, ARG_NORMAL, nullptr, true);
	char	   *line_text = file ? scan_command_argument(scanner, ARG_NORMAL, nullptr, true) : nullptr;
	bool		ok = true;
	int			line = -1;

	if (!query)
	{
		print_terminal_error("no query buffer\n");
		ok = false;
	}
	else
	{
		if (file && !line_text && all_digits(file))
		{
			line_text = file;
			file = nullptr;
		}
		if (line_text)
		{
			line = atoi(line_text);
			if (line < 1)
			{
				print_terminal_error("invalid line number: %s\n", line_text);
				ok = false;
			}
		}
		if (ok && file)
			canonicalize_path(file);
		if (ok)
			ok = edit_buffer(file, query, line, nullptr);
	}
	tool_free(file);
	tool_free(line_text);
	return ok ? CMD_NEWEDIT : CMD_ERROR;
}

namespace
{

/*
 * A line number at the end of the text, after a space or ')': -1 when
 * there is none, 0 when it is not above 0 (after a message), else the
 * number, the text cut after the separator.  A text of digits only is a
 * name, not a line number.
 */
int
split_line_number(char *text)
{
	if (!text || !*text)
		return -1;
	char	   *end = text + strlen(text);

	while (end > text && end[-1] == ' ')
		end--;
	if (end == text || end[-1] < '0' || end[-1] > '9')
		return -1;
	char	   *digits = end;

	while (digits > text && digits[-1] >= '0' && digits[-1] <= '9')
		digits--;
	if (digits == text || (digits[-1] != ' ' && digits[-1] != ')'))
		return -1;
	std::string number(digits, end);
	long		value = strtol(number.c_str(), nullptr, 10);

	if (value <= 0 || value > INT_MAX)
	{
		print_terminal_error("invalid line number: %s\n", number.c_str());
		return 0;
	}
	*digits = '\0';
	return static_cast<int>(value);
}

/* A short error for a lookup that failed or did not give exactly one row. */
void
print_result_error(const WQresult *result)
{
	const char *severity = WQresultErrorField(result, WQ_FIELD_SEVERITY);
	const char *message = WQresultErrorField(result, WQ_FIELD_MESSAGE);

	if (severity)
		print_terminal_error("%s:  %s\n", severity, message ? message : "(not available)");
	else
		print_terminal_error("ERROR:  %s\n", message ? message : "(not available)");
}

/* The single value of a statement run directly, unechoed; false after a short error. */
bool
fetch_single_value(const char *sql, std::string *value)
{
	if (!terminal_settings.connection)
	{
		print_terminal_error("You are currently not connected to a database.\n");
		return false;
	}
	WQresult   *result = WQexec(terminal_settings.connection, sql);
	bool		ok = WQresultStatus(result) == WQ_ROWS && WQntuples(result) == 1;

	if (ok)
		*value = WQgetvalue(result, 0, 0);
	else
		print_result_error(result);
	WQclear(result);
	return ok;
}

/* The function named by a name or a signature with argument types. */
bool
find_function_oid(const char *text, unsigned int *oid)
{
	WQbuffer	sql = WQbufferCreate();

	WQbufferAppendStr(sql, "SELECT ");
	appendLiteralForConnection(sql, text, terminal_settings.connection);
	WQbufferAppend(sql, "::vq_catalog.%s::vq_catalog.oid", strchr(text, '(') ? "regprocedure" : "regproc");
	std::string value;
	bool		ok = fetch_single_value(sql->data, &value);

	WQbufferDestroy(sql);
	if (ok)
		*oid = static_cast<unsigned int>(strtoul(value.c_str(), nullptr, 10));
	return ok;
}

bool
fetch_function_definition(unsigned int oid, std::string *buffer)
{
	char		sql[80];

	vq_snprintf(sql, sizeof(sql), "SELECT vq_catalog.vq_get_functiondef(%u)", oid);
	return fetch_single_value(sql, buffer);
}

/* How many lines come before the first line beginning with "AS " (the body's first). */
int
lines_before_body(const std::string &definition)
{
	int			lines = 0;

	for (size_t start = 0; start < definition.size(); lines++)
	{
		if (definition.compare(start, 3, "AS ") == 0)
			return lines;
		size_t		newline = definition.find('\n', start);

		if (newline == std::string::npos)
			break;
		start = newline + 1;
	}
	return 0;
}

bool
server_shows_function_source(const char *what)
{
	int			version = terminal_settings.server_version;

	if (version != 0 && version < 80400)
	{
		print_terminal_error("The server (version %d.%d) does not support %s function source.\n",
							 version / 10000, (version / 100) % 100, what);
		return false;
	}
	return true;
}

const char function_template[] =
	"CREATE FUNCTION ( )\n"
	" RETURNS \n"
	" LANGUAGE \n"
	" -- common options:  IMMUTABLE  STABLE  STRICT  SECURITY DEFINER\n"
	"AS $function$\n"
	"\n"
	"$function$\n";

}								/* namespace */

BackslashResult
command_edit_function(StatementScanner *scanner, std::string *query)
{
	char	   *function = scan_command_argument(scanner, ARG_WHOLE_LINE, nullptr, true);
	BackslashResult result = CMD_ERROR;

	if (function)
		strip_trailing_semicolons(function);
	int			line = -1;

	if (!server_shows_function_source("editing"))
		;
	else if (!query)
		print_terminal_error("no query buffer\n");
	else if ((line = split_line_number(function)) == 0)
		;
	else
	{
		bool		ok = true;

		/* The blank before a line number is no part of the name. */
		if (function)
			strip_trailing_semicolons(function);
		if (!function || !*function)
		{
			*query = function_template;
			line = -1;
		}
		else
		{
			unsigned int oid;

			ok = find_function_oid(function, &oid) && fetch_function_definition(oid, query);
			if (ok && line > 0)
				line += lines_before_body(*query);
		}
		bool		changed = false;

		if (ok && edit_buffer(nullptr, query, line, &changed))
		{
			if (changed)
				result = CMD_NEWEDIT;
			else
			{
				puts("No changes");
				result = CMD_SKIP_LINE;
			}
		}
	}
	tool_free(function);
	return result;
}

bool
command_show_function(const char *name, StatementScanner *scanner)
{
	char	   *function = scan_command_argument(scanner, ARG_WHOLE_LINE, nullptr, true);
	bool		ok = false;
	std::string definition;

	if (function)
		strip_trailing_semicolons(function);
	unsigned int oid;

	if (!server_shows_function_source("showing"))
		;
	else if (!function || !*function)
		print_terminal_error("function name is required\n");
	else if (find_function_oid(function, &oid) && fetch_function_definition(oid, &definition))
	{
		FILE	   *out = terminal_settings.query_output;
		bool		paged = false;

		if (out == stdout)
		{
			int			lines = 1;

			for (char c : definition)
				lines += c == '\n';
			out = pager_open(lines, terminal_settings.print_options.table.pager);
			paged = out != stdout;
		}
		if (strchr(name, '+') == nullptr)
			fputs(definition.c_str(), out);
		else
		{
			bool		in_body = false;
			int			number = 0;
			size_t		start = 0;

			while (start < definition.size())
			{
				size_t		newline = definition.find('\n', start);
				size_t		end = newline == std::string::npos ? definition.size() : newline;
				std::string text = definition.substr(start, end - start);

				if (!in_body && text.compare(0, 3, "AS ") == 0)
					in_body = true;
				if (in_body)
					fprintf(out, "%-7d %s\n", ++number, text.c_str());
				else
					fprintf(out, "        %s\n", text.c_str());
				start = end + 1;
			}
		}
		if (paged)
			pager_close(out);
		ok = true;
	}
	tool_free(function);
	return ok;
}

bool
command_write(const char *name, StatementScanner *scanner, const std::string *query)
{
	char	   *target = scan_command_argument(scanner, ARG_FILE_PIPE, nullptr, true);
	bool		ok = false;

	if (!query)
		print_terminal_error("no query buffer\n");
	else if (!target)
		print_terminal_error("\\%s: missing required argument\n", name);
	else
	{
		bool		pipe = target[0] == '|';
		FILE	   *stream;

		if (pipe)
		{
			fflush(stdout);
			fflush(stderr);
			stream = popen(target + 1, "w");
		}
		else
		{
			canonicalize_path(target);
			stream = fopen(target, "w");
		}
		if (!stream)
			print_terminal_error("%s: %s\n", target, strerror(errno));
		else
		{
			if (!query->empty())
				fprintf(stream, "%s\n", query->c_str());
			int			closed = pipe ? pclose(stream) : fclose(stream);

			ok = closed != -1 && (pipe || closed == 0);
			if (!ok)
				print_terminal_error("%s: %s\n", target, strerror(errno));
		}
	}
	tool_free(target);
	return ok;
}

namespace
{

void
watch_title(char *title, size_t size, long seconds)
{
	time_t		now = time(nullptr);
	char		when[32];

	ctime_r(&now, when);
	vq_snprintf(title, size, "Watch every %lds\t%s", seconds, when);
}

bool
watch_query(const std::string *query, long seconds)
{
	if (!query || query->empty())
	{
		print_terminal_error("\\watch cannot be used with an empty query\n");
		return false;
	}
	PrintQueryOptions options = terminal_settings.print_options;
	char		title[50];

	options.table.pager = 0;
	options.title = title;
	cancel_requested = false;
	for (;;)
	{
		watch_title(title, sizeof(title), seconds);
		WQresult   *result = run_internal_query(query->c_str(), false);

		if (!result)
			return true;
		if (cancel_requested)
		{
			WQclear(result);
			return true;
		}
		bool		ok = true;

		switch (WQresultStatus(result))
		{
			case WQ_EMPTY_QUERY:
				print_terminal_error("\\watch cannot be used with an empty query\n");
				ok = false;
				break;
			case WQ_COMMAND_DONE:
				fprintf(terminal_settings.query_output, "%s\n%s\n\n", title, WQcmdStatus(result));
				break;
			case WQ_ROWS:
				print_rows_with(result, &options, terminal_settings.query_output);
				break;
			case WQ_COPY_IN:
			case WQ_COPY_OUT:
			case WQ_COPY_BOTH:
				print_terminal_error("\\watch cannot be used with COPY\n");
				ok = false;
				break;
			default:
				print_terminal_error("unexpected result status for \\watch\n");
				ok = false;
				break;
		}
		WQclear(result);
		fflush(terminal_settings.query_output);
		if (!ok)
			return false;
		for (long i = 0; i < seconds && !cancel_requested; i++)
			sleep(1);
		if (cancel_requested)
			return true;
	}
}

}								/* namespace */

bool
command_watch(StatementScanner *scanner, std::string *query)
{
	char	   *arg = scan_command_argument(scanner, ARG_NORMAL, nullptr, true);
	long		seconds = arg ? strtol(arg, nullptr, 10) : 2;

	if (seconds < 1)
		seconds = 1;
	tool_free(arg);
	bool		ok = watch_query(query, seconds);

	if (query)
		query->clear();
	scanner_reset_state(scanner);
	return ok;
}
