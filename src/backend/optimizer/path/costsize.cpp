/*
 * costsize.cpp
 *	  The planner's cost model: the cost settings, the estimators every cost
 *	  routine shares, the evaluation cost of expressions and clause lists,
 *	  and the costs of scans, sorts, materialisation, merge-append,
 *	  aggregation, grouping, window functions, recursive union and
 *	  sub-plans.
 *
 * Each path (or plan node) carries a start-up cost, spent before its first
 * row, and a total cost, spent to return all rows.  A path kind switched
 * off by its enable_ setting is still costed, with disable_cost added to
 * its start-up cost, so that it wins only when nothing else can do the
 * job.  Join costs and relation size estimates are in costsize_join.cpp.
 *
 * The arithmetic is plain doubles in a fixed order (the project builds
 * without contracted multiply-adds), so costs reproduce to the last bit.
 */
#include "vortaq.h"

#include <cmath>

#include "executor/plancaps.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/plan_references.h"
#include "port/vq_math.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
#include "utils/tuplesort.h"

/* The settings; their rows (defaults, bounds, texts) are in the setting table. */
double		seq_page_cost;
double		random_page_cost;
double		cpu_tuple_cost;
double		cpu_index_tuple_cost;
double		cpu_operator_cost;
int			effective_cache_size;

double		disable_cost = 1.0e10;

bool		enable_seqscan;
bool		enable_indexscan;
bool		enable_indexonlyscan;
bool		enable_bitmapscan;
bool		enable_tidscan;
bool		enable_sort;
bool		enable_hashagg;
bool		enable_nestloop;
bool		enable_material;
bool		enable_mergejoin;
bool		enable_hashjoin;

/* log2 as every cost formula takes it: the natural logarithm over this ln(2). */
static double
cost_log2(double x)
{
	return std::log(x) / 0.693147180559945;
}

double
clamp_row_est(double nrows)
{
	/* Never fewer than one row, and a whole number of rows. */
	if (nrows <= 1.0)
		return 1.0;
	return vq_rint(nrows);
}

/*
 * Distinct heap pages touched by tuples_fetched reads in random order, with
 * the cache shared by every table of the query in proportion to its size
 * (the Mackert and Lohman estimate).
 */
double
index_pages_fetched(double tuples_fetched, BlockNumber pages, double index_pages, PlannerInfo *root)
{
	double		T = pages > 1 ? static_cast<double>(pages) : 1.0;
	double		total_pages = root->total_table_pages + index_pages;

	if (total_pages <= 1.0)
		total_pages = 1.0;

	double		b = static_cast<double>(effective_cache_size) * T / total_pages;

	b = b <= 1.0 ? 1.0 : std::ceil(b);

	double		N = tuples_fetched;
	double		pages_fetched;

	if (T <= b)
	{
		pages_fetched = (2.0 * T * N) / (2.0 * T + N);
		if (pages_fetched >= T)
			return T;
		return std::ceil(pages_fetched);
	}

	double		lim = (2.0 * T * b) / (2.0 * T - b);

	if (N <= lim)
		pages_fetched = (2.0 * T * N) / (2.0 * T + N);
	else
		pages_fetched = b + (N - lim) * (T - b) / T;
	return std::ceil(pages_fetched);
}

double
estimate_bytes(double rows, int width)
{
	return rows * (MAXALIGN(width) + 24);
}

double
estimate_pages(double rows, int width)
{
	return std::ceil(estimate_bytes(rows, width) / BLCKSZ);
}

/* ---- Evaluation cost of expressions ---- */

namespace
{
struct QualCostContext
{
	PlannerInfo *root;
	EvalCost	total;
};
}								/* namespace */

static bool cost_qual_eval_walker(Node *node, void *ctx);

/* The function's estimated execution cost, in operator-cost units. */
static double
procost(Oid funcid)
{
	return static_cast<double>(get_func_cost(funcid)) * cpu_operator_cost;
}

/* The clause's evaluation cost, computed once and cached in the clause. */
static void
restrictinfo_eval_cost(RestrictInfo *rinfo, QualCostContext *context)
{
	if (rinfo->evaluation_cost_startup < 0)
	{
		QualCostContext local = {context->root, {0, 0}};

		cost_qual_eval_walker(reinterpret_cast<Node *>(rinfo->orclause ? rinfo->orclause : rinfo->clause),
							  &local);

		/* A pseudoconstant clause is evaluated once, as a gate. */
		if (rinfo->pseudoconstant)
		{
			local.total.startup += local.total.per_tuple;
			local.total.per_tuple = 0;
		}
		rinfo->evaluation_cost_startup = local.total.startup;
		rinfo->evaluation_cost_per_row = local.total.per_tuple;
	}
	context->total.startup += rinfo->evaluation_cost_startup;
	context->total.per_tuple += rinfo->evaluation_cost_per_row;
}

static bool
cost_qual_eval_walker(Node *node, void *ctx)
{
	QualCostContext *context = static_cast<QualCostContext *>(ctx);

	if (node == nullptr)
		return false;

	switch (nodeTag(node))
	{
		case T_RestrictInfo:
			restrictinfo_eval_cost(reinterpret_cast<RestrictInfo *>(node), context);
			return false;
		case T_FuncExpr:
			context->total.per_tuple += procost(reinterpret_cast<FuncExpr *>(node)->funcid);
			break;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			{
				OpExpr	   *op = reinterpret_cast<OpExpr *>(node);

				set_opfuncid(op);
				context->total.per_tuple += procost(op->opfuncid);
				break;
			}
		case T_ScalarArrayOpExpr:
			{
				ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(node);
				Node	   *arraynode = static_cast<Node *>(list_nth(saop->args, 1));

				/* Half the elements are assumed to be compared on average. */
				set_sa_opfuncid(saop);
				context->total.per_tuple += procost(saop->opfuncid) * estimate_array_length(arraynode) * 0.5;
				break;
			}
		case T_Aggref:
		case T_WindowFunc:
			/* Computed by the node below; here they cost like a column. */
			return false;
		case T_CoerceViaIO:
			{
				CoerceViaIO *iocoerce = reinterpret_cast<CoerceViaIO *>(node);
				Oid			iofunc;
				Oid			typioparam;
				bool		typisvarlena;

				getTypeInputInfo(iocoerce->resulttype, &iofunc, &typioparam);
				context->total.per_tuple += procost(iofunc);
				getTypeOutputInfo(exprType(reinterpret_cast<Node *>(iocoerce->arg)), &iofunc, &typisvarlena);
				context->total.per_tuple += procost(iofunc);
				break;
			}
		case T_ArrayCoerceExpr:
			{
				ArrayCoerceExpr *acoerce = reinterpret_cast<ArrayCoerceExpr *>(node);

				if (OidIsValid(acoerce->elemfuncid))
					context->total.per_tuple += procost(acoerce->elemfuncid) *
						estimate_array_length(reinterpret_cast<Node *>(acoerce->arg));
				break;
			}
		case T_RowCompareExpr:
			{
				RowCompareExpr *rcexpr = reinterpret_cast<RowCompareExpr *>(node);
				ListElement *lc;

				foreach(lc, rcexpr->opnos)
					context->total.per_tuple += procost(get_opcode(lfirst_oid(lc)));
				break;
			}
		case T_CurrentOfExpr:
			/* Only a TID scan can do WHERE CURRENT OF; it takes this back. */
			context->total.startup += disable_cost;
			break;
		case T_SubLink:
			elog(ERROR, "cannot handle unplanned sub-select");
			__builtin_unreachable();
		case T_SubPlan:
			{
				SubPlan    *subplan = reinterpret_cast<SubPlan *>(node);

				context->total.startup += subplan->startup_cost;
				context->total.per_tuple += subplan->per_call_cost;
				return false;
			}
		case T_AlternativeSubPlan:
			{
				AlternativeSubPlan *asplan = reinterpret_cast<AlternativeSubPlan *>(node);

				return cost_qual_eval_walker(static_cast<Node *>(list_nth(asplan->subplans, 0)), context);
			}
		default:
			break;
	}
	return expression_tree_walker(node, cost_qual_eval_walker, context);
}

void
cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root)
{
	QualCostContext context = {root, {0, 0}};
	ListElement *lc;

	/* The AND of the list costs nothing itself. */
	foreach(lc, quals)
		cost_qual_eval_walker(static_cast<Node *>(lfirst(lc)), &context);
	*cost = context.total;
}

void
cost_qual_eval_node(EvalCost *cost, Node *qual, PlannerInfo *root)
{
	QualCostContext context = {root, {0, 0}};

	cost_qual_eval_walker(qual, &context);
	*cost = context.total;
}

void
restriction_qual_cost(PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info, EvalCost *qpqual_cost)
{
	*qpqual_cost = baserel->baserestrict_cost;
	if (param_info)
	{
		EvalCost	ppi_cost;

		cost_qual_eval(&ppi_cost, param_info->ppi_clauses, root);
		qpqual_cost->startup += ppi_cost.startup;
		qpqual_cost->per_tuple += ppi_cost.per_tuple;
	}
}

/* ---- Scans ---- */

/* A scan returns the parameterised estimate when it has one. */
static double
scan_rows(RelOptInfo *baserel, ParamPathInfo *param_info)
{
	return param_info ? param_info->ppi_rows : baserel->rows;
}

void
cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	Cost		startup_cost = enable_seqscan ? 0 : disable_cost;
	double		spc_seq_page_cost;
	EvalCost	qpqual_cost;

	path->rows = scan_rows(baserel, param_info);
	get_tablespace_page_costs(baserel->reltablespace, nullptr, &spc_seq_page_cost);
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
	startup_cost += qpqual_cost.startup;

	/* The restrictions run on every row read, before any is dropped. */
	Cost		run_cost = spc_seq_page_cost * baserel->pages +
		(cpu_tuple_cost + qpqual_cost.per_tuple) * baserel->tuples;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

/* Heap pages an index-only scan still visits: those not all-visible. */
static double
not_all_visible_pages(double pages_fetched, bool indexonly, RelOptInfo *baserel)
{
	if (!indexonly)
		return pages_fetched;
	return std::ceil(pages_fetched * (1.0 - baserel->allvisfrac));
}

void
cost_index(IndexPath *path, PlannerInfo *root, double loop_count)
{
	IndexOptInfo *index = path->indexinfo;
	RelOptInfo *baserel = index->owner_rel;
	bool		indexonly = path->pathtype == T_IndexOnlyScan;
	List	   *allclauses;

	if (path->parameterization)
	{
		path->rows = path->parameterization->ppi_rows;
		allclauses = list_concat(list_copy(path->parameterization->ppi_clauses), baserel->baserestrictinfo);
	}
	else
	{
		path->rows = baserel->rows;
		allclauses = baserel->baserestrictinfo;
	}

	Cost		startup_cost = enable_indexscan ? 0 : disable_cost;
	/* Set by the access method's estimator, which writes through the pointers. */
	Cost		indexStartupCost = 0;
	Cost		indexTotalCost = 0;
	Selectivity indexSelectivity = 0;
	double		indexCorrelation = 0;

	/* The access method estimates the index part of the scan. */
	FunctionLookupInfo scratch;

	FunctionCall7Coll(planner_estimator_lookup(index->cost_estimator, &scratch), InvalidOid, PointerGetDatum(root),
					  PointerGetDatum(path), Float8GetDatum(loop_count), PointerGetDatum(&indexStartupCost),
					  PointerGetDatum(&indexTotalCost), PointerGetDatum(&indexSelectivity),
					  PointerGetDatum(&indexCorrelation));
	path->indextotalcost = indexTotalCost;
	path->indexselectivity = indexSelectivity;

	startup_cost += indexStartupCost;
	Cost		run_cost = indexTotalCost - indexStartupCost;
	double		tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
	double		spc_random_page_cost;
	double		spc_seq_page_cost;
	Cost		max_IO_cost;
	Cost		min_IO_cost;

	get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);

	if (loop_count > 1)
	{
		/* Repeated scans find their pages cached: charge the share of all loops. */
		double		pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages,
														index->pages, root);

		pages_fetched = not_all_visible_pages(pages_fetched, indexonly, baserel);
		max_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;

		pages_fetched = std::ceil(indexSelectivity * baserel->pages);
		pages_fetched = index_pages_fetched(pages_fetched * loop_count, baserel->pages, index->pages, root);
		pages_fetched = not_all_visible_pages(pages_fetched, indexonly, baserel);
		min_IO_cost = (pages_fetched * spc_random_page_cost) / loop_count;
	}
	else
	{
		double		pages_fetched = index_pages_fetched(tuples_fetched, baserel->pages, index->pages, root);

		pages_fetched = not_all_visible_pages(pages_fetched, indexonly, baserel);
		max_IO_cost = pages_fetched * spc_random_page_cost;

		/* Perfectly correlated: one random read, then the pages in order. */
		pages_fetched = std::ceil(indexSelectivity * baserel->pages);
		pages_fetched = not_all_visible_pages(pages_fetched, indexonly, baserel);
		if (pages_fetched > 0)
		{
			min_IO_cost = spc_random_page_cost;
			if (pages_fetched > 1)
				min_IO_cost += (pages_fetched - 1) * spc_seq_page_cost;
		}
		else
			min_IO_cost = 0;
	}

	/* Interpolate between the two by the square of the correlation. */
	double		csquared = indexCorrelation * indexCorrelation;

	run_cost += max_IO_cost + csquared * (min_IO_cost - max_IO_cost);

	/* The clauses the index does not check run on every fetched row. */
	List	   *qpquals = list_difference_ptr(allclauses, path->indexquals);
	EvalCost	qpqual_cost;

	cost_qual_eval(&qpqual_cost, qpquals, root);
	startup_cost += qpqual_cost.startup;
	run_cost += (cpu_tuple_cost + qpqual_cost.per_tuple) * tuples_fetched;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

void
cost_bitmap_tree_node(Path *path, Cost *cost, Selectivity *selec)
{
	switch (nodeTag(path))
	{
		case T_IndexPath:
			{
				IndexPath  *ipath = reinterpret_cast<IndexPath *>(path);

				/* A small charge per entry for building the bitmap. */
				*cost = ipath->indextotalcost + 0.1 * cpu_operator_cost * path->rows;
				*selec = ipath->indexselectivity;
				return;
			}
		case T_BitmapAndPath:
			*cost = path->total_cost;
			*selec = reinterpret_cast<BitmapAndPath *>(path)->bitmapselectivity;
			return;
		case T_BitmapOrPath:
			*cost = path->total_cost;
			*selec = reinterpret_cast<BitmapOrPath *>(path)->bitmapselectivity;
			return;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(path)));
			__builtin_unreachable();
	}
}

/*
 * The children of a bitmap AND or OR: their costs summed, with 100
 * operators for combining each child after the first (for OR only those
 * that are not index paths: the index scan ORs its own bitmaps), and their
 * selectivities multiplied (AND) or added (OR).
 */
static void
bitmap_children_cost(List *bitmapquals, bool is_or, Cost *totalCost, Selectivity *selec)
{
	ListElement *lc;
	bool		first = true;

	*totalCost = 0;
	*selec = is_or ? 0.0 : 1.0;
	foreach(lc, bitmapquals)
	{
		Path	   *subpath = static_cast<Path *>(lfirst(lc));
		Cost		subCost;
		Selectivity subselec;

		cost_bitmap_tree_node(subpath, &subCost, &subselec);
		if (is_or)
			*selec += subselec;
		else
			*selec *= subselec;
		*totalCost += subCost;
		if (!first && !(is_or && IsA(subpath, IndexPath)))
			*totalCost += 100.0 * cpu_operator_cost;
		first = false;
	}
}

void
cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *root)
{
	Cost		totalCost;
	Selectivity selec;

	(void) root;
	bitmap_children_cost(path->bitmapquals, false, &totalCost, &selec);
	path->bitmapselectivity = selec;
	path->rows = 0;
	path->startup_cost = totalCost;
	path->total_cost = totalCost;
}

void
cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *root)
{
	Cost		totalCost;
	Selectivity selec;

	(void) root;
	bitmap_children_cost(path->bitmapquals, true, &totalCost, &selec);
	path->bitmapselectivity = std::min<Selectivity>(selec, 1.0);
	path->rows = 0;
	path->startup_cost = totalCost;
	path->total_cost = totalCost;
}

double
get_indexpath_pages(Path *bitmapqual)
{
	double		result = 0;
	ListElement *lc;

	switch (nodeTag(bitmapqual))
	{
		case T_IndexPath:
			return reinterpret_cast<IndexPath *>(bitmapqual)->indexinfo->pages;
		case T_BitmapAndPath:
			foreach(lc, reinterpret_cast<BitmapAndPath *>(bitmapqual)->bitmapquals)
				result += get_indexpath_pages(static_cast<Path *>(lfirst(lc)));
			return result;
		case T_BitmapOrPath:
			foreach(lc, reinterpret_cast<BitmapOrPath *>(bitmapqual)->bitmapquals)
				result += get_indexpath_pages(static_cast<Path *>(lfirst(lc)));
			return result;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(bitmapqual)));
			__builtin_unreachable();
	}
}

void
cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info,
					  Path *bitmapqual, double loop_count)
{
	Cost		startup_cost = enable_bitmapscan ? 0 : disable_cost;
	Cost		indexTotalCost;
	Selectivity indexSelectivity;
	double		spc_random_page_cost;
	double		spc_seq_page_cost;

	path->rows = scan_rows(baserel, param_info);
	cost_bitmap_tree_node(bitmapqual, &indexTotalCost, &indexSelectivity);
	startup_cost += indexTotalCost;
	get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, &spc_seq_page_cost);

	double		tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
	double		T = baserel->pages > 1 ? static_cast<double>(baserel->pages) : 1.0;
	double		pages_fetched;

	if (loop_count > 1)
		pages_fetched = index_pages_fetched(tuples_fetched * loop_count, baserel->pages,
											get_indexpath_pages(bitmapqual), root) / loop_count;
	else
		pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
	pages_fetched = pages_fetched >= T ? T : std::ceil(pages_fetched);

	/* Reads in page order approach sequential reads as more pages are read. */
	Cost		cost_per_page;

	if (pages_fetched >= 2.0)
		cost_per_page = spc_random_page_cost -
			(spc_random_page_cost - spc_seq_page_cost) * std::sqrt(pages_fetched / T);
	else
		cost_per_page = spc_random_page_cost;

	EvalCost	qpqual_cost;

	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);

	Cost		run_cost = pages_fetched * cost_per_page +
		(cpu_tuple_cost + qpqual_cost.per_tuple) * tuples_fetched;

	startup_cost += qpqual_cost.startup;
	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

void
cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tidquals, ParamPathInfo *param_info)
{
	double		ntuples = 0;
	bool		isCurrentOf = false;
	ListElement *lc;

	path->rows = scan_rows(baserel, param_info);
	foreach(lc, tidquals)
	{
		Node	   *qual = static_cast<Node *>(lfirst(lc));

		if (IsA(qual, ScalarArrayOpExpr))
			ntuples += estimate_array_length(
				static_cast<Node *>(list_nth(reinterpret_cast<ScalarArrayOpExpr *>(qual)->args, 1)));
		else
		{
			if (IsA(qual, CurrentOfExpr))
				isCurrentOf = true;
			ntuples++;
		}
	}

	Cost		startup_cost;

	/* The walker charged disable_cost for CURRENT OF: this scan takes it back. */
	if (isCurrentOf)
		startup_cost = -disable_cost;
	else
		startup_cost = enable_tidscan ? 0 : disable_cost;

	EvalCost	tid_qual_cost;
	double		spc_random_page_cost;
	EvalCost	qpqual_cost;

	cost_qual_eval(&tid_qual_cost, tidquals, root);
	get_tablespace_page_costs(baserel->reltablespace, &spc_random_page_cost, nullptr);

	/* Every row is assumed to lie on a page of its own. */
	Cost		run_cost = spc_random_page_cost * ntuples;

	/* The TID conditions are counted among the restrictions: take them out. */
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
	startup_cost += qpqual_cost.startup + tid_qual_cost.per_tuple;
	run_cost += (cpu_tuple_cost + qpqual_cost.per_tuple - tid_qual_cost.per_tuple) * ntuples;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + run_cost;
}

void
cost_subqueryscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	EvalCost	qpqual_cost;

	path->rows = scan_rows(baserel, param_info);
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
	path->startup_cost = baserel->subplan->startup_cost + qpqual_cost.startup;
	path->total_cost = baserel->subplan->total_cost + qpqual_cost.startup +
		(cpu_tuple_cost + qpqual_cost.per_tuple) * baserel->tuples;
}

void
cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	RangeTblEntry *rte = root->range_entry_array[baserel->relid];
	EvalCost	exprcost;
	EvalCost	qpqual_cost;

	path->rows = scan_rows(baserel, param_info);

	/* The function runs to completion before the first row is returned. */
	cost_qual_eval_node(&exprcost, rte->funcexpr, root);
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);

	Cost		startup_cost = exprcost.startup + exprcost.per_tuple + qpqual_cost.startup;

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + (cpu_tuple_cost + qpqual_cost.per_tuple) * baserel->tuples;
}

void
cost_valuesscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	EvalCost	qpqual_cost;

	path->rows = scan_rows(baserel, param_info);
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
	path->startup_cost = qpqual_cost.startup;
	path->total_cost = qpqual_cost.startup +
		(cpu_operator_cost + cpu_tuple_cost + qpqual_cost.per_tuple) * baserel->tuples;
}

void
cost_ctescan(Path *path, PlannerInfo *root, RelOptInfo *baserel, ParamPathInfo *param_info)
{
	EvalCost	qpqual_cost;

	path->rows = scan_rows(baserel, param_info);
	restriction_qual_cost(root, baserel, param_info, &qpqual_cost);
	path->startup_cost = qpqual_cost.startup;
	path->total_cost = qpqual_cost.startup + (2.0 * cpu_tuple_cost + qpqual_cost.per_tuple) * baserel->tuples;
}

/* ---- Sorting, materialisation and merging ---- */

void
cost_sort(Path *path, PlannerInfo *root, List *pathkeys, Cost input_cost, double tuples, int width,
		  Cost comparison_cost, int sort_mem, double limit_tuples)
{
	Cost		startup_cost = input_cost;

	(void) root;
	(void) pathkeys;
	if (!enable_sort)
		startup_cost += disable_cost;
	path->rows = tuples;

	double		input_bytes = estimate_bytes(tuples, width);

	/* Fewer than two rows still cost one comparison each. */
	if (tuples < 2.0)
		tuples = 2.0;
	comparison_cost += 2.0 * cpu_operator_cost;

	double		output_tuples;
	double		output_bytes;

	if (limit_tuples > 0 && limit_tuples < tuples)
	{
		output_tuples = limit_tuples;
		output_bytes = estimate_bytes(limit_tuples, width);
	}
	else
	{
		output_tuples = tuples;
		output_bytes = input_bytes;
	}

	double		sort_mem_bytes = sort_mem * 1024.0;

	if (output_bytes > sort_mem_bytes)
	{
		/* External merge: sorted runs written out and merged back. */
		double		npages = std::ceil(input_bytes / BLCKSZ);
		double		nruns = (input_bytes / sort_mem_bytes) * 0.5;
		double		mergeorder = tuplesort_merge_order(static_cast<int64>(sort_mem_bytes));
		double		log_runs;

		startup_cost += comparison_cost * tuples * cost_log2(tuples);
		if (nruns > mergeorder)
			log_runs = std::ceil(std::log(nruns) / std::log(mergeorder));
		else
			log_runs = 1.0;
		/* Three in four page reads and writes are sequential. */
		startup_cost += 2.0 * npages * log_runs * (0.75 * seq_page_cost + 0.25 * random_page_cost);
	}
	else if (tuples > 2 * output_tuples || input_bytes > sort_mem_bytes)
	{
		/* A bounded heap of the wanted rows. */
		startup_cost += comparison_cost * tuples * cost_log2(2.0 * output_tuples);
	}
	else
	{
		/* Quicksort in memory. */
		startup_cost += comparison_cost * tuples * cost_log2(tuples);
	}

	path->startup_cost = startup_cost;
	path->total_cost = startup_cost + cpu_operator_cost * tuples;
}

void
cost_merge_append(Path *path, PlannerInfo *root, List *pathkeys, int n_streams, Cost input_startup_cost,
				  Cost input_total_cost, double tuples)
{
	double		N = n_streams < 2 ? 2.0 : static_cast<double>(n_streams);
	double		logN = cost_log2(N);
	Cost		comparison_cost = 2.0 * cpu_operator_cost;

	(void) root;
	(void) pathkeys;

	/* Building the heap of the streams' first rows. */
	Cost		heap_cost = comparison_cost * N * logN;

	path->startup_cost = input_startup_cost + heap_cost;
	path->total_cost = input_total_cost + heap_cost + tuples * comparison_cost * 2.0 * logN +
		cpu_operator_cost * tuples;
}

void
cost_material(Path *path, Cost input_startup_cost, Cost input_total_cost, double tuples, int width)
{
	Cost		run_cost = input_total_cost - input_startup_cost;
	double		nbytes = estimate_bytes(tuples, width);

	path->rows = tuples;
	run_cost += 2.0 * cpu_operator_cost * tuples;
	/* Rows beyond the memory budget are written out once. */
	if (nbytes > work_mem * 1024.0)
		run_cost += seq_page_cost * std::ceil(nbytes / BLCKSZ);
	path->startup_cost = input_startup_cost;
	path->total_cost = input_startup_cost + run_cost;
}

/* ---- Aggregation, grouping and window functions ---- */

void
cost_agg(Path *path, PlannerInfo *root, AggStrategy aggstrategy, const AggregateCostSummary *aggcosts,
		 int numGroupCols, double numGroups, Cost input_startup_cost, Cost input_total_cost, double input_tuples)
{
	static const AggregateCostSummary kNoAggregates = {};

	(void) root;
	if (aggcosts == nullptr)
		aggcosts = &kNoAggregates;

	Cost		transition = aggcosts->transition_cost.startup + aggcosts->transition_cost.per_tuple * input_tuples;

	if (aggstrategy == AGG_PLAIN)
	{
		path->startup_cost = input_total_cost + transition + aggcosts->final_cost;
		path->total_cost = path->startup_cost + cpu_tuple_cost;
		path->rows = 1;
	}
	else if (aggstrategy == AGG_SORTED)
	{
		path->startup_cost = input_startup_cost;
		path->total_cost = input_total_cost + transition + cpu_operator_cost * numGroupCols * input_tuples +
			aggcosts->final_cost * numGroups + cpu_tuple_cost * numGroups;
		path->rows = numGroups;
	}
	else
	{
		/* Hashed: every input row is read before the first group comes out. */
		path->startup_cost = input_total_cost + transition + cpu_operator_cost * numGroupCols * input_tuples;
		path->total_cost = path->startup_cost + aggcosts->final_cost * numGroups + cpu_tuple_cost * numGroups;
		path->rows = numGroups;
	}
}

void
cost_group(Path *path, PlannerInfo *root, int numGroupCols, double numGroups, Cost input_startup_cost,
		   Cost input_total_cost, double input_tuples)
{
	(void) root;
	path->rows = numGroups;
	path->startup_cost = input_startup_cost;
	path->total_cost = input_total_cost + cpu_operator_cost * input_tuples * numGroupCols;
}

void
cost_windowagg(Path *path, PlannerInfo *root, List *windowFuncs, int numPartCols, int numOrderCols,
			   Cost input_startup_cost, Cost input_total_cost, double input_tuples)
{
	Cost		startup_cost = input_startup_cost;
	Cost		total_cost = input_total_cost;
	ListElement *lc;

	foreach(lc, windowFuncs)
	{
		WindowFunc *wfunc = static_cast<WindowFunc *>(lfirst(lc));
		EvalCost	argcosts;

		cost_qual_eval_node(&argcosts, reinterpret_cast<Node *>(wfunc->args), root);
		startup_cost += argcosts.startup;
		total_cost += (procost(wfunc->winfnoid) + argcosts.per_tuple) * input_tuples;
	}
	/* Comparing partition and order columns, and returning each row. */
	total_cost += cpu_operator_cost * (numPartCols + numOrderCols) * input_tuples;
	total_cost += cpu_tuple_cost * input_tuples;

	path->rows = input_tuples;
	path->startup_cost = startup_cost;
	path->total_cost = total_cost;
}

/* ---- Recursive union and sub-plans ---- */

void
cost_recursive_union(Plan *runion, Plan *nrterm, Plan *rterm)
{
	/* The recursive term is assumed to run ten times. */
	double		total_rows = nrterm->plan_rows + 10 * rterm->plan_rows;

	runion->startup_cost = nrterm->startup_cost;
	runion->total_cost = nrterm->total_cost + 10 * rterm->total_cost + cpu_tuple_cost * total_rows;
	runion->plan_rows = total_rows;
	runion->plan_width = std::max(nrterm->plan_width, rterm->plan_width);
}

void
cost_subplan(PlannerInfo *root, SubPlan *subplan, Plan *plan)
{
	EvalCost	sp_cost;

	cost_qual_eval(&sp_cost, make_ands_implicit(reinterpret_cast<Expr *>(subplan->testexpr)), root);

	Cost		startup_cost;
	Cost		per_call_cost = sp_cost.per_tuple;

	if (subplan->useHashTable)
	{
		/* The hash table is built once, from every row of the plan. */
		startup_cost = sp_cost.startup + plan->total_cost + cpu_operator_cost * plan->plan_rows;
	}
	else
	{
		Cost		plan_run_cost = plan->total_cost - plan->startup_cost;

		if (subplan->subLinkType == EXISTS_SUBLINK)
			per_call_cost += plan_run_cost / plan->plan_rows;	/* one row is fetched */
		else if (subplan->subLinkType == ALL_SUBLINK || subplan->subLinkType == ANY_SUBLINK)
			per_call_cost += 0.5 * plan_run_cost + 0.5 * plan->plan_rows * cpu_operator_cost;
		else
			per_call_cost += plan_run_cost;

		/* A materialised result with no outer parameters is built once. */
		if (subplan->parParam == NIL && ExecMaterializesOutput(nodeTag(plan)))
			startup_cost = sp_cost.startup + plan->startup_cost;
		else
		{
			per_call_cost += plan->startup_cost;
			startup_cost = sp_cost.startup;
		}
	}

	subplan->startup_cost = startup_cost;
	subplan->per_call_cost = per_call_cost;
}
