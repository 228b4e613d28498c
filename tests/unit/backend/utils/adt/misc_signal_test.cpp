/*
 * misc_signal_test.cpp
 *	  Cancel and terminate against the process array of a cluster made in
 *	  the test, with real processes as targets: a live target gets the
 *	  signal; a target that ends between the lookup and the signal, one
 *	  whose pid a plain process takes over meanwhile, and one whose record
 *	  changes role get none, and the call only warns.
 */
#include "guc_test_support.h"
#include "vq_test_wal.h"

#include "access/transam.h"
#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/signal_backend.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr Oid kRole = role_oid::bootstrap_superuser;
constexpr Oid kOtherRole = 20;

/*
 * Starts a plain process ("sleep") that waits until a signal ends it, with
 * the default action for every signal and none blocked.  posix_spawn
 * returns once the program runs, so a signal sent then acts as on any
 * process; and it starts the child without copying this process, which
 * keeps the time between choosing a pid and taking it short.
 */
pid_t
start_waiter()
{
	posix_spawnattr_t attr;
	sigset_t	all;
	sigset_t	none;
	pid_t		pid = -1;
	char		program[] = "sleep";
	char		seconds[] = "100000";
	char	   *argv[] = {program, seconds, nullptr};
	char	   *envp[] = {nullptr};

	sigfillset(&all);
	sigemptyset(&none);
	if (posix_spawnattr_init(&attr) != 0)
		return -1;
	if (posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0 ||
		posix_spawnattr_setsigdefault(&attr, &all) != 0 ||
		posix_spawnattr_setsigmask(&attr, &none) != 0 ||
		posix_spawn(&pid, "/bin/sleep", nullptr, &attr, argv, envp) != 0)
		pid = -1;
	posix_spawnattr_destroy(&attr);
	return pid;
}

/* Waits for a child of this process to end; its wait status, -1 when it is no child. */
int
reap(pid_t pid)
{
	int			status = 0;
	pid_t		r;

	while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
		;
	return r == pid ? status : -1;
}

/*
 * Ends a child with SIGKILL and reaps it; the signal that ended it.  A
 * signal whose default action ends the process takes effect when it is
 * sent, so one sent before reports itself here instead of SIGKILL.
 */
int
kill_and_reap(pid_t pid)
{
	(void) kill(pid, SIGKILL);

	const int	status = reap(pid);

	return status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

/* What the hook does between the lookup and the re-check, and what it found. */
struct HookPlan
{
	VQPROC	   *record = nullptr;
	bool		end_target = false;		/* the target ends and its record gives up the pid */
	bool		take_over_pid = false;	/* then a plain process is given that pid */
	bool		change_role = false;	/* the record is taken by another role */
	pid_t		impostor = 0;			/* the process that took over the pid (reaped by EndTarget), 0 none */
	std::string skip_reason;
	int			calls = 0;
};

HookPlan	plan;

/*
 * A plain process with exactly `pid`: the kernel hands out the number after
 * ns_last_pid next (as root only); other processes of the machine may take
 * it first, so this is tried a number of times.
 */
pid_t
start_process_with_pid(pid_t pid)
{
	for (int attempt = 0; attempt < 200; attempt++)
	{
		FILE	   *f = fopen("/proc/sys/kernel/ns_last_pid", "w");

		if (f == nullptr)
		{
			plan.skip_reason = "cannot write /proc/sys/kernel/ns_last_pid (needs root)";
			return 0;
		}

		const bool	written = fprintf(f, "%d", static_cast<int>(pid) - 1) > 0;

		if (fclose(f) != 0 || !written)
		{
			plan.skip_reason = "cannot write /proc/sys/kernel/ns_last_pid (needs root)";
			return 0;
		}

		const pid_t child = start_waiter();

		if (child == pid)
			return child;
		if (child > 0)
			kill_and_reap(child);
	}
	plan.skip_reason = "another process kept taking the pid";
	return 0;
}

void
between_lookup_and_recheck(int pid)
{
	plan.calls++;
	if (plan.end_target)
	{
		kill_and_reap(pid);
		/* As an ending server process does before it exits. */
		plan.record->pid.store(0);
		if (plan.take_over_pid)
			plan.impostor = start_process_with_pid(pid);
	}
	if (plan.change_role)
		plan.record->roleId = kOtherRole;
}

class SignalBackendTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		plan = HookPlan();
		StartWal();
		InitProcess();
		InitProcessPhase2();
		GetUserIdAndSecContext(&saved_user_, &saved_sec_context_);
		SetUserIdAndSecContext(kRole, 0);
		MyProc->roleId = kRole;
	}
	void TearDown() override
	{
		vq_signal_backend_lookup_hook = nullptr;
		EndTarget();
		SetUserIdAndSecContext(saved_user_, saved_sec_context_);
		WalTest::TearDown();
	}

	/* A waiting process, published in the process array as a session of kRole. */
	pid_t		StartTarget()
	{
		EndTarget();
		target_ = start_waiter();
		if (target_ <= 0)
			return target_;
		for (uint32 i = 0; i < ProcGlobal->allProcCount && record_ == nullptr; i++)
		{
			VQPROC	   *proc = &ProcGlobal->allProcs[i];

			if (proc != MyProc && proc->pid.load() == 0)
				record_ = proc;
		}
		if (record_ == nullptr)
			return -1;

		VqXact	   *vqxact = &ProcGlobal->allVqXact[record_ - ProcGlobal->allProcs];

		record_->pid.store(target_);
		record_->backendId = static_cast<BackendId>(record_ - ProcGlobal->allProcs) + 1;
		record_->lxid = 1;
		record_->databaseId = InvalidOid;
		record_->roleId = kRole;
		record_->waitLock = nullptr;
		vqxact->xid = InvalidTransactionId;
		vqxact->xmin = InvalidTransactionId;
		vqxact->nxids = 0;
		vqxact->overflowed = false;
		ProcArrayAdd(record_);
		plan.record = record_;
		return target_;
	}

	/* Ends what the last case left: the target, its record, a process that took its pid. */
	void		EndTarget()
	{
		if (plan.impostor > 0)
			kill_and_reap(plan.impostor);
		if (target_ > 0)
			kill_and_reap(target_);
		target_ = 0;
		if (record_ != nullptr)
		{
			ProcArrayRemove(record_, InvalidTransactionId);
			record_->pid.store(0);
		}
		record_ = nullptr;
		plan = HookPlan();
	}

	/* The call's result; `warnings` gets the WARNING messages it reported. */
	static bool Call(VqFunction fn, pid_t pid, std::vector<std::string> *warnings)
	{
		ReportRecorder reports;
		const bool	result = DatumGetBool(DirectFunctionCall1(fn, Int32GetDatum(pid)));

		*warnings = reports.messages_at(WARNING);
		return result;
	}

	/* The target's wait status once it has ended (it is reaped). */
	int			TargetStatus()
	{
		const int	status = reap(target_);

		target_ = 0;
		return status;
	}

	pid_t		target_ = 0;
	VQPROC	   *record_ = nullptr;
	Oid			saved_user_ = InvalidOid;
	int			saved_sec_context_ = 0;
};

using Messages = std::vector<std::string>;

TEST_F(SignalBackendTest, ALiveTargetGetsTheSignal)
{
	const struct
	{
		VqFunction	fn;
		int			sig;
	}			cases[] = {{vq_cancel_backend, SIGINT}, {vq_terminate_backend, SIGTERM}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sig);
		const pid_t pid = StartTarget();

		ASSERT_GT(pid, 0);
		vq_signal_backend_lookup_hook = between_lookup_and_recheck;

		Messages	warnings;

		EXPECT_TRUE(Call(c.fn, pid, &warnings));
		EXPECT_EQ(warnings, Messages{});
		EXPECT_EQ(plan.calls, 1) << "the hook runs between the lookup and the signal";

		const int	status = TargetStatus();

		ASSERT_TRUE(WIFSIGNALED(status)) << status;
		EXPECT_EQ(WTERMSIG(status), c.sig);
	}
}

TEST_F(SignalBackendTest, ATargetThatEndsMeanwhileOnlyWarns)
{
	const pid_t pid = StartTarget();

	ASSERT_GT(pid, 0);
	plan.end_target = true;
	vq_signal_backend_lookup_hook = between_lookup_and_recheck;
	target_ = 0;				/* the hook reaps it */

	Messages	warnings;

	EXPECT_FALSE(Call(vq_terminate_backend, pid, &warnings));
	EXPECT_EQ(warnings, Messages{"PID " + std::to_string(pid) + " is not a Vortaq server process"});
}

TEST_F(SignalBackendTest, APlainProcessGivenTheTargetsPidGetsNoSignal)
{
	for (VqFunction fn : {vq_cancel_backend, vq_terminate_backend})
	{
		const pid_t pid = StartTarget();

		ASSERT_GT(pid, 0);
		plan.end_target = true;
		plan.take_over_pid = true;
		vq_signal_backend_lookup_hook = between_lookup_and_recheck;
		target_ = 0;			/* the hook reaps it */

		Messages	warnings;

		EXPECT_FALSE(Call(fn, pid, &warnings));
		if (plan.impostor == 0)
			GTEST_SKIP() << plan.skip_reason;
		ASSERT_EQ(plan.impostor, pid);
		EXPECT_EQ(warnings, Messages{"PID " + std::to_string(pid) + " is not a Vortaq server process"});
		EXPECT_EQ(kill_and_reap(plan.impostor), SIGKILL) << "no earlier signal reached the process that took over the pid";
		plan.impostor = 0;
	}
}

TEST_F(SignalBackendTest, ARecordThatChangedRoleGetsNoSignal)
{
	const pid_t pid = StartTarget();

	ASSERT_GT(pid, 0);
	plan.change_role = true;
	vq_signal_backend_lookup_hook = between_lookup_and_recheck;

	Messages	warnings;

	EXPECT_FALSE(Call(vq_terminate_backend, pid, &warnings));
	EXPECT_EQ(warnings, Messages{"PID " + std::to_string(pid) + " is not a Vortaq server process"});
	EXPECT_EQ(kill_and_reap(target_), SIGKILL) << "no earlier signal reached the target";
	target_ = 0;
}

TEST_F(SignalBackendTest, NoRecordNoSignal)
{
	/* A live process that the array does not list is no server process. */
	const pid_t pid = start_waiter();

	ASSERT_GT(pid, 0);
	target_ = pid;
	vq_signal_backend_lookup_hook = between_lookup_and_recheck;

	Messages	warnings;

	EXPECT_FALSE(Call(vq_cancel_backend, pid, &warnings));
	EXPECT_EQ(warnings, Messages{"PID " + std::to_string(pid) + " is not a Vortaq server process"});
	EXPECT_EQ(plan.calls, 0) << "the lookup fails before the hook";
	EXPECT_EQ(kill_and_reap(target_), SIGKILL);
	target_ = 0;
}

}							/* namespace */
