/*
 * ruleutils.cpp
 *	  Identifier quoting for SQL text the server writes: a name is shown bare
 *	  only when it reads back as the same identifier.
 */
#include "vortaq.h"

#include <string.h>

#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/guc.h"

/*
 * The keywords that are not unreserved (reserved, column-name and
 * type-or-function-name keywords), sorted; a name equal to one of them must
 * be quoted.
 */
static const char *const non_unreserved_keywords[] = {
	"all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric",
	"authorization", "between", "bigint", "binary", "bit", "boolean", "both", "case", "cast",
	"char", "character", "check", "coalesce", "collate", "collation", "column", "concurrently",
	"constraint", "create", "cross", "current_catalog", "current_date", "current_role",
	"current_schema", "current_time", "current_timestamp", "current_user", "dec", "decimal",
	"default", "deferrable", "desc", "distinct", "do", "else", "end", "except", "exists",
	"extract", "false", "fetch", "float", "for", "foreign", "freeze", "from", "full", "grant",
	"greatest", "group", "having", "ilike", "in", "initially", "inner", "inout", "int",
	"integer", "intersect", "interval", "into", "is", "isnull", "join", "lateral", "leading",
	"least", "left", "like", "limit", "localtime", "localtimestamp", "national", "natural",
	"nchar", "none", "not", "notnull", "null", "nullif", "numeric", "offset", "on", "only", "or",
	"order", "out", "outer", "over", "overlaps", "overlay", "placing", "position", "precision",
	"primary", "real", "references", "returning", "right", "row", "select", "session_user",
	"setof", "similar", "smallint", "some", "substring", "symmetric", "table", "then", "time",
	"timestamp", "to", "trailing", "treat", "trim", "true", "union", "unique", "user", "using",
	"values", "varchar", "variadic", "verbose", "when", "where", "window", "with",
	"xmlattributes", "xmlconcat", "xmlelement", "xmlexists", "xmlforest", "xmlparse", "xmlpi",
	"xmlroot", "xmlserialize",
};

static bool
is_non_unreserved_keyword(const char *ident)
{
	size_t		lo = 0,
				hi = lengthof(non_unreserved_keywords);

	while (lo < hi)
	{
		size_t		mid = (lo + hi) / 2;
		int			c = strcmp(ident, non_unreserved_keywords[mid]);

		if (c == 0)
			return true;
		if (c < 0)
			hi = mid;
		else
			lo = mid + 1;
	}
	return false;
}

const char *
quote_identifier(const char *ident)
{
	bool		safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
	int			nquotes = 0;

	for (const char *p = ident; *p; p++)
	{
		char		ch = *p;

		if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
			safe = false;
		if (ch == '"')
			nquotes++;
	}
	if (quote_all_identifiers)
		safe = false;
	if (safe && is_non_unreserved_keyword(ident))
		safe = false;
	if (safe)
		return ident;

	char	   *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
	char	   *optr = result;

	*optr++ = '"';
	for (const char *p = ident; *p; p++)
	{
		if (*p == '"')
			*optr++ = '"';
		*optr++ = *p;
	}
	*optr++ = '"';
	*optr = '\0';
	return result;
}

char *
quote_qualified_identifier(const char *qualifier, const char *ident)
{
	const char *q = qualifier ? quote_identifier(qualifier) : nullptr;
	const char *i = quote_identifier(ident);
	size_t		len = (q ? strlen(q) + 1 : 0) + strlen(i) + 1;
	char	   *result = static_cast<char *>(palloc(len));

	if (q)
		vq_snprintf(result, len, "%s.%s", q, i);
	else
		vq_snprintf(result, len, "%s", i);
	return result;
}
