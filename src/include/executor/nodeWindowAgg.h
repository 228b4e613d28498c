/*
 * nodeWindowAgg.h
 *	  The window aggregation node: the values of the window functions of one
 *	  window clause over its child's rows, which arrive sorted by the
 *	  partition columns and then by the window's ordering columns.
 */
#ifndef VQ_EXECUTOR_NODEWINDOWAGG_H
#define VQ_EXECUTOR_NODEWINDOWAGG_H

#include "nodes/execnodes.h"
#include "nodes/plannodes.h"
#include "windowapi.h"

struct TupleStoreHandle;
struct WindowFunctionState;
struct WindowAggregateState;

struct WindowAggExec : ScanState
{
	List	   *funcs;			/* WindowFuncExprState of every call in the target list */
	int32		numfuncs;		/* distinct window functions (aggregates included) */
	int32		numaggs;		/* of which plain aggregates */

	WindowFunctionState *perfunc;
	WindowAggregateState *peragg;

	TupleStoreHandle *buffer;	/* the current partition's rows */
	int			current_ptr;	/* read pointer of the current row (0) */
	int64		spooled_rows;	/* rows of the partition read so far */
	int64		currentpos;		/* the current row, from 0 */
	int64		frameheadpos;
	int64		frametailpos;	/* -1: the frame is empty */

	WindowObject agg_winobj;	/* the aggregates' object, or null */
	int64		aggregatedbase; /* frame head the aggregates started from */
	int64		aggregatedupto; /* first row not yet accumulated */

	FunctionLookupInfo *partEqfunctions;
	FunctionLookupInfo *ordEqfunctions;

	int32		frameOptions;
	ExpressionState *startOffset;
	ExpressionState *endOffset;
	Datum		startOffsetValue;
	Datum		endOffsetValue;

	MemoryContext partcontext;	/* "WindowAgg_Partition" */
	MemoryContext aggcontext;	/* "WindowAgg_Aggregates" */
	ExprContext *tmpcontext;	/* per input row: aggregate arguments, row comparisons */

	bool		all_first;
	bool		all_done;
	bool		partition_spooled;
	bool		more_partitions;
	bool		framehead_valid;
	bool		frametail_valid;

	TupleTableSlot *first_part_slot;	/* first row of the next partition */
	TupleTableSlot *agg_row_slot;
	TupleTableSlot *temp_slot_1;
	TupleTableSlot *temp_slot_2;
};

/* A window function's view of the node (tag WindowObject). */
struct WindowObjectData
{
	NodeTag		type;
	WindowAggExec *winstate;
	List	   *argstates;		/* argument expression states */
	void	   *localmem;		/* partition-local memory, or null */
	int			markptr;		/* read pointers, -1 when absent */
	int			readptr;
	int64		markpos;		/* rows before it may be freed */
	int64		seekpos;		/* row last fetched through readptr */
};

extern WindowAggExec *ExecInitWindowAgg(WindowAgg *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecWindowAgg(WindowAggExec *node);
extern void ExecEndWindowAgg(WindowAggExec *node);
extern void ExecReScanWindowAgg(WindowAggExec *node);

/* The memory of the node's aggregate states ("WindowAgg_Aggregates"), for AggCheckCallContext. */
extern MemoryContext WindowAggAggregateMemory(const WindowAggExec *winstate);

#endif							/* VQ_EXECUTOR_NODEWINDOWAGG_H */
