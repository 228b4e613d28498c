/*
 * index_maintenance_test.cpp
 *	  The index entries of new rows in a session of the test cluster: rows
 *	  go into a table's indexes through the executor's index upkeep, which
 *	  enforces unique and exclusion constraints (a null never conflicts, a
 *	  partial index skips rows its predicate rejects), rebuilding an
 *	  exclusion constraint's index checks the rows already stored, and the
 *	  validation of a concurrent build adds the rows its index lacks,
 *	  exactly once.
 */
#include "vq_test.h"
#include "catalog_session_test.h"
#include "vq_test_utility.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "executor/execIndexing.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"

namespace
{

using IndexMaintenanceTest = CatalogCommandTest;

/* One int4 value of a row: nullopt is a null. */
using Value = std::optional<int32>;

/*
 * Writes rows into a table of one int4 column, as the table-modification
 * node does: the heap row, then (unless heap_only) its index entries.
 */
class RowWriter
{
public:
	explicit RowWriter(const char *table)
	{
		rel_ = heap_open(RelnameGetRelid(table), RowExclusiveLock);
		estate_ = CreateExecutorState();
		rri_ = makeNode(ResultRelInfo);
		rri_->relation = rel_;
		ExecOpenIndices(rri_);
		estate_->active_result_relation = rri_;
		slot_ = MakeSingleTupleTableSlot(RelationGetDescr(rel_));
	}
	~RowWriter()
	{
		ExecDropSingleTupleTableSlot(slot_);
		ExecCloseIndices(rri_);
		FreeExecutorState(estate_);
		relation_close(rel_, NoLock);
	}

	int index_count() const { return rri_->index_count; }

	/* The OIDs the index upkeep returned for the row. */
	List *insert(Value v, bool heap_only = false)
	{
		Datum		datum = Int32GetDatum(v.value_or(0));
		bool		isnull = !v.has_value();
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel_), &datum, &isnull);

		heap_insert(rel_, tup, GetCurrentCommandId(true), 0, nullptr);
		last_ = tup->t_self;
		if (heap_only)
			return NIL;
		ExecStoreTuple(tup, slot_, InvalidBuffer, false);
		return ExecInsertIndexTuples(slot_, &tup->t_self, estate_);
	}

	/* The locator of the row written last. */
	ItemPointerData last() const { return last_; }

private:
	ItemPointerData last_ = {};
	Relation	rel_ = nullptr;
	ExecutorState *estate_ = nullptr;
	ResultRelInfo *rri_ = nullptr;
	TupleTableSlot *slot_ = nullptr;
};

/*
 * Each case writes its rows in order, in a transaction of its own; the last
 * one either goes in (no error expected) or fails with the message given.
 */
TEST_F(IndexMaintenanceTest, NewRowsAreCheckedAgainstTheTablesConstraints)
{
	struct Case
	{
		const char *what;
		std::vector<const char *> ddl;
		std::vector<Value> rows;
		int			sqlstate;	/* 0: every row goes in */
		const char *message;
		const char *detail;		/* null: not compared (an expression column's name) */
	};
	const Case	cases[] = {
		{"equal keys under an exclusion constraint", {"CREATE TABLE x (c int4, EXCLUDE (c WITH =))"}, {1, 2, 1},
		 ERRCODE_EXCLUSION_VIOLATION, "conflicting key value violates exclusion constraint \"x_c_excl\"",
		 "Key (c)=(1) conflicts with existing key (c)=(1)."},
		{"nulls never conflict", {"CREATE TABLE x (c int4, EXCLUDE (c WITH =))"},
		 {std::nullopt, std::nullopt, 1, std::nullopt}, 0, "", ""},
		{"a lossy hash index is rechecked with the operator",
		 {"CREATE TABLE x (c int4, EXCLUDE USING hash (c WITH =))"}, {5, 6, 7, 6}, ERRCODE_EXCLUSION_VIOLATION,
		 "conflicting key value violates exclusion constraint \"x_c_excl\"",
		 "Key (c)=(6) conflicts with existing key (c)=(6)."},
		{"distinct keys", {"CREATE TABLE x (c int4, EXCLUDE (c WITH =))"}, {1, 2, 3}, 0, "", ""},
		{"a unique index", {"CREATE TABLE x (c int4)", "CREATE UNIQUE INDEX x_u ON x (c)"}, {4, 4},
		 ERRCODE_UNIQUE_VIOLATION, "duplicate key value violates unique constraint \"x_u\"",
		 "Key (c)=(4) already exists."},
		{"rows outside a partial unique index",
		 {"CREATE TABLE x (c int4)", "CREATE UNIQUE INDEX x_u ON x (c) WHERE c > 0"}, {-1, -1, 0, 0, 3}, 0, "",
		 ""},
		{"rows inside a partial unique index",
		 {"CREATE TABLE x (c int4)", "CREATE UNIQUE INDEX x_u ON x (c) WHERE c > 0"}, {-1, 3, 3},
		 ERRCODE_UNIQUE_VIOLATION, "duplicate key value violates unique constraint \"x_u\"",
		 "Key (c)=(3) already exists."},
		{"an expression index under a unique constraint",
		 {"CREATE TABLE x (c int4)", "CREATE UNIQUE INDEX x_u ON x ((c % 10))"}, {1, 2, 12},
		 ERRCODE_UNIQUE_VIOLATION, "duplicate key value violates unique constraint \"x_u\"",
		 nullptr},
	};

	vq_test_abort_command();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		for (const char *sql : c.ddl)
			vq_test_run_utility(sql);

		CaughtError e = catch_error([&] {
			RowWriter writer("x");

			for (const Value &v : c.rows)
			{
				List	   *recheck = writer.insert(v);

				/* Immediate constraints leave nothing to check later. */
				EXPECT_EQ(recheck, NIL);
			}
		});

		if (c.sqlstate == 0)
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_TRUE(e.raised);
			EXPECT_EQ(e.sqlerrcode, c.sqlstate);
			EXPECT_EQ(e.message, c.message);
			if (c.detail != nullptr)
			{
				EXPECT_EQ(e.detail, c.detail);
			}
			EXPECT_EQ(e.table, "x");
		}
		vq_test_abort_command();
	}
	vq_test_start_command();
}

/* A table without indexes opens none and gets no entries. */
TEST_F(IndexMaintenanceTest, ATableWithoutIndexesHasNothingToMaintain)
{
	vq_test_run_utility("CREATE TABLE bare (c int4)");

	RowWriter	writer("bare");

	EXPECT_EQ(writer.index_count(), 0);
	EXPECT_EQ(writer.insert(1), NIL);
	EXPECT_EQ(writer.insert(1), NIL);
}

/*
 * Rebuilding an exclusion constraint's index checks the stored rows: rows
 * written past the index conflict there, with the new constraint's wording;
 * rows that do not conflict (nulls among them) rebuild cleanly.
 */
TEST_F(IndexMaintenanceTest, RebuildingAnExclusionIndexChecksTheStoredRows)
{
	struct Case
	{
		const char *what;
		std::vector<Value> rows;
		const char *message;	/* "" when the rebuild succeeds */
		const char *detail;
	};
	const Case	cases[] = {
		{"a conflict among stored rows", {7, 8, 7}, "could not create exclusion constraint \"x_c_excl\"",
		 "Key (c)=(7) conflicts with key (c)=(7)."},
		{"nulls and distinct keys", {std::nullopt, 8, std::nullopt, 9}, "", ""},
	};

	vq_test_abort_command();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		vq_test_run_utility("CREATE TABLE x (c int4, EXCLUDE (c WITH =))");
		{
			RowWriter	writer("x");

			for (const Value &v : c.rows)
				(void) writer.insert(v, true);
		}
		CommandCounterIncrement();

		CaughtError e = catch_error([&] { reindex_index(RelnameGetRelid("x_c_excl"), false); });

		if (*c.message == '\0')
			EXPECT_FALSE(e.raised) << e.message;
		else
		{
			EXPECT_EQ(e.sqlerrcode, ERRCODE_EXCLUSION_VIOLATION);
			EXPECT_EQ(e.message, c.message);
			EXPECT_EQ(e.detail, c.detail);
		}
		vq_test_abort_command();
	}
	vq_test_start_command();
}

std::vector<std::pair<uint32, uint32>>
index_entries(const char *index)
{
	return vq_test_index_entries(RelnameGetRelid(index));
}

void
validate(const char *table, const char *index)
{
	CommandCounterIncrement();

	Snapshot	snapshot = RegisterSnapshot(GetTransactionSnapshot());

	validate_index(RelnameGetRelid(table), RelnameGetRelid(index), snapshot);
	UnregisterSnapshot(snapshot);
	CommandCounterIncrement();
}

/*
 * Rows written past the index (as between a concurrent build and the
 * moment the index became ready) get their entries from the validation,
 * each once: a second validation adds nothing, and a row its partial
 * index's predicate rejects gets none.
 */
TEST_F(IndexMaintenanceTest, ValidationAddsTheMissingRowsExactlyOnce)
{
	struct Case
	{
		const char *what;
		const char *index;
		std::vector<Value> indexed;	/* written with their entries */
		std::vector<Value> missed;	/* written past the index */
		size_t		entries;		/* entries after validation */
	};
	const Case	cases[] = {
		{"a plain index", "CREATE INDEX x_i ON x (c)", {1, 2, 3}, {4, std::nullopt, 2}, 6},
		{"nothing missed", "CREATE INDEX x_i ON x (c)", {1, 2}, {}, 2},
		{"everything missed", "CREATE INDEX x_i ON x (c)", {}, {5, 6, 7}, 3},
		{"a partial index", "CREATE INDEX x_i ON x (c) WHERE c > 10", {11, 1}, {12, 2, 13}, 3},
	};

	vq_test_abort_command();
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_start_command();
		vq_test_run_utility("CREATE TABLE x (c int4)");
		vq_test_run_utility(c.index);
		{
			RowWriter	writer("x");

			for (const Value &v : c.indexed)
				(void) writer.insert(v);
			for (const Value &v : c.missed)
				(void) writer.insert(v, true);
		}
		validate("x", "x_i");

		const auto	entries = index_entries("x_i");

		EXPECT_EQ(entries.size(), c.entries);
		EXPECT_EQ(std::set(entries.begin(), entries.end()).size(), entries.size()) << "a row indexed twice";

		validate("x", "x_i");
		EXPECT_EQ(index_entries("x_i"), entries);
		vq_test_abort_command();
	}
	vq_test_start_command();
}

/*
 * A row updated without a new index entry (a heap-only version in its
 * chain) is indexed under the chain's root, which has its entry: the
 * validation adds none for it, also when that root's entry lies behind
 * entries of later rows of the page.
 */
TEST_F(IndexMaintenanceTest, ValidationLeavesHeapOnlyVersionsOfIndexedRowsAlone)
{
	vq_test_run_utility("CREATE TABLE x (c int4, d int4)");
	vq_test_run_utility("CREATE INDEX x_i ON x (c)");

	Relation	rel = heap_open(RelnameGetRelid("x"), RowExclusiveLock);
	ExecutorState *estate = CreateExecutorState();
	ResultRelInfo *rri = makeNode(ResultRelInfo);
	TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));

	rri->relation = rel;
	ExecOpenIndices(rri);
	estate->active_result_relation = rri;

	std::vector<ItemPointerData> tids;

	for (int32 i = 1; i <= 3; i++)
	{
		Datum		values[2] = {Int32GetDatum(i), Int32GetDatum(0)};
		bool		nulls[2] = {false, false};
		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

		heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
		ExecStoreTuple(tup, slot, InvalidBuffer, false);
		(void) ExecInsertIndexTuples(slot, &tup->t_self, estate);
		tids.push_back(tup->t_self);
	}
	CommandCounterIncrement();

	/* Only d changes: the new version of row 1 is heap-only, behind rows 2 and 3. */
	Datum		values[2] = {Int32GetDatum(1), Int32GetDatum(9)};
	bool		nulls[2] = {false, false};
	HeapTuple	newtup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	simple_heap_update(rel, &tids[0], newtup);
	ASSERT_TRUE(heap_is_heap_only(newtup->t_data)) << "the update was not heap-only";
	ExecDropSingleTupleTableSlot(slot);
	ExecCloseIndices(rri);
	FreeExecutorState(estate);
	relation_close(rel, NoLock);

	const auto	before = index_entries("x_i");

	ASSERT_EQ(before.size(), 3u);
	validate("x", "x_i");
	EXPECT_EQ(index_entries("x_i"), before);
}

}								/* namespace */
