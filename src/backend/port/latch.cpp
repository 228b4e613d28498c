/*
 * latch.cpp
 *	  Latches and the interruptible wait (storage/latch.h).
 *
 * The wait is one poll over, in this order: the signal event, the latch's
 * eventfd, the socket and the supervisor's pidfd.  Each pass first empties
 * the latch's eventfd and then tests the flag: a SetLatch after that test
 * has written the eventfd again, so the poll returns at once.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/latch.h"
#include "storage/vqmaster_deathwatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace
{

int
make_latch_event(bool inheritable)
{
	int			fd = eventfd(0, EFD_NONBLOCK | (inheritable ? 0 : EFD_CLOEXEC));

	if (fd < 0)
		elog(ERROR, "could not create latch event: error code %lu",
			 static_cast<unsigned long>(errno));
	return fd;
}

void
drain_event(int fd)
{
	uint64		count;
	ssize_t		rc = read(fd, &count, sizeof count);

	(void) rc;
}

/*
 * The eventfds of the shared latches this process made: they go with the
 * segment the latches live in (VQSharedMemoryDetach), or every re-creation
 * of shared memory would leave a set of them open.
 */
int		   *shared_latch_events = nullptr;
int			num_shared_latch_events = 0;
int			max_shared_latch_events = 0;

void
remember_shared_latch_event(int fd)
{
	if (num_shared_latch_events >= max_shared_latch_events)
	{
		int			newmax = Max(2 * max_shared_latch_events, 64);
		int		   *grown = static_cast<int *>(realloc(shared_latch_events, sizeof(int) * newmax));

		if (grown == nullptr)
		{
			close(fd);
			elog(ERROR, "out of memory");
		}
		shared_latch_events = grown;
		max_shared_latch_events = newmax;
	}
	shared_latch_events[num_shared_latch_events++] = fd;
}

int64
monotonic_ms()
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}								/* namespace */

void
InitializeLatchSupport(void)
{
}

void
InitLatch(Latch *latch)
{
	latch->set_flag.store(0);
	latch->in_shared_memory = false;
	latch->owner_process = MyProcPid;
	latch->event = make_latch_event(false);
}

void
InitSharedLatch(Latch *latch)
{
	latch->set_flag.store(0);
	latch->in_shared_memory = true;
	latch->owner_process = 0;
	latch->event = make_latch_event(true);
	remember_shared_latch_event(latch->event);
}

void
latch_close_shared_events(void)
{
	for (int i = 0; i < num_shared_latch_events; i++)
		close(shared_latch_events[i]);
	free(shared_latch_events);
	shared_latch_events = nullptr;
	num_shared_latch_events = max_shared_latch_events = 0;
}

void
OwnLatch(Latch *latch)
{
	Assert(latch->in_shared_memory);
	if (latch->owner_process != 0)
		elog(ERROR, "latch already owned");
	latch->owner_process = MyProcPid;
}

void
DisownLatch(Latch *latch)
{
	Assert(latch->in_shared_memory);
	Assert(latch->owner_process == MyProcPid);
	latch->owner_process = 0;
}

void
SetLatch(Latch *latch)
{
	/* Full fence first: what the setter wrote is visible to the woken owner. */
	std::atomic_thread_fence(std::memory_order_seq_cst);
	if (latch->set_flag.load() != 0)
		return;
	latch->set_flag.store(1);

	int			fd = latch->event;

	if (fd >= 0)
	{
		uint64		one = 1;
		ssize_t		rc = write(fd, &one, sizeof one);

		(void) rc;
	}
}

void
ResetLatch(Latch *latch)
{
	Assert(latch->owner_process == MyProcPid);
	latch->set_flag.store(0);
	/* Whatever the caller looks at next is read after the flag was cleared. */
	std::atomic_thread_fence(std::memory_order_seq_cst);
}

int
WaitLatch(Latch *latch, int wake_events, long timeout_ms)
{
	return WaitLatchOrSocket(latch, wake_events, VQINVALID_SOCKET, timeout_ms);
}

int
WaitLatchOrSocket(Latch *latch, int wake_events, int sock, long timeout_ms)
{
	int			result = 0;
	int64		start = 0;
	long		cur_timeout = -1;

	if (sock == VQINVALID_SOCKET)
		wake_events &= ~(WAKE_SOCKET_READABLE | WAKE_SOCKET_WRITABLE);
	if (latch == nullptr)
		wake_events &= ~WAKE_LATCH_SET;
	if ((wake_events & WAKE_LATCH_SET) && latch->owner_process != MyProcPid)
		elog(ERROR, "cannot wait on a latch owned by another process");
	if (wake_events & WAKE_TIMEOUT)
	{
		start = monotonic_ms();
		cur_timeout = Max(timeout_ms, 0L);
	}

	struct pollfd pfds[4];
	int			nfds = 0;
	int			signal_index = nfds++;
	int			latch_index = -1;
	int			socket_index = -1;
	int			death_index = -1;

	pfds[signal_index] = {vq_signal_event_fd(), POLLIN, 0};
	if (latch != nullptr && latch->event >= 0)
	{
		latch_index = nfds++;
		pfds[latch_index] = {latch->event, POLLIN, 0};
	}
	if (wake_events & (WAKE_SOCKET_READABLE | WAKE_SOCKET_WRITABLE))
	{
		short		events = 0;

		if (wake_events & WAKE_SOCKET_READABLE)
			events |= POLLIN | POLLRDHUP;
		if (wake_events & WAKE_SOCKET_WRITABLE)
			events |= POLLOUT;
		socket_index = nfds++;
		pfds[socket_index] = {sock, events, 0};
	}
	if ((wake_events & WAKE_SUPERVISOR_DEATH) && VqmasterHandle >= 0)
	{
		death_index = nfds++;
		pfds[death_index] = {VqmasterHandle, POLLIN, 0};
	}

	/* Signals queued before the wait are served even if the latch is set. */
	if (vq_signal_pending())
		vqwin32_dispatch_queued_signals();

	while (result == 0)
	{
		if (latch_index >= 0)
			drain_event(latch->event);
		if ((wake_events & WAKE_LATCH_SET) && latch->set_flag.load() != 0)
		{
			result = WAKE_LATCH_SET;
			break;
		}

		for (int i = 0; i < nfds; i++)
			pfds[i].revents = 0;
		int			rc = poll(pfds, nfds, static_cast<int>(cur_timeout));

		if (rc < 0)
		{
			if (errno != EINTR)
				elog(ERROR, "poll() failed: %m");
			/* A real signal: its handler queued it and woke the event. */
		}
		else if (rc == 0)
		{
			result |= WAKE_TIMEOUT;
			break;
		}
		else if (latch_index >= 0 && pfds[latch_index].revents != 0 &&
				 (wake_events & WAKE_LATCH_SET))
		{
			/* The next pass finds the latch set and reports it alone. */
		}
		else
		{
			if (socket_index >= 0 && pfds[socket_index].revents != 0)
			{
				short		rev = pfds[socket_index].revents;

				if ((wake_events & WAKE_SOCKET_READABLE) &&
					(rev & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
					result |= WAKE_SOCKET_READABLE;
				if ((wake_events & WAKE_SOCKET_WRITABLE) &&
					(rev & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)))
					result |= WAKE_SOCKET_WRITABLE;
			}
			if (death_index >= 0 && pfds[death_index].revents != 0 && !VqmasterIsAlive())
				result |= WAKE_SUPERVISOR_DEATH;
		}

		if (vq_signal_pending())
			vqwin32_dispatch_queued_signals();
		else if (pfds[signal_index].revents != 0)
		{
			/* Only blocked signals: they wait for their unblocking. */
			uint64		count;
			ssize_t		r = read(pfds[signal_index].fd, &count, sizeof count);

			(void) r;
		}

		if (result == 0 && cur_timeout >= 0)
		{
			cur_timeout = timeout_ms - static_cast<long>(monotonic_ms() - start);
			if (cur_timeout <= 0)
				result |= WAKE_TIMEOUT;
		}
	}
	return result;
}
