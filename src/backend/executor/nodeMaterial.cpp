/*
 * nodeMaterial.cpp
 *	  The Material node.
 *
 * Rows are appended to the store as the child produces them, so reading
 * stays lazy: a parent that stops early never makes the child produce the
 * rest.  Read pointer 0 is the current position; with mark and restore,
 * pointer 1 is the mark, and rows before it are freed when a mark is set.
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeMaterial.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/guc.h"
#include "utils/tuplestore.h"

MaterialExec *
ExecInitMaterial(Material *node, ExecutorState *estate, int32 eflags)
{
	MaterialExec *matstate = palloc0_object<MaterialExec>();

	matstate->type = T_MaterialState;
	matstate->plan = node;
	matstate->state = estate;

	matstate->store_flags = eflags & (XFLAG_REWIND | XFLAG_BACKWARD | XFLAG_MARK);
	/* Reading backward from the end needs the start of the store kept as well. */
	if ((matstate->store_flags & XFLAG_BACKWARD) != 0)
		matstate->store_flags |= XFLAG_REWIND;
	matstate->child_done = false;
	matstate->store = nullptr;

	ExecInitResultTupleSlot(estate, matstate);
	ExecInitScanTupleSlot(estate, matstate);

	/* The store serves these needs, so the child is spared them. */
	matstate->outer_child = ExecInitNode(node->lefttree, estate,
										 eflags & ~(XFLAG_REWIND | XFLAG_BACKWARD | XFLAG_MARK));

	ExecAssignResultTypeFromTL(matstate);
	ExecAssignScanTypeFromOuterPlan(matstate);
	matstate->projection = nullptr;
	return matstate;
}

TupleTableSlot *
ExecMaterial(MaterialExec *node)
{
	bool		forward = node->state->direction != BackwardScanDirection;
	TupleStoreHandle *store = node->store;

	if (store == nullptr && node->store_flags != 0)
	{
		store = tuplestore_begin_heap(true, false, work_mem);
		tuplestore_set_eflags(store, node->store_flags);
		if ((node->store_flags & XFLAG_MARK) != 0)
		{
			int			mark = tuplestore_alloc_read_pointer(store, node->store_flags);

			Assert(mark == 1);
			(void) mark;
		}
		node->store = store;
	}

	bool		at_end = false;

	if (store != nullptr)
	{
		at_end = tuplestore_ateof(store);
		if (!forward && at_end)
		{
			/*
			 * While the child still has rows, the last row read was returned
			 * from the child's slot as it went into the store: the first step
			 * back would return it again, so step over it.
			 */
			if (!node->child_done && !tuplestore_advance(store, forward))
				return nullptr;
			at_end = false;
		}
	}

	TupleTableSlot *slot = node->result_slot;

	if (!at_end && store != nullptr)
	{
		if (tuplestore_gettupleslot(store, forward, false, slot))
			return slot;
		if (forward)
			at_end = true;
		else
			return slot;
	}

	if ((at_end || store == nullptr) && forward && !node->child_done)
	{
		TupleTableSlot *child_slot = ExecProcNode(node->outer_child);

		if (child_slot == nullptr || child_slot->is_empty)
		{
			node->child_done = true;
			return nullptr;
		}
		if (store != nullptr)
			tuplestore_puttupleslot(store, child_slot);
		return child_slot;
	}
	return ExecClearTuple(slot);
}

void
ExecMaterialMarkPos(MaterialExec *node)
{
	Assert((node->store_flags & XFLAG_MARK) != 0);
	if (node->store == nullptr)
		return;
	tuplestore_copy_read_pointer(node->store, 0, 1);
	/* Nothing before the mark can be read again. */
	tuplestore_trim(node->store);
}

void
ExecMaterialRestrPos(MaterialExec *node)
{
	Assert((node->store_flags & XFLAG_MARK) != 0);
	if (node->store == nullptr)
		return;
	tuplestore_copy_read_pointer(node->store, 1, 0);
}

void
ExecReScanMaterial(MaterialExec *node)
{
	ExecClearTuple(node->result_slot);

	if (node->store_flags != 0)
	{
		if (node->store == nullptr)
			return;
		if (node->outer_child->changed_params == nullptr && (node->store_flags & XFLAG_REWIND) != 0)
		{
			tuplestore_rescan(node->store);
			return;
		}
		tuplestore_end(node->store);
		node->store = nullptr;
	}
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
	node->child_done = false;
}

void
ExecEndMaterial(MaterialExec *node)
{
	ExecClearTuple(node->scan_slot);
	if (node->store != nullptr)
		tuplestore_end(node->store);
	node->store = nullptr;
	ExecEndNode(node->outer_child);
}
