/*
 * vqmaster_exits_test.cpp
 *	  The supervisor's state machine without processes: scripted child
 *	  exits, shutdown requests and child requests drive the exit handling,
 *	  and actions that record (instead of signalling, starting or ending
 *	  anything) show the state reached, the children the supervisor would
 *	  start or signal, and its log lines.  The rare orderings (a child ending
 *	  while the archiver makes its last pass, a crash during a shutdown, no
 *	  checkpointer at a shutdown) run in milliseconds.
 */
#include "guc_test_support.h"

#include "miscadmin.h"
#include "storage/vqmsignal.h"
#include "utils/guc.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqmaster_internal.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

/* Wait statuses as waitpid reports them. */
int
exited(int code)
{
	return code << 8;
}

int
killed_by(int signo)
{
	return signo;
}

/* How the recording actions end the supervisor: unwinding to the test. */
struct SupervisorEnded
{
	int			status;
};

/*
 * Actions that record what the supervisor does, one line each:
 * "start <name>", "<signal> to <name>", "reinitialize", "cancel backup",
 * "exit <status>".  Started children get process ids above any the kernel
 * hands out, so that nothing real is ever waited for.
 */
class RecordingActions : public SupervisorActions
{
public:
	void signal(pid_t pid, int signo) override
	{
		lines.push_back(std::string("SIG") + sigabbrev_np(signo) + " to " + name_of(pid));
	}
	pid_t start(ChildKind kind) override
	{
		lines.push_back(std::string("start ") + child_kind_row(kind).name);
		if (failing_start == kind)
			return 0;
		names[next_pid] = child_kind_row(kind).name;
		return next_pid++;
	}
	void reinitialize_shared_memory() override { lines.push_back("reinitialize"); }
	bool backup_in_progress() override { return backup_running; }
	void cancel_backup() override { lines.push_back("cancel backup"); }
	void exit(int status) override
	{
		lines.push_back("exit " + std::to_string(status));
		throw SupervisorEnded{status};
	}

	/* The lines since the last call. */
	std::vector<std::string> take()
	{
		std::vector<std::string> out;

		out.swap(lines);
		return out;
	}
	std::string name_of(pid_t pid) const
	{
		auto		it = names.find(pid);

		return it == names.end() ? "pid " + std::to_string(pid) : it->second;
	}

	std::vector<std::string> lines;
	std::map<pid_t, std::string> names;
	pid_t		next_pid = 9000001;
	bool		backup_running = false;
	/* A kind whose start fails (the start returns 0). */
	ChildKind	failing_start = ChildKind::BgWorker;
};

using Lines = std::vector<std::string>;

constexpr int kChildSlots = 8;

/*
 * The supervisor's state from scratch for each case, over a local
 * supervisor-signal area and cancel-key array in place of shared memory.
 */
class SupervisorTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_actions_ = supervisor_actions;
		saved_signal_state_ = VQMSignalState;
		saved_backend_array_ = ShmemBackendArray;
		saved_restart_ = restart_after_crash;
		saved_collector_ = Logging_collector;
		saved_autovacuum_ = autovacuum_start_daemon;

		signal_area_ = static_cast<VQMSignalData *>(
			calloc(1, offsetof(VQMSignalData, VQMChildFlags) + kChildSlots * sizeof(std::atomic<int32>)));
		signal_area_->num_child_flags = kChildSlots;
		VQMSignalState = signal_area_;
		ShmemBackendArray = cancel_array_;
		supervisor_actions = &actions;
		restart_after_crash = true;
		Logging_collector = false;
		autovacuum_start_daemon = false;
		actions = RecordingActions();
		reports.reports.clear();
		reset_state();
	}
	void TearDown() override
	{
		while (child_list != nullptr)
		{
			ChildRecord *next = child_list->next;

			free(child_list);
			child_list = next;
		}
		reset_state();
		supervisor_actions = saved_actions_;
		VQMSignalState = saved_signal_state_;
		ShmemBackendArray = saved_backend_array_;
		restart_after_crash = saved_restart_;
		Logging_collector = saved_collector_;
		autovacuum_start_daemon = saved_autovacuum_;
		free(signal_area_);
		ContextTest::TearDown();
	}

	static void reset_state()
	{
		SupervisorState = SupervisorStateKind::Init;
		ShutdownMode = ShutdownKind::None;
		crash_pending = false;
		StartupProcessStatus = StartupStatusKind::NotRunning;
		normal_running = false;
		launcher_needs_signal = false;
		launcher_start_requested = false;
		send_stop = false;
		child_list = nullptr;
		for (pid_t &pid : aux_child_pids)
			pid = 0;
	}

	/* The supervisor's first steps after shared memory is made: the logger, then the start-up process. */
	void boot()
	{
		start_aux(ChildKind::Logger);
		start_aux(ChildKind::Startup);
		StartupProcessStatus = StartupStatusKind::Running;
		SupervisorState = SupervisorStateKind::Starting;
		EXPECT_EQ(actions.take(), (Lines{"start system logger process", "start startup process"}));
	}

	/* Booted, and the start-up process ended its work. */
	void run_normally()
	{
		boot();
		ends(ChildKind::Startup, exited(0));
		ASSERT_EQ(SupervisorState, SupervisorStateKind::Running);
		EXPECT_EQ(actions.take(),
				  (Lines{"start checkpointer process", "start background writer process",
						 "start WAL writer process", "start statistics collector process",
						 "start archiver process"}));
	}

	/* A child's end as the reaper serves it: the exit, then the state machine. */
	void ends_pid(pid_t pid, int status)
	{
		handle_child_exit(pid, status);
		VqmasterStateMachine();
	}
	void ends(ChildKind kind, int status)
	{
		const pid_t pid = aux_pid(kind);

		ASSERT_NE(pid, 0) << child_kind_row(kind).name << " is not running";
		ends_pid(pid, status);
	}

	/* The exit status the step ends the supervisor with; -1 when it goes on. */
	template <typename F>
	int exit_status(F &&step)
	{
		try
		{
			step();
		}
		catch (const SupervisorEnded &ended)
		{
			return ended.status;
		}
		return -1;
	}

	/* A child's request through the supervisor-signal area. */
	void request(VqmasterSignalReason reason)
	{
		signal_area_->VQMSignalFlags[reason].store(1);
		sigusr1_handler(SIGUSR1);
	}

	/* A session child with a slot, as BackendStartup records it; `walsender` marks its slot so. */
	pid_t session(bool walsender = false)
	{
		auto	   *child = static_cast<ChildRecord *>(calloc(1, sizeof(ChildRecord)));

		child->pid = actions.next_pid++;
		child->child_slot = AssignVqmasterChildSlot();
		child->kind = CHILD_KIND_NORMAL;
		actions.names[child->pid] = walsender ? "WAL sender" : "session";
		/* What the child marks at its start. */
		signal_area_->VQMChildFlags[child->child_slot - 1].store(walsender ? VQM_CHILD_WALSENDER
																 : VQM_CHILD_ACTIVE);
		add_child_record(child);
		cancel_array_add(child);
		return child->pid;
	}
	/* The session's orderly exit marks its slot as assigned again. */
	void session_cleans_up(pid_t pid)
	{
		for (ChildRecord *child = child_list; child != nullptr; child = child->next)
			if (child->pid == pid)
				signal_area_->VQMChildFlags[child->child_slot - 1].store(VQM_CHILD_ASSIGNED);
	}

	RecordingActions actions;
	ReportRecorder reports;

private:
	VQMSignalData *signal_area_ = nullptr;
	ChildRecord cancel_array_[kChildSlots] = {};
	SupervisorActions *saved_actions_ = nullptr;
	VQMSignalData *saved_signal_state_ = nullptr;
	ChildRecord *saved_backend_array_ = nullptr;
	bool		saved_restart_ = false;
	bool		saved_collector_ = false;
	bool		saved_autovacuum_ = false;
};

TEST_F(SupervisorTest, RecoveryHotStandbyAndNormalRunning)
{
	boot();
	request(VQMSIGNAL_RECOVERY_STARTED);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::Recovering);
	EXPECT_EQ(actions.take(), (Lines{"start checkpointer process", "start background writer process"}));
	request(VQMSIGNAL_START_WALRECEIVER);
	EXPECT_EQ(actions.take(), (Lines{"start WAL receiver process"}));
	request(VQMSIGNAL_BEGIN_HOT_STANDBY);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::HotStandby);
	EXPECT_TRUE(reports.has("database system is ready to accept read only connections"));

	/* The loop starts only what the state calls for: both run already. */
	start_children_for_state();
	EXPECT_EQ(actions.take(), Lines{});

	ends(ChildKind::WalReceiver, exited(1));
	ends(ChildKind::Startup, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::Running);
	EXPECT_FALSE(crash_pending);
	EXPECT_EQ(actions.take(), (Lines{"start WAL writer process", "start statistics collector process",
									 "start archiver process"}));
	EXPECT_TRUE(reports.has("database system is ready to accept connections"));
}

TEST_F(SupervisorTest, StartupFailureEndsTheStart)
{
	boot();
	const pid_t startup = aux_pid(ChildKind::Startup);

	EXPECT_EQ(exit_status([&] { ends(ChildKind::Startup, exited(1)); }), 1);
	EXPECT_EQ(actions.take(), (Lines{"exit 1"}));
	EXPECT_TRUE(reports.has("startup process (PID " + std::to_string(startup) + ") exited with exit code 1"));
	EXPECT_TRUE(reports.has("aborting startup due to startup process failure"));
}

TEST_F(SupervisorTest, SmartShutdownWaitsForBackupChildrenCheckpointAndArchiver)
{
	run_normally();
	actions.backup_running = true;
	pmdie(SIGTERM);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitBackup);
	EXPECT_EQ(actions.take(), (Lines{"SIGTERM to background writer process", "SIGTERM to WAL writer process"}));

	/* The backup ends; a child asks the supervisor to look again. */
	actions.backup_running = false;
	request(VQMSIGNAL_ADVANCE_STATE_MACHINE);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	ends(ChildKind::BgWriter, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	ends(ChildKind::WalWriter, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::ShutdownCheckpoint);
	EXPECT_EQ(actions.take(), (Lines{"SIGUSR2 to checkpointer process"}));

	ends(ChildKind::Checkpointer, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	EXPECT_EQ(actions.take(), (Lines{"SIGUSR2 to archiver process", "SIGQUIT to statistics collector process"}));

	/* The collector ends first: not started again during a shutdown. */
	ends(ChildKind::StatsCollector, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	EXPECT_EQ(exit_status([&] { ends(ChildKind::Archiver, exited(0)); }), 0);
	EXPECT_EQ(actions.take(), (Lines{"cancel backup", "exit 0"}));
}

TEST_F(SupervisorTest, ChildEndingDuringTheArchiversWait)
{
	run_normally();
	const pid_t walsender = session(true);

	pmdie(SIGINT);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	EXPECT_EQ(actions.take(), (Lines{"SIGTERM to background writer process", "SIGTERM to WAL writer process"}));
	EXPECT_TRUE(reports.has("aborting any active transactions"));
	ends(ChildKind::BgWriter, exited(0));
	ends(ChildKind::WalWriter, exited(0));
	ends(ChildKind::Checkpointer, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	EXPECT_EQ(actions.take(), (Lines{"SIGUSR2 to checkpointer process", "SIGUSR2 to WAL sender",
									 "SIGUSR2 to archiver process",
									 "SIGQUIT to statistics collector process"}));

	/* The archiver is done first; the WAL sender still sends. */
	ends(ChildKind::Archiver, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	session_cleans_up(walsender);
	ends_pid(walsender, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitDeadEnd);
	EXPECT_EQ(exit_status([&] { ends(ChildKind::StatsCollector, exited(0)); }), 0);
	EXPECT_EQ(actions.take(), (Lines{"cancel backup", "exit 0"}));
}

TEST_F(SupervisorTest, CrashDuringTheArchiversWaitEndsAbnormally)
{
	run_normally();
	const pid_t walsender = session(true);

	pmdie(SIGINT);
	ends(ChildKind::BgWriter, exited(0));
	ends(ChildKind::WalWriter, exited(0));
	ends(ChildKind::Checkpointer, exited(0));
	ASSERT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	actions.take();

	ends_pid(walsender, killed_by(SIGSEGV));
	EXPECT_TRUE(crash_pending);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitArchiver);
	EXPECT_EQ(actions.take(), (Lines{"SIGQUIT to statistics collector process", "SIGQUIT to archiver process"}));
	EXPECT_TRUE(reports.has("server process (PID " + std::to_string(walsender) +
							") was terminated by signal 11: Segmentation fault"));
	EXPECT_TRUE(reports.has("terminating any other active server processes"));

	ends(ChildKind::Archiver, killed_by(SIGQUIT));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitDeadEnd);
	EXPECT_EQ(exit_status([&] { ends(ChildKind::StatsCollector, exited(0)); }), 1);
	EXPECT_TRUE(reports.has("abnormal database system shutdown"));
}

TEST_F(SupervisorTest, CrashDuringTheShutdownCheckpoint)
{
	run_normally();
	pmdie(SIGINT);
	ends(ChildKind::BgWriter, exited(0));
	ends(ChildKind::WalWriter, exited(0));
	ASSERT_EQ(SupervisorState, SupervisorStateKind::ShutdownCheckpoint);
	actions.take();

	const pid_t checkpointer = aux_pid(ChildKind::Checkpointer);

	ends(ChildKind::Checkpointer, exited(2));
	EXPECT_TRUE(reports.has("checkpointer process (PID " + std::to_string(checkpointer) +
							") exited with exit code 2"));
	/* No checkpoint after a crash: straight to waiting for the rest. */
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitDeadEnd);
	EXPECT_EQ(actions.take(), (Lines{"SIGQUIT to statistics collector process", "SIGQUIT to archiver process"}));
	ends(ChildKind::Archiver, exited(0));
	EXPECT_EQ(exit_status([&] { ends(ChildKind::StatsCollector, exited(0)); }), 1);
	EXPECT_EQ(actions.take(), (Lines{"exit 1"}));
	EXPECT_TRUE(reports.has("abnormal database system shutdown"));
}

TEST_F(SupervisorTest, CrashWhileRunningStartsOverOnceAllHaveEnded)
{
	run_normally();
	const pid_t other = session();
	const pid_t bgwriter = aux_pid(ChildKind::BgWriter);

	ends(ChildKind::BgWriter, killed_by(SIGKILL));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	EXPECT_EQ(StartupProcessStatus, StartupStatusKind::NotRunning);
	EXPECT_EQ(actions.take(),
			  (Lines{"SIGQUIT to session", "SIGQUIT to checkpointer process", "SIGQUIT to WAL writer process",
					 "SIGQUIT to statistics collector process", "SIGQUIT to archiver process"}));
	EXPECT_TRUE(reports.has("background writer process (PID " + std::to_string(bgwriter) +
							") was terminated by signal 9: Killed"));
	EXPECT_GT(quit_grace_remaining_ms(), 0);

	/* A second failure while the others quit is neither logged nor signalled again. */
	const size_t before = reports.reports.size();

	ends(ChildKind::WalWriter, killed_by(SIGSEGV));
	EXPECT_EQ(actions.take(), Lines{});
	EXPECT_EQ(reports.reports.size(), before);

	ends_pid(other, exited(2));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	ends(ChildKind::Checkpointer, exited(2));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitDeadEnd);
	ends(ChildKind::StatsCollector, exited(0));
	ends(ChildKind::Archiver, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::Starting);
	EXPECT_EQ(StartupProcessStatus, StartupStatusKind::Running);
	EXPECT_EQ(quit_grace_remaining_ms(), -1);
	EXPECT_EQ(actions.take(), (Lines{"reinitialize", "start startup process"}));
	EXPECT_TRUE(reports.has("all server processes terminated; reinitializing"));

	/* The new start-up process ends its recovery: normal running again, crash forgotten. */
	ends(ChildKind::Startup, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::Running);
	EXPECT_FALSE(crash_pending);
}

/* Cases of a crash after which the supervisor does not start over. */
TEST_F(SupervisorTest, CrashWithoutRestart)
{
	struct Case
	{
		const char *what;
		bool		restart_setting;
		bool		startup_crashes;
	};
	for (const Case &c : {Case{"restart_after_crash off", false, false},
						  Case{"the start-up process crashed", true, true}})
	{
		SCOPED_TRACE(c.what);
		TearDown();
		SetUp();
		restart_after_crash = c.restart_setting;
		boot();
		request(VQMSIGNAL_RECOVERY_STARTED);
		actions.take();
		if (c.startup_crashes)
			ends(ChildKind::Startup, killed_by(SIGABRT));
		else
			ends(ChildKind::BgWriter, killed_by(SIGABRT));
		EXPECT_EQ(StartupProcessStatus,
				  c.startup_crashes ? StartupStatusKind::Crashed : StartupStatusKind::Signalled);
		if (!c.startup_crashes)
			ends(ChildKind::Startup, killed_by(SIGQUIT));
		if (c.startup_crashes)
			ends(ChildKind::BgWriter, exited(2));
		EXPECT_EQ(exit_status([&] { ends(ChildKind::Checkpointer, exited(2)); }), 1);
		EXPECT_EQ(actions.take().back(), "exit 1");
	}
}

TEST_F(SupervisorTest, FastShutdownDuringRecovery)
{
	boot();
	request(VQMSIGNAL_RECOVERY_STARTED);
	actions.take();
	pmdie(SIGINT);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	EXPECT_EQ(actions.take(), (Lines{"SIGTERM to startup process", "SIGTERM to background writer process"}));
	ends(ChildKind::Startup, exited(1));
	EXPECT_EQ(StartupProcessStatus, StartupStatusKind::NotRunning);
	ends(ChildKind::BgWriter, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::ShutdownCheckpoint);
	/* Never in normal running: no backup to cancel. */
	EXPECT_EQ(exit_status([&] { ends(ChildKind::Checkpointer, exited(0)); }), 0);
	EXPECT_EQ(actions.take(), (Lines{"SIGUSR2 to checkpointer process", "exit 0"}));
}

TEST_F(SupervisorTest, CheckpointerEndOutsideAShutdownIsACrash)
{
	run_normally();
	ends(ChildKind::Checkpointer, exited(0));
	EXPECT_TRUE(crash_pending);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	EXPECT_EQ(actions.take(),
			  (Lines{"SIGQUIT to background writer process", "SIGQUIT to WAL writer process",
					 "SIGQUIT to statistics collector process", "SIGQUIT to archiver process"}));
}

TEST_F(SupervisorTest, NoCheckpointerForTheShutdownCheckpoint)
{
	boot();
	actions.failing_start = ChildKind::Checkpointer;
	request(VQMSIGNAL_RECOVERY_STARTED);
	pmdie(SIGINT);
	EXPECT_EQ(actions.take(), (Lines{"start checkpointer process", "start background writer process",
									 "SIGTERM to startup process", "SIGTERM to background writer process"}));
	ends(ChildKind::Startup, exited(1));
	/* The last child before the checkpoint ends; the checkpointer cannot be started for it. */
	EXPECT_EQ(exit_status([&] { ends(ChildKind::BgWriter, exited(0)); }), 1);
	EXPECT_EQ(actions.take(), (Lines{"start checkpointer process", "exit 1"}));
	EXPECT_TRUE(reports.has("abnormal database system shutdown"));
}

TEST_F(SupervisorTest, SmartShutdownInHotStandbyWaitsForSessions)
{
	boot();
	request(VQMSIGNAL_RECOVERY_STARTED);
	request(VQMSIGNAL_BEGIN_HOT_STANDBY);
	const pid_t reader = session();

	actions.take();
	pmdie(SIGTERM);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitReadOnly);
	EXPECT_EQ(actions.take(), (Lines{"SIGTERM to background writer process"}));
	session_cleans_up(reader);
	ends_pid(reader, exited(0));
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
	EXPECT_EQ(actions.take(), (Lines{"SIGTERM to startup process"}));
}

TEST_F(SupervisorTest, ImmediateShutdownTellsEveryAuxiliaryChildButTheLogger)
{
	run_normally();
	(void) session();
	EXPECT_EQ(exit_status([&] { pmdie(SIGQUIT); }), 0);
	EXPECT_EQ(actions.take(),
			  (Lines{"SIGQUIT to session", "SIGQUIT to checkpointer process",
					 "SIGQUIT to background writer process", "SIGQUIT to WAL writer process",
					 "SIGQUIT to statistics collector process", "SIGQUIT to archiver process", "exit 0"}));
	EXPECT_TRUE(reports.has("received immediate shutdown request"));
}

/* Children outside shared memory: an end is logged when not orderly, and a new one takes over. */
TEST_F(SupervisorTest, ChildrenOutsideSharedMemoryAreStartedAgain)
{
	struct Case
	{
		ChildKind	kind;
		int			status;
		const char *logged;		/* null: nothing logged */
	};
	run_normally();
	for (const Case &c : {Case{ChildKind::StatsCollector, exited(1), "exited with exit code 1"},
						  Case{ChildKind::Archiver, exited(0), nullptr},
						  Case{ChildKind::Logger, killed_by(SIGTERM), "was terminated by signal 15: Terminated"}})
	{
		SCOPED_TRACE(child_kind_row(c.kind).name);
		const size_t before = reports.messages_at(LOG).size();
		const std::string logged = c.logged == nullptr ? ""
			: std::string(child_kind_row(c.kind).name) + " (PID " + std::to_string(aux_pid(c.kind)) + ") " + c.logged;

		ends(c.kind, c.status);
		EXPECT_EQ(actions.take(), (Lines{std::string("start ") + child_kind_row(c.kind).name}));
		EXPECT_EQ(reports.messages_at(LOG).size(), before + (c.logged != nullptr ? 1 : 0));
		if (c.logged != nullptr)
		{
			EXPECT_TRUE(reports.has(logged));
		}
		EXPECT_FALSE(crash_pending);
		EXPECT_EQ(SupervisorState, SupervisorStateKind::Running);
	}

	/* During a shutdown only the logger comes back. */
	pmdie(SIGINT);
	actions.take();
	ends(ChildKind::StatsCollector, exited(0));
	ends(ChildKind::Logger, exited(0));
	EXPECT_EQ(actions.take(), (Lines{"start system logger process"}));
}

/* With autovacuum off the launcher runs only when asked for; its end with 1 is orderly, with 2 a crash. */
TEST_F(SupervisorTest, LauncherStartsWhenAskedFor)
{
	run_normally();
	start_children_for_state();
	EXPECT_EQ(actions.take(), Lines{});
	request(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
	start_children_for_state();
	EXPECT_EQ(actions.take(), (Lines{"start autovacuum launcher process"}));
	EXPECT_FALSE(launcher_start_requested);

	ends(ChildKind::AutovacLauncher, exited(1));
	EXPECT_FALSE(crash_pending);
	start_children_for_state();
	EXPECT_EQ(actions.take(), Lines{});

	request(VQMSIGNAL_START_AUTOVAC_LAUNCHER);
	start_children_for_state();
	actions.take();
	ends(ChildKind::AutovacLauncher, exited(2));
	EXPECT_TRUE(crash_pending);
	EXPECT_EQ(SupervisorState, SupervisorStateKind::WaitChildren);
}

/* A session's end: orderly, orderly but without its cleanup, exit 128, a signal. */
TEST_F(SupervisorTest, SessionEnds)
{
	struct Case
	{
		const char *what;
		int			status;
		bool		cleans_up;
		bool		crash;
	};
	for (const Case &c : {Case{"orderly", exited(0), true, false},
						  Case{"status 1", exited(1), true, false},
						  Case{"no cleanup of its slot", exited(0), false, true},
						  Case{"status 128", exited(128), true, false},
						  Case{"a signal", killed_by(SIGSEGV), true, true},
						  Case{"status 2", exited(2), true, true}})
	{
		SCOPED_TRACE(c.what);
		TearDown();
		SetUp();
		run_normally();
		const pid_t pid = session();

		if (c.cleans_up)
			session_cleans_up(pid);
		ends_pid(pid, c.status);
		EXPECT_EQ(crash_pending, c.crash);
		EXPECT_EQ(child_list, nullptr);
		EXPECT_EQ(SupervisorState, c.crash ? SupervisorStateKind::WaitChildren : SupervisorStateKind::Running);
		EXPECT_EQ(reports.has("terminating any other active server processes"), c.crash);
	}
}

/* The rows agree with themselves: "--forkboot" rows carry their process type, and an end outside shared memory is never a crash. */
TEST(ChildKindRows, BootTypesAndEndsOutsideSharedMemory)
{
	for (const ChildKindRow &row : kChildKindRows)
	{
		SCOPED_TRACE(row.name);
		EXPECT_EQ(row.boot_type != NotAnAuxProcess, strcmp(row.role, "--forkboot") == 0);
		if (!row.attaches_shmem)
		{
			EXPECT_EQ(row.exit, ChildExit::LoggedOnly);
		}
	}
}

}								/* namespace */
