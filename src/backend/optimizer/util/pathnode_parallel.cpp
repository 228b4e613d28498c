/*
 * pathnode_parallel.cpp
 *	  Least bodies of the cost model and estimators the path code calls.
 */
#include "vortaq.h"

#include "optimizer/cost.h"
#include "utils/selfuncs.h"

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_seqscan(Path *path, PlannerInfo *, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	path->rows = param_info != nullptr ? param_info->ppi_rows : baserel->rows;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_index(IndexPath *, PlannerInfo *, double)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_bitmap_heap_scan(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *, Path *, double)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_bitmap_and_node(BitmapAndPath *, PlannerInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_bitmap_or_node(BitmapOrPath *, PlannerInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_tidscan(Path *, PlannerInfo *, RelOptInfo *, List *, ParamPathInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_subqueryscan(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_functionscan(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_valuesscan(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_ctescan(Path *, PlannerInfo *, RelOptInfo *, ParamPathInfo *)
{
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_sort(Path *path, PlannerInfo *, List *, Cost input_cost, double tuples, int, Cost, int, double)
{
	path->rows = tuples;
	path->startup_cost = input_cost;
	path->total_cost = input_cost;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_merge_append(Path *path, PlannerInfo *, List *, int, Cost input_startup_cost,
				  Cost input_total_cost, double)
{
	path->startup_cost = input_startup_cost;
	path->total_cost = input_total_cost;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_material(Path *path, Cost input_startup_cost, Cost input_total_cost, double tuples, int)
{
	path->rows = tuples;
	path->startup_cost = input_startup_cost;
	path->total_cost = input_total_cost;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_agg(Path *path, PlannerInfo *, AggStrategy, const AggregateCostSummary *, int,
		 double numGroups, Cost input_startup_cost, Cost input_total_cost, double)
{
	path->rows = numGroups;
	path->startup_cost = input_startup_cost;
	path->total_cost = input_total_cost;
}

/* weak: written in parallel (join costs), deleted at merge */
__attribute__((weak)) void
final_cost_nestloop(PlannerInfo *, NestPath *, JoinCostScratch *, SpecialJoinInfo *,
					SemiJoinFactors *)
{
}

/* weak: written in parallel (join costs), deleted at merge */
__attribute__((weak)) void
final_cost_mergejoin(PlannerInfo *, MergePath *, JoinCostScratch *, SpecialJoinInfo *)
{
}

/* weak: written in parallel (join costs), deleted at merge */
__attribute__((weak)) void
final_cost_hashjoin(PlannerInfo *, HashPath *, JoinCostScratch *, SpecialJoinInfo *,
					SemiJoinFactors *)
{
}

/* weak: written in parallel (join size estimates), deleted at merge */
__attribute__((weak)) void
set_joinrel_size_estimates(PlannerInfo *, RelOptInfo *rel, RelOptInfo *outer_rel,
						   RelOptInfo *inner_rel, SpecialJoinInfo *, List *)
{
	rel->rows = outer_rel->rows * inner_rel->rows;
}

/* weak: written in parallel (join size estimates), deleted at merge */
__attribute__((weak)) double
get_parameterized_baserel_size(PlannerInfo *, RelOptInfo *rel, List *)
{
	return rel->rows;
}

/* weak: written in parallel (join size estimates), deleted at merge */
__attribute__((weak)) double
get_parameterized_joinrel_size(PlannerInfo *, RelOptInfo *rel, double, double, SpecialJoinInfo *,
							   List *)
{
	return rel->rows;
}

/* weak: written in parallel (group-count estimates), deleted at merge */
__attribute__((weak)) double
estimate_num_groups(PlannerInfo *, List *, double input_rows)
{
	return input_rows;
}
