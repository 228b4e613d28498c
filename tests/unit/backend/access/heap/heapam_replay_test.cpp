/*
 * Tests of the heap's WAL as a whole: a mixed workload (inserts, a bulk
 * insert, updates in place and to another page, deletes, row locks,
 * pruning, freezing) replayed onto a copy of the files taken before it
 * rebuilds the same pages, hint bits and other replay-local bytes masked;
 * a crash: a process that committed 1,000 rows and was killed inside a
 * transaction that inserted 10 more leaves WAL whose replay shows exactly
 * the 1,000 to an MVCC scan, and new transactions after it take new ids;
 * and a crash while an update waits for another page, its old page
 * written out with the old version marked: the updater's id is not handed
 * out again after replay, so no commit deletes that row; and a table
 * extended, truncated and extended again, whose replay gives the same
 * number of blocks and the same pages (replay keeps the fork sizes in its
 * storage handles and never asks the files).
 *
 * The table is written as catalog rows of the test cluster, with a unique
 * B-tree index on its key, before the log that is replayed begins; every
 * process opens it through a relation cache started from the catalogs on
 * disk.
 */
#include "vq_test.h"
#include "heap_cluster_support.h"
#include "vq_test_catalog.h"
#include "vq_test_dirs.h"
#include "vq_test_page_mask.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "../transam/wal_buffer_support.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/heapam_xlog.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/storage.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/fd_fault.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "port/vq_signal.h"
#include "utils/builtins.h"
#include "utils/snapmgr.h"
#include "utils/timeout.h"

namespace
{

constexpr Oid kDb = 5;
constexpr Oid kMixedRel = 16600;
constexpr Oid kCrashRel = 16700;
constexpr Oid kTruncatedRel = 16800;
constexpr int kCommitted = 1000;
constexpr int kUncommitted = 10;

struct ReplayBoard
{
	std::atomic<int> ready;
	pid_t		crash_pid;
};

ReplayBoard *
board()
{
	return static_cast<ReplayBoard *>(multiproc_shared_area());
}

/*
 * A session of the test database with its relation cache started from the
 * catalogs on disk, and the entry of the table that the cache builds from
 * its rows.  With write_cluster the catalogs are written first, with the
 * two-column table both tests use (int4 key c1 under a unique index, so
 * that updates of the key are not heap-only; text payload c2); in
 * bootstrap mode, so that they are on disk and the log holds none of them.
 */
Relation
become_session(Oid relid, bool write_cluster)
{
	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb);
	vq_test_start_relation_cache(write_cluster);
	if (write_cluster)
		vq_test_catalog_in_bootstrap([relid] {
			vq_test_catalog_add_table({.relid = relid, .name = "t" + std::to_string(relid),
									   .columns = {{"c1", type_oid::int4}, {"c2", type_oid::text}}});
			vq_test_catalog_add_index({.relid = relid + 1, .name = "i" + std::to_string(relid), .table = relid,
									   .keys = {1}, .unique = true});
		});
	return vq_heap_child_relation(relid);
}

/* After a replay in a fresh process: the table's entry over the copied files. */
Relation
become_replayer(Oid relid, const ReplayResult &replay)
{
	vq_heap_become_replayer(kDb, replay);
	return vq_heap_child_relation(relid);
}

HeapTuple
make_row(Relation rel, int32 key, const std::string &payload)
{
	Datum		values[2] = {Int32GetDatum(key), PointerGetDatum(cstring_to_text(payload.c_str()))};
	bool		isnull[2] = {false, false};

	return heap_form_tuple(RelationGetDescr(rel), values, isnull);
}

/* ---- the mixed workload ---- */

/* Prunes every page with the horizon past every transaction so far, as vacuum's first pass would. */
void
prune_all(Relation rel)
{
	TransactionId horizon = ReadNewTransactionId();
	BlockNumber nblocks = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM);

	for (BlockNumber blk = 0; blk < nblocks; blk++)
	{
		Buffer		buf = ReadBuffer(rel, blk);
		TransactionId latest_removed = InvalidTransactionId;

		LockBufferForCleanup(buf);
		(void) heap_page_prune(rel, buf, horizon, false, &latest_removed);
		UnlockReleaseBuffer(buf);
	}
}

/* Freezes every tuple of every page against a cut-off past every transaction so far, WAL-logged. */
void
freeze_all(Relation rel)
{
	TransactionId cutoff = ReadNewTransactionId();
	MultiXactId cutoff_multi = ReadNextMultiXactId();
	BlockNumber nblocks = RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM);
	VqFreezeRelationScope scope(rel);

	for (BlockNumber blk = 0; blk < nblocks; blk++)
	{
		Buffer		buf = ReadBuffer(rel, blk);
		Page		page = BufferGetPage(buf);
		TupleFreezePlan plans[MaxHeapTuplesPerPage];
		int			nplans = 0;

		LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
		for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++)
		{
			ItemId		lp = PageGetItemId(page, off);

			if (!ItemIdIsNormal(lp))
				continue;
			HeapTupleHeader tup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));

			if (heap_prepare_freeze_tuple(tup, cutoff, cutoff_multi, &plans[nplans]))
				plans[nplans++].offset = off;
		}
		if (nplans > 0)
		{
			START_CRIT_SECTION();
			for (int i = 0; i < nplans; i++)
				heap_execute_freeze_tuple(reinterpret_cast<HeapTupleHeader>(PageGetItem(
											  page, PageGetItemId(page, plans[i].offset))),
										  &plans[i]);
			MarkBufferDirty(buf);
			PageSetLSN(page, log_heap_freeze(rel, buf, cutoff, plans, nplans));
			END_CRIT_SECTION();
		}
		UnlockReleaseBuffer(buf);
	}
}

/* The catalogs with a workload's table and its empty file, before the copy is taken. */
int
write_table_before_copy(Oid relid)
{
	RelationClose(become_session(relid, true));
	vq_heap_flush_cluster(kDb);
	return 0;
}

VQ_MULTIPROC_ROLE(mixed_setup)
{
	return write_table_before_copy(kMixedRel);
}

VQ_MULTIPROC_ROLE(mixed_workload)
{
	Relation	rel = become_session(kMixedRel, false);
	std::vector<ItemPointerData> tids;

	/* 300 rows one at a time, 40 as one bulk insert. */
	vq_test_start_command();
	for (int i = 0; i < 300; i++)
	{
		HeapTuple	tup = make_row(rel, i, "row " + std::to_string(i) + std::string(100, 'p'));

		heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		tids.push_back(tup->t_self);
	}
	{
		HeapTuple	bulk[40];

		for (int i = 0; i < 40; i++)
			bulk[i] = make_row(rel, 1000 + i, "bulk " + std::to_string(i));
		heap_multi_insert(rel, bulk, 40, GetCurrentCommandId(true), 0, nullptr);
	}
	vq_test_commit_command();

	/* Updates that keep the key (heap-only where they fit), updates of the key, deletes, row locks. */
	vq_test_start_command();
	for (int i = 0; i < 40; i++)
	{
		HeapTuple	tup = make_row(rel, i, "same key " + std::to_string(i));
		UpdateFailureInfo failure;
		RowLockMode mode;

		CHILD_CHECK(heap_update(rel, &tids[i], tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) ==
					UpdateResultMayBeUpdated);
	}
	for (int i = 40; i < 60; i++)
	{
		HeapTuple	tup = make_row(rel, 5000 + i, std::string(300, 'x'));
		UpdateFailureInfo failure;
		RowLockMode mode;

		CHILD_CHECK(heap_update(rel, &tids[i], tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) ==
					UpdateResultMayBeUpdated);
	}
	for (int i = 60; i < 90; i++)
	{
		UpdateFailureInfo failure;

		CHILD_CHECK(heap_delete(rel, &tids[i], GetCurrentCommandId(true), nullptr, true, &failure) ==
					UpdateResultMayBeUpdated);
	}
	for (int i = 90; i < 100; i++)
	{
		HeapTupleData tuple;
		Buffer		buf;
		UpdateFailureInfo failure;

		tuple.t_self = tids[i];
		CHILD_CHECK(heap_lock_tuple(rel, &tuple, GetCurrentCommandId(true), RowLockShare, false, false, &buf,
									&failure) == UpdateResultMayBeUpdated);
		ReleaseBuffer(buf);
	}
	vq_test_commit_command();

	/* A transaction that updates and aborts leaves versions that pruning reaps. */
	vq_test_start_command();
	for (int i = 100; i < 110; i++)
	{
		HeapTuple	tup = make_row(rel, i, "aborted");
		UpdateFailureInfo failure;
		RowLockMode mode;

		CHILD_CHECK(heap_update(rel, &tids[i], tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) ==
					UpdateResultMayBeUpdated);
	}
	vq_test_abort_command();

	vq_test_start_command();
	prune_all(rel);
	freeze_all(rel);
	vq_test_commit_command();

	/* Changes after the clean-up stay on the pages as written: HOT chains, a delete, key-share locks. */
	vq_test_start_command();
	for (int i = 200; i < 210; i++)
	{
		HeapTuple	tup = make_row(rel, i, "late");
		UpdateFailureInfo failure;
		RowLockMode mode;

		CHILD_CHECK(heap_update(rel, &tids[i], tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) ==
					UpdateResultMayBeUpdated);
	}
	for (int i = 210; i < 215; i++)
	{
		UpdateFailureInfo failure;

		CHILD_CHECK(heap_delete(rel, &tids[i], GetCurrentCommandId(true), nullptr, true, &failure) ==
					UpdateResultMayBeUpdated);
	}
	for (int i = 215; i < 220; i++)
	{
		HeapTupleData tuple;
		Buffer		buf;
		UpdateFailureInfo failure;

		tuple.t_self = tids[i];
		CHILD_CHECK(heap_lock_tuple(rel, &tuple, GetCurrentCommandId(true), RowLockKeyShare, false, false, &buf,
									&failure) == UpdateResultMayBeUpdated);
		ReleaseBuffer(buf);
	}
	vq_test_commit_command();

	XLogFlush(GetXLogInsertRecPtr());
	FlushRelationBuffers(rel);
	return 0;
}

VQ_MULTIPROC_ROLE(truncated_setup)
{
	return write_table_before_copy(kTruncatedRel);
}

/* count rows of about 150 bytes from key first on, in one transaction. */
void
insert_rows(Relation rel, int first, int count)
{
	vq_test_start_command();
	for (int i = first; i < first + count; i++)
		heap_insert(rel, make_row(rel, i, "row " + std::to_string(i) + std::string(120, 't')),
					GetCurrentCommandId(true), 0, nullptr);
	vq_test_commit_command();
}

/*
 * Extension, truncation (the storage record, which truncates the free-space
 * map too), extension from the shorter end, truncation to nothing and a
 * last extension: every size change that replay must follow.
 */
VQ_MULTIPROC_ROLE(truncated_workload)
{
	Relation	rel = become_session(kTruncatedRel, false);

	insert_rows(rel, 0, 600);
	CHILD_CHECK(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM) >= 8);
	vq_test_start_command();
	RelationTruncate(rel, 3);
	vq_test_commit_command();
	insert_rows(rel, 600, 250);
	vq_test_start_command();
	RelationTruncate(rel, 0);
	vq_test_commit_command();
	insert_rows(rel, 850, 200);
	CHILD_CHECK(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM) >= 4);

	XLogFlush(GetXLogInsertRecPtr());
	FlushRelationBuffers(rel);
	return 0;
}

/* The pages of a relation's main fork in a data directory. */
std::vector<std::string>
read_pages(const std::string &datadir, Oid relid)
{
	std::ifstream in(datadir + "/base/" + std::to_string(kDb) + "/" + std::to_string(relid), std::ios::binary);
	std::vector<std::string> pages;
	std::string page(BLCKSZ, '\0');

	while (in.read(page.data(), BLCKSZ))
		pages.push_back(page);
	return pages;
}

/*
 * argv: the copied data directory, the original one, the table's OID.
 * Replays the copy's WAL and compares each rebuilt page in the buffers
 * with the page the workload wrote to the original's files, both masked.
 */
VQ_TEST_CHILD(replay_and_compare)
{
	const Oid	relid = static_cast<Oid>(std::stoul(argv[3]));
	std::vector<std::string> original = read_pages(argv[2], relid);

	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();

	ReplayResult r = vq_test_replay_wal();

	CHILD_CHECK(r.records > 100);

	Relation	rel = become_replayer(relid, r);

	CHILD_CHECK(original.size() >= 4);	/* the workload spans several pages */
	CHILD_CHECK(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM) == original.size());
	for (BlockNumber blk = 0; blk < original.size(); blk++)
	{
		Buffer		buf = ReadBuffer(rel, blk);
		std::string replayed(BufferGetPage(buf), BLCKSZ);

		ReleaseBuffer(buf);
		vq_test_mask_heap_page(original[blk].data());
		vq_test_mask_heap_page(replayed.data());
		if (original[blk] != replayed)
		{
			fprintf(stderr, "block %u differs after masking\n", blk);
			return 99;
		}
	}
	return 0;
}

class HeapReplayTest : public WalTest
{
protected:
	void SetUp() override
	{
		WalTest::SetUp();
		ASSERT_TRUE(StartClusterWal(kDb));
	}

	/*
	 * The catalogs and the table's empty file exist before the copy, as for
	 * a table created before the workload; the workload's log is then
	 * replayed onto the copy and its pages compared.
	 */
	void ReplayOntoACopy(const char *setup, const char *workload, Oid relid)
	{
		StartRole(setup);
		for (const RoleResult &r : WaitAll())
			ASSERT_EQ(r.exit_code, 0);

		const std::string copy = make_scratch_dir("heap_replay") + "/data";

		ASSERT_TRUE(vq_test_copy_tree(".", copy));

		StartRole(workload);
		for (const RoleResult &r : WaitAll())
			ASSERT_EQ(r.exit_code, 0);

		/* The log as the workload left it, over the copy's. */
		std::filesystem::copy(XLOGDIR, copy + "/" XLOGDIR,
							  std::filesystem::copy_options::recursive |
							  std::filesystem::copy_options::overwrite_existing);
		{
			VqTestChildGuard child(vq_test_start_child(
				"replay_and_compare", {copy, std::filesystem::current_path().string(), std::to_string(relid)}));

			EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
		}
		std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
	}
};

TEST_F(HeapReplayTest, MixedWorkloadReplayedOntoACopyRebuildsTheSamePages)
{
	ReplayOntoACopy("mixed_setup", "mixed_workload", kMixedRel);
}

TEST_F(HeapReplayTest, ExtensionAndTruncationReplayedOntoACopyGiveTheSameSizeAndPages)
{
	ReplayOntoACopy("truncated_setup", "truncated_workload", kTruncatedRel);
}

/* ---- a crash ---- */

VQ_MULTIPROC_ROLE(crash_inserter)
{
	Relation	rel = become_session(kCrashRel, true);

	vq_test_start_command();
	for (int i = 0; i < kCommitted; i++)
		heap_insert(rel, make_row(rel, i, "committed"), GetCurrentCommandId(true), 0, nullptr);
	vq_test_commit_command();

	vq_test_start_command();
	for (int i = 0; i < kUncommitted; i++)
		heap_insert(rel, make_row(rel, kCommitted + i, "open"), GetCurrentCommandId(true), 0, nullptr);
	XLogFlush(GetXLogInsertRecPtr());
	board()->crash_pid = MyProcPid;
	board()->ready = 1;
	for (;;)
		vq_usleep(100000);
}

/*
 * argv: the copied data directory.  Replays, then counts what an MVCC scan
 * sees; a transaction after the replay takes an id after every replayed one.
 */
VQ_TEST_CHILD(replay_and_scan)
{
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();

	ReplayResult replay = vq_test_replay_wal();
	Relation	rel = become_replayer(kCrashRel, replay);
	auto		visible_keys = [&] {
		std::set<int32> keys;
		int			rows = 0;

		vq_test_start_command();

		HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);

		for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
		{
			bool		isnull;

			keys.insert(DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull)));
			rows++;
		}
		heap_endscan(scan);
		vq_test_commit_command();
		return rows == static_cast<int>(keys.size()) ? keys : std::set<int32>{};
	};

	std::set<int32> keys = visible_keys();

	CHILD_CHECK(static_cast<int>(keys.size()) == kCommitted);
	CHILD_CHECK(*keys.begin() == 0 && *keys.rbegin() == kCommitted - 1);

	/* The latest inserter the log holds: the crashed transaction's. */
	TransactionId latest_replayed = InvalidTransactionId;

	vq_test_start_command();
	{
		HeapScanDescriptor scan = heap_beginscan(rel, SnapshotAny, 0, nullptr);

		for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
			if (!TransactionIdIsValid(latest_replayed) || TransactionIdFollows(heap_xmin(tup->t_data), latest_replayed))
				latest_replayed = heap_xmin(tup->t_data);
		heap_endscan(scan);
	}
	vq_test_commit_command();
	CHILD_CHECK(TransactionIdIsNormal(latest_replayed));

	/* Work goes on after the replayed log: a new row commits and is seen with the others. */
	vq_test_start_command();
	heap_insert(rel, make_row(rel, -1, "after"), GetCurrentCommandId(true), 0, nullptr);
	CHILD_CHECK(TransactionIdFollows(GetCurrentTransactionId(), latest_replayed));
	vq_test_commit_command();
	keys = visible_keys();
	CHILD_CHECK(static_cast<int>(keys.size()) == kCommitted + 1 && *keys.begin() == -1);
	return 0;
}

/*
 * argv: the copied data directory.  The first read of the table's files
 * fails (EIO): the replay stops at that heap record, and the error names
 * the record in its context line.
 */
VQ_TEST_CHILD(replay_fails_at_a_heap_record)
{
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();
	fd_fault_arm(FdFaultOp::Read, 1, EIO, ("/" + std::to_string(kCrashRel)).c_str());

	CaughtError err = catch_error([] { (void) vq_test_replay_wal(); });

	fd_fault_clear();
	CHILD_CHECK(err.raised);
	CHILD_CHECK(err.message.find("Input/output error") != std::string::npos);

	const std::string want = "xlog redo insert: rel 1663/" + std::to_string(kDb) + "/" + std::to_string(kCrashRel) +
		"; tid ";

	CHILD_CHECK(err.context.compare(0, want.size(), want) == 0);
	return 0;
}

TEST_F(HeapReplayTest, CrashInsideATransactionLeavesOnlyTheCommittedRowsAfterReplay)
{
	StartRole("crash_inserter");
	ASSERT_TRUE(poll_until([] { return board()->ready.load() != 0; }, 10000));
	ASSERT_EQ(kill(board()->crash_pid, SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << "killed";

	EXPECT_EQ(vq_test_run_on_copy("heap_crash", "replay_and_scan"), 0);
	EXPECT_EQ(vq_test_run_on_copy("heap_crash_failing", "replay_fails_at_a_heap_record"), 0);
}

/* ---- an update's mark on the old version, written out before its record ---- */

constexpr Oid kStampRel = 16800;

struct StampBoard
{
	std::atomic<int> filled;	/* the table exists with a full first page */
	std::atomic<int> holding;	/* the extension lock is taken */
	std::atomic<int> written;	/* the marked page is on disk */
	std::atomic<int> updater_pid;
	std::atomic<int> writer_pid;
};

StampBoard *
stamp_board()
{
	return static_cast<StampBoard *>(multiproc_shared_area());
}

/* Fills the first page of the table, in bootstrap mode (so the rows are on disk and the log holds none). */
void
fill_first_page_in_bootstrap(void)
{
	vq_test_catalog_in_bootstrap([] {
		Relation	rel = RelationIdGetRelation(kStampRel);
		const std::string payload(200, 's');
		const Size	rowlen = MAXALIGN(make_row(rel, 0, payload)->t_len);

		for (int32 key = 0; key == 0 || vq_heap_block_free_space(rel, 0) >= rowlen; key++)
			heap_insert(rel, make_row(rel, key, payload), GetCurrentCommandId(true), 0, nullptr);
		RelationClose(rel);
	});
}

/*
 * Makes the table (and a second one) with a full first page, then commits
 * a row of the second table, so that the log holds the id before the
 * updater's; then, once the extension lock is taken by the other role,
 * reads the rows (the page, hinted, is dirty as a page in use is) and
 * updates row (0, 1) in a transaction whose first change that is: the new
 * version does not fit, so the update marks the old version, unlocks the
 * page and waits for the extension lock.  The test kills it there.
 */
VQ_MULTIPROC_ROLE(stamp_updater)
{
	StampBoard *b = stamp_board();

	vq_test_cluster_database(kDb);
	vq_test_become_session(kDb);
	vq_test_start_relation_cache(true);
	vq_test_catalog_in_bootstrap([] {
		for (Oid relid : {kStampRel, kStampRel + 1})
			vq_test_catalog_add_table({.relid = relid, .name = "t" + std::to_string(relid),
									   .columns = {{"c1", type_oid::int4}, {"c2", type_oid::text}}});
	});
	fill_first_page_in_bootstrap();

	Relation	rel = vq_heap_child_relation(kStampRel);
	Relation	other = vq_heap_child_relation(kStampRel + 1);

	CHILD_CHECK(RelationGetNumberOfBlocksInFork(rel, MAIN_FORKNUM) == 1);
	vq_test_start_command();
	heap_insert(other, make_row(other, 1, "before"), GetCurrentCommandId(true), 0, nullptr);
	vq_test_commit_command();
	XLogFlush(GetXLogInsertRecPtr());
	b->filled = 1;
	CHILD_CHECK(poll_until([b] { return b->holding.load() != 0; }, 30000));

	vq_test_start_command();
	{
		HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);

		while (heap_getnext(scan, ForwardScanDirection) != nullptr)
			;
		heap_endscan(scan);
	}

	ItemPointerData tid;
	UpdateFailureInfo failure;
	RowLockMode mode;

	ItemPointerSet(&tid, 0, FirstOffsetNumber);
	b->updater_pid = MyProcPid;
	(void) heap_update(rel, &tid, make_row(rel, 0, std::string(300, 'u')), GetCurrentCommandId(true), nullptr,
					   true, &failure, &mode);
	fprintf(stderr, "the update did not wait for another page\n");
	return 98;
}

/*
 * Holds the table's extension lock, so that an update that needs a new
 * page waits with its old page unlocked; once the updater waits, writes
 * the table's pages out, as a checkpoint that fixed its next id before the
 * updater took one would meanwhile.  The test kills it afterwards.
 */
VQ_MULTIPROC_ROLE(stamp_writer)
{
	StampBoard *b = stamp_board();

	CHILD_CHECK(poll_until([b] { return b->filled.load() != 0; }, 30000));

	Relation	rel = become_session(kStampRel, false);

	b->writer_pid = MyProcPid;
	vq_test_start_command();
	LockRelationForExtension(rel, ExclusiveLock);
	b->holding = 1;
	CHILD_CHECK(poll_until([b] { return b->updater_pid.load() != 0 && vq_heap_process_waits(b->updater_pid.load()); },
						   30000));
	FlushRelationBuffers(rel);
	b->written = 1;
	for (;;)
		vq_usleep(100000);
}

/*
 * argv: the copied data directory.  Replays; row (0, 1) carries the
 * killed updater's id as xmax.  A transaction after the replay must get
 * another id, and once it committed every row, that one included, is
 * still visible.
 */
VQ_TEST_CHILD(replay_after_stamp)
{
	vq_test_become_standalone(argv[1]);
	wal_test_buffer_setup();

	ReplayResult replay = vq_test_replay_wal();
	Relation	rel = become_replayer(kStampRel, replay);
	TransactionId stamped;

	{
		Buffer		buf = ReadBuffer(rel, 0);
		Page		page = BufferGetPage(buf);

		LockBuffer(buf, BUFFER_LOCK_SHARE);
		stamped = heap_raw_xmax(reinterpret_cast<HeapTupleHeader>(PageGetItem(page, PageGetItemId(page, 1))));
		UnlockReleaseBuffer(buf);
	}
	CHILD_CHECK(TransactionIdIsNormal(stamped));

	vq_test_start_command();
	heap_insert(rel, make_row(rel, -1, "after"), GetCurrentCommandId(true), 0, nullptr);
	TransactionId after = GetCurrentTransactionId();

	vq_test_commit_command();
	if (after == stamped)
		fprintf(stderr, "the killed updater's id %u was handed out again\n", stamped);

	auto		count_rows = [rel](Snapshot snapshot) {
		int			rows = 0;
		HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);

		while (heap_getnext(scan, ForwardScanDirection) != nullptr)
			rows++;
		heap_endscan(scan);
		return rows;
	};

	vq_test_start_command();
	int			stored = count_rows(SnapshotAny);
	int			visible = count_rows(GetTransactionSnapshot());

	vq_test_commit_command();
	CHILD_CHECK(stored > 2);
	CHILD_CHECK(visible == stored);
	CHILD_CHECK(TransactionIdFollows(after, stamped));
	return 0;
}

/*
 * An update whose new version needs another page marks the old version
 * and unlocks its page while it waits for one; the page is written out
 * meanwhile and the server crashes before the update's record.  Recovery
 * must learn the updater's id from the log, or it hands the id out again
 * and the row disappears when the new holder of the id commits.
 */
TEST_F(HeapReplayTest, AnUpdateMarkWrittenOutBeforeTheUpdateRecordKeepsTheRowAfterACrash)
{
	StampBoard *b = stamp_board();

	StartRole("stamp_updater");
	StartRole("stamp_writer");
	if (!poll_until([b] { return b->written.load() != 0; }, 30000))
	{
		for (const RoleResult &r : WaitAll())
			ADD_FAILURE() << r.role << " ended with " << r.exit_code;
		return;
	}
	/* A crash: the whole server goes at once. */
	ASSERT_EQ(kill(b->updater_pid.load(), SIGKILL), 0);
	ASSERT_EQ(kill(b->writer_pid.load(), SIGKILL), 0);
	for (const RoleResult &r : WaitAll())
		EXPECT_EQ(r.exit_code, -1) << r.role << " killed";

	EXPECT_EQ(vq_test_run_on_copy("heap_stamp", "replay_after_stamp"), 0);
}

}								/* namespace */
