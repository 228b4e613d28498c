/*
 * planner_grouping_test.cpp
 *	  The decisions of the grouping planner that do not need a join tree:
 *	  the tuple fraction of LIMIT and OFFSET and whether a Limit node is
 *	  needed, the reordering of GROUP BY to follow ORDER BY, the input
 *	  target list below a grouping node and its grouping columns, the sort
 *	  references of a set operation's output, and the hashed-or-sorted
 *	  choice of GROUP BY and DISTINCT (work_mem edge, enable_hashagg,
 *	  unsortable and unhashable clauses, DISTINCT ON).
 */
#include "../util/clause_support.h"
#include "../util/planner_support.h"

#include <cmath>

#include "executor/nodeAgg.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "utils/guc.h"

namespace
{

// Type modifier -1 and an invalid collation mean that neither applies. The limit cases use int8
// because the grammar's LIMIT and OFFSET expressions are coerced to that type.
Node *
int8const(int64 value)
{
	return reinterpret_cast<Node *>(makeConst(type_oid::int8, -1, InvalidOid, 8, Int64GetDatum(value), false, false));
}

// LIMIT ALL reaches the planner as a null constant, so this node stands for "no limit" as a count
// and for "skip nothing" as an offset.
Node *
int8null()
{
	return reinterpret_cast<Node *>(makeNullConst(type_oid::int8, -1, InvalidOid));
}

// An external parameter for which the planner state of these tests holds no value, so its size
// cannot be estimated while planning.
Node *
int8param()
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = 1;
	param->paramtype = type_oid::int8;
	param->paramtypmod = -1;
	return reinterpret_cast<Node *>(param);
}

/* A grouping or sort clause over the entry with that reference. */
SortGroupClause *
clause(uint32 ref, bool sortable = true, bool hashable = true)
{
	SortGroupClause *c = makeNode(SortGroupClause);

	c->tleSortGroupRef = ref;
	c->eqop = kInt4Eq;
	// An invalid sort operator is how a clause says that its type cannot be sorted. Hashing is a
	// separate flag, so the tests can build types that support only one of the two.
	c->sortop = sortable ? kInt4Lt : InvalidOid;
	c->hashable = hashable;
	return c;
}

TargetEntry *
entry(Node *expr, int resno, uint32 sortref = 0, bool junk = false)
{
	TargetEntry *tle = makeTargetEntry(reinterpret_cast<Expr *>(expr), static_cast<int16>(resno), nullptr, junk);

	// Zero means that no grouping or sort clause refers to the entry; clauses find their entry
	// through this number and not through resno.
	tle->ressortgroupref = sortref;
	return tle;
}

/* The reference numbers of a clause list, in order. */
std::vector<uint32>
refs_of(List *clauses)
{
	std::vector<uint32> refs;

	for (const ListElement *lc = list_head(clauses); lc != nullptr; lc = lnext(lc))
		refs.push_back(static_cast<SortGroupClause *>(lfirst(lc))->tleSortGroupRef);
	return refs;
}

/* Puts a setting back when the case ends. */
template <typename T>
struct SettingGuard
{
	// Holds a reference to the global itself, so the guard must not outlive the setting. The old
	// value is put back by the destructor, which also runs when an ASSERT leaves the test early.
	T		   &setting;
	T			saved;

	explicit SettingGuard(T &s) : setting(s), saved(s) {}
	~SettingGuard() { setting = saved; }
};

}								/* namespace */

// Gives each test a fresh, nearly empty planner state for a SELECT. The tests fill in only the
// fields that the function under test reads, so a decision can be checked without planning a join
// tree.
class GroupingPlannerTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		// Ends the set-up here if the base class failed, before any nodes are built on top of it.
		ASSERT_FALSE(HasFatalFailure());
		root_ = makeNode(PlannerInfo);
		root_->glob = makeNode(PlannerGlobal);
		root_->parse = makeNode(Query);
		root_->parse->commandType = CMD_SELECT;
	}

	PlannerInfo *root_ = nullptr;
};

TEST_F(GroupingPlannerTest, LimitFractionAndLimitNode)
{
	// The fraction has two meanings: a value between 0 and 1 is a share of the rows, 1 or more is
	// a row count, and 0 asks for all rows. In the estimates 0 means that the clause is absent or
	// has no effect, and -1 that its value is unknown, which is planned as 10 percent. LIMIT 0 is
	// therefore raised to 1, because a 0 would read as no limit. An unknown offset under a caller
	// share of 0.95 adds up to 1.05, so all rows are planned for.
	const struct
	{
		const char *name;
		Node	   *count;
		Node	   *offset;
		double		fraction;
		double		want_fraction;
		int64		want_offset, want_count;
		bool		want_node;
	}			cases[] = {
		{"limit 10 offset 5", int8const(10), int8const(5), 0, 15, 5, 10, true},
		{"limit of a parameter", int8param(), nullptr, 0, 0.10, 0, -1, true},
		{"limit all", int8null(), nullptr, 0, 0, 0, 0, false},
		{"limit all, caller fraction", int8null(), nullptr, 0.3, 0.3, 0, 0, false},
		{"limit 0 plans for a row", int8const(0), nullptr, 0, 1, 0, 1, true},
		{"limit 10 under a caller count of 5", int8const(10), nullptr, 5, 5, 0, 10, true},
		{"limit 10 under a caller count of 100", int8const(10), nullptr, 100, 10, 0, 10, true},
		{"limit 10 under a caller fraction", int8const(10), nullptr, 0.5, 10, 0, 10, true},
		{"unknown limit under a smaller fraction", int8param(), nullptr, 0.05, 0.05, 0, -1, true},
		{"offset 0 alone", nullptr, int8const(0), 0, 0, 0, 0, false},
		{"offset -1 is clamped but kept", nullptr, int8const(-1), 0, 0, 0, 0, true},
		{"offset 5 under a caller fraction", nullptr, int8const(5), 0.5, 0.5, 5, 0, true},
		{"unknown offset, sum reaches all rows", nullptr, int8param(), 0.95, 0, -1, 0, true},
		{"unknown offset under a caller count", nullptr, int8param(), 20, 0.10, -1, 0, true},
		{"offset 5 under a caller count of 20", nullptr, int8const(5), 20, 25, 5, 0, true},
		{"null offset", nullptr, int8null(), 0, 0, 0, 0, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// No case expects 99, so a leftover 99 shows that the function did not write its output.
		int64		offset_est = 99;
		int64		count_est = 99;

		root_->parse->limitCount = c.count;
		root_->parse->limitOffset = c.offset;
		EXPECT_DOUBLE_EQ(estimate_limit_fraction(root_, c.fraction, &offset_est, &count_est), c.want_fraction);
		EXPECT_EQ(offset_est, c.want_offset);
		EXPECT_EQ(count_est, c.want_count);
		// The need for a node is decided from the clauses alone, apart from the estimates: offset
		// -1 is estimated as 0 but still needs the node, which a constant 0 does not.
		EXPECT_EQ(query_needs_limit_node(root_->parse), c.want_node);
	}
}

TEST_F(GroupingPlannerTest, GroupClauseFollowsOrderBy)
{
	// Clause 2 without a sort operator, for the case where a grouping column left over after the
	// match cannot be sorted.
	SortGroupClause *no_sortop = clause(2, false);
	const struct
	{
		const char *name;
		std::vector<SortGroupClause *> group;
		std::vector<uint32> sort;
		std::vector<uint32> want;
	}			cases[] = {
		{"group a, b order by b", {clause(1), clause(2)}, {2}, {2, 1}},
		{"group a, b order by b, a", {clause(1), clause(2)}, {2, 1}, {2, 1}},
		{"no shared prefix", {clause(1), clause(2)}, {3}, {1, 2}},
		/* b, then a key that is not grouped: a cannot follow the partial match */
		{"partial match with a remainder", {clause(1), clause(2)}, {2, 3}, {1, 2}},
		{"partial match covering all", {clause(1), clause(2)}, {2, 1, 3}, {2, 1}},
		{"remainder without a sort operator", {clause(1), no_sortop}, {1}, {1, 2}},
		{"no order by", {clause(1), clause(2)}, {}, {1, 2}},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		Query	   *parse = root_->parse;

		// All cases share one query, and the function replaces its group clause, so both lists are
		// rebuilt from empty each time.
		parse->groupClause = NIL;
		for (SortGroupClause *g : c.group)
			parse->groupClause = lappend(parse->groupClause, g);
		parse->sortClause = NIL;
		// Builds new nodes instead of reusing those of the group list, so the match has to compare
		// contents and not pointers.
		for (uint32 ref : c.sort)
			parse->sortClause = lappend(parse->sortClause, clause(ref));
		align_groupclause_with_order(root_);
		// For ORDER BY b over GROUP BY a, b the sort keys run out after b, so a may follow and the
		// order is 2, 1. With sort keys 2, 3 the match stops at 3 while a is still left over; one
		// sort could not serve both clauses, and the old order 1, 2 is kept.
		EXPECT_EQ(refs_of(parse->groupClause), c.want);
	}
}

TEST_F(GroupingPlannerTest, GroupingInputTargetList)
{
	Query	   *parse = root_->parse;
	Aggref	   *sum_c = makeNode(Aggref);

	sum_c->aggfnoid = kInt4Sum_fn;
	sum_c->aggtype = type_oid::int8;
	sum_c->args = list_of({entry(col(1, 3), 1)});
	Node	   *a_plus_b = funccall(kInt4Pl_fn, type_oid::int4, {col(1, 1), col(1, 2)});

	/* SELECT a, a + b, sum(c) ... GROUP BY a + b, a HAVING d > 0 */
	List	   *tlist = list_of({entry(col(1, 1), 1, 1), entry(a_plus_b, 2, 2), entry(sum_c, 3)});

	parse->hasAggs = true;
	// The clauses name a + b before a, the reverse of the target list, so the column numbers below
	// cannot be right by accident.
	parse->groupClause = list_of({clause(2), clause(1)});
	parse->havingQual = reinterpret_cast<Node *>(list_of({opcall(kInt4Gt, col(1, 4), int4const(0))}));
	root_->hasHavingQual = true;

	int16	   *groupColIdx = nullptr;
	bool		need_eval = false;
	// Flattens the target list for the node below the grouping: grouping expressions stay whole,
	// while the aggregate and the HAVING condition are reduced to the columns they read.
	List	   *sub_tlist = build_grouping_input_tlist(root_, tlist, &groupColIdx, &need_eval);

	/* a, a + b, then the columns under the aggregate and HAVING */
	ASSERT_EQ(list_length(sub_tlist), 4);
	EXPECT_TRUE(equal(static_cast<TargetEntry *>(list_nth(sub_tlist, 0))->expr, col(1, 1)));
	EXPECT_TRUE(equal(static_cast<TargetEntry *>(list_nth(sub_tlist, 1))->expr, a_plus_b));
	EXPECT_TRUE(equal(static_cast<TargetEntry *>(list_nth(sub_tlist, 2))->expr, col(1, 3)));
	EXPECT_TRUE(equal(static_cast<TargetEntry *>(list_nth(sub_tlist, 3))->expr, col(1, 4)));
	for (int i = 0; i < 4; i++)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(list_nth(sub_tlist, i));

		EXPECT_EQ(tle->resno, i + 1);
		// The new entries are not tied to clauses by reference numbers; the grouping node finds
		// its columns through groupColIdx alone.
		EXPECT_EQ(tle->ressortgroupref, 0u);
		EXPECT_FALSE(tle->resjunk);
	}
	ASSERT_NE(groupColIdx, nullptr);
	// The array follows the order of the group clauses and holds column positions counted from 1.
	EXPECT_EQ(groupColIdx[0], 2);	/* a + b */
	EXPECT_EQ(groupColIdx[1], 1);	/* a */
	EXPECT_TRUE(need_eval);			/* a + b is computed below the Agg */

	/* Grouping by plain columns only leaves the input's own target list in place. */
	parse->groupClause = list_of({clause(1)});
	parse->havingQual = nullptr;
	// The state carries its own HAVING flag beside the query's condition, so both are cleared to
	// keep them in agreement.
	root_->hasHavingQual = false;
	List	   *vars_tlist = list_of({entry(col(1, 1), 1, 1), entry(sum_c, 2)});

	build_grouping_input_tlist(root_, vars_tlist, &groupColIdx, &need_eval);
	EXPECT_FALSE(need_eval);

	/* The grouping columns are then found in whatever the plan produced. */
	List	   *produced = list_of({entry(col(1, 3), 1), entry(col(1, 1), 2)});
	int16		located[1] = {0};

	// Column a is entry 1 in the wanted list but entry 2 in the produced one, and the position
	// must come from the produced list.
	locate_grouping_columns(root_, vars_tlist, produced, located);
	EXPECT_EQ(located[0], 2);

	// Here the input has only column 3, so the grouping column a has no match, which is an error
	// and not a zero position.
	CaughtError missing = fails([&] {
		locate_grouping_columns(root_, vars_tlist, list_of({entry(col(1, 3), 1)}), located);
	});
	EXPECT_EQ(missing.message, "failed to locate grouping columns");

	// Clause 2 refers to a + b. The lookup handles plain columns only, so it refuses the
	// expression before searching the produced list.
	parse->groupClause = list_of({clause(2)});
	CaughtError computed = fails([&] { locate_grouping_columns(root_, tlist, produced, located); });
	EXPECT_EQ(computed.message, "grouping column is not a Var as expected");

	/* Without grouping, aggregates, HAVING or windows the target list is the input's. */
	parse->hasAggs = false;
	parse->groupClause = NIL;
	// The pointer comparison shows that the same list comes back and not a copy. The evaluation
	// flag is then true and the column array is reset to null, although both held values from
	// earlier calls.
	EXPECT_EQ(build_grouping_input_tlist(root_, tlist, &groupColIdx, &need_eval), tlist);
	EXPECT_TRUE(need_eval);
	EXPECT_EQ(groupColIdx, nullptr);

	/* The position of an entry's grouping clause. */
	parse->groupClause = list_of({clause(5), clause(7), clause(5)});
	// Positions count from 0 and -1 means that no clause refers to the entry. Reference 5 occurs
	// twice and gives the first position, 0.
	EXPECT_EQ(find_grouping_column_position(parse, entry(col(1, 1), 1, 7)), 1);
	EXPECT_EQ(find_grouping_column_position(parse, entry(col(1, 1), 1, 5)), 0);
	EXPECT_EQ(find_grouping_column_position(parse, entry(col(1, 1), 1, 6)), -1);
	EXPECT_EQ(find_grouping_column_position(parse, entry(col(1, 1), 1, 0)), -1);
}

TEST_F(GroupingPlannerTest, SetOperationSortReferences)
{
	// The junk entry in the middle must be stepped over without using up an original column;
	// otherwise the last entry would miss its reference 4.
	List	   *produced = list_of({entry(col(1, 1), 1), entry(col(1, 9), 2, 0, true), entry(col(1, 2), 2)});
	List	   *original = list_of({entry(col(2, 1), 1, 3), entry(col(2, 2), 2, 4)});

	postprocess_setop_tlist(produced, original);
	EXPECT_EQ(static_cast<TargetEntry *>(list_nth(produced, 0))->ressortgroupref, 3u);
	EXPECT_EQ(static_cast<TargetEntry *>(list_nth(produced, 1))->ressortgroupref, 0u);
	EXPECT_EQ(static_cast<TargetEntry *>(list_nth(produced, 2))->ressortgroupref, 4u);

	// Both lists must match column for column once produced junk is left out. A surplus on either
	// side or a junk column in the original raises the same error.
	const struct
	{
		const char *name;
		List	   *produced;
		List	   *original;
	}			faults[] = {
		{"original has more columns", list_of({entry(col(1, 1), 1)}), list_of({entry(col(2, 1), 1), entry(col(2, 2), 2)})},
		{"original column is junk", list_of({entry(col(1, 1), 1)}), list_of({entry(col(2, 1), 1, 0, true)})},
		{"produced has more columns", list_of({entry(col(1, 1), 1), entry(col(1, 2), 2)}), list_of({entry(col(2, 1), 1)})},
	};

	for (const auto &f : faults)
	{
		SCOPED_TRACE(f.name);
		CaughtError e = fails([&] { postprocess_setop_tlist(f.produced, f.original); });

		EXPECT_EQ(e.message, "resjunk output columns are not implemented");
	}
}

TEST_F(GroupingPlannerTest, HashedOrSortedGrouping)
{
	SettingGuard<int> keep_mem(work_mem);
	SettingGuard<bool> keep_hashagg(enable_hashagg);
	RelOptInfo *rel = test_rel(1);
	Path	   *cheapest = test_path(rel, 0, 1000, 100000);
	AggregateCostSummary plain {};
	AggregateCostSummary ordered {};

	// One ordered aggregate is enough to rule out hashing, because its input has to arrive sorted
	// within each group.
	ordered.aggregate_count = 1;
	ordered.ordered_aggregate_count = 1;
	root_->parse->hasAggs = true;
	root_->group_pathkeys = list_of({test_pathkey()});

	/* The largest group count whose hash table of 32-byte rows fits in 1 MB. */
	work_mem = 1024;
	// Memory per group is the 32-byte row, 16 bytes and the hash table's own entry overhead.
	// Dividing 1 MB by that sum and rounding down gives the last group count that still fits, so
	// fits hashes and fits + 1 sorts. The overhead is asked for and not written as a number, which
	// keeps the edge exact when it changes.
	const double entry_bytes = 32 + 16 + static_cast<double>(hash_agg_entry_size(0));
	const double fits = std::floor(1024.0 * 1024.0 / entry_bytes);

	const struct
	{
		const char *name;
		bool		sortable, hashable, hashagg;
		const AggregateCostSummary *aggs;
		double		groups;
		bool		want_hash;
	}			cases[] = {
		{"few groups hash", true, true, true, &plain, 10, true},
		{"at the work_mem edge", true, true, true, &plain, fits, true},
		{"past the work_mem edge", true, true, true, &plain, fits + 1, false},
		{"hashing switched off", true, true, false, &plain, 10, false},
		{"unsortable hashes even when switched off", false, true, false, &plain, 10, true},
		{"unhashable sorts", true, false, true, &plain, 10, false},
		{"ordered aggregates sort", true, true, true, &ordered, 10, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		root_->parse->groupClause = list_of({clause(1, c.sortable, c.hashable)});
		enable_hashagg = c.hashagg;
		// Fraction 0 asks for all rows and -1 means no row bound. The path list has no presorted
		// alternative, so sorting has to pay for a full sort of 100000 rows.
		EXPECT_EQ(choose_hashed_grouping(root_, 0, -1, 100000, 32, cheapest, nullptr, c.groups, c.aggs),
				  c.want_hash);
	}

	// Each clause supports one method, but not the same one, so neither hashing nor sorting can
	// cover the whole list.
	root_->parse->groupClause = list_of({clause(1, true, false), clause(2, false, true)});
	CaughtError e = fails([&] { choose_hashed_grouping(root_, 0, -1, 100000, 32, cheapest, nullptr, 10, &plain); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "could not implement GROUP BY");
	EXPECT_EQ(e.detail, "Some of the datatypes only support hashing, while others only support sorting.");
}

TEST_F(GroupingPlannerTest, HashedOrSortedDistinct)
{
	SettingGuard<bool> keep_hashagg(enable_hashagg);
	Query	   *parse = root_->parse;

	root_->distinct_pathkeys = list_of({test_pathkey()});

	// The enable switch is only a preference and gives way when sorting is impossible. DISTINCT ON
	// must keep the first row of each group in sort order, which a hash table does not promise, so
	// it sorts even with hashable columns.
	const struct
	{
		const char *name;
		bool		sortable, hashable, distinct_on, hashagg;
		bool		want_hash;
	}			cases[] = {
		{"unsorted input, few rows: hash", true, true, false, true, true},
		{"DISTINCT ON never hashes", true, true, true, true, false},
		{"hashing switched off", true, true, false, false, false},
		{"unsortable hashes", false, true, false, false, true},
		{"unhashable sorts", true, false, false, true, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		parse->distinctClause = list_of({clause(1, c.sortable, c.hashable)});
		parse->hasDistinctOn = c.distinct_on;
		enable_hashagg = c.hashagg;
		// Both input paths cost the same and have no sort order (NIL), so neither plan gets a free
		// sort and hashing 10 groups wins on cost.
		EXPECT_EQ(choose_hashed_distinct(root_, 0, -1, 100000, 32, 0, 1000, 0, 1000, NIL, 10), c.want_hash);
	}

	parse->hasDistinctOn = false;
	// The DISTINCT ON flag is cleared first so that the refusal comes from the mixed clauses
	// alone: one can only be sorted, the other only hashed.
	parse->distinctClause = list_of({clause(1, true, false), clause(2, false, true)});
	CaughtError e = fails([&] { choose_hashed_distinct(root_, 0, -1, 100000, 32, 0, 1000, 0, 1000, NIL, 10); });

	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(e.message, "could not implement DISTINCT");
}
