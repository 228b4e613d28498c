/*
 * Tests of interrupt servicing: the precedence of ProcessInterrupts as a
 * table (errors in this process, FATAL ends in a forked child), hold-offs,
 * the handlers reached by real signals, the immediate mode of client
 * reads, the signal masks and the stack-depth check.
 */
#include "interrupt_support.h"
#include "vq_test_death.h"
#include "vq_test_stat_socket.h"

#include <cstring>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

#include "catalog/vq_builtin_oids.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/timeout.h"
#include "utils/guc.h"
#include "vqmaster/vqstat.h"

namespace
{

// Gives each test a cleared interrupt state and two registered time-outs, and afterwards puts back
// the flags, counts and statistics setting found before it. The state is process-wide, so a flag
// left set by one test would otherwise reach the next.
class InterruptTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		// Must come before clear_interrupt_state, or restore would later put back the cleared
		// values.
		saved_ = InterruptState::save();
		saved_track_counts_ = vqstat_track_counts;
		clear_interrupt_state();
		start_signal_layer_once();
		InitializeTimeouts();
		// Both time-outs share one handler that asks for the same cancel, so only their indicators
		// tell which of them fired.
		RegisterTimeout(TIMEOUT_LOCK, request_cancel);
		RegisterTimeout(TIMEOUT_STATEMENT, request_cancel);
	}
	void TearDown() override
	{
		// The timers stop before the flags are restored; an alarm handled later would set
		// QueryCancelPending and InterruptPending over the values just put back.
		disable_all_timeouts(false);
		InitializeTimeouts();
		(void) wqsignal(SIGALRM, SIG_DFL);
		saved_.restore();
		vqstat_track_counts = saved_track_counts_;
		ContextTest::TearDown();
	}

	/* What the session's time-out handlers do: ask for a cancel. */
	static void request_cancel(void)
	{
		// The cause is set before the general flag, so code that sees InterruptPending also finds
		// the reason for it.
		QueryCancelPending = true;
		InterruptPending = true;
	}

	/* Lets both time-outs fire: their indicators are set when this returns. */
	static void fire_timeouts(bool lock, bool statement)
	{
		if (lock)
			enable_timeout_after(TIMEOUT_LOCK, 1);
		if (statement)
			enable_timeout_after(TIMEOUT_STATEMENT, 1);
		// The scaled figure counts turns, not milliseconds: each turn asks for a sleep of 2000, so
		// the bound on the wait is longer than the number suggests.
		for (int i = 0; i < vq_test_scaled_ms(200); i++)
		{
			// vq_usleep runs the handlers of queued signals, which plain usleep leaves queued. The
			// alarm's handler therefore runs here and sets the pending flags as well as the
			// indicator.
			vq_usleep(2000);
			// A time-out that was not asked for counts as done. The indicators are read with false
			// so that they stay set for the interrupt check, which picks its message by them.
			if ((!lock || get_timeout_indicator(TIMEOUT_LOCK, false)) &&
				(!statement || get_timeout_indicator(TIMEOUT_STATEMENT, false)))
				return;
		}
		// Marks the test as failed but does not leave it: the caller goes on to its expectations,
		// which then usually fail too.
		ADD_FAILURE() << "the time-outs did not fire";
	}

	InterruptState saved_ {};
	bool		saved_track_counts_ = false;
};

/* The ERROR branches, in their order of precedence. */
struct CancelCase
{
	const char *name;
	// A plain function pointer, so a setup captures nothing and works only through globals and
	// static functions. It sets the causes; the loop sets InterruptPending.
	void		(*setup) (void);
	int			sqlerrcode;
	const char *message;
	const char *detail;
	bool		lock_indicator_left = false;	/* a fired lock timeout that the error did not consume */
};

TEST_F(InterruptTest, CancelReportsTheFirstCauseThatApplies)
{
	const CancelCase cases[] = {
		{"user request", [] { QueryCancelPending = true; }, ERRCODE_QUERY_CANCELED,
		 "canceling statement due to user request", ""},
		{"authentication wins over a timer",
		 [] {
			 QueryCancelPending = true;
			 ClientAuthInProgress = true;
			 // The lock timer has fired too, but the authentication message must win. Its
			 // indicator is then still set, which the last column of this case expects.
			 fire_timeouts(true, false);
		 },
		 ERRCODE_QUERY_CANCELED, "canceling authentication due to timeout", "", true},
		{"lock timeout wins over statement timeout",
		 [] {
			 // No flag is set by hand here, because request_cancel sets QueryCancelPending when
			 // the timers fire.
			 fire_timeouts(true, true);
		 },
		 ERRCODE_LOCK_NOT_AVAILABLE, "canceling statement due to lock timeout", ""},
		{"statement timeout",
		 [] {
			 fire_timeouts(false, true);
		 },
		 ERRCODE_QUERY_CANCELED, "canceling statement due to statement timeout", ""},
		{"statement timeout wins over autovacuum",
		 [] {
			 am_autovacuum_worker = true;
			 fire_timeouts(false, true);
		 },
		 ERRCODE_QUERY_CANCELED, "canceling statement due to statement timeout", ""},
		{"autovacuum worker",
		 [] {
			 QueryCancelPending = true;
			 am_autovacuum_worker = true;
			 // A conflict is requested as well, to show that the worker's message is chosen before
			 // the conflict's.
			 ConflictCancelRequested = true;
		 },
		 ERRCODE_QUERY_CANCELED, "canceling autovacuum task", ""},
		{"recovery conflict",
		 [] {
			 QueryCancelPending = true;
			 ConflictCancelRequested = true;
			 ConflictReasonInForce = PROCSIG_RECOVERY_CONFLICT_SNAPSHOT;
		 },
		 ERRCODE_T_R_SERIALIZATION_FAILURE, "canceling statement due to conflict with recovery",
		 "User query might have needed to see row versions that must be removed."},
	};

	for (const CancelCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Without this a cause would leak into later cases: ClientAuthInProgress, left set by the
		// second case, would turn the lock timeout after it into an authentication message.
		clear_interrupt_state();
		c.setup();
		// Set for every case, since some setups name only a cause and the check is to find the
		// interrupt pending.
		InterruptPending = true;

		CaughtError err = catch_error([] { InterruptCheck(); });

		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, c.sqlerrcode);
		EXPECT_EQ(err.message, c.message);
		EXPECT_EQ(err.detail, c.detail);
		EXPECT_FALSE(QueryCancelPending);
		EXPECT_FALSE(InterruptPending);
		EXPECT_FALSE(ImmediateInterruptOK);
		/* A timer's error consumes its indicator; a lock timeout's consumes the statement's too. */
		EXPECT_EQ(get_timeout_indicator(TIMEOUT_LOCK, true), c.lock_indicator_left);
		// Reading with true also resets the indicator, so one that is still set cannot change
		// which message the next case gets.
		EXPECT_FALSE(get_timeout_indicator(TIMEOUT_STATEMENT, true));
		disable_all_timeouts(false);
	}
}

TEST_F(InterruptTest, AuthenticationCancelStopsOutputToTheClient)
{
	QueryCancelPending = true;
	InterruptPending = true;
	ClientAuthInProgress = true;

	EXPECT_TRUE(catch_error([] { ProcessInterrupts(); }).raised);
	// clear_interrupt_state chose DestRemote in SetUp, so DestNone can only come from the
	// interrupt's own handling.
	EXPECT_EQ(whereToSendOutput, DestNone);
}

TEST_F(InterruptTest, ConflictCancelIsReportedAndCleared)
{
	QueryCancelPending = true;
	InterruptPending = true;
	ConflictCancelRequested = true;
	ConflictReasonInForce = PROCSIG_RECOVERY_CONFLICT_LOCK;
	// The socket has to exist and counting has to be on before the cancel is served, or there
	// would be no message to read back.
	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_track_counts = true;
	// Throws away datagrams sent earlier, so that the count of one below speaks for this cancel
	// alone.
	vq_test_drain_stat_socket();

	CaughtError err = catch_error([] { ProcessInterrupts(); });

	EXPECT_EQ(err.detail, "User was holding a relation lock for too long.");
	EXPECT_FALSE(ConflictCancelRequested);

	/* The conflict is counted with its reason. */
	std::vector<std::string> sent = vq_test_stat_datagrams();

	// An ASSERT, not an EXPECT, because sent[0] is read next and an empty vector has no such
	// element.
	ASSERT_EQ(sent.size(), 1u);

	StatRecoveryConflictMsg msg;

	ASSERT_EQ(sent[0].size(), sizeof(msg));
	// Copied into a real message, as the bytes of a string need not be aligned for the structure.
	memcpy(&msg, sent[0].data(), sizeof(msg));
	EXPECT_EQ(msg.hdr.kind, VQSTAT_MTYPE_RECOVERYCONFLICT);
	EXPECT_EQ(msg.reason, PROCSIG_RECOVERY_CONFLICT_LOCK);
}

// Needs no fixture: the detail is looked up from the reason alone. The reasons that are not
// recovery conflicts, and the count NUM_PROCSIGNALS used as a reason, must yield a null pointer
// rather than a text.
TEST(RecoveryConflictDetailTest, EveryReasonHasItsDetail)
{
	struct Case
	{
		int32		reason;
		const char *detail;
	} cases[] = {
		{PROCSIG_CATCHUP_INTERRUPT, nullptr},
		{PROCSIG_NOTIFY_INTERRUPT, nullptr},
		{PROCSIG_RECOVERY_CONFLICT_DATABASE, "User was connected to a database that must be dropped."},
		{PROCSIG_RECOVERY_CONFLICT_TABLESPACE, "User was or might have been using tablespace that must be dropped."},
		{PROCSIG_RECOVERY_CONFLICT_LOCK, "User was holding a relation lock for too long."},
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, "User query might have needed to see row versions that must be removed."},
		{PROCSIG_RECOVERY_CONFLICT_BUFFERPIN, "User was holding shared buffer pin for too long."},
		{PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK, "User transaction caused buffer deadlock with recovery."},
		{NUM_PROCSIGNALS, nullptr},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.reason);
		const char *detail = recovery_conflict_detail(c.reason);

		if (c.detail == nullptr)
			EXPECT_EQ(detail, nullptr);
		else
			EXPECT_STREQ(detail, c.detail);
	}
}

TEST_F(InterruptTest, HoldOffsPostponeTheInterrupt)
{
	struct Case
	{
		const char *name;
		// Points at the counter itself, so that one loop can raise and release each kind of
		// hold-off in turn.
		volatile uint32 *count;
	} cases[] = {
		{"held off", &InterruptHoldoffCount},
		{"critical section", &CritSectionCount},
		{"cancel held off", &QueryCancelHoldoffCount},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		clear_interrupt_state();
		*c.count = 1;
		QueryCancelPending = true;
		InterruptPending = true;

		EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised);
		EXPECT_TRUE(InterruptPending) << "the next check must see it again";
		EXPECT_TRUE(QueryCancelPending);

		*c.count = 0;
		// Nothing is requested anew after the count drops to 0; the error can come only from the
		// flags that the held-off check left set.
		CaughtError err = catch_error([] { InterruptCheck(); });

		EXPECT_EQ(err.message, "canceling statement due to user request");
		EXPECT_FALSE(InterruptPending);
	}
}

TEST_F(InterruptTest, CancelWhileIdleIsDroppedAndTheNextStatementRuns)
{
	DoingCommandRead = true;
	QueryCancelPending = true;
	InterruptPending = true;

	EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised);
	EXPECT_FALSE(QueryCancelPending);
	EXPECT_FALSE(InterruptPending);

	DoingCommandRead = false;
	// The session now counts as busy, where a cancel would raise an error. None may come, since
	// the one sent while idle belonged to no statement.
	EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised);
}

/* The FATAL branches: each runs in a forked child, which reports and exits with status 1. */
struct FatalCase
{
	const char *name;
	void		(*setup) (void);
	// Quoted and searched for in the child's standard error. A missing detail or hint prints as
	// nothing, so a report with neither ends in " |  | ", with two blanks between the bars.
	const char *line;			/* "[SQLSTATE] message | detail | hint" */
};

TEST_F(InterruptTest, TerminationReportsTheFirstCauseThatApplies)
{
	// The fast style only forks, so the child starts with the flags cleared here and can use the
	// current case; what it changes does not come back to the parent.
	ScopedDeathTestStyle style("fast");
	const FatalCase cases[] = {
		{"termination over cancel and lost client",
		 [] {
			 ProcDiePending = true;
			 QueryCancelPending = true;
			 ClientConnectionLost = true;
		 },
		 "[57P01] terminating connection due to administrator command |  | "},
		{"autovacuum worker",
		 [] {
			 ProcDiePending = true;
			 am_autovacuum_worker = true;
			 ConflictCancelRequested = true;
		 },
		 "[57P01] terminating autovacuum process due to administrator command |  | "},
		{"conflict that may be retried",
		 [] {
			 ProcDiePending = true;
			 ConflictCancelRequested = true;
			 ConflictReasonInForce = PROCSIG_RECOVERY_CONFLICT_SNAPSHOT;
		 },
		 "[40001] terminating connection due to conflict with recovery | User query might have needed to "
		 "see row versions that must be removed. | "},
		{"dropped database",
		 [] {
			 ProcDiePending = true;
			 ConflictCancelRequested = true;
			 // clear_interrupt_state leaves this true, which is why the case before expects 40001;
			 // here the expected code is 57P04.
			 ConflictMayRetry = false;
			 ConflictReasonInForce = PROCSIG_RECOVERY_CONFLICT_DATABASE;
		 },
		 "[57P04] terminating connection due to conflict with recovery | User was connected to a database "
		 "that must be dropped. | "},
		{"lost client over cancel and conflict",
		 [] {
			 ClientConnectionLost = true;
			 QueryCancelPending = true;
			 ConflictCancelRequested = true;
			 // For a cancel alone, reading a command would mean dropping it quietly. The lost
			 // client must end the session all the same.
			 DoingCommandRead = true;
		 },
		 "[08006] connection to client lost |  | "},
		/* Still starting: no recovery point, so an ERROR would be raised as FATAL with the cancel text. */
		{"conflict while the session starts",
		 [] {
			 QueryCancelPending = true;
			 ConflictCancelRequested = true;
			 ConflictReasonInForce = PROCSIG_RECOVERY_CONFLICT_LOCK;
			 // Done in the child only, so the parent keeps its recovery point and can go on with
			 // the test.
			 VQ_exception_stack = nullptr;
		 },
		 "[40001] terminating connection due to conflict with recovery | User was holding a relation lock "
		 "for too long. | In a moment you should be able to reconnect to the database and repeat your command."},
	};

	for (const FatalCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		clear_interrupt_state();
		// If the check comes back, the child says so and exits with 0, which fails against the
		// expected 1; "returned" in the output then tells this apart from a wrong message.
		EXPECT_EXIT(
			{
				print_fatal_reports();
				c.setup();
				InterruptPending = true;
				InterruptCheck();
				fprintf(stderr, "returned\n");
				_exit(0);
			},
			::testing::ExitedWithCode(1), regex_quote(c.line));
	}
}

TEST_F(InterruptTest, LostClientSendsNothingMore)
{
	ScopedDeathTestStyle style("fast");

	EXPECT_EXIT(
		{
			emit_log_hook = [](ErrorData *) {
				// Prints the destination in force while the report is being made, so switching it
				// only after the report would not satisfy the test.
				fprintf(stderr, "destination %d\n", static_cast<int>(whereToSendOutput));
			};
			ClientConnectionLost = true;
			InterruptPending = true;
			InterruptCheck();
			_exit(0);
		},
		::testing::ExitedWithCode(1), "destination 0");
}

/* Real signals through the signal layer, with the session's handlers installed. */
class SignalTest : public InterruptTest
{
protected:
	void SetUp() override
	{
		// Has to run first: starting the signal layer replaces every handler, so handlers
		// installed before it would be lost.
		InterruptTest::SetUp();
		// wqsignal answers the handler it replaces. Each is kept under its signal number, and
		// TearDown puts it back.
		for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGFPE, SIGQUIT})
			saved_handlers_[signo] = wqsignal(signo, SIG_DFL);
		wqsignal(SIGINT, StatementCancelHandler);
		wqsignal(SIGTERM, die);
		wqsignal(SIGHUP, session_reload_handler);
		wqsignal(SIGFPE, FloatExceptionHandler);
		wqsignal(SIGQUIT, quickdie);
	}
	void TearDown() override
	{
		for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGFPE, SIGQUIT})
			wqsignal(signo, saved_handlers_[signo]);
		InterruptTest::TearDown();
	}

	/* Sends the signal to this process and waits until the layer has queued it. */
	static void send_to_self(int signo)
	{
		ASSERT_EQ(kill(getpid(), signo), 0);
		// Polls with usleep rather than vq_usleep, so the signal stays queued and its handler has
		// not run when this returns. The tests rely on that to choose where the handler runs.
		for (int i = 0; i < vq_test_scaled_ms(2000) && !(vq_signal_queue & vq_sigmask(signo)); i++)
			usleep(100);
		// A failed ASSERT leaves only this helper; the calling test continues.
		ASSERT_TRUE(vq_signal_queue & vq_sigmask(signo)) << "signal " << signo << " not queued";
	}

	// Indexed by signal number. Only the five signals listed in SetUp have an entry that is filled
	// and read.
	wqsigfunc	saved_handlers_[VQ_NSIG] = {};
};

TEST_F(SignalTest, HandlersRecordTheirRequestsAndKeepErrno)
{
	struct Case
	{
		int			signo;
		volatile sig_atomic_t *flag;
	} cases[] = {
		{SIGINT, &QueryCancelPending},
		{SIGTERM, &ProcDiePending},
		{SIGHUP, &ReloadPending},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.signo);
		// InterruptPending left over from SIGTERM would break the SIGHUP case, which expects it to
		// be unset.
		clear_interrupt_state();
		send_to_self(c.signo);
		// Set after the sending, whose system calls may change errno themselves, and just before
		// the handlers run.
		errno = EDOM;
		vqwin32_dispatch_queued_signals();
		EXPECT_EQ(errno, EDOM);
		EXPECT_TRUE(*c.flag);
		/* Reload is read by the command loop; the others need the interrupt check. */
		EXPECT_EQ(InterruptPending != 0, c.signo != SIGHUP);
	}
	clear_interrupt_state();
}

TEST_F(SignalTest, CancelSignalEndsTheStatementAtTheNextCheck)
{
	send_to_self(SIGINT);

	// No flag is set yet, only the queue holds the cancel. The check must therefore run the queued
	// handler before it can see anything pending.
	CaughtError err = catch_error([] { InterruptCheck(); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_QUERY_CANCELED);
	EXPECT_EQ(err.message, "canceling statement due to user request");
}

TEST_F(SignalTest, CancelDuringACriticalSectionWaitsForItsEnd)
{
	START_CRIT_SECTION();
	send_to_self(SIGINT);
	EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised);
	END_CRIT_SECTION();

	// The signal is not sent again: the request made inside the section has to survive until now.
	EXPECT_EQ(catch_error([] { InterruptCheck(); }).sqlerrcode, ERRCODE_QUERY_CANCELED);
}

/*
 * Work that never reaches an interrupt check of its own while it runs long
 * (a pattern compile, splitting, repeat): a cancel that is only queued (its
 * handler has not run yet) still stops it, with the cancel's error.
 */
namespace
{

Datum
text_arg(const char *s)
{
	return PointerGetDatum(cstring_to_text(s));
}

// The subject is short, so the match ends quickly when nothing stops it; the tests use this to
// tell a finished run from an interrupted one. The result is dropped, as only returning or raising
// matters.
void
run_match(void)
{
	(void) DirectFunctionCall2Coll(textregexeq, collation_oid::C, text_arg("aaa"), text_arg("((a)|(b))+"));
}

void
run_split(void)
{
	(void) DirectFunctionCall2Coll(regexp_split_to_array_no_flags, collation_oid::C, text_arg("a,b,c"),
								   text_arg(","));
}

void
run_repeat(void)
{
	(void) DirectFunctionCall2(repeat, text_arg("ab"), Int32GetDatum(1000));
}

/* Waits (scaled) until signal signo is queued in this process. */
bool
wait_until_queued(int signo)
{
	// Works like send_to_self but answers false instead of failing an assertion, so it also serves
	// in a forked child and for alarms that no kill sends.
	for (int i = 0; i < vq_test_scaled_ms(2000) && !(vq_signal_queue & vq_sigmask(signo)); i++)
		usleep(1000);
	// Looks once more after the loop, which counts a signal that arrived during the last sleep.
	return (vq_signal_queue & vq_sigmask(signo)) != 0;
}

}								/* namespace */

TEST_F(SignalTest, QueuedCancelStopsWorkThatDoesNotDispatchSignals)
{
	struct Case
	{
		const char *what;
		void		(*work) (void);
	} cases[] = {
		{"pattern compile", run_match},
		{"splitting", run_split},
		{"repeat", run_repeat},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		clear_interrupt_state();
		// Queued before the work begins, so the outcome does not depend on timing and small inputs
		// are enough.
		send_to_self(SIGINT);

		CaughtError err = catch_error(c.work);

		EXPECT_EQ(err.sqlerrcode, ERRCODE_QUERY_CANCELED);
		EXPECT_EQ(err.message, "canceling statement due to user request");
		EXPECT_FALSE(vq_signal_queue & vq_sigmask(SIGINT)) << "the handler ran";
	}
	clear_interrupt_state();
}

TEST_F(SignalTest, QueuedAlarmStopsAPatternOnlyOnceTheStatementTimeoutIsDue)
{
	/* An alarm of another time-out does not make the engine give up. */
	enable_timeout_after(TIMEOUT_LOCK, 1);
	ASSERT_TRUE(wait_until_queued(SIGALRM));
	// The alarm is still queued during this run, yet the match must reach its end, because the
	// statement timeout is not due.
	EXPECT_FALSE(catch_error(run_match).raised);
	disable_all_timeouts(false);
	// Empties the queue of the first alarm. Otherwise the wait below would return at once on the
	// old signal, before the statement timeout had fired. Its handler may set the cancel flags,
	// hence the clearing that follows.
	vqwin32_dispatch_queued_signals();
	clear_interrupt_state();

	enable_timeout_after(TIMEOUT_STATEMENT, 1);
	ASSERT_TRUE(wait_until_queued(SIGALRM));
	EXPECT_FALSE(InterruptPending) << "nothing dispatched the alarm yet";

	CaughtError err = catch_error(run_match);

	EXPECT_EQ(err.sqlerrcode, ERRCODE_QUERY_CANCELED);
	EXPECT_EQ(err.message, "canceling statement due to statement timeout");
	clear_interrupt_state();
}

TEST_F(SignalTest, QueuedTerminationStopsAPattern)
{
	ScopedDeathTestStyle style("fast");

	// Three ways out tell the outcomes apart: status 3 if the signal was not queued in time, 0 if
	// the pattern ran to its end, and the expected 1 if the termination stopped it.
	EXPECT_EXIT(
		{
			print_fatal_reports();
			(void) kill(getpid(), SIGTERM);
			if (!wait_until_queued(SIGTERM))
				_exit(3);
			run_match();
			fprintf(stderr, "the pattern ran to its end\n");
			_exit(0);
		},
		::testing::ExitedWithCode(1),
		regex_quote("[57P01] terminating connection due to administrator command"));
}

TEST_F(SignalTest, SentFloatingPointExceptionIsAnError)
{
	// The signal is sent, not caused by arithmetic, so it can wait in the queue. The test sets no
	// pending flag: the error comes from the handler, once the check runs it.
	send_to_self(SIGFPE);

	CaughtError err = catch_error([] { InterruptCheck(); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_FLOATING_POINT_EXCEPTION);
	EXPECT_EQ(err.message, "floating-point exception");
	EXPECT_EQ(err.detail, "An invalid floating-point operation was signaled. This probably means an "
			  "out-of-range result or an invalid operation, such as division by zero.");
}

TEST_F(SignalTest, CancelWhileWaitingForACommandIsDroppedAtOnce)
{
	DoingCommandRead = true;
	// DoingCommandRead is set first, because from here on a handler may act at once and must find
	// the session idle to drop the cancel.
	prepare_for_client_read();
	EXPECT_TRUE(ImmediateInterruptOK);

	/*
	 * The read's wait runs the handler, which acts at once and drops the
	 * cancel: no interrupt check is needed for the flags to be clear.
	 */
	send_to_self(SIGINT);
	// Only sleeps, without an interrupt check, yet runs the queued handler. Being wrapped in
	// catch_error, a cancel that was wrongly raised shows up as a failed expectation.
	CaughtError err = catch_error([] { vq_usleep(1000); });

	EXPECT_FALSE(err.raised);
	EXPECT_FALSE(vq_signal_queue & vq_sigmask(SIGINT)) << "the handler ran";
	EXPECT_FALSE(QueryCancelPending);
	EXPECT_FALSE(InterruptPending);
	client_read_ended();
	EXPECT_FALSE(ImmediateInterruptOK);
}

TEST_F(SignalTest, TerminationWhileWaitingForACommandEndsTheSessionAtOnce)
{
	ScopedDeathTestStyle style("fast");

	EXPECT_EXIT(
		{
			print_fatal_reports();
			DoingCommandRead = true;
			prepare_for_client_read();
			(void) kill(getpid(), SIGTERM);
			/* No interrupt check: the wait itself must end the session. */
			for (int i = 0; i < vq_test_scaled_ms(1000); i++)
				vq_usleep(1000);
			fprintf(stderr, "still running\n");
			_exit(0);
		},
		::testing::ExitedWithCode(1),
		regex_quote("[57P01] terminating connection due to administrator command"));
}

TEST_F(SignalTest, QuitWarnsAndExitsWithStatusTwo)
{
	ScopedDeathTestStyle style("fast");

	// Installs a hook of its own because print_fatal_reports skips reports below FATAL, and this
	// one is a warning. The child makes no interrupt check and sets no flag: the sleep runs the
	// handler, which ends the process.
	EXPECT_EXIT(
		{
			emit_log_hook = [](ErrorData *edata) {
				fprintf(stderr, "[%s] %s | %s\n", unpack_sql_state(edata->sqlerrcode), edata->message,
						edata->hint ? edata->hint : "");
			};
			(void) kill(getpid(), SIGQUIT);
			for (int i = 0; i < vq_test_scaled_ms(1000); i++)
				vq_usleep(1000);
			_exit(0);
		},
		::testing::ExitedWithCode(2),
		regex_quote("[57P02] terminating connection because of crash of another server process | In a "
					"moment you should be able to reconnect to the database and repeat your command."));
}

TEST(SignalMaskTest, MasksBlockTheSessionsSignals)
{
	wqinitmask();

	struct Case
	{
		int			signo;
		bool		blocked;
		// False for SIGQUIT, SIGALRM and SIGTERM although they are blocked otherwise, so a session
		// can still be ended or timed out while it authenticates.
		bool		during_authentication;
	} cases[] = {
		{SIGHUP, true, true}, {SIGINT, true, true}, {SIGQUIT, true, false}, {SIGFPE, true, true},
		{SIGALRM, true, false}, {SIGTERM, true, false}, {SIGCHLD, true, true}, {SIGWINCH, true, true},
		{SIGUSR1, true, true}, {SIGUSR2, true, true}, {SIGPIPE, false, false}, {SIGCONT, false, false},
	};

	EXPECT_EQ(SignalMaskUnblocked, 0);
	// Starts as the whole blocked mask and loses one bit per row of the table. Whatever remains
	// after the loop is a blocked signal that the table does not list.
	int			others = SignalMaskBlocked;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.signo);
		EXPECT_EQ((SignalMaskBlocked & vq_sigmask(c.signo)) != 0, c.blocked);
		EXPECT_EQ((SignalMaskDuringAuthentication & vq_sigmask(c.signo)) != 0, c.during_authentication);
		others &= ~vq_sigmask(c.signo);
	}
	EXPECT_EQ(others, 0) << "no other signal is blocked";
}

/* Uses about 1 kB of stack per level, checking the depth at the top as every recursive routine does. */
int
recurse(int levels)
{
	// Volatile, so the compiler cannot drop the array and each level really takes its 1024 bytes.
	volatile char frame[1024];

	check_stack_depth();
	frame[0] = static_cast<char>(levels);
	if (levels == 0)
		return frame[0];
	// Adding frame[0] after the call keeps this frame in use until the deeper levels return, so
	// the recursion cannot become a loop that needs no stack.
	return recurse(levels - 1) + frame[0];
}

class StackDepthTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_limit_ = max_stack_depth_bytes;
		// Moves the base to this point, so the depth is measured from here and not from the start
		// of the process. The old base is kept for TearDown.
		saved_base_ = set_stack_base();
	}
	void TearDown() override
	{
		restore_stack_base(saved_base_);
		max_stack_depth_bytes = saved_limit_;
		ContextTest::TearDown();
	}

	long		saved_limit_ = 0;
	char	   *saved_base_ = nullptr;
};

TEST_F(StackDepthTest, DeepRecursionEndsInTheLimitError)
{
	assign_max_stack_depth(100, nullptr);
	EXPECT_EQ(max_stack_depth_bytes, 102400);

	// Levels 50 down to 0 make 51 frames, at least 51 * 1024 = 52224 bytes, which leaves about
	// half of the 102400 for what each call adds.
	EXPECT_FALSE(catch_error([] { (void) recurse(50); }).raised) << "50 kB is within 100 kB";
	EXPECT_FALSE(stack_is_too_deep());

	// Would need over 1000 * 1024 bytes, but the check at the top of each level raises the error
	// after roughly 100 of them, well before the real stack is used up.
	CaughtError err = catch_error([] { (void) recurse(1000); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_STATEMENT_TOO_COMPLEX);
	EXPECT_EQ(err.message, "stack depth limit exceeded");
	EXPECT_EQ(err.hint, "Increase the configuration parameter \"max_stack_depth\" (currently 100kB), "
			  "after ensuring the platform's stack depth limit is adequate.");
}

TEST_F(StackDepthTest, BaseIsSavedAndPutBack)
{
	char	   *mine = stack_base_ptr;

	EXPECT_NE(mine, nullptr);
	// This call also moves the base to the present position, so mine has to be restored before the
	// last expectation.
	EXPECT_EQ(set_stack_base(), mine) << "set_stack_base answers the base it replaced";
	restore_stack_base(nullptr);
	/* Without a base nothing is too deep, however small the limit. */
	max_stack_depth_bytes = 1;
	EXPECT_FALSE(stack_is_too_deep());
	restore_stack_base(mine);
	// The limit is still 1 byte, so with a base even the short distance from SetUp's position is
	// too much.
	EXPECT_TRUE(stack_is_too_deep());
}

/*
 * The check answers from the distance to the base in either direction, and
 * a process without a base takes its first check as the base.
 */
TEST_F(StackDepthTest, CheckMeasuresBothDirectionsAndTakesAMissingBase)
{
	constexpr long kLimit = 1024L * 1024L;
	struct Case
	{
		// On a stack that grows downwards a positive offset puts the base above this frame, as in
		// normal use: kLimit / 2 stands for a depth of 524288 bytes.
		long		base_offset;	/* base minus the position of a local here */
		bool		too_deep;
	};
	// The offsets stay half a limit or more away from the boundary, so the few frames between here
	// and the check cannot tip a case over.
	const Case	cases[] = {
		{kLimit / 2, false},	/* grown by half the limit */
		{2 * kLimit, true},		/* grown by twice the limit */
		{-kLimit / 2, false},	/* above the base by half the limit */
		{-2 * kLimit, true},	/* above the base by twice the limit */
	};
	char		here;

	max_stack_depth_bytes = kLimit;
	for (const Case &c : cases)
	{
		// Calculated on integers, because pointer arithmetic may not leave the object it starts
		// from. The result serves as a position to measure from, not as memory to read.
		restore_stack_base(reinterpret_cast<char *>(reinterpret_cast<intptr_t>(&here) + c.base_offset));

		CaughtError err = catch_error([] { check_stack_depth(); });

		EXPECT_EQ(err.raised, c.too_deep) << "base offset " << c.base_offset;
		if (c.too_deep)
		{
			EXPECT_EQ(err.message, "stack depth limit exceeded");
		}
	}

	// With no base there is nothing to measure against: the next check must pass and record its
	// own position.
	restore_stack_base(nullptr);
	EXPECT_FALSE(catch_error([] { check_stack_depth(); }).raised);
	ASSERT_NE(stack_base_ptr, nullptr) << "the first check records the base";
	EXPECT_LT(std::labs(stack_base_ptr - &here), kLimit) << "the base is the position of that check";
}

TEST(StackDepthSettingTest, LimitLeavesTheReserveOfThePlatformStack)
{
	const long	rlimit = get_stack_depth_rlimit();

	if (rlimit <= 0 || rlimit == LONG_MAX)
		GTEST_SKIP() << "the stack size is unlimited or unknown here";

	// The setting is in kilobytes and the division rounds down. For instance, a stack of 8388608
	// bytes with a reserve of 524288 would give 7680, and 7681 would have to be refused.
	int			largest = static_cast<int>((rlimit - STACK_DEPTH_SLOP) / 1024);
	int			too_large = largest + 1;

	EXPECT_TRUE(check_max_stack_depth(&largest, nullptr, VQC_S_DEFAULT));
	EXPECT_FALSE(check_max_stack_depth(&too_large, nullptr, VQC_S_DEFAULT));
}

}								/* namespace */
