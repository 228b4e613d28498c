/*
 * costsize_join.cpp
 *	  Row and width estimates of relations and joins, and the costs of
 *	  nested-loop, merge and hash joins.
 *
 * Join costing runs in two steps so that the join search can throw away
 * hopeless candidates cheaply: an initial routine computes a lower bound of
 * the cost from the two inputs alone into a JoinCostScratch; only a path
 * that may survive gets the final routine, which completes the cost from
 * the scratch record, the join's clauses and the estimators.  Costly
 * estimates are cached in the clauses (merge scan fractions per sort
 * order, hash bucket fractions per side) and column widths in the
 * relation.
 */
#include "vortaq.h"

#include <cmath>

#include "access/htup.h"
#include "executor/nodeHash.h"
#include "executor/plancaps.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "port/vq_math.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/selfuncs.h"

/* ---- Relation sizes and widths ---- */

void
set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
	double		nrows = rel->tuples * clauselist_selectivity(root, rel->baserestrictinfo, 0, JOIN_INNER, nullptr);

	rel->rows = clamp_row_est(nrows);
	cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
	compute_rel_width(root, rel);
}

double
get_parameterized_baserel_size(PlannerInfo *root, RelOptInfo *rel, List *param_clauses)
{
	/* The relation's own index makes every clause a restriction. */
	List	   *allclauses = list_concat(list_copy(param_clauses), rel->baserestrictinfo);
	double		nrows = rel->tuples * clauselist_selectivity(root, allclauses, static_cast<int>(rel->relid),
															 JOIN_INNER, nullptr);

	nrows = clamp_row_est(nrows);
	/* More clauses never give more rows. */
	return std::min(nrows, rel->rows);
}

void
set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
						   SpecialJoinInfo *sjinfo, List *restrictlist)
{
	joinrel->rows = calc_joinrel_size_estimate(root, outer_rel->rows, inner_rel->rows, sjinfo, restrictlist);
}

double
get_parameterized_joinrel_size(PlannerInfo *root, RelOptInfo *joinrel, double outer_rows, double inner_rows,
							   SpecialJoinInfo *sjinfo, List *restrict_clauses)
{
	double		nrows = calc_joinrel_size_estimate(root, outer_rows, inner_rows, sjinfo, restrict_clauses);

	return std::min(nrows, joinrel->rows);
}

/* The clauses of an outer join's own condition, and the filters pushed down to it. */
static void
split_pushed_down_clauses(List *restrictlist, List **joinquals, List **pushedquals)
{
	ListElement *lc;

	*joinquals = NIL;
	*pushedquals = NIL;
	foreach(lc, restrictlist)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (rinfo->is_pushed_down)
			*pushedquals = lappend(*pushedquals, rinfo);
		else
			*joinquals = lappend(*joinquals, rinfo);
	}
}

double
calc_joinrel_size_estimate(PlannerInfo *root, double outer_rows, double inner_rows, SpecialJoinInfo *sjinfo,
						   List *restrictlist)
{
	JoinType	jointype = sjinfo->jointype;
	Selectivity jselec;
	Selectivity pselec = 0;

	if (jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT || jointype == JOIN_ANTI)
	{
		List	   *joinquals;
		List	   *pushedquals;

		split_pushed_down_clauses(restrictlist, &joinquals, &pushedquals);
		jselec = clauselist_selectivity(root, joinquals, 0, jointype, sjinfo);
		pselec = clauselist_selectivity(root, pushedquals, 0, jointype, sjinfo);
		list_free(joinquals);
		list_free(pushedquals);
	}
	else
		jselec = clauselist_selectivity(root, restrictlist, 0, jointype, sjinfo);

	double		nrows;

	switch (jointype)
	{
		case JOIN_INNER:
			nrows = outer_rows * inner_rows * jselec;
			break;
		case JOIN_LEFT:
			/* Every outer row comes out at least once. */
			nrows = std::max(outer_rows, outer_rows * inner_rows * jselec) * pselec;
			break;
		case JOIN_FULL:
			nrows = std::max(inner_rows, std::max(outer_rows, outer_rows * inner_rows * jselec)) * pselec;
			break;
		case JOIN_SEMI:
			/* jselec is the fraction of outer rows with a match. */
			nrows = outer_rows * jselec;
			break;
		case JOIN_ANTI:
			nrows = outer_rows * (1.0 - jselec) * pselec;
			break;
		default:
			/* Right joins are recorded as left joins with the inputs swapped. */
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			__builtin_unreachable();
	}
	return clamp_row_est(nrows);
}

void
set_subquery_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
	PlannerInfo *subroot = rel->subroot;
	ListElement *lc;

	rel->tuples = rel->subplan->plan_rows;

	/* Widths the subquery's planner found for plain column outputs. */
	foreach(lc, subroot->parse->targetList)
	{
		TargetEntry *te = static_cast<TargetEntry *>(lfirst(lc));
		int32		item_width = 0;

		if (te->resjunk || te->resno < rel->min_attr || te->resno > rel->max_attr)
			continue;
		if (subroot->parse->setOperations == nullptr && te->expr != nullptr && IsA(te->expr, Var))
		{
			Var		   *var = reinterpret_cast<Var *>(te->expr);
			RelOptInfo *subrel = find_base_rel(subroot, static_cast<int>(var->varno));

			if (var->varattno >= subrel->min_attr && var->varattno <= subrel->max_attr)
				item_width = subrel->attr_width_est[var->varattno - subrel->min_attr];
		}
		rel->attr_width_est[te->resno - rel->min_attr] = item_width;
	}
	set_baserel_size_estimates(root, rel);
}

void
set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
	RangeTblEntry *rte = root->range_entry_array[rel->relid];

	rel->tuples = expression_returns_set_rows(rte->funcexpr);
	set_baserel_size_estimates(root, rel);
}

void
set_values_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
	RangeTblEntry *rte = root->range_entry_array[rel->relid];

	rel->tuples = list_length(rte->values_lists);
	set_baserel_size_estimates(root, rel);
}

void
set_cte_size_estimates(PlannerInfo *root, RelOptInfo *rel, Plan *cteplan)
{
	RangeTblEntry *rte = root->range_entry_array[rel->relid];

	/* The work table of a recursive reference: ten times the first term. */
	if (rte->self_reference)
		rel->tuples = 10 * cteplan->plan_rows;
	else
		rel->tuples = cteplan->plan_rows;
	set_baserel_size_estimates(root, rel);
}

void
set_foreign_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
	/* The wrapper may replace all of this afterwards. */
	rel->rows = 1000;
	cost_qual_eval(&rel->baserestrict_cost, rel->baserestrictinfo, root);
	compute_rel_width(root, rel);
}

/* The width of a column of this relation, estimated once and kept. */
static int32
column_width(RelOptInfo *rel, Oid reloid, const Var *var)
{
	int			ndx = var->varattno - rel->min_attr;

	if (rel->attr_width_est[ndx] > 0)
		return rel->attr_width_est[ndx];

	int32		item_width = 0;

	if (OidIsValid(reloid) && var->varattno > 0)
		item_width = get_attavgwidth(reloid, var->varattno);
	if (item_width <= 0)
		item_width = get_typavgwidth(var->vartype, var->vartypmod);
	rel->attr_width_est[ndx] = item_width;
	return item_width;
}

void
compute_rel_width(PlannerInfo *root, RelOptInfo *rel)
{
	int64		tuple_width = 0;
	bool		have_wholerow_var = false;
	Oid			reloid = InvalidOid;
	ListElement *lc;

	if (rel->relid > 0)
	{
		RangeTblEntry *rte = root->range_entry_array[rel->relid];

		if (rte->rtekind == RTE_RELATION)
			reloid = rte->relid;
	}

	foreach(lc, rel->reltargetlist)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (IsA(node, Var) && reinterpret_cast<Var *>(node)->varno == rel->relid)
		{
			Var		   *var = reinterpret_cast<Var *>(node);

			if (var->varattno == 0)
				have_wholerow_var = true;	/* counted below, once the columns are known */
			else
				tuple_width += column_width(rel, reloid, var);
		}
		else if (IsA(node, PlaceHolderVar))
		{
			PlaceHolderInfo *phinfo = find_placeholder_info(root, reinterpret_cast<PlaceHolderVar *>(node), false);

			tuple_width += phinfo->ph_width;
		}
		else
			tuple_width += get_typavgwidth(exprType(node), exprTypmod(node));
	}

	if (have_wholerow_var)
	{
		/* A whole row is a tuple header plus the data of its live columns. */
		int64		wholerow_width = MAXALIGN(SizeofHeapTupleHeader);

		if (OidIsValid(reloid))
			wholerow_width += get_relation_data_width(reloid, rel->attr_width_est - rel->min_attr);
		else
		{
			for (int i = 1; i <= rel->max_attr; i++)
				wholerow_width += rel->attr_width_est[i - rel->min_attr];
		}
		rel->attr_width_est[0 - rel->min_attr] = static_cast<int32>(wholerow_width);
		tuple_width += wholerow_width;
	}

	rel->width = static_cast<int32>(tuple_width);
}

/* ---- Semi and anti joins ---- */

/* An inner join between the two relations, with nothing else known. */
static void
init_inner_join_info(SpecialJoinInfo *sjinfo, Relids left, Relids right)
{
	memset(sjinfo, 0, sizeof(*sjinfo));
	sjinfo->type = T_SpecialJoinInfo;
	sjinfo->min_lefthand = left;
	sjinfo->min_righthand = right;
	sjinfo->syn_lefthand = left;
	sjinfo->syn_righthand = right;
	sjinfo->jointype = JOIN_INNER;
}

void
compute_semi_anti_join_factors(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel, JoinType jointype,
							   SpecialJoinInfo *sjinfo, List *restrictlist, SemiJoinFactors *semifactors)
{
	List	   *joinquals = NIL;
	ListElement *lc;

	/* An anti join's pushed-down clauses filter its result; they do not match rows. */
	if (jointype == JOIN_ANTI)
	{
		foreach(lc, restrictlist)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (!rinfo->is_pushed_down)
				joinquals = lappend(joinquals, rinfo);
		}
	}
	else
		joinquals = restrictlist;

	Selectivity jselec = clauselist_selectivity(root, joinquals, 0, jointype, sjinfo);
	SpecialJoinInfo norm_sjinfo;

	init_inner_join_info(&norm_sjinfo, outerrel->relids, innerrel->relids);

	Selectivity nselec = clauselist_selectivity(root, joinquals, 0, JOIN_INNER, &norm_sjinfo);

	if (jointype == JOIN_ANTI)
		list_free(joinquals);

	semifactors->outer_match_fraction = jselec;
	if (jselec > 0)
		semifactors->matches_per_outer = std::max(1.0, (nselec * innerrel->rows) / jselec);
	else
		semifactors->matches_per_outer = 1.0;
}

/* ---- Join costs ---- */

/* A join path returns the parameterised estimate when it has one. */
static void
set_join_path_rows(JoinPath *path)
{
	if (path->parameterization)
		path->rows = path->parameterization->ppi_rows;
	else
		path->rows = path->parent_rel->rows;
}

/* Charge for spilling rows to disk when they exceed work_mem. */
static Cost
spill_cost(double rows, int width)
{
	if (estimate_bytes(rows, width) > work_mem * 1024.0)
		return seq_page_cost * estimate_pages(rows, width);
	return 0;
}

void
cost_path_rescan(PlannerInfo *root, Path *path, Cost *rescan_startup_cost, Cost *rescan_total_cost)
{
	(void) root;
	switch (path->pathtype)
	{
		case T_FunctionScan:
		case T_HashJoin:
			/* The function result or the hash table is kept for the next scan. */
			*rescan_startup_cost = 0;
			*rescan_total_cost = path->total_cost - path->startup_cost;
			break;
		case T_CteScan:
		case T_WorkTableScan:
			*rescan_startup_cost = 0;
			*rescan_total_cost = cpu_tuple_cost * path->rows + spill_cost(path->rows, path->parent_rel->width);
			break;
		case T_Material:
		case T_Sort:
			*rescan_startup_cost = 0;
			*rescan_total_cost = cpu_operator_cost * path->rows + spill_cost(path->rows, path->parent_rel->width);
			break;
		default:
			*rescan_startup_cost = path->startup_cost;
			*rescan_total_cost = path->total_cost;
			break;
	}
}

void
initial_cost_nestloop(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype, Path *outer_path,
					  Path *inner_path, SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors)
{
	double		outer_rows = outer_path->rows;
	Cost		inner_rescan_start_cost;
	Cost		inner_rescan_total_cost;

	(void) sjinfo;
	(void) semifactors;
	cost_path_rescan(root, inner_path, &inner_rescan_start_cost, &inner_rescan_total_cost);

	Cost		startup_cost = outer_path->startup_cost + inner_path->startup_cost;
	Cost		run_cost = outer_path->total_cost - outer_path->startup_cost;

	if (outer_rows > 1)
		run_cost += (outer_rows - 1) * inner_rescan_start_cost;

	Cost		inner_run_cost = inner_path->total_cost - inner_path->startup_cost;
	Cost		inner_rescan_run_cost = inner_rescan_total_cost - inner_rescan_start_cost;

	/* Semi and anti joins stop at the first match: the final step charges them. */
	if (jointype != JOIN_SEMI && jointype != JOIN_ANTI)
	{
		run_cost += inner_run_cost;
		if (outer_rows > 1)
			run_cost += (outer_rows - 1) * inner_rescan_run_cost;
	}

	workspace->startup = startup_cost;
	workspace->run = run_cost;
	workspace->total = startup_cost + run_cost;
	workspace->inner_run = inner_run_cost;
	workspace->inner_rescan_run = inner_rescan_run_cost;
}

/* The index clauses of an inner scan, or none when it is not a plain index scan. */
static List *
inner_index_clauses(Path *inner_path, bool *is_index_scan)
{
	*is_index_scan = true;
	if (IsA(inner_path, IndexPath))
		return reinterpret_cast<IndexPath *>(inner_path)->indexclauses;
	if (IsA(inner_path, BitmapHeapPath))
	{
		Path	   *bitmapqual = reinterpret_cast<BitmapHeapPath *>(inner_path)->bitmapqual;

		if (IsA(bitmapqual, IndexPath))
			return reinterpret_cast<IndexPath *>(bitmapqual)->indexclauses;
	}
	*is_index_scan = false;
	return NIL;
}

/*
 * True when the inner index scan enforces every join clause itself, so an
 * outer row without a match costs only an index probe.
 */
static bool
inner_fully_indexed(JoinPath *path)
{
	Path	   *inner_path = path->innerjoinpath;

	if (path->joinrestrictinfo != NIL || inner_path->parameterization == nullptr)
		return false;

	bool		is_index_scan;
	List	   *indexclauses = inner_index_clauses(inner_path, &is_index_scan);

	if (!is_index_scan)
		return false;

	bool		found_one = false;
	ListElement *lc;

	foreach(lc, inner_path->parameterization->ppi_clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (join_clause_is_movable_into(rinfo, inner_path->parent_rel->relids, path->parent_rel->relids))
		{
			if (!list_member_ptr(indexclauses, rinfo) && !is_redundant_derived_clause(rinfo, indexclauses))
				return false;
			found_one = true;
		}
	}
	return found_one;
}

void
final_cost_nestloop(PlannerInfo *root, NestPath *path, JoinCostScratch *workspace, SpecialJoinInfo *sjinfo,
					SemiJoinFactors *semifactors)
{
	double		outer_rows = path->outerjoinpath->rows;
	double		inner_rows = path->innerjoinpath->rows;
	Cost		startup_cost = workspace->startup;
	Cost		run_cost = workspace->run;
	double		ntuples;

	(void) sjinfo;
	set_join_path_rows(path);
	if (!enable_nestloop)
		startup_cost += disable_cost;

	if (path->jointype == JOIN_SEMI || path->jointype == JOIN_ANTI)
	{
		double		outer_matched_rows = vq_rint(outer_rows * semifactors->outer_match_fraction);
		Selectivity inner_scan_frac = 2.0 / (semifactors->matches_per_outer + 1.0);

		ntuples = outer_matched_rows * inner_rows * inner_scan_frac;
		if (inner_fully_indexed(path))
		{
			run_cost += workspace->inner_run * inner_scan_frac;
			if (outer_matched_rows > 1)
				run_cost += (outer_matched_rows - 1) * workspace->inner_rescan_run * inner_scan_frac;
			/* An outer row without a match costs one index probe. */
			run_cost += (outer_rows - outer_matched_rows) * workspace->inner_rescan_run / inner_rows;
		}
		else
		{
			/* The first inner scan is charged whole; unmatched rows read the whole inner side. */
			run_cost += workspace->inner_run;
			if (outer_matched_rows > 1)
				run_cost += (outer_matched_rows - 1) * workspace->inner_rescan_run * inner_scan_frac;
			run_cost += (outer_rows - outer_matched_rows) * workspace->inner_rescan_run;
			ntuples += (outer_rows - outer_matched_rows) * inner_rows;
		}
	}
	else
		ntuples = outer_rows * inner_rows;

	EvalCost	restrict_qual_cost;

	cost_qual_eval(&restrict_qual_cost, path->joinrestrictinfo, root);
	startup_cost += restrict_qual_cost.startup;
	run_cost += (cpu_tuple_cost + restrict_qual_cost.per_tuple) * ntuples;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

/* A row count that divides safely: 1 when missing or not a number. */
static double
usable_rows(double rows)
{
	return (rows <= 0 || std::isnan(rows)) ? 1.0 : rows;
}

/* The merge scan fractions of a clause for a sort order, computed once per order. */
static MergeScanCacheEntry *
merge_scan_fractions(PlannerInfo *root, RestrictInfo *rinfo, PathKey *pathkey)
{
	Oid			collation = pathkey->pk_eclass->ec_collation;
	ListElement *lc;

	foreach(lc, rinfo->merge_scan_selectivity_cache)
	{
		MergeScanCacheEntry *cache = static_cast<MergeScanCacheEntry *>(lfirst(lc));

		if (cache->opfamily == pathkey->pk_opfamily && cache->collation == collation &&
			cache->strategy == pathkey->pk_strategy && cache->nulls_first == pathkey->pk_nulls_first)
			return cache;
	}

	Selectivity leftstartsel;
	Selectivity leftendsel;
	Selectivity rightstartsel;
	Selectivity rightendsel;

	mergejoinscansel(root, reinterpret_cast<Node *>(rinfo->clause), pathkey->pk_opfamily, pathkey->pk_strategy,
					 pathkey->pk_nulls_first, &leftstartsel, &leftendsel, &rightstartsel, &rightendsel);

	/* The cache lives as long as the clause: in the planner's own context. */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	MergeScanCacheEntry *cache = palloc_object<MergeScanCacheEntry>();

	cache->opfamily = pathkey->pk_opfamily;
	cache->collation = collation;
	cache->strategy = pathkey->pk_strategy;
	cache->nulls_first = pathkey->pk_nulls_first;
	cache->left_start = leftstartsel;
	cache->left_end = leftendsel;
	cache->right_start = rightstartsel;
	cache->right_end = rightendsel;
	rinfo->merge_scan_selectivity_cache = lappend(rinfo->merge_scan_selectivity_cache, cache);
	SwitchToMemoryContext(oldcontext);
	return cache;
}

/* Start-up and run cost of reading one input between two fractions, sorted first when asked. */
static void
merge_input_cost(PlannerInfo *root, Path *input, List *sortkeys, double rows, Selectivity startsel,
				 Selectivity endsel, Cost *startup_cost, Cost *run_cost)
{
	Cost		s = input->startup_cost;
	Cost		t = input->total_cost;

	if (sortkeys != NIL)
	{
		Path		sort_path {};

		cost_sort(&sort_path, root, sortkeys, input->total_cost, rows, input->parent_rel->width, 0.0, work_mem,
				  -1.0);
		s = sort_path.startup_cost;
		t = sort_path.total_cost;
	}
	*startup_cost = s + (t - s) * startsel;
	*run_cost = (t - s) * (endsel - startsel);
}

void
initial_cost_mergejoin(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype, List *mergeclauses,
					   Path *outer_path, Path *inner_path, List *outersortkeys, List *innersortkeys)
{
	double		outer_path_rows = usable_rows(outer_path->rows);
	double		inner_path_rows = usable_rows(inner_path->rows);
	Selectivity outerstartsel = 0.0;
	Selectivity outerendsel = 1.0;
	Selectivity innerstartsel = 0.0;
	Selectivity innerendsel = 1.0;

	/* Only the first clause bounds the scans; a full join reads everything. */
	if (mergeclauses != NIL && jointype != JOIN_FULL)
	{
		RestrictInfo *firstclause = static_cast<RestrictInfo *>(list_nth(mergeclauses, 0));
		List	   *opathkeys = outersortkeys ? outersortkeys : outer_path->pathkeys;
		List	   *ipathkeys = innersortkeys ? innersortkeys : inner_path->pathkeys;
		PathKey    *opathkey = static_cast<PathKey *>(list_nth(opathkeys, 0));
		PathKey    *ipathkey = static_cast<PathKey *>(list_nth(ipathkeys, 0));

		if (opathkey->pk_opfamily != ipathkey->pk_opfamily ||
			opathkey->pk_eclass->ec_collation != ipathkey->pk_eclass->ec_collation ||
			opathkey->pk_strategy != ipathkey->pk_strategy ||
			opathkey->pk_nulls_first != ipathkey->pk_nulls_first)
		{
			elog(ERROR, "left and right pathkeys do not match in mergejoin");
			__builtin_unreachable();
		}

		MergeScanCacheEntry *cache = merge_scan_fractions(root, firstclause, opathkey);

		if (bms_is_subset(firstclause->left_relids, outer_path->parent_rel->relids))
		{
			outerstartsel = cache->left_start;
			outerendsel = cache->left_end;
			innerstartsel = cache->right_start;
			innerendsel = cache->right_end;
		}
		else
		{
			outerstartsel = cache->right_start;
			outerendsel = cache->right_end;
			innerstartsel = cache->left_start;
			innerendsel = cache->left_end;
		}
		/* Outer joins must read their whole preserved side. */
		if (jointype == JOIN_LEFT || jointype == JOIN_ANTI)
		{
			outerstartsel = 0.0;
			outerendsel = 1.0;
		}
		else if (jointype == JOIN_RIGHT)
		{
			innerstartsel = 0.0;
			innerendsel = 1.0;
		}
	}

	double		outer_skip_rows = vq_rint(outer_path_rows * outerstartsel);
	double		inner_skip_rows = vq_rint(inner_path_rows * innerstartsel);
	double		outer_rows = clamp_row_est(outer_path_rows * outerendsel);
	double		inner_rows = clamp_row_est(inner_path_rows * innerendsel);

	/* The fractions again, from the whole row counts. */
	outerstartsel = outer_skip_rows / outer_path_rows;
	innerstartsel = inner_skip_rows / inner_path_rows;
	outerendsel = outer_rows / outer_path_rows;
	innerendsel = inner_rows / inner_path_rows;

	Cost		startup_cost;
	Cost		run_cost;
	Cost		inner_startup_cost;
	Cost		inner_run_cost;

	merge_input_cost(root, outer_path, outersortkeys, outer_path_rows, outerstartsel, outerendsel,
					 &startup_cost, &run_cost);
	merge_input_cost(root, inner_path, innersortkeys, inner_path_rows, innerstartsel, innerendsel,
					 &inner_startup_cost, &inner_run_cost);
	startup_cost += inner_startup_cost;

	workspace->startup = startup_cost;
	workspace->total = startup_cost + run_cost + inner_run_cost;
	workspace->run = run_cost;
	workspace->inner_run = inner_run_cost;
	workspace->outer_rows_scanned = outer_rows;
	workspace->inner_rows_scanned = inner_rows;
	workspace->outer_rows_skipped = outer_skip_rows;
	workspace->inner_rows_skipped = inner_skip_rows;
}

/*
 * Rows of the join when only the given clauses are applied: their
 * selectivities multiplied, as an inner join of the two inputs.
 */
static double
estimate_join_tuples(PlannerInfo *root, JoinPath *path, List *clauses)
{
	SpecialJoinInfo sjinfo;
	Selectivity selec = 1.0;
	ListElement *lc;

	init_inner_join_info(&sjinfo, path->outerjoinpath->parent_rel->relids, path->innerjoinpath->parent_rel->relids);
	foreach(lc, clauses)
		selec *= clause_selectivity(root, static_cast<Node *>(lfirst(lc)), 0, JOIN_INNER, &sjinfo);
	return clamp_row_est(selec * path->outerjoinpath->rows * path->innerjoinpath->rows);
}

/* The cost of the join's other clauses: all of them less the method's own. */
static void
other_clauses_cost(PlannerInfo *root, List *joinrestrictinfo, const EvalCost &method_cost, EvalCost *qp)
{
	cost_qual_eval(qp, joinrestrictinfo, root);
	qp->startup -= method_cost.startup;
	qp->per_tuple -= method_cost.per_tuple;
}

void
final_cost_mergejoin(PlannerInfo *root, MergePath *path, JoinCostScratch *workspace, SpecialJoinInfo *sjinfo)
{
	Path	   *inner_path = path->innerjoinpath;
	double		inner_path_rows = usable_rows(inner_path->rows);
	Cost		startup_cost = workspace->startup;

	(void) sjinfo;
	set_join_path_rows(path);
	if (!enable_mergejoin)
		startup_cost += disable_cost;

	EvalCost	merge_qual_cost;
	EvalCost	qp_qual_cost;

	cost_qual_eval(&merge_qual_cost, path->path_mergeclauses, root);
	other_clauses_cost(root, path->joinrestrictinfo, merge_qual_cost, &qp_qual_cost);

	double		mergejointuples = estimate_join_tuples(root, path, path->path_mergeclauses);

	/* Inner rows read again for each further outer row of equal key. */
	double		rescannedtuples = 0;

	if (!IsA(inner_path, UniquePath))
		rescannedtuples = std::max(0.0, mergejointuples - inner_path_rows);

	double		rescanratio = 1.0 + rescannedtuples / inner_path_rows;
	Cost		bare_inner_cost = workspace->inner_run * rescanratio;
	Cost		mat_inner_cost = workspace->inner_run + cpu_operator_cost * inner_path_rows * rescanratio;

	if (enable_material && mat_inner_cost < bare_inner_cost)
		path->materialize_inner = true;
	else if (path->innersortkeys == NIL && !ExecSupportsMarkRestore(inner_path->pathtype))
		path->materialize_inner = true;
	else if (enable_material && path->innersortkeys != NIL &&
			 estimate_bytes(inner_path_rows, inner_path->parent_rel->width) > work_mem * 1024.0)
		path->materialize_inner = true;
	else
		path->materialize_inner = false;

	Cost		run_cost = workspace->run + (path->materialize_inner ? mat_inner_cost : bare_inner_cost);

	startup_cost += merge_qual_cost.startup;
	startup_cost += merge_qual_cost.per_tuple *
		(workspace->outer_rows_skipped + workspace->inner_rows_skipped * rescanratio);
	startup_cost += qp_qual_cost.startup;
	run_cost += merge_qual_cost.per_tuple *
		((workspace->outer_rows_scanned - workspace->outer_rows_skipped) +
		 (workspace->inner_rows_scanned - workspace->inner_rows_skipped) * rescanratio);
	run_cost += (cpu_tuple_cost + qp_qual_cost.per_tuple) * mergejointuples;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

void
initial_cost_hashjoin(PlannerInfo *root, JoinCostScratch *workspace, JoinType jointype, List *hashclauses,
					  Path *outer_path, Path *inner_path, SpecialJoinInfo *sjinfo, SemiJoinFactors *semifactors)
{
	int			num_hashclauses = list_length(hashclauses);
	double		outer_path_rows = outer_path->rows;
	double		inner_path_rows = inner_path->rows;

	(void) root;
	(void) jointype;
	(void) sjinfo;
	(void) semifactors;

	/* Building the table reads all of the inner side first. */
	Cost		startup_cost = outer_path->startup_cost + inner_path->total_cost +
		(cpu_operator_cost * num_hashclauses + cpu_tuple_cost) * inner_path_rows;
	Cost		run_cost = outer_path->total_cost - outer_path->startup_cost +
		cpu_operator_cost * num_hashclauses * outer_path_rows;
	int			numbuckets;
	int			numbatches;
	int			num_skew_mcvs;

	ExecChooseHashTableSize(inner_path_rows, inner_path->parent_rel->width, true, &numbuckets, &numbatches,
							&num_skew_mcvs);

	/* Several batches: the inner rows written once, the outer ones written and read. */
	if (numbatches > 1)
	{
		double		innerpages = estimate_pages(inner_path_rows, inner_path->parent_rel->width);
		double		outerpages = estimate_pages(outer_path_rows, outer_path->parent_rel->width);

		startup_cost += seq_page_cost * innerpages;
		run_cost += seq_page_cost * (innerpages + 2 * outerpages);
	}

	workspace->startup = startup_cost;
	workspace->run = run_cost;
	workspace->total = startup_cost + run_cost;
	workspace->bucket_count = numbuckets;
	workspace->batch_count = numbatches;
}

/* The smallest fraction of the inner rows a bucket holds, over the hash clauses. */
static Selectivity
inner_bucket_fraction(PlannerInfo *root, HashPath *path, double virtualbuckets)
{
	Path	   *inner_path = path->innerjoinpath;

	if (IsA(inner_path, UniquePath))
		return 1.0 / virtualbuckets;

	Selectivity innerbucketsize = 1.0;
	ListElement *lc;

	foreach(lc, path->path_hashclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		Selectivity thisbucketsize;

		if (bms_is_subset(rinfo->right_relids, inner_path->parent_rel->relids))
		{
			thisbucketsize = rinfo->right_hash_bucket_estimate;
			if (thisbucketsize < 0)
			{
				thisbucketsize = estimate_hash_bucketsize(root, get_rightop(rinfo->clause), virtualbuckets);
				rinfo->right_hash_bucket_estimate = thisbucketsize;
			}
		}
		else
		{
			thisbucketsize = rinfo->left_hash_bucket_estimate;
			if (thisbucketsize < 0)
			{
				thisbucketsize = estimate_hash_bucketsize(root, get_leftop(rinfo->clause), virtualbuckets);
				rinfo->left_hash_bucket_estimate = thisbucketsize;
			}
		}
		innerbucketsize = std::min(innerbucketsize, thisbucketsize);
	}
	return innerbucketsize;
}

void
final_cost_hashjoin(PlannerInfo *root, HashPath *path, JoinCostScratch *workspace, SpecialJoinInfo *sjinfo,
					SemiJoinFactors *semifactors)
{
	double		outer_path_rows = path->outerjoinpath->rows;
	double		inner_path_rows = path->innerjoinpath->rows;
	Cost		startup_cost = workspace->startup;
	Cost		run_cost = workspace->run;

	(void) sjinfo;
	set_join_path_rows(path);
	if (!enable_hashjoin)
		startup_cost += disable_cost;
	path->num_batches = workspace->batch_count;

	double		virtualbuckets = static_cast<double>(workspace->bucket_count) * workspace->batch_count;
	Selectivity innerbucketsize = inner_bucket_fraction(root, path, virtualbuckets);
	EvalCost	hash_qual_cost;
	EvalCost	qp_qual_cost;
	double		hashjointuples;

	cost_qual_eval(&hash_qual_cost, path->path_hashclauses, root);
	other_clauses_cost(root, path->joinrestrictinfo, hash_qual_cost, &qp_qual_cost);

	startup_cost += hash_qual_cost.startup;
	if (path->jointype == JOIN_SEMI || path->jointype == JOIN_ANTI)
	{
		double		outer_matched_rows = vq_rint(outer_path_rows * semifactors->outer_match_fraction);
		Selectivity inner_scan_frac = 2.0 / (semifactors->matches_per_outer + 1.0);

		/* A matched row stops at its first match; an unmatched one checks a few entries. */
		run_cost += hash_qual_cost.per_tuple * outer_matched_rows *
			clamp_row_est(inner_path_rows * innerbucketsize * inner_scan_frac) * 0.5;
		run_cost += hash_qual_cost.per_tuple * (outer_path_rows - outer_matched_rows) *
			clamp_row_est(inner_path_rows / virtualbuckets) * 0.05;
		if (path->jointype == JOIN_SEMI)
			hashjointuples = outer_matched_rows;
		else
			hashjointuples = outer_path_rows - outer_matched_rows;
	}
	else
	{
		/* Each probe compares with half the entries of its bucket. */
		run_cost += hash_qual_cost.per_tuple * outer_path_rows * clamp_row_est(inner_path_rows * innerbucketsize) *
			0.5;
		hashjointuples = estimate_join_tuples(root, path, path->path_hashclauses);
	}

	startup_cost += qp_qual_cost.startup;
	run_cost += (cpu_tuple_cost + qp_qual_cost.per_tuple) * hashjointuples;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}
