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

/*
 * The range-table indexes of the relations below a join-tree node: base
 * relations, and with include_joins the joins' own indexes too.
 */
extern Relids get_relids_in_jointree(Node *jtnode, bool include_joins);
/* The base relations below the join whose range-table index is joinrelid. */
extern Relids get_relids_for_join(PlannerInfo *root, int joinrelid);

/* The target list completed for the command: all columns of an INSERT or UPDATE, row-locking junk columns. */
extern List *preprocess_targetlist(PlannerInfo *root, List *tlist);

#endif /* VQ_OPTIMIZER_PREP_H */
