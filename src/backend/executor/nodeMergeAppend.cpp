/*
 * nodeMergeAppend.cpp
 *	  The MergeAppend node.
 *
 * Each child keeps one current row; a binary heap of child numbers keeps
 * the child with the lowest row on top.  A row is pulled from a child only
 * when its previous row has been returned, so the inputs are read lazily.
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeAppend.h"
#include "executor/nodeMergeAppend.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "lib/binaryheap.h"
#include "nodes/nodetags.h"
#include "utils/lsyscache_ops.h"

/* B-tree strategy of a descending ordering operator; support procedure of the comparison. */
constexpr int16 kGreaterStrategy = 5;
constexpr int16 kCompareProc = 1;

// Finds the operator's family and input type, then that family's three-way comparison for the
// type. A descending operator uses the same function with its result reversed.
static void
prepare_key_from_ordering_op(MergeAppendKey *key, Oid ordering_op)
{
	Oid			family;
	Oid			input_type;
	int16		strategy;

	if (!get_ordering_op_properties(ordering_op, &family, &input_type, &strategy))
		elog(ERROR, "operator %u is not a valid ordering operator", ordering_op);
	key->reverse = strategy == kGreaterStrategy;

	Oid			proc = get_opfamily_proc(family, input_type, input_type, kCompareProc);

	if (!OidIsValid(proc))
		elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", kCompareProc, input_type, input_type,
			 family);
	fmgr_info(proc, &key->compare);
}

/* Positive when child a's row sorts before child b's: the heap keeps its highest entry on top. */
static int
heap_compare_rows(Datum a, Datum b, void *arg)
{
	MergeAppendExec *node = static_cast<MergeAppendExec *>(arg);
	// Heap entries are bare child numbers, so an entry's rank changes as soon as child_rows does.
	// Neither slot is null here, because a child without a row is kept out of the heap.
	TupleTableSlot *slot_a = node->child_rows[DatumGetInt32(a)];
	TupleTableSlot *slot_b = node->child_rows[DatumGetInt32(b)];

	for (int32 i = 0; i < node->key_count; i++)
	{
		MergeAppendKey *key = &node->keys[i];
		bool		null_a;
		bool		null_b;
		Datum		value_a = slot_getattr(slot_a, key->column, &null_a);
		Datum		value_b = slot_getattr(slot_b, key->column, &null_b);
		int			cmp;

		if (null_a && null_b)
			continue;
		// Null placement does not go through reverse: nulls_first holds as given for descending
		// keys too.
		if (null_a)
			cmp = key->nulls_first ? -1 : 1;
		else if (null_b)
			cmp = key->nulls_first ? 1 : -1;
		else
		{
			int32		r = DatumGetInt32(FunctionCall2Coll(&key->compare, key->collation, value_a, value_b));

			// Reduced to -1, 0 or 1 before any negation, as the lowest int32 cannot be negated.
			cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
			if (key->reverse)
				cmp = -cmp;
		}
		// With 3 in child a and 7 in child b, an ascending key gives cmp -1 and returns 1, so a
		// rises to the top; a descending key returns -1 and b does.
		if (cmp != 0)
			return -cmp;
	}
	// Rows equal in every key have no tie-break by child number, so their relative order is up to
	// the heap.
	return 0;
}

MergeAppendExec *
ExecInitMergeAppend(MergeAppend *node, ExecutorState *estate, int32 eflags)
{
	MergeAppendExec *mastate = palloc0_object<MergeAppendExec>();

	mastate->type = T_MergeAppendState;
	mastate->plan = node;
	mastate->state = estate;
	mastate->child_count = list_length(node->mergeplans);
	mastate->children = palloc0_array<PlanState *>(static_cast<size_t>(mastate->child_count));
	mastate->child_rows = palloc0_array<TupleTableSlot *>(static_cast<size_t>(mastate->child_count));

	ExecInitResultTupleSlot(estate, mastate);

	int32		i = 0;
	ListElement *lc;

	foreach(lc, node->mergeplans)
		mastate->children[i++] = ExecInitNode(static_cast<Plan *>(lfirst(lc)), estate, eflags);

	ExecAssignResultTypeFromTL(mastate);
	mastate->projection = nullptr;

	mastate->key_count = node->numCols;
	mastate->keys = palloc0_array<MergeAppendKey>(static_cast<size_t>(node->numCols));
	for (i = 0; i < node->numCols; i++)
	{
		MergeAppendKey *key = &mastate->keys[i];

		key->column = node->sortColIdx[i];
		key->collation = node->collations[i];
		key->nulls_first = node->nullsFirst[i];
		prepare_key_from_ordering_op(key, node->sortOperators[i]);
	}

	// Each child has at most one entry, so child_count is enough room; Max keeps the size positive
	// for an empty list.
	mastate->heap = binaryheap_allocate(Max(mastate->child_count, 1), heap_compare_rows, mastate);
	mastate->initialised = false;
	return mastate;
}

// Both forms of "no row", a null and an empty slot, become nullptr, so callers need one test. The
// slot is kept by pointer, not copied.
static TupleTableSlot *
fetch_child_row(MergeAppendExec *node, int32 child)
{
	TupleTableSlot *slot = ExecProcNode(node->children[child]);

	node->child_rows[child] = slot == nullptr || slot->is_empty ? nullptr : slot;
	return node->child_rows[child];
}

// With children holding 1, 4 and 2, the calls return 1, then 2 after the first child moves to 4,
// then 4 after the second child is removed, then an empty slot.
TupleTableSlot *
ExecMergeAppend(MergeAppendExec *node)
{
	if (!node->initialised)
	{
		for (int32 i = 0; i < node->child_count; i++)
		{
			if (fetch_child_row(node, i) != nullptr)
				binaryheap_add_unordered(node->heap, Int32GetDatum(i));
		}
		// The entries were added without regard to order, so the heap must be built before its top
		// is read.
		binaryheap_build(node->heap);
		node->initialised = true;
	}
	else if (!binaryheap_empty(node->heap))
	{
		/* The child whose row went out last gives its next one. */
		int32		top = DatumGetInt32(binaryheap_first(node->heap));

		// This fetch waits for the next call because the caller was handed the child's own slot.
		// It also changes the top entry's rank, so the same number is put back to let the heap
		// sift it down.
		if (fetch_child_row(node, top) != nullptr)
			binaryheap_replace_first(node->heap, Int32GetDatum(top));
		else
			(void) binaryheap_remove_first(node->heap);
	}

	// Once the heap is empty, later calls end here without asking an exhausted child again.
	if (binaryheap_empty(node->heap))
		return ExecClearTuple(node->result_slot);
	return node->child_rows[DatumGetInt32(binaryheap_first(node->heap))];
}

void
ExecEndMergeAppend(MergeAppendExec *node)
{
	for (int32 i = 0; i < node->child_count; i++)
		ExecEndNode(node->children[i]);
}

void
ExecReScanMergeAppend(MergeAppendExec *node)
{
	vq_rescan_child_list(node, node->children, node->child_count);
	// Entries of an unfinished run must go, or the refill would add the same children twice. Old
	// child_rows can stay, since the refill overwrites each before the heap compares them.
	binaryheap_reset(node->heap);
	node->initialised = false;
}
