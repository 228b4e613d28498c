/*
 * copy_command.cpp
 *	  \copy: the command's arguments parsed into the pieces of a COPY
 *	  statement whose data come from or go to this side of the connection
 *	  (a local file, a local program, the terminal's own standard streams
 *	  or the input being read), the stream opened, and the statement sent.
 */
#include "c.h"

#include "copy.h"

#include "common.h"
#include "scanner.h"
#include "settings.h"

#include "common/wait_error.h"
#include "libwq.h"
#include "port/path.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace
{

// The pieces of a \copy line as parse_copy_arguments leaves them. before and after frame the
// server's statement, while the other fields only decide which stream is opened on this side and
// never reach the server.
struct CopyArguments
{
	// What stands between COPY and FROM or TO. Most pieces are put in with a space before them, so
	// for "public.t (a, b)" it holds " public.t ( a, b )".
	std::string before;
	// The options after the file or stream name, passed on as written; unset when nothing follows.
	std::optional<std::string> after;
	// The file name, or the command text when program is set, without its quotes. It stays unset
	// for the standard streams, and run_copy_command uses that to tell which streams it has to
	// close.
	std::optional<std::string> file;
	bool		program = false;
	// Set for pstdin and pstdout, which mean the terminal's own streams; with plain stdin and
	// stdout the current input or the query output is used instead.
	bool		terminal_stream = false;
	bool		from = false;
};

/* The text being split into tokens and the place reached. */
struct TokenReader
{
	std::string text;
	size_t		pos = 0;
};

// The byte length of the character at a position in the connection's encoding. A result below 1 is
// raised to 1 so that the loops stepping by it always move on. The length may reach past the end
// of the text, so callers clamp it.
size_t
char_length(const std::string &text, size_t at)
{
	int			n = WQmblen(text.c_str() + at, terminal_settings.encoding);

	return n < 1 ? 1 : static_cast<size_t>(n);
}

/* The token without its quotes: a doubled quote gives one, the escape protects the next character. */
std::string
strip_token_quotes(const std::string &token, char quote, char escape)
{
	std::string out;
	size_t		i = 0;
	size_t		n = token.size();

	if (n > 0 && token[0] == quote)
		i = 1;
	// The test against i keeps a token that is a single quote character from being cut at both
	// ends: there i and n are both 1 and the result is empty.
	if (n > i && token[n - 1] == quote)
		n--;
	while (i < n)
	{
		// Tested before the escape. With a single quote as quote, 'it''s' gives it's.
		if (token[i] == quote && i + 1 < n && token[i + 1] == quote)
		{
			out += quote;
			i += 2;
			continue;
		}
		if (escape && token[i] == escape && i + 1 < n)
			i++;
		// A multibyte character cut off at the end of the token may claim more bytes than are
		// left, so the copy stops at n.
		size_t		len = std::min(char_length(token, i), n - i);

		out.append(token, i, len);
		i += len;
	}
	return out;
}

/*
 * The next token: a delimiter character alone, a quoted text (with its
 * quotes unless remove_quotes), or a run up to whitespace, a delimiter or
 * a quote.  The whitespace character right after a token is consumed with
 * it.  Nothing at the end of the text.
 */
std::optional<std::string>
next_token(TokenReader &reader, const char *whitespace, const char *delimiters, const char *quotes,
		   char escape, bool e_strings, bool remove_quotes)
{
	const std::string &t = reader.text;
	size_t		i = reader.pos;
	// strchr also finds a set's terminating null, so a null character has to be ruled out first.
	// An empty set then matches nothing, which is how callers switch a class off.
	auto		in = [](const char *set, char c) { return c != '\0' && strchr(set, c) != nullptr; };

	while (i < t.size() && in(whitespace, t[i]))
		i++;
	if (i >= t.size())
	{
		reader.pos = i;
		return std::nullopt;
	}
	size_t		start = i;
	char		quote = 0;
	char		esc = escape;

	if (in(delimiters, t[i]))
		i++;
	else
	{
		// An E before the opening quote belongs to the token and makes the backslash an escape for
		// this string, whatever escape the caller passed. Without this, E'a\'b' would end at the
		// middle quote.
		if (e_strings && (t[i] == 'E' || t[i] == 'e') && i + 1 < t.size() && t[i + 1] == '\'')
		{
			quote = '\'';
			esc = '\\';
			i++;
		}
		else if (in(quotes, t[i]))
			quote = t[i];
		if (quote)
		{
			for (i++; i < t.size();)
			{
				// The escape and the whole character after it are stepped over together, so an
				// escaped quote does not end the string. The escape test comes first because it
				// would otherwise be taken as an ordinary character.
				if (esc && t[i] == esc && i + 1 < t.size())
					i += 1 + char_length(t, i + 1);
				else if (t[i] == quote)
				{
					// A doubled quote is data and the string goes on; a single one ends it. A
					// string without a closing quote runs to the end of the text and is returned
					// as it is.
					if (i + 1 < t.size() && t[i + 1] == quote)
						i += 2;
					else
					{
						i++;
						break;
					}
				}
				else
					i += char_length(t, i);
			}
		}
		else
			while (i < t.size() && !in(whitespace, t[i]) && !in(delimiters, t[i]) && !in(quotes, t[i]))
				i += char_length(t, i);
	}
	// Steps of a whole character can carry i past the end when the last one is incomplete, hence
	// the clamp here and on the stored position.
	std::string token = t.substr(start, std::min(i, t.size()) - start);

	if (i < t.size() && in(whitespace, t[i]))
		i++;
	reader.pos = std::min(i, t.size());
	if (remove_quotes && quote)
		return strip_token_quotes(token, quote, esc);
	return token;
}

constexpr const char *blanks = " \t\n\r";

bool
end_of_line_error(void)
{
	print_terminal_error("\\copy: parse error at end of line\n");
	return false;
}

bool
token_error(const std::string &token)
{
	print_terminal_error("\\copy: parse error at \"%s\"\n", token.c_str());
	return false;
}

// Reads [binary] followed by a table, with optional schema and column list, or by a query in
// parentheses, then from or to, then the target and the options. Tokens keep their quotes, so
// quoted names reach the server unchanged. On false a message has been printed and *parsed may be
// half filled.
bool
parse_copy_arguments(const char *args, CopyArguments *parsed)
{
	if (!args)
	{
		print_terminal_error("\\copy: arguments required\n");
		return false;
	}
	TokenReader reader;

	reader.text = args;
	auto		plain = [&reader]() { return next_token(reader, blanks, ".,()", "\"", 0, false, false); };
	std::optional<std::string> token = plain();

	if (!token)
		return end_of_line_error();
	if (strcasecmp(token->c_str(), "binary") == 0)
	{
		parsed->before += " " + *token;
		if (!(token = plain()))
			return end_of_line_error();
	}
	if ((*token)[0] == '(')
	{
		// Whether a backslash protects a quote inside the query depends on the server's string
		// setting. A wrong choice would misplace the end of a string and miscount the parentheses.
		char		escape = standard_strings_on() ? 0 : '\\';
		int			depth = 1;

		while (depth > 0)
		{
			// Each token is added before the next is read, so the loop ends with the last closing
			// parenthesis still in token and the line after the block adds it. For "(select (1))"
			// depth goes 1, 2, 1, 0 and before becomes " ( select ( 1 ) )".
			parsed->before += " " + *token;
			if (!(token = next_token(reader, blanks, "()", "\"'", escape, true, false)))
				return end_of_line_error();
			if (*token == "(")
				depth++;
			else if (*token == ")")
				depth--;
		}
	}
	parsed->before += " " + *token;
	if (!(token = plain()))
		return end_of_line_error();
	if (*token == ".")
	{
		// Added without spaces, so "public . t" and "public.t" both give " public.t".
		parsed->before += *token;
		if (!(token = plain()))
			return end_of_line_error();
		parsed->before += *token;
		if (!(token = plain()))
			return end_of_line_error();
	}
	if (*token == "(")
	{
		parsed->before += " " + *token;
		// Commas are no delimiters here and stay attached to the column names. The loop ends once
		// the closing parenthesis itself has been added.
		do
		{
			if (!(token = next_token(reader, blanks, "()", "\"", 0, false, false)))
				return end_of_line_error();
			parsed->before += " " + *token;
		} while (*token != ")");
		if (!(token = plain()))
			return end_of_line_error();
	}
	if (strcasecmp(token->c_str(), "from") == 0)
		parsed->from = true;
	else if (strcasecmp(token->c_str(), "to") != 0)
		return token_error(*token);
	// No delimiters from here on, so a path such as /tmp/a.b,c stays one token; only blanks or a
	// single quote end it.
	if (!(token = next_token(reader, blanks, "", "'", 0, false, false)))
		return end_of_line_error();
	// The keywords are compared with the quotes still on, so a quoted 'program' or 'stdin' is
	// taken as a file name.
	if (strcasecmp(token->c_str(), "program") == 0)
	{
		if (!(token = next_token(reader, blanks, "", "'", 0, false, false)))
			return end_of_line_error();
		// The command must be one quoted string, since unquoted it would end at the first blank.
		// The size test keeps a lone quote from counting as both opening and closing.
		if (token->size() < 2 || token->front() != '\'' || token->back() != '\'')
			return token_error(*token);
		parsed->file = strip_token_quotes(*token, '\'', 0);
		parsed->program = true;
	}
	else if (strcasecmp(token->c_str(), "stdin") == 0 || strcasecmp(token->c_str(), "stdout") == 0)
		;
	else if (strcasecmp(token->c_str(), "pstdin") == 0 || strcasecmp(token->c_str(), "pstdout") == 0)
		parsed->terminal_stream = true;
	else
		parsed->file = strip_token_quotes(*token, '\'', 0);
	// With empty sets nothing splits the text, so this call returns the whole remainder in one
	// piece. The one blank after the target was consumed with it.
	if (std::optional<std::string> rest = next_token(reader, "", "", "", 0, false, false))
		parsed->after = *rest;
	return true;
}

}								/* namespace */

bool
run_copy_command(const char *args)
{
	CopyArguments parsed;

	if (!parse_copy_arguments(args, &parsed))
		return false;
	std::string file = parsed.file.value_or("");

	if (parsed.file && !parsed.program)
	{
		// The path is rewritten in place and may get shorter, so the string is cut to the new
		// length afterwards. A program's command text is no path and is left alone.
		canonicalize_path(&file[0]);
		file.resize(strlen(file.c_str()));
	}
	// A file or program opened below belongs to this function and is closed here; the other four
	// choices are shared streams that must stay open. Mode "wb" empties an existing file before
	// the server has seen the statement.
	FILE	   *stream;

	if (parsed.program)
	{
		// Buffered output is written first so that it appears ahead of what the program prints.
		fflush(stdout);
		fflush(stderr);
		// popen can fail without setting errno, and the message below must not report a leftover
		// error.
		errno = 0;
		stream = popen(file.c_str(), parsed.from ? "r" : "w");
	}
	else if (parsed.file)
		stream = fopen(file.c_str(), parsed.from ? "rb" : "wb");
	else if (parsed.from)
		stream = parsed.terminal_stream ? stdin : terminal_settings.current_source;
	else
		stream = parsed.terminal_stream ? stdout : terminal_settings.query_output;
	if (!stream)
	{
		if (parsed.program)
			print_terminal_error("could not execute command \"%s\": %s\n", file.c_str(), strerror(errno));
		else
			print_terminal_error("%s: %s\n", file.c_str(), strerror(errno));
		return false;
	}
	if (!parsed.program)
	{
		struct stat st;

		// A directory can be opened for reading on some systems and would fail only at the first
		// read, after the COPY had started. It is caught while nothing has been sent.
		if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode))
		{
			if (parsed.file)
				fclose(stream);
			print_terminal_error("%s: cannot copy from/to a directory\n", file.c_str());
			return false;
		}
	}
	// The server only sees STDIN or STDOUT. "t from 'a.csv' csv" becomes "COPY  t FROM STDIN csv".
	std::string sql = "COPY " + parsed.before + (parsed.from ? " FROM STDIN " : " TO STDOUT ") +
		parsed.after.value_or("");

	// The stream travels to the COPY data loops through the shared settings. It is reset right
	// after the statement, before the stream is closed, so that no later COPY finds a closed one.
	terminal_settings.copy_stream = stream;
	bool		ok = send_user_query(sql.c_str());

	terminal_settings.copy_stream = nullptr;
	if (parsed.program)
	{
		// pclose waits for the program. -1 means the wait itself failed; any other nonzero status
		// means the program did, and that fails the command even if the server's COPY succeeded.
		int			status = pclose(stream);

		if (status == -1)
		{
			print_terminal_error("could not close pipe to external command: %s\n", strerror(errno));
			ok = false;
		}
		else if (status != 0)
		{
			char	   *reason = wait_result_to_str(status);

			print_terminal_error("%s: %s\n", file.c_str(), reason);
			free(reason);
			ok = false;
		}
	}
	else if (parsed.file && fclose(stream) != 0)
	{
		// fclose writes out what is still buffered, so a full disk may show up only here.
		print_terminal_error("%s: %s\n", file.c_str(), strerror(errno));
		ok = false;
	}
	return ok;
}
