/*
 * cluster_crash_test.cpp
 *	  A table created and filled on the run's cluster by a stand-alone
 *	  process that is then killed: after the restart, which recovers from
 *	  the WAL, a committed creation is there whole (class, column and row
 *	  type rows, every row of the table), and one that was not committed
 *	  has left no row anyone sees, although its WAL was on disk.  And the
 *	  files of a table on the cluster: a rolled-back creation and a
 *	  committed drop leave none of its forks once the process has shut
 *	  down (its last checkpoint unlinks the emptied main fork).
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include <signal.h>
#include <unistd.h>

#include <set>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/heap.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/nodes.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/smgr.h"
#include "common/relpath.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_rels.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;
constexpr const char kTable[] = "vq_crash_table";
constexpr int kRows = 300;
constexpr const char kCreated[] = "created relation ";

std::string
row_text(int i)
{
	return "row " + std::to_string(i);
}

/* A table (a int4, b text) in the current transaction, made visible to its next command. */
Oid
create_table(const char *name = kTable)
{
	TupleDesc	desc = CreateTemplateTupleDesc(2, false);

	TupleDescInitEntry(desc, 1, "a", type_oid::int4, -1, 0);
	TupleDescInitEntry(desc, 2, "b", type_oid::text, -1, 0);
	TupleDescInitEntryCollation(desc, 2, collation_oid::default_);

	const Oid	relid = heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc,
												 NIL, RELKIND_RELATION, RELPERSISTENCE_PERMANENT, false, false, true,
												 0, ONCOMMIT_NOOP, 0, true, false, false);

	CommandCounterIncrement();
	return relid;
}

/*
 * argv: the data directory, the log path, "commit" or "no commit".  Creates
 * and fills the table, commits or only writes the WAL out, and is killed.
 */
VQ_TEST_CHILD(vq_cluster_create_and_kill_child)
{
	const bool	commit = strcmp(argv[3], "commit") == 0;

	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	const Oid	relid = create_table();
	Relation	rel = heap_open(relid, RowExclusiveLock);

	for (int i = 1; i <= kRows; i++)
	{
		const std::string text = row_text(i);
		Datum		values[2] = {Int32GetDatum(i), PointerGetDatum(cstring_to_text(text.c_str()))};
		bool		nulls[2] = {false, false};

		simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), values, nulls));
	}
	relation_close(rel, RowExclusiveLock);
	elog(LOG, "%s%u", kCreated, relid);

	if (commit)
		vq_cluster_commit();
	else
		/* Everything but the commit reaches the WAL on disk. */
		XLogFlush(GetXLogInsertRecPtr());
	(void) raise(SIGKILL);
	return 98;
}

/* The rows of catalog whose OID-valued column `column` is relid. */
int
rows_naming(Oid catalog, const char *column, Oid relid)
{
	Relation	rel = heap_open(catalog, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
	HeapTuple	tup;
	int			n = 0;

	while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		bool		isnull;

		if (DatumGetObjectId(vq_column(tup, RelationGetDescr(rel), column, &isnull)) == relid && !isnull)
			n++;
	}
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	return n;
}

/*
 * argv: the data directory, the log path, the relation's OID, "commit" or
 * "no commit".  After the start's recovery: the table whole, or nothing of it.
 */
VQ_TEST_CHILD(vq_cluster_find_table_child)
{
	const Oid	relid = static_cast<Oid>(std::stoul(argv[3]));
	const bool	committed = strcmp(argv[4], "commit") == 0;

	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	const Oid	found = get_relname_relid(kTable, kPublic);
	/* 6 system columns and a, b. */
	const int	columns = rows_naming(relation_oid::vq_attribute, "attrelid", relid);
	const int	types = rows_naming(relation_oid::vq_type, "typrelid", relid);

	if (!committed)
	{
		if (found != InvalidOid || columns != 0 || types != 0)
			vq_cluster_problem("the uncommitted table is seen: relation " + std::to_string(found) + ", " +
							   std::to_string(columns) + " columns, " + std::to_string(types) + " types");
		vq_cluster_commit();
		proc_exit(0);
	}

	if (found != relid || columns != 8 || types != 1)
		vq_cluster_problem("relation " + std::to_string(found) + " with " + std::to_string(columns) +
						   " columns and " + std::to_string(types) + " row types");
	else
	{
		Relation	rel = heap_open(relid, AccessShareLock);
		HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
		HeapTuple	tup;
		std::set<int> seen;

		while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			bool		null1;
			bool		null2;
			const int	a = DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &null1));
			const Datum b = heap_getattr(tup, 2, RelationGetDescr(rel), &null2);

			if (null1 || null2 || text_to_cstring(reinterpret_cast<text *>(VQ_DETOAST_DATUM(b))) != row_text(a) ||
				!seen.insert(a).second)
				vq_cluster_problem("row " + std::to_string(a) + " is wrong or twice");
		}
		heap_endscan(scan);
		if (seen.size() != static_cast<size_t>(kRows) || *seen.begin() != 1 || *seen.rbegin() != kRows)
			vq_cluster_problem(std::to_string(seen.size()) + " rows");
		relation_close(rel, AccessShareLock);
	}
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

struct CrashCase
{
	const char *name;
	const char *mode;			/* "commit" or "no commit" */
};

const CrashCase kCrashCases[] = {
	{"a committed creation is there after the restart", "commit"},
	{"an uncommitted creation leaves no visible row", "no commit"},
};

TEST(FirstClusterCrashTest, AKilledCreationIsRecoveredAsItsTransactionEnded)
{
	for (const CrashCase &c : kCrashCases)
	{
		SCOPED_TRACE(c.name);

		const VqClusterCopy copy("crash_cluster");

		ASSERT_NE(copy.dir(), "");

		const VqStandaloneRun killed = vq_test_run_standalone(copy.dir(), "vq_cluster_create_and_kill_child",
															  {c.mode});

		ASSERT_EQ(killed.term_signal, SIGKILL) << killed.text();

		const VqLogLine *created = killed.find(kCreated);

		ASSERT_NE(created, nullptr) << killed.text();

		const std::string relid = created->message.substr(strlen(kCreated));
		const VqStandaloneRun restarted =
			vq_test_run_standalone(copy.dir(), "vq_cluster_find_table_child", {relid, c.mode});

		EXPECT_EQ(restarted.exit_code, 0) << restarted.text();
		EXPECT_TRUE(restarted.logged(
			"LOG", "database system was not properly shut down; automatic recovery in progress"))
			<< restarted.text();
		EXPECT_EQ(vq_cluster_problems(restarted), std::vector<std::string>{});
	}
}

constexpr const char kFile[] = "file: ";

/*
 * argv: the data directory, the log path, what to do: "rollback" (create
 * and roll back), "drop" (create and commit, then drop and commit) or
 * "keep" (create and commit); the table is named after it.  It gets all
 * three forks; their paths are logged.
 */
VQ_TEST_CHILD(vq_cluster_table_files_child)
{
	const std::string what = argv[3];

	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();
	/* Removal at the transaction's end is written in its commit or abort record. */
	(void) GetCurrentTransactionId();

	const Oid	relid = create_table(("vq_files_" + what).c_str());
	Relation	rel = heap_open(relid, AccessExclusiveLock);

	RelationOpenSmgr(rel);
	for (ForkId fork : {FSM_FORKNUM, VISIBILITYMAP_FORKNUM})
		smgrcreate(rel->storage, fork, false);
	for (ForkId fork : {MAIN_FORKNUM, FSM_FORKNUM, VISIBILITYMAP_FORKNUM})
	{
		char	   *path = relpathbackend(rel->fileLocator, InvalidBackendId, fork);

		elog(LOG, "%s%s", kFile, path);
		pfree(path);
	}
	relation_close(rel, NoLock);

	if (what == "rollback")
		AbortCurrentTransaction();
	else
	{
		vq_cluster_commit();
		if (what == "drop")
		{
			vq_cluster_begin();
			(void) GetCurrentTransactionId();
			heap_drop_with_catalog(relid);
			vq_cluster_commit();
		}
	}
	proc_exit(0);
	return 0;
}

struct FilesCase
{
	const char *what;
	bool		filesStay;
};

const FilesCase kFilesCases[] = {
	{"keep", true},
	{"rollback", false},
	{"drop", false},
};

TEST(FirstClusterFilesTest, ATablesForksLiveAndDieWithItsTransactions)
{
	const VqClusterCopy copy("files_cluster");

	ASSERT_NE(copy.dir(), "");
	for (const FilesCase &c : kFilesCases)
	{
		SCOPED_TRACE(c.what);

		const VqStandaloneRun run = vq_test_run_standalone(copy.dir(), "vq_cluster_table_files_child", {c.what});
		std::vector<std::string> files;

		ASSERT_EQ(run.exit_code, 0) << run.text();
		for (const VqLogLine &l : run.log)
			if (l.message.compare(0, strlen(kFile), kFile) == 0)
				files.push_back(l.message.substr(strlen(kFile)));
		ASSERT_EQ(files.size(), 3u) << run.text();
		for (const std::string &f : files)
			EXPECT_EQ(access((copy.dir() + "/" + f).c_str(), F_OK) == 0, c.filesStay) << f;
	}
}

}								/* namespace */
