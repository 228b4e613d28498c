/*
 * format_type.cpp
 *	  Type display names: the SQL spelling of a type with or without its
 *	  modifier, as messages, catalog descriptions and deparsed text show it.
 *
 * Sixteen built-in types have standard SQL names; every other type shows its
 * catalog name, quoted where needed and schema-qualified when it is not
 * visible on the search path.  Arrays show their element type and "[]".
 */
#include "vortaq.h"

#include <string.h>

#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/numeric.h"

/* A string formatted into a new buffer of the given size. */
static char *
alloc_printf(size_t size, const char *fmt, ...) vq_attribute_printf(2, 3);

static char *
alloc_printf(size_t size, const char *fmt, ...)
{
	char	   *buf = static_cast<char *>(palloc(size));
	va_list		args;

	va_start(args, fmt);
	vq_vsnprintf(buf, size, fmt, args);
	va_end(args);
	return buf;
}

/* The name followed by the modifier's text. */
static char *
format_name_with_typmod(const char *name, int32 typmod, Oid typmodout)
{
	if (typmodout == InvalidOid)
		return alloc_printf(strlen(name) + 14, "%s(%d)", name, static_cast<int>(typmod));

	char	   *tmstr = DatumGetCString(OidFunctionCall1Coll(typmodout, InvalidOid, Int32GetDatum(typmod)));

	return alloc_printf(strlen(name) + strlen(tmstr) + 1, "%s%s", name, tmstr);
}

char *
format_type_internal(Oid type_oid, int32 typemod, bool typemod_given, bool allow_invalid,
					 bool force_qualify)
{
	bool		with_typemod = typemod_given && typemod >= 0;

	if (type_oid == InvalidOid && allow_invalid)
		return pstrdup("-");

	FormData_vq_type row;

	if (!vq_type_form(type_oid, &row))
	{
		if (allow_invalid)
			return pstrdup("???");
		elog(ERROR, "cache lookup failed for type %u", type_oid);
	}

	bool		is_array = false;

	if (row.typelem != InvalidOid && row.typstorage != 'p')
	{
		Oid			element = row.typelem;

		if (!vq_type_form(element, &row))
		{
			if (allow_invalid)
				return pstrdup("???[]");
			elog(ERROR, "cache lookup failed for type %u", type_oid);
		}
		type_oid = element;
		is_array = true;
	}

	struct SpecialName
	{
		Oid			oid;
		const char *plain;		/* shown without a modifier */
		const char *base;		/* modifier text goes after this; null: ignored */
	};
	static const SpecialName special[] = {
		{type_oid::bool_, "boolean", nullptr},
		{type_oid::int8, "bigint", nullptr},
		{type_oid::int2, "smallint", nullptr},
		{type_oid::int4, "integer", nullptr},
		{type_oid::float4, "real", nullptr},
		{type_oid::float8, "double precision", nullptr},
		{type_oid::bpchar, "character", "character"},
		{type_oid::varchar, "character varying", "character varying"},
		{type_oid::time, "time without time zone", "time"},
		{type_oid::timestamp, "timestamp without time zone", "timestamp"},
		{type_oid::timestamptz, "timestamp with time zone", "timestamp"},
		{type_oid::interval, "interval", "interval"},
		{type_oid::timetz, "time with time zone", "time"},
		{type_oid::bit, "bit", "bit"},
		{type_oid::varbit, "bit varying", "bit varying"},
		{type_oid::numeric, "numeric", "numeric"},
	};
	char	   *buf = nullptr;

	for (const SpecialName &s : special)
	{
		if (s.oid != type_oid)
			continue;
		if (s.base == nullptr)
			buf = pstrdup(s.plain);
		else if (with_typemod)
			buf = format_name_with_typmod(s.base, typemod, row.typmodout);
		else if ((s.oid == type_oid::bpchar || s.oid == type_oid::bit) && typemod_given)
			buf = nullptr;		/* a given negative modifier shows the catalog name */
		else
			buf = pstrdup(s.plain);
		break;
	}

	if (buf == nullptr)
	{
		const char *nspname = nullptr;

		if (force_qualify || !TypeIsVisible(type_oid))
			nspname = get_namespace_name(row.typnamespace);
		buf = quote_qualified_identifier(nspname, NameStr(row.typname));
		if (with_typemod)
			buf = format_name_with_typmod(buf, typemod, row.typmodout);
	}

	if (is_array)
		buf = alloc_printf(strlen(buf) + 3, "%s[]", buf);
	return buf;
}

char *
format_type_be(Oid type_oid)
{
	return format_type_internal(type_oid, -1, false, false, false);
}

char *
format_type_be_qualified(Oid type_oid)
{
	return format_type_internal(type_oid, -1, false, false, true);
}

char *
format_type_with_typemod(Oid type_oid, int32 typemod)
{
	return format_type_internal(type_oid, typemod, true, false, false);
}

Datum
format_type(VQ_FUNCTION_ARGS)
{
	if (VQ_ARGISNULL(0))
		VQ_RETURN_NULL();

	Oid			type_oid = VQ_GETARG_OID(0);
	char	   *result;

	if (VQ_ARGISNULL(1))
		result = format_type_internal(type_oid, -1, false, true, false);
	else
		result = format_type_internal(type_oid, VQ_GETARG_INT32(1), true, true, false);
	VQ_RETURN_POINTER(cstring_to_text(result));
}

/* The names of the vector's types, as format_type shows them without modifier. */
Datum
oidvectortypes(VQ_FUNCTION_ARGS)
{
	auto	   *v = reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0));
	const int	n = ARR_DIMS(v)[0];
	const Oid  *oids = reinterpret_cast<const Oid *>(ARR_DATA_PTR(v));
	StringInfoData buf;

	initStringInfo(&buf);
	for (int i = 0; i < n; i++)
	{
		if (i > 0)
			appendStringInfoString(&buf, ", ");
		appendStringInfoString(&buf, format_type_internal(oids[i], -1, false, true, false));
	}
	VQ_RETURN_POINTER(cstring_to_text(buf.data));
}

int32
type_maximum_size(Oid type_oid, int32 typemod)
{
	if (typemod < 0)
		return -1;
	switch (type_oid)
	{
		case type_oid::bpchar:
		case type_oid::varchar:
			return (typemod - VARHDRSZ) * vq_database_encoding_max_length() + VARHDRSZ;
		case type_oid::bit:
		case type_oid::varbit:
			return (typemod + 7) / 8 + 2 * static_cast<int32>(sizeof(int32));
		case type_oid::numeric:
			return numeric_maximum_size(typemod);
		default:
			return -1;
	}
}
