/*
 * geo_ops.cpp
 *	  The seven geometric types: their text and binary forms and the numeric
 *	  primitives (hypotenuse, point distance and slope, box and line
 *	  normalisation, polygon bounding box) that the operators in
 *	  geo_funcs.cpp, the distances in geo_dist.cpp and the path and polygon
 *	  relations in geo_poly.cpp build on.
 *
 * Numbers are read in decimal notation (sign, digits with an optional
 * point, optional exponent) or as the spellings our own "%.*g" output gives
 * the infinities and NaN ("inf", "-inf", "nan"), so that every value this
 * file prints reads back; the C library's strtod alone would also take
 * hexadecimal floats, NaN payloads and "infinity", which are refused.
 *
 * The line type has no text or binary form yet: all four of its routines
 * refuse.  A line is made only by the constructors and is never shown.
 */
#include "vortaq.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <string.h>

#include <utility>

#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "port/vq_strings.h"
#include "utils/elog.h"
#include "utils/float.h"
#include "utils/fmgrprotos.h"
#include "utils/geo_decls.h"
#include "utils/guc.h"

/* ---------- numeric primitives ---------- */

double
vq_hypot(double x, double y)
{
	if (isinf(x) || isinf(y))
		return get_float8_infinity();
	if (isnan(x) || isnan(y))
		return get_float8_nan();
	x = fabs(x);
	y = fabs(y);
	if (x < y)
	{
		double		t = x;

		x = y;
		y = t;
	}
	if (y == 0.0)
		return x;
	double		r = y / x;

	return x * sqrt(1.0 + r * r);
}

double
point_dt(const Point *pt1, const Point *pt2)
{
	return vq_hypot(pt1->x - pt2->x, pt1->y - pt2->y);
}

double
point_sl(const Point *pt1, const Point *pt2)
{
	if (geo_eq(pt1->x, pt2->x))
		return GEO_VERTICAL_SLOPE;
	return (pt1->y - pt2->y) / (pt1->x - pt2->x);
}

void
box_from_coords(BOX *box, double x1, double x2, double y1, double y2)
{
	box->high.x = x1 > x2 ? x1 : x2;
	box->low.x = x1 > x2 ? x2 : x1;
	box->high.y = y1 > y2 ? y1 : y2;
	box->low.y = y1 > y2 ? y2 : y1;
}

void
line_from_points(LINE *line, const Point *pt1, const Point *pt2)
{
	if (geo_eq(pt1->x, pt2->x))
	{
		line->a = -1.0;
		line->b = 0.0;
		line->c = pt1->x;
	}
	else if (geo_eq(pt1->y, pt2->y))
	{
		line->a = 0.0;
		line->b = -1.0;
		line->c = pt1->y;
	}
	else
	{
		line->a = (pt2->y - pt1->y) / (pt2->x - pt1->x);
		line->b = -1.0;
		line->c = pt1->y - line->a * pt1->x;
	}
	line->reserved = 0.0;
}

void
line_from_point_slope(LINE *line, const Point *pt, double m)
{
	if (m == GEO_VERTICAL_SLOPE)
	{
		line->a = -1.0;
		line->b = 0.0;
		line->c = pt->x;
	}
	else
	{
		line->a = m;
		line->b = -1.0;
		line->c = pt->y - m * pt->x;
	}
	line->reserved = 0.0;
}

void
make_bound_box(POLYGON *poly)
{
	if (poly->point_count <= 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("cannot create bounding box for empty polygon")));

	double		x1 = poly->p[0].x;
	double		x2 = x1;
	double		y1 = poly->p[0].y;
	double		y2 = y1;

	for (int i = 1; i < poly->point_count; i++)
	{
		if (poly->p[i].x < x1)
			x1 = poly->p[i].x;
		if (poly->p[i].x > x2)
			x2 = poly->p[i].x;
		if (poly->p[i].y < y1)
			y1 = poly->p[i].y;
		if (poly->p[i].y > y2)
			y2 = poly->p[i].y;
	}
	box_from_coords(&poly->bounding_box, x1, x2, y1, y2);
}

Point *
geo_point_copy(const Point *pt)
{
	if (pt == nullptr)
		return nullptr;
	Point	   *result = palloc_object<Point>();

	*result = *pt;
	return result;
}

BOX *
geo_box_copy(const BOX *box)
{
	BOX		   *result = palloc_object<BOX>();

	*result = *box;
	return result;
}

CIRCLE *
geo_circle_copy(const CIRCLE *circle)
{
	if (circle == nullptr)
		return nullptr;
	CIRCLE	   *result = palloc_object<CIRCLE>();

	*result = *circle;
	return result;
}

/*
 * The size of a path or polygon of point_count points after its header, computed
 * in 32 bits as stored sizes are: a count whose size does not fit is
 * refused before anything is allocated.
 */
static int32
points_size(int point_count, int32 header)
{
	int32		base = 0;
	int32		total = 0;

	if (__builtin_mul_overflow(static_cast<int32>(point_count), static_cast<int32>(sizeof(Point)), &base) ||
		__builtin_add_overflow(base, header, &total) || total <= base)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("too many points requested")));
	return total;
}

PATH *
geo_path_alloc(int point_count)
{
	int32		size = points_size(point_count, offsetof(PATH, p));
	PATH	   *path = static_cast<PATH *>(palloc0(size));

	SET_VARSIZE(path, size);
	path->point_count = point_count;
	return path;
}

POLYGON *
geo_polygon_alloc(int point_count)
{
	int32		size = points_size(point_count, offsetof(POLYGON, p));
	POLYGON    *poly = static_cast<POLYGON *>(palloc0(size));

	SET_VARSIZE(poly, size);
	poly->point_count = point_count;
	return poly;
}

/* ---------- text input ---------- */

static bool
is_geo_space(char c)
{
	return isspace(static_cast<unsigned char>(c)) != 0;
}

static const char *
skip_space(const char *s)
{
	while (*s && is_geo_space(*s))
		s++;
	return s;
}

/*
 * Reads one number at *s (after optional white space): the decimal syntax,
 * or "inf" / "nan" in any case with an optional sign before "inf".  False
 * when no character was consumed.
 */
static bool
read_number(const char **s, double *val)
{
	const char *start = skip_space(*s);
	const char *p = start;

	if (*p == '+' || *p == '-')
		p++;
	if (vq_strncasecmp(p, "inf", 3) == 0)
	{
		*val = *start == '-' ? -get_float8_infinity() : get_float8_infinity();
		*s = p + 3;
		return true;
	}
	if (p == start && vq_strncasecmp(p, "nan", 3) == 0)
	{
		*val = get_float8_nan();
		*s = p + 3;
		return true;
	}
	p = float_decimal_end(start);
	if (p == nullptr)
		return false;

	/* the span holds nothing strtod could read as more than decimal */
	char	   *span = pnstrdup(start, p - start);

	*val = strtod(span, nullptr);
	pfree(span);
	*s = p;
	return true;
}

/* The state of one text input: the whole text (for messages) and the type. */
namespace
{

struct GeoInput
{
	const char *orig;
	const char *typname;
};

}								/* namespace */

vq_attribute_noreturn static void
geo_syntax_error(const GeoInput &in)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type %s: \"%s\"", in.typname, in.orig)));
	__builtin_unreachable();
}

/* One number with the white space around it (the circle radius). */
static double
decode_single(const GeoInput &in, const char **s)
{
	double		val;

	if (!read_number(s, &val))
		geo_syntax_error(in);
	*s = skip_space(*s);
	return val;
}

/* One point: x,y or (x,y). */
static void
decode_pair(const GeoInput &in, const char **s, Point *pt)
{
	const char *p = skip_space(*s);
	bool		paren = false;

	if (*p == '(')
	{
		paren = true;
		p = skip_space(p + 1);
	}
	if (!read_number(&p, &pt->x))
		geo_syntax_error(in);
	p = skip_space(p);
	if (*p != ',')
		geo_syntax_error(in);
	p = skip_space(p + 1);
	if (!read_number(&p, &pt->y))
		geo_syntax_error(in);
	p = skip_space(p);
	if (paren)
	{
		if (*p != ')')
			geo_syntax_error(in);
		p = skip_space(p + 1);
	}
	*s = p;
}

/*
 * point_count points, possibly within one level of '(' ... ')' or, where
 * open_allowed, '[' ... ']'; *isopen tells whether '[' opened the list.
 */
static void
decode_points(const GeoInput &in, const char **s, bool open_allowed, int point_count, Point *pts,
			  bool *isopen)
{
	const char *p = skip_space(*s);
	int			depth = 0;

	*isopen = false;
	if (*p == '[')
	{
		if (!open_allowed)
			geo_syntax_error(in);
		*isopen = true;
		depth = 1;
		p = skip_space(p + 1);
	}
	else if (*p == '(')
	{
		const char *next = skip_space(p + 1);

		if (*next == '(')
		{
			depth = 1;
			p = next;
		}
		else if (strrchr(p, '(') == p)
		{
			depth = 1;
			p = next;
		}
	}
	for (int i = 0; i < point_count; i++)
	{
		decode_pair(in, &p, &pts[i]);
		if (*p == ',')
			p++;
	}
	if (depth == 1)
	{
		if (*p == ')' || (*p == ']' && *isopen))
			p = skip_space(p + 1);
		else
			geo_syntax_error(in);
	}
	*s = p;
}

/* The number of points of a path or polygon text, from its commas. */
static int
count_points(const char *s)
{
	int			ncommas = 0;

	for (; *s; s++)
		if (*s == ',')
			ncommas++;
	return ncommas % 2 == 1 ? (ncommas + 1) / 2 : -1;
}

static void
expect_end(const GeoInput &in, const char *s)
{
	if (*s != '\0')
		geo_syntax_error(in);
}

Datum
point_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "point"};
	const char *s = in.orig;
	Point	   *pt = palloc_object<Point>();

	decode_pair(in, &s, pt);
	expect_end(in, s);
	VQ_RETURN_POINTER(pt);
}

Datum
lseg_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "lseg"};
	const char *s = in.orig;
	LSEG	   *lseg = palloc_object<LSEG>();
	bool		isopen;

	decode_points(in, &s, true, 2, lseg->p, &isopen);
	expect_end(in, s);
	VQ_RETURN_POINTER(lseg);
}

/*
 * The box of two corners as read, the coordinates of each axis swapped when
 * the first is the smaller.  Text and binary input share this rule, so a
 * box with a NaN coordinate (which compares neither way) comes back from
 * either form as it was sent.
 */
static BOX *
box_with_corners(const Point &high, const Point &low)
{
	BOX		   *box = palloc_object<BOX>();

	box->high = high;
	box->low = low;
	if (box->high.x < box->low.x)
		std::swap(box->high.x, box->low.x);
	if (box->high.y < box->low.y)
		std::swap(box->high.y, box->low.y);
	return box;
}

Datum
box_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "box"};
	const char *s = in.orig;
	Point		corners[2];
	bool		isopen;

	decode_points(in, &s, false, 2, corners, &isopen);
	expect_end(in, s);

	VQ_RETURN_POINTER(box_with_corners(corners[0], corners[1]));
}

Datum
path_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "path"};
	int			point_count = count_points(in.orig);

	if (point_count <= 0)
		geo_syntax_error(in);

	const char *s = skip_space(in.orig);
	int			depth = 0;

	if (*s == '(' && strchr(s + 1, '(') == nullptr)
	{
		depth = 1;
		s++;
	}

	PATH	   *path = geo_path_alloc(point_count);
	bool		isopen;

	decode_points(in, &s, true, point_count, path->p, &isopen);
	if (depth == 0 ? *s != '\0' : *s != ')')
		geo_syntax_error(in);
	path->closed = isopen ? 0 : 1;
	path->reserved = 0;
	VQ_RETURN_POINTER(path);
}

Datum
poly_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "polygon"};
	int			point_count = count_points(in.orig);

	if (point_count <= 0)
		geo_syntax_error(in);

	POLYGON    *poly = geo_polygon_alloc(point_count);
	const char *s = in.orig;
	bool		isopen;

	decode_points(in, &s, false, point_count, poly->p, &isopen);
	expect_end(in, s);
	make_bound_box(poly);
	VQ_RETURN_POINTER(poly);
}

Datum
circle_in(VQ_FUNCTION_ARGS)
{
	GeoInput	in = {VQ_GETARG_CSTRING(0), "circle"};
	const char *s = skip_space(in.orig);
	int			depth = 0;

	if (*s == '<' || *s == '(')
	{
		const char *next = skip_space(s + 1);

		depth = 1;
		if (*next == '(')
			s = next;
	}

	CIRCLE	   *circle = palloc_object<CIRCLE>();

	decode_pair(in, &s, &circle->center);
	if (*s == ',')
		s++;
	s = skip_space(s);
	circle->radius = decode_single(in, &s);
	if (circle->radius < 0)
		geo_syntax_error(in);
	if (depth > 0)
	{
		if (*s == ')' || *s == '>')
			s = skip_space(s + 1);
		else
			geo_syntax_error(in);
	}
	expect_end(in, s);
	VQ_RETURN_POINTER(circle);
}

/* ---------- text output ---------- */

/* One coordinate at the precision extra_float_digits gives. */
static void
append_number(StringInfo buf, double value)
{
	char		text[VQ_DOUBLE_G_BUFSIZE];
	const int	len = vq_format_double_g(value, Max(DBL_DIG + extra_float_digits, 1), text);

	appendBinaryStringInfo(buf, text, len);
}

static void
append_point(StringInfo buf, const Point *pt)
{
	appendStringInfoChar(buf, '(');
	append_number(buf, pt->x);
	appendStringInfoChar(buf, ',');
	append_number(buf, pt->y);
	appendStringInfoChar(buf, ')');
}

char *
path_encode(PathKind kind, int point_count, const Point *pt)
{
	int32		room;

	/* the limit of the text a point list may take, as stored sizes are */
	if (__builtin_mul_overflow(static_cast<int32>(point_count), 54, &room))
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("too many points requested")));

	StringInfoData buf;

	initStringInfo(&buf);
	if (kind == PathKind::Open)
		appendStringInfoChar(&buf, '[');
	else if (kind == PathKind::Closed)
		appendStringInfoChar(&buf, '(');
	for (int i = 0; i < point_count; i++)
	{
		if (i > 0)
			appendStringInfoChar(&buf, ',');
		append_point(&buf, &pt[i]);
	}
	if (kind == PathKind::Open)
		appendStringInfoChar(&buf, ']');
	else if (kind == PathKind::Closed)
		appendStringInfoChar(&buf, ')');
	return buf.data;
}

Datum
point_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(path_encode(PathKind::None, 1, VQ_GETARG_POINT_P(0)));
}

Datum
lseg_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(path_encode(PathKind::Open, 2, VQ_GETARG_LSEG_P(0)->p));
}

Datum
box_out(VQ_FUNCTION_ARGS)
{
	BOX		   *box = VQ_GETARG_BOX_P(0);
	Point		corners[2] = {box->high, box->low};

	VQ_RETURN_CSTRING(path_encode(PathKind::None, 2, corners));
}

Datum
path_out(VQ_FUNCTION_ARGS)
{
	PATH	   *path = VQ_GETARG_PATH_P(0);

	VQ_RETURN_CSTRING(path_encode(path->closed ? PathKind::Closed : PathKind::Open, path->point_count,
								  path->p));
}

Datum
poly_out(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(0);

	VQ_RETURN_CSTRING(path_encode(PathKind::Closed, poly->point_count, poly->p));
}

Datum
circle_out(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(0);
	StringInfoData buf;

	initStringInfo(&buf);
	appendStringInfoChar(&buf, '<');
	append_point(&buf, &circle->center);
	appendStringInfoChar(&buf, ',');
	append_number(&buf, circle->radius);
	appendStringInfoChar(&buf, '>');
	VQ_RETURN_CSTRING(buf.data);
}

/* ---------- binary forms ---------- */

static StringInfo
message_arg(FunctionCallFrame *fcinfo)
{
	return reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
}

static void
recv_point(StringInfo msg, Point *pt)
{
	pt->x = wq_getmsgfloat8(msg);
	pt->y = wq_getmsgfloat8(msg);
}

static void
send_point(StringInfo buf, const Point *pt)
{
	wq_sendfloat8(buf, pt->x);
	wq_sendfloat8(buf, pt->y);
}

/*
 * A point count read from a message: within [1, limit], and the message
 * must hold that many points before room is allocated for them (a short
 * message is the message routines' own error).
 */
static int
recv_point_count(StringInfo msg, int limit, const char *typname)
{
	int32		point_count = static_cast<int32>(wq_getmsgint(msg, sizeof(int32)));

	if (point_count <= 0 || point_count > limit)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid number of points in external \"%s\" value", typname)));
	if (static_cast<int64>(point_count) * static_cast<int64>(sizeof(Point)) > msg->content_length - msg->cursor)
		(void) wq_getmsgbytes(msg, msg->content_length - msg->cursor + 1);
	return point_count;
}

Datum
point_recv(VQ_FUNCTION_ARGS)
{
	Point	   *pt = palloc_object<Point>();

	recv_point(message_arg(fcinfo), pt);
	VQ_RETURN_POINTER(pt);
}

Datum
point_send(VQ_FUNCTION_ARGS)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	send_point(&buf, VQ_GETARG_POINT_P(0));
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
lseg_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = message_arg(fcinfo);
	LSEG	   *lseg = palloc_object<LSEG>();

	recv_point(msg, &lseg->p[0]);
	recv_point(msg, &lseg->p[1]);
	VQ_RETURN_POINTER(lseg);
}

Datum
lseg_send(VQ_FUNCTION_ARGS)
{
	LSEG	   *lseg = VQ_GETARG_LSEG_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	send_point(&buf, &lseg->p[0]);
	send_point(&buf, &lseg->p[1]);
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
box_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = message_arg(fcinfo);
	Point		high;
	Point		low;

	recv_point(msg, &high);
	recv_point(msg, &low);
	VQ_RETURN_POINTER(box_with_corners(high, low));
}

Datum
box_send(VQ_FUNCTION_ARGS)
{
	BOX		   *box = VQ_GETARG_BOX_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	send_point(&buf, &box->high);
	send_point(&buf, &box->low);
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
path_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = message_arg(fcinfo);
	int			closed = wq_getmsgbyte(msg);
	int			point_count = recv_point_count(msg, 134217725, "path");
	PATH	   *path = geo_path_alloc(point_count);

	path->closed = closed != 0 ? 1 : 0;
	path->reserved = 0;
	for (int i = 0; i < point_count; i++)
		recv_point(msg, &path->p[i]);
	VQ_RETURN_POINTER(path);
}

Datum
path_send(VQ_FUNCTION_ARGS)
{
	PATH	   *path = VQ_GETARG_PATH_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendbyte(&buf, path->closed ? 1 : 0);
	wq_sendint(&buf, path->point_count, sizeof(int32));
	for (int i = 0; i < path->point_count; i++)
		send_point(&buf, &path->p[i]);
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
poly_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = message_arg(fcinfo);
	int			point_count = recv_point_count(msg, 134217724, "polygon");
	POLYGON    *poly = geo_polygon_alloc(point_count);

	for (int i = 0; i < point_count; i++)
		recv_point(msg, &poly->p[i]);
	make_bound_box(poly);
	VQ_RETURN_POINTER(poly);
}

Datum
poly_send(VQ_FUNCTION_ARGS)
{
	POLYGON    *poly = VQ_GETARG_POLYGON_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, poly->point_count, sizeof(int32));
	for (int i = 0; i < poly->point_count; i++)
		send_point(&buf, &poly->p[i]);
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

Datum
circle_recv(VQ_FUNCTION_ARGS)
{
	StringInfo	msg = message_arg(fcinfo);
	CIRCLE	   *circle = palloc_object<CIRCLE>();

	recv_point(msg, &circle->center);
	circle->radius = wq_getmsgfloat8(msg);
	if (circle->radius < 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
				 errmsg("invalid radius in external \"circle\" value")));
	VQ_RETURN_POINTER(circle);
}

Datum
circle_send(VQ_FUNCTION_ARGS)
{
	CIRCLE	   *circle = VQ_GETARG_CIRCLE_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	send_point(&buf, &circle->center);
	wq_sendfloat8(&buf, circle->radius);
	VQ_RETURN_POINTER(wq_endtypsend(&buf));
}

/* ---------- line: no text or binary form ---------- */

vq_attribute_noreturn static void
line_not_implemented(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("type \"line\" not yet implemented")));
	__builtin_unreachable();
}

void
geo_function_not_implemented(const char *name)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("function \"%s\" not implemented", name)));
	__builtin_unreachable();
}

Datum
line_in(VQ_FUNCTION_ARGS)
{
	line_not_implemented();
}

Datum
line_out(VQ_FUNCTION_ARGS)
{
	line_not_implemented();
}

Datum
line_recv(VQ_FUNCTION_ARGS)
{
	line_not_implemented();
}

Datum
line_send(VQ_FUNCTION_ARGS)
{
	line_not_implemented();
}
