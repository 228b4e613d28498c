/*
 * scaled_waits_test.cpp
 *	  The waits of the test harness last their bound times the factor of
 *	  VQ_TEST_TIME_SCALE before they give up, and the factor's text is read
 *	  strictly (a value below 1 would shorten every wait).
 */
#include "multiproc.h"
#include "vq_test_ipc.h"

#include <gtest/gtest-spi.h>

#include <climits>
#include <functional>
#include <unistd.h>

namespace
{

TEST(TimeScale, TheFactorIsANumberOfAtLeastOne)
{
	// The text must start with a digit and hold only digits and a point: "3." reads as 3, while
	// ".5", "+2" and "1e3" are refused. A missing or empty text means factor 1.
	const struct
	{
		const char *text;
		double		factor;		/* -1: refused */
	}			cases[] = {
		{nullptr, 1}, {"", 1}, {"1", 1}, {"4", 4}, {"2.5", 2.5}, {"12", 12}, {"3.", 3},
		{"0.5", -1}, {"0", -1}, {".5", -1}, {"-2", -1}, {"+2", -1}, {"1e3", -1}, {"3x", -1},
		{" 2", -1}, {".", -1}, {"two", -1},
	};

	for (const auto &c : cases)
		EXPECT_DOUBLE_EQ(vq_test_parse_time_scale(c.text), c.factor) << (c.text ? c.text : "(null)");
}

/* Each case runs with this factor; the fixture puts the process's own back. */
constexpr double kScale = 4;
constexpr int kBoundMs = 100;

class ScaledWaits : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		// The setter returns the factor it replaces, which TearDown needs to put back.
		saved_scale_ = vq_test_set_time_scale(kScale);
	}
	void TearDown() override
	{
		vq_test_set_time_scale(saved_scale_);
		MultiProcTest::TearDown();
	}

	double		saved_scale_ = 1;
};

TEST_F(ScaledWaits, BoundsAreMultipliedAndRoundedUp)
{
	// Zero and -1 pass through unscaled. Fractions round up, so 3 ms x 1.5 = 4.5 becomes 5, and a
	// product too large for an int stops at INT_MAX.
	const struct
	{
		long		ms;
		double		scale;
		int			scaled;
	}			cases[] = {
		{0, 4, 0}, {-1, 4, -1}, {100, 4, 400}, {1, 2.5, 3}, {3, 1.5, 5}, {1000, 1, 1000},
		{LONG_MAX / 2, 4, INT_MAX}, {INT_MAX, 2, INT_MAX},
	};

	for (const auto &c : cases)
	{
		vq_test_set_time_scale(c.scale);
		EXPECT_EQ(vq_test_scaled_ms(c.ms), c.scaled) << c.ms << " x " << c.scale;
	}
}

VQ_TEST_CHILD(sleeps_until_killed)
{
	// A signal can cut sleep() short, hence the loop: the child must never end by itself.
	for (;;)
		sleep(1);
}

VQ_MULTIPROC_ROLE(waits_until_killed)
{
	for (;;)
		vq_usleep(100 * 1000L);
}

TEST_F(ScaledWaits, EachWaitLastsItsScaledBoundBeforeGivingUp)
{
	// Nothing is written and the write end stays open until the loop is over, since a closed one
	// would make the read end readable at once.
	int			never[2];

	ASSERT_EQ(pipe(never), 0);

	const struct
	{
		const char *wait;
		std::function<bool()> gives_up;	/* true when the wait ended for lack of time */
	}			cases[] = {
		{"poll_until", [] { return !poll_until([] { return false; }, kBoundMs); }},
		{"vq_test_wait_readable", [&] { return vq_test_wait_readable(never[0], kBoundMs) == 0; }},
		{"vq_test_wait_child", [] {
			return vq_test_wait_child(vq_test_start_child("sleeps_until_killed"), kBoundMs) == -1;
		}},
		{"VqTestChildGuard::wait", [] {
			VqTestChildGuard child(vq_test_start_child("sleeps_until_killed"));

			return child.wait(kBoundMs) == -1;
		}},
	};

	for (const auto &c : cases)
	{
		long		start = monotonic_ms();

		EXPECT_TRUE(c.gives_up()) << c.wait;
		// With 100 ms and factor 4 the wait must last at least 400 ms. There is no upper bound, as
		// a busy machine may take longer.
		EXPECT_GE(monotonic_ms() - start, kBoundMs * kScale) << c.wait;
	}
	close(never[0]);
	close(never[1]);
}

TEST_F(ScaledWaits, ARoleThatHangsIsKilledAfterTheScaledBound)
{
	StartSharedMemory();

	const struct
	{
		const char *wait;
		std::function<int(int)> exit_code;
	}			cases[] = {
		{"WaitOne", [this](int child) { return WaitOne(child, kBoundMs).exit_code; }},
		{"WaitAll", [this](int) { return WaitAll(kBoundMs).at(0).exit_code; }},
	};

	for (const auto &c : cases)
	{
		int			child = StartRole("waits_until_killed");
		long		start = monotonic_ms();
		int			code = 0;

		// The kill is reported as a test failure, which this macro catches and requires. The exit
		// code comes out through the local variable, whose initial 0 cannot pass for the expected
		// -1.
		EXPECT_NONFATAL_FAILURE(code = c.exit_code(child), "did not end in time and was killed");
		EXPECT_GE(monotonic_ms() - start, kBoundMs * kScale) << c.wait;
		EXPECT_EQ(code, -1) << c.wait;
		(void) WaitAll(0);
	}
}

}								/* namespace */
