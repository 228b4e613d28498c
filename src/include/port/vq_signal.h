/*
 * vq_signal.h
 *	  The server's signal layer: what it guarantees.
 *
 * Signals are the real POSIX signals with their native numbers (SIGUSR1 is
 * 10 here).  A handler installed with wqsignal never runs asynchronously:
 * the real handler the layer installs only sets the signal's bit (bit n - 1
 * for signal n) in vq_signal_queue and wakes the "signal event", an eventfd
 * that every interruptible wait polls.  The handlers themselves run in the
 * main thread, one at a time:
 *	- at the interrupt check (InterruptCheck, miscadmin.h);
 *	- inside the interruptible waits: vq_usleep, the latch and semaphore
 *	  waits and the socket wrappers, which end (or continue, as each one
 *	  says) after running them;
 *	- inside wqsigsetmask, for the signals it unblocks.
 * So a handler may allocate, raise ERROR and take locks like any other code.
 *
 * Guarantees:
 *	- Queued signals run in ascending signal order; a signal queued by a
 *	  handler runs before the dispatch returns, if it is not blocked.
 *	- A signal blocked in vq_signal_mask stays queued until it is unblocked.
 *	  Each signal is queued at most once (like a standard POSIX signal).
 *	- A handler of SIG_DFL or SIG_IGN consumes the signal without effect:
 *	  no signal managed here ends the process by itself.  SIG_IGN becomes the
 *	  kernel's own "ignore" (a pending instance is discarded), except for
 *	  SIGCHLD, whose real ignore would make the kernel reap children itself.
 *	- The synchronous fault signals (SIGSEGV, SIGBUS, SIGILL, SIGTRAP,
 *	  SIGSYS) and SIGABRT never get the queueing handler: returning from it
 *	  would re-run the faulting instruction forever.  SIGFPE is queued only
 *	  when another process sent it; one raised by an instruction takes the
 *	  default action (the process dies with a core where allowed).
 *	- SIGKILL and SIGSTOP cannot be caught; a handler given for them is only
 *	  recorded.
 *	- A signal that arrives before the process has initialised the layer is
 *	  not lost as long as it is blocked in the kernel: children are started
 *	  with every signal blocked (port/vq_child.h), and
 *	  vqwin32_signal_initialize unblocks them only after the queueing
 *	  handlers are in place.  The signal is then queued and runs at the first
 *	  check after the child installed its handler.
 * The real handler is async-signal-safe (atomic bit operations and one
 * write(2)); it may run in any thread.
 */
#ifndef VQ_PORT_VQ_SIGNAL_H
#define VQ_PORT_VQ_SIGNAL_H

#include "c.h"

#include <csignal>

/* A handler of the layer: a routine, SIG_DFL (0), SIG_IGN (1) or SIG_ERR (-1). */
typedef void (*wqsigfunc) (int signo);

/* Signals 1 .. VQ_MAX_SIGNAL have a bit in the queue and the mask. */
#define VQ_NSIG 32
#define VQ_MAX_SIGNAL 31

/* The mask bit of signal `signo`. */
constexpr int
vq_sigmask(int signo)
{
	return static_cast<int>(1u << (signo - 1));
}

/*
 * Run once at process start, before any handler is installed, and again in
 * a child made by fork (vq_fork_child does it): every handler becomes
 * SIG_DFL, queue and mask are cleared, a new signal event is made, the
 * queueing handlers are installed and the kernel's blocked set is emptied.
 * Failure is FATAL.
 */
extern void vqwin32_signal_initialize(void);

/*
 * Installs the handler of signal `signo` (0 to 31) and returns the previous
 * one; another number returns SIG_ERR and changes nothing.
 */
extern wqsigfunc wqsignal(int signo, wqsigfunc handler);

/* Replaces vq_signal_mask and runs whatever is queued and now unblocked. */
extern int	wqsigsetmask(int mask);

/*
 * Queues signal `signo` (1 to 31; others are ignored) and wakes the signal
 * event.  Async-signal-safe.
 */
extern void vq_queue_signal(int signo);

/*
 * Called by vq_queue_signal, after the signal was queued, with its number
 * (null: nothing).  It runs in the real handler, so it must be
 * async-signal-safe; code that runs for long without an interrupt check (an
 * embedded interpreter) uses it to stop early.
 */
extern void (*volatile vq_signal_arrival_hook) (int signo);

/* Runs the handlers of the queued, unblocked signals (declared in miscadmin.h too). */
extern void vqwin32_dispatch_queued_signals(void);

/*
 * The signal event, for the interruptible waits: readable (POLLIN) after a
 * signal was queued and until the next dispatch.  -1 before
 * vqwin32_signal_initialize.
 */
extern int	vq_signal_event_fd(void);

/* True when an unblocked signal is queued. */
extern bool vq_signal_pending(void);

/*
 * True when signal `signo` is queued and not blocked, that is, its handler
 * runs at the next dispatch.  Async-signal-safe; for code that may not
 * dispatch itself but must stop early when a handler is due.
 */
extern bool vq_signal_queued(int signo);

/*
 * Sleeps `microseconds` rounded to whole milliseconds, at least 1 ms
 * ((us + 500) / 1000).  A signal queued before or during the sleep ends it
 * early: its handler runs and errno is EINTR.
 */
extern void vq_usleep(long microseconds);

/*
 * Semaphore waits register the semaphore they sleep on, so that the real
 * handler can wake them (storage/vq_sema.h); null when none.
 */
struct VQSemaphoreData;
extern void vq_signal_set_wait_semaphore(VQSemaphoreData *sema);
/* True when the handler woke the semaphore since it was registered; unregisters it. */
extern bool vq_signal_clear_wait_semaphore(void);

#endif /* VQ_PORT_VQ_SIGNAL_H */
