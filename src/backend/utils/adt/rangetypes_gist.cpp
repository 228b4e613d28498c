/*
 * rangetypes_gist.cpp
 *	  The GiST operator class of every range type.  Keys are ranges; an
 *	  inner key may carry RV_HOLDS_EMPTY, recording that an empty range lies
 *	  below it.  Splits keep classes of ranges apart (finite, infinite on
 *	  either side, empty) and split one class by sorting its bounds.
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>

#include "access/gist.h"
#include "port/vq_qsort.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/rangetypes.h"
#include "utils/typcache.h"

namespace
{

// The three low classes are bits that can be combined, so 0 to 7 cover each mix of infinite lower,
// infinite upper and holds-empty. 8 stands alone for an empty range. The values index arrays of
// CLS_COUNT slots in the split code, so a new class has to raise that count too.
constexpr int CLS_NORMAL = 0;
constexpr int CLS_LOWER_INF = 1;
constexpr int CLS_UPPER_INF = 2;
constexpr int CLS_CONTAIN_EMPTY = 4;
constexpr int CLS_EMPTY = 8;
constexpr int CLS_COUNT = 9;
// A candidate split is considered when its smaller side holds more than this share of the entries.
constexpr double LIMIT_RATIO = 0.3;
constexpr float INFINITE_BOUND_PENALTY = 2.0f;
constexpr float CONTAIN_EMPTY_PENALTY = 1.0f;
constexpr float DEFAULT_SUBTYPE_DIFF_PENALTY = 1.0f;

// An empty range is tested first and gets its own class, so its other flag bits play no part.
// Otherwise the flags map to bits: a key with an infinite lower bound that also holds an empty
// range gives 1 | 4 = 5.
int
get_gist_range_class(const RangeValue *range)
{
	uint8		flags = range_get_flags(range);

	if (flags & RV_EMPTY)
		return CLS_EMPTY;
	int			classNumber = 0;

	if (flags & RV_LOWER_INFINITE)
		classNumber |= CLS_LOWER_INF;
	if (flags & RV_UPPER_INFINITE)
		classNumber |= CLS_UPPER_INF;
	if (flags & RV_HOLDS_EMPTY)
		classNumber |= CLS_CONTAIN_EMPTY;
	return classNumber;
}

// Callers set a flag on the copy in place. Setting it on the argument would alter a key that
// belongs to someone else.
RangeValue *
copy_range(const RangeValue *r)
{
	Size		sz = VARSIZE(r);
	RangeValue *c = static_cast<RangeValue *>(palloc(sz));

	memcpy(c, r, sz);
	return c;
}

// True for an empty range as well as for a key with an empty range below it. Searches that an
// empty range can satisfy have to descend in both cases.
bool
holds_empty(const RangeValue *r)
{
	return (range_get_flags(r) & (RV_EMPTY | RV_HOLDS_EMPTY)) != 0;
}

/* The covering union of two keys; never fails, unlike range_union. */
RangeValue *
range_super_union(TypeCacheRecord *typcache, RangeValue *r1, RangeValue *r2)
{
	RangeBoundValue lower1, lower2, upper1, upper2;
	bool		empty1, empty2;
	uint8		flags1 = range_get_flags(r1);
	uint8		flags2 = range_get_flags(r2);

	range_deserialize(typcache, r1, &lower1, &upper1, &empty1);
	range_deserialize(typcache, r2, &lower2, &upper2, &empty2);

	// An empty range has no bounds to merge, so the result is the other key with the holds-empty
	// mark. If the other key is empty or already marked it is returned as it stands, which means
	// the result may be one of the arguments and must not be modified by the caller.
	if (empty1)
	{
		if (flags2 & (RV_EMPTY | RV_HOLDS_EMPTY))
			return r2;
		RangeValue *c = copy_range(r2);

		range_set_contain_empty(c);
		return c;
	}
	if (empty2)
	{
		if (flags1 & (RV_EMPTY | RV_HOLDS_EMPTY))
			return r1;
		RangeValue *c = copy_range(r1);

		range_set_contain_empty(c);
		return c;
	}

	RangeBoundValue *result_lower = range_cmp_bounds(typcache, &lower1, &lower2) <= 0 ? &lower1 : &lower2;
	RangeBoundValue *result_upper = range_cmp_bounds(typcache, &upper1, &upper2) >= 0 ? &upper1 : &upper2;

	// The pointers tell which argument supplied each bound. If both came from r1, r1 covers r2 and
	// can be returned without an allocation, but only if it also carries any holds-empty mark of
	// r2. For r1 = [1,10) and r2 = [3,5) with the mark, the bounds fit but the mark is missing, so
	// a new range is built.
	if (result_lower == &lower1 && result_upper == &upper1 &&
		((flags1 & RV_HOLDS_EMPTY) || !(flags2 & RV_HOLDS_EMPTY)))
		return r1;
	if (result_lower == &lower2 && result_upper == &upper2 &&
		((flags2 & RV_HOLDS_EMPTY) || !(flags1 & RV_HOLDS_EMPTY)))
		return r2;

	RangeValue *result = make_range(typcache, result_lower, result_upper, false);

	// make_range gets bounds only, so the mark has to be carried over by hand. Losing it would
	// make searches for empty ranges skip this subtree.
	if ((flags1 & RV_HOLDS_EMPTY) || (flags2 & RV_HOLDS_EMPTY))
		range_set_contain_empty(result);
	return result;
}

bool
has_subdiff(TypeCacheRecord *typcache)
{
	return OidIsValid(typcache->rng_subdiff_finfo.fn_oid);
}

// Requires has_subdiff() and the values of two finite bounds. Negative and NaN results become 0,
// so that the penalty sums and overlap comparisons built on them stay ordered and do not go below
// zero.
double
subdiff(TypeCacheRecord *typcache, Datum a, Datum b)
{
	double		d = DatumGetFloat8(FunctionCall2Coll(&typcache->rng_subdiff_finfo, typcache->rng_collation, a, b));

	if (d < 0 || std::isnan(d))
		return 0;
	return d;
}

bool
is_empty(const RangeValue *r)
{
	return (range_get_flags(r) & RV_EMPTY) != 0;
}

// Decides whether a subtree may hold a match. The key covers all ranges below it, so each case
// asks whether some range inside the key could satisfy the operator. A false yes costs an extra
// page visit, while a false no would lose rows.
bool
range_gist_consistent_int(TypeCacheRecord *typcache, StrategyNumber strategy, RangeValue *key, Datum query)
{
	switch (strategy)
	{
		case RANGESTRAT_BEFORE:
		{
			RangeValue *q = DatumGetRangeValue(query);

			if (is_empty(key) || is_empty(q))
				return false;
			// A child can lie wholly before q only if the key starts before q does. With q =
			// [10,15), key [5,20) may hold [5,8) and is visited, while key [12,20) cannot hold
			// such a range. The next three positional cases likewise negate the opposite relation.
			return !range_overright_internal(typcache, key, q);
		}
		case RANGESTRAT_OVERLEFT:
		{
			RangeValue *q = DatumGetRangeValue(query);

			if (is_empty(key) || is_empty(q))
				return false;
			return !range_after_internal(typcache, key, q);
		}
		case RANGESTRAT_OVERLAPS:
			return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_OVERRIGHT:
		{
			RangeValue *q = DatumGetRangeValue(query);

			if (is_empty(key) || is_empty(q))
				return false;
			return !range_before_internal(typcache, key, q);
		}
		case RANGESTRAT_AFTER:
		{
			RangeValue *q = DatumGetRangeValue(query);

			if (is_empty(key) || is_empty(q))
				return false;
			return !range_overleft_internal(typcache, key, q);
		}
		case RANGESTRAT_ADJACENT:
		{
			RangeValue *q = DatumGetRangeValue(query);

			if (is_empty(key) || is_empty(q))
				return false;
			// Adjacency of the key itself is not enough. Key [1,20) overlaps q = [10,15), yet a
			// child [5,10) touches q, so overlapping keys must be followed as well.
			return range_adjacent_internal(typcache, key, q) || range_overlaps_internal(typcache, key, q);
		}
		case RANGESTRAT_CONTAINS:
			// A child that contains the query lies inside the key, so the key must contain the
			// query too.
			return range_contains_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_CONTAINED_BY:
			// An empty range is contained by any range, so a key that holds one must be visited
			// even when its bounds miss the query.
			if (holds_empty(key))
				return true;
			return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_CONTAINS_ELEM:
			return range_contains_elem_internal(typcache, key, query);
		case RANGESTRAT_EQ:
		{
			RangeValue *q = DatumGetRangeValue(query);

			// An empty query can equal only an empty range, and the key's bounds say nothing about
			// those; the mark does. For other queries, an equal child forces the key to contain
			// the query.
			if (is_empty(q))
				return holds_empty(key);
			return range_contains_internal(typcache, key, q);
		}
		default:
			elog(ERROR, "unrecognized range strategy: %d", strategy);
			return false;
	}
}

// Leaf keys are the indexed ranges themselves, so the operator is applied directly and the answer
// is exact.
bool
range_gist_consistent_leaf(TypeCacheRecord *typcache, StrategyNumber strategy, RangeValue *key, Datum query)
{
	switch (strategy)
	{
		case RANGESTRAT_BEFORE:
			return range_before_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_OVERLEFT:
			return range_overleft_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_OVERLAPS:
			return range_overlaps_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_OVERRIGHT:
			return range_overright_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_AFTER:
			return range_after_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_ADJACENT:
			return range_adjacent_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_CONTAINS:
			return range_contains_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_CONTAINED_BY:
			return range_contained_by_internal(typcache, key, DatumGetRangeValue(query));
		case RANGESTRAT_CONTAINS_ELEM:
			return range_contains_elem_internal(typcache, key, query);
		case RANGESTRAT_EQ:
			return range_eq_internal(typcache, key, DatumGetRangeValue(query));
		default:
			elog(ERROR, "unrecognized range strategy: %d", strategy);
			return false;
	}
}

/* Appends an entry to a side of the split; the side's key grows to cover it. */
void
place_entry(TypeCacheRecord *typcache, GistSplitResult *v, bool right, OffsetNumber off, RangeValue *range)
{
	if (right)
	{
		v->spl_rdatum = v->spl_nright == 0 ? RangeValueGetDatum(range)
			: RangeValueGetDatum(range_super_union(typcache, DatumGetRangeValue(v->spl_rdatum), range));
		v->spl_right[v->spl_nright++] = off;
	}
	else
	{
		v->spl_ldatum = v->spl_nleft == 0 ? RangeValueGetDatum(range)
			: RangeValueGetDatum(range_super_union(typcache, DatumGetRangeValue(v->spl_ldatum), range));
		v->spl_left[v->spl_nleft++] = off;
	}
}

RangeValue *
entry_range(GistKeyVector *entryvec, OffsetNumber i)
{
	return DatumGetRangeValue(entryvec->vector[i].key);
}

// Cuts by position and ignores the bounds, for entries that offer nothing useful to sort on. With
// 10 entries split_idx is 9 / 2 + 1 = 5, so offsets 1 to 4 go left and 5 to 10 go right.
void
range_gist_fallback_split(TypeCacheRecord *typcache, GistKeyVector *entryvec, GistSplitResult *v)
{
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	OffsetNumber split_idx = static_cast<OffsetNumber>((maxoff - FirstOffsetNumber) / 2 + FirstOffsetNumber);

	v->spl_nleft = v->spl_nright = 0;
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		place_entry(typcache, v, i >= split_idx, i, entry_range(entryvec, i));
}

// classes_right is indexed by class number, and true sends that class to the right page. Both
// sides get entries only if the caller marks at least one class present here and leaves another
// unmarked.
void
range_gist_class_split(TypeCacheRecord *typcache, GistKeyVector *entryvec, GistSplitResult *v,
					   const bool *classes_right)
{
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);

	v->spl_nleft = v->spl_nright = 0;
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		RangeValue *range = entry_range(entryvec, i);

		place_entry(typcache, v, classes_right[get_gist_range_class(range)], i, range);
	}
}

// Pairs a bound with the entry's offset, since sorting loses the original position.
struct SingleBoundSortItem
{
	RangeBoundValue bound;
	int			index;
};

int
single_bound_cmp(const void *a, const void *b, void *arg)
{
	return range_cmp_bounds(static_cast<TypeCacheRecord *>(arg), &static_cast<const SingleBoundSortItem *>(a)->bound,
							&static_cast<const SingleBoundSortItem *>(b)->bound);
}

// For entries that are all infinite on the same side: that bound is equal everywhere, so the other
// one alone decides the order. use_upper_bound selects the bound to sort by.
void
range_gist_single_sorting_split(TypeCacheRecord *typcache, GistKeyVector *entryvec, GistSplitResult *v,
								bool use_upper_bound)
{
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	SingleBoundSortItem *sortItems = static_cast<SingleBoundSortItem *>(palloc(sizeof(SingleBoundSortItem) * maxoff));

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		RangeBoundValue bound2;
		bool		empty;

		sortItems[i - 1].index = i;
		if (use_upper_bound)
			range_deserialize(typcache, entry_range(entryvec, i), &bound2, &sortItems[i - 1].bound, &empty);
		else
			range_deserialize(typcache, entry_range(entryvec, i), &sortItems[i - 1].bound, &bound2, &empty);
	}
	qsort_arg(sortItems, maxoff, sizeof(SingleBoundSortItem), single_bound_cmp, typcache);

	// This counts positions in the sorted array, which start at 0, unlike the offsets. With 7
	// entries, the 3 lowest bounds go left and the other 4 go right.
	OffsetNumber split_idx = static_cast<OffsetNumber>(maxoff / 2);

	v->spl_nleft = v->spl_nright = 0;
	for (OffsetNumber i = 0; i < maxoff; i++)
	{
		int			idx = sortItems[i].index;

		place_entry(typcache, v, i >= split_idx, static_cast<OffsetNumber>(idx),
					entry_range(entryvec, static_cast<OffsetNumber>(idx)));
	}
}

struct NonEmptyRange
{
	RangeBoundValue lower;
	RangeBoundValue upper;
};

// Holds the best candidate found so far. While first is true no candidate has been accepted, and
// left_upper and right_lower are still null. Once set they point into the sorted arrays of
// range_gist_double_sorting_split, so those arrays must stay in place until the entries are
// distributed.
struct ConsiderSplitContext
{
	TypeCacheRecord *typcache;
	bool		has_subtype_diff;
	int			entries_count;
	bool		first;
	float		ratio;
	float		overlap;
	int			common_left;
	int			common_right;
	RangeBoundValue *left_upper;
	RangeBoundValue *right_lower;
};

// An entry that fits within both groups. A low delta means it leans to the left group, a high one
// to the right.
struct CommonEntry
{
	int			index;
	double		delta;
};

int
interval_cmp_lower(const void *a, const void *b, void *arg)
{
	return range_cmp_bounds(static_cast<TypeCacheRecord *>(arg), &static_cast<const NonEmptyRange *>(a)->lower,
							&static_cast<const NonEmptyRange *>(b)->lower);
}

int
interval_cmp_upper(const void *a, const void *b, void *arg)
{
	return range_cmp_bounds(static_cast<TypeCacheRecord *>(arg), &static_cast<const NonEmptyRange *>(a)->upper,
							&static_cast<const NonEmptyRange *>(b)->upper);
}

int
common_entry_cmp(const void *i1, const void *i2)
{
	double		d1 = static_cast<const CommonEntry *>(i1)->delta;
	double		d2 = static_cast<const CommonEntry *>(i2)->delta;

	if (d1 < d2)
		return -1;
	if (d1 > d2)
		return 1;
	return 0;
}

double
call_subtype_diff(TypeCacheRecord *typcache, Datum val1, Datum val2)
{
	return subdiff(typcache, val1, val2);
}

// Rates one pair of group bounds. min_left_count entries start before right_lower and so cannot go
// right; max_left_count entries end by left_upper and so could go left. The difference is the
// number that fits either side.
void
range_gist_consider_split(ConsiderSplitContext *context, RangeBoundValue *right_lower, int min_left_count,
						  RangeBoundValue *left_upper, int max_left_count)
{
	int			left_count;

	// Picks the count nearest to half that the limits allow. With 10 entries, limits 2 and 7 give
	// 5, limits 6 and 8 give 6, and limits 1 and 4 give 4.
	if (min_left_count >= (context->entries_count + 1) / 2)
		left_count = min_left_count;
	else if (max_left_count <= context->entries_count / 2)
		left_count = max_left_count;
	else
		left_count = context->entries_count / 2;
	int			right_count = context->entries_count - left_count;

	float		ratio = static_cast<float>(Min(left_count, right_count)) / static_cast<float>(context->entries_count);

	// The comparison is made in double. 3 of 10 passes, because 0.3 as a float widens to slightly
	// more than the double 0.3.
	if (static_cast<double>(ratio) > LIMIT_RATIO)
	{
		float		overlap;

		// With a difference function the overlap is a distance, and groups with a gap between them
		// clamp to 0. Without one, the number of entries that fit both sides takes its place.
		if (context->has_subtype_diff)
			overlap = static_cast<float>(call_subtype_diff(context->typcache, left_upper->val, right_lower->val));
		else
			overlap = static_cast<float>(max_left_count - min_left_count);

		// Less overlap wins, and balance only breaks ties. Among several splits with overlap 0,
		// the most even one is therefore chosen.
		if (context->first || overlap < context->overlap || (overlap == context->overlap && ratio > context->ratio))
		{
			context->ratio = ratio;
			context->overlap = overlap;
			context->right_lower = right_lower;
			context->left_upper = left_upper;
			context->common_left = max_left_count - left_count;
			context->common_right = left_count - min_left_count;
			context->first = false;
		}
	}
}

// Finds two group bounds, left_upper and right_lower, such that each entry fits at least one
// group, then hands out the entries. Needs entries with finite bounds, since the bound values go
// to the difference function. One array sorted by lower and one by upper bound let each sweep move
// its indexes in one direction only.
void
range_gist_double_sorting_split(TypeCacheRecord *typcache, GistKeyVector *entryvec, GistSplitResult *v)
{
	ConsiderSplitContext context;
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	int			nentries = maxoff;

	memset(&context, 0, sizeof context);
	context.typcache = typcache;
	context.has_subtype_diff = has_subdiff(typcache);
	context.entries_count = nentries;
	context.first = true;

	NonEmptyRange *by_lower = static_cast<NonEmptyRange *>(palloc(nentries * sizeof(NonEmptyRange)));
	NonEmptyRange *by_upper = static_cast<NonEmptyRange *>(palloc(nentries * sizeof(NonEmptyRange)));

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		bool		empty;

		range_deserialize(typcache, entry_range(entryvec, i), &by_lower[i - FirstOffsetNumber].lower,
						  &by_lower[i - FirstOffsetNumber].upper, &empty);
	}
	memcpy(by_upper, by_lower, nentries * sizeof(NonEmptyRange));
	qsort_arg(by_lower, nentries, sizeof(NonEmptyRange), interval_cmp_lower, typcache);
	qsort_arg(by_upper, nentries, sizeof(NonEmptyRange), interval_cmp_upper, typcache);

	int			i1 = 0, i2 = 0;
	RangeBoundValue *right_lower = &by_lower[i1].lower;
	// A starting value only: the lower bound of the range that ends first is not above any upper
	// bound, so the loop below replaces it as soon as a larger one turns up.
	RangeBoundValue *left_upper = &by_upper[i2].lower;

	for (;;)
	{
		// Takes all ranges that share the current lower bound and raises left_upper to cover them.
		// The next distinct lower bound then becomes right_lower. For [1,3), [2,6), [5,8) the
		// candidates are left_upper 3 with right_lower 2, then 6 with 5.
		while (i1 < nentries && range_cmp_bounds(typcache, right_lower, &by_lower[i1].lower) == 0)
		{
			if (range_cmp_bounds(typcache, &by_lower[i1].upper, left_upper) > 0)
				left_upper = &by_lower[i1].upper;
			i1++;
		}
		if (i1 >= nentries)
			break;
		right_lower = &by_lower[i1].lower;
		while (i2 < nentries && range_cmp_bounds(typcache, &by_upper[i2].upper, left_upper) <= 0)
			i2++;
		range_gist_consider_split(&context, right_lower, i1, left_upper, i2);
	}

	// The mirrored sweep, from the highest upper bound down. For each left_upper it finds the
	// greatest right_lower that still covers the ranges ending later, which can give pairs the
	// first sweep does not try. The indexes point at the last entry that qualifies, so adding 1
	// turns them into counts.
	i1 = nentries - 1;
	i2 = nentries - 1;
	right_lower = &by_lower[i1].upper;
	left_upper = &by_upper[i2].upper;
	for (;;)
	{
		while (i2 >= 0 && range_cmp_bounds(typcache, left_upper, &by_upper[i2].upper) == 0)
		{
			if (range_cmp_bounds(typcache, &by_upper[i2].lower, right_lower) < 0)
				right_lower = &by_upper[i2].lower;
			i2--;
		}
		if (i2 < 0)
			break;
		left_upper = &by_upper[i2].upper;
		while (i1 >= 0 && range_cmp_bounds(typcache, &by_lower[i1].lower, right_lower) >= 0)
			i1--;
		range_gist_consider_split(&context, right_lower, i1 + 1, left_upper, i2 + 1);
	}

	// No candidate was accepted, for example when all ranges are equal and both sweeps stop before
	// proposing one. The bounds in context are null then, so the code below must not run.
	if (context.first)
	{
		range_gist_fallback_split(typcache, entryvec, v);
		return;
	}

	CommonEntry *common_entries = static_cast<CommonEntry *>(palloc(nentries * sizeof(CommonEntry)));
	int			common_entries_count = 0;

	v->spl_nleft = v->spl_nright = 0;
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		RangeValue *range = entry_range(entryvec, i);
		RangeBoundValue lower, upper;
		bool		empty;

		range_deserialize(typcache, range, &lower, &upper, &empty);
		// A range past left_upper must go right and one before right_lower must go left. Both
		// cannot hold at once, because each sweep derives one bound from the ranges the other
		// leaves out. What remains fits both groups and waits.
		if (range_cmp_bounds(typcache, &upper, context.left_upper) > 0)
			place_entry(typcache, v, true, i, range);
		else if (range_cmp_bounds(typcache, &lower, context.right_lower) < 0)
			place_entry(typcache, v, false, i, range);
		else
		{
			common_entries[common_entries_count].index = i;
			if (context.has_subtype_diff)
				common_entries[common_entries_count].delta =
					call_subtype_diff(typcache, lower.val, context.right_lower->val) -
					call_subtype_diff(typcache, context.left_upper->val, upper.val);
			else
				common_entries[common_entries_count].delta = 0;
			common_entries_count++;
		}
	}

	if (common_entries_count > 0)
	{
		// Ascending delta puts the entries that lean left first, and the loop fills the left side
		// from that end. Without a difference function all deltas are 0 and express no preference.
		vq_qsort(common_entries, common_entries_count, sizeof(CommonEntry), common_entry_cmp);
		for (int i = 0; i < common_entries_count; i++)
		{
			OffsetNumber idx = static_cast<OffsetNumber>(common_entries[i].index);

			place_entry(typcache, v, i >= context.common_left, idx, entry_range(entryvec, idx));
		}
	}
}

/* The difference, clamped at 0, or the fixed penalty without a difference function. */
float
bound_diff(TypeCacheRecord *typcache, bool has_diff, Datum a, Datum b)
{
	if (!has_diff)
		return DEFAULT_SUBTYPE_DIFF_PENALTY;
	return static_cast<float>(subdiff(typcache, a, b));
}

}							/* namespace */

Datum
range_gist_consistent(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	Datum		query = VQ_GETARG_DATUM(1);
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));
	RangeValue *key = DatumGetRangeValue(entry->key);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, key->rangetypid);

	*recheck = false;
	// Inner keys need the looser test, because an exact operator on a covering range would reject
	// subtrees that hold matches. Neither path asks for a recheck.
	if (entry->page != nullptr && GistPageIsLeaf(entry->page))
		VQ_RETURN_BOOL(range_gist_consistent_leaf(typcache, strategy, key, query));
	VQ_RETURN_BOOL(range_gist_consistent_int(typcache, strategy, key, query));
}

// Entries are read from index 0 here, whereas picksplit starts at FirstOffsetNumber. At least one
// entry is required, and with a single entry the result is that entry's own key.
Datum
range_gist_union(VQ_FUNCTION_ARGS)
{
	GistKeyVector *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	GistKeyEntry *ent = entryvec->vector;
	RangeValue *result_range = DatumGetRangeValue(ent[0].key);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, result_range->rangetypid);

	for (int i = 1; i < entryvec->n; i++)
		result_range = range_super_union(typcache, result_range, DatumGetRangeValue(ent[i].key));
	VQ_RETURN_RANGE(result_range);
}

Datum
range_gist_compress(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(VQ_GETARG_POINTER(0));
}

Datum
range_gist_decompress(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(VQ_GETARG_POINTER(0));
}

// Rates how much the key grows if the new range is put below it; lower is better. The cases follow
// the class of the new range, to steer ranges towards keys of a similar kind and keep infinite
// bounds and empty marks from spreading.
Datum
range_gist_penalty(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *origentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	GistKeyEntry *newentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(1));
	float	   *penalty = reinterpret_cast<float *>(VQ_GETARG_POINTER(2));
	RangeValue *orig = DatumGetRangeValue(origentry->key);
	RangeValue *newr = DatumGetRangeValue(newentry->key);

	if (orig->rangetypid != newr->rangetypid)
		elog(ERROR, "range types do not match");

	TypeCacheRecord *typcache = range_get_typcache(fcinfo, orig->rangetypid);
	bool		has_diff = has_subdiff(typcache);
	RangeBoundValue orig_lower, new_lower, orig_upper, new_upper;
	bool		orig_empty, new_empty;
	uint8		orig_flags = range_get_flags(orig);

	range_deserialize(typcache, orig, &orig_lower, &orig_upper, &orig_empty);
	range_deserialize(typcache, newr, &new_lower, &new_upper, &new_empty);

	// The cost goes from 0 to 4 according to what the mark would spoil. An empty key is free and a
	// marked key costs 1, while an unmarked key with two finite bounds, the most selective kind,
	// costs 4.
	if (new_empty)
	{
		if (orig_empty)
			*penalty = 0.0f;
		else if (orig_flags & RV_HOLDS_EMPTY)
			*penalty = CONTAIN_EMPTY_PENALTY;
		else if (orig_lower.infinite && orig_upper.infinite)
			*penalty = 2 * CONTAIN_EMPTY_PENALTY;
		else if (orig_lower.infinite || orig_upper.infinite)
			*penalty = 3 * CONTAIN_EMPTY_PENALTY;
		else
			*penalty = 4 * CONTAIN_EMPTY_PENALTY;
	}
	else if (new_lower.infinite && new_upper.infinite)
	{
		if (!orig_empty && orig_lower.infinite && orig_upper.infinite)
			*penalty = 0.0f;
		else if (!orig_empty && (orig_lower.infinite || orig_upper.infinite))
			*penalty = INFINITE_BOUND_PENALTY;
		else
			*penalty = 2 * INFINITE_BOUND_PENALTY;
		// Comes on top of the infinite-bound cost: an empty key gives 2 * 2 + 1 = 5. The
		// orig_empty tests above are needed because the bounds of an empty key must not be read as
		// real ones.
		if (orig_empty || (orig_flags & RV_HOLDS_EMPTY))
			*penalty += CONTAIN_EMPTY_PENALTY;
	}
	else if (new_lower.infinite)
	{
		// Infinity keeps the range away from any key whose lower bound is finite, as that key
		// would have to become infinite. Among the matching keys only growth at the upper end
		// counts. The next branch mirrors this.
		if (!orig_empty && orig_lower.infinite)
		{
			if (orig_upper.infinite || range_cmp_bounds(typcache, &new_upper, &orig_upper) <= 0)
				*penalty = 0.0f;
			else
				*penalty = bound_diff(typcache, has_diff, new_upper.val, orig_upper.val);
		}
		else
			*penalty = get_float4_infinity();
	}
	else if (new_upper.infinite)
	{
		if (!orig_empty && orig_upper.infinite)
		{
			if (orig_lower.infinite || range_cmp_bounds(typcache, &new_lower, &orig_lower) >= 0)
				*penalty = 0.0f;
			else
				*penalty = bound_diff(typcache, has_diff, orig_lower.val, new_lower.val);
		}
		else
			*penalty = get_float4_infinity();
	}
	else
	{
		if (orig_empty || orig_lower.infinite || orig_upper.infinite)
			*penalty = get_float4_infinity();
		else
		{
			float		diff = 0.0f;

			// Only ends that move outward add to the cost. With a plain numeric difference, key
			// [10,20) and new range [5,25) give 5 + 5 = 10. Without a difference function each
			// moved end adds 1.
			if (range_cmp_bounds(typcache, &new_lower, &orig_lower) < 0)
				diff += bound_diff(typcache, has_diff, orig_lower.val, new_lower.val);
			if (range_cmp_bounds(typcache, &new_upper, &orig_upper) > 0)
				diff += bound_diff(typcache, has_diff, new_upper.val, orig_upper.val);
			*penalty = diff;
		}
	}
	VQ_RETURN_POINTER(penalty);
}

// Entries in a single class are divided by their bounds; entries of several classes are divided by
// class, so that unlike ranges do not share a page where this can be avoided.
Datum
range_gist_picksplit(VQ_FUNCTION_ARGS)
{
	GistKeyVector *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	GistSplitResult *v = reinterpret_cast<GistSplitResult *>(VQ_GETARG_POINTER(1));
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	RangeValue *pred_left = entry_range(entryvec, FirstOffsetNumber);
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, pred_left->rangetypid);
	// Either side could receive all the entries, so each array has room for every offset.
	int			nbytes = (maxoff + 1) * static_cast<int>(sizeof(OffsetNumber));
	int			count_in_classes[CLS_COUNT];

	v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));

	memset(count_in_classes, 0, sizeof count_in_classes);
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		count_in_classes[get_gist_range_class(entry_range(entryvec, i))]++;

	int			non_empty_classes_count = 0;
	int			biggest_class = -1;

	for (int j = 0; j < CLS_COUNT; j++)
		if (count_in_classes[j] > 0)
		{
			// Set only when one class holds all the entries, which is the case the switch below
			// handles. Otherwise it stays -1 until the last class-based branch works it out.
			if (count_in_classes[j] == maxoff)
				biggest_class = j;
			non_empty_classes_count++;
		}

	if (non_empty_classes_count == 1)
	{
		// The holds-empty bit does not affect how bounds sort, so class 5 is handled like class 1.
		// The default takes ranges infinite on both sides and empty ones, where sorting could not
		// tell entries apart.
		switch (biggest_class & ~CLS_CONTAIN_EMPTY)
		{
			case CLS_NORMAL:
				range_gist_double_sorting_split(typcache, entryvec, v);
				break;
			case CLS_LOWER_INF:
				range_gist_single_sorting_split(typcache, entryvec, v, true);
				break;
			case CLS_UPPER_INF:
				range_gist_single_sorting_split(typcache, entryvec, v, false);
				break;
			default:
				range_gist_fallback_split(typcache, entryvec, v);
				break;
		}
	}
	else
	{
		bool		classes_groups[CLS_COUNT];

		memset(classes_groups, 0, sizeof classes_groups);
		// Plain finite ranges go right by themselves and everything else goes left. At least two
		// classes are present, so neither side ends up empty.
		if (count_in_classes[CLS_NORMAL] > 0)
			classes_groups[CLS_NORMAL] = true;
		else
		{
			int			nonInfCount = count_in_classes[CLS_NORMAL] + count_in_classes[CLS_CONTAIN_EMPTY] +
				count_in_classes[CLS_EMPTY];
			int			infCount = maxoff - nonInfCount;
			int			nonEmptyCount = count_in_classes[CLS_NORMAL] + count_in_classes[CLS_LOWER_INF] +
				count_in_classes[CLS_UPPER_INF] + count_in_classes[CLS_LOWER_INF | CLS_UPPER_INF];
			int			emptyCount = maxoff - nonEmptyCount;

			// Chooses between separating infinite from finite keys and separating keys with
			// empties from those without, by which is more even. With 3 entries of class 1, 2 of
			// class 5 and 1 of class 8, the first gives 5 against 1 and the second 3 against 3, so
			// the second is used.
			if (infCount > 0 && nonInfCount > 0 && abs(infCount - nonInfCount) <= abs(emptyCount - nonEmptyCount))
			{
				classes_groups[CLS_NORMAL] = true;
				classes_groups[CLS_CONTAIN_EMPTY] = true;
				classes_groups[CLS_EMPTY] = true;
			}
			else if (emptyCount > 0 && nonEmptyCount > 0)
			{
				classes_groups[CLS_NORMAL] = true;
				classes_groups[CLS_LOWER_INF] = true;
				classes_groups[CLS_UPPER_INF] = true;
				classes_groups[CLS_LOWER_INF | CLS_UPPER_INF] = true;
			}
			else
			{
				// Reached when neither division leaves entries on both sides, for instance with
				// only classes 5 and 6, which are all infinite and all marked. The largest class
				// then goes right and the rest left.
				biggest_class = 0;
				for (int j = 1; j < CLS_COUNT; j++)
					if (count_in_classes[j] > count_in_classes[biggest_class])
						biggest_class = j;
				classes_groups[biggest_class] = true;
			}
		}
		range_gist_class_split(typcache, entryvec, v, classes_groups);
	}
	VQ_RETURN_POINTER(v);
}

Datum
range_gist_same(VQ_FUNCTION_ARGS)
{
	RangeValue *r1 = VQ_GETARG_RANGE(0);
	RangeValue *r2 = VQ_GETARG_RANGE(1);
	bool	   *result = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));

	// The flags are compared first so that a difference in the holds-empty mark counts as a change
	// even when the bounds agree. Treating such keys as the same would let a newly added mark go
	// unnoticed.
	if (range_get_flags(r1) != range_get_flags(r2))
		*result = false;
	else
	{
		TypeCacheRecord *typcache = range_get_typcache(fcinfo, r1->rangetypid);

		*result = range_eq_internal(typcache, r1, r2);
	}
	VQ_RETURN_POINTER(result);
}
