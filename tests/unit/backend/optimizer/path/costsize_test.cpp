/*
 * costsize_test.cpp
 *	  Row estimates: never below one row, whole rows rounded with halves
 *	  away from zero (as the server's own rounding does), so that estimates
 *	  shown to two decimals do not depend on the C library's rounding mode.
 */
#include "vq_test.h"

#include "optimizer/cost.h"

TEST(CostSizeTest, RowEstimatesAreWholeRowsOfAtLeastOne)
{
	const struct
	{
		double		nrows;
		double		expected;
	}			cases[] = {
		{-5.0, 1.0}, {0.0, 1.0}, {0.7, 1.0}, {1.0, 1.0}, {1.4, 1.0},
		{2.5, 3.0}, {3.5, 4.0}, {4.49, 4.0}, {1e10 + 0.5, 1e10 + 1.0},
	};

	for (const auto &c : cases)
		EXPECT_EQ(clamp_row_est(c.nrows), c.expected) << c.nrows;
}
