/*
 * name_patterns.cpp
 *	  Shell-style object name patterns turned into conditions on catalog
 *	  columns, and the string lists in which programs collect repeated
 *	  options.
 *
 * A pattern "schema.name" with "*" and "?" becomes anchored regular
 * expressions matched with "~"; double quotes keep case and make the
 * characters between them literal.  A pattern never fails here: whatever
 * the server cannot take as a regular expression it reports when the
 * caller's query runs.
 */
#include "c.h"

#include <ctype.h>
#include <stddef.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "port/vq_strings.h"
#include "sql_quoting.h"

namespace
{
/* Appends one condition with the right conjunction; the next one gets "  AND ". */
void
add_condition_prefix(WQbuffer buf, bool *where_present)
{
	WQbufferAppendStr(buf, *where_present ? "  AND " : "WHERE ");
	*where_present = true;
}

void
add_match(WQbuffer buf, const char *column, const char *regex, WQconn *conn)
{
	WQbufferAppend(buf, "%s ~ ", column);
	appendLiteralForConnection(buf, regex, conn);
}
}

bool
translateNamePattern(WQconn *conn, WQbuffer buf, const char *pattern, bool whereAlreadyPresent,
					 bool forceEscape, const char *schemaColumn, const char *nameColumn,
					 const char *alternativeNameColumn, const char *visibilityCondition)
{
	bool		where_present = whereAlreadyPresent;
	bool		added = false;

	if (pattern == nullptr)
	{
		if (visibilityCondition == nullptr)
			return false;
		add_condition_prefix(buf, &where_present);
		WQbufferAppend(buf, "%s\n", visibilityCondition);
		return true;
	}

	WQbufferRecord namebuf;
	WQbufferRecord schemabuf;

	WQbufferInit(&namebuf);
	WQbufferInit(&schemabuf);
	WQbufferAppendStr(&namebuf, "^(");

	int			encoding = WQclientEncoding(conn);
	bool		in_quotes = false;
	const char *cp = pattern;

	while (*cp)
	{
		char		ch = *cp;

		if (ch == '"')
		{
			if (in_quotes && cp[1] == '"')
			{
				WQbufferAppendChar(&namebuf, '"');
				cp++;
			}
			else
				in_quotes = !in_quotes;
			cp++;
		}
		else if (!in_quotes && isupper(static_cast<unsigned char>(ch)))
		{
			WQbufferAppendChar(&namebuf, static_cast<char>(vq_tolower(static_cast<unsigned char>(ch))));
			cp++;
		}
		else if (!in_quotes && ch == '*')
		{
			WQbufferAppendStr(&namebuf, ".*");
			cp++;
		}
		else if (!in_quotes && ch == '?')
		{
			WQbufferAppendChar(&namebuf, '.');
			cp++;
		}
		else if (!in_quotes && ch == '.')
		{
			/* What came before is the schema part; the name starts again. */
			WQbufferReset(&schemabuf);
			WQbufferAppendStr(&schemabuf, namebuf.data);
			WQbufferReset(&namebuf);
			WQbufferAppendStr(&namebuf, "^(");
			cp++;
		}
		else if (ch == '$')
		{
			WQbufferAppendStr(&namebuf, "\\$");
			cp++;
		}
		else
		{
			if ((in_quotes || forceEscape) && strchr("|*+?()[]{}.^$\\", ch) != nullptr)
				WQbufferAppendChar(&namebuf, '\\');
			int			len = WQmblen(cp, encoding);

			while (len-- > 0 && *cp)
				WQbufferAppendChar(&namebuf, *cp++);
		}
	}

	if (namebuf.len > 2)
	{
		WQbufferAppendStr(&namebuf, ")$");
		if (strcmp(namebuf.data, "^(.*)$") != 0)
		{
			add_condition_prefix(buf, &where_present);
			if (alternativeNameColumn)
			{
				WQbufferAppendChar(buf, '(');
				add_match(buf, nameColumn, namebuf.data, conn);
				WQbufferAppendStr(buf, "\n        OR ");
				add_match(buf, alternativeNameColumn, namebuf.data, conn);
				WQbufferAppendStr(buf, ")\n");
			}
			else
			{
				add_match(buf, nameColumn, namebuf.data, conn);
				WQbufferAppendChar(buf, '\n');
			}
			added = true;
		}
	}

	if (schemabuf.len > 2)
	{
		WQbufferAppendStr(&schemabuf, ")$");
		if (strcmp(schemabuf.data, "^(.*)$") != 0 && schemaColumn)
		{
			add_condition_prefix(buf, &where_present);
			add_match(buf, schemaColumn, schemabuf.data, conn);
			WQbufferAppendChar(buf, '\n');
			added = true;
		}
	}
	else if (visibilityCondition)
	{
		/* No schema part: only what the search path shows. */
		add_condition_prefix(buf, &where_present);
		WQbufferAppend(buf, "%s\n", visibilityCondition);
		added = true;
	}

	WQbufferTerm(&schemabuf);
	WQbufferTerm(&namebuf);
	return added;
}

void
string_list_append(StringList *list, const char *val)
{
	size_t		len = strlen(val);
	StringListCell *cell = static_cast<StringListCell *>(tool_malloc(offsetof(StringListCell, val) + len + 1));

	cell->next = nullptr;
	memcpy(cell->val, val, len + 1);
	if (list->tail)
		list->tail->next = cell;
	else
		list->head = cell;
	list->tail = cell;
}

bool
string_list_contains(const StringList *list, const char *val)
{
	for (const StringListCell *cell = list->head; cell; cell = cell->next)
		if (strcmp(cell->val, val) == 0)
			return true;
	return false;
}
