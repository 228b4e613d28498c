/*
 * rewriteManip.h
 *	  Level-aware operations over query and expression trees.
 */
#ifndef VQ_REWRITE_REWRITEMANIP_H
#define VQ_REWRITE_REWRITEMANIP_H

#include "nodes/parsenodes.h"

/* Changes references to range-table index rt_index at that level into new_index (in place). */
extern void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up);
/* Adds delta_sublevels_up to every level count at least min_sublevels_up (in place). */
extern void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up);
/* Whether an Aggref of that level occurs. */
extern bool contain_aggs_of_level(Node *node, int levelsup);
/* The location of the first such Aggref with a known location, else -1. */
extern int	locate_agg_of_level(Node *node, int levelsup);
/* Whether a WindowFunc occurs outside sub-selects. */
extern bool contain_windowfuncs(Node *node);
/* The location of the first such WindowFunc with a known location, else -1. */
extern int	locate_windowfunc(Node *node);

#endif /* VQ_REWRITE_REWRITEMANIP_H */
