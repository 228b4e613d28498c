/*
 * Tests of the recovery-conflict handler: which conflicts cancel the
 * statement, which end the session and which are ignored, by reason and
 * by the session's transaction state; and the error a cancel becomes.
 */
#include "interrupt_support.h"
#include "session_support.h"
#include "vq_test_death.h"
#include "vq_test_stat_socket.h"

#include <cstring>

#include "utils/errcodes.h"
#include "utils/guc.h"
#include "vqmaster/vqstat.h"

namespace
{

class RecoveryConflictTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		saved_ = InterruptState::save();
		clear_interrupt_state();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		saved_.restore();
		VqClusterSessionTest::TearDown();
	}

	InterruptState saved_ {};
};

enum class Outcome
{
	nothing,
	cancel,
	terminate,
};

TEST_F(RecoveryConflictTest, ReasonAndTransactionStateDecideTheOutcome)
{
	struct Case
	{
		BackendSignalReason reason;
		SessionState state;
		Outcome		outcome;
		bool		may_retry;
	} cases[] = {
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, SessionState::idle, Outcome::nothing, true},
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, SessionState::statement, Outcome::cancel, true},
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, SessionState::block, Outcome::cancel, true},
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, SessionState::subtransaction, Outcome::terminate, true},
		{PROCSIG_RECOVERY_CONFLICT_SNAPSHOT, SessionState::failed_block, Outcome::nothing, true},
		{PROCSIG_RECOVERY_CONFLICT_LOCK, SessionState::statement, Outcome::cancel, true},
		{PROCSIG_RECOVERY_CONFLICT_LOCK, SessionState::subtransaction, Outcome::terminate, true},
		{PROCSIG_RECOVERY_CONFLICT_TABLESPACE, SessionState::block, Outcome::cancel, true},
		{PROCSIG_RECOVERY_CONFLICT_TABLESPACE, SessionState::idle, Outcome::nothing, true},
		{PROCSIG_RECOVERY_CONFLICT_DATABASE, SessionState::idle, Outcome::terminate, false},
		{PROCSIG_RECOVERY_CONFLICT_DATABASE, SessionState::failed_block, Outcome::terminate, false},
		/* Without a pin that delays recovery, or a lock wait, this process is not in the way. */
		{PROCSIG_RECOVERY_CONFLICT_BUFFERPIN, SessionState::statement, Outcome::nothing, true},
		{PROCSIG_RECOVERY_CONFLICT_STARTUP_DEADLOCK, SessionState::statement, Outcome::nothing, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.reason) + " " + session_state_name(c.state));
		clear_interrupt_state();
		enter_session_state(c.state);
		MyProc->procLatch.set_flag.store(0);

		RecoveryConflictInterrupt(c.reason);

		EXPECT_EQ(ConflictReasonInForce, c.reason) << "the reason is always recorded";
		EXPECT_EQ(ConflictCancelRequested, c.outcome != Outcome::nothing);
		EXPECT_EQ(InterruptPending != 0, c.outcome != Outcome::nothing);
		EXPECT_EQ(QueryCancelPending != 0, c.outcome == Outcome::cancel);
		EXPECT_EQ(ProcDiePending != 0, c.outcome == Outcome::terminate);
		EXPECT_EQ(ConflictMayRetry, c.may_retry);
		EXPECT_EQ(MyProc->procLatch.set_flag.load() != 0, c.outcome != Outcome::nothing)
			<< "a wait ends only when there is something to do";
		vq_test_leave_transaction();
	}
	clear_interrupt_state();
}

TEST_F(RecoveryConflictTest, CancelBecomesARetryableError)
{
	const bool	saved_track_counts = vqstat_track_counts;

	ASSERT_TRUE(vq_test_ensure_stat_socket());
	vqstat_track_counts = true;
	vq_test_drain_stat_socket();
	enter_session_state(SessionState::statement);
	RecoveryConflictInterrupt(PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);

	CaughtError err = catch_error([] { InterruptCheck(); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_T_R_SERIALIZATION_FAILURE);
	EXPECT_EQ(err.message, "canceling statement due to conflict with recovery");
	EXPECT_EQ(err.detail, "User query might have needed to see row versions that must be removed.");
	EXPECT_FALSE(ConflictCancelRequested);
	/* Counted: one datagram with the database and the reason. */
	std::vector<std::string> sent = vq_test_stat_datagrams();
	vqstat_track_counts = saved_track_counts;

	ASSERT_EQ(sent.size(), 1u);
	ASSERT_EQ(sent[0].size(), sizeof(StatRecoveryConflictMsg));

	StatRecoveryConflictMsg msg;

	memcpy(&msg, sent[0].data(), sizeof(msg));
	EXPECT_EQ(msg.hdr.kind, VQSTAT_MTYPE_RECOVERYCONFLICT);
	EXPECT_EQ(msg.databaseid, MyDatabaseId);
	EXPECT_EQ(msg.reason, PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);
}

/*
 * A cancel the conflict asked for is taken when the session next checks.
 * When the statement finished first and the session waits for a command
 * outside any transaction, nothing holds recovery back any more: the
 * session goes on (a user's cancel at that point is dropped too).  Idle in
 * a transaction block it still holds its snapshot, and a cancel cannot
 * reach it: the session ends, saying so.
 */
TEST_F(RecoveryConflictTest, AConflictTakenWhileIdleEndsOnlyASessionInATransaction)
{
	enter_session_state(SessionState::statement);
	RecoveryConflictInterrupt(PROCSIG_RECOVERY_CONFLICT_SNAPSHOT);
	ASSERT_TRUE(ConflictCancelRequested);
	vq_test_leave_transaction();
	DoingCommandRead = true;

	EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised);
	EXPECT_FALSE(ConflictCancelRequested);
	EXPECT_FALSE(QueryCancelPending);
	DoingCommandRead = false;
	EXPECT_FALSE(catch_error([] { InterruptCheck(); }).raised) << "the next statement runs";

	ScopedDeathTestStyle style("fast");

	clear_interrupt_state();
	EXPECT_EXIT(
		{
			print_fatal_reports();
			enter_session_state(SessionState::block);
			RecoveryConflictInterrupt(PROCSIG_RECOVERY_CONFLICT_TABLESPACE);
			DoingCommandRead = true;
			InterruptCheck();
			fprintf(stderr, "returned\n");
			_exit(0);
		},
		::testing::ExitedWithCode(1),
		regex_quote("[40001] terminating connection due to conflict with recovery | User was or might have been "
					"using tablespace that must be dropped. | In a moment you should be able to reconnect to the "
					"database and repeat your command."));
}

TEST(RecoveryConflictReasonTest, UnknownReasonIsFatal)
{
	ScopedDeathTestStyle style("fast");

	EXPECT_EXIT(
		{
			print_fatal_reports();
			RecoveryConflictInterrupt(PROCSIG_NOTIFY_INTERRUPT);
			_exit(0);
		},
		::testing::ExitedWithCode(1), regex_quote("unrecognized conflict mode: 1"));
}

}								/* namespace */
