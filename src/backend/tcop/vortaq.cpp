/*
 * vortaq.cpp
 *	  The command loop of a session and of single-user mode, and the
 *	  servicing of interrupts at safe points.
 *
 * The command loop does not exist yet: single-user mode says so and ends
 * the process with a failure status.  ProcessInterrupts is reached from
 * every interrupt check: it turns a termination request into FATAL and a
 * cancel (from a client or a lock or statement timeout) into ERROR, after
 * cleaning up a lock wait.  The cancel and termination handlers only set
 * the flags (they run at signal dispatch, in the main thread).
 */
#include "vortaq.h"

#include "commands/async.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/timeout.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster.h"

#include <unistd.h>

const char *debug_query_string = nullptr;
bool		DoingCommandRead = false;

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

/* stand-in [process-interrupts] until the session loop */
void
ProcessInterrupts(void)
{
	/* Never inside a critical section or while interrupts are held off. */
	if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
		return;
	InterruptPending = false;

	if (ProcDiePending)
	{
		ProcDiePending = false;
		QueryCancelPending = false;
		interrupt_cleanup();
		if (ClientAuthInProgress && whereToSendOutput == DestRemote)
			whereToSendOutput = DestNone;
		if (IsAutoVacuumWorkerProcess())
			ereport(FATAL,
					(errcode(ERRCODE_ADMIN_SHUTDOWN),
					 errmsg("terminating autovacuum process due to administrator command")));
		ereport(FATAL,
				(errcode(ERRCODE_ADMIN_SHUTDOWN),
				 errmsg("terminating connection due to administrator command")));
	}

	if (QueryCancelPending)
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
			if (whereToSendOutput == DestRemote)
				whereToSendOutput = DestNone;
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
		/* A cancel that arrives while the session waits for a command is dropped. */
		if (!DoingCommandRead)
		{
			interrupt_cleanup();
			ereport(ERROR,
					(errcode(ERRCODE_QUERY_CANCELED),
					 errmsg("canceling statement due to user request")));
		}
	}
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
quickdie(int signo)
{
	(void) signo;
	/* No more signals: the process ends here, without its exit callbacks. */
	wqsigsetmask(~0);
	ereport(WARNING,
			(errcode(ERRCODE_CRASH_SHUTDOWN),
			 errmsg("terminating connection because of crash of another server process")));
	_exit(2);
}

/*
 * The stack-depth check.  The limit in bytes follows the max_stack_depth
 * setting (2048 kB until the settings registry assigns it); the base is the
 * stack position recorded at process start.
 */
char	   *stack_base_ptr = nullptr;
long		max_stack_depth_bytes = 2048L * 1024L;	/* set by assign_max_stack_depth */

void
set_stack_base(void)
{
	stack_base_ptr = (char *) __builtin_frame_address(0);
}

/*
 * True when the stack has grown more than the limit below the recorded
 * base; false while no base is recorded.  The regular-expression engine
 * asks this instead of raising the error itself.
 */
bool
stack_is_too_deep(void)
{
	char		here;

	if (stack_base_ptr == nullptr)
		return false;
	return (long) (stack_base_ptr - &here) > max_stack_depth_bytes;
}

/* stand-in [stack-base] until the process main loops */
void
check_stack_depth(void)
{
	char	   *here = (char *) __builtin_frame_address(0);

	if (stack_base_ptr == nullptr)
	{
		stack_base_ptr = here;
		return;
	}

	long		depth = (long) (stack_base_ptr - here);

	if (depth < 0)
		depth = -depth;
	if (depth > max_stack_depth_bytes)
		ereport(ERROR,
				(errcode(ERRCODE_STATEMENT_TOO_COMPLEX),
				 errmsg("stack depth limit exceeded"),
				 errhint("Increase the configuration parameter \"max_stack_depth\" (currently %dkB), "
						 "after ensuring the platform's stack depth limit is adequate.",
						 (int) (max_stack_depth_bytes / 1024L))));
}
