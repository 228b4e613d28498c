/*
 * plan_references.cpp
 *	  The fix-up of finished plans; here the filling of operator function
 *	  identifiers, which the text form of a tree leaves 0.
 */
#include "vortaq.h"

#include "nodes/nodeFuncs.h"
#include "optimizer/plan_references.h"
#include "utils/lsyscache.h"

namespace
{

bool
fix_opfuncids_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	switch (nodeTag(node))
	{
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			set_opfuncid((OpExpr *) node);
			break;
		case T_ScalarArrayOpExpr:
			set_sa_opfuncid((ScalarArrayOpExpr *) node);
			break;
		default:
			break;
	}
	return expression_tree_walker(node, fix_opfuncids_walker, context);
}

}								/* namespace */

void
set_opfuncid(OpExpr *opexpr)
{
	if (opexpr->opfuncid == InvalidOid)
		opexpr->opfuncid = get_opcode(opexpr->opno);
}

void
set_sa_opfuncid(ScalarArrayOpExpr *opexpr)
{
	if (opexpr->opfuncid == InvalidOid)
		opexpr->opfuncid = get_opcode(opexpr->opno);
}

void
fix_opfuncids(Node *node)
{
	(void) fix_opfuncids_walker(node, nullptr);
}
