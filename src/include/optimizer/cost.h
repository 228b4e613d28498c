/*
 * cost.h
 *	  The planner's cost model: the cost settings, the small estimators every
 *	  cost routine shares, the evaluation cost of expressions, the costs of
 *	  scans, sorts, aggregation and joins, the row and width estimates of
 *	  relations, and the selectivity of clause lists.
 *
 * Costs are in units in which one sequentially read 8192-byte page costs
 * seq_page_cost.  Every routine is plain arithmetic over planner records;
 * the whole project is built without contracted multiply-adds so that the
 * same inputs give the same costs to the last bit (costs show to two
 * decimals).
 */
#ifndef VQ_OPTIMIZER_COST_H
#define VQ_OPTIMIZER_COST_H

#include "nodes/relation.h"
#include "optimizer/clauses.h"

struct AggregateCostSummary;

/* The cost settings (defined in costsize.cpp, registered as settings). */
extern double seq_page_cost;
extern double random_page_cost;
extern double cpu_tuple_cost;
extern double cpu_index_tuple_cost;
extern double cpu_operator_cost;
extern int	effective_cache_size;

/* Added to the start-up cost of a path kind that a switch turns off. */
extern double disable_cost;

/* The switches of the path kinds. */
extern bool enable_seqscan;
extern bool enable_indexscan;
extern bool enable_indexonlyscan;
extern bool enable_bitmapscan;
extern bool enable_tidscan;
extern bool enable_sort;
extern bool enable_hashagg;
extern bool enable_nestloop;
extern bool enable_material;
extern bool enable_mergejoin;
extern bool enable_hashjoin;

/* A row estimate made sane: at least 1, a whole number. */
extern double clamp_row_est(double nrows);
/* Distinct pages fetched by tuples_fetched random reads (index pages counted in the cache). */
extern double index_pages_fetched(double tuples_fetched, BlockNumber pages, double index_pages, PlannerInfo *root);
/* Bytes of rows of the given width kept in memory, and the pages they fill. */
extern double estimate_bytes(double rows, int width);
extern double estimate_pages(double rows, int width);

/* The start-up and per-row cost of evaluating one expression or clause. */
extern void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root);
/* The start-up and per-row cost of an implicitly ANDed clause list. */
extern void cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root);
/* The relation's restriction cost, with the clauses of the parameterisation. */
extern void restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
								  EvalCost *qpqual_cost);

/* Scan costs. */
extern void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
extern void cost_index(IndexPath *path, PlannerInfo *root, double loop_count);
extern void cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
								  Path *bitmapqual, double loop_count);
extern void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *root);
extern void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *root);
extern void cost_bitmap_tree_node(Path *path, Cost *cost, Selectivity *selec);
extern double get_indexpath_pages(Path *bitmapqual);
extern void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals,
						 ParamPathInfo *param_info);
extern void cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
extern void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
extern void cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);
extern void cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info);

/* Costs of sorting, materialisation, merging, grouping and sub-plans. */
extern void cost_sort(Path *path, PlannerInfo *root, List *pathkeys, Cost input_cost, double tuples, int width,
					  Cost comparison_cost, int sort_mem, double limit_tuples);
extern void cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int n_streams,
							  Cost input_startup_cost, Cost input_total_cost, double tuples);
extern void cost_material(Path *path, Cost input_startup_cost, Cost input_total_cost, double tuples, int width);
extern void cost_agg(Path *path, PlannerInfo *root, AggStrategy aggstrategy, const AggregateCostSummary *aggcosts,
					 int numGroupCols, double numGroups, Cost input_startup_cost, Cost input_total_cost,
					 double input_tuples);
extern void cost_group(Path *path, PlannerInfo *root, int numGroupCols, double numGroups, Cost input_startup_cost,
					   Cost input_total_cost, double input_tuples);
extern void cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, int numPartCols, int numOrderCols,
						   Cost input_startup_cost, Cost input_total_cost, double input_tuples);
extern void cost_recursive_union(Plan *runion, Plan *nrterm, Plan *rterm);
extern void cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan);

/* Row and width estimates of relations. */
extern void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel);
extern double get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses);
extern void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel,
									   RelOptInfo *inner_rel, SpecialJoinInfo *sjinfo, List *restrictlist);
extern double get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *joinrel, double outer_rows,
											 double inner_rows, SpecialJoinInfo *sjinfo, List *restrict_clauses);
extern double calc_joinrel_size_estimate(PlannerInfo *root, double outer_rows, double inner_rows,
										 SpecialJoinInfo *sjinfo, List *restrictlist);
extern void set_subquery_size_estimates(PlannerInfo *root, RelOptInfo *rel);
extern void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel);
extern void set_values_size_estimates(PlannerInfo *root, RelOptInfo *rel);
extern void set_cte_size_estimates(PlannerInfo *root, RelOptInfo *rel, Plan *cteplan);
extern void set_foreign_size_estimates(PlannerInfo *root, RelOptInfo *rel);
extern void compute_rel_width(PlannerInfo *root, RelOptInfo *rel);

/* Join costs, in two steps: a cheap lower bound, then the completed cost. */
extern void compute_semi_anti_join_factors(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel,
										   JoinType jointype, SpecialJoinInfo *sjinfo, List *restrictlist,
										   SemiJoinFactors *semifactors);
extern void cost_path_rescan(PlannerInfo *root, Path *path, Cost *rescan_startup_cost, Cost *rescan_total_cost);
extern void initial_cost_nestloop(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype,
								  Path *outer_path, Path *inner_path, SpecialJoinInfo *sjinfo,
								  SemiJoinFactors *semifactors);
extern void final_cost_nestloop(PlannerInfo *root, NestPath *path, JoinCostScratch *workspace,
								SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors);
extern void initial_cost_mergejoin(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype,
								   List *mergeclauses, Path *outer_path, Path *inner_path, List *outersortkeys,
								   List *innersortkeys);
extern void final_cost_mergejoin(PlannerInfo *root, MergePath *path, JoinCostScratch *workspace,
								 SpecialJoinInfo *sjinfo);
extern void initial_cost_hashjoin(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype,
								  List *hashclauses, Path *outer_path, Path *inner_path, SpecialJoinInfo *sjinfo,
								  SemiJoinFactors *semifactors);
extern void final_cost_hashjoin(PlannerInfo *root, HashPath *path, JoinCostScratch *workspace,
								SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors);

/* Selectivity of clause lists and clauses, and the operators' estimators. */
extern Selectivity clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinType jointype,
										  SpecialJoinInfo *sjinfo);
extern Selectivity clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype,
									  SpecialJoinInfo *sjinfo);
extern Selectivity restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid,
										   int varRelid);
extern Selectivity join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid,
									JoinType jointype, SpecialJoinInfo *sjinfo);

/*
 * The lookup to call a cost or selectivity estimator through: a built-in
 * function's is kept for the process (the built-in table never changes),
 * any other is made in *scratch at every call, as a call by OID makes it.
 */
struct FunctionLookupInfo;
extern FunctionLookupInfo *planner_estimator_lookup(Oid fn, FunctionLookupInfo *scratch);

#endif /* VQ_OPTIMIZER_COST_H */
