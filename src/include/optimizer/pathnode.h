/*
 * pathnode.h
 *	  Relation records and paths of the planner.
 */
#ifndef VQ_OPTIMIZER_PATHNODE_H
#define VQ_OPTIMIZER_PATHNODE_H

#include "nodes/relation.h"

extern RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
extern RelOptInfo *find_join_rel(PlannerInfo *root, Relids relids);

#endif /* VQ_OPTIMIZER_PATHNODE_H */
