/*
 * planner.h
 *	  The planner entry and the planning of one query level.
 */
#ifndef VQ_OPTIMIZER_PLANNER_H
#define VQ_OPTIMIZER_PLANNER_H

#include "nodes/plannodes.h"

/* Whether the plan is a Result whose one-time qual is the single constant false. */
extern bool is_dummy_plan(Plan *plan);

#endif							/* VQ_OPTIMIZER_PLANNER_H */
