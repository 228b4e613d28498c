/*
 * subselect.h
 *	  Execution parameters of a plan.
 */
#ifndef VQ_OPTIMIZER_SUBSELECT_H
#define VQ_OPTIMIZER_SUBSELECT_H

#include "nodes/relation.h"

/* A fresh execution parameter number that no Param uses. */
extern int	SS_assign_special_param(PlannerInfo *root);

#endif							/* VQ_OPTIMIZER_SUBSELECT_H */
