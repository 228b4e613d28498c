/*
 * scanner.cpp
 *	  The input scanner and the reading of backslash commands, written by
 *	  hand as a state machine with the longest-match rules of the terminal's
 *	  lexer.
 *
 * A line is scanned in a copy ended by two zero bytes.  In an encoding
 * that is not a valid server encoding every byte of a multibyte character
 * after the first is replaced by 0xFF in the copy, so that no trailing
 * byte is taken for a quote or a backslash; text copied out takes the
 * bytes back from the line as read.  A variable reference pushes the
 * variable's value as a buffer of its own, scanned as if typed; a name
 * that is already being expanded is not expanded again.  No token spans
 * two buffers; the lexer state does.
 */
#include "c.h"

#include "scanner.h"

#include "settings.h"
#include "variables.h"
#include "libwq.h"

#include "common/fe_memutils.h"
#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

enum class LexState
{
	initial,
	bit_string,
	comment,
	quoted_identifier,
	hex_string,
	escape_string,
	standard_string,
	dollar_quote,
	unicode_identifier,
	unicode_identifier_end,
	unicode_string,
	unicode_string_end,
	command_name,
	argument_start,
	argument,
	single_quoted_argument,
	back_quoted_argument,
	double_quoted_argument,
	whole_line,
	command_end,
};

}								/* namespace */

/* One buffer being scanned: the outer line or a variable's value. */
struct ExpansionBuffer
{
	char	   *scan;			/* the scan copy, ended by two zero bytes */
	const char *reference;		/* the bytes as read (the scan copy when safe) */
	char	   *reference_copy; /* owned reference of a value, or null */
	size_t		position;
	char	   *name;			/* the variable's name, null for the outer line */
	ExpansionBuffer *next;
};

struct StatementScanner
{
	ExpansionBuffer *stack;		/* expansions, top first */
	ExpansionBuffer outer;
	bool		line_set;
	int			encoding;
	bool		safe_encoding;
	LexState	state;
	int			paren_depth;
	int			comment_depth;
	char	   *dollar_delimiter;
};

static bool
is_space(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

static bool
is_horizontal_space(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\f';
}

static bool
is_newline(unsigned char c)
{
	return c == '\n' || c == '\r';
}

static bool
is_ident_start(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

static bool
is_digit(unsigned char c)
{
	return c >= '0' && c <= '9';
}

static bool
is_variable_char(unsigned char c)
{
	return is_ident_start(c) || is_digit(c);
}

static bool
is_ident_cont(unsigned char c)
{
	return is_variable_char(c) || c == '$';
}

static bool
is_operator_char(unsigned char c)
{
	return c != '\0' && strchr("~!@#^&|`?+-*/%<>=", c) != nullptr;
}

/* The scan copy of text: multibyte trailing bytes become 0xFF when unsafe. */
static char *
make_scan_copy(const char *text, size_t length, int encoding, bool safe)
{
	char	   *copy = static_cast<char *>(palloc(length + 2));

	if (safe)
		memcpy(copy, text, length);
	else
	{
		size_t		i = 0;

		while (i < length)
		{
			int			len = vq_encoding_mblen(encoding, text + i);

			copy[i] = text[i];
			for (int k = 1; k < len && i + k < length; k++)
				copy[i + k] = static_cast<char>(0xFF);
			i += len > 0 ? len : 1;
		}
	}
	copy[length] = '\0';
	copy[length + 1] = '\0';
	return copy;
}

StatementScanner *
scanner_new(void)
{
	StatementScanner *s = static_cast<StatementScanner *>(palloc0(sizeof(StatementScanner)));

	s->state = LexState::initial;
	return s;
}

void
scanner_free(StatementScanner *scanner)
{
	if (scanner->line_set)
		scanner_end_line(scanner);
	if (scanner->dollar_delimiter)
		pfree(scanner->dollar_delimiter);
	pfree(scanner);
}

void
scanner_begin_line(StatementScanner *scanner, const char *line, int length)
{
	scanner->encoding = terminal_settings.encoding;
	scanner->safe_encoding = vq_valid_server_encoding_id(scanner->encoding);
	scanner->outer.scan = make_scan_copy(line, length, scanner->encoding, scanner->safe_encoding);
	scanner->outer.reference = scanner->safe_encoding ? scanner->outer.scan : line;
	scanner->outer.reference_copy = nullptr;
	scanner->outer.position = 0;
	scanner->outer.name = nullptr;
	scanner->outer.next = nullptr;
	scanner->stack = nullptr;
	scanner->line_set = true;
}

static void
pop_expansion(StatementScanner *scanner)
{
	ExpansionBuffer *top = scanner->stack;

	scanner->stack = top->next;
	pfree(top->scan);
	if (top->reference_copy)
		pfree(top->reference_copy);
	if (top->name)
		pfree(top->name);
	pfree(top);
}

void
scanner_end_line(StatementScanner *scanner)
{
	while (scanner->stack)
		pop_expansion(scanner);
	if (scanner->line_set)
		pfree(scanner->outer.scan);
	scanner->outer.scan = nullptr;
	scanner->line_set = false;
}

void
scanner_reset_state(StatementScanner *scanner)
{
	scanner->state = LexState::initial;
	scanner->paren_depth = 0;
	scanner->comment_depth = 0;
	if (scanner->dollar_delimiter)
		pfree(scanner->dollar_delimiter);
	scanner->dollar_delimiter = nullptr;
}

bool
scanner_in_quote(const StatementScanner *scanner)
{
	return scanner->state != LexState::initial;
}

static ExpansionBuffer *
current(StatementScanner *scanner)
{
	return scanner->stack ? scanner->stack : &scanner->outer;
}

/* The unconsumed text of the current buffer. */
static const char *
here(StatementScanner *scanner)
{
	ExpansionBuffer *b = current(scanner);

	return b->scan + b->position;
}

/* Copies n bytes from the current position, taking back the original bytes. */
static void
copy_text(StatementScanner *scanner, size_t offset, size_t n, std::string &out)
{
	ExpansionBuffer *b = current(scanner);
	size_t		start = b->position + offset;

	for (size_t i = 0; i < n; i++)
	{
		char		c = b->scan[start + i];

		if (!scanner->safe_encoding && static_cast<unsigned char>(c) == 0xFF)
			c = b->reference[start + i];
		out += c;
	}
}

static void
emit(StatementScanner *scanner, size_t n, std::string &out)
{
	copy_text(scanner, 0, n, out);
	current(scanner)->position += n;
}

static void
skip(StatementScanner *scanner, size_t n)
{
	current(scanner)->position += n;
}

/* Pops the expansions that are used up; false at the end of the outer line. */
static bool
more_input(StatementScanner *scanner)
{
	while (*here(scanner) == '\0')
	{
		if (scanner->stack == nullptr)
			return false;
		pop_expansion(scanner);
	}
	return true;
}

static bool
name_on_stack(const StatementScanner *scanner, const char *name)
{
	for (const ExpansionBuffer *b = scanner->stack; b; b = b->next)
		if (b->name && strcmp(b->name, name) == 0)
			return true;
	return false;
}

static void
push_expansion(StatementScanner *scanner, const char *value, const char *name)
{
	ExpansionBuffer *b = static_cast<ExpansionBuffer *>(palloc0(sizeof(ExpansionBuffer)));
	size_t		length = strlen(value);

	b->scan = make_scan_copy(value, length, scanner->encoding, scanner->safe_encoding);
	if (scanner->safe_encoding)
		b->reference = b->scan;
	else
	{
		b->reference_copy = pnstrdup(value, length);
		b->reference = b->reference_copy;
	}
	b->name = name ? pstrdup(name) : nullptr;
	b->next = scanner->stack;
	scanner->stack = b;
}

/*
 * The length of a ":name", ":'name'" or ":"name"" reference at t (t[0] is
 * the colon), or 0; *quote is 0, '\'' or '"'.  A quote without its closing
 * quote gives 0.
 */
static size_t
variable_reference(const char *t, char *quote)
{
	const unsigned char *u = reinterpret_cast<const unsigned char *>(t);

	*quote = 0;
	if (is_variable_char(u[1]))
	{
		size_t		n = 1;

		while (is_variable_char(u[n]))
			n++;
		return n;
	}
	if (u[1] == '\'' || u[1] == '"')
	{
		size_t		n = 2;

		while (is_variable_char(u[n]))
			n++;
		if (n > 2 && u[n] == u[1])
		{
			*quote = t[1];
			return n + 1;
		}
	}
	return 0;
}

/*
 * A quoted reference: the value quoted as a literal or an identifier by the
 * client library, for the connection's encoding and string settings.
 * Returns false when the reference stays as written.
 */
static bool
append_quoted_value(const char *value, char quote, std::string &out)
{
	WQconn	   *conn = terminal_settings.connection;
	char	   *quoted;

	if (!conn)
	{
		print_terminal_error("can't escape without active connection\n");
		return false;
	}
	if (quote == '\'')
		quoted = WQescapeLiteral(conn, value, strlen(value));
	else
		quoted = WQescapeIdentifier(conn, value, strlen(value));
	if (!quoted)
	{
		print_terminal_error("%s", WQerrorMessage(conn));
		return false;
	}
	out += quoted;
	WQfreemem(quoted);
	return true;
}

/* A variable's name from a reference, with the bytes as read. */
static std::string
reference_name(StatementScanner *scanner, size_t offset, size_t n)
{
	std::string name;

	copy_text(scanner, offset, n, name);
	return name;
}

/* The end of a "--" comment at t + n (t[n] and t[n + 1] are the dashes). */
static size_t
comment_end(const char *t, size_t n)
{
	while (t[n] && !is_newline(t[n]))
		n++;
	return n;
}

/* Skips characters of a class and "--" comments from t + n. */
static size_t
skip_blanks(const char *t, size_t n, bool (*blank)(unsigned char))
{
	for (;;)
	{
		if (blank(static_cast<unsigned char>(t[n])))
			n++;
		else if (t[n] == '-' && t[n + 1] == '-')
			n = comment_end(t, n);
		else
			return n;
	}
}

/*
 * A quote of a string at t[0]: the length of "'" + whitespace holding a
 * newline + "'" when the string continues that way, else 0.
 */
static size_t
quote_continuation(const char *t)
{
	/* horizontal space and comments, then a newline */
	size_t		n = skip_blanks(t, 1, is_horizontal_space);

	if (!is_newline(t[n]))
		return 0;
	n++;
	/* then any spaces, and comments that end in a newline */
	for (;;)
	{
		if (is_space(t[n]))
			n++;
		else if (t[n] == '-' && t[n + 1] == '-')
		{
			size_t		m = comment_end(t, n);

			if (!is_newline(t[m]))
				break;
			n = m + 1;
		}
		else
			break;
	}
	return t[n] == '\'' ? n + 1 : 0;
}

/* A dollar-quote delimiter "$tag$" at t, or 0; *open is the "$tag" length. */
static size_t
dollar_delimiter(const char *t, size_t *open)
{
	const unsigned char *u = reinterpret_cast<const unsigned char *>(t);
	size_t		n = 1;

	if (is_ident_start(u[1]))
	{
		n = 2;
		while (is_variable_char(u[n]))
			n++;
	}
	*open = n;
	return u[n] == '$' ? n + 1 : 0;
}

/* The length of a UESCAPE clause at t, or 0. */
static size_t
uescape_clause(const char *t)
{
	if (strncasecmp(t, "uescape", 7) != 0)
		return 0;
	size_t		n = skip_blanks(t, 7, is_space);

	if (t[n] == '\'' && t[n + 1] != '\0' && t[n + 2] == '\'')
		return n + 3;
	return 0;
}

/* The length of whitespace (spaces, or one "--" comment) at t, or 0. */
static size_t
whitespace_token(const char *t)
{
	size_t		n = 0;

	if (is_space(t[0]))
	{
		while (is_space(t[n]))
			n++;
		return n;
	}
	if (t[0] == '-' && t[1] == '-')
		return comment_end(t, 0);
	return 0;
}

/* The end of a string at its quote: continuation, doubled quote or end. */
static void
string_quote(StatementScanner *scanner, bool doubled_stays, LexState after, std::string &out)
{
	const char *t = here(scanner);

	if (doubled_stays && t[1] == '\'')
	{
		emit(scanner, 2, out);
		return;
	}
	size_t		n = quote_continuation(t);

	if (n > 0)
	{
		emit(scanner, n, out);
		return;
	}
	emit(scanner, 1, out);
	scanner->state = after;
}

/* One token of the initial state; true when the call must return *result. */
static bool
initial_token(StatementScanner *scanner, std::string &out, ScanResult *result)
{
	const char *t = here(scanner);
	const unsigned char *u = reinterpret_cast<const unsigned char *>(t);
	unsigned char c = u[0];
	size_t		n;

	if ((n = whitespace_token(t)) > 0)
	{
		if (!out.empty() && t[0] != '-')
			emit(scanner, n, out);
		else
			skip(scanner, n);
		return false;
	}
	if (c == '/' && t[1] == '*')
	{
		emit(scanner, 2, out);
		scanner->comment_depth = 0;
		scanner->state = LexState::comment;
		return false;
	}
	if ((c == 'b' || c == 'B') && t[1] == '\'')
	{
		emit(scanner, 2, out);
		scanner->state = LexState::bit_string;
		return false;
	}
	if ((c == 'x' || c == 'X') && t[1] == '\'')
	{
		emit(scanner, 2, out);
		scanner->state = LexState::hex_string;
		return false;
	}
	if ((c == 'n' || c == 'N') && t[1] == '\'')
	{
		emit(scanner, 1, out);
		return false;
	}
	if (c == '\'')
	{
		emit(scanner, 1, out);
		scanner->state = standard_strings_on() ? LexState::standard_string : LexState::escape_string;
		return false;
	}
	if ((c == 'e' || c == 'E') && t[1] == '\'')
	{
		emit(scanner, 2, out);
		scanner->state = LexState::escape_string;
		return false;
	}
	if ((c == 'u' || c == 'U') && t[1] == '&')
	{
		if (t[2] == '\'' || t[2] == '"')
		{
			emit(scanner, 3, out);
			scanner->state = t[2] == '\'' ? LexState::unicode_string : LexState::unicode_identifier;
		}
		else
			emit(scanner, 1, out);
		return false;
	}
	if (c == '$')
	{
		size_t		open;

		if ((n = dollar_delimiter(t, &open)) > 0)
		{
			std::string delimiter;

			copy_text(scanner, 0, n, delimiter);
			scanner->dollar_delimiter = pstrdup(delimiter.c_str());
			emit(scanner, n, out);
			scanner->state = LexState::dollar_quote;
			return false;
		}
		n = 1;
		if (open == 1)
			while (is_digit(u[n]))
				n++;
		emit(scanner, n, out);	/* "$", or a parameter "$1" */
		return false;
	}
	if (c == '"')
	{
		emit(scanner, 1, out);
		scanner->state = LexState::quoted_identifier;
		return false;
	}
	if ((c == ':' && (t[1] == ':' || t[1] == '=')) || (c == '.' && t[1] == '.'))
	{
		emit(scanner, 2, out);
		return false;
	}
	if (c == '(')
	{
		scanner->paren_depth++;
		emit(scanner, 1, out);
		return false;
	}
	if (c == ')')
	{
		if (scanner->paren_depth > 0)
			scanner->paren_depth--;
		emit(scanner, 1, out);
		return false;
	}
	if (c == ';')
	{
		emit(scanner, 1, out);
		if (scanner->paren_depth == 0)
		{
			*result = SCAN_SEMICOLON;
			return true;
		}
		return false;
	}
	if (c == '\\')
	{
		if (t[1] == ';' || t[1] == ':')
		{
			skip(scanner, 1);
			emit(scanner, 1, out);
			return false;
		}
		skip(scanner, 1);
		*result = SCAN_BACKSLASH;
		return true;
	}
	if (c == ':')
	{
		char		quote;

		if ((n = variable_reference(t, &quote)) > 0)
		{
			std::string name = quote ? reference_name(scanner, 2, n - 3) : reference_name(scanner, 1, n - 1);
			const char *value = var_get(terminal_settings.variables, name.c_str());

			if (value == nullptr)
				emit(scanner, n, out);
			else if (quote)
			{
				std::string quoted;

				if (append_quoted_value(value, quote, quoted))
				{
					out += quoted;
					skip(scanner, n);
				}
				else
					emit(scanner, n, out);
			}
			else if (name_on_stack(scanner, name.c_str()))
			{
				print_terminal_error("skipping recursive expansion of variable \"%s\"\n", name.c_str());
				emit(scanner, n, out);
			}
			else
			{
				skip(scanner, n);
				push_expansion(scanner, value, name.c_str());
			}
			return false;
		}
		emit(scanner, 1, out);
		return false;
	}
	if (is_ident_start(c))
	{
		n = 1;
		while (is_ident_cont(u[n]))
			n++;
		emit(scanner, n, out);
		return false;
	}
	if (is_operator_char(c))
	{
		n = 1;
		while (is_operator_char(u[n]) && !((t[n] == '/' && t[n + 1] == '*') || (t[n] == '-' && t[n + 1] == '-')))
			n++;
		emit(scanner, n, out);
		return false;
	}
	emit(scanner, 1, out);
	return false;
}

/* One step inside a quoted state or a comment. */
static void
quoted_token(StatementScanner *scanner, std::string &out)
{
	const char *t = here(scanner);
	size_t		n;

	switch (scanner->state)
	{
		case LexState::comment:
			if (t[0] == '/' && t[1] == '*')
			{
				scanner->comment_depth++;
				emit(scanner, 2, out);
			}
			else if (t[0] == '*')
			{
				n = 1;
				while (t[n] == '*')
					n++;
				if (t[n] == '/')
				{
					emit(scanner, n + 1, out);
					if (scanner->comment_depth == 0)
						scanner->state = LexState::initial;
					else
						scanner->comment_depth--;
				}
				else
					emit(scanner, n, out);
			}
			else
				emit(scanner, 1, out);
			break;
		case LexState::standard_string:
		case LexState::unicode_string:
			if (t[0] == '\'')
				string_quote(scanner, true, scanner->state == LexState::unicode_string ?
							 LexState::unicode_string_end : LexState::initial, out);
			else
				emit(scanner, 1, out);
			break;
		case LexState::escape_string:
			if (t[0] == '\'')
				string_quote(scanner, true, LexState::initial, out);
			else if (t[0] == '\\' && t[1] != '\0')
				emit(scanner, 2, out);
			else
				emit(scanner, 1, out);
			break;
		case LexState::bit_string:
		case LexState::hex_string:
			if (t[0] == '\'')
				string_quote(scanner, false, LexState::initial, out);
			else
				emit(scanner, 1, out);
			break;
		case LexState::quoted_identifier:
		case LexState::unicode_identifier:
			if (t[0] == '"' && t[1] == '"')
				emit(scanner, 2, out);
			else if (t[0] == '"')
			{
				emit(scanner, 1, out);
				scanner->state = scanner->state == LexState::unicode_identifier ?
					LexState::unicode_identifier_end : LexState::initial;
			}
			else
				emit(scanner, 1, out);
			break;
		case LexState::unicode_identifier_end:
		case LexState::unicode_string_end:
			if ((n = whitespace_token(t)) > 0)
				emit(scanner, n, out);
			else if ((n = uescape_clause(t)) > 0)
			{
				emit(scanner, n, out);
				scanner->state = LexState::initial;
			}
			else
				scanner->state = LexState::initial;
			break;
		case LexState::dollar_quote:
			if (t[0] == '$')
			{
				size_t		open;

				if ((n = dollar_delimiter(t, &open)) > 0)
				{
					std::string delimiter;

					copy_text(scanner, 0, n, delimiter);
					if (delimiter == scanner->dollar_delimiter)
					{
						emit(scanner, n, out);
						pfree(scanner->dollar_delimiter);
						scanner->dollar_delimiter = nullptr;
						scanner->state = LexState::initial;
					}
					else
						emit(scanner, n - 1, out);
				}
				else
					emit(scanner, open, out);
			}
			else
				emit(scanner, 1, out);
			break;
		default:
			vq_fprintf(stderr, "invalid YY_START\n");
			exit(1);
	}
}

ScanResult
scan_input(StatementScanner *scanner, std::string &query, PromptStatus *prompt)
{
	ScanResult	result;

	while (more_input(scanner))
	{
		if (scanner->state == LexState::initial)
		{
			if (initial_token(scanner, query, &result))
			{
				*prompt = PROMPT_READY;
				return result;
			}
		}
		else
			quoted_token(scanner, query);
	}

	switch (scanner->state)
	{
		case LexState::initial:
		case LexState::unicode_identifier_end:
		case LexState::unicode_string_end:
			if (scanner->paren_depth > 0)
			{
				*prompt = PROMPT_PAREN;
				return SCAN_INCOMPLETE;
			}
			if (!query.empty())
			{
				*prompt = PROMPT_CONTINUE;
				return SCAN_EOL;
			}
			*prompt = PROMPT_READY;
			return SCAN_INCOMPLETE;
		case LexState::comment:
			*prompt = PROMPT_COMMENT;
			return SCAN_INCOMPLETE;
		case LexState::quoted_identifier:
		case LexState::unicode_identifier:
			*prompt = PROMPT_DOUBLEQUOTE;
			return SCAN_INCOMPLETE;
		case LexState::dollar_quote:
			*prompt = PROMPT_DOLLARQUOTE;
			return SCAN_INCOMPLETE;
		case LexState::bit_string:
		case LexState::hex_string:
		case LexState::standard_string:
		case LexState::escape_string:
		case LexState::unicode_string:
			*prompt = PROMPT_SINGLEQUOTE;
			return SCAN_INCOMPLETE;
		default:
			break;
	}
	vq_fprintf(stderr, "invalid YY_START\n");
	exit(1);
}

/* Reading backslash commands. */

char *
scan_command_name(StatementScanner *scanner)
{
	std::string name;

	while (more_input(scanner))
	{
		unsigned char c = static_cast<unsigned char>(*here(scanner));

		if (is_space(c) || c == '\\')
			break;
		emit(scanner, 1, name);
	}
	return pstrdup(name.c_str());
}

/* The rest of the current buffer after leading spaces, as it stands. */
static void
take_whole_line(StatementScanner *scanner, std::string &out)
{
	while (is_space(static_cast<unsigned char>(*here(scanner))))
		skip(scanner, 1);
	emit(scanner, strlen(here(scanner)), out);
}

/* Runs a back-quoted command and puts its output where its text was. */
static void
run_back_quoted(std::string &out, size_t start)
{
	std::string command = out.substr(start + 1, out.size() - start - 2);
	std::string output;
	bool		failed = false;

	out.resize(start);
	fflush(nullptr);
	FILE	   *pipe = popen(command.c_str(), "r");

	if (pipe == nullptr)
	{
		print_terminal_error("%s: %s\n", command.c_str(), strerror(errno));
		return;
	}
	char		chunk[512];
	size_t		n;

	while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
		output.append(chunk, n);
	if (ferror(pipe))
	{
		print_terminal_error("%s: %s\n", command.c_str(), strerror(errno));
		failed = true;
	}
	if (pclose(pipe) == -1 && !failed)
	{
		print_terminal_error("%s: %s\n", command.c_str(), strerror(errno));
		failed = true;
	}
	if (failed)
		return;
	if (!output.empty() && output.back() == '\n')
		output.pop_back();
	out += output;
}

/* A backslash escape inside a single-quoted argument; t[0] is the backslash. */
static void
argument_escape(StatementScanner *scanner, std::string &out)
{
	const char *t = here(scanner);
	static const char kEscapes[] = "n\nt\tb\br\rf\f";

	for (const char *e = kEscapes; *e; e += 2)
		if (t[1] == e[0])
		{
			out += e[1];
			skip(scanner, 2);
			return;
		}
	if (t[1] >= '0' && t[1] <= '7')
	{
		int			value = 0;
		size_t		n = 1;

		while (n <= 3 && t[n] >= '0' && t[n] <= '7')
			value = value * 8 + (t[n++] - '0');
		out += static_cast<char>(value);
		skip(scanner, n);
		return;
	}
	if (t[1] == 'x' && isxdigit(static_cast<unsigned char>(t[2])))
	{
		size_t		n = 2;
		int			value = 0;

		while (n <= 3 && isxdigit(static_cast<unsigned char>(t[n])))
		{
			char		h = t[n++];

			value = value * 16 + (is_digit(h) ? h - '0' : (vq_ascii_tolower(h) - 'a' + 10));
		}
		out += static_cast<char>(value);
		skip(scanner, n);
		return;
	}
	if (t[1] == '\0')
	{
		skip(scanner, 1);
		return;
	}
	skip(scanner, 1);
	emit(scanner, 1, out);
}

/* Removes double quotes and, for ARG_SQL_IDENT, folds unquoted letters. */
static void
fold_sql_name(std::string &text, bool fold, int encoding)
{
	std::string result;
	bool		in_quotes = false;

	for (size_t i = 0; i < text.size();)
	{
		char		c = text[i];

		if (c == '"')
		{
			if (in_quotes && i + 1 < text.size() && text[i + 1] == '"')
			{
				result += '"';
				i += 2;
				continue;
			}
			in_quotes = !in_quotes;
			i++;
			continue;
		}
		int			len = vq_encoding_mblen(encoding, text.c_str() + i);

		if (len <= 1)
		{
			result += (fold && !in_quotes) ? static_cast<char>(vq_tolower(static_cast<unsigned char>(c))) : c;
			i++;
		}
		else
		{
			result.append(text, i, len);
			i += len;
		}
	}
	text = result;
}

/* A quoted part of an argument; false when the line ends inside it. */
static bool
quoted_argument_part(StatementScanner *scanner, ArgumentKind kind, std::string &out)
{
	char		open = *here(scanner);
	size_t		start = out.size();

	if (open == '\'')
		skip(scanner, 1);
	else
		emit(scanner, 1, out);
	while (more_input(scanner))
	{
		const char *t = here(scanner);

		if (open == '\'')
		{
			if (t[0] == '\'' && t[1] == '\'')
			{
				out += '\'';
				skip(scanner, 2);
			}
			else if (t[0] == '\'')
			{
				skip(scanner, 1);
				return true;
			}
			else if (t[0] == '\\')
				argument_escape(scanner, out);
			else
				emit(scanner, 1, out);
			continue;
		}
		bool		closing = t[0] == open;

		emit(scanner, 1, out);
		if (closing)
		{
			if (open == '`' && kind != ARG_NO_EVAL)
				run_back_quoted(out, start);
			return true;
		}
	}
	return false;
}

char *
scan_command_argument(StatementScanner *scanner, ArgumentKind kind, char *quote, bool strip_semicolons)
{
	std::string out;
	char		marker = 0;
	int			unquoted = 0;

	if (quote)
		*quote = 0;
	if (kind == ARG_WHOLE_LINE)
	{
		if (more_input(scanner))
			take_whole_line(scanner, out);
		return out.empty() ? nullptr : pstrdup(out.c_str());
	}
	while (more_input(scanner) && is_space(static_cast<unsigned char>(*here(scanner))))
		skip(scanner, 1);
	if (kind == ARG_FILE_PIPE && more_input(scanner) && *here(scanner) == '|')
	{
		emit(scanner, 1, out);
		take_whole_line(scanner, out);
		return pstrdup(out.c_str());
	}
	while (more_input(scanner))
	{
		const char *t = here(scanner);
		unsigned char c = static_cast<unsigned char>(t[0]);

		if (is_space(c) || c == '\\')
			break;
		if (c == '\'' || c == '`' || c == '"')
		{
			marker = static_cast<char>(c);
			unquoted = 0;
			if (!quoted_argument_part(scanner, kind, out))
			{
				if (quote)
					*quote = marker;
				print_terminal_error("unterminated quoted string\n");
				return nullptr;
			}
			continue;
		}
		char		ref_quote;
		size_t		n = c == ':' ? variable_reference(t, &ref_quote) : 0;

		if (n == 0)
		{
			emit(scanner, 1, out);
			unquoted++;
			continue;
		}
		if (kind == ARG_NO_EVAL)
		{
			emit(scanner, n, out);
			unquoted += static_cast<int>(n);
			continue;
		}
		std::string name = ref_quote ? reference_name(scanner, 2, n - 3) : reference_name(scanner, 1, n - 1);
		const char *value = var_get(terminal_settings.variables, name.c_str());
		std::string quoted;

		if (value && !ref_quote)
		{
			out += value;
			skip(scanner, n);
		}
		else if (value && append_quoted_value(value, ref_quote, quoted))
		{
			out += quoted;
			skip(scanner, n);
		}
		else
			emit(scanner, n, out);
		marker = ':';
		unquoted = 0;
	}
	if (strip_semicolons)
		while (unquoted > 0 && !out.empty() && out.back() == ';')
		{
			out.pop_back();
			unquoted--;
		}
	if (kind == ARG_SQL_IDENT || kind == ARG_SQL_IDENT_KEEP_CASE)
		fold_sql_name(out, kind == ARG_SQL_IDENT, scanner->encoding);
	if (quote)
		*quote = marker;
	if (out.empty() && marker == 0)
		return nullptr;
	return pstrdup(out.c_str());
}

void
scan_command_end(StatementScanner *scanner)
{
	if (more_input(scanner))
	{
		const char *t = here(scanner);

		if (t[0] == '\\' && t[1] == '\\')
			skip(scanner, 2);
	}
}
