/*
 * prep.h
 *	  The planner's preprocessing of qualifiers.
 */
#ifndef VQ_OPTIMIZER_PREP_H
#define VQ_OPTIMIZER_PREP_H

#include "nodes/relation.h"

/*
 * The qualifier simplified after constant folding: constant arms of AND and
 * OR removed, AND/OR kept flat, conditions common to every arm of an OR
 * factored out; null for null.
 */
extern Expr *canonicalize_qual(Expr *qual);
/* An expression equivalent to NOT node, with the NOT pushed down where it can go. */
extern Node *negate_clause(Node *node);
/* The list with the arguments of nested AND (OR) nodes spliced in, recursively. */
extern List *flatten_and_args(List *andlist);
extern List *flatten_or_args(List *orlist);

/*
 * The target list of a query level completed for the executor: one entry per
 * column of the result table for INSERT and UPDATE, the junk columns of the
 * row marks, and the other relations' variables that RETURNING needs.
 */
extern List *preprocess_targetlist(PlannerInfo *root, List *tlist);
/* The target list with one entry per column of the result table, in column order. */
extern List *expand_targetlist(List *tlist, int command_type, uint32 result_relation,
							   List *range_table);

/*
 * The range-table indexes of the relations below a join-tree node: base
 * relations, and with include_joins the joins' own indexes too.
 */
extern Relids get_relids_in_jointree(Node *jtnode, bool include_joins);
/* The base relations below the join whose range-table index is joinrelid. */
extern Relids get_relids_for_join(PlannerInfo *root, int joinrelid);

#endif /* VQ_OPTIMIZER_PREP_H */
