/*
 * plan_references.h
 *	  The fix-up of finished plans (flat range table, variable references
 *	  into node inputs, plan dependencies) and the filling of operator
 *	  function identifiers that every evaluated expression needs.
 */
#ifndef VQ_OPTIMIZER_PLAN_REFERENCES_H
#define VQ_OPTIMIZER_PLAN_REFERENCES_H

#include "nodes/plannodes.h"
#include "nodes/primnodes.h"
#include "nodes/relation.h"

/*
 * Variable numbers of references to a node's inputs after the fix-up: the
 * inner (right) child, the outer (left or only) child, an index column.
 * Numbers from INNER_SIDE_VARNO up are never offset.
 */
constexpr uint32 INNER_SIDE_VARNO = 65000;
constexpr uint32 OUTER_SIDE_VARNO = 65001;
constexpr uint32 INDEX_COLUMN_VARNO = 65002;

/*
 * Sets opfuncid from opno (the operator's function) where it is 0: in one
 * operator call (OpExpr, DistinctExpr and NullIfExpr share its layout), one
 * array operator call, or, in place, every such node of a tree.
 */
extern void set_opfuncid(OpExpr *opexpr);
extern void set_sa_opfuncid(ScalarArrayOpExpr *opexpr);
extern void fix_opfuncids(Node *node);

/*
 * Appends the level's range table to the flat one and turns every variable
 * reference of the plan into the executor's form; returns the fixed plan
 * (another top node when a SubqueryScan that does nothing was removed).
 */
extern Plan *set_plan_references(PlannerInfo *root, Plan *plan);

/* Records that the plan depends on a function that is not built in. */
extern void record_plan_function_dependency(PlannerInfo *root, Oid funcid);

/*
 * The relations and functions an unplanned query (or list of queries)
 * depends on, for the invalidation of cached plans.
 */
extern void extract_query_dependencies(Node *query, List **relationOids, List **invalItems);

#endif /* VQ_OPTIMIZER_PLAN_REFERENCES_H */
