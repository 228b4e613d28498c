/*
 * ipc.cpp
 *	  Ending a server process: exit callbacks and proc_exit.
 *
 * Two stacks of callbacks, each with a fixed number of slots: those that
 * detach the process from shared memory and those that release everything
 * else.  proc_exit runs the first stack, then the second, each newest first,
 * and ends the process.  A callback is taken off its stack before it runs,
 * so a callback that fails (an ERROR is FATAL while proc_exit runs, and
 * FATAL calls proc_exit again) is not run a second time, and the nested
 * proc_exit carries on with the callbacks that are left.
 *
 * The C library's normal-exit hook runs the same sequence (with code -1),
 * so the callbacks also run when something calls exit() directly.  The
 * stacks belong to the process that filled them: a child made by fork
 * inherits a copy, and must never run it (that would give back its
 * parent's process record, locks and slots).  So the stacks remember their
 * owner's process id; in any other process they are dropped unrun, and a
 * registration there starts from empty stacks.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "tcop/tcopprot.h"

#include <unistd.h>

bool		proc_exit_inprogress = false;

namespace
{
struct ExitCallback
{
	vq_on_exit_callback function;
	Datum		arg;
};

struct ExitCallbackList
{
	ExitCallback slots[MAX_ON_EXITS];
	int			count;
};

ExitCallbackList on_proc_exit_list;
ExitCallbackList on_shmem_exit_list;

/* The process whose callbacks the stacks hold; 0 while both are empty and unowned. */
pid_t		exit_callbacks_owner = 0;
bool		atexit_callback_setup = false;

/* Drops a copy of the stacks inherited from the parent: they are not ours to run. */
void
drop_inherited_exit_callbacks(void)
{
	if (exit_callbacks_owner != getpid())
		on_exit_reset();
}

/* Runs and removes every callback of the list, newest first. */
void
run_exit_callbacks(ExitCallbackList &list, int code)
{
	while (--list.count >= 0)
	{
		const ExitCallback entry = list.slots[list.count];

		entry.function(code, entry.arg);
	}
	list.count = 0;
}

void proc_exit_prepare(int code);

void
atexit_callback(void)
{
	/* Only the registering process's own exit runs its callbacks, and only once. */
	if (exit_callbacks_owner != getpid())
		return;
	if (proc_exit_inprogress && on_shmem_exit_list.count == 0 && on_proc_exit_list.count == 0)
		return;
	proc_exit_prepare(-1);
}

void
register_exit_callback(ExitCallbackList &list, vq_on_exit_callback function, Datum arg,
					   const char *overflow_message)
{
	if (exit_callbacks_owner != getpid())
	{
		on_exit_reset();
		exit_callbacks_owner = getpid();
	}
	if (list.count >= MAX_ON_EXITS)
		ereport(FATAL,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg_internal("%s", overflow_message)));
	list.slots[list.count].function = function;
	list.slots[list.count].arg = arg;
	list.count++;

	if (!atexit_callback_setup)
	{
		atexit(atexit_callback);
		atexit_callback_setup = true;
	}
}

/*
 * Everything before the process ends: no interrupt may be serviced and no
 * critical section is open while the callbacks run, and nothing of the
 * failed query is reported again.
 */
void
proc_exit_prepare(int code)
{
	proc_exit_inprogress = true;
	InterruptPending = false;
	ProcDiePending = false;
	QueryCancelPending = false;
	ImmediateInterruptOK = false;
	InterruptHoldoffCount = 1;
	CritSectionCount = 0;
	error_context_stack = nullptr;
	debug_query_string = nullptr;

	shmem_exit(code);

	drop_inherited_exit_callbacks();
	elog(DEBUG3, "proc_exit(%d): %d callbacks to make", code, on_proc_exit_list.count);
	run_exit_callbacks(on_proc_exit_list, code);
}
}

/*
 * Runs the shared-memory callbacks: the process no longer uses shared
 * memory afterwards.
 */
void
shmem_exit(int code)
{
	drop_inherited_exit_callbacks();
	elog(DEBUG3, "shmem_exit(%d): %d callbacks to make", code, on_shmem_exit_list.count);
	run_exit_callbacks(on_shmem_exit_list, code);
}

/*
 * Ends the process with the given exit status after running every exit
 * callback.  Output buffered in standard streams is flushed by exit().
 */
void
proc_exit(int code)
{
	proc_exit_prepare(code);
	elog(DEBUG3, "exit(%d)", code);
	exit(code);
}

void
on_proc_exit(vq_on_exit_callback function, Datum arg)
{
	register_exit_callback(on_proc_exit_list, function, arg, "out of on_proc_exit slots");
}

void
on_shmem_exit(vq_on_exit_callback function, Datum arg)
{
	register_exit_callback(on_shmem_exit_list, function, arg, "out of on_shmem_exit slots");
}

void
cancel_shmem_exit(vq_on_exit_callback function, Datum arg)
{
	if (exit_callbacks_owner != getpid())
		return;
	if (on_shmem_exit_list.count > 0 &&
		on_shmem_exit_list.slots[on_shmem_exit_list.count - 1].function == function &&
		on_shmem_exit_list.slots[on_shmem_exit_list.count - 1].arg == arg)
		--on_shmem_exit_list.count;
}

void
on_exit_reset(void)
{
	on_shmem_exit_list.count = 0;
	on_proc_exit_list.count = 0;
	exit_callbacks_owner = 0;
}
