/*
 * The sleep schedules of the background writer and the WAL writer on an
 * idle server, pass by pass.
 */
#include "vq_test.h"

#include <vector>

#include "storage/latch.h"
#include "vqmaster/bgwriter.h"
#include "vqmaster/walwriter.h"

namespace
{

/*
 * The background writer hibernates only when its wait ran out with
 * nothing else waking it and neither this pass nor the previous one had
 * work: idle, it sleeps bgwriter_delay twice before the long sleep.
 */
TEST(WritersTest, BackgroundWriterHibernatesAfterTwoIdlePasses)
{
	struct
	{
		int			wait_result;
		bool		can_hibernate;
		bool		prev_can_hibernate;
		bool		hibernates;
	}			cases[] = {
		{WAKE_TIMEOUT, true, true, true},
		{WAKE_TIMEOUT, true, false, false},		/* the first idle pass */
		{WAKE_TIMEOUT, false, true, false},
		{WAKE_LATCH_SET, true, true, false},	/* woken: there may be work */
		{WAKE_LATCH_SET | WAKE_TIMEOUT, true, true, false},
		{WAKE_SUPERVISOR_DEATH, true, true, false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(vq_bgwriter_hibernates(c.wait_result, c.can_hibernate, c.prev_can_hibernate),
				  c.hibernates)
			<< c.wait_result << " " << c.can_hibernate << " " << c.prev_can_hibernate;

	/*
	 * An idle server with bgwriter_delay 200 ms: the first pass sleeps 200,
	 * the second 200 and then the long 10 000, and so does every later one.
	 */
	bool		prev = false;
	std::vector<long> sleeps;

	for (int pass = 0; pass < 4; pass++)
	{
		long		slept = 200;

		if (vq_bgwriter_hibernates(WAKE_TIMEOUT, true, prev))
			slept += 200L * kBgWriterHibernateFactor;
		sleeps.push_back(slept);
		prev = true;
	}
	EXPECT_EQ(sleeps, (std::vector<long>{200, 10200, 10200, 10200}));
}

/*
 * The WAL writer announces hibernation from the fiftieth idle pass on and
 * sleeps 25 times wal_writer_delay once fifty passes found nothing; one
 * pass that flushes brings back the short sleep and the announcement ends.
 */
TEST(WritersTest, WalWriterHibernatesAfterFiftyIdlePasses)
{
	VqWalWriterIdle idle;
	std::vector<long> waits;
	std::vector<bool> announced;

	for (int pass = 1; pass <= 52; pass++)
	{
		announced.push_back(idle.hibernating());
		idle.after_flush(false);
		waits.push_back(idle.wait_ms(200));
	}
	for (int pass = 1; pass <= 49; pass++)
	{
		EXPECT_FALSE(announced[pass - 1]) << pass;
		EXPECT_EQ(waits[pass - 1], 200) << pass;
	}
	EXPECT_TRUE(announced[49]);
	EXPECT_EQ(waits[49], 5000);
	EXPECT_EQ(waits[51], 5000);

	/* A commit's flush. */
	idle.after_flush(true);
	EXPECT_FALSE(idle.hibernating());
	EXPECT_EQ(idle.wait_ms(200), 200);
}

}							/* namespace */
