/*
 * createplan_joins.cpp
 *	  Plans of join paths (NestLoop, MergeJoin, HashJoin with the Sort,
 *	  Material and Hash nodes they call for) and the nested-loop
 *	  parameters: references of a parameterised inner side to the current
 *	  outer row become exec Params, each recorded as a NestLoopParam that
 *	  the NestLoop producing the value takes over.
 */
#include "vortaq.h"

#include <algorithm>

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/subselect.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

namespace
{

bool
has_nestloop_param(PlannerInfo *root, int paramno)
{
	ListElement *lc;

	foreach(lc, root->curOuterParams)
		if (static_cast<NestLoopParam *>(lfirst(lc))->paramno == paramno)
			return true;
	return false;
}

void
record_nestloop_param(PlannerInfo *root, int paramno, Node *paramval)
{
	if (has_nestloop_param(root, paramno))
		return;

	NestLoopParam *nlp = makeNode(NestLoopParam);

	nlp->paramno = paramno;
	// The field is typed as a Var but may hold a PlaceHolderVar, so a reader has to test the
	// node's tag first, as claim_nestloop_params does.
	nlp->paramval = reinterpret_cast<Var *>(paramval);
	root->curOuterParams = lappend(root->curOuterParams, nlp);
}

// A placeholder's value is available from a set of relations when all relations it is evaluated at
// belong to that set.
bool
placeholder_evaluated_within(PlannerInfo *root, PlaceHolderVar *phv, Relids relids)
{
	return bms_is_subset(find_placeholder_info(root, phv, false)->ph_eval_at, relids);
}

// Rebuilds an expression with each value from the current outer relations replaced by a Param. Its
// side effect matters as much: each Param is entered in curOuterParams, from which a NestLoop
// later claims it.
Node *
substitute_outer_refs_mutator(Node *node, void *context)
{
	PlannerInfo *root = static_cast<PlannerInfo *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		Var		   *var = reinterpret_cast<Var *>(node);

		// A Var of another relation is returned as the same node, not a copy, so callers must not
		// change the Vars of the result in place.
		if (!bms_is_member(static_cast<int>(var->varno), root->curOuterRels))
			return node;

		Param	   *param = assign_nestloop_param_var(root, var);

		// The original node is kept as the value to compute from the outer row, while the Param
		// takes its place in the expression.
		record_nestloop_param(root, param->paramid, node);
		return reinterpret_cast<Node *>(param);
	}
	if (IsA(node, PlaceHolderVar))
	{
		PlaceHolderVar *phv = reinterpret_cast<PlaceHolderVar *>(node);

		// The overlap test is cheap and avoids looking up the placeholder's information when no
		// outer relation is involved.
		if (bms_overlap(phv->phrels, root->curOuterRels) &&
			placeholder_evaluated_within(root, phv, root->curOuterRels))
		{
			Param	   *param = assign_nestloop_param_placeholdervar(root, phv);

			record_nestloop_param(root, param->paramid, node);
			return reinterpret_cast<Node *>(param);
		}

		// The placeholder as a whole cannot be a parameter here, but its expression may still
		// mention outer relations. If it is evaluated at {1, 2} while curOuterRels is {1}, the
		// node is rebuilt and the Vars of relation 1 inside it become Params.
		PlaceHolderVar *newphv = makeNode(PlaceHolderVar);

		newphv->phrels = bms_copy(phv->phrels);
		newphv->phid = phv->phid;
		newphv->phlevelsup = phv->phlevelsup;
		newphv->phexpr = reinterpret_cast<Expr *>(
			substitute_outer_refs_mutator(reinterpret_cast<Node *>(phv->phexpr), context));
		return reinterpret_cast<Node *>(newphv);
	}
	return expression_tree_mutator(node, substitute_outer_refs_mutator, context);
}

List *
substitute_list(PlannerInfo *root, List *clauses)
{
	return reinterpret_cast<List *>(substitute_outer_refs(root, reinterpret_cast<Node *>(clauses)));
}

/* The join's own clauses and the clauses pushed down to it, bare and cheapest first. */
struct VqJoinClauses
{
	List	   *tlist;
	List	   *joinclauses;
	List	   *otherclauses;
};

VqJoinClauses
split_join_clauses(PlannerInfo *root, JoinPath *path)
{
	VqJoinClauses result{};
	// Sorting comes before splitting, so both resulting lists keep the cheapest-first order.
	List	   *clauses = sort_quals_by_cost(root, path->joinrestrictinfo);

	result.tlist = path_target_list(root, path);
	// In these join types the two kinds of clause differ: a join clause decides whether rows
	// match, while a pushed-down one filters the result, null-extended rows included. For the
	// other types there is no difference, so all go into joinclauses and otherclauses stays empty.
	switch (path->jointype)
	{
		case JOIN_LEFT:
		case JOIN_FULL:
		case JOIN_RIGHT:
		case JOIN_ANTI:
			extract_actual_join_clauses(clauses, &result.joinclauses, &result.otherclauses);
			break;
		default:
			result.joinclauses = extract_actual_clauses(clauses, false);
			break;
	}
	return result;
}

/* Removes from the join clauses the ones the node evaluates on its own, then substitutes outer references. */
void
finish_join_clauses(PlannerInfo *root, JoinPath *path, VqJoinClauses *clauses, List *own_clauses)
{
	// Must come before the substitution: own_clauses still has the original outer references, and
	// a clause already rewritten with Params would no longer equal its counterpart and would be
	// evaluated twice.
	clauses->joinclauses = list_difference(clauses->joinclauses, own_clauses);
	if (path->parameterization != nullptr)
	{
		clauses->joinclauses = substitute_list(root, clauses->joinclauses);
		clauses->otherclauses = substitute_list(root, clauses->otherclauses);
	}
}

// Fills the fields common to the three join nodes. The pushed-down clauses go to qual and the
// join's own to joinqual; mixing them up would change the result of an outer join. The tag must be
// the one that belongs to T.
template <typename T>
T *
new_join_node(NodeTag tag, List *tlist, List *joinclauses, List *otherclauses, Plan *lefttree, Plan *righttree,
			  JoinType jointype)
{
	T		   *node = static_cast<T *>(newNode(sizeof(T), tag));

	node->targetlist = tlist;
	node->qual = otherclauses;
	node->joinqual = joinclauses;
	node->lefttree = lefttree;
	node->righttree = righttree;
	node->jointype = jointype;
	return node;
}

/* The NestLoopParams whose values the outer relations produce, taken out of curOuterParams in order. */
List *
claim_nestloop_params(PlannerInfo *root, Relids outer_relids)
{
	List	   *claimed = NIL;
	List	   *remaining = NIL;
	ListElement *lc;

	foreach(lc, root->curOuterParams)
	{
		NestLoopParam *nlp = static_cast<NestLoopParam *>(lfirst(lc));
		Node	   *val = reinterpret_cast<Node *>(nlp->paramval);
		// With outer_relids {1}, a parameter for a Var of relation 1 is claimed, while one for
		// relation 3 stays on the list for a NestLoop higher up that has relation 3 on its outer
		// side.
		bool		ours = false;

		if (IsA(val, Var))
			ours = bms_is_member(static_cast<int>(reinterpret_cast<Var *>(val)->varno), outer_relids);
		else if (IsA(val, PlaceHolderVar))
		{
			PlaceHolderVar *phv = reinterpret_cast<PlaceHolderVar *>(val);

			// The same test as in the substitution, but against this join's outer relations
			// instead of all current ones.
			ours = bms_overlap(phv->phrels, outer_relids) && placeholder_evaluated_within(root, phv, outer_relids);
		}
		if (ours)
			claimed = lappend(claimed, nlp);
		else
			remaining = lappend(remaining, nlp);
	}
	root->curOuterParams = remaining;
	return claimed;
}

Plan *
build_nestloop(PlannerInfo *root, NestPath *path, Plan *outer_plan, Plan *inner_plan)
{
	VqJoinClauses clauses = split_join_clauses(root, path);

	// A nested loop evaluates all its clauses as ordinary join clauses, so there are none to take
	// out.
	finish_join_clauses(root, path, &clauses, NIL);

	// The parameters were recorded while the inner plan was made, so they can be claimed only once
	// that plan exists.
	NestLoop   *node = new_nestloop_node(clauses.tlist, clauses.joinclauses, clauses.otherclauses,
										 claim_nestloop_params(root, path->outerjoinpath->parent_rel->relids),
										 outer_plan, inner_plan, path->jointype);

	costs_from_path(node, path);
	return node;
}

/*
 * The pathkey of the given class at or before the cursor; advances the
 * cursor when it is the one used.  *reused tells that an earlier pathkey
 * was taken again.
 */
PathKey *
next_merge_pathkey(const ListElement **cursor, List *pathkeys, EquivalenceClass *eclass, const char *failure,
				   bool *reused)
{
	*reused = false;
	// For a.x = b.y AND a.z = b.y with the inner pathkeys {y}, the first clause uses y and moves
	// the cursor to the end. The second finds nothing at the cursor, searches from the start and
	// gets y again, with *reused set.
	if (*cursor != nullptr)
	{
		PathKey    *pk = static_cast<PathKey *>(lfirst(*cursor));

		if (pk->pk_eclass == eclass)
		{
			*cursor = lnext(*cursor);
			return pk;
		}
	}
	*reused = true;

	ListElement *lc;

	foreach(lc, pathkeys)
	{
		// Pathkeys from the cursor on have not been used yet, so a match there would mean clauses
		// out of sort order. With the cursor at the end, the whole list is searched.
		if (lc == *cursor)
			break;

		PathKey    *pk = static_cast<PathKey *>(lfirst(lc));

		if (pk->pk_eclass == eclass)
			return pk;
	}
	elog(ERROR, "%s", failure);
	return nullptr;
}

// Adds the Sort and Material nodes the path asks for, then works out for each merge clause the
// operator family, collation, direction and nulls order. These go into four arrays whose index i
// belongs to the ith merge clause.
Plan *
create_mergejoin_plan(PlannerInfo *root, MergePath *path, Plan *outer_plan, Plan *inner_plan)
{
	VqJoinClauses clauses = split_join_clauses(root, path);

	finish_join_clauses(root, path, &clauses, get_actual_clauses(path->path_mergeclauses));

	// Besides turning the clauses around, this call sets outer_is_left in each RestrictInfo, which
	// the loop below reads to tell the two sides apart. It must therefore run first.
	List	   *mergeclauses = outer_side_left_clauses(path->path_mergeclauses,
														path->outerjoinpath->parent_rel->relids);
	List	   *outer_pathkeys = path->outerjoinpath->pathkeys;
	List	   *inner_pathkeys = path->innerjoinpath->pathkeys;

	// Without sort keys the input already arrives in a usable order and its path's own pathkeys
	// apply. Columns nobody needs are dropped before sorting, so that the sort carries less data.
	if (path->outersortkeys != NIL)
	{
		narrow_scan_tlist(root, outer_plan, path->outerjoinpath);
		outer_plan = make_sort_from_pathkeys(root, outer_plan, path->outersortkeys, -1);
		outer_pathkeys = path->outersortkeys;
	}
	if (path->innersortkeys != NIL)
	{
		narrow_scan_tlist(root, inner_plan, path->innerjoinpath);
		inner_plan = make_sort_from_pathkeys(root, inner_plan, path->innersortkeys, -1);
		inner_pathkeys = path->innersortkeys;
	}
	// The Material node goes on top of any Sort, because it is the merge join's direct input that
	// gets rewound when outer rows repeat a key. It is charged one cpu_operator_cost per row: at
	// 0.0025, 1,000 rows add 2.5.
	if (path->materialize_inner)
	{
		Plan	   *mat = new_material_node(inner_plan);

		costs_from_plan(mat, inner_plan);
		mat->total_cost += cpu_operator_cost * mat->plan_rows;
		inner_plan = mat;
	}

	// A merge join can have no merge clauses, as in a full join on a constant condition. The
	// minimum of one keeps the allocations below from having size zero.
	const int	nclauses = list_length(path->path_mergeclauses);
	Oid		   *families = static_cast<Oid *>(palloc(std::max(nclauses, 1) * sizeof(Oid)));
	Oid		   *collations = static_cast<Oid *>(palloc(std::max(nclauses, 1) * sizeof(Oid)));
	int32	   *strategies = static_cast<int32 *>(palloc(std::max(nclauses, 1) * sizeof(int32)));
	bool	   *nulls_first = static_cast<bool *>(palloc(std::max(nclauses, 1) * sizeof(bool)));
	const ListElement *outer_cursor = list_head(outer_pathkeys);
	const ListElement *inner_cursor = list_head(inner_pathkeys);
	int			i = 0;
	ListElement *lc;

	foreach(lc, path->path_mergeclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		EquivalenceClass *outer_ec =
			rinfo->outer_is_left ? rinfo->left_equivalence_class : rinfo->right_equivalence_class;
		EquivalenceClass *inner_ec =
			rinfo->outer_is_left ? rinfo->right_equivalence_class : rinfo->left_equivalence_class;
		bool		outer_reused;
		bool		inner_reused;
		PathKey    *opk = next_merge_pathkey(&outer_cursor, outer_pathkeys, outer_ec,
											 "outer pathkeys do not match mergeclauses", &outer_reused);
		PathKey    *ipk = next_merge_pathkey(&inner_cursor, inner_pathkeys, inner_ec,
											 "inner pathkeys do not match mergeclauses", &inner_reused);

		/*
		 * A pathkey taken again (a.x = b.y AND a.z = b.y) is constant within
		 * the rows its earlier clause made equal, so that side is sorted
		 * in any direction and nulls order for this clause: the clause
		 * compares in the order of the other side's pathkey.
		 */
		PathKey    *order = inner_reused || !outer_reused ? opk : ipk;

		// Family and collation must agree in each case, or the two sides would not be sorted
		// alike. Direction and nulls order are compared just when both pathkeys are newly used,
		// since a reused one says nothing about this clause's order.
		if (opk->pk_opfamily != ipk->pk_opfamily ||
			opk->pk_eclass->ec_collation != ipk->pk_eclass->ec_collation ||
			(!outer_reused && !inner_reused &&
			 (opk->pk_strategy != ipk->pk_strategy || opk->pk_nulls_first != ipk->pk_nulls_first)))
			elog(ERROR, "left and right pathkeys do not match in mergejoin");
		families[i] = opk->pk_opfamily;
		collations[i] = opk->pk_eclass->ec_collation;
		strategies[i] = order->pk_strategy;
		nulls_first[i] = order->pk_nulls_first;
		i++;
	}

	MergeJoin  *node = new_mergejoin_node(clauses.tlist, clauses.joinclauses, clauses.otherclauses, mergeclauses,
										  families, collations, strategies, nulls_first, outer_plan, inner_plan,
										  path->jointype);

	costs_from_path(node, path);
	return node;
}

Plan *
build_hashjoin(PlannerInfo *root, HashPath *path, Plan *outer_plan, Plan *inner_plan)
{
	VqJoinClauses clauses = split_join_clauses(root, path);

	finish_join_clauses(root, path, &clauses, get_actual_clauses(path->path_hashclauses));

	List	   *hashclauses = outer_side_left_clauses(path->path_hashclauses,
													   path->outerjoinpath->parent_rel->relids);

	// The inner rows are all stored in the hash table, so their width matters in each hash join.
	// Outer rows are written out only when there is more than one batch, hence the condition on
	// the second call.
	narrow_scan_tlist(root, inner_plan, path->innerjoinpath);
	if (path->num_batches > 1)
		narrow_scan_tlist(root, outer_plan, path->outerjoinpath);

	// These defaults mean that no column is known for the skew handling; they stay in force unless
	// the single hash key is a plain table column.
	Oid			skew_table = InvalidOid;
	int16		skew_column = 0;
	bool		skew_inherit = false;
	Oid			skew_type = InvalidOid;
	int32		skew_typmod = -1;

	// Common outer values can be treated specially when statistics exist for the key, and those
	// describe one column. With two hash clauses no single column stands for the key.
	if (list_length(hashclauses) == 1)
	{
		OpExpr	   *clause = static_cast<OpExpr *>(lfirst(list_head(hashclauses)));
		// outer_side_left_clauses put the outer operand first, so this is the outer side's key,
		// although the details end up in the Hash node over the inner plan.
		Node	   *operand = static_cast<Node *>(lfirst(list_head(clause->args)));

		if (IsA(operand, RelabelType))
			operand = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(operand)->arg);
		if (IsA(operand, Var))
		{
			Var		   *var = reinterpret_cast<Var *>(operand);
			RangeTblEntry *rte = root->range_entry_array[var->varno];

			// A subquery or function in the range table has no table OID to look up statistics by.
			if (rte->rtekind == RTE_RELATION)
			{
				skew_table = rte->relid;
				skew_column = var->varattno;
				skew_inherit = rte->inh;
				skew_type = var->vartype;
				skew_typmod = var->vartypmod;
			}
		}
	}

	Hash	   *hash = new_hash_node(inner_plan, skew_table, skew_column, skew_inherit, skew_type, skew_typmod);
	HashJoin   *node = new_hashjoin_node(clauses.tlist, clauses.joinclauses, clauses.otherclauses, hashclauses,
										 outer_plan, hash, path->jointype);

	costs_from_path(node, path);
	return node;
}

}							/* namespace */

// Plans the outer side first, under the outer relations already in force, and then the inner side,
// which in a nested loop may also refer to the current outer row.
Plan *
create_join_plan(PlannerInfo *root, JoinPath *best_path)
{
	Plan	   *outer_plan = create_plan_recurse(root, best_path->outerjoinpath);
	Relids		saved_outer_rels = root->curOuterRels;
	const bool	nestloop = best_path->pathtype == T_NestLoop;

	// bms_union builds a new set, so the saved one stays intact and the new one can be freed
	// afterwards. Merge and hash joins leave the set as it is, because their inner side cannot
	// depend on the current outer row.
	if (nestloop)
		root->curOuterRels = bms_union(saved_outer_rels, best_path->outerjoinpath->parent_rel->relids);

	Plan	   *inner_plan = create_plan_recurse(root, best_path->innerjoinpath);
	Plan	   *plan = nullptr;

	// The set is restored before the join node is built. With saved relations {3} and an outer
	// side {1}, the inner plan is made under {1, 3}, but the join's own clauses under {3}: they
	// read relation 1 directly from the outer row and need Params just for relation 3.
	if (nestloop)
	{
		bms_free(root->curOuterRels);
		root->curOuterRels = saved_outer_rels;
	}
	switch (best_path->pathtype)
	{
		case T_NestLoop:
			plan = build_nestloop(root, reinterpret_cast<NestPath *>(best_path), outer_plan, inner_plan);
			break;
		case T_MergeJoin:
			plan = create_mergejoin_plan(root, reinterpret_cast<MergePath *>(best_path), outer_plan, inner_plan);
			break;
		case T_HashJoin:
			plan = build_hashjoin(root, reinterpret_cast<HashPath *>(best_path), outer_plan, inner_plan);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(best_path->pathtype));
	}
	// Clauses that do not depend on the rows are kept out of the join node and tested once in a
	// Result on top, which can skip the whole join.
	if (root->hasPseudoConstantQuals)
		plan = add_gating_result(root, plan, best_path->joinrestrictinfo);
	return plan;
}

// Works on a single expression as well as on a clause list; null or an empty list comes back
// unchanged. The result can share unchanged Vars with the input.
Node *
substitute_outer_refs(PlannerInfo *root, Node *expr)
{
	return substitute_outer_refs_mutator(expr, root);
}

// Records the outer values that a planned subquery expects. Its parameter numbers are already in
// use inside the subquery's plan, so they are taken over as they are instead of being newly
// assigned.
void
process_subquery_nestloop_params(PlannerInfo *root, List *subplan_params)
{
	ListElement *lc;

	foreach(lc, subplan_params)
	{
		PlannerParamItem *pitem = static_cast<PlannerParamItem *>(lfirst(lc));

		if (IsA(pitem->item, Var))
		{
			Var		   *var = reinterpret_cast<Var *>(pitem->item);

			// A value from outside the current outer relations could not be supplied by any
			// enclosing nested loop, so this is an error and not a reference to leave in place.
			if (!bms_is_member(static_cast<int>(var->varno), root->curOuterRels))
				elog(ERROR, "non-LATERAL parameter required by subquery");
			record_nestloop_param(root, pitem->paramId, reinterpret_cast<Node *>(copyObject(var)));
		}
		else if (IsA(pitem->item, PlaceHolderVar))
		{
			PlaceHolderVar *phv = reinterpret_cast<PlaceHolderVar *>(pitem->item);

			if (!placeholder_evaluated_within(root, phv, root->curOuterRels))
				elog(ERROR, "non-LATERAL parameter required by subquery");
			record_nestloop_param(root, pitem->paramId, reinterpret_cast<Node *>(copyObject(phv)));
		}
		else
			elog(ERROR, "unexpected type of subquery parameter");
	}
}

NestLoop *
new_nestloop_node(List *tlist, List *joinclauses, List *otherclauses, List *nestParams, Plan *lefttree,
				  Plan *righttree, JoinType jointype)
{
	NestLoop   *node =
		new_join_node<NestLoop>(T_NestLoop, tlist, joinclauses, otherclauses, lefttree, righttree, jointype);

	node->nestParams = nestParams;
	return node;
}

// The four arrays must have one entry per merge clause, in the same order. The node keeps the
// pointers themselves, so the caller must not free or reuse the arrays.
MergeJoin *
new_mergejoin_node(List *tlist, List *joinclauses, List *otherclauses, List *mergeclauses, Oid *mergeFamilies,
				   Oid *mergeCollations, int32 *mergeStrategies, bool *mergeNullsFirst, Plan *lefttree,
				   Plan *righttree, JoinType jointype)
{
	MergeJoin  *node =
		new_join_node<MergeJoin>(T_MergeJoin, tlist, joinclauses, otherclauses, lefttree, righttree, jointype);

	node->mergeclauses = mergeclauses;
	node->mergeFamilies = mergeFamilies;
	node->mergeCollations = mergeCollations;
	node->mergeStrategies = mergeStrategies;
	node->mergeNullsFirst = mergeNullsFirst;
	return node;
}

HashJoin *
new_hashjoin_node(List *tlist, List *joinclauses, List *otherclauses, List *hashclauses, Plan *lefttree,
				  Plan *righttree, JoinType jointype)
{
	HashJoin   *node =
		new_join_node<HashJoin>(T_HashJoin, tlist, joinclauses, otherclauses, lefttree, righttree, jointype);

	node->hashclauses = hashclauses;
	return node;
}

List *
outer_side_left_clauses(List *clauses, Relids outer_relids)
{
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		OpExpr	   *clause = reinterpret_cast<OpExpr *>(rinfo->clause);

		if (bms_is_subset(rinfo->right_relids, outer_relids))
		{
			// The path's clause must stay as it is, so a new node is commuted. The argument list
			// is copied too, because commuting swaps its cells in place; the operands themselves
			// remain shared.
			OpExpr	   *commuted = makeNode(OpExpr);

			commuted->opno = clause->opno;
			// The old function does not belong to the commuted operator, so its OID is not carried
			// over.
			commuted->opfuncid = InvalidOid;
			commuted->opresulttype = clause->opresulttype;
			commuted->opretset = clause->opretset;
			commuted->opcollid = clause->opcollid;
			commuted->inputcollid = clause->inputcollid;
			commuted->args = list_copy(clause->args);
			commuted->location = clause->location;
			CommuteOpExpr(commuted);
			result = lappend(result, commuted);
			// The flag is stored in the path's own RestrictInfo and reflects the latest call, so
			// it holds for the outer side given here.
			rinfo->outer_is_left = false;
		}
		else
		{
			result = lappend(result, clause);
			rinfo->outer_is_left = true;
		}
	}
	return result;
}
