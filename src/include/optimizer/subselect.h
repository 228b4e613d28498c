/*
 * subselect.h
 *	  Sub-selects of a query level: WITH queries, sub-links, correlation
 *	  parameters and the parameter sets of finished plans.
 */
#ifndef VQ_OPTIMIZER_SUBSELECT_H
#define VQ_OPTIMIZER_SUBSELECT_H

#include "nodes/plannodes.h"
#include "nodes/relation.h"

/* Plans the level's WITH queries. */
extern void SS_process_ctes(PlannerInfo *root);
/* The expression with every SubLink replaced (is_qual: a qualifier expression). */
extern Node *SS_process_sublinks(PlannerInfo *root, Node *expr, bool is_qual);

/*
 * An already planned one-row plan as an initplan of this level; the Param
 * that reads its result.
 */
extern Param *SS_make_initplan_from_plan(PlannerInfo *root, Plan *plan, Oid resulttype, int32 resulttypmod,
										 Oid resultcollation);

/*
 * IN (sub-select) and EXISTS (sub-select) of a qualifier as a semi join
 * (anti join for NOT EXISTS) whose rarg holds the sub-select's relations;
 * the caller sets larg.  Null when the sub-link cannot be a join, or when
 * its outer references are not all inside available_rels.
 */
extern JoinExpr *convert_ANY_sublink_to_join(PlannerInfo *root, SubLink *sublink, Relids available_rels);
extern JoinExpr *convert_EXISTS_sublink_to_join(PlannerInfo *root, SubLink *sublink, bool under_not,
												Relids available_rels);

/* The expression with every reference to an outer query level replaced by an execution Param. */
extern Node *SS_replace_correlation_vars(PlannerInfo *root, Node *expr);

/* Params of current-level values handed from a nested loop's outer side to its inner side. */
extern Param *assign_nestloop_param_var(PlannerInfo *root, Var *var);
extern Param *assign_nestloop_param_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv);

/* A Param of a fresh number that no value of the query stands behind. */
extern Param *make_exec_param(PlannerInfo *root, Oid paramtype, int32 paramtypmod, Oid paramcollid);

/* A fresh parameter number with no Param. */
extern int	SS_assign_special_param(PlannerInfo *root);

/*
 * Computes extParam and allParam of every node of a finished level plan
 * and, when attach_initplans, hangs the level's initplans on its top node.
 */
extern void SS_finalize_plan(PlannerInfo *root, Plan *plan, bool attach_initplans);

#endif							/* VQ_OPTIMIZER_SUBSELECT_H */
