/*
 * dump_queries.cpp
 *	  Small query and formatting routines of vq_dump: the search path of
 *	  catalog queries, single-row queries, the exported snapshot, view
 *	  definitions, function, operator and type names, relation options and
 *	  column names.
 */
#include "dump_catalog.h"

#include <stdlib.h>
#include <string.h>

#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

// Supplies the small routines that the catalog readers and the dump output share. Some prepare and
// run queries: the search path is set first, catalogQuery fills in the placeholders, and
// querySingleRow insists on one row. Others turn catalog text into names for the output, with
// separate branches for servers before 70300, which have no schemas to search or qualify by.
// Strings and buffers built here are new allocations that pass to the caller.
void
setSourceSchema(ArchiveState *archive, const char *schema)
{
	if (archive->serverVersion < 70300)
		return;
	WQbuffer	query = WQbufferCreate();

	WQbufferAppend(query, "SET search_path = %s", formatIdentifier(schema));
	if (strcmp(schema, "vq_catalog") != 0)
		WQbufferAppendStr(query, ", vq_catalog");
	logCatalogQuery(query->data);
	executeStatement(archive, query->data);
	WQbufferDestroy(query);
}

void
logCatalogQuery(const char *text)
{
	FILE	   *log = dumpSettings.queryLog;

	if (log == nullptr)
		return;
	/* One line a query: a line break inside an E'' literal becomes its escape, any other a blank. */
	bool		quoted = false;

	// A doubled quote inside a literal flips the state twice and so leaves it unchanged.
	for (const char *p = text; *p; p++)
	{
		if (*p == '\'')
			quoted = !quoted;
		if (*p == '\n')
			fputs(quoted ? "\\n" : " ", log);
		else
			fputc(*p, log);
	}
	fputc('\n', log);
}

void
reportRowCountFailure(int count, const char *query)
{
	if (count == 1)
		reportToolFailure(nullptr, "query returned %d row instead of one: %s\n", count, query);
	reportToolFailure(nullptr, "query returned %d rows instead of one: %s\n", count, query);
}

// Any row count other than one is reported as a failure, so callers read row 0 without checking.
// They clear the result themselves.
WQresult *
querySingleRow(ArchiveState *archive, const char *query)
{
	WQresult   *res = executeQuery(archive, query, WQ_ROWS);

	if (WQntuples(res) != 1)
		reportRowCountFailure(WQntuples(res), query);
	return res;
}

char *
exportSnapshot(ArchiveState *archive)
{
	WQresult   *res = querySingleRow(archive, "SELECT vq_export_snapshot()");
	char	   *id = tool_strdup(WQgetvalue(res, 0, 0));

	WQclear(res);
	return id;
}

// Returns the definition without its last character, in the same buffer that held the query, which
// the caller must destroy. For "SELECT 1;" the buffer holds "SELECT 1".
WQbuffer
viewDefinitionClause(ArchiveState *archive, TableItem *view)
{
	WQbuffer	query = WQbufferCreate();

	if (archive->serverVersion >= 70300)
		WQbufferAppend(query, "SELECT vq_catalog.vq_get_viewdef('%u'::vq_catalog.oid) AS viewdef",
					   view->head.catalogKey.oid);
	else
	{
		WQbufferAppendStr(query, "SELECT definition AS viewdef FROM vq_views WHERE viewname = ");
		appendLiteralForConnection(query, view->head.name, archiveConnection(archive));
		WQbufferAppendStr(query, ";");
	}
	WQresult   *res = executeQuery(archive, query->data, WQ_ROWS);

	if (WQntuples(res) != 1)
	{
		if (WQntuples(res) < 1)
			reportToolFailure(nullptr, "query to obtain definition of view \"%s\" returned no data\n",
							  view->head.name);
		reportToolFailure(nullptr, "query to obtain definition of view \"%s\" returned more than one definition\n",
						  view->head.name);
	}
	int			length = WQgetlength(res, 0, 0);

	// Checked before the last byte is cut off, since length - 1 would otherwise be negative.
	if (length == 0)
		reportToolFailure(nullptr, "definition of view \"%s\" appears to be empty (length zero)\n", view->head.name);
	WQbufferReset(query);
	WQbufferAppendBinary(query, WQgetvalue(res, 0, 0), length - 1);
	WQclear(res);
	return query;
}

char *
formatFunctionSignature(const FunctionItem *function, const char *arguments)
{
	WQbuffer	buf = WQbufferCreate();

	WQbufferAppend(buf, "%s(%s)", formatIdentifier(function->head.name), arguments);
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}

// Returns null for "-", which stands for no function. Older servers deliver a bare name that still
// needs quoting; newer ones deliver a quoted name with argument types, which are cut off.
char *
functionReferenceName(ArchiveState *archive, const char *reference)
{
	if (strcmp(reference, "-") == 0)
		return nullptr;
	if (archive->serverVersion < 70300)
		return tool_strdup(formatIdentifier(reference));
	char	   *copy = tool_strdup(reference);
	bool		quoted = false;

	// Only a parenthesis outside double quotes ends the name: "a(b)"(integer) keeps "a(b)", quotes
	// included.
	for (char *p = copy; *p; p++)
	{
		if (*p == '"')
			quoted = !quoted;
		else if (*p == '(' && !quoted)
		{
			*p = '\0';
			break;
		}
	}
	return copy;
}

char *
operatorReferenceName(ArchiveState *archive, const char *reference)
{
	if (strcmp(reference, "0") == 0)
		return nullptr;
	if (archive->serverVersion < 70300)
	{
		OperatorItem *op = operatorItemByOid(static_cast<Oid>(strtoul(reference, nullptr, 10)));

		if (op == nullptr)
		{
			reportToolMessage(nullptr, "WARNING: could not find operator with OID %s\n", reference);
			return nullptr;
		}
		return tool_strdup(op->head.name);
	}
	char	   *name = tool_strdup(reference);
	bool		quoted = false;
	bool		qualified = false;

	// Cuts the operand types and notes whether a schema precedes the operator. The loop stops at
	// the parenthesis, so a dot within the operand types does not count as qualification.
	for (char *p = name; *p; p++)
	{
		if (*p == '"')
			quoted = !quoted;
		else if (*p == '.' && !quoted)
			qualified = true;
		else if (*p == '(' && !quoted)
		{
			*p = '\0';
			break;
		}
	}
	if (!qualified)
		return name;
	// The 11 covers "OPERATOR(" with 9 characters, the closing parenthesis and the terminating
	// null. For example, public.=(text,text) becomes OPERATOR(public.=), while an unqualified
	// =(text,text) is returned as a plain =.
	size_t		size = strlen(name) + 11;
	char	   *wrapped = static_cast<char *>(tool_malloc(size));

	vq_snprintf(wrapped, size, "OPERATOR(%s)", name);
	tool_free(name);
	return wrapped;
}

char *
textSearchFunctionName(ArchiveState *archive, Oid function)
{
	char		query[128];

	vq_snprintf(query, sizeof(query), "SELECT '%u'::vq_catalog.regproc", function);
	WQresult   *res = querySingleRow(archive, query);
	char	   *name = tool_strdup(WQgetvalue(res, 0, 0));

	WQclear(res);
	return name;
}

// Builds the SQL spelling from the internal name; a leading underscore marks an array and becomes
// a trailing []. Length modifiers are stored 4 too high, and -1 means none.
char *
legacyTypeName(const char *typeName, int typeModifier)
{
	WQbuffer	buf = WQbufferCreate();
	bool		isArray = typeName[0] == '_';
	const char *name = isArray ? typeName + 1 : typeName;

	if (strcmp(name, "bpchar") == 0)
	{
		WQbufferAppendStr(buf, "character");
		// A length of 1 is left out, as plain character already means that; modifier 14 gives
		// character(10). A modifier of -1 comes to -5 and is left out too.
		if (typeModifier - 4 > 1)
			WQbufferAppend(buf, "(%d)", typeModifier - 4);
	}
	else if (strcmp(name, "varchar") == 0)
	{
		WQbufferAppendStr(buf, "character varying");
		if (typeModifier != -1)
			WQbufferAppend(buf, "(%d)", typeModifier - 4);
	}
	else if (strcmp(name, "numeric") == 0)
	{
		WQbufferAppendStr(buf, "numeric");
		if (typeModifier != -1)
		{
			int			m = typeModifier - 4;

			// Precision is in the upper 16 bits and scale in the lower: modifier 655366 less 4 is
			// 655362, which gives (10,2).
			WQbufferAppend(buf, "(%d,%d)", (m >> 16) & 0xFFFF, m & 0xFFFF);
		}
	}
	else if (strcmp(name, "char") == 0)
		WQbufferAppendStr(buf, "\"char\"");
	else
		WQbufferAppendStr(buf, formatIdentifier(name));
	if (isArray)
		WQbufferAppendStr(buf, "[]");
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}

bool
hasRelationOptions(const char *options)
{
	// An empty array is written "{}", two characters long, so anything longer holds at least one
	// option.
	return options != nullptr && strlen(options) > 2;
}

void
appendRelationOptions(ArchiveState *archive, WQbuffer buf, const char *options, const char *prefix)
{
	char	  **items;
	int			count;

	if (!splitArrayLiteral(options, &items, &count))
	{
		reportToolMessage(nullptr, "WARNING: could not parse reloptions array\n");
		return;
	}
	for (int i = 0; i < count; i++)
	{
		char	   *name = items[i];
		// Splits at the first equals sign only, so a value may contain further ones.
		char	   *equals = strchr(name, '=');
		const char *value = "";

		if (equals != nullptr)
		{
			*equals = '\0';
			value = equals + 1;
		}
		if (i > 0)
			WQbufferAppendStr(buf, ", ");
		WQbufferAppend(buf, "%s%s=", prefix, formatIdentifier(name));
		// A value that formatIdentifier returns unchanged can stand bare; any other is written as
		// a quoted literal.
		if (strcmp(formatIdentifier(value), value) == 0)
			WQbufferAppendStr(buf, value);
		else
			appendLiteralForEncoding(buf, value, archive->encoding, archive->standardStrings);
	}
	free(items);
}

// Positive numbers count from 1 and negative ones name system columns: -1 is ctid at index 0, -7
// is tableoid at index 6. Zero and anything else out of range is a failure.
const char *
columnNameByNumber(int number, const TableItem *table)
{
	if (number >= 1 && number <= table->columnCount)
		return table->columnNames[number - 1];
	static const char *const systemColumns[] = {"ctid", "oid", "xmin", "cmin", "xmax", "cmax", "tableoid"};

	if (number <= -1 && number >= -7)
		return systemColumns[-number - 1];
	reportToolFailure(nullptr, "invalid column number %d for table \"%s\"\n", number, table->head.name);
}

// Takes an index from 0, unlike columnNameByNumber. A binary upgrade emits even dropped and
// inherited columns; otherwise a column must be local and not dropped.
bool
shouldEmitColumn(const TableItem *table, int column)
{
	if (dumpSettings.binaryUpgrade)
		return true;
	return table->local[column] && !table->dropped[column];
}

// Replaces only %s and %u, wherever and however often they occur. Any other percent sign is copied
// as it is, so LIKE patterns need no doubling unless an s or u follows the sign.
char *
catalogQuery(const char *text)
{
	WQbuffer	buf = WQbufferCreate();

	for (const char *p = text; *p; p++)
	{
		if (p[0] == '%' && p[1] == 's')
		{
			WQbufferAppendStr(buf, dumpSettings.ownerNameSubquery);
			p++;
		}
		else if (p[0] == '%' && p[1] == 'u')
		{
			WQbufferAppend(buf, "%u", dumpSettings.lastBuiltinOid);
			p++;
		}
		else
			WQbufferAppendChar(buf, *p);
	}
	char	   *result = tool_strdup(buf->data);

	WQbufferDestroy(buf);
	return result;
}
