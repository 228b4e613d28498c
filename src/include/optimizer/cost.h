/*
 * cost.h
 *	  The planner's cost model: the cost settings, row-count clamping and
 *	  the evaluation cost of expressions.
 */
#ifndef VQ_OPTIMIZER_COST_H
#define VQ_OPTIMIZER_COST_H

#include "nodes/relation.h"

/* A row estimate made sane: at least 1, a whole number. */
extern double clamp_row_est(double nrows);
/* The start-up and per-row cost of evaluating one expression or clause. */
extern void cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root);

#endif /* VQ_OPTIMIZER_COST_H */
