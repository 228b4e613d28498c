/*
 * vortaq.cpp
 *	  The command loop of a session and of single-user mode, the servicing
 *	  of interrupts at safe points, the session's signal handlers and masks,
 *	  the stack-depth check and duration logging.
 *
 * The command loop does not exist yet: single-user mode says so and ends
 * the process with a failure status.  Signal handlers run at signal
 * dispatch in the main thread and only set flags (and the process latch,
 * so that a wait ends); ProcessInterrupts, reached from every interrupt
 * check, turns the flags into FATAL (the session ends) or ERROR (the
 * statement is cancelled) in a fixed order of precedence.  Only while the
 * session blocks waiting for its client (ImmediateInterruptOK) may a
 * handler act at once.
 */
#include "vortaq.h"

#include "access/xact.h"
#include "commands/async.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster.h"
#include "vqstat.h"

#include <unistd.h>

const char *debug_query_string = nullptr;
/* stand-in [process-interrupts] until the session loop */
bool		DoingCommandRead = false;
volatile sig_atomic_t ReloadPending = false;

int			SignalMaskUnblocked = 0;
int			SignalMaskBlocked = 0;
int			SignalMaskDuringAuthentication = 0;

/* stand-in [vortaq-main] until the session loop */
void
VortaqMain(int argc, char *argv[], const char *dbname, const char *username)
{
	ereport(FATAL,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("single-user mode is not available yet")));
}

/* Ends whatever the interrupted code was waiting for, before the error is raised. */
static void
interrupt_cleanup(void)
{
	ImmediateInterruptOK = false;
	LockErrorCleanup();
	(void) DisableNotifyInterrupt();
	(void) DisableCatchupInterrupt();
}

/* While the client has not authenticated, nothing more goes to it. */
static void
stop_output_during_authentication(void)
{
	if (ClientAuthInProgress && whereToSendOutput == DestRemote)
		whereToSendOutput = DestNone;
}

/* A termination request: the session ends with FATAL. */
static void
process_termination(void)
{
	ProcDiePending = false;
	QueryCancelPending = false;
	interrupt_cleanup();
	stop_output_during_authentication();
	if (IsAutoVacuumWorkerProcess())
		ereport(FATAL,
				(errcode(ERRCODE_ADMIN_SHUTDOWN),
				 errmsg("terminating autovacuum process due to administrator command")));
	if (ConflictCancelRequested)
	{
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(FATAL,
				(errcode(ConflictMayRetry ? ERRCODE_T_R_SERIALIZATION_FAILURE : ERRCODE_DATABASE_DROPPED),
				 errmsg("terminating connection due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce))));
	}
	ereport(FATAL,
			(errcode(ERRCODE_ADMIN_SHUTDOWN),
			 errmsg("terminating connection due to administrator command")));
}

/* A cancel request, from the client, a timer or a recovery conflict: the statement ends with ERROR. */
static void
process_cancel(void)
{
	/* A cancel waits until the message being read is complete. */
	if (QueryCancelHoldoffCount != 0)
	{
		InterruptPending = true;
		return;
	}
	QueryCancelPending = false;
	if (ClientAuthInProgress)
	{
		interrupt_cleanup();
		stop_output_during_authentication();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling authentication due to timeout")));
	}
	/* A lock timeout wins over a statement timeout that fired with it. */
	if (get_timeout_indicator(TIMEOUT_LOCK, true))
	{
		(void) get_timeout_indicator(TIMEOUT_STATEMENT, true);
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_LOCK_NOT_AVAILABLE),
				 errmsg("canceling statement due to lock timeout")));
	}
	if (get_timeout_indicator(TIMEOUT_STATEMENT, true))
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling statement due to statement timeout")));
	}
	if (IsAutoVacuumWorkerProcess())
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling autovacuum task")));
	}
	if (ConflictCancelRequested)
	{
		ConflictCancelRequested = false;
		interrupt_cleanup();
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(ERROR,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("canceling statement due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce))));
	}
	/* A cancel that arrives while the session waits for a command is dropped. */
	if (!DoingCommandRead)
	{
		interrupt_cleanup();
		ereport(ERROR,
				(errcode(ERRCODE_QUERY_CANCELED),
				 errmsg("canceling statement due to user request")));
	}
}

void
ProcessInterrupts(void)
{
	/* Never inside a critical section or while interrupts are held off. */
	if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
		return;
	InterruptPending = false;

	if (ProcDiePending)
		process_termination();

	if (ClientConnectionLost)
	{
		QueryCancelPending = false;
		interrupt_cleanup();
		whereToSendOutput = DestNone;
		ereport(FATAL,
				(errcode(ERRCODE_CONNECTION_FAILURE),
				 errmsg("connection to client lost")));
	}

	/*
	 * A conflict that would cancel a statement while the session is idle
	 * would be lost with the dropped cancel: end the session instead.
	 */
	if (ConflictCancelRequested && DoingCommandRead)
	{
		QueryCancelPending = false;
		ConflictCancelRequested = false;
		interrupt_cleanup();
		vqstat_report_recovery_conflict(ConflictReasonInForce);
		ereport(FATAL,
				(errcode(ERRCODE_T_R_SERIALIZATION_FAILURE),
				 errmsg("terminating connection due to conflict with recovery"),
				 errdetail_internal("%s", recovery_conflict_detail(ConflictReasonInForce)),
				 errhint("In a moment you should be able to reconnect to the database and repeat your command.")));
	}

	if (QueryCancelPending)
		process_cancel();
}

/* Shared by both handlers: note the request, act at once where allowed, end a latch wait. */
static void
note_interrupt(volatile sig_atomic_t *flag)
{
	int			save_errno = errno;

	if (!proc_exit_inprogress)
	{
		InterruptPending = true;
		*flag = true;
		if (ImmediateInterruptOK)
			ProcessInterrupts();
	}
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}

void
StatementCancelHandler(int signo)
{
	(void) signo;
	note_interrupt(&QueryCancelPending);
}

void
die(int signo)
{
	(void) signo;
	note_interrupt(&ProcDiePending);
}

void
session_reload_handler(int signo)
{
	(void) signo;
	int			save_errno = errno;

	ReloadPending = true;
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);
	errno = save_errno;
}

void
FloatExceptionHandler(int signo)
{
	(void) signo;
	ereport(ERROR,
			(errcode(ERRCODE_FLOATING_POINT_EXCEPTION),
			 errmsg("floating-point exception"),
			 errdetail("An invalid floating-point operation was signaled. "
					   "This probably means an out-of-range result or an "
					   "invalid operation, such as division by zero.")));
}

void
quickdie(int signo)
{
	(void) signo;
	wqsigsetmask(vq_signal_mask | vq_sigmask(SIGQUIT));
	HOLD_INTERRUPTS();
	stop_output_during_authentication();
	ereport(WARNING,
			(errcode(ERRCODE_CRASH_SHUTDOWN),
			 errmsg("terminating connection because of crash of another server process"),
			 errdetail("The vqmaster has commanded this server process to roll back"
					   " the current transaction and exit, because another"
					   " server process exited abnormally and possibly corrupted"
					   " shared memory."),
			 errhint("In a moment you should be able to reconnect to the"
					 " database and repeat your command.")));

	/* Nothing of the process may run on the way out: shared memory may be damaged. */
	on_exit_reset();
	_exit(2);
}

void
wqinitmask(void)
{
	SignalMaskUnblocked = 0;
	SignalMaskBlocked = vq_sigmask(SIGHUP) | vq_sigmask(SIGINT) | vq_sigmask(SIGQUIT) |
		vq_sigmask(SIGFPE) | vq_sigmask(SIGALRM) | vq_sigmask(SIGTERM) | vq_sigmask(SIGCHLD) |
		vq_sigmask(SIGWINCH) | vq_sigmask(SIGUSR1) | vq_sigmask(SIGUSR2);
	/* Authentication may be ended by termination, quit and its time-out alarm. */
	SignalMaskDuringAuthentication = SignalMaskBlocked &
		~(vq_sigmask(SIGTERM) | vq_sigmask(SIGQUIT) | vq_sigmask(SIGALRM));
}

void
prepare_for_client_read(void)
{
	if (DoingCommandRead)
	{
		EnableNotifyInterrupt();
		EnableCatchupInterrupt();
		ImmediateInterruptOK = true;
		InterruptCheck();
	}
}

void
client_read_ended(void)
{
	if (DoingCommandRead)
	{
		ImmediateInterruptOK = false;
		(void) DisableNotifyInterrupt();
		(void) DisableCatchupInterrupt();
	}
}

/*
 * The stack-depth check.  The limit in bytes follows the max_stack_depth
 * setting (2048 kB until the settings registry assigns it); the base is the
 * stack position recorded at process start.
 */
char	   *stack_base_ptr = nullptr;
long		max_stack_depth_bytes = 2048L * 1024L;	/* set by assign_max_stack_depth */

char *
set_stack_base(void)
{
	char	   *old = stack_base_ptr;

	stack_base_ptr = static_cast<char *>(__builtin_frame_address(0));
	return old;
}

void
restore_stack_base(char *base)
{
	stack_base_ptr = base;
}

/*
 * The distance between the recorded base and `here`, whichever way the
 * stack grows.  The whole addresses are compared: on this platform the
 * stack need not lie within one 4 GB span, so their low halves alone could
 * wrap.
 */
static long
stack_depth_at(const char *here)
{
	long		depth = static_cast<long>(stack_base_ptr - here);

	return depth < 0 ? -depth : depth;
}

/*
 * True when the stack has grown more than the limit beyond the recorded
 * base; false while no base is recorded.  The regular-expression engine
 * asks this instead of raising the error itself.
 */
bool
stack_is_too_deep(void)
{
	if (stack_base_ptr == nullptr)
		return false;
	return stack_depth_at(static_cast<const char *>(__builtin_frame_address(0))) > max_stack_depth_bytes;
}

/* stand-in [stack-base] until the process main loops */
void
check_stack_depth(void)
{
	if (stack_base_ptr == nullptr)
	{
		stack_base_ptr = static_cast<char *>(__builtin_frame_address(0));
		return;
	}
	if (stack_is_too_deep())
		ereport(ERROR,
				(errcode(ERRCODE_STATEMENT_TOO_COMPLEX),
				 errmsg("stack depth limit exceeded"),
				 errhint("Increase the configuration parameter \"max_stack_depth\" (currently %dkB), "
						 "after ensuring the platform's stack depth limit is adequate.",
						 static_cast<int>(max_stack_depth_bytes / 1024L))));
}
