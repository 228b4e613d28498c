/*
 * sinval_test.cpp
 *	  The shared invalidation queue: registration, batches, a reader far
 *	  behind signalled across processes, reset of a reader that fell too far
 *	  behind, rebasing of the message numbers, the slot count, and local
 *	  transaction ids.
 */
#include "multiproc.h"
#include "vq_test_xact.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/backendid.h"
#include "storage/procsignal.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"

#include <atomic>

namespace
{

/*
 * Message n: a catalog-cache message (kind 0) of a database nobody is in,
 * carrying n as its hash value, so that a reader applying it changes nothing.
 */
SharedInvalidMessage
message(uint32 n)
{
	SharedInvalidMessage m;
	const uint32 nobodys_database = 0xFFFFFFF0u;

	memset(&m, 0, sizeof(m));
	memcpy(m.data + 4, &nobodys_database, sizeof(nobodys_database));
	memcpy(m.data + 8, &n, sizeof(n));
	return m;
}

uint32
number_of(const SharedInvalidMessage &m)
{
	uint32		n;

	memcpy(&n, m.data + 8, sizeof(n));
	return n;
}

void
send_numbered(uint32 from, int count)
{
	std::vector<SharedInvalidMessage> msgs;

	for (int i = 0; i < count; i++)
		msgs.push_back(message(from + i));
	SendSharedInvalidMessages(msgs.data(), count);
}

std::vector<uint32> received;
int			resets = 0;

void
collect(SharedInvalidMessage *msg)
{
	received.push_back(number_of(*msg));
}

void
count_reset(void)
{
	resets++;
}

class SinvalTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		StartSharedMemory();
		received.clear();
		resets = 0;
	}

	void		ExpectReaderReceivesAll(const char *role);
};

TEST_F(SinvalTest, NewReaderSeesNothingOldAndReadsInOrder)
{
	send_numbered(0, 100);
	SharedInvalBackendInit(false);
	EXPECT_EQ(MyBackendId, 1);

	SharedInvalidMessage buf[MAXINVALMSGS];

	EXPECT_EQ(SIGetDataEntries(buf, MAXINVALMSGS), 0);

	send_numbered(1000, 100);
	std::vector<int> fetches;
	int			n;

	while ((n = SIGetDataEntries(buf, MAXINVALMSGS)) > 0)
		fetches.push_back(n);
	EXPECT_EQ(fetches, (std::vector<int>{32, 32, 32, 4}));

	send_numbered(2000, 70);
	uint64		before = receivedInvalCount;

	ReceiveSharedInvalidMessages(collect, count_reset);
	ASSERT_EQ(received.size(), 70u);
	for (uint32 i = 0; i < 70; i++)
		EXPECT_EQ(received[i], 2000 + i);
	EXPECT_EQ(receivedInvalCount - before, 70u);
	EXPECT_EQ(resets, 0);
}

TEST_F(SinvalTest, ReaderIsResetWhenAWriterNeedsItsSpace)
{
	SharedInvalBackendInit(false);
	send_numbered(0, MAXNUMMESSAGES - 64);
	EXPECT_FALSE(shmInvalBuffer->procState[0].resetState);
	send_numbered(0, 100);
	EXPECT_TRUE(shmInvalBuffer->procState[0].resetState) << "the ring had no room for the rest";

	ReceiveSharedInvalidMessages(collect, count_reset);
	EXPECT_EQ(resets, 1);
	EXPECT_TRUE(received.empty()) << "a reset reader is told to discard, not given lost messages";
	EXPECT_FALSE(shmInvalBuffer->procState[0].resetState);
	ReceiveSharedInvalidMessages(collect, count_reset);
	EXPECT_EQ(resets, 1) << "the reset is reported once";
}

TEST_F(SinvalTest, FarBehindReaderIsReset)
{
	SharedInvalBackendInit(false);
	QueueReaderSlot  &me = shmInvalBuffer->procState[0];

	send_numbered(0, MAXNUMMESSAGES);
	EXPECT_FALSE(me.resetState) << "a full ring still holds every message";
	EXPECT_TRUE(me.signaled) << "signalled once it was more than 2048 behind";
	send_numbered(0, 1);
	EXPECT_TRUE(me.resetState);
	SharedInvalidMessage buf[MAXINVALMSGS];

	EXPECT_EQ(SIGetDataEntries(buf, MAXINVALMSGS), -1);
	EXPECT_EQ(me.nextMsgNum, shmInvalBuffer->maxMsgNum);
	EXPECT_FALSE(me.signaled);
	EXPECT_FALSE(me.resetState);
}

TEST_F(SinvalTest, NumbersAreRebasedWithoutLoss)
{
	SharedInvalBackendInit(false);
	const int32 near = MSGNUMWRAPAROUND - 10;

	shmInvalBuffer->minMsgNum = shmInvalBuffer->maxMsgNum = near;
	shmInvalBuffer->procState[0].nextMsgNum = near;

	send_numbered(0, 100);
	ReceiveSharedInvalidMessages(collect, count_reset);
	SICleanupQueue(false, 0);
	EXPECT_EQ(shmInvalBuffer->maxMsgNum, 90);
	EXPECT_EQ(shmInvalBuffer->minMsgNum, 90);
	EXPECT_EQ(shmInvalBuffer->procState[0].nextMsgNum, 90);

	send_numbered(100, 50);
	ReceiveSharedInvalidMessages(collect, count_reset);
	ASSERT_EQ(received.size(), 150u);
	for (uint32 i = 0; i < 150; i++)
		ASSERT_EQ(received[i], i);
	EXPECT_EQ(resets, 0);
}

TEST_F(SinvalTest, LocalTransactionIdsSkipZero)
{
	shmInvalBuffer->procState[0].nextLXID = 0xFFFFFFFF;
	SharedInvalBackendInit(false);
	EXPECT_EQ(GetNextLocalTransactionId(), 0xFFFFFFFFu);
	EXPECT_EQ(GetNextLocalTransactionId(), 1u);
}

struct Board
{
	std::atomic<int32> ready;
	std::atomic<int32> release[4];
	std::atomic<int32> pid;
	std::atomic<int32> received;
	std::atomic<int32> sent;
	std::atomic<int32> backend_id[4];
};

Board *
board()
{
	return static_cast<Board *>(multiproc_shared_area());
}

/* argv: index.  Registers, then stays until released. */
VQ_MULTIPROC_ROLE(idle_reader)
{
	int			me = atoi(argv[1]);

	SharedInvalBackendInit(false);
	board()->backend_id[me] = MyBackendId;
	board()->ready++;
	for (int i = 0; i < vq_test_scaled_ms(5000) && !board()->release[me].load(); i++)
		vq_usleep(1000);
	return 0;
}

TEST_F(SinvalTest, LastBackendFollowsTheTopSlot)
{
	for (int i = 0; i < 3; i++)
	{
		StartRole("idle_reader", {std::to_string(i)});
		for (int t = 0; t < vq_test_scaled_ms(5000) && board()->ready.load() <= i; t++)
			vq_usleep(1000);
	}
	ASSERT_EQ(board()->ready.load(), 3);
	EXPECT_EQ(shmInvalBuffer->lastBackend, 3);
	EXPECT_EQ(board()->backend_id[2].load(), 3);

	board()->release[1] = 1;
	WaitOne(1);
	EXPECT_EQ(shmInvalBuffer->lastBackend, 3);
	EXPECT_EQ(shmInvalBuffer->procState[1].procPid, 0);

	board()->release[2] = 1;
	WaitOne(2);
	EXPECT_EQ(shmInvalBuffer->lastBackend, 1);
	board()->release[0] = 1;
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(shmInvalBuffer->lastBackend, 0);
}

int			catchup_messages = 0;

void
count_message(SharedInvalidMessage *)
{
	catchup_messages++;
}

/*
 * Waits (bounded) until the sender has written every message.  The catch-up
 * signal goes out while the sender is still writing, so a reader that read
 * at once would see only part of the batch whenever the sender is slow.
 */
bool
wait_until_all_sent(void)
{
	return poll_until([] { return board()->sent.load() != 0; }, 5000);
}

/* Registers, then idles until the catch-up signal comes, and reads the queue then. */
VQ_MULTIPROC_ROLE(slow_reader)
{
	SharedInvalBackendInit(false);
	ProcSignalInit(MyBackendId);
	board()->pid = MyProcPid;
	board()->ready = 1;
	for (int i = 0; i < vq_test_scaled_ms(5000) && !catchupPending; i++)
		vq_usleep(1000);
	CHILD_CHECK(catchupPending);
	CHILD_CHECK(wait_until_all_sent());
	CHILD_CHECK(shmInvalBuffer->procState[MyBackendId - 1].signaled);
	ReceiveSharedInvalidMessages(count_message, [] {});
	board()->received = catchup_messages;
	CHILD_CHECK(!shmInvalBuffer->procState[MyBackendId - 1].signaled);
	CHILD_CHECK(!catchupPending);
	return 0;
}

/*
 * Starts a reader role, waits until it is ready, sends it 3000 messages and
 * expects it to have received them all.
 */
void
SinvalTest::ExpectReaderReceivesAll(const char *role)
{
	StartRole(role);
	for (int t = 0; t < vq_test_scaled_ms(5000) && !board()->ready.load(); t++)
		vq_usleep(1000);
	ASSERT_EQ(board()->ready.load(), 1);

	send_numbered(0, 3000);
	board()->sent = 1;
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(board()->received.load(), 3000);
}

TEST_F(SinvalTest, ReaderFarBehindIsSignalledToCatchUp)
{
	ExpectReaderReceivesAll("slow_reader");
}

/*
 * Idles with the catch-up interrupt enabled: the signal itself reads the
 * queue.  The signal is held queued until every message is in, so that its
 * handler sees the whole batch however slow the sender is.
 */
VQ_MULTIPROC_ROLE(idle_enabled_reader)
{
	SharedInvalBackendInit(false);
	ProcSignalInit(MyBackendId);
	/* Reading at the signal runs a transaction command, whose end visits the portals. */
	vq_test_enable_portals();
	EnableCatchupInterrupt();
	int			old_mask = wqsigsetmask(vq_sigmask(SIGUSR1));

	board()->ready = 1;
	CHILD_CHECK(wait_until_all_sent());
	CHILD_CHECK(receivedInvalCount == 0);
	wqsigsetmask(old_mask);
	for (int i = 0; i < vq_test_scaled_ms(5000) && receivedInvalCount < 3000; i++)
		vq_usleep(1000);
	CHILD_CHECK(DisableCatchupInterrupt());
	board()->received = static_cast<int32>(receivedInvalCount);
	CHILD_CHECK(!catchupPending);
	CHILD_CHECK(!shmInvalBuffer->procState[MyBackendId - 1].signaled);
	return 0;
}

TEST_F(SinvalTest, EnabledCatchupReadsTheQueueFromTheSignal)
{
	ExpectReaderReceivesAll("idle_enabled_reader");
}

}								/* namespace */
