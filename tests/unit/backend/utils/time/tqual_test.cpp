/*
 * tqual_test.cpp
 *	  The visibility rules over synthetic tuple headers: one table of
 *	  headers (hint bits, inserters and deleters in every state,
 *	  multixacts, combo command ids, old-style moves) against the six
 *	  routines, with the hint bits each one leaves; the snapshot's running
 *	  ids in and out of recovery; the rules decided from hint bits alone;
 *	  and the commit hint that waits for its commit record to be flushed.
 */
#include "time_test_support.h"

#include "../../storage/buffer/buffer_test_support.h"

#include "access/heapam.h"
#include "utils/combocid.h"
#include "utils/memutils.h"
#include "utils/snapmgr.h"

namespace
{

/* The transactions of the table. */
constexpr TransactionId kCur = 100;		/* the current transaction */
constexpr TransactionId kOld = 120;		/* committed before the snapshot's xmin */
constexpr TransactionId kRun = 200;		/* running elsewhere (in the snapshot's running ids) */
constexpr TransactionId kDeadline = 299;	/* committed, one before vacuum's oldest xmin */
constexpr TransactionId kCom = 300;		/* committed, seen by the snapshot; vacuum's oldest xmin */
constexpr TransactionId kLate = 310;	/* committed, but running when the snapshot was taken */
constexpr TransactionId kNew = 360;		/* committed after the snapshot's xmax */
constexpr TransactionId kAbo = 400;		/* aborted */

/* Multixacts, named by their members. */
constexpr MultiXactId kLockRunning = 7001;
// Neither member runs: one aborted and the other committed, but both only locked the row, so the
// tuple stays live.
constexpr MultiXactId kLockGone = 7002;
constexpr MultiXactId kUpdCommittedLockerRunning = 7003;
constexpr MultiXactId kUpdRunning = 7004;
constexpr MultiXactId kUpdOwn = 7005;
// The updater's abort undoes the update, yet the tuple still counts as being locked because the
// other member runs.
constexpr MultiXactId kUpdAbortedLockerRunning = 7006;
constexpr MultiXactId kUpdAbortedGone = 7007;
constexpr MultiXactId kUpdOldGone = 7008;

constexpr CommandId kCommand = 5;	/* the snapshot's, Now's and Update's command */

constexpr uint16 kXminC = HEAP_XMIN_COMMITTED;
constexpr uint16 kXminI = HEAP_XMIN_INVALID;
constexpr uint16 kXmaxC = HEAP_XMAX_COMMITTED;
constexpr uint16 kXmaxI = HEAP_XMAX_INVALID;
constexpr uint16 kMulti = HEAP_XMAX_IS_MULTI;
constexpr uint16 kLockOnly = HEAP_XMAX_LOCK_ONLY;
constexpr uint16 kKeyShr = HEAP_XMAX_KEYSHR_LOCK;
constexpr uint16 kExcl = HEAP_XMAX_EXCL_LOCK;
constexpr uint16 kMovedOff = HEAP_MOVED_OFF;
constexpr uint16 kMovedIn = HEAP_MOVED_IN;
constexpr uint16 kCombo = HEAP_COMBOCID;
// The bits a visibility routine may add. The lock, multi, combo and move bits describe what was
// done to the tuple, and the table test checks that they come through unchanged.
constexpr uint16 kHintBits = kXminC | kXminI | kXmaxC | kXmaxI;

// The order is shared by kRoutineNames, the want columns of the table and the parameters of by(),
// so a routine added or moved here must be added or moved there too. kRoutines stays last because
// it serves as the count.
enum Routine
{
	kMvcc, kNow, kSelf, kDirty, kUpdate, kVacuum, kRoutines
};
const char *const kRoutineNames[kRoutines] = {"MVCC", "Now", "Self", "Dirty", "Update", "Vacuum"};

// Plain integers rather than bool, so that one row of expected answers can hold the yes or no of
// four routines beside the result codes of Update and Vacuum.
constexpr int T = 1;
constexpr int F = 0;

/* The hint bits each routine adds. */
struct Hints
{
	uint16		bits[kRoutines];
};
// For rows where the six routines leave the same bits; every(0) says that none of them adds a
// hint, as with a transaction still running.
constexpr Hints
every(uint16 b)
{
	return {{b, b, b, b, b, b}};
}
// For rows where the routines differ. A lock by a finished transaction, for example, is marked
// invalid by five of them, while MVCC leaves the header alone.
constexpr Hints
by(uint16 mvcc, uint16 now, uint16 self, uint16 dirty, uint16 update, uint16 vacuum)
{
	return {{mvcc, now, self, dirty, update, vacuum}};
}

// kAbo is put in no set, which is what makes it aborted: it is neither current, running nor
// committed. kLate is listed as committed although the fixture's snapshot holds it as running, so
// the snapshot and the status queries disagree about it on purpose.
void
describe_transactions(FakeTransactions &fake)
{
	fake.current = {kCur};
	fake.running = {kRun};
	fake.committed = {kOld, kDeadline, kCom, kLate, kNew};
	fake.command_id = kCommand;
	// A member with an update mode is the multi's updater and the others are lockers. The outcome
	// of the updater decides whether the tuple is deleted, and a running locker only decides
	// whether it can be updated now.
	fake.multis = {
		{kLockRunning, {{kRun, MXMODE_FOR_KEY_SHARE}}},
		{kLockGone, {{kAbo, MXMODE_FOR_KEY_SHARE}, {kCom, MXMODE_FOR_SHARE}}},
		{kUpdCommittedLockerRunning, {{kCom, MXMODE_UPDATE}, {kRun, MXMODE_FOR_KEY_SHARE}}},
		{kUpdRunning, {{kRun, MXMODE_NO_KEY_UPDATE}}},
		{kUpdOwn, {{kCur, MXMODE_UPDATE}}},
		{kUpdAbortedLockerRunning, {{kAbo, MXMODE_UPDATE}, {kRun, MXMODE_FOR_KEY_SHARE}}},
		{kUpdAbortedGone, {{kAbo, MXMODE_UPDATE}}},
		{kUpdOldGone, {{kOld, MXMODE_UPDATE}, {kAbo, MXMODE_FOR_KEY_SHARE}}},
	};
}

// Keeps one page of a permanent relation pinned for the whole test. The tuple headers are not on
// that page but in TestHeader objects; the routines get the buffer beside the header, to learn
// whether the relation is permanent and to mark it dirty when they set a hint.
class VisibilityTest : public BufferTest
{
protected:
	void SetUp() override
	{
		BufferTest::SetUp();
		StartPool();
		// No real transaction is started here, so the context that lasts as long as one is made by
		// hand; the combo command ids need it.
		TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext",
													  ALLOCSET_DEFAULT_SIZES);
		rel_ = std::make_unique<TestRel>(700);
		// The file must exist with its one block before ReadBuffer() can fetch block 0.
		make_rel_file(rel_->rel.fileLocator, 1);
		buffer_ = ReadBuffer(rel_->get(), 0);
		xip_[0] = kRun;
		xip_[1] = kLate;
		// The window runs from 150 up to, but not including, 350. Id 120 is below it and counts as
		// finished, 200 and 310 are inside and listed as running, 300 is inside and unlisted and
		// so finished, and 360 is above it and counts as running. The snapshot points at xip_
		// rather than holding the ids, so the array has to live as long as it does.
		snapshot_ = SnapshotData{HeapTupleSatisfiesMVCC, 150, 350, xip_, 2, 0, nullptr, false, false, false,
								 kCommand, 0, 0};
	}
	void TearDown() override
	{
		// The pin is given back while the relation and the buffer pool still exist.
		ReleaseBuffer(buffer_);
		rel_.reset();
		// The combo ids are forgotten together with the context, so the next test starts with none
		// and no pointer is left to a deleted context.
		AtEOXact_ComboCid();
		MemoryContextDelete(TopTransactionContext);
		TopTransactionContext = nullptr;
		BufferTest::TearDown();
	}

	/* A combo id of this transaction for the pair. */
	CommandId combo(CommandId cmin, CommandId cmax)
	{
		// The inserter has to be the current transaction, because only then does a delete need
		// both command ids in one field. The caller must therefore have described the transactions
		// first, with kCur as current.
		TestHeader inserted(kCur, 0, cmin, kXmaxI);
		bool		made;

		// cmax goes in as the deleting command and comes back as the combo id that stands for the
		// pair; made tells that this replacement took place.
		HeapTupleHeaderAdjustCmax(inserted.get(), &cmax, &made);
		EXPECT_TRUE(made);
		return cmax;
	}

	/* The routine's answer as a number: 0 or 1, or the result's value. */
	int run(Routine r, HeapTupleHeader t, SnapshotData *dirty)
	{
		// The fixed arguments agree with the table: MVCC reads the fixture's snapshot, Update
		// judges as command 5, and Vacuum takes 300 as its oldest xmin. Only Dirty writes to its
		// snapshot, which is why the caller passes that one in.
		switch (r)
		{
			case kMvcc:
				return HeapTupleSatisfiesMVCC(t, &snapshot_, buffer_);
			case kNow:
				return HeapTupleSatisfiesNow(t, SnapshotNow, buffer_);
			case kSelf:
				return HeapTupleSatisfiesSelf(t, SnapshotSelf, buffer_);
			case kDirty:
				return HeapTupleSatisfiesDirty(t, dirty, buffer_);
			case kUpdate:
				return HeapTupleSatisfiesUpdate(t, kCommand, buffer_);
			case kVacuum:
				// The limit itself is not yet old enough: a deleter 299 precedes 300 and leaves
				// the tuple dead, while a deleter 300 leaves it recently dead.
				return HeapTupleSatisfiesVacuum(t, kCom, buffer_);
			case kRoutines:
				break;
		}
		return -1;
	}

	std::unique_ptr<TestRel> rel_;
	Buffer		buffer_ = InvalidBuffer;
	TransactionId xip_[2];
	SnapshotData snapshot_;
};

/*
 * Each header against each routine: the answer, the hint bits it added,
 * what Dirty reports, and the same answer again from the hinted header.
 */
TEST_F(VisibilityTest, SixRoutinesOverSyntheticHeaders)
{
	FakeTransactions fake;

	describe_transactions(fake);

	const CommandId c24 = combo(2, 4);	/* inserted by command 2, deleted by command 4 */
	// Command 7 comes after the snapshot's command 5, so MVCC and Now do not see the delete yet
	// and Update reports the tuple as updated by itself. With c24 the delete by command 4 has
	// already happened for them.
	const CommandId c27 = combo(2, 7);

	constexpr int May = UpdateResultMayBeUpdated, Inv = UpdateResultInvisible,
		SelfUpd = UpdateResultSelfUpdated, Upd = UpdateResultUpdated, Being = UpdateResultBeingUpdated;
	constexpr int Dead = VacuumStateDead, Live = VacuumStateLive, Recent = VacuumStateRecentlyDead,
		InsIP = VacuumStateInsertInProgress, DelIP = VacuumStateDeleteInProgress;

	struct Case
	{
		const char *desc;
		TransactionId xmin;
		TransactionId xmax;
		CommandId	cid;		/* command id, combo id or moving transaction */
		uint16		infomask;
		int			want[kRoutines];
		// Only the bits that are added, not the whole flag word afterwards.
		Hints		hints;
		// Zero unless the row has a running inserter or deleter, the two cases in which Dirty
		// reports whom to wait for.
		TransactionId dirty_xmin = 0;
		TransactionId dirty_xmax = 0;
	};
	// An own insert by command 5 is hidden from MVCC and Now, since 5 is not before 5, but Self
	// and Dirty see it because they do not compare commands. The rows with kLate separate the
	// snapshot from the present: the insert is invisible and the delete not yet effective for
	// MVCC, while the others already count both. A multi never gets the committed hint on xmax,
	// even when its updater committed; at most it is marked invalid once nothing in it matters any
	// more.
	const Case cases[] = {
		{"xmin-invalid hint is trusted", kCom, 0, 0, kXminI | kXmaxI, {F, F, F, F, Inv, Dead}, every(0)},
		{"committed inserter", kCom, 0, 0, kXmaxI, {T, T, T, T, May, Live}, every(kXminC)},
		{"inserter committed while the snapshot was taken", kLate, 0, 0, kXmaxI, {F, T, T, T, May, Live},
		 every(kXminC)},
		{"inserter committed after the snapshot", kNew, 0, 0, kXminC | kXmaxI, {F, T, T, T, May, Live},
		 every(0)},
		{"aborted inserter", kAbo, 0, 0, kXmaxI, {F, F, F, F, Inv, Dead}, every(kXminI)},
		{"running inserter", kRun, 0, 0, kXmaxI, {F, F, F, T, Inv, InsIP}, every(0), kRun},
		{"own insert by an earlier command", kCur, 0, 3, kXmaxI, {T, T, T, T, May, InsIP}, every(0)},
		{"own insert by this command", kCur, 0, kCommand, kXmaxI, {F, F, T, T, Inv, InsIP}, every(0)},
		{"own insert deleted by an earlier own command", kCur, kCur, c24, kCombo, {F, F, F, F, Inv, DelIP},
		 every(0)},
		{"own insert deleted by a later own command", kCur, kCur, c27, kCombo, {T, T, F, F, SelfUpd, DelIP},
		 every(0)},
		{"own insert deleted by an aborted subtransaction", kCur, kAbo, 3, 0, {T, T, T, T, May, InsIP},
		 by(kXmaxI, kXmaxI, kXmaxI, kXmaxI, kXmaxI, 0)},
		{"own insert locked by itself", kCur, kCur, 3, kLockOnly | kExcl, {T, T, T, T, May, InsIP}, every(0)},
		{"own insert updated by an earlier own command, in a multi", kCur, kUpdOwn, c24,
		 kCombo | kMulti | kExcl, {F, F, F, F, Inv, DelIP}, every(0)},
		{"own insert updated in a multi by a running transaction", kCur, kUpdRunning, 3, kMulti | kExcl,
		 {T, T, T, T, Being, InsIP}, every(0)},
		{"deleter committed before the snapshot", kOld, kCom, 0, kXminC, {F, F, F, F, Upd, Recent},
		 every(kXmaxC)},
		{"deleter committed one before the oldest xmin", kOld, kDeadline, 0, kXminC, {F, F, F, F, Upd, Dead},
		 every(kXmaxC)},
		{"deleter committed while the snapshot was taken", kOld, kLate, 0, kXminC, {T, F, F, F, Upd, Recent},
		 every(kXmaxC)},
		{"deleter's commit hint is trusted", kOld, kCom, 0, kXminC | kXmaxC, {F, F, F, F, Upd, Recent},
		 every(0)},
		{"running deleter", kOld, kRun, 0, kXminC, {T, T, T, T, Being, DelIP}, every(0), 0, kRun},
		{"aborted deleter", kOld, kAbo, 0, kXminC, {T, T, T, T, May, Live}, every(kXmaxI)},
		{"deleted by a later own command", kOld, kCur, 7, kXminC, {T, T, F, F, SelfUpd, DelIP}, every(0)},
		{"deleted by an earlier own command", kOld, kCur, 3, kXminC, {F, F, F, F, Inv, DelIP}, every(0)},
		{"locked by a committed transaction", kOld, kCom, 0, kXminC | kLockOnly | kExcl,
		 {T, T, T, T, May, Live}, by(0, kXmaxI, kXmaxI, kXmaxI, kXmaxI, kXmaxI)},
		{"old-style exclusive lock of a running transaction", kOld, kRun, 0, kXminC | kExcl,
		 {T, T, T, T, Being, Live}, every(0)},
		{"key-share lock of a running multi", kOld, kLockRunning, 0, kXminC | kMulti | kLockOnly | kKeyShr,
		 {T, T, T, T, Being, Live}, every(0)},
		{"multi lock whose lockers are gone", kOld, kLockGone, 0,
		 kXminC | kMulti | kLockOnly | kKeyShr | kExcl, {T, T, T, T, May, Live},
		 by(0, 0, 0, 0, kXmaxI, kXmaxI)},
		{"multi updated by a committed transaction, a locker runs", kOld, kUpdCommittedLockerRunning, 0,
		 kXminC | kMulti | kExcl, {F, F, F, F, Upd, Recent}, every(0)},
		{"multi updated by a running transaction", kOld, kUpdRunning, 0, kXminC | kMulti | kExcl,
		 {T, T, T, T, Being, DelIP}, every(0), 0, kRun},
		{"multi updated by a later own command", kOld, kUpdOwn, 7, kXminC | kMulti | kExcl,
		 {T, T, F, F, SelfUpd, DelIP}, every(0)},
		{"multi whose updater aborted, a locker runs", kOld, kUpdAbortedLockerRunning, 0,
		 kXminC | kMulti | kExcl, {T, T, T, T, Being, Live}, every(0)},
		{"multi whose updater aborted, nothing runs", kOld, kUpdAbortedGone, 0, kXminC | kMulti | kExcl,
		 {T, T, T, T, May, Live}, by(0, 0, 0, 0, kXmaxI, kXmaxI)},
		{"multi updated long ago, nothing runs", kOld, kUpdOldGone, 0, kXminC | kMulti | kExcl,
		 {F, F, F, F, Upd, Dead}, every(0)},
		{"xmax-invalid hint is trusted over a running xmax", kOld, kRun, 0, kXminC | kXmaxI,
		 {T, T, T, T, May, Live}, every(0)},
		{"moved off by a committed move", kOld, 0, kCom, kMovedOff | kXmaxI, {F, F, F, F, Inv, Dead},
		 every(kXminI)},
		{"moved off by an aborted move", kOld, 0, kAbo, kMovedOff | kXmaxI, {T, T, T, T, May, Live},
		 every(kXminC)},
		{"moved off by a running move", kOld, 0, kRun, kMovedOff | kXmaxI, {T, T, T, T, May, DelIP},
		 every(0)},
		{"moved off by this transaction", kOld, 0, kCur, kMovedOff | kXmaxI, {F, F, F, F, Inv, DelIP},
		 every(0)},
		{"moved in by a running move", kOld, 0, kRun, kMovedIn | kXmaxI, {F, F, F, F, Inv, InsIP}, every(0)},
		{"moved in by a committed move", kOld, 0, kCom, kMovedIn | kXmaxI, {T, T, T, T, May, Live},
		 every(kXminC)},
		{"moved in by an aborted move", kOld, 0, kAbo, kMovedIn | kXmaxI, {F, F, F, F, Inv, Dead},
		 every(kXminI)},
	};

	for (const Case &c : cases)
	{
		for (int r = 0; r < kRoutines; r++)
		{
			SCOPED_TRACE(std::string(c.desc) + ", " + kRoutineNames[r]);
			// A new header for each routine, since hints left by one would let the next skip its
			// lookups and hide what it sets itself.
			TestHeader	header(c.xmin, c.xmax, c.cid, c.infomask);
			SnapshotData dirty = {HeapTupleSatisfiesDirty};

			dirty.xmin = dirty.xmax = 999;	/* cleared on entry */
			EXPECT_EQ(run(static_cast<Routine>(r), header.get(), &dirty), c.want[r]);
			// Masking out the starting flags leaves what was added: from kXmaxI to kXminC | kXmaxI
			// gives kXminC.
			EXPECT_EQ(header.infomask() & ~c.infomask, c.hints.bits[r]);
			EXPECT_EQ(header.infomask() & ~kHintBits, c.infomask & ~kHintBits) << "only hints change";
			// Checked before the second run below, which clears and fills the same snapshot again.
			// For the running inserter xmin must be 200 and xmax 0, so the 999 put there
			// beforehand has to be gone from both.
			if (r == kDirty)
			{
				EXPECT_EQ(dirty.xmin, c.dirty_xmin);
				EXPECT_EQ(dirty.xmax, c.dirty_xmax);
			}
			/* The hints record only final outcomes: the answer stays the same. */
			EXPECT_EQ(run(static_cast<Routine>(r), header.get(), &dirty), c.want[r]) << "after the hints";
		}
	}
}

/* Out-of-line values: only the moves of an old-style vacuum count, never xmin itself. */
TEST_F(VisibilityTest, ToastAndAny)
{
	FakeTransactions fake;

	describe_transactions(fake);

	// A move leaves two copies, and its outcome decides which one counts. If it committed, the
	// moved-off copy is invalid and the moved-in copy good; if it aborted, it is the other way
	// round. While it runs, the old copy still counts for others, and for the moving transaction
	// the new one does.
	const struct
	{
		const char *desc;
		TransactionId xvac;
		uint16		infomask;
		bool		toast;
		uint16		hints;
	} cases[] = {
		{"xmin-committed hint", 0, kXminC, true, 0},
		{"xmin-invalid hint", 0, kXminI, false, 0},
		{"not moved, inserter aborted", 0, 0, true, 0},
		{"moved off by this transaction", kCur, kMovedOff, false, 0},
		{"moved off by a running move", kRun, kMovedOff, true, 0},
		{"moved off by a committed move", kCom, kMovedOff, false, kXminI},
		{"moved off by an aborted move", kAbo, kMovedOff, true, kXminC},
		{"moved in by this transaction", kCur, kMovedIn, true, 0},
		{"moved in by a running move", kRun, kMovedIn, false, 0},
		{"moved in by an aborted move", kAbo, kMovedIn, false, kXminI},
		{"moved in by a committed move", kCom, kMovedIn, true, kXminC},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// The inserter is the aborted one in every row, so the rows that expect true show that its
		// outcome is not consulted. The moving transaction goes in through the command id
		// argument, as both share one field of the header.
		TestHeader	header(kAbo, 0, c.xvac, c.infomask);

		EXPECT_EQ(HeapTupleSatisfiesToast(header.get(), SnapshotToast, buffer_), c.toast);
		EXPECT_EQ(header.infomask() & ~c.infomask, c.hints);
		// Any accepts the header whatever it says, including those the Toast rule has just
		// rejected and hinted as invalid.
		EXPECT_TRUE(HeapTupleSatisfiesAny(header.get(), SnapshotAny, buffer_));
	}
}

/* What is decided from the header (and a multi's members) alone. */
TEST_F(VisibilityTest, DeadOnlyLockedAndTheUpdaterOfAMulti)
{
	FakeTransactions fake;

	describe_transactions(fake);

	/* Surely dead from hint bits alone, without a single lookup. */
	const struct
	{
		const char *desc;
		TransactionId xmax;
		uint16		infomask;
		bool		dead;
	} dead_cases[] = {
		{"inserter aborted", 0, kXminI, true},
		{"inserter unknown", 0, 0, false},
		{"no deleter", 0, kXminC | kXmaxI, false},
		{"committed lock", kOld, kXminC | kXmaxC | kLockOnly | kExcl, false},
		{"multi", kUpdOldGone, kXminC | kXmaxC | kMulti, false},
		{"deleter without its commit hint", kOld, kXminC, false},
		{"deleter committed before the oldest xmin", kDeadline, kXminC | kXmaxC, true},
		{"deleter committed at the oldest xmin", kCom, kXminC | kXmaxC, false},
	};

	for (const auto &c : dead_cases)
	{
		SCOPED_TRACE(c.desc);
		TestHeader	header(kOld, c.xmax, 0, c.infomask);

		// Set back for each row, so that the count belongs to this one call.
		fake.queries = 0;
		// Without the commit hint the answer is no, even for kOld, which did commit long before: a
		// false only means that the hints do not prove the tuple dead. With the hint, 299 is
		// before the limit of 300 and 300 is not.
		EXPECT_EQ(HeapTupleIsSurelyDead(header.get(), kCom), c.dead);
		EXPECT_EQ(fake.queries, 0);
		EXPECT_EQ(header.infomask(), c.infomask);
	}

	// The lock-only bit is what marks a plain xmax as a lock, so the exclusive bit alone counts as
	// a deleter here. For a multi without that bit the members are read, and the tuple is only
	// locked if there is no updater or the updater aborted.
	const struct
	{
		const char *desc;
		TransactionId xmax;
		uint16		infomask;
		bool		only_locked;
		TransactionId updater;	/* of a multi */
	} lock_cases[] = {
		{"xmax-invalid hint", kCom, kXmaxI, true, 0},
		{"lock-only bit", kCom, kLockOnly | kExcl, true, 0},
		{"no xmax", 0, 0, true, 0},
		{"plain deleter", kCom, 0, false, 0},
		{"old-style exclusive lock", kCom, kExcl, false, 0},
		{"multi of lockers", kLockRunning, kMulti | kKeyShr, true, 0},
		{"multi with a committed updater", kUpdCommittedLockerRunning, kMulti | kExcl, false, kCom},
		{"multi with a running updater", kUpdRunning, kMulti | kExcl, false, kRun},
		{"multi with an own updater", kUpdOwn, kMulti | kExcl, false, kCur},
		{"multi whose updater aborted", kUpdAbortedGone, kMulti | kExcl, true, kAbo},
		{"multi the log does not know", 7999, kMulti | kExcl, true, 0},
	};

	for (const auto &c : lock_cases)
	{
		SCOPED_TRACE(c.desc);
		TestHeader	header(kOld, c.xmax, 0, c.infomask);

		EXPECT_EQ(HeapTupleHeaderIsOnlyLocked(header.get()), c.only_locked);
		// The updater is looked up among a multi's members, so the question makes sense only when
		// xmax is a multi. It is named whatever its outcome: for the aborted one the answer is
		// kAbo although the tuple is only locked, and a multi without known members gives 0.
		if (c.infomask & kMulti)
		{
			EXPECT_EQ(HeapTupleGetUpdateXid(header.get()), c.updater);
		}
	}
}

/*
 * Whether the inserter counts as running for the snapshot: outside recovery
 * from the subtransaction ids, or, when they overflowed, from the top-level
 * id; in recovery every running id is among the subtransaction ids.
 */
TEST_F(VisibilityTest, RunningIdsOfTheSnapshot)
{
	FakeTransactions fake;

	constexpr TransactionId kSub = 250;		/* a subtransaction of kRun */
	constexpr TransactionId kOldSub = 260;	/* a subtransaction of kOld, which precedes xmin */

	fake.committed = {kOld, kSub, kOldSub, kNew};
	// Used when the snapshot overflowed: 250 is then looked up as 200, and 260 as 120.
	fake.parent = {{kSub, kRun}, {kOldSub, kOld}};

	// In the overflowed row for kOldSub, the parent 120 is even listed in xip, yet the inserter is
	// visible: 120 is below the snapshot's xmin of 150, and that settles it before the list is
	// searched. The two unflagged rows at the end are settled by xmin and xmax alone, with both
	// lists empty.
	const struct
	{
		const char *desc;
		bool		recovery;
		bool		overflowed;
		std::vector<TransactionId> xip;
		std::vector<TransactionId> sxp;
		TransactionId xmin;
		bool		visible;
	} cases[] = {
		{"listed subtransaction", false, false, {kRun}, {kSub}, kSub, false},
		{"unlisted subtransaction", false, false, {kRun}, {}, kSub, true},
		{"overflowed: the top-level id runs", false, true, {kRun}, {}, kSub, false},
		{"overflowed: the top-level id precedes xmin", false, true, {kOld}, {}, kOldSub, true},
		{"recovery: the running ids are not searched", true, false, {kSub}, {kRun}, kSub, true},
		{"recovery: listed subtransaction", true, false, {}, {kSub}, kSub, false},
		{"recovery, overflowed: the top-level id is listed", true, true, {}, {kRun}, kSub, false},
		{"before xmin", false, false, {}, {}, kOld, true},
		{"at or after xmax", false, false, {}, {}, kNew, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.desc);
		// The table is const while the snapshot takes pointers to writable ids, so each row works
		// on its own copies, which outlive the call below.
		std::vector<TransactionId> xip = c.xip;
		std::vector<TransactionId> sxp = c.sxp;
		SnapshotData snapshot = {HeapTupleSatisfiesMVCC, 150, 350, xip.data(),
								 static_cast<uint32>(xip.size()), static_cast<int32>(sxp.size()), sxp.data(),
								 c.overflowed, c.recovery, false, kCommand, 0, 0};
		// The insert is hinted as committed and there is no deleter, so nothing but the snapshot's
		// view of the inserter can change the answer.
		TestHeader	header(c.xmin, 0, 0, kXminC | kXmaxI);

		EXPECT_EQ(HeapTupleSatisfiesMVCC(header.get(), &snapshot, buffer_), c.visible);
	}
}

/* A header whose outcomes are all hinted is judged without asking anyone. */
TEST_F(VisibilityTest, HintedHeadersNeedNoLookup)
{
	FakeTransactions fake;

	describe_transactions(fake);

	TestHeader	live(kOld, 0, 0, kXminC | kXmaxI);
	// The deleter 299 lies inside the snapshot's window, so MVCC has to search the running ids for
	// it; that search reads the snapshot only and costs no status query.
	TestHeader	deleted(kOld, kDeadline, 0, kXminC | kXmaxC);
	SnapshotData dirty = {HeapTupleSatisfiesDirty};

	for (TestHeader *h : {&live, &deleted})
	{
		// The count is taken over all six routines together, so a single lookup by one of them
		// fails the check. Their answers are not compared here.
		fake.queries = 0;
		HeapTupleSatisfiesMVCC(h->get(), &snapshot_, buffer_);
		HeapTupleSatisfiesNow(h->get(), SnapshotNow, buffer_);
		HeapTupleSatisfiesSelf(h->get(), SnapshotSelf, buffer_);
		HeapTupleSatisfiesDirty(h->get(), &dirty, buffer_);
		HeapTupleSatisfiesUpdate(h->get(), kCommand, buffer_);
		HeapTupleSatisfiesVacuum(h->get(), kCom, buffer_);
		EXPECT_EQ(fake.queries, 0);
	}
}

/*
 * A commit hint waits for the commit record to reach disk when the page
 * belongs to a permanent relation: written earlier, it would survive a
 * crash that loses the commit.  Other hints, and pages of unlogged
 * relations, are hinted at once.
 */
TEST_F(VisibilityTest, NoCommitHintBeforeTheCommitRecordIsFlushed)
{
	FakeTransactions fake;

	describe_transactions(fake);
	// Real log bytes stand for the commit record, and the position returned for them becomes the
	// one reported for 300. The status already says committed, so only the flush is outstanding.
	fake.commit_lsn[kCom] = wal_insert_bytes("the commit of 300");
	// If the log were flushed this far already, the hint could be set at once and the checks
	// before XLogFlush() would not hold.
	ASSERT_LT(GetFlushRecPtr(), fake.commit_lsn[kCom]) << "inserting does not flush";

	TestRel		unlogged(701, 'u');

	make_rel_file(unlogged.rel.fileLocator, 1);

	Buffer		unlogged_buffer = ReadBuffer(unlogged.get(), 0);

	ASSERT_TRUE(BufferIsPermanent(buffer_));
	ASSERT_FALSE(BufferIsPermanent(unlogged_buffer));

	// Two equal headers with the same inserter, so a difference in their hints can come only from
	// the buffer passed along.
	TestHeader	on_permanent(kCom, 0, 0, kXmaxI);
	TestHeader	on_unlogged(kCom, 0, 0, kXmaxI);
	TestHeader	aborted(kAbo, 0, 0, kXmaxI);

	// The answer does not wait for the flush, only the hint does: the tuple is visible now, and a
	// later visit will have to ask for the status again.
	EXPECT_TRUE(HeapTupleSatisfiesMVCC(on_permanent.get(), &snapshot_, buffer_));
	EXPECT_EQ(on_permanent.infomask(), kXmaxI) << "no commit hint yet";
	EXPECT_FALSE(flags_of(buffer_) & BUFFER_DIRTY) << "nothing was hinted";
	EXPECT_TRUE(HeapTupleSatisfiesMVCC(on_unlogged.get(), &snapshot_, unlogged_buffer));
	EXPECT_EQ(on_unlogged.infomask(), kXmaxI | kXminC);
	EXPECT_TRUE(flags_of(unlogged_buffer) & BUFFER_DIRTY);
	// This has to follow the check that the permanent page is not dirty, because the abort hint
	// marks that same page. A lost abort record does no harm: after a crash the transaction still
	// counts as aborted.
	EXPECT_FALSE(HeapTupleSatisfiesMVCC(aborted.get(), &snapshot_, buffer_));
	EXPECT_EQ(aborted.infomask(), kXmaxI | kXminI) << "an abort hint does not wait";
	EXPECT_TRUE(flags_of(buffer_) & BUFFER_DIRTY);

	// Flushing moves the flushed position up to the commit record but does not touch the header;
	// the hint appears only when the tuple is next examined.
	XLogFlush(fake.commit_lsn[kCom]);
	EXPECT_TRUE(HeapTupleSatisfiesMVCC(on_permanent.get(), &snapshot_, buffer_));
	EXPECT_EQ(on_permanent.infomask(), kXmaxI | kXminC) << "hinted on the visit after the flush";
	// TearDown() gives back only the fixture's own pin, so this one has to be released here.
	ReleaseBuffer(unlogged_buffer);
}

}								/* namespace */
