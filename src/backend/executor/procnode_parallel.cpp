/*
 * procnode_parallel.cpp
 *	  Routines of the projection, scan-loop, instrumentation and
 *	  executor-control work that plan-node dispatch calls, until that work
 *	  is linked in.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"
#include "executor/execMain.h"
#include "executor/execProject.h"
#include "executor/instrument.h"

[[noreturn]] static void
written_in_parallel(const char *what)
{
	elog(ERROR, "%s is written in parallel", what);
	__builtin_unreachable();
}

/* weak: written in parallel (qualifications), deleted at merge */
__attribute__((weak)) bool
ExecQual(List *qual, ExprContext *econtext, bool resultForNull)
{
	(void) econtext;
	(void) resultForNull;
	if (qual == NIL)
		return true;
	written_in_parallel("ExecQual");
}

/* weak: written in parallel (projections), deleted at merge */
__attribute__((weak)) void
ExecAssignProjectionInfo(PlanState *planstate, TupleDesc inputDesc)
{
	(void) planstate;
	(void) inputDesc;
}

/* weak: written in parallel (projections), deleted at merge */
__attribute__((weak)) TupleTableSlot *
ExecProject(ProjectionInfo *projInfo, SetProgress *progress)
{
	(void) projInfo;
	(void) progress;
	written_in_parallel("ExecProject");
}

/* weak: written in parallel (the scan loop), deleted at merge */
__attribute__((weak)) TupleTableSlot *
ExecScan(ScanState *node, ScanFetchFunction fetch, ScanRecheckFunction recheck)
{
	(void) recheck;
	return fetch(node);
}

/* weak: written in parallel (the scan loop), deleted at merge */
__attribute__((weak)) void
ExecScanReScan(ScanState *node)
{
	node->more_from_tlist = false;
}

/* weak: written in parallel (the scan loop), deleted at merge */
__attribute__((weak)) void
ExecAssignScanProjectionInfo(ScanState *node)
{
	(void) node;
}

/* weak: written in parallel (instrumentation), deleted at merge */
__attribute__((weak)) NodeInstrumentation *
InstrAlloc(int32 count, int32 options)
{
	(void) count;
	(void) options;
	return nullptr;
}

/* weak: written in parallel (instrumentation), deleted at merge */
__attribute__((weak)) void
InstrStartNode(NodeInstrumentation *instr)
{
	(void) instr;
}

/* weak: written in parallel (instrumentation), deleted at merge */
__attribute__((weak)) void
InstrStopNode(NodeInstrumentation *instr, double rows)
{
	(void) instr;
	(void) rows;
}

/* weak: written in parallel (instrumentation), deleted at merge */
__attribute__((weak)) void
InstrEndLoop(NodeInstrumentation *instr)
{
	(void) instr;
}

/* weak: written in parallel (executor control), deleted at merge */
__attribute__((weak)) bool
ExecContextForcesOids(PlanState *planstate, bool *hasoids)
{
	(void) planstate;
	*hasoids = false;
	return false;
}
