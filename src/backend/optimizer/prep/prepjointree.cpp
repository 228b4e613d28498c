/*
 * prepjointree.cpp
 *	  Reshaping of a level's join tree before planning: pull-up of
 *	  sub-links and subqueries, inlining of set-returning functions,
 *	  flattening of a simple UNION ALL, reduction of outer joins.
 *
 * Outer-join reduction walks the tree twice: the first pass records, per
 * node, the base relations below it and whether an outer join is there;
 * the second carries down what the qualifiers above a node prove about
 * null values (relations that cannot be null-extended, columns that must
 * not or must be null) and weakens each outer join accordingly.
 */
#include "vortaq.h"

#include <utility>

#include "nodes/nodetags.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "optimizer/tlist.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/placeholder.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/var.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"

namespace
{

Node	   *pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Relids *relids);

/*
 * The sub-link as a semi or anti join, trying each side the qualifier may
 * take relations from (side 2 only when given); *side is 1 or 2.
 */
JoinExpr *
convert_sublink_on_either_side(PlannerInfo *root, SubLink *sublink, bool under_not, Relids available1,
							   Relids available2, int *side)
{
	for (int k = 1; k <= 2; k++)
	{
		Relids		available = k == 1 ? available1 : available2;

		if (k == 2 && available == nullptr)
			break;

		JoinExpr   *j = sublink->subLinkType == ANY_SUBLINK
			? convert_ANY_sublink_to_join(root, sublink, available)
			: convert_EXISTS_sublink_to_join(root, sublink, under_not, available);

		if (j != nullptr)
		{
			*side = k;
			return j;
		}
	}
	return nullptr;
}

Node	   *pull_up_sublinks_in_qual(PlannerInfo *root, Node *node, Node **jtlink1, Relids available1,
									 Node **jtlink2, Relids available2);

/*
 * Puts the new join j above *jtlink and flattens what its right side and
 * its own condition hold.  Under a NOT nothing may come from the left side.
 */
void
insert_sublink_join(PlannerInfo *root, JoinExpr *j, Node **jtlink, Relids available, bool under_not)
{
	Relids		child_rels = nullptr;

	j->larg = *jtlink;
	*jtlink = (Node *) j;
	j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &child_rels);
	if (under_not)
		j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->rarg, child_rels, nullptr, nullptr);
	else
		j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->larg, available, &j->rarg, child_rels);
}

Node *
pull_up_sublinks_in_qual(PlannerInfo *root, Node *node, Node **jtlink1, Relids available1,
						 Node **jtlink2, Relids available2)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, SubLink))
	{
		auto	   *sublink = (SubLink *) node;

		if (sublink->subLinkType != ANY_SUBLINK && sublink->subLinkType != EXISTS_SUBLINK)
			return node;

		int			side = 0;
		JoinExpr   *j = convert_sublink_on_either_side(root, sublink, false, available1, available2, &side);

		if (j == nullptr)
			return node;
		insert_sublink_join(root, j, side == 1 ? jtlink1 : jtlink2, side == 1 ? available1 : available2,
							false);
		return nullptr;
	}
	if (not_clause(node))
	{
		Node	   *arg = (Node *) get_notclausearg((Expr *) node);

		if (arg != nullptr && IsA(arg, SubLink) && ((SubLink *) arg)->subLinkType == EXISTS_SUBLINK)
		{
			int			side = 0;
			JoinExpr   *j = convert_sublink_on_either_side(root, (SubLink *) arg, true, available1,
														   available2, &side);

			if (j != nullptr)
			{
				insert_sublink_join(root, j, side == 1 ? jtlink1 : jtlink2, nullptr, true);
				return nullptr;
			}
		}
		return node;
	}
	if (and_clause(node))
	{
		List	   *newclauses = NIL;
		ListElement *l;

		foreach(l, ((BoolExpr *) node)->args)
		{
			Node	   *newclause = pull_up_sublinks_in_qual(root, (Node *) lfirst(l), jtlink1, available1,
															 jtlink2, available2);

			if (newclause != nullptr)
				newclauses = lappend(newclauses, newclause);
		}
		if (newclauses == NIL)
			return nullptr;
		if (length(newclauses) == 1)
			return (Node *) lfirst(list_head(newclauses));
		return (Node *) make_andclause(newclauses);
	}
	return node;
}

Node *
pull_up_sublinks_jointree_recurse(PlannerInfo *root, Node *jtnode, Relids *relids)
{
	if (jtnode == nullptr)
	{
		*relids = nullptr;
		return nullptr;
	}
	if (IsA(jtnode, RangeTblRef))
	{
		*relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
		return jtnode;
	}
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		List	   *newfromlist = NIL;
		Relids		frelids = nullptr;
		ListElement *l;

		foreach(l, f->fromlist)
		{
			Relids		childrelids;

			newfromlist = lappend(newfromlist,
								  pull_up_sublinks_jointree_recurse(root, (Node *) lfirst(l), &childrelids));
			frelids = bms_join(frelids, childrelids);
		}

		FromExpr   *newf = makeNode(FromExpr);

		newf->fromlist = newfromlist;
		newf->quals = nullptr;

		Node	   *jtlink = (Node *) newf;

		newf->quals = pull_up_sublinks_in_qual(root, f->quals, &jtlink, frelids, nullptr, nullptr);
		*relids = frelids;
		return jtlink;
	}
	if (IsA(jtnode, JoinExpr))
	{
		JoinExpr   *j = makeNode(JoinExpr);
		Relids		leftrelids;
		Relids		rightrelids;

		*j = *(JoinExpr *) jtnode;
		j->larg = pull_up_sublinks_jointree_recurse(root, j->larg, &leftrelids);
		j->rarg = pull_up_sublinks_jointree_recurse(root, j->rarg, &rightrelids);

		Node	   *jtlink = (Node *) j;

		switch (j->jointype)
		{
			case JOIN_INNER:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &jtlink,
													bms_union(leftrelids, rightrelids), nullptr, nullptr);
				break;
			case JOIN_LEFT:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->rarg, rightrelids, nullptr, nullptr);
				break;
			case JOIN_FULL:
				break;
			case JOIN_RIGHT:
				j->quals = pull_up_sublinks_in_qual(root, j->quals, &j->larg, leftrelids, nullptr, nullptr);
				break;
			default:
				elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));
				break;
		}
		*relids = bms_join(leftrelids, rightrelids);
		if (j->rtindex != 0)
			*relids = bms_add_member(*relids, j->rtindex);
		return jtlink;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

}								/* namespace */

void
pull_up_sublinks(PlannerInfo *root)
{
	Relids		relids;
	Node	   *jtnode = pull_up_sublinks_jointree_recurse(root, (Node *) root->parse->jointree, &relids);

	if (!IsA(jtnode, FromExpr))
	{
		FromExpr   *f = makeNode(FromExpr);

		f->fromlist = lappend(NIL, jtnode);
		f->quals = nullptr;
		jtnode = (Node *) f;
	}
	root->parse->jointree = (FromExpr *) jtnode;
}

void
inline_set_returning_functions(PlannerInfo *root)
{
	ListElement *l;

	foreach(l, root->parse->rtable)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(l);

		if (rte->rtekind != RTE_FUNCTION)
			continue;

		Query	   *funcquery = inline_set_returning_function(root, rte);

		if (funcquery == nullptr)
			continue;
		rte->rtekind = RTE_SUBQUERY;
		rte->subquery = funcquery;
		rte->funcexpr = nullptr;
		rte->funccoltypes = NIL;
		rte->funccoltypmods = NIL;
		rte->funccolcollations = NIL;
	}
}

namespace
{

/* What replacing the Vars of one pulled-up subquery needs to know. */
struct SubqueryPullupState
{
	PlannerInfo *root;
	List	   *targetlist;		/* the subquery's target list */
	RangeTblEntry *target_entry;	/* the subquery's range-table entry */
	Relids		relids;			/* a LATERAL subquery's relations (joins included), else none */
	bool	   *outer_has_sublinks;
	int			varno;			/* the subquery's index in the parent */
	bool		need_placeholders;
	bool		wrap_every_non_var;
	Node	  **replacement_cache;	/* 0 .. length(targetlist); 0 is the whole row */
	RangeTblEntry **parent_entries; /* the parent's range table by index - 1, while its join tree is visited */
};

Node	   *pull_up_subqueries_recurse(PlannerInfo *root, Node *jtnode, JoinExpr *lowest_outer_join,
									   JoinExpr *lowest_nulling_outer_join,
									   AppendRelInfo *containing_appendrel);

/* Whether a condition somewhere in the tree refers to a relation outside safe_relids a level up. */
bool
jointree_contains_lateral_outer_refs(Node *jtnode, bool restricted, Relids safe_relids)
{
	if (jtnode == nullptr)
		return false;
	if (IsA(jtnode, RangeTblRef))
		return false;
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		ListElement *l;

		foreach(l, f->fromlist)
		{
			if (jointree_contains_lateral_outer_refs((Node *) lfirst(l), restricted, safe_relids))
				return true;
		}
		return restricted && !bms_is_subset(pull_varnos_of_level(f->quals, 1), safe_relids);
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		if (j->jointype != JOIN_INNER)
		{
			restricted = true;
			safe_relids = nullptr;
		}
		if (jointree_contains_lateral_outer_refs(j->larg, restricted, safe_relids) ||
			jointree_contains_lateral_outer_refs(j->rarg, restricted, safe_relids))
			return true;
		return restricted && !bms_is_subset(pull_varnos_of_level(j->quals, 1), safe_relids);
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return false;				/* not reached */
}

bool
is_simple_subquery(Query *subquery, RangeTblEntry *rte, JoinExpr *lowest_outer_join)
{
	if (!IsA(subquery, Query) || subquery->commandType != CMD_SELECT || subquery->utilityStmt != nullptr)
		elog(ERROR, "subquery is bogus");

	/* anything that shapes the subquery's rows as a whole keeps it a subquery */
	if (subquery->setOperations != nullptr || subquery->hasAggs || subquery->hasWindowFuncs ||
		subquery->groupClause != NIL || subquery->havingQual != nullptr || subquery->sortClause != NIL ||
		subquery->distinctClause != NIL || subquery->limitOffset != nullptr ||
		subquery->limitCount != nullptr || subquery->hasForUpdate || subquery->cteList != NIL)
		return false;
	if (rte->security_barrier)
		return false;

	if (rte->lateral)
	{
		bool		restricted = lowest_outer_join != nullptr;
		Relids		safe_relids = restricted
			? get_relids_in_jointree((Node *) lowest_outer_join, true)
			: nullptr;

		if (jointree_contains_lateral_outer_refs((Node *) subquery->jointree, restricted, safe_relids))
			return false;
		if (restricted &&
			!bms_is_subset(pull_varnos_of_level((Node *) subquery->targetList, 1), safe_relids))
			return false;
	}

	if (expression_returns_set((Node *) subquery->targetList) ||
		contain_volatile_functions((Node *) subquery->targetList))
		return false;
	return subquery->jointree->fromlist != NIL;
}

bool
is_single_rel_subquery(Query *subquery)
{
	Node	   *jtnode = (Node *) subquery->jointree;

	while (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;

		if (f->quals != nullptr || length(f->fromlist) != 1)
			return false;
		jtnode = (Node *) lfirst(list_head(f->fromlist));
	}
	return IsA(jtnode, RangeTblRef);
}

/* A tree of UNION ALL only whose leaves give exactly the column types of the top. */
bool
is_simple_union_all_recurse(Node *setOp, Query *setOpQuery, List *colTypes)
{
	if (IsA(setOp, RangeTblRef))
	{
		auto	   *rte = (RangeTblEntry *) list_nth(setOpQuery->rtable, ((RangeTblRef *) setOp)->rtindex - 1);

		return tlist_same_datatypes(rte->subquery->targetList, colTypes, true);
	}
	if (IsA(setOp, SetOperationStmt))
	{
		auto	   *op = (SetOperationStmt *) setOp;

		if (op->op != SETOP_UNION || !op->all)
			return false;
		return is_simple_union_all_recurse(op->larg, setOpQuery, colTypes) &&
			is_simple_union_all_recurse(op->rarg, setOpQuery, colTypes);
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(setOp)));
	return false;				/* not reached */
}

bool
is_simple_union_all(Query *subquery)
{
	if (!IsA(subquery, Query) || subquery->commandType != CMD_SELECT || subquery->utilityStmt != nullptr)
		elog(ERROR, "subquery is bogus");
	if (subquery->setOperations == nullptr)
		return false;
	if (subquery->sortClause != NIL || subquery->limitOffset != nullptr || subquery->limitCount != nullptr ||
		subquery->rowMarks != NIL || subquery->cteList != NIL)
		return false;

	auto	   *topop = (SetOperationStmt *) subquery->setOperations;

	return is_simple_union_all_recurse((Node *) topop, subquery, topop->colTypes);
}

/* Whether a replacement expression must be wrapped to read null above a nulling outer join. */
bool
replacement_needs_placeholder(const SubqueryPullupState *state, Node *newnode)
{
	if (IsA(newnode, Var) && ((Var *) newnode)->varlevelsup == 0)
		return state->target_entry->lateral &&
			!bms_is_member(static_cast<int>(((Var *) newnode)->varno), state->relids);
	if (IsA(newnode, PlaceHolderVar) && ((PlaceHolderVar *) newnode)->phlevelsup == 0)
		return false;
	if (state->wrap_every_non_var)
		return true;

	/* a strict expression of the subquery's own columns goes null by itself */
	const bool	uses_subquery = state->target_entry->lateral
		? bms_overlap(pull_varnos(newnode), state->relids)
		: contain_vars_of_level(newnode, 0);

	return !(uses_subquery && !contain_nonstrict_functions(newnode));
}

Node *
pullup_whole_row(Var *var, ReplaceRteVariablesContext *context, SubqueryPullupState *state)
{
	List	   *colnames;
	List	   *fields;

	expandRTE(state->target_entry, var->varno, 0, var->location, var->vartype != type_oid::record,
			  &colnames, &fields);

	/*
	 * The per-column replacements are wrapped, if at all, by the placeholder
	 * around the row; the column Vars are of level 0 wherever the row was.
	 */
	const bool	save_need_placeholders = state->need_placeholders;
	const int	save_sublevels_up = context->sublevels_up;

	state->need_placeholders = false;
	context->sublevels_up = 0;
	fields = (List *) replace_rte_variables_mutator((Node *) fields, context);
	context->sublevels_up = save_sublevels_up;
	state->need_placeholders = save_need_placeholders;

	RowConstructorExpr *rowexpr = makeNode(RowConstructorExpr);

	rowexpr->args = fields;
	rowexpr->row_typeid = var->vartype;
	rowexpr->row_format = COERCE_IMPLICIT_CAST;
	rowexpr->colnames = colnames;
	rowexpr->location = var->location;

	Node	   *newnode = (Node *) rowexpr;

	if (state->need_placeholders)
	{
		newnode = (Node *) make_placeholder_expr(state->root, (Expr *) newnode,
												 bms_make_singleton(state->varno));
		state->replacement_cache[0] = copyObject(newnode);
	}
	return newnode;
}

Node *
pullup_replace_vars_callback(Var *var, ReplaceRteVariablesContext *context)
{
	auto	   *state = static_cast<SubqueryPullupState *>(context->callback_arg);
	const int	varattno = var->varattno;
	const int	ncols = length(state->targetlist);
	Node	   *newnode;

	if (state->need_placeholders && varattno >= 0 && varattno <= ncols &&
		state->replacement_cache[varattno] != nullptr)
		newnode = copyObject(state->replacement_cache[varattno]);
	else if (varattno == 0)
		newnode = pullup_whole_row(var, context, state);
	else
	{
		TargetEntry *tle = nullptr;
		ListElement *l;

		foreach(l, state->targetlist)
		{
			auto	   *candidate = (TargetEntry *) lfirst(l);

			if (candidate->resno == varattno)
			{
				tle = candidate;
				break;
			}
		}
		if (tle == nullptr)
			elog(ERROR, "could not find attribute %d in subquery targetlist", varattno);
		newnode = (Node *) copyObject(tle->expr);
		if (state->need_placeholders)
		{
			if (replacement_needs_placeholder(state, newnode))
				newnode = (Node *) make_placeholder_expr(state->root, (Expr *) newnode,
														 bms_make_singleton(state->varno));
			if (varattno >= 1 && varattno <= ncols)
				state->replacement_cache[varattno] = copyObject(newnode);
		}
	}

	if (var->varlevelsup > 0)
		IncrementVarSublevelsUp(newnode, static_cast<int>(var->varlevelsup), 0);
	return newnode;
}

/*
 * What replace_rte_variables can replace in a tree: the range-table
 * indexes that the Vars of one query level name (and WHERE CURRENT OF, at
 * level 0), sub-selects included.  With a wanted index the walk stops at
 * its first reference instead of collecting them all.
 */
struct LevelVarnosContext
{
	int			wanted;			/* 0: collect every index in varnos */
	int			sublevels_up;
	Relids		varnos;
};

bool
level_varnos_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<LevelVarnosContext *>(context);
	int			varno;

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		if (static_cast<int>(((Var *) node)->varlevelsup) != ctx->sublevels_up)
			return false;
		varno = static_cast<int>(((Var *) node)->varno);
	}
	else if (IsA(node, CurrentOfExpr))
	{
		if (ctx->sublevels_up != 0)
			return false;
		varno = static_cast<int>(((CurrentOfExpr *) node)->cvarno);
	}
	else if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	found = query_tree_walker((Query *) node, level_varnos_walker, ctx, 0);

		ctx->sublevels_up--;
		return found;
	}
	else
		return expression_tree_walker(node, level_varnos_walker, ctx);

	if (ctx->wanted != 0)
		return varno == ctx->wanted;
	ctx->varnos = bms_add_member(ctx->varnos, varno);
	return false;
}

bool
refers_to_entry(Node *node, int varno, int sublevels_up)
{
	LevelVarnosContext ctx{varno, sublevels_up, nullptr};

	return query_or_expression_tree_walker(node, level_varnos_walker, &ctx, 0);
}

Relids
entries_referred_to(Node *node)
{
	LevelVarnosContext ctx{0, 0, nullptr};

	(void) query_or_expression_tree_walker(node, level_varnos_walker, &ctx, 0);
	return ctx.varnos;
}

/*
 * The replacements leave a part of the parent that never refers to the
 * subquery as it is: copying it would cost as much as the part for every
 * subquery pulled up beside it.  The items of a list (a target list, an
 * alias list) and the arguments of an AND (a WHERE clause) are such parts
 * one by one; the list keeps its cells, each taking its item's
 * replacement (the parent's lists are its own: the parser makes them for
 * one place each, and the copy of a level being pulled up copies them).
 */
Node *
replace_pulled_up_vars(Node *expr, SubqueryPullupState *state)
{
	if (!refers_to_entry(expr, state->varno, 0))
		return expr;
	if (IsA(expr, List) || and_clause(expr))
	{
		ListElement *l;

		foreach(l, IsA(expr, List) ? (List *) expr : ((BoolExpr *) expr)->args)
			lfirst(l) = replace_pulled_up_vars((Node *) lfirst(l), state);
		return expr;
	}
	return replace_rte_variables(expr, state->varno, 0, pullup_replace_vars_callback, state,
								 state->outer_has_sublinks);
}

Query *
replace_pulled_up_vars_in_subquery(Query *query, SubqueryPullupState *state)
{
	if (!refers_to_entry((Node *) query, state->varno, 1))
		return query;
	return (Query *) replace_rte_variables((Node *) query, state->varno, 1, pullup_replace_vars_callback,
										   state, nullptr);
}

void
replace_vars_in_jointree(Node *jtnode, SubqueryPullupState *state, JoinExpr *lowest_nulling_outer_join)
{
	if (jtnode == nullptr)
		return;
	if (IsA(jtnode, RangeTblRef))
	{
		/* a LATERAL entry of the parent may refer to the subquery's outputs */
		const int	varno = ((RangeTblRef *) jtnode)->rtindex;

		if (varno == state->varno)
			return;

		RangeTblEntry *rte = state->parent_entries[varno - 1];

		if (!rte->lateral)
			return;
		switch (rte->rtekind)
		{
			case RTE_SUBQUERY:
				rte->subquery = replace_pulled_up_vars_in_subquery(rte->subquery, state);
				break;
			case RTE_FUNCTION:
				rte->funcexpr = replace_pulled_up_vars(rte->funcexpr, state);
				break;
			case RTE_VALUES:
				rte->values_lists = (List *) replace_pulled_up_vars((Node *) rte->values_lists, state);
				break;
			default:
				break;
		}
		return;
	}
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		ListElement *l;

		foreach(l, f->fromlist)
			replace_vars_in_jointree((Node *) lfirst(l), state, lowest_nulling_outer_join);
		f->quals = replace_pulled_up_vars(f->quals, state);
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;
		const bool	save_need_placeholders = state->need_placeholders;

		/* nothing at or below the nulling join itself reads the nulls */
		if (j == lowest_nulling_outer_join)
			state->need_placeholders = false;
		replace_vars_in_jointree(j->larg, state, lowest_nulling_outer_join);
		replace_vars_in_jointree(j->rarg, state, lowest_nulling_outer_join);
		j->quals = replace_pulled_up_vars(j->quals, state);
		state->need_placeholders = save_need_placeholders;
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

/* Replaces varno by subrelids in the phrels of the placeholders of one level. */
struct PlaceholderRelidsContext
{
	int			varno;
	Relids		subrelids;
	int			sublevels_up;
};

bool
expand_placeholder_relids_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<PlaceholderRelidsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, PlaceHolderVar))
	{
		auto	   *phv = (PlaceHolderVar *) node;

		if (static_cast<int>(phv->phlevelsup) == ctx->sublevels_up && bms_is_member(ctx->varno, phv->phrels))
			phv->phrels = bms_union(bms_del_member(bms_copy(phv->phrels), ctx->varno), ctx->subrelids);
		/* the contained expression may hold placeholders too */
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, expand_placeholder_relids_walker, ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, expand_placeholder_relids_walker, ctx);
}

void
expand_placeholder_relids(Node *node, int varno, Relids subrelids)
{
	PlaceholderRelidsContext ctx{varno, subrelids, 0};

	(void) query_or_expression_tree_walker(node, expand_placeholder_relids_walker, &ctx, 0);
}

/*
 * The subqueries of a query's range-table entries, set aside (the entries
 * then have none) while the rest of the query is copied, and put back in
 * the original however the copy ends.
 */
class SubqueriesSetAside
{
public:
	explicit SubqueriesSetAside(Query *query)
		: query_(query), count_(length(query->rtable)), saved_(palloc_array<Query *>(Max(count_, 1)))
	{
		int			i = 0;

		for (ListElement *l = list_head(query->rtable); l != nullptr; l = lnext(l), i++)
		{
			auto	   *rte = (RangeTblEntry *) lfirst(l);

			saved_[i] = rte->rtekind == RTE_SUBQUERY ? rte->subquery : nullptr;
			if (saved_[i] != nullptr)
				rte->subquery = nullptr;
		}
	}

	~SubqueriesSetAside()
	{
		put_back(query_);
	}

	SubqueriesSetAside(const SubqueriesSetAside &) = delete;
	SubqueriesSetAside &operator=(const SubqueriesSetAside &) = delete;

	/* The saved subqueries into the entries of query, the original or a copy of it. */
	void
	put_back(Query *query) const
	{
		int			i = 0;

		for (ListElement *l = list_head(query->rtable); l != nullptr && i < count_; l = lnext(l), i++)
		{
			if (saved_[i] != nullptr)
				((RangeTblEntry *) lfirst(l))->subquery = saved_[i];
		}
	}

private:
	Query	   *query_;
	int			count_;
	Query	  **saved_;
};

/*
 * The copy of a subquery that pull-up works on, with the subqueries of its
 * range-table entries shared with the original instead of copied.  A nest
 * of subqueries is then copied once, level by level, where a deep copy at
 * each level would copy each inner level once per level above it.  Each
 * shared subquery is either pulled up in turn, which copies it the same
 * way and drops it from the entry, or kept, and then the copy takes a deep
 * copy of it (take_kept_subqueries) before anything may change it in place.
 */
Query *
copy_query_level(Query *query)
{
	SubqueriesSetAside aside(query);
	Query	   *copy = copyObject(query);

	aside.put_back(copy);
	return copy;
}

/* The subqueries that copy (made by copy_query_level) still shares with original, copied. */
void
take_kept_subqueries(Query *copy, Query *original)
{
	ListElement *o = list_head(original->rtable);

	for (ListElement *l = list_head(copy->rtable); l != nullptr && o != nullptr; l = lnext(l), o = lnext(o))
	{
		auto	   *rte = (RangeTblEntry *) lfirst(l);

		if (rte->rtekind == RTE_SUBQUERY && rte->subquery != nullptr &&
			rte->subquery == ((RangeTblEntry *) lfirst(o))->subquery)
			rte->subquery = copyObject(rte->subquery);
	}
}

/* The planner record of a subquery being pulled up: the parent's level, its own query. */
PlannerInfo *
make_pullup_subroot(PlannerInfo *root, Query *subquery)
{
	PlannerInfo *subroot = makeNode(PlannerInfo);

	subroot->parse = subquery;
	subroot->glob = root->glob;
	subroot->query_level = root->query_level;
	subroot->parent_info = root->parent_info;
	subroot->planner_context = CurrentMemoryContext;
	subroot->hasRecursion = false;
	subroot->wt_param_id = -1;
	for (ListElement *l = list_head(subquery->rtable); l != nullptr; l = lnext(l))
	{
		if (((RangeTblEntry *) lfirst(l))->rtekind == RTE_JOIN)
			subroot->hasJoinRTEs = true;
	}
	return subroot;
}

/*
 * The indexes that each join entry's alias list names, one set per entry of
 * the range table (none for other entries); entries added to the range
 * table since the last call get theirs now.  The sets last for one pass of
 * pull-up over the level: only the replacements of this file change alias
 * lists meanwhile, and they keep the sets up to date.
 */
Relids *
join_alias_varnos_of(PlannerInfo *root)
{
	const int	nentries = length(root->parse->rtable);
	const int	known = root->join_alias_varnos_size;

	if (nentries <= known)
		return root->join_alias_varnos;

	auto	   *sets = static_cast<Relids *>(known == 0 ? palloc(nentries * sizeof(Relids))
											 : repalloc(root->join_alias_varnos, nentries * sizeof(Relids)));
	int			rti = 0;

	for (ListElement *l = list_head(root->parse->rtable); l != nullptr; l = lnext(l), rti++)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(l);

		if (rti >= known)
			sets[rti] = rte->rtekind == RTE_JOIN ? entries_referred_to((Node *) rte->joinaliasvars) : nullptr;
	}
	root->join_alias_varnos = sets;
	root->join_alias_varnos_size = nentries;
	return sets;
}

/* Starts a pass of pull-up over the level: the alias sets are made afresh. */
void
start_pullup_pass(PlannerInfo *root)
{
	root->join_alias_varnos = nullptr;
	root->join_alias_varnos_size = 0;
}

/* The parts of the parent that may refer to the pulled-up subquery, with its Vars replaced. */
void
replace_pulled_up_vars_in_parent(PlannerInfo *root, SubqueryPullupState *state,
								 JoinExpr *lowest_nulling_outer_join, AppendRelInfo *containing_appendrel)
{
	Query	   *parse = root->parse;

	parse->targetList = (List *) replace_pulled_up_vars((Node *) parse->targetList, state);
	parse->returningList = (List *) replace_pulled_up_vars((Node *) parse->returningList, state);

	/* (the join tree refers to every entry: found by position in a list, each would cost the list's length) */
	state->parent_entries = palloc_array<RangeTblEntry *>(Max(length(parse->rtable), 1));

	int			position = 0;
	ListElement *l;

	foreach(l, parse->rtable)
		state->parent_entries[position++] = (RangeTblEntry *) lfirst(l);
	replace_vars_in_jointree((Node *) parse->jointree, state, lowest_nulling_outer_join);
	pfree(state->parent_entries);
	state->parent_entries = nullptr;
	parse->havingQual = replace_pulled_up_vars(parse->havingQual, state);

	foreach(l, root->append_rel_list)
	{
		auto	   *appinfo = (AppendRelInfo *) lfirst(l);
		const bool	save_need_placeholders = state->need_placeholders;

		if (appinfo == containing_appendrel)
			state->need_placeholders = false;
		appinfo->translated_vars = (List *) replace_pulled_up_vars((Node *) appinfo->translated_vars, state);
		state->need_placeholders = save_need_placeholders;
	}
	/*
	 * A join's alias list holds a variable per column of both inputs, so a
	 * chain of joins holds a number of them that grows with the square of
	 * its length.  Only the lists that name the subquery are visited: the
	 * indexes each list names are kept for the pass (join_alias_varnos).
	 */
	Relids	   *alias_varnos = join_alias_varnos_of(root);
	int			rti = 0;

	foreach(l, parse->rtable)
	{
		auto	   *otherrte = (RangeTblEntry *) lfirst(l);

		if (otherrte->rtekind == RTE_JOIN && bms_is_member(state->varno, alias_varnos[rti]))
		{
			otherrte->joinaliasvars = (List *) replace_pulled_up_vars((Node *) otherrte->joinaliasvars, state);
			alias_varnos[rti] = entries_referred_to((Node *) otherrte->joinaliasvars);
		}
		rti++;
	}
}

/* Placeholders and append members that named the subquery now name its relations. */
void
redirect_references_to_subquery(PlannerInfo *root, int varno, Query *subquery)
{
	Query	   *parse = root->parse;
	Relids		subrelids = get_relids_in_jointree((Node *) subquery->jointree, false);

	expand_placeholder_relids((Node *) parse, varno, subrelids);

	ListElement *l;

	foreach(l, root->append_rel_list)
	{
		auto	   *appinfo = (AppendRelInfo *) lfirst(l);

		if (static_cast<int>(appinfo->child_relid) == varno)
			appinfo->child_relid = static_cast<uint32>(bms_singleton_member(subrelids));
		expand_placeholder_relids((Node *) appinfo->translated_vars, varno, subrelids);
	}
}

Node *
pull_up_one_subquery(PlannerInfo *root, Node *jtnode, RangeTblEntry *rte, JoinExpr *lowest_outer_join,
					 JoinExpr *lowest_nulling_outer_join, AppendRelInfo *containing_appendrel)
{
	Query	   *parse = root->parse;
	const int	varno = ((RangeTblRef *) jtnode)->rtindex;
	Query	   *subquery = copy_query_level(rte->subquery);
	PlannerInfo *subroot = make_pullup_subroot(root, subquery);

	/* flatten the subquery itself first: what it pulls up comes up with it */
	if (subquery->hasSubLinks)
		pull_up_sublinks(subroot);
	inline_set_returning_functions(subroot);
	subquery->jointree = (FromExpr *) pull_up_subqueries_recurse(subroot, (Node *) subquery->jointree,
																 nullptr, nullptr, nullptr);

	if (!is_simple_subquery(subquery, rte, lowest_outer_join) ||
		(containing_appendrel != nullptr && !is_single_rel_subquery(subquery)))
		return jtnode;

	take_kept_subqueries(subquery, rte->subquery);
	subquery->targetList = (List *) flatten_join_alias_vars(subroot, (Node *) subquery->targetList);

	const int	rtoffset = length(parse->rtable);

	OffsetVarNodes((Node *) subquery, rtoffset, 0);
	OffsetVarNodes((Node *) subroot->append_rel_list, rtoffset, 0);
	IncrementVarSublevelsUp((Node *) subquery, -1, 1);
	IncrementVarSublevelsUp((Node *) subroot->append_rel_list, -1, 1);

	SubqueryPullupState state;

	state.root = root;
	state.targetlist = subquery->targetList;
	state.target_entry = rte;
	state.relids = rte->lateral ? get_relids_in_jointree((Node *) subquery->jointree, true) : nullptr;
	state.outer_has_sublinks = &parse->hasSubLinks;
	state.varno = varno;
	state.need_placeholders = lowest_nulling_outer_join != nullptr || containing_appendrel != nullptr;
	state.wrap_every_non_var = containing_appendrel != nullptr;
	state.replacement_cache = palloc0_array<Node *>(length(subquery->targetList) + 1);
	state.parent_entries = nullptr;

	replace_pulled_up_vars_in_parent(root, &state, lowest_nulling_outer_join, containing_appendrel);

	ListElement *l;

	if (rte->lateral)
	{
		foreach(l, subquery->rtable)
		{
			auto	   *child = (RangeTblEntry *) lfirst(l);

			if (child->rtekind == RTE_SUBQUERY || child->rtekind == RTE_FUNCTION ||
				child->rtekind == RTE_VALUES)
				child->lateral = true;
		}
	}

	parse->rtable = list_concat(parse->rtable, subquery->rtable);
	parse->rowMarks = list_concat(parse->rowMarks, subquery->rowMarks);

	if (parse->hasSubLinks || root->glob->lastPHId != 0 || root->append_rel_list != NIL)
		redirect_references_to_subquery(root, varno, subquery);

	root->append_rel_list = list_concat(root->append_rel_list, subroot->append_rel_list);
	parse->hasSubLinks |= subquery->hasSubLinks;

	/*
	 * Nothing reads the query of an entry that was pulled up any more (its
	 * relations are the parent's now); without it every later walk of the
	 * parent's range table skips what it held.
	 */
	rte->subquery = nullptr;
	return (Node *) subquery->jointree;
}

Node	   *pull_up_subqueries_recurse(PlannerInfo *root, Node *jtnode, JoinExpr *lowest_outer_join,
									   JoinExpr *lowest_nulling_outer_join, AppendRelInfo *containing_appendrel);

/*
 * Each leaf of a UNION ALL tree becomes a member of the append relation
 * parentRTindex (its entry is at childRToffset + its index in the
 * set-operation query), and is pulled up itself when it is simple.
 */
void
pull_up_union_leaf_queries(Node *setOp, PlannerInfo *root, int parentRTindex, Query *setOpQuery,
						   int childRToffset)
{
	if (IsA(setOp, RangeTblRef))
	{
		const int	childRTindex = childRToffset + ((RangeTblRef *) setOp)->rtindex;
		AppendRelInfo *appinfo = makeNode(AppendRelInfo);
		List	   *vars = NIL;
		ListElement *l;

		foreach(l, setOpQuery->targetList)
		{
			auto	   *tle = (TargetEntry *) lfirst(l);

			if (!tle->resjunk)
				vars = lappend(vars, makeVarFromTargetEntry(static_cast<uint32>(childRTindex), tle));
		}
		appinfo->parent_relid = static_cast<uint32>(parentRTindex);
		appinfo->child_relid = static_cast<uint32>(childRTindex);
		appinfo->parent_reltype = InvalidOid;
		appinfo->child_reltype = InvalidOid;
		appinfo->translated_vars = vars;
		appinfo->parent_reloid = InvalidOid;
		root->append_rel_list = lappend(root->append_rel_list, appinfo);

		RangeTblRef *rtr = makeNode(RangeTblRef);

		rtr->rtindex = childRTindex;
		(void) pull_up_subqueries_recurse(root, (Node *) rtr, nullptr, nullptr, appinfo);
		return;
	}
	if (IsA(setOp, SetOperationStmt))
	{
		auto	   *op = (SetOperationStmt *) setOp;

		pull_up_union_leaf_queries(op->larg, root, parentRTindex, setOpQuery, childRToffset);
		pull_up_union_leaf_queries(op->rarg, root, parentRTindex, setOpQuery, childRToffset);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(setOp)));
}

/*
 * A UNION ALL subquery in FROM becomes an append relation: its leaves'
 * entries are copied into the parent's range table as its members.
 */
Node *
pull_up_union_all_subquery(PlannerInfo *root, Node *jtnode, RangeTblEntry *rte)
{
	Query	   *parse = root->parse;
	const int	varno = ((RangeTblRef *) jtnode)->rtindex;
	Query	   *subquery = rte->subquery;
	const int	rtoffset = length(parse->rtable);
	auto	   *rtable = (List *) copyObject(subquery->rtable);

	IncrementVarSublevelsUp_rtable(rtable, -1, 1);
	if (rte->lateral)
	{
		ListElement *l;

		foreach(l, rtable)
			((RangeTblEntry *) lfirst(l))->lateral = true;
	}
	parse->rtable = list_concat(parse->rtable, rtable);
	pull_up_union_leaf_queries(subquery->setOperations, root, varno, subquery, rtoffset);
	rte->inh = true;
	return jtnode;
}

Node *
pull_up_subqueries_recurse(PlannerInfo *root, Node *jtnode, JoinExpr *lowest_outer_join,
						   JoinExpr *lowest_nulling_outer_join, AppendRelInfo *containing_appendrel)
{
	/* a long join chain or a deep nest of subqueries comes through here once per item */
	InterruptCheck();
	check_stack_depth();
	if (jtnode == nullptr)
		return nullptr;
	if (IsA(jtnode, RangeTblRef))
	{
		const int	varno = ((RangeTblRef *) jtnode)->rtindex;
		auto	   *rte = (RangeTblEntry *) list_nth(root->parse->rtable, varno - 1);

		if (rte->rtekind != RTE_SUBQUERY)
			return jtnode;
		if (is_simple_subquery(rte->subquery, rte, lowest_outer_join) &&
			(containing_appendrel == nullptr || is_single_rel_subquery(rte->subquery)))
			return pull_up_one_subquery(root, jtnode, rte, lowest_outer_join, lowest_nulling_outer_join,
										containing_appendrel);
		if (is_simple_union_all(rte->subquery))
			return pull_up_union_all_subquery(root, jtnode, rte);
		return jtnode;
	}
	if (IsA(jtnode, FromExpr))
	{
		ListElement *l;

		foreach(l, ((FromExpr *) jtnode)->fromlist)
			lfirst(l) = pull_up_subqueries_recurse(root, (Node *) lfirst(l), lowest_outer_join,
												   lowest_nulling_outer_join, nullptr);
		return jtnode;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;
		JoinExpr   *left_outer = lowest_outer_join;
		JoinExpr   *left_nulling = lowest_nulling_outer_join;
		JoinExpr   *right_outer = lowest_outer_join;
		JoinExpr   *right_nulling = lowest_nulling_outer_join;

		switch (j->jointype)
		{
			case JOIN_INNER:
				break;
			case JOIN_LEFT:
			case JOIN_SEMI:
			case JOIN_ANTI:
				left_outer = right_outer = right_nulling = j;
				break;
			case JOIN_FULL:
				left_outer = left_nulling = right_outer = right_nulling = j;
				break;
			case JOIN_RIGHT:
				left_outer = left_nulling = right_outer = j;
				break;
			default:
				elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));
				break;
		}
		j->larg = pull_up_subqueries_recurse(root, j->larg, left_outer, left_nulling, nullptr);
		j->rarg = pull_up_subqueries_recurse(root, j->rarg, right_outer, right_nulling, nullptr);
		return jtnode;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

}								/* namespace */

Node *
pull_up_subqueries(PlannerInfo *root, Node *jointree)
{
	start_pullup_pass(root);
	return pull_up_subqueries_recurse(root, jointree, nullptr, nullptr, nullptr);
}

void
flatten_simple_union_all(PlannerInfo *root)
{
	Query	   *parse = root->parse;
	auto	   *topop = (SetOperationStmt *) parse->setOperations;

	/* The level of a recursive WITH item stays a RecursiveUnion. */
	if (root->hasRecursion || !is_simple_union_all_recurse((Node *) topop, parse, topop->colTypes))
		return;

	/* The leftmost leaf's entry stands for the whole append relation; a copy of it is the first member. */
	Node	   *leftmostjtnode = topop->larg;

	while (IsA(leftmostjtnode, SetOperationStmt))
		leftmostjtnode = ((SetOperationStmt *) leftmostjtnode)->larg;

	const int	leftmostRTI = ((RangeTblRef *) leftmostjtnode)->rtindex;
	auto	   *leftmostRTE = (RangeTblEntry *) list_nth(parse->rtable, leftmostRTI - 1);

	parse->rtable = lappend(parse->rtable, copyObject(leftmostRTE));
	((RangeTblRef *) leftmostjtnode)->rtindex = length(parse->rtable);
	leftmostRTE->inh = true;

	RangeTblRef *rtr = makeNode(RangeTblRef);

	rtr->rtindex = leftmostRTI;
	parse->jointree->fromlist = lappend(NIL, rtr);
	parse->setOperations = nullptr;
	start_pullup_pass(root);
	pull_up_union_leaf_queries((Node *) topop, root, leftmostRTI, parse, 0);
}

namespace
{

/*
 * What the first pass of outer-join reduction learns about one join-tree
 * node: the base relations below it, whether an outer join is at or below
 * it, and the states of its children in child order.
 */
struct OuterJoinReductionState
{
	Relids		relids;
	bool		contains_outer;
	List	   *sub_states;
};

bool
is_outer_join_type(JoinType jointype)
{
	return jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT ||
		jointype == JOIN_ANTI;
}

void
add_child_state(OuterJoinReductionState *state, OuterJoinReductionState *child)
{
	state->sub_states = lappend(state->sub_states, child);
	state->relids = bms_add_members(state->relids, child->relids);
	state->contains_outer |= child->contains_outer;
}

OuterJoinReductionState *
reduce_outer_joins_pass1(Node *jtnode)
{
	auto	   *state = palloc0_object<OuterJoinReductionState>();

	if (jtnode == nullptr)
		return state;
	if (IsA(jtnode, RangeTblRef))
	{
		state->relids = bms_make_singleton(((RangeTblRef *) jtnode)->rtindex);
		return state;
	}
	if (IsA(jtnode, FromExpr))
	{
		ListElement *l;

		foreach(l, ((FromExpr *) jtnode)->fromlist)
			add_child_state(state, reduce_outer_joins_pass1((Node *) lfirst(l)));
		return state;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		state->contains_outer = is_outer_join_type(j->jointype);
		add_child_state(state, reduce_outer_joins_pass1(j->larg));
		add_child_state(state, reduce_outer_joins_pass1(j->rarg));
		return state;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
	return nullptr;				/* not reached */
}

/* The constraints a qualifier places on the rows that pass it. */
struct NullnessConstraints
{
	Relids		nonnullable_rels = nullptr;
	List	   *nonnullable_vars = NIL;
	List	   *forced_null_vars = NIL;
};

/* The type an outer join reduces to when the rels of nonnullable_rels cannot be null above it. */
JoinType
reduced_join_type(JoinType jointype, Relids nonnullable_rels, const OuterJoinReductionState *left,
				  const OuterJoinReductionState *right)
{
	switch (jointype)
	{
		case JOIN_INNER:
		case JOIN_SEMI:
		case JOIN_ANTI:
			return jointype;
		case JOIN_LEFT:
			return bms_overlap(nonnullable_rels, right->relids) ? JOIN_INNER : JOIN_LEFT;
		case JOIN_RIGHT:
			return bms_overlap(nonnullable_rels, left->relids) ? JOIN_INNER : JOIN_RIGHT;
		case JOIN_FULL:
			{
				const bool	left_kept = bms_overlap(nonnullable_rels, left->relids);
				const bool	right_kept = bms_overlap(nonnullable_rels, right->relids);

				if (left_kept && right_kept)
					return JOIN_INNER;
				if (left_kept)
					return JOIN_LEFT;
				return right_kept ? JOIN_RIGHT : JOIN_FULL;
			}
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			return jointype;	/* not reached */
	}
}

void		reduce_outer_joins_pass2(Node *jtnode, OuterJoinReductionState *state, PlannerInfo *root,
									 const NullnessConstraints &above);

void
reduce_join_expr(JoinExpr *j, OuterJoinReductionState *state, PlannerInfo *root,
				 const NullnessConstraints &above)
{
	auto	   *left = (OuterJoinReductionState *) lfirst(list_head(state->sub_states));
	auto	   *right = (OuterJoinReductionState *) lfirst(lnext(list_head(state->sub_states)));

	if (j->jointype > JOIN_ANTI)
		elog(ERROR, "unrecognized join type: %d", static_cast<int>(j->jointype));

	JoinType	jointype = reduced_join_type(j->jointype, above.nonnullable_rels, left, right);

	/* a right join is planned as a left join of the swapped inputs */
	if (jointype == JOIN_RIGHT)
	{
		std::swap(j->larg, j->rarg);
		std::swap(left, right);
		jointype = JOIN_LEFT;
	}

	/*
	 * A left join whose own condition forces a column of the nullable side
	 * non-null, while a condition above demands that same column be null,
	 * lets only the null-extended rows through: it is an anti join.
	 */
	List	   *local_vars = NIL;
	bool		computed_local_vars = false;

	if (jointype == JOIN_LEFT)
	{
		local_vars = find_nonnullable_vars(j->quals);
		computed_local_vars = true;

		List	   *overlap = list_intersection(local_vars, above.forced_null_vars);

		if (overlap != NIL && bms_overlap(pull_varnos((Node *) overlap), right->relids))
			jointype = JOIN_ANTI;
	}

	if (j->rtindex != 0 && jointype != j->jointype)
	{
		auto	   *rte = (RangeTblEntry *) list_nth(root->parse->rtable, j->rtindex - 1);

		rte->jointype = jointype;
	}
	j->jointype = jointype;

	if (!left->contains_outer && !right->contains_outer)
		return;

	NullnessConstraints local;

	if (jointype != JOIN_FULL)
	{
		local.nonnullable_rels = find_nonnullable_rels(j->quals);
		local.nonnullable_vars = computed_local_vars ? local_vars : find_nonnullable_vars(j->quals);
		local.forced_null_vars = find_forced_null_vars(j->quals);
		if (jointype == JOIN_INNER || jointype == JOIN_SEMI)
		{
			local.nonnullable_rels = bms_add_members(local.nonnullable_rels, above.nonnullable_rels);
			local.nonnullable_vars = list_concat(local.nonnullable_vars,
												 list_copy(above.nonnullable_vars));
			local.forced_null_vars = list_concat(local.forced_null_vars,
												 list_copy(above.forced_null_vars));
		}
	}

	const NullnessConstraints none;

	if (left->contains_outer)
	{
		/* an outer join never removes rows of its non-nullable side */
		const NullnessConstraints *for_left = &local;

		if (jointype == JOIN_LEFT || jointype == JOIN_ANTI)
			for_left = &above;
		else if (jointype == JOIN_FULL)
			for_left = &none;
		reduce_outer_joins_pass2(j->larg, left, root, *for_left);
	}
	if (right->contains_outer)
	{
		/* constraints from above never reach into a nullable side */
		reduce_outer_joins_pass2(j->rarg, right, root, jointype == JOIN_FULL ? none : local);
	}
}

void
reduce_outer_joins_pass2(Node *jtnode, OuterJoinReductionState *state, PlannerInfo *root,
						 const NullnessConstraints &above)
{
	if (jtnode == nullptr)
		elog(ERROR, "reached empty jointree");
	if (IsA(jtnode, RangeTblRef))
		elog(ERROR, "reached base rel");
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		NullnessConstraints pass;

		pass.nonnullable_rels = bms_add_members(find_nonnullable_rels(f->quals), above.nonnullable_rels);
		pass.nonnullable_vars = list_concat(find_nonnullable_vars(f->quals),
											list_copy(above.nonnullable_vars));
		pass.forced_null_vars = list_concat(find_forced_null_vars(f->quals),
											list_copy(above.forced_null_vars));

		ListElement *l;
		ListElement *s = list_head(state->sub_states);

		foreach(l, f->fromlist)
		{
			auto	   *sub_state = (OuterJoinReductionState *) lfirst(s);

			if (sub_state->contains_outer)
				reduce_outer_joins_pass2((Node *) lfirst(l), sub_state, root, pass);
			s = lnext(s);
		}
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		reduce_join_expr((JoinExpr *) jtnode, state, root, above);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

}								/* namespace */

void
reduce_outer_joins(PlannerInfo *root)
{
	OuterJoinReductionState *state = reduce_outer_joins_pass1((Node *) root->parse->jointree);

	if (!state->contains_outer)
		elog(ERROR, "so where are the outer joins?");
	reduce_outer_joins_pass2((Node *) root->parse->jointree, state, root, NullnessConstraints());
}
