/*
 * startup_test.cpp
 *	  What the program entry sets up for every mode: permanent locale
 *	  categories exported to the environment, and the signal queue with its
 *	  interrupt check.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "utils/vq_locale.h"

namespace
{

TEST(PermSetlocale, SetsAndExportsEachCategory)
{
	const struct
	{
		int			category;
		const char *name;
	} cases[] = {
		{LC_COLLATE, "LC_COLLATE"},
		{LC_CTYPE, "LC_CTYPE"},
		{LC_MESSAGES, "LC_MESSAGES"},
		{LC_MONETARY, "LC_MONETARY"},
		{LC_NUMERIC, "LC_NUMERIC"},
		{LC_TIME, "LC_TIME"},
	};

	for (const auto &c : cases)
	{
		unsetenv(c.name);
		const char *r = vq_perm_setlocale(c.category, "C");

		ASSERT_NE(r, nullptr) << c.name;
		EXPECT_STREQ(r, "C");
		EXPECT_STREQ(setlocale(c.category, nullptr), "C");
		ASSERT_NE(getenv(c.name), nullptr) << c.name;
		EXPECT_STREQ(getenv(c.name), "C");
	}
}

TEST(PermSetlocale, RefusedLocaleChangesNothing)
{
	ASSERT_NE(vq_perm_setlocale(LC_TIME, "C"), nullptr);
	EXPECT_EQ(vq_perm_setlocale(LC_TIME, "xx_NOWHERE.nonsense"), nullptr);
	EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C");
	EXPECT_STREQ(getenv("LC_TIME"), "C");
}

TEST(PermSetlocale, UnknownCategoryIsFatal)
{
	EXPECT_EXIT(vq_perm_setlocale(LC_ALL, "C"), testing::ExitedWithCode(1),
				"unrecognized LC category: " + std::to_string(LC_ALL));
}

TEST(SignalQueue, DispatchConsumesOnlyUnblockedSignals)
{
	vqwin32_signal_initialize();
	EXPECT_EQ(vq_signal_queue, 0);
	EXPECT_EQ(vq_signal_mask, 0);

	/* Signals 1 (hang-up) and 15 (terminate) queued; 15 blocked. */
	const int	hup = 1 << (1 - 1);
	const int	term = 1 << (15 - 1);

	vq_signal_mask = term;
	vq_signal_queue = hup | term;
	InterruptCheck();
	EXPECT_EQ(vq_signal_queue, term);

	/* Unblocked, it goes at the next check. */
	vq_signal_mask = 0;
	InterruptCheck();
	EXPECT_EQ(vq_signal_queue, 0);

	vq_signal_queue = hup;
	vqwin32_signal_initialize();
	EXPECT_EQ(vq_signal_queue, 0);
}

TEST(SignalQueue, PendingInterruptWaitsForHoldOffs)
{
	InterruptPending = true;
	HOLD_INTERRUPTS();
	InterruptCheck();
	EXPECT_TRUE(InterruptPending);
	RESUME_INTERRUPTS();

	START_CRIT_SECTION();
	InterruptCheck();
	EXPECT_TRUE(InterruptPending);
	END_CRIT_SECTION();

	InterruptCheck();
	EXPECT_FALSE(InterruptPending);
}

}								/* namespace */
