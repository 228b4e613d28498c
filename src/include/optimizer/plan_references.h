/*
 * plan_references.h
 *	  The fix-up of finished plans; here the filling of operator function
 *	  identifiers that every evaluated expression needs.
 */
#ifndef VQ_OPTIMIZER_PLAN_REFERENCES_H
#define VQ_OPTIMIZER_PLAN_REFERENCES_H

#include "nodes/primnodes.h"

/*
 * Sets opfuncid from opno (the operator's function) where it is 0: in one
 * operator call (OpExpr, DistinctExpr and NullIfExpr share its layout), one
 * array operator call, or, in place, every such node of a tree.
 */
extern void set_opfuncid(OpExpr *opexpr);
extern void set_sa_opfuncid(ScalarArrayOpExpr *opexpr);
extern void fix_opfuncids(Node *node);

struct PlannerInfo;
struct Plan;

/* The finished plan fixed up for the executor (possibly a different top node). */
extern Plan *set_plan_references(PlannerInfo *root, Plan *plan);

#endif /* VQ_OPTIMIZER_PLAN_REFERENCES_H */
