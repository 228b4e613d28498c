/*
 * startup.cpp
 *	  The start-up process: the auxiliary process that runs WAL start-up
 *	  and recovery (StartupXLOG) and ends with status 0 once the database is
 *	  consistent and recovery is over, which moves the supervisor to normal
 *	  running.
 *
 * Around recovery it owns the signals: a reload request, a promotion
 * request and a termination request are only recorded by the handlers
 * (which wake recovery's latch) and acted on at the interrupt check that
 * the redo loop makes before each record and while it waits.  Only while
 * a restore command runs does a termination request end the process at
 * once: a restore command may wait for a long time (a standby polls the
 * archive), and the request must not wait for it.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/standby.h"
#include "storage/vqmaster_deathwatch.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/timeout.h"
#include "vqmaster/startup.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace
{
std::atomic<bool> shutdown_requested{false};
std::atomic<bool> in_restore_command{false};
std::atomic<bool> reload_requested{false};
std::atomic<bool> promote_triggered{false};

void
StartupProcSigHupHandler(int)
{
	StartupProcReloadRequest();
	WakeupRecovery();
}

void
StartupProcShutdownHandler(int)
{
	StartupProcShutdownRequest();
	WakeupRecovery();
}

void
StartupProcTriggerHandler(int)
{
	promote_triggered.store(true);
	WakeupRecovery();
}

/* Nothing of the process may run on the way out: shared memory may be damaged. */
void
startupproc_quickdie(int)
{
	wqsigsetmask(vq_signal_mask | vq_sigmask(SIGQUIT));
	on_exit_reset();
	_exit(2);
}

void
StartupProcSigUsr1Handler(int)
{
}

}							/* namespace */

void
StartupProcShutdownRequest(void)
{
	if (in_restore_command.load())
		proc_exit(1);
	shutdown_requested.store(true);
}

void
PreRestoreCommand(void)
{
	in_restore_command.store(true);
	if (shutdown_requested.load())
		proc_exit(1);
}

void
PostRestoreCommand(void)
{
	in_restore_command.store(false);
}

/*
 * The supervisor signals a promotion once the promote file exists.  The
 * file itself counts as well, so that a start-up that runs without a
 * supervisor (and so without anyone to send the signal) can be promoted;
 * recovery removes the file when it acts on it.
 */
bool
IsPromoteTriggered(void)
{
	return promote_triggered.load() || CheckPromoteSignal();
}

void
ResetPromoteTriggered(void)
{
	promote_triggered.store(false);
}

void
StartupProcReloadRequest(void)
{
	reload_requested.store(true);
}

void
HandleStartupProcInterrupts(void)
{
	if (reload_requested.exchange(false))
		ProcessConfigFile(VQC_SIGHUP);

	if (shutdown_requested.load())
		proc_exit(1);

	/* Without the supervisor nobody would ever stop this process; nothing is cleaned up. */
	if (IsUnderVqmaster && !VqmasterIsAlive())
		_exit(1);
}

void
StartupProcessSignals(void)
{
	wqsignal(SIGHUP, StartupProcSigHupHandler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, StartupProcShutdownHandler);
	wqsignal(SIGQUIT, startupproc_quickdie);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, StartupProcSigUsr1Handler);
	wqsignal(SIGUSR2, StartupProcTriggerHandler);
	wqsignal(SIGCHLD, SIG_DFL);
	wqsignal(SIGTTIN, SIG_DFL);
	wqsignal(SIGTTOU, SIG_DFL);
	wqsignal(SIGCONT, SIG_DFL);
	wqsignal(SIGWINCH, SIG_DFL);

	/* Their handlers run from the signal dispatch inside the semaphore wait of a pin conflict. */
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
	RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
}

void
StartupProcessMain(void)
{
	if (!IsUnderVqmaster)
		ereport(FATAL, (errmsg_internal("startup process can only run under the supervisor")));
	StartupProcessSignals();
	wqsigsetmask(SignalMaskUnblocked);

	StartupXLOG();

	proc_exit(0);
}
