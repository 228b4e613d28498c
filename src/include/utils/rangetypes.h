/*
 * rangetypes.h
 *	  Range values: the stored form shared by every range type, its
 *	  unpacked bounds, and the routines that build, unpack, compare and
 *	  combine them.  One set of routines serves all range types; the
 *	  element type's facts come from the range type's type-cache entry.
 *
 * A stored range is a plain 4-byte-header value: the header, the range
 * type's OID, the stored bounds (each in its element type's storage form,
 * aligned from the start of the value) and the flags byte as the very last
 * byte.  The SQL-callable entry points (range_in, range_union, hash_range,
 * rangesel, ...) are declared with the other built-in routines in
 * utils/fmgrprotos.h.
 */
#ifndef VQ_UTILS_RANGETYPES_H
#define VQ_UTILS_RANGETYPES_H

#include "c.h"

#include "fmgr.h"
#include "vq_datum.h"

struct TypeCacheRecord;

/* The stored form of a range value: header and type, then the bounds and the flags byte. */
struct RangeValue
{
	int32		vl_len_;		/* 4-byte variable-length header */
	Oid			rangetypid;		/* the range type, not the element type */
	/* bounds and flags follow */
};

/* Bits of the flags byte. */
constexpr uint8 RV_EMPTY = 0x01;
constexpr uint8 RV_LOWER_INCLUSIVE = 0x02;
constexpr uint8 RV_UPPER_INCLUSIVE = 0x04;
constexpr uint8 RV_LOWER_INFINITE = 0x08;
constexpr uint8 RV_UPPER_INFINITE = 0x10;
constexpr uint8 RV_LOWER_ABSENT = 0x20;		/* never written; read as "no lower bound stored" */
constexpr uint8 RV_UPPER_ABSENT = 0x40;		/* never written; read as "no upper bound stored" */
constexpr uint8 RV_HOLDS_EMPTY = 0x80;		/* an index union key covering an empty range */

/* Whether the flags show a stored lower or upper bound. */
constexpr bool
range_has_lower(uint8 flags)
{
	return (flags & (RV_EMPTY | RV_LOWER_INFINITE | RV_LOWER_ABSENT)) == 0;
}
constexpr bool
range_has_upper(uint8 flags)
{
	return (flags & (RV_EMPTY | RV_UPPER_INFINITE | RV_UPPER_ABSENT)) == 0;
}

/* One unpacked bound; val points into the range value for by-reference elements. */
struct RangeBoundValue
{
	Datum		val;			/* meaningless when infinite */
	bool		infinite;
	bool		inclusive;
	bool		lower;			/* the lower (true) or upper (false) bound */
};

static inline RangeValue *
DatumGetRangeValue(Datum d)
{
	return reinterpret_cast<RangeValue *>(vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(d))));
}
static inline Datum
RangeValueGetDatum(const RangeValue *r)
{
	return PointerGetDatum(r);
}
#define VQ_GETARG_RANGE(n) DatumGetRangeValue(VQ_GETARG_DATUM(n))
#define VQ_RETURN_RANGE(x) return RangeValueGetDatum(x)

/* Range strategy numbers of the index operator classes. */
constexpr int RANGESTRAT_BEFORE = 1;
constexpr int RANGESTRAT_OVERLEFT = 2;
constexpr int RANGESTRAT_OVERLAPS = 3;
constexpr int RANGESTRAT_OVERRIGHT = 4;
constexpr int RANGESTRAT_AFTER = 5;
constexpr int RANGESTRAT_ADJACENT = 6;
constexpr int RANGESTRAT_CONTAINS = 7;
constexpr int RANGESTRAT_CONTAINED_BY = 8;
constexpr int RANGESTRAT_CONTAINS_ELEM = 16;
constexpr int RANGESTRAT_EQ = 18;

/* Representation (rangetypes.cpp). */
extern TypeCacheRecord *range_get_typcache(FunctionCallFrame *fcinfo, Oid rngtypid);
extern RangeValue *range_serialize(TypeCacheRecord *typcache, RangeBoundValue *lower, RangeBoundValue *upper,
								   bool empty);
extern void range_deserialize(TypeCacheRecord *typcache, const RangeValue *range, RangeBoundValue *lower,
							  RangeBoundValue *upper, bool *empty);
extern uint8 range_get_flags(const RangeValue *range);
extern void range_set_contain_empty(RangeValue *range);
extern RangeValue *make_range(TypeCacheRecord *typcache, RangeBoundValue *lower, RangeBoundValue *upper,
							  bool empty);
extern RangeValue *make_empty_range(TypeCacheRecord *typcache);
extern int	range_cmp_bounds(TypeCacheRecord *typcache, const RangeBoundValue *b1, const RangeBoundValue *b2);
extern int	range_cmp_bound_values(TypeCacheRecord *typcache, const RangeBoundValue *b1,
								   const RangeBoundValue *b2);

/* Operators (rangetypes_ops.cpp): each unpacks its ranges itself. */
extern bool range_eq_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_ne_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_contains_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_contained_by_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_contains_elem_internal(TypeCacheRecord *typcache, const RangeValue *r, Datum val);
extern bool range_before_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_after_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_overleft_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_overright_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_overlaps_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool range_adjacent_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2);
extern bool bounds_adjacent(TypeCacheRecord *typcache, RangeBoundValue boundA, RangeBoundValue boundB);

#endif							/* VQ_UTILS_RANGETYPES_H */
