/*
 * bgworker_test.cpp
 *	  Background workers: the checks of a registration, the registrations
 *	  of a plug-in at preload, the supervisor's choice of the worker to
 *	  start and of the wait until a restart, the supervisor's record of a
 *	  connected worker whose start fails, and worker processes started the
 *	  way the supervisor's children start, running a plug-in's main
 *	  function.
 */
#include "multiproc.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"
#include "utils/custom_variables.h"
#include "utils/guc.h"
#include "utils/timestamp.h"
#include "fmgr.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/bgworker.h"
#include "vqmaster/vqmaster_internal.h"
#include "worker_report.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Workers of the test plug-in, by letter (fixtures/worker_module.cpp). */
constexpr const char kModuleWorkers[] = "rfwx";

/* Loads the test plug-in as the preload of shared libraries does. */
void
preload_worker_module(void)
{
	static char directory[] = WORKER_MODULE_DIR;
	static char module[] = "vqmaster_worker_module";

	Dynamic_library_path = directory;
	shared_preload_libraries_string = module;
	process_shared_preload_libraries();
}

void
no_main(Datum)
{
}

BackgroundWorker
make_worker(const char *name, int flags, int phase, int interval)
{
	BackgroundWorker w;

	memset(&w, 0, sizeof(w));
	strncpy(w.name, name, sizeof(w.name) - 1);
	w.flags = flags;
	w.start_phase = phase;
	w.restart_interval = interval;
	w.main = no_main;
	return w;
}

/* The registration list is the process's own: each test starts from an empty one. */
class WorkerListTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_list_ = BackgroundWorkerList;
		saved_in_preload_ = process_shared_preload_libraries_in_progress;
		BackgroundWorkerList = nullptr;
	}
	void TearDown() override
	{
		BackgroundWorkerList = saved_list_;
		process_shared_preload_libraries_in_progress = saved_in_preload_;
		HaveCrashedWorker = false;
		ContextTest::TearDown();
	}

	/* Registers during the preload, as a plug-in's initialisation does. */
	RegisteredWorker *Register(const BackgroundWorker &w)
	{
		BackgroundWorker copy = w;

		process_shared_preload_libraries_in_progress = true;
		RegisterBackgroundWorker(&copy);
		process_shared_preload_libraries_in_progress = false;
		return BackgroundWorkerList;
	}

private:
	RegisteredWorker *saved_list_ = nullptr;
	bool		saved_in_preload_ = false;
};

TEST_F(WorkerListTest, RegistrationChecks)
{
	const int	shm = BACKGROUND_WORKER_SHMEM_ACCESS;
	const int	db = BACKGROUND_WORKER_DATABASE_CONNECTION;

	struct Case
	{
		const char *name;
		int			flags;
		int			phase;
		int			interval;
		bool		accepted;
	};
	const Case	cases[] = {
		{"plain", 0, WorkerStartAtSupervisorStart, 5, true},
		{"shared memory", shm, WorkerStartAtSupervisorStart, 0, true},
		{"database after recovery", shm | db, WorkerStartAtRecoveryFinished, 5, true},
		{"database at consistency", shm | db, WorkerStartAtConsistentState, 5, true},
		{"database without shared memory", db, WorkerStartAtRecoveryFinished, 5, false},
		{"database at supervisor start", shm | db, WorkerStartAtSupervisorStart, 5, false},
		{"never restarted", 0, WorkerStartAtSupervisorStart, WORKER_NEVER_RESTART, true},
		{"interval -2", 0, WorkerStartAtSupervisorStart, -2, false},
		{"longest interval", 0, WorkerStartAtSupervisorStart, WORKER_MAX_RESTART_INTERVAL, true},
		{"interval over the limit", 0, WorkerStartAtSupervisorStart,
		 WORKER_MAX_RESTART_INTERVAL + 1, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		RegisteredWorker *before = BackgroundWorkerList;
		RegisteredWorker *head = Register(make_worker(c.name, c.flags, c.phase, c.interval));

		if (!c.accepted)
		{
			EXPECT_EQ(head, before);
			continue;
		}
		ASSERT_NE(head, before);
		EXPECT_EQ(head->next, before) << "new registrations go first";
		EXPECT_STREQ(head->worker.name, c.name);
		EXPECT_EQ(head->worker.restart_interval, c.interval);
		EXPECT_EQ(head->pid, 0);
		EXPECT_EQ(head->crash_time, 0);
		if (before != nullptr)
		{
			EXPECT_EQ(head->number, before->number + 1);
		}
	}
}

TEST_F(WorkerListTest, OutsideThePreloadNothingIsRegistered)
{
	BackgroundWorker w = make_worker("late", 0, WorkerStartAtSupervisorStart, 1);

	process_shared_preload_libraries_in_progress = false;
	RegisterBackgroundWorker(&w);
	EXPECT_EQ(BackgroundWorkerList, nullptr);
	EXPECT_EQ(GetNumShmemAttachedBgworkers(), 0);
}

TEST_F(WorkerListTest, SharedMemoryWorkersAreCounted)
{
	Register(make_worker("a", BACKGROUND_WORKER_SHMEM_ACCESS, 0, 1));
	Register(make_worker("b", 0, 0, 1));
	Register(make_worker("c", BACKGROUND_WORKER_SHMEM_ACCESS, 0, 1));
	EXPECT_EQ(GetNumShmemAttachedBgworkers(), 2);
}

TEST_F(WorkerListTest, StartPhasesBySupervisorState)
{
	/* States 0-2 start-up and recovery, 3 hot standby, 4 running, 5-11 shutting down. */
	for (int state = 0; state <= 11; state++)
	{
		SCOPED_TRACE(state);
		EXPECT_EQ(worker_start_due(state, WorkerStartAtSupervisorStart), state <= 4);
		EXPECT_EQ(worker_start_due(state, WorkerStartAtConsistentState), state == 3 || state == 4);
		EXPECT_EQ(worker_start_due(state, WorkerStartAtRecoveryFinished), state == 4);
	}
}

TEST_F(WorkerListTest, RestartAfterTheInterval)
{
	constexpr int64 kSecond = 1000000;
	const int64 t0 = 1000 * kSecond;

	struct Case
	{
		const char *name;
		int			interval;
		int			exit_status;
		int64		after;		/* since the exit */
		bool		started;
	};
	const Case	cases[] = {
		{"clean exit: at once", 10, 0, 0, true},
		{"exit 128 counts as clean", 10, 128, 0, true},
		{"failure: not before the interval", 10, 1, 10 * kSecond - 1000, false},
		{"failure: once the interval has passed", 10, 1, 10 * kSecond, true},
		{"never restarted after a failure", WORKER_NEVER_RESTART, 1, 1000 * kSecond, false},
		{"never restarted, clean exit", WORKER_NEVER_RESTART, 0, 0, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		BackgroundWorkerList = nullptr;
		HaveCrashedWorker = false;
		RegisteredWorker *rw = Register(make_worker(c.name, 0, 0, c.interval));

		note_worker_exit(rw, c.exit_status, t0);
		EXPECT_EQ(next_worker_to_start(4, t0 + c.after), c.started ? rw : nullptr);
		/* Only one that waits for its interval asks the loop to look again. */
		EXPECT_EQ(HaveCrashedWorker, !c.started && c.interval != WORKER_NEVER_RESTART);
	}
}

TEST_F(WorkerListTest, ChoiceSkipsRunningAndNotYetDueWorkers)
{
	RegisteredWorker *late = Register(make_worker("late", 0, WorkerStartAtRecoveryFinished, 1));
	RegisteredWorker *running = Register(make_worker("running", 0, 0, 1));
	RegisteredWorker *idle = Register(make_worker("idle", 0, 0, 1));

	running->pid = 12345;
	/* The most recent registration comes first. */
	EXPECT_EQ(next_worker_to_start(2, 0), idle);
	idle->pid = 12346;
	EXPECT_EQ(next_worker_to_start(2, 0), nullptr);
	EXPECT_EQ(next_worker_to_start(4, 0), late);
}

TEST_F(WorkerListTest, WaitUntilTheEarliestRestart)
{
	constexpr int64 kSecond = 1000000;
	const int64 t0 = 5000 * kSecond;

	EXPECT_EQ(worker_restart_wait_ms(t0), -1);
	RegisteredWorker *a = Register(make_worker("a", 0, 0, 30));
	RegisteredWorker *b = Register(make_worker("b", 0, 0, 10));
	RegisteredWorker *never = Register(make_worker("never", 0, 0, WORKER_NEVER_RESTART));

	note_worker_exit(never, 1, t0);
	EXPECT_EQ(worker_restart_wait_ms(t0), -1) << "a worker never restarted waits for nothing";
	note_worker_exit(a, 1, t0);
	note_worker_exit(b, 1, t0 + 2 * kSecond);
	EXPECT_EQ(worker_restart_wait_ms(t0 + 3 * kSecond), 9000);
	EXPECT_EQ(worker_restart_wait_ms(t0 + 20 * kSecond), 0) << "overdue: no wait";
}

/*
 * argv: the limit of registrations to arrange.  In a process of its own,
 * since the limit is fixed at the first registration: max_connections is
 * set so that the settings leave room for exactly that many workers.
 */
VQ_TEST_CHILD(register_past_the_limit)
{
	const int	limit = atoi(argv[1]);

	MaxConnections = 8388606 - autovacuum_max_workers - limit;
	process_shared_preload_libraries_in_progress = true;
	for (int i = 0; i < limit + 2; i++)
	{
		BackgroundWorker w = make_worker("one of many", 0, 0, 1);

		RegisterBackgroundWorker(&w);
	}
	int			n = 0;

	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next)
		n++;
	CHILD_CHECK(n == limit);
	return 0;
}

TEST(WorkerLimitTest, RegistrationsBeyondTheSettingsAreRefused)
{
	for (const char *limit : {"1", "3"})
	{
		SCOPED_TRACE(limit);
		EXPECT_EQ(vq_test_wait_child(vq_test_start_child("register_past_the_limit", {limit})), 0);
	}
}

/* ---- registration from a plug-in ---- */

/*
 * Loads the test plug-in as the preload does, in a process of its own (a
 * library initialises once per process), and checks the list it built.
 */
VQ_TEST_CHILD(register_module_workers)
{
	preload_worker_module();

	/* "rfwx": four workers, numbered in order, the last one first in the list. */
	const char *names[] = {"worker x", "worker w", "worker f", "worker r"};
	int			i = 0;

	for (const RegisteredWorker *rw = BackgroundWorkerList; rw != nullptr; rw = rw->next, i++)
	{
		CHILD_CHECK(i < 4);
		CHILD_CHECK(strcmp(rw->worker.name, names[i]) == 0);
		CHILD_CHECK(rw->number == 4 - i);
		CHILD_CHECK(find_registered_worker(rw->number) == rw);
	}
	CHILD_CHECK(i == 4);
	CHILD_CHECK(find_registered_worker(5) == nullptr);
	/* 'x' does not attach to shared memory. */
	CHILD_CHECK(GetNumShmemAttachedBgworkers() == 3);
	return 0;
}

TEST(WorkerModuleTest, APluginRegistersItsWorkersAtPreload)
{
	setenv("WORKER_MODULE_WORKERS", kModuleWorkers, 1);
	const pid_t pid = vq_test_start_child("register_module_workers");

	EXPECT_EQ(vq_test_wait_child(pid), 0);
}

/* ---- worker processes ---- */

/*
 * argv: the worker's number.  Does what the child start does for
 * "--forkbgworker=N": loads the preload libraries (which register the same
 * workers again), takes the worker with that number, blocks signals and
 * runs the worker.
 */
VQ_MULTIPROC_ROLE(run_background_worker)
{
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);
	preload_worker_module();

	RegisteredWorker *rw = find_registered_worker(atoi(argv[1]));

	MyBgworkerEntry = rw != nullptr ? &rw->worker : nullptr;
	StartBackgroundWorker();
}

class WorkerProcessTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		setenv("WORKER_MODULE_WORKERS", kModuleWorkers, 1);
		area_size_ = sizeof(WorkerReport);
		StartSharedMemory();
	}

	WorkerReport *Report() { return static_cast<WorkerReport *>(area_); }
};

TEST_F(WorkerProcessTest, TheMainFunctionGetsItsArgumentAndIdentity)
{
	const int	index = StartRole("run_background_worker", {"1"});
	const RoleResult r = WaitOne(index);

	EXPECT_EQ(r.exit_code, 0) << "a main function that returns ends the worker cleanly";
	ASSERT_EQ(Report()->ran.load(), 1);
	EXPECT_EQ(Report()->pid.load(), r.pid);
	EXPECT_EQ(Report()->main_arg.load(), 1000 + 'r');
	EXPECT_EQ(Report()->is_background_worker.load(), 1);
	EXPECT_EQ(Report()->under_supervisor.load(), 1);
	EXPECT_EQ(Report()->blocked_at_start.load(), 1) << "the main function unblocks signals itself";
	EXPECT_STREQ(Report()->name, "worker r");
}

TEST_F(WorkerProcessTest, HowAWorkerEnds)
{
	struct Case
	{
		const char *name;
		const char *number;
		int			signal;		/* sent once the worker waits; 0 none */
		int			exit_code;
	};
	const Case	cases[] = {
		{"an error in the main function", "2", 0, 1},
		{"no worker of that number", "9", 0, 1},
		{"terminated", "3", SIGTERM, 1},
		{"quit", "3", SIGQUIT, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Report()->waiting = 0;
		Report()->pid = 0;
		const int	index = StartRole("run_background_worker", {c.number});

		if (c.signal != 0)
		{
			ASSERT_TRUE(poll_until([this] { return Report()->waiting.load() == 1; }, 5000));
			ASSERT_GT(Report()->pid.load(), 0);
			ASSERT_EQ(kill(Report()->pid.load(), c.signal), 0);
		}
		EXPECT_EQ(WaitOne(index).exit_code, c.exit_code);
	}
}

TEST_F(WorkerProcessTest, AConnectedWorkerWhoseStartFailsKeepsNoRecordOrSlot)
{
	RegisteredWorker *const saved_list = BackgroundWorkerList;
	ChildRecord *const saved_children = child_list;
	char		saved_exec_path[MAXVQPATH];
	BackgroundWorker w;

	memset(&w, 0, sizeof(w));
	strcpy(w.name, "connected");
	w.flags = BACKGROUND_WORKER_SHMEM_ACCESS | BACKGROUND_WORKER_DATABASE_CONNECTION;
	w.start_phase = WorkerStartAtRecoveryFinished;
	w.restart_interval = 5;
	w.main = no_main;
	BackgroundWorkerList = nullptr;
	child_list = nullptr;
	process_shared_preload_libraries_in_progress = true;
	RegisterBackgroundWorker(&w);
	process_shared_preload_libraries_in_progress = false;

	/* No program to start: the start fails after the record and the slot were made. */
	strcpy(saved_exec_path, my_exec_path);
	strcpy(my_exec_path, "/nonexistent/vortaq");
	MyVqChildSlot = 0;
	launch_next_worker(4, false);
	strcpy(my_exec_path, saved_exec_path);

	RegisteredWorker *rw = BackgroundWorkerList;

	ASSERT_NE(rw, nullptr);
	ASSERT_GT(MyVqChildSlot, 0) << "the worker was given a child slot";
	EXPECT_EQ(rw->pid, 0);
	EXPECT_EQ(rw->child_record, nullptr);
	EXPECT_EQ(rw->child_slot, 0);
	EXPECT_EQ(rw->crash_time, 0) << "tried again on the next pass, not after its interval";
	EXPECT_EQ(child_list, nullptr);
	EXPECT_FALSE(ReleaseVqmasterChildSlot(MyVqChildSlot)) << "the slot was not given back";
	EXPECT_TRUE(StartWorkerNeeded);

	MyVqChildSlot = 0;
	BackgroundWorkerList = saved_list;
	child_list = saved_children;
}

}							/* namespace */
