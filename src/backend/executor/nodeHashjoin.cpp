/*
 * nodeHashjoin.cpp
 *	  The hash join.
 *
 * The inner side is read once into the table of the Hash child.  Outer
 * rows of batch 0 probe it at once; outer rows of later batches are
 * written to their batch's outer file and joined when the table has been
 * reloaded with that batch's inner rows.  The batch files are temporary
 * files of the current resource owner, so an error or a cancel that ends
 * the statement removes them.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeHash.h"
#include "executor/nodeHashjoin.h"
#include "executor/nodeJoin.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "storage/buffile.h"
#include "utils/memutils.h"

// ExecHashJoin runs these as a state machine. BUILD leads to FETCH_OUTER. A row of the current
// batch goes on to PROBE_BUCKET and, when its bucket is exhausted, to EMIT_UNMATCHED_OUTER, then
// back to FETCH_OUTER. When the batch has no outer rows left, control passes through
// EMIT_UNMATCHED_INNER if inner rows are to be filled, then to ADVANCE_BATCH, which returns to
// FETCH_OUTER for the next batch or ends the join.
enum HashJoinState : int32
{
	HASHJOIN_BUILD = 1,
	HASHJOIN_FETCH_OUTER = 2,
	HASHJOIN_PROBE_BUCKET = 3,
	HASHJOIN_EMIT_UNMATCHED_OUTER = 4,
	HASHJOIN_EMIT_UNMATCHED_INNER = 5,
	HASHJOIN_ADVANCE_BATCH = 6,
};

// The null-extension slot doubles as the flag: ExecInitHashJoin creates null_inner_slot for left,
// anti and full joins, so an outer row without a match must be emitted with nulls on the inner
// side.
static bool
hashjoin_fills_outer(const HashJoinExec *node)
{
	return node->null_inner_slot != nullptr;
}

// True for right and full joins, where inner rows that no outer row matched are emitted with a
// null outer side.
static bool
hashjoin_fills_inner(const HashJoinExec *node)
{
	return node->null_outer_slot != nullptr;
}

// Builds the executor state. The children come first because the null slots and the outer row slot
// take their descriptors from the children's result types.
HashJoinExec *
ExecInitHashJoin(HashJoin *node, ExecutorState *estate, int32 eflags)
{
	HashJoinExec *hjstate = palloc0_object<HashJoinExec>();

	hjstate->type = T_HashJoinState;
	vq_join_init_head(hjstate, node, estate);
	hjstate->hashclause_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->hashclauses), hjstate));

	hjstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	hjstate->inner_child = ExecInitNode(node->righttree, estate, eflags);

	ExecInitResultTupleSlot(estate, hjstate);
	// Holds outer rows read back from batch files; batch 0 uses the outer child's own slot
	// instead.
	hjstate->outer_row_slot = ExecInitExtraTupleSlot(estate);
	ExecSetSlotDescriptor(hjstate->outer_row_slot, ExecGetResultType(hjstate->outer_child));

	switch (node->jointype)
	{
		case JOIN_INNER:
		case JOIN_SEMI:
			break;
		case JOIN_LEFT:
		case JOIN_ANTI:
			hjstate->null_inner_slot = ExecInitNullTupleSlot(estate, ExecGetResultType(hjstate->inner_child));
			break;
		case JOIN_RIGHT:
			hjstate->null_outer_slot = ExecInitNullTupleSlot(estate, ExecGetResultType(hjstate->outer_child));
			break;
		case JOIN_FULL:
			hjstate->null_outer_slot = ExecInitNullTupleSlot(estate, ExecGetResultType(hjstate->outer_child));
			hjstate->null_inner_slot = ExecInitNullTupleSlot(estate, ExecGetResultType(hjstate->inner_child));
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(node->jointype));
	}

	// The cast relies on the inner child being a Hash node.
	HashExec   *hashstate = reinterpret_cast<HashExec *>(hjstate->inner_child);

	// This slot is borrowed from the Hash child. Inner rows reread from a batch file pass through
	// it on their way into the table.
	hjstate->hash_slot = hashstate->result_slot;

	ExecAssignResultTypeFromTL(hjstate);
	ExecAssignProjectionInfo(hjstate, nullptr);

	ListElement *lc;

	// Splits each hash clause into an outer key, an inner key and an operator, kept at the same
	// position in three lists. Argument 0 must be the outer side and argument 1 the inner side.
	foreach(lc, node->hashclauses)
	{
		OpExpr	   *clause = static_cast<OpExpr *>(lfirst(lc));

		Assert(IsA(clause, OpExpr));
		hjstate->outer_keys = lappend(hjstate->outer_keys,
									  ExecInitExpr(static_cast<Expr *>(list_nth(clause->args, 0)), hjstate));
		hjstate->inner_keys = lappend(hjstate->inner_keys,
									  ExecInitExpr(static_cast<Expr *>(list_nth(clause->args, 1)), hjstate));
		hjstate->hash_operators = lappend_oid(hjstate->hash_operators, clause->opno);
	}
	// The Hash child hashes its rows with the join's inner keys, so both sides of a clause yield
	// comparable hash values.
	hashstate->hash_keys = hjstate->inner_keys;

	hjstate->join_state = HASHJOIN_BUILD;
	hjstate->table = nullptr;
	hjstate->current_hash = 0;
	hjstate->current_bucket = 0;
	// A negative number means that the row has no skew bucket.
	hjstate->current_skew_bucket = -1;
	hjstate->current_entry = nullptr;
	hjstate->current_slot = -1;
	hjstate->probes = 0;
	hjstate->probes_matched = 0;
	hjstate->first_outer_slot = nullptr;
	hjstate->outer_matched = false;
	hjstate->outer_not_empty = false;
	return hjstate;
}

/* Reads one record of a batch file into slot; null at the end of the file. */
static TupleTableSlot *
ExecHashJoinGetSavedTuple(BufFile *file, uint32 *hashvalue, TupleTableSlot *slot)
{
	// A record is the hash value, the row length, then the row without its leading length word. A
	// row of length 40 is therefore stored as 8 header bytes and 36 bytes of body.
	uint32		header[2];
	size_t		nread = BufFileRead(file, header, sizeof(header));

	// Zero bytes is a clean end of file; any other short count means a truncated record and raises
	// an error.
	if (nread == 0)
	{
		ExecClearTuple(slot);
		return nullptr;
	}
	if (nread != sizeof(header))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read from hash-join temporary file: %m")));
	*hashvalue = header[0];

	MinimalTuple row = static_cast<MinimalTuple>(palloc(header[1]));

	// The length word was consumed as part of the header, so it is put back by hand and the rest
	// is read in just behind it.
	row->t_len = header[1];
	nread = BufFileRead(file, reinterpret_cast<char *>(row) + sizeof(uint32), header[1] - sizeof(uint32));
	if (nread != header[1] - sizeof(uint32))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not read from hash-join temporary file: %m")));
	// The slot takes over the palloc'd row and frees it when it is cleared or refilled.
	return ExecStoreMinimalTuple(row, slot, true);
}

/* The next outer row that can match, with its hash value; null when none is left in this batch. */
static TupleTableSlot *
HashJoinFetchOuter(HashJoinExec *node, uint32 *hashvalue)
{
	BatchedHashTable *table = node->table;
	ExprContext *econtext = node->expr_context;

	// Batch 0 comes from the outer child and has to be hashed here; later batches come from files
	// that already carry the hash value.
	if (table->current_batch == 0)
	{
		for (;;)
		{
			TupleTableSlot *slot = node->first_outer_slot;

			// The build step may have pulled one outer row to test for an empty input. It is
			// handed out once, before the child is asked for more, or it would be lost.
			if (slot != nullptr)
				node->first_outer_slot = nullptr;
			else
				slot = ExecProcNode(node->outer_child);
			if (slot == nullptr || slot->is_empty)
				return nullptr;

			econtext->outer_tuple = slot;
			node->outer_not_empty = true;
			if (ExecHashGetHashValue(table, econtext, node->outer_keys, true, hashjoin_fills_outer(node),
									 hashvalue))
				return slot;
			/* A row that cannot match is dropped; a left join would have kept it. */
		}
	}

	BufFile    *file = table->outer_files[table->current_batch];

	// A batch can have inner rows alone, as in a right join. It then has no outer rows, and the
	// caller goes straight to the unmatched inner rows.
	if (file == nullptr)
		return nullptr;
	return ExecHashJoinGetSavedTuple(file, hashvalue, node->outer_row_slot);
}

/* Moves to the next batch that has work; false when none is left. */
static bool
ExecHashJoinNewBatch(HashJoinExec *node)
{
	BatchedHashTable *table = node->table;
	int32		current = table->current_batch;

	if (current == 0)
	{
		/* The skew buckets served batch 0 only; the batch reset frees them. */
		table->skew_enabled = false;
		table->skew_buckets = nullptr;
		table->skew_bucket_numbers = nullptr;
		table->skew_used = 0;
		table->skew_length = 0;
		table->space_used -= table->skew_space_used;
		table->skew_space_used = 0;
	}
	else if (table->outer_files[current] != nullptr)
	{
		BufFileClose(table->outer_files[current]);
		table->outer_files[current] = nullptr;
	}

	int32		batch = current + 1;

	// Looks for a batch worth loading and discards the files of those passed over. In an inner
	// join, a batch with an outer file but no inner file can produce nothing, unless the batch
	// count has grown since the file was written.
	for (; batch < table->batch_count; batch++)
	{
		bool		has_outer = table->outer_files[batch] != nullptr;
		bool		has_inner = table->inner_files[batch] != nullptr;

		if (has_outer && has_inner)
			break;
		if (has_outer && hashjoin_fills_outer(node))
			break;
		if (has_inner && hashjoin_fills_inner(node))
			break;
		/* Rows of a batch that was split later may belong to later batches. */
		if (has_inner && table->batch_count > table->batch_count_at_start)
			break;
		// Suppose the outer scan started with 4 batches and there are now 8. Rows saved for batch
		// 1 may now belong to batch 5, so the file must still be read: HASHJOIN_FETCH_OUTER
		// recomputes the batch of each row and saves it again where it now belongs.
		if (has_outer && table->batch_count > table->batch_count_outer_start)
			break;

		if (has_inner)
			BufFileClose(table->inner_files[batch]);
		if (has_outer)
			BufFileClose(table->outer_files[batch]);
		table->inner_files[batch] = nullptr;
		table->outer_files[batch] = nullptr;
	}
	if (batch >= table->batch_count)
		return false;

	table->current_batch = batch;
	ExecHashTableReset(table);

	BufFile    *inner_file = table->inner_files[batch];

	if (inner_file != nullptr)
	{
		// The file was last written at its end, so it is rewound before reading.
		if (BufFileSeek(inner_file, 0, 0, SEEK_SET) != 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not rewind hash-join temporary file: %m")));

		uint32		hashvalue;

		while (ExecHashJoinGetSavedTuple(inner_file, &hashvalue, node->hash_slot) != nullptr)
			ExecHashTableInsert(table, node->hash_slot, hashvalue);
		// The rows now live in the table, so the file is no longer needed. Clearing the pointer
		// keeps it from being closed twice.
		BufFileClose(inner_file);
		table->inner_files[batch] = nullptr;
		vq_hash_table_finish_batch(table);
	}

	if (table->outer_files[batch] != nullptr && BufFileSeek(table->outer_files[batch], 0, 0, SEEK_SET) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not rewind hash-join temporary file: %m")));
	return true;
}

/* The row of the context's outer and inner rows when the other condition passes. */
static TupleTableSlot *
hashjoin_emit(HashJoinExec *node, TupleTableSlot *outer, TupleTableSlot *inner)
{
	node->expr_context->outer_tuple = outer;
	node->expr_context->inner_tuple = inner;
	return vq_join_emit(node);
}

// Returns one joined row per call, or null at the end. All progress is kept in the node, so the
// next call resumes in the state where the last one returned.
TupleTableSlot *
ExecHashJoin(HashJoinExec *node)
{
	ExprContext *econtext = node->expr_context;
	// A row that is still pending from the previous call is returned before the state machine
	// moves.
	TupleTableSlot *result = vq_join_begin_fetch(node);

	if (result != nullptr)
		return result;

	for (;;)
	{
		switch (node->join_state)
		{
			case HASHJOIN_BUILD:
				{
					HashExec   *hashstate = reinterpret_cast<HashExec *>(node->inner_child);

					/*
					 * An empty outer side makes the build pointless when nothing is
					 * filled from the inner side; probe first when the build costs more
					 * than starting the outer side, unless the last scan found rows.
					 */
					bool		probe_first;

					// Filling the inner side needs the table even when the outer side is empty, so
					// peeking at the outer side would save nothing.
					if (hashjoin_fills_inner(node))
						probe_first = false;
					else if (hashjoin_fills_outer(node))
						probe_first = true;
					else
						probe_first = node->outer_child->plan->startup_cost < hashstate->plan->total_cost &&
							!node->outer_not_empty;

					if (probe_first)
					{
						TupleTableSlot *slot = ExecProcNode(node->outer_child);

						if (slot == nullptr || slot->is_empty)
						{
							node->outer_not_empty = false;
							return nullptr;
						}
						node->outer_not_empty = true;
						node->first_outer_slot = slot;
					}
					else
						node->first_outer_slot = nullptr;

					BatchedHashTable *table = ExecHashTableCreate(static_cast<Hash *>(hashstate->plan),
																  node->hash_operators,
																  hashjoin_fills_inner(node));

					// The child must see the table before MultiExecProcNode runs, because that
					// call fills it.
					node->table = table;
					hashstate->table = table;
					(void) MultiExecProcNode(hashstate);

					// With no inner rows, only a join that fills the outer side can still return
					// anything, so the outer side is not read further.
					if (table->total_rows == 0 && !hashjoin_fills_outer(node))
						return nullptr;

					// Taken after the build, which may itself have raised the batch count. Outer
					// rows are saved under this count from here on, and a later increase shows
					// that saved rows may have moved.
					table->batch_count_outer_start = table->batch_count;
					// Cleared after the peek so that it describes this scan; HashJoinFetchOuter
					// sets it again when it delivers a row, including the peeked one.
					node->outer_not_empty = false;
					node->join_state = HASHJOIN_FETCH_OUTER;
					break;
				}

			case HASHJOIN_FETCH_OUTER:
				{
					uint32		hashvalue;
					TupleTableSlot *outer = HashJoinFetchOuter(node, &hashvalue);

					if (outer == nullptr)
					{
						if (hashjoin_fills_inner(node))
						{
							ExecPrepHashTableForUnmatched(node);
							node->join_state = HASHJOIN_EMIT_UNMATCHED_INNER;
						}
						else
							node->join_state = HASHJOIN_ADVANCE_BATCH;
						break;
					}

					BatchedHashTable *table = node->table;
					int32		batch;

					econtext->outer_tuple = outer;
					node->outer_matched = false;
					node->current_hash = hashvalue;
					ExecHashGetBucketAndBatch(table, hashvalue, &node->current_bucket, &batch);
					node->current_skew_bucket = ExecHashGetSkewBucket(table, hashvalue);
					node->current_entry = nullptr;

					// A row of another batch is put off, unless it has a skew bucket: those inner
					// rows are in memory during batch 0. With batch 0 loaded, a row hashing to
					// batch 3 goes to outer file 3, but joins at once if its skew bucket number is
					// 0 or higher.
					if (batch != table->current_batch && node->current_skew_bucket < 0)
					{
						/* Joined when its batch is loaded. */
						ExecHashJoinSaveTuple(ExecFetchSlotMinimalTuple(outer), hashvalue,
											  &table->outer_files[batch]);
						break;
					}
					node->join_state = HASHJOIN_PROBE_BUCKET;
					break;
				}

			case HASHJOIN_PROBE_BUCKET:
				InterruptCheck();
				// The state stays at PROBE_BUCKET after a match, so a later call goes on to the
				// next entry for the same outer row.
				if (!ExecScanHashBucket(node, econtext))
				{
					node->join_state = HASHJOIN_EMIT_UNMATCHED_OUTER;
					break;
				}
				{
					bool		matched;
					bool		outer_done;

					result = vq_join_test_pair(node, &matched, &outer_done);
					if (matched)
					{
						node->outer_matched = true;
						// The match is marked in the stored inner row itself, since it must
						// outlast the current outer row: an inner row counts as unmatched only if
						// no outer row of the batch matched it. A tuple header bit is reused for
						// this.
						HJENTRY_ROW(node->current_entry)->t_infomask2 |= HEAP_ONLY_TUPLE;
					}
					// The outer row needs no more partners. Going directly to FETCH_OUTER also
					// skips the null-filled row.
					if (outer_done)
						node->join_state = HASHJOIN_FETCH_OUTER;
					if (result != nullptr)
						return result;
					break;
				}

			case HASHJOIN_EMIT_UNMATCHED_OUTER:
				// The state moves on before the row is emitted, because the return below would
				// otherwise bring the next call back to emit the same outer row again.
				node->join_state = HASHJOIN_FETCH_OUTER;
				if (!node->outer_matched && hashjoin_fills_outer(node))
				{
					result = hashjoin_emit(node, econtext->outer_tuple, node->null_inner_slot);
					if (result != nullptr)
						return result;
				}
				break;

			case HASHJOIN_EMIT_UNMATCHED_INNER:
				if (!ExecScanHashTableForUnmatched(node, econtext))
				{
					node->join_state = HASHJOIN_ADVANCE_BATCH;
					break;
				}
				// The state is left unchanged, so the scan over unmatched inner rows continues on
				// the next call. A null result means the row was filtered out.
				result = hashjoin_emit(node, node->null_outer_slot, econtext->inner_tuple);
				if (result != nullptr)
					return result;
				break;

			case HASHJOIN_ADVANCE_BATCH:
				if (!ExecHashJoinNewBatch(node))
					return nullptr;
				node->join_state = HASHJOIN_FETCH_OUTER;
				break;

			default:
				elog(ERROR, "unrecognized hashjoin state: %d", node->join_state);
				__builtin_unreachable();
		}
	}
}

// Releases the table and clears the slots before the children end, since hash_slot belongs to the
// Hash child.
void
ExecEndHashJoin(HashJoinExec *node)
{
	if (node->table != nullptr)
	{
		ExecHashTableDestroy(node->table);
		node->table = nullptr;
	}
	ExecFreeExprContext(node);
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->outer_row_slot);
	ExecClearTuple(node->hash_slot);
	ExecEndNode(node->outer_child);
	ExecEndNode(node->inner_child);
}

void
ExecReScanHashJoin(HashJoinExec *node)
{
	// The table can be reused only if it still holds the whole inner side: with several batches,
	// earlier ones have been replaced in memory and their files closed. Changed parameters below
	// the inner child could also change its rows.
	if (node->table != nullptr && node->table->batch_count == 1 && node->inner_child->changed_params == nullptr)
	{
		/* The one batch is still in memory: probe it again. */
		if (hashjoin_fills_inner(node))
			ExecHashTableResetMatchFlags(node->table);
		// The build step is skipped on this path, so the flag is reset here. The other path keeps
		// it, because the next build reads it to decide whether to peek at the outer side.
		node->outer_not_empty = false;
		node->join_state = HASHJOIN_FETCH_OUTER;
	}
	else
	{
		if (node->table != nullptr)
			ExecHashTableDestroy(node->table);
		node->table = nullptr;
		// The Hash child points to the same table, so its pointer must be dropped together with
		// the node's.
		reinterpret_cast<HashExec *>(node->inner_child)->table = nullptr;
		node->join_state = HASHJOIN_BUILD;
		if (node->inner_child->changed_params == nullptr)
			ExecReScan(node->inner_child);
	}

	node->current_hash = 0;
	node->current_bucket = 0;
	node->current_skew_bucket = -1;
	node->current_entry = nullptr;
	node->more_from_tlist = false;
	node->outer_matched = false;
	// A row peeked but not yet used belongs to the old scan and must not leak into the new one.
	node->first_outer_slot = nullptr;
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
