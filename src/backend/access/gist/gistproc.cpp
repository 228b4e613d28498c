/*
 * gistproc.cpp
 *	  GiST support functions of the geometric types.  Every key is a box:
 *	  boxes as they are, polygons and circles as their bounding boxes,
 *	  points as degenerate boxes.  The box functions (union, decompress,
 *	  penalty, picksplit, same) serve all four classes.
 *
 * Distances involving a NaN coordinate are +infinity, so that a row with
 * a NaN point is ordered last rather than breaking the scan.
 */
#include "vortaq.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "access/gist.h"
#include "port/vq_qsort.h"
#include "utils/builtins.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

namespace
{

// Grows b in place until it covers addon too. b must already hold a real box: starting from zeroed
// memory would pull the origin into the result.
void
adjustBox(BOX *b, const BOX *addon)
{
	if (b->high.x < addon->high.x)
		b->high.x = addon->high.x;
	if (b->low.x > addon->low.x)
		b->low.x = addon->low.x;
	if (b->high.y < addon->high.y)
		b->high.y = addon->high.y;
	if (b->low.y > addon->low.y)
		b->low.y = addon->low.y;
}

// A flat or inverted box has area 0. Without the test, a box inverted on both axes would come out
// with a positive area.
double
size_box(const BOX *box)
{
	if (box->high.x <= box->low.x || box->high.y <= box->low.y)
		return 0.0;
	return (box->high.x - box->low.x) * (box->high.y - box->low.y);
}

bool
box_pred(VqFunction fn, const BOX *a, const BOX *b)
{
	return DatumGetBool(DirectFunctionCall2(fn, PointerGetDatum(a), PointerGetDatum(b)));
}

// Exact test for leaf pages, where the key is the stored box itself, so that gist_box_consistent
// can do without a recheck. An unknown strategy matches nothing.
bool
gist_box_leaf_consistent(const BOX *key, const BOX *query, StrategyNumber strategy)
{
	switch (strategy)
	{
		case RTLeftStrategyNumber:
			return box_pred(box_left, key, query);
		case RTOverLeftStrategyNumber:
			return box_pred(box_overleft, key, query);
		case RTOverlapStrategyNumber:
			return box_pred(box_overlap, key, query);
		case RTOverRightStrategyNumber:
			return box_pred(box_overright, key, query);
		case RTRightStrategyNumber:
			return box_pred(box_right, key, query);
		case RTSameStrategyNumber:
			return box_pred(box_same, key, query);
		case RTContainsStrategyNumber:
		case RTOldContainsStrategyNumber:
			return box_pred(box_contain, key, query);
		case RTContainedByStrategyNumber:
		case RTOldContainedByStrategyNumber:
			return box_pred(box_contained, key, query);
		case RTOverBelowStrategyNumber:
			return box_pred(box_overbelow, key, query);
		case RTBelowStrategyNumber:
			return box_pred(box_below, key, query);
		case RTAboveStrategyNumber:
			return box_pred(box_above, key, query);
		case RTOverAboveStrategyNumber:
			return box_pred(box_overabove, key, query);
		default:
			return false;
	}
}

// Tests a key that bounds many boxes, so it must be true whenever some box inside could match and
// may be true needlessly. The directional cases negate the opposite predicate: for "left of 4..6"
// a key spanning 0..10 is not itself to the left, but it does not start at or beyond 4 either, so
// !box_overright lets the scan descend.
bool
rtree_internal_consistent(const BOX *key, const BOX *query, StrategyNumber strategy)
{
	switch (strategy)
	{
		case RTLeftStrategyNumber:
			return !box_pred(box_overright, key, query);
		case RTOverLeftStrategyNumber:
			return !box_pred(box_right, key, query);
		case RTOverlapStrategyNumber:
			return box_pred(box_overlap, key, query);
		case RTOverRightStrategyNumber:
			return !box_pred(box_left, key, query);
		case RTRightStrategyNumber:
			return !box_pred(box_overleft, key, query);
		// Only a key that contains the query can have a box below it that equals or contains the
		// query. For contained-by, overlap is enough, since a small box in the shared area may lie
		// inside the query.
		case RTSameStrategyNumber:
		case RTContainsStrategyNumber:
		case RTOldContainsStrategyNumber:
			return box_pred(box_contain, key, query);
		case RTContainedByStrategyNumber:
		case RTOldContainedByStrategyNumber:
			return box_pred(box_overlap, key, query);
		case RTOverBelowStrategyNumber:
			return !box_pred(box_above, key, query);
		case RTBelowStrategyNumber:
			return !box_pred(box_overabove, key, query);
		case RTAboveStrategyNumber:
			return !box_pred(box_overbelow, key, query);
		case RTOverAboveStrategyNumber:
			return !box_pred(box_below, key, query);
		default:
			return false;
	}
}

// An entry without a page counts as not on a leaf and so gets the looser inner-page test.
bool
entry_on_leaf(const GistKeyEntry *entry)
{
	return entry->page != nullptr && GistPageIsLeaf(entry->page);
}

// The last argument marks the new entry as no leaf key, so a compress function that meets it again
// returns it unchanged instead of taking its box for a polygon, circle or point.
GistKeyEntry *
new_entry(const GistKeyEntry *entry, Datum key)
{
	GistKeyEntry *retval = static_cast<GistKeyEntry *>(palloc(sizeof(GistKeyEntry)));

	gistentryinit(*retval, key, entry->rel, entry->page, entry->offset, false);
	return retval;
}

// The box is palloc'd and belongs to the caller. Center (1, 2) with radius 3 gives x from -2 to 4
// and y from -1 to 5.
BOX *
circle_box(const CIRCLE *c)
{
	BOX		   *r = static_cast<BOX *>(palloc(sizeof(BOX)));

	r->high.x = c->center.x + c->radius;
	r->low.x = c->center.x - c->radius;
	r->high.y = c->center.y + c->radius;
	r->low.y = c->center.y - c->radius;
	return r;
}

/* ---- picksplit ---- */

struct SplitInterval
{
	double		lower;
	double		upper;
};

// Carries the best split found so far from one call of g_box_consider_split to the next, over both
// axes. entriesCount and boundingBox are inputs; the fields after first mean nothing until first
// has become false.
struct ConsiderSplitContext
{
	int			entriesCount;
	BOX			boundingBox;
	bool		first;
	// Upper bound of the left group and lower bound of the right group on axis dim. The groups
	// overlap if leftUpper is the larger one, and have a gap between them if it is the smaller.
	double		leftUpper;
	double		rightLower;
	float		ratio;
	float		overlap;
	int			dim;
	double		range;
};

// An entry that fits both groups. delta is the difference between its two penalties, so a small
// value means that the choice of side hardly matters.
struct CommonEntry
{
	int			index;
	double		delta;
};

int
float8_cmp3(double a, double b)
{
	if (a < b)
		return -1;
	if (a > b)
		return 1;
	return 0;
}

int
interval_cmp_lower(const void *i1, const void *i2)
{
	return float8_cmp3(static_cast<const SplitInterval *>(i1)->lower, static_cast<const SplitInterval *>(i2)->lower);
}

int
interval_cmp_upper(const void *i1, const void *i2)
{
	return float8_cmp3(static_cast<const SplitInterval *>(i1)->upper, static_cast<const SplitInterval *>(i2)->upper);
}

int
common_entry_cmp(const void *i1, const void *i2)
{
	return float8_cmp3(static_cast<const CommonEntry *>(i1)->delta, static_cast<const CommonEntry *>(i2)->delta);
}

// Share of the entries that the smaller group must exceed for a split to be considered: of 10
// entries, 2 against 8 (0.2) is refused and 4 against 6 (0.4) is accepted.
constexpr double LIMIT_RATIO = 0.3;

double
non_negative(double val)
{
	return val >= 0.0 ? val : 0.0;
}

// Weighs one candidate and keeps it in context if it beats the best so far. minLeftCount entries
// start before rightLower and must go left; maxLeftCount entries end by leftUpper and may go left.
// Those in between can go either way.
void
g_box_consider_split(ConsiderSplitContext *context, int dimNum, double rightLower, int minLeftCount,
					 double leftUpper, int maxLeftCount)
{
	int			leftCount;

	// Picks the left count closest to half within these limits. With 10 entries, limits 2 and 7
	// give 5, limits 6 and 8 give 6, and limits 1 and 4 give 4.
	if (minLeftCount >= (context->entriesCount + 1) / 2)
		leftCount = minLeftCount;
	else if (maxLeftCount <= context->entriesCount / 2)
		leftCount = maxLeftCount;
	else
		leftCount = context->entriesCount / 2;
	int			rightCount = context->entriesCount - leftCount;

	float		ratio = static_cast<float>(Min(leftCount, rightCount)) / static_cast<float>(context->entriesCount);

	if (static_cast<double>(ratio) > LIMIT_RATIO)
	{
		bool		selectthis = false;
		double		range = dimNum == 0 ? context->boundingBox.high.x - context->boundingBox.low.x
			: context->boundingBox.high.y - context->boundingBox.low.y;
		// Overlap as a share of the whole extent, so that axes of different scale can be compared:
		// bounds 6 and 4 over a range of 10 give 0.2, and a gap gives a negative value. If all
		// boxes share a single coordinate on this axis, the sweeps end before calling this method,
		// so that case does not divide by zero.
		float		overlap = static_cast<float>((leftUpper - rightLower) / range);

		if (context->first)
			selectthis = true;
		else if (context->dim == dimNum)
		{
			// On the same axis the smaller overlap wins, which includes the wider gap, and a tie
			// goes to the more even split.
			if (overlap < context->overlap || (overlap == context->overlap && ratio > context->ratio))
				selectthis = true;
		}
		else
		{
			// Between axes any gap counts as zero overlap, so -0.1 and -0.3 tie and the axis with
			// the larger range wins. Otherwise the widest gap would decide, even if it meant
			// cutting the short side.
			if (non_negative(overlap) < non_negative(context->overlap) ||
				(range > context->range && non_negative(overlap) <= non_negative(context->overlap)))
				selectthis = true;
		}

		if (selectthis)
		{
			context->first = false;
			context->ratio = ratio;
			context->range = range;
			context->overlap = overlap;
			context->rightLower = rightLower;
			context->leftUpper = leftUpper;
			context->dim = dimNum;
		}
	}
}

double
box_penalty(const BOX *original, const BOX *newb)
{
	return (Max(original->high.x, newb->high.x) - Min(original->low.x, newb->low.x)) *
		(Max(original->high.y, newb->high.y) - Min(original->low.y, newb->low.y)) -
		(original->high.x - original->low.x) * (original->high.y - original->low.y);
}

// Splits by position alone, without looking at the geometry. Of 5 entries, 1 and 2 go left and 3
// to 5 go right, each group getting the union of its boxes as its key.
void
fallbackSplit(GistKeyVector *entryvec, GistSplitResult *v)
{
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	BOX		   *unionL = nullptr;
	BOX		   *unionR = nullptr;
	int			nbytes = (maxoff + 2) * static_cast<int>(sizeof(OffsetNumber));

	v->spl_left = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nbytes));
	v->spl_nleft = v->spl_nright = 0;

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		BOX		   *cur = DatumGetBoxP(entryvec->vector[i].key);

		if (i <= (maxoff - FirstOffsetNumber + 1) / 2)
		{
			v->spl_left[v->spl_nleft++] = i;
			if (unionL == nullptr)
			{
				unionL = static_cast<BOX *>(palloc(sizeof(BOX)));
				*unionL = *cur;
			}
			else
				adjustBox(unionL, cur);
		}
		else
		{
			v->spl_right[v->spl_nright++] = i;
			if (unionR == nullptr)
			{
				unionR = static_cast<BOX *>(palloc(sizeof(BOX)));
				*unionR = *cur;
			}
			else
				adjustBox(unionR, cur);
		}
	}
	v->spl_ldatum = PointerGetDatum(unionL);
	v->spl_rdatum = PointerGetDatum(unionR);
}

/* The distance from q to box k (exact tests); NaN coordinates give +infinity. */
double
computeDistance(bool isLeaf, const BOX *box, const Point *point)
{
	if (std::isnan(point->x) || std::isnan(point->y) || std::isnan(box->low.x) || std::isnan(box->low.y) ||
		std::isnan(box->high.x) || std::isnan(box->high.y))
		return get_float8_infinity();

	// A leaf key made by gist_point_compress has two equal corners, so either one is the stored
	// point.
	if (isLeaf)
		return DatumGetFloat8(DirectFunctionCall2(point_distance, PointerGetDatum(point), PointerGetDatum(&box->high)));

	// For an inner key the result must not exceed the distance to any point below it, because the
	// ordered scan relies on it as a lower bound. A stored point may coincide with a query point
	// inside the box, hence zero.
	if (point->x <= box->high.x && point->x >= box->low.x && point->y <= box->high.y && point->y >= box->low.y)
		return 0.0;
	if (point->x <= box->high.x && point->x >= box->low.x)
	{
		if (point->y > box->high.y)
			return point->y - box->high.y;
		if (point->y < box->low.y)
			return box->low.y - point->y;
		// NaN was dealt with above, so a point within the x range but outside the box can only be
		// above or below it. This line is not reached with ordered values.
		elog(ERROR, "inconsistent point values");
	}
	if (point->y <= box->high.y && point->y >= box->low.y)
	{
		if (point->x > box->high.x)
			return point->x - box->high.x;
		if (point->x < box->low.x)
			return box->low.x - point->x;
		elog(ERROR, "inconsistent point values");
	}

	Point		p;
	// Outside both ranges the nearest spot of the box is a corner, so the smallest of the four
	// corner distances is taken. From (7, 6) to the box (0, 0)-(4, 2) that is the corner (4, 2),
	// at distance 5.
	double		result = DatumGetFloat8(DirectFunctionCall2(point_distance, PointerGetDatum(point),
															PointerGetDatum(&box->low)));
	auto		consider = [&](const Point *c) {
		double		d = DatumGetFloat8(DirectFunctionCall2(point_distance, PointerGetDatum(point), PointerGetDatum(c)));

		if (d < result)
			result = d;
	};

	consider(&box->high);
	p.x = box->low.x;
	p.y = box->high.y;
	consider(&p);
	p.x = box->high.x;
	p.y = box->low.y;
	consider(&p);
	return result;
}

// Strategy numbers for points hold two values: the quotient by this offset selects the type of the
// query and the remainder selects the operator. For example, 48 is group 2, a polygon, with
// remainder 8.
constexpr StrategyNumber GeoStrategyNumberOffset = 20;
constexpr StrategyNumber PointStrategyNumberGroup = 0;
constexpr StrategyNumber BoxStrategyNumberGroup = 1;
constexpr StrategyNumber PolygonStrategyNumberGroup = 2;
constexpr StrategyNumber CircleStrategyNumberGroup = 3;

// The directional cases look at the edge that reaches furthest in their direction. One line thus
// serves both levels: on a leaf that edge is the point itself, and on an inner page it tells
// whether some point below could qualify.
bool
gist_point_consistent_internal(StrategyNumber strategy, bool isLeaf, const BOX *key, const Point *query)
{
	switch (strategy)
	{
		case RTLeftStrategyNumber:
			return geo_lt(key->low.x, query->x);
		case RTRightStrategyNumber:
			return geo_gt(key->high.x, query->x);
		case RTAboveStrategyNumber:
			return geo_gt(key->high.y, query->y);
		case RTBelowStrategyNumber:
			return geo_lt(key->low.y, query->y);
		case RTSameStrategyNumber:
			// A leaf point must equal the query, while for an inner key it is enough that the
			// query lies within the box.
			if (isLeaf)
				return geo_eq(key->low.x, query->x) && geo_eq(key->low.y, query->y);
			return geo_le(query->x, key->high.x) && geo_ge(query->x, key->low.x) && geo_le(query->y, key->high.y) &&
				geo_ge(query->y, key->low.y);
		default:
			elog(ERROR, "unknown strategy number: %d", strategy);
	}
	return false;
}

}							/* namespace */

Datum
gist_box_consistent(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	BOX		   *query = VQ_GETARG_BOX_P(1);
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));

	*recheck = false;
	if (DatumGetBoxP(entry->key) == nullptr || query == nullptr)
		VQ_RETURN_BOOL(false);
	if (entry_on_leaf(entry))
		VQ_RETURN_BOOL(gist_box_leaf_consistent(DatumGetBoxP(entry->key), query, strategy));
	VQ_RETURN_BOOL(rtree_internal_consistent(DatumGetBoxP(entry->key), query, strategy));
}

// The vector is read from index 0 here, while the picksplit methods start at 1. It must hold at
// least one entry; copying that one first keeps the input keys unchanged.
Datum
gist_box_union(VQ_FUNCTION_ARGS)
{
	GistKeyVector *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	int		   *sizep = reinterpret_cast<int *>(VQ_GETARG_POINTER(1));
	BOX		   *pageunion = static_cast<BOX *>(palloc(sizeof(BOX)));

	*pageunion = *DatumGetBoxP(entryvec->vector[0].key);
	for (int i = 1; i < entryvec->n; i++)
		adjustBox(pageunion, DatumGetBoxP(entryvec->vector[i].key));
	*sizep = sizeof(BOX);
	VQ_RETURN_POINTER(pageunion);
}

Datum
gist_box_compress(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(VQ_GETARG_POINTER(0));
}

Datum
gist_box_decompress(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(VQ_GETARG_POINTER(0));
}

// The cost is the growth in area of the existing key. Adding the point (3, 1) to (0, 0)-(2, 2)
// makes a 3 by 2 union, so the penalty is 6 - 4 = 2. Since flat boxes have area 0, adding a point
// to a key on the same horizontal or vertical line costs nothing.
Datum
gist_box_penalty(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *origentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	GistKeyEntry *newentry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(1));
	float	   *result = reinterpret_cast<float *>(VQ_GETARG_POINTER(2));
	BOX		   *origbox = DatumGetBoxP(origentry->key);
	BOX		   *newbox = DatumGetBoxP(newentry->key);
	BOX			unionbox;

	unionbox.high.x = Max(origbox->high.x, newbox->high.x);
	unionbox.low.x = Min(origbox->low.x, newbox->low.x);
	unionbox.high.y = Max(origbox->high.y, newbox->high.y);
	unionbox.low.y = Min(origbox->low.y, newbox->low.y);
	*result = static_cast<float>(size_box(&unionbox) - size_box(origbox));
	VQ_RETURN_POINTER(result);
}

// Sweeps each axis for candidate splits, of which g_box_consider_split keeps the best, and then
// deals out the entries. Those that fit one group only are placed first, and those that fit both
// are placed last, when the two group boxes can guide the choice.
Datum
gist_box_picksplit(VQ_FUNCTION_ARGS)
{
	GistKeyVector *entryvec = reinterpret_cast<GistKeyVector *>(VQ_GETARG_POINTER(0));
	GistSplitResult *v = reinterpret_cast<GistSplitResult *>(VQ_GETARG_POINTER(1));
	// Entries start at offset 1 and slot 0 is not used, so n - 1 is both the last offset and the
	// number of entries.
	OffsetNumber maxoff = static_cast<OffsetNumber>(entryvec->n - 1);
	int			nentries = maxoff;
	ConsiderSplitContext context;

	memset(&context, 0, sizeof context);
	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		BOX		   *box = DatumGetBoxP(entryvec->vector[i].key);

		if (i == FirstOffsetNumber)
			context.boundingBox = *box;
		else
			adjustBox(&context.boundingBox, box);
	}
	context.first = true;
	context.entriesCount = nentries;

	SplitInterval *intervalsLower = static_cast<SplitInterval *>(palloc(nentries * sizeof(SplitInterval)));
	SplitInterval *intervalsUpper = static_cast<SplitInterval *>(palloc(nentries * sizeof(SplitInterval)));

	for (int dim = 0; dim < 2; dim++)
	{
		for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
		{
			BOX		   *box = DatumGetBoxP(entryvec->vector[i].key);

			intervalsLower[i - FirstOffsetNumber].lower = dim == 0 ? box->low.x : box->low.y;
			intervalsLower[i - FirstOffsetNumber].upper = dim == 0 ? box->high.x : box->high.y;
		}
		// The same intervals are needed in two orders: by lower bound to count what must go left,
		// and by upper bound to count what may go left.
		memcpy(intervalsUpper, intervalsLower, sizeof(SplitInterval) * nentries);
		vq_qsort(intervalsLower, nentries, sizeof(SplitInterval), interval_cmp_lower);
		vq_qsort(intervalsUpper, nentries, sizeof(SplitInterval), interval_cmp_upper);

		int			i1 = 0, i2 = 0;
		double		rightLower = intervalsLower[i1].lower;
		double		leftUpper = intervalsUpper[i2].lower;

		// Moves rightLower up through the distinct lower bounds, each time with the smallest
		// leftUpper that covers every interval starting before it. For 0..2, 1..3, 4..6 and 5..7
		// the candidates (rightLower, leftUpper) are (1, 2), (4, 3) and (5, 6). The outer two
		// leave one entry on a side and fail the ratio test, so (4, 3) is kept with two entries
		// each.
		for (;;)
		{
			while (i1 < nentries && rightLower == intervalsLower[i1].lower)
			{
				if (leftUpper < intervalsLower[i1].upper)
					leftUpper = intervalsLower[i1].upper;
				i1++;
			}
			if (i1 >= nentries)
				break;
			rightLower = intervalsLower[i1].lower;
			while (i2 < nentries && intervalsUpper[i2].upper <= leftUpper)
				i2++;
			g_box_consider_split(&context, dim, rightLower, i1, leftUpper, i2);
		}

		i1 = nentries - 1;
		i2 = nentries - 1;
		rightLower = intervalsLower[i1].upper;
		leftUpper = intervalsUpper[i2].upper;
		// The mirror sweep moves leftUpper down through the distinct upper bounds, each time with
		// the largest rightLower that covers every interval ending after it. This finds pairs of
		// bounds that the first sweep can miss. The indexes point at the last interval that
		// qualifies, so adding 1 turns them into counts.
		for (;;)
		{
			while (i2 >= 0 && leftUpper == intervalsUpper[i2].upper)
			{
				if (rightLower > intervalsUpper[i2].lower)
					rightLower = intervalsUpper[i2].lower;
				i2--;
			}
			if (i2 < 0)
				break;
			leftUpper = intervalsUpper[i2].upper;
			while (i1 >= 0 && intervalsLower[i1].lower >= rightLower)
				i1--;
			g_box_consider_split(&context, dim, rightLower, i1 + 1, leftUpper, i2 + 1);
		}
	}

	// No candidate was accepted, either because all boxes coincide or because each split was too
	// uneven.
	if (context.first)
	{
		fallbackSplit(entryvec, v);
		VQ_RETURN_VOID();
	}

	v->spl_left = static_cast<OffsetNumber *>(palloc(nentries * sizeof(OffsetNumber)));
	v->spl_right = static_cast<OffsetNumber *>(palloc(nentries * sizeof(OffsetNumber)));
	v->spl_nleft = 0;
	v->spl_nright = 0;

	BOX		   *leftBox = static_cast<BOX *>(palloc0(sizeof(BOX)));
	BOX		   *rightBox = static_cast<BOX *>(palloc0(sizeof(BOX)));
	CommonEntry *commonEntries = static_cast<CommonEntry *>(palloc(nentries * sizeof(CommonEntry)));
	int			commonEntriesCount = 0;

	// Adds an entry to one side. count refers to the counter in v itself, so it advances with the
	// list. The first box is copied rather than merged, because the zeroed start value would
	// otherwise stretch the union to the origin.
	auto		place = [&](BOX *sideBox, int &count, OffsetNumber *side, const BOX *box, OffsetNumber off) {
		if (count == 0)
			*sideBox = *box;
		else
			adjustBox(sideBox, box);
		side[count++] = off;
	};

	for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++)
	{
		BOX		   *box = DatumGetBoxP(entryvec->vector[i].key);
		double		lower = context.dim == 0 ? box->low.x : box->low.y;
		double		upper = context.dim == 0 ? box->high.x : box->high.y;

		// With leftUpper 6 and rightLower 4, the interval 3..5 goes left, 5..8 goes right and 4..6
		// fits both. One like 3..8 cannot occur, as the sweeps choose bounds that leave each entry
		// at least one side.
		if (upper <= context.leftUpper)
		{
			if (lower >= context.rightLower)
			{
				commonEntries[commonEntriesCount++].index = i;
			}
			else
				place(leftBox, v->spl_nleft, v->spl_left, box, i);
		}
		else
			place(rightBox, v->spl_nright, v->spl_right, box, i);
	}

	if (commonEntriesCount > 0)
	{
		// Least number of entries per group, rounded up: 8 entries give ceil(2.4) = 3.
		int			m = static_cast<int>(ceil(LIMIT_RATIO * static_cast<double>(nentries)));

		for (int i = 0; i < commonEntriesCount; i++)
		{
			BOX		   *box = DatumGetBoxP(entryvec->vector[commonEntries[i].index].key);

			commonEntries[i].delta = fabs(box_penalty(leftBox, box) - box_penalty(rightBox, box));
		}
		// Entries with little preference come first. The deltas are fixed before any common entry
		// is placed, whereas the loop below compares penalties against the boxes as they have
		// grown by then.
		vq_qsort(commonEntries, commonEntriesCount, sizeof(CommonEntry), common_entry_cmp);

		for (int i = 0; i < commonEntriesCount; i++)
		{
			OffsetNumber idx = static_cast<OffsetNumber>(commonEntries[i].index);
			BOX		   *box = DatumGetBoxP(entryvec->vector[idx].key);

			// A group that needs all the remaining entries to reach m gets them whatever the
			// penalty: with m = 3, one entry on the left and two remaining, both go left.
			// Otherwise the side that grows less wins, and a tie goes right.
			if (v->spl_nleft + (commonEntriesCount - i) <= m)
				place(leftBox, v->spl_nleft, v->spl_left, box, idx);
			else if (v->spl_nright + (commonEntriesCount - i) <= m)
				place(rightBox, v->spl_nright, v->spl_right, box, idx);
			else if (box_penalty(leftBox, box) < box_penalty(rightBox, box))
				place(leftBox, v->spl_nleft, v->spl_left, box, idx);
			else
				place(rightBox, v->spl_nright, v->spl_right, box, idx);
		}
	}

	v->spl_ldatum = PointerGetDatum(leftBox);
	v->spl_rdatum = PointerGetDatum(rightBox);
	VQ_RETURN_VOID();
}

Datum
gist_box_same(VQ_FUNCTION_ARGS)
{
	BOX		   *b1 = VQ_GETARG_BOX_P(0);
	BOX		   *b2 = VQ_GETARG_BOX_P(1);
	bool	   *result = reinterpret_cast<bool *>(VQ_GETARG_POINTER(2));

	// The comparison is exact, with no tolerance. A key that grew by a tiny amount has to count as
	// changed, or a parent could be left not quite covering its children.
	if (b1 != nullptr && b2 != nullptr)
		*result = b1->low.x == b2->low.x && b1->low.y == b2->low.y && b1->high.x == b2->high.x &&
			b1->high.y == b2->high.y;
	else
		*result = b1 == nullptr && b2 == nullptr;
	VQ_RETURN_POINTER(result);
}

Datum
gist_poly_compress(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));

	// Only a leaf key is still a polygon here; other keys are boxes already and pass through
	// unchanged.
	if (!entry->leafkey)
		VQ_RETURN_POINTER(entry);
	if (DatumGetPointer(entry->key) == nullptr)
		VQ_RETURN_POINTER(new_entry(entry, 0));

	POLYGON    *in = DatumGetPolygonP(entry->key);
	BOX		   *r = static_cast<BOX *>(palloc(sizeof(BOX)));

	*r = in->bounding_box;
	VQ_RETURN_POINTER(new_entry(entry, PointerGetDatum(r)));
}

Datum
gist_poly_consistent(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	POLYGON    *query = VQ_GETARG_POLYGON_P(1);
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));

	*recheck = true;
	if (DatumGetBoxP(entry->key) == nullptr || query == nullptr)
		VQ_RETURN_BOOL(false);

	// The inner-page test is used on leaves too, because the stored key is only a bounding box. A
	// match means no more than "possible", so recheck stays true at both levels.
	bool		result = rtree_internal_consistent(DatumGetBoxP(entry->key), &query->bounding_box, strategy);

	VQ_FREE_IF_COPY(query, 1);
	VQ_RETURN_BOOL(result);
}

Datum
gist_circle_compress(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));

	if (!entry->leafkey)
		VQ_RETURN_POINTER(entry);
	if (DatumGetPointer(entry->key) == nullptr)
		VQ_RETURN_POINTER(new_entry(entry, 0));
	VQ_RETURN_POINTER(new_entry(entry, PointerGetDatum(circle_box(DatumGetCircleP(entry->key)))));
}

Datum
gist_circle_consistent(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	CIRCLE	   *query = VQ_GETARG_CIRCLE_P(1);
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));

	*recheck = true;
	if (DatumGetBoxP(entry->key) == nullptr || query == nullptr)
		VQ_RETURN_BOOL(false);

	// Boxes stand for the circles on both sides, so two circles whose boxes meet only near a
	// corner pass this test and are left to the recheck.
	BOX		   *bbox = circle_box(query);
	bool		result = rtree_internal_consistent(DatumGetBoxP(entry->key), bbox, strategy);

	pfree(bbox);
	VQ_RETURN_BOOL(result);
}

Datum
gist_point_compress(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));

	if (!entry->leafkey)
		VQ_RETURN_POINTER(entry);

	BOX		   *box = static_cast<BOX *>(palloc(sizeof(BOX)));
	Point	   *point = DatumGetPointP(entry->key);

	// Both corners are the point, which is why later code may read either one on a leaf.
	box->high = box->low = *point;
	VQ_RETURN_POINTER(new_entry(entry, PointerGetDatum(box)));
}

// The strategy group selects the type of the query. Only the point group looks at the remainder;
// the other groups all ask whether the point lies in the given shape.
Datum
gist_point_consistent(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);
	bool	   *recheck = reinterpret_cast<bool *>(VQ_GETARG_POINTER(4));
	bool		result;
	StrategyNumber strategyGroup = strategy / GeoStrategyNumberOffset;
	const BOX  *key = DatumGetBoxP(entry->key);

	switch (strategyGroup)
	{
		case PointStrategyNumberGroup:
			result = gist_point_consistent_internal(strategy % GeoStrategyNumberOffset, entry_on_leaf(entry), key,
													VQ_GETARG_POINT_P(1));
			*recheck = false;
			break;
		case BoxStrategyNumberGroup:
		{
			const BOX  *query = VQ_GETARG_BOX_P(1);

			// An overlap test with exact comparisons. On a leaf high equals low, so it becomes a
			// test for a point in a box and needs no recheck.
			result = key->high.x >= query->low.x && query->high.x >= key->low.x && key->high.y >= query->low.y &&
				query->high.y >= key->low.y;
			*recheck = false;
			break;
		}
		case PolygonStrategyNumberGroup:
		{
			POLYGON    *query = VQ_GETARG_POLYGON_P(1);

			result = DatumGetBool(DirectFunctionCall5Coll(gist_poly_consistent, InvalidOid, PointerGetDatum(entry),
													  PointerGetDatum(query), Int16GetDatum(RTOverlapStrategyNumber),
													  0, PointerGetDatum(recheck)));
			// The bounding boxes have passed and recheck is still true. A leaf key holds the whole
			// point, so testing it against the real polygon settles the matter and the recheck can
			// be dropped.
			if (entry_on_leaf(entry) && result)
			{
				result = DatumGetBool(DirectFunctionCall2(poly_contain_pt, PointerGetDatum(query),
														  PointerGetDatum(&key->high)));
				*recheck = false;
			}
			break;
		}
		case CircleStrategyNumberGroup:
		{
			CIRCLE	   *query = VQ_GETARG_CIRCLE_P(1);

			result = DatumGetBool(DirectFunctionCall5Coll(gist_circle_consistent, InvalidOid, PointerGetDatum(entry),
													  PointerGetDatum(query), Int16GetDatum(RTOverlapStrategyNumber),
													  0, PointerGetDatum(recheck)));
			// The exact test removes points in the corners of the circle's box. For radius 1
			// around the origin, (0.9, 0.9) is inside the box but about 1.27 away from the center.
			if (entry_on_leaf(entry) && result)
			{
				result = DatumGetBool(DirectFunctionCall2(circle_contain_pt, PointerGetDatum(query),
														  PointerGetDatum(&key->high)));
				*recheck = false;
			}
			break;
		}
		default:
			elog(ERROR, "unknown strategy number: %d", strategy);
			result = false;
	}
	VQ_RETURN_BOOL(result);
}

// Supplies the value that gistindex_keytest stores for an order key. Strategies outside the point
// group are refused, because the second argument is read as a point.
Datum
gist_point_distance(VQ_FUNCTION_ARGS)
{
	GistKeyEntry *entry = reinterpret_cast<GistKeyEntry *>(VQ_GETARG_POINTER(0));
	StrategyNumber strategy = static_cast<StrategyNumber>(VQ_GETARG_INT32(2) & 0xFFFF);

	if (strategy / GeoStrategyNumberOffset != PointStrategyNumberGroup)
		elog(ERROR, "unknown strategy number: %d", strategy);
	VQ_RETURN_FLOAT8(computeDistance(entry_on_leaf(entry), DatumGetBoxP(entry->key), VQ_GETARG_POINT_P(1)));
}
