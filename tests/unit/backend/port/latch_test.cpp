/*
 * latch_test.cpp
 *	  Latches and the interruptible wait: within one process, between two
 *	  processes under a stress loop, and the wake-up on the supervisor's
 *	  death.
 */
#include "vq_test_ipc.h"

#include "storage/latch.h"
#include "storage/vqmaster_deathwatch.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>


class LocalLatch : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		InitLatch(&latch_);
		handled_count = 0;
	}
	void TearDown() override
	{
		close(latch_.event);
		SignalLayerTest::TearDown();
	}
	Latch		latch_;
};

TEST_F(LocalLatch, SetBeforeWaitReturnsAtOnceAndSetTwiceIsHarmless)
{
	SetLatch(&latch_);
	SetLatch(&latch_);
	EXPECT_EQ(WaitLatch(&latch_, WAKE_LATCH_SET | WAKE_TIMEOUT, 10000), WAKE_LATCH_SET);
	ResetLatch(&latch_);
	EXPECT_EQ(WaitLatch(&latch_, WAKE_LATCH_SET | WAKE_TIMEOUT, 0), WAKE_TIMEOUT);
}

TEST_F(LocalLatch, SignalDuringTimedWaitRunsHandlerAndWaitGoesOn)
{
	/* The process's own interval timer sends SIGALRM 20 ms into the wait. */
	wqsignal(SIGALRM, count_handler);
	struct itimerval tv = {{0, 0}, {0, 20000}};

	ASSERT_EQ(setitimer(ITIMER_REAL, &tv, nullptr), 0);
	long		start = monotonic_ms();

	EXPECT_EQ(WaitLatch(&latch_, WAKE_LATCH_SET | WAKE_TIMEOUT, 300), WAKE_TIMEOUT);
	EXPECT_EQ(handled_count, 1);
	EXPECT_GE(monotonic_ms() - start, 290);	/* the wait went on after the handler */

	wqsignal(SIGUSR1, count_handler);

	/* A queued signal runs even when the latch is already set. */
	kill(getpid(), SIGUSR1);
	SetLatch(&latch_);
	EXPECT_EQ(WaitLatch(&latch_, WAKE_LATCH_SET, -1), WAKE_LATCH_SET);
	EXPECT_EQ(handled_count, 2);
}

TEST_F(LocalLatch, ClosedPeerMakesSocketReadable)
{
	int			sv[2];

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
	EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_SOCKET_READABLE | WAKE_TIMEOUT, sv[0], 0),
			  WAKE_TIMEOUT);
	EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_SOCKET_WRITABLE, sv[0], -1), WAKE_SOCKET_WRITABLE);
	close(sv[1]);
	EXPECT_EQ(WaitLatchOrSocket(&latch_, WAKE_LATCH_SET | WAKE_SOCKET_READABLE, sv[0], -1),
			  WAKE_SOCKET_READABLE);
	close(sv[0]);
}

TEST_F(LocalLatch, WaitingOnAnotherProcessesLatchFails)
{
	latch_.owner_process = getpid() + 1;
	CaughtError e = catch_error([&] { WaitLatch(&latch_, WAKE_LATCH_SET, 0); });

	EXPECT_EQ(e.message, "cannot wait on a latch owned by another process");
	latch_.owner_process = getpid();
}

/* Two latches and the counters of a ping-pong, in the segment. */
struct PingPong
{
	Latch		to_child;
	Latch		to_parent;
	std::atomic<int> sent;
	std::atomic<int> acked;
};

constexpr int ping_pong_rounds = 5000;

/*
 * Answers every new value of `sent` with `acked` and a latch set back.
 * The loop is the one every server process uses: reset, look for work,
 * wait; a lost wake-up makes it time out.
 */
VQ_TEST_CHILD(ping_pong_child)
{
	PingPong   *pp = reinterpret_cast<PingPong *>(attach_segment(argv));
	int			seen = 0;

	vqwin32_signal_initialize();
	OwnLatch(&pp->to_child);
	while (seen < ping_pong_rounds)
	{
		ResetLatch(&pp->to_child);
		int			now = pp->sent.load();

		if (now > seen)
		{
			seen = now;
			pp->acked.store(seen);
			SetLatch(&pp->to_parent);
			continue;
		}
		int			rc = WaitLatch(&pp->to_child, WAKE_LATCH_SET | WAKE_TIMEOUT, vq_test_scaled_ms(10000));

		CHILD_CHECK(!(rc & WAKE_TIMEOUT));
	}
	DisownLatch(&pp->to_child);
	return 0;
}

class SharedLatch : public SegmentTest
{
};

TEST_F(SharedLatch, LatchSetByAnotherProcessWakesItsWaiterWithoutLosingWakeUps)
{
	PingPong   *pp = new (space()) PingPong;

	InitSharedLatch(&pp->to_child);
	InitSharedLatch(&pp->to_parent);
	OwnLatch(&pp->to_parent);

	VqTestChildGuard child(vq_test_start_child("ping_pong_child", segment_args()));

	ASSERT_GT(child.pid(), 0);
	for (int i = 1; i <= ping_pong_rounds; i++)
	{
		pp->sent.store(i);
		SetLatch(&pp->to_child);
		for (;;)
		{
			ResetLatch(&pp->to_parent);
			if (pp->acked.load() == i)
				break;
			int			rc = WaitLatch(&pp->to_parent, WAKE_LATCH_SET | WAKE_TIMEOUT, vq_test_scaled_ms(10000));

			ASSERT_FALSE(rc & WAKE_TIMEOUT) << "wake-up lost in round " << i;
		}
	}
	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	/* The fixture's detach closes both eventfds. */
}

/* Waits on its own latch for the supervisor's death and reports the result. */
VQ_TEST_CHILD(death_waiter_child)
{
	int			report_fd = atoi(argv[1]);
	Latch		latch;

	VqmasterHandle = atoi(argv[2]);
	vqwin32_signal_initialize();
	InitLatch(&latch);

	int			rc = WaitLatch(&latch, WAKE_LATCH_SET | WAKE_SUPERVISOR_DEATH | WAKE_TIMEOUT, vq_test_scaled_ms(20000));
	int			answer[2] = {rc, VqmasterIsAlive() ? 1 : 0};

	CHILD_CHECK(write(report_fd, answer, sizeof answer) == sizeof answer);
	return 0;
}

/* Plays the supervisor: watches itself, starts the waiter and waits to be killed. */
VQ_TEST_CHILD(supervisor_child)
{
	int			report_fd = atoi(argv[1]);

	InitVqmasterDeathWatchHandle();
	CHILD_CHECK(VqmasterIsAlive());
	pid_t		waiter = vq_test_start_child("death_waiter_child",
											 {argv[1], std::to_string(VqmasterHandle)},
											 {report_fd});

	CHILD_CHECK(waiter > 0);
	CHILD_CHECK(write(report_fd, &waiter, sizeof waiter) == sizeof waiter);
	pause();
	return 0;
}

TEST(SupervisorDeath, KillingTheSupervisorWakesAWaiterThatAskedForIt)
{
	int			report[2];

	/*
	 * The orphaned waiter becomes our child, so that we can collect it; for
	 * this test only (ended after the children are collected).
	 */
	ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
	struct SubreaperGuard
	{
		~SubreaperGuard() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
	}			subreaper;

	ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
	VqTestChildGuard supervisor(vq_test_start_child("supervisor_child",
													{std::to_string(report[1])}, {report[1]}));
	pid_t		waiter = 0;
	ASSERT_EQ(vq_test_wait_readable(report[0], 10000), 1);
	ASSERT_EQ(read(report[0], &waiter, sizeof waiter), static_cast<ssize_t>(sizeof waiter));
	close(report[1]);

	VqTestChildGuard waiter_guard(waiter);

	ASSERT_EQ(kill(supervisor.pid(), SIGKILL), 0);
	supervisor.wait();

	int			answer[2] = {0, 1};

	ASSERT_EQ(vq_test_wait_readable(report[0], 10000), 1) << "the waiter did not wake";
	ASSERT_EQ(read(report[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
	EXPECT_EQ(answer[0], WAKE_SUPERVISOR_DEATH);
	EXPECT_EQ(answer[1], 0);
	EXPECT_EQ(vq_test_exit_code(waiter_guard.wait()), 0);
	close(report[0]);
}
