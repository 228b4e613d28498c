/*
 * joininfo.h
 *	  The join-clause lists of base relations.
 */
#ifndef VQ_OPTIMIZER_JOININFO_H
#define VQ_OPTIMIZER_JOININFO_H

#include "nodes/relation.h"

/* Appends the clause to the joininfo list of every base relation in join_relids. */
extern void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
									Relids join_relids);
/* Removes the clause (by identity) from the same lists. */
extern void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
										 Relids join_relids);

#endif							/* VQ_OPTIMIZER_JOININFO_H */
