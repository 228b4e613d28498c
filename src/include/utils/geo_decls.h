/*
 * geo_decls.h
 *	  The geometric types (point, lseg, line, box, path, polygon, circle):
 *	  their stored layouts, the absolute tolerance of the fuzzy comparisons,
 *	  and the numeric primitives that the operators, the distance and
 *	  intersection routines and the index support share.
 *
 * All coordinates are doubles.  point, lseg, line, box and circle are
 * fixed-length values passed by reference; path and polygon carry a length
 * word and may arrive compressed, so they are expanded before use.
 */
#ifndef VQ_UTILS_GEO_DECLS_H
#define VQ_UTILS_GEO_DECLS_H

#include <math.h>
#include <stddef.h>

#include "fmgr.h"

/* The absolute tolerance of every fuzzy geometric comparison. */
#define GEO_TOLERANCE 1.0e-6

/*
 * Each comparison is one floating-point test as written, so a NaN operand
 * makes every one of them false (geo_ne included).
 */
static inline bool geo_zero(double a) { return fabs(a) <= GEO_TOLERANCE; }
static inline bool geo_eq(double a, double b) { return fabs(a - b) <= GEO_TOLERANCE; }
static inline bool geo_ne(double a, double b) { return fabs(a - b) > GEO_TOLERANCE; }
static inline bool geo_lt(double a, double b) { return b - a > GEO_TOLERANCE; }
static inline bool geo_le(double a, double b) { return a - b <= GEO_TOLERANCE; }
static inline bool geo_gt(double a, double b) { return a - b > GEO_TOLERANCE; }
static inline bool geo_ge(double a, double b) { return b - a <= GEO_TOLERANCE; }

struct Point
{
	double		x;
	double		y;
};

/* A segment; its end points keep the order they were given in. */
struct LSEG
{
	Point		p[2];
};

/* a*x + b*y + c = 0; the fourth word is reserved and never read. */
struct LINE
{
	double		a;
	double		b;
	double		c;
	double		reserved;
};

/* high.x >= low.x and high.y >= low.y after every box-producing step. */
struct BOX
{
	Point		high;
	Point		low;
};

struct CIRCLE
{
	Point		center;
	double		radius;
};

struct PATH
{
	int32		vl_len_;		/* length word (total size) */
	int32		point_count;
	int32		closed;			/* 1: the last point joins the first */
	int32		reserved;		/* always 0, so equal paths have equal bytes */
	Point		p[];
};

struct POLYGON
{
	int32		vl_len_;
	int32		point_count;
	BOX			bounding_box;		/* the box of the vertices (make_bound_box) */
	Point		p[];
};

static_assert(sizeof(Point) == 16 && offsetof(Point, y) == 8, "point layout");
static_assert(sizeof(LSEG) == 32, "lseg layout");
static_assert(sizeof(LINE) == 32 && offsetof(LINE, c) == 16, "line layout");
static_assert(sizeof(BOX) == 32 && offsetof(BOX, low) == 16, "box layout");
static_assert(sizeof(CIRCLE) == 24 && offsetof(CIRCLE, radius) == 16, "circle layout");
static_assert(offsetof(PATH, point_count) == 4 && offsetof(PATH, closed) == 8 &&
			  offsetof(PATH, p) == 16, "path layout");
static_assert(offsetof(POLYGON, point_count) == 4 && offsetof(POLYGON, bounding_box) == 8 &&
			  offsetof(POLYGON, p) == 40, "polygon layout");

/* The largest finite double, which stands for the slope of a vertical line. */
#define GEO_VERTICAL_SLOPE 1.7976931348623157e308

/* Datum conversions; path and polygon arguments are expanded. */
static inline Point *DatumGetPointP(Datum d) { return reinterpret_cast<Point *>(DatumGetPointer(d)); }
static inline LSEG *DatumGetLsegP(Datum d) { return reinterpret_cast<LSEG *>(DatumGetPointer(d)); }
static inline LINE *DatumGetLineP(Datum d) { return reinterpret_cast<LINE *>(DatumGetPointer(d)); }
static inline BOX *DatumGetBoxP(Datum d) { return reinterpret_cast<BOX *>(DatumGetPointer(d)); }
static inline CIRCLE *DatumGetCircleP(Datum d) { return reinterpret_cast<CIRCLE *>(DatumGetPointer(d)); }
static inline PATH *DatumGetPathP(Datum d) { return reinterpret_cast<PATH *>(VQ_DETOAST_DATUM(d)); }
static inline PATH *DatumGetPathPCopy(Datum d) { return reinterpret_cast<PATH *>(VQ_DETOAST_DATUM_COPY(d)); }
static inline POLYGON *DatumGetPolygonP(Datum d) { return reinterpret_cast<POLYGON *>(VQ_DETOAST_DATUM(d)); }

#define VQ_GETARG_POINT_P(n) DatumGetPointP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_LSEG_P(n) DatumGetLsegP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_LINE_P(n) DatumGetLineP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_BOX_P(n) DatumGetBoxP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_CIRCLE_P(n) DatumGetCircleP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_PATH_P(n) DatumGetPathP(VQ_GETARG_DATUM(n))
#define VQ_GETARG_PATH_P_COPY(n) DatumGetPathPCopy(VQ_GETARG_DATUM(n))
#define VQ_GETARG_POLYGON_P(n) DatumGetPolygonP(VQ_GETARG_DATUM(n))

/* Both coordinates fuzzy-equal. */
static inline bool
geo_points_equal(const Point *a, const Point *b)
{
	return geo_eq(a->x, b->x) && geo_eq(a->y, b->y);
}

/*
 * A predicate of two polygon arguments, a and b in expr; an expanded copy
 * of either is freed before the result is returned.
 */
#define GEO_POLYGON_PREDICATE(name, expr) \
	Datum \
	name(VQ_FUNCTION_ARGS) \
	{ \
		POLYGON    *a = VQ_GETARG_POLYGON_P(0); \
		POLYGON    *b = VQ_GETARG_POLYGON_P(1); \
		bool		result = (expr); \
		VQ_FREE_IF_COPY(a, 0); \
		VQ_FREE_IF_COPY(b, 1); \
		VQ_RETURN_BOOL(result); \
	}

/* Shared numeric primitives. */
extern double vq_hypot(double x, double y);
extern double point_dt(const Point *pt1, const Point *pt2);
extern double point_sl(const Point *pt1, const Point *pt2);
extern void box_from_coords(BOX *box, double x1, double x2, double y1, double y2);
extern void line_from_points(LINE *line, const Point *pt1, const Point *pt2);
extern void line_from_point_slope(LINE *line, const Point *pt, double m);
extern void make_bound_box(POLYGON *poly);
extern Point *geo_point_copy(const Point *pt);
extern BOX *geo_box_copy(const BOX *box);
extern CIRCLE *geo_circle_copy(const CIRCLE *circle);

/* Allocation of the variable-length values, with the "too many points" test. */
extern PATH *geo_path_alloc(int point_count);
extern POLYGON *geo_polygon_alloc(int point_count);

/* The text of a point list: none, open ("[...]") or closed ("(...)"). */
enum class PathKind
{
	None,
	Open,
	Closed,
};
extern char *path_encode(PathKind kind, int point_count, const Point *pt);

/* Segment and line primitives that the path and polygon relations use. */
extern bool geo_point_on_segment(const Point *pt, const LSEG *lseg);
extern bool geo_line_intersection(Point *result, const LINE *l1, const LINE *l2);
extern bool geo_segments_intersect(const LSEG *l1, const LSEG *l2);
extern bool geo_segment_intersection(Point *result, const LSEG *l1, const LSEG *l2);
extern double geo_point_segment_distance(const Point *pt, const LSEG *lseg);
extern double geo_segment_distance(const LSEG *l1, const LSEG *l2);
extern bool geo_boxes_overlap(const BOX *b1, const BOX *b2);
extern bool geo_box_holds_box(const BOX *b1, const BOX *b2);
extern bool geo_lines_parallel(const LINE *l1, const LINE *l2);

/* ERROR 0A000 'function "name" not implemented'. */
vq_attribute_noreturn extern void geo_function_not_implemented(const char *name);

/* 0 outside, 1 inside, 2 on the boundary. */
extern int	point_in_polygon(const Point *pt, int point_count, const Point *plist);

#endif							/* VQ_UTILS_GEO_DECLS_H */
