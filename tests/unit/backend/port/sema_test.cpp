/*
 * sema_test.cpp
 *	  Semaphores: a wait in one process, released by another, that runs the
 *	  signals it receives meanwhile without losing or gaining a count; and
 *	  the count limits.
 */
#include "vq_test_ipc.h"

#include "storage/ipc.h"
#include "storage/vq_sema.h"

#include <csignal>

namespace
{

struct SemaArea
{
	VQSemaphoreData sema;
	std::atomic<int> handled;
	std::atomic<int> waiting;
};

SemaArea   *child_area = nullptr;

void
count_in_segment(int)
{
	child_area->handled.fetch_add(1);
}

/* Waits without a test of its own: any wait-for helper would hide a lost signal. */
bool
wait_until(const std::atomic<int> &value, int want)
{
	long		deadline = vq_test_deadline(10000);

	while (value.load() < want)
	{
		if (monotonic_ms() > deadline)
			return false;
		usleep(50);
	}
	return true;
}

/* In the child: the area of the segment, with SIGUSR1 counted there. */
SemaArea *
attach_sema_area(char **argv)
{
	child_area = reinterpret_cast<SemaArea *>(attach_segment(argv));
	vqwin32_signal_initialize();
	wqsignal(SIGUSR1, count_in_segment);
	return child_area;
}

/* In the test: an area whose semaphore has no count left. */
SemaArea *
make_empty_sema_area(char *space)
{
	SemaArea   *area = new (space) SemaArea;

	VQReserveSemaphores(1, 0);
	VQSemaphoreCreate(&area->sema);
	VQSemaphoreReset(&area->sema);
	return area;
}

}								/* namespace */

VQ_TEST_CHILD(sema_waiter_child)
{
	attach_sema_area(argv);
	child_area->waiting.store(1);
	VQSemaphoreLock(&child_area->sema, false);
	/* Every handler ran inside the wait; the handlers' posts were all taken back. */
	CHILD_CHECK(child_area->handled.load() == 3);
	CHILD_CHECK(!VQSemaphoreTryLock(&child_area->sema));
	return 0;
}

TEST_F(SegmentTest, SemaphoreWaitServesSignalsAndEndsOnRelease)
{
	SemaArea   *area = make_empty_sema_area(space());

	VqTestChildGuard child(vq_test_start_child("sema_waiter_child", segment_args()));

	ASSERT_TRUE(wait_until(area->waiting, 1));
	for (int i = 1; i <= 3; i++)
	{
		kill(child.pid(), SIGUSR1);
		ASSERT_TRUE(wait_until(area->handled, i)) << "signal " << i << " not served in the wait";
	}
	VQSemaphoreUnlock(&area->sema);
	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	EXPECT_FALSE(VQSemaphoreTryLock(&area->sema));
}

class LocalSemaphore : public SignalLayerTest
{
protected:
	void SetUp() override
	{
		SignalLayerTest::SetUp();
		VQReserveSemaphores(2, 0);
		VQSemaphoreCreate(&sema_);
	}
	void TearDown() override
	{
		/* The reservation ends as the process leaves shared memory. */
		shmem_exit(0);
		SignalLayerTest::TearDown();
	}
	VQSemaphoreData sema_;
};

TEST_F(LocalSemaphore, TryLockOnEmptySemaphoreFailsWithEagain)
{
	EXPECT_TRUE(VQSemaphoreTryLock(&sema_));
	errno = 0;
	EXPECT_FALSE(VQSemaphoreTryLock(&sema_));
	EXPECT_EQ(errno, EAGAIN);
	VQSemaphoreUnlock(&sema_);
	VQSemaphoreUnlock(&sema_);
	VQSemaphoreReset(&sema_);
	EXPECT_FALSE(VQSemaphoreTryLock(&sema_));
}

TEST_F(LocalSemaphore, ReleaseBeyondTheMaximumFails)
{
	VQSemaphoreReset(&sema_);
	for (int i = 0; i < VQ_SEMAPHORE_MAX; i++)
		VQSemaphoreUnlock(&sema_);
	EXPECT_EXIT(VQSemaphoreUnlock(&sema_), testing::ExitedWithCode(1),
				"could not unlock semaphore");
}

TEST_F(LocalSemaphore, CreatingMoreThanReservedPanics)
{
	VQSemaphoreData other;

	VQSemaphoreCreate(&other);
	VQSemaphoreData third;

	EXPECT_DEATH(VQSemaphoreCreate(&third), "too many semaphores created");
}

constexpr int sema_rounds = 500;

/*
 * Announces each wait just before it starts, so that the parent's signal
 * lands anywhere from before the interrupt check to inside sem_wait.
 */
VQ_TEST_CHILD(sema_stress_child)
{
	attach_sema_area(argv);
	for (int i = 1; i <= sema_rounds; i++)
	{
		child_area->waiting.store(i);
		VQSemaphoreLock(&child_area->sema, false);
	}
	CHILD_CHECK(!VQSemaphoreTryLock(&child_area->sema));
	return 0;
}

TEST_F(SegmentTest, SignalJustBeforeTheSleepIsServedInIt)
{
	SemaArea   *area = make_empty_sema_area(space());

	VqTestChildGuard child(vq_test_start_child("sema_stress_child", segment_args()));

	for (int i = 1; i <= sema_rounds; i++)
	{
		ASSERT_TRUE(wait_until(area->waiting, i));
		kill(child.pid(), SIGUSR1);
		/* Served without any release: the sleep must have ended for it. */
		ASSERT_TRUE(wait_until(area->handled, i)) << "signal lost in round " << i;
		VQSemaphoreUnlock(&area->sema);
	}
	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
}
