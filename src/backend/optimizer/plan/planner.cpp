/*
 * planner.cpp
 *	  The planner's entry: a planning run per query, one query level at a
 *	  time, and the preprocessing every expression of a level goes through.
 */
#include "vortaq.h"

#include "executor/plancaps.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/var.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "vq_datum.h"

// Turns a query tree into a PlannedStmt. planner passes the query to this hook if one is set,
// otherwise to standard_planner, which plans the top level through plan_query_level, fixes the
// references of the main plan and of the sub-plans, and copies the results out of the shared
// PlannerGlobal. subquery_planner enters plan_query_level for nested levels. That function
// simplifies the join tree, runs the expressions through prepare_query_expression and leaves the
// rest to grouping_planner, or to plan_inherited_modification when the target table has children.
// The numbered steps depend on the ones before them.
planner_hook_type planner_hook = nullptr;

namespace
{

/* The tiny fraction a fast-start cursor plans for when its setting is 0. */
constexpr double kSmallestTupleFraction = 1e-10;

/* Preprocesses the quals of the join tree and, for the qual kind, returns them implicitly ANDed. */
Node *
preprocess_level_quals(PlannerInfo *root, Node *quals)
{
	return prepare_query_expression(root, quals, VQ_EXPRKIND_QUAL);
}

/* Step 8: join, outer-join and lateral facts of the range table. */
bool
scan_range_table(PlannerInfo *root)
{
	bool		hasOuterJoins = false;
	ListElement *lc;

	// Both flags are recomputed from the range table as the pull-up steps left it.
	// prepare_query_expression reads hasJoinRTEs in step 12, so this scan has to come first.
	root->hasJoinRTEs = false;
	root->hasLateralRTEs = false;
	foreach(lc, root->parse->rtable)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(lc);

		if (rte->rtekind == RTE_JOIN)
		{
			root->hasJoinRTEs = true;
			// Inner joins do not count: the result only decides whether step 14 looks for outer
			// joins to reduce.
			if (rte->jointype == JOIN_LEFT || rte->jointype == JOIN_FULL ||
				rte->jointype == JOIN_RIGHT || rte->jointype == JOIN_ANTI)
				hasOuterJoins = true;
		}
		if (rte->lateral)
			root->hasLateralRTEs = true;
	}
	return hasOuterJoins;
}

/* Step 12: the expressions of the level, in their fixed order. */
void
preprocess_level_expressions(PlannerInfo *root)
{
	Query	   *parse = root->parse;
	ListElement *lc;

	parse->targetList = (List *) prepare_query_expression(root, (Node *) parse->targetList,
														  VQ_EXPRKIND_TARGET);
	parse->returningList = (List *) prepare_query_expression(root, (Node *) parse->returningList,
															 VQ_EXPRKIND_TARGET);
	// Works on the quals inside the join tree in place, so there is nothing to assign back.
	preprocess_qual_conditions(root, (Node *) parse->jointree);
	parse->havingQual = preprocess_level_quals(root, parse->havingQual);
	foreach(lc, parse->windowClause)
	{
		auto	   *wc = (WindowClause *) lfirst(lc);

		wc->startOffset = prepare_query_expression(root, wc->startOffset, VQ_EXPRKIND_LIMIT);
		wc->endOffset = prepare_query_expression(root, wc->endOffset, VQ_EXPRKIND_LIMIT);
	}
	parse->limitOffset = prepare_query_expression(root, parse->limitOffset, VQ_EXPRKIND_LIMIT);
	parse->limitCount = prepare_query_expression(root, parse->limitCount, VQ_EXPRKIND_LIMIT);
	root->append_rel_list = (List *) prepare_query_expression(root, (Node *) root->append_rel_list,
															  VQ_EXPRKIND_APPINFO);
	foreach(lc, parse->rtable)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(lc);

		if (rte->rtekind == RTE_SUBQUERY)
		{
			// A lateral sub-select may name join columns of this level, and those aliases have to
			// be resolved while this level's range table is at hand. The rest of its expressions
			// are left alone here.
			if (rte->lateral && root->hasJoinRTEs)
				rte->subquery = (Query *) flatten_join_alias_vars(root, (Node *) rte->subquery);
		}
		else if (rte->rtekind == RTE_FUNCTION)
			rte->funcexpr = prepare_query_expression(root, rte->funcexpr,
													 rte->lateral ? VQ_EXPRKIND_RTFUNC_LATERAL
													 : VQ_EXPRKIND_RTFUNC);
		else if (rte->rtekind == RTE_VALUES)
			rte->values_lists = (List *) prepare_query_expression(root, (Node *) rte->values_lists,
																  rte->lateral ? VQ_EXPRKIND_VALUES_LATERAL
																  : VQ_EXPRKIND_VALUES);
	}
}

/*
 * Step 13: HAVING clauses without aggregates, volatile functions or
 * sub-plans are evaluated as WHERE clauses; without GROUP BY they stay in
 * HAVING as well, which still decides between one row and none.
 */
void
move_having_to_where(PlannerInfo *root)
{
	// Relies on step 12 having turned both HAVING and WHERE into implicitly ANDed lists; the casts
	// below would be wrong on an explicit AND node.
	Query	   *parse = root->parse;
	List	   *newHaving = NIL;
	ListElement *lc;

	foreach(lc, (List *) parse->havingQual)
	{
		auto	   *clause = (Node *) lfirst(lc);

		if (contain_agg_clause(clause) || contain_volatile_functions(clause) ||
			contain_subplans(clause))
			newHaving = lappend(newHaving, clause);
		else if (parse->groupClause != NIL)
			parse->jointree->quals = (Node *) lappend((List *) parse->jointree->quals, clause);
		else
		{
			// The clause now lives in two places, and later steps may change either tree in place,
			// so WHERE gets its own copy.
			parse->jointree->quals = (Node *) lappend((List *) parse->jointree->quals,
													  copyObject(clause));
			newHaving = lappend(newHaving, clause);
		}
	}
	// This may leave HAVING empty, yet root->hasHavingQual keeps the value from step 11. The query
	// still counts as one that had HAVING.
	parse->havingQual = (Node *) newHaving;
}

/* The row marks a modification node carries: none when LockRows handles them. */
List *
modification_rowmarks(PlannerInfo *root)
{
	return root->parse->rowMarks != NIL ? NIL : root->rowMarks;
}

/* The range-table indexes (from 1) of the level's subquery entries. */
Relids
subquery_rt_indexes(const Query *parse)
{
	Relids		result = nullptr;
	int			rti = 1;
	ListElement *lc;

	foreach(lc, parse->rtable)
	{
		if (((RangeTblEntry *) lfirst(lc))->rtekind == RTE_SUBQUERY)
			result = bms_add_member(result, rti);
		rti++;
	}
	return result;
}

/* Whether an append member mentions a subquery entry of the set (and so must be copied per child). */
bool
appinfo_mentions(const AppendRelInfo *appinfo, const Relids subqueryRTindexes)
{
	if (bms_is_member(static_cast<int>(appinfo->parent_relid), subqueryRTindexes) ||
		bms_is_member(static_cast<int>(appinfo->child_relid), subqueryRTindexes))
		return true;
	// The parent and child may both be plain tables while a translated column still refers to a
	// subquery entry, so the expressions are searched as well.
	return bms_overlap(pull_varnos((Node *) appinfo->translated_vars), subqueryRTindexes);
}

Plan	   *plan_query_level(PlannerInfo *root, PlannerGlobal *glob, Query *parse, PlannerInfo *parent_info,
							 bool hasRecursion, double tuple_fraction, PlannerInfo **out_info);

}								/* namespace */

PlannedStmt *
planner(Query *parse, int cursorOptions, ParamList *boundParams)
{
	if (planner_hook != nullptr)
		return planner_hook(parse, cursorOptions, boundParams);
	return standard_planner(parse, cursorOptions, boundParams);
}

PlannedStmt *
standard_planner(Query *parse, int cursorOptions, ParamList *boundParams)
{
	// Options given in DECLARE CURSOR are added to those the caller passed; neither set replaces
	// the other.
	if (parse->utilityStmt != nullptr && IsA(parse->utilityStmt, DeclareCursorStmt))
		cursorOptions |= ((DeclareCursorStmt *) parse->utilityStmt)->options;

	/*
	 * The run's global record and the top level's planner state are needed
	 * only while the statement is planned: what the finished plan keeps is
	 * copied out of them below, and nothing in it points back at them.  So
	 * they live in this frame rather than in the statement's memory.
	 */
	PlannerGlobal glob_record {};
	PlannerInfo top_level_record {};
	PlannerGlobal *glob = &glob_record;

	// These records do not come from makeNode, so their node tags are set by hand.
	glob->type = T_PlannerGlobal;
	top_level_record.type = T_PlannerInfo;
	glob->bound_parameters = boundParams;

	double		tuple_fraction = 0.0;

	if ((cursorOptions & CURSOR_OPT_FAST_PLAN) != 0)
	{
		tuple_fraction = cursor_tuple_fraction;
		// Further down, 0 means all rows and a value from 1 up means an absolute row count. A
		// setting of 0.1 passes through as the first tenth, 1.0 becomes 0 so that it is not read
		// as "one row", and 0 becomes the tiny fraction so that it is not read as "all rows".
		if (tuple_fraction >= 1.0)
			tuple_fraction = 0.0;
		else if (tuple_fraction <= 0.0)
			tuple_fraction = kSmallestTupleFraction;
	}

	PlannerInfo *root = nullptr;
	Plan	   *top_plan = plan_query_level(&top_level_record, glob, parse, nullptr, false, tuple_fraction, &root);

	// A scrollable cursor must be able to move backwards. A plan that cannot do so gets a node on
	// top that keeps its rows.
	if ((cursorOptions & CURSOR_OPT_SCROLL) != 0 && !ExecSupportsBackwardScan(top_plan))
		top_plan = materialize_finished_plan(top_plan);

	top_plan = set_plan_references(root, top_plan);

	// The two lists run in parallel: the nth plan was made under the nth planner state, and its
	// references must be fixed with that state rather than with the top level's.
	ListElement *lp = list_head(glob->subplans);
	ListElement *lr = list_head(glob->subplan_infos);

	for (; lp != nullptr && lr != nullptr; lp = lnext(lp), lr = lnext(lr))
		lfirst(lp) = set_plan_references((PlannerInfo *) lfirst(lr), (Plan *) lfirst(lp));

	PlannedStmt *result = makeNode(PlannedStmt);

	result->commandType = parse->commandType;
	result->queryId = parse->queryId;
	result->hasReturning = parse->returningList != NIL;
	result->hasModifyingCTE = parse->hasModifyingCTE;
	result->canSetTag = parse->canSetTag;
	result->transientPlan = glob->transientPlan;
	result->planTree = top_plan;
	result->rtable = glob->finalrtable;
	result->resultRelations = glob->resultRelations;
	result->utilityStmt = parse->utilityStmt;
	result->subplans = glob->subplans;
	result->rewindPlanIDs = glob->rewindPlanIDs;
	result->rowMarks = glob->finalrowmarks;
	result->relationOids = glob->relationOids;
	result->invalItems = glob->invalItems;
	result->nParamExec = glob->nParamExec;
	return result;
}

// The planner state is allocated here, not kept in a frame as in standard_planner, because
// out_info hands it to a caller that goes on using it after the return.
Plan *
subquery_planner(PlannerGlobal *glob, Query *parse, PlannerInfo *parent_info, bool hasRecursion,
				 double tuple_fraction, PlannerInfo **out_info)
{
	return plan_query_level(makeNode(PlannerInfo), glob, parse, parent_info, hasRecursion, tuple_fraction,
							out_info);
}

namespace
{

/* The planning of one query level into root, a cleared planner state. */
Plan *
plan_query_level(PlannerInfo *root, PlannerGlobal *glob, Query *parse, PlannerInfo *parent_info,
				 bool hasRecursion, double tuple_fraction, PlannerInfo **out_info)
{
	/* sub-selects nest the planning of query levels as deep as the statement nests them */
	check_stack_depth();
	InterruptCheck();

	/* 1 */
	const int	num_old_subplans = length(glob->subplans);

	/* 2 */
	root->parse = parse;
	root->glob = glob;
	// The top level is 1 and a sub-select in it is 2. Levels above 1 have their outer references
	// replaced in prepare_query_expression.
	root->query_level = parent_info != nullptr ? parent_info->query_level + 1 : 1;
	root->parent_info = parent_info;
	root->planner_context = CurrentMemoryContext;
	root->hasInheritedTarget = false;
	root->hasRecursion = hasRecursion;
	// Asks for a parameter only after glob and query_level are filled in, since the call is given
	// root. -1 stands for no work table.
	root->wt_param_id = hasRecursion ? SS_assign_special_param(root) : -1;
	root->recursion_base_plan = nullptr;

	/* 3 */
	if (parse->cteList != NIL)
		SS_process_ctes(root);
	/* 4 */
	if (parse->hasSubLinks)
		pull_up_sublinks(root);
	/* 5 */
	inline_set_returning_functions(root);
	/* 6 */
	parse->jointree = (FromExpr *) pull_up_subqueries(root, (Node *) parse->jointree);
	/* 7 */
	if (parse->setOperations != nullptr)
		flatten_simple_union_all(root);
	/* 8 */
	const bool	hasOuterJoins = scan_range_table(root);

	/* 9 */
	build_plan_rowmarks(root);
	/* 10 */
	expand_inherited_tables(root);
	/* 11 */
	root->hasHavingQual = parse->havingQual != nullptr;
	root->hasPseudoConstantQuals = false;
	/* 12 */
	preprocess_level_expressions(root);
	/* 13 */
	move_having_to_where(root);
	/* 14 */
	if (hasOuterJoins)
		reduce_outer_joins(root);

	/* 15 */
	Plan	   *plan;

	// resultRelation is 0 for a plain SELECT and otherwise an index counted from 1, so the test
	// guards the list access.
	if (parse->resultRelation > 0 &&
		((RangeTblEntry *) list_nth(parse->rtable, parse->resultRelation - 1))->inh)
		plan = plan_inherited_modification(root);
	else
	{
		plan = grouping_planner(root, tuple_fraction);
		// A single target gets its ModifyTable node here, with lists of one element. The inherited
		// case returns from plan_inherited_modification with that node already in place and must
		// not be wrapped again.
		if (parse->commandType != CMD_SELECT)
		{
			List	   *returningLists = parse->returningList != NIL
				? lappend(NIL, parse->returningList) : NIL;

			plan = (Plan *) make_modifytable(root, parse->commandType, parse->canSetTag,
											 lappend_int(NIL, parse->resultRelation),
											 lappend(NIL, plan), returningLists,
											 modification_rowmarks(root),
											 SS_assign_special_param(root));
		}
	}

	/* 16 */
	if (length(glob->subplans) != num_old_subplans || glob->nParamExec > 0)
		SS_finalize_plan(root, plan, true);

	/* 17 */
	if (out_info != nullptr)
		*out_info = root;
	return plan;
}

}								/* namespace */

// The one pipeline for expressions of a level, and its order matters. Join aliases go first so
// that folding sees the real columns, quals are put in canonical form while AND nodes are still
// explicit, and sub-selects are processed before outer references are replaced. A null expression
// stays null, which for a qual means no condition.
Node *
prepare_query_expression(PlannerInfo *root, Node *expr, VqExprKind kind)
{
	if (expr == nullptr)
		return nullptr;
	// A function or VALUES entry that is not lateral cannot refer to its siblings, so it holds no
	// join alias to resolve.
	if (root->hasJoinRTEs && kind != VQ_EXPRKIND_RTFUNC && kind != VQ_EXPRKIND_VALUES)
		expr = flatten_join_alias_vars(root, expr);
	/*
	 * The planner owns the query it plans and replaces each expression by
	 * what this returns, so a tree the folder would only copy (a target list
	 * of columns and constants, a VALUES list of constants) is kept as it is.
	 */
	if (!folding_changes_nothing(expr))
		expr = eval_const_expressions(root, expr);
	if (kind == VQ_EXPRKIND_QUAL)
		expr = (Node *) canonicalize_qual((Expr *) expr);
	if (root->parse->hasSubLinks)
		expr = SS_process_sublinks(root, expr, kind == VQ_EXPRKIND_QUAL);
	if (root->query_level > 1)
		expr = SS_replace_correlation_vars(root, expr);
	// Must be last, as the steps above take an expression and not a list. a = 1 AND b = 2 leaves
	// as a list of two clauses, the form that move_having_to_where and the join planning code
	// append to.
	if (kind == VQ_EXPRKIND_QUAL)
		expr = (Node *) make_ands_implicit((Expr *) expr);
	return expr;
}

// Recurses through the join tree and replaces the quals of each FROM and JOIN node in place.
// Children are handled before their parent; a table reference has no quals and ends the descent.
void
preprocess_qual_conditions(PlannerInfo *root, Node *jtnode)
{
	if (jtnode == nullptr)
		return;
	if (IsA(jtnode, RangeTblRef))
		return;
	if (IsA(jtnode, FromExpr))
	{
		auto	   *f = (FromExpr *) jtnode;
		ListElement *l;

		foreach(l, f->fromlist)
			preprocess_qual_conditions(root, (Node *) lfirst(l));
		f->quals = preprocess_level_quals(root, f->quals);
		return;
	}
	if (IsA(jtnode, JoinExpr))
	{
		auto	   *j = (JoinExpr *) jtnode;

		preprocess_qual_conditions(root, j->larg);
		preprocess_qual_conditions(root, j->rarg);
		j->quals = preprocess_level_quals(root, j->quals);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(jtnode)));
}

// Runs a single expression through the same pipeline but without the steps reserved for quals, so
// the result is an expression and never an implicitly ANDed list.
Expr *
preprocess_phv_expression(PlannerInfo *root, Expr *expr)
{
	return (Expr *) prepare_query_expression(root, (Node *) expr, VQ_EXPRKIND_PHV);
}

// For an expression outside any query: without a planner state there are no join aliases,
// sub-selects or outer levels to resolve, so constant folding and the operators' function ids are
// all it takes care of.
Expr *
expression_planner(Expr *expr)
{
	Node	   *result = eval_const_expressions(nullptr, (Node *) expr);

	fix_opfuncids(result);
	return (Expr *) result;
}

// Recognizes a plan known to return no rows: a Result whose constant qual is a list of exactly one
// false constant, the shape plan_inherited_modification itself builds when no child is left. Any
// other plan, including one with a null constant, gets false and is kept. Being an ordinary
// definition, it takes precedence at link time over a weak one of the same name.
bool
is_dummy_plan(Plan *plan)
{
	if (plan == nullptr || !IsA(plan, Result))
		return false;

	auto	   *rcqual = (List *) ((Result *) plan)->resconstantqual;

	if (rcqual == nullptr || !IsA(rcqual, List) || length(rcqual) != 1)
		return false;

	auto	   *c = (Const *) lfirst(list_head(rcqual));

	return c != nullptr && IsA(c, Const) && !c->constisnull && !DatumGetBool(c->constvalue);
}

// Plans the statement once per child of the target table and gathers the plans under one
// ModifyTable node. The children share one final range table, so subquery entries, which are
// planned separately for each child, need separate indexes in it. root is the template for each
// child's state and collects what the children add.
Plan *
plan_inherited_modification(PlannerInfo *root)
{
	Query	   *parse = root->parse;
	const int	parentRTindex = parse->resultRelation;
	List	   *final_rtable = NIL;
	int			save_rel_array_size = 0;
	RelOptInfo **save_rel_array = nullptr;
	List	   *subplans = NIL;
	List	   *resultRelations = NIL;
	List	   *returningLists = NIL;
	ListElement *lc;

	/* 1, 2 */
	const Relids subqueryRTindexes = subquery_rt_indexes(parse);
	Relids		modifiableARIindexes = nullptr;

	if (!bms_is_empty(subqueryRTindexes))
	{
		foreach(lc, root->append_rel_list)
		{
			auto	   *appinfo = (AppendRelInfo *) lfirst(lc);

			// Members that mention a subquery entry will be renumbered per child, so they are
			// marked for copying; the others can be shared by all children.
			if (appinfo_mentions(appinfo, subqueryRTindexes))
				modifiableARIindexes = bms_add_member(modifiableARIindexes,
													  static_cast<int>(appinfo->child_relid));
		}
	}

	/* 3 */
	foreach(lc, root->append_rel_list)
	{
		auto	   *appinfo = (AppendRelInfo *) lfirst(lc);

		// The list holds the members of every inheritance set in the query, and only those of the
		// target table matter here.
		if (static_cast<int>(appinfo->parent_relid) != parentRTindex)
			continue;

		/* 3.1 */
		PlannerInfo *subroot = makeNode(PlannerInfo);

		*subroot = *root;
		// A translated copy of the query in which the child takes the parent's place; parse itself
		// stays as the pattern for the next child.
		subroot->parse = (Query *) adjust_appendrel_attrs(root, (Node *) parse, appinfo);
		subroot->rowMarks = (List *) copyObject(root->rowMarks);
		if (modifiableARIindexes != nullptr)
		{
			List	   *members = NIL;
			ListElement *lc2;

			foreach(lc2, root->append_rel_list)
			{
				auto	   *a = (AppendRelInfo *) lfirst(lc2);

				members = lappend(members,
								  bms_is_member(static_cast<int>(a->child_relid), modifiableARIindexes)
								  ? copyObject(a) : a);
			}
			subroot->append_rel_list = members;
		}

		/* 3.2 */
		while (length(subroot->parse->rtable) < length(final_rtable))
			subroot->parse->rtable = lappend(subroot->parse->rtable, makeNode(RangeTblEntry));

		/* 3.3 */
		if (final_rtable != NIL && !bms_is_empty(subqueryRTindexes))
		{
			int			rti = 1;
			ListElement *lr;

			foreach(lr, parse->rtable)
			{
				if (bms_is_member(rti, subqueryRTindexes))
				{
					// With four entries and a subquery at 2, the first planned child keeps 2. The
					// second gets its copy at 5, so the final table grows to five. The third
					// starts with four, is padded to five in step 3.2 and gets its copy at 6,
					// clear of both earlier ones.
					const int	newrti = length(subroot->parse->rtable) + 1;
					ListElement *lc2;

					ChangeVarNodes((Node *) subroot->parse, rti, newrti, 0);
					ChangeVarNodes((Node *) subroot->rowMarks, rti, newrti, 0);
					foreach(lc2, subroot->append_rel_list)
					{
						auto	   *a = (AppendRelInfo *) lfirst(lc2);

						// Only the copied members may be changed. The others are the same nodes
						// that root's list holds, and renumbering them would leak into the next
						// child.
						if (bms_is_member(static_cast<int>(a->child_relid), modifiableARIindexes))
							ChangeVarNodes((Node *) a, rti, newrti, 0);
					}
					subroot->parse->rtable = lappend(subroot->parse->rtable,
													 copyObject(lfirst(lr)));
				}
				rti++;
			}
		}

		/* 3.4 */
		subroot->hasInheritedTarget = true;
		// A modification has to process every matching row, hence 0.0, the value for all rows.
		Plan	   *subplan = grouping_planner(subroot, 0.0);

		/* 3.5 */
		if (is_dummy_plan(subplan))
			continue;

		/* 3.6 */
		subplans = lappend(subplans, subplan);
		// The first child that is not dummy supplies the whole table. While this is still NIL,
		// step 3.3 is skipped too, so dummy children before it cost no indexes.
		if (final_rtable == NIL)
			final_rtable = subroot->parse->rtable;
		else
		{
			const int	have = length(final_rtable);
			int			i = 0;
			ListElement *lr;

			foreach(lr, subroot->parse->rtable)
			{
				// Entries up to have are already in the final table, or are padding that stands
				// for them; only the tail added for this child is new.
				if (i++ >= have)
					final_rtable = lappend(final_rtable, lfirst(lr));
			}
		}

		/* 3.7 */
		for (int rti = 1; rti < save_rel_array_size; rti++)
		{
			// Carries the relations of earlier children into the newest array, overwriting this
			// child's entry at the same index, so that one array ends up describing all of them.
			// Step 3.2 matters here: this child's range table is no shorter than the ones before
			// it.
			if (save_rel_array[rti] != nullptr)
				subroot->base_rel_array[rti] = save_rel_array[rti];
		}
		save_rel_array = subroot->base_rel_array;
		save_rel_array_size = subroot->base_rel_array_size;

		/* 3.8 */
		root->init_plans = subroot->init_plans;
		// resultRelations, subplans and returningLists grow together and only for children that
		// are kept, so the nth element of each belongs to the same child.
		resultRelations = lappend_int(resultRelations, static_cast<int>(appinfo->child_relid));
		if (parse->returningList != NIL)
			returningLists = lappend(returningLists, subroot->parse->returningList);
	}

	/* 4 */
	root->query_pathkeys = NIL;

	/* 5 */
	if (subplans == NIL)
		return (Plan *) make_result(root, preprocess_targetlist(root, parse->targetList),
									(Node *) lappend(NIL, makeBoolConst(false, false)), nullptr);

	/* 6 */
	parse->rtable = final_rtable;
	// The array goes with the range table just installed, as both use the same indexes. Setting
	// one without the other would make lookups by index find the wrong relation.
	root->base_rel_array = save_rel_array;
	root->base_rel_array_size = save_rel_array_size;
	return (Plan *) make_modifytable(root, parse->commandType, parse->canSetTag, resultRelations,
									 subplans, returningLists, modification_rowmarks(root),
									 SS_assign_special_param(root));
}
