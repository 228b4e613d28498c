/*
 * bgworker.cpp
 *	  Background workers: their registration by plug-ins, the supervisor's
 *	  choice of which to start and when to start it again, and the shell of
 *	  the worker process around the plug-in's main function.
 *
 * Registration is only possible while the preload libraries load, in the
 * supervisor and again in every re-executed child; the list is built in
 * the same order everywhere, so a worker's number names the same entry in
 * the supervisor and in the child that runs it.  Only the supervisor says
 * anything about a registration: a child repeats the checks silently.
 *
 * A worker that exits with status 0 is started again at the next
 * opportunity; one that fails waits for its restart interval (never, for
 * WORKER_NEVER_RESTART).  A worker that crashes while attached to shared
 * memory makes the supervisor restart the whole server.
 */
#include "vortaq.h"

#include "vqmaster/bgworker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/ipc.h"
#include "storage/procsignal.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/custom_variables.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster.h"
#include "vqmaster/vqmaster_internal.h"

RegisteredWorker *BackgroundWorkerList = nullptr;
BackgroundWorker *MyBgworkerEntry = nullptr;
bool		IsBackgroundWorker = false;
bool		StartWorkerNeeded = true;
bool		HaveCrashedWorker = false;

namespace
{

/* Registrations attempted, their limit (computed at the first), the next number. */
int			registrations_attempted = 0;
int			max_registrations = 0;
int32		next_worker_number = 1;

/* The largest number of server processes the settings allow in all. */
constexpr int MAX_SERVER_PROCESSES = 8388607;

/* Registration messages are for the supervisor's log only. */
bool
speaks(void)
{
	return !IsUnderVqmaster;
}

/* The reason a registration is refused, after it was logged; true when it is acceptable. */
bool
registration_acceptable(const BackgroundWorker *worker)
{
	if (!process_shared_preload_libraries_in_progress)
	{
		if (speaks())
			ereport(LOG,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("background worker \"%s\": must be registered in shared_preload_libraries",
							worker->name)));
		return false;
	}

	if (worker->flags & BACKGROUND_WORKER_DATABASE_CONNECTION)
	{
		if (!(worker->flags & BACKGROUND_WORKER_SHMEM_ACCESS))
		{
			if (speaks())
				ereport(LOG,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("background worker \"%s\": must attach to shared memory in order to be able to request a database connection",
								worker->name)));
			return false;
		}
		if (worker->start_phase == WorkerStartAtSupervisorStart)
		{
			if (speaks())
				ereport(LOG,
						(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						 errmsg("background worker \"%s\": cannot request database access if starting at vqmaster start",
								worker->name)));
			return false;
		}
	}

	if ((worker->restart_interval < 0 && worker->restart_interval != WORKER_NEVER_RESTART) ||
		worker->restart_interval > WORKER_MAX_RESTART_INTERVAL)
	{
		if (speaks())
			ereport(LOG,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("background worker \"%s\": invalid restart interval",
							worker->name)));
		return false;
	}
	return true;
}

/* Milliseconds from `from` to `to` (TimestampTz values). */
int64
elapsed_ms(int64 from, int64 to)
{
	return (to - from) / 1000;
}

/* The worker waits for its restart interval at `now`. */
bool
waits_for_restart(const RegisteredWorker *rw, int64 now)
{
	return rw->crash_time != 0 &&
		elapsed_ms(rw->crash_time, now) < (int64) rw->worker.restart_interval * 1000;
}

void
bgworker_quickdie(int signo)
{
	wqsigsetmask(vq_signal_mask | vq_sigmask(SIGQUIT));
	on_exit_reset();
	_exit(0);
}

void
bgworker_die(int signo)
{
	wqsigsetmask(SignalMaskBlocked);
	ereport(FATAL,
			(errcode(ERRCODE_ADMIN_SHUTDOWN),
			 errmsg("terminating background worker \"%s\" due to administrator command",
					MyBgworkerEntry->name)));
}

/* SIGUSR1 of a worker without a database connection: it has no process signals to read. */
void
bgworker_sigusr1_handler(int signo)
{
}

/* The worker's signal handlers, by whether it connects to a database. */
void
set_worker_signals(const BackgroundWorker *worker)
{
	if (worker->flags & BACKGROUND_WORKER_DATABASE_CONNECTION)
	{
		wqsignal(SIGINT, StatementCancelHandler);
		wqsignal(SIGUSR1, procsignal_sigusr1_handler);
		wqsignal(SIGFPE, FloatExceptionHandler);
	}
	else
	{
		wqsignal(SIGINT, SIG_IGN);
		wqsignal(SIGUSR1, bgworker_sigusr1_handler);
		wqsignal(SIGFPE, SIG_IGN);
	}
	wqsignal(SIGTERM, bgworker_die);
	wqsignal(SIGHUP, SIG_IGN);
	wqsignal(SIGQUIT, bgworker_quickdie);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR2, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	InitializeTimeouts();
}

}							/* namespace */

void
RegisterBackgroundWorker(BackgroundWorker *worker)
{
	if (max_registrations == 0)
		max_registrations = MAX_SERVER_PROCESSES - (autovacuum_max_workers + MaxConnections + 1);

	if (speaks())
		ereport(LOG,
				(errmsg("registering background worker \"%s\"", worker->name)));

	if (!registration_acceptable(worker))
		return;

	if (++registrations_attempted > max_registrations)
	{
		if (speaks())
			ereport(LOG,
					(errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
					 errmsg("too many background workers"),
					 errdetail_plural("Up to %d background worker can be registered with the current settings.",
									  "Up to %d background workers can be registered with the current settings.",
									  max_registrations, max_registrations)));
		return;
	}

	RegisteredWorker *rw = static_cast<RegisteredWorker *>(
		MemoryContextAllocZero(TopMemoryContext, sizeof(RegisteredWorker)));

	rw->worker = *worker;
	rw->worker.name[WORKER_NAME_LEN - 1] = '\0';
	rw->child_record = nullptr;
	rw->pid = 0;
	rw->child_slot = 0;
	rw->crash_time = 0;
	rw->number = next_worker_number++;
	rw->next = BackgroundWorkerList;
	BackgroundWorkerList = rw;
}

int
GetNumShmemAttachedBgworkers(void)
{
	int			count = 0;

	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		if (rw->worker.flags & BACKGROUND_WORKER_SHMEM_ACCESS)
			count++;
	return count;
}

RegisteredWorker *
find_registered_worker(int number)
{
	for (RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		if (rw->number == number)
			return rw;
	return nullptr;
}

bool
worker_start_due(int supervisor_state, int phase)
{
	switch (supervisor_state)
	{
		case 0:					/* initialising */
		case 1:					/* starting */
		case 2:					/* recovering */
			return phase == WorkerStartAtSupervisorStart;
		case 3:					/* hot standby */
			return phase == WorkerStartAtSupervisorStart ||
				phase == WorkerStartAtConsistentState;
		case 4:					/* running */
			return phase == WorkerStartAtSupervisorStart ||
				phase == WorkerStartAtConsistentState ||
				phase == WorkerStartAtRecoveryFinished;
		default:
			return false;
	}
}

RegisteredWorker *
next_worker_to_start(int supervisor_state, int64 now)
{
	for (RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
	{
		if (rw->pid != 0)
			continue;
		if (rw->crash_time != 0)
		{
			if (rw->worker.restart_interval == WORKER_NEVER_RESTART)
				continue;
			if (waits_for_restart(rw, now))
			{
				HaveCrashedWorker = true;
				continue;
			}
		}
		if (!worker_start_due(supervisor_state, rw->worker.start_phase))
			continue;
		return rw;
	}
	return nullptr;
}

void
launch_next_worker(int supervisor_state, bool crash_in_progress)
{
	if (crash_in_progress)
	{
		StartWorkerNeeded = false;
		HaveCrashedWorker = false;
		return;
	}

	HaveCrashedWorker = false;

	RegisteredWorker *rw = next_worker_to_start(supervisor_state, GetCurrentTimestamp());

	if (rw == nullptr)
	{
		StartWorkerNeeded = false;
		return;
	}

	rw->crash_time = 0;
	if (rw->worker.flags & BACKGROUND_WORKER_DATABASE_CONNECTION)
	{
		if (!assign_backendlist_entry(rw))
			return;
	}
	else
		rw->child_slot = MyVqChildSlot = AssignVqmasterChildSlot();

	/* A connected worker is a session-type child: listed, and reachable by cancel requests. */
	if (do_start_bgworker(rw) && rw->child_record != nullptr)
	{
		add_child_record(rw->child_record);
		cancel_array_add(rw->child_record);
	}

	/* More workers may be due: the server loop polls again at once. */
	StartWorkerNeeded = true;
}

void
note_worker_exit(RegisteredWorker *rw, int exit_status, int64 now)
{
	if (exit_status == 128)
		exit_status = 0;
	rw->crash_time = exit_status != 0 ? now : 0;
}

long
worker_restart_wait_ms(int64 now)
{
	int64		earliest = -1;

	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
	{
		if (rw->crash_time == 0 || rw->worker.restart_interval == WORKER_NEVER_RESTART)
			continue;

		const int64 due = rw->crash_time + (int64) rw->worker.restart_interval * 1000000;

		if (earliest < 0 || due < earliest)
			earliest = due;
	}
	if (earliest < 0)
		return -1;
	return earliest > now ? (long) elapsed_ms(now, earliest) : 0;
}

bool
assign_backendlist_entry(RegisteredWorker *rw)
{
	auto	   *child = static_cast<ChildRecord *>(calloc(1, sizeof(ChildRecord)));

	if (child == nullptr)
	{
		ereport(LOG,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
		/* Tried again once the restart interval has passed. */
		rw->crash_time = GetCurrentTimestamp();
		return false;
	}

	/* Both go to the child in its parameter block. */
	SessionCancelKey = static_cast<int32>(supervisor_random());
	child->cancel_key = SessionCancelKey;
	child->child_slot = MyVqChildSlot = AssignVqmasterChildSlot();
	child->kind = CHILD_KIND_BGWORKER;
	child->dead_end = false;

	rw->child_record = child;
	rw->child_slot = child->child_slot;
	return true;
}

bool
do_start_bgworker(RegisteredWorker *rw)
{
	char		number[16];

	ereport(LOG,
			(errmsg("starting background worker process \"%s\"", rw->worker.name)));

	vq_snprintf(number, sizeof(number), "%d", rw->number);

	const pid_t pid = vq_start_child(ChildKind::BgWorker, number);

	if (pid == 0)
	{
		/* Not running: tried again on the next pass. */
		(void) ReleaseVqmasterChildSlot(rw->child_slot);
		rw->child_slot = 0;
		free(rw->child_record);
		rw->child_record = nullptr;
		return false;
	}

	rw->pid = pid;
	if (rw->child_record != nullptr)
		rw->child_record->pid = pid;
	return true;
}

void
StartBackgroundWorker(void)
{
	if (MyBgworkerEntry == nullptr)
		elog(FATAL, "unable to find bgworker entry");

	BackgroundWorker *worker = MyBgworkerEntry;
	char		title[1024];

	IsUnderVqmaster = true;
	IsBackgroundWorker = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);

	vq_snprintf(title, sizeof(title), "bgworker: %s", worker->name);
	init_ps_display(title, "", "", "");

	Mode = PROCESSING_INIT;
	if (PostAuthDelay > 0)
		sleep((unsigned) PostAuthDelay);

	set_worker_signals(worker);

	/* An error that reaches here ends the worker with status 1. */
	VQ_TRY();
	{
		BaseInit();
		worker->main(worker->main_arg);
	}
	VQ_CATCH();
	{
		error_context_stack = nullptr;
		HOLD_INTERRUPTS();
		EmitErrorReport();
		proc_exit(1);
	}
	VQ_END_TRY();

	proc_exit(0);
}

void
BackgroundWorkerInitializeConnection(const char *dbname, const char *username)
{
	BackgroundWorker *worker = MyBgworkerEntry;

	if (!(worker->flags & BACKGROUND_WORKER_DATABASE_CONNECTION))
		ereport(FATAL,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("database connection requirement not indicated during registration")));

	InitVortaq(dbname, InvalidOid, username, nullptr);

	if (!IsInitProcessingMode())
		ereport(ERROR,
				(errmsg("invalid processing mode in background worker")));
	Mode = PROCESSING_NORMAL;
}

void
BackgroundWorkerBlockSignals(void)
{
	wqsigsetmask(SignalMaskBlocked);
}

void
BackgroundWorkerUnblockSignals(void)
{
	wqsigsetmask(SignalMaskUnblocked);
}
