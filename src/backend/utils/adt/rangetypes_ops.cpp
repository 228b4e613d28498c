/*
 * rangetypes_ops.cpp
 *	  The operators over range values: equality, containment of ranges and
 *	  elements, position (left of, right of, does not extend past,
 *	  adjacent), overlap, union, intersection and difference, the B-tree
 *	  order and the hash of range types.
 *
 * Each two-range test has an internal form over the type entry and two
 * stored ranges, which the index operator classes call directly; the
 * SQL-callable routines are thin wrappers.  All bound logic is
 * range_cmp_bounds over unpacked bounds, so an empty range (no bounds) is
 * handled first everywhere.
 */
#include "vortaq.h"

#include "access/hash.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"
#include "utils/typcache.h"

namespace
{

/* Both ranges unpacked. */
struct RangePair
{
	RangeBoundValue l1, u1, l2, u2;
	bool		empty1, empty2;
};

void
check_same_type(const RangeValue *r1, const RangeValue *r2)
{
	// The bounds are read and compared with one type entry's element comparison, so two different
	// range types must be stopped before either is unpacked.
	if (r1->rangetypid != r2->rangetypid)
		elog(ERROR, "range types do not match");
}

// The single typcache serves both ranges, so the type check has to come before the two deserialize
// calls. Callers must look at empty1 and empty2 before using any bound.
RangePair
unpack_pair(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	RangePair p;

	check_same_type(r1, r2);
	range_deserialize(typcache, r1, &p.l1, &p.u1, &p.empty1);
	range_deserialize(typcache, r2, &p.l2, &p.u2, &p.empty2);
	return p;
}

/* A test that is false when either range is empty, else the predicate over the unpacked pair. */
template <typename Pred>
bool
nonempty_test(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2, Pred pred)
{
	// The predicate runs only after both empty flags are ruled out, so it may compare bounds
	// freely. A test that is true for some empty input, such as containment, cannot be built on
	// this.
	RangePair	p = unpack_pair(typcache, r1, r2);

	if (p.empty1 || p.empty2)
		return false;
	return pred(p);
}

/* The two range arguments of an SQL-callable operator and their type entry. */
struct RangeArgs
{
	RangeValue *r1;
	RangeValue *r2;
	TypeCacheRecord *typcache;
};

RangeArgs
range_args(FunctionCallFrame *fcinfo)
{
	RangeArgs a;

	a.r1 = VQ_GETARG_RANGE(0);
	a.r2 = VQ_GETARG_RANGE(1);
	// The entry is looked up from the first argument alone; that the second has the same type is
	// checked later, in unpack_pair.
	a.typcache = range_get_typcache(fcinfo, a.r1->rangetypid);
	return a;
}

typedef bool (*RangeTest) (TypeCacheRecord *, const RangeValue *, const RangeValue *);

Datum
range_test(FunctionCallFrame *fcinfo, RangeTest test)
{
	RangeArgs	a = range_args(fcinfo);

	VQ_RETURN_BOOL(test(a.typcache, a.r1, a.r2));
}

/* The B-tree order of two ranges: the empty range first, then by lower and upper bound. */
int
range_compare(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	RangePair	p = unpack_pair(typcache, r1, r2);

	// Both-empty must be tested first: otherwise two empty ranges would give -1 in either argument
	// order, and the sort order would contradict itself.
	if (p.empty1 && p.empty2)
		return 0;
	if (p.empty1)
		return -1;
	if (p.empty2)
		return 1;

	int			cmp = range_cmp_bounds(typcache, &p.l1, &p.l2);

	// The upper bound only breaks ties, so [1,9) sorts before [2,3), and [1,3) before [1,9).
	if (cmp == 0)
		cmp = range_cmp_bounds(typcache, &p.u1, &p.u2);
	return cmp;
}

/* range_cmp of the two arguments, their expanded copies freed (sorts call it many times). */
int
range_cmp_args(FunctionCallFrame *fcinfo)
{
	// An element type can itself be a range, in which case comparing the bounds may come back here
	// one level deeper.
	check_stack_depth();

	RangeArgs	a = range_args(fcinfo);
	int			cmp = range_compare(a.typcache, a.r1, a.r2);

	// Freed only once the comparison is done, since the result is a plain int that refers to
	// neither argument. The second number is the argument position and must match the order in
	// range_args.
	VQ_FREE_IF_COPY(a.r1, 0);
	VQ_FREE_IF_COPY(a.r2, 1);
	return cmp;
}

}								/* namespace */

/* ---------- internal forms ---------- */

bool
range_eq_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	RangePair	p = unpack_pair(typcache, r1, r2);

	if (p.empty1 && p.empty2)
		return true;
	// Past the both-empty test, differing flags mean exactly one range is empty, and it has no
	// bounds to compare.
	if (p.empty1 != p.empty2)
		return false;
	return range_cmp_bounds(typcache, &p.l1, &p.l2) == 0 && range_cmp_bounds(typcache, &p.u1, &p.u2) == 0;
}

bool
range_ne_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	// As a plain negation this is true for an empty against a non-empty range, unlike the position
	// tests, which are false there.
	return !range_eq_internal(typcache, r1, r2);
}

bool
range_contains_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	RangePair	p = unpack_pair(typcache, r1, r2);

	// The order of these two tests matters: the empty range is contained in every range, the empty
	// one included, so empty2 must be decided before empty1.
	if (p.empty2)
		return true;
	if (p.empty1)
		return false;
	return range_cmp_bounds(typcache, &p.l1, &p.l2) <= 0 && range_cmp_bounds(typcache, &p.u1, &p.u2) >= 0;
}

bool
range_contained_by_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	return range_contains_internal(typcache, r2, r1);
}

bool
range_contains_elem_internal(TypeCacheRecord *typcache, const RangeValue *r, Datum val)
{
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;

	range_deserialize(typcache, r, &lower, &upper, &empty);
	if (empty)
		return false;
	// An infinite bound has no value to hand to the comparison function and excludes nothing on
	// its side.
	if (!lower.infinite)
	{
		int			cmp = DatumGetInt32(FunctionCall2Coll(&typcache->rng_cmp_proc_finfo, typcache->rng_collation,
														  lower.val, val));

		// The bound is the first operand, so cmp > 0 means the element lies below the range. For
		// (10,20) and the element 10, cmp is 0 and the bound is exclusive, so the answer is false.
		if (cmp > 0 || (cmp == 0 && !lower.inclusive))
			return false;
	}
	if (!upper.infinite)
	{
		int			cmp = DatumGetInt32(FunctionCall2Coll(&typcache->rng_cmp_proc_finfo, typcache->rng_collation,
														  upper.val, val));

		if (cmp < 0 || (cmp == 0 && !upper.inclusive))
			return false;
	}
	return true;
}

bool
range_before_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	// Strictly less: [1,3) is before [3,5) because an exclusive upper 3 sorts below an inclusive
	// lower 3, while [1,3] is not, as both hold 3.
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return range_cmp_bounds(typcache, &p.u1, &p.l2) < 0; });
}

bool
range_after_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return range_cmp_bounds(typcache, &p.l1, &p.u2) > 0; });
}

bool
range_overleft_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	// Only the upper bounds count: [1,5) does not extend right of [3,9), whatever the lower bounds
	// are.
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return range_cmp_bounds(typcache, &p.u1, &p.u2) <= 0; });
}

bool
range_overright_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return range_cmp_bounds(typcache, &p.l1, &p.l2) >= 0; });
}

namespace
{

// Two non-empty ranges overlap exactly when the lower bound of one lies within the other, so both
// directions are tried. For [1,5) and [3,9) the first test fails, as 1 is below 3, and the second
// succeeds, as 3 lies between 1 and 5.
bool
bounds_overlap(TypeCacheRecord *typcache, const RangePair &p)
{
	if (range_cmp_bounds(typcache, &p.l1, &p.l2) >= 0 && range_cmp_bounds(typcache, &p.l1, &p.u2) <= 0)
		return true;
	return range_cmp_bounds(typcache, &p.l2, &p.l1) >= 0 && range_cmp_bounds(typcache, &p.l2, &p.u1) <= 0;
}

bool
pair_adjacent(TypeCacheRecord *typcache, const RangePair &p)
{
	// Either range may be the left one, so both pairings of an upper with a lower bound are tried.
	return bounds_adjacent(typcache, p.u1, p.l2) || bounds_adjacent(typcache, p.u2, p.l1);
}

}								/* namespace */

bool
range_overlaps_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return bounds_overlap(typcache, p); });
}

// Takes an upper bound and then a lower bound. Both are passed by value, so the changes made below
// do not reach the caller's pair.
bool
bounds_adjacent(TypeCacheRecord *typcache, RangeBoundValue boundA, RangeBoundValue boundB)
{
	Assert(!boundA.lower && boundB.lower);

	int			cmp = range_cmp_bound_values(typcache, &boundA, &boundB);

	// At one shared value exactly one side may own it: 5) and [5 touch, 5] and [5 overlap in 5,
	// and 5) and (5 leave 5 out.
	if (cmp == 0)
		return boundA.inclusive != boundB.inclusive;
	if (cmp > 0)
		return false;
	/* A continuous type has points between any two distinct values. */
	if (!OidIsValid(typcache->rng_canonical_finfo.fn_oid))
		return false;

	/* The range strictly between the two bounds: adjacent when it is empty. */
	boundA.inclusive = !boundA.inclusive;
	boundB.inclusive = !boundB.inclusive;
	// The upper bound becomes the lower one of the gap and the reverse. For integers, 4] and [5
	// give (4,5), which canonicalizes to empty, so they are adjacent; 4] and [6 give (4,6), which
	// still holds 5.
	boundA.lower = true;
	boundB.lower = false;
	return (range_get_flags(make_range(typcache, &boundA, &boundB, false)) & RV_EMPTY) != 0;
}

bool
range_adjacent_internal(TypeCacheRecord *typcache, const RangeValue *r1, const RangeValue *r2)
{
	return nonempty_test(typcache, r1, r2,
						 [&](const RangePair &p) { return pair_adjacent(typcache, p); });
}

/* ---------- SQL-callable tests ---------- */

Datum
range_eq(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_eq_internal);
}

Datum
range_ne(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_ne_internal);
}

Datum
range_contains(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_contains_internal);
}

Datum
range_contained_by(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_contained_by_internal);
}

Datum
range_before(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_before_internal);
}

Datum
range_after(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_after_internal);
}

Datum
range_overleft(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_overleft_internal);
}

Datum
range_overright(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_overright_internal);
}

Datum
range_overlaps(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_overlaps_internal);
}

Datum
range_adjacent(VQ_FUNCTION_ARGS)
{
	return range_test(fcinfo, range_adjacent_internal);
}

Datum
range_contains_elem(VQ_FUNCTION_ARGS)
{
	RangeValue *r = VQ_GETARG_RANGE(0);

	VQ_RETURN_BOOL(range_contains_elem_internal(range_get_typcache(fcinfo, r->rangetypid), r, VQ_GETARG_DATUM(1)));
}

Datum
elem_contained_by_range(VQ_FUNCTION_ARGS)
{
	// The operands are reversed here: the range is argument 1, and the type entry must come from
	// it, not from the element.
	RangeValue *r = VQ_GETARG_RANGE(1);

	VQ_RETURN_BOOL(range_contains_elem_internal(range_get_typcache(fcinfo, r->rangetypid), r, VQ_GETARG_DATUM(0)));
}

/* ---------- set operations ---------- */

Datum
range_union(VQ_FUNCTION_ARGS)
{
	RangeArgs	a = range_args(fcinfo);
	RangePair	p = unpack_pair(a.typcache, a.r1, a.r2);

	if (p.empty1)
		VQ_RETURN_RANGE(a.r2);
	if (p.empty2)
		VQ_RETURN_RANGE(a.r1);
	// Adjacency is accepted as well as overlap, so [1,3) and [3,5) join to [1,5), while [1,3) and
	// [4,5) over a continuous type raise the error.
	if (!bounds_overlap(a.typcache, p) && !pair_adjacent(a.typcache, p))
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION), errmsg("result of range union would not be contiguous")));

	RangeBoundValue *lower = range_cmp_bounds(a.typcache, &p.l1, &p.l2) < 0 ? &p.l1 : &p.l2;
	RangeBoundValue *upper = range_cmp_bounds(a.typcache, &p.u1, &p.u2) > 0 ? &p.u1 : &p.u2;

	VQ_RETURN_RANGE(make_range(a.typcache, lower, upper, false));
}

Datum
range_intersect(VQ_FUNCTION_ARGS)
{
	RangeArgs	a = range_args(fcinfo);
	RangePair	p = unpack_pair(a.typcache, a.r1, a.r2);

	// Disjoint ranges must leave here: for [1,3) and [5,8) the choice below would pair lower 5
	// with upper 3, which is out of order.
	if (p.empty1 || p.empty2 || !bounds_overlap(a.typcache, p))
		VQ_RETURN_RANGE(make_empty_range(a.typcache));

	// The greater lower and the lesser upper bound: [1,5) and [3,9) give [3,5).
	RangeBoundValue *lower = range_cmp_bounds(a.typcache, &p.l1, &p.l2) >= 0 ? &p.l1 : &p.l2;
	RangeBoundValue *upper = range_cmp_bounds(a.typcache, &p.u1, &p.u2) <= 0 ? &p.u1 : &p.u2;

	VQ_RETURN_RANGE(make_range(a.typcache, lower, upper, false));
}

Datum
range_minus(VQ_FUNCTION_ARGS)
{
	RangeArgs	a = range_args(fcinfo);
	RangePair	p = unpack_pair(a.typcache, a.r1, a.r2);

	if (p.empty1 || p.empty2)
		VQ_RETURN_RANGE(a.r1);

	const int	cmp_l1l2 = range_cmp_bounds(a.typcache, &p.l1, &p.l2);
	const int	cmp_l1u2 = range_cmp_bounds(a.typcache, &p.l1, &p.u2);
	const int	cmp_u1l2 = range_cmp_bounds(a.typcache, &p.u1, &p.l2);
	const int	cmp_u1u2 = range_cmp_bounds(a.typcache, &p.u1, &p.u2);

	// r2 lies strictly inside r1, which would leave two pieces: [1,10) minus [3,5) is [1,3) and
	// [5,10).
	if (cmp_l1l2 < 0 && cmp_u1u2 > 0)
		ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
						errmsg("result of range difference would not be contiguous")));
	if (cmp_l1u2 > 0 || cmp_u1l2 < 0)
		VQ_RETURN_RANGE(a.r1);
	if (cmp_l1l2 >= 0 && cmp_u1u2 <= 0)
		VQ_RETURN_RANGE(make_empty_range(a.typcache));
	if (cmp_l1l2 <= 0 && cmp_u1u2 <= 0)
	{
		/* r2 covers the right part: r1 up to r2's lower bound, which the result leaves out */
		p.l2.inclusive = !p.l2.inclusive;
		// The flipped bound now ends the result, so it must be marked as an upper bound: [1,5)
		// minus [3,9) turns [3 into 3) and gives [1,3).
		p.l2.lower = false;
		VQ_RETURN_RANGE(make_range(a.typcache, &p.l1, &p.l2, false));
	}
	if (cmp_l1l2 >= 0 && cmp_u1u2 >= 0)
	{
		// The mirror case, where r2 covers the left part: [3,9) minus [1,5) turns 5) into [5 and
		// gives [5,9).
		p.u2.inclusive = !p.u2.inclusive;
		p.u2.lower = true;
		VQ_RETURN_RANGE(make_range(a.typcache, &p.u2, &p.u1, false));
	}
	// The tests above cover every combination of signs of cmp_l1l2 and cmp_u1u2, so control does
	// not get here.
	elog(ERROR, "unexpected case in range_minus");
	__builtin_unreachable();
}

/* ---------- B-tree order and hash ---------- */

Datum
range_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(range_cmp_args(fcinfo));
}

Datum
range_lt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(range_cmp_args(fcinfo) < 0);
}

Datum
range_le(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(range_cmp_args(fcinfo) <= 0);
}

Datum
range_ge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(range_cmp_args(fcinfo) >= 0);
}

Datum
range_gt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(range_cmp_args(fcinfo) > 0);
}

Datum
hash_range(VQ_FUNCTION_ARGS)
{
	RangeValue *r = VQ_GETARG_RANGE(0);

	check_stack_depth();

	TypeCacheRecord *typcache = range_get_typcache(fcinfo, r->rangetypid);
	TypeCacheRecord *scache = typcache->rngelemtype;
	RangeBoundValue lower;
	RangeBoundValue upper;
	bool		empty;
	const uint8 flags = range_get_flags(r);

	range_deserialize(typcache, r, &lower, &upper, &empty);
	// The element entry held by the range's type entry may not have its hash function filled in
	// yet, so it is requested explicitly before giving up.
	if (!OidIsValid(scache->hash_proc_finfo.fn_oid))
	{
		scache = lookup_type_cache(scache->type_id, TYPECACHE_HASH_PROC_FINFO);
		if (!OidIsValid(scache->hash_proc_finfo.fn_oid))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
							errmsg("could not identify a hash function for type %s",
								   format_type_be(scache->type_id))));
	}

	uint32		lower_hash = 0;
	uint32		upper_hash = 0;

	// A missing or infinite bound keeps the hash 0, as its value must not be passed to the hash
	// function; the flags mixed in below still tell such ranges apart.
	if (range_has_lower(flags))
		lower_hash = DatumGetUInt32(FunctionCall1Coll(&scache->hash_proc_finfo, typcache->rng_collation, lower.val));
	if (range_has_upper(flags))
		upper_hash = DatumGetUInt32(FunctionCall1Coll(&scache->hash_proc_finfo, typcache->rng_collation, upper.val));

	/* the flags byte as a signed 8-bit value, widened */
	uint32		h = hash_uint32(static_cast<uint32>(static_cast<int32>(static_cast<int8>(flags))));

	h ^= lower_hash;
	// The rotation makes the two bounds count differently. Without it, equal hashes would cancel,
	// and [5,5] and [7,7] would both reduce to the hash of their flags.
	h = (h << 1) | (h >> 31);
	h ^= upper_hash;
	VQ_RETURN_INT32(static_cast<int32>(h));
}
