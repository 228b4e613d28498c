/*
 * exec_scan_test.cpp
 *	  The scan loop over a scan node whose fetch function reads rows from a
 *	  table of the test: qualification and projection, rows removed by the
 *	  qualification counted when instrumented, target-list sets carried
 *	  over calls, substitute rows of a recheck returned once, and whether a
 *	  target list needs a projection at all.
 */
#include "vq_test.h"
#include "exec_state_fixture.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "utils/memutils.h"

namespace
{

constexpr int64 kNull = kNullColumn;

/* A scan node reading the rows of a test table, first column an int4. */
struct TableScan : ScanState
{
	const std::vector<std::vector<int64>> *rows;
	size_t		next;
	int32		fetches;
	int32		rechecks;
	int32		recheck_accepts_above;	/* the recheck accepts rows whose first column is above this */
};

TupleTableSlot *
table_fetch(ScanState *node)
{
	auto	   *scan = static_cast<TableScan *>(node);

	scan->fetches++;
	if (scan->next >= scan->rows->size())
		return ExecClearTuple(scan->scan_slot);
	ExecStateTest::store_row(scan->scan_slot, (*scan->rows)[scan->next++]);
	return scan->scan_slot;
}

bool
table_recheck(ScanState *node, TupleTableSlot *slot)
{
	auto	   *scan = static_cast<TableScan *>(node);
	bool		is_null;

	scan->rechecks++;
	return DatumGetInt32(slot_getattr(slot, 1, &is_null)) > scan->recheck_accepts_above;
}

/* Qualification "column 1 is even", null when the column is. */
Datum
even_first_column(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	if (progress != nullptr)
		*progress = SET_SINGLE;

	const Datum v = slot_getattr(econtext->scan_tuple, 1, is_null);

	return BoolGetDatum(!*is_null && DatumGetInt32(v) % 2 == 0);
}

/* Qualification "column 2 is above 20"; null, with a true datum, when column 1 is null. */
Datum
second_column_above_20(ExpressionState *, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	if (progress != nullptr)
		*progress = SET_SINGLE;

	bool		null2;

	(void) slot_getattr(econtext->scan_tuple, 1, is_null);
	return BoolGetDatum(*is_null || DatumGetInt32(slot_getattr(econtext->scan_tuple, 2, &null2)) > 20);
}

/* Target-list set: column 1 repeated as many times as column 2 says. */
struct RepeatState : ExpressionState
{
	int32		done;
};

Datum
repeat_first_column(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	auto	   *s = static_cast<RepeatState *>(state);
	bool		null2;
	const int32 times = DatumGetInt32(slot_getattr(econtext->scan_tuple, 2, &null2));

	if (s->done == times)
	{
		s->done = 0;
		*progress = SET_END;
		*is_null = true;
		return 0;
	}
	s->done++;
	*progress = SET_MORE;
	return slot_getattr(econtext->scan_tuple, 1, is_null);
}

/*
 * The same set, which also allocates in the memory it runs in and counts
 * the calls that found the per-row memory holding something already.
 */
struct FreshMemoryState : RepeatState
{
	int			calls;
	int			stale_calls;
};

Datum
repeat_noting_stale_memory(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	auto	   *s = static_cast<FreshMemoryState *>(state);

	s->calls++;
	if (!MemoryContextIsEmpty(vq_per_tuple_memory(econtext)))
		s->stale_calls++;
	(void) palloc(1024);
	return repeat_first_column(state, econtext, is_null, progress);
}

/*
 * Qualification "true" that allocates for each row, in the per-row memory
 * itself or only in a child of it made at its first call, and counts the
 * calls that found the last row's allocation still there.
 */
struct AllocatingQualState : ExpressionState
{
	bool		in_child;
	MemoryContext child;
	int			calls;
	int			stale_calls;
};

Datum
qual_allocating_per_row(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	auto	   *s = static_cast<AllocatingQualState *>(state);
	MemoryContext memory = vq_per_tuple_memory(econtext);

	if (progress != nullptr)
		*progress = SET_SINGLE;
	if (s->in_child)
	{
		if (s->child == nullptr)
			s->child = AllocSetContextCreate(vq_per_tuple_memory(econtext), "per-row child", ALLOCSET_SMALL_SIZES);
		memory = s->child;
	}
	s->calls++;
	if (!MemoryContextIsEmpty(memory))
		s->stale_calls++;
	(void) MemoryContextAlloc(memory, 64);
	*is_null = false;
	return BoolGetDatum(true);
}

class ScanLoopTest : public ExecStateTest
{
protected:
	void SetUp() override
	{
		ExecStateTest::SetUp();
		if (HasFatalFailure())
			return;
		desc_ = int4_desc(2);
	}

	static Var *var(int16 column, Oid type = type_oid::int4, int32 typmod = -1)
	{
		return makeVar(1, column, type, typmod, InvalidOid, 0);
	}

	TableScan *scan_of(const std::vector<std::vector<int64>> *rows, List *targetlist)
	{
		auto	   *scan = reinterpret_cast<TableScan *>(newNode(sizeof(TableScan), T_SeqScanState));
		Scan	   *plan = makeNode(Scan);

		plan->scanrelid = 1;
		plan->targetlist = targetlist;
		scan->plan = plan;
		scan->state = estate_;
		scan->expr_context = CreateExprContext(estate_);
		scan->scan_slot = MakeSingleTupleTableSlot(desc_);
		scan->rows = rows;
		return scan;
	}

	/* Gives the scan a projection of its target list, whose entries have the given states. */
	/*
	 * The entry of a set-returning call, which the test's own state
	 * evaluates (a constant would be stored by the projection unevaluated).
	 */
	static Expr *set_call()
	{
		FuncExpr   *call = makeNode(FuncExpr);

		call->funcresulttype = type_oid::int4;
		call->funcretset = true;
		return reinterpret_cast<Expr *>(call);
	}

	void project(TableScan *scan, List *arg_states, int natts)
	{
		TupleDesc	out = CreateTemplateTupleDesc(natts, false);
		List	   *states = NIL;
		ListElement *tl = list_head(scan->plan->targetlist);
		ListElement *al;

		for (int i = 1; i <= natts; i++)
			TupleDescInitEntry(out, i, "o", type_oid::int4, -1, 0);
		foreach(al, arg_states)
		{
			auto	   *state = makeNode(GenericExprState);

			state->expr = static_cast<Expr *>(lfirst(tl));
			state->arg = static_cast<ExpressionState *>(lfirst(al));
			states = lappend(states, state);
			tl = lnext(tl);
		}
		scan->target_states = states;
		scan->result_slot = MakeSingleTupleTableSlot(out);
		ExecAssignProjectionInfo(scan, desc_);
	}

	static std::vector<std::string> drain(TableScan *scan)
	{
		std::vector<std::string> out;

		for (int guard = 0; guard < 100; guard++)
		{
			TupleTableSlot *slot = ExecScan(scan, table_fetch, table_recheck);

			if (slot->is_empty)
				break;
			out.push_back(text_of(slot));
		}
		return out;
	}

	TupleDesc	desc_ = nullptr;
};

ExpressionState *
evaluator_state(ExpressionEvaluator evaluate, size_t size = sizeof(ExpressionState))
{
	auto	   *state = static_cast<ExpressionState *>(newNode(size, T_ExpressionState));

	state->evaluate = evaluate;
	return state;
}

TEST_F(ScanLoopTest, RowsAreQualifiedAndProjected)
{
	const std::vector<std::vector<int64>> rows = {{1, 10}, {2, 20}, {kNull, 30}, {4, 40}, {5, 50}};
	struct Case
	{
		const char *what;
		bool		qual;
		bool		projection; /* output (b, a) */
		bool		instrumented;
		std::vector<std::string> out;
	};
	const Case	cases[] = {
		{"neither", false, false, false, {"1,10", "2,20", "null,30", "4,40", "5,50"}},
		{"qualification", true, false, true, {"2,20", "4,40"}},
		{"projection", false, true, false, {"10,1", "20,2", "30,null", "40,4", "50,5"}},
		{"both", true, true, true, {"20,2", "40,4"}},
		{"both, not instrumented", true, true, false, {"20,2", "40,4"}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		List	   *tlist = NIL;

		tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(var(2)), 1, nullptr, false));
		tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(var(1)), 2, nullptr, false));

		TableScan  *scan = scan_of(&rows, tlist);

		if (c.qual)
			scan->qual_states = lappend(NIL, evaluator_state(even_first_column));
		if (c.projection)
			project(scan, lappend(lappend(NIL, evaluator_state(nullptr)), evaluator_state(nullptr)), 2);
		if (c.instrumented)
			scan->instrument = InstrAlloc(1, 0);

		EXPECT_EQ(drain(scan), c.out);
		EXPECT_EQ(scan->fetches, static_cast<int32>(rows.size()) + 1) << "one fetch finds the end";
		if (c.instrumented)
		{
			EXPECT_EQ(scan->instrument->removed_first, rows.size() - c.out.size());
		}

		/* At the end the result is empty: the projection slot, or the scan slot without one. */
		TupleTableSlot *end = ExecScan(scan, table_fetch, table_recheck);

		EXPECT_TRUE(end->is_empty);
		EXPECT_EQ(end, c.projection ? scan->projection->slot : scan->scan_slot);
	}
}

/*
 * A condition that is null fails the row whatever its datum says, alone
 * (the loop's one-condition form) or in a list of conditions, where every
 * one must hold.
 */
TEST_F(ScanLoopTest, ANullConditionFailsTheRowAloneOrInAList)
{
	const std::vector<std::vector<int64>> rows = {{1, 10}, {2, 20}, {kNull, 30}, {4, 40}, {6, 50}};
	struct Case
	{
		const char *what;
		std::vector<ExpressionEvaluator> conditions;
		std::vector<std::string> out;
	};
	const Case	cases[] = {
		{"one condition, null with a true datum", {second_column_above_20}, {"4,40", "6,50"}},
		{"two conditions", {even_first_column, second_column_above_20}, {"4,40", "6,50"}},
		{"two conditions, the other order", {second_column_above_20, even_first_column}, {"4,40", "6,50"}},
		{"one condition", {even_first_column}, {"2,20", "4,40", "6,50"}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TableScan  *scan = scan_of(&rows, NIL);

		for (ExpressionEvaluator condition : c.conditions)
			scan->qual_states = lappend(scan->qual_states, evaluator_state(condition));
		EXPECT_EQ(drain(scan), c.out);
	}
}

TEST_F(ScanLoopTest, SetsOfTheTargetListAreFinishedBeforeTheNextFetch)
{
	/* Column b says how many rows each input row yields; the row with 0 yields none. */
	const std::vector<std::vector<int64>> rows = {{1, 2}, {2, 0}, {3, 3}, {4, 1}};
	List	   *tlist = lappend(NIL, makeTargetEntry(set_call(), 1, nullptr, false));
	TableScan  *scan = scan_of(&rows, tlist);

	project(scan, lappend(NIL, evaluator_state(repeat_first_column, sizeof(RepeatState))), 1);
	EXPECT_EQ(drain(scan), (std::vector<std::string>{"1", "1", "3", "3", "3", "4"}));
	EXPECT_FALSE(scan->more_from_tlist);

	/* A rescan forgets a set left half-way. */
	scan->next = 0;
	ExecScan(scan, table_fetch, table_recheck);
	EXPECT_TRUE(scan->more_from_tlist);
	ExecScanReScan(scan);
	EXPECT_FALSE(scan->more_from_tlist);
}

TEST_F(ScanLoopTest, EachRowOfATargetListSetGetsFreshPerRowMemory)
{
	const std::vector<std::vector<int64>> rows = {{1, 3}, {2, 2}};
	List	   *tlist = lappend(NIL, makeTargetEntry(set_call(), 1, nullptr, false));
	TableScan  *scan = scan_of(&rows, tlist);
	auto	   *set = static_cast<FreshMemoryState *>(
		evaluator_state(repeat_noting_stale_memory, sizeof(FreshMemoryState)));

	project(scan, lappend(NIL, set), 1);
	EXPECT_EQ(drain(scan), (std::vector<std::string>{"1", "1", "1", "2", "2"}));
	/* Three and two rows, each set ended by one more call. */
	EXPECT_EQ(set->calls, 7);
	EXPECT_EQ(set->stale_calls, 0) << "a row of the set found the last row's values still allocated";
}

/*
 * The per-row memory is reset before each fetch when something was
 * allocated in it or it has a child (whose allocations the reset empties
 * too); memory left untouched by a row needs no reset call.
 */
TEST_F(ScanLoopTest, EachRowOfAQualificationGetsFreshPerRowMemory)
{
	const std::vector<std::vector<int64>> rows = {{1, 0}, {2, 0}, {3, 0}};

	for (bool in_child : {false, true})
	{
		SCOPED_TRACE(in_child ? "in a child of the per-row memory" : "in the per-row memory");
		TableScan  *scan = scan_of(&rows, NIL);
		auto	   *qual = static_cast<AllocatingQualState *>(
			evaluator_state(qual_allocating_per_row, sizeof(AllocatingQualState)));

		qual->in_child = in_child;
		scan->qual_states = lappend(NIL, qual);
		EXPECT_EQ(drain(scan), (std::vector<std::string>{"1,0", "2,0", "3,0"}));
		EXPECT_EQ(qual->calls, 3);
		EXPECT_EQ(qual->stale_calls, 0) << "a row found the last row's allocation still there";
	}
}

TEST_F(ScanLoopTest, ARecheckReturnsTheSubstituteRowOnce)
{
	const std::vector<std::vector<int64>> rows = {{1, 10}, {2, 20}};
	const int	range_table_size = 2;

	struct Case
	{
		const char *what;
		bool		set;			/* a substitute is given for the scan's entry */
		bool		null_row;
		int32		accepts_above;
		std::vector<std::string> out;
		int32		rechecks;
	};
	const Case	cases[] = {
		{"no substitute for this scan: normal fetches", false, false, 0, {"1,10", "2,20"}, 0},
		{"accepted", true, false, 0, {"7,70"}, 1},
		{"refused by the access conditions", true, false, 7, {}, 1},
		{"a null substitute", true, true, 0, {}, 0},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TableScan  *scan = scan_of(&rows, NIL);

		scan->recheck_accepts_above = c.accepts_above;
		estate_->recheck_tuples = palloc0_array<HeapTuple>(range_table_size);
		estate_->recheck_tuple_set = palloc0_array<bool>(range_table_size);
		estate_->recheck_scan_done = palloc0_array<bool>(range_table_size);

		Datum		values[2] = {Int32GetDatum(7), Int32GetDatum(70)};
		bool		nulls[2] = {false, false};

		estate_->recheck_tuple_set[1] = true;	/* another scan's entry */
		estate_->recheck_tuple_set[0] = c.set;
		estate_->recheck_tuples[0] = c.null_row ? nullptr : heap_form_tuple(desc_, values, nulls);

		EXPECT_EQ(drain(scan), c.out);
		EXPECT_EQ(scan->rechecks, c.rechecks);
		EXPECT_EQ(scan->fetches, c.set ? 0 : 3);
		if (c.set)
		{
			EXPECT_TRUE(estate_->recheck_scan_done[0]);
			/* A rescan lets the substitute be returned again. */
			ExecScanReScan(scan);
			EXPECT_FALSE(estate_->recheck_scan_done[0]);
			EXPECT_EQ(drain(scan), c.out);
		}
		estate_->recheck_tuples = nullptr;
		estate_->recheck_tuple_set = nullptr;
		estate_->recheck_scan_done = nullptr;
	}
}

TEST_F(ScanLoopTest, ATargetListThatIsTheScanRowNeedsNoProjection)
{
	auto		entry = [](Expr *expr, int16 resno) { return makeTargetEntry(expr, resno, nullptr, false); };
	auto		tl = [](std::vector<TargetEntry *> entries) {
		List	   *l = NIL;

		for (TargetEntry *e : entries)
			l = lappend(l, e);
		return l;
	};
	auto		v = [](int16 column, Oid type = type_oid::int4, int32 typmod = -1) {
		return reinterpret_cast<Expr *>(makeVar(1, column, type, typmod, InvalidOid, 0));
	};

	struct Case
	{
		const char *what;
		List	   *tlist;
		bool		projection;
	};
	const Case	cases[] = {
		{"the scan row", tl({entry(v(1), 1), entry(v(2), 2)}), false},
		{"typmod of the column", tl({entry(v(1, type_oid::int4, 0), 1), entry(v(2), 2)}), false},
		{"another typmod", tl({entry(v(1, type_oid::int4, 5), 1), entry(v(2), 2)}), true},
		{"swapped", tl({entry(v(2), 1), entry(v(1), 2)}), true},
		{"fewer columns", tl({entry(v(1), 1)}), true},
		{"an extra entry", tl({entry(v(1), 1), entry(v(2), 2), entry(v(2), 3)}), true},
		{"another type", tl({entry(v(1, type_oid::int8), 1), entry(v(2), 2)}), true},
		{"an expression", tl({entry(v(1), 1), entry(reinterpret_cast<Expr *>(makeBoolConst(true, false)), 2)}), true},
	};

	desc_->attrs[0]->atttypmod = 0;
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		TableScan  *scan = scan_of(nullptr, c.tlist);
		List	   *states = NIL;
		ListElement *l;

		foreach(l, c.tlist)
		{
			auto	   *state = makeNode(GenericExprState);

			state->expr = static_cast<Expr *>(lfirst(l));
			state->arg = evaluator_state(nullptr);
			states = lappend(states, state);
		}
		scan->target_states = states;
		scan->result_slot = MakeSingleTupleTableSlot(desc_);
		ExecAssignScanProjectionInfo(scan);
		EXPECT_EQ(scan->projection != nullptr, c.projection);
	}

	/* A dropped column of the scan row always needs a projection. */
	desc_->attrs[1]->attisdropped = true;

	TableScan  *scan = scan_of(nullptr, tl({entry(v(1), 1), entry(v(2), 2)}));

	scan->result_slot = MakeSingleTupleTableSlot(desc_);
	ExecAssignScanProjectionInfo(scan);
	EXPECT_NE(scan->projection, nullptr);
}

}								/* namespace */
