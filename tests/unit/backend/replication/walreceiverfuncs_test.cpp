/*
 * walreceiverfuncs_test.cpp
 *	  The start-up process's side of the WAL receiver on a record of the
 *	  test's own: start requests, the 10-second rule, what a stop does in
 *	  each state.
 */
#include "vq_test.h"

#include "access/xlog_internal.h"
#include "replication/walreceiver.h"
#include "storage/latch.h"

#include <ctime>

namespace
{

// Runs the start-up process's calls against a private WalRcvData instead of the shared one. The
// fixture points the global WalRcv at its own zeroed record, so a test can set a state and a start
// time directly, make the call and read the fields it changed. No receiver process exists, so the
// state changes come from the test or from the called functions.
class WalRcvFuncsTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		// Zeroing comes first, since it would wipe the lock and the latch set up below.
		memset(static_cast<void *>(&record_), 0, sizeof(record_));
		SpinLockInit(&record_.spin_lock);
		InitLatch(&record_.latch);
		saved_ = WalRcv;
		WalRcv = &record_;
	}
	void TearDown() override
	{
		// The record dies with the fixture, so the global must not keep pointing at it.
		WalRcv = saved_;
		ContextTest::TearDown();
	}

	WalRcvData	record_;
	WalRcvData *saved_ = nullptr;
};

TEST_F(WalRcvFuncsTest, RequestsStartAtTheSegmentAndRestartARunningReceiver)
{
	// A position 12345 bytes into segment 3; the request is expected to go back to the segment's
	// start.
	const WalPosition mid = static_cast<WalPosition>(3) * XLOG_SEG_SIZE + 12345;

	RequestXLogStreaming(1, mid, "host=primary");
	EXPECT_EQ(record_.state, WALRCV_STARTING);
	EXPECT_EQ(record_.request_start, static_cast<WalPosition>(3) * XLOG_SEG_SIZE);
	EXPECT_EQ(record_.received_upto, record_.request_start);
	EXPECT_EQ(record_.request_timeline, 1u);
	EXPECT_STREQ(record_.conninfo, "host=primary");
	EXPECT_TRUE(WalRcvStreaming());

	/* A receiver that runs is told through its latch, and keeps what it received on the same timeline. */
	record_.state = WALRCV_WAITING;
	record_.received_upto = mid;
	// Cleared so that a 1 afterwards can only come from the request below.
	record_.latch.set_flag.store(0);
	RequestXLogStreaming(1, mid + XLOG_SEG_SIZE, nullptr);
	EXPECT_EQ(record_.state, WALRCV_RESTARTING);
	EXPECT_EQ(record_.received_upto, mid);
	EXPECT_EQ(record_.latch.set_flag.load(), 1);
	EXPECT_STREQ(record_.conninfo, "");

	/* Another timeline starts the received position over. */
	RequestXLogStreaming(2, mid, nullptr);
	EXPECT_EQ(record_.received_timeline, 2u);
	EXPECT_EQ(record_.received_upto, static_cast<WalPosition>(3) * XLOG_SEG_SIZE);
	WalPosition chunk;
	TimeLineID	tli;

	EXPECT_EQ(GetWalRcvWriteRecPtr(&chunk, &tli), static_cast<WalPosition>(3) * XLOG_SEG_SIZE);
	EXPECT_EQ(tli, 2u);
}

TEST_F(WalRcvFuncsTest, AStartNotTakenUpWithinTenSecondsIsAbandoned)
{
	// Ten seconds still count as starting, eleven do not. The age matters only in the starting
	// state: streaming stays as it is after 100.
	struct
	{
		int32		state;
		int64		age;
		bool		streaming;
		bool		running;
		int32		after;
	} cases[] = {
		{WALRCV_STARTING, 0, true, true, WALRCV_STARTING},
		{WALRCV_STARTING, 10, true, true, WALRCV_STARTING},
		{WALRCV_STARTING, 11, false, false, WALRCV_STOPPED},
		{WALRCV_STREAMING, 100, true, true, WALRCV_STREAMING},
		{WALRCV_WAITING, 100, false, true, WALRCV_WAITING},
		{WALRCV_RESTARTING, 100, true, true, WALRCV_RESTARTING},
		{WALRCV_STOPPING, 100, false, true, WALRCV_STOPPING},
		{WALRCV_STOPPED, 0, false, false, WALRCV_STOPPED},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.state * 1000 + c.age);
		record_.state = c.state;
		record_.start_time = static_cast<int64>(time(nullptr)) - c.age;
		EXPECT_EQ(WalRcvStreaming(), c.streaming);
		// The first call may already have set the state to stopped, so it is put back for the
		// second.
		record_.state = c.state;
		EXPECT_EQ(WalRcvRunning(), c.running);
		EXPECT_EQ(record_.state, c.after);
	}
}

TEST_F(WalRcvFuncsTest, StoppingAReceiverThatNeverStarted)
{
	record_.state = WALRCV_STARTING;
	record_.start_time = static_cast<int64>(time(nullptr));
	// Nobody took up the start request, so the stop has to settle the state by itself.
	ShutdownWalRcv();
	EXPECT_EQ(record_.state, WALRCV_STOPPED);
	EXPECT_FALSE(WalRcvRunning());
}

}								/* namespace */
