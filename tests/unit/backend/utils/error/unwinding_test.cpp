/*
 * unwinding_test.cpp
 *	  Tests of the unwinding contract: an ERROR raised while another error
 *	  unwinds is a PANIC that names both, an ERROR that C++ cannot unwind is
 *	  logged by the terminate handler, recovery points give back the
 *	  interrupt hold-offs of their callers, and ErrorContext holds nothing
 *	  once no report is open.
 *
 * The death tests let the report go to the real server log (standard error,
 * no capture hook), since what is at stake is that it reaches the log
 * before the process aborts.  Each case runs twice: below a catcher, and as
 * a whole process with nothing above it that catches, where a handler the
 * optimiser dropped makes the throw find none.  The file is compiled
 * optimised in every build (CMakeLists.txt), since that is where g++ drops
 * handlers.
 */
#include "error_test_support.h"

#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "vq_test_child.h"

using namespace error_test;

namespace
{
using UnwindingTest = ErrorTest;
using UnwindingDeathTest = ErrorTest;

/* An object whose destructor (wrongly) raises ERROR. */
struct RaisesWhenDestroyed
{
	~RaisesWhenDestroyed() { elog(ERROR, "cleanup failed"); }
};

/* One whose destructor catches its ERROR and (wrongly) passes it on. */
struct PassesItsErrorOnWhenDestroyed
{
	~PassesItsErrorOnWhenDestroyed()
	{
		VQ_TRY();
		{
			elog(ERROR, "cleanup failed");
		}
		VQ_CATCH();
		{
			vq_re_throw();
		}
		VQ_END_TRY();
	}
};

[[gnu::noinline]] void
throw_runtime_error()
{
	throw std::runtime_error("boom");
}

/* Lets a foreign exception out of a function that must not throw. */
void
throws_through_noexcept() noexcept
{
	throw_runtime_error();
}

/* An ERROR raised with an Object in scope, inside a recovery point that handles it. */
template <typename Object>
void
error_unwinds_past()
{
	VQ_TRY();
	{
		Object		object;

		elog(ERROR, "first error");
	}
	VQ_CATCH();
	{
		FlushErrorState();
	}
	VQ_END_TRY();
}

struct UnwindingCase
{
	const char *what;
	void		(*run) ();
	const char *log_text;		/* expected on standard error */
};

const UnwindingCase kUnwindingCases[] = {
	{"ERROR in a destructor while an ERROR unwinds",
	 error_unwinds_past<RaisesWhenDestroyed>,
	 "PANIC:  error raised while an earlier error was being unwound: cleanup failed\n"
	 "CONTEXT:  earlier error: first error\n"},
	{"ERROR passed on by a destructor's own handler while an ERROR unwinds",
	 error_unwinds_past<PassesItsErrorOnWhenDestroyed>,
	 "PANIC:  error raised while an earlier error was being unwound: cleanup failed\n"
	 "CONTEXT:  earlier error: first error\n"},
	{"ERROR in a destructor while a foreign exception unwinds",
	 [] {
		 VQ_TRY();
		 {
			 try
			 {
				 RaisesWhenDestroyed object;

				 throw 42;
			 }
			 catch (int)
			 {
			 }
		 }
		 VQ_CATCH();
		 {
		 }
		 VQ_END_TRY();
	 },
	 "PANIC:  error raised while an earlier error was being unwound: cleanup failed\n"},
	{"ERROR out of a destructor on a normal exit (noexcept)",
	 [] {
		 VQ_TRY();
		 {
			 RaisesWhenDestroyed object;
		 }
		 VQ_CATCH();
		 {
		 }
		 VQ_END_TRY();
	 },
	 "PANIC:  error raised where it cannot be unwound: cleanup failed\n"},
	{"foreign exception out of a noexcept function",
	 [] { throws_through_noexcept(); },
	 "PANIC:  uncaught exception of type std::runtime_error: boom\n"},
};

/* The reports go to the real server log, unprefixed. */
void
log_plainly()
{
	emit_log_hook = nullptr;
	Log_line_prefix = nullptr;
	Log_error_verbosity = VQERROR_DEFAULT;
}

}								/* namespace */

/*
 * A case run as a whole process, with nothing above its code that catches
 * (as at the top of a server process).  Only there does a handler that the
 * compiler dropped show: with a catcher further out, such as the test
 * framework's, the throw still finds one and the cleanups run.
 */
VQ_TEST_CHILD(unwinding_case)
{
	log_plainly();
	kUnwindingCases[std::stoul(argv[1])].run();
	return 0;
}

namespace
{

/* Runs case `index` in a child process of its own and ends the way it ended. */
[[noreturn]] void
end_as_the_case_ends_at_process_top(size_t index)
{
	int			status = vq_test_wait_child(vq_test_start_child("unwinding_case", {std::to_string(index)}));

	if (status != -1 && WIFSIGNALED(status))
		raise(WTERMSIG(status));
	_exit(vq_test_exit_code(status));
}

TEST_F(UnwindingDeathTest, ErrorsThatCannotBeUnwoundReachTheLog)
{
	for (size_t i = 0; i < lengthof(kUnwindingCases); i++)
	{
		const UnwindingCase &c = kUnwindingCases[i];

		SCOPED_TRACE(c.what);
		EXPECT_EXIT(
			{
				log_plainly();
				c.run();
			},
			testing::KilledBySignal(SIGABRT), c.log_text)
			<< "below a catcher";
		EXPECT_EXIT(end_as_the_case_ends_at_process_top(i), testing::KilledBySignal(SIGABRT), c.log_text)
			<< "at the top of a process";
	}
}

TEST_F(UnwindingTest, ErrorHandledInsideADestructorStaysAnError)
{
	/* a destructor may raise and catch its own ERROR while something unwinds */
	struct HandlesItsOwnError
	{
		int		   *caught_level;

		~HandlesItsOwnError()
		{
			MemoryContext saved = CurrentMemoryContext;

			VQ_TRY();
			{
				elog(ERROR, "handled inside");
			}
			VQ_CATCH();
			{
				SwitchToMemoryContext(saved);

				ErrorData  *edata = CopyErrorData();

				FlushErrorState();
				*caught_level = edata->elevel;
				FreeErrorData(edata);
			}
			VQ_END_TRY();
		}
	};

	int			caught_level = 0;
	bool		unwound = false;

	try
	{
		HandlesItsOwnError object{&caught_level};

		throw 7;
	}
	catch (int)
	{
		unwound = true;
	}
	EXPECT_TRUE(unwound);
	EXPECT_EQ(caught_level, ERROR);
	EXPECT_TRUE(captured.empty());
}

/* Runs body the way server code runs: below the process's outermost recovery point. */
template <typename Body>
void
below_the_outermost_recovery_point(Body &&body)
{
	VQ_TRY();
	{
		body();
	}
	VQ_CATCH();
	{
		ADD_FAILURE() << "an ERROR reached the outermost recovery point";
		FlushErrorState();
	}
	VQ_END_TRY();
}

TEST_F(UnwindingTest, RecoveryPointsGiveBackHoldOffs)
{
	for (const uint32 entry : {0u, 1u, 3u})
	{
		SCOPED_TRACE(entry);
		InterruptHoldoffCount = entry;
		QueryCancelHoldoffCount = entry;

		below_the_outermost_recovery_point([&] {
			/* the documented pattern: a hold-off section around a catcher that carries on */
			HOLD_INTERRUPTS();
			VQ_TRY();
			{
				HOLD_INTERRUPTS();
				QueryCancelHoldoffCount = QueryCancelHoldoffCount + 2;
				elog(ERROR, "inside the section");
			}
			VQ_CATCH();
			{
				SwitchToMemoryContext(test_context);
				FlushErrorState();
			}
			VQ_END_TRY();
			EXPECT_EQ(InterruptHoldoffCount, entry + 1);
			EXPECT_EQ(QueryCancelHoldoffCount, entry);
			if (InterruptHoldoffCount > 0)
				RESUME_INTERRUPTS();
			EXPECT_EQ(InterruptHoldoffCount, entry);

			/* a guard used without the macros, caught further out */
			try
			{
				vq::ErrorTryBlock recovery_point;

				HOLD_INTERRUPTS();
				elog(ERROR, "inside a bare guard");
			}
			catch (const vq::ErrorUnwind &)
			{
				SwitchToMemoryContext(test_context);
				FlushErrorState();
			}
			EXPECT_EQ(InterruptHoldoffCount, entry);

			/* leaving the body normally changes nothing */
			VQ_TRY();
			{
				HOLD_INTERRUPTS();
			}
			VQ_CATCH();
			{
			}
			VQ_END_TRY();
			EXPECT_EQ(InterruptHoldoffCount, entry + 1);
		});
	}

	/* the outermost recovery point recovers with nothing held */
	InterruptHoldoffCount = 2;
	QueryCancelHoldoffCount = 2;
	auto		caught = catch_error([] {
		HOLD_INTERRUPTS();
		elog(ERROR, "up to the top");
	});

	EXPECT_TRUE(caught.has_value());
	EXPECT_EQ(InterruptHoldoffCount, 0u);
	EXPECT_EQ(QueryCancelHoldoffCount, 0u);
}

TEST_F(UnwindingTest, ErrorContextIsEmptyOnceNoReportIsOpen)
{
	/* a context callback that leaves memory behind in ErrorContext */
	ErrorContextEntry leaves_memory{
		nullptr, [](void *) { palloc(100); errcontext("callback"); }, nullptr};

	error_context_stack = &leaves_memory;
	ereport(WARNING, (errmsg("warning %d", 1), errdetail("detail"), errhint("hint")));
	EXPECT_TRUE(MemoryContextIsEmpty(ErrorContext)) << "after a report below ERROR";

	/* an ERROR raised while a lower report is processed, caught and handled */
	leaves_memory.callback = [](void *) { palloc(100); elog(ERROR, "nested"); };
	auto		nested = catch_error([] { ereport(NOTICE, (errmsg("interrupted"))); });

	error_context_stack = nullptr;
	ASSERT_TRUE(nested.has_value());
	EXPECT_EQ(nested->message, "nested");
	EXPECT_TRUE(MemoryContextIsEmpty(ErrorContext)) << "after a nested ERROR";

	/* but a report emitted while an ERROR is pending leaves that one alone */
	VQ_TRY();
	{
		elog(ERROR, "pending");
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(test_context);
		ereport(WARNING, (errmsg("while an error is pending")));

		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		EXPECT_STREQ(edata->message, "pending");
		FreeErrorData(edata);
	}
	VQ_END_TRY();
	EXPECT_TRUE(MemoryContextIsEmpty(ErrorContext));
	ASSERT_EQ(captured.size(), 2u);
	EXPECT_EQ(captured[0].context, "callback");
	EXPECT_EQ(captured[1].message, "while an error is pending");
}
}
