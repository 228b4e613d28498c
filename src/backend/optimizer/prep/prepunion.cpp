/*
 * prepunion.cpp
 *	  Inheritance sets as append relations, and the recursive union of a
 *	  recursive WITH item.
 */
#include "vortaq.h"

#include "catalog/vq_class.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/tlist.h"
#include "parser/parse_coerce.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/syscache.h"

namespace
{

bool
relation_has_children(Oid relid)
{
	HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(relid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", relid);

	const bool	result = vq_row_fixed_part<FormData_vq_class>(tup)->relhassubclass;

	ReleaseSysCache(tup);
	return result;
}

/*
 * The output columns of one arm of a recursive union, over the arm's plan:
 * constants copied up, other columns referenced (and coerced or relabelled
 * to the union's column type and collation).
 */
List *
recursion_arm_tlist(List *colTypes, List *colCollations, uint32 varno, List *input_tlist, List *refnames_tlist)
{
	List	   *tlist = NIL;
	const ListElement *ct = list_head(colTypes);
	const ListElement *cc = list_head(colCollations);
	const ListElement *it = list_head(input_tlist);
	const ListElement *rt = list_head(refnames_tlist);
	int16		resno = 1;

	for (; ct != nullptr && cc != nullptr && it != nullptr && rt != nullptr;
		 ct = lnext(ct), cc = lnext(cc), it = lnext(it), rt = lnext(rt))
	{
		const Oid	colType = lfirst_oid(ct);
		const Oid	colColl = lfirst_oid(cc);
		auto	   *inputtle = static_cast<TargetEntry *>(lfirst(it));
		auto	   *reftle = static_cast<TargetEntry *>(lfirst(rt));
		Node	   *expr;

		if (inputtle->expr != nullptr && IsA(inputtle->expr, Const))
			expr = (Node *) inputtle->expr;
		else
			expr = (Node *) makeVar(varno, inputtle->resno, exprType((Node *) inputtle->expr),
									exprTypmod((Node *) inputtle->expr), exprCollation((Node *) inputtle->expr), 0);
		if (exprType(expr) != colType)
			expr = coerce_to_common_type(nullptr, expr, colType, "UNION/INTERSECT/EXCEPT");
		if (exprCollation(expr) != colColl)
			expr = (Node *) makeRelabelType((Expr *) expr, exprType(expr), exprTypmod(expr), colColl,
											COERCE_IMPLICIT_CAST);
		tlist = lappend(tlist, makeTargetEntry((Expr *) expr, resno++, pstrdup(reftle->resname), false));
	}
	return tlist;
}

/* One arm of the recursive union: its sub-select planned, under a SubqueryScan. */
Plan *
plan_recursion_arm(Node *arm, PlannerInfo *root, double tuple_fraction, List *colTypes, List *colCollations,
				   List *refnames_tlist)
{
	if (!IsA(arm, RangeTblRef))
	{
		/* stand-in [grouping-set-operations] until set operations */
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("UNION, INTERSECT and EXCEPT are not available yet")));
	}

	const int	rtindex = ((RangeTblRef *) arm)->rtindex;
	auto	   *rte = static_cast<RangeTblEntry *>(list_nth(root->parse->rtable, rtindex - 1));
	RelOptInfo *rel = build_simple_rel(root, rtindex, RELOPT_BASEREL);
	PlannerInfo *subroot = nullptr;
	Plan	   *subplan = subquery_planner(root->glob, rte->subquery, root, false, tuple_fraction, &subroot);

	rel->subplan = subplan;
	rel->subroot = subroot;
	if (root->plan_params != NIL)
		elog(ERROR, "unexpected outer reference in set operation subquery");

	List	   *tlist = recursion_arm_tlist(colTypes, colCollations, static_cast<uint32>(rtindex),
											subplan->targetlist, refnames_tlist);
	Plan	   *plan = (Plan *) make_subqueryscan(tlist, NIL, static_cast<uint32>(rtindex), subplan);

	/* the scan passes rows through: the sub-plan's costs and estimates */
	plan->startup_cost = subplan->startup_cost;
	plan->total_cost = subplan->total_cost;
	plan->plan_rows = subplan->plan_rows;
	plan->plan_width = subplan->plan_width;
	return plan;
}

/*
 * The union's output columns over its two inputs: a column's typmod is the
 * one both inputs agree on, else -1.
 */
List *
recursion_output_tlist(List *colTypes, List *colCollations, List *input_plans, List *refnames_tlist)
{
	List	   *tlist = NIL;
	const ListElement *ct = list_head(colTypes);
	const ListElement *cc = list_head(colCollations);
	const ListElement *rt = list_head(refnames_tlist);
	int16		resno = 1;

	for (; ct != nullptr && cc != nullptr && rt != nullptr; ct = lnext(ct), cc = lnext(cc), rt = lnext(rt))
	{
		const Oid	colType = lfirst_oid(ct);
		int32		colTypmod = -1;
		bool		first = true;
		const ListElement *lp;

		foreach(lp, input_plans)
		{
			auto	   *subplan = static_cast<Plan *>(lfirst(lp));
			auto	   *subtle = static_cast<TargetEntry *>(list_nth(subplan->targetlist, resno - 1));
			const int32 subtypmod = exprTypmod((Node *) subtle->expr);

			if (first)
			{
				colTypmod = subtypmod;
				first = false;
			}
			else if (exprType((Node *) subtle->expr) != colType || subtypmod != colTypmod)
				colTypmod = -1;
		}

		auto	   *reftle = static_cast<TargetEntry *>(lfirst(rt));
		Var		   *var = makeVar(0, resno, colType, colTypmod, lfirst_oid(cc), 0);

		tlist = lappend(tlist, makeTargetEntry((Expr *) var, resno, pstrdup(reftle->resname), false));
		resno++;
	}
	return tlist;
}

}								/* namespace */

Plan *
generate_recursion_plan(SetOperationStmt *setOp, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
						List **sortClauses)
{
	if (setOp->op != SETOP_UNION)
		elog(ERROR, "only UNION queries can be recursive");

	/* the recursive arm's work-table scan reads the sizes of the non-recursive one */
	Plan	   *lplan = plan_recursion_arm(setOp->larg, root, tuple_fraction, setOp->colTypes,
										   setOp->colCollations, refnames_tlist);

	root->recursion_base_plan = lplan;

	Plan	   *rplan = plan_recursion_arm(setOp->rarg, root, tuple_fraction, setOp->colTypes,
										   setOp->colCollations, refnames_tlist);

	root->recursion_base_plan = nullptr;

	List	   *tlist = recursion_output_tlist(setOp->colTypes, setOp->colCollations,
											   lappend(lappend(NIL, lplan), rplan), refnames_tlist);
	List	   *groupList = NIL;
	long		numGroups = 0;

	if (!setOp->all)
	{
		/* UNION removes duplicates through a hash table of the rows seen */
		groupList = copyObject(setOp->groupClauses);

		ListElement *lg = list_head(groupList);
		ListElement *lt;
		uint32		ref = 1;

		foreach(lt, tlist)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(lt));

			if (tle->resjunk || lg == nullptr)
				continue;
			tle->ressortgroupref = ref;
			static_cast<SortGroupClause *>(lfirst(lg))->tleSortGroupRef = ref;
			ref++;
			lg = lnext(lg);
		}
		if (!grouping_is_hashable(groupList))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("could not implement recursive UNION"),
					 errdetail("All column datatypes must be hashable.")));

		const double dNumGroups = lplan->plan_rows + rplan->plan_rows * 10;

		numGroups = dNumGroups < 2147483647.0 ? static_cast<long>(dNumGroups) : 2147483647L;
	}

	Plan	   *plan = (Plan *) make_recursive_union(tlist, lplan, rplan, root->wt_param_id, groupList, numGroups);

	*sortClauses = NIL;
	return plan;
}

Plan *
plan_recursive_set_operation(PlannerInfo *root, double tuple_fraction, List **sortClauses)
{
	Query	   *parse = root->parse;
	auto	   *topop = (SetOperationStmt *) parse->setOperations;

	setup_simple_rel_arrays(root);

	/* the leftmost arm's sub-select names the columns */
	Node	   *node = topop->larg;

	while (node != nullptr && IsA(node, SetOperationStmt))
		node = ((SetOperationStmt *) node)->larg;
	if (node == nullptr || !IsA(node, RangeTblRef))
		elog(ERROR, "unrecognized node type: %d", node != nullptr ? static_cast<int>(nodeTag(node)) : 0);
	auto	   *leftmostRTE = static_cast<RangeTblEntry *>(list_nth(parse->rtable, ((RangeTblRef *) node)->rtindex - 1));

	return generate_recursion_plan(topop, root, tuple_fraction, leftmostRTE->subquery->targetList, sortClauses);
}

/*
 * An entry whose table has no children loses its inheritance flag (it is
 * planned alone, as the full expansion would leave it); one with children
 * is refused rather than planned without them.
 */
/* stand-in [inheritance-expansion] until inheritance expansion */
void
expand_inherited_tables(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->parse->rtable)
	{
		auto	   *rte = (RangeTblEntry *) lfirst(lc);

		if (rte->rtekind != RTE_RELATION || !rte->inh)
			continue;
		if (relation_has_children(rte->relid))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("planning of tables with inheritance children is not available yet")));
		rte->inh = false;
	}
}

/* stand-in [inheritance-expansion] until inheritance expansion */
Node *
adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo)
{
	(void) root;
	(void) node;
	(void) appinfo;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("planning of tables with inheritance children is not available yet")));
	return nullptr;				/* not reached */
}
