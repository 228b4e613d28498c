/*
 * typcache.cpp
 *	  The type cache, before the operator classes are in the catalogs: the
 *	  equality function of a type is the one of its "=" operator over two
 *	  values of the type (array types share the operator over anyarray),
 *	  and the B-tree comparison and hash functions come from the table of
 *	  default support functions below (an array type has those of its
 *	  element type's array support when its element type has them).
 *
 * Entries are allocated in TopMemoryContext and never freed, so a pointer
 * kept in a per-call cache stays valid.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_rows.h"
#include "catalog/vq_type_oids.h"
#include "funcapi.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/typcache.h"

namespace
{

/* Default B-tree comparison and hash support of a type (0: none). */
struct SupportRow
{
	Oid			type;
	Oid			cmp;
	Oid			hash;
};

}								/* namespace */

static const SupportRow support_rows[] = {
	{type_oid::bool_, fn_oid::btboolcmp, fn_oid::hashchar},
	{type_oid::bytea, fn_oid::byteacmp, fn_oid::hashvarlena},
	{type_oid::char_, fn_oid::btcharcmp, fn_oid::hashchar},
	{type_oid::name, fn_oid::btnamecmp, fn_oid::hashname},
	{type_oid::int8, fn_oid::btint8cmp, fn_oid::hashint8},
	{type_oid::int2, fn_oid::btint2cmp, fn_oid::hashint2},
	{type_oid::int2vector, InvalidOid, fn_oid::hashint2vector},
	{type_oid::int4, fn_oid::btint4cmp, fn_oid::hashint4},
	{type_oid::text, fn_oid::bttextcmp, fn_oid::hashtext},
	{type_oid::oid, fn_oid::btoidcmp, fn_oid::hashoid},
	{type_oid::oidvector, fn_oid::btoidvectorcmp, fn_oid::hashoidvector},
	{type_oid::float4, fn_oid::btfloat4cmp, fn_oid::hashfloat4},
	{type_oid::float8, fn_oid::btfloat8cmp, fn_oid::hashfloat8},
	{type_oid::bpchar, fn_oid::bpcharcmp, fn_oid::hashbpchar},
	{type_oid::varchar, fn_oid::bttextcmp, fn_oid::hashtext},
	{type_oid::date, fn_oid::date_cmp, fn_oid::hashint4},
	{type_oid::time, fn_oid::time_cmp, fn_oid::time_hash},
	{type_oid::timestamp, fn_oid::timestamp_cmp_2045, fn_oid::timestamp_hash},
	{type_oid::timestamptz, fn_oid::timestamp_cmp, fn_oid::timestamp_hash},
	{type_oid::interval, fn_oid::interval_cmp, fn_oid::interval_hash},
	{type_oid::timetz, fn_oid::timetz_cmp, fn_oid::timetz_hash},
	{type_oid::bit, fn_oid::bitcmp, InvalidOid},
	{type_oid::numeric, fn_oid::numeric_cmp, fn_oid::hash_numeric},
};

static TypeCacheRecord **entries = nullptr;
static int	nentries = 0;
static int	maxentries = 0;

static TypeCacheRecord *
new_entry(Oid type_id)
{
	if (nentries == maxentries)
	{
		int			newmax = Max(16, maxentries * 2);
		TypeCacheRecord **grown = static_cast<TypeCacheRecord **>(
			MemoryContextAllocZero(TopMemoryContext, sizeof(TypeCacheRecord *) * newmax));

		for (int i = 0; i < nentries; i++)
			grown[i] = entries[i];
		if (entries)
			pfree(entries);
		entries = grown;
		maxentries = newmax;
	}

	TypeCacheRecord *e = static_cast<TypeCacheRecord *>(
		MemoryContextAllocZero(TopMemoryContext, sizeof(TypeCacheRecord)));

	e->type_id = type_id;
	get_typlenbyvalalign(type_id, &e->typlen, &e->typbyval, &e->typalign);
	entries[nentries++] = e;
	return e;
}

static Oid
equality_function(Oid type_id)
{
	Oid			operand = type_is_array(type_id) ? type_oid::anyarray : type_id;
	const BuiltinOperatorRow *op = builtin_operator("=", operand, operand);

	return op ? op->oprcode : InvalidOid;
}

static const SupportRow *
support_row(Oid type_id)
{
	/* An array compares and hashes only when its element type does. */
	static const SupportRow array_rows[2][2] = {
		{{type_oid::anyarray, InvalidOid, InvalidOid}, {type_oid::anyarray, InvalidOid, fn_oid::hash_array}},
		{{type_oid::anyarray, fn_oid::btarraycmp, InvalidOid},
		 {type_oid::anyarray, fn_oid::btarraycmp, fn_oid::hash_array}}};

	if (type_is_array(type_id))
	{
		const SupportRow *element = support_row(get_element_type(type_id));

		return element ? &array_rows[element->cmp != InvalidOid][element->hash != InvalidOid] : &array_rows[0][0];
	}
	for (const SupportRow &row : support_rows)
		if (row.type == type_id)
			return &row;
	return nullptr;
}

/* Fills finfo for fn, or leaves it with function identifier 0. */
static void
fill_finfo(FunctionLookupInfo *finfo, Oid fn)
{
	if (fn != InvalidOid)
		fmgr_info_cxt(fn, finfo, TopMemoryContext);
	else
		finfo->fn_oid = InvalidOid;
}

/* stand-in [type-cache-support] until the operator classes */
TypeCacheRecord *
lookup_type_cache(Oid type_id, int flags)
{
	TypeCacheRecord *e = nullptr;

	for (int i = 0; i < nentries && e == nullptr; i++)
		if (entries[i]->type_id == type_id)
			e = entries[i];
	if (e == nullptr)
		e = new_entry(type_id);

	const SupportRow *row = support_row(type_id);

	if ((flags & TYPECACHE_EQ_OPR_FINFO) && !(e->flags & TYPECACHE_EQ_OPR_FINFO))
	{
		fill_finfo(&e->eq_opr_finfo, equality_function(type_id));
		e->flags |= TYPECACHE_EQ_OPR_FINFO;
	}
	if ((flags & TYPECACHE_CMP_PROC_FINFO) && !(e->flags & TYPECACHE_CMP_PROC_FINFO))
	{
		fill_finfo(&e->cmp_proc_finfo, row ? row->cmp : InvalidOid);
		e->flags |= TYPECACHE_CMP_PROC_FINFO;
	}
	if ((flags & TYPECACHE_HASH_PROC_FINFO) && !(e->flags & TYPECACHE_HASH_PROC_FINFO))
	{
		fill_finfo(&e->hash_proc_finfo, row ? row->hash : InvalidOid);
		e->flags |= TYPECACHE_HASH_PROC_FINFO;
	}
	return e;
}
