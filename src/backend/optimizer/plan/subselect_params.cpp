/*
 * subselect_params.cpp
 *	  Execution parameters: numbering, the Params of outer-level and
 *	  nested-loop values, and the parameter sets (extParam, allParam) of a
 *	  finished plan tree.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/subselect.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"

namespace
{

/* The query level levelsup steps above root. */
PlannerInfo *
level_above(PlannerInfo *root, uint32 levelsup)
{
	// With levelsup 0 the loop does not run and root itself comes back, which is how nested-loop
	// values reach the current level's list. A levelsup of 2 takes two parent_info steps, and
	// running out of parents raises an error.
	PlannerInfo *level = root;

	for (uint32 i = 0; i < levelsup; i++)
	{
		level = level->parent_info;
		if (level == nullptr)
			elog(ERROR, "query level %u above the current one does not exist", levelsup);
	}
	return level;
}

/* Appends item (already lowered to level 0) to level's plan_params under the next number. */
int
new_param_item(PlannerInfo *root, PlannerInfo *level, Node *item)
{
	PlannerParamItem *pitem = makeNode(PlannerParamItem);

	pitem->item = item;
	// The counter lives in glob, which the query levels share, so a number is unique across the
	// whole planning run and not just within one level. With nParamExec at 3, the item gets 3 and
	// the counter moves to 4.
	pitem->paramId = root->glob->nParamExec++;
	level->plan_params = lappend(level->plan_params, pitem);
	return pitem->paramId;
}

/*
 * The parameter number of a Var of an outer level (or of this level for
 * nested loops): an equal Var already listed at its owning level shares
 * the number; level and location do not count.
 */
int
param_slot_for_outer_var(PlannerInfo *root, Var *var)
{
	PlannerInfo *level = level_above(root, var->varlevelsup);
	ListElement *lc;

	foreach(lc, level->plan_params)
	{
		PlannerParamItem *pitem = static_cast<PlannerParamItem *>(lfirst(lc));

		if (IsA(pitem->item, Var))
		{
			Var		   *pvar = reinterpret_cast<Var *>(pitem->item);

			// The fields are compared one by one because the listed Var was lowered to level 0
			// while the incoming one still carries its own varlevelsup. A Var one level up in a
			// child query and the same Var two levels up in a grandchild thus find one entry and
			// read one parameter.
			if (pvar->varno == var->varno && pvar->varattno == var->varattno &&
				pvar->vartype == var->vartype && pvar->vartypmod == var->vartypmod &&
				pvar->varcollid == var->varcollid && pvar->varnoold == var->varnoold &&
				pvar->varoattno == var->varoattno)
				return pitem->paramId;
		}
	}

	// The copy is what gets lowered; the caller's Var stays as it was, since outer_var_to_param
	// still reads its type and location afterwards.
	Var		   *copy = copyObject(var);

	copy->varlevelsup = 0;
	return new_param_item(root, level, reinterpret_cast<Node *>(copy));
}

/* The same for a placeholder: one number per phid at its owning level. */
int
param_slot_for_outer_placeholder(PlannerInfo *root, PlaceHolderVar *phv)
{
	PlannerInfo *level = level_above(root, phv->phlevelsup);
	ListElement *lc;

	foreach(lc, level->plan_params)
	{
		PlannerParamItem *pitem = static_cast<PlannerParamItem *>(lfirst(lc));

		if (IsA(pitem->item, PlaceHolderVar) &&
			reinterpret_cast<PlaceHolderVar *>(pitem->item)->phid == phv->phid)
			return pitem->paramId;
	}

	PlaceHolderVar *copy = copyObject(phv);

	// The expression inside a placeholder can hold Vars and aggregates with level counts of their
	// own, so the whole copied tree is shifted down, not just phlevelsup. The cast comes before
	// the minus so that the delta is a negative int.
	if (copy->phlevelsup != 0)
		IncrementVarSublevelsUp(reinterpret_cast<Node *>(copy),
								-static_cast<int>(copy->phlevelsup), 0);
	return new_param_item(root, level, reinterpret_cast<Node *>(copy));
}

// Builds the Param node alone; it neither allocates a number nor records one, so the caller must
// pass a paramid already taken from nParamExec.
Param *
new_exec_param(int paramid, Oid paramtype, int32 paramtypmod, Oid paramcollid, int32 location)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = paramid;
	param->paramtype = paramtype;
	param->paramtypmod = paramtypmod;
	param->paramcollid = paramcollid;
	param->location = location;
	return param;
}

Param *
outer_var_to_param(PlannerInfo *root, Var *var)
{
	int			paramid = param_slot_for_outer_var(root, var);

	return new_exec_param(paramid, var->vartype, var->vartypmod, var->varcollid, var->location);
}

// A placeholder takes its type, typmod and collation from the expression it wraps. Its Param gets
// location -1, meaning unknown.
Param *
outer_placeholder_to_param(PlannerInfo *root, PlaceHolderVar *phv)
{
	int			paramid = param_slot_for_outer_placeholder(root, phv);
	Node	   *expr = reinterpret_cast<Node *>(phv->phexpr);

	return new_exec_param(paramid, exprType(expr), exprTypmod(expr), exprCollation(expr), -1);
}

/* An outer aggregate always gets a number of its own. */
Param *
outer_aggregate_to_param(PlannerInfo *root, Aggref *agg)
{
	PlannerInfo *level = level_above(root, agg->agglevelsup);
	Aggref	   *copy = copyObject(agg);

	// plan_params is not searched here, so two equal outer aggregates make two entries with two
	// numbers. The shift also lowers Vars of the owning level inside the aggregate's arguments, as
	// those must read correctly once the item is evaluated there.
	IncrementVarSublevelsUp(reinterpret_cast<Node *>(copy), -static_cast<int>(agg->agglevelsup), 0);
	int			paramid = new_param_item(root, level, reinterpret_cast<Node *>(copy));

	return new_exec_param(paramid, agg->aggtype, -1, agg->aggcollid, agg->location);
}

// Swaps each outer reference for a Param and returns at once, without descending into what it
// replaced: an outer aggregate goes away as a whole, arguments included. Nodes of the current
// level fall through to expression_tree_mutator, which rebuilds the tree around the replacements.
Node *
replace_correlation_vars_mutator(Node *node, void *context)
{
	PlannerInfo *root = static_cast<PlannerInfo *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var) && reinterpret_cast<Var *>(node)->varlevelsup > 0)
		return reinterpret_cast<Node *>(outer_var_to_param(root, reinterpret_cast<Var *>(node)));
	if (IsA(node, PlaceHolderVar) && reinterpret_cast<PlaceHolderVar *>(node)->phlevelsup > 0)
		return reinterpret_cast<Node *>(
			outer_placeholder_to_param(root, reinterpret_cast<PlaceHolderVar *>(node)));
	if (IsA(node, Aggref) && reinterpret_cast<Aggref *>(node)->agglevelsup > 0)
		return reinterpret_cast<Node *>(outer_aggregate_to_param(root, reinterpret_cast<Aggref *>(node)));
	return expression_tree_mutator(node, replace_correlation_vars_mutator, context);
}

/* The int list as a set. */
Bitmapset *
int_list_to_set(Bitmapset *set, List *ints)
{
	ListElement *lc;

	foreach(lc, ints)
		set = bms_add_member(set, lfirst_int(lc));
	return set;
}

// Walker state: root gives access to the run's list of sub-plans, and paramids grows as the walk
// proceeds.
struct ParamIdsContext
{
	PlannerInfo *root;
	Bitmapset  *paramids;
};

/* The plan of a sub-plan number (1-based) of the planning run, or none. */
Plan *
subplan_of_run(PlannerInfo *root, int plan_id)
{
	// Numbers start at 1 while list_nth counts from 0, so plan 3 is element 2. An id outside the
	// list gives null, which the callers turn into an error.
	if (plan_id < 1 || plan_id > list_length(root->glob->subplans))
		return nullptr;
	return static_cast<Plan *>(list_nth(root->glob->subplans, plan_id - 1));
}

// Gathers the PARAM_EXEC numbers an expression needs from outside. It returns false throughout,
// because true would make expression_tree_walker stop early and lose the remaining numbers.
bool
collect_expr_param_ids_walker(Node *node, void *context)
{
	ParamIdsContext *ctx = static_cast<ParamIdsContext *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, Param))
	{
		Param	   *param = reinterpret_cast<Param *>(node);

		// Other kinds of Param are supplied from outside the plan tree and create no dependency
		// between plan nodes.
		if (param->paramkind == PARAM_EXEC)
			ctx->paramids = bms_add_member(ctx->paramids, param->paramid);
		return false;
	}
	if (IsA(node, SubPlan))
	{
		SubPlan    *subplan = reinterpret_cast<SubPlan *>(node);
		Bitmapset  *own = nullptr;

		/* the sub-plan's outputs read inside its own test expression are not needs */
		(void) collect_expr_param_ids_walker(subplan->testexpr, context);
		// This removal must come before args are walked: the arguments are evaluated outside the
		// sub-plan, so a number they read is a real need and has to stay in the set.
		own = int_list_to_set(own, subplan->paramIds);
		ctx->paramids = bms_del_members(ctx->paramids, own);
		bms_free(own);
		(void) collect_expr_param_ids_walker(reinterpret_cast<Node *>(subplan->args), context);

		Plan	   *plan = subplan_of_run(ctx->root, subplan->plan_id);

		if (plan == nullptr)
			elog(ERROR, "could not find plan for SubPlan referencing plan ID %d", subplan->plan_id);

		// The sub-plan's extParam must already have been computed, since nothing here finalises
		// it. Numbers in parParam are filled in by this SubPlan node from args, so they drop out:
		// an extParam of {3, 8} with parParam {3} adds only 8. The copy is needed because
		// bms_del_members and bms_join may change or free their inputs, and the plan still owns
		// its set.
		Bitmapset  *needs = bms_copy(plan->extParam);
		Bitmapset  *passed = int_list_to_set(nullptr, subplan->parParam);

		needs = bms_del_members(needs, passed);
		ctx->paramids = bms_join(ctx->paramids, needs);
		bms_free(passed);
		return false;
	}
	return expression_tree_walker(node, collect_expr_param_ids_walker, context);
}

void
collect_expr_param_ids(PlannerInfo *root, Node *node, Bitmapset **set)
{
	// The set goes in and comes back through the pointer, because adding a member can reallocate
	// it and leave the old pointer stale.
	ParamIdsContext ctx {root, *set};

	(void) collect_expr_param_ids_walker(node, &ctx);
	*set = ctx.paramids;
}

// Declared ahead because finalize_plan and finalize_plan_list call each other.
Bitmapset *
finalize_plan(PlannerInfo *root, Plan *plan, Bitmapset *valid_params, Bitmapset *scan_params);

/* Finalises each plan of a list with the same sets, gathering their needs into *result. */
void
finalize_plan_list(PlannerInfo *root, List *plans, Bitmapset *valid, Bitmapset *scan,
				   Bitmapset **result)
{
	ListElement *lc;

	foreach(lc, plans)
		*result = bms_add_members(*result, finalize_plan(root, static_cast<Plan *>(lfirst(lc)),
														 valid, scan));
}

// Works bottom-up: collects the numbers used by the node's own expressions, adds the needs of its
// children, removes what the node itself supplies, and stores the rest. valid_params lists the
// numbers that may be read at this point; scan_params lists those that scan nodes below must
// depend on. The returned set is still owned by the plan node, so callers add its members to
// theirs and must not free or recycle it.
Bitmapset *
finalize_plan(PlannerInfo *root, Plan *plan, Bitmapset *valid_params, Bitmapset *scan_params)
{
	if (plan == nullptr)
		return nullptr;

	Bitmapset  *result = nullptr;
	Bitmapset  *nestloop_params = nullptr;
	// A value of -1 means the node supplies no number of its own; 0 is a legal parameter number,
	// hence the later test for >= 0.
	int			locally_added = -1;

	collect_expr_param_ids(root, reinterpret_cast<Node *>(plan->targetlist), &result);
	collect_expr_param_ids(root, reinterpret_cast<Node *>(plan->qual), &result);

	auto collect = [&](Node *node) { collect_expr_param_ids(root, node, &result); };

	// The target list and qual are already done, so each case handles only the extra expressions,
	// child lists and parameters of its node type.
	switch (nodeTag(plan))
	{
		case T_Result:
			collect(reinterpret_cast<Result *>(plan)->resconstantqual);
			break;
		case T_ModifyTable:
			{
				ModifyTable *mt = reinterpret_cast<ModifyTable *>(plan);
				// The incoming sets are shared with sibling nodes, so epqParam goes into copies.
				// Being in scan as well, it is picked up by the scans below, then taken out again
				// at this node through locally_added.
				Bitmapset  *valid = bms_add_member(bms_copy(valid_params), mt->epqParam);
				Bitmapset  *scan = bms_add_member(bms_copy(scan_params), mt->epqParam);

				locally_added = mt->epqParam;
				collect(reinterpret_cast<Node *>(mt->returningLists));
				finalize_plan_list(root, mt->plans, valid, scan, &result);
				bms_free(valid);
				bms_free(scan);
			}
			break;
		case T_Append:
			finalize_plan_list(root, reinterpret_cast<Append *>(plan)->appendplans, valid_params,
							   scan_params, &result);
			break;
		case T_MergeAppend:
			finalize_plan_list(root, reinterpret_cast<MergeAppend *>(plan)->mergeplans, valid_params,
							   scan_params, &result);
			break;
		case T_RecursiveUnion:
			locally_added = reinterpret_cast<RecursiveUnion *>(plan)->wtParam;
			// Only the valid set is widened here, not scan_params: the one reader that matters is
			// the WorkTableScan, which adds wtParam by itself. Ordinary scans below therefore do
			// not depend on the work table.
			valid_params = bms_add_member(bms_copy(valid_params), locally_added);
			break;
		case T_BitmapAnd:
			finalize_plan_list(root, reinterpret_cast<BitmapAnd *>(plan)->bitmapplans, valid_params,
							   scan_params, &result);
			break;
		case T_BitmapOr:
			finalize_plan_list(root, reinterpret_cast<BitmapOr *>(plan)->bitmapplans, valid_params,
							   scan_params, &result);
			break;
		case T_SeqScan:
			result = bms_add_members(result, scan_params);
			break;
		case T_IndexScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<IndexScan *>(plan)->indexqual));
			collect(reinterpret_cast<Node *>(reinterpret_cast<IndexScan *>(plan)->indexorderby));
			result = bms_add_members(result, scan_params);
			break;
		case T_IndexOnlyScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<IndexOnlyScan *>(plan)->indexqual));
			collect(reinterpret_cast<Node *>(reinterpret_cast<IndexOnlyScan *>(plan)->indexorderby));
			result = bms_add_members(result, scan_params);
			break;
		// scan_params is left out here; the BitmapHeapScan that sits above the bitmap nodes adds
		// it for them.
		case T_BitmapIndexScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<BitmapIndexScan *>(plan)->indexqual));
			break;
		case T_BitmapHeapScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<BitmapHeapScan *>(plan)->bitmapqualorig));
			result = bms_add_members(result, scan_params);
			break;
		case T_TidScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<TidScan *>(plan)->tidquals));
			result = bms_add_members(result, scan_params);
			break;
		case T_SubqueryScan:
			// The inner plan is not descended into; its extParam is read as it stands, so it must
			// have been finalised earlier.
			result = bms_add_members(result, reinterpret_cast<SubqueryScan *>(plan)->subplan->extParam);
			result = bms_add_members(result, scan_params);
			break;
		case T_FunctionScan:
			collect(reinterpret_cast<FunctionScan *>(plan)->funcexpr);
			result = bms_add_members(result, scan_params);
			break;
		case T_ValuesScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<ValuesScan *>(plan)->values_lists));
			result = bms_add_members(result, scan_params);
			break;
		case T_CteScan:
			{
				CteScan    *cte = reinterpret_cast<CteScan *>(plan);
				Plan	   *cteplan = subplan_of_run(root, cte->ctePlanId);

				if (cteplan == nullptr)
					elog(ERROR, "could not find plan for CteScan referencing plan ID %d",
						 cte->ctePlanId);
				// The scan takes over the outside needs of the CTE's plan, so a change in one of
				// those parameters counts as a change for the scan too.
				result = bms_add_members(result, cteplan->extParam);
				result = bms_add_members(result, scan_params);
			}
			break;
		case T_WorkTableScan:
			// This need travels upward until the RecursiveUnion with the same wtParam removes it.
			result = bms_add_member(result, reinterpret_cast<WorkTableScan *>(plan)->wtParam);
			result = bms_add_members(result, scan_params);
			break;
		case T_ForeignScan:
			collect(reinterpret_cast<Node *>(reinterpret_cast<ForeignScan *>(plan)->fdw_exprs));
			result = bms_add_members(result, scan_params);
			break;
		case T_NestLoop:
			{
				NestLoop   *nl = reinterpret_cast<NestLoop *>(plan);
				ListElement *lc;

				collect(reinterpret_cast<Node *>(nl->joinqual));
				// These numbers are supplied by the join to its inner side, so they are kept apart
				// from result and handled when righttree is finalised.
				foreach(lc, nl->nestParams)
					nestloop_params = bms_add_member(
						nestloop_params, static_cast<NestLoopParam *>(lfirst(lc))->paramno);
			}
			break;
		case T_MergeJoin:
			collect(reinterpret_cast<Node *>(reinterpret_cast<MergeJoin *>(plan)->joinqual));
			collect(reinterpret_cast<Node *>(reinterpret_cast<MergeJoin *>(plan)->mergeclauses));
			break;
		case T_HashJoin:
			collect(reinterpret_cast<Node *>(reinterpret_cast<HashJoin *>(plan)->joinqual));
			collect(reinterpret_cast<Node *>(reinterpret_cast<HashJoin *>(plan)->hashclauses));
			break;
		case T_Limit:
			collect(reinterpret_cast<Limit *>(plan)->limitOffset);
			collect(reinterpret_cast<Limit *>(plan)->limitCount);
			break;
		case T_LockRows:
			{
				LockRows   *lr = reinterpret_cast<LockRows *>(plan);

				// Here the widened sets replace the local parameters, so they also apply to
				// lefttree, which is finalised after the switch.
				locally_added = lr->epqParam;
				valid_params = bms_add_member(bms_copy(valid_params), locally_added);
				scan_params = bms_add_member(bms_copy(scan_params), locally_added);
			}
			break;
		case T_WindowAgg:
			collect(reinterpret_cast<WindowAgg *>(plan)->startOffset);
			collect(reinterpret_cast<WindowAgg *>(plan)->endOffset);
			break;
		// These types add nothing beyond the common steps. They are listed so that the default
		// case catches only types this switch does not know.
		case T_Hash:
		case T_Agg:
		case T_Material:
		case T_Sort:
		case T_Unique:
		case T_SetOp:
		case T_Group:
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(plan)));
	}

	// The outer side gets the plain valid_params: if it read one of the join's own nestParams, the
	// subset check would raise an error.
	result = bms_add_members(result, finalize_plan(root, plan->lefttree, valid_params, scan_params));

	if (nestloop_params != nullptr)
	{
		Bitmapset  *inner_valid = bms_union(valid_params, nestloop_params);
		Bitmapset  *inner = finalize_plan(root, plan->righttree, inner_valid, scan_params);

		// With nestParams {4} and an inner side needing {4, 9}, only 9 passes up. bms_difference
		// builds a new set, leaving the one stored in the inner plan intact, and that is why
		// bms_join may then consume it.
		inner = bms_difference(inner, nestloop_params);
		result = bms_join(result, inner);
		bms_free(inner_valid);
	}
	else
		result = bms_add_members(result, finalize_plan(root, plan->righttree, valid_params,
														scan_params));

	// Must precede the subset check, because for a ModifyTable the node's own number is in the
	// children's valid set but not in valid_params.
	if (locally_added >= 0)
		result = bms_del_member(result, locally_added);

	if (!bms_is_subset(result, valid_params))
		elog(ERROR, "plan should not reference subplan's variable");

	// Deleting members can leave an allocated set with nothing in it, so an empty result is stored
	// as null.
	if (bms_is_empty(result))
	{
		plan->extParam = nullptr;
		plan->allParam = nullptr;
	}
	else
	{
		// The two fields get separate sets because SS_finalize_plan later adds to and deletes from
		// them independently.
		plan->extParam = result;
		plan->allParam = bms_copy(result);
	}
	return plan->extParam;
}

}								/* namespace */

Node *
SS_replace_correlation_vars(PlannerInfo *root, Node *expr)
{
	return replace_correlation_vars_mutator(expr, root);
}

Param *
assign_nestloop_param_var(PlannerInfo *root, Var *var)
{
	return outer_var_to_param(root, var);
}

Param *
assign_nestloop_param_placeholdervar(PlannerInfo *root, PlaceHolderVar *phv)
{
	return outer_placeholder_to_param(root, phv);
}

// Takes a fresh number without entering it in plan_params. A plan may read it only if it becomes
// valid some other way, such as through an init plan's setParam.
Param *
make_exec_param(PlannerInfo *root, Oid paramtype, int32 paramtypmod, Oid paramcollid)
{
	return new_exec_param(root->glob->nParamExec++, paramtype, paramtypmod, paramcollid, -1);
}

// Reserves a bare number with no Param node and no type, for uses where the number itself is the
// signal.
int
SS_assign_special_param(PlannerInfo *root)
{
	return root->glob->nParamExec++;
}

// Finalises one query level's plan. The plans in root->init_plans must have been finalised before,
// since their extParam is read here.
void
SS_finalize_plan(PlannerInfo *root, Plan *plan, bool attach_initplans)
{
	Bitmapset  *init_ext = nullptr;
	Bitmapset  *init_set = nullptr;
	Cost		initplan_cost = 0;
	ListElement *lc;

	foreach(lc, root->init_plans)
	{
		SubPlan    *initsubplan = static_cast<SubPlan *>(lfirst(lc));
		Plan	   *initplan = subplan_of_run(root, initsubplan->plan_id);

		if (initplan == nullptr)
			elog(ERROR, "could not find plan for SubPlan referencing plan ID %d",
				 initsubplan->plan_id);
		init_ext = bms_add_members(init_ext, initplan->extParam);
		init_set = int_list_to_set(init_set, initsubplan->setParam);
		// Startup and one call are charged for each init plan, on the basis that it runs once and
		// its output is kept.
		initplan_cost += initsubplan->startup_cost + initsubplan->per_call_cost;
	}

	Bitmapset  *valid = bms_copy(init_set);

	// The walk starts at the parent: root's own nested-loop numbers become valid only below the
	// NestLoop that supplies them. From each outer level come its listed items, its init plans'
	// outputs and, if not negative, its work-table number.
	for (PlannerInfo *level = root->parent_info; level != nullptr; level = level->parent_info)
	{
		ListElement *lp;

		foreach(lp, level->plan_params)
			valid = bms_add_member(valid, static_cast<PlannerParamItem *>(lfirst(lp))->paramId);
		foreach(lp, level->init_plans)
			valid = int_list_to_set(valid, static_cast<SubPlan *>(lfirst(lp))->setParam);
		if (level->wt_param_id >= 0)
			valid = bms_add_member(valid, level->wt_param_id);
	}

	(void) finalize_plan(root, plan, valid, nullptr);
	bms_free(valid);

	if (attach_initplans)
	{
		plan->initPlan = root->init_plans;
		// Clearing the list hands the init plans over to this node, so a later call for the same
		// root cannot attach or charge them twice.
		root->init_plans = NIL;
		plan->allParam = bms_add_members(plan->allParam, init_ext);
		plan->allParam = bms_add_members(plan->allParam, init_set);
		// Needs of the init plans are added first and their outputs removed after, so an output
		// one init plan feeds to another also disappears. With the plan needing {5, 7} and an init
		// plan that needs {2} and sets 5, extParam ends as {2, 7} and allParam as {2, 5, 7}.
		plan->extParam = bms_add_members(plan->extParam, init_ext);
		plan->extParam = bms_del_members(plan->extParam, init_set);
		if (bms_is_empty(plan->extParam))
			plan->extParam = nullptr;
		if (bms_is_empty(plan->allParam))
			plan->allParam = nullptr;
		// The whole amount goes into startup as well as total cost, as if the init plans ran
		// before the first row.
		plan->startup_cost += initplan_cost;
		plan->total_cost += initplan_cost;
	}
}
