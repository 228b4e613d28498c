/*
 * Tests of pruning: the line pointers a pruning leaves on a page (redirect,
 * dead, unused), the compaction, the clean record, the count and the
 * latest removed id it returns; when readers prune opportunistically; and
 * the root line pointer of every tuple.
 */
#include "heap_page_fixture.h"

#include <vector>

#include "access/heapam_xlog.h"
#include "access/rmgr.h"
#include "access/xlog.h"
#include "catalog/vq_control.h"
#include "storage/buf_internals.h"
#include "vqmaster/vqstat.h"

namespace
{

/* Committed: 100-103 and 160; running: 200; every other id aborted. */
constexpr TransactionId kOldestXmin = 150;

constexpr uint16 HOT = HEAP_HOT_UPDATED;
constexpr uint16 HO = HEAP_ONLY_TUPLE;
constexpr uint16 INV = HEAP_XMAX_INVALID;
constexpr uint16 XMIN_C = HEAP_XMIN_COMMITTED;

/* One slot of a page to build: a tuple, a redirect to `target`, or an unused pointer. */
struct Slot
{
	char		kind;			/* 'T', 'R', 'U' */
	VqTestTuple tuple{};
	OffsetNumber target = 0;
};

Slot T(TransactionId xmin, TransactionId xmax, uint16 infomask, uint16 infomask2 = 0, OffsetNumber next = 0)
{
	return Slot{'T', VqTestTuple{xmin, xmax, infomask, infomask2, next, 4}, 0};
}
Slot R(OffsetNumber target) { return Slot{'R', {}, target}; }
Slot U() { return Slot{'U', {}, 0}; }

/* The pointer states of a page: N (normal), D (dead), U (unused), R<target>, space separated. */
std::string
states(Page page)
{
	std::string s;

	for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
	{
		ItemId		lp = PageGetItemId(page, off);

		if (!s.empty())
			s += ' ';
		if (ItemIdIsNormal(lp))
			s += 'N';
		else if (ItemIdIsDead(lp))
			s += 'D';
		else if (ItemIdIsRedirected(lp))
			s += "R" + std::to_string(ItemIdGetRedirect(lp));
		else
			s += 'U';
	}
	return s;
}

class PruneTest : public HeapPageTest
{
protected:
	void SetUp() override
	{
		HeapPageTest::SetUp();
		fake_->committed = {100, 101, 102, 103, 160};
		fake_->running = {200};
		/* Without checksums a hint never writes WAL, so every record seen is the pruning's. */
		saved_checksums_ = ControlFile->data_checksum_version;
		ControlFile->data_checksum_version = 0;
	}
	void TearDown() override
	{
		ControlFile->data_checksum_version = saved_checksums_;
		HeapPageTest::TearDown();
	}

	static bool dirty(Buffer buf) { return buffer_flags(&BufferDescriptors[buf - 1]) & BUFFER_DIRTY; }

	uint32		saved_checksums_ = 0;

	/* Builds the slots on a new page of rel; the page's LSN is recent, so no image is logged. */
	Buffer build(Relation rel, const std::vector<Slot> &slots, TransactionId prune_xid = 0)
	{
		Buffer		buf = new_page(rel);

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		Page		page = BufferGetPage(buf);

		for (const Slot &s : slots)
		{
			OffsetNumber off = add(buf, s.tuple);

			if (s.kind == 'R')
				ItemIdSetRedirect(PageGetItemId(page, off), s.target);
			else if (s.kind == 'U')
				ItemIdSetUnused(PageGetItemId(page, off));
		}
		PageHeaderOf(page)->pd_prune_xid = prune_xid;
		PageSetLSN(page, GetXLogInsertRecPtr());
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		return buf;
	}
};

struct PruneCase
{
	const char *name;
	std::vector<Slot> slots;
	std::string after;			/* pointer states after pruning */
	int			removed;		/* what heap_page_prune returns */
	TransactionId latest_removed;
	TransactionId prune_xid;	/* the page's prune id afterwards */
	int			stats_delta;	/* change of the dead-row estimate */
};

TEST_F(PruneTest, PruningLeavesRedirectDeadAndUnusedPointers)
{
	const std::vector<PruneCase> cases = {
		{"root, dead, dead, live: root redirects to the live member",
		 {T(100, 101, 0, HOT, 2), T(101, 102, 0, HOT | HO, 3), T(102, 103, 0, HOT | HO, 4), T(103, 0, INV, HO)},
		 "R4 U U N", 3, 103, 0, -3},
		{"all members dead: dead root, unused members",
		 {T(100, 101, 0, HOT, 2), T(101, 102, 0, HO)}, "D U", 2, 102, 0, -1},
		{"plain deleted row: dead pointer, not reported (vacuum reclaims it)",
		 {T(100, 101, 0)}, "D", 1, 101, 0, 0},
		{"redirect whose target is already unused becomes dead", {R(2), U()}, "D U", 0, 0, 0, 0},
		{"redirect root, dead member, live member: redirect moves on, not counted",
		 {R(2), T(101, 102, 0, HOT | HO, 3), T(102, 0, INV, HO)}, "R3 U N", 1, 102, 0, -1},
		{"recently dead member does not stop the walk to a dead one after it",
		 {T(100, 101, 0, HOT, 2), T(101, 160, 0, HOT | HO, 3), T(160, 102, 0, HOT | HO, 4), T(102, 0, INV, HO)},
		 "R4 U U N", 3, 102, 160, -3},
		{"aborted HOT update's heap-only tuple that no chain reaches is reaped",
		 {T(100, 0, INV), T(300, 0, INV, HO)}, "N U", 1, 0, 0, -1},
		{"chain broken by an earlier pruning: the slot's xmin is not the updater",
		 {T(100, 101, 0, HOT, 2), T(102, 0, INV, HO)}, "D N", 1, 101, 0, 0},
		{"recently dead row: nothing removed, it becomes the prune candidate",
		 {T(100, 160, 0)}, "N", 0, 0, 160, 0},
		{"delete in progress: nothing removed, the deleter is the candidate",
		 {T(100, 200, 0), T(100, 160, 0)}, "N N", 0, 0, 160, 0},
		{"live rows only", {T(100, 0, INV), T(101, 0, INV)}, "N N", 0, 0, 0, 0},
	};

	for (const PruneCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	rel = table({.relid = static_cast<Oid>(16384 + tables_.size())});

		vqstat_initstats(rel);
		ASSERT_NE(rel->statsInfo, nullptr);
		int64		dead_before = rel->statsInfo->t_delta_dead_tuples;
		Buffer		buf = build(rel, c.slots, 101);
		Page		page = BufferGetPage(buf);
		Size		free_before = PageGetHeapFreeSpace(page);
		Size		freed = 0;

		for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
			if (!ItemIdIsUsed(PageGetItemId(page, off)))
				freed += MAXALIGN(28);	/* storage left behind by a pointer set unused */
		std::vector<TransactionId> xmins;

		for (const Slot &s : c.slots)
			xmins.push_back(s.tuple.xmin);

		LockBufferForCleanup(buf);
		TransactionId latest = 0;
		int			removed = heap_page_prune(rel, buf, kOldestXmin, true, &latest);

		EXPECT_EQ(states(page), c.after);
		EXPECT_EQ(removed, c.removed);
		EXPECT_EQ(latest, c.latest_removed);
		EXPECT_EQ(PageHeaderOf(page)->pd_prune_xid, c.prune_xid);
		EXPECT_EQ(rel->statsInfo->t_delta_dead_tuples - dead_before, c.stats_delta);

		/* Compaction: each pointer that is no longer normal gave its storage back. */
		for (size_t i = 0; i < c.slots.size(); i++)
		{
			ItemId		lp = PageGetItemId(page, static_cast<OffsetNumber>(i + 1));

			if (c.slots[i].kind != 'U' && !ItemIdIsNormal(lp))
				freed += MAXALIGN(28);
			if (ItemIdIsNormal(lp))
			{
				HeapTupleHeader h = tuple_at(buf, static_cast<OffsetNumber>(i + 1));

				EXPECT_EQ(heap_xmin(h), xmins[i]) << "tuple " << i + 1 << " moved intact";
				EXPECT_EQ(reinterpret_cast<char *>(h)[24], '\x5a');
			}
			else
			{
				EXPECT_EQ(ItemIdGetLength(lp), 0u) << "pointer " << i + 1 << " keeps no storage";
			}
		}
		EXPECT_EQ(PageGetHeapFreeSpace(page), free_before + freed);
		UnlockReleaseBuffer(buf);
	}
}

/* The clean record: header, redirect pairs, dead and unused offsets, in the page's LSN. */
TEST_F(PruneTest, CleanRecordCarriesThePlan)
{
	Relation	rel = table();
	Buffer		buf = build(rel, {T(100, 101, 0, HOT, 2), T(101, 102, 0, HOT | HO, 3), T(102, 0, INV, HO),
								  T(100, 103, 0)}, 101);
	WalPosition before = GetXLogInsertRecPtr();

	LockBufferForCleanup(buf);
	TransactionId latest = 50;

	EXPECT_EQ(heap_page_prune(rel, buf, kOldestXmin, false, &latest), 3);
	EXPECT_EQ(states(BufferGetPage(buf)), "R3 U N D");

	XLogFlush(PageGetLSN(BufferGetPage(buf)));
	StoredRecord rec = wal_record_at(wal_skip_page_header(before));

	EXPECT_EQ(rec.header.xl_rmid, RM_HEAP2_ID);
	EXPECT_EQ(rec.header.xl_info, XLOG_HEAP2_CLEAN) << "no image: the page changed after the checkpoint";
	EXPECT_EQ(rec.end, PageGetLSN(BufferGetPage(buf)));

	xl_heap_clean hdr;

	ASSERT_EQ(rec.body.size(), SizeOfHeapClean + 4 + 2 + 2);
	memcpy(&hdr, rec.body.data(), sizeof hdr);
	EXPECT_EQ(hdr.node.relNode, rel->fileLocator.relNode);
	EXPECT_EQ(hdr.block, 0u);
	EXPECT_EQ(hdr.latestRemovedXid, 103u) << "raised from the caller's 50";
	EXPECT_EQ(hdr.nredirected, 1);
	EXPECT_EQ(hdr.ndead, 1);

	OffsetNumber offs[4];

	memcpy(offs, rec.body.data() + SizeOfHeapClean, sizeof offs);
	EXPECT_EQ(offs[0], 1);		/* redirect from */
	EXPECT_EQ(offs[1], 3);		/* redirect to */
	EXPECT_EQ(offs[2], 4);		/* dead */
	EXPECT_EQ(offs[3], 2);		/* unused: count from the length */
	UnlockReleaseBuffer(buf);
}

/* Only the prune id changed: the page is dirtied as a hint, no record; an unlogged table logs nothing. */
TEST_F(PruneTest, WhatIsLogged)
{
	struct Case
	{
		const char *name;
		char		persistence;
		std::vector<Slot> slots;
		bool		logged;
		std::string after;
	};
	const std::vector<Case> cases = {
		/* Its hint bits are set already: only the prune id can dirty the page. */
		{"prune id only", RELPERSISTENCE_PERMANENT, {T(100, 160, XMIN_C | HEAP_XMAX_COMMITTED)}, false, "N"},
		{"removal in a permanent table", RELPERSISTENCE_PERMANENT, {T(100, 101, 0)}, true, "D"},
		{"removal in an unlogged table", RELPERSISTENCE_UNLOGGED, {T(100, 101, 0)}, false, "D"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	rel = table({.relid = static_cast<Oid>(16384 + tables_.size()), .persistence = c.persistence});
		Buffer		buf = build(rel, c.slots, 101);

		LockBuffer(buf, BUFFER_LOCK_SHARE);
		FlushOneBuffer(buf);
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		ASSERT_FALSE(dirty(buf));
		WalPosition before = GetXLogInsertRecPtr();
		WalPosition lsn_before = PageGetLSN(BufferGetPage(buf));

		LockBufferForCleanup(buf);
		TransactionId latest = 0;

		(void) heap_page_prune(rel, buf, kOldestXmin, false, &latest);
		EXPECT_EQ(states(BufferGetPage(buf)), c.after);
		EXPECT_EQ(GetXLogInsertRecPtr() != before, c.logged);
		EXPECT_EQ(PageGetLSN(BufferGetPage(buf)) != lsn_before, c.logged);
		EXPECT_TRUE(dirty(buf)) << "the change (or the hint) must reach the disk";
		UnlockReleaseBuffer(buf);
	}
}

/* Readers prune only a page whose prune id precedes the horizon and that is full or short of space. */
TEST_F(PruneTest, ReadersPruneOnlyWhenWorthwhileAndPossible)
{
	struct Case
	{
		const char *name;
		TransactionId prune_xid;
		uint32		filler;			/* data bytes of a live row taking up space */
		int			fillfactor;
		bool		page_full;
		bool		second_pin;
		bool		pruned;
	};
	/* Free space: 1100 bytes with the 7000-byte filler, 700 with 7400; the floor is 819. */
	const std::vector<Case> cases = {
		{"prune id 0", 0, 7400, 100, true, false, false},
		{"prune id not before the horizon", kOldestXmin, 7400, 100, true, false, false},
		{"enough free space", 101, 7000, 100, false, false, false},
		{"enough free space but the page is full", 101, 7000, 100, true, false, true},
		{"short of space", 101, 7400, 100, false, false, true},
		{"below the fill factor's reserve", 101, 7000, 80, false, false, true},
		{"another pin", 101, 7400, 100, false, true, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Relation	rel = table({.relid = static_cast<Oid>(16384 + tables_.size()), .fillfactor = c.fillfactor});
		Slot		filler = T(100, 0, INV);

		filler.tuple.datalen = c.filler;
		Buffer		buf = build(rel, {T(100, 101, 0), filler}, c.prune_xid);
		Page		page = BufferGetPage(buf);

		if (c.page_full)
			PageHeaderOf(page)->pd_flags |= PD_PAGE_FULL;
		Buffer		other = c.second_pin ? ReadBuffer(rel, 0) : InvalidBuffer;

		heap_page_prune_opt(rel, buf, kOldestXmin);
		EXPECT_EQ(states(page), c.pruned ? "D N" : "N N");
		if (c.pruned)
		{
			EXPECT_EQ(PageHeaderOf(page)->pd_flags & PD_PAGE_FULL, 0) << "pruning clears page-full";
		}
		EXPECT_TRUE(ConditionalLockBuffer(buf)) << "the content lock was released";
		LockBuffer(buf, BUFFER_LOCK_UNLOCK);
		if (BufferIsValid(other))
			ReleaseBuffer(other);
		ReleaseBuffer(buf);
	}
}

TEST_F(PruneTest, RootOfEveryTuple)
{
	Relation	rel = table();
	Buffer		buf = build(rel, {
		T(100, 101, 0, HOT, 2), T(101, 102, 0, HOT | HO, 3), T(102, 0, INV, HO),	/* chain 1-2-3 */
		T(100, 0, INV),			/* 4: plain row */
		R(6), T(103, 0, INV, HO),	/* 5 redirects to 6 */
		T(999, 0, INV, HO),		/* 7: reached by no chain */
		T(100, 101, 0),			/* 8: set dead below */
		T(100, 104, 0, HOT, 10), T(105, 0, INV, HO),	/* 9's successor has another xmin */
		T(100, 101, 0, HOT, 40),	/* 11: ctid beyond the page's pointers */
	});
	Page		page = BufferGetPage(buf);

	ItemIdSetDead(PageGetItemId(page, 8));

	OffsetNumber roots[MaxHeapTuplesPerPage];

	memset(roots, 0xFF, sizeof roots);
	heap_get_root_tuples(page, roots);

	const std::vector<OffsetNumber> expected = {1, 1, 1, 4, 0, 5, 0, 0, 9, 0, 11};

	EXPECT_EQ(std::vector<OffsetNumber>(roots, roots + expected.size()), expected);
	for (size_t i = expected.size(); i < MaxHeapTuplesPerPage; i++)
		ASSERT_EQ(roots[i], 0) << "entry " << i << " beyond the page is zero";
	ReleaseBuffer(buf);
}

}  // namespace
