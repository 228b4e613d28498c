/*
 * createplan_nodes.cpp
 *	  Constructors of the plan nodes that sit above a finished input plan:
 *	  sorting, grouping, set operations, locking, limits, appending and
 *	  modification, with their cost heads; the sort columns worked out from
 *	  pathkeys; the test whether a node can compute its own target list.
 */
#include "vortaq.h"

#include "catalog/vq_class.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plankinds.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_relation.h"
#include "port/vq_math.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"

namespace
{

/* Charges the evaluation of a node's qual once at start-up and once per output row. */
void
charge_qual_cost(PlannerInfo *root, Plan *plan, List *qual)
{
	EvalCost	qual_cost;

	if (qual == NIL)
		return;
	cost_qual_eval(&qual_cost, qual, root);
	plan->startup_cost += qual_cost.startup;
	// plan_rows must already hold the node's own output estimate here, which is why make_agg and
	// make_group set it before they call. With a startup of 0.5, a per_tuple of 0.01 and 200 rows,
	// startup_cost grows by 0.5 and total_cost by 2.5.
	plan->total_cost += qual_cost.startup + qual_cost.per_tuple * plan->plan_rows;
}

/*
 * Duplicate-elimination columns of distinctList over tlist: the resno of
 * each clause's target entry and its equality operator.
 */
void
fill_distinct_columns(List *distinctList, List *tlist, int16 **colIdx, Oid **operators)
{
	int			numCols = list_length(distinctList);
	int			i = 0;
	const ListElement *lc;

	*colIdx = palloc_array<int16>(static_cast<Size>(numCols));
	*operators = palloc_array<Oid>(static_cast<Size>(numCols));
	foreach(lc, distinctList)
	{
		SortGroupClause *clause = static_cast<SortGroupClause *>(lfirst(lc));
		// The lookup goes through the list passed in, so the resno is a column of that list:
		// make_unique and make_setop pass their input's target list, make_recursive_union its own
		// output list.
		TargetEntry *tle = get_sortgroupclause_tle(clause, tlist);

		(*colIdx)[i] = tle->resno;
		(*operators)[i] = clause->eqop;
		i++;
	}
}

/* Startup of the first member, sums of totals and rows, row-weighted mean width. */
void
set_append_costsize(Plan *plan, List *members)
{
	double		width_sum = 0;
	bool		first = true;
	const ListElement *lc;

	plan->startup_cost = 0;
	plan->total_cost = 0;
	plan->plan_rows = 0;
	foreach(lc, members)
	{
		const Plan *member = static_cast<const Plan *>(lfirst(lc));

		// Members run one after another, so the first row needs only the first member's startup;
		// the startups of later members are already inside their totals.
		if (first)
			plan->startup_cost = member->startup_cost;
		first = false;
		plan->total_cost += member->total_cost;
		plan->plan_rows += member->plan_rows;
		width_sum += member->plan_width * member->plan_rows;
	}
	// Two members of 100 rows at width 8 and 300 rows at width 16 give (800 + 4800) / 400 = 14.
	// The test keeps an empty list, or members that all estimate zero rows, from dividing by zero.
	if (plan->plan_rows > 0)
		plan->plan_width = static_cast<int32>(vq_rint(width_sum / plan->plan_rows));
	else
		plan->plan_width = 0;
}

/* Strips RelabelType layers off an expression. */
Node *
strip_relabel_layers(Node *node)
{
	// Layers can nest, hence the loop. A null node, or a null reached below the last layer, ends
	// it and is returned as null.
	while (node != nullptr && IsA(node, RelabelType))
		node = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg);
	return node;
}

/*
 * Whether member may stand for a sort key over a plan of relids: constants
 * never do, child members only for exactly their own relation set.
 */
bool
member_usable(const EquivalenceMember *member, Relids relids)
{
	if (member->em_is_const)
		return false;
	// A caller that passes null relids, as make_sort_from_pathkeys does, thereby rules out child
	// members that belong to a relation.
	if (member->em_is_child && !bms_equal(member->em_relids, relids))
		return false;
	return true;
}

/* The first usable member of ec equal to the entry's expression, relabelling ignored; none when absent. */
EquivalenceMember *
ec_member_for_target(EquivalenceClass *ec, TargetEntry *tle, Relids relids)
{
	Node	   *tlexpr = strip_relabel_layers(reinterpret_cast<Node *>(tle->expr));
	const ListElement *lc;

	foreach(lc, ec->ec_members)
	{
		EquivalenceMember *member = static_cast<EquivalenceMember *>(lfirst(lc));

		if (!member_usable(member, relids))
			continue;
		// Only the outermost layers are stripped on both sides. A RelabelType deeper inside either
		// expression still takes part in the comparison.
		if (equal(strip_relabel_layers(reinterpret_cast<Node *>(member->em_expr)), tlexpr))
			return member;
	}
	return nullptr;
}

/* Whether every column reference, aggregate and placeholder of expr is in tlist, relabelling ignored. */
bool
computable_from_tlist(Expr *expr, List *tlist)
{
	// With these flags an aggregate or placeholder comes back as one item and is not descended
	// into, so it must appear in tlist as a whole; having its arguments there is not enough. An
	// expression without such items yields an empty list and counts as computable.
	List	   *exprvars = pull_var_clause(reinterpret_cast<Node *>(expr), VAR_CLAUSE_AGGREGATES_LIST,
										   VAR_CLAUSE_PLACEHOLDERS_LIST);
	const ListElement *lc;

	foreach(lc, exprvars)
	{
		if (tlist_member_ignore_relabel(static_cast<Node *>(lfirst(lc)), tlist) == nullptr)
			return false;
	}
	return true;
}

/*
 * A Sort of lefttree by the clauses, the i-th clause over entries[i]: its
 * column, the clause's sort operator and null order, the entry's collation.
 */
Sort *
sort_by_clause_entries(PlannerInfo *root, List *clauses, TargetEntry **entries, Plan *lefttree)
{
	// The entries array must hold at least as many non-null pointers as there are clauses, in the
	// same order. Both callers size it from the list they pass on.
	int			numCols = list_length(clauses);
	int16	   *sortColIdx = palloc_array<int16>(static_cast<Size>(numCols));
	Oid		   *sortOperators = palloc_array<Oid>(static_cast<Size>(numCols));
	Oid		   *collations = palloc_array<Oid>(static_cast<Size>(numCols));
	bool	   *nullsFirst = palloc_array<bool>(static_cast<Size>(numCols));
	int			i = 0;
	const ListElement *lc;

	foreach(lc, clauses)
	{
		SortGroupClause *clause = static_cast<SortGroupClause *>(lfirst(lc));

		sortColIdx[i] = entries[i]->resno;
		sortOperators[i] = clause->sortop;
		collations[i] = exprCollation(reinterpret_cast<Node *>(entries[i]->expr));
		nullsFirst[i] = clause->nulls_first;
		i++;
	}
	// No row bound is known for a sort built from clauses, so limit_tuples is passed as a negative
	// value.
	return new_sort_node(root, lefttree, numCols, sortColIdx, sortOperators, collations, nullsFirst, -1.0);
}

}							/* namespace */

// Builds a Result in one of two forms. Over a subplan it takes the subplan's costs unchanged, even
// when there is a constant qual; without one it stands for a single computed row.
// prepare_sort_from_pathkeys uses the first form to put a projecting node above a plan that cannot
// add columns.
Result *
make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan)
{
	Result	   *node = makeNode(Result);
	Plan	   *plan = node;

	if (subplan != nullptr)
		costs_from_plan(plan, subplan);
	else
	{
		plan->startup_cost = 0;
		plan->total_cost = cpu_tuple_cost;
		plan->plan_rows = 1;
		plan->plan_width = 0;
		if (resconstantqual != nullptr)
		{
			// cost_qual_eval takes a list, so a bare expression is wrapped for costing only; the
			// node keeps resconstantqual in the form it was passed.
			List	   *quals = IsA(resconstantqual, List) ? reinterpret_cast<List *>(resconstantqual)
				: lappend(NIL, resconstantqual);
			EvalCost	qual_cost;

			/* The qual is evaluated once, so its per-row cost is charged once. */
			cost_qual_eval(&qual_cost, quals, root);
			// Both parts go into the startup cost because the qual is decided before the row
			// leaves. If cpu_tuple_cost is 0.01 and the qual costs 0 to start and 0.0025 per
			// tuple, startup becomes 0.0025 and total 0.0125.
			plan->startup_cost += qual_cost.startup + qual_cost.per_tuple;
			plan->total_cost += qual_cost.startup + qual_cost.per_tuple;
		}
	}
	plan->targetlist = tlist;
	plan->lefttree = subplan;
	node->resconstantqual = resconstantqual;
	return node;
}

Append *
make_append(List *appendplans, List *tlist)
{
	Append	   *node = makeNode(Append);

	// The inputs hang off appendplans, not lefttree, so the estimates are gathered from that list
	// rather than copied from one input plan.
	set_append_costsize(node, appendplans);
	node->targetlist = tlist;
	node->appendplans = appendplans;
	return node;
}

RecursiveUnion *
make_recursive_union(List *tlist, Plan *lefttree, Plan *righttree, int wtParam, List *distinctList,
					 long numGroups)
{
	RecursiveUnion *node = makeNode(RecursiveUnion);

	cost_recursive_union(node, lefttree, righttree);
	node->targetlist = tlist;
	node->lefttree = lefttree;
	node->righttree = righttree;
	node->wtParam = wtParam;
	// An empty distinctList gives numCols 0, and the column arrays then stay as makeNode left
	// them; read them only when numCols is positive.
	node->numCols = list_length(distinctList);
	if (node->numCols > 0)
		fill_distinct_columns(distinctList, tlist, &node->dupColIdx, &node->dupOperators);
	node->numGroups = static_cast<int32>(numGroups);
	return node;
}

SubqueryScan *
make_subqueryscan(List *tlist, List *qpqual, uint32 scanrelid, Plan *subplan)
{
	SubqueryScan *node = makeNode(SubqueryScan);

	costs_from_plan(node, subplan);
	// Passing a row up costs one cpu_tuple_cost. The qual is not charged here, and the row
	// estimate stays that of the subplan.
	node->total_cost += cpu_tuple_cost * subplan->plan_rows;
	node->targetlist = tlist;
	node->qual = qpqual;
	node->scanrelid = scanrelid;
	node->subplan = subplan;
	return node;
}

ForeignScan *
make_foreignscan(List *tlist, List *qpqual, uint32 scanrelid, List *fdw_exprs, List *fdw_private)
{
	ForeignScan *node = makeNode(ForeignScan);

	/* The caller (plan creation) copies the path's costs. */
	node->targetlist = tlist;
	node->qual = qpqual;
	node->scanrelid = scanrelid;
	node->fdw_exprs = fdw_exprs;
	node->fdw_private = fdw_private;
	node->fsSystemCol = false;
	return node;
}

// Wraps lefttree in a Sort whose key arrays are already worked out. The arrays are stored by
// pointer, not copied, so the caller must not free or reuse them, and each needs numCols entries
// with slot i describing the same key in all four.
Sort *
new_sort_node(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx, Oid *sortOperators,
			  Oid *collations, bool *nullsFirst, double limit_tuples)
{
	Sort	   *node = makeNode(Sort);
	// cost_sort writes its result into a Path, so a scratch one is used and only its two cost
	// fields are taken over.
	Path		sort_path {};

	// This supplies the row and width estimates, which sorting does not change; the two costs it
	// also copies are overwritten below.
	costs_from_plan(node, lefttree);
	cost_sort(&sort_path, root, NIL, lefttree->total_cost, lefttree->plan_rows, lefttree->plan_width, 0.0,
			  work_mem, limit_tuples);
	node->startup_cost = sort_path.startup_cost;
	node->total_cost = sort_path.total_cost;
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->numCols = numCols;
	node->sortColIdx = sortColIdx;
	node->sortOperators = sortOperators;
	node->collations = collations;
	node->nullsFirst = nullsFirst;
	return node;
}

// Finds or creates a target column for each pathkey and returns the sort arrays through the output
// pointers. A key is matched by its sort reference when volatile, else against the column the
// caller demands in reqColIdx, else against the first fitting target entry. If that finds nothing,
// the key's expression is added as a new column, either to the input plan itself or to a Result
// placed over it.
Plan *
prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Relids relids,
						   const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
						   int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations,
						   bool **p_nullsFirst)
{
	List	   *tlist = lefttree->targetlist;
	int			numkeys = list_length(pathkeys);
	int			numsortkeys = 0;
	int16	   *sortColIdx = palloc_array<int16>(static_cast<Size>(numkeys));
	Oid		   *sortOperators = palloc_array<Oid>(static_cast<Size>(numkeys));
	Oid		   *collations = palloc_array<Oid>(static_cast<Size>(numkeys));
	bool	   *nullsFirst = palloc_array<bool>(static_cast<Size>(numkeys));
	const ListElement *lc;

	foreach(lc, pathkeys)
	{
		PathKey    *pathkey = static_cast<PathKey *>(lfirst(lc));
		EquivalenceClass *ec = pathkey->pk_eclass;
		EquivalenceMember *em = nullptr;
		TargetEntry *tle = nullptr;
		Oid			pk_datatype = InvalidOid;

		if (ec->ec_has_volatile)
		{
			/* A volatile key is exactly the target entry that carries its sort reference. */
			if (ec->ec_sortref == 0)
				elog(ERROR, "volatile EquivalenceClass has no sortref");
			tle = get_sortgroupref_tle(ec->ec_sortref, tlist);
			// No member is matched on this path, so the type is read from the first member of the
			// class.
			pk_datatype = static_cast<EquivalenceMember *>(list_nth(ec->ec_members, 0))->em_datatype;
		}
		else if (reqColIdx != nullptr)
		{
			// Each pass of the loop either raises an error or adds exactly one key, so numsortkeys
			// is also the index of the current pathkey. reqColIdx must therefore have an entry for
			// each pathkey.
			tle = get_tle_by_resno(tlist, reqColIdx[numsortkeys]);
			if (tle != nullptr)
			{
				// A demanded column that does not belong to the class is dropped, not accepted:
				// tle goes back to null and the code below adds a new column. The resulting
				// sortColIdx entry then differs from reqColIdx.
				em = ec_member_for_target(ec, tle, relids);
				if (em != nullptr)
					pk_datatype = em->em_datatype;
				else
					tle = nullptr;
			}
		}
		else
		{
			const ListElement *tlc;

			// Target entries are tried in list order and the first with a matching member wins.
			// This includes columns added for earlier pathkeys, since tlist is updated as they are
			// appended.
			foreach(tlc, tlist)
			{
				TargetEntry *candidate = static_cast<TargetEntry *>(lfirst(tlc));

				em = ec_member_for_target(ec, candidate, relids);
				if (em != nullptr)
				{
					tle = candidate;
					pk_datatype = em->em_datatype;
					break;
				}
			}
		}

		if (tle == nullptr)
		{
			/* The key is not in the output: compute it as a resjunk column. */
			const ListElement *mlc;

			em = nullptr;
			foreach(mlc, ec->ec_members)
			{
				EquivalenceMember *member = static_cast<EquivalenceMember *>(lfirst(mlc));

				// The member must be computable from what the plan already outputs, because the
				// new column is evaluated on top of those values.
				if (member_usable(member, relids) && computable_from_tlist(member->em_expr, tlist))
				{
					em = member;
					break;
				}
			}
			if (em == nullptr)
				elog(ERROR, "could not find pathkey item to sort");

			// A plan that cannot project would not compute an added column, so a Result goes above
			// it to do so. When the plan can project, or the caller allows changes in place, the
			// column goes into the plan's own target list.
			if (!adjust_tlist_in_place && !is_projection_capable_plan(lefttree))
			{
				// The Result gets a copy of the list; otherwise appending the new column would
				// also change the target list of the plan below.
				tlist = copyObject(tlist);
				lefttree = make_result(root, tlist, nullptr, lefttree);
			}
			// From here on lefttree is a node that takes added columns, so further missing keys go
			// to this same node without another test.
			adjust_tlist_in_place = true;

			// The new column takes the next number: a list of four entries gets resno 5. The final
			// true marks it resjunk, so it serves the sort without being part of the visible
			// result.
			tle = makeTargetEntry(static_cast<Expr *>(copyObject(em->em_expr)),
								  static_cast<int16>(list_length(tlist) + 1), nullptr, true);
			tlist = lappend(tlist, tle);
			// lappend may return a different list, for one when tlist was empty, so the plan's
			// pointer is set again after each addition.
			lefttree->targetlist = tlist;
			pk_datatype = em->em_datatype;
		}

		// The member's type is used, not the target entry's, because matching ignored relabelling
		// and the two can differ. The same type is given for both sides of the operator.
		Oid			sortop = get_opfamily_member(pathkey->pk_opfamily, pk_datatype, pk_datatype,
												 static_cast<int16>(pathkey->pk_strategy));

		if (!OidIsValid(sortop))
			elog(ERROR, "could not find member %d(%u,%u) of opfamily %u", pathkey->pk_strategy, pk_datatype,
				 pk_datatype, pathkey->pk_opfamily);

		sortColIdx[numsortkeys] = tle->resno;
		sortOperators[numsortkeys] = sortop;
		// The collation comes from the equivalence class here, whereas sort_by_clause_entries
		// takes it from the expression of the column.
		collations[numsortkeys] = ec->ec_collation;
		nullsFirst[numsortkeys] = pathkey->pk_nulls_first;
		numsortkeys++;
	}

	*p_numsortkeys = numsortkeys;
	*p_sortColIdx = sortColIdx;
	*p_sortOperators = sortOperators;
	*p_collations = collations;
	*p_nullsFirst = nullsFirst;
	// This may be a new Result above the plan passed in, so callers must go on with the returned
	// pointer; the column numbers refer to its target list.
	return lefttree;
}

Sort *
make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, double limit_tuples)
{
	int			numsortkeys;
	int16	   *sortColIdx;
	Oid		   *sortOperators;
	Oid		   *collations;
	bool	   *nullsFirst;

	// Null relids and a null reqColIdx leave the choice of columns free, and false asks for a
	// Result where the input cannot project. The Sort must be built over the returned plan.
	lefttree = prepare_sort_from_pathkeys(root, lefttree, pathkeys, nullptr, nullptr, false, &numsortkeys,
										  &sortColIdx, &sortOperators, &collations, &nullsFirst);
	return new_sort_node(root, lefttree, numsortkeys, sortColIdx, sortOperators, collations, nullsFirst,
						 limit_tuples);
}

Sort *
make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree)
{
	TargetEntry **entries = palloc_array<TargetEntry *>(static_cast<Size>(list_length(sortcls)));
	int			i = 0;
	const ListElement *lc;

	// Columns are found through each clause's sort reference, so the input's target list must
	// carry those references.
	foreach(lc, sortcls)
		entries[i++] = get_sortgroupclause_tle(static_cast<SortGroupClause *>(lfirst(lc)), lefttree->targetlist);
	return sort_by_clause_entries(root, sortcls, entries, lefttree);
}

Sort *
make_sort_from_groupcols(PlannerInfo *root, List *groupcls, int16 *grpColIdx, Plan *lefttree)
{
	TargetEntry **entries = palloc_array<TargetEntry *>(static_cast<Size>(list_length(groupcls)));

	for (int i = 0; i < list_length(groupcls); i++)
	{
		// Here the columns are found by number instead of by sort reference: grpColIdx[i] belongs
		// to the i-th clause and must name a column of lefttree, or an error is raised.
		entries[i] = get_tle_by_resno(lefttree->targetlist, grpColIdx[i]);
		if (entries[i] == nullptr)
			elog(ERROR, "grouping column %d is not in the target list", grpColIdx[i]);
	}
	return sort_by_clause_entries(root, groupcls, entries, lefttree);
}

Material *
new_material_node(Plan *lefttree)
{
	Material   *node = makeNode(Material);

	/* The caller sets the costs. */
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	return node;
}

// Puts a Material over a plan whose parameter sets are already computed. That is why, unlike
// new_material_node, it also fills in the costs, the row and width estimates and the parameter
// sets.
Plan *
materialize_finished_plan(Plan *subplan)
{
	Material   *node = new_material_node(subplan);
	Path		mat_path {};

	cost_material(&mat_path, subplan->startup_cost, subplan->total_cost, subplan->plan_rows,
				  subplan->plan_width);
	node->startup_cost = mat_path.startup_cost;
	node->total_cost = mat_path.total_cost;
	node->plan_rows = subplan->plan_rows;
	node->plan_width = subplan->plan_width;
	/* The node reads the same parameters as the finished plan below it. */
	node->extParam = bms_copy(subplan->extParam);
	// bms_copy gives the new node sets of its own, so a later change to one node's set leaves the
	// other's alone.
	node->allParam = bms_copy(subplan->allParam);
	return node;
}

Agg *
make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy,
		 const AggregateCostSummary *aggcosts, int numGroupCols, int16 *grpColIdx, Oid *grpOperators,
		 long numGroups, Plan *lefttree)
{
	Agg		   *node = makeNode(Agg);
	Path		agg_path {};

	node->aggstrategy = aggstrategy;
	node->numCols = numGroupCols;
	node->grpColIdx = grpColIdx;
	node->grpOperators = grpOperators;
	node->numGroups = static_cast<int32>(numGroups);

	// Of the values copied here only the width lasts; both costs and the row count are replaced
	// below.
	costs_from_plan(node, lefttree);
	cost_agg(&agg_path, root, aggstrategy, aggcosts, numGroupCols, static_cast<double>(numGroups),
			 lefttree->startup_cost, lefttree->total_cost, lefttree->plan_rows);
	node->startup_cost = agg_path.startup_cost;
	node->total_cost = agg_path.total_cost;
	/* A plain aggregate yields one row whatever the group count says. */
	node->plan_rows = aggstrategy == AGG_PLAIN ? 1 : static_cast<double>(numGroups);
	// This must follow the assignment of plan_rows, since the qual is charged per output row. A
	// plain aggregate called with numGroups 50 has plan_rows 1 and so pays per_tuple once, not 50
	// times.
	charge_qual_cost(root, node, qual);
	add_tlist_costs_to_plan(root, node, tlist);

	node->qual = qual;
	node->targetlist = tlist;
	node->lefttree = lefttree;
	return node;
}

Group *
make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols, int16 *grpColIdx, Oid *grpOperators,
		   double numGroups, Plan *lefttree)
{
	Group	   *node = makeNode(Group);
	Path		group_path {};

	node->numCols = numGroupCols;
	node->grpColIdx = grpColIdx;
	node->grpOperators = grpOperators;

	costs_from_plan(node, lefttree);
	cost_group(&group_path, root, numGroupCols, numGroups, lefttree->startup_cost, lefttree->total_cost,
			   lefttree->plan_rows);
	node->startup_cost = group_path.startup_cost;
	node->total_cost = group_path.total_cost;
	// The estimate is the number of groups before the qual; groups the qual would remove are not
	// subtracted.
	node->plan_rows = numGroups;
	charge_qual_cost(root, node, qual);
	add_tlist_costs_to_plan(root, node, tlist);

	node->qual = qual;
	node->targetlist = tlist;
	node->lefttree = lefttree;
	return node;
}

WindowAgg *
make_windowagg(PlannerInfo *root, List *tlist, List *windowFuncs, uint32 winref, int partNumCols,
			   int16 *partColIdx, Oid *partOperators, int ordNumCols, int16 *ordColIdx, Oid *ordOperators,
			   int frameOptions, Node *startOffset, Node *endOffset, Plan *lefttree)
{
	WindowAgg  *node = makeNode(WindowAgg);
	Path		window_path {};

	node->winref = winref;
	node->partNumCols = partNumCols;
	node->partColIdx = partColIdx;
	node->partOperations = partOperators;
	node->ordNumCols = ordNumCols;
	node->ordColIdx = ordColIdx;
	node->ordOperations = ordOperators;
	node->frameOptions = frameOptions;
	node->startOffset = startOffset;
	node->endOffset = endOffset;

	// The row estimate copied here is kept, as a window aggregate returns one row for each input
	// row; only the two costs are replaced.
	costs_from_plan(node, lefttree);
	cost_windowagg(&window_path, root, windowFuncs, partNumCols, ordNumCols, lefttree->startup_cost,
				   lefttree->total_cost, lefttree->plan_rows);
	node->startup_cost = window_path.startup_cost;
	node->total_cost = window_path.total_cost;
	add_tlist_costs_to_plan(root, node, tlist);

	node->targetlist = tlist;
	node->lefttree = lefttree;
	return node;
}

Unique *
make_unique(Plan *lefttree, List *distinctList)
{
	Unique	   *node = makeNode(Unique);

	costs_from_plan(node, lefttree);
	// numCols has to be set before the cost line, which multiplies by it. With 1000 rows, two
	// columns and a cpu_operator_cost of 0.0025 that line adds 5.
	node->numCols = list_length(distinctList);
	/* One comparison per column and input row; the caller sets the row estimate. */
	node->total_cost += cpu_operator_cost * node->plan_rows * node->numCols;
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	fill_distinct_columns(distinctList, lefttree->targetlist, &node->uniqColIdx, &node->uniqOperators);
	return node;
}

SetOp *
make_setop(SetOpCmd cmd, SetOpStrategy strategy, Plan *lefttree, List *distinctList, int16 flagColIdx,
		   int firstFlag, long numGroups, double outputRows)
{
	SetOp	   *node = makeNode(SetOp);

	costs_from_plan(node, lefttree);
	node->plan_rows = outputRows;
	node->numCols = list_length(distinctList);
	// plan_rows of the node already holds outputRows by now, so the number of rows compared is
	// taken from lefttree.
	node->total_cost += cpu_operator_cost * lefttree->plan_rows * node->numCols;
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->cmd = cmd;
	node->strategy = strategy;
	fill_distinct_columns(distinctList, lefttree->targetlist, &node->dupColIdx, &node->dupOperators);
	node->flagColIdx = flagColIdx;
	node->firstFlag = firstFlag;
	node->numGroups = static_cast<int32>(numGroups);
	return node;
}

LockRows *
make_lockrows(Plan *lefttree, List *rowMarks, int epqParam)
{
	LockRows   *node = makeNode(LockRows);

	costs_from_plan(node, lefttree);
	// Adds one cpu_tuple_cost for each row passing through; startup cost and row estimate stay
	// those of the input.
	node->total_cost += cpu_tuple_cost * node->plan_rows;
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->rowMarks = rowMarks;
	node->epqParam = epqParam;
	return node;
}

// Scales the input's costs to the part of it that will be read. The two estimates shape only the
// costs and the row count, while the expressions are stored as they are. An estimate of zero skips
// its step. The offset comes first, since the count applies to the rows left after it.
Limit *
make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int64 offset_est, int64 count_est)
{
	Limit	   *node = makeNode(Limit);

	costs_from_plan(node, lefttree);

	/*
	 * Skipped rows cost their share of the input before the first row; a
	 * bound that could not be estimated (negative) is taken as 10% of the
	 * input.
	 */
	if (offset_est != 0)
	{
		double		offset_rows = offset_est > 0 ? static_cast<double>(offset_est)
			: clamp_row_est(lefttree->plan_rows * 0.10);

		// An offset beyond the input is cut to its size: 500 over 100 rows becomes 100, startup
		// rises to the full total, and the remaining 0 rows are raised to 1 below.
		if (offset_rows > node->plan_rows)
			offset_rows = node->plan_rows;
		// With startup 10, total 110 and 100 rows, an offset of 20 moves 100 * 20 / 100 = 20 into
		// startup, giving 30, and leaves 80 rows. The total does not change in this step.
		if (node->plan_rows > 0)
			node->startup_cost += (node->total_cost - node->startup_cost) * offset_rows / node->plan_rows;
		node->plan_rows -= offset_rows;
		if (node->plan_rows < 1)
			node->plan_rows = 1;
	}
	if (count_est != 0)
	{
		// The 10% is taken of the whole input, not of what the offset left: over 1000 rows, with
		// both bounds unknown, 100 rows are skipped and 100 returned.
		double		count_rows = count_est > 0 ? static_cast<double>(count_est)
			: clamp_row_est(lefttree->plan_rows * 0.10);

		if (count_rows > node->plan_rows)
			count_rows = node->plan_rows;
		// Continuing with startup 30, total 110 and 80 rows, a count of 10 gives 30 + 80 * 10 / 80
		// = 40. plan_rows may be replaced only afterwards, because it is the divisor here.
		if (node->plan_rows > 0)
			node->total_cost = node->startup_cost
				+ (node->total_cost - node->startup_cost) * count_rows / node->plan_rows;
		node->plan_rows = count_rows;
		if (node->plan_rows < 1)
			node->plan_rows = 1;
	}

	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->limitOffset = limitOffset;
	node->limitCount = limitCount;
	return node;
}

/*
 * The wrapper routine table of result relation rti: from its planned
 * relation when it has one, else looked up for a foreign table's entry;
 * null for any other relation, and when there is no planner state to
 * find the relation in.
 */
static FdwRoutine *
modify_target_routine(PlannerInfo *root, uint32 rti)
{
	if (root == nullptr)
		return nullptr;
	// The array can be shorter than rti, and a slot can be null for a relation that was not
	// planned as a base relation; both cases fall through to the range table entry.
	if (static_cast<int32>(rti) < root->base_rel_array_size && root->base_rel_array[rti] != nullptr)
		return root->base_rel_array[rti]->fdw_handlers;

	// range_entry_array is indexed by rti itself, while list_nth counts from zero: rti 3 is slot 3
	// of the array but element 2 of the list.
	const RangeTblEntry *rte = root->range_entry_array != nullptr
		? root->range_entry_array[rti]
		: static_cast<const RangeTblEntry *>(list_nth(root->parse->rtable, static_cast<int>(rti) - 1));

	return rte->relkind == RELKIND_FOREIGN_TABLE ? GetFdwRoutineByRelId(rte->relid) : nullptr;
}

ModifyTable *
make_modifytable(PlannerInfo *root, CmdType operation, bool canSetTag, List *resultRelations, List *subplans,
				 List *returningLists, List *rowMarks, int epqParam)
{
	ModifyTable *node = makeNode(ModifyTable);
	List	   *fdw_private_lists = NIL;
	const ListElement *lc;
	int32		position = 0;

	// Costs, rows and width come from the subplans alone; no charge is added for the modification
	// itself.
	set_append_costsize(node, subplans);
	node->targetlist = NIL;
	node->operation = operation;
	node->canSetTag = canSetTag;
	node->resultRelations = resultRelations;
	node->resultRelIndex = -1;	/* set by the final fix-up */
	node->plans = subplans;
	node->returningLists = returningLists;
	node->rowMarks = rowMarks;
	node->epqParam = epqParam;

	/* One private list per result relation: its wrapper's, or empty. */
	foreach(lc, resultRelations)
	{
		const uint32 rti = static_cast<uint32>(lfirst_int(lc));
		FdwRoutine *fdwroutine = modify_target_routine(root, rti);
		List	   *fdw_private = NIL;

		// The callback receives the node, so the fields above are filled in before the loop.
		// fdwPrivLists is not set until the loop has ended. position is the zero-based place of
		// the relation in resultRelations.
		if (fdwroutine != nullptr && fdwroutine->plan_modify != nullptr)
			fdw_private = fdwroutine->plan_modify(root, node, rti, position);
		// An entry is appended even when it is NIL, which keeps the n-th private list paired with
		// the n-th result relation.
		fdw_private_lists = lappend(fdw_private_lists, fdw_private);
		position++;
	}
	node->fdwPrivLists = fdw_private_lists;
	return node;
}

Hash *
new_hash_node(Plan *lefttree, Oid skewTable, int16 skewColumn, bool skewInherit, Oid skewColType,
			  int32 skewColTypmod)
{
	Hash	   *node = makeNode(Hash);

	/* The hash table is complete before the first row leaves. */
	costs_from_plan(node, lefttree);
	// An input with startup 10 and total 110 gives a Hash with both at 110; no separate charge for
	// building the table is added.
	node->startup_cost = node->total_cost;
	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->skewTable = skewTable;
	node->skewColumn = skewColumn;
	node->skewInherit = skewInherit;
	node->skewColType = skewColType;
	node->skewColTypmod = skewColTypmod;
	return node;
}

// Tells whether a node of this kind evaluates its own target list. prepare_sort_from_pathkeys
// relies on the answer: a wrong true would have it add a sort column to a node that never computes
// it.
bool
is_projection_capable_plan(Plan *plan)
{
	switch (nodeTag(plan))
	{
// Expands to one case label for each plan kind whose Projects column is not set, and to nothing
// for the others. All the labels share the single return false, so a kind's answer is changed in
// the VQ_PLAN_KINDS table, not here.
#define VQ_NO_PROJECTION_CASE(Kind, Fetch, Projects, ...) VQ_PLAN_UNLESS(Projects, case T_##Kind:)
		VQ_PLAN_KINDS(VQ_NO_PROJECTION_CASE)
#undef VQ_NO_PROJECTION_CASE
			return false;
		// Reached by the kinds marked as projecting and by any tag the table does not list.
		default:
			return true;
	}
}
