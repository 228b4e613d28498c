/*
 * execMain.h
 *	  Executor control: the four calls that run a planned query (start,
 *	  run, finish, end) and the rewind between runs, each behind a hook a
 *	  plug-in may set; the checks made before anything is read or written
 *	  (access rights of the range table, the read-only transaction, the
 *	  kinds of relations that may be changed or row-locked); the target
 *	  relation records; the run-time row marks; and the NOT NULL and CHECK
 *	  test of a new row.
 *
 * Callers (portals, SQL-language functions, the server programming
 * interface, EXPLAIN, COPY, CREATE TABLE AS) always call ExecutorStart
 * once, ExecutorRun any number of times, ExecutorFinish once and
 * ExecutorEnd once; ExecutorRewind may come between runs.
 */
#ifndef VQ_EXECUTOR_EXECMAIN_H
#define VQ_EXECUTOR_EXECMAIN_H

#include "nodes/execnodes.h"
#include "tcop/querydesc.h"
#include "utils/rel.h"

struct Bitmapset;

/*
 * Hooks a plug-in sets to wrap the control calls; a hook usually calls
 * the standard_ routine itself, adding its work before or after.
 */
typedef void (*ExecutorStartHook) (QueryDesc *queryDesc, int32 eflags);
typedef void (*ExecutorRunHook) (QueryDesc *queryDesc, ScanDirection direction, int32 count);
typedef void (*ExecutorFinishHook) (QueryDesc *queryDesc);
typedef void (*ExecutorEndHook) (QueryDesc *queryDesc);
/* Decides the access check of a range table after every entry passed. */
typedef bool (*ExecutorCheckPermsHook) (List *range_table, bool report);

extern ExecutorStartHook ExecutorStart_hook;
extern ExecutorRunHook ExecutorRun_hook;
extern ExecutorFinishHook ExecutorFinish_hook;
extern ExecutorEndHook ExecutorEnd_hook;
extern ExecutorCheckPermsHook ExecutorCheckPerms_hook;

/*
 * Start: checks, the executor state and the plan state tree; fills the
 * descriptor's result row type, executor state and plan state.
 */
extern void ExecutorStart(QueryDesc *queryDesc, int32 eflags);
extern void standard_ExecutorStart(QueryDesc *queryDesc, int32 eflags);

/*
 * Run: fetches rows in the direction (none for NoMovementScanDirection)
 * and sends them to the descriptor's receiver when the query returns
 * rows; a count of 0 means all rows.
 */
extern void ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, int32 count);
extern void standard_ExecutorRun(QueryDesc *queryDesc, ScanDirection direction, int32 count);

/* Finish: runs the secondary table modifications and fires the query's after-triggers. */
extern void ExecutorFinish(QueryDesc *queryDesc);
extern void standard_ExecutorFinish(QueryDesc *queryDesc);

/* End: shuts the plan down, closes the relations and frees the executor state. */
extern void ExecutorEnd(QueryDesc *queryDesc);
extern void standard_ExecutorEnd(QueryDesc *queryDesc);

/* Rescans the plan state tree so that the next run starts from the first row. */
extern void ExecutorRewind(QueryDesc *queryDesc);

/*
 * Access rights of every entry of the range table; a refusal raises the
 * permission error when report, else the answer is false.
 */
extern bool ExecCheckRTPerms(List *range_table, bool report);

/* Raises an error when the relation may not be the target of the operation. */
extern void CheckValidResultRel(ResultRelInfo *resultRelInfo, CmdType operation);

/* Fills a caller-allocated target-relation record for the open relation. */
extern void InitResultRelInfo(ResultRelInfo *resultRelInfo, Relation resultRelationDesc,
							  uint32 resultRelationIndex, int32 instrument_options);

/*
 * The record of a relation on which queued after-triggers fire: a result
 * relation, one opened for triggers before, or a new one opened now.
 */
extern ResultRelInfo *ExecGetTriggerResultRel(ExecutorState *estate, Oid relid);

/*
 * Whether the query decides if result rows carry an OID (*has_oids then
 * says which); false leaves the decision to the caller.
 */
extern bool ExecContextForcesOids(PlanState *planstate, bool *has_oids);

/* NOT NULL and CHECK test of a new row; returns only when the row passes. */
extern void ExecConstraints(ResultRelInfo *resultRelInfo, TupleTableSlot *slot, ExecutorState *estate);

/*
 * The failing row as an error detail shows it, limited to the columns the
 * user may see (with their names when not all are shown), each value cut
 * at maxfieldlen bytes; null when no column may be shown.
 */
extern char *ExecDescribeFailingRow(Oid relid, TupleTableSlot *slot, TupleDesc tupdesc,
									Bitmapset *modifiedCols, int maxfieldlen);

/* The run-time row mark of the range-table index. */
extern ExecRowMark *ExecFindRowMark(ExecutorState *estate, uint32 rti);

/* The junk columns of a row mark in a plan's target list. */
extern RowMarkColumns *ExecBuildAuxRowMark(ExecRowMark *erm, List *targetlist);

#endif /* VQ_EXECUTOR_EXECMAIN_H */
