/*
 * spgkdtreeproc.cpp
 *	  The k-d tree operator class for points: an inner tuple splits at one
 *	  coordinate, y at even levels and x at odd ones, into two nodes.  The
 *	  leaf test is the quad tree's.
 *
 * The split sorts with qsort_arg over the exact float8 order (NaN above
 * every number), so the points of node 0 never lie above the split
 * coordinate and those of node 1 never below it.
 */
#include "vortaq.h"

#include "access/spgist.h"
#include "access/spgist_point.h"
#include "catalog/vq_type_oids.h"
#include "utils/geo_decls.h"
#include "port/vq_qsort.h"

namespace
{

// Slack for pruning: a node is skipped only when the split coordinate lies beyond the query by
// more than this. A coordinate nearer than that keeps both nodes, which costs an extra visit but
// loses no match.
constexpr double kTolerance = GEO_TOLERANCE;

// Ties a point to its position in the input, so that picksplit can sort the points and still
// report results in input order.
struct SortedPoint
{
	Point	   *p;
	int			i;
};

// Positive when the point lies strictly below the split coordinate, zero when it lies on it,
// negative when above. The coordinate is the first argument, so the sign reads opposite to a
// comparison that starts from the point.
int
kdSideOf(double coord, bool useX, const Point *p)
{
	return spg_float8_order(coord, useX ? p->x : p->y);
}

// The qsort_arg comparator; arg points to the bool that selects x. Points that tie on that axis
// compare equal, whatever their other coordinate.
int
compare_coord(const void *a, const void *b, void *arg)
{
	bool		useX = *static_cast<bool *>(arg);
	const Point *pa = static_cast<const SortedPoint *>(a)->p;
	const Point *pb = static_cast<const SortedPoint *>(b)->p;

	return useX ? spg_float8_order(pa->x, pb->x) : spg_float8_order(pa->y, pb->y);
}

}							/* namespace */

Datum
spg_kd_config(VQ_FUNCTION_ARGS)
{
	SpgConfigResult *cfg = reinterpret_cast<SpgConfigResult *>(VQ_GETARG_POINTER(1));

	// The prefix is the bare split coordinate. Its axis is not stored but follows from the parity
	// of the level, so choose, picksplit and inner_consistent must agree on that rule.
	cfg->prefixTypeId = type_oid::float8;
	cfg->labelTypeId = type_oid::void_;
	cfg->returnsValues = true;
	cfg->acceptsLongValues = false;
	VQ_RETURN_VOID();
}

Datum
spg_kd_choose(VQ_FUNCTION_ARGS)
{
	SpgChooseInput *in = reinterpret_cast<SpgChooseInput *>(VQ_GETARG_POINTER(0));
	SpgChooseResult *out = reinterpret_cast<SpgChooseResult *>(VQ_GETARG_POINTER(1));
	Point	   *inPoint = DatumGetPointP(in->value);

	// Given two or more tuples, picksplit puts at least one in each node, even when all the points
	// are equal.
	if (in->allTheSame)
		elog(ERROR, "allTheSame should not occur for k-d trees");

	double		coord = DatumGetFloat8(in->prefix);

	out->kind = SpgMatchNode;
	// With coordinate 7 at level 1, a point with x = 4 goes to node 0, while x = 7 or x = 9 goes
	// to node 1.
	out->result.matchNode.node = kdSideOf(coord, (in->level % 2) != 0, inPoint) > 0 ? 0 : 1;
	// Each step down adds one level, which switches the axis. The increments in inner_consistent
	// must match, or a scan would test the wrong coordinate.
	out->result.matchNode.levelIncrement = 1;
	out->result.matchNode.restValue = PointerGetDatum(inPoint);
	VQ_RETURN_VOID();
}

// Splits at the median, by rank rather than by value. At level 1, x values 7, 2, 9, 4 sort to 2,
// 4, 7, 9; middle is 2, the coordinate is 7, and nodeOfTuple becomes 1, 0, 1, 0. Points equal to
// the coordinate can land on both sides: 3, 3, 3 puts one in node 0 and two in node 1, so a search
// on the coordinate itself has to visit both.
Datum
spg_kd_picksplit(VQ_FUNCTION_ARGS)
{
	SpgPickSplitInput *in = reinterpret_cast<SpgPickSplitInput *>(VQ_GETARG_POINTER(0));
	SpgPickSplitResult *out = reinterpret_cast<SpgPickSplitResult *>(VQ_GETARG_POINTER(1));
	bool		useX = (in->level % 2) != 0;
	SortedPoint *sorted = static_cast<SortedPoint *>(palloc(sizeof(SortedPoint) * in->tupleCount));

	for (int i = 0; i < in->tupleCount; i++)
	{
		sorted[i].p = DatumGetPointP(in->values[i]);
		sorted[i].i = i;
	}
	qsort_arg(sorted, in->tupleCount, sizeof(SortedPoint), compare_coord, &useX);

	int			middle = in->tupleCount / 2;
	double		coord = useX ? sorted[middle].p->x : sorted[middle].p->y;

	out->hasPrefix = true;
	out->prefix = Float8GetDatum(coord);
	out->nodeCount = 2;
	out->labels = nullptr;
	out->nodeOfTuple = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
	out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
	for (int i = 0; i < in->tupleCount; i++)
	{
		// Results go to the tuple's input position, not its sorted one.
		int			n = sorted[i].i;

		out->nodeOfTuple[n] = i < middle ? 0 : 1;
		out->leafValues[n] = PointerGetDatum(sorted[i].p);
	}
	VQ_RETURN_VOID();
}

Datum
spg_kd_inner_consistent(VQ_FUNCTION_ARGS)
{
	SpgInnerConsistentInput *in = reinterpret_cast<SpgInnerConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgInnerConsistentResult *out = reinterpret_cast<SpgInnerConsistentResult *>(VQ_GETARG_POINTER(1));

	if (in->allTheSame)
		elog(ERROR, "allTheSame should not occur for k-d trees");

	double		coord = DatumGetFloat8(in->prefix);
	bool		odd = (in->level % 2) != 0;
	// Bit n stands for node n. The keys are ANDed, so each one can only clear bits, and the loop
	// stops once none is left.
	int			which = (1 << 0) | (1 << 1);

	for (int i = 0; i < in->keyCount && which != 0; i++)
	{
		const ScanKeyData *key = &in->keys[i];

		switch (key->sk_strategy)
		{
			// Left of the key, so only a split on x can prune. With coordinate 7 and key x = 3,
			// node 1 starts at 7 and cannot match, which leaves node 0.
			case 1:
				if (odd && coord - DatumGetPointP(key->sk_argument)->x > kTolerance)
					which &= 1 << 0;
				break;
			case 5:
				if (odd && DatumGetPointP(key->sk_argument)->x - coord > kTolerance)
					which &= 1 << 1;
				break;
			// Equality prunes at every level, on whichever axis is split. A NaN makes both
			// differences compare false, so both nodes stay.
			case 6:
			{
				const Point *q = DatumGetPointP(key->sk_argument);
				double		v = odd ? q->x : q->y;

				if (coord - v > kTolerance)
					which &= 1 << 0;
				else if (v - coord > kTolerance)
					which &= 1 << 1;
				break;
			}
			// Strategies 10 and 11 are the y counterparts of 1 and 5, and prune at even levels
			// only.
			case 10:
				if (!odd && coord - DatumGetPointP(key->sk_argument)->y > kTolerance)
					which &= 1 << 0;
				break;
			case 11:
				if (!odd && DatumGetPointP(key->sk_argument)->y - coord > kTolerance)
					which &= 1 << 1;
				break;
			// Compares the box's extent on the split axis. For y from 2 to 4 and coordinate 6,
			// only node 0 is kept; a coordinate within the extent keeps both.
			case 8:
			{
				const BOX  *b = DatumGetBoxP(key->sk_argument);
				double		hi = odd ? b->high.x : b->high.y;
				double		lo = odd ? b->low.x : b->low.y;

				if (coord - hi > kTolerance)
					which &= 1 << 0;
				else if (lo - coord > kTolerance)
					which &= 1 << 1;
				break;
			}
			default:
				elog(ERROR, "unrecognized strategy number: %d", static_cast<int>(key->sk_strategy));
		}
	}

	out->nodes = static_cast<int *>(palloc(sizeof(int) * 2));
	out->levelIncrements = static_cast<int *>(palloc(sizeof(int) * 2));
	out->nodeCount = 0;
	// If every bit was cleared, nodeCount stays 0 and the scan goes no further down here.
	for (int n = 0; n < 2; n++)
		if (which & (1 << n))
		{
			out->levelIncrements[out->nodeCount] = 1;
			out->nodes[out->nodeCount++] = n;
		}
	VQ_RETURN_VOID();
}
