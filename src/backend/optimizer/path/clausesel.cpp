/*
 * clausesel.cpp
 *	  The fraction of rows that satisfy a clause or an implicitly ANDed list
 *	  of clauses.
 *
 * An operator clause gets its fraction from the operator's estimator (a
 * restriction or a join estimator named in the operator catalog); this
 * file combines such fractions over boolean structure, recognises range
 * conditions on one expression (a > x AND a < y) so that their two bounds
 * are not taken as independent, chooses between restriction and join
 * estimation, and caches results in the clauses' RestrictInfo records.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "utils/fmgroids.h"
#include "utils/fmgrtab.h"
#include "utils/memutils.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

/* A range whose bounds came from default estimates, or that contradicts itself. */
constexpr Selectivity kDefaultRangeSelectivity = 0.005;
/* A range that is empty only by a rounding error of the two estimates. */
constexpr Selectivity kNearlyEmptyRangeSelectivity = 1.0e-10;
/* A function call at the top of a clause. */
constexpr Selectivity kFunctionClauseSelectivity = 0.3333333;
/* What is not known at all. */
constexpr Selectivity kUnknownSelectivity = 0.5;

namespace
{
/*
 * The bounds seen so far of one expression compared with pseudoconstants
 * by the inequality estimators; one record per distinct expression.
 */
struct RangeBoundPair
{
	RangeBoundPair *next;
	Node	   *expr;
	bool		has_low;
	bool		has_high;
	Selectivity low_sel;		/* the most restrictive lower bound */
	Selectivity high_sel;		/* the most restrictive upper bound */
};
}								/* namespace */

/*
 * Remembers one bound of a range: expr > const and const < expr are lower
 * bounds; of two bounds on the same side the smaller selectivity is kept.
 */
static void
note_range_bound(RangeBoundPair **list, OpExpr *clause, bool expr_on_left, bool is_less_than, Selectivity s)
{
	Node	   *expr = static_cast<Node *>(list_nth(clause->args, expr_on_left ? 0 : 1));
	bool		is_lower = expr_on_left != is_less_than;
	RangeBoundPair *pair;

	for (pair = *list; pair != nullptr; pair = pair->next)
	{
		if (equal(expr, pair->expr))
			break;
	}
	if (pair == nullptr)
	{
		pair = palloc0_object<RangeBoundPair>();
		pair->expr = expr;
		pair->next = *list;
		*list = pair;
	}

	if (is_lower)
	{
		if (!pair->has_low || s < pair->low_sel)
			pair->low_sel = s;
		pair->has_low = true;
	}
	else
	{
		if (!pair->has_high || s < pair->high_sel)
			pair->high_sel = s;
		pair->has_high = true;
	}
}

/*
 * Whether an operator clause compares an expression with a pseudoconstant,
 * and on which side the expression is.
 */
static bool
compares_with_pseudoconstant(OpExpr *expr, RestrictInfo *rinfo, bool *expr_on_left)
{
	Node	   *leftop = static_cast<Node *>(list_nth(expr->args, 0));
	Node	   *rightop = static_cast<Node *>(list_nth(expr->args, 1));

	if (rinfo != nullptr)
	{
		if (bms_membership(rinfo->clause_relids) != BMS_SINGLETON)
			return false;
		*expr_on_left = true;
		if (is_pseudo_constant_clause_relids(rightop, rinfo->right_relids))
			return true;
		*expr_on_left = false;
		return is_pseudo_constant_clause_relids(leftop, rinfo->left_relids);
	}

	if (NumRelids(reinterpret_cast<Node *>(expr)) != 1)
		return false;
	*expr_on_left = true;
	if (is_pseudo_constant_clause(rightop))
		return true;
	*expr_on_left = false;
	return is_pseudo_constant_clause(leftop);
}

/* The selectivity of one range record: both bounds together, or the one there is. */
static Selectivity
range_selectivity(PlannerInfo *root, const RangeBoundPair *pair, int varRelid, JoinType jointype,
				  SpecialJoinInfo *sjinfo)
{
	if (!pair->has_low)
		return pair->high_sel;
	if (!pair->has_high)
		return pair->low_sel;

	/* A default estimate for either bound says nothing about the range. */
	if (pair->high_sel == EST_INEQ_DEFAULT || pair->low_sel == EST_INEQ_DEFAULT)
		return kDefaultRangeSelectivity;

	/* Both bounds exclude the nulls: add them back once. */
	Selectivity s2 = pair->high_sel + pair->low_sel - 1.0;

	s2 += nulltestsel(root, IS_NULL, pair->expr, varRelid, jointype, sjinfo);
	if (s2 <= 0.0)
	{
		/* Slightly negative is a rounding error; clearly negative a contradiction. */
		if (s2 < -0.01)
			s2 = kDefaultRangeSelectivity;
		else
			s2 = kNearlyEmptyRangeSelectivity;
	}
	return s2;
}

Selectivity
clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo)
{
	/* One clause is never range-paired. */
	if (list_length(clauses) == 1)
		return clause_selectivity(root, static_cast<Node *>(list_nth(clauses, 0)), varRelid, jointype, sjinfo);

	Selectivity s1 = 1.0;
	RangeBoundPair *ranges = nullptr;
	ListElement *lc;

	foreach(lc, clauses)
	{
		Node	   *clause = static_cast<Node *>(lfirst(lc));
		Selectivity s2 = clause_selectivity(root, clause, varRelid, jointype, sjinfo);
		RestrictInfo *rinfo = nullptr;

		if (IsA(clause, RestrictInfo))
		{
			rinfo = reinterpret_cast<RestrictInfo *>(clause);
			if (rinfo->pseudoconstant)
			{
				s1 *= s2;
				continue;
			}
			clause = reinterpret_cast<Node *>(rinfo->clause);
		}

		if (IsA(clause, OpExpr) && list_length(reinterpret_cast<OpExpr *>(clause)->args) == 2)
		{
			OpExpr	   *expr = reinterpret_cast<OpExpr *>(clause);
			bool		expr_on_left;

			if (compares_with_pseudoconstant(expr, rinfo, &expr_on_left))
			{
				RegProcedure oprrest = get_oprrest(expr->opno);

				if (oprrest == fn_oid::scalarltsel || oprrest == fn_oid::scalargtsel)
				{
					note_range_bound(&ranges, expr, expr_on_left, oprrest == fn_oid::scalarltsel, s2);
					continue;
				}
			}
		}
		s1 *= s2;
	}

	while (ranges != nullptr)
	{
		RangeBoundPair *next = ranges->next;

		s1 *= range_selectivity(root, ranges, varRelid, jointype, sjinfo);
		pfree(ranges);
		ranges = next;
	}
	return s1;
}

/* True when the relation set is empty or just the relation varRelid. */
static bool
relids_subset_of_single(Relids relids, int varRelid)
{
	switch (bms_membership(relids))
	{
		case BMS_EMPTY_SET:
			return true;
		case BMS_SINGLETON:
			return bms_singleton_member(relids) == varRelid;
		default:
			return false;
	}
}

/* Whether an operator clause is estimated by the join estimator. */
static bool
estimate_as_join_clause(Node *clause, RestrictInfo *rinfo, int varRelid, SpecialJoinInfo *sjinfo)
{
	if (varRelid != 0 || sjinfo == nullptr)
		return false;
	if (rinfo != nullptr)
		return bms_membership(rinfo->clause_relids) == BMS_MULTIPLE;
	return NumRelids(clause) > 1;
}

static Selectivity
constant_selectivity(const Const *con)
{
	return (!con->constisnull && DatumGetBool(con->constvalue)) ? 1.0 : 0.0;
}

/* The selectivity of a clause that is not a RestrictInfo. */
static Selectivity
bare_clause_selectivity(PlannerInfo *root, Node *clause, RestrictInfo *rinfo, int varRelid, JoinType jointype,
						SpecialJoinInfo *sjinfo)
{
	switch (nodeTag(clause))
	{
		case T_Var:
			{
				Var		   *var = reinterpret_cast<Var *>(clause);

				/* A boolean column on its own is tested for true. */
				if (var->varlevelsup == 0 && (varRelid == 0 || varRelid == static_cast<int>(var->varno)))
				{
					Oid			booleq = lookup_type_cache(type_oid::bool_, TYPECACHE_EQ_OPR)->eq_opr;
					List	   *args = lappend(lappend(NIL, var), makeBoolConst(true, false));

					return restriction_selectivity(root, booleq, args, InvalidOid, varRelid);
				}
				return kUnknownSelectivity;
			}
		case T_Const:
			return constant_selectivity(reinterpret_cast<Const *>(clause));
		case T_Param:
			{
				Node	   *subst = estimate_expression_value(root, clause);

				if (IsA(subst, Const))
					return constant_selectivity(reinterpret_cast<Const *>(subst));
				return kUnknownSelectivity;
			}
		case T_BoolExpr:
			{
				BoolExpr   *bexpr = reinterpret_cast<BoolExpr *>(clause);

				if (bexpr->boolop == NOT_EXPR)
					return 1.0 - clause_selectivity(root, static_cast<Node *>(list_nth(bexpr->args, 0)), varRelid,
													jointype, sjinfo);
				if (bexpr->boolop == AND_EXPR)
					return clauselist_selectivity(root, bexpr->args, varRelid, jointype, sjinfo);

				/* OR: the branches taken as independent events. */
				Selectivity s1 = 0.0;
				ListElement *lc;

				foreach(lc, bexpr->args)
				{
					Selectivity s2 = clause_selectivity(root, static_cast<Node *>(lfirst(lc)), varRelid, jointype,
														sjinfo);

					s1 = s1 + s2 - s1 * s2;
				}
				return s1;
			}
		case T_FuncExpr:
			return kFunctionClauseSelectivity;
		case T_OpExpr:
		case T_DistinctExpr:
			{
				OpExpr	   *opclause = reinterpret_cast<OpExpr *>(clause);
				Selectivity s1;

				if (estimate_as_join_clause(clause, rinfo, varRelid, sjinfo))
					s1 = join_selectivity(root, opclause->opno, opclause->args, opclause->inputcollid, jointype,
										  sjinfo);
				else
					s1 = restriction_selectivity(root, opclause->opno, opclause->args, opclause->inputcollid,
												 varRelid);
				/* IS DISTINCT FROM is estimated as the negation of its equality. */
				if (IsA(clause, DistinctExpr))
					s1 = 1.0 - s1;
				return s1;
			}
		case T_ScalarArrayOpExpr:
			return scalararraysel(root, reinterpret_cast<ScalarArrayOpExpr *>(clause),
								  estimate_as_join_clause(clause, rinfo, varRelid, sjinfo), varRelid, jointype,
								  sjinfo);
		case T_RowCompareExpr:
			return rowcomparesel(root, reinterpret_cast<RowCompareExpr *>(clause), varRelid, jointype, sjinfo);
		case T_NullTest:
			{
				NullTest   *ntest = reinterpret_cast<NullTest *>(clause);

				return nulltestsel(root, ntest->nulltesttype, reinterpret_cast<Node *>(ntest->arg), varRelid,
								   jointype, sjinfo);
			}
		case T_BooleanTest:
			{
				BooleanTest *btest = reinterpret_cast<BooleanTest *>(clause);

				return booltestsel(root, btest->booltesttype, reinterpret_cast<Node *>(btest->arg), varRelid,
								   jointype, sjinfo);
			}
		case T_CurrentOfExpr:
			{
				/* WHERE CURRENT OF finds one row. */
				RelOptInfo *crel = find_base_rel(root, static_cast<int>(reinterpret_cast<CurrentOfExpr *>(clause)->cvarno));

				if (crel->tuples > 0)
					return 1.0 / crel->tuples;
				return kUnknownSelectivity;
			}
		case T_RelabelType:
			return clause_selectivity(root, reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(clause)->arg),
									  varRelid, jointype, sjinfo);
		case T_CoerceToDomain:
			return clause_selectivity(root,
									  reinterpret_cast<Node *>(reinterpret_cast<CoerceToDomain *>(clause)->arg),
									  varRelid, jointype, sjinfo);
		default:
			return kUnknownSelectivity;
	}
}

Selectivity
clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo)
{
	if (clause == nullptr)
		return kUnknownSelectivity;
	if (!IsA(clause, RestrictInfo))
		return bare_clause_selectivity(root, clause, nullptr, varRelid, jointype, sjinfo);

	RestrictInfo *rinfo = reinterpret_cast<RestrictInfo *>(clause);

	/* A gating condition does not filter rows; a constant one does (false counts 0). */
	if (rinfo->pseudoconstant && !IsA(rinfo->clause, Const))
		return 1.0;
	/* Redundant with another clause of its equivalence class. */
	if (rinfo->norm_selec > 1)
		return 1.0;

	bool		cacheable = varRelid == 0 || relids_subset_of_single(rinfo->clause_relids, varRelid);

	if (cacheable)
	{
		if (jointype == JOIN_INNER && rinfo->norm_selec >= 0)
			return rinfo->norm_selec;
		if (jointype != JOIN_INNER && rinfo->outer_selec >= 0)
			return rinfo->outer_selec;
	}

	/* Through orclause, so that each branch caches its own result. */
	Node	   *inner = reinterpret_cast<Node *>(rinfo->orclause ? rinfo->orclause : rinfo->clause);
	Selectivity s1 = bare_clause_selectivity(root, inner, rinfo, varRelid, jointype, sjinfo);

	if (cacheable)
	{
		if (jointype == JOIN_INNER)
			rinfo->norm_selec = s1;
		else
			rinfo->outer_selec = s1;
	}
	return s1;
}

FunctionLookupInfo *
planner_estimator_lookup(Oid fn, FunctionLookupInfo *scratch)
{
	/* Only built-in lookups are ever kept, so a slot naming fn holds a built-in's. */
	constexpr unsigned kKeptEstimators = 8;
	static FunctionLookupInfo kept[kKeptEstimators];
	FunctionLookupInfo *slot = &kept[fn % kKeptEstimators];

	if (OidIsValid(fn) && slot->fn_oid == fn)
		return slot;
	if (fmgr_isbuiltin(fn) != nullptr)
	{
		fmgr_info_cxt(fn, slot, TopMemoryContext);
		return slot;
	}
	fmgr_info(fn, scratch);
	return scratch;
}

Selectivity
restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, int varRelid)
{
	RegProcedure oprrest = get_oprrest(operatorid);

	if (!OidIsValid(oprrest))
		return kUnknownSelectivity;

	FunctionLookupInfo scratch;
	double		result = DatumGetFloat8(FunctionCall4Coll(planner_estimator_lookup(oprrest, &scratch), inputcollid,
														   PointerGetDatum(root), ObjectIdGetDatum(operatorid),
														   PointerGetDatum(args), Int32GetDatum(varRelid)));

	if (result < 0.0 || result > 1.0)
		elog(ERROR, "invalid restriction selectivity: %f", result);
	return result;
}

Selectivity
join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, JoinType jointype,
				 SpecialJoinInfo *sjinfo)
{
	RegProcedure oprjoin = get_oprjoin(operatorid);

	if (!OidIsValid(oprjoin))
		return kUnknownSelectivity;

	FunctionLookupInfo scratch;
	double		result = DatumGetFloat8(FunctionCall5Coll(planner_estimator_lookup(oprjoin, &scratch), inputcollid,
														   PointerGetDatum(root), ObjectIdGetDatum(operatorid),
														   PointerGetDatum(args),
														   Int16GetDatum(static_cast<int16>(jointype)),
														   PointerGetDatum(sjinfo)));

	if (result < 0.0 || result > 1.0)
		elog(ERROR, "invalid join selectivity: %f", result);
	return result;
}
