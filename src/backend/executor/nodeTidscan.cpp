/*
 * nodeTidscan.cpp
 *	  The TID scan.
 *
 * The rows to fetch are named by item pointers that the conditions compute
 * (ctid = value, ctid = ANY (array), WHERE CURRENT OF), which may read
 * parameters: the list is built on the first fetch after start or rescan.
 * Pointers past the table's last block or with line number 0 cannot name a
 * row and are dropped there, so they find nothing without error; the list
 * is sorted and freed of duplicates, so each row comes once and in
 * physical order.  No heap scan is started: each row is fetched by itself.
 */
#include "vortaq.h"

#include "executor/nodeTidscan.h"

#include "access/heapam.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "port/vq_qsort.h"
#include "storage/bufmgr.h"
#include "utils/array.h"
#include "utils/memutils.h"
#include "utils/rel.h"

namespace
{

/* The item pointers of the list being built, growing as conditions add to it. */
struct TidListBuilder
{
	ItemPointerData *items;
	int32		count;
	int32		room;
	BlockNumber block_count;	/* of the table's main fork when the list is built */
	MemoryContext memory;
};

void
make_room(TidListBuilder *list, int32 more)
{
	if (list->count + more <= list->room)
		return;

	int32		room = Max(list->room, 1);

	while (room < list->count + more)
		room *= 2;
	list->items = list->items == nullptr
		? static_cast<ItemPointerData *>(MemoryContextAlloc(list->memory, sizeof(ItemPointerData) * room))
		: static_cast<ItemPointerData *>(repalloc(list->items, sizeof(ItemPointerData) * room));
	list->room = room;
}

/* Adds tid when it can name a row of the table: line number not 0, block below the block count. */
void
add_if_possible(TidListBuilder *list, const ItemPointerData *tid)
{
	if (ItemPointerGetOffsetNumber(tid) == InvalidOffsetNumber ||
		ItemPointerGetBlockNumber(tid) >= list->block_count)
		return;
	make_room(list, 1);
	list->items[list->count++] = *tid;
}

bool
is_ctid_column(const Node *node)
{
	if (node == nullptr || !IsA(node, Var))
		return false;

	const Var  *var = reinterpret_cast<const Var *>(node);

	return var->varattno == SelfItemPointerAttributeNumber && var->varlevelsup == 0;
}

/* ctid = value (either side): the value's state. */
ExpressionState *
value_side_of(FunctionCallState *state)
{
	const List *args = reinterpret_cast<const OpExpr *>(state->expr)->args;

	if (list_length(args) == 2)
	{
		if (is_ctid_column(static_cast<const Node *>(list_nth(args, 0))))
			return static_cast<ExpressionState *>(list_nth(state->args, 1));
		if (is_ctid_column(static_cast<const Node *>(list_nth(args, 1))))
			return static_cast<ExpressionState *>(list_nth(state->args, 0));
	}
	elog(ERROR, "could not identify CTID variable");
	__builtin_unreachable();
}

void
add_from_operator(TidListBuilder *list, FunctionCallState *state, ExprContext *econtext)
{
	bool		is_null;
	const Datum value = ExecEvalExprSwitchContext(value_side_of(state), econtext, &is_null, nullptr);

	if (!is_null)
		add_if_possible(list, reinterpret_cast<const ItemPointerData *>(DatumGetPointer(value)));
}

/* ctid = ANY (array): every non-null element. */
void
add_from_array(TidListBuilder *list, FunctionCallState *state, ExprContext *econtext)
{
	bool		is_null;
	const Datum value = ExecEvalExprSwitchContext(static_cast<ExpressionState *>(list_nth(state->args, 1)),
												  econtext, &is_null, nullptr);

	if (is_null)
		return;

	ArrayHeader *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
	Datum	   *elements;
	bool	   *nulls;
	int			count;

	deconstruct_array(array, type_oid::tid, sizeof(ItemPointerData), false, 's', &elements, &nulls, &count);
	make_room(list, count);
	for (int i = 0; i < count; i++)
	{
		if (!nulls[i])
			add_if_possible(list, reinterpret_cast<const ItemPointerData *>(DatumGetPointer(elements[i])));
	}
	pfree(elements);
	pfree(nulls);
}

int
compare_item_pointers(const void *a, const void *b)
{
	return ItemPointerCompare(static_cast<const ItemPointerData *>(a), static_cast<const ItemPointerData *>(b));
}

/* Sorts the list and keeps one of each pointer; the new count. */
int32
sort_and_unique(ItemPointerData *items, int32 count)
{
	if (count <= 1)
		return count;
	vq_qsort(items, static_cast<size_t>(count), sizeof(ItemPointerData), compare_item_pointers);

	int32		kept = 1;

	for (int32 i = 1; i < count; i++)
	{
		if (!ItemPointerEquals(&items[kept - 1], &items[i]))
			items[kept++] = items[i];
	}
	return kept;
}

void
TidListCreate(TidScanExec *node)
{
	ExprContext *econtext = node->expr_context;
	TidListBuilder list = {nullptr, 0, 0, RelationGetNumberOfBlocks(node->scan_relation),
						   econtext->per_query_memory};
	ListElement *l;

	list.room = Max(list_length(node->tidqual_states), 1);
	list.items = static_cast<ItemPointerData *>(MemoryContextAlloc(list.memory,
																   sizeof(ItemPointerData) * list.room));
	node->is_current_of = false;

	foreach(l, node->tidqual_states)
	{
		ExpressionState *state = static_cast<ExpressionState *>(lfirst(l));
		Expr	   *expr = state->expr;

		if (expr != nullptr && IsA(expr, OpExpr))
			add_from_operator(&list, static_cast<FunctionCallState *>(state), econtext);
		else if (expr != nullptr && IsA(expr, ScalarArrayOpExpr))
			add_from_array(&list, static_cast<FunctionCallState *>(state), econtext);
		else if (expr != nullptr && IsA(expr, CurrentOfExpr))
		{
			ItemPointerData cursor_tid;

			if (execCurrentOf(reinterpret_cast<CurrentOfExpr *>(expr), econtext,
							  RelationGetRelid(node->scan_relation), &cursor_tid))
			{
				make_room(&list, 1);
				list.items[list.count++] = cursor_tid;
				node->is_current_of = true;
			}
		}
		else
			elog(ERROR, "could not identify CTID expression");
	}

	node->tid_list = list.items;
	node->tid_count = sort_and_unique(list.items, list.count);
	node->tid_position = -1;
}

/* The next visible row of the list in the executor's direction, or the empty scan slot. */
TupleTableSlot *
tid_next(ScanState *scan)
{
	TidScanExec *node = static_cast<TidScanExec *>(scan);
	ExecutorState *estate = node->state;
	const bool	backward = estate->direction == BackwardScanDirection;
	TupleTableSlot *slot = node->scan_slot;
	Relation	relation = node->scan_relation;
	HeapTuple	tuple = &node->scan_tuple;

	if (node->tid_list == nullptr)
		TidListCreate(node);

	const int32 count = node->tid_count;

	if (backward)
		node->tid_position = node->tid_position < 0 ? count - 1 : node->tid_position - 1;
	else
		node->tid_position = node->tid_position < 0 ? 0 : node->tid_position + 1;

	while (node->tid_position >= 0 && node->tid_position < count)
	{
		tuple->t_self = node->tid_list[node->tid_position];

		/* The cursor's row may have been updated since: its newest version the snapshot sees. */
		if (node->is_current_of)
			heap_get_latest_tid(relation, estate->snapshot, &tuple->t_self);

		Buffer		buffer;

		if (heap_fetch(relation, estate->snapshot, tuple, &buffer, false, nullptr))
		{
			/* The slot takes a pin of its own; the fetch's pin goes back. */
			ExecStoreTuple(tuple, slot, buffer, false);
			ReleaseBuffer(buffer);
			return slot;
		}
		node->tid_position += backward ? -1 : 1;
	}
	return ExecClearTuple(slot);
}

/*
 * A row substituted in a recheck passes when the conditions name it: its
 * item pointer is in the list, or the list is the cursor's row, which the
 * newest version of that row is.
 */
bool
tid_recheck(ScanState *scan, TupleTableSlot *slot)
{
	TidScanExec *node = static_cast<TidScanExec *>(scan);

	if (node->tid_list == nullptr)
		TidListCreate(node);
	if (node->is_current_of)
		return true;

	const ItemPointerData *self = &slot->tuple->t_self;

	return bsearch(self, node->tid_list, static_cast<size_t>(node->tid_count), sizeof(ItemPointerData),
				   compare_item_pointers) != nullptr;
}

void
free_tid_list(TidScanExec *node)
{
	if (node->tid_list != nullptr)
		pfree(node->tid_list);
	node->tid_list = nullptr;
	node->tid_count = 0;
	node->tid_position = -1;
}

}								/* namespace */

TidScanExec *
ExecInitTidScan(TidScan *node, ExecutorState *estate, int32 eflags)
{
	TidScanExec *tidstate = palloc0_object<TidScanExec>();

	vq_scan_init_head(tidstate, T_TidScanState, node, estate);
	tidstate->tidqual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->tidquals), tidstate));

	/* No heap scan: each row is fetched by its item pointer. */
	Relation	relation = ExecOpenScanRelation(estate, node->scanrelid, eflags);

	tidstate->scan_relation = relation;
	ExecAssignScanType(tidstate, RelationGetDescr(relation));

	tidstate->tid_list = nullptr;
	tidstate->tid_count = 0;
	tidstate->tid_position = -1;
	tidstate->tid_marked = -1;

	ExecAssignResultTypeFromTL(tidstate);
	ExecAssignScanProjectionInfo(tidstate);
	return tidstate;
}

TupleTableSlot *
ExecTidScan(TidScanExec *node)
{
	return ExecScan(node, tid_next, tid_recheck);
}

void
ExecEndTidScan(TidScanExec *node)
{
	vq_scan_end_head(node);
	ExecCloseScanRelation(node->scan_relation);
}

void
ExecReScanTidScan(TidScanExec *node)
{
	free_tid_list(node);
	ExecScanReScan(node);
}

void
ExecTidMarkPos(TidScanExec *node)
{
	node->tid_marked = node->tid_position;
}

void
ExecTidRestrPos(TidScanExec *node)
{
	node->tid_position = node->tid_marked;
}
