/*
 * timeout_test.cpp
 *	  Timeouts over the real interval timer: firing order, re-arming after
 *	  a handler's error, indicators, and the limit of reasons.
 */
#include "vq_test_ipc.h"

#include "utils/timeout.h"

#include <vector>

namespace
{

std::vector<int> fired;
TimeoutReason reason_a, reason_b, reason_c;

void
fire_a()
{
	fired.push_back(reason_a);
}
void
fire_b()
{
	fired.push_back(reason_b);
}
void
fire_c()
{
	fired.push_back(reason_c);
}
void
fire_with_error()
{
	fired.push_back(reason_a);
	elog(ERROR, "timeout handler failed");
}

/* Sleeps until `count` timeouts fired, at most 10 seconds (scaled). */
bool
wait_for_fired(size_t count)
{
	long		deadline = vq_test_deadline(10000);

	while (fired.size() < count && monotonic_ms() < deadline)
		vq_usleep(100 * 1000L);
	return fired.size() >= count;
}

}								/* namespace */

class Timeouts : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		fired.clear();
		InitializeTimeouts();
	}
	void TearDown() override
	{
		disable_all_timeouts(false);
		SignalLayerTest::TearDown();
	}
};

TEST_F(Timeouts, FireInTimeThenReasonOrder)
{
	reason_a = RegisterTimeout(TIMEOUT_FIRST_USER, fire_a);
	reason_b = RegisterTimeout(TIMEOUT_FIRST_USER, fire_b);
	reason_c = RegisterTimeout(TIMEOUT_FIRST_USER, fire_c);
	EXPECT_EQ(reason_a, TIMEOUT_FIRST_USER);
	EXPECT_EQ(reason_c, TIMEOUT_FIRST_USER + 2);

	/* b and a at the same time, c earlier; the later request is given first. */
	TimestampTz now = GetCurrentTimestamp();
	EnableTimeoutRequest requests[] = {
		{reason_b, TMPARAM_AT, 0, now + 60 * 1000},
		{reason_a, TMPARAM_AT, 0, now + 60 * 1000},
		{reason_c, TMPARAM_AFTER, 20, 0},
	};

	enable_timeouts(requests, 3);
	ASSERT_TRUE(wait_for_fired(3));
	EXPECT_EQ(fired, (std::vector<int>{reason_c, reason_a, reason_b}));

	EXPECT_TRUE(get_timeout_indicator(reason_a, true));
	EXPECT_FALSE(get_timeout_indicator(reason_a, false));
	EXPECT_TRUE(get_timeout_indicator(reason_b, false));
	EXPECT_GE(get_timeout_start_time(reason_c), now);
}

TEST_F(Timeouts, DueTimeInThePastFiresAtTheNextAlarm)
{
	reason_a = RegisterTimeout(TIMEOUT_FIRST_USER, fire_a);
	enable_timeout_at(reason_a, GetCurrentTimestamp() - 1000000);
	ASSERT_TRUE(wait_for_fired(1));

	/* Re-arming clears the indicator; disarming keeps it only when asked. */
	enable_timeout_after(reason_a, 60000);
	EXPECT_FALSE(get_timeout_indicator(reason_a, false));
	disable_timeout(reason_a, false);
	EXPECT_FALSE(get_timeout_indicator(reason_a, false));
}

TEST_F(Timeouts, ErrorInAHandlerLeavesTheRestToReschedule)
{
	reason_a = RegisterTimeout(TIMEOUT_FIRST_USER, fire_with_error);
	reason_b = RegisterTimeout(TIMEOUT_FIRST_USER, fire_b);
	enable_timeout_after(reason_a, 10);
	enable_timeout_after(reason_b, 50);

	CaughtError e = catch_error([] { wait_for_fired(2); });

	EXPECT_EQ(e.message, "timeout handler failed");
	EXPECT_EQ(fired, (std::vector<int>{reason_a}));
	EXPECT_TRUE(get_timeout_indicator(reason_a, false));

	/* The error path programs the timer again; then the other one fires. */
	reschedule_timeouts();
	ASSERT_TRUE(wait_for_fired(2));
	EXPECT_EQ(fired, (std::vector<int>{reason_a, reason_b}));

	/* And the failed reason can be armed again. */
	enable_timeout_after(reason_a, 10);
	e = catch_error([] { wait_for_fired(3); });
	EXPECT_EQ(e.message, "timeout handler failed");
	EXPECT_EQ(fired.size(), 3u);
}

TEST_F(Timeouts, RegisteringMoreThanTenUserReasonsIsFatal)
{
	for (int i = TIMEOUT_FIRST_USER; i < MAX_TIMEOUTS; i++)
		EXPECT_EQ(RegisterTimeout(TIMEOUT_FIRST_USER, fire_a), i);
	EXPECT_EXIT(RegisterTimeout(TIMEOUT_FIRST_USER, fire_a), testing::ExitedWithCode(1),
				"cannot add more timeout reasons");
}
