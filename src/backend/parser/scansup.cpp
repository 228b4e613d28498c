/*
 * scansup.cpp
 *	  Small routines shared by the SQL scanner and other readers of SQL-like
 *	  text: escapes, identifier case folding and truncation, space.
 */
#include "vortaq.h"

#include <cctype>

#include "mb/vq_wchar.h"
#include "parser/scansup.h"

/*
 * Resolves the backslash escapes (\b \f \n \r \t, up to three octal digits,
 * any other byte stands for itself) and the quotes of str (a quote copies
 * the character after it, so a doubled quote becomes one).
 */
char *
scanstr(const char *str)
{
	if (str == nullptr || str[0] == '\0')
		return pstrdup("");

	int			len = strlen(str);
	char	   *newStr;
	int			i;
	int			j;

	newStr = (char *) palloc(len + 1);
	for (i = 0, j = 0; i < len; i++)
	{
		if (str[i] == '\'' && i + 1 < len)
		{
			/* a quote stands for the character after it: a doubled quote is one */
			i++;
			newStr[j] = str[i];
		}
		else if (str[i] == '\\' && i + 1 < len)
		{
			i++;
			switch (str[i])
			{
				case 'b':
					newStr[j] = '\b';
					break;
				case 'f':
					newStr[j] = '\f';
					break;
				case 'n':
					newStr[j] = '\n';
					break;
				case 'r':
					newStr[j] = '\r';
					break;
				case 't':
					newStr[j] = '\t';
					break;
				case '0': case '1': case '2': case '3':
				case '4': case '5': case '6': case '7':
					{
						int			k;
						long		octVal = 0;

						for (k = 0; str[i + k] >= '0' && str[i + k] <= '7' && k < 3; k++)
							octVal = (octVal << 3) + (str[i + k] - '0');
						i += k - 1;
						newStr[j] = ((char) octVal);
					}
					break;
				default:
					newStr[j] = str[i];
					break;
			}
		}
		else
			newStr[j] = str[i];
		j++;
	}
	newStr[j] = '\0';
	return newStr;
}

/*
 * ASCII letters are always lowered; other upper-case letters only in a
 * single-byte database encoding, where a byte is a character and the
 * platform's case rules apply to it.
 */
char *
downcase_truncate_identifier(const char *ident, int len, bool warn)
{
	char	   *result = (char *) palloc(len + 1);
	int			single_byte = -1;	/* asked at the first non-ASCII byte: most names have none */

	for (int i = 0; i < len; i++)
	{
		unsigned char ch = (unsigned char) ident[i];

		if (ch >= 'A' && ch <= 'Z')
			ch += 'a' - 'A';
		else if (ch >= 0x80)
		{
			if (single_byte < 0)
				single_byte = vq_database_encoding_max_length() == 1;
			if (single_byte && isupper(ch))
				ch = tolower(ch);
		}
		result[i] = (char) ch;
	}
	result[len] = '\0';

	if (len >= NAMEDATALEN)
		truncate_identifier(result, len, warn);
	return result;
}

/* Cuts at a character boundary to at most NAMEDATALEN - 1 bytes. */
void
truncate_identifier(char *ident, int len, bool warn)
{
	if (len < NAMEDATALEN)
		return;
	len = vq_mbcliplen(ident, len, NAMEDATALEN - 1);
	if (warn)
	{
		char		buf[NAMEDATALEN];

		memcpy(buf, ident, len);
		buf[len] = '\0';
		ereport(NOTICE,
				(errcode(ERRCODE_NAME_TOO_LONG),
				 errmsg("identifier \"%s\" will be truncated to \"%s\"", ident, buf)));
	}
	ident[len] = '\0';
}

bool
scanner_isspace(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}
