/*
 * clog_test.cpp
 *	  The commit log: where each id's bits live, trees over several pages
 *	  read by other processes while they commit, extending and trimming
 *	  pages, the WAL position of asynchronous commits, truncation, and the
 *	  files a new cluster starts with.
 */
#include "transam_test_support.h"

#include "access/clog.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "lib/stringinfo.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "storage/fd_fault.h"

#include <atomic>

namespace
{

class ClogTest : public StatusLogTest
{
};

/* The byte of the commit log that holds xid, read through the cache. */
unsigned char
clog_byte(TransactionId xid)
{
	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);
	int			slot = SimpleLruReadPage(&ClogCtlData, static_cast<int>(xid / CLOG_XACTS_PER_PAGE), true, xid);
	unsigned char b = static_cast<unsigned char>(ClogCtlData.shared->page_buffer[slot][(xid % CLOG_XACTS_PER_PAGE) / 4]);

	LWLockRelease(ClogControlLWLock);
	return b;
}

CommitLogStatus
status_of(TransactionId xid)
{
	WalPosition lsn;

	return TransactionIdGetStatus(xid, &lsn);
}

/* The record that starts at or after pos (skipping a page header). */
StoredRecord
record_after(WalPosition pos)
{
	return wal_record_at(wal_skip_page_header(pos));
}

/* The commit log's bit layout: 4 ids per byte, 2 bits each from the least significant end. */
TEST_F(ClogTest, EachIdHasItsTwoBits)
{
	struct
	{
		TransactionId xid;
		bool		commit;
		long		file_offset;
		unsigned char byte;
	} cases[] = {
		{3, true, 0, 0x40},
		{4, false, 1, 0x02},
		{7, true, 1, 0x40},
		{32767, true, 8191, 0x40},
		{32768 + 5, false, 8192 + 1, 0x08},
		{2 * 32768 + 2, true, 2 * 8192, 0x10},
	};

	ExtendCLOG(32768);
	ExtendCLOG(2 * 32768);
	for (const auto &c : cases)
	{
		if (c.commit)
			TransactionIdCommitTree(c.xid, 0, nullptr);
		else
			TransactionIdAbortTree(c.xid, 0, nullptr);
		EXPECT_EQ(clog_byte(c.xid) & (0x3 << (2 * (c.xid % 4))), c.byte) << "xid " << c.xid;
		EXPECT_EQ(status_of(c.xid), c.commit ? TRANSACTION_STATUS_COMMITTED : TRANSACTION_STATUS_ABORTED);
	}

	CheckPointCLOG();
	std::string file = read_file("vq_clog/0000");

	ASSERT_EQ(file.size(), 3u * 8192);
	for (const auto &c : cases)
		EXPECT_EQ(static_cast<unsigned char>(file[c.file_offset] & (0x3 << (2 * (c.xid % 4)))), c.byte)
			<< "xid " << c.xid;
	EXPECT_EQ(std::count_if(file.begin(), file.end(), [](char ch) { return ch != 0; }), 5)
		<< "byte 1 holds two of the ids; nothing else is set";
}

/*
 * A transaction with children on two other pages, committed over and over
 * by one process while others read: a committed child is only ever seen
 * after its parent reads as committed.
 */
constexpr int kTrees = 1500;

struct TreeArea
{
	std::atomic<int32> committed;	/* trees committed so far */
	std::atomic<bool> done;
};

TransactionId
parent_of_tree(int k)
{
	return 100 + static_cast<TransactionId>(k);
}

TransactionId
child_of_tree(int k, int page)
{
	return static_cast<TransactionId>(page) * CLOG_XACTS_PER_PAGE + 100 + static_cast<TransactionId>(k);
}

VQ_MULTIPROC_ROLE(commit_trees)
{
	auto	   *area = static_cast<TreeArea *>(multiproc_shared_area());

	for (int k = 0; k < kTrees; k++)
	{
		TransactionId children[2] = {child_of_tree(k, 1), child_of_tree(k, 2)};

		for (TransactionId child : children)
			SubTransSetParent(child, parent_of_tree(k), false);
		TransactionIdCommitTree(parent_of_tree(k), 2, children);
		area->committed.store(k + 1);
	}
	area->done.store(true);
	return 0;
}

VQ_MULTIPROC_ROLE(check_trees)
{
	auto	   *area = static_cast<TreeArea *>(multiproc_shared_area());
	unsigned	seed = static_cast<unsigned>(atoi(argv[1]));
	int			rounds = 0;

	while (!area->done.load() || rounds < 100)
	{
		seed = seed * 1103515245 + 12345;
		int			k = static_cast<int>((seed >> 8) % kTrees);
		WalPosition lsn;

		/* Children first, the parent last: the parent's status is the newer answer. */
		CommitLogStatus c2 = TransactionIdGetStatus(child_of_tree(k, 2), &lsn);
		CommitLogStatus c1 = TransactionIdGetStatus(child_of_tree(k, 1), &lsn);
		bool		child_did_commit = TransactionIdDidCommit(child_of_tree(k, 1));
		CommitLogStatus p = TransactionIdGetStatus(parent_of_tree(k), &lsn);

		if (c1 == TRANSACTION_STATUS_COMMITTED || c2 == TRANSACTION_STATUS_COMMITTED || child_did_commit)
			CHILD_CHECK(p == TRANSACTION_STATUS_COMMITTED);
		if (p == TRANSACTION_STATUS_IN_PROGRESS)
			CHILD_CHECK(!child_did_commit);
		rounds++;
	}
	return 0;
}

TEST_F(ClogTest, TreeOverThreePagesNeverShowsACommittedChildOfAnUncommittedParent)
{
	ExtendCLOG(32768);
	ExtendCLOG(2 * 32768);
	ExtendSUBTRANS(32768);
	ExtendSUBTRANS(2 * 32768);

	StartRole("commit_trees");
	for (int i = 0; i < 3; i++)
		StartRole("check_trees", {std::to_string(i + 7)});
	for (const RoleResult &r : WaitAll(60000))
		EXPECT_EQ(r.exit_code, 0) << r.role;

	for (int k : {0, kTrees / 2, kTrees - 1})
	{
		EXPECT_TRUE(TransactionIdDidCommit(child_of_tree(k, 2)));
		EXPECT_EQ(status_of(child_of_tree(k, 1)), TRANSACTION_STATUS_COMMITTED);
	}
}

/*
 * The order of the changes themselves: while the parent is not set yet,
 * the children on other pages already read as sub-committed; children on
 * the parent's page change with it.
 */
TEST_F(ClogTest, TreeOnOnePageChangesAtOnceAndOtherPagesGoThroughSubCommitted)
{
	ExtendCLOG(32768);
	TransactionId same_page[2] = {10, 11};

	TransactionIdAbortTree(9, 2, same_page);
	EXPECT_EQ(status_of(10), TRANSACTION_STATUS_ABORTED);
	EXPECT_EQ(status_of(11), TRANSACTION_STATUS_ABORTED);

	/* A write fault on the parent's page stops the tree after its first step. */
	TransactionId spread[2] = {20, 32768 + 20};

	CheckPointCLOG();
	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);
	/* Evict page 0 so that setting the parent must read it again, and make that read fail. */
	for (int i = 0; i < ClogCtlData.shared->num_slots; i++)
		if (ClogCtlData.shared->page_number[i] == 0)
			ClogCtlData.shared->page_status[i] = SLRU_PAGE_EMPTY;
	LWLockRelease(ClogControlLWLock);
	fd_fault_arm(FdFaultOp::Read, 1, EIO, "vq_clog/0000");

	CaughtError e = catch_error([&] { TransactionIdCommitTree(19, 2, spread); });

	LWLockReleaseAll();
	fd_fault_clear();
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(status_of(32768 + 20), TRANSACTION_STATUS_SUB_COMMITTED);
	EXPECT_EQ(status_of(19), TRANSACTION_STATUS_IN_PROGRESS);
	EXPECT_EQ(status_of(20), TRANSACTION_STATUS_IN_PROGRESS);

	TransactionIdCommitTree(19, 2, spread);
	for (TransactionId xid : {19u, 20u, 32768u + 20})
		EXPECT_EQ(status_of(xid), TRANSACTION_STATUS_COMMITTED) << xid;
}

TEST_F(ClogTest, TrimClearsBitsFromTheNextIdToTheEndOfItsPage)
{
	struct
	{
		TransactionId next;
	} cases[] = {{123}, {124}, {101}, {32768}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.next);
		TearDown();
		SetUp();
		for (TransactionId xid = 100; xid <= 140; xid++)
			TransactionIdCommitTree(xid, 0, nullptr);
		TransactionIdCommitTree(8000, 0, nullptr);

		ShmemVariableCache->nextXid = c.next;
		TrimCLOG();

		EXPECT_EQ(ClogCtlData.shared->latest_page_number, static_cast<int>(c.next / CLOG_XACTS_PER_PAGE));
		for (TransactionId xid = 100; xid <= 140; xid++)
			EXPECT_EQ(status_of(xid), xid < c.next ? TRANSACTION_STATUS_COMMITTED : TRANSACTION_STATUS_IN_PROGRESS)
				<< "xid " << xid;
		EXPECT_EQ(status_of(8000), c.next <= 8000 ? TRANSACTION_STATUS_IN_PROGRESS : TRANSACTION_STATUS_COMMITTED);
	}
}

TEST_F(ClogTest, ExtendZeroesOnlyAtTheStartOfAPageAndLogsIt)
{
	struct
	{
		TransactionId xid;
		TransactionId marker;	/* committed before; in progress afterwards when zeroed */
		bool		zeroes;
	} cases[] = {
		{4, 5, false},
		{3, 5, true},
		{32768 + 1, 32768 + 7, false},
		{32768, 32768 + 7, true},
	};

	ExtendCLOG(32768);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.xid);
		TransactionIdCommitTree(c.marker, 0, nullptr);

		WalPosition before = GetXLogInsertRecPtr();

		ExtendCLOG(c.xid);
		EXPECT_EQ(status_of(c.marker), c.zeroes ? TRANSACTION_STATUS_IN_PROGRESS : TRANSACTION_STATUS_COMMITTED);
		if (!c.zeroes)
		{
			EXPECT_EQ(GetXLogInsertRecPtr(), before) << "no record";
			continue;
		}

		EXPECT_LT(GetFlushRecPtr(), XactLastRecEnd) << "the zero-page record is not flushed";
		XLogFlush(XactLastRecEnd);

		StoredRecord rec = record_after(before);
		int32		page = static_cast<int32>(c.xid / CLOG_XACTS_PER_PAGE);

		EXPECT_TRUE(rec.crc_ok);
		EXPECT_EQ(rec.header.xl_rmid, RM_CLOG_ID);
		EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, CLOG_ZEROPAGE);
		EXPECT_EQ(rec.body, std::string(reinterpret_cast<const char *>(&page), sizeof(page)));
		EXPECT_EQ(ClogCtlData.shared->latest_page_number, page);
	}
}

/*
 * An asynchronous commit's WAL position, kept for its group of 32 ids,
 * is flushed before the page is written: even a write that then fails
 * finds the WAL flushed.
 */
TEST_F(ClogTest, AsynchronousCommitKeepsItsPageBehindTheWal)
{
	WalPosition lsn_low = wal_insert_bytes("first");
	WalPosition lsn_high = wal_insert_bytes("second");

	ASSERT_LT(GetFlushRecPtr(), lsn_low);
	TransactionIdAsyncCommitTree(40, 0, nullptr, lsn_high);
	TransactionIdAsyncCommitTree(41, 0, nullptr, lsn_low);
	TransactionIdCommitTree(72, 0, nullptr);

	struct
	{
		TransactionId xid;
		WalPosition lsn;
	} cases[] = {{40, lsn_high}, {41, lsn_high}, {63, lsn_high}, {64, 0}, {72, 0}, {2, 0}};

	for (const auto &c : cases)
		EXPECT_EQ(TransactionIdGetCommitLSN(c.xid), c.lsn) << "xid " << c.xid;

	fd_fault_arm(FdFaultOp::Write, 1, EIO, "vq_clog");
	CaughtError e = catch_error([] { CheckPointCLOG(); });

	LWLockReleaseAll();
	fd_fault_clear();
	ASSERT_TRUE(e.raised);
	EXPECT_GE(GetFlushRecPtr(), lsn_high);

	CheckPointCLOG();
	EXPECT_EQ(status_of(40), TRANSACTION_STATUS_COMMITTED);
}

TEST_F(ClogTest, NewClusterStartsWithOneZeroPageOfEachLog)
{
	for (const char *file : {"vq_clog/0000", "vq_subtrans/0000"})
	{
		std::string contents = read_file(file);

		EXPECT_EQ(contents, std::string(8192, '\0')) << file;
	}
	EXPECT_EQ(CLOGShmemBuffers(), 4) << "16 shared buffers give the minimum";
}

TEST_F(ClogTest, BufferCountFollowsSharedBuffers)
{
	struct
	{
		int			nbuffers;
		int			clog_buffers;
	} cases[] = {{16, 4}, {2048, 4}, {2560, 5}, {8192, 16}, {16384, 32}, {1000000, 32}};
	int			saved = NBuffers;

	for (const auto &c : cases)
	{
		NBuffers = c.nbuffers;
		EXPECT_EQ(CLOGShmemBuffers(), c.clog_buffers) << c.nbuffers;
	}
	NBuffers = saved;
}

TEST_F(ClogTest, TruncateRemovesOldSegmentsAfterLoggingIt)
{
	/* Nothing before the cutoff's segment: no record, nothing removed. */
	WalPosition before = GetXLogInsertRecPtr();

	TruncateCLOG(1000);
	EXPECT_EQ(GetXLogInsertRecPtr(), before);
	EXPECT_TRUE(path_exists("vq_clog/0000"));

	write_bytes("vq_clog/0001", std::string(8192, '\0'));
	write_bytes("vq_clog/0002", std::string(8192, '\0'));
	ClogCtlData.shared->latest_page_number = 70;
	before = GetXLogInsertRecPtr();

	TruncateCLOG(2 * 1048576 + 5);

	StoredRecord rec = record_after(before);
	int32		cutoff = 64;

	EXPECT_EQ(rec.header.xl_rmid, RM_CLOG_ID);
	EXPECT_EQ(rec.header.xl_info & ~XLR_INFO_MASK, CLOG_TRUNCATE);
	EXPECT_EQ(rec.body, std::string(reinterpret_cast<const char *>(&cutoff), sizeof(cutoff)));
	EXPECT_GE(GetFlushRecPtr(), rec.end) << "the removal is durable in the WAL first";
	EXPECT_FALSE(path_exists("vq_clog/0000"));
	EXPECT_FALSE(path_exists("vq_clog/0001"));
	EXPECT_TRUE(path_exists("vq_clog/0002"));
}

/* A commit-log record as replay gets it: the header, then the page number. */
struct ClogRecord
{
	WalRecordHeader header;
	int32		pageno;
};

ClogRecord
clog_record(uint8 info, int32 pageno)
{
	ClogRecord rec{};

	rec.header.xl_tot_len = sizeof(ClogRecord);
	rec.header.xl_len = sizeof(int32);
	rec.header.xl_info = info;
	rec.header.xl_rmid = RM_CLOG_ID;
	rec.pageno = pageno;
	static_assert(offsetof(ClogRecord, pageno) == SizeOfWalRecordHeader);
	return rec;
}

TEST_F(ClogTest, ReplayZeroesAndWritesPagesAndTruncates)
{
	const RmgrData &rmgr = RmgrTable[RM_CLOG_ID];

	EXPECT_STREQ(rmgr.rm_name, "CLOG");
	InRecovery = true;

	/* A zero-page record makes the page on disk at once, also in a segment that is missing. */
	ClogRecord zero = clog_record(CLOG_ZEROPAGE, 33);

	rmgr.rm_redo(1000, &zero.header);
	EXPECT_EQ(read_file("vq_clog/0001").size(), 2u * 8192);
	EXPECT_EQ(ClogCtlData.shared->latest_page_number, 33);

	/* Replayed commits set the bits again. */
	TransactionId xid = 33 * CLOG_XACTS_PER_PAGE + 9;

	TransactionIdCommitTree(xid, 0, nullptr);
	EXPECT_EQ(status_of(xid), TRANSACTION_STATUS_COMMITTED);

	/* Truncation in replay: the record's page becomes the latest, so the wraparound test passes. */
	write_bytes("vq_clog/0002", std::string(8192, '\0'));
	ClogRecord truncate = clog_record(CLOG_TRUNCATE, 64);

	ClogCtlData.shared->latest_page_number = 0;
	rmgr.rm_redo(2000, &truncate.header);
	EXPECT_FALSE(path_exists("vq_clog/0000"));
	EXPECT_FALSE(path_exists("vq_clog/0001"));
	EXPECT_TRUE(path_exists("vq_clog/0002"));
	EXPECT_EQ(log_.find_prefix("could not truncate directory"), nullptr);

	ClogRecord other = clog_record(0x30, 1);

	EXPECT_EXIT({
		emit_log_hook = nullptr;
		rmgr.rm_redo(3000, &other.header);
	}, ::testing::KilledBySignal(SIGABRT), death_pattern({"PANIC:  clog_redo: unknown op code 48"}));
}

TEST_F(ClogTest, RecordDescriptions)
{
	struct
	{
		uint8		info;
		int32		pageno;
		const char *text;
	} cases[] = {
		{CLOG_ZEROPAGE, 7, "zeropage: 7"},
		{CLOG_TRUNCATE, 64, "truncate before: 64"},
		{CLOG_ZEROPAGE | 0x01, 3, "zeropage: 3"},	/* the low bits belong to the WAL layer */
		{0x20, 1, "UNKNOWN"},
	};

	for (const auto &c : cases)
	{
		StringInfoData buf;
		int32		pageno = c.pageno;

		initStringInfo(&buf);
		RmgrTable[RM_CLOG_ID].rm_desc(&buf, c.info, reinterpret_cast<char *>(&pageno));
		EXPECT_STREQ(buf.data, c.text);
		pfree(buf.data);
	}
}

}								/* namespace */
