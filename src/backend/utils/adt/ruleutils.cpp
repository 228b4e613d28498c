/*
 * ruleutils.cpp
 *	  Writing SQL text back from trees: quoting of identifiers.
 */
#include "vortaq.h"

#include "utils/builtins.h"
#include "utils/palloc.h"

const char *
quote_identifier(const char *ident)
{
	/* A plain identifier: a lower-case letter or '_', then those or digits. */
	bool		safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
	int			nquotes = 0;

	for (const char *ptr = ident; *ptr; ptr++)
	{
		const char	ch = *ptr;

		if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
			safe = false;
		if (ch == '"')
			nquotes++;
	}
	if (safe)
		return ident;

	char	   *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
	char	   *optr = result;

	*optr++ = '"';
	for (const char *ptr = ident; *ptr; ptr++)
	{
		if (*ptr == '"')
			*optr++ = '"';
		*optr++ = *ptr;
	}
	*optr++ = '"';
	*optr = '\0';
	return result;
}
