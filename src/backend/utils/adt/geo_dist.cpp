/*
 * geo_dist.cpp
 *	  Relations between geometric objects of different kinds: a point on a
 *	  line, segment or box or in a circle; intersections of segments, lines
 *	  and boxes and where they meet; distances; and the point of one object
 *	  closest to another.
 *
 * Distances are never negative: the value of a point against a line's
 * equation is signed (it tells the side), so the distance routines take
 * its magnitude, and the closest end point of a segment to a line is the
 * one of smaller magnitude.
 */
#include "vortaq.h"

#include <math.h>

#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

static Datum
point_datum(const Point &pt)
{
	return PointerGetDatum(geo_point_copy(&pt));
}

/* The four edges of a box, in the order every search visits them. */
static void
box_edges(const BOX *box, LSEG edges[4])
{
	edges[0] = {{{box->low.x, box->low.y}, {box->low.x, box->high.y}}};
	edges[1] = {{{box->high.x, box->high.y}, {box->low.x, box->high.y}}};
	edges[2] = {{{box->low.x, box->low.y}, {box->high.x, box->low.y}}};
	edges[3] = {{{box->high.x, box->high.y}, {box->high.x, box->low.y}}};
}

/* ---------- primitives ---------- */

bool
geo_point_on_segment(const Point *pt, const LSEG *lseg)
{
	return geo_eq(point_dt(pt, &lseg->p[0]) + point_dt(pt, &lseg->p[1]),
				  point_dt(&lseg->p[0], &lseg->p[1]));
}

static bool
point_in_box(const Point *pt, const BOX *box)
{
	return pt->x <= box->high.x && pt->x >= box->low.x &&
		pt->y <= box->high.y && pt->y >= box->low.y;
}

static bool
point_on_line(const Point *pt, const LINE *line)
{
	return geo_zero(line->a * pt->x + line->b * pt->y + line->c);
}

bool
geo_line_intersection(Point *result, const LINE *l1, const LINE *l2)
{
	if (geo_lines_parallel(l1, l2))
		return false;

	double		x;
	double		y;

	if (geo_zero(l1->b))
	{
		x = l1->c;
		y = l2->a * x + l2->c;
	}
	else if (geo_zero(l2->b))
	{
		x = l2->c;
		y = l1->a * x + l1->c;
	}
	else
	{
		x = (l1->c - l2->c) / (l2->a - l1->a);
		y = l1->a * x + l1->c;
	}
	result->x = x;
	result->y = y;
	return true;
}

/* The point of segment s on line l, if there is one. */
static bool
segment_line_point(Point *result, const LSEG *s, const LINE *l)
{
	LINE		tmp;
	Point		p;

	line_from_points(&tmp, &s->p[0], &s->p[1]);
	if (!geo_line_intersection(&p, &tmp, l) || !geo_point_on_segment(&p, s))
		return false;
	*result = p;
	return true;
}

bool
geo_segments_intersect(const LSEG *l1, const LSEG *l2)
{
	LINE		ln;
	Point		p;

	line_from_points(&ln, &l2->p[0], &l2->p[1]);
	return segment_line_point(&p, l1, &ln) && geo_point_on_segment(&p, l2);
}

bool
geo_segment_intersection(Point *result, const LSEG *l1, const LSEG *l2)
{
	LINE		tmp1;
	LINE		tmp2;
	Point		p;

	line_from_points(&tmp1, &l1->p[0], &l1->p[1]);
	line_from_points(&tmp2, &l2->p[0], &l2->p[1]);
	if (!geo_line_intersection(&p, &tmp1, &tmp2))
		return false;
	if (!geo_point_on_segment(&p, l1) || !geo_point_on_segment(&p, l2))
		return false;

	/* a shared end point is the answer exactly, not its rounded meeting */
	if (geo_points_equal(&l1->p[0], &l2->p[0]) || geo_points_equal(&l1->p[0], &l2->p[1]))
		p = l1->p[0];
	else if (geo_points_equal(&l1->p[1], &l2->p[0]) || geo_points_equal(&l1->p[1], &l2->p[1]))
		p = l1->p[1];
	*result = p;
	return true;
}

double
geo_point_segment_distance(const Point *pt, const LSEG *lseg)
{
	double		m;

	if (lseg->p[1].x == lseg->p[0].x)
		m = 0.0;
	else if (lseg->p[1].y == lseg->p[0].y)
		m = GEO_VERTICAL_SLOPE;
	else
		m = (lseg->p[0].x - lseg->p[1].x) / (lseg->p[1].y - lseg->p[0].y);

	LINE		perp;
	Point		foot;

	line_from_point_slope(&perp, pt, m);
	if (segment_line_point(&foot, lseg, &perp))
		return point_dt(pt, &foot);

	double		d0 = point_dt(pt, &lseg->p[0]);
	double		d1 = point_dt(pt, &lseg->p[1]);

	return d0 < d1 ? d0 : d1;
}

double
geo_segment_distance(const LSEG *l1, const LSEG *l2)
{
	if (geo_segments_intersect(l1, l2))
		return 0.0;

	double		d[4] = {geo_point_segment_distance(&l1->p[0], l2), geo_point_segment_distance(&l1->p[1], l2),
						geo_point_segment_distance(&l2->p[0], l1), geo_point_segment_distance(&l2->p[1], l1)};
	double		result = d[0];

	for (int i = 1; i < 4; i++)
		if (d[i] < result)
			result = d[i];
	return result;
}

/* The signed value of a point against a line's equation, per unit normal. */
static double
point_line_value(const Point *pt, const LINE *line)
{
	return (line->a * pt->x + line->b * pt->y + line->c) / vq_hypot(line->a, line->b);
}

/* ---------- closest points ---------- */

static Point
closest_on_line(const Point *pt, const LINE *line)
{
	if (geo_zero(line->b))
		return {line->c, pt->y};
	if (geo_zero(line->a))
		return {pt->x, line->c};

	LINE		perp;
	Point		result;

	line_from_point_slope(&perp, pt, line->b / line->a);
	if (!geo_line_intersection(&result, &perp, line))
		result = *pt;			/* not reached: the lines are perpendicular */
	return result;
}

/*
 * The point of the segment closest to pt.  In the sloped case the
 * perpendicular through pt lies between those through the end points, so
 * its meeting point with the segment's line is the answer even where
 * rounding puts it a hair off the segment for the on-segment test.
 */
static Point
closest_on_segment(const Point *pt, const LSEG *lseg)
{
	int			yh = lseg->p[0].y < lseg->p[1].y ? 1 : 0;
	int			xh = lseg->p[0].x < lseg->p[1].x ? 1 : 0;
	const Point &ylow = lseg->p[1 - yh];
	const Point &yhigh = lseg->p[yh];

	if (geo_eq(lseg->p[0].x, lseg->p[1].x))
	{
		if (pt->y < ylow.y)
			return ylow;
		if (pt->y > yhigh.y)
			return yhigh;
		return {lseg->p[0].x, pt->y};
	}
	if (geo_eq(lseg->p[0].y, lseg->p[1].y))
	{
		if (pt->x < lseg->p[1 - xh].x)
			return lseg->p[1 - xh];
		if (pt->x > lseg->p[xh].x)
			return lseg->p[xh];
		return {pt->x, lseg->p[0].y};
	}

	double		invm = -1.0 / point_sl(&lseg->p[0], &lseg->p[1]);
	LINE		bound;

	line_from_point_slope(&bound, &ylow, invm);
	if (pt->y < bound.a * pt->x + bound.c)
		return ylow;
	line_from_point_slope(&bound, &yhigh, invm);
	if (pt->y > bound.a * pt->x + bound.c)
		return yhigh;

	LINE		perp;
	LINE		seg_line;
	Point		result;

	line_from_point_slope(&perp, pt, invm);
	if (segment_line_point(&result, lseg, &perp))
		return result;
	line_from_points(&seg_line, &lseg->p[0], &lseg->p[1]);
	if (geo_line_intersection(&result, &seg_line, &perp))
		return result;
	return point_dt(pt, &lseg->p[0]) < point_dt(pt, &lseg->p[1]) ? lseg->p[0] : lseg->p[1];
}

static Point
closest_on_box(const Point *pt, const BOX *box)
{
	if (point_in_box(pt, box))
		return *pt;

	LSEG		edges[4];

	box_edges(box, edges);

	int			best = 0;
	double		dist = geo_point_segment_distance(pt, &edges[0]);

	for (int i = 1; i < 4; i++)
	{
		double		d = geo_point_segment_distance(pt, &edges[i]);

		if (d < dist)
		{
			dist = d;
			best = i;
		}
	}
	return closest_on_segment(pt, &edges[best]);
}

static Point
closest_between_segments(const LSEG *l1, const LSEG *l2)
{
	double		dist = geo_point_segment_distance(&l1->p[0], l2);
	Point		point = l1->p[0];
	double		d;
	bool		found = false;
	Point		result = point;

	if ((d = geo_point_segment_distance(&l1->p[1], l2)) < dist)
	{
		dist = d;
		point = l1->p[1];
	}
	if (geo_point_segment_distance(&l2->p[0], l1) < dist)
	{
		Point		q = closest_on_segment(&l2->p[0], l1);

		result = closest_on_segment(&q, l2);
		found = true;
	}
	if (geo_point_segment_distance(&l2->p[1], l1) < dist)
	{
		Point		q = closest_on_segment(&l2->p[1], l1);

		result = closest_on_segment(&q, l2);
		found = true;
	}
	return found ? result : point;
}

/* The segment's point on the line, or the end point nearer to it. */
static Point
segment_point_nearest_line(const LSEG *lseg, const LINE *line)
{
	Point		result;

	if (segment_line_point(&result, lseg, line))
		return result;

	double		d0 = fabs(point_line_value(&lseg->p[0], line));
	double		d1 = fabs(point_line_value(&lseg->p[1], line));

	return d0 < d1 ? lseg->p[0] : lseg->p[1];
}

static bool
segment_meets_box(const LSEG *lseg, const BOX *box)
{
	BOX			lbox;

	box_from_coords(&lbox, lseg->p[0].x, lseg->p[1].x, lseg->p[0].y, lseg->p[1].y);
	if (!geo_boxes_overlap(&lbox, box))
		return false;
	if (point_in_box(&lseg->p[0], box) || point_in_box(&lseg->p[1], box))
		return true;

	LSEG		edges[4];

	box_edges(box, edges);
	for (const LSEG &e : edges)
		if (geo_segments_intersect(&e, lseg))
			return true;
	return false;
}

static Point
segment_point_nearest_box(const LSEG *lseg, const BOX *box)
{
	if (segment_meets_box(lseg, box))
	{
		Point		center = {(box->high.x + box->low.x) * 0.5, (box->high.y + box->low.y) * 0.5};

		return closest_on_segment(&center, lseg);
	}

	LSEG		edges[4];

	box_edges(box, edges);

	int			best = 0;
	double		dist = geo_segment_distance(lseg, &edges[0]);

	for (int i = 1; i < 4; i++)
	{
		double		d = geo_segment_distance(lseg, &edges[i]);

		if (d < dist)
		{
			dist = d;
			best = i;
		}
	}
	return closest_between_segments(lseg, &edges[best]);
}

/* ---------- on and in ---------- */

Datum
on_pl(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(point_on_line(VQ_GETARG_POINT_P(0), VQ_GETARG_LINE_P(1)));
}

Datum
on_ps(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(geo_point_on_segment(VQ_GETARG_POINT_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
on_pb(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(point_in_box(VQ_GETARG_POINT_P(0), VQ_GETARG_BOX_P(1)));
}

Datum
box_contain_pt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(point_in_box(VQ_GETARG_POINT_P(1), VQ_GETARG_BOX_P(0)));
}

Datum
on_sl(VQ_FUNCTION_ARGS)
{
	LSEG	   *lseg = VQ_GETARG_LSEG_P(0);
	LINE	   *line = VQ_GETARG_LINE_P(1);

	VQ_RETURN_BOOL(point_on_line(&lseg->p[0], line) && point_on_line(&lseg->p[1], line));
}

Datum
on_sb(VQ_FUNCTION_ARGS)
{
	LSEG	   *lseg = VQ_GETARG_LSEG_P(0);
	BOX		   *box = VQ_GETARG_BOX_P(1);

	VQ_RETURN_BOOL(point_in_box(&lseg->p[0], box) && point_in_box(&lseg->p[1], box));
}

static bool
circle_holds_point(const Point *pt, const CIRCLE *circle)
{
	return point_dt(&circle->center, pt) <= circle->radius;
}

Datum
circle_contain_pt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(circle_holds_point(VQ_GETARG_POINT_P(1), VQ_GETARG_CIRCLE_P(0)));
}

Datum
pt_contained_circle(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(circle_holds_point(VQ_GETARG_POINT_P(0), VQ_GETARG_CIRCLE_P(1)));
}

/* ---------- intersections ---------- */

Datum
inter_sl(VQ_FUNCTION_ARGS)
{
	Point		p;

	VQ_RETURN_BOOL(segment_line_point(&p, VQ_GETARG_LSEG_P(0), VQ_GETARG_LINE_P(1)));
}

Datum
inter_lb(VQ_FUNCTION_ARGS)
{
	LINE	   *line = VQ_GETARG_LINE_P(0);
	BOX		   *box = VQ_GETARG_BOX_P(1);
	const LSEG	sides[4] = {
		{{{box->low.x, box->low.y}, {box->low.x, box->high.y}}},
		{{{box->high.x, box->high.y}, {box->low.x, box->high.y}}},
		{{{box->high.x, box->high.y}, {box->high.x, box->low.y}}},
		{{{box->low.x, box->low.y}, {box->high.x, box->low.y}}},
	};
	Point		p;

	for (const LSEG &s : sides)
		if (segment_line_point(&p, &s, line))
			VQ_RETURN_BOOL(true);
	VQ_RETURN_BOOL(false);
}

Datum
inter_sb(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(segment_meets_box(VQ_GETARG_LSEG_P(0), VQ_GETARG_BOX_P(1)));
}

Datum
lseg_intersect(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(geo_segments_intersect(VQ_GETARG_LSEG_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
lseg_interpt(VQ_FUNCTION_ARGS)
{
	Point		p;

	if (!geo_segment_intersection(&p, VQ_GETARG_LSEG_P(0), VQ_GETARG_LSEG_P(1)))
		VQ_RETURN_NULL();
	return point_datum(p);
}

Datum
line_interpt(VQ_FUNCTION_ARGS)
{
	Point		p;

	if (!geo_line_intersection(&p, VQ_GETARG_LINE_P(0), VQ_GETARG_LINE_P(1)))
		VQ_RETURN_NULL();
	return point_datum(p);
}

/* ---------- distances ---------- */

Datum
point_distance(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(point_dt(VQ_GETARG_POINT_P(0), VQ_GETARG_POINT_P(1)));
}

Datum
dist_ps(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(geo_point_segment_distance(VQ_GETARG_POINT_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
dist_pl(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(fabs(point_line_value(VQ_GETARG_POINT_P(0), VQ_GETARG_LINE_P(1))));
}

Datum
dist_pb(VQ_FUNCTION_ARGS)
{
	Point	   *pt = VQ_GETARG_POINT_P(0);
	Point		near = closest_on_box(pt, VQ_GETARG_BOX_P(1));

	VQ_RETURN_FLOAT8(point_dt(pt, &near));
}

Datum
dist_pc(VQ_FUNCTION_ARGS)
{
	Point	   *pt = VQ_GETARG_POINT_P(0);
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(1);
	double		d = point_dt(pt, &circle->center) - circle->radius;

	VQ_RETURN_FLOAT8(d < 0 ? 0.0 : d);
}

Datum
dist_sl(VQ_FUNCTION_ARGS)
{
	LSEG	   *lseg = VQ_GETARG_LSEG_P(0);
	LINE	   *line = VQ_GETARG_LINE_P(1);
	Point		p;

	if (segment_line_point(&p, lseg, line))
		VQ_RETURN_FLOAT8(0.0);

	double		d0 = fabs(point_line_value(&lseg->p[0], line));
	double		d1 = fabs(point_line_value(&lseg->p[1], line));

	VQ_RETURN_FLOAT8(d0 < d1 ? d0 : d1);
}

Datum
dist_sb(VQ_FUNCTION_ARGS)
{
	BOX		   *box = VQ_GETARG_BOX_P(1);
	Point		near = segment_point_nearest_box(VQ_GETARG_LSEG_P(0), box);
	Point		onbox = closest_on_box(&near, box);

	VQ_RETURN_FLOAT8(point_dt(&near, &onbox));
}

Datum
lseg_distance(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(geo_segment_distance(VQ_GETARG_LSEG_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
line_distance(VQ_FUNCTION_ARGS)
{
	LINE	   *l1 = VQ_GETARG_LINE_P(0);
	LINE	   *l2 = VQ_GETARG_LINE_P(1);

	if (!geo_lines_parallel(l1, l2))
		VQ_RETURN_FLOAT8(0.0);
	if (geo_zero(l1->b))
		VQ_RETURN_FLOAT8(fabs(l1->c - l2->c));

	Point		pt = {0.0, l1->c};

	VQ_RETURN_FLOAT8(fabs(point_line_value(&pt, l2)));
}

Datum
box_distance(VQ_FUNCTION_ARGS)
{
	BOX		   *b1 = VQ_GETARG_BOX_P(0);
	BOX		   *b2 = VQ_GETARG_BOX_P(1);
	Point		c1 = {(b1->high.x + b1->low.x) * 0.5, (b1->high.y + b1->low.y) * 0.5};
	Point		c2 = {(b2->high.x + b2->low.x) * 0.5, (b2->high.y + b2->low.y) * 0.5};

	VQ_RETURN_FLOAT8(point_dt(&c1, &c2));
}

Datum
circle_distance(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *c1 = VQ_GETARG_CIRCLE_P(0);
	CIRCLE	   *c2 = VQ_GETARG_CIRCLE_P(1);
	double		d = point_dt(&c1->center, &c2->center) - (c1->radius + c2->radius);

	VQ_RETURN_FLOAT8(d < 0 ? 0.0 : d);
}

/* ---------- closest points ---------- */

Datum
close_pl(VQ_FUNCTION_ARGS)
{
	return point_datum(closest_on_line(VQ_GETARG_POINT_P(0), VQ_GETARG_LINE_P(1)));
}

Datum
close_ps(VQ_FUNCTION_ARGS)
{
	return point_datum(closest_on_segment(VQ_GETARG_POINT_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
close_pb(VQ_FUNCTION_ARGS)
{
	return point_datum(closest_on_box(VQ_GETARG_POINT_P(0), VQ_GETARG_BOX_P(1)));
}

Datum
close_lseg(VQ_FUNCTION_ARGS)
{
	return point_datum(closest_between_segments(VQ_GETARG_LSEG_P(0), VQ_GETARG_LSEG_P(1)));
}

Datum
close_ls(VQ_FUNCTION_ARGS)
{
	return point_datum(segment_point_nearest_line(VQ_GETARG_LSEG_P(1), VQ_GETARG_LINE_P(0)));
}

Datum
close_sl(VQ_FUNCTION_ARGS)
{
	return point_datum(segment_point_nearest_line(VQ_GETARG_LSEG_P(0), VQ_GETARG_LINE_P(1)));
}

Datum
close_sb(VQ_FUNCTION_ARGS)
{
	return point_datum(segment_point_nearest_box(VQ_GETARG_LSEG_P(0), VQ_GETARG_BOX_P(1)));
}

Datum
dist_lb(VQ_FUNCTION_ARGS)
{
	geo_function_not_implemented("dist_lb");
}

Datum
close_lb(VQ_FUNCTION_ARGS)
{
	geo_function_not_implemented("close_lb");
}
