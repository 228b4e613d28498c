/*
 * slru_test.cpp
 *	  The simple-LRU page cache through a test instance of 2 to 4 slots:
 *	  replacement (LRU count, page order on ties, the latest page kept),
 *	  writing a dirty victim first, I/O failures at the file seam and their
 *	  reports (a failed sync is a PANIC), the repair of an I/O left in
 *	  progress by a process that died, zeroing a page whose I/O is in
 *	  progress, truncation and directory scans, and readers and writers of
 *	  several processes over a cache smaller than its file.
 */
#include "transam_test_support.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "access/slru.h"
#include "access/xlog.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lwlock.h"
#include "utils/errcodes.h"

namespace
{

constexpr int kPage = SLRU_PAGE_SIZE;

SlruShared
sh()
{
	return TestSlruCtl.shared;
}

void
lock_cache()
{
	LWLockAcquire(sh()->ControlLock, LW_EXCLUSIVE);
}

void
unlock_cache()
{
	LWLockRelease(sh()->ControlLock);
}

/* The slot holding the page, or -1. */
int
slot_of(int pageno)
{
	for (int i = 0; i < sh()->num_slots; i++)
		if (sh()->page_number[i] == pageno && sh()->page_status[i] != SLRU_PAGE_EMPTY)
			return i;
	return -1;
}

void
fill_slot(int slotno, char c)
{
	memset(sh()->page_buffer[slotno], c, kPage);
}

std::string
segment_path(int segno)
{
	char		buf[64];

	snprintf(buf, sizeof buf, "%s/%04X", kTestSlruDir, segno);
	return buf;
}

/* A segment file whose pages are filled with the given bytes, one per page. */
void
write_segment(int segno, const std::string &page_bytes)
{
	std::string contents;

	for (char c : page_bytes)
		contents.append(kPage, c);
	int			fd = open(segment_path(segno).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
	close(fd);
}

/* The first byte of every page of a segment file ('?' for a page of mixed bytes). */
std::string
segment_page_bytes(int segno)
{
	std::string contents;
	FILE	   *f = fopen(segment_path(segno).c_str(), "rb");

	if (f == nullptr)
		return "<missing>";

	char		page[kPage];
	std::string result;

	while (fread(page, 1, kPage, f) == static_cast<size_t>(kPage))
	{
		bool		uniform = std::all_of(page, page + kPage, [&](char c) { return c == page[0]; });

		result.push_back(uniform ? page[0] : '?');
	}
	fclose(f);
	return result;
}

class SlruTest : public StatusLogTest
{
};

/*
 * Replacement among full slots: the greatest LRU age loses, equal ages go
 * to the page that precedes in the instance's (circular) order, and the
 * latest page stays whatever its age.
 */
struct EvictionCase
{
	const char *name;
	std::vector<int> pages;
	std::vector<int> lru_counts;
	int			latest;
	int			evicted;
};

TEST_F(SlruTest, ReplacementChoosesTheVictim)
{
	const EvictionCase cases[] = {
		{"oldest count", {0, 1, 2}, {5, 3, 7}, 2, 1},
		{"latest page kept although oldest", {0, 1, 2}, {1, 5, 7}, 0, 1},
		{"tie: lower page precedes", {5, 3, 4}, {2, 2, 9}, 4, 3},
		{"tie across wraparound: last page precedes page 0", {0, 131071, 1}, {4, 4, 9}, 1, 131071},
		{"four slots", {10, 11, 12, 13}, {8, 6, 7, 9}, 13, 11},
	};

	for (const EvictionCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		/* A fresh instance per case: a new segment of shared memory each time. */
		TearDown();
		SetUp();
		init_test_slru(static_cast<int>(c.pages.size()), 0);
		lock_cache();
		for (int page : c.pages)
		{
			int			slot = SimpleLruZeroPage(&TestSlruCtl, page);

			sh()->page_dirty[slot] = false;
		}
		sh()->latest_page_number = c.latest;
		for (size_t i = 0; i < c.pages.size(); i++)
			sh()->page_lru_count[slot_of(c.pages[i])] = c.lru_counts[i];
		sh()->cur_lru_count = 10;

		(void) SimpleLruZeroPage(&TestSlruCtl, 1000);

		EXPECT_EQ(slot_of(c.evicted), -1);
		for (int page : c.pages)
			EXPECT_EQ(slot_of(page) >= 0, page != c.evicted) << "page " << page;
		EXPECT_GE(slot_of(1000), 0);
		unlock_cache();
	}
}

TEST_F(SlruTest, DirtyVictimIsWrittenFirstAndItsSlotReused)
{
	init_test_slru(2, 0);
	write_segment(0, "abc");

	lock_cache();
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 0), 'A');
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 1), 'B');
	int			old_slot_of_0 = slot_of(0);

	fd_fault_clear();
	int			slot = SimpleLruReadPage(&TestSlruCtl, 2, true, 42);

	/* Page 0 was the least recently used; page 1 is the latest and dirty too. */
	EXPECT_EQ(slot, old_slot_of_0);
	EXPECT_EQ(sh()->page_buffer[slot][0], 'c');
	EXPECT_EQ(slot_of(0), -1);
	EXPECT_TRUE(sh()->page_dirty[slot_of(1)]);
	unlock_cache();

	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), 1);
	EXPECT_EQ(segment_page_bytes(0), "Abc");
}

TEST_F(SlruTest, FailedWriteLeavesThePageDirtyAndTheNextFlushRetries)
{
	init_test_slru(3, 0);
	lock_cache();
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 0), 'X');
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 1), 'Y');
	unlock_cache();

	fd_fault_arm(FdFaultOp::Write, 2, EIO, kTestSlruDir);
	CaughtError e = catch_error([] { SimpleLruFlush(&TestSlruCtl, true); });

	LWLockReleaseAll();
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.message, "could not access status of transaction 0");
	EXPECT_EQ(e.detail, "Could not write to file \"vq_test_slru/0000\" at offset 8192: Input/output error.");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_IO_ERROR);
	int			slot = slot_of(1);

	ASSERT_GE(slot, 0);
	EXPECT_EQ(sh()->page_status[slot], SLRU_PAGE_VALID);
	EXPECT_TRUE(sh()->page_dirty[slot]);
	EXPECT_FALSE(sh()->page_dirty[slot_of(0)]);

	fd_fault_clear();
	SimpleLruFlush(&TestSlruCtl, true);
	EXPECT_FALSE(sh()->page_dirty[slot]);
	EXPECT_EQ(segment_page_bytes(0), "XY");
}

/* Each cause of a failed physical I/O gives its own detail. */
struct IoErrorCase
{
	const char *name;
	FdFaultOp	op;				/* the fault, or Truncate for none */
	int			err;
	bool		write;			/* write the page (else read it) */
	bool		in_flush;
	const char *detail;
	int			sqlstate;
};

TEST_F(SlruTest, EachIoFailureHasItsReport)
{
	const IoErrorCase cases[] = {
		{"missing segment", FdFaultOp::Truncate, 0, false, false,
		 "Could not open file \"vq_test_slru/0001\": No such file or directory.", ERRCODE_UNDEFINED_FILE},
		{"open refused", FdFaultOp::Open, EACCES, false, false,
		 "Could not open file \"vq_test_slru/0001\": Permission denied.", ERRCODE_INSUFFICIENT_PRIVILEGE},
		{"read failed", FdFaultOp::Read, EIO, false, false,
		 "Could not read from file \"vq_test_slru/0001\" at offset 8192: Input/output error.", ERRCODE_IO_ERROR},
		{"write failed", FdFaultOp::Write, ENOSPC, true, false,
		 "Could not write to file \"vq_test_slru/0001\" at offset 8192: No space left on device.",
		 ERRCODE_DISK_FULL},
		{"seek failed", FdFaultOp::Seek, EIO, false, false,
		 "Could not seek in file \"vq_test_slru/0001\" to offset 8192: Input/output error.", ERRCODE_IO_ERROR},
		{"close failed", FdFaultOp::Close, EIO, true, false,
		 "Could not close file \"vq_test_slru/0001\": Input/output error.", ERRCODE_IO_ERROR},
		{"close failed in a flush", FdFaultOp::Close, EIO, true, true,
		 "Could not close file \"vq_test_slru/0001\": Input/output error.", ERRCODE_IO_ERROR},
	};

	for (const IoErrorCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		init_test_slru(2, 0);
		if (!c.write && c.op != FdFaultOp::Truncate)
			write_segment(1, "ab");

		lock_cache();
		int			slot = c.write ? SimpleLruZeroPage(&TestSlruCtl, 33) : -1;

		unlock_cache();
		if (c.op != FdFaultOp::Truncate)
			fd_fault_arm(c.op, 1, c.err, kTestSlruDir);

		CaughtError e = catch_error([&] {
			if (c.in_flush)
				SimpleLruFlush(&TestSlruCtl, false);
			else
			{
				lock_cache();
				if (c.write)
					SimpleLruWritePage(&TestSlruCtl, slot);
				else
					(void) SimpleLruReadPage(&TestSlruCtl, 33, true, 1234);
				unlock_cache();
			}
		});

		LWLockReleaseAll();
		fd_fault_clear();
		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.write ? "could not access status of transaction 0"
				  : "could not access status of transaction 1234");
		EXPECT_EQ(e.detail, c.detail);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		if (!c.write)
		{
			EXPECT_EQ(slot_of(33), -1) << "a failed read leaves the slot empty";
		}
		else if (!c.in_flush)
		{
			EXPECT_TRUE(sh()->page_dirty[slot]) << "a failed write leaves the page dirty";
		}
	}
}

TEST_F(SlruTest, ShortReadIsAReadFailure)
{
	init_test_slru(2, 0);
	write_segment(0, "a");

	lock_cache();
	CaughtError e = catch_error([] { (void) SimpleLruReadPage(&TestSlruCtl, 1, true, 7); });

	LWLockReleaseAll();
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.detail, "Could not read from file \"vq_test_slru/0000\" at offset 8192: Success.");
}

TEST_F(SlruTest, MissingSegmentDuringReplayReadsAsZeroes)
{
	init_test_slru(2, 0);
	InRecovery = true;
	lock_cache();
	int			slot = SimpleLruReadPage(&TestSlruCtl, 40, true, 9);

	EXPECT_TRUE(std::all_of(sh()->page_buffer[slot], sh()->page_buffer[slot] + kPage,
							[](char c) { return c == 0; }));
	EXPECT_FALSE(sh()->page_dirty[slot]);
	unlock_cache();
	EXPECT_NE(log_.find("file \"vq_test_slru/0001\" doesn't exist, reading as zeroes"), nullptr);
}

/*
 * A process that fails in the middle of its I/O leaves the slot "in
 * progress"; its exit releases the buffer lock, and the next process that
 * waits for the slot repairs it: a read becomes empty (and is done again),
 * a write becomes valid and dirty.
 */
VQ_MULTIPROC_ROLE(fail_during_io)
{
	bool		write = strcmp(argv[1], "write") == 0;

	init_test_slru(2, 0);

	/* Use up the descriptors the process may allocate: the cache's next open raises ERROR. */
	for (;;)
	{
		bool		full = false;

		VQ_TRY();
		{
			(void) AllocateFile("/dev/null", "r");
		}
		VQ_CATCH();
		{
			FlushErrorState();
			full = true;
		}
		VQ_END_TRY();
		if (full)
			break;
	}

	LWLockAcquire(TestSlruCtl.shared->ControlLock, LW_EXCLUSIVE);
	if (write)
	{
		int			slot = SimpleLruZeroPage(&TestSlruCtl, 0);

		memset(TestSlruCtl.shared->page_buffer[slot], 'W', SLRU_PAGE_SIZE);
		SimpleLruWritePage(&TestSlruCtl, slot);
	}
	else
		(void) SimpleLruReadPage(&TestSlruCtl, 0, true, 5);
	return 0;					/* not reached: the ERROR ends the process */
}

TEST_F(SlruTest, IoLeftInProgressByADeadProcessIsRepairedByTheNextWaiter)
{
	struct Case
	{
		const char *kind;
		SlruSlotState left;
	} cases[] = {{"read", SLRU_PAGE_READ_IN_PROGRESS}, {"write", SLRU_PAGE_WRITE_IN_PROGRESS}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.kind);
		TearDown();
		SetUp();
		init_test_slru(2, 0);
		write_segment(0, "r");

		StartRole("fail_during_io", {c.kind});
		std::vector<RoleResult> results = WaitAll();

		ASSERT_EQ(results.size(), 1u);
		EXPECT_EQ(results[0].exit_code, 1) << "the ERROR in the child without a recovery point is FATAL";

		int			slot = slot_of(0);

		ASSERT_GE(slot, 0);
		ASSERT_EQ(sh()->page_status[slot], c.left);

		lock_cache();
		slot = SimpleLruReadPage(&TestSlruCtl, 0, false, 5);
		EXPECT_EQ(sh()->page_status[slot], SLRU_PAGE_VALID);
		if (c.left == SLRU_PAGE_READ_IN_PROGRESS)
		{
			EXPECT_EQ(sh()->page_buffer[slot][0], 'r') << "the read was done again";
			EXPECT_FALSE(sh()->page_dirty[slot]);
		}
		else
		{
			EXPECT_EQ(sh()->page_buffer[slot][0], 'W');
			EXPECT_TRUE(sh()->page_dirty[slot]) << "the unfinished write is to be done again";
		}
		unlock_cache();
		EXPECT_EQ(LWLocksHeldCount(), 0);
	}
}

TEST_F(SlruTest, TruncationRemovesWholeSegmentsBeforeTheCutoff)
{
	init_test_slru(3, 0);
	for (int segno : {0, 1, 2, 3, 10})
		write_segment(segno, "z");
	/* Names that are not 4 or 5 upper-case hexadecimal digits are not segments. */
	const char *others[] = {"000", "000000", "abcd", "0001.tmp", "ZZZZ", "00g0"};

	for (const char *name : others)
		write_bytes(std::string(kTestSlruDir) + "/" + name, "x");

	lock_cache();
	int			dirty = SimpleLruZeroPage(&TestSlruCtl, 5);

	fill_slot(dirty, 'd');
	int			clean = SimpleLruZeroPage(&TestSlruCtl, 40);

	sh()->page_dirty[clean] = false;
	(void) SimpleLruZeroPage(&TestSlruCtl, 100);	/* the latest page, segment 3 */
	unlock_cache();

	SimpleLruTruncate(&TestSlruCtl, 70);

	EXPECT_EQ(slot_of(5), -1) << "a dirty page before the cutoff is written, then dropped";
	EXPECT_EQ(slot_of(40), -1);
	EXPECT_GE(slot_of(100), 0);
	EXPECT_FALSE(path_exists(segment_path(0)));
	EXPECT_FALSE(path_exists(segment_path(1)));
	EXPECT_TRUE(path_exists(segment_path(2)));
	EXPECT_TRUE(path_exists(segment_path(3)));
	EXPECT_TRUE(path_exists(std::string(kTestSlruDir) + "/000A"));
	for (const char *name : others)
		EXPECT_TRUE(path_exists(std::string(kTestSlruDir) + "/" + name)) << name;
	EXPECT_NE(log_.find("removing file \"vq_test_slru/0000\""), nullptr);
}

TEST_F(SlruTest, TruncationPastTheLatestPageDeletesNothing)
{
	init_test_slru(2, 0);
	write_segment(0, "a");
	write_segment(1, "b");
	lock_cache();
	(void) SimpleLruZeroPage(&TestSlruCtl, 3);
	unlock_cache();

	SimpleLruTruncate(&TestSlruCtl, 64);

	EXPECT_NE(log_.find("could not truncate directory \"vq_test_slru\": apparent wraparound"), nullptr);
	EXPECT_TRUE(path_exists(segment_path(0)));
	EXPECT_TRUE(path_exists(segment_path(1)));
	EXPECT_GE(slot_of(3), 0);
}

TEST_F(SlruTest, ScansReportPresenceAndVisitOnlySegments)
{
	init_test_slru(2, 0);
	for (int segno : {2, 5})
		write_segment(segno, "a");
	write_bytes(std::string(kTestSlruDir) + "/0000.tmp", "x");

	struct
	{
		int			cutoff_page;
		bool		present;
	} cases[] = {{64, false}, {64 + 31, false}, {96, true}, {5 * 32, true}, {1000, true}};

	for (const auto &c : cases)
	{
		int			cutoff = c.cutoff_page;

		EXPECT_EQ(SlruScanDirectory(&TestSlruCtl, SlruScanDirCbReportPresence, &cutoff), c.present)
			<< "cutoff page " << c.cutoff_page;
	}

	std::vector<std::string> seen;

	(void) SlruScanDirectory(&TestSlruCtl, [](SlruCtl, char *name, int segpage, void *data) {
		static_cast<std::vector<std::string> *>(data)->push_back(std::string(name) + "@" + std::to_string(segpage));
		return false;
	}, &seen);
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<std::string>{"0002@64", "0005@160"}));

	(void) SlruScanDirectory(&TestSlruCtl, SlruScanDirCbDeleteAll, nullptr);
	EXPECT_FALSE(path_exists(segment_path(2)));
	EXPECT_FALSE(path_exists(segment_path(5)));
	EXPECT_TRUE(path_exists(std::string(kTestSlruDir) + "/0000.tmp"));
}

TEST_F(SlruTest, PhysicalPageExistence)
{
	init_test_slru(2, 0);
	write_segment(0, "ab");

	struct
	{
		int			page;
		bool		exists;
	} cases[] = {{0, true}, {1, true}, {2, false}, {31, false}, {33, false}};

	for (const auto &c : cases)
		EXPECT_EQ(SimpleLruDoesPhysicalPageExist(&TestSlruCtl, c.page), c.exists) << "page " << c.page;

	fd_fault_arm(FdFaultOp::Open, 1, EACCES, kTestSlruDir);
	CaughtError e = catch_error([] { (void) SimpleLruDoesPhysicalPageExist(&TestSlruCtl, 1); });

	EXPECT_EQ(e.detail, "Could not open file \"vq_test_slru/0000\": Permission denied.");
}

/*
 * A segment created by a write is synced, and so is its directory entry;
 * an existing segment needs only its own sync, and an instance that does
 * not sync syncs neither.
 */
TEST_F(SlruTest, NewSegmentsAreSyncedWithTheirDirectory)
{
	init_test_slru(3, 0);

	struct
	{
		const char *name;
		int			page;
		bool		do_fsync;
		bool		flush;
		int			fsyncs;
	} cases[] = {
		{"new segment", 0, true, false, 2},
		{"existing segment", 1, true, false, 1},
		{"new segment in a flush", 32, true, true, 2},
		{"no sync at all", 64, false, false, 0},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestSlruCtl.do_fsync = c.do_fsync;
		lock_cache();
		int			slot = SimpleLruZeroPage(&TestSlruCtl, c.page);

		fd_fault_clear();
		if (!c.flush)
			SimpleLruWritePage(&TestSlruCtl, slot);
		unlock_cache();
		if (c.flush)
			SimpleLruFlush(&TestSlruCtl, false);
		EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), c.fsyncs);
	}
}

/*
 * A failed sync of a segment, or of the directory that a write or a flush
 * created a segment in, is a PANIC: the written pages are clean by then, so
 * an ERROR would let the next checkpoint sync nothing and count them
 * durable.  The flush also syncs what it wrote before one of its writes
 * failed, for the same reason.
 */
TEST_F(SlruTest, FailedSyncIsAPanic)
{
	testing::FLAGS_gtest_death_test_style = "fast";

	const std::vector<std::string> segment_sync = {
		"PANIC:  could not access status of transaction 0",
		"DETAIL:  Could not fsync file \"vq_test_slru/0001\": Input/output error."};
	const std::vector<std::string> directory_sync = {
		"PANIC:  could not fsync file \"vq_test_slru\": Input/output error"};
	struct
	{
		const char *name;
		bool		segment_exists;	/* else the write creates it */
		bool		flush;			/* else a single write */
		bool		failed_write;	/* a later page of the flush cannot be written */
		int			nth_sync;		/* the sync that fails, among those of the cache's files */
		const std::vector<std::string> &report;
	} cases[] = {
		{"segment, single write", true, false, false, 1, segment_sync},
		{"segment, flush", true, true, false, 1, segment_sync},
		{"directory, single write created the segment", false, false, false, 2, directory_sync},
		{"directory, flush created the segment", false, true, false, 2, directory_sync},
		{"segment written before a failed write of the flush", true, true, true, 1, segment_sync},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		init_test_slru(2, 0);
		if (c.segment_exists)
			write_segment(1, "ab");

		lock_cache();
		int			slot = SimpleLruZeroPage(&TestSlruCtl, 33);

		if (c.failed_write)
			(void) SimpleLruZeroPage(&TestSlruCtl, 64);
		unlock_cache();

		EXPECT_EXIT({
			emit_log_hook = nullptr;
			fd_fault_arm(FdFaultOp::Fsync, c.nth_sync, EIO, kTestSlruDir);
			if (c.failed_write)
				fd_fault_arm(FdFaultOp::Write, 2, ENOSPC, kTestSlruDir);
			if (c.flush)
				SimpleLruFlush(&TestSlruCtl, true);
			else
			{
				lock_cache();
				SimpleLruWritePage(&TestSlruCtl, slot);
			}
			_exit(0);
		}, ::testing::KilledBySignal(SIGABRT), death_pattern(c.report));
	}
}

/*
 * A flush whose write fails has marked the pages it wrote before clean:
 * it syncs the segments it opened before it reports the failure, or no
 * later checkpoint would.
 */
TEST_F(SlruTest, FlushSyncsWhatItWroteBeforeAFailedWrite)
{
	init_test_slru(3, 0);
	write_segment(0, "a");
	write_segment(1, "b");
	lock_cache();
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 0), 'A');
	fill_slot(SimpleLruZeroPage(&TestSlruCtl, 32), 'B');
	unlock_cache();

	fd_fault_clear();
	fd_fault_arm(FdFaultOp::Write, 2, ENOSPC, kTestSlruDir);
	CaughtError e = catch_error([] { SimpleLruFlush(&TestSlruCtl, true); });

	LWLockReleaseAll();
	EXPECT_EQ(e.detail, "Could not write to file \"vq_test_slru/0001\" at offset 0: No space left on device.");
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 2) << "both segments the flush opened are synced";
	EXPECT_FALSE(sh()->page_dirty[slot_of(0)]);
	EXPECT_TRUE(sh()->page_dirty[slot_of(32)]);
	EXPECT_EQ(fd_allocated_desc_count(), 0);
	EXPECT_EQ(segment_page_bytes(0), "A");
}

/*
 * Zeroing a page whose slot another process is reading or writing waits
 * for that I/O: the read would overwrite the zeroes, the write would tear
 * them.  The test process plays the one doing the I/O (the slot marked in
 * progress, its buffer lock held), a child zeroes the page.
 */
struct ZeroBoard
{
	std::atomic<int> io_done;
	std::atomic<int> zeroed;
	std::atomic<int> io_done_when_zeroed;
};

ZeroBoard *
zero_board()
{
	return static_cast<ZeroBoard *>(multiproc_shared_area());
}

constexpr int kPageUnderIo = 5;

VQ_MULTIPROC_ROLE(zero_page_under_io)
{
	init_test_slru(2, 0);
	LWLockAcquire(TestSlruCtl.shared->ControlLock, LW_EXCLUSIVE);
	(void) SimpleLruZeroPage(&TestSlruCtl, kPageUnderIo);
	zero_board()->io_done_when_zeroed = zero_board()->io_done.load();
	LWLockRelease(TestSlruCtl.shared->ControlLock);
	zero_board()->zeroed = 1;
	return 0;
}

TEST_F(SlruTest, ZeroingAPageWaitsForItsIo)
{
	const SlruSlotState cases[] = {SLRU_PAGE_READ_IN_PROGRESS, SLRU_PAGE_WRITE_IN_PROGRESS};

	for (SlruSlotState in_progress : cases)
	{
		SCOPED_TRACE(in_progress == SLRU_PAGE_READ_IN_PROGRESS ? "read" : "write");
		TearDown();
		SetUp();
		init_test_slru(2, 0);

		lock_cache();
		int			slot = SimpleLruZeroPage(&TestSlruCtl, kPageUnderIo);

		fill_slot(slot, 'w');
		sh()->page_status[slot] = in_progress;
		sh()->page_dirty[slot] = false;
		LWLockId	buffer_lock = sh()->buffer_locks[slot];

		LWLockAcquire(buffer_lock, LW_EXCLUSIVE);
		unlock_cache();

		StartRole("zero_page_under_io");
		/* Until the child queues for the buffer lock (or, wrongly, zeroes at once). */
		LWLock	   *lock = &LWLockArray[buffer_lock].lock;

		EXPECT_TRUE(poll_until([&] { return lock->head != nullptr || zero_board()->zeroed != 0; }, 10000));

		/* The I/O ends: a read brings in the page's contents from disk. */
		if (in_progress == SLRU_PAGE_READ_IN_PROGRESS)
			fill_slot(slot, 'r');
		lock_cache();
		sh()->page_status[slot] = SLRU_PAGE_VALID;
		zero_board()->io_done = 1;
		LWLockRelease(buffer_lock);
		unlock_cache();

		for (const RoleResult &r : WaitAll())
			ASSERT_EQ(r.exit_code, 0) << r.role;
		EXPECT_EQ(zero_board()->io_done_when_zeroed, 1) << "zeroed while the I/O was in progress";
		slot = slot_of(kPageUnderIo);
		ASSERT_GE(slot, 0);
		EXPECT_EQ(sh()->page_status[slot], SLRU_PAGE_VALID);
		EXPECT_TRUE(sh()->page_dirty[slot]);
		EXPECT_TRUE(std::all_of(sh()->page_buffer[slot], sh()->page_buffer[slot] + kPage,
								[](char ch) { return ch == 0; }));
	}
}

/* A flush opens and syncs each segment once, however many of its pages it writes. */
TEST_F(SlruTest, FlushSyncsEachSegmentOnce)
{
	init_test_slru(4, 0);
	write_segment(0, "abc");
	write_segment(1, "d");

	lock_cache();
	for (int page : {0, 1, 2, 32})
		fill_slot(SimpleLruZeroPage(&TestSlruCtl, page), static_cast<char>('A' + page % 26));
	unlock_cache();

	fd_fault_clear();
	SimpleLruFlush(&TestSlruCtl, true);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Write), 4);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Open), 2);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 2);
	EXPECT_EQ(segment_page_bytes(0), "ABC");
	EXPECT_EQ(segment_page_bytes(1), "G");
}

TEST_F(SlruTest, SharedPartFitsItsSize)
{
	struct
	{
		int			slots;
		int			groups;
	} cases[] = {{2, 0}, {3, 0}, {4, kTestSlruGroups}, {3, 1}};

	for (const auto &c : cases)
	{
		TearDown();
		SetUp();
		init_test_slru(c.slots, c.groups);

		const char *base = reinterpret_cast<const char *>(sh());
		const char *last_page_end = sh()->page_buffer[c.slots - 1] + kPage;

		EXPECT_EQ(static_cast<Size>(last_page_end - base), SimpleLruShmemSize(c.slots, c.groups));
		EXPECT_EQ(reinterpret_cast<uintptr_t>(sh()->page_buffer[0]) % 32, 0u);
		EXPECT_EQ(sh()->group_lsn != nullptr, c.groups > 0);
		if (c.groups > 0)
		{
			EXPECT_LE(reinterpret_cast<const char *>(sh()->group_lsn + c.slots * c.groups),
					  sh()->page_buffer[0]);
		}
	}
}

/*
 * Several processes read and rewrite pages through a cache of two slots
 * over eight pages: every page read shows its own contents, whatever was
 * replaced or written meanwhile.
 */
constexpr int kSharedPages = 8;

VQ_MULTIPROC_ROLE(churn_pages)
{
	int			seed = atoi(argv[1]);

	init_test_slru(2, 0);
	for (int i = 0; i < 3000; i++)
	{
		seed = seed * 1103515245 + 12345;
		int			page = static_cast<int>((static_cast<unsigned>(seed) >> 16) % kSharedPages);

		if (i % 3 == 0)
		{
			LWLockAcquire(TestSlruCtl.shared->ControlLock, LW_EXCLUSIVE);
			int			slot = SimpleLruReadPage(&TestSlruCtl, page, true, 0);

			CHILD_CHECK(TestSlruCtl.shared->page_buffer[slot][100] == 'a' + page);
			TestSlruCtl.shared->page_buffer[slot][0] = static_cast<char>('a' + page);
			TestSlruCtl.shared->page_dirty[slot] = true;
		}
		else
		{
			int			slot = SimpleLruReadPage_ReadOnly(&TestSlruCtl, page, 0);
			const char *buf = TestSlruCtl.shared->page_buffer[slot];

			CHILD_CHECK(buf[0] == 'a' + page && buf[kPage - 1] == 'a' + page);
		}
		LWLockRelease(TestSlruCtl.shared->ControlLock);
	}
	return 0;
}

TEST_F(SlruTest, ProcessesShareASmallCacheConsistently)
{
	init_test_slru(2, 0);
	write_segment(0, "abcdefgh");

	for (int i = 0; i < 4; i++)
		StartRole("churn_pages", {std::to_string(i + 1)});
	for (const RoleResult &r : WaitAll(60000))
		EXPECT_EQ(r.exit_code, 0) << r.role << " " << r.pid;

	SimpleLruFlush(&TestSlruCtl, false);
	EXPECT_EQ(segment_page_bytes(0), "abcdefgh");
}

}								/* namespace */
