/*
 * tablecmds_test.cpp
 *	  Table creation, TRUNCATE and the ON COMMIT actions in a session of the
 *	  test cluster, statements run through the utility dispatcher: which
 *	  TRUNCATE keeps the table's file and which gives it a new one, and
 *	  what a rollback to a savepoint brings back; the temporary tables that
 *	  commit empties or drops, by the (sub)transaction that made them.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <regex>
#include <string>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "commands/tablecmds.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

class TableCommandsTest : public VqCommandSessionTest
{
protected:
	/* The relation of that name in the search path, 0 when there is none. */
	static Oid relid(const char *name) { return RelnameGetRelid(name); }

	static Oid relfilenode(const char *name)
	{
		HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid(name)));

		if (tuple == nullptr)
			return InvalidOid;

		const Oid	node = vq_row_fixed_part<FormData_vq_class>(tuple)->relfilenode;

		ReleaseSysCache(tuple);
		return node;
	}

	/* Writes n one-column rows into the table with heap_insert. */
	static void insert_rows(const char *name, int n)
	{
		Relation	rel = heap_open(relid(name), RowExclusiveLock);

		for (int i = 0; i < n; i++)
		{
			Datum		values[1] = {Int32GetDatum(i)};
			bool		nulls[1] = {false};
			HeapTuple	tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);

			(void) heap_insert(rel, tuple, GetCurrentCommandId(true), 0, nullptr);
			heap_freetuple(tuple);
		}
		relation_close(rel, NoLock);
		CommandCounterIncrement();
	}

	/* The rows this transaction sees in the table. */
	static int count_rows(const char *name)
	{
		Relation	rel = heap_open(relid(name), AccessShareLock);
		HeapScanDescriptor scan = heap_beginscan(rel, GetLatestSnapshot(), 0, nullptr);
		int			count = 0;

		while (heap_getnext(scan, ForwardScanDirection) != nullptr)
			count++;
		heap_endscan(scan);
		relation_close(rel, NoLock);
		return count;
	}
};

/*
 * TRUNCATE of a table made before the savepoint gives it a new file; a
 * rollback to the savepoint returns the old file with its rows.  A table
 * made (or given its file) in the subtransaction that truncates it is
 * emptied in place.
 */
TEST_F(TableCommandsTest, TruncateKeepsOrReplacesTheFileBySubtransaction)
{
	struct Case
	{
		const char *what;
		bool		create_before_savepoint;
		bool		new_file;			/* the truncation gives the table a new file */
		int			rows_after_rollback;	/* the savepoint rolled back (-1: the table is gone) */
	};
	const Case	cases[] = {
		{"made before the savepoint", true, true, 3},
		{"made in the subtransaction", false, false, -1},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		if (!c.create_before_savepoint)
			vq_test_begin_subtransaction("s");
		run("CREATE TABLE tt (a int PRIMARY KEY)");
		insert_rows("tt", 3);
		if (c.create_before_savepoint)
			vq_test_begin_subtransaction("s");
		ASSERT_EQ(count_rows("tt"), 3);

		const Oid	before = relfilenode("tt");
		const Oid	index_before = relfilenode("tt_pkey");

		run("TRUNCATE tt");
		EXPECT_EQ(count_rows("tt"), 0);
		EXPECT_EQ(relfilenode("tt") != before, c.new_file);
		EXPECT_EQ(relfilenode("tt_pkey") != index_before, c.new_file);

		vq_test_end_subtransaction(false);
		if (c.rows_after_rollback < 0)
			EXPECT_EQ(relid("tt"), InvalidOid);
		else
		{
			EXPECT_EQ(relfilenode("tt"), before);
			EXPECT_EQ(count_rows("tt"), c.rows_after_rollback);
			run("DROP TABLE tt");
		}
	}
}

/* A truncation the subtransaction committed stays with the parent: the rows are gone for good. */
TEST_F(TableCommandsTest, TruncateInAReleasedSavepointStays)
{
	run("CREATE TABLE tt (a int)");
	insert_rows("tt", 2);
	vq_test_begin_subtransaction("s");
	run("TRUNCATE tt");
	vq_test_end_subtransaction(true);
	EXPECT_EQ(count_rows("tt"), 0);
	/* Truncated again in the transaction that gave it the new file: in place, the file stays. */
	const Oid	node = relfilenode("tt");

	insert_rows("tt", 2);
	run("TRUNCATE tt");
	EXPECT_EQ(relfilenode("tt"), node);
	EXPECT_EQ(count_rows("tt"), 0);
}

/* The message and hint ("" for none) of the error that running sql raises, or "no error". */
std::string
report_of(const std::string &sql)
{
	vq_test_begin_subtransaction();

	const CaughtError e = catch_error([&] { vq_test_run_utility(sql.c_str()); });

	vq_test_end_subtransaction(false);
	return e.raised ? e.message + " | " + e.hint : "no error";
}

/*
 * A DROP of the wrong kind names the right command in its hint; a kind
 * that has no DROP command of its own (a TOAST table) gets none.
 */
TEST_F(TableCommandsTest, WrongKindHintsNameTheDropCommand)
{
	run("CREATE TABLE dt (a int PRIMARY KEY, t text)");

	Relation	rel = heap_open(relid("dt"), AccessShareLock);
	const std::string toast = "vq_toast.vq_toast_" + std::to_string(RelationGetRelid(rel));

	relation_close(rel, AccessShareLock);

	const struct
	{
		std::string sql;
		std::string report;
	}			cases[] = {
		{"DROP VIEW dt", "\"dt\" is not a view | Use DROP TABLE to remove a table."},
		{"DROP FOREIGN TABLE dt_pkey", "\"dt_pkey\" is not a foreign table | Use DROP INDEX to remove an index."},
		{"DROP TABLE " + toast, "\"vq_toast_" + toast.substr(18) + "\" is not a table | "},
		{"DROP MATERIALIZED VIEW IF EXISTS dt", "\"dt\" is not a materialized view | Use DROP TABLE to remove a table."},
		{"DROP INDEX nosuch", "index \"nosuch\" does not exist | "},
		{"DROP TABLE dt, nosuch", "table \"nosuch\" does not exist | "},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.sql);
		EXPECT_EQ(report_of(c.sql), c.report);
	}
	/* A failed list drops nothing. */
	EXPECT_NE(relid("dt"), InvalidOid);
}

/* The bytes in use in the context and its descendants, as their statistics lines give them. */
size_t
used_bytes(MemoryContext context)
{
	fflush(stderr);
	testing::internal::CaptureStderr();
	MemoryContextStats(context);
	fflush(stderr);

	const std::string stats = testing::internal::GetCapturedStderr();
	const std::regex used("; ([0-9]+) used\n");
	size_t		total = 0;

	for (std::sregex_iterator it(stats.begin(), stats.end(), used), end; it != end; ++it)
		total += std::stoul((*it)[1].str());
	return total;
}

/*
 * A table made and dropped again leaves nothing in the session's caches,
 * neither of itself nor of its TOAST table and that table's index, however
 * often that is repeated.
 */
TEST_F(TableCommandsTest, CreateAndDropLeaveTheCachesAsTheyWere)
{
	/* Each pair in a transaction of its own, as a client's would be (and its locks go with it). */
	const auto	pairs = [this](int n) {
		for (int i = 0; i < n; i++)
		{
			run("CREATE TABLE cd (a int, b text)");
			run("DROP TABLE cd");
			vq_test_commit_command();
			CurrentResourceOwner = owner_;
			vq_test_start_command();
		}
	};

	/* The first rounds fill the caches with what every round reads. */
	pairs(20);

	const size_t before = used_bytes(CacheMemoryContext);

	pairs(500);

	const size_t after = used_bytes(CacheMemoryContext);

	/* The TOAST index's access information, made twice, kept about 1.6 kB a round. */
	EXPECT_LT(after, before + 16 * 1024) << "before " << before << ", after " << after;
}

/*
 * The ON COMMIT actions as commit runs them (PreCommit_on_commit_actions),
 * inside one transaction that the fixture aborts: a committed temporary
 * schema would outlive the test's database.
 */
using OnCommitTest = TableCommandsTest;

/* ON COMMIT DROP tables go at commit when their creation stood; rolled-back ones leave nothing to drop. */
TEST_F(OnCommitTest, DropAtCommitFollowsTheCreatingSubtransaction)
{
	enum class After
	{
		nothing,
		release,
		rollback,
		drop,
	};
	struct Case
	{
		const char *what;
		bool		in_savepoint;
		After		after;
		bool		exists_before_commit;
	};
	const Case	cases[] = {
		{"top level", false, After::nothing, true},
		{"in a released subtransaction", true, After::release, true},
		{"in a rolled-back subtransaction", true, After::rollback, false},
		{"dropped by hand before commit", false, After::drop, false},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		if (c.in_savepoint)
			vq_test_begin_subtransaction("s");
		run("CREATE TEMP TABLE oc (a int) ON COMMIT DROP");
		switch (c.after)
		{
			case After::nothing:
				break;
			case After::release:
			case After::rollback:
				vq_test_end_subtransaction(c.after == After::release);
				break;
			case After::drop:
				run("DROP TABLE oc");
				break;
		}
		EXPECT_EQ(OidIsValid(relid("oc")), c.exists_before_commit);
		PreCommit_on_commit_actions();
		CommandCounterIncrement();
		EXPECT_EQ(relid("oc"), InvalidOid);
	}
}

/* DELETE ROWS empties the table at commit of a transaction that used temporary tables; PRESERVE ROWS never. */
TEST_F(OnCommitTest, DeleteRowsEmptiesPreserveRowsKeeps)
{
	run("CREATE TEMP TABLE oc_rows (a int) ON COMMIT DELETE ROWS");
	run("CREATE TEMP TABLE oc_keep (a int) ON COMMIT PRESERVE ROWS");
	run("CREATE TEMP TABLE oc_drop (a int) ON COMMIT DROP");
	insert_rows("oc_rows", 2);
	insert_rows("oc_keep", 2);
	PreCommit_on_commit_actions();
	CommandCounterIncrement();
	EXPECT_EQ(count_rows("oc_rows"), 0);
	EXPECT_EQ(count_rows("oc_keep"), 2);
	EXPECT_EQ(relid("oc_drop"), InvalidOid);
}

/* A transaction that touched no temporary table leaves a DELETE ROWS table as it is. */
TEST_F(OnCommitTest, DeleteRowsNeedsATemporaryTableUsed)
{
	run("CREATE TEMP TABLE oc_rows (a int) ON COMMIT DELETE ROWS");
	insert_rows("oc_rows", 2);
	MyXactAccessedTempRel = false;
	PreCommit_on_commit_actions();
	CommandCounterIncrement();
	EXPECT_EQ(count_rows("oc_rows"), 2);
}

}								/* namespace */
