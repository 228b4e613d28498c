/*
 * rangetypes_spgist.cpp
 *	  The SP-GiST operator class for ranges: a quad tree over the plane of
 *	  (lower bound, upper bound).  An inner tuple holds a centroid range and
 *	  four quadrants, plus a fifth node for empty ranges at the root; an
 *	  inner tuple without centroid separates empty from non-empty ranges.
 *	  Leaf values are the ranges themselves, so every test is exact.
 */
#include "vortaq.h"

#include "access/spgist.h"
#include "catalog/vq_type_oids.h"
#include "port/vq_qsort.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"
#include "utils/typcache.h"

namespace
{

/* Quadrant (1..5) of a range around a centroid. */
int
getQuadrant(TypeCacheRecord *typcache, const RangeValue *centroid, const RangeValue *tst)
{
	// Ties go to the upper side: a bound equal to the centroid's counts as greater, and the
	// pruning in the inner consistent function relies on this. Around centroid [10,20), the range
	// [12,30) is in quadrant 1, [12,15) in 2, [5,15) in 3 and [5,30) in 4.
	RangeBoundValue centroidLower, centroidUpper, lower, upper;
	bool		centroidEmpty, empty;

	range_deserialize(typcache, centroid, &centroidLower, &centroidUpper, &centroidEmpty);
	range_deserialize(typcache, tst, &lower, &upper, &empty);
	// Emptiness is tested first because an empty range has no bounds that could be compared.
	if (empty)
		return 5;
	if (range_cmp_bounds(typcache, &lower, &centroidLower) >= 0)
		return range_cmp_bounds(typcache, &upper, &centroidUpper) >= 0 ? 1 : 2;
	return range_cmp_bounds(typcache, &upper, &centroidUpper) >= 0 ? 4 : 3;
}

// Adapter for qsort_arg; the extra argument carries the type cache record that range_cmp_bounds
// needs.
int
bound_cmp(const void *a, const void *b, void *arg)
{
	return range_cmp_bounds(static_cast<TypeCacheRecord *>(arg), static_cast<const RangeBoundValue *>(a),
							static_cast<const RangeBoundValue *>(b));
}

/* Side of bound arg against centroid bound centroid: -1 left, 1 right. */
int
adjacent_cmp_bounds(TypeCacheRecord *typcache, const RangeBoundValue *arg, const RangeBoundValue *centroid)
{
	int			cmp = range_cmp_bounds(typcache, arg, centroid);

	// The centroid is a lower bound and arg an upper one, so a matching lower bound lies just
	// above arg. With arg 20), a centroid bound [25 gives -1. A centroid bound [20 is itself the
	// match, and bounds equal to the centroid are filed on the right, so adjacency has to give 1
	// although arg sorts below it.
	if (centroid->lower)
		return cmp < 0 && !bounds_adjacent(typcache, *arg, *centroid) ? -1 : 1;
	// Here arg is a lower bound and the match is an upper bound just below it. If arg is at or
	// below the centroid bound, the match is strictly below it, hence left. With arg [10 and
	// centroid 10), arg sorts after the centroid and the result is 1, the side that holds 10)
	// itself.
	return cmp <= 0 ? -1 : 1;
}

/* The side after a previous centroid bound: 0 when the previous step already excluded it. */
int
adjacent_inner_consistent(TypeCacheRecord *typcache, const RangeBoundValue *arg, const RangeBoundValue *centroid,
						  const RangeBoundValue *prev)
{
	if (prev != nullptr)
	{
		int			prevcmp = adjacent_cmp_bounds(typcache, arg, prev);
		int			cmp = range_cmp_bounds(typcache, centroid, prev);

		// The current centroid shows which side of prev the scan went down. If the match had to
		// lie on the other side, this subtree was entered for the key's other bound and has
		// nothing for this one. With arg [10, prev 20) and centroid 30), the match is left of prev
		// but the centroid is right of it, so the result is 0.
		if ((prevcmp < 0 && cmp >= 0) || (prevcmp > 0 && cmp < 0))
			return 0;
	}
	return adjacent_cmp_bounds(typcache, arg, centroid);
}

// Quadrant sets are bit masks indexed by the quadrant number itself, so bit 0 stays unused and
// node n corresponds to bit n + 1.
constexpr int quad_bit(int q)
{
	return 1 << q;
}
constexpr int kAllQuadrants = quad_bit(1) | quad_bit(2) | quad_bit(3) | quad_bit(4) | quad_bit(5);
constexpr int kNonEmpty = quad_bit(1) | quad_bit(2) | quad_bit(3) | quad_bit(4);

}							/* namespace */

Datum
spg_range_quad_config(VQ_FUNCTION_ARGS)
{
	SpgConfigResult *cfg = reinterpret_cast<SpgConfigResult *>(VQ_GETARG_POINTER(1));

	cfg->prefixTypeId = type_oid::anyrange;
	cfg->labelTypeId = type_oid::void_;
	// The leaf consistent function can hand back the indexed range because leaves keep it whole.
	cfg->returnsValues = true;
	// Descending does not shorten a value: the choose function passes the full range on as the
	// rest value.
	cfg->acceptsLongValues = false;
	VQ_RETURN_VOID();
}

Datum
spg_range_quad_choose(VQ_FUNCTION_ARGS)
{
	SpgChooseInput *in = reinterpret_cast<SpgChooseInput *>(VQ_GETARG_POINTER(0));
	SpgChooseResult *out = reinterpret_cast<SpgChooseResult *>(VQ_GETARG_POINTER(1));
	RangeValue *inRange = DatumGetRangeValue(in->value);

	out->kind = SpgMatchNode;
	out->result.matchNode.restValue = RangeValueGetDatum(inRange);
	if (in->allTheSame)
	{
		// No node is chosen here, since the nodes are equivalent. The level must not grow either:
		// this step has not separated empty ranges from the others, and picksplit reserves a node
		// for empty ranges at level 0 alone.
		out->result.matchNode.levelIncrement = 0;
		VQ_RETURN_VOID();
	}
	out->result.matchNode.levelIncrement = 1;

	TypeCacheRecord *typcache = range_get_typcache(fcinfo, inRange->rangetypid);

	if (!in->hasPrefix)
	{
		RangeBoundValue lower, upper;
		bool		empty;

		range_deserialize(typcache, inRange, &lower, &upper, &empty);
		// This numbering must agree with picksplit, which files empty ranges under node 0, and
		// with the centroid-free branch of the inner consistent function.
		out->result.matchNode.node = empty ? 0 : 1;
	}
	else
		out->result.matchNode.node = getQuadrant(typcache, DatumGetRangeValue(in->prefix), inRange) - 1;
	VQ_RETURN_VOID();
}

Datum
spg_range_quad_picksplit(VQ_FUNCTION_ARGS)
{
	SpgPickSplitInput *in = reinterpret_cast<SpgPickSplitInput *>(VQ_GETARG_POINTER(0));
	SpgPickSplitResult *out = reinterpret_cast<SpgPickSplitResult *>(VQ_GETARG_POINTER(1));
	// Reads the first value without checking the count, so at least one tuple is required.
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, DatumGetRangeValue(in->values[0])->rangetypid);
	RangeBoundValue *lowerBounds = static_cast<RangeBoundValue *>(palloc(sizeof(RangeBoundValue) * in->tupleCount));
	RangeBoundValue *upperBounds = static_cast<RangeBoundValue *>(palloc(sizeof(RangeBoundValue) * in->tupleCount));
	int			nonEmptyCount = 0;

	for (int i = 0; i < in->tupleCount; i++)
	{
		bool		empty;

		// Each range is read into the next free slot. After an empty range the count stays put, so
		// the following range overwrites that slot and the arrays end up holding the bounds of
		// non-empty ranges without gaps.
		range_deserialize(typcache, DatumGetRangeValue(in->values[i]), &lowerBounds[nonEmptyCount],
						  &upperBounds[nonEmptyCount], &empty);
		if (!empty)
			nonEmptyCount++;
	}

	out->labels = nullptr;
	out->nodeOfTuple = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
	out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));

	if (nonEmptyCount == 0)
	{
		out->hasPrefix = false;
		// Node 1 gets no tuple now, but it must exist so that choose can send later non-empty
		// ranges there.
		out->nodeCount = 2;
		for (int i = 0; i < in->tupleCount; i++)
		{
			out->nodeOfTuple[i] = 0;
			out->leafValues[i] = in->values[i];
		}
		VQ_RETURN_VOID();
	}

	// The two arrays are sorted independently, so entries with the same index no longer belong to
	// the same range.
	qsort_arg(lowerBounds, nonEmptyCount, sizeof(RangeBoundValue), bound_cmp, typcache);
	qsort_arg(upperBounds, nonEmptyCount, sizeof(RangeBoundValue), bound_cmp, typcache);

	// The centroid joins the median lower and the median upper bound and need not be one of the
	// inputs. For [1,10), [2,3) and [5,6) the lowers are 1, 2, 5 and the uppers 3, 6, 10, giving
	// [2,6); the three ranges then go to nodes 3, 1 and 0. The i-th smallest lower bound cannot
	// exceed the i-th smallest upper bound, so the result is a valid range.
	RangeValue *centroid = range_serialize(typcache, &lowerBounds[nonEmptyCount / 2],
										   &upperBounds[nonEmptyCount / 2], false);

	out->hasPrefix = true;
	out->prefix = RangeValueGetDatum(centroid);
	// Four nodes suffice below level 0, because a level is gained by passing a tuple that has
	// already split off the empty ranges.
	out->nodeCount = in->level == 0 ? 5 : 4;
	for (int i = 0; i < in->tupleCount; i++)
	{
		out->leafValues[i] = in->values[i];
		out->nodeOfTuple[i] = getQuadrant(typcache, centroid, DatumGetRangeValue(in->values[i])) - 1;
	}
	VQ_RETURN_VOID();
}

Datum
spg_range_quad_inner_consistent(VQ_FUNCTION_ARGS)
{
	SpgInnerConsistentInput *in = reinterpret_cast<SpgInnerConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgInnerConsistentResult *out = reinterpret_cast<SpgInnerConsistentResult *>(VQ_GETARG_POINTER(1));
	bool		needPrevious = false;

	// Equivalent nodes give nothing to prune by, so all of them are visited.
	if (in->allTheSame)
	{
		out->nodeCount = in->nodeCount;
		out->nodes = static_cast<int *>(palloc(sizeof(int) * in->nodeCount));
		for (int i = 0; i < in->nodeCount; i++)
			out->nodes[i] = i;
		VQ_RETURN_VOID();
	}

	if (!in->hasPrefix)
	{
		/* Node 0 (quadrant 1 here) holds empty ranges, node 1 (quadrant 2) the others. */
		int			which = quad_bit(1) | quad_bit(2);

		// Scan keys are combined with AND: each one can just clear bits, and an empty set ends the
		// loop early.
		for (int i = 0; i < in->keyCount && which != 0; i++)
		{
			StrategyNumber strategy = in->keys[i].sk_strategy;
			bool		empty;

			// The argument of this strategy is a bare element, not a range, and must not be
			// deserialized.
			if (strategy == RANGESTRAT_CONTAINS_ELEM)
				empty = false;
			else
			{
				RangeValue *range = DatumGetRangeValue(in->keys[i].sk_argument);
				RangeBoundValue lower, upper;

				range_deserialize(range_get_typcache(fcinfo, range->rangetypid), range, &lower, &upper, &empty);
			}

			switch (strategy)
			{
				case RANGESTRAT_BEFORE:
				case RANGESTRAT_OVERLEFT:
				case RANGESTRAT_OVERLAPS:
				case RANGESTRAT_OVERRIGHT:
				case RANGESTRAT_AFTER:
				case RANGESTRAT_ADJACENT:
					// These operators are false whenever either side is empty, so an empty key
					// rules out both nodes.
					which = empty ? 0 : which & quad_bit(2);
					break;
				case RANGESTRAT_CONTAINS:
					// An empty key is contained in every range, so it leaves both nodes in place.
					if (!empty)
						which &= quad_bit(2);
					break;
				case RANGESTRAT_CONTAINED_BY:
					// Nothing but an empty range fits inside an empty key, while a non-empty key
					// can contain ranges of both kinds.
					if (empty)
						which &= quad_bit(1);
					break;
				case RANGESTRAT_CONTAINS_ELEM:
					which &= quad_bit(2);
					break;
				case RANGESTRAT_EQ:
					which &= empty ? quad_bit(1) : quad_bit(2);
					break;
				default:
					elog(ERROR, "unrecognized range strategy: %d", static_cast<int>(strategy));
			}
		}

		out->nodes = static_cast<int *>(palloc(sizeof(int) * 2));
		out->nodeCount = 0;
		for (int q = 1; q <= 2; q++)
			if (which & quad_bit(q))
				out->nodes[out->nodeCount++] = q - 1;
		VQ_RETURN_VOID();
	}

	RangeValue *centroid = DatumGetRangeValue(in->prefix);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, centroid->rangetypid);
	RangeBoundValue centroidLower, centroidUpper;
	bool		centroidEmpty;
	int			which = kAllQuadrants;

	range_deserialize(typcache, centroid, &centroidLower, &centroidUpper, &centroidEmpty);

	for (int i = 0; i < in->keyCount && which != 0; i++)
	{
		StrategyNumber strategy = in->keys[i].sk_strategy;
		RangeBoundValue lower, upper;
		bool		empty;
		const RangeValue *range = nullptr;

		// An element is treated as the one-point range [x,x], which turns the test into ordinary
		// range containment. The pointer to the key range stays null, which is harmless because
		// the equality case alone uses it.
		if (strategy == RANGESTRAT_CONTAINS_ELEM)
		{
			lower.inclusive = true;
			lower.infinite = false;
			lower.lower = true;
			lower.val = in->keys[i].sk_argument;
			upper.inclusive = true;
			upper.infinite = false;
			upper.lower = false;
			upper.val = in->keys[i].sk_argument;
			empty = false;
			strategy = RANGESTRAT_CONTAINS;
		}
		else
		{
			range = DatumGetRangeValue(in->keys[i].sk_argument);
			range_deserialize(typcache, range, &lower, &upper, &empty);
		}

		// Most strategies reduce to limits on the bounds a matching range may have. The switch
		// sets those that apply, and the tests after it drop the quadrants that cannot meet them.
		const RangeBoundValue *minLower = nullptr, *maxLower = nullptr, *minUpper = nullptr, *maxUpper = nullptr;
		bool		inclusive = true;
		bool		strictEmpty = true;

		switch (strategy)
		{
			case RANGESTRAT_BEFORE:
				// A match must end before the key starts. For key [10,20) and centroid [5,15), the
				// centroid's upper bound is already past 10, so quadrants 1 and 4, whose upper
				// bounds are at least as high, are dropped.
				maxUpper = &lower;
				inclusive = false;
				break;
			case RANGESTRAT_OVERLEFT:
				maxUpper = &upper;
				break;
			case RANGESTRAT_OVERLAPS:
				maxLower = &upper;
				minUpper = &lower;
				break;
			case RANGESTRAT_OVERRIGHT:
				minLower = &lower;
				break;
			case RANGESTRAT_AFTER:
				minLower = &upper;
				inclusive = false;
				break;
			case RANGESTRAT_ADJACENT:
				if (!empty)
				{
					RangeBoundValue prevLower, prevUpper;
					bool		prevEmpty;
					bool		havePrev = DatumGetPointer(in->reconstructed) != nullptr;

					if (havePrev)
						range_deserialize(typcache, DatumGetRangeValue(in->reconstructed), &prevLower, &prevUpper,
										  &prevEmpty);

					// A match may touch the key at either end, so the two searches are united, not
					// intersected. For key [10,20) and centroid [12,18), an upper bound just below
					// 10 lies in quadrants 2 and 3, a lower bound just above 20 in 1 and 2;
					// quadrant 4 is dropped.
					int			which1 = 0;
					int			which2 = 0;
					int			cmp = adjacent_inner_consistent(typcache, &lower, &centroidUpper,
																havePrev ? &prevUpper : nullptr);

					if (cmp > 0)
						which1 = quad_bit(1) | quad_bit(4);
					else if (cmp < 0)
						which1 = quad_bit(2) | quad_bit(3);

					cmp = adjacent_inner_consistent(typcache, &upper, &centroidLower,
													havePrev ? &prevLower : nullptr);
					if (cmp > 0)
						which2 = quad_bit(1) | quad_bit(2);
					else if (cmp < 0)
						which2 = quad_bit(3) | quad_bit(4);
					which &= which1 | which2;
				}
				// Asks for the centroid to be passed down, so that the next level can compare its
				// own with this one.
				needPrevious = true;
				break;
			case RANGESTRAT_CONTAINS:
				// An empty key is contained in everything, so it must not clear the set below.
				strictEmpty = false;
				if (!empty)
				{
					which &= kNonEmpty;
					maxLower = &lower;
					minUpper = &upper;
				}
				break;
			case RANGESTRAT_CONTAINED_BY:
				// Empty ranges are contained in any key, so quadrant 5 must survive even with a
				// non-empty key.
				strictEmpty = false;
				if (empty)
					which &= quad_bit(5);
				else
				{
					minLower = &lower;
					maxUpper = &upper;
				}
				break;
			case RANGESTRAT_EQ:
				strictEmpty = false;
				// Equal ranges fall into the same quadrant, so one is enough; an empty key gives
				// quadrant 5.
				which &= quad_bit(getQuadrant(typcache, centroid, range));
				break;
			default:
				elog(ERROR, "unrecognized range strategy: %d", static_cast<int>(strategy));
		}

		if (strictEmpty)
		{
			if (empty)
			{
				which = 0;
				// Leaves the loop over the keys, as no range can satisfy this one.
				break;
			}
			which &= kNonEmpty;
		}

		// Quadrants 3 and 4 hold lower bounds strictly below the centroid's, so equality is enough
		// to drop them. Quadrant 5 is kept in all four limit tests because limits say nothing
		// about empty ranges, which were dealt with above.
		if (minLower != nullptr && range_cmp_bounds(typcache, &centroidLower, minLower) <= 0)
			which &= quad_bit(1) | quad_bit(2) | quad_bit(5);
		if (maxLower != nullptr)
		{
			int			cmp = range_cmp_bounds(typcache, &centroidLower, maxLower);

			// Quadrants 1 and 2 include lower bounds equal to the centroid's, so on equality they
			// can be dropped just when the limit itself is excluded.
			if (cmp > 0 || (!inclusive && cmp == 0))
				which &= quad_bit(3) | quad_bit(4) | quad_bit(5);
		}
		if (minUpper != nullptr && range_cmp_bounds(typcache, &centroidUpper, minUpper) <= 0)
			which &= quad_bit(1) | quad_bit(4) | quad_bit(5);
		if (maxUpper != nullptr)
		{
			int			cmp = range_cmp_bounds(typcache, &centroidUpper, maxUpper);

			if (cmp > 0 || (!inclusive && cmp == 0))
				which &= quad_bit(2) | quad_bit(3) | quad_bit(5);
		}
	}

	out->nodes = static_cast<int *>(palloc(sizeof(int) * in->nodeCount));
	if (needPrevious)
		out->reconstructedValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->nodeCount));
	out->nodeCount = 0;
	// Stopping at the tuple's own node count ignores the bit for quadrant 5 where there are four
	// nodes.
	for (int q = 1; q <= in->nodeCount; q++)
	{
		if (which & quad_bit(q))
		{
			// Both arrays share one index, so the centroid must be stored before the count is
			// advanced.
			if (needPrevious)
				out->reconstructedValues[out->nodeCount] = in->prefix;
			out->nodes[out->nodeCount++] = q - 1;
		}
	}
	VQ_RETURN_VOID();
}

Datum
spg_range_quad_leaf_consistent(VQ_FUNCTION_ARGS)
{
	SpgLeafConsistentInput *in = reinterpret_cast<SpgLeafConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgLeafConsistentResult *out = reinterpret_cast<SpgLeafConsistentResult *>(VQ_GETARG_POINTER(1));
	RangeValue *leafRange = DatumGetRangeValue(in->leafValue);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, leafRange->rangetypid);
	bool		res = true;

	out->recheck = false;
	out->value = in->leafValue;
	// All keys must hold, so the first failure ends the loop; without keys the leaf matches.
	for (int i = 0; i < in->keyCount && res; i++)
	{
		Datum		keyDatum = in->keys[i].sk_argument;

		switch (in->keys[i].sk_strategy)
		{
			case RANGESTRAT_BEFORE:
				res = range_before_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_OVERLEFT:
				res = range_overleft_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_OVERLAPS:
				res = range_overlaps_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_OVERRIGHT:
				res = range_overright_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_AFTER:
				res = range_after_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_ADJACENT:
				res = range_adjacent_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_CONTAINS:
				res = range_contains_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_CONTAINED_BY:
				res = range_contained_by_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			case RANGESTRAT_CONTAINS_ELEM:
				// The key is passed as it is, being an element of the subtype and not a range.
				res = range_contains_elem_internal(typcache, leafRange, keyDatum);
				break;
			case RANGESTRAT_EQ:
				res = range_eq_internal(typcache, leafRange, DatumGetRangeValue(keyDatum));
				break;
			default:
				elog(ERROR, "unrecognized range strategy: %d", static_cast<int>(in->keys[i].sk_strategy));
		}
	}
	VQ_RETURN_BOOL(res);
}
