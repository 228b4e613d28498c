/*
 * execProcnode.h
 *	  The generic operations on a plan state: build it (and its subtree)
 *	  from a plan, fetch its next row or its whole output, end it, rescan
 *	  it, mark and restore its position.  Each turns into the operation of
 *	  the node's own kind; this is the only place that knows every kind.
 */
#ifndef VQ_EXECUTOR_EXECPROCNODE_H
#define VQ_EXECUTOR_EXECPROCNODE_H

#include "nodes/execnodes.h"

/* The state of plan and its subtree, or null for a null plan. */
extern PlanState *ExecInitNode(Plan *node, ExecutorState *estate, int32 eflags);
/* The next row of a row kind; null or an empty slot at the end. */
extern TupleTableSlot *ExecProcNode(PlanState *node);
/* The whole output of a bitmap or hash kind at once. */
extern Node *MultiExecProcNode(PlanState *node);
extern void ExecEndNode(PlanState *node);

/*
 * Every plan kind, in tag order: the row kinds fetch with Exec<Kind>, the
 * bitmap and hash kinds hand over their output with MultiExec<Kind>.  The
 * state tag of a kind is T_<Kind>State, its record <Kind>Exec.
 */
#define VQ_ROW_PLAN_KINDS(X) \
	X(Result) X(ModifyTable) X(Append) X(MergeAppend) X(RecursiveUnion) X(SeqScan) X(IndexScan) \
	X(IndexOnlyScan) X(BitmapHeapScan) X(TidScan) X(SubqueryScan) X(FunctionScan) X(ValuesScan) \
	X(CteScan) X(WorkTableScan) X(ForeignScan) X(NestLoop) X(MergeJoin) X(HashJoin) X(Material) \
	X(Sort) X(Group) X(Agg) X(WindowAgg) X(Unique) X(SetOp) X(LockRows) X(Limit)
#define VQ_MULTI_PLAN_KINDS(X) X(BitmapAnd) X(BitmapOr) X(BitmapIndexScan) X(Hash)
/* The kinds that keep a position: the kind and the infix of Exec<Infix>MarkPos/RestrPos. */
#define VQ_MARK_PLAN_KINDS(X) \
	X(Result, Result) X(SeqScan, Seq) X(IndexScan, Index) X(IndexOnlyScan, IndexOnly) X(TidScan, Tid) \
	X(ValuesScan, Values) X(Material, Material) X(Sort, Sort)

/* Rescan, mark and restore (execAmi.cpp). */
extern void ExecReScan(PlanState *node);
extern void ExecMarkPos(PlanState *node);
extern void ExecRestrPos(PlanState *node);

#endif							/* VQ_EXECUTOR_EXECPROCNODE_H */
