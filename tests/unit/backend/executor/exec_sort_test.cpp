/*
 * exec_sort_test.cpp
 *	  The Sort node on plans built here, over a VALUES scan of (int4, text)
 *	  rows: orders by several keys with directions and nulls placement, in
 *	  memory and spilled under the smallest work_mem; backward reads, mark
 *	  and restore of a node started with those capabilities; a rescan that
 *	  only rewinds when nothing changed, and one that sorts again under a
 *	  new bound or changed parameters below.
 */
#include "exec_state_fixture.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "executor/execProcnode.h"
#include "executor/nodeSort.h"
#include "executor/planstate_setup.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "nodes/value.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/tuplesort.h"

namespace
{

// An a without a value stands for SQL NULL; b cannot be null, which row_text relies on.
struct Row
{
	std::optional<int> a;
	std::string b;
};

/* One sort key: column, operator name, nulls first. */
struct Key
{
	int16		col;
	const char *op;
	bool		nulls_first;
};

// Both operands get the same type, so "<" resolves to the int4 or the text operator depending on
// the key column.
Oid
op_of(const char *name, Oid type)
{
	return OpernameGetOprid(lappend(NIL, makeString(pstrdup(name))), type, type);
}

// Both columns refer to range table entry 1, which SetUp creates. The same list serves the scan,
// Sort and Limit, as the latter two hand rows on without projecting.
List *
two_column_tlist()
{
	return lappend(lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::int4, -1, InvalidOid,
																				  0)),
												1, pstrdup("column1"), false)),
				   makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 2, type_oid::text, -1, collation_oid::C, 0)), 2,
								   pstrdup("column2"), false));
}

ValuesScan *
values_of(const std::vector<Row> &rows)
{
	ValuesScan *scan = makeNode(ValuesScan);

	scan->scanrelid = 1;
	// For a null, the 0 is only a filler beside the null flag. The text is copied by
	// cstring_to_text, so the plan keeps no pointer into the caller's rows.
	for (const Row &r : rows)
		scan->values_lists = lappend(
			scan->values_lists,
			lappend(lappend(NIL, makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(r.a.value_or(0)),
										   !r.a.has_value(), true)),
					makeConst(type_oid::text, -1, collation_oid::C, -1, PointerGetDatum(cstring_to_text(r.b.c_str())),
							  false, false)));
	scan->targetlist = two_column_tlist();
	return scan;
}

Sort *
sort_of(Plan *child, const std::vector<Key> &keys)
{
	Sort	   *sort = makeNode(Sort);
	const int	n = static_cast<int>(keys.size());

	// The four key arrays run in parallel, one entry per key in order of significance, with
	// numCols as their common length.
	sort->lefttree = child;
	sort->targetlist = two_column_tlist();
	sort->numCols = n;
	sort->sortColIdx = palloc_array<int16>(static_cast<size_t>(n));
	sort->sortOperators = palloc_array<Oid>(static_cast<size_t>(n));
	sort->collations = palloc_array<Oid>(static_cast<size_t>(n));
	sort->nullsFirst = palloc_array<bool>(static_cast<size_t>(n));
	for (int i = 0; i < n; i++)
	{
		const Oid	type = keys[static_cast<size_t>(i)].col == 1 ? type_oid::int4 : type_oid::text;

		sort->sortColIdx[i] = keys[static_cast<size_t>(i)].col;
		sort->sortOperators[i] = op_of(keys[static_cast<size_t>(i)].op, type);
		// Text keys need a collation, int4 keys have none. C compares bytes, which puts "B" before
		// "a" whatever the server's locale.
		sort->collations[i] = type == type_oid::text ? collation_oid::C : InvalidOid;
		sort->nullsFirst[i] = keys[static_cast<size_t>(i)].nulls_first;
	}
	return sort;
}

/* "a|b" of the slot's row, "end" for none. */
std::string
row_text(TupleTableSlot *slot)
{
	// The end of the rows may show as a null pointer or as an empty slot; both read as "end".
	if (slot == nullptr || slot->is_empty)
		return "end";

	bool		anull;
	bool		bnull;
	const Datum a = slot_getattr(slot, 1, &anull);
	const Datum b = slot_getattr(slot, 2, &bnull);

	return (anull ? std::string("NULL") : std::to_string(DatumGetInt32(a))) + "|" +
		text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(b)));
}

// Needs a live sorter, so at least one row must have been fetched since startup or since a rescan
// that discarded the sort.
std::string
method_of(SortExec *node)
{
	const char *method;
	const char *space;
	long		used;

	tuplesort_get_stats(node->sort, &method, &space, &used);
	return method;
}

class ExecSortTest : public ExecStateTest
{
protected:
	void SetUp() override
	{
		ExecStateTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so without this
		// check the code below could use an estate that was never built.
		if (HasFatalFailure())
			return;

		RangeTblEntry *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_VALUES;
		rte->eref = makeAlias("*VALUES*", lappend(lappend(NIL, makeString(pstrdup("column1"))),
												  makeString(pstrdup("column2"))));
		// Replaces the list, making this entry number 1, the index that values_of and
		// two_column_tlist hard-code.
		estate_->range_table = lappend(NIL, rte);
		savedWorkMem_ = work_mem;
	}
	void TearDown() override
	{
		work_mem = savedWorkMem_;
		// A test may stop while reading backward, so the direction is put back before the base
		// class tears down; the estate is null if setup failed.
		if (estate_ != nullptr)
			estate_->direction = ForwardScanDirection;
		ExecStateTest::TearDown();
	}

	/* Every row forward, as text. */
	static std::vector<std::string> all_rows(PlanState *node)
	{
		std::vector<std::string> rows;

		for (;;)
		{
			const std::string r = row_text(ExecProcNode(node));

			if (r == "end")
				return rows;
			rows.push_back(r);
		}
	}

	int			savedWorkMem_ = 0;
};

// Holds ties on a (1 and 3), a null, and "b" against "B", so that a second key, nulls placement
// and collation each change the result.
const std::vector<Row> kRows = {{3, "c"}, {std::nullopt, "n"}, {1, "b"}, {3, "a"}, {1, "B"}, {2, "x"}};

}								/* namespace */

TEST_F(ExecSortTest, RowsComeOutByTheKeysInOrder)
{
	const struct
	{
		const char *what;
		std::vector<Key> keys;
		std::vector<std::string> rows;
	}			cases[] = {
		{"a ascending, nulls last; then b", {{1, "<", false}, {2, "<", false}},
		 {"1|B", "1|b", "2|x", "3|a", "3|c", "NULL|n"}},
		{"a descending, nulls first; then b descending", {{1, ">", true}, {2, ">", false}},
		 {"NULL|n", "3|c", "3|a", "2|x", "1|b", "1|B"}},
		{"a ascending, nulls first", {{1, "<", true}, {2, "<", false}},
		 {"NULL|n", "1|B", "1|b", "2|x", "3|a", "3|c"}},
		{"b alone, in the C collation", {{2, "<", false}}, {"1|B", "3|a", "1|b", "3|c", "NULL|n", "2|x"}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		PlanState  *node = ExecInitNode(sort_of(values_of(kRows), c.keys), estate_, 0);

		EXPECT_EQ(nodeTag(node), T_SortState);
		// No capability was requested at startup, so the sort need support only one forward pass.
		EXPECT_FALSE(reinterpret_cast<SortExec *>(node)->random_access);
		EXPECT_EQ(all_rows(node), c.rows);
		// Asking again after the end must give the end again, not restart the output.
		EXPECT_EQ(row_text(ExecProcNode(node)), "end");
		ExecEndNode(node);
	}
}

TEST_F(ExecSortTest, ASpilledSortGivesTheSameOrder)
{
	std::vector<Row> rows;

	// 7919 shares no factor with 6000, so the keys are 0 to 5999 once each in scattered order: 0,
	// 1919, 3838 and so on. The 40-byte strings bring the data well above 64 kB.
	for (int i = 0; i < 6000; i++)
		rows.push_back({(i * 7919) % 6000, std::string(40, static_cast<char>('a' + i % 26))});

	// work_mem is in kilobytes: 64 forces a spill to disk, 65536 holds everything in memory.
	// TearDown restores the setting.
	for (int budget : {64, 65536})
	{
		SCOPED_TRACE(budget);
		work_mem = budget;

		PlanState  *node = ExecInitNode(sort_of(values_of(rows), {{1, ">", false}}), estate_, 0);
		std::vector<std::string> got = all_rows(node);

		ASSERT_EQ(got.size(), rows.size());
		// Keys are distinct and descending, so row i must hold 5999 - i. The loop stops at the
		// first mismatch, since one misplaced row could cause thousands of failures.
		for (size_t i = 0; i < got.size(); i++)
			if (got[i].substr(0, got[i].find('|')) != std::to_string(5999 - static_cast<int>(i)))
			{
				ADD_FAILURE() << "row " << i << " is " << got[i];
				break;
			}
		EXPECT_EQ(method_of(reinterpret_cast<SortExec *>(node)), budget == 64 ? "external merge" : "quicksort");
		ExecEndNode(node);
	}
}

TEST_F(ExecSortTest, BackwardMarkAndRestoreWhenTheNodeWasStartedForThem)
{
	/* one step: 'f' forward, 'b' backward, 'm' mark, 'r' restore, 's' rescan */
	const struct
	{
		const char *what;
		std::string steps;
		std::vector<std::string> rows;
	}			cases[] = {
		{"backward after the end", "fffffffbb", {"1|B", "1|b", "2|x", "3|a", "3|c", "NULL|n", "end", "NULL|n", "3|c"}},
		{"restore goes back to the mark", "ffmffrf", {"1|B", "1|b", "2|x", "3|a", "2|x"}},
		{"rescan rewinds", "ffsf", {"1|B", "1|b", "1|B"}},
	};
	// One node serves all cases, so backward and mark support must be requested here, before the
	// sort runs.
	PlanState  *node = ExecInitNode(sort_of(values_of(kRows), {{1, "<", false}, {2, "<", false}}), estate_,
									XFLAG_BACKWARD | XFLAG_MARK);

	EXPECT_TRUE(reinterpret_cast<SortExec *>(node)->random_access);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		std::vector<std::string> rows;

		// Brings the node back to the first row, wherever the previous case left it.
		ExecReScan(node);
		// Only 'f' and 'b' record a row. In "ffmffrf" the mark falls after the second row, so the
		// fetch following the restore returns the third, 2|x, again. In "fffffffbb" the seventh
		// fetch passes the end and the first step back gives the last row.
		for (char step : c.steps)
		{
			if (step == 'f' || step == 'b')
			{
				estate_->direction = step == 'f' ? ForwardScanDirection : BackwardScanDirection;
				rows.push_back(row_text(ExecProcNode(node)));
			}
			else if (step == 'm')
				ExecMarkPos(node);
			else if (step == 'r')
				ExecRestrPos(node);
			else
				ExecReScan(node);
		}
		estate_->direction = ForwardScanDirection;
		EXPECT_EQ(rows, c.rows);
	}
	ExecEndNode(node);
}

TEST_F(ExecSortTest, ARescanSortsAgainOnlyWhenTheBoundOrTheInputChanged)
{
	std::vector<Row> rows;

	for (int i = 25; i >= 1; i--)
		rows.push_back({i, "r"});

	ValuesScan *child = values_of(rows);

	// Without this, the parameter change signalled further down would not register on the child.
	child->allParam = bms_make_singleton(0);	/* reads parameter 0 */

	// Rewind support lets a rescan reuse the finished sort; the steps expecting a rewind depend on
	// it.
	PlanState  *node = ExecInitNode(sort_of(child, {{1, "<", false}}), estate_, XFLAG_REWIND);
	SortExec   *sort = reinterpret_cast<SortExec *>(node);

	// The bound is set by hand, as a Limit node would, and before the first fetch, which performs
	// the sort.
	sort->bounded = true;
	sort->bound = 10;
	EXPECT_EQ(row_text(ExecProcNode(node)), "1|r");
	EXPECT_EQ(method_of(sort), "top-N heapsort");

	// The steps build on one another: each is compared with the bound left by the one before. With
	// 25 rows, a bound of 10 uses the heap, while 20 does not, because 25 is under twice the
	// bound.
	const struct
	{
		const char *what;
		int64		bound;			/* 0: unbounded */
		bool		change_params;
		bool		sorts_again;
		const char *method;
	}			steps[] = {
		{"same bound: rewound", 10, false, false, "top-N heapsort"},
		{"new bound: sorted again", 20, false, true, "quicksort"},
		{"no bound: sorted again", 0, false, true, "quicksort"},
		{"unchanged again: rewound", 0, false, false, "quicksort"},
		{"changed parameters below: sorted again", 0, true, true, "quicksort"},
	};

	for (const auto &s : steps)
	{
		SCOPED_TRACE(s.what);

		TupleSorter *before = sort->sort;

		// The change is signalled on the child alone, so the Sort has to notice it there and drop
		// its stored result.
		if (s.change_params)
			UpdateChangedParamSet(node->outer_child, bms_make_singleton(0));
		sort->bounded = s.bound != 0;
		sort->bound = s.bound;
		ExecReScan(node);
		// A null sorter means the old result was discarded and the next fetch sorts anew;
		// otherwise the very same sorter must remain.
		EXPECT_EQ(sort->sort == nullptr, s.sorts_again);
		if (!s.sorts_again)
		{
			EXPECT_EQ(sort->sort, before);
		}

		/* A bounded sort promises no more rows than the bound: read exactly that many. */
		const int64 wanted = s.bound != 0 ? s.bound : 25;

		for (int64 i = 1; i <= wanted; i++)
			ASSERT_EQ(row_text(ExecProcNode(node)), std::to_string(i) + "|r");
		// Asked only after reading, because a rescan that sorts again leaves no sorter until the
		// first fetch.
		EXPECT_EQ(method_of(sort), s.method);
		if (s.bound == 0)
		{
			EXPECT_EQ(row_text(ExecProcNode(node)), "end");
		}
	}
	ExecEndNode(node);
}

TEST_F(ExecSortTest, ALimitAboveBoundsTheSortToOffsetPlusCount)
{
	std::vector<Row> rows;

	for (int i = 25; i >= 1; i--)
		rows.push_back({i, "r"});

	auto		int8_const = [](int64 v) {
		return reinterpret_cast<Node *>(makeConst(type_oid::int8, -1, InvalidOid, 8, Int64GetDatum(v), false, true));
	};
	const struct
	{
		const char *what;
		int64		offset;
		int64		count;			/* -1: no LIMIT */
		const char *method;
		std::vector<std::string> rows;
	}			cases[] = {
		{"LIMIT 3: a heap of three", 0, 3, "top-N heapsort", {"1|r", "2|r", "3|r"}},
		{"OFFSET 5 LIMIT 2: a heap of seven", 5, 2, "top-N heapsort", {"6|r", "7|r"}},
		{"LIMIT 20: more than half the rows, sorted whole", 0, 20, "quicksort", {}},
		{"OFFSET alone: no bound", 23, -1, "quicksort", {"24|r", "25|r"}},
	};

	// The bound must include skipped rows: OFFSET 5 LIMIT 2 needs the seven smallest to return the
	// sixth and seventh. Without a LIMIT every remaining row is wanted, so the sort stays
	// unbounded.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);

		Limit	   *limit = makeNode(Limit);

		limit->lefttree = reinterpret_cast<Plan *>(sort_of(values_of(rows), {{1, "<", false}}));
		// A null expression means the clause is absent, which is how OFFSET alone and LIMIT alone
		// are built.
		limit->limitOffset = c.offset != 0 ? int8_const(c.offset) : nullptr;
		limit->limitCount = c.count >= 0 ? int8_const(c.count) : nullptr;
		limit->targetlist = two_column_tlist();

		PlanState  *node = ExecInitNode(reinterpret_cast<Plan *>(limit), estate_, 0);
		std::vector<std::string> got = all_rows(node);
		SortExec   *sort = reinterpret_cast<SortExec *>(node->outer_child);

		EXPECT_EQ(sort->bounded, c.count >= 0);
		if (c.count >= 0)
		{
			EXPECT_EQ(sort->bound, c.offset + c.count);
		}
		EXPECT_EQ(method_of(sort), c.method);
		// An empty expected list does not mean no rows: the LIMIT 20 case uses it to have only the
		// number of rows checked.
		if (!c.rows.empty())
		{
			EXPECT_EQ(got, c.rows);
		}
		else
		{
			EXPECT_EQ(got.size(), static_cast<size_t>(c.count));
		}
		ExecEndNode(node);
	}
}
