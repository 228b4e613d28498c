/*
 * exec_set_nodes_test.cpp
 *	  Append, MergeAppend, Unique, Group, SetOp and RecursiveUnion on
 *	  plans built here: Append backward after its end; MergeAppend order
 *	  with an empty input; Unique and Group over sorted input with nulls;
 *	  the counts of INTERSECT and EXCEPT, with and without ALL, sorted and
 *	  hashed; a hashed EXCEPT storing no right-only group; recursion ending
 *	  with and without UNION distinctness; the ceiling on a hash table
 *	  that cannot spill.
 */
#include "exec_plan_fixture.h"

#include <string>
#include <vector>

#include "catalog/vq_operator_oids.h"
#include "executor/instrument.h"
#include "executor/nodeAppend.h"
#include "executor/nodeGroup.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeRecursiveunion.h"
#include "executor/nodeSetOp.h"
#include "executor/nodeUnique.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/bitmapset.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/hsearch.h"

namespace
{

// Adds to ExecPlanTest the palloc'd arrays that plan nodes hold as bare pointers, and one SetOp
// builder, so that the set-operation cases differ only in command, strategy and input.
class ExecSetNodesTest : public ExecPlanTest
{
protected:
	// The plan stores only a pointer, with the length kept apart in numCols. The values are copied
	// out because the vector parameter is gone once the helper returns.
	static int16 *columns(std::vector<int16> v)
	{
		int16	   *a = palloc_array<int16>(v.size());

		std::copy(v.begin(), v.end(), a);
		return a;
	}

	static Oid *oids(std::vector<Oid> v)
	{
		Oid		   *a = palloc_array<Oid>(v.size());

		std::copy(v.begin(), v.end(), a);
		return a;
	}

	/* The first column of each row. */
	static std::vector<std::string> first_columns(const std::vector<std::string> &rows)
	{
		std::vector<std::string> out;

		for (const std::string &r : rows)
			out.push_back(r.substr(0, r.find(',')));
		return out;
	}

	// Expects two-column input: column 1 is the value compared, column 2 tells the side, 0 for
	// left and 1 for right. numGroups is a sizing estimate and no limit: HashTableCeiling sends
	// 100000 groups through a plan that says 4.
	SetOp *setop_plan(SetOpCmd cmd, SetOpStrategy strategy, Plan *input)
	{
		SetOp	   *plan = makeNode(SetOp);

		plan->cmd = cmd;
		plan->strategy = strategy;
		plan->numCols = 1;
		plan->dupColIdx = columns({1});
		plan->dupOperators = oids({kInt4EqOp});
		plan->flagColIdx = 2;
		plan->firstFlag = 0;
		plan->numGroups = 4;
		plan->lefttree = input;
		plan->targetlist = outer_columns(2);
		return plan;
	}
};

/* Puts back the hash-table ceiling. */
class CeilingScope
{
public:
	// Restoring in the destructor covers a test that returns early on a failed assertion, so the
	// changed global does not reach later tests.
	explicit CeilingScope(Size bytes) : saved_(vq_hash_table_ceiling_bytes) { vq_hash_table_ceiling_bytes = bytes; }
	~CeilingScope() { vq_hash_table_ceiling_bytes = saved_; }

private:
	Size		saved_;
};

}								/* namespace */

TEST_F(ExecSetNodesTest, AppendForwardAndBackward)
{
	Append	   *plan = makeNode(Append);

	// The empty child sits in the middle, so both directions must step over a child that yields no
	// row instead of taking it for the end.
	plan->appendplans = lappend(lappend(lappend(NIL, values_scan({{1}, {2}})), empty_scan()), values_scan({{3}}));
	plan->targetlist = outer_columns(1);

	// The ability to run backward is requested at startup, before the direction is ever reversed.
	PlanState  *state = ExecInitNode(plan, estate_, XFLAG_BACKWARD);

	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3"}));
	/* run backward after the end: the last child's rows first, in reverse */
	estate_->direction = BackwardScanDirection;
	EXPECT_EQ(drain(state), (std::vector<std::string>{"3", "2", "1"}));
	// The direction belongs to the shared estate, not to the node. Left backward, it would also
	// govern the drain after the rescan.
	estate_->direction = ForwardScanDirection;

	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3"}));
	ExecEndNode(state);
}

TEST_F(ExecSetNodesTest, MergeAppendMergesSortedInputs)
{
	// MergeAppend does not sort, so each input must already be in key order. In the second case
	// the heads 1, 2 and 0 give 0 first, then 1 and 2; the 3s of both inputs all come out, since
	// merging removes no duplicates.
	const struct
	{
		const char *name;
		std::vector<VqRows> inputs;
		bool		descending;
		std::vector<std::string> rows;
	}			cases[] = {
		{"empty and non-empty input", {{}, {{1}, {2}, {3}}}, false, {"1", "2", "3"}},
		{"interleaved with duplicates and nulls", {{{1}, {3}, {3}, {kNullColumn}}, {{2}, {3}, {5}}, {{0}}}, false,
		 {"0", "1", "2", "3", "3", "3", "5", "null"}},
		{"descending", {{{5}, {1}}, {{4}, {2}}}, true, {"5", "4", "2", "1"}},
	};

	for (const auto &c : cases)
	{
		MergeAppend *plan = makeNode(MergeAppend);

		for (const VqRows &rows : c.inputs)
			plan->mergeplans = lappend(plan->mergeplans, rows_plan(rows));
		plan->targetlist = outer_columns(1);
		plan->numCols = 1;
		plan->sortColIdx = columns({1});
		// The operator must match the order of the inputs: with int4gt, {5, 1} and {4, 2} merge to
		// 5, 4, 2, 1.
		plan->sortOperators = oids({c.descending ? static_cast<Oid>(operator_oid::int4gt) : kInt4LtOp});
		plan->collations = oids({InvalidOid});
		// Zeroed memory means false, so nulls sort last and the null of the first input follows
		// the 5 of the second.
		plan->nullsFirst = palloc0_array<bool>(1);

		PlanState  *state = ExecInitNode(plan, estate_, 0);

		EXPECT_EQ(drain(state), c.rows) << c.name;
		ExecReScan(state);
		EXPECT_EQ(drain(state), c.rows) << c.name << " after a rescan";
		ExecEndNode(state);
	}
}

TEST_F(ExecSetNodesTest, UniqueAndGroupOverSortedInput)
{
	// Equal values are adjacent because both nodes compare a row only with the group before it.
	// The two nulls count as equal here and yield a single row.
	const VqRows input = {{1}, {1}, {2}, {3}, {3}, {3}, {kNullColumn}, {kNullColumn}};

	Unique	   *unique = makeNode(Unique);

	unique->lefttree = values_scan(input);
	unique->targetlist = outer_columns(1);
	unique->numCols = 1;
	unique->uniqColIdx = columns({1});
	unique->uniqOperators = oids({kInt4EqOp});

	PlanState  *state = ExecInitNode(unique, estate_, 0);

	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3", "null"}));
	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2", "3", "null"}));
	ExecEndNode(state);

	/* Group with HAVING c1 < 3: groups whose first row fails are counted, not returned */
	Group	   *group = makeNode(Group);

	group->lefttree = values_scan(input);
	group->targetlist = outer_columns(1);
	// For the null group the comparison yields null, which a qual treats as not true, so that
	// group is dropped along with 3.
	group->qual = lappend(NIL, int4_op(kInt4LtOp, fn_oid::int4lt, reinterpret_cast<Expr *>(outer_column(1)),
									   reinterpret_cast<Expr *>(int4_const(3))));
	group->numCols = 1;
	group->grpColIdx = columns({1});
	group->grpOperators = oids({kInt4EqOp});
	// Counters are set up by ExecInitNode, so the option is needed only around that call and is
	// cleared straight after.
	estate_->instrument_options = VQ_INSTRUMENT_TIME;
	state = ExecInitNode(group, estate_, 0);
	estate_->instrument_options = 0;
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2"}));
	// Counts groups, not rows: the three 3s and two nulls are five input rows but two rejected
	// groups. It is read before the rescan evaluates the qual again.
	EXPECT_EQ(state->instrument->removed_first, 2);
	ExecReScan(state);
	EXPECT_EQ(drain(state), (std::vector<std::string>{"1", "2"}));
	ExecEndNode(state);
}

TEST_F(ExecSetNodesTest, SetOperationCounts)
{
	/* (value, flag): left {1, 1, 1, 2}, right {1, 1, 3}, sorted on the value */
	const VqRows input = {{1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {2, 0}, {3, 1}};
	// Value 1 occurs three times left and twice right. INTERSECT ALL keeps min(3, 2) = 2 copies
	// and EXCEPT ALL keeps 3 - 2 = 1, while plain EXCEPT drops 1 altogether. Value 2 is only on
	// the left, so both EXCEPT forms return it; 3 is only on the right and never appears.
	const struct
	{
		SetOpCmd	cmd;
		std::vector<std::string> values;
	}			cases[] = {
		{SETOPCMD_INTERSECT, {"1"}},
		{SETOPCMD_INTERSECT_ALL, {"1", "1"}},
		{SETOPCMD_EXCEPT, {"2"}},
		{SETOPCMD_EXCEPT_ALL, {"1", "2"}},
	};

	for (const auto &c : cases)
	{
		for (SetOpStrategy strategy : {SETOP_SORTED, SETOP_HASHED})
		{
			PlanState  *state = ExecInitNode(setop_plan(c.cmd, strategy, values_scan(input, 2)), estate_, 0);

			// A hash table gives no promised output order, so results are sorted before comparing.
			// The flag column is cut off, as only the values matter.
			EXPECT_EQ(sorted(first_columns(drain(state))), c.values) << c.cmd << " strategy " << strategy;
			ExecReScan(state);
			EXPECT_EQ(sorted(first_columns(drain(state))), c.values) << c.cmd << " strategy " << strategy
				<< " after a rescan";
			if (strategy == SETOP_HASHED)
			{
				/* the group of 3 occurs only in the right input and is never stored */
				EXPECT_EQ(hash_get_num_entries(reinterpret_cast<SetOpExec *>(state)->hash_table->table), 2)
					<< c.cmd;
			}
			ExecEndNode(state);
		}
	}
}

TEST_F(ExecSetNodesTest, RecursionEnds)
{
	// Slot 0 is the one wtParam names below. It must exist before ExecInitNode, which writes to
	// it.
	estate_->internal_params = palloc0_array<ParamExecValue>(1);

	// With UNION, the left side gives 1; the first run returns 1, 2, 2, of which only one 2 is
	// new; the second run brings nothing new, so recursion stops. UNION ALL has no such filter and
	// stops only on a run that returns no rows.
	const struct
	{
		const char *name;
		bool		distinct;	/* UNION rather than UNION ALL */
		VqRows		recursive_rows; /* what every run of the recursive term returns */
		std::vector<std::string> rows;
	}			cases[] = {
		/* the second run adds only known rows */
		{"UNION, a run of known rows", true, {{1}, {2}, {2}}, {"1", "2"}},
		{"UNION ALL, an empty run", false, {}, {"1"}},
	};

	for (const auto &c : cases)
	{
		RecursiveUnion *plan = makeNode(RecursiveUnion);
		Plan	   *recursive = rows_plan(c.recursive_rows);

		// Declares the recursive side dependent on the working-table parameter. Each new working
		// table counts as a change of it, which makes this subplan start over for the next run.
		recursive->allParam = bms_make_singleton(0);
		plan->wtParam = 0;
		plan->lefttree = values_scan({{1}});
		plan->righttree = recursive;
		plan->targetlist = outer_columns(1);
		plan->allParam = bms_make_singleton(0);
		// Without these fields numCols stays 0, which selects UNION ALL.
		if (c.distinct)
		{
			plan->numCols = 1;
			plan->dupColIdx = columns({1});
			plan->dupOperators = oids({kInt4EqOp});
			plan->numGroups = 4;
		}

		PlanState  *state = ExecInitNode(plan, estate_, 0);

		// The node publishes its own state in the slot during startup, before any row is asked
		// for; that is how a work table scan below finds its working table.
		EXPECT_EQ(DatumGetPointer(estate_->internal_params[0].value), reinterpret_cast<char *>(state)) << c.name;
		EXPECT_EQ(drain(state, 10), c.rows) << c.name;
		ExecReScan(state);
		EXPECT_EQ(drain(state, 10), c.rows) << c.name << " after a rescan";
		ExecEndNode(state);
	}
}

TEST_F(ExecSetNodesTest, TheRecursiveTermReadsThePreviousRunThroughAWorkTableScan)
{
	estate_->internal_params = palloc0_array<ParamExecValue>(1);

	/* WITH RECURSIVE r(x) AS (VALUES (1) UNION ALL SELECT x + 1 FROM r WHERE x < 5) */
	RangeTblEntry *self = makeNode(RangeTblEntry);

	self->rtekind = RTE_CTE;
	self->eref = makeAlias("r", lappend(NIL, makeString(pstrdup("x"))));
	estate_->range_table = lappend(estate_->range_table, self);

	WorkTableScan *scan = makeNode(WorkTableScan);

	// Range table indexes start at 1, so the length just after appending is the index of the new
	// entry.
	scan->scanrelid = static_cast<uint32>(list_length(estate_->range_table));
	scan->wtParam = 0;
	scan->targetlist = target_list({reinterpret_cast<Expr *>(column(scan->scanrelid, 1))});
	// The filter ends the recursion: the run that reads 4 produces 5, the next reads 5, rejects it
	// and returns nothing.
	scan->qual = lappend(NIL, int4_op(kInt4LtOp, fn_oid::int4lt, reinterpret_cast<Expr *>(column(scan->scanrelid, 1)),
									  reinterpret_cast<Expr *>(int4_const(5))));
	scan->allParam = bms_make_singleton(0);

	Result	   *step = makeNode(Result);

	step->lefttree = scan;
	step->targetlist = target_list({reinterpret_cast<Expr *>(
		int4_op(551, fn_oid::int4pl, reinterpret_cast<Expr *>(outer_column(1)), reinterpret_cast<Expr *>(int4_const(1))))});
	// The dependency has to be declared on this level too, because a parameter change is passed
	// down only through plans whose allParam contains it. Otherwise the scan below would not be
	// restarted.
	step->allParam = bms_make_singleton(0);

	RecursiveUnion *plan = makeNode(RecursiveUnion);

	plan->wtParam = 0;
	plan->lefttree = values_scan({{1}});
	plan->righttree = step;
	plan->targetlist = outer_columns(1);
	plan->allParam = bms_make_singleton(0);

	PlanState  *state = ExecInitNode(plan, estate_, 0);

	// Each run sees just the rows of the run before, so every number appears once although UNION
	// ALL removes no duplicates.
	EXPECT_EQ(drain(state, 20), (std::vector<std::string> {"1", "2", "3", "4", "5"}));
	ExecReScan(state);
	EXPECT_EQ(drain(state, 20), (std::vector<std::string> {"1", "2", "3", "4", "5"})) << "after a rescan";
	ExecEndNode(state);
}

TEST_F(ExecSetNodesTest, HashTableCeiling)
{
	// 1024 * 1024 bytes is the 1024 kB quoted in the expected error detail.
	CeilingScope ceiling(1024 * 1024);
	VqRows		input;

	// All values are distinct and on the left side, so every row needs a table entry of its own.
	for (int i = 0; i < 100000; i++)
		input.push_back({i, 0});

	PlanState  *state = ExecInitNode(setop_plan(SETOPCMD_EXCEPT, SETOP_HASHED, values_scan(input, 2)), estate_, 0);
	// Startup stays outside catch_error: the table outgrows the ceiling while rows are being read
	// in.
	CaughtError e = catch_error([&] { drain(state); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_OUT_OF_MEMORY);
	EXPECT_EQ(e.message, "out of memory");
	EXPECT_EQ(e.detail, "Hash table of the SetOp node exceeded 1024 kB.");
	// Shutdown must also work on a node whose table was left half filled by the error.
	ExecEndNode(state);

	/* below the ceiling the same table is built */
	vq_hash_table_ceiling_bytes = 0;
	// A ceiling of zero means no limit. The scope object still restores the value it saved at the
	// start, whatever is assigned in between.
	state = ExecInitNode(setop_plan(SETOPCMD_EXCEPT, SETOP_HASHED, values_scan(input, 2)), estate_, 0);
	EXPECT_EQ(drain(state).size(), 100000u);
	ExecEndNode(state);
}
