/*
 * placeholder.h
 *	  Placeholders: expressions of pulled-up subquery outputs that must go
 *	  to null above an outer join, and where each is computed and needed.
 */
#ifndef VQ_OPTIMIZER_PLACEHOLDER_H
#define VQ_OPTIMIZER_PLACEHOLDER_H

#include "nodes/relation.h"

extern PlaceHolderVar *make_placeholder_expr(PlannerInfo *root, Expr *expr, Relids phrels);
extern PlaceHolderInfo *find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv,
											  bool create_new_ph);
extern void find_placeholders_in_jointree(PlannerInfo *root);
extern void update_placeholder_eval_levels(PlannerInfo *root, SpecialJoinInfo *new_sjinfo);
extern void fix_placeholder_input_needed_levels(PlannerInfo *root);
extern void add_placeholders_to_base_rels(PlannerInfo *root);
extern void add_placeholders_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel);

#endif							/* VQ_OPTIMIZER_PLACEHOLDER_H */
