/*
 * varlena.cpp
 *	  Text routines.  For now only the splitting of identifier lists, which
 *	  the list-valued settings use.
 */
#include "vortaq.h"

#include "nodes/vq_list.h"
#include "parser/scansup.h"
#include "port/vq_strings.h"
#include "utils/builtins.h"

namespace
{
bool
is_list_space(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}
}

bool
SplitIdentifierString(char *rawstring, char separator, List **namelist)
{
	char	   *nextp = rawstring;

	*namelist = nullptr;
	while (is_list_space(*nextp))
		nextp++;
	if (*nextp == '\0')
		return true;			/* an empty list */

	for (;;)
	{
		char	   *curname;
		char	   *endp;

		if (*nextp == '"')
		{
			/* Quoted: up to the closing quote; a doubled quote is one quote. */
			curname = nextp + 1;
			for (;;)
			{
				endp = strchr(nextp + 1, '"');
				if (endp == nullptr)
					return false;	/* no closing quote */
				if (endp[1] != '"')
					break;
				memmove(endp, endp + 1, strlen(endp));
				nextp = endp;
			}
			*endp = '\0';
			nextp = endp + 1;
		}
		else
		{
			curname = nextp;
			while (*nextp != '\0' && *nextp != separator && !is_list_space(*nextp))
				nextp++;
			endp = nextp;
			if (curname == nextp)
				return false;	/* an empty unquoted name */
			for (char *p = curname; p < endp; p++)
				*p = static_cast<char>(vq_ascii_tolower(static_cast<unsigned char>(*p)));
		}

		while (is_list_space(*nextp))
			nextp++;
		bool		more = false;

		if (*nextp == separator)
		{
			more = true;
			nextp++;
			while (is_list_space(*nextp))
				nextp++;
		}
		else if (*nextp != '\0')
			return false;		/* something else after a name */

		*endp = '\0';
		if (*curname == '\0')
			return false;		/* an empty quoted name */
		truncate_identifier(curname, static_cast<int>(strlen(curname)), false);
		*namelist = lappend(*namelist, curname);

		if (!more)
			return true;
	}
}

bool
IdentifierListIsValid(const char *value, char separator)
{
	char	   *rawstring = pstrdup(value);
	List	   *elemlist;
	const bool	valid = SplitIdentifierString(rawstring, separator, &elemlist);

	list_free(elemlist);
	pfree(rawstring);
	return valid;
}
