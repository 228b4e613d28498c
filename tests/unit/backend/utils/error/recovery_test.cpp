/*
 * recovery_test.cpp
 *	  Tests of what a report does once it is complete: context callbacks,
 *	  unwinding to recovery points, handling and passing on caught reports,
 *	  errors raised while reporting, and the ends of the process (FATAL,
 *	  PANIC, reports before the memory contexts exist, assertion failures).
 */
#include "error_test_support.h"

#include <csignal>

using namespace error_test;

namespace
{
// Raises reports under chosen global state and checks what the hook captured, what a VQ_CATCH
// block sees, or how a child process ends. Tests named RecoveryTest run in the test process, so
// they must undo the state they change that the fixture does not restore. Those named
// RecoveryDeathTest run their statements in a child and match its exit status or signal and its
// standard error, often with echo_captured set beforehand so that the child inherits it. A catcher
// that keeps a report follows one order: switch out of ErrorContext, copy the report, then flush
// the error state.
class RecoveryTest : public ErrorTest
{
};

using RecoveryDeathTest = RecoveryTest;

void
add_context_line(void *arg)
{
	errcontext("%s", static_cast<const char *>(arg));
}

// Two errcontext calls in one callback give two lines in call order, which shows that errcontext
// appends to the context and does not replace it.
void
add_two_context_lines(void *arg)
{
	errcontext("first of %s", static_cast<const char *>(arg));
	errcontext("second of %s", static_cast<const char *>(arg));
}

/* Pushes a context callback for the life of the object. */
class ScopedContext
{
public:
	// The list points straight at the entry inside this object, so the object must not move or be
	// copied, and objects must end in the reverse order of their creation, as nested locals do.
	ScopedContext(void (*callback) (void *), const void *arg)
	{
		entry.previous = error_context_stack;
		entry.callback = callback;
		entry.arg = const_cast<void *>(arg);
		error_context_stack = &entry;
	}
	// Also runs when an ERROR unwinds through the scope, so the list does not keep a pointer into
	// a dead stack frame.
	~ScopedContext() { error_context_stack = entry.previous; }
	ScopedContext(const ScopedContext &) = delete;
	ScopedContext &operator=(const ScopedContext &) = delete;

	ErrorContextEntry entry;
};

TEST_F(RecoveryTest, ContextCallbacksInnermostFirst)
{
	{
		ScopedContext outer(add_context_line, "outer");
		ScopedContext inner(add_two_context_lines, "inner");

		// The report's own errcontext is evaluated with the ereport arguments, before the
		// callbacks run, so "own line" comes first.
		ereport(NOTICE, (errmsg("m"), errcontext("own line")));
		elog(DEBUG2, "debug");
	}
	ASSERT_EQ(captured.size(), 2u);
	EXPECT_EQ(captured[0].context, "own line\nfirst of inner\nsecond of inner\nouter");
	EXPECT_EQ(captured[1].context, "first of inner\nsecond of inner\nouter")
		<< "callbacks run for every level";
}

TEST_F(RecoveryTest, CatcherGetsTheReport)
{
	MemoryContext before = CurrentMemoryContext;
	bool		caught = false;
	int			line = 0;

	// Nonzero counts and a true flag make the resets visible: the handler must find 0, 0 and
	// false.
	InterruptHoldoffCount = 3;
	QueryCancelHoldoffCount = 2;
	ImmediateInterruptOK = true;
	// Comes back as saved_errno in the handler, so nothing between here and the ereport may change
	// errno.
	errno = ENOENT;
	VQ_TRY();
	{
		ScopedContext context(add_context_line, "while testing");

		// Names the line directly below, so the ereport must stay there and stay on one line.
		line = __LINE__ + 1;
		ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero"), errdetail("d %d", 1), errhint("h")));
		ADD_FAILURE() << "ERROR returned";
	}
	VQ_CATCH();
	{
		/* the state errfinish leaves for the catcher */
		EXPECT_EQ(CurrentMemoryContext, ErrorContext);
		EXPECT_FALSE(ImmediateInterruptOK);
		EXPECT_EQ(static_cast<uint32>(InterruptHoldoffCount), 0u);
		EXPECT_EQ(static_cast<uint32>(QueryCancelHoldoffCount), 0u);
		EXPECT_EQ(VQ_exception_stack, nullptr) << "the outer recovery point is back";
		EXPECT_EQ(error_context_stack, nullptr) << "the callback of the body is gone";

		// CopyErrorData allocates in the current context, so the switch has to come first. The
		// flush has to come after the copy, because it discards the report being copied.
		SwitchToMemoryContext(before);
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		ImmediateInterruptOK = false;

		/* the copy lives in the caller's context, not in ErrorContext */
		EXPECT_EQ(GetMemoryChunkContext(edata), test_context);
		EXPECT_EQ(GetMemoryChunkContext(edata->message), test_context);
		EXPECT_EQ(GetMemoryChunkContext(edata->context), test_context);

		const Report r = to_report(edata);

		EXPECT_EQ(r.elevel, ERROR);
		EXPECT_EQ(r.sqlstate, "22012");
		EXPECT_EQ(r.message, "division by zero");
		EXPECT_EQ(r.detail, "d 1");
		EXPECT_EQ(r.hint, "h");
		EXPECT_EQ(r.context, "while testing");
		EXPECT_EQ(r.filename, "recovery_test.cpp");
		EXPECT_EQ(r.lineno, line);
		EXPECT_EQ(r.saved_errno, ENOENT);
		FreeErrorData(edata);
		caught = true;
	}
	VQ_END_TRY();

	EXPECT_TRUE(caught);
	EXPECT_TRUE(captured.empty()) << "an ERROR is emitted by its catcher, not by errfinish";
}

TEST_F(RecoveryTest, ReportsAfterLowerLevelsRestoreInterruptState)
{
	// Starts as true so that the check below fails both when the flag was not cleared and when the
	// callback did not run.
	bool		seen_during_callback = true;

	ImmediateInterruptOK = true;
	{
		ScopedContext context([](void *arg) { *static_cast<bool *>(arg) = ImmediateInterruptOK; },
							  &seen_during_callback);

		ereport(WARNING, (errmsg("w")));
	}
	EXPECT_FALSE(seen_during_callback) << "cleared while the report is processed";
	EXPECT_TRUE(ImmediateInterruptOK) << "restored for levels below ERROR";
	ImmediateInterruptOK = false;
	EXPECT_EQ(CurrentMemoryContext, test_context);
}

TEST_F(RecoveryTest, NestedRecoveryPoints)
{
	bool		inner_caught = false;
	bool		outer_caught = false;

	VQ_TRY();
	{
		// Remembered so that the inner handlers can check that exactly this recovery point is
		// current again.
		vq::ErrorTryBlock *outer = VQ_exception_stack;
		ScopedContext outer_context(add_context_line, "outer");

		/* the inner catcher handles its error; the outer body goes on */
		VQ_TRY();
		{
			elog(ERROR, "inner");
		}
		VQ_CATCH();
		{
			EXPECT_EQ(VQ_exception_stack, outer);
			EXPECT_EQ(error_context_stack, &outer_context.entry);
			SwitchToMemoryContext(test_context);
			// Ends the handled report; without it the report would still be open when the next
			// ERROR is raised.
			FlushErrorState();
			inner_caught = true;
		}
		VQ_END_TRY();
		EXPECT_EQ(VQ_exception_stack, outer);

		/* this one the inner catcher passes on */
		VQ_TRY();
		{
			ScopedContext inner_context(add_context_line, "inner");

			elog(ERROR, "passed on");
		}
		VQ_CATCH();
		{
			// No copy and no flush here: the report has to stay on the error stack for the outer
			// handler to find it.
			vq_re_throw();
		}
		VQ_END_TRY();
		ADD_FAILURE() << "vq_re_throw returned";
	}
	VQ_CATCH();
	{
		EXPECT_EQ(VQ_exception_stack, nullptr);
		EXPECT_EQ(error_context_stack, nullptr);
		SwitchToMemoryContext(test_context);

		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		EXPECT_STREQ(edata->message, "passed on");
		// Both callbacks were active when the error was raised, and passing it on neither loses
		// nor repeats their lines.
		EXPECT_STREQ(edata->context, "inner\nouter");
		outer_caught = true;
	}
	VQ_END_TRY();

	EXPECT_TRUE(inner_caught);
	EXPECT_TRUE(outer_caught);
}

TEST_F(RecoveryTest, ReThrowErrorDeliversTheCopy)
{
	auto		first = catch_error([] {
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("no table"), errdetail("det"),
						err_generic_string('t', "tab"), internalerrquery("SELECT 1"), errposition(3)));
	});

	ASSERT_TRUE(first.has_value());

	/* copy, flush, then re-raise the copy somewhere else */
	ErrorData  *copy = nullptr;

	VQ_TRY();
	{
		elog(ERROR, "to be copied");
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(test_context);
		copy = CopyErrorData();
		FlushErrorState();
	}
	VQ_END_TRY();
	ASSERT_NE(copy, nullptr);

	auto		rethrown = catch_error([&] { ReThrowError(copy); });

	ASSERT_TRUE(rethrown.has_value());
	EXPECT_EQ(rethrown->message, "to be copied");
	// The re-thrown report names the place of the original elog, not the place of the ReThrowError
	// call. The copy is still read here, so it is freed afterwards.
	EXPECT_EQ(rethrown->lineno, copy->lineno);
	FreeErrorData(copy);

	/* all eleven strings survive the copy and the re-throw */
	VQ_TRY();
	{
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE), errmsg("no table"), errdetail("det"),
						errdetail_log("log"), errhint("hint"), errcontext("ctx"),
						err_generic_string('s', "sch"), err_generic_string('t', "tab"),
						err_generic_string('c', "col"), err_generic_string('d', "typ"),
						err_generic_string('n', "con"), internalerrquery("SELECT 1")));
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(test_context);
		copy = CopyErrorData();
		FlushErrorState();
	}
	VQ_END_TRY();

	rethrown = catch_error([&] { ReThrowError(copy); });
	// Freeing the copy before the checks is possible because the Report holds strings of its own.
	FreeErrorData(copy);
	ASSERT_TRUE(rethrown.has_value());
	EXPECT_EQ(rethrown->elevel, ERROR);
	EXPECT_EQ(rethrown->sqlstate, "42P01");
	EXPECT_EQ(rethrown->message, "no table");
	EXPECT_EQ(rethrown->detail, "det");
	EXPECT_EQ(rethrown->detail_log, "log");
	EXPECT_EQ(rethrown->hint, "hint");
	EXPECT_EQ(rethrown->context, "ctx");
	EXPECT_EQ(rethrown->schema_name, "sch");
	EXPECT_EQ(rethrown->table_name, "tab");
	EXPECT_EQ(rethrown->column_name, "col");
	EXPECT_EQ(rethrown->datatype_name, "typ");
	EXPECT_EQ(rethrown->constraint_name, "con");
	EXPECT_EQ(rethrown->internalquery, "SELECT 1");
}

/* Leaves a recovery point's body by return; 0 would mean the body never ran. */
int
leave_by_return(ErrorContextEntry *entry)
{
	VQ_TRY();
	{
		// Pushed by hand and deliberately not popped: restoring error_context_stack is left to the
		// recovery point, which is what the callers check.
		entry->previous = error_context_stack;
		error_context_stack = entry;
		// Skips VQ_END_TRY, so the recovery point has to be removed by leaving its scope.
		return 7;
	}
	VQ_CATCH();
	{
		ADD_FAILURE() << "no error was raised";
	}
	VQ_END_TRY();
	return 0;
}

TEST_F(RecoveryTest, LeavingTheBodyRestoresState)
{
	// A plain entry and not a ScopedContext, whose destructor would pop it and hide a recovery
	// point that failed to restore the list.
	ErrorContextEntry entry{nullptr, add_context_line, const_cast<char *>("x")};

	EXPECT_EQ(leave_by_return(&entry), 7);
	EXPECT_EQ(VQ_exception_stack, nullptr);
	EXPECT_EQ(error_context_stack, nullptr);

	// Pass 0 leaves the body by continue and pass 1 by break, both with the entry still pushed.
	for (int i = 0; i < 3; i++)
	{
		VQ_TRY();
		{
			entry.previous = error_context_stack;
			error_context_stack = &entry;
			if (i == 1)
				break;
			continue;
		}
		VQ_CATCH();
		{
		}
		VQ_END_TRY();
	}
	EXPECT_EQ(VQ_exception_stack, nullptr);
	EXPECT_EQ(error_context_stack, nullptr);

	/* and an ERROR afterwards still finds no recovery point: death test below */
}

/* Raises an ERROR from a context callback, and again while that one is reported. */
int			errors_raised = 0;

// The counter goes up before the elog because reporting that ERROR runs this callback again. With
// a limit of 2, the WARNING's callback raises error 1, reporting error 1 raises error 2, and the
// third call finds 2 < 2 false and returns, so error 2 is the one that gets delivered.
void
raise_from_callback(void *arg)
{
	const int	limit = *static_cast<int *>(arg);

	if (errors_raised < limit)
	{
		errors_raised++;
		elog(ERROR, "callback error %d", errors_raised);
	}
}

TEST_F(RecoveryTest, ErrorWhileReporting)
{
	for (const int nesting : {1, 2})
	{
		SCOPED_TRACE(nesting);
		errors_raised = 0;
		captured.clear();

		const char *statement = "SELECT 1";

		// Gives the reporter a statement to drop; with none set, the handler's null check would
		// prove nothing.
		debug_query_string = statement;

		int			limit = nesting;
		bool		statement_dropped = false;
		auto		caught = catch_error([&] {
			ScopedContext context(raise_from_callback, &limit);

			VQ_TRY();
			{
				ereport(WARNING, (errmsg("the warning")));
			}
			VQ_CATCH();
			{
				// Looked at in an inner handler, as soon as the error arrives, and then passed on
				// so that catch_error can copy the report.
				statement_dropped = (debug_query_string == nullptr);
				vq_re_throw();
			}
			VQ_END_TRY();
		});

		ASSERT_TRUE(caught.has_value());
		EXPECT_EQ(caught->message, "callback error " + std::to_string(nesting));
		EXPECT_EQ(caught->elevel, ERROR);
		EXPECT_TRUE(captured.empty()) << "the interrupted WARNING is never emitted";
		/* the third nested level of reporting drops the statement text */
		EXPECT_EQ(statement_dropped, nesting == 2);
		EXPECT_EQ(error_context_stack, nullptr) << "restored by the recovery points";
		// The fixture does not save this variable, so the test clears it itself.
		debug_query_string = nullptr;
	}

	/* afterwards the reporter works as before */
	ereport(NOTICE, (errmsg("afterwards")));
	ASSERT_EQ(captured.size(), 1u);
	EXPECT_EQ(captured[0].message, "afterwards");
	EXPECT_EQ(captured[0].context, std::nullopt);
}

// Returns int to fit the %d of the elog that calls it; the ERROR leaves the function before the
// return is reached.
int
raise_error(void)
{
	elog(ERROR, "raised while the arguments are computed");
	return 1;
}

TEST_F(RecoveryTest, ElogArgumentsMayRaiseErrors)
{
	/*
	 * Leave a FATAL in the first stack entry, as a report flushed without
	 * being finished does.  The NOTICE reuses that entry while its arguments
	 * are computed; an ERROR raised meanwhile must not take the old FATAL
	 * for an open report (that would end the process).
	 */
	{
		// A recovery point without the macros; the end of this block removes it before catch_error
		// sets up its own.
		vq::ErrorTryBlock recovery_point;

		// Opens a FATAL entry that never gets an errfinish, so the process goes on.
		ASSERT_TRUE(errstart(FATAL, __FILE__, __LINE__, __func__, nullptr));
		FlushErrorState();
	}

	auto		caught = catch_error([] { elog(NOTICE, "argument %d", raise_error()); });

	ASSERT_TRUE(caught.has_value());
	EXPECT_EQ(caught->elevel, ERROR);
	EXPECT_EQ(caught->message, "raised while the arguments are computed");
	EXPECT_TRUE(captured.empty());
}

TEST_F(RecoveryTest, FiveReportsCanBeOpen)
{
	// The loop counter doubles as the reported line number, so both message and lineno tell which
	// report is which.
	for (int i = 1; i <= ERRORDATA_STACK_SIZE; i++)
	{
		ASSERT_TRUE(errstart(WARNING, __FILE__, i, __func__, nullptr));
		errmsg("report %d", i);
	}
	// Finishing goes from the newest report to the oldest: with a stack of 5, captured[0] is
	// report 5 and captured[4] is report 1.
	for (int i = 0; i < ERRORDATA_STACK_SIZE; i++)
		errfinish(0);

	ASSERT_EQ(captured.size(), static_cast<size_t>(ERRORDATA_STACK_SIZE));
	for (int i = 0; i < ERRORDATA_STACK_SIZE; i++)
	{
		EXPECT_EQ(captured[i].message, "report " + std::to_string(ERRORDATA_STACK_SIZE - i));
		EXPECT_EQ(captured[i].lineno, ERRORDATA_STACK_SIZE - i);
	}
}

TEST_F(RecoveryTest, DeclinedReportBeforeMemoryContextsIsHarmless)
{
	// A null ErrorContext imitates the time before the memory contexts exist. It must be put back
	// before the test ends, since TearDown flushes the error state.
	MemoryContext saved = ErrorContext;

	// With the log threshold at ERROR and no client, nobody wants a DEBUG1 report, so it is
	// declined before ErrorContext is needed.
	log_min_messages = ERROR;
	ErrorContext = nullptr;
	ereport(DEBUG1, (errmsg("not wanted")));
	ErrorContext = saved;
	EXPECT_TRUE(captured.empty());
}

/* ---- the ends of the process ---- */

TEST_F(RecoveryDeathTest, ErrorWithoutRecoveryPointIsFatal)
{
	echo_captured = true;
	EXPECT_EXIT(ereport(ERROR, (errmsg("no catcher"))), testing::ExitedWithCode(1),
				"captured FATAL: no catcher");

	/* an ERROR passed on by the outermost catcher */
	EXPECT_EXIT(
		{
			VQ_TRY();
			{
				elog(ERROR, "passed on");
			}
			VQ_CATCH();
			{
				vq_re_throw();
			}
			VQ_END_TRY();
		},
		testing::ExitedWithCode(1), "captured FATAL: passed on");

	/* after a return from a recovery point's body no recovery point is left */
	EXPECT_EXIT(
		{
			static ErrorContextEntry entry;

			leave_by_return(&entry);
			elog(ERROR, "after return");
		},
		testing::ExitedWithCode(1), "captured FATAL: after return");

	// The assignment happens in the child, so the parent's flag stays false. The recovery point is
	// there to show that it does not save the process.
	EXPECT_EXIT(
		{
			ExitOnAnyError = true;
			VQ_TRY();
			{
				elog(ERROR, "exit on any error");
			}
			VQ_CATCH();
			{
			}
			VQ_END_TRY();
		},
		testing::ExitedWithCode(1), "captured FATAL: exit on any error");
}

TEST_F(RecoveryDeathTest, ErrorPassedOnToTheTopKeepsItsContextLines)
{
	/* the callbacks ran when the ERROR was raised; the FATAL does not run them again */
	echo_captured = true;
	// The pattern is anchored at both ends, so it describes the whole output; a second run of the
	// callback would add another "at the top" line and break the match.
	EXPECT_EXIT(
		{
			static ScopedContext context(add_context_line, "at the top");

			VQ_TRY();
			{
				elog(ERROR, "passed on");
			}
			VQ_CATCH();
			{
				vq_re_throw();
			}
			VQ_END_TRY();
		},
		testing::ExitedWithCode(1), "^captured FATAL: passed on \\[context: at the top\\]\n"
		"captured DEBUG: shmem_exit\\(1\\): 0 callbacks to make\n"
		"captured DEBUG: proc_exit\\(1\\): 0 callbacks to make\n"
		"captured DEBUG: exit\\(1\\)\n$");
}

TEST_F(RecoveryDeathTest, FatalEndsTheProcessWithoutUnwinding)
{
	echo_captured = true;
	// If the handler ran or the ereport returned, "caught" or "returned" would appear in the
	// output and the anchored pattern would fail.
	EXPECT_EXIT(
		{
			VQ_TRY();
			{
				ereport(FATAL, (errmsg("fatal inside")));
			}
			VQ_CATCH();
			{
				write_err("caught\n");
			}
			VQ_END_TRY();
			write_err("returned\n");
		},
		testing::ExitedWithCode(1), "^captured FATAL: fatal inside\n"
		"captured DEBUG: shmem_exit\\(1\\): 0 callbacks to make\n"
		"captured DEBUG: proc_exit\\(1\\): 0 callbacks to make\n"
		"captured DEBUG: exit\\(1\\)\n$");
}

TEST_F(RecoveryDeathTest, PanicAborts)
{
	echo_captured = true;
	EXPECT_EXIT(ereport(PANIC, (errmsg("stop"))), testing::KilledBySignal(SIGABRT),
				"captured PANIC: stop");
	// The same ERROR inside a recovery point would normally be caught; the open critical section
	// turns it into a PANIC. The section is entered in the child, so the parent's count is
	// unchanged.
	EXPECT_EXIT(
		{
			START_CRIT_SECTION();
			VQ_TRY();
			{
				elog(ERROR, "in a critical section");
			}
			VQ_CATCH();
			{
			}
			VQ_END_TRY();
		},
		testing::KilledBySignal(SIGABRT), "captured PANIC: in a critical section");
}

TEST_F(RecoveryDeathTest, SixthOpenReportPanics)
{
	echo_captured = true;
	// The <= makes one call more than the stack has entries, and none is finished in between, so
	// the last call overflows.
	EXPECT_EXIT(
		{
			for (int i = 0; i <= ERRORDATA_STACK_SIZE; i++)
				errstart(WARNING, __FILE__, __LINE__, __func__, nullptr);
		},
		testing::KilledBySignal(SIGABRT), "captured PANIC: ERRORDATA_STACK_SIZE exceeded");
	// elog opens its entry through elog_start and not through errstart, so the limit is checked on
	// that path too.
	EXPECT_EXIT(
		{
			for (int i = 0; i <= ERRORDATA_STACK_SIZE; i++)
				elog_start(__FILE__, __LINE__, __func__);
		},
		testing::KilledBySignal(SIGABRT), "captured PANIC: ERRORDATA_STACK_SIZE exceeded");
}

TEST_F(RecoveryDeathTest, ReportBeforeMemoryContextsExits)
{
	// The [^ ]* accepts whatever directory the compiler put into __FILE__, and [0-9]+ lets one
	// pattern serve both cases below.
	const char *expected = "error occurred at [^ ]*recovery_test\\.cpp:[0-9]+ before error "
		"message processing is available";

	EXPECT_EXIT(
		{
			ErrorContext = nullptr;
			ereport(WARNING, (errmsg("too early")));
		},
		testing::ExitedWithCode(2), expected);
	EXPECT_EXIT(
		{
			ErrorContext = nullptr;
			elog(DEBUG5, "too early");
		},
		testing::ExitedWithCode(2), expected);
	// A null file name must be replaced by a placeholder in the message, while the line number 12
	// is still printed.
	EXPECT_EXIT(
		{
			ErrorContext = nullptr;
			errstart(ERROR, nullptr, 12, nullptr, nullptr);
		},
		testing::ExitedWithCode(2), "error occurred at \\(unknown file\\):12 before");
}

TEST_F(RecoveryDeathTest, AssertionFailureReport)
{
	// The TRAP line is matched without echo_captured, so it does not depend on the capture hook.
	EXPECT_EXIT(ExceptionalCondition("x > 0", "FailedAssertion", "file.cpp", 12),
				testing::KilledBySignal(SIGABRT),
				"TRAP: FailedAssertion\\(\"x > 0\", File: \"file.cpp\", Line: 12\\)");
	// A null condition cannot be printed, so a different message is expected, but the process
	// still ends by SIGABRT.
	EXPECT_EXIT(ExceptionalCondition(nullptr, "BadArgument", "file.cpp", 12),
				testing::KilledBySignal(SIGABRT), "TRAP: ExceptionalCondition: bad arguments");
}
}
