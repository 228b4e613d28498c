/*
 * geo_ops_test.cpp
 *	  The geometric operators and functions: the fuzzy comparisons against
 *	  the exact ones, ordering by area and length, measures, constructors
 *	  and conversions with their errors, the point arithmetic on every
 *	  type, distances (never negative), closest points, intersections and
 *	  the relations of polygons and paths.
 */
#include "vq_test_cluster.h"
#include "geo_test_support.h"

#include <math.h>

namespace
{

// Adds nothing to its base; it gives these tests their own suite name. Unlike GeoIoTest it neither
// sets nor restores extra_float_digits, yet the expected texts depend on it: the float results
// below are written with 15 significant digits, so sqrt(2) is expected as 1.4142135623731, its
// fifteenth digit being a dropped trailing zero. A test added here that changes the setting has to
// put it back.
class GeoOpsTest : public VqCatalogContextTest
{
};

// Calls the C helpers directly on plain doubles and structs, so it needs no fixture, while the
// tests after it reach the routines by name through run_geo_cases. A failure here tends to explain
// several failures there, because the same tolerance and the same vertical-slope value show up in
// those tables.
TEST(GeoPrimitives, FuzzyComparisonsAndHypot)
{
	// The next three checks bracket the tolerance instead of naming it: a difference of 5e-7 still
	// counts as equal and one of 2e-6 does not. The tables below use the same two sizes, written
	// as 0.0000005 and 0.000002.
	EXPECT_TRUE(geo_eq(0.0, 5.0e-7));
	EXPECT_FALSE(geo_eq(0.0, 2.0e-6));
	EXPECT_TRUE(geo_ne(0.0, 2.0e-6));
	// Comparisons with NaN are false, so NaN is neither equal nor unequal to anything, itself
	// included. geo_ne therefore cannot be replaced by the negation of geo_eq, which would turn
	// the second check true.
	EXPECT_FALSE(geo_eq(NAN, NAN));
	EXPECT_FALSE(geo_ne(NAN, 1.0));
	// The 3-4-5 triangle has an exact result, so EXPECT_EQ on doubles is justified. The second
	// call swaps the sizes and makes one negative: neither order nor sign may matter.
	EXPECT_EQ(vq_hypot(3, 4), 5.0);
	EXPECT_EQ(vq_hypot(-4, 3), 5.0);
	// With one side zero the result is the other side's magnitude, here 2 and not -2.
	EXPECT_EQ(vq_hypot(0, -2), 2.0);
	// An infinite side decides the result even when the other is NaN, as with the C library's
	// hypot. The infinity test has to come before the NaN test, or this would return NaN; the next
	// check shows that NaN does spread when no side is infinite.
	EXPECT_TRUE(isinf(vq_hypot(INFINITY, NAN)));
	EXPECT_TRUE(isnan(vq_hypot(NAN, 1)));
	// Squaring 1e300 gives 1e600, far above the largest double of about 1.8e308, so a plain
	// sqrt(x*x + y*y) would return infinity. Factoring out the larger side keeps the numbers in
	// range: 1e300 * sqrt(1 + 1).
	EXPECT_EQ(vq_hypot(1e300, 1e300), 1e300 * sqrt(2.0));

	Point		a = {1, 1};
	// The x values differ by 5e-7, inside the tolerance, while the y values are 6 apart. An exact
	// comparison would find a steep but ordinary slope of about 6 / 5e-7 = 1.2e7.
	Point		b = {1.0000005, 7};

	// The largest finite double stands for the slope of a vertical line, and the tolerance decides
	// what is vertical. The point_slope case further down expects the same value, rounded to 15
	// digits in its text.
	EXPECT_EQ(point_sl(&a, &b), 1.7976931348623157e308);

	LINE		l;

	// Takes the vertical marker back in. It must be recognised by its value before any arithmetic,
	// since multiplying such a slope by a coordinate larger than 1 overflows.
	line_from_point_slope(&l, &a, 1.7976931348623157e308);
	EXPECT_EQ(l.a, -1.0);
	EXPECT_EQ(l.b, 0.0);
	// The coefficients satisfy a*x + b*y + c = 0. With a = -1 and b = 0 the c term is the point's
	// x, so -x + 1 = 0 describes the vertical line x = 1 through (1,1).
	EXPECT_EQ(l.c, 1.0);
}

// Many names compare a measure and not a position. box_eq holds for a 2 by 2 and a 4 by 1 box
// because both have area 4, while box_same looks at the corners and refuses them. circle_eq
// accepts equal circles with different centres, lseg_lt compares the lengths 1 and 2, and the
// path_n routines compare point counts, whether a path is open or closed.
TEST_F(GeoOpsTest, ComparisonsAndPositions)
{
	// A row holds the routine, its arguments as type and text, the result type, and the expected
	// text, which may also be NULL or an error. A line is written as two points on it. Tolerance
	// differs by type: with a gap of 0.0000005, box_left is false but poly_left is true. Touching
	// circles overlap, since the distance 2 equals 1 + 1, and are not strictly below one another.
	// lseg_eq pairs the end points in order, so a reversed segment is unequal. A line does not
	// intersect itself, because it counts as parallel.
	run_geo_cases({
		{"point_eq", {{"point", "(0,0)"}, {"point", "(0.0000005,0)"}}, "bool", "t"},
		{"point_eq", {{"point", "(0,0)"}, {"point", "(0.000002,0)"}}, "bool", "f"},
		{"point_ne", {{"point", "(0,0)"}, {"point", "(0.000002,0)"}}, "bool", "t"},
		{"point_eq", {{"point", "(nan,0)"}, {"point", "(nan,0)"}}, "bool", "f"},
		{"point_ne", {{"point", "(nan,0)"}, {"point", "(nan,0)"}}, "bool", "f"},
		{"point_left", {{"point", "(0,5)"}, {"point", "(1,0)"}}, "bool", "t"},
		{"point_above", {{"point", "(0,5)"}, {"point", "(1,0)"}}, "bool", "t"},
		{"point_vert", {{"point", "(1,5)"}, {"point", "(1.0000001,0)"}}, "bool", "t"},
		{"box_eq", {{"box", "(2,2),(0,0)"}, {"box", "(4,1),(0,0)"}}, "bool", "t"},
		{"box_same", {{"box", "(2,2),(0,0)"}, {"box", "(4,1),(0,0)"}}, "bool", "f"},
		{"box_lt", {{"box", "(1,1),(0,0)"}, {"box", "(4,1),(0,0)"}}, "bool", "t"},
		{"box_left", {{"box", "(1,1),(0,0)"}, {"box", "(3,3),(1.0000005,0)"}}, "bool", "f"},
		{"poly_left", {{"polygon", "(0,0),(0,1),(1,1),(1,0)"},
					   {"polygon", "(1.0000005,0),(1.0000005,3),(3,3),(3,0)"}}, "bool", "t"},
		{"box_overlap", {{"box", "(2,2),(0,0)"}, {"box", "(3,3),(2.0000005,1)"}}, "bool", "t"},
		{"box_contain", {{"box", "(3,3),(0,0)"}, {"box", "(2,2),(1,1)"}}, "bool", "t"},
		{"box_contained", {{"box", "(3,3),(0,0)"}, {"box", "(2,2),(1,1)"}}, "bool", "f"},
		{"box_below_eq", {{"box", "(1,1),(0,0)"}, {"box", "(1,2),(0,1)"}}, "bool", "t"},
		{"box_below", {{"box", "(1,1),(0,0)"}, {"box", "(1,2),(0,1)"}}, "bool", "f"},
		{"lseg_eq", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(1,1),(0,0)]"}}, "bool", "f"},
		{"lseg_eq", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(0,0),(1,1.0000005)]"}}, "bool", "t"},
		{"lseg_lt", {{"lseg", "[(0,0),(1,0)]"}, {"lseg", "[(5,5),(5,7)]"}}, "bool", "t"},
		{"lseg_perp", {{"lseg", "[(0,0),(1,0)]"}, {"lseg", "[(5,5),(5,7)]"}}, "bool", "t"},
		{"lseg_perp", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(0,0),(1,-1)]"}}, "bool", "t"},
		{"lseg_parallel", {{"lseg", "[(0,0),(0,1)]"}, {"lseg", "[(3,0),(3,7)]"}}, "bool", "t"},
		{"lseg_vertical", {{"lseg", "[(3,0),(3,7)]"}}, "bool", "t"},
		{"lseg_horizontal", {{"lseg", "[(3,0),(3,7)]"}}, "bool", "f"},
		{"line_eq", {{"line", "(0,0),(1,1)"}, {"line", "(2,2),(3,3)"}}, "bool", "t"},
		{"line_eq", {{"line", "(0,0),(1,1)"}, {"line", "(0,1),(1,2)"}}, "bool", "f"},
		{"line_intersect", {{"line", "(0,0),(1,1)"}, {"line", "(0,0),(1,1)"}}, "bool", "f"},
		{"line_intersect", {{"line", "(0,0),(1,1)"}, {"line", "(0,0),(1,2)"}}, "bool", "t"},
		{"line_parallel", {{"line", "(0,0),(0,1)"}, {"line", "(2,0),(2,1)"}}, "bool", "t"},
		{"line_perp", {{"line", "(0,0),(0,1)"}, {"line", "(0,0),(1,0)"}}, "bool", "t"},
		{"line_perp", {{"line", "(0,0),(1,1)"}, {"line", "(0,0),(1,-1)"}}, "bool", "t"},
		{"line_vertical", {{"line", "(2,0),(2,1)"}}, "bool", "t"},
		{"line_horizontal", {{"line", "(2,0),(2,1)"}}, "bool", "f"},
		{"path_n_lt", {{"path", "(0,0),(1,1)"}, {"path", "[(0,0),(1,1),(2,2)]"}}, "bool", "t"},
		{"path_n_eq", {{"path", "(0,0),(1,1)"}, {"path", "[(5,0),(1,9)]"}}, "bool", "t"},
		{"circle_eq", {{"circle", "<(0,0),1>"}, {"circle", "<(5,5),1>"}}, "bool", "t"},
		{"circle_same", {{"circle", "<(0,0),1>"}, {"circle", "<(5,5),1>"}}, "bool", "f"},
		{"circle_lt", {{"circle", "<(0,0),1>"}, {"circle", "<(5,5),2>"}}, "bool", "t"},
		{"circle_overlap", {{"circle", "<(0,0),1>"}, {"circle", "<(2,0),1>"}}, "bool", "t"},
		{"circle_overlap", {{"circle", "<(0,0),1>"}, {"circle", "<(2.1,0),1>"}}, "bool", "f"},
		{"circle_contain", {{"circle", "<(0,0),2>"}, {"circle", "<(1,0),1>"}}, "bool", "t"},
		{"circle_left", {{"circle", "<(0,0),1>"}, {"circle", "<(3,0),1>"}}, "bool", "t"},
		{"circle_below", {{"circle", "<(0,0),1>"}, {"circle", "<(0,2),1>"}}, "bool", "f"},
		{"circle_overbelow", {{"circle", "<(0,0),1>"}, {"circle", "<(0,2),1>"}}, "bool", "t"},
	});
}

// Closing a path changes its measures: the closed triangle has length 3 + 4 + 5 = 12, the open one
// 3 + 4 = 7. Its area is 3 * 4 / 2 = 6 in either winding direction, so the sign of the sum must be
// dropped, and an open path has no area and yields NULL.
TEST_F(GeoOpsTest, MeasuresAndConversions)
{
	// A polygon's circle is centred on the mean of its vertices, with their mean distance as
	// radius, so coinciding vertices give radius zero and the "empty polygon" error. box_circle
	// passes through the corners and circle_box is inscribed, so they undo each other for a
	// square. circle_poly starts at the leftmost point and steps 90 degrees for four points; the
	// e-17 residues are rounding in the sine and cosine. It refuses radius 0.0000001 as zero
	// within tolerance, although cr_circle accepts 0. At 16 bytes a point, 2147483647 points
	// exceed a 32-bit size.
	run_geo_cases({
		{"path_length", {{"path", "((0,0),(3,0),(3,4))"}}, "float8", "12"},
		{"path_length", {{"path", "[(0,0),(3,0),(3,4)]"}}, "float8", "7"},
		{"path_area", {{"path", "((0,0),(3,0),(3,4))"}}, "float8", "6"},
		{"path_area", {{"path", "((3,4),(3,0),(0,0))"}}, "float8", "6"},
		{"path_area", {{"path", "[(0,0),(3,0),(3,4)]"}}, "float8", "NULL"},
		{"box_area", {{"box", "(3,2),(1,1)"}}, "float8", "2"},
		{"box_width", {{"box", "(3,2),(1,1)"}}, "float8", "2"},
		{"box_height", {{"box", "(3,2),(1,1)"}}, "float8", "1"},
		{"box_center", {{"box", "(3,2),(1,1)"}}, "point", "(2,1.5)"},
		{"box_diagonal", {{"box", "(3,2),(1,1)"}}, "lseg", "[(3,2),(1,1)]"},
		{"lseg_length", {{"lseg", "[(0,0),(3,4)]"}}, "float8", "5"},
		{"lseg_center", {{"lseg", "[(0,0),(3,4)]"}}, "point", "(1.5,2)"},
		{"point_slope", {{"point", "(0,0)"}, {"point", "(2,1)"}}, "float8", "0.5"},
		{"point_slope", {{"point", "(1,0)"}, {"point", "(1,1)"}}, "float8", "1.79769313486232e+308"},
		{"path_npoints", {{"path", "[(0,0),(3,0),(3,4)]"}}, "int4", "3"},
		{"poly_npoints", {{"polygon", "(0,0),(3,0),(3,4)"}}, "int4", "3"},
		{"circle_area", {{"circle", "<(0,0),2>"}}, "float8", "12.5663706143592"},
		{"circle_diameter", {{"circle", "<(0,0),2>"}}, "float8", "4"},
		{"circle_radius", {{"circle", "<(0,0),2>"}}, "float8", "2"},
		{"circle_center", {{"circle", "<(1,5),2>"}}, "point", "(1,5)"},
		{"poly_center", {{"polygon", "(0,0),(2,0),(2,2),(0,2)"}}, "point", "(1,1)"},
		{"poly_center", {{"polygon", "(1,1)"}}, "point",
		 "ERROR 22023: cannot convert empty polygon to circle"},
		{"poly_circle", {{"polygon", "(1,1),(1,1),(1,1)"}}, "circle",
		 "ERROR 22023: cannot convert empty polygon to circle"},
		{"poly_circle", {{"polygon", "(0,0),(2,0),(2,2),(0,2)"}}, "circle", "<(1,1),1.4142135623731>"},
		{"construct_point", {{"float8", "1.5"}, {"float8", "-2"}}, "point", "(1.5,-2)"},
		{"lseg_construct", {{"point", "(3,4)"}, {"point", "(1,2)"}}, "lseg", "[(3,4),(1,2)]"},
		{"points_box", {{"point", "(3,0)"}, {"point", "(1,2)"}}, "box", "(3,2),(1,0)"},
		{"box_poly", {{"box", "(3,2),(1,0)"}}, "polygon", "((1,0),(1,2),(3,2),(3,0))"},
		{"poly_box", {{"polygon", "(1,0),(1,2),(3,2),(3,0)"}}, "box", "(3,2),(1,0)"},
		{"box_circle", {{"box", "(2,2),(0,0)"}}, "circle", "<(1,1),1.4142135623731>"},
		{"circle_box", {{"circle", "<(0,0),1.4142135623730951>"}}, "box", "(1,1),(-1,-1)"},
		{"cr_circle", {{"point", "(1,2)"}, {"float8", "3"}}, "circle", "<(1,2),3>"},
		{"cr_circle", {{"point", "(1,2)"}, {"float8", "0"}}, "circle", "<(1,2),0>"},
		{"cr_circle", {{"point", "(1,2)"}, {"float8", "-1"}}, "circle",
		 "ERROR 22023: circle radius must not be negative"},
		{"circle_poly", {{"int4", "4"}, {"circle", "<(0,0),1>"}}, "polygon",
		 "((-1,0),(-6.12323399573677e-17,1),(1,1.22464679914735e-16),(1.83697019872103e-16,-1))"},
		{"circle_poly", {{"int4", "1"}, {"circle", "<(0,0),1>"}}, "polygon",
		 "ERROR 22023: must request at least 2 points"},
		{"circle_poly", {{"int4", "4"}, {"circle", "<(0,0),0.0000001>"}}, "polygon",
		 "ERROR 0A000: cannot convert circle with radius zero to polygon"},
		{"circle_poly", {{"int4", "2147483647"}, {"circle", "<(0,0),1>"}}, "polygon",
		 "ERROR 54000: too many points requested"},
		{"path_poly", {{"path", "((0,0),(1,1),(2,0))"}}, "polygon", "((0,0),(1,1),(2,0))"},
		{"path_poly", {{"path", "[(0,0),(1,1),(2,0)]"}}, "polygon",
		 "ERROR 22023: open path cannot be converted to polygon"},
		{"poly_path", {{"polygon", "(0,0),(1,1),(2,0)"}}, "path", "((0,0),(1,1),(2,0))"},
		{"path_close", {{"path", "[(0,0),(1,1)]"}}, "path", "((0,0),(1,1))"},
		{"path_open", {{"path", "((0,0),(1,1))"}}, "path", "[(0,0),(1,1)]"},
		{"path_center", {{"path", "((0,0),(1,1))"}}, "point",
		 "ERROR 0A000: function \"path_center\" not implemented"},
		{"poly_distance", {{"polygon", "(0,0),(1,1)"}, {"polygon", "(0,0),(1,1)"}}, "float8",
		 "ERROR 0A000: function \"poly_distance\" not implemented"},
	});
}

// Points multiply and divide as complex numbers: (1+2i)(3+4i) = (3-8) + (4+6)i, hence (-5,10), and
// the division row takes that product back to (1,2). Multiplying by a point therefore rotates and
// scales a shape about the origin.
TEST_F(GeoOpsTest, Arithmetic)
{
	// Division uses the divisor's squared length, so (1e-200,0) is refused like (0,0): its square,
	// 1e-400, underflows to zero. In box_mul the corner (2,1) becomes (-1,2) while (0,0) stays,
	// and sorting the coordinates gives (0,2),(-1,0). A circle's radius scales by the point's
	// length, so (0,1) leaves it at 1 and (0,2) doubles it. path_add joins open paths, and a
	// closed argument gives NULL, as do boxes without a common part in box_intersect.
	run_geo_cases({
		{"point_add", {{"point", "(1,2)"}, {"point", "(3,4)"}}, "point", "(4,6)"},
		{"point_sub", {{"point", "(1,2)"}, {"point", "(3,5)"}}, "point", "(-2,-3)"},
		{"point_mul", {{"point", "(1,2)"}, {"point", "(3,4)"}}, "point", "(-5,10)"},
		{"point_div", {{"point", "(-5,10)"}, {"point", "(3,4)"}}, "point", "(1,2)"},
		{"point_div", {{"point", "(1,2)"}, {"point", "(0,0)"}}, "point", "ERROR 22012: division by zero"},
		{"point_div", {{"point", "(1,2)"}, {"point", "(1e-200,0)"}}, "point", "ERROR 22012: division by zero"},
		{"box_add", {{"box", "(1,1),(0,0)"}, {"point", "(2,3)"}}, "box", "(3,4),(2,3)"},
		{"box_sub", {{"box", "(1,1),(0,0)"}, {"point", "(2,3)"}}, "box", "(-1,-2),(-2,-3)"},
		/* a rotation by 90 degrees: the rotated corners, re-sorted */
		{"box_mul", {{"box", "(2,1),(0,0)"}, {"point", "(0,1)"}}, "box", "(0,2),(-1,0)"},
		{"box_div", {{"box", "(2,2),(0,0)"}, {"point", "(2,0)"}}, "box", "(1,1),(0,0)"},
		{"box_div", {{"box", "(2,2),(0,0)"}, {"point", "(0,0)"}}, "box", "ERROR 22012: division by zero"},
		{"box_intersect", {{"box", "(2,2),(0,0)"}, {"box", "(3,3),(1,1)"}}, "box", "(2,2),(1,1)"},
		{"box_intersect", {{"box", "(1,1),(0,0)"}, {"box", "(3,3),(2,2)"}}, "box", "NULL"},
		{"path_add", {{"path", "[(0,0),(1,1)]"}, {"path", "[(2,2),(3,3),(4,4)]"}}, "path",
		 "[(0,0),(1,1),(2,2),(3,3),(4,4)]"},
		{"path_add", {{"path", "((0,0),(1,1))"}, {"path", "[(2,2)]"}}, "path", "NULL"},
		{"path_add_pt", {{"path", "[(0,0),(1,1)]"}, {"point", "(1,2)"}}, "path", "[(1,2),(2,3)]"},
		{"path_sub_pt", {{"path", "((0,0),(1,1))"}, {"point", "(1,2)"}}, "path", "((-1,-2),(0,-1))"},
		{"path_mul_pt", {{"path", "[(1,0),(0,1)]"}, {"point", "(0,1)"}}, "path", "[(0,1),(-1,0)]"},
		{"path_div_pt", {{"path", "[(0,1),(-1,0)]"}, {"point", "(0,1)"}}, "path", "[(1,0),(0,1)]"},
		{"path_div_pt", {{"path", "[(0,1)]"}, {"point", "(0,0)"}}, "path", "ERROR 22012: division by zero"},
		{"circle_add_pt", {{"circle", "<(1,0),1>"}, {"point", "(1,2)"}}, "circle", "<(2,2),1>"},
		{"circle_sub_pt", {{"circle", "<(1,0),1>"}, {"point", "(1,2)"}}, "circle", "<(0,-2),1>"},
		{"circle_mul_pt", {{"circle", "<(1,0),1>"}, {"point", "(0,1)"}}, "circle", "<(0,1),1>"},
		{"circle_mul_pt", {{"circle", "<(1,0),1>"}, {"point", "(0,2)"}}, "circle", "<(0,2),2>"},
		{"circle_div_pt", {{"circle", "<(0,2),2>"}, {"point", "(0,2)"}}, "circle", "<(1,0),1>"},
		{"circle_div_pt", {{"circle", "<(0,2),2>"}, {"point", "(0,0)"}}, "circle",
		 "ERROR 22012: division by zero"},
	});
}

/* Distances are never negative, whichever side of a line a point lies on. */
TEST_F(GeoOpsTest, Distances)
{
	// From (0,2) to the line y = x the distance is 2 / sqrt(2), a double just below sqrt(2), so it
	// prints as 1.41421356237309 while other routes to the same distance print 1.4142135623731.
	// Rearranging a formula can flip that last digit. box_distance measures between centres,
	// (0.5,0.5) and (3.5,4.5), hence 5 and not the gap. circle_distance subtracts both radii, 5 -
	// 1 - 1 = 3, and stops at zero when the circles overlap. Beyond a segment's end the end point
	// counts: sqrt(3*3 + 5*5) for (5,5).
	run_geo_cases({
		{"point_distance", {{"point", "(0,0)"}, {"point", "(3,4)"}}, "float8", "5"},
		{"dist_pl", {{"point", "(0,1)"}, {"line", "(0,0),(1,0)"}}, "float8", "1"},
		{"dist_pl", {{"point", "(0,-1)"}, {"line", "(0,0),(1,0)"}}, "float8", "1"},
		{"dist_pl", {{"point", "(-3,0)"}, {"line", "(0,0),(0,1)"}}, "float8", "3"},
		{"dist_pl", {{"point", "(0,2)"}, {"line", "(0,0),(1,1)"}}, "float8", "1.41421356237309"},
		{"dist_pl", {{"point", "(2,0)"}, {"line", "(0,0),(1,1)"}}, "float8", "1.41421356237309"},
		{"line_distance", {{"line", "(0,0),(1,1)"}, {"line", "(0,2),(1,3)"}}, "float8", "1.41421356237309"},
		{"line_distance", {{"line", "(0,2),(1,3)"}, {"line", "(0,0),(1,1)"}}, "float8", "1.41421356237309"},
		{"line_distance", {{"line", "(0,0),(0,1)"}, {"line", "(3,0),(3,1)"}}, "float8", "3"},
		{"line_distance", {{"line", "(0,0),(1,1)"}, {"line", "(0,0),(1,2)"}}, "float8", "0"},
		/* the nearer end point's distance, below the line and above it */
		{"dist_sl", {{"lseg", "[(0,1),(1,3)]"}, {"line", "(0,0),(1,0)"}}, "float8", "1"},
		{"dist_sl", {{"lseg", "[(0,-3),(1,-1)]"}, {"line", "(0,0),(1,0)"}}, "float8", "1"},
		{"dist_sl", {{"lseg", "[(0,-1),(1,1)]"}, {"line", "(0,0),(1,0)"}}, "float8", "0"},
		{"dist_ps", {{"point", "(1,5)"}, {"lseg", "[(0,0),(2,0)]"}}, "float8", "5"},
		{"dist_ps", {{"point", "(5,5)"}, {"lseg", "[(0,0),(2,0)]"}}, "float8", "5.8309518948453"},
		{"dist_ps", {{"point", "(0,2)"}, {"lseg", "[(0,0),(2,2)]"}}, "float8", "1.4142135623731"},
		{"dist_pb", {{"point", "(-1,0.5)"}, {"box", "(1,1),(0,0)"}}, "float8", "1"},
		{"dist_pb", {{"point", "(0.5,0.5)"}, {"box", "(1,1),(0,0)"}}, "float8", "0"},
		{"dist_pc", {{"point", "(5,0)"}, {"circle", "<(0,0),2>"}}, "float8", "3"},
		{"dist_pc", {{"point", "(1,0)"}, {"circle", "<(0,0),2>"}}, "float8", "0"},
		{"dist_sb", {{"lseg", "[(3,0),(3,1)]"}, {"box", "(1,1),(0,0)"}}, "float8", "2"},
		{"lseg_distance", {{"lseg", "[(0,0),(1,0)]"}, {"lseg", "[(0,2),(1,2)]"}}, "float8", "2"},
		{"lseg_distance", {{"lseg", "[(0,0),(2,2)]"}, {"lseg", "[(0,2),(2,0)]"}}, "float8", "0"},
		{"box_distance", {{"box", "(1,1),(0,0)"}, {"box", "(4,5),(3,4)"}}, "float8", "5"},
		{"circle_distance", {{"circle", "<(0,0),1>"}, {"circle", "<(5,0),1>"}}, "float8", "3"},
		{"circle_distance", {{"circle", "<(0,0),3>"}, {"circle", "<(1,0),1>"}}, "float8", "0"},
		{"dist_lb", {{"line", "(0,0),(1,1)"}, {"box", "(1,1),(0,0)"}}, "float8",
		 "ERROR 0A000: function \"dist_lb\" not implemented"},
	});
}

// Segments must meet within both their extents: the lines through (0,0),(1,1) and (3,0),(2,1)
// cross at (1.5,1.5), outside both, so lseg_interpt gives NULL. A shared end point does count.
// Overlapping segments on one line give NULL too, since parallel lines have no single crossing.
TEST_F(GeoOpsTest, ClosestPointsAndIntersections)
{
	// on_ps fits a comparison of the two distances to the ends with the segment's length. By way
	// of (1,1.001) the detour is only about 3.5e-7 longer, inside the tolerance; by way of
	// (1,1.01) it is about 3.5e-5 longer. on_pb and circle_contain_pt are exact and refuse an
	// excess of 1e-9. close_ps returns the foot of the perpendicular, or the nearer end when the
	// foot falls outside; the (7,-4) row stores its vertical segment top end first, so the ends
	// must not be assumed sorted. A segment wholly inside a box intersects it.
	run_geo_cases({
		{"lseg_interpt", {{"lseg", "[(0,0),(2,2)]"}, {"lseg", "[(0,2),(2,0)]"}}, "point", "(1,1)"},
		{"lseg_interpt", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(1,1),(2,0)]"}}, "point", "(1,1)"},
		{"lseg_interpt", {{"lseg", "[(0,0),(2,2)]"}, {"lseg", "[(1,1),(3,3)]"}}, "point", "NULL"},
		{"lseg_interpt", {{"lseg", "[(0,0),(1,0)]"}, {"lseg", "[(0,1),(1,1)]"}}, "point", "NULL"},
		{"lseg_interpt", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(3,0),(2,1)]"}}, "point", "NULL"},
		{"lseg_intersect", {{"lseg", "[(0,0),(2,2)]"}, {"lseg", "[(0,2),(2,0)]"}}, "bool", "t"},
		{"lseg_intersect", {{"lseg", "[(0,0),(1,1)]"}, {"lseg", "[(3,0),(2,1)]"}}, "bool", "f"},
		{"line_interpt", {{"line", "(0,0),(0,1)"}, {"line", "(0,0),(1,1)"}}, "point", "(0,0)"},
		{"line_interpt", {{"line", "(0,1),(1,1)"}, {"line", "(0,0),(1,1)"}}, "point", "(1,1)"},
		{"line_interpt", {{"line", "(0,0),(1,1)"}, {"line", "(0,1),(1,2)"}}, "point", "NULL"},
		{"inter_sl", {{"lseg", "[(0,-1),(0,1)]"}, {"line", "(0,0),(1,0)"}}, "bool", "t"},
		{"inter_sl", {{"lseg", "[(0,1),(0,2)]"}, {"line", "(0,0),(1,0)"}}, "bool", "f"},
		{"inter_lb", {{"line", "(0,0.5),(1,0.5)"}, {"box", "(1,1),(0,0)"}}, "bool", "t"},
		{"inter_lb", {{"line", "(0,2),(1,2)"}, {"box", "(1,1),(0,0)"}}, "bool", "f"},
		{"inter_sb", {{"lseg", "[(0.2,0.2),(0.8,0.8)]"}, {"box", "(1,1),(0,0)"}}, "bool", "t"},
		{"inter_sb", {{"lseg", "[(-1,0.5),(2,0.5)]"}, {"box", "(1,1),(0,0)"}}, "bool", "t"},
		{"inter_sb", {{"lseg", "[(2,0),(3,1)]"}, {"box", "(1,1),(0,0)"}}, "bool", "f"},
		{"on_ps", {{"point", "(1,1)"}, {"lseg", "[(0,0),(2,2)]"}}, "bool", "t"},
		{"on_ps", {{"point", "(1,1.001)"}, {"lseg", "[(0,0),(2,2)]"}}, "bool", "t"},
		{"on_ps", {{"point", "(1,1.01)"}, {"lseg", "[(0,0),(2,2)]"}}, "bool", "f"},
		{"on_pl", {{"point", "(5,5)"}, {"line", "(0,0),(1,1)"}}, "bool", "t"},
		{"on_sl", {{"lseg", "[(2,2),(3,3)]"}, {"line", "(0,0),(1,1)"}}, "bool", "t"},
		{"on_pb", {{"point", "(1,0.5)"}, {"box", "(1,1),(0,0)"}}, "bool", "t"},
		{"on_pb", {{"point", "(1.000000001,0.5)"}, {"box", "(1,1),(0,0)"}}, "bool", "f"},
		{"box_contain_pt", {{"box", "(1,1),(0,0)"}, {"point", "(0,0)"}}, "bool", "t"},
		{"on_sb", {{"lseg", "[(0,0),(1,1.5)]"}, {"box", "(1,1),(0,0)"}}, "bool", "f"},
		{"circle_contain_pt", {{"circle", "<(0,0),1>"}, {"point", "(1,0)"}}, "bool", "t"},
		{"circle_contain_pt", {{"circle", "<(0,0),1>"}, {"point", "(1.000000001,0)"}}, "bool", "f"},
		{"pt_contained_circle", {{"point", "(0,1)"}, {"circle", "<(0,0),1>"}}, "bool", "t"},
		{"close_pl", {{"point", "(1,5)"}, {"line", "(0,0),(1,0)"}}, "point", "(1,0)"},
		{"close_pl", {{"point", "(1,5)"}, {"line", "(2,0),(2,1)"}}, "point", "(2,5)"},
		{"close_pl", {{"point", "(0,2)"}, {"line", "(0,0),(1,1)"}}, "point", "(1,1)"},
		{"close_ps", {{"point", "(5,5)"}, {"lseg", "[(0,0),(2,0)]"}}, "point", "(2,0)"},
		{"close_ps", {{"point", "(1,5)"}, {"lseg", "[(0,0),(2,0)]"}}, "point", "(1,0)"},
		{"close_ps", {{"point", "(-1,-1)"}, {"lseg", "[(0,0),(1,1)]"}}, "point", "(0,0)"},
		{"close_ps", {{"point", "(3,3)"}, {"lseg", "[(0,0),(1,1)]"}}, "point", "(1,1)"},
		{"close_ps", {{"point", "(0,2)"}, {"lseg", "[(0,0),(2,2)]"}}, "point", "(1,1)"},
		{"close_ps", {{"point", "(7,-4)"}, {"lseg", "[(0,3),(0,1)]"}}, "point", "(0,1)"},
		{"close_pb", {{"point", "(0.5,0.5)"}, {"box", "(1,1),(0,0)"}}, "point", "(0.5,0.5)"},
		{"close_pb", {{"point", "(-1,0.5)"}, {"box", "(1,1),(0,0)"}}, "point", "(0,0.5)"},
		{"close_pb", {{"point", "(3,3)"}, {"box", "(1,1),(0,0)"}}, "point", "(1,1)"},
		{"close_lseg", {{"lseg", "[(0,1),(0,3)]"}, {"lseg", "[(1,0),(3,0)]"}}, "point", "(0,1)"},
		{"close_lseg", {{"lseg", "[(0,0),(4,0)]"}, {"lseg", "[(2,1),(2,5)]"}}, "point", "(2,1)"},
		/* the end point nearer the line, whichever side each lies on */
		{"close_sl", {{"lseg", "[(0,-3),(1,-1)]"}, {"line", "(0,0),(1,0)"}}, "point", "(1,-1)"},
		{"close_sl", {{"lseg", "[(0,1),(1,3)]"}, {"line", "(0,0),(1,0)"}}, "point", "(0,1)"},
		{"close_sl", {{"lseg", "[(0,-1),(2,1)]"}, {"line", "(0,0),(1,0)"}}, "point", "(1,0)"},
		{"close_ls", {{"line", "(0,0),(1,0)"}, {"lseg", "[(0,-3),(1,-1)]"}}, "point", "(1,-1)"},
		{"close_ls", {{"line", "(0,0),(1,0)"}, {"lseg", "[(0,-1),(1,-3)]"}}, "point", "(0,-1)"},
		{"close_sb", {{"lseg", "[(3,0),(3,1)]"}, {"box", "(1,1),(0,0)"}}, "point", "(3,1)"},
		{"close_sb", {{"lseg", "[(0.2,0.2),(0.8,0.8)]"}, {"box", "(1,1),(0,0)"}}, "point", "(0.5,0.5)"},
		{"close_lb", {{"line", "(0,0),(1,1)"}, {"box", "(1,1),(0,0)"}}, "point",
		 "ERROR 0A000: function \"close_lb\" not implemented"},
	});
}

// Edges and corners belong to a polygon. A closed path includes its interior in on_ppath, while an
// open one is just its segments, so a path of one point has none and does not even hold that
// point. poly_same accepts a different starting vertex, either direction and coordinates within
// the tolerance, but a repeated vertex makes the counts differ, 3 against 4.
TEST_F(GeoOpsTest, PolygonAndPathRelations)
{
	// The unit square, walked clockwise from the origin. The containment rows probe its middle, an
	// edge, a corner and the outside, and the on_ppath rows spell out the same vertices because
	// they need a path.
	const char *square = "(0,0),(0,1),(1,1),(1,0)";

	// Several rows defeat a test on bounding boxes alone. In the concave case the notch follows y
	// = x up to (2,2), so (1,0.5) lies below the edge and outside. The two triangles in the first
	// poly_overlap row have overlapping boxes, but one keeps to x + y <= 1 and the other to x + y
	// >= 1.6. dist_cpoly takes the distance from the centre less the radius, 3 - 1 = 2, and not
	// less than zero. Two one-point paths have no segments to measure, so path_distance yields
	// NULL, whereas dist_ppath handles a single point.
	run_geo_cases({
		{"poly_contain_pt", {{"polygon", square}, {"point", "(0.5,0.5)"}}, "bool", "t"},
		{"poly_contain_pt", {{"polygon", square}, {"point", "(0,0.5)"}}, "bool", "t"},
		{"poly_contain_pt", {{"polygon", square}, {"point", "(0,0)"}}, "bool", "t"},
		{"poly_contain_pt", {{"polygon", square}, {"point", "(2,0.5)"}}, "bool", "f"},
		{"poly_contain_pt", {{"polygon", "(0,0),(2,0),(1,2)"}, {"point", "(1,1)"}}, "bool", "t"},
		{"poly_contain_pt", {{"polygon", "(0,0),(2,0),(1,2)"}, {"point", "(0.2,1.5)"}}, "bool", "f"},
		{"pt_contained_poly", {{"point", "(0.5,0.5)"}, {"polygon", square}}, "bool", "t"},
		{"on_ppath", {{"point", "(0.5,0.5)"}, {"path", "((0,0),(0,1),(1,1),(1,0))"}}, "bool", "t"},
		{"on_ppath", {{"point", "(0.5,0.5)"}, {"path", "[(0,0),(0,1),(1,1),(1,0)]"}}, "bool", "f"},
		{"on_ppath", {{"point", "(0,0.5)"}, {"path", "[(0,0),(0,1),(1,1),(1,0)]"}}, "bool", "t"},
		{"on_ppath", {{"point", "(0,0)"}, {"path", "[(0,0)]"}}, "bool", "f"},
		{"poly_same", {{"polygon", "(0,0),(1,0),(1,1)"}, {"polygon", "(1,1),(1,0),(0,0)"}}, "bool", "t"},
		{"poly_same", {{"polygon", "(0,0),(1,0),(1,1)"}, {"polygon", "(1,0),(1,1),(0,0)"}}, "bool", "t"},
		{"poly_same", {{"polygon", "(0,0),(1,0),(1,1)"}, {"polygon", "(1,1),(1,0),(0,0.000002)"}},
		 "bool", "f"},
		{"poly_same", {{"polygon", "(0,0),(1,0),(1,1)"}, {"polygon", "(1,1),(1,0),(0,0.0000005)"}},
		 "bool", "t"},
		{"poly_same", {{"polygon", "(0,0),(1,0),(1,1)"}, {"polygon", "(0,0),(1,0),(1,1),(1,1)"}},
		 "bool", "f"},
		{"poly_contain", {{"polygon", square}, {"polygon", square}}, "bool", "t"},
		{"poly_contain", {{"polygon", square}, {"polygon", "(1,0),(1,1),(2,1),(2,0)"}}, "bool", "f"},
		{"poly_contain", {{"polygon", "(0,0),(0,4),(4,4),(4,0)"}, {"polygon", "(1,1),(1,2),(2,2),(2,1)"}},
		 "bool", "t"},
		/* a concave polygon whose box holds the other, which pokes out of it */
		{"poly_contain", {{"polygon", "(0,0),(0,4),(4,4),(4,0),(2,2)"},
						  {"polygon", "(1,0.5),(1,3),(3,3),(3,0.5)"}}, "bool", "f"},
		{"poly_contained", {{"polygon", "(1,1),(1,2),(2,2),(2,1)"}, {"polygon", "(0,0),(0,4),(4,4),(4,0)"}},
		 "bool", "t"},
		{"poly_overlap", {{"polygon", "(0,0),(1,0),(0,1)"}, {"polygon", "(1,1),(0.6,1),(1,0.6)"}},
		 "bool", "f"},
		{"poly_overlap", {{"polygon", "(0,0),(0,4),(4,4),(4,0)"}, {"polygon", "(1,1),(1,2),(2,2),(2,1)"}},
		 "bool", "t"},
		{"poly_overlap", {{"polygon", square}, {"polygon", "(0.5,0.5),(0.5,2),(2,2),(2,0.5)"}}, "bool", "t"},
		{"dist_cpoly", {{"circle", "<(0.5,0.5),10>"}, {"polygon", square}}, "float8", "0"},
		{"dist_cpoly", {{"circle", "<(0,0),10>"}, {"polygon", square}}, "float8", "0"},
		{"dist_cpoly", {{"circle", "<(4,0.5),1>"}, {"polygon", square}}, "float8", "2"},
		{"dist_cpoly", {{"circle", "<(4,0.5),5>"}, {"polygon", square}}, "float8", "0"},
		{"dist_ppath", {{"point", "(3,4)"}, {"path", "[(0,0)]"}}, "float8", "5"},
		{"dist_ppath", {{"point", "(0,2)"}, {"path", "[(0,0),(1,0),(1,1)]"}}, "float8", "1.4142135623731"},
		{"dist_ppath", {{"point", "(0,2)"}, {"path", "((0,0),(1,0),(1,1))"}}, "float8", "1.4142135623731"},
		{"dist_ppath", {{"point", "(-1,1)"}, {"path", "((0,0),(1,0),(0,1))"}}, "float8", "1"},
		{"path_distance", {{"path", "[(0,0)]"}, {"path", "[(1,1)]"}}, "float8", "NULL"},
		{"path_distance", {{"path", "[(0,0),(1,0)]"}, {"path", "[(0,2),(1,2)]"}}, "float8", "2"},
		{"path_distance", {{"path", "[(0,0),(1,0)]"}, {"path", "[(0,2),(1,2),(0.5,-1)]"}}, "float8", "0"},
		/* only the closed path's closing segment meets the open one */
		{"path_inter", {{"path", "((0,0),(2,0),(2,2),(0,2))"}, {"path", "[(-1,1),(0.5,1)]"}}, "bool", "t"},
		{"path_inter", {{"path", "[(0,0),(2,0),(2,2),(0,2)]"}, {"path", "[(-1,1),(0.5,1)]"}}, "bool", "f"},
		{"path_inter", {{"path", "[(0,0),(1,1)]"}, {"path", "[(5,5),(6,6)]"}}, "bool", "f"},
	});
}

}								/* namespace */
