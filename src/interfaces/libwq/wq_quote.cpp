/*
 * wq_quote.cpp
 *	  Escaping of strings, literals and identifiers for the connection's
 *	  encoding and string syntax, bytea text, password encryption and the
 *	  encoding routines the client programs ask the library for.
 */
#include <stdlib.h>
#include <string.h>

#include "common/md5.h"
#include "mb/vq_wchar.h"
#include "wq_internal.h"

namespace
{
/*
 * Length of the character at s in the encoding, cut to the bytes left;
 * 0 when the character does not fit (the text ends inside it).
 */
int
char_length(const char *s, size_t left, int encoding)
{
	int			len = vq_encoding_mblen(encoding, s);

	// A length below 1 is raised to 1, since callers advance by the result and keep 0 for a
	// character that is cut off.
	if (len < 1)
		len = 1;
	if (static_cast<size_t>(len) > left)
		return 0;
	// A NUL inside the character also means the text ended early. The first byte is not tested,
	// because callers have already seen that it is not NUL.
	for (int i = 1; i < len; i++)
		if (s[i] == '\0')
			return 0;
	return len;
}

// Writes no enclosing quotes and does not check the room at the target. Each input byte yields at
// most two, so the caller must provide 2 * length + 1 bytes. Input ends at length or at a NUL,
// whichever comes first.
size_t
escape_string(char *to, const char *from, size_t length, int *error, int encoding, bool std_strings,
			  bool *had_error_text)
{
	const char *source = from;
	char	   *target = to;
	size_t		remaining = length;

	if (error)
		*error = 0;
	*had_error_text = false;
	while (remaining > 0 && *source != '\0')
	{
		char		c = *source;

		if (!(static_cast<unsigned char>(c) & 0x80))
		{
			// With std_strings off, a\b becomes a\\b; with it on, the backslash is ordinary and
			// stays single. A quote is doubled either way.
			if (c == '\'' || (c == '\\' && !std_strings))
				*target++ = c;
			*target++ = c;
			source++;
			remaining--;
			continue;
		}
		int			len = char_length(source, remaining, encoding);

		if (len == 0)
		{
			/* An incomplete character: blanks in its place, and an error. */
			if (error)
				*error = 1;
			*had_error_text = true;
			// All the remaining input is blanked, one blank per byte, so a stray lead byte cannot
			// absorb the quote that the caller puts after the text.
			while (remaining > 0 && *source != '\0')
			{
				*target++ = ' ';
				source++;
				remaining--;
			}
			break;
		}
		// Copied whole: in some client encodings a later byte of a character can equal a
		// backslash, and doubling it would corrupt the character.
		memcpy(target, source, static_cast<size_t>(len));
		target += len;
		source += len;
		remaining -= static_cast<size_t>(len);
	}
	*target = '\0';
	return static_cast<size_t>(target - to);
}

// Checks and counts in a first pass, then allocates and writes the quoted text in a second. The
// caller frees the result; null means failure, with the reason in the connection's error except
// when conn itself is null.
char *
escape_internal(WQconn *conn, const char *str, size_t len, bool as_ident)
{
	if (conn == nullptr)
		return nullptr;
	char		quote = as_ident ? '"' : '\'';
	size_t		input_len = 0;
	size_t		num_quotes = 0;
	size_t		num_backslashes = 0;

	for (const char *s = str; input_len < len && *s != '\0';)
	{
		if (*s == quote)
			num_quotes++;
		else if (*s == '\\')
			num_backslashes++;
		if (static_cast<unsigned char>(*s) & 0x80)
		{
			int			clen = char_length(s, len - input_len, conn->encoding);

			if (clen == 0)
			{
				// Unlike escape_string, this refuses the input instead of blanking it.
				wq_set_conn_error(conn, "incomplete multibyte character\n");
				return nullptr;
			}
			s += clen;
			input_len += static_cast<size_t>(clen);
		}
		else
		{
			s++;
			input_len++;
		}
	}
	/* An E'' literal when backslashes need doubling. */
	bool		use_e = !as_ident && num_backslashes > 0;
	// The 3 covers both enclosing quotes and the NUL; the 2 covers the blank and the E. For a\b'
	// as a literal: 4 + 1 + 3 + 1 + 2 = 11.
	size_t		result_size = input_len + num_quotes + 3 + (use_e ? num_backslashes + 2 : 0);
	char	   *result = static_cast<char *>(malloc(result_size));

	if (result == nullptr)
	{
		wq_set_conn_error(conn, "out of memory\n");
		return nullptr;
	}
	char	   *r = result;

	// The E form reads the same whatever std_strings says, and the blank keeps the E from joining
	// a preceding word.
	if (use_e)
	{
		*r++ = ' ';
		*r++ = 'E';
	}
	*r++ = quote;
	for (size_t i = 0; i < input_len; i++)
	{
		char		c = str[i];

		if (c == quote || (use_e && c == '\\'))
			*r++ = c;
		*r++ = c;
	}
	*r++ = quote;
	*r = '\0';
	return result;
}

int
hex_value(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}
}

size_t
WQescapeStringConn(WQconn *conn, char *to, const char *from, size_t length, int *error)
{
	if (conn == nullptr)
	{
		*to = '\0';
		if (error)
			*error = 1;
		return 0;
	}
	bool		had_error;
	// The separate flag is needed because error may be null, and the connection's error text must
	// be set regardless.
	size_t		n = escape_string(to, from, length, error, conn->encoding, conn->std_strings, &had_error);

	if (had_error)
		wq_set_conn_error(conn, "incomplete multibyte character\n");
	return n;
}

char *
WQescapeLiteral(WQconn *conn, const char *str, size_t len)
{
	return escape_internal(conn, str, len, false);
}

char *
WQescapeIdentifier(WQconn *conn, const char *str, size_t len)
{
	return escape_internal(conn, str, len, true);
}

/*
 * The bytes of a bytea in text form: "\x" and hexadecimal digits, or the
 * escape form (backslash with three octal digits, two backslashes).
 */
unsigned char *
WQunescapeBytea(const unsigned char *strtext, size_t *retbuflen)
{
	if (strtext == nullptr)
		return nullptr;
	size_t		strtextlen = strlen(reinterpret_cast<const char *>(strtext));
	unsigned char *buffer;
	size_t		n = 0;

	if (strtext[0] == '\\' && strtext[1] == 'x')
	{
		buffer = static_cast<unsigned char *>(malloc(strtextlen / 2 + 1));
		if (buffer == nullptr)
			return nullptr;
		const unsigned char *s = strtext + 2;

		while (*s)
		{
			// Any character that is not a hex digit is skipped here, but only where a pair would
			// start: "\x41 42" gives two bytes, while "\x4 1" fails.
			int			hi = hex_value(*s++);

			if (hi < 0)
				continue;		/* blanks between digit pairs */
			// An odd digit count leaves s on the NUL and fails, without reading past the end.
			int			lo = *s ? hex_value(*s++) : -1;

			if (lo < 0)
			{
				free(buffer);
				return nullptr;
			}
			buffer[n++] = static_cast<unsigned char>((hi << 4) | lo);
		}
	}
	else
	{
		buffer = static_cast<unsigned char *>(malloc(strtextlen + 1));
		if (buffer == nullptr)
			return nullptr;
		for (size_t i = 0; i < strtextlen;)
		{
			if (strtext[i] == '\\' && i + 1 < strtextlen)
			{
				if (strtext[i + 1] == '\\')
				{
					buffer[n++] = '\\';
					i += 2;
					continue;
				}
				// The third digit's index may reach the terminating NUL at most, which fails the
				// digit test. A first digit up to 3 keeps the value in a byte: \101 is 65, \377 is
				// 255.
				if (i + 3 < strtextlen + 1 && strtext[i + 1] >= '0' && strtext[i + 1] <= '3' &&
					strtext[i + 2] >= '0' && strtext[i + 2] <= '7' &&
					strtext[i + 3] >= '0' && strtext[i + 3] <= '7')
				{
					buffer[n++] = static_cast<unsigned char>(((strtext[i + 1] - '0') << 6) |
															 ((strtext[i + 2] - '0') << 3) |
															 (strtext[i + 3] - '0'));
					i += 4;
					continue;
				}
			}
			// A backslash that starts neither form is kept as an ordinary byte.
			buffer[n++] = strtext[i++];
		}
	}
	// The added NUL is not counted in the length; the data may hold zero bytes, so callers must
	// use *retbuflen, which is set only on success.
	buffer[n] = '\0';
	*retbuflen = n;
	return buffer;
}

char *
WQencryptPassword(const char *passwd, const char *user)
{
	char	   *crypt = static_cast<char *>(malloc(VQ_MD5_PASSWD_LEN + 1));

	if (crypt == nullptr)
		return nullptr;
	if (!vq_md5_encrypt(passwd, user, strlen(user), crypt))
	{
		free(crypt);
		return nullptr;
	}
	return crypt;
}

/* Encodings */

int
WQmblen(const char *s, int encoding)
{
	int			len = vq_encoding_mblen(encoding, s);

	// At least 1, so a loop stepping by it moves on; the caller must still check that those bytes
	// exist.
	return len < 1 ? 1 : len;
}

int
WQdsplen(const char *s, int encoding)
{
	return vq_encoding_dsplen(encoding, s);
}

int
WQenv2encoding(void)
{
	const char *name = getenv("VQCLIENTENCODING");

	if (name == nullptr || *name == '\0')
		return 0;
	int			enc = vq_char_to_encoding(name);

	// An unknown name gives 0, just like an unset or empty variable, whereas WQcharToEncoding
	// passes the lookup's negative result on.
	return enc < 0 ? 0 : enc;
}

int
WQcharToEncoding(const char *name)
{
	return name ? vq_char_to_encoding(name) : -1;
}

const char *
WQencodingToChar(int encoding)
{
	return vq_encoding_to_char(encoding);
}

int
WQvalidServerEncoding(int encoding)
{
	return vq_valid_server_encoding_id(encoding);
}
