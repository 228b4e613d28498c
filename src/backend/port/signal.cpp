/*
 * signal.cpp
 *	  The queue of received signals, the real handlers that fill it and its
 *	  dispatch in the main thread.
 *
 * The real handler of every signal managed here does three async-signal-
 * safe things: it sets the signal's bit in vq_signal_queue, writes the
 * signal event (an eventfd the waits poll) and, when the main thread is
 * about to sleep on a semaphore, posts that semaphore once so the sleep
 * ends (the semaphore wait takes the extra count back, storage/vq_sema.h).
 * The handlers the server installs with wqsignal run later, from
 * vqwin32_dispatch_queued_signals, in the main thread.
 *
 * The dispatch drains the signal event before it scans the queue: a signal
 * that arrives during the scan either is seen by the scan or leaves the
 * event set, so no wait can sleep through a queued, unblocked signal.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/win32_security.h"
#include "storage/vq_sema.h"

#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

volatile int vq_signal_queue = 0;
int			vq_signal_mask = 0;
void		(*volatile vq_signal_arrival_hook) (int signo) = nullptr;

namespace
{

wqsigfunc	handlers[VQ_NSIG];

/* The eventfd of the signal event; -1 until initialised. */
volatile sig_atomic_t signal_event = -1;

/* The semaphore the main thread is about to sleep on, or none. */
VQSemaphoreData *volatile wait_semaphore_slot = nullptr;

/* Signals given the queueing handler when the layer starts. */
constexpr int managed_signals[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGFPE, SIGPIPE, SIGALRM, SIGTERM, SIGCONT,
	SIGCHLD, SIGTTIN, SIGTTOU, SIGWINCH, SIGUSR1, SIGUSR2,
};

bool
is_managed(int signo)
{
	for (int s : managed_signals)
		if (s == signo)
			return true;
	return false;
}

/* Faults and uncatchable signals: never a queueing handler. */
bool
never_queued(int signo)
{
	switch (signo)
	{
		case SIGKILL:
		case SIGSTOP:
		case SIGSEGV:
		case SIGBUS:
		case SIGILL:
		case SIGTRAP:
		case SIGSYS:
		case SIGABRT:
			return true;
		default:
			return false;
	}
}

void
wake_signal_event()
{
	int			fd = signal_event;

	if (fd >= 0)
	{
		uint64		one = 1;

		/* Only fails when the counter is saturated, which leaves it readable. */
		ssize_t		rc = write(fd, &one, sizeof one);

		(void) rc;
	}
}

/* Empties the signal event (it is non-blocking). */
void
drain_signal_event()
{
	int			fd = signal_event;

	if (fd >= 0)
	{
		uint64		count;
		ssize_t		rc = read(fd, &count, sizeof count);

		(void) rc;
	}
}

extern "C" void
queueing_handler(int signo)
{
	int			save_errno = errno;

	vq_queue_signal(signo);
	errno = save_errno;
}

/*
 * SIGFPE from kill(2) and friends is queued like any other signal.  One
 * raised by an instruction must not return into that instruction with the
 * handler still in place: the default action is restored, and the
 * instruction, run again, ends the process.
 */
extern "C" void
fpe_handler(int signo, siginfo_t *info, void *)
{
	if (info != nullptr && info->si_code <= 0)
	{
		queueing_handler(signo);
		return;
	}
	/* An instruction's fault: report it like the other crashes, then die. */
	vqwin32_write_crash_report(signo);
	signal(SIGFPE, SIG_DFL);
}

/* Gives signo its real disposition for the layer's handler `handler`. */
void
install_real_handler(int signo, wqsigfunc handler)
{
	struct sigaction act;

	if (signo <= 0 || never_queued(signo))
		return;
	memset(&act, 0, sizeof act);
	sigemptyset(&act.sa_mask);
	if (handler == SIG_IGN && signo != SIGCHLD)
		act.sa_handler = SIG_IGN;
	else if (handler == SIG_DFL && !is_managed(signo))
		act.sa_handler = SIG_DFL;
	else if (signo == SIGFPE)
	{
		/* No SA_RESTART: a slow system call ends with EINTR. */
		act.sa_sigaction = fpe_handler;
		act.sa_flags = SA_SIGINFO;
	}
	else
		act.sa_handler = queueing_handler;
	(void) sigaction(signo, &act, nullptr);
}

/*
 * Leaves the signal event set when a handler raised an error while
 * unblocked signals were still queued, so that the next wait still sees
 * them.
 */
struct DispatchGuard
{
	int			exceptions = std::uncaught_exceptions();

	~DispatchGuard()
	{
		if (std::uncaught_exceptions() > exceptions && vq_signal_pending())
			wake_signal_event();
	}
};

}								/* namespace */

void
vqwin32_signal_initialize(void)
{
	for (auto &h : handlers)
		h = SIG_DFL;
	__atomic_store_n(&vq_signal_queue, 0, __ATOMIC_SEQ_CST);
	vq_signal_mask = 0;
	wait_semaphore_slot = nullptr;

	/* A forked child gets its own event; the parent's stays the parent's. */
	if (signal_event >= 0)
	{
		close(signal_event);
		signal_event = -1;
	}
	int			fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

	if (fd < 0)
		ereport(FATAL,
				(errmsg_internal("could not create signal event: error code %lu",
								 static_cast<unsigned long>(errno))));
	signal_event = fd;

	for (int signo : managed_signals)
		install_real_handler(signo, SIG_DFL);

	/* Whatever a starting parent left blocked is queued from now on. */
	sigset_t	none;

	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
}

wqsigfunc
wqsignal(int signo, wqsigfunc handler)
{
	if (signo < 0 || signo >= VQ_NSIG)
		return SIG_ERR;

	wqsigfunc	previous = handlers[signo];

	handlers[signo] = handler;
	install_real_handler(signo, handler);
	return previous;
}

int
wqsigsetmask(int mask)
{
	int			previous = vq_signal_mask;

	vq_signal_mask = mask;
	vqwin32_dispatch_queued_signals();
	return previous;
}

void
vq_queue_signal(int signo)
{
	if (signo < 1 || signo > VQ_MAX_SIGNAL)
		return;
	__atomic_fetch_or(&vq_signal_queue, vq_sigmask(signo), __ATOMIC_SEQ_CST);
	wake_signal_event();

	/* Wake a semaphore sleep; once per registration. */
	VQSemaphoreData *sema = __atomic_exchange_n(&wait_semaphore_slot, nullptr,
												__ATOMIC_SEQ_CST);

	if (sema != nullptr)
		sem_post(&sema->sem);

	void		(*hook) (int) = vq_signal_arrival_hook;

	if (hook != nullptr)
		hook(signo);
}

bool
vq_signal_pending(void)
{
	return (__atomic_load_n(&vq_signal_queue, __ATOMIC_SEQ_CST) & ~vq_signal_mask) != 0;
}

bool
vq_signal_queued(int signo)
{
	if (signo < 1 || signo > VQ_MAX_SIGNAL)
		return false;
	return (__atomic_load_n(&vq_signal_queue, __ATOMIC_SEQ_CST) & ~vq_signal_mask &
			vq_sigmask(signo)) != 0;
}

void
vqwin32_dispatch_queued_signals(void)
{
	DispatchGuard guard;

	drain_signal_event();
	for (;;)
	{
		int			pending = __atomic_load_n(&vq_signal_queue, __ATOMIC_SEQ_CST) &
			~vq_signal_mask;

		if (pending == 0)
			break;

		/* The lowest bit is the lowest signal number. */
		int			signo = __builtin_ctz(static_cast<unsigned>(pending)) + 1;
		wqsigfunc	handler = handlers[signo];

		__atomic_fetch_and(&vq_signal_queue, ~vq_sigmask(signo), __ATOMIC_SEQ_CST);

		/* SIG_DFL means "ignore" for every signal. */
		if (handler == SIG_DFL || handler == SIG_IGN || handler == SIG_ERR)
			continue;
		handler(signo);
	}
}

int
vq_signal_event_fd(void)
{
	return signal_event;
}

void
vq_usleep(long microseconds)
{
	int			timeout_ms = static_cast<int>(Max(1L, (microseconds + 500) / 1000));
	struct pollfd pfd;

	if (!vq_signal_pending())
	{
		pfd.fd = signal_event;
		pfd.events = POLLIN;
		pfd.revents = 0;
		/* A real signal during the poll ends it with EINTR after queueing. */
		if (poll(&pfd, 1, timeout_ms) == 0)
			return;
		if (!vq_signal_pending())
		{
			/* Woken only for blocked signals: they wait for their unblocking. */
			drain_signal_event();
			errno = EINTR;
			return;
		}
	}
	vqwin32_dispatch_queued_signals();
	errno = EINTR;
}

void
vq_signal_set_wait_semaphore(VQSemaphoreData *sema)
{
	__atomic_store_n(&wait_semaphore_slot, sema, __ATOMIC_SEQ_CST);
}

bool
vq_signal_clear_wait_semaphore(void)
{
	return __atomic_exchange_n(&wait_semaphore_slot, nullptr, __ATOMIC_SEQ_CST) == nullptr;
}
