/*
 * transam_test.cpp
 *	  Status queries and the circular order of transaction ids; the
 *	  subtransaction parent map.
 */
#include "transam_test_support.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "storage/fd_fault.h"
#include "utils/snapmgr.h"

namespace
{

TEST(TransactionIdOrder, CircularForNormalIdsNumericForSpecialOnes)
{
	struct
	{
		TransactionId a;
		TransactionId b;
		bool		precedes;
		bool		precedes_or_equals;
		bool		follows;
		bool		follows_or_equals;
	} cases[] = {
		{4294967295u, 3, true, true, false, false},
		{3, 4294967295u, false, false, true, true},
		{2, 4294967295u, true, true, false, false},
		{4294967295u, 2, false, false, true, true},
		{0, 1, true, true, false, false},
		{1, 0, false, false, true, true},
		{2, 2, false, true, false, true},
		{3, 3, false, true, false, true},
		{100, 50, false, false, true, true},
		{3, 2147483650u, true, true, false, false},
		{3, 2147483651u, true, true, false, false},
		{3, 2147483652u, false, false, true, true},
		{2, 3, true, true, false, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
		EXPECT_EQ(TransactionIdPrecedes(c.a, c.b), c.precedes);
		EXPECT_EQ(TransactionIdPrecedesOrEquals(c.a, c.b), c.precedes_or_equals);
		EXPECT_EQ(TransactionIdFollows(c.a, c.b), c.follows);
		EXPECT_EQ(TransactionIdFollowsOrEquals(c.a, c.b), c.follows_or_equals);
	}
}

TEST(TransactionIdOrder, LatestOfATree)
{
	struct
	{
		TransactionId main;
		std::vector<TransactionId> subs;
		TransactionId latest;
	} cases[] = {
		{10, {5, 20, 15}, 20},
		{4294967290u, {5}, 5},
		{100, {}, 100},
		{100, {99, 98}, 100},
		{7, {9, 9}, 9},
	};

	for (const auto &c : cases)
		EXPECT_EQ(TransactionIdLatest(c.main, static_cast<int>(c.subs.size()), c.subs.data()), c.latest);
}

TEST(TransactionIdOrder, AdvanceAndRetreatSkipTheSpecialIds)
{
	struct
	{
		TransactionId from;
		TransactionId next;
		TransactionId previous;
	} cases[] = {{4294967295u, 3, 4294967294u}, {3, 4, 4294967295u}, {100, 101, 99}, {4, 5, 3}};

	for (const auto &c : cases)
	{
		TransactionId x = c.from;

		TransactionIdAdvance(x);
		EXPECT_EQ(x, c.next) << c.from;
		x = c.from;
		TransactionIdRetreat(x);
		EXPECT_EQ(x, c.previous) << c.from;
	}
}

class StatusTest : public StatusLogTest
{
protected:
	void TearDown() override
	{
		TransactionXmin = 0;
		StatusLogTest::TearDown();
	}
};

/* Writes an id's status bits directly (the sub-committed state lasts only briefly otherwise). */
void
set_raw_status(TransactionId xid, CommitLogStatus status)
{
	LWLockAcquire(ClogControlLWLock, LW_EXCLUSIVE);
	int			slot = SimpleLruReadPage(&ClogCtlData, static_cast<int>(xid / CLOG_XACTS_PER_PAGE), true, xid);
	char	   *byte = ClogCtlData.shared->page_buffer[slot] + (xid % CLOG_XACTS_PER_PAGE) / 4;
	int			shift = static_cast<int>(xid % 4) * 2;

	*byte = static_cast<char>((static_cast<unsigned char>(*byte) & ~(3 << shift)) | (status << shift));
	ClogCtlData.shared->page_dirty[slot] = true;
	LWLockRelease(ClogControlLWLock);
}

TEST_F(StatusTest, SpecialAndPlainIds)
{
	TransactionIdCommitTree(10, 0, nullptr);
	TransactionIdAbortTree(11, 0, nullptr);

	struct
	{
		TransactionId xid;
		bool		committed;
		bool		aborted;
	} cases[] = {
		{0, false, true},
		{1, true, false},
		{2, true, false},
		{10, true, false},
		{11, false, true},
		{12, false, false},		/* in progress: the process array tells whether it still runs */
	};

	for (const auto &c : cases)
	{
		EXPECT_EQ(TransactionIdDidCommit(c.xid), c.committed) << c.xid;
		EXPECT_EQ(TransactionIdDidAbort(c.xid), c.aborted) << c.xid;
	}
	EXPECT_EQ(TransactionIdGetCommitLSN(1), 0u);
}

/* A sub-committed id is answered for its parent, unless it is older than TransactionXmin. */
TEST_F(StatusTest, SubCommittedIdsResolveThroughTheirParents)
{
	struct
	{
		const char *name;
		CommitLogStatus parent_status;
		bool		has_parent;
		TransactionId xmin;
		bool		committed;
		bool		aborted;
		bool		warns;
	} cases[] = {
		{"parent committed", TRANSACTION_STATUS_COMMITTED, true, 0, true, false, false},
		{"parent aborted", TRANSACTION_STATUS_ABORTED, true, 0, false, true, false},
		{"parent in progress", TRANSACTION_STATUS_IN_PROGRESS, true, 0, false, false, false},
		{"older than TransactionXmin", TRANSACTION_STATUS_COMMITTED, true, 5000, false, true, false},
		{"no parent recorded", TRANSACTION_STATUS_COMMITTED, false, 0, false, true, true},
	};
	TransactionId next = 100;

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		TransactionId parent = next++;
		TransactionId child = next++;

		if (c.parent_status != TRANSACTION_STATUS_IN_PROGRESS)
			set_raw_status(parent, c.parent_status);
		set_raw_status(child, TRANSACTION_STATUS_SUB_COMMITTED);
		if (c.has_parent)
			SubTransSetParent(child, parent, false);
		TransactionXmin = c.xmin;
		log_.clear();

		EXPECT_EQ(TransactionIdDidCommit(child), c.committed);
		EXPECT_EQ(TransactionIdDidAbort(child), c.aborted);
		const LoggedReport *w = log_.find("no vq_subtrans entry for subcommitted XID " + std::to_string(child));

		EXPECT_EQ(w != nullptr, c.warns);
		EXPECT_EQ(w != nullptr ? w->elevel : WARNING, WARNING);
		EXPECT_FALSE(TransactionIdIsKnownCompleted(child)) << "a sub-committed answer is never remembered";
	}
}

/* A finished outcome is remembered; asking again does not read the log. */
TEST_F(StatusTest, AskingTwiceReadsTheLogOnce)
{
	TransactionIdCommitTree(20, 0, nullptr);
	EXPECT_TRUE(TransactionIdDidCommit(20));
	EXPECT_TRUE(TransactionIdIsKnownCompleted(20));

	set_raw_status(20, TRANSACTION_STATUS_ABORTED);
	EXPECT_TRUE(TransactionIdDidCommit(20)) << "answered from the remembered outcome";
	EXPECT_FALSE(TransactionIdDidAbort(20));

	/* Another finished id takes the place; 20 is read again. */
	TransactionIdAbortTree(21, 0, nullptr);
	EXPECT_TRUE(TransactionIdDidAbort(21));
	EXPECT_FALSE(TransactionIdIsKnownCompleted(20));
	EXPECT_TRUE(TransactionIdDidAbort(20));

	/* An in-progress answer is not remembered. */
	EXPECT_FALSE(TransactionIdDidCommit(22));
	EXPECT_FALSE(TransactionIdIsKnownCompleted(22));
	TransactionIdCommitTree(22, 0, nullptr);
	EXPECT_TRUE(TransactionIdDidCommit(22));
	EXPECT_FALSE(TransactionIdIsKnownCompleted(0));
}

/* The remembered outcome belongs to the commit log it was read from. */
TEST_F(StatusTest, ANewCommitLogForgetsTheRememberedOutcome)
{
	TransactionIdCommitTree(40, 0, nullptr);
	EXPECT_TRUE(TransactionIdDidCommit(40));
	ASSERT_TRUE(TransactionIdIsKnownCompleted(40));

	CLOGShmemInit();			/* as building the shared structures of another cluster does */
	EXPECT_FALSE(TransactionIdIsKnownCompleted(40));
}

class SubtransTest : public StatusTest
{
};

TEST_F(SubtransTest, ParentsAndTopmostAncestors)
{
	/* a <- b <- c, and d top level. */
	const TransactionId a = 50, b = 60, c = 70, d = 80;

	SubTransSetParent(b, a, false);
	SubTransSetParent(c, b, false);

	struct
	{
		TransactionId xid;
		TransactionId parent;
	} parents[] = {{a, 0}, {b, a}, {c, b}, {d, 0}, {0, 0}, {1, 0}, {2, 0}};

	for (const auto &p : parents)
		EXPECT_EQ(SubTransGetParent(p.xid), p.parent) << p.xid;

	struct
	{
		TransactionId xid;
		TransactionId xmin;
		TransactionId topmost;
	} tops[] = {
		{c, 0, a},
		{b, 0, a},
		{a, 0, a},
		{d, 0, d},
		{0, 0, 0},
		{c, 65, b},				/* b precedes TransactionXmin: the walk stops there */
		{c, 55, a},
		{c, 75, c},				/* an id older than TransactionXmin comes back unchanged */
		{a, 55, a},
	};

	for (const auto &t : tops)
	{
		TransactionXmin = t.xmin;
		EXPECT_EQ(SubTransGetTopmostTransaction(t.xid), t.topmost) << t.xid << " xmin " << t.xmin;
	}
}

TEST_F(SubtransTest, StartupZeroesFromTheOldestActiveIdToTheNextIdAcrossWraparound)
{
	const TransactionId last_page_start = 2097151u * 2048;	/* page of 4294967295 */
	const TransactionId ids[] = {last_page_start + 7, 9, 2048 + 9, 2 * 2048 + 9};

	ExtendSUBTRANS(last_page_start);
	ExtendSUBTRANS(2048);
	ExtendSUBTRANS(2 * 2048);
	for (TransactionId xid : ids)
		SubTransSetParent(xid, 33, false);

	ShmemVariableCache->nextXid = 2048 + 100;
	StartupSUBTRANS(4294967290u);

	EXPECT_EQ(SubTransGetParent(ids[0]), 0u) << "page 2097151";
	EXPECT_EQ(SubTransGetParent(ids[1]), 0u) << "page 0";
	EXPECT_EQ(SubTransGetParent(ids[2]), 0u) << "page 1";
	EXPECT_EQ(SubTransGetParent(ids[3]), 33u) << "page 2, after the next id, is kept";
}

TEST_F(SubtransTest, ExtendAndTruncateKeepThePageOfTheIdBeforeTheOldest)
{
	SubTransSetParent(10, 5, false);
	ExtendSUBTRANS(11);
	EXPECT_EQ(SubTransGetParent(10), 5u) << "only the first id of a page starts it";
	ExtendSUBTRANS(3);
	EXPECT_EQ(SubTransGetParent(10), 0u) << "the first normal id starts page 0";

	for (const char *name : {"vq_subtrans/0001", "vq_subtrans/0002"})
		write_bytes(name, std::string(8192, '\0'));
	SubTransCtlData.shared->latest_page_number = 70;

	/* 131072 starts segment 2; the id before it lies in segment 1, which stays. */
	TruncateSUBTRANS(131072);
	EXPECT_FALSE(path_exists("vq_subtrans/0000"));
	EXPECT_TRUE(path_exists("vq_subtrans/0001"));
	EXPECT_TRUE(path_exists("vq_subtrans/0002"));

	/* The subtransaction map is never synced. */
	LWLockAcquire(SubtransControlLWLock, LW_EXCLUSIVE);
	int			slot = SimpleLruZeroPage(&SubTransCtlData, 64);

	fd_fault_clear();
	SimpleLruWritePage(&SubTransCtlData, slot);
	LWLockRelease(SubtransControlLWLock);
	EXPECT_EQ(fd_fault_calls(FdFaultOp::Fsync), 0);
}

}								/* namespace */
