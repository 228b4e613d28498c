/*
 * geo_poly.cpp
 *	  Relations of paths and polygons: a point in a polygon by counting the
 *	  crossings of a ray, containment of one polygon in another by walking
 *	  its edges, overlap, equality up to the starting vertex and direction,
 *	  crossing paths, and distances to and between paths and polygons.
 *
 * The segments of a path or polygon are visited closing segment first (the
 * one from the last point back to the first), which exists for closed
 * paths and every polygon, then in point order.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

/* The crossing code of an edge that passes through the test point. */
static constexpr int kOnBoundary = 2147483647;

/*
 * Segment i of a point list in visiting order: the closing one for i = 0
 * (false for an open list), else p[i-1] to p[i].
 */
static bool
list_segment(const Point *p, int point_count, bool closed, int i, LSEG *seg)
{
	if (i == 0)
	{
		if (!closed)
			return false;
		seg->p[0] = p[point_count - 1];
	}
	else
		seg->p[0] = p[i - 1];
	seg->p[1] = p[i];
	return true;
}

/*
 * How the edge from (px, py) to (x, y), both relative to the test point,
 * crosses the positive x axis.
 */
static int
segment_crossing(double x, double y, double px, double py)
{
	if (geo_zero(y))
	{
		if (geo_zero(x))
			return kOnBoundary;
		if (geo_gt(x, 0))
		{
			if (geo_zero(py))
				return geo_gt(px, 0) ? 0 : kOnBoundary;
			return geo_lt(py, 0) ? 1 : -1;
		}
		if (geo_zero(py))
			return geo_lt(px, 0) ? 0 : kOnBoundary;
		return 0;
	}

	int			ysign = geo_gt(y, 0) ? 1 : -1;

	if (geo_zero(py))
		return geo_lt(px, 0) ? 0 : ysign;
	if (geo_gt(ysign * py, 0))
		return 0;
	if (geo_ge(x, 0) && geo_gt(px, 0))
		return 2 * ysign;
	if (geo_lt(x, 0) && geo_le(px, 0))
		return 0;

	double		z = (x - px) * y - (y - py) * x;

	if (geo_zero(z))
		return kOnBoundary;
	return geo_gt(ysign * z, 0) ? 0 : 2 * ysign;
}

int
point_in_polygon(const Point *pt, int point_count, const Point *plist)
{
	if (point_count <= 0)
		return 0;

	double		x0 = plist[0].x - pt->x;
	double		y0 = plist[0].y - pt->y;
	double		prev_x = x0;
	double		prev_y = y0;
	int			total = 0;

	for (int i = 1; i < point_count; i++)
	{
		double		x = plist[i].x - pt->x;
		double		y = plist[i].y - pt->y;
		int			code = segment_crossing(x, y, prev_x, prev_y);

		if (code == kOnBoundary)
			return 2;
		total += code;
		prev_x = x;
		prev_y = y;
	}

	int			code = segment_crossing(x0, y0, prev_x, prev_y);

	if (code == kOnBoundary)
		return 2;
	total += code;
	return total != 0 ? 1 : 0;
}

/* The vertex cycles agree up to the starting vertex and the direction. */
static bool
same_vertex_cycle(int point_count, const Point *p, const Point *q)
{
	for (int i = 0; i < point_count; i++)
	{
		/* Many equal vertices make each start a long comparison: let it be cancelled. */
		InterruptCheck();
		if (!geo_points_equal(&q[i], &p[0]))
			continue;

		int			k;

		for (k = 1; k < point_count; k++)
			if (!geo_points_equal(&p[k], &q[(i + k) % point_count]))
				break;
		if (k == point_count)
			return true;
		for (k = 1; k < point_count; k++)
			if (!geo_points_equal(&p[k], &q[((i - k) % point_count + point_count) % point_count]))
				break;
		if (k == point_count)
			return true;
	}
	return false;
}

static bool segment_in_polygon(const Point *a, const Point *b, const POLYGON *poly, int start);

/* Segment a->b, where a lies on edge s and b does not: does it go inside? */
static bool
touched_segment_in_polygon(const Point *a, const Point *b, const LSEG *s, const POLYGON *poly,
						   int start)
{
	LSEG		t = {{*a, *b}};

	if (geo_points_equal(a, &s->p[0]))
	{
		if (geo_point_on_segment(&s->p[1], &t))
			return segment_in_polygon(b, &s->p[1], poly, start);
	}
	else if (geo_points_equal(a, &s->p[1]))
	{
		if (geo_point_on_segment(&s->p[0], &t))
			return segment_in_polygon(b, &s->p[0], poly, start);
	}
	else if (geo_point_on_segment(&s->p[0], &t))
		return segment_in_polygon(b, &s->p[0], poly, start);
	else if (geo_point_on_segment(&s->p[1], &t))
		return segment_in_polygon(b, &s->p[1], poly, start);
	return true;
}

/* Is segment a->b inside the polygon, looking at its edges from start on? */
static bool
segment_in_polygon(const Point *a, const Point *b, const POLYGON *poly, int start)
{
	check_stack_depth();

	LSEG		t = {{*a, *b}};
	LSEG		s;
	int			point_count = poly->point_count;
	bool		result = true;
	bool		crossed = false;

	s.p[0] = poly->p[start == 0 ? point_count - 1 : start - 1];
	for (int i = start; i < point_count && result; i++)
	{
		Point		x;

		InterruptCheck();
		s.p[1] = poly->p[i];
		if (geo_point_on_segment(&t.p[0], &s))
		{
			if (geo_point_on_segment(&t.p[1], &s))
				return true;
			result = touched_segment_in_polygon(&t.p[0], &t.p[1], &s, poly, i + 1);
		}
		else if (geo_point_on_segment(&t.p[1], &s))
			result = touched_segment_in_polygon(&t.p[1], &t.p[0], &s, poly, i + 1);
		else if (geo_segment_intersection(&x, &t, &s))
		{
			crossed = true;
			result = segment_in_polygon(&t.p[0], &x, poly, i + 1) &&
				segment_in_polygon(&t.p[1], &x, poly, i + 1);
		}
		s.p[0] = s.p[1];
	}
	if (result && !crossed)
	{
		Point		mid = {(t.p[0].x + t.p[1].x) * 0.5, (t.p[0].y + t.p[1].y) * 0.5};

		result = point_in_polygon(&mid, point_count, poly->p) != 0;
	}
	return result;
}

static bool
polygon_holds_polygon(const POLYGON *a, const POLYGON *b)
{
	if (a->point_count <= 0 || b->point_count <= 0 || !geo_box_holds_box(&a->bounding_box, &b->bounding_box))
		return false;

	LSEG		e;

	for (int i = 0; i < b->point_count; i++)
	{
		list_segment(b->p, b->point_count, true, i, &e);
		if (!segment_in_polygon(&e.p[0], &e.p[1], a, 0))
			return false;
	}
	return true;
}

static bool
polygons_overlap(const POLYGON *a, const POLYGON *b)
{
	if (a->point_count <= 0 || b->point_count <= 0 || !geo_boxes_overlap(&a->bounding_box, &b->bounding_box))
		return false;

	LSEG		ea;
	LSEG		eb;

	for (int i = 0; i < a->point_count; i++)
	{
		/* Every edge meets every edge of the other: let a long pair be cancelled. */
		InterruptCheck();
		list_segment(a->p, a->point_count, true, i, &ea);
		for (int j = 0; j < b->point_count; j++)
		{
			list_segment(b->p, b->point_count, true, j, &eb);
			if (geo_segments_intersect(&ea, &eb))
				return true;
		}
	}
	return point_in_polygon(&a->p[0], b->point_count, b->p) != 0 ||
		point_in_polygon(&b->p[0], a->point_count, a->p) != 0;
}

GEO_POLYGON_PREDICATE(poly_contain, polygon_holds_polygon(a, b))
GEO_POLYGON_PREDICATE(poly_contained, polygon_holds_polygon(b, a))
GEO_POLYGON_PREDICATE(poly_overlap, polygons_overlap(a, b))
GEO_POLYGON_PREDICATE(poly_same,
					  a->point_count == b->point_count && same_vertex_cycle(a->point_count, a->p, b->p))

Datum
poly_contain_pt(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(0);
	bool		result = point_in_polygon(VQ_GETARG_POINT_P(1), poly->point_count, poly->p) != 0;

	VQ_FREE_IF_COPY(poly, 0);
	VQ_RETURN_BOOL(result);
}

Datum
pt_contained_poly(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(1);
	bool		result = point_in_polygon(VQ_GETARG_POINT_P(0), poly->point_count, poly->p) != 0;

	VQ_FREE_IF_COPY(poly, 1);
	VQ_RETURN_BOOL(result);
}

Datum
on_ppath(VQ_FUNCTION_ARGS)
{
	Point	   *pt = VQ_GETARG_POINT_P(0);
	PATH	   *path = VQ_GETARG_PATH_P(1);

	if (path->closed)
		VQ_RETURN_BOOL(point_in_polygon(pt, path->point_count, path->p) != 0);
	for (int i = 0; i < path->point_count - 1; i++)
		if (geo_eq(point_dt(pt, &path->p[i]) + point_dt(pt, &path->p[i + 1]),
				   point_dt(&path->p[i], &path->p[i + 1])))
			VQ_RETURN_BOOL(true);
	VQ_RETURN_BOOL(false);
}

/* The box of a path's points (exact minimum and maximum). */
static BOX
path_box(const PATH *path)
{
	BOX			box = {path->p[0], path->p[0]};

	for (int i = 1; i < path->point_count; i++)
	{
		box.high.x = Max(box.high.x, path->p[i].x);
		box.high.y = Max(box.high.y, path->p[i].y);
		box.low.x = Min(box.low.x, path->p[i].x);
		box.low.y = Min(box.low.y, path->p[i].y);
	}
	return box;
}

Datum
path_inter(VQ_FUNCTION_ARGS)
{
	PATH	   *p1 = VQ_GETARG_PATH_P(0);
	PATH	   *p2 = VQ_GETARG_PATH_P(1);

	if (p1->point_count <= 0 || p2->point_count <= 0)
		VQ_RETURN_BOOL(false);

	BOX			b1 = path_box(p1);
	BOX			b2 = path_box(p2);

	if (!geo_boxes_overlap(&b1, &b2))
		VQ_RETURN_BOOL(false);

	LSEG		s1;
	LSEG		s2;

	for (int i = 0; i < p1->point_count; i++)
	{
		/* Every segment meets every segment of the other: let a long pair be cancelled. */
		InterruptCheck();
		if (!list_segment(p1->p, p1->point_count, p1->closed, i, &s1))
			continue;
		for (int j = 0; j < p2->point_count; j++)
		{
			if (!list_segment(p2->p, p2->point_count, p2->closed, j, &s2))
				continue;
			if (geo_segments_intersect(&s1, &s2))
				VQ_RETURN_BOOL(true);
		}
	}
	VQ_RETURN_BOOL(false);
}

Datum
dist_ppath(VQ_FUNCTION_ARGS)
{
	Point	   *pt = VQ_GETARG_POINT_P(0);
	PATH	   *path = VQ_GETARG_PATH_P(1);

	if (path->point_count == 0)
		VQ_RETURN_NULL();
	if (path->point_count == 1)
		VQ_RETURN_FLOAT8(point_dt(pt, &path->p[0]));

	bool		have = false;
	double		result = 0.0;
	LSEG		s;

	for (int i = 0; i < path->point_count; i++)
	{
		if (!list_segment(path->p, path->point_count, path->closed, i, &s))
			continue;

		double		d = geo_point_segment_distance(pt, &s);

		if (!have || d < result)
		{
			result = d;
			have = true;
		}
	}
	VQ_RETURN_FLOAT8(result);
}

Datum
dist_cpoly(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(0);
	POLYGON    *poly = VQ_GETARG_POLYGON_P(1);
	double		result = 0.0;

	if (point_in_polygon(&circle->center, poly->point_count, poly->p) == 0)
	{
		LSEG		s = {{poly->p[0], poly->p[poly->point_count - 1]}};
		double		d = geo_point_segment_distance(&circle->center, &s);

		for (int i = 0; i < poly->point_count - 1; i++)
		{
			s = {{poly->p[i], poly->p[i + 1]}};

			double		di = geo_point_segment_distance(&circle->center, &s);

			if (di < d)
				d = di;
		}
		result = d - circle->radius;
		if (result < 0)
			result = 0.0;
	}
	VQ_FREE_IF_COPY(poly, 1);
	VQ_RETURN_FLOAT8(result);
}

Datum
path_distance(VQ_FUNCTION_ARGS)
{
	PATH	   *p1 = VQ_GETARG_PATH_P(0);
	PATH	   *p2 = VQ_GETARG_PATH_P(1);
	bool		have = false;
	double		result = 0.0;
	LSEG		s1;
	LSEG		s2;

	for (int i = 0; i < p1->point_count; i++)
	{
		InterruptCheck();
		if (!list_segment(p1->p, p1->point_count, p1->closed, i, &s1))
			continue;
		for (int j = 0; j < p2->point_count; j++)
		{
			if (!list_segment(p2->p, p2->point_count, p2->closed, j, &s2))
				continue;

			double		d = geo_segment_distance(&s1, &s2);

			if (!have || d < result)
			{
				result = d;
				have = true;
			}
		}
	}
	if (!have)
		VQ_RETURN_NULL();
	VQ_RETURN_FLOAT8(result);
}
