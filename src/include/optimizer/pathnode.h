/*
 * pathnode.h
 *	  Relation records and paths: building and finding the relation records
 *	  of a query level, their parameterisations, the comparison and pruning
 *	  of candidate paths, and one constructor per path kind.
 */
#ifndef VQ_OPTIMIZER_PATHNODE_H
#define VQ_OPTIMIZER_PATHNODE_H

#include "nodes/relation.h"

/* Which cost a cheapest-path choice looks at. */
enum CostCriterion : int32
{
	COST_CRITERION_STARTUP = 0,
	COST_CRITERION_TOTAL = 1,
};

/* Result of the fuzzy cost comparison of two paths. */
enum PathCostComparison : int32
{
	/* The numbers are labels, not an ordering: both "better" results are positive, so test them by
	   name and never by sign as with an int comparison result. */
	PATH_COSTS_EQUAL = 0,
	PATH_COSTS_BETTER1 = 1,		/* the first path is cheaper */
	PATH_COSTS_BETTER2 = 2,		/* the second path is cheaper */
	/* For example, costs of 10 start-up and 100 total against 50 and 60: the first path wins on
	   start-up, the second on total, so neither can replace the other on cost alone. */
	PATH_COSTS_DIFFERENT = 3,	/* each wins on one of the two costs */
};

/* ---- path comparison and the path list ---- */

extern int	compare_path_costs(Path *path1, Path *path2, CostCriterion criterion);
/* Takes a fraction where compare_path_costs takes a criterion, so the choice can lie between pure
   start-up and pure total cost. */
extern int	compare_fractional_path_costs(Path *path1, Path *path2, double fraction);
extern PathCostComparison compare_costs_with_fuzz(Path *path1, Path *path2, double fuzz_factor);
/* Returns nothing: the choice is recorded in parent_rel, so it can reflect only the paths added
   before the call. */
extern void set_cheapest(RelOptInfo *parent_rel);
/* Gives no result, so the call does not tell whether new_path stayed in the list or was pruned. */
extern void add_path(RelOptInfo *parent_rel, Path *new_path);
/* Needs only costs, order and parameterisation, so a candidate can be turned down before its path
   node is built. For joins the costs can be the lower bounds from the first costing step in
   cost.h. */
extern bool add_path_precheck(RelOptInfo *parent_rel, Cost startup_cost, Cost total_cost,
							  List *pathkeys, Relids required_outer);

/* The relations whose values a path needs from outside (empty when none). */
extern Relids path_required_outer(const Path *path);

/* ---- path constructors ---- */

extern Path *create_seqscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer);
extern IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *indexclauses,
									List *indexclausecols, List *indexorderbys,
									List *indexorderbycols, List *pathkeys,
									ScanDirection indexscandir, bool indexonly,
									Relids required_outer, double loop_count);
/* bitmapqual is a single path. Several index conditions are first combined by the AND and OR
   constructors below, so the tree is built from the leaves up. */
extern BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel,
											   Path *bitmapqual, Relids required_outer,
											   double loop_count);
extern BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
extern BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
extern TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tidquals,
									Relids required_outer);
/* Unlike the merge variant, it takes no pathkeys: reading the subpaths one after another promises
   no overall order. */
extern AppendPath *create_append_path(RelOptInfo *rel, List *subpaths, Relids required_outer);
extern MergeAppendPath *create_merge_append_path(PlannerInfo *root, RelOptInfo *rel,
												 List *subpaths, List *pathkeys,
												 Relids required_outer);
extern ResultPath *create_result_path(List *quals);
extern MaterialPath *create_material_path(RelOptInfo *rel, Path *subpath);
extern UniquePath *create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath,
									  SpecialJoinInfo *sjinfo);
extern Path *create_subqueryscan_path(PlannerInfo *root, RelOptInfo *rel, List *pathkeys,
									  Relids required_outer);
extern Path *create_functionscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer);
extern Path *create_valuesscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer);
extern Path *create_ctescan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer);
extern Path *create_worktablescan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer);
/* The caller supplies the row count and both costs; cost.h declares no cost routine for foreign
   scans. */
extern ForeignPath *create_foreignscan_path(PlannerInfo *root, RelOptInfo *rel, double rows,
											Cost startup_cost, Cost total_cost, List *pathkeys,
											Relids required_outer, List *fdw_private);

/* A nested loop can hand outer values to its inner side, so needs met by the outer relation drop
   out. With outer {1} needing {3} and inner {2} needing {1, 3}, the join needs {3}. */
extern Relids calc_nestloop_required_outer(Path *outer_path, Path *inner_path);
/* Here neither input can feed the other, so the needs simply add up: {3} and {4} give {3, 4}. */
extern Relids calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path);

/* scratch carries the result of initial_cost_nestloop for the same pair of paths on to the final
   costing. */
extern NestPath *create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
									  JoinCostScratch *scratch, SpecialJoinInfo *sjinfo,
									  SemiJoinFactors *semifactors, Path *outer_path,
									  Path *inner_path, List *restrict_clauses, List *pathkeys,
									  Relids required_outer);
extern MergePath *create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
										JoinCostScratch *scratch, SpecialJoinInfo *sjinfo,
										Path *outer_path, Path *inner_path,
										List *restrict_clauses, List *pathkeys,
										Relids required_outer, List *mergeclauses,
										List *outersortkeys, List *innersortkeys);
/* Has no pathkeys parameter, unlike the other two join constructors, as a hash join's output order
   is not relied on. */
extern HashPath *create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
									  JoinCostScratch *scratch, SpecialJoinInfo *sjinfo,
									  SemiJoinFactors *semifactors, Path *outer_path,
									  Path *inner_path, List *restrict_clauses,
									  Relids required_outer, List *hashclauses);

extern Path *reparameterize_path(PlannerInfo *root, Path *path, Relids required_outer,
								 double loop_count);

/* ---- relation records ---- */

extern void setup_simple_rel_arrays(PlannerInfo *root);
extern RelOptInfo *build_simple_rel(PlannerInfo *root, int relid, RelOptKind reloptkind);
extern RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
/* The key is the set of base relations, so joining 1 to 2 or 2 to 1 leads to the same record, {1,
   2}. */
extern RelOptInfo *find_join_rel(PlannerInfo *root, Relids relids);
extern void add_join_rel(PlannerInfo *root, RelOptInfo *joinrel);
/* The clause list comes back separately because it depends on the input pair: {1, 2, 3} made from
   {1, 2} and {3} applies other clauses at this join than when made from {1} and {2, 3}. */
extern RelOptInfo *build_join_rel(PlannerInfo *root, Relids joinrelids, RelOptInfo *outer_rel,
								  RelOptInfo *inner_rel, SpecialJoinInfo *sjinfo,
								  List **restrictlist_out);
extern Relids min_join_parameterization(PlannerInfo *root, Relids joinrelids,
										RelOptInfo *outer_rel, RelOptInfo *inner_rel);
/* Handles one input at a time, so a join needs a call for each side. */
extern void build_joinrel_tlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *input_rel);
extern AppendRelInfo *find_childrel_appendrelinfo(PlannerInfo *root, RelOptInfo *rel);
extern RelOptInfo *find_childrel_top_parent(PlannerInfo *root, RelOptInfo *rel);
extern Relids find_childrel_parents(PlannerInfo *root, RelOptInfo *rel);
extern ParamPathInfo *get_baserel_parampathinfo(PlannerInfo *root, RelOptInfo *baserel,
												Relids required_outer);
/* restrict_clauses is passed by address and may be changed, so read the list again after the call. */
extern ParamPathInfo *get_joinrel_parampathinfo(PlannerInfo *root, RelOptInfo *joinrel,
												Path *outer_path, Path *inner_path,
												SpecialJoinInfo *sjinfo, Relids required_outer,
												List **restrict_clauses);
/* Takes no PlannerInfo, which the parameterised size estimators in cost.h require. */
extern ParamPathInfo *get_appendrel_parampathinfo(RelOptInfo *appendrel, Relids required_outer);

#endif							/* VQ_OPTIMIZER_PATHNODE_H */
