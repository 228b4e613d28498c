/*
 * planmain.h
 *	  The join-tree planning entry: target lists and needed-by sets of the
 *	  base relations.
 */
#ifndef VQ_OPTIMIZER_PLANMAIN_H
#define VQ_OPTIMIZER_PLANMAIN_H

#include "nodes/relation.h"

/*
 * Marks the column references and placeholders of vars as needed by the
 * relations where_needed (non-empty), adding columns to their relations'
 * target lists on first need.
 */
extern void add_vars_to_targetlist(PlannerInfo *root, List *vars, Relids where_needed,
								   bool create_new_ph);

/* Files the clause with the relation(s) it needs: restriction or join clause. */
extern void distribute_restrictinfo_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo);
/* Distributes the deduced equality item1 opno item2 (folded and dropped when both are constants and true). */
extern void process_implied_equality(PlannerInfo *root, Oid opno, Oid collation, Expr *item1, Expr *item2,
									 Relids qualscope, Relids nullable_relids, bool below_outer_join,
									 bool both_const);
/* The deduced join equality item1 opno item2 as a pushed-down clause of qualscope. */
extern RestrictInfo *build_implied_join_equality(Oid opno, Oid collation, Expr *item1, Expr *item2,
												 Relids qualscope, Relids nullable_relids);
/* A Result node over subplan (none: an input-less Result). */
extern Result *make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan);
/* A Material node above a finished plan, with its costs and parameter sets. */
extern Plan *materialize_finished_plan(Plan *subplan);
/* The modification node over one plan per result relation. */
extern ModifyTable *make_modifytable(PlannerInfo *root, CmdType operation, bool canSetTag,
									 List *resultRelations, List *subplans, List *returningLists,
									 List *rowMarks, int epqParam);

#endif							/* VQ_OPTIMIZER_PLANMAIN_H */
