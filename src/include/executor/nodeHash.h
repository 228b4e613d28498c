/*
 * nodeHash.h
 *	  The hash table of hash joins: how the executor sizes it, which the
 *	  planner asks when it costs a hash join.
 */
#ifndef VQ_EXECUTOR_NODEHASH_H
#define VQ_EXECUTOR_NODEHASH_H

#include "c.h"

/*
 * Buckets and batches (both at least 1) of a table for ntuples inner rows
 * of tupwidth bytes within work_mem, and the number of most common values
 * the skew table may hold (0 without use_skew).
 */
extern void ExecChooseHashTableSize(double ntuples, int tupwidth, bool use_skew, int *numbuckets, int *numbatches,
									int *num_skew_mcvs);

struct HashExec;
struct TupleTableSlot;

/* The hash kind hands over its table whole; asking it for a row is an internal error. */
extern TupleTableSlot *ExecHash(HashExec *node);

#endif							/* VQ_EXECUTOR_NODEHASH_H */
