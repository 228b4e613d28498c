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
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

constexpr Oid kDefaultCollation = 100;
constexpr Oid kCCollation = 950;
constexpr Oid kCatalogNamespace = 11;

/* stand-in [type-table] until the type catalog */
static const VqTypeRow builtin_types[] = {
	{16, "bool", 1, true, 'b', 'p', 0, 1000, 0, 0, nullptr, 'c', kCatalogNamespace, 0, 1242, 1243, 2436, 2437},
	{17, "bytea", -1, false, 'b', 'x', 0, 1001, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 1244, 31, 2412, 2413},
	{18, "char", 1, true, 'b', 'p', 0, 1002, 0, 0, nullptr, 'c', kCatalogNamespace, 0, 1245, 33, 2434, 2435},
	{19, "name", 64, false, 'b', 'p', 0, 1003, kCCollation, 0, nullptr, 'c', kCatalogNamespace, 0, 34, 35, 2422, 2423},
	{20, "int8", 8, false, 'b', 'p', 0, 1016, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 460, 461, 2408, 2409},
	{21, "int2", 2, true, 'b', 'p', 0, 1005, 0, 0, nullptr, 's', kCatalogNamespace, 0, 38, 39, 2404, 2405},
	{23, "int4", 4, true, 'b', 'p', 0, 1007, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 42, 43, 2406, 2407},
	{22, "int2vector", -1, false, 'b', 'p', 21, 1006, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 40, 41, 2410, 2411},
	{25, "text", -1, false, 'b', 'x', 0, 1009, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 0, 46, 47, 2414, 2415},
	{26, "oid", 4, true, 'b', 'p', 0, 1028, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 1798, 1799, 2418, 2419},
	{30, "oidvector", -1, false, 'b', 'p', 26, 1013, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 54, 55, 2420, 2421},
	{700, "float4", 4, true, 'b', 'p', 0, 1021, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 200, 201, 2424, 2425},
	{701, "float8", 8, false, 'b', 'p', 0, 1022, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 214, 215, 2426, 2427},
	{705, "unknown", -2, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'c', kCatalogNamespace, 0, 109, 110, 2416, 2417},
	{1042, "bpchar", -1, false, 'b', 'x', 0, 1014, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2914, 1044, 1045, 2430, 2431, ',', 2913},
	{1043, "varchar", -1, false, 'b', 'x', 0, 1015, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2916, 1046, 1047, 2432, 2433, ',', 2915},
	{1083, "time", 8, false, 'b', 'p', 0, 1183, 0, 0, nullptr, 'd', kCatalogNamespace, 2910, 1143, 1144, 2470, 2471, ',', 2909},
	{1114, "timestamp", 8, false, 'b', 'p', 0, 1115, 0, 0, nullptr, 'd', kCatalogNamespace, 2906, 1312, 1313, 2474, 2475, ',', 2905},
	{1184, "timestamptz", 8, false, 'b', 'p', 0, 1185, 0, 0, nullptr, 'd', kCatalogNamespace, 2908, 1150, 1151, 2476, 2477, ',', 2907},
	{1186, "interval", 16, false, 'b', 'p', 0, 1187, 0, 0, nullptr, 'd', kCatalogNamespace, 2904, 1160, 1161, 2478, 2479, ',', 2903},
	{1266, "timetz", 12, false, 'b', 'p', 0, 1270, 0, 0, nullptr, 'd', kCatalogNamespace, 2912, 1350, 1351, 2472, 2473, ',', 2911},
	{1560, "bit", -1, false, 'b', 'x', 0, 1561, 0, 0, nullptr, 'i', kCatalogNamespace, 2920, 1564, 1565, 2456, 2457, ',', 2919},
	{1562, "varbit", -1, false, 'b', 'x', 0, 1563, 0, 0, nullptr, 'i', kCatalogNamespace, 2921, 1579, 1580, 2458, 2459, ',', 2902},
	{1700, "numeric", -1, false, 'b', 'm', 0, 1231, 0, 0, nullptr, 'i', kCatalogNamespace, 2918, 1701, 1702, 2460, 2461, ',', 2917},
	{1000, "_bool", -1, false, 'b', 'x', 16, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1001, "_bytea", -1, false, 'b', 'x', 17, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1002, "_char", -1, false, 'b', 'x', 18, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1003, "_name", -1, false, 'b', 'x', 19, 0, kCCollation, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1005, "_int2", -1, false, 'b', 'x', 21, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1007, "_int4", -1, false, 'b', 'x', 23, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1009, "_text", -1, false, 'b', 'x', 25, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1014, "_bpchar", -1, false, 'b', 'x', 1042, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2914, 750, 751, 2400, 2401, ',', 2913},
	{1015, "_varchar", -1, false, 'b', 'x', 1043, 0, kDefaultCollation, 0, nullptr, 'i', kCatalogNamespace, 2916, 750, 751, 2400, 2401, ',', 2915},
	{1016, "_int8", -1, false, 'b', 'x', 20, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1021, "_float4", -1, false, 'b', 'x', 700, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1022, "_float8", -1, false, 'b', 'x', 701, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1028, "_oid", -1, false, 'b', 'x', 26, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1231, "_numeric", -1, false, 'b', 'x', 1700, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 2918, 750, 751, 2400, 2401, ',', 2917},
	{1006, "_int2vector", -1, false, 'b', 'x', 22, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1013, "_oidvector", -1, false, 'b', 'x', 30, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1115, "_timestamp", -1, false, 'b', 'x', 1114, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 2906, 750, 751, 2400, 2401, ',', 2905},
	{1183, "_time", -1, false, 'b', 'x', 1083, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 2910, 750, 751, 2400, 2401, ',', 2909},
	{1185, "_timestamptz", -1, false, 'b', 'x', 1184, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 2908, 750, 751, 2400, 2401, ',', 2907},
	{1187, "_interval", -1, false, 'b', 'x', 1186, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 2904, 750, 751, 2400, 2401, ',', 2903},
	{1263, "_cstring", -1, false, 'b', 'x', 2275, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{1270, "_timetz", -1, false, 'b', 'x', 1266, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 2912, 750, 751, 2400, 2401, ',', 2911},
	{1561, "_bit", -1, false, 'b', 'x', 1560, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 2920, 750, 751, 2400, 2401, ',', 2919},
	{1563, "_varbit", -1, false, 'b', 'x', 1562, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 2921, 750, 751, 2400, 2401, ',', 2902},
	{2287, "_record", -1, false, 'b', 'x', 2249, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{3907, "_numrange", -1, false, 'b', 'x', 3906, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{2249, "record", -1, false, 'p', 'x', 0, 2287, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2290, 2291, 2402, 2403},
	{2275, "cstring", -2, false, 'p', 'p', 0, 1263, 0, 0, nullptr, 'c', kCatalogNamespace, 0, 2292, 2293, 2500, 2501},
	{2276, "any", -1, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2294, 2295, 0, 0},
	{2277, "anyarray", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2296, 2297, 2502, 2503},
	{2278, "void", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2298, 2299, 3120, 3121},
	{2281, "internal", 8, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'd', kCatalogNamespace, 0, 2304, 2305, 0, 0},
	{2283, "anyelement", 4, true, 'p', 'p', 0, 2277, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2312, 2313, 0, 0},
	{2776, "anynonarray", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 2777, 2778, 0, 0},
	{3500, "anyenum", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 3504, 3505, 0, 0},
	{3831, "anyrange", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 3832, 3833, 0, 0},
	{3904, "int4range", -1, false, 'r', 'x', 0, 3905, 0, 23, nullptr, 'i', kCatalogNamespace, 0, 3834, 3835, 3836, 3837},
	{3905, "_int4range", -1, false, 'b', 'x', 3904, 0, 0, 0, nullptr, 'i', kCatalogNamespace, 0, 750, 751, 2400, 2401},
	{3906, "numrange", -1, false, 'r', 'x', 0, 3907, 0, 1700, nullptr, 'i', kCatalogNamespace, 0, 3834, 3835, 3836, 3837},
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
get_type_io_data(Oid typid, IOFuncSelector which, int16 *typlen, bool *typbyval, char *typalign,
				 char *typdelim, Oid *typioparam, Oid *func)
{
	get_typlenbyvalalign(typid, typlen, typbyval, typalign);

	const VqTypeRow *row = type_row(typid);

	*typdelim = row->typdelim;
	*typioparam = row->typelem != InvalidOid ? row->typelem : typid;
	switch (which)
	{
		case IOFunc_input:
			*func = row->typinput;
			break;
		case IOFunc_output:
			*func = row->typoutput;
			break;
		case IOFunc_receive:
			*func = row->typreceive;
			break;
		case IOFunc_send:
			*func = row->typsend;
			break;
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

/* stand-in [operator-lookups] until the operator catalog */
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

/* stand-in [namespace-names] until the namespace catalog */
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

static const VqTypeRow *
type_row_or_error(Oid type)
{
	const VqTypeRow *row = type_row(type);

	if (row == nullptr)
		elog(ERROR, "cache lookup failed for type %u", type);
	return row;
}

/* The text output or binary send function of a type; a type without one is an error. */
static void
type_output_info(Oid type, bool binary, Oid *func, bool *typIsVarlena)
{
	const VqTypeRow *row = type_row_or_error(type);
	Oid			fn = binary ? row->typsend : row->typoutput;

	if (!OidIsValid(fn))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg(binary ? "no binary output function available for type %s"
						: "no output function available for type %s",
						format_type_be(type))));
	*func = fn;
	*typIsVarlena = !row->typbyval && row->typlen == -1;
}

void
getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
	type_output_info(type, false, typOutput, typIsVarlena);
}

void
getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
	type_output_info(type, true, typSend, typIsVarlena);
}

/* stand-in [type-output-info] until the type catalog */
Oid
getBaseTypeAndTypmod(Oid typid, int32 *typmod)
{
	(void) typmod;				/* no domains yet: every type is its own base */
	return typid;
}
