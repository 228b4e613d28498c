/*
 * startup.cpp
 *	  The start-up process's handling of termination around restore
 *	  commands, and the interrupt check its redo loop makes before each
 *	  record.  A restore command may wait for a long time (a standby polls
 *	  the archive); a termination request must not wait for it.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/pmsignal.h"
#include "utils/guc.h"
#include "port/vq_signal.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"
#include "vqmaster/startup.h"

#include <csignal>

#include <atomic>

namespace
{
std::atomic<bool> shutdown_requested{false};
std::atomic<bool> in_restore_command{false};
std::atomic<bool> reload_requested{false};
}

/* stand-in [startup-process-signals] until the startup process */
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
 * Without a supervisor no signal arrives: a promotion is asked for by the
 * signal files themselves.
 */
/* stand-in [is-promote-triggered] until the startup process */
bool
IsPromoteTriggered(void)
{
	return CheckPromoteSignal();
}

/* stand-in [reset-promote-triggered] until the startup process */
void
ResetPromoteTriggered(void)
{
}

/* stand-in [startup-process-signals] until the startup process */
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

	/* Without the supervisor nobody would ever stop this process. */
	if (IsUnderVqmaster && !VqmasterIsAlive())
		proc_exit(1);
}

/* Signal handlers of the start-up process: flags only; recovery acts on them. */
static void
startup_reload_handler(int signo)
{
	(void) signo;
	StartupProcReloadRequest();
	WakeupRecovery();
}

static void
startup_shutdown_handler(int signo)
{
	(void) signo;
	StartupProcShutdownRequest();
	WakeupRecovery();
}

static void
startup_quit_handler(int signo)
{
	(void) signo;
	on_exit_reset();
	proc_exit(2);
}

static void
startup_ignore_handler(int signo)
{
	(void) signo;
}

/* stand-in [aux-process-mains] until the auxiliary processes */
void
StartupProcessMain(void)
{
	if (!IsUnderVqmaster)
		ereport(FATAL, (errmsg_internal("startup process can only run under the supervisor")));
	wqsignal(SIGHUP, startup_reload_handler);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, startup_shutdown_handler);
	wqsignal(SIGQUIT, startup_quit_handler);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, startup_ignore_handler);
	wqsignal(SIGUSR2, startup_ignore_handler);
	InitializeTimeouts();
	wqsigsetmask(SignalMaskUnblocked);
	StartupXLOG();
	proc_exit(0);
}
