/*
 * fdwapi.h
 *	  The routine table a foreign-data wrapper's handler function returns:
 *	  the callbacks through which the planner, the rewriter and the
 *	  executor reach the wrapper.  A wrapper leaves null what it does not
 *	  offer; callers test each callback they may do without.
 */
#ifndef VQ_FOREIGN_FDWAPI_H
#define VQ_FOREIGN_FDWAPI_H

#include "nodes/nodes.h"
#include "nodes/vq_list.h"

struct ExecutorState;
struct ExplainState;
struct ForeignPath;
struct ForeignScan;
struct ForeignScanExec;
struct ModifyTable;
struct ModifyTableExec;
struct PlannerInfo;
struct Query;
struct RangeTblEntry;
struct RelationData;
struct RelOptInfo;
struct ResultRelInfo;
struct TupleTableSlot;

struct FdwRoutine
{
	NodeTag		type;			/* T_FdwRoutine */

	/* Planning a scan: may change the relation's row and width estimates. */
	void		(*estimate_size) (PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid);
	/* Must add at least one path for the relation. */
	void		(*add_paths) (PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid);
	/* The scan plan of the chosen path; scan_clauses are RestrictInfos. */
	ForeignScan *(*make_scan_plan) (PlannerInfo *root, RelOptInfo *baserel, Oid foreigntableid,
									ForeignPath *best_path, List *tlist, List *scan_clauses);

	/* Running a scan (also called for EXPLAIN only; eflags say so). */
	void		(*begin_scan) (ForeignScanExec *node, int32 eflags);
	TupleTableSlot *(*iterate_scan) (ForeignScanExec *node);
	void		(*rescan) (ForeignScanExec *node);
	void		(*end_scan) (ForeignScanExec *node);

	/* The junk columns an UPDATE or DELETE needs to find its rows again (may be null). */
	void		(*add_update_targets) (Query *parsetree, RangeTblEntry *target_rte, RelationData *target_relation);
	/* The wrapper's private list for result relation result_rti, subplan_index-th of the node (may be null). */
	List	   *(*plan_modify) (PlannerInfo *root, ModifyTable *plan, uint32 result_rti, int32 subplan_index);
	void		(*begin_modify) (ModifyTableExec *mtstate, ResultRelInfo *rinfo, List *fdw_private,
								 int32 subplan_index, int32 eflags);
	/* Each returns the row as written (null: skipped). */
	TupleTableSlot *(*insert_row) (ExecutorState *estate, ResultRelInfo *rinfo, TupleTableSlot *slot,
								   TupleTableSlot *plan_slot);
	TupleTableSlot *(*update_row) (ExecutorState *estate, ResultRelInfo *rinfo, TupleTableSlot *slot,
								   TupleTableSlot *plan_slot);
	TupleTableSlot *(*delete_row) (ExecutorState *estate, ResultRelInfo *rinfo, TupleTableSlot *slot,
								   TupleTableSlot *plan_slot);
	void		(*end_modify) (ExecutorState *estate, ResultRelInfo *rinfo);
	/* The commands the table accepts, as event bits 4 UPDATE, 8 INSERT, 16 DELETE (may be null). */
	int32		(*updatable_events) (RelationData *rel);

	/* EXPLAIN output of a scan and of a modification (may be null). */
	void		(*explain_scan) (ForeignScanExec *node, ExplainState *es);
	void		(*explain_modify) (ModifyTableExec *mtstate, ResultRelInfo *rinfo, List *fdw_private,
								   int32 subplan_index, ExplainState *es);
};

#endif							/* VQ_FOREIGN_FDWAPI_H */
