/*
 * createplan_joins.cpp
 *	  Plans of join paths and the outer references of parameterised paths.
 */
#include "vortaq.h"

#include "optimizer/planmain.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* stand-in [join-plans] until join planning */
Plan *
create_join_plan(PlannerInfo *root, JoinPath *best_path)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("join plans are not supported yet")));
	return nullptr;
}

/* stand-in [join-plans] until join planning */
Node *
substitute_outer_refs(PlannerInfo *root, Node *expr)
{
	return copyObject(expr);
}

/* stand-in [join-plans] until join planning */
void
process_subquery_nestloop_params(PlannerInfo *root, List *subplan_params)
{
	if (subplan_params != NIL)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("parameters of lateral sub-queries are not supported yet")));
}
