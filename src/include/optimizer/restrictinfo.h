/*
 * restrictinfo.h
 *	  The planner's wrappers of qualifier clauses.
 */
#ifndef VQ_OPTIMIZER_RESTRICTINFO_H
#define VQ_OPTIMIZER_RESTRICTINFO_H

#include "nodes/relation.h"

extern RestrictInfo *make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed,
									   bool pseudoconstant, Relids required_relids,
									   Relids outer_relids, Relids nullable_relids);
extern List *make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down,
											   bool include_predicates);
extern List *make_restrictinfos_from_actual_clauses(PlannerInfo *root, List *clause_list);
extern bool restriction_is_or_clause(RestrictInfo *restrictinfo);
extern List *get_actual_clauses(List *restrictinfo_list);
extern List *get_all_actual_clauses(List *restrictinfo_list);
extern List *extract_actual_clauses(List *restrictinfo_list, bool pseudoconstant);
extern void extract_actual_join_clauses(List *restrictinfo_list, List **joinquals,
										List **otherquals);
extern bool join_clause_is_movable_to(RestrictInfo *rinfo, RelOptInfo *baserel);
extern bool join_clause_is_movable_into(RestrictInfo *rinfo, Relids currentrelids,
										Relids current_and_outer);

#endif							/* VQ_OPTIMIZER_RESTRICTINFO_H */
