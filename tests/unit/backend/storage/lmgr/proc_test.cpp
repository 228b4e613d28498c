/*
 * proc_test.cpp
 *	  Process records (free lists, their limits, reuse, the semaphore drain
 *	  and wake-ups), supervisor child slots and process signals, with real
 *	  processes.
 */
#include "multiproc.h"

#include "commands/async.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/backendid.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/procsignal.h"
#include "storage/sinvaladt.h"
#include "storage/vqmsignal.h"
#include "tcop/tcopprot.h"

#include <atomic>
#include <unistd.h>

namespace
{

struct Board
{
	std::atomic<int32> ready;
	std::atomic<int32> release;
	std::atomic<int32> procIndex[8];
	std::atomic<int32> pid[8];
	std::atomic<int32> seen[8];
	std::atomic<int32> woken;
};

Board *
board()
{
	return static_cast<Board *>(multiproc_shared_area());
}

/* argv: its index on the board.  Records its record, then holds it until released. */
int
hold_record_body(char **argv)
{
	int			me = atoi(argv[1]);

	board()->procIndex[me] = MyProc->procIndex;
	board()->ready++;
	CHILD_CHECK(poll_until([] { return board()->release.load() != 0; }, 5000));
	return 0;
}

VQ_MULTIPROC_ROLE(hold_session)
{
	return hold_record_body(argv);
}

VQ_MULTIPROC_AUTOVACUUM_ROLE(hold_autovacuum)
{
	CHILD_CHECK(MyVqXact->vacuumFlags == PROC_IS_AUTOVACUUM);
	return hold_record_body(argv);
}

VQ_MULTIPROC_AUX_ROLE(hold_auxiliary)
{
	return hold_record_body(argv);
}

class ProcTest : public MultiProcTest
{
protected:
	void WaitReady(int n)
	{
		for (int i = 0; i < vq_test_scaled_ms(5000) && board()->ready.load() < n; i++)
			vq_usleep(1000);
		ASSERT_EQ(board()->ready.load(), n);
	}
};

TEST_F(ProcTest, SessionsRunOutWhileOtherListsHaveRecords)
{
	settings_.max_connections = 2;
	StartSharedMemory();

	EXPECT_TRUE(HaveNFreeProcs(0));
	EXPECT_TRUE(HaveNFreeProcs(2));
	EXPECT_FALSE(HaveNFreeProcs(3));

	StartRole("hold_session", {"0"});
	StartRole("hold_session", {"1"});
	WaitReady(2);
	EXPECT_FALSE(HaveNFreeProcs(1));

	/* The lists' heads are their highest indexes. */
	std::vector<int> taken = {board()->procIndex[0], board()->procIndex[1]};

	std::sort(taken.begin(), taken.end());
	EXPECT_EQ(taken, (std::vector<int>{0, 1}));

	int			third = StartRole("hold_session", {"2"});
	int			autovac = StartRole("hold_autovacuum", {"3"});

	WaitReady(3);
	EXPECT_EQ(board()->procIndex[3].load(), settings_.max_connections + settings_.autovacuum_max_workers)
		<< "the autovacuum list's head";
	/*
	 * The third session must have tried (and failed) while both records are
	 * held: releasing the holders first would let a slow starter find one.
	 */
	WaitOne(third);
	board()->release = 1;

	std::vector<RoleResult> results = WaitAll();

	EXPECT_EQ(results[third].exit_code, 1) << "FATAL \"sorry, too many clients already\"";
	EXPECT_TRUE(results[third].slot_clean) << "it never marked its slot active";
	EXPECT_EQ(results[autovac].exit_code, 0);
	EXPECT_EQ(results[0].exit_code, 0);
	EXPECT_EQ(results[1].exit_code, 0);
	EXPECT_TRUE(results[0].slot_clean);
	EXPECT_TRUE(HaveNFreeProcs(2)) << "records given back at exit";
}

using ProcDeathTest = ProcTest;

TEST_F(ProcDeathTest, NoRecordOrSlotLeftIsTooManyClients)
{
	StartSharedMemory();
	Log_error_verbosity = VQERROR_VERBOSE;
	EXPECT_EXIT(
		{
			ProcGlobal->freeProcs = nullptr;
			InitProcess();
		},
		testing::ExitedWithCode(1), "FATAL:  53300: sorry, too many clients already");
	EXPECT_EXIT(
		{
			shmInvalBuffer->maxBackends = 1;
			shmInvalBuffer->lastBackend = 1;
			shmInvalBuffer->procState[0].procPid = 1;	/* taken by another */
			SharedInvalBackendInit(false);
		},
		testing::ExitedWithCode(1), "FATAL:  53300: sorry, too many clients already");
	EXPECT_EXIT(
		{
			for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
				AuxiliaryProcs[i].pid = 1;	/* taken by others */
			InitAuxiliaryProcess();
		},
		testing::ExitedWithCode(1), "FATAL:  XX000: all AuxiliaryProcs are in use");
	Log_error_verbosity = VQERROR_DEFAULT;
}

VQ_MULTIPROC_ROLE(note_record)
{
	board()->procIndex[atoi(argv[1])] = MyProc->procIndex;
	return 0;
}

/*
 * A record's cached subtransaction ids, as others read them: the count
 * covers exactly the ids written, each of them is in progress, and with
 * the cache full a further id only marks the record overflowed.
 */
TEST_F(ProcTest, CachedSubtransactionIdsArePublishedUpToTheCount)
{
	StartSharedMemory();
	InitProcess();
	constexpr TransactionId kFirst = 1000;

	for (int i = 0; i < VQPROC_MAX_CACHED_SUBXIDS; i++)
	{
		vq_cache_subxid(MyProc, MyVqXact, kFirst + i);
		ASSERT_EQ(vq_cached_subxid_count(MyVqXact), i + 1);
		EXPECT_EQ(MyProc->subxids.xids[i], kFirst + i);
		EXPECT_TRUE(TransactionIdIsInProgress(kFirst + i)) << i;
	}
	EXPECT_FALSE(MyVqXact->overflowed.load());
	vq_cache_subxid(MyProc, MyVqXact, kFirst + VQPROC_MAX_CACHED_SUBXIDS);
	EXPECT_TRUE(MyVqXact->overflowed.load());
	EXPECT_EQ(vq_cached_subxid_count(MyVqXact), VQPROC_MAX_CACHED_SUBXIDS);
}

TEST_F(ProcTest, RecordsAreReusedLastInFirstOut)
{
	StartSharedMemory();
	StartRole("note_record", {"0"});
	WaitAll();
	StartRole("note_record", {"1"});
	WaitAll();
	EXPECT_EQ(board()->procIndex[0].load(), settings_.max_connections - 1);
	EXPECT_EQ(board()->procIndex[1].load(), board()->procIndex[0].load());
}

TEST_F(ProcTest, FifthAuxiliaryProcessIsRefused)
{
	StartSharedMemory();
	for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
		StartRole("hold_auxiliary", {std::to_string(i)});
	WaitReady(NUM_AUXILIARY_PROCS);
	int			fifth = StartRole("hold_auxiliary", {"4"});

	/* The fifth fails while the four hold their records; then they are released. */
	EXPECT_EQ(WaitOne(fifth).exit_code, 1) << "FATAL \"all AuxiliaryProcs are in use\"";
	board()->release = 1;

	std::vector<RoleResult> results = WaitAll();

	for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
		EXPECT_EQ(results[i].exit_code, 0);
	for (int i = 0; i < NUM_AUXILIARY_PROCS; i++)
		EXPECT_EQ(AuxiliaryProcs[i].pid.load(), 0) << "auxiliary record " << i << " freed";
}

VQ_MULTIPROC_ROLE(wait_for_wakeup)
{
	board()->pid[0] = MyProcPid;
	board()->ready = 1;
	ProcWaitForSignal();
	board()->woken = 1;
	return 0;
}

TEST_F(ProcTest, StaleWakeupIsDrainedAndProcSendSignalWakes)
{
	StartSharedMemory();
	/* A pending wake-up on the record the next session takes. */
	VQSemaphoreUnlock(&ProcGlobal->freeProcs->sem);

	StartRole("wait_for_wakeup");
	WaitReady(1);
	vq_usleep(vq_test_scaled_ms(50) * 1000L);
	EXPECT_EQ(board()->woken.load(), 0) << "the first wait really waits";
	ProcSendSignal(board()->pid[0]);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(board()->woken.load(), 1);
}

TEST_F(ProcTest, ChildSlotsAreHandedOutDownwardsInARing)
{
	StartSharedMemory();
	VQMSignalState->num_child_flags = 4;
	VQMSignalState->next_child_flag = 0;
	for (int i = 0; i < 4; i++)
		VQMSignalState->VQMChildFlags[i] = VQM_CHILD_UNUSED;

	std::vector<int> got;

	for (int i = 0; i < 4; i++)
		got.push_back(AssignVqmasterChildSlot());
	EXPECT_EQ(got, (std::vector<int>{4, 3, 2, 1}));
	EXPECT_TRUE(ReleaseVqmasterChildSlot(3));
	EXPECT_EQ(AssignVqmasterChildSlot(), 3);

	/* A slot left active (a child that died without cleaning up) releases as false. */
	VQMSignalState->VQMChildFlags[1] = VQM_CHILD_ACTIVE;
	EXPECT_FALSE(ReleaseVqmasterChildSlot(2));
	VQMSignalState->VQMChildFlags[0] = VQM_CHILD_WALSENDER;
	EXPECT_TRUE(IsVqmasterChildWalSender(1));
	EXPECT_FALSE(IsVqmasterChildWalSender(4));
}

VQ_MULTIPROC_ROLE(die_without_cleanup)
{
	_exit(0);
}

TEST_F(ProcTest, ChildThatSkipsItsExitLeavesItsSlotActive)
{
	StartSharedMemory();
	int			crashed = StartRole("die_without_cleanup");
	int			clean = StartRole("note_record", {"0"});
	std::vector<RoleResult> results = WaitAll();

	EXPECT_EQ(results[crashed].exit_code, 0);
	EXPECT_FALSE(results[crashed].slot_clean);
	EXPECT_TRUE(results[clean].slot_clean);
}

/*
 * argv: board index, process-signal slot (0: its backend id).  Takes the
 * slot, then waits for one signal reason and records which arrived.
 */
VQ_MULTIPROC_ROLE(await_signal)
{
	int			me = atoi(argv[1]);
	int			slot = atoi(argv[2]);

	ProcSignalInit(slot);
	board()->pid[me] = MyProcPid;
	board()->ready++;
	CHILD_CHECK(
		poll_until([] { return notifyInterruptOccurred || ConflictReasonInForce != 0; }, 5000));
	/* Give a second, wrong reason time to arrive as well. */
	vq_usleep(vq_test_scaled_ms(20) * 1000L);
	board()->seen[me] = notifyInterruptOccurred ? 100 : ConflictReasonInForce;
	return 0;
}

TEST_F(ProcTest, SignalByReasonReachesTheRightProcess)
{
	StartSharedMemory();
	int			aux_slot = MaxBackends + 2 + 1;	/* auxiliary process type 2 */

	StartRole("await_signal", {"0", "1"});
	StartRole("await_signal", {"1", "2"});
	StartRole("await_signal", {"2", std::to_string(aux_slot)});
	WaitReady(3);

	EXPECT_EQ(SendProcSignal(board()->pid[0], PROCSIG_RECOVERY_CONFLICT_LOCK, 1), 0);
	EXPECT_EQ(SendProcSignal(board()->pid[1], PROCSIG_NOTIFY_INTERRUPT, 2), 0);
	EXPECT_EQ(SendProcSignal(board()->pid[1], PROCSIG_NOTIFY_INTERRUPT, 2), 0);
	/* With no backend id the slots are searched from the top: the auxiliary process. */
	EXPECT_EQ(SendProcSignal(board()->pid[2], PROCSIG_RECOVERY_CONFLICT_BUFFERPIN, InvalidBackendId), 0);

	/* A wrong backend id or an unknown process: no signal, ESRCH. */
	errno = 0;
	EXPECT_EQ(SendProcSignal(board()->pid[0], PROCSIG_NOTIFY_INTERRUPT, 2), -1);
	EXPECT_EQ(errno, ESRCH);
	EXPECT_EQ(SendProcSignal(getpid(), PROCSIG_NOTIFY_INTERRUPT, InvalidBackendId), -1);

	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(board()->seen[0].load(), PROCSIG_RECOVERY_CONFLICT_LOCK);
	EXPECT_EQ(board()->seen[1].load(), 100) << "notify";
	EXPECT_EQ(board()->seen[2].load(), PROCSIG_RECOVERY_CONFLICT_BUFFERPIN);

	/* The slots were given back at exit. */
	errno = 0;
	EXPECT_EQ(SendProcSignal(board()->pid[2], PROCSIG_NOTIFY_INTERRUPT, InvalidBackendId), -1);
}

}								/* namespace */
