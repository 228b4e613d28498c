/*
 * constant_folding.cpp
 *	  Constant folding of expression trees before planning.
 */
#include "vortaq.h"

#include "optimizer/clauses.h"

/* stand-in [constant-folding] until the planner */
Node *
eval_const_expressions(PlannerInfo *root, Node *node)
{
	(void) root;
	return copyObject(node);
}
