/*
 * math_test.cpp
 *	  Rounding halves away from zero, and the highest set bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "c.h"
#include "port/vq_math.h"

namespace
{

// Tables of inputs and expected values drive vq_rint and fls; negative zero and NaN get separate
// checks, because == cannot tell -0.0 from 0.0 and NaN equals nothing.
TEST(Math, RintRoundsHalvesAwayFromZero)
{
	const struct
	{
		double		in;
		double		out;
	} cases[] = {
		{2.5, 3.0},
		{-2.5, -3.0},
		{0.5, 1.0},
		{1.5, 2.0},
		{2.4999, 2.0},
		{-1.5, -2.0},
		{0.49999999999999994, 0.0},			/* x + 0.5 would round up to 1 */
		{4503599627370497.0, 4503599627370497.0},	/* odd integer above 2^52 stays */
		{-4503599627370497.0, -4503599627370497.0},
		{1e300, 1e300},
	};

	for (const auto &c : cases)
		EXPECT_EQ(vq_rint(c.in), c.out) << c.in;

	double		neg_zero = vq_rint(-0.4);

	EXPECT_EQ(neg_zero, 0.0);
	// The comparison above passes for either zero, so only the sign bit shows that rounding -0.4
	// kept its sign.
	EXPECT_TRUE(std::signbit(neg_zero));
	EXPECT_TRUE(std::isnan(vq_rint(std::numeric_limits<double>::quiet_NaN())));
	EXPECT_EQ(vq_rint(-std::numeric_limits<double>::infinity()),
			  -std::numeric_limits<double>::infinity());
}

TEST(Math, HighestSetBit)
{
	// Positions count from 1, which leaves 0 for "no bit set"; 0x80 has only bit 7, hence 8.
	const struct
	{
		int			mask;
		int			position;
	} cases[] = {
		{0, 0},
		{1, 1},
		{0x80, 8},
		{0x81, 8},
		{0x7FFFFFFF, 31},
		{INT_MIN, 32},
		{-1, 32},
	};

	for (const auto &c : cases)
		EXPECT_EQ(fls(c.mask), c.position) << c.mask;
}

}								/* namespace */
