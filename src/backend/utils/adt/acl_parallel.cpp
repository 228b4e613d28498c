/*
 * acl_parallel.cpp
 *	  Weak definitions of routines written at the same time elsewhere: the
 *	  schema lookups.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "nodes/makefuncs.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/acl.h"
#include "utils/elog.h"
#include "utils/syscache.h"

/* weak: written in parallel (name lists to relation names), deleted at merge */
__attribute__((weak)) RangeVar *
makeRangeVarFromNameList(List *names)
{
	auto		part = [&](int n) { return const_cast<char *>(strVal(list_nth(names, n))); };

	switch (list_length(names))
	{
		case 1:
			return makeRangeVar(nullptr, part(0), -1);
		case 2:
			return makeRangeVar(part(0), part(1), -1);
		case 3:
		{
			RangeVar   *rel = makeRangeVar(part(1), part(2), -1);

			rel->dbname = part(0);
			return rel;
		}
		default:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("improper relation name (too many dotted names): %s", NameListToString(names))));
			__builtin_unreachable();
	}
}

/* weak: written in parallel (schema lookup by name), deleted at merge */
__attribute__((weak)) Oid
get_namespace_oid(const char *nspname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(SchemaByName, CStringGetDatum(nspname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SCHEMA_NAME),
				 errmsg("schema \"%s\" does not exist", nspname)));
	return oid;
}
