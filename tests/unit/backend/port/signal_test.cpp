/*
 * signal_test.cpp
 *	  The signal layer with real signals: queueing before the handlers
 *	  exist, dispatch order, blocking, the interruptible sleep, and the
 *	  signals that must never be queued.
 */
#include "vq_test_ipc.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <vector>

namespace
{

std::vector<int> handled;

void
record_handler(int signo)
{
	handled.push_back(signo);
}

/* Queues SIGUSR2 from inside the SIGHUP handler. */
void
chaining_handler(int signo)
{
	handled.push_back(signo);
	kill(getpid(), SIGUSR2);
}

}								/* namespace */

/*
 * Started with every signal blocked; the parent signals it before it has
 * set anything up, then lets it go on.
 */
VQ_TEST_CHILD(early_signal_child)
{
	int			go_fd = atoi(argv[1]);
	char		c;

	CHILD_CHECK(read(go_fd, &c, 1) == 1);
	vqwin32_signal_initialize();
	/* Queued now, but nothing runs before a handler exists and a check comes. */
	CHILD_CHECK(vq_signal_queue & vq_sigmask(SIGUSR1));
	wqsignal(SIGUSR1, record_handler);
	InterruptCheck();
	CHILD_CHECK(handled.size() == 1 && handled[0] == SIGUSR1);
	return 0;
}

TEST(SignalLayer, SignalSentBeforeHandlersRunsAfterwards)
{
	int			go[2];

	ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
	pid_t		pid = vq_test_start_child("early_signal_child", {std::to_string(go[0])}, {go[0]});

	ASSERT_GT(pid, 0);
	ASSERT_EQ(kill(pid, SIGUSR1), 0);
	ASSERT_EQ(write(go[1], "g", 1), 1);
	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(pid)), 0);
	close(go[0]);
	close(go[1]);
}

class SignalDispatch : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		handled.clear();
	}
};

TEST_F(SignalDispatch, QueuedSignalsRunInAscendingOrderWhenUnblocked)
{
	wqsignal(SIGHUP, record_handler);
	wqsignal(SIGUSR1, record_handler);
	wqsignal(SIGUSR2, record_handler);

	wqsigsetmask(~0);
	kill(getpid(), SIGUSR2);
	kill(getpid(), SIGHUP);
	kill(getpid(), SIGUSR1);
	InterruptCheck();
	EXPECT_TRUE(handled.empty());

	/* Unblocking runs them inside the call, lowest number first. */
	wqsigsetmask(0);
	EXPECT_EQ(handled, (std::vector<int>{SIGHUP, SIGUSR1, SIGUSR2}));
	EXPECT_EQ(vq_signal_queue, 0);
}

TEST_F(SignalDispatch, SignalQueuedByHandlerRunsBeforeDispatchReturns)
{
	wqsignal(SIGHUP, chaining_handler);
	wqsignal(SIGUSR2, record_handler);
	kill(getpid(), SIGHUP);
	InterruptCheck();
	EXPECT_EQ(handled, (std::vector<int>{SIGHUP, SIGUSR2}));
}

TEST_F(SignalDispatch, BlockedSignalStaysQueuedThroughOtherDispatches)
{
	wqsignal(SIGUSR1, record_handler);
	wqsignal(SIGUSR2, record_handler);
	wqsigsetmask(vq_sigmask(SIGUSR1));
	kill(getpid(), SIGUSR1);
	kill(getpid(), SIGUSR2);
	InterruptCheck();
	EXPECT_EQ(handled, (std::vector<int>{SIGUSR2}));
	/* A sleep is not kept short by a blocked signal alone. */
	vq_usleep(1000);
	EXPECT_EQ(handled, (std::vector<int>{SIGUSR2}));
	wqsigsetmask(0);
	EXPECT_EQ(handled, (std::vector<int>{SIGUSR2, SIGUSR1}));
}

TEST_F(SignalDispatch, DefaultAndIgnoreConsumeWithoutEffect)
{
	/* SIGTERM would end the process with the kernel's default action. */
	wqsignal(SIGTERM, SIG_DFL);
	kill(getpid(), SIGTERM);
	wqsignal(SIGCHLD, SIG_IGN);
	kill(getpid(), SIGCHLD);
	InterruptCheck();
	EXPECT_EQ(vq_signal_queue, 0);
	EXPECT_TRUE(handled.empty());
	EXPECT_EQ(wqsignal(32, record_handler), SIG_ERR);
	EXPECT_EQ(wqsignal(-1, record_handler), SIG_ERR);
}

TEST_F(SignalDispatch, SleepEndsEarlyOnSignal)
{
	wqsignal(SIGUSR1, record_handler);
	pid_t		sender = send_signal_later(SIGUSR1, 50);
	long		start = monotonic_ms();

	errno = 0;
	vq_usleep(20 * 1000000L);
	EXPECT_EQ(errno, EINTR);
	EXPECT_LT(monotonic_ms() - start, vq_test_scaled_ms(10000));
	EXPECT_EQ(handled, (std::vector<int>{SIGUSR1}));
	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(sender)), 0);

	/* A signal queued before the sleep ends it at once. */
	kill(getpid(), SIGUSR1);
	errno = 0;
	vq_usleep(20 * 1000000L);
	EXPECT_EQ(errno, EINTR);
	EXPECT_EQ(handled.size(), 2u);
}

/* Divides by zero with the processor's own instruction (no sanitizer check). */
static int
divide_by_zero()
{
	int			a = 1;
	int			b = 0;

	asm volatile("cltd; idivl %1" : "+a"(a) : "r"(b) : "edx");
	return a;
}

VQ_TEST_CHILD(fault_signal_child)
{
	vqwin32_signal_initialize();
	wqsignal(SIGFPE, record_handler);
	wqsignal(SIGSEGV, record_handler);

	/* SIGFPE from another process is an ordinary queued signal. */
	kill(getpid(), SIGFPE);
	InterruptCheck();
	CHILD_CHECK(handled.size() == 1 && handled[0] == SIGFPE);

	if (strcmp(argv[1], "fpe") == 0)
		return divide_by_zero() + 10;
	raise(SIGSEGV);
	return 11;
}

TEST(SignalLayer, FaultSignalsAreNeverQueued)
{
	int			status = vq_test_wait_child(vq_test_start_child("fault_signal_child", {"fpe"}));

	ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
	EXPECT_EQ(WTERMSIG(status), SIGFPE);

	/* (A sanitizer build reports the SIGSEGV itself and exits.) */
	status = vq_test_wait_child(vq_test_start_child("fault_signal_child", {"segv"}));
	EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 11 &&
										WEXITSTATUS(status) != 0))
		<< "status " << status;
}
