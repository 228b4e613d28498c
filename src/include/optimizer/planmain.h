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

#endif							/* VQ_OPTIMIZER_PLANMAIN_H */
