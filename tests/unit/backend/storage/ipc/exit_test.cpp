/*
 * exit_test.cpp
 *	  Exit callbacks: cancelling the newest, the C library's exit running
 *	  both stacks, and a forked helper that calls exit() giving back nothing
 *	  of its parent's.
 */
#include "multiproc.h"

#include "miscadmin.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/vqmsignal.h"

#include <sys/wait.h>
#include <unistd.h>

namespace
{

void
say(int code, Datum arg)
{
	fprintf(stderr, "%s(%d) ", reinterpret_cast<const char *>(arg), code);
}

Datum
name(const char *n)
{
	return reinterpret_cast<Datum>(n);
}

int			cancel_runs = 0;

void
count_run(int code, Datum arg)
{
	cancel_runs += static_cast<int>(arg);
}

TEST(ExitCallbackTest, CancelRemovesOnlyTheMatchingTopEntry)
{
	cancel_runs = 0;
	on_shmem_exit(count_run, 1);
	on_shmem_exit(count_run, 10);
	cancel_shmem_exit(count_run, 1);	/* not the top entry's argument */
	cancel_shmem_exit(say, 10);			/* not the top entry's function */
	cancel_shmem_exit(count_run, 10);
	cancel_shmem_exit(count_run, 10);	/* the top is now (count_run, 1): unchanged */
	shmem_exit(0);
	EXPECT_EQ(cancel_runs, 1);
}

TEST(ExitCallbackDeathTest, LibraryExitRunsBothStacksWithMinusOne)
{
	EXPECT_EXIT(
		{
			on_proc_exit(say, name("proc1"));
			on_shmem_exit(say, name("shmem1"));
			on_proc_exit(say, name("proc2"));
			on_shmem_exit(say, name("shmem2"));
			exit(4);
		},
		testing::ExitedWithCode(4), "^shmem2\\(-1\\) shmem1\\(-1\\) proc2\\(-1\\) proc1\\(-1\\) $");
}

TEST(ExitCallbackDeathTest, ForkedChildRunsNoneOfItsParentsCallbacks)
{
	EXPECT_EXIT(
		{
			on_shmem_exit(say, name("parent_shmem"));
			on_proc_exit(say, name("parent_proc"));
			pid_t		pid = fork();

			if (pid == 0)
			{
				/* A helper: the library's exit, then proc_exit, run nothing of the parent's. */
				fprintf(stderr, "helper ");
				exit(0);
			}
			int			status = 0;

			while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
				;
			fprintf(stderr, "helper-exited(%d) ", WEXITSTATUS(status));
			proc_exit(2);
		},
		testing::ExitedWithCode(2),
		"^helper helper-exited\\(0\\) parent_shmem\\(2\\) parent_proc\\(2\\) $");
}

/* A session that forks a helper which calls exit(): the session keeps its record and slot. */
VQ_MULTIPROC_ROLE(fork_helper_that_exits)
{
	VQPROC	   *mine = MyProc;
	int			free_before = 0;

	while (HaveNFreeProcs(free_before + 1))
		free_before++;

	pid_t		pid = fork();

	if (pid == 0)
		exit(0);
	int			status = 0;

	pid_t		waited;

	/* The signal layer's handlers do not restart system calls. */
	while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
		;
	CHILD_CHECK(waited == pid);
	CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	CHILD_CHECK(!HaveNFreeProcs(free_before + 1));
	CHILD_CHECK(mine->pid.load() == MyProcPid);
	CHILD_CHECK(VQMSignalState->VQMChildFlags[MyVqChildSlot - 1].load() == VQM_CHILD_ACTIVE);
	return 0;
}

class ForkedHelperTest : public MultiProcTest
{
};

TEST_F(ForkedHelperTest, HelperGivesBackNothingOfItsParent)
{
	StartSharedMemory();
	StartRole("fork_helper_that_exits");
	for (const RoleResult &r : WaitAll())
	{
		EXPECT_EQ(r.exit_code, 0);
		EXPECT_TRUE(r.slot_clean);
	}
	EXPECT_TRUE(HaveNFreeProcs(settings_.max_connections)) << "the session's own exit gave it back once";
	EXPECT_FALSE(HaveNFreeProcs(settings_.max_connections + 1));
}

}								/* namespace */
