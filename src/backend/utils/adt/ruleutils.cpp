/*
 * ruleutils.cpp
 *	  Text forms of names for the deparser and for messages.  For now the
 *	  quoting of identifiers.
 */
#include "vortaq.h"

#include "parser/keywords.h"
#include "port/vq_snprintf.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "lib/stringinfo.h"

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

/*
 * The names of the index's key columns as its entry's descriptor has them,
 * quoted where needed and joined by ", "; expression columns are shown by
 * that name too.
 * stand-in [index-column-list] until the deparser
 */
char *
vq_get_indexdef_columns(Oid indexrelid, bool pretty)
{
	(void) pretty;
	Relation	index = RelationIdGetRelation(indexrelid);

	if (index == nullptr)
		elog(ERROR, "cache lookup failed for index %u", indexrelid);

	StringInfoData buf;

	initStringInfo(&buf);
	TupleDesc	desc = RelationGetDescr(index);

	for (int i = 0; i < desc->natts; i++)
	{
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfoString(&buf, quote_identifier(desc->attrs[i]->attname));
	}
	RelationDecrementReferenceCount(index);
	return buf.data;
}
