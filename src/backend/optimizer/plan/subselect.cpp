/*
 * subselect.cpp
 *	  WITH queries and sub-links of a query level, and the two
 *	  transformations that turn IN (sub-select) and EXISTS (sub-select) in
 *	  a qualifier into semi and anti joins.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_type_oids.h"
#include "executor/plancaps.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/subselect.h"
#include "optimizer/var.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteManip.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/syscache.h"

namespace
{

/* The Vars that stand for a sub-select's output columns, in column order. */
struct SublinkOutputVars
{
	List	   *vars;
};

Node *
replace_sublink_params_mutator(Node *node, void *context)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, Param))
	{
		auto	   *param = (Param *) node;

		if (param->paramkind == PARAM_SUBLINK)
		{
			List	   *vars = static_cast<SublinkOutputVars *>(context)->vars;

			if (param->paramid <= 0 || param->paramid > length(vars))
				elog(ERROR, "unexpected PARAM_SUBLINK ID: %d", param->paramid);
			return (Node *) copyObject((Var *) list_nth(vars, param->paramid - 1));
		}
	}
	return expression_tree_mutator(node, replace_sublink_params_mutator, context);
}

/* A semi or anti join over rarg with quals; the caller supplies larg. */
JoinExpr *
make_sublink_join(JoinType jointype, Node *rarg, Node *quals)
{
	JoinExpr   *result = makeNode(JoinExpr);

	result->jointype = jointype;
	result->isNatural = false;
	result->larg = nullptr;
	result->rarg = rarg;
	result->usingClause = NIL;
	result->quals = quals;
	result->alias = nullptr;
	result->rtindex = 0;
	return result;
}

/*
 * Whether an EXISTS sub-select can lose its output: no set operations,
 * grouping, limits or row locks that would change which rows exist.  On
 * success the target list and every list that only shapes the output are
 * cleared.
 */
bool
strip_exists_subquery(Query *query)
{
	if (query->commandType != CMD_SELECT || query->setOperations != nullptr || query->hasAggs ||
		query->hasWindowFuncs || query->hasModifyingCTE || query->havingQual != nullptr ||
		query->limitOffset != nullptr || query->limitCount != nullptr || query->rowMarks != NIL)
		return false;
	if (expression_returns_set((Node *) query->targetList))
		return false;
	query->targetList = NIL;
	query->groupClause = NIL;
	query->windowClause = NIL;
	query->distinctClause = NIL;
	query->sortClause = NIL;
	query->hasDistinctOn = false;
	return true;
}

}								/* namespace */

JoinExpr *
convert_ANY_sublink_to_join(PlannerInfo *root, SubLink *sublink, Relids available_rels)
{
	Query	   *parse = root->parse;
	auto	   *subselect = (Query *) sublink->subselect;

	/* a correlated sub-select cannot become a join partner */
	if (contain_vars_of_level((Node *) subselect, 1))
		return nullptr;

	Relids		upper_varnos = pull_varnos(sublink->testexpr);

	if (bms_is_empty(upper_varnos) || !bms_is_subset(upper_varnos, available_rels))
		return nullptr;
	if (contain_volatile_functions(sublink->testexpr))
		return nullptr;

	ParseState *pstate = make_parsestate(nullptr);
	RangeTblEntry *rte = addRangeTableEntryForSubquery(pstate, subselect, makeAlias("ANY_subquery", NIL),
													   false, false);

	parse->rtable = lappend(parse->rtable, rte);

	const int	rtindex = length(parse->rtable);
	SublinkOutputVars outputs{NIL};
	ListElement *l;

	foreach(l, subselect->targetList)
	{
		auto	   *tle = (TargetEntry *) lfirst(l);

		if (!tle->resjunk)
			outputs.vars = lappend(outputs.vars, makeVarFromTargetEntry(static_cast<uint32>(rtindex), tle));
	}

	RangeTblRef *rtr = makeNode(RangeTblRef);

	rtr->rtindex = rtindex;
	return make_sublink_join(JOIN_SEMI, (Node *) rtr,
							 replace_sublink_params_mutator(sublink->testexpr, &outputs));
}

JoinExpr *
convert_EXISTS_sublink_to_join(PlannerInfo *root, SubLink *sublink, bool under_not,
							   Relids available_rels)
{
	Query	   *parse = root->parse;
	auto	   *subselect = (Query *) sublink->subselect;

	if (subselect->cteList != NIL)
		return nullptr;
	subselect = copyObject(subselect);
	if (!strip_exists_subquery(subselect) || subselect->jointree->fromlist == NIL)
		return nullptr;

	Node	   *whereClause = subselect->jointree->quals;

	subselect->jointree->quals = nullptr;
	if (contain_vars_of_level((Node *) subselect, 1))
		return nullptr;
	if (!contain_vars_of_level(whereClause, 1) || contain_volatile_functions(whereClause))
		return nullptr;

	const int	rtoffset = length(parse->rtable);

	OffsetVarNodes((Node *) subselect, rtoffset, 0);
	OffsetVarNodes(whereClause, rtoffset, 0);
	IncrementVarSublevelsUp((Node *) subselect, -1, 1);
	IncrementVarSublevelsUp(whereClause, -1, 1);

	/* the parent's relations are the ones numbered up to the old range-table length */
	Relids		clause_varnos = pull_varnos(whereClause);
	Relids		upper_varnos = nullptr;
	int			varno;

	while ((varno = bms_first_member(clause_varnos)) >= 0)
	{
		if (varno <= rtoffset)
			upper_varnos = bms_add_member(upper_varnos, varno);
	}
	if (bms_is_empty(upper_varnos) || !bms_is_subset(upper_varnos, available_rels))
		return nullptr;

	parse->rtable = list_concat(parse->rtable, subselect->rtable);

	List	   *fromlist = subselect->jointree->fromlist;
	Node	   *rarg = length(fromlist) == 1 ? (Node *) lfirst(list_head(fromlist)) : (Node *) subselect->jointree;

	return make_sublink_join(under_not ? JOIN_ANTI : JOIN_SEMI, rarg, whereClause);
}

namespace
{

/* Type, typmod and collation of a plan's first output column (void when it has none, or it is junk). */
void
get_first_col_type(Plan *plan, Oid *coltype, int32 *coltypmod, Oid *colcollation)
{
	if (plan->targetlist != NIL)
	{
		auto	   *tent = (TargetEntry *) lfirst(list_head(plan->targetlist));

		if (!tent->resjunk)
		{
			*coltype = exprType((Node *) tent->expr);
			*coltypmod = exprTypmod((Node *) tent->expr);
			*colcollation = exprCollation((Node *) tent->expr);
			return;
		}
	}
	*coltype = type_oid::void_;
	*coltypmod = -1;
	*colcollation = InvalidOid;
}

/* Whether the plan's estimated output, stored in a hash table, stays within work_mem. */
bool
subplan_output_fits_work_mem(Plan *plan)
{
	const double tuple_size = MAXALIGN(plan->plan_width) + 24.0;

	return plan->plan_rows * tuple_size <= static_cast<double>(work_mem) * 1024.0;
}

/* Whether a two-argument operator can be evaluated through a hash table of its right-hand inputs. */
bool
hash_ok_operator(OpExpr *expr)
{
	const Oid	opid = expr->opno;

	if (list_length(expr->args) != 2)
		return false;
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(opid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for operator %u", opid);
	const auto *optup = vq_row_fixed_part<FormData_vq_operator>(tup);
	const bool	canhash = optup->oprcanhash;
	const Oid	oprcode = optup->oprcode;

	ReleaseSysCache(tup);

	/* array equality hashes only where the element type does */
	if (oprcode == fn_oid::array_eq)
		return op_hashjoinable(opid, exprType((Node *) lfirst(list_head(expr->args))));
	return canhash && func_strict(oprcode);
}

/* One hashable OpExpr, or an AND of such (an empty AND included). */
bool
test_expression_is_hashable(Node *testexpr)
{
	if (testexpr != nullptr && IsA(testexpr, OpExpr))
		return hash_ok_operator((OpExpr *) testexpr);
	if (and_clause(testexpr))
	{
		ListElement *l;

		foreach(l, ((BoolExpr *) testexpr)->args)
		{
			auto	   *andarg = (Node *) lfirst(l);

			if (!IsA(andarg, OpExpr) || !hash_ok_operator((OpExpr *) andarg))
				return false;
		}
		return true;
	}
	return false;
}

/*
 * One new execution Param per non-junk output column of the plan's target
 * list; their numbers go to *paramIds.
 */
List *
generate_subquery_params(PlannerInfo *root, List *tlist, List **paramIds)
{
	List	   *result = NIL;
	List	   *ids = NIL;
	ListElement *lc;

	foreach(lc, tlist)
	{
		auto	   *tent = (TargetEntry *) lfirst(lc);

		if (tent->resjunk)
			continue;
		Param	   *param = make_exec_param(root, exprType((Node *) tent->expr), exprTypmod((Node *) tent->expr),
											exprCollation((Node *) tent->expr));

		result = lappend(result, param);
		ids = lappend_int(ids, param->paramid);
	}
	*paramIds = ids;
	return result;
}

struct TestexprSubstitutes
{
	List	   *subst_nodes;
};

/* The test expression with every reference to the sub-select's n-th column replaced by the n-th substitute. */
Node *
convert_testexpr_mutator(Node *node, void *context)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, Param))
	{
		auto	   *param = (Param *) node;

		if (param->paramkind == PARAM_SUBLINK)
		{
			List	   *subst = static_cast<TestexprSubstitutes *>(context)->subst_nodes;

			if (param->paramid <= 0 || param->paramid > list_length(subst))
				elog(ERROR, "unexpected PARAM_SUBLINK ID: %d", param->paramid);
			return (Node *) copyObject((Node *) list_nth(subst, param->paramid - 1));
		}
	}
	/* a nested sub-link's own test expression refers to its own sub-select */
	if (IsA(node, SubLink))
		return node;
	return expression_tree_mutator(node, convert_testexpr_mutator, context);
}

Node *
convert_testexpr(Node *testexpr, List *subst_nodes)
{
	TestexprSubstitutes context{subst_nodes};

	return convert_testexpr_mutator(testexpr, &context);
}

/* Puts the plan and its level's record into the run's subplan lists; the new plan id. */
int
register_subplan(PlannerInfo *root, Plan *plan, PlannerInfo *subroot)
{
	root->glob->subplans = lappend(root->glob->subplans, plan);
	root->glob->subplan_infos = lappend(root->glob->subplan_infos, subroot);
	return list_length(root->glob->subplans);
}

/* "InitPlan N (returns $a,$b)" */
char *
initplan_name(int plan_id, List *setParam)
{
	StringInfoData buf;
	ListElement *lc;
	bool		first = true;

	initStringInfo(&buf);
	appendStringInfo(&buf, "InitPlan %d (returns ", plan_id);
	foreach(lc, setParam)
	{
		appendStringInfo(&buf, "%s$%d", first ? "" : ",", lfirst_int(lc));
		first = false;
	}
	appendStringInfoChar(&buf, ')');
	return buf.data;
}

/* "SubPlan N" or "CTE name" */
char *
plan_name_of(const char *kind, int plan_id, const char *name)
{
	StringInfoData buf;

	initStringInfo(&buf);
	if (name != nullptr)
		appendStringInfo(&buf, "%s %s", kind, name);
	else
		appendStringInfo(&buf, "%s %d", kind, plan_id);
	return buf.data;
}

SubPlan *
new_subplan(SubLinkType subLinkType, Plan *plan, bool unknownEqFalse)
{
	SubPlan    *splan = makeNode(SubPlan);

	splan->subLinkType = subLinkType;
	splan->testexpr = nullptr;
	splan->paramIds = NIL;
	get_first_col_type(plan, &splan->firstColType, &splan->firstColTypmod, &splan->firstColCollation);
	splan->useHashTable = false;
	splan->unknownEqFalse = unknownEqFalse;
	splan->setParam = NIL;
	splan->parParam = NIL;
	splan->args = NIL;
	return splan;
}

/* The node that replaces a planned sub-link: an initplan's Param(s) or a SubPlan. */
Node *
build_subplan(PlannerInfo *root, Plan *plan, PlannerInfo *subroot, List *plan_params, SubLinkType subLinkType,
			  Node *testexpr, bool adjust_testexpr, bool unknownEqFalse)
{
	SubPlan    *splan = new_subplan(subLinkType, plan, unknownEqFalse);
	ListElement *lc;

	/* the values a correlated sub-select reads from this level */
	foreach(lc, plan_params)
	{
		auto	   *pitem = (PlannerParamItem *) lfirst(lc);
		Node	   *arg = pitem->item;

		/* a sub-link inside a passed-down placeholder or aggregate belongs to this level */
		if (IsA(arg, PlaceHolderVar) || IsA(arg, Aggref))
			arg = SS_process_sublinks(root, arg, false);
		splan->parParam = lappend_int(splan->parParam, pitem->paramId);
		splan->args = lappend(splan->args, arg);
	}

	Node	   *result = nullptr;
	bool		isInitPlan = false;
	const bool	uncorrelated = splan->parParam == NIL;

	if (uncorrelated && subLinkType == EXISTS_SUBLINK)
	{
		Param	   *prm = make_exec_param(root, type_oid::bool_, -1, InvalidOid);

		splan->setParam = lappend_int(NIL, prm->paramid);
		isInitPlan = true;
		result = (Node *) prm;
	}
	else if (uncorrelated && subLinkType == EXPR_SUBLINK)
	{
		auto	   *te = (TargetEntry *) lfirst(list_head(plan->targetlist));
		Param	   *prm = make_exec_param(root, exprType((Node *) te->expr), exprTypmod((Node *) te->expr),
										  exprCollation((Node *) te->expr));

		splan->setParam = lappend_int(NIL, prm->paramid);
		isInitPlan = true;
		result = (Node *) prm;
	}
	else if (uncorrelated && subLinkType == ARRAY_SUBLINK)
	{
		auto	   *te = (TargetEntry *) lfirst(list_head(plan->targetlist));
		const Oid	elemtype = exprType((Node *) te->expr);
		const Oid	arraytype = get_array_type(elemtype);

		if (!OidIsValid(arraytype))
			elog(ERROR, "could not find array type for datatype %s", format_type_be(elemtype));
		Param	   *prm = make_exec_param(root, arraytype, exprTypmod((Node *) te->expr),
										  exprCollation((Node *) te->expr));

		splan->setParam = lappend_int(NIL, prm->paramid);
		isInitPlan = true;
		result = (Node *) prm;
	}
	else if (uncorrelated && subLinkType == ROWCOMPARE_SUBLINK)
	{
		List	   *params = generate_subquery_params(root, plan->targetlist, &splan->paramIds);

		result = convert_testexpr(testexpr, params);
		splan->setParam = list_copy(splan->paramIds);
		isInitPlan = true;
	}
	else
	{
		if (testexpr != nullptr && adjust_testexpr)
		{
			List	   *params = generate_subquery_params(root, plan->targetlist, &splan->paramIds);

			splan->testexpr = convert_testexpr(testexpr, params);
		}
		else
			splan->testexpr = testexpr;

		if (subLinkType == ANY_SUBLINK && uncorrelated && subplan_output_fits_work_mem(plan) &&
			test_expression_is_hashable(splan->testexpr))
			splan->useHashTable = true;
		else if (uncorrelated && enable_material && !ExecMaterializesOutput(nodeTag(plan)))
			plan = materialize_finished_plan(plan);	/* re-reads come from the stored rows */
		result = (Node *) splan;
	}

	splan->plan_id = register_subplan(root, plan, subroot);
	if (isInitPlan)
		root->init_plans = lappend(root->init_plans, splan);

	/* an uncorrelated plain subplan is read from the start again and again */
	if (uncorrelated && !isInitPlan && !splan->useHashTable)
		root->glob->rewindPlanIDs = bms_add_member(root->glob->rewindPlanIDs, splan->plan_id);

	if (isInitPlan)
		splan->plan_name = initplan_name(splan->plan_id, splan->setParam);
	else
		splan->plan_name = plan_name_of("SubPlan", splan->plan_id, nullptr);

	cost_subplan(root, splan, plan);
	return result;
}

struct ExistsRewritePair
{
	Node	   *outer;
	Node	   *inner;
	Oid			opno;
	Oid			inputcollid;
};

ExistsRewritePair *
make_rewrite_pair(Node *outer, Node *inner, Oid opno, Oid inputcollid)
{
	auto	   *pair = palloc_object<ExistsRewritePair>();

	pair->outer = outer;
	pair->inner = inner;
	pair->opno = opno;
	pair->inputcollid = inputcollid;
	return pair;
}

/*
 * A correlated EXISTS whose WHERE clause equates outer expressions with
 * inner ones, as "(outer, ...) = ANY (SELECT inner, ...)" with the other
 * conditions left in the sub-select: its hashed form.  The query has been
 * stripped already.
 */
bool
rewrite_exists_as_any(PlannerInfo *root, Query *query, Node **testexpr, List **paramIds)
{
	Node	   *whereClause = query->jointree->quals;

	query->jointree->quals = nullptr;
	if (contain_vars_of_level((Node *) query, 1))
		return false;
	if (contain_volatile_functions(whereClause))
		return false;

	whereClause = eval_const_expressions(root, whereClause);
	whereClause = (Node *) canonicalize_qual((Expr *) whereClause);

	List	   *clauses = make_ands_implicit((Expr *) whereClause);
	List	   *newWhere = NIL;
	List	   *pairs = NIL;
	ListElement *lc;

	foreach(lc, clauses)
	{
		auto	   *clause = (Node *) lfirst(lc);

		if (IsA(clause, OpExpr) && hash_ok_operator((OpExpr *) clause))
		{
			auto	   *opexpr = (OpExpr *) clause;
			Node	   *leftop = (Node *) lfirst(list_head(opexpr->args));
			Node	   *rightop = (Node *) lfirst(lnext(list_head(opexpr->args)));

			if (contain_vars_of_level(leftop, 1))
			{
				pairs = lappend(pairs, make_rewrite_pair(leftop, rightop, opexpr->opno, opexpr->inputcollid));
				continue;
			}
			if (contain_vars_of_level(rightop, 1))
			{
				const Oid	commutator = get_commutator(opexpr->opno);

				if (!OidIsValid(commutator))
					return false;
				opexpr->opno = commutator;
				opexpr->opfuncid = InvalidOid;
				if (!hash_ok_operator(opexpr))
					return false;
				pairs = lappend(pairs, make_rewrite_pair(rightop, leftop, commutator, opexpr->inputcollid));
				continue;
			}
		}
		newWhere = lappend(newWhere, clause);
	}

	if (pairs == NIL)
		return false;
	if (contain_vars_of_level((Node *) newWhere, 1))
		return false;
	if (root->parse->hasAggs && contain_aggs_of_level((Node *) newWhere, 1))
		return false;
	foreach(lc, pairs)
	{
		auto	   *pair = static_cast<ExistsRewritePair *>(lfirst(lc));

		if (contain_vars_of_level(pair->inner, 1))
			return false;
		if (root->parse->hasAggs && contain_aggs_of_level(pair->inner, 1))
			return false;
		if (contain_vars_of_level(pair->outer, 0))
			return false;
		if (contain_subplans(pair->outer))
			return false;
	}

	/* the outer sides now belong to the parent level */
	foreach(lc, pairs)
	{
		auto	   *pair = static_cast<ExistsRewritePair *>(lfirst(lc));

		IncrementVarSublevelsUp(pair->outer, -1, 1);
	}
	if (newWhere != NIL)
		query->jointree->quals = (Node *) make_ands_explicit(newWhere);

	List	   *tlist = NIL;
	List	   *conditions = NIL;
	List	   *ids = NIL;
	int16		resno = 1;

	foreach(lc, pairs)
	{
		auto	   *pair = static_cast<ExistsRewritePair *>(lfirst(lc));
		Param	   *param = make_exec_param(root, exprType(pair->inner), exprTypmod(pair->inner),
											exprCollation(pair->inner));

		tlist = lappend(tlist, makeTargetEntry((Expr *) pair->inner, resno++, nullptr, false));
		Expr	   *cond = make_opclause(pair->opno, type_oid::bool_, false, (Expr *) pair->outer,
										 (Expr *) param, InvalidOid, pair->inputcollid);

		conditions = lappend(conditions, cond);
		ids = lappend_int(ids, param->paramid);
	}
	query->targetList = tlist;
	*testexpr = (Node *) make_ands_explicit(conditions);
	*paramIds = ids;
	return true;
}

/*
 * Plans one sub-link's sub-select and builds what replaces it.  Planning
 * changes the query it is given, so it works on a copy of the sub-select
 * when the sub-link belongs to the statement itself, whose tree may reach
 * one sub-select from two places.  Below the top level the sub-select is
 * already part of a copy that the planner made for the level (every
 * level below the top plans one, see also plan_setop_leaf), reached from
 * nowhere else; copying it again would copy every sub-select nested in it
 * once per level above it.  An EXISTS is copied in any case, since its
 * query is planned a second time in another form.
 */
Node *
plan_sublink(PlannerInfo *root, Query *orig_subquery, SubLinkType subLinkType, Node *testexpr, bool isTopQual)
{
	Query	   *subquery = root->parent_info == nullptr || subLinkType == EXISTS_SUBLINK
		? copyObject(orig_subquery) : orig_subquery;
	bool		simple_exists = false;

	if (subLinkType == EXISTS_SUBLINK)
		simple_exists = strip_exists_subquery(subquery);

	/* EXISTS needs one row, ALL and ANY about half on average, the others all of them */
	double		tuple_fraction = 0.0;

	if (subLinkType == EXISTS_SUBLINK)
		tuple_fraction = 1.0;
	else if (subLinkType == ALL_SUBLINK || subLinkType == ANY_SUBLINK)
		tuple_fraction = 0.5;

	PlannerInfo *subroot = nullptr;
	Plan	   *plan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);
	List	   *plan_params = root->plan_params;

	root->plan_params = NIL;

	Node	   *result = build_subplan(root, plan, subroot, plan_params, subLinkType, testexpr, true, isTopQual);

	if (simple_exists && IsA(result, SubPlan))
	{
		Node	   *newtestexpr = nullptr;
		List	   *paramIds = NIL;

		subquery = copyObject(orig_subquery);
		(void) strip_exists_subquery(subquery);
		if (rewrite_exists_as_any(root, subquery, &newtestexpr, &paramIds))
		{
			plan = subquery_planner(root->glob, subquery, root, false, 0.0, &subroot);
			plan_params = root->plan_params;
			root->plan_params = NIL;

			if (subplan_output_fits_work_mem(plan))
			{
				auto	   *hashplan = (SubPlan *) build_subplan(root, plan, subroot, plan_params, ANY_SUBLINK,
																  newtestexpr, false, true);

				hashplan->paramIds = paramIds;

				AlternativeSubPlan *asplan = makeNode(AlternativeSubPlan);

				asplan->subplans = lappend(lappend(NIL, result), hashplan);
				return (Node *) asplan;
			}
		}
	}
	return result;
}

struct SublinkReplacingContext
{
	PlannerInfo *root;
	bool		isTopQual;
};

Node *
sublink_replacing_mutator(Node *node, void *context)
{
	auto	   *ctx = static_cast<SublinkReplacingContext *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, SubLink))
	{
		auto	   *sublink = (SubLink *) node;
		SublinkReplacingContext inner{ctx->root, false};
		Node	   *testexpr = sublink_replacing_mutator(sublink->testexpr, &inner);

		return plan_sublink(ctx->root, (Query *) sublink->subselect, sublink->subLinkType, testexpr,
							ctx->isTopQual);
	}
	/* these belong to an outer level, whose sub-links are planned when they are passed down */
	if (IsA(node, PlaceHolderVar) && ((PlaceHolderVar *) node)->phlevelsup > 0)
		return node;
	if (IsA(node, Aggref) && ((Aggref *) node)->agglevelsup > 0)
		return node;

	/* inside a top-level AND/OR a NULL result counts as false as well */
	const bool	is_and = and_clause(node);

	if (is_and || or_clause(node))
	{
		List	   *newargs = NIL;
		ListElement *l;

		foreach(l, ((BoolExpr *) node)->args)
		{
			Node	   *newarg = sublink_replacing_mutator((Node *) lfirst(l), ctx);

			if (is_and ? and_clause(newarg) : or_clause(newarg))
				newargs = list_concat(newargs, list_copy(((BoolExpr *) newarg)->args));
			else
				newargs = lappend(newargs, newarg);
		}
		return (Node *) (is_and ? make_andclause(newargs) : make_orclause(newargs));
	}

	SublinkReplacingContext inner{ctx->root, false};

	return expression_tree_mutator(node, sublink_replacing_mutator, &inner);
}

}								/* namespace */

Node *
SS_process_sublinks(PlannerInfo *root, Node *expr, bool is_qual)
{
	SublinkReplacingContext context{root, is_qual};

	return sublink_replacing_mutator(expr, &context);
}

void
SS_process_ctes(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->parse->cteList)
	{
		auto	   *cte = (CommonTableExpr *) lfirst(lc);
		const CmdType cmdType = ((Query *) cte->ctequery)->commandType;

		/* an unreferenced SELECT is never run; a data-modifying item always is */
		if (cte->cterefcount == 0 && cmdType == CMD_SELECT)
		{
			root->cte_plan_ids = lappend_int(root->cte_plan_ids, -1);
			continue;
		}

		Query	   *subquery = copyObject((Query *) cte->ctequery);
		PlannerInfo *subroot = nullptr;
		Plan	   *plan = subquery_planner(root->glob, subquery, root, cte->cterecursive, 0.0, &subroot);

		if (root->plan_params != NIL)
			elog(ERROR, "unexpected outer reference in CTE query");

		SubPlan    *splan = new_subplan(CTE_SUBLINK, plan, false);

		splan->setParam = lappend_int(NIL, SS_assign_special_param(root));
		splan->plan_id = register_subplan(root, plan, subroot);
		root->init_plans = lappend(root->init_plans, splan);
		root->cte_plan_ids = lappend_int(root->cte_plan_ids, splan->plan_id);
		splan->plan_name = plan_name_of("CTE", 0, cte->ctename);
		cost_subplan(root, splan, plan);
	}
}

Param *
SS_make_initplan_from_plan(PlannerInfo *root, Plan *plan, Oid resulttype, int32 resulttypmod,
						   Oid resultcollation)
{
	SS_finalize_plan(root, plan, false);

	SubPlan    *splan = new_subplan(EXPR_SUBLINK, plan, false);

	splan->plan_id = register_subplan(root, plan, root);
	root->init_plans = lappend(root->init_plans, splan);
	cost_subplan(root, splan, plan);

	Param	   *prm = make_exec_param(root, resulttype, resulttypmod, resultcollation);

	splan->setParam = lappend_int(NIL, prm->paramid);
	splan->plan_name = initplan_name(splan->plan_id, splan->setParam);
	return prm;
}
