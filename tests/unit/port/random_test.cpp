/*
 * random_test.cpp
 *	  The 48-bit generator against the C library's drand48 family, which
 *	  implements the same published generator, and its start state.
 */
#include <gtest/gtest.h>
#include "vq_test_death.h"

#include <cstdlib>

#include "c.h"
#include "port/vq_random.h"

namespace
{

TEST(Random, SeededSequenceMatchesLrand48)
{
	for (uint32 seed : {0u, 1u, 42u, 0x7FFFFFFFu, 0xFFFFFFFFu})
	{
		vq_srand48(seed);
		srand48(static_cast<long>(seed));
		for (int i = 0; i < 1000; i++)
		{
			int32		v = vq_lrand48();

			ASSERT_EQ(v, lrand48()) << "seed " << seed << " step " << i;
			ASSERT_GE(v, 0);
		}
	}
}

TEST(Random, CallerStateMatchesErand48)
{
	unsigned short theirs[3] = {0x1234, 0x5678, 0x9ABC};
	uint16		ours[3] = {0x1234, 0x5678, 0x9ABC};

	for (int i = 0; i < 1000; i++)
	{
		double		v = vq_erand48(ours);

		ASSERT_EQ(v, erand48(theirs)) << "step " << i;
		ASSERT_GE(v, 0.0);
		ASSERT_LT(v, 1.0);
		ASSERT_EQ(ours[0], theirs[0]);
		ASSERT_EQ(ours[1], theirs[1]);
		ASSERT_EQ(ours[2], theirs[2]);
	}
}

TEST(Random, AliasesUseTheProcessState)
{
	vq_srandom(12345);
	int32		a = vq_random();
	int32		b = vq_random();

	vq_srand48(12345);
	EXPECT_EQ(vq_lrand48(), a);
	EXPECT_EQ(vq_lrand48(), b);
}

/*
 * Exits 0 when the untouched process state starts at 0x1234ABCD330E.  The C
 * library starts its own unseeded state at 0, so it is no reference for the
 * first value; 851401618 is the first output of the BSD generators, which
 * share this start state.  After that the sequence must be the one of the
 * state reached.
 */
[[noreturn]] void
check_unseeded_start()
{
	int32		first = vq_lrand48();
	unsigned short x[3] = {0x330E, 0xABCD, 0x1234};
	bool		same = true;

	(void) nrand48(x);
	for (int i = 0; i < 10; i++)
		same = same && vq_lrand48() == nrand48(x);
	exit(first == 851401618 && same ? 0 : 1);
}

TEST(Random, UnseededProcessStartsAt0x1234ABCD330E)
{
	/* Run in a freshly started copy of the test program, whose state is untouched. */
	ScopedDeathTestStyle death_style("threadsafe");
	EXPECT_EXIT(check_unseeded_start(), testing::ExitedWithCode(0), "");
}

}								/* namespace */
