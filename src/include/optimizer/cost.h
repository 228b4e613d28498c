/*
 * cost.h
 *	  The planner's cost model: the cost settings, row-count clamping and
 *	  the evaluation cost of expressions.
 */
#ifndef VQ_OPTIMIZER_COST_H
#define VQ_OPTIMIZER_COST_H

#include "nodes/relation.h"
#include "optimizer/clauses.h"

/* A row estimate made sane: at least 1, a whole number. */
extern double clamp_row_est(double nrows);
/* The start-up and per-row cost of evaluating one expression or clause. */
extern void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root);


/* Scan costs. */
extern void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
						 ParamPathInfo *param_info);
extern void cost_index(IndexPath *path, PlannerInfo *root, double loop_count);
extern void cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
								  ParamPathInfo *param_info, Path *bitmapqual, double loop_count);
extern void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *root);
extern void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *root);
extern void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals,
						 ParamPathInfo *param_info);
extern void cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
							  ParamPathInfo *param_info);
extern void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
							  ParamPathInfo *param_info);
extern void cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
							ParamPathInfo *param_info);
extern void cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel,
						 ParamPathInfo *param_info);

/* Sorting, merging, materialising and aggregating. */
extern void cost_sort(Path *path, PlannerInfo *root, List *pathkeys, Cost input_cost,
					  double tuples, int width, Cost comparison_cost, int sort_mem,
					  double limit_tuples);
extern void cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int n_streams,
							  Cost input_startup_cost, Cost input_total_cost, double tuples);
extern void cost_material(Path *path, Cost input_startup_cost, Cost input_total_cost,
						  double tuples, int width);
extern void cost_agg(Path *path, PlannerInfo *root, AggStrategy aggstrategy,
					 const AggregateCostSummary *aggcosts, int numGroupCols, double numGroups,
					 Cost input_startup_cost, Cost input_total_cost, double input_tuples);

/* Join costs and sizes. */
extern void final_cost_nestloop(PlannerInfo *root, NestPath *path, JoinCostScratch *scratch,
								SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors);
extern void final_cost_mergejoin(PlannerInfo *root, MergePath *path, JoinCostScratch *scratch,
								 SpecialJoinInfo *sjinfo);
extern void final_cost_hashjoin(PlannerInfo *root, HashPath *path, JoinCostScratch *scratch,
								SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors);
extern void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel,
									   RelOptInfo *inner_rel, SpecialJoinInfo *sjinfo,
									   List *restrictlist);
extern double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel,
											 List *param_clauses);
extern double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *rel,
											 double outer_rows, double inner_rows,
											 SpecialJoinInfo *sjinfo, List *restrict_clauses);

#endif /* VQ_OPTIMIZER_COST_H */
