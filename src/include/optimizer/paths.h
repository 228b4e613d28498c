/*
 * paths.h
 *	  Path generation services: equivalence-class join clauses.
 */
#ifndef VQ_OPTIMIZER_PATHS_H
#define VQ_OPTIMIZER_PATHS_H

#include "nodes/relation.h"

/* ---- equivalence classes ---- */

/* True when the clause was derived from the same equivalence class as a clause of the list. */
extern bool is_redundant_derived_clause(RestrictInfo *rinfo, List *clauselist);

#endif							/* VQ_OPTIMIZER_PATHS_H */
