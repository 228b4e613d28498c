/*
 * nodeAgg.h
 *	  What the aggregation node tells the planner about hashed aggregation.
 */
#ifndef VQ_EXECUTOR_NODEAGG_H
#define VQ_EXECUTOR_NODEAGG_H

#include "c.h"

/*
 * Bytes of hash-table overhead per group of hashed aggregation with
 * numAggs aggregates, besides the representative row and by-reference
 * transition values.
 */
extern Size hash_agg_entry_size(int numAggs);

#endif							/* VQ_EXECUTOR_NODEAGG_H */
