/*
 * tuplestore_test.cpp
 *	  Tuple stores, each case in memory and spilled to a temporary file
 *	  (a budget of 64 kB against rows of about 200 bytes): forward and
 *	  backward reads with their ends, rescans, readers that wait at the
 *	  end while rows are appended, read pointers that keep their places
 *	  across the spill and across appends while the file is read, trimming
 *	  with the row before the slowest reader kept, the capability checks,
 *	  who owns a row read, clearing, and the temporary file's life.
 */
#include "vq_test_cluster.h"

#include <filesystem>
#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "utils/builtins.h"
#include "utils/tuplestore.h"

namespace
{

constexpr int kNone = -1;
constexpr int kSmallBudget = 64;	/* kB: spills after a few hundred rows */
constexpr int kLargeBudget = 64 * 1024;

/* What a case runs on: the budget and how many rows make up the store. */
struct Mode
{
	const char *name;
	int			budget_kb;
	int			rows;
	bool		spills;
};
const Mode	kModes[] = {
	{"in memory", kLargeBudget, 1000, false},
	{"in memory, the row array grown", kLargeBudget, 5000, false},
	{"spilled", kSmallBudget, 1000, true},
};

class TuplestoreTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		begin();
		desc_ = CreateTemplateTupleDesc(2, false);
		TupleDescInitEntry(desc_, 1, "id", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc_, 2, "pad", type_oid::text, -1, 0);
		slot_ = MakeSingleTupleTableSlot(desc_);
	}
	void TearDown() override
	{
		if (slot_ != nullptr)
			ExecDropSingleTupleTableSlot(slot_);
		VqClusterSessionTest::TearDown();
	}

	static std::string pad_of(int id) { return std::string(180, static_cast<char>('a' + id % 26)); }

	void put(TupleStoreHandle *store, int from, int to)
	{
		for (int id = from; id <= to; id++)
		{
			Datum		values[2] = {Int32GetDatum(id), PointerGetDatum(cstring_to_text(pad_of(id).c_str()))};
			bool		nulls[2] = {false, false};

			tuplestore_putvalues(store, desc_, values, nulls);
		}
	}

	/* The id of the slot's row, checked against its padding. */
	int id_in_slot()
	{
		bool		isnull;
		const int	id = DatumGetInt32(slot_getattr(slot_, 1, &isnull));
		char	   *pad = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(slot_getattr(slot_, 2, &isnull))));

		EXPECT_EQ(std::string(pad), pad_of(id)) << "row " << id;
		return id;
	}

	/* The id of the next row of the active pointer, kNone at the end. */
	int next(TupleStoreHandle *store, bool forward = true, bool copy = false)
	{
		if (!tuplestore_gettupleslot(store, forward, copy, slot_))
		{
			EXPECT_TRUE(slot_->is_empty);
			return kNone;
		}
		return id_in_slot();
	}

	std::vector<int> read_all(TupleStoreHandle *store, bool forward = true)
	{
		std::vector<int> ids;

		for (int id; (id = next(store, forward)) != kNone;)
			ids.push_back(id);
		return ids;
	}

	static std::vector<int> range(int from, int to, int step = 1)
	{
		std::vector<int> ids;

		for (int id = from; step > 0 ? id <= to : id >= to; id += step)
			ids.push_back(id);
		return ids;
	}

	static int temp_files()
	{
		int			n = 0;

		if (std::filesystem::exists("base/vqsql_tmp"))
			for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("base/vqsql_tmp"))
				n++;
		return n;
	}

	TupleDesc	desc_ = nullptr;
	TupleTableSlot *slot_ = nullptr;
};

TEST_F(TuplestoreTest, ForwardAndBackwardReadsStopAtBothEndsAndRescanStartsOver)
{
	for (const Mode &m : kModes)
	{
		SCOPED_TRACE(m.name);
		const int	files_before = temp_files();
		TupleStoreHandle *store = tuplestore_begin_heap(true, false, m.budget_kb);

		put(store, 1, m.rows);
		EXPECT_EQ(tuplestore_in_memory(store), !m.spills);
		EXPECT_EQ(temp_files(), files_before + (m.spills ? 1 : 0));

		EXPECT_EQ(read_all(store), range(1, m.rows));
		EXPECT_TRUE(tuplestore_ateof(store));
		EXPECT_EQ(next(store), kNone) << "the end stays the end";

		/* From the end backward: the last row first, then none past the first row. */
		EXPECT_EQ(read_all(store, false), range(m.rows, 1, -1));
		EXPECT_FALSE(tuplestore_ateof(store));
		EXPECT_EQ(next(store), 1) << "forward after running off the start";
		EXPECT_EQ(next(store), 2);
		/* Backward after forward gives the row before the one returned last. */
		EXPECT_EQ(next(store, false), 1);
		EXPECT_EQ(next(store, false), kNone);

		EXPECT_TRUE(tuplestore_advance(store, true));
		EXPECT_EQ(next(store), 2) << "advance skipped row 1";

		tuplestore_rescan(store);
		EXPECT_FALSE(tuplestore_ateof(store));
		EXPECT_EQ(next(store), 1);

		tuplestore_end(store);
		EXPECT_EQ(temp_files(), files_before) << "the file goes with the store";
	}
}

TEST_F(TuplestoreTest, AWaitingReaderSeesAppendedRowsButTheActiveOneStaysAtTheEnd)
{
	for (const Mode &m : kModes)
	{
		SCOPED_TRACE(m.name);
		TupleStoreHandle *store = tuplestore_begin_heap(false, false, m.budget_kb);
		const int	other = tuplestore_alloc_read_pointer(store, XFLAG_REWIND);

		put(store, 1, m.rows);
		EXPECT_EQ(read_all(store), range(1, m.rows));
		tuplestore_select_read_pointer(store, other);
		EXPECT_EQ(read_all(store), range(1, m.rows));
		tuplestore_select_read_pointer(store, 0);

		put(store, m.rows + 1, m.rows + 2);
		EXPECT_EQ(next(store), kNone) << "the active pointer at the end does not move";
		tuplestore_select_read_pointer(store, other);
		EXPECT_EQ(read_all(store), range(m.rows + 1, m.rows + 2));
		tuplestore_end(store);
	}
}

TEST_F(TuplestoreTest, PointersKeepTheirPlacesAcrossTheSpillAndAcrossAppendsWhileReading)
{
	TupleStoreHandle *store = tuplestore_begin_heap(true, false, kSmallBudget);
	const int	second = tuplestore_alloc_read_pointer(store, XFLAG_REWIND | XFLAG_BACKWARD);

	put(store, 1, 10);
	EXPECT_EQ(read_all(store).size(), 10u);	/* pointer 0 waits at the end */
	EXPECT_EQ(next(store, false), 10);
	EXPECT_EQ(next(store, false), 9);		/* pointer 0: forward gives 10 next */
	tuplestore_select_read_pointer(store, second);
	EXPECT_EQ(next(store), 1);
	EXPECT_EQ(next(store), 2);				/* second: next row is 3 */

	put(store, 11, 1000);
	ASSERT_FALSE(tuplestore_in_memory(store));

	EXPECT_EQ(next(store), 3);
	tuplestore_select_read_pointer(store, 0);
	EXPECT_EQ(next(store), 10);
	EXPECT_EQ(next(store), 11);
	tuplestore_select_read_pointer(store, second);
	EXPECT_EQ(next(store), 4);
	EXPECT_EQ(next(store, false), 3) << "backward on the file";

	/* An append while the file is read goes to its end; the reader resumes where it was. */
	put(store, 1001, 1001);
	EXPECT_EQ(next(store), 4);
	tuplestore_select_read_pointer(store, 0);
	EXPECT_EQ(read_all(store), range(12, 1001));
	EXPECT_EQ(next(store, false), 1001);

	/* A copied pointer continues where its source was, also when the source is active. */
	tuplestore_select_read_pointer(store, second);
	tuplestore_copy_read_pointer(store, second, 0);
	EXPECT_EQ(next(store), 5);
	tuplestore_select_read_pointer(store, 0);
	EXPECT_EQ(next(store), 5);

	/* A new pointer starts where pointer 0 is, also while pointer 0 reads the file. */
	const int	third = tuplestore_alloc_read_pointer(store, XFLAG_REWIND);

	tuplestore_select_read_pointer(store, third);
	EXPECT_EQ(next(store), 6);
	tuplestore_end(store);
}

TEST_F(TuplestoreTest, TrimmingKeepsTheRowBeforeTheSlowestReaderAndNothingWithRewind)
{
	struct Case
	{
		const char *what;
		int			slow_reads;		/* rows the slow pointer has read */
		bool		rewind;			/* the slow pointer may rewind: nothing is trimmed */
		int			backward;		/* what the slow pointer reads backward afterwards */
	};
	const Case	cases[] = {
		{"little trimmed: the array is not compacted", 10, false, kNone},
		{"half trimmed: the array is compacted", 50, false, kNone},
		{"a rewind-capable pointer keeps every row", 10, true, 9},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TupleStoreHandle *store = tuplestore_begin_heap(false, false, kLargeBudget);

		tuplestore_set_eflags(store, 0);

		const int	slow = tuplestore_alloc_read_pointer(store, XFLAG_BACKWARD | (c.rewind ? XFLAG_REWIND : 0));

		put(store, 1, 100);
		for (int i = 0; i < 60; i++)
			(void) tuplestore_advance(store, true);
		tuplestore_select_read_pointer(store, slow);
		for (int i = 1; i <= c.slow_reads; i++)
			EXPECT_EQ(next(store), i);

		/* The slot holds the slow reader's last row without a copy; it must survive. */
		tuplestore_trim(store);
		EXPECT_EQ(id_in_slot(), c.slow_reads);

		EXPECT_EQ(next(store, false), c.backward);
		EXPECT_EQ(next(store), c.slow_reads);
		EXPECT_EQ(read_all(store), range(c.slow_reads + 1, 100));
		tuplestore_select_read_pointer(store, 0);
		EXPECT_EQ(read_all(store), range(61, 100));
		tuplestore_end(store);
	}
}

TEST_F(TuplestoreTest, CapabilitiesCanOnlyBeAddedBeforeTheFirstRow)
{
	struct Case
	{
		const char *what;
		bool		random_access;
		int			rows_before;
		int			asked;
		bool		refused;
	};
	const Case	cases[] = {
		{"backward before any row", false, 0, XFLAG_BACKWARD, false},
		{"backward after a row", false, 1, XFLAG_BACKWARD, true},
		{"backward after a row, already in the union", true, 1, XFLAG_BACKWARD, false},
		{"rewind after a row, already in the union", false, 1, XFLAG_REWIND, false},
		{"mark after a row", true, 1, XFLAG_MARK, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TupleStoreHandle *store = tuplestore_begin_heap(c.random_access, false, kLargeBudget);

		put(store, 1, c.rows_before);

		CaughtError e = catch_error([&] { (void) tuplestore_alloc_read_pointer(store, c.asked); });

		EXPECT_EQ(e.raised, c.refused);
		if (c.refused)
		{
			EXPECT_EQ(e.message, "too late to require new tuplestore eflags");
		}
		tuplestore_end(store);
	}

	TupleStoreHandle *store = tuplestore_begin_heap(false, false, kLargeBudget);

	put(store, 1, 1);
	EXPECT_EQ(catch_error([&] { tuplestore_set_eflags(store, XFLAG_BACKWARD); }).message,
			  "too late to call tuplestore_set_eflags");
	tuplestore_end(store);
}

TEST_F(TuplestoreTest, RowsFromMemoryAreBorrowedUnlessCopiedAndRowsFromTheFileBelongToTheSlot)
{
	for (const Mode &m : kModes)
	{
		SCOPED_TRACE(m.name);
		TupleStoreHandle *store = tuplestore_begin_heap(false, false, m.budget_kb);

		put(store, 1, m.rows);
		EXPECT_EQ(next(store, true, false), 1);
		EXPECT_EQ(slot_->should_free_min, m.spills);
		EXPECT_EQ(next(store, true, true), 2);
		EXPECT_TRUE(slot_->should_free_min);
		ExecClearTuple(slot_);
		tuplestore_end(store);
	}
}

TEST_F(TuplestoreTest, ClearingDropsRowsAndFileAndStartsOverInMemory)
{
	const int	files_before = temp_files();
	TupleStoreHandle *store = tuplestore_begin_heap(true, false, kSmallBudget);
	const int	other = tuplestore_alloc_read_pointer(store, XFLAG_REWIND);

	put(store, 1, 1000);
	EXPECT_EQ(next(store), 1);
	tuplestore_clear(store);
	EXPECT_TRUE(tuplestore_in_memory(store));
	EXPECT_EQ(temp_files(), files_before);
	EXPECT_EQ(next(store), kNone);

	put(store, 7, 8);
	tuplestore_rescan(store);
	EXPECT_EQ(read_all(store), range(7, 8));
	tuplestore_select_read_pointer(store, other);
	EXPECT_EQ(read_all(store), range(7, 8));
	tuplestore_end(store);
}

TEST_F(TuplestoreTest, SlotsAndHeapTuplesAreStoredAsTheSameRows)
{
	TupleStoreHandle *store = tuplestore_begin_heap(false, false, kLargeBudget);
	Datum		values[2] = {Int32GetDatum(5), PointerGetDatum(cstring_to_text(pad_of(5).c_str()))};
	bool		nulls[2] = {false, false};
	HeapTuple	tuple = heap_form_tuple(desc_, values, nulls);

	tuplestore_puttuple(store, tuple);
	ExecStoreTuple(tuple, slot_, InvalidBuffer, false);
	tuplestore_puttupleslot(store, slot_);
	ExecClearTuple(slot_);
	heap_freetuple(tuple);

	EXPECT_EQ(read_all(store), std::vector<int>({5, 5}));
	tuplestore_end(store);
}

}								/* namespace */
