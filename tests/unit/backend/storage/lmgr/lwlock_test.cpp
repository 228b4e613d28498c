/*
 * lwlock_test.cpp
 *	  Spin locks and lightweight locks: exact counters under contention from
 *	  eight processes, the lightweight lock's woken set for queue patterns,
 *	  release-ok, wait-until-free, the held list and its errors, and the
 *	  adaptation of spins per delay.
 */
#include "multiproc.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/spin.h"

#include <atomic>
#include <thread>

namespace
{

struct Counters
{
	slock_t		spin;
	LWLockId	lwlock;
	int64		spin_counter;	/* plain: only ever touched under its lock */
	int64		lwlock_counter;
	std::atomic<int32> phase;
};

constexpr int kProcesses = 8;
constexpr int kRounds = 20000;

VQ_MULTIPROC_ROLE(bump_under_spinlock)
{
	auto	   *c = static_cast<Counters *>(multiproc_shared_area());

	for (int i = 0; i < kRounds; i++)
	{
		SpinLockAcquire(&c->spin);
		c->spin_counter = c->spin_counter + 1;
		SpinLockRelease(&c->spin);
	}
	return 0;
}

VQ_MULTIPROC_ROLE(bump_under_lwlock)
{
	auto	   *c = static_cast<Counters *>(multiproc_shared_area());

	for (int i = 0; i < kRounds; i++)
	{
		LWLockAcquire(c->lwlock, (i % 7 == 0) ? LW_SHARED : LW_EXCLUSIVE);
		if (LWLockHeldByMe(c->lwlock) && i % 7 != 0)
			c->lwlock_counter = c->lwlock_counter + 1;
		LWLockRelease(c->lwlock);
	}
	CHILD_CHECK(InterruptHoldoffCount == 0);
	return 0;
}

class LockTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		settings_.max_connections = 2 * kProcesses;	/* every child takes a session record */
		StartSharedMemory();
		c_ = static_cast<Counters *>(area_);
		SpinLockInit(&c_->spin);
		c_->lwlock = LWLockAssign();
	}

	Counters   *c_ = nullptr;
};

TEST_F(LockTest, EightProcessesCountExactly)
{
	for (int i = 0; i < kProcesses; i++)
		StartRole("bump_under_spinlock");
	for (int i = 0; i < kProcesses; i++)
		StartRole("bump_under_lwlock");
	for (const RoleResult &r : WaitAll(20000))
	{
		EXPECT_EQ(r.exit_code, 0) << r.role;
		EXPECT_TRUE(r.slot_clean) << r.role;
	}
	EXPECT_EQ(c_->spin_counter, int64(kProcesses) * kRounds);
	/* Every seventh round is a shared hold that counts nothing. */
	EXPECT_EQ(c_->lwlock_counter, int64(kProcesses) * (kRounds - (kRounds + 6) / 7));
	const LWLock &lock = LWLockArray[c_->lwlock].lock;

	EXPECT_EQ(lock.exclusive, 0);
	EXPECT_EQ(lock.shared, 0);
	EXPECT_EQ(lock.head, nullptr);
}

/*
 * The woken set of a release, for queue patterns built from process
 * records that only stand in for waiters: the release marks the chosen ones
 * not waiting and posts their semaphores.
 */
struct QueueCase
{
	const char *name;
	std::vector<LWLockMode> queue;	/* head first */
	int			other_shared;	/* shared holders left after our release */
	bool		release_ok_before;
	std::vector<int> woken;
	int			new_head;		/* index of the new head, -1 empty */
	bool		release_ok_after;
};

TEST_F(LockTest, ReleaseWakesThePartsWokenSet)
{
	const LWLockMode X = LW_EXCLUSIVE, S = LW_SHARED, W = LW_WAIT_UNTIL_FREE;
	const QueueCase cases[] = {
		{"exclusive first wakes only it", {X, S, S}, 0, true, {0}, 1, false},
		{"shared run stops at exclusive", {S, S, X}, 0, true, {0, 1}, 2, false},
		{"wait-until-free then shared", {W, S, X}, 0, true, {0, 1}, 2, false},
		{"only wait-until-free keeps release-ok", {W, W}, 0, true, {0, 1}, -1, true},
		{"wait-until-free then exclusive", {W, X, S}, 0, true, {0, 1}, 2, false},
		{"mixed run", {S, W, S, X}, 0, true, {0, 1, 2}, 3, false},
		{"release-ok off wakes nobody", {X}, 0, false, {}, 0, false},
		{"still shared-held wakes nobody", {X, S}, 1, true, {}, 0, true},
	};
	LWLock	   &lock = LWLockArray[c_->lwlock].lock;

	for (const QueueCase &tc : cases)
	{
		SCOPED_TRACE(tc.name);
		std::vector<VQPROC *> waiters;

		LWLockAcquire(c_->lwlock, LW_SHARED);
		SpinLockAcquire(&lock.mutex);
		lock.shared += tc.other_shared;
		lock.releaseOK = tc.release_ok_before;
		for (size_t i = 0; i < tc.queue.size(); i++)
		{
			VQPROC	   *p = &ProcGlobal->allProcs[i];

			VQSemaphoreReset(&p->sem);
			p->lwWaiting = true;
			p->lwWaitMode = tc.queue[i];
			p->lwWaitLink = nullptr;
			if (i > 0)
				waiters.back()->lwWaitLink = p;
			waiters.push_back(p);
		}
		lock.head = waiters.front();
		lock.tail = waiters.back();
		SpinLockRelease(&lock.mutex);

		LWLockRelease(c_->lwlock);

		std::vector<int> woken;

		for (size_t i = 0; i < waiters.size(); i++)
		{
			bool		posted = VQSemaphoreTryLock(&waiters[i]->sem);

			EXPECT_EQ(posted, !waiters[i]->lwWaiting) << "waiter " << i;
			if (!waiters[i]->lwWaiting)
				woken.push_back(static_cast<int>(i));
		}
		EXPECT_EQ(woken, tc.woken);
		EXPECT_EQ(lock.head, tc.new_head < 0 ? nullptr : waiters[tc.new_head]);
		EXPECT_EQ(lock.releaseOK, tc.release_ok_after);

		/* Back to the free state for the next case. */
		lock.head = lock.tail = nullptr;
		lock.shared = 0;
		lock.releaseOK = true;
	}
}

TEST_F(LockTest, SharedRequestPassesAQueuedExclusiveWaiter)
{
	LWLock	   &lock = LWLockArray[c_->lwlock].lock;
	VQPROC	   *waiter = &ProcGlobal->allProcs[0];

	lock.shared = 2;
	waiter->lwWaiting = true;
	waiter->lwWaitMode = LW_EXCLUSIVE;
	waiter->lwWaitLink = nullptr;
	lock.head = lock.tail = waiter;

	EXPECT_TRUE(LWLockConditionalAcquire(c_->lwlock, LW_SHARED));
	EXPECT_FALSE(LWLockConditionalAcquire(c_->lwlock, LW_EXCLUSIVE));
	LWLockRelease(c_->lwlock);
	EXPECT_TRUE(waiter->lwWaiting) << "two shared holders are left";
	lock.head = lock.tail = nullptr;
	lock.shared = 0;
}

TEST_F(LockTest, HeldListAndItsErrors)
{
	LWLockId	a = LWLockAssign();
	LWLockId	b = LWLockAssign();

	LWLockAcquire(a, LW_EXCLUSIVE);
	uint32		holdoff = InterruptHoldoffCount;

	EXPECT_FALSE(LWLockConditionalAcquire(a, LW_SHARED));
	EXPECT_EQ(InterruptHoldoffCount, holdoff) << "a refused try leaves the hold-off count";
	LWLockAcquire(b, LW_SHARED);
	LWLockRelease(a);
	EXPECT_FALSE(LWLockHeldByMe(a));
	EXPECT_TRUE(LWLockHeldByMe(b));
	EXPECT_EQ(LWLocksHeldCount(), 1);
	LWLockRelease(b);

	CaughtError err = catch_error([&] { LWLockRelease(b); });

	EXPECT_EQ(err.message, "lock " + std::to_string(b) + " is not held");

	/* 100 at once, then the 101st fails before anything changes. */
	for (int i = 0; i < MAX_SIMUL_LWLOCKS; i++)
		LWLockAcquire(a, LW_SHARED);
	err = catch_error([&] { LWLockAcquire(b, LW_SHARED); });
	EXPECT_EQ(err.message, "too many LWLocks taken");
	EXPECT_EQ(LWLockArray[b].lock.shared, 0);
	/* (The error's recovery cleared the hold-off count; error recovery then releases all.) */
	LWLockReleaseAll();
	EXPECT_EQ(LWLocksHeldCount(), 0);
	EXPECT_EQ(LWLockArray[a].lock.shared, 0);

	/*
	 * Releasing all holds interrupts once more for each release, so it leaves
	 * the count where error recovery put it.
	 */
	uint32		base = InterruptHoldoffCount;

	LWLockAcquire(a, LW_SHARED);
	LWLockAcquire(b, LW_EXCLUSIVE);
	LWLockAcquire(a, LW_SHARED);
	EXPECT_EQ(InterruptHoldoffCount, base + 3);
	LWLockReleaseAll();
	EXPECT_EQ(InterruptHoldoffCount, base + 3);
	InterruptHoldoffCount = base;
}

TEST_F(LockTest, AssignRunsOut)
{
	CaughtError err;

	for (int i = 0; i < 100000 && !err.raised; i++)
		err = catch_error([] { LWLockAssign(); });
	EXPECT_EQ(err.message, "no more LWLockIds available");
}

/* Holds the lock exclusively until another process is queued on it. */
VQ_MULTIPROC_ROLE(hold_until_queued)
{
	auto	   *c = static_cast<Counters *>(multiproc_shared_area());
	LWLock	   &lock = LWLockArray[c->lwlock].lock;

	LWLockAcquire(c->lwlock, LW_EXCLUSIVE);
	c->phase = 1;
	for (;;)
	{
		SpinLockAcquire(&lock.mutex);
		bool		queued = lock.head != nullptr;

		SpinLockRelease(&lock.mutex);
		if (queued)
			break;
		vq_usleep(1000);
	}
	LWLockRelease(c->lwlock);
	return 0;
}

VQ_MULTIPROC_ROLE(acquire_or_wait)
{
	auto	   *c = static_cast<Counters *>(multiproc_shared_area());

	while (c->phase.load() != 1)
		vq_usleep(1000);
	bool		got = LWLockAcquireOrWait(c->lwlock, LW_EXCLUSIVE);

	CHILD_CHECK(!got);
	CHILD_CHECK(!LWLockHeldByMe(c->lwlock));
	CHILD_CHECK(InterruptHoldoffCount == 0);
	/* Now free: a second call gets it at once. */
	CHILD_CHECK(LWLockAcquireOrWait(c->lwlock, LW_EXCLUSIVE));
	LWLockRelease(c->lwlock);
	return 0;
}

TEST_F(LockTest, AcquireOrWaitReturnsWithoutTheLockOnceItIsFree)
{
	StartRole("hold_until_queued");
	StartRole("acquire_or_wait");
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
}

/* The order in which real waiters get the lock: each appends its number under the lock. */
struct QueueLog
{
	Counters	c;
	std::atomic<int32> queued;
	std::atomic<int32> next;
	int32		order[8];
	std::atomic<int32> together;	/* shared holders seen at once */
};

int
queue_length(LWLockId id)
{
	LWLock	   &lock = LWLockArray[id].lock;
	int			n = 0;

	SpinLockAcquire(&lock.mutex);
	for (VQPROC *p = lock.head; p != nullptr; p = p->lwWaitLink)
		n++;
	SpinLockRelease(&lock.mutex);
	return n;
}

/* argv: number, mode ("x" or "s"), queue length to wait for before asking. */
VQ_MULTIPROC_ROLE(queued_waiter)
{
	auto	   *q = static_cast<QueueLog *>(multiproc_shared_area());
	int			me = atoi(argv[1]);
	LWLockMode	mode = strcmp(argv[2], "x") == 0 ? LW_EXCLUSIVE : LW_SHARED;

	while (queue_length(q->c.lwlock) < atoi(argv[3]))
		vq_usleep(1000);
	LWLockAcquire(q->c.lwlock, mode);
	q->order[q->next++] = me;
	if (mode == LW_SHARED)
	{
		/* Both shared waiters are woken by one release: they hold it together. */
		q->together++;
		for (int i = 0; i < vq_test_scaled_ms(2000) && q->together.load() < 2; i++)
			vq_usleep(1000);
		CHILD_CHECK(q->together.load() == 2);
	}
	else
		vq_usleep(5000);
	LWLockRelease(q->c.lwlock);
	return 0;
}

class LockQueueTest : public MultiProcTest
{
};

TEST_F(LockQueueTest, ExclusiveThenTwoSharedWaiters)
{
	area_size_ = sizeof(QueueLog);
	StartSharedMemory();

	auto	   *q = static_cast<QueueLog *>(area_);

	q->c.lwlock = LWLockAssign();
	LWLockAcquire(q->c.lwlock, LW_EXCLUSIVE);
	StartRole("queued_waiter", {"1", "x", "0"});
	StartRole("queued_waiter", {"2", "s", "1"});
	StartRole("queued_waiter", {"3", "s", "2"});
	for (int i = 0; i < vq_test_scaled_ms(5000) && queue_length(q->c.lwlock) < 3; i++)
		vq_usleep(1000);
	ASSERT_EQ(queue_length(q->c.lwlock), 3);
	LWLockRelease(q->c.lwlock);

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(q->order[0], 1) << "the exclusive waiter at the head goes first";
	EXPECT_EQ(q->next.load(), 3);
}

TEST(SpinsPerDelayTest, Adaptation)
{
	slock_t		lock;

	S_INIT_LOCK(&lock);
	set_spins_per_delay(950);
	EXPECT_EQ(s_lock(&lock, __FILE__, __LINE__), 0);
	EXPECT_EQ(current_spins_per_delay(), 1000);
	S_UNLOCK(&lock);
	EXPECT_EQ(s_lock(&lock, __FILE__, __LINE__), 0);
	EXPECT_EQ(current_spins_per_delay(), 1000);
	S_UNLOCK(&lock);

	EXPECT_EQ(update_spins_per_delay(100), 156);

	/* Held by another thread for longer than 10 spins: one or more sleeps lower it by one. */
	set_spins_per_delay(11);
	S_INIT_LOCK(&lock);
	ASSERT_FALSE(TAS(&lock));
	std::thread releaser([&] {
		struct timespec ts = {0, 20 * 1000 * 1000};

		nanosleep(&ts, nullptr);
		S_UNLOCK(&lock);
	});
	EXPECT_GE(s_lock(&lock, __FILE__, __LINE__), 1);
	releaser.join();
	EXPECT_EQ(current_spins_per_delay(), 10) << "a wait that slept lowers it by one";
	S_UNLOCK(&lock);
	EXPECT_EQ(SpinlockSemas(), 0);
}

}								/* namespace */
