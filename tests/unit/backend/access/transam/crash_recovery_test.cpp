/*
 * End-to-end crash recovery: a workload process over a data directory of
 * its own (a heap table with a B-tree index in the test cluster) runs
 * transactions with synchronous commit and reports each one to the test
 * only after its commit returned; it is killed with SIGKILL after a chosen
 * WAL record or after a random delay.  A fresh process then starts over
 * the directory as a server does after a crash, and must find every
 * reported transaction and nothing of any other but, possibly, the one
 * whose commit was durable but not yet reported; the index must be a sound
 * tree holding each live row once.
 *
 * The random seed of the whole run is printed; VQ_CRASH_SEED=<seed> runs
 * the same rounds again.
 */
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_catalog.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"
#include "vq_test_dirs.h"
#include "vq_test_replay.h"
#include "vq_test_wal.h"
#include "vq_test_xact.h"
#include "wal_buffer_support.h"
#include "../heap/heap_cluster_support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/proc.h"
#include "utils/builtins.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kTable = 17900;
constexpr Oid kIndex = 17901;
constexpr int kTransactions = 100;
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

/* ---- processes over a data directory ---- */

/* Where the server log of this child goes, one "SEVERITY:  message" line per report; null: nowhere. */
FILE	   *server_log = nullptr;

void
copy_report(ErrorData *edata)
{
	if (server_log != nullptr && edata->message != nullptr)
	{
		fprintf(server_log, "%s:  %s\n", error_severity(edata->elevel), edata->message);
		fflush(server_log);
	}
	if (edata->elevel < WARNING)
		edata->output_to_server = false;
}

/*
 * In a child: a stand-alone server process over datadir, without fsync (a
 * kill loses nothing the kernel has); with a log path, its reports from
 * NOTICE up are written there.
 */
void
become_server(const char *datadir, const char *log_path = nullptr)
{
	if (log_path != nullptr)
		server_log = fopen(log_path, "a");
	vq_test_become_standalone(datadir);
	enableFsync = false;
	log_min_messages = NOTICE;
	emit_log_hook = copy_report;
}

/* After start-up: a session of the test cluster with its relation cache started from the catalogs on disk. */
void
become_cluster_session(void)
{
	InitProcessPhase2();
	vq_heap_cluster_database(kVqClusterDb);
	vq_test_become_session(kVqClusterDb, false);
	vq_heap_start_relation_cache(false);
}

HeapTuple
make_row(Relation rel, int32 id, int32 key)
{
	std::string pad = "row " + std::to_string(id) + " " + std::string(kPadding, 'p');
	Datum		values[3] = {Int32GetDatum(id), Int32GetDatum(key), PointerGetDatum(cstring_to_text(pad.c_str()))};
	bool		isnull[3] = {false, false, false};

	return heap_form_tuple(RelationGetDescr(rel), values, isnull);
}

/*
 * argv: the new data directory.  A cluster as cluster creation leaves it:
 * bootstrapped WAL, the test cluster's catalogs, and table t (id int4,
 * key int4, pad text) with the B-tree index t_key on key, all written in
 * bootstrap mode and flushed to the files.
 */
VQ_TEST_CHILD(crash_make_cluster)
{
	const char *datadir = argv[1];

	CHILD_CHECK(mkdir(datadir, 0700) == 0);
	vq_test_write_control_file(datadir);
	Mode = PROCESSING_BOOTSTRAP;
	become_server(datadir);
	vq_test_bootstrap_wal();
	InitProcessPhase2();
	vq_heap_cluster_database(kVqClusterDb);
	vq_test_become_session(kVqClusterDb, false);
	RelationMapInitialize();
	vq_test_write_cluster();

	ResourceOwner session = CurrentResourceOwner;

	Mode = PROCESSING_BOOTSTRAP;
	vq_test_start_command();
	vq_test_catalog_add_table({.relid = kTable, .name = "t",
							   .columns = {{"id", type_oid::int4}, {"key", type_oid::int4}, {"pad", type_oid::text}}});
	vq_test_catalog_add_index({.relid = kIndex, .name = "t_key", .table = kTable, .keys = {2}});
	vq_test_commit_command();
	Mode = PROCESSING_NORMAL;
	CurrentResourceOwner = session;
	vq_heap_flush_cluster(kVqClusterDb);
	ControlFile->state = DB_SHUTDOWNED;
	UpdateControlFile();
	return 0;
}

/* The start-up of a server process over a cluster in the state its last run left. */
void
start_up(void)
{
	XLogStartInsertionStandIn();
	SetTransactionIdLimit(ControlFile->checkPointCopy.oldestXid, ControlFile->checkPointCopy.oldestXidDB);
}

/* The start-up after a crash. */
void
recover(void)
{
	wal_test_buffer_setup();
	btree_xlog_startup();

	ReplayResult replay = vq_test_replay_wal();

	SetTransactionIdLimit(ControlFile->checkPointCopy.oldestXid, ControlFile->checkPointCopy.oldestXidDB);

	TransactionId next = ShmemVariableCache->nextXid;

	vq_test_start_insertion_after_replay(replay);
	/* The stand-in takes the counters from the checkpoint again: the replayed ones stand. */
	ShmemVariableCache->nextXid = next;
	ShmemVariableCache->latestCompletedXid = next;
	TransactionIdRetreat(ShmemVariableCache->latestCompletedXid);
	InitXLOGAccess();
	InRecovery = true;
	btree_xlog_cleanup();
	InRecovery = false;
	wal_test_buffer_teardown();
}

/* ---- the workload ---- */

int			kill_countdown = 0;
bool		flush_before_kill = false;

/* The kill seam: the countdown'th record from arming ends the process (its WAL made durable first, when asked). */
void
kill_at_record(WalPosition end)
{
	if (kill_countdown <= 0 || --kill_countdown > 0)
		return;
	if (flush_before_kill)
		XLogFlush(end);
	(void) kill(getpid(), SIGKILL);
}

bool
report(int fd, int32 value)
{
	return write(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

/*
 * argv: data directory, plan seed, report descriptor, kill after that many
 * records (0: never), flush before that kill (0/1).  Starts the server
 * process, reports -1 when ready, then runs the plan: each transaction's
 * number is reported once its commit (or rollback) has returned.  After
 * the last one the process kills itself, as a crash after the work would.
 */
VQ_TEST_CHILD(crash_workload)
{
	const char *datadir = argv[1];
	std::vector<Transaction> plan = make_plan(static_cast<uint32>(strtoul(argv[2], nullptr, 10)));
	int			fd = atoi(argv[3]);

	become_server(datadir);
	start_up();
	become_cluster_session();

	Relation	heap = vq_heap_child_relation(kTable);
	Relation	index = vq_heap_child_relation(kIndex);
	std::map<int32, ItemPointerData> where;

	CHILD_CHECK(report(fd, -1));
	kill_countdown = atoi(argv[4]);
	flush_before_kill = atoi(argv[5]) != 0;
	vq_xlog_insert_hook = kill_at_record;
	for (int t = 0; t < static_cast<int>(plan.size()); t++)
	{
		std::map<int32, ItemPointerData> mine = where;

		vq_test_start_command();
		for (const Change &c : plan[t].changes)
		{
			UpdateFailureInfo failure;

			if (c.kind == Change::Delete)
			{
				CHILD_CHECK(heap_delete(heap, &mine[c.id], GetCurrentCommandId(true), nullptr, true, &failure) ==
							UpdateResultMayBeUpdated);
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

				CHILD_CHECK(heap_update(heap, &mine[c.id], tup, GetCurrentCommandId(true), nullptr, true, &failure,
										&mode) == UpdateResultMayBeUpdated);
			}
			mine[c.id] = tup->t_self;

			Datum		key = Int32GetDatum(c.key);
			bool		keynull = false;

			(void) index_insert(index, &key, &keynull, &tup->t_self, heap, UNIQUE_CHECK_NONE);
			CommandCounterIncrement();
		}
		if (plan[t].aborts)
			vq_test_abort_command();
		else
		{
			vq_test_commit_command();
			where = mine;
		}
		CHILD_CHECK(report(fd, t));
	}
	(void) kill(getpid(), SIGKILL);
	return 98;
}

/*
 * argv: data directory, plan seed, transactions reported.  Starts the
 * server process over the crashed cluster, then checks what it holds: the
 * rows of the reported transactions, or of those and the next one; and a
 * sound index with one entry for each live row, in key order.
 */
VQ_TEST_CHILD(crash_check)
{
	const char *datadir = argv[1];
	std::vector<Transaction> plan = make_plan(static_cast<uint32>(strtoul(argv[2], nullptr, 10)));
	int			reported = atoi(argv[3]);

	become_server(datadir);
	recover();
	become_cluster_session();

	Relation	heap = vq_heap_child_relation(kTable);
	Relation	index = vq_heap_child_relation(kIndex);
	RowSet		found;
	std::map<ItemPointerData, int32, bool (*)(const ItemPointerData &, const ItemPointerData &)> live(
		[](const ItemPointerData &a, const ItemPointerData &b) { return ItemPointerCompare(&a, &b) < 0; });
	bool		duplicate = false;

	vq_test_start_command();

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

	vq_test_commit_command();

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
	std::map<ItemPointerData, int32, bool (*)(const ItemPointerData &, const ItemPointerData &)> seen(live.key_comp());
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
	fprintf(stderr, "DEBUG height %d leaves %d entries %zu\n", tree.height, tree.pagesPerLevel.empty() ? 0 : tree.pagesPerLevel[0], tree.leafEntries);
	return 0;
}

/* ---- the tests ---- */

uint32
run_seed()
{
	const char *fixed = getenv("VQ_CRASH_SEED");

	return fixed != nullptr ? static_cast<uint32>(strtoul(fixed, nullptr, 10)) : std::random_device{}();
}

/* The wait status of a child that ran to its end, or a description of how it did not. */
std::string
how_it_ended(int status)
{
	if (status == -1)
		return "timed out";
	if (WIFSIGNALED(status))
		return "killed by signal " + std::to_string(WTERMSIG(status));
	return "exit " + std::to_string(WEXITSTATUS(status));
}

class CrashRecoveryTest : public ContextTest
{
protected:
	static void SetUpTestSuite()
	{
		scratch_ = new std::string(make_scratch_dir("crash_recovery"));
		template_ = new std::string(*scratch_ + "/template");

		VqTestChildGuard child(vq_test_start_child("crash_make_cluster", {*template_}));

		made_ = vq_test_exit_code(child.wait(60000)) == 0;
	}

	static void TearDownTestSuite()
	{
		std::filesystem::remove_all(*scratch_);
		delete template_;
		delete scratch_;
	}

	void SetUp() override
	{
		ContextTest::SetUp();
		ASSERT_TRUE(made_) << "the test cluster could not be made";
	}

	/* A fresh copy of the cluster. */
	std::string fresh_cluster(const std::string &name)
	{
		std::string dir = *scratch_ + "/" + name;

		std::filesystem::remove_all(dir);
		EXPECT_TRUE(vq_test_copy_tree(*template_, dir));
		return dir;
	}

	/*
	 * Runs the workload over dir until it is killed: after kill_at records
	 * (0: none), or delay_ms after it is ready (negative: never).  Returns
	 * how many transactions it reported.
	 */
	int run_workload(const std::string &dir, uint32 seed, int kill_at, bool flush, int delay_ms)
	{
		int			pipefd[2];

		EXPECT_EQ(pipe(pipefd), 0);

		VqTestChildGuard child(vq_test_start_child("crash_workload",
												   {dir, std::to_string(seed), std::to_string(pipefd[1]),
													std::to_string(kill_at), flush ? "1" : "0"},
												   {pipefd[1]}));

		close(pipefd[1]);

		int			reported = 0;
		bool		ready = false;
		long		kill_time = -1;

		for (;;)
		{
			int			timeout = 20000;

			if (kill_time >= 0)
				timeout = static_cast<int>(std::max(0L, kill_time - monotonic_ms()));
			if (vq_test_wait_readable(pipefd[0], timeout) == 0)
			{
				if (kill_time < 0)
				{
					ADD_FAILURE() << "the workload hangs";
					break;
				}
				(void) kill(child.pid(), SIGKILL);
				kill_time = -1;
				continue;
			}

			int32		value;
			ssize_t		n = read(pipefd[0], &value, sizeof(value));

			if (n != static_cast<ssize_t>(sizeof(value)))
				break;
			if (value == -1)
			{
				ready = true;
				if (delay_ms >= 0)
					kill_time = monotonic_ms() + delay_ms;
				continue;
			}
			EXPECT_EQ(value, reported) << "reports in order";
			reported = value + 1;
		}
		close(pipefd[0]);

		int			status = child.wait(20000);

		EXPECT_TRUE(ready) << "the workload did not start: " << how_it_ended(status);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << how_it_ended(status);
		return reported;
	}

	/* Starts the crashed cluster in dir and checks it against the plan; the child's answer. */
	int check(const std::string &dir, uint32 seed, int reported)
	{
		VqTestChildGuard child(vq_test_start_child("crash_check", {dir, std::to_string(seed), std::to_string(reported)}));

		return child.wait(60000);
	}

	static std::string *scratch_;
	static std::string *template_;
	static bool made_;
};

std::string *CrashRecoveryTest::scratch_ = nullptr;
std::string *CrashRecoveryTest::template_ = nullptr;
bool		CrashRecoveryTest::made_ = false;

/*
 * Rounds of the workload, each over a fresh cluster, killed at a random
 * record (half of them with the log made durable up to it first, so the
 * replay ends exactly there) or after a random delay.
 */
TEST_F(CrashRecoveryTest, EveryReportedTransactionSurvivesAKillAndNoOtherIsPartlyVisible)
{
	constexpr int kRounds = 12;
	const uint32 seed = run_seed();
	std::mt19937 rng(seed);

	std::printf("crash rounds: VQ_CRASH_SEED=%u\n", seed);
	std::fflush(stdout);
	for (int round = 0; round < kRounds; round++)
	{
		const uint32 plan_seed = rng();
		const bool	by_time = round % 3 == 2;
		const int	kill_at = by_time ? 0 : 1 + static_cast<int>(rng() % 1500);
		const bool	flush = rng() % 2 == 0;
		const int	delay = by_time ? static_cast<int>(rng() % 40) : -1;

		SCOPED_TRACE("VQ_CRASH_SEED=" + std::to_string(seed) + " round " + std::to_string(round) +
					 (by_time ? " killed after " + std::to_string(delay) + " ms"
					  : " killed at record " + std::to_string(kill_at) + (flush ? " (flushed)" : "")));

		const std::string dir = fresh_cluster("round");
		const int	reported = run_workload(dir, plan_seed, kill_at, flush, delay);
		std::filesystem::remove_all("/tmp/crash_dbg"); vq_test_copy_tree(dir, "/tmp/crash_dbg");
		const int	status = check(dir, plan_seed, reported + (getenv("XX") ? 2 : 0));
		fprintf(stderr, "DEBUG seed %u\n", plan_seed);
		fprintf(stderr, "DEBUG round %d reported %d\n", round, reported);

		ASSERT_EQ(vq_test_exit_code(status), 0) << "after " << reported << " reported transactions: "
			<< how_it_ended(status);
	}
}

}								/* namespace */
