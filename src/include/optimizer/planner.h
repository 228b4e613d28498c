/*
 * planner.h
 *	  The planner entry and the planning of one query level.
 */
#ifndef VQ_OPTIMIZER_PLANNER_H
#define VQ_OPTIMIZER_PLANNER_H

#include "nodes/plannodes.h"
#include "nodes/relation.h"

extern Plan *subquery_planner(PlannerGlobal *glob, Query *parse, PlannerInfo *parent_root,
							  bool hasRecursion, double tuple_fraction, PlannerInfo **subroot);
extern Node *preprocess_phv_expression(PlannerInfo *root, Node *expr);
extern bool is_dummy_plan(Plan *plan);

#endif							/* VQ_OPTIMIZER_PLANNER_H */
