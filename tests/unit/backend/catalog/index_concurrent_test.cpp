/*
 * index_concurrent_test.cpp
 *	  CREATE INDEX CONCURRENTLY against another session: the build waits
 *	  for a transaction that writes the table, and the row that transaction
 *	  commits meanwhile is indexed once; a duplicate under a unique index
 *	  leaves the index in the catalogs, invalid, and REINDEX makes it valid
 *	  once the duplicate is gone.  Both sessions are child processes; each
 *	  step waits for the other through the lock status.
 */
#include "catalog_session_test.h"
#include "vq_test.h"
#include "vq_test_utility.h"
#include "../access/transam/wal_buffer_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_index.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

struct BuildBoard
{
	std::atomic<int> holding;		/* the writer holds its lock on the table */
	std::atomic<int> saw_wait;		/* the writer saw the build wait for it */
	std::atomic<int> build_error;	/* SQLSTATE of the build's failure, 0 none */
};

BuildBoard *
board()
{
	return static_cast<BuildBoard *>(multiproc_shared_area());
}

void
become_session()
{
	vq_test_cluster_database(kVqClusterDb);
	vq_test_become_session(kVqClusterDb);
	vq_test_start_relation_cache(false);
	SetUserIdAndSecContext(role_oid::bootstrap_superuser, 0);

	/* A child starts without the settings' defaults: the tables are found in public. */
	static char path[] = "public";

	namespace_search_path = path;
	baseSearchPathValid = false;
}

/* Whether another process waits for a virtual transaction's lock. */
bool
other_waits_for_a_transaction()
{
	LockData   *data = GetLockStatusData();

	for (int i = 0; i < data->nelements; i++)
	{
		const LockHolderInfo &h = data->locks[i];

		if (h.locktag.kind == LOCKTAG_VIRTUALTRANSACTION && h.pid != MyProcPid && h.waitLockMode != 0)
			return true;
	}
	return false;
}

void
insert_int(Relation rel, int32 v)
{
	Datum		d = Int32GetDatum(v);
	bool		isnull = false;

	heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &d, &isnull), GetCurrentCommandId(true), 0, nullptr);
}

/* argv: the value.  Writes a row of t and commits once the build waits for this transaction. */
VQ_MULTIPROC_ROLE(cic_writer)
{
	become_session();
	vq_test_start_command();

	Relation	rel = heap_open(RelnameGetRelid("t"), RowExclusiveLock);

	insert_int(rel, atoi(argv[1]));
	relation_close(rel, NoLock);
	board()->holding = 1;
	CHILD_CHECK(poll_until(other_waits_for_a_transaction, 20000));
	board()->saw_wait = 1;
	vq_test_commit_command();
	return 0;
}

/* argv: the statement.  Runs it as a client would; a failure's SQLSTATE goes on the board. */
VQ_MULTIPROC_ROLE(cic_builder)
{
	become_session();
	if (argc > 2)
		CHILD_CHECK(poll_until([] { return board()->holding.load() != 0; }, 20000));
	vq_test_start_command();

	CaughtError e = catch_error([&] { vq_test_run_utility(argv[1]); });

	if (e.raised)
	{
		board()->build_error = e.sqlerrcode;
		vq_test_abort_command();
	}
	else
		vq_test_commit_command();
	return 0;
}

class IndexConcurrentTest : public CatalogSessionTest
{
protected:
	IndexConcurrentTest() { area_size_ = sizeof(BuildBoard); }

	/* Table t (a int4) with the rows given, committed. */
	void make_table(const std::vector<int32> &rows)
	{
		vq_test_start_command();
		vq_test_run_utility("CREATE TABLE t (a int4)");

		Relation	rel = heap_open(RelnameGetRelid("t"), RowExclusiveLock);

		for (int32 v : rows)
			insert_int(rel, v);
		relation_close(rel, NoLock);
		vq_test_commit_command();
	}

	static std::string flags(const char *index) { return vq_test_index_flags(RelnameGetRelid(index)); }

	/* The number of the index's entries, and of distinct heap locators among them. */
	static std::pair<size_t, size_t> entries(const char *index)
	{
		auto		tids = vq_test_index_entries(RelnameGetRelid(index));
		const size_t all = tids.size();

		tids.erase(std::unique(tids.begin(), tids.end()), tids.end());
		return {all, tids.size()};
	}
};

TEST_F(IndexConcurrentTest, TheBuildWaitsForAWriterAndIndexesItsRowOnce)
{
	make_table({1, 2, 3});

	const int	writer = StartRole("cic_writer", {"4"});
	const int	builder = StartRole("cic_builder", {"CREATE INDEX CONCURRENTLY ti ON t (a)", "after the writer"});

	EXPECT_EQ(WaitOne(writer).exit_code, 0);
	EXPECT_EQ(WaitOne(builder).exit_code, 0);
	EXPECT_EQ(board()->saw_wait.load(), 1);
	EXPECT_EQ(board()->build_error.load(), 0);

	vq_test_start_command();
	EXPECT_EQ(flags("ti"), "111");
	EXPECT_EQ(entries("ti"), std::make_pair(size_t{4}, size_t{4}));
	vq_test_commit_command();
}

TEST_F(IndexConcurrentTest, ADuplicateLeavesAnInvalidIndexThatReindexMakesValid)
{
	make_table({1, 2, 1});

	const int	builder = StartRole("cic_builder", {"CREATE UNIQUE INDEX CONCURRENTLY tu ON t (a)"});

	EXPECT_EQ(WaitOne(builder).exit_code, 0);
	EXPECT_EQ(board()->build_error.load(), ERRCODE_UNIQUE_VIOLATION);

	/* The index stays, neither ready nor valid: its first step had committed. */
	vq_test_start_command();
	EXPECT_EQ(flags("tu"), "001");

	/* While the duplicate is there, a rebuild fails too. */
	EXPECT_EQ(catch_error([] { vq_test_run_utility("REINDEX INDEX tu"); }).sqlerrcode, ERRCODE_UNIQUE_VIOLATION);
	vq_test_abort_command();

	/* The duplicate goes; the rebuild makes the index whole. */
	vq_test_start_command();

	Relation	rel = heap_open(RelnameGetRelid("t"), RowExclusiveLock);
	ItemPointerData third;

	ItemPointerSet(&third, 0, 3);
	simple_heap_delete(rel, &third);
	relation_close(rel, NoLock);
	vq_test_commit_command();

	vq_test_start_command();
	vq_test_run_utility("REINDEX INDEX tu");
	vq_test_commit_command();
	vq_test_start_command();
	EXPECT_EQ(flags("tu"), "111");
	EXPECT_EQ(entries("tu"), std::make_pair(size_t{2}, size_t{2}));
	vq_test_commit_command();
}

}								/* namespace */
