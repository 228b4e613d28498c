/*
 * nodeFunctionscan.cpp
 *	  The function scan.
 *
 * The function runs to its end on the first fetch and leaves all its rows
 * in a tuple store; fetches read the store in the executor's direction.
 * A rescan only rewinds the store unless a parameter the node depends on
 * changed, so a function whose arguments stay the same is called once per
 * scan, however often the scan is read again.
 */
#include "vortaq.h"

#include "executor/nodeFunctionscan.h"

#include "executor/execExpr.h"
#include "executor/execFunc.h"
#include "executor/execGrouping.h"
#include "executor/execstate.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

/* The next row of the function's store in the executor's direction, or the empty scan slot. */
static TupleTableSlot *
function_next(ScanState *scan)
{
	FunctionScanExec *node = static_cast<FunctionScanExec *>(scan);

	if (node->tuplestorestate == nullptr)
		node->tuplestorestate = ExecMakeTableFunctionResult(node->funcexpr, node->expr_context,
															node->argcontext, node->tupdesc,
															(node->eflags & XFLAG_BACKWARD) != 0);

	const bool	forward = node->state->direction != BackwardScanDirection;

	(void) tuplestore_gettupleslot(node->tuplestorestate, forward, false, node->scan_slot);
	return node->scan_slot;
}

/* The rows' type by the class of the function's result. */
static TupleDesc
function_row_type(const FunctionScan *node)
{
	Oid			result_type;
	TupleDesc	tupdesc;

	switch (get_expr_result_type(node->funcexpr, &result_type, &tupdesc))
	{
		case TYPEFUNC_COMPOSITE:
			return CreateTupleDescCopy(tupdesc);
		case TYPEFUNC_SCALAR:
			{
				const char *name = strVal(list_nth(node->funccolnames, 0));

				tupdesc = CreateTemplateTupleDesc(1, false);
				TupleDescInitEntry(tupdesc, 1, name, result_type, -1, 0);
				TupleDescInitEntryCollation(tupdesc, 1, exprCollation(node->funcexpr));
				return tupdesc;
			}
		case TYPEFUNC_RECORD:
			return BuildDescFromLists(node->funccolnames, node->funccoltypes, node->funccoltypmods,
									  node->funccolcollations);
		default:
			break;
	}
	elog(ERROR, "function in FROM has unsupported return type");
	__builtin_unreachable();
}

FunctionScanExec *
ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate, int32 eflags)
{
	Assert(node->lefttree == nullptr && node->righttree == nullptr);

	FunctionScanExec *scanstate = palloc0_object<FunctionScanExec>();

	scanstate->eflags = eflags;

	vq_scan_init_head(scanstate, T_FunctionScanState, node, estate);

	/* Blessed, so that record results carry the type modifier that finds the descriptor again. */
	scanstate->tupdesc = BlessTupleDesc(function_row_type(node));
	ExecAssignScanType(scanstate, scanstate->tupdesc);

	scanstate->funcexpr = ExecInitExpr(reinterpret_cast<Expr *>(node->funcexpr), scanstate);
	scanstate->argcontext = AllocSetContextCreate(CurrentMemoryContext, "Table function arguments",
												  ALLOCSET_DEFAULT_SIZES);
	scanstate->tuplestorestate = nullptr;

	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);
	return scanstate;
}

TupleTableSlot *
ExecFunctionScan(FunctionScanExec *node)
{
	return ExecScan(node, function_next, vq_scan_recheck_accepts);
}

void
ExecEndFunctionScan(FunctionScanExec *node)
{
	vq_scan_end_head(node);
	if (node->tuplestorestate != nullptr)
		tuplestore_end(node->tuplestorestate);
	node->tuplestorestate = nullptr;
}

void
ExecReScanFunctionScan(FunctionScanExec *node)
{
	ExecClearTuple(node->result_slot);
	ExecScanReScan(node);

	if (node->tuplestorestate == nullptr)
		return;
	/* New argument values need a new run of the function; the same ones reread its rows. */
	if (node->changed_params != nullptr)
	{
		/* The scan slot may still borrow a row of the store. */
		ExecClearTuple(node->scan_slot);
		tuplestore_end(node->tuplestorestate);
		node->tuplestorestate = nullptr;
	}
	else
		tuplestore_rescan(node->tuplestorestate);
}
