/*
 * lsyscache.cpp
 *	  Lookups of single catalog facts, before the catalog caches exist: the
 *	  built-in types (the table generated from catalog/data/vq_type.dat) that
 *	  the node constructors and copiers, the function manager and
 *	  result-type resolution meet, and the types a process registered.  No
 *	  relation is in the cache yet.
 *
 * 8-byte integers and floats are passed by reference in this build (the
 * magic block's FLOAT8PASSBYVAL is false), so their rows say so.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "utils/builtins.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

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
	for (int i = 0; i < vq_builtin_ntypes; i++)
		if (vq_builtin_types[i].oid == typid)
			return &vq_builtin_types[i];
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
	return typid == type_oid::record || get_typtype(typid) == TYPTYPE_COMPOSITE;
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

/*
 * Members and support procedures of operator families that a process
 * registered: the only ones known until the operator-class catalog exists.
 * stand-in [opfamily-lookups] until the operator-class catalog
 */
namespace
{
struct VqFamilyEntry
{
	Oid			family;
	Oid			lefttype;
	Oid			righttype;
	int16		number;			/* strategy or support number */
	Oid			object;			/* operator or procedure */
	Oid			code;			/* an operator's implementation */
};
constexpr int kMaxFamilyEntries = 256;
VqFamilyEntry family_members[kMaxFamilyEntries];
int			nfamily_members = 0;
VqFamilyEntry family_procs[kMaxFamilyEntries];
int			nfamily_procs = 0;

void
family_store(VqFamilyEntry *entries, int *count, const VqFamilyEntry &entry)
{
	for (int i = 0; i < *count; i++)
		if (entries[i].family == entry.family && entries[i].lefttype == entry.lefttype &&
			entries[i].righttype == entry.righttype && entries[i].number == entry.number)
		{
			entries[i] = entry;
			return;
		}
	if (*count >= kMaxFamilyEntries)
		elog(ERROR, "too many registered operator-family entries");
	entries[(*count)++] = entry;
}

const VqFamilyEntry *
family_find(const VqFamilyEntry *entries, int count, Oid family, Oid lefttype, Oid righttype, int16 number)
{
	for (int i = 0; i < count; i++)
		if (entries[i].family == family && entries[i].lefttype == lefttype && entries[i].righttype == righttype &&
			entries[i].number == number)
			return &entries[i];
	return nullptr;
}
}							/* namespace */

void
vq_opfamily_member_store(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy, Oid opno, Oid opcode)
{
	family_store(family_members, &nfamily_members, {opfamily, lefttype, righttype, strategy, opno, opcode});
}

void
vq_opfamily_proc_store(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum, Oid procid)
{
	family_store(family_procs, &nfamily_procs, {opfamily, lefttype, righttype, procnum, procid, InvalidOid});
}

void
vq_opfamily_forget_all(void)
{
	nfamily_members = 0;
	nfamily_procs = 0;
}

Oid
get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy)
{
	const VqFamilyEntry *e = family_find(family_members, nfamily_members, opfamily, lefttype, righttype, strategy);

	return e ? e->object : InvalidOid;
}

Oid
get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum)
{
	const VqFamilyEntry *e = family_find(family_procs, nfamily_procs, opfamily, lefttype, righttype, procnum);

	return e ? e->object : InvalidOid;
}

/* stand-in [operator-lookups] until the operator catalog */
Oid
get_opcode(Oid opno)
{
	/* stand-in [opfamily-lookups] until the operator-class catalog */
	for (int i = 0; i < nfamily_members; i++)
		if (family_members[i].object == opno)
			return family_members[i].code;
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
		case namespace_oid::vq_catalog:
			return pstrdup("vq_catalog");
		case namespace_oid::public_:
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
	return row != nullptr && (row->typnamespace == namespace_oid::vq_catalog ||
							  row->typnamespace == namespace_oid::public_);
}

Oid
vq_type_oid_by_name(const char *typname)
{
	for (int i = nregistered - 1; i >= 0; i--)
		if (strcmp(registered[i].typname, typname) == 0)
			return registered[i].oid;
	for (int i = 0; i < vq_builtin_ntypes; i++)
		if (strcmp(vq_builtin_types[i].typname, typname) == 0)
			return vq_builtin_types[i].oid;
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
