/*
 * vq_math.h
 *	  Rounding and bit scanning with the same results on every platform.
 *
 * vq_rint rounds halves away from zero, which is what row estimates,
 * numeric conversions and SQL's round() of a double expect; the C library's
 * rint rounds halves to even (in the default rounding mode) and is not used
 * for this.
 */
#ifndef VQ_PORT_VQ_MATH_H
#define VQ_PORT_VQ_MATH_H

#include "c.h"

#include <cmath>

/*
 * The nearest integer, halves away from zero: 2.5 -> 3, -2.5 -> -3,
 * -0.4 -> -0; NaN and infinities stay.  std::round computes this exactly;
 * the textbook floor(x + 0.5) does not, because the addition itself rounds
 * (0.49999999999999994 would become 1, and odd integers above 2^52 would
 * change).
 */
static inline double
vq_rint(double x)
{
	return std::round(x);
}

/* 1-based position of the highest set bit; 0 for 0, 32 with the sign bit set. */
static inline int
fls(int mask)
{
	if (mask == 0)
		return 0;
	return 32 - __builtin_clz(static_cast<unsigned int>(mask));
}

#endif /* VQ_PORT_VQ_MATH_H */
