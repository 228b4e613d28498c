/*
 * parse_agg.cpp
 *	  Analysis of aggregate and window-function calls: where such a call may
 *	  stand, its arguments, ORDER BY and DISTINCT, the query level an
 *	  aggregate belongs to, its window, the grouping rule of a SELECT level,
 *	  and the call expressions of an aggregate's transition and final
 *	  functions.
 *
 * Function-call analysis (parse_func.cpp) builds the Aggref or WindowFunc
 * and hands it here to be completed.
 */
#include "vortaq.h"

#include "parser/parse_agg.h"

#include "catalog/vq_constraint_lookup.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_expr.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"

namespace
{

/*
 * The refusal of an aggregate (for_window false) or window function in the
 * expression kind, or null where it is allowed.  The generic form names the
 * clause.
 */
const char *
placement_refusal(ParseExprKind kind, bool for_window, bool *generic)
{
	*generic = false;
	switch (kind)
	{
		case PARSE_EXPR_NONE:
		case PARSE_EXPR_EXTENSION:
		case PARSE_EXPR_SELECT_TARGET:
		case PARSE_EXPR_ORDER_BY:
		case PARSE_EXPR_DISTINCT_ON:
			return nullptr;
		case PARSE_EXPR_JOIN_ON:
		case PARSE_EXPR_JOIN_USING:
			return for_window ? "window functions are not allowed in JOIN conditions"
				: "aggregate functions are not allowed in JOIN conditions";
		case PARSE_EXPR_FROM_SUBSELECT:
			if (for_window)
				break;
			return "aggregate functions are not allowed in FROM clause of their own query level";
		case PARSE_EXPR_FROM_FUNCTION:
			return for_window ? "window functions are not allowed in functions in FROM"
				: "aggregate functions are not allowed in functions in FROM";
		case PARSE_EXPR_WHERE:
			break;
		case PARSE_EXPR_HAVING:
			if (!for_window)
				return nullptr;
			break;
		case PARSE_EXPR_WINDOW_PARTITION:
		case PARSE_EXPR_WINDOW_ORDER:
			if (!for_window)
				return nullptr;
			return "window functions are not allowed in window definitions";
		case PARSE_EXPR_WINDOW_RANGE:
			return for_window ? "window functions are not allowed in window definitions"
				: "aggregate functions are not allowed in window RANGE";
		case PARSE_EXPR_WINDOW_ROWS:
			return for_window ? "window functions are not allowed in window definitions"
				: "aggregate functions are not allowed in window ROWS";
		case PARSE_EXPR_INSERT_TARGET:
		case PARSE_EXPR_UPDATE_SOURCE:
		case PARSE_EXPR_UPDATE_TARGET:
		case PARSE_EXPR_GROUP_BY:
		case PARSE_EXPR_LIMIT:
		case PARSE_EXPR_OFFSET:
		case PARSE_EXPR_RETURNING:
		case PARSE_EXPR_VALUES:
			break;
		case PARSE_EXPR_TABLE_CHECK:
		case PARSE_EXPR_DOMAIN_CHECK:
			return for_window ? "window functions are not allowed in check constraints"
				: "aggregate functions are not allowed in check constraints";
		case PARSE_EXPR_COLUMN_DEFAULT:
		case PARSE_EXPR_FUNCTION_DEFAULT:
			return for_window ? "window functions are not allowed in DEFAULT expressions"
				: "aggregate functions are not allowed in DEFAULT expressions";
		case PARSE_EXPR_INDEX_EXPRESSION:
			return for_window ? "window functions are not allowed in index expressions"
				: "aggregate functions are not allowed in index expressions";
		case PARSE_EXPR_INDEX_PREDICATE:
			return for_window ? "window functions are not allowed in index predicates"
				: "aggregate functions are not allowed in index predicates";
		case PARSE_EXPR_ALTER_COLUMN_TRANSFORM:
			return for_window ? "window functions are not allowed in transform expressions"
				: "aggregate functions are not allowed in transform expressions";
		case PARSE_EXPR_EXECUTE_PARAMETER:
			return for_window ? "window functions are not allowed in EXECUTE parameters"
				: "aggregate functions are not allowed in EXECUTE parameters";
		case PARSE_EXPR_TRIGGER_WHEN:
			return for_window ? "window functions are not allowed in trigger WHEN conditions"
				: "aggregate functions are not allowed in trigger WHEN conditions";
		default:
			/* Kinds added by callers outside the core clauses decide for themselves. */
			return nullptr;
	}
	*generic = true;
	return for_window ? "window functions are not allowed in %s"
		: "aggregate functions are not allowed in %s";
}

void
check_placement(ParseState *pstate, ParseExprKind kind, bool for_window, int location)
{
	bool		generic;
	const char *msg = placement_refusal(kind, for_window, &generic);

	if (msg == nullptr)
		return;
	const int	code = for_window ? ERRCODE_WINDOWING_ERROR : ERRCODE_GROUPING_ERROR;

	if (generic)
		ereport(ERROR,
				(errcode(code),
				 errmsg(msg, ParseExprKindName(kind)),
				 parser_errposition(pstate, location)));
	ereport(ERROR,
			(errcode(code),
			 errmsg("%s", msg),
			 parser_errposition(pstate, location)));
}

/* The smallest levels of the column references and nested aggregates of an aggregate's arguments. */
struct AggArgumentsContext
{
	ParseState *pstate;
	int			min_varlevel;	/* -1 while none */
	int			min_agglevel;	/* -1 while none */
	int			sublevels_up;	/* query levels entered by the walk */
};

bool
check_agg_arguments_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<AggArgumentsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		const int	level = static_cast<int>(((Var *) node)->varlevelsup) - ctx->sublevels_up;

		/* References local to a sub-query of the arguments give negative levels. */
		if (level >= 0 && (ctx->min_varlevel < 0 || level < ctx->min_varlevel))
			ctx->min_varlevel = level;
		return false;
	}
	if (IsA(node, Aggref))
	{
		const int	level = static_cast<int>(((Aggref *) node)->agglevelsup) - ctx->sublevels_up;

		if (level >= 0 && (ctx->min_agglevel < 0 || level < ctx->min_agglevel))
			ctx->min_agglevel = level;
		/* Its arguments belong to it: not entered. */
		return false;
	}
	if (IsA(node, WindowFunc))
	{
		/*
		 * A window function of a sub-select inside the arguments belongs to
		 * that sub-select and is legal there; one of the aggregate's own
		 * level is not.
		 */
		if (ctx->sublevels_up == 0)
			ereport(ERROR,
					(errcode(ERRCODE_GROUPING_ERROR),
					 errmsg("aggregate function calls cannot contain window function calls"),
					 parser_errposition(ctx->pstate, ((WindowFunc *) node)->location)));
		return expression_tree_walker(node, check_agg_arguments_walker, ctx);
	}
	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, check_agg_arguments_walker, ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, check_agg_arguments_walker, ctx);
}

/* The query level the aggregate belongs to; refuses nesting within that level. */
int
check_agg_arguments(ParseState *pstate, List *args)
{
	AggArgumentsContext ctx{pstate, -1, -1, 0};

	(void) expression_tree_walker((Node *) args, check_agg_arguments_walker, &ctx);

	int			agglevel;

	if (ctx.min_varlevel < 0)
		agglevel = ctx.min_agglevel < 0 ? 0 : ctx.min_agglevel;
	else if (ctx.min_agglevel < 0)
		agglevel = ctx.min_varlevel;
	else
		agglevel = ctx.min_varlevel < ctx.min_agglevel ? ctx.min_varlevel : ctx.min_agglevel;

	if (agglevel == ctx.min_agglevel)
		ereport(ERROR,
				(errcode(ERRCODE_GROUPING_ERROR),
				 errmsg("aggregate function calls cannot be nested"),
				 parser_errposition(pstate, locate_agg_of_level((Node *) args, agglevel))));
	return agglevel;
}

struct UngroupedContext
{
	ParseState *pstate;
	Query	   *qry;
	List	   *group_clauses;		/* the grouping expressions */
	bool		have_non_var_grouping;
	List	  **func_grouped_rels;	/* range-table indexes proven functionally grouped */
	int			sublevels_up;
};

bool
check_ungrouped_columns_walker(Node *node, void *context)
{
	auto	   *ctx = static_cast<UngroupedContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Const) || IsA(node, Param))
		return false;
	if (IsA(node, Aggref))
	{
		/* An aggregate of this level or of an outer one is not looked into. */
		if (static_cast<int>(((Aggref *) node)->agglevelsup) >= ctx->sublevels_up)
			return false;
		return expression_tree_walker(node, check_ungrouped_columns_walker, ctx);
	}

	/* With grouping by expressions, an equal expression passes whole. */
	if (ctx->have_non_var_grouping && ctx->sublevels_up == 0)
	{
		const ListElement *gl;

		foreach(gl, ctx->group_clauses)
		{
			if (equal(node, lfirst(gl)))
				return false;
		}
	}

	if (IsA(node, Var))
	{
		Var		   *var = (Var *) node;

		if (static_cast<int>(var->varlevelsup) != ctx->sublevels_up)
			return false;

		/* Without expression grouping at this depth the column test is done here. */
		if (!ctx->have_non_var_grouping || ctx->sublevels_up != 0)
		{
			const ListElement *gl;

			foreach(gl, ctx->group_clauses)
			{
				Var		   *gvar = (Var *) lfirst(gl);

				if (IsA(gvar, Var) && gvar->varlevelsup == 0 && gvar->varno == var->varno &&
					gvar->varattno == var->varattno)
					return false;
			}
		}

		if (list_member_int(*ctx->func_grouped_rels, static_cast<int>(var->varno)))
			return false;

		RangeTblEntry *rte = (RangeTblEntry *) list_nth(ctx->qry->rtable,
														static_cast<int>(var->varno) - 1);

		if (rte->rtekind == RTE_RELATION &&
			check_functional_grouping(rte->relid, var->varno, 0, ctx->group_clauses,
									  &ctx->qry->constraintDeps))
		{
			*ctx->func_grouped_rels = lappend_int(*ctx->func_grouped_rels,
												  static_cast<int>(var->varno));
			return false;
		}

		const char *attname = get_rte_attribute_name(rte, var->varattno);

		if (ctx->sublevels_up == 0)
			ereport(ERROR,
					(errcode(ERRCODE_GROUPING_ERROR),
					 errmsg("column \"%s.%s\" must appear in the GROUP BY clause or be used in an aggregate function",
							rte->eref->aliasname, attname),
					 parser_errposition(ctx->pstate, var->location)));
		ereport(ERROR,
				(errcode(ERRCODE_GROUPING_ERROR),
				 errmsg("subquery uses ungrouped column \"%s.%s\" from outer query",
						rte->eref->aliasname, attname),
				 parser_errposition(ctx->pstate, var->location)));
	}

	if (IsA(node, Query))
	{
		ctx->sublevels_up++;
		const bool	result = query_tree_walker((Query *) node, check_ungrouped_columns_walker,
											   ctx, 0);

		ctx->sublevels_up--;
		return result;
	}
	return expression_tree_walker(node, check_ungrouped_columns_walker, ctx);
}

void
check_ungrouped_columns(Node *node, ParseState *pstate, Query *qry, List *group_clauses,
						bool have_non_var_grouping, List **func_grouped_rels)
{
	UngroupedContext ctx{pstate, qry, group_clauses, have_non_var_grouping, func_grouped_rels, 0};

	(void) check_ungrouped_columns_walker(node, &ctx);
}

/* A placeholder for an argument of an aggregate's support call. */
Param *
make_agg_arg(Oid argtype, Oid argcollation)
{
	Param	   *arg = makeNode(Param);

	arg->paramkind = PARAM_EXEC;
	arg->paramid = -1;
	arg->paramtype = argtype;
	arg->paramtypmod = -1;
	arg->paramcollid = argcollation;
	arg->location = -1;
	return arg;
}

}								/* namespace */

void
transformAggregateCall(ParseState *pstate, Aggref *agg, List *args, List *aggorder, bool agg_distinct)
{
	List	   *tlist = NIL;
	int16		attno = 1;
	const ListElement *lc;

	/* The arguments become the visible entries, numbered from 1. */
	foreach(lc, args)
	{
		tlist = lappend(tlist, makeTargetEntry((Expr *) lfirst(lc), attno, nullptr, false));
		attno++;
	}

	/*
	 * ORDER BY items are matched to arguments by expression only; one equal
	 * to no argument becomes a hidden entry numbered after the arguments.
	 */
	const int32 save_next_resno = pstate->next_result_number;

	pstate->next_result_number = attno;

	List	   *sortlist = transformSortClause(pstate, aggorder, &tlist, PARSE_EXPR_ORDER_BY,
											   true /* resolve untyped */ ,
											   true /* expressions only */ );
	List	   *distinctlist = NIL;

	if (agg_distinct)
	{
		distinctlist = transformDistinctClause(pstate, &tlist, sortlist, true);

		/* The executor sorts the inputs to drop duplicates. */
		foreach(lc, distinctlist)
		{
			SortGroupClause *sortcl = (SortGroupClause *) lfirst(lc);

			if (!OidIsValid(sortcl->sortop))
			{
				Node	   *expr = get_sortgroupclause_expr(sortcl, tlist);

				ereport(ERROR,
						(errcode(ERRCODE_UNDEFINED_FUNCTION),
						 errmsg("could not identify an ordering operator for type %s",
								format_type_be(exprType(expr))),
						 errdetail("Aggregates with DISTINCT must be able to sort their inputs."),
						 parser_errposition(pstate, exprLocation(expr))));
			}
		}
	}

	agg->args = tlist;
	agg->aggorder = sortlist;
	agg->aggdistinct = distinctlist;
	pstate->next_result_number = save_next_resno;

	const int	min_varlevel = check_agg_arguments(pstate, agg->args);

	agg->agglevelsup = static_cast<uint32>(min_varlevel);

	/* The level the aggregate belongs to has aggregates now. */
	ParseState *owner = pstate;

	for (int level = min_varlevel; level > 0; level--)
		owner = owner->parent;
	owner->has_aggs = true;

	check_placement(pstate, owner->expression_kind, false, agg->location);
}

void
transformWindowFuncCall(ParseState *pstate, WindowFunc *wfunc, WindowDef *windef)
{
	if (pstate->has_window_funcs && contain_windowfuncs((Node *) wfunc->args))
		ereport(ERROR,
				(errcode(ERRCODE_WINDOWING_ERROR),
				 errmsg("window function calls cannot be nested"),
				 parser_errposition(pstate, locate_windowfunc((Node *) wfunc->args))));

	check_placement(pstate, pstate->expression_kind, true, wfunc->location);

	if (windef->name != nullptr)
	{
		/* OVER with a bare window name: the first definition of that name. */
		uint32		winref = 0;
		const ListElement *lc;

		foreach(lc, pstate->raw_windows)
		{
			WindowDef  *refwin = (WindowDef *) lfirst(lc);

			winref++;
			if (refwin->name != nullptr && strcmp(refwin->name, windef->name) == 0)
			{
				wfunc->winref = winref;
				break;
			}
		}
		if (lc == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_OBJECT),
					 errmsg("window \"%s\" does not exist", windef->name),
					 parser_errposition(pstate, windef->location)));
	}
	else
	{
		/*
		 * An inline specification shares the first equivalent definition,
		 * named or not: the names are not compared.
		 */
		uint32		winref = 0;
		const ListElement *lc;

		foreach(lc, pstate->raw_windows)
		{
			WindowDef  *refwin = (WindowDef *) lfirst(lc);

			winref++;
			const bool	same_ref = (refwin->refname == nullptr && windef->refname == nullptr) ||
				(refwin->refname != nullptr && windef->refname != nullptr &&
				 strcmp(refwin->refname, windef->refname) == 0);

			if (same_ref && equal(refwin->partitionClause, windef->partitionClause) &&
				equal(refwin->orderClause, windef->orderClause) &&
				refwin->frameOptions == windef->frameOptions &&
				equal(refwin->startOffset, windef->startOffset) &&
				equal(refwin->endOffset, windef->endOffset))
			{
				wfunc->winref = winref;
				break;
			}
		}
		if (lc == nullptr)
		{
			pstate->raw_windows = lappend(pstate->raw_windows, windef);
			wfunc->winref = static_cast<uint32>(list_length(pstate->raw_windows));
		}
	}

	pstate->has_window_funcs = true;
}

void
parseCheckAggregates(ParseState *pstate, Query *qry)
{
	bool		has_join_rtes = false;
	bool		has_self_ref_rtes = false;
	const ListElement *lc;

	foreach(lc, pstate->range_table)
	{
		RangeTblEntry *rte = (RangeTblEntry *) lfirst(lc);

		if (rte->rtekind == RTE_JOIN)
			has_join_rtes = true;
		else if (rte->rtekind == RTE_CTE && rte->self_reference)
			has_self_ref_rtes = true;
	}

	List	   *group_clauses = NIL;

	foreach(lc, qry->groupClause)
	{
		Node	   *expr = get_sortgroupclause_expr((SortGroupClause *) lfirst(lc), qry->targetList);

		if (expr != nullptr)
			group_clauses = lappend(group_clauses, expr);
	}

	/*
	 * Join alias columns are replaced by the columns they stand for, so that
	 * an aliased and an unaliased reference compare equal.
	 */
	PlannerInfo *root = nullptr;

	if (has_join_rtes)
	{
		root = makeNode(PlannerInfo);
		root->parse = qry;
		root->hasJoinRTEs = true;
		group_clauses = (List *) flatten_join_alias_vars(root, (Node *) group_clauses);
	}

	bool		have_non_var_grouping = false;

	foreach(lc, group_clauses)
	{
		if (!IsA((Node *) lfirst(lc), Var))
		{
			have_non_var_grouping = true;
			break;
		}
	}

	/* Hidden entries (from ORDER BY and window clauses) are checked too. */
	List	   *func_grouped_rels = NIL;
	Node	   *clause = (Node *) qry->targetList;

	if (has_join_rtes)
		clause = flatten_join_alias_vars(root, clause);
	check_ungrouped_columns(clause, pstate, qry, group_clauses, have_non_var_grouping,
							&func_grouped_rels);

	clause = qry->havingQual;
	if (has_join_rtes)
		clause = flatten_join_alias_vars(root, clause);
	check_ungrouped_columns(clause, pstate, qry, group_clauses, have_non_var_grouping,
							&func_grouped_rels);

	if (pstate->has_aggs && has_self_ref_rtes)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_RECURSION),
				 errmsg("aggregate functions are not allowed in a recursive query's recursive term"),
				 parser_errposition(pstate, locate_agg_of_level((Node *) qry, 0))));
}

void
build_aggregate_fnexprs(Oid *agg_input_types, int agg_num_inputs, Oid agg_state_type,
						Oid agg_result_type, Oid agg_input_collation, Oid transfn_oid,
						Oid finalfn_oid, Expr **transfnexpr, Expr **finalfnexpr)
{
	/* The transition call: the state, then one argument per input. */
	List	   *args = lappend(NIL, make_agg_arg(agg_state_type, agg_input_collation));

	for (int i = 0; i < agg_num_inputs; i++)
		args = lappend(args, make_agg_arg(agg_input_types[i], agg_input_collation));

	*transfnexpr = (Expr *) makeFuncExpr(transfn_oid, agg_state_type, args, InvalidOid,
										 agg_input_collation, COERCE_EXPLICIT_CALL);

	if (!OidIsValid(finalfn_oid))
	{
		*finalfnexpr = nullptr;
		return;
	}
	args = lappend(NIL, make_agg_arg(agg_state_type, agg_input_collation));
	*finalfnexpr = (Expr *) makeFuncExpr(finalfn_oid, agg_result_type, args, InvalidOid,
										 agg_input_collation, COERCE_EXPLICIT_CALL);
}
