/*
 * restrictinfo.h
 *	  Restriction clauses of the planner.
 */
#ifndef VQ_OPTIMIZER_RESTRICTINFO_H
#define VQ_OPTIMIZER_RESTRICTINFO_H

#include "nodes/relation.h"

extern bool join_clause_is_movable_into(RestrictInfo *rinfo, Relids currentrelids,
										Relids current_and_outer);

#endif							/* VQ_OPTIMIZER_RESTRICTINFO_H */
