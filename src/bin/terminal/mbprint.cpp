/*
 * mbprint.cpp
 *	  Character widths, display lines and numeric localisation for the
 *	  terminal's printers.
 *
 * Every routine walks its text one character at a time with the encoding's
 * character length and display width; a negative width marks a character
 * that cannot be shown, which the display form writes as an escape.  A walk
 * stops at a zero byte, when the byte count is used up, or when the next
 * character is longer than the bytes left, so a value cut in the middle of
 * a character never reads past its end.
 */
#include "c.h"

#include "mbprint.h"

#include "common/fe_memutils.h"
#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

/* The "utf8" encoding's identifier, looked up on first use. */
static int	utf8_encoding_id = -1;

static int
utf8_id(void)
{
	if (utf8_encoding_id < 0)
		utf8_encoding_id = vq_char_to_encoding("utf8");
	return utf8_encoding_id;
}

/*
 * Every client encoding keeps ASCII as single bytes with the ASCII width
 * rule (zero byte 0, controls -1, else 1); answering those bytes here saves
 * two calls through the encoding table per character of ordinary text.
 */
static inline int
char_length(const char *s, int encoding)
{
	if (static_cast<unsigned char>(*s) < 0x80)
		return 1;
	return vq_encoding_mblen(encoding, s);
}

static inline int
char_width(const char *s, int encoding)
{
	unsigned char c = static_cast<unsigned char>(*s);

	if (c < 0x80)
		return c == '\0' ? 0 : (c < 0x20 || c == 0x7f) ? -1 : 1;
	return vq_encoding_dsplen(encoding, s);
}

int
text_display_width(const char *text, int nbytes, int encoding)
{
	int			width = 0;

	while (nbytes > 0 && *text != '\0')
	{
		int			len = char_length(text, encoding);

		if (len > nbytes)
			break;
		int			w = char_width(text, encoding);

		if (w > 0)
			width += w;
		text += len;
		nbytes -= len;
	}
	return width;
}

void
text_measure(const char *text, int nbytes, int encoding, int *width, int *height, int *bytes)
{
	int			line_width = 0;
	int			widest = 0;
	int			lines = 1;
	int			format_bytes = 0;

	while (nbytes > 0 && *text != '\0')
	{
		int			len = char_length(text, encoding);

		if (len > nbytes)
			break;
		int			w = char_width(text, encoding);

		if (len == 1)
		{
			if (*text == '\n')
			{
				if (line_width > widest)
					widest = line_width;
				line_width = 0;
				lines++;
				format_bytes += 1;
			}
			else if (*text == '\r')
			{
				line_width += 2;
				format_bytes += 2;
			}
			else if (*text == '\t')
			{
				int			step = 8 - (line_width % 8);

				line_width += step;
				format_bytes += step;
			}
			else if (w < 0)
			{
				line_width += 4;
				format_bytes += 4;
			}
			else
			{
				line_width += w;
				format_bytes += 1;
			}
		}
		else if (w < 0)
		{
			line_width += 6;
			format_bytes += 6;
		}
		else
		{
			line_width += w;
			format_bytes += len;
		}
		text += len;
		nbytes -= len;
	}
	if (line_width > widest)
		widest = line_width;
	if (width)
		*width = widest;
	if (height)
		*height = lines;
	if (bytes)
		*bytes = format_bytes + 1;
}

void
text_split_lines(const char *text, int nbytes, int encoding, TextLine *lines, int max_lines)
{
	char	   *out = lines[0].text;
	int			line = 0;
	int			line_width = 0;

	while (nbytes > 0 && *text != '\0')
	{
		int			len = char_length(text, encoding);

		if (len > nbytes)
			break;
		int			w = char_width(text, encoding);

		if (len == 1)
		{
			if (*text == '\n')
			{
				*out++ = '\0';
				lines[line].display_width = line_width;
				line++;
				/* the entry after the next line must stay free for the end mark */
				if (line + 1 >= max_lines)
					exit(1);
				lines[line].text = out;
				line_width = 0;
			}
			else if (*text == '\r')
			{
				*out++ = '\\';
				*out++ = 'r';
				line_width += 2;
			}
			else if (*text == '\t')
			{
				do
				{
					*out++ = ' ';
					line_width++;
				} while (line_width % 8 != 0);
			}
			else if (w < 0)
			{
				vq_snprintf(out, 5, "\\x%02X", static_cast<unsigned char>(*text));
				out += 4;
				line_width += 4;
			}
			else
			{
				*out++ = *text;
				line_width += w;
			}
		}
		else if (w < 0)
		{
			if (encoding == utf8_id())
				vq_snprintf(out, 7, "\\u%04X",
							static_cast<unsigned int>(utf8_to_unicode(reinterpret_cast<const unsigned char *>(text))));
			else
				memcpy(out, "\\u????", 6);
			out += 6;
			line_width += 6;
		}
		else
		{
			memcpy(out, text, len);
			out += len;
			line_width += w;
		}
		text += len;
		nbytes -= len;
	}
	*out = '\0';
	lines[line].display_width = line_width;
	if (line + 1 < max_lines)
		lines[line + 1].text = nullptr;
}

int
text_prefix_within_width(const char *text, int *width, int encoding)
{
	int			limit = *width;
	int			used = 0;
	int			taken = 0;

	while (text[taken] != '\0')
	{
		int			w = char_width(text + taken, encoding);

		if (w < 0)
			w = 0;
		if (used + w > limit && used > 0)
			break;
		used += w;
		taken += char_length(text + taken, encoding);
	}
	*width = used;
	return taken;
}

static bool
is_continuation(unsigned char b)
{
	return b >= 0x80 && b <= 0xBF;
}

int
utf8_valid_char_length(const unsigned char *b)
{
	if (b[0] < 0x80)
		return 1;
	if (b[0] >= 0xC0 && b[0] <= 0xDF)
		return (b[0] >= 0xC2 && is_continuation(b[1])) ? 2 : -1;
	if (b[0] >= 0xE0 && b[0] <= 0xEF)
	{
		if (!is_continuation(b[1]) || !is_continuation(b[2]))
			return -1;
		if (b[0] == 0xE0 && b[1] < 0xA0)
			return -1;
		/* UTF-16 surrogates (U+D800 to U+DFFF) are not characters */
		if (b[0] == 0xED && b[1] >= 0xA0)
			return -1;
		return 3;
	}
	if (b[0] >= 0xF0 && b[0] <= 0xF7)
	{
		if (!is_continuation(b[1]) || !is_continuation(b[2]) || !is_continuation(b[3]))
			return -1;
		int			plane = ((b[0] & 0x07) << 2) | ((b[1] & 0x30) >> 4);

		if (plane < 1 || plane > 16)
			return -1;
		if ((b[1] & 0x0F) == 0x0F && (b[2] & 0x3F) == 0x3F && (b[3] & 0x3E) == 0x3E)
			return -1;
		return 4;
	}
	return -1;
}

void
utf8_strip_invalid(char *text)
{
	const unsigned char *in = reinterpret_cast<const unsigned char *>(text);

	/* nothing is written while the text is valid, so a constant may pass */
	while (*in != '\0')
	{
		int			len = *in < 0x80 ? 1 : utf8_valid_char_length(in);

		if (len < 0)
			break;
		in += len;
	}
	if (*in == '\0')
		return;
	char	   *out = text + (reinterpret_cast<const char *>(in) - text);

	while (*in != '\0')
	{
		int			len = utf8_valid_char_length(in);

		if (len < 0)
		{
			in++;
			continue;
		}
		memmove(out, in, len);
		out += len;
		in += len;
	}
	*out = '\0';
}

char *
text_validate(char *text, int encoding)
{
	if (encoding == utf8_id())
		utf8_strip_invalid(text);
	return text;
}

/* The numeric locale, set once at start-up. */
static std::string decimal_point = ".";
static int	group_size = 3;
static std::string thousands_separator = ",";

void
numeric_locale_init_from(const char *decimal, const char *separator, const char *grouping)
{
	decimal_point = (decimal && *decimal) ? decimal : ".";
	group_size = grouping ? static_cast<unsigned char>(grouping[0]) : 0;
	if (group_size < 1 || group_size > 6)
		group_size = 3;
	if (separator && *separator)
		thousands_separator = separator;
	else
		thousands_separator = decimal_point == "," ? "." : ",";
}

void
numeric_locale_init(void)
{
	const struct lconv *conv = localeconv();

	numeric_locale_init_from(conv->decimal_point, conv->thousands_sep, conv->grouping);
}

char *
numeric_localize(const char *text)
{
	if (strspn(text, "0123456789+-.eE") != strlen(text))
		return pstrdup(text);

	const char *p = text;
	std::string result;

	if (*p == '+' || *p == '-')
		result += *p++;
	size_t		digits = strspn(p, "0123456789");
	size_t		first_group = digits % group_size;

	if (first_group == 0)
		first_group = group_size;
	for (size_t i = 0; i < digits; i++)
	{
		if (i > 0 && i >= first_group && (i - first_group) % group_size == 0)
			result += thousands_separator;
		result += p[i];
	}
	p += digits;
	if (*p == '.')
	{
		result += decimal_point;
		p++;
	}
	result += p;
	return pstrdup(result.c_str());
}
