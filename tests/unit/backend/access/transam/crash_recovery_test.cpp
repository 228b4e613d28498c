/*
 * End-to-end crash recovery: a workload process, a stand-alone server over
 * a data directory of its own (a heap table with a B-tree index) runs
 * transactions with synchronous commit and reports each one to the test
 * only after its commit returned; it is killed with SIGKILL after a chosen
 * WAL record or after a random delay.  A fresh process then starts over
 * the directory as a server does after a crash, and must find every
 * reported transaction and nothing of any other but, possibly, the one
 * whose commit was durable but not yet reported; the index must be a sound
 * tree holding each live row once.  Also: what start-up reports after a
 * kill and after a clean shutdown, WAL damaged between a checkpoint's redo
 * position and its record, a relation fsync failing in a checkpoint or
 * before recovery, and a damaged byte in the middle of the WAL.
 *
 * The random seed of the whole run is printed; VQ_CRASH_SEED=<seed> runs
 * the same rounds again.
 */
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_catalog.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xloginsert.h"
#include "catalog/vq_control.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/fd_fault.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "vqmaster/checkpointer.h"

namespace
{

constexpr Oid kTable = 17900;
constexpr Oid kIndex = 17901;
constexpr int kTransactions = 150;
constexpr int kPadding = 120;	/* bytes of text per row, so the table spans pages */

/* ---- the plan of a workload: the same for the workload and for the check ---- */

struct Change
{
	enum Kind
	{
		Insert,
		Update,
		Delete,
	}			kind;
	int32		id;				/* the row's identity (not indexed) */
	int32		key;			/* its indexed value after the change */
};

struct Transaction
{
	std::vector<Change> changes;
	bool		aborts = false;	/* rolled back on purpose: never visible */
};

/* Every row's key after the first n transactions of the plan. */
typedef std::map<int32, int32> RowSet;

/*
 * kTransactions transactions of one to twelve changes each: inserts of new
 * rows, updates of a live row's key (never heap-only: the key is indexed,
 * so each update adds an index entry), deletes; one in eight is rolled
 * back.  Keys are unique over the whole plan.
 */
std::vector<Transaction>
make_plan(uint32 seed)
{
	std::mt19937 rng(seed);
	std::vector<Transaction> plan(kTransactions);
	RowSet		live;
	int32		next_id = 1;

	for (int t = 0; t < kTransactions; t++)
	{
		Transaction &txn = plan[t];
		RowSet		mine = live;
		int			n = 1 + static_cast<int>(rng() % 12);

		txn.aborts = rng() % 8 == 0;
		for (int j = 0; j < n; j++)
		{
			int32		key = t * 100 + j;
			unsigned	dice = rng() % 10;

			if (mine.empty() || dice < 5)
			{
				txn.changes.push_back({Change::Insert, next_id, key});
				mine[next_id++] = key;
				continue;
			}
			auto		it = mine.begin();

			std::advance(it, rng() % mine.size());
			if (dice < 8)
			{
				txn.changes.push_back({Change::Update, it->first, key});
				it->second = key;
			}
			else
			{
				txn.changes.push_back({Change::Delete, it->first, 0});
				mine.erase(it);
			}
		}
		if (!txn.aborts)
			live = mine;		/* ids of rolled-back inserts are not reused */
	}
	return plan;
}

RowSet
rows_after(const std::vector<Transaction> &plan, int n)
{
	RowSet		rows;

	for (int t = 0; t < n && t < static_cast<int>(plan.size()); t++)
	{
		if (plan[t].aborts)
			continue;
		for (const Change &c : plan[t].changes)
		{
			if (c.kind == Change::Delete)
				rows.erase(c.id);
			else
				rows[c.id] = c.key;
		}
	}
	return rows;
}

/* A plan of one transaction that fills the table: what a process that made and filled it committed. */
std::vector<Transaction>
fill_plan(int rows)
{
	Transaction txn;

	for (int32 id = 1; id <= rows; id++)
		txn.changes.push_back({Change::Insert, id, id});
	return {txn};
}

/* A plan that fills the table, then changes every row in a second transaction. */
std::vector<Transaction>
fill_and_update_plan(int rows)
{
	std::vector<Transaction> plan = fill_plan(rows);
	Transaction txn;

	for (int32 id = 1; id <= rows; id++)
		txn.changes.push_back({Change::Update, id, 1000000 + id});
	plan.push_back(txn);
	return plan;
}

/* Seeds 0, 2 and 4 name the filling plans (random plans have odd seeds). */
std::vector<Transaction>
plan_of(uint32 seed)
{
	if (seed == 0)
		return fill_plan(600);
	if (seed == 4)
		return fill_plan(2000);
	if (seed == 2)
		return fill_and_update_plan(300);
	return make_plan(seed);
}

/* ---- the server processes ---- */

/* A transaction command of the session, working in the transaction's memory. */
void
begin_command(void)
{
	SetCurrentStatementStartTimestamp();
	StartTransactionCommand();
	SwitchToMemoryContext(CurTransactionContext);
}

void
end_command(bool commit)
{
	MemoryContext session = TopMemoryContext;

	if (commit)
		CommitTransactionCommand();
	else
		AbortCurrentTransaction();
	SwitchToMemoryContext(session);
}

HeapTuple
make_row(Relation rel, int32 id, int32 key)
{
	std::string pad = "row " + std::to_string(id) + " " + std::string(kPadding, 'p');
	Datum		values[3] = {Int32GetDatum(id), Int32GetDatum(key), PointerGetDatum(cstring_to_text(pad.c_str()))};
	bool		isnull[3] = {false, false, false};

	return heap_form_tuple(RelationGetDescr(rel), values, isnull);
}

/* In the running transaction: table t (id int4, key int4, pad text) and the B-tree index t_key on key. */
void
create_table(void)
{
	vq_test_catalog_add_table({.relid = kTable, .name = "t",
							   .columns = {{"id", type_oid::int4}, {"key", type_oid::int4}, {"pad", type_oid::text}}});
	vq_test_catalog_add_index({.relid = kIndex, .name = "t_key", .table = kTable, .keys = {2}});
}

/* argv: data directory, log path.  Adds the table and its index in a transaction of their own, then shuts down. */
VQ_TEST_CHILD(crash_create_table)
{
	vq_test_start_standalone(argv[1], argv[2]);
	begin_command();
	create_table();
	end_command(true);
	return 0;
}

/*
 * The kill seam: the countdown'th record from arming ends the process (its
 * WAL made durable first, when asked); so does the split_countdown'th
 * B-tree page split, made durable, before its parent hears of it.
 */
int			kill_countdown = 0;
bool		flush_before_kill = false;
int			split_countdown = 0;

bool
is_btree_split(RmgrId rmid, uint8 info)
{
	const uint8 kind = info & VQ_BTREE_KIND_MASK;

	return rmid == RM_BTREE_ID && (kind == VQ_BTREE_SPLIT_L || kind == VQ_BTREE_SPLIT_R ||
								   kind == VQ_BTREE_SPLIT_L_ROOT || kind == VQ_BTREE_SPLIT_R_ROOT);
}

void
kill_at_record(RmgrId rmid, uint8 info, WalPosition end)
{
	if (split_countdown > 0 && is_btree_split(rmid, info) && --split_countdown == 0)
	{
		XLogFlush(end);
		(void) kill(getpid(), SIGKILL);
	}
	if (kill_countdown <= 0 || --kill_countdown > 0)
		return;
	if (flush_before_kill)
		XLogFlush(end);
	(void) kill(getpid(), SIGKILL);
}

bool
report(int fd, int64 value)
{
	return write(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

/*
 * Runs one transaction of the plan, where[] giving each live row's
 * locator (updated when it commits).  Every new row version gets its
 * index entry.
 */
bool
run_transaction(const Transaction &txn, std::map<int32, ItemPointerData> &where)
{
	std::map<int32, ItemPointerData> mine = where;

	begin_command();

	Relation	heap = RelationIdGetRelation(kTable);
	Relation	index = RelationIdGetRelation(kIndex);

	if (heap == nullptr || index == nullptr)
	{
		fprintf(stderr, "the table or its index has no relation-cache entry\n");
		return false;
	}
	for (const Change &c : txn.changes)
	{
		UpdateFailureInfo failure;

		if (c.kind == Change::Delete)
		{
			if (heap_delete(heap, &mine[c.id], GetCurrentCommandId(true), nullptr, true, &failure) !=
				UpdateResultMayBeUpdated)
				return false;
			mine.erase(c.id);
			CommandCounterIncrement();
			continue;
		}

		HeapTuple	tup = make_row(heap, c.id, c.key);

		if (c.kind == Change::Insert)
			(void) heap_insert(heap, tup, GetCurrentCommandId(true), 0, nullptr);
		else
		{
			RowLockMode mode;

			if (heap_update(heap, &mine[c.id], tup, GetCurrentCommandId(true), nullptr, true, &failure, &mode) !=
				UpdateResultMayBeUpdated)
				return false;
		}
		mine[c.id] = tup->t_self;

		Datum		key = Int32GetDatum(c.key);
		bool		keynull = false;

		(void) index_insert(index, &key, &keynull, &tup->t_self, heap, UNIQUE_CHECK_NONE);
		CommandCounterIncrement();
	}
	RelationClose(index);
	RelationClose(heap);
	end_command(!txn.aborts);
	if (!txn.aborts)
		where = mine;
	return true;
}

/* How a workload ends once its plan has run. */
enum class WorkloadEnd
{
	Kill,						/* SIGKILL: a crash after the work */
	Shutdown,					/* a clean shutdown */
	KillInShutdown,				/* killed at the shutdown checkpoint's record */
};

/*
 * argv: data directory, log path, plan seed, report descriptor, kill after
 * that many records (0: never), flush before that kill (0/1), create the
 * table first (0/1), end (WorkloadEnd), a checkpoint before every that
 * many transactions (0: none), a switch to a new WAL segment before every
 * that many (0: none), kill right after the first switch (0/1), kill at
 * that B-tree split (0: none).  Starts the server, reports -1 when ready,
 * then runs the plan: each transaction's number is reported once its
 * commit (or rollback) has returned.
 */
VQ_TEST_CHILD(crash_workload)
{
	std::vector<Transaction> plan = plan_of(static_cast<uint32>(strtoul(argv[3], nullptr, 10)));
	int			fd = atoi(argv[4]);
	bool		create = atoi(argv[7]) != 0;
	WorkloadEnd end = static_cast<WorkloadEnd>(atoi(argv[8]));
	int			checkpoint_every = atoi(argv[9]);
	int			switch_every = atoi(argv[10]);
	bool		kill_after_switch = atoi(argv[11]) != 0;

	split_countdown = atoi(argv[12]);
	std::map<int32, ItemPointerData> where;

	vq_test_start_standalone(argv[1], argv[2]);
	CHILD_CHECK(report(fd, -1));
	kill_countdown = atoi(argv[5]);
	flush_before_kill = atoi(argv[6]) != 0;
	vq_xlog_insert_hook = kill_at_record;
	if (create)
	{
		begin_command();
		create_table();
		end_command(true);
	}
	for (int t = 0; t < static_cast<int>(plan.size()); t++)
	{
		if (checkpoint_every > 0 && t > 0 && t % checkpoint_every == 0)
			CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
		if (switch_every > 0 && t > 0 && t % switch_every == 0)
		{
			(void) RequestXLogSwitch();
			/* The log then ends exactly at the start of a segment. */
			if (kill_after_switch)
				(void) kill(getpid(), SIGKILL);
		}
		CHILD_CHECK(run_transaction(plan[t], where));
		CHILD_CHECK(report(fd, t));
	}
	if (end == WorkloadEnd::KillInShutdown)
		kill_countdown = 1;
	if (end != WorkloadEnd::Kill)
		return 0;
	(void) kill(getpid(), SIGKILL);
	return 98;
}

/* A row above every key of every plan, for an insertion that goes down the right edge of the index. */
constexpr int32 kRightEdgeId = INT32_MAX;
constexpr int32 kRightEdgeKey = INT32_MAX;

/*
 * argv: data directory, log path, plan seed, transactions reported, a
 * number of records: the process is killed at the record it inserts with
 * that number (in the end of its recovery, or at its shutdown; 0: never),
 * a number of reads: that read of a WAL segment fails (0: none), and
 * whether to insert a row at the right edge of the index afterwards (0/1).
 * Starts the server over the cluster as it was left, then checks what it
 * holds: the rows of the reported transactions, or of those and the next
 * one; a sound index with one entry for each live row, in key order; the
 * cluster in production.  With the insertion: recovery left a split
 * unfinished, the insertion finishes it, and the index is sound and whole
 * again with the new row.
 */
VQ_TEST_CHILD(crash_check)
{
	std::vector<Transaction> plan = plan_of(static_cast<uint32>(strtoul(argv[3], nullptr, 10)));
	int			reported = atoi(argv[4]);
	const bool	insert_after = atoi(argv[7]) != 0;

	kill_countdown = atoi(argv[5]);
	vq_xlog_insert_hook = kill_at_record;
	if (atoi(argv[6]) > 0)
		fd_fault_arm(FdFaultOp::Read, atoi(argv[6]), EIO, XLOGDIR "/");

	vq_test_start_standalone(argv[1], argv[2]);
	CHILD_CHECK(ControlFile->state == DB_IN_PRODUCTION);
	CHILD_CHECK(!RecoveryInProgress());

	begin_command();

	Relation	heap = RelationIdGetRelation(kTable);
	Relation	index = RelationIdGetRelation(kIndex);

	CHILD_CHECK(heap != nullptr && index != nullptr);

	RowSet		found;
	auto		tid_less = [](const ItemPointerData &a, const ItemPointerData &b) {
		return ItemPointerCompare(&a, &b) < 0;
	};
	std::map<ItemPointerData, int32, decltype(tid_less)> live(tid_less);
	bool		duplicate = false;
	HeapScanDescriptor scan = heap_beginscan(heap, GetTransactionSnapshot(), 0, nullptr);

	for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
	{
		bool		isnull;
		int32		id = DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(heap), &isnull));
		int32		key = DatumGetInt32(heap_getattr(tup, 2, RelationGetDescr(heap), &isnull));

		duplicate |= !found.emplace(id, key).second;
		live[tup->t_self] = key;
	}
	heap_endscan(scan);

	VqBtreeCheck tree = vq_test_btree_check(index);

	RelationClose(index);
	RelationClose(heap);
	end_command(true);

	CHILD_CHECK(!duplicate);

	RowSet		expected = rows_after(plan, reported);
	RowSet		with_next = rows_after(plan, reported + 1);

	if (found != expected && found != with_next)
	{
		fprintf(stderr, "after %d reported transactions: %zu rows, expected %zu (or %zu with the next one)\n",
				reported, found.size(), expected.size(), with_next.size());
		for (const auto &[id, key] : found)
			if (expected.count(id) == 0 || expected.at(id) != key)
				fprintf(stderr, "  found id %d key %d, not expected\n", id, key);
		for (const auto &[id, key] : expected)
			if (found.count(id) == 0)
				fprintf(stderr, "  missing id %d key %d\n", id, key);
		return 99;
	}

	for (const std::string &p : tree.problems)
		fprintf(stderr, "index: %s\n", p.c_str());
	CHILD_CHECK(tree.problems.empty());

	/* Each live row once on the leaves, the leaves in key order. */
	std::map<ItemPointerData, int32, decltype(tid_less)> seen(tid_less);
	int32		last_key = INT32_MIN;

	for (const ItemPointerData &tid : tree.leafTids)
	{
		auto		it = live.find(tid);

		if (it == live.end())
			continue;
		CHILD_CHECK(seen.emplace(tid, it->second).second);
		CHILD_CHECK(it->second >= last_key);
		last_key = it->second;
	}
	CHILD_CHECK(seen.size() == live.size());
	if (!insert_after)
		return 0;

	/* Recovery finished nothing: the split is still marked. */
	CHILD_CHECK(!tree.incompleteSplits.empty());

	std::map<int32, ItemPointerData> where;
	Transaction edge;

	edge.changes.push_back({Change::Insert, kRightEdgeId, kRightEdgeKey});
	CHILD_CHECK(run_transaction(edge, where));

	begin_command();
	index = RelationIdGetRelation(kIndex);

	std::vector<ItemPointerData> entries = tree.leafTids;

	entries.push_back(where.at(kRightEdgeId));

	VqBtreeCheck finished = vq_test_btree_check(index, &entries);

	RelationClose(index);
	end_command(true);
	for (const std::string &p : finished.problems)
		fprintf(stderr, "index after the insertion: %s\n", p.c_str());
	CHILD_CHECK(finished.problems.empty());
	CHILD_CHECK(finished.incompleteSplits.empty());
	return 0;
}

/*
 * argv: data directory, log path.  Fills the table in one transaction
 * (plan 4) whose index insertion fails at the first split's parent step:
 * the disk is full as the new root's page is added to the file, after the
 * root and the split's right half.  Rolls it back, makes a checkpoint, so
 * that replay will start after the split's record, and is killed.
 */
VQ_TEST_CHILD(crash_failed_parent_step)
{
	std::map<int32, ItemPointerData> where;
	const std::string index_file = "base/" + std::to_string(kVqDatadirDb) + "/" + std::to_string(kIndex);

	vq_test_start_standalone(argv[1], argv[2]);
	fd_fault_arm(FdFaultOp::Write, 3, ENOSPC, index_file.c_str());

	CaughtError err = catch_error([&] { (void) run_transaction(plan_of(4)[0], where); });

	fd_fault_clear();
	if (err.message != "could not extend file \"" + index_file + "\": No space left on device")
	{
		fprintf(stderr, "the fill ended with \"%s\"\n", err.message.c_str());
		return 97;
	}
	end_command(false);
	CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	(void) kill(getpid(), SIGKILL);
	return 98;
}

/* NOOP records inserted between a checkpoint's redo position and its record; the start of the second. */
WalPosition second_gap_record = 0;

void
insert_records_after_redo(void)
{
	for (int i = 0; i < 3; i++)
	{
		if (i == 1)
			second_gap_record = wal_skip_page_header(GetXLogInsertRecPtr());
		(void) wal_insert_bytes(std::string(200, static_cast<char>('a' + i)));
	}
}

/*
 * argv: data directory, log path, report descriptor.  Commits a filling
 * transaction, then makes an online checkpoint during which three records
 * are inserted after its redo position was fixed (as other sessions'
 * records would be); reports the checkpoint record's position and the
 * second record's, then is killed.
 */
VQ_TEST_CHILD(crash_checkpoint_with_gap)
{
	int			fd = atoi(argv[3]);
	std::map<int32, ItemPointerData> where;

	vq_test_start_standalone(argv[1], argv[2]);
	CHILD_CHECK(run_transaction(fill_plan(50)[0], where));
	checkpoint_redo_fixed_hook = insert_records_after_redo;
	CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	checkpoint_redo_fixed_hook = nullptr;
	CHILD_CHECK(ControlFile->checkPointCopy.redo < ControlFile->checkPoint);
	CHILD_CHECK(report(fd, static_cast<int64>(ControlFile->checkPoint)));
	CHILD_CHECK(report(fd, static_cast<int64>(second_gap_record)));
	(void) kill(getpid(), SIGKILL);
	return 98;
}

/*
 * argv: data directory, log path, plan seed, report descriptor, path part.
 * With fsync on: runs the first half of the plan, makes a checkpoint,
 * reports its position (as -2 - position), runs the second half, then
 * makes a checkpoint whose fsync of a file whose path contains the path
 * part fails.
 */
VQ_TEST_CHILD(crash_failing_checkpoint)
{
	std::vector<Transaction> plan = plan_of(static_cast<uint32>(strtoul(argv[3], nullptr, 10)));
	int			fd = atoi(argv[4]);
	std::map<int32, ItemPointerData> where;
	const int	half = static_cast<int>(plan.size()) / 2;

	vq_test_start_standalone(argv[1], argv[2]);
	CHILD_CHECK(enableFsync);
	for (int t = 0; t < static_cast<int>(plan.size()); t++)
	{
		if (t == half)
		{
			CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
			CHILD_CHECK(report(fd, -2 - static_cast<int64>(ControlFile->checkPoint)));
		}
		CHILD_CHECK(run_transaction(plan[t], where));
		CHILD_CHECK(report(fd, t));
	}
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, argv[5]);
	CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	return 98;					/* the checkpoint must not return */
}

/*
 * argv: data directory, log path, path part.  Starts the server with the
 * first fsync of a file whose path contains the path part failing.
 */
VQ_TEST_CHILD(crash_start_failing_fsync)
{
	fd_fault_arm(FdFaultOp::Fsync, 1, EIO, argv[3]);
	vq_test_start_standalone(argv[1], argv[2]);
	return 0;
}

/*
 * The update seam of the workload below: at the update_wait_countdown'th
 * update of the table that leaves its old page unlocked to find another
 * one, a checkpoint writes that page with the marked old version; the
 * process is then killed at once (kill_after_wait_checkpoint 0) or at that
 * many records later.
 */
constexpr int64 kCheckpointInUpdate = -3;	/* reported when that checkpoint is done */
int			update_wait_countdown = 0;
int			kill_after_wait_checkpoint = 0;
int			update_wait_report_fd = -1;

void
checkpoint_while_update_waits(Relation relation, Buffer)
{
	if (RelationGetRelid(relation) != kTable || update_wait_countdown <= 0 || --update_wait_countdown > 0)
		return;
	CreateCheckPoint(CHECKPOINT_IMMEDIATE | CHECKPOINT_FORCE | CHECKPOINT_WAIT);
	(void) report(update_wait_report_fd, kCheckpointInUpdate);
	if (kill_after_wait_checkpoint == 0)
		(void) kill(getpid(), SIGKILL);
	kill_countdown = kill_after_wait_checkpoint;
}

/*
 * argv: data directory, log path, plan seed, report descriptor, the
 * update that gets a checkpoint while it waits for a page, kill that many
 * records after it (0: at once), flush before that kill (0/1).  Starts the
 * server, reports -1 when ready, runs the plan reporting each transaction
 * as crash_workload does, and kCheckpointInUpdate when the checkpoint is
 * done; killed after the plan if not before.
 */
VQ_TEST_CHILD(crash_update_wait_workload)
{
	std::vector<Transaction> plan = plan_of(static_cast<uint32>(strtoul(argv[3], nullptr, 10)));
	int			fd = atoi(argv[4]);
	std::map<int32, ItemPointerData> where;

	vq_test_start_standalone(argv[1], argv[2]);
	CHILD_CHECK(report(fd, -1));
	update_wait_countdown = atoi(argv[5]);
	kill_after_wait_checkpoint = atoi(argv[6]);
	flush_before_kill = atoi(argv[7]) != 0;
	update_wait_report_fd = fd;
	vq_xlog_insert_hook = kill_at_record;
	vq_heap_update_unlocked_hook = checkpoint_while_update_waits;
	for (int t = 0; t < static_cast<int>(plan.size()); t++)
	{
		CHILD_CHECK(run_transaction(plan[t], where));
		CHILD_CHECK(report(fd, t));
	}
	(void) kill(getpid(), SIGKILL);
	return 98;
}

/* ---- the tests ---- */

uint32
run_seed()
{
	const char *fixed = getenv("VQ_CRASH_SEED");

	return fixed != nullptr ? static_cast<uint32>(strtoul(fixed, nullptr, 10)) : std::random_device{}();
}

/* How a child ended, for failure messages. */
std::string
how_it_ended(int status)
{
	if (status == -1)
		return "timed out";
	if (WIFSIGNALED(status))
		return "killed by signal " + std::to_string(WTERMSIG(status));
	return "exit " + std::to_string(WEXITSTATUS(status));
}

/* The control file of a data directory, as its last writer left it. */
ControlFileData
read_control_file(const std::string &dir)
{
	ControlFileData data = {};
	std::ifstream in(dir + "/" XLOG_CONTROL_FILE, std::ios::binary);

	in.read(reinterpret_cast<char *>(&data), sizeof(data));
	EXPECT_TRUE(in.good()) << "reading the control file of " << dir;
	return data;
}

std::string
position_text(WalPosition pos)
{
	char		text[32];

	snprintf(text, sizeof(text), "%X/%X", static_cast<uint32>(pos >> 32), static_cast<uint32>(pos));
	return text;
}

/* What a child reported on a pipe: every value until it closed. */
struct Reports
{
	int			transactions = 0;	/* transaction numbers reported, in order */
	bool		ready = false;
	std::vector<int64> others;	/* anything else, in order */
};

class CrashRecoveryTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		scratch_ = new std::string(std::filesystem::absolute(make_scratch_dir("crash_recovery")).string());
		base_ = new std::string(*scratch_ + "/base");
		template_ = new std::string(*scratch_ + "/template");
		made_ = vq_test_make_datadir(*base_) && vq_test_copy_tree(*base_, *template_);
		if (made_)
		{
			VqStandaloneRun run = vq_test_run_standalone(*template_, "crash_create_table");

			made_ = run.exit_code == 0;
			if (!made_)
				fprintf(stderr, "adding the table failed:\n%s", run.text().c_str());
		}
	}

	static void TearDownTestSuite()
	{
		std::filesystem::remove_all(*scratch_);
		delete base_;
		delete template_;
		delete scratch_;
	}

	void SetUp() override { ASSERT_TRUE(made_) << "the test cluster could not be made"; }

	/* A fresh copy of the cluster with the table (or without it). */
	std::string fresh_cluster(const std::string &name, bool with_table = true)
	{
		std::string dir = *scratch_ + "/" + name;

		std::filesystem::remove_all(dir);
		(void) unlink((dir + ".log").c_str());
		EXPECT_TRUE(vq_test_copy_tree(with_table ? *template_ : *base_, dir));
		return dir;
	}

	/*
	 * Starts child with args (the report descriptor's number is put where
	 * an argument is "FD") and collects its reports until it closes the
	 * pipe; after -1 (ready) it is killed delay_ms later (negative: not).
	 * Returns the wait status.
	 */
	int run_reporting(const char *child, std::vector<std::string> args, Reports &reports, int delay_ms = -1)
	{
		int			pipefd[2];

		EXPECT_EQ(pipe(pipefd), 0);
		for (std::string &a : args)
			if (a == "FD")
				a = std::to_string(pipefd[1]);

		VqTestChildGuard guard(vq_test_start_child(child, args, {pipefd[1]}));

		close(pipefd[1]);

		long		kill_time = -1;

		for (;;)
		{
			int			timeout = 30000;

			if (kill_time >= 0)
				timeout = static_cast<int>(std::max(0L, kill_time - monotonic_ms()));
			if (vq_test_wait_readable(pipefd[0], timeout) == 0)
			{
				if (kill_time < 0)
				{
					ADD_FAILURE() << child << " hangs";
					break;
				}
				(void) kill(guard.pid(), SIGKILL);
				kill_time = -1;
				continue;
			}

			int64		value;

			if (read(pipefd[0], &value, sizeof(value)) != static_cast<ssize_t>(sizeof(value)))
				break;
			if (value == -1)
			{
				reports.ready = true;
				if (delay_ms >= 0)
					kill_time = monotonic_ms() + delay_ms;
			}
			else if (value == reports.transactions)
				reports.transactions++;
			else
				reports.others.push_back(value);
		}
		close(pipefd[0]);
		return guard.wait(30000);
	}

	/*
	 * Runs the workload over dir; it is killed after kill_at records (0:
	 * none), or delay_ms after it is ready (negative: not), or ends as
	 * `end` says after its plan; with checkpoint_every, it makes a checkpoint
	 * before every that many transactions, and with switch_every it goes on
	 * in a new WAL segment (killed right there with kill_after_switch);
	 * with kill_at_split it is killed at that split of an index page.
	 * Returns how many transactions it reported.
	 */
	int run_workload(const std::string &dir, uint32 seed, int kill_at, bool flush, int delay_ms,
					 bool create = false, WorkloadEnd end = WorkloadEnd::Kill, int checkpoint_every = 0,
					 int switch_every = 0, bool kill_after_switch = false, int kill_at_split = 0)
	{
		Reports		reports;
		int			status = run_reporting("crash_workload",
										   {dir, dir + ".log", std::to_string(seed), "FD", std::to_string(kill_at),
											flush ? "1" : "0", create ? "1" : "0",
											std::to_string(static_cast<int>(end)), std::to_string(checkpoint_every),
											std::to_string(switch_every), kill_after_switch ? "1" : "0",
											std::to_string(kill_at_split)},
										   reports, delay_ms);

		EXPECT_TRUE(reports.ready) << "the workload did not start: " << how_it_ended(status) << "\n"
			<< read_whole_file(dir + ".log");
		EXPECT_TRUE(reports.others.empty()) << "reports out of order";
		if (end != WorkloadEnd::Shutdown)
		{
			EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how_it_ended(status);
		}
		else
		{
			EXPECT_EQ(vq_test_exit_code(status), 0) << how_it_ended(status);
		}
		return reports.transactions;
	}

	/*
	 * Starts the cluster in dir and checks it against the plan (killed at
	 * its kill_at'th inserted record, when not 0; its failing_wal_read'th
	 * read of a WAL segment failing, when not 0); the start's log and how it
	 * ended.
	 */
	VqStandaloneRun check(const std::string &dir, uint32 seed, int reported, int kill_at = 0,
						  int failing_wal_read = 0, bool insert_after = false)
	{
		return vq_test_run_standalone(dir, "crash_check",
									  {std::to_string(seed), std::to_string(reported), std::to_string(kill_at),
									   std::to_string(failing_wal_read), insert_after ? "1" : "0"});
	}

	/* Starts the cluster in dir as check() does and kills the start delay_ms later (if it still runs). */
	void check_killed_after(const std::string &dir, uint32 seed, int reported, int delay_ms)
	{
		VqTestChildGuard guard(vq_test_start_child("crash_check", {dir, dir + ".log", std::to_string(seed),
																   std::to_string(reported), "0", "0", "0"}));

		vq_usleep(delay_ms * 1000L);
		(void) kill(guard.pid(), SIGKILL);

		int			status = guard.wait(30000);

		EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || vq_test_exit_code(status) == 0)
			<< how_it_ended(status) << "\n" << read_whole_file(dir + ".log");
	}

	static std::string *scratch_;
	static std::string *base_;
	static std::string *template_;
	static bool made_;
};

std::string *CrashRecoveryTest::scratch_ = nullptr;
std::string *CrashRecoveryTest::base_ = nullptr;
std::string *CrashRecoveryTest::template_ = nullptr;
bool		CrashRecoveryTest::made_ = false;

/*
 * Rounds of the workload, each over a fresh cluster, killed at a random
 * record (half of them with the log made durable up to it first, so that
 * replay ends exactly there) or after a random delay; in half the rounds
 * the workload makes checkpoints as it goes, so that replay starts from
 * one of them and pages come back from their full-page images; in some
 * the log goes on in new segments.  In every fourth round the first start
 * is killed too, at one of the first records it writes (the end of its
 * recovery), and in another fourth after a random delay (in its replay,
 * or before or after it); a second start recovers again.  Every round ends with a
 * clean start over what the recovering start wrote.
 */
TEST_F(CrashRecoveryTest, EveryReportedTransactionSurvivesAKillAndNoOtherIsPartlyVisible)
{
	constexpr int kRounds = 24;
	const uint32 seed = run_seed();
	std::mt19937 rng(seed);

	std::printf("crash rounds: VQ_CRASH_SEED=%u\n", seed);
	std::fflush(stdout);
	for (int round = 0; round < kRounds; round++)
	{
		const uint32 plan_seed = rng() | 1;
		const bool	by_time = round % 3 == 2;
		const int	kill_at = by_time ? 0 : 1 + static_cast<int>(rng() % 2000);
		const bool	flush = rng() % 2 == 0;
		const int	delay = by_time ? static_cast<int>(rng() % 10) : -1;
		const int	checkpoint_every = round % 2 == 0 ? 0 : 5 + static_cast<int>(rng() % 40);
		const int	kill_start_at = round % 4 == 3 ? 1 + static_cast<int>(rng() % 3) : 0;
		const int	kill_start_after = round % 4 == 1 ? 5 + static_cast<int>(rng() % 20) : -1;
		const int	switch_every = round % 6 == 1 ? 40 + static_cast<int>(rng() % 40) : 0;
		const bool	kill_after_switch = round % 12 == 7;

		SCOPED_TRACE("VQ_CRASH_SEED=" + std::to_string(seed) + " round " + std::to_string(round) +
					 (by_time ? " killed after " + std::to_string(delay) + " ms"
					  : " killed at record " + std::to_string(kill_at) + (flush ? " (flushed)" : "")) +
					 (checkpoint_every > 0 ? ", a checkpoint every " + std::to_string(checkpoint_every) : "") +
					 (kill_start_at > 0 ? ", start killed at record " + std::to_string(kill_start_at) : "") +
					 (kill_start_after >= 0 ? ", start killed after " + std::to_string(kill_start_after) + " ms" : "") +
					 (switch_every > 0 ? ", a new segment every " + std::to_string(switch_every) : "") +
					 (kill_after_switch ? ", killed at the first new segment" : ""));

		const std::string dir = fresh_cluster("round");
		const int	reported = run_workload(dir, plan_seed, kill_at, flush, delay, false, WorkloadEnd::Kill,
											checkpoint_every, switch_every, kill_after_switch);

		if (kill_start_at > 0)
		{
			VqStandaloneRun first = check(dir, plan_seed, reported, kill_start_at);

			ASSERT_TRUE(first.exit_code == 0 || first.term_signal == SIGKILL)
				<< "exit " << first.exit_code << ", signal " << first.term_signal << ":\n" << first.text();
		}
		if (kill_start_after >= 0)
			check_killed_after(dir, plan_seed, reported, kill_start_after);

		VqStandaloneRun run = check(dir, plan_seed, reported);

		ASSERT_EQ(run.exit_code, 0) << "after " << reported << " reported transactions (signal "
			<< run.term_signal << "):\n" << run.text();
		if (kill_start_at == 0 && kill_start_after < 0)
		{
			EXPECT_TRUE(run.logged("LOG", "database system was not properly shut down; automatic recovery in progress"))
				<< run.text();
		}

		/* The WAL written after the recovered end (its checkpoints) is sound: a clean start over it. */
		VqStandaloneRun again = check(dir, plan_seed, reported);

		ASSERT_EQ(again.exit_code, 0) << "the start after the recovery (signal " << again.term_signal << "):\n"
			<< again.text();
		EXPECT_NE(again.find("database system was shut down at "), nullptr) << again.text();
		EXPECT_EQ(again.find("redo starts at "), nullptr) << again.text();
	}
}

/* A process that made the table, filled it and committed, then was killed: every row is there. */
TEST_F(CrashRecoveryTest, ATableCreatedFilledAndCommittedBeforeAKillIsWhole)
{
	const std::string dir = fresh_cluster("created", false);
	const int	reported = run_workload(dir, 0, 0, false, -1, true);

	ASSERT_EQ(reported, 1);

	VqStandaloneRun run = check(dir, 0, reported);

	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_NE(run.find("redo starts at "), nullptr) << run.text();
}

/*
 * What start-up says about the state it finds: killed at work, shut down
 * cleanly, killed in the shutdown checkpoint, killed in the checkpoint
 * that ends its own recovery; whether it replays; and that it leaves the
 * cluster in production with every transaction (the check child asserts
 * both).
 */
TEST_F(CrashRecoveryTest, StartUpReportsTheStateItFinds)
{
	struct Case
	{
		const char *name;
		WorkloadEnd end;
		int			kill_start_at;	/* the first start is killed at that record */
		ClusterState state;		/* in the control file before the start that reports */
		const char *severity;
		const char *message;	/* the report, up to its time */
		const char *hint;
		bool		redo;
	};
	const Case	cases[] = {
		{"killed", WorkloadEnd::Kill, 0, DB_IN_PRODUCTION, "LOG",
		 "database system was interrupted; last known up at ", "", true},
		{"clean", WorkloadEnd::Shutdown, 0, DB_SHUTDOWNED, "NOTICE", "database system was shut down at ", "",
		 false},
		{"in_shutdown", WorkloadEnd::KillInShutdown, 0, DB_SHUTDOWNING, "LOG",
		 "database system shutdown was interrupted; last known up at ", "", true},
		/* The end-of-recovery checkpoint is a shutdown checkpoint: the state says "shutting down" meanwhile. */
		{"in_end_of_recovery", WorkloadEnd::Kill, 1, DB_SHUTDOWNING, "LOG",
		 "database system shutdown was interrupted; last known up at ", "", true},
	};
	const uint32 seed = 12345;

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);

		const std::string dir = fresh_cluster(c.name);

		ASSERT_EQ(run_workload(dir, seed, 0, false, -1, false, c.end), kTransactions);
		if (c.kill_start_at > 0)
		{
			VqStandaloneRun first = check(dir, seed, kTransactions, c.kill_start_at);

			ASSERT_EQ(first.term_signal, SIGKILL) << first.text();
			ASSERT_NE(first.find("redo done at "), nullptr) << first.text();
		}
		EXPECT_EQ(read_control_file(dir).state, c.state);

		VqStandaloneRun run = check(dir, seed, kTransactions);

		EXPECT_EQ(run.exit_code, 0) << run.text();

		const VqLogLine *state = run.find(c.message);

		ASSERT_NE(state, nullptr) << run.text();
		EXPECT_EQ(state->severity, c.severity);
		EXPECT_EQ(state->hint, c.hint);
		/* Only the one report of the state. */
		for (const char *other : {"database system was interrupted", "database system was shut down",
								  "database system shutdown was interrupted"})
		{
			const VqLogLine *l = run.find(other);

			EXPECT_TRUE(l == nullptr || l == state) << l->message;
		}

		const VqLogLine *recovering =
			run.find("database system was not properly shut down; automatic recovery in progress");
		const VqLogLine *starts = run.find("redo starts at ");
		const VqLogLine *done = run.find("redo done at ");

		if (!c.redo)
		{
			EXPECT_EQ(recovering, nullptr) << run.text();
			EXPECT_EQ(starts, nullptr) << run.text();
			EXPECT_EQ(done, nullptr) << run.text();
			continue;
		}
		ASSERT_NE(recovering, nullptr) << run.text();
		ASSERT_NE(starts, nullptr) << run.text();
		ASSERT_NE(done, nullptr) << run.text();
		EXPECT_EQ(recovering->severity, "LOG");
		EXPECT_EQ(starts->severity, "LOG");
		EXPECT_EQ(done->severity, "LOG");
		EXPECT_LT(recovering, starts) << "the order of the reports";
		EXPECT_LT(starts, done) << "the order of the reports";
	}
}

/* Overwrites the second half of every block of a relation file with a pattern, as a write torn by a crash leaves it. */
int
tear_every_block(const std::string &path)
{
	int			fd = open(path.c_str(), O_RDWR);
	struct stat st;
	int			torn = 0;

	if (fd < 0 || fstat(fd, &st) != 0)
		return -1;

	const std::string half(BLCKSZ / 2, '\x5a');

	for (off_t off = 0; off + BLCKSZ <= st.st_size; off += BLCKSZ)
	{
		if (pwrite(fd, half.data(), half.size(), off + BLCKSZ / 2) != static_cast<ssize_t>(half.size()))
		{
			close(fd);
			return -1;
		}
		torn++;
	}
	close(fd);
	return torn;
}

/*
 * A table filled, then checkpointed, then every row changed: the first
 * change of each page after the checkpoint carried an image of it, so
 * replay rebuilds every page of the table even when each was torn on disk.
 */
TEST_F(CrashRecoveryTest, TornPagesComeBackFromTheirFullPageImages)
{
	const std::string dir = fresh_cluster("torn");

	ASSERT_EQ(run_workload(dir, 2, 0, false, -1, false, WorkloadEnd::Kill, 1), 2);

	const std::string table = dir + "/base/" + std::to_string(kVqDatadirDb) + "/" + std::to_string(kTable);

	EXPECT_GT(tear_every_block(table), 3);

	VqStandaloneRun run = check(dir, 2, 2);

	EXPECT_EQ(run.exit_code, 0) << run.text();
}

/*
 * A WAL segment that cannot be read in crash recovery is no end of the
 * log: the start stops, changing nothing, instead of opening the cluster
 * without the transactions committed after the failed page; the next
 * start, with the disk well again, recovers them all.
 */
TEST_F(CrashRecoveryTest, AWalReadErrorInCrashRecoveryStopsTheStart)
{
	const uint32 seed = 999;
	const std::string dir = fresh_cluster("wal_eio");

	ASSERT_EQ(run_workload(dir, seed, 0, false, -1), kTransactions);

	VqStandaloneRun failed = check(dir, seed, kTransactions, 0, 20);
	bool		reported = false;

	for (const VqLogLine &l : failed.log)
		reported |= l.severity == "PANIC" && l.message.find("could not read from log segment ") == 0 &&
			l.message.find(": Input/output error") != std::string::npos;
	EXPECT_EQ(failed.term_signal, SIGABRT) << failed.text();
	EXPECT_TRUE(reported) << failed.text();
	EXPECT_EQ(failed.find("redo done at "), nullptr) << failed.text();

	VqStandaloneRun run = check(dir, seed, kTransactions);

	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_NE(run.find("redo done at "), nullptr) << run.text();
}

/*
 * A split cut off from its parent: the process is killed right after the
 * split of an index page was made durable, before the parent got the new
 * page's downlink (or, for the root, before the new root was made); or
 * the parent step failed (the disk full as the new root's page was added
 * to the file) and a checkpoint came before the kill, so that replay
 * starts after the split.  Either way recovery leaves the split marked
 * unfinished on its left half, and the first insertion that meets it
 * gives it its downlink: the tree is whole again.  The transaction never
 * committed, so no row of it is visible.
 */
TEST_F(CrashRecoveryTest, AnIndexSplitCutOffFromItsParentIsFinishedByTheNextInsertAfterRecovery)
{
	struct Case
	{
		const char *what;
		int			kill_at_split;	/* 0: the parent step fails, a checkpoint, then the kill */
		const char *redo;		/* what recovery says of its replay */
	};
	const Case	cases[] = {
		{"killed at the root's split", 1, "redo done at "},
		{"killed at the second split", 2, "redo done at "},
		{"killed at the fourth split", 4, "redo done at "},
		/* Nothing to replay: only the pages tell of the split. */
		{"the new root's page refused, then a checkpoint and the kill", 0, "redo is not required"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);

		const std::string dir = fresh_cluster("split");

		if (c.kill_at_split > 0)
		{
			ASSERT_EQ(run_workload(dir, 4, 0, false, -1, false, WorkloadEnd::Kill, 0, 0, false, c.kill_at_split), 0);
		}
		else
		{
			/* Room for the whole fill: only extensions write to the index's file before the checkpoint. */
			std::ofstream(dir + "/vortaq.conf", std::ios::app) << "shared_buffers = 1000\n";

			Reports		reports;
			int			status = run_reporting("crash_failed_parent_step", {dir, dir + ".log"}, reports);

			ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how_it_ended(status) << "\n"
				<< read_whole_file(dir + ".log");
		}

		VqStandaloneRun run = check(dir, 4, 0, 0, 0, true);

		EXPECT_EQ(run.exit_code, 0) << run.text();
		EXPECT_NE(run.find(c.redo), nullptr) << run.text();
	}
}

/* Flips one byte of the WAL file at stream position pos (timeline 1). */
void
damage_wal_at(const std::string &dir, WalPosition pos)
{
	char		name[MAXFNAMELEN];

	XLogFileName(name, 1, XLByteToSeg(pos));

	const std::string path = dir + "/" XLOGDIR "/" + name;
	int			fd = open(path.c_str(), O_RDWR);
	char		byte = 0;

	ASSERT_GE(fd, 0) << path;
	ASSERT_EQ(pread(fd, &byte, 1, XLogSegmentOffset(pos)), 1);
	byte = static_cast<char>(~byte);
	ASSERT_EQ(pwrite(fd, &byte, 1, XLogSegmentOffset(pos)), 1);
	close(fd);
}

/*
 * The WAL between an online checkpoint's redo position and its record was
 * flushed before the control file named the checkpoint; when it cannot be
 * read to the end of that record, it is damaged, and start-up must not
 * open the cluster over it.
 */
TEST_F(CrashRecoveryTest, WalEndingBeforeTheEndOfTheCheckpointRecordIsAPanic)
{
	const std::string dir = fresh_cluster("gap");
	Reports		reports;
	int			status = run_reporting("crash_checkpoint_with_gap", {dir, dir + ".log", "FD"}, reports);

	ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how_it_ended(status) << "\n"
		<< read_whole_file(dir + ".log");
	ASSERT_EQ(reports.others.size(), 2u);

	const WalPosition checkpoint = static_cast<WalPosition>(reports.others[0]);
	const WalPosition second = static_cast<WalPosition>(reports.others[1]);

	ASSERT_EQ(read_control_file(dir).checkPoint, checkpoint);
	/* Inside the second record's body: its CRC fails, and the log ends after the first. */
	damage_wal_at(dir, second + SizeOfWalRecordHeader + 20);

	VqStandaloneRun run = vq_test_run_standalone(dir);

	EXPECT_EQ(run.term_signal, SIGABRT) << run.text();
	EXPECT_TRUE(run.logged("PANIC", "WAL ends before the end of the checkpoint record at " + position_text(checkpoint)))
		<< run.text();
	EXPECT_NE(run.find("redo starts at "), nullptr) << run.text();
}

/*
 * A checkpoint whose fsync of the table fails stops the server before the
 * control file names it; the next start recovers from the checkpoint
 * before, with every committed transaction.
 */
TEST_F(CrashRecoveryTest, AFailedRelationFsyncInACheckpointLeavesThePreviousOneToRecoverFrom)
{
	const uint32 seed = 777;
	const std::string dir = fresh_cluster("fsync");

	{
		std::ofstream conf(dir + "/vortaq.conf", std::ios::app);

		conf << "fsync = on\n";
	}

	Reports		reports;
	const std::string table_file = "base/" + std::to_string(kVqDatadirDb) + "/" + std::to_string(kTable);
	int			status = run_reporting("crash_failing_checkpoint",
									   {dir, dir + ".log", std::to_string(seed), "FD", table_file}, reports);
	std::vector<VqLogLine> log = vq_test_read_log(dir + ".log");

	ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << how_it_ended(status) << "\n"
		<< read_whole_file(dir + ".log");
	ASSERT_EQ(reports.transactions, kTransactions);
	ASSERT_EQ(reports.others.size(), 1u);

	const WalPosition previous = static_cast<WalPosition>(-2 - reports.others[0]);
	bool		fsync_panic = false;

	for (const VqLogLine &l : log)
		fsync_panic |= l.severity == "PANIC" && l.message.find("could not fsync file \"" + table_file) == 0;
	EXPECT_TRUE(fsync_panic) << read_whole_file(dir + ".log");

	ControlFileData control = read_control_file(dir);

	EXPECT_EQ(control.checkPoint, previous) << "the failed checkpoint is not named";
	EXPECT_EQ(control.state, DB_IN_PRODUCTION);

	VqStandaloneRun run = check(dir, seed, kTransactions);

	EXPECT_EQ(run.exit_code, 0) << run.text();

	const VqLogLine *starts = run.find("redo starts at ");

	ASSERT_NE(starts, nullptr) << run.text();
}


/*
 * Crash recovery first flushes every file of the data directory: what was
 * written before the crash may be in the kernel's cache only.  A file whose
 * fsync fails there stops the start before anything is replayed: the
 * kernel may have dropped the pages it could not write, and the checkpoint
 * that ends recovery would move past the WAL that can bring them back.
 * The next start, with the disk well again, recovers every transaction.
 */
TEST_F(CrashRecoveryTest, AFailedFsyncBeforeCrashRecoveryStopsTheStart)
{
	const uint32 seed = 555;
	const std::string dir = fresh_cluster("sync_before_recovery");

	{
		std::ofstream conf(dir + "/vortaq.conf", std::ios::app);

		conf << "fsync = on\n";
	}
	ASSERT_EQ(run_workload(dir, seed, 0, false, -1), kTransactions);

	const ControlFileData before = read_control_file(dir);
	const std::string table_file = "base/" + std::to_string(kVqDatadirDb) + "/" + std::to_string(kTable);
	VqStandaloneRun failed = vq_test_run_standalone(dir, "crash_start_failing_fsync", {table_file});

	EXPECT_EQ(failed.term_signal, SIGABRT) << failed.text();
	EXPECT_TRUE(failed.logged("PANIC", "could not fsync file \"./" + table_file + "\": Input/output error"))
		<< failed.text();
	EXPECT_EQ(failed.find("redo starts at "), nullptr) << failed.text();

	const ControlFileData after = read_control_file(dir);

	EXPECT_EQ(after.checkPoint, before.checkPoint);
	EXPECT_EQ(after.state, before.state);

	VqStandaloneRun run = check(dir, seed, kTransactions);

	EXPECT_EQ(run.exit_code, 0) << run.text();
	EXPECT_NE(run.find("redo done at "), nullptr) << run.text();
}

/*
 * The whole records (by their CRC) of timeline 1 in dir from the one at
 * pos on, following segment switches, as far as they go.
 */
std::vector<StoredRecord>
valid_records_from(const std::string &dir, WalPosition pos)
{
	char		cwd[MAXVQPATH];
	std::vector<StoredRecord> records;

	if (getcwd(cwd, sizeof(cwd)) == nullptr || chdir(dir.c_str()) != 0)
	{
		ADD_FAILURE() << "cannot work in " << dir;
		return records;
	}
	for (;;)
	{
		char		path[MAXVQPATH];

		pos = wal_skip_page_header(pos);
		XLogFilePath(path, 1, XLByteToSeg(pos));
		if (access(path, F_OK) != 0)
			break;

		StoredRecord rec = wal_record_at(pos);

		if (!rec.crc_ok)
			break;
		records.push_back(rec);
		if (rec.header.xl_rmid == RM_XLOG_ID && rec.header.xl_info == XLOG_SWITCH)
			pos = XLogSegNoOffsetToRecPtr(XLByteToSeg(rec.start) + 1, 0);
		else
			pos = MAXALIGN(rec.end);
	}
	EXPECT_EQ(chdir(cwd), 0);
	return records;
}

/* The stream position of byte k of the record that starts at start (page headers are not its bytes). */
WalPosition
record_byte_position(WalPosition start, uint32 k)
{
	WalPosition pos = start;

	for (;;)
	{
		pos = wal_skip_page_header(pos);

		const uint32 room = XLOG_BLCKSZ - static_cast<uint32>(pos % XLOG_BLCKSZ);

		if (k < room)
			return pos + k;
		k -= room;
		pos += room;
	}
}

/*
 * Rounds of the workload killed at a random record (in some rounds the log
 * goes on in new segments); then one byte of a record in the middle of the
 * WAL written after the last checkpoint is damaged, one that valid records
 * follow on a later page.  Taking that record for the end of the log would
 * lose the transactions committed after it: the start must refuse to open,
 * naming the record, and leave the checkpoint as it was; with the byte put
 * back, the next start finds every reported transaction.
 */
TEST_F(CrashRecoveryTest, ADamagedByteInTheMiddleOfTheWalStopsTheStartInsteadOfLosingCommits)
{
	constexpr int kRounds = 10;
	const uint32 seed = run_seed();
	std::mt19937 rng(seed);

	std::printf("damaged WAL rounds: VQ_CRASH_SEED=%u\n", seed);
	std::fflush(stdout);
	for (int round = 0; round < kRounds; round++)
	{
		const uint32 plan_seed = rng() | 1;
		const int	kill_at = 400 + static_cast<int>(rng() % 1600);
		const bool	flush = rng() % 2 == 0;
		const int	switch_every = round % 3 == 1 ? 20 + static_cast<int>(rng() % 30) : 0;

		SCOPED_TRACE("VQ_CRASH_SEED=" + std::to_string(seed) + " round " + std::to_string(round) +
					 " killed at record " + std::to_string(kill_at) + (flush ? " (flushed)" : "") +
					 (switch_every > 0 ? ", a new segment every " + std::to_string(switch_every) : ""));

		const std::string dir = fresh_cluster("damaged");
		const int	reported = run_workload(dir, plan_seed, kill_at, flush, -1, false, WorkloadEnd::Kill, 0,
											switch_every);
		const ControlFileData control = read_control_file(dir);
		const std::vector<StoredRecord> records = valid_records_from(dir, control.checkPoint);

		ASSERT_FALSE(records.empty()) << "no checkpoint record at " << position_text(control.checkPoint);
		ASSERT_EQ(records.front().start, control.checkPoint);

		/* Records after the checkpoint's, with a body, ending on a page before the last record's. */
		const WalPosition last_page = records.back().start / XLOG_BLCKSZ;
		std::vector<size_t> candidates;

		for (size_t i = 1; i < records.size(); i++)
			if (records[i].header.xl_len > 0 && (records[i].end - 1) / XLOG_BLCKSZ < last_page)
				candidates.push_back(i);
		ASSERT_FALSE(candidates.empty()) << records.size() << " records after the checkpoint";

		const StoredRecord &victim = records[candidates[rng() % candidates.size()]];
		const uint32 k = SizeOfWalRecordHeader + rng() % (victim.header.xl_tot_len - SizeOfWalRecordHeader);
		const WalPosition at = record_byte_position(victim.start, k);

		damage_wal_at(dir, at);

		VqStandaloneRun refused = check(dir, plan_seed, reported);

		ASSERT_EQ(refused.term_signal, SIGABRT) << "byte " << k << " of the record at " << position_text(victim.start)
			<< " damaged; after " << reported << " reported transactions:\n" << refused.text();
		EXPECT_TRUE(refused.logged("PANIC", "WAL contains valid records after the damaged record at " +
										position_text(victim.start)))
			<< refused.text();
		EXPECT_EQ(read_control_file(dir).checkPoint, control.checkPoint);

		/* Flipped back, the byte is as it was written. */
		damage_wal_at(dir, at);

		VqStandaloneRun run = check(dir, plan_seed, reported);

		ASSERT_EQ(run.exit_code, 0) << "after " << reported << " reported transactions (signal " << run.term_signal
			<< "):\n" << run.text();
	}
}

/*
 * Rounds of the workload in which a checkpoint runs while an update waits
 * for another page, its old page unlocked with the old version marked by
 * the updater, so that the checkpoint writes that page; the process is
 * killed right there (before the update's record) or a few records later,
 * the log made durable up to the kill or not.  Recovery must find every
 * reported transaction and nothing of the one cut short, whose marked row
 * stays visible; a clean start follows.
 */
TEST_F(CrashRecoveryTest, APageWrittenByACheckpointWhileItsUpdateWaitsForAnotherPageSurvivesAKill)
{
	constexpr int kRounds = 8;
	const uint32 seed = run_seed();
	std::mt19937 rng(seed);

	std::printf("update-wait rounds: VQ_CRASH_SEED=%u\n", seed);
	std::fflush(stdout);
	for (int round = 0; round < kRounds; round++)
	{
		const uint32 plan_seed = rng() | 1;
		const int	wait = 1 + static_cast<int>(rng() % 60);
		const int	kill_after = round % 2 == 0 ? 0 : 1 + static_cast<int>(rng() % 40);
		const bool	flush = rng() % 2 == 0;

		SCOPED_TRACE("VQ_CRASH_SEED=" + std::to_string(seed) + " round " + std::to_string(round) +
					 ": a checkpoint in waiting update " + std::to_string(wait) +
					 (kill_after == 0 ? ", killed there"
					  : ", killed " + std::to_string(kill_after) + " records later" + (flush ? " (flushed)" : "")));

		const std::string dir = fresh_cluster("update_wait");
		Reports		reports;
		int			status = run_reporting("crash_update_wait_workload",
										   {dir, dir + ".log", std::to_string(plan_seed), "FD", std::to_string(wait),
											std::to_string(kill_after), flush ? "1" : "0"},
										   reports);

		ASSERT_TRUE(reports.ready) << how_it_ended(status) << "\n" << read_whole_file(dir + ".log");
		ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how_it_ended(status) << "\n"
			<< read_whole_file(dir + ".log");
		ASSERT_EQ(reports.others, std::vector<int64>{kCheckpointInUpdate})
			<< "the checkpoint ran in a waiting update, once";

		VqStandaloneRun run = check(dir, plan_seed, reports.transactions);

		ASSERT_EQ(run.exit_code, 0) << "after " << reports.transactions << " reported transactions (signal "
			<< run.term_signal << "):\n" << run.text();

		VqStandaloneRun again = check(dir, plan_seed, reports.transactions);

		ASSERT_EQ(again.exit_code, 0) << again.text();
		EXPECT_NE(again.find("database system was shut down at "), nullptr) << again.text();
	}
}

}								/* namespace */
