/*
 * rewriteManip.cpp
 *	  Level-aware operations over query and expression trees: renumbering
 *	  the level counts of outer references, and finding aggregates of one
 *	  level and window functions.
 *
 * A reference inside a sub-select to an enclosing query carries a level
 * count.  Every walker here adds one to the level it compares with for each
 * Query it descends into; a Query given at the top is level 0 itself.
 */
#include "vortaq.h"

#include "rewrite/rewriteManip.h"

#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "utils/elog.h"

namespace
{

struct IncrementLevelsContext
{
	int			delta_sublevels_up;
	int			min_sublevels_up;
};

bool
increment_levels_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<IncrementLevelsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) >= ctx->min_sublevels_up)
			var->varlevelsup += ctx->delta_sublevels_up;
		return false;
	}
	if (IsA(node, CurrentOfExpr))
	{
		/* A cursor reference belongs to the top query and cannot move down. */
		if (ctx->min_sublevels_up == 0)
			elog(ERROR, "cannot push down CurrentOfExpr");
		return false;
	}
	if (IsA(node, Aggref))
	{
		Aggref	   *agg = (Aggref *) node;

		if (static_cast<int>(agg->agglevelsup) >= ctx->min_sublevels_up)
			agg->agglevelsup += ctx->delta_sublevels_up;
		/* The arguments are walked too: they may hold outer references. */
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = (PlaceHolderVar *) node;

		if (static_cast<int>(phv->phlevelsup) >= ctx->min_sublevels_up)
			phv->phlevelsup += ctx->delta_sublevels_up;
	}
	if (IsA(node, RangeTblEntry))
	{
		RangeTblEntry *rte = (RangeTblEntry *) node;

		if (rte->rtekind == RTE_CTE &&
			static_cast<int>(rte->ctelevelsup) >= ctx->min_sublevels_up)
			rte->ctelevelsup += ctx->delta_sublevels_up;
		/* The range-table walker goes on into the entry's contents. */
		return false;
	}
	if (IsA(node, Query))
	{
		ctx->min_sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, increment_levels_walker, ctx,
											   WALK_VISIT_RTES);

		ctx->min_sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, increment_levels_walker, ctx);
}

struct AggLevelContext
{
	int			agg_location;	/* the found location, -1 while none */
	int			sublevels_up;
};

bool
contain_aggs_of_level_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<AggLevelContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		if (static_cast<int>(((Aggref *) node)->agglevelsup) == ctx->sublevels_up)
			return true;
		/* An aggregate of another level may hold one of this level in its arguments. */
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, contain_aggs_of_level_walker,
											   ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, contain_aggs_of_level_walker, ctx);
}

bool
locate_agg_of_level_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<AggLevelContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Aggref))
	{
		Aggref	   *agg = (Aggref *) node;

		if (static_cast<int>(agg->agglevelsup) == ctx->sublevels_up && agg->location >= 0)
		{
			ctx->agg_location = agg->location;
			return true;
		}
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, locate_agg_of_level_walker,
											   ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, locate_agg_of_level_walker, ctx);
}

bool
contain_windowfuncs_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, WindowFunc))
		return true;
	/* Window functions of sub-selects are not visited: no Query case here. */
	return expression_tree_walker(node, contain_windowfuncs_walker, context);
}

bool
locate_windowfunc_walker(Node *node, void *context)
{
	int		   *location = static_cast<int *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, WindowFunc) && ((WindowFunc *) node)->location >= 0)
	{
		*location = ((WindowFunc *) node)->location;
		return true;
	}
	return expression_tree_walker(node, locate_windowfunc_walker, context);
}

struct ChangeVarNodesContext
{
	uint32		rt_index;
	uint32		new_index;
	uint32		sublevels_up;
};

bool
change_var_nodes_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<ChangeVarNodesContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (var->varlevelsup == ctx->sublevels_up && var->varno == ctx->rt_index)
		{
			var->varno = ctx->new_index;
			var->varnoold = ctx->new_index;
		}
		return false;
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = (PlaceHolderVar *) node;

		if (phv->phlevelsup == ctx->sublevels_up &&
			bms_is_member(static_cast<int>(ctx->rt_index), phv->phrels))
		{
			phv->phrels = bms_del_member(bms_copy(phv->phrels), static_cast<int>(ctx->rt_index));
			phv->phrels = bms_add_member(phv->phrels, static_cast<int>(ctx->new_index));
		}
	}
	return expression_tree_walker(node, change_var_nodes_walker, ctx);
}

}								/* namespace */

void
IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
	IncrementLevelsContext ctx{delta_sublevels_up, min_sublevels_up};

	(void) query_or_expression_tree_walker(node, increment_levels_walker, &ctx, WALK_VISIT_RTES);
}

bool
contain_aggs_of_level(Node *node, int levelsup)
{
	AggLevelContext ctx{-1, levelsup};

	return query_or_expression_tree_walker(node, contain_aggs_of_level_walker, &ctx, 0);
}

int
locate_agg_of_level(Node *node, int levelsup)
{
	AggLevelContext ctx{-1, levelsup};

	(void) query_or_expression_tree_walker(node, locate_agg_of_level_walker, &ctx, 0);
	return ctx.agg_location;
}

bool
contain_windowfuncs(Node *node)
{
	return query_or_expression_tree_walker(node, contain_windowfuncs_walker, nullptr, 0);
}

int
locate_windowfunc(Node *node)
{
	int			location = -1;

	(void) query_or_expression_tree_walker(node, locate_windowfunc_walker, &location, 0);
	return location;
}

/*
 * Renumbers, in place, the column references and placeholder scopes of an
 * expression from range-table index rt_index to new_index at the given
 * level.  Query trees and the join-tree and row-mark nodes are not walked.
 * stand-in [change-var-nodes] until query-tree manipulation
 */
void
ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
	ChangeVarNodesContext ctx = {static_cast<uint32>(rt_index), static_cast<uint32>(new_index),
								 static_cast<uint32>(sublevels_up)};

	(void) change_var_nodes_walker(node, &ctx);
}
