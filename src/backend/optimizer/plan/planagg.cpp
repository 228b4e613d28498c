/*
 * planagg.cpp
 *	  MIN and MAX aggregates answered from one end of an index: each such
 *	  aggregate becomes an initplan that reads the first non-null row of
 *	  the column in the aggregate's sort order (a Limit over an ordered
 *	  index scan), when that is not dearer than the plain aggregate.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/planagg.h"
#include "optimizer/planmain.h"
#include "optimizer/subselect.h"
#include "optimizer/tlist.h"
#include "parser/parse_clause.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

// Plans MIN and MAX in two stages that share root->minmax_aggs. preprocess_minmax_aggregates
// checks the shape of the query, collects its distinct aggregates and finds an ordered path for
// each in a planner state of its own; the list is published only if every aggregate got a path.
// optimize_minmax_aggregates, which must run later, weighs the summed cost of those paths against
// a plain aggregate, builds the initplans if they win and puts their output parameters in place of
// the Aggref nodes. One aggregate that does not qualify sends the whole query back to plain
// aggregation.
Oid
lookup_aggregate_sortop(Oid aggfnoid)
{
	HeapTuple	aggTuple = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(aggfnoid));

	if (aggTuple == nullptr)
		return InvalidOid;
	const Oid	sortop = vq_row_fixed_part<FormData_vq_aggregate>(aggTuple)->aggsortop;

	// The operator was read out first because the tuple must not be touched once its cache
	// reference is released.
	ReleaseSysCache(aggTuple);
	return sortop;
}

namespace
{

/* The argument expression of a one-argument aggregate. */
Expr *
aggregate_argument(Aggref *aggref)
{
	return static_cast<TargetEntry *>(lfirst(list_head(aggref->args)))->expr;
}

// Returns true to abandon the optimization, not to report a find: expression_tree_walker stops at
// the first true, and the caller then gives up on the whole query. False means that everything
// below the node qualifies, including a node with no aggregate at all.
bool
collect_minmax_aggs_walker_impl(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		auto	   *aggref = (Aggref *) node;
		auto	  **list = static_cast<List **>(context);

		// count(*) has no argument and fails here, as does an aggregate with two arguments or with
		// its own ORDER BY.
		if (list_length(aggref->args) != 1 || aggref->aggorder != NIL)
			return true;
		const Oid	aggsortop = lookup_aggregate_sortop(aggref->aggfnoid);

		// An aggregate without a sort operator, such as sum or avg, cannot be answered by reading
		// one row.
		if (!OidIsValid(aggsortop))
			return true;
		Expr	   *target = aggregate_argument(aggref);

		// Index order says nothing about an expression whose value may differ from one evaluation
		// to the next.
		if (contain_mutable_functions((Node *) target))
			return true;
		// For a row value, IS NOT NULL tests the fields rather than the value as a whole, so the
		// null filter added in plan_minmax_index_path would drop the wrong rows.
		if (type_is_rowtype(exprType((Node *) target)))
			return true;

		/* the same aggregate of the same argument shares one initplan */
		ListElement *l;

		foreach(l, *list)
		{
			auto	   *mminfo = static_cast<MinMaxAggInfo *>(lfirst(l));

			// This pair is the identity of an entry, and replace_aggs_with_params_mutator_impl
			// looks entries up by the same pair. Change both tests together, or a collected
			// aggregate will not be found again.
			if (mminfo->aggfnoid == aggref->aggfnoid && equal(mminfo->target, target))
				return false;
		}

		MinMaxAggInfo *mminfo = makeNode(MinMaxAggInfo);

		mminfo->aggfnoid = aggref->aggfnoid;
		mminfo->aggsortop = aggsortop;
		mminfo->target = target;
		mminfo->subroot = nullptr;
		mminfo->path = nullptr;
		mminfo->pathcost = 0;
		mminfo->param = nullptr;
		*list = lappend(*list, mminfo);
		/* the argument holds no aggregate of this level */
		return false;
	}
	return expression_tree_walker(node, collect_minmax_aggs_walker_impl, context);
}

// query_planner calls this once the equivalences of the join tree are known. The rewritten query
// has one ordering left, its ORDER BY, and query_pathkeys must be set to it because that is the
// field by which query_planner picks the presorted path.
void
minmax_pathkeys_callback_impl(PlannerInfo *root, void *extra)
{
	(void) extra;
	root->group_pathkeys = NIL;
	root->window_pathkeys = NIL;
	root->distinct_pathkeys = NIL;
	root->sort_pathkeys = make_pathkeys_for_sortclauses(root, root->parse->sortClause, root->parse->targetList);
	root->query_pathkeys = root->sort_pathkeys;
}

}								/* namespace */

bool
collect_minmax_aggs_walker(Node *node, List **context)
{
	return collect_minmax_aggs_walker_impl(node, context);
}

void
minmax_pathkeys_callback(PlannerInfo *root, void *extra)
{
	minmax_pathkeys_callback_impl(root, extra);
}

// Tries one null placement. On success it leaves the planner state, the path and its cost in
// mminfo; on failure it returns false with mminfo unchanged, so that the caller can try again with
// the other placement.
bool
plan_minmax_index_path(PlannerInfo *root, MinMaxAggInfo *mminfo, Oid eqop, Oid sortop, bool nulls_first)
{
	/* a planning level of its own over a copy of the query */
	PlannerInfo *subroot = makeNode(PlannerInfo);

	*subroot = *root;
	subroot->parse = copyObject(root->parse);
	// The struct assignment copied only the list pointer. With its own list, the subquery can gain
	// initplans without changing root's list while the aggregate's fate is still open.
	subroot->init_plans = list_copy(root->init_plans);

	Query	   *parse = subroot->parse;

	/* SELECT target FROM ... WHERE target IS NOT NULL ... ORDER BY target LIMIT 1 */
	TargetEntry *tle = makeTargetEntry((Expr *) copyObject(mminfo->target), 1, pstrdup("agg_target"), false);
	List	   *tlist = lappend(NIL, tle);

	parse->targetList = tlist;
	// HAVING and the aggregate flags are cleared because query_planner plans for all rows when it
	// sees either, which would hide the advantage of a path that is cheap for its first row.
	parse->havingQual = nullptr;
	subroot->hasHavingQual = false;
	parse->distinctClause = NIL;
	parse->hasDistinctOn = false;
	parse->hasAggs = false;

	NullTest   *ntest = makeNode(NullTest);

	ntest->nulltesttype = IS_NOT_NULL;
	ntest->arg = (Expr *) copyObject(mminfo->target);
	ntest->argisrow = false;

	auto	   *quals = (List *) parse->jointree->quals;

	// The quals are an implicitly ANDed list here. A query that already says WHERE x IS NOT NULL
	// does not get the test twice, which would also count its selectivity twice.
	if (!list_member(quals, ntest))
		parse->jointree->quals = (Node *) lcons(ntest, quals);

	SortGroupClause *sortcl = makeNode(SortGroupClause);

	sortcl->tleSortGroupRef = assignSortGroupRef(tle, tlist);
	sortcl->eqop = eqop;
	sortcl->sortop = sortop;
	sortcl->nulls_first = nulls_first;
	sortcl->hashable = false;
	parse->sortClause = lappend(NIL, sortcl);

	parse->limitOffset = nullptr;
	parse->limitCount = (Node *) makeConst(type_oid::int8, -1, InvalidOid, sizeof(int64), Int64GetDatum(1), false,
										   false);

	Path	   *cheapest_path = nullptr;
	Path	   *sorted_path = nullptr;
	double		dNumGroups = 0;

	// A tuple fraction of 1.0 is an absolute count of one row, not the whole result: query_planner
	// divides it by the estimated rows, so 1000 rows give a fraction of 0.001.
	query_planner(subroot, tlist, 1.0, 1.0, minmax_pathkeys_callback, nullptr, &cheapest_path, &sorted_path,
				  &dNumGroups);

	if (sorted_path == nullptr)
	{
		// query_planner reports no sorted path when the best ordered path is also the cheapest
		// one, so that path is checked for the order. Otherwise no ordered path exists, or sorting
		// was estimated cheaper, and this placement fails.
		if (cheapest_path != nullptr && pathkeys_contained_in(subroot->sort_pathkeys, cheapest_path->pathkeys))
			sorted_path = cheapest_path;
		else
			return false;
	}

	/* only the first row is read */
	double		path_fraction = 1.0;

	if (sorted_path->parent_rel != nullptr && sorted_path->parent_rel->rows > 1.0)
		path_fraction = 1.0 / sorted_path->parent_rel->rows;

	mminfo->subroot = subroot;
	mminfo->path = sorted_path;
	// The startup cost is paid in full and the run cost only for the share read. With startup 0.5,
	// total 100.5 and 1000 rows this is 0.5 + 100 * 0.001 = 0.6.
	mminfo->pathcost = sorted_path->startup_cost +
		(sorted_path->total_cost - sorted_path->startup_cost) * path_fraction;
	return true;
}

void
preprocess_minmax_aggregates(PlannerInfo *root, List *tlist)
{
	Query	   *parse = root->parse;

	// Cleared first, so that each early return below leaves the list empty, which
	// optimize_minmax_aggregates takes as "not applicable".
	root->minmax_aggs = NIL;
	if (!parse->hasAggs || parse->groupClause != NIL || parse->hasWindowFuncs)
		return;

	/* the join tree must come down to one relation */
	Node	   *jtnode = (Node *) parse->jointree;

	while (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;

		// An empty FROM stops here too, as does a comma join of two tables.
		if (list_length(f->fromlist) != 1)
			return;
		jtnode = (Node *) lfirst(list_head(f->fromlist));
	}
	if (!IsA(jtnode, RangeTblRef))
		return;
	auto	   *rte = (RangeTblEntry *) list_nth(parse->rtable, ((RangeTblRef *) jtnode)->rtindex - 1);

	if (rte->rtekind == RTE_RELATION)
		;							/* a plain table */
	else if (rte->rtekind == RTE_SUBQUERY && rte->inh)
		;							/* an inheritance or UNION ALL set */
	else
		return;

	List	   *aggs_list = NIL;

	if (collect_minmax_aggs_walker((Node *) tlist, &aggs_list))
		return;
	if (collect_minmax_aggs_walker(parse->havingQual, &aggs_list))
		return;

	ListElement *lc;

	foreach(lc, aggs_list)
	{
		auto	   *mminfo = static_cast<MinMaxAggInfo *>(lfirst(lc));
		bool		reverse = false;
		// reverse is set when the operator is the descending member of its family, as for MAX. The
		// first attempt then asks for nulls first, the order in which a default ascending index,
		// nulls last, is read backwards.
		const Oid	eqop = get_equality_op_for_ordering_op(mminfo->aggsortop, &reverse);

		if (!OidIsValid(eqop))
			elog(ERROR, "could not find equality operator for ordering operator %u", mminfo->aggsortop);

		/* nulls sort where the index puts them; try both placements */
		if (plan_minmax_index_path(root, mminfo, eqop, mminfo->aggsortop, reverse))
			continue;
		if (plan_minmax_index_path(root, mminfo, eqop, mminfo->aggsortop, !reverse))
			continue;
		return;
	}
	root->minmax_aggs = aggs_list;
}

// Turns a chosen path into a Limit plan and records the parameter that will carry its value. Runs
// once per entry, after the cost decision, since it adds initplans to root.
void
build_minmax_initplan(PlannerInfo *root, MinMaxAggInfo *mminfo)
{
	PlannerInfo *subroot = mminfo->subroot;
	Query	   *subparse = subroot->parse;
	/* the subquery's own list replaces the top node's below, where that node can project */
	Plan	   *plan = create_plan_for_new_tlist(subroot, mminfo->path);

	// A node that cannot project hands its input columns through unchanged, so a Result on top
	// computes the target, unless the node already emits the same expressions.
	if (!is_projection_capable_plan(plan) && !tlist_same_exprs(subparse->targetList, plan->targetlist))
		plan = (Plan *) make_result(subroot, subparse->targetList, nullptr, plan);
	else
		plan->targetlist = subparse->targetList;

	plan = (Plan *) make_limit(plan, subparse->limitOffset, subparse->limitCount, 0, 1);

	mminfo->param = SS_make_initplan_from_plan(subroot, plan, exprType((Node *) mminfo->target), -1,
											   exprCollation((Node *) mminfo->target));

	/* an initplan comes after those it reads */
	ListElement *lc;

	foreach(lc, subroot->init_plans)
	{
		if (!list_member_ptr(root->init_plans, lfirst(lc)))
			root->init_plans = lappend(root->init_plans, lfirst(lc));
	}
}

namespace
{

Node *
replace_aggs_with_params_mutator_impl(Node *node, void *context)
{
	auto	   *root = static_cast<PlannerInfo *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Aggref))
	{
		auto	   *aggref = (Aggref *) node;
		Expr	   *target = aggregate_argument(aggref);
		ListElement *lc;

		foreach(lc, root->minmax_aggs)
		{
			auto	   *mminfo = static_cast<MinMaxAggInfo *>(lfirst(lc));

			if (mminfo->aggfnoid == aggref->aggfnoid && equal(mminfo->target, target))
				return (Node *) mminfo->param;
		}
		// Each aggregate of the target list and HAVING was collected earlier, so a miss means that
		// the expressions changed between the two stages.
		elog(ERROR, "failed to re-find MinMaxAggInfo record");
		__builtin_unreachable();
	}
	return expression_tree_mutator(node, replace_aggs_with_params_mutator_impl, context);
}

}								/* namespace */

Node *
replace_aggs_with_params_mutator(Node *node, PlannerInfo *root)
{
	return replace_aggs_with_params_mutator_impl(node, root);
}

// Returns null when the caller should keep its ordinary aggregate plan, otherwise a finished plan
// that replaces it.
Plan *
optimize_minmax_aggregates(PlannerInfo *root, List *tlist, const AggregateCostSummary *agg_costs, Path *best_path)
{
	Query	   *parse = root->parse;

	if (root->minmax_aggs == NIL)
		return nullptr;

	/* the index reads against one plain aggregate over the chosen path */
	Cost		total_cost = 0;
	ListElement *lc;

	foreach(lc, root->minmax_aggs)
		total_cost += static_cast<MinMaxAggInfo *>(lfirst(lc))->pathcost;

	Path		agg_p {};
	const double input_rows = best_path->parent_rel != nullptr ? best_path->parent_rel->rows : best_path->rows;

	cost_agg(&agg_p, root, AGG_PLAIN, agg_costs, 0, 0, best_path->startup_cost, best_path->total_cost, input_rows);
	// A tie goes to the index reads.
	if (total_cost > agg_p.total_cost)
		return nullptr;

	// Must precede the replacement below, which hands out mminfo->param; until the initplan is
	// built that field is null.
	foreach(lc, root->minmax_aggs)
		build_minmax_initplan(root, static_cast<MinMaxAggInfo *>(lfirst(lc)));

	tlist = (List *) replace_aggs_with_params_mutator((Node *) tlist, root);
	Node	   *hqual = replace_aggs_with_params_mutator(parse->havingQual, root);

	/* ORDER BY or DISTINCT on an aggregate must still find its sort key */
	mutate_eclass_expressions(root, replace_aggs_with_params_mutator_impl, root, false);

	// A Result without an input yields exactly one row, as an aggregate without GROUP BY does, and
	// none if HAVING fails.
	Plan	   *plan = (Plan *) make_result(root, tlist, hqual, nullptr);

	add_tlist_costs_to_plan(root, plan, tlist);
	return plan;
}
