/*
 * aux_idle.cpp
 *	  The wait of the auxiliary processes that have no work of their own
 *	  yet (vqmaster/aux_idle.h).
 *
 * The handlers only set flags and the latch; the loop acts on them, so a
 * stop request is served whatever the process was doing when it came.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "vqmaster/aux_idle.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> stop_requested{false};
std::atomic<bool> reload_requested{false};

void
wake_self(void)
{
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
}

void
stop_handler(int signo)
{
	(void) signo;
	stop_requested.store(true);
	wake_self();
}

void
reload_handler(int signo)
{
	(void) signo;
	reload_requested.store(true);
	wake_self();
}

/* SIGQUIT: the supervisor is handling a crash or an immediate stop. */
void
quit_handler(int signo)
{
	(void) signo;
	wqsigsetmask(SignalMaskBlocked);
	on_exit_reset();
	proc_exit(2);
}

void
ignore_signal(int signo)
{
	(void) signo;
}
}								/* namespace */

/* stand-in [aux-process-mains] until the auxiliary processes */
void
aux_process_idle_main(const char *name, int stop_signal, void (*at_stop)(void))
{
	if (!IsUnderVqmaster || MyProc == nullptr)
		ereport(FATAL, (errmsg_internal("%s can only run under the supervisor", name)));
	for (int signo : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
		wqsignal(signo, ignore_signal);
	wqsignal(SIGHUP, reload_handler);
	wqsignal(SIGQUIT, quit_handler);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	wqsignal(stop_signal, stop_handler);
	wqsigsetmask(SignalMaskUnblocked);

	for (;;)
	{
		ResetLatch(&MyProc->procLatch);
		if (reload_requested.exchange(false))
			ProcessConfigFile(VQC_SIGHUP);
		if (stop_requested.load())
		{
			if (at_stop != nullptr)
				at_stop();
			proc_exit(0);
		}

		const int	rc = WaitLatch(&MyProc->procLatch, WAKE_LATCH_SET | WAKE_SUPERVISOR_DEATH, -1L);

		/* Nobody is left to stop this process. */
		if (rc & WAKE_SUPERVISOR_DEATH)
			proc_exit(1);
	}
}
