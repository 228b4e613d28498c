/*
 * ruleutils.cpp
 *	  Text forms of names for the deparser and for messages.  For now the
 *	  quoting of identifiers.
 */
#include "vortaq.h"

#include "parser/keywords.h"
#include "utils/builtins.h"
#include "utils/guc.h"

const char *
quote_identifier(const char *ident)
{
	/* a lower-case letter or '_' first, then those and digits */
	bool		safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
	int			nquotes = 0;

	for (const char *ptr = ident; *ptr; ptr++)
	{
		char		ch = *ptr;

		if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
			safe = false;
		if (ch == '"')
			nquotes++;
	}

	if (quote_all_identifiers)
		safe = false;

	if (safe)
	{
		/* a keyword that is no plain name must be quoted */
		const ScanKeyword *keyword = ScanKeywordLookup(ident, ScanKeywords, NumScanKeywords);

		if (keyword != nullptr && keyword->category != UNRESERVED_KEYWORD)
			safe = false;
	}

	if (safe)
		return ident;

	char	   *result = (char *) palloc(strlen(ident) + nquotes + 3);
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
