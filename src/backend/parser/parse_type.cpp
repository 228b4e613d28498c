/*
 * parse_type.cpp
 *	  Type names of statements resolved to types and modifiers, collation
 *	  names, a column definition's collation, small accessors over a type's
 *	  catalog row, and type names given as text.
 *
 * A type name is resolved in two steps: first to the type's identifier
 * (a %TYPE reference through the named column, a qualified name in its
 * schema, an unqualified one along the search path, array bounds to the
 * array type), then to the modifier, which a written modifier list gets
 * from the type's own modifier input routine, called with the texts of the
 * list as an array of cstring.  Errors that routine raises point at the
 * type name in the statement.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "parser/parser.h"
#include "port/vq_snprintf.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

#include <cstring>

/* The fixed part of a type row. */
static const FormData_vq_type *
type_form(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_type>(tup);
}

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

char *
TypeNameListToString(List *typenames)
{
	StringInfoData buf;
	ListElement *l;

	initStringInfo(&buf);
	foreach(l, typenames)
	{
		if (l != list_head(typenames))
			appendStringInfoChar(&buf, ',');
		appendStringInfoString(&buf, TypeNameToString(static_cast<const TypeName *>(lfirst(l))));
	}
	return buf.data;
}

/* The column type a %TYPE reference names; sends the NOTICE of the conversion. */
static Oid
pct_type_oid(ParseState *pstate, const TypeName *typeName)
{
	List	   *names = typeName->names;
	int			nnames = list_length(names);

	if (nnames == 1)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("improper %%TYPE reference (too few dotted names): %s",
						NameListToString(names)),
				 parser_errposition(pstate, typeName->location)));
	if (nnames > 4)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("improper %%TYPE reference (too many dotted names): %s",
						NameListToString(names)),
				 parser_errposition(pstate, typeName->location)));

	/* Everything before the column names the table. */
	List	   *relnames = list_truncate(list_copy(names), nnames - 1);
	const char *field = strVal(lfirst(list_tail(names)));
	RangeVar   *rel = makeRangeVarFromNameList(relnames);

	rel->location = typeName->location;

	Oid			relid = RangeVarGetRelidExtended(rel, NoLock, false, false, nullptr, nullptr);
	AttrNumber	attnum = get_attnum(relid, field);

	if (attnum == 0)		/* no such column */
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_COLUMN),
				 errmsg("column \"%s\" of relation \"%s\" does not exist", field, rel->relname),
				 parser_errposition(pstate, typeName->location)));

	Oid			typid = get_atttype(relid, attnum);

	ereport(NOTICE,
			(errmsg("type reference %s converted to %s", TypeNameToString(typeName),
					format_type_be(typid))));
	return typid;
}

/* The type a name denotes, or 0 when there is none. */
static Oid
type_name_oid(ParseState *pstate, const TypeName *typeName)
{
	if (typeName->names == NIL)
		return typeName->typeOid;
	if (typeName->pct_type)
		return pct_type_oid(pstate, typeName);

	char	   *schemaname;
	char	   *typname;
	Oid			typid;

	DeconstructQualifiedName(const_cast<List *>(typeName->names), &schemaname, &typname);
	if (schemaname != nullptr)
	{
		Oid			nspid = LookupExplicitNamespace(schemaname, false);

		typid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(typname), ObjectIdGetDatum(nspid));
	}
	else
		typid = TypenameGetTypid(typname);

	/* Any number of bounds gives the one array type. */
	if (OidIsValid(typid) && typeName->arrayBounds != NIL)
		typid = get_array_type(typid);
	return typid;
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
			char		digits[24];

			vq_snprintf(digits, sizeof digits, "%ld", static_cast<long>(intVal(val)));
			return pstrdup(digits);
		}
		if (IsA(val, Float) || IsA(val, String))
			return pstrdup(strVal(val));
	}
	else if (IsA(item, ColumnRef))
	{
		List	   *fields = reinterpret_cast<ColumnRef *>(item)->fields;

		if (list_length(fields) == 1 && IsA(static_cast<Node *>(lfirst(list_head(fields))), String))
			return pstrdup(strVal(lfirst(list_head(fields))));
	}
	return nullptr;
}

/*
 * The modifier of a type name for the type of row form: the computed one,
 * or the written list through the type's modifier input routine.
 */
static int32
typenameTypeMod(ParseState *pstate, const TypeName *typeName, const FormData_vq_type *form)
{
	if (typeName->typmods == NIL)
		return typeName->typemod;
	if (!form->typisdefined)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("type modifier cannot be specified for shell type \"%s\"",
						TypeNameToString(typeName)),
				 parser_errposition(pstate, typeName->location)));
	if (!OidIsValid(form->typmodin))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("type modifier is not allowed for type \"%s\"", TypeNameToString(typeName)),
				 parser_errposition(pstate, typeName->location)));

	Datum	   *items = palloc_array<Datum>(list_length(typeName->typmods));
	int			n = 0;
	ListElement *l;

	foreach(l, typeName->typmods)
	{
		Node	   *item = static_cast<Node *>(lfirst(l));
		char	   *text = typmod_text(item);

		if (text == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("type modifiers must be simple constants or identifiers"),
					 parser_errposition(pstate, typeName->location)));
		items[n++] = CStringGetDatum(text);
	}

	ArrayHeader *list = construct_array(items, n, type_oid::cstring, -2, false, 'c');
	ErrorPositionCallbackState pcbstate;

	setup_parser_errposition_callback(&pcbstate, pstate, typeName->location);

	int32		typmod = DatumGetInt32(OidFunctionCall1(form->typmodin, PointerGetDatum(list)));

	cancel_parser_errposition_callback(&pcbstate);
	pfree(list);
	pfree(items);
	return typmod;
}

HeapTuple
LookupTypeName(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
	Oid			typid = type_name_oid(pstate, typeName);

	if (!OidIsValid(typid))
	{
		if (typmod_p != nullptr)
			*typmod_p = -1;
		return nullptr;
	}

	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}

	int32		typmod = typenameTypeMod(pstate, typeName, type_form(tup));

	if (typmod_p != nullptr)
		*typmod_p = typmod;
	return tup;
}

/* The two reports of a type name that names no usable type. */
[[noreturn]] static void
report_missing_type(ParseState *pstate, const TypeName *typeName)
{
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_OBJECT),
			 errmsg("type \"%s\" does not exist", TypeNameToString(typeName)),
			 parser_errposition(pstate, typeName->location)));
	__builtin_unreachable();
}

[[noreturn]] static void
report_shell_type(ParseState *pstate, const TypeName *typeName)
{
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_OBJECT),
			 errmsg("type \"%s\" is only a shell", TypeNameToString(typeName)),
			 parser_errposition(pstate, typeName->location)));
	__builtin_unreachable();
}

HeapTuple
typenameType(ParseState *pstate, const TypeName *typeName, int32 *typmod_p)
{
	HeapTuple	tup = LookupTypeName(pstate, typeName, typmod_p);

	if (tup == nullptr)
		report_missing_type(pstate, typeName);
	if (!type_form(tup)->typisdefined)
	{
		ReleaseSysCache(tup);
		report_shell_type(pstate, typeName);
	}
	return tup;
}

Oid
typenameTypeId(ParseState *pstate, const TypeName *typeName)
{
	Oid			typid;
	int32		typmod;

	typenameTypeIdAndMod(pstate, typeName, &typid, &typmod);
	return typid;
}

/* Works on a copy of the type's row, so that the modifier's lookups may read other types. */
void
typenameTypeIdAndMod(ParseState *pstate, const TypeName *typeName, Oid *typeid_p, int32 *typmod_p)
{
	Oid			typid = type_name_oid(pstate, typeName);
	FormData_vq_type form;

	if (!OidIsValid(typid))
		report_missing_type(pstate, typeName);
	if (!vq_type_form(typid, &form))
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}
	/* The modifier first: a shell type with one fails on the modifier. */
	int32		typmod = typenameTypeMod(pstate, typeName, &form);

	if (!form.typisdefined)
		report_shell_type(pstate, typeName);
	*typmod_p = typmod;
	*typeid_p = typid;
}

Oid
LookupCollation(ParseState *pstate, List *collnames, int location)
{
	ErrorPositionCallbackState pcbstate;

	setup_parser_errposition_callback(&pcbstate, pstate, location);

	Oid			colloid = get_collation_oid(collnames, false);

	cancel_parser_errposition_callback(&pcbstate);
	return colloid;
}

Oid
GetColumnDefCollation(ParseState *pstate, ColumnDef *coldef, Oid typeOid)
{
	Oid			typcollation = get_typcollation(typeOid);
	Oid			result;
	int			location = -1;

	if (coldef->collClause != nullptr)
	{
		location = coldef->collClause->location;
		result = LookupCollation(pstate, coldef->collClause->collname, location);
	}
	else if (OidIsValid(coldef->collOid))
		result = coldef->collOid;
	else
		result = typcollation;

	if (OidIsValid(result) && !OidIsValid(typcollation))
		ereport(ERROR,
				(errcode(ERRCODE_DATATYPE_MISMATCH),
				 errmsg("collations are not supported by type %s", format_type_be(typeOid)),
				 parser_errposition(pstate, location)));
	return result;
}

HeapTuple
typeidType(Oid id)
{
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(id));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", id);
		__builtin_unreachable();
	}
	return tup;
}

Oid
typeTypeId(HeapTuple tp)
{
	if (tp == nullptr)
	{
		elog(ERROR, "typeTypeId() called with NULL type struct");
		__builtin_unreachable();
	}
	return HeapTupleGetOid(tp);
}

int16
typeLen(HeapTuple t)
{
	return type_form(t)->typlen;
}

bool
typeByVal(HeapTuple t)
{
	return type_form(t)->typbyval;
}

char *
typeTypeName(HeapTuple t)
{
	return pstrdup(NameStr(type_form(t)->typname));
}

Oid
typeTypeRelid(HeapTuple typ)
{
	return type_form(typ)->typrelid;
}

Oid
typeTypeCollation(HeapTuple typ)
{
	return type_form(typ)->typcollation;
}

Oid
typeidTypeRelid(Oid type_id)
{
	HeapTuple	tup = typeidType(type_id);
	Oid			relid = type_form(tup)->typrelid;

	ReleaseSysCache(tup);
	return relid;
}

Datum
stringTypeDatum(HeapTuple tp, char *string, int32 atttypmod)
{
	return OidInputFunctionCall(type_form(tp)->typinput, string, getTypeIOParam(tp), atttypmod);
}

/* ---------------- type names given as text ---------------- */

/* Context line of errors met while the constructed statement is parsed; no cursor. */
static void
type_string_error_callback(void *arg)
{
	const char *str = static_cast<const char *>(arg);

	errcontext("invalid type name \"%s\"", str);
	(void) errposition(0);
}

/* Whether the string holds nothing but blanks, tabs, newlines, returns and form feeds. */
static bool
only_white_space(const char *str)
{
	for (const char *p = str; *p != '\0'; p++)
		if (strchr(" \t\n\r\f", *p) == nullptr)
			return false;
	return true;
}

/*
 * The TypeName of "SELECT NULL::<type>" when the statement list is exactly
 * that: one plain SELECT of one unnamed cast of a literal, nothing else;
 * null for anything else.
 */
static TypeName *
single_cast_type(List *raw)
{
	if (list_length(raw) != 1)
		return nullptr;

	Node	   *stmt = static_cast<Node *>(lfirst(list_head(raw)));

	if (stmt == nullptr || !IsA(stmt, SelectStmt))
		return nullptr;

	SelectStmt *select = reinterpret_cast<SelectStmt *>(stmt);

	if (select->distinctClause != NIL || select->intoClause != nullptr ||
		select->fromClause != NIL || select->whereClause != nullptr ||
		select->groupClause != NIL || select->havingClause != nullptr ||
		select->windowClause != NIL || select->valuesLists != NIL ||
		select->sortClause != NIL || select->limitOffset != nullptr ||
		select->limitCount != nullptr || select->lockingClause != NIL ||
		select->withClause != nullptr || select->op != SETOP_NONE ||
		list_length(select->targetList) != 1)
		return nullptr;

	Node	   *item = static_cast<Node *>(lfirst(list_head(select->targetList)));

	if (item == nullptr || !IsA(item, ResTarget))
		return nullptr;

	ResTarget  *target = reinterpret_cast<ResTarget *>(item);

	if (target->name != nullptr || target->indirection != NIL ||
		target->val == nullptr || !IsA(target->val, TypeCast))
		return nullptr;

	TypeCast   *cast = reinterpret_cast<TypeCast *>(target->val);

	if (cast->arg == nullptr || !IsA(cast->arg, A_Const) || cast->typeName == nullptr ||
		!IsA(cast->typeName, TypeName) || cast->typeName->setof)
		return nullptr;
	return cast->typeName;
}

void
parseTypeString(const char *str, Oid *typeid_p, int32 *typmod_p)
{
	if (!only_white_space(str))
	{
		StringInfoData buf;

		initStringInfo(&buf);
		appendStringInfo(&buf, "SELECT NULL::%s", str);

		ErrorContextEntry ptserrcontext;

		ptserrcontext.callback = type_string_error_callback;
		ptserrcontext.arg = const_cast<char *>(str);
		ptserrcontext.previous = error_context_stack;
		error_context_stack = &ptserrcontext;

		List	   *raw = raw_parser(buf.data);

		error_context_stack = ptserrcontext.previous;

		TypeName   *typeName = single_cast_type(raw);

		if (typeName != nullptr)
		{
			typenameTypeIdAndMod(nullptr, typeName, typeid_p, typmod_p);
			pfree(buf.data);
			return;
		}
		pfree(buf.data);
	}
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("invalid type name \"%s\"", str)));
}
