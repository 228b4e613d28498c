/*
 * snapmgr_test.cpp
 *	  The snapshot manager in one process: the isolation rule (a refilled
 *	  record in read committed, one registered copy in repeatable read),
 *	  copies and their layout, the active stack with its levels,
 *	  registrations, the published xmin going away when nothing holds a
 *	  snapshot, the leak warnings at commit, the refusals of an import and
 *	  the start-up sweep of exported files.
 */
#include "guc_test_support.h"
#include "multiproc.h"
#include "time_test_support.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/fd_fault.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace
{

// The tests play a transaction by hand: the fixture supplies its memory context, resource owner
// and process entry, and a test then takes, pushes, registers or imports snapshots and reads the
// effect in the xmin published in that entry. The highest completed id in shared memory decides
// where a new snapshot ends, so moving it tells a refreshed snapshot from a kept one. Pointer
// comparisons tell the manager's reused record from copies, and reference counts show who holds a
// copy. AtEOXact_Snapshot stands at the end of a transaction, both between the rounds of a test
// and in TearDown, and leaves the manager ready for a new first snapshot.
constexpr Oid kDatabase = 5;

// Sets up read committed by default, with 1000 as the latest completed id, so a first snapshot has
// xmax 1001. Tests that need repeatable read or serializable change XactIsoLevel themselves, and
// TearDown puts the saved value back.
class SnapshotManagerTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		// Has to come before set_latest_completed below, which writes through ShmemVariableCache.
		StartSharedMemory();
		ASSERT_EQ(mkdir("vq_snapshots", 0700), 0);
		TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext",
													  ALLOCSET_DEFAULT_SIZES);
		owner_ = ResourceOwnerCreate(nullptr, "snapshot test");
		CurrentResourceOwner = owner_;
		// Points the process entry at the fixture's own field, so a test reads the published xmin
		// directly from xact_.
		MyVqXact = &xact_;
		saved_database_ = MyDatabaseId;
		MyDatabaseId = kDatabase;
		saved_isolation_ = XactIsoLevel;
		XactIsoLevel = 1;
		set_latest_completed(1000);
	}
	void TearDown() override
	{
		// Runs first, while MyVqXact still points at xact_ and the transaction context exists,
		// because ending the transaction clears the published xmin and drops snapshots that a test
		// left behind.
		AtEOXact_Snapshot(false);
		// A test that stops at a failed ASSERT never reaches its own clearing call, so an armed
		// fault is removed here before it can disturb later file operations.
		fd_fault_clear();
		XactIsoLevel = saved_isolation_;
		MyDatabaseId = saved_database_;
		MyVqXact = nullptr;
		// Cleared before the owner is deleted, so the global never points at a deleted owner.
		CurrentResourceOwner = nullptr;
		ResourceOwnerDelete(owner_);
		MemoryContextDelete(TopTransactionContext);
		TopTransactionContext = nullptr;
		MultiProcTest::TearDown();
	}

	/* Snapshots taken from now on end at xid + 1. */
	static void set_latest_completed(TransactionId xid) { ShmemVariableCache->latestCompletedXid = xid; }

	// Replaces any earlier content. The temporary stream closes at the end of the statement, so
	// the file is complete when the function returns.
	static void write_file(const std::string &path, const std::string &text)
	{
		std::ofstream(path, std::ios::binary) << text;
	}

	VqXact		xact_ = {};
	ResourceOwner owner_ = nullptr;
	Oid			saved_database_ = InvalidOid;
	int			saved_isolation_ = 1;
};

// In read committed the same record is filled again, so a pointer kept from an earlier call shows
// the newer contents: xmax goes from 1001 to 1011 under both names. The record is neither a copy
// nor registered, which is why a holder needs a copy of its own.
TEST_F(SnapshotManagerTest, ReadCommittedRefillsOneRecord)
{
	Snapshot	first = GetTransactionSnapshot();

	EXPECT_TRUE(FirstSnapshotSet);
	EXPECT_FALSE(first->is_copy);
	EXPECT_EQ(first->xmax, 1001u);
	EXPECT_EQ(xact_.xmin, 1001u) << "taking the snapshot publishes the xmin";
	EXPECT_EQ(TransactionXmin, 1001u);

	set_latest_completed(1010);

	Snapshot	second = GetTransactionSnapshot();

	EXPECT_EQ(second, first);
	EXPECT_EQ(second->xmax, 1011u);
	EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());
}

// The first call makes a registered copy and later calls return that pointer, so completing ids up
// to 1010 does not move its xmax from 1001. GetLatestSnapshot uses a different record, which does
// move to 1011.
TEST_F(SnapshotManagerTest, RepeatableReadKeepsItsFirstSnapshot)
{
	XactIsoLevel = 2;

	Snapshot	first = GetTransactionSnapshot();

	EXPECT_TRUE(first->is_copy);
	EXPECT_EQ(first->registered_refs, 1u);
	set_latest_completed(1010);

	Snapshot	second = GetTransactionSnapshot();

	EXPECT_EQ(second, first);
	EXPECT_EQ(second->xmax, 1001u) << "unchanged";

	Snapshot	latest = GetLatestSnapshot();

	EXPECT_NE(latest, first);
	EXPECT_EQ(latest->xmax, 1011u);
	EXPECT_EQ(first->xmax, 1001u);

	/* The first snapshot is the one registration; popping what was pushed keeps the xmin. */
	EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());
	// The push makes a separate copy even though first is a copy already. Popping it therefore
	// leaves the transaction's own registration at 1, and that registration keeps the xmin
	// published.
	PushActiveSnapshot(first);
	EXPECT_NE(GetActiveSnapshot(), first) << "the current snapshot is pushed as a copy";
	PopActiveSnapshot();
	EXPECT_NE(xact_.xmin, InvalidTransactionId);
	EXPECT_EQ(first->registered_refs, 1u);
}

TEST_F(SnapshotManagerTest, LatestSnapshotBeforeTheFirstIsTheTransactionSnapshot)
{
	// With no snapshot taken yet, this call has to take the transaction's first one, which sets
	// FirstSnapshotSet. In read committed the next GetTransactionSnapshot refills the same record,
	// so the pointers match.
	Snapshot	latest = GetLatestSnapshot();

	EXPECT_TRUE(FirstSnapshotSet);
	EXPECT_EQ(latest, GetTransactionSnapshot());
}

TEST_F(SnapshotManagerTest, CommandIdReachesTheTransactionsSnapshots)
{
	SnapshotSetCommandId(9);	/* nothing taken yet: nothing to change */
	EXPECT_FALSE(FirstSnapshotSet);

	Snapshot	current = GetTransactionSnapshot();
	Snapshot	latest = GetLatestSnapshot();

	SnapshotSetCommandId(7);
	EXPECT_EQ(current->command_id, 7u);
	EXPECT_EQ(latest->command_id, 7u);

	PushCopiedSnapshot(current);
	// Plants a value that differs from the current command id, so the expectation holds because
	// the update rewrote it and not by chance.
	GetActiveSnapshot()->command_id = 42;
	UpdateActiveSnapshotCommandId();
	EXPECT_EQ(GetActiveSnapshot()->command_id, GetCurrentCommandId(false));
	PopActiveSnapshot();
}

TEST_F(SnapshotManagerTest, PushingCopiesWhatItDoesNotOwn)
{
	Snapshot	current = GetTransactionSnapshot();

	PushActiveSnapshot(current);

	Snapshot	pushed = GetActiveSnapshot();

	EXPECT_NE(pushed, current) << "the static record changes under its holder";
	EXPECT_TRUE(pushed->is_copy);
	EXPECT_EQ(pushed->active_refs, 1u);

	/* A copy is pushed as it is; a copied push is always fresh. */
	PushActiveSnapshot(pushed);
	// Pushing a copy adds a reference instead of copying again, so active_refs goes from 1 to 2.
	// PushCopiedSnapshot then makes a new snapshot and leaves that count at 2, which gives three
	// stack entries over two snapshots.
	EXPECT_EQ(GetActiveSnapshot(), pushed);
	EXPECT_EQ(pushed->active_refs, 2u);
	PushCopiedSnapshot(pushed);
	EXPECT_NE(GetActiveSnapshot(), pushed);
	EXPECT_EQ(pushed->active_refs, 2u);

	// Three pops match the three pushes: the fresh copy first, then the two references to pushed.
	// The xmin is checked before each pop because it must last until the stack is empty.
	for (int i = 0; i < 3; i++)
	{
		EXPECT_TRUE(ActiveSnapshotSet());
		EXPECT_NE(xact_.xmin, InvalidTransactionId);
		PopActiveSnapshot();
	}
	EXPECT_FALSE(ActiveSnapshotSet());
	EXPECT_EQ(xact_.xmin, InvalidTransactionId) << "the last pop lets go of the xmin";
}

/*
 * The first levels of the active stack use fixed entries and deeper ones
 * allocated entries: a stack deeper than the fixed part pops back in order,
 * and a stack the transaction's end abandoned, at any depth, leaves the
 * next transaction's stack whole.
 */
TEST_F(SnapshotManagerTest, DeepActiveStacksPopInOrder)
{
	constexpr int kDepth = 20;

	// Each value is the number of levels left unpopped at the end of a round. The following round
	// then pushes and pops a full stack, so the 3 levels abandoned in one round are tested by the
	// round for 12.
	for (int abandoned_at : {0, 3, 12, kDepth})
	{
		SCOPED_TRACE(abandoned_at);
		Snapshot	current = GetTransactionSnapshot();
		Snapshot	pushed[kDepth];

		for (int i = 0; i < kDepth; i++)
		{
			// Every level gets a copy of its own, so the address alone identifies the level when
			// the stack is popped in reverse.
			PushCopiedSnapshot(current);
			pushed[i] = GetActiveSnapshot();
		}
		for (int i = kDepth - 1; i >= 0; i--)
		{
			ASSERT_TRUE(ActiveSnapshotSet());
			EXPECT_EQ(GetActiveSnapshot(), pushed[i]);
			EXPECT_EQ(pushed[i]->active_refs, 1u);
			PopActiveSnapshot();
		}
		EXPECT_FALSE(ActiveSnapshotSet());

		/* The same copy pushed at every level holds a reference for each. */
		PushCopiedSnapshot(current);

		Snapshot	shared = GetActiveSnapshot();

		// Starts at 1 because PushCopiedSnapshot already took the first reference; 19 more pushes
		// bring the count to 20.
		for (int i = 1; i < kDepth; i++)
			PushActiveSnapshot(shared);
		EXPECT_EQ(shared->active_refs, static_cast<uint32>(kDepth));
		for (int i = 0; i < kDepth; i++)
		{
			EXPECT_EQ(GetActiveSnapshot(), shared);
			PopActiveSnapshot();
		}
		EXPECT_FALSE(ActiveSnapshotSet());

		for (int i = 0; i < abandoned_at; i++)
			PushCopiedSnapshot(GetTransactionSnapshot());
		AtEOXact_Snapshot(false);
		EXPECT_FALSE(ActiveSnapshotSet());
	}
}

/* A copy holds its id arrays in its own block; an overflowed list is searched (and kept) only in recovery. */
TEST_F(SnapshotManagerTest, CopiesCarryTheirIds)
{
	TransactionId xip[] = {1001, 1003, 1005};
	TransactionId sxp[] = {1002, 1004};
	// The subtransaction ids are copied when the list did not overflow or when the snapshot was
	// taken in recovery. Overflowed outside recovery is the one combination here that leaves sxp
	// null.
	const struct
	{
		bool		overflowed;
		bool		recovery;
		bool		subxids_copied;
	} cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.overflowed) + std::to_string(c.recovery));
		// A local record that is not marked as a copy, so the push has to duplicate it together
		// with its arrays.
		SnapshotData original = {HeapTupleSatisfiesMVCC, 1001, 1010, xip, 3, 2, sxp, c.overflowed, c.recovery,
								 false, 4, 0, 0};

		PushActiveSnapshot(&original);

		Snapshot	copy = GetActiveSnapshot();

		ASSERT_NE(copy, &original);
		EXPECT_EQ(std::vector<TransactionId>(copy->xip, copy->xip + copy->xcnt), std::vector<TransactionId>(xip, xip + 3));
		EXPECT_NE(copy->xip, xip);
		// The count stays 2 even where sxp is null, so sxcnt alone does not tell a reader that the
		// array is there.
		EXPECT_EQ(copy->sxcnt, 2);
		if (c.subxids_copied)
		{
			ASSERT_NE(copy->sxp, nullptr);
			EXPECT_EQ(std::vector<TransactionId>(copy->sxp, copy->sxp + 2), std::vector<TransactionId>(sxp, sxp + 2));
		}
		else
			EXPECT_EQ(copy->sxp, nullptr);
		EXPECT_EQ(copy->xmin, 1001u);
		EXPECT_EQ(copy->xmax, 1010u);
		EXPECT_EQ(copy->command_id, 4u);
		EXPECT_EQ(copy->subxids_overflowed, c.overflowed);
		EXPECT_EQ(copy->taken_in_recovery, c.recovery);
		EXPECT_EQ(copy->registered_refs, 0u);
		PopActiveSnapshot();
	}
}

// Two kinds of holder keep the xmin published: one stack entry and two registrations of one copy.
// They are released one at a time, and the xmin goes with the last of them.
TEST_F(SnapshotManagerTest, XminGoesWhenNothingHoldsASnapshot)
{
	Snapshot	current = GetTransactionSnapshot();

	ASSERT_NE(xact_.xmin, InvalidTransactionId);
	PushActiveSnapshot(current);

	Snapshot	registered = RegisterSnapshot(current);

	EXPECT_TRUE(registered->is_copy);
	EXPECT_NE(registered, GetActiveSnapshot());
	EXPECT_EQ(RegisterSnapshot(registered), registered) << "a copy is registered as it is";
	EXPECT_EQ(registered->registered_refs, 2u);
	// Registrations count here, not distinct snapshots: one snapshot registered twice gives false,
	// while the single registration in the repeatable read test gives true.
	EXPECT_FALSE(ThereAreNoPriorRegisteredSnapshots());
	EXPECT_EQ(RegisterSnapshot(nullptr), nullptr);

	PopActiveSnapshot();
	EXPECT_NE(xact_.xmin, InvalidTransactionId) << "still registered";
	UnregisterSnapshot(registered);
	EXPECT_NE(xact_.xmin, InvalidTransactionId);
	UnregisterSnapshot(nullptr);
	UnregisterSnapshot(registered);
	EXPECT_EQ(xact_.xmin, InvalidTransactionId);
	// Both registrations have left the owner, so asking it to forget the snapshot once more raises
	// an error.
	EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetSnapshot(owner_, registered); }).raised)
		<< "forgotten by the owner";
}

TEST_F(SnapshotManagerTest, RegistrationOnAnotherOwner)
{
	ResourceOwner other = ResourceOwnerCreate(nullptr, "other");
	Snapshot	registered = RegisterSnapshotOnOwner(GetTransactionSnapshot(), other);

	// UnregisterSnapshot works on CurrentResourceOwner, which is owner_ here and never recorded
	// this snapshot. The release has to name the owner that the registration was made on.
	EXPECT_TRUE(catch_error([&] { UnregisterSnapshot(registered); }).raised) << "not the current owner's";
	UnregisterSnapshotFromOwner(registered, other);
	EXPECT_EQ(xact_.xmin, InvalidTransactionId);
	ResourceOwnerDelete(other);
}

/*
 * A subtransaction's commit hands its snapshots to its parent; its abort
 * pops those of its level and deeper.  The levels are relative to the
 * level the snapshots were pushed at.
 */
TEST_F(SnapshotManagerTest, SubtransactionEndsMoveOrPopTheirLevels)
{
	const int	level = GetCurrentTransactionNestLevel();
	Snapshot	current = GetTransactionSnapshot();

	// With L as the current level, both entries are pushed at L. Aborting L+1 touches neither,
	// committing L moves both to L-1, aborting L then finds nothing to pop, and aborting L-1 pops
	// both and lets the xmin go.
	PushActiveSnapshot(current);
	PushCopiedSnapshot(current);
	AtSubAbort_Snapshot(level + 1);
	EXPECT_TRUE(ActiveSnapshotSet()) << "nothing deeper than the pushing level";

	AtSubCommit_Snapshot(level);	/* both now belong one level up */
	AtSubAbort_Snapshot(level);
	EXPECT_TRUE(ActiveSnapshotSet());
	EXPECT_NE(xact_.xmin, InvalidTransactionId);

	AtSubAbort_Snapshot(level - 1);
	EXPECT_FALSE(ActiveSnapshotSet());
	EXPECT_EQ(xact_.xmin, InvalidTransactionId);
}

TEST_F(SnapshotManagerTest, LeftoversWarnAtCommitOnly)
{
	for (bool committing : {true, false})
	{
		SCOPED_TRACE(committing);
		// Repeatable read makes the manager register first itself, so the test can tell that
		// registration from one left behind by a caller.
		XactIsoLevel = 2;

		Snapshot	first = GetTransactionSnapshot();

		PushActiveSnapshot(first);

		Snapshot	bottom = GetActiveSnapshot();

		PushCopiedSnapshot(first);

		Snapshot	top = GetActiveSnapshot();

		// This is the second registration of first, next to the transaction's own. The commit
		// warning still says 1, because the transaction's own registration is not a leftover.
		RegisterSnapshotOnOwner(first, owner_);

		ReportRecorder rec;

		AtEOXact_Snapshot(committing);

		char		active[2][64];

		// The warnings come in stack order, top entry first, so active[0] holds the top.
		vq_snprintf(active[0], sizeof active[0], "snapshot %p still active", static_cast<void *>(top));
		vq_snprintf(active[1], sizeof active[1], "snapshot %p still active", static_cast<void *>(bottom));
		if (committing)
			EXPECT_EQ(rec.messages_at(WARNING),
					  (std::vector<std::string>{"1 registered snapshots seem to remain after cleanup",
												active[0], active[1]}));
		else
			EXPECT_TRUE(rec.messages_at(WARNING).empty());
		EXPECT_FALSE(ActiveSnapshotSet());
		EXPECT_FALSE(FirstSnapshotSet);
		EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());
		EXPECT_EQ(xact_.xmin, InvalidTransactionId);

		/* The owner lets go of what the transaction's end already forgot. */
		ResourceOwnerForgetSnapshot(owner_, first);
		// Back in read committed, the next snapshot is the manager's reused record and not a copy,
		// so it cannot have the address of first even if that memory was handed out again.
		XactIsoLevel = 1;
		EXPECT_NE(GetTransactionSnapshot(), first) << "a new transaction starts afresh";
		AtEOXact_Snapshot(false);
	}
}

TEST_F(SnapshotManagerTest, ImportRefusals)
{
	// A well-formed export: 990 is 3DE in hexadecimal, hence the file name 000003DE-1. Even this
	// text is refused in the last case, as transaction 990 is not running, so the other cases must
	// stop at an earlier check with their own message. Cutting the last 7 characters removes the
	// rec line and the newline before it. Where a case has sof:1, the sxcnt line is left out.
	const std::string good = "xid:990\ndbid:5\niso:2\nro:0\nxmin:990\nxmax:1001\nxcnt:1\nxip:990\n"
		"sof:0\nsxcnt:0\nrec:0\n";
	// One above the limit, computed at run time so that it stays out of range whatever the limit
	// is.
	const std::string too_many = "xcnt:" + std::to_string(GetMaxSnapshotXidCount() + 1) + "\n";

	const struct
	{
		const char *desc;
		// As the case names show, 1 is read committed, 2 repeatable read and 3 serializable.
		int			isolation;
		bool		read_only;
		std::string file;		/* written as vq_snapshots/000003DE-1; empty: none */
		const char *id;
		int			sqlstate;
		const char *message;
		const char *detail;
	} cases[] = {
		{"read committed importer", 1, false, good, "000003DE-1", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "a snapshot-importing transaction must have isolation level SERIALIZABLE or REPEATABLE READ"},
		{"lower-case identifier", 2, false, good, "000003de-1", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid snapshot identifier: \"000003de-1\""},
		{"a path", 2, false, good, "../000003DE-1", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid snapshot identifier: \"../000003DE-1\""},
		{"no such export", 2, false, "", "000003DE-1", ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid snapshot identifier: \"000003DE-1\""},
		{"more running ids than any snapshot holds", 2, false,
		 "xid:990\ndbid:5\niso:2\nro:0\nxmin:990\nxmax:1001\n" + too_many, "000003DE-1",
		 ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"lines out of order", 2, false, "dbid:5\nxid:990\n", "000003DE-1", ERRCODE_INVALID_TEXT_REPRESENTATION,
		 "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"cut short", 2, false, good.substr(0, good.size() - 7), "000003DE-1",
		 ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"not a number", 2, false, "xid:abc\n", "000003DE-1", ERRCODE_INVALID_TEXT_REPRESENTATION,
		 "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"id beyond 32 bits", 2, false, "xid:4294967296\n", "000003DE-1", ERRCODE_INVALID_TEXT_REPRESENTATION,
		 "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"special xmin", 2, false,
		 "xid:990\ndbid:5\niso:2\nro:0\nxmin:2\nxmax:1001\nxcnt:0\nsof:1\nrec:0\n", "000003DE-1",
		 ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"no database", 2, false,
		 "xid:990\ndbid:0\niso:2\nro:0\nxmin:990\nxmax:1001\nxcnt:0\nsof:1\nrec:0\n", "000003DE-1",
		 ERRCODE_INVALID_TEXT_REPRESENTATION, "invalid snapshot data in file \"vq_snapshots/000003DE-1\""},
		{"serializable from repeatable read", 3, false, good, "000003DE-1", ERRCODE_FEATURE_NOT_SUPPORTED,
		 "a serializable transaction cannot import a snapshot from a non-serializable transaction"},
		{"read-write serializable from read-only", 3, false,
		 "xid:990\ndbid:5\niso:3\nro:1\nxmin:990\nxmax:1001\nxcnt:0\nsof:1\nrec:0\n", "000003DE-1",
		 ERRCODE_FEATURE_NOT_SUPPORTED,
		 "a non-read-only serializable transaction cannot import a snapshot from a read-only transaction"},
		{"another database", 2, false,
		 "xid:990\ndbid:6\niso:2\nro:0\nxmin:990\nxmax:1001\nxcnt:0\nsof:1\nrec:0\n", "000003DE-1",
		 ERRCODE_FEATURE_NOT_SUPPORTED, "cannot import a snapshot from a different database"},
		{"exporter no longer running", 2, false, good, "000003DE-1", ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE,
		 "could not import the requested snapshot", "The source transaction 990 is not running anymore."},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// Removes the previous case's file, so the case without a file really finds none. The
		// result is ignored because the file may not exist.
		unlink("vq_snapshots/000003DE-1");
		if (!c.file.empty())
			write_file("vq_snapshots/000003DE-1", c.file);
		XactIsoLevel = c.isolation;
		XactReadOnly = c.read_only;

		CaughtError e = catch_error([&] { ImportSnapshot(c.id); });

		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.message, c.message);
		// Cases that leave out the last initialiser have a null detail, which here means that the
		// error must carry no detail.
		EXPECT_EQ(e.detail, c.detail ? c.detail : "");
		// A refused import must not count as the transaction's first snapshot.
		EXPECT_FALSE(FirstSnapshotSet);
		AtEOXact_Snapshot(false);
	}
	// TearDown does not restore this global, so the test does.
	XactReadOnly = false;
}

TEST_F(SnapshotManagerTest, ImportOnlyBeforeTheFirstSnapshot)
{
	XactIsoLevel = 2;
	GetTransactionSnapshot();

	// No such file was written, yet the error is about the order of calls: the check for an
	// earlier snapshot comes before the lookup of the file.
	CaughtError e = catch_error([] { ImportSnapshot("000003DE-1"); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_ACTIVE_SQL_TRANSACTION);
	EXPECT_EQ(e.message, "SET TRANSACTION SNAPSHOT must be called before any query");
}

/* At start-up every leftover export goes; a file that cannot be removed is logged and the rest still go. */
TEST_F(SnapshotManagerTest, StartUpSweepsTheExportDirectory)
{
	for (const char *name : {"000003E8-1", "000003E8-2", "0000FFFF-1.tmp"})
		write_file(std::string("vq_snapshots/") + name, "xid:1000\n");

	ReportRecorder rec;

	// Makes one removal in the directory fail with EACCES. Directory order is not fixed, so the
	// test counts the files left, 1 of 3, and compares just the start of the log message instead
	// of expecting a certain name.
	fd_fault_arm(FdFaultOp::Unlink, 2, EACCES, "vq_snapshots/");
	DeleteAllExportedSnapshotFiles();

	int			left = 0;

	for (const char *name : {"000003E8-1", "000003E8-2", "0000FFFF-1.tmp"})
		left += access((std::string("vq_snapshots/") + name).c_str(), F_OK) == 0;
	EXPECT_EQ(left, 1);
	ASSERT_EQ(rec.messages_at(LOG).size(), 1u);
	EXPECT_EQ(rec.messages_at(LOG)[0].rfind("could not unlink file \"vq_snapshots/", 0), 0u);
	EXPECT_EQ(access("vq_snapshots", F_OK), 0) << "the directory stays";

	fd_fault_clear();
	DeleteAllExportedSnapshotFiles();
	// rmdir succeeds on an empty directory only, so it proves the second sweep removed the
	// remaining file. It also prepares the last call, where a missing directory is logged and
	// raises no error.
	ASSERT_EQ(rmdir("vq_snapshots"), 0) << "empty now";
	rec.reports.clear();
	DeleteAllExportedSnapshotFiles();
	EXPECT_EQ(rec.messages_at(LOG),
			  std::vector<std::string>{"could not open directory \"vq_snapshots\": No such file or directory"});
}

}								/* namespace */
