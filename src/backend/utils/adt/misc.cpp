/*
 * misc.cpp
 *	  Small administration functions of SQL: signalling another server
 *	  process (cancelling its statement, terminating it) and sleeping.
 *
 * The signals go to the process of a record in the shared process array;
 * nothing holds the array's lock across the signal, so a process that ends
 * between the lookup and the signal is reported by the failing kill.  The
 * receiving process acts at its next interrupt check.  The sleep waits on
 * this process's own latch and runs the interrupt check at every wake-up,
 * so a cancel or termination ends it with that error.
 */
#include "vortaq.h"

#include <cmath>
#include <csignal>

#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_process.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/superuser.h"
#include "utils/timestamp.h"

namespace
{

enum class SignalResult
{
	Success,
	Failure,
	NoPermission,
};

/*
 * Sends `sig` to the server process `pid`, after checking that it is one
 * and that the caller may signal it (a superuser any, others only their
 * own role's); the existence test comes first.
 */
SignalResult
vq_signal_backend(int pid, int sig)
{
	VQPROC	   *proc = BackendPidGetProc(pid);

	if (proc == nullptr)
	{
		ereport(WARNING,
				(errmsg("PID %d is not a Vortaq server process", pid)));
		return SignalResult::Failure;
	}

	if (!superuser() && proc->roleId != GetUserId())
		return SignalResult::NoPermission;

	if (vqkill(pid, sig) != 0)
	{
		ereport(WARNING,
				(errmsg("could not send signal to process %d: %m", pid)));
		return SignalResult::Failure;
	}
	return SignalResult::Success;
}

}							/* namespace */

Datum
vq_cancel_backend(VQ_FUNCTION_ARGS)
{
	const SignalResult r = vq_signal_backend(VQ_GETARG_INT32(0), SIGINT);

	if (r == SignalResult::NoPermission)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser or have the same role to cancel queries running in other server processes")));

	VQ_RETURN_BOOL(r == SignalResult::Success);
}

Datum
vq_terminate_backend(VQ_FUNCTION_ARGS)
{
	const SignalResult r = vq_signal_backend(VQ_GETARG_INT32(0), SIGTERM);

	if (r == SignalResult::NoPermission)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be superuser or have the same role to terminate other server processes")));

	VQ_RETURN_BOOL(r == SignalResult::Success);
}

/* Seconds since the epoch of TimestampTz, as float8. */
static double
now_seconds(void)
{
	return (double) GetCurrentTimestamp() / 1000000.0;
}

/*
 * The longest single wait is 600 s, so that a very long sleep still wakes
 * now and then; the end is fixed once, so early wake-ups (the latch set, a
 * signal) never shorten the total.  A zero, negative or NaN argument
 * returns at once, an infinite one sleeps until interrupted.
 */
Datum
vq_sleep(VQ_FUNCTION_ARGS)
{
	const double secs = VQ_GETARG_FLOAT8(0);
	const double endtime = now_seconds() + secs;

	for (;;)
	{
		InterruptCheck();

		const double delay = endtime - now_seconds();
		long		delay_ms;

		if (delay >= 600.0)
			delay_ms = 600000;
		else if (delay > 0.0)
			delay_ms = (long) std::ceil(delay * 1000.0);
		else
			break;

		(void) WaitLatch(&MyProc->procLatch, WAKE_LATCH_SET | WAKE_TIMEOUT, delay_ms);
		ResetLatch(&MyProc->procLatch);
	}

	VQ_RETURN_VOID();
}
