/*
 * vqmaster_exits.cpp
 *	  The supervisor's reaction to child exits, crashes and shutdown
 *	  requests, and the state machine that decides when to write the
 *	  shutdown checkpoint, when to exit and when to start over after a crash.
 *
 * The handlers here run in the supervisor's main thread, only while the
 * server loop waits (the signal layer queues the real signals).  `reaper`
 * collects every ended child with waitpid; a child ended by a signal, or
 * with a status other than the ordinary ones, is a crash: every other child
 * is told to quit, and once all are gone shared memory is made afresh and
 * recovery starts again.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "storage/ipc.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/timestamp.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/syslogger.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqarch.h"
#include "vqmaster/vqmaster_internal.h"
#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_bestatus.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <span>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/* Whether the wait status is an exit with `code`. */
static bool
vq_exited_with(int exitstatus, int code)
{
	return WIFEXITED(exitstatus) && WEXITSTATUS(exitstatus) == code;
}

/* An ordinary end of a session or of a process told to stop: status 0 or 1. */
static bool
exited_normally(int exitstatus)
{
	return vq_exited_with(exitstatus, 0) || vq_exited_with(exitstatus, 1);
}

void
LogChildExit(int lev, const char *procname, pid_t pid, int exitstatus)
{
	/* What a failed process was running, from its status slot (which may be damaged). */
	char		activity_buffer[1024];
	const char *activity = exitstatus != 0
		? vqstat_get_crashed_backend_activity(static_cast<int>(pid), activity_buffer, sizeof(activity_buffer))
		: nullptr;

	if (WIFEXITED(exitstatus))
		ereport(lev,
				(errmsg("%s (PID %d) exited with exit code %d", procname, static_cast<int>(pid),
						WEXITSTATUS(exitstatus)),
				 activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
	else if (WIFSIGNALED(exitstatus))
		ereport(lev,
				(errmsg("%s (PID %d) was terminated by signal %d: %s", procname,
						static_cast<int>(pid), WTERMSIG(exitstatus), strsignal(WTERMSIG(exitstatus))),
				 activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
	else
		ereport(lev,
				(errmsg("%s (PID %d) exited with unrecognized status %d", procname,
						static_cast<int>(pid), exitstatus),
				 activity != nullptr ? errdetail("Failed process was running: %s", activity) : 0));
}

void
SupervisorActions::signal(pid_t pid, int signo)
{
	if (kill(pid, signo) < 0)
		elog(DEBUG3, "kill(%ld,%d) failed: %m", static_cast<long>(pid), signo);
}

pid_t
SupervisorActions::start(ChildKind kind)
{
	return start_aux_child(kind);
}

void
SupervisorActions::reinitialize_shared_memory()
{
	shmem_exit(1);
	CreateSharedMemoryAndSemaphores(false, VqmasterPortNumber);
}

bool
SupervisorActions::backup_in_progress()
{
	return BackupInProgress();
}

void
SupervisorActions::cancel_backup()
{
	CancelBackup();
}

void
SupervisorActions::exit(int status)
{
	proc_exit(status);
}

static SupervisorActions server_actions;

SupervisorActions *supervisor_actions = &server_actions;

void
signal_child(pid_t pid, int signo)
{
	supervisor_actions->signal(pid, signo);
}

/* The rows of the auxiliary kinds, in the order of the table. */
static std::span<const ChildKindRow>
aux_rows(void)
{
	return std::span<const ChildKindRow>(kChildKindRows, kAuxChildKinds);
}

/* Re-types a normal session whose slot says it became a WAL sender. */
static void
retype_walsender(ChildRecord *child)
{
	if (child->kind == CHILD_KIND_NORMAL && IsVqmasterChildWalSender(child->child_slot))
		child->kind = CHILD_KIND_WALSENDER;
}

/* Whether the live, non-dead-end record counts for `target`. */
static bool
child_in_target(ChildRecord *child, int target)
{
	if (child->dead_end)
		return false;
	if (target == CHILD_KIND_ALL)
		return true;
	retype_walsender(child);
	return (child->kind & target) != 0;
}

bool
SignalSomeChildren(int signo, int target)
{
	bool		signalled = false;

	for (ChildRecord *child = child_list; child != nullptr; child = child->next)
	{
		if (!child_in_target(child, target))
			continue;
		ereport(DEBUG4, (errmsg_internal("sending signal %d to process %d", signo,
										 static_cast<int>(child->pid))));
		signal_child(child->pid, signo);
		signalled = true;
	}
	return signalled;
}

/* Whether the registered worker runs without a child record of its own. */
static bool
unconnected_worker_runs(const RegisteredWorker *rw)
{
	return rw->pid != 0 && rw->child_record == nullptr;
}

void
SignalUnconnectedWorkers(int signo)
{
	for (RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
	{
		if (!unconnected_worker_runs(rw))
			continue;
		ereport(DEBUG4, (errmsg_internal("sending signal %d to process %d", signo, rw->pid)));
		signal_child(rw->pid, signo);
	}
}

static int
count_unconnected_workers(void)
{
	int			count = 0;

	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		if (unconnected_worker_runs(rw))
			count++;
	return count;
}

static RegisteredWorker *
find_running_worker(pid_t pid)
{
	for (RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		if (rw->pid == pid)
			return rw;
	return nullptr;
}

int
count_children(int target)
{
	int			count = 0;

	for (ChildRecord *child = child_list; child != nullptr; child = child->next)
		if (child_in_target(child, target))
			count++;
	return count;
}

void
add_child_record(ChildRecord *child)
{
	child->prev = nullptr;
	child->next = child_list;
	if (child_list != nullptr)
		child_list->prev = child;
	child_list = child;
}

/* Unlinks a record from the child list and frees it. */
static void
remove_child_record(ChildRecord *child)
{
	if (child->prev != nullptr)
		child->prev->next = child->next;
	else
		child_list = child->next;
	if (child->next != nullptr)
		child->next->prev = child->prev;
	free(child);
}

static ChildRecord *
find_child(pid_t pid)
{
	for (ChildRecord *child = child_list; child != nullptr; child = child->next)
		if (child->pid == pid)
			return child;
	return nullptr;
}

/* The quit signal of a crash, with its debug line; sent only on the first crash. */
static void
send_quit(pid_t pid, bool quit_only)
{
	if (crash_pending)
		return;
	const int	signo = (send_stop && !quit_only) ? SIGSTOP : SIGQUIT;

	ereport(DEBUG2, (errmsg_internal("sending %s to process %d", signo == SIGSTOP ? "SIGSTOP" : "SIGQUIT",
									 static_cast<int>(pid))));
	signal_child(pid, signo);
}

/* Forgets a registered worker's process: its child slot, its child record and its pid. */
static void
forget_worker_process(RegisteredWorker *rw)
{
	if (rw->child_slot != 0)
		(void) ReleaseVqmasterChildSlot(rw->child_slot);
	if (rw->child_record != nullptr)
	{
		cancel_array_remove(rw->child_record);
		remove_child_record(rw->child_record);
		rw->child_record = nullptr;
	}
	rw->pid = 0;
	rw->child_slot = 0;
}

/*
 * When the children told to quit are due to be killed (instr_time); 0 when
 * none are.  A child's quit signal only queues until it reaches an interrupt
 * check; one that never does would otherwise hold the restart for good.
 */
static instr_time quit_deadline = 0;

static void
set_quit_deadline(void)
{
	quit_deadline = instr_time_now() + kQuitGraceSeconds * VQ_COUNTER_FREQUENCY;
}

/*
 * Starts the grace period of the children just told to quit and marks their
 * records.  With -T the others were stopped for inspection: nothing is killed.
 */
static void
start_quit_grace(bool dead_end_too)
{
	if (send_stop)
		return;
	for (ChildRecord *child = child_list; child != nullptr; child = child->next)
		if (dead_end_too || !child->dead_end)
			child->quit_sent = true;
	set_quit_deadline();
}

/* The processes told to quit that may still run: marked records, workers, auxiliary processes. */
static std::vector<pid_t>
children_told_to_quit(void)
{
	std::vector<pid_t> pids;

	for (const ChildRecord *child = child_list; child != nullptr; child = child->next)
		if (child->quit_sent)
			pids.push_back(child->pid);
	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		if (rw->pid != 0 && rw->child_record == nullptr)
			pids.push_back(rw->pid);
	for (const ChildKindRow &row : aux_rows())
		if (row.told_to_quit && aux_pid(row.kind) != 0)
			pids.push_back(aux_pid(row.kind));
	return pids;
}

static void
kill_after_quit_grace(pid_t pid)
{
	ereport(LOG, (errmsg("sending SIGKILL to process %d, which did not exit within %d seconds of SIGQUIT",
						 static_cast<int>(pid), kQuitGraceSeconds)));
	signal_child(pid, SIGKILL);
}

long
quit_grace_remaining_ms(void)
{
	if (quit_deadline == 0)
		return -1;

	const instr_time left = quit_deadline - instr_time_now();
	constexpr instr_time kTicksPerMs = VQ_COUNTER_FREQUENCY / 1000;

	return left <= 0 ? 0 : static_cast<long>((left + kTicksPerMs - 1) / kTicksPerMs);
}

void
kill_children_past_quit_grace(void)
{
	if (quit_grace_remaining_ms() != 0)
		return;
	quit_deadline = 0;
	for (pid_t pid : children_told_to_quit())
		kill_after_quit_grace(pid);
}

/*
 * At an immediate shutdown: waits for the children just told to quit, and
 * kills those that outlive the grace period, so that none keeps running
 * (and holding the segment) after the supervisor has gone.  A killed child
 * is given one more period to end.
 */
static void
wait_for_children_told_to_quit(void)
{
	start_quit_grace(false);
	if (quit_deadline == 0)
		return;

	std::vector<pid_t> left = children_told_to_quit();
	bool		killed = false;

	for (;;)
	{
		/* A process that has ended, or that is no child of ours (any more), is no longer waited for. */
		std::erase_if(left, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
		if (left.empty())
			break;
		if (quit_grace_remaining_ms() == 0)
		{
			if (killed)
				break;
			killed = true;
			for (pid_t pid : left)
				kill_after_quit_grace(pid);
			set_quit_deadline();
		}
		(void) poll(nullptr, 0, 10);
	}
	quit_deadline = 0;
}

void
HandleChildCrash(pid_t pid, int exitstatus, const char *procname)
{
	if (!crash_pending)
	{
		LogChildExit(LOG, procname, pid, exitstatus);
		ereport(LOG, (errmsg("terminating any other active server processes")));
	}

	for (RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
	{
		if (rw->pid == 0)
			continue;
		if (rw->pid == pid)
			forget_worker_process(rw);
		else
			send_quit(rw->pid, false);
	}

	for (ChildRecord *child = child_list; child != nullptr;)
	{
		ChildRecord *next = child->next;

		if (child->kind == CHILD_KIND_BGWORKER && !child->dead_end)
		{
			/* Handled with the registered workers above. */
		}
		else if (child->pid == pid)
		{
			if (!child->dead_end)
			{
				(void) ReleaseVqmasterChildSlot(child->child_slot);
				cancel_array_remove(child);
			}
			remove_child_record(child);
		}
		else
			send_quit(child->pid, false);
		child = next;
	}

	/*
	 * The auxiliary children in shared memory are told to quit (or stopped
	 * for inspection with -T); those outside it are told to quit.
	 */
	for (const ChildKindRow &row : aux_rows())
	{
		pid_t	   &aux = aux_pid(row.kind);

		if (!row.told_to_quit || aux == 0)
			continue;
		if (!row.attaches_shmem)
			send_quit(aux, true);
		else if (aux == pid)
		{
			aux = 0;
			if (row.kind == ChildKind::Startup)
				StartupProcessStatus = StartupStatusKind::Crashed;
		}
		else if (row.kind == ChildKind::Startup)
		{
			if (!crash_pending)
			{
				send_quit(aux, false);
				StartupProcessStatus = StartupStatusKind::Signalled;
			}
		}
		else
			send_quit(aux, false);
	}
	if (aux_pid(ChildKind::StatsCollector) != 0)
		allow_immediate_vqstat_restart();

	if (!crash_pending)
		start_quit_grace(true);
	crash_pending = true;
	switch (SupervisorState)
	{
		case SupervisorStateKind::Recovering:
		case SupervisorStateKind::HotStandby:
		case SupervisorStateKind::Running:
		case SupervisorStateKind::WaitBackup:
		case SupervisorStateKind::WaitReadOnly:
		case SupervisorStateKind::ShutdownCheckpoint:
			SupervisorState = SupervisorStateKind::WaitChildren;
			break;
		default:
			break;
	}
}

/* A session-type child ended. */
static void
cleanup_session_child(pid_t pid, int exitstatus)
{
	const char *const name = child_kind_row(ChildKind::Session).name;

	LogChildExit(DEBUG2, name, pid, exitstatus);

	if (vq_exited_with(exitstatus, 128))
	{
		LogChildExit(LOG, name, pid, exitstatus);
		exitstatus = 0;
	}
	if (!exited_normally(exitstatus))
	{
		HandleChildCrash(pid, exitstatus, name);
		return;
	}

	ChildRecord *child = find_child(pid);

	if (child == nullptr)
		return;
	if (!child->dead_end)
	{
		if (!ReleaseVqmasterChildSlot(child->child_slot))
		{
			/* It ended without cleaning up its shared state: treat as a crash. */
			HandleChildCrash(pid, exitstatus, name);
			return;
		}
		cancel_array_remove(child);
	}
	remove_child_record(child);
}

/* Whether the state calls for the auxiliary child of the row. */
static bool
aux_child_wanted(const ChildKindRow &row)
{
	switch (row.runs)
	{
		case ChildRuns::OnRequest:
			return false;
		case ChildRuns::WithLoggingCollector:
			return Logging_collector;
		case ChildRuns::FromRecovery:
			return SupervisorState == SupervisorStateKind::Recovering ||
				SupervisorState == SupervisorStateKind::HotStandby ||
				SupervisorState == SupervisorStateKind::Running;
		case ChildRuns::WhenRunning:
			if (SupervisorState != SupervisorStateKind::Running)
				return false;
			/* The launcher runs when autovacuum is on or a start was asked for. */
			return row.kind != ChildKind::AutovacLauncher ||
				(!IsBinaryUpgrade && (AutoVacuumingActive() || launcher_start_requested));
	}
	return false;
}

void
start_children_for_state(void)
{
	for (const ChildKindRow &row : aux_rows())
	{
		if (aux_pid(row.kind) != 0 || !aux_child_wanted(row))
			continue;
		start_aux(row.kind);
		if (row.kind == ChildKind::AutovacLauncher && aux_pid(row.kind) != 0)
			launcher_start_requested = false;
	}
}

/* The start-up process ended. */
static void
startup_process_exit(pid_t pid, int exitstatus)
{
	aux_pid(ChildKind::Startup) = 0;

	if (ShutdownMode > ShutdownKind::None && exited_normally(exitstatus))
	{
		StartupProcessStatus = StartupStatusKind::NotRunning;
		SupervisorState = SupervisorStateKind::WaitChildren;
		return;
	}
	if (!vq_exited_with(exitstatus, 0) && SupervisorState == SupervisorStateKind::Starting)
	{
		LogChildExit(LOG, "startup process", pid, exitstatus);
		ereport(LOG, (errmsg("aborting startup due to startup process failure")));
		ExitVqmaster(1);
	}
	if (vq_exited_with(exitstatus, 0))
	{
		StartupProcessStatus = StartupStatusKind::NotRunning;
		crash_pending = false;
		normal_running = true;
		SupervisorState = SupervisorStateKind::Running;
		start_children_for_state();
		launch_next_worker(static_cast<int>(SupervisorState), crash_pending);
		ereport(LOG, (errmsg("database system is ready to accept connections")));
		return;
	}
	StartupProcessStatus = StartupProcessStatus == StartupStatusKind::Signalled
		? StartupStatusKind::NotRunning
		: StartupStatusKind::Crashed;
	HandleChildCrash(pid, exitstatus, "startup process");
}

/*
 * A registered worker's process ended: false when `pid` was no worker's.
 * A worker attached to shared memory that ended other than with 0 or 1 (a
 * signal, say) may have left shared memory damaged: a crash.  Otherwise
 * status 0 makes it start again at once, any other after its interval.
 */
static bool
handle_worker_exit(pid_t pid, int exitstatus)
{
	RegisteredWorker *rw = find_running_worker(pid);

	if (rw == nullptr)
		return false;

	char		name[1024];

	vq_snprintf(name, sizeof name, "%s: %s", child_kind_row(ChildKind::BgWorker).name, rw->worker.name);

	const int64 now = GetCurrentTimestamp();

	if (WIFEXITED(exitstatus))
		note_worker_exit(rw, WEXITSTATUS(exitstatus), now);
	else
		rw->crash_time = now;

	if ((rw->worker.flags & BACKGROUND_WORKER_SHMEM_ACCESS) && !exited_normally(exitstatus))
	{
		rw->crash_time = now;
		HandleChildCrash(pid, exitstatus, name);
		return true;
	}
	if (!ReleaseVqmasterChildSlot(rw->child_slot))
	{
		/* It ended without cleaning up its shared state. */
		rw->crash_time = now;
		rw->child_slot = 0;
		HandleChildCrash(pid, exitstatus, name);
		return true;
	}
	rw->child_slot = 0;
	forget_worker_process(rw);
	LogChildExit(LOG, name, pid, exitstatus);
	return true;
}

/* The checkpointer ended: after the shutdown checkpoint, the last steps of a shutdown; else a crash. */
static void
checkpointer_exit(pid_t pid, int exitstatus)
{
	if (vq_exited_with(exitstatus, 0) && SupervisorState == SupervisorStateKind::ShutdownCheckpoint)
	{
		/* The shutdown checkpoint is written: the WAL senders may finish. */
		SignalSomeChildren(SIGUSR2, CHILD_KIND_ALL);
		/* The archiver makes its last pass over what the checkpoint left ready. */
		if (aux_pid(ChildKind::Archiver) != 0)
			signal_child(aux_pid(ChildKind::Archiver), SIGUSR2);
		SupervisorState = SupervisorStateKind::WaitArchiver;
		/* The collector writes its permanent files and ends. */
		if (aux_pid(ChildKind::StatsCollector) != 0)
			signal_child(aux_pid(ChildKind::StatsCollector), SIGQUIT);
	}
	else
		HandleChildCrash(pid, exitstatus, "checkpointer process");
}

/* An auxiliary child ended: what its end means comes from its row. */
static void
aux_child_exit(const ChildKindRow &row, pid_t pid, int exitstatus)
{
	if (row.exit == ChildExit::StartupEnd)
	{
		startup_process_exit(pid, exitstatus);
		return;
	}
	aux_pid(row.kind) = 0;
	/* The log collector's successor reads the same pipe at once: nothing written meanwhile is lost. */
	if (row.restart == ChildRestart::AtOnce)
		start_aux(row.kind);
	switch (row.exit)
	{
		case ChildExit::CrashUnlessZero:
			if (!vq_exited_with(exitstatus, 0))
				HandleChildCrash(pid, exitstatus, row.name);
			break;
		case ChildExit::CrashUnlessZeroOrOne:
			if (!exited_normally(exitstatus))
				HandleChildCrash(pid, exitstatus, row.name);
			break;
		case ChildExit::LoggedOnly:
			/* Outside shared memory: its end is no crash, and a new one takes over. */
			if (!vq_exited_with(exitstatus, 0))
				LogChildExit(LOG, row.name, pid, exitstatus);
			break;
		case ChildExit::CheckpointerEnd:
			checkpointer_exit(pid, exitstatus);
			break;
		case ChildExit::StartupEnd:
		case ChildExit::SessionEnd:
		case ChildExit::WorkerEnd:
			Assert(false);
			break;
	}
	if (row.restart == ChildRestart::WhileRunning && SupervisorState == SupervisorStateKind::Running)
		start_aux(row.kind);
}

void
handle_child_exit(pid_t pid, int exitstatus)
{
	if (handle_worker_exit(pid, exitstatus))
	{
		/* The server loop reconsiders the restarts. */
		HaveCrashedWorker = true;
		return;
	}
	for (const ChildKindRow &row : aux_rows())
	{
		if (aux_pid(row.kind) != pid)
			continue;
		aux_child_exit(row, pid, exitstatus);
		return;
	}
	cleanup_session_child(pid, exitstatus);
}

void
reaper(int signo)
{
	(void) signo;
	const int	save_errno = errno;
	VqmasterHandlerBlock block;
	int			exitstatus;
	pid_t		pid;

	ereport(DEBUG4, (errmsg_internal("reaping dead processes")));
	while ((pid = waitpid(-1, &exitstatus, WNOHANG)) > 0)
		handle_child_exit(pid, exitstatus);
	VqmasterStateMachine();
	errno = save_errno;
}

/* Sends SIGTERM to the running auxiliary child of each kind of the list. */
static void
terminate_each(std::initializer_list<ChildKind> kinds)
{
	for (ChildKind kind : kinds)
		if (aux_pid(kind) != 0)
			signal_child(aux_pid(kind), SIGTERM);
}

void
pmdie(int signo)
{
	const int	save_errno = errno;
	VqmasterHandlerBlock block;

	ereport(DEBUG2, (errmsg_internal("vqmaster received signal %d", signo)));
	switch (signo)
	{
		case SIGTERM:
			if (ShutdownMode >= ShutdownKind::Smart)
				break;
			ShutdownMode = ShutdownKind::Smart;
			ereport(LOG, (errmsg("received smart shutdown request")));
			if (SupervisorState >= SupervisorStateKind::Starting &&
				SupervisorState <= SupervisorStateKind::Running)
			{
				SignalSomeChildren(SIGTERM, CHILD_KIND_AUTOVAC | CHILD_KIND_BGWORKER);
				SignalUnconnectedWorkers(SIGTERM);
				terminate_each({ChildKind::AutovacLauncher, ChildKind::BgWriter, ChildKind::WalWriter});
				SupervisorState = SupervisorState == SupervisorStateKind::Running
					? SupervisorStateKind::WaitBackup
					: SupervisorStateKind::WaitReadOnly;
			}
			VqmasterStateMachine();
			break;

		case SIGINT:
			if (ShutdownMode >= ShutdownKind::Fast)
				break;
			ShutdownMode = ShutdownKind::Fast;
			ereport(LOG, (errmsg("received fast shutdown request")));
			terminate_each({ChildKind::Startup, ChildKind::BgWriter, ChildKind::WalReceiver});
			SignalUnconnectedWorkers(SIGTERM);
			if (SupervisorState == SupervisorStateKind::Recovering)
				SupervisorState = SupervisorStateKind::WaitChildren;
			else if (SupervisorState >= SupervisorStateKind::HotStandby &&
					 SupervisorState <= SupervisorStateKind::WaitChildren)
			{
				ereport(LOG, (errmsg("aborting any active transactions")));
				SignalSomeChildren(SIGTERM,
								   CHILD_KIND_NORMAL | CHILD_KIND_AUTOVAC | CHILD_KIND_BGWORKER);
				terminate_each({ChildKind::AutovacLauncher, ChildKind::WalWriter});
				SupervisorState = SupervisorStateKind::WaitChildren;
			}
			VqmasterStateMachine();
			break;

		case SIGQUIT:
			ereport(LOG, (errmsg("received immediate shutdown request")));
			SignalSomeChildren(SIGQUIT, CHILD_KIND_ALL);
			SignalUnconnectedWorkers(SIGQUIT);
			for (const ChildKindRow &row : aux_rows())
				if (row.told_to_quit && aux_pid(row.kind) != 0)
					signal_child(aux_pid(row.kind), SIGQUIT);
			wait_for_children_told_to_quit();
			ExitVqmaster(0);

		default:
			break;
	}
	errno = save_errno;
}

/* Whether any child that must end before the shutdown checkpoint still runs. */
static bool
children_before_checkpoint_remain(void)
{
	if (count_children(CHILD_KIND_NORMAL | CHILD_KIND_AUTOVAC | CHILD_KIND_BGWORKER) != 0 ||
		count_unconnected_workers() != 0)
		return true;
	for (const ChildKindRow &row : aux_rows())
		if (row.ends_before_checkpoint && aux_pid(row.kind) != 0)
			return true;
	/* After a crash no checkpoint is written: the checkpointer must end too. */
	return crash_pending && aux_pid(ChildKind::Checkpointer) != 0;
}

/* From waiting for the children: to the shutdown checkpoint, or past it after a crash. */
static void
leave_wait_children(void)
{
	if (crash_pending)
	{
		SupervisorState = SupervisorStateKind::WaitDeadEnd;
		return;
	}
	if (aux_pid(ChildKind::Checkpointer) == 0)
		start_aux(ChildKind::Checkpointer);
	if (aux_pid(ChildKind::Checkpointer) != 0)
	{
		signal_child(aux_pid(ChildKind::Checkpointer), SIGUSR2);
		SupervisorState = SupervisorStateKind::ShutdownCheckpoint;
		return;
	}
	crash_pending = true;
	SupervisorState = SupervisorStateKind::WaitDeadEnd;
	SignalSomeChildren(SIGQUIT, CHILD_KIND_ALL);
	for (ChildKind kind : {ChildKind::StatsCollector, ChildKind::Archiver})
		if (aux_pid(kind) != 0)
			signal_child(aux_pid(kind), SIGQUIT);
	start_quit_grace(false);
}

/* After a crash with every child gone: fresh shared memory and a new start-up process. */
static void
restart_after_crash_now(void)
{
	ereport(LOG, (errmsg("all server processes terminated; reinitializing")));
	quit_deadline = 0;
	supervisor_actions->reinitialize_shared_memory();
	start_aux(ChildKind::Startup);
	StartupProcessStatus = StartupStatusKind::Running;
	SupervisorState = SupervisorStateKind::Starting;
}

void
VqmasterStateMachine(void)
{
	if (SupervisorState == SupervisorStateKind::WaitBackup && !supervisor_actions->backup_in_progress())
		SupervisorState = SupervisorStateKind::WaitChildren;

	if (SupervisorState == SupervisorStateKind::WaitReadOnly &&
		count_children(CHILD_KIND_NORMAL) == 0)
	{
		terminate_each({ChildKind::Startup, ChildKind::WalReceiver});
		SupervisorState = SupervisorStateKind::WaitChildren;
	}

	if (SupervisorState == SupervisorStateKind::WaitChildren && !children_before_checkpoint_remain())
		leave_wait_children();

	if (SupervisorState == SupervisorStateKind::WaitArchiver && aux_pid(ChildKind::Archiver) == 0 &&
		count_children(CHILD_KIND_ALL) == 0 && aux_pid(ChildKind::WalReceiver) == 0)
		SupervisorState = SupervisorStateKind::WaitDeadEnd;

	if (SupervisorState == SupervisorStateKind::WaitDeadEnd && child_list == nullptr &&
		aux_pid(ChildKind::Archiver) == 0 && aux_pid(ChildKind::StatsCollector) == 0)
		SupervisorState = SupervisorStateKind::NoChildren;

	if (SupervisorState != SupervisorStateKind::NoChildren)
		return;

	if (ShutdownMode > ShutdownKind::None)
	{
		if (crash_pending)
		{
			ereport(LOG, (errmsg("abnormal database system shutdown")));
			ExitVqmaster(1);
		}
		if (normal_running)
			supervisor_actions->cancel_backup();
		ExitVqmaster(0);
	}
	if (StartupProcessStatus == StartupStatusKind::Crashed || !restart_after_crash)
		ExitVqmaster(1);
	if (crash_pending)
		restart_after_crash_now();
}
