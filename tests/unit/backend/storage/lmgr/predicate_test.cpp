/*
 * predicate_test.cpp
 *	  Predicate locks of serializable transactions in one process over a
 *	  cluster made in the test: promotion of row and page locks, relations
 *	  that take none, the full tables, page splits and rewrites, the
 *	  pool of records summarised into the summary file, and the summary
 *	  file itself (entries, pages, the active range, checkpoints, warnings).
 */
#include "vq_test_wal.h"

#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "miscadmin.h"
#include "storage/itemptr.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace
{

constexpr Oid kDb = 16384;

/* A relation-cache entry with what predicate locking reads of it. */
struct FakeRelation
{
	FormData_vq_class form{};
	/* an index row (its key vector, which ends it, stays empty) */
	alignas(FormData_vq_index) unsigned char index_row[sizeof(FormData_vq_index)]{};
	RelationData rel{};

	FakeRelation(Oid id, char kind = RELKIND_RELATION, char persistence = RELPERSISTENCE_PERMANENT,
				 Oid heap = InvalidOid)
	{
		form.relkind = kind;
		form.relpersistence = persistence;
		auto	   *index = reinterpret_cast<FormData_vq_index *>(index_row);

		index->indrelid = heap;
		rel.relId = id;
		rel.fileLocator.dbNode = kDb;
		rel.classRow = &form;
		rel.indexRow = kind == RELKIND_INDEX ? index : nullptr;
	}
};

/* (kind, relation, page, line) of every predicate lock, sorted; kind r, p or t. */
using LockRow = std::tuple<char, Oid, uint32, uint32>;

std::vector<LockRow>
lock_rows()
{
	PredicateLockData *data = GetPredicateLockStatusData();
	std::vector<LockRow> out;

	for (int i = 0; i < data->nelements; i++)
	{
		const PredicateTargetTag &t = data->targets[i];
		const char	kind = t.offset != 0 ? 't' : t.block != InvalidBlockNumber ? 'p' : 'r';

		out.emplace_back(kind, t.relation, kind == 'r' ? 0 : t.block, t.offset);
	}
	std::sort(out.begin(), out.end());
	return out;
}

int
count_kind(const std::vector<LockRow> &rows, char kind, Oid rel)
{
	return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const LockRow &r) {
		return std::get<0>(r) == kind && std::get<1>(r) == rel;
	}));
}

class PredicateLockTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		saved_iso_ = XactIsoLevel;
		saved_ro_ = XactReadOnly;
		saved_deferrable_ = XactDeferrable;
		TransactionXmin = InvalidTransactionId;
	}
	void TearDown() override
	{
		if (MySerializableXact != nullptr)
			ReleasePredicateLocks(false);
		XactIsoLevel = saved_iso_;
		XactReadOnly = saved_ro_;
		XactDeferrable = saved_deferrable_;
		MyDatabaseId = InvalidOid;
		WalTest::TearDown();
	}

	void Start(int max_pred_locks = 64)
	{
		settings_.max_pred_locks_per_transaction = max_pred_locks;
		StartWal();
		InitProcess();
		InitProcessPhase2();
		MyDatabaseId = kDb;
		MyProc->databaseId = kDb;
		MyProc->lxid = 1;
		ASSERT_EQ(mkdir("vq_serial", 0700), 0);
	}

	/* Starts a serializable read-write transaction: its record and snapshot. */
	void Begin()
	{
		XactIsoLevel = 3;
		XactReadOnly = false;
		XactDeferrable = false;
		GetSerializableTransactionSnapshot(&snap_);
		snap_.visibility_routine = HeapTupleSatisfiesMVCC;
		ASSERT_NE(MySerializableXact, nullptr);
	}

	void LockTuple(FakeRelation &r, BlockNumber block, OffsetNumber line)
	{
		HeapTupleData tuple{};

		ItemPointerSet(&tuple.t_self, block, line);
		PredicateLockTuple(&r.rel, &tuple, &snap_);
	}

	/* Makes the id counter hand out ids up to xid, as transactions elsewhere would. */
	static void AdvanceNextXid(TransactionId xid)
	{
		ShmemVariableCache->nextXid = xid;
	}

	SnapshotData snap_{};

private:
	int			saved_iso_ = 0;
	bool		saved_ro_ = false;
	bool		saved_deferrable_ = false;
};

TEST_F(PredicateLockTest, RowLocksBecomeAPageLockAndPageLocksARelationLock)
{
	Start(64);
	Begin();
	FakeRelation t(20000);

	LockTuple(t, 0, 1);
	LockTuple(t, 0, 2);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'t', 20000, 0, 1}, {'t', 20000, 0, 2}}));
	LockTuple(t, 0, 3);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'p', 20000, 0, 0}}));
	/* A row of a locked page is covered already. */
	LockTuple(t, 0, 4);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'p', 20000, 0, 0}}));

	/* Pages of another table: 31 stay pages; the 32nd (64 / 2) makes the relation lock. */
	FakeRelation u(20001);

	for (BlockNumber b = 0; b < 31; b++)
		PredicateLockPage(&u.rel, b, &snap_);
	std::vector<LockRow> rows = lock_rows();

	EXPECT_EQ(count_kind(rows, 'p', 20001), 31);
	EXPECT_EQ(count_kind(rows, 'r', 20001), 0);
	PredicateLockPage(&u.rel, 31, &snap_);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'p', 20000, 0, 0}, {'r', 20001, 0, 0}}));
	/* Nothing finer is taken under it. */
	LockTuple(u, 40, 1);
	PredicateLockPage(&u.rel, 41, &snap_);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'p', 20000, 0, 0}, {'r', 20001, 0, 0}}));

	ReleasePredicateLocks(false);
	EXPECT_EQ(lock_rows(), std::vector<LockRow>{});
}

TEST_F(PredicateLockTest, CatalogsTemporaryTablesViewsAndOtherSnapshotsTakeNoLocks)
{
	Start();
	Begin();
	struct
	{
		const char *what;
		FakeRelation rel;
	} cases[] = {
		{"catalog", FakeRelation(9999)},
		{"temporary table", FakeRelation(20001, RELKIND_RELATION, RELPERSISTENCE_TEMP)},
		{"materialised view", FakeRelation(20002, RELKIND_MATVIEW)},
	};

	for (auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		LockTuple(c.rel, 0, 1);
		PredicateLockPage(&c.rel.rel, 1, &snap_);
		PredicateLockRelation(&c.rel.rel, &snap_);
		EXPECT_EQ(lock_rows(), std::vector<LockRow>{});
	}

	/* A scan without an MVCC snapshot takes none either. */
	FakeRelation t(20003);
	SnapshotData any = snap_;

	any.visibility_routine = HeapTupleSatisfiesAny;
	PredicateLockRelation(&t.rel, &any);
	EXPECT_EQ(lock_rows(), std::vector<LockRow>{});
	PredicateLockRelation(&t.rel, &snap_);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'r', 20003, 0, 0}}));
}

TEST_F(PredicateLockTest, NoSerializableTransactionTakesNothing)
{
	Start();
	FakeRelation t(20000);

	snap_.visibility_routine = HeapTupleSatisfiesMVCC;
	LockTuple(t, 0, 1);
	PredicateLockRelation(&t.rel, &snap_);
	EXPECT_EQ(lock_rows(), std::vector<LockRow>{});
}

TEST_F(PredicateLockTest, FullTablesRefuseAndASplitFallsBackToTheRelation)
{
	/* 10 locks a transaction over 12 slots (8 + 1 + 1 backends, 2 prepared): 120 targets. */
	Start(10);
	Begin();
	FakeRelation split(30000);

	PredicateLockPage(&split.rel, 7, &snap_);
	PredicateLockPage(&split.rel, 9, &snap_);
	/* With room, a split copies the page's locks: the old page keeps its own. */
	PredicateLockPageSplit(&split.rel, 7, 8);
	std::vector<LockRow> rows = lock_rows();

	EXPECT_EQ(rows, (std::vector<LockRow>{{'p', 30000, 7, 0}, {'p', 30000, 8, 0}, {'p', 30000, 9, 0}}));

	/* Two rows of each of two pages a relation (4 < 10 / 2): neither promotion happens. */
	CaughtError err;
	int			taken = 0;

	for (Oid rel = 30001; !err.raised && rel < 30200; rel++)
	{
		FakeRelation r(rel);

		for (BlockNumber b = 0; !err.raised && b < 2; b++)
			for (OffsetNumber line = 1; !err.raised && line <= 2; line++)
			{
				err = catch_error([&] { LockTuple(r, b, line); });
				if (!err.raised)
					taken++;
			}
	}
	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(err.message, "out of shared memory");
	EXPECT_EQ(err.hint, "You might need to increase max_pred_locks_per_transaction.");
	EXPECT_EQ(static_cast<int>(lock_rows().size()), 3 + taken);
	EXPECT_LT(taken, 120);

	/* No room for page 10: page 9's locks become the relation lock instead. */
	PredicateLockPageSplit(&split.rel, 9, 10);
	rows = lock_rows();
	EXPECT_EQ(count_kind(rows, 'r', 30000), 1);
	EXPECT_EQ(std::count(rows.begin(), rows.end(), LockRow{'p', 30000, 9, 0}), 0);
	EXPECT_EQ(std::count(rows.begin(), rows.end(), LockRow{'p', 30000, 10, 0}), 0);
	EXPECT_EQ(std::count(rows.begin(), rows.end(), LockRow{'p', 30000, 7, 0}), 1);
}

TEST_F(PredicateLockTest, ARewriteMovesTheLocksOfATableOrIndexToTheTable)
{
	Start();
	Begin();
	FakeRelation table(20000);
	FakeRelation index(20010, RELKIND_INDEX, RELPERSISTENCE_PERMANENT, 20000);
	FakeRelation other(20020);

	LockTuple(table, 3, 1);
	PredicateLockPage(&table.rel, 5, &snap_);
	LockTuple(other, 1, 1);
	TransferPredicateLocksToHeapRelation(&table.rel);
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'r', 20000, 0, 0}, {'t', 20020, 1, 1}}));

	PredicateLockPage(&index.rel, 2, &snap_);
	EXPECT_TRUE(PageIsPredicateLocked(&index.rel, 2));
	EXPECT_FALSE(PageIsPredicateLocked(&index.rel, 3));
	TransferPredicateLocksToHeapRelation(&index.rel);
	EXPECT_FALSE(PageIsPredicateLocked(&index.rel, 2));
	EXPECT_EQ(lock_rows(), (std::vector<LockRow>{{'r', 20000, 0, 0}, {'t', 20020, 1, 1}}));
}

/* The files of the summary directory, sorted. */
std::vector<std::string>
summary_files()
{
	std::vector<std::string> out;
	DIR		   *d = opendir("vq_serial");

	if (d == nullptr)
		return out;
	while (struct dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			out.push_back(e->d_name);
	closedir(d);
	std::sort(out.begin(), out.end());
	return out;
}

TEST_F(PredicateLockTest, SummaryFileEntriesPagesAndTheActiveRange)
{
	Start();
	EXPECT_EQ(OldSerXidPage(1023), 0);
	EXPECT_EQ(OldSerXidPage(1024), 1);
	EXPECT_EQ(OldSerXidPage(0x7FFFFFFFu), 0x1FFFFF);
	EXPECT_EQ(OldSerXidPage(0x80000000u), 0);
	EXPECT_TRUE(OldSerXidPagePrecedesLogically(0x1FFFFF, 0));
	EXPECT_FALSE(OldSerXidPagePrecedesLogically(0, 0x1FFFFF));
	EXPECT_TRUE(OldSerXidPagePrecedesLogically(0, 0xFFFFF));
	EXPECT_FALSE(OldSerXidPagePrecedesLogically(0xFFFFF, 0));
	/* Half the circle away, the difference lies at the negative end of its range. */
	EXPECT_TRUE(OldSerXidPagePrecedesLogically(0, 0x100000));
	EXPECT_FALSE(OldSerXidPagePrecedesLogically(0, 0x100001));

	/* No active range: nothing is found. */
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(5000), 0u);

	const TransactionId tail = 0x7FFFF800u;	/* first id of page 0x1FFFFE */

	OldSerXidSetActiveSerXmin(tail);
	OldSerXidAdd(tail + 5, 77);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 5), 77u);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 6), 0u);
	/* Outside [tail, head]: 0 without reading. */
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail - 1), 0u);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 6000), 0u);

	/* The head crosses 0x1FFFFF: the pages between are zeroed, the value lands on page 1. */
	const TransactionId after = 0x80000000u + 1024 + 9;

	OldSerXidAdd(after, ~static_cast<uint64>(0));
	EXPECT_EQ(OldSerXidPage(after), 1);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(after), ~static_cast<uint64>(0));
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(0x80000000u + 3), 0u);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 1030), 0u);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 5), 77u);
}

TEST_F(PredicateLockTest, CheckpointsTruncateBeforeTheTailAndThenUpToTheHead)
{
	Start();
	OldSerXidSetActiveSerXmin(FirstNormalTransactionId);
	for (int page : {0, 40, 70})
		OldSerXidAdd(static_cast<TransactionId>(page * 1024 + 3), 5);
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0000", "0001", "0002"}));

	/* The tail on page 70 (segment 2): segments 0 and 1 go. */
	OldSerXidSetActiveSerXmin(70 * 1024);
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0002"}));
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(70 * 1024 + 3), 5u);

	/* No serializable transaction left: up to the head page, whose segment stays. */
	OldSerXidSetActiveSerXmin(InvalidTransactionId);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(70 * 1024 + 3), 0u);
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0002"}));
	/* The head page was forgotten: the next checkpoint has nothing to do. */
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0002"}));
}

std::vector<std::string> *warning_sink;

TEST_F(PredicateLockTest, NearlyExhaustedWarnsOnceAndRearmsAndTheLimitRefuses)
{
	Start();
	std::vector<std::string> warnings;
	emit_log_hook_type saved = emit_log_hook;
	const int	saved_log = log_min_messages;

	warning_sink = &warnings;
	log_min_messages = DEBUG5;
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == WARNING)
			warning_sink->push_back(std::string(edata->message) + " / " + (edata->hint ? edata->hint : ""));
	};

	const TransactionId a = 3000000000u;

	OldSerXidSetActiveSerXmin(a);
	OldSerXidAdd(a, 1);
	/* The tail moves back: the range now spans more than 1000000000 ids. */
	OldSerXidSetActiveSerXmin(a - 1000000001u);
	OldSerXidAdd(a + 1, 1);
	OldSerXidAdd(a + 2, 1);
	const size_t first = warnings.size();

	/* Back below tail + 800000000: re-armed, and warned again once past the limit. */
	OldSerXidSetActiveSerXmin(a - 700000000u);
	OldSerXidAdd(a + 3, 1);
	OldSerXidSetActiveSerXmin(a - 1000000001u);
	OldSerXidAdd(a + 4, 1);
	/* At exactly tail + 1000000000 nothing is said. */
	OldSerXidSetActiveSerXmin(a - 700000000u);
	OldSerXidAdd(a + 5, 1);
	OldSerXidSetActiveSerXmin(a + 6 - 1000000000u);
	OldSerXidAdd(a + 6, 1);

	emit_log_hook = saved;
	log_min_messages = saved_log;

	const std::string text = "memory for serializable conflict tracking is nearly exhausted / "
		"There might be an idle transaction or a forgotten prepared transaction causing this.";

	EXPECT_EQ(first, 1u);
	EXPECT_EQ(warnings, (std::vector<std::string>{text, text}));

	/* The page order turns round 0x100000 pages past the tail's page. */
	const TransactionId tail = 10 * 1024;

	OldSerXidSetActiveSerXmin(tail);
	EXPECT_TRUE(OldSerXidHasRoomFor(tail + (0xFFFFFu * 1024) + 1023));
	EXPECT_FALSE(OldSerXidHasRoomFor(tail + 0x100000u * 1024));
	OldSerXidSetActiveSerXmin(InvalidTransactionId);
	EXPECT_TRUE(OldSerXidHasRoomFor(tail + 0x100000u * 1024));
}

TEST_F(PredicateLockTest, AnIdBeforeTheTailAlwaysFitsAndIsLeftOut)
{
	Start();

	/*
	 * A writer summarised while a later snapshot holds the global xmin has
	 * an id before the tail: on the tail's page, a page before it, or far
	 * before it.  None may count as "past the tail" the whole way round.
	 */
	const TransactionId tail = 10 * 1024 + 5;
	const TransactionId before[] = {tail - 1, tail - 6, tail - 1024, 1 * 1024 + 7, tail - 0x100000u * 1024 + 9};

	OldSerXidSetActiveSerXmin(tail);
	for (TransactionId xid : before)
		ASSERT_TRUE(OldSerXidHasRoomFor(xid)) << xid;

	/* Left out: nothing is stored, no page is zeroed, later ids land as before. */
	for (TransactionId xid : before)
	{
		OldSerXidAdd(xid, 7);
		EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(xid), 0u) << xid;
	}
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), std::vector<std::string>{});
	OldSerXidAdd(tail + 3, 4);
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(tail + 3), 4u);
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0000"}));
	/* The limit past the tail still holds. */
	EXPECT_FALSE(OldSerXidHasRoomFor(tail + 0x100000u * 1024));
}

TEST_F(PredicateLockTest, ThePoolOfRecordsIsSummarisedWhenItRunsOut)
{
	Start();
	FakeRelation t(20000);

	/* An old transaction that overlaps every later one keeps them on the finished list. */
	AdvanceNextXid(1000);
	Begin();
	LockTuple(t, 0, 1);
	SerializableXactRecord *old = MySerializableXact;

	(void) old;
	MySerializableXact = nullptr;
	ReleasePredicateLocks(false);	/* only drops the local table */

	/* 10 records a slot over 12 slots, less the summary record: the 120th start summarises. */
	TransactionId xid = 2000;

	for (int i = 0; i < 125; i++)
	{
		Begin();
		LockTuple(t, 1, static_cast<OffsetNumber>(1 + i % 2));
		RegisterPredicateLockingXid(xid);
		AdvanceNextXid(++xid);
		CheckForSerializableConflictIn(&t.rel, nullptr, InvalidBuffer);
		PreCommit_CheckForSerializationFailure();
		ReleasePredicateLocks(true);
	}
	/* The summarised writers' entries: no conflict out (all ones); later ids are still records. */
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(2000), ~static_cast<uint64>(0));
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(2004), ~static_cast<uint64>(0));
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(2124), 0u);
	CheckPointPredicate();
	EXPECT_EQ(summary_files(), (std::vector<std::string>{"0000"}));
	/* Their locks live on under the summary record, which has no process. */
	PredicateLockData *data = GetPredicateLockStatusData();
	int			summary_locks = 0;

	for (int i = 0; i < data->nelements; i++)
		if (data->holders[i].vxid.backendId == InvalidBackendId && data->holders[i].pid == 0)
			summary_locks++;
	EXPECT_GT(summary_locks, 0);
}

TEST_F(PredicateLockTest, ASummaryThatWouldTurnRoundIsRefusedAndKeepsTheRecord)
{
	Start();
	FakeRelation t(20000);

	AdvanceNextXid(1000);
	Begin();
	MySerializableXact = nullptr;
	ReleasePredicateLocks(false);

	/* The oldest finished writer's id lies 0x100000 pages past the tail's page. */
	TransactionId far = 1000 + 0x100000u * 1024;

	Begin();
	RegisterPredicateLockingXid(far);
	AdvanceNextXid(far + 1);
	CheckForSerializableConflictIn(&t.rel, nullptr, InvalidBuffer);
	PreCommit_CheckForSerializationFailure();
	ReleasePredicateLocks(true);

	CaughtError err;
	TransactionId xid = far + 2;

	for (int i = 0; i < 200 && !err.raised; i++)
	{
		err = catch_error([&] { Begin(); });
		if (err.raised)
			break;
		RegisterPredicateLockingXid(xid);
		AdvanceNextXid(++xid);
		CheckForSerializableConflictIn(&t.rel, nullptr, InvalidBuffer);
		PreCommit_CheckForSerializationFailure();
		ReleasePredicateLocks(true);
	}
	ASSERT_TRUE(err.raised);
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(err.message, "memory for serializable conflict tracking is exhausted");
	EXPECT_EQ(err.hint, "There might be an idle transaction or a forgotten prepared transaction causing this.");
	/* Nothing moved: the summary file holds nothing, and the next start is refused the same way. */
	EXPECT_EQ(OldSerXidGetMinConflictCommitSeqNo(far), 0u);
	EXPECT_TRUE(catch_error([&] { Begin(); }).raised);
}

}								/* namespace */
