/*
 * parse_type.cpp
 *	  Type names of statements resolved to types, and column collations.
 *
 * A written modifier list goes to the type's modifier input routine as an
 * array of texts.  Until the type catalog and the search path exist, a type
 * name is looked up by its last component among the types the process
 * knows (built-in and registered); a %TYPE reference and a COLLATE clause
 * cannot be resolved because the relation and collation catalogs are
 * missing.
 */
#include "vortaq.h"

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"

char *
TypeNameToString(const TypeName *typeName)
{
	StringInfoData buf;

	initStringInfo(&buf);
	if (typeName->names != NIL)
		appendStringInfoString(&buf, NameListToString(const_cast<List *>(typeName->names)));
	else
		appendStringInfoString(&buf, format_type_be(typeName->typeOid));
	if (typeName->pct_type)
		appendStringInfoString(&buf, "%TYPE");
	if (typeName->arrayBounds != NIL)
		appendStringInfoString(&buf, "[]");
	return buf.data;
}

/* The text a modifier expression stands for, or null when it is not a simple one. */
static char *
typmod_text(Node *item)
{
	if (IsA(item, A_Const))
	{
		const Value *val = &reinterpret_cast<A_Const *>(item)->val;

		if (IsA(val, Integer))
		{
			char		digits[16];

			vq_snprintf(digits, sizeof digits, "%ld", static_cast<long>(intVal(val)));
			return pstrdup(digits);
		}
		if (IsA(val, Float) || IsA(val, String))
			return pstrdup(strVal(val));
	}
	else if (IsA(item, ColumnRef))
	{
		List	   *fields = reinterpret_cast<ColumnRef *>(item)->fields;

		if (list_length(fields) == 1 && IsA(static_cast<Node *>(list_nth(fields, 0)), String))
			return pstrdup(strVal(list_nth(fields, 0)));
	}
	return nullptr;
}

/* The modifier of a type name: its written list through the type's modifier input. */
static int32
typenameTypeMod(const TypeName *typeName, const FormData_vq_type *type)
{
	if (typeName->typmods == NIL)
		return typeName->typemod;
	if (!OidIsValid(type->typmodin))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("type modifier is not allowed for type \"%s\"", TypeNameToString(typeName))));

	Datum	   *items = palloc_array<Datum>(list_length(typeName->typmods));
	int			n = 0;
	ListElement *l;

	foreach(l, typeName->typmods)
	{
		char	   *text = typmod_text(static_cast<Node *>(lfirst(l)));

		if (text == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("type modifiers must be simple constants or identifiers")));
		items[n++] = CStringGetDatum(text);
	}

	ArrayHeader *list = construct_array(items, n, type_oid::cstring, -2, false, 'c');

	/* stand-in [typmod-error-position] until the parser's error positions */
	return DatumGetInt32(OidFunctionCall1Coll(type->typmodin, InvalidOid, PointerGetDatum(list)));
}

/*
 * The type of that name in vq_catalog, else in public; 0 when neither has
 * one.  Where the type catalog does not hold the name (a process without
 * catalogs), the built-in types are found by name.
 */
static Oid
type_oid_by_name(const char *name)
{
	static const Oid schemas[] = {namespace_oid::vq_catalog, namespace_oid::public_};

	if (vq_catalog_present(TypeByNameSchema))
		for (Oid nsp : schemas)
		{
			Oid			typid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(name), ObjectIdGetDatum(nsp));

			if (OidIsValid(typid))
				return typid;
		}
	/* stand-in [lookups-without-catalogs] until the test clusters hold every catalog */
	for (int i = 0; i < vq_builtin_ntypes; i++)
		if (strcmp(vq_builtin_types[i].typname, name) == 0)
			return vq_builtin_types[i].oid;
	return InvalidOid;
}

void
typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p)
{
	(void) pstate;
	Oid			typid = typeName->typeOid;

	/* stand-in [type-name-pct-type] until the relation catalog */
	if (typeName->pct_type)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%%TYPE references are not supported yet")));

	FormData_vq_type type;

	if (typeName->names == NIL)
	{
		if (!vq_type_form(typid, &type))
			elog(ERROR, "cache lookup failed for type %u", typid);
	}
	else
	{
		/* stand-in [type-name-search] until the type catalog */
		typid = type_oid_by_name(strVal(lfirst(list_tail(typeName->names))));
		if (OidIsValid(typid) && typeName->arrayBounds != NIL)
			typid = get_array_type(typid);
		if (!OidIsValid(typid) || !vq_type_form(typid, &type))
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("type \"%s\" does not exist", TypeNameToString(typeName))));
	}
	*typeid_p = typid;
	*typmod_p = typenameTypeMod(typeName, &type);
}

Oid
GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid)
{
	(void) pstate;
	Oid			typcollation = get_typcollation(typeOid);
	Oid			result = typcollation;

	/* stand-in [column-collate-clause] until the collation catalog */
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
