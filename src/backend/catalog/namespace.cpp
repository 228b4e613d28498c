/*
 * namespace.cpp
 *	  Schemas, the search path and the resolution of qualified names.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "lib/stringinfo.h"
#include "nodes/value.h"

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
