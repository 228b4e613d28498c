/*
 * geo_funcs.cpp
 *	  The comparisons, positional predicates, measures, constructors,
 *	  conversions and arithmetic of the geometric types.
 *
 * Almost every comparison is fuzzy (geo_decls.h); boxes, circles and
 * segments are ordered and equated by area or length, paths by their
 * point counts.  The polygon positional predicates compare bounding boxes
 * exactly.  Distances and intersections are in geo_dist.cpp, the relations
 * of paths and polygons in geo_poly.cpp.
 */
#include "vortaq.h"

#include <math.h>
#include <string.h>

#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"

/* The predicates of two arguments of one type: ARGS reads them as a and b. */
#define GEO_PREDICATE(name, type, getarg, expr) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		const type *a = getarg(0); \
		const type *b = getarg(1); \
		VQ_RETURN_BOOL(expr); \
	}

/* ---------- point ---------- */

GEO_PREDICATE(point_left, Point, VQ_GETARG_POINT_P, geo_lt(a->x, b->x))
GEO_PREDICATE(point_right, Point, VQ_GETARG_POINT_P, geo_gt(a->x, b->x))
GEO_PREDICATE(point_above, Point, VQ_GETARG_POINT_P, geo_gt(a->y, b->y))
GEO_PREDICATE(point_below, Point, VQ_GETARG_POINT_P, geo_lt(a->y, b->y))
GEO_PREDICATE(point_vert, Point, VQ_GETARG_POINT_P, geo_eq(a->x, b->x))
GEO_PREDICATE(point_horiz, Point, VQ_GETARG_POINT_P, geo_eq(a->y, b->y))
GEO_PREDICATE(point_eq, Point, VQ_GETARG_POINT_P, geo_eq(a->x, b->x) && geo_eq(a->y, b->y))
GEO_PREDICATE(point_ne, Point, VQ_GETARG_POINT_P, geo_ne(a->x, b->x) || geo_ne(a->y, b->y))

/* ---------- lseg ---------- */

static double
segment_length(const LSEG *l)
{
	return point_dt(&l->p[0], &l->p[1]);
}

static bool
segments_perpendicular(const LSEG *l1, const LSEG *l2)
{
	double		m1 = point_sl(&l1->p[0], &l1->p[1]);
	double		m2 = point_sl(&l2->p[0], &l2->p[1]);

	if (geo_zero(m1))
		return geo_eq(m2, GEO_VERTICAL_SLOPE);
	if (geo_zero(m2))
		return geo_eq(m1, GEO_VERTICAL_SLOPE);
	return geo_eq(m1 / m2, -1.0);
}

static bool
segments_equal(const LSEG *l1, const LSEG *l2)
{
	return geo_eq(l1->p[0].x, l2->p[0].x) && geo_eq(l1->p[0].y, l2->p[0].y) &&
		geo_eq(l1->p[1].x, l2->p[1].x) && geo_eq(l1->p[1].y, l2->p[1].y);
}

GEO_PREDICATE(lseg_parallel, LSEG, VQ_GETARG_LSEG_P,
			  geo_eq(point_sl(&a->p[0], &a->p[1]), point_sl(&b->p[0], &b->p[1])))
GEO_PREDICATE(lseg_perp, LSEG, VQ_GETARG_LSEG_P, segments_perpendicular(a, b))
GEO_PREDICATE(lseg_eq, LSEG, VQ_GETARG_LSEG_P, segments_equal(a, b))
GEO_PREDICATE(lseg_ne, LSEG, VQ_GETARG_LSEG_P, !segments_equal(a, b))
GEO_PREDICATE(lseg_lt, LSEG, VQ_GETARG_LSEG_P, geo_lt(segment_length(a), segment_length(b)))
GEO_PREDICATE(lseg_le, LSEG, VQ_GETARG_LSEG_P, geo_le(segment_length(a), segment_length(b)))
GEO_PREDICATE(lseg_gt, LSEG, VQ_GETARG_LSEG_P, geo_gt(segment_length(a), segment_length(b)))
GEO_PREDICATE(lseg_ge, LSEG, VQ_GETARG_LSEG_P, geo_ge(segment_length(a), segment_length(b)))

Datum
lseg_vertical(VQ_FUNCTION_ARGS)
{
	LSEG	   *l = VQ_GETARG_LSEG_P(0);

	VQ_RETURN_BOOL(geo_eq(l->p[0].x, l->p[1].x));
}

Datum
lseg_horizontal(VQ_FUNCTION_ARGS)
{
	LSEG	   *l = VQ_GETARG_LSEG_P(0);

	VQ_RETURN_BOOL(geo_eq(l->p[0].y, l->p[1].y));
}

/* ---------- line ---------- */

bool
geo_lines_parallel(const LINE *l1, const LINE *l2)
{
	if (geo_zero(l1->b))
		return geo_zero(l2->b);
	return geo_eq(l2->a, l1->a * (l2->b / l1->b));
}

static bool
lines_perpendicular(const LINE *l1, const LINE *l2)
{
	if (geo_zero(l1->a))
		return geo_zero(l2->b);
	if (geo_zero(l1->b))
		return geo_zero(l2->a);
	return geo_eq((l1->a * l2->b) / (l1->b * l2->a), -1.0);
}

static bool
lines_equal(const LINE *l1, const LINE *l2)
{
	double		k;

	if (!geo_zero(l2->a))
		k = l1->a / l2->a;
	else if (!geo_zero(l2->b))
		k = l1->b / l2->b;
	else if (!geo_zero(l2->c))
		k = l1->c / l2->c;
	else
		k = 1.0;
	return geo_eq(l1->a, k * l2->a) && geo_eq(l1->b, k * l2->b) && geo_eq(l1->c, k * l2->c);
}

GEO_PREDICATE(line_parallel, LINE, VQ_GETARG_LINE_P, geo_lines_parallel(a, b))
GEO_PREDICATE(line_intersect, LINE, VQ_GETARG_LINE_P, !geo_lines_parallel(a, b))
GEO_PREDICATE(line_perp, LINE, VQ_GETARG_LINE_P, lines_perpendicular(a, b))
GEO_PREDICATE(line_eq, LINE, VQ_GETARG_LINE_P, lines_equal(a, b))

Datum
line_vertical(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(geo_zero(VQ_GETARG_LINE_P(0)->b));
}

Datum
line_horizontal(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(geo_zero(VQ_GETARG_LINE_P(0)->a));
}

/* ---------- box ---------- */

static double
box_area_of(const BOX *b)
{
	return (b->high.x - b->low.x) * (b->high.y - b->low.y);
}

bool
geo_boxes_overlap(const BOX *b1, const BOX *b2)
{
	return geo_le(b1->low.x, b2->high.x) && geo_le(b2->low.x, b1->high.x) &&
		geo_le(b1->low.y, b2->high.y) && geo_le(b2->low.y, b1->high.y);
}

bool
geo_box_holds_box(const BOX *b1, const BOX *b2)
{
	return geo_ge(b1->high.x, b2->high.x) && geo_le(b1->low.x, b2->low.x) &&
		geo_ge(b1->high.y, b2->high.y) && geo_le(b1->low.y, b2->low.y);
}

GEO_PREDICATE(box_same, BOX, VQ_GETARG_BOX_P,
			  geo_eq(a->high.x, b->high.x) && geo_eq(a->low.x, b->low.x) &&
			  geo_eq(a->high.y, b->high.y) && geo_eq(a->low.y, b->low.y))
GEO_PREDICATE(box_overlap, BOX, VQ_GETARG_BOX_P, geo_boxes_overlap(a, b))
GEO_PREDICATE(box_contain, BOX, VQ_GETARG_BOX_P, geo_box_holds_box(a, b))
GEO_PREDICATE(box_contained, BOX, VQ_GETARG_BOX_P, geo_box_holds_box(b, a))
GEO_PREDICATE(box_left, BOX, VQ_GETARG_BOX_P, geo_lt(a->high.x, b->low.x))
GEO_PREDICATE(box_overleft, BOX, VQ_GETARG_BOX_P, geo_le(a->high.x, b->high.x))
GEO_PREDICATE(box_right, BOX, VQ_GETARG_BOX_P, geo_gt(a->low.x, b->high.x))
GEO_PREDICATE(box_overright, BOX, VQ_GETARG_BOX_P, geo_ge(a->low.x, b->low.x))
GEO_PREDICATE(box_below, BOX, VQ_GETARG_BOX_P, geo_lt(a->high.y, b->low.y))
GEO_PREDICATE(box_overbelow, BOX, VQ_GETARG_BOX_P, geo_le(a->high.y, b->high.y))
GEO_PREDICATE(box_above, BOX, VQ_GETARG_BOX_P, geo_gt(a->low.y, b->high.y))
GEO_PREDICATE(box_overabove, BOX, VQ_GETARG_BOX_P, geo_ge(a->low.y, b->low.y))
GEO_PREDICATE(box_below_eq, BOX, VQ_GETARG_BOX_P, geo_le(a->high.y, b->low.y))
GEO_PREDICATE(box_above_eq, BOX, VQ_GETARG_BOX_P, geo_ge(a->low.y, b->high.y))
GEO_PREDICATE(box_lt, BOX, VQ_GETARG_BOX_P, geo_lt(box_area_of(a), box_area_of(b)))
GEO_PREDICATE(box_le, BOX, VQ_GETARG_BOX_P, geo_le(box_area_of(a), box_area_of(b)))
GEO_PREDICATE(box_eq, BOX, VQ_GETARG_BOX_P, geo_eq(box_area_of(a), box_area_of(b)))
GEO_PREDICATE(box_ge, BOX, VQ_GETARG_BOX_P, geo_ge(box_area_of(a), box_area_of(b)))
GEO_PREDICATE(box_gt, BOX, VQ_GETARG_BOX_P, geo_gt(box_area_of(a), box_area_of(b)))

/* ---------- path (by point count) ---------- */

GEO_PREDICATE(path_n_lt, PATH, VQ_GETARG_PATH_P, a->point_count < b->point_count)
GEO_PREDICATE(path_n_le, PATH, VQ_GETARG_PATH_P, a->point_count <= b->point_count)
GEO_PREDICATE(path_n_eq, PATH, VQ_GETARG_PATH_P, a->point_count == b->point_count)
GEO_PREDICATE(path_n_ge, PATH, VQ_GETARG_PATH_P, a->point_count >= b->point_count)
GEO_PREDICATE(path_n_gt, PATH, VQ_GETARG_PATH_P, a->point_count > b->point_count)

Datum
path_isclosed(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_PATH_P(0)->closed != 0);
}

Datum
path_isopen(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(VQ_GETARG_PATH_P(0)->closed == 0);
}

/* ---------- polygon positional predicates (exact, by bounding box) ---------- */

GEO_POLYGON_PREDICATE(poly_left, a->bounding_box.high.x < b->bounding_box.low.x)
GEO_POLYGON_PREDICATE(poly_overleft, a->bounding_box.high.x <= b->bounding_box.high.x)
GEO_POLYGON_PREDICATE(poly_right, a->bounding_box.low.x > b->bounding_box.high.x)
GEO_POLYGON_PREDICATE(poly_overright, a->bounding_box.low.x >= b->bounding_box.low.x)
GEO_POLYGON_PREDICATE(poly_below, a->bounding_box.high.y < b->bounding_box.low.y)
GEO_POLYGON_PREDICATE(poly_overbelow, a->bounding_box.high.y <= b->bounding_box.high.y)
GEO_POLYGON_PREDICATE(poly_above, a->bounding_box.low.y > b->bounding_box.high.y)
GEO_POLYGON_PREDICATE(poly_overabove, a->bounding_box.low.y >= b->bounding_box.low.y)

/* ---------- circle ---------- */

static double
circle_area_of(const CIRCLE *c)
{
	return 3.141592653589793 * c->radius * c->radius;
}

static double
center_dt(const CIRCLE *a, const CIRCLE *b)
{
	return point_dt(&a->center, &b->center);
}

GEO_PREDICATE(circle_same, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_eq(a->radius, b->radius) && geo_eq(a->center.x, b->center.x) &&
			  geo_eq(a->center.y, b->center.y))
GEO_PREDICATE(circle_overlap, CIRCLE, VQ_GETARG_CIRCLE_P, geo_le(center_dt(a, b), a->radius + b->radius))
GEO_PREDICATE(circle_contain, CIRCLE, VQ_GETARG_CIRCLE_P, geo_le(center_dt(a, b) + b->radius, a->radius))
GEO_PREDICATE(circle_contained, CIRCLE, VQ_GETARG_CIRCLE_P, geo_le(center_dt(a, b) + a->radius, b->radius))
GEO_PREDICATE(circle_left, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_lt(a->center.x + a->radius, b->center.x - b->radius))
GEO_PREDICATE(circle_overleft, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_le(a->center.x + a->radius, b->center.x + b->radius))
GEO_PREDICATE(circle_right, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_gt(a->center.x - a->radius, b->center.x + b->radius))
GEO_PREDICATE(circle_overright, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_ge(a->center.x - a->radius, b->center.x - b->radius))
GEO_PREDICATE(circle_below, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_lt(a->center.y + a->radius, b->center.y - b->radius))
GEO_PREDICATE(circle_overbelow, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_le(a->center.y + a->radius, b->center.y + b->radius))
GEO_PREDICATE(circle_above, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_gt(a->center.y - a->radius, b->center.y + b->radius))
GEO_PREDICATE(circle_overabove, CIRCLE, VQ_GETARG_CIRCLE_P,
			  geo_ge(a->center.y - a->radius, b->center.y - b->radius))
GEO_PREDICATE(circle_eq, CIRCLE, VQ_GETARG_CIRCLE_P, geo_eq(circle_area_of(a), circle_area_of(b)))
GEO_PREDICATE(circle_ne, CIRCLE, VQ_GETARG_CIRCLE_P, geo_ne(circle_area_of(a), circle_area_of(b)))
GEO_PREDICATE(circle_lt, CIRCLE, VQ_GETARG_CIRCLE_P, geo_lt(circle_area_of(a), circle_area_of(b)))
GEO_PREDICATE(circle_le, CIRCLE, VQ_GETARG_CIRCLE_P, geo_le(circle_area_of(a), circle_area_of(b)))
GEO_PREDICATE(circle_gt, CIRCLE, VQ_GETARG_CIRCLE_P, geo_gt(circle_area_of(a), circle_area_of(b)))
GEO_PREDICATE(circle_ge, CIRCLE, VQ_GETARG_CIRCLE_P, geo_ge(circle_area_of(a), circle_area_of(b)))

/* ---------- measures ---------- */

static Datum
point_result(double x, double y)
{
	Point	   *pt = palloc_object<Point>();

	pt->x = x;
	pt->y = y;
	return PointerGetDatum(pt);
}

Datum
box_area(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(box_area_of(VQ_GETARG_BOX_P(0)));
}

Datum
box_width(VQ_FUNCTION_ARGS)
{
	BOX		   *b = VQ_GETARG_BOX_P(0);

	VQ_RETURN_FLOAT8(b->high.x - b->low.x);
}

Datum
box_height(VQ_FUNCTION_ARGS)
{
	BOX		   *b = VQ_GETARG_BOX_P(0);

	VQ_RETURN_FLOAT8(b->high.y - b->low.y);
}

Datum
box_center(VQ_FUNCTION_ARGS)
{
	BOX		   *b = VQ_GETARG_BOX_P(0);

	return point_result((b->high.x + b->low.x) * 0.5, (b->high.y + b->low.y) * 0.5);
}

Datum
box_diagonal(VQ_FUNCTION_ARGS)
{
	BOX		   *b = VQ_GETARG_BOX_P(0);
	LSEG	   *l = palloc_object<LSEG>();

	l->p[0] = b->high;
	l->p[1] = b->low;
	VQ_RETURN_POINTER(l);
}

Datum
lseg_length(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(segment_length(VQ_GETARG_LSEG_P(0)));
}

Datum
lseg_center(VQ_FUNCTION_ARGS)
{
	LSEG	   *l = VQ_GETARG_LSEG_P(0);

	return point_result((l->p[0].x + l->p[1].x) * 0.5, (l->p[0].y + l->p[1].y) * 0.5);
}

Datum
point_slope(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(point_sl(VQ_GETARG_POINT_P(0), VQ_GETARG_POINT_P(1)));
}

Datum
path_length(VQ_FUNCTION_ARGS)
{
	PATH	   *path = VQ_GETARG_PATH_P(0);
	double		result = 0.0;

	for (int i = 0; i < path->point_count; i++)
	{
		int			prev;

		if (i > 0)
			prev = i - 1;
		else if (path->closed)
			prev = path->point_count - 1;
		else
			continue;
		result += point_dt(&path->p[prev], &path->p[i]);
	}
	VQ_RETURN_FLOAT8(result);
}

Datum
path_area(VQ_FUNCTION_ARGS)
{
	PATH	   *path = VQ_GETARG_PATH_P(0);

	if (!path->closed)
		VQ_RETURN_NULL();

	double		area = 0.0;

	for (int i = 0; i < path->point_count; i++)
	{
		int			j = (i + 1) % path->point_count;

		area += path->p[i].x * path->p[j].y - path->p[i].y * path->p[j].x;
	}
	VQ_RETURN_FLOAT8(fabs(area * 0.5));
}

Datum
path_npoints(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(VQ_GETARG_PATH_P(0)->point_count);
}

Datum
poly_npoints(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(VQ_GETARG_POLYGON_P(0)->point_count);
}

Datum
circle_area(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(circle_area_of(VQ_GETARG_CIRCLE_P(0)));
}

Datum
circle_diameter(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(2.0 * VQ_GETARG_CIRCLE_P(0)->radius);
}

Datum
circle_radius(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(VQ_GETARG_CIRCLE_P(0)->radius);
}

Datum
circle_center(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(geo_point_copy(&VQ_GETARG_CIRCLE_P(0)->center));
}

/*
 * The circle through the mean of the vertices whose radius is the mean
 * vertex distance from it.
 */
static CIRCLE *
poly_to_circle(const POLYGON *poly)
{
	if (poly->point_count < 2)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("cannot convert empty polygon to circle")));

	CIRCLE	   *circle = palloc_object<CIRCLE>();

	circle->center.x = 0.0;
	circle->center.y = 0.0;
	for (int i = 0; i < poly->point_count; i++)
	{
		circle->center.x += poly->p[i].x;
		circle->center.y += poly->p[i].y;
	}
	circle->center.x /= poly->point_count;
	circle->center.y /= poly->point_count;

	double		radius = 0.0;

	for (int i = 0; i < poly->point_count; i++)
		radius += point_dt(&poly->p[i], &circle->center);
	circle->radius = radius / poly->point_count;
	if (geo_zero(circle->radius))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("cannot convert empty polygon to circle")));
	return circle;
}

Datum
poly_center(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *circle = poly_to_circle(VQ_GETARG_POLYGON_P(0));

	VQ_RETURN_POINTER(geo_point_copy(&circle->center));
}

/* ---------- constructors and conversions ---------- */

Datum
construct_point(VQ_FUNCTION_ARGS)
{
	return point_result(VQ_GETARG_FLOAT8(0), VQ_GETARG_FLOAT8(1));
}

Datum
lseg_construct(VQ_FUNCTION_ARGS)
{
	LSEG	   *l = palloc_object<LSEG>();

	l->p[0] = *VQ_GETARG_POINT_P(0);
	l->p[1] = *VQ_GETARG_POINT_P(1);
	VQ_RETURN_POINTER(l);
}

Datum
line_construct_pp(VQ_FUNCTION_ARGS)
{
	LINE	   *line = palloc_object<LINE>();

	line_from_points(line, VQ_GETARG_POINT_P(0), VQ_GETARG_POINT_P(1));
	VQ_RETURN_POINTER(line);
}

Datum
points_box(VQ_FUNCTION_ARGS)
{
	Point	   *p1 = VQ_GETARG_POINT_P(0);
	Point	   *p2 = VQ_GETARG_POINT_P(1);
	BOX		   *box = palloc_object<BOX>();

	box_from_coords(box, p1->x, p2->x, p1->y, p2->y);
	VQ_RETURN_POINTER(box);
}

Datum
box_poly(VQ_FUNCTION_ARGS)
{
	BOX		   *box = VQ_GETARG_BOX_P(0);
	POLYGON    *poly = geo_polygon_alloc(4);

	poly->p[0] = {box->low.x, box->low.y};
	poly->p[1] = {box->low.x, box->high.y};
	poly->p[2] = {box->high.x, box->high.y};
	poly->p[3] = {box->high.x, box->low.y};
	box_from_coords(&poly->bounding_box, box->high.x, box->low.x, box->high.y, box->low.y);
	VQ_RETURN_POINTER(poly);
}

Datum
poly_box(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(0);

	if (poly->point_count < 1)
		VQ_RETURN_NULL();
	VQ_RETURN_POINTER(geo_box_copy(&poly->bounding_box));
}

Datum
box_circle(VQ_FUNCTION_ARGS)
{
	BOX		   *box = VQ_GETARG_BOX_P(0);
	CIRCLE	   *circle = palloc_object<CIRCLE>();

	circle->center.x = (box->high.x + box->low.x) * 0.5;
	circle->center.y = (box->high.y + box->low.y) * 0.5;
	circle->radius = point_dt(&circle->center, &box->high);
	VQ_RETURN_POINTER(circle);
}

Datum
circle_box(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(0);
	BOX		   *box = palloc_object<BOX>();
	double		delta = circle->radius / sqrt(2.0);

	box->high.x = circle->center.x + delta;
	box->low.x = circle->center.x - delta;
	box->high.y = circle->center.y + delta;
	box->low.y = circle->center.y - delta;
	VQ_RETURN_POINTER(box);
}

/*
 * A negative radius is refused as circle input refuses it, so that every
 * circle made here is one that its printed text reads back as.
 */
Datum
cr_circle(VQ_FUNCTION_ARGS)
{
	double		radius = VQ_GETARG_FLOAT8(1);

	if (radius < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("circle radius must not be negative")));

	CIRCLE	   *circle = palloc_object<CIRCLE>();

	circle->center = *VQ_GETARG_POINT_P(0);
	circle->radius = radius;
	VQ_RETURN_POINTER(circle);
}

Datum
poly_circle(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(poly_to_circle(VQ_GETARG_POLYGON_P(0)));
}

Datum
circle_poly(VQ_FUNCTION_ARGS)
{
	int32		point_count = VQ_GETARG_INT32(0);
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(1);

	if (geo_zero(circle->radius))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot convert circle with radius zero to polygon")));
	if (point_count < 2)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("must request at least 2 points")));

	POLYGON    *poly = geo_polygon_alloc(point_count);
	double		step = 6.283185307179586 / point_count;

	for (int i = 0; i < point_count; i++)
	{
		double		angle = step * i;

		poly->p[i].x = circle->center.x - circle->radius * cos(angle);
		poly->p[i].y = circle->center.y + circle->radius * sin(angle);
	}
	make_bound_box(poly);
	VQ_RETURN_POINTER(poly);
}

Datum
path_poly(VQ_FUNCTION_ARGS)
{
	PATH	   *path = VQ_GETARG_PATH_P(0);

	if (!path->closed)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("open path cannot be converted to polygon")));

	POLYGON    *poly = geo_polygon_alloc(path->point_count);

	memcpy(poly->p, path->p, sizeof(Point) * path->point_count);
	make_bound_box(poly);
	VQ_RETURN_POINTER(poly);
}

Datum
poly_path(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(0);
	PATH	   *path = geo_path_alloc(poly->point_count);

	memcpy(path->p, poly->p, sizeof(Point) * poly->point_count);
	path->closed = 1;
	path->reserved = 0;
	VQ_RETURN_POINTER(path);
}

static Datum
path_with_closed(FunctionCallFrame *fcinfo, int closed)
{
	PATH	   *path = VQ_GETARG_PATH_P_COPY(0);

	path->closed = closed;
	VQ_RETURN_POINTER(path);
}

Datum
path_close(VQ_FUNCTION_ARGS)
{
	return path_with_closed(fcinfo, 1);
}

Datum
path_open(VQ_FUNCTION_ARGS)
{
	return path_with_closed(fcinfo, 0);
}

/* ---------- arithmetic ---------- */

static Point
point_times(const Point &a, const Point &b)
{
	return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

static Point
point_quotient(const Point &a, const Point &b)
{
	double		d = b.x * b.x + b.y * b.y;

	if (d == 0.0)
		ereport(ERROR,
				(errcode(ERRCODE_DIVISION_BY_ZERO),
				 errmsg("division by zero")));
	return {(a.x * b.x + a.y * b.y) / d, (a.y * b.x - a.x * b.y) / d};
}

static Point
point_plus(const Point &a, const Point &b)
{
	return {a.x + b.x, a.y + b.y};
}

static Point
point_minus(const Point &a, const Point &b)
{
	return {a.x - b.x, a.y - b.y};
}

/* The point, box, path and circle routines of each of the four operations. */
#define POINT_ARITH(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		Point		r = op(*VQ_GETARG_POINT_P(0), *VQ_GETARG_POINT_P(1)); \
		return point_result(r.x, r.y); \
	}

POINT_ARITH(point_add, point_plus)
POINT_ARITH(point_sub, point_minus)
POINT_ARITH(point_mul, point_times)
POINT_ARITH(point_div, point_quotient)

/* Both corners through op, then re-sorted. */
#define BOX_ARITH(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		BOX		   *box = VQ_GETARG_BOX_P(0); \
		Point	   *p = VQ_GETARG_POINT_P(1); \
		Point		h = op(box->high, *p); \
		Point		l = op(box->low, *p); \
		BOX		   *result = palloc_object<BOX>(); \
		box_from_coords(result, h.x, l.x, h.y, l.y); \
		VQ_RETURN_POINTER(result); \
	}

BOX_ARITH(box_add, point_plus)
BOX_ARITH(box_sub, point_minus)
BOX_ARITH(box_mul, point_times)
BOX_ARITH(box_div, point_quotient)

#define PATH_ARITH(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		PATH	   *path = VQ_GETARG_PATH_P_COPY(0); \
		Point	   *p = VQ_GETARG_POINT_P(1); \
		for (int i = 0; i < path->point_count; i++) \
			path->p[i] = op(path->p[i], *p); \
		VQ_RETURN_POINTER(path); \
	}

PATH_ARITH(path_add_pt, point_plus)
PATH_ARITH(path_sub_pt, point_minus)
PATH_ARITH(path_mul_pt, point_times)
PATH_ARITH(path_div_pt, point_quotient)

Datum
path_add(VQ_FUNCTION_ARGS)
{
	PATH	   *p1 = VQ_GETARG_PATH_P(0);
	PATH	   *p2 = VQ_GETARG_PATH_P(1);
	int32		point_count;

	if (p1->closed || p2->closed)
		VQ_RETURN_NULL();
	if (__builtin_add_overflow(p1->point_count, p2->point_count, &point_count))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("too many points requested")));

	PATH	   *result = geo_path_alloc(point_count);

	memcpy(result->p, p1->p, sizeof(Point) * p1->point_count);
	memcpy(result->p + p1->point_count, p2->p, sizeof(Point) * p2->point_count);
	result->closed = 0;
	result->reserved = 0;
	VQ_RETURN_POINTER(result);
}

#define CIRCLE_TRANSLATE(name, op) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		CIRCLE	   *result = geo_circle_copy(VQ_GETARG_CIRCLE_P(0)); \
		result->center = op(result->center, *VQ_GETARG_POINT_P(1)); \
		VQ_RETURN_POINTER(result); \
	}

CIRCLE_TRANSLATE(circle_add_pt, point_plus)
CIRCLE_TRANSLATE(circle_sub_pt, point_minus)

Datum
circle_mul_pt(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *result = geo_circle_copy(VQ_GETARG_CIRCLE_P(0));
	Point	   *p = VQ_GETARG_POINT_P(1);

	result->center = point_times(result->center, *p);
	result->radius *= vq_hypot(p->x, p->y);
	VQ_RETURN_POINTER(result);
}

Datum
circle_div_pt(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *result = geo_circle_copy(VQ_GETARG_CIRCLE_P(0));
	Point	   *p = VQ_GETARG_POINT_P(1);

	result->center = point_quotient(result->center, *p);
	result->radius /= vq_hypot(p->x, p->y);
	VQ_RETURN_POINTER(result);
}

Datum
box_intersect(VQ_FUNCTION_ARGS)
{
	BOX		   *b1 = VQ_GETARG_BOX_P(0);
	BOX		   *b2 = VQ_GETARG_BOX_P(1);

	if (!geo_boxes_overlap(b1, b2))
		VQ_RETURN_NULL();

	BOX		   *result = palloc_object<BOX>();

	result->high.x = Min(b1->high.x, b2->high.x);
	result->high.y = Min(b1->high.y, b2->high.y);
	result->low.x = Max(b1->low.x, b2->low.x);
	result->low.y = Max(b1->low.y, b2->low.y);
	VQ_RETURN_POINTER(result);
}

/* ---------- not implemented ---------- */

Datum
path_center(VQ_FUNCTION_ARGS)
{
	geo_function_not_implemented("path_center");
}

Datum
poly_distance(VQ_FUNCTION_ARGS)
{
	geo_function_not_implemented("poly_distance");
}
