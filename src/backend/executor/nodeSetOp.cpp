/*
 * nodeSetOp.cpp
 *	  The SetOp node.
 *
 * Sorted: the input arrives sorted on all columns, so each group's rows
 * are adjacent and the group is counted as it passes.  Hashed: the whole
 * input is read into a table of groups first.  Only the first input's
 * rows (firstFlag) make new groups: a group that occurs only in the other
 * input cannot produce output, so it is never stored.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeSetOp.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"

// Turns the row counts of one group into the number of copies to return. With 3 left and 1 right
// rows, INTERSECT gives 1, INTERSECT ALL min(3, 1) = 1, EXCEPT 0 and EXCEPT ALL 3 - 1 = 2. With 1
// left and 3 right, EXCEPT ALL gives 0: the comparison keeps the count from going negative.
int32
set_output_count(SetOpCmd cmd, const SetOpCounts *counts)
{
	switch (cmd)
	{
		case SETOPCMD_INTERSECT:
			return counts->left_count > 0 && counts->right_count > 0 ? 1 : 0;
		case SETOPCMD_INTERSECT_ALL:
			return Min(counts->left_count, counts->right_count);
		case SETOPCMD_EXCEPT:
			return counts->left_count > 0 && counts->right_count == 0 ? 1 : 0;
		case SETOPCMD_EXCEPT_ALL:
			return counts->left_count < counts->right_count ? 0 : counts->left_count - counts->right_count;
	}
	elog(ERROR, "unrecognized set op: %d", static_cast<int>(cmd));
	__builtin_unreachable();
}

// Starts an empty table with its flags and space count. eq_functions and hash_functions must be
// set before the call.
static void
setop_build_hash_table(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);
	// Clamped to 1..INT32_MAX before the cast, so an estimate of 0 asks for 1 group.
	int32		expected = static_cast<int32>(Min(Max(plan->numGroups, 1L), static_cast<long>(INT32_MAX)));

	node->hash_table = BuildTupleHashTable(plan->numCols, plan->dupColIdx, node->eq_functions,
										   node->hash_functions, expected, sizeof(SetOpHashEntry),
										   node->table_context, node->temp_context);
	node->table_filled = false;
	node->iterating = false;
	node->table_space = 0;
}

SetOpExec *
ExecInitSetOp(SetOp *node, ExecutorState *estate, int32 eflags)
{
	SetOpExec  *setopstate = palloc0_object<SetOpExec>();

	setopstate->type = T_SetOpState;
	setopstate->plan = node;
	setopstate->state = estate;
	setopstate->done = false;
	setopstate->copies_left = 0;
	setopstate->temp_context = AllocSetContextCreate(CurrentMemoryContext, "SetOp", ALLOCSET_DEFAULT_SIZES);
	// table_context stays null for sorted input, which is how ExecEndSetOp tells the strategies
	// apart.
	if (node->strategy == SETOP_HASHED)
	{
		setopstate->table_context = AllocSetContextCreate(CurrentMemoryContext, "SetOp hash table",
														  ALLOCSET_DEFAULT_SIZES);
		/* A rescan rereads the table, so the child is never rewound. */
		eflags &= ~XFLAG_REWIND;
	}

	ExecInitResultTupleSlot(estate, setopstate);
	setopstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	ExecAssignResultTypeFromTL(setopstate);
	setopstate->projection = nullptr;

	if (node->strategy == SETOP_HASHED)
	{
		execTuplesHashPrepare(node->numCols, node->dupOperators, &setopstate->eq_functions,
							  &setopstate->hash_functions);
		setop_build_hash_table(setopstate);
	}
	else
		setopstate->eq_functions = execTuplesMatchPrepare(node->numCols, node->dupOperators);
	return setopstate;
}

static int32
row_flag(SetOp *plan, TupleTableSlot *slot)
{
	bool		is_null;
	int32		flag = DatumGetInt32(slot_getattr(slot, plan->flagColIdx, &is_null));

	Assert(!is_null);
	return flag;
}

// Flag 0 counts as left and any other value as right, whichever of them firstFlag names.
static void
count_row(SetOpCounts *counts, int32 flag)
{
	if (flag == 0)
		counts->left_count++;
	else
		counts->right_count++;
}

/* The next group of sorted input with output, or null at the end. */
static TupleTableSlot *
setop_retrieve_sorted(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);
	TupleTableSlot *result = node->result_slot;

	while (!node->done)
	{
		// The row that ended the previous group opens this one; the child will not deliver it
		// again. The slot takes ownership, so the pointer is cleared to keep a rescan from freeing
		// the row a second time.
		if (node->next_group_row != nullptr)
		{
			ExecStoreTuple(node->next_group_row, result, InvalidBuffer, true);
			node->next_group_row = nullptr;
		}
		else
		{
			TupleTableSlot *slot = ExecProcNode(node->outer_child);

			if (slot == nullptr || slot->is_empty)
			{
				node->done = true;
				return nullptr;
			}
			// Copied because the row is compared and returned after the child has been asked for
			// more rows, which may reuse its slot.
			ExecStoreTuple(ExecCopySlotTuple(slot), result, InvalidBuffer, true);
		}

		node->counts = {0, 0};
		count_row(&node->counts, row_flag(plan, result));

		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node->outer_child);

			// The end of input also closes the current group, whose output is still decided below.
			if (slot == nullptr || slot->is_empty)
			{
				node->done = true;
				break;
			}
			if (!execTuplesMatch(slot, result, plan->numCols, plan->dupColIdx, node->eq_functions,
								 node->temp_context))
			{
				node->next_group_row = ExecCopySlotTuple(slot);
				break;
			}
			count_row(&node->counts, row_flag(plan, slot));
		}

		// One copy goes out now and ExecSetOp returns the rest from the same slot: a count of 3
		// leaves copies_left at 2. A count of 0 moves on to the next group.
		node->copies_left = set_output_count(plan->cmd, &node->counts);
		if (node->copies_left > 0)
		{
			node->copies_left--;
			return result;
		}
	}
	ExecClearTuple(result);
	return nullptr;
}

static void
setop_fill_hash_table(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->outer_child);

		if (slot == nullptr || slot->is_empty)
			break;

		int32		flag = row_flag(plan, slot);
		SetOpHashEntry *entry;

		// With &created the lookup adds a missing group; with null it only searches, and a row
		// without a group is skipped. A group's firstFlag rows must therefore arrive before its
		// other rows, or the early ones would go uncounted.
		if (flag == plan->firstFlag)
		{
			bool		created;

			entry = reinterpret_cast<SetOpHashEntry *>(LookupTupleHashEntry(node->hash_table, slot, &created));
			if (created)
				vq_hash_table_charge(&node->table_space, entry->shared.first_row, sizeof(SetOpHashEntry), "SetOp");
		}
		else
			entry = reinterpret_cast<SetOpHashEntry *>(LookupTupleHashEntry(node->hash_table, slot, nullptr));
		if (entry != nullptr)
			count_row(&entry->counts, flag);
		MemoryContextReset(node->temp_context);
	}
	node->table_filled = true;
	// No group may be added from here on; a rescan that needs new input builds a new table.
	hash_freeze(node->hash_table->table);
	hash_seq_init(&node->hash_iterator, node->hash_table->table);
	node->iterating = true;
}

static TupleTableSlot *
setop_retrieve_hashed(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);

	while (!node->done)
	{
		auto	   *entry = static_cast<SetOpHashEntry *>(hash_seq_search(&node->hash_iterator));

		if (entry == nullptr)
		{
			/* The scan ended itself with its last entry. */
			node->iterating = false;
			node->done = true;
			break;
		}
		node->copies_left = set_output_count(plan->cmd, &entry->counts);
		if (node->copies_left > 0)
		{
			node->copies_left--;
			// The table keeps ownership of the row (false), since a rescan may return it again.
			return ExecStoreMinimalTuple(entry->shared.first_row, node->result_slot, false);
		}
	}
	ExecClearTuple(node->result_slot);
	return nullptr;
}

TupleTableSlot *
ExecSetOp(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);

	// Tested before done, because the last sorted group sets done while copies are still owed:
	// with 2 left, two more calls return the row and the third returns null.
	if (node->copies_left > 0)
	{
		node->copies_left--;
		return node->result_slot;
	}
	if (node->done)
		return nullptr;

	if (plan->strategy == SETOP_HASHED)
	{
		if (!node->table_filled)
			setop_fill_hash_table(node);
		return setop_retrieve_hashed(node);
	}
	return setop_retrieve_sorted(node);
}

// Ends a table scan that stopped early; one that ran to its end has already cleared iterating.
static void
setop_end_iteration(SetOpExec *node)
{
	if (node->iterating)
		hash_seq_term(&node->hash_iterator);
	node->iterating = false;
}

void
ExecEndSetOp(SetOpExec *node)
{
	// Cleared before the contexts go, since a hashed result points into table_context.
	ExecClearTuple(node->result_slot);
	if (node->table_context != nullptr)
	{
		setop_end_iteration(node);
		MemoryContextDelete(node->table_context);
	}
	MemoryContextDelete(node->temp_context);
	ExecEndNode(node->outer_child);
}

void
ExecReScanSetOp(SetOpExec *node)
{
	SetOp	   *plan = static_cast<SetOp *>(node->plan);

	ExecClearTuple(node->result_slot);
	node->done = false;
	node->copies_left = 0;

	if (plan->strategy == SETOP_HASHED)
	{
		// An unfilled table means no input has been consumed, so there is nothing to undo.
		if (!node->table_filled)
			return;
		setop_end_iteration(node);
		// Unchanged parameters mean the same input, so the stored groups and counts are scanned
		// again without running the child.
		if (node->outer_child->changed_params == nullptr)
		{
			hash_seq_init(&node->hash_iterator, node->hash_table->table);
			node->iterating = true;
			return;
		}
	}

	if (node->next_group_row != nullptr)
		heap_freetuple(node->next_group_row);
	node->next_group_row = nullptr;

	if (plan->strategy == SETOP_HASHED)
	{
		MemoryContextResetAndDeleteChildren(node->table_context);
		setop_build_hash_table(node);
	}

	// Hashed input gets here only with changed parameters, so this call serves the sorted
	// strategy.
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
