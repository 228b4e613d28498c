/*
 * lsyscache.cpp
 *	  Lookups of single catalog facts, before the catalog caches exist: a
 *	  fixed table of the built-in types that the node constructors and
 *	  copiers, the function manager and result-type resolution meet, and the
 *	  types a process registered.  No relation is in the cache yet.
 *
 * 8-byte integers and floats are passed by reference in this build (the
 * magic block's FLOAT8PASSBYVAL is false), so their rows say so.
 */
#include "vortaq.h"

#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

constexpr Oid kDefaultCollation = 100;
constexpr Oid kCCollation = 950;
constexpr Oid kCatalogNamespace = 11;

static const VqTypeRow builtin_types[] = {
	{16, "bool", 1, true, 'b', 'p', 0, 1000, 0, 0, nullptr, 'c', kCatalogNamespace, 0},
	{17, "bytea", -1, false, 'b', 'x', 0, 1001, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{18, "char", 1, true, 'b', 'p', 0, 1002, 0, 0, nullptr, 'c', kCatalogNamespace, 0},
	{19, "name", 64, false, 'b', 'p', 0, 1003, kCCollation, 0, nullptr, 'c', kCatalogNamespace, 0},
	{20, "int8", 8, false, 'b', 'p', 0, 1016, 0, 0, nullptr, 'd', kCatalogNamespace, 0},
	{21, "int2", 2, true, 'b', 'p', 0, 1005, 0, 0, nullptr, 's', kCatalogNamespace, 0},
	{23, "int4", 4, true, 'b', 'p', 0, 1007, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{25, "text", -1, false, 'b', 'x', 0, 1009, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 0},
	{26, "oid", 4, true, 'b', 'p', 0, 1028, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{700, "float4", 4, true, 'b', 'p', 0, 1021, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{701, "float8", 8, false, 'b', 'p', 0, 1022, 0, 0, nullptr, 'd', kCatalogNamespace, 0},
	{705, "unknown", -2, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'c', kCatalogNamespace, 0},
	{1042, "bpchar", -1, false, 'b', 'x', 0, 1014, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2914},
	{1043, "varchar", -1, false, 'b', 'x', 0, 1015, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2916},
	{1083, "time", 8, false, 'b', 'p', 0, 1183, 0, 0, nullptr, 'd', kCatalogNamespace, 2910},
	{1114, "timestamp", 8, false, 'b', 'p', 0, 1115, 0, 0, nullptr, 'd', kCatalogNamespace, 2906},
	{1184, "timestamptz", 8, false, 'b', 'p', 0, 1185, 0, 0, nullptr, 'd', kCatalogNamespace, 2908},
	{1186, "interval", 16, false, 'b', 'p', 0, 1187, 0, 0, nullptr, 'd', kCatalogNamespace, 2904},
	{1266, "timetz", 12, false, 'b', 'p', 0, 1270, 0, 0, nullptr, 'd', kCatalogNamespace, 2912},
	{1560, "bit", -1, false, 'b', 'x', 0, 1561, 0, 0, nullptr, 'i', kCatalogNamespace, 2920},
	{1562, "varbit", -1, false, 'b', 'x', 0, 1563, 0, 0, nullptr, 'i', kCatalogNamespace, 2921},
	{1700, "numeric", -1, false, 'b', 'm', 0, 1231, 0, 0, nullptr, 'i', kCatalogNamespace, 2918},
	{1000, "_bool", -1, false, 'b', 'x', 16, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1001, "_bytea", -1, false, 'b', 'x', 17, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1002, "_char", -1, false, 'b', 'x', 18, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1003, "_name", -1, false, 'b', 'x', 19, 0, kCCollation, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1005, "_int2", -1, false, 'b', 'x', 21, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1007, "_int4", -1, false, 'b', 'x', 23, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1009, "_text", -1, false, 'b', 'x', 25, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1014, "_bpchar", -1, false, 'b', 'x', 1042, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2914},
	{1015, "_varchar", -1, false, 'b', 'x', 1043, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2916},
	{1016, "_int8", -1, false, 'b', 'x', 20, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0},
	{1021, "_float4", -1, false, 'b', 'x', 700, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1022, "_float8", -1, false, 'b', 'x', 701, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0},
	{1028, "_oid", -1, false, 'b', 'x', 26, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{1231, "_numeric", -1, false, 'b', 'x', 1700, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 2918},
	{2249, "record", -1, false, 'p', 'x', 0, 2287, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{2275, "cstring", -2, false, 'p', 'p', 0, 1263, 0, 0, nullptr, 'c', kCatalogNamespace, 0},
	{2276, "any", -1, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{2277, "anyarray", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{2278, "void", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{2281, "internal", 8, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0},
	{2283, "anyelement", 4, true, 'p', 'p', 0, 2277, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{2776, "anynonarray", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{3500, "anyenum", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{3831, "anyrange", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{3904, "int4range", -1, false, 'r', 'x', 0, 3905, 0, 23, nullptr, 'i', kCatalogNamespace, 0},
	{3905, "_int4range", -1, false, 'b', 'x', 3904, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0},
	{3906, "numrange", -1, false, 'r', 'x', 0, 3907, 0, 1700, nullptr, 'i', kCatalogNamespace, 0},
};

static VqTypeRow *registered = nullptr;
static int	nregistered = 0;
static int	maxregistered = 0;

void
vq_type_row_store(const VqTypeRow *row)
{
	if (nregistered == maxregistered)
	{
		int			newmax = Max(8, maxregistered * 2);
		VqTypeRow  *rows = static_cast<VqTypeRow *>(
			MemoryContextAllocZero(TopMemoryContext, sizeof(VqTypeRow) * newmax));

		for (int i = 0; i < nregistered; i++)
			rows[i] = registered[i];
		if (registered)
			pfree(registered);
		registered = rows;
		maxregistered = newmax;
	}
	VqTypeRow  *copy = &registered[nregistered++];

	*copy = *row;
	copy->typname = MemoryContextStrdup(TopMemoryContext, row->typname);
	if (row->tupdesc)
	{
		MemoryContext old = SwitchToMemoryContext(TopMemoryContext);

		copy->tupdesc = CreateTupleDescCopy(row->tupdesc);
		SwitchToMemoryContext(old);
	}
}

static const VqTypeRow *
type_row(Oid typid)
{
	for (int i = nregistered - 1; i >= 0; i--)
		if (registered[i].oid == typid)
			return &registered[i];
	for (const VqTypeRow &row : builtin_types)
		if (row.oid == typid)
			return &row;
	return nullptr;
}

/* One fact of a type, or the answer for an unknown type. */
template <typename T>
static T
type_fact(Oid typid, T VqTypeRow::*field, T missing)
{
	const VqTypeRow *row = type_row(typid);

	return row ? row->*field : missing;
}

void
get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
	const VqTypeRow *row = type_row(typid);

	if (row == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typid);
	*typlen = row->typlen;
	*typbyval = row->typbyval;
	*typalign = row->typalign;
	if (*typalign == '\0')
	{
		/* A registered row that gave none: the natural alignment of its length. */
		*typalign = row->typlen == 2 ? 's' : row->typlen == 8 ? 'd' :
			(row->typlen == 4 || row->typlen == -1) ? 'i' : 'c';
	}
}

void
get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
	const VqTypeRow *row = type_row(typid);

	if (row == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typid);
	*typlen = row->typlen;
	*typbyval = row->typbyval;
}

Oid
get_rel_type_id(Oid relid)
{
	(void) relid;
	return InvalidOid;
}

bool
type_is_rowtype(Oid typid)
{
	return typid == RECORDOID || get_typtype(typid) == TYPTYPE_COMPOSITE;
}

char
get_typtype(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typtype, '\0');
}

char
get_typstorage(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typstorage, 'p');
}

Oid
get_typ_typmodout(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typmodout, InvalidOid);
}

Oid
get_element_type(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typelem, InvalidOid);
}

Oid
get_base_element_type(Oid typid)
{
	return get_element_type(typid);	/* no domains yet */
}

Oid
get_array_type(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typarray, InvalidOid);
}

Oid
get_range_subtype(Oid rangeOid)
{
	return type_fact(rangeOid, &VqTypeRow::rngsubtype, InvalidOid);
}

Oid
get_typcollation(Oid typid)
{
	return type_fact(typid, &VqTypeRow::typcollation, InvalidOid);
}

bool
type_is_array(Oid typid)
{
	return get_element_type(typid) != InvalidOid;
}

bool
type_is_enum(Oid typid)
{
	return get_typtype(typid) == TYPTYPE_ENUM;
}

char *
get_func_name(Oid funcid)
{
	const FormData_vq_proc *row = vq_proc_row(funcid);

	return row ? pstrdup(row->proname) : nullptr;
}

Oid
get_opcode(Oid opno)
{
	return InvalidOid;			/* no operator rows yet */
}

char *
get_opname(Oid opno)
{
	(void) opno;
	return nullptr;				/* no operator rows yet */
}

TupleDesc
lookup_rowtype_tupdesc_copy(Oid type_id, int32 typmod)
{
	const VqTypeRow *row = type_row(type_id);

	if (row == nullptr || row->tupdesc == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("type %s is not composite", format_type_be(type_id))));
	return CreateTupleDescCopy(row->tupdesc);
}

const VqTypeRow *
vq_type_row(Oid typid)
{
	return type_row(typid);
}

char *
get_namespace_name(Oid nspid)
{
	switch (nspid)
	{
		case kCatalogNamespace:
			return pstrdup("vq_catalog");
		case 2200:
			return pstrdup("public");
		default:
			return nullptr;
	}
}

bool
TypeIsVisible(Oid typid)
{
	const VqTypeRow *row = type_row(typid);

	/* the search path is the system schema and public until it exists */
	return row != nullptr && (row->typnamespace == kCatalogNamespace || row->typnamespace == 2200);
}

Oid
vq_type_oid_by_name(const char *typname)
{
	for (int i = nregistered - 1; i >= 0; i--)
		if (strcmp(registered[i].typname, typname) == 0)
			return registered[i].oid;
	for (const VqTypeRow &row : builtin_types)
		if (strcmp(row.typname, typname) == 0)
			return row.oid;
	return InvalidOid;
}

/* ---------- output and send routines of the types ---------- */

struct TypeIoRoutines
{
	Oid			type;
	Oid			output;
	Oid			send;
};

/* The built-in types' routines; arrays share array_out and array_send. */
static const TypeIoRoutines builtin_type_io[] = {
	{16, fn_oid::boolout, fn_oid::boolsend},
	{17, fn_oid::byteaout, fn_oid::byteasend},
	{18, fn_oid::charout, fn_oid::charsend},
	{19, fn_oid::nameout, fn_oid::namesend},
	{20, fn_oid::int8out, fn_oid::int8send},
	{21, fn_oid::int2out, fn_oid::int2send},
	{23, fn_oid::int4out, fn_oid::int4send},
	{25, fn_oid::textout, fn_oid::textsend},
	{26, fn_oid::oidout, fn_oid::oidsend},
	{700, fn_oid::float4out, fn_oid::float4send},
	{701, fn_oid::float8out, fn_oid::float8send},
	{705, fn_oid::unknownout, fn_oid::unknownsend},
	{1042, fn_oid::bpcharout, fn_oid::bpcharsend},
	{1043, fn_oid::varcharout, fn_oid::varcharsend},
	{1083, fn_oid::time_out, fn_oid::time_send},
	{1114, fn_oid::timestamp_out, fn_oid::timestamp_send},
	{1184, fn_oid::timestamptz_out, fn_oid::timestamptz_send},
	{1186, fn_oid::interval_out, fn_oid::interval_send},
	{1266, fn_oid::timetz_out, fn_oid::timetz_send},
	{1560, fn_oid::bit_out, fn_oid::bit_send},
	{1562, fn_oid::varbit_out, fn_oid::varbit_send},
	{1700, fn_oid::numeric_out, fn_oid::numeric_send},
	{2249, fn_oid::record_out, fn_oid::record_send},
	{2275, fn_oid::cstring_out, fn_oid::cstring_send},
	{2278, fn_oid::void_out, fn_oid::void_send},
	{3904, fn_oid::range_out, fn_oid::range_send},
	{3906, fn_oid::range_out, fn_oid::range_send},
};

static const TypeIoRoutines *
type_io(Oid type)
{
	const VqTypeRow *row = type_row(type);

	if (row == nullptr)
		elog(ERROR, "cache lookup failed for type %u", type);
	for (const TypeIoRoutines &io : builtin_type_io)
		if (io.type == type)
			return &io;
	if (row->typelem != InvalidOid && row->typlen == -1)
	{
		static const TypeIoRoutines array_io = {0, fn_oid::array_out, fn_oid::array_send};

		return &array_io;
	}
	return nullptr;
}

void
getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
	const TypeIoRoutines *io = type_io(type);
	const VqTypeRow *row = type_row(type);
	Oid			output = io ? io->output : row->typoutput;

	if (!OidIsValid(output))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("no output function available for type %s", format_type_be(type))));
	*typOutput = output;
	*typIsVarlena = !row->typbyval && row->typlen == -1;
}

void
getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
	const TypeIoRoutines *io = type_io(type);
	const VqTypeRow *row = type_row(type);
	Oid			send = io ? io->send : row->typsend;

	if (!OidIsValid(send))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("no binary output function available for type %s", format_type_be(type))));
	*typSend = send;
	*typIsVarlena = !row->typbyval && row->typlen == -1;
}

Oid
getBaseTypeAndTypmod(Oid typid, int32 *typmod)
{
	(void) typmod;				/* no domains yet: every type is its own base */
	return typid;
}
