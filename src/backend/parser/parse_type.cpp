/*
 * parse_type.cpp
 *	  Type names of statements resolved to types, and column collations.
 *
 * Until the type catalog and the search path exist, a type name is looked
 * up by its last component among the types the process knows (built-in and
 * registered), a written modifier list is not evaluated, and a COLLATE
 * clause cannot be resolved because the collation catalog is missing.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"

void
typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p)
{
	(void) pstate;
	Oid			typid = typeName->typeOid;

	if (!OidIsValid(typid) && typeName->names != NIL)
		typid = vq_type_oid_by_name(strVal(lfirst(list_tail(typeName->names))));
	if (!OidIsValid(typid) || vq_type_row(typid) == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("type \"%s\" does not exist",
						typeName->names ? NameListToString(const_cast<List *>(typeName->names)) : "???")));
	if (typeName->typmods != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("type modifier lists are not supported yet")));
	*typeid_p = typid;
	*typmod_p = typeName->typemod;
}

Oid
GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid)
{
	(void) pstate;
	Oid			typcollation = get_typcollation(typeOid);
	Oid			result = typcollation;

	if (coldef->collClause)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("COLLATE clauses are not supported yet")));
	if (OidIsValid(coldef->collOid))
		result = coldef->collOid;
	if (OidIsValid(result) && !OidIsValid(typcollation))
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("collations are not supported by type %s", format_type_be(typeOid))));
	return result;
}
