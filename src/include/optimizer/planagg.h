/*
 * planagg.h
 *	  MIN and MAX aggregates read from one end of an index.
 */
#ifndef VQ_OPTIMIZER_PLANAGG_H
#define VQ_OPTIMIZER_PLANAGG_H

#include "nodes/plannodes.h"
#include "nodes/relation.h"

struct AggregateCostSummary;

/* Finds the MIN/MAX aggregates an index can answer and plans their one-row queries (root->minmax_aggs). */
extern void preprocess_minmax_aggregates(PlannerInfo *root, List *tlist);
/* A Result over one initplan per aggregate when that is not dearer than aggregating best_path; else null. */
extern Plan *optimize_minmax_aggregates(PlannerInfo *root, List *tlist, const AggregateCostSummary *agg_costs,
										Path *best_path);

/* True when some aggregate of the expression cannot be read from an index; candidates go to *list. */
extern bool collect_minmax_aggs_walker(Node *node, List **list);
/* The sort operator whose extreme value the aggregate returns (0: none). */
extern Oid	lookup_aggregate_sortop(Oid aggfnoid);
extern bool plan_minmax_index_path(PlannerInfo *root, MinMaxAggInfo *mminfo, Oid eqop, Oid sortop, bool nulls_first);
extern void minmax_pathkeys_callback(PlannerInfo *root, void *extra);
extern void build_minmax_initplan(PlannerInfo *root, MinMaxAggInfo *mminfo);
extern Node *replace_aggs_with_params_mutator(Node *node, PlannerInfo *root);

#endif							/* VQ_OPTIMIZER_PLANAGG_H */
