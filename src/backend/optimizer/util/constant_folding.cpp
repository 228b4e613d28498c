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

/* stand-in [estimate-expression-value] until expression simplification */
Node *
estimate_expression_value(PlannerInfo *root, Node *node)
{
	(void) root;
	return node;
}
