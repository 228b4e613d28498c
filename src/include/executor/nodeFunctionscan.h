/*
 * nodeFunctionscan.h
 *	  The function scan: the rows of a function (or any expression) in FROM,
 *	  computed once into a tuple store and read from there, also after a
 *	  rescan whose arguments did not change.
 */
#ifndef VQ_EXECUTOR_NODEFUNCTIONSCAN_H
#define VQ_EXECUTOR_NODEFUNCTIONSCAN_H

#include "access/tupdesc.h"
#include "nodes/execnodes.h"
#include "nodes/plannodes.h"

struct FunctionScanExec : ScanState
{
	int32		eflags;			/* the start flags: backward reading needs a random-access store */
	TupleDesc	tupdesc;		/* the rows' type, blessed */
	TupleStoreHandle *tuplestorestate;	/* the function's rows; null until the first fetch */
	ExpressionState *funcexpr;	/* the function expression's state */
	MemoryContext argcontext;	/* "Table function arguments" */
};

extern FunctionScanExec *ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate, int32 eflags);
extern TupleTableSlot *ExecFunctionScan(FunctionScanExec *node);
extern void ExecEndFunctionScan(FunctionScanExec *node);
extern void ExecReScanFunctionScan(FunctionScanExec *node);

#endif							/* VQ_EXECUTOR_NODEFUNCTIONSCAN_H */
