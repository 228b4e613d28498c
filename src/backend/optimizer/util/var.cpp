/*
 * var.cpp
 *	  The planner's routines over the column references of expressions:
 *	  which relations, columns and column references an expression uses, at
 *	  which query level, and the expansion of references to join outputs.
 *
 * The level-aware searches start at the level asked for and look one level
 * further out inside each sub-query they enter; the others leave
 * sub-queries alone.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "optimizer/prep.h"
#include "optimizer/var.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"

namespace
{

/* ---- relation sets ---- */

struct PullVarnosContext
{
	Relids		varnos;
	int			sublevels_up;
};

bool
pull_varnos_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<PullVarnosContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		const Var  *var = (const Var *) node;

		if (static_cast<int>(var->varlevelsup) == ctx->sublevels_up)
			ctx->varnos = bms_add_member(ctx->varnos, static_cast<int>(var->varno));
		return false;
	}
	if (IsA(node, CurrentOfExpr))
	{
		const CurrentOfExpr *cexpr = (const CurrentOfExpr *) node;

		if (ctx->sublevels_up == 0)
			ctx->varnos = bms_add_member(ctx->varnos, static_cast<int>(cexpr->cvarno));
		return false;
	}
	if (IsA(node, PlaceHolderVar))
	{
		/*
		 * The placeholder's own relations, not those its expression happens
		 * to mention: of the expression's relations only those inside
		 * phrels count, and when none does (the expression mentions no
		 * relation of phrels, say a constant) all of phrels.
		 */
		const PlaceHolderVar *phv = (const PlaceHolderVar *) node;
		PullVarnosContext subctx{nullptr, ctx->sublevels_up};

		(void) pull_varnos_walker((Node *) phv->phexpr, &subctx);
		if (static_cast<int>(phv->phlevelsup) == ctx->sublevels_up)
		{
			subctx.varnos = bms_int_members(subctx.varnos, phv->phrels);
			if (bms_is_empty(subctx.varnos))
				subctx.varnos = bms_add_members(subctx.varnos, phv->phrels);
		}
		ctx->varnos = bms_join(ctx->varnos, subctx.varnos);
		return false;
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, pull_varnos_walker, ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, pull_varnos_walker, ctx);
}

/* ---- columns of one relation ---- */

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

/* ---- the references of one level ---- */

struct PullVarsContext
{
	List	   *vars;
	int			sublevels_up;
};

bool
pull_vars_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<PullVarsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		if (static_cast<int>(((const Var *) node)->varlevelsup) == ctx->sublevels_up)
			ctx->vars = lappend(ctx->vars, node);
		return false;
	}
	if (IsA(node, PlaceHolderVar))
	{
		if (static_cast<int>(((const PlaceHolderVar *) node)->phlevelsup) == ctx->sublevels_up)
		{
			ctx->vars = lappend(ctx->vars, node);
			return false;		/* its contents are not searched */
		}
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, pull_vars_walker, ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, pull_vars_walker, ctx);
}

bool
contain_var_clause_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Var))
		return ((const Var *) node)->varlevelsup == 0;
	if (IsA(node, CurrentOfExpr))
		return true;
	if (IsA(node, PlaceHolderVar) && ((const PlaceHolderVar *) node)->phlevelsup == 0)
		return true;
	return expression_tree_walker(node, contain_var_clause_walker, context);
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

struct LocateVarContext
{
	int			var_location;
	int			sublevels_up;
};

bool
locate_var_of_level_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<LocateVarContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		const Var  *var = (const Var *) node;

		if (static_cast<int>(var->varlevelsup) == ctx->sublevels_up && var->location >= 0)
		{
			ctx->var_location = var->location;
			return true;
		}
		return false;
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	found = query_tree_walker((Query *) node, locate_var_of_level_walker, ctx, 0);

		ctx->sublevels_up--;
		return found;
	}
	return expression_tree_walker(node, locate_var_of_level_walker, ctx);
}

/* ---- the flat column list ---- */

struct PullVarClauseContext
{
	List	   *varlist;
	VarClauseAggregates aggbehavior;
	VarClausePlaceHolders phbehavior;
};

bool
pull_var_clause_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<PullVarClauseContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		if (((const Var *) node)->varlevelsup != 0)
			elog(ERROR, "Upper-level Var found where not expected");
		ctx->varlist = lappend(ctx->varlist, node);
		return false;
	}
	if (IsA(node, Aggref))
	{
		if (((const Aggref *) node)->agglevelsup != 0)
			elog(ERROR, "Upper-level Aggref found where not expected");
		switch (ctx->aggbehavior)
		{
			case VAR_CLAUSE_AGGREGATES_REFUSE:
				elog(ERROR, "Aggref found where not expected");
				break;
			case VAR_CLAUSE_AGGREGATES_LIST:
				ctx->varlist = lappend(ctx->varlist, node);
				return false;
			case VAR_CLAUSE_AGGREGATES_SEARCH:
				break;
		}
	}
	else if (IsA(node, PlaceHolderVar))
	{
		if (((const PlaceHolderVar *) node)->phlevelsup != 0)
			elog(ERROR, "Upper-level PlaceHolderVar found where not expected");
		switch (ctx->phbehavior)
		{
			case VAR_CLAUSE_PLACEHOLDERS_REFUSE:
				elog(ERROR, "PlaceHolderVar found where not expected");
				break;
			case VAR_CLAUSE_PLACEHOLDERS_LIST:
				ctx->varlist = lappend(ctx->varlist, node);
				return false;
			case VAR_CLAUSE_PLACEHOLDERS_SEARCH:
				break;
		}
	}
	return expression_tree_walker(node, pull_var_clause_walker, ctx);
}

/* ---- join alias expansion ---- */

/* Whether a sub-link occurs in the expression (sub-queries are not entered). */
bool
contains_sublink_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, SubLink))
		return true;
	return expression_tree_walker(node, contains_sublink_walker, context);
}

struct FlattenJoinAliasContext
{
	PlannerInfo *root;
	int			sublevels_up;
	bool		possible_sublink;	/* may the expansion bring in a sub-link */
	bool		inserted_sublink;	/* has it done so */
};

Node *flatten_join_alias_vars_mutator(Node *node, void *context);

/* A join column's expression, moved out to the Var's level and expanded in turn. */
Node *
expand_join_column(Node *column, const Var *var, FlattenJoinAliasContext *ctx)
{
	Node	   *newvar = copyObject(column);

	if (ctx->sublevels_up != 0)
		IncrementVarSublevelsUp(newvar, ctx->sublevels_up, 0);
	if (IsA(newvar, Var))
		((Var *) newvar)->location = var->location;
	return flatten_join_alias_vars_mutator(newvar, ctx);
}

/* The join's relation set with every join index replaced by the base relations below it. */
Relids
alias_relid_set(PlannerInfo *root, Relids relids)
{
	Relids		result = nullptr;
	Relids		tmprelids = bms_copy(relids);
	int			rtindex;

	while ((rtindex = bms_first_member(tmprelids)) >= 0)
	{
		const RangeTblEntry *rte = (const RangeTblEntry *) list_nth(root->parse->rtable, rtindex - 1);

		if (rte->rtekind == RTE_JOIN)
			result = bms_join(result, get_relids_for_join(root, rtindex));
		else
			result = bms_add_member(result, rtindex);
	}
	bms_free(tmprelids);
	return result;
}

Node *
flatten_join_alias_vars_mutator(Node *node, void *context)
{
	auto	   *ctx = static_cast<FlattenJoinAliasContext *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) != ctx->sublevels_up)
			return node;
		const RangeTblEntry *rte = (const RangeTblEntry *) list_nth(ctx->root->parse->rtable,
																	static_cast<int>(var->varno) - 1);

		if (rte->rtekind != RTE_JOIN)
			return node;
		if (var->varattno == 0)
		{
			/* A whole-row reference: the row of the join's live columns with their names. */
			List	   *fields = NIL;
			List	   *colnames = NIL;
			ListElement *lv = list_head(rte->joinaliasvars);
			ListElement *ln = list_head(rte->eref->colnames);

			for (; lv != nullptr && ln != nullptr; lv = lnext(lv), ln = lnext(ln))
			{
				Node	   *column = (Node *) lfirst(lv);

				if (column == nullptr)
					continue;	/* a dropped column */
				fields = lappend(fields, expand_join_column(column, var, ctx));
				colnames = lappend(colnames, copyObject((Node *) lfirst(ln)));
			}
			RowConstructorExpr *rowexpr = makeNode(RowConstructorExpr);

			rowexpr->args = fields;
			rowexpr->row_typeid = var->vartype;
			rowexpr->row_format = COERCE_IMPLICIT_CAST;
			rowexpr->colnames = colnames;
			rowexpr->location = var->location;
			return (Node *) rowexpr;
		}
		Node	   *column = (Node *) list_nth(rte->joinaliasvars, var->varattno - 1);
		Node	   *newvar = expand_join_column(column, var, ctx);

		if (ctx->possible_sublink && !ctx->inserted_sublink)
			ctx->inserted_sublink = contains_sublink_walker(newvar, nullptr);
		return newvar;
	}
	if (IsA(node, PlaceHolderVar))
	{
		auto	   *phv = (PlaceHolderVar *) expression_tree_mutator(node, flatten_join_alias_vars_mutator,
																	 context);

		if (static_cast<int>(phv->phlevelsup) == ctx->sublevels_up)
			phv->phrels = alias_relid_set(ctx->root, phv->phrels);
		return (Node *) phv;
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	save_inserted_sublink = ctx->inserted_sublink;

		ctx->inserted_sublink = ((Query *) node)->hasSubLinks;
		Query	   *newnode = query_tree_mutator((Query *) node, flatten_join_alias_vars_mutator, ctx,
												 WALK_SKIP_JOIN_ALIASES);

		newnode->hasSubLinks = newnode->hasSubLinks || ctx->inserted_sublink;
		ctx->inserted_sublink = save_inserted_sublink;
		ctx->sublevels_up--;
		return (Node *) newnode;
	}
	return expression_tree_mutator(node, flatten_join_alias_vars_mutator, context);
}

}								/* namespace */

namespace
{
/*
 * Whether node is a column, a constant or nothing (which the walker passes
 * by alike); a column of this level adds its relation to *varnos.
 */
bool
add_leaf_varnos(const Node *node, Relids *varnos)
{
	if (node == nullptr || IsA(node, Const))
		return true;
	if (!IsA(node, Var))
		return false;

	const Var  *var = reinterpret_cast<const Var *>(node);

	if (var->varlevelsup == 0)
		*varnos = bms_add_member(*varnos, static_cast<int>(var->varno));
	return true;
}
}							/* namespace */

Bitmapset *
pull_varnos(Node *node)
{
	/*
	 * A bare column or constant, the commonest side of a clause, and an
	 * operator over such leaves, the commonest clause, get the walker's
	 * answer without the walk: the relations of their columns of this
	 * level, added in the order the walker visits them.
	 */
	Relids		varnos = nullptr;

	if (add_leaf_varnos(node, &varnos))
		return varnos;
	if (IsA(node, OpExpr))
	{
		const ListElement *lc;
		bool		all_leaves = true;

		foreach(lc, reinterpret_cast<const OpExpr *>(node)->args)
			if (!add_leaf_varnos(static_cast<const Node *>(lfirst(lc)), &varnos))
			{
				all_leaves = false;
				break;
			}
		if (all_leaves)
			return varnos;
		bms_free(varnos);
	}

	PullVarnosContext ctx{nullptr, 0};

	(void) query_or_expression_tree_walker(node, pull_varnos_walker, &ctx, 0);
	return ctx.varnos;
}

Bitmapset *
pull_varnos_of_level(Node *node, int levelsup)
{
	PullVarnosContext ctx{nullptr, levelsup};

	(void) query_or_expression_tree_walker(node, pull_varnos_walker, &ctx, 0);
	return ctx.varnos;
}

void
pull_varattnos(Node *node, uint32 varno, Bitmapset **varattnos)
{
	PullVarattnosContext ctx{*varattnos, varno};

	(void) pull_varattnos_walker(node, &ctx);
	*varattnos = ctx.varattnos;
}

List *
pull_vars_of_level(Node *node, int levelsup)
{
	PullVarsContext ctx{NIL, levelsup};

	(void) query_or_expression_tree_walker(node, pull_vars_walker, &ctx, 0);
	return ctx.vars;
}

bool
contain_var_clause(Node *node)
{
	return contain_var_clause_walker(node, nullptr);
}

bool
contain_vars_of_level(Node *node, int levelsup)
{
	int			sublevels_up = levelsup;

	return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &sublevels_up, 0);
}

int
locate_var_of_level(Node *node, int levelsup)
{
	LocateVarContext ctx{-1, levelsup};

	(void) query_or_expression_tree_walker(node, locate_var_of_level_walker, &ctx, 0);
	return ctx.var_location;
}

List *
pull_var_clause(Node *node, VarClauseAggregates aggbehavior, VarClausePlaceHolders phbehavior)
{
	PullVarClauseContext ctx{NIL, aggbehavior, phbehavior};

	(void) pull_var_clause_walker(node, &ctx);
	return ctx.varlist;
}

Node *
flatten_join_alias_vars(PlannerInfo *root, Node *node)
{
	FlattenJoinAliasContext ctx{root, 0, root->parse->hasSubLinks, root->parse->hasSubLinks};

	return flatten_join_alias_vars_mutator(node, &ctx);
}
