/*
 * restrictinfo.cpp
 *	  The wrappers of qualifier clauses: their relation sets, their role
 *	  towards outer joins and the caches of cost and selectivity the cost
 *	  model fills in.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/elog.h"

namespace
{

// Fills in every wrapper made in this file: the relation sets derived from the clause, the flags
// passed in, and caches set to their unset state. The outer and nullable sets are stored as given,
// so several wrappers may share them.
RestrictInfo *
new_restrictinfo(Expr *clause, Expr *orclause, bool is_pushed_down, bool outerjoin_delayed,
				 bool pseudoconstant, Relids required_relids, Relids outer_relids,
				 Relids nullable_relids)
{
	RestrictInfo *rinfo = makeNode(RestrictInfo);

	rinfo->clause = clause;
	rinfo->orclause = orclause;
	rinfo->is_pushed_down = is_pushed_down;
	rinfo->outerjoin_delayed = outerjoin_delayed;
	rinfo->pseudoconstant = pseudoconstant;
	rinfo->can_join = false;
	rinfo->outer_relids = outer_relids;
	rinfo->nullable_relids = nullable_relids;

	if (clause != nullptr && IsA(clause, OpExpr) &&
		length(reinterpret_cast<OpExpr *>(clause)->args) == 2)
	{
		rinfo->left_relids = pull_varnos(get_leftop(clause));
		rinfo->right_relids = pull_varnos(get_rightop(clause));
		rinfo->clause_relids = bms_union(rinfo->left_relids, rinfo->right_relids);
		// A two-argument operator can serve as a join clause only if both sides name relations and
		// share none. 1.a = 2.b qualifies; 1.a = 5 has an empty right side, and 1.a = 1.b + 2.c
		// has relation 1 on both sides.
		rinfo->can_join = !bms_is_empty(rinfo->left_relids) &&
			!bms_is_empty(rinfo->right_relids) &&
			!bms_overlap(rinfo->left_relids, rinfo->right_relids);
	}
	else
		rinfo->clause_relids = pull_varnos(reinterpret_cast<Node *>(clause));

	// A null set asks for the default, the relations the clause mentions. Callers pass a larger
	// set when the clause must wait for more relations than it names.
	rinfo->required_relids = required_relids != nullptr ? required_relids : rinfo->clause_relids;

	/* Nothing cached yet. */
	rinfo->parent_equivalence_class = nullptr;
	// Minus one lies outside the range of real costs, selectivities and bucket fractions, so it
	// marks a value as not yet computed.
	rinfo->evaluation_cost_startup = -1;
	rinfo->evaluation_cost_per_row = 0;
	rinfo->norm_selec = -1;
	rinfo->outer_selec = -1;
	rinfo->mergeopfamilies = NIL;
	rinfo->left_equivalence_class = nullptr;
	rinfo->right_equivalence_class = nullptr;
	rinfo->left_em = nullptr;
	rinfo->right_em = nullptr;
	rinfo->merge_scan_selectivity_cache = NIL;
	rinfo->outer_is_left = false;
	rinfo->hashjoinoperator = InvalidOid;
	rinfo->left_hash_bucket_estimate = -1;
	rinfo->right_hash_bucket_estimate = -1;
	return rinfo;
}

/*
 * An OR clause gets a sub-wrapper per branch (an AND of wrappers where the
 * branch is an AND), so that the branches' costs and selectivities are
 * cached too.  The top OR is a wrapper; an AND below it is not.
 */
Expr *
restrictinfo_tree(Expr *clause, bool is_pushed_down, bool outerjoin_delayed, bool pseudoconstant,
				  Relids required_relids, Relids outer_relids, Relids nullable_relids)
{
	Node	   *node = reinterpret_cast<Node *>(clause);
	ListElement *lc;

	if (or_clause(node))
	{
		List	   *orlist = NIL;

		// Branches get null as required set, so each falls back to its own relations: for 1.a = 1
		// OR 2.b = 2, the branch wrappers require {1} and {2}, while the top wrapper keeps the set
		// passed in.
		foreach(lc, reinterpret_cast<BoolExpr *>(clause)->args)
			orlist = lappend(orlist, restrictinfo_tree(static_cast<Expr *>(lfirst(lc)),
													   is_pushed_down, outerjoin_delayed,
													   pseudoconstant, nullptr, outer_relids,
													   nullable_relids));
		// The wrapper holds two parallel forms: clause is the untouched expression, and orclause
		// is the same OR with wrapped branches.
		return reinterpret_cast<Expr *>(
			new_restrictinfo(clause, make_orclause(orlist), is_pushed_down, outerjoin_delayed,
							 pseudoconstant, required_relids, outer_relids, nullable_relids));
	}
	if (and_clause(node))
	{
		List	   *andlist = NIL;

		foreach(lc, reinterpret_cast<BoolExpr *>(clause)->args)
			andlist = lappend(andlist, restrictinfo_tree(static_cast<Expr *>(lfirst(lc)),
														 is_pushed_down, outerjoin_delayed,
														 pseudoconstant, required_relids,
														 outer_relids, nullable_relids));
		// The result is a bare AND expression, so whoever walks an orclause must expect either a
		// wrapper or an AND of wrappers as a branch.
		return make_andclause(andlist);
	}
	return reinterpret_cast<Expr *>(
		new_restrictinfo(clause, nullptr, is_pushed_down, outerjoin_delayed, pseudoconstant,
						 required_relids, outer_relids, nullable_relids));
}

/* The items a bitmap OR child contributes: wrapped and bare, appended to the two lists. */
void
add_bitmap_or_child(List *sublist, List **withris, List **withoutris)
{
	// Items within a sublist are implicitly ANDed. A single item can join the OR directly; several
	// become one AND branch, so sublists [x] and [y, z] give x OR (y AND z). Both output lists are
	// extended in step, keeping the wrapped and bare forms parallel.
	if (length(sublist) == 1)
	{
		RestrictInfo *subri = static_cast<RestrictInfo *>(lfirst(list_head(sublist)));

		if (restriction_is_or_clause(subri))
		{
			/* Nested ORs are flattened into this one. */
			*withris = list_concat(*withris,
								   list_copy(reinterpret_cast<BoolExpr *>(subri->orclause)->args));
			*withoutris = list_concat(*withoutris,
									  list_copy(reinterpret_cast<BoolExpr *>(subri->clause)->args));
		}
		else
		{
			*withris = lappend(*withris, subri);
			*withoutris = lappend(*withoutris, subri->clause);
		}
		return;
	}
	*withris = lappend(*withris, make_andclause(sublist));
	*withoutris = lappend(*withoutris, make_andclause(get_actual_clauses(sublist)));
}

}							/* namespace */

// The cast in the OR case holds because restrictinfo_tree returns a wrapper for an OR. Any other
// clause, a top-level AND included, is wrapped whole without sub-wrappers.
RestrictInfo *
make_restrictinfo(Expr *clause, bool is_pushed_down, bool outerjoin_delayed, bool pseudoconstant,
				  Relids required_relids, Relids outer_relids, Relids nullable_relids)
{
	if (or_clause(reinterpret_cast<Node *>(clause)))
		return reinterpret_cast<RestrictInfo *>(
			restrictinfo_tree(clause, is_pushed_down, outerjoin_delayed, pseudoconstant,
							  required_relids, outer_relids, nullable_relids));
	return new_restrictinfo(clause, nullptr, is_pushed_down, outerjoin_delayed, pseudoconstant,
							required_relids, outer_relids, nullable_relids);
}

// Turns a tree of bitmap paths back into the condition it checks, as an implicitly ANDed list. NIL
// means no condition at all, which is why the OR case treats it differently from the AND case.
List *
make_restrictinfo_from_bitmapqual(Path *bitmapqual, bool is_pushed_down, bool include_predicates)
{
	List	   *result = NIL;
	ListElement *lc;

	if (IsA(bitmapqual, BitmapAndPath))
	{
		// The same wrapper may be used by several index scans below the AND, so duplicates are
		// removed by pointer.
		foreach(lc, reinterpret_cast<BitmapAndPath *>(bitmapqual)->bitmapquals)
			result = list_concat_unique_ptr(
				result, make_restrictinfo_from_bitmapqual(static_cast<Path *>(lfirst(lc)),
														  is_pushed_down, include_predicates));
		return result;
	}
	if (IsA(bitmapqual, BitmapOrPath))
	{
		List	   *withris = NIL;
		List	   *withoutris = NIL;

		foreach(lc, reinterpret_cast<BitmapOrPath *>(bitmapqual)->bitmapquals)
		{
			List	   *sublist = make_restrictinfo_from_bitmapqual(static_cast<Path *>(lfirst(lc)),
																	is_pushed_down,
																	include_predicates);

			/* A branch with no condition makes the whole OR true. */
			if (sublist == NIL)
				return NIL;
			add_bitmap_or_child(sublist, &withris, &withoutris);
		}
		if (length(withris) == 1)
			return withris;
		return lappend(NIL, new_restrictinfo(make_orclause(withoutris), make_orclause(withris),
										   is_pushed_down, false, false, nullptr, nullptr,
										   nullptr));
	}
	if (IsA(bitmapqual, IndexPath))
	{
		IndexPath  *ipath = reinterpret_cast<IndexPath *>(bitmapqual);

		// Copied because predicates may be appended below, and the path's own indexclauses list
		// must not grow.
		result = list_copy(ipath->indexclauses);
		if (include_predicates && ipath->indexinfo->indpred != NIL)
		{
			foreach(lc, ipath->indexinfo->indpred)
			{
				Expr	   *pred = static_cast<Expr *>(lfirst(lc));

				// A partial index's predicate is added only if the conditions gathered so far do
				// not prove it: with x = 5 in the list, the predicate x > 0 adds nothing. Each
				// predicate added counts as known for those after it.
				if (!predicate_implied_by(lappend(NIL, pred), result))
					result = lappend(result, make_restrictinfo(pred, is_pushed_down, false, false,
															   nullptr, nullptr, nullptr));
			}
		}
		return result;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(bitmapqual)));
	__builtin_unreachable();
}

// Wraps bare clauses as pushed-down conditions with default relation sets, in the order given.
List *
make_restrictinfos_from_actual_clauses(PlannerInfo *root, List *clause_list)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, clause_list)
	{
		Expr	   *clause = static_cast<Expr *>(lfirst(lc));
		// Such a clause has one value for the whole run of this query level. A condition like
		// random() < 0.5 names no column either, but it is volatile and has to be evaluated for
		// each row.
		const bool	pseudoconstant = !contain_vars_of_level(reinterpret_cast<Node *>(clause), 0) &&
			!contain_volatile_functions(reinterpret_cast<Node *>(clause));

		// The flag is only ever set here, never cleared, so it records that at least one such
		// clause exists in the query level.
		if (pseudoconstant)
			root->hasPseudoConstantQuals = true;
		result = lappend(result, make_restrictinfo(clause, true, false, pseudoconstant, nullptr,
												   nullptr, nullptr));
	}
	return result;
}

// The test relies on orclause being set only for OR clauses, as the constructors above do.
bool
restriction_is_or_clause(RestrictInfo *restrictinfo)
{
	return restrictinfo->orclause != nullptr;
}

// Unwraps each entry to its bare expression, keeping the order and making a new list.
// Pseudoconstant clauses are included.
List *
get_actual_clauses(List *restrictinfo_list)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, restrictinfo_list)
		result = lappend(result, static_cast<RestrictInfo *>(lfirst(lc))->clause);
	return result;
}

List *
get_all_actual_clauses(List *restrictinfo_list)
{
	return get_actual_clauses(restrictinfo_list);
}

// Returns only the clauses whose pseudoconstant flag equals the argument, so two calls with true
// and false split a list without loss or overlap.
List *
extract_actual_clauses(List *restrictinfo_list, bool pseudoconstant)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, restrictinfo_list)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (rinfo->pseudoconstant == pseudoconstant)
			result = lappend(result, rinfo->clause);
	}
	return result;
}

// Separates an outer join's own conditions from filters applied after it. Both output lists are
// reset first, so earlier contents are lost to the caller.
void
extract_actual_join_clauses(List *restrictinfo_list, List **joinquals, List **otherquals)
{
	ListElement *lc;

	*joinquals = NIL;
	*otherquals = NIL;
	foreach(lc, restrictinfo_list)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// Pushed-down pseudoconstant clauses go to neither list; extract_actual_clauses with true
		// fetches them.
		if (!rinfo->is_pushed_down)
			*joinquals = lappend(*joinquals, rinfo->clause);
		else if (!rinfo->pseudoconstant)
			*otherquals = lappend(*otherquals, rinfo->clause);
	}
}

// Tells whether a join clause could be checked in a scan of baserel, given suitable parameters,
// without saying which relations would supply them.
bool
join_clause_is_movable_to(RestrictInfo *rinfo, RelOptInfo *baserel)
{
	const int	relid = static_cast<int>(baserel->relid);

	// Besides mentioning the relation, the clause must not treat it as the outer side of its outer
	// join, where filtering early would lose rows that should be null-extended, nor as nullable
	// below the clause. It must also not need values from a relation that itself refers laterally
	// to baserel, as each would then wait for the other.
	return bms_is_member(relid, rinfo->clause_relids) &&
		!bms_is_member(relid, rinfo->outer_relids) &&
		!bms_is_member(relid, rinfo->nullable_relids) &&
		!bms_overlap(rinfo->clause_relids, baserel->lateral_referencers);
}

// Asks the narrower question for one given parameterisation: whether the clause can be checked at
// currentrelids when values of current_and_outer are at hand.
bool
join_clause_is_movable_into(RestrictInfo *rinfo, Relids currentrelids, Relids current_and_outer)
{
	// With currentrelids {1} and current_and_outer {1,2}, a clause over {1,2} passes the first two
	// tests; one over {1,3} fails the first, and one over {2} alone fails the second, as it does
	// not concern relation 1.
	return bms_is_subset(rinfo->clause_relids, current_and_outer) &&
		bms_overlap(currentrelids, rinfo->clause_relids) &&
		!bms_overlap(currentrelids, rinfo->outer_relids) &&
		!bms_overlap(currentrelids, rinfo->nullable_relids);
}
