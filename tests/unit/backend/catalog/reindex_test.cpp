/*
 * reindex_test.cpp
 *	  Rebuilding indexes in a session of the test cluster: the per-process
 *	  record of what is being rebuilt (the index now, the indexes still
 *	  pending), a rebuild into a new file that makes an index left invalid
 *	  or dead whole again unless its constraint checks were skipped, and a
 *	  table's rebuild over all its indexes and its TOAST table's.
 */
#include "vq_test.h"
#include "catalog_session_test.h"
#include "vq_test_utility.h"

#include <string>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "nodes/vq_list.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"

namespace
{

class ReindexTest : public CatalogCommandTest
{
protected:
	static Oid relfilenode(Oid relid)
	{
		HeapTuple	tuple = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

		EXPECT_NE(tuple, nullptr);
		if (tuple == nullptr)
			return InvalidOid;

		const Oid	node = vq_row_fixed_part<FormData_vq_class>(tuple)->relfilenode;

		ReleaseSysCache(tuple);
		return node;
	}

	static std::string flags(Oid indexId) { return vq_test_index_flags(indexId); }
};

TEST_F(ReindexTest, TheRecordNamesTheIndexBeingRebuiltAndThePendingOnes)
{
	constexpr Oid kHeap = 70001;
	constexpr Oid kFirst = 70101;
	constexpr Oid kSecond = 70102;
	List	   *both = lappend_oid(lappend_oid(NIL, kFirst), kSecond);

	SetReindexPending(both);
	EXPECT_TRUE(ReindexIsProcessingIndex(kFirst));
	EXPECT_TRUE(ReindexIsProcessingIndex(kSecond));
	EXPECT_FALSE(ReindexIsProcessingHeap(kHeap));
	EXPECT_EQ(catch_error([&] { SetReindexPending(both); }).message, "cannot reindex while reindexing");

	/* The index being rebuilt leaves the pending list, and stays "processing" until cleared. */
	SetReindexProcessing(kHeap, kFirst);
	EXPECT_TRUE(ReindexIsProcessingHeap(kHeap));
	EXPECT_EQ(catch_error([&] { SetReindexProcessing(kHeap, kSecond); }).message, "cannot reindex while reindexing");
	ClearReindexProcessing();
	EXPECT_FALSE(ReindexIsProcessingIndex(kFirst));
	EXPECT_TRUE(ReindexIsProcessingIndex(kSecond));

	DropReindexPending(kSecond);
	EXPECT_FALSE(ReindexIsProcessingIndex(kSecond));
	SetReindexPending(both);
	ClearReindexPending();
	EXPECT_FALSE(ReindexIsProcessingIndex(kFirst) || ReindexIsProcessingIndex(kSecond));
	EXPECT_FALSE(ReindexIsProcessingIndex(InvalidOid));
}

/*
 * A rebuild gives the index a new file and makes an index left invalid and
 * dead whole again; with a unique index's checks skipped (as TRUNCATE
 * rebuilds) its flags are left as they were.
 */
TEST_F(ReindexTest, RebuildRestoresTheFlagsUnlessConstraintChecksWereSkipped)
{
	struct Case
	{
		const char *what;
		const char *create;
		bool		skip_constraint_checks;
		const char *flags_after;
	};
	const Case	cases[] = {
		{"unique, checked", "CREATE UNIQUE INDEX ri ON rt (a)", false, "111"},
		{"unique, checks skipped", "CREATE UNIQUE INDEX ri ON rt (a)", true, "000"},
		{"plain, checks skipped", "CREATE INDEX ri ON rt (a)", true, "111"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_run_utility("CREATE TABLE rt (a int)");
		vq_test_run_utility(c.create);

		const Oid	index = RelnameGetRelid("ri");
		const Oid	before = relfilenode(index);

		/* As a failed concurrent drop leaves it: each step seen by the next. */
		index_set_state_flags(index, VQ_INDEX_CLEAR_VALID);
		CommandCounterIncrement();
		index_set_state_flags(index, VQ_INDEX_SET_DEAD);
		CommandCounterIncrement();
		ASSERT_EQ(flags(index), "000");

		reindex_index(index, c.skip_constraint_checks);
		CommandCounterIncrement();
		EXPECT_NE(relfilenode(index), before);
		EXPECT_EQ(flags(index), c.flags_after);
		EXPECT_FALSE(ReindexIsProcessingIndex(index));
		vq_test_run_utility("DROP TABLE rt");
	}
}

/* Every index of the table and of its TOAST table gets a new file; a table without any says so. */
TEST_F(ReindexTest, TableRebuildCoversItsIndexesAndTheToastTables)
{
	vq_test_run_utility("CREATE TABLE rt (a int PRIMARY KEY, b int UNIQUE, t text)");
	vq_test_run_utility("CREATE TABLE bare (a int)");

	const Oid	table = RelnameGetRelid("rt");
	Relation	rel = relation_open(table, AccessShareLock);
	const Oid	toast = rel->classRow->reltoastrelid;

	relation_close(rel, AccessShareLock);
	ASSERT_NE(toast, InvalidOid);

	Relation	toastrel = relation_open(toast, AccessShareLock);
	List	   *toast_indexes = RelationGetIndexList(toastrel);

	relation_close(toastrel, AccessShareLock);
	ASSERT_EQ(list_length(toast_indexes), 1);

	const Oid	indexes[] = {RelnameGetRelid("rt_pkey"), RelnameGetRelid("rt_b_key"), lfirst_oid(list_head(toast_indexes))};
	Oid			before[3];

	for (int i = 0; i < 3; i++)
		before[i] = relfilenode(indexes[i]);

	EXPECT_TRUE(reindex_relation(table, REINDEX_REL_PROCESS_TOAST | REINDEX_REL_SUPPRESS_INDEX_USE));
	CommandCounterIncrement();
	for (int i = 0; i < 3; i++)
		EXPECT_NE(relfilenode(indexes[i]), before[i]) << "index " << i;
	/* Without the TOAST flag the TOAST table's index keeps its file. */
	const Oid	toast_index_file = relfilenode(indexes[2]);

	EXPECT_TRUE(reindex_relation(table, 0));
	CommandCounterIncrement();
	EXPECT_EQ(relfilenode(indexes[2]), toast_index_file);

	EXPECT_FALSE(reindex_relation(RelnameGetRelid("bare"), REINDEX_REL_PROCESS_TOAST));
	EXPECT_FALSE(ReindexIsProcessingIndex(indexes[0]));
}

}								/* namespace */
