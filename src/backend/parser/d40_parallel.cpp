/*
 * d40_parallel.cpp
 *	  Least bodies of analyser routines written in parallel elsewhere, so
 *	  that function and operator resolution link before they land.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_syscache_table.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/errcodes.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

/* weak: written in parallel (type-name lookup), deleted at merge */
__attribute__((weak)) HeapTuple
LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
	Oid			typoid = typeName->typeOid;

	if (!OidIsValid(typoid))
	{
		char	   *schemaname;
		char	   *name;

		DeconstructQualifiedName(typeName->names, &schemaname, &name);
		if (schemaname != nullptr)
			typoid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(name),
									ObjectIdGetDatum(LookupExplicitNamespace(schemaname, false)));
		else
			typoid = TypenameGetTypid(name);
	}
	if (OidIsValid(typoid) && typeName->arrayBounds != NIL)
		typoid = get_array_type(typoid);
	if (typmod_p != nullptr)
		*typmod_p = -1;
	return OidIsValid(typoid) ? SearchSysCache(TypeByOid, ObjectIdGetDatum(typoid)) : nullptr;
}

/* weak: written in parallel (type-name lookup), deleted at merge */
__attribute__((weak)) Oid
typeTypeId(HeapTuple tp)
{
	return HeapTupleGetOid(tp);
}

/* weak: written in parallel (type-name lookup), deleted at merge */
__attribute__((weak)) Oid
typenameTypeId(ParseState *pstate, const TypeName *typeName)
{
	HeapTuple	tup = LookupTypeName(pstate, typeName, nullptr);

	if (tup == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("type \"%s\" does not exist", TypeNameToString(typeName))));

	const Oid	result = HeapTupleGetOid(tup);

	ReleaseSysCache(tup);
	return result;
}

/* weak: written in parallel (range-table column lookup), deleted at merge */
__attribute__((weak)) Node *
scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname, int location)
{
	return nullptr;
}

/* weak: written in parallel (record-variable expansion), deleted at merge */
__attribute__((weak)) TupleDesc
expandRecordVariable(ParseState *pstate, Var *var, int levelsup)
{
	return nullptr;
}
