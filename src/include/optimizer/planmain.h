/*
 * planmain.h
 *	  The join-tree planning entry: target lists and needed-by sets of the
 *	  base relations.
 */
#ifndef VQ_OPTIMIZER_PLANMAIN_H
#define VQ_OPTIMIZER_PLANMAIN_H

#include "nodes/plannodes.h"
#include "nodes/relation.h"

/*
 * Marks the column references and placeholders of vars as needed by the
 * relations where_needed (non-empty), adding columns to their relations'
 * target lists on first need.
 */
extern void add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed,
								   bool create_new_ph);

struct AggregateCostSummary;

/*
 * Plan creation: the plan tree of a query level's cheapest path, in
 * planner form (range-table indexes of the level), and the operations the
 * builders of every path kind share.
 */
extern Plan *create_plan(PlannerInfo *root, Path *best_path);
extern Plan *create_plan_recurse(PlannerInfo *root, Path *best_path);
extern List *path_target_list(PlannerInfo *root, Path *path);
extern void narrow_scan_tlist(PlannerInfo *root, Plan *plan, Path *path);
extern List *sort_quals_by_cost(PlannerInfo *root, List *clauses);
extern Plan *add_gating_result(PlannerInfo *root, Plan *plan, List *clauses);
extern void costs_from_path(Plan *dest, Path *src);
extern void costs_from_plan(Plan *dest, Plan *src);

/* Plan-node constructors. */
extern Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);
extern Append *make_append(List *appendplans, List *tlist);
extern SubqueryScan *make_subqueryscan(List *tlist, List *qpqual, uint32 scanrelid, Plan *subplan);
extern Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree);
extern Sort *new_sort_node(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx,
						   Oid *sortOperators, Oid *collations, bool *nullsFirst, double limit_tuples);
extern Material *new_material_node(Plan *lefttree);
extern Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy,
					 const AggregateCostSummary *aggcosts, int numGroupCols, int16 *grpColIdx,
					 Oid *grpOperators, long numGroups, Plan *lefttree);
extern Unique *make_unique(Plan *lefttree, List *distinctList);
extern Plan *prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Relids relids,
										const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
										int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations,
										bool **p_nullsFirst);
extern bool is_projection_capable_plan(Plan *plan);

/*
 * Join plans and outer references of parameterised paths; index, index-only
 * and bitmap scans.
 */
extern Plan *create_join_plan(PlannerInfo *root, JoinPath *best_path);
extern Node *substitute_outer_refs(PlannerInfo *root, Node *expr);
extern void process_subquery_nestloop_params(PlannerInfo *root, List *subplan_params);
extern Plan *build_indexscan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses,
							 bool indexonly);
extern Plan *build_bitmap_heapscan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist,
								   List *scan_clauses);

#endif							/* VQ_OPTIMIZER_PLANMAIN_H */
