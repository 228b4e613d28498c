/*
 * selfuncs.h
 *	  Selectivity, group-count and index cost estimators.
 */
#ifndef VQ_UTILS_SELFUNCS_H
#define VQ_UTILS_SELFUNCS_H

#include "nodes/relation.h"

/* The number of distinct groups of groupExprs among input_rows rows. */
extern double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows);

#endif							/* VQ_UTILS_SELFUNCS_H */
