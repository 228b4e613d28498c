/*
 * vacuum_crash_test.cpp
 *	  A stand-alone process on a copy of the run's cluster fills a table
 *	  with an index, deletes half its rows and is killed: after a committed
 *	  VACUUM, or in the middle of a VACUUM FULL (the new storage swapped in
 *	  and the indexes rebuilt, its transaction not committed).  After the
 *	  restart, which recovers from the WAL, the table has exactly its
 *	  committed live rows and its index passes the tree check with an entry
 *	  for each of them.
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"
#include "vq_test_utility.h"

#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/namespace.h"
#include "commands/cluster.h"
#include "storage/ipc.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

namespace
{

constexpr int kRows = 2000;

/* Runs a statement in a transaction of its own, in the process's context. */
void
run_statement(const char *sql)
{
	MemoryContext mine = CurrentMemoryContext;

	vq_cluster_begin();
	vq_test_run_utility(sql);
	SwitchToMemoryContext(mine);
	vq_cluster_commit();
}

/*
 * argv: the data directory, the log path, "vacuum" or "vacuum full".  The
 * table vc (a int4, b text) with an index on a, its even rows deleted;
 * then the maintenance and the kill.
 */
VQ_TEST_CHILD(vq_vacuum_kill_child)
{
	const bool	full = strcmp(argv[3], "vacuum full") == 0;

	vq_test_start_standalone(argv[1], argv[2]);
	PortalContext = CurrentMemoryContext;
	run_statement("CREATE TABLE vc (a int4, b text)");

	std::vector<ItemPointerData> even;

	vq_cluster_begin();
	{
		Relation	rel = heap_open(RelnameGetRelid("vc"), RowExclusiveLock);

		for (int i = 1; i <= kRows; i++)
		{
			const std::string text = "row " + std::to_string(i);
			Datum		values[2] = {Int32GetDatum(i), PointerGetDatum(cstring_to_text(text.c_str()))};
			bool		nulls[2] = {false, false};
			HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

			simple_heap_insert(rel, tup);
			if (i % 2 == 0)
				even.push_back(tup->t_self);
		}
		relation_close(rel, RowExclusiveLock);
	}
	vq_cluster_commit();
	run_statement("CREATE INDEX vc_a ON vc (a)");

	vq_cluster_begin();
	{
		Relation	rel = heap_open(RelnameGetRelid("vc"), RowExclusiveLock);

		for (ItemPointerData tid : even)
			simple_heap_delete(rel, &tid);
		relation_close(rel, RowExclusiveLock);
	}
	vq_cluster_commit();

	if (!full)
		run_statement("VACUUM vc");
	else
	{
		/* The rewrite, swap and index rebuild of VACUUM FULL, in a transaction that never commits. */
		vq_cluster_begin();
		PushActiveSnapshot(GetTransactionSnapshot());
		cluster_rel(RelnameGetRelid("vc"), InvalidOid, false, false, -1, -1, -1, -1);
	}
	/* A VACUUM assigns no transaction id, so its commit flushes nothing: the WAL goes out here. */
	XLogFlush(GetXLogInsertRecPtr());
	(void) raise(SIGKILL);
	return 98;
}

/*
 * argv: the data directory, the log path, "exact" or "live rows".  After
 * recovery: the odd rows, each once, in the table; the index's leaves hold
 * exactly their locators, or (before any vacuum) each of them once among
 * entries of dead rows.
 */
VQ_TEST_CHILD(vq_vacuum_check_child)
{
	const bool	exact = strcmp(argv[3], "exact") == 0;

	vq_test_start_standalone(argv[1], argv[2]);
	vq_cluster_begin();

	Relation	rel = heap_open(RelnameGetRelid("vc"), AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
	HeapTuple	tup;
	std::set<int> seen;
	std::vector<ItemPointerData> tids;

	while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		bool		null1;
		bool		null2;
		const int	a = DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &null1));
		const Datum b = heap_getattr(tup, 2, RelationGetDescr(rel), &null2);

		if (null1 || null2 || a % 2 == 0 ||
			text_to_cstring(reinterpret_cast<text *>(VQ_DETOAST_DATUM(b))) != "row " + std::to_string(a) ||
			!seen.insert(a).second)
			vq_cluster_problem("row " + std::to_string(a) + " is wrong, deleted or twice");
		tids.push_back(tup->t_self);
	}
	heap_endscan(scan);
	if (seen.size() != static_cast<size_t>(kRows / 2))
		vq_cluster_problem(std::to_string(seen.size()) + " rows");

	Relation	index = index_open(RelnameGetRelid("vc_a"), AccessShareLock);
	const VqBtreeCheck check = vq_test_btree_check(index, exact ? &tids : nullptr);

	for (const std::string &p : check.problems)
		vq_cluster_problem("index: " + p);
	for (const ItemPointerData &tid : tids)
	{
		const auto	n = std::count_if(check.leafTids.begin(), check.leafTids.end(),
									  [&](const ItemPointerData &t) { return ItemPointerEquals(&t, &tid); });

		if (n != 1)
			vq_cluster_problem("a live row is on the leaves " + std::to_string(n) + " times");
	}
	index_close(index, AccessShareLock);
	relation_close(rel, AccessShareLock);
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

TEST(VacuumCrashTest, AKilledVacuumLeavesEveryCommittedLiveRow)
{
	struct Case
	{
		const char *mode;
		const char *index;		/* what the index holds after recovery */
	};
	/* A VACUUM FULL that did not commit leaves the old storage, dead rows and their entries included. */
	const Case	cases[] = {{"vacuum", "exact"}, {"vacuum full", "live rows"}};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.mode);

		const VqClusterCopy copy("vacuum_crash_cluster");

		ASSERT_NE(copy.dir(), "");

		const VqStandaloneRun killed = vq_test_run_standalone(copy.dir(), "vq_vacuum_kill_child", {c.mode});

		ASSERT_EQ(killed.term_signal, SIGKILL) << killed.text();

		const VqStandaloneRun restarted = vq_test_run_standalone(copy.dir(), "vq_vacuum_check_child", {c.index});

		EXPECT_EQ(restarted.exit_code, 0) << restarted.text();
		EXPECT_TRUE(restarted.logged(
			"LOG", "database system was not properly shut down; automatic recovery in progress"))
			<< restarted.text();
		EXPECT_EQ(vq_cluster_problems(restarted), std::vector<std::string>{});
	}
}

}							/* namespace */
