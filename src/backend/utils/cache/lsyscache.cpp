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

#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

constexpr Oid kDefaultCollation = 100;
constexpr Oid kCCollation = 950;

static const VqTypeRow builtin_types[] = {
	{16, "boolean", 1, true, 'b', 'p', 0, 1000, 0, 0, nullptr, 'c'},
	{17, "bytea", -1, false, 'b', 'x', 0, 1001, 0, 0, nullptr, 'i'},
	{18, "\"char\"", 1, true, 'b', 'p', 0, 1002, 0, 0, nullptr, 'c'},
	{19, "name", 64, false, 'b', 'p', 0, 1003, kCCollation, 0, nullptr, 'c'},
	{20, "bigint", 8, false, 'b', 'p', 0, 1016, 0, 0, nullptr, 'd'},
	{21, "smallint", 2, true, 'b', 'p', 0, 1005, 0, 0, nullptr, 's'},
	{23, "integer", 4, true, 'b', 'p', 0, 1007, 0, 0, nullptr, 'i'},
	{25, "text", -1, false, 'b', 'x', 0, 1009, kDefaultCollation, 0, nullptr, 'i'},
	{26, "oid", 4, true, 'b', 'p', 0, 1028, 0, 0, nullptr, 'i'},
	{700, "real", 4, true, 'b', 'p', 0, 1021, 0, 0, nullptr, 'i'},
	{701, "double precision", 8, false, 'b', 'p', 0, 1022, 0, 0, nullptr, 'd'},
	{705, "unknown", -2, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'c'},
	{1043, "character varying", -1, false, 'b', 'x', 0, 1015, kDefaultCollation, 0, nullptr, 'i'},
	{1000, "boolean[]", -1, false, 'b', 'x', 16, 0, 0, 0, nullptr, 'i'},
	{1001, "bytea[]", -1, false, 'b', 'x', 17, 0, 0, 0, nullptr, 'i'},
	{1002, "\"char\"[]", -1, false, 'b', 'x', 18, 0, 0, 0, nullptr, 'i'},
	{1003, "name[]", -1, false, 'b', 'x', 19, 0, kCCollation, 0, nullptr, 'i'},
	{1005, "smallint[]", -1, false, 'b', 'x', 21, 0, 0, 0, nullptr, 'i'},
	{1007, "integer[]", -1, false, 'b', 'x', 23, 0, 0, 0, nullptr, 'i'},
	{1009, "text[]", -1, false, 'b', 'x', 25, 0, kDefaultCollation, 0, nullptr, 'i'},
	{1016, "bigint[]", -1, false, 'b', 'x', 20, 0, 0, 0, nullptr, 'd'},
	{1021, "real[]", -1, false, 'b', 'x', 700, 0, 0, 0, nullptr, 'i'},
	{1022, "double precision[]", -1, false, 'b', 'x', 701, 0, 0, 0, nullptr, 'd'},
	{1028, "oid[]", -1, false, 'b', 'x', 26, 0, 0, 0, nullptr, 'i'},
	{2249, "record", -1, false, 'p', 'x', 0, 2287, 0, 0, nullptr, 'i'},
	{2275, "cstring", -2, false, 'p', 'p', 0, 1263, 0, 0, nullptr, 'c'},
	{2276, "\"any\"", -1, false, 'p', 'p', 0, 0, 0, 0, nullptr, 'i'},
	{2277, "anyarray", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i'},
	{2278, "void", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i'},
	{2281, "internal", 8, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'd'},
	{2283, "anyelement", 4, true, 'p', 'p', 0, 2277, 0, 0, nullptr, 'i'},
	{2776, "anynonarray", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i'},
	{3500, "anyenum", 4, true, 'p', 'p', 0, 0, 0, 0, nullptr, 'i'},
	{3831, "anyrange", -1, false, 'p', 'x', 0, 0, 0, 0, nullptr, 'i'},
	{3904, "int4range", -1, false, 'r', 'x', 0, 3905, 0, 23, nullptr, 'i'},
	{3905, "int4range[]", -1, false, 'b', 'x', 3904, 0, 0, 0, nullptr, 'i'},
	{3906, "numrange", -1, false, 'r', 'x', 0, 3907, 0, 1700, nullptr, 'i'},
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
format_type_be(Oid type_oid)
{
	const VqTypeRow *row = type_row(type_oid);

	return pstrdup(row ? row->typname : "???");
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
