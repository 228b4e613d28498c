/*
 * createplan.cpp
 *	  Plan creation: the driver that turns a query level's cheapest path
 *	  into a plan tree, the target lists and qualifier order of scans, the
 *	  gating Result of pseudoconstant qualifiers, and the plans of every
 *	  path kind that is neither a join nor an index or bitmap scan.
 */
#include "vortaq.h"

#include <climits>

#include "access/htup.h"
#include "foreign/fdwapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_ops.h"

namespace
{

// Range table indexes start at 1. The array is read with the index itself, so its slots are
// numbered the same way, while the list counts from 0: index 3 is array slot 3 but list position
// 2. An index of 0 is not valid for either form.
RangeTblEntry *
planner_rt_fetch(PlannerInfo *root, uint32 index)
{
	if (root->range_entry_array != nullptr)
		return root->range_entry_array[index];
	return static_cast<RangeTblEntry *>(list_nth(root->parse->rtable, static_cast<int>(index) - 1));
}

/* Whether a scan may emit all columns of its relation instead of the needed ones. */
bool
physical_tlist_allowed(PlannerInfo *root, RelOptInfo *rel)
{
	switch (rel->rtekind)
	{
		case RTE_RELATION:
		case RTE_SUBQUERY:
		case RTE_FUNCTION:
		case RTE_VALUES:
		case RTE_CTE:
			break;
		default:
			return false;
	}
	// The other relation kinds need exact lists. The children of a MergeAppend, for one, must have
	// their sort columns at the parent's positions, which a list of all table columns would not
	// respect.
	if (rel->reloptkind != RELOPT_BASEREL)
		return false;
	/* no system column or whole-row value is needed above the scan */
	if (rel->attr_needed_by != nullptr)
		for (int attno = rel->min_attr; attno <= 0; attno++)
			if (!bms_is_empty(rel->attr_needed_by[attno - rel->min_attr]))
				return false;
	/* no placeholder computed here is needed above */
	ListElement *lc;

	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		// A placeholder evaluated within this relation and needed outside it has to be in the
		// scan's output, and a list of bare table columns would not carry it.
		if (bms_is_subset(phinfo->ph_eval_at, rel->relids) &&
			bms_nonempty_difference(phinfo->ph_needed, rel->relids))
			return false;
	}
	return true;
}

/* The standard qual of a scan node: cheapest first, bare, no pseudoconstants, outer references substituted. */
List *
prepare_scan_clauses(PlannerInfo *root, Path *path, List *scan_clauses)
{
	// Sorting comes first, while the clauses still have their RestrictInfo wrappers; the
	// extraction then strips these. The pseudoconstant clauses dropped here are not lost:
	// create_scan_plan hands the same clause list to add_gating_result, which tests them above the
	// scan.
	List	   *clauses = extract_actual_clauses(sort_quals_by_cost(root, scan_clauses), false);

	if (path->parameterization != nullptr)
		clauses = reinterpret_cast<List *>(substitute_outer_refs(root, reinterpret_cast<Node *>(clauses)));
	return clauses;
}

// Allocates a scan node and fills the fields that the scan kinds built here share. The tag must be
// the one that belongs to T, since later code picks the struct type from the tag. Costs and the
// fields of the particular kind are left for the caller to set.
template <typename T>
T *
new_scan_node(NodeTag tag, List *tlist, List *qual, uint32 scanrelid)
{
	T		   *node = static_cast<T *>(newNode(sizeof(T), tag));

	node->targetlist = tlist;
	node->qual = qual;
	node->scanrelid = scanrelid;
	return node;
}

// Replaces outer references in an expression or list when the path is parameterized. Otherwise it
// returns the very pointer it was given, so the plan node then shares the expression with the path
// or range table entry it came from, and neither may be changed in place.
template <typename T>
T *
maybe_substitute(PlannerInfo *root, Path *path, T *expr)
{
	if (path->parameterization == nullptr)
		return expr;
	return reinterpret_cast<T *>(substitute_outer_refs(root, reinterpret_cast<Node *>(expr)));
}

Plan *
build_seqscan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	SeqScan    *node = new_scan_node<SeqScan>(T_SeqScan, tlist, prepare_scan_clauses(root, path, scan_clauses),
											  path->parent_rel->relid);

	costs_from_path(node, path);
	return node;
}

Plan *
build_tidscan(PlannerInfo *root, TidPath *path, List *tlist, List *scan_clauses)
{
	List	   *qual = prepare_scan_clauses(root, path, scan_clauses);
	// The TID conditions get the same substitution as qual, because list_difference finds its
	// matches by comparing expressions. Several conditions stem from one OR clause, so they are
	// joined again before the comparison: for ctid = a OR ctid = b, tidquals holds two items but
	// qual holds the single OR.
	List	   *tidquals = maybe_substitute(root, path, path->tidquals);

	/* the TID conditions are tested by the scan itself */
	if (list_length(tidquals) > 1)
		qual = list_difference(qual, lappend(NIL, make_orclause(tidquals)));
	else
		qual = list_difference(qual, tidquals);

	TidScan    *node = new_scan_node<TidScan>(T_TidScan, tlist, qual, path->parent_rel->relid);

	node->tidquals = tidquals;
	costs_from_path(node, path);
	return node;
}

Plan *
build_subqueryscan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RelOptInfo *rel = path->parent_rel;
	List	   *qual = prepare_scan_clauses(root, path, scan_clauses);

	// The subquery was planned earlier and is attached as it stands, so the substitution applied
	// to qual does not reach inside it. The values it takes from outer relations are listed in
	// subplan_params and are registered separately here.
	if (path->parameterization != nullptr)
		process_subquery_nestloop_params(root, rel->subplan_params);

	SubqueryScan *node = make_subqueryscan(tlist, qual, rel->relid, rel->subplan);

	costs_from_path(node, path);
	return node;
}

Plan *
build_functionscan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RangeTblEntry *rte = planner_rt_fetch(root, path->parent_rel->relid);
	FunctionScan *node = new_scan_node<FunctionScan>(T_FunctionScan, tlist, prepare_scan_clauses(root, path, scan_clauses),
													 path->parent_rel->relid);

	// A function's arguments may refer to other relations, as in a LATERAL call, so the expression
	// needs the substitution as well as the qual.
	node->funcexpr = maybe_substitute(root, path, rte->funcexpr);
	node->funccolnames = rte->eref != nullptr ? rte->eref->colnames : NIL;
	node->funccoltypes = rte->funccoltypes;
	node->funccoltypmods = rte->funccoltypmods;
	node->funccolcollations = rte->funccolcollations;
	costs_from_path(node, path);
	return node;
}

Plan *
build_valuesscan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RangeTblEntry *rte = planner_rt_fetch(root, path->parent_rel->relid);
	ValuesScan *node = new_scan_node<ValuesScan>(T_ValuesScan, tlist, prepare_scan_clauses(root, path, scan_clauses),
												 path->parent_rel->relid);

	// The rows of a VALUES list can hold outer references too; all of them are substituted in one
	// pass over the nested list.
	node->values_lists = maybe_substitute(root, path, rte->values_lists);
	costs_from_path(node, path);
	return node;
}

// Climbs levelsup query levels from root; 0 gives root itself. Running out of parents means that
// the reference and the planner's nesting disagree, which is raised as an error. The entry rte
// serves only to name the CTE in that message.
PlannerInfo *
cte_owner_level(PlannerInfo *root, uint32 levelsup, RangeTblEntry *rte)
{
	PlannerInfo *level = root;

	for (uint32 i = 0; i < levelsup; i++)
	{
		level = level->parent_info;
		if (level == nullptr)
			elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
	}
	return level;
}

Plan *
create_ctescan_plan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RangeTblEntry *rte = planner_rt_fetch(root, path->parent_rel->relid);
	PlannerInfo *cteroot = cte_owner_level(root, rte->ctelevelsup, rte);
	int			ndx = 0;
	bool		found = false;
	ListElement *lc;

	// The position of the CTE in cteList is also its position in cte_plan_ids, so ndx has to count
	// the entries passed over. If the name matches the third entry, ndx is 2 and the plan id is
	// read from position 2 of the other list.
	foreach(lc, cteroot->parse->cteList)
	{
		if (strcmp(static_cast<CommonTableExpr *>(lfirst(lc))->ctename, rte->ctename) == 0)
		{
			found = true;
			break;
		}
		ndx++;
	}
	if (!found)
		elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
	// The id list can be shorter than cteList when the CTE has not been planned yet; without this
	// test list_nth_int would read past its end.
	if (ndx >= list_length(cteroot->cte_plan_ids))
		elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);

	int			plan_id = list_nth_int(cteroot->cte_plan_ids, ndx);
	SubPlan    *ctesplan = nullptr;

	// The plan id alone is not enough: the scan also needs the parameter that belongs to the CTE,
	// and that is recorded in the SubPlan among the owning level's init plans.
	foreach(lc, cteroot->init_plans)
	{
		SubPlan    *sp = static_cast<SubPlan *>(lfirst(lc));

		if (sp->plan_id == plan_id)
		{
			ctesplan = sp;
			break;
		}
	}
	if (ctesplan == nullptr)
		elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);

	CteScan    *node = new_scan_node<CteScan>(T_CteScan, tlist, prepare_scan_clauses(root, path, scan_clauses),
											  path->parent_rel->relid);

	node->ctePlanId = plan_id;
	// The first output parameter of the SubPlan identifies the CTE to its scans, so setParam must
	// not be empty here.
	node->cteParam = lfirst_int(list_head(ctesplan->setParam));
	costs_from_path(node, path);
	return node;
}

Plan *
create_worktablescan_plan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RangeTblEntry *rte = planner_rt_fetch(root, path->parent_rel->relid);

	/* the work table belongs to the level just below the CTE's own */
	if (rte->ctelevelsup == 0)
		elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);

	// The test for zero has to come before this subtraction: ctelevelsup is passed on as an
	// unsigned count, and 0 - 1 would wrap to a huge number of levels. With ctelevelsup 1 the
	// owner is root itself.
	PlannerInfo *cteroot = cte_owner_level(root, rte->ctelevelsup - 1, rte);

	// A negative id means that no work table parameter has been assigned at that level, so there
	// is nothing through which the scan could find its table.
	if (cteroot->wt_param_id < 0)
		elog(ERROR, "could not find param ID for CTE \"%s\"", rte->ctename);

	WorkTableScan *node = new_scan_node<WorkTableScan>(T_WorkTableScan, tlist, prepare_scan_clauses(root, path, scan_clauses),
														path->parent_rel->relid);

	node->wtParam = cteroot->wt_param_id;
	costs_from_path(node, path);
	return node;
}

/* Whether the relation's output or its restrictions read a system column (a whole-row value does not count). */
bool
reads_system_column(RelOptInfo *rel)
{
	// Gathers the columns of both the output list and the restrictions in one set, since a system
	// column used only in a condition must be noticed as well.
	Bitmapset  *attrs = nullptr;
	ListElement *lc;

	pull_varattnos(reinterpret_cast<Node *>(rel->reltargetlist), rel->relid, &attrs);
	foreach(lc, rel->baserestrictinfo)
		pull_varattnos(reinterpret_cast<Node *>(static_cast<RestrictInfo *>(lfirst(lc))->clause), rel->relid,
					   &attrs);

	// The set holds attribute numbers offset by FirstLowInvalidHeapAttributeNumber.
	for (int attno = FirstLowInvalidHeapAttributeNumber + 1; attno < 0; attno++)
		if (bms_is_member(attno - FirstLowInvalidHeapAttributeNumber, attrs))
			return true;
	return false;
}

/*
 * The wrapper builds the node from the clauses still as RestrictInfos and
 * decides which of them it enforces itself; outer references are replaced
 * only after it has seen them.
 */
Plan *
build_foreignscan(PlannerInfo *root, Path *path, List *tlist, List *scan_clauses)
{
	RelOptInfo *rel = path->parent_rel;
	const RangeTblEntry *rte = planner_rt_fetch(root, rel->relid);
	// The wrapper gets the whole clause list, sorted by cost but with pseudoconstants still in it,
	// unlike the other scans, whose clauses go through prepare_scan_clauses.
	ForeignScan *node = rel->fdw_handlers->make_scan_plan(root, rel, rte->relid, reinterpret_cast<ForeignPath *>(path),
														   tlist, sort_quals_by_cost(root, scan_clauses));

	costs_from_path(node, path);
	if (path->parameterization != nullptr)
	{
		// Both the conditions left to the local executor and the expressions the wrapper keeps for
		// itself may hold outer references, so each list is substituted.
		node->qual = maybe_substitute(root, path, node->qual);
		node->fdw_exprs = maybe_substitute(root, path, node->fdw_exprs);
	}
	// Derived from the relation and not from the node's target list, which may be missing or may
	// be replaced later.
	node->fsSystemCol = reads_system_column(rel);
	return node;
}

/*
 * The scan plan of path.  tlist_replaced says that the caller puts a target
 * list of its own on the node this returns: a scan can always project, so
 * the caller's list simply takes the place of the scan's, and any list built
 * here would be thrown away unread; the scan is left without one.  A gating
 * Result over the scan would take the place of the scan as the node whose
 * list is replaced, so where one may come, the scan keeps every column.
 */
Plan *
create_scan_plan(PlannerInfo *root, Path *path, bool tlist_replaced)
{
	RelOptInfo *rel = path->parent_rel;
	List	   *tlist = NIL;

	if (tlist_replaced && !root->hasPseudoConstantQuals)
		tlist = NIL;			/* the caller's list is put in its place */
	else if (physical_tlist_allowed(root, rel))
	{
		// An index-only scan has just the index's columns at hand, so its full list is that of the
		// index and not of the table. It is copied because the index description is shared by
		// other paths.
		if (path->pathtype == T_IndexOnlyScan)
			tlist = copyObject(reinterpret_cast<IndexPath *>(path)->indexinfo->indextlist);
		else
		{
			// An empty result means that no physical list could be built for this relation; the
			// scan then falls back to the columns that are needed.
			tlist = build_physical_tlist(root, rel);
			if (tlist == NIL)
				tlist = path_target_list(root, path);
		}
	}
	else
		tlist = path_target_list(root, path);

	/* the relation's own list is never extended in place */
	List	   *scan_clauses = rel->baserestrictinfo;

	// A parameterized path also enforces the join clauses that its outer relations make testable.
	// list_concat changes its first argument and may take over cells of the second, so both are
	// copied: baserestrictinfo and ppi_clauses are still used by other paths.
	if (path->parameterization != nullptr)
		scan_clauses = list_concat(list_copy(scan_clauses),
								   list_copy(path->parameterization->ppi_clauses));

	Plan	   *plan = nullptr;

	switch (path->pathtype)
	{
		case T_SeqScan:
			plan = build_seqscan(root, path, tlist, scan_clauses);
			break;
		case T_IndexScan:
			plan = build_indexscan(root, reinterpret_cast<IndexPath *>(path), tlist, scan_clauses, false);
			break;
		case T_IndexOnlyScan:
			plan = build_indexscan(root, reinterpret_cast<IndexPath *>(path), tlist, scan_clauses, true);
			break;
		case T_BitmapHeapScan:
			plan = build_bitmap_heapscan(root, reinterpret_cast<BitmapHeapPath *>(path), tlist, scan_clauses);
			break;
		case T_TidScan:
			plan = build_tidscan(root, reinterpret_cast<TidPath *>(path), tlist, scan_clauses);
			break;
		case T_SubqueryScan:
			plan = build_subqueryscan(root, path, tlist, scan_clauses);
			break;
		case T_FunctionScan:
			plan = build_functionscan(root, path, tlist, scan_clauses);
			break;
		case T_ValuesScan:
			plan = build_valuesscan(root, path, tlist, scan_clauses);
			break;
		case T_CteScan:
			plan = create_ctescan_plan(root, path, tlist, scan_clauses);
			break;
		case T_WorkTableScan:
			plan = create_worktablescan_plan(root, path, tlist, scan_clauses);
			break;
		case T_ForeignScan:
			plan = build_foreignscan(root, path, tlist, scan_clauses);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(path->pathtype));
	}

	// The flag covers the whole query level, so this relation may have no such clause, in which
	// case add_gating_result returns the plan unchanged. It has to be given scan_clauses, as the
	// scan's own qual no longer contains the pseudoconstants.
	if (root->hasPseudoConstantQuals)
		plan = add_gating_result(root, plan, scan_clauses);
	return plan;
}

Plan *
build_append(PlannerInfo *root, AppendPath *path)
{
	List	   *tlist = path_target_list(root, path);

	/* nothing to append: a Result that returns no row */
	if (path->subpaths == NIL)
		return make_result(root, tlist,
						   reinterpret_cast<Node *>(lappend(NIL, makeBoolConst(false, false))), nullptr);

	List	   *subplans = NIL;
	ListElement *lc;

	// The child plans are made in the order of the subpaths, and that order is kept in the Append.
	foreach(lc, path->subpaths)
		subplans = lappend(subplans, create_plan_recurse(root, static_cast<Path *>(lfirst(lc))));
	return make_append(subplans, tlist);
}

Plan *
create_merge_append_plan(PlannerInfo *root, MergeAppendPath *path)
{
	MergeAppend *node = makeNode(MergeAppend);

	// The target list must be in place before the sort columns are worked out below, because that
	// step looks them up in it and may append columns that are missing. The resulting numCols and
	// sortColIdx are then the layout that the children have to match.
	node->targetlist = path_target_list(root, path);
	costs_from_path(node, path);

	(void) prepare_sort_from_pathkeys(root, node, path->pathkeys, path->parent_rel->relids, nullptr, true,
									  &node->numCols, &node->sortColIdx, &node->sortOperators,
									  &node->collations, &node->nullsFirst);

	ListElement *lc;

	foreach(lc, path->subpaths)
	{
		Path	   *subpath = static_cast<Path *>(lfirst(lc));
		Plan	   *subplan = create_plan_recurse(root, subpath);
		int			numsortkeys = 0;
		int16	   *sortColIdx = nullptr;
		Oid		   *sortOperators = nullptr;
		Oid		   *collations = nullptr;
		bool	   *nullsFirst = nullptr;

		// The parent's column positions are passed in so that the child's sort keys are resolved
		// at the same places. The call can return a different plan node when the child cannot take
		// extra columns itself, hence the assignment back to subplan.
		subplan = prepare_sort_from_pathkeys(root, subplan, path->pathkeys, subpath->parent_rel->relids,
											 node->sortColIdx, false, &numsortkeys, &sortColIdx,
											 &sortOperators, &collations, &nullsFirst);
		// The merge compares rows of different children by the parent's column numbers. If the
		// parent sorts on columns 2 and 1, a child whose keys sit at 1 and 2 would be merged on
		// the wrong values, so a mismatch stops planning.
		if (numsortkeys != node->numCols)
			elog(ERROR, "MergeAppend child's targetlist doesn't match MergeAppend");
		for (int i = 0; i < numsortkeys; i++)
			if (sortColIdx[i] != node->sortColIdx[i])
				elog(ERROR, "MergeAppend child's targetlist doesn't match MergeAppend");

		// A child that already delivers the order is used as it is. For a merge on (a, b), a
		// subpath sorted on (a, b, c) needs no Sort, while one sorted on (a) alone gets one.
		if (!pathkeys_contained_in(path->pathkeys, subpath->pathkeys))
			subplan = new_sort_node(root, subplan, numsortkeys, sortColIdx, sortOperators, collations,
									nullsFirst, path->limit_tuples);
		node->mergeplans = lappend(node->mergeplans, subplan);
	}
	return node;
}

Plan *
build_result(PlannerInfo *root, ResultPath *path)
{
	// These quals are used without extract_actual_clauses, so the path must hold bare clauses and
	// not RestrictInfos. The node has neither a child nor a target list; a caller that wants
	// columns from it has to supply the list.
	List	   *quals = sort_quals_by_cost(root, path->quals);

	return make_result(root, NIL, reinterpret_cast<Node *>(quals), nullptr);
}

Plan *
build_material(PlannerInfo *root, MaterialPath *path)
{
	Plan	   *subplan = create_plan_recurse(root, path->subpath);

	// Material stores its input rows, so unneeded columns would cost memory or disk space. The
	// scan's list is cut down before the Material node is built on top of it.
	narrow_scan_tlist(root, subplan, path->subpath);

	Material   *node = new_material_node(subplan);

	costs_from_path(node, path);
	return node;
}

Plan *
create_unique_plan(PlannerInfo *root, UniquePath *path)
{
	Plan	   *subplan = create_plan_recurse(root, path->subpath);

	// The input is already known to be unique, so no step is added and the target list of the
	// subplan is left alone.
	if (path->umethod == UNIQUE_PATH_NOOP)
		return subplan;

	// The list starts as the relation's needed columns, and expressions that are compared but not
	// among them are added behind. With output (a, b) and unique expressions (b, c), b is found
	// and c becomes column 3.
	List	   *newtlist = path_target_list(root, path);
	int16		nextresno = static_cast<int16>(list_length(newtlist) + 1);
	bool		newitems = false;
	ListElement *lc;

	foreach(lc, path->uniq_exprs)
	{
		Node	   *uniqexpr = static_cast<Node *>(lfirst(lc));

		if (tlist_member(uniqexpr, newtlist) == nullptr)
		{
			newtlist = lappend(newtlist, makeTargetEntry(reinterpret_cast<Expr *>(uniqexpr), nextresno++,
														 nullptr, false));
			newitems = true;
		}
	}

	// Sort and Unique pass on their input's columns, so the sorted method needs the exact list
	// below them in any case. The hashed method projects by itself and needs a change only when a
	// grouping column is missing. A subplan that cannot project gets a Result on top, unless its
	// expressions already agree.
	if (newitems || path->umethod == UNIQUE_PATH_SORT)
	{
		if (!is_projection_capable_plan(subplan) && !tlist_same_exprs(newtlist, subplan->targetlist))
			subplan = make_result(root, newtlist, nullptr, subplan);
		else
			subplan->targetlist = newtlist;
	}

	/*
	 * The grouping columns are positions in the rows the subplan really
	 * emits.  A hashed step whose columns were all present keeps the
	 * subplan's own target list, which for a scan is the physical one of its
	 * table, so positions in newtlist would name other columns there.
	 */
	int			numGroupCols = list_length(path->uniq_exprs);
	// At least one element is allocated, even with no expressions to compare.
	int16	   *groupColIdx = static_cast<int16 *>(palloc0(sizeof(int16) * (numGroupCols > 0 ? numGroupCols : 1)));
	int			groupColPos = 0;

	foreach(lc, path->uniq_exprs)
	{
		TargetEntry *tle = tlist_member(static_cast<Node *>(lfirst(lc)), subplan->targetlist);

		if (tle == nullptr)
			elog(ERROR, "failed to find unique expression in subplan tlist");
		groupColIdx[groupColPos++] = tle->resno;
	}

	Plan	   *plan = nullptr;

	if (path->umethod == UNIQUE_PATH_HASH)
	{
		// The estimate is capped while it is still a double, because converting an out-of-range
		// double to an integer is undefined. An estimate of 5e9 rows becomes 2147483647 groups.
		double		groups = path->rows < static_cast<double>(INT_MAX) ? path->rows : static_cast<double>(INT_MAX);
		long		numGroups = static_cast<long>(groups);
		Oid		   *groupOperators = static_cast<Oid *>(palloc0(sizeof(Oid) * (numGroupCols > 0 ? numGroupCols : 1)));

		groupColPos = 0;
		// The operators run parallel to uniq_exprs: the operator at position n compares the column
		// in groupColIdx[n]. Both lists must have the same length, as the arrays are sized from
		// uniq_exprs alone.
		foreach(lc, path->in_operators)
		{
			Oid			in_oper = lfirst_oid(lc);
			Oid			eq_oper = InvalidOid;

			// An IN operator may compare two different types, but grouping compares values of the
			// subplan with each other. So the operator for the right-hand side is requested and
			// the left-hand one is passed over with a null.
			if (!get_compatible_hash_operators(in_oper, nullptr, &eq_oper))
				elog(ERROR, "could not find compatible hash operator for operator %u", in_oper);
			groupOperators[groupColPos++] = eq_oper;
		}
		// The Agg emits the relation's needed columns, so expressions added only for grouping do
		// not appear in its output.
		plan = make_agg(root, path_target_list(root, path), NIL, AGG_HASHED, nullptr, numGroupCols,
						groupColIdx, groupOperators, numGroups, subplan);
	}
	else
	{
		List	   *sortList = NIL;

		groupColPos = 0;
		foreach(lc, path->in_operators)
		{
			Oid			in_oper = lfirst_oid(lc);
			Oid			sortop = get_ordering_op_for_equality_op(in_oper, false);

			if (sortop == InvalidOid)
				elog(ERROR, "could not find ordering operator for equality operator %u", in_oper);

			// Equality is taken from the ordering operator and not from in_oper: with a cross-type
			// IN operator, Unique must compare two values of the sorted column's own type.
			Oid			eqop = get_equality_op_for_ordering_op(sortop, nullptr);

			if (eqop == InvalidOid)
				elog(ERROR, "could not find equality operator for ordering operator %u", sortop);

			// Column numbers start at 1 and list positions at 0, so column 3 is fetched from
			// position 2.
			TargetEntry *tle = static_cast<TargetEntry *>(list_nth(subplan->targetlist,
																	 groupColIdx[groupColPos] - 1));
			SortGroupClause *sortcl = makeNode(SortGroupClause);

			// The reference number ties the sort clause to its target entry. Sort and Unique are
			// both built from sortList and find their columns through it, so they agree on the
			// keys and their order.
			sortcl->tleSortGroupRef = assignSortGroupRef(tle, subplan->targetlist);
			sortcl->eqop = eqop;
			sortcl->sortop = sortop;
			sortcl->nulls_first = false;
			sortcl->hashable = false;
			sortList = lappend(sortList, sortcl);
			groupColPos++;
		}
		plan = make_unique(make_sort_from_sortclauses(root, sortList, subplan), sortList);
	}

	// Replaces whatever row count the node constructors set, so that the plan shows the estimate
	// on which the path was chosen.
	plan->plan_rows = path->rows;
	return plan;
}

}								/* namespace */

namespace
{

void
set_plan_costs(Plan *dest, Cost startup, Cost total, double rows, int32 width)
{
	dest->startup_cost = startup;
	dest->total_cost = total;
	dest->plan_rows = rows;
	dest->plan_width = width;
}

}								/* namespace */

// The width comes from the parent relation, as it is not read from the path itself. With no source
// path all four figures become 0.
void
costs_from_path(Plan *dest, Path *src)
{
	if (src != nullptr)
		set_plan_costs(dest, src->startup_cost, src->total_cost, src->rows, src->parent_rel->width);
	else
		set_plan_costs(dest, 0, 0, 0, 0);
}

void
costs_from_plan(Plan *dest, Plan *src)
{
	if (src != nullptr)
		set_plan_costs(dest, src->startup_cost, src->total_cost, src->plan_rows, src->plan_width);
	else
		set_plan_costs(dest, 0, 0, 0, 0);
}

List *
path_target_list(PlannerInfo *root, Path *path)
{
	List	   *tlist = NIL;
	int16		resno = 1;
	ListElement *lc;

	foreach(lc, path->parent_rel->reltargetlist)
	{
		// The expression is copied because reltargetlist belongs to the relation and serves all
		// its paths, while the substitution below holds for this path alone. Columns are numbered
		// from 1 in list order and are left unnamed.
		Node	   *expr = copyObject(static_cast<Node *>(lfirst(lc)));

		if (path->parameterization != nullptr)
			expr = substitute_outer_refs(root, expr);
		tlist = lappend(tlist, makeTargetEntry(reinterpret_cast<Expr *>(expr), resno++, nullptr, false));
	}
	return tlist;
}

// Undoes the choice of a full-column list for a parent that stores or sorts rows. It goes by the
// path type and not by the plan node, since a gating Result may stand on top of the scan; that
// Result then gets the short list and the scan below keeps its columns. Other path kinds are left
// as they are.
void
narrow_scan_tlist(PlannerInfo *root, Plan *plan, Path *path)
{
	switch (path->pathtype)
	{
		case T_SeqScan:
		case T_IndexScan:
		case T_IndexOnlyScan:
		case T_BitmapHeapScan:
		case T_TidScan:
		case T_SubqueryScan:
		case T_FunctionScan:
		case T_ValuesScan:
		case T_CteScan:
		case T_WorkTableScan:
		case T_ForeignScan:
			plan->targetlist = path_target_list(root, path);
			break;
		default:
			break;
	}
}

List *
sort_quals_by_cost(PlannerInfo *root, List *clauses)
{
	int			nitems = list_length(clauses);

	// With at most one clause the input list itself is returned, otherwise a new one. Callers must
	// therefore not modify the result as if it were always their own.
	if (nitems <= 1)
		return clauses;

	// Holds a clause with its cost, so that the cost is worked out once per clause and not at
	// every comparison.
	struct Item
	{
		Node	   *clause;
		Cost		cost;
	};
	Item	   *items = static_cast<Item *>(palloc(sizeof(Item) * static_cast<size_t>(nitems)));
	int			n = 0;
	ListElement *lc;

	foreach(lc, clauses)
	{
		Node	   *clause = static_cast<Node *>(lfirst(lc));
		EvalCost	cost;

		cost_qual_eval_node(&cost, clause, root);
		items[n].clause = clause;
		// Startup cost is left out; the order depends on what each clause costs per row.
		items[n].cost = cost.per_tuple;
		n++;
	}

	/* stable insertion sort on the per-row cost: equal costs keep their written order */
	for (int i = 1; i < nitems; i++)
	{
		Item		newitem = items[i];
		int			j = i;

		// The strict comparison is what keeps equal costs in order. Costs 5, 1, 1 for clauses p,
		// q, r end as q, r, p: q moves past p, then r moves past p and stops at q because 1 is not
		// less than 1.
		while (j > 0 && newitem.cost < items[j - 1].cost)
		{
			items[j] = items[j - 1];
			j--;
		}
		items[j] = newitem;
	}

	List	   *result = NIL;

	for (int i = 0; i < nitems; i++)
		result = lappend(result, items[i].clause);
	pfree(items);
	return result;
}

Plan *
add_gating_result(PlannerInfo *root, Plan *plan, List *clauses)
{
	// The flag true selects the complement of what prepare_scan_clauses keeps, so together the two
	// calls cover each clause of the scan once.
	List	   *pseudoconstants = extract_actual_clauses(sort_quals_by_cost(root, clauses), true);

	if (pseudoconstants == NIL)
		return plan;
	// The Result tests these conditions once before it reads from its child, so a false one skips
	// the scan altogether. It starts out with the same target list pointer as the plan below;
	// replacing the list of one node leaves the other untouched.
	return make_result(root, plan->targetlist, reinterpret_cast<Node *>(pseudoconstants), plan);
}

namespace
{

/* The plan of best_path; tlist_replaced as for create_scan_plan, for the top node only. */
Plan *
create_plan_node(PlannerInfo *root, Path *best_path, bool tlist_replaced)
{
	switch (best_path->pathtype)
	{
		case T_SeqScan:
		case T_IndexScan:
		case T_IndexOnlyScan:
		case T_BitmapHeapScan:
		case T_TidScan:
		case T_SubqueryScan:
		case T_FunctionScan:
		case T_ValuesScan:
		case T_CteScan:
		case T_WorkTableScan:
		case T_ForeignScan:
			// Only scans take note of tlist_replaced; the other kinds build their usual list even
			// if the caller is going to replace it.
			return create_scan_plan(root, best_path, tlist_replaced);
		case T_NestLoop:
		case T_MergeJoin:
		case T_HashJoin:
			return create_join_plan(root, reinterpret_cast<JoinPath *>(best_path));
		case T_Append:
			return build_append(root, reinterpret_cast<AppendPath *>(best_path));
		case T_MergeAppend:
			return create_merge_append_plan(root, reinterpret_cast<MergeAppendPath *>(best_path));
		case T_Result:
			return build_result(root, reinterpret_cast<ResultPath *>(best_path));
		case T_Material:
			return build_material(root, reinterpret_cast<MaterialPath *>(best_path));
		case T_Unique:
			return create_unique_plan(root, reinterpret_cast<UniquePath *>(best_path));
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(best_path->pathtype));
	}
	return nullptr;
}

/* The plan tree of best_path, its top node given the target list tlist_replaced says. */
Plan *
create_plan_tree(PlannerInfo *root, Path *best_path, bool tlist_replaced)
{
	// Nest loop bookkeeping for the tree starts empty. While the plan is built, substituted outer
	// references are collected in curOuterParams, and the nest loops that supply the values take
	// them out again.
	root->curOuterRels = nullptr;
	root->curOuterParams = NIL;

	Plan	   *plan = create_plan_node(root, best_path, tlist_replaced);

	// An entry left over is a parameter that no nest loop in the tree would set, so its reader
	// would never get a value.
	if (root->curOuterParams != NIL)
		elog(ERROR, "failed to assign all NestLoopParams to plan nodes");
	// Cleared so that parameter slots used by this tree are not picked up again for something
	// planned later at this level.
	root->plan_params = NIL;
	return plan;
}

}							/* namespace */

// Used for the inputs of a node while a tree is under construction. It leaves curOuterRels and
// curOuterParams alone; going through create_plan here instead would wipe the entries collected
// for the joins above.
Plan *
create_plan_recurse(PlannerInfo *root, Path *best_path)
{
	return create_plan_node(root, best_path, false);
}

// Entry point for a complete tree whose top node keeps the target list built here. As it resets
// the nest loop state, it must not be called from within the construction of another tree for the
// same root.
Plan *
create_plan(PlannerInfo *root, Path *best_path)
{
	return create_plan_tree(root, best_path, false);
}

// For callers that install a target list of their own on the top node. They must really do so: a
// scan at the top can come back with an empty list and would emit no columns.
Plan *
create_plan_for_new_tlist(PlannerInfo *root, Path *best_path)
{
	return create_plan_tree(root, best_path, true);
}
