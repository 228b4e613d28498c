/*
 * scansup.cpp
 *	  Support routines of the SQL scanner.  For now the truncation of
 *	  identifiers, cut at a character boundary of the database encoding.
 */
#include "vortaq.h"

#include "mb/vq_wchar.h"
#include "parser/scansup.h"

void
truncate_identifier(char *ident, int len, bool warn)
{
	if (len >= NAMEDATALEN)
	{
		/* Never half a multibyte character. */
		len = vq_mbcliplen(ident, len, NAMEDATALEN - 1);
		if (warn)
			ereport(NOTICE,
					(errcode(ERRCODE_NAME_TOO_LONG),
					 errmsg("identifier \"%s\" will be truncated to \"%.*s\"",
							ident, len, ident)));
		ident[len] = '\0';
	}
}
