/*
 * enum.cpp
 *	  The routines every enum type shares: text and binary input and output
 *	  by label, the comparison operators and their three-way form, MIN and
 *	  MAX support, and the first, last and range functions.
 *
 * A value is the OID of its label's row in vq_enum.  Labels made with the
 * type have even OIDs that ascend with their sort order, so two even values
 * compare by OID alone; a comparison with an odd (later added) label goes
 * through the sort orders the type cache keeps.  The set functions read the
 * labels in sort order through the catalog's (type, sort order) index.
 */
#include "vortaq.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgroids.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

/* The index of vq_enum on (enum type, sort order). */
/* The first collection of enum_collect_range; it doubles when full. */
constexpr int kRangeInitialSize = 64;

Oid
enum_label_to_oid(const char *label, Oid enumtypoid)
{
	/* Longer than a name can hold: no label can match, and the key could not be built. */
	if (strlen(label) >= NAMEDATALEN)
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid input value for enum %s: \"%s\"", format_type_be(enumtypoid), label)));

	Oid			oid = GetSysCacheOid(EnumByTypeLabel, ObjectIdGetDatum(enumtypoid), CStringGetDatum(label));

	if (!OidIsValid(oid))
		ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
						errmsg("invalid input value for enum %s: \"%s\"", format_type_be(enumtypoid), label)));
	return oid;
}

/* The label row of value, pinned; the caller releases it. */
HeapTuple
enum_label_row(Oid value)
{
	HeapTuple	tup = SearchSysCache(EnumByOid, ObjectIdGetDatum(value));

	if (tup == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid internal value for enum: %u", value)));
	return tup;
}

int
enum_cmp_internal(Oid arg1, Oid arg2, FunctionCallFrame *fcinfo)
{
	if (arg1 == arg2)
		return 0;
	if ((arg1 & 1) == 0 && (arg2 & 1) == 0)
		return arg1 < arg2 ? -1 : 1;

	auto	   *tcache = static_cast<TypeCacheRecord *>(fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_extra
																				   : nullptr);

	if (tcache == nullptr)
	{
		HeapTuple	tup = enum_label_row(arg1);
		Oid			typeoid = vq_row_fixed_part<FormData_vq_enum>(tup)->enumtypid;

		ReleaseSysCache(tup);
		tcache = lookup_type_cache(typeoid, 0);
		if (fcinfo->flinfo != nullptr)
			fcinfo->flinfo->fn_extra = tcache;
	}
	return compare_values_of_enum(tcache, arg1, arg2);
}

/* The enum type of the first argument as the call expression records it. */
Oid
actual_enum_type(FunctionCallFrame *fcinfo)
{
	Oid			enumtypoid = fcinfo->flinfo != nullptr ? get_fn_expr_argtype(fcinfo->flinfo, 0) : InvalidOid;

	if (!OidIsValid(enumtypoid))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("could not determine actual enum type")));
	return enumtypoid;
}

/* The first (forward) or last (backward) label of the type in sort order, or 0 when it has none. */
Oid
enum_boundary_label(Oid enumtypoid, ScanOrder direction)
{
	ScanKeyData skey;

	ScanKeyInit(&skey, Anum_vq_enum_enumtypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(enumtypoid));

	Relation	rel = heap_open(relation_oid::vq_enum, AccessShareLock);
	Relation	idx = index_open(index_oid::vq_enum_enumtypid_enumsortorder_index, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan_ordered(rel, idx, GetTransactionSnapshot(), 1, &skey);
	HeapTuple	tup = systable_getnext_ordered(scan, direction);
	Oid			result = tup != nullptr ? HeapTupleGetOid(tup) : InvalidOid;

	systable_endscan_ordered(scan);
	index_close(idx, AccessShareLock);
	relation_close(rel, AccessShareLock);
	return result;
}

Oid
enum_boundary_or_error(Oid enumtypoid, ScanOrder direction)
{
	Oid			label = enum_boundary_label(enumtypoid, direction);

	if (!OidIsValid(label))
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("enum %s contains no values", format_type_be(enumtypoid))));
	return label;
}

/*
 * The labels from lower to upper in sort order (0 leaves an end open): the
 * collection starts at lower and the scan stops after upper, so lower after
 * upper collects nothing.
 */
ArrayHeader *
enum_collect_range(Oid enumtypoid, Oid lower, Oid upper)
{
	ScanKeyData skey;

	ScanKeyInit(&skey, Anum_vq_enum_enumtypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(enumtypoid));

	Relation	rel = heap_open(relation_oid::vq_enum, AccessShareLock);
	Relation	idx = index_open(index_oid::vq_enum_enumtypid_enumsortorder_index, AccessShareLock);
	SysScanDescriptor scan = systable_beginscan_ordered(rel, idx, GetTransactionSnapshot(), 1, &skey);

	int			max = kRangeInitialSize;
	int			cnt = 0;
	Datum	   *elems = palloc_array<Datum>(max);
	bool		collecting = !OidIsValid(lower);
	HeapTuple	tup;

	while ((tup = systable_getnext_ordered(scan, ForwardScanDirection)) != nullptr)
	{
		Oid			oid = HeapTupleGetOid(tup);

		if (!collecting && oid == lower)
			collecting = true;
		if (collecting)
		{
			if (cnt >= max)
			{
				max *= 2;
				elems = static_cast<Datum *>(repalloc(elems, sizeof(Datum) * max));
			}
			elems[cnt++] = ObjectIdGetDatum(oid);
		}
		if (OidIsValid(upper) && oid == upper)
			break;
	}

	systable_endscan_ordered(scan);
	index_close(idx, AccessShareLock);
	relation_close(rel, AccessShareLock);

	ArrayHeader *result = construct_array(elems, cnt, enumtypoid, sizeof(Oid), true, 'i');

	pfree(elems);
	return result;
}

}								/* namespace */

Datum
enum_in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(enum_label_to_oid(VQ_GETARG_CSTRING(0), VQ_GETARG_OID(1)));
}

Datum
enum_out(VQ_FUNCTION_ARGS)
{
	HeapTuple	tup = enum_label_row(VQ_GETARG_OID(0));
	char	   *label = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_enum>(tup)->enumlabel));

	ReleaseSysCache(tup);
	VQ_RETURN_CSTRING(label);
}

Datum
enum_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int			nbytes;
	char	   *label = wq_getmsgtext(buf, buf->content_length - buf->cursor, &nbytes);
	Oid			oid = enum_label_to_oid(label, VQ_GETARG_OID(1));

	pfree(label);
	VQ_RETURN_OID(oid);
}

Datum
enum_send(VQ_FUNCTION_ARGS)
{
	HeapTuple	tup = enum_label_row(VQ_GETARG_OID(0));
	const char *label = NameStr(vq_row_fixed_part<FormData_vq_enum>(tup)->enumlabel);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendtext(&buf, label, static_cast<int>(strlen(label)));
	ReleaseSysCache(tup);
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

Datum
enum_eq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_OID(0) == VQ_GETARG_OID(1));
}

Datum
enum_ne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_OID(0) != VQ_GETARG_OID(1));
}

Datum
enum_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(enum_cmp_internal(VQ_GETARG_OID(0), VQ_GETARG_OID(1), fcinfo) < 0);
}

Datum
enum_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(enum_cmp_internal(VQ_GETARG_OID(0), VQ_GETARG_OID(1), fcinfo) <= 0);
}

Datum
enum_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(enum_cmp_internal(VQ_GETARG_OID(0), VQ_GETARG_OID(1), fcinfo) >= 0);
}

Datum
enum_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(enum_cmp_internal(VQ_GETARG_OID(0), VQ_GETARG_OID(1), fcinfo) > 0);
}

Datum
enum_cmp(VQ_FUNCTION_ARGS)
{
	Oid			a = VQ_GETARG_OID(0);
	Oid			b = VQ_GETARG_OID(1);

	if (a == b)
		VQ_RETURN_INT32(0);
	VQ_RETURN_INT32(enum_cmp_internal(a, b, fcinfo) > 0 ? 1 : -1);
}

Datum
enum_smaller(VQ_FUNCTION_ARGS)
{
	Oid			a = VQ_GETARG_OID(0);
	Oid			b = VQ_GETARG_OID(1);

	VQ_RETURN_OID(enum_cmp_internal(a, b, fcinfo) < 0 ? a : b);
}

Datum
enum_larger(VQ_FUNCTION_ARGS)
{
	Oid			a = VQ_GETARG_OID(0);
	Oid			b = VQ_GETARG_OID(1);

	VQ_RETURN_OID(enum_cmp_internal(a, b, fcinfo) > 0 ? a : b);
}

Datum
enum_first(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(enum_boundary_or_error(actual_enum_type(fcinfo), ForwardScanDirection));
}

Datum
enum_last(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(enum_boundary_or_error(actual_enum_type(fcinfo), BackwardScanDirection));
}

Datum
enum_range_bounds(VQ_FUNCTION_ARGS)
{
	Oid			lower = VQ_ARGISNULL(0) ? InvalidOid : VQ_GETARG_OID(0);
	Oid			upper = VQ_ARGISNULL(1) ? InvalidOid : VQ_GETARG_OID(1);

	VQ_RETURN_POINTER(enum_collect_range(actual_enum_type(fcinfo), lower, upper));
}

Datum
enum_range_all(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(enum_collect_range(actual_enum_type(fcinfo), InvalidOid, InvalidOid));
}
