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

/* The start-up and per-row cost of an implicitly ANDed clause list. */
extern void cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root);
/* Distinct pages fetched by tuples_fetched random reads (index pages counted in the cache). */
extern double index_pages_fetched(double tuples_fetched, BlockNumber pages, double index_pages, PlannerInfo *root);

/* Selectivity of clause lists and clauses, and the operators' estimators. */
extern Selectivity clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinType jointype,
										  SpecialJoinInfo *sjinfo);
extern Selectivity clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype,
									  SpecialJoinInfo *sjinfo);
extern Selectivity restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid,
										   int varRelid);
extern Selectivity join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid,
									JoinType jointype, SpecialJoinInfo *sjinfo);

#endif /* VQ_OPTIMIZER_COST_H */
