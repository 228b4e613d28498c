/*
 * execmain_parallel.cpp
 *	  Weak bodies of the routines executor control calls that are written
 *	  at the same time elsewhere; the real definitions replace them.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/instrument.h"
#include "utils/elog.h"

/* weak: written in parallel (expression states), deleted at merge */
__attribute__((weak)) ExpressionState *
ExecPrepareExpr(Expr *node, ExecutorState *estate)
{
	(void) node;
	(void) estate;
	elog(ERROR, "ExecPrepareExpr is not linked");
	return nullptr;
}

/* weak: written in parallel (qualifications), deleted at merge */
__attribute__((weak)) bool
ExecQual(List *qual, ExprContext *econtext, bool null_result)
{
	(void) qual;
	(void) econtext;
	(void) null_result;
	elog(ERROR, "ExecQual is not linked");
	return false;
}

/* weak: written in parallel (junk filter), deleted at merge */
__attribute__((weak)) JunkFilter *
ExecInitJunkFilter(List *targetList, bool hasoid, TupleTableSlot *slot)
{
	(void) targetList;
	(void) hasoid;
	(void) slot;
	elog(ERROR, "ExecInitJunkFilter is not linked");
	return nullptr;
}

/* weak: written in parallel (junk filter), deleted at merge */
__attribute__((weak)) int16
ExecFindJunkAttributeInTlist(List *targetlist, const char *attrName)
{
	ListElement *cell;

	foreach(cell, targetlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(cell));

		if (tle->resjunk && tle->resname != nullptr && strcmp(tle->resname, attrName) == 0)
			return tle->resno;
	}
	return 0;
}

/* weak: written in parallel (junk filter), deleted at merge */
__attribute__((weak)) TupleTableSlot *
ExecFilterJunk(JunkFilter *junkfilter, TupleTableSlot *slot)
{
	(void) junkfilter;
	return slot;
}

/* weak: written in parallel (instrumentation), deleted at merge */
__attribute__((weak)) NodeInstrumentation *
InstrAlloc(int32 n, int32 instrument_options)
{
	(void) n;
	(void) instrument_options;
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
InstrStopNode(NodeInstrumentation *instr, double nTuples)
{
	(void) instr;
	(void) nTuples;
}

/* weak: written in parallel (plan-node dispatch), deleted at merge */
__attribute__((weak)) PlanState *
ExecInitNode(Plan *node, ExecutorState *estate, int32 eflags)
{
	(void) node;
	(void) estate;
	(void) eflags;
	elog(ERROR, "ExecInitNode is not linked");
	return nullptr;
}

/* weak: written in parallel (plan-node dispatch), deleted at merge */
__attribute__((weak)) TupleTableSlot *
ExecProcNode(PlanState *node)
{
	(void) node;
	return nullptr;
}

/* weak: written in parallel (plan-node dispatch), deleted at merge */
__attribute__((weak)) void
ExecEndNode(PlanState *node)
{
	(void) node;
}

/* weak: written in parallel (plan-node dispatch), deleted at merge */
__attribute__((weak)) void
ExecReScan(PlanState *node)
{
	(void) node;
}
