/*
 * bufmgr_multiproc_test.cpp
 *	  The buffer manager between processes: readers of the same missing
 *	  pages share one read, a page dirtied again during its write stays
 *	  dirty, a cleanup-lock waiter sleeps until the last other pin goes
 *	  (and a second waiter is refused), a failed write leaves the buffer
 *	  dirty and the second failure warns, and dropping a relation waits for
 *	  another process's pin.
 */
#include "buffer_test_support.h"

#include <atomic>
#include <cstring>

#include "storage/proc.h"
#include "storage/standby.h"
#include "utils/guc.h"
#include "utils/timeout.h"
#include "utils/errcodes.h"

namespace
{

struct Board
{
	std::atomic<int32> ready;
	std::atomic<int32> reads;
	std::atomic<int32> pinned;
	std::atomic<int32> release;
	std::atomic<int32> seq;
	std::atomic<int32> unpinned_at;
	std::atomic<int32> locked_at;
	std::atomic<int32> second_refused;
	std::atomic<int32> delays_recovery;
	std::atomic<int32> lock_wait_refused;
	std::atomic<int32> writing;
	std::atomic<int32> hinted;
	std::atomic<int32> still_dirty;
	std::atomic<int32> warnings[2];
	std::atomic<int32> warning_code[2];
	char		warning[2][200];
	char		detail[2][200];
};

Board *
board()
{
	return static_cast<Board *>(multiproc_shared_area());
}

/* argv: relation, number of blocks.  Reads every block once everybody is ready. */
VQ_MULTIPROC_ROLE(read_all)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));
	BlockNumber nblocks = atoi(argv[2]);

	board()->ready++;
	CHILD_CHECK(wait_until([] { return board()->ready.load() == 2; }));
	for (BlockNumber b = 0; b < nblocks; b++)
	{
		Buffer		buf = ReadBuffer(&rel, b);

		CHILD_CHECK(test_page_block(BufferGetPage(buf)) == b);
		ReleaseBuffer(buf);
	}
	board()->reads += fd_fault_calls(FdFaultOp::Read);
	return 0;
}

class BufmgrMultiProcTest : public BufferTest
{
public:
	using BufferTest::StartPool;
	using MultiProcTest::StartRole;
	using MultiProcTest::WaitAll;
};

TEST_F(BufmgrMultiProcTest, ReadersOfTheSameMissingPagesShareOneRead)
{
	StartPool(64);
	constexpr int kBlocks = 48;

	make_rel_file(test_node(20), kBlocks);
	StartRole("read_all", {"20", std::to_string(kBlocks)});
	StartRole("read_all", {"20", std::to_string(kBlocks)});
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->reads.load(), kBlocks);
}

/* argv: relation, milliseconds to hold (0: until released).  Pins block 0 meanwhile. */
VQ_MULTIPROC_ROLE(pin_block)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));
	int			hold_ms = atoi(argv[2]);
	Buffer		buf = ReadBuffer(&rel, 0);

	board()->pinned = 1;
	if (hold_ms > 0)
		usleep(hold_ms * 1000);
	else
		CHILD_CHECK(wait_until([] { return board()->release.load() != 0; }));
	board()->delays_recovery = HoldingBufferPinThatDelaysRecovery() ? 1 : 0;
	/* About to wait for a lock while holding that pin: the wait could never end. */
	CaughtError e = catch_error([] { CheckRecoveryConflictDeadlock(); });

	board()->lock_wait_refused = e.raised && e.sqlerrcode == ERRCODE_T_R_DEADLOCK_DETECTED &&
		e.message == "canceling statement due to conflict with recovery" &&
		e.detail == "User transaction caused buffer deadlock with recovery.";
	board()->unpinned_at = ++board()->seq;
	ReleaseBuffer(buf);
	return 0;
}

/* argv: relation, whether it runs as the startup process of a hot standby.  Takes a cleanup lock of block 0. */
VQ_MULTIPROC_ROLE(cleanup_lock)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));

	standbyState = atoi(argv[2]) ? 3 : 0;
	/* As the startup process: its standby timeouts registered; it waits for the pin forever. */
	InitializeTimeouts();
	RegisterTimeout(TIMEOUT_STANDBY_DEADLOCK, StandbyDeadLockHandler);
	RegisterTimeout(TIMEOUT_STANDBY, StandbyTimeoutHandler);
	max_standby_archive_delay = -1;
	Buffer		buf = ReadBuffer(&rel, 0);

	LockBufferForCleanup(buf);
	board()->locked_at = ++board()->seq;
	CHILD_CHECK(desc_of(buf)->refcount == 1);
	CHILD_CHECK(!(flags_of(buf) & BUFFER_PIN_COUNT_WAITER));
	UnlockReleaseBuffer(buf);
	return 0;
}

/* argv: relation.  Wants a cleanup lock while another process waits for one. */
VQ_MULTIPROC_ROLE(second_cleanup_waiter)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));
	Buffer		buf = ReadBuffer(&rel, 0);
	CaughtError e = catch_buffer_error([&] { LockBufferForCleanup(buf); });

	CHILD_CHECK(e.message == "multiple backends attempting to wait for pincount 1");
	CHILD_CHECK(!LWLockHeldByMe(desc_of(buf)->content_lock));
	board()->second_refused = 1;
	ReleaseBuffer(buf);
	return 0;
}

/* A cleanup-lock waiter, a second one refused, and the last other pin going. */
void
cleanup_wait_case(BufmgrMultiProcTest *test, bool hot_standby)
{
	test->StartPool(16);
	make_rel_file(test_node(21), 1);

	test->StartRole("pin_block", {"21", "0"});
	ASSERT_TRUE(wait_until([] { return board()->pinned.load() != 0; }));
	test->StartRole("cleanup_lock", {"21", hot_standby ? "1" : "0"});

	/* The only buffer in use is the first one of the free list. */
	BufferDesc *buf = &BufferDescriptors[0];

	ASSERT_TRUE(wait_until([&] { return (buffer_flags(buf) & BUFFER_PIN_COUNT_WAITER) != 0; }));
	if (hot_standby)
	{
		ASSERT_TRUE(wait_until([] { return GetStartupBufferPinWaitBufId() == 0; }))
			<< "the startup process publishes the buffer it waits for";
	}
	test->StartRole("second_cleanup_waiter", {"21"});
	ASSERT_TRUE(wait_until([] { return board()->second_refused.load() != 0; }));
	usleep(vq_test_scaled_ms(20) * 1000);
	EXPECT_EQ(board()->locked_at.load(), 0) << "the waiter must still sleep";

	board()->release = 1;
	for (const RoleResult &r : test->WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_LT(board()->unpinned_at.load(), board()->locked_at.load());
	EXPECT_EQ(board()->delays_recovery.load(), hot_standby ? 1 : 0);
	EXPECT_EQ(board()->lock_wait_refused.load(), hot_standby ? 1 : 0);
	EXPECT_EQ(GetStartupBufferPinWaitBufId(), -1);
	EXPECT_EQ(buf->refcount, 0u);
}

TEST_F(BufmgrMultiProcTest, CleanupLockWaitsForTheLastOtherPin)
{
	cleanup_wait_case(this, false);
}

TEST_F(BufmgrMultiProcTest, StartupProcessWaitsForThePinThatDelaysRecovery)
{
	cleanup_wait_case(this, true);
}

/* A write that stops before smgrwrite until another process set a hint. */
void
wait_for_hint(const BufferDesc *)
{
	board()->writing = 1;
	if (!wait_until([] { return board()->hinted.load() != 0; }))
		_exit(98);
}

void
ignore_flush(WalPosition)
{
}

VQ_MULTIPROC_ROLE(write_slowly)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));

	CHILD_CHECK(wait_until([] { return board()->pinned.load() != 0; }));
	Buffer		buf = ReadBuffer(&rel, 0);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	BufferGetPage(buf)[7000] = 1;
	MarkBufferDirty(buf);
	LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	LockBuffer(buf, BUFFER_LOCK_SHARE);

	BufferWriteObserver observer = {ignore_flush, wait_for_hint};

	buffer_write_observer = &observer;
	FlushOneBuffer(buf);
	buffer_write_observer = nullptr;
	board()->still_dirty = (flags_of(buf) & BUFFER_DIRTY) ? 1 : 0;
	UnlockReleaseBuffer(buf);
	return 0;
}

VQ_MULTIPROC_ROLE(set_hint)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));
	Buffer		buf = ReadBuffer(&rel, 0);

	/* The writer starts only once this pin is there: a read that waited for its write would never end. */
	board()->pinned = 1;
	CHILD_CHECK(wait_until([] { return board()->writing.load() != 0; }));
	LockBuffer(buf, BUFFER_LOCK_SHARE);
	MarkBufferDirtyHint(buf, true);
	board()->hinted = 1;
	UnlockReleaseBuffer(buf);
	return 0;
}

TEST_F(BufmgrMultiProcTest, PageDirtiedDuringItsWriteStaysDirty)
{
	StartPool(16);
	make_rel_file(test_node(22), 1);
	StartRole("set_hint", {"22"});
	StartRole("write_slowly", {"22"});
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
	EXPECT_EQ(board()->still_dirty.load(), 1);

	uint16		flags = buffer_flags(&BufferDescriptors[0]);

	EXPECT_EQ(flags & (BUFFER_DIRTY | BUFFER_JUST_DIRTIED), BUFFER_DIRTY | BUFFER_JUST_DIRTIED);
	EXPECT_FALSE(flags & BUFFER_IO_IN_PROGRESS);
}

int			failing_writer_slot = 0;

/* argv: relation, slot on the board, whether to dirty the page first.  Its write fails. */
VQ_MULTIPROC_ROLE(failing_write)
{
	buffer_role_setup();
	TestRel		rel(atoi(argv[1]));

	failing_writer_slot = atoi(argv[2]);
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == WARNING)
		{
			int			slot = failing_writer_slot;

			board()->warnings[slot]++;
			board()->warning_code[slot] = edata->sqlerrcode;
			strncpy(board()->warning[slot], edata->message ? edata->message : "", 199);
			strncpy(board()->detail[slot], edata->detail ? edata->detail : "", 199);
		}
		edata->output_to_server = false;
	};

	Buffer		buf = ReadBuffer(&rel, 0);

	if (atoi(argv[3]))
	{
		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		MarkBufferDirty(buf);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
	}
	CHILD_CHECK(flags_of(buf) & BUFFER_DIRTY);
	LockBuffer(buf, BUFFER_LOCK_SHARE);
	fd_fault_arm(FdFaultOp::Write, 1, EIO);
	CaughtError e = catch_buffer_error([&] { FlushOneBuffer(buf); });

	CHILD_CHECK(e.raised);
	uint16		flags = flags_of(buf);

	CHILD_CHECK(flags & BUFFER_DIRTY);
	CHILD_CHECK(flags & BUFFER_IO_ERROR);
	CHILD_CHECK(!(flags & BUFFER_IO_IN_PROGRESS));
	ReleaseBuffer(buf);
	return 0;
}

TEST_F(BufmgrMultiProcTest, FailedWriteKeepsTheBufferDirtyAndTheSecondWarns)
{
	StartPool(16);
	make_rel_file(test_node(23), 1);
	EXPECT_EQ(WaitOne(StartRole("failing_write", {"23", "0", "1"})).exit_code, 0);
	EXPECT_EQ(WaitOne(StartRole("failing_write", {"23", "1", "0"})).exit_code, 0);
	WaitAll();

	EXPECT_EQ(board()->warnings[0].load(), 0) << board()->warning[0];
	ASSERT_EQ(board()->warnings[1].load(), 1);
	EXPECT_STREQ(board()->warning[1], "could not write block 0 of base/5/23");
	EXPECT_STREQ(board()->detail[1], "Multiple failures --- write error might be permanent.");
	EXPECT_EQ(board()->warning_code[1].load(), ERRCODE_IO_ERROR);
	EXPECT_TRUE(buffer_flags(&BufferDescriptors[0]) & BUFFER_DIRTY);

	/* A write that works at last cleans it. */
	TestRel		rel(23);
	Buffer		buf = ReadBuffer(&rel, 0);

	LockBuffer(buf, BUFFER_LOCK_SHARE);
	FlushOneBuffer(buf);
	EXPECT_FALSE(flags_of(buf) & (BUFFER_DIRTY | BUFFER_IO_ERROR));
	UnlockReleaseBuffer(buf);
}

TEST_F(BufmgrMultiProcTest, DroppingWaitsForAnotherProcessToUnpin)
{
	StartPool(16);
	make_rel_file(test_node(24), 1);
	StartRole("pin_block", {"24", "60"});
	ASSERT_TRUE(wait_until([] { return board()->pinned.load() != 0; }));

	DropRelFileNodeBuffers(RelFileNodeWithBackend{test_node(24), InvalidBackendId}, MAIN_FORKNUM, 0);
	EXPECT_NE(board()->unpinned_at.load(), 0) << "the drop returned before the pin went";
	EXPECT_EQ(buffer_flags(&BufferDescriptors[0]), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, 0) << r.role;
}

}								/* namespace */
