/*
 * placeholder.h
 *	  Placeholders: expressions of pulled-up subquery outputs that must go
 *	  to null above an outer join, and where each is computed and needed.
 */
#ifndef VQ_OPTIMIZER_PLACEHOLDER_H
#define VQ_OPTIMIZER_PLACEHOLDER_H

#include "nodes/relation.h"

extern PlaceHolderInfo *find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv,
											  bool create_new_ph);

#endif							/* VQ_OPTIMIZER_PLACEHOLDER_H */
