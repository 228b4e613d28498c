/*
 * scansup.cpp
 *	  Support routines of the SQL scanner.  For now the truncation of
 *	  identifiers, cut at a byte boundary: the only encoding so far is
 *	  SQL_ASCII, where every byte is a character.
 */
#include "vortaq.h"

#include "parser/scansup.h"

void
truncate_identifier(char *ident, int len, bool warn)
{
	if (len >= NAMEDATALEN)
	{
		len = NAMEDATALEN - 1;
		if (warn)
			ereport(NOTICE,
					(errcode(ERRCODE_NAME_TOO_LONG),
					 errmsg("identifier \"%s\" will be truncated to \"%.*s\"",
							ident, len, ident)));
		ident[len] = '\0';
	}
}
