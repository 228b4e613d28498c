/*
 * var.cpp
 *	  The planner's routines over the column references of expressions.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/var.h"

namespace
{

struct PullVarattnosContext
{
	Bitmapset  *varattnos;
	uint32		varno;
};

bool
pull_varattnos_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<PullVarattnosContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		const Var  *var = (const Var *) node;

		if (var->varno == ctx->varno && var->varlevelsup == 0)
			ctx->varattnos = bms_add_member(ctx->varattnos, var->varattno - FirstLowInvalidHeapAttributeNumber);
		return false;
	}
	/* The references of a sub-query belong to another level. */
	if (IsA(node, Query))
		return false;
	return expression_tree_walker(node, pull_varattnos_walker, ctx);
}

}								/* namespace */

void
pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos)
{
	PullVarattnosContext ctx{*varattnos, varno};

	(void) pull_varattnos_walker(node, &ctx);
	*varattnos = ctx.varattnos;
}
