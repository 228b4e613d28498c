/*
 * ruleutils.cpp
 *	  Text forms of names for the deparser and for messages: the quoting of
 *	  identifiers and of string literals, relation names qualified by their
 *	  schema exactly where a reader would otherwise find another object,
 *	  the text of a relation's storage options, and the text of an
 *	  expression stored beside its tree in the catalogs.
 */
#include "vortaq.h"

#include "utils/ruleutils.h"

#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "parser/keywords.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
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

void
append_quoted_literal(StringInfo buf, const char *val)
{
	appendStringInfoChar(buf, '\'');
	for (const char *p = val; *p; p++)
	{
		if (*p == '\'' || (*p == '\\' && !standard_conforming_strings))
			appendStringInfoChar(buf, *p);
		appendStringInfoChar(buf, *p);
	}
	appendStringInfoChar(buf, '\'');
}

/* ---------- relation names ---------- */

namespace
{

/* The row the cache finds by OID; missing, the internal error of the format (with the OID). */
HeapTuple
row_or_error(int cacheId, Oid oid, const char *missing)
{
	HeapTuple	tup = SearchSysCache(cacheId, ObjectIdGetDatum(oid));

	if (tup == nullptr)
	{
		elog(ERROR, missing, oid);
		__builtin_unreachable();
	}
	return tup;
}

HeapTuple
relation_row(Oid relid)
{
	return row_or_error(RelationByOid, relid, "cache lookup failed for relation %u");
}

/* Whether a WITH query of any of the levels is called name, so that it would capture the bare name. */
bool
named_like_with_query(const char *name, List *levels)
{
	ListElement *l;

	foreach(l, levels)
	{
		const DeparseLevel *level = static_cast<const DeparseLevel *>(lfirst(l));
		ListElement *c;

		foreach(c, level->with_queries)
		{
			const CommonTableExpr *cte = static_cast<const CommonTableExpr *>(lfirst(c));

			if (strcmp(cte->ctename, name) == 0)
				return true;
		}
	}
	return false;
}

}								/* namespace */

char *
get_relation_name(Oid relid)
{
	char	   *name = get_rel_name(relid);

	if (name == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);
	return name;
}

char *
generate_relation_name(Oid relid, List *levels)
{
	HeapTuple	tup = relation_row(relid);
	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	const char *relname = NameStr(form->relname);
	bool		qualify = named_like_with_query(relname, levels) || !RelationIsVisible(relid);
	char	   *nspname = qualify ? get_namespace_name(form->relnamespace) : nullptr;
	char	   *result = quote_qualified_identifier(nspname, relname);

	ReleaseSysCache(tup);
	return result;
}

char *
generate_qualified_relation_name(Oid relid)
{
	HeapTuple	tup = relation_row(relid);
	const FormData_vq_class *form = vq_row_fixed_part<FormData_vq_class>(tup);
	char	   *nspname = get_namespace_name(form->relnamespace);

	if (nspname == nullptr)
		elog(ERROR, "cache lookup failed for namespace %u", form->relnamespace);

	char	   *result = quote_qualified_identifier(nspname, NameStr(form->relname));

	ReleaseSysCache(tup);
	return result;
}

/* ---------- collations and operator classes ---------- */

namespace
{

/* The quoted name of a collation or operator class row, qualified by its schema unless visible. */
char *
qualified_if_hidden(int cacheId, HeapTuple tup, AttrNumber nameColumn, AttrNumber nspColumn, bool visible)
{
	bool		isnull = false;
	Datum		name = SysCacheGetAttr(cacheId, tup, nameColumn, &isnull);
	const char *objname = NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(name)));

	if (visible)
		return pstrdup(quote_identifier(objname));

	Oid			nsp = DatumGetObjectId(SysCacheGetAttr(cacheId, tup, nspColumn, &isnull));

	return quote_qualified_identifier(get_namespace_name(nsp), objname);
}

}								/* namespace */

char *
generate_collation_name(Oid collid)
{
	HeapTuple	tup = row_or_error(CollationByOid, collid, "cache lookup failed for collation %u");

	char	   *result = qualified_if_hidden(CollationByOid, tup, Anum_vq_collation_collname,
											 Anum_vq_collation_collnamespace,
											 CollationIsVisible(collid));

	ReleaseSysCache(tup);
	return result;
}

void
get_opclass_name(Oid opclass, Oid actual_datatype, StringInfo buf)
{
	HeapTuple	tup = row_or_error(OperatorClassByOid, opclass, "cache lookup failed for opclass %u");

	bool		isnull = false;
	Oid			method = DatumGetObjectId(SysCacheGetAttr(OperatorClassByOid, tup, Anum_vq_opclass_opcmethod,
														  &isnull));

	/* The default class of the column's type goes without saying. */
	if (!OidIsValid(actual_datatype) || GetDefaultOpClass(actual_datatype, method) != opclass)
	{
		char	   *name = qualified_if_hidden(OperatorClassByOid, tup, Anum_vq_opclass_opcname,
											   Anum_vq_opclass_opcnamespace,
											   OpclassIsVisible(opclass));

		appendStringInfo(buf, " %s", name);
		pfree(name);
	}
	ReleaseSysCache(tup);
}

/* ---------- storage options ---------- */

char *
flatten_reloptions(Oid relid)
{
	HeapTuple	tup = relation_row(relid);
	bool		isnull = false;
	Datum		options = SysCacheGetAttr(RelationByOid, tup, Anum_vq_class_reloptions, &isnull);

	if (isnull)
	{
		ReleaseSysCache(tup);
		return nullptr;
	}

	Datum	   *elems = nullptr;
	bool	   *nulls = nullptr;
	int			nelems = 0;
	StringInfoData buf;

	deconstruct_array(reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(options)), type_oid::text, -1, false, 'i',
					  &elems, &nulls, &nelems);
	initStringInfo(&buf);
	for (int i = 0; i < nelems; i++)
	{
		char	   *option = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(elems[i])));
		char	   *value = strchr(option, '=');

		/* An option without '=' has an empty value. */
		if (value != nullptr)
			*value++ = '\0';
		else
			value = const_cast<char *>("");
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfo(&buf, "%s=", quote_identifier(option));
		if (quote_identifier(value) == value)
			appendStringInfoString(&buf, value);
		else
			append_quoted_literal(&buf, value);
		pfree(option);
	}
	ReleaseSysCache(tup);
	return buf.data;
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

List *
deparse_context_for(const char *aliasname, Oid relid)
{
	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->relkind = RELKIND_RELATION;
	rte->eref = makeAlias(aliasname, NIL);
	rte->inh = false;
	rte->inFromCl = true;

	DeparseLevel *level = palloc0_object<DeparseLevel>();

	level->range_table = lappend(NIL, rte);
	return lappend(NIL, level);
}

/* stand-in [expression-text] until the deparser */
char *
deparse_expression(Node *expr, List *, bool, bool)
{
	return nodeToString(expr);
}
