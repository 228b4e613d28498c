/*
 * ts_locale.cpp
 *	  Character tests, lower-casing and line reading for the text-search
 *	  data files and the text-search types.
 *
 * A character is tested with the byte classification when it is one byte
 * long or the database classifies as "C", else as one wide character
 * (wchar_t is 32 bits here: a character outside the BMP is one unit) under
 * the default collation's locale.  Data files are read line by line, each
 * line whole whatever its length, checked as UTF-8 and converted to the
 * database encoding; while a file is open every error names its line.
 */
#include "vortaq.h"

#include <ctype.h>
#include <string.h>
#include <wctype.h>

#include "catalog/vq_builtin_oids.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "storage/fd.h"
#include "tsearch/ts_locale.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "utils/vq_locale.h"

namespace
{
enum class CharClass
{
	digit,
	space,
	alpha,
	print
};

int
byte_test(CharClass c, unsigned char b)
{
	switch (c)
	{
		case CharClass::digit:
			return isdigit(b);
		case CharClass::space:
			return isspace(b);
		case CharClass::alpha:
			return isalpha(b);
		case CharClass::print:
			return isprint(b);
	}
	return 0;
}

const char *
class_name(CharClass c)
{
	switch (c)
	{
		case CharClass::digit:
			return "digit";
		case CharClass::space:
			return "space";
		case CharClass::alpha:
			return "alpha";
		case CharClass::print:
			return "print";
	}
	return "";
}

int
char_test(const char *p, CharClass c)
{
	int			clen = vq_mblen(p);

	if (clen == 1 || lc_ctype_is_c(collation_oid::default_))
		return byte_test(c, static_cast<unsigned char>(*p));

	CollationLocale loc = vq_newlocale_from_collation(collation_oid::default_);
	wchar_t		character[2];

	char2wchar(character, 2, p, static_cast<size_t>(clen), loc);
	if (loc != (locale_t) 0)
		return iswctype_l(static_cast<wint_t>(character[0]), wctype_l(class_name(c), loc), loc);
	return iswctype(static_cast<wint_t>(character[0]), wctype(class_name(c)));
}

void
config_line_context(void *arg)
{
	const ConfigLineReader *reader = static_cast<const ConfigLineReader *>(arg);

	if (reader->line_text != nullptr)
		errcontext("line %d of configuration file \"%s\": \"%s\"", reader->line_number,
				   reader->path, reader->line_text);
	else
		errcontext("line %d of configuration file \"%s\"", reader->line_number, reader->path);
}
}							/* namespace */

int
t_isdigit(const char *p)
{
	return char_test(p, CharClass::digit);
}

int
t_isspace(const char *p)
{
	return char_test(p, CharClass::space);
}

int
t_isalpha(const char *p)
{
	return char_test(p, CharClass::alpha);
}

int
t_isprint(const char *p)
{
	return char_test(p, CharClass::print);
}

char *
lowerstr(const char *s)
{
	return lowerstr_with_len(s, static_cast<int>(strlen(s)));
}

namespace
{
/*
 * The lower case of the 128 ASCII characters under one locale, when the
 * locale's towlower maps each of them to an ASCII character; a locale
 * that maps one elsewhere (a dotless i, say) has no table and every word
 * takes the wide-character path.  Worked out once per locale: the default
 * collation's locale does not change within a process.
 */
struct AsciiLowerTable
{
	bool		built = false;
	locale_t	loc = (locale_t) 0;
	bool		usable = false;
	char		lower[128];
};

AsciiLowerTable ascii_lower;

const char *
ascii_lower_table(locale_t loc)
{
	if (!ascii_lower.built || ascii_lower.loc != loc)
	{
		ascii_lower.built = true;
		ascii_lower.loc = loc;
		ascii_lower.usable = true;
		for (int c = 0; c < 128; c++)
		{
			const wint_t l = loc != (locale_t) 0 ? towlower_l(static_cast<wint_t>(c), loc)
				: towlower(static_cast<wint_t>(c));

			if (l >= 128)
				ascii_lower.usable = false;
			ascii_lower.lower[c] = static_cast<char>(l & 0x7f);
		}
	}
	return ascii_lower.usable ? ascii_lower.lower : nullptr;
}

/* The first nbytes of s (to a NUL) through table, when all of it is ASCII; else null. */
char *
lower_ascii(const char *s, int nbytes, const char *table)
{
	int			n = 0;

	for (; n < nbytes && s[n] != '\0'; n++)
		if (static_cast<unsigned char>(s[n]) >= 128)
			return nullptr;

	char	   *out = static_cast<char *>(palloc(static_cast<size_t>(n) + 1));

	for (int i = 0; i < n; i++)
		out[i] = table[static_cast<unsigned char>(s[i])];
	out[n] = '\0';
	return out;
}
}							/* namespace */

char *
lowerstr_with_len(const char *s, int nbytes)
{
	if (nbytes == 0)
		return pstrdup("");

	if (vq_database_encoding_max_length() > 1 && !lc_ctype_is_c(collation_oid::default_))
	{
		CollationLocale loc = vq_newlocale_from_collation(collation_oid::default_);

		/*
		 * A word of ASCII characters alone (one byte each in every server
		 * encoding) is lowered through the locale's table, without the
		 * round trip through wide characters.
		 */
		if (const char *table = ascii_lower_table(loc))
			if (char *out = lower_ascii(s, nbytes, table))
				return out;
		wchar_t    *wide = palloc_array<wchar_t>(static_cast<size_t>(nbytes) + 1);
		size_t		wlen = char2wchar(wide, static_cast<size_t>(nbytes) + 1, s,
									  static_cast<size_t>(nbytes), loc);

		for (size_t i = 0; i < wlen && wide[i] != L'\0'; i++)
			wide[i] = static_cast<wchar_t>(loc != (locale_t) 0
										   ? towlower_l(static_cast<wint_t>(wide[i]), loc)
										   : towlower(static_cast<wint_t>(wide[i])));
		wide[wlen] = L'\0';

		size_t		outsize = wlen * static_cast<size_t>(vq_database_encoding_max_length()) + 1;
		char	   *out = static_cast<char *>(palloc(outsize));
		size_t		written = wchar2char(out, wide, outsize, loc);

		if (written == static_cast<size_t>(-1))
			ereport(ERROR,
					(errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
					 errmsg("conversion from wchar_t to server encoding failed: %m")));
		out[written] = '\0';
		pfree(wide);
		return out;
	}

	char	   *out = static_cast<char *>(palloc(static_cast<size_t>(nbytes) + 1));
	int			i = 0;

	for (; i < nbytes && s[i] != '\0'; i++)
		out[i] = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
	out[i] = '\0';
	return out;
}

bool
tsearch_readline_begin(ConfigLineReader *reader, const char *path)
{
	FILE	   *stream = AllocateFile(path, "r");

	if (stream == nullptr)
		return false;
	reader->stream = stream;
	reader->path = path;
	reader->line_number = 0;
	reader->line_text = nullptr;
	reader->error_context.callback = config_line_context;
	reader->error_context.arg = reader;
	reader->error_context.previous = error_context_stack;
	error_context_stack = &reader->error_context;
	return true;
}

char *
tsearch_readline(ConfigLineReader *reader)
{
	reader->line_number++;
	reader->line_text = nullptr;
	reader->line_text = t_readline(reader->stream);
	return reader->line_text;
}

void
tsearch_readline_end(ConfigLineReader *reader)
{
	FreeFile(reader->stream);
	error_context_stack = reader->error_context.previous;
}

/*
 * The line is read whole (a fixed buffer would cut a long line into bogus
 * lines of its own and split a character at the cut, which the encoding
 * check would then refuse), keeping its newline.
 */
char *
t_readline(FILE *stream)
{
	StringInfoData line;
	int			c;

	initStringInfo(&line);
	while ((c = getc(stream)) != EOF)
	{
		appendStringInfoChar(&line, static_cast<char>(c));
		if (c == '\n')
			break;
	}
	if (line.content_length == 0)
	{
		pfree(line.data);
		return nullptr;
	}

	(void) vq_verify_mbstr(VQ_UTF8, line.data, line.content_length, false);

	unsigned char *converted =
		vq_do_encoding_conversion(reinterpret_cast<unsigned char *>(line.data), line.content_length, VQ_UTF8,
								  GetDatabaseEncoding());

	if (converted == reinterpret_cast<unsigned char *>(line.data))
		return line.data;
	pfree(line.data);
	return reinterpret_cast<char *>(converted);
}
