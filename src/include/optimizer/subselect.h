/*
 * subselect.h
 *	  Sub-selects of a query level: WITH queries, sub-links, correlation
 *	  parameters and the parameter sets of finished plans.
 */
#ifndef VQ_OPTIMIZER_SUBSELECT_H
#define VQ_OPTIMIZER_SUBSELECT_H

#include "nodes/relation.h"

/* Plans the level's WITH queries. */
extern void SS_process_ctes(PlannerInfo *root);
/* The expression with every SubLink replaced (is_qual: a qualifier expression). */
extern Node *SS_process_sublinks(PlannerInfo *root, Node *expr, bool is_qual);
/* The expression with every outer-level reference replaced by a Param. */
extern Node *SS_replace_correlation_vars(PlannerInfo *root, Node *expr);
/* A fresh executor parameter number without any Param. */
extern int	SS_assign_special_param(PlannerInfo *root);
/* The parameter sets of a level's finished plan; attach_initplans puts the level's init plans on it. */
extern void SS_finalize_plan(PlannerInfo *root, Plan *plan, bool attach_initplans);

#endif							/* VQ_OPTIMIZER_SUBSELECT_H */
