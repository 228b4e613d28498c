/*
 * Tests of freezing: what a freeze plan makes of a header's xmin, xmax
 * (plain or multixact) and xvac against the cut-offs; that a committed
 * updater older than the cut-off is an error naming the relation rather
 * than a resurrected row, and an old inserter that did not commit one
 * rather than a row that was never inserted; whether a tuple needs freezing; the latest
 * removed id of removed tuples; and the freeze_page and cleanup info
 * records.
 */
#include "heap_page_fixture.h"
#include "vq_test_relation.h"

#include <vector>

#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "utils/errcodes.h"

namespace
{

// Ids below 1000 count as old. The cases use 500 to 700 for old transactions and 1100, 1200 and
// 1300 for recent ones, so changing this value moves cases to the other side.
constexpr TransactionId kCutoffXid = 1000;
constexpr MultiXactId kCutoffMulti = 50;

/* Flag-word values the cases use. */
constexpr uint16 XMIN_C = HEAP_XMIN_COMMITTED;
constexpr uint16 XMAX_INV = HEAP_XMAX_INVALID;
constexpr uint16 MULTI = HEAP_XMAX_IS_MULTI;
// With this bit xmax only locked the row, so an old one can go even if it committed. Xmax 600
// under 0x01C0 is dropped, while the same 600 under XMIN_C alone is a deleter and raises an error.
constexpr uint16 LOCK_ONLY = HEAP_XMAX_LOCK_ONLY;

/*
 * The transactions of the freeze cases.  Committed: 500, 600, 700, 1200;
 * running: 1300; every other id aborted.  Multixacts below 50 are older
 * than the multixact cut-off.
 */
void
describe(FakeTransactions &fake)
{
	fake.committed = {500, 600, 700, 1200};
	fake.running = {1300};
	// Each entry maps a multixact to its members, an id and a mode. Multixacts 40 to 43 are below
	// the cut-off of 50 and have to go whatever their members. Those from 60 up are touched only
	// for an old member: 61 holds 550 and is replaced, while 60 holds 1100 and 1300 and stays.
	fake.multis = {
		{40, {{550, MXMODE_FOR_SHARE}}},
		{41, {{550, MXMODE_FOR_KEY_SHARE}, {600, MXMODE_UPDATE}}},
		{42, {{650, MXMODE_UPDATE}}},
		{43, {{550, MXMODE_FOR_SHARE}, {1200, MXMODE_NO_KEY_UPDATE}}},
		{60, {{1100, MXMODE_FOR_SHARE}, {1300, MXMODE_FOR_KEY_SHARE}}},
		{61, {{550, MXMODE_FOR_SHARE}, {1200, MXMODE_UPDATE}}},
		{62, {{600, MXMODE_NO_KEY_UPDATE}, {1300, MXMODE_FOR_SHARE}}},
		{64, {{550, MXMODE_FOR_SHARE}, {560, MXMODE_FOR_UPDATE}}},
		{65, {{650, MXMODE_UPDATE}, {1300, MXMODE_FOR_SHARE}}},
		{66, {{550, MXMODE_FOR_SHARE}, {1300, MXMODE_NO_KEY_UPDATE}}},
	};
}

TestHeader
header(TransactionId xmin, TransactionId xmax, TransactionId xvac, uint16 infomask, uint16 infomask2)
{
	TestHeader h(xmin, xmax, xvac, infomask);

	// The constructor takes no second flag word, so it is set afterwards. Its low bits hold the
	// number of attributes, which is why the cases pass at least 0x0001.
	h.get()->t_infomask2 = infomask2;
	return h;
}

// The fields up to infomask2 build the header and the rest is what must come out. The new_ values
// are filled in for unchanged headers too, where they repeat the input.
struct FreezeCase
{
	const char *name;
	TransactionId xmin, xmax, xvac;
	uint16		infomask, infomask2;
	bool		changed;
	uint8		flags;
	TransactionId new_xmax;
	uint16		new_infomask, new_infomask2;
};

TEST(HeapFreeze, PlansForEachKindOfHeader)
{
	FakeTransactions fake;

	describe(fake);
	// The expected flag words show which hints freezing may set. 0x0900 is XMIN_C with XMAX_INV,
	// the state after xmax is dropped. Two multixacts end as updater 1200 with different hints:
	// 43, below the multixact cut-off, gives 0x0100, while 61 gives 0x0500, which adds
	// HEAP_XMAX_COMMITTED because the updater's commit was looked up. The updater of 66 still
	// runs, so 1300 gets no such hint.
	const std::vector<FreezeCase> cases = {
		{"old xmin is frozen", 500, 0, 0, XMAX_INV, 0x0001, true, FREEZE_XMIN, 0, 0x0900, 0x0001},
		{"frozen xmin stays", 2, 0, 0, XMIN_C | XMAX_INV, 0x0001, false, 0, 0, 0x0900, 0x0001},
		{"xmin after the cut-off stays", 1100, 0, 0, XMIN_C | XMAX_INV, 0x0001, false, 0, 0, 0x0900, 0x0001},
		{"old lock-only xmax is dropped", 1100, 600, 0, 0x01C0, 0x0001, true, 0, 0, 0x0900, 0x0001},
		{"old aborted updater is dropped with the HOT and key bits", 1100, 650, 0, XMIN_C, 0x6001, true, 0, 0,
		 0x0900, 0x0001},
		{"xmax after the cut-off stays", 1100, 1200, 0, XMIN_C, 0x0001, false, 0, 1200, 0x0100, 0x0001},
		{"old lock-only multixact is dropped and HOT cleared", 1100, 40, 0, 0x11D0, 0x4001, true, 0, 0, 0x0900,
		 0x0001},
		{"old multixact whose updater aborted is dropped", 1100, 42, 0, 0x1140, 0x2001, true, 0, 0, 0x0900,
		 0x0001},
		{"old multixact whose updater is after the cut-off becomes that id", 1100, 43, 0, 0x1140, 0x0001, true, 0,
		 1200, 0x0100, 0x0001},
		{"multixact 0 is dropped", 1100, 0, 0, MULTI | XMIN_C, 0x0001, true, 0, 0, 0x0900, 0x0001},
		{"multixact without old members stays", 1100, 60, 0, 0x11D0, 0x0001, false, 0, 60, 0x11D0, 0x0001},
		{"committed updater and no running locker: the updater's id, committed", 1100, 61, 0, 0x1140, 0x2001,
		 true, 0, 1200, 0x0500, 0x2001},
		{"running updater, ended locker: the updater's id, not committed", 1100, 66, 0, 0x1140, 0x0001, true, 0,
		 1300, 0x0100, 0x0001},
		{"only ended lockers: dropped", 1100, 64, 0, 0x11C0, 0x6001, true, 0, 0, 0x0900, 0x0001},
		{"moved off with an old xvac: xvac invalidated", 1100, 0, 500, HEAP_MOVED_OFF | XMAX_INV, 0x0001, true,
		 INVALIDATE_XVAC, 0, 0x4900, 0x0001},
		{"moved in with an old xvac: xvac frozen", 1100, 0, 500, HEAP_MOVED_IN | XMAX_INV, 0x0001, true,
		 FREEZE_XVAC, 0, 0x8900, 0x0001},
		{"moved in with a recent xvac stays", 1100, 0, 1200, HEAP_MOVED_IN | XMAX_INV, 0x0001, false, 0, 0,
		 0x8800, 0x0001},
		{"old xmin and old key-share lock together", 500, 550, 0, 0x0090, 0x0001, true, FREEZE_XMIN, 0, 0x0900,
		 0x0001},
	};

	for (const FreezeCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestHeader	h = header(c.xmin, c.xmax, c.xvac, c.infomask, c.infomask2);
		TupleFreezePlan plan;

		// The filler makes a field that the call leaves unset show up as 0xAB bytes. The plan has
		// to be complete even when the result is false, since the checks below run for unchanged
		// headers as well.
		memset(&plan, 0xAB, sizeof plan);
		EXPECT_EQ(heap_prepare_freeze_tuple(h.get(), kCutoffXid, kCutoffMulti, &plan), c.changed);
		EXPECT_EQ(plan.frzflags, c.flags);
		EXPECT_EQ(plan.xmax, c.new_xmax);
		EXPECT_EQ(plan.t_infomask, c.new_infomask);
		EXPECT_EQ(plan.t_infomask2, c.new_infomask2);
		EXPECT_EQ(heap_xmin(h.get()), c.xmin) << "preparing changes nothing";

		/* Preparing and executing in one call gives the header the plan describes. */
		TestHeader	f = header(c.xmin, c.xmax, c.xvac, c.infomask, c.infomask2);

		EXPECT_EQ(heap_freeze_tuple(f.get(), kCutoffXid, kCutoffMulti), c.changed);
		// Freezing overwrites xmin itself with FrozenTransactionId. The old inserter's id can no
		// longer be read from the header afterwards.
		EXPECT_EQ(heap_xmin(f.get()), (c.flags & FREEZE_XMIN) ? FrozenTransactionId : c.xmin);
		EXPECT_EQ(heap_raw_xmax(f.get()), c.new_xmax);
		EXPECT_EQ(f.get()->t_infomask, c.new_infomask);
		EXPECT_EQ(f.get()->t_infomask2, c.new_infomask2);
		// The two flags treat xvac differently: a moved-in tuple gets the frozen id, and a
		// moved-off one gets 0. With neither flag the field keeps its value.
		EXPECT_EQ(f.get()->t_choice.t_heap.t_field3.t_xvac,
				  (c.flags & FREEZE_XVAC) ? FrozenTransactionId : (c.flags & INVALIDATE_XVAC) ? 0 : c.xvac);
	}
}

/*
 * Freezing never changes which rows exist: a committed updater older than
 * the cut-off (the row is deleted) and an inserter older than it that did
 * not commit (the row never existed) are corruption, not rows to freeze.
 */
TEST(HeapFreeze, OldIdsWhoseRowIsDeadAreAnError)
{
	struct Case
	{
		const char *name;
		TransactionId xmin;
		TransactionId xmax;
		uint16		infomask;
		std::string message;
	};
	const std::string update = "found update xid ";
	const std::string insert = "found xmin ";
	const std::string cutoff = " from before the freeze cut-off";
	// For a multixact the message names the updating member and not the multixact, so 41 and 62
	// both report 600. Hint bits win over the described status: 650 is aborted there but counts as
	// committed under HEAP_XMAX_COMMITTED, and 600 committed but counts as aborted under
	// HEAP_XMIN_INVALID.
	const std::vector<Case> cases = {
		{"plain deleter that committed", 1100, 600, XMIN_C, update + "600" + cutoff},
		{"plain updater known committed by its hint", 1100, 650, XMIN_C | HEAP_XMAX_COMMITTED, update + "650" + cutoff},
		{"old multixact whose updater committed", 1100, 41, XMIN_C | MULTI | HEAP_XMAX_EXCL_LOCK,
		 update + "600" + cutoff},
		{"recent multixact with an old committed updater and a running locker", 1100, 62,
		 XMIN_C | MULTI | HEAP_XMAX_EXCL_LOCK, update + "600" + cutoff},
		{"inserter that aborted, found in the log", 650, 0, XMAX_INV, insert + "650" + cutoff},
		{"inserter known aborted by its hint, whatever the log says", 600, 0, HEAP_XMIN_INVALID | XMAX_INV,
		 insert + "600" + cutoff},
		{"inserter that neither committed nor runs (a crash), with an old locker", 560, 550, 0x0090,
		 insert + "560" + cutoff},
	};
	FakeTransactions fake;

	describe(fake);

	// Only the class row is filled in. The error context needs no more than the relation's name
	// from it.
	RelationData rel{};

	rel.classRow = vq_test_class_row("t");

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestHeader	h = header(c.xmin, c.xmax, 0, c.infomask, 0x0001);
		TupleFreezePlan plan;

		// The scope is local to the lambda, so it has ended before the second call below, which
		// can then check that the context line is gone.
		CaughtError e = catch_error([&] {
			VqFreezeRelationScope scope(&rel);

			(void) heap_prepare_freeze_tuple(h.get(), kCutoffXid, kCutoffMulti, &plan);
		});

		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_DATA_CORRUPTED);
		EXPECT_NE(e.context.find("while freezing tuples of relation \"t\""), std::string::npos) << e.context;

		// This reuses the header of the failed call. The checks after it therefore cover both
		// calls: neither may change a field before raising the error.
		e = catch_error([&] { (void) heap_freeze_tuple(h.get(), kCutoffXid, kCutoffMulti); });
		EXPECT_EQ(e.message, c.message) << "without a scope too";
		EXPECT_EQ(e.context.find("freezing"), std::string::npos) << "the scope's line went with the scope";
		EXPECT_EQ(heap_xmin(h.get()), c.xmin) << "the header is left alone";
		EXPECT_EQ(heap_raw_xmax(h.get()), c.xmax);
		EXPECT_EQ(h.get()->t_infomask, c.infomask);
	}
}

TEST(HeapFreeze, WhetherATupleNeedsFreezing)
{
	struct Case
	{
		const char *name;
		TransactionId xmin, xmax, xvac;
		uint16		infomask;
		bool		needs;
	};
	// A multixact above its own cut-off still needs freezing when a member is old: 61 passes the
	// test against 50, but its member 550 is below 1000. The xvac field counts only with a moved
	// bit, because the same storage otherwise holds a command id, which may look like an old
	// transaction id.
	const std::vector<Case> cases = {
		{"old xmin", 500, 0, 0, XMAX_INV, true},
		{"frozen xmin", 2, 0, 0, XMIN_C | XMAX_INV, false},
		{"recent ids only", 1100, 1200, 0, XMIN_C, false},
		{"old plain xmax", 1100, 600, 0, XMIN_C, true},
		{"multixact before the multixact cut-off", 1100, 40, 0, 0x11D0, true},
		{"recent multixact of recent members", 1100, 60, 0, 0x11D0, false},
		{"recent multixact with an old member", 1100, 61, 0, 0x1140, true},
		{"moved in with an old xvac", 1100, 0, 500, HEAP_MOVED_IN | XMAX_INV, true},
		{"old value in the xvac field without a moved bit (a command id)", 1100, 0, 500, XMIN_C | XMAX_INV, false},
	};
	FakeTransactions fake;

	describe(fake);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestHeader	h = header(c.xmin, c.xmax, c.xvac, c.infomask, 0x0001);

		// These headers stand alone and lie on no shared page, hence InvalidBuffer.
		EXPECT_EQ(heap_tuple_needs_freeze(h.get(), kCutoffXid, kCutoffMulti, InvalidBuffer), c.needs);
	}
}

TEST(HeapFreeze, LatestRemovedXid)
{
	struct Case
	{
		const char *name;
		TransactionId xmin, xmax, xvac;
		uint16		infomask;
		TransactionId start, expected;
	};
	// The result is the larger of the start value and the id that removed the row: xmax 700 raises
	// 500 to 700 but leaves 800 alone. A row whose inserter aborted, or which its own inserter
	// deleted, was visible to no other transaction, so 600 deleting its own row leaves 500
	// although 600 is larger.
	const std::vector<Case> cases = {
		{"committed insert (hint), later deleter", 100, 700, 0, XMIN_C, 500, 700},
		{"deleter older than the latest so far", 100, 700, 0, XMIN_C, 800, 800},
		{"committed insert found in the log", 600, 700, 0, 0, 500, 700},
		{"aborted insert (hint)", 600, 700, 0, HEAP_XMIN_INVALID, 500, 500},
		{"aborted insert found in the log", 650, 700, 0, 0, 500, 500},
		{"row its own inserter deleted", 600, 600, 0, XMIN_C, 500, 500},
		{"moved row: xvac counts whatever the inserter", 650, 0, 900, HEAP_MOVED_IN | HEAP_XMIN_INVALID, 500, 900},
		{"multixact xmax: its updating member", 600, 61, 0, XMIN_C | MULTI | HEAP_XMAX_EXCL_LOCK, 500, 1200},
	};
	FakeTransactions fake;

	describe(fake);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		TestHeader	h = header(c.xmin, c.xmax, c.xvac, c.infomask, 0x0001);
		// The function advances the value in place, so each case starts from its own copy.
		TransactionId latest = c.start;

		HeapTupleHeaderAdvanceLatestRemovedXid(h.get(), &latest);
		EXPECT_EQ(latest, c.expected);
	}
}

/*
 * The members of multixacts the described set does not know (the one
 * freezing creates) come from the real multixact logs.
 */
const VisibilityStatusSource *described = nullptr;

// A negative count from the described set means it does not know the multixact, and only then are
// the real logs asked. The hook is a plain function pointer that can carry no state, so it finds
// the described set through the file-level pointer, which must be set before the hook is
// installed.
int
members_with_real_fallback(MultiXactId multi, MultiXactMember **members, bool tolerate_old)
{
	int			n = described->multixact_members(multi, members, tolerate_old);

	return n >= 0 ? n : GetMultiXactIdMembers(multi, members, tolerate_old);
}

// Runs the freeze code against described transactions while multixacts and log records are really
// written. It installs a copy of the described status source in which only the member lookup is
// replaced.
class HeapFreezeWalTest : public HeapPageTest
{
protected:
	void SetUp() override
	{
		HeapPageTest::SetUp();
		describe(*fake_);
		// This has to follow the base SetUp, which creates the described set, and precede the
		// switch to source_. Otherwise the fallback would call itself.
		described = visibility_status;
		source_ = *visibility_status;
		source_.multixact_members = members_with_real_fallback;
		visibility_status = &source_;
		// Announces the oldest multixact this backend may belong to, before a test creates one.
		// AtEOXact_MultiXact in TearDown clears it again.
		MultiXactIdSetOldestMember();
	}
	void TearDown() override
	{
		AtEOXact_MultiXact();
		// The global pointer must leave source_, a member of this fixture, before the fixture is
		// destroyed, and the base TearDown then removes the described set.
		visibility_status = described;
		HeapPageTest::TearDown();
	}

	VisibilityStatusSource source_{};
};

/* An aborted updater and a running locker: a new multixact of the locker alone. */
TEST_F(HeapFreezeWalTest, MultixactRebuiltFromTheMembersThatMatter)
{
	// Multixact 65 is above the cut-off of 50, but its updater 650 is below 1000, so it cannot
	// stay. Since 650 aborted and 1300 still holds its share lock, only 1300 is carried over.
	TestHeader	h = header(1100, 65, 0, XMIN_C | MULTI | HEAP_XMAX_EXCL_LOCK, HEAP_KEYS_UPDATED | 0x0001);
	TupleFreezePlan plan;

	ASSERT_TRUE(heap_prepare_freeze_tuple(h.get(), kCutoffXid, kCutoffMulti, &plan));
	EXPECT_NE(plan.xmax, 65u);
	EXPECT_EQ(plan.frzflags, 0);

	MultiXactMember *members = nullptr;
	// This reads the real logs directly, bypassing the hook, so it succeeds only if the new
	// multixact was actually stored.
	int			n = GetMultiXactIdMembers(plan.xmax, &members, false);

	ASSERT_EQ(n, 1);
	EXPECT_EQ(members[0].xid, 1300u);
	EXPECT_EQ(members[0].mode, MXMODE_FOR_SHARE);
	pfree(members);
	/* A share-locking multixact: multi, share lock, lock-only; keys updated gone. */
	EXPECT_EQ(plan.t_infomask, XMIN_C | MULTI | HEAP_XMAX_SHARE_LOCK | LOCK_ONLY);
	EXPECT_EQ(plan.t_infomask2, 0x0001);
}

TEST_F(HeapFreezeWalTest, FreezePageAndCleanupInfoRecords)
{
	Relation	rel = table();
	Buffer		buf = new_page(rel);

	LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
	// PageInit leaves the LSN at zero, which is before the redo point, and the record would then
	// carry an image of the whole page. A current LSN keeps the body to the header and plans
	// compared below.
	PageSetLSN(BufferGetPage(buf), GetXLogInsertRecPtr());

	// The plans are made up and are not applied to the empty page; the test only follows their
	// bytes into the record. Each takes 12 bytes: 4 for xmax, 2 each for the offset and the two
	// flag words, 1 for the flags and 1 of padding.
	TupleFreezePlan plans[2] = {{0, 1, 0x0001, 0x0900, FREEZE_XMIN}, {1200, 3, 0x2001, 0x0500, FREEZE_XVAC}};
	WalPosition before = GetXLogInsertRecPtr();

	// Log records for page changes are written in a critical section, where an error becomes a
	// panic, so a changed page cannot live on without its record.
	START_CRIT_SECTION();
	WalPosition end = log_heap_freeze(rel, buf, 777, plans, 2);

	END_CRIT_SECTION();
	UnlockReleaseBuffer(buf);
	XLogFlush(end);

	// The insert position may fall on the start of a log page, where the page header comes before
	// the record, so that header is skipped first.
	StoredRecord rec = wal_record_at(wal_skip_page_header(before));

	EXPECT_EQ(rec.end, end);
	EXPECT_EQ(rec.header.xl_rmid, RM_HEAP2_ID);
	EXPECT_EQ(rec.header.xl_info, XLOG_HEAP2_FREEZE_PAGE);
	ASSERT_EQ(rec.body.size(), SizeOfHeapFreezePage + 2 * 12);

	xl_heap_freeze_page hdr;

	// The body is a plain byte string with no alignment promise, so the header is copied out
	// instead of being read through a cast pointer.
	memcpy(&hdr, rec.body.data(), sizeof hdr);
	EXPECT_EQ(hdr.node.relNode, rel->fileLocator.relNode);
	EXPECT_EQ(hdr.block, 0u);
	EXPECT_EQ(hdr.cutoff_xid, 777u);
	EXPECT_EQ(hdr.ntuples, 2);
	EXPECT_EQ(rec.body.substr(SizeOfHeapFreezePage), std::string(reinterpret_cast<char *>(plans), sizeof plans));

	before = GetXLogInsertRecPtr();
	// This record changes no page, so it needs neither a buffer lock nor a critical section. It
	// carries just the relation and the latest removed id.
	end = log_heap_cleanup_info(rel->fileLocator, 4242);
	XLogFlush(end);
	rec = wal_record_at(wal_skip_page_header(before));
	EXPECT_EQ(rec.end, end);
	EXPECT_EQ(rec.header.xl_rmid, RM_HEAP2_ID);
	EXPECT_EQ(rec.header.xl_info, XLOG_HEAP2_CLEANUP_INFO);
	ASSERT_EQ(rec.body.size(), sizeof(xl_heap_cleanup_info));

	xl_heap_cleanup_info info;

	memcpy(&info, rec.body.data(), sizeof info);
	EXPECT_EQ(info.node.relNode, rel->fileLocator.relNode);
	EXPECT_EQ(info.node.dbNode, rel->fileLocator.dbNode);
	EXPECT_EQ(info.latestRemovedXid, 4242u);
}

}  // namespace
