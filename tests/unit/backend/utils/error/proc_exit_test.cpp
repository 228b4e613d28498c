/*
 * proc_exit_test.cpp
 *	  Tests of the exit callbacks and proc_exit: order, exit status, errors
 *	  raised by a callback while the process ends, and the slot limit.
 */
#include "error_test_support.h"

using namespace error_test;

namespace
{
class ProcExitTest : public ErrorTest
{
};

using ProcExitDeathTest = ProcExitTest;

/* Writes "<name>(<code>,<in progress>) " for the order checks. */
void
note_call(int code, Datum arg)
{
	write_err(std::string(reinterpret_cast<const char *>(arg)) + "(" + std::to_string(code) + "," +
			  (proc_exit_inprogress ? "y" : "n") + ") ");
}

Datum
name_arg(const char *name)
{
	return reinterpret_cast<Datum>(name);
}

/* A callback that fails, inside a recovery point that cannot help it. */
void
failing_callback(int code, Datum arg)
{
	write_err("failing ");
	VQ_TRY();
	{
		elog(ERROR, "cleanup failed");
	}
	VQ_CATCH();
	{
		write_err("caught ");
	}
	VQ_END_TRY();
	write_err("returned ");
}

void
do_nothing(int code, Datum arg)
{
}

TEST_F(ProcExitDeathTest, CallbacksRunNewestFirstSharedMemoryFirst)
{
	EXPECT_EXIT(
		{
			on_proc_exit(note_call, name_arg("procA"));
			on_shmem_exit(note_call, name_arg("shmemA"));
			on_proc_exit(note_call, name_arg("procB"));
			on_shmem_exit(note_call, name_arg("shmemB"));
			proc_exit(3);
		},
		testing::ExitedWithCode(3), "^shmemB\\(3,y\\) shmemA\\(3,y\\) procB\\(3,y\\) procA\\(3,y\\) $");
}

TEST_F(ProcExitDeathTest, FailingCallbackEndsTheProcessWithTheRestOfTheCallbacks)
{
	echo_captured = true;

	/*
	 * While proc_exit runs, the callback's ERROR is FATAL despite its
	 * recovery point; that FATAL runs the callbacks not yet run and exits
	 * with status 1.  The failing callback does not run twice.
	 */
	EXPECT_EXIT(
		{
			on_proc_exit(note_call, name_arg("first"));
			on_proc_exit(failing_callback, 0);
			on_proc_exit(note_call, name_arg("last"));
			proc_exit(0);
		},
		testing::ExitedWithCode(1),
		"^captured DEBUG: shmem_exit\\(0\\): 0 callbacks to make\n"
		"captured DEBUG: proc_exit\\(0\\): 3 callbacks to make\n"
		"last\\(0,y\\) failing captured FATAL: cleanup failed\n"
		"captured DEBUG: shmem_exit\\(1\\): 0 callbacks to make\n"
		"captured DEBUG: proc_exit\\(1\\): 1 callbacks to make\n"
		"first\\(1,y\\) captured DEBUG: exit\\(1\\)\n$");
}

TEST_F(ProcExitDeathTest, SlotsRunOut)
{
	echo_captured = true;
	EXPECT_EXIT(
		{
			for (int i = 0; i <= MAX_ON_EXITS; i++)
				on_proc_exit(do_nothing, 0);
		},
		testing::ExitedWithCode(1), "captured FATAL: out of on_proc_exit slots");
	EXPECT_EXIT(
		{
			for (int i = 0; i <= MAX_ON_EXITS; i++)
				on_shmem_exit(do_nothing, 0);
		},
		testing::ExitedWithCode(1), "captured FATAL: out of on_shmem_exit slots");

	/* every slot can be used */
	EXPECT_EXIT(
		{
			for (int i = 0; i < MAX_ON_EXITS; i++)
				on_proc_exit(do_nothing, 0);
			for (int i = 0; i < MAX_ON_EXITS; i++)
				on_shmem_exit(do_nothing, 0);
			write_err("registered ");
			proc_exit(0);
		},
		testing::ExitedWithCode(0),
		"^registered captured DEBUG: shmem_exit\\(0\\): 20 callbacks to make\n"
		"captured DEBUG: proc_exit\\(0\\): 20 callbacks to make\n"
		"captured DEBUG: exit\\(0\\)\n$");
}

int			shmem_callback_runs = 0;

TEST_F(ProcExitTest, ShmemExitRunsEachCallbackOnce)
{
	shmem_callback_runs = 0;
	on_shmem_exit([](int code, Datum arg) { shmem_callback_runs += code; }, 0);
	shmem_exit(5);
	shmem_exit(5);
	EXPECT_EQ(shmem_callback_runs, 5);
	EXPECT_FALSE(proc_exit_inprogress) << "only proc_exit marks the process as ending";
}
}
