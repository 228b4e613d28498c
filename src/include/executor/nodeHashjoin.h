/*
 * nodeHashjoin.h
 *	  The hash join: the inner input is loaded into a hash table through
 *	  a Hash child, then every outer row probes it; rows of batches other
 *	  than the current one wait in temporary files.
 */
#ifndef VQ_EXECUTOR_NODEHASHJOIN_H
#define VQ_EXECUTOR_NODEHASHJOIN_H

#include "executor/nodeHash.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct HashJoinExec : JoinExec
{
	List	   *hashclause_states;
	List	   *outer_keys;		/* states of the outer sides of the hash clauses */
	List	   *inner_keys;
	List	   *hash_operators; /* of Oid */
	BatchedHashTable *table;
	uint32		current_hash;
	int32		current_bucket;
	int32		current_skew_bucket;	/* -1 none */
	HashJoinEntry *current_entry;
	int32		current_slot;	/* of current_entry in the probe index; -1 when found along its chain */
	int64		probes;			/* probes of the table's buckets begun */
	int64		probes_matched; /* of those, the ones that found a row */
	TupleTableSlot *outer_row_slot; /* outer rows read back from files */
	TupleTableSlot *hash_slot;	/* the Hash child's result slot: inner rows */
	TupleTableSlot *null_outer_slot;	/* right and full joins */
	TupleTableSlot *null_inner_slot;	/* left, anti and full joins */
	TupleTableSlot *first_outer_slot;	/* fetched before the build, or null */
	int32		join_state;		/* one of the HASHJOIN_ states */
	bool		outer_matched;
	bool		outer_not_empty;
};

extern HashJoinExec *ExecInitHashJoin(HashJoin *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecHashJoin(HashJoinExec *node);
extern void ExecEndHashJoin(HashJoinExec *node);
extern void ExecReScanHashJoin(HashJoinExec *node);

#endif							/* VQ_EXECUTOR_NODEHASHJOIN_H */
