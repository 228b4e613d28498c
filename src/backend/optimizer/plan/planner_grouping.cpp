/*
 * planner_grouping.cpp
 *	  The parts of one query level above the join tree: the fraction of
 *	  rows LIMIT and OFFSET call for, grouping and aggregation (sorted or
 *	  hashed, by cost), HAVING, DISTINCT, ORDER BY, row locking and LIMIT.
 */
#include "vortaq.h"

#include <algorithm>
#include <climits>

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planagg.h"
#include "optimizer/planmain.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "executor/nodeAgg.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "vq_datum.h"

namespace
{

/* Bytes of a hash-table entry beyond the row itself. */
constexpr double kHashEntryOverhead = 16;

/* A row estimate clamped into the 32-bit group count of the plan nodes. */
long
clamp_group_count(double rows)
{
	// The clamp comes before the cast because converting a double too large for the integer type
	// is undefined: an estimate of 3e9 groups becomes 2147483647. Below the limit the fraction is
	// dropped, so 12.7 becomes 12.
	return rows > static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long>(rows);
}

/* The bytes one group takes in the hash table. */
double
hash_entry_bytes(int path_width, const AggregateCostSummary *agg_costs)
{
	// The width is rounded up to a multiple of 8 first, so a 36-byte row counts as 40 bytes, or 56
	// with the overhead.
	double		bytes = static_cast<double>(TYPEALIGN(8, path_width)) + kHashEntryOverhead;

	// A null agg_costs stands for hashing without aggregates, as choose_hashed_distinct does; the
	// entry is then sized for zero aggregates.
	if (agg_costs != nullptr)
		bytes += static_cast<double>(agg_costs->transition_space);
	bytes += static_cast<double>(hash_agg_entry_size(agg_costs != nullptr ? agg_costs->aggregate_count : 0));
	return bytes;
}

/* The longer of two pathkey lists, the first on a tie. */
List *
longer_pathkeys(List *first, List *second)
{
	// Callers pass distinct_pathkeys first, so lists of equal length give the DISTINCT order.
	return list_length(first) >= list_length(second) ? first : second;
}

/*
 * The value a LIMIT or OFFSET expression is known to have, 0 for a null
 * constant (is_null set); not_constant when it does not reduce to a
 * constant.
 */
int64
estimated_bound(PlannerInfo *root, Node *expr, bool *not_constant, bool *is_null)
{
	// The reduced value serves the estimates only; make_limit is given the original expressions to
	// evaluate at run time.
	Node	   *value = estimate_expression_value(root, expr);

	*not_constant = false;
	*is_null = false;
	if (value != nullptr && IsA(value, Const))
	{
		Const	   *c = reinterpret_cast<Const *>(value);

		*is_null = c->constisnull;
		// The datum is read as an int64, so the expression must already have been coerced to a
		// 64-bit integer type.
		return c->constisnull ? 0 : DatumGetInt64(c->constvalue);
	}
	*not_constant = true;
	// This 0 carries no information: callers must look at not_constant first, which
	// estimate_limit_fraction turns into an estimate of -1.
	return 0;
}

/* Whether expr is a constant that is null or (with zero_too) zero. */
bool
is_null_or_zero_const(Node *expr, bool zero_too)
{
	// A parameter or any other expression that is not a constant yields false, since its value is
	// unknown until run time and the Limit node has to stay.
	if (expr == nullptr || !IsA(expr, Const))
		return false;
	const Const *c = reinterpret_cast<const Const *>(expr);

	if (c->constisnull)
		return true;
	// The two clauses differ here: OFFSET 0 skips nothing and can be dropped, while LIMIT 0
	// suppresses every row and must be kept.
	return zero_too && DatumGetInt64(c->constvalue) == 0;
}

/* Puts sub_tlist on the plan (through a Result when it cannot project) and charges its evaluation. */
Plan *
install_input_tlist(PlannerInfo *root, Plan *plan, List *sub_tlist)
{
	// A node that cannot project passes its input rows up as they are, so overwriting its list
	// would promise columns it does not compute. If the expressions already agree the list can
	// simply be replaced.
	if (!is_projection_capable_plan(plan) && !tlist_same_exprs(sub_tlist, plan->targetlist))
		plan = make_result(root, sub_tlist, nullptr, plan);
	else
		plan->targetlist = sub_tlist;
	// The cost goes to whichever node now evaluates the list, which may be the Result just made.
	add_tlist_costs_to_plan(root, plan, sub_tlist);
	return plan;
}

/*
 * The grouping or aggregation node over plan (or the Result of a HAVING
 * without grouping); current_pathkeys follows its output order.
 */
Plan *
add_grouping_node(PlannerInfo *root, Plan *plan, List *tlist, bool use_hashed_grouping,
				  bool need_sort_for_grouping, int16 *groupColIdx, long numGroups, double dNumGroups,
				  const AggregateCostSummary *agg_costs, List **current_pathkeys)
{
	Query	   *parse = root->parse;
	// The HAVING condition is treated as a list of conditions that must all hold, the form the
	// plan nodes take.
	List	   *having = reinterpret_cast<List *>(parse->havingQual);
	int			numGroupCols = list_length(parse->groupClause);

	// Hashing returns groups in no useful order. Clearing current_pathkeys makes the later
	// DISTINCT and ORDER BY steps add the sorts they need.
	if (use_hashed_grouping)
	{
		*current_pathkeys = NIL;
		return make_agg(root, tlist, having, AGG_HASHED, agg_costs, numGroupCols, groupColIdx,
						extract_grouping_ops(parse->groupClause), numGroups, plan);
	}
	// The sort sits below the grouping node, and grouping sorted input keeps its order, so
	// group_pathkeys also describes what comes out above.
	if (parse->groupClause != NIL && need_sort_for_grouping)
	{
		plan = make_sort_from_groupcols(root, parse->groupClause, groupColIdx, plan);
		*current_pathkeys = root->group_pathkeys;
	}
	if (parse->hasAggs)
	{
		AggStrategy strategy = AGG_SORTED;

		// Aggregates without GROUP BY collapse the input into a single row, so there are no keys
		// to compare and no order to report. With GROUP BY, current_pathkeys is left alone because
		// sorted aggregation emits groups in input order.
		if (parse->groupClause == NIL)
		{
			strategy = AGG_PLAIN;
			*current_pathkeys = NIL;
		}
		return make_agg(root, tlist, having, strategy, agg_costs, numGroupCols, groupColIdx,
						extract_grouping_ops(parse->groupClause), numGroups, plan);
	}
	// GROUP BY without aggregates only has to detect where the key changes. This node takes the
	// unclamped estimate dNumGroups, unlike make_agg above.
	if (parse->groupClause != NIL)
		return make_group(root, tlist, having, numGroupCols, groupColIdx, extract_grouping_ops(parse->groupClause),
						  dNumGroups, plan);

	/* HAVING without grouping: one row or none, decided by the HAVING list alone. */
	return make_result(root, tlist, parse->havingQual, nullptr);
}

/* DISTINCT over the plan: hashed, or a Unique over input sorted as needed. */
Plan *
add_distinct_node(PlannerInfo *root, Plan *plan, double tuple_fraction, double limit_tuples, double dNumGroups,
				  bool tested_hashed_distinct, bool use_hashed_distinct, List **current_pathkeys)
{
	Query	   *parse = root->parse;
	// With grouping, aggregates or HAVING, dNumGroups does not count distinct output rows, so the
	// rows of the plan serve as the estimate. Otherwise dNumGroups is the DISTINCT estimate
	// obtained from query_planner.
	double		dNumDistinctRows = (parse->groupClause != NIL || root->hasHavingQual || parse->hasAggs)
		? plan->plan_rows : dNumGroups;

	// At this point there is one finished input plan, so its costs are passed both as the cheapest
	// and as the sorted input, along with the order it really has.
	if (!tested_hashed_distinct)
		use_hashed_distinct = choose_hashed_distinct(root, tuple_fraction, limit_tuples, plan->plan_rows,
													 plan->plan_width, plan->startup_cost, plan->total_cost,
													 plan->startup_cost, plan->total_cost, *current_pathkeys,
													 dNumDistinctRows);
	if (use_hashed_distinct)
	{
		*current_pathkeys = NIL;
		// A hashed Agg with no aggregates emits one row per distinct combination of the key
		// columns, which is exactly DISTINCT.
		return make_agg(root, plan->targetlist, NIL, AGG_HASHED, nullptr, list_length(parse->distinctClause),
						extract_grouping_cols(parse->distinctClause, plan->targetlist),
						extract_grouping_ops(parse->distinctClause), clamp_group_count(dNumDistinctRows), plan);
	}

	// DISTINCT ON (a) ORDER BY a, b has one distinct key and two sort keys. Input ordered by a
	// alone would be enough to find the groups but not to put the right row first in each, so the
	// longer ORDER BY list is required.
	List	   *needed = (parse->hasDistinctOn
						  && list_length(root->distinct_pathkeys) < list_length(root->sort_pathkeys))
		? root->sort_pathkeys : root->distinct_pathkeys;

	if (!pathkeys_contained_in(needed, *current_pathkeys))
	{
		// Sorting by the longer list can serve ORDER BY as well: DISTINCT a, b ORDER BY a sorts
		// once by a, b. No row bound is passed (-1.0), because Unique discards duplicates and the
		// first n sorted rows may hold fewer than n distinct ones.
		List	   *by = longer_pathkeys(root->distinct_pathkeys, root->sort_pathkeys);

		plan = make_sort_from_pathkeys(root, plan, by, -1.0);
		*current_pathkeys = by;
	}
	plan = make_unique(plan, parse->distinctClause);
	// Nodes added above this one, such as a Sort, should be costed for the rows left after
	// duplicates are removed.
	plan->plan_rows = dNumDistinctRows;
	return plan;
}

/* The ORDER BY sort, unless the plan already delivers that order. */
Plan *
sort_for_order_by(PlannerInfo *root, Plan *plan, double limit_tuples, List **current_pathkeys)
{
	// An empty sort_pathkeys is contained in any order, so a query without ORDER BY returns here
	// with its plan unchanged.
	if (pathkeys_contained_in(root->sort_pathkeys, *current_pathkeys))
		return plan;
	*current_pathkeys = root->sort_pathkeys;
	return make_sort_from_pathkeys(root, plan, root->sort_pathkeys, limit_tuples);
}

/*
 * A level whose body is a UNION, INTERSECT or EXCEPT tree: the tree's plan,
 * then ORDER BY and LIMIT over it.
 */
Plan *
plan_set_operation_level(PlannerInfo *root, double tuple_fraction, double limit_tuples, int64 offset_est,
						 int64 count_est)
{
	Query	   *parse = root->parse;
	List	   *set_sortclauses = NIL;

	/* Sorting the result reads all of it. */
	if (parse->sortClause != NIL)
		tuple_fraction = 0.0;

	Plan	   *result_plan = plan_set_operations(root, tuple_fraction, &set_sortclauses);
	// set_sortclauses was filled in by plan_set_operations and describes the order its output
	// already has, which lets sort_for_order_by skip a sort.
	List	   *current_pathkeys = make_pathkeys_for_sortclauses(root, set_sortclauses, result_plan->targetlist);
	// The list is copied because postprocess_setop_tlist writes into its entries, and the plan's
	// own list must not change. The sort references it transfers are what lets parse->sortClause
	// be resolved against this list below.
	List	   *tlist = postprocess_setop_tlist(static_cast<List *>(copyObject(result_plan->targetlist)),
												parse->targetList);

	if (parse->rowMarks != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with UNION/INTERSECT/EXCEPT",
						LCS_asString(static_cast<RowMarkClause *>(lfirst(list_head(parse->rowMarks)))->strength))));

	// This has to be set before sort_for_order_by, which takes the wanted order from root.
	root->sort_pathkeys = make_pathkeys_for_sortclauses(root, parse->sortClause, tlist);
	result_plan = sort_for_order_by(root, result_plan, limit_tuples, &current_pathkeys);
	if (query_needs_limit_node(parse))
		result_plan = make_limit(result_plan, parse->limitOffset, parse->limitCount, offset_est, count_est);
	// Tells the caller the order the finished plan really delivers, in place of the order that was
	// wished for.
	root->query_pathkeys = current_pathkeys;
	return result_plan;
}

}							/* namespace */

// Here tuple_fraction 0 means all rows, a value between 0 and 1 a share of them, and 1 or more a
// row count. The estimates come back as 0 for absent or without effect, -1 for unknown, or the
// positive bound. With tuple_fraction 0, LIMIT 10 OFFSET 20 returns 30, as skipped rows must be
// produced too.
double
estimate_limit_fraction(PlannerInfo *root, double tuple_fraction, int64 *offset_est, int64 *count_est)
{
	Query	   *parse = root->parse;
	bool		not_constant;
	bool		is_null;
	double		limit_fraction;

	*count_est = 0;
	if (parse->limitCount != nullptr)
	{
		int64		count = estimated_bound(root, parse->limitCount, &not_constant, &is_null);

		/* LIMIT ALL (null) fetches everything; a bound of 0 or less still plans for a row. */
		if (not_constant)
			*count_est = -1;
		else if (!is_null)
			*count_est = count <= 0 ? 1 : count;
	}

	*offset_est = 0;
	if (parse->limitOffset != nullptr)
	{
		// A null offset arrives as 0 and a negative one is raised to 0, so both plan as if there
		// were no OFFSET.
		int64		offset = estimated_bound(root, parse->limitOffset, &not_constant, &is_null);

		if (not_constant)
			*offset_est = -1;
		else
			*offset_est = offset < 0 ? 0 : offset;
	}

	// An unknown limit (-1) enters this branch too; only a missing or null LIMIT goes on to the
	// OFFSET-only case.
	if (*count_est != 0)
	{
		/* A bound that cannot be estimated is taken as fetching 10% of the rows. */
		if (*count_est < 0 || *offset_est < 0)
			limit_fraction = 0.10;
		else
			limit_fraction = static_cast<double>(*count_est) + static_cast<double>(*offset_est);

		// Two row counts give the smaller: a caller's 5 with a limit of 30 stays 5. A count cannot
		// be compared with the 10% guess, so the caller's count is kept. For a caller's share of
		// 0.5, a limit of 30 replaces it and the guess lowers it to 0.10. A caller wanting all
		// rows takes the limit as it is.
		if (tuple_fraction >= 1.0)
		{
			if (limit_fraction >= 1.0)
				tuple_fraction = std::min(tuple_fraction, limit_fraction);
		}
		else if (tuple_fraction > 0.0)
			tuple_fraction = limit_fraction >= 1.0 ? limit_fraction : std::min(tuple_fraction, limit_fraction);
		else
			tuple_fraction = limit_fraction;
	}
	else if (*offset_est != 0 && tuple_fraction > 0.0)
	{
		/* Only OFFSET: the caller's fraction is wanted after the skipped rows. */
		limit_fraction = *offset_est < 0 ? 0.10 : static_cast<double>(*offset_est);

		// A caller's count of 10 after OFFSET 20 means reading 30 rows. If the offset is unknown,
		// the count cannot be combined with a share and 0.10 is used instead.
		if (tuple_fraction >= 1.0)
		{
			if (limit_fraction >= 1.0)
				tuple_fraction += limit_fraction;
			else
				tuple_fraction = limit_fraction;
		}
		else if (limit_fraction < 1.0)
		{
			// Two shares add up: 0.3 becomes 0.4. From 0.95 the sum passes 1 and would be read as
			// a row count, so it turns into 0. A known offset leaves the caller's share as it was,
			// because a count cannot be added to a share.
			tuple_fraction += limit_fraction;
			if (tuple_fraction >= 1.0)
				tuple_fraction = 0.0;	/* all rows */
		}
	}
	return tuple_fraction;
}

// Omits the Limit node only when both bounds are absent or are constants without effect, such as
// LIMIT NULL or OFFSET 0. LIMIT 0 still needs the node.
bool
query_needs_limit_node(Query *query)
{
	if (query->limitCount != nullptr && !is_null_or_zero_const(query->limitCount, false))
		return true;
	if (query->limitOffset != nullptr && !is_null_or_zero_const(query->limitOffset, true))
		return true;
	return false;
}

// Gives the zero-based place of the entry's clause in groupClause, which is also its index in
// groupColIdx, or -1 if the query does not group by it.
int
find_grouping_column_position(Query *query, TargetEntry *tle)
{
	int			position = 0;
	const ListElement *lc;

	// A reference of 0 marks an entry that no sorting or grouping clause points to.
	if (tle->ressortgroupref == 0)
		return -1;
	foreach(lc, query->groupClause)
	{
		if (static_cast<SortGroupClause *>(lfirst(lc))->tleSortGroupRef == tle->ressortgroupref)
			return position;
		position++;
	}
	return -1;
}

// Reorders GROUP BY to begin like ORDER BY so that one sort can serve both: GROUP BY a, b, c ORDER
// BY b, a becomes b, a, c. The order of grouping keys does not affect the groups. The clause is
// replaced only at the end, so every early return leaves it untouched.
void
align_groupclause_with_order(PlannerInfo *root)
{
	Query	   *parse = root->parse;
	List	   *new_groupclause = NIL;
	bool		partial = false;
	const ListElement *lc;

	if (parse->groupClause == NIL || parse->sortClause == NIL)
		return;

	foreach(lc, parse->sortClause)
	{
		SortGroupClause *sortcl = static_cast<SortGroupClause *>(lfirst(lc));
		SortGroupClause *match = nullptr;
		const ListElement *gl;

		foreach(gl, parse->groupClause)
		{
			SortGroupClause *groupcl = static_cast<SortGroupClause *>(lfirst(gl));

			// The whole clause is compared, not just the column it refers to, so the same column
			// under another sort operator is no match.
			if (equal(groupcl, sortcl))
			{
				match = groupcl;
				break;
			}
		}
		// Once an ORDER BY item is missing from GROUP BY, later items cannot extend the shared
		// prefix. GROUP BY a, b ORDER BY b, x stops at x with a left over, and the clause then
		// stays as written.
		if (match == nullptr)
		{
			partial = true;
			break;
		}
		// The GROUP BY clause's own pointer is stored, not the ORDER BY one, because the loop
		// below recognizes clauses already taken by pointer.
		new_groupclause = lappend(new_groupclause, match);
	}
	if (new_groupclause == NIL)
		return;

	foreach(lc, parse->groupClause)
	{
		SortGroupClause *groupcl = static_cast<SortGroupClause *>(lfirst(lc));

		if (list_member_ptr(new_groupclause, groupcl))
			continue;
		/* A remaining clause cannot follow a partial match, nor sort without an operator. */
		if (partial || !OidIsValid(groupcl->sortop))
			return;
		new_groupclause = lappend(new_groupclause, groupcl);
	}
	parse->groupClause = new_groupclause;
}

// Handed to query_planner by grouping_planner. The pathkeys it leaves in root are what the
// hash-or-sort choices and the DISTINCT and ORDER BY steps read afterwards, so those must run
// after query_planner.
void
compute_query_pathkeys_callback(PlannerInfo *root, void *extra)
{
	Query	   *parse = root->parse;
	const QueryPathkeysInput *input = static_cast<const QueryPathkeysInput *>(extra);
	List	   *tlist = input->tlist;

	root->group_pathkeys = NIL;
	// Keys that cannot be sorted leave group_pathkeys empty. choose_hashed_grouping then either
	// picks hashing or raises an error, so no sort is attempted on them.
	if (parse->groupClause != NIL && grouping_is_sortable(parse->groupClause))
		root->group_pathkeys = make_pathkeys_for_sortclauses(root, parse->groupClause, tlist);

	root->window_pathkeys = NIL;
	if (input->activeWindows != NIL)
		root->window_pathkeys = make_pathkeys_for_window(root, static_cast<WindowClause *>(
			lfirst(list_head(input->activeWindows))), tlist);

	root->distinct_pathkeys = NIL;
	if (parse->distinctClause != NIL && grouping_is_sortable(parse->distinctClause))
		root->distinct_pathkeys = make_pathkeys_for_sortclauses(root, parse->distinctClause, tlist);

	root->sort_pathkeys = make_pathkeys_for_sortclauses(root, parse->sortClause, tlist);

	// The step closest to the join tree decides which order to ask of it: grouping, then windows,
	// then DISTINCT or ORDER BY. DISTINCT wins only when strictly longer, as in DISTINCT a, b
	// ORDER BY a; on a tie the ORDER BY list is used.
	if (root->group_pathkeys != NIL)
		root->query_pathkeys = root->group_pathkeys;
	else if (root->window_pathkeys != NIL)
		root->query_pathkeys = root->window_pathkeys;
	else if (list_length(root->distinct_pathkeys) > list_length(root->sort_pathkeys))
		root->query_pathkeys = root->distinct_pathkeys;
	else
		root->query_pathkeys = root->sort_pathkeys;
}

// Prices two complete ways up to the final order, hashing the cheapest path or grouping sorted
// input, each with the sorts it would need, and returns true if hashing is cheaper for the share
// of rows wanted.
bool
choose_hashed_grouping(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
					   int path_width, Path *cheapest_path, Path *sorted_path, double dNumGroups,
					   const AggregateCostSummary *agg_costs)
{
	Query	   *parse = root->parse;
	int			numGroupCols = list_length(parse->groupClause);
	// An aggregate that needs its input in a certain order rules out hashing. The count comes from
	// count_agg_clauses, which must have run first; without aggregates it is zero.
	bool		can_hash = agg_costs->ordered_aggregate_count == 0 && grouping_is_hashable(parse->groupClause);
	bool		can_sort = grouping_is_sortable(parse->groupClause);

	// If just one method is possible it is taken at once, before enable_hashagg, memory or cost
	// are considered.
	if (can_hash != can_sort)
		return can_hash;
	if (!can_hash)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not implement GROUP BY"),
				 errdetail("Some of the datatypes only support hashing, while others only support sorting.")));

	// These two tests only matter where sorting is possible as well. The memory limit work_mem is
	// in kilobytes, hence the factor of 1024.
	if (!enable_hashagg)
		return false;
	/* Never a hash table that would not fit in work_mem. */
	if (hash_entry_bytes(path_width, agg_costs) * dNumGroups > work_mem * 1024.0)
		return false;

	List	   *target_pathkeys = list_length(root->distinct_pathkeys) > list_length(root->sort_pathkeys)
		? root->distinct_pathkeys : root->sort_pathkeys;
	// These paths only hold the running startup and total costs; they never become part of a plan.
	Path		hashed_p {};
	Path		sorted_p {};
	List	   *current_pathkeys;

	cost_agg(&hashed_p, root, AGG_HASHED, agg_costs, numGroupCols, dNumGroups, cheapest_path->startup_cost,
			 cheapest_path->total_cost, path_rows);
	// Hashed output has no order, so any wanted order costs a sort. It sorts the groups, not the
	// input rows.
	if (target_pathkeys != NIL)
		cost_sort(&hashed_p, root, target_pathkeys, hashed_p.total_cost, dNumGroups, path_width, 0.0, work_mem,
				  limit_tuples);

	// Without a presorted path, the sorted method also starts from the cheapest path and usually
	// pays for a sort below.
	Path	   *sorted_input = sorted_path != nullptr ? sorted_path : cheapest_path;

	sorted_p.startup_cost = sorted_input->startup_cost;
	sorted_p.total_cost = sorted_input->total_cost;
	current_pathkeys = sorted_input->pathkeys;
	if (!pathkeys_contained_in(root->group_pathkeys, current_pathkeys))
	{
		// This sort must take in all input rows and gets no bound (-1.0), since a LIMIT on groups
		// says nothing about how many rows make them up.
		cost_sort(&sorted_p, root, root->group_pathkeys, sorted_p.total_cost, path_rows, path_width, 0.0,
				  work_mem, -1.0);
		current_pathkeys = root->group_pathkeys;
	}
	if (parse->hasAggs)
		cost_agg(&sorted_p, root, AGG_SORTED, agg_costs, numGroupCols, dNumGroups, sorted_p.startup_cost,
				 sorted_p.total_cost, path_rows);
	else
		cost_group(&sorted_p, root, numGroupCols, dNumGroups, sorted_p.startup_cost, sorted_p.total_cost,
				   path_rows);
	if (target_pathkeys != NIL && !pathkeys_contained_in(target_pathkeys, current_pathkeys))
		cost_sort(&sorted_p, root, target_pathkeys, sorted_p.total_cost, dNumGroups, path_width, 0.0, work_mem,
				  limit_tuples);

	/* A row count applies to the groups. */
	if (tuple_fraction >= 1.0)
		tuple_fraction /= dNumGroups;
	// By now a wanted row count has become a share of the groups: 10 of 200 gives 0.05. On equal
	// costs the comparison is not below zero, so sorting is preferred.
	return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

// Called from two places: by grouping_planner with the costs of two candidate paths, before a plan
// exists, and by add_distinct_node with one finished plan's figures given twice.
bool
choose_hashed_distinct(PlannerInfo *root, double tuple_fraction, double limit_tuples, double path_rows,
					   int path_width, Cost cheapest_startup_cost, Cost cheapest_total_cost,
					   Cost sorted_startup_cost, Cost sorted_total_cost, List *sorted_pathkeys,
					   double dNumDistinctRows)
{
	Query	   *parse = root->parse;
	int			numDistinctCols = list_length(parse->distinctClause);
	bool		can_sort = grouping_is_sortable(parse->distinctClause);
	bool		can_hash;

	/* DISTINCT ON keeps the first row of each group in ORDER BY order, which needs sorted input. */
	if (can_sort && parse->hasDistinctOn)
		return false;
	// DISTINCT ON gets this far only if its columns cannot be sorted, which leaves hashing or the
	// error below.
	can_hash = grouping_is_hashable(parse->distinctClause);
	if (can_hash != can_sort)
		return can_hash;
	if (!can_hash)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not implement DISTINCT"),
				 errdetail("Some of the datatypes only support hashing, while others only support sorting.")));

	if (!enable_hashagg)
		return false;
	if (hash_entry_bytes(path_width, nullptr) * dNumDistinctRows > work_mem * 1024.0)
		return false;

	Path		hashed_p {};
	Path		sorted_p {};
	List	   *current_pathkeys;

	// A null cost summary is passed because DISTINCT computes no aggregates; the node only
	// collects keys.
	cost_agg(&hashed_p, root, AGG_HASHED, nullptr, numDistinctCols, dNumDistinctRows, cheapest_startup_cost,
			 cheapest_total_cost, path_rows);
	if (parse->sortClause != NIL)
		cost_sort(&hashed_p, root, root->sort_pathkeys, hashed_p.total_cost, dNumDistinctRows, path_width, 0.0,
				  work_mem, limit_tuples);

	sorted_p.startup_cost = sorted_startup_cost;
	sorted_p.total_cost = sorted_total_cost;
	current_pathkeys = sorted_pathkeys;

	List	   *needed = (parse->hasDistinctOn
						  && list_length(root->distinct_pathkeys) < list_length(root->sort_pathkeys))
		? root->sort_pathkeys : root->distinct_pathkeys;

	// This follows the same rule as add_distinct_node. The two must stay in step, or the cost
	// compared here is not that of the plan built later.
	if (!pathkeys_contained_in(needed, current_pathkeys))
	{
		current_pathkeys = longer_pathkeys(root->distinct_pathkeys, root->sort_pathkeys);
		cost_sort(&sorted_p, root, current_pathkeys, sorted_p.total_cost, path_rows, path_width, 0.0, work_mem,
				  -1.0);
	}
	// The cost of a Group node stands in for that of the Unique node, which likewise compares key
	// columns of neighbouring rows.
	cost_group(&sorted_p, root, numDistinctCols, dNumDistinctRows, sorted_p.startup_cost, sorted_p.total_cost,
			   path_rows);
	// A final sort is charged only if the order used for DISTINCT does not already cover ORDER BY.
	if (parse->sortClause != NIL && !pathkeys_contained_in(root->sort_pathkeys, current_pathkeys))
		cost_sort(&sorted_p, root, root->sort_pathkeys, sorted_p.total_cost, dNumDistinctRows, path_width, 0.0,
				  work_mem, limit_tuples);

	if (tuple_fraction >= 1.0)
		tuple_fraction /= dNumDistinctRows;
	// As with grouping, a row count was first divided by the number of distinct rows, and equal
	// costs go to sorting.
	return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

// Builds the list the input of the grouping node must supply: grouping columns first, then the
// variables needed by the rest. SELECT a+b, sum(c) GROUP BY a+b HAVING max(d) > 1 yields a+b, c,
// d, with groupColIdx holding 1 and need_tlist_eval set because a+b is computed.
List *
build_grouping_input_tlist(PlannerInfo *root, List *tlist, int16 **groupColIdx, bool *need_tlist_eval)
{
	Query	   *parse = root->parse;
	List	   *sub_tlist = NIL;
	List	   *non_group_cols = NIL;
	const ListElement *lc;

	*groupColIdx = nullptr;
	// With nothing between the join tree and the output list, that list can be evaluated directly
	// on top of the join plan, and there are no grouping columns to locate.
	if (!parse->hasAggs && parse->groupClause == NIL && !root->hasHavingQual && !parse->hasWindowFuncs)
	{
		*need_tlist_eval = true;
		return tlist;
	}

	*need_tlist_eval = false;
	if (parse->groupClause != NIL)
		*groupColIdx = palloc0_array<int16>(static_cast<Size>(list_length(parse->groupClause)));

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		int			position = parse->groupClause != NIL ? find_grouping_column_position(parse, tle) : -1;

		if (position >= 0)
		{
			// Columns are numbered in the order they occur in the target list, but recorded by
			// GROUP BY position. SELECT b, a GROUP BY a, b numbers b as 1 and a as 2, so
			// groupColIdx becomes 2, 1.
			TargetEntry *newtle = makeTargetEntry(tle->expr, static_cast<int16>(list_length(sub_tlist) + 1),
												  nullptr, false);

			sub_tlist = lappend(sub_tlist, newtle);
			(*groupColIdx)[position] = newtle->resno;
			/* A computed grouping column is evaluated below the grouping node. */
			if (!IsA(tle->expr, Var))
				*need_tlist_eval = true;
		}
		else
			non_group_cols = lappend(non_group_cols, tle->expr);
	}

	// HAVING is evaluated at the grouping node, so its variables must come up from below even if
	// the output list never mentions them.
	if (parse->havingQual != nullptr)
		non_group_cols = lappend(non_group_cols, parse->havingQual);

	// The search goes into aggregate arguments, because aggregates are computed above this list
	// and only their inputs can come from it.
	List	   *non_group_vars = pull_var_clause(reinterpret_cast<Node *>(non_group_cols),
												 VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_LIST);

	// Expressions already present are not added again, so a plain grouping column used elsewhere
	// still takes one slot.
	return add_to_flat_tlist(sub_tlist, non_group_vars);
}

// Used when the plan keeps its own target list instead of sub_tlist. The numbers
// build_grouping_input_tlist stored refer to sub_tlist, so they are rewritten for the list passed
// here. Without GROUP BY the loop does not run and groupColIdx may be null.
void
locate_grouping_columns(PlannerInfo *root, List *tlist, List *sub_tlist, int16 *groupColIdx)
{
	int			keyno = 0;
	const ListElement *lc;

	foreach(lc, root->parse->groupClause)
	{
		SortGroupClause *clause = static_cast<SortGroupClause *>(lfirst(lc));
		Node	   *groupexpr = get_sortgroupclause_expr(clause, tlist);

		// build_grouping_input_tlist sets need_tlist_eval for any computed grouping column, and
		// this function is called only when that flag is false.
		if (!IsA(groupexpr, Var))
			elog(ERROR, "grouping column is not a Var as expected");
		TargetEntry *te = tlist_member_match_var(reinterpret_cast<Var *>(groupexpr), sub_tlist);

		if (te == nullptr)
			elog(ERROR, "failed to locate grouping columns");
		groupColIdx[keyno++] = te->resno;
	}
}

// Pairs visible columns by position and copies the sort references of the original list into
// new_tlist, in place. Both must have the same number of visible columns, and a junk column in the
// original raises an error.
List *
postprocess_setop_tlist(List *new_tlist, List *orig_tlist)
{
	const ListElement *orig = list_head(orig_tlist);
	const ListElement *lc;

	foreach(lc, new_tlist)
	{
		TargetEntry *new_tle = static_cast<TargetEntry *>(lfirst(lc));

		if (new_tle->resjunk)
			continue;
		if (orig == nullptr)
			elog(ERROR, "resjunk output columns are not implemented");
		TargetEntry *orig_tle = static_cast<TargetEntry *>(lfirst(orig));

		orig = lnext(orig);
		if (orig_tle->resjunk)
			elog(ERROR, "resjunk output columns are not implemented");
		new_tle->ressortgroupref = orig_tle->ressortgroupref;
	}
	// Something left over in the original list means it has more columns than the set operation
	// returns, such as a trailing junk entry.
	if (orig != nullptr)
		elog(ERROR, "resjunk output columns are not implemented");
	return new_tlist;
}

bool
tlist_costs_nothing(List *tlist)
{
	ListElement *lc;

	foreach(lc, tlist)
	{
		const Node *expr = reinterpret_cast<const Node *>(static_cast<TargetEntry *>(lfirst(lc))->expr);

		if (expr != nullptr && !IsA(expr, Var) && !IsA(expr, Const))
			return false;
	}
	return true;
}

void
add_tlist_costs_to_plan(PlannerInfo *root, Plan *plan, List *tlist)
{
	EvalCost	tlist_cost;
	double		set_rows;

	/*
	 * Plain columns and constants cost nothing to evaluate and return one
	 * row each: the sums below would add zero to every figure.
	 */
	if (tlist_costs_nothing(tlist))
		return;
	cost_qual_eval(&tlist_cost, tlist, root);
	plan->startup_cost += tlist_cost.startup;
	// The startup part is paid once and the rest per row. This uses plan_rows before it is
	// multiplied below, since that is the number of input rows.
	plan->total_cost += tlist_cost.startup + tlist_cost.per_tuple * plan->plan_rows;

	/* A set-returning target list yields several rows per input row. */
	set_rows = tlist_returns_set_rows(tlist);
	if (set_rows > 1)
	{
		// With 100 rows and 3 results per row this charges 100 * 2 * 0.5, or 100 times
		// cpu_tuple_cost, and then raises plan_rows to 300. The charge has to come first, as it is
		// based on the old row count.
		plan->total_cost += plan->plan_rows * (set_rows - 1) * cpu_tuple_cost * 0.5;
		plan->plan_rows *= set_rows;
	}
}

// Plans the level from the bottom up: it settles the limits and input columns, lets query_planner
// find paths, chooses hashing or sorting, then stacks grouping, windows, DISTINCT, ORDER BY,
// locking and LIMIT. Through these steps current_pathkeys tracks the order of the plan so far, and
// each step must keep it true or later sorts are wrongly skipped.
Plan *
grouping_planner(PlannerInfo *root, double tuple_fraction)
{
	Query	   *parse = root->parse;
	List	   *tlist = parse->targetList;
	int64		offset_est = 0;
	int64		count_est = 0;
	// A negative value means that no bound is known.
	double		limit_tuples = -1.0;
	double		dNumGroups = 0;
	bool		use_hashed_distinct = false;
	bool		tested_hashed_distinct = false;
	List	   *current_pathkeys;
	Plan	   *result_plan;

	if (parse->limitCount != nullptr || parse->limitOffset != nullptr)
	{
		tuple_fraction = estimate_limit_fraction(root, tuple_fraction, &offset_est, &count_est);
		/* A known bound lets a sort right below the Limit keep only that many rows. */
		if (count_est > 0 && offset_est >= 0)
			limit_tuples = static_cast<double>(count_est) + static_cast<double>(offset_est);
	}

	if (parse->setOperations != nullptr)
		return plan_set_operation_level(root, tuple_fraction, limit_tuples, offset_est, count_est);

	AggregateCostSummary agg_costs {};
	List	   *activeWindows = NIL;
	int16	   *groupColIdx = nullptr;
	bool		need_tlist_eval = true;
	bool		use_hashed_grouping = false;
	long		numGroups = 0;
	Path	   *cheapest_path = nullptr;
	Path	   *sorted_path = nullptr;

	// This must happen before build_grouping_input_tlist, which records columns by their position
	// in groupClause.
	if (parse->groupClause != NIL)
		align_groupclause_with_order(root);
	tlist = preprocess_targetlist(root, tlist);

	WindowFunctionLists *wflists = nullptr;

	if (parse->hasWindowFuncs)
	{
		wflists = find_window_functions(reinterpret_cast<Node *>(tlist),
										static_cast<uint32>(list_length(parse->windowClause)));
		// Clearing the flag matters below: build_grouping_input_tlist and sub_limit_tuples both
		// test it, and would otherwise plan for windows that no longer exist.
		if (wflists->function_count > 0)
			activeWindows = collect_active_windows(root, wflists);
		else
			parse->hasWindowFuncs = false;	/* every window function was folded away */
	}

	List	   *sub_tlist = build_grouping_input_tlist(root, tlist, &groupColIdx, &need_tlist_eval);

	if (parse->hasAggs)
	{
		count_agg_clauses(root, reinterpret_cast<Node *>(tlist), &agg_costs);
		// HAVING may contain aggregates that the output list lacks, and they take up memory and
		// time as well.
		count_agg_clauses(root, parse->havingQual, &agg_costs);
		preprocess_minmax_aggregates(root, tlist);
	}

	// These steps can turn many input rows into few, so LIMIT 10 over groups may need thousands of
	// rows from below. The bound is passed to the join tree only when none of them is present.
	double		sub_limit_tuples = (parse->groupClause != NIL || parse->distinctClause != NIL || parse->hasAggs
									|| parse->hasWindowFuncs || root->hasHavingQual) ? -1.0 : limit_tuples;
	QueryPathkeysInput qp_input {tlist, activeWindows};

	query_planner(root, sub_tlist, tuple_fraction, sub_limit_tuples, compute_query_pathkeys_callback, &qp_input,
				  &cheapest_path, &sorted_path, &dNumGroups);

	// Defaults for a path that belongs to no relation, such as that of a query without FROM.
	double		path_rows = 1;
	int			path_width = 100;

	if (cheapest_path->parent_rel != nullptr)
	{
		path_rows = clamp_row_est(cheapest_path->parent_rel->rows);
		path_width = cheapest_path->parent_rel->width;
	}

	if (parse->groupClause != NIL)
	{
		use_hashed_grouping = choose_hashed_grouping(root, tuple_fraction, limit_tuples, path_rows, path_width,
													 cheapest_path, sorted_path, dNumGroups, &agg_costs);
		numGroups = clamp_group_count(dNumGroups);
	}
	else if (parse->distinctClause != NIL && sorted_path != nullptr && !root->hasHavingQual && !parse->hasAggs
			 && activeWindows == NIL)
	{
		// This is decided early only when DISTINCT works directly on the join result, because the
		// answer affects which path is picked. In other cases add_distinct_node decides once its
		// input plan is known.
		use_hashed_distinct = choose_hashed_distinct(root, tuple_fraction, limit_tuples, path_rows, path_width,
													 cheapest_path->startup_cost, cheapest_path->total_cost,
													 sorted_path->startup_cost, sorted_path->total_cost,
													 sorted_path->pathkeys, dNumGroups);
		tested_hashed_distinct = true;
	}

	// Hashing gains nothing from sorted input, so it takes the cheapest path.
	Path	   *best_path = (use_hashed_grouping || use_hashed_distinct || sorted_path == nullptr)
		? cheapest_path : sorted_path;

	result_plan = optimize_minmax_aggregates(root, tlist, &agg_costs, best_path);
	if (result_plan != nullptr)
		current_pathkeys = NIL;	/* the aggregates come from index reads: one row, no order */
	else
	{
		current_pathkeys = best_path->pathkeys;

		bool		need_sort_for_grouping = parse->groupClause != NIL && !use_hashed_grouping
			&& !pathkeys_contained_in(root->group_pathkeys, current_pathkeys);

		if (need_sort_for_grouping)
			need_tlist_eval = true;
		/* install_input_tlist below replaces the top node's list when it can project */
		result_plan = need_tlist_eval ? create_plan_for_new_tlist(root, best_path) : create_plan(root, best_path);
		// After sub_tlist is installed the positions in groupColIdx are already right; if the plan
		// keeps its own list they have to be looked up again.
		if (need_tlist_eval)
			result_plan = install_input_tlist(root, result_plan, sub_tlist);
		else
			locate_grouping_columns(root, tlist, result_plan->targetlist, groupColIdx);

		if (parse->hasAggs || parse->groupClause != NIL || root->hasHavingQual)
			result_plan = add_grouping_node(root, result_plan, tlist, use_hashed_grouping, need_sort_for_grouping,
											groupColIdx, numGroups, dNumGroups, &agg_costs, &current_pathkeys);
	}

	if (activeWindows != NIL)
		result_plan = add_window_nodes(root, result_plan, tlist, activeWindows, wflists, &current_pathkeys);

	if (parse->distinctClause != NIL)
		result_plan = add_distinct_node(root, result_plan, tuple_fraction, limit_tuples, dNumGroups,
										tested_hashed_distinct, use_hashed_distinct, &current_pathkeys);

	// The row bound can be used here because no step above this sort reduces the rows before the
	// Limit.
	result_plan = sort_for_order_by(root, result_plan, limit_tuples, &current_pathkeys);

	if (parse->rowMarks != NIL)
	{
		/* Locking may replace rows by newer versions, so no order survives it. */
		result_plan = make_lockrows(result_plan, root->rowMarks, SS_assign_special_param(root));
		current_pathkeys = NIL;
	}

	if (query_needs_limit_node(parse))
		result_plan = make_limit(result_plan, parse->limitOffset, parse->limitCount, offset_est, count_est);

	// Replaces the order requested of the join tree with the one the finished plan delivers, for
	// the caller to use.
	root->query_pathkeys = current_pathkeys;
	return result_plan;
}
