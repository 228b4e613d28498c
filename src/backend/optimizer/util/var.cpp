/*
 * var.cpp
 *	  The planner's routines over the column references of expressions.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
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
	/* The walker does not enter sub-queries: their references belong to another level. */
	return expression_tree_walker(node, pull_varattnos_walker, ctx);
}

bool
contain_vars_of_level_walker(Node *node, void *context)
{
	int		   *sublevels_up = static_cast<int *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
		return static_cast<int>(((const Var *) node)->varlevelsup) == *sublevels_up;
	if (IsA(node, CurrentOfExpr))
		return *sublevels_up == 0;
	if (IsA(node, PlaceHolderVar) &&
		static_cast<int>(((const PlaceHolderVar *) node)->phlevelsup) == *sublevels_up)
		return true;
	if (IsA(node, Query))
	{
		/* A sub-query sees the level one step further up. */
		(*sublevels_up)++;
		const bool	found = query_tree_walker((Query *) node, contain_vars_of_level_walker,
											  context, 0);

		(*sublevels_up)--;
		return found;
	}
	return expression_tree_walker(node, contain_vars_of_level_walker, context);
}

}								/* namespace */

void
pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos)
{
	PullVarattnosContext ctx{*varattnos, varno};

	(void) pull_varattnos_walker(node, &ctx);
	*varattnos = ctx.varattnos;
}

bool
contain_vars_of_level(Node *node, int levelsup)
{
	int			sublevels_up = levelsup;

	return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &sublevels_up, 0);
}
