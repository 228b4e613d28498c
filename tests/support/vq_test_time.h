/*
 * vq_test_time.h
 *	  The factor by which every wait of the tests is stretched on a slow or
 *	  loaded machine.
 *
 * A test states each bound as the time the wait needs on an idle machine;
 * the waits of the harness (vq_test_child.h, multiproc.h, the session and
 * replay helpers) multiply it by the factor themselves, and a wait written
 * in a test routes its bound through vq_test_scaled_ms.  The factor comes
 * from the environment variable VQ_TEST_TIME_SCALE, a number >= 1 (digits
 * with an optional fraction, "1" when unset or empty), read once per
 * process; the test programs' children inherit it.  It changes only how
 * long a wait may last before it gives up, never what a test checks.
 *
 * Header only: the client-side test program uses it too.
 */
#ifndef VQ_TEST_TIME_H
#define VQ_TEST_TIME_H

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

/*
 * The factor a text gives: digits with an optional fraction, at least 1;
 * 1 for null or "".  Any other text (a sign, an exponent, trailing
 * characters, a value below 1) is refused with -1.
 */
inline double
vq_test_parse_time_scale(const char *text)
{
	if (text == nullptr || *text == '\0')
		return 1.0;

	double		value = 0;
	bool		digits = false;
	const char *p = text;

	for (; *p >= '0' && *p <= '9'; p++, digits = true)
		value = value * 10 + (*p - '0');
	if (*p == '.')
	{
		double		unit = 0.1;

		for (p++; *p >= '0' && *p <= '9'; p++, digits = true, unit /= 10)
			value += (*p - '0') * unit;
	}
	if (!digits || *p != '\0' || !(value >= 1.0) || !std::isfinite(value))
		return -1.0;
	return value;
}

/* The process's factor; the first call reads the environment. */
inline double &
vq_test_time_scale_slot()
{
	static double scale = [] {
		const char *text = getenv("VQ_TEST_TIME_SCALE");
		double		v = vq_test_parse_time_scale(text);

		if (v < 0)
		{
			fprintf(stderr, "VQ_TEST_TIME_SCALE=\"%s\" is not a number >= 1: waits are not scaled\n", text);
			v = 1.0;
		}
		return v;
	}();

	return scale;
}

inline double
vq_test_time_scale()
{
	return vq_test_time_scale_slot();
}

/*
 * Sets the factor of this process (its children still read the
 * environment) and returns the one it replaces: for the tests of the
 * scaling itself, which put the old one back.
 */
inline double
vq_test_set_time_scale(double scale)
{
	double		old = vq_test_time_scale_slot();

	vq_test_time_scale_slot() = scale;
	return old;
}

/* ms times the factor, rounded up, at most INT_MAX; 0 and negative values unchanged. */
inline int
vq_test_scaled_ms(long ms)
{
	if (ms <= 0)
		return static_cast<int>(ms < INT_MIN ? INT_MIN : ms);

	double		scaled = std::ceil(static_cast<double>(ms) * vq_test_time_scale());

	return scaled >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(scaled);
}

#endif							/* VQ_TEST_TIME_H */
