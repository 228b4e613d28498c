/*
 * paths.h
 *	  Path generation services: index columns matched to expressions and
 *	  expressions known equal through equivalence classes.
 */
#ifndef VQ_OPTIMIZER_PATHS_H
#define VQ_OPTIMIZER_PATHS_H

#include "nodes/relation.h"

/* True when the expression is index column indexcol (0-based) of the index. */
extern bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index);
/* True when some equivalence class of the query holds both expressions. */
extern bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2);

#endif /* VQ_OPTIMIZER_PATHS_H */
