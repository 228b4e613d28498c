/*
 * prepunion.cpp
 *	  Set operations planned straight into plan nodes (UNION, INTERSECT,
 *	  EXCEPT and the recursive UNION of WITH RECURSIVE), and inheritance
 *	  sets expanded into append relations with the translation of parent
 *	  expressions to each member.
 */
#include "vortaq.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/inheritance.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/tlist.h"
#include "parser/parse_coerce.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"

namespace
{

// Planning is mutually recursive, hence this forward declaration. A leaf goes through
// plan_setop_leaf, an operation through union_plan or generate_nonunion_plan, and the latter two
// come back here for their inputs. The caller hands down the column types and collations it wants,
// and a flag of 0 or 1 when it must tell two inputs apart, else -1. It gets back the sort order in
// sortClauses, NIL meaning none known, and a group estimate in pNumGroups unless that pointer is
// null.
Plan	   *recurse_set_operations(Node *setOp, PlannerInfo *root, double tuple_fraction, List *colTypes,
								   List *colCollations, bool junkOK, int flag, List *refnames_tlist,
								   List **sortClauses, double *pNumGroups);

/* A copy of a target entry's name, or null for an unnamed one. */
char *
copy_resname(const TargetEntry *tle)
{
	return tle->resname != nullptr ? pstrdup(tle->resname) : nullptr;
}

/*
 * The target list a set-operation input shows its parent: one entry per
 * set-operation column, coerced to the column's type and collation, plus
 * the junk "flag" constant when flag >= 0.
 */
List *
setop_output_tlist(List *colTypes, List *colCollations, int flag, uint32 varno, bool copy_constants,
				   List *input_tlist, List *refnames_tlist)
{
	// The four lists are walked in step, driven by colTypes. A shorter companion list raises the
	// error below, while surplus entries in the input or name list, such as trailing junk, are
	// simply not looked at.
	List	   *tlist = NIL;
	int16		resno = 1;
	ListElement *ctlc = list_head(colTypes);
	ListElement *cclc = list_head(colCollations);
	ListElement *itlc = list_head(input_tlist);
	ListElement *rtlc = list_head(refnames_tlist);

	for (; ctlc != nullptr; ctlc = lnext(ctlc))
	{
		if (cclc == nullptr || itlc == nullptr || rtlc == nullptr)
			elog(ERROR, "wrong number of tlist entries");

		const Oid	colType = lfirst_oid(ctlc);
		const Oid	colColl = lfirst_oid(cclc);
		auto	   *inputtle = static_cast<TargetEntry *>(lfirst(itlc));
		auto	   *reftle = static_cast<TargetEntry *>(lfirst(rtlc));
		Node	   *expr;

		// With copy_constants the literal itself is pulled up, so that the coercion below works on
		// the constant and not on a reference to it. Leaves ask for this; the projection made in
		// recurse_set_operations does not.
		if (copy_constants && inputtle->expr != nullptr && IsA(inputtle->expr, Const))
			expr = reinterpret_cast<Node *>(inputtle->expr);
		else
		{
			Node	   *input = reinterpret_cast<Node *>(inputtle->expr);

			// The Var must carry the type, modifier and collation the input really emits. What the
			// parent wants instead is wrapped around it by the next two steps.
			expr = reinterpret_cast<Node *>(makeVar(varno, inputtle->resno, exprType(input), exprTypmod(input),
													exprCollation(input), 0));
		}
		// Type comes before collation: the coerced expression can have a different collation from
		// the input, and the second test must look at the final one. The relabel only changes the
		// declared collation and converts no data.
		if (exprType(expr) != colType)
			expr = coerce_to_common_type(nullptr, expr, colType, "UNION/INTERSECT/EXCEPT");
		if (exprCollation(expr) != colColl)
			expr = reinterpret_cast<Node *>(makeRelabelType(reinterpret_cast<Expr *>(expr), exprType(expr),
															 exprTypmod(expr), colColl, COERCE_IMPLICIT_CAST));
		tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(expr), resno++, copy_resname(reftle), false));

		cclc = lnext(cclc);
		itlc = lnext(itlc);
		rtlc = lnext(rtlc);
	}

	if (flag >= 0)
	{
		// resno now stands one past the last column, so with three columns the flag is entry 4.
		// generate_nonunion_plan relies on that position when it tells the SetOp where to find the
		// flag.
		Expr	   *expr = reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32),
															   Int32GetDatum(flag), false, true));

		tlist = lappend(tlist, makeTargetEntry(expr, resno, pstrdup("flag"), true));
	}
	return tlist;
}

/*
 * The target list of an Append over set-operation inputs: column
 * references (varno 0) whose modifier is the one every input agrees on,
 * else -1; with add_flag the junk "flag" column follows.
 */
List *
append_output_tlist(List *colTypes, List *colCollations, bool add_flag, List *input_plans,
					List *refnames_tlist)
{
	const int	colcount = list_length(colTypes);
	// An operation may have no columns at all; one element is allocated even then, so the request
	// is never for zero elements.
	int32	   *colTypmods = palloc_array<int32>(colcount > 0 ? colcount : 1);
	bool		first = true;
	ListElement *planl;

	foreach(planl, input_plans)
	{
		auto	   *subplan = static_cast<Plan *>(lfirst(planl));
		ListElement *curColType = list_head(colTypes);
		int			colindex = 0;
		ListElement *subtlist;

		foreach(subtlist, subplan->targetlist)
		{
			auto	   *subtle = static_cast<TargetEntry *>(lfirst(subtlist));

			if (subtle->resjunk)
				continue;
			// Besides reporting a surplus column, this test keeps colindex below colcount, and so
			// the writes to colTypmods inside the array.
			if (curColType == nullptr)
				elog(ERROR, "wrong number of tlist entries");

			const int32 subtypmod = exprTypmod(reinterpret_cast<Node *>(subtle->expr));

			// The first input seeds the modifier, and a later one that differs resets it to -1.
			// Modifiers 14, 14 and 24 take the column through 14, 14 and -1. Once at -1 it stays
			// there, since a further input either agrees on -1 or differs and sets it again.
			if (first)
				colTypmods[colindex] = subtypmod;
			else if (exprType(reinterpret_cast<Node *>(subtle->expr)) != lfirst_oid(curColType) ||
					 subtypmod != colTypmods[colindex])
				colTypmods[colindex] = -1;
			curColType = lnext(curColType);
			colindex++;
		}
		if (curColType != nullptr)
			elog(ERROR, "wrong number of tlist entries");
		first = false;
	}

	List	   *tlist = NIL;
	int16		resno = 1;
	int			colindex = 0;
	ListElement *curColType = list_head(colTypes);
	ListElement *curColCollation = list_head(colCollations);
	ListElement *ref_tl_item = list_head(refnames_tlist);

	for (; curColType != nullptr; curColType = lnext(curColType))
	{
		// When input_plans is empty, first is still true and nothing has been stored in
		// colTypmods, so -1 is used without reading the array.
		Expr	   *expr = reinterpret_cast<Expr *>(makeVar(0, resno, lfirst_oid(curColType),
															 first ? -1 : colTypmods[colindex],
															 lfirst_oid(curColCollation), 0));

		tlist = lappend(tlist, makeTargetEntry(expr, resno++,
											   copy_resname(static_cast<TargetEntry *>(lfirst(ref_tl_item))),
											   false));
		colindex++;
		curColCollation = lnext(curColCollation);
		ref_tl_item = lnext(ref_tl_item);
	}

	if (add_flag)
	{
		Expr	   *expr = reinterpret_cast<Expr *>(makeVar(0, resno, type_oid::int4, -1, InvalidOid, 0));

		tlist = lappend(tlist, makeTargetEntry(expr, resno, pstrdup("flag"), true));
	}
	pfree(colTypmods);
	return tlist;
}

/*
 * The operation's group clauses, numbered 1, 2, ... together with the
 * non-junk entries of tlist, so that sorting and grouping find their
 * columns.
 */
List *
setop_group_clauses(SetOperationStmt *op, List *targetlist)
{
	// The clauses are copied because the numbers written below belong to one plan's target list,
	// and the parse tree must keep its own. The target entries, by contrast, are changed in place,
	// so a caller has to pass the very list its plan node uses.
	auto	   *grouplist = static_cast<List *>(copyObject(op->groupClauses));
	ListElement *lg = list_head(grouplist);
	uint32		refno = 1;
	ListElement *lt;

	foreach(lt, targetlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(lt));

		if (tle->resjunk)
			continue;
		// Without any clauses no entry is numbered and the result is NIL, which union_dedup_plan
		// and generate_nonunion_plan take as a reason to return the bare Append.
		if (lg == nullptr)
			break;

		auto	   *sgc = static_cast<SortGroupClause *>(lfirst(lg));

		// The shared number is what ties a clause to its column. Junk entries were skipped above,
		// so the flag never becomes part of the grouping key, and equal rows from both inputs land
		// in the same group.
		tle->ressortgroupref = refno;
		sgc->tleSortGroupRef = refno;
		refno++;
		lg = lnext(lg);
	}
	return grouplist;
}

// Group estimates are doubles and may be larger than the plan node's count should hold. The
// comparison comes before the cast because converting an out-of-range double is undefined. An
// estimate of 1234.7 becomes 1234, and 5e9 becomes INT_MAX.
long
clamp_group_count_to_int(double groups)
{
	return groups < static_cast<double>(INT_MAX) ? static_cast<long>(groups) : static_cast<long>(INT_MAX);
}

/*
 * Whether to implement a duplicate-removing operation by hashing rather
 * than by sorting its (unordered) input.
 */
bool
choose_hashed_setop(PlannerInfo *root, List *groupClauses, Plan *input_plan, double dNumGroups,
					double dNumOutputRows, double tuple_fraction, const char *construct)
{
	// The tests run from hard limits to preferences: what the column types allow, then the
	// enable_hashagg setting, then memory, and cost last. A later test is reached only if the
	// earlier ones left both methods open.
	const int	numGroupCols = list_length(groupClauses);
	const bool	can_sort = grouping_is_sortable(groupClauses);
	const bool	can_hash = grouping_is_hashable(groupClauses);

	// If just one method is possible it is taken at once, whatever enable_hashagg, work_mem or the
	// costs would say.
	if (can_hash != can_sort)
		return can_hash;
	if (!can_hash)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not implement %s", construct),
				 errdetail("Some of the datatypes only support hashing, while others only support sorting.")));

	if (!enable_hashagg)
		return false;

	/* A hash table that would not fit in work_mem is never chosen. */
	const double hashentrysize = static_cast<double>(MAXALIGN(input_plan->plan_width) + 16);

	// work_mem is in kilobytes. With a width of 40 an entry counts 40 + 16 = 56 bytes, so 100000
	// groups need 5.6 million bytes. That is more than the 4194304 bytes of a work_mem of 4096,
	// and sorting is chosen; 50000 groups would fit, and the costs would decide.
	if (hashentrysize * dNumGroups > work_mem * 1024.0)
		return false;

	Path		hashed_p {};
	Path		sorted_p {};

	// The hashed path reads the input directly, so the input's own costs go straight into the
	// aggregate's estimate.
	cost_agg(&hashed_p, root, AGG_HASHED, nullptr, numGroupCols, dNumGroups, input_plan->startup_cost,
			 input_plan->total_cost, input_plan->plan_rows);

	sorted_p.startup_cost = input_plan->startup_cost;
	sorted_p.total_cost = input_plan->total_cost;
	// The sorted path is priced in stages in a single Path: the input's total cost feeds the sort,
	// and the sort's result feeds the grouping step. Each call overwrites sorted_p, so the order
	// of the calls matters.
	cost_sort(&sorted_p, root, NIL, sorted_p.total_cost, input_plan->plan_rows, input_plan->plan_width, 0.0,
			  work_mem, -1.0);
	cost_group(&sorted_p, root, numGroupCols, dNumGroups, sorted_p.startup_cost, sorted_p.total_cost,
			   input_plan->plan_rows);

	// A tuple_fraction of 1 or more is an absolute row count, but the comparison wants a share of
	// the output. For 10 rows wanted out of 200 expected it becomes 0.05.
	if (tuple_fraction >= 1.0)
		tuple_fraction /= dNumOutputRows;
	return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

/* Duplicate removal over the Append of a UNION: a hashed Agg, or a Sort and a Unique. */
Plan *
union_dedup_plan(SetOperationStmt *op, Plan *plan, PlannerInfo *root, double tuple_fraction, List **sortClauses)
{
	// This must come before either plan is built, since the Agg, the Sort and the Unique find
	// their columns through the numbers it writes into the Append's target list.
	List	   *groupList = setop_group_clauses(op, plan->targetlist);

	if (groupList == NIL)
	{
		*sortClauses = NIL;
		return plan;
	}

	/* Every input row is taken to be distinct (the worst case). */
	const double dNumGroups = plan->plan_rows;

	if (choose_hashed_setop(root, groupList, plan, dNumGroups, dNumGroups, tuple_fraction, "UNION"))
	{
		// Hashing emits groups in no useful order, so the caller is told NIL. The sorted variant
		// below reports groupList instead.
		plan = reinterpret_cast<Plan *>(make_agg(root, plan->targetlist, NIL, AGG_HASHED, nullptr,
												 list_length(groupList),
												 extract_grouping_cols(groupList, plan->targetlist),
												 extract_grouping_ops(groupList),
												 clamp_group_count_to_int(dNumGroups), plan));
		*sortClauses = NIL;
		return plan;
	}
	// Unique only compares neighbouring rows, so the Sort beneath it has to use the same clauses.
	// Sorting on anything else could leave duplicates apart.
	plan = reinterpret_cast<Plan *>(make_sort_from_sortclauses(root, groupList, plan));
	plan = reinterpret_cast<Plan *>(make_unique(plan, groupList));
	plan->plan_rows = dNumGroups;
	*sortClauses = groupList;
	return plan;
}

/*
 * The plans of a UNION's inputs, with nested UNIONs of the same kind and
 * column types folded in (a UNION ALL below a UNION may be folded, never
 * the reverse).  The right side is planned first; its plans still come
 * after the left side's.
 */
List *
collect_union_inputs(Node *setOp, PlannerInfo *root, double tuple_fraction, SetOperationStmt *top_union,
					 List *refnames_tlist)
{
	if (IsA(setOp, SetOperationStmt))
	{
		auto	   *op = reinterpret_cast<SetOperationStmt *>(setOp);

		// (A UNION ALL B) UNION C folds into three inputs, because the outer step removes the
		// duplicates anyway. (A UNION B) UNION ALL C must not fold, or duplicates between A and B
		// would survive. The column types have to match because the folded inputs are coerced
		// straight to top_union's types.
		if (op->op == top_union->op && (op->all == top_union->all || op->all) &&
			equal(op->colTypes, top_union->colTypes))
		{
			List	   *right = collect_union_inputs(op->rarg, root, tuple_fraction, top_union, refnames_tlist);
			List	   *left = collect_union_inputs(op->larg, root, tuple_fraction, top_union, refnames_tlist);

			return list_concat(left, right);
		}
	}

	List	   *child_sortclauses = NIL;

	// An input that cannot be folded is planned as a unit. No flag is needed, as a UNION does not
	// care which side a row came from, and the input's sort order is dropped because an Append
	// does not preserve it.
	return lappend(NIL, recurse_set_operations(setOp, root, tuple_fraction, top_union->colTypes,
											   top_union->colCollations, false, -1, refnames_tlist,
											   &child_sortclauses, nullptr));
}

// Both sides are flattened into a single Append, and a UNION without ALL puts duplicate removal on
// top of it. For UNION ALL the caller's tuple_fraction goes unchanged to each input, since any one
// of them might supply every row that is fetched.
Plan *
union_plan(SetOperationStmt *op, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
		   List **sortClauses, double *pNumGroups)
{
	/* Duplicate removal reads every input row. */
	if (!op->all)
		tuple_fraction = 0.0;

	List	   *right = collect_union_inputs(op->rarg, root, tuple_fraction, op, refnames_tlist);
	List	   *left = collect_union_inputs(op->larg, root, tuple_fraction, op, refnames_tlist);
	List	   *planlist = list_concat(left, right);
	List	   *tlist = append_output_tlist(op->colTypes, op->colCollations, false, planlist, refnames_tlist);
	Plan	   *plan = reinterpret_cast<Plan *>(make_append(planlist, tlist));

	if (op->all)
		*sortClauses = NIL;
	else
		plan = union_dedup_plan(op, plan, root, tuple_fraction, sortClauses);

	// After duplicate removal this is still the Append's row count, as union_dedup_plan counts
	// each input row as its own group.
	if (pNumGroups != nullptr)
		*pNumGroups = plan->plan_rows;
	return plan;
}

/* INTERSECT and EXCEPT: a SetOp over the Append of the two flagged inputs. */
Plan *
generate_nonunion_plan(SetOperationStmt *op, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
					   List **sortClauses, double *pNumGroups)
{
	List	   *child_sortclauses = NIL;
	double		dLeftGroups = 0;
	double		dRightGroups = 0;
	// A tuple_fraction of 0.0 asks for a plan that is cheapest for the full result, as both inputs
	// have to be read before groups can be compared. The left rows are marked 0 and the right rows
	// 1, which is all the SetOp has to tell them apart once they are appended.
	Plan	   *lplan = recurse_set_operations(op->larg, root, 0.0, op->colTypes, op->colCollations, false, 0,
											   refnames_tlist, &child_sortclauses, &dLeftGroups);
	Plan	   *rplan = recurse_set_operations(op->rarg, root, 0.0, op->colTypes, op->colCollations, false, 1,
											   refnames_tlist, &child_sortclauses, &dRightGroups);
	List	   *planlist;
	int			firstFlag;

	/* The input with fewer groups is read first, so that the hash table stays small. */
	if (op->op == SETOP_EXCEPT || dLeftGroups <= dRightGroups)
	{
		// EXCEPT is not symmetric and keeps its left input first whatever the sizes. INTERSECT may
		// swap: with 1000 groups on the left and 50 on the right, the right input is read first
		// and firstFlag becomes 1.
		planlist = lappend(lappend(NIL, lplan), rplan);
		firstFlag = 0;
	}
	else
	{
		planlist = lappend(lappend(NIL, rplan), lplan);
		firstFlag = 1;
	}

	List	   *tlist = append_output_tlist(op->colTypes, op->colCollations, true, planlist, refnames_tlist);
	Plan	   *plan = reinterpret_cast<Plan *>(make_append(planlist, tlist));
	// tlist is the same list the Append was just given, so the numbers written here are seen by
	// the Sort and the SetOp above it.
	List	   *groupList = setop_group_clauses(op, tlist);

	if (groupList == NIL)
	{
		*sortClauses = NIL;
		return plan;
	}

	double		dNumGroups;
	double		dNumOutputRows;
	const char *construct;

	if (op->op == SETOP_EXCEPT)
	{
		// EXCEPT can only return what the left input holds. Its group count bounds the plain form,
		// and its row count bounds the ALL form.
		dNumGroups = dLeftGroups;
		dNumOutputRows = op->all ? lplan->plan_rows : dNumGroups;
		construct = "EXCEPT";
	}
	else
	{
		// A group survives INTERSECT only if both sides have it, so the smaller side is the upper
		// bound. With 1000 and 50 groups the estimate is 50.
		dNumGroups = std::fmin(dLeftGroups, dRightGroups);
		dNumOutputRows = op->all ? std::fmin(lplan->plan_rows, rplan->plan_rows) : dNumGroups;
		construct = "INTERSECT";
	}

	const bool	use_hash = choose_hashed_setop(root, groupList, plan, dNumGroups, dNumOutputRows,
											   tuple_fraction, construct);

	// The sorted form of SetOp needs the rows of a group next to each other. The hashed form takes
	// the Append directly, in the input order set up above.
	if (!use_hash)
		plan = reinterpret_cast<Plan *>(make_sort_from_sortclauses(root, groupList, plan));

	SetOpCmd	cmd;

	switch (op->op)
	{
		case SETOP_INTERSECT:
			cmd = op->all ? SETOPCMD_INTERSECT_ALL : SETOPCMD_INTERSECT;
			break;
		case SETOP_EXCEPT:
			cmd = op->all ? SETOPCMD_EXCEPT_ALL : SETOPCMD_EXCEPT;
			break;
		default:
			elog(ERROR, "unrecognized set op: %d", static_cast<int>(op->op));
			__builtin_unreachable();
	}

	// The flag follows the data columns, hence the length of colTypes plus one. firstFlag only has
	// a meaning for hashing, where one input arrives completely before the other; a sort mixes the
	// two, so -1 is passed.
	plan = reinterpret_cast<Plan *>(make_setop(cmd, use_hash ? SETOP_HASHED : SETOP_SORTED, plan, groupList,
											   static_cast<int16>(list_length(op->colTypes) + 1),
											   use_hash ? firstFlag : -1, clamp_group_count_to_int(dNumGroups),
											   dNumOutputRows));

	*sortClauses = use_hash ? NIL : groupList;
	if (pNumGroups != nullptr)
		*pNumGroups = dNumGroups;
	return plan;
}

/* A leaf sub-select: planned on its own and read through a subquery scan. */
Plan *
plan_setop_leaf(RangeTblRef *rtr, PlannerInfo *root, double tuple_fraction, List *colTypes, List *colCollations,
				int flag, List *refnames_tlist, List **sortClauses, double *pNumGroups)
{
	// The array is indexed by the range table number itself, without subtracting 1.
	// setup_simple_rel_arrays fills it, so plan_set_operations has to call that before any leaf is
	// planned.
	RangeTblEntry *rte = root->range_entry_array[rtr->rtindex];

	/* a level below the top plans a copy the planner made (plan_sublink relies on it) */
	Query	   *subquery = root->parent_info == nullptr ? copyObject(rte->subquery) : rte->subquery;
	RelOptInfo *rel = build_simple_rel(root, rtr->rtindex, RELOPT_BASEREL);
	PlannerInfo *subroot = nullptr;
	Plan	   *subplan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);

	// The plan and its planner state are kept on the relation so that later steps can find them by
	// the leaf's range table number.
	rel->subplan = subplan;
	rel->subroot = subroot;

	// A leaf must be plannable without values from this query level. Leftover parameters would
	// mean that it refers to something here, and no node above it would supply them.
	if (root->plan_params != NIL)
		elog(ERROR, "unexpected outer reference in set operation subquery");

	if (pNumGroups != nullptr)
	{
		// Grouping, DISTINCT, HAVING or aggregates mean the rows are already close to distinct, so
		// the row count serves as the group count. Otherwise the number of distinct combinations
		// of the output columns is estimated.
		if (subquery->groupClause != NIL || subquery->distinctClause != NIL || subroot->hasHavingQual ||
			subquery->hasAggs)
			*pNumGroups = subplan->plan_rows;
		else
			*pNumGroups = estimate_num_groups(subroot, get_tlist_exprs(subquery->targetList, false),
											  subplan->plan_rows);
	}

	List	   *tlist = setop_output_tlist(colTypes, colCollations, flag, static_cast<uint32>(rtr->rtindex), true,
										   subplan->targetlist, refnames_tlist);

	*sortClauses = NIL;
	// The order is reported as unknown even if the subquery happens to sort its rows.
	return reinterpret_cast<Plan *>(make_subqueryscan(tlist, NIL, static_cast<uint32>(rtr->rtindex), subplan));
}

// A leaf builds its target list to the caller's order, while an operation produces its own column
// types first and may need a projection afterwards. junkOK says whether junk columns in the result
// are acceptable; only plan_set_operations passes true, for the topmost operation.
Plan *
recurse_set_operations(Node *setOp, PlannerInfo *root, double tuple_fraction, List *colTypes, List *colCollations,
					   bool junkOK, int flag, List *refnames_tlist, List **sortClauses, double *pNumGroups)
{
	if (IsA(setOp, RangeTblRef))
		return plan_setop_leaf(reinterpret_cast<RangeTblRef *>(setOp), root, tuple_fraction, colTypes,
							   colCollations, flag, refnames_tlist, sortClauses, pNumGroups);

	if (IsA(setOp, SetOperationStmt))
	{
		auto	   *op = reinterpret_cast<SetOperationStmt *>(setOp);
		// The operation plans with its own colTypes, which can differ from what the parent wants.
		// In (int4 UNION int4) UNION ALL numeric the inner result is int4, and the Result node
		// added below converts it. Its Vars use varno 0, meaning the output columns of the plan
		// directly beneath.
		Plan	   *plan = op->op == SETOP_UNION
			? union_plan(op, root, tuple_fraction, refnames_tlist, sortClauses, pNumGroups)
			: generate_nonunion_plan(op, root, tuple_fraction, refnames_tlist, sortClauses, pNumGroups);

		/* A projection gives the parent the column types, collations and flag it asked for. */
		if (flag >= 0 || !tlist_same_datatypes(plan->targetlist, colTypes, junkOK) ||
			!tlist_same_collations(plan->targetlist, colCollations, junkOK))
			plan = reinterpret_cast<Plan *>(
				make_result(root, setop_output_tlist(colTypes, colCollations, flag, 0, false, plan->targetlist,
													 refnames_tlist),
							nullptr, plan));
		return plan;
	}

	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(setOp)));
	__builtin_unreachable();
}

/* The RecursiveUnion of a recursive WITH item: its work table reads the non-recursive input's rows. */
Plan *
generate_recursion_plan(SetOperationStmt *setOp, PlannerInfo *root, double tuple_fraction, List *refnames_tlist,
						List **sortClauses)
{
	if (setOp->op != SETOP_UNION)
		elog(ERROR, "only UNION queries can be recursive");

	List	   *child_sortclauses = NIL;
	Plan	   *lplan = recurse_set_operations(setOp->larg, root, tuple_fraction, setOp->colTypes,
											   setOp->colCollations, false, -1, refnames_tlist,
											   &child_sortclauses, nullptr);

	// The left side has to be planned first, because its plan is the only source for estimating
	// the work table that the right side scans. The pointer is set just for that stretch and
	// cleared afterwards, so no later planning mistakes it for its own.
	root->recursion_base_plan = lplan;

	Plan	   *rplan = recurse_set_operations(setOp->rarg, root, tuple_fraction, setOp->colTypes,
											   setOp->colCollations, false, -1, refnames_tlist,
											   &child_sortclauses, nullptr);

	root->recursion_base_plan = nullptr;

	List	   *tlist = append_output_tlist(setOp->colTypes, setOp->colCollations, false,
											lappend(lappend(NIL, lplan), rplan), refnames_tlist);
	List	   *groupList = NIL;
	long		numGroups = 0;

	if (!setOp->all)
	{
		// Duplicates must be caught across all iterations, so a RecursiveUnion looks rows up in a
		// hash table and has no sorted variant. Unlike the other operations, a column type that
		// cannot be hashed is therefore an error here.
		groupList = setop_group_clauses(setOp, tlist);
		if (!grouping_is_hashable(groupList))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("could not implement recursive UNION"),
					 errdetail("All column datatypes must be hashable.")));
		// The recursive side is assumed to run about ten times. With 100 rows on the left and 50
		// per round on the right, the table is sized for 600 groups.
		numGroups = clamp_group_count_to_int(lplan->plan_rows + rplan->plan_rows * 10);
	}

	*sortClauses = NIL;
	return reinterpret_cast<Plan *>(make_recursive_union(tlist, lplan, rplan, root->wt_param_id, groupList,
														 numGroups));
}

/* ---- inheritance expansion ---- */

/*
 * For each parent column in order, the child column it is (a Var of the
 * child's entry), or null for a dropped parent column.
 */
List *
make_inh_translation_list(Relation oldrelation, Relation newrelation, uint32 newvarno)
{
	TupleDesc	old_tupdesc = RelationGetDescr(oldrelation);
	TupleDesc	new_tupdesc = RelationGetDescr(newrelation);
	const int	oldnatts = old_tupdesc->natts;
	const int	newnatts = new_tupdesc->natts;
	List	   *vars = NIL;

	for (int old_attno = 0; old_attno < oldnatts; old_attno++)
	{
		const AttributeRecord *att = old_tupdesc->attrs[old_attno];

		if (att->attisdropped)
		{
			// The null holds the dropped column's place. Users of the list take element n - 1 for
			// parent column n, so leaving it out would shift every later column.
			vars = lappend(vars, nullptr);
			continue;
		}

		const char *attname = att->attname;
		int			new_attno;

		// The parent is also a member of its own set. Its columns map to themselves, and no name
		// lookup or type check is needed.
		if (oldrelation == newrelation)
			new_attno = old_attno;
		else
		{
			// A match must be live and inherited. A column the child merely defined itself under
			// the same name does not count, as attinhcount is zero for it.
			auto		inherited_named = [&](int i) {
				const AttributeRecord *att2 = new_tupdesc->attrs[i];

				return !att2->attisdropped && att2->attinhcount != 0 && strcmp(attname, att2->attname) == 0;
			};

			/* Usually the column is at the same position. */
			if (old_attno < newnatts && inherited_named(old_attno))
				new_attno = old_attno;
			else
			{
				// The position differs when, for example, the child had columns of its own before
				// it joined the parent. A parent's second column may then be found as the child's
				// fourth, and the Var gets number 4.
				for (new_attno = 0; new_attno < newnatts; new_attno++)
				{
					if (inherited_named(new_attno))
						break;
				}
				if (new_attno >= newnatts)
					elog(ERROR, "could not find inherited attribute \"%s\" of relation \"%s\"", attname,
						 RelationGetRelationName(newrelation));
			}

			const AttributeRecord *att2 = new_tupdesc->attrs[new_attno];

			// The Var below is built from the parent's type, modifier and collation, so a child
			// column that differed in any of them would be read wrongly.
			if (att->atttypid != att2->atttypid || att->atttypmod != att2->atttypmod)
				elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's type", attname,
					 RelationGetRelationName(newrelation));
			if (att->attcollation != att2->attcollation)
				elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's collation", attname,
					 RelationGetRelationName(newrelation));
		}
		vars = lappend(vars, makeVar(newvarno, static_cast<int16>(new_attno + 1), att->atttypid, att->atttypmod,
									 att->attcollation, 0));
	}
	return vars;
}

/*
 * The column bits of a parent's privilege set moved to the child: system
 * columns keep theirs, a whole-row bit selects every translated column,
 * and each user column's bit goes to the child column of the same name.
 */
Bitmapset *
translate_column_privileges(const Bitmapset *parent_privs, List *translated_vars)
{
	// Column numbers are stored shifted by FirstLowInvalidHeapAttributeNumber, so that negative
	// system columns fit into the set. Were that constant -8, column 3 would be member 11 and the
	// whole-row bit member 8. The child never gets the whole-row bit itself: it may have columns
	// the parent lacks, which the query does not touch.
	Bitmapset  *child_privs = nullptr;
	const bool	whole_row = bms_is_member(0 - FirstLowInvalidHeapAttributeNumber, parent_privs);

	for (int attno = FirstLowInvalidHeapAttributeNumber + 1; attno < 0; attno++)
	{
		if (bms_is_member(attno - FirstLowInvalidHeapAttributeNumber, parent_privs))
			child_privs = bms_add_member(child_privs, attno - FirstLowInvalidHeapAttributeNumber);
	}

	int			attno = 0;
	ListElement *lc;

	foreach(lc, translated_vars)
	{
		auto	   *var = static_cast<Var *>(lfirst(lc));

		// The counter advances before the null test, so a dropped parent column still uses up its
		// number.
		attno++;
		if (var == nullptr)
			continue;
		if (whole_row || bms_is_member(attno - FirstLowInvalidHeapAttributeNumber, parent_privs))
			child_privs = bms_add_member(child_privs, var->varattno - FirstLowInvalidHeapAttributeNumber);
	}
	return child_privs;
}

// These kinds take real row locks, so the members need the stronger RowShareLock. A mark such as
// ROW_MARK_COPY locks no row, and AccessShareLock is enough for it.
bool
row_mark_locks_rows(RowMarkKind kind)
{
	return kind == ROW_MARK_EXCLUSIVE || kind == ROW_MARK_NOKEYEXCLUSIVE || kind == ROW_MARK_SHARE ||
		kind == ROW_MARK_KEYSHARE;
}

/* One table entry marked for inheritance becomes an append relation over its members. */
void
expand_one_inherited_entry(PlannerInfo *root, RangeTblEntry *rte, uint32 rti)
{
	Query	   *parse = root->parse;

	if (rte->rtekind != RTE_RELATION || !rte->inh)
		return;

	const Oid	parentOID = rte->relid;

	// For a table, inh must remain set only if append relation entries are made for it. Each early
	// exit from here on therefore clears the flag, and the table is then treated as a plain one.
	if (!has_subclass(parentOID))
	{
		rte->inh = false;
		return;
	}

	PlanRowMark *oldrc = get_plan_rowmark(root->rowMarks, rti);
	int32		lockmode;

	// Members are locked as strongly as their use requires: for writing if this is the target of
	// the command, for row locking if a mark asks for it, otherwise for reading.
	if (static_cast<int>(rti) == parse->resultRelation)
		lockmode = RowExclusiveLock;
	else if (oldrc != nullptr && row_mark_locks_rows(oldrc->markType))
		lockmode = RowShareLock;
	else
		lockmode = AccessShareLock;

	// The lock on each member is taken here, while the set is being collected, which is why the
	// tables can be opened with NoLock below.
	List	   *inhOIDs = find_all_inheritors(parentOID, lockmode, nullptr);

	// The list contains the parent itself, so one element means there are no children after all.
	// has_subclass is only a cheap first test.
	if (list_length(inhOIDs) < 2)
	{
		rte->inh = false;
		return;
	}
	// preprocess_targetlist adds the "tableoid" junk column only for marks with isParent set,
	// since a ctid alone does not say which member a row came from. The expansion must therefore
	// run before the target list is completed.
	if (oldrc != nullptr)
		oldrc->isParent = true;

	Relation	oldrelation = heap_open(parentOID, NoLock);
	List	   *appinfos = NIL;
	ListElement *l;

	foreach(l, inhOIDs)
	{
		const Oid	childOID = lfirst_oid(l);
		// The parent appears as a member too and gets a second range table entry, but its relation
		// is already open. It is reused here and closed once, after the loop.
		Relation	newrelation = childOID == parentOID ? oldrelation : heap_open(childOID, NoLock);

		/* Another session's temporary table cannot be read here: leave it out. */
		if (childOID != parentOID && RelationIsOtherTemp(newrelation))
		{
			// The lock is given back at once, since this table takes no part in the query.
			relation_close(newrelation, lockmode);
			continue;
		}

		// The copy keeps the alias and the other properties of the parent's entry. inh is cleared
		// because the list already holds descendants of every depth, so a member must not be
		// expanded again.
		auto	   *childrte = static_cast<RangeTblEntry *>(copyObject(rte));

		childrte->relid = childOID;
		childrte->relkind = newrelation->classRow->relkind;
		childrte->inh = false;
		childrte->requiredPerms = 0;	/* access is checked on the parent's entry */
		parse->rtable = lappend(parse->rtable, childrte);

		// Range table numbers start at 1, so the length after the append is the new entry's
		// number. Appending to a table of 3 entries gives member number 4.
		const uint32 childRTindex = static_cast<uint32>(list_length(parse->rtable));
		AppendRelInfo *appinfo = makeNode(AppendRelInfo);

		appinfo->parent_relid = rti;
		appinfo->child_relid = childRTindex;
		appinfo->parent_reltype = oldrelation->classRow->reltype;
		appinfo->child_reltype = newrelation->classRow->reltype;
		appinfo->translated_vars = make_inh_translation_list(oldrelation, newrelation, childRTindex);
		appinfo->parent_reloid = parentOID;
		// The entries are gathered locally and reach the root only at the end, once it is known
		// that at least two members remain.
		appinfos = lappend(appinfos, appinfo);

		if (childOID != parentOID)
		{
			// The parent's own member entry keeps the copied sets, as its column numbers are the
			// same.
			childrte->selectedCols = translate_column_privileges(rte->selectedCols, appinfo->translated_vars);
			childrte->modifiedCols = translate_column_privileges(rte->modifiedCols, appinfo->translated_vars);
		}

		if (oldrc != nullptr)
		{
			PlanRowMark *newrc = makeNode(PlanRowMark);

			// prti ties the member's mark to the parent's, and preprocess_targetlist skips marks
			// whose rti and prti differ. The shared rowmarkId makes a member use the parent's junk
			// columns: with id 5 these are "ctid5" and "tableoid5".
			newrc->rti = childRTindex;
			newrc->prti = rti;
			newrc->rowmarkId = oldrc->rowmarkId;
			newrc->markType = oldrc->markType;
			newrc->noWait = oldrc->noWait;
			newrc->isParent = false;
			root->rowMarks = lappend(root->rowMarks, newrc);
		}

		// Closing with NoLock keeps the lock taken by find_all_inheritors, so the member cannot
		// change its definition between planning and execution.
		if (childOID != parentOID)
			relation_close(newrelation, NoLock);
	}
	relation_close(oldrelation, NoLock);

	/* Only the parent itself is left: it is scanned as a plain table. */
	if (list_length(appinfos) < 2)
	{
		rte->inh = false;
		return;
	}
	root->append_rel_list = list_concat(root->append_rel_list, appinfos);
}

/* ---- translation from a parent to a member ---- */

struct AdjustAppendrelContext
{
	// Passed through the tree mutators as their context pointer. The root is needed only for the
	// range table, from which the column names of a constructed row are taken.
	PlannerInfo *root;
	AppendRelInfo *appinfo;
};

// Without the parent in the set, the caller's own set is returned unchanged. Otherwise a copy is
// edited, since the original may be shared with other nodes and the member functions work in
// place. Replacing 1 by 7 in {1, 4} gives {4, 7}.
Relids
swap_relid_in_set(Relids relids, uint32 oldrelid, uint32 newrelid)
{
	if (!bms_is_member(static_cast<int>(oldrelid), relids))
		return relids;
	relids = bms_copy(relids);
	relids = bms_del_member(relids, static_cast<int>(oldrelid));
	return bms_add_member(relids, static_cast<int>(newrelid));
}

// The branches of a UNION ALL have no parent table, so there may be no name to look up, and "?" is
// printed instead.
[[noreturn]] void
report_missing_parent_attribute(const AppendRelInfo *appinfo, int attno)
{
	const char *relname = OidIsValid(appinfo->parent_reloid) ? get_rel_name(appinfo->parent_reloid) : nullptr;

	elog(ERROR, "attribute %d of relation \"%s\" does not exist", attno, relname != nullptr ? relname : "?");
	__builtin_unreachable();
}

Node	   *adjust_appendrel_attrs_mutator(Node *node, void *context);

// The attribute number decides. A positive one is replaced by the translated expression, which
// need not be a Var; zero is a whole row and must keep the parent's row type; a negative one only
// changes its relation. The copy comes first, so the caller's tree is left alone, and Vars of
// other relations or outer query levels are returned as they are.
Node *
translate_parent_var(Var *var, AdjustAppendrelContext *ctx)
{
	AppendRelInfo *appinfo = ctx->appinfo;

	var = static_cast<Var *>(copyObject(var));
	if (var->varlevelsup != 0 || var->varno != appinfo->parent_relid)
		return reinterpret_cast<Node *>(var);

	var->varno = appinfo->child_relid;
	var->varnoold = appinfo->child_relid;
	if (var->varattno > 0)
	{
		if (var->varattno > list_length(appinfo->translated_vars))
			report_missing_parent_attribute(appinfo, var->varattno);

		// The list counts from 0, so column 3 is element 2. A null there marks a dropped parent
		// column, which no valid expression can refer to. The result is copied because every
		// reference to the column draws on the same element.
		auto	   *newnode = static_cast<Node *>(list_nth(appinfo->translated_vars, var->varattno - 1));

		if (newnode == nullptr)
			report_missing_parent_attribute(appinfo, var->varattno);
		return static_cast<Node *>(copyObject(newnode));
	}
	if (var->varattno == 0)
	{
		if (OidIsValid(appinfo->child_reltype))
		{
			if (appinfo->parent_reltype != appinfo->child_reltype)
			{
				ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);

				// The Var now yields the child's row, and the conversion around it turns that into
				// the parent's row type. Expressions further up were built for the parent's type
				// and still fit.
				var->vartype = appinfo->child_reltype;
				r->arg = reinterpret_cast<Expr *>(var);
				r->resulttype = appinfo->parent_reltype;
				r->convertformat = COERCE_IMPLICIT_CAST;
				r->location = -1;
				return reinterpret_cast<Node *>(r);
			}
			return reinterpret_cast<Node *>(var);
		}

		/* A member without a row type (a UNION ALL branch): the row built from its columns. */
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(
			list_nth(ctx->root->parse->rtable, static_cast<int>(appinfo->parent_relid) - 1));
		RowConstructorExpr *rowexpr = makeNode(RowConstructorExpr);

		rowexpr->args = static_cast<List *>(copyObject(appinfo->translated_vars));
		rowexpr->row_typeid = var->vartype;
		rowexpr->row_format = COERCE_IMPLICIT_CAST;
		rowexpr->colnames = static_cast<List *>(copyObject(rte->eref->colnames));
		rowexpr->location = -1;
		return reinterpret_cast<Node *>(rowexpr);
	}
	/* A system column keeps its number. */
	return reinterpret_cast<Node *>(var);
}

// The structure is copied as a whole, and then whatever depends on the relation is replaced.
// Fields not named below are still shared with the original, so they must not be modified through
// the copy. A null orclause stays null, as the mutator passes null through.
RestrictInfo *
translate_restrictinfo(RestrictInfo *oldinfo, AdjustAppendrelContext *ctx)
{
	const uint32 parent = ctx->appinfo->parent_relid;
	const uint32 child = ctx->appinfo->child_relid;
	RestrictInfo *newinfo = makeNode(RestrictInfo);

	*newinfo = *oldinfo;
	newinfo->clause = reinterpret_cast<Expr *>(
		adjust_appendrel_attrs_mutator(reinterpret_cast<Node *>(oldinfo->clause), ctx));
	newinfo->orclause = reinterpret_cast<Expr *>(
		adjust_appendrel_attrs_mutator(reinterpret_cast<Node *>(oldinfo->orclause), ctx));
	newinfo->clause_relids = swap_relid_in_set(oldinfo->clause_relids, parent, child);
	newinfo->required_relids = swap_relid_in_set(oldinfo->required_relids, parent, child);
	newinfo->outer_relids = swap_relid_in_set(oldinfo->outer_relids, parent, child);
	newinfo->nullable_relids = swap_relid_in_set(oldinfo->nullable_relids, parent, child);
	newinfo->left_relids = swap_relid_in_set(oldinfo->left_relids, parent, child);
	newinfo->right_relids = swap_relid_in_set(oldinfo->right_relids, parent, child);

	/* Costs and selectivities are the child's own, computed again when needed. */
	newinfo->evaluation_cost_startup = -1;
	newinfo->norm_selec = -1;
	newinfo->outer_selec = -1;
	// These cached members belong to the parent's expressions, so the child starts without them.
	newinfo->left_em = nullptr;
	newinfo->right_em = nullptr;
	newinfo->merge_scan_selectivity_cache = NIL;
	newinfo->left_hash_bucket_estimate = -1;
	newinfo->right_hash_bucket_estimate = -1;
	return newinfo;
}

// Returns a translated copy and leaves the input tree unchanged. Besides Vars, several node types
// store relation numbers in plain fields or sets that the generic mutator does not know about.
// Each of them needs its own branch here, or the copy would go on pointing at the parent.
Node *
adjust_appendrel_attrs_mutator(Node *node, void *context)
{
	auto	   *ctx = static_cast<AdjustAppendrelContext *>(context);
	AppendRelInfo *appinfo = ctx->appinfo;

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
		return translate_parent_var(reinterpret_cast<Var *>(node), ctx);
	if (IsA(node, CurrentOfExpr))
	{
		auto	   *cexpr = static_cast<CurrentOfExpr *>(copyObject(node));

		if (cexpr->cvarno == appinfo->parent_relid)
			cexpr->cvarno = appinfo->child_relid;
		return reinterpret_cast<Node *>(cexpr);
	}
	if (IsA(node, RangeTblRef))
	{
		auto	   *rtr = static_cast<RangeTblRef *>(copyObject(node));

		if (rtr->rtindex == static_cast<int>(appinfo->parent_relid))
			rtr->rtindex = static_cast<int>(appinfo->child_relid);
		return reinterpret_cast<Node *>(rtr);
	}
	if (IsA(node, JoinExpr))
	{
		// The generic mutator copies the join and translates what lies below it. The node it
		// returns is new, so its rtindex can then be changed in place.
		auto	   *j = reinterpret_cast<JoinExpr *>(
			expression_tree_mutator(node, adjust_appendrel_attrs_mutator, context));

		if (j->rtindex == static_cast<int>(appinfo->parent_relid))
			j->rtindex = static_cast<int>(appinfo->child_relid);
		return reinterpret_cast<Node *>(j);
	}
	if (IsA(node, PlaceHolderVar))
	{
		auto	   *phv = reinterpret_cast<PlaceHolderVar *>(
			expression_tree_mutator(node, adjust_appendrel_attrs_mutator, context));

		// A placeholder with a nonzero phlevelsup belongs to an outer query, whose relation
		// numbers have nothing to do with this range table.
		if (phv->phlevelsup == 0)
			phv->phrels = swap_relid_in_set(phv->phrels, appinfo->parent_relid, appinfo->child_relid);
		return reinterpret_cast<Node *>(phv);
	}
	if (IsA(node, RestrictInfo))
		return reinterpret_cast<Node *>(translate_restrictinfo(reinterpret_cast<RestrictInfo *>(node), ctx));
	return expression_tree_mutator(node, adjust_appendrel_attrs_mutator, context);
}

/*
 * An UPDATE target list renumbered to the child's column numbers; when any
 * number changed, the entries are put in the child's column order and the
 * junk entries numbered after them.
 */
List *
adjust_inherited_tlist(List *tlist, AppendRelInfo *appinfo)
{
	// The first pass writes new column numbers straight into the entries. That is acceptable
	// because adjust_appendrel_attrs passes in the target list of a query that was just copied.
	bool		changed_it = false;
	ListElement *tl;

	foreach(tl, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(tl));

		if (tle->resjunk)
			continue;
		if (tle->resno <= 0 || tle->resno > list_length(appinfo->translated_vars))
			report_missing_parent_attribute(appinfo, tle->resno);

		auto	   *childvar = static_cast<Node *>(list_nth(appinfo->translated_vars, tle->resno - 1));

		// An UPDATE stores into a real column, so the translation must be a plain Var; a null or
		// any other expression gives no column to assign to.
		if (childvar == nullptr || !IsA(childvar, Var))
			report_missing_parent_attribute(appinfo, tle->resno);

		const int16 childattno = reinterpret_cast<Var *>(childvar)->varattno;

		if (tle->resno != childattno)
		{
			// If the parent has columns (a, b) and the child has (x, a, b), entries 1 and 2 become
			// 2 and 3.
			tle->resno = childattno;
			changed_it = true;
		}
	}
	// When the columns sit at the same positions the list is still in order and is returned as it
	// is.
	if (!changed_it)
		return tlist;

	List	   *new_tlist = NIL;
	int16		attrno;
	bool		more = true;

	// Each pass collects the entries for one column number and notes whether a higher one remains.
	// A number that no entry has, such as 1 in the example of (x, a, b), adds nothing, and the
	// search goes on. The cost is quadratic, but it arises only when a number has changed.
	for (attrno = 1; more; attrno++)
	{
		more = false;
		foreach(tl, tlist)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(tl));

			if (tle->resjunk)
				continue;
			if (tle->resno == attrno)
				new_tlist = lappend(new_tlist, tle);
			else if (tle->resno > attrno)
				more = true;
		}
	}
	attrno--;					/* the first number no real column took */

	foreach(tl, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(tl));

		if (!tle->resjunk)
			continue;
		if (tle->resno != attrno)
		{
			tle = flatCopyTargetEntry(tle);
			tle->resno = attrno;
		}
		new_tlist = lappend(new_tlist, tle);
		attrno++;
	}
	return new_tlist;
}

}								/* namespace */

// Entry point for a query whose top is a set operation. It prepares the arrays that the leaves are
// looked up in, finds the column names, and then hands the whole tree either to the recursive
// UNION or to recurse_set_operations.
Plan *
plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses)
{
	Query	   *parse = root->parse;
	auto	   *topop = reinterpret_cast<SetOperationStmt *>(parse->setOperations);

	setup_simple_rel_arrays(root);

	/* The leftmost leaf names every column of the result. */
	Node	   *node = topop->larg;

	// Operations nest on the left, so this descends until it reaches a leaf, which is a
	// RangeTblRef. In (A UNION B) EXCEPT C the names come from A.
	while (IsA(node, SetOperationStmt))
		node = reinterpret_cast<SetOperationStmt *>(node)->larg;

	RangeTblEntry *leftmostRTE = root->range_entry_array[reinterpret_cast<RangeTblRef *>(node)->rtindex];
	List	   *refnames_tlist = leftmostRTE->subquery->targetList;

	if (root->hasRecursion)
		return generate_recursion_plan(topop, root, tuple_fraction, refnames_tlist, sortClauses);
	return recurse_set_operations(reinterpret_cast<Node *>(topop), root, tuple_fraction, topop->colTypes,
								  topop->colCollations, true, -1, refnames_tlist, sortClauses, nullptr);
}

// rti and the list cell advance together, so an entry is passed along with its own number. The
// length is read before the loop because expand_one_inherited_entry appends to this same list.
void
expand_inherited_tables(PlannerInfo *root)
{
	/* Entries added on the way (the members) are not visited. */
	const int	nrtes = list_length(root->parse->rtable);
	ListElement *rl = list_head(root->parse->rtable);

	for (int rti = 1; rti <= nrtes; rti++)
	{
		expand_one_inherited_entry(root, static_cast<RangeTblEntry *>(lfirst(rl)), static_cast<uint32>(rti));
		rl = lnext(rl);
	}
}

// A bare expression goes straight to the mutator. A whole Query needs more, because its result
// relation is a plain number and the column numbers of its target entries are not Vars, so the
// mutator changes neither.
Node *
adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo)
{
	AdjustAppendrelContext ctx {root, appinfo};

	if (node != nullptr && IsA(node, Query))
	{
		Query	   *newnode = query_tree_mutator(reinterpret_cast<Query *>(node), adjust_appendrel_attrs_mutator,
												 &ctx, WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_SUBQUERIES);

		if (newnode->resultRelation == static_cast<int>(appinfo->parent_relid))
		{
			// Only an UPDATE has target entries numbered by the parent's columns and matched
			// against the child's here; for other commands, replacing the relation number is
			// enough.
			newnode->resultRelation = static_cast<int>(appinfo->child_relid);
			if (newnode->commandType == CMD_UPDATE)
				newnode->targetList = adjust_inherited_tlist(newnode->targetList, appinfo);
		}
		return reinterpret_cast<Node *>(newnode);
	}
	return adjust_appendrel_attrs_mutator(node, &ctx);
}

// Translates across several levels of append relations, from the topmost parent down. If relation
// 1 has member 4 and that has member 9, Vars of 1 become Vars of 4 and then Vars of 9. In the
// reverse order the step from 4 to 9 would find nothing to replace.
Node *
adjust_appendrel_attrs_multilevel(PlannerInfo *root, Node *node, RelOptInfo *child_rel)
{
	AppendRelInfo *appinfo = find_childrel_appendrelinfo(root, child_rel);
	RelOptInfo *parent_rel = find_base_rel(root, static_cast<int>(appinfo->parent_relid));

	// The recursion stops at the first parent that is not itself a member. node is then written in
	// that relation's Vars, as the caller must have supplied it.
	if (parent_rel->reloptkind == RELOPT_OTHER_MEMBER_REL)
		node = adjust_appendrel_attrs_multilevel(root, node, parent_rel);
	return adjust_appendrel_attrs(root, node, appinfo);
}
