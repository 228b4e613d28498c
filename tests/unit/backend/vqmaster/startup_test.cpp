/*
 * startup_test.cpp
 *	  The start-up process's signals, in a child started as the
 *	  supervisor's children are: each request wakes recovery's latch and is
 *	  acted on at the interrupt check, except a termination during a restore
 *	  command, which ends the process at once.
 */
#include "guc_test_support.h"
#include "multiproc.h"
#include "vq_test_wal.h"

#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "vqmaster/startup.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

struct StartupBoard
{
	std::atomic<int32> pid;
	std::atomic<int32> ready;
	std::atomic<int32> wakeups;
};

StartupBoard *
startup_board()
{
	return static_cast<StartupBoard *>(multiproc_shared_area());
}

/* Waits on recovery's latch, as the redo loop does, until it is set. */
void
wait_for_recovery_wakeup(void)
{
	(void) WaitLatch(&XLogCtl->recoveryWakeupLatch, WAKE_LATCH_SET, 0);
	ResetLatch(&XLogCtl->recoveryWakeupLatch);
	startup_board()->wakeups++;
}

/* Gives recovery's latch back at exit, for the next case's process. */
void
disown_recovery_latch(int code, Datum arg)
{
	DisownLatch(&XLogCtl->recoveryWakeupLatch);
}

/*
 * argv: what the process waits for: "interrupts" (the redo loop's check
 * after every wake-up), "restore" (inside a restore command, never
 * checking), "promote" (until a promotion is triggered), "reload" (the
 * configuration file given as argv[2] read again).
 */
VQ_MULTIPROC_AUX_ROLE(startup_signals)
{
	const std::string mode = argv[1];

	OwnLatch(&XLogCtl->recoveryWakeupLatch);
	on_shmem_exit(disown_recovery_latch, 0);
	wqinitmask();
	StartupProcessSignals();
	wqsigsetmask(SignalMaskUnblocked);

	if (mode == "reload")
	{
		/* A new instance of the program: the settings registry is not made yet. */
		ensure_guc_registry();
		ConfigFileName = strdup(argv[2]);
		log_checkpoints = false;
	}
	CHILD_CHECK(!IsPromoteTriggered());
	startup_board()->pid = MyProcPid;
	startup_board()->ready = 1;

	if (mode == "restore")
	{
		PreRestoreCommand();
		wait_for_recovery_wakeup();
		/* The request must not have waited for the command to end. */
		return 3;
	}
	if (mode == "promote")
	{
		while (!IsPromoteTriggered())
			wait_for_recovery_wakeup();
		ResetPromoteTriggered();
		CHILD_CHECK(!IsPromoteTriggered());
		return 0;
	}
	if (mode == "reload")
	{
		while (!log_checkpoints)
		{
			wait_for_recovery_wakeup();
			HandleStartupProcInterrupts();
		}
		return 0;
	}
	for (;;)
	{
		wait_for_recovery_wakeup();
		HandleStartupProcInterrupts();
	}
}

class StartupProcessTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		area_size_ = sizeof(StartupBoard);
		StartSharedMemory();
	}
};

TEST_F(StartupProcessTest, SignalsWakeRecoveryAndEndItAsAsked)
{
	const std::string conf = std::string(DataDir) + "/startup_test.conf";
	FILE	   *f = fopen(conf.c_str(), "w");

	ASSERT_NE(f, nullptr);
	fputs("log_checkpoints = on\n", f);
	fclose(f);

	struct Case
	{
		const char *mode;
		int			signal;
		int			exit_code;
	};
	const Case	cases[] = {
		{"interrupts", SIGTERM, 1},	/* at the next check */
		{"restore", SIGTERM, 1},	/* at once, inside the command */
		{"promote", SIGUSR2, 0},
		{"reload", SIGHUP, 0},
		{"interrupts", SIGQUIT, 2},	/* last: nothing runs on the way out */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.mode << " / signal " << c.signal);
		startup_board()->ready = 0;
		startup_board()->pid = 0;
		startup_board()->wakeups = 0;
		const int	index = StartRole("startup_signals", {c.mode, conf});

		ASSERT_TRUE(poll_until([] { return startup_board()->ready.load() == 1; }, 5000));
		ASSERT_GT(startup_board()->pid.load(), 0);
		ASSERT_EQ(kill(startup_board()->pid.load(), c.signal), 0);
		EXPECT_EQ(WaitOne(index).exit_code, c.exit_code);
	}
}

/* The start-up process as the supervisor starts it: its signals blocked, then its main routine. */
VQ_MULTIPROC_AUX_ROLE(run_startup_process)
{
	/* Start-up publishes settings (data_checksums): the registry must exist. */
	const bool	fsync = enableFsync;

	ensure_guc_registry();
	enableFsync = fsync;
	Mode = PROCESSING_NORMAL;
	wqinitmask();
	wqsigsetmask(SignalMaskBlocked);
	StartupProcessMain();
}

class StartupRecoveryTest : public WalTest
{
};

TEST_F(StartupRecoveryTest, StartUpRunsInTheProcessAndReportsItsEnd)
{
	ASSERT_TRUE(vq_test_fixture_copy_here(1));
	Mode = PROCESSING_BOOTSTRAP;
	StartSharedMemory();
	/* As before the supervisor's first start-up process: nothing is in production yet. */
	XLogCtl->SharedRecoveryInProgress = true;
	ASSERT_NE(ControlFile->state, DB_IN_PRODUCTION);

	const RoleResult r = WaitOne(StartRole("run_startup_process"));

	/* Exit status 0 is what moves the supervisor to normal running. */
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_FALSE(XLogCtl->SharedRecoveryInProgress);
	EXPECT_EQ(ControlFile->state, DB_IN_PRODUCTION) << "the shared control file, updated by the child";
}

}							/* namespace */
