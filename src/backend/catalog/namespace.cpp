/*
 * namespace.cpp
 *	  Namespaces and the search path.  For now only the hooks of the
 *	  search_path setting (the check of the list's syntax and the mark that
 *	  makes the effective path be worked out again) and the text of a
 *	  qualified name.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "lib/stringinfo.h"
#include "nodes/value.h"
#include "utils/builtins.h"

bool		baseSearchPathValid = true;

/* stand-in [search-path-hooks] until the search path */
bool
check_search_path(char **newval, void **extra, GucSource source)
{
	/* The schemas named need not exist: a missing one is skipped at use. */
	if (!IdentifierListIsValid(*newval, ','))
	{
		GUC_check_errdetail("List syntax is invalid.");
		return false;
	}
	return true;
}

void
assign_search_path(const char *newval, void *extra)
{
	baseSearchPathValid = false;
}

/* stand-in [fetch-search-path] until the search path */
List *
fetch_search_path(bool includeImplicit)
{
	/* The system schema is searched implicitly, ahead of the path's "public". */
	List	   *result = NIL;

	if (includeImplicit)
		result = lappend_oid(result, namespace_oid::vq_catalog);
	return lappend_oid(result, namespace_oid::public_);
}

char *
NameListToString(List *names)
{
	StringInfoData string;
	ListElement *l;

	initStringInfo(&string);
	foreach(l, names)
	{
		Node	   *name = (Node *) lfirst(l);

		if (l != list_head(names))
			appendStringInfoChar(&string, '.');
		if (IsA(name, String))
			appendStringInfoString(&string, strVal(name));
		else if (IsA(name, A_Star))
			appendStringInfoString(&string, "*");
		else
			elog(ERROR, "unexpected node type in name list: %d", (int) nodeTag(name));
	}
	return string.data;
}
