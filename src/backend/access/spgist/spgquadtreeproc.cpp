/*
 * spgquadtreeproc.cpp
 *	  The quad-tree operator class for points: an inner tuple splits the
 *	  plane at a centroid into four quadrants.  Its leaf test is shared
 *	  with the k-d tree.
 *
 * Coordinates compare with the geometric tolerance; a NaN coordinate
 * orders above every number and equal to another NaN, as float8 values
 * order, so such a point falls in a fixed quadrant instead of none.
 */
#include "vortaq.h"

#include <cmath>

#include "access/spgist.h"
#include "access/spgist_point.h"
#include "catalog/vq_type_oids.h"
#include "utils/geo_decls.h"

/* Exact float8 order: NaN is the greatest value and equals itself. */
int
spg_float8_order(double a, double b)
{
	if (std::isnan(a))
		return std::isnan(b) ? 0 : 1;
	if (std::isnan(b))
		return -1;
	// With NaN ruled out the ordinary operators give a total order, in which -0 and 0 are equal.
	return a < b ? -1 : (a > b ? 1 : 0);
}

namespace
{

/* a above b (or right of it, with x), with tolerance unless a NaN is involved. */
bool
coord_gt(double a, double b)
{
	if (std::isnan(a) || std::isnan(b))
		return spg_float8_order(a, b) > 0;
	return geo_gt(a, b);
}

// Counterpart of coord_gt. When a NaN is involved, exactly one of coord_gt, coord_lt and coord_eq
// holds, because all three read the sign of the same spg_float8_order result.
bool
coord_lt(double a, double b)
{
	if (std::isnan(a) || std::isnan(b))
		return spg_float8_order(a, b) < 0;
	return geo_lt(a, b);
}

bool
coord_eq(double a, double b)
{
	if (std::isnan(a) || std::isnan(b))
		return spg_float8_order(a, b) == 0;
	return geo_eq(a, b);
}

// Compares without tolerance and counts the borders as inside. A NaN coordinate in the point fails
// the comparisons, so such a point is in no box.
bool
box_contains(const BOX *box, const Point *p)
{
	return p->x <= box->high.x && p->x >= box->low.x && p->y <= box->high.y && p->y >= box->low.y;
}

}							/* namespace */

// Returns the quadrant, 1 to 4, of p around c: 1 upper right, 2 lower right, 3 lower left, 4 upper
// left. Points on an axis need a fixed home: the vertical one belongs to the right side, the right
// half of the horizontal one to 1 and its left half to 3. Around (5,5), the point (5,5) is in 1,
// (7,3) in 2, (3,5) in 3 and (3,8) in 4. Inserts and searches both depend on this assignment, so
// changing it would misplace points already stored.
int
spg_quad_getQuadrant(const Point *c, const Point *p)
{
	bool		above = coord_gt(p->y, c->y);
	bool		below = coord_lt(p->y, c->y);
	bool		horiz = coord_eq(p->y, c->y);
	bool		right = coord_gt(p->x, c->x);
	bool		left = coord_lt(p->x, c->x);
	bool		vert = coord_eq(p->x, c->x);

	if ((above || horiz) && (right || vert))
		return 1;
	if (below && (right || vert))
		return 2;
	if ((below || horiz) && left)
		return 3;
	if (above && left)
		return 4;
	elog(ERROR, "getQuadrant: impossible case");
	// Not reached, since elog(ERROR) does not return.
	return 0;
}

// Tests one key against a stored point: 1 is left of, 5 right of, 6 same point, 8 inside the box,
// 10 below and 11 above. The point comparisons use the geometric tolerance, while the box test is
// exact.
bool
spg_point_matches(const ScanKeyData *key, const Point *p)
{
	switch (key->sk_strategy)
	{
		case 1:
			return geo_lt(p->x, DatumGetPointP(key->sk_argument)->x);
		case 5:
			return geo_gt(p->x, DatumGetPointP(key->sk_argument)->x);
		case 6:
		{
			const Point *q = DatumGetPointP(key->sk_argument);

			return geo_eq(p->x, q->x) && geo_eq(p->y, q->y);
		}
		case 8:
			return box_contains(DatumGetBoxP(key->sk_argument), p);
		case 10:
			return geo_lt(p->y, DatumGetPointP(key->sk_argument)->y);
		case 11:
			return geo_gt(p->y, DatumGetPointP(key->sk_argument)->y);
		default:
			elog(ERROR, "unrecognized strategy number: %d", static_cast<int>(key->sk_strategy));
	}
	return false;
}

Datum
spg_quad_config(VQ_FUNCTION_ARGS)
{
	SpgConfigResult *cfg = reinterpret_cast<SpgConfigResult *>(VQ_GETARG_POINTER(1));

	// The prefix is the centroid, a whole point. Nodes carry no labels because their position
	// alone identifies the quadrant.
	cfg->prefixTypeId = type_oid::point;
	cfg->labelTypeId = type_oid::void_;
	// Leaf values are the unmodified points, so a scan can return the indexed value from the
	// index.
	cfg->returnsValues = true;
	cfg->acceptsLongValues = false;
	VQ_RETURN_VOID();
}

Datum
spg_quad_choose(VQ_FUNCTION_ARGS)
{
	SpgChooseInput *in = reinterpret_cast<SpgChooseInput *>(VQ_GETARG_POINTER(0));
	SpgChooseResult *out = reinterpret_cast<SpgChooseResult *>(VQ_GETARG_POINTER(1));
	Point	   *inPoint = DatumGetPointP(in->value);

	out->kind = SpgMatchNode;
	// The level stays put, because the choice of quadrant does not depend on depth, unlike the
	// axis in the k-d tree.
	out->result.matchNode.levelIncrement = 0;
	out->result.matchNode.restValue = PointerGetDatum(inPoint);
	// Node numbers are quadrant numbers less one. In an allTheSame tuple the nodes are
	// interchangeable and do not stand for quadrants, so no node is chosen here.
	if (!in->allTheSame)
		out->result.matchNode.node = spg_quad_getQuadrant(DatumGetPointP(in->prefix), inPoint) - 1;
	VQ_RETURN_VOID();
}

// Takes the mean of the points as centroid and sorts each point into a quadrant around it. For
// (0,0), (4,0), (0,4) and (4,4) the centroid is (2,2), the quadrants are 3, 2, 4, 1 and the nodes
// 2, 1, 3, 0.
Datum
spg_quad_picksplit(VQ_FUNCTION_ARGS)
{
	SpgPickSplitInput *in = reinterpret_cast<SpgPickSplitInput *>(VQ_GETARG_POINTER(0));
	SpgPickSplitResult *out = reinterpret_cast<SpgPickSplitResult *>(VQ_GETARG_POINTER(1));
	// Handed back by pointer as the prefix, so it must not be freed here.
	Point	   *centroid = palloc_object<Point>();

	centroid->x = 0;
	centroid->y = 0;
	// One NaN coordinate makes that centroid coordinate NaN, as do infinities of opposite sign.
	// The quadrant function still places the points then, because NaN has a place in its order.
	for (int i = 0; i < in->tupleCount; i++)
	{
		centroid->x += DatumGetPointP(in->values[i])->x;
		centroid->y += DatumGetPointP(in->values[i])->y;
	}
	centroid->x /= in->tupleCount;
	centroid->y /= in->tupleCount;

	out->hasPrefix = true;
	out->prefix = PointerGetDatum(centroid);
	out->nodeCount = 4;
	out->labels = nullptr;
	out->nodeOfTuple = static_cast<int *>(palloc(sizeof(int) * in->tupleCount));
	out->leafValues = static_cast<Datum *>(palloc(sizeof(Datum) * in->tupleCount));
	for (int i = 0; i < in->tupleCount; i++)
	{
		out->leafValues[i] = in->values[i];
		// Uses the same function and the same minus one as choose, so a later insert of an equal
		// point follows the path of the stored one.
		out->nodeOfTuple[i] = spg_quad_getQuadrant(centroid, DatumGetPointP(in->values[i])) - 1;
	}
	VQ_RETURN_VOID();
}

Datum
spg_quad_inner_consistent(VQ_FUNCTION_ARGS)
{
	SpgInnerConsistentInput *in = reinterpret_cast<SpgInnerConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgInnerConsistentResult *out = reinterpret_cast<SpgInnerConsistentResult *>(VQ_GETARG_POINTER(1));

	// With interchangeable nodes the centroid says nothing about where a point went, so every node
	// is visited without looking at the keys; the leaf test does the filtering.
	if (in->allTheSame)
	{
		out->nodeCount = in->nodeCount;
		out->nodes = static_cast<int *>(palloc(sizeof(int) * in->nodeCount));
		for (int i = 0; i < in->nodeCount; i++)
			out->nodes[i] = i;
		VQ_RETURN_VOID();
	}

	const Point *c = DatumGetPointP(in->prefix);
	// Bits 1 to 4 stand for the quadrants and bit 0 is unused. Each key can only clear bits, and
	// the loop ends early when none remains.
	int			which = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);

	for (int i = 0; i < in->keyCount && which != 0; i++)
	{
		const ScanKeyData *key = &in->keys[i];

		switch (key->sk_strategy)
		{
			case 1:
			{
				const Point *q = DatumGetPointP(key->sk_argument);

				// With centroid x = 5 and key x = 2, a point left of 2 is also left of the
				// centroid, so only quadrants 3 and 4 can hold it. A centroid at or left of the
				// key prunes nothing.
				if (geo_gt(c->x, q->x))
					which &= (1 << 3) | (1 << 4);
				break;
			}
			case 5:
			{
				const Point *q = DatumGetPointP(key->sk_argument);

				// The mirror case: the centroid is left of the key, so matches lie in the
				// right-hand quadrants 1 and 2.
				if (geo_lt(c->x, q->x))
					which &= (1 << 1) | (1 << 2);
				break;
			}
			case 6:
				which &= 1 << spg_quad_getQuadrant(c, DatumGetPointP(key->sk_argument));
				break;
			case 10:
			{
				const Point *q = DatumGetPointP(key->sk_argument);

				// A centroid above the key confines matches to the lower quadrants, 2 and 3.
				if (geo_gt(c->y, q->y))
					which &= (1 << 2) | (1 << 3);
				break;
			}
			case 11:
			{
				const Point *q = DatumGetPointP(key->sk_argument);

				// A centroid below the key confines matches to the upper quadrants, 1 and 4.
				if (geo_lt(c->y, q->y))
					which &= (1 << 1) | (1 << 4);
				break;
			}
			case 8:
			{
				const BOX  *b = DatumGetBoxP(key->sk_argument);

				// A centroid inside the box rules out no quadrant, so which stays as it is.
				if (!box_contains(b, c))
				{
					Point		p;
					int			r = 0;

					p = b->low;
					r |= 1 << spg_quad_getQuadrant(c, &p);
					p.y = b->high.y;
					r |= 1 << spg_quad_getQuadrant(c, &p);
					p = b->high;
					r |= 1 << spg_quad_getQuadrant(c, &p);
					which &= r;
				}
				break;
			}
			default:
				elog(ERROR, "unrecognized strategy number: %d", static_cast<int>(key->sk_strategy));
		}
	}

	out->nodes = static_cast<int *>(palloc(sizeof(int) * 4));
	out->nodeCount = 0;
	// Turns quadrants back into node numbers, undoing the numbering used by choose and picksplit.
	for (int q = 1; q <= 4; q++)
		if (which & (1 << q))
			out->nodes[out->nodeCount++] = q - 1;
	VQ_RETURN_VOID();
}

Datum
spg_quad_leaf_consistent(VQ_FUNCTION_ARGS)
{
	SpgLeafConsistentInput *in = reinterpret_cast<SpgLeafConsistentInput *>(VQ_GETARG_POINTER(0));
	SpgLeafConsistentResult *out = reinterpret_cast<SpgLeafConsistentResult *>(VQ_GETARG_POINTER(1));
	const Point *p = DatumGetPointP(in->leafValue);
	bool		res = true;

	// The leaf holds the point itself, so the result is final and the heap row needs no second
	// test.
	out->recheck = false;
	out->value = in->leafValue;
	// All keys must hold, and the first failure ends the loop. Without keys every leaf matches.
	for (int i = 0; i < in->keyCount && res; i++)
		res = spg_point_matches(&in->keys[i], p);
	VQ_RETURN_BOOL(res);
}
