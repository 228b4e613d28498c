/*
 * bootscanner.cpp
 *	  Tokens of the bootstrap command language.
 *
 * The scanner takes the longest token that fits at the current position;
 * of two that fit equally long, the earlier kind wins: keywords, then array
 * type names ("int4[]"), then plain identifiers, then numbers with a point
 * or a signed exponent.  So "15" and "1e5" are identifiers, "1.5" and
 * "1E+5" constants, "open" a keyword and "opens" an identifier.  A "#"
 * that begins a line starts a comment to the end of the line.
 *
 * The input is read only as far as the token being scanned needs, so that
 * a script typed at a terminal runs statement by statement.
 */
#include "vortaq.h"

#include "bootstrap/bootparse.h"
#include "bootstrap/bootstrap.h"
#include "parser/scansup.h"
#include "utils/memutils.h"

#include <cerrno>

namespace
{

struct Keyword
{
	const char *text;
	VqBootToken token;
};

/* Matched against the whole of a plain identifier, case included. */
const Keyword keywords[] = {
	{"open", VQ_BOOT_OPEN},
	{"close", VQ_BOOT_CLOSE},
	{"create", VQ_BOOT_CREATE},
	{"OID", VQ_BOOT_OID},
	{"bootstrap", VQ_BOOT_BOOTSTRAP},
	{"shared_relation", VQ_BOOT_SHARED_RELATION},
	{"without_oids", VQ_BOOT_WITHOUT_OIDS},
	{"rowtype_oid", VQ_BOOT_ROWTYPE_OID},
	{"_null_", VQ_BOOT_NULL},
	{"insert", VQ_BOOT_INSERT},
	{"declare", VQ_BOOT_DECLARE},
	{"build", VQ_BOOT_BUILD},
	{"indices", VQ_BOOT_INDICES},
	{"unique", VQ_BOOT_UNIQUE},
	{"index", VQ_BOOT_INDEX},
	{"on", VQ_BOOT_ON},
	{"using", VQ_BOOT_USING},
	{"toast", VQ_BOOT_TOAST},
};

bool
is_word_char(int c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool
is_digit(int c)
{
	return c >= '0' && c <= '9';
}

/* Reads one more byte of the source into the look-ahead; false at its end. */
bool
read_more(VqBootScanner *s)
{
	if (s->at_eof)
		return false;

	int			c;

	if (s->input.file != nullptr)
	{
		errno = 0;
		c = getc(s->input.file);
		if (c == EOF)
		{
			if (ferror(s->input.file))
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not read the bootstrap script: %m")));
			s->at_eof = true;
			return false;
		}
	}
	else
	{
		if (s->input.textlen == 0)
		{
			s->at_eof = true;
			return false;
		}
		c = static_cast<unsigned char>(*s->input.text);
		s->input.text++;
		s->input.textlen--;
	}

	if (s->len == s->cap)
	{
		if (s->start > 0)
		{
			/* Drop what was consumed before growing. */
			memmove(s->buf, s->buf + s->start, s->len - s->start);
			s->len -= s->start;
			s->start = 0;
		}
		if (s->len == s->cap)
		{
			/* A token beyond the allocation limit fails here as too large. */
			size_t		newcap = s->cap * 2;

			s->buf = static_cast<char *>(repalloc(s->buf, newcap));
			s->cap = newcap;
		}
	}
	s->buf[s->len++] = static_cast<char>(c);
	return true;
}

/* The byte i places after the current position, or -1 past the end of the input. */
int
peek(VqBootScanner *s, size_t i)
{
	while (s->start + i >= s->len)
	{
		if (!read_more(s))
			return -1;
	}
	return static_cast<unsigned char>(s->buf[s->start + i]);
}

void
consume(VqBootScanner *s, size_t n)
{
	s->start += n;
	if (s->start == s->len)
		s->start = s->len = 0;
}

/* Length of the run of digits that starts i places ahead. */
size_t
digits_at(VqBootScanner *s, size_t i)
{
	size_t		n = 0;

	while (is_digit(peek(s, i + n)))
		n++;
	return n;
}

/* Length of an exponent ("E" or "e", an optional sign, digits) i places ahead, or 0. */
size_t
exponent_at(VqBootScanner *s, size_t i)
{
	int			c = peek(s, i);

	if (c != 'E' && c != 'e')
		return 0;
	size_t		j = i + 1;

	c = peek(s, j);
	if (c == '+' || c == '-')
		j++;
	size_t		d = digits_at(s, j);

	return d > 0 ? j + d - i : 0;
}

/* Length of the number with a point or an exponent at the current position, or 0. */
size_t
number_length(VqBootScanner *s)
{
	size_t		p = peek(s, 0) == '-' ? 1 : 0;
	size_t		intdigits = digits_at(s, p);
	size_t		q = p + intdigits;

	if (peek(s, q) == '.')
	{
		size_t		fracdigits = digits_at(s, q + 1);
		size_t		end = q + 1 + fracdigits;

		if (intdigits == 0 && fracdigits == 0)
			return 0;
		return end + exponent_at(s, end);
	}
	if (intdigits == 0)
		return 0;
	size_t		e = exponent_at(s, q);

	return e > 0 ? q + e : 0;
}

/* A copy of the next n bytes, NUL-terminated, in the token context. */
char *
token_text(VqBootScanner *s, size_t n)
{
	(void) peek(s, n > 0 ? n - 1 : 0);
	char	   *text = static_cast<char *>(MemoryContextAlloc(s->token_cxt, n + 1));

	memcpy(text, s->buf + s->start, n);
	text[n] = '\0';
	return text;
}

/* The input's text resolved in the token context. */
char *
resolved(VqBootScanner *s, const char *text)
{
	MemoryContext old = SwitchToMemoryContext(s->token_cxt);
	char	   *value = scanstr(text);

	SwitchToMemoryContext(old);
	return value;
}

}								/* namespace */

void
vq_boot_scanner_init(VqBootScanner *scanner, const VqBootInput &input)
{
	*scanner = VqBootScanner();
	scanner->input = input;
	scanner->cxt = AllocSetContextCreate(CurrentMemoryContext, "bootstrap scanner",
										 ALLOCSET_DEFAULT_SIZES);
	scanner->token_cxt = AllocSetContextCreate(scanner->cxt, "bootstrap tokens",
											   ALLOCSET_DEFAULT_SIZES);
	scanner->cap = 8192;
	scanner->buf = static_cast<char *>(MemoryContextAlloc(scanner->cxt, scanner->cap));
}

void
vq_boot_scanner_end(VqBootScanner *scanner)
{
	if (scanner->cxt != nullptr)
		MemoryContextDelete(scanner->cxt);
	scanner->cxt = scanner->token_cxt = nullptr;
	scanner->buf = nullptr;
}

VqBootToken
vq_boot_scan(VqBootScanner *s, char **value)
{
	*value = nullptr;
	for (;;)
	{
		int			c = peek(s, 0);

		if (c == -1)
			return VQ_BOOT_EOF;
		if (c == '\n')
		{
			consume(s, 1);
			s->line++;
			s->line_start = true;
			continue;
		}
		if (c == ' ' || c == '\t')
		{
			consume(s, 1);
			s->line_start = false;
			continue;
		}
		if (c == '#' && s->line_start)
		{
			while ((c = peek(s, 0)) != -1 && c != '\n')
				consume(s, 1);
			continue;
		}
		s->line_start = false;

		switch (c)
		{
			case ',':
				consume(s, 1);
				return VQ_BOOT_COMMA;
			case '=':
				consume(s, 1);
				return VQ_BOOT_EQUALS;
			case '(':
				consume(s, 1);
				return VQ_BOOT_LPAREN;
			case ')':
				consume(s, 1);
				return VQ_BOOT_RPAREN;
			case '"':
				{
					size_t		i = 1;

					while ((c = peek(s, i)) != -1 && c != '"')
						i++;
					if (c != '"')
						break;	/* no closing quote: an unexpected character */
					char	   *inner = token_text(s, i);

					*value = resolved(s, inner + 1);
					consume(s, i + 1);
					return VQ_BOOT_IDENT;
				}
			default:
				break;
		}

		if (c != '"')
		{
			/* Plain identifier: letters, digits, "_" and "-". */
			size_t		word = 0;

			while (is_word_char(c = peek(s, word)) || c == '-')
				word++;

			/* Array type name: letters, digits and "_", then "[", digits, "]". */
			size_t		array = 0;
			size_t		k = 0;

			while (is_word_char(peek(s, k)))
				k++;
			if (k > 0 && peek(s, k) == '[')
			{
				size_t		j = k + 1 + digits_at(s, k + 1);

				if (peek(s, j) == ']')
					array = j + 1;
			}

			size_t		number = number_length(s);
			size_t		longest = Max(word, Max(array, number));

			if (longest > 0)
			{
				if (word == longest)
				{
					char	   *text = token_text(s, word);

					for (const Keyword &kw : keywords)
					{
						if (strcmp(text, kw.text) == 0)
						{
							consume(s, word);
							return kw.token;
						}
					}
				}
				if (array == longest)
				{
					char	   *text = token_text(s, array);
					MemoryContext old = SwitchToMemoryContext(s->token_cxt);

					*value = MapArrayTypeName(text);
					SwitchToMemoryContext(old);
					consume(s, array);
					return VQ_BOOT_IDENT;
				}
				if (word == longest)
				{
					*value = resolved(s, token_text(s, word));
					consume(s, word);
					return VQ_BOOT_IDENT;
				}
				*value = token_text(s, number);
				consume(s, number);
				return VQ_BOOT_CONST;
			}
		}

		char		shown[2] = {static_cast<char>(c), '\0'};

		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("syntax error at line %d: unexpected character \"%s\"", s->line, shown)));
		__builtin_unreachable();
	}
}
