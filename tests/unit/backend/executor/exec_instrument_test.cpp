/*
 * exec_instrument_test.cpp
 *	  Per-node run statistics: loops and rows folded into the totals, the
 *	  measuring flags taken from the options, the misuse errors of the
 *	  start/stop protocol, and buffer counters accumulated only inside the
 *	  node.
 */
#include "vq_test.h"

#include <string>

#include "executor/instrument.h"

namespace
{

class InstrumentTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_usage_ = vqBufferUsage;
	}
	void TearDown() override
	{
		vqBufferUsage = saved_usage_;
		ContextTest::TearDown();
	}

	BufferUsage saved_usage_;
};

TEST_F(InstrumentTest, LoopsAndRowsAreFoldedIntoTheTotals)
{
	struct Case
	{
		const char *what;
		int32		options;
		int			loops;
		int			rows_per_loop;
	};
	const Case	cases[] = {
		{"never started", 0, 0, 0},
		{"rows only", 0, 3, 2},
		{"timed", VQ_INSTRUMENT_TIME, 3, 2},
		{"timed, empty loops", VQ_INSTRUMENT_TIME, 2, 0},
		{"buffers", VQ_INSTRUMENT_BUFFERS, 1, 4},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		NodeInstrumentation *instr = InstrAlloc(1, c.options);

		for (int loop = 0; loop < c.loops; loop++)
		{
			/* One call per row and a last call that returns none, as the dispatch makes them. */
			for (int row = 0; row <= c.rows_per_loop; row++)
			{
				InstrStartNode(instr);
				InstrStopNode(instr, row < c.rows_per_loop ? 1 : 0);
			}
			EXPECT_TRUE(instr->in_loop);
			EXPECT_EQ(instr->loop_rows, c.rows_per_loop);
			InstrEndLoop(instr);
			EXPECT_FALSE(instr->in_loop);
			EXPECT_EQ(instr->loop_rows, 0);
			EXPECT_EQ(instr->loop_time, 0);
		}
		/* EXPLAIN ends the loop once more before it reads the totals; that adds nothing. */
		InstrEndLoop(instr);

		EXPECT_EQ(instr->loops, c.loops);
		EXPECT_EQ(instr->rows_total, c.loops * c.rows_per_loop);
		EXPECT_EQ(instr->start_time, 0);
		if (c.options & VQ_INSTRUMENT_TIME && c.loops > 0)
		{
			/* The first return of a loop ends its start-up time; later calls add to its total only. */
			EXPECT_GT(instr->startup_total, 0.0);
			if (c.rows_per_loop > 0)
			{
				EXPECT_LT(instr->startup_total, instr->time_total);
			}
			else
			{
				EXPECT_DOUBLE_EQ(instr->startup_total, instr->time_total);
			}
		}
		else
		{
			EXPECT_EQ(instr->time_total, 0.0);
			EXPECT_EQ(instr->startup_total, 0.0);
		}
	}
}

TEST_F(InstrumentTest, OptionsSetTheMeasuringFlagsOfEveryRecord)
{
	struct Case
	{
		int32		options;
		bool		timer;
		bool		buffers;
	};
	const Case	cases[] = {
		{0, false, false},
		{VQ_INSTRUMENT_TIME, true, false},
		{VQ_INSTRUMENT_BUFFERS, false, true},
		{VQ_INSTRUMENT_TIME | VQ_INSTRUMENT_BUFFERS, true, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.options);
		NodeInstrumentation *instr = InstrAlloc(3, c.options);

		for (int i = 0; i < 3; i++)
		{
			EXPECT_EQ(instr[i].timer_wanted, c.timer);
			EXPECT_EQ(instr[i].buffers_wanted, c.buffers);
			EXPECT_EQ(instr[i].loops, 0);
			EXPECT_EQ(instr[i].rows_total, 0);
		}
	}
}

TEST_F(InstrumentTest, MisuseOfTheTimerIsAnInternalError)
{
	struct Case
	{
		const char *what;
		void		(*steps) (NodeInstrumentation *);
		const char *message;
	};
	const Case	cases[] = {
		{"started twice", [](NodeInstrumentation *i) { InstrStartNode(i); InstrStartNode(i); },
		 "InstrStartNode called twice in a row"},
		{"stopped unstarted", [](NodeInstrumentation *i) { InstrStopNode(i, 1); },
		 "InstrStopNode called without start"},
		{"loop ended while running",
		 [](NodeInstrumentation *i) { InstrStartNode(i); InstrStopNode(i, 1); InstrStartNode(i); InstrEndLoop(i); },
		 "InstrEndLoop called on running node"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		NodeInstrumentation *instr = InstrAlloc(1, VQ_INSTRUMENT_TIME);
		CaughtError err = catch_error([&] { c.steps(instr); });

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.message, c.message);
	}

	/* Without the timer the same calls only count rows. */
	NodeInstrumentation *rows_only = InstrAlloc(1, 0);

	InstrStopNode(rows_only, 1);
	InstrStartNode(rows_only);
	InstrStartNode(rows_only);
	InstrEndLoop(rows_only);
	EXPECT_EQ(rows_only->rows_total, 1);
}

TEST_F(InstrumentTest, BufferUsageCountsOnlyWhatHappensInsideTheNode)
{
	NodeInstrumentation *instr = InstrAlloc(1, VQ_INSTRUMENT_BUFFERS);

	vqBufferUsage.shared_blks_hit += 100;	/* before the node runs */
	InstrStartNode(instr);
	vqBufferUsage.shared_blks_hit += 3;
	vqBufferUsage.local_blks_read += 2;
	vqBufferUsage.temp_blks_written += 1;
	vqBufferUsage.blk_read_time += 500;
	InstrStopNode(instr, 1);
	vqBufferUsage.shared_blks_hit += 50;	/* between calls: not the node's */
	InstrStartNode(instr);
	vqBufferUsage.shared_blks_hit += 4;
	vqBufferUsage.blk_write_time += 70;
	InstrStopNode(instr, 1);

	EXPECT_EQ(instr->buffer_usage.shared_blks_hit, 7);
	EXPECT_EQ(instr->buffer_usage.local_blks_read, 2);
	EXPECT_EQ(instr->buffer_usage.temp_blks_written, 1);
	EXPECT_EQ(instr->buffer_usage.shared_blks_read, 0);
	EXPECT_EQ(instr->buffer_usage.blk_read_time, 500);
	EXPECT_EQ(instr->buffer_usage.blk_write_time, 70);
}

TEST_F(InstrumentTest, BufferDeltaAddsEveryCounter)
{
	BufferUsage sum;
	BufferUsage start;
	BufferUsage now;

	memset(&sum, 0, sizeof(sum));
	memset(&start, 0, sizeof(start));
	memset(&now, 0, sizeof(now));

	static_assert(offsetof(BufferUsage, temp_blks_written) == 9 * sizeof(int32));
	/* Each of the twelve fields gets its own distinct delta on top of a non-zero sum. */
	int32	   *counters[3] = {&sum.shared_blks_hit, &start.shared_blks_hit, &now.shared_blks_hit};

	for (int i = 0; i < 10; i++)
	{
		counters[0][i] = 1000;
		counters[1][i] = 10 * i;
		counters[2][i] = 10 * i + i + 1;
	}
	sum.blk_read_time = 5;
	start.blk_read_time = 100;
	now.blk_read_time = 130;
	sum.blk_write_time = 6;
	start.blk_write_time = 200;
	now.blk_write_time = 211;

	AddBufferUsageDelta(&sum, &now, &start);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(counters[0][i], 1000 + i + 1) << "counter " << i;
	EXPECT_EQ(sum.blk_read_time, 35);
	EXPECT_EQ(sum.blk_write_time, 17);
}

}								/* namespace */
