/*
 * ipc.cpp
 *	  Ending a server process: exit callbacks and proc_exit.
 *
 * Two lists of callbacks, each with a fixed number of slots: those that
 * detach the process from shared memory and those that release everything
 * else.  proc_exit runs the first list, then the second, each newest first,
 * and ends the process.  A callback is taken off its list before it runs,
 * so a callback that fails (an ERROR is FATAL while proc_exit runs, and
 * FATAL calls proc_exit again) is not run a second time, and the nested
 * proc_exit carries on with the callbacks that are left.
 */
#include "vortaq.h"

#include "storage/ipc.h"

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

/* Runs and removes every callback of the list, newest first. */
void
run_exit_callbacks(ExitCallbackList &list, int code)
{
	while (list.count > 0)
	{
		const ExitCallback entry = list.slots[--list.count];

		entry.function(code, entry.arg);
	}
}

void
register_exit_callback(ExitCallbackList &list, vq_on_exit_callback function, Datum arg,
					   const char *overflow_message)
{
	if (list.count >= MAX_ON_EXITS)
		ereport(FATAL,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg_internal("%s", overflow_message)));
	list.slots[list.count].function = function;
	list.slots[list.count].arg = arg;
	list.count++;
}
}

/*
 * Runs the shared-memory callbacks: the process no longer uses shared
 * memory afterwards.
 */
void
shmem_exit(int code)
{
	run_exit_callbacks(on_shmem_exit_list, code);
}

/*
 * Ends the process with the given exit status after running every exit
 * callback.  Output buffered in standard streams is flushed by exit().
 */
void
proc_exit(int code)
{
	proc_exit_inprogress = true;
	shmem_exit(code);
	run_exit_callbacks(on_proc_exit_list, code);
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
